// The pair monitor's L_RDEVT handler, from a block's bytes as any local user
// may send them: the size check, the opcode dispatch, the walk positions the
// manager checks before following them, the bounded names, against a
// configuration of one group with two devices, a monitor built over it, and
// no reachable array. Replies of queued readers go nowhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "access/klivmcfg.h"
#include "grpfixture.h"
#include "manager/klivmc.h"
#include "manager/klivmloop.h"
#include "manager/klivmmon.h"
#include "manager/timer.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::one_group(1);
    tm_init();
    if (klivm_monitor_create() < 0) _exit(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    alignas(8) unsigned char buf[CM_MSG_MAX] = {};
    const size_t n = size < sizeof buf ? size : sizeof buf;
    memcpy(buf, data, n);
    cm_msghdr_t *m = reinterpret_cast<cm_msghdr_t *>(buf);
    mon_l_rdevt(m, m->sel);
    // Queued readers are answered (to nobody) and dropped at a poll tick.
    if (mon_state_t *st = mon_state(0)) mon_pollstat(st);
    return 0;
}
