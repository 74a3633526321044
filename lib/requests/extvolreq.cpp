// External volume provisioning requests (ELDEVPROV) and the records of the
// external views.
#include "requests/extvolreq.h"

#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"

namespace {

// ACT_REG and ACT_DEL serve only the registration and deletion of a volume. Every other request
// here, adding and deleting a path included, goes out as ACT_SET and is told apart by its
// selector.
enum { ACT_REG = 1, ACT_DEL = 2, ACT_SET = 3 };
// Command-block positions.
constexpr int EV_ACTION = 2, EV_SELECTOR = 4, EV_GNO = 16, EV_SGNO = 18, EV_PORT = 32, EV_WWN = 34,
              EV_SAFETY = 42, EV_PATHGRP = 78, EV_LUN = 80, EV_CACHMD = 82, EV_IFC = 83, EV_NAME = 84,
              EV_NAME_LEN = 18, EV_MP = 102, EV_DM = 103, EV_CLPR = 104, EV_LBMD = 106, EV_SSW = 107,
              EV_IFC_ON = 108, EV_FORCE = 109, EV_CMDDEV = 110, EV_CMDDEV_LDEV = 112, EV_QDEPTH = 114,
              EV_IOTOV = 116, EV_PBW = 118;
// The first two are the values frame() puts into every block, so a request that sets no cache mode
// or MP still carries 1 and 254 there rather than 0. Cache mode 2 also raises the EV_DM byte at
// registration.
constexpr uint8_t CACHMD_PRESET = 1, MP_NONE = 254, CACHMD_DM = 2;
// SEL_REGVOL is 0 and doubles as the starting selector of the two change requests, which replace
// it once they know which setting was given.
enum {
    SEL_REGVOL = 0, SEL_RSTRVOL = 1, SEL_DISCONNVOL = 2, SEL_CACHMD = 3, SEL_IFC = 4, SEL_DELVOL = 5,
    SEL_CHKPATH = 6, SEL_DISCONNPATH = 7, SEL_DELPATH = 8, SEL_ADDPATH = 9, SEL_MP = 10, SEL_LBMD = 11,
    SEL_SSW = 12, SEL_QDEPTH = 13, SEL_IOTOV = 14, SEL_PBW = 15,
};
// The request's time_out is held in hundredths of a second, while the block takes whole seconds.
constexpr int WAIT_UNITS_PER_SECOND = 100;

// Starts every request of this unit. The presets go in after cfg_frame, and callers overwrite them
// with the options given. The returned pointer leads into m, so m must live until the send.
uint8_t *frame(lcmd_block_t *m, const ppcfgreq_t *r, int action, int selector) {
    cfg_frame(m, r, OP_SET_CLI_PARAM, REQ_SUB_ELDEVPROV);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[EV_CACHMD] = CACHMD_PRESET;
    b[EV_MP] = MP_NONE;
    b[EV_ACTION] = (uint8_t)action;
    b[EV_SELECTOR] = (uint8_t)selector;
    return b;
}

void put_group(uint8_t *b, const ppcfgreq_t *r) {
    bo::put_be16(b + EV_GNO, r->gno);
    bo::put_be16(b + EV_SGNO, r->sgno);
}

// The path fields: port, external WWN, path group (and the safety check).
void put_path(uint8_t *b, const cfg_cmdblk_t *cb, bool safety) {
    const ppcfgreq_t *r = cb->req;
    bo::put_be16(b + EV_PORT, (uint32_t)r->port & 0xFFFF);
    memcpy(b + EV_WWN, r->wwn, sizeof r->wwn);
    // Only an exact 1 asks for the check. Callers that pass false leave the byte as frame() left
    // it and ignore ext_safety_check.
    if (safety) b[EV_SAFETY] = cb->ext_safety_check == 1 ? 1 : 0;
    bo::put_be16(b + EV_PATHGRP, r->path_group);
}

int send(lcmd_block_t *m, const cfg_cmdblk_t *cb, const char *cmd, const char *name) {
    return cfg_send(m, cb->req, cmd, name);
}

// Copies a fixed-width text field and cuts blanks from its end; dst needs n + 1 bytes. The text
// also ends at the first NUL, blanks inside it stay, and a field of nothing but blanks becomes an
// empty string.
void get_trimmed(char *dst, const uint8_t *src, size_t n) {
    memcpy(dst, src, n);
    dst[n] = '\0';
    size_t len = strnlen(dst, n);
    while (len > 0 && (dst[len - 1] == ' ' || dst[len - 1] == '\0')) dst[--len] = '\0';
}

// The records of the views.
constexpr size_t PG_ITEM = 112, PG_ID = 0, PG_PRODUCT = 20, PG_PRODUCT_LEN = 16, PG_SERIAL = 36, PG_SERIAL_LEN = 66;
// The page adds up exactly: 8 path records of 20 bytes end at 160, where the count byte sits, and
// 5 group records of 56 bytes from 161 end at 441.
constexpr size_t DT_ITEM = 441, DT_PATH = 20, DT_COUNT = 160, DT_EGRPS = 161, DT_EGRP = 56;
constexpr size_t PR_PRESENT = 0, PR_PORT = 2, PR_WWN = 4, PR_QDEPTH = 12, PR_TIMEOUT = 13, PR_PBW = 14;
// Within a group record, the 8 path entries of 4 bytes start at 24 and end at 56, the record's
// size.
constexpr size_t EG_GNO = 0, EG_SGNO = 2, EG_CACHMD = 12, EG_IFC = 13, EG_PM = 14, EG_STS = 15, EG_CMOD = 17,
                 EG_MP = 19, EG_LB = 20, EG_DM = 21, EG_PATHS = 24, EG_PATH = 4, EGP_LUN = 0, EGP_STS = 2,
                 EGP_PRI = 3;
// Both discovery pages have 40 bytes in front of their first entry.
constexpr size_t DISC_ITEMS = 40;
constexpr size_t WW_ITEM = 120, WW_WWN = 0, WW_VENDOR = 8, WW_PRODUCT = 24, WW_SERIAL = 40, WW_PM = 106,
                 WW_USED = 107, TEXT16 = 16, TEXT66 = 66;
constexpr size_t LN_ITEM = 136, LN_LUN = 0, LN_BLOCKS = 6, LN_PRODUCT = 28, LN_VOLID = 62;

}  // namespace

