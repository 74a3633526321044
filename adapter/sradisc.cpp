// Array and device discovery: discoverArrays lists the instance's arrays
// with their peers, discoverDevices the replicated volumes of one array
// towards one peer, with the local-copy snapshots test failover can use.
// Both read the tables of arrquery and vpshow through their decoders
// (sratables.h).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sra.h"
#include "sratables.h"

namespace {

bool eq(const char *a, const char *b) { return strcmp(a, b) == 0; }

// Cuts src to the size of dst and ends it with a null byte. The text passes through "%s" because
// it comes from a program's output, where a percent sign must not be taken as a format.
void copy_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src); }

// A new element at the end of list: null (OPR_NOMEM merged) when memory is
// exhausted.
template <class T>
T *new_elem(const sra_ctx_t &cx, sra_list_t<T> &list, int32_t *result) {
    // The list links the element itself, so a caller only fills the fields in. After a null the
    // callers go on to the next row: the answer is then incomplete, and the merged OPR_NOMEM says
    // so.
    T *e = sra_append(list);
    if (!e) {
        // errno can still be 0 here, and the log would then name no error; ENOMEM takes its place.
        sra_logsys(cx, "malloc", "malloc", errno ? errno : ENOMEM);
        sra_merge(result, OPR_NOMEM);
    }
    return e;
}

// A volume from its pair line (a remote-copy or a local-copy row: the
// columns it takes have the same names in both).
template <class Row>
void fill_vol(sra_vol_t *v, const Row &r) {
    // Fills the columns common to both row types; the stretched mark is not among them, and
    // disdev_exe sets it afterwards. A negative ctg stands for a volume of no consistency group,
    // which disdev_exe relies on when it files the volume.
    v->serial = sra_atoi(r.serial);
    v->ldev = sra_col_ldev(r.ldev);
    v->ctg = sra_col_num(r.ctg);
    v->lu = sra_col_num(r.lu);
    copy_text(v->group, sizeof v->group, r.group);
    copy_text(v->name, sizeof v->name, r.pair_vol);
    copy_text(v->status, sizeof v->status, r.status);
    copy_text(v->wwn, sizeof v->wwn, r.lun_wwn);
    v->peer_serial = sra_col_num(r.peer_serial);
    v->peer_ldev = sra_col_num(r.peer_ldev);
}

// Opens the command's pipe: null (OPR_POPEN merged) when it cannot start.
sra_pipe_t *open_pipe(const sra_ctx_t &cx, const sra_cmd_t &c, int32_t *result) {
    // The condition is merged rather than returned, so that the loops over groups and volumes can
    // skip this one command and still try the next.
    sra_pipe_t *p = sra_popen(cx, c);
    if (!p) sra_merge(result, OPR_POPEN);
    return p;
}

// The tag of the lines the adapter reads.
const char *const TAG = "aksra20";

}  // namespace

