// Reverse and restore of the replication, and the swap of stretched pairs
// before a failover.
#include <cstdio>
#include <cstring>

#include "sraops.h"

namespace {

bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

}  // namespace

// Runs one resync per device or per consistency group and returns the merged words of the list.
// With reverse set the pairs are swapped by -swaps; without it each P-VOL is split and then
// resynced in its present direction.
int rvsresRP(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int reverse, int stop_on_error) {
    int mu = get_klivmu(cx, list, serial);
    int r = reverse ? failover_chk(cx, list, serial, mu, "S-VOL", "P-VOL", 0)
                    : failover_chk(cx, list, serial, mu, "P-VOL", nullptr, 0);
    // Nothing has been changed on the array yet, so a caller that wants all or nothing can still
    // leave here. Without stop_on_error the loop goes on, and a device with a non-zero result gets
    // no command of its own.
    if (stop_on_error && r != 0) return r;
    std::vector<sra_dev_t *> devs = sra_devs(list);
    // Taken from the first device only and then applied to the whole list, which is why it is
    // computed before the loop.
    const bool first_pvol = !devs.empty() && is(devs.front()->vol_attr, "P-VOL");
    const char *how = reverse ? "reversed from S-VOL to P-VOL" : "re-synced from P-VOL to S-VOL";
    const char *req = reverse ? "reversed from S-VOL to P-VOL for reverseReplication"
                              : "re-synced from P-VOL to S-VOL for restoreReplication";
    // Keyed by CTG ID and holding the result of the command that was run for that group, so its
    // other members need no command of their own.
    handled_t handled;
    bool skip = false, prelim_failed = false;
    int result = 0;
    const std::string ser = std::to_string(serial), mus = std::to_string(mu);
    for (sra_dev_t *d : devs) {
        sra_logf(cx, SRA_VERB,
                 "[rvsresRP] : Commence: Replication source [ lunkey=%s, dev_group=%s ] is being %s request on "
                 "array [ %d ].",
                 d->key, d->group, req, serial);
        // A stretched pair may have been swapped by ppFov before the failover. If the list already
        // starts with a P-VOL, another -swaps is not sent, and only the device's existing result
        // is merged.
        if (reverse && d->stretched && first_pvol) {
            sra_logf(cx, SRA_VERB,
                     "[rvsresRP] : Complete: Replication source [ lunkey=%s, dev_group=%s ] has been skipped as NO-OP "
                     "because of expecting that they have already swapped by prepareFailover on array [ %d ].",
                     d->key, d->group, serial);
            result = sra_merged(result, d->result);
            continue;
        }
        // Either reason keeps the device away from the commands below: its consistency group has
        // been dealt with, or it already carries an error.
        if (handled_ctg(d, handled) || d->result != 0) {
            sra_logf(cx, SRA_VERB,
                     "[rvsresRP] : Replication source [ Lunwwn=%s ] will being %s automatically as CT Group on "
                     "'LDEV=%d, VOLST=%s, STAT=%s, Fence=%s, CTGID=%d'.",
                     d->wwn, how, d->ldev, d->vol_attr, d->status, d->fence, d->ctg);
            take_handled(d, handled);
        } else if (skip) {
            // An earlier command returned a code that ends the call, so the remaining devices are
            // marked OPR_FORMAT without starting anything.
            d->result = sra_merged(d->result, OPR_FORMAT);
        } else {
            // Registers the group before its command runs; the real result replaces the 0 after
            // the action. A device with CTG ID -1 is not registered, so it gets its own command.
            if (d->ctg != -1) handled[d->ctg] = 0;
            sra_cmd_t act;
            if (reverse) {
                act = sra_action_cmd(PRG_VPRESYNC, {"-IH", "-swaps", addr_word(d), ser, d->key, mus});
            } else {
                // Commands 1 and 2 are decided once per device, before its
                // command 1: the device whose -RB fails still gets its split.
                if (!prelim_failed) {
                    // The order is -RB split, plain split, then the resync built further down.
                    sra_cmd_t rb = sra_action_cmd(PRG_VPSPLIT, {"-IH", "-RB", addr_word(d), ser, d->key, mus});
                    sra_logf(cx, SRA_VERB,
                             "[rvsresRP] : Replication target(S-VOL) is being set to back from SSWS to SSUS state via "
                             "'%s' from Source [ Lunwwn=%s ].",
                             rb.text().c_str(), d->wwn);
                    // Suppresses both preliminary commands for later devices only. If -RB fails on
                    // the first of three devices, that device still runs its split and resync,
                    // while the other two go straight to the resync.
                    if (run_system(cx, rb) != 0) prelim_failed = true;
                    sra_cmd_t sp = sra_action_cmd(PRG_VPSPLIT, {"-IH", addr_word(d), ser, d->key, mus});
                    sra_logf(cx, SRA_VERB,
                             "[rvsresRP] : Replication source(P-VOL) [ Lunwwn=%s ] is being promoted from PAIR to "
                             "PSUS state via '%s'.",
                             d->wwn, sp.text().c_str());
                    // Neither preliminary exit code is merged into d->result. The device's result
                    // comes from the resync alone, and this code is picked out just to explain it
                    // in the log.
                    if (run_system(cx, sp) == sra_exit_of(EX_EWSUSE))
                        sra_logf(cx, SRA_VERB,
                                 "[rvsresRP] : This Error will be ignored, because the state should be corrected "
                                 "to PSUS from PSUE that is a problem of RQED.");
                }
                act = sra_action_cmd(PRG_VPRESYNC, {"-IH", addr_word(d), ser, d->key, mus});
            }
            sra_logf(cx, SRA_VERB,
                     "[rvsresRP] : Replication source [ Lunwwn=%s ] is being %s via '%s' on 'LDEV=%d, VOLST=%s, "
                     "STAT=%s, Fence=%s, CTGID=%d'.",
                     d->wwn, how, act.text().c_str(), d->ldev, d->vol_attr, d->status, d->fence, d->ctg);
            // sra_dev_action merges a failure into d->result and also returns the raw code, which
            // is needed here to decide whether the rest of the list may go on.
            int rc = sra_dev_action(cx, d, "rvsresRP_exe", act);
            if (sra_ends_call(rc)) skip = true;
            // Must follow the action, since d->result holds the outcome only now. With two devices
            // in CTG 3, the first stores its result here and the second takes it over through
            // take_handled.
            if (d->ctg != -1) handled[d->ctg] = d->result;
        }
        result = sra_merged(result, d->result);
        sra_logf(cx, SRA_VERB,
                 "[rvsresRP] : Complete : Replication source [ lunkey=%s, dev_group=%s ] has been %s request on "
                 "array [ %d ].",
                 d->key, d->group, req, serial);
    }
    return result;
}

