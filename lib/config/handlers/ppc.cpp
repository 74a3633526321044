// Handlers of port priority control (ppc): the prioritized hosts of a port
// (by WWN, nick name, group of nick names or host group) and of an LDEV
// (by WWN or iSCSI name) with their I/O limits; their lists, settings and
// current I/O rates.
#include <cstdio>
#include <cstring>
#include <string>

#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "requests/devlist.h"
#include "requests/hgrpreq.h"
#include "requests/iscsitarg.h"
#include "requests/ldevmapreq.h"
#include "requests/lunreq.h"
#include "requests/portreq.h"
#include "requests/ppcreq.h"
#include "requests/wwnlist.h"

namespace {

// Lists, changes and measures the I/O priority of hosts on ports and LDEVs. For work on one host
// group, port_and_group reads the port, checks the resource groups and leaves the group's name in
// the block that the next request uses. The LDEV handlers work on a private copy of the request
// record, because an iSCSI name must first become a pseudo WWN that is stored over the record's
// WWN. Failures come back as negative results, and views with nothing to show print nothing and
// return 0.
constexpr int MODE_PORT = 1, MODE_WWN = 2;
constexpr int KB_PER_UNIT = 1024;
constexpr uint8_t FORM_WWN = 0, FORM_ISCSI = 1, FORM_ALL = 2;

// Both a null and an empty name become "-", so the first column is never blank.
std::string port_text(const ppcfgreq_t *r, int port) {
    const char *n = portno_to_name(port, r->unit_id);
    return n && *n ? n : "-";
}

const char *mode_word(int m) { return m == MODE_PORT ? "PORT" : m == MODE_WWN ? "WWN" : "-"; }
// This test picks the row layout while mode_word gives the text, so a new mode must be added to
// both, or its rows come out as dashes.
bool mode_known(int m) { return m == MODE_PORT || m == MODE_WWN; }

std::string field_text(const char *s) { return *s ? cfg_shown(s) : "-"; }

// The host group of the port checked (while groups are checked for a
// logged-in user) and its name into cb.name: steps the register, remove and
// prioritize forms share with the priority view.
int host_group_of(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb, const cfg_cmdblk_t &port_cb) {
    // Without the host group option only the port's own group is checked, and cb.name stays as it
    // was.
    if (!cfg_has(*r, pg1_port_hgrp)) return cfg_object_rsgrp(r, port_cb.port_rsgid);
    int rc;
    if (cfg_rsgrp_login_check(r)) {
        // The check gets a block of its own, so cb keeps what was read about the port.
        cfg_block hb(r);
        if ((rc = cfg_hgrp_rsgrp(hb, r->port, r->hgrp_id, prog)) < 0) return rc;
    }
    // The record's pool_name field carries the host group's name here. A name given by the user
    // wins and is cut to fit cb.name; otherwise the name is looked up by a request on a separate
    // block.
    if (r->pool_name[0]) {
        snprintf(cb.name, sizeof cb.name, "%.*s", (int)sizeof cb.name - 1, r->pool_name);
    } else {
        cfg_block nb(r);
        if ((rc = req_get_lun_grp_ln_ex_one(&nb, prog)) < 0) return rc;
        snprintf(cb.name, sizeof cb.name, "%s", nb.name);
    }
    // An empty name means the host group was not found. Stopping here keeps the register, remove
    // and prioritize requests from going out without a group name.
    if (!cb.name[0]) {
        cfg_diag("%s: could not find the hstgrp.\n", prog);
        return EX_ENOOBJ;
    }
    return 0;
}

// The port read into cb, then its host group checked and named.
int port_and_group(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb) {
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0) return rc;
    return host_group_of(prog, r, cb, cb);
}

// The pseudo WWN of -piqn into the record's WWN.
int iqn_to_wwn(const char *prog, ppcfgreq_t *r) {
    // This overwrites the WWN of the record passed in, so callers pass a private copy and not the
    // user's record. On failure the WWN is unchanged.
    cfg_block cb(r);
    const int rc = req_get_cli_param_iscsi_targ_get_ppcwwn_from_iscsiname(&cb, prog);
    if (rc < 0) return rc;
    memcpy(r->wwn, cb.pseudo_wwn, sizeof r->wwn);
    return 0;
}

