// Handlers of snapshots: the query of groups, of an LDEV's pairs and of a
// group's pairs with the status tests, and the changes: register, map,
// unmap, relocate, rename, split, resynchronise, restore, revert, clone,
// garbage deletion and delete; the resource-group checks of the LDEVs,
// pools and group members a change touches.
#include "config/handlers/snap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "access/jnlblk.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/pairstat.h"
#include "requests/cfgframe.h"
#include "requests/jnlreq.h"
#include "requests/ldevmapreq.h"
#include "requests/snapreq.h"

namespace {

// The function bits of an LDEV the snapshot commands need.
constexpr uint8_t FN_EXPLICIT_MU = 0x80, FN_SLU_REVERT = 0x40, FN_READ_ONLY_SPLIT = 0x04;
// The unit's capability of the cas and clone copy modes, snapclone and the
// deletion of a tree; the login byte that skips the pool's check.
constexpr int CAP_CLONE_BYTE = 0;
constexpr uint8_t CAP_CLONE = 0x40;
// Index into the login data; cfg_reg_snap checks the pool only while this byte is 0.
constexpr int LOGIN_POOL_CHECK = 4;
// The rows of the pair-status names whose masks the status word tests.
constexpr int ROW_SMPL = 0, ROW_PSUS = 3, ROW_SSUS = 7;
// The same width stands as 32 in the "%.32s" formats that fill the name buffers, so both must
// change together; the buffers add one byte for the terminator.
constexpr int NAME_WIDTH = 32;

// The record comes from calloc, so it has to go back through free and not delete.
struct pv_free {
    void operator()(pairvol_t *p) const { free(p); }
};
using pv_ptr = std::unique_ptr<pairvol_t, pv_free>;

// Returns a null pointer when memory runs out, which every caller turns into EX_ENOMEM. The record
// only borrows the request record, which must therefore outlive it.
pv_ptr new_record(ppcfgreq_t *r) {
    pv_ptr pv(static_cast<pairvol_t *>(calloc(1, sizeof(pairvol_t))));
    if (pv) {
        pv->auth_ctx1 = r;
        pv->tag = r->vserial;
    }
    return pv;
}

// Asked only by refusals: a missing bit is named in the command log.
bool clone_capable(const ppcfgreq_t *r) { return !cfg_unit_lacks(r, CAP_CLONE_BYTE, CAP_CLONE); }

// ---- the query's words ----

uint32_t status_bit(int s) { return s >= 0 && s <= 14 ? 1u << s : 1u << 31; }

const char *status_word(const snap_entry_t &e) {
    const int s = snap_effective_code(e);
    const uint32_t bit = status_bit(s);
    const uint32_t smpl = pairstat_table[ROW_SMPL].mask, psus = pairstat_table[ROW_PSUS].mask,
                   ssus = pairstat_table[ROW_SSUS].mask;
    // The state flags win over the status table, and their order counts: a split pair with both
    // flags shows CPYD, not PSUP. A code outside 0..14 maps to bit 31 in these tests.
    if ((bit & (psus | ssus)) && (e.state_flags & SNAP_SF_CPYD)) return "CPYD";
    if ((bit & (psus | ssus)) && (e.state_flags & SNAP_SF_PSUP)) return "PSUP";
    if ((bit & smpl) && (e.state_flags & SNAP_SF_SMPP)) return "SMPP";
    const int row = pairstat_index_by_bit(pairstat_table, s);
    if (row < 0) return "UNDEF";
    // Codes 11 to 14 take the alternative spelling in any case, the other codes only when the
    // entry asks for it.
    return e.alt_name || (s >= 11 && s <= 14) ? pairstat_table[row].alt : pairstat_table[row].upper;
}

// The third letter is used by the copy mode alone. In the two-letter columns a 3 falls back to the
// dash, like 0.
char letter(uint8_t v, char one, char two, char three = '-') {
    return v == 1 ? one : v == 2 ? two : v == 3 ? three : '-';
}

void print_header(const ppcfgreq_t *r) {
    cfg_out("SnapShot_name                    P/S   STAT  Serial# LDEV#  MU# P-LDEV#  PID    %% MODE SPLT-TIME");
    if (r->cmd_code == CFG_CC_QRY_SNAP_OPT) cfg_out("           SLU C_LDEV# P R");
    cfg_out("\n");
}

// The row count lives in the request record, not in a local flag, so print_row and group_row share
// it and the header appears once, before the first row of either.
void header_once(ppcfgreq_t *r) {
    if (r->rows_printed == 0) print_header(r);
    r->rows_printed++;
}

void print_row(ppcfgreq_t *r, const char *name, int ldev, int partner, const snap_entry_t &e, int serial) {
    const bool hex = cfg_hex(r), opt = r->cmd_code == CFG_CC_QRY_SNAP_OPT;
    const int cl = snap_entry_class(e), s = snap_effective_code(e);
    const uint32_t bit = status_bit(s);
    char ldev_t[16], partner_t[16], pool_t[16], time_t_[32];
    snprintf(ldev_t, sizeof ldev_t, hex ? "%5x" : "%5d", ldev);
    if (partner == SNAP_NONE)
        snprintf(partner_t, sizeof partner_t, "    -");
    else
        snprintf(partner_t, sizeof partner_t, hex ? "%5x" : "%5d", partner);
    snprintf(pool_t, sizeof pool_t, "%4d", e.pool);
    // Only a split pair, or one with code 13, has a time to show. The dash for the others is
    // padded to eight characters, the length of the hexadecimal form.
    if (cl == SNAP_CL_PSUS || cl == SNAP_CL_SSUS || s == 13) {
        // With the command-device flag the time becomes UTC text; otherwise the raw value prints
        // as eight hex digits.
        if (cfg_has(*r, pg1_cmddev))
            cfg_utc_text(time_t_, e.split_time);
        else
            snprintf(time_t_, sizeof time_t_, "%08x", e.split_time);
    } else {
        snprintf(time_t_, sizeof time_t_, "-       ");
    }
    // The option columns follow the time, so an eight-character text is widened by 11 to 19
    // characters. The buffer of 32 holds that.
    if (opt && strlen(time_t_) == 8) strcat(time_t_, "           ");
    const uint32_t sus = pairstat_table[ROW_SSUS].mask | pairstat_table[ROW_PSUS].mask;
    header_once(r);
    // W appears only while the status bit lies in the PSUS or SSUS mask; a set flag in any other
    // status prints a dash.
    cfg_out("%-32s %5s %4s %8d %5s %4d   %5s %4s  %3d %c%c%c%c %s", name[0] ? cfg_shown(name).c_str() : "-", e.svol ? "S-VOL" : "P-VOL",
            status_word(e), serial, ldev_t, e.mu, partner_t, pool_t, e.progress, e.g_flag ? 'G' : '-',
            e.n_flag ? 'N' : '-', e.w_flag && (bit & sus) ? 'W' : '-', letter(e.copy_mode, 'C', 'A', 'D'), time_t_);
    if (opt) {
        cfg_out(" %-3s", e.slu == 1 ? "N" : e.slu == 2 ? "Y" : "-");
        // The number is stored plus one so that 0 can mean no LDEV: a stored 1 is LDEV 0, a stored
        // 101 is LDEV 100.
        if (e.c_ldev_plus1 == 0)
            cfg_out("       -");
        else
            cfg_out(hex ? " %7x" : " %7u", (unsigned)(e.c_ldev_plus1 - 1));
        cfg_out(" %1c", letter(e.opt_mode, 'N', 'E'));
        cfg_out(" %1c", letter(e.opt_state, 'E', 'D'));
    }
    cfg_out("\n");
}

// The groups of the array: with the checks on, the group's first P-VOL must
// be the user's (a group outside is left out without a word).
int group_row(const char *prog, ppcfgreq_t *r, const snap_entry_t &e, int serial) {
    // Returns 1 for a printed group, 0 for one left out, and otherwise the result of the failed
    // group read. cfg_qry_snap tells these apart by sign, so a printed row must stay positive.
    char name[NAME_WIDTH + 1];
    snprintf(name, sizeof name, "%.32s", e.name);
    if (cfg_rsgrp_login_check(r)) {
        auto copy = std::make_unique<ppcfgreq_t>(*r);
        // The whole field is cleared first because the memcpy below brings no terminator, and the
        // end of a longer earlier name would remain.
        memset(copy->name, 0, sizeof copy->name);
        memcpy(copy->name, name, strlen(name));
        // Form 2 selects by group name, which is what the copy now holds.
        copy->sel_form = 2;
        cfg_block cb(copy.get());
        if (int rc = req_get_cli_param_getsnapshot_grpid(&cb, prog)) return rc;
        if (check_snap_ldev(prog, r, cb.snapgrp_id) != 0) return 0;
    }
    header_once(r);
    cfg_out("%-32s -     -    %8d     -    -       -    -    - ---- -\n", name[0] ? cfg_shown(name).c_str() : "-",
            serial);
    return 1;
}

// ---- the pair operations ----

enum class Op { Split, Resync, Clone, Del };

// Whether the rule of an operation sends a pair of class cl (whole: a
// member of a group by name).
bool sent(Op op, int cl, bool whole) {
    switch (op) {
    // A pair already split is not split again. A simplex pair is passed over only as a member of a
    // group; when selected by its LDEV it is still sent.
    case Op::Split: return cl != SNAP_CL_PSUS && cl != SNAP_CL_SSUS && !(whole && cl == SNAP_CL_SMPL);
    // Relies on the numeric order of the class constants: a class with a value above SNAP_CL_PAIR
    // is sent for resynchronisation.
    case Op::Resync: return cl > SNAP_CL_PAIR;   // never SMPL, COPY or PAIR
    case Op::Clone: return cl == SNAP_CL_PSUP;
    case Op::Del: return !whole || cl != SNAP_CL_SMPL;
    }
    return false;
}

// For split and clone, a split pair carrying the PSUP flag counts as PSUP. That makes it the one
// kind a clone accepts, and lets a split through that the plain PSUS or SSUS class would stop.
// Resync and delete see the plain class.
int op_class(Op op, const snap_entry_t &e) {
    int cl = snap_entry_class(e);
    if ((op == Op::Split || op == Op::Clone) && (cl == SNAP_CL_PSUS || cl == SNAP_CL_SSUS) &&
        (e.state_flags & SNAP_SF_PSUP))
        cl = SNAP_CL_PSUP;
    return cl;
}

int send_op(Op op, cfg_cmdblk_t *cb, const char *prog) {
    switch (op) {
    // Split and clone send the same request; in this file they differ in which pairs sent and
    // op_class let through.
    case Op::Split:
    case Op::Clone: return req_set_cli_param_setsnapshot_split(cb, prog);
    case Op::Resync: return req_set_cli_param_setsnapshot_resync(cb, prog);
    case Op::Del: return req_set_cli_param_setsnapshot_del(cb, prog);
    }
    return EX_OPTINV;
}

// Form 2 reads a whole group by name and sends the operation member by member; every other form
// works on the one pair its LDEV selects. In both, the block that took the read also carries the
// change, so snap_set_target must come before each send.
int pair_operation(const char *prog, ppcfgreq_t *r, Op op) {
    cfg_block cb(r);
    if (r->sel_form == 2) {
        int rc = req_get_cli_param_getsnapshot(&cb, prog);
        if (rc) return rc;
        snap_entry_t first;
        if (cb.count > 0) {
            snap_entry_decode(snap_list_at(cb.snap_list, 0), &first);
            // When the first entry has the group flag, every P-VOL is checked before anything is
            // sent. Members without the flag are checked one at a time in the loop.
            if (first.g_flag && (rc = check_snap_group_rsgrp(prog, r, &cb))) return rc;
        }
        const bool stops = op == Op::Split || op == Op::Clone;
        for (int i = 0; i < cb.count && rc == 0; i++) {
            snap_entry_t e;
            snap_entry_decode(snap_list_at(cb.snap_list, i), &e);
            const int cl = op_class(op, e);
            // A deletion passes over simplex members before their LDEV is checked. The other
            // operations check first, so a member outside the user's resource groups ends the run
            // even if its status would have skipped it.
            if (op == Op::Del && !sent(op, cl, true)) continue;
            snap_set_target(&cb, e.pvol, e.mu);
            // A refusal stops the loop at this member; requests sent for earlier members are not
            // taken back.
            if (!e.g_flag && (rc = check_snap_ldev(prog, r, e.pvol))) break;
            if (!sent(op, cl, true)) continue;
            if ((rc = send_op(op, &cb, prog))) break;
            // For a flagged group one split or clone request is sent and the loop ends; resync and
            // delete go on to the next member.
            if (stops && e.g_flag) break;
        }
        return rc;
    }
    int rc = check_snap_ldev(prog, r, cfg_first_ldev(r));
    if (rc) return rc;
    if ((rc = req_get_cli_param_getsnapshot_one(&cb, prog))) return rc;
    snap_entry_t e;
    snap_entry_decode(snap_selected(&cb), &e);
    // A pair whose status does not suit the operation counts as success, and nothing is sent.
    if (!sent(op, op_class(op, e), false)) return 0;
    // Form 5 aims at the partner in the entry instead of the LDEV that was named. Form 4 uses the
    // MU number the user gave, the other forms the one in the entry.
    snap_set_target(&cb, r->sel_form == 5 ? e.partner : cfg_first_ldev(r), r->sel_form == 4 ? (uint16_t)r->mun : e.mu);
    return send_op(op, &cb, prog);
}

}  // namespace

