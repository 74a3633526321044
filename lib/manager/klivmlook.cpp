// The pair monitor's lookups and checks: the volume status read (with the
// local-copy partner searches), the target iteration over a group, the
// table search, the protect-mode permission check, the request names of
// array requests, the wait evaluation and the sequence-record read.
#include <cstdio>
#include <cstring>

#include "access/cmddev.h"
#include "access/ctgblk.h"
#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivwrrd.h"
#include "access/portname.h"
#include "access/showpair.h"
#include "access/unit.h"
#include "manager/klivmmon.h"
#include "platform/byteorder.h"
#include "platform/dbgpkg.h"
#include "platform/klivdg.h"

namespace {

// Reads and judges pair volumes for the monitor. A request context is filled from the
// configuration or by the caller, checked against the monitor's table for permission, sent to the
// array, and its raw reply reduced to status, attribute and fence. The group evaluation drives
// this path: it walks the devices, starts each from a fresh context and folds the answers into the
// client's wait record, whose state steers the next call. Contexts serve as input and output
// alike, so a read that moves on to the partner volume leaves the partner's address behind.
constexpr int VOLSTAT_LEN = 436, CTGSEQ_LEN = 404;

// Bit n sits in byte n / 8 at position n % 8, so n = 10 tests bit 2 of byte 1. An index outside
// the map answers false instead of reading past it.
bool mu_bit(const uint8_t *map, int n) { return n >= 0 && n < RDEVT_MU_INDEXES && (map[n / 8] >> (n % 8)) & 1; }

// Flag bit 0 marks a local copy, whose MU number is the slot number itself; the other slots start
// at MON_SLOT_RC. The table build in klivmmon.cpp places entries by the same rule, so both must
// change together.
int slot_index(const pprc_cmd_t *c) { return (c->flags & 1) ? c->mu : MON_SLOT_RC + c->mu; }

int exchange(pprc_cmd_t *c) { return klivwrrd_unit(c, VOLSTAT_LEN); }

// Addresses the partner volume named by the reply (pvol: the P-VOL fields).
void address_partner(pprc_cmd_t *c, const showpair_mon_t &r, bool pvol, int mu) {
    c->port = pvol ? r.pvol_port : r.svol_port;
    c->targ = pvol ? r.pvol_target : r.svol_target;
    c->lun = pvol ? r.pvol_lun : r.svol_lun;
    c->ldev = pvol ? r.pvol_ldev : r.svol_ldev;
    // Looked up from the ldev just stored, so it has to follow that assignment; the old ssid
    // belongs to the volume the request came from.
    c->ssid = unit_ldev_ssid(c->ldev, c->unit);
    c->fctbl = FC_NO_CONVERSION;
    c->mu = mu;
}

}  // namespace

mon_volinfo_t mon_derive(wire_cref reply) {
    showpair_mon_t r;
    showpair_decode_mon(reply, &r);
    mon_volinfo_t v{};
    // The order decides. Either top bit of pdub gives 10 whatever the raw status is, then raw
    // status 1 with bit 0 of stat11 gives 11. So raw 1 with stat11 = 1 reads 11, but 10 once pdub
    // is 0x80.
    v.status = (r.pdub & 0xC0) ? 10 : (r.rawstatus == 1 && (r.stat11 & 1)) ? 11 : r.rawstatus;
    // Status 0 is tested first and gives 1 even when the reply has svol set. The partner searches
    // rely on 2 for the P-VOL and 3 for the S-VOL.
    v.attr = v.status == 0 ? 1 : r.svol ? 3 : 2;
    int base = (r.fence_a & 0x80) ? 4 : (r.fence_b & 0x40) ? 2 : (r.fence_b & 0x04) ? 1 : 0;
    // Adds 10 to the base: fence_b = 0x04 alone gives 1, and together with ctg_form = 0x80 it
    // gives 11. Bit 0 of fence_a adds the 10 as well but leaves the short group number in use
    // below.
    v.fence = ((r.ctg_form & 0x80) || (r.fence_a & 1)) ? base + 10 : base;
    v.ctg = (r.ctg_form & 0x80) ? r.ctg_long : r.ctg_short;
    v.flags = r.type_flags;
    return v;
}

