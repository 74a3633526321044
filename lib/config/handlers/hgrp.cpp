// Handlers of host groups: their creation and deletion, the host groups of
// one port (with their host modes and options, or the servers bound to
// them), of every port, and of an iSCSI port with its target names.
#include <string>

#include "access/portname.h"
#include "config/base/ctxstate.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "requests/cfgxchg.h"
#include "requests/hgrpreq.h"
#include "requests/lunreq.h"
#include "requests/portreq.h"
#include "requests/srvreq.h"

namespace {

// One bit for each option, so a bitmap passed to print_options must hold at least 32 bytes.
constexpr int HMO_OPTIONS = 256;
constexpr int SERVER_NONE = 0xFFFF;   // the index of a server ID no server has

const char *port_text(int port, int unit) {
    const char *n = portno_to_name(port, unit);
    // Only a null name becomes a dash; an empty one is printed as it is.
    return n ? n : "-";
}

// The key is compared only when the option was given, so a leftover value in pkey selects no view.
bool key_is(const ppcfgreq_t *r, int key) { return cfg_has(*r, pg1_key) && r->pkey == key; }

// The host mode and option bits of host group hg of the port into hb.
int read_hmo(cfg_cmdblk_t &hb, int port, int hg, const char *prog) {
    // Port and group are set anew at each call, so one block can serve every host group of a loop.
    // Its reply, host mode and options hold only until the next call.
    hb.port = port;
    hb.hgrp = hg;
    return req_get_lun_hst_hmo(&hb, prog);
}

// The set options 0..255 of a bitmap, each "%d", separated by sep.
void print_options(const uint8_t *hmo, const char *sep, bool dash_when_none) {
    bool any = false;
    for (int i = 0; i < HMO_OPTIONS; i++) {
        if (!bo::bit_msb(hmo, (size_t)i)) continue;
        // The separator goes before every option but the first, so none trails: options 2 and 13
        // with ":" print as "2:13".
        if (any) cfg_out("%s", sep);
        cfg_out("%d", i);
        any = true;
    }
    if (!any && dash_when_none) cfg_out("-");
}

void mark_exists(ppcfgreq_t *r, int i) {
    // The state array may be absent, and i comes from the length of a reply, so both are checked
    // before the write.
    if (r->hgrp_state && i >= 0 && i < CFG_HGRPS_MAX) r->hgrp_state[i] = CTX_EXISTS;
}

// The server columns of one row: the server at 'index' of the array's
// server table (0xFFFF: an ID no server has).
int cfg_print_hgrp_server(const char *prog, int index, ppcfgreq_t *r) {
    // Answered without a request, as there is no record to read for this index.
    if (index == SERVER_NONE) {
        cfg_out("    N -");
        return 0;
    }
    // The server is read into a block of its own; the caller is still walking the list held in
    // another one.
    cfg_block blocks(r);
    int rc = req_get_usr_auth_get_server_inner(&blocks, index, prog);
    if (rc < 0) return rc;
    server_rec_t s;
    server_record(blocks.reply, &s);
    cfg_out("%5d \"%s\"", s.id, cfg_shown(s.name).c_str());
    return 0;
}

// The server columns of entry i of an all-host-groups list.
int server_columns(const char *prog, cfg_cmdblk_t &ab, int i, ppcfgreq_t *r) {
    // The larger of the two counts is the bound, because the list can be longer than count alone
    // says. An index past it leaves the zeroed entry, which prints as unbound.
    const int entries = ab.count > ab.count2 ? ab.count : ab.count2;
    hgrp_all_ent_t e{};
    if (ab.list && i < entries) hgrp_all_entry(hgrp_all_at(&ab, i), &e);
    // Three outcomes fill the columns: "- -" for a group bound to no server, "N -" for one bound
    // to an ID that no server has, and otherwise the server's ID and quoted name.
    if (!e.server_bound) {
        cfg_out("    - -");
        return 0;
    }
    return cfg_print_hgrp_server(prog, e.server_id, r);
}

}  // namespace

