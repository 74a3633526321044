// Prioritized port control requests.
#include "requests/ppcreq.h"

#include <cstdio>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgxchg.h"

namespace {

// Port requests: the kind, the selection field, the PRIORITIZE values.
constexpr int PP_KIND = 3, PP_SEL = 4, PP_SEL_LONG = 30, PP_FLAG = 20, PP_LIMIT = 24, PP_UNIT = 28;
// PPC_REGISTER: names of the short and long forms, the name count.
constexpr int PR_NAME_SHORT = 4, PR_NAME2_SHORT = 24, PR_NAME_LONG = 40, PR_NAME2_LONG = 104, PR_NAMES = 23;
// PP_SEL leaves 16 bytes before the flag at 20, so a WWN text fills them exactly and a short name
// of 15 characters leaves one byte over.
constexpr size_t NAME_SHORT = 15, NAME_LONG = 64, WWN_TEXT = 16;
// The register kind codes differ from the PPC_KIND values: PPC_KIND_WWN is 1, but a registration
// by WWN sends 2.
constexpr uint8_t REG_BY_WWN = 2, REG_BY_NAME = 3, NAMES_ONE = 1, NAMES_TWO = 2, NAMES_HGRP = 3;
// LDEV requests.
constexpr int LP_IO_ISCSI = 0, LP_IO_WWN = 4;
// These requests carry the WWN as 8 raw bytes (24 to 31). The limit then starts at the odd offset
// 33, so it has to be written bytewise as big-endian.
constexpr int LR_ISCSI = 19, LR_NAMES = 23, LR_WWN = 24, LR_FLAG = 32, LR_LIMIT = 33, LR_UNIT = 37;
constexpr size_t WWN_LEN = 8;
constexpr int PPC_REPLY_MODE = 1;

const ppcfgreq_t &rq(const cfg_cmdblk_t *cb) { return *cb->req; }
// Tests whether the option was given, not the target kind; a record can have one without the
// other.
bool has_wwn(const ppcfgreq_t &r) { return cfg_has(r, pg1_wwn); }
// A limit of 0 counts as no limit, even when the option was given.
bool has_limit(const ppcfgreq_t &r) { return cfg_has(r, pg1_spd) && r.spd_limit > 0; }

// Copies the 16 digits without a terminator, and at once, because the next wwn_to_hex call reuses
// the buffer.
void put_wwn_text(uint8_t *dst, const ppcfgreq_t &r) { memcpy(dst, wwn_to_hex(r.wwn), WWN_TEXT); }

// Puts the target kind of the record into byte 3 as the default; req_ppc_register replaces it
// unless it deletes.
void port_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int op, int port) {
    cfg_port_frame(m, cb, op, port, 0);
    wire_bytes(m->ctx.blk.b)[PP_KIND] = cb->req->ppc_target;
}

// Addresses the first LDEV of the record's list, or LDEV 0 when the list is empty. Any further
// LDEVs in the list are not looked at here.
void ldev_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int op) {
    const ppcfgreq_t &r = rq(cb);
    frame_init(m, op, 0, r.unit_id);
    m->ctx.flags = 0;
    m->ctx.fctbl = FRAME_FCTBL_NONE;
    m->ctx.ldev = r.ldev_count > 0 ? r.ldev_list[0] : 0;
    uint16_t inc, hdl;
    // inc and hdl start uninitialised and are read only when frame_login_words reports success.
    if (frame_login_words(&r, &inc, &hdl)) frame_put_login4(wire_bytes(m->ctx.blk.b) + FRAME_LOGIN_PORT, inc, hdl);
    frame_put_vserial(&m->ctx, r.vserial);
}

// Sends a read and keeps its reply in cb->reply for the view functions below. A negative code
// returns before the reply area and ppc_mode are changed, so they still hold the previous reply;
// any other code becomes 0.
int query(lcmd_block_t *m, cfg_cmdblk_t *cb, const char *cmd, const char *name) {
    int rc = frame_send(m, cmd, name);
    if (rc < 0) return rc;
    cfg_take_reply(cb, m, (int)sizeof cb->reply);
    cb->ppc_mode = wire_bytes(m->ctx.blk.b)[PPC_REPLY_MODE];
    return 0;
}

