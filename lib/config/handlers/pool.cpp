// Handlers of pools: register, rename, delete and change a pool and start or
// stop its monitoring and relocation; the -pkey views of pools; the tiering
// views of dynamic pools.
#include "config/handlers/pool.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "access/jnlblk.h"
#include "access/klivpprc.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/jnlreq.h"
#include "requests/lasterr.h"
#include "requests/ldevmapreq.h"
#include "requests/poolline.h"
#include "requests/poolreq.h"

namespace {

// Most of the plain pool views run on pool_walk: a read callback fills one reused pairvol_t with
// pool i, and a row callback decodes its l_pool_blk and prints. plain_view wraps that walk with
// the filters, the resource-group test and the header. The tiering views keep their state in a
// tierview_t, where tier_read must come before tier_present, tier_rsgrp and tier_rows because
// those decode the latest reply. The change handler does its group and capability checks before it
// sends the request. A failed pool read ends a view with its negative result, and rows printed
// before it remain.
constexpr uint8_t VCAP_SET = 0x80;
constexpr uint16_t VCAP_NONE = 0xFFFF;
constexpr int TIER_FORM_AUTO_DEFAULT = 5;
constexpr int TZ_UTC = 0;
constexpr int RATIO_TOTAL = 0;   // the first efficiency ratio, whose validity admits a pool

// The capability bits the pool changes need: byte, mask.
struct cap_t {
    int byte;
    uint8_t mask;
};
constexpr cap_t CAP_SUSPTIPAIR{0, 0x10}, CAP_AUTO_ADD{1, 0x01}, CAP_DELETE_VOLUME{1, 0x04},
    CAP_TIER_AUTO_DEFAULT{2, 0x20}, CAP_EFFICIENCY{2, 0x80}, CAP_COMPRESSION{3, 0x80};

// The capability matters only when the option was given; a request without the option passes on a
// unit that lacks it.
bool lacks(const ppcfgreq_t *r, cfg_pbit_t option, cap_t c) {
    return cfg_has(*r, option) && cfg_unit_lacks(r, c.byte, c.mask);
}

// The records come from calloc, so they must go back through free and not through delete.
struct pv_free {
    void operator()(pairvol_t *p) const { free(p); }
};
using pv_ptr = std::unique_ptr<pairvol_t, pv_free>;

// Returns a null pointer when the allocation fails, so callers test it and return EX_ENOMEM before
// any read. The record starts out zeroed except for the request in auth_ctx1.
pv_ptr new_record(ppcfgreq_t *r) {
    pv_ptr pv(static_cast<pairvol_t *>(calloc(1, sizeof(pairvol_t))));
    if (pv) pv->auth_ctx1 = r;
    return pv;
}
void clear_record(pairvol_t *pv, ppcfgreq_t *r) {
    memset(pv, 0, sizeof *pv);
    // The memset also wipes the request pointer, so it has to be set again before the next read.
    pv->auth_ctx1 = r;
}

int read_pool(pairvol_t *pv, ppcfgreq_t *r, int id, const char *prog, bool fmt4 = false) {
    // Set again on every read because pool_rsgrp leaves PPRC_TAG_ANSWERED in the same field for
    // its LDEV lookup; without this the next pool would be read with that tag.
    pv->tag = r->vserial;
    return fmt4 ? req_getpoolinfo_fmt4(pv, (uint16_t)id, r->unit_id, prog)
                : req_getpoolinfo(pv, (uint16_t)id, r->unit_id, prog);
}

// The pool resource-group test of the views: 0 keep, 1 leave the pool out,
// or the lookup's negative result.
int pool_rsgrp(pairvol_t *pv, ppcfgreq_t *r, const char *prog) {
    // When no login check applies, the pool is kept without a lookup.
    if (!cfg_rsgrp_login_check(r)) return 0;
    poolinfo_t b;
    poolinfo_decode(pv->l_pool_blk, &b);
    // A pool with no volumes has no LDEV to look up, so it is kept.
    if (b.num == 0) return 0;
    pv->tag = PPRC_TAG_ANSWERED;
    // The pool is judged by the resource group of one LDEV, the one its own block reports.
    int rc = req_ldev_map_dev(pv, b.ldev, r->unit_id, prog);
    if (rc < 0) return rc;
    // The failure code of the check is turned into 1, so callers can tell a pool to leave out from
    // a lookup that failed.
    return cfg_object_rsgrp(r, pv->ldev_map_rsgid) ? 1 : 0;
}

// Every pool ID: read(i) reads pool i into pv, row(i) prints what it has;
// on until i + 1 reaches the pool count of the latest reply.
template <class Read, class Row>
int pool_walk(pairvol_t *pv, Read read, Row row) {
    // Pool 0 is read before any limit is known, since the limit comes from the reply itself.
    for (int i = 0;; i++) {
        int rc = read(i);
        if (rc < 0) return rc;
        rc = row(i);
        if (rc < 0) return rc;
        // With a limit of 128 the walk reads pools 0 to 127; a limit of 0 or 1 ends it after pool
        // 0.
        if (i + 1 >= jnlpool_limit(pv->l_pool_blk)) return 0;
    }
}

// The views that read every pool plainly: a pool whose data 'shown' admits
// (before the resource-group test) and 'kept' keeps (after it: 1, or 0 to
// leave it out, or a failure that ends the view) is printed by 'row' with the
// serial number of its reply, the header 'head' before the first row of the
// call.
template <class Shown, class Kept, class Row>
int plain_view(const char *prog, ppcfgreq_t *r, const char *head, Shown shown, Kept kept, Row row) {
    // The record is shared by all reads of the walk, so a callback must take what it needs from it
    // before the next pool is read.
    pv_ptr pv = new_record(r);
    if (!pv) return EX_ENOMEM;
    bool header = false;
    return pool_walk(
        pv.get(), [&](int i) { return read_pool(pv.get(), r, i, prog); },
        [&](int i) {
            poolinfo_t b;
            poolinfo_decode(pv->l_pool_blk, &b);
            poolview_t v;
            poolview_decode(pv->l_pool_blk, &v);
            if (!shown(b, v)) return 0;
            // Saved before the group test, whose LDEV lookup runs on the same record, so that the
            // row shows the serial of the pool reply.
            const int serial = pv->l_rsp_serial;
            int rc = pool_rsgrp(pv.get(), r, prog);
            // A pool to leave out gives 1, which becomes 0 here so that the walk goes on; only a
            // negative result ends it.
            if (rc) return rc < 0 ? rc : 0;
            // This runs before the header is printed, so a failure on the first pool leaves the
            // output empty.
            if ((rc = kept(i, pv.get(), v)) <= 0) return rc;
            // The header goes through %s, so a percent sign in the column names of these views is
            // written singly.
            if (!header) cfg_out("%s", head);
            header = true;
            row(i, b, v, serial);
            return 0;
        });
}

int always(int, pairvol_t *, const poolview_t &) { return 1; }
// The system-saving views: pools with extended data and the system view's flag.
bool system_saving(const poolinfo_t &b, const poolview_t &v) { return b.ext && v.sys_saving && b.status; }

// A counted value (value + 1; 0 none): value - 1 in a field of the width
// between pre and post, or the dash text.
void counted(uint64_t v, const char *pre, int width, const char *post, const char *dash) {
    // A stored 1 means a real zero: with width 6 and a blank in pre it prints as seven characters,
    // the same as the dash text "      -". Testing for 0 first also keeps v - 1 from wrapping to
    // the largest 64-bit value.
    if (v == 0) cfg_out("%s", dash);
    else cfg_out("%s%*" PRIu64 "%s", pre, width, v - 1, post);
}

// out must have room for POOLBLK_NAME_LEN characters and a terminator. The result is either out or
// a fixed dash, so it is valid only as long as the caller's buffer.
const char *pool_name_text(const poolinfo_t &b, char *out) {
    if (!b.name[0]) return "-";
    lasterr_text(out, reinterpret_cast<const uint8_t *>(b.name), POOLBLK_NAME_LEN);
    return out;
}

char auto_add_letter(int code) { return code == 1 ? 'D' : code == 2 ? 'E' : '-'; }

// ---- The tiering views ----

const char *mode_word(int c) { return c == 1 ? "DEF" : c == 2 ? "MAN" : c == 3 ? "AUT" : "UNK"; }
const char *dat_word(int c) { return c == 1 ? "INV" : c == 2 ? "PND" : c == 3 ? "VAL" : "UNK"; }
const char *sts_word(int c) {
    static const char *const w[] = {"STP", "MON", "RLC", "RLM"};
    // Codes start at 1, so 3 picks w[2], "RLC"; the range test keeps other codes from indexing
    // outside the table.
    return c >= 1 && c <= 4 ? w[c - 1] : "UNK";
}

// cap selects the fmt2 request, whose tier records arrive in cb->list; without it the tiers are
// taken from the reply. The list is released by hand, in tier_read before each read and once more
// when the view ends.
struct tierview_t {
    const char *prog;
    ppcfgreq_t *r;
    bool cap;
    std::unique_ptr<cfg_cmdblk_t> cb;
    bool header = false;
};

int tier_read(tierview_t &v, int pool_id, int selector) {
    free(v.cb->list);
    // Cleared along with the count so that a read that fails before setting a new list leaves
    // nothing for the final free to release twice.
    v.cb->list = nullptr;
    v.cb->count = 0;
    v.cb->tier_index = selector;
    return v.cap ? req_getpoolinfo_vkzpm_fmt2(v.cb.get(), pool_id, v.prog)
                 : req_getpoolinfo_vkzpm(v.cb.get(), pool_id, v.prog);
}

bool tier_present(const tierview_t &v) {
    tiering_t t;
    tiering_decode(v.cb->reply, &t);
    // With cap set, the reply must also be marked fmt2, because tier_rows then takes its records
    // from the list and not from the reply.
    return t.status && t.valid && t.mode && (!v.cap || t.fmt2);
}

// 0 keep, 1 not the user's, or the lookup's result.
int tier_rsgrp(tierview_t &v) {
    tiering_t t;
    tiering_decode(v.cb->reply, &t);
    // The LDEV number is stored plus one, so 0 means none and 1025 stands for LDEV 1024. A pool
    // without one is kept, as there is nothing to look up.
    if (!cfg_rsgrp_login_check(v.r) || t.ldev_plus1 == 0) return 0;
    v.cb->vserial_override = PPRC_TAG_ANSWERED;
    int rc = req_ldev_map_ldev(v.cb.get(), t.ldev_plus1 - 1, v.r->unit_id, v.prog);
    if (rc < 0) return rc;
    // The 1 is kept apart from a failed lookup because tier_all skips such a pool while tier_one
    // reports EX_EGPERM for it.
    return cfg_object_rsgrp(v.r, v.cb->ldev_rsgid) ? 1 : 0;
}

// The rows of the current reply; tno < 0: the tier number.
void tier_rows(tierview_t &v, int pool_id, int tno) {
    wire_cref reply = v.cb->reply;
    tiering_t t;
    tiering_decode(reply, &t);
    // The reported tier count is cut to the entries that can be read: 3 tiers with 2 records in
    // the list give 2 rows. Without cap the bound is TIER_ENTRIES_MAX.
    int n = t.tiers;
    if (v.cap) n = n < v.cb->count ? n : v.cb->count;
    else n = n < (int)TIER_ENTRIES_MAX ? n : (int)TIER_ENTRIES_MAX;
    for (int k = 1; k <= n; k++) {
        tier_ent_t e;
        // k counts from 1 while the list is a flat run of TIER_REC bytes per record, so tier 1
        // starts at offset 0 and tier 3 at 2 * TIER_REC. tiering_entry takes k as it is.
        if (v.cap) tier_rec_decode(static_cast<const uint8_t *>(v.cb->list) + TIER_REC * (size_t)(k - 1), &e);
        else tiering_entry(reply, k, &e);
        if (!v.header)
            cfg_out("PID  POLS MODE STS DAT TNO TL_RANGE  TD_RANGE  TU_CAP(MB)  TT_CAP(MB) T(%%) P(%%) R(%%) B(%%) MM  "
                    "MC(h)\n");
        // The flag lives in the view, so later pools and later tier reads do not print the header
        // again.
        v.header = true;
        // A negative tno numbers the rows by their place in the reply; tier_one passes its
        // selector instead, which becomes the printed TNO.
        cfg_out("%03d  %4s %3s  %3s %3s  %2d ", pool_id, pols_name(t.status), mode_word(t.mode), sts_word(t.sts),
                dat_word(t.dat), tno < 0 ? k : tno);
        // The ranges are shown only for a pool printed as MAN or one whose data is printed as VAL;
        // otherwise both columns are dashes.
        if (t.mode == 2 || t.dat == 3) {
            if (cfg_hex(v.r)) {
                cfg_out("%08x  %08x ", e.lower, e.delta);
            } else {
                // In decimal an all-ones value prints as a dash. The hexadecimal form above prints
                // it as ffffffff.
                if (e.lower == 0xFFFFFFFFu) cfg_out("       -");
                else cfg_out("%08u", e.lower);
                if (e.delta == 0xFFFFFFFFu) cfg_out("         - ");
                else cfg_out("  %08u ", e.delta);
            }
        } else {
            cfg_out("       -         - ");
        }
        // Status 4 replaces both capacities with dashes, whatever the entry holds.
        if (t.status == 4) cfg_out("         -           -");
        else cfg_out("%10" PRIu64 "  %10" PRIu64, e.tu, e.tt);
        cfg_out("  %3d  %3d", e.t, e.p);
        // Here 0xFF marks no value and 0 is a real one, while the next column treats 0 as no
        // value. This figure comes from the pool's data and repeats on each of its rows; the next
        // one belongs to the tier.
        if (t.r == 0xFF) cfg_out("    -");
        else cfg_out("  %3d", t.r);
        if (e.b == 0) cfg_out("    -");
        else cfg_out("  %3d", e.b);
        cfg_print_tiering_monitor_cols(v.cb.get());
        cfg_out("\n");
    }
}

int tier_all(const char *prog, ppcfgreq_t *r, bool cap) {
    pv_ptr pv = new_record(r);
    if (!pv) return EX_ENOMEM;
    // Pool 0 is read in the plain form only to learn how many pool IDs there are to try.
    int rc = read_pool(pv.get(), r, 0, prog);
    if (rc < 0) return rc;
    const int pools = jnlpool_limit(pv->l_pool_blk);
    tierview_t v{prog, r, cap, std::make_unique<cfg_cmdblk_t>()};
    cfg_block_init(v.cb.get(), r);
    for (int i = 0; i < pools && rc >= 0; i++) {
        rc = tier_read(v, i, 0);
        // After a failed read the continue reaches the loop condition, where the negative rc ends
        // the walk; an absent pool leaves rc at 0 or more and the walk moves on.
        if (rc < 0 || !tier_present(v)) continue;
        rc = tier_rsgrp(v);
        if (rc == 0) tier_rows(v, i, -1);
    }
    free(v.cb->list);
    // rc can still be 1 from a last pool that was left out, and this turns it into success.
    return rc < 0 ? rc : 0;
}

int tier_one(const char *prog, ppcfgreq_t *r, bool cap) {
    tierview_t v{prog, r, cap, std::make_unique<cfg_cmdblk_t>()};
    cfg_block_init(v.cb.get(), r);
    const int pool = r->pool_id;
    int rc = tier_read(v, pool, 0);
    if (rc >= 0) rc = tier_rsgrp(v);
    // The user asked for this pool by its ID, so a group mismatch is an error here and not a
    // silent omission.
    if (rc == 1) rc = EX_EGPERM;
    // A pool without tiering data prints nothing, not even the header, and the result is 0.
    if (rc == 0 && tier_present(v)) {
        tiering_t t;
        tiering_decode(v.cb->reply, &t);
        // Taken before the loop because each later read replaces the reply it came from.
        const int last = t.last;
        for (int s = 0; s <= last && rc >= 0; s++) {
            // Selector 0 was read above and is not read twice; with last == 2 the loop prints that
            // reply and then reads selectors 1 and 2.
            if (s > 0) rc = tier_read(v, pool, s);
            if (rc >= 0) tier_rows(v, pool, s);
        }
    }
    free(v.cb->list);
    return rc < 0 ? rc : 0;
}

// ---- The efficiency view ----

// The width of a ratio's integer part (a two-digit fraction follows), or of
// the whole percent of the last column.
constexpr int kRatioWidth[POOLV_RATIOS] = {9, 7, 7, 8, 8, 12, 10, 8, 12, 13, 21};
constexpr int RATIO_PERCENT = POOLV_RATIOS - 1;   // the provisioning efficiency: a whole percent

}  // namespace

