// System option requests.
#include "requests/sysopreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgxchg.h"

namespace {

// What the three sub-codes share: the mode (3 set, 1 the local-copy read)
// and the selector.
constexpr int SO_MODE = 2, SO_SELECTOR = 4;
constexpr uint8_t MODE_SET = 3, MODE_READ = 1;
// Local-copy options: the volume type, the switch, the option map.
constexpr int LS_TYPE = 16, LS_ON = 17, LS_MAP = 20;
constexpr uint8_t LS_SEL_SET = 1;
// Remote-copy options: the copy type, the setting's value bytes, the
// control unit.
constexpr int RS_TYPE = 16, RS_SCOPE = 17, RS_ACTIVITY = 18, RS_CU = 20, RS_PBW = 22, RS_PBW_SIM = 23;
enum { RS_SEL_NONE = 0, RS_SEL_SCOPE = 1, RS_SEL_ACTIVITY = 2, RS_SEL_PBW = 3, RS_SEL_PBW_SIM = 4 };
enum { RG_KIND_BASE = 0, RG_KIND_TYPE = 1, RG_KIND_CU = 2 };
// Stands in the control-unit field when the request names no control unit, as 0 is itself a valid
// number.
constexpr uint16_t RS_CU_ALL = 0xFFFF;
// Remote-copy replies: the page count of the first control-unit page, the
// watch times, the type form, the entries of a page.
constexpr int RR_PAGES = 0, RR_PBW = 16, RR_PBW_SIM = 17, RR_TYPE = 16, RR_USED = 16, RR_SCOPE = 20, RR_MAX_CA = 22,
              RR_ENTRIES = 20;
constexpr int CU_ENTRY = 8, CU_NO = 0, CU_MAX_CA = 2;
// 50 entries of 8 bytes make 400 bytes. The list keeps this page layout, so entry n of the list is
// slot n % 50 of page n / 50.
constexpr size_t CU_PAGE_BYTES = (size_t)RSYSOP_CU_PER_PAGE * CU_ENTRY;
// System option information: the setting values by selector.
constexpr int SI_SPARE = 16, SI_PACE = 17, SI_SPARING = 18, SI_CORRECTION = 19, SI_LINK = 20, SI_DESTAGE = 24,
              SI_DESTAGE_LDEV = 26, SI_SOM_KIND = 28, SI_SOM_MODE = 30, SI_TUNING = 32, SI_CMDCTL_ON = 33,
              SI_CMDCTL = 36, SI_MODE_ID = 40, SI_MODE = 44, SI_OTP = 56, SI_KEY = 67;
constexpr size_t SI_OTP_LEN = 8;
// Numbered 1 to 7 in order, so a new selector may not be inserted in the middle without shifting
// the wire values after it.
enum { SI_SEL_SPARE = 1, SI_SEL_PACE, SI_SEL_SPARING, SI_SEL_CORRECTION, SI_SEL_LINK, SI_SEL_DESTAGE, SI_SEL_SOM };
// The reads of the system option information: the control unit, the
// partition's form and the partition.
constexpr int SG_CU = 16, SG_LPR_FORM = 20, SG_LPR = 22;
enum { SG_SEL_BASIC = 0, SG_SEL_DESTAGE = 1, SG_SEL_SOM = 2 };
constexpr uint8_t LPR_SYSTEM = 1, LPR_ONE = 2;

const ppcfgreq_t &rq(const cfg_cmdblk_t *cb) { return *cb->req; }

void put_u8(uint8_t *b, int at, long v) { b[at] = (uint8_t)v; }

}  // namespace

// The type goes out at the same offset at which lsysop_type reads it back. cb->list is dropped,
// not freed, before the exchange, so a caller that still owns a list must release it first.
int req_get_cli_param_get_l_sysop(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    cb->list = nullptr;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_GET_CLI_PARAM, REQ_SUB_L_SYSOP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[SO_MODE] = MODE_READ;
    put_u8(b, LS_TYPE, r.data_type);
    int rc = frame_send(&m, cmd, "GET_CLI_PARAM/GET_L_SYSOP");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return rc;
}

