// Drive, spare-drive, parity-group and drive-box requests.
#include "requests/drivereq.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "requests/cfgxchg.h"

namespace {

// What the changes share: the mode byte and the selector.
constexpr int CB_MODE = 2, CB_SELECTOR = 4;
// SET_SPRDRIVE.
constexpr int SP_BOX = 16, SP_DRIVE = 18, SP_OTP = 20, SP_KEY = 28, SP_FLAG = 29;
// SP_MAKE goes out only when spr_on is exactly 1; every other value of it sends SP_RELEASE.
constexpr uint8_t SP_MAKE = 1, SP_RELEASE = 2;
// GET_DRIVE: the request's form, cursor and filters; the page's count, more
// flag and entries.
constexpr int GD_FORM = 4, GD_CURSOR = 12, GD_CURSOR_LEN = 4, GD_GNO = 16, GD_SGNO = 18, GD_BY_GROUP = 20,
              GD_USAGE = 21;
// The form is sent at byte 4, where the changes below put their selector. It also fixes the size
// of a reply entry, so the reader of a page must decode with the same form that was asked for.
constexpr uint8_t GD_SHORT = 1, GD_DETAILED = 2;
// Offsets into the reply page. The cursor at GD_CURSOR lies in front of them in the same buffer,
// so keeping the whole page also keeps the place to go on from.
constexpr int DP_COUNT = 24, DP_MORE = 26, DP_ITEMS = 32;
// A drive entry.
constexpr int DE_BOX = 0, DE_SLOT = 2, DE_GNO = 4, DE_SGNO = 6, DE_STATUS = 8, DE_TYPE = 9, DE_RPM = 10, DE_CAP = 14,
              DE_CODE = 18, DE_CODE_LEN = 16, DE_USAGE = 34, DE_RSGID = 36, DE_SERIAL = 40, DE_SERIAL_LEN = 20,
              DE_DUSAGE = 60;
// RAIDGRPPRV/SET.
constexpr int RS_GNO = 16, RS_SGNO = 18, RS_KIND = 20, RS_IFC = 21, RS_CLPR = 22, RS_ON = 33, RS_WAIT = 34;
// Values for three different bytes: RS_MODE for CB_MODE, the RS_SEL_ ones for CB_SELECTOR, and
// RS_PARITY or RS_EXTERNAL for RS_KIND.
constexpr uint8_t RS_MODE = 3, RS_SEL_CLPR = 1, RS_SEL_IFC = 2, RS_SEL_INIT = 3, RS_PARITY = 1, RS_EXTERNAL = 2;
// PGRP: the layout, the groups and their records, the options, the name and
// the drive-operation field.
constexpr int PG_LAYOUT = 14, PG_GROUPS = 15, PG_RECORDS = 16, PG_RECORD = 80, PG_REC_GNO = 0, PG_REC_SGNO = 2,
              PG_REC_DRIVES = 8, PG_DRIVE = 4, PG_DRIVE_BOX = 0, PG_DRIVE_NO = 2, PG_CLPR = 336, PG_ENC = 337,
              PG_CPBK = 338, PG_IFC = 339, PG_NAME = 340, PG_OTP = 358, PG_KEY = 366, PG_FLAG = 367;
// Create and delete share one request code and one block layout; this byte alone tells them apart.
constexpr uint8_t PG_CREATE = 1, PG_DELETE = 2;
// DRIVEBOX: the set's mode, the box and the power-saving switch; the read's
// form, the pages, the count and the records.
constexpr int DB_BOX = 16, DB_PWSV = 18;
// DB_MODE belongs to the change only. The read leaves CB_MODE alone and uses DB_READ_ONE in the
// selector byte to ask for a single box.
constexpr uint8_t DB_MODE = 3, DB_SEL_SET = 1, DB_SEL_CONN = 2, DB_READ_ONE = 1;
constexpr int DR_PAGES = 0, DR_COUNT = 22, DR_RECORDS = 32;
constexpr int DX_NUMBER = 0, DX_PWSV = 2, DX_PWSV_S = 3, DX_STATUS = 4;
constexpr size_t DB_PAGE_BYTES = (size_t)DRIVEBOX_ITEM * DRIVEBOX_PER_PAGE;

// The drive-operation field: the flag when KLIVC_DRIVEOPERATION exists, else
// the one-time password scrambled with a key from the clock, the key beside
// it (the password never travels in the clear).
void drive_operation(uint8_t *b, const ppcfgreq_t &r, int otp_at, int key_at, int flag_at) {
    // Only the variable's existence counts, so an empty value selects the flag as well. The
    // password and key bytes are then left as the frame had them.
    if (getenv(DRIVEOP_VAR)) {
        b[flag_at] = 1;
        return;
    }
    cfg_put_otp(b + otp_at, &b[key_at], r.otp);
    b[flag_at] = 0;
}

// The number base of the wait-time text.
int wait_base(const char *t) {
    // A leading zero before another digit forces base 10, so "010" is ten and not octal eight.
    // "0", "0x10" and "25" get base 0, which leaves the choice to the parser.
    if (t[0] == '0') return t[1] >= '0' && t[1] <= '9' ? 10 : 0;
    // The same rule behind a sign: "+010" is read in base 10.
    if ((t[0] == '+' || t[0] == '-') && t[1] == '0' && t[2] >= '0' && t[2] <= '9') return 10;
    return 0;
}

// One RAID layout: its word, the drives in one parity group, and the code the array takes for one,
// two or four groups of it.
struct Layout {
    const char *word;
    int drives;
    int code1, code2, code4;   // by the number of groups; 0: not taken
};
// Only 2D2D (two groups) and 7D1P (two or four) can be made of more than one group. A 0 marks a
// number of groups the layout does not allow, so no real code may be 0.
const Layout kLayouts[] = {
    {"2D2D", 4, 2, 4, 0},      {"3D1P", 4, 3, 0, 0},    {"6D2P", 8, 6, 0, 0},      {"7D1P", 8, 7, 14, 28},
    {"14D2P", 16, 15, 0, 0},   {"2D1P", 3, 80, 0, 0},   {"4D1P", 5, 81, 0, 0},     {"5D1P", 6, 82, 0, 0},
    {"6D1P", 7, 83, 0, 0},     {"8D1P", 9, 84, 0, 0},   {"4D2P", 6, 144, 0, 0},    {"8D2P", 10, 145, 0, 0},
    {"10D2P", 12, 146, 0, 0},  {"12D2P", 14, 147, 0, 0},
};

// On the wire "no" is 2, not 0: 1 stays 1 and everything else becomes 2.
uint8_t yes_no(uint8_t v) { return v == 1 ? 1 : 2; }

}  // namespace