// Reads the volume c addresses into c->blk. For two opcodes on a local copy it then moves on to
// the partner, and on success c holds the partner's address and reply. Returns 0 or the first
// error met.
int mon_volstat(int check, pprc_cmd_t *c) {
    const int o = c->opcode;
    // Both special opcodes start with a plain pair read; o keeps the request so that the partner
    // step can be chosen after the reply.
    if (o == OP_SHOWPAIRP || o == OP_GETSEQDATA) c->opcode = OP_SHOWPAIR;
    const bool lc = c->flags & 1;
    const int mumax = lc ? unit_get_maxlrep(c->unit) : unit_get_maxkliv(c->unit);
    if (c->mu < 0 || c->mu >= mumax) return EX_INVMUN;
    if (check == 1) {
        int r = mon_permchk(c);
        if (r != 0) return r;
    }
    int r = exchange(c);
    if (r != 0) return r;
    mon_volinfo_t v = mon_derive(c->blk.b);
    // Saved before address_partner overwrites c->ldev; the partner's reply must name this volume
    // to count as its pair.
    const int own = c->ldev;
    if (o == OP_SHOWPAIRP && lc && c->mu == 0 && v.attr == 3) {
        showpair_mon_t own_reply;
        showpair_decode_mon(c->blk.b, &own_reply);
        // mu_first counts from 1, with 0 for none: 3 starts the search at MU 2, 0 starts it at MU
        // 0.
        address_partner(c, own_reply, true, own_reply.mu_first ? own_reply.mu_first - 1 : 0);
        const int maxlrep = unit_get_maxlrep(c->unit);
        while (c->mu < maxlrep) {
            c->opcode = OP_SHOWPAIR;
            r = exchange(c);
            if (r != 0) {
                log_printf("EMON(%s):SVOL to PVOL failed :ldev#%d,mu#%d,opcode(0x%x)\n", mon_kind_word(1), c->ldev, c->mu,
                           OP_SHOWPAIR);
                return r;
            }
            v = mon_derive(c->blk.b);
            showpair_mon_t pr;
            showpair_decode_mon(c->blk.b, &pr);
            // The P-VOL may hold pairs with other volumes in other MUs, so the attribute alone is
            // not enough: the reply must name both this P-VOL and the S-VOL the search began with.
            if (v.attr == 2 && pr.pvol_ldev == c->ldev && pr.svol_ldev == own) return 0;
            c->mu++;
        }
        log_printf("EMON(Volume(%s)):Couldn't find PVOL from SVOL: Own ldev# = %d,Target ldev# = %d\n",
                   mon_product_word(1, v.flags), c->ldev, own);
        return EX_ENLDEV;
    }
    if (o == OP_GETSEQDATA && lc && v.attr == 2) {
        showpair_mon_t own_reply;
        showpair_decode_mon(c->blk.b, &own_reply);
        // In this direction one read at MU 0 is enough, so there is no loop; the reply is still
        // checked against both LDEV numbers.
        address_partner(c, own_reply, false, 0);
        c->opcode = OP_SHOWPAIR;
        r = exchange(c);
        if (r != 0) {
            log_printf("EMON(%s):PVOL to SVOL failed :ldev#%d,mu#%d,opcode(0x%x)\n", mon_kind_word(1), c->ldev, c->mu,
                       OP_SHOWPAIR);
            return r;
        }
        v = mon_derive(c->blk.b);
        showpair_mon_t sr;
        showpair_decode_mon(c->blk.b, &sr);
        if (v.attr == 3 && sr.svol_ldev == c->ldev && sr.pvol_ldev == own) return 0;
        log_printf("EMON(Volume(%s)):Couldn't find SVOL from PVOL: Own ldev# = %d,Target ldev# = %d\n",
                   mon_product_word(1, v.flags), c->ldev, own);
        return EX_ENLDEV;
    }
    return 0;
}

