// The split handlers: the group's pairs, the cascaded pair behind the
// group's remote volume, and the split with a forced I/O mode.
#include <cstdio>

#include "access/getldev.h"
#include "commands/operations/pairop.h"
#include "commands/operations/popcommon.h"
#include "commands/operations/popctqm.h"
#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "platform/klivdg.h"
#include "requests/ctgreq.h"
#include "requests/grpctx.h"
#include "requests/pairchk.h"
#include "requests/pairqry.h"
#include "requests/pairreq.h"

using namespace pop;

namespace {

// Both values travel in the same int as 0 and the result codes, so no result code returned by
// local_decision may equal 1 or 2. split_device turns DONE into 0 before it leaves.
enum : int { DONE = 1, REMOTE_PART = 2 };

// The marker option alone is not enough: only kind 2 brings in the stricter PAIR and FENCE_ASYNC
// rules.
bool mscas(const pairopt_t *o) { return (o->flags & POPT_MARKER) && o->marker_kind == 2; }

// The exemption bit differs by operation, EXEMPT_SVOL for the S-VOL forms and EXEMPT_SPLIT for the
// others. The mark set here steers susp_request and the later choice of side for -RB.
int local_request(grpctx_t *g, int i, int bit) {
    collect_test(g, i, false, bit);
    g->ctqm_checked = 1;
    return req_susppair(g, i);
}

// Leaves ctqm_checked as it was; the cascade handler sets it to 0 itself.
int remote_request(grpctx_t *g, int i, int bit) {
    collect_test(g, i, true, bit);
    return req_susppair_remote(g, i);
}

// Table A: DONE, REMOTE_PART, 0 after a local request, or a result code.
int local_decision(grpctx_t *g, int i) {
    pairopt_t *o = opt_of(g);
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name, *dev = pv.dev_name;
    const pop_code_t code = o->op_code;
    const int Ls = pv.l_status, L = pv.l_attr;
    // -RB works on the S-VOL. If the local volume is not one, the remote side decides; if it is,
    // only SSWS needs a request, and the suspended states count as done.
    if (code == POP_SPLIT_RB) {
        if (L != 1) return REMOTE_PART;
        if (Ls == ST_PSUS || Ls == ST_PSUE || Ls == ST_SSUS) return DONE;
        if (Ls == ST_SSWS) return local_request(g, i, EXEMPT_SVOL);
        log_printf("[%s] local status of %s is not for vpsplit -RB.\n", cmd, dev);
        return EX_INVSTP;
    }
    // -RS is settled wholly on the local side and never asks for the remote part. A local P-VOL is
    // skipped as done, so a group with mixed directions changes only its local S-VOLs.
    if (code == POP_SPLIT_RS) {
        if (L == 0) return DONE;
        if (Ls == ST_SMPL) {
            log_printf("[%s] local volume of %s is SIMPLEX though local swapsuspend is selected.\n", cmd, dev);
            return EX_INVVOL;
        }
        if (Ls == ST_PAIR || Ls == ST_PSUS || Ls == ST_PSUE || Ls == ST_PDUB || Ls == ST_SSUS) return local_request(g, i, EXEMPT_SVOL);
        if (Ls == ST_SSWS) return DONE;
        log_printf("[%s] local status of %s is not for vpsplit -RS.\n", cmd, dev);
        return EX_INVSTP;
    }
    // The remaining operations look no further at the local volume unless the local-only option is
    // on. The migration, simplex and S-VOL refusals below therefore belong to the local form.
    if (!(o->flags & POPT_LOCAL)) return REMOTE_PART;
    if (migrating(pv, false)) {
        log_printf("[%s] vpsplit (except for vpsplit -S) is not allowed in DataRelocator(Drifting Move).\n", cmd);
        return EX_UNWOPT;
    }
    if (Ls == ST_SMPL) {
        log_printf("[%s] local volume of %s is SIMPLEX though local vpsplit is selected.\n", cmd, dev);
        return EX_INVVOL;
    }
    if (L == 1) {
        log_printf("[%s] local volume of %s is SVOL though local vpsplit is selected.\n", cmd, dev);
        return EX_INVVOL;
    }
    // This form returns before the -mscas and -P rules. COPY counts as done, and any other status
    // that got this far is sent a request.
    if (code == POP_SPLIT_PT) return Ls == ST_COPY ? DONE : local_request(g, i, EXEMPT_SPLIT);
    if (mscas(o) && pv.l_fence != FENCE_ASYNC) {
        log_printf("[%s] local volume of %s is not ASYNC volume though vpsplit -mscas is selected.\n", cmd, dev);
        return EX_INVSTP;
    }
    if (mscas(o) && Ls != ST_PAIR) {
        log_printf("[%s] local volume status of %s is not PAIR though vpsplit -mscas is selected.\n", cmd, dev);
        return EX_INVSTP;
    }
    // The forced forms refuse a pair still copying, so the COPY accepted by the next test comes
    // from the unforced ones.
    if (Ls == ST_COPY && (code == POP_SPLIT_FORCED || code == POP_SPLIT_RW_FORCED)) {
        log_printf("[%s] local volume of %s is COPY though local -P is selected.\n", cmd, dev);
        return EX_INVSTP;
    }
    if (Ls == ST_COPY || Ls == ST_PAIR) return local_request(g, i, EXEMPT_SPLIT);
    if (Ls == ST_PSUS || Ls == ST_PSUE) return DONE;
    log_printf("[%s] local status of %s is not for vpsplit.\n", cmd, dev);
    return EX_INVSTP;
}

// Table B (-RB) and C (-P, -r, -rw, -RP, -rw -P).
int remote_decision(grpctx_t *g, int i) {
    // Reached only after local_decision answered REMOTE_PART, with both sides read. It works out
    // which side must take the request, or finds the pair already in the wanted state.
    pairopt_t *o = opt_of(g);
    const pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name, *dev = pv.dev_name;
    const pop_code_t code = o->op_code;
    const int Ls = pv.l_status, L = pv.l_attr, Rs = pv.r_status, R = pv.r_attr;
    if (code == POP_SPLIT_RB) {
        // The local volume is known not to be the S-VOL by now, so without a remote one there is
        // nothing for -RB to act on.
        if (R != 1) {
            log_printf("[%s] local & remote volume-type of %s is not for vpsplit -RB.\n", cmd, dev);
            return EX_INVSTP;
        }
        if (Rs == ST_PSUS || Rs == ST_PSUE || Rs == ST_SSUS) return 0;
        if (Rs == ST_SSWS) return remote_request(g, i, EXEMPT_SVOL);
        log_printf("[%s] remote status of %s is not for vpsplit -RB.\n", cmd, dev);
        return EX_INVSTP;
    }
    const bool c16 = code == POP_SPLIT_RP;
    // -RP is finished when the remote S-VOL is in SSWS, or when the remote volume is a P-VOL in a
    // pair. The other forms are finished when the P-VOL, on either side, is in PSUS or PSUE.
    const bool split_done = c16 ? ((R == 1 && Rs == ST_SSWS) || (R == 0 && Rs != ST_SMPL))
                                : ((L == 0 && (Ls == ST_PSUS || Ls == ST_PSUE)) || (R == 0 && (Rs == ST_PSUS || Rs == ST_PSUE)));
    if (split_done) {
        // -mscas needs a P-VOL in PAIR, so an already suspended one is an error here rather than a
        // success.
        if (!c16 && mscas(o)) {
            log_printf("[%s] Primary volume status of %s is PSUS/PSUE though vpsplit -mscas is selected.\n", cmd, dev);
            return EX_INVSTP;
        }
        return 0;
    }
    if (Ls == ST_SMPL) {
        log_printf("[%s] local voltype is SIMPLEX: devname %s\n", cmd, dev);
        return EX_INVSTP;
    }
    if (Rs == ST_SMPL) {
        log_printf("[%s] remote voltype is SIMPLEX: devname %s\n", cmd, dev);
        return EX_INVSTP;
    }
    auto bad = [](int s) { return s == ST_SSWS || s == ST_PSUE || s == ST_PDUB; };
    // Equal volume types are refused for every form. SSWS, PSUE or PDUB on either side rules out
    // the forms other than -RP, which is itself refused while the local volume is in COPY.
    bool refused = L == R || (!c16 && (bad(Ls) || bad(Rs))) || (c16 && Ls == ST_COPY);
    if (!refused) {
        // The accepted states depend on the form. With a local P-VOL in COPY, -r passes through
        // the COPY clause but -P is refused. With a remote S-VOL in PSUE, -RP passes through the
        // last clause, while the other forms were refused above.
        const bool ok = (!c16 && L == 0 && Ls == ST_PAIR) || (R == 0 && Rs == ST_PAIR) ||
                        (!pop_in(code, {POP_SPLIT_FORCED, POP_SPLIT_RW_FORCED}) &&
                         ((L == 0 && Ls == ST_COPY) || (R == 0 && Rs == ST_COPY))) ||
                        (c16 && R == 1 && (Rs == ST_PAIR || Rs == ST_PSUE || Rs == ST_PDUB || Rs == ST_SSUS));
        refused = !ok;
    }
    if (refused) {
        status_report(g, i);
        return EX_INVSTP;
    }
    if (!c16 && mscas(o)) {
        if ((L == 0 && Ls != ST_PAIR) || (R == 0 && Rs != ST_PAIR)) {
            log_printf("[%s] Primary volume status of %s is not PAIR though vpsplit -mscas is selected.\n", cmd, dev);
            return EX_INVSTP;
        }
        // One side is known to hold the P-VOL at this point, so if the local volume is not it, the
        // remote fence level is the one to test.
        if ((L == 0 ? pv.l_fence : pv.r_fence) != FENCE_ASYNC) {
            log_printf("[%s] Primary volume of %s is not ASYNC though vpsplit -mscas is selected.\n", cmd, dev);
            return EX_INVSTP;
        }
    }
    const int bit = c16 ? EXEMPT_SVOL : EXEMPT_SPLIT;
    // The ordinary forms go to the side of the P-VOL. -RP gets here with R equal to 1, so its
    // request goes to the remote S-VOL.
    if ((L == 0 && !c16) || (L == 1 && c16)) return local_request(g, i, bit);
    return remote_request(g, i, bit);
}

// Takes one device through the local checks and local_decision, and reads the remote side only if
// that asks for it. Devices settled locally thus do not depend on the remote volume being
// readable.
int split_device(grpctx_t *g, int i) {
    pairopt_t *o = opt_of(g);
    mu_rule(g, i, false);
    int rc = read_local(g, i, true);
    if (rc == 0) rc = check_local_muno(g, i);
    if (rc == 0) rc = check_local_ctgid(g, i);
    if (rc != 0) return rc;
    // Must come before local_decision: with the flag set, this operation cannot be passed on to
    // the remote part.
    if (o->op_code == POP_SPLIT_PT) o->flags |= POPT_LOCAL;
    rc = local_decision(g, i);
    if (rc != REMOTE_PART) return rc == DONE ? 0 : rc;
    if ((rc = read_remote(g, i, false)) != 0) return rc;
    if ((rc = check_remote_muno(g, i)) != 0) return rc;
    if ((rc = common_remote(g, i)) != 0) return rc;
    // Either side migrating blocks the split. The test waits until here because it needs the
    // remote volume's data as well.
    if (migrating(g->devs[i], false) || migrating(g->devs[i], true)) {
        log_printf("[%s] vpsplit (except for vpsplit -S) is not allowed in DataRelocator(Drifting Move).\n", g->cmd_name);
        return EX_UNWOPT;
    }
    return remote_decision(g, i);
}

// At queue status 2 the device must have left PAIR and COPY: (2, ST_PAIR) fails and (2, ST_PSUS)
// passes. At any other status the class is ignored.
bool split_cond(int x, int cls) { return x != 2 || (cls != ST_PAIR && cls != ST_COPY); }
// Sends the commission's request on the side that the mark names, so the mark must be right before
// ctqm_commission runs.
int susp_request(grpctx_t *g, int dev) { return g->ctqm_checked == 1 ? req_susppair(g, dev) : req_susppair_remote(g, dev); }

// The final check of a split whose commission did not run to its end.
int no_commission(grpctx_t *g, bool forced_code, bool cascaded) {
    // The result is EX_VOLCUR in every case; ctqm_state only selects the message, and a state
    // outside 1 to 4 logs nothing. The forced_code argument changes the text for state 1 alone,
    // and cascaded the text for state 2 alone.
    const char *m = nullptr;
    switch (g->ctqm_state) {
    case 1:
        m = forced_code ? "EX_VOLCUR occurs from no commissions on vpsplit -P.\n"
                        : "Stop-commission without waiting EOM happens because CTG/JNLG was already SUSPENDING in the "
                          "beginning, and EX_VOLCUR occurs from no-commission after that.\n";
        break;
    case 2:
        m = cascaded ? "Stop-commission with finding first EOM happens because CTG/JNLG was ESUS/FSUS in the beginning, and "
                       "EX_VOLCUR occurs from no-commission after that.\n"
                     : "Stop-commission with finding first EOM happens because CTG/JNLG was ESUS or FSUS in the beginning, and "
                       "EX_VOLCUR occurs from no-commission after that.\n";
        break;
    case 3:
        m = "No-commission happens because CTG/JNLG could not be committed in the beginning, and EX_VOLCUR occurs from "
            "no-commission.\n";
        break;
    case 4:
        m = "No-commission happens because CTG/JNLG was already PSUS in the beginning, and EX_VOLCUR occurs from "
            "no-commission.\n";
        break;
    default: break;
    }
    if (m) log_printf("%s", m);
    return EX_VOLCUR;
}

// A device of a cascaded split: its remote pair read and checked; a remote
// pair in COPY or PAIR split there (the -RB and -RS forms its S-VOL side).
int split_cascade_device(grpctx_t *g, int i) {
    const pairopt_t *opt = opt_of(g);
    pairvol_t &pv = g->devs[i];
    const char *cmd = g->cmd_name, *dev = pv.dev_name;
    const pop_code_t code = opt->op_code;
    int rc = read_cascade(g, i, false);
    if (rc != 0) return rc;
    if (migrating(pv, true)) {
        log_printf("[%s] vpsplit (except for vpsplit -S) is not allowed in DataRelocator(Drifting Move).\n", cmd);
        return EX_UNWOPT;
    }
    const int Rs = pv.r_status, R = pv.r_attr, mu = pv.r_mu;
    // These two forms act on a remote S-VOL and finish inside this block, so the P-VOL rules
    // further down do not apply to them.
    if (code == POP_CASC_SPLIT_RB || code == POP_CASC_SPLIT_RS) {
        const char *w = code == POP_CASC_SPLIT_RB ? "-RB" : "-RS";
        if (R != 1) {
            log_printf("[%s] remote volume-type of %s is not for vpsplit %s -FWX %d.\n", cmd, dev, w, mu);
            return EX_INVVOL;
        }
        if (code == POP_CASC_SPLIT_RB && (Rs == ST_PSUS || Rs == ST_SSUS)) return 0;
        if (code == POP_CASC_SPLIT_RB && Rs == ST_SSWS) return remote_request(g, i, EXEMPT_SVOL);
        // -RS takes the pair from PAIR or a suspended state towards SSWS, and SSWS itself is
        // success. COPY is in neither list and ends in EX_INVSTP.
        if (code == POP_CASC_SPLIT_RS && (Rs == ST_PAIR || Rs == ST_PSUS || Rs == ST_PSUE || Rs == ST_PDUB || Rs == ST_SSUS))
            return remote_request(g, i, EXEMPT_SVOL);
        if (code == POP_CASC_SPLIT_RS && Rs == ST_SSWS) return 0;
        log_printf("[%s] remote status of %s is not for vpsplit %s -FWX %d.\n", cmd, dev, w, mu);
        return EX_INVSTP;
    }
    // The order of the chain matters: the volume must be paired and a P-VOL before its fence level
    // and status are judged, and the -P refusal of COPY must precede the branch that accepts COPY.
    if (Rs == ST_SMPL) {
        log_printf("[%s] remote volume of %s is SIMPLEX though cascaded vpsplit is selected.\n", cmd, dev);
        rc = EX_INVVOL;
    } else if (R == 1) {
        log_printf("[%s] remote volume of %s is SVOL though cascaded vpsplit is selected.\n", cmd, dev);
        rc = EX_INVVOL;
    } else if (mscas(opt) && pv.r_fence != FENCE_ASYNC) {
        log_printf("[%s] cascade volume of %s is not ASYNC volume though cascade -mscas is selected.\n", cmd, dev);
        rc = EX_INVSTP;
    } else if (mscas(opt) && Rs != ST_PAIR) {
        log_printf("[%s] cascade volume status of %s is not PAIR though cascade -mscas is selected.\n", cmd, dev);
        rc = EX_INVSTP;
    } else if ((code == POP_CASC_SPLIT_FORCED || code == POP_CASC_SPLIT_RW_FORCED) && Rs == ST_COPY) {
        log_printf("[%s] remote volume of %s is COPY though cascaded -P is selected.\n", cmd, dev);
        rc = EX_INVSTP;
    } else if (Rs == ST_COPY || Rs == ST_PAIR) {
        rc = remote_request(g, i, EXEMPT_SPLIT);
    } else if (Rs != ST_PSUS && Rs != ST_PSUE) {
        // A P-VOL already in PSUS or PSUE passes every test, leaving rc at 0 with no request.
        log_printf("[%s] remote status of %s is not for cascaded vpsplit.\n", cmd, dev);
        rc = EX_INVSTP;
    }
    return rc;
}

}  // namespace

