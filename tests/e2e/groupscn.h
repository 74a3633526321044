// A group G of n devices across two arrays, as the end-to-end tests and the
// benchmarks build it: its simulator scenario, the two instances'
// configurations, and the site of both managers in front of arraysim.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "mgrinst.h"

namespace mgrtest {

// LUNs per target of a group of n devices: 200, more where the targets a
// configuration line may name (0..30) would not hold them.
inline int group_per_target(int n) { return n <= 6000 ? 200 : (n + 30) / 31; }

// Two arrays for a group of n devices: 64015 (port 0, LDEVs 0x1000 + i) and
// 64016 (port 1, LDEVs 0x2000 + i), device i on target i / per and LUN
// i % per + 1 (per: group_per_target); with paired, each volume of 64015 the
// P-VOL of a pair with its twin on 64016.
inline std::string group_scenario(int n, bool paired) {
    const int per = group_per_target(n);
    auto hex = [](int v) {
        char b[16];
        snprintf(b, sizeof b, "0x%x", v);
        return std::string(b);
    };
    std::string s;
    for (int a = 0; a < 2; a++) {
        int serial = a ? 64016 : 64015, base = a ? 0x2000 : 0x1000;
        s += "array " + std::to_string(serial) + "\nfamily 01\ngen 5\nlevels 8 3\nattr 0x00\nmaxlun 2048\n";
        s += "port " + std::to_string(a) + "\nldev " + hex(a ? 0x2ff : 0x1ff) + " cmddev\n";
        s += "lun " + hex(a ? 0x2ff : 0x1ff) + " " + std::to_string(a) + " 0 0\n";
        for (int i = 0; i < n; i++) {
            s += "ldev " + hex(base + i) + "\n";
            s += "lun " + hex(base + i) + " " + std::to_string(a) + " " + std::to_string(i / per) + " " +
                 std::to_string(i % per + 1) + "\n";
            if (!a && paired) s += "pair " + hex(base + i) + " 64016 " + hex(0x2000 + i) + " status=pair fence=never\n";
        }
        s += "\n";
    }
    return s;
}

// The configuration of one instance for that group G (devices d0 .. d<n-1>).
inline std::string group_conf(int own, int peer, const std::string &cmddev, const std::string &port, int n) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n" + cmddev +
                    "\nKLIVM_DEV\n";
    const int per = group_per_target(n);
    for (int i = 0; i < n; i++)
        c += "G d" + std::to_string(i) + " " + port + " " + std::to_string(i / per) + " " + std::to_string(i % per + 1) +
             "\n";
    return c + "KLIVM_INST\nG 127.0.0.1 " + std::to_string(peer) + "\n";
}

// An absolute path as the test harness takes scenarios: relative to the
// source tree.
inline std::string from_source(const std::string &abs) {
    std::string up;
    for (const char *c = KLIVM_SOURCE_DIR; *c; c++)
        if (*c == '/') up += "../";
    return up + abs.substr(1);
}

// The site: the scenario in a root of its own, the instances' configurations,
// both started (with the environment more).
struct GroupSite {
    e2e::TempRoot scn_dir;
    std::unique_ptr<Inst> in;
    bool start(int n, bool paired, const e2e::Env &more = {}) {
        int p0 = free_udp_port(), p1 = free_udp_port();
        while (p1 == p0) p1 = free_udp_port();
        scn_dir.write("arrays.scn", group_scenario(n, paired));
        in = std::make_unique<Inst>(group_conf(p0, p1, "/dev/sim/64015-01ff", "CL1-A", n), true,
                                             from_source(scn_dir.file("arrays.scn")));
        in->root().write("etc/klivm1.conf", group_conf(p1, p0, "/dev/sim/64016-02ff", "CL1-B", n));
        return in->start({"0"}, more).status == 0 && in->start({"1"}, more).status == 0;
    }
};

}  // namespace mgrtest