// ---- Changes ----

int cfg_reg_del_set_mon_reloc_pool(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const bool check = cfg_rsgrp_login_check(r);
    if (check) {
        if (lacks(r, pg3_susptipair, CAP_SUSPTIPAIR)) return EX_ENOSUP;
        pv_ptr pv = new_record(r);
        if (!pv) return EX_ENOMEM;
        int rc = read_pool(pv.get(), r, r->pool_id, prog);
        if (rc < 0) return rc;
        poolinfo_t b;
        poolinfo_decode(pv->l_pool_blk, &b);
        // A pool that does not exist yet or has no volumes has no LDEV to judge it by, so the
        // group check is passed over; registering a new pool takes this way.
        if (b.status != 0 && b.num != 0) {
            cb.vserial_override = PPRC_TAG_ANSWERED;
            // The pool was read through pv, and cb has had no reply of its own yet, so the serial
            // number that answered has to be carried over for the lookup.
            cb.ans_serial = pv->l_rsp_serial;
            rc = req_ldev_map_ldev(&cb, b.ldev, r->unit_id, prog);
            if (rc < 0) return rc;
            if (cfg_object_rsgrp(r, cb.ldev_rsgid)) return EX_EGPERM;
        }
    }
    // An ID is taken only when the request carries the option with reqid_auto set; any nonzero
    // result ends the change before it is sent.
    if (cfg_has(*r, pg5_request_id) && r->reqid_auto)
        if (int rc = cfg_take_request_id(&cb, prog)) return rc;
    // Covers the commands that name volumes: registering, except for the rename that shares its
    // action, and deleting volumes from a pool.
    if ((r->action == CFG_A_REG && r->cmd_code != CFG_CC_REG_POOL_RENAME) || r->cmd_code == CFG_CC_DEL_POOL_VOLUMES) {
        if (lacks(r, pg5_auto_add_poolvol, CAP_AUTO_ADD)) return EX_ENOSUP;
        // The LDEVs of the line (at most 64); a lookup that fails ends the check quietly.
        for (int i = 0; check && i < r->ldev_count && i < CFG_LDEVS; i++) {
            if (req_ldev_map_ldev(&cb, r->ldev_list[i], r->unit_id, prog) < 0) break;
            // Every LDEV looked up must be in the user's resource groups; the first that is not
            // refuses the whole request.
            if (cfg_object_rsgrp(r, cb.ldev_rsgid)) return EX_EGPERM;
        }
    }
    switch (r->action) {
    case CFG_A_REG:
        // A rename arrives as a register action but changes an existing pool, so it goes out
        // through the set request.
        return r->cmd_code == CFG_CC_REG_POOL_RENAME ? req_set_cli_param_set_poolinfo_set(&cb, prog)
                                        : req_set_cli_param_set_poolinfo_reg(&cb, prog);
    case CFG_A_DEL:
        if (lacks(r, pg5_delete_volume, CAP_DELETE_VOLUME)) return EX_ENOSUP;
        return req_set_cli_param_set_poolinfo_del(&cb, prog);
    case CFG_A_SET:
        // Only this one tier mode needs the capability, so the option alone is not enough to
        // refuse the request.
        if (cfg_has(*r, pg2_tier) && r->tier_mode == TIER_FORM_AUTO_DEFAULT &&
            cfg_unit_lacks(r, CAP_TIER_AUTO_DEFAULT.byte, CAP_TIER_AUTO_DEFAULT.mask))
            return EX_ENOSUP;
        if (lacks(r, pg7_compression_acceleration, CAP_COMPRESSION)) return EX_ENOSUP;
        return req_set_cli_param_set_poolinfo_set(&cb, prog);
    case CFG_A_MON:
    // Monitoring and relocation share one request, which gets the action along with the rest of r
    // through cb.
    case CFG_A_RELOC: return req_set_cli_param_set_poolinfo_mon(&cb, prog);
    default: return EX_OPTINV;
    }
}

