// The validation frame of arrcfg: the checks every command shares, the rule
// of the command code, the checks of what the rule settled, and the run of
// the command against the context table.
#include "config/cmdline/cfgvalid.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "config/base/cfgstate.h"
#include "config/cmdline/ctxtbl.h"
#include "config/base/ldevlist.h"
#include "config/base/cfglook.h"
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "driver/ctlmain.h"
#include "manager/dgctl.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/lasterr.h"

namespace {

constexpr int LEVEL_BASE = 8;   // the lowest model level of any command
constexpr int LEVEL_HGRP_LONG = 19;   // longer host-group names from this model level on
constexpr int HGRP_NAME_SHORT = 15;
constexpr int LEVEL_ISCSI_WWN = 27;   // the pseudo WWN of an iSCSI name
constexpr uint32_t GUARD_HEX_LDEV = 8192;   // the guard view's hexadecimal LDEV flag
constexpr int32_t GUARD_CMD_TYPE = 4;       // the guard view's command type of arrcfg

int model_of(const evt_unitinfo_t &ui) { return (ui.raidver >> 8) & 0xFF; }
int micro_of(const evt_unitinfo_t &ui) { return ui.raidver & 0xFF; }

// Step 16: the capabilities the rule asked for; the refusal goes to the log.
int check_caps(const char *prog, const ppcfgreq_t &r, const cfg_rule_t &c) {
    if (c.cap3) {
        if (!cfg_cap_held(r, c.cap1) || !cfg_cap_held(r, c.cap2) || !cfg_cap_held(r, c.cap3)) {
            log_printf("%s : requires 'CAP_BIT_%d and (%d) and (%d)' for executing.\n", prog, c.cap1, c.cap2,
                       c.cap3);
            return EX_EPPERM;
        }
    } else if (!cfg_cap_held(r, c.cap1) || !cfg_cap_held(r, c.cap2)) {
        log_printf("%s : requires 'CAP_BIT_%d and (%d)' for executing.\n", prog, c.cap1, c.cap2);
        return EX_EPPERM;
    }
    if ((c.alt_cap1 || c.alt_cap2 || c.alt_cap3) && r.usr_authp) {
        bool any = (c.alt_cap1 && cfg_cap_held(r, c.alt_cap1)) || (c.alt_cap2 && cfg_cap_held(r, c.alt_cap2)) ||
                   (c.alt_cap3 && cfg_cap_held(r, c.alt_cap3));
        if (!any) {
            log_printf("%s : requires 'CAP_BIT_%d or (%d) or (%d)' for executing.\n", prog, c.alt_cap1, c.alt_cap2,
                       c.alt_cap3);
            return EX_EPPERM;
        }
    }
    return 0;
}

int run(const char *prog, ppcfgreq_t &r) {
    int rc = ctxchk_exe(&cfg_ctx(), prog, &r);
    r.cur_dev_name = nullptr;
    return rc;
}

// Step 20: the further LDEVs of a counted LDEV query.
int query_range(const char *prog, ppcfgreq_t &r, const evt_unitinfo_t &ui, int rc) {
    for (int i = 1; i < r.cnt && (rc == 0 || rc == EX_EGPERM); i++) {
        const int ldev = r.ldev_list[0] + 1;
        if (ldev > CFG_LDEV_MAX) {
            rc = EX_INVARG;
            break;
        }
        r.ldev_list[0] = uint16_t(ldev);
        if (ldev >= ui.maxldev) {
            cfg_say("%s: LDEV(%d) exceeded Maximum LDEV(%d) on this RAID.\n", prog, ldev, ui.maxldev - 1);
            rc = EX_ENLDEV;
            break;
        }
        if (rc == 0 && !cfg_ldev_one_table(r.pkey)) ctl_say(stdout, "\n");
        rc = run(prog, r);
    }
    if (rc == EX_EGPERM && r.cnt != 0) rc = 0;
    return rc;
}

// conn egrp and disc egrp without -pegrp: the command once per LDEV, each
// with the external group of that LDEV.
int per_ldev_egrp(const char *prog, ppcfgreq_t &r) {
    const int n = r.ldev_count < 0 ? 0 : r.ldev_count > CFG_LDEVS ? CFG_LDEVS : r.ldev_count;
    uint16_t ldevs[CFG_LDEVS];
    memcpy(ldevs, r.ldev_list, sizeof ldevs);
    r.ldev_count = 1;
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++) {
        r.ldev_list[0] = ldevs[i];
        rc = get_egrp_of_ldev(prog, &r);
        if (rc != 0) {
            cfg_say("%s: could not find an EGRP from LDEV# %d.\n", prog, ldevs[i]);
            break;
        }
        ctl_say(stdout, "%s: EGRP %d-%d(0x%x-0x%x) will be used for LDEV# %d.\n", prog, r.gno, r.sgno, r.gno, r.sgno,
                ldevs[i]);
        cfg_set(r, pg2_egrp);
        rc = run(prog, r);
    }
    return rc;
}

}  // namespace

