// LUN map requests of a host group.
#include "requests/lunreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/cfgxchg.h"

namespace {

// GET_LUN_HST request and reply.
constexpr int LH_HGRP = 2, LH_HMO_ASK = 19;
// The two forms of the reply share byte 20: the ordinary one holds the LUN count there, the
// host-mode option form may hold its 32-byte option map. That is why take_head, which reads a
// count, must not be given a reply to the option form.
constexpr int LH_RSGID = 4, LH_HMO12 = 6, LH_HMO_FORM = 18, LH_MODE = 19, LH_HMO32 = 20, LH_COUNT = 20,
              LH_ENTRIES = 24;
// LH_REPLY is the head and one full page: 24 + 60 * 8 = 504 bytes.
constexpr size_t HMO_SHORT = 12, HMO_LONG = 32, LH_REPLY = 504;
// SET_LUN_HST, and the body the automatic-LUN form shares with it.
constexpr int S_HGRP = 2, S_FUNC = 6, S_MODE = 19, S_HMO = 20, S_LUN = 24, S_CMDDEV = 26, S_NLDEV = 29, S_LDEVS = 30,
              S_AUTH = 102, S_IFC = 106, S_LU_NAME = 102, S_NALT = 114, S_ALT = 115, S_LOCKPASS = 476;
constexpr int ALT_SIZE = 8, ALT_PORT = 0, ALT_HGRP = 2, ALT_LUN = 4;
constexpr size_t LU_NAME_LEN = 32;
// These codes serve the set action only; the codes of other actions come from cfg_action_code.
constexpr uint8_t FUNC_SET = 3, FUNC_HMO = 6, FUNC_LU_NAME = 7;
// SET_CLI_PARAM sub-code 42.
constexpr int AL_ACTION = 2, AL_KIND = 4, AL_REQID = 12, AL_PORT = 16, AL_HGRP = 20;
constexpr uint8_t AL_KIND_MAP = 1;
// GET_LUN_GRP reply: the port's resource group.
constexpr int GG_RSGID = 6;
// A LUN entry.
constexpr int LE_LUN = 0, LE_CMDDEV = 2, LE_ATTR = 3, LE_COUNT = 5, LE_LDEV = 6;

// Takes the head of an ordinary reply into the block. Only 12 option bytes arrive in this form, so
// the whole field is cleared first; otherwise the tail of an earlier 32-byte read would survive.
void take_head(cfg_cmdblk_t *cb, const uint8_t *b) {
    cb->count = (int32_t)bo::get_be32(b + LH_COUNT);
    cb->host_mode = b[LH_MODE];
    memset(cb->hmo, 0, sizeof cb->hmo);
    memcpy(cb->hmo, b + LH_HMO12, HMO_SHORT);
}

// The LUN, LDEVs and alternate ports of a map or unmap.
void map_body(uint8_t *b, const cfg_cmdblk_t *cb, const ppcfgreq_t *r) {
    bo::put_be16(b + S_LUN, r->lun);
    b[S_CMDDEV] = r->cmddev_on;
    // The clamp guards the fields behind the list: 36 LDEVs of 2 bytes from byte 30 end at byte
    // 101, right before S_AUTH. A negative count sends no LDEV.
    int n = cb->count < 0 ? 0 : cb->count > LUN_MAP_LDEVS_MAX ? LUN_MAP_LDEVS_MAX : cb->count;
    b[S_NLDEV] = (uint8_t)n;
    // The list is kept as big-endian pairs already, so it is copied without conversion.
    memcpy(b + S_LDEVS, wire_bytes(cb->ldevs), (size_t)n * 2);
    int alts = r->alt_port_count < 0 ? 0 : r->alt_port_count > LUN_ALT_PORTS_MAX ? LUN_ALT_PORTS_MAX : r->alt_port_count;
    b[S_NALT] = (uint8_t)alts;
    for (int i = 0; i < alts; i++) {
        uint8_t *e = b + S_ALT + ALT_SIZE * i;
        e[ALT_PORT] = (uint8_t)r->alt_ports[i];
        // An alternate port differs from the main one in its port number only; host group and LUN
        // are repeated in each entry.
        bo::put_be16(e + ALT_HGRP, r->hgrp_id);
        bo::put_be16(e + ALT_LUN, r->lun);
    }
}

// The unit's own limit applies when it is known (above zero), else the general one.
int lun_cap(const ppcfgreq_t *r) { return r->max_lun > 0 ? r->max_lun : CFG_LUNS_MAX; }

}  // namespace

void lun_entry(const uint8_t *e, lun_ent_t *out) {
    out->lun = bo::get_be16(e + LE_LUN);
    out->cmddev = e[LE_CMDDEV] == 1;
    out->attr = e[LE_ATTR];
    out->ldev_count = e[LE_COUNT];
    out->ldev = bo::get_be16(e + LE_LDEV);
}