// The selection of the port queries: the WWN, the host group or the name.
void select_of(uint8_t *b, const cfg_cmdblk_t *cb, bool wwn_first, bool by_kind) {
    const ppcfgreq_t &r = rq(cb);
    // wwn_first makes the presence of the WWN option decide; otherwise the target kind does. Only
    // by_kind lets a host group target take its name from cb->name; everything else falls through
    // to the record's name.
    if (wwn_first ? has_wwn(r) : r.ppc_target == PPC_KIND_WWN)
        put_wwn_text(b + PP_SEL, r);
    else if (by_kind && r.ppc_target == PPC_KIND_HGRP)
        cfg_put_text(b + PP_SEL, cb->name, NAME_LONG);
    else
        cfg_put_text(b + PP_SEL, r.name, NAME_LONG);
}

// The limit a request sends: the value and its unit byte, 0 without one.
void limit_of(uint8_t *b, int at, int unit_at, const ppcfgreq_t &r, bool in_mb) {
    // Without a limit both fields keep what the frame setup left there.
    if (!has_limit(r)) return;
    uint32_t v = (uint32_t)r.spd_limit;
    // Only a limit with a nonzero unit is scaled, and the remainder is dropped: 2048 is sent as 2
    // and 3000 also as 2. With unit 0 the number goes out unchanged.
    if (in_mb && r.spd_unit != 0) v /= 1024;
    bo::put_be32(b + at, v);
    b[unit_at] = r.spd_unit;
}

}  // namespace

const char *wwn_to_hex(const uint8_t wwn[8]) {
    static char text[2 * WWN_LEN + 1];
    // Each call writes two digits and a terminator, which the next pair overwrites; the last
    // terminator lands in text[16].
    for (size_t i = 0; i < WWN_LEN; i++) snprintf(text + 2 * i, 3, "%02x", wwn[i]);
    return text;
}

// For a host group target cb->name must be filled beforehand, unless the WWN option is given,
// which wins. ppc_priority reads the result.
int req_get_ppc_priority(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    port_frame(&m, cb, OP_GET_PPC_PRIORITY, rq(cb).port);
    select_of(wire_bytes(m.ctx.blk.b), cb, true, true);
    return query(&m, cb, cmd, "GET_PPC_PRIORITY");
}

// The port comes from the caller rather than from the record. A host group target is also selected
// by the record's name here, not by cb->name.
int req_get_ppc_io_export(cfg_cmdblk_t *cb, int port, const char *cmd) {
    lcmd_block_t m;
    port_frame(&m, cb, OP_GET_PPC_IO_EXPORT, port);
    select_of(wire_bytes(m.ctx.blk.b), cb, true, false);
    return query(&m, cb, cmd, "GET_PPC_IO_EXPORT");
}

int req_ppc_register(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    port_frame(&m, cb, OP_PPC_REGISTER, r.port);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    const bool del = r.action == CFG_A_DEL;
    // A deletion keeps the target kind that port_frame wrote.
    if (!del) b[PP_KIND] = r.ppc_target == PPC_KIND_WWN ? REG_BY_WWN : REG_BY_NAME;
    const bool two = r.name2[0] != '\0' && !del;
    // One name over 15 characters moves both to the long form, since the form fixes both offsets.
    // With names of 16 and 4 characters, the first goes to 40 and the second to 104, which is 40 +
    // 64.
    const bool lng = strlen(r.name) > NAME_SHORT || (two && strlen(r.name2) > NAME_SHORT);
    if (lng)
        cfg_put_text(b + PR_NAME_LONG, r.name, NAME_LONG);
    else
        cfg_put_text(b + PR_NAME_SHORT, r.name, NAME_SHORT);
    if (two) {
        b[PR_NAMES] = NAMES_TWO;
        if (lng)
            cfg_put_text(b + PR_NAME2_LONG, r.name2, NAME_LONG);
        else
            cfg_put_text(b + PR_NAME2_SHORT, r.name2, NAME_SHORT);
    } else {
        // With a single name the second slot is free and carries the WWN text, if one was given,
        // at the offset of the chosen form.
        b[PR_NAMES] = NAMES_ONE;
        if (has_wwn(r)) put_wwn_text(b + (lng ? PR_NAME2_LONG : PR_NAME2_SHORT), r);
    }
    return cfg_send(&m, &r, cmd, "PPC_REGISTER");
}

