// System setting and system option requests.
#include "requests/sysreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgxchg.h"

namespace {

// User system options.
constexpr int SOM_MODE = 2, SOM_ID = 24, SOM_SWITCH = 28, SOM_BITMAP = 40;
constexpr uint8_t SOM_MODE_SET = 3;
// Sub-code 33: the selector, and the description.
constexpr int SY_KIND = 4, SY_DESCRIPTION = 24;
// SY_PRESTAGING and SY_DCR share the value 2: the first selects in the set request, the second in
// the read.
enum { SY_DESC = 1, SY_PRESTAGING = 2, SY_DCR = 2, SY_ACLF = 3 };
// The password write.
constexpr int WS_OP = 4, WS_OTP = 16, WS_KEY = 24, WS_KEY2 = 25;
// A configuration block: its sub-code byte, the parameters it carries, and
// where the request ID goes.
constexpr int CONF_SUB = 0, CONF_PARAMS = 8, CONF_PARAMS_LEN = 504, CONF_REQID = 20;
// The APN table: the page count of the first reply, the page's entries; an
// entry's use mark, AP number, LDEV, no-WWN mark and WWN.
constexpr int AP_PAGES = 0, AP_ENTRIES = 24, AP_ENTRY = 16;
constexpr int AE_USE = 0, AE_AP = 2, AE_LDEV = 4, AE_NOWWN = 6, AE_WWN = 8;
// Rounds up, so a last page that is only partly needed is still fetched.
constexpr int AP_PAGES_MAX = (APN_ENTRIES_MAX + APN_PER_PAGE - 1) / APN_PER_PAGE;
// The LDEV's cache-residency read: continuation key, LDEV.
constexpr int LD_KEY = 20, LD_LDEV = 26;
// Request and reply use different layouts; only the key at LD_KEY has the same place in both,
// which lets it be copied from one to the other.
constexpr int LD_LAST = 16, LD_COUNT = 18, LD_ENTRIES = 24, LD_ENTRY_LEN = 32;     // reply
constexpr int LDE_USED = 0, LDE_MODE = 1, LDE_PRESTAGE = 2, LDE_START_CC = 4, LDE_START_HH = 8, LDE_END_CC = 12,
              LDE_END_HH = 16;
// The local system information (selector 0).
enum { SY_L_SYS = 0 };
// The gaps limit the array sizes: 33 to 43 holds 11 ratio states, 52 to 139 holds 11 eight-byte
// ratios, and 140 to 155 holds four 4-byte times.
constexpr int LS_ENTRIES = 0, LS_SERIAL = 16, LS_TIME = 20, LS_POWER = 24, LS_RATIO_STATES = 33, LS_TIME_STATES = 44,
              LS_RATIOS = 52, LS_TIMES = 140, LS_MODEL = 156;
// The data-reduction cache and the compression setting.
constexpr int DC_TOTAL = 33, DC_AVAIL = 37, DC_EXTENTS = 41, DC_EXT_AVAIL = 45, DC_PRESTAGING = 49, DC_PROGRESS = 50;
constexpr int AC_STATE = 16;

// A request without an LDEV list falls back to LDEV 0.
int rec_ldev(const ppcfgreq_t *r) { return r->ldev_count > 0 ? r->ldev_list[0] : 0; }

// Common body of the reads that differ only in their selector; the reply is decoded later by the
// sys_ functions from the block they are given.
int system_read(cfg_cmdblk_t *cb, const char *cmd, int kind, const char *name) {
    lcmd_block_t m;
    cfg_frame(&m, cb->req, OP_GET_CLI_PARAM, REQ_SUB_SYSTEM);
    wire_bytes(m.ctx.blk.b)[SY_KIND] = (uint8_t)kind;
    return cfg_cli_read(&m, cb, cmd, name);
}

}  // namespace

bool user_som_enabled(wire_cref b, long n) {
    const uint8_t *reply = wire_bytes(b);
    if (n < 0 || n >= USER_SOM_COUNT) return false;
    return bo::bit_msb(reply + SOM_BITMAP, n);
}

