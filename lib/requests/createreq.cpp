// CREATEPAIR (16): create a pair (with or without the initial copy),
// resynchronise it, or resynchronise it with swap, for one device of a group
// context, in the local (L_CMD) and the remote (R_CMD) form.
#include <cstring>

#include "access/getldev.h"
#include "access/jnlblk.h"
#include "platform/byteorder.h"
#include "manager/rdevt.h"
#include "platform/klivdg.h"
#include "requests/ctqmreq.h"
#include "requests/jnlreq.h"
#include "requests/ldevmapreq.h"
#include "requests/pairreq.h"
#include "requests/pairside.h"

namespace {

// The CREATEPAIR command block.
constexpr uint8_t FUNC_CREATE = 0x62;
constexpr int CP_FUNC = 0, CP_KIND = 1, CP_LDEV_A = 2, CP_LDEV_B = 3, CP_SERIAL_A = 4, CP_SSID_A = 16,
              CP_SERIAL_B = 18, CP_SSID_B = 30, CP_PACE = 32, CP_JNL_MODE = 33, CP_SEQ_HI = 36, CP_SEQ = 37,
              CP_LDEV_A_HI = 40, CP_CTG8 = 41, CP_SCOPE = 42, CP_PARTNER_ECHO = 45, CP_ADDR_A = 48, CP_ADDR_B = 52,
              CP_NOCSUS = 61, CP_CTG16 = 86, CP_CTG8_B = 88, CP_CTG_MODE = 89, CP_CTO_MODE = 90, CP_CTO_OTIME = 91,
              CP_CTO_CTIME = 93, CP_CTO_RTIME = 94, CP_LREP_MODE = 95, CP_RESTORE = 96, CP_READ_MODE = 97,
              CP_DIFF_MODE = 98, CP_PJNL = 99, CP_SJNL = 100, CP_JNL_RESV = 101, CP_POOL = 105, CP_PJNL_PLUS1 = 107,
              CP_SUSP_RESV = 120, CP_SUSP_MODE = 121, CP_VLDEV = 136, CP_VLDEV_LDEV = 150, CP_SELECT = 200,
              CP_IO_PREF = 201;
constexpr int ADDR_LEN = 4, SERIAL_LEN = 12, VLDEV_LEN = 14, JNL_RESV_LEN = 4;
constexpr uint8_t SCOPE_ONE = 0x40, SCOPE_SWAP = 4, SCOPE_CTQM = 2;
constexpr uint8_t JNL_BOTH = 0x44, JNL_ASYNC = 0x40, JNL_SWAP = 0x04;
constexpr uint8_t CTG_MODE_8 = 0x80, CTG_MODE_16 = 0xC0, CTG_MODE_KEEP16 = 0x40;
constexpr uint8_t CTO_WITH_OTIME = 0x80, CTO_NO_OTIME = 0xC0, NOCSUS = 0x10, SELECT_ONE = 0x80;
constexpr uint8_t KIND_COPY = 1, KIND_NOCOPY = 0, KIND_RESYNC = 3;
constexpr int OTIME_MAX = 255;
constexpr int SEQ_NO_LIMIT = 32;
constexpr int VLDEV_MIN_LEVEL = 24;     // remote-copy function level that knows virtual LDEVs


constexpr uint8_t CTG_ASYNC = 0x80, CTG_MEMBER = 0x01, PAIR_JNL = 0x10;
constexpr int RSRC_GROUPS = 1024;

enum class Op { Create, Resync, Swap, Other };

// The operation code as the request takes it: a cascaded create as the
// create, and in the remote form a cascaded swap resync as the swap resync.
pop_code_t normalised(pop_code_t op, bool remote) {
    if (pop_in(op, {POP_CASC_CREATE, POP_CASC_CREATE_NOCOPY, POP_CASC_CREATE_NOCSUS})) return pop_uncascaded(op);
    if (remote && op == POP_CASC_RESYNC_SWAPS) return POP_RESYNC_SWAPS;
    return op;
}

Op kind_of(pop_code_t op, bool remote) {
    if (pop_in(op, {POP_CREATE, POP_CREATE_NOCOPY, POP_CREATE_NOCSUS})) return Op::Create;
    if (op == POP_RESYNC || (remote && op == POP_CASC_RESYNC)) return Op::Resync;
    if (pop_in(op, {POP_RESYNC_SWAPP, POP_RESYNC_SWAPS})) return Op::Swap;
    return Op::Other;
}

const char *cmd(const grpctx_t *g) { return g->cmd_name ? g->cmd_name : ""; }

// A refusal of a new fence level: its text goes to the log, and to
// standard error while the message echo is on.
int refuse_fence(const grpctx_t *g, int rc, const char *what) {
    msg_eprintf("%s: %s\n", cmd(g), what);
    log_printf("%s: %s\n", cmd(g), what);
    return rc;
}

// The local journal's resource group must be one of the user's: the
// GETJNLGINFO of the journal and the LDEV map of its journal volume.
int journal_rsrc_check(grpctx_t *g, pairvol_t &pv, int jnl) {
    const usr_auth_t *a = pair_auth_record(*g, pv.l_unit);
    if (!a) return 0;
    pairvol_t tmp;
    memset(&tmp, 0, sizeof tmp);
    // Both reads carry the session words of the command's login, as its
    // other requests do: an array that asks for a login refuses them otherwise.
    pairopt_t login{};
    login.auth = g->opt->auth;
    login.unit_id = pv.l_unit;
    tmp.auth_ctx2 = &login;
    tmp.tag = -1;
    int rc = req_getjnlginfo(&tmp, (uint16_t)jnl, 0, pv.l_unit, cmd(g));
    if (rc != 0) return rc;
    jnlinfo_t j;
    jnlinfo_decode(tmp.l_jnl_blk, &j);
    if (j.status == JNL_NOT_REPORTED || j.num == 0 || a->vkind != 0) return 0;
    tmp.tag = PPRC_TAG_ANSWERED;
    rc = req_ldev_map_dev(&tmp, j.ldev, pv.l_unit, cmd(g));
    if (rc != 0) return rc;
    const int grp = tmp.ldev_map_rsgid;
    // The bitmap holds 1024 groups: a group beyond it is not the user's.
    if (grp < 0 || grp >= RSRC_GROUPS || !bo::bit_msb(a->rsrc_bitmap, grp)) return EX_EGPERM;
    return 0;
}

// The CREATEPAIR block of one device, built step by step: the steps in
// the order the block takes them, each writing its bytes (a refusal ends the
// build before anything is sent).
struct create_t {
    grpctx_t *g;
    int i;
    bool remote;
    const pairopt_t *o;
    pairvol_t &pv;
    pop_code_t op;
    Op k;
    pair_side_t own, partner;
    bool lrep;
    uint8_t scope;
    int32_t group_ctg;
    uint8_t *b;
    int fence;

