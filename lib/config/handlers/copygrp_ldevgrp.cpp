// Handlers of copy groups (named pairs of device groups, each with an MU#
// and a journal) and device groups (named sets of LDEVs): register, delete
// and list them, and the checks that refuse a device group or copy group
// one of whose LDEVs lies outside the user's resource groups (the lists
// leave such a group out).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "access/klivpprc.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/byteorder.h"
#include "access/clipage.h"
#include "platform/excodes.h"
#include "requests/cfglist.h"
#include "requests/grpreq.h"
#include "requests/ldevmapreq.h"
#include "requests/pairrec.h"

namespace {

// Upper bound on the characters taken from a group name when it is copied into a request; as a
// printf precision it also keeps the copy from reading further into the source.
constexpr int NAME_LEN = 32;

// A member without an LDEV (its address word), the MU kinds and the journal
// of none.
constexpr int NO_LDEV = 0xFFFE;
constexpr uint8_t MU_REMOTE = 0xFE, MU_LOCAL = 0;
constexpr uint16_t NO_JNL = 0xFFFF;

std::string shown(const std::string &s) { return cfg_shown(s.c_str()); }

// The serial the block was answered with wins; zero there means none was filled in, and the serial
// of the request is printed instead.
int answered_serial(const cfg_cmdblk_t &cb, const ppcfgreq_t *r) { return cb.ans_serial ? cb.ans_serial : r->serial; }

// The records come from calloc, so the smart pointer has to release them with free and not with
// delete.
struct pv_free {
    void operator()(pairvol_t *p) const { free(p); }
};

// The MU# text of an LDEV group of a copy group (its kind, its number) and
// the journal text.
std::string mu_text(const cpygrp_ldevg_t &g) {
    // The first byte selects the form and the second is the number: {0xFE, 1} gives "h1", {0, 1}
    // gives "1", and any other kind gives "-" whatever the number.
    const uint8_t kind = g.mu[0], mu = g.mu[1];
    char t[8];
    if (kind == MU_REMOTE) snprintf(t, sizeof t, "h%u", mu);
    else if (kind == MU_LOCAL) snprintf(t, sizeof t, "%u", mu);
    else snprintf(t, sizeof t, "-");
    return t;
}

std::string jnl_text(const cpygrp_ldevg_t &g) {
    // The journal number is stored big-endian: bytes 00 0A print as "10", while FF FF is the mark
    // of no journal and prints as "-".
    const uint16_t jnl = (uint16_t)bo::get_be16(g.jnl);
    char t[8];
    if (jnl == NO_JNL) snprintf(t, sizeof t, "-");
    else snprintf(t, sizeof t, "%u", jnl);
    return t;
}

}  // namespace

// Reads the members of one device group and asks for the resource group of each member's LDEV. The
// first failure ends the walk and is returned, so callers can tell EX_EGPERM (a member out of the
// user's reach) from a failed request. Zero means that no check applies or that no member was
// refused.
int check_ldevgrp_members(const char *prog, ppcfgreq_t *r, const char *ldevgrp) {
    if (!cfg_rsgrp_login_check(r)) return 0;
    // The lookup needs its own name and name flag, so it works on a copy; the caller's request may
    // hold a copy group's name at this point and is still needed unchanged afterwards.
    auto copy = std::make_unique<ppcfgreq_t>(*r);
    cfg_set(*copy, pg1_name);
    snprintf(copy->name, sizeof copy->name, "%.*s", NAME_LEN, ldevgrp);
    cfg_block cb(copy.get());
    int rc = klivgetldevgrp_retry(&cb, prog);
    if (rc < 0) return rc;
    std::unique_ptr<pairvol_t, pv_free> pv(static_cast<pairvol_t *>(calloc(1, sizeof(pairvol_t))));
    if (!pv) return EX_ENOMEM;
    const uint8_t *list = static_cast<const uint8_t *>(cb.list);
    for (int i = 0; list && i < cb.count; i++) {
        const ldevgrp_rec_t e = ldevgrp_rec_decode(list + (size_t)i * LDEVGRP_ITEM);
        // An entry without an LDEV has nothing to map, so a group made up of such entries passes
        // the check.
        if (e.addr == NO_LDEV) continue;
        // One record serves all members; clearing it keeps the resource group and other answers of
        // the previous LDEV out of the next request.
        memset(pv.get(), 0, sizeof(pairvol_t));
        pv->auth_ctx1 = r;
        pv->l_rsp_serial = cb.ans_serial;
        pv->tag = PPRC_TAG_ANSWERED;
        if ((rc = req_ldev_map_dev(pv.get(), e.ldev, r->unit_id, prog)) < 0) return rc;
        if ((rc = cfg_object_rsgrp(r, pv->l_ldev_rsgid)) < 0) return rc;
    }
    return 0;
}