// Uses the long slots whatever the name lengths: cb->name goes first and the record's name second,
// so cb->name must be set before the call.
int req_ppc_register_rename(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    port_frame(&m, cb, OP_PPC_REGISTER, r.port);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    cfg_put_text(b + PR_NAME_LONG, cb->name, NAME_LONG);
    b[PR_NAMES] = NAMES_HGRP;
    cfg_put_text(b + PR_NAME2_LONG, r.name, NAME_LONG);
    return cfg_send(&m, &r, cmd, "PPC_REGISTER");
}

// Selects by target kind alone: a WWN option given with another kind is ignored, and for a WWN
// target r.wwn is used without checking the option.
int req_ppc_remove(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    port_frame(&m, cb, OP_PPC_REMOVE, r.port);
    select_of(wire_bytes(m.ctx.blk.b), cb, false, true);
    return cfg_send(&m, &r, cmd, "PPC_REMOVE");
}

int req_ppc_prioritize(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    port_frame(&m, cb, OP_PPC_PRIORITIZE, r.port);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // The WWN option outranks the kind. Long names go to offset 30 because 64 characters from
    // offset 4 would run over the flag, limit and unit at 20 to 28; a host group name uses that
    // place even when it is short.
    if (has_wwn(r))
        put_wwn_text(b + PP_SEL, r);
    else if (r.ppc_target == PPC_KIND_HGRP)
        cfg_put_text(b + PP_SEL_LONG, cb->name, NAME_LONG);
    else if (strlen(r.name) > NAME_SHORT)
        cfg_put_text(b + PP_SEL_LONG, r.name, NAME_LONG);
    else
        cfg_put_text(b + PP_SEL, r.name, NAME_SHORT);
    b[PP_FLAG] = cfg_has(r, pg2_ifc) ? r.inflow_ctl : 0;
    // The limit goes out as entered, unlike req_ldev_ppc_register, which divides it by 1024 when
    // the unit is not 0.
    limit_of(b, PP_LIMIT, PP_UNIT, r, false);
    return cfg_send(&m, &r, cmd, "PPC_PRIORITIZE");
}

// Names only the LDEV, with no host selection; the entries are then read with ldev_ppc_count and
// ldev_ppc_entry.
int req_get_ldev_ppc_priority(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    ldev_frame(&m, cb, OP_GET_LDEV_PPC_PRIORITY);
    return query(&m, cb, cmd, "GET_LDEV_PPC_PRIORITY");
}

int req_get_ldev_ppc_io(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    ldev_frame(&m, cb, OP_GET_LDEV_PPC_IO);
    // cb->iscsi_flag must be set before the call. This read sends the WWN as text, while the LDEV
    // changes send it raw.
    wire_bytes(m.ctx.blk.b)[LP_IO_ISCSI] = cb->iscsi_flag;
    put_wwn_text(wire_bytes(m.ctx.blk.b) + LP_IO_WWN, rq(cb));
    return query(&m, cb, cmd, "GET_LDEV_PPC_IO");
}

int req_ldev_ppc_register(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    ldev_frame(&m, cb, OP_LDEV_PPC_REGISTER);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[LR_ISCSI] = cb->iscsi_flag;
    b[LR_NAMES] = 1;
    memcpy(b + LR_WWN, r.wwn, WWN_LEN);
    b[LR_FLAG] = cfg_has(r, pg2_ifc) ? r.inflow_ctl : 0;
    limit_of(b, LR_LIMIT, LR_UNIT, r, true);
    return cfg_send(&m, &r, cmd, "LDEV_PPC_REGISTER");
}

// Uses the same layout as req_ldev_ppc_register, but leaves the flag and limit fields alone.
int req_ldev_ppc_remove(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    ldev_frame(&m, cb, OP_LDEV_PPC_REMOVE);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[LR_ISCSI] = cb->iscsi_flag;
    b[LR_NAMES] = 1;
    memcpy(b + LR_WWN, r.wwn, WWN_LEN);
    return cfg_send(&m, &r, cmd, "LDEV_PPC_REMOVE");
}