// The LDEV form's request: the LDEV's resource group checked, then a copy
// of the record whose WWN is the pseudo WWN of -piqn in the IQN variant.
int ldev_form(const char *prog, ppcfgreq_t *r, ppcfgreq_t &q, bool &iqn) {
    // When the check fails, q and iqn are left unset; callers must return on a negative result
    // before they use either.
    const int rc = cfg_ldev_rsgrp(prog, r);
    if (rc < 0) return rc;
    q = *r;
    iqn = r->cmd_code == CFG_CC_DEL_PPC_LDEV_ISCSI || r->cmd_code == CFG_CC_SET_PPC_LDEV_ISCSI ||
          r->cmd_code == CFG_CC_MON_PPC_LDEV_ISCSI;
    return iqn ? iqn_to_wwn(prog, &q) : 0;
}

// At most one of the two columns holds a number, and a limit of 0 means no limit and prints a dash
// in both. The KB value has its own 64-bit parameter because the scaled number can outgrow limit:
// 5,000,000 units make 5,120,000,000 KB, more than 32 bits hold.
void limit_columns(bool prioritized, uint32_t limit, bool kb, uint64_t kb_value) {
    if (limit == 0) cfg_out("    %c            -              -  ", prioritized ? 'Y' : 'N');
    else if (!kb) cfg_out("    %c %12u              -  ", prioritized ? 'Y' : 'N', limit);
    else cfg_out("    %c            - %14llu  ", prioritized ? 'Y' : 'N', (unsigned long long)kb_value);
}

}  // namespace

int cfg_qry_ppc(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = cfg_port_rsgrp(cb, prog);
    if (rc < 0) return rc;
    if ((rc = req_get_ppc_conf_ln(&cb, prog)) < 0) return rc;
    if (cb.count > 0) cfg_out("PORT    PPC_MD           PPC_WWN  NICK_NAME        GRP_NAME          Serial#\n");
    const std::string port = port_text(r, r->port);
    for (int i = 0; i < cb.count && cb.list; i++) {
        ppc_conf_ent_t e;
        ppc_conf_entry(&cb, i, &e);
        // The mode belongs to the port and is read from the block, so every row of one answer
        // takes the same branch. With an unknown mode the names are not shown, even where the
        // entry has them.
        if (mode_known(cb.ppc_mode))
            cfg_out("%-6s  %-6s  %-16s  %-16s %-16s %8d\n", port.c_str(), mode_word(cb.ppc_mode),
                    field_text(e.wwn).c_str(), field_text(e.nick).c_str(), field_text(e.group).c_str(), r->serial);
        else
            cfg_out("%-6s  -       -                 -                -                %8d\n", port.c_str(), r->serial);
    }
    return 0;
}

int cfg_qry_ppc_by_wwn_name(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = port_and_group(prog, r, cb);
    if (rc < 0) return rc;
    // The request goes out on the block in which port_and_group has just stored the host group's
    // name, so the two calls can't be swapped.
    if ((rc = req_get_ppc_priority(&cb, prog)) < 0) return rc;
    ppc_priority_t p;
    ppc_priority(&cb, &p);
    if (!p.found || p.none) return 0;
    cfg_out("PORT    PPC_MD  PRI         IOps           KBps    Serial#\n");
    const std::string port = port_text(r, r->port);
    const char pri = p.prioritized ? 'Y' : 'N';
    const char *mode = mode_word(cb.ppc_mode);
    // unit chooses the column: 0 puts the limit under IOps, other values put it under KBps. The
    // number is printed as stored, without the factor of 1024 that the LDEV list applies.
    if (p.limit == 0) cfg_out("%-6s  %-7s   %c            -              -   %8d\n", port.c_str(), mode, pri, r->serial);
    else if (p.unit == 0)
        cfg_out("%-6s  %-7s   %c %12u              -   %8d\n", port.c_str(), mode, pri, p.limit, r->serial);
    else cfg_out("%-6s  %-7s   %c            - %14u   %8d\n", port.c_str(), mode, pri, p.limit, r->serial);
    return 0;
}