// Runs split_device over the group, then issues what the pass collected, waits for the final state
// and, for some forms, makes a last check. Each stage runs only if the one before it succeeded.
int exec_pair_split(const char *cmd, pairopt_t *opt) {
    ctx_guard cg;
    int rc = device_pass(cmd, opt, cg, split_device);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    const pop_code_t code = opt->op_code;
    // A count of 1 skips the final check at the end of this function. It is reset after the pass,
    // so only later steps can bring it to 0.
    g->ctqm_count = 1;
    if (ctqm_wanted(g)) {
        rc = ctqm_commission(g, split_cond, susp_request, false);
        // For -RP and -RS the count is forced to 0, so the currency check follows the commission
        // whatever count it left. For -RB and the POP_SPLIT_PT form it is forced to 1 and no check
        // follows. Other forms keep the commission's own count.
        if (code == POP_SPLIT_RP || code == POP_SPLIT_RS) g->ctqm_count = 0;
        if (code == POP_SPLIT_RB || code == POP_SPLIT_PT) g->ctqm_count = 1;
    } else if (g->collect && g->rep_set) {
        g->collect = 0;
        const int r = g->rep_index;
        const int la = g->devs[r].l_attr;
        // Finds the side for the representative's request. A local P-VOL is used except by -RP and
        // -RB, and a local S-VOL only by -RS; -RB follows the mark left by the pass. So -r with la
        // 1 goes to the remote side, and -RP does so in every case.
        const bool local = (la == 0 && !pop_in(code, {POP_SPLIT_RP, POP_SPLIT_RB})) || (la == 1 && code == POP_SPLIT_RS) ||
                           (g->ctqm_checked == 1 && code == POP_SPLIT_RB);
        rc = local ? req_susppair(g, r) : req_susppair_remote(g, r);
    }
    // -RB returns without waiting. The other forms wait only if something was requested, each for
    // its own end state: SSWS for -RP and -RS, PSUS for the ordinary splits.
    if (rc == 0 && (g->rep_set || g->split_sent) && code != POP_SPLIT_RB) {
        if (code == POP_SPLIT_RP || code == POP_SPLIT_RS) rc = wait_pair_state(g, ST_SSWS);
        else if (code == POP_SPLIT_PT) rc = wait_pair_transition(g, ST_PSUS, ST_PSUE);
        else rc = wait_pair_state(g, ST_PSUS);
    }
    // Comes after the wait, so the currency check looks at units whose pairs have reached their
    // end state.
    if (rc == 0 && g->ctqm_count == 0) {
        if (code == POP_SPLIT_RP || code == POP_SPLIT_RS) return ctqm_check_currency(g);
        return no_commission(g, code == POP_SPLIT_FORCED || code == POP_SPLIT_RW_FORCED, false);
    }
    return rc;
}