// A marker for a failed device, distinct from the null that ends the iteration. It may only be
// compared, not read through; *err holds the reason.
const char *const MON_TARG_ERROR = reinterpret_cast<const char *>(static_cast<uintptr_t>(-1));

// Picks a device and fills c from its configuration. Without pos it finds the group and its first
// fitting device, with mode bit 0 it takes pos itself again, otherwise it steps to the next one.
// Returns null at the end.
const char *mon_gettarg(mon_iter_fn iter, pprc_cmd_t *c, const char *grp, const char *dev, const char *pos,
                        const char **grppos, int mode, int *err, int ring) {
    const char *d = nullptr;
    const bool named = dev && *dev;
    if (!pos) {
        *grppos = nullptr;
        for (const char *g = cfg_next_grpname(nullptr, ring); g; g = cfg_next_grpname(g, ring)) {
            if (strncmp(g, grp, CFG_NAME_LEN) != 0) continue;
            *grppos = g;
            for (const char *x = iter(g, nullptr); x; x = iter(g, x))
                if (!named || strncmp(x, dev, CFG_NAME_LEN) == 0) {
                    d = x;
                    break;
                }
            break;
        }
    } else if (mode & 1) {
        d = pos;
    } else if (!named && *grppos) {
        // Stepping on is for a whole group only. When a device was named, d stays null here, which
        // ends the caller's loop after that one device.
        d = iter(*grppos, pos);
    }
    if (!d) return nullptr;
    const int u = cfgdev_get_unitid(d);
    c->ctqm = *grppos && cfg_grp_ctqmmode(*grppos) != 0;
    snprintf(c->devname, sizeof c->devname, "%s", d);
    c->unit = u;
    c->fctbl = dg_get_fctbl();
    c->slpr = (uint8_t)cfgdev_get_info16a(d);
    c->rsrcgrp = (uint16_t)cfgdev_get_info16b(d);
    c->port = cfgdev_get_port(d);
    c->targ = cfgdev_get_targ(d);
    c->lun = cfgdev_get_lun(d);
    c->mu = cfgdev_get_mun(d);
    // Set with |= so that bit 0, the copy kind the caller chose, survives.
    c->flags |= 0x20;
    c->serial = unit_get_serial(u);
    wire_cref list = cfgdev_ldevlist(d);
    if (!list || getldev_ldev_count(list) == 0) {
        log_printf("EMON:ERROR(NO LDEV) :%s, %s, port=%s,targ#%d,lun#%d \n", grp, d, portno_to_name(c->port, u), c->targ,
                   c->lun);
        *err = EX_ENLDEV;
        return MON_TARG_ERROR;
    }
    // Only the first LDEV of the device is addressed. It is checked against the unit's limit while
    // still an int, before the cast to 16 bits could cut it.
    const int ldev = getldev_ldev_at(list, 0);
    if (ldev >= unit_get_maxldev(u)) {
        log_printf("EMON:ERROR(LDEV#) :%s, %s, port=%s,targ#%d,lun#%d --->ldev#%d\n", grp, d,
                   portno_to_name(c->port, u), c->targ, c->lun, ldev);
        *err = EX_ENLDEV;
        return MON_TARG_ERROR;
    }
    c->ldev = (uint16_t)ldev;
    c->ssid = unit_ldev_ssid(ldev, u);
    return d;
}

