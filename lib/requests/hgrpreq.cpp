// Host-group requests: GET_LUN_GRP_LN, SET_LUN_GRP, SET_LUN_HST function 8
// and SET_CLI_PARAM/SCSI_RESERVE_RELEASE.
#include "requests/hgrpreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/arrlogin.h"
#include "requests/cfgxchg.h"
#include "requests/portreq.h"

namespace {

// GET_LUN_GRP_LN request and reply.
constexpr int G_FORM = 1, G_RANGE_FIRST = 6, G_RANGE_LAST = 8;
constexpr int G_ANSWERED = 2, G_COUNT2 = 16, G_COUNT = 20, G_ENTRIES = 24;
enum { FORM_SHORT = 0, FORM_EX = 1, FORM_ISCSI = 2, FORM_ALL = 3 };
constexpr size_t SHORT_REPLY = 504, EXT_REPLY = 472;
// SET_LUN_GRP.
constexpr int SG_HGRP = 2, SG_OP = 22, SG_NAME = 24, SG_ISCSI = 88, SG_CREATE_ONLY = 328, SG_LOCKPASS = 476;
// SET_LUN_HST function 8.
constexpr int LH_HGRP = 2, LH_FUNC = 6, LH_SSW = 18;
constexpr uint8_t LH_FUNC_SSW = 8;
// SCSI_RESERVE_RELEASE.
constexpr int RR_MODE = 2, RR_KIND = 4, RR_PORT = 16, RR_HGRP = 18, RR_LUN = 20;
constexpr uint8_t RR_MODE_RELEASE = 3, RR_ALL = 2, RR_ONE = 1;
// Entries.
constexpr int AE_RSGID = 0, AE_NAME = 4, AE_MODE = 68, AE_SERVER_FLAG = 69, AE_SERVER = 70;
constexpr int IE_NAME = 0, IE_TARGET = 64, IE_AUTH = 288, IE_CHAP = 289;

// Each paged read for the port named in the record goes through here; the caller takes the entries
// from G_ENTRIES of the block it passed in.
int get_form(lcmd_block_t *m, cfg_cmdblk_t *cb, int port, int form, int page, const char *cmd, const char *name) {
    cfg_port_frame(m, cb, OP_GET_LUN_GRP_LN, port, page);
    wire_bytes(m->ctx.blk.b)[G_FORM] = (uint8_t)form;
    return frame_send(m, cmd, name);
}

uint32_t count_of(const lcmd_block_t &m) { return bo::get_be32(wire_bytes(m.ctx.blk.b) + G_COUNT); }

int too_many(const char *cmd, const char *name, uint32_t count) {
    log_printf("[%s] L_CMD(%s) ERROR : %u host groups are more than a port holds.\n", cmd, name, count);
    return EX_OPTINV;
}

// One name of the page that holds host group g.
int one_name(cfg_cmdblk_t *cb, const char *cmd, int form, int per_page, int width, size_t keep, const char *name) {
    // Two exchanges are made: page 0 gives the number of groups and shows whether the long form is
    // answered, then the page holding the group is read. If a page held 10 names, group 23 would
    // be entry 3 of page 2.
    const ppcfgreq_t *r = cb->req;
    const int g = r->hgrp_id;
    lcmd_block_t m;
    int rc = get_form(&m, cb, r->port, form, 0, cmd, name);
    if (rc < 0) return rc;
    // A 0 here means the long form was not answered, so the short form is tried. That call does
    // not test this byte, so it cannot come back here.
    if (form == FORM_EX && wire_bytes(m.ctx.blk.b)[G_ANSWERED] == 0) return req_get_lun_grp_ln_one(cb, cmd);
    // Groups are numbered from 0, so a number equal to the count is already past the end.
    if ((uint32_t)g >= count_of(m)) return EX_ENOOBJ;
    rc = get_form(&m, cb, r->port, form, g / per_page, cmd, name);
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, (int)keep);
    cfg_get_text(cb->name, wire_bytes(m.ctx.blk.b) + G_ENTRIES + (size_t)width * (g % per_page), (size_t)width);
    cb->hgname_len = width;
    cfg_take_answerer(cb, &m);
    return 0;
}