    // A consistency group of -fg.
    void consistency_group() {
        if (k == Op::Resync || o->copy_kind != 0 || !(o->flags & POPT_CTGFENCE)) return;
        b[CP_CTG_MODE] = CTG_MODE_8;
        b[CP_CTG8_B] = b[CP_CTG8] = (uint8_t)group_ctg;
        b[CP_SCOPE] = scope;
        if ((o->flags & POPT_FENCE) && (o->flags & POPT_JIDP) && o->fence == 0 &&
            bo::get_be16(wire_bytes(pv.l_ldev_blk) + GETLDEV_MAX_CTG16) != 0 && bo::get_be16(wire_bytes(pv.r_ldev_blk) + GETLDEV_MAX_CTG16) != 0) {
            b[CP_CTG_MODE] = CTG_MODE_16;
            bo::put_be16(b + CP_CTG16, (uint32_t)g->l_ctg_id);
        }
    }

    // Journal IDs of an asynchronous create, with the resource-group check
    // of the local journal.
    int journal_ids() {
        if (k == Op::Resync || !((o->copy_kind == 0 && o->fence == 4) || (o->copy_kind != 0 && (o->flags & POPT_CTGFENCE))))
            return 0;
        int pj = (own.jnl_flag() & 1) ? own.cfg_jnl_id() : (o->flags & POPT_JIDP) ? o->jid_p : -1;
        int sj = (partner.jnl_flag() & 1) ? partner.cfg_jnl_id() : (o->flags & POPT_JIDS) ? o->jid_s : -1;
        if (pj < 0 && sj < 0) {
            if (own.ctqm()) {
                log_printf("%s: cannot get JNLID for P-VOL and S-VOL on CTQM mode. Designate JNLIDs with -jp/-js option.\n",
                           cmd(g));
                return EX_REQARG;
            }
            b[CP_JNL_MODE] = JNL_ASYNC;
        } else if (pj < 0) {
            log_printf("%s: cannot get JNLID for P-VOL. Designate P-VOL JNLID with -jp option.\n", cmd(g));
            return EX_REQARG;
        } else if (sj < 0) {
            log_printf("%s: cannot get JNLID for S-VOL. Designate S-VOL JNLID with -js option.\n", cmd(g));
            return EX_REQARG;
        } else {
            if (int rc = journal_rsrc_check(g, pv, remote ? sj : pj)) return rc;
            b[CP_JNL_MODE] = JNL_BOTH;
            b[CP_PJNL] = (uint8_t)pj;
            b[CP_SJNL] = (uint8_t)sj;
            memset(b + CP_JNL_RESV, 0, JNL_RESV_LEN);
        }
        b[CP_SCOPE] = scope;
        fence = 0;
        b[CP_CTG8] = (uint8_t)group_ctg;
        return 0;
    }