// Finds the configured entry for c's serial, LDEV and MU and completes c from it. In mode 0
// devfile is an output of 64 bytes; in mode 1 it is the name to register. Outputs are cleared
// first, so a failed search leaves no stale names.
int mon_tblsearch(int mode, char *grp_out, pprc_cmd_t *c, char *devfile, int *registered, uint8_t *mu_map) {
    if (grp_out) memset(grp_out, 0, CFG_NAME_LEN);
    memset(c->devname, 0, sizeof c->devname);
    if (mode == 0 && devfile) memset(devfile, 0, 64);
    if (registered) *registered = 0;
    if (mu_map) memset(mu_map, 0, RDEVT_MUMAP_LEN);
    const int n = get_unit_count();
    // Fixed before the loop because a match writes c->unit. With no valid unit given, all units
    // are walked and the serial number decides.
    const bool one = c->unit >= 0 && c->unit < n;
    const bool lc = c->flags & 1;
    const char *word = mon_kind_word(lc);
    if (c->ldev >= 0xFF00 || c->mu < 0 || c->mu >= (lc ? 64 : 4)) {
        if (c->mu < 0 || c->mu >= (lc ? 64 : 4)) log_printf("MON(%s):ERROR(MU#) :mu#%d \n", word, c->mu);
        else log_printf("MON(%s):ERROR(LDEV#) :ldev#%d \n", word, c->ldev);
        return EX_ENODEV;
    }
    const int si = slot_index(c);
    const int serial = c->serial, ldev = c->ldev, mu = c->mu;
    bool first_df = true;
    int matches = 0;
    for (int u = one ? c->unit : 0; u < (one ? c->unit + 1 : n); ++u) {
        mon_slot_t *s = mon_slot(u, ldev);
        if (!s) continue;
        if (mon_devfile_t *df = s->df; df && (int)df->serial == serial && df->ldev == ldev) {
            // A volume is registered once: later calls keep the first file name and do not raise
            // the count again, which mon_unreg_count subtracts.
            if (mode == 1 && !df->registered && devfile) {
                df->registered = 1;
                snprintf(df->devfile, sizeof df->devfile, "%s", devfile);
                if (mon_state_t *st = mon_state(0)) st->registered++;
            }
            if (first_df) {
                first_df = false;
                if (mode == 0 && devfile) memcpy(devfile, df->devfile, 64);
                if (mu_map) memcpy(mu_map, df->mu_map, RDEVT_MUMAP_LEN);
                // Both are needed: a registered volume still reports 0 for an MU that the
                // configuration does not place on it.
                if (registered) *registered = mu_bit(df->mu_map, si) && df->registered;
            }
        }
        mon_entry_t *e = s->e[si];
        if (!e || !(e->state & ME_CONF)) continue;
        const pprc_cmd_t *p = e->params();
        if (p->serial == serial && p->ldev == ldev && p->mu == mu) {
            // The first match supplies the address; further ones only raise regbyte to 1, as does
            // an entry already marked as linked at table build.
            if (matches == 0) {
                c->regbyte = 0;
                if (grp_out) memcpy(grp_out, e->group, CFG_NAME_LEN);
                memcpy(c->devname, p->devname, sizeof c->devname);
                c->unit = p->unit;
                c->fctbl = p->fctbl;
                c->port = p->port;
                c->targ = p->targ;
                c->lun = p->lun;
                c->ssid = p->ssid;
            }
            if ((e->state & ME_LINKED) || matches > 0) {
                c->regbyte = 1;
                if (dg_tracing())
                    trace_printf("MON(%s):WARNING(Multiple Group Link) :%s, %s, unit#%d,ldev#%d,mu#%d\n", word, e->group,
                                 p->devname, p->unit, p->ldev, p->mu);
            }
            matches++;
        } else if (one) {
            // Logged only for a search in one given unit. Across all units, entries with another
            // serial are expected.
            log_printf("MON(%s):ERROR(NOT EQUAL) :unit#%d seq#%d ldev#%d mun#%d -> unit#%d seq#%d ldev#%d mun#%d\n", word,
                       p->unit, p->serial, p->ldev, p->mu, u, serial, ldev, mu);
        }
    }
    if (matches > 0) return 0;
    if (dg_tracing()) dg_trace(7, 40, TRC_END, "MON(%s):ERROR(ENOENT) :seq#%d ldev#%d mun#%d\n", word, serial, ldev, mu);
    return EX_ENODEV;
}

// Both counts are kept in the state of kind 0, also for volumes placed by the local-copy kind.
// Gives 0 while that state does not exist.
int mon_unreg_count() {
    mon_state_t *st = mon_state(0);
    return st ? st->devfiles - st->registered : 0;
}