// Swaps stretched pairs with -swapp ahead of a failover. Only a stretched P-VOL in PAIR state with
// a zero result is eligible; other devices are logged as skipped and keep the result they had.
int ppFov(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int stop_on_error) {
    int mu = get_klivmu(cx, list, serial);
    int r = failover_chk(cx, list, serial, mu, "P-VOL", "S-VOL", 0);
    if (stop_on_error && r != 0) return r;
    const char *req = "changed from P-VOL to S-VOL for prepareFailover";
    handled_t handled;
    bool skip = false;
    int result = 0;
    const std::string ser = std::to_string(serial), mus = std::to_string(mu);
    for (sra_dev_t *d : sra_devs(list)) {
        sra_logf(cx, SRA_VERB,
                 "[ppFov] : Commence: Replication source [ lunkey=%s, dev_group=%s ] is being %s request on array "
                 "[ %d ].",
                 d->key, d->group, req, serial);
        // Skipped devices still have their word merged, so an error found earlier reaches the
        // return value even though no command is run for them.
        if (!(d->stretched && is(d->status, "PAIR") && d->result == 0)) {
            // The first matching reason is logged, so a device with an error is reported as ERROR
            // whether or not it is stretched.
            const char *why = d->result != 0 ? "skipped as ERROR"
                              : d->stretched ? "skipped as non-PAIR on SSD"
                                             : "skipped as non-SSD";
            sra_logf(cx, SRA_VERB,
                     "[ppFov] : Complete : Replication source [ lunkey=%s, dev_group=%s ] has been %s on array [ %d ].",
                     d->key, d->group, why, serial);
            result = sra_merged(result, d->result);
            continue;
        }
        // A device that is no longer P-VOL has nothing left to swap. No merge is needed before
        // leaving, because the test above let only zero results through.
        if (!is(d->vol_attr, "P-VOL")) {
            sra_logf(cx, SRA_VERB,
                     "[ppFov] : Complete : Replication source [ lunkey=%s, dev_group=%s ] has been skipped as NO-OP "
                     "because the device status has already been changed from P-VOL to S-VOL on array [ %d ].",
                     d->key, d->group, serial);
            continue;
        }
        // Unlike rvsresRP this needs no test of d->result, which is known to be zero at this
        // point.
        if (handled_ctg(d, handled)) {
            sra_logf(cx, SRA_VERB,
                     "[ppFov] : Replication source [ Lunwwn=%s ] will being %s automatically as CT Group on 'LDEV=%d, "
                     "VOLST=%s, STAT=%s, Fence=%s, CTGID=%d'.",
                     d->wwn, "changed from P-VOL to S-VOL", d->ldev, d->vol_attr, d->status, d->fence, d->ctg);
            take_handled(d, handled);
        } else if (skip) {
            d->result = sra_merged(d->result, OPR_FORMAT);
        } else {
            // The same bookkeeping as in rvsresRP: the group is registered first, its result is
            // stored after the action, and later members take it from there.
            if (d->ctg != -1) handled[d->ctg] = 0;
            sra_cmd_t act = sra_action_cmd(PRG_VPRESYNC, {"-IH", "-swapp", addr_word(d), ser, d->key, mus});
            sra_logf(cx, SRA_VERB,
                     "[ppFov] : Replication source [ Lunwwn=%s ] is being %s via '%s' on 'LDEV=%d, VOLST=%s, STAT=%s, "
                     "Fence=%s, CTGID=%d'.",
                     d->wwn, "changed from P-VOL to S-VOL", act.text().c_str(), d->ldev, d->vol_attr, d->status,
                     d->fence, d->ctg);
            int rc = sra_dev_action(cx, d, "ppFov_exe", act);
            // Once set, skip stays set for the rest of the list. Members of a group already in
            // handled still take that group's result, because that test comes first.
            if (sra_ends_call(rc)) skip = true;
            if (d->ctg != -1) handled[d->ctg] = d->result;
        }
        result = sra_merged(result, d->result);
        sra_logf(cx, SRA_VERB,
                 "[ppFov] : Complete : Replication source [ lunkey=%s, dev_group=%s ] has been %s request on array "
                 "[ %d ].",
                 d->key, d->group, req, serial);
    }
    return result;
}
