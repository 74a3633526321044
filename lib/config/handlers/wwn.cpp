// Handlers of the hosts a host group admits: WWNs, iSCSI names and CHAP
// users registered, deleted and renamed, and listed. A CHAP secret is never
// listed: the Sec column always shows "*".
#include <cstring>
#include <string>

#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/hgrpreq.h"
#include "requests/lunreq.h"
#include "requests/portreq.h"
#include "requests/wwnlist.h"
#include "requests/wwnreq.h"

namespace {

constexpr int CFG_CC_QRY_WWN_NAMES = 12417;   // the list with nicknames

const char *port_text(int port, int unit) {
    const char *n = portno_to_name(port, unit);
    return n ? n : "-";
}

// Where filtering applies, the host group of -pport must lie in the user's
// resource groups: 0, -55, or the failed read.
int check_hgrp(cfg_cmdblk_t &cb, const char *prog) {
    ppcfgreq_t *r = cb.req;
    if (!cfg_rsgrp_login_check(r)) return 0;
    cb.port = r->port;
    cb.hgrp = r->hgrp_id;
    int rc = req_get_lun_hst(&cb, prog);
    if (rc < 0) return rc;
    return cfg_object_rsgrp(r, lun_hst_rsgid(cb.reply));
}

// The host group's name into cb.name; 1 when there is no such host group
// (the lists then show nothing), else 0 or the failed read.
int group_name(cfg_cmdblk_t &cb, const char *prog) {
    int rc = req_get_lun_grp_ln_ex_one(&cb, prog);
    if (rc == EX_ENOOBJ) return 1;
    return rc < 0 ? rc : 0;
}

}  // namespace

int cfg_reg_del_set_wwn(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0) return rc;
    if ((rc = check_hgrp(cb, prog)) < 0) return rc;
    if (r->action != CFG_A_REG && r->action != CFG_A_DEL && r->action != CFG_A_SET) return EX_OPTINV;
    return req_set_lun_wwn(&cb, prog);
}

int cfg_qry_wwn_iscsi(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    int rc = check_hgrp(cb, prog);
    if (rc < 0) return rc;
    if ((rc = group_name(cb, prog)) != 0) return rc < 0 ? rc : 0;
    if ((rc = req_get_lun_wwn_iscsiname(&cb, prog)) < 0) return rc;
    if (cb.count > 0 && cb.list)
        cfg_out("PORT   GID GROUP_NAME        IQN                              Serial# NICK_NAME\n");
    const std::string group = cfg_shown(cb.name);
    for (int i = 0; i < cb.count && cb.list; i++) {
        wwn_iscsi_ent_t e;
        wwn_iscsi_entry(static_cast<const uint8_t *>(cb.list), i, &e);
        cfg_out("%-6s %3d %-16s  %-31s %8d %s\n", port_text(r->port, r->unit_id), r->hgrp_id, group.c_str(),
                e.name[0] ? cfg_shown(e.name).c_str() : "-", cb.ans_serial, e.nick[0] ? cfg_shown(e.nick).c_str() : "-");
    }
    return 0;
}

int cfg_qry_wwn_pkey_opt_iscsi(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r, 2);
    cfg_cmdblk_t &ib = blocks.at(0), &tb = blocks.at(1);   // initiators (and the host group's name), targets
    int rc = check_hgrp(ib, prog);
    if (rc < 0) return rc;
    if ((rc = group_name(ib, prog)) != 0) return rc < 0 ? rc : 0;
    tb.hgname_len = ib.hgname_len;
    memcpy(tb.name, ib.name, sizeof tb.name);
    if ((rc = req_get_lun_wwn_chapuser_initiator(&ib, prog)) < 0) return rc;
    if ((rc = req_get_lun_wwn_chapuser_target(&tb, prog)) < 0) return rc;
    if ((ib.count > 0 && ib.list) || (tb.count > 0 && tb.list))
        cfg_out("PORT   GID GROUP_NAME        CHAP_user                         Serial# WAY Sec\n");
    const std::string group = cfg_shown(ib.name);
    for (cfg_cmdblk_t *lb : {&ib, &tb}) {
        for (int i = 0; i < lb->count && lb->list; i++) {
            chap_ent_t e;
            chap_entry_at(static_cast<const uint8_t *>(lb->list), i, &e);
            const char *way = e.side == 1 ? "TAR" : e.side == 2 ? "INI" : "-";
            cfg_out("%-6s %3d %-16s  %-32s %8d %-3s %s\n", port_text(r->port, r->unit_id), r->hgrp_id, group.c_str(),
                    e.user[0] ? cfg_shown(e.user).c_str() : "-", lb->ans_serial, way, "*");
        }
    }
    return 0;
}

int cfg_qry_wwn(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r);
    cfg_cmdblk_t &cb = blocks.at(0);
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0) return rc;
    if ((rc = check_hgrp(cb, prog)) < 0) return rc;
    if ((rc = group_name(cb, prog)) != 0) return rc < 0 ? rc : 0;
    const bool names = r->cmd_code == CFG_CC_QRY_WWN_NAMES;
    if ((rc = names ? req_get_lun_wwn_wwn_name(&cb, prog) : req_get_lun_wwn(&cb, prog)) < 0) return rc;
    if (cb.count > 0 && cb.list) cfg_out("PORT   GID GROUP_NAME                    HWWN  Serial# NICK_NAME\n");
    const std::string group = cfg_shown(cb.name);
    for (int i = 0; i < cb.count && cb.list; i++) {
        wwn_name_ent_t e{};
        if (names) wwn_name_entry(static_cast<const uint8_t *>(cb.list), i, &e);
        else wwn_entry(static_cast<const uint8_t *>(cb.list), i, e.wwn);
        cfg_out("%-6s %3d %-16s  ", port_text(r->port, r->unit_id), r->hgrp_id, group.c_str());
        for (uint8_t x : e.wwn) cfg_out("%02x", x);
        cfg_out(" %8d %s\n", cb.ans_serial, e.nick[0] ? cfg_shown(e.nick).c_str() : "-");
    }
    return 0;
}