namespace {
// The registration state of the volume for its MU, and the protect-mode
// verdict of an array request or a registration (0, 213, 219).
int verdict(pprc_cmd_t *c, int registered, const char *who) {
    if (!dg_promode() && unit_is_protect(c->unit) < 0) {
        log_printf("MON(%s):ERROR(ENOUNT) :%s: unit#%d seq#%d ldev#%d mun#%d\n", mon_kind_word(c->flags & 1), who, c->unit,
                   c->serial, c->ldev, c->mu);
        return 219;
    }
    if ((dg_promode() || unit_is_protect(c->unit) == 1) && !registered) return 213;
    return 0;
}
}  // namespace

int mon_grptoppst(pprc_cmd_t *c) {
    // The names go into the request's reply block where the pair-status
    // reply carries them.
    pprc_cmd_t q{};
    // The search runs on a copy because it overwrites unit, port and device name, which must stay
    // as they are in the request.
    q.unit = c->unit;
    q.serial = c->serial;
    q.ldev = c->ldev;
    q.mu = c->mu;
    q.flags = c->flags;
    int reg = 0;
    char grp[SHOWPAIR_GROUP_MAX + 1], file[SHOWPAIR_FILE_MAX + 1];
    uint8_t mu_map[SHOWPAIR_MU_MAP_LEN];
    int r = mon_tblsearch(0, grp, &q, file, &reg, mu_map);
    // Written even when the search failed; the cleared buffers then replace whatever names the
    // block held.
    showpair_put_names(c->blk.b, grp, r == 0 ? q.devname : nullptr, file, mu_map);
    c->regbyte = (uint8_t)verdict(c, reg, "mon_grptoppst");
    return r;
}

// Returns 0 at once when neither the process nor the unit is in protect mode. Otherwise the volume
// must be registered for this MU, and the result is that of the table search.
int mon_permchk(pprc_cmd_t *c) {
    if (!dg_promode()) {
        int p = unit_is_protect(c->unit);
        if (p < 0) {
            log_printf("MON(%s):ERROR(ENOUNT) :mon_permchk: unit#%d seq#%d ldev#%d mun#%d\n", mon_kind_word(c->flags & 1),
                       c->unit, c->serial, c->ldev, c->mu);
            return EX_ENOUNT;
        }
        if (p == 0) return 0;
    }
    pprc_cmd_t q{};
    memcpy(&q, c, PPRC_PARAM_LEN);
    char grp[CFG_NAME_LEN];
    int reg = 0;
    int r = mon_tblsearch(0, grp, &q, nullptr, &reg, nullptr);
    // An unknown volume is refused with the same code as an unregistered one; the log line is kept
    // for volumes that have an entry.
    if (!reg) {
        if (r == 0)
            log_printf("MON(%s):ERROR(ENPERM) :mon_permchk: unit#%d seq#%d ldev#%d mun#%d\n", mon_kind_word(c->flags & 1),
                       c->unit, c->serial, c->ldev, c->mu);
        return EX_ENPERM;
    }
    return r;
}

namespace {
// Status 3 gives 0x8. From 15 up all statuses share the top bit, which also keeps the shift within
// 32 bits.
uint32_t status_bit(int s) { return s >= 15 ? 0x80000000u : 1u << s; }
}  // namespace