int req_set_cli_param_set_sprdrive(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_SPRDRIVE);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_MODE] = r.spr_on == 1 ? SP_MAKE : SP_RELEASE;
    bo::put_be16(b + SP_BOX, (uint16_t)r.dlcn_list[0][0]);
    bo::put_be16(b + SP_DRIVE, (uint16_t)r.dlcn_list[0][1]);
    // This field holds the one-time password unless the environment variable is set, which is why
    // the request leaves through cfg_send_wiped instead of cfg_send.
    drive_operation(b, r, SP_OTP, SP_KEY, SP_FLAG);
    return cfg_send_wiped(&m, &r, cmd, "SET_CLI_PARAM/SET_SPRDRIVE");
}

int req_get_cli_param_get_drive(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    // The caller's page buffer is input and output: its cursor bytes steer this request, and the
    // reply then replaces it. It must have room for DRIVE_PAGE bytes, and its cursor must be set
    // before the first call.
    uint8_t *buf = static_cast<uint8_t *>(cb->list);
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_GET_CLI_PARAM, REQ_SUB_GET_DRIVE);
    m.ctx.mu = cb->page_index;
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    const bool detailed = cfg_has(r, pg1_key);
    b[GD_FORM] = detailed ? GD_DETAILED : GD_SHORT;
    // The cursor is handed back exactly as the previous page delivered it. Clearing or decoding it
    // between two calls would lose the position in the listing.
    memcpy(b + GD_CURSOR, buf + GD_CURSOR, GD_CURSOR_LEN);
    if (cfg_has(r, pg2_rgrp)) {
        bo::put_be16(b + GD_GNO, r.gno);
        bo::put_be16(b + GD_SGNO, r.sgno);
        b[GD_BY_GROUP] = 1;
    }
    if (cfg_has(r, pg3_usg)) b[GD_USAGE] = r.drive_usage;
    const int rc = frame_send(&m, cmd, "GET_CLI_PARAM/GET_DRIVE");
    if (rc < 0) return rc;
    // The copy comes after the check of rc, so a failed exchange leaves the previous page and its
    // cursor intact. A page refused below for its count has already replaced them.
    memcpy(buf, b, DRIVE_PAGE);
    cfg_take_answerer(cb, &m);
    const int count = bo::get_be16(buf + DP_COUNT);
    // drive_ent_decode does not check its index, so this test is what keeps a loop up to the
    // page's count inside the buffer.
    if (count > drive_page_room(detailed)) {
        log_printf("[%s] L_CMD(GET_CLI_PARAM/GET_DRIVE): the array reported %d drives in page %d, beyond the %d a "
                   "page holds.\n",
                   cmd, count, cb->page_index, drive_page_room(detailed));
        return EX_OPTINV;
    }
    return 0;
}