// ---- The -pkey views ----

int cfg_qry_pool_pkey_opt(const char *prog, ppcfgreq_t *r) {
    // The type word before the row: a failed read ends the view before a part of a row.
    char type[8];
    return plain_view(
        prog, r,
        "PID  POLS U(%) POOL_NAME                            Seq# Num LDEV# H(%) VCAP(%) TYPE PM PT  AUTO_ADD_PLV\n",
        [](const poolinfo_t &b, const poolview_t &) { return b.status != 0; },
        [&](int i, pairvol_t *pv, const poolview_t &) {
            // plain_view calls this for pool i directly before the row of the same pool, so type
            // holds that pool's word when the row prints it.
            int rc = get_pool_type_name(r, pv, i, type, prog);
            return rc < 0 ? rc : 1;
        },
        [&](int i, const poolinfo_t &b, const poolview_t &v, int serial) {
            char name[POOLBLK_NAME_LEN + 1];
            cfg_out("%03d  %4s %3d  %-32s %8d %3d", i, pols_name(b.status), b.use, pool_name_text(b, name), serial,
                    b.num);
            cfg_out(cfg_hex(r) ? " %5x" : " %5d", b.ldev);
            if (b.high) cfg_out(" %3d", b.high);
            else cfg_out("   -");
            // The figure counts only when the flag bit is set and the value is not the reserved
            // 0xFFFF; either one missing gives a dash.
            if ((b.vcap_flags & VCAP_SET) && b.vcap != VCAP_NONE) cfg_out("   %5d", b.vcap);
            else cfg_out("       -");
            cfg_out("  %s", b.mf ? "M/F " : "OPEN");
            // With pm2 set the mode takes two letters, otherwise one letter and a blank, so the
            // columns after it stay in line.
            if (b.pm2) cfg_out(" %s", b.pm == 1 ? "ST" : "NT");
            else cfg_out(" %c ", b.pm == 1 ? 'S' : 'N');
            cfg_out(" %-3s %c\n", type, auto_add_letter(v.auto_add));
        });
}