int exec_pair_split_cascade(const char *cmd, pairopt_t *opt) {
    ctx_guard cg;
    int rc = device_pass(cmd, opt, cg, split_cascade_device);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    const pop_code_t code = opt->op_code;
    g->ctqm_count = 1;
    // Must be 0 before ctqm_wanted and susp_request run, as both go by the marked side and a
    // cascaded split works on the remote one.
    g->ctqm_checked = 0;
    if (ctqm_wanted(g)) {
        rc = ctqm_commission(g, split_cond, susp_request, false);
        // Same scheme as in exec_pair_split: 0 forces the currency check for -RS, 1 suppresses any
        // check for -RB.
        if (code == POP_CASC_SPLIT_RS) g->ctqm_count = 0;
        if (code == POP_CASC_SPLIT_RB) g->ctqm_count = 1;
    } else if (g->collect && g->rep_set) {
        g->collect = 0;
        rc = req_susppair_remote(g, g->rep_index);
    }
    if (rc == 0 && (g->rep_set || g->split_sent) && code != POP_CASC_SPLIT_RB)
        rc = code == POP_CASC_SPLIT_RS ? wait_pair_state(g, ST_SSWS) : wait_pair_state(g, ST_PSUS);
    // With POPT_NOSEND the final check is skipped even if the count is 0.
    if (rc == 0 && g->ctqm_count == 0 && !(opt->flags & POPT_NOSEND)) {
        if (code == POP_CASC_SPLIT_RS) return ctqm_check_currency(g);
        return no_commission(g, code == POP_CASC_SPLIT_FORCED || code == POP_CASC_SPLIT_RW_FORCED, true);
    }
    return rc;
}

