// Handlers of the array-wide settings and information: the description,
// the start of prestaging, the initialisations under a one-time password, a
// prepared configuration block from standard input, and the views of the
// system (serial number, time, power and model; efficiency; the
// data-reduction cache; compression acceleration and the description).
// Times are shown as the array gives them, in UTC, whatever the host's time
// zone.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/sysreq.h"

namespace {

constexpr int CONF_BLOCK = 512, CONF_INPUT = CONF_BLOCK + 1, CONF_BUFFER = 1024, CONF_DUMP = 528;
constexpr int CAP_BYTE_SYS = 2, CAP_BYTE_ACLF = 3;
constexpr uint8_t CAP_EFFICIENCY = 0x80, CAP_DCR = 0x01, CAP_ACLF = 0x80;
constexpr int TZ_UTC = 0;
constexpr int DCR_PROCESSING = 2;

// The integer widths of the efficiency view's ratio columns, the last a
// whole percent.
constexpr int kRatioWidth[LSYS_RATIOS] = {9, 7, 7, 8, 8, 12, 11, 8, 12, 13, 20};
constexpr int RATIO_PERCENT = LSYS_RATIOS - 1;

// Up to n bytes of standard input, over as many reads as it takes: the bytes
// read (fewer at the end of the input or on an error).
int read_input(uint8_t *buf, int n) {
    int got = 0;
    while (got < n) {
        const ssize_t k = read(STDIN_FILENO, buf + got, (size_t)(n - got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += (int)k;
    }
    return got;
}

const char *prestaging_word(int state) {
    switch (state) {
    case 1: return "COMPLETE";
    case 2: return "PROCESSING";
    case 3: return "NONE";
    case 4: return "ERROR";
    default: return "UNKNOWN";
    }
}

}  // namespace

int cfg_set_write_sys(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    switch (r->action) {
    case CFG_A_SET:
        if (r->system_operation == SYS_OP_START_PRESTAGING) return req_set_cli_param_set_system_set_prestaging(&cb, prog);
        return req_set_cli_param_set_system_set_description(&cb, prog);
    case CFG_A_WRITE: return req_set_cli_param_write_sys(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_set_conf(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_SET) return EX_OPTINV;
    uint8_t buf[CONF_BUFFER] = {};
    if (read_input(buf, CONF_INPUT) < CONF_INPUT) return EX_INVSUM;
    unsigned sum = 0;
    for (int i = 0; i < CONF_BLOCK; i++) sum += buf[i];
    if ((uint8_t)sum != buf[CONF_BLOCK]) {
        dg_hexdump(1, "FILE", buf, CONF_DUMP);
        log_printf("sum:%x\n", sum & 0xFF);
        return EX_INVSUM;
    }
    cfg_block cb(r);
    int rc = cfg_take_request_id(&cb, prog);
    if (rc < 0) return rc;
    cb.reply.load(buf, CONF_BLOCK);
    return req_set_cli_param_conf(&cb, prog);
}

int cfg_qry_sys(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_get_l_sys(&cb, prog, 0);
    if (rc < 0) return rc;
    const int count = cb.count;
    for (int i = 0; i < count; i++) {
        if (i > 0 && (rc = req_get_cli_param_get_l_sys(&cb, prog, i)) < 0) return rc;
        lsys_rec_t s;
        lsys_record(cb.reply, &s);
        char when[20];
        cfg_utc_text(when, s.time);
        cfg_out("Serial# : %d\n", (int)s.serial);
        cfg_out("SYSTEM_TIME : %s\n", when);
        if (s.power == 0) cfg_out("AVE(W) : -\n");
        else cfg_out("AVE(W) : %d\n", s.power - 1);
        cfg_out("MODEL : %s\n", model_name_long(s.model));
    }
    return rc;
}

int cfg_qry_sys_pkey_efficiency(const char *prog, ppcfgreq_t *r) {
    if (!cfg_unit_cap(r, CAP_BYTE_SYS, CAP_EFFICIENCY)) return 0;
    cfg_block cb(r);
    int rc = req_get_cli_param_get_l_sys(&cb, prog, 0);
    // No entry (none read in check-only mode): nothing to show.
    if (rc != 0 || cb.count == 0) return rc;
    lsys_rec_t s;
    lsys_record(cb.reply, &s);
    cfg_out("Serial#  TOTAL_EFF_R      TLS_R      PLS_R   PLS_CMP_R   PLS_DDP_R   PLS_RECLAIM_R   FMD_SAVING_R   "
            "FMD_CMP_R   FMD_RECLAIM_R   SNAPSHOT_EFF_R  PROVISIONING_EFF(%%)  CALCULATION_START    CALCULATION_END\n");
    cfg_out("%7d ", cb.ans_serial);
    for (int k = 0; k < LSYS_RATIOS; k++) {
        cfg_print_ratio(s.ratio_state[k], s.ratio[k], kRatioWidth[k], k == RATIO_PERCENT);
        cfg_out(k == RATIO_PERCENT ? "  " : " ");
    }
    const bool utc = cfg_has(*r, pg5_time_zone) && r->time_zone == TZ_UTC;
    const int start = utc ? LSYS_UTC_START : LSYS_LOCAL_START, end = utc ? LSYS_UTC_END : LSYS_LOCAL_END;
    cfg_print_calc_time(s.time_state[start], s.times[start]);
    cfg_out("  ");
    cfg_print_calc_time(s.time_state[end], s.times[end]);
    cfg_out("\n");
    return 0;
}

int cfg_qry_sys_pkey_information(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_get_system_get_description(&cb, prog);
    if (rc < 0) return rc;
    char text[SYS_DESCRIPTION_LEN + 1];
    sys_description(cb.reply, text);
    cfg_out("DESCRIPTION : %s\n", cfg_shown(text).c_str());
    return rc;
}

int cfg_qry_sys_pkey_dcr(const char *prog, ppcfgreq_t *r) {
    if (!cfg_unit_cap(r, CAP_BYTE_SYS, CAP_DCR)) return 0;
    cfg_block cb(r);
    int rc = req_get_cli_param_get_system_get_dcr(&cb, prog);
    if (rc != 0) return rc;
    sys_dcr_t d;
    sys_dcr(cb.reply, &d);
    cfg_out("DCR_TOTAL(MB)  DCR_AVAILABLE(MB)  EXTENT_TOTAL  EXTENT_AVAILABLE  PRESTAGING_STATUS  "
            "PROCESSING_PROGRESS(%%)\n");
    cfg_out("%13u  %17u %13u %17u  ", d.total, d.avail, d.extents, d.ext_avail);
    cfg_out("%-17s  ", prestaging_word(d.prestaging));
    if (d.prestaging == DCR_PROCESSING) cfg_out("%22d", d.progress);
    else cfg_out("%22s", "-");
    cfg_out("\n");
    return 0;
}

int cfg_qry_sys_pkey_dedupe_compression(const char *prog, ppcfgreq_t *r) {
    if (!cfg_unit_cap(r, CAP_BYTE_ACLF, CAP_ACLF)) return 0;
    cfg_block cb(r);
    int rc = req_get_cli_param_get_system_get_aclf(&cb, prog);
    if (rc != 0) return rc;
    const int v = sys_aclf(cb.reply);
    cfg_out("COMPRESSION_ACCELERATION : %s\n", v == 1 ? "UNAVAILABLE" : v == 2 ? "AVAILABLE" : "-");
    return 0;
}
