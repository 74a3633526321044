// Copy-group, LDEV-group and resource-group changes.
#include "requests/grpreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/cfgxchg.h"
#include "requests/ldevmapreq.h"
#include "requests/lunreq.h"
#include "requests/portreq.h"

namespace {

constexpr int NAME_LEN = 32;
// These offsets are shared by the copy-group, LDEV-group and resource-group blocks. The four bytes
// at CB_REQID are written only for a map or unmap that carries a request ID.
constexpr int CB_ACTION = 2, CB_SELECTOR = 4, CB_REQID = 12, CB_NAME = 16;
enum { ACT_ADD = 1, ACT_REMOVE = 2, ACT_CHANGE = 3 };

// The copy-group block: the group's name, then each LDEV group's name, MU
// (kind and number) and journal.
namespace cpygrp {
// Each MU takes two bytes, kind then number, and the two journal bytes follow directly: 80 and 81
// for Mu1, 82 and 83 for Jnl1. The single four-byte fill in the register request relies on that
// adjacency.
constexpr int Name1 = 48, Mu1 = 80, Jnl1 = 82, Name2 = 88, Mu2 = 120, Jnl2 = 122;
constexpr uint8_t MuRemote = 0xFE, None = 0xFF;
}  // namespace cpygrp

// The LDEV-group block: the group's name, the LDEV name, the LDEVs.
namespace ldevgrp {
// An entry is four bytes with the LDEV number in its last two, so LDEV 3 of the list goes to 116 +
// 4 * 3 + 2 = 130.
constexpr int LdevName = 48, Count = 114, Entries = 116, Entry = 4, EntryLdev = 2;
}  // namespace ldevgrp

// The resource-group block.
namespace rsrcgrp {
// Name2 has room for 18 bytes only (84 to 101), so a write there must pass Name2Len in place of
// put_name's default of 32.
constexpr int GroupId = 48, Kind = 56, Ident = 58, Ident2 = 60, Inflow = 72, CuModel = 73, CuSerial = 76,
              Virtual = 80, Ssid = 82, Name2 = 84, Name2Len = 18, NvmMark = 112;
// Selectors.
constexpr uint8_t SelCreate = 0, SelAssign = 1, SelCreateId = 2, SelVirtual = 3, SelReset = 4, SelInflow = 5,
                  SelMap = 6, SelUnmap = 7, SelMapReqId = 8, SelUnmapReqId = 9;
constexpr uint8_t InflowOn = 1, InflowOff = 2;
}  // namespace rsrcgrp

const char *name_of(const char *cmd) { return cmd ? cmd : ""; }

void put_name(uint8_t *b, int at, const char *text, int len = NAME_LEN) { cfg_put_text(b + at, text, (size_t)len); }

// Callers declare their block uninitialised, so this has to run before they write any parameter
// byte.
void frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int sub) {
    cfg_frame(m, cb->req, OP_SET_CLI_PARAM, sub);
    m->ctx.slpr = (uint8_t)cb->ctx_attr;
}

// The record's LDEV list as the LDEV-group changes send it.
void put_ldevs(uint8_t *b, const ppcfgreq_t &r) {
    // A negative count is sent as 0 and one above CFG_LDEVS is cut to CFG_LDEVS, so the count in
    // the block matches the entries written and the loop stays inside the limit.
    const int n = r.ldev_count < 0 ? 0 : r.ldev_count > CFG_LDEVS ? CFG_LDEVS : r.ldev_count;
    bo::put_be16(b + ldevgrp::Count, (uint32_t)n);
    for (int i = 0; i < n; i++)
        bo::put_be16(b + ldevgrp::Entries + ldevgrp::Entry * i + ldevgrp::EntryLdev, r.ldev_list[i]);
}

// ---- the pre-checks of the resource-group changes ----

// The unit is checked: the manager checks resource groups and the unit holds a login.
bool prechecked(const ppcfgreq_t &r) { return cfg_rsgrp_filter() && r.usr_authp && cfg_logged_in(cfg_unit_auth(&r)); }