int req_set_cli_param_set_user_som_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_SET_CLI_PARAM, REQ_SUB_USER_SOM);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[SOM_MODE] = SOM_MODE_SET;
    bo::put_be32(b + SOM_ID, r->opt_id);
    // Only the low byte of the option value travels.
    b[SOM_SWITCH] = (uint8_t)r->opt_value;
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/SET_USER_SOM/SET");
}

// No option is named in the request: the reply carries the bitmap for all of them, which
// user_som_enabled then tests.
int req_get_cli_param_get_user_som(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    cfg_frame(&m, cb->req, OP_GET_CLI_PARAM, REQ_SUB_USER_SOM);
    return cfg_cli_read(&m, cb, cmd, "GET_CLI_PARAM/GET_USER_SOM");
}

// The password is checked before a frame exists, so a refusal leaves no block to clear. Once the
// password is in the block, the wiping send is used.
int req_set_cli_param_write_sys(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    // A byte with bit 7 set would travel changed: the password is refused
    // rather than sent as another one.
    if (!cfg_seven_bit(r->otp, SYS_OTP_LEN)) return EX_INVARG;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_SET_CLI_PARAM, REQ_SUB_WRITE_SYS);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[WS_OP] = (uint8_t)r->system_operation;
    cfg_put_otp(b + WS_OTP, &b[WS_KEY], r->otp);
    b[WS_KEY2] = 0;
    return cfg_send_wiped(&m, r, cmd, "SET_CLI_PARAM");
}

int req_set_cli_param_set_system_set_description(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_SET_CLI_PARAM, REQ_SUB_SYSTEM);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[SY_KIND] = SY_DESC;
    // Any operation other than SYS_OP_SET_DESCRIPTION sends the same request with the text field
    // left as framed.
    if (r->system_operation == SYS_OP_SET_DESCRIPTION) cfg_put_text(b + SY_DESCRIPTION, r->description, SYS_DESCRIPTION_LEN);
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/SET_SYSTEM/SET_DESCRIPTION");
}

int req_get_cli_param_get_system_get_description(cfg_cmdblk_t *cb, const char *cmd) {
    return system_read(cb, cmd, SY_DESC, "GET_CLI_PARAM/GET_SYSTEM/GET_DESCRIPTION");
}

int req_set_cli_param_set_system_set_prestaging(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_SET_CLI_PARAM, REQ_SUB_SYSTEM);
    wire_bytes(m.ctx.blk.b)[SY_KIND] = SY_PRESTAGING;
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/SET_SYSTEM/SET_PRESTAGING");
}

int req_get_cli_param_get_system_get_dcr(cfg_cmdblk_t *cb, const char *cmd) {
    return system_read(cb, cmd, SY_DCR, "GET_CLI_PARAM/GET_SYSTEM/GET_DCR");
}

int req_get_cli_param_get_system_get_aclf(cfg_cmdblk_t *cb, const char *cmd) {
    return system_read(cb, cmd, SY_ACLF, "GET_CLI_PARAM/GET_SYSTEM/GET_ACLF");
}

// Here cb->reply is input: the caller has placed a configuration block there, with the sub-code in
// byte 0 and the parameters from byte 8.
int req_set_cli_param_conf(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    // The sub-code byte is taken as signed, so 0xFF becomes -1 and not 255.
    cfg_frame(&m, r, OP_SET_CLI_PARAM, (int)(int8_t)wire_bytes(cb->reply)[CONF_SUB]);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    memcpy(b, wire_bytes(cb->reply) + CONF_PARAMS, CONF_PARAMS_LEN);
    // Has to follow the copy, which also covers bytes 20 to 23 and would overwrite the request ID.
    bo::put_be32(b + CONF_REQID, (uint32_t)cb->request_id);
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM");
}

