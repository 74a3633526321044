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
    lines.clear();
    sra_pipe_t *p = sra_popen(cx, c);
    if (!p) return -1;
    sra_words_t wl;
    while (sra_words_t *w = sra_pread(p, "aksra20", &wl)) {
        std::vector<std::string> l;
        for (int i = 0; i < w->count; i++) l.emplace_back(w->word[i] ? w->word[i] : "");
        lines.push_back(std::move(l));
    }
    return sra_pclose(p);
}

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
    int32_t word = 0;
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

bool sra_valid_dev_key(const char *key) {
    size_t n = strlen(key);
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
    return n >= 1 && n <= 31 && key[0] != '-';
}

bool sra_parse_qmrk(const char *id, std::string *marker, long long *count) {
    if (strncmp(id, "QMRK_", 5) != 0) return false;
    const char *m = id + 5;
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
    if (v > INT_MAX) return false;
    if (marker) marker->assign(m, 10);
    if (count) *count = v;
    return true;
}

// ---- add_grp2rlun --------------------------------------------------------------

int add_grp2rlun(const sra_ctx_t &cx, int serial, const char *gkey, sra_list_t<sra_dev_t> &list, int isolation) {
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
            if (!r.read(l) || !sra_col_positive(r.serial)) continue;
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
                result = sra_merged(result, OPR_NOMEM);
                continue;
            }
            snprintf(d->key, sizeof d->key, "%s", r.ldev);
            snprintf(d->group, sizeof d->group, "%s", gkey);
            d->isolation = isolation;
        }
        if (rc != 0 && rc != sra_exit_of(EX_INVMUN)) {
            sra_logf(cx, SRA_ERR, "[add_grp2rlun] : '%s' failed with RC=%d.", c.text().c_str(), rc);
            result = sra_merged(result, rc);
        }
    }
    if (list.empty()) result = sra_merged(result, OPR_FORMAT);
    return result;
}

// ---- get_klivmu ------------------------------------------------------------------

int get_klivmu(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial) {
    std::vector<sra_dev_t *> devs = sra_devs(list);
    if (devs.empty()) {
        sra_logf(cx, SRA_ERR, "[get_klivmu] : Arrayid(%d) returned 0 due to be rlunq(Null).", serial);
        return 0;
    }
    sra_dev_t *d = devs.front();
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
        if (rc == sra_exit_of(EX_CMDIOE)) return mu;
    }
    sra_logf(cx, SRA_VERB, "[get_klivmu] : Replication Mirror ID decided as '0' due to be 'NOT found %s'.", d->group);
    return 0;
}

// ---- qrysync_chk -------------------------------------------------------------------

namespace {

bool known_sync_prefix(const char *id) {
    static const char *const prefixes[] = {"COPY_", "PAIR_", "PFUL_", "PSUS_", "PFUS_", "QMRK_"};
    for (const char *p : prefixes)
        if (strncmp(id, p, 5) == 0) return true;
    return false;
}

// Reads a QM count column as a number (not a number: -1).
long long qm_count(const char *w) {
    const size_t n = strlen(w);
    if (n == 0 || n > 18) return -1;
    long long v = 0;
    for (size_t i = 0; i < n; i++) {
        if (w[i] < '0' || w[i] > '9') return -1;
        v = v * 10 + (w[i] - '0');
    }
    return v;
}

}  // namespace

