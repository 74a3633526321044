// The responses of the group and device operations.
#include <cstdio>
#include <cstring>
#include <string>

#include "sraops.h"

namespace {

// A zero word becomes an empty Success element, and a non-zero word becomes an Error element whose
// code attribute comes from sra_errcode.
void result_elem(sra_xml_t &x, int word) {
    if (word != 0)
        x.empty_tight("Error", {{"code", sra_errcode(word)}});
    else
        x.empty("Success");
}

// Reads sync_id[0], so the pointer must not be null. The result is either the caller's own buffer
// or a literal, so it lasts no longer than the record it came from.
const char *rp_id(const char *sync_id) { return sync_id[0] ? sync_id : "latest"; }

// "failover" -> "FailoverResults".
std::string results_name(const char *name) {
    // Only the first byte changes, and only within 0x60 to 0x7f: 'f' is 0x66 and becomes 0x46,
    // 'F'. A name that already starts with a capital keeps it, and an empty name gives plain
    // "Results".
    std::string s = name;
    if (!s.empty() && static_cast<unsigned char>(s[0]) >= 0x60 && static_cast<unsigned char>(s[0]) <= 0x7f)
        s[0] = static_cast<char>(s[0] - 0x20);
    return s + "Results";
}

// Leaves the results element open, so every function that calls this must balance its own open and
// close calls and finish with frame_close.
void frame_open(sra_xml_t &x, const sra_req_t *req) {
    x.begin();
    x.open(results_name(req->name).c_str());
}

void frame_close(sra_xml_t &x) {
    x.close();
    x.end();
}

}  // namespace

// Writes the body of a successful test failover group. The caller has already opened TargetGroup
// and closes it afterwards.
void put_group_snapshot_xml(sra_xml_t &x, sra_group_t *g) {
    std::vector<sra_dev_t *> devs = sra_devs(g->devices);
    // devs.front() below needs at least one device, because the snapshot ID is the group name held
    // by the first one. A group without devices gets no body.
    if (devs.empty()) return;
    x.open("Snapshot", {{"id", devs.front()->group}});
    // The recovery point is written once for the group, from the group's own sync ID and key. The
    // devices below carry only their identity.
    xml_recovery_point(x, rp_id(g->sync_id), g->key);
    x.open("TargetDevices");
    for (sra_dev_t *d : devs) {
        x.open("TargetDevice", {{"key", d->key}});
        x.open("Snapshot", {{"id", d->ldev}});
        xml_identity(x, d->wwn);
        x.close();
        x.close();
    }
    x.close();
    x.close();
}

// The failover counterpart of put_group_snapshot_xml. There is no Snapshot wrapper, so the
// recovery point and the devices sit directly under the TargetGroup that the caller opened.
void put_group_replica_xml(sra_xml_t &x, sra_group_t *g) {
    std::vector<sra_dev_t *> devs = sra_devs(g->devices);
    if (devs.empty()) return;
    xml_recovery_point(x, rp_id(g->sync_id), g->key);
    x.open("TargetDevices");
    for (sra_dev_t *d : devs) {
        x.open("TargetDevice", {{"key", d->key}, {"id", d->ldev}, {"state", "read-write"}});
        xml_identity(x, d->wwn);
        x.close();
    }
    x.close();
}

int put_target_results_xml(const sra_ctx_t &cx, sra_req_t *req) {
    sra_xml_t x(cx.out);
    frame_open(x, req);
    std::vector<sra_group_t *> groups = sra_groups(req);
    if (!groups.empty()) {
        x.open("TargetGroups");
        for (sra_group_t *g : groups) {
            const bool has_devs = !g->devices.empty();
            if (req->cmd == SRA_FAILOVER && has_devs)
                x.open("TargetGroup", {{"key", g->key}, {"id", g->key}, {"state", "read-write"}});
            else
                x.open("TargetGroup", {{"key", g->key}});
            // The group's own word decides. When it is non-zero, one Error stands in for the whole
            // body and no device of the group is listed.
            if (g->result != 0)
                result_elem(x, g->result);
            else if (req->cmd == SRA_TEST_FAILOVER_START)
                put_group_snapshot_xml(x, g);
            else if (req->cmd == SRA_FAILOVER)
                put_group_replica_xml(x, g);
            else
                x.empty("Success");
            x.close();
        }
        x.close();
    }
    // These are the devices attached to the request itself, not those inside its groups, so each
    // one answers with its own result, sync ID and key.
    std::vector<sra_dev_t *> devs = sra_devs(req->devices);
    if (!devs.empty()) {
        x.open("TargetDevices");
        for (sra_dev_t *d : devs) {
            if (req->cmd == SRA_FAILOVER)
                x.open("TargetDevice", {{"key", d->key}, {"id", d->ldev}, {"state", "read-write"}});
            else
                x.open("TargetDevice", {{"key", d->key}});
            if (d->result != 0) {
                result_elem(x, d->result);
            } else if (req->cmd == SRA_TEST_FAILOVER_START) {
                x.open("Snapshot", {{"id", d->ldev}});
                xml_identity(x, d->wwn);
                // For a single device the recovery point follows the identity, whereas
                // put_group_snapshot_xml writes it ahead of the devices.
                xml_recovery_point(x, rp_id(d->sync_id), d->key);
                x.close();
            } else if (req->cmd == SRA_FAILOVER) {
                xml_identity(x, d->wwn);
                xml_recovery_point(x, rp_id(d->sync_id), d->key);
            } else {
                x.empty("Success");
            }
            x.close();
        }
        x.close();
    }
    frame_close(x);
    return 0;
}