// Group and path always go into the block; each option is written only if it was given, so the
// presets of frame() stand for the rest.
int req_set_cli_param_eldevprov_reg_regvol(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, ACT_REG, SEL_REGVOL);
    put_group(b, r);
    put_path(b, cb, true);
    bo::put_be16(b + EV_LUN, r->lun);
    if (cfg_has(*r, pg2_cachmd)) {
        b[EV_CACHMD] = r->cache_mode;
        b[EV_DM] = r->cache_mode == CACHMD_DM ? 1 : 0;
    }
    // Registration carries the inflow control as a 0 or 1 in EV_IFC_ON, whereas the change request
    // puts the raw value in EV_IFC.
    if (cfg_has(*r, pg2_ifc)) b[EV_IFC_ON] = r->inflow_ctl == 1 ? 1 : 0;
    // A name of the full 18 characters goes out without a terminator; for a shorter one only its
    // characters are copied.
    if (cfg_has(*r, pg1_name)) memcpy(b + EV_NAME, r->name, strnlen(r->name, EV_NAME_LEN));
    if (cfg_has(*r, pg2_mp)) b[EV_MP] = r->mp_first;
    if (cfg_has(*r, pg2_clpr)) bo::put_be16(b + EV_CLPR, r->clpr);
    if (cfg_has(*r, pg1_cmddev)) {
        b[EV_CMDDEV] = 1;
        // A command device given without an LDEV list sends LDEV number 0.
        bo::put_be16(b + EV_CMDDEV_LDEV, r->ldev_count > 0 ? r->ldev_list[0] : 0);
    }
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPROV/REG/REGVOL");
}

int req_set_cli_param_eldevprov_del_delvol(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    // Refused before a frame exists, so nothing is sent. Without the option forc_on is not looked
    // at.
    if (cfg_has(*r, pg3_forc) && r->forc_on != 0 && r->forc_on != 1) return EX_INVARG;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, ACT_DEL, SEL_DELVOL);
    put_group(b, r);
    if (cfg_has(*r, pg3_forc)) b[EV_FORCE] = r->forc_on;
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPROV/DEL/DELVOL");
}

