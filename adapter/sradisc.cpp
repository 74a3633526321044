// Array and device discovery: discoverArrays lists the instance's arrays
// with their peers, discoverDevices the replicated volumes of one array
// towards one peer, with the local-copy snapshots test failover can use.
// Both read the tables of arrquery and vpshow by word position.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sra.h"

namespace {

// Depth in blanks.
constexpr int I2 = 2, I4 = 4, I6 = 6, I8 = 8, I10 = 10, I12 = 12, I14 = 14, I16 = 16;

bool eq(const char *a, const char *b) { return strcmp(a, b) == 0; }

// A column read as a number: -1 for a word that begins with "-".
int32_t num_or_none(const char *w) { return w[0] == '-' ? -1 : sra_atoi(w); }

// A decimal column that must be a number above 0 (a serial number).
bool positive(const char *w) { return w[0] >= '0' && w[0] <= '9' && sra_atoi(w) > 0; }

// An LDEV column: 0..65535, else -1 (the line is skipped).
int32_t ldev_of(const char *w) {
    if (!(w[0] >= '0' && w[0] <= '9')) return -1;
    char *end = nullptr;
    long v = strtol(w, &end, 10);
    return v >= 0 && v <= 65535 ? static_cast<int32_t>(v) : -1;
}

void copy_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src); }

template <class T>
T *new_elem(int32_t *result) {
    auto *e = static_cast<T *>(calloc(1, sizeof(T)));
    if (!e) {
        sra_logsys("malloc", "malloc", errno ? errno : ENOMEM);
        sra_merge(result, OPR_NOMEM);
    }
    return e;
}

// Opens the command's pipe: null (OPR_POPEN merged) when it cannot start.
sra_pipe_t *open_pipe(const sra_cmd_t &c, int32_t *result) {
    sra_pipe_t *p = sra_popen(c);
    if (!p) sra_merge(result, OPR_POPEN);
    return p;
}

// The tag of the lines the adapter reads.
const char *const TAG = "aksra20";

}  // namespace

int32_t arrquery_l_exe(sra_list_t *arrays) {
    int32_t result = 0;
    sra_cmd_t c = sra_display_cmd(PRG_ARRQUERY, {"-IH", "-l"});
    const std::string text = c.text();
    sra_logf(SRA_VERB, "[arrquery_l_exe] : ArrayID is being discovered via '%s'.", text.c_str());
    sra_pipe_t *p = sra_popen(c);
    if (!p) return OPR_POPEN;
    sra_words_t wl;
    while (sra_pread(p, TAG, &wl)) {
        if (wl.count < 9 || !positive(wl.word[6])) continue;
        sra_logf(SRA_VERB,
                 "[arrquery_l_exe] : KLIVM_CMD arrayID [ %s ] is being selected with 'RAID MODEL=%s, KLIVM Ver=%s'.",
                 wl.word[6], wl.word[7], wl.word[4]);
        auto *a = new_elem<sra_array_t>(&result);
        if (!a) continue;
        a->serial = sra_atoi(wl.word[6]);
        copy_text(a->micro, sizeof a->micro, wl.word[7]);
        copy_text(a->mgr_version, sizeof a->mgr_version, wl.word[4]);
        sra_list_append(arrays, &a->link);
    }
    int32_t st = sra_pclose(p);
    if (st != 0) {
        sra_logf(SRA_ERR, "[arrquery_l_exe] : '%s' failed with RC=%d.", text.c_str(), st);
        sra_merge(&result, st);
    }
    return result;
}

