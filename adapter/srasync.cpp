// Target expansion, mirror unit and synchronisation check, with the command
// runs and the checks of outside words that every operation shares.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sraops.h"
#include "sratables.h"

// ---- Lists ---------------------------------------------------------------------

std::vector<sra_dev_t *> sra_devs(const sra_list_t<sra_dev_t> &list) {
    // Copies the pointers, not the devices. The list keeps ownership, so the vector must not
    // outlive it, and changes made through the pointers are seen by every other user of the list.
    std::vector<sra_dev_t *> v;
    for (sra_dev_t *d : list) v.push_back(d);
    return v;
}

std::vector<sra_group_t *> sra_groups(const sra_req_t *req) {
    std::vector<sra_group_t *> v;
    for (sra_group_t *g : req->groups) v.push_back(g);
    return v;
}

// ---- Command runs -------------------------------------------------------------

int sra_run_display(const sra_ctx_t &cx, const sra_cmd_t &c, std::vector<std::vector<std::string>> &lines) {
    // Cleared first, so even when the pipe cannot be opened the caller does not see rows from an
    // earlier run. The return value is -1 in that case and otherwise what sra_pclose gives;
    // callers treat any negative value as a failed start.
    lines.clear();
    sra_pipe_t *p = sra_popen(cx, c);
    if (!p) return -1;
    sra_words_t wl;
    while (sra_words_t *w = sra_pread(p, "aksra20", &wl)) {
        std::vector<std::string> l;
        // The words are copied into strings because wl is reused by the next read. A null word
        // becomes an empty string, which keeps the later columns at their positions.
        for (int i = 0; i < w->count; i++) l.emplace_back(w->word[i] ? w->word[i] : "");
        lines.push_back(std::move(l));
    }
    return sra_pclose(p);
}

// Runs a command that changes a pair. Success leaves d->result untouched, so an earlier error is
// not cleared; failure is merged in, and the raw code is returned for the caller to judge.
int sra_dev_action(const sra_ctx_t &cx, sra_dev_t *d, const char *fn, const sra_cmd_t &c) {
    const int rc = run_system(cx, c);
    if (rc != 0) {
        sra_logf(cx, SRA_ERR, "[%s] : '%s' failed with RC=%d.", fn, c.text().c_str(), rc);
        d->result = sra_merged(d->result, rc);
    }
    return rc;
}

// ---- Outside words -------------------------------------------------------------

int sra_dev_display(const sra_ctx_t &cx, sra_dev_t *d, const char *fn, bool stop, const sra_cmd_t &c,
                    const char *volume, const char *condition, std::vector<std::vector<std::string>> &lines,
                    int *result) {
    // A negative return means the device's word has already been merged into both d->result and
    // *result, so the caller can simply leave. Zero or more is the command's exit code, which the
    // caller still has to check.
    int32_t word = 0;
    // Tested before stop, so a malformed key is reported as such even when the walk has ended, and
    // it never reaches a command line through this function.
    if (!sra_valid_dev_key(d->key)) {
        sra_logf(cx, SRA_ERR, "[%s] : Invalid device key (%s) in XML.", fn, d->key);
        word = sra_exit_of(EX_INVARG);
    } else if (stop) {
        word = OPR_FORMAT;
    } else {
        sra_logf(cx, SRA_VERB, "[%s] : %s [ lunkey=%s ] is being checked if %s via '%s'.", fn, volume, d->key,
                 condition, c.text().c_str());
        const int rc = sra_run_display(cx, c, lines);
        if (rc >= 0) return rc;
        word = OPR_POPEN;
    }
    d->result = sra_merged(d->result, word);
    *result = sra_merged(*result, d->result);
    return -1;
}

// Accepts one to five decimal digits with a value up to 65535: "65535" passes, while "65536", "-1"
// and an empty key fail. Leading zeros are allowed within the five digits.
bool sra_valid_dev_key(const char *key) {
    size_t n = strlen(key);
    // The length limit also keeps v at 99999 or below, so the sum cannot overflow a long.
    if (n == 0 || n > 5) return false;
    long v = 0;
    for (size_t i = 0; i < n; i++) {
        if (key[i] < '0' || key[i] > '9') return false;
        v = v * 10 + (key[i] - '0');
    }
    return v <= 65535;
}

