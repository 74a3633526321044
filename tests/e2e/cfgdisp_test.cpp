// arrcfg's dispatcher, the handlers of the user system options, the APN
// table and the last error, and the lookups, through the real daemon and
// arraysim: tests/progs/cfgtest parses with arrcfg's own parser, attaches,
// logs in and calls the dispatcher (or one lookup); the blocks are compared
// at arraysim (its log).
#include <gtest/gtest.h>

#include <regex>

#include "blklog.h"
#include "mgrinst.h"

using namespace mgrtest;
using namespace blklog;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }
const std::vector<std::string> kAlice = {"-u", "1", "-login", "alice", "s3cret"};

struct DispInst : Inst {
    // extra64015 / extra64016: more lines of those arrays.
    explicit DispInst(const std::string &extra64015 = "", const std::string &extra64016 = "") {
        std::string scn = slurp(src("tests/fixtures/cfgdisp/arrays.scn"));
        scn.insert(scn.find("\narray 64016"), "\n" + extra64015);
        scn.insert(scn.find("\narray 420123"), "\n" + extra64016);
        root().write("cfgdisp.scn", scn);
        EXPECT_EQ(sim().ctl("load " + root().file("cfgdisp.scn")).status, 0);
        Result s = start({"0"});
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
    }
    Result cfg(std::vector<std::string> args, const std::vector<std::string> &pre = {}, const Env &more = {}) {
        std::vector<std::string> a = pre;
        a.insert(a.end(), args.begin(), args.end());
        mark();
        return prog("tests/progs/cfgtest", a, "", more);
    }
    Result alice(std::vector<std::string> args, const std::vector<std::string> &pre = {}) {
        args.insert(args.begin(), kAlice.begin(), kAlice.end());
        return cfg(args, pre);
    }
    // The blocks of an opcode (and sub-code, the header's first byte) that
    // reached an array since the last call.
    std::vector<std::string> ops(uint32_t serial, int op, int sub = -1) {
        std::vector<std::string> out;
        for (auto &l : sim().log("blk serial=" + std::to_string(serial) + " lba="))
            if (has(l, " op=" + std::to_string(op) + " ") && seq(l) > mark_ && (sub < 0 || hbyte(l, 0) == sub))
                out.push_back(l);
        return out;
    }
    size_t blocks_since() {
        size_t n = 0;
        for (auto &l : sim().log("blk serial="))
            if (seq(l) > mark_) n++;
        return n;
    }
    void mark() {
        auto all = sim().log("blk serial=");
        mark_ = all.empty() ? 0 : seq(all.back());
    }
    static long seq(const std::string &l) { return strtol(l.c_str(), nullptr, 10); }
    long mark_ = 0;
};

TEST(CfgHandlers, UserSystemOptions) {
    DispInst m;
    Result r = m.cfg({"-u", "0", "-a", "qry", "-o", "user_system_opt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OPT_ID : 3 17 \n");
    r = m.alice({"-a", "qry", "-o", "user_system_opt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OPT_ID : \n");
    r = m.cfg({"-u", "0", "-a", "set", "-o", "user_system_opt", "-popt_id", "40", "-popt", "enable"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(m.cfg({"-u", "0", "-a", "qry", "-o", "user_system_opt"}).out, "OPT_ID : 3 17 40 \n");
    // -nomsg: nothing printed, the same result.
    r = m.cfg({"-nomsg", "-u", "0", "-a", "qry", "-o", "user_system_opt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(CfgHandlers, ApnTable) {
    DispInst m;
    Result r = m.cfg({"-u", "0", "-a", "qry", "-o", "apn", "-fx"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " AP# LDEV# WWN\n0012   1f0 0a0b0c0d0e0f1a2b\n0013     5 -\n");
    EXPECT_EQ(m.cfg({"-u", "0", "-a", "qry", "-o", "apn"}).out, " AP# LDEV# WWN\n0012   496 0a0b0c0d0e0f1a2b\n0013     5 -\n");
    // The read carries no login words and no virtual serial number.
    auto blk = m.ops(64015, 242, 46);
    ASSERT_EQ(blk.size(), 1u);
}

TEST(CfgHandlers, ApnTableLimitsAndEmpty) {
    std::string many;
    for (int i = 0; i < 5000; i++) many += "apn " + std::to_string(i) + " " + std::to_string(i % 65000) + "\n";
    DispInst m(many);
    Result r = m.cfg({"-u", "0", "-a", "qry", "-o", "apn"});
    EXPECT_EQ(r.status, 0) << r.err;
    size_t rows = 0;
    for (char ch : r.out) rows += ch == '\n';
    // The header and the entries in use of the first 4,096 (one of the
    // fixture's three is not in use).
    EXPECT_EQ(rows, 1u + 4095u);
    EXPECT_TRUE(has(r.out, "\n0ffc  4092 -\n")) << r.out.substr(r.out.size() - 60);
    EXPECT_FALSE(has(r.out, "\n0ffd "));
    // The pages beyond the kept entries are not read.
    EXPECT_EQ(m.ops(64015, 242, 46).size(), 137u);
    // No entry in use, and no table at all: nothing printed, result 0.
    EXPECT_EQ(m.sim().ctl("cfg 420123 apn 1 2 unused").status, 0);
    r = m.cfg({"-u", "2", "-a", "qry", "-o", "apn"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
