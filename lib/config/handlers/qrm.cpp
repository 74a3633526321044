// Handlers of quorum disks: define, delete and change a quorum disk, show
// one or every one, move one to another LDEV.
#include <memory>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/snap.h"
#include "platform/excodes.h"
#include "requests/ldevmapreq.h"
#include "requests/qrmreq.h"

namespace {

// The unit's capability of quorum-disk definition.
constexpr int CAP_QUORUM_BYTE = 2;
constexpr uint8_t CAP_QUORUM = 0x40;
constexpr uint32_t IDS_MASK = 0xFF;

// The first quorum disk printed in this process; the next are set apart
// by an empty line.
bool g_printed = false;

const char *status_text(int s) {
    static const char *const names[] = {"NORMAL", "TRANSITIONING", "BLOCKED", "REPLACING", "FAILED"};
    return s >= 1 && s <= 5 ? names[s - 1] : "-";
}

// A quorum disk of no resource group passes; another goes through the
// resource-group check of an object.
int quorum_rsgrp(const ppcfgreq_t *r, const quorum_t &q) {
    return q.rsgid == QRM_RSGID_NONE ? 0 : cfg_object_rsgrp(r, q.rsgid);
}

int read_quorum(cfg_cmdblk_t *cb, const char *prog, quorum_t *q) {
    int rc = req_get_cli_param_get_quorum(cb, prog);
    if (rc < 0) return rc;
    quorum_decode(cb->reply, q);
    return 0;
}

}  // namespace

int cfg_reg_del_set_qrm(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    quorum_t q;
    int rc;
    switch (r->action) {
    case CFG_A_REG:
        if (cfg_unit_lacks(r, CAP_QUORUM_BYTE, CAP_QUORUM)) return EX_ENOSUP;
        // A failed read as it is; an LDEV outside the user's groups -55 (EX_EGPERM).
        if (cfg_has(*r, pg1_ldev) && (rc = cfg_ldev_rsgrp(cb, prog)) < 0) return rc;
        if ((rc = cfg_take_request_id(&cb, prog))) return rc;
        return req_set_cli_param_set_quorum_reg(&cb, prog);
    case CFG_A_DEL:
        if (cfg_unit_lacks(r, CAP_QUORUM_BYTE, CAP_QUORUM)) return EX_ENOSUP;
        if ((rc = read_quorum(&cb, prog, &q))) return rc;
        if (r->jnl_id < quorum_ids(q)) {
            if (!q.defined) return EX_ENOOBJ;
            if (quorum_rsgrp(r, q)) return EX_EGPERM;
        }
        if ((rc = cfg_take_request_id(&cb, prog))) return rc;
        return req_set_cli_param_set_quorum_del(&cb, prog);
    case CFG_A_SET:
        if ((rc = read_quorum(&cb, prog, &q))) return rc;
        if (quorum_rsgrp(r, q)) return EX_EGPERM;
        return req_set_cli_param_set_quorum_set(&cb, prog);
    default:
        return EX_OPTINV;
    }
}

int cfg_qry_qrm_by_jid(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    quorum_t q;
    if (int rc = read_quorum(&cb, prog, &q)) return rc;
    if (!cfg_has(*r, pg1_jid)) {
        const uint32_t ids = q.ids & IDS_MASK;
        r->jnl_id = (uint8_t)(ids ? ids : QRM_IDS_DEFAULT);
    }
    if (quorum_rsgrp(r, q) || !q.defined) return 0;
    if (g_printed) cfg_out("\n");
    g_printed = true;
    cfg_out("QRDID : %u\n", q.qrdid);
    cfg_out(cfg_hex(r) ? "LDEV : %x\n" : "LDEV : %d\n", q.ldev);
    cfg_out("QRP_Serial# : %u\n", q.serial);
    cfg_out("QRP_ID : %s\n", model_name_long(q.model));
    cfg_out("Timeout(s) : %u\n", q.timeout);
    cfg_out("STS : %s\n", status_text(q.status));
    return 0;
}

int cfg_qry_qrm(const char *prog, ppcfgreq_t *r) {
    int limit = 1, rc = 0;
    for (int i = 0; i < limit; i++) {
        r->jnl_id = (uint8_t)i;
        if ((rc = cfg_qry_qrm_by_jid(prog, r))) return rc;
        if (i == 0) limit = r->jnl_id;
    }
    return rc;
}

int cfg_reloc_qrm(const char *prog, ppcfgreq_t *r) {
    if (r->action != CFG_A_RELOC) return EX_OPTINV;
    cfg_block cb(r);
    quorum_t q;
    int rc = read_quorum(&cb, prog, &q);
    if (rc) return rc;
    if (quorum_rsgrp(r, q)) return EX_EGPERM;
    if ((rc = check_snap_ldev(prog, r, cfg_first_ldev(r)))) return rc;
    return req_set_cli_param_set_reloc_quorum(&cb, prog);
}