bool sra_valid_group_key(const char *key) {
    size_t n = strlen(key);
    // The key is placed after -g on a command line, where a leading '-' could be taken for another
    // option.
    return n >= 1 && n <= 31 && key[0] != '-';
}

// Takes apart "QMRK_", ten hexadecimal digits, "_" and a count of one to ten digits. For example
// "QMRK_00000A1B2C_250" gives the marker "00000A1B2C" and the count 250.
bool sra_parse_qmrk(const char *id, std::string *marker, long long *count) {
    if (strncmp(id, "QMRK_", 5) != 0) return false;
    const char *m = id + 5;
    // A string that ends early fails here on its terminating zero, which is no hex digit, so m[10]
    // below is read only when ten characters are really there.
    for (int i = 0; i < 10; i++)
        if (!isxdigit(static_cast<unsigned char>(m[i]))) return false;
    if (m[10] != '_') return false;
    const char *c = m + 11;
    size_t n = strlen(c);
    if (n < 1 || n > 10) return false;
    long long v = 0;
    for (size_t i = 0; i < n; i++) {
        if (c[i] < '0' || c[i] > '9') return false;
        v = v * 10 + (c[i] - '0');
    }
    // Ten digits can reach 9999999999, which fits a long long but not an int, so larger counts are
    // refused.
    if (v > INT_MAX) return false;
    // The outputs are written only after all checks have passed, so a false return leaves them as
    // they were. Either may be null, as when check_sync_id only validates.
    if (marker) marker->assign(m, 10);
    if (count) *count = v;
    return true;
}

// ---- add_grp2rlun --------------------------------------------------------------

int add_grp2rlun(const sra_ctx_t &cx, int serial, const char *gkey, sra_list_t<sra_dev_t> &list, int isolation) {
    // Expands a group into devices by reading the group's display and appending one entry per row
    // of the requested array. Entries already in the list stay, and rows are not compared with
    // them.
    int result = 0;
    sra_cmd_t c = sra_display_cmd(cx, PRG_VPSHOW, {"-IH", "-g", gkey, "-CLI", "-l", "-fwe"});
    sra_logf(cx, SRA_VERB, "[add_grp2rlun] : Target Devices are being discovered from Target Group [ %s ] via '%s'.",
             gkey, c.text().c_str());
    std::vector<std::vector<std::string>> lines;
    int rc = sra_run_display(cx, c, lines);
    if (rc < 0) {
        result = sra_merged(result, OPR_POPEN);
    } else {
        for (const auto &l : lines) {
            vpshow_cli_row r;
            // Lines that do not parse as a row, or whose serial column is not a positive number,
            // are passed over silently.
            if (!r.read(l) || !sra_col_positive(r.serial)) continue;
            // A row for another array is logged and left out, but does not by itself make the
            // result an error.
            if (atoi(r.serial) != serial) {
                sra_logf(cx, SRA_ERR, "[add_grp2rlun] : Arrayid(%d) and serno(%d) on %s is missing.", serial,
                         atoi(r.serial), r.pair_vol);
                continue;
            }
            sra_logf(cx, SRA_VERB,
                     "[add_grp2rlun] : KLIVM_DEV NAME [ %s ] is being selected with 'ArrayID=%s, LDEV#=%s, "
                     "VOLST=%s, PeerID=%s, CTGID=%s'.",
                     r.pair_vol, r.serial, r.ldev, r.vol_attr, r.peer_serial, r.ctg);
            sra_dev_t *d = sra_append(list);
            if (!d) {
                sra_logsys(cx, "add_grp2rlun", "malloc", errno);
                // The failure is recorded and the walk continues, so the list may be returned
                // incomplete together with a non-zero word.
                result = sra_merged(result, OPR_NOMEM);
                continue;
            }
            // The device key comes from the row's LDEV column, while the group name is the one the
            // caller asked for. Both copies are cut to the size of their field.
            snprintf(d->key, sizeof d->key, "%s", r.ldev);
            snprintf(d->group, sizeof d->group, "%s", gkey);
            d->isolation = isolation;
        }
        // EX_INVMUN is not counted as a failure. For other codes the devices already appended
        // remain in the list beside the merged error.
        if (rc != 0 && rc != sra_exit_of(EX_INVMUN)) {
            sra_logf(cx, SRA_ERR, "[add_grp2rlun] : '%s' failed with RC=%d.", c.text().c_str(), rc);
            result = sra_merged(result, rc);
        }
    }
    // Tests the whole list, not just this call's rows, so a display without usable rows is an
    // error only if the list held nothing before.
    if (list.empty()) result = sra_merged(result, OPR_FORMAT);
    return result;
}

