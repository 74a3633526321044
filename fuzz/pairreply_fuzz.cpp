// The replies an array supplies to the CTG ID and guard requests: the
// GETCTGID reply (largest IDs, found byte, bitmaps and the extended range
// the array names) through the single-array requests, the bitmap
// allocations and the -fg check, and the GETHARDDATA reply through both
// guard requests. The first byte picks the option words (given ID, -fg,
// active-active, journal group, -startctg); the rest are the replies, one
// 512-byte block each, in the order the requests are answered (the last one
// again when the input runs out).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzzutil.h"
#include "replies.h"
#include "manager/reqframe.h"
#include "requests/cfgframe.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"
#include "requests/guardreq.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    if (FILE *null = fopen("/dev/null", "w")) stderr = null;   // the range texts of msg_echo()
    return 0;
}

namespace {

int answer(void *blk, int type, int) {
    pprc_cmd_t *c = fuzz::next_reply(blk, type);
    if (!c) return -1;
    c->regbyte = wire_bytes(c->blk.b)[0];
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    fuzz::load_replies(data + 1, size - 1, SIZE_MAX);
    frame_set_sndrcv(answer);

    static pairopt_t opt[2];
    static pairvol_t pv[2];
    static grpctx_t g, c;
    static unit_node_t node;
    opt[0] = pairopt_t{};
    opt[0].mu = -1;
    opt[0].fence = (pick & 1) ? 0 : 4;
    opt[0].op_code = (pick & 2) ? POP_CASC_RESYNC : POP_RESYNC;
    if (pick & 1) opt[0].flags |= POPT_CTGFENCE | POPT_FENCE | POPT_JIDP;   // active-active
    if (pick & 4) opt[0].flags |= POPT_CTGID;
    if (pick & 8) opt[0].flags2 |= 0x2;
    opt[0].ctgid = (pick & 0x10) ? 300 : (pick >> 5);
    opt[0].start_ctg = pick >> 4;
    for (pairvol_t &v : pv) {
        v = pairvol_t{};
        v.l_jnl_mode = v.r_jnl_mode = (pick >> 6) & 1;
        v.l_mwx_attr = (pick >> 7) & 1;
        v.l_ctg_flags = (uint8_t)(pick & 0x81);
        v.tag = -1;
    }
    g = grpctx_t{};
    g.dev_count = 2;
    g.devs = pv;
    g.opt = opt;
    g.cmd_name = "fuzz";
    unit_ring_init(&g.l_units);
    unit_ring_init(&g.r_units);
    node = unit_node_t{};
    node.next = node.prev = &g.l_units;
    g.l_units.next = g.l_units.prev = &node;
    c = g;
    unit_ring_init(&c.l_units);
    unit_ring_init(&c.r_units);
    auto reset = [&] {
        g.l_ctg_id = g.r_ctg_id = g.l_ctg_max = g.r_ctg_max = -1;
        g.ctg_ref = g.ctg_ref_flags = g.ctg_fg = g.l_ctg_req = g.r_ctg_req = -1;
        fuzz::rewind_replies(SIZE_MAX);
    };

    reset();
    req_getctgid(&g, 1);
    reset();
    req_getctgid_remote(&g, 0);
    reset();
    getctgid_frombitmap(&g, 0, pick & 1);
    reset();
    getctgid_fromallbitmap(&g);
    reset();
    getctgid_fromcasbitmap(&g, &c, 0);
    reset();
    getctgid_casallbitmap(&g, &c);
    reset();
    checkctgid_fg(&g, 0);
    reset();
    check_local_ctgid(&g, 0);
    req_getharddata(&g, 0);
    req_getharddata_scan(&pv[1], 1, 2, 3, 0, 0, 4, 0, "fuzz");
    // The bitmap tests on the first reply with IDs of the whole range.
    const uint8_t *r = fuzz::replies().blocks[0].data();
    for (int n = (int)(pick << 4) - 16; n < (int)(pick << 4) + 4096; n += 61) {
        ctgbm_free(r, n);
        ctgbm_next_large(r, n);
        ctgbm_next_small(r, n & 0x1FF);
    }

    frame_set_sndrcv(nullptr);
    return 0;
}
