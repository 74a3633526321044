// Handlers of NVM subsystems and their ports: register, delete and change a
// subsystem, bind and unbind a port, the subsystem list and its views
// (-pkey detail, opt, namespace, port, undefined), and the subsystems a port
// is bound to. The views print their header once per call, before their
// first row.
#include <string>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/nvmwalk.h"
#include "platform/excodes.h"
#include "requests/ldevmapreq.h"
#include "requests/nvmreq.h"
#include "requests/portreq.h"
#include "access/portname.h"

namespace {

// A view pairs an nvm_header_t with a print callback, and each_subsystem runs the callback on the
// one subsystem the request names or on those nvm_walk selects from a list. The reads work on the
// private copy in nvm_view_t, so a walk leaves the caller's record as it was. A callback calls the
// header just before a row, and a negative result from it ends the view. The two change handlers
// read the subsystem and check resource groups first, then take a request ID, and only then send
// the change that r->action selects.
const char *on_off_word(int v) { return v == 1 ? "ENABLE" : v == 2 ? "DISABLE" : "-"; }

// The host-mode option numbers set, joined by ':'; "-" for none.
std::string hmo_text(const nvmss_rec_t &s) {
    // The separator goes in only when t already holds a number, so bits 0 and 2 give "0:2" with no
    // colon at either end.
    std::string t;
    for (int n = 0; n < NVM_HMO_BITS; n++) {
        if (!nvmss_hmo(s, n)) continue;
        if (!t.empty()) t += ":";
        t += std::to_string(n);
    }
    return t.empty() ? "-" : t;
}

// A null name is replaced here because the row passes the result to a %s field.
const char *port_word(int port) {
    const char *n = portno_to_name(port, 0);
    return n ? n : "-";
}

void cfg_print_nvmss_header() {
    cfg_out("NVMSS_ID  RGID  NVMSS_NAME                   SECURITY T10PI    HMD         HMO_BITs\n");
}
void cfg_print_nvmss_row(const nvmss_rec_t &s) {
    cfg_out("%8d  %4d  %-28s %-7s  %-7s  %-11s ", s.id, s.rsgid, cfg_shown(s.name).c_str(), on_off_word(s.security),
            on_off_word(s.t10pi), host_mode_name(s.host_mode));
    cfg_out("%s\n", hmo_text(s).c_str());
}
void cfg_print_nvmss_undefined_row(const nvmss_rec_t &s) {
    cfg_out("%8d  %4d  -                            -        -        -           -\n", s.id, s.rsgid);
}
void cfg_print_nvmss_opt_header() { cfg_out("NVMSS_ID  NVMSS_NAME                   NVMSS_NQN\n"); }
void cfg_print_nvmss_opt_row(const nvmss_rec_t &s) {
    cfg_out("%8d  %-28s %s\n", s.id, cfg_shown(s.name).c_str(), cfg_shown(s.nqn).c_str());
}
void cfg_print_nvmss_namespace_header() { cfg_out("NVMSS_ID  NVMSS_NAME                   NSID  LDEVID\n"); }
void cfg_print_nvmss_namespace_row(const ppcfgreq_t *r, const nvmss_rec_t &s, const nvm_namespace_t &e) {
    cfg_out("%8d  %-28s %4d  ", s.id, cfg_shown(s.name).c_str(), e.nsid);
    // LDEV 255 prints as ff when cfg_hex(r) holds and as 255 otherwise, in six places either way.
    cfg_out(cfg_hex(r) ? "%6x\n" : "%6d\n", e.ldev);
}
void cfg_print_nvmss_port_header() { cfg_out("PORT   NVMSS_ID  NVMSS_NAME\n"); }
void cfg_print_nvmss_port_row(int port, const nvmss_rec_t &s) {
    cfg_out("%-6s %8d  %s\n", port_word(port), s.id, cfg_shown(s.name).c_str());
}
void cfg_print_nvmss_undefined_id_header() { cfg_out("NVMSS_ID\n"); }
void cfg_print_nvmss_undefined_id_row(int32_t id) { cfg_out("%8d\n", id); }

// A view of one subsystem each: the walk of the list's IDs, or the one the
// request names (outside the user's resource groups: nothing); print()
// decides what the subsystem shows.
int each_subsystem(const char *prog, ppcfgreq_t *r, nvm_list_fn list, bool all,
                   const std::function<int(nvm_view_t &, const nvmss_rec_t &)> &print) {
    nvm_view_t v(r);
    // The ID argument goes unused because nvm_walk has already selected it in v, where the read
    // finds it.
    auto one = [&](uint32_t) {
        nvmss_rec_t s;
        bool shown;
        int rc = nvm_read_subsystem(prog, v, all, &s, &shown);
        if (rc < 0) return rc;
        return print(v, s);
    };
    // A named request does not touch list, so a caller that has ruled out the unnamed case may
    // pass a null one. The copy in v already carries the name or ID, so no select() is needed.
    if (!nvm_named(*r)) return nvm_walk(prog, v, list, one);
    nvmss_rec_t s;
    bool shown;
    int rc = nvm_read_subsystem(prog, v, all, &s, &shown);
    if (rc < 0 || !shown) return rc;
    return print(v, s);
}

// The ports bound to a subsystem, one row each (one port only when the
// request names it).
int port_rows(const nvmss_rec_t &s, nvm_header_t &h, int only) {
    if (!s.defined) return 0;
    for (int p = 0; p < NVM_PORTS; p++) {
        // A negative only lets every bound port through; with only == 3, port 3 alone passes, and
        // just when it is bound to s.
        if (!nvmss_port(s, p) || (only >= 0 && p != only)) continue;
        // Called after the filters, so subsystems without a matching port leave the header
        // unprinted.
        h();
        cfg_print_nvmss_port_row(p, s);
    }
    return 0;
}

}  // namespace