int cfg_qry_pool_pkey_port(const char *prog, ppcfgreq_t *r) {
    const auto shown = [r](const poolinfo_t &b, const poolview_t &v) {
        // use1 holds the usage plus one; leaving out 0 here also keeps the subtraction in the row
        // from wrapping to 255.
        if (!b.ext || !v.use1 || !b.status) return false;
        // One handler serves several commands: two of them narrow the view to one kind of pool,
        // and other command codes show both kinds.
        if (r->cmd_code == CFG_CC_QRY_POOLA_PORT) return b.kind == POOL_KIND_DP;
        if (r->cmd_code == CFG_CC_QRY_POOLS_PORT) return b.kind == POOL_KIND_SNAP;
        return true;
    };
    return plain_view(prog, r,
                      "PID  U(%) ACT_AV(MB) ACT_TP(MB) FR(%) FMC_LOG_USED(BLK) FMC_ACT_USED(BLK)   FMC_ACT_TP(BLK) "
                      "FMC_PLV_USED(BLK)   FMC_LOG_TP(BLK)\n",
                      shown, always, [](int i, const poolinfo_t &, const poolview_t &v, int) {
                          // A stored 51 prints as 50 percent.
                          cfg_out("%03d  %4u ", i, (unsigned)(uint8_t)(v.use1 - 1));
                          cfg_out("%10" PRIu64 " %10" PRIu64 " %5d %17" PRIu64 " %17" PRIu64, v.act_av, v.act_tp, v.fr,
                                  v.fmc_log_used, v.fmc_act_used);
                          if (v.fmc3) {
                              cfg_out(" %17" PRIu64, v.fmc_act_tp);
                              counted(v.fmc_plv_used, " ", 17, "", "                 -");
                              cfg_out(" %17" PRIu64, v.fmc_log_tp);
                          } else {
                              // Without the fmc3 data these columns read 0; the dash is kept for a
                              // plv value that is present but not set.
                              cfg_out("                 0                 0                 0");
                          }
                          cfg_out("\n");
                      });
}