bool cfg_ldev_one_table(int32_t key) {
    switch (key) {
    case CFG_KEY_FRNT: case CFG_KEY_FRNTP: case CFG_KEY_RGRP: case CFG_KEY_ELUN: case CFG_KEY_PWSV:
    case CFG_KEY_ACCESS_ATTRIBUTE: case CFG_KEY_SOFTWARE_SAVING: case CFG_KEY_QOS: case CFG_KEY_QOS_MONITOR:
    case CFG_KEY_DCR: case CFG_KEY_FRONT_END_NVME:
        return true;
    default:
        return false;
    }
}

int32_t cfg_sel_form(const ppcfgreq_t &r) {
    const bool name = cfg_has(r, pg1_name), ldev = cfg_has(r, pg1_ldev), mun = cfg_has(r, pg1_mun);
    int32_t form = 0;
    if (!name && !ldev && !mun)
        form = 1;
    else if (name && !ldev && !mun)
        form = 2;
    else if (name && ldev && !mun)
        form = 3;
    else if (!name && ldev && mun)
        form = 4;
    else if (!name && ldev && !mun)
        form = 5;
    else if (name && ldev && mun)
        form = 6;
    if (name && r.name2[0]) form += r.name3[0] ? 32 : 16;
    return form;
}

bool cfg_cap_held(const ppcfgreq_t &r, int b) {
    if (b <= 0 || !r.usr_authp) return true;
    if (b >= int(sizeof r.usr_authp->auth_bitmap) * 8) return false;
    return bo::bit_msb(r.usr_authp[0].auth_bitmap, b);
}

int arrcfg_exe(const char *prog, ppcfgreq_t *req) {
    const uint32_t given1 = req->param_set[0], given2 = req->param_set[1];
    const cfg_code_t code = req->cmd_code;
    int rc = arrcfg_validate(prog, req);
    req->param_set[0] = given1;
    req->param_set[1] = given2;
    req->cmd_code = code;
    return rc;
}