// Evaluates a group, or one named device, against the wanted status mask. On entry w->state is the
// state to judge against; on return it is the attribute found, or 4 to 8 naming the kind of
// failure.
int mon_waitstat(waitstat_t *w) {
    const uint8_t e = w->state;
    const int t = (w->mode == 12 || w->mode == 15) ? 3 : 2;
    // When the state already equals the target t, seen and notall keep their earlier values,
    // except in mode 4, which collects them anew.
    const bool fresh = w->mode == 4 || e != t;
    if (fresh) {
        w->seen = 0;
        w->notall = 0;
    }
    const char *d;
    int err = 0;
    pprc_cmd_t base{};
    // The copy kind the client asked about: a local copy is read in its own
    // MU slots, never in the remote copy's (where it would read simplex).
    base.flags = w->flags & 1;
    pprc_cmd_t &c = w->ctx;
    // State 255 with a saved position continues at the device that stopped the last call, so the
    // devices before it are not read again.
    const bool resume = w->mode != 4 && e == 255 && w->devpos;
    if (resume) {
        d = mon_gettarg(cfg_grp_nextdev, &base, w->group, w->device, w->devpos, &w->grppos, 1, &err, w->ring);
    } else {
        w->grppos = nullptr;
        d = mon_gettarg(cfg_grp_nextdev, &base, w->group, w->device, nullptr, &w->grppos, 0, &err, w->ring);
    }
    bool evaluated = false, first = true;
    int result = 0;
    int f_attr = 0, f_fence = 0, f_ctg = 0, f_serial = 0, f_ctqm = 0;
    uint8_t f_a = 0;
    while (d && d != MON_TARG_ERROR) {
        evaluated = true;
        // Rebuilt for each device, since mon_volstat may have moved c to a partner and the
        // override below changes its MU.
        c = base;
        c.blk.b.clear();
        // Override values below 64 are local-copy MUs, the rest remote ones counted from 64: 5
        // gives MU 5 with flags 0x21, 66 gives MU 2 with flags 0x20.
        if (w->mu_override >= 0 && w->mu_override < RDEVT_MU_INDEXES) {
            c.flags = (uint8_t)((w->mu_override < 64 ? 1 : 0) | 0x20);
            c.mu = w->mu_override < 64 ? w->mu_override : w->mu_override - 64;
        }
        const bool ov = w->mu_override >= 0 && w->mu_override < RDEVT_MU_INDEXES;
        c.opcode = (uint8_t)((w->mode == 5 || (w->mode == 2 && ov))    ? OP_SHOWPAIRP
                             : (w->mode == 15 || (w->mode == 12 && ov)) ? OP_GETSEQDATA
                                                                        : OP_SHOWPAIR);
        // Kept for the log lines, because mon_volstat rewrites c.opcode.
        const int op = c.opcode;
        int r = mon_volstat(1, &c);
        if (r != 0) {
            w->state = 5;
            const char *word = mon_kind_word(c.flags & 1);
            if (r == EX_ENPERM || r == EX_ENOUNT)
                log_printf("EMON(%s):Permission denied :%s, %s, ldev#%d,mu#%d,opcode(0x%x)\n", word, w->group, d, c.ldev, c.mu, op);
            else if (r == EX_INVMUN)
                log_printf("EMON(%s):Invalid mu# :%s, %s, ldev#%d,mu#%d,opcode(0x%x)\n", word, w->group, d, c.ldev, c.mu, op);
            else if (r == EX_ESPERM)
                log_printf("EMON(%s):Access denied with SLPR :%s, %s, ldev#%d,mu#%d,opcode(0x%x),SLPR#%d\n", word, w->group, d,
                           c.ldev, c.mu, op, c.slpr);
            else
                log_printf("EMON(%s):RAID access failed :%s, %s, ldev#%d,mu#%d,opcode(0x%x)\n", word, w->group, d, c.ldev, c.mu, op);
            return r;
        }
        showpair_mon_t rp;
        showpair_decode_mon(c.blk.b, &rp);
        mon_volinfo_t v = mon_derive(c.blk.b);
        const int serial = c.serial;
        if (fresh) {
            w->seen |= status_bit(v.status);
            if (!(status_bit(v.status) & w->wanted)) {
                w->notall = 1;
                // In state 255 the first device outside the mask ends the call with 0. Its
                // position is saved, and seen is cut down to its status alone.
                if (e == 255) {
                    w->seen = status_bit(v.status);
                    w->devpos = d;
                    return 0;
                }
            }
        }
        if (first) {
            first = false;
            f_attr = v.attr;
            f_fence = v.fence;
            f_ctg = v.ctg;
            f_serial = serial;
            f_ctqm = c.ctqm;
            f_a = rp.aux_a;
            auto record = [&] {
                w->state = (uint8_t)v.attr;
                w->fence = (uint8_t)v.fence;
                w->aux_d = rp.aux_d;
                w->ctg = v.ctg;
                w->aux_a = rp.aux_a;
                w->aux_b = rp.type_flags;
                w->aux_c = rp.aux_c;
                w->ctqm = c.ctqm;
            };
            if (e == 0 || e == 255) record();
            else if ((e == 1 && v.attr == 3) || (e == 2 && v.attr == 2) || (e == 3 && (v.attr == 1 || v.attr == 3))) {
                // State 1 rules out attribute 3, state 2 rules out 2, and state 3 accepts nothing
                // but 2. Only the group's first device is tested this way; the others are compared
                // with it.
                result = EX_EVOLCE;
                w->state = 4;
            } else if (!(w->mode != 4 && e == t)) {
                record();
            }
        } else if (e != 255) {
            const bool ctgform = f_fence == 4 || f_fence == 10 || f_fence == 11 || f_fence == 12;
            // Devices of one consistency group must sit on one array, unless the group has a ctqm
            // mode set.
            const bool serial_diff = !f_ctqm && serial != f_serial;
            if (v.attr != f_attr || v.fence != f_fence || (ctgform && (v.ctg != f_ctg || serial_diff))) {
                result = EX_ENQVOL;
                w->state = 6;
                const char *word = mon_kind_word(c.flags & 1);
                log_printf("EMON(%s):VOLCHKERR : %s, %s : f_volstat = %d, volstat = %d, f_fence = %d, fence = %d\n", word,
                           w->group, d, f_attr, v.attr, f_fence, v.fence);
                if (ctgform && (v.ctg != f_ctg || serial_diff)) {
                    result = serial_diff ? EX_EXTCTG : EX_ENQCTG;
                    log_printf("EMON(%s):VOLCHKERR : %s, %s : CTGID %d <-> %d,Serial# %d <-> %d\n", word, w->group, d, f_ctg,
                               v.ctg, f_serial, serial);
                }
            }
            // Keeps the lowest aux_a of the group: 80, 60, 70 ends as 60. Once it is 0 it stays 0.
            if (rp.aux_a < f_a && f_a != 0) {
                f_a = rp.aux_a;
                w->aux_a = rp.aux_a;
            }
            w->aux_b |= rp.type_flags & 1;
        }
        if (result != 0) return result;
        d = mon_gettarg(cfg_grp_nextdev, &base, w->group, w->device, d, &w->grppos, 0, &err, w->ring);
    }
    if (d == MON_TARG_ERROR) {
        w->state = 8;
        return err;
    }
    if (!evaluated) {
        // No device matched the group and device names, which is told apart from a device that
        // failed, state 8 above.
        w->state = 7;
        return EX_ENOENT;
    }
    return result;
}