int req_set_cli_param_eldevprov_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, ACT_SET, SEL_REGVOL);
    put_group(b, r);
    // Each option given stores its value and takes over the selector, so the last one in this
    // order decides it. With both the MP and the security switch given, both values are in the
    // block but the selector is SEL_SSW.
    if (cfg_has(*r, pg2_cachmd)) b[EV_CACHMD] = r->cache_mode, b[EV_SELECTOR] = SEL_CACHMD;
    if (cfg_has(*r, pg2_ifc)) b[EV_IFC] = r->inflow_ctl, b[EV_SELECTOR] = SEL_IFC;
    if (cfg_has(*r, pg2_mp)) b[EV_MP] = r->mp_first, b[EV_SELECTOR] = SEL_MP;
    if (cfg_has(*r, pg2_lbmd)) b[EV_LBMD] = r->lb_mode, b[EV_SELECTOR] = SEL_LBMD;
    if (cfg_has(*r, pg1_ssw)) b[EV_SSW] = r->security_switch, b[EV_SELECTOR] = SEL_SSW;
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPROV/SET");
}

int req_set_cli_param_eldevprov_set_rstrvol(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    put_group(frame(&m, cb->req, ACT_SET, SEL_RSTRVOL), cb->req);
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPROV/SET/RSTRVOL");
}

int req_set_cli_param_eldevprov_set_disconnvol(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    put_group(frame(&m, cb->req, ACT_SET, SEL_DISCONNVOL), cb->req);
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPORV/SET/DISCONNVOL");
}

int req_set_cli_param_eldevprov_reg_addpath(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    // Path requests carry no group number; port, WWN and path group identify the path. Of them
    // only the addition passes the safety check on.
    put_path(frame(&m, cb->req, ACT_SET, SEL_ADDPATH), cb, true);
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPROV/REG/ADDPATH");
}

int req_set_cli_param_eldevprov_del_delpath(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    put_path(frame(&m, cb->req, ACT_SET, SEL_DELPATH), cb, false);
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPORV/DEL/DELPATH");
}

int req_set_cli_param_eldevprov_set_chkpath(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    put_path(frame(&m, cb->req, ACT_SET, SEL_CHKPATH), cb, false);
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPROV/SET/CHKPATH");
}

int req_set_cli_param_eldevprov_set_disconnpath(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    put_path(frame(&m, cb->req, ACT_SET, SEL_DISCONNPATH), cb, false);
    return send(&m, cb, cmd, "SET_CLI_PARAM/ELDEVPROV/SET/DISCONNPATH");
}

// Identifies the path by its WWN alone, without port or path group. Exactly one setting is sent,
// the first given in the order queue depth, pbw, time; the name passed to cfg_send follows that
// choice.
int req_set_cli_param_eldevprov_set_path(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, ACT_SET, SEL_REGVOL);
    memcpy(b + EV_WWN, r->wwn, sizeof r->wwn);
    const char *name = "SET_CLI_PARAM/ELDEVPROV/SET";
    if (cfg_has(*r, pg4_qdepth)) {
        b[EV_SELECTOR] = SEL_QDEPTH;
        bo::put_be16(b + EV_QDEPTH, r->qdepth);
        name = "SET_CLI_PARAM/ELDEVPROV/SET/SETQDEPTH";
    } else if (cfg_has(*r, pg2_pbw)) {
        b[EV_SELECTOR] = SEL_PBW;
        bo::put_be16(b + EV_PBW, r->pbw_time);
        name = "SET_CLI_PARAM/ELDEVPROV/SET/SETLINKDOWNTOV";
    } else if (cfg_has(*r, pg1_time)) {
        b[EV_SELECTOR] = SEL_IOTOV;
        // The division drops the remainder: 1500 gives 15, and so does 1599.
        bo::put_be16(b + EV_IOTOV, (uint32_t)(r->time_out / WAIT_UNITS_PER_SECOND) & 0xFFFF);
        name = "SET_CLI_PARAM/ELDEVPROV/SET/IOTIMEOUT";
    }
    return send(&m, cb, cmd, name);
}

