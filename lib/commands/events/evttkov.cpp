// klivtakeover: makes the volumes of a remote-copy group usable on this
// host. It checks the local volume (and, unless told otherwise, the remote
// one), picks one of five actions and runs it as a short machine of pair
// operations through the pair-operation module; the action's number is the
// result (1 swap takeover, 2 S-VOL simplex, 3 P-VOL simplex, 4 P-VOL into
// PSUE, 5 S-VOL into SSWS; 0 nothing to do).
//
// While the sequence runs the driver's message switch is off, so that the
// checks and the pair operations write only their log lines; the sequence's
// own lines reach the terminal when messages were on before it started.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/events/evtopt.h"
#include "commands/operations/pairop.h"
#include "driver/ctlmain.h"
#include "manager/rdevt.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "requests/pairopt.h"

namespace {

// Status words are bit masks here: 0x340 and 0x4000 show that one state may cover several bits or
// a single one.
constexpr uint32_t M_PAIR = 0x1004, M_PSUE = 0x340, M_PDUB = 0x400, M_SSWS = 0x4000;
constexpr int A_SMPL = 1, A_PVOL = 2, A_SVOL = 3;
constexpr int OP_CREATE = 1, OP_SPLIT = 2, OP_RESYNC = 3;   // pairopt_t::cmd_type
constexpr int LIMIT_CTG = 720000;                            // 7200 s for the consistency-group fences

// The steps of the machine.
enum Step { DONE = 0, P1, P2, P3, S1, S2, S3, S4, S5, S6 };

// Indexed by the takeover result. Entry 0 is null, so a caller must keep the index within 1 to 5
// before printing it.
const char *const DONE_TEXT[] = {nullptr, "Swap-Takeover", "SVOL_SMPL-Takeover", "PVOL_SMPL-Takeover",
                                 "PVOL_PSUE-Takeover", "SVOL_SSUS-Takeover"};

// True when s has no bit outside mask, which includes a status of 0. With M_PAIR (0x1004), 0x1000
// passes, while 0x1040 fails because 0x40 is left over.
bool within(uint32_t s, uint32_t mask) { return (s & ~mask) == 0; }

// The driver's message switch, off for the life of the sequence.
class Takeover {
  public:
    // Splits the unit's version word into the two bytes that choose between takeover methods:
    // 0x0301 gives hver_ 3 and mver_ 1. The unit data must therefore be filled in before the
    // object is built.
    Takeover(const char *prog, evtopt_t &rec) : prog_(prog), rec_(rec) {
        hver_ = (evt_unitinfo().raidver >> 8) & 0xFF;
        mver_ = evt_unitinfo().raidver & 0xFF;
    }
    int run();