int cfg_qry_pool_pkey_hgrp_saving2(const char *prog, ppcfgreq_t *r) {
    // The second record holds the fmt4 replies, so reading them does not disturb the plain reply
    // in pv that the row decodes.
    pv_ptr pv = new_record(r), pv2 = new_record(r);
    if (!pv || !pv2) return EX_ENOMEM;
    const bool saving2 = r->cmd_code == CFG_CC_QRY_POOL_SAVING2;
    // Pool 0 is probed once in fmt4 form, and its reply decides for the whole view whether that
    // form is used.
    int rc = read_pool(pv2.get(), r, 0, prog, true);
    if (rc < 0) return rc;
    const bool fmt4 = poolview_fmt4(pv2->pool_blk_fmt4);
    bool header = false;
    auto read = [&](int i) {
        // The shorter view needs a single read per pool, in fmt4 form when the probe found it.
        if (!saving2) return read_pool(pv.get(), r, i, prog, fmt4);
        int rc = read_pool(pv.get(), r, i, prog);
        // The second read is skipped when the unit has no fmt4 reply or the pool does not exist.
        if (rc < 0 || !fmt4 || !poolinfo_exists(pv->l_pool_blk)) return rc;
        rc = read_pool(pv2.get(), r, i, prog, true);
        // Copies the fmt4 block next to the plain one, so the row finds both in pv.
        if (rc == 0) pv->pool_blk_fmt4 = pv2->pool_blk_fmt4;
        return rc;
    };
    return pool_walk(pv.get(), read, [&](int i) {
        poolinfo_t b;
        poolinfo_decode(pv->l_pool_blk, &b);
        poolview_t v;
        poolview_decode(pv->l_pool_blk, &v);
        if (!b.ext || !v.saving || !b.status) return 0;
        if (r->cmd_code == CFG_CC_QRY_POOLA_HGRP && b.kind != POOL_KIND_DP) return 0;
        if (r->cmd_code == CFG_CC_QRY_POOLS_HGRP && b.kind != POOL_KIND_SNAP) return 0;
        if (!header)
            cfg_out(saving2 ? "PID SE_SAVING(BLK) PL_SAVING(BLK)  PL_PRE_USED(BLK) SES(%%) DDP(%%) CMP(%%) PLS(%%) S "
                              "SE_SAVING_2(BLK) SES_2(%%) DATAVOL_USED_2(BLK) PLS_2(%%) PL_SAVING_2(BLK) CMP_2(BLK)  "
                              "     DDP_2(BLK)  RECLAIM_2(BLK)   SYSTEM_2(BLK)  PL_PRE_USED_2(BLK) PRE_CMP_USED_2(BLK) "
                              "PRE_DDP_USED_2(BLK)  Num LDEV#\n"
                            : "PID SE_SAVING(BLK) PL_SAVING(BLK)  PL_PRE_USED(BLK) SES(%%) DDP(%%) CMP(%%) PLS(%%) Num  "
                              "LDEV#\n");
        // Unlike in plain_view, these headers are themselves format strings, which is why their
        // percent signs are doubled.
        header = true;
        cfg_out("%03u ", (unsigned)i);
        cfg_out("%14" PRIu64 " %14" PRIu64 " %17" PRIu64, v.se_saving, v.pl_saving, v.pl_pre_used);
        for (uint8_t c : {v.ses, v.ddp, v.cmp, v.pls}) counted(c, " ", 6, "", "      -");
        cfg_out(" ");
        if (saving2) {
            // Without the system flag each value below is replaced by 0, which makes counted print
            // its dash text, so the row keeps its full width.
            const bool s = v.sys_saving != 0;
            cfg_out("%1u ", (unsigned)v.sys_saving);
            counted(s ? v.sys_se_saving : 0, "", 13, "", "            -");
            counted(s ? v.sys_ses : 0, "   ", 4, "", "      -");
            counted(s ? v.datavol_used : 0, "  ", 16, "", "                 -");
            counted(s ? v.sys_pls : 0, "  ", 4, "  ", "     -  ");
            counted(s ? v.sys_pl_saving : 0, "", 13, "", "            -");
            counted(s ? v.sys_cmp : 0, "  ", 12, "", "             -");
            counted(s ? v.sys_ddp : 0, "  ", 13, "", "              -");
            counted(s ? v.sys_reclaim : 0, "  ", 12, "", "             -");
            counted(s ? v.sys_system : 0, "  ", 12, "", "             -");
            counted(s ? v.sys_pl_pre_used : 0, "  ", 16, "", "                 -");
            counted(s ? v.sys_pre_cmp : 0, "  ", 16, "", "                 -");
            counted(s ? v.sys_pre_ddp : 0, "  ", 16, "", "                 -");
        }
        uint16_t ldevs[POOLV_HG_LDEVS_MAX];
        // The LDEV list is taken from the fmt4 block when the probe found that form, otherwise
        // from the plain block; ldevs has room for the largest list.
        const int n = fmt4 ? poolview_ldevs(pv->pool_blk_fmt4, true, ldevs) : poolview_ldevs(pv->l_pool_blk, false, ldevs);
        cfg_out("%3u ", (unsigned)n);
        for (int k = 0; k < n; k++) cfg_out(cfg_hex(r) ? " %x" : " %d", ldevs[k]);
        // An empty list prints a count of 0 and a dash, so the last column is never blank.
        if (n == 0) cfg_out(" -");
        cfg_out("\n");
        return 0;
    });
}