// A scratch block for a read: the caller's values, no list of its own (the
// caller keeps its lists), the record given.
struct Scratch {
    // The allocation can fail, which leaves cb null; whoever creates a Scratch must test s.cb
    // before using it.
    explicit Scratch(const cfg_cmdblk_t &from, ppcfgreq_t *rec) : cb(static_cast<cfg_cmdblk_t *>(malloc(sizeof *cb))) {
        if (!cb) return;
        memcpy(cb, &from, sizeof *cb);
        cb->req = rec;
        // The memcpy above also copied the caller's list pointers. They are cleared so that the
        // destructor frees only lists a read attached to this block; otherwise the caller's lists
        // would be freed here and then used or freed again.
        cb->port_list = cb->lun_list = cb->rsgrp_list = cb->cache_list = cb->drive_list = cb->snap_list = cb->list =
            nullptr;
        cb->lunpath_list = nullptr;
        cb->pool_list = cb->apn_list = nullptr;
    }
    ~Scratch() {
        if (!cb) return;
        free(cb->port_list);
        free(cb->lun_list);
        free(cb->lunpath_list);
        free(cb->rsgrp_list);
        free(cb->cache_list);
        free(cb->drive_list);
        free(cb->snap_list);
        free(cb->list);
        free(cb->pool_list);
        free(cb->apn_list);
        free(cb);
    }
    // Copying is barred because two objects holding the same cb would both free it.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    cfg_cmdblk_t *cb;
};

// The LDEV's current group into *group; 0 when the check does not run.
int ldev_precheck(const cfg_cmdblk_t *cb, const char *cmd, int *group) {
    ppcfgreq_t *r = cb->req;
    *group = 0;
    if (!prechecked(*r)) return 0;
    // The read works on a scratch block because cb->ldev_rsgid holds the target group for the
    // change that follows, and a read straight into cb could replace it with the LDEV's present
    // group.
    Scratch s(*cb, r);
    if (!s.cb) return EX_ENOMEM;
    const int rc = req_ldev_map_ldev(s.cb, r->ldev_list[0], r->unit_id, cmd);
    if (rc < 0) return rc;
    *group = s.cb->ldev_rsgid;
    // The group is handed out before it is judged, so *group is set even when the check refuses;
    // callers look at the result first and drop the request if it is negative.
    return cfg_rsgrp_check(r, *group);
}

// A parity (external: true) group's current group.
int group_precheck(const cfg_cmdblk_t *cb, const char *cmd, bool external) {
    const ppcfgreq_t *r = cb->req;
    if (!prechecked(*r)) return 0;
    // The query needs another command code and the pg2_rgrp option. Both go into a copy, since the
    // caller goes on building its block from the original record.
    ppcfgreq_t *copy = static_cast<ppcfgreq_t *>(malloc(sizeof *copy));
    if (!copy) return EX_ENOMEM;
    memcpy(copy, r, sizeof *copy);
    copy->cmd_code = external ? CFG_CC_QRY_EGRP : CFG_CC_QRY_RGRP;
    cfg_set(*copy, pg2_rgrp);
    int rc;
    {
        // The inner scope ends the scratch block, whose req points at copy, before copy is freed.
        Scratch s(*cb, copy);
        if (!s.cb) {
            free(copy);
            return EX_ENOMEM;
        }
        rc = req_get_cli_param_ext_raidgrpprv(s.cb, cmd);
        // A read that finds no such group gives 0 here, so the change is still sent. Only a group
        // that was found is compared with the user's groups.
        if (rc >= 0) rc = s.cb->count >= 1 ? cfg_rsgrp_check(r, s.cb->grp_rsgrp) : 0;
    }
    free(copy);
    return rc < 0 ? rc : 0;
}

// The host group's (with_hgrp) or the port's current group into *group.
int port_precheck(const cfg_cmdblk_t *cb, const char *cmd, bool with_hgrp, int *group) {
    // Both forms read into a scratch block and differ in where the answer lies: the host group's
    // resource group is taken from the raw reply, the port's from a field the read filled in. It
    // is copied out before the scratch block goes away.
    ppcfgreq_t *r = cb->req;
    *group = 0;
    if (!prechecked(*r)) return 0;
    Scratch s(*cb, r);
    if (!s.cb) return EX_ENOMEM;
    int rc;
    if (with_hgrp) {
        s.cb->port = r->port;
        s.cb->hgrp = r->hgrp_id;
        rc = req_get_lun_hst(s.cb, cmd);
        if (rc < 0) return rc;
        *group = lun_hst_rsgid(s.cb->reply);
    } else {
        rc = req_get_lun_port(s.cb, cmd);
        if (rc < 0) return rc;
        *group = s.cb->port_rsgid;
    }
    return cfg_rsgrp_check(r, *group);
}

// Either option selects the NVM branch, but the number sent is r.nvmss_id in both cases, so it
// must be filled in even when only the name was given.
bool nvm_named(const ppcfgreq_t &r) { return cfg_has(r, pg7_nvm_subsystem_id) || cfg_has(r, pg7_nvm_subsystem_name); }

