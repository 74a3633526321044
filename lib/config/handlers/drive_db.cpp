// Handlers of drives and drive boxes: the spare-drive setting, the drive
// table (page by page, with the serial numbers and detailed usage of the
// -pkey forms), the power-saving setting of a drive box, its connect with the
// wait for the array's verdict, and the drive-box view.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/rgrp.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/procinfo.h"
#include "requests/cfglist.h"
#include "requests/cfgxchg.h"
#include "requests/drivereq.h"

namespace {

// Position of the capability bit that the -pkey ldev and opt forms require; a unit without it gets
// EX_ENOSUP for them, while the plain table still works.
constexpr int CAP_BYTE_DRIVE = 0;
constexpr uint8_t CAP_DRIVE_DETAIL = 0x01;
// Usage code of a drive that belongs to a parity group; for other codes the group fields are not
// used.
constexpr int USAGE_DATA = 1;
// The pause is in seconds, as sleep_seconds takes it, whereas the budget is compared with
// differences of tm_elapsed readings, so the two numbers cannot be compared directly.
constexpr int CONN_POLL_S = 3, CONN_BUDGET_TICKS = 12000;
enum { CONN_RUNNING = 1, CONN_SUCCEEDED = 2, CONN_FAILED = 3 };
// A connect the array reports failed: the exit of a reported failure.
constexpr int RESULT_REPORTED_FAILURE = 1;

const char *status_word(uint8_t c) {
    switch (c) {
    case 0: return "NML";
    case 1: return "WAR";
    case 2: return "CPY";
    case 3: return "CPI";
    case 4: return "RSV";
    case 5: return "FAI";
    case 6: return "BLK";
    case 255: return "UNK";
    default: return "-";
    }
}
const char *type_word(uint8_t c) {
    // Indexed by the type code, so the order is fixed: 1 is SAS, 10 is SCM, and codes from 11 up
    // print "-".
    static const char *const words[] = {"-",        "SAS",      "SATA",   "SSD(SLC)", "SSD(MLC)", "SSD(FMD)",
                                        "SSD(FMC)", "FMD_3D",   "SSD",    "SSD(RI)",  "SCM"};
    return c < sizeof words / sizeof words[0] ? words[c] : "-";
}
const char *usage_word(uint8_t c) { return c == 1 ? "DATA" : c == 2 ? "SPARE" : c == 3 ? "FREE" : "-"; }
const char *dusage_word(uint8_t c) {
    static const char *const words[] = {"NS", "DATA", "SPARE", "SWAP", "RSV", "FREE"};
    return c < sizeof words / sizeof words[0] ? words[c] : "-";
}
const char *pwsv_word(uint8_t c) { return c == 0 ? "-" : c == 1 ? "E" : "UNKNOWN"; }
const char *pwsv_s_word(uint8_t c) { return c == 0 ? "-" : c == 1 ? "N" : c == 2 ? "OFF" : "UNKNOWN"; }

// The first record's connect status of a read; 0 when it holds none.
int conn_status(const cfg_cmdblk_t &cb) {
    // A read without a usable record yields 0, which is none of the CONN_ states; the wait then
    // stops polling and reports EX_CONCHK.
    if (cb.count <= 0 || cb.count2 <= 0 || !cb.drive_list) return 0;
    drivebox_ent_t e;
    drivebox_decode(cb.drive_list, 0, &e);
    return e.op_status;
}

// Sends the connect request and then polls the drive-box status until it leaves CONN_RUNNING, a
// read fails or the budget is used up. Success returns 0, a failure reported by the array returns
// the positive RESULT_REPORTED_FAILURE, and request failures return their own negative codes.
int cfg_conn_db_wait(cfg_cmdblk_t *cb, const char *prog) {
    tm_stamp_t watch;
    tm_stamp(&watch);
    // Taken before the connect is sent, so the time that request needs counts against the budget
    // too.
    const int t0 = tm_elapsed(&watch);
    int rc = req_set_cli_param_set_drivebox(cb, prog);
    if (rc < 0) return rc;
    // Check-only mode starts no connect: nothing to wait for.
    if (cfg_noexe(cb->req)) return 0;
    sleep_seconds(CONN_POLL_S);
    int s = CONN_RUNNING, t = 0;
    rc = 0;
    // t is still 0 on entry, which guarantees a first poll even if the connect request alone has
    // used up the budget; from then on the elapsed time decides.
    while (s == CONN_RUNNING && rc == 0 && (t == 0 || t - t0 < CONN_BUDGET_TICKS)) {
        if ((rc = req_get_drivebox(cb, prog)) < 0) return rc;
        s = conn_status(*cb);
        // Each poll leaves a list on the block. It is released once its status has been taken, and
        // the pointer is cleared so that the next read does not find a freed one.
        free(cb->drive_list);
        cb->drive_list = nullptr;
        if (s == CONN_RUNNING) sleep_seconds(CONN_POLL_S);
        t = tm_elapsed(&watch);
    }
    switch (s) {
    case CONN_SUCCEEDED: cfg_out("%s :'SUCCEEDED'\n", prog); return 0;
    case CONN_FAILED: cfg_out("%s :'FAILED'\n", prog); return RESULT_REPORTED_FAILURE;
    default:
        log_printf("[%s] L_CMD(CON_DRIVEBOX) ERROR :SWPDU = %d\n", prog, s);
        // A status still running here means that the budget ran out, which is a timeout; any other
        // value is one that the wait does not know.
        return s == CONN_RUNNING ? EX_EWSTOT : EX_CONCHK;
    }
}

}  // namespace

