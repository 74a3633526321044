// The responses of the group and device operations.
#include <cstdio>
#include <cstring>
#include <string>

#include "sraops.h"

namespace {

// One line of the response at the given indent.
void W(int indent, const std::string &text) { xml_line(indent, text.c_str()); }

std::string ea(const char *s) { return xml_esc(s, true); }

void result_elem(int indent, int word) {
    if (word != 0) W(indent, "<Error code=\"" + std::to_string(sra_errcode(word)) + "\"/>");
    else W(indent, "<Success />");
}

const char *rp_id(const char *sync_id) { return sync_id[0] ? sync_id : "latest"; }

// "failover" -> "FailoverResults".
std::string results_name(const char *name) {
    std::string s = name;
    if (!s.empty() && static_cast<unsigned char>(s[0]) >= 0x60 && static_cast<unsigned char>(s[0]) <= 0x7f)
        s[0] = static_cast<char>(s[0] - 0x20);
    return xml_esc(s) + "Results";
}

void frame_open(sra_req_t *req) {
    xml_begin();
    W(2, "<" + results_name(req->name) + ">");
}

void frame_close(sra_req_t *req) {
    W(2, "</" + results_name(req->name) + ">");
    xml_end();
}

}  // namespace

void put_group_snapshot_xml(sra_group_t *g) {
    std::vector<sra_dev_t *> devs = sra_devs(g->devices);
    if (devs.empty()) return;
    W(8, "<Snapshot id=\"" + ea(devs.front()->group) + "\">");
    xml_recovery_point(10, rp_id(g->sync_id), g->key);
    W(10, "<TargetDevices>");
    for (sra_dev_t *d : devs) {
        W(12, "<TargetDevice key=\"" + ea(d->key) + "\">");
        W(14, "<Snapshot id=\"" + std::to_string(d->ldev) + "\">");
        xml_identity(16, d->wwn);
        W(14, "</Snapshot>");
        W(12, "</TargetDevice>");
    }
    W(10, "</TargetDevices>");
    W(8, "</Snapshot>");
}

void put_group_replica_xml(sra_group_t *g) {
    std::vector<sra_dev_t *> devs = sra_devs(g->devices);
    if (devs.empty()) return;
    xml_recovery_point(8, rp_id(g->sync_id), g->key);
    W(8, "<TargetDevices>");
    for (sra_dev_t *d : devs) {
        W(10, "<TargetDevice key=\"" + ea(d->key) + "\" id=\"" + std::to_string(d->ldev) + "\" state=\"read-write\">");
        xml_identity(12, d->wwn);
        W(10, "</TargetDevice>");
    }
    W(8, "</TargetDevices>");
}

int put_target_results_xml(sra_req_t *req) {
    frame_open(req);
    std::vector<sra_group_t *> groups = sra_groups(req);
    if (!groups.empty()) {
        W(4, "<TargetGroups>");
        for (sra_group_t *g : groups) {
            const bool has_devs = !g->devices.empty();
            if (req->cmd == SRA_FAILOVER && has_devs)
                W(6, "<TargetGroup key=\"" + ea(g->key) + "\" id=\"" + ea(g->key) + "\" state=\"read-write\">");
            else
                W(6, "<TargetGroup key=\"" + ea(g->key) + "\">");
            if (g->result != 0) result_elem(8, g->result);
            else if (req->cmd == SRA_TEST_FAILOVER_START)
                put_group_snapshot_xml(g);
            else if (req->cmd == SRA_FAILOVER)
                put_group_replica_xml(g);
            else W(8, "<Success />");
            W(6, "</TargetGroup>");
        }
        W(4, "</TargetGroups>");
    }
    std::vector<sra_dev_t *> devs = sra_devs(req->devices);
    if (!devs.empty()) {
        W(4, "<TargetDevices>");
        for (sra_dev_t *d : devs) {
            if (req->cmd == SRA_FAILOVER)
                W(6, "<TargetDevice key=\"" + ea(d->key) + "\" id=\"" + std::to_string(d->ldev) +
                         "\" state=\"read-write\">");
            else
                W(6, "<TargetDevice key=\"" + ea(d->key) + "\">");
            if (d->result != 0) {
                result_elem(8, d->result);
            } else if (req->cmd == SRA_TEST_FAILOVER_START) {
                W(8, "<Snapshot id=\"" + std::to_string(d->ldev) + "\">");
                xml_identity(10, d->wwn);
                xml_recovery_point(10, rp_id(d->sync_id), d->key);
                W(8, "</Snapshot>");
            } else if (req->cmd == SRA_FAILOVER) {
                xml_identity(8, d->wwn);
                xml_recovery_point(8, rp_id(d->sync_id), d->key);
            } else {
                W(8, "<Success />");
            }
            W(6, "</TargetDevice>");
        }
        W(4, "</TargetDevices>");
    }
    frame_close(req);
    return 0;
}

