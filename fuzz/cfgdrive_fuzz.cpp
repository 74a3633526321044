// The replies an array supplies to arrcfg's parity-group, drive, drive-box,
// cache-partition, system-option and processor views: the group list, the
// areas of one group and the capacity rule, the group options and their
// mappings, the drive table page by page (short and detailed entries), the
// drive-box records, the partition records, the three forms of the system
// option information and the MP_BUSY counters; then the readers themselves
// over the last reply. The first byte picks the unit's login and
// capabilities, the keys, -fx, -pcap and the processors; the rest are the
// replies, one 512-byte block each, in the order the requests are answered
// (the last one again when the input runs out). Output goes nowhere
// (messages off).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "access/usrauth.h"

#include "config/handlers/cfghandlers.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"
#include "replies.h"
#include "manager/reqframe.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/devlist.h"
#include "requests/drivereq.h"
#include "requests/sysopreq.h"
#include "requests/unitreq.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    ctl_verbose() = 0;
    return 0;
}

namespace {

using handler_t = int (*)(const char *, ppcfgreq_t *);

ppcfgreq_t &fresh(ppcfgreq_t &req, usr_auth_t *auth, uint8_t pick) {
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.unit_id = 0;
    req.action = CFG_A_QRY;
    req.usr_authp = (pick & 1) ? auth : nullptr;
    req.run_flags = (pick & 2) ? CFG_RF_HEX : 0;
    return req;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    fuzz::load_replies(data + 1, size - 1, 0);
    frame_set_sndrcv(fuzz::answer_reply);
    // A login on the unit holding resource groups 0 and 5, with the drive
    // detail, capacity and data-reduction cache capabilities.
    static usr_auth_t *auth = [] {
        usr_auth_t *t = usr_auth_table(1);
        if (t) {
            t[0].serial = 1;
            t[0].login_data[0] = 0x81, t[0].login_data[1] = 0x40, t[0].login_data[2] = 0x11;
            t[0].rsrc_bitmap[0] = 0x84;
        }
        return t;
    }();
    static ppcfgreq_t req;

    // The parity and external group views: the list with a read of each
    // group's areas (and -pcap), one group's areas, the options with each
    // group's mapping.
    for (cfg_code_t code : {CFG_CC_QRY_RGRP, CFG_CC_QRY_EGRP}) {
        fresh(req, auth, pick);
        req.cmd_code = code;
        req.cap_on = (pick & 4) ? 1 : 0;
        if (pick & 8) {
            req.unit_kind = 1;
            cfg_set(req, pg5_unit);
        }
        fuzz::rewind_replies(600);   // the list's pages and a read of each group
        cfg_qry_rgrp_egrp("fuzz", &req);
        req.gno = pick >> 4;
        req.sgno = 1;
        cfg_set(req, pg2_rgrp);
        fuzz::rewind_replies(300);
        cfg_qry_rgrp_egrp("fuzz", &req);
        fresh(req, auth, pick);
        req.cmd_code = code;
        req.pkey = CFG_KEY_OPT;
        cfg_set(req, pg1_key);
        fuzz::rewind_replies(600);
        cfg_qry_rgrp_pkey_opt("fuzz", &req);
    }

    // The drive table in the short form and in each detailed one, also
    // within one group; the drive boxes.
    static const int32_t drive_keys[] = {0, CFG_KEY_OPT, CFG_KEY_LDEV};
    for (int32_t key : drive_keys) {
        fresh(req, auth, pick);
        if (key) {
            req.pkey = key;
            cfg_set(req, pg1_key);
        }
        if (pick & 0x10) {
            req.gno = 1;
            req.sgno = 1;
            cfg_set(req, pg2_rgrp);
        }
        fuzz::rewind_replies(300);   // a walk reads pages until the budget is spent
        cfg_qry_drive("fuzz", &req);
    }
    fresh(req, auth, pick);
    req.cmd_code = (pick & 0x20) ? CFG_CC_QRY_DB_PWSV : CFG_CC_QRY_DB;
    if (pick & 0x40) {
        req.drive_box_id = pick & 7;
        cfg_set(req, pg3_dbid);
    }
    fuzz::rewind_replies(300);   // 256 pages at most
    cfg_qry_db("fuzz", &req);

    // The cache partitions, plain and with the data-reduction cache.
    static const handler_t clpr_views[] = {cfg_qry_clpr, cfg_qry_clpr_pkey_dcr};
    for (handler_t h : clpr_views) {
        fresh(req, auth, pick);
        fuzz::rewind_replies(60);   // 37 pages at most
        h("fuzz", &req);
    }

    // The system option information in its three forms.
    static const handler_t sysop_views[] = {cfg_qry_sysop, cfg_qry_sysop_pkey_destage, cfg_qry_sysop_pkey_mode};
    for (handler_t h : sysop_views) {
        fresh(req, auth, pick);
        req.cu_number = pick;
        cfg_set(req, pg4_cu);
        req.lpr_mode = (pick & 4) ? -1 : (pick >> 3);
        cfg_set(req, pg4_lpr);
        fuzz::rewind_replies(4);
        h("fuzz", &req);
    }

    // The processor statistics: the raw counters, and one untimed pass of
    // the millisecond and percentage views (the differences of two reads).
    for (cfg_code_t code : {CFG_CC_QRY_STAT, CFG_CC_QRY_STAT_CMD_MS, CFG_CC_QRY_STAT_CMD_PCT}) {
        fresh(req, auth, pick);
        req.cmd_code = code;
        req.mp_first = pick & 15;
        req.mp_count = (uint8_t)(pick >> 4);
        fuzz::rewind_replies(40);
        cfg_qry_stat("fuzz", &req);
    }

    // The readers over the last reply, at every index a caller may ask.
    const uint8_t *r = fuzz::replies().blocks.back().data();
    drive_page_t pg;
    drive_page_decode(r, &pg);
    for (bool detailed : {false, true})
        for (int i = 0; i < drive_page_room(detailed); i++) {
            drive_ent_t e;
            drive_ent_decode(r, i, detailed, &e);
        }
    uint64_t cap;
    (void)raidgrp_cap_rule(r, &cap);
    sysop_basic_t b;
    sysop_basic_decode(r, &b);
    sysop_mode_t m;
    sysop_mode_decode(r, &m);
    (void)sysop_destage_valid(r);
    for (int i = 0; i < SYSOP_CU_LDEVS; i++) (void)(sysop_destage_listed(r, i) && sysop_destage_enabled(r, i));
    for (int i = 0; i < SYSOP_MODES; i++) (void)sysop_mode_on(r, i);
    uint32_t c[MP_COUNTERS];
    mp_busy_counters(r, c);
    frame_set_sndrcv(nullptr);
    return 0;
}