int cfg_reg_del_hgrp(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    // The port is read first, since the resource group check below works on the block with this
    // answer.
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0) return rc;
    if (cfg_rsgrp_login_check(r) && (rc = cfg_hgrp_rsgrp(cb, r->port, r->hgrp_id, prog)) < 0) return rc;
    // Any other action is refused here, before the request that changes the port.
    if (r->action != CFG_A_REG && r->action != CFG_A_DEL) return EX_OPTINV;
    return req_set_lun_grp(&cb, prog);
}

int cfg_qry_hgrp(const char *prog, ppcfgreq_t *r) {
    // Three blocks are needed because the list of names must survive the loop while each host
    // group's modes are read, and the server view looks into the second list at the same time.
    cfg_blocks blocks(r, 3);
    cfg_cmdblk_t &nb = blocks.at(0), &ab = blocks.at(1), &hb = blocks.at(2);   // names, all host groups, one host group
    int rc = req_get_lun_port(&nb, prog);
    if (rc < 0) return rc;
    if ((rc = req_get_lun_grp_ln_ex(&nb, prog)) < 0) return rc;
    const bool server = key_is(r, CFG_KEY_SERVER), detail = key_is(r, CFG_KEY_DETAIL);
    // The detail view also lists host groups without a name, as the host group key does.
    const bool all = key_is(r, CFG_KEY_HGRP) || detail;
    if (server) {
        ab.port = r->port;
        // Read once, ahead of the loop. Row i then takes entry i of this list, so both lists must
        // be indexed by the same host group number.
        if ((rc = req_get_lun_grp_ln_allhgrp(&ab, prog)) < 0) return rc;
    }
    bool header = false;
    for (int i = 0; i < nb.count && nb.list; i++) {
        char name[HGRP_NAME_LONG + 1];
        hgrp_name_at(&nb, i, name);
        // Skipped before read_hmo, which spares one request for each unnamed group.
        if (!name[0] && !all) continue;
        if ((rc = read_hmo(hb, r->port, i, prog)) < 0) return rc;
        // Marked before the resource group check, so a host group that is hidden from the user
        // still counts as existing.
        mark_exists(r, i);
        const int rsgid = lun_hst_rsgid(hb.reply);
        // A host group outside the user's resource groups is left out of the listing and is no
        // error.
        if (cfg_object_rsgrp(r, rsgid) < 0) continue;
        if (!header) {
            cfg_out(detail   ? "PORT   GID RGID GROUP_NAME                       Serial# HMD          HMO_BITs\n"
                    : server ? "PORT   GID  GROUP_NAME                       Serial# SRVID SRV_NAME\n"
                             : "PORT   GID  GROUP_NAME                       Serial# HMD          HMO_BITs\n");
            header = true;
        }
        // The detail view quotes names, so a group really named "-" differs from the bare dash of
        // an unnamed one.
        const std::string shown = !name[0] ? "-" : detail ? "\"" + cfg_shown(name) + "\"" : cfg_shown(name);
        if (detail)
            cfg_out("%6s %3d %4d %-31s %8d ", port_text(r->port, r->unit_id), i, rsgid, shown.c_str(), nb.ans_serial);
        else
            cfg_out("%6s %3d  %-31s %8d ", port_text(r->port, r->unit_id), i, shown.c_str(), nb.ans_serial);
        if (server) {
            if ((rc = server_columns(prog, ab, i, r)) < 0) return rc;
        } else {
            cfg_out("%-12s ", name[0] ? host_mode_name(hb.host_mode) : "-");
            // Detail joins the options with colons and shows a dash for none; the plain view uses
            // blanks and leaves the column empty.
            print_options(hb.hmo, detail ? ":" : " ", detail);
        }
        cfg_out("\n");
    }
    return 0;
}