int req_set_cli_param_set_l_sysop(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_L_SYSOP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[SO_MODE] = MODE_SET;
    b[SO_SELECTOR] = LS_SEL_SET;
    put_u8(b, LS_TYPE, r.data_type);
    b[LS_ON] = r.inflow_ctl != 0 ? 1 : 0;
    // A request switches one option, so a single bit of the map is set. The bound keeps the write
    // inside the 2048-bit (256-byte) map; a larger number leaves the map without a bit.
    if (r.id_num < LSYSOP_IDS) bo::set_bit_msb(b + LS_MAP, r.id_num);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_L_SYSOP");
}

// One request changes one setting. The tests run in a fixed order and the first parameter present
// wins: given both a copy activity and a watch time, only the activity is sent.
int req_set_cli_param_set_r_sysop(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_R_SYSOP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[SO_MODE] = MODE_SET;
    b[RS_TYPE] = r.copy_type;
    if (cfg_has(r, pg4_copy_activity_setting)) {
        b[SO_SELECTOR] = RS_SEL_SCOPE;
        b[RS_SCOPE] = r.copy_activity_scope;
    } else if (cfg_has(r, pg4_copy_activity)) {
        b[SO_SELECTOR] = RS_SEL_ACTIVITY;
        bo::put_be16(b + RS_ACTIVITY, r.copy_activity);
    } else if (cfg_has(r, pg2_pbw)) {
        // One byte carries the time: a longer one is refused, never cut.
        if (r.pbw_time > RSYSOP_BYTE_MAX) return EX_INVARG;
        b[SO_SELECTOR] = RS_SEL_PBW;
        b[RS_PBW] = (uint8_t)r.pbw_time;
    } else if (cfg_has(r, pg4_path_blocked_watch_sim)) {
        // The same one-byte bound as for the other watch time: 300 would otherwise be cut to 44.
        if (r.pbw_sim_time > RSYSOP_BYTE_MAX) return EX_INVARG;
        b[SO_SELECTOR] = RS_SEL_PBW_SIM;
        b[RS_PBW_SIM] = (uint8_t)r.pbw_sim_time;
    } else {
        // With none of the four settings given, the request is still sent, carrying just the copy
        // type and the control unit.
        b[SO_SELECTOR] = RS_SEL_NONE;
    }
    bo::put_be16(b + RS_CU, cfg_has(r, pg4_cu) ? (uint32_t)r.cu_number : RS_CU_ALL);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_R_SYSOP");
}

int req_get_cli_param_get_r_sysop(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    const bool cu_view = r.pkey == CFG_KEY_CU;
    // A negative number counts as control unit 0, which keeps the page and slot computed from it
    // non-negative.
    const int cu = r.cu_number < 0 ? 0 : r.cu_number;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_GET_CLI_PARAM, REQ_SUB_R_SYSOP);
    // Control unit 120 lies in page 120 / 50 = 2, slot 120 % 50 = 20. The slot is stored in
    // cb->count before the exchange, so it is set even when the exchange fails.
    m.ctx.mu = cu_view ? cu / RSYSOP_CU_PER_PAGE : 0;
    cb->count = cu % RSYSOP_CU_PER_PAGE;
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // The copy type is tested first: without it the base form is requested even in the
    // control-unit view.
    b[SO_SELECTOR] = !cfg_has(r, pg4_copy_type) ? RG_KIND_BASE : cu_view ? RG_KIND_CU : RG_KIND_TYPE;
    b[RS_TYPE] = r.copy_type;
    int rc = frame_send(&m, cmd, "GET_CLI_PARAM/GET_R_SYSOP");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return rc;
}

