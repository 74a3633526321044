// Operation dispatch, the check commands, failover and test failover (the
// target and snapshot checks they start from are srachk.cpp's).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sraops.h"

namespace {

// Compares exactly, case included; neither pointer may be null, since strcmp reads both.
bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

// The exit statuses of klivtakeover that count as done: the action it took
// (nothing to do, a swap, the S-VOL made simplex or writable).
enum : int { TKO_NONE = 0, TKO_SWAP = 1, TKO_SVOL_SMPL = 2, TKO_SVOL_SSWS = 5 };

// The read guard of a volume before its action. A guard that fails is not
// the volume's outcome (its action still runs): it is an error line naming
// the volume and the exit status, and no later volume of the call is
// guarded. Returns whether the guard step stays on.
bool read_guard(const sra_ctx_t &cx, const char *fn, const sra_dev_t *d, const sra_cmd_t &c) {
    const int rc = run_system(cx, c);
    if (rc == 0) return true;
    sra_logf(cx, SRA_ERR,
             "[%s] : read guard of [ lunkey=%s, dev_group=%s ] via '%s' failed with RC=%d; no further volume is "
             "guarded in this request.",
             fn, d->key, d->group, c.text().c_str(), rc);
    return false;
}

}  // namespace

// ---- Check commands ------------------------------------------------------------------

int checktestfailover(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int test_mu) {
    // The same mu serves the first target check and the repeated one below, so both look at the
    // same pairs.
    int mu = get_klivmu(cx, list, serial);
    int r = failover_chk(cx, list, serial, mu, nullptr, nullptr, 0);
    // A test_mu of -1 asks for the target check alone, which is how run_op() serves
    // SRA_CHECK_FAILOVER. A target check that failed also ends here, before the snapshots are
    // looked at.
    if (test_mu == -1 || r != 0) return r;
    r = testfailover_chk(cx, list, serial, test_mu, "PAIR");
    // Only the low byte of the check's result is compared with the exit status, so higher bits do
    // not hide it: 0x1234 would be compared as 0x34.
    if (r != 0 && (r & 0xff) == sra_exit_of(EX_ENOGRP) && cx.split) {
        sra_logf(cx, SRA_VERB,
                 "[checktestfailover] : Replication target Volume is being re-assigned because of that LREP has "
                 "not being installed.");
        // The answer of this second target check, made with 1 as its last argument, replaces the
        // failed snapshot check's answer.
        return failover_chk(cx, list, serial, mu, nullptr, nullptr, 1);
    }
    return r;
}

// ---- Test failover --------------------------------------------------------------------

