// What arrscan's port scans and NGUID listing read of the arrays' replies:
// the GETLDEV reply (LDEV count and list, the port's LU count, the host-group
// word, the NVMe marker, the external volume's identity, the virtual
// identity) and the SHOWPAIR reply taken into the scan's record, printed by
// the -fr/-fe column; the NGUID's serial and LDEV; the LDEV_MAP status text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "access/mapblk.h"
#include "access/showpair.h"
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "fuzzutil.h"
#include "requests/pairqry.h"
#include "requests/pairrec.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    if (FILE *null = fopen("/dev/null", "w")) stdout = null;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    static pprc_cmd_t reply;
    memset(&reply, 0, sizeof reply);
    reply.blk.b.load(data + 1, size - 1);
    const uint8_t *b = wire_bytes(reply.blk.b);

    getldev_reply_t g;
    getldev_decode(b, &g);
    volatile unsigned sum = g.nlu + g.hostgroup + g.nvme;
    for (unsigned i = 0; i < g.ldev_count && i < GETLDEV_LIST_MAX; i++) sum = sum + getldev_ldev_at(b, i);
    vident_t v;
    vident_decode(g.vldev_id, &v);
    int serial = 0, ldev = 0;
    nguid_to_serial_ldev(b, &serial, &ldev);
    nguid_ident_t n = nguid_decode(b);
    sum = sum + (unsigned)serial + (unsigned)ldev + (unsigned)n.rest + ldevmap_status_undefined(b + LDEVMAP_STATUS_TEXT);

    static pairvol_t pv;
    memset(&pv, 0, sizeof pv);
    pairvol_take_ldev(&pv, false, reply);
    showpair_status_t s;
    showpair_status_decode(b, &s);
    pairvol_take_status(&pv, false, s, reply.regbyte, 0);
    static dspopt_t o;
    o.flags = (pick & 1 ? DSPF_REALID : DSPF_EXT) | (pick & 2 ? DSPF_HEX : 0);
    print_scan_seq_ldev(&o, &pv);
    return 0;
}