// Reads one page. The continuation key comes from cb->reply, so that area must hold either the
// start key from ldev_dcr_first or the reply of the page before; clearing it in between loses the
// position.
int req_get_cli_param_ldev_dcr(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    cfg_frame(&m, cb->req, OP_GET_CLI_PARAM, REQ_SUB_LDEV_DCR);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    memcpy(b + LD_KEY, wire_bytes(cb->reply) + LD_KEY, 4);
    bo::put_be16(b + LD_LDEV, (uint32_t)rec_ldev(cb->req));
    return cfg_cli_read(&m, cb, cmd, "GET_CLI_PARAM/GET_LDEV_DCR");
}

// Four 0xFF bytes are the start key; this has to run before the first page is read.
void ldev_dcr_first(wire_ref b) { memset(wire_bytes(b) + LD_KEY, 0xFF, 4); }

void ldev_dcr_page(wire_cref b, ldev_dcr_page_t *out) {
    const uint8_t *reply = wire_bytes(b);
    *out = {};
    out->last = reply[LD_LAST] != 0;
    // The reported count is capped to the size of the output array, which bounds the loop below.
    out->count = reply[LD_COUNT] < LDEV_DCR_ENTRIES_MAX ? reply[LD_COUNT] : LDEV_DCR_ENTRIES_MAX;
    memcpy(out->pos, reply + LD_KEY, 4);
    for (int k = 0; k < out->count; k++) {
        // Entries are 32 bytes apart, though only the first 20 bytes of each are decoded.
        const uint8_t *e = reply + LD_ENTRIES + LD_ENTRY_LEN * k;
        ldev_dcr_extent_t &x = out->e[k];
        x.in_use = e[LDE_USED] != 0;
        x.mode = e[LDE_MODE];
        x.prestaging = e[LDE_PRESTAGE];
        x.start_cc = bo::get_be32(e + LDE_START_CC);
        x.start_hh = bo::get_be32(e + LDE_START_HH);
        x.end_cc = bo::get_be32(e + LDE_END_CC);
        x.end_hh = bo::get_be32(e + LDE_END_HH);
    }
}

int req_get_cli_param_get_l_sys(cfg_cmdblk_t *cb, const char *cmd, int index) {
    const ppcfgreq_t *r = cb->req;
    cb->list = nullptr;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_GET_CLI_PARAM, REQ_SUB_SYSTEM);
    m.ctx.mu = index;
    wire_bytes(m.ctx.blk.b)[SY_KIND] = SY_L_SYS;
    int rc = 0;
    // The clear also matters for the count below, which would otherwise be read from the request's
    // own bytes.
    if (cfg_noexe(r)) m.ctx.blk.b.clear();   // not sent: no entry
    else if ((rc = frame_send(&m, cmd, "GET_CLI_PARAM/GET_L_SYS")) < 0) return rc;
    cb->count = bo::get_be16(wire_bytes(m.ctx.blk.b) + LS_ENTRIES);
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return rc;
}

void lsys_record(wire_cref b, lsys_rec_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->entries = bo::get_be16(reply + LS_ENTRIES);
    out->serial = bo::get_be32(reply + LS_SERIAL);
    out->time = bo::get_be32(reply + LS_TIME);
    out->power = bo::get_be16(reply + LS_POWER);
    // State and value of a ratio sit in separate arrays: ratio 2 has its state at 33 + 2 = 35 and
    // its value at 52 + 16 = 68.
    for (int i = 0; i < LSYS_RATIOS; i++) {
        out->ratio_state[i] = reply[LS_RATIO_STATES + i];
        out->ratio[i] = bo::get_be64(reply + LS_RATIOS + 8 * i);
    }
    for (int i = 0; i < LSYS_TIMES; i++) {
        out->time_state[i] = reply[LS_TIME_STATES + i];
        out->times[i] = bo::get_be32(reply + LS_TIMES + 4 * i);
    }
    out->model = reply[LS_MODEL];
}