// ---- get_klivmu ------------------------------------------------------------------

int get_klivmu(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial) {
    // Finds the mirror unit by trying 0, 1 and 2 on the first device and looking for its group
    // name in the display. The answer is then used for the whole list, and 0 is also the fallback,
    // so callers cannot tell "found at 0" from "not found".
    std::vector<sra_dev_t *> devs = sra_devs(list);
    if (devs.empty()) {
        sra_logf(cx, SRA_ERR, "[get_klivmu] : Arrayid(%d) returned 0 due to be rlunq(Null).", serial);
        return 0;
    }
    sra_dev_t *d = devs.front();
    // Without a group name there is nothing to match against, so no command is run.
    if (!d->group[0]) {
        sra_logf(cx, SRA_VERB,
                 "[get_klivmu] : Replication Mirror ID is being decided as '0' due to be 'NOT CT group volume'.");
        return 0;
    }
    if (!sra_valid_dev_key(d->key)) return 0;
    for (int mu = 0; mu <= 2; mu++) {
        sra_cmd_t c = sra_display_cmd(
            cx, PRG_VPSHOW, {"-IH", "-d", std::to_string(serial), d->key, std::to_string(mu), "-CLI", "-l", "-fwe"});
        sra_logf(cx, SRA_VERB, "[get_klivmu] : Replication Mirror ID for [ %s ] is being discovered via '%s'.",
                 d->group, c.text().c_str());
        std::vector<std::vector<std::string>> lines;
        int rc = sra_run_display(cx, c, lines);
        // A display that could not be started says nothing about this unit, so the next one is
        // tried.
        if (rc < 0) continue;
        for (const auto &l : lines) {
            vpshow_cli_row r;
            if (!r.read(l) || !sra_col_positive(r.serial)) continue;
            if (strcmp(r.group, d->group) == 0) {
                sra_logf(cx, SRA_VERB,
                         "[get_klivmu] : Replication Mirror ID is being decided as '%d' due to be 'matched to %s'.", mu,
                         d->group);
                return mu;
            }
            sra_logf(cx, SRA_VERB,
                     "[get_klivmu] : Replication Mirror ID ( %d ) is being skipped due to be '%s unmatched to %s'.", mu,
                     r.group, d->group);
        }
        // Checked after the rows, so a matching group still wins. Otherwise EX_CMDIOE ends the
        // search at the unit being tried instead of moving on to the next.
        if (rc == sra_exit_of(EX_CMDIOE)) return mu;
    }
    sra_logf(cx, SRA_VERB, "[get_klivmu] : Replication Mirror ID decided as '0' due to be 'NOT found %s'.", d->group);
    return 0;
}

// ---- qrysync_chk -------------------------------------------------------------------

namespace {

// Each prefix is exactly five characters, which is what the comparison relies on; a new one must
// have the same length. The text after the prefix is not looked at here.
bool known_sync_prefix(const char *id) {
    static const char *const prefixes[] = {"COPY_", "PAIR_", "PFUL_", "PSUS_", "PFUS_", "QMRK_"};
    for (const char *p : prefixes)
        if (strncmp(id, p, 5) == 0) return true;
    return false;
}

// Reads a QM count column as a number (not a number: -1).
long long qm_count(const char *w) {
    const size_t n = strlen(w);
    // Eighteen digits stay below the limit of a 64-bit long long, so the sum below cannot
    // overflow.
    if (n == 0 || n > 18) return -1;
    long long v = 0;
    for (size_t i = 0; i < n; i++) {
        if (w[i] < '0' || w[i] > '9') return -1;
        v = v * 10 + (w[i] - '0');
    }
    return v;
}

}  // namespace