// Kinds named by a single number pass 0 as ident2. Host group 7 on port 2 becomes kind 5, ident 2,
// ident2 7; a parity group sends its group and subgroup numbers the same way.
void put_resource(uint8_t *b, uint8_t kind, uint32_t ident, uint32_t ident2) {
    b[rsrcgrp::Kind] = kind;
    bo::put_be16(b + rsrcgrp::Ident, ident);
    bo::put_be16(b + rsrcgrp::Ident2, ident2);
}

// Taking a resource out of its group uses this too: the delete request calls it with group 0,
// which moves the resource there.
void assign(uint8_t *b, int group) {
    b[CB_ACTION] = ACT_CHANGE;
    b[CB_SELECTOR] = rsrcgrp::SelAssign;
    bo::put_be16(b + rsrcgrp::GroupId, (uint32_t)group);
}

int send(lcmd_block_t *m, const ppcfgreq_t &r, const char *cmd, const char *path) {
    return cfg_send(m, &r, name_of(cmd), path);
}

}  // namespace

// ---- copy groups ----

int req_set_cli_param_setcpygrp_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    frame(&m, cb, REQ_SUB_SETCPYGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // Both MU and journal pairs start as 0xFF, meaning not given. The fills must come before the
    // option tests below, which overwrite only what the command named.
    memset(b + cpygrp::Mu1, cpygrp::None, 4);
    memset(b + cpygrp::Mu2, cpygrp::None, 4);
    b[CB_ACTION] = ACT_ADD;
    put_name(b, CB_NAME, r.name);
    put_name(b, cpygrp::Name1, r.name2);
    put_name(b, cpygrp::Name2, r.name3);
    if (cfg_has(r, pg1_mun)) {
        // The MU number is split into a high and a low byte: 1 gives 0 and 1, 258 gives 1 and 2.
        // Only the first LDEV group receives an MU; Mu2 stays 0xFF.
        b[cpygrp::Mu1] = (uint8_t)((uint32_t)r.mun / 256);
        b[cpygrp::Mu1 + 1] = (uint8_t)((uint32_t)r.mun % 256);
        // With bit 0 of copy_mode clear, the kind byte is replaced and the number byte kept, so MU
        // 1 goes out as 0xFE, 1. This has to follow the split, which writes the same byte.
        if (!(r.copy_mode & 1)) b[cpygrp::Mu1] = cpygrp::MuRemote;
    }
    if (cfg_has(r, pg1_jid)) {
        // One journal number serves both LDEV groups.
        bo::put_be16(b + cpygrp::Jnl1, r.jnl_id);
        bo::put_be16(b + cpygrp::Jnl2, r.jnl_id);
    }
    return send(&m, r, cmd, "SET_CLI_PARAM/SETCPYGRP/REG");
}

int req_set_cli_param_setcpygrp_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    frame(&m, cb, REQ_SUB_SETCPYGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_ACTION] = ACT_REMOVE;
    put_name(b, CB_NAME, r.name);
    return send(&m, r, cmd, "SET_CLI_PARAM/SETCPYGRP/DEL");
}

// ---- LDEV groups ----

int req_set_cli_param_setldevgrp_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    frame(&m, cb, REQ_SUB_SETLDEVGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_ACTION] = ACT_ADD;
    put_name(b, CB_NAME, r.name);
    put_name(b, ldevgrp::LdevName, r.name2);
    put_ldevs(b, r);
    return send(&m, r, cmd, "SET_CLI_PARAM/SETLDEVGRP/REG");
}

int req_set_cli_param_setldevgrp_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    frame(&m, cb, REQ_SUB_SETLDEVGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_ACTION] = ACT_REMOVE;
    put_name(b, CB_NAME, r.name);
    // The list is sent with a removal as well, with a count of 0 when the record names no LDEVs.
    // The LDEV name is not sent.
    put_ldevs(b, r);
    return send(&m, r, cmd, "SET_CLI_PARAM/SETLDEVGRP/DEL");
}

int req_set_cli_param_setldevgrp_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    frame(&m, cb, REQ_SUB_SETLDEVGRP);
    // Only the action is filled in here; neither a group name nor an LDEV list goes into the
    // block.
    wire_bytes(m.ctx.blk.b)[CB_ACTION] = ACT_CHANGE;
    return send(&m, r, cmd, "SET_CLI_PARAM/SETLDEVGRP/SET");
}

// ---- resource groups ----