// Entries lie back to back without page heads: entry 61 starts at byte 488. The index must lie
// within the list that req_get_lun_hst_list read.
void lun_entry_at(const cfg_cmdblk_t *cb, int i, lun_ent_t *out) {
    lun_entry(static_cast<const uint8_t *>(cb->lun_list) + (size_t)i * LUN_ENTRY, out);
}

// An index outside the list is ignored silently, so a caller that must not lose an LDEV has to
// check the limit itself.
void lun_block_put_ldev(cfg_cmdblk_t *cb, int i, uint16_t ldev) {
    if (i >= 0 && (size_t)i < cb->ldevs.count) cb->ldevs.set((size_t)i, ldev);
}

void lun_hst_first(wire_cref b, lun_ent_t *out) { lun_entry(wire_bytes(b) + LH_ENTRIES, out); }

uint16_t lun_hst_rsgid(wire_cref b) { return bo::get_be16(wire_bytes(b) + LH_RSGID); }

// Page 0 is read alone first, since its count decides how many pages cfg_paged_list then collects.
// The collected buffer belongs to the block, which replaces its former list with it.
int req_get_lun_hst_list(cfg_cmdblk_t *cb, const char *cmd) {
    ppcfgreq_t *r = cb->req;
    const int32_t override = cb->vserial_override;
    // The override is good for one read: it is cleared before anything is sent, so a failure
    // cannot carry it into the next request.
    cb->vserial_override = 0;
    auto page = [&](lcmd_block_t *m, int p) {
        cfg_port_frame_as(m, cb, OP_GET_LUN_HST, r->port, p, override == 0 ? r->vserial : override);
        // With an override the frame is also addressed to the serial number in cb->ans_serial, not
        // just given another virtual serial.
        if (override != 0) m->ctx.serial = cb->ans_serial;
        bo::put_be16(wire_bytes(m->ctx.blk.b) + LH_HGRP, r->hgrp_id);
        return frame_send(m, cmd, "GET_LUN_HST");
    };
    lcmd_block_t m;
    int rc = page(&m, 0);
    if (rc < 0) return rc;
    const uint32_t count = bo::get_be32(wire_bytes(m.ctx.blk.b) + LH_COUNT);
    // The count is compared unsigned, so a value with its top bit set is refused and cannot pass
    // as negative. This comes before take_head, so a refused reply leaves the block's count and
    // mode alone.
    if (count > (uint32_t)lun_cap(r)) {
        log_printf("[%s] L_CMD(GET_LUN_HST) ERROR : %u LUNs are more than the unit's limit(%d).\n", cmd, count,
                   lun_cap(r));
        return EX_OPTINV;
    }
    take_head(cb, wire_bytes(m.ctx.blk.b));
    // 0 to 59 LUNs give one page, 60 give two, 120 give three.
    const int pages = (int)count / LUNS_PER_PAGE + 1;
    uint8_t *list = nullptr;
    rc = cfg_paged_list(&m, m.ctx.blk.b, pages, pages, (size_t)LUNS_PER_PAGE * LUN_ENTRY, LH_ENTRIES, page, &list);
    if (!list) return rc;
    free(cb->lun_list);
    // The former list is freed by now, so on failure the pointer must become null and the partial
    // list is dropped.
    if (rc < 0) {
        free(list);
        cb->lun_list = nullptr;
        return rc;
    }
    cb->lun_list = list;
    cfg_take_answerer(cb, &m);
    return 0;
}

// Takes port and host group from the block, not from the request record, and leaves cb->count
// alone because this form has no count to rely on.
int req_get_lun_hst_hmo(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    cfg_port_frame(&m, cb, OP_GET_LUN_HST, cb->port, 0);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    bo::put_be16(b + LH_HGRP, (uint32_t)cb->hgrp);
    b[LH_HMO_ASK] = 1;
    int rc = frame_send(&m, cmd, "GET_LUN_HST/HMO");
    if (rc < 0) return rc;
    cb->host_mode = b[LH_MODE];
    memset(cb->hmo, 0, sizeof cb->hmo);
    // Byte 18 of the reply says which map came: 1 means 32 bytes at 20, anything else the 12 bytes
    // at 6.
    if (b[LH_HMO_FORM] == 1)
        memcpy(cb->hmo, b + LH_HMO32, HMO_LONG);
    else
        memcpy(cb->hmo, b + LH_HMO12, HMO_SHORT);
    cfg_take_reply(cb, &m, (int)LH_REPLY);
    return 0;
}

