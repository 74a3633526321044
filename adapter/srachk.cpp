// The target and snapshot checks: the pair state of each device's target
// (failover_chk) and of its local-copy snapshot (testfailover_chk), read
// from vpshow into the device's operation fields. The failover, test
// failover, reverse, restore and prepare operations each start from them.
#include <cstdio>
#include <cstring>

#include "sraops.h"
#include "sratables.h"

namespace {

// Exact, case-sensitive comparison. Neither argument may be null, so the checks below test
// optional texts such as attr1 before calling it.
bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

}  // namespace

// ---- Target check ------------------------------------------------------------------

int failover_chk(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial, int mu, const char *attr1,
                 const char *attr2, int mode) {
    int result = 0;
    // Once set, it is handed to sra_dev_display for each later device. The loop itself goes on, so
    // those devices still get their wwn and result reset.
    bool stop = false;
    for (sra_dev_t *d : sra_devs(list)) {
        // An empty wwn doubles as the mark that no row has been accepted yet; the test near the
        // end of the loop body relies on it.
        d->wwn[0] = 0;
        d->result = 0;
        sra_cmd_t c = sra_display_cmd(
            cx, PRG_VPSHOW, {"-IH", "-d", std::to_string(serial), d->key, std::to_string(mu), "-CLI", "-l", "-fwe"});
        std::vector<std::vector<std::string>> lines;
        int rc = sra_dev_display(cx, d, "failover_chk", stop, c, "Replication target Volume", "the status is OK or NG",
                                 lines, &result);
        // A negative rc skips the row parsing and the merge at the end of the body, so nothing
        // below may be relied on for such a device.
        if (rc < 0) continue;
        // With several accepted rows the conditions add up in d->result, while the copied fields
        // hold the values of the last one.
        for (const auto &l : lines) {
            vpshow_cli_row r;
            if (!r.read(l) || !sra_col_positive(r.serial)) continue;
            const char *attr = r.vol_attr, *st = r.status;
            if (is(attr, "SMPL")) d->result = sra_merged(d->result, OPR_SMPL);
            // A given attr1 or attr2 replaces the mode test: the row must match one of them, and
            // its status is not looked at. With attr1 "S-VOL" and attr2 null, a SMPL row ends with
            // OPR_SMPL and OPR_STATE, 0x1100.
            if (attr1 || attr2) {
                if (!((attr1 && is(attr, attr1)) || (attr2 && is(attr, attr2))))
                    d->result = sra_merged(d->result, OPR_STATE);
            } else if (mode == 0) {
                // Mode 0 refuses just an S-VOL still in COPY; other attributes and states pass
                // this test.
                if (is(attr, "S-VOL") && is(st, "COPY")) d->result = sra_merged(d->result, OPR_STATE);
            } else if (mode == 1) {
                // Mode 1 is the strict form: an S-VOL in PAIR or PFUL passes, so an S-VOL in PSUS
                // or a P-VOL in PAIR gets OPR_STATE.
                if (!(is(attr, "S-VOL") && (is(st, "PAIR") || is(st, "PFUL"))))
                    d->result = sra_merged(d->result, OPR_STATE);
            }
            // The length is taken from the row's own text, because d->wwn holds at most 39
            // characters and would cut a longer one. The fields are filled even when a condition
            // was found.
            if (strlen(r.lun_wwn) != 32) d->result = sra_merged(d->result, OPR_NO_WWN);
            snprintf(d->vol_attr, sizeof d->vol_attr, "%s", attr);
            d->ldev = sra_col_num(r.ldev);
            d->ctg = sra_col_num(r.ctg);
            d->lu = sra_col_num(r.lu);
            snprintf(d->wwn, sizeof d->wwn, "%s", r.lun_wwn);
            snprintf(d->status, sizeof d->status, "%s", st);
            snprintf(d->fence, sizeof d->fence, "%s", r.fence);
            snprintf(d->group, sizeof d->group, "%s", r.group);
            d->stretched = r.stretched();
            if (d->result & (OPR_SMPL | OPR_STATE))
                sra_logf(cx, SRA_ERR, "[failover_chk] : '%s' -> GRP = %s, P/S = %s, Status = %s, Fence = %s.",
                         c.text().c_str(), r.group, attr, st, r.fence);
            else
                sra_logf(cx, SRA_VERB,
                         "[failover_chk] : Replication target Volume [ lunkey=%s, dev_name=%s, Lunwwn=%s ] is being "
                         "accepted with 'VOLST=%s, STAT=%s, Fence=%s, CTGID=%s'.",
                         d->key, r.pair_vol, r.lun_wwn, attr, st, r.fence, r.ctg);
        }
        // The exit status is merged after the row conditions: by the merge rule a status in the
        // low eight bits shuts out whatever follows it.
        if (rc != 0) {
            sra_logf(cx, rc == sra_exit_of(EX_ENOGRP) ? SRA_DEBUG : SRA_ERR, "[failover_chk] : '%s' failed with RC=%d.",
                     c.text().c_str(), rc);
            d->result = sra_merged(d->result, rc);
            if (rc == sra_exit_of(EX_CMDIOE)) stop = true;
        }
        // A result of 0 without a WWN means that the program succeeded but no row was accepted.
        // This must not pass as a good device.
        if (d->result == 0 && !d->wwn[0]) {
            sra_logf(cx, SRA_ERR, "[failover_chk] : The output of '%s' is missing.", c.text().c_str());
            d->result = sra_merged(d->result, OPR_FORMAT);
        }
        // The call's result keeps the first exit status among the devices; each device's own word
        // stays in d->result.
        result = sra_merged(result, d->result);
    }
    return result;
}