namespace {

// What the walk over a group's volumes gathers for the group's answer.
struct sync_walk_t {
    // The merged word of the volumes walked so far, which becomes the return value of qrysync_chk.
    int result = 0;
    int64_t sum = 0;    // the volumes' progress, summed
    int64_t count = 0;  // the volumes that gave one
    // seen_copy and seen_susp choose the prefix of the group's sync ID, stop ends further
    // displays, and bad_logged keeps one bad group ID from being logged for each volume.
    bool seen_copy = false, seen_susp = false, stop = false, bad_logged = false;
    bool qm_built = false;  // the Q-marker read of the group is built
    // Meaningful only once qm_built is true.
    sra_cmd_t qm_cmd;
    long long stored = 0;   // the QM count of the request's sync ID
};

// The sync ID a query names (not syncOnce's): one of the forms this adapter
// answers with.
void check_sync_id(const sra_ctx_t &cx, sra_dev_t *d, const char *gsync_id, sync_walk_t &w) {
    // Other prefixes are accepted with any tail, but a QMRK_ ID must parse completely, because its
    // marker goes onto a command line and its count into the progress calculation.
    if (!known_sync_prefix(d->sync_id) ||
        (strncmp(d->sync_id, "QMRK_", 5) == 0 && !sra_parse_qmrk(d->sync_id, nullptr, nullptr))) {
        d->result = sra_merged(d->result, OPR_BAD_ID);
        // With a group sync ID every volume has the same text, so it is logged once. Without one
        // the IDs belong to the volumes, and each bad one is logged.
        if (!w.bad_logged || !gsync_id) sra_logf(cx, SRA_ERR, "[qrysync_chk] : Invalid SyncID(%s) in XML.", d->sync_id);
        w.bad_logged = true;
    }
}

// The Q-marker read of an asynchronous group, built once: syncOnce reads
// the group's marker, a query the marker its sync ID carries.
void build_qm_read(const sra_ctx_t &cx, const sra_dev_t *d, int once, sync_walk_t &w) {
    // Depends on d->group, which take_rate_row has just filled from the row. The first volume that
    // qualifies builds the command for the whole group.
    if (w.qm_built || !d->group[0] || !sra_valid_group_key(d->group)) return;
    if (once) {
        w.qm_cmd = sra_display_cmd(cx, PRG_VPSYNCWAIT, {"-IH", "-g", d->group, "-nowait", "-fq"});
        w.qm_built = true;
    } else if (d->sync_id[0] == 'Q') {
        std::string marker;
        // Stores the count from the ID in w.stored, the baseline against which qm_progress
        // measures.
        if (sra_parse_qmrk(d->sync_id, &marker, &w.stored)) {
            w.qm_cmd = sra_display_cmd(cx, PRG_VPSYNCWAIT, {"-IH", "-g", d->group, "-nowait", "-fq", "-m", marker});
            w.qm_built = true;
        }
    }
}

// One row of a volume's display: its state decides the progress it adds.
void take_rate_row(const sra_ctx_t &cx, sra_dev_t *d, const vpshow_rate_row &r, const sra_cmd_t &c, int once,
                   sync_walk_t &w) {
    // Copied before any check, because check_volume later takes an empty group name as the sign
    // that no usable row arrived.
    snprintf(d->group, sizeof d->group, "%s", r.group);
    // A wrong role is recorded, but the state is still evaluated, so such a volume can contribute
    // progress as well as an error.
    if (strcmp(r.vol_attr, "P-VOL") != 0) d->result = sra_merged(d->result, OPR_SVOL);
    const std::string st = r.status;
    int prog = 0, kind = -1;
    if (st == "COPY") {
        prog = sra_col_num(r.copy_rate);
        w.seen_copy = true;
        kind = 0;
    } else if ((st == "PAIR" || st == "PFUL") && strcmp(r.fence, "ASYNC") == 0) {
        build_qm_read(cx, d, once, w);
        // Here the rate column counts against progress: 30 gives 70. If the ID starts with 'C',
        // the query was about a copy, and as the pair is no longer in COPY the answer is 100.
        prog = d->sync_id[0] == 'C' ? 100 : 100 - sra_col_num(r.copy_rate);
        kind = 1;
    } else if (st == "PAIR" || st == "PFUL") {
        prog = 100;
        kind = 2;
    } else if ((st == "PSUS" || st == "PFUS") && cx.split) {
        // A suspended pair counts as synchronised only when cx.split is set; otherwise it falls
        // through to OPR_STATE like an unknown state.
        prog = 100;
        w.seen_susp = true;
        kind = 3;
    } else {
        d->result = sra_merged(d->result, OPR_STATE);
    }
    // kind stays -1 for a state that gives no progress. Such a volume is left out of sum and
    // count, so it does not pull the group's mean down.
    if (kind >= 0) {
        static const char *const how[] = {"is being copied", "is being synchronized with ASYNC MODE",
                                          "is being synchronized with SYNC MODE",
                                          "has been synchronized due to be suspended"};
        d->progress = prog;
        w.sum += prog;
        w.count++;
        // syncOnce hands out a new ID made of state and progress, such as "COPY_42", whose prefix
        // known_sync_prefix accepts when it comes back in a query. A query keeps the ID it was
        // asked with.
        if (once) snprintf(d->sync_id, sizeof d->sync_id, "%s_%d", st.c_str(), prog);
        sra_logf(cx, SRA_VERB,
                 "[qrysync_chk] : Replication Target Volume [ lunkey=%s, Grp_name=%s, dev_name=%s ] %s on "
                 "'LDEV=%s, VOLST=%s, STAT=%s, Fence=%s, Progress=%d%%'.",
                 r.peer_ldev, r.group, r.pair_vol, how[kind], r.ldev, r.vol_attr, r.status, r.fence, prog);
    }
    if (d->result & (OPR_SVOL | OPR_STATE))
        sra_logf(cx, SRA_ERR, "[qrysync_chk] : '%s' -> GRP = %s, P/S = %s, Status = %s, Fence = %s, PERCT = %s.",
                 c.text().c_str(), r.group, r.vol_attr, r.status, r.fence, r.copy_rate);
}

// One volume: its sync ID, its display, its rows.
void check_volume(const sra_ctx_t &cx, sra_dev_t *d, int serial, int mu, const char *gsync_id, int once,
                  sync_walk_t &w) {
    // These fields are cleared so that group, result and progress describe this walk alone; the
    // empty group name is also needed by the check at the end.
    d->group[0] = 0;
    d->result = 0;
    d->progress = 0;
    // The group's ID replaces the volume's own before it is checked, so both the check and the
    // state handling work on the same text.
    if (!once && gsync_id) snprintf(d->sync_id, sizeof d->sync_id, "%s", gsync_id);
    if (!once) check_sync_id(cx, d, gsync_id, w);
    sra_cmd_t c = sra_display_cmd(
        cx, PRG_VPSHOW, {"-IH", "-d", std::to_string(serial), d->key, std::to_string(mu), "-CLI", "-l", "-fwc"});
    std::vector<std::vector<std::string>> lines;
    int rc = sra_dev_display(cx, d, "qrysync_chk", w.stop, c, "Replication source Volume",
                             "the synchronization is completed", lines, &w.result);
    if (rc < 0) return;
    // Rows are used before the exit code is judged, so a command that printed some rows and then
    // failed still yields their progress alongside the error.
    for (const auto &l : lines) {
        vpshow_rate_row r;
        if (!r.read(l) || !sra_col_positive(r.serial)) continue;
        take_rate_row(cx, d, r, c, once, w);
    }
    if (rc != 0) {
        sra_logf(cx, SRA_ERR, "[qrysync_chk] : '%s' failed with RC=%d.", c.text().c_str(), rc);
        d->result = sra_merged(d->result, rc);
        // Later volumes then get OPR_FORMAT from sra_dev_display without running their command.
        if (rc == sra_exit_of(EX_CMDIOE)) w.stop = true;
    }
    // A successful command without a usable row would otherwise pass as a volume in good order,
    // with progress 0 and no error.
    if (d->result == 0 && !d->group[0]) {
        sra_logf(cx, SRA_ERR, "[qrysync_chk] : The output of '%s' is missing.", c.text().c_str());
        d->result = sra_merged(d->result, OPR_FORMAT);
    }
    w.result = sra_merged(w.result, d->result);
}

// The group's progress from its Q-marker: syncOnce starts the marker, a
// query measures what is left of the count its sync ID stored.
int qm_progress(const sra_ctx_t &cx, sync_walk_t &w, int *gprogress, char *gsync_id, int once) {
    sra_logf(cx, SRA_VERB, "[qrysync_chk] : the synchronization will being changed to Q-Marker using '%s'.",
             w.qm_cmd.text().c_str());
    std::vector<std::vector<std::string>> lines;
    int rc = sra_run_display(cx, w.qm_cmd, lines);
    // *gprogress and gsync_id keep the values that qrysync_chk worked out from the volumes.
    if (rc < 0) return sra_merged(w.result, OPR_POPEN);
    for (const auto &l : lines) {
        vpsyncwait_qm_row q;
        if (!q.read(l) || q.heading()) continue;
        const char *marker = q.q_marker, *cnt = q.qm_count;
        long long shown = qm_count(cnt);
        if (once) {
            // Replaces the ID built from the volume states. A later query returns this text, and
            // sra_parse_qmrk takes the marker and the starting count back out of it.
            if (gsync_id) snprintf(gsync_id, SRA_TEXT, "QMRK_%s_%s", marker, cnt);
            *gprogress = shown != 0 ? 0 : 100;
            sra_logf(cx, SRA_VERB, "[qrysync_chk] : the synchronization will being start with Q-Marker = %s, QM-Cnt = %s.",
                     marker, cnt);
        } else {
            int64_t p = 100;
            // With 200 stored and 50 still shown, (200 - 50) * 100 / 200 gives 75. A stored count
            // of 0 keeps p at 100 and avoids dividing by zero.
            if (w.stored != 0) p = (static_cast<int64_t>(w.stored) - shown) * 100 / w.stored;
            // If the count has grown past the stored one, say 260 against 200, the formula gives
            // -30, which is raised to 0.
            if (p < 0) p = 0;
            if (p > 100) p = 100;
            *gprogress = static_cast<int>(p);
            sra_logf(cx, SRA_VERB,
                     "[qrysync_chk] : the synchronization will being continue with QM-Cnt = %s from Q-Marker = "
                     "%s, QM-Cnt = %lld.",
                     cnt, marker, w.stored);
        }
    }
    if (rc != 0) {
        sra_logf(cx, SRA_ERR, "[qrysync_chk] : '%s' failed with RC=%d.", w.qm_cmd.text().c_str(), rc);
        return sra_merged(w.result, rc);
    }
    return w.result;
}

}  // namespace

