// Handlers of what lives inside an NVM subsystem: its host NQNs (with their
// nick names), namespaces and namespace paths; their changes and queries.
// The queries print their header once per call, before their first row.
#include <cinttypes>
#include <cstring>
#include <string>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/nvmwalk.h"
#include "platform/excodes.h"
#include "requests/ldevmapreq.h"
#include "requests/nvmreq.h"

namespace {

bool opt_view(const ppcfgreq_t *r) { return cfg_has(*r, pg1_key) && r->pkey == CFG_KEY_OPT; }

void cfg_print_host_nqn_header(const ppcfgreq_t *r) {
    cfg_out("NVMSS_ID  NVMSS_NAME                  ");
    if (opt_view(r)) cfg_out("NICK_NAME                   ");
    cfg_out("HOST_NQN\n");
}
void cfg_print_host_nqn_row(const ppcfgreq_t *r, const nvmss_rec_t &s, const nvm_host_nqn_t &h) {
    cfg_out("%8d  %-27s", s.id, cfg_shown(s.name).c_str());
    if (opt_view(r)) cfg_out(" %-27s", h.nick[0] ? cfg_shown(h.nick).c_str() : "-");
    if (h.nqn[0]) cfg_out(" %s\n", cfg_shown(h.nqn).c_str());
    else cfg_out(" -\n");
}
void cfg_print_namespace_path_header() { cfg_out("NVMSS_ID  NVMSS_NAME                   NSID  LDEV#  HOST_NQN\n"); }
void cfg_print_namespace_path_row(const ppcfgreq_t *r, const nvmss_rec_t &s, const nvm_path_t &p, const char *nqn) {
    cfg_out("%8d  %-28s %4d  ", s.id, cfg_shown(s.name).c_str(), p.nsid);
    cfg_out(cfg_hex(r) ? "%5x  %s\n" : "%5d  %s\n", p.ldev, cfg_shown(nqn).c_str());
}
void cfg_print_namespace_header(const ppcfgreq_t *r) {
    cfg_out("NVMSS_ID  NVMSS_NAME                   NSID  LDEVID  CAPACITY(BLK)");
    cfg_out(opt_view(r) ? "  NS_NAME\n" : "\n");
}
void cfg_print_namespace_row(const ppcfgreq_t *r, const nvmss_rec_t &s, const nvm_namespace_t &e) {
    cfg_out("%8d  %-28s %4d  ", s.id, cfg_shown(s.name).c_str(), e.nsid);
    cfg_out(cfg_hex(r) ? "%6x " : "%6d ", e.ldev);
    cfg_out("%14" PRIu64, e.blocks);
    if (opt_view(r)) cfg_out("  %s", e.name[0] ? cfg_shown(e.name).c_str() : "-");
    cfg_out("\n");
}

// The request's subsystem for a query: its record, and false when the view
// shows nothing of it (undefined, or outside the user's resource groups).
int named_subsystem(const char *prog, nvm_view_t &v, nvmss_rec_t *s, bool *shown) {
    int rc = nvm_read_subsystem(prog, v, false, s, shown);
    if (rc < 0) return rc;
    *shown = *shown && s->defined;
    if (*shown) v.select((uint32_t)s->id);
    return 0;
}

// The namespace of the request's -pns_id, read with every resource group,
// and the resource group of its LDEV: the subsystem's changes check it when
// the page names one.
int ns_ldev_check(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = get_nvmss_info_namespace_all(&cb, prog);
    if (rc < 0) return rc;
    nvmss_rec_t page;
    nvmss_record(cb.reply, &page);
    const int entries = nvm_page_entries(cb.reply, NVM_NAMESPACES_PER_PAGE);
    nvm_namespace_t e;
    nvm_namespace_entry(cb.reply, 0, &e);
    // The LDEV is read on the array that answered for the namespace: its
    // serial number goes with the read (none when the namespace read sent
    // nothing and no array answered).
    if (cb.ans_serial != 0) cb.vserial_override = -1;
    if ((rc = req_ldev_map_ldev(&cb, e.ldev, r->unit_id, prog)) < 0) return rc;
    if (page.defined && entries != 0) return cfg_object_rsgrp(r, cb.ldev_rsgid);
    return 0;
}

}  // namespace