int cfg_set_drive(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_block blocks(r);
    return req_set_cli_param_set_sprdrive(&blocks, prog);
}

// Reads the drive table page by page into a single buffer and prints the drives as they are
// decoded, so rows already printed stay on the screen if a later page fails. The key only changes
// the columns at the end of a row: ldev adds serial number and detailed usage, opt adds the serial
// number alone.
int cfg_qry_drive(const char *prog, ppcfgreq_t *r) {
    const bool key_ldev = cfg_has(*r, pg1_key) && r->pkey == CFG_KEY_LDEV;
    const bool key_opt = cfg_has(*r, pg1_key) && r->pkey == CFG_KEY_OPT;
    // Any key at all selects the detailed decoding, but only ldev and opt are tested for the
    // capability and get extra columns.
    const bool detailed = cfg_has(*r, pg1_key);
    if ((key_ldev || key_opt) && cfg_unit_lacks(r, CAP_BYTE_DRIVE, CAP_DRIVE_DETAIL)) return EX_ENOSUP;
    cfg_block cb(r);
    uint8_t *page = static_cast<uint8_t *>(calloc(1, DRIVE_PAGE));
    if (!page) return EX_ENOMEM;
    cb.list = page;
    int rc = 0;
    if (cfg_has(*r, pg2_rgrp) && (rc = check_rgrp_rsrc(prog, r, CFG_CC_QRY_RGRP, r->gno, r->sgno)) != 0) return rc;
    bool header = false;
    uint8_t more = 1;
    // The loop goes on while the last page announced another one; the page limit stops it even if
    // that flag never clears.
    for (int p = 0; p < DRIVE_PAGES_MAX && more == 1; p++) {
        cb.page_index = p;
        if ((rc = req_get_cli_param_get_drive(&cb, prog)) < 0) break;
        drive_page_t pg;
        drive_page_decode(page, &pg);
        more = pg.more;
        for (int i = 0; i < pg.count; i++) {
            drive_ent_t e;
            drive_ent_decode(page, i, detailed, &e);
            std::string group = "-";
            if (e.usage == USAGE_DATA) {
                // Only data drives belong to a group and can be withheld. Spare and free drives
                // have none, so they are listed for every user with "-" as their group.
                if (cfg_object_rsgrp(r, e.rsgid) != 0) continue;   // a group the user could not ask for
                group = std::to_string(e.gno) + "-" + std::to_string(e.sgno);
            }
            if (!header) {
                header = true;
                cfg_out(key_ldev ? "LOCATION TYPE          RPM TOTAL_CAP(GB) CODE          USAGE STS GROUP  D_Serial#"
                                   "            D_USAGE\n"
                        : key_opt ? "LOCATION TYPE          RPM TOTAL_CAP(GB) CODE          USAGE STS GROUP  D_Serial#\n"
                                  : "LOCATION TYPE          RPM TOTAL_CAP(GB) CODE          USAGE STS GROUP\n");
            }
            const std::string loc = std::to_string(e.box) + "-" + std::to_string(e.slot);
            const std::string rpm = e.rpm ? std::to_string(e.rpm) : "-";
            const std::string serial = e.serial[0] ? cfg_shown(e.serial) : "-";
            // The product code is cut at 13 characters as well as padded to 13, so a long one
            // cannot push the following columns out of line.
            cfg_out("%-8s %-11s %5s %13u %-13.13s %-5s %-3s %-5s", loc.c_str(), type_word(e.type), rpm.c_str(),
                    e.cap_gb, cfg_shown(e.code).c_str(), usage_word(e.usage), status_word(e.status), group.c_str());
            if (key_ldev) cfg_out("  %-20s %s", serial.c_str(), dusage_word(e.dusage));
            if (key_opt) cfg_out("  %s", serial.c_str());
            cfg_out("\n");
        }
    }
    // Zero after a complete table; a failed page read left the loop by break, and its code is
    // returned here.
    return rc;
}

// Both actions send the same drive-box request. Set returns as soon as it is accepted, while
// connect goes on to wait for the outcome.
int cfg_set_conn_db(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    switch (r->action) {
    case CFG_A_SET: return req_set_cli_param_set_drivebox(&cb, prog);
    case CFG_A_CONN: return cfg_conn_db_wait(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_qry_db(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_QRY) return EX_OPTINV;
    cfg_block cb(r);
    const int rc = req_get_drivebox(&cb, prog);
    if (rc < 0) return rc;
    if (cb.count <= 0 || !cb.drive_list) return 0;
    cfg_out("DB      DB_PWSV   DB_PWSV_S\n");
    // Both counts bound the loop, so the smaller one decides how many entries are decoded.
    for (int i = 0; i < cb.count && i < cb.count2; i++) {
        drivebox_ent_t e;
        drivebox_decode(cb.drive_list, i, &e);
        cfg_out("%02d      %-7s   %-9s\n", e.number, pwsv_word(e.pwsv), pwsv_s_word(e.pwsv_s));
    }
    return 0;
}