// elem is the singular element name and the list element is made by adding an "s", so
// "SourceDevice" is wrapped in "SourceDevices". Groups and devices both get a bare Success or
// Error here.
int put_device_results_xml(const sra_ctx_t &cx, sra_req_t *req, const char *elem) {
    sra_xml_t x(cx.out);
    frame_open(x, req);
    std::vector<sra_group_t *> groups = sra_groups(req);
    if (!groups.empty()) {
        x.open("ConsistencyGroups");
        for (sra_group_t *g : groups) {
            x.open("ConsistencyGroup", {{"id", g->key}});
            result_elem(x, g->result);
            x.close();
        }
        x.close();
    }
    std::vector<sra_dev_t *> devs = sra_devs(req->devices);
    if (!devs.empty()) {
        x.open((std::string(elem) + "s").c_str());
        for (sra_dev_t *d : devs) {
            x.open(elem, {{"id", d->key}});
            result_elem(x, d->result);
            x.close();
        }
        x.close();
    }
    frame_close(x);
    return 0;
}

namespace {

// Writes the state of one synchronisation. A syncOnce answer is inProgress whatever the progress,
// while a query turns complete once progress reaches 100.
void device_sync(sra_xml_t &x, const sra_req_t *req, const char *sync_id, int progress) {
    const bool in_progress = req->cmd == SRA_SYNC_ONCE || progress < 100;
    x.open("DeviceSync", {{"id", sync_id}, {"status", in_progress ? "inProgress" : "complete"}});
    if (in_progress) {
        // Capped at 99 so that an element marked inProgress does not claim to be finished:
        // syncOnce with progress 100 reports 99, and a query at 100 skips this block.
        x.text("Progress", std::to_string(progress > 99 ? 99 : progress));
        x.text("RemainingTimeEstimate", "100");
    }
    x.close();
}

}  // namespace

int put_sync_results_xml(const sra_ctx_t &cx, sra_req_t *req) {
    sra_xml_t x(cx.out);
    frame_open(x, req);
    std::vector<sra_group_t *> groups = sra_groups(req);
    if (!groups.empty()) {
        // The kind selects the attribute as well as the element name: a consistency group is
        // identified by id, a target group by key. The same split applies to source and target
        // devices below.
        const bool cg = req->group_kind == SRA_CONSISTENCY_GROUPS;
        x.open(cg ? "ConsistencyGroups" : "TargetGroups");
        for (sra_group_t *g : groups) {
            if (cg)
                x.open("ConsistencyGroup", {{"id", g->key}});
            else
                x.open("TargetGroup", {{"key", g->key}});
            // An Error replaces the DeviceSync element, so progress is reported only for entries
            // whose word is zero.
            if (g->result != 0)
                result_elem(x, g->result);
            else
                device_sync(x, req, g->sync_id, g->progress);
            x.close();
        }
        x.close();
    }
    std::vector<sra_dev_t *> devs = sra_devs(req->devices);
    if (!devs.empty()) {
        const bool src = req->device_kind == SRA_SOURCE_DEVICES;
        x.open(src ? "SourceDevices" : "TargetDevices");
        for (sra_dev_t *d : devs) {
            if (src)
                x.open("SourceDevice", {{"id", d->key}});
            else
                x.open("TargetDevice", {{"key", d->key}});
            if (d->result != 0)
                result_elem(x, d->result);
            else
                device_sync(x, req, d->sync_id, d->progress);
            x.close();
        }
        x.close();
    }
    frame_close(x);
    return 0;
}