int32_t arrquery_g_exe(sra_list_t *groups) {
    int32_t result = 0;
    sra_cmd_t c = sra_display_cmd(PRG_ARRQUERY, {"-IH", "-g"});
    const std::string text = c.text();
    sra_logf(SRA_VERB, "[arrquery_g_exe] : KLIVM_DEV Group for All is being discovered via '%s'.", text.c_str());
    sra_pipe_t *p = sra_popen(c);
    if (!p) return OPR_POPEN;
    sra_words_t wl;
    while (sra_pread(p, TAG, &wl)) {
        if (wl.count < 8 || !positive(wl.word[1])) continue;
        sra_logf(SRA_VERB, "[arrquery_g_exe] : KLIVM_DEV Group [ %s ] is being selected with 'RAID TYPE=%s'.",
                 wl.word[2], wl.word[3]);
        auto *g = new_elem<sra_cfg_group_t>(&result);
        if (!g) continue;
        copy_text(g->name, sizeof g->name, wl.word[2]);
        copy_text(g->raid_type, sizeof g->raid_type, wl.word[3]);
        sra_list_append(groups, &g->link);
    }
    int32_t st = sra_pclose(p);
    if (st != 0) {
        sra_logf(SRA_ERR, "[arrquery_g_exe] : '%s' failed with RC=%d.", text.c_str(), st);
        sra_merge(&result, st);
    }
    return result;
}

int32_t entq_peers(sra_list_t *arrays, int32_t serial, const char *raid_type, int32_t peer, int32_t stretched) {
    int32_t result = 0;
    SRA_FOR(sra_array_t, a, *arrays) {
        if (a->serial != serial) continue;
        if (!a->raid_type[0]) copy_text(a->raid_type, sizeof a->raid_type, raid_type);
        if (peer == 0) continue;
        sra_peer_t *found = nullptr;
        SRA_FOR(sra_peer_t, pe, a->peers)
        if (pe->serial == peer) found = pe;
        if (found) {
            if (stretched) found->stretched = 1;
            continue;
        }
        sra_logf(SRA_VERB, "[entq_peers] : PeerID [ %d ] are being added to ArrayID [ %d ] as RAID TYPE=%s.", peer,
                 serial, a->raid_type);
        auto *pe = new_elem<sra_peer_t>(&result);
        if (!pe) continue;
        pe->serial = peer;
        pe->stretched = stretched;
        sra_list_append(&a->peers, &pe->link);
    }
    return result;
}

int32_t disarray_exe(sra_req_t *req) {
    int32_t r = arrquery_l_exe(&req->arrays);
    if (r != 0) return r;
    r = arrquery_g_exe(&req->cfg_groups);
    if (r != 0) return r;
    int32_t result = 0;
    SRA_FOR(sra_cfg_group_t, g, req->cfg_groups) {
        sra_cmd_t c = sra_display_cmd(PRG_VPSHOW, {"-IH", "-g", g->name, "-CLI", "-fwe"});
        const std::string text = c.text();
        sra_logf(SRA_VERB, "[disarray_exe] : ArrayID and PeerID are being discovered from Group [ %s ] via '%s'.",
                 g->name, text.c_str());
        sra_pipe_t *p = open_pipe(c, &result);
        if (!p) continue;
        sra_words_t wl;
        while (sra_pread(p, TAG, &wl)) {
            if (wl.count < 21 || !positive(wl.word[6])) continue;
            const int32_t q = num_or_none(wl.word[11]) < 0 ? 0 : sra_atoi(wl.word[11]);
            const int32_t f = sra_stretched(wl.word[10], wl.word[15], wl.count >= 22 ? wl.word[21] : nullptr) != 0;
            if (!eq(wl.word[8], "P-VOL")) continue;
            if (wl.word[3][0] == 'L')
                sra_merge(&result, entq_peers(&req->arrays, sra_atoi(wl.word[6]), g->raid_type, q, f));
            else if (wl.word[3][0] == 'R')
                sra_merge(&result, entq_peers(&req->arrays, q, g->raid_type, sra_atoi(wl.word[6]), f));
        }
        int32_t st = sra_pclose(p);
        if (st != 0 && st != 220) {
            sra_logf(SRA_ERR, "[disarray_exe] : '%s' failed with RC=%d.", text.c_str(), st);
            sra_merge(&result, st);
        }
        // The first exit status is the answer whatever the later groups show:
        // a lost peer costs one display's time-out, not one for each group.
        if (result & 0xFF) {
            sra_logf(SRA_VERB, "[disarray_exe] : the groups after [ %s ] are not read: the answer is decided.",
                     g->name);
            break;
        }
    }
    return result;
}