int cfg_qry_pool_pkey_pwsv(const char *prog, ppcfgreq_t *r) {
    static const char *const kStates[] = {"-", "SU", "CM", "SDE", "SD", "SUE", "DPOF_E", "DPOF", "DPON_E"};
    return plain_view(
        prog, r, "PID  PWSV P_PWSV_S SPDW_RT(M) SPDW_MT(M) PWSV_RC PWOFF_RT(M) PWOFF_MT(M)\n",
        [](const poolinfo_t &b, const poolview_t &) { return b.status != 0; },
        [](int, pairvol_t *, const poolview_t &v) { return v.pwsv != 0 ? 1 : 0; },
        [](int i, const poolinfo_t &, const poolview_t &v, int) {
            cfg_out("%03d  ", i);
            cfg_out("%-4s ", v.pwsv == 4 ? "SO" : v.pwsv == 2 ? "S" : "-");
            // The table covers codes 0 to 8, so 4 gives "SD" and 9 gives "UNKNOWN"; the test
            // against its size keeps the index inside.
            cfg_out("%-8s ", v.p_pwsv_s < sizeof kStates / sizeof *kStates ? kStates[v.p_pwsv_s] : "UNKNOWN");
            counted((int)v.spdw_rt, "", 10, " ", "         - ");
            counted((int)v.spdw_mt, "", 10, " ", "         - ");
            counted((int)v.pwsv_rc, "", 7, " ", "      - ");
            counted((int)v.pwoff_rt, "", 11, " ", "          - ");
            counted((int)v.pwoff_mt, "", 11, " ", "          - ");
            cfg_out("\n");
        });
}