// Looks up the one copy group by name and checks the members of its two device groups in turn. An
// empty name marks an unused side and is passed over; a refusal of the first group returns before
// the second is read.
int check_copygrp_ldevgrps(const char *prog, ppcfgreq_t *r, const char *copygrp) {
    if (!cfg_rsgrp_login_check(r)) return 0;
    cfg_block cb(r);
    int rc = req_get_cli_param_ext_getcpygrp_one(&cb, copygrp, prog);
    if (rc < 0) return rc;
    const cpygrp_rec_t rec = cpygrp_rec_decode(cli_page_decode(cb.reply).records);
    const std::string first = rec.ldevg[0].name, second = rec.ldevg[1].name;
    if (!first.empty() && (rc = check_ldevgrp_members(prog, r, first.c_str())) != 0) return rc;
    return second.empty() ? 0 : check_ldevgrp_members(prog, r, second.c_str());
}

// Both actions first check the device groups the copy group already has, so a user can neither
// delete nor re-register one that reaches outside the user's resource groups. A registration then
// also checks the device groups named in the request, since these are not yet part of the stored
// record.
int cfg_reg_del_copygrp(const char *prog, ppcfgreq_t *r) {
    const bool checked = cfg_rsgrp_login_check(r);
    int rc;
    if (checked && (rc = check_copygrp_ldevgrps(prog, r, r->name)) != 0) return rc;
    cfg_block cb(r);
    switch (r->action) {
    case CFG_A_REG:
        if (checked) {
            if (r->name2[0] && (rc = check_ldevgrp_members(prog, r, r->name2)) != 0) return rc;
            if (r->name3[0] && (rc = check_ldevgrp_members(prog, r, r->name3)) != 0) return rc;
        }
        return req_set_cli_param_setcpygrp_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_setcpygrp_del(&cb, prog);
    default: return EX_OPTINV;
    }
}

// For a checked user both the LDEV of the request and the members the group already has must be
// within reach before anything is changed. An action other than register or delete skips the
// checks and ends in EX_OPTINV without a request being sent.
int cfg_reg_del_ldevgrp(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc;
    if (cfg_rsgrp_login_check(r) && (r->action == CFG_A_REG || r->action == CFG_A_DEL)) {
        if ((rc = req_ldev_map(&cb, prog)) < 0) return rc;
        ldev_map_info_t info;
        ldev_map_info(cb.reply, &info);
        if ((rc = cfg_object_rsgrp(r, info.rsgid)) < 0) return rc;
        if ((rc = check_ldevgrp_members(prog, r, r->name)) != 0) return rc;
        // The block still holds the answer of the LDEV map read, so it is set up afresh before it
        // carries the change request.
        cfg_block_init(&cb, r);
    }
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_setldevgrp_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_setldevgrp_del(&cb, prog);
    default: return EX_OPTINV;
    }
}