    // A P-VOL journal without an S-VOL journal (the active-active create),
    // and the suspend mode of an active-active pair.
    void pvol_journal_alone() {
        if (!lrep && k == Op::Create && (o->flags & POPT_JIDP) && !(o->flags & POPT_JIDS) && o->fence == 0) {
            uint8_t j = (uint8_t)(o->jid_p + 1);
            b[CP_PJNL_PLUS1] = j ? j : 0xFF;
            b[CP_SUSP_RESV] = 0;
            b[CP_SUSP_MODE] = o->sm_mode;
        }
        if (own.mwx_attr()) {
            b[CP_SUSP_RESV] = 0;
            b[CP_SUSP_MODE] = o->sm_mode;
        }
    }

    // A resync with a new fence level.
    int new_fence() {
        if (own.ctg_flags() & CTG_ASYNC) return refuse_fence(g, EX_INVVOL, "cannot change fence level of ASYNC volume.");
        if (o->fence == 4) return refuse_fence(g, EX_INVARG, "cannot change fence level to ASYNC with vpresync.");
        own.fence() = o->fence;
        if (!(o->flags & POPT_CTGFENCE)) {
            b[CP_CTG_MODE] = own.ctg16() && !lrep && (own.ctg_flags() & CTG_MEMBER) ? CTG_MODE_KEEP16 : 0;
            b[CP_SCOPE] = scope;
            return 0;
        }
        b[CP_CTG_MODE] = CTG_MODE_8;
        b[CP_SCOPE] = scope;
        int32_t id;
        if (lrep || !(own.ctg_flags() & CTG_MEMBER)) {
            if (!(o->flags & POPT_CTGID))
                return refuse_fence(g, EX_INVVOL, "cannot change fence level to SYNC-CTG without CTGID.");
            id = o->ctgid;
        } else {
            if (o->flags & POPT_CTGID)
                return refuse_fence(g, EX_INVVOL, "must not designate CTGID to change fence level of SYNC-CTG volume.");
            id = own.ctg_id();
        }
        b[CP_CTG8] = b[CP_CTG8_B] = (uint8_t)id;
        if (own.ctg16()) {
            b[CP_CTG_MODE] = CTG_MODE_16;
            bo::put_be16(b + CP_CTG16, (uint32_t)id);
        }
        return 0;
    }