// ---- Snapshot check ------------------------------------------------------------------

int testfailover_chk(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial, int test_mu,
                     const char *req_status) {
    int result = 0;
    bool stop = false;
    for (sra_dev_t *d : sra_devs(list)) {
        d->wwn[0] = 0;
        d->result = 0;
        sra_cmd_t c = sra_display_cmd(
            cx, PRG_VPSHOW, {"-IM", "-d", std::to_string(serial), d->key, std::to_string(test_mu), "-CLI", "-fwe"});
        std::vector<std::vector<std::string>> lines;
        int rc = sra_dev_display(cx, d, "testfailover_chk", stop, c, "SnapShot Volume", "the status is OK or NG", lines,
                                 &result);
        if (rc < 0) continue;
        // Rows are collected before any is judged, since the simplex test needs all of them.
        std::vector<vpshow_lrep_row> taken;
        for (const auto &l : lines) {
            vpshow_lrep_row r;
            if (r.read(l) && sra_col_positive(r.serial)) taken.push_back(r);
        }
        // The display resolves the LDEV to any group that holds it: a pair
        // shown as simplex on both sides is no local copy at all.
        bool all_smpl = !taken.empty();
        for (const vpshow_lrep_row &r : taken)
            if (!is(r.vol_attr, "SMPL")) all_smpl = false;
        // Clearing the rows keeps OPR_SMPL and the fields of an unrelated volume out of the
        // device, which then carries the EX_ENOGRP status alone. A single row that is not SMPL
        // prevents this.
        if (rc == 0 && all_smpl) {
            rc = sra_exit_of(EX_ENOGRP);
            taken.clear();
        }
        for (const vpshow_lrep_row &r : taken) {
            // A local row supplies the status alone; the other rows supply the snapshot's LDEV,
            // WWN, group and the rest. Neither kind is enough by itself.
            if (r.local()) {
                std::string st = r.status;
                // Both suspended forms are stored as SSUS, so req_status must use that word: a row
                // in PSUS meets "SSUS" but could not meet "PSUS". PFUL passes whatever is asked,
                // and a null req_status accepts any state.
                if (st == "PSUS" || st == "PFUS") st = "SSUS";
                if (req_status && st != req_status && st != "PFUL") d->result = sra_merged(d->result, OPR_STATE);
                snprintf(d->status, sizeof d->status, "%s", st.c_str());
            } else {
                if (is(r.vol_attr, "SMPL")) d->result = sra_merged(d->result, OPR_SMPL);
                if (is(r.vol_attr, "P-VOL")) d->result = sra_merged(d->result, OPR_PVOL);
                if (strlen(r.lun_wwn) != 32) d->result = sra_merged(d->result, OPR_NO_WWN);
                d->ctg = sra_col_num(r.ctg);
                d->ldev = sra_col_num(r.ldev);
                d->lu = sra_col_num(r.lu);
                snprintf(d->wwn, sizeof d->wwn, "%s", r.lun_wwn);
                snprintf(d->vol_attr, sizeof d->vol_attr, "%s", r.vol_attr);
                snprintf(d->copy_mode, sizeof d->copy_mode, "%s", r.copy_mode);
                snprintf(d->group, sizeof d->group, "%s", r.group);
                if (r.remote())
                    sra_logf(cx, SRA_VERB,
                             "[testfailover_chk] : SnapShot Volume [ lunkey=%s, dev_name=%s, SnapShot_Lunwwn=%s ] is "
                             "being accepted with 'SnapShot LDEV=%s, VOLST=%s, STAT=%s, CTGID=%s, COPYMD=%s'.",
                             d->key, r.pair_vol, r.lun_wwn, r.ldev, r.vol_attr, r.status, r.ctg, r.copy_mode);
            }
            if (d->result & (OPR_SMPL | OPR_PVOL | OPR_STATE))
                sra_logf(cx, SRA_ERR,
                         "[testFailover_chk] : '%s' -> GRP = %s, L/R = %s, P/S = %s, Status = %s, CTG = %s.",
                         c.text().c_str(), r.group, r.side, r.vol_attr, r.status, r.ctg);
        }
        if (rc != 0) {
            // A missing group is logged at debug level just when cx.split is set, but its status
            // is merged either way.
            sra_logf(cx, rc == sra_exit_of(EX_ENOGRP) && cx.split ? SRA_DEBUG : SRA_ERR,
                     "[testfailover_chk] : '%s' failed with RC=%d.", c.text().c_str(), rc);
            d->result = sra_merged(d->result, rc);
            if (sra_ends_call(rc)) stop = true;
        }
        // Local rows never fill wwn, so a display with no other accepted row also ends here as
        // OPR_FORMAT if nothing else was found.
        if (d->result == 0 && !d->wwn[0]) {
            sra_logf(cx, SRA_ERR, "[testfailover_chk] : The output of '%s' is missing.", c.text().c_str());
            d->result = sra_merged(d->result, OPR_FORMAT);
        }
        result = sra_merged(result, d->result);
    }
    return result;
}
