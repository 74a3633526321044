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

TEST(CfgHandlers, LastError) {
    DispInst m;
    // No error recorded: the dash row, result 0.
    Result r = m.cfg({"-u", "0", "-a", "qry", "-o", "ssb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "HANDLE   SSB1    SSB2    ERR_CNT        Serial#     Description\n"
              "0000        -       -          0          64015     -\n");
    r = m.cfg({"-u", "0", "-a", "qry", "-o", "ssb", "-pkey", "id"});
    EXPECT_TRUE(has(r.out, "    ID  Description\n0000        -       -          0          64015      -  -\n")) << r.out;
    // alice's error with the array's text; the ID in hexadecimal with -fx.
    EXPECT_EQ(m.sim().ctl("lasterr 64016 lasterr user=alice ssb1=B9A0 ssb2=B9A5 count=2 id=300").status, 0);
    r = m.alice({"-a", "qry", "-o", "ssb"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n[0-9a-f]{4}     b9a0    b9a5          2          64016     "
                                                    "The LDEV is in use by another operation\\.\n$")))
        << r.out;
    r = m.alice({"-a", "qry", "-o", "ssb", "-pkey", "id", "-fx"});
    EXPECT_TRUE(has(r.out, "          64016    12c  The LDEV")) << r.out;
    // Control characters of the array's text show as '.'.
    EXPECT_EQ(m.sim().ctl("lasterr 64016 ssbmsg B9A0 B9A5 texthex=41421b5b324a0743").status, 0);
    r = m.alice({"-a", "qry", "-o", "ssb"});
    EXPECT_TRUE(has(r.out, "     AB.[2J.C\n")) << r.out;
    // The clear: kind 0 without a request ID; kind 3 for all, forced.
    r = m.alice({"-a", "set", "-o", "ssb"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto clr = m.ops(64016, 247, 3);
    ASSERT_EQ(clr.size(), 1u);
    EXPECT_EQ(pbyte(clr[0], 4), 0);
    EXPECT_EQ(m.alice({"-a", "qry", "-o", "ssb"}).status, 0);
    r = m.alice({"-a", "set", "-o", "ssb", "-prequest_id", "all", "-pforc", "y"});
    clr = m.ops(64016, 247, 3);
    ASSERT_EQ(clr.size(), 1u) << r.err;
    EXPECT_EQ(pbyte(clr[0], 4), 3);
    r = m.alice({"-a", "set", "-o", "ssb", "-prequest_id", "1a2b"});
    clr = m.ops(64016, 247, 3);
    ASSERT_EQ(clr.size(), 1u) << r.err;
    EXPECT_EQ(pbyte(clr[0], 4), 1);
    EXPECT_EQ(phex(clr[0], 12, 4), "00001a2b");
    // Check-only mode sends no clear.
    r = m.cfg({"-u", "1", "-login", "alice", "s3cret", "-a", "set", "-o", "ssb"}, {}, {{"KLIVC_NO_EXE", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(m.ops(64016, 247, 3).empty());
}

TEST(CfgHandlers, RequestStatusWaitsWhileItRuns) {
    DispInst m;
    EXPECT_EQ(m.sim().ctl("lasterr 64016 lasterr-req 1A2B polls=3 result=O ssb1=B9A0 ssb2=B9A5 id=7").status, 0);
    // -ptime 0 reads once: still running, -23 and nothing printed.
    Result r = m.alice({"-a", "qry", "-o", "ssb", "-prequest_id", "1a2b", "-ptime", "0"}, {"code=12593"});
    EXPECT_EQ(r.status, 256 - 23) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(m.ops(64016, 244, 3).size(), 1u);
    // Two polls left: read, 200 ms, read, 200 ms, read done.
    r = m.alice({"-a", "qry", "-o", "ssb", "-prequest_id", "1a2b", "-ptime", "10"}, {"code=12593"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "REQID    R SSB1    SSB2    Serial#      ID  Description\n"
              "00001a2b O b9a0    b9a5      64016       7  The LDEV is in use by another operation.\n");
    auto reads = m.ops(64016, 244, 3);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(pbyte(reads[0], 4), 3);
    EXPECT_EQ(phex(reads[0], 16, 4), "00001a2b");
    // A request that ended without error: the dash row, result 0.
    EXPECT_EQ(m.sim().ctl("lasterr 64016 lasterr-req 77").status, 0);
    r = m.alice({"-a", "qry", "-o", "ssb", "-prequest_id", "77"}, {"code=12593"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "REQID    R SSB1    SSB2    Serial#      ID  Description\n"
                     "00000077 -    -       -      64016       -   -\n");
}

// Where a handler asks for the request ID of an asynchronous change: a
// check-only run asks no array, prints no REQID line and goes on with
// success; a run for real is granted one and prints it, an ID under which
// no change has run yet.
TEST(CfgHandlers, RequestIdOfACheckOnlyRun) {
    DispInst m;
    Result r = m.alice({"-c", "noexe", "-a", "reg", "-o", "ldev"}, {"reqid"});
    EXPECT_EQ(r.out, "reqid=0 id=0\n") << r.err;
    EXPECT_TRUE(m.ops(64016, 244, 16).empty());
    r = m.alice({"-a", "reg", "-o", "ldev"}, {"reqid"});
    EXPECT_EQ(m.ops(64016, 244, 16).size(), 1u);
    const std::string id = field(r.out, "reqid=0", "id");
    EXPECT_NE(id, "");
    EXPECT_EQ(r.out, "REQID : " + id + "\nreqid=0 id=" + id + "\n") << r.err;
    // No change has carried it: its read tells no result, never "done".
    r = m.alice({"-a", "qry", "-o", "ssb", "-prequest_id", id}, {"code=12593"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "REQID    R SSB1    SSB2    Serial#      ID  Description\n" + id +
                         " - b9f0    00f4      64016       -   -\n");
}

TEST(CfgHandlers, SsbMessageWithoutSession) {
    DispInst m;
    m.mark();
    Result r = m.prog("tests/progs/cfgtest", {"ssbmsg", "1", "B9A0", "B9A5"});
    EXPECT_EQ(r.out, "text=The LDEV is in use by another operation.\n") << r.err;
    auto blk = m.ops(64016, 244, 3);
    ASSERT_EQ(blk.size(), 1u);
    EXPECT_EQ(pbyte(blk[0], 4), 1);
    EXPECT_EQ(phex(blk[0], 12, 4), "b9a0b9a5");
    EXPECT_EQ(hbyte(blk[0], 6), 0xFF);
    EXPECT_EQ(hbyte(blk[0], 7), 0xFF);
    EXPECT_EQ(m.prog("tests/progs/cfgtest", {"ssbmsg", "1", "B9A0", "0001"}).out, "text=null\n");
}

TEST(CfgDispatch, GatesSendNothing) {
    DispInst m;
    Result r = m.cfg({"-u", "0", "-a", "qry", "-o", "etar"}, {}, {{"IPV6_DLLPATH", "/nonexistent.so"}});
    EXPECT_EQ(r.status, 256 - 46) << r.err;
    EXPECT_EQ(m.blocks_since(), 0u);
    // reg rgrp needs capability byte 0 bit 0x80 (no login: none); set rgrp is dispatched.
    EXPECT_EQ(m.cfg({"-u", "0", "-a", "reg", "-o", "rgrp", "-prgrp", "1-1"}).status, 256 - 46);
    r = m.cfg({"-u", "0", "-a", "set", "-o", "rgrp", "-prgrp", "1-1"});
    EXPECT_EQ(r.status, 256 - 35) << r.err;   // the handler's change, refused by the array (no group 1-1)
    EXPECT_EQ(m.ops(64015, 245, 17).size(), 1u);
    // An iSCSI port without the WWN that -pipaddr and -piqn give.
    r = m.cfg({"-u", "0", "-a", "qry", "-o", "wwn", "-pport", "CL1-F", "-pwwn", "0000000000000000"});
    EXPECT_EQ(r.status, 256 - 2) << r.err;
    EXPECT_TRUE(has(r.err, "arrcfg: requires '-pipaddr <ipaddr>' and '-piqn <iqn>' for iSCSI port.\n")) << r.err;
    // The port probes went out under the command name arrcfg.
    EXPECT_EQ(m.ops(64015, 224).size(), 2u);
}

TEST(CfgLookups, FreeNumbersAndNames) {
    std::string hgs = "hgrp 16 3 three\nlun 0x100 16 0 0 hg=3\nlun 0x101 16 0 1 hg=3\nlun 0x102 16 0 2 hg=3\n";
    for (int g = 0; g <= 254; g++) hgs += "hgrp 0 " + std::to_string(g) + " g" + std::to_string(g) + "\n";
    // On alice's port the numbers 1 and 2 are held by a group she lacks, 3 by one of hers.
    DispInst m(hgs, "rsgroup hg 1 1 5\nrsgroup hg 1 2 5\nrsgroup hg 1 3 9\n");
    auto value = [&](std::vector<std::string> a) {
        Result r = m.prog("tests/progs/cfgtest", a);
        std::smatch s;
        return std::regex_search(r.out, s, std::regex("value=(-?\\d+)")) ? s[1].str() : "none:" + r.out + r.err;
    };
    EXPECT_EQ(value({"lookup", "find_free_lun", "-u", "0", "-pport", "CL2-A-2"}), "3");
    EXPECT_EQ(value({"lookup", "find_free_lun", "-u", "0", "-pport", "CL2-A-3"}), "3");
    EXPECT_EQ(value({"lookup", "find_free_lun", "maxlun=3", "-u", "0", "-pport", "CL2-A-3"}), "-64");
    EXPECT_EQ(value({"lookup", "find_lun_of_ldev", "-u", "0", "-pport", "CL2-A-2", "-pldev", "0x103"}), "4");
    EXPECT_EQ(value({"lookup", "find_lun_of_ldev", "-u", "0", "-pport", "CL2-A-3", "-pldev", "0x103"}), "-51");
    EXPECT_EQ(value({"lookup", "find_free_pool_id", "-u", "0"}), "0");
    std::vector<std::string> a1 = {"-u", "1", "-login", "alice", "s3cret"};
    auto alice = [&](std::vector<std::string> pre) {
        pre.insert(pre.end(), a1.begin(), a1.end());
        return value(pre);
    };
    EXPECT_EQ(alice({"lookup", "find_free_pool_id"}), "1");
    EXPECT_EQ(alice({"lookup", "find_pool_id_by_name", "arg=Pool1"}), "3");
    EXPECT_EQ(alice({"lookup", "find_pool_id_by_name", "arg=pool1"}), "-51");
    EXPECT_EQ(alice({"lookup", "find_pool_id_by_name", "arg="}), "-51");
    EXPECT_EQ(value({"lookup", "find_free_hgrp_id", "-u", "0", "-pport", "CL1-A"}), "-64");
    EXPECT_EQ(value({"lookup", "find_free_hgrp_id", "-u", "0", "-pport", "CL2-A"}), "1");
    EXPECT_EQ(value({"lookup", "find_hgrp_id_by_name", "arg=g200", "-u", "0", "-pport", "CL1-A"}), "200");
    EXPECT_EQ(value({"lookup", "find_hgrp_id_by_name", "arg=G200", "-u", "0", "-pport", "CL1-A"}), "-51");
    // Host groups of alice's port outside her resource groups are not free for her.
    EXPECT_EQ(alice({"lookup", "find_free_hgrp_id", "-pport", "CL1-B"}), "3");
    // Without a login on the unit nothing is checked: the first free number.
    EXPECT_EQ(value({"lookup", "find_free_hgrp_id", "-u", "0", "-pport", "CL2-A"}), "1");
}

TEST(CfgLookups, IscsiNameToWwn) {
    DispInst m;
    auto run = [&](std::vector<std::string> a, const Env &e = {}) {
        a.insert(a.begin(), {"lookup", "iscsi_name_to_wwn", "-u", "0"});
        return m.prog("tests/progs/cfgtest", a, "", e).out;
    };
    const std::string known = run({"-pport", "CL1-F", "-pipaddr", "192.168.0.9", "-piqn", "iqn.1994-05.example:initiator1"});
    EXPECT_TRUE(std::regex_search(known, std::regex("value=0\nwwn=[0-9a-f]{16}\n"))) << known;
    EXPECT_EQ(run({"-pport", "CL1-F", "-pipaddr", "192.168.0.9", "-piqn", "iqn.1994-05.example:initiator1"}), known);
    EXPECT_TRUE(has(run({"-pport", "CL1-F", "-pipaddr", "192.168.0.9", "-piqn", "iqn.unknown"}), "value=-51\n"));
    EXPECT_TRUE(has(run({"-pport", "CL1-A", "-pipaddr", "192.168.0.9", "-piqn", "iqn.1994-05.example:initiator1"}),
                    "value=-51\n"));
    EXPECT_TRUE(has(run({"-pport", "CL1-F", "-pipaddr", "192.168.0.9", "-piqn", "iqn.1994-05.example:initiator1"},
                        {{"IPV6_DLLPATH", "/nonexistent.so"}}),
                    "value=-46\n"));
}

TEST(CfgLookups, ResourceGroupByName) {
    DispInst m("rsgrp 5 rg-five\nrsgrp 9 rg-nine\n");
    auto value = [&](const std::string &name) {
        Result r = m.prog("tests/progs/cfgtest", {"lookup", "find_rsgrp_id_by_name", "arg=" + name, "-u", "0"});
        return r.out;
    };
    EXPECT_EQ(value("rg-nine"), "value=9\n");
    EXPECT_EQ(value("rg-five"), "value=5\n");
    EXPECT_EQ(value("rg-Five"), "value=-1\n");
}

}  // namespace