// ---- the checks ----

int check_snap_ldev(const char *prog, ppcfgreq_t *r, int ldev) {
    // Without the login check the function-bit tests below are skipped too, not just the resource
    // group.
    if (!cfg_rsgrp_login_check(r)) return 0;
    pv_ptr pv = new_record(r);
    if (!pv) return EX_ENOMEM;
    int rc = req_ldev_map_dev(pv.get(), ldev, r->unit_id, prog);
    if (rc < 0) return rc;
    const uint8_t fn = pv->ldev_map_b;
    // The command code picks the function bits that must be present, so the same check serves
    // queries, which need none. As cfg_reg_snap calls it for each of its LDEVs, both must have the
    // bits.
    if (r->cmd_code == CFG_CC_REG_SNAP) {
        if (r->sel_form == 6 && !(fn & FN_EXPLICIT_MU)) return EX_ENOSUP;
        if (cfg_has(*r, pg5_slu) && !(fn & FN_SLU_REVERT)) return EX_ENOSUP;
    } else if (r->cmd_code == CFG_CC_SET_SNAP) {
        if (r->cpop == SNAP_OP_REVERT && !(fn & FN_SLU_REVERT)) return EX_ENOSUP;
        if (r->cpop == SNAP_OP_SNAPSHOT && cfg_has(*r, pg6_read_only) && !(fn & FN_READ_ONLY_SPLIT)) return EX_ENOSUP;
    }
    return cfg_object_rsgrp(r, pv->l_ldev_rsgid);
}