int cfg_qry_hgrp_all(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r, 2);
    cfg_cmdblk_t &pb = blocks.at(0), &ab = blocks.at(1);   // the ports, a port's host groups
    int rc = req_get_lun_port_all(&pb, prog);
    if (rc < 0) return rc;
    const bool server = key_is(r, CFG_KEY_SERVER), all = key_is(r, CFG_KEY_HGRP);
    // The port count of the reply is capped, so the walk does not go past CFG_PORTS_MAX entries.
    const int ports = pb.count < CFG_PORTS_MAX ? pb.count : CFG_PORTS_MAX;
    bool header = false;
    for (int p = 0; p < ports && pb.port_list; p++) {
        const lun_port_ent_t *pe = lun_port_entry(pb.port_list, p);
        // Entries with a zero attribute are passed over without a request for their host groups.
        if (pe->attr == 0) continue;
        ab.port = p;
        if ((rc = req_get_lun_grp_ln_allhgrp(&ab, prog)) < 0) return rc;
        int n = ab.count;
        // The second count is used only when the first is 0 and unnamed groups were asked for:
        // with counts 0 and 255, the key lists 255 rows and the plain view none.
        if (n == 0 && all) n = ab.count2;
        for (int i = 0; i < n && ab.list; i++) {
            hgrp_all_ent_t e;
            hgrp_all_entry(hgrp_all_at(&ab, i), &e);
            if (!e.name[0] && !all) continue;
            // The resource group and host mode come with the list entry, so no request per host
            // group is made; this view has no column for the options.
            if (cfg_object_rsgrp(r, e.rsgid) < 0) continue;
            if (!header) {
                cfg_out(server ? "PORT   GID  GROUP_NAME                       Serial# SRVID SRV_NAME\n"
                               : "PORT   GID  GROUP_NAME                       Serial# HMD\n");
                header = true;
            }
            // The temporary string of cfg_shown lives until the end of this call; its c_str() must
            // not be kept in a variable for later use.
            cfg_out("%6s %3d  %-31s %8d ", port_text(p, r->unit_id), i, e.name[0] ? cfg_shown(e.name).c_str() : "-",
                    ab.ans_serial);
            if (server) {
                if ((rc = server_columns(prog, ab, i, r)) < 0) return rc;
            } else {
                cfg_out("%-12s", e.name[0] ? host_mode_name(e.host_mode) : "-");
            }
            cfg_out("\n");
        }
    }
    return 0;
}

int cfg_qry_hgrp_iscsi(const char *prog, ppcfgreq_t *r) {
    cfg_blocks blocks(r, 2);
    // The list stays in lb while hb is filled again for each host group.
    cfg_cmdblk_t &lb = blocks.at(0), &hb = blocks.at(1);   // the iSCSI list, one host group
    int rc = req_get_lun_port(&lb, prog);
    if (rc < 0) return rc;
    if ((rc = req_get_lun_grp_ln_iscsiname(&lb, prog)) < 0) return rc;
    const bool all = key_is(r, CFG_KEY_HGRP);
    bool header = false;
    for (int i = 0; i < lb.count && lb.list; i++) {
        hgrp_iscsi_ent_t e;
        hgrp_iscsi_entry(hgrp_iscsi_at(&lb, i), &e);
        if (!e.name[0] && !all) continue;
        if ((rc = read_hmo(hb, r->port, i, prog)) < 0) return rc;
        mark_exists(r, i);
        if (cfg_object_rsgrp(r, lun_hst_rsgid(hb.reply)) < 0) continue;
        if (!header) {
            cfg_out("PORT   GID  GROUP_NAME   IQN                        AMD  D  Serial# HMD          HMO_BITs\n");
            header = true;
        }
        const char *method = e.auth_method == 1 ? "CHAP" : e.auth_method == 2 ? "NONE" : e.auth_method == 3 ? "BOTH"
                                                                                                            : "-   ";
        const char d = e.chap_mode == 1 ? 'S' : e.chap_mode == 2 ? 'D' : '-';
        cfg_out("%6s %3d  %-12s %-26s %-4s %c %8d %-12s ", port_text(r->port, r->unit_id), i,
                e.name[0] ? cfg_shown(e.name).c_str() : "-", e.target[0] ? cfg_shown(e.target).c_str() : "-", method, d,
                lb.ans_serial, e.name[0] ? host_mode_name(hb.host_mode) : "-");
        // Here a blank follows each option, and a group without options leaves the column empty.
        for (int k = 0; k < HMO_OPTIONS; k++)
            if (bo::bit_msb(hb.hmo, (size_t)k)) cfg_out("%d ", k);
        cfg_out("\n");
    }
    return 0;
}