int cfg_qry_nvm_subsystem(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{cfg_print_nvmss_header};
    return each_subsystem(prog, r, req_get_usr_auth_get_nvmss_list_def, false, [&](nvm_view_t &, const nvmss_rec_t &s) {
        // A named request bypasses the list, so the record's own state has to be tested here as
        // well.
        if (!s.defined) return 0;
        h();
        cfg_print_nvmss_row(s);
        return 0;
    });
}

int cfg_qry_nvm_subsystem_pkey_detail(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{cfg_print_nvmss_header};
    return each_subsystem(prog, r, req_get_usr_auth_get_nvmss_list_all, false, [&](nvm_view_t &, const nvmss_rec_t &s) {
        h();
        // Undefined subsystems keep a row of dashes here, where the plain view drops them.
        if (s.defined) cfg_print_nvmss_row(s);
        else cfg_print_nvmss_undefined_row(s);
        return 0;
    });
}

int cfg_qry_nvm_subsystem_pkey_opt(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{cfg_print_nvmss_opt_header};
    return each_subsystem(prog, r, req_get_usr_auth_get_nvmss_list_def, false, [&](nvm_view_t &, const nvmss_rec_t &s) {
        if (!s.defined) return 0;
        h();
        cfg_print_nvmss_opt_row(s);
        return 0;
    });
}

int cfg_qry_nvm_subsystem_pkey_namespace(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{cfg_print_nvmss_namespace_header};
    return each_subsystem(prog, r, req_get_usr_auth_get_nvmss_list_def, false, [&](nvm_view_t &v, const nvmss_rec_t &s) {
        if (!s.defined) return 0;
        // The block sits on the view's own record, which holds the subsystem being printed, so the
        // series reads that subsystem's namespaces.
        cfg_block blocks(&v.rec());
        return nvm_series(blocks, prog, get_nvmss_info_namespace, [&](wire_cref reply) {
            const int n = nvm_page_entries(reply, NVM_NAMESPACES_PER_PAGE);
            for (int i = 0; i < n; i++) {
                nvm_namespace_t e;
                nvm_namespace_entry(reply, i, &e);
                h();
                cfg_print_nvmss_namespace_row(r, s, e);
            }
            // An empty portion stops the series even if its reply says that more follow.
            return n > 0;
        });
    });
}

int cfg_qry_nvm_subsystem_pkey_port(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{cfg_print_nvmss_port_header};
    return each_subsystem(prog, r, req_get_usr_auth_get_nvmss_list_def, true,
                          [&](nvm_view_t &, const nvmss_rec_t &s) { return port_rows(s, h, -1); });
}

int cfg_qry_nvm_subsystem_port(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{cfg_print_nvmss_port_header};
    // With a subsystem named, r->port is ignored and all its bound ports are shown; without one,
    // port_rows filters each listed subsystem on r->port.
    const int only = nvm_named(*r) ? -1 : r->port;
    return each_subsystem(prog, r, req_get_usr_auth_get_nvmss_list_def, true,
                          [&](nvm_view_t &, const nvmss_rec_t &s) { return port_rows(s, h, only); });
}

int cfg_qry_nvm_subsystem_pkey_undefined(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{cfg_print_nvmss_undefined_id_header};
    if (!nvm_named(*r)) {
        nvm_view_t v(r);
        // The list alone answers the question, so its IDs are printed without a base read for
        // each.
        return nvm_walk(prog, v, req_get_usr_auth_get_nvmss_list_undef, [&](uint32_t id) {
            h();
            cfg_print_nvmss_undefined_id_row((int32_t)id);
            return 0;
        });
    }
    // The null list is not called: this point is reached only when the request names a subsystem,
    // and each_subsystem then skips the walk.
    return each_subsystem(prog, r, nullptr, false, [&](nvm_view_t &, const nvmss_rec_t &s) {
        if (s.defined) return 0;
        h();
        cfg_print_nvmss_undefined_id_row(s.id);
        return 0;
    });
}

int cfg_reg_del_set_nvm_subsystem(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = nvm_change_subsystem(prog, cb);
    if (rc < 0) return rc;
    // When the request carries a group ID, that group must pass the check too, not just the one
    // the subsystem is in now.
    if (cfg_has(*r, pg2_rgid) && (rc = cfg_object_rsgrp(r, r->rgid)) < 0) return rc;
    if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_nvmss_info_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_nvmss_info_del(&cb, prog);
    case CFG_A_SET: return req_set_cli_param_set_nvmss_info_set(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_reg_del_nvm_subsystem_port(const char *prog, ppcfgreq_t *r) {
    // Two blocks keep the port lookup apart from the change, so the port, LUN and host group set
    // for the lookup stay out of the block that is sent.
    cfg_blocks blocks(r, 2);
    cfg_cmdblk_t &pb = blocks.at(0), &cb = blocks.at(1);
    pb.port = r->port;
    pb.lun = 0;
    pb.hgrp = -1;
    int rc = get_lun_ldevs(&pb, prog);
    if (rc < 0) return rc;
    // Both ends of the binding are checked: the port's group here, then the subsystem's group in
    // nvm_change_subsystem.
    if ((rc = cfg_object_rsgrp(r, pb.port_rsgid)) < 0) return rc;
    if ((rc = nvm_change_subsystem(prog, cb)) < 0) return rc;
    if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_nvmss_port_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_nvmss_port_del(&cb, prog);
    default: return EX_OPTINV;
    }
}