int req_set_cli_param_raidgrpprv_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_RAIDGRPPRV_SET);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    m.ctx.slpr = (uint8_t)cb->ctx_attr;
    // The command decides first: anything but CFG_CC_SET_RGRP is a CLPR change. For that command
    // the inflow option picks the inflow setting, and without it the request is an initialisation.
    const uint8_t sel = r.cmd_code != CFG_CC_SET_RGRP ? RS_SEL_CLPR : cfg_has(r, pg2_ifc) ? RS_SEL_IFC : RS_SEL_INIT;
    b[CB_MODE] = RS_MODE;
    b[CB_SELECTOR] = sel;
    bo::put_be16(b + RS_GNO, r.gno);
    bo::put_be16(b + RS_SGNO, r.sgno);
    b[RS_KIND] = cfg_has(r, pg2_rgrp) ? RS_PARITY : RS_EXTERNAL;
    b[RS_ON] = 1;
    if (sel == RS_SEL_IFC) b[RS_IFC] = r.inflow_ctl == 1 ? 1 : 0;
    if (sel == RS_SEL_CLPR) b[RS_CLPR] = r.clpr;
    // The wait time is read from the environment for an initialisation only; the other two
    // selectors never look at the variable.
    if (sel == RS_SEL_INIT) {
        const char *t = getenv(PGINIT_WAIT_VAR);
        if (t) {
            const int v = parse_int(t, wait_base(t));
            const bool hex = strlen(t) > 2 && (t[1] == 'x' || t[1] == 'X');
            // A number from 1 to PGINIT_WAIT_MAX is sent. A text with x as its second character,
            // such as "0x10", is turned down even though its value may be in range.
            if (v >= 1 && v <= PGINIT_WAIT_MAX && !hex) {
                bo::put_be16(b + RS_WAIT, (uint16_t)v);
            } else if (v != 0) {
                if (r.verbose) {
                    printf("The specified wait time is invalid. The specified wait time is %s.\n", t);
                    out_flush();
                }
                return EX_ERANGE;
            }
        }
    }
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/RAIDGRPPRV/SET");
}

// Returns the layout code for this number of groups and stores the drives per group, or EX_INVARG
// for an unknown word or a number the layout does not allow. "7D1P" with two groups gives 14 and 8
// drives; with three groups it fails. On failure drives is not written.
int pgrp_layout(const char *word, int groups, int *drives) {
    for (const Layout &l : kLayouts) {
        if (strcmp(word, l.word) != 0) continue;
        const int code = groups == 1 ? l.code1 : groups == 2 ? l.code2 : groups == 4 ? l.code4 : 0;
        if (code == 0) return EX_INVARG;
        *drives = l.drives;
        return code;
    }
    return EX_INVARG;
}