// First step of discoverArrays. It fills serial and versions but not raid_type: that comes later
// from the groups, through entq_peers, and an array that never gets one is left out by
// put_arrays_xml.
int32_t arrquery_l_exe(const sra_ctx_t &cx, sra_list_t<sra_array_t> *arrays) {
    int32_t result = 0;
    sra_cmd_t c = sra_display_cmd(cx, PRG_ARRQUERY, {"-IH", "-l"});
    const std::string text = c.text();
    sra_logf(cx, SRA_VERB, "[arrquery_l_exe] : ArrayID is being discovered via '%s'.", text.c_str());
    sra_pipe_t *p = sra_popen(cx, c);
    // Returned directly, as nothing has been merged into result yet.
    if (!p) return OPR_POPEN;
    sra_words_t wl;
    while (sra_pread(p, TAG, &wl)) {
        arrquery_unit_row u;
        // Passes over lines that do not decode as a unit row and rows whose serial column does not
        // begin with a positive number.
        if (!u.read(wl) || !sra_col_leads_positive(u.serial)) continue;
        sra_logf(cx, SRA_VERB,
                 "[arrquery_l_exe] : KLIVM_CMD arrayID [ %s ] is being selected with 'RAID MODEL=%s, KLIVM Ver=%s'.",
                 u.serial, u.micro_ver, u.klivm_ver);
        sra_array_t *a = new_elem(cx, *arrays, &result);
        // Goes on reading after a failed allocation, so the pipe is still drained to its end
        // before it is closed.
        if (!a) continue;
        a->serial = sra_atoi(u.serial);
        copy_text(a->micro, sizeof a->micro, u.micro_ver);
        copy_text(a->mgr_version, sizeof a->mgr_version, u.klivm_ver);
    }
    // The exit status is known only now, after the rows were taken. On a failure the list may
    // already hold arrays, so the caller has to judge by the result and not by the list.
    int32_t st = sra_pclose(p);
    if (st != 0) {
        sra_logf(cx, SRA_ERR, "[arrquery_l_exe] : '%s' failed with RC=%d.", text.c_str(), st);
        sra_merge(&result, st);
    }
    return result;
}

// Shared by both discoveries, which then run one vpshow for each group listed here. The raid type
// is kept with the group because disarray_exe hands it on to the arrays that the group's pairs
// name.
int32_t arrquery_g_exe(const sra_ctx_t &cx, sra_list_t<sra_cfg_group_t> *groups) {
    int32_t result = 0;
    sra_cmd_t c = sra_display_cmd(cx, PRG_ARRQUERY, {"-IH", "-g"});
    const std::string text = c.text();
    sra_logf(cx, SRA_VERB, "[arrquery_g_exe] : KLIVM_DEV Group for All is being discovered via '%s'.", text.c_str());
    sra_pipe_t *p = sra_popen(cx, c);
    if (!p) return OPR_POPEN;
    sra_words_t wl;
    while (sra_pread(p, TAG, &wl)) {
        arrquery_group_row r;
        if (!r.read(wl) || !sra_col_leads_positive(r.gno)) continue;
        sra_logf(cx, SRA_VERB, "[arrquery_g_exe] : KLIVM_DEV Group [ %s ] is being selected with 'RAID TYPE=%s'.",
                 r.group, r.raid_type);
        sra_cfg_group_t *g = new_elem(cx, *groups, &result);
        if (!g) continue;
        copy_text(g->name, sizeof g->name, r.group);
        copy_text(g->raid_type, sizeof g->raid_type, r.raid_type);
    }
    int32_t st = sra_pclose(p);
    if (st != 0) {
        sra_logf(cx, SRA_ERR, "[arrquery_g_exe] : '%s' failed with RC=%d.", text.c_str(), st);
        sra_merge(&result, st);
    }
    return result;
}

// Adds one pair's knowledge to the arrays with this serial: the raid type and the peer. It creates
// no arrays, so a serial that arrquery_l_exe did not list changes nothing.
int32_t entq_peers(const sra_ctx_t &cx, sra_list_t<sra_array_t> *arrays, int32_t serial, const char *raid_type,
                   int32_t peer, int32_t stretched) {
    int32_t result = 0;
    for (sra_array_t *a : *arrays) {
        if (a->serial != serial) continue;
        // The first group that names the array decides its type; a later group of another type
        // does not replace it.
        if (!a->raid_type[0]) copy_text(a->raid_type, sizeof a->raid_type, raid_type);
        // 0 means that the row had no peer number. The array has its type by now and will be
        // written, just without this peer.
        if (peer == 0) continue;
        sra_peer_t *found = nullptr;
        for (sra_peer_t *pe : a->peers)
            if (pe->serial == peer) found = pe;
        // Many pairs share a peer, so it is entered once. The stretched mark only ever goes on:
        // one stretched pair is enough, and a later plain pair does not clear it.
        if (found) {
            if (stretched) found->stretched = 1;
            continue;
        }
        sra_logf(cx, SRA_VERB, "[entq_peers] : PeerID [ %d ] are being added to ArrayID [ %d ] as RAID TYPE=%s.", peer,
                 serial, a->raid_type);
        sra_peer_t *pe = new_elem(cx, a->peers, &result);
        if (!pe) continue;
        pe->serial = peer;
        pe->stretched = stretched;
    }
    return result;
}