// Fetches page after page with a fresh frame each. The first reply gives the page count and
// thereby the list size. Failures leave the loop with rc negative, so the clean-up below it serves
// them all.
int req_get_cli_param_get_r_sysop_list(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    cb->list = nullptr;
    cb->count = 0;
    uint8_t *list = nullptr;
    int rc = 0;
    lcmd_block_t m;
    // One page is assumed until the first reply has given the real number; the loop condition then
    // picks up the new value.
    long pages = 1;
    for (long p = 0; p < pages; p++) {
        cfg_frame(&m, &r, OP_GET_CLI_PARAM, REQ_SUB_R_SYSOP);
        m.ctx.mu = (int32_t)p;
        wire_bytes(m.ctx.blk.b)[SO_SELECTOR] = RG_KIND_CU;
        wire_bytes(m.ctx.blk.b)[RS_TYPE] = r.copy_type;
        rc = frame_send(&m, cmd, "GET_CLI_PARAM/GET_R_SYSOP");
        if (rc < 0) break;
        const uint8_t *rep = wire_bytes(m.ctx.blk.b);
        if (p == 0) {
            pages = bo::get_be16(rep + RR_PAGES);
            // A reported count of 0 is treated as one page, since the page just received is still
            // to be checked and stored.
            if (pages < 1) pages = 1;
            if (pages > RSYSOP_CU_PAGES_MAX) {
                log_printf("[%s] L_CMD(GET_CLI_PARAM/GET_R_SYSOP): the array reported %ld pages, beyond the %d that "
                           "256 control units fill.\n",
                           cmd, pages, RSYSOP_CU_PAGES_MAX);
                rc = EX_OPTINV;
                break;
            }
            // Allocated after the limit check, so a reply can ask for at most 6 pages, 2400 bytes.
            if (!(list = cfg_list_alloc(pages, CU_PAGE_BYTES))) {
                rc = EX_ENOMEM;
                break;
            }
        }
        if (rep[RR_USED] > RSYSOP_CU_PER_PAGE) {
            log_printf("[%s] L_CMD(GET_CLI_PARAM/GET_R_SYSOP): the array reported %d entries in page %ld, beyond the "
                       "%d a page holds.\n",
                       cmd, rep[RR_USED], p, RSYSOP_CU_PER_PAGE);
            rc = EX_OPTINV;
            break;
        }
        // The whole page is copied, unused slots included, so that each page keeps its fixed place
        // in the list.
        memcpy(list + (size_t)p * CU_PAGE_BYTES, rep + RR_ENTRIES, CU_PAGE_BYTES);
        // Each page overwrites the count, and the last one stands: 20 used entries in page 2 give
        // 2 * 50 + 20 = 120. Earlier pages count as full, so a reader should test entries for
        // RSYSOP_CU_EMPTY.
        cb->count = (int32_t)(p * RSYSOP_CU_PER_PAGE + rep[RR_USED]);
    }
    if (rc < 0) {
        // list may still be null here, when the first exchange failed or the reply was refused;
        // free accepts that.
        free(list);
        cb->count = 0;
        return rc;
    }
    // Ownership passes to the command block only now, when every page has arrived.
    cb->list = list;
    cfg_take_answerer(cb, &m);
    return rc;
}