int cfg_qry_pool_pkey_basic_basic2(const char *prog, ppcfgreq_t *r) {
    pv_ptr pv = new_record(r);
    if (!pv) return EX_ENOMEM;
    const uint32_t flags = (cfg_hex(r) ? (uint32_t)POOLLINE_HEX : 0u) | (r->cap_on == 1 ? (uint32_t)POOLLINE_CAPVIEW : 0u);
    // Each line is given the result of the one before it, starting from 1, so the variable must
    // outlive the single rows.
    int countdown = 1;
    return pool_walk(
        pv.get(),
        [&](int i) {
            // The whole record is handed to print_pool_line, so it is wiped before each read to
            // keep values of the previous pool out of the line.
            clear_record(pv.get(), r);
            return read_pool(pv.get(), r, i, prog);
        },
        [&](int i) {
            // Only a pool that exists can be tested against the resource groups; the other IDs go
            // straight to print_pool_line.
            if (poolinfo_exists(pv->l_pool_blk)) {
                int rc = pool_rsgrp(pv.get(), r, prog);
                if (rc) return rc < 0 ? rc : 0;
            }
            int rc = print_pool_line(prog, pv.get(), i, flags, r, nullptr, 0, countdown);
            if (rc < 0) return rc;
            // A result of 0 or more is the next countdown, not a status, so the row itself returns
            // 0 to keep the walk going.
            countdown = rc;
            return 0;
        });
}

int cfg_qry_pool_pkey_efficiency(const char *prog, ppcfgreq_t *r) {
    // A unit without the capability gives an empty view and success, unlike the change handler,
    // which returns EX_ENOSUP for a missing capability.
    if (!cfg_unit_cap(r, CAP_EFFICIENCY.byte, CAP_EFFICIENCY.mask)) return 0;
    // Both conditions are needed, since a time_zone of 0 without the option would otherwise be
    // taken as a request for UTC.
    const bool utc = cfg_has(*r, pg5_time_zone) && r->time_zone == TZ_UTC;
    return plain_view(
        prog, r,
        "PID  TOTAL_EFF_R      TLS_R      PLS_R   PLS_CMP_R   PLS_DDP_R   PLS_RECLAIM_R  FMD_SAVING_R   FMD_CMP_R   "
        "FMD_RECLAIM_R   SNAPSHOT_EFF_R   PROVISIONING_EFF(%)   CALCULATION_START    CALCULATION_END\n",
        [](const poolinfo_t &b, const poolview_t &v) { return b.status && b.ext && v.eff; },
        [](int, pairvol_t *, const poolview_t &v) { return v.eff_valid[RATIO_TOTAL] != 0 ? 1 : 0; },
        [utc](int i, const poolinfo_t &, const poolview_t &v, int) {
            cfg_out("%03d ", i);
            for (int k = 0; k < POOLV_RATIOS; k++) {
                const bool whole = k == RATIO_PERCENT;
                // The last ratio is cut to whole percent, so a stored 12345 is passed on as 123;
                // the others are passed undivided for their two-digit fraction.
                cfg_print_ratio(v.eff_valid[k], whole ? v.eff_ratio[k] / 100 : v.eff_ratio[k], kRatioWidth[k], whole);
                cfg_out(k + 1 < POOLV_RATIOS ? " " : "   ");
            }
            // The times lie in pairs of start and end: entries 0 and 1 by default, 2 and 3 for
            // UTC.
            const int at = utc ? 2 : 0;
            cfg_print_calc_time(v.time_valid[at], v.times[at]);
            cfg_out("  ");
            cfg_print_calc_time(v.time_valid[at + 1], v.times[at + 1]);
            cfg_out("\n");
        });
}

int cfg_qry_pool_pkey_total_saving(const char *prog, ppcfgreq_t *r) {
    // The figures are the system ones of the saving2 view, but no flag test is needed per column
    // because system_saving admits only pools that have it set.
    return plain_view(prog, r, "PID SE_SAVING(BLK) SES(%) DATAVOL_USED(BLK)\n", system_saving, always,
                      [](int i, const poolinfo_t &, const poolview_t &v, int) {
                          cfg_out("%03d ", i);
                          counted(v.sys_se_saving, "", 13, "", "            -");
                          counted(v.sys_ses, "   ", 4, "", "      -");
                          counted(v.datavol_used, "  ", 16, "", "                 -");
                          cfg_out("\n");
                      });
}

