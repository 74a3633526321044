// Handlers of the cache partitions: their creation, deletion, resizing and
// renaming, the move of a parity group, an external group or an LDEV into
// one, and the views of their capacities and of their data-reduction caches.
// The headers are printed once per call.
#include <memory>

#include "config/dispatch/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/cfglist.h"
#include "requests/cfgxchg.h"
#include "requests/devlist.h"
#include "requests/drivereq.h"
#include "requests/ldevmapreq.h"
#include "requests/ldevprov.h"

namespace {

constexpr int CAP_BYTE_DCR = 2;
constexpr uint8_t CAP_DCR = 0x01;

bool dcr_supported(const ppcfgreq_t *r) { return cfg_unit_cap(r, CAP_BYTE_DCR, CAP_DCR); }

}  // namespace

int cfg_qry_clpr(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    const int rc = req_dkc_cache(&cb, prog);
    if (rc < 0) return rc;
    bool header = false;
    for (int i = 0; i < cb.count2 && cb.cache_list; i++) {
        clpr_rec_t c;
        clpr_rec_decode(cb.cache_list, i, &c);
        if (c.tc == 0) continue;
        if (!header) {
            header = true;
            cfg_out("CLPR CLPR_NAME         TC_CAP(MB)  TU_CAP(MB)  WP_CAP(MB)  SF_CAP(MB) U(%%) W(%%) S(%%)\n");
        }
        cfg_out("%03d  %-16s  %10u  %10u  %10u  %10u %3d  %3d  %3d\n", i, cfg_shown(c.name).c_str(), c.tc, c.tu, c.wp,
                c.sf, c.u, c.w, c.s);
    }
    return 0;
}

int cfg_qry_clpr_pkey_dcr(const char *prog, ppcfgreq_t *r) {
    if (!dcr_supported(r)) return 0;
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    const int rc = req_dkc_cache(&cb, prog);
    if (rc < 0) return rc;
    bool header = false;
    for (int i = 0; i < cb.count2 && cb.cache_list; i++) {
        clpr_rec_t c;
        clpr_rec_decode(cb.cache_list, i, &c);
        if (c.tc == 0 || !c.has_dcr) continue;
        if (!header) {
            header = true;
            cfg_out("CLPR CLPR_NAME         DCR_TOTAL(MB)  DCR_AVAILABLE(MB)\n");
        }
        cfg_out("%03d  %-16s %14u %18u\n", i, cfg_shown(c.name).c_str(), c.dcr_total, c.dcr_avail);
    }
    return 0;
}