// Reads the sequence records in up to four exchanges. The first uses c as the caller set it up,
// opcode included; a failure returns at once, with the earlier chunks already stored.
int mon_rdctgseq(pprc_cmd_t *c, uint8_t *ext) {
    // The records of chunks 1..3 go behind the first chunk's, past the
    // context into ext.
    int r = klivwrrd_unit(c, CTGSEQ_LEN);
    if (r != 0) return r;
    const int maxctg = unit_get_maxctg(c->unit);
    for (int k = 1; k < 4; ++k) {
        // Chunk k is needed only if the unit has more groups than the k chunks before it hold.
        // With a limit of exactly two chunks, k = 1 is read and k = 2 is not.
        if (SEQ_CHUNK_RECORDS * k < maxctg) {
            pprc_cmd_t f{};
            // Only the parameters are copied, so the further read does not overwrite the first
            // chunk in c->blk.
            memcpy(&f, c, PPRC_PARAM_LEN);
            f.opcode = (uint8_t)(SEQ_OPCODE_FIRST + k);
            r = klivwrrd_unit(&f, CTGSEQ_LEN);
            if (r != 0) return r;
            seqdata_put_chunk(c->blk.b, ext, k, f.blk.b);
        } else {
            seqdata_put_chunk(c->blk.b, ext, k, nullptr);
        }
    }
    return 0;
}