int qrysync_chk(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial, int mu, int *gprogress, char *gsync_id,
                int once) {
    int result = 0;
    int64_t sum = 0;
    int64_t count = 0;
    bool seen_copy = false, seen_susp = false, stop = false, bad_logged = false;
    bool qm_built = false;
    sra_cmd_t qm_cmd;
    long long stored = 0;

    for (sra_dev_t *d : sra_devs(list)) {
        d->group[0] = 0;
        d->result = 0;
        d->progress = 0;
        if (!once && gsync_id) snprintf(d->sync_id, sizeof d->sync_id, "%s", gsync_id);
        if (!once && (!known_sync_prefix(d->sync_id) ||
                      (strncmp(d->sync_id, "QMRK_", 5) == 0 && !sra_parse_qmrk(d->sync_id, nullptr, nullptr)))) {
            d->result = sra_merged(d->result, OPR_BAD_ID);
            if (!bad_logged || !gsync_id)
                sra_logf(cx, SRA_ERR, "[qrysync_chk] : Invalid SyncID(%s) in XML.", d->sync_id);
            bad_logged = true;
        }
        sra_cmd_t c = sra_display_cmd(
            cx, PRG_VPSHOW, {"-IH", "-d", std::to_string(serial), d->key, std::to_string(mu), "-CLI", "-l", "-fwc"});
        std::vector<std::vector<std::string>> lines;
        int rc = sra_dev_display(cx, d, "qrysync_chk", stop, c, "Replication source Volume",
                                 "the synchronization is completed", lines, &result);
        if (rc < 0) continue;
        for (const auto &l : lines) {
            vpshow_rate_row r;
            if (!r.read(l) || !sra_col_positive(r.serial)) continue;
            snprintf(d->group, sizeof d->group, "%s", r.group);
            if (strcmp(r.vol_attr, "P-VOL") != 0) d->result = sra_merged(d->result, OPR_SVOL);
            const std::string st = r.status;
            int prog = 0, kind = -1;
            if (st == "COPY") {
                prog = sra_col_num(r.copy_rate);
                seen_copy = true;
                kind = 0;
            } else if ((st == "PAIR" || st == "PFUL") && strcmp(r.fence, "ASYNC") == 0) {
                if (!qm_built && d->group[0] && sra_valid_group_key(d->group)) {
                    if (once) {
                        qm_cmd = sra_display_cmd(cx, PRG_VPSYNCWAIT, {"-IH", "-g", d->group, "-nowait", "-fq"});
                        qm_built = true;
                    } else if (d->sync_id[0] == 'Q') {
                        std::string marker;
                        if (sra_parse_qmrk(d->sync_id, &marker, &stored)) {
                            qm_cmd = sra_display_cmd(cx, PRG_VPSYNCWAIT,
                                                     {"-IH", "-g", d->group, "-nowait", "-fq", "-m", marker});
                            qm_built = true;
                        }
                    }
                }
                prog = d->sync_id[0] == 'C' ? 100 : 100 - sra_col_num(r.copy_rate);
                kind = 1;
            } else if (st == "PAIR" || st == "PFUL") {
                prog = 100;
                kind = 2;
            } else if ((st == "PSUS" || st == "PFUS") && cx.split) {
                prog = 100;
                seen_susp = true;
                kind = 3;
            } else {
                d->result = sra_merged(d->result, OPR_STATE);
            }
            if (kind >= 0) {
                static const char *const how[] = {
                    "is being copied", "is being synchronized with ASYNC MODE",
                    "is being synchronized with SYNC MODE", "has been synchronized due to be suspended"};
                d->progress = prog;
                sum += prog;
                count++;
                if (once) snprintf(d->sync_id, sizeof d->sync_id, "%s_%d", st.c_str(), prog);
                sra_logf(cx, SRA_VERB,
                         "[qrysync_chk] : Replication Target Volume [ lunkey=%s, Grp_name=%s, dev_name=%s ] %s on "
                         "'LDEV=%s, VOLST=%s, STAT=%s, Fence=%s, Progress=%d%%'.",
                         r.peer_ldev, r.group, r.pair_vol, how[kind], r.ldev, r.vol_attr, r.status, r.fence, prog);
            }
            if (d->result & (OPR_SVOL | OPR_STATE))
                sra_logf(cx, SRA_ERR,
                         "[qrysync_chk] : '%s' -> GRP = %s, P/S = %s, Status = %s, Fence = %s, PERCT = %s.",
                         c.text().c_str(), r.group, r.vol_attr, r.status, r.fence, r.copy_rate);
        }
        if (rc != 0) {
            sra_logf(cx, SRA_ERR, "[qrysync_chk] : '%s' failed with RC=%d.", c.text().c_str(), rc);
            d->result = sra_merged(d->result, rc);
            if (rc == sra_exit_of(EX_CMDIOE)) stop = true;
        }
        if (d->result == 0 && !d->group[0]) {
            sra_logf(cx, SRA_ERR, "[qrysync_chk] : The output of '%s' is missing.", c.text().c_str());
            d->result = sra_merged(d->result, OPR_FORMAT);
        }
        result = sra_merged(result, d->result);
    }

    if (!gprogress) return result;
    int avg = 100;
    if (count > 0) {
        int64_t a = sum / count;
        if (a == 0 && sum % count != 0) a = 1;
        avg = static_cast<int>(a);
    }
    *gprogress = avg;
    if (once && gsync_id)
        snprintf(gsync_id, SRA_TEXT, "%s_%d", seen_susp ? "PSUS" : seen_copy ? "COPY" : "PAIR", avg);
    if (qm_built && !seen_susp && !seen_copy && result == 0) {
        sra_logf(cx, SRA_VERB, "[qrysync_chk] : the synchronization will being changed to Q-Marker using '%s'.",
                 qm_cmd.text().c_str());
        std::vector<std::vector<std::string>> lines;
        int rc = sra_run_display(cx, qm_cmd, lines);
        if (rc < 0) return sra_merged(result, OPR_POPEN);
        for (const auto &l : lines) {
            vpsyncwait_qm_row q;
            if (!q.read(l) || q.heading()) continue;
            const char *marker = q.q_marker, *cnt = q.qm_count;
            long long shown = qm_count(cnt);
            if (once) {
                if (gsync_id) snprintf(gsync_id, SRA_TEXT, "QMRK_%s_%s", marker, cnt);
                *gprogress = shown != 0 ? 0 : 100;
                sra_logf(cx, SRA_VERB,
                         "[qrysync_chk] : the synchronization will being start with Q-Marker = %s, QM-Cnt = %s.",
                         marker, cnt);
            } else {
                int64_t p = 100;
                if (stored != 0) p = (static_cast<int64_t>(stored) - shown) * 100 / stored;
                if (p < 0) p = 0;
                if (p > 100) p = 100;
                *gprogress = static_cast<int>(p);
                sra_logf(cx, SRA_VERB,
                         "[qrysync_chk] : the synchronization will being continue with QM-Cnt = %s from Q-Marker = "
                         "%s, QM-Cnt = %lld.",
                         cnt, marker, stored);
            }
        }
        if (rc != 0) {
            sra_logf(cx, SRA_ERR, "[qrysync_chk] : '%s' failed with RC=%d.", qm_cmd.text().c_str(), rc);
            result = sra_merged(result, rc);
        }
    }
    return result;
}
