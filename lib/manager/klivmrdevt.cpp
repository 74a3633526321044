// The manager's handler of local type 9 (L_RDEVT): pair-status reads and
// target walks over a group, group lookups by volume, the registration of a
// host device file, unit lookups, group versions, the unit and volume status
// read, and the queuing of event readers.
//
// The walk positions handed to clients (grp_cursor, more) are opaque tagged
// indexes into the configuration and the group list; a position the manager
// did not hand out ends the walk.
#include <cstring>
#include <new>

#include "access/cmddev.h"
#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivwrrd.h"
#include "access/ldevmap.h"
#include "access/portname.h"
#include "access/showpair.h"
#include "access/unit.h"
#include "manager/klivmmon.h"
#include "platform/dbgpkg.h"
#include "platform/klivdg.h"
#include "platform/loglimit.h"

namespace {

// Refused event readers: one line per client process and minute.
LogLimit g_readers_lim("L_RDEVT_FAIL:too many event readers");

constexpr uint64_t POS_TAG_GROUP = 0x4B47ull << 48, POS_TAG_DEV = 0x4B44ull << 48, POS_TAG_VER = 0x4B56ull << 48;
constexpr uint64_t POS_TAG_MASK = 0xFFFFull << 48;
// The top 16 bits are 0xFFFF, which matches no tag, so pos_decode() turns this value into 0. A
// client that sends it back gets its walk ended.
constexpr uint64_t POS_END = ~0ull;
constexpr int GETLDEV_LEN = 479;

// The tag fills the top 16 bits and the index the low 48: device index 3 becomes
// 0x4B44000000000003. An index of 0 gives a bare tag, which decodes to 0 again and so counts as no
// position.
uint64_t pos_encode(uint64_t tag, size_t index) { return tag | (uint64_t)index; }
// The 1-based index of a position of the given tag, 0 when it is not one.
size_t pos_decode(uint64_t tag, uint64_t pos) { return (pos & POS_TAG_MASK) == tag ? (size_t)(pos & ~POS_TAG_MASK) : 0; }

// Compares addresses, not names, so grp must be a pointer that cfg_next_grpname() itself returned;
// a copy of the name yields 0.
size_t group_index(const char *grp) {
    size_t i = 0;
    for (const char *g = cfg_next_grpname(nullptr, 0); g; g = cfg_next_grpname(g, 0)) {
        ++i;
        if (g == grp) return i;
    }
    return 0;
}
// The inverse of group_index(). The count is already 1 at the first comparison, so k = 0, the
// result of a failed decode, gives nullptr without a check of its own.
const char *group_at(size_t k) {
    size_t i = 0;
    for (const char *g = cfg_next_grpname(nullptr, 0); g; g = cfg_next_grpname(g, 0))
        if (++i == k) return g;
    return nullptr;
}
// Like group_index(), matches by address. It scans the group's list, so walk() calls it only for
// the first device of a walk and counts up from there.
size_t device_index(const char *grp, const char *dev) {
    size_t i = 0;
    for (const char *d = cfg_grp_nextdev(grp, nullptr); d; d = cfg_grp_nextdev(grp, d)) {
        ++i;
        if (d == dev) return i;
    }
    return 0;
}
// The device a walk handed out last, so that the walk's next request finds
// it without a scan of the group (a walk over n devices would take n * n
// steps of the group's list otherwise).
struct walk_pos_t {
    // There is one entry for all clients. Walks that interleave overwrite each other's entry,
    // which costs device_at() a scan but does not change its result.
    const char *grp = nullptr;
    size_t index = 0;
    const char *dev = nullptr;
} g_last;

// Index 0 must not match the remembered entry: it stands for a position that did not decode, while
// g_last.index is also 0 when device_index() found nothing.
const char *device_at(const char *grp, size_t k) {
    if (k != 0 && g_last.grp == grp && g_last.index == k) return g_last.dev;
    size_t i = 0;
    for (const char *d = cfg_grp_nextdev(grp, nullptr); d; d = cfg_grp_nextdev(grp, d))
        if (++i == k) return d;
    return nullptr;
}

// Resets the whole context before filling it from the client's block, then clears the opcode and
// padding again, so that the client's values for these never reach a command. Each caller sets the
// opcode it needs itself.
void ctx_in(pprc_cmd_t *c, rdevt_block_t *b) {
    *c = pprc_cmd_t{};
    rdevt_get_ctx(c, b);
    c->opcode = 0;
    memset(c->pad1, 0, sizeof c->pad1);
}
void ctx_out(rdevt_block_t *b, const pprc_cmd_t *c) { rdevt_put_ctx(b, c); }

// The caller must have checked u against get_unit_count(). grpver() fills several of the same
// block fields from a group's record instead, so their source depends on the opcode answered.
void unit_data(rdevt_block_t *b, int u, bool with_vkind) {
    b->maxkliv = (uint8_t)unit_get_maxkliv(u);
    b->maxlrep = (uint8_t)unit_get_maxlrep(u);
    b->raidtype = (uint8_t)unit_get_raidtype(u);
    b->fmt3 = (uint8_t)unit_get_fmt3(u);
    b->maxlun = (uint16_t)unit_get_maxlun(u);
    // Type code in the high byte, micro version in the low one: 0x12 and 0x34 give 0x1234.
    b->raidver = (uint16_t)(unit_type_code(u) << 8 | unit_micro_version(u));
    b->limit3 = (uint16_t)unit_get_limit3(u);
    b->maxldev = (uint16_t)unit_get_maxldev(u);
    // The order of the tests matters: attr10 decides first, and attr40 counts only together with
    // it and only when exactly 1. unit_is_protect() is asked last, and its negative result, like
    // 0, gives no attribute.
    if (unit_cmddev_attr10(u) && unit_cmddev_attr40(u) == 1) b->uattr = 0xC0010000u;
    else if (unit_cmddev_attr10(u)) b->uattr = 0x80000000u;
    else b->uattr = unit_is_protect(u) == 1 ? 0x80000000u : 0;
    b->ubyte = (uint8_t)unit_get_identbyte(u);
    if (with_vkind) b->vkind = (uint8_t)unit_vkind(u);
}

void trace_op(const char *name) {
    if (dg_tracing()) trace_printf("[HMON][L_RDEVT] opcode = [%s]\n", name);
}

// The reply is the request's own block, changed in place. Whatever a handler left in the other
// fields goes back to the client, on errors too.
cm_msghdr_t *answer(rdevt_block_t *b, int sel, int rc) {
    b->hdr.sel = sel;
    b->hdr.rc = rc;
    return &b->hdr;
}

// Only chooses the wording by result code; the caller still returns r unchanged. Bit 0 of the
// context's flags selects the product word, as it does in statdv().
void log_volstat_error(int r, const pprc_cmd_t *c, const char *grp, int op) {
    const char *w = mon_product_word(c->flags & 1, 0);
    if (r == EX_ENPERM || r == EX_ENOUNT)
        log_printf("L_RDEVT(%s):Permission denied :%s, %s, unit#%d,ldev#%d,mu#%d,opcode(0x%x)\n", w, grp, c->devname,
                   c->unit, c->ldev, c->mu, op);
    else if (r == EX_INVMUN)
        log_printf("L_RDEVT(%s):Invalid mu# :%s, %s, unit#%d,ldev#%d,mu#%d,opcode(0x%x)\n", w, grp, c->devname, c->unit,
                   c->ldev, c->mu, op);
    else if (r == EX_ESPERM)
        log_printf("L_RDEVT(%s):Access denied with SLPR :%s, %s, unit#%d,ldev#%d,mu#%d,opcode(0x%x),SLPR#%d\n", w, grp,
                   c->devname, c->unit, c->ldev, c->mu, op, c->slpr);
    else
        log_printf("L_RDEVT(%s):RAID access failed :%s, %s, unit#%d,ldev#%d,mu#%d,opcode(0x%x)\n", w, grp, c->devname,
                   c->unit, c->ldev, c->mu, op);
}

// STATUS and TARGET: the next device of the walk.
int walk(rdevt_block_t *b, pprc_cmd_t *c, bool status) {
    ctx_in(c, b);
    char grp[CFG_NAME_LEN + 1] = {};
    // The buffer is one byte longer than the field and zeroed, so a name that fills all
    // CFG_NAME_LEN bytes is still terminated.
    memcpy(grp, b->grp_name, CFG_NAME_LEN);
    char dev[CFG_NAME_LEN + 1] = {};
    memcpy(dev, c->devname, CFG_NAME_LEN);
    // Kept because b->more is overwritten before the end of the walk is judged, where the first
    // request and a later one get different results.
    const uint64_t more_in = b->more;
    const char *pos = nullptr;
    const char *grppos = nullptr;
    size_t at = 0;
    if (more_in != 0) {
        const char *g = group_at(pos_decode(POS_TAG_GROUP, b->grp_cursor));
        at = pos_decode(POS_TAG_DEV, more_in);
        // The group under the cursor must also carry the name in the request; otherwise a position
        // from one group's walk could be continued in another's.
        pos = g && strncmp(g, grp, CFG_NAME_LEN) == 0 ? device_at(g, at) : nullptr;
        if (!pos) {   // not a position of this walk: the walk ends
            b->more = 0;
            return 0;
        }
        grppos = g;
    }
    int err = 0;
    // Three outcomes: MON_TARG_ERROR with the reason in err, null when no further device matches,
    // or the next device, with its group in grppos. The indexes below are found by address, so
    // they depend on grppos being the list's own pointer.
    const char *d = mon_gettarg(cfg_grp_nextdev, c, grp, dev, pos, &grppos, 0, &err, 0);
    if (d == MON_TARG_ERROR) {
        // Nonzero on purpose: with 0 here, a client that simply repeats the request would start
        // the walk again from the first device.
        b->more = POS_END;
        return err;
    }
    if (!d) {
        b->more = 0;
        // Nothing found on the first request means there is no such group or device; on a later
        // one it is the normal end, reported as success with more = 0.
        return more_in == 0 ? EX_ENOENT : 0;
    }
    // The device after the one at position 'at' is at at + 1.
    const size_t index = pos ? at + 1 : device_index(grppos, d);
    g_last = {grppos, index, d};
    b->grp_cursor = pos_encode(POS_TAG_GROUP, group_index(grppos));
    // The position is stored before the status is read. If that read fails, the client gets the
    // error together with a valid position and can go on to the next device.
    b->more = pos_encode(POS_TAG_DEV, index);
    if (!status) {
        ctx_out(b, c);
        return 0;
    }
    c->opcode = OP_SHOWPAIR;
    // Copied out before the read, so a failed read still returns the context of the device it
    // concerns.
    ctx_out(b, c);
    int r = mon_volstat(1, c);
    if (r != 0) {
        log_volstat_error(r, c, grp, OP_SHOWPAIR);
        return r;
    }
    mon_volinfo_t v = mon_derive(c->blk.b);
    rdevt_set_volume(b, v.fence, v.status, v.attr, v.flags);
    return 0;
}

// Maps one flat MU index onto a flag and a number: 0 to 63 set bit 0 of flags and keep the number,
// 64 and up clear the bit and subtract 64. So 5 gives flag 1, MU 5, and 70 gives flag 0, MU 6. The
// other flag bits stay.
void mu_try(pprc_cmd_t *c, int n) {
    c->flags = (uint8_t)((c->flags & ~1) | (n <= 63 ? 1 : 0));
    c->mu = n <= 63 ? n : n - 64;
}

int getgrp(rdevt_block_t *b) {
    pprc_cmd_t c;
    ctx_in(&c, b);
    cfg_map_altldev(&c);
    uint8_t kept[RDEVT_MUMAP_LEN];
    // mon_tblsearch() is handed b->mu_map itself, so the client's selection is saved first. From
    // the second search on, an index must be set both in the client's map and in the map as the
    // search left it. Index 10 is bit 2 of byte 1.
    memcpy(kept, b->mu_map, sizeof kept);
    bool tried = false;
    for (int n = 0; n < RDEVT_MU_INDEXES; ++n) {
        if (!((kept[n / 8] >> (n % 8)) & 1)) continue;
        if (tried && !((b->mu_map[n / 8] >> (n % 8)) & 1)) continue;
        // Each try starts from a fresh copy, so nothing a failed search left in the context
        // carries over to the next index.
        pprc_cmd_t q = c;
        mu_try(&q, n);
        int reg = 0;
        int r = mon_tblsearch(0, b->grp_name, &q, nullptr, &reg, b->mu_map);
        tried = true;
        if (r == 0) {
            ctx_out(b, &q);
            // Set after ctx_out(), so the reply carries this opcode whatever the context copy
            // wrote.
            b->opcode = EVT_GETGRP;
            return 0;
        }
    }
    return EX_ENOGRP;
}

int setgetgrp(rdevt_block_t *b) {
    const bool reg_mode = b->dev_file[0] != 0;
    // mu_stat has two roles: on entry it is the MU index to search, on return a status. It must be
    // read before any path below overwrites it.
    const int muidx = b->mu_stat;
    if (reg_mode) {
        if (dg_tracing())
            trace_printf("[HMON][L_RDEVT] opcode = [EVT_SETGETGRP_SET] Devfile = %.64s, mfd = %d .\n", b->dev_file, muidx);
        // Only registration changes the manager's state on the client's behalf, so the sender is
        // checked before the search; a plain lookup needs no privilege.
        if (!cm_sender_privileged()) {
            static LogLimit refused_lim("L_RDEVT:EVT_SETGETGRP: registration refused");
            if (cm_admit_sender_line(refused_lim))
                log_printf("L_RDEVT:EVT_SETGETGRP: registration refused for uid %d\n", cm_sender_uid());
            b->mu_stat = 0;
            return EX_ENPERM;
        }
    } else {
        trace_op("EVT_SETGETGRP_GET");
    }
    pprc_cmd_t c;
    ctx_in(&c, b);
    cfg_map_altldev(&c);
    // An index out of range is not an error: the search then uses the MU number and flags the
    // client sent in the context.
    if (muidx < RDEVT_MU_INDEXES) mu_try(&c, muidx);
    char devfile[64];
    memcpy(devfile, b->dev_file, sizeof devfile);
    devfile[63] = 0;
    int reg = 0;
    int r = mon_tblsearch(reg_mode ? 1 : 0, b->grp_name, &c, devfile, &reg, b->mu_map);
    // For a lookup the name in devfile goes back to the client. In a registration devfile was
    // input, and the client's field stays as sent.
    if (!reg_mode) memcpy(b->dev_file, devfile, sizeof b->dev_file);
    if (r == 0) {
        // The volume's configuration entry for the MU#: pair volume name,
        // unit, port, target and LUN.
        ctx_out(b, &c);
        b->opcode = EVT_SETGETGRP;
    }
    b->mu_stat = 0;
    // This status is set even if the search failed, since r is tested only afterwards. A negative
    // unit_is_protect() takes precedence over the missing registration, and dg_promode() skips the
    // first test but forces the second whenever reg is still 0.
    if (!dg_promode() && unit_is_protect(c.unit) < 0) {
        log_printf("MON(%s):ERROR(ENOUNT) :EVT_SETGETGRP: unit#%d seq#%d ldev#%d mun#%d\n", mon_kind_word(c.flags & 1),
                   c.unit, c.serial, c.ldev, c.mu);
        b->mu_stat = 219;
    } else if ((dg_promode() || unit_is_protect(c.unit) == 1) && !reg) {
        b->mu_stat = 213;
    }
    if (r != 0) return EX_ENOGRP;
    // A positive result, distinct from success and from the error codes: the registration worked
    // and no unregistered entry is left, so the client need not send further device files.
    if (reg_mode && mon_unreg_count() < 1) {
        if (dg_tracing()) trace_printf("[EVT_SETGETGRP_SET] : The registration has been terminated due to entered for all.\n");
        return 1;
    }
    return 0;
}

// Finds the unit index for a serial number. With ldev 0xFFFF the serial alone decides; otherwise
// the volume must also have a slot on that unit whose recorded serial and ldev both agree. An ldev
// from 0xFF00 to 0xFFFE matches no unit and ends in EX_ENOUNT. The first match wins.
int getuid(rdevt_block_t *b) {
    pprc_cmd_t c;
    ctx_in(&c, b);
    if (c.ldev != 0xFFFF) cfg_map_altldev(&c);
    for (int u = 0; u < get_unit_count(); ++u) {
        bool match = false;
        if (c.ldev == 0xFFFF) {
            match = unit_get_serial(u) == c.serial;
        } else if (c.ldev < 0xFF00) {
            mon_slot_t *s = mon_slot(u, c.ldev);
            match = s && s->df && (int)s->df->serial == c.serial && s->df->ldev == c.ldev;
        }
        if (match) {
            b->unit = u;
            unit_data(b, u, false);
            return 0;
        }
    }
    return EX_ENOUNT;
}

void grpver(rdevt_block_t *b, const mon_group_t *g) {
    b->raidver = g->version;
    b->raidtype = g->raidtype;
    b->fmt3 = g->fmt3;
    b->edition = g->edition;
    b->maxkliv = g->maxkliv;
    b->maxlrep = g->maxlrep;
    b->gver1 = (uint32_t)g->ctqm_interval;
    b->gver2 = (uint32_t)g->ctqm_mode;
    b->gver3 = g->stat2;
    b->gver4 = g->suspend_sent;
}

// Looks only in the state of kind 0, as getgrpverall() does.
int getgrpver(rdevt_block_t *b) {
    mon_state_t *st = mon_state(0);
    if (st)
        for (const auto &g : st->groups)
            if (strncmp(g->name, b->grp_name, sizeof g->name) == 0) {
                grpver(b, g.get());
                return 0;
            }
    return EX_ENOGRP;
}

int getgrpverall(rdevt_block_t *b) {
    mon_state_t *st = mon_state(0);
    const size_t n = st ? st->groups.size() : 0;
    // The cursor names the group to answer next, unlike walk()'s position, which names the last
    // one answered. With two groups: 0 answers group 1 and returns index 2, that answers group 2
    // and returns index 3, and 3 > 2 returns cursor 0 with no group filled in. A client must stop
    // at 0, since sending it again restarts the list.
    size_t k = b->grp_cursor == 0 ? 1 : pos_decode(POS_TAG_VER, b->grp_cursor);
    if (k == 0 || k > n) {   // the end, or no position of this list
        b->grp_cursor = 0;
        return 0;
    }
    const mon_group_t *g = st->groups[k - 1].get();
    memcpy(b->grp_name, g->name, sizeof b->grp_name);
    grpver(b, g);
    b->grp_cursor = pos_encode(POS_TAG_VER, k + 1);
    return 0;
}

int statdv(rdevt_block_t *b) {
    pprc_cmd_t c;
    ctx_in(&c, b);
    memset(c.devname, 0, sizeof c.devname);
    c.flags |= 0x20;
    const int u = b->unit;
    // Checked before the first accessor call, because the unit index comes straight from the
    // client.
    if (u < 0 || u >= get_unit_count()) return EX_ENOUNT;
    c.serial = unit_get_serial(u);
    b->serial = c.serial;
    unit_data(b, u, true);
    b->rsrc = (uint16_t)unit_get_resvword(u);
    // Port -1 asks for the unit's data alone; no command is issued.
    if (b->port == -1) {
        b->mu_stat = 0;
        return 0;
    }
    int rc = 0;
    if (c.ldev == 0xFFFF) {
        // The command runs on a copy, so c keeps the port, target and LUN for the messages and the
        // status read below.
        pprc_cmd_t q = c;
        q.opcode = OP_GETLDEV;
        int r = klivwrrd_unit(&q, GETLDEV_LEN);
        if (r != 0) {
            log_printf("L_RDEVT:RAID access failed : unit#%d,port#%d,targ#%d,lun#%d,opcode(0x%x)\n", u, c.port, c.targ, c.lun,
                       OP_GETLDEV);
            return r;
        }
        getldev_reply_t rp;
        getldev_decode(q.blk.b, &rp);
        b->mu_stat = rp.alpa;
        const int count = rp.ldev_count;
        const char *pn = portno_to_name(c.port, u);
        // Target 0xFFFF asks about the port itself, so finding no volume is then the expected
        // result and rc stays 0. A given target without a volume is EX_ENLDEV, and volumes found
        // without a target given are EX_INVCMD.
        if (count == 0) {
            if (c.targ != 0xFFFF) {
                log_printf("L_RDEVT:ERROR(NO LDEV) : port=%s,targ#%d,lun#%d \n", pn, c.targ, c.lun);
                rc = EX_ENLDEV;
            }
        } else if (c.targ == 0xFFFF) {
            log_printf("L_RDEVT:ERROR(EXIST LDEV) : port=%s,targ#%d,lun#%d \n", pn, c.targ, c.lun);
            rc = EX_INVCMD;
        } else {
            const int ldev = rp.first_ldev;
            // The volume number must lie below the unit's maximum before it is used to look up the
            // SSID or handed to the client.
            if (ldev < unit_get_maxldev(u)) {
                c.ldev = (uint16_t)ldev;
                c.ssid = unit_ldev_ssid(ldev, u);
                b->ldev = (uint16_t)ldev;
            } else {
                log_printf("L_RDEVT:ERROR(NO LDEV) : port=%s,targ#%d,lun#%d --->ldev#%d\n", pn, c.targ, c.lun, ldev);
                rc = EX_ENLDEV;
            }
        }
        c.slpr = rp.partition;
        c.rsrcgrp = rp.ldev_rsgid;
    }
    // Reached with the volume found above or with one the client named, which skips GETLDEV. A
    // query about a port still has ldev 0xFFFF here and returns without a status read.
    if (rc == 0 && c.ldev != 0xFFFF) {
        c.opcode = OP_SHOWPAIR;
        // A volume's answer carries the volume's resource group (its
        // GETLDEV), the unit's only stands for a port.
        ctx_out(b, &c);
        int r = mon_volstat(0, &c);
        if (r != 0) {
            const char *w = mon_product_word(c.flags & 1, 0);
            if (r == EX_INVMUN)
                log_printf("L_RDEVT(%s):Invalid mu# : unit#%d,port#%d,targ#%d,lun#%d,mu#%d,ldev#%d,opcode(0x%x)\n", w, u,
                           c.port, c.targ, c.lun, c.mu, c.ldev, OP_SHOWPAIR);
            else if (r == EX_ESPERM)
                log_printf("L_RDEVT(%s):Access denied with SLPR : unit#%d,port#%d,targ#%d,lun#%d,mu#%d,ldev#%d,opcode(0x%x),"
                           "SLPR#%d\n",
                           w, u, c.port, c.targ, c.lun, c.mu, c.ldev, OP_SHOWPAIR, c.slpr);
            else
                log_printf("L_RDEVT(%s):RAID access failed : unit#%d,port#%d,targ#%d,lun#%d,mu#%d,ldev#%d,opcode(0x%x)\n", w,
                           u, c.port, c.targ, c.lun, c.mu, c.ldev, OP_SHOWPAIR);
            return r;
        }
        mon_volinfo_t v = mon_derive(c.blk.b);
        rdevt_set_volume(b, v.fence, v.status, v.attr, v.flags);
        showpair_mon_t sp;
        showpair_decode_mon(c.blk.b, &sp);
        for (int k = 0; k < 3; ++k) rdevt_set_statword(b, k, sp.io[k]);
    }
    return rc;
}

// An event reader: queued on its copy kind, answered by the event delivery.
cm_msghdr_t *event_read(rdevt_block_t *b, int sel) {
    if (dg_tracing()) trace_printf("[HMON][L_RDEVT]\n");
    const int kind = (b->copy_kind & 1) ? 1 : 0;
    // The client's names and addresses are replaced by neutral values first, so neither an
    // immediate refusal nor the block kept in the queue carries them.
    memset(b->grp_name, 0, sizeof b->grp_name);
    strcpy(b->grp_name, "null");
    memset(b->dev_name, 0, sizeof b->dev_name);
    strcpy(b->dev_name, "null");
    b->unit = 0;
    b->fctbl = dg_get_fctbl();
    b->port = b->target = b->lun = b->mun = 0;
    b->ldev = 0;
    b->rsrc = 0;
    rdevt_clear_status(b);
    mon_state_t *st = mon_state(kind);
    // A reader is queued only if there is something to wait for. A negative poll is reported ahead
    // of an empty entry list, as EX_ESTMON instead of EX_ENOENT.
    if (!st || st->entries.empty() || st->poll < 0) {
        b->opcode = EVT_REPLY_LAST;
        if (st && st->poll < 0) {
            rdevt_set_evkind(b, EV_NOPOLL);
            log_printf("L_RDEVT_WARNING:No scan event_queue\n");
            return answer(b, sel, EX_ESTMON);
        }
        rdevt_set_evkind(b, EV_NOENTRY);
        log_printf("L_RDEVT_FAIL:No entry queue\n");
        return answer(b, sel, EX_ENOENT);
    }
    // A client's readers are bounded, and so are all: one beyond a bound is
    // refused as one that cannot be kept.
    g_readers_lim.flush();
    int pid = cm_sender_pid();
    // Without a pid from the connection, the one in the sender's address stands in, so that the
    // reader can still be counted against a client.
    if (pid <= 0) pid = cm_addr_pid(&b->hdr.sender);
    const int uid = cm_sender_uid();
    const bool privileged = cm_sender_privileged() != 0;
    const int bound = mon_reader_bound(pid, uid, privileged);
    // Allocation is attempted only when no bound is hit. A null rd therefore has two causes, told
    // apart by bound: the client sees the same EX_ENOMEM for both, and only the log differs.
    evt_reader_t *rd = bound ? nullptr : new (std::nothrow) evt_reader_t;
    if (!rd) {
        b->opcode = EVT_REPLY_LAST;
        rdevt_set_evkind(b, EV_NOMEM);
        if (!bound) {
            log_printf("L_RDEVT_FAIL:malloc() failed\n");
        } else {
            char text[32];
            snprintf(text, sizeof text, "pid=%d", pid);
            if (g_readers_lim.admit(&pid, sizeof pid, text)) {
                // bound says which limit was hit: the per-user kinds log the uid's count and that
                // of ordinary users, the others the pid's count and the total.
                if (bound == MON_KEPT_PER_USER || bound == MON_KEPT_OTHERS)
                    log_printf("L_RDEVT_FAIL:too many event readers: %d of uid(%d) (at most %d), %d of users "
                               "other than root and the manager's (at most %d)\n",
                               mon_reader_users().of_uid(uid), uid, MON_KEPT_PER_USER, mon_reader_users().others(),
                               MON_KEPT_OTHERS);
                else
                    log_printf("L_RDEVT_FAIL:too many event readers: %d of pid(%d) (at most %d), %d in all (at most %d)\n",
                               mon_readers_of(pid), pid, MON_READERS_PER_CLIENT, mon_readers_of(-1), MON_READERS_MAX);
            }
        }
        return answer(b, sel, EX_ENOMEM);
    }
    // The answer comes later, so the reader keeps its own copy of the block, the reply address and
    // the selector. The null return tells the caller to send nothing now.
    rd->blk = *b;
    rd->to = cm_request_sender();
    rd->sel = sel;
    rd->pid = pid;
    rd->uid = uid;
    rd->privileged = privileged;
    mon_reader_queue(st, rd);
    return nullptr;
}

}  // namespace