void remap_loopback_ids(sra_req_t *req, int32_t id, int local) {
    SRA_FOR(sra_array_t, a, req->arrays) {
        if (!a->raid_type[0] || a->peers.empty()) continue;
        const int32_t own = a->serial;
        SRA_FOR(sra_peer_t, pe, a->peers) {
            if (pe->serial != own) continue;
            if (local)
                a->serial = id;
            else
                pe->serial = id;
        }
    }
}

int32_t put_arrays_xml(sra_req_t *req) {
    xml_begin();
    xml_line(I2, "<Arrays>");
    SRA_FOR(sra_array_t, a, req->arrays) {
        if (!a->raid_type[0]) continue;
        const std::string type = xml_esc(a->raid_type);
        xml_linef(I4, "<Array id=\"%d\">", a->serial);
        xml_linef(I6, "<Name>%s-%d</Name>", type.c_str(), a->serial);
        xml_line(I6, "<Model>");
        xml_elem(I8, "Name", a->raid_type);
        xml_elem(I8, "Vendor", a->micro);
        xml_line(I6, "</Model>");
        xml_line(I6, "<ReplicationSoftware>");
        xml_elem(I8, "Name", strncmp(a->raid_type, "QV", 2) == 0 ? "QV4 Array Keeper" : "Array Keeper");
        xml_elem(I8, "Version", a->mgr_version);
        xml_line(I6, "</ReplicationSoftware>");
        if (!a->peers.empty()) {
            xml_line(I6, "<PeerArrays>");
            SRA_FOR(sra_peer_t, pe, a->peers) {
                if (pe->stretched)
                    xml_linef(I8, "<PeerArray id=\"%d\" stretchedStorage=\"true\"/>", pe->serial);
                else
                    xml_linef(I8, "<PeerArray id=\"%d\"/>", pe->serial);
            }
            xml_line(I6, "</PeerArrays>");
        }
        xml_line(I4, "</Array>");
    }
    xml_line(I2, "</Arrays>");
    xml_end();
    return 0;
}

int32_t disdev_exe(sra_req_t *req) {
    int32_t r = arrquery_g_exe(&req->cfg_groups);
    if (r != 0) return r;
    const int32_t A = sra_atoi(req->array_id), P = sra_atoi(req->peer_array_id);
    int32_t result = 0;
    SRA_FOR(sra_cfg_group_t, g, req->cfg_groups) {
        sra_cmd_t c = sra_display_cmd(PRG_VPSHOW, {"-IH", "-g", g->name, "-CLI", "-l", "-fwe"});
        const std::string text = c.text();
        sra_logf(SRA_VERB, "[disdev_exe] : KLIVM_DEV Group [ %s ] is being discovered via '%s'.", g->name,
                 text.c_str());
        sra_pipe_t *p = open_pipe(c, &result);
        if (!p) continue;
        sra_words_t wl;
        while (sra_pread(p, TAG, &wl)) {
            if (wl.count < 21 || !positive(wl.word[6])) continue;
            char **w = wl.word;
            const int32_t ldev = ldev_of(w[7]);
            const bool peer_ok = w[11][0] == '-' || sra_atoi(w[11]) == P;
            const bool selected = sra_atoi(w[6]) == A && ldev >= 0 &&
                                  !(req->ldev_seen[ldev >> 3] & (1u << (ldev & 7))) && !eq(w[8], "SMPL") && peer_ok;
            sra_logf(SRA_VERB,
                     "[disdev_exe] : KLIVM_DEV NAME [ %s ],[ Lunwwn=%s ] is being %s 'ArrayID=%s, LDEV#=%s, VOLST=%s, "
                     "PeerID=%s, CTGID=%s'.",
                     w[2], w[20], selected ? "selected with" : "skipped due to", w[6], w[7], w[8], w[11], w[14]);
            if (!selected) continue;
            auto *v = new_elem<sra_vol_t>(&result);
            if (!v) continue;
            v->serial = sra_atoi(w[6]);
            v->ldev = ldev;
            v->ctg = num_or_none(w[14]);
            v->lu = num_or_none(w[5]);
            copy_text(v->group, sizeof v->group, w[1]);
            copy_text(v->name, sizeof v->name, w[2]);
            copy_text(v->status, sizeof v->status, w[9]);
            copy_text(v->wwn, sizeof v->wwn, w[20]);
            v->peer_serial = num_or_none(w[11]);
            v->peer_ldev = num_or_none(w[12]);
            v->stretched = sra_stretched(w[10], w[15], wl.count >= 22 ? w[21] : nullptr);
            req->ldev_seen[ldev >> 3] |= static_cast<uint8_t>(1u << (ldev & 7));
            const bool pvol = eq(w[8], "P-VOL");
            if (v->ctg < 0) {
                sra_list_append(pvol ? &req->solo_pvols : &req->solo_svols, &v->link);
            } else {
                sra_list_append(pvol ? &g->pvols : &g->svols, &v->link);
                g->stretched = v->stretched;
            }
        }
        int32_t st = sra_pclose(p);
        if (st != 0 && st != 220) {
            sra_logf(SRA_ERR, "[disdev_exe] : '%s' failed with RC=%d.", text.c_str(), st);
            sra_merge(&result, st);
        }
    }
    return result;
}