// A pool is judged by an LDEV: the first read gives the pool's LDEV, the second that LDEV's
// resource group.
int check_snap_pool_rsgrp(const char *prog, ppcfgreq_t *r, int pool_id) {
    if (!cfg_rsgrp_login_check(r)) return 0;
    pv_ptr pv = new_record(r);
    if (!pv) return EX_ENOMEM;
    int rc = req_getpoolinfo(pv.get(), (uint16_t)pool_id, r->unit_id, prog);
    if (rc < 0) return rc;
    poolinfo_t b;
    poolinfo_decode(pv->l_pool_blk, &b);
    // A pool without status or with a count of 0 offers no LDEV to judge by, so it passes.
    if (b.status == 0 || b.num == 0) return 0;
    cfg_block cb(r);
    // The serial answered by the pool read is put into the block before the LDEV read, together
    // with the tag that marks it as answered.
    cb.vserial_override = PPRC_TAG_ANSWERED;
    cb.ans_serial = pv->l_rsp_serial;
    if ((rc = req_ldev_map_ldev(&cb, b.ldev, r->unit_id, prog)) < 0) return rc;
    return cfg_object_rsgrp(r, cb.ldev_rsgid);
}

// Walks the list already read into the block and stops at the first P-VOL that fails. Only the
// resource group is tested here, not the function bits.
int check_snap_group_rsgrp(const char *prog, ppcfgreq_t *r, const cfg_cmdblk_t *cb) {
    if (!cfg_rsgrp_login_check(r)) return 0;
    for (int i = 0; i < cb->count && cb->snap_list; i++) {
        snap_entry_t e;
        snap_entry_decode(snap_list_at(cb->snap_list, i), &e);
        // A fresh zeroed record for each P-VOL keeps the previous answer out of the next one.
        pv_ptr pv = new_record(r);
        if (!pv) return EX_ENOMEM;
        int rc = req_ldev_map_dev(pv.get(), e.pvol, r->unit_id, prog);
        if (rc < 0) return rc;
        if ((rc = cfg_object_rsgrp(r, pv->l_ldev_rsgid))) return rc;
    }
    return 0;
}

