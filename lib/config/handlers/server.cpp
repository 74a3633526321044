// Handlers of servers, the array's records of its hosts: register, delete,
// change and connect a server, the server list (by server ID, by name with
// KLIVC_SORT_SERVERNAME, in the array's own order with KLIVC_INNER_SERVERID),
// optionally with its interface flag, and the detail of one server. They
// need every resource group of the user while the resource groups are
// checked.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/srvreq.h"

namespace {

constexpr int RSGIDS = 1024;
constexpr int STS_RSV = 0, STS_NAMED = 6;
constexpr const char *kStsNames[STS_NAMED] = {" RSV", " ILU", " IOT", " IOP", " RCV", " DGG1"};

// An entry of the server list: by the array's index.
struct server_ent_t {
    int index;
    int32_t id;   // -1: no server
    char name[SERVER_NAME_LEN + 1];
    uint8_t if_type;
};

// 0, or -55 at the first resource group the user may not use.
int every_group(const ppcfgreq_t *r) {
    for (int g = 0; g < RSGIDS; g++) {
        int rc = cfg_object_rsgrp(r, g);
        if (rc < 0) return rc;
    }
    return 0;
}

// The orders of the list: by server ID (signed), by name (byte-wise).
int compare(const server_ent_t *a, const server_ent_t *b) { return a->id < b->id ? -1 : a->id > b->id ? 1 : 0; }
int compare2(const server_ent_t *a, const server_ent_t *b) { return strcmp(a->name, b->name); }

char if_char(uint8_t v) { return v == 1 ? 'E' : v == 0 ? 'D' : '-'; }

}  // namespace

int cfg_reg_del_set_conn_server(const char *prog, ppcfgreq_t *r) {
    int rc = every_group(r);
    if (rc < 0) return rc;
    cfg_block cb(r);
    if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_srv_id_reg_server(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_srv_id_del_server(&cb, prog);
    case CFG_A_SET:
    case CFG_A_CONN: return req_set_cli_param_set_srv_info(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_qry_server_pkey_opt(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_usr_auth_get_server(&cb, r->server_id, r->server_name, prog);
    if (rc < 0) return rc;
    server_rec_t s;
    server_record(cb.reply, &s);
    if (!s.name[0]) return EX_ENOOBJ;
    if ((rc = every_group(r)) < 0) return rc;
    const bool rsv = server_sts(s, STS_RSV);
    cfg_out("SRV_ID : %d\n", s.id);
    cfg_out("NAME : %s\n", cfg_shown(s.name).c_str());
    cfg_out("STS :");
    for (int b = 0; b < STS_NAMED; b++)
        if (server_sts(s, b)) cfg_out("%s", kStsNames[b]);
    cfg_out("\n");
    cfg_out("PROTOCOL : %s\n", rsv ? "-" : s.protocol == 1 ? "FIBRE" : s.protocol == 2 ? "ISCSI" : "-");
    if (rsv) cfg_out("OS : -\n");
    else if (host_mode_named(s.os_type)) cfg_out("OS : %s\n", host_mode_name(s.os_type));
    else cfg_out("OS : 0x%02x\n", s.os_type);
    cfg_out("OS_OPT : ");
    if (rsv) {
        cfg_out("-");
    } else {
        for (int n = 0; n < server_opt_bits(s); n++)
            if (server_opt(s, n)) cfg_out("%d ", n);
    }
    cfg_out("\n");
    return 0;
}

int cfg_qry_server_pkey_if(const char *prog, ppcfgreq_t *r) {
    if (every_group(r) < 0) return 0;
    cfg_block cb(r);
    int rc = req_get_usr_auth_get_bitmap(&cb, BITMAP_KIND_SERVERS, BITMAP_ARG_SERVERS, prog);
    if (rc < 0) return rc;
    std::vector<server_ent_t> list(SERVER_ENTRIES);
    int failed = 0;
    for (int i = 0; i < SERVER_ENTRIES; i++) {
        server_ent_t &e = list[(size_t)i];
        e = server_ent_t{i, -1, {}, 0};
        if (failed || !server_bitmap_has(cb.bitmap, i)) continue;
        if ((rc = req_get_usr_auth_get_server_inner(&cb, i, prog)) < 0) {
            failed = rc;   // the entries not read yet stay absent
            continue;
        }
        server_rec_t s;
        server_record(cb.reply, &s);
        memcpy(e.name, s.name, sizeof e.name);
        if (s.name[0]) {
            e.id = s.id;
            e.if_type = s.if_type;
        }
    }
    const bool inner = getenv("KLIVC_INNER_SERVERID") != nullptr;
    if (!inner) {
        const bool by_name = getenv("KLIVC_SORT_SERVERNAME") != nullptr;
        std::stable_sort(list.begin(), list.end(), [by_name](const server_ent_t &a, const server_ent_t &b) {
            return (by_name ? compare2(&a, &b) : compare(&a, &b)) < 0;
        });
    }
    const bool key = cfg_has(*r, pg1_key);
    bool header = false;
    for (const server_ent_t &e : list) {
        if (e.id == -1) continue;
        if (!header) cfg_out(inner ? "INR EXT_ID NAME\n" : key ? "SRV_ID NAME             IF\n" : "SRV_ID NAME\n");
        header = true;
        const std::string name = cfg_shown(e.name);
        if (inner) cfg_out("%3d %6u \"%s\"\n", e.index, (unsigned)e.id, name.c_str());
        else if (key) cfg_out("%6u %-16s %1c\n", (unsigned)e.id, name.c_str(), if_char(e.if_type));
        else cfg_out("%6u \"%s\"\n", (unsigned)e.id, name.c_str());
    }
    return failed;
}

int cfg_qry_server(const char *prog, ppcfgreq_t *r) { return cfg_qry_server_pkey_if(prog, r); }