int32_t ent_snap_exe(sra_list_t *vols, uint32_t mu) {
    int32_t result = 0;
    SRA_FOR(sra_vol_t, v, *vols) {
        sra_cmd_t c = sra_display_cmd(PRG_VPSHOW, {"-IM", "-d", std::to_string(v->serial), std::to_string(v->ldev),
                                                   std::to_string(mu), "-CLI", "-fwe"});
        const std::string text = c.text();
        sra_logf(SRA_VERB,
                 "[ent_snap_exe] : KLIVM_DEV [ Serial# %d, LDEV# %d, MU# %d] for SnapShot is being discovered via '%s'.",
                 v->serial, v->ldev, static_cast<int>(mu), text.c_str());
        sra_pipe_t *p = open_pipe(c, &result);
        if (!p) continue;
        sra_words_t wl;
        bool split_pvol = false;
        while (sra_pread(p, TAG, &wl)) {
            if (wl.count < 20 || !positive(wl.word[7])) continue;
            char **w = wl.word;
            if (w[3][0] == 'L') {
                split_pvol = eq(w[9], "P-VOL") && (eq(w[10], "PSUS") || eq(w[10], "PFUS"));
                continue;
            }
            const bool snap = split_pvol && eq(w[9], "S-VOL") && ldev_of(w[8]) >= 0;
            sra_logf(SRA_VERB,
                     "[ent_snap_exe] : KLIVM_DEV NAME [ %s ],[ Lunwwn=%s ] is being %s 'ArrayID=%s, LDEV#=%s, "
                     "VOLST=%s, STAT=%s, CPMD=%s, CTGID=%s'.",
                     w[2], w[19], snap ? "selected with" : "skipped due to", w[7], w[8], w[9], w[10], w[15], w[14]);
            if (!snap) continue;
            auto *s = new_elem<sra_vol_t>(&result);
            if (!s) continue;
            s->serial = sra_atoi(w[7]);
            s->ldev = ldev_of(w[8]);
            s->ctg = num_or_none(w[14]);
            s->lu = num_or_none(w[5]);
            copy_text(s->group, sizeof s->group, w[1]);
            copy_text(s->name, sizeof s->name, w[2]);
            copy_text(s->status, sizeof s->status, w[10]);
            copy_text(s->wwn, sizeof s->wwn, w[19]);
            s->peer_serial = num_or_none(w[11]);
            s->peer_ldev = num_or_none(w[12]);
            sra_list_append(&v->snapshots, &s->link);
        }
        int32_t st = sra_pclose(p);
        if (st != 0 && st != 220) {
            sra_logf(sra_split && st == 239 ? SRA_DEBUG : SRA_ERR, "[ent_snap_exe] : '%s' failed with RC=%d.",
                     text.c_str(), st);
            sra_merge(&result, st);
        }
        if (st == 239) break;   // no such group: the rest of the list is not examined
    }
    return result;
}