// Every name, page by page.
int all_names(cfg_cmdblk_t *cb, const char *cmd, int form, int per_page, int width, const char *name) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    int rc = get_form(&m, cb, r->port, form, 0, cmd, name);
    if (rc < 0) return rc;
    if (form == FORM_EX && wire_bytes(m.ctx.blk.b)[G_ANSWERED] == 0) return req_get_lun_grp_ln(cb, cmd);
    const uint32_t count = count_of(m);
    // The count comes from the reply and sizes the list, so it is limited before anything is
    // allocated from it.
    if (count > CFG_HGRPS_MAX) return too_many(cmd, name, count);
    // Rounds up by always adding a page: with 10 names a page, 9 names take 1 page, 25 take 3, and
    // exactly 20 also take 3. A count of 0 still reads one page.
    const int pages = (int)count / per_page + 1;
    uint8_t *list = nullptr;
    rc = cfg_paged_list(&m, m.ctx.blk.b, pages, pages, (size_t)per_page * width, G_ENTRIES,
                        [&](lcmd_block_t *p, int page) { return get_form(p, cb, r->port, form, page, cmd, name); }, &list);
    // Without a new list the caller's old one is kept. If paging failed after the list was
    // allocated, both lists are freed and cb->list becomes null.
    if (!list) return rc;
    free(cb->list);
    if (rc < 0) {
        free(list);
        cb->list = nullptr;
        return rc;
    }
    // The block owns the list from here on, and the next read that replaces it frees it.
    cb->list = list;
    cb->count = (int32_t)count;
    cb->hgname_len = width;
    cfg_take_answerer(cb, &m);
    return 0;
}

}  // namespace

int req_get_lun_grp_ln_one(cfg_cmdblk_t *cb, const char *cmd) {
    return one_name(cb, cmd, FORM_SHORT, HGRP_NAMES_SHORT, HGRP_NAME_SHORT, SHORT_REPLY, "GET_LUN_GRP_LN");
}

int req_get_lun_grp_ln_ex_one(cfg_cmdblk_t *cb, const char *cmd) {
    // Set ahead of the exchange so that a failed read leaves the short width; a successful one
    // stores the width it actually used.
    cb->hgname_len = HGRP_NAME_SHORT;
    return one_name(cb, cmd, FORM_EX, HGRP_NAMES_LONG, HGRP_NAME_LONG, EXT_REPLY, "GET_LUN_GRP_LN/EX");
}

int req_get_lun_grp_ln(cfg_cmdblk_t *cb, const char *cmd) {
    return all_names(cb, cmd, FORM_SHORT, HGRP_NAMES_SHORT, HGRP_NAME_SHORT, "GET_LUN_GRP_LN");
}

int req_get_lun_grp_ln_ex(cfg_cmdblk_t *cb, const char *cmd) {
    // The result may come from the short form, so callers should take names through hgrp_name_at,
    // which follows the width stored in the block.
    return all_names(cb, cmd, FORM_EX, HGRP_NAMES_LONG, HGRP_NAME_LONG, "GET_LUN_GRP_LN/EX");
}

