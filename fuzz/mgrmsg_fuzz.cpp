// The manager's local request handlers, from a message's bytes as any local
// user may send them: the size checks, the bounded name fields, the function
// code dispatch of L_CMD and the lookups of L_RDCFG, against a configuration
// of one group with two devices and no reachable array. Replies go out
// through the manager's local endpoint to senders that do not exist, or to
// the manager's own socket, which the fixture drains.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "access/klivmcfg.h"
#include "grpfixture.h"
#include "manager/klivmc.h"
#include "manager/klivmreq.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::one_group(3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    alignas(8) unsigned char buf[CM_MSG_MAX] = {};
    size_t n = size - 1 < sizeof buf ? size - 1 : sizeof buf;
    memcpy(buf, data + 1, n);
    cm_msghdr_t *m = reinterpret_cast<cm_msghdr_t *>(buf);
    switch (data[0] % 3) {
    case 0: klivm_l_cmd(m, m->sel); break;
    case 1: klivm_l_rdcfg(m, m->sel); break;
    default: klivm_l_qry2(m, m->sel); break;
    }
    return 0;
}