int qrysync_chk(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial, int mu, int *gprogress, char *gsync_id,
                int once) {
    // Walks the volumes, then derives the group's answer from what they left in w. gsync_id is
    // input for a query and output for syncOnce, and both group pointers may be null when only the
    // volumes matter.
    sync_walk_t w;
    for (sra_dev_t *d : sra_devs(list)) check_volume(cx, d, serial, mu, gsync_id, once, w);

    if (!gprogress) return w.result;
    // The group's progress: the mean of its volumes' (1 where it rounds to 0).
    int avg = 100;
    if (w.count > 0) {
        int64_t a = w.sum / w.count;
        // Integer division would turn a sum of 1 over three volumes into 0; reporting 1 shows that
        // something has already been copied.
        if (a == 0 && w.sum % w.count != 0) a = 1;
        avg = static_cast<int>(a);
    }
    *gprogress = avg;
    // One suspended volume makes the whole group PSUS, and otherwise one copying volume makes it
    // COPY. PAIR is left for groups with neither, so a group still copying at a mean of 57 gets
    // "COPY_57".
    if (once && gsync_id)
        snprintf(gsync_id, SRA_TEXT, "%s_%d", w.seen_susp ? "PSUS" : w.seen_copy ? "COPY" : "PAIR", avg);
    // The Q-marker refines the mean only when the walk found no error, no copy and no suspension.
    // It runs last because it overwrites the progress, and for syncOnce the ID, set just above.
    if (w.qm_built && !w.seen_susp && !w.seen_copy && w.result == 0) return qm_progress(cx, w, gprogress, gsync_id, once);
    return w.result;
}