// The arrays must be listed before the groups are read, since entq_peers can only add to arrays
// that exist. A failure of either listing ends the discovery before any group is displayed.
int32_t disarray_exe(const sra_ctx_t &cx, sra_req_t *req) {
    int32_t r = arrquery_l_exe(cx, &req->arrays);
    if (r != 0) return r;
    r = arrquery_g_exe(cx, &req->cfg_groups);
    if (r != 0) return r;
    int32_t result = 0;
    for (sra_cfg_group_t *g : req->cfg_groups) {
        sra_cmd_t c = sra_display_cmd(cx, PRG_VPSHOW, {"-IH", "-g", g->name, "-CLI", "-fwe"});
        const std::string text = c.text();
        sra_logf(cx, SRA_VERB, "[disarray_exe] : ArrayID and PeerID are being discovered from Group [ %s ] via '%s'.",
                 g->name, text.c_str());
        sra_pipe_t *p = open_pipe(cx, c, &result);
        if (!p) continue;
        sra_words_t wl;
        while (sra_pread(p, TAG, &wl)) {
            vpshow_cli_row r;
            if (!r.read(wl) || !sra_col_leads_positive(r.serial)) continue;
            // A column without a number counts as peer 0, which entq_peers takes as no peer.
            const int32_t q = sra_col_num(r.peer_serial) < 0 ? 0 : sra_atoi(r.peer_serial);
            const int32_t f = r.stretched() != 0;
            // One side of a pair is enough to know both arrays, so only the P-VOL row is used.
            // With serial 1001 and peer 2002, a local P-VOL gives array 1001 the peer 2002. With
            // serial 2002 and peer 1001, a remote P-VOL gives the same: the arguments are swapped,
            // so the local array is again the one that gets the peer.
            if (!eq(r.vol_attr, "P-VOL")) continue;
            if (r.local())
                sra_merge(&result, entq_peers(cx, &req->arrays, sra_atoi(r.serial), g->raid_type, q, f));
            else if (r.remote())
                sra_merge(&result, entq_peers(cx, &req->arrays, q, g->raid_type, sra_atoi(r.serial), f));
        }
        int32_t st = sra_pclose(p);
        // EX_INVMUN is passed over: it is neither logged nor merged, and the rows read count as
        // usual. The comparison goes through sra_exit_of because a process hands over only the low
        // eight bits of its result code.
        if (st != 0 && st != sra_exit_of(EX_INVMUN)) {
            sra_logf(cx, SRA_ERR, "[disarray_exe] : '%s' failed with RC=%d.", text.c_str(), st);
            sra_merge(&result, st);
        }
        // The first exit status is the answer whatever the later groups show:
        // a lost peer costs one display's time-out, not one for each group.
        if (result & OPR_EXIT) {
            sra_logf(cx, SRA_VERB, "[disarray_exe] : the groups after [ %s ] are not read: the answer is decided.",
                     g->name);
            break;
        }
    }
    return result;
}

// Gives the two ends of an array paired with itself different IDs. With array 1001, peer 1001 and
// id 9001, local set yields array 9001 with peer 1001, and local clear yields array 1001 with peer
// 9001. It works on the peers disarray_exe has entered, so it belongs between that and
// put_arrays_xml.
void remap_loopback_ids(sra_req_t *req, int32_t id, int local) {
    for (sra_array_t *a : req->arrays) {
        if (!a->raid_type[0] || a->peers.empty()) continue;
        // Kept apart because the loop may overwrite a->serial, and the remaining peers must still
        // be compared with the original serial.
        const int32_t own = a->serial;
        for (sra_peer_t *pe : a->peers) {
            if (pe->serial != own) continue;
            if (local)
                a->serial = id;
            else
                pe->serial = id;
        }
    }
}

