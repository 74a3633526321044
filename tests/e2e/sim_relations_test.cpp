// The example site stays whole: through the real arrcfg and managers on
// examples/site/arrays.scn, an order that an array refuses because it would
// leave an object pointing at nothing (a delete of what something uses, a
// register on a port or volume of the wrong kind, a change of a port under
// its users) ends with the array's sense data and its text, and leaves the
// arrays as they were; a delete that takes its dependants with it leaves
// nothing of them in any view.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mgrinst.h"
#include "simstate.h"
#include "ssbcodes.h"

using namespace mgrtest;

namespace {

using simstate::has;
using simstate::hex4;

std::string port_name(int n) {
    char b[16];
    snprintf(b, sizeof b, "CL%d-%c", n / 16 + 1, 'A' + n % 16);
    return b;
}

// Instances 0 and 1 on 64015 and 64016 (allowed to change them,
// KLIVMCAPLUNM), 3 on 64017 and 4 on 64018 (admin's login stored), on the
// clock of the simulator, which moves on whenever everything waits (the
// iSCSI probes run in simulated time).
struct Site : Inst {
    Site() : Inst("KLIVM_MON\n", false, "examples/site/arrays.scn") {
        drive_all();
        const std::pair<const char *, const char *> units[] = {
            {"0", "64015-01ff"}, {"1", "64016-02ff"}, {"3", "64017-03ff"}, {"4", "64018-07ff"}};
        for (auto &[n, dev] : units)
            root().write(std::string("etc/klivm") + n + ".conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(free_udp_port()) +
                                                                      " 1000 3000\nKLIVM_CMD\n/dev/sim/" + dev + "\n");
        Result r = start({"0", "1", "3", "4"}, {{"KLIVMCAPLUNM", "1"}});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const char *i : {"-I3", "-I4"}) {
            r = arrcfg({i, "-login", "admin", "adm1n-pw"});
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
    Result arrcfg(const std::vector<std::string> &args) {
        std::vector<std::string> argv{e2e::bin("bin/arrcfg")};
        argv.insert(argv.end(), args.begin(), args.end());
        // The drive operations of 64018 take no one-time password.
        const e2e::Env e = env({{"KLIVMINST", "0"}, {"KLIVC_DRIVEOPERATION", "1"}});
        const std::vector<pid_t> w = waiting_set();
        return e2e::run_driven(sim(), argv, e, 100, [w] { return w; }, 60000);
    }
    Result order(const std::string &line) { return arrcfg(simstate::order_words(line)); }
    // What the arrays keep, but their account of the exchanges: the blocks
    // held at the command block addresses, the outcomes of request IDs and
    // where the IDs go on (a refused order records nothing); after orders
    // that were taken, the commands they recorded too.
    std::string state() { return simstate::state_but(sim(), {"held ", "lasterr ", "lasterr-req ", "reqid-next "}); }
    std::string settings() {
        return simstate::state_but(sim(), {"held ", "lasterr ", "lasterr-req ", "reqid-next ", "recorded "});
    }
    std::string save(const std::string &name) {
        const std::string f = root().file(name + ".state");
        EXPECT_EQ(sim().ctl_line("save " + f), "ok\n");
        return f;
    }
    void load(const std::string &f) { ASSERT_EQ(sim().ctl_line("load " + f), "ok\n"); }
    // Orders and simulator lines ("ctl <line>") that must be taken.
    bool make(const std::vector<std::string> &lines) {
        for (const auto &l : lines) {
            if (l.rfind("ctl ", 0) == 0) {
                Result c = sim().ctl(l.substr(4));
                if (c.status != 0) return ADD_FAILURE() << l << "\n" << c.err, false;
                continue;
            }
            Result b = order(l);
            if (b.status != 0) return ADD_FAILURE() << l << "\n" << b.out << b.err, false;
        }
        return true;
    }
};

// A refusal by the array, with the text of its code; the code (0: none).
uint16_t refused(const Result &r) {
    EXPECT_EQ(r.status, 221) << r.out << r.err;
    std::smatch m;
    if (!std::regex_search(r.err, m, std::regex("SSB=0x([0-9A-F]{4}),0x[0-9A-F]{4} on Serial#"))) {
        ADD_FAILURE() << "no sense data: " << r.err;
        return 0;
    }
    const uint16_t ssb = uint16_t(std::stoul(m[1].str(), nullptr, 16));
    const sim::SsbCode *c = sim::ssb_code(ssb);
    if (!c) {
        ADD_FAILURE() << "a code of no refusal: " << m[1].str();
        return ssb;
    }
    EXPECT_TRUE(has(r.err, std::string("CAUSE : ") + c->text + "\n")) << r.err;
    return ssb;
}

// The instance of an array's orders.
std::string on(const std::string &serial) {
    static const std::map<std::string, std::string> inst{{"64015", "-I0"}, {"64016", "-I1"}, {"64017", "-I3"}, {"64018", "-I4"}};
    return inst.at(serial);
}

// A port of the state: its type, attribute and mode.
struct PortOf {
    std::string serial;
    int n = 0, type = 2, attr = 1;
    bool nvme = false;
};
std::vector<PortOf> ports_of(const std::string &state) {
    std::vector<PortOf> v;
    std::string serial;
    for (const auto &l : e2e::lines_of(state)) {
        const std::vector<std::string> w = e2e::words(l);
        if (w.size() >= 2 && w[0] == "array") serial = w[1];
        if (w.size() < 2 || w[0] != "port") continue;
        PortOf p{serial, std::stoi(w[1])};
        for (const auto &x : w) {
            if (x.rfind("type=", 0) == 0) p.type = std::stoi(x.substr(5));
            if (x.rfind("attr=", 0) == 0) p.attr = std::stoi(x.substr(5));
            if (x == "mode=nvme") p.nvme = true;
        }
        v.push_back(p);
    }
    return v;
}

// The rows of the sweep: an order with what it needs made first, and the
// code the array refuses it with (0: any code of the table).
struct Row {
    std::string what;
    std::vector<std::string> before;
    std::string order;
    uint16_t ssb = 0;
};

// What the site holds besides its own objects for the sweep: a thin volume,
// a snapshot, LDEV, copy and QoS groups, an external group with an LDEV,
// remote paths, an iSCSI target, an NVM subsystem with a port, a host NQN,
// a namespace and its path, and a pool that takes no snapshots.
const std::vector<std::string> kUsers = {
    "-a reg -o ldev -ppid 0 -pldev 0x121 -psize 1G",
    "-a reg -o snap -pldev 0x100 -pname sweep -ppid 0",
    "-a reg -o ldevgrp -pname sg d1 -pldev 0x101",
    "-a reg -o ldevgrp -pname sg2 d1 -pldev 0x103",
    "-a reg -o copygrp -pname scg sg sg2",
    "-a reg -o qos_grp -pqos_grp_id 1 -prequest_id auto",
    "-a reg -o qos_grp -pqos_grp_id 1 -pldev 0x103 -prequest_id auto",
    "-a reg -o egrp -ppthg 1 -pegrp 01-01 -pport CL1-E -pwwn 500005e0,00005301 -plun 0",
    "-a reg -o ldev -pegrp 01-01 -pldev 0x130 -psize 1G",
    "-a reg -o rcu -pcuf 64016 T4 1 -pmport CL1-C -prport CL1-C",
    "-a reg -o etar -pport CL4-E -pipaddr 192.0.2.111 -piqn iqn.2024-01.example:storage1",
    "-I3 -a reg -o nvm_subsystem -pnvm_subsystem_id 1 -pnvm_subsystem_name sweep -prequest_id auto",
    "-I3 -a reg -o nvm_subsystem_port -pnvm_subsystem_id 1 -pport CL2-A -prequest_id auto",
    "-I3 -a reg -o host_nqn -pnvm_subsystem_id 1 -phost_nqn nqn.2024-01.example:h1 -prequest_id auto",
    "-I3 -a reg -o namespace -pnvm_subsystem_id 1 -pldev 0x100 -pns_id 1 -prequest_id auto",
    "-I3 -a reg -o namespace_path -pnvm_subsystem_id 1 -pns_id 1 -phost_nqn nqn.2024-01.example:h1 -prequest_id auto",
    "ctl cfg 64016 ldev 0x2a0",
    "ctl jnl 64015 pool 7 name=nosnap snap=0",
};

// The delete of an object the control "uses" lists, as arrcfg gives it
// ("" when the array's instance cannot order it); a group's LDEVs come from
// its list.
std::string delete_of(Site &s, const std::string &serial, const std::vector<std::string> &w) {
    const std::string &kind = w[1], i = on(serial);
    if (kind == "ldev") return i + " -a del -o ldev -pldev " + w[2];
    if (kind == "pool") return i + " -a del -o pool -ppid " + w[2];
    if (kind == "journal") return i + " -a del -o jnl -pjid " + w[2];
    if (kind == "egrp" || kind == "pgrp") {
        int g = 0, sg = 0;
        sscanf(w[2].c_str(), "%d-%d", &g, &sg);
        char b[32];
        snprintf(b, sizeof b, "%02d-%02d", g, sg);
        if (kind == "egrp") return i + " -a del -o egrp -pegrp " + b;
        return serial == "64018" ? i + " -a del -o rgrp -prgrp " + w[2] : "";   // a login's capability
    }
    if (kind == "ldevgrp") {
        std::string ldevs;
        for (const auto &l : e2e::lines_of(s.order(i + " -a qry -o ldevgrp -pname " + w[2]).out)) {
            const std::vector<std::string> x = e2e::words(l);
            if (x.size() == 4 && x[0] == w[2]) ldevs += " " + x[2];
        }
        return i + " -a del -o ldevgrp -pname " + w[2] + " -pldev" + ldevs;
    }
    if (kind == "qosgrp") return i + " -a del -o qos_grp -pqos_grp_id " + w[2] + " -prequest_id auto";
    if (kind == "nvm") return i + " -a del -o nvm_subsystem -pnvm_subsystem_id " + w[2] + " -prequest_id auto";
    if (kind == "ns") return i + " -a del -o namespace -pnvm_subsystem_id " + w[2] + " -pns_id " + w[3] + " -prequest_id auto";
    if (kind == "nqn") return i + " -a del -o host_nqn -pnvm_subsystem_id " + w[2] + " -phost_nqn " + w[3] + " -prequest_id auto";
    if (kind == "pathgrp") return "";   // it goes with its last external group; its last path is a named row
    ADD_FAILURE() << "no delete of a " << kind;
    return "";
}

// The attributes (TAR 1, MCU 2, RCU 3, ELUN 4) each use of a port takes.
const std::map<std::string, std::set<int>> kTakes = {
    {"lun-path", {1}},    {"host-group", {1}}, {"login", {1}},          {"remote-path", {2}},
    {"remote-path-in", {3}}, {"external-path", {4}}, {"iscsi-target", {1, 2, 3, 4}}, {"subsystem-port", {1, 2, 3, 4}},
};
const char *const kAttrWords[] = {"", "TAR", "MCU", "RCU", "ELUN"};

// The registers that a used LDEV does not take: each use's word, and the
// registers it keeps off the volume.
const std::map<std::string, std::set<std::string>> kKeepsOff = {
    {"command-device", {"journal", "pool", "svol", "namespace"}},
    {"lun-path", {"journal", "pool", "svol", "namespace"}},
    {"journal-volume", {"journal", "pool", "svol", "namespace", "lun"}},
    {"pool-volume", {"journal", "pool", "svol", "namespace", "lun"}},
    {"snapshot", {"journal", "pool", "svol"}},
    {"snapshot-svol", {"journal", "pool", "svol"}},
    {"pair", {"journal", "pool", "svol"}},
    {"namespace", {"journal", "pool", "svol", "namespace", "lun"}},
    {"ldev-group", {"journal", "pool"}},
    {"qos-group", {"journal", "pool"}},
    {"quorum-disk", {"journal", "pool", "svol"}},
};

// A free LDEV of each array, which a snapshot for the S-VOL maps is made of
// (but on 64017, which has no pool), and a target port of it for the LUN maps.
const std::map<std::string, std::pair<std::string, std::string>> kFree = {
    {"64015", {"0x102", "CL1-A"}}, {"64016", {"0x2a0", "CL1-B"}}, {"64017", {"200", "CL1-A"}}, {"64018", {"1001", "CL1-A"}}};

// The register of a kind on a used LDEV ("" when the array has none).
std::string register_on(const std::string &serial, const std::string &kind, const std::string &ldev) {
    const std::string i = on(serial);
    const auto &[free, port] = kFree.at(serial);
    if (kind == "journal") return i + " -a reg -o jnl -pjid 9 -pldev " + ldev;
    if (kind == "pool") return i + " -a reg -o pool -ppid 9 -pname sweep9 -pldev " + ldev;
    if (kind == "lun") return i + " -a reg -o lun -pport " + port + "-0 -plun 99 -pldev " + ldev;
    if (kind == "svol" && serial != "64017") return i + " -a map -o snap -pldev " + free + " " + ldev + " -pname svols";
    if (kind == "namespace" && serial == "64017")
        return i + " -a reg -o namespace -pnvm_subsystem_id 1 -pldev " + ldev + " -pns_id auto -prequest_id auto";
    return "";
}

}  // namespace

// One table: the orders of the round that first found the site's
// inconsistencies as its named rows, then, generated from what the site
// holds (the simulator's control "uses" lists what stands on each object),
// the delete of every object in use, the change of every used port to each
// attribute or mode its users do not take, and every register on a port or
// volume of the wrong kind. Each is refused with the array's text and leaves
// the arrays as they were.
TEST(SimRelations, EveryOrderThatWouldBreakTheSiteIsRefused) {
    Site s;
    std::vector<Row> rows = {
        {"a journal's only volume", {}, "-a del -o ldev -pldev 0x1f0", sim::SSB_VOL_IN_USE},
        {"a pool's volume", {}, "-a del -o ldev -pldev 0x1f8", sim::SSB_VOL_IN_USE},
        {"a pool that holds a thin LDEV", {"-a reg -o ldev -ppid 0 -pldev 0x121 -psize 1G"}, "-a del -o pool -ppid 0",
         sim::SSB_CFG_IN_USE},
        {"a pool that holds a snapshot pair",
         {"-a reg -o pool -ppid 1 -pname sp -pldev 0x1f9", "-a reg -o snap -pldev 0x100 -pname t1 -ppid 1"},
         "-a del -o pool -ppid 1", sim::SSB_CFG_IN_USE},
        {"a journal's last volume under the pair that copies through it", {}, "-I4 -a del -o jnl -pjid 5 -pldev 270",
         sim::SSB_CFG_IN_USE},
        {"a pool's last volume under its thin LDEV", {}, "-I4 -a del -o pool -ppid 20 -pldev 371", sim::SSB_CFG_IN_USE},
        {"a pool's last parity group under its thin LDEV",
         {"-I4 -a reg -o pool -ppid 3 -prgrp 33-16", "-I4 -a reg -o ldev -ppid 3 -pldev 1002 -psize 1G"},
         "-I4 -a del -o pool -ppid 3 -prgrp 33-16", sim::SSB_CFG_IN_USE},
        {"an external group's last path",
         {"-a reg -o egrp -ppthg 1 -pegrp 01-01 -pport CL1-E -pwwn 500005e0,00005301 -plun 0"},
         "-a del -o path -ppthg 1 -pport CL1-E -pwwn 500005e0,00005301", sim::SSB_CFG_IN_USE},
        {"a LUN path on an MCU port", {}, "-a reg -o lun -pport CL1-C-0 -plun 9 -pldev 0x100", sim::SSB_PORT_ATTR},
        {"a LUN path on an external-storage port", {}, "-a reg -o lun -pport CL1-E-0 -plun 9 -pldev 0x100",
         sim::SSB_PORT_ATTR},
        {"the attribute of the port of group G's LUN paths and a logged-in host", {}, "-a set -o port -pport CL1-A -pattr MCU",
         sim::SSB_PORT_IN_USE},
        {"a port speed of 7 Gbit/s", {}, "-a set -o port -pport CL1-A -pspd 7", sim::SSB_CFG_PARAM},
        {"an iSCSI target on a Fibre port", {},
         "-a reg -o etar -pport CL1-A -pipaddr 192.0.2.111 -piqn iqn.2024-01.example:storage1", sim::SSB_NOT_ISCSI},
        {"an iSCSI target that the portal does not offer", {},
         "-a reg -o etar -pport CL4-E -pipaddr 192.0.2.111 -piqn iqn.2024-01.example:elsewhere", sim::SSB_NO_PORTAL},
        {"a ping from a Fibre port", {}, "-a conn -o wwn -pport CL1-A -pipaddr 192.0.2.111", sim::SSB_NOT_ISCSI},
        {"a discovery at an address without a portal", {}, "-a conn -o etar -pport CL4-E -pipaddr 192.0.2.99",
         sim::SSB_NO_PORTAL},
        {"a namespace of the command device",
         {"-I3 -a reg -o nvm_subsystem -pnvm_subsystem_id 1 -prequest_id auto"},
         "-I3 -a reg -o namespace -pnvm_subsystem_id 1 -pldev 0x3ff -pns_id auto -prequest_id auto", sim::SSB_LDEV_IN_USE},
        {"an NVM subsystem port on a SCSI port",
         {"-I3 -a reg -o nvm_subsystem -pnvm_subsystem_id 1 -prequest_id auto"},
         "-I3 -a reg -o nvm_subsystem_port -pnvm_subsystem_id 1 -pport CL1-A -prequest_id auto", sim::SSB_NOT_NVME},
        {"an NVM subsystem with a namespace and a port",
         {"-I3 -a reg -o nvm_subsystem -pnvm_subsystem_id 1 -prequest_id auto",
          "-I3 -a reg -o nvm_subsystem_port -pnvm_subsystem_id 1 -pport CL2-A -prequest_id auto",
          "-I3 -a reg -o namespace -pnvm_subsystem_id 1 -pldev 0x100 -pns_id auto -prequest_id auto"},
         "-I3 -a del -o nvm_subsystem -pnvm_subsystem_id 1 -prequest_id auto", sim::SSB_CFG_IN_USE},
        {"an LDEV group member that is not defined", {}, "-a reg -o ldevgrp -pname g data1 -pldev 0x999",
         sim::SSB_LDEV_UNDEFINED},
        {"an LDEV in its LDEV group twice", {"-a reg -o ldevgrp -pname g data1 -pldev 0x100"},
         "-a reg -o ldevgrp -pname g data2 -pldev 0x100", sim::SSB_CFG_EXISTS},
        {"a name of a member for another LDEV", {"-a reg -o ldevgrp -pname g data1 -pldev 0x100"},
         "-a reg -o ldevgrp -pname g data1 -pldev 0x101", sim::SSB_CFG_EXISTS},
        {"two LDEVs under one name", {}, "-a reg -o ldevgrp -pname g data1 -pldev 0x101 0x102", sim::SSB_CFG_EXISTS},
        {"a copy group of one LDEV group twice", {"-a reg -o ldevgrp -pname g data1 -pldev 0x100"},
         "-a reg -o copygrp -pname c g g", sim::SSB_CFG_PARAM},
        {"an LDEV out of a group it is not in", {"-a reg -o ldevgrp -pname g data1 -pldev 0x100"},
         "-a del -o ldevgrp -pname g -pldev 0x103", sim::SSB_CFG_NO_OBJECT},
        {"a pool register that would rename the pool", {"-a reg -o pool -ppid 1 -pname sp -pldev 0x1f9"},
         "-a reg -o pool -ppid 1 -pname dup -pldev 0x103", sim::SSB_POOL_NAME},
        {"a snapshot mapped onto a volume with a LUN path", {"-a reg -o snap -pldev 0x100 -pname g1 -ppid 0"},
         "-a map -o snap -pldev 0x100 0x64 -pname g1", sim::SSB_LDEV_IN_USE},
        {"a snapshot into a pool that does not support snapshots", {"ctl jnl 64015 pool 7 name=nosnap snap=0"},
         "-a reg -o snap -pldev 0x100 -pname s7 -ppid 7", sim::SSB_POOL_KIND},
    };
    const size_t named = rows.size();

    // The generated rows, on the site with users of every kind.
    const std::string initial = s.save("initial");
    ASSERT_TRUE(s.make(kUsers));
    const std::string users = s.save("users");
    const std::string state = s.state();
    std::vector<std::pair<std::string, std::string>> uses;   // serial, "<kind> <key> <use>"
    for (const auto &l : e2e::lines_of(s.sim().ctl("uses").out)) {
        const size_t sp = l.find(' ');
        uses.emplace_back(l.substr(0, sp), l.substr(sp + 1));
    }
    std::set<std::string> kinds;
    for (auto &[serial, u] : uses) kinds.insert(e2e::words(u)[0]);
    for (const char *k : {"ldev", "port", "pool", "journal", "pgrp", "egrp", "ldevgrp", "qosgrp", "nvm", "ns", "nqn"})
        EXPECT_TRUE(kinds.count(k)) << "the site has no " << k << " in use";
    std::set<std::string> seen;
    std::map<std::string, std::set<std::string>> port_uses;   // "<serial> <port>" -> its uses
    for (auto &[serial, u] : uses) {
        std::vector<std::string> w = e2e::words(u);
        const std::string use = w.back();
        w.insert(w.begin(), serial);
        w.pop_back();
        if (w[1] == "port") {
            port_uses[serial + " " + w[2]].insert(use);
            continue;
        }
        std::string object;
        for (size_t k = 1; k < w.size(); k++) object += (k > 1 ? " " : "") + w[k];
        if (seen.insert(serial + " " + object).second) {
            const std::string d = delete_of(s, serial, w);
            if (!d.empty()) rows.push_back({"the delete of " + serial + "'s " + object + " (" + use + ")", {}, d});
        }
        if (w[1] == "ldev")
            for (const auto &reg : kKeepsOff.at(use)) {
                const std::string o = register_on(serial, reg, w[2]);
                if (!o.empty()) rows.push_back({"a " + reg + " on " + serial + "'s LDEV " + w[2] + " (" + use + ")", {}, o});
            }
    }
    // A snapshot for the S-VOL maps of each array that has one to make.
    std::vector<std::string> snaps;
    for (auto &[serial, fp] : kFree)
        if (serial != "64017") snaps.push_back(on(serial) + " -a reg -o snap -pldev " + fp.first + " -pname svols -ppid " +
                                               (serial == "64015" ? "0" : serial == "64016" ? "0" : "5"));
    for (size_t k = named; k < rows.size(); k++)
        if (rows[k].order.find(" -a map -o snap ") != std::string::npos) rows[k].before = snaps;
    for (auto &[key, u] : port_uses) {
        const std::string serial = key.substr(0, key.find(' '));
        const int port = std::stoi(key.substr(key.find(' ') + 1));
        for (int attr = 1; attr <= 4; attr++)
            for (const auto &use : u)
                if (!kTakes.at(use).count(attr)) {
                    rows.push_back({"the attribute " + std::string(kAttrWords[attr]) + " of " + serial + "'s " + port_name(port) +
                                        " (" + use + ")",
                                    {}, on(serial) + " -a set -o port -pport " + port_name(port) + " -pattr " + kAttrWords[attr],
                                    sim::SSB_PORT_IN_USE});
                    break;
                }
        const bool scsi = u.count("lun-path") || u.count("host-group");
        if (scsi || u.count("subsystem-port"))
            rows.push_back({"the mode of " + serial + "'s " + port_name(port), {},
                            on(serial) + " -a set -o port -pport " + port_name(port) + " -pport_mode " + (scsi ? "nvme" : "scsi") +
                                " -prequest_id auto",
                            sim::SSB_PORT_IN_USE});
    }
    for (const PortOf &p : ports_of(state)) {
        const std::string i = on(p.serial), name = port_name(p.n);
        const bool target = (p.attr == 1 || p.attr == 240) && !p.nvme, iscsi = p.type == 4;
        const std::string at = " on " + p.serial + "'s " + name;
        if (!target) {
            rows.push_back({"a LUN path" + at, {},
                            i + " -a reg -o lun -pport " + name + "-0 -plun 99 -pldev " + kFree.at(p.serial).first,
                            sim::SSB_PORT_ATTR});
            rows.push_back({"a host group" + at, {}, i + " -a reg -o hgrp -pport " + name + "-9 -pname sweep", sim::SSB_PORT_ATTR});
        }
        if (!iscsi) {
            rows.push_back({"an iSCSI target" + at, {},
                            i + " -a reg -o etar -pport " + name + " -pipaddr 192.0.2.111 -piqn iqn.2024-01.example:storage1",
                            sim::SSB_NOT_ISCSI});
            rows.push_back({"a ping" + at, {}, i + " -a conn -o wwn -pport " + name + " -pipaddr 192.0.2.111", sim::SSB_NOT_ISCSI});
        }
        if (p.attr != 4 && p.attr != 240)
            rows.push_back({"an external group" + at, {},
                            i + " -a reg -o egrp -ppthg 9 -pegrp 09-01 -pport " + name + " -pwwn 500005e0,00005301 -plun 0",
                            sim::SSB_PORT_ATTR});
        if (p.serial == "64015" && p.attr != 2 && p.attr != 240)
            rows.push_back({"a remote path" + at, {},
                            i + " -a reg -o path -pcuf 64016 T4 1 -pmport " + name + " -prport CL1-D", sim::SSB_PATH_PORT});
        if (p.serial == "64017" && !p.nvme)
            rows.push_back({"an NVM subsystem port" + at, {},
                            i + " -a reg -o nvm_subsystem_port -pnvm_subsystem_id 1 -pport " + name + " -prequest_id auto",
                            sim::SSB_NOT_NVME});
    }
    EXPECT_GT(rows.size(), named + 100);
    std::cout << named << " named orders, " << rows.size() - named << " generated from what the site holds\n";

    for (size_t k = 0; k < rows.size(); k++) {
        const Row &r = rows[k];
        SCOPED_TRACE(r.what + ": arrcfg " + r.order);
        s.load(k < named ? initial : users);
        if (!s.make(r.before)) continue;
        const std::string before = s.state();
        const uint16_t ssb = refused(s.order(r.order));
        if (r.ssb) {
            EXPECT_EQ(hex4(ssb), hex4(r.ssb));
        }
        EXPECT_EQ(s.state(), before);
    }
}

// A delete that takes its dependants with it leaves nothing of them in any
// view: an external group its path group (the external port then shows it
// unused, as at the start), a forced one its LDEVs too; an LDEV its QoS
// limit, which an LDEV made again of that number does not have; a limit set
// to 0 is taken away.
TEST(SimRelations, ADeleteLeavesNothingOfItsObject) {
    Site s;
    const std::string initial = s.save("initial");
    const std::string egrp = "-a reg -o egrp -ppthg 1 -pegrp 01-01 -pport CL1-E -pwwn 500005e0,00005301 -plun 0";
    struct Case {
        const char *what;
        std::vector<std::string> make;
        std::string query, absent, present;
    } cases[] = {
        {"an external group's path group",
         {egrp, "-a del -o egrp -pegrp 01-01"},
         "-a qry -o wwn -pport CL1-E",
         "YES",
         "CL1-E    500005e000005301   M   NO "},
        {"a forced delete's LDEVs",
         {egrp, "-a reg -o ldev -pegrp 01-01 -pldev 0x130 -psize 1G", "-a del -o egrp -pegrp 01-01 -pforc y"},
         "-a qry -o ldev -pldev 0x130",
         "ELUN",
         "VOL_TYPE : NOT DEFINED"},
        {"an LDEV's QoS limit",
         {"-a reg -o ldev -prgrp 1-1 -pldev 0x120 -psize 1G",
          "-a set -o ldev -pldev 0x120 -pupper_target_io 2000 -prequest_id auto", "-a del -o ldev -pldev 0x120",
          "-a reg -o ldev -prgrp 1-1 -pldev 0x120 -psize 1G"},
         "-a qry -o ldev -pldev 0x120 -pkey qos",
         "2000",
         ""},
        {"a limit set to 0",
         {"-a set -o ldev -pldev 0x101 -pupper_target_io 2000 -prequest_id auto",
          "-a set -o ldev -pldev 0x101 -pupper_target_io 0 -prequest_id auto"},
         "-a qry -o ldev -pldev 0x101 -pkey qos",
         "2000",
         ""},
    };
    const std::string start = s.settings();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s.load(initial);
        if (!s.make(c.make)) continue;
        Result r = s.order(c.query);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(has(r.out, c.absent)) << r.out;
        EXPECT_TRUE(has(r.out, c.present)) << r.out;
    }
    // The first and the last leave the site as they found it.
    for (size_t k : {size_t(0), std::size(cases) - 1}) {
        s.load(initial);
        ASSERT_TRUE(s.make(cases[k].make));
        EXPECT_EQ(s.settings(), start) << cases[k].what;
    }
}