int exec_pair_split_iomode(const char *cmd, pairopt_t *opt) {
    const uint32_t selection = 0xF | POPT_DEVGROUP | POPT_DEVNUM;
    // Any option outside the permitted set is refused before the configuration is read, so a wrong
    // combination touches no device.
    if ((opt->flags & ~selection) || (opt->flags2 & ~POPT2_IOMD) || opt->split_flags) {
        ctl_say(stderr, "%s: -iomd <mode> can be used with -g <group> and/or -d options\n", cmd);
        return EX_REQARG;
    }
    ctx_guard cg;
    // This handler loads the configuration and walks the devices itself instead of using
    // device_pass. There is no collecting, no commission and no wait.
    int rc = l_rdcfg(&cg.g, opt, cmd);
    if (rc != 0) return rc;
    grpctx_t *g = cg.g;
    // The first failure ends the loop. Requests already made for earlier devices are not undone,
    // so a group can be left partly changed.
    for (int i = 0; i < g->dev_count && rc == 0; i++) {
        pairvol_t &pv = g->devs[i];
        mu_rule(g, i, false);
        if ((rc = req_getldev(g, i)) != 0) break;
        // The capability bits come from the block that req_getldev has just been asked for, so
        // this test cannot move above that call.
        if (!(getldev_caps(pv.l_ldev_blk) & GETLDEV_CAP_IOMODE)) {
            rc = EX_ENOSUP;
            break;
        }
        if ((rc = read_local(g, i, false)) != 0 || (rc = check_local_muno(g, i)) != 0 || (rc = check_local_ctgid(g, i)) != 0)
            break;
        // Relies on the numeric order of the status codes: everything up to ST_PDUB except COPY is
        // accepted, and above it only SSUS and SSWS. A new or renumbered code changes what passes
        // here.
        if (pv.l_status == ST_COPY || (pv.l_status > ST_PDUB && pv.l_status != ST_SSUS && pv.l_status != ST_SSWS)) {
            log_printf("[%s] local status of %s is not for vpsplit -RB.\n", cmd, pv.dev_name);
            rc = EX_INVSTP;
            break;
        }
        rc = req_susppair_iomode(g, i);
    }
    return rc;
}
