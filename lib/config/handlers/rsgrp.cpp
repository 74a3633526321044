// Handlers of resource groups: lock and unlock one group or all of them
// (retried every 300 ms within -ptime while another user holds the lock),
// create, delete and change groups and move resources into and out of
// them (with a request ID where the unit offers it), and the two lists: the
// groups with their lock state, and with their virtual storage identity.
// Groups outside the user's resource groups are refused or left out.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/base/cfghdl.h"
#include "config/base/cfglook.h"
#include "config/handlers/cfghandlers.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/excodes.h"
#include "platform/procinfo.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/grpreq.h"
#include "requests/nvmreq.h"
#include "requests/usrauthreq.h"

namespace {

constexpr int LOCK_RETRY_MS = 300;
// The request-ID capability of resource-group changes: byte 3, bit 0x20.
constexpr int CAP_REQID_BYTE = 3;
constexpr uint8_t CAP_REQID_MASK = 0x20;
constexpr const char *REQID_VAR = "KLIVC_REQUEST_ID";
enum { LOCK_DONE = 0, LOCK_BUSY = 1, UNLOCK_NOT_LOCKED = 2 };

std::string shown(const char *text) { return cfg_shown(text); }

int answered_serial(const cfg_cmdblk_t &cb, const ppcfgreq_t *r) { return cb.ans_serial ? cb.ans_serial : r->serial; }

// The unit offers request IDs for resource-group changes to this login.
bool reqid_capable(const ppcfgreq_t *r) { return cfg_unit_cap(r, CAP_REQID_BYTE, CAP_REQID_MASK); }

// The RGID of -pname into the block: -51 for a name the array does not
// know, -55 for a group outside the user's.
int named_group(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb) {
    const int id = find_rsgrp_id_by_name(prog, r->unit_id, r->name, r);
    if (id < 0) return EX_ENOOBJ;
    cb.ldev_rsgid = id;
    return cfg_object_rsgrp(r, id);
}

bool names_resource(const ppcfgreq_t *r) {
    return cfg_has(*r, pg1_ldev) || cfg_has(*r, pg1_port) || cfg_has(*r, pg1_port_hgrp) || cfg_has(*r, pg2_rgrp) ||
           cfg_has(*r, pg2_egrp) || cfg_has(*r, pg7_nvm_subsystem_id) || cfg_has(*r, pg7_nvm_subsystem_name);
}

}  // namespace

int cfg_lock_unlock_rsgrp(const char *prog, ppcfgreq_t *r) {
    tm_stamp_t watch;
    tm_stamp(&watch);
    const int t0 = tm_elapsed(&watch);
    cfg_block cb(r);
    const bool all = r->cmd_code == CFG_CC_LOCK_RSGRP_ALL || r->cmd_code == CFG_CC_UNLOCK_RSGRP_ALL;
    int rc = 0;
    if (all) {
        cb.ldev_rsgid = -1;
    } else if ((rc = named_group(prog, r, cb)) < 0) {
        return rc;
    }
    const usr_auth_t *a = cfg_unit_auth(r);
    int state = LOCK_DONE, t = 0;
    bool tried = false;
    while (rc == 0) {
        if (tried && t - t0 > r->time_out) break;
        if (r->action == CFG_A_LOCK) {
            if ((rc = req_get_usr_auth_rsrcgrplock_lock(&cb, prog)) < 0) break;
            rc = 0;
            const rsrclock_reply_t rep = rsrclock_reply(cb.reply);
            state = rep.result;
            // Held by this login already: done.
            if (state == LOCK_BUSY && a && rep.owner == a->handle) state = LOCK_DONE;
        } else if (r->action == CFG_A_UNLOCK) {
            if ((rc = req_get_usr_auth_rsrcgrplock_unlock(&cb, prog)) < 0) break;
            rc = 0;
            state = rsrclock_reply(cb.reply).result;
            if (state == UNLOCK_NOT_LOCKED) state = LOCK_DONE;
            if (state == LOCK_BUSY) rc = EX_EACCES;
        } else {
            rc = EX_OPTINV;
        }
        if (rc != 0 || state == LOCK_DONE || r->time_out == 0 || cfg_noexe(r)) break;
        clk_sleep_ms(LOCK_RETRY_MS);
        t = tm_elapsed(&watch);
        tried = true;
    }
    if (rc == 0 && state != LOCK_DONE && !cfg_noexe(r)) rc = EX_EACCES;
    return rc;
}