  private:
    void say(FILE *fp, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    // Runs one operation on the shared record. Flags and fields set by an earlier step stay in op_
    // for later ones, so a step must set or clear whatever it depends on.
    int pair_op(int cmd_type, pop_code_t code) {
        op_.cmd_type = cmd_type;
        op_.op_code = code;
        return exec_pair_operation(prog_, &op_);
    }
    int prepare();
    int local_smpl();
    int steps(Step first);
    Step s1(int &result);
    Step s2(int &result);
    Step s3(int &result);
    Step s4(int &result);
    Step s5(int &result);
    Step s6(int &result);
    void timeout_advice();
    void swap_advice();
    std::string swaps_line() const;

    const char *prog_;
    evtopt_t &rec_;
    // Holds the message switch off while the object lives and remembers how it was, which say()
    // consults.
    ctl_quiet_t quiet_;
    pairopt_t op_{};
    int hver_ = 0, mver_ = 0;
    // async_ marks fence codes 4 and 14; psue_needed_ tells P2 whether the P-VOL has to be split
    // at all.
    bool async_ = false, psue_needed_ = false;
    // Outcome of the currency check as s5 reads it: 0, or EX_VOLCUR when the data could not be
    // confirmed as current.
    int currency_ = 0;
    // Tells a shared step why it was entered. In s2, 3 leads on to the re-creation and 0 ends the
    // sequence; in s5, 5 permits one retry and 0 means it has been used.
    int next_ = 0;
    // Pace for the swap resync when no remote reply supplied one, as on the way through s4: the
    // "given" bit 0x80 plus pace 3.
    uint8_t swap_pace_ = 0x83;
    // Results of the two volume checks: a negative code, or the volume's role in the low byte.
    // remote_ stays 0 when the remote check is skipped.
    int local_ = 0, remote_ = 0;
    uint32_t local_status_ = 0;
    uint8_t local_vattr2_ = 0;
    int local_fence_ = 0;
};

// Writes to the stream directly, since the driver's own switch is off by now, and flushes so that
// progress appears before a long operation starts.
void Takeover::say(FILE *fp, const char *fmt, ...) {
    if (!quiet_.was_on()) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(fp, fmt, ap);
    va_end(ap);
    out_flush(fp);
}

// The pair operation record that every step starts from, the local check
// and the time-out the fence asks for: 0, or the sequence's result.
int Takeover::prepare() {
    // op_ starts zeroed, so the device name stays empty when the target is a whole group.
    op_.flags = rec_.flags & 7;
    op_.sel_mode = rec_.target_kind;
    op_.copy_kind = rec_.copy_kind;
    op_.msg_on = rec_.msg_on;
    op_.auth = rec_.auth;
    op_.casc_mun = -1;
    op_.mu = -1;
    op_.unit_id = -1;
    op_.timeout = rec_.timeout;
    snprintf(op_.group, sizeof op_.group, "%s", rec_.group);
    if (rec_.target_kind != 1) snprintf(op_.device, sizeof op_.device, "%s", rec_.device);

    // The caller's time-out has been copied to op_ above and must be read before this line. The
    // checks themselves run without one.
    rec_.timeout = -1;
    rec_.cmd_type = EVT_VPINSPECT;
    rec_.flags &= ~EVF_CHECK;
    local_ = evt_wait_volchk(prog_, &rec_);
    if (local_ < 0) {
        say(stderr, "%s : Volstat(Local) check error.\n", prog_);
        return local_;
    }
    // Saved now because the remote check reuses the same record and overwrites these replies;
    // evt_curchk also writes rep_vattr2.
    local_status_ = rec_.rep_status;
    local_vattr2_ = rec_.rep_vattr2;
    local_fence_ = rec_.rep_fence;

    // The fence decides how long pair operations may wait. Codes 4 and 14 keep the caller's -t, 10
    // to 12 get the fixed 7200 s, and the rest get -1 even if -t was given.
    const int f = local_fence_;
    if (f == 4 || f == 14) {
        async_ = true;
        if (!(rec_.flags & EVF_TIMEOUT)) {
            say(stderr, "%s: requires '-t <timeout>' as argument\n", prog_);
            return EX_REQARG;
        }
    } else if (f == 10 || f == 11 || f == 12) {
        op_.timeout = LIMIT_CTG;
    } else {
        op_.timeout = -1;
    }
    // Codes 1 and 11 are STATUS, 2 and 12 DATA. NEVER and ASYNC pairs are left out, so a P-VOL
    // with those fences ends in P2 with result 0. For the others one error bit is enough: a status
    // of 0x40 already meets M_PSUE.
    const bool data_fence = f == 1 || f == 2 || f == 11 || f == 12;
    const bool trouble = (local_status_ & (M_PSUE | M_PDUB)) || rec_.rep_minap == 1;
    psue_needed_ = data_fence && trouble;
    return 0;
}

// Picks the first step from the options and the local role, then runs the machine. Results 1 to 5
// get a "done" line; 0 and negative codes are returned without one.
int Takeover::run() {
    int rc = prepare();
    if (rc != 0) return rc;
    const int attr = local_ & 0xFF;
    Step first;
    // With -S or -SS the remote volume is not asked; the currency check in s4 takes its place. The
    // local volume must be an S-VOL.
    if (rec_.flags & (EVF_SVOL_TAKEOVER | EVF_SVOL_TAKEOVER2)) {
        if (attr == A_PVOL || attr == A_SMPL) {
            say(stderr, "%s : Volstat is %s ...To be confirmed.\n", prog_, attr == A_PVOL ? "PVOL" : "SMPL");
            return EX_VOLCUE;
        }
        first = S4;
    } else if (rec_.flags & EVF_LOCAL) {
        // With -l the local volume must be the P-VOL, and starting at P2 bypasses P1, the step
        // that judges the remote result.
        if (attr == A_SVOL || attr == A_SMPL) {
            say(stderr, "%s : Volstat is %s ...To be confirmed.\n", prog_, attr == A_SVOL ? "SVOL" : "SMPL");
            return EX_VOLCUE;
        }
        first = P2;
    } else {
        // An S-VOL already in SSWS has nothing left to do, so the remote check is spared; the test
        // further down then returns 0.
        if (!(attr == A_SVOL && within(local_status_, M_SSWS))) {
            rec_.flags |= EVF_CHECK;
            remote_ = evt_wait_volchk(prog_, &rec_);
        }
        first = attr == A_PVOL ? P1 : S1;
    }
    // Reached with an unpaired volume on the default path alone, since both option branches have
    // returned for it. The value in first is not used in that case.
    if (attr == A_SMPL) return local_smpl();
    // Applies to -S and -SS as well, so repeating a takeover on a volume already in SSWS returns 0
    // without another split.
    if (attr == A_SVOL && within(local_status_, M_SSWS)) return 0;
    rc = steps(first);
    if (rc >= 1 && rc <= 5) say(stdout, "%s : %s done.\n", prog_, DONE_TEXT[rc]);
    return rc;
}

// Decides for an unpaired local volume. If the remote one is a P-VOL there is nothing to take
// over. Unlike in P1 and s1, an unreachable remote side is an error here, because nothing local
// can settle the matter.
int Takeover::local_smpl() {
    if (remote_ < 0) {
        say(stderr, "%s : Volstat(SMPL<->Remote) check error.\n", prog_);
        return remote_;
    }
    if ((remote_ & 0xFF) == A_PVOL) return 0;
    say(stderr, "%s : Volstat is SMPL<->SMPL ...To be confirmed.\n", prog_);
    return EX_VOLCRE;
}

// Runs steps until one returns DONE. result starts at 0, so a step that stops without setting it
// reports that nothing was done. The loop ends because both ways back, s3 to s2 and s5 to itself,
// clear next_ first.
int Takeover::steps(Step step) {
    int result = 0;
    while (step != DONE) {
        switch (step) {
        case P1: {
            // These two codes count as a remote side that did not answer, which must not block a
            // takeover; other negative codes end it.
            const bool unreachable = remote_ == EX_CMDIOE || remote_ == EX_ENORMT;
            if (remote_ < 0 && !unreachable) {
                say(stderr, "%s : Volstat(PVOL<->Remote) check error.\n", prog_);
                result = remote_;
                step = DONE;
            } else if (unreachable || (remote_ & 0xFF) == A_SVOL) {
                step = P2;
            } else {
                say(stderr, "%s : Volstat is PVOL<->SMPL ...To be confirmed.\n", prog_);
                result = EX_VOLCRE;
                step = DONE;
            }
            break;
        }
        case P2: {
            if (!psue_needed_) {
                step = DONE;
                break;
            }
            // These versions go straight to the delete: raidver 0x0002 skips the split, 0x0004
            // tries it.
            if (hver_ == 0 && mver_ >= 1 && mver_ <= 3) {
                step = P3;
                break;
            }
            op_.flags |= POPT_LOCAL;
            const int rc = pair_op(OP_SPLIT, POP_SPLIT_PT);
            if (rc == 0) {
                result = 4;
                step = DONE;
            } else {
                // A failed split is only logged, because deleting the pair in P3 can still free
                // the P-VOL.
                log_printf("%s : %s(PVOL_PSUE) execution error(rc = %d).Go to PVOL-SMPL-takeover.\n", prog_, "vpsplit", rc);
                step = P3;
            }
            break;
        }
        case P3: {
            // Set again because P3 can be entered from the version test in P2, before that step
            // sets the flag.
            op_.flags |= POPT_LOCAL;
            const int rc = pair_op(OP_SPLIT, POP_DELETE);
            if (rc == 0) {
                result = 3;
            } else {
                say(stderr, "%s : %s(PVOL_SMPL) execution error(rc = %d).\n", prog_, "vpsplit", rc);
                log_printf("%s : %s(PVOL_SMPL) execution error(rc = %d).\n", prog_, "vpsplit", rc);
                result = rc;
            }
            step = DONE;
            break;
        }
        case S1: step = s1(result); break;
        case S2: step = s2(result); break;
        case S3: step = s3(result); break;
        case S4: step = s4(result); break;
        case S5: step = s5(result); break;
        case S6: step = s6(result); break;
        default: step = DONE; break;
        }
    }
    return result;
}

// Chooses the way for an S-VOL from the remote result. An unreachable remote side, or one that is
// not a P-VOL in PAIR, goes to s4 for a currency check.
Step Takeover::s1(int &result) {
    if (remote_ < 0 && remote_ != EX_CMDIOE && remote_ != EX_ENORMT) {
        say(stderr, "%s : Volstat(SVOL<->Remote) check error.\n", prog_);
        result = remote_;
        return DONE;
    }
    // The record holds the remote P-VOL's replies after a good check.
    if (remote_ >= 0 && (remote_ & 0xFF) == A_PVOL && within(rec_.rep_status, M_PAIR)) {
        // Below version 3 the direction is reversed by deleting the pair and creating it anew (s2,
        // s3); from 3 on by a split and a swap resync (s5, s6). The remote PAIR state stands in
        // for the currency check on both ways.
        if (hver_ < 3) {
            next_ = 3;
            return S2;
        }
        swap_pace_ = rec_.rep_pace;
        currency_ = 0;
        next_ = 5;
        return S5;
    }
    return S4;
}

// Deletes the pair, either as the first half of a reversal (next_ is 3) or as the last resort
// after a failed creation (next_ is 0), where success means result 2.
Step Takeover::s2(int &result) {
    const int rc = pair_op(OP_SPLIT, POP_DELETE);
    if (rc == 0) {
        if (next_ == 0) {
            result = 2;
            return DONE;
        }
        return next_ == 3 ? S3 : S5;
    }
    // A time-out on an asynchronous pair ends the sequence at once, even when s5 would otherwise
    // be tried.
    if (async_ && rc == EX_EWSTOT) {
        log_printf("%s : %s execution error(rc = %d). Failed with Timeout for PVOL-simplex.\n", prog_, "vpsplit", rc);
        say(stderr, "%s : %s execution error.Failed with for PVOL-simplex.\n", prog_, "vpsplit");
        result = rc;
        return DONE;
    }
    // The first delete failed, so s5 tries to delete from the S-VOL side instead. Setting
    // currency_ to 0 lets a success there count as result 2.
    if (next_ != 0) {
        log_printf("%s : %s execution error(rc = %d). Go to SVOL-takeover.\n", prog_, "vpsplit", rc);
        currency_ = 0;
        return S5;
    }
    log_printf("%s : %s execution error(rc = %d). Retry failed for PVOL-simplex.\n", prog_, "vpsplit", rc);
    say(stderr, "%s : %s execution error.Retry failed for PVOL-simplex.\n", prog_, "vpsplit");
    result = rc;
    return DONE;
}

// The pair made again in the other direction, without initial copy, with
// the remote P-VOL's fence, pace and consistency group.
Step Takeover::s3(int &result) {
    // Codes from 10 up are the consistency-group forms: 14 becomes fence 4 with POPT_CTGFENCE set,
    // while 1 stays 1 with that flag cleared.
    const int fence = rec_.rep_fence;
    op_.flags |= POPT_VOLSIDE | POPT_FENCE;
    // Makes the local volume the P-VOL of the new pair, which is what reverses the direction.
    op_.vol_side = 1;
    op_.fence = fence >= 10 ? fence - 10 : fence;
    if (fence >= 10) op_.flags |= POPT_CTGFENCE;
    else op_.flags &= ~POPT_CTGFENCE;
    op_.pace = rec_.rep_pace;
    op_.seq_base = 1;
    // Fences 0, 1 and 2 belong to no consistency group, so no group number is passed for them.
    if (fence == 4 || fence == 14 || fence == 10 || fence == 11 || fence == 12) {
        op_.flags |= POPT_CTGID;
        op_.ctgid = rec_.rep_ctgid;
    }
    const int rc = pair_op(OP_CREATE, POP_CREATE_NOCOPY);
    if (rc == 0) {
        result = 1;
        return DONE;
    }
    // With these codes the pair is deleted once more and left unpaired; next_ of 0 keeps s2 from
    // coming back here. Other failures go to the S-VOL side delete.
    if (rc == EX_CMDRJE || rc == EX_ENORMT || rc == EX_CMDIOE) {
        log_printf("%s : %s execution error(rc = %d). Retry for PVOL-simplex.\n", prog_, "vpcreate", rc);
        next_ = 0;
        return S2;
    }
    log_printf("%s : %s execution error(rc = %d). Go to SVOL-takeover.\n", prog_, "vpcreate", rc);
    currency_ = 0;
    return S5;
}

// Checks whether the S-VOL's data is current. EX_VOLCUR does not stop the takeover: s5 still
// changes the volume, but then returns that code so that the operator confirms the data.
Step Takeover::s4(int &result) {
    rec_.cmd_type = EVT_VPCURCHECK;
    currency_ = evt_curchk(prog_, &rec_, 1);
    if (currency_ == 0 || currency_ == EX_VOLCUR) {
        next_ = 5;
        return S5;
    }
    say(stderr, "%s : vpcurcheck error.\n", prog_);
    result = currency_;
    return DONE;
}

// Detaches the S-VOL, by a delete below version 3 and by a split from 3 on. The order of the tests
// matters: a currency error is settled before the retry and time-out cases, whose messages state
// that the data is consistent.
Step Takeover::s5(int &result) {
    if (hver_ < 3) {
        const int rc = pair_op(OP_SPLIT, POP_DELETE_SVOL);
        if (rc == 0 && currency_ == 0) {
            result = 2;
        } else if (rc == 0) {
            say(stderr, "%s : S-Vol was changed to SMPL(Currency error).\n", prog_);
            log_printf("%s : S-Vol was changed to SMPL(Currency error).\n", prog_);
            result = EX_VOLCUR;
        } else {
            say(stderr, "%s : %s(SVOL_SMPL) execution error.\n", prog_, "vpsplit");
            log_printf("%s : %s(SVOL_SMPL) execution error.\n", prog_, "vpsplit");
            result = rc;
        }
        return DONE;
    }
    const int rc = pair_op(OP_SPLIT, POP_SPLIT_RS);
    // The volume has been split, yet the result is an error and the swap resync is not tried,
    // because its data would become the source for the other side.
    if (rc == 0 && currency_ == EX_VOLCUR) {
        say(stderr,
            "%s : S-Vol was changed to 'SSUS' state,but you have to confirm S-VOL Currency by reference to the following log "
            "file.\n",
            prog_);
        log_printf("%s : S-Vol was changed to 'SSUS' state,but you have to confirm S-VOL Currency.\n", prog_);
        result = EX_VOLCUR;
        return DONE;
    }
    if (rc == 0) {
        // -SS stops after the split with result 5 and leaves out the swap resync.
        if (rec_.flags & EVF_SVOL_TAKEOVER2) {
            result = 5;
            return DONE;
        }
        return S6;
    }
    if (currency_ == EX_VOLCUR) {
        say(stderr, "%s : S-Vol has been no changed to 'SSUS' state due to inconsistent state(COPY state).\n", prog_);
        log_printf("%s : %s(SVOL_SSUS) has been failed at error code(%d) due to 'COPY' state.\n", prog_, "vpsplit", rc);
        result = EX_VOLCUR;
        return DONE;
    }
    // One more attempt for this code. Clearing next_ makes a second failure fall through to the
    // general error below.
    if (rc == EX_EWSUSE && next_ == 5) {
        log_printf("%s : %s(SVOL_SSUS) has been failed at error code(%d) due to changed to 'PSUE',but SVOL has a Data "
                   "Consistency.\nI make an attempt to do re_try for recovery of micro code problem.\n",
                   prog_, "vpsplit", rc);
        next_ = 0;
        return S5;
    }
    if (rc == EX_EWSTOT) {
        timeout_advice();
        log_printf("%s : %s(SVOL_SSUS) has been failed at error code(%d),but SVOL has a Data Consistency.\n", prog_, "vpsplit",
                   rc);
        result = rc;
        return DONE;
    }
    say(stderr, "%s : %s(SVOL_SSUS) has been failed at error code(%d),but SVOL has a Data Consistency.\n", prog_, "vpsplit", rc);
    log_printf("%s : %s(SVOL_SSUS) has been failed at error code(%d),but SVOL has a Data Consistency.\n", prog_, "vpsplit", rc);
    result = rc;
    return DONE;
}

// Reverses the pair by a swap resync. Failure still yields 5, not an error: the split in s5 has
// succeeded, so the takeover holds and only the resync is left for the operator.
Step Takeover::s6(int &result) {
    op_.pace = swap_pace_;
    op_.seq_base = 1;
    const int rc = pair_op(OP_RESYNC, POP_RESYNC_SWAPS);
    if (rc == 0) {
        result = 1;
        return DONE;
    }
    log_printf("%s : %s has been failed at error code(%d) on '-swaps' operation by reason of FC link down or etc.\n", prog_,
               "vpresync", rc);
    swap_advice();
    result = 5;
    return DONE;
}

// The swap resync the advice asks for, as a command line that runs: its
// copy pace only when the pace byte has its "given" bit (0x80).
std::string Takeover::swaps_line() const {
    // Pace byte 0x83 gives "-c 3" at the end of the line; 0x03 lacks the bit and adds nothing.
    std::string line = std::string("vpresync -g ") + rec_.group + " -swaps";
    if (swap_pace_ & 0x80) line += " -c " + std::to_string(swap_pace_ & 0x7f);
    return line;
}

void Takeover::timeout_advice() {
    const std::string line = swaps_line();
    say(stderr, "%s : %s(SVOL_SSUS) has been failed at timeout,but SVOL has a Data Consistency.\n", prog_, "vpsplit");
    say(stderr, "[Explanation of a timeout value]:\nThe SVOL-takeover operation is required to copy Non-transmitted PVOL data "
                "within a given timeout value.\n");
    // The time-out is kept in 10 ms units, so 6000 is shown as 60 sec.
    say(stderr,
        "Therefore this timeout value(%d sec.) should be a greater than (or equal) to the start-up timeout value for the HA "
        "Control Script.\n",
        op_.timeout / 100);
    say(stderr, "For continue,please take on the following procedures.\n\n");
    // Uses the attribute saved from the first local check; when its bit 0 is set, the advice to
    // wait is left out.
    if (!(local_vattr2_ & 1))
        say(stderr,
            " - Need to wait until SVOL state becomes 'SSWS' or 'PSUE'\n   using 'vpshow -g %s -l -fc' command,\n   and try to "
            "the start-up again for the HA Control Script.\n\n",
            rec_.group);
    say(stderr,
        " - Make an attempt at doing re-synchronize original PVOL based on SVOL\n   using '%s' for Fast "
        "Failback Performance.\n",
        line.c_str());
    say(stderr, "   If this operation has been failed at [EX_CMDRJE] or [EX_CMDIOE]\n   then there are the cause of FC link down "
                "and/or site failure,\n   and after the recovery from failure,please try again this command.\n\n");
}

// Goes to stdout, unlike the time-out advice, because the command still ends with a successful
// result.
void Takeover::swap_advice() {
    const std::string line = swaps_line();
    static const char after[] = "After the recovery from failure(e.g. FC link down),you have to re-synchronize original PVOL "
                                "based on SVOL using\n '%s' while APP has be running on this HOST for Fast "
                                "Failback Performance.\n\n";
    // Asynchronous pairs get an extra warning that data not yet sent from the P-VOL may be missing
    // on the S-VOL.
    if (async_) {
        say(stdout,
            "%s :\nNon-transmitted data which remains in P-VOL may not be transfered completely by reason of FC link down "
            "and/or site failure,but a Data Consistency of S-VOL is guaranteed.\n",
            prog_);
        say(stdout, after, line.c_str());
    } else {
        say(stdout, "%s :\n", prog_);
        say(stdout, after, line.c_str());
    }
}

}  // namespace

// The caller's record is changed along the way: its command type, time-out, check flag and replies
// do not come back as they were. The message switch does, when t is destroyed.
int evt_takeover(const char *prog, evtopt_t *opt) {
    Takeover t(prog, *opt);
    return t.run();
}