int32_t put_arrays_xml(const sra_ctx_t &cx, sra_req_t *req) {
    sra_xml_t x(cx.out);
    x.begin();
    x.open("Arrays");
    for (sra_array_t *a : req->arrays) {
        // No P-VOL row of any group gave this array a type, so it takes part in no replication
        // found here and is not reported.
        if (!a->raid_type[0]) continue;
        x.open("Array", {{"id", a->serial}});
        x.text("Name", std::string(a->raid_type) + "-" + std::to_string(a->serial));
        x.open("Model");
        x.text("Name", a->raid_type);
        x.text("Vendor", a->micro);
        x.close();
        x.open("ReplicationSoftware");
        // The product name depends on the first two letters of the raid type only.
        x.text("Name", strncmp(a->raid_type, "QV", 2) == 0 ? "QV4 Array Keeper" : "Array Keeper");
        x.text("Version", a->mgr_version);
        x.close();
        // The element is left out, not written empty, for an array whose pairs named no peer.
        if (!a->peers.empty()) {
            x.open("PeerArrays");
            for (sra_peer_t *pe : a->peers) {
                if (pe->stretched)
                    x.empty_tight("PeerArray", {{"id", pe->serial}, {"stretchedStorage", "true"}});
                else
                    x.empty_tight("PeerArray", {{"id", pe->serial}});
            }
            x.close();
        }
        x.close();
    }
    x.close();
    x.end();
    return 0;
}

// Sorts the volumes of array A that face peer P into four kinds of list: with or without a
// consistency group, and P-VOL or S-VOL. The snapshot steps and put_replicated_devices_xml work
// from these lists, so this has to run first.
int32_t disdev_exe(const sra_ctx_t &cx, sra_req_t *req) {
    int32_t r = arrquery_g_exe(cx, &req->cfg_groups);
    if (r != 0) return r;
    const int32_t A = sra_atoi(req->array_id), P = sra_atoi(req->peer_array_id);
    int32_t result = 0;
    for (sra_cfg_group_t *g : req->cfg_groups) {
        sra_cmd_t c = sra_display_cmd(cx, PRG_VPSHOW, {"-IH", "-g", g->name, "-CLI", "-l", "-fwe"});
        const std::string text = c.text();
        sra_logf(cx, SRA_VERB, "[disdev_exe] : KLIVM_DEV Group [ %s ] is being discovered via '%s'.", g->name,
                 text.c_str());
        sra_pipe_t *p = open_pipe(cx, c, &result);
        if (!p) continue;
        sra_words_t wl;
        while (sra_pread(p, TAG, &wl)) {
            vpshow_cli_row r;
            if (!r.read(wl) || !sra_col_leads_positive(r.serial)) continue;
            const int32_t ldev = sra_col_ldev(r.ldev);
            // A '-' in the peer column is accepted too: a row that names no peer is not ruled out
            // by P.
            const bool peer_ok = r.peer_serial[0] == '-' || sra_atoi(r.peer_serial) == P;
            // The test ldev >= 0 must stand before the bitmap, which it protects from a negative
            // index. The bitmap has one bit for each LDEV: 300 is bit 4 of byte 37. It spans all
            // groups, so a volume that appears in several is filed under the first and skipped in
            // the others.
            const bool selected = sra_atoi(r.serial) == A && ldev >= 0 &&
                                  !(req->ldev_seen[ldev >> 3] & (1u << (ldev & 7))) && !eq(r.vol_attr, "SMPL") &&
                                  peer_ok;
            sra_logf(cx, SRA_VERB,
                     "[disdev_exe] : KLIVM_DEV NAME [ %s ],[ Lunwwn=%s ] is being %s 'ArrayID=%s, LDEV#=%s, VOLST=%s, "
                     "PeerID=%s, CTGID=%s'.",
                     r.pair_vol, r.lun_wwn, selected ? "selected with" : "skipped due to", r.serial, r.ldev, r.vol_attr,
                     r.peer_serial, r.ctg);
            if (!selected) continue;
            // Filing: a volume of no consistency group to the solo lists, else
            // to its group's; P-VOLs and S-VOLs apart.
            const int32_t ctg = sra_col_num(r.ctg);
            // Whatever is not a P-VOL counts as an S-VOL below; SMPL rows were already dropped by
            // the selection.
            const bool pvol = eq(r.vol_attr, "P-VOL");
            sra_list_t<sra_vol_t> &into =
                ctg < 0 ? (pvol ? req->solo_pvols : req->solo_svols) : (pvol ? g->pvols : g->svols);
            sra_vol_t *v = new_elem(cx, into, &result);
            if (!v) continue;
            fill_vol(v, r);
            v->stretched = r.stretched();
            // Marked only once the element exists, so a volume lost to a failed allocation can
            // still be taken from a later row.
            req->ldev_seen[ldev >> 3] |= static_cast<uint8_t>(1u << (ldev & 7));
            // Volumes of no consistency group leave the group's mark alone, since they are written
            // outside the group's element.
            if (ctg >= 0) g->stretched = v->stretched;
        }
        int32_t st = sra_pclose(p);
        // Unlike disarray_exe, the loop goes on to the remaining groups after a failed display;
        // the failure stays in result.
        if (st != 0 && st != sra_exit_of(EX_INVMUN)) {
            sra_logf(cx, SRA_ERR, "[disdev_exe] : '%s' failed with RC=%d.", text.c_str(), st);
            sra_merge(&result, st);
        }
    }
    return result;
}