// Sends one group of settings, chosen by the first match in the order below. With no match the
// selector stays as cfg_frame left it.
int req_set_cli_param_set_sysop_info_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    // A single word of the parameter set is read and tested with all the masks below. Each
    // parameter used here must therefore live in the same word as pg4_spare_disk_recover.
    const uint32_t g = r.param_set[pg4_spare_disk_recover.word];
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_SYSOP_INFO);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[SO_MODE] = MODE_SET;
    if (g & pg4_spare_disk_recover.mask) {
        b[SO_SELECTOR] = SI_SEL_SPARE;
        b[SI_SPARE] = r.spare_recover;
    } else if (g & pg4_disk_copy_pace.mask) {
        b[SO_SELECTOR] = SI_SEL_PACE;
        b[SI_PACE] = r.copy_pace;
    } else if (g & pg4_dynamic_sparing.mask) {
        b[SO_SELECTOR] = SI_SEL_SPARING;
        b[SI_SPARING] = r.dynamic_sparing;
    } else if (g & pg4_correction_copy.mask) {
        b[SO_SELECTOR] = SI_SEL_CORRECTION;
        b[SI_CORRECTION] = r.correction_copy;
    } else if (g & pg4_link_fail_threshold.mask) {
        b[SO_SELECTOR] = SI_SEL_LINK;
        bo::put_be16(b + SI_LINK, (uint32_t)r.link_fail_threshold);
    } else if (g & pg4_destage_mode.mask) {
        b[SO_SELECTOR] = SI_SEL_DESTAGE;
        b[SI_DESTAGE] = r.destage_mode;
        bo::put_be16(b + SI_DESTAGE_LDEV, r.ldev_list[0]);
    } else if (g & pg4_system_option_mode.mask) {
        // Unlike the other groups, this one takes several optional parameters in one request, and
        // each is written only if given.
        b[SO_SELECTOR] = SI_SEL_SOM;
        b[SI_SOM_KIND] = r.som_kind;
        bo::put_be16(b + SI_SOM_MODE, (uint32_t)r.som_mode);
        b[SI_TUNING] = r.cache_tuning;
        if (g & pg4_command_control.mask) {
            // The mark makes an explicit value of 0 differ from a value that was not given.
            b[SI_CMDCTL_ON] = 1;
            bo::put_be32(b + SI_CMDCTL, r.command_control);
        }
        if (g & pg4_mode.mask) b[SI_MODE] = r.mode_switch;
        if (g & pg4_mode_id.mask) bo::put_be32(b + SI_MODE_ID, (uint32_t)r.mode_id);
        if (g & pg4_password.mask) {
            // A byte with bit 7 set would travel changed: the password is
            // refused rather than sent as another one.
            if (!cfg_seven_bit(r.otp, SI_OTP_LEN)) return EX_INVARG;
            // Fills two places: the password field at SI_OTP and the separate key byte at SI_KEY.
            // It comes after the seven-bit check, so a refused password is not put into the block.
            cfg_put_otp(b + SI_OTP, &b[SI_KEY], r.otp);
        }
    }
    // The block may hold the password, hence the wiping form of the send for all groups.
    return cfg_send_wiped(&m, &r, cmd, "SET_CLI_PARAM/SET_SYSOP_INFO/SET");
}

int req_get_cli_param_get_sysop_info(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    cb->list = nullptr;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_GET_CLI_PARAM, REQ_SUB_SYSOP_INFO);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    const char *name = "GET_CLI_PARAM/GET_SYSOP_INFO/BASIC";
    if (r.cmd_code == CFG_CC_QRY_SYSOP_DESTAGE) {
        b[SO_SELECTOR] = SG_SEL_DESTAGE;
        bo::put_be16(b + SG_CU, (uint32_t)r.cu_number);
        name = "GET_CLI_PARAM/GET_SYSOP_INFO/DESTAGE";
    } else if (r.cmd_code == CFG_CC_QRY_SYSOP_MODE) {
        b[SO_SELECTOR] = SG_SEL_SOM;
        // A partition of -1 stands for the whole system. For other values the partition number is
        // written further down, in each of the three forms.
        b[SG_LPR_FORM] = r.lpr_mode == -1 ? LPR_SYSTEM : LPR_ONE;
        name = "GET_CLI_PARAM/GET_SYSOP_INFO/SOM";
    } else {
        b[SO_SELECTOR] = SG_SEL_BASIC;
    }
    if (r.lpr_mode != -1) bo::put_be16(b + SG_LPR, (uint32_t)r.lpr_mode);
    int rc = frame_send(&m, cmd, name);
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return rc;
}