int testfailover_exe(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int test_mu, const char *what,
                     int stop_on_error) {
    // Any word other than "start" is taken as a stop.
    const bool start = is(what, "start");
    int mu = get_klivmu(cx, list, serial);
    int r = failover_chk(cx, list, serial, mu, nullptr, nullptr, 0);
    // Groups are run with stop_on_error set and end here as a whole. The request's own device list
    // is run with 0 and goes on, so one refused device does not keep the others from their action.
    if (stop_on_error && r != 0) return r;
    std::vector<sra_dev_t *> devs = sra_devs(list);
    // One device that is neither SSWS nor P-VOL is enough to clear this. If it stays true, as it
    // also does for an empty list, the call returns 0 without running an action, and the devices
    // keep the results the target check left.
    bool all_over = true;
    for (sra_dev_t *d : devs)
        if (!is(d->status, "SSWS") && !is(d->vol_attr, "P-VOL")) all_over = false;
    if (all_over) {
        sra_logf(cx, SRA_WARN,
                 "[testfailover_exe] : don't takeover and report RepLun because of all SSWS or P-VOL state of "
                 "KLIV_MU# %d.",
                 mu);
        return 0;
    }
    // The snapshot check clears the result words: a device of the request's
    // own list whose target was refused keeps that refusal, and is not acted on.
    std::vector<int32_t> target_result;
    for (sra_dev_t *d : devs) target_result.push_back(d->result);
    r = testfailover_chk(cx, list, serial, test_mu, start ? "PAIR" : nullptr);
    bool direct = false;
    // A missing snapshot group leads to the replication target itself. For a start this also needs
    // cx.split; a stop does it regardless, so that a target opened by an earlier start can be put
    // back.
    if (r != 0 && (r & 0xff) == sra_exit_of(EX_ENOGRP) && (!start || cx.split)) {
        sra_logf(cx, SRA_VERB,
                 "[testfailover] : Replication target Volume is being re-assigned because of that LREP has not "
                 "being installed.");
        // From here the commands address the target with mu in place of the snapshot with test_mu.
        // The check is repeated because the snapshot check has cleared the result words; its last
        // argument is 1 for a start and 2 for a stop.
        direct = true;
        r = failover_chk(cx, list, serial, mu, nullptr, nullptr, start ? 1 : 2);
        if (stop_on_error && r != 0) return r;
    } else {
        // target_result runs parallel to devs, index by index. The refusals are put back before
        // the return below, so they are in place on either way out, and they win over what the
        // snapshot check wrote for the same device.
        for (size_t i = 0; i < devs.size(); i++)
            if (target_result[i] != 0) devs[i]->result = target_result[i];
        if (stop_on_error && r != 0) return r;
    }
    // Presence alone turns the guard on, whatever the value. The flag is local to the call, so a
    // guard that failed here does not affect the next group.
    bool guard = getenv("AKSRA_USE_NOREAD") != nullptr;
    const char *doing = start ? "created for testFailoverStart" : "destroyed for testFailoverStop";
    const char *done = start ? "created and presented for testFailoverStart" : "removed for testFailoverStop";
    // Maps a CT group number to the result of the one action run for it. A ctg of -1 means no
    // group, and such a volume is never entered.
    handled_t handled;
    bool skip = false;
    int result = 0;
    for (sra_dev_t *d : devs) {
        const char *cm = direct ? "-" : d->copy_mode;
        sra_logf(cx, SRA_VERB,
                 "[testfailover] : Commence: SnapShot Copy [ lunkey=%s, dev_group=%s ] is being %s request on "
                 "array [ %d ].",
                 d->key, d->group, doing, serial);
        // This test comes before the skip test, so a volume of a group already acted on takes that
        // group's outcome even after the call has been cut short. A device with a result other
        // than 0 also comes here and gets no command.
        if (handled_ctg(d, handled) || d->result != 0) {
            sra_logf(cx, SRA_VERB,
                     "[testfailover] : SnapShot Volume [ SnapShot_Lunwwn=%s ] will being %s automatically as CT "
                     "Group on 'SnapShot LDEV=%d, VOLST=%s, STAT=%s, COPYMD=%s'.",
                     d->wwn, start ? "split and exposed" : "re-synced and masked", d->ldev, d->vol_attr, d->status, cm);
            take_handled(d, handled);
        } else if (skip) {
            // After an error that ends the call, the remaining volumes get no command but are
            // still marked with OPR_FORMAT, so they cannot pass for done.
            d->result = sra_merged(d->result, OPR_FORMAT);
        } else {
            const sra_prog_t prog = start ? PRG_VPSPLIT : PRG_VPRESYNC;
            const std::string ser = std::to_string(serial);
            sra_cmd_t act, grd;
            if (direct) {
                act = sra_action_cmd(prog, {"-IH", start ? "-rw" : "", addr_word(d), ser, d->key, std::to_string(mu)});
                grd = sra_action_cmd(PRG_ARRGUARDSET,
                                     {"-IH", "-vg", start ? "" : "rdb", addr_word(d), ser, d->key, std::to_string(mu)});
            } else if (d->copy_mode[0] == 'S') {
                // Only the first letter of copy_mode decides: a mode beginning with S is run
                // without the "-fq quick" words that the others get.
                act = sra_action_cmd(prog, {"-IM", "-l", addr_word(d), ser, d->key, std::to_string(test_mu)});
            } else {
                act = sra_action_cmd(prog,
                                     {"-IM", "-l", "-fq", "quick", addr_word(d), ser, d->key, std::to_string(test_mu)});
            }
            if (d->ctg != -1) handled[d->ctg] = 0;
            // The guard applies only when the target itself is used, and it must run before the
            // action. Once read_guard() returns false, the later volumes go straight to their
            // action.
            if (direct && guard) {
                sra_logf(cx, SRA_VERB, "[testfailover] : SnapShot Volume [ SnapShot_Lunwwn=%s ] is being %s via '%s'.",
                         d->wwn, start ? "enabled for READ" : "disabled for READ", grd.text().c_str());
                guard = read_guard(cx, "testfailover_exe", d, grd);
            }
            sra_logf(cx, SRA_VERB,
                     "[testfailover] : SnapShot Volume [ SnapShot_Lunwwn=%s ] is being %s via '%s' on 'SnapShot "
                     "LDEV=%d, VOLST=%s, STAT=%s, COPYMD=%s'.",
                     d->wwn, start ? "split and exposed" : "re-synced and masked", act.text().c_str(), d->ldev,
                     d->vol_attr, d->status, cm);
            int rc = sra_dev_action(cx, d, "testfailover_exe", act);
            if (sra_ends_call(rc)) skip = true;
            // What is kept is the device's result, not rc, because that is what the group's later
            // volumes are to take over. For instance, if the first volume of ctg 3 ends with 0,
            // the entry is 3 to 0.
            if (d->ctg != -1) handled[d->ctg] = d->result;
        }
        // Refused, inherited and skipped volumes are merged in as well, so the returned value
        // covers the whole list and not just the commands that ran.
        result = sra_merged(result, d->result);
        sra_logf(cx, SRA_VERB,
                 "[testfailover] : Complete : SnapShot Copy [ lunkey=%s, dev_group=%s ] has been %s request on "
                 "array [ %d ].",
                 d->key, d->group, done, serial);
    }
    return result;
}