int cfg_qry_pool_pkey_software_saving(const char *prog, ppcfgreq_t *r) {
    return plain_view(prog, r,
                      "PID PLS(%) PL_SAVING(BLK)      CMP(BLK)       DDP(BLK)  RECLAIM(BLK)   SYSTEM(BLK)  "
                      "PL_PRE_USED(BLK) PRE_CMP_USED(BLK) PRE_DDP_USED(BLK)\n",
                      system_saving, always, [](int i, const poolinfo_t &, const poolview_t &v, int) {
                          // The ID and the percentage are printed together; a stored 1 shows as 0
                          // and a stored 0 as a dash.
                          if (v.sys_pls) cfg_out("%03d  %4d  ", i, v.sys_pls - 1);
                          else cfg_out("%03d     -  ", i);
                          counted(v.sys_pl_saving, "", 13, "", "            -");
                          counted(v.sys_cmp, "  ", 12, "", "             -");
                          counted(v.sys_ddp, "  ", 13, "", "              -");
                          counted(v.sys_reclaim, "  ", 12, "", "             -");
                          counted(v.sys_system, "  ", 12, "", "             -");
                          counted(v.sys_pl_pre_used, "  ", 16, "", "                 -");
                          counted(v.sys_pre_cmp, "  ", 16, "", "                 -");
                          counted(v.sys_pre_ddp, "  ", 16, "", "                 -");
                          cfg_out("\n");
                      });
}

int cfg_qry_pool_pkey_resource(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_poolbypg(&cb, prog);
    if (rc < 0) return rc;
    auto flag = [](int c) { return c == 1 ? 'E' : c == 2 ? 'D' : '-'; };
    // A null pool_list ends the loop at once whatever the count, and the header is then not
    // printed either.
    for (int i = 0; i < cb.count && cb.pool_list; i++) {
        poolgrp_t g;
        poolgrp_decode(cb.pool_list, i, &g);
        if (i == 0)
            cfg_out("PID T GROUP         AV_CAP(GB) TOTAL_CAP(GB) R_LVL R_TYPE    TNO V E AUTO_ADD_PLV\n");
        char group[16], tno[8];
        // Joined into one text first, so that group 1 and subgroup 2 become "1-2" and can be
        // padded as a single column.
        snprintf(group, sizeof group, "%d-%d", g.gno, g.sgno);
        if (g.tno) snprintf(tno, sizeof tno, "%3d", g.tno);
        else snprintf(tno, sizeof tno, "  -");
        // The ID comes from the request, as the view covers one pool and its entries are the
        // groups within it.
        cfg_out("%03u ", (unsigned)r->pool_id);
        cfg_out("%c %-10s ", g.kind == 1 ? 'R' : g.kind == 2 ? 'E' : '-', group);
        cfg_out("%12" PRIu64 "  %12" PRIu64 "  ", g.avail_gb, g.total_gb);
        // Entries of kind 2 have no RAID level or type to show, so both columns get dashes and the
        // rest stays in line.
        if (g.kind == 2) {
            cfg_out("-     -         %3s %c %c", tno, flag(g.v), flag(g.e));
        } else {
            char level[16];
            // Even the largest unsigned value fits: four letters, ten digits and the terminator
            // take 15 of the 16 bytes.
            snprintf(level, sizeof level, "RAID%1u", (unsigned)g.raid_level);
            cfg_out("%-5s %-9s %3s %c %c", level, raid_type_name(g.raid_type), tno, flag(g.v), flag(g.e));
        }
        cfg_out(" %c          \n", auto_add_letter(g.auto_add));
    }
    return 0;
}

// ---- The tiering views ----

int cfg_qry_poola_pkey_opt(const char *prog, ppcfgreq_t *r) { return tier_all(prog, r, false); }
int cfg_qry_poola_pkey_opt_cap(const char *prog, ppcfgreq_t *r) { return tier_all(prog, r, true); }
int cfg_qry_poola_pkey_opt_by_pid(const char *prog, ppcfgreq_t *r) { return tier_one(prog, r, false); }
int cfg_qry_poola_pkey_opt_cap_by_pid(const char *prog, ppcfgreq_t *r) { return tier_one(prog, r, true); }

int cfg_print_tiering_monitor_cols(const cfg_cmdblk_t *cb) {
    // Decodes the reply again from cb, so it must be called while cb still holds the tiering reply
    // of the row being printed.
    tiering_t t;
    tiering_decode(cb->reply, &t);
    cfg_out("  %2s", tiering_monitor_mode_word(t.rprefix, t.mon_mode));
    // mc_set has to be tested first because an mc of 0 is a real value when set, printed as 0.5.
    // So 0 gives 0.5, 12 gives 12, and 145 or more gives a dash, each six characters wide.
    if (t.mc_set == 0 || t.mc >= 145) cfg_out("     -");
    else if (t.mc == 0) cfg_out("   0.5");
    else cfg_out("  %4d", t.mc);
    return 0;
}

const char *tiering_monitor_mode_word(int prefix, int mode) {
    // All calls share this one buffer, so a result must be used before the next call overwrites
    // it. Four bytes hold the longest word, such as "RCM" for prefix 1 and mode 1, with its
    // terminator.
    static char word[4];
    snprintf(word, sizeof word, "%s%s", prefix == 1 ? "R" : "", mode == 1 ? "CM" : "PM");
    return word;
}