// Runs one vpshow for each volume, on copy number mu, and hangs the usable copies on the volume's
// own snapshots list. The volume is named by the serial and LDEV that disdev_exe stored.
int32_t ent_snap_exe(const sra_ctx_t &cx, sra_list_t<sra_vol_t> *vols, uint32_t mu) {
    int32_t result = 0;
    for (sra_vol_t *v : *vols) {
        sra_cmd_t c = sra_display_cmd(
            cx, PRG_VPSHOW,
            {"-IM", "-d", std::to_string(v->serial), std::to_string(v->ldev), std::to_string(mu), "-CLI", "-fwe"});
        const std::string text = c.text();
        sra_logf(
            cx, SRA_VERB,
            "[ent_snap_exe] : KLIVM_DEV [ Serial# %d, LDEV# %d, MU# %d] for SnapShot is being discovered via '%s'.",
            v->serial, v->ldev, static_cast<int>(mu), text.c_str());
        sra_pipe_t *p = open_pipe(cx, c, &result);
        if (!p) continue;
        sra_words_t wl;
        // Carries the state of the last local row over to the rows after it, so the order of the
        // lines matters. It starts false for each volume: copies listed before any local row are
        // not taken.
        bool split_pvol = false;
        while (sra_pread(p, TAG, &wl)) {
            vpshow_lrep_row r;
            if (!r.read(wl) || !sra_col_leads_positive(r.serial)) continue;
            if (r.local()) {
                // Only a P-VOL that is split (PSUS or PFUS) makes its copies usable. After a local
                // P-VOL in PAIR, the S-VOL rows that follow are logged as skipped.
                split_pvol = eq(r.vol_attr, "P-VOL") && (eq(r.status, "PSUS") || eq(r.status, "PFUS"));
                continue;
            }
            const bool snap = split_pvol && eq(r.vol_attr, "S-VOL") && sra_col_ldev(r.ldev) >= 0;
            sra_logf(cx, SRA_VERB,
                     "[ent_snap_exe] : KLIVM_DEV NAME [ %s ],[ Lunwwn=%s ] is being %s 'ArrayID=%s, LDEV#=%s, "
                     "VOLST=%s, STAT=%s, CPMD=%s, CTGID=%s'.",
                     r.pair_vol, r.lun_wwn, snap ? "selected with" : "skipped due to", r.serial, r.ldev, r.vol_attr,
                     r.status, r.copy_mode, r.ctg);
            if (!snap) continue;
            sra_vol_t *s = new_elem(cx, v->snapshots, &result);
            if (!s) continue;
            fill_vol(s, r);
        }
        int32_t st = sra_pclose(p);
        if (st != 0 && st != sra_exit_of(EX_INVMUN)) {
            // With a split replication a missing group is logged at debug level only. The status
            // is merged all the same, so the caller still sees it.
            sra_logf(cx, cx.split && st == sra_exit_of(EX_ENOGRP) ? SRA_DEBUG : SRA_ERR,
                     "[ent_snap_exe] : '%s' failed with RC=%d.", text.c_str(), st);
            sra_merge(&result, st);
        }
        if (st == sra_exit_of(EX_ENOGRP)) break;   // no such group: the rest of the list is not examined
    }
    return result;
}

