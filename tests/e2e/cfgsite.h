// The site of arrcfg's end-to-end tests of the object handlers: arraysim
// loaded with a fixture of two arrays, manager instance 0 on unit 0 (64015)
// and unit 1 (64016), changes allowed, the fixture user's login on unit 1
// stored; optionally instance 1 on 64015 alone (whose resource groups are
// not checked) and the simulator's clock followed. The blocks that reached
// an array since a mark are read from arraysim's log.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "blklog.h"
#include "mgrinst.h"

namespace cfgsite {

using e2e::Env;
using e2e::Result;

inline bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

struct Options {
    bool alone = false;    // instance 1 on 64015 alone
    bool driven = false;   // the manager and the commands follow the simulator's clock
};

struct Site : mgrtest::Inst {
    Site(const std::string &fixture, const std::string &user, const std::string &password, Options o = {})
        : Inst("-", false, fixture) {
        const std::string mon = "KLIVM_MON\n127.0.0.1 ";
        root().write("etc/klivm0.conf", mon + std::to_string(mgrtest::free_udp_port()) +
                                            " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02ff\n");
        if (o.alone)
            root().write("etc/klivm1.conf", mon + std::to_string(mgrtest::free_udp_port()) +
                                                " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n");
        if (o.driven) follow_sim_clock();
        Result s = start(o.alone ? std::vector<std::string>{"0", "1"} : std::vector<std::string>{"0"},
                         {{"KLIVMCAPLUNM", "1"}});
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
        s = arrcfg({"-login", user, password});
        EXPECT_EQ(s.status, 0) << s.err;
        mark();
    }
    Result arrcfg(const std::vector<std::string> &args, const Env &more = {}) { return prog("bin/arrcfg", args, "", more); }
    // The blocks of an opcode (and sub-code) that reached an array since the mark.
    std::vector<std::string> ops(int serial, int op, int sub = -1) {
        std::vector<std::string> out;
        for (auto &l : sim().log("blk serial=" + std::to_string(serial) + " lba="))
            if (has(l, " op=" + std::to_string(op) + " ") && seq(l) > mark_ && (sub < 0 || blklog::hbyte(l, 0) == sub))
                out.push_back(l);
        return out;
    }
    void mark() {
        auto all = sim().log("blk serial=");
        mark_ = all.empty() ? 0 : seq(all.back());
    }
    std::string cmdlog() { return root().read("KLIVM/log0/klivc_vm_log.txt"); }
    static long seq(const std::string &l) { return strtol(l.c_str(), nullptr, 10); }
    long mark_ = 0;
};

}  // namespace cfgsite