int req_set_cli_param_set_pgrp(cfg_cmdblk_t *cb, const char *cmd) {
    // The record is not const here: the group count and the defaults of options not given are
    // written back into it, so the caller sees them after the call.
    ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_PGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_MODE] = PG_CREATE;
    // A single group named with the rgrp option overrides any count in the record. This must come
    // before the layout lookup, which depends on the count.
    if (cfg_has(r, pg2_rgrp)) r.crgrp_count = 1;
    int drives = 0;
    const int code = pgrp_layout(r.raid_level, r.crgrp_count, &drives);
    if (code < 0) return code;
    b[PG_LAYOUT] = (uint8_t)code;
    if (cfg_has(r, pg2_clpr)) b[PG_CLPR] = r.clpr;
    b[PG_GROUPS] = r.crgrp_count;
    // Defaults for options not given: encryption off, copy back on, inflow control off. They are
    // set before the range check, so an old value behind an unused option cannot fail the request.
    if (!cfg_has(r, pg3_enc)) r.enc_on = 0;
    if (!cfg_has(r, pg3_cpbk)) r.cpbk_on = 1;
    if (!cfg_has(r, pg2_ifc)) r.inflow_ctl = 0;
    if (r.enc_on > 1 || r.cpbk_on > 1 || r.inflow_ctl > 1) return EX_INVARG;
    b[PG_ENC] = yes_no(r.enc_on);
    b[PG_CPBK] = yes_no(r.cpbk_on);
    // Unlike the two bytes before it, inflow control is sent as 0 or 1, without yes_no.
    b[PG_IFC] = r.inflow_ctl;
    const int groups = r.crgrp_count < PGRP_GROUPS_MAX ? r.crgrp_count : PGRP_GROUPS_MAX;
    for (int g = 0; g < groups; g++) {
        // A record has 72 bytes behind its 8-byte head, room for 18 drives of 4 bytes; the largest
        // layout uses 16. Four records end at byte 336, exactly where PG_CLPR begins, so a fifth
        // would overwrite the options.
        uint8_t *rec = b + PG_RECORDS + PG_RECORD * g;
        const bool listed = cfg_has(r, pg3_crgrp);
        bo::put_be16(rec + PG_REC_GNO, (uint16_t)(listed ? r.crgrp_list[g][0] : r.gno));
        bo::put_be16(rec + PG_REC_SGNO, (uint16_t)(listed ? r.crgrp_list[g][1] : r.sgno));
        for (int d = 0; d < drives; d++) {
            // The drive list is flat, with the groups one after another. For two groups of 7D1P,
            // drive 3 of the second group is entry 1 * 8 + 3 = 11.
            const int k = g * drives + d;
            // Stops at the end of the record's drive list, so a large layout times its groups
            // cannot read past it.
            if (k >= (int)(sizeof r.dlcn_list / sizeof r.dlcn_list[0])) break;
            uint8_t *e = rec + PG_REC_DRIVES + PG_DRIVE * d;
            bo::put_be16(e + PG_DRIVE_BOX, (uint16_t)r.dlcn_list[k][0]);
            bo::put_be16(e + PG_DRIVE_NO, (uint16_t)r.dlcn_list[k][1]);
        }
    }
    // Only the characters of the name are copied, at most PGRP_NAME_LEN and without a terminator,
    // so a name of full length fits.
    if (cfg_has(r, pg1_name)) memcpy(b + PG_NAME, r.name, strnlen(r.name, PGRP_NAME_LEN));
    drive_operation(b, r, PG_OTP, PG_KEY, PG_FLAG);
    return cfg_send_wiped(&m, &r, cmd, "SET_CLI_PARAM/SET_PGRP");
}

int req_set_cli_param_del_pgrp(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_PGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_MODE] = PG_DELETE;
    // A delete names one group in the first record by its two numbers; layout, drives and options
    // are not filled in.
    b[PG_GROUPS] = 1;
    bo::put_be16(b + PG_RECORDS + PG_REC_GNO, r.gno);
    bo::put_be16(b + PG_RECORDS + PG_REC_SGNO, r.sgno);
    drive_operation(b, r, PG_OTP, PG_KEY, PG_FLAG);
    return cfg_send_wiped(&m, &r, cmd, "SET_CLI_PARAM/DEL_PGRP");
}

int req_set_cli_param_set_drivebox(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_DRIVEBOX);
    m.ctx.slpr = (uint8_t)cb->ctx_attr;
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_MODE] = DB_MODE;
    // A command that is neither of the two sends selector 0.
    b[CB_SELECTOR] = r.cmd_code == CFG_CC_SET_DB ? DB_SEL_SET : r.cmd_code == CFG_CC_CONN_DB ? DB_SEL_CONN : 0;
    bo::put_be16(b + DB_BOX, (uint16_t)r.drive_box_id);
    if (cfg_has(r, pg3_pwsv)) b[DB_PWSV] = r.power_save == 1 ? 1 : 0;
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_DRIVEBOX");
}