// ---- the handlers ----

int cfg_qry_snap(const char *prog, ppcfgreq_t *r) {
    const int form = r->sel_form;
    int rc = 0;
    // Forms 3, 4 and 5 name one LDEV, so a single check before the read is enough. Form 2 meets a
    // different P-VOL in each entry and checks it in the loop; form 1 leaves the check to
    // group_row.
    if (form == 3 || form == 4 || form == 5)
        if ((rc = check_snap_ldev(prog, r, cfg_first_ldev(r)))) return rc;
    cfg_block cb(r);
    if ((rc = req_get_cli_param_getsnapshot(&cb, prog))) return rc;
    const int serial = cb.ans_serial;
    bool found = false;
    for (int i = 0; i < cb.count && cb.snap_list && rc == 0; i++) {
        snap_entry_t e;
        snap_entry_decode(snap_list_at(cb.snap_list, i), &e);
        if (form == 1) {
            int shown = group_row(prog, r, e, serial);
            if (shown < 0) rc = shown;
            if (shown > 0) found = true;
            continue;
        }
        char name[NAME_WIDTH + 1];
        int ldev, partner = e.partner;
        if (form == 2) {
            snprintf(name, sizeof name, "%.32s", r->name);
            ldev = e.pvol;
        } else {
            snprintf(name, sizeof name, "%.32s", e.name);
            ldev = cfg_first_ldev(r);
            // Form 4 keeps a P-VOL entry with the given MU number, and an S-VOL entry only when
            // that number is 0. With 3, a P-VOL entry of MU 3 passes and every S-VOL entry is
            // skipped.
            if (form == 4 && !((!e.svol && e.mu == (uint16_t)r->mun) || (e.svol && r->mun == 0))) continue;
            if (form == 3 && strncmp(e.name, r->name, NAME_WIDTH) != 0) continue;
        }
        // Simplex entries show only in the option query. They are skipped before found is set, so
        // a list of nothing else still reaches the test after the loop.
        if (snap_entry_class(e) == SNAP_CL_SMPL && r->cmd_code != CFG_CC_QRY_SNAP_OPT) continue;
        if (form == 2 && (rc = check_snap_ldev(prog, r, ldev))) break;
        found = true;
        if (r->test_count > 0) {
            // With status tests no row is printed. The first pair that fails them sets EX_NOTYET,
            // which ends the loop through its condition.
            if (qrytest(r, status_word(e)) == 0) rc = EX_NOTYET;
            continue;
        }
        print_row(r, name, ldev, partner, e, serial);
    }
    // When no pair was found, the tests run once against a blank status, so a wait for a certain
    // status does not pass merely because there is nothing to test.
    if (rc == 0 && !found && r->test_count > 0 && qrytest(r, "          ") == 0) rc = EX_NOTYET;
    return rc;
}