// Reads page 0 only. cb->count is still the group's full count and can exceed the 60 entries a
// page holds.
int req_get_lun_hst(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    cfg_port_frame(&m, cb, OP_GET_LUN_HST, cb->port, 0);
    bo::put_be16(wire_bytes(m.ctx.blk.b) + LH_HGRP, (uint32_t)cb->hgrp);
    int rc = frame_send(&m, cmd, "GET_LUN_HST");
    if (rc < 0) return rc;
    take_head(cb, wire_bytes(m.ctx.blk.b));
    cfg_take_reply(cb, &m, (int)LH_REPLY);
    return 0;
}

int req_set_lun_hst(cfg_cmdblk_t *cb, const char *cmd) {
    ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (r->lun_auto) {
        cfg_frame(&m, r, OP_SET_CLI_PARAM, REQ_SUB_AUTO_LUN);
        b[AL_ACTION] = (uint8_t)r->action;
        b[AL_KIND] = AL_KIND_MAP;
        bo::put_be32(b + AL_REQID, (uint32_t)cb->request_id);
        b[AL_PORT] = (uint8_t)r->port;
        bo::put_be16(b + AL_HGRP, r->hgrp_id);
        // This writes to the caller's request record, and the value stays there after the return.
        // It must precede map_body, which copies it.
        r->lun = CFG_LUN_ALL;   // the array chooses; FF FF in every entry
        map_body(b, cb, r);
    } else {
        // A set splits three ways: the LUN name command gives 7, host mode options give 6, all
        // else 3. An action without a usable code (0 or 0xFF) is refused before a frame is built.
        uint8_t func = cfg_action_code(r->action);
        if (r->action == CFG_A_SET)
            func = r->cmd_code == CFG_CC_SET_LUN_NAME ? FUNC_LU_NAME : cfg_has(*r, pg1_bit) ? FUNC_HMO : FUNC_SET;
        if (func == 0 || func == 0xFF) {
            log_printf("[%s] L_CMD(SET_LUN_HST) ERROR : action %d is not a LUN change.\n", cmd, r->action);
            return EX_OPTINV;
        }
        cfg_port_frame(&m, cb, OP_SET_LUN_HST, r->port, 0);
        m.ctx.flags |= r->async_mode;
        bo::put_be16(b + S_HGRP, r->hgrp_id);
        b[S_FUNC] = func;
        b[S_MODE] = r->host_mode;
        b[S_LOCKPASS] = cfg_lockpass_flag();
        // The name and the authentication mode share byte 102, so a name change must not run
        // through the settings branch.
        if (func == FUNC_LU_NAME) {
            bo::put_be16(b + S_LUN, r->lun);
            cfg_put_text(b + S_LU_NAME, r->name, LU_NAME_LEN);
        } else if (r->action == CFG_A_SET) {
            b[S_AUTH] = r->auth_mode;
            // On is sent as 2 and off as 1; without the option the byte is not written.
            if (cfg_has(*r, pg2_ifc)) b[S_IFC] = r->inflow_ctl == 1 ? 2 : 1;
            // Operation 's' sends the 32-byte map, 'r' copies no bits, any other sends 12 bytes.
            // The long map runs over S_LUN and S_CMDDEV, which is harmless because a settings
            // change carries no map body.
            if (func == FUNC_HMO && r->hmo_op == 's') memcpy(b + S_HMO, r->hmo_bits, HMO_LONG);
            else if (func == FUNC_HMO && r->hmo_op != 'r') memcpy(b + S_HMO, r->hmo_bits, HMO_SHORT);
        } else {
            map_body(b, cb, r);
        }
    }
    if (const int rc = cfg_send_lockpass(&m, r, cmd, "SET_LUN_HST"); rc < 0) return rc;
    cb->reply.load(b);
    return 0;
}

// The partition travels in the frame's context, not in its data block, and the answer is the
// result code alone.
int req_check_slpr(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    frame_init(&m, OP_CHECK_SLPR, r->port, r->unit_id);
    m.ctx.slpr = (uint8_t)cb->chk_slpr;
    int rc = frame_send(&m, cmd, "CHECK_SLPR");
    return rc < 0 ? rc : 0;
}

// The record is written only after a successful exchange, with the serial and unit that the frame
// then carries.
int req_get_lun_grp(pairvol_t *rec, int port, int unit, const char *cmd) {
    lcmd_block_t m;
    frame_init(&m, OP_GET_LUN_GRP_LN, port, unit);
    int rc = frame_send(&m, cmd, "GET_LUN_GRP");
    if (rc < 0) return rc;
    rec->l_port_rsgid = bo::get_be16(wire_bytes(m.ctx.blk.b) + GG_RSGID);
    rec->l_rsp_serial = m.ctx.serial;
    rec->l_rsp_unit = m.ctx.unit;
    return 0;
}
