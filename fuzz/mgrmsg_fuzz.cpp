// The manager's local request handlers, from a message's bytes as any local
// user may send them: the size checks, the bounded name fields, the function
// code dispatch of L_CMD and the lookups of L_RDCFG, against a configuration
// of one group with two devices and no reachable array. Replies go out
// through the manager's local endpoint to senders that do not exist.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unistd.h>

#include "access/klivmcfg.h"
#include "fuzzutil.h"
#include "manager/klivmc.h"
#include "manager/klivmreq.h"

namespace {

cfg_dev_t *device(const char *name) {
    auto *d = static_cast<cfg_dev_t *>(calloc(1, sizeof(cfg_dev_t)));   // the configuration frees its records
    snprintf(d->name, sizeof d->name, "%s", name);
    d->serial = -1;
    d->unitid = 0;
    d->arraydata[1] = 3;   // an LDEV list of three
    d->arraydata[3] = 1;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::temp_root();
    if (cm_lepcre() != 0) _exit(2);
    cfg_root_init();
    int st = 0;
    cfg_add_dev("grp", device("dev1"), &st);
    cfg_add_dev("grp", device("dev2"), &st);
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
