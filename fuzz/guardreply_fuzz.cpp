// What the guard views and the pool table line read of the arrays' replies:
// the GETHARDDATA reply taken into a volume record, the journal and pool
// blocks of GETJNLGINFO and GETPOOLINFO (array-supplied codes, counts and
// names), printed as the pool table line with the type word taken from the
// block alone (no request is made), and the GETLDEV fields of a thin volume.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "access/jnlblk.h"
#include "fuzzutil.h"
#include "requests/guardreq.h"
#include "requests/pairrec.h"
#include "requests/poolline.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    if (FILE *null = fopen("/dev/null", "w")) stdout = null;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static uint8_t blk[CMDBLK_SIZE];
    memset(blk, 0, sizeof blk);
    memcpy(blk, data, size < sizeof blk ? size : sizeof blk);
    static auto pv = std::make_unique<pairvol_t>();
    memset(pv.get(), 0, sizeof *pv);
    pv->tag = -1;
    guard_take_reply(pv.get(), blk);
    jnlinfo_t j;
    jnlinfo_decode(blk, &j);
    volatile const char *w = jnls_name(j.status);
    poolinfo_t p;
    poolinfo_decode(blk, &p);
    w = pols_name(p.status);
    w = pool_bm_name(p.bm0, p.bm1);
    (void)w;
    pv->l_pool_blk.load(blk);
    for (uint32_t flags : {0u, (uint32_t)POOLLINE_HEX | POOLLINE_CAPVIEW})
        print_pool_line("fuzz", pv.get(), -1, flags, nullptr, nullptr, 1, 1);
    getldev_reply_t g;
    getldev_decode(blk, &g);
    volatile uint64_t sum = g.tp_used / 2048 + g.tp_use + g.tp_threshold + g.tp_pool + g.size;
    (void)sum;
    return 0;
}
