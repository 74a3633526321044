// What an array keeps of quality of service (feature_qos.cpp): the limits,
// alert times and last alerts of LDEVs and QoS groups, the groups' members,
// and the monitor values both report.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace sim {

struct QosSettings {
    int state = 1;                          // the reply's state byte (2: not applicable)
    std::map<std::string, uint32_t, std::less<>> v;   // by the -p option names: upper_target_io, ...
    uint32_t upper_notice[2] = {0, 0}, lower_notice[2] = {0, 0}, response_notice[2] = {0, 0};   // local, UTC
};
struct QosMonitor {
    bool given = false;
    int state = 1;
    uint32_t rcv = 0, rcv_kb = 0, io = 0, kb = 0;
    uint64_t resp = 0;
    uint32_t time[2] = {0, 0};               // local, UTC
};
struct QosGroup {
    QosSettings set;
    QosMonitor mon;
    std::set<int> ldevs;
};
struct QosArray {
    std::map<int, QosSettings> ldevs;        // LDEV -> its settings
    std::map<int, QosMonitor> ldev_mon;
    std::map<int, QosGroup> groups;          // group ID -> the group
    int per_page = 0;                        // entries a page holds (qos-perpage); 0: the page's room
    bool offered = true;                     // the array offers QoS groups and their monitors (qos-groups on|off)
    int group_of(int ldev) const {
        for (auto &[id, g] : groups)
            if (g.ldevs.count(ldev)) return id;
        return -1;
    }
};

}  // namespace sim
