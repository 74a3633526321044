// The consistency-group, journal and pool replies of the arrays as the host
// reads them: the GETSEQDATA reply (head, the 256 sequence records of four
// chunks and the interface words), the same bytes as a GETJNLGINFO and a
// GETPOOLINFO reply, and the GETCTQMDATA reply of each device of a Q-marker group, aggregated
// as the Q-marker cycle does. The input is the reply bytes: one sequence
// reply, or (first byte odd) the CTQM replies of up to four devices.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "access/ctgblk.h"
#include "access/jnlblk.h"
#include "fuzzutil.h"
#include "manager/klivmmon.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    static uint8_t buf[SEQ_RECORDS_AT + 4 * SEQ_CHUNK_BYTES];
    if (!(pick & 1)) {
        memset(buf, 0, sizeof buf);
        memcpy(buf, data + 1, size - 1 < sizeof buf ? size - 1 : sizeof buf);
        seqdata_head_t h;
        seqdata_decode_head(buf, &h);
        uint32_t sum = h.current;
        for (int i = 0; i < SEQ_GROUPS; i++) {
            seqdata_rec_t r;
            seqdata_decode_rec(buf + SEQ_RECORDS_AT, i, &r);
            sum += r.seq + r.kind + r.status;
        }
        seqdata_tail_t t;
        seqdata_decode_tail(buf, &t);
        jnlinfo_t j;
        jnlinfo_decode(buf, &j);
        poolinfo_t pl;
        poolinfo_decode(buf, &pl);
        sum += t.ot + t.ifc + uint32_t(j.dsz) + j.qmark + j.ldev + pl.cap + pl.ldev + jnlpool_limit(buf);
        // Keeps the reads: a sum no input is expected to give.
        if (sum == 0xFFFFFFFFu && h.ctg == 0xFF) return -1;
        return 0;
    }
    mon_group_t g;
    snprintf(g.name, sizeof g.name, "fuzz");
    g.sent = (pick & 2) ? ~0u : 5;
    g.committed = (pick & 4) ? ~0u : 3;
    const uint8_t *p = data + 1;
    size_t left = size - 1;
    for (int d = 0; d < 4 && left > 0; d++) {
        uint8_t reply[CTQM_REPLY_LEN] = {};
        const size_t k = left < sizeof reply ? left : sizeof reply;
        memcpy(reply, p, k);
        p += k;
        left -= k;
        ctqm_reply_t r;
        ctqm_decode(reply, &r);
        ctqm_dev_t dev{};
        dev.ctg_status = r.ctg_status;
        dev.inc = r.inc;
        dev.latest = r.latest;
        dev.committed = r.committed;
        dev.received = r.received;
        dev.destaged = r.destaged;
        dev.stat_a = r.stat_a;
        dev.stat_b = r.stat_b;
        g.devs.push_back(dev);
    }
    get_ctqm_grp(&g);
    return 0;
}