    // A resync without a new fence level: the volume keeps its consistency
    // group.
    void same_fence() {
        if (!lrep && (own.ctg_flags() & CTG_MEMBER)) {
            b[CP_CTG_MODE] = CTG_MODE_8;
            b[CP_CTG8] = b[CP_CTG8_B] = (uint8_t)own.ctg_id();
            if (own.ctg16()) {
                b[CP_CTG_MODE] = CTG_MODE_16;
                bo::put_be16(b + CP_CTG16, (uint32_t)own.ctg_id());
            }
            b[CP_SCOPE] = scope;
        } else if (own.ctg_flags() & CTG_ASYNC) {
            b[CP_CTG8] = (uint8_t)own.ctg_id();
            b[CP_SCOPE] = scope;
            b[CP_JNL_MODE] = (own.pair_flags() & PAIR_JNL) && pv.copy_kind == 0 ? JNL_BOTH : JNL_ASYNC;
        }
    }

    // A swap: no consistency group of its own in the block.
    void swap_group() {
        b[CP_JNL_MODE] = (own.pair_flags() & PAIR_JNL) && pv.copy_kind == 0 ? JNL_SWAP : 0;
        b[CP_CTG8] = b[CP_SCOPE] = b[CP_CTG8_B] = 0;
        b[CP_CTG_MODE] = own.ctg16() && !lrep && (own.ctg_flags() & CTG_MEMBER) ? CTG_MODE_KEEP16 : 0;
    }

    // Kind and fence, copy pace and the sequence of the device in its unit,
    // read mode and restore.
    void kind_pace_and_mode() {
        b[CP_FUNC] = FUNC_CREATE;
        if (k == Op::Resync) fence = own.fence();
        else if (k == Op::Swap) fence = 0;
        const uint8_t kind = op == POP_CREATE                                        ? KIND_COPY
                             : pop_in(op, {POP_CREATE_NOCOPY, POP_CREATE_NOCSUS}) ? KIND_NOCOPY
                                                                                    : KIND_RESYNC;
        b[CP_KIND] = (uint8_t)(kind + 4 * fence);
        b[CP_PACE] = k == Op::Resync && !(o->flags & POPT_PACE) ? own.copy_pace() : o->pace;
        b[CP_SEQ_HI] = 0;
        const int32_t limit = own.unit_maxval4();
        b[CP_SEQ] = limit == 0 ? SEQ_NO_LIMIT : (uint8_t)(i / limit + o->seq_base);
        b[CP_READ_MODE] = (o->flags & POPT_SVOLMODE) ? o->svol_mode : pv.copy_kind == 1 ? 1 : 0;
        if (k == Op::Resync && pv.copy_kind == 1) b[CP_RESTORE] = (o->flags & POPT_RESTORE) ? 1 : 0;
        if (k == Op::Swap) b[CP_SCOPE] = (uint8_t)(b[CP_SCOPE] + SCOPE_SWAP);
    }

    // Consistency queue: both sides under CTQM control, or neither.
    int consistency_queue() {
        const bool ctqm = own.ctqm() && (remote ? (pop_in(o->op_code, {POP_CASC_RESYNC, POP_CASC_RESYNC_SWAPS}) || partner.ctqm())
                                                : (k != Op::Create || partner.ctqm()));
        if (ctqm) {
            if (k != Op::Swap || ((own.ctg_flags() & CTG_ASYNC) && !lrep)) b[CP_SCOPE] |= SCOPE_CTQM;
        } else if (k == Op::Create && (own.ctqm() || partner.ctqm())) {
            log_printf("[%s] %s(CREATEPAIR) ERROR : Local and Remote CTQM modes are not matched\n", cmd(g),
                       remote ? "R_CMD" : "L_CMD");
            return EX_EXTCTG;
        }
        return 0;
    }