// Prints one row for each named device group of each visible copy group. A copy group disappears
// as a whole when either of its device groups is refused, because a single row would already
// reveal the pair; a failure other than EX_EGPERM ends the list.
int cfg_qry_copygrp(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_ext_getcpygrp(&cb, prog);
    if (rc < 0) return rc;
    const bool checked = cfg_rsgrp_login_check(r);
    const int serial = answered_serial(cb, r);
    const uint8_t *list = static_cast<const uint8_t *>(cb.list);
    bool header = false;
    for (int i = 0; list && i < cb.count; i++) {
        const cpygrp_rec_t e = cpygrp_rec_decode(list + (size_t)i * CPYGRP_ITEM);
        bool hidden = false;
        for (const cpygrp_ldevg_t &g : e.ldevg) {
            // Once one side is refused the other is not checked, which saves its member requests.
            if (!checked || !g.name[0] || hidden) continue;
            rc = check_ldevgrp_members(prog, r, g.name);
            if (rc == EX_EGPERM) hidden = true;
            else if (rc != 0) return rc;
        }
        if (hidden) continue;
        for (const cpygrp_ldevg_t &g : e.ldevg) {
            if (!g.name[0]) continue;
            // The header waits for the first real row, so a list that is empty or wholly hidden
            // prints nothing.
            if (!header) {
                cfg_out("COPY_GROUP                   LDEV_GROUP                   MU# JID# Serial#\n");
                header = true;
            }
            cfg_out("%-28s %-28s %3s %4s %7u\n", shown(e.name).c_str(), shown(g.name).c_str(), mu_text(g).c_str(),
                    jnl_text(g).c_str(), (unsigned)serial);
        }
    }
    return 0;
}

// Has two forms: with a name, one row for each member that has an LDEV, after a single check of
// the group up front; without a name, one row for each group, with the check made group by group
// and refused groups left out.
int cfg_qry_ldevgrp(const char *prog, ppcfgreq_t *r) {
    const bool named = cfg_has(*r, pg1_name);
    if (named && !r->name[0]) return 0;
    const bool checked = cfg_rsgrp_login_check(r);
    int rc;
    if (named && checked && (rc = check_ldevgrp_members(prog, r, r->name)) != 0) return rc;
    cfg_block cb(r);
    if ((rc = klivgetldevgrp_retry(&cb, prog)) < 0) return rc;
    const int serial = answered_serial(cb, r);
    const uint8_t *list = static_cast<const uint8_t *>(cb.list);
    bool header = false;
    std::string last;   // the list of all groups names a group once for each of its members
    for (int i = 0; list && i < cb.count; i++) {
        const ldevgrp_rec_t e = ldevgrp_rec_decode(list + (size_t)i * LDEVGRP_ITEM);
        if (e.addr == NO_LDEV) continue;
        const std::string name = e.devname;
        if (cb.safe_paging && name.empty()) continue;
        char ldev[8];
        // The number follows the user's choice of base: LDEV 255 appears as "ff" in hexadecimal
        // and as "255" otherwise.
        snprintf(ldev, sizeof ldev, cfg_hex(r) ? "%x" : "%u", (unsigned)e.ldev);
        if (named) {
            if (!header) {
                cfg_out("LDEV_GROUP                   LDEV_NAME                    LDEV#    Serial#\n");
                header = true;
            }
            cfg_out("%-28s %-28s %5s %10u\n", shown(r->name).c_str(), shown(name).c_str(), ldev, (unsigned)serial);
            continue;
        }
        // Only neighbouring repeats are folded, so this relies on the members of a group standing
        // together: A, A, B gives A and B, but A, B, A would give A twice. The test on i keeps a
        // first entry with an empty name from matching the initial value of last.
        if (i > 0 && name == last) continue;
        // Remembered before the check, so that a refused group is not checked again for each of
        // its remaining members.
        last = name;
        if (checked) {
            rc = check_ldevgrp_members(prog, r, name.c_str());
            if (rc == EX_EGPERM) continue;
            if (rc != 0) return rc;
        }
        if (!header) {
            cfg_out("LDEV_GROUP                   Serial#\n");
            header = true;
        }
        cfg_out("%-25s %10u\n", shown(name).c_str(), (unsigned)serial);
    }
    return 0;
}
