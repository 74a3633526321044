// What the session of a request may do on an array: whether the array
// requires a login, the session words a request carries, the user of a
// session with the resource groups and privileges it holds, the request IDs
// handed out; and the resource group of an LDEV. Every feature that checks
// a change asks here; the login itself (GET_USR_AUTH, SET_USR_AUTH) is
// exec_auth.cpp.
#include "auth.h"

#include <algorithm>
#include <cstring>

#include "access/opcodes.h"
#include "blocks.h"
#include "cfgblocks.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be16;

namespace {

// Arrays with users whose command device has the attributes 0x10 and 0x40,
// and those the scenario marks.
bool requires_login(const Array &a) {
    if (a.auth.require) return true;
    if (a.auth.users.empty()) return false;
    for (auto &[n, l] : a.ldevs)
        if (l.cmddev && (l.attr.value_or(a.attr) & kAttrLogin) == kAttrLogin) return true;
    return false;
}

bool port_class(int op) {
    return op == OP_GETJNLGINFO || op == OP_GETPOOLINFO || (op >= OP_PPC_PRIORITIZE && op <= OP_PPC_REGISTER) ||
           op == OP_GET_PPC_PRIORITY || op == OP_GET_LUN_WWN || (op >= OP_GET_LDEV_PPC_IO && op <= OP_LDEV_MAP) ||
           (op >= OP_LDEV_LIST && op <= OP_GET_PPC_IO_EXPORT) || op == OP_DKC_CACHE || op == OP_LDEV_LIST_EX ||
           (op >= OP_GET_LUN_PORT && op <= OP_SET_LUN_HST) || op == OP_MP_BUSY;
}

// The pair orders and the guard write: their session words at 468..471.
bool pair_order(int op) {
    return op == OP_CREATEPAIR || op == OP_SUSPPAIR || op == OP_ERASEPAIR || op == OP_SUSPPAIR_MARKER ||
           op == OP_SETHARDDATA;
}

}  // namespace

bool auth_forwarded(const DevBlock &req) {
    static const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    return pair_order(req.opcode) && memcmp(req.payload + pairsession::Words, ff, 4) == 0;
}

bool auth_session_words(const DevBlock &req, uint16_t &inc, uint16_t &hdl) {
    const int op = req.opcode;
    const uint8_t *p = req.payload;
    if ((op == OP_GET_CLI_PARAM || op == OP_GET_USR_AUTH || op == OP_SET_CLI_PARAM || op == OP_SET_USR_AUTH) &&
        req.kind == HeaderKind::Parameter) {
        inc = uint16_t(get_be16(req.hdr + session::HdrInc));
        hdl = uint16_t(get_be16(req.hdr + session::HdrHandle));
        return true;
    }
    if (op == OP_LDEV_MAP_ALL_LN) {
        inc = uint16_t(get_be16(p + session::MapAllLnInc));
        hdl = uint16_t(get_be16(p + session::MapAllLnHandle));
        return true;
    }
    if (op == OP_GETLDEV) {
        // Only the LUN-addressed read of a host group carries them: not the
        // port-flag read (LU 0 without a target), which the manager sends
        // on its own the first time it addresses a port.
        if (req.port < 10000 || (req.target == 0xFF && req.lu == 0)) return false;
        inc = uint16_t(get_be16(p + session::GetldevInc));
        hdl = uint16_t(get_be16(p + session::GetldevHandle));
        return true;
    }
    if (port_class(op)) {
        inc = uint16_t(get_be16(p + session::PortClassInc));
        hdl = uint16_t(get_be16(p + session::PortClassHandle));
        return true;
    }
    if (pair_order(op)) {
        inc = uint16_t(get_be16(p + pairsession::Inc));
        hdl = uint16_t(get_be16(p + pairsession::Handle));
        return true;
    }
    return false;
}

const SimUser *auth_user(const Array &a, const std::string &name) {
    for (auto &u : a.auth.users)
        if (u.name == name) return &u;
    return nullptr;
}

bool auth_required(const Array &a) { return requires_login(a); }

bool auth_group_allowed(const Array &a, uint16_t handle, int group) {
    if (!requires_login(a)) return true;
    const SimSession *s = nullptr;
    for (auto &x : a.auth.sessions)
        if (x.handle == handle) s = &x;
    const SimUser *u = s ? auth_user(a, s->user) : nullptr;
    return u && group >= 0 && group < int(u->rsrc.size()) * 8 && bo::bit_msb(u->rsrc.data(), size_t(group));
}

const std::vector<uint8_t> *auth_session_groups(const Array &a, const DevBlock &req) {
    if (!requires_login(a)) return nullptr;
    static const std::vector<uint8_t> none(128, 0);
    uint16_t inc = 0, hdl = 0;
    if (!auth_session_words(req, inc, hdl)) return &none;
    for (auto &s : a.auth.sessions)
        if (s.handle == hdl) {
            const SimUser *u = auth_user(a, s.user);
            return u ? &u->rsrc : &none;
        }
    return &none;
}

bool auth_change_allowed(const Array &a, const DevBlock &req, int group) {
    uint16_t inc = 0, hdl = 0;
    if (!auth_session_words(req, inc, hdl)) return !requires_login(a);
    return auth_group_allowed(a, hdl, group);
}

// A change under a request ID runs to its end here, so the ID goes back to
// the pool the array hands IDs out of, as an array's does once the request
// is done: a site runs any number of asynchronous changes.
bool auth_take_reqid(Array &a, uint32_t id) {
    if (a.auth.granted.erase(id) != 1) return false;
    a.auth.reqids++;
    return true;
}

int rsgroup_range_owner(const Array &a, int ldev) {
    for (auto &g : a.grp.rsgroups)
        for (auto &[f, l] : g.ldevs)
            if (ldev >= f && ldev <= l) return g.id;
    return -1;
}

int ldev_rsgid(const Array &a, int ldev) {
    auto it = a.auth.ldev_rsgid.find(ldev);
    if (it != a.auth.ldev_rsgid.end()) return it->second;
    auto p = a.pair.rsgroup.find(ldev);
    if (p != a.pair.rsgroup.end()) return p->second;
    return std::max(rsgroup_range_owner(a, ldev), 0);
}

bool auth_session_capable(const Array &a, const DevBlock &req, int k, uint8_t bit) {
    uint16_t inc = 0, hdl = 0;
    if (!requires_login(a) || !auth_session_words(req, inc, hdl)) return false;
    return (auth_user_priv(a, hdl, k) & bit) != 0;
}

uint8_t auth_user_priv(const Array &a, uint16_t handle, int k) {
    if (!requires_login(a)) return 0xFF;
    const SimSession *s = nullptr;
    for (auto &x : a.auth.sessions)
        if (x.handle == handle) s = &x;
    const SimUser *u = s ? auth_user(a, s->user) : nullptr;
    return u && k >= 0 && k < int(u->priv.size()) ? u->priv[size_t(k)] : 0;
}

const SimSession *auth_session(const Array &a, uint16_t handle) {
    for (auto &s : a.auth.sessions)
        if (s.handle == handle) return &s;
    return nullptr;
}

}  // namespace sim
