// Handlers of LUN paths: LDEVs mapped to and unmapped from the LUNs of a
// host group, the host mode and options of a host group, LU names, the
// security switch, the release of SCSI reservations (by LUN or by LDEV),
// the expansion of a thin-provisioned LDEV, the LUNs of a host group, and
// the LUNs behind a target port of an external system.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/mapblk.h"
#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/extport.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/capreq.h"
#include "requests/cfglist.h"
#include "requests/extvolreq.h"
#include "requests/hgrpreq.h"
#include "requests/ldevmapreq.h"
#include "requests/lunreq.h"
#include "requests/pairrec.h"
#include "requests/portreq.h"
#include "requests/ppcreq.h"

namespace {

constexpr int HMO_OPTIONS = 256;
constexpr uint8_t LU_OPTS[] = {0x01, 0x02, 0x04, 0x08, 0x20};   // the OPKMA column, in order

const char *port_text(int port, int unit) {
    const char *n = portno_to_name(port, unit);
    return n ? n : "-";
}

bool req_auto(const ppcfgreq_t *r) {
    return cfg_has(*r, pg5_request_id) && (r->request_id == CFG_REQID_AUTO || r->reqid_auto);
}

// The resource group of one LDEV (an LDEV_MAP read tagged with -sv) must be
// the user's.
int check_ldev(ppcfgreq_t *r, int ldev, const char *prog) {
    auto rec = std::make_unique<pairvol_t>();
    rec->tag = r->vserial;
    rec->auth_ctx1 = r;
    int rc = req_ldev_map_dev(rec.get(), ldev, r->unit_id, prog);
    if (rc < 0) return rc;
    return cfg_object_rsgrp(r, rec->l_ldev_rsgid);
}

// The LDEVs behind a LUN of the port's host group (GETLDEV) into cb.
int ldevs_behind(cfg_cmdblk_t &cb, int port, int hg, int lun, const char *prog, bool tagged) {
    cb.port = port;
    cb.hgrp = hg;
    cb.lun = lun;
    return tagged ? get_lun_ldevs(&cb, prog) : req_getldev_lun(&cb, prog);
}

// -plun all: the host group's first LUN must lead to an LDEV of the user's
// (where filtering applies); -51 for a host group without LUNs.
int check_first_lun(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    cb.port = r->port;
    cb.hgrp = r->hgrp_id;
    int rc = req_get_lun_hst(&cb, prog);
    if (rc < 0) return rc;
    if (cb.count == 0) return EX_ENOOBJ;
    if (!cfg_rsgrp_login_check(r)) return 0;
    lun_ent_t first;
    lun_hst_first(cb.reply, &first);
    if ((rc = ldevs_behind(cb, r->port, r->hgrp_id, first.lun, prog, false)) < 0) return rc;
    return cfg_object_rsgrp(r, cb.ldev_rsgid);
}

// The -pldev LDEVs into the block's list (each checked where filtering
// applies), their count the record's.
int take_ldevs(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    const bool filter = cfg_rsgrp_login_check(r);
    const int n = r->ldev_count < LUN_MAP_LDEVS_MAX ? r->ldev_count : LUN_MAP_LDEVS_MAX;
    for (int i = 0; i < n; i++) {
        if (filter) {
            int rc = check_ldev(r, r->ldev_list[i], prog);
            if (rc < 0) return rc;
        }
        lun_block_put_ldev(&cb, i, r->ldev_list[i]);
    }
    cb.count = r->ldev_count;
    return 0;
}

int map(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    cb.chk_slpr = cb.slpr;
    int rc = req_check_slpr(&cb, prog);
    if (rc < 0) return rc;
    if ((rc = req_ldev_map(&cb, prog)) < 0) return rc;
    cb.slpr = ldevmap_slpr(cb.reply);   // SET_LUN_HST carries the LDEV's partition
    if ((rc = take_ldevs(cb, prog)) < 0) return rc;
    if (r->lun_auto && (rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    // The form whose LUN the array chooses writes "every LUN" into the
    // record's LUN: the next target of the line starts from its own.
    const uint16_t lun = r->lun;
    rc = req_set_lun_hst(&cb, prog);
    r->lun = lun;
    return rc;
}

int unmap(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    int rc = ldevs_behind(cb, r->port, r->hgrp_id, r->lun, prog, true);
    if (rc < 0) return rc;
    if (cb.count > 0 && (rc = cfg_object_rsgrp(r, cb.ldev_rsgid)) < 0) return rc;
    const int lu_slpr = cb.ldev_slpr;
    if (cfg_has(*r, pg1_ldev) && (rc = take_ldevs(cb, prog)) < 0) return rc;
    cb.chk_slpr = lu_slpr;
    if ((rc = req_check_slpr(&cb, prog)) < 0) return rc;
    if (cb.count == 0) {
        log_printf("Specified LU is not mapped from LDEV.\n");
        return EX_ENLDEV;
    }
    return req_set_lun_hst(&cb, prog);
}

// The LDEV of the record (LDEV_MAP) into cb and info; its resource group
// must be the user's: 0, -55 or the failed read.
int read_ldev(cfg_cmdblk_t &cb, const char *prog, ldev_map_info_t *info) {
    int rc = req_ldev_map(&cb, prog);
    if (rc < 0) return rc;
    ldev_map_info(cb.reply, info);
    return cfg_object_rsgrp(cb.req, info->rsgid);
}

// The release of the reservations of every LU path of one LDEV: every
// path's host group is checked before the first release; each release goes
// out on a private copy of the record naming its path.
int release_by_ldev(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    ldev_map_info_t info;
    int rc = read_ldev(cb, prog, &info);
    if (rc < 0) return rc;
    if (ldevmap_reply_undefined(cb.reply)) return EX_ENOOBJ;
    if (!ldevmap_reply_open(cb.reply)) return EX_EMUTYP;
    if ((rc = req_ldev_map_all_ln(&cb, prog)) < 0) return rc;
    const int paths = cb.lunpath_list ? cb.count : 0;
    if (paths == 0) return 0;
    std::vector<lunpath_t> at(paths);
    std::vector<std::string> names(paths);
    cfg_block hb(r);
    for (int i = 0; i < paths; i++) {
        at[i] = lunpath_entry(cb.lunpath_list, i);
        names[i] = port_text(getldev_port_word(at[i].port, at[i].hgrp), r->unit_id);
        hb.port = at[i].port;
        hb.hgrp = at[i].hgrp;
        if ((rc = req_get_lun_hst_hmo(&hb, prog)) < 0) return rc;
        if (cfg_object_rsgrp(r, lun_hst_rsgid(hb.reply)) < 0) {
            log_printf("ERROR: %s is not belong to an RSG for which the command execution user has permission.\n",
                       names[i].c_str());
            cfg_diag("ERROR: %s is not belong to an RSG for which the command execution user has permission.\n",
                     names[i].c_str());
            return EX_EGPERM;
        }
    }
    cfg_out("LU(s) to release reservation :");
    for (int i = 0; i < paths; i++) cfg_out(" %s %d", names[i].c_str(), at[i].lun);
    cfg_out("\n");
    auto copy = std::make_unique<ppcfgreq_t>(*r);
    cfg_block rb(copy.get());
    for (int i = 0; i < paths; i++) {
        cfg_out("Initiating to release reservation of LU : %s %d\n", names[i].c_str(), at[i].lun);
        copy->port = at[i].port;
        copy->hgrp_id = (uint16_t)at[i].hgrp;
        copy->lun = (uint16_t)at[i].lun;
        rb.port = at[i].port;
        rb.hgrp = at[i].hgrp;
        if ((rc = req_set_cli_param_scsi_reserve_release(&rb, prog)) < 0) return rc;
        cfg_out(i + 1 < paths ? "Initiated.\n\n" : "Initiated.\n");
    }
    return 0;
}

int release_by_lun(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    int rc;
    if (r->lun == CFG_LUN_ALL) {
        if ((rc = check_first_lun(cb, prog)) < 0) return rc;
    } else {
        if ((rc = ldevs_behind(cb, r->port, r->hgrp_id, r->lun, prog, true)) < 0) return rc;
        if (cb.count > 0 && (rc = cfg_object_rsgrp(r, cb.ldev_rsgid)) < 0) return rc;
    }
    cb.port = r->port;
    cb.hgrp = r->hgrp_id;
    return req_set_cli_param_scsi_reserve_release(&cb, prog);
}

int set(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    int rc;
    switch (r->cmd_code) {
    case CFG_CC_SET_LUN_SSW:
        if ((rc = check_first_lun(cb, prog)) < 0) return rc;
        return req_set_lun_hst_ssw(&cb, prog);
    case CFG_CC_SET_LUN_RELEASE:
        if (cfg_has(*r, pg1_ldev) && cfg_has(*r, pg4_reservation) && !cfg_has(*r, pg1_port) && !cfg_has(*r, pg1_lun) &&
            !cfg_has(*r, pg1_ssw) && !cfg_has(*r, pg1_name))
            return release_by_ldev(cb, prog);
        return release_by_lun(cb, prog);
    case CFG_CC_SET_LUN:
    case CFG_CC_SET_LUN_HMO:
    case CFG_CC_SET_LUN_NAME: {
        const bool filter = cfg_rsgrp_login_check(r);
        for (int i = 0; filter && cfg_has(*r, pg1_ldev) && i < r->ldev_count && i < LUN_MAP_LDEVS_MAX; i++)
            if ((rc = check_ldev(r, r->ldev_list[i], prog)) < 0) return rc;
        if (r->cmd_code == CFG_CC_SET_LUN_NAME) {
            if ((rc = ldevs_behind(cb, r->port, r->hgrp_id, r->lun, prog, false)) < 0) return rc;
            if (cb.count > 0 && (rc = cfg_object_rsgrp(r, cb.ldev_rsgid)) < 0) return rc;
        }
        if (cfg_has(*r, pg1_ldev)) {
            for (int i = 0; i < r->ldev_count && i < LUN_MAP_LDEVS_MAX; i++) lun_block_put_ldev(&cb, i, r->ldev_list[i]);
            cb.count = r->ldev_count;
        }
        cb.chk_slpr = cb.slpr;
        if ((rc = req_check_slpr(&cb, prog)) < 0) return rc;
        return req_set_lun_hst(&cb, prog);
    }
    default: return EX_OPTINV;
    }
}

// -a ext -o ldev: a thin-provisioned LDEV grows by -psize.
int expand(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    ldev_map_info_t info;
    int rc = read_ldev(cb, prog, &info);
    if (rc < 0) return rc;
    if (!(info.attr & LDEV_ATTR_POOL_VVOL)) {
        log_printf("[%s] : the specified LDEV doesn't have VxP property.\n", prog);
        return EX_ENOOBJ;
    }
    lun_block_put_ldev(&cb, 0, r->ldev_list[0]);
    if (req_auto(r)) {
        if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
        return req_set_cli_param_exp_ldev_async(&cb, prog);
    }
    return req_set_lun_hst_capacity(&cb, prog);
}

}  // namespace

int cfg_reg_del_set_lun(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    if (r->action == CFG_A_EXT) return expand(cb, prog);
    // The release by LDEV names no port: it checks the host group of every
    // path of the LDEV itself, and reads no port the line does not name.
    if (!cfg_has(*r, pg1_port)) return r->action == CFG_A_SET ? set(cb, prog) : EX_OPTINV;
    // A check condition of the port read leaves the decision to the requests that follow.
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0 && rc != EX_CMDRJE) return rc;
    if (cfg_rsgrp_login_check(r)) {
        cfg_block hb(r);
        if ((rc = cfg_hgrp_rsgrp(hb, r->port, r->hgrp_id, prog)) < 0) return rc;
        for (int i = 0; cfg_has(*r, pg2_aport) && i < r->alt_port_count && i < LUN_ALT_PORTS_MAX; i++)
            if ((rc = cfg_hgrp_rsgrp(hb, r->alt_ports[i], r->hgrp_id, prog)) < 0) return rc;
    }
    switch (r->action) {
    case CFG_A_REG: return map(cb, prog);
    case CFG_A_DEL: return unmap(cb, prog);
    case CFG_A_SET: return set(cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_qry_lun(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r, 2);
    cfg_cmdblk_t &cb = blocks.at(0), &gb = blocks.at(1);   // the host group and its LUNs, one LUN's GETLDEV
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0 && rc != EX_CMDRJE) return rc;
    cb.port = r->port;
    cb.hgrp = r->hgrp_id;
    if ((rc = req_get_lun_hst_hmo(&cb, prog)) < 0) return rc;
    const bool filter = cfg_rsgrp_login_check(r);
    if (filter && (rc = cfg_object_rsgrp(r, lun_hst_rsgid(cb.reply))) < 0) return rc;
    // The LUN list's own option bytes are the 12-byte form: the host group's
    // options are those of the option read.
    const int mode = cb.host_mode;
    uint8_t hmo[sizeof cb.hmo];
    memcpy(hmo, cb.hmo, sizeof hmo);
    if ((rc = req_get_lun_hst_list(&cb, prog)) < 0) return rc;
    const bool opt = r->cmd_code == CFG_CC_QRY_LUN_OPT;
    const bool ldev_view = !opt && cfg_has(*r, pg1_key) && r->pkey == CFG_KEY_LDEV;
    bool header = false, lun0_read = false;
    for (int i = 0; i < cb.count && cb.lun_list; i++) {
        lun_ent_t e;
        lun_entry_at(&cb, i, &e);
        bool read = false;
        if (filter) {
            if ((rc = ldevs_behind(gb, r->port, r->hgrp_id, e.lun, prog, false)) < 0) return rc;
            read = true;
            if (gb.count == 0 || cfg_object_rsgrp(r, gb.ldev_rsgid) < 0) continue;
        } else if (!lun0_read) {
            if ((rc = ldevs_behind(gb, r->port, r->hgrp_id, 0, prog, false)) < 0) return rc;
            lun0_read = true;
            read = e.lun == 0;
        }
        if (!header) {
            cfg_out(opt         ? "PORT   GID  HMD            LUN  NUM     LDEV  CM    Serial#  OPKMA HMO_BITs\n"
                    : ldev_view ? "PORT   GID  HMD            LUN  NUM     LDEV  CM    Serial#  AL AAS\n"
                                : "PORT   GID  HMD            LUN  NUM     LDEV  CM    Serial#  HMO_BITs\n");
            header = true;
        }
        cfg_out("%-6s %3d  %-12s %5d  %3d    ", port_text(r->port, r->unit_id), r->hgrp_id, host_mode_name(mode), e.lun,
                e.ldev_count);
        cfg_out(cfg_hex(r) ? "%5x" : "%5d", e.ldev);
        cfg_out("  %2s   %8d  ", e.cmddev ? "CM" : " -", cb.ans_serial);
        if (ldev_view) {
            if (!read && (rc = ldevs_behind(gb, r->port, r->hgrp_id, e.lun, prog, false)) < 0) return rc;
            const getldev_alua_t a = getldev_alua(&gb);
            cfg_out("%c  %-3s\n", a.al == 1 ? 'E' : a.al == 0 ? 'D' : '-', a.aas == 1 ? "AO" : a.aas == 2 ? "AN" : "- ");
            continue;
        }
        if (opt) {
            for (uint8_t bit : LU_OPTS) cfg_out("%c", (e.attr & bit) ? 'Y' : '-');
            cfg_out(" ");
        }
        for (int k = 0; k < HMO_OPTIONS; k++)
            if (bo::bit_msb(hmo, (size_t)k)) cfg_out("%d ", k);
        cfg_out("\n");
    }
    return 0;
}

// The LUNs behind a target port of an external system, as an external port
// sees them.
int cfg_qry_lun_elun(const char *prog, ppcfgreq_t *r) {
    int rc;
    if (cfg_rsgrp_login_check(r) && (rc = cfg_port_rsgrp(prog, r, r->port)) != 0) return rc;
    cfg_block cb(r);
    if ((rc = ext_safety_of(prog, r, cb)) != 0) return rc;
    if (cfg_vport_refused(r)) return EX_ENOSUP;
    if (!cfg_has(*r, pg1_wwn)) {
        cfg_diag("%s: requires '-p%s <wwn string>' for querying.\n", prog, "wwn");
        return EX_REQARG;
    }
    const std::string port = ext_port_text(r->port);
    std::string wwn = wwn_to_hex(r->wwn);
    uint8_t page[EXTLUN_BUF];
    uint16_t key = 0;
    for (int j = 0; key != EXTLUN_KEY_END && j <= EXT_PAGES_MAX; j++) {
        memset(page, 0, sizeof page);
        extdisc_set_key(page, key);
        cb.list = page;
        rc = req_get_cli_param_ext_eldevprov_lun(&cb, prog);
        cb.list = nullptr;   // the page is the handler's, not a heap list
        if (rc != 0) break;
        key = extdisc_key(page);
        if (cb.count > 0 && j == 0) cfg_out("PORT     WWN              LUN  VOL_Cap(BLK)  PRODUCT_ID  E_VOL_ID_C\n");
        for (int i = 0; i < cb.count; i++) {
            elun_lun_t e;
            elun_lun_entry(page, i, &e);
            cfg_out("%-8s %-16s %3u %13" PRIu64 "  %-11s %-10s\n", port.c_str(), wwn.c_str(), e.lun, e.blocks,
                    cfg_shown(cfg_or_dash(e.product)).c_str(), cfg_shown(cfg_or_dash(e.volid)).c_str());
        }
    }
    return rc;
}