    // Modes, the time-outs of -cto and the other options.
    int modes_and_timeouts() {
        if (o->flags & POPT_CREATEMODE) b[CP_DIFF_MODE] = o->create_mode;
        if (o->flags & POPT_POOLID) b[CP_POOL] = o->pool_id;
        b[CP_LREP_MODE] = o->fq_mode;
        if (remote || k == Op::Create) b[CP_PARTNER_ECHO] = wire_bytes(partner.ldev_blk())[GETLDEV_CREATE_ECHO];
        if (o->flags & POPT_CTO) {
            b[CP_CTO_MODE] = o->cto_otime ? CTO_WITH_OTIME : CTO_NO_OTIME;
            if (o->cto_otime > OTIME_MAX) {
                const bool journal_pair = (own.pair_flags() & PAIR_JNL) && pv.copy_kind == 0;
                const bool cascade = remote && pop_in(o->op_code, {POP_CASC_RESYNC, POP_CASC_RESYNC_SWAPS});
                if (!journal_pair && !(own.jnl_mode() && (partner.jnl_mode() || cascade))) {
                    msg_eprintf("%s: requires '0 <= o-time <= %d'\n", cmd(g), OTIME_MAX);
                    return EX_INVARG;
                }
            }
            bo::put_be16(b + CP_CTO_OTIME, (uint32_t)(uint16_t)o->cto_otime);
            b[CP_CTO_CTIME] = (uint8_t)o->cto_ctime;
            b[CP_CTO_RTIME] = (uint8_t)o->cto_rtime;
        }
        if (op == POP_CREATE_NOCSUS) b[CP_NOCSUS] = NOCSUS;
        if (o->sel_mode == 2) b[CP_SELECT] = SELECT_ONE;
        b[CP_IO_PREF] = o->io_pref;
        return 0;
    }

    // The virtual LDEV identity of the partner: true when a create names one.
    bool virtual_identity() {
        const bool vldev = k == Op::Create && partner.vldev_id()[0] != 0;
        if (vldev) {
            memcpy(b + CP_VLDEV, partner.vldev_id(), VLDEV_LEN);
            memcpy(b + CP_VLDEV_LDEV, wire_bytes(partner.ldev_blk()) + GETLDEV_LDEVS, 2);
        } else if (k == Op::Resync && own.partner_vldev_id()[0] != 0) {
            memcpy(b + CP_VLDEV, own.partner_vldev_id(), VLDEV_LEN);
            if (lrep) bo::put_be16(b + CP_VLDEV_LDEV, (uint32_t)own.svol_ldev());
        }
        return vldev;
    }

    // Volume addresses, serial numbers with their SSID words, LDEV numbers.
    void volumes() {
        if (k == Op::Resync) {
            pair_put_reported(b + CP_ADDR_A, own.pvol_port(), own.pvol_target(), own.pvol_lun());
            pair_put_reported(b + CP_ADDR_B, own.svol_port(), own.svol_target(), own.svol_lun());
            pair_put_serial(b + CP_SERIAL_A, own.serial());
            bo::put_be16(b + CP_SSID_A, (uint32_t)own.ssid_rep());
            pair_put_serial(b + CP_SERIAL_B, own.partner_serial());
            bo::put_be16(b + CP_SSID_B, (uint32_t)own.partner_ssid());
            b[CP_LDEV_A] = (uint8_t)own.pvol_ldev();
            b[CP_LDEV_A_HI] = (uint8_t)(own.pvol_ldev() >> 8);
            b[CP_LDEV_B] = (uint8_t)own.svol_ldev();
            return;
        }
        pair_put_address(b + CP_ADDR_A, own);
        if (k == Op::Swap) {
            memset(b + CP_ADDR_B, 0, ADDR_LEN);
            pair_put_serial(b + CP_SERIAL_A, remote ? pv.r_serial : pv.l_partner_serial);
            bo::put_be16(b + CP_SSID_A, (uint32_t)(remote ? pv.r_partner_ssid : pv.l_partner_ssid));
            memset(b + CP_SERIAL_B, 0, SERIAL_LEN + 2);
        } else {
            pair_put_address(b + CP_ADDR_B, partner);
            pair_put_serial(b + CP_SERIAL_A, remote ? pv.r_serial : pv.l_serial);
            bo::put_be16(b + CP_SSID_A, (uint32_t)(remote ? pv.r_ssid_rep : pv.l_ssid_rep));
            pair_put_serial(b + CP_SERIAL_B, remote ? pv.l_own_serial : pv.r_serial);
            bo::put_be16(b + CP_SSID_B, (uint32_t)(remote ? pv.l_ssid_rep : pv.r_ssid_rep));
        }
        b[CP_LDEV_A] = own.first_ldev_lo();
        b[CP_LDEV_A_HI] = own.first_ldev_hi();
        b[CP_LDEV_B] = k == Op::Swap ? 0 : partner.first_ldev_lo();
    }