// The index is not checked, here or in the decoders below; the caller must keep it inside the list
// or page.
void elun_pathgrp_entry(const void *list, int i, elun_pathgrp_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + PG_ITEM * (size_t)i;
    out->id = bo::get_be16(e + PG_ID);
    get_trimmed(out->product, e + PG_PRODUCT, PG_PRODUCT_LEN);
    get_trimmed(out->serial, e + PG_SERIAL, PG_SERIAL_LEN);
}

void elun_detail_page(const void *list, int i, elun_detail_t *out) {
    const uint8_t *d = static_cast<const uint8_t *>(list) + DT_ITEM * (size_t)i;
    // Clearing first leaves the group records beyond the page's count at zero.
    memset(out, 0, sizeof *out);
    // All 8 slots are decoded, used or not; a reader has to look at present before trusting the
    // rest of a slot.
    for (int p = 0; p < ELUN_PATHS; p++) {
        const uint8_t *e = d + DT_PATH * (size_t)p;
        elun_path_t &o = out->path[p];
        o.present = e[PR_PRESENT] == 1;
        o.port = bo::get_be16(e + PR_PORT);
        memcpy(o.wwn, e + PR_WWN, sizeof o.wwn);
        o.qdepth = e[PR_QDEPTH];
        o.timeout = e[PR_TIMEOUT];
        o.pbw = e[PR_PBW];
    }
    // The count byte comes from the reply, so it is capped: a 7 becomes 5. This keeps the loop
    // inside both the 441-byte page and out->group.
    out->groups = d[DT_COUNT] < ELUN_EGRPS ? d[DT_COUNT] : ELUN_EGRPS;
    for (int g = 0; g < out->groups; g++) {
        const uint8_t *e = d + DT_EGRPS + DT_EGRP * (size_t)g;
        elun_egrp_t &o = out->group[g];
        o.gno = bo::get_be16(e + EG_GNO);
        o.sgno = bo::get_be16(e + EG_SGNO);
        o.cache_mode = e[EG_CACHMD];
        o.inflow = e[EG_IFC];
        o.path_mode = e[EG_PM];
        o.status = e[EG_STS];
        o.cache_mod = e[EG_CMOD];
        o.mp = e[EG_MP];
        o.lb_mode = e[EG_LB];
        o.dm = e[EG_DM];
        // Every group record holds a LUN, a status and a priority for each of the 8 path slots,
        // whatever number of paths is present.
        for (int p = 0; p < ELUN_PATHS; p++) {
            const uint8_t *q = e + EG_PATHS + EG_PATH * (size_t)p;
            o.lun[p] = bo::get_be16(q + EGP_LUN);
            o.path_status[p] = q[EGP_STS];
            o.priority[p] = q[EGP_PRI];
        }
    }
}

void elun_wwn_entry(const uint8_t *page, int i, elun_wwn_t *out) {
    // Entry 2 starts at 40 + 2 * 120 = 280.
    const uint8_t *e = page + DISC_ITEMS + WW_ITEM * (size_t)i;
    memcpy(out->wwn, e + WW_WWN, sizeof out->wwn);
    get_trimmed(out->vendor, e + WW_VENDOR, TEXT16);
    get_trimmed(out->product, e + WW_PRODUCT, TEXT16);
    get_trimmed(out->serial, e + WW_SERIAL, TEXT66);
    out->path_mode = e[WW_PM];
    out->used = e[WW_USED];
}

void elun_lun_entry(const uint8_t *page, int i, elun_lun_t *out) {
    const uint8_t *e = page + DISC_ITEMS + LN_ITEM * (size_t)i;
    out->lun = bo::get_be16(e + LN_LUN);
    // The block count is a 6-byte big-endian number, widened to 64 bits.
    out->blocks = bo::get_be48(e + LN_BLOCKS);
    get_trimmed(out->product, e + LN_PRODUCT, TEXT16);
    get_trimmed(out->volid, e + LN_VOLID, TEXT66);
}