cm_msghdr_t *mon_l_rdevt(cm_msghdr_t *msg, int sel) {
    // The size is checked before the cast, since the handlers read and write the whole block. A
    // refused message goes back as its own reply.
    if (cm_size_refused(msg, sel, RDEVT_SIZE, "L_RDEVT", -1)) return msg;
    rdevt_block_t *b = reinterpret_cast<rdevt_block_t *>(msg);
    pprc_cmd_t c;
    switch (b->opcode) {
    case EVT_STATUS:
        trace_op("EVT_STATUS");
        return answer(b, sel, walk(b, &c, true));
    case EVT_TARGET:
        trace_op("EVT_TARGET");
        return answer(b, sel, walk(b, &c, false));
    case EVT_GETGRP:
        trace_op("EVT_GETGRP");
        return answer(b, sel, getgrp(b));
    case EVT_SETGETGRP:
        return answer(b, sel, setgetgrp(b));
    case EVT_GETUID:
        trace_op("EVT_GETUID");
        return answer(b, sel, getuid(b));
    case EVT_GETGRPVER:
        trace_op("EVT_GETGRPVER");
        return answer(b, sel, getgrpver(b));
    case EVT_GETGRPVERALL:
        trace_op("EVT_GETGRPVERALL");
        return answer(b, sel, getgrpverall(b));
    case EVT_STATDV:
        trace_op("EVT_STATDV");
        return answer(b, sel, statdv(b));
    default:
        // Every opcode not listed above counts as an event read, so a new opcode needs a case of
        // its own or its client will be queued as a reader.
        return event_read(b, sel);
    }
}
