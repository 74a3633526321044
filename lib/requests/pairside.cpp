// What the pair change requests share (pairside.h).
#include "requests/pairside.h"

#include <cstring>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "requests/cfgframe.h"
#include "requests/grpctx.h"

namespace {

// Shared steps of the create, split and delete requests. A caller wraps one half of a device entry
// as the own volume, pair_frame_init fills the request context from it, the pair_put_ helpers
// write addresses, serial numbers and session words into the command block, and pair_send
// exchanges the frame. In collection mode pair_collect instead marks, in the group context, the
// device that speaks for a unit node or the group. pair_each runs a request form over the group's
// devices.
constexpr uint8_t F_LDEV_ADDRESSED = 0x20;
constexpr uint8_t DEVBYTE_NONE = 0xFF;
constexpr int PORT_HG_UNIT = 10000;                    // port code = (host group + 1) x 10000 + port

}  // namespace

uint16_t pair_side_t::first_ldev() const { return getldev_ldev_at(ldev_blk(), 0); }
uint8_t pair_side_t::first_ldev_hi() const { return (uint8_t)(first_ldev() >> 8); }
uint8_t pair_side_t::first_ldev_lo() const { return (uint8_t)first_ldev(); }
bool pair_side_t::ctg16() const { return mwx_attr() != 0 && getldev_max_ctg16(ldev_blk()) != 0; }

bool pair_first_case(const grpctx_t &g, const pairvol_t &pv) {
    return pv.copy_kind != 0 && g.opt && (g.opt->mu != -1 || (g.opt->flags & POPT_LOCAL));
}

// The caller sets f.remote first: it picks which of the two frames is prepared, and ctx() and b()
// follow the same choice.
void pair_frame_init(pair_frame_t &f, const grpctx_t &g, const pair_side_t &own, int op, bool first) {
    pprc_cmd_t *c;
    if (f.remote) {
        rframe_init(&f.r, g.group_name);
        c = &f.r.ctx;
    } else {
        memset(&f.l, 0, sizeof f.l);
        c = &f.l.ctx;
    }
    const pairvol_t &pv = own.pv;
    c->opcode = (uint8_t)op;
    memcpy(c->devname, pv.dev_name, frame_name_len(pv.dev_name, sizeof pv.dev_name - 1));
    c->serial = own.serial();
    c->port = first ? own.pvol_port() : own.port();
    c->targ = first ? own.pvol_target() : own.target();
    c->lun = first ? own.pvol_lun() : own.lun();
    c->mu = own.mu();
    c->ldev = first ? (uint16_t)own.pvol_ldev() : own.first_ldev();
    c->flags = (uint8_t)(pv.copy_kind | F_LDEV_ADDRESSED);
    // Only a local request through the reported P-VOL carries 0 here; the other three combinations
    // carry the half's own value.
    c->slpr = (uint8_t)((f.remote || !first) ? own.slpr() : 0);
    c->fctbl = first ? FC_NO_CONVERSION : own.fctbl();
    c->unit = own.unit();
    c->raidtype = (f.remote && first) ? DEVBYTE_NONE : own.raid_type();
}

void pair_put_address(uint8_t *p, const pair_side_t &s) {
    // Port code 20003 gives 20003 / 10000 = 2, not 0, so the host-group LUN is used with port 3.
    // Code 3 has no host group: with target 2, LUN 5 and no loop target, the LUN becomes 2 x 8 + 5
    // = 21.
    const int code = s.port();
    const fc_addr_t fa = fc_address(s.alpa(), s.fctbl(), s.target(), s.lun());
    const bool no_target = fa.convert && fa.entry_t == FC_NO_TARGET;
    int lun = s.lun();
    if (code / PORT_HG_UNIT != 0) lun = s.hg_lun();
    else if (no_target) lun = s.target() * 8 + s.lun();
    pprc_put_addr4(p, code % PORT_HG_UNIT, fa.convert && !no_target ? fa.target : s.target(), lun);
}

void pair_put_reported(uint8_t *p, int32_t port, int32_t target, int32_t lun) {
    pprc_put_addr4(p, port, target, lun);
}

void pair_put_serial(uint8_t *p, int32_t serial) {
    // A negative number leaves the bytes at p as they were.
    if (serial >= 0) ebcdic12_encode_to(p, serial);
}

const usr_auth_t *pair_unit_record(const grpctx_t &g, int unit) {
    // Only the units the table holds are read.
    if (!g.opt || !g.opt->auth || unit < 0 || unit >= usr_auth_units(g.opt->auth)) return nullptr;
    return &g.opt->auth[unit];
}

const usr_auth_t *pair_auth_record(const grpctx_t &g, int unit) {
    // The requests carry the session words where the manager checks resource groups.
    if (!evt_rsrc_checked()) return nullptr;
    const usr_auth_t *r = pair_unit_record(g, unit);
    return r && r->serial != 0 ? r : nullptr;
}

void pair_put_session(uint8_t *b, const grpctx_t &g, const pairvol_t &pv, bool remote) {
    if (remote) {
        memset(b + PAIR_SESSION, 0xFF, 4);
        return;
    }
    // Without a usable login record the four bytes keep what the block already holds.
    if (const usr_auth_t *r = pair_auth_record(g, pv.l_unit))
        frame_put_login4(b + PAIR_SESSION, (uint16_t)r->incarnation, r->handle);
}

void pair_collect(grpctx_t *g, int i, const pair_side_t &own) {
    if (own.ctqm()) {
        unit_node_t *n = own.remote ? find_seq_entry_remote(g, own.serial(), own.jnl_flag(), own.cfg_jnl_id())
                                    : find_seq_entry_local(g, own.serial(), own.jnl_flag(), own.cfg_jnl_id());
        // A device whose unit has no node marks nothing.
        if (n && n->rep_taken == 0) {
            n->dev_index = i;
            n->rep_taken = 1;
            g->rep_set = 1;
            g->rep_index = i;
        }
    } else if (!g->rep_set) {
        g->rep_index = i;
        g->rep_set = 1;
    }
}

int pair_send(grpctx_t *g, pair_frame_t &f, const char *name) {
    // The frame is complete by now, so a build-only run differs just in the exchange.
    if (g->opt && (g->opt->flags & POPT_NOSEND)) return 0;
    int rc = f.remote ? rframe_send(&f.r, g->cmd_name, name) : frame_send(&f.l, g->cmd_name, name);
    // Positive results become 0, because pair_each would stop at them.
    return rc < 0 ? rc : 0;
}

int pair_each(grpctx_t *g, int (*fn)(grpctx_t *, int)) {
    for (int i = 0; i < g->dev_count; i++)
        if (int rc = fn(g, i)) return rc;
    return 0;
}