int cfg_reg_del_set_map_unmap_rsgrp(const char *prog, ppcfgreq_t *r) {
    // The request-ID mode: asked with -prequest_id, or by the environment
    // where the unit offers it.
    bool reqid_mode = false;
    if (cfg_has(*r, pg5_request_id)) {
        if (cfg_unit_lacks(r, CAP_REQID_BYTE, CAP_REQID_MASK)) return EX_ENOSUP;
        reqid_mode = true;
    } else if (getenv(REQID_VAR) && reqid_capable(r)) {
        reqid_mode = true;
        cfg_set(*r, pg5_request_id);
        r->request_id = CFG_REQID_AUTO;
    }
    cfg_block cb(r);
    int rc;
    if (cfg_has(*r, pg7_nvm_subsystem_id) || cfg_has(*r, pg7_nvm_subsystem_name)) {
        if ((rc = get_nvmss_info_base(&cb, prog)) < 0) return rc;
        nvmss_rec_t ss;
        nvmss_record(cb.reply, &ss);
        if ((rc = cfg_object_rsgrp(r, ss.rsgid)) < 0) return rc;
        if (cfg_has(*r, pg7_nvm_subsystem_name)) r->nvmss_id = (uint32_t)ss.id;
        cfg_block_init(&cb, r);
    }
    switch (r->action) {
    case CFG_A_REG:
        if (names_resource(r) && (rc = named_group(prog, r, cb)) < 0) return rc;
        return req_set_cli_param_setrsrcgrp_reg(&cb, prog);
    case CFG_A_DEL:
        if ((rc = named_group(prog, r, cb)) < 0) return rc;
        return req_set_cli_param_setrsrcgrp_del(&cb, prog);
    case CFG_A_SET:
        if ((rc = named_group(prog, r, cb)) < 0) return rc;
        return req_set_cli_param_setrsrcgrp_set(&cb, prog);
    case CFG_A_MAP:
    case CFG_A_UNMAP:
        if (reqid_mode && cfg_has(*r, pg1_ldev) && (rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
        return r->action == CFG_A_MAP ? req_set_cli_param_setrsrcgrp_reg(&cb, prog)
                                      : req_set_cli_param_setrsrcgrp_del(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_qry_rsgrp(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_ext_getrsrcgrp(&cb, prog);
    if (rc < 0) return rc;
    const uint8_t *list = static_cast<const uint8_t *>(cb.list);
    // The lock state of each group is read on a private copy of the record.
    auto copy = std::make_unique<ppcfgreq_t>(*r);
    bool header = false;
    for (int i = 0; list && i < cb.count; i++) {
        const rsrcgrp_ent_t e = rsrcgrp_entry(list + (size_t)i * RSRCGRP_ITEM);
        copy->hgrp_id = e.id;
        cfg_block lb(copy.get());
        if ((rc = req_get_usr_auth_ext_rsrcgrplock(&lb, prog)) < 0) return rc;
        const uint8_t *rec = static_cast<const uint8_t *>(lb.list);
        std::string stat = "-", owner = "-", host = "-";
        if (rec) {
            const rsrcgrp_lock_t lk = rsrcgrp_lock_state(rec);
            if (lk.state == RSRCGRP_LOCKED) {
                stat = "Locked";
                if (lk.owner[0]) owner = shown(lk.owner);
                if (lk.host[0]) host = shown(lk.host);
            } else if (lk.state == RSRCGRP_UNLOCKED) {
                stat = "Unlocked";
            }
        }
        if (cfg_object_rsgrp(r, e.id) < 0) continue;   // not the user's: left out
        if (!header) {
            cfg_out("RS_GROUP            RGID   stat      Lock_owner     Lock_host      Serial#\n");
            header = true;
        }
        cfg_out("%-19s %4u   %-9s %-14s %-11s %10u\n", shown(e.name).c_str(), (unsigned)e.id, stat.c_str(), owner.c_str(),
                host.c_str(), (unsigned)answered_serial(cb, r));
    }
    return 0;
}

int cfg_qry_rsgrp_pkey_opt(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_getrsrcgrp_detail(&cb, prog);
    if (rc < 0) return rc;
    const uint8_t *list = static_cast<const uint8_t *>(cb.rsgrp_list);
    const int serial = answered_serial(cb, r);
    bool header = false;
    for (int i = 0; list && i < cb.count; i++) {
        const rsrcgrp_detail_t d = rsrcgrp_detail(list + (size_t)i * RSRCGRP_DETAIL_ITEM);
        if (cfg_object_rsgrp(r, d.id) < 0) continue;
        if (!header) {
            cfg_out("RS_GROUP            RGID   V_Serial#  V_ID   V_IF    Serial#\n");
            header = true;
        }
        const std::string name = shown(d.name);
        if (d.model == 0) {
            cfg_out("%-19s %4d           -  -      -    %10d\n", name.c_str(), d.id, serial);
            continue;
        }
        cfg_out("%-19s %4d  %10d  %-6s %1s    %10d\n", name.c_str(), d.id, (int)d.vserial, model_name_long(d.model),
                d.vif == 1 ? "Y" : d.vif == 2 ? "N" : "-", serial);
    }
    return 0;
}