int req_get_lun_grp_ln_allhgrp(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    static const char kName[] = "GET_LUN_GRP_LN/ALLHGRP";
    // The old list is dropped before the first request, so every failure below leaves cb->list
    // null, unlike in all_names.
    free(cb->list);
    cb->list = nullptr;
    int first = 0, last = 0;
    auth_rsrc_range(r->usr_authp, r->unit_id, &first, &last);
    // The same request serves the first read and the paging. It takes the port from cb->port, not
    // from the record as get_form's callers do, and repeats the resource-group range on each page.
    auto page = [&](lcmd_block_t *m, int p) {
        cfg_port_frame(m, cb, OP_GET_LUN_GRP_LN, cb->port, p);
        uint8_t *b = wire_bytes(m->ctx.blk.b);
        b[G_FORM] = FORM_ALL;
        bo::put_be16(b + G_RANGE_FIRST, (uint32_t)first);
        bo::put_be16(b + G_RANGE_LAST, (uint32_t)last);
        return frame_send(m, cmd, kName);
    };
    lcmd_block_t m;
    int rc = page(&m, 0);
    if (rc < 0) return rc;
    const uint8_t *b = wire_bytes(m.ctx.blk.b);
    // The reply must confirm the form asked for; here there is no shorter form to fall back on.
    if (b[G_ANSWERED] != FORM_ALL) return EX_ENOSUP;
    const uint32_t count = bo::get_be32(b + G_COUNT), count2 = bo::get_be32(b + G_COUNT2);
    cb->count = (int32_t)count;
    cb->count2 = (int32_t)count2;
    // Success with a null list: callers have to look at the counts before touching an entry.
    if (count == 0 && count2 == 0) {
        cfg_take_answerer(cb, &m);
        return 0;
    }
    // The reply carries two counts, and the larger one sets the number of pages so that the list
    // covers both.
    const uint32_t n = count > count2 ? count : count2;
    if (n > CFG_HGRPS_MAX) {
        // The counts were stored above, so they are cleared again to keep them from describing a
        // list that does not exist.
        cb->count = cb->count2 = 0;
        return too_many(cmd, kName, n);
    }
    const int pages = (int)n / HGRP_ALL_PER_PAGE + 1;
    uint8_t *list = nullptr;
    rc = cfg_paged_list(&m, m.ctx.blk.b, pages, pages, (size_t)HGRP_ALL_PER_PAGE * HGRP_ALL_ENTRY, G_ENTRIES, page, &list);
    if (rc < 0) {
        free(list);
        return rc;
    }
    cb->list = list;
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_get_lun_grp_ln_iscsiname(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    static const char kName[] = "GET_LUN_GRP_LN/ISCSINAME";
    cb->hgname_len = HGRP_NAME_SHORT;
    lcmd_block_t m;
    int rc = get_form(&m, cb, r->port, FORM_ISCSI, 0, cmd, kName);
    if (rc < 0) return rc;
    const uint32_t count = count_of(m);
    if (count == 0) {
        free(cb->list);
        cb->list = nullptr;
        cb->count = 0;
        cfg_take_answerer(cb, &m);
        return 0;
    }
    if (count > CFG_HGRPS_MAX) return too_many(cmd, kName, count);
    uint8_t *list = cfg_list_alloc((long)count, HGRP_ISCSI_ENTRY);
    if (!list) return EX_ENOMEM;
    memcpy(list, wire_bytes(m.ctx.blk.b) + G_ENTRIES, HGRP_ISCSI_ENTRY);
    // A page holds one entry in this form, so the page number is the group's index. Page 0 was
    // already read for the count and its entry copied above, so the loop starts at 1.
    for (uint32_t i = 1; i < count; i++) {
        rc = get_form(&m, cb, r->port, FORM_ISCSI, (int)i, cmd, kName);
        if (rc < 0) {
            free(list);
            free(cb->list);
            cb->list = nullptr;
            return rc;
        }
        memcpy(list + (size_t)i * HGRP_ISCSI_ENTRY, wire_bytes(m.ctx.blk.b) + G_ENTRIES, HGRP_ISCSI_ENTRY);
    }
    free(cb->list);
    cb->list = list;
    cb->count = (int32_t)count;
    cb->hgname_len = HGRP_ISCSI_NAME;
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_set_lun_grp(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    const uint8_t op = cfg_action_code(r->action);
    // Actions without a host-group operation code are refused before a block is built.
    if (op == 0 || op == 0xFF) {
        log_printf("[%s] L_CMD(SET_LUN_GRP) ERROR : action %d is not a host group change.\n", cmd, r->action);
        return EX_OPTINV;
    }
    lcmd_block_t m;
    cfg_port_frame(&m, cb, OP_SET_LUN_GRP, r->port, 0);
    m.ctx.flags |= r->async_mode;
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    bo::put_be16(b + SG_HGRP, r->hgrp_id);
    b[SG_OP] = op;
    if (r->action == CFG_A_REG) {
        cfg_put_text(b + SG_NAME, r->name, HGRP_NAME_LONG);
        // cb->port_type must have been filled in by then, or the iSCSI name is left out.
        if (cb->port_type == PORT_TYPE_ISCSI) cfg_put_text(b + SG_ISCSI, r->iscsi_name, HGRP_ISCSI_NAME);
        // Only the variable's presence counts: set to 0 it still turns the mark on.
        b[SG_CREATE_ONLY] = getenv("KLIVC_HG_CREATE_ONLY") ? 1 : 0;
    }
    b[SG_LOCKPASS] = cfg_lockpass_flag();
    return cfg_send_lockpass(&m, r, cmd, "SET_LUN_GRP");
}

int req_set_lun_hst_ssw(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_port_frame(&m, cb, OP_SET_LUN_HST, r->port, 0);
    m.ctx.flags |= r->async_mode;
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    bo::put_be16(b + LH_HGRP, r->hgrp_id);
    b[LH_FUNC] = LH_FUNC_SSW;
    // The switch is recoded: 1 stays 1 (on), 0 becomes 2 (off), and any other value sends 0.
    b[LH_SSW] = r->security_switch == 1 ? 1 : r->security_switch == 0 ? 2 : 0;
    return cfg_send(&m, r, cmd, "SET_LUN_HST");
}

int req_set_cli_param_scsi_reserve_release(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_SET_CLI_PARAM, REQ_SUB_SCSI_RESERVE);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[RR_MODE] = RR_MODE_RELEASE;
    // For all LUNs the kind byte is 2 and the LUN field is not written; for a single LUN the kind
    // is 1 and the number follows. Port and host group come from cb, not from the record.
    const bool all = r->lun == CFG_LUN_ALL;
    b[RR_KIND] = all ? RR_ALL : RR_ONE;
    bo::put_be16(b + RR_PORT, (uint32_t)cb->port);
    bo::put_be16(b + RR_HGRP, (uint32_t)cb->hgrp);
    if (!all) bo::put_be16(b + RR_LUN, r->lun);
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/SCSI_RESERVE_RELEASE");
}

void hgrp_all_entry(const uint8_t *e, hgrp_all_ent_t *out) {
    out->rsgid = bo::get_be16(e + AE_RSGID);
    cfg_get_text(out->name, e + AE_NAME, HGRP_NAME_LONG);
    out->host_mode = e[AE_MODE];
    // Only the top bit counts: 0x81 is bound, 0x7F is not. The server ID below is filled in either
    // way, so test server_bound before using it.
    out->server_bound = (e[AE_SERVER_FLAG] & 0x80) != 0;
    out->server_id = bo::get_be16(e + AE_SERVER);
}

void hgrp_iscsi_entry(const uint8_t *e, hgrp_iscsi_ent_t *out) {
    cfg_get_text(out->name, e + IE_NAME, HGRP_NAME_LONG);
    cfg_get_text(out->target, e + IE_TARGET, HGRP_ISCSI_NAME);
    out->auth_method = e[IE_AUTH];
    out->chap_mode = e[IE_CHAP];
}

void hgrp_name_at(const cfg_cmdblk_t *cb, int i, char out[HGRP_NAME_LONG + 1]) {
    // A width that is unset or too large for out is replaced by the long width. With a width of
    // 16, name 3 starts at byte 48. The index is not checked against cb->count.
    const int width = cb->hgname_len > 0 && cb->hgname_len <= HGRP_NAME_LONG ? cb->hgname_len : HGRP_NAME_LONG;
    cfg_get_text(out, static_cast<const uint8_t *>(cb->list) + (size_t)i * (size_t)width, (size_t)width);
}

const uint8_t *hgrp_all_at(const cfg_cmdblk_t *cb, int i) {
    // The pointer leads into cb->list and is valid only until a later read frees or replaces that
    // list.
    return static_cast<const uint8_t *>(cb->list) + (size_t)i * HGRP_ALL_ENTRY;
}

const uint8_t *hgrp_iscsi_at(const cfg_cmdblk_t *cb, int i) {
    return static_cast<const uint8_t *>(cb->list) + (size_t)i * HGRP_ISCSI_ENTRY;
}