// The 32-bit fields start at odd offsets (33, 37, 41, 45), so they are read through the byte-order
// helper and not through a cast pointer.
void sys_dcr(wire_cref b, sys_dcr_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->total = bo::get_be32(reply + DC_TOTAL);
    out->avail = bo::get_be32(reply + DC_AVAIL);
    out->extents = bo::get_be32(reply + DC_EXTENTS);
    out->ext_avail = bo::get_be32(reply + DC_EXT_AVAIL);
    out->prestaging = reply[DC_PRESTAGING];
    out->progress = reply[DC_PROGRESS];
}

// The output needs one byte more than the field, for the terminator.
void sys_description(wire_cref b, char out[SYS_DESCRIPTION_LEN + 1]) {
    const uint8_t *reply = wire_bytes(b);
    cfg_get_text(out, reply + SY_DESCRIPTION, SYS_DESCRIPTION_LEN);
}

int sys_aclf(wire_cref b) { return wire_bytes(b)[AC_STATE]; }

// Builds the new table in its own buffer and replaces cb->apn_list only when all pages are in. A
// failure on the first page or of the allocation leaves the old table in place.
int req_get_apn(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    auto page = [&](lcmd_block_t *m, int p) {
        // The base frame only: no login words, no virtual serial number.
        frame_init(m, OP_GET_CLI_PARAM, REQ_SUB_APN, r->unit_id);
        m->ctx.mu = p;
        m->ctx.slpr = (uint8_t)cb->ctx_attr;
        int rc = frame_exchange(m, L_CMD, LCMD_SIZE);
        if (rc < 0) log_printf("[%s] L_CMD(GET_APN) ERROR :rc = %d\n", cmd, rc);
        return rc;
    };
    lcmd_block_t m;
    int rc = page(&m, 0);
    if (rc < 0) return rc;
    int pages = bo::get_be16(wire_bytes(m.ctx.blk.b) + AP_PAGES);
    // No pages means an empty table: the count becomes 0 while the old list pointer stays, so
    // readers must go by the count.
    if (pages == 0) {
        cb->apn_count = 0;
        return rc;
    }
    // Pages beyond the limit are not fetched, and no error is returned for them.
    if (pages > AP_PAGES_MAX) pages = AP_PAGES_MAX;
    const size_t page_bytes = (size_t)APN_PER_PAGE * AP_ENTRY;
    auto *list = static_cast<uint8_t *>(malloc((size_t)pages * page_bytes));
    if (!list) return EX_ENOMEM;
    // The first page is saved before the loop, because the next exchange reuses m.
    memcpy(list, wire_bytes(m.ctx.blk.b) + AP_ENTRIES, page_bytes);
    for (int p = 1; p < pages; p++) {
        if ((rc = page(&m, p)) < 0) {
            free(list);
            // A failure on a later page discards the previous table as well, leaving a null list
            // and a count of 0.
            free(cb->apn_list);
            cb->apn_list = nullptr;
            cb->apn_count = 0;
            return rc;
        }
        memcpy(list + (size_t)p * page_bytes, wire_bytes(m.ctx.blk.b) + AP_ENTRIES, page_bytes);
    }
    free(cb->apn_list);
    cb->apn_list = list;
    const int slots = pages * APN_PER_PAGE;
    // This counts slots, not defined entries, so each entry's in_use must be tested. The cap
    // applies when the last page reaches beyond APN_ENTRIES_MAX.
    cb->apn_count = slots < APN_ENTRIES_MAX ? slots : APN_ENTRIES_MAX;
    return 0;
}

// i is not checked and must be below cb->apn_count.
apn_ent_t apn_entry(const void *list, int i) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)i * AP_ENTRY;
    apn_ent_t out{};
    out.in_use = e[AE_USE] == 1;
    out.ap = bo::get_be16(e + AE_AP);
    out.ldev = bo::get_be16(e + AE_LDEV);
    // The mark is inverted: 0 means a WWN is present. The WWN bytes are copied either way, so
    // has_wwn must be tested before using them.
    out.has_wwn = e[AE_NOWWN] == 0;
    memcpy(out.wwn, e + AE_WWN, sizeof out.wwn);
    return out;
}