int req_set_cli_param_setrsrcgrp_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    frame(&m, cb, REQ_SUB_SETRSRCGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // Only the LDEV and port branches look at map; for the other resources the action makes no
    // difference to the block.
    const bool map = r.action == CFG_A_MAP;
    int rc, group = 0;
    // The first option found decides what the request is about: LDEV, parity or external group,
    // host group, port, NVM subsystem, then group ID, and with none of them a plain create. A
    // record holding several options is handled by the earliest branch alone.
    if (cfg_has(r, pg1_ldev)) {
        if ((rc = ldev_precheck(cb, cmd, &group)) < 0) return rc;
        if (map) {
            b[CB_ACTION] = ACT_ADD;
            b[CB_SELECTOR] = rsrcgrp::SelMap;
            // A request ID changes the selector from 6 to 8, and the ID itself goes into bytes 12
            // to 15.
            if (cfg_has(r, pg5_request_id)) {
                b[CB_SELECTOR] = rsrcgrp::SelMapReqId;
                bo::put_be32(b + CB_REQID, (uint32_t)cb->request_id);
            }
            bo::put_be16(b + rsrcgrp::Virtual, r.vldev);
            if (cfg_has(r, pg2_ssid)) bo::put_be16(b + rsrcgrp::Ssid, r.ssid_list[0]);
            if (cfg_has(r, pg1_name)) put_name(b, rsrcgrp::Name2, r.name, rsrcgrp::Name2Len);
            // A map sends the group the LDEV is in now, as the pre-check found it, or 0 when the
            // check did not run. An assignment sends the target group from cb->ldev_rsgid instead.
            bo::put_be16(b + rsrcgrp::GroupId, (uint32_t)group);
        } else {
            assign(b, cb->ldev_rsgid);
        }
        put_resource(b, RSRC_KIND_LDEV, r.ldev_list[0], 0);
    } else if (cfg_has(r, pg2_rgrp) || cfg_has(r, pg2_egrp)) {
        // With both options set, the group is taken as a parity group.
        const bool external = !cfg_has(r, pg2_rgrp);
        if ((rc = group_precheck(cb, cmd, external)) < 0) return rc;
        assign(b, cb->ldev_rsgid);
        put_resource(b, external ? RSRC_KIND_EGRP : RSRC_KIND_PGRP, r.gno, r.sgno);
    } else if (cfg_has(r, pg1_port_hgrp)) {
        if ((rc = port_precheck(cb, cmd, true, &group)) < 0) return rc;
        assign(b, cb->ldev_rsgid);
        put_resource(b, RSRC_KIND_HGRP, (uint32_t)r.port, r.hgrp_id);
    } else if (cfg_has(r, pg1_port)) {
        if ((rc = port_precheck(cb, cmd, false, &group)) < 0) return rc;
        if (map) {
            b[CB_ACTION] = ACT_ADD;
            b[CB_SELECTOR] = rsrcgrp::SelMap;
            bo::put_be16(b + rsrcgrp::Virtual, (uint32_t)r.vport);
            bo::put_be16(b + rsrcgrp::GroupId, (uint32_t)group);
        } else {
            assign(b, cb->ldev_rsgid);
        }
        put_resource(b, RSRC_KIND_PORT, (uint32_t)r.port, 0);
    } else if (nvm_named(r)) {
        // No pre-check is made for an NVM subsystem, unlike the branches above.
        assign(b, cb->ldev_rsgid);
        put_resource(b, RSRC_KIND_NVMSS, r.nvmss_id & 0xFFFF, 0);
        b[rsrcgrp::NvmMark] = 1;
    } else if (cfg_has(r, pg2_rgid)) {
        // Creating a group under a chosen ID goes out as a change, not an add, so it is also
        // logged under the SET/REG path below.
        b[CB_ACTION] = ACT_CHANGE;
        b[CB_SELECTOR] = rsrcgrp::SelCreateId;
        bo::put_be16(b + rsrcgrp::GroupId, r.rgid);
        put_name(b, CB_NAME, r.name);
    } else {
        b[CB_ACTION] = ACT_ADD;
        b[CB_SELECTOR] = rsrcgrp::SelCreate;
        put_name(b, CB_NAME, r.name);
        if (cfg_has(r, pg2_cu)) {
            b[rsrcgrp::CuModel] = r.cu_model;
            bo::put_be32(b + rsrcgrp::CuSerial, (uint32_t)r.cu_serial);
        }
    }
    // The path text follows the action byte: creates and maps are logged as REG, assignments as
    // SET/REG.
    return send(&m, r, cmd, b[CB_ACTION] == ACT_ADD ? "SET_CLI_PARAM/SETRSRCGRP/REG" : "SET_CLI_PARAM/SETRSRCGRP/SET/REG");
}