int cfg_reg_snap(const char *prog, ppcfgreq_t *r) {
    // Only the cas and clone copy modes need the capability. It is asked before any LDEV is read,
    // so an unsupported mode costs no request.
    if (cfg_has(*r, pg1_cpmd) && (r->cpmd_bits & (SNAP_CPMD_CAS | SNAP_CPMD_CLONE)) && !clone_capable(r))
        return EX_ENOSUP;
    int rc = check_snap_ldev(prog, r, cfg_first_ldev(r));
    // The second LDEV is optional here, while cfg_map_snap insists on two.
    if (rc == 0 && r->ldev_count > 1) rc = check_snap_ldev(prog, r, r->ldev_list[1]);
    if (rc) return rc;
    const usr_auth_t *a = cfg_unit_auth(r);
    // The pool check needs a login whose byte is 0; with no login it is skipped.
    if (a && a->login_data[LOGIN_POOL_CHECK] == 0 && (rc = check_snap_pool_rsgrp(prog, r, r->pool_id))) return rc;
    cfg_block hold(r);
    return req_set_cli_param_setsnapshot_reg(&hold, prog);
}

int cfg_map_snap(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_getsnapshot_grpid(&cb, prog);
    if (rc) return rc;
    // The loop below would accept a single LDEV, so the count is tested before it. Every LDEV
    // given must then pass before the pair is read and mapped.
    if (r->ldev_count < 2) {
        log_printf("Mapping snapshot needs 2 parameters of LDEV#.\n");
        return EX_REQARG;
    }
    for (int i = 0; i < r->ldev_count; i++)
        if ((rc = check_snap_ldev(prog, r, r->ldev_list[i]))) return rc;
    if ((rc = req_get_cli_param_getsnapshot_one(&cb, prog))) return rc;
    return req_set_cli_param_setsnapshot_map(&cb, prog);
}