int32_t disdev_snap_exe(sra_req_t *req) {
    if (req->solo_svols.empty()) {
        sra_logf(SRA_VERB,
                 "[disdev_snap_exe] : Stand alone device for SnapShot is being skipped because of NO entry.");
        return 0;
    }
    sra_logf(SRA_VERB, "[disdev_snap_exe] : Stand alone device for SnapShot is being discovered for subsequent devices.");
    return ent_snap_exe(&req->solo_svols, req->test_mu);
}

int32_t disdev_snap_ctg_exe(sra_req_t *req) {
    SRA_FOR(sra_cfg_group_t, g, req->cfg_groups) {
        if (g->svols.empty()) {
            sra_logf(SRA_VERB,
                     "[disdev_snap_ctg_exe] : CT group [ %s ] for SnapShot is being skipped because of NO entry.",
                     g->name);
            continue;
        }
        sra_logf(SRA_VERB,
                 "[disdev_snap_ctg_exe] : CT group [ %s ] for SnapShot is being discovered for subsequent devices.",
                 g->name);
        int32_t r = ent_snap_exe(&g->svols, req->test_mu);
        if (r != 0) return r;
    }
    return 0;
}

namespace {

// An S-VOL the host may write to already.
bool writable(const sra_vol_t *v) { return eq(v->status, "SSWS") || (eq(v->status, "SSUS") && !sra_split); }

const char *stretched_state(int flag) { return flag == 2 ? "read-only" : "read-write"; }

}  // namespace

int32_t put_source_devices_xml(sra_list_t *vols, int in_group) {
    xml_line(I8, "<SourceDevices>");
    SRA_FOR(sra_vol_t, v, *vols) {
        if (v->stretched) {
            if (in_group)
                xml_linef(I10, "<SourceDevice id=\"%d\" state=\"%s\">", v->ldev, stretched_state(v->stretched));
            else
                xml_linef(I10, "<SourceDevice id=\"%d\" state=\"%s\" stretchedStorage=\"true\">", v->ldev,
                          stretched_state(v->stretched));
        } else {
            xml_linef(I10, "<SourceDevice id=\"%d\" state=\"read-write\">", v->ldev);
        }
        xml_elem(I12, "Name", v->name);
        xml_linef(I12, "<TargetDevice key=\"%d\" />", v->peer_ldev);
        if (v->stretched != 2) xml_identity(I12, v->wwn);
        xml_line(I10, "</SourceDevice>");
    }
    xml_line(I8, "</SourceDevices>");
    return 0;
}

int32_t put_target_devices_xml(sra_list_t *vols, int in_group) {
    xml_line(I8, "<TargetDevices>");
    SRA_FOR(sra_vol_t, v, *vols) {
        const char *st = (!in_group && v->stretched) ? " stretchedStorage=\"true\"" : "";
        if (writable(v) && v->stretched != 2) {
            xml_linef(I10, "<TargetDevice key=\"%d\" id=\"%d\" state=\"read-write\"%s>", v->ldev, v->ldev, st);
            xml_elem(I12, "Name", v->name);
            xml_identity(I12, v->wwn);
        } else if (!in_group && sra_split && eq(v->status, "SSUS") && v->snapshots.empty()) {
            // The volume stands for its own snapshot.
            xml_linef(I10, "<TargetDevice key=\"%d\"%s>", v->ldev, st);
            xml_elem(I12, "Name", v->name);
            xml_linef(I12, "<Snapshot id=\"%d\">", v->ldev);
            xml_identity(I14, v->wwn);
            xml_recovery_point(I14, "latest", std::to_string(v->ldev).c_str());
            xml_line(I12, "</Snapshot>");
        } else if (in_group || v->snapshots.empty()) {
            xml_linef(I10, "<TargetDevice key=\"%d\"%s>", v->ldev, st);
            xml_elem(I12, "Name", v->name);
            xml_identity(I12, v->wwn);
        } else {
            const sra_vol_t *s = sra_first<sra_vol_t>(v->snapshots);
            xml_linef(I10, "<TargetDevice key=\"%d\"%s>", v->ldev, st);
            xml_elem(I12, "Name", v->name);
            xml_identity(I12, v->wwn);
            xml_linef(I12, "<Snapshot id=\"%d\">", s->ldev);
            xml_identity(I14, s->wwn);
            xml_recovery_point(I14, "latest", std::to_string(v->ldev).c_str());
            xml_line(I12, "</Snapshot>");
        }
        xml_line(I10, "</TargetDevice>");
    }
    xml_line(I8, "</TargetDevices>");
    if (!in_group) return 0;
    // The group's snapshot: the targets that are not writable and have one
    // (or, split, stand for their own).
    bool opened = false;
    SRA_FOR(sra_vol_t, v, *vols) {
        if (writable(v)) continue;
        const bool self = sra_split && eq(v->status, "SSUS") && v->snapshots.empty();
        const sra_vol_t *s = self ? v : sra_first<sra_vol_t>(v->snapshots);
        if (!s) continue;
        if (!opened) {
            opened = true;
            xml_linef(I8, "<Snapshot id=\"%s\">", xml_esc(s->group, true).c_str());
            xml_recovery_point(I10, "latest", v->group);
            xml_line(I10, "<TargetDevices>");
        }
        xml_linef(I12, "<TargetDevice key=\"%d\">", v->ldev);
        xml_linef(I14, "<Snapshot id=\"%d\">", s->ldev);
        xml_identity(I16, s->wwn);
        xml_line(I14, "</Snapshot>");
        xml_line(I12, "</TargetDevice>");
    }
    if (opened) {
        xml_line(I10, "</TargetDevices>");
        xml_line(I8, "</Snapshot>");
    }
    return 0;
}