int req_get_drivebox(cfg_cmdblk_t *cb, const char *cmd) {
    static const char what[] = "GET_DRIVEBOX";
    const ppcfgreq_t &r = *cb->req;
    // The counts are cleared first, so every early return, whether check-only, failed or empty,
    // leaves 0 records.
    cb->count = cb->count2 = 0;
    lcmd_block_t m;
    // Fills the shared frame m again for a given page. The page number and slpr are set after
    // cfg_frame and have to be repeated for each page.
    const auto frame = [&](int page) {
        cfg_frame(&m, &r, OP_GET_CLI_PARAM, REQ_SUB_DRIVEBOX);
        m.ctx.mu = page;
        m.ctx.slpr = (uint8_t)cb->ctx_attr;
    };
    frame(0);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (r.cmd_code != CFG_CC_QRY_DB_PWSV && cfg_has(r, pg3_dbid)) {
        b[CB_SELECTOR] = DB_READ_ONE;
        bo::put_be16(b + DB_BOX, (uint16_t)r.drive_box_id);
    }
    // Check-only mode reads nothing: no pages, no records.
    if (cfg_noexe(&r)) return 0;
    int rc = frame_send(&m, cmd, what);
    if (rc < 0) return rc;
    const int pages = bo::get_be16(b + DR_PAGES);
    const int count = bo::get_be16(b + DR_COUNT);
    // Both numbers come from the array and are checked before they size the list. As 16-bit
    // unsigned values they cannot be negative.
    if (pages > DRIVEBOX_PAGES_MAX || count > pages * DRIVEBOX_PER_PAGE) {
        log_printf("[%s] L_CMD(%s): the array reported %d drive boxes in %d pages, beyond the %d a page holds.\n", cmd,
                   what, count, pages, DRIVEBOX_PER_PAGE);
        return EX_OPTINV;
    }
    if (pages == 0) {
        cfg_take_answerer(cb, &m);
        return 0;
    }
    uint8_t *list = nullptr;
    // The reply already in b serves as the first page; the callback sends the request for a
    // further page j. Each page adds DB_PAGE_BYTES of records, taken from DR_RECORDS on.
    rc = cfg_paged_list(&m, b, pages, pages, DB_PAGE_BYTES, DR_RECORDS,
                        [&](lcmd_block_t *p, int j) {
                            frame(j);
                            return frame_send(p, cmd, what);
                        },
                        &list);
    if (!list) return rc;
    // A later page failed after the list was allocated. The partial list is freed here and the
    // pointer cleared, so the caller has nothing to free.
    if (rc < 0) {
        free(list);
        cb->drive_list = nullptr;
        return rc;
    }
    cb->drive_list = list;
    cb->count = count;
    // count is what the array reported, count2 the records the list has room for. The check above
    // keeps count from exceeding count2, so an index below either stays inside the list.
    cb->count2 = pages * DRIVEBOX_PER_PAGE;
    cfg_take_answerer(cb, &m);
    return 0;
}

// ---- The pages and records ----

void drive_page_decode(const uint8_t *page, drive_page_t *out) {
    out->count = bo::get_be16(page + DP_COUNT);
    out->more = page[DP_MORE];
}

int drive_page_room(bool detailed) { return detailed ? DRIVE_PER_PAGE_DETAIL : DRIVE_PER_PAGE; }

void drive_ent_decode(const uint8_t *page, int i, bool detailed, drive_ent_t *out) {
    // The index is not checked here; it must be below the count of a page that
    // req_get_cli_param_get_drive accepted. A wrong detailed flag gives the wrong entry size and
    // shifts every entry after the first.
    const uint8_t *e = page + DP_ITEMS + (size_t)i * (detailed ? DRIVE_ITEM_DETAIL : DRIVE_ITEM);
    memset(out, 0, sizeof *out);
    out->box = bo::get_be16(e + DE_BOX);
    out->slot = bo::get_be16(e + DE_SLOT);
    out->gno = bo::get_be16(e + DE_GNO);
    out->sgno = bo::get_be16(e + DE_SGNO);
    out->status = e[DE_STATUS];
    out->type = e[DE_TYPE];
    out->rpm = bo::get_be32(e + DE_RPM);
    out->cap_gb = bo::get_be32(e + DE_CAP);
    cfg_get_text(out->code, e + DE_CODE, DE_CODE_LEN);
    out->usage = e[DE_USAGE];
    out->rsgid = bo::get_be16(e + DE_RSGID);
    // In the short form the serial stays an empty text and dusage 0, from the memset above.
    if (detailed) {
        cfg_get_text(out->serial, e + DE_SERIAL, DE_SERIAL_LEN);
        out->dusage = e[DE_DUSAGE];
    }
}

void drivebox_decode(const void *list, int i, drivebox_ent_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)i * DRIVEBOX_ITEM;
    // The record holds the box number plus one: 1 becomes box 0, and a record with 0 there gives
    // -1.
    out->number = (int)bo::get_be16(e + DX_NUMBER) - 1;
    out->pwsv = e[DX_PWSV];
    out->pwsv_s = e[DX_PWSV_S];
    out->op_status = e[DX_STATUS];
}