int cfg_unmap_snap(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_getsnapshot_grpid(&cb, prog);
    // Each step runs only while all before it gave 0, so the first failure is what the caller gets
    // and the unmap is never sent after a refusal.
    if (rc == 0) rc = check_snap_ldev(prog, r, cfg_first_ldev(r));
    if (rc == 0) rc = req_get_cli_param_getsnapshot_one(&cb, prog);
    if (rc == 0) rc = req_set_cli_param_setsnapshot_unmap(&cb, prog);
    return rc;
}

int cfg_reloc_snap(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_getsnapshot_grpid(&cb, prog);
    // Relocation reads the group's list, where map and unmap read one pair. The check covers the
    // first LDEV given.
    if (rc == 0) rc = req_get_cli_param_getsnapshot(&cb, prog);
    if (rc == 0) rc = check_snap_ldev(prog, r, cfg_first_ldev(r));
    if (rc == 0) rc = req_set_cli_param_setsnapshot_exchg(&cb, prog);
    return rc;
}

int cfg_set_snap_rename(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = 0;
    // Form 18 renames by group: all P-VOLs of the list are checked first, so one refusal leaves
    // the name as it was. Other forms check only the first LDEV.
    if (r->sel_form == 18) {
        if ((rc = req_get_cli_param_getsnapshot(&cb, prog))) return rc;
        for (int i = 0; i < cb.count && cb.snap_list; i++) {
            snap_entry_t e;
            snap_entry_decode(snap_list_at(cb.snap_list, i), &e);
            if ((rc = check_snap_ldev(prog, r, e.pvol))) return rc;
        }
    } else if ((rc = check_snap_ldev(prog, r, cfg_first_ldev(r)))) {
        return rc;
    }
    return req_set_cli_param_setsnapshot_rename(&cb, prog);
}

int cfg_set_snap_snapshot(const char *prog, ppcfgreq_t *r) { return pair_operation(prog, r, Op::Split); }

// The three commands share one rule and one request, so a pair in simplex, copy or pair status is
// passed over for each of them.
int cfg_set_snap_snapresync_snaprestore_revert(const char *prog, ppcfgreq_t *r) {
    return pair_operation(prog, r, Op::Resync);
}

int cfg_set_snap_snapclone(const char *prog, ppcfgreq_t *r) {
    if (!clone_capable(r)) return EX_ENOSUP;
    return pair_operation(prog, r, Op::Clone);
}

int cfg_del_snap(const char *prog, ppcfgreq_t *r) { return pair_operation(prog, r, Op::Del); }

int cfg_del_snap_pkey_opt(const char *prog, ppcfgreq_t *r) {
    if (!clone_capable(r)) return EX_ENOSUP;
    // The check covers the LDEV that was named; the deletion request then goes out for its tree.
    int rc = check_snap_ldev(prog, r, cfg_first_ldev(r));
    if (rc) return rc;
    cfg_block hold(r);
    return req_set_cli_param_setsnapshot_del_tree(&hold, prog);
}

int cfg_set_snap_delete_garbage_stop_deleting_garbage(const char *prog, ppcfgreq_t *r) {
    int rc = check_snap_ldev(prog, r, cfg_first_ldev(r));
    if (rc) return rc;
    cfg_block hold(r);
    // The operation code is handed on because starting and stopping the garbage deletion share
    // this handler and request.
    return req_set_cli_param_setsnapshot_defrag(&hold, prog, r->cpop);
}