    // Session words (the remote form's before the virtual LDEV check), and
    // the virtual LDEV support of the primary array: it must know virtual
    // LDEVs; without the local unit's authority record the array judges
    // alone.
    int sessions(bool vldev) {
        if (remote) pair_put_session(b, *g, pv, true);
        if (vldev) {
            const usr_auth_t *a = remote ? nullptr : pair_unit_record(*g, pv.l_unit);
            const int level = remote ? (pv.r_dkc_ver >> 8) : a ? a->raidver[0] : VLDEV_MIN_LEVEL;
            if (level < VLDEV_MIN_LEVEL) {
                log_printf("[%s] Not support vpcreate with VLDEV because Primary RAID is not support XEWB.\n", cmd(g));
                return EX_EPPERM;
            }
        }
        if (!remote) pair_put_session(b, *g, pv, false);
        return 0;
    }
};

int create(grpctx_t *g, int i, bool remote) {
    const pairopt_t *o = g->opt;
    pairvol_t &pv = g->devs[i];
    const pop_code_t op = normalised(o->op_code, remote);
    const Op k = kind_of(op, remote);
    const pair_side_t own = own_side(pv, remote);

    if (g->collect) {
        if (k == Op::Create && own.ctqm()) own.ctqm_mark() = 1;
        else pair_collect(g, i, own);
        return 0;
    }

    pair_frame_t f{remote, {}, {}};
    pair_frame_init(f, *g, own, OP_CREATEPAIR, pair_first_case(*g, pv));
    const bool lrep = pv.copy_kind & 1;
    const uint8_t scope = o->sel_mode == 1 ? 0 : SCOPE_ONE;
    const int32_t group_ctg = remote ? g->r_ctg_id : g->l_ctg_id;
    create_t c{g, i, remote, o, pv, op, k, own, partner_side(pv, remote), lrep, scope, group_ctg, wire_bytes(f.b()), o->fence};
    c.consistency_group();
    if (int rc = c.journal_ids()) return rc;
    c.pvol_journal_alone();
    if (k == Op::Resync && (o->flags & POPT_FENCE)) {
        if (int rc = c.new_fence()) return rc;
    } else if (k == Op::Resync) {
        c.same_fence();
    } else if (k == Op::Swap) {
        c.swap_group();
    }
    c.kind_pace_and_mode();
    if (int rc = c.consistency_queue()) return rc;
    if (int rc = c.modes_and_timeouts()) return rc;
    const bool vldev = c.virtual_identity();
    c.volumes();
    if (int rc = c.sessions(vldev)) return rc;
    return pair_send(g, f, "CREATEPAIR");
}

int create_local(grpctx_t *g, int i) { return create(g, i, false); }
int create_remote(grpctx_t *g, int i) { return create(g, i, true); }

}  // namespace

int req_createpair(grpctx_t *ctx, int i) { return create(ctx, i, false); }
int req_createpair_remote(grpctx_t *ctx, int i) { return create(ctx, i, true); }
int req_createpair_all(grpctx_t *ctx) { return pair_each(ctx, create_local); }
int req_createpair_remote_all(grpctx_t *ctx) { return pair_each(ctx, create_remote); }