// ---- Failover ------------------------------------------------------------------------------

int failover_exe(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int timeout, int stop_on_error) {
    int mu = get_klivmu(cx, list, serial);
    int r = failover_chk(cx, list, serial, mu, nullptr, nullptr, 0);
    // As in the test failover, a group stops at a failed check, while the request's own devices go
    // on and those with a result other than 0 are passed over in the loop.
    if (stop_on_error && r != 0) return r;
    bool guard = getenv("AKSRA_USE_NOREAD") != nullptr;
    handled_t handled;
    bool skip = false;
    int result = 0;
    for (sra_dev_t *d : sra_devs(list)) {
        sra_logf(cx, SRA_VERB,
                 "[failover] : Commence: Replication target [ lunkey=%s, dev_group=%s ] is being suspended for "
                 "failover request on array [ %d ].",
                 d->key, d->group, serial);
        // A stretched device without isolation gets no takeover here, but the result the check
        // gave it still counts in the total. With isolation set it is treated like any other
        // volume.
        if (d->stretched && !d->isolation) {
            sra_logf(cx, SRA_VERB,
                     "[failover] : Complete : Replication target [ lunkey=%s, dev_group=%s ] has been skipped as "
                     "NO-OP because of expecting that they have already swapped by prepareFailover on array [ %d ].",
                     d->key, d->group, serial);
            result = sra_merged(result, d->result);
            continue;
        }
        // Three cases get no command of their own: a volume that is not an S-VOL, one whose CT
        // group was already taken over, and one with a result other than 0.
        if (!is(d->vol_attr, "S-VOL") || handled_ctg(d, handled) || d->result != 0) {
            sra_logf(cx, SRA_VERB,
                     "[failover] : Replication Volume [ Replica_Lunwwn=%s ] will being suspended and exposed "
                     "automatically as CT Group on 'Replica LDEV=%d, VOLST=%s, STAT=%s, Fence=%s, CTGID=%d'.",
                     d->wwn, d->ldev, d->vol_attr, d->status, d->fence, d->ctg);
            take_handled(d, handled);
        } else if (skip) {
            d->result = sra_merged(d->result, OPR_FORMAT);
        } else {
            const std::string ser = std::to_string(serial), mus = std::to_string(mu);
            sra_cmd_t tko, grd;
            // A volume outside a CT group is taken over alone with -d. One inside is taken over
            // through its group with -dg, and only that form passes the timeout: a timeout of 60
            // adds the words -t 60.
            if (d->ctg == -1) {
                tko = sra_action_cmd(PRG_KLIVTAKEOVER, {"-IH", "-d", ser, d->key, mus, "-SS"});
                grd = sra_action_cmd(PRG_ARRGUARDSET, {"-IH", "-vg", "-d", ser, d->key, mus});
            } else {
                tko = sra_action_cmd(PRG_KLIVTAKEOVER,
                                     {"-IH", "-dg", ser, d->key, mus, "-SS", "-t", std::to_string(timeout)});
                grd = sra_action_cmd(PRG_ARRGUARDSET, {"-IH", "-vg", "-dg", ser, d->key, mus});
                handled[d->ctg] = 0;
            }
            // The guard goes before the takeover, since the takeover is what exposes the volume.
            if (guard) {
                sra_logf(cx, SRA_VERB,
                         "[failover] : Replication Volume [ Replica_Lunwwn=%s ] is being enabled for READ via '%s'.",
                         d->wwn, grd.text().c_str());
                guard = read_guard(cx, "failover_exe", d, grd);
            }
            sra_logf(cx, SRA_VERB,
                     "[failover] : Replication Volume [ Replica_Lunwwn=%s ] is being suspended and exposed via '%s' on "
                     "'Replica LDEV=%d, VOLST=%s, STAT=%s, Fence=%s, CTGID=%d'.",
                     d->wwn, tko.text().c_str(), d->ldev, d->vol_attr, d->status, d->fence, d->ctg);
            int rc = run_system(cx, tko);
            // A plain test for 0 would turn a completed swap, status 1, into a failure. The
            // device's result stays 0 here, as a device with any other result took an earlier
            // branch.
            if (rc == TKO_NONE || rc == TKO_SWAP || rc == TKO_SVOL_SMPL || rc == TKO_SVOL_SSWS) {
                sra_logf(cx, SRA_INFO, "[failover_exe] : '%s' has completed with RC=%d.", tko.text().c_str(), rc);
            } else if (rc == sra_exit_of(EX_VOLCUR) && (is(d->fence, "NEVER") || is(d->fence, "STATUS"))) {
                sra_logf(cx, SRA_ERR, "[failover_exe] : '%s' has completed with RC=%d under condition Fence=%s.",
                         tko.text().c_str(), rc, d->fence);
            } else {
                sra_logf(cx, SRA_ERR, "[failover_exe] : '%s' failed with RC=%d.", tko.text().c_str(), rc);
                d->result = sra_merged(d->result, rc);
                // Only this status stops further takeovers. After any other failure the next
                // volume or group is still tried, so one bad pair does not hold back the rest.
                if (rc == sra_exit_of(EX_CMDIOE)) skip = true;
            }
            // Stored after the outcome is known, so the group's later volumes take over a failure
            // as well as a success.
            if (d->ctg != -1) handled[d->ctg] = d->result;
        }
        result = sra_merged(result, d->result);
        sra_logf(cx, SRA_VERB,
                 "[failover] : Complete : Replication target [ lunkey=%s, dev_group=%s ] has been suspended for "
                 "failover request on array [ %d ].",
                 d->key, d->group, serial);
    }
    return result;
}