int cfg_reg_del_set_host_nqn(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    // A nick name is changed also on a subsystem outside the user's groups.
    int rc = nvm_change_subsystem(prog, cb);
    if (rc < 0 && !(rc == EX_EGPERM && r->action == CFG_A_SET)) return rc;
    if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_nvmss_host_nqn_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_nvmss_hostnqn_del(&cb, prog);
    case CFG_A_SET: return req_set_cli_param_set_nvmss_hostnqn_set(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_qry_host_nqn(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{[r] { cfg_print_host_nqn_header(r); }};
    nvm_view_t v(r);
    // The host NQNs of the view's subsystem; with 'match' only the request's.
    auto list = [&](bool match) {
        cfg_block blocks(&v.rec());
        return nvm_series(blocks, prog, req_get_usr_auth_get_nvmss_info_host_nqn, [&](wire_cref reply) {
            nvm_host_nqn_t n;
            nvm_host_nqn(reply, &n);
            if (n.present && (!match || strncmp(n.nqn, r->host_nqn, NVM_SUBSYSTEM_NQN_LEN) == 0)) {
                nvmss_rec_t page;
                nvmss_record(reply, &page);
                h();
                cfg_print_host_nqn_row(r, page, n);
            }
            return true;
        });
    };
    if (!nvm_named(*r)) return nvm_walk(prog, v, req_get_usr_auth_get_nvmss_list_def, [&](uint32_t) { return list(true); });
    nvmss_rec_t s;
    bool shown;
    int rc = named_subsystem(prog, v, &s, &shown);
    if (rc < 0 || !shown) return rc;
    return list(false);
}

int cfg_qry_namespace_path(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{cfg_print_namespace_path_header};
    nvm_view_t v(r);
    // A failed path read ends the paths of its host NQN and the listing goes
    // on; that failure is the handler's result, whatever follows.
    int kept = 0;
    // The paths of the view's host NQN, printed with 'shown' as the last column.
    auto paths = [&](const char *shown) {
        cfg_block blocks(&v.rec());
        int rc = nvm_series(blocks, prog, req_get_usr_auth_get_nvmss_info_namespacepath, [&](wire_cref reply) {
            nvmss_rec_t page;
            nvmss_record(reply, &page);
            const int n = nvm_page_entries(reply, NVM_PATHS_PER_PAGE);
            for (int i = 0; i < n; i++) {
                nvm_path_t p;
                nvm_path_entry(reply, i, &p);
                h();
                cfg_print_namespace_path_row(r, page, p, shown);
            }
            return true;
        });
        if (rc < 0 && kept == 0) kept = rc;
    };
    int rc;
    if (nvm_named(*r)) {
        nvmss_rec_t s;
        bool shown;
        if ((rc = named_subsystem(prog, v, &s, &shown)) < 0 || !shown) return rc;
        cfg_block blocks(&v.rec());
        rc = nvm_series(blocks, prog, req_get_usr_auth_get_nvmss_info_host_nqn, [&](wire_cref reply) {
            nvm_host_nqn_t n;
            nvm_host_nqn(reply, &n);
            if (!n.present) return true;
            ppcfgreq_t &c = v.rec();
            memset(c.host_nqn, 0, sizeof c.host_nqn);
            memcpy(c.host_nqn, n.nqn, sizeof c.host_nqn - 1);
            cfg_set(c, pg7_host_nqn);
            paths(n.nqn);
            return true;
        });
    } else {
        rc = nvm_walk(prog, v, req_get_usr_auth_get_nvmss_list_def, [&](uint32_t) {
            paths(r->host_nqn);
            return 0;
        });
    }
    return rc < 0 ? rc : kept;
}

int cfg_reg_del_namespace_path(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = nvm_change_subsystem(prog, cb);
    if (rc < 0) return rc;
    if ((rc = ns_ldev_check(prog, r)) < 0) return rc;
    if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_nvmss_namespacepath_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_nvmss_namespacepath_del(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_reg_del_set_namespace(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc;
    if (cfg_has(*r, pg1_ldev)) {
        if ((rc = req_ldev_map(&cb, prog)) < 0) return rc;
        ldev_map_info_t info;
        ldev_map_info(cb.reply, &info);
        if ((rc = cfg_object_rsgrp(r, info.rsgid)) < 0) return rc;
    } else if ((rc = ns_ldev_check(prog, r)) < 0) {
        return rc;
    }
    cfg_block_init(&cb, r);
    if ((rc = nvm_change_subsystem(prog, cb)) < 0) return rc;
    if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_nvmss_namespace_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_nvmss_namespace_del(&cb, prog);
    case CFG_A_SET: return req_set_cli_param_set_nvmss_namespace_set(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_qry_namespace(const char *prog, ppcfgreq_t *r) {
    nvm_header_t h{[r] { cfg_print_namespace_header(r); }};
    nvm_view_t v(r);
    auto one = [&]() {
        nvmss_rec_t s;
        bool shown;
        int rc = named_subsystem(prog, v, &s, &shown);
        if (rc < 0 || !shown) return rc;
        cfg_block blocks(&v.rec());
        return nvm_series(blocks, prog, get_nvmss_info_namespace, [&](wire_cref reply) {
            nvmss_rec_t page;
            nvmss_record(reply, &page);
            const int n = nvm_page_entries(reply, NVM_NAMESPACES_PER_PAGE);
            for (int i = 0; i < n; i++) {
                nvm_namespace_t e;
                nvm_namespace_entry(reply, i, &e);
                h();
                cfg_print_namespace_row(r, page, e);
            }
            return n > 0;
        });
    };
    if (nvm_named(*r)) return one();
    return nvm_walk(prog, v, req_get_usr_auth_get_nvmss_list_def, [&](uint32_t) { return one(); });
}

int cfg_qry_namespace_pkey_nvm_reservation(const char *, ppcfgreq_t *) { return 0; }