// Only the S-VOLs are examined: snapshots are looked for on the target side, and the P-VOL lists
// are not touched.
int32_t disdev_snap_exe(const sra_ctx_t &cx, sra_req_t *req) {
    if (req->solo_svols.empty()) {
        sra_logf(cx, SRA_VERB,
                 "[disdev_snap_exe] : Stand alone device for SnapShot is being skipped because of NO entry.");
        return 0;
    }
    sra_logf(cx, SRA_VERB,
             "[disdev_snap_exe] : Stand alone device for SnapShot is being discovered for subsequent devices.");
    return ent_snap_exe(cx, &req->solo_svols, req->test_mu);
}

// The same for the S-VOLs of the consistency groups. The first group with a nonzero result ends
// the walk, and the groups after it get no snapshots.
int32_t disdev_snap_ctg_exe(const sra_ctx_t &cx, sra_req_t *req) {
    for (sra_cfg_group_t *g : req->cfg_groups) {
        if (g->svols.empty()) {
            sra_logf(cx, SRA_VERB,
                     "[disdev_snap_ctg_exe] : CT group [ %s ] for SnapShot is being skipped because of NO entry.",
                     g->name);
            continue;
        }
        sra_logf(cx, SRA_VERB,
                 "[disdev_snap_ctg_exe] : CT group [ %s ] for SnapShot is being discovered for subsequent devices.",
                 g->name);
        int32_t r = ent_snap_exe(cx, &g->svols, req->test_mu);
        if (r != 0) return r;
    }
    return 0;
}

namespace {

// An S-VOL the host may write to already.
bool writable(const sra_ctx_t &cx, const sra_vol_t *v) {
    // SSUS counts as writable only while the replication is not split. When it is,
    // put_target_devices_xml and put_group_snapshot treat an SSUS volume without copies as its own
    // snapshot instead.
    return eq(v->status, "SSWS") || (eq(v->status, "SSUS") && !cx.split);
}

// Callers ask only for a nonzero flag: 2 is read-only, any other value read-write.
const char *stretched_state(int flag) { return flag == 2 ? "read-only" : "read-write"; }

// The device lists stand at one level wherever they are written: inside
// their group's element, and for the volumes of no group right inside
// ReplicatedDevices.
constexpr int DEVICES_LEVEL = 4;

// The attribute that marks a stretched volume or group.
const sra_attr_t STRETCHED("stretchedStorage", "true");

}  // namespace