// ---- Dispatch ------------------------------------------------------------------------------

namespace {

// g is null when the request's own device list is run. For a group the returned value becomes its
// result; for the device list the caller drops it, and what counts is the result in each device.
int run_op(const sra_ctx_t &cx, sra_req_t *req, int serial, sra_list_t<sra_dev_t> &list, int stop_on_error,
           sra_group_t *g) {
    switch (req->cmd) {
        case SRA_CHECK_TEST_FAILOVER_START:
            return checktestfailover(cx, serial, list, static_cast<int>(req->test_mu));
        case SRA_CHECK_FAILOVER:
            // The -1 leaves out the snapshot check, so a real failover is judged by its targets
            // alone.
            return checktestfailover(cx, serial, list, -1);
        case SRA_FAILOVER:
            return failover_exe(cx, serial, list, static_cast<int>(req->timeout), stop_on_error);
        case SRA_TEST_FAILOVER_START:
            return testfailover_exe(cx, serial, list, static_cast<int>(req->test_mu), "start", stop_on_error);
        case SRA_TEST_FAILOVER_STOP:
            return testfailover_exe(cx, serial, list, static_cast<int>(req->test_mu), "stop", stop_on_error);
        case SRA_SYNC_ONCE:
        case SRA_QUERY_SYNC_STATUS: {
            // Both commands share one check and differ only in its last argument, 1 for syncOnce
            // and 0 for the status query. Without a group there is nowhere to put progress and
            // sync ID, so null is passed for both.
            int mu = get_klivmu(cx, list, serial);
            return qrysync_chk(cx, list, serial, mu, g ? &g->progress : nullptr, g ? g->sync_id : nullptr,
                               req->cmd == SRA_SYNC_ONCE ? 1 : 0);
        }
        case SRA_REVERSE_REPLICATION:
            return rvsresRP(cx, serial, list, 1, stop_on_error);
        case SRA_RESTORE_REPLICATION:
            return rvsresRP(cx, serial, list, 0, stop_on_error);
        case SRA_PREPARE_FAILOVER:
            return ppFov(cx, serial, list, stop_on_error);
        default:
            // A command without a case here is refused with OPR_FORMAT before any device is
            // touched.
            return OPR_FORMAT;
    }
}

// An entry of the request asked for again, with the same key, sync ID and
// isolation, is the same question: it gets the answer of the first one,
// without a second look at the arrays (a request naming one group 2,000
// times costs what one costs). What tells such entries apart:
std::string question_of(const char *key, const char *sync_id, int32_t isolation) {
    std::string q(key);
    // The zero byte cannot occur inside either C string, so it keeps the parts apart: key "ab"
    // with sync ID "c" differs from key "a" with sync ID "bc".
    q += '\0';
    q += sync_id;
    q += '\0';
    // Any isolation other than 0 counts as the same, so 1 and 2 do not make two questions.
    q += isolation ? '1' : '0';
    return q;
}

// A device takes the outcome of the first one of its question, its links kept.
void take_outcome(sra_dev_t *d, const sra_dev_t *first) {
    // The assignment below overwrites the whole struct, links included. Without saving them, d
    // would point to the neighbours of first and the list it is in would be broken.
    sra_dev_t *next = d->next, *prev = d->prev;
    *d = *first;
    d->next = next;
    d->prev = prev;
}

// A group takes the outcome of the first one of its question: its result,
// progress and sync ID, and a copy of its devices.
void take_outcome(const sra_ctx_t &cx, sra_group_t *g, const sra_group_t *first) {
    // first comes earlier in the request and is already finished when this runs, so a failure is
    // copied just like a success.
    g->result = first->result;
    g->progress = first->progress;
    memcpy(g->sync_id, first->sync_id, sizeof g->sync_id);
    for (const sra_dev_t *d : first->devices) {
        sra_dev_t *copy = sra_append(g->devices);
        // When memory runs out, the copies made so far stay in the group and its result takes in
        // OPR_NOMEM, so a shortened device list is not reported as complete.
        if (!copy) {
            sra_logsys(cx, "fov_group_exe", "malloc", errno);
            g->result = sra_merged(g->result, OPR_NOMEM);
            return;
        }
        take_outcome(copy, d);
    }
}

// The list made of the devices of v, in that order.
void relink(sra_list_t<sra_dev_t> &list, const std::vector<sra_dev_t *> &v) {
    // Only the list's ends are reset and no device is freed. A device not in v drops out of the
    // list but stays alive, so the caller must still hold a pointer to it to bring it back.
    list = {};
    for (sra_dev_t *d : v) {
        // list.last is still the device before d, or null for the first one, in which case d
        // becomes the head below.
        d->prev = list.last;
        d->next = nullptr;
        (list.last ? list.last->next : list.first) = d;
        list.last = d;
    }
}

}  // namespace