int cfg_mon_ppc(const char *prog, ppcfgreq_t *r) {
    // The port list stays in the first block for the whole walk, while the second is used again
    // for each port's rates.
    cfg_blocks blocks(r, 2);
    cfg_cmdblk_t &cb = blocks.at(0);
    int rc = req_get_lun_port_all(&cb, prog);
    if (rc < 0) return rc;
    bool header = false;
    for (int i = 0; i < cb.count && cb.port_list; i++) {
        const lun_port_ent_t *e = lun_port_entry(cb.port_list, i);
        if (e->attr == 0) continue;
        if (cfg_object_rsgrp(r, lun_port_rsgid(e)) < 0) continue;
        cfg_cmdblk_t &io = blocks.at(1);
        if ((rc = req_get_ppc_io_export(&io, e->port, prog)) < 0) return rc;
        ppc_io_t v;
        ppc_io_export(&io, &v);
        // Idle ports are left out, and the header is printed only once a port with some I/O turns
        // up.
        if (!v.present || (v.iops == 0 && v.kbps == 0)) continue;
        if (!header) cfg_out("PORT    PPC_MD        IOps           KBps    Serial#\n");
        header = true;
        const std::string port = port_text(r, e->port);
        if (mode_known(io.ppc_mode))
            cfg_out("%-6s  %-5s %12u %14u   %8d\n", port.c_str(), mode_word(io.ppc_mode), v.iops, v.kbps, r->serial);
        else cfg_out("%-6s  -                -              -   %8d\n", port.c_str(), r->serial);
    }
    return 0;
}

int cfg_qry_ppc_pkey_ldev(const char *prog, ppcfgreq_t *r) {
    ppcfgreq_t q = *r;   // the LDEV walked and the WWN of -piqn go into a private copy
    const cfg_code_t v = r->cmd_code;
    int rc;
    int first = 0, last = CFG_LDEV_MAX;
    // The blocks are built on q, not on r, so the LDEV number and WWN stored in q during the walk
    // reach the requests without touching the caller's record.
    cfg_blocks blocks(&q, 2);
    cfg_cmdblk_t &lb = blocks.at(0);
    const bool one = cfg_has(*r, pg1_ldev);
    // A named LDEV makes the range one number long and skips the bitmap, and a refused group check
    // is returned as an error.
    if (one) {
        if ((rc = cfg_ldev_rsgrp(prog, &q)) < 0) return rc;
        first = last = q.ldev_list[0];
    } else {
        if (v == CFG_CC_QRY_PPC_LDEV_ISCSI && (rc = iqn_to_wwn(prog, &q)) < 0) return rc;
        // The form has to be set before the bitmap request, which is made on this same block; it
        // tells WWN, iSCSI and unfiltered lists apart.
        lb.wwn_form = v == CFG_CC_QRY_PPC_LDEV_ISCSI ? FORM_ISCSI
                      : v == CFG_CC_QRY_PPC_LDEV_WWN ? FORM_WWN
                                                     : FORM_ALL;
        if ((rc = req_ldev_list_ex_bitmap(&lb, LDEVLIST_WWN, prog)) < 0) return rc;
    }
    const uint8_t *bits = static_cast<const uint8_t *>(lb.list);
    bool header = false;
    for (int ldev = first; ldev <= last; ldev++) {
        if (!one) {
            // Without a bitmap every LDEV is skipped, and the list ends empty with a result of 0.
            if (!bits || !bo::bit_msb(bits, (size_t)ldev)) continue;
            q.ldev_list[0] = (uint16_t)ldev;
            q.ldev_count = 1;
            rc = cfg_ldev_rsgrp(prog, &q);
            // In a walk over all LDEVs, one that the user may not see is passed over; other
            // failures end the list.
            if (rc == EX_EGPERM) continue;
            if (rc < 0) return rc;
        }
        q.ldev_list[0] = (uint16_t)ldev;
        q.ldev_count = 1;
        cfg_cmdblk_t &pb = blocks.at(1);
        if ((rc = req_get_ldev_ppc_priority(&pb, prog)) < 0) return rc;
        const int n = ldev_ppc_count(&pb);
        for (int k = 0; k < n; k++) {
            ldev_ppc_ent_t e;
            ldev_ppc_entry(&pb, k, &e);
            // An LDEV's answer holds all its prioritized hosts, so the variants for one host drop
            // the entries whose WWN differs. In a walk by iSCSI name, q.wwn is the pseudo WWN from
            // iqn_to_wwn, which makes the comparison work for both kinds.
            if ((v == CFG_CC_QRY_PPC_LDEV_WWN || v == CFG_CC_QRY_PPC_LDEV_ISCSI) &&
                memcmp(e.wwn, q.wwn, sizeof e.wwn) != 0)
                continue;
            if (!header) cfg_out(" Serial#   LDEV  PRI         IOps           KBps  T Name\n");
            header = true;
            cfg_out(cfg_hex(r) ? "%8d  %5x" : "%8d  %5d", r->serial, ldev);
            // The KB form: the stored value counts 1024 KB per second, formed in 64 bits.
            limit_columns(e.prioritized, e.limit, e.unit != 0, (uint64_t)e.limit * KB_PER_UNIT);
            if (e.iscsi) {
                // The entry holds only a pseudo WWN, so the iSCSI name is asked for on a separate
                // block, which leaves the entries in pb intact for the next k. The row is half
                // printed by now, hence the line end on failure.
                cfg_block nb(&q);
                memcpy(nb.pseudo_wwn, e.wwn, sizeof e.wwn);
                if ((rc = req_get_cli_param_iscsi_targ_get_iscsiname_from_ppcwwn(&nb, prog)) < 0) {
                    cfg_out("\n");
                    return rc;
                }
                cfg_out("I  %s", nb.tgt_iscsi_name[0] ? cfg_shown(nb.tgt_iscsi_name).c_str() : "-");
            } else {
                cfg_out("W  %s", wwn_to_hex(e.wwn));
            }
            cfg_out("\n");
        }
    }
    return 0;
}