int req_set_cli_param_setrsrcgrp_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    frame(&m, cb, REQ_SUB_SETRSRCGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    const bool unmap = r.action == CFG_A_UNMAP;
    int rc, group = 0;
    if (cfg_has(r, pg1_ldev)) {
        if ((rc = ldev_precheck(cb, cmd, &group)) < 0) return rc;
        // The block is first set up as a move to group 0; for an unmap the lines below then
        // replace the action and selector, while the group ID stays 0.
        assign(b, 0);
        if (unmap) {
            b[CB_ACTION] = ACT_REMOVE;
            b[CB_SELECTOR] = rsrcgrp::SelUnmap;
            if (cfg_has(r, pg5_request_id)) {
                b[CB_SELECTOR] = rsrcgrp::SelUnmapReqId;
                bo::put_be32(b + CB_REQID, (uint32_t)cb->request_id);
            }
            bo::put_be16(b + rsrcgrp::Virtual, r.vldev);
        }
        put_resource(b, RSRC_KIND_LDEV, r.ldev_list[0], 0);
    } else if (cfg_has(r, pg2_rgrp) || cfg_has(r, pg2_egrp)) {
        const bool external = !cfg_has(r, pg2_rgrp);
        if ((rc = group_precheck(cb, cmd, external)) < 0) return rc;
        assign(b, 0);
        put_resource(b, external ? RSRC_KIND_EGRP : RSRC_KIND_PGRP, r.gno, r.sgno);
    } else if (cfg_has(r, pg1_port_hgrp)) {
        if ((rc = port_precheck(cb, cmd, true, &group)) < 0) return rc;
        assign(b, 0);
        put_resource(b, RSRC_KIND_HGRP, (uint32_t)r.port, r.hgrp_id);
    } else if (cfg_has(r, pg1_port)) {
        if ((rc = port_precheck(cb, cmd, false, &group)) < 0) return rc;
        assign(b, 0);
        if (unmap) {
            b[CB_ACTION] = ACT_REMOVE;
            b[CB_SELECTOR] = rsrcgrp::SelUnmap;
            bo::put_be16(b + rsrcgrp::Virtual, (uint32_t)r.vport);
        }
        put_resource(b, RSRC_KIND_PORT, (uint32_t)r.port, 0);
    } else if (nvm_named(r)) {
        assign(b, 0);
        put_resource(b, RSRC_KIND_NVMSS, r.nvmss_id & 0xFFFF, 0);
        b[rsrcgrp::NvmMark] = 1;
    } else {
        // Selector 0 is shared with creation, and the action byte alone tells the two apart. The
        // group is identified by its ID, not its name.
        b[CB_ACTION] = ACT_REMOVE;
        b[CB_SELECTOR] = rsrcgrp::SelCreate;
        bo::put_be16(b + rsrcgrp::GroupId, (uint32_t)cb->ldev_rsgid);
    }
    return send(&m, r, cmd,
                b[CB_ACTION] == ACT_REMOVE ? "SET_CLI_PARAM/SETRSRCGRP/DEL" : "SET_CLI_PARAM/SETRSRCGRP/SET/DEL");
}

int req_set_cli_param_setrsrcgrp_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    frame(&m, cb, REQ_SUB_SETRSRCGRP);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_ACTION] = ACT_CHANGE;
    bo::put_be16(b + rsrcgrp::GroupId, (uint32_t)cb->ldev_rsgid);
    // One request changes one setting: the virtual storage identity wins over inflow control, and
    // with neither option the reset selector is sent.
    if (cfg_has(r, pg2_cu)) {
        b[CB_SELECTOR] = rsrcgrp::SelVirtual;
        b[rsrcgrp::CuModel] = r.cu_model;
        bo::put_be32(b + rsrcgrp::CuSerial, (uint32_t)r.cu_serial);
    } else if (cfg_has(r, pg2_ifc)) {
        b[CB_SELECTOR] = rsrcgrp::SelInflow;
        // Any inflow_ctl other than 1 is sent as off (2).
        b[rsrcgrp::Inflow] = r.inflow_ctl == 1 ? rsrcgrp::InflowOn : rsrcgrp::InflowOff;
    } else {
        b[CB_SELECTOR] = rsrcgrp::SelReset;
    }
    return send(&m, r, cmd, "SET_CLI_PARAM/SETRSRCGRP/SET");
}