int fov_group_exe(const sra_ctx_t &cx, sra_req_t *req) {
    long aid = strtol(req->array_id, nullptr, 10);
    // strtol gives 0 for text without a number, so that is refused together with 0 and negative
    // IDs. The upper bound is the largest 32-bit int, which makes the cast to serial lossless.
    if (aid <= 0 || aid > 0x7fffffff) {
        sra_logf(cx, SRA_ERR, "[fov_group_exe] : invalid arrayId (%d).", static_cast<int>(aid));
        return OPR_BAD_ID;
    }
    const int serial = static_cast<int>(aid);
    std::map<std::string, const sra_group_t *> groups_asked;
    for (sra_group_t *g : sra_groups(req)) {
        // emplace does not replace an existing entry; it returns the first group of the question.
        // The entry is made before the key is checked, so a repeated invalid key takes over the
        // first one's refusal too.
        auto asked = groups_asked.emplace(question_of(g->key, g->sync_id, g->isolation), g);
        if (!asked.second) {
            take_outcome(cx, g, asked.first->second);
            continue;
        }
        if (!sra_valid_group_key(g->key)) {
            sra_logf(cx, SRA_ERR, "[fov_group_exe] : Invalid group key (%s) in XML.", g->key);
            g->result = sra_exit_of(EX_INVARG);
            continue;
        }
        // The group's devices are filled in from its key first; if that fails, the operation does
        // not run on a partial list. Either way the loop goes on to the next group.
        g->result = add_grp2rlun(cx, serial, g->key, g->devices, g->isolation);
        if (g->result != 0) continue;
        g->result = run_op(cx, req, serial, g->devices, 1, g);
    }
    if (!req->devices.empty()) {
        // The operation runs on the first device of each question; the
        // others are out of the list meanwhile.
        const std::vector<sra_dev_t *> all = sra_devs(req->devices);
        // For devices A, B, A2, where A2 asks the same as A, firsts becomes A, B and again holds
        // A2 paired with A. The operation sees two devices, and the list ends as A, B, A2 once
        // more.
        std::vector<sra_dev_t *> firsts;
        std::vector<std::pair<sra_dev_t *, const sra_dev_t *>> again;
        std::map<std::string, const sra_dev_t *> devices_asked;
        for (sra_dev_t *d : all) {
            auto asked = devices_asked.emplace(question_of(d->key, d->sync_id, d->isolation), d);
            if (asked.second)
                firsts.push_back(d);
            else
                again.emplace_back(d, asked.first->second);
        }
        relink(req->devices, firsts);
        // The 0 lets the remaining devices go on after a failed check. The return value is not
        // needed, because each device carries its own result.
        run_op(cx, req, serial, req->devices, 0, nullptr);
        // This has to follow the operation, as the first devices have no outcome before it. The
        // repeats still hold links from the old list, which the relink below sets anew in the
        // request's order.
        for (auto &[d, first] : again) take_outcome(d, first);
        relink(req->devices, all);
    }
    // Failures of groups and devices are found in their own result fields; the call itself fails
    // only for a bad array ID.
    return 0;
}
