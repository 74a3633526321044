// IP command devices for a program: the block layer's operations and the
// secure channel above them.
#include "access/blockio.h"
#include "manager/dtls_client.h"
#include "manager/ipcmd.h"

void ipcmd_install() {
    blockio_set_ipcmd_ops(ipcmd_block_ops());
    dtls_install();
}