namespace {

// The unit of the command (by -s serial, the manager's unit of it) and its
// status from the manager.
int unit_status(ppcfgreq_t &r, evt_unitinfo_t &ui) {
    if (r.run_flags & CFG_RF_SERIAL) {
        int unit = cm_evt_getuid(r.serial, -1, &ui);
        if (unit < 0) return unit;
        r.unit_id = unit;
    }
    if (r.unit_id < 0 || r.unit_id >= cmc_unit_count()) return EX_ENOUNT;
    ui = evt_unitinfo_t{};
    return cm_evt_statdv(r.copy_mode & 1, r.unit_id, -1, &ui);
}

// Names into numbers: the host group named after -pport, or the pool named
// by -ppid.
int names_to_numbers(const char *prog, ppcfgreq_t &r, const evt_unitinfo_t &ui) {
    if (!(cfg_has(r, pg1_port) || cfg_has(r, pg1_pid)) || !r.pool_name[0]) return 0;
    if (cfg_has(r, pg1_port)) {
        if (model_of(ui) < LEVEL_HGRP_LONG && strlen(r.pool_name) > HGRP_NAME_SHORT) {
            cfg_say("%s: hstgrp_naming must be specified within %d characters\n", prog, HGRP_NAME_SHORT);
            return EX_INVARG;
        }
        int hg = find_hgrp_id_by_name(prog, &r, r.pool_name);
        if (hg < 0) {
            cfg_say("%s: could not find the hstgrp# from %s.\n", prog, r.pool_name);
            return EX_ENOOBJ;
        }
        r.hgrp_id = uint16_t(hg);
        cfg_set(r, pg1_port_hgrp);
        return 0;
    }
    int pid = find_pool_id_by_name(prog, &r, r.pool_name);
    if (pid < 0) {
        cfg_say("%s: could not find the pid# from %s.\n", prog, r.pool_name);
        return EX_ENOOBJ;
    }
    r.pool_id = uint16_t(pid);
    return 0;
}

// The privilege of the command device, and the range of the MU#.
int privilege_and_mu(const char *prog, const ppcfgreq_t &r, const evt_unitinfo_t &ui) {
    const bool query = r.action == CFG_A_QRY && r.object != CFG_O_RSGRP;
    if ((ui.uattr & 0x80000000u) && !(ui.uattr & 0x10000u) && !query) {
        cfg_say("%s command doesn't have a privilege that can be executed on this CMDDEV(unit# %d).\n", prog,
                r.unit_id);
        return EX_EPPERM;
    }
    if (!cfg_has(r, pg1_mun)) return 0;
    if (r.object != CFG_O_SNAP) {
        const int limit = (r.copy_mode & 1) ? ui.maxlrep : ui.maxkliv;
        if (r.mun < 0 || r.mun >= limit) {
            cfg_say("%s: requires '0 <= %s < %d' as argument\n", prog, "mun", limit);
            return EX_INVARG;
        }
    } else if (r.mun < 0) {
        cfg_say("%s: requires '%s >= 0' as argument\n", prog, "mun");
        return EX_INVARG;
    }
    return 0;
}

// The LDEV range of a change expanded, every LDEV within the unit's, and the
// members of a concatenated LDEV (LUSE) added.
int ldev_ranges(const char *prog, ppcfgreq_t &r, const evt_unitinfo_t &ui) {
    if (!cfg_has(r, pg1_ldev) && !cfg_has(r, pg1_ldevfc) && !cfg_has(r, pg6_ldevese)) return 0;
    if (r.action != CFG_A_QRY) {
        if (r.cnt > 0 && (r.cnt > CFG_LDEVS || expand_ldev_list(r.ldev_list, r.cnt) != 0)) {
            cfg_say("%s: requires '0 <= ldev <= %d' or 'Num_ldev <= %d' as argument\n", prog, CFG_LDEV_MAX,
                    CFG_LDEVS);
            return EX_INVARG;
        }
        if (r.cnt != 0) r.ldev_count = r.cnt;
    }
    for (int i = 0; i < r.ldev_count && i < CFG_LDEVS; i++) {
        if (r.ldev_list[i] >= ui.maxldev) {
            cfg_say("%s: LDEV(%d) exceeded Maximum LDEV(%d) on this RAID.\n", prog, r.ldev_list[i], ui.maxldev - 1);
            return EX_ENLDEV;
        }
    }
    if (r.action == CFG_A_QRY) return 0;
    const int rc = expand_concat_ldevs(prog, &r);
    if (rc != 0) cfg_say("%s: could not set the LDEVs for LUSE.\n", prog);
    return rc;
}

// A WWN given as an iSCSI name and address: the array's pseudo WWN.
int iscsi_pseudo_wwn(const char *prog, ppcfgreq_t &r, const evt_unitinfo_t &ui) {
    if (!cfg_has(r, pg1_wwn) || !cfg_has(r, pgi_ipaddr) || !cfg_has(r, pgi_iqn)) return 0;
    if (model_of(ui) < LEVEL_ISCSI_WWN) {
        cfg_say("%s command should not be used on this RAID(type = %d,mver = %d).\n", prog, ui.raidtype,
                model_of(ui));
        return EX_UNWCOD;
    }
    const int rc = iscsi_name_to_wwn(prog, &r);
    if (rc != 0) {
        cfg_say("%s: could not convert to WWN from IP_Address and IQN.\n", prog);
        return rc;
    }
    cfg_clear(r, pgi_ipaddr);
    cfg_clear(r, pgi_iqn);
    return 0;
}

// The rule of the command code, then the name length, the unit's function
// levels and the capability bits of the login the rule asks.
int rule_checks(const char *prog, ppcfgreq_t &r, const evt_unitinfo_t &ui, cfg_rule_t &c) {
    const cfg_rule_row_t *row = cfg_rule_of(r.cmd_code);
    if (!row) {
        cfg_say("%s: specified option is not implemented.\n", prog);
        return EX_UNWOPT;
    }
    cfg_apply_rule(*row, prog, r, c);
    if (c.rc != 0) return c.rc;
    if (c.max_name > 0 && cfg_has(r, pg1_name) && (int)strlen(r.name) > c.max_name) {
        cfg_say("%s: '-p%s <naming strings>' must be specified within %d characters\n", prog, "name", c.max_name);
        return EX_INVARG;
    }
    if (model_of(ui) < c.min_model || micro_of(ui) < c.min_micro) {
        const int level = model_of(ui) < c.min_model ? model_of(ui) : micro_of(ui);
        cfg_say("%s command should not be used on this RAID(type = %d,mver = %d).\n", prog, ui.raidtype, level);
        return EX_UNWCOD;
    }
    return check_caps(prog, r, c);
}

// The validated command: a volume-guard view of the kind the rule chose, the
// SSB message of -pssb, the external groups of each LDEV, or the
// context-checked run (each LDEV of a queried range in turn).
int run_validated(const char *prog, ppcfgreq_t &r, const evt_unitinfo_t &ui, const cfg_rule_t &c) {
    if (c.to_guard) {
        dspopt_t opt{};
        opt.copy_kind = r.copy_mode & 1;
        opt.unit_id = r.unit_id;
        opt.auth = r.usr_authp;
        opt.scan_seqno = ui.serial;
        if (r.run_flags & CFG_RF_HEX) opt.flags |= GUARD_HEX_LDEV;
        opt.cmd_type = GUARD_CMD_TYPE;
        opt.view = c.guard_kind;
        opt.flags |= DSPF_VIEW;
        return guard_display(prog, &opt);
    }
    if (r.cmd_code == CFG_CC_QRY_SSB && cfg_has(r, pg1_ssb)) {
        const char *text = req_get_usr_auth_getlasterr_ssbmsg(prog, r.unit_id, r.ssb_codes[0], r.ssb_codes[1]);
        ctl_say(stdout, "CAUSE : %s\n", text ? text : "couldn't get an SSB message");
        return 0;
    }
    int rc;
    if ((r.cmd_code == CFG_CC_CONN_EGRP || r.cmd_code == CFG_CC_DISC_EGRP) && !cfg_has(r, pg2_egrp))
        rc = per_ldev_egrp(prog, r);
    else
        rc = run(prog, r);
    if (r.cmd_code == CFG_CC_QRY_LDEV && r.cnt > 0) rc = query_range(prog, r, ui, rc);
    return rc;
}

}  // namespace

int arrcfg_validate(const char *prog, ppcfgreq_t *req) {
    ppcfgreq_t &r = *req;
    r.ldev_ctx_action = r.port_ctx_action = r.hgrp_ctx_action = 0;
    evt_unitinfo_t ui{};
    int rc = unit_status(r, ui);
    if (rc < 0) return rc;
    if ((rc = names_to_numbers(prog, r, ui)) != 0) return rc;
    if ((rc = privilege_and_mu(prog, r, ui)) != 0) return rc;
    cfg_rule_t c{};
    c.unit = &ui;
    cfg_level(c.min_model, LEVEL_BASE);
    if ((rc = ldev_ranges(prog, r, ui)) != 0) return rc;
    if ((rc = iscsi_pseudo_wwn(prog, r, ui)) != 0) return rc;
    r.serial = ui.serial;
    r.max_lun = ui.maxlun;
    r.max_hgrp = 255;
    r.sel_form = cfg_sel_form(r);
    if ((rc = rule_checks(prog, r, ui, c)) != 0) return rc;
    return run_validated(prog, r, ui, c);
}