int cfg_mon_ppc_pkey_ldev(const char *prog, ppcfgreq_t *r) {
    ppcfgreq_t q;
    bool iqn;
    int rc = ldev_form(prog, r, q, iqn);
    if (rc < 0) return rc;
    cfg_block cb(&q);
    cb.iscsi_flag = iqn ? 1 : 0;
    if ((rc = req_get_ldev_ppc_io(&cb, prog)) < 0) return rc;
    ppc_io_t v;
    ldev_ppc_io(&cb, &v);
    // An LDEV without current I/O prints nothing, not even the header.
    if (v.iops == 0 && v.kbps == 0) return 0;
    cfg_out(iqn ? " Serial#  LDEV#         IOps           KBps  IQN\n" : " Serial#  LDEV#         IOps           KBps  WWN\n");
    cfg_out(cfg_hex(r) ? "%8d  %5x %12u %14u  " : "%8d  %5d %12u %14u  ", r->serial, r->ldev_list[0], v.iops, v.kbps);
    // The iSCSI name is printed as the user gave it, from r; q.wwn holds only the pseudo WWN that
    // stands for it.
    if (iqn) cfg_out("%s", cfg_shown(r->iscsi_name).c_str());
    else cfg_out("%s", wwn_to_hex(q.wwn));
    cfg_out("\n");
    return 0;
}

int cfg_reg_del_set_ppc(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = port_and_group(prog, r, cb);
    if (rc < 0) return rc;
    switch (r->action) {
    case CFG_A_REG:
        // Registering by host group uses a different request from registering a single host; both
        // find the group's name in cb.
        return r->ppc_target == PPC_KIND_HGRP ? req_ppc_register_rename(&cb, prog) : req_ppc_register(&cb, prog);
    case CFG_A_DEL: return req_ppc_remove(&cb, prog);
    case CFG_A_SET:
        // Setting with neither an IOPS nor a transfer limit option takes the host's entry away,
        // with the same request as the delete action.
        return cfg_has(*r, pg2_ifc) || cfg_has(*r, pg1_spd) ? req_ppc_prioritize(&cb, prog) : req_ppc_remove(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_del_set_ppc_pkey_ldev(const char *prog, ppcfgreq_t *r) {
    ppcfgreq_t q;
    bool iqn;
    const int rc = ldev_form(prog, r, q, iqn);
    if (rc < 0) return rc;
    cfg_block cb(&q);
    // The flag tells the request that the WWN in q is a pseudo WWN made from an iSCSI name.
    cb.iscsi_flag = iqn ? 1 : 0;
    if (r->action == CFG_A_DEL) return req_ldev_ppc_remove(&cb, prog);
    if (r->action == CFG_A_SET) return req_ldev_ppc_register(&cb, prog);
    // Other actions are refused only here, after the LDEV's group check and any name conversion
    // have succeeded, so a failure there is reported first.
    return EX_OPTINV;
}