int32_t put_source_devices_xml(sra_xml_t &x, sra_list_t<sra_vol_t> *vols, int in_group) {
    // set_level hands back the level it replaces; it is restored at the end so that the caller's
    // later elements are indented as before.
    const int was = x.set_level(DEVICES_LEVEL);
    x.open("SourceDevices");
    for (sra_vol_t *v : *vols) {
        sra_attrs_t attrs{{"id", v->ldev}, {"state", v->stretched ? stretched_state(v->stretched) : "read-write"}};
        // Inside a group the mark stands on the ConsistencyGroup element, so it is not repeated on
        // each device.
        if (v->stretched && !in_group) attrs.push_back(STRETCHED);
        x.open("SourceDevice", attrs);
        x.text("Name", v->name);
        // The key is the peer's LDEV. On the other site the same volume is written with its own
        // LDEV as key, and that is how the two reports match.
        x.empty("TargetDevice", {{"key", v->peer_ldev}});
        // A read-only stretched volume is listed without its identity.
        if (v->stretched != 2) xml_identity(x, v->wwn);
        x.close();
    }
    x.close();
    x.set_level(was);
    return 0;
}

namespace {

// A target device's start tag: its key, and the stretched mark outside a
// group.
sra_attrs_t target_attrs(const sra_vol_t *v, int in_group, bool writable_id) {
    sra_attrs_t attrs{{"key", v->ldev}};
    if (writable_id) {
        // The id appears only on a writable target, next to the state; other targets are known by
        // their key alone.
        attrs.emplace_back("id", v->ldev);
        attrs.emplace_back("state", "read-write");
    }
    if (!in_group && v->stretched) attrs.push_back(STRETCHED);
    return attrs;
}

// The group's snapshot, after its target devices: the targets that are not
// writable and have one (or, split, stand for their own).
void put_group_snapshot(const sra_ctx_t &cx, sra_xml_t &x, sra_list_t<sra_vol_t> *vols) {
    // The enclosing elements are opened at the first volume that has something to show, so a group
    // without snapshots writes nothing at all.
    bool opened = false;
    for (sra_vol_t *v : *vols) {
        if (writable(cx, v)) continue;
        // Split, suspended and without a copy: the volume itself serves, and s points at v.
        // Otherwise the first copy found is used, and a volume that has none is left out.
        const bool self = cx.split && eq(v->status, "SSUS") && v->snapshots.empty();
        const sra_vol_t *s = self ? v : v->snapshots.first;
        if (!s) continue;
        if (!opened) {
            opened = true;
            // The first volume that qualifies names the snapshot for the whole group: its copy's
            // group is the id, its own group the recovery point.
            x.open("Snapshot", {{"id", s->group}});
            xml_recovery_point(x, "latest", v->group);
            x.open("TargetDevices");
        }
        x.open("TargetDevice", {{"key", v->ldev}});
        x.open("Snapshot", {{"id", s->ldev}});
        xml_identity(x, s->wwn);
        x.close();
        x.close();
    }
    if (opened) {
        x.close();
        x.close();
    }
}

}  // namespace

// Each volume takes one of four forms, tested in this order: writable already, its own snapshot,
// plain, or with a copy as its snapshot. In a group only the first and third occur here, because
// the group's snapshots follow together after the list.
int32_t put_target_devices_xml(const sra_ctx_t &cx, sra_xml_t &x, sra_list_t<sra_vol_t> *vols, int in_group) {
    const int was = x.set_level(DEVICES_LEVEL);
    x.open("TargetDevices");
    for (sra_vol_t *v : *vols) {
        // A read-only stretched volume (2) is not offered as writable even when its status would
        // allow it; it falls through to the forms below.
        if (writable(cx, v) && v->stretched != 2) {
            x.open("TargetDevice", target_attrs(v, in_group, true));
            x.text("Name", v->name);
            xml_identity(x, v->wwn);
        } else if (!in_group && cx.split && eq(v->status, "SSUS") && v->snapshots.empty()) {
            // The volume stands for its own snapshot.
            x.open("TargetDevice", target_attrs(v, in_group, false));
            x.text("Name", v->name);
            x.open("Snapshot", {{"id", v->ldev}});
            xml_identity(x, v->wwn);
            xml_recovery_point(x, "latest", std::to_string(v->ldev).c_str());
            x.close();
        } else if (in_group || v->snapshots.empty()) {
            x.open("TargetDevice", target_attrs(v, in_group, false));
            x.text("Name", v->name);
            xml_identity(x, v->wwn);
        } else {
            // ent_snap_exe may have found several copies; only the first is reported. The recovery
            // point is named after the target volume's LDEV, not the copy's.
            const sra_vol_t *s = v->snapshots.first;
            x.open("TargetDevice", target_attrs(v, in_group, false));
            x.text("Name", v->name);
            xml_identity(x, v->wwn);
            x.open("Snapshot", {{"id", s->ldev}});
            xml_identity(x, s->wwn);
            xml_recovery_point(x, "latest", std::to_string(v->ldev).c_str());
            x.close();
        }
        // Closes the TargetDevice that whichever branch above has opened; each branch closes its
        // own Snapshot.
        x.close();
    }
    x.close();
    // Written after TargetDevices is closed but before the level is restored, so the group's
    // Snapshot stands beside the list, not inside it.
    if (in_group) put_group_snapshot(cx, x, vols);
    x.set_level(was);
    return 0;
}