int32_t put_replicated_devices_xml(sra_req_t *req) {
    xml_begin();
    xml_line(I2, "<ReplicatedDevices>");
    bool first = true;
    SRA_FOR(sra_cfg_group_t, g, req->cfg_groups) {
        if (g->pvols.empty()) continue;
        if (first) xml_line(I4, "<ConsistencyGroups>");
        first = false;
        const std::string name = xml_esc(g->name, true);
        if (g->stretched)
            xml_linef(I6, "<ConsistencyGroup id=\"%s\" state=\"%s\" stretchedStorage=\"true\">", name.c_str(),
                      stretched_state(g->stretched));
        else
            xml_linef(I6, "<ConsistencyGroup id=\"%s\" state=\"read-write\">", name.c_str());
        xml_elem(I8, "Name", g->name);
        xml_linef(I8, "<TargetGroup key=\"%s\" />", name.c_str());
        put_source_devices_xml(&g->pvols, 1);
        xml_line(I6, "</ConsistencyGroup>");
    }
    if (!first) xml_line(I4, "</ConsistencyGroups>");
    if (!req->solo_pvols.empty()) put_source_devices_xml(&req->solo_pvols, 0);
    first = true;
    SRA_FOR(sra_cfg_group_t, g, req->cfg_groups) {
        if (g->svols.empty()) continue;
        if (first) xml_line(I4, "<TargetGroups>");
        first = false;
        const std::string name = xml_esc(g->name, true);
        const sra_vol_t *v = sra_first<sra_vol_t>(g->svols);
        if (g->stretched) {
            if (writable(v) && g->stretched == 1)
                xml_linef(I6, "<TargetGroup key=\"%s\" id=\"%s\" state=\"read-write\" stretchedStorage=\"true\">",
                          name.c_str(), name.c_str());
            else
                xml_linef(I6, "<TargetGroup key=\"%s\" stretchedStorage=\"true\">", name.c_str());
        } else if (writable(v)) {
            xml_linef(I6, "<TargetGroup key=\"%s\" id=\"%s\" state=\"read-write\">", name.c_str(), name.c_str());
        } else {
            xml_linef(I6, "<TargetGroup key=\"%s\">", name.c_str());
        }
        xml_elem(I8, "Name", g->name);
        put_target_devices_xml(&g->svols, 1);
        xml_line(I6, "</TargetGroup>");
    }
    if (!first) xml_line(I4, "</TargetGroups>");
    if (!req->solo_svols.empty()) put_target_devices_xml(&req->solo_svols, 0);
    xml_line(I2, "</ReplicatedDevices>");
    xml_end();
    return 0;
}