int put_device_results_xml(sra_req_t *req, const char *elem) {
    frame_open(req);
    std::vector<sra_group_t *> groups = sra_groups(req);
    if (!groups.empty()) {
        W(4, "<ConsistencyGroups>");
        for (sra_group_t *g : groups) {
            W(6, "<ConsistencyGroup id=\"" + ea(g->key) + "\">");
            result_elem(8, g->result);
            W(6, "</ConsistencyGroup>");
        }
        W(4, "</ConsistencyGroups>");
    }
    std::vector<sra_dev_t *> devs = sra_devs(req->devices);
    if (!devs.empty()) {
        W(4, std::string("<") + elem + "s>");
        for (sra_dev_t *d : devs) {
            W(6, std::string("<") + elem + " id=\"" + ea(d->key) + "\">");
            result_elem(8, d->result);
            W(6, std::string("</") + elem + ">");
        }
        W(4, std::string("</") + elem + "s>");
    }
    frame_close(req);
    return 0;
}

namespace {

void device_sync(const sra_req_t *req, const char *sync_id, int progress) {
    const bool in_progress = req->cmd == SRA_SYNC_ONCE || progress < 100;
    W(8, "<DeviceSync id=\"" + ea(sync_id) + "\" status=\"" + (in_progress ? "inProgress" : "complete") + "\">");
    if (in_progress) {
        W(10, "<Progress>" + std::to_string(progress > 99 ? 99 : progress) + "</Progress>");
        W(10, "<RemainingTimeEstimate>100</RemainingTimeEstimate>");
    }
    W(8, "</DeviceSync>");
}

}  // namespace

int put_sync_results_xml(sra_req_t *req) {
    frame_open(req);
    std::vector<sra_group_t *> groups = sra_groups(req);
    if (!groups.empty()) {
        const char *gk = req->group_kind == SRA_CONSISTENCY_GROUPS ? "Consistency" : "Target";
        const char *start = req->group_kind == SRA_CONSISTENCY_GROUPS ? "ConsistencyGroup id" : "TargetGroup key";
        W(4, std::string("<") + gk + "Groups>");
        for (sra_group_t *g : groups) {
            W(6, std::string("<") + start + "=\"" + ea(g->key) + "\">");
            if (g->result != 0) result_elem(8, g->result);
            else device_sync(req, g->sync_id, g->progress);
            W(6, std::string("</") + gk + "Group>");
        }
        W(4, std::string("</") + gk + "Groups>");
    }
    std::vector<sra_dev_t *> devs = sra_devs(req->devices);
    if (!devs.empty()) {
        const char *dk = req->device_kind == SRA_SOURCE_DEVICES ? "Source" : "Target";
        const char *start = req->device_kind == SRA_SOURCE_DEVICES ? "SourceDevice id" : "TargetDevice key";
        W(4, std::string("<") + dk + "Devices>");
        for (sra_dev_t *d : devs) {
            W(6, std::string("<") + start + "=\"" + ea(d->key) + "\">");
            if (d->result != 0) result_elem(8, d->result);
            else device_sync(req, d->sync_id, d->progress);
            W(6, std::string("</") + dk + "Device>");
        }
        W(4, std::string("</") + dk + "Devices>");
    }
    frame_close(req);
    return 0;
}