namespace {
// The configured entries: WWN text, nick name, group name by form.
constexpr size_t CE_WWN = 0, CE_NICK = 16, CE_GROUP_SHORT = 32, CE_GROUP_LONG = 80, CE_SHORT = 16, CE_LONG = 64,
                 CE_WWN_LEN = 16;
// The sizes are the sums of the fields: 16 + 16 + 16 for the short form and 16 + 64 + 64 for the
// long one.
constexpr int CE_SHORT_ENTRY = 48, CE_LONG_ENTRY = 144;
// GET_PPC_PRIORITY, GET_PPC_IO_EXPORT, GET_LDEV_PPC_PRIORITY, GET_LDEV_PPC_IO.
constexpr int PY_FOUND = 1, PY_PRIO = 20, PY_SHOW = 21, PY_LIMIT = 24, PY_UNIT = 28;
constexpr uint8_t PY_NOTHING = 2;
constexpr int IO_PRESENT = 1, IO_IOPS = 20, IO_KBPS = 148;
// The 32 entries of 14 bytes fill 24 to 471, so the iSCSI bitmap follows directly at 472.
constexpr int LY_COUNT = 20, LY_ENTRIES = 24, LY_ENTRY = 14, LY_PRIO = 8, LY_LIMIT = 9, LY_UNIT = 13,
              LY_BITMAP = 472;
constexpr int LI_IOPS = 28, LI_KBPS = 32;
}  // namespace

void ppc_conf_entry(const cfg_cmdblk_t *cb, int i, ppc_conf_ent_t *out) {
    const bool lng = cb->list_form == 1;
    // In the long form entry 2 starts at 288 and its group name at 368. The index is not checked,
    // so it must lie within the loaded list.
    const uint8_t *e = static_cast<const uint8_t *>(cb->list) + (size_t)i * (lng ? CE_LONG_ENTRY : CE_SHORT_ENTRY);
    cfg_get_text(out->wwn, e + CE_WWN, CE_WWN_LEN);
    cfg_get_text(out->nick, e + CE_NICK, lng ? CE_LONG : CE_SHORT);
    cfg_get_text(out->group, e + (lng ? CE_GROUP_LONG : CE_GROUP_SHORT), lng ? CE_LONG : CE_SHORT);
}

void ppc_priority(const cfg_cmdblk_t *cb, ppc_priority_t *out) {
    const uint8_t *b = wire_bytes(cb->reply);
    out->found = b[PY_FOUND] != 0;
    out->prioritized = b[PY_PRIO] != 0;
    // Only the value 2 means nothing to show; other values, including 0, do not.
    out->none = b[PY_SHOW] == PY_NOTHING;
    out->limit = bo::get_be32(b + PY_LIMIT);
    out->unit = b[PY_UNIT];
}

void ppc_io_export(const cfg_cmdblk_t *cb, ppc_io_t *out) {
    const uint8_t *b = wire_bytes(cb->reply);
    out->present = b[IO_PRESENT] != 0;
    out->iops = bo::get_be32(b + IO_IOPS);
    out->kbps = bo::get_be32(b + IO_KBPS);
}

int ldev_ppc_count(const cfg_cmdblk_t *cb) {
    const uint32_t n = bo::get_be32(wire_bytes(cb->reply) + LY_COUNT);
    // Compares unsigned, so a huge count such as 0xFFFFFFFF is held to 32 instead of turning
    // negative.
    return n < (uint32_t)LDEV_PPC_ENTRIES_MAX ? (int)n : LDEV_PPC_ENTRIES_MAX;
}

// k must be below ldev_ppc_count. Entry 31 covers 458 to 471; an entry 32 would be read out of the
// bitmap.
void ldev_ppc_entry(const cfg_cmdblk_t *cb, int k, ldev_ppc_ent_t *out) {
    const uint8_t *e = wire_bytes(cb->reply) + LY_ENTRIES + (size_t)k * LY_ENTRY;
    memcpy(out->wwn, e, WWN_LEN);
    out->prioritized = e[LY_PRIO] != 0;
    out->limit = bo::get_be32(e + LY_LIMIT);
    out->unit = e[LY_UNIT];
    out->iscsi = bo::bit_msb(wire_bytes(cb->reply) + LY_BITMAP, (size_t)k);
}

void ldev_ppc_io(const cfg_cmdblk_t *cb, ppc_io_t *out) {
    // No presence byte is read from this reply, so call it only after req_get_ldev_ppc_io
    // succeeded.
    out->present = true;
    out->iops = bo::get_be32(wire_bytes(cb->reply) + LI_IOPS);
    out->kbps = bo::get_be32(wire_bytes(cb->reply) + LI_KBPS);
}