// Writes the source side first, then the target side, each with its groups before its single
// volumes. A group that holds both P-VOLs and S-VOLs appears on both sides.
int32_t put_replicated_devices_xml(const sra_ctx_t &cx, sra_req_t *req) {
    sra_xml_t x(cx.out);
    x.begin();
    x.open("ReplicatedDevices");
    bool first = true;
    for (sra_cfg_group_t *g : req->cfg_groups) {
        if (g->pvols.empty()) continue;
        // first stays true until a group with volumes turns up, so the wrapper is opened once and
        // only when needed. The close after the loop tests the same flag, which keeps the elements
        // balanced.
        if (first) x.open("ConsistencyGroups");
        first = false;
        if (g->stretched)
            x.open("ConsistencyGroup", {{"id", g->name}, {"state", stretched_state(g->stretched)}, STRETCHED});
        else
            x.open("ConsistencyGroup", {{"id", g->name}, {"state", "read-write"}});
        x.text("Name", g->name);
        // The group's name serves as the key on both sides, so the TargetGroup written by the
        // other site matches only if the group has the same name there.
        x.empty("TargetGroup", {{"key", g->name}});
        put_source_devices_xml(x, &g->pvols, 1);
        x.close();
    }
    if (!first) x.close();
    if (!req->solo_pvols.empty()) put_source_devices_xml(x, &req->solo_pvols, 0);
    // Reset for the target groups, which use the flag in the same way.
    first = true;
    for (sra_cfg_group_t *g : req->cfg_groups) {
        if (g->svols.empty()) continue;
        if (first) x.open("TargetGroups");
        first = false;
        // The first S-VOL speaks for the state of the whole group. It exists, because groups
        // without S-VOLs were skipped above.
        const sra_vol_t *v = g->svols.first;
        if (g->stretched) {
            // Only flag 1 with a writable first volume gets an id and the read-write state; a
            // group with flag 2 is written with its key and the mark alone.
            if (writable(cx, v) && g->stretched == 1)
                x.open("TargetGroup", {{"key", g->name}, {"id", g->name}, {"state", "read-write"}, STRETCHED});
            else
                x.open("TargetGroup", {{"key", g->name}, STRETCHED});
        } else if (writable(cx, v)) {
            x.open("TargetGroup", {{"key", g->name}, {"id", g->name}, {"state", "read-write"}});
        } else {
            x.open("TargetGroup", {{"key", g->name}});
        }
        x.text("Name", g->name);
        put_target_devices_xml(cx, x, &g->svols, 1);
        x.close();
    }
    if (!first) x.close();
    if (!req->solo_svols.empty()) put_target_devices_xml(cx, x, &req->solo_svols, 0);
    x.close();
    x.end();
    return 0;
}