int lsysop_type(wire_cref b) { return wire_bytes(b)[LS_TYPE]; }
// Tests the same map that the set request fills, with the same bit numbering.
bool lsysop_on(wire_cref b, long n) {
    const uint8_t *reply = wire_bytes(b);
    if (n < 0 || n >= LSYSOP_IDS) return false;
    return bo::bit_msb(reply + LS_MAP, (size_t)n);
}

// Fills all fields without knowing which form was asked for. Offset 16 is read three times, as
// pbw, type and used, so only the fields of the requested form mean anything.
void rsysop_decode(wire_cref b, rsysop_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->pbw = reply[RR_PBW];
    out->pbw_sim = reply[RR_PBW_SIM];
    out->type = reply[RR_TYPE];
    out->scope = reply[RR_SCOPE];
    out->max_ca = bo::get_be16(reply + RR_MAX_CA);
    out->used = reply[RR_USED];
}

namespace {
rsysop_cu_t cu_at(const uint8_t *e) { return {bo::get_be16(e + CU_NO), bo::get_be16(e + CU_MAX_CA)}; }
}  // namespace

// i is not checked; it must be a slot of the page, 0 to 49, such as the one the single-page read
// leaves in cb->count.
rsysop_cu_t rsysop_page_entry(wire_cref b, int i) { return cu_at(wire_bytes(b) + RR_ENTRIES + (size_t)i * CU_ENTRY); }
// The list has no page headers, so a plain index works across pages; i must be below cb->count.
rsysop_cu_t rsysop_list_entry(const void *list, int i) {
    return cu_at(static_cast<const uint8_t *>(list) + (size_t)i * CU_ENTRY);
}

namespace {
constexpr int SB_SDR = 32, SB_DCP = 33, SB_CC = 34, SB_DS = 35, SB_LFT = 36;
// Each map takes 32 bytes, one bit for each of 256 LDEVs: 52 + 32 = 84 is where the second begins.
constexpr int SD_VALID = 48, SD_LISTED = 52, SD_ENABLED = 84;
constexpr int SM_TUNING = 120, SM_COMCTL_VALID = 122, SM_COMCTL = 124, SM_MAP = 128;
}  // namespace

void sysop_basic_decode(wire_cref b, sysop_basic_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->sdr = reply[SB_SDR];
    out->dcp = reply[SB_DCP];
    out->cc = reply[SB_CC];
    out->ds = reply[SB_DS];
    out->lft = bo::get_be16(reply + SB_LFT);
}
bool sysop_destage_valid(wire_cref b) { return wire_bytes(b)[SD_VALID] != 0; }
// Looks at the map alone; sysop_destage_valid has to be asked separately whether there is LDEV
// data.
bool sysop_destage_listed(wire_cref b, int i) {
    const uint8_t *reply = wire_bytes(b);
    return i >= 0 && i < SYSOP_CU_LDEVS && bo::bit_msb(reply + SD_LISTED, (size_t)i);
}
bool sysop_destage_enabled(wire_cref b, int i) {
    const uint8_t *reply = wire_bytes(b);
    return i >= 0 && i < SYSOP_CU_LDEVS && bo::bit_msb(reply + SD_ENABLED, (size_t)i);
}
// The four control bytes are copied in reply order, not turned into a number, while the request
// writes its command control as a big-endian 32-bit value.
void sysop_mode_decode(wire_cref b, sysop_mode_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->cache_tuning = reply[SM_TUNING];
    out->comctl_valid = reply[SM_COMCTL_VALID] != 0;
    memcpy(out->comctl, reply + SM_COMCTL, sizeof out->comctl);
}
// A mode outside 0 to 2047 reads as off instead of reaching past the map.
bool sysop_mode_on(wire_cref b, int mode) {
    const uint8_t *reply = wire_bytes(b);
    return mode >= 0 && mode < SYSOP_MODES && bo::bit_msb(reply + SM_MAP, (size_t)mode);
}
