// The group and device names a remote instance reports in a pair status
// reply (the names its configuration gives the volume): decoded into the
// remote half of a pair record, then carried into the local half as the
// cascade hop does. Whatever the bytes, each name stays within its field
// and ends with a terminator. The input is the reply block (512 bytes; a
// shorter input is padded with zeros).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "access/showpair.h"
#include "fuzzutil.h"
#include "requests/cascade.h"
#include "requests/grpctx.h"
#include "requests/pairqry.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

namespace {

void terminated(const char *field, size_t size) {
    if (strnlen(field, size) >= size) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static uint8_t blk[512];
    memset(blk, 0, sizeof blk);
    memcpy(blk, data, size < sizeof blk ? size : sizeof blk);
    showpair_status_t s;
    showpair_status_decode(blk, &s);
    terminated(s.pair_group, sizeof s.pair_group);
    terminated(s.pair_dev, sizeof s.pair_dev);
    static pairvol_t gv[1], cv[1];
    gv[0] = pairvol_t{};
    cv[0] = pairvol_t{};
    for (int how : {0, (int)SPQ_GROUP, SPQ_GROUP | SPQ_POVIEW}) {
        pairvol_take_status(&cv[0], true, s, blk[0], how);
        terminated(cv[0].r_pair_group, sizeof cv[0].r_pair_group);
        terminated(cv[0].r_pair_dev, sizeof cv[0].r_pair_dev);
    }
    grpctx_t g{}, c{};
    g.dev_count = c.dev_count = 1;
    g.devs = gv;
    c.devs = cv;
    copy_remote_half_to_local(&g, &c, 0);
    terminated(gv[0].l_pair_group, sizeof gv[0].l_pair_group);
    terminated(gv[0].l_pair_dev, sizeof gv[0].l_pair_dev);
    if (strnlen(gv[0].l_pair_group, 32) > 31 || strnlen(gv[0].l_pair_dev, 32) > 31) abort();
    return 0;
}
