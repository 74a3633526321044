// The configuration requests of ports, host groups, names, priority control,
// LUN maps, NVM subsystems, system settings and servers through the real
// daemon and arraysim: reqtest's "cfg" verb fills the request record with
// arrcfg's own option parser and calls one request function; the blocks are
// compared at arraysim (its log) and the array's state is read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "blklog.h"
#include "mgrinst.h"

using namespace mgrtest;
using namespace blklog;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

const std::string kUnits = "units=0:64015,1:64016:login";

struct CfgInst : Inst {
    // extra: more lines of array 64015.
    explicit CfgInst(const std::string &extra = "", const Env &start_env = {}) {
        std::string scn = slurp(src("tests/fixtures/cfgreq/arrays.scn"));
        scn.insert(scn.find("\narray 64016"), "\n" + extra);
        root().write("cfgreq.scn", scn);
        EXPECT_EQ(sim().ctl("load " + root().file("cfgreq.scn")).status, 0);
        Result s = start({"0"}, start_env);
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
    }
    // reqtest cfg <function> <words...>
    Result cfg(const std::vector<std::string> &args, const std::vector<std::string> &pre = {}, const Env &more = {}) {
        std::vector<std::string> a = pre;
        a.push_back("cfg");
        a.insert(a.end(), args.begin(), args.end());
        return prog("tests/progs/reqtest", a, "", more);
    }
    // The same on unit 1 (64016) after alice's login.
    Result cfg_alice(const std::vector<std::string> &args) {
        return cfg(args, {kUnits, "login=0", "user=alice", "password=s3cret"});
    }
    // The blocks of an opcode that reached an array (sim log lines), from
    // the mark on.
    std::vector<std::string> ops(uint32_t serial, int op) {
        std::vector<std::string> out;
        for (auto &l : sim().log("blk serial=" + std::to_string(serial) + " lba="))
            if (has(l, " op=" + std::to_string(op) + " ") && seq(l) > mark_) out.push_back(l);
        return out;
    }
    // Blocks after this call only.
    void mark() {
        auto all = sim().log("blk serial=");
        mark_ = all.empty() ? 0 : seq(all.back());
    }
    std::string state() { return sim().ctl("state").out; }
    static long seq(const std::string &l) { return strtol(l.c_str(), nullptr, 10); }
    long mark_ = 0;
};

std::string rc_of(const std::string &out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("(^|\n)rc=(-?\\d+)")) ? m[2].str() : "none";
}

// Host groups of port 16 (CL2-A) with n LUNs each, on LDEVs from 0x300 on,
// as scenario lines of array 64015.
std::string luns_of(int hg, int n, int first_ldev) {
    std::string s = "hgrp 16 " + std::to_string(hg) + " luns-" + std::to_string(n) + "\n";
    for (int i = 0; i < n; i++) {
        char b[160];
        snprintf(b, sizeof b, "ldev %#x\nlun %#x 16 0 %d hg=%d\n", first_ldev + i, first_ldev + i, i, hg);
        s += b;
    }
    return s;
}

// A map names the LU by its host group: the arrays of the map tests have
// mixed ports (an array without them refuses every map).
const char kMixedPorts[] = "mixport 1\n";

}  // namespace

// One page of ports: a port beyond it is refused after one read, a port on
// page 0 is read twice (page 0 for the count, then its page).
TEST(CfgPorts, PageCountThenThePortsPage) {
    CfgInst in;
    in.mark();
    Result r = in.cfg({"getport", "-pport", "CL3-A"});
    EXPECT_EQ(rc_of(r.out), "-51") << r.out << r.err;
    EXPECT_TRUE(has(r.err, "[arrcfg] L_CMD(GET_LUN_PORT) CL3-A  is not supported in this RAID.[maxpage = 0]"))
        << r.err;
    EXPECT_EQ(in.ops(64015, 224).size(), 1u);

    in.mark();
    r = in.cfg({"getport", "-pport", "CL1-A"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_TRUE(has(r.out, " type=2 attr=1 ")) << r.out;
    auto b = in.ops(64015, 224);
    ASSERT_EQ(b.size(), 2u);
    for (auto &l : b) EXPECT_EQ(hbyte(l, 4), 0) << l;
}

// The iSCSI port variant: the detail read first, the port's settings with
// the given items replaced; a window size and addresses checked before
// anything is sent.
TEST(CfgPorts, IscsiPortSettings) {
    CfgInst in;
    const std::vector<std::string> base = {"setport", "code=16402", "pre=getport", "-a", "set", "-o", "port", "-pport", "CL1-F"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    in.mark();
    Result r = in.cfg(with({"-psize", "300"}));
    EXPECT_EQ(rc_of(r.out), "-3") << r.out << r.err;
    EXPECT_TRUE(has(r.err, "[arrcfg] designated size(300) is not valid for window size.")) << r.err;
    EXPECT_TRUE(in.ops(64015, 226).empty());

    r = in.cfg(with({"-pipaddr", "255.255.255.255"}));
    EXPECT_EQ(rc_of(r.out), "-3") << r.out << r.err;
    EXPECT_TRUE(has(r.err, "[arrcfg] Need a valid Address for IPv4. (parameter:255.255.255.255)")) << r.err;
    EXPECT_TRUE(in.ops(64015, 226).empty());

    // No-execute mode: the detail read reaches the array, the change does not.
    in.mark();
    r = in.cfg(with({"-psize", "512", "-c", "noexe"}));
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_EQ(in.ops(64015, 224).size(), 3u);
    EXPECT_TRUE(in.ops(64015, 226).empty());

    in.mark();
    r = in.cfg(with({"-psize", "512", "-pipaddr", "192.168.0.9"}));
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto sets = in.ops(64015, 226);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(hbyte(sets[0], 0), 5);               // the port
    EXPECT_EQ(pbyte(sets[0], 263), 2);             // window code 2 (256 KB)
    EXPECT_EQ(phex(sets[0], 93, 4), "c0a80009");   // the new address
    EXPECT_EQ(phex(sets[0], 64, 2), "05dc");       // the port's MTU, kept
    const std::string st = in.state();
    EXPECT_TRUE(has(st, "port 5 alpa=0 type=4 mtu=1500 ipv4=192.168.0.9 mask=255.255.255.0 gw4=192.168.0.1 tcpport=3260 window=2"))
        << st;
}

// A VLAN change of a port without a VLAN is refused after the detail read.
TEST(CfgPorts, VlanAndVirtualPorts) {
    CfgInst in;
    in.mark();
    Result r = in.cfg({"setport", "code=16402", "pre=getport", "-a", "set", "-o", "port", "-pport", "CL1-F", "-ptcpv", "12", "mvid"});
    EXPECT_EQ(rc_of(r.out), "-3") << r.out << r.err;
    EXPECT_FALSE(in.ops(64015, 224).empty());
    EXPECT_TRUE(in.ops(64015, 226).empty());

    // Add virtual port 4 with an address and an MTU: only the given items.
    in.mark();
    r = in.cfg({"setport", "code=16406", "pre=getport", "-a", "set", "-o", "port", "-pport", "CL1-F", "-ptcpv", "4",
                "aivp", "-pipaddr", "10.0.0.4", "-ptcpv", "9000", "mtu"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto sets = in.ops(64015, 226);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(pbyte(sets[0], 0), 5);       // virtual port + 1
    EXPECT_EQ(pbyte(sets[0], 1), 1);       // add
    EXPECT_EQ(pbyte(sets[0], 15), 0x04);   // IPv4 address present
    EXPECT_EQ(pbyte(sets[0], 16), 0x01);   // MTU present
    EXPECT_EQ(phex(sets[0], 64, 2), "2328");
    EXPECT_TRUE(has(in.state(), "vport 5 4 mtu=9000 ipv4=10.0.0.4\n")) << in.state();

    // The detail of a virtual port the port does not have.
    r = in.cfg({"getportdetail", "-pport", "CL1-F", "-ptcpv", "7", "ivp"});
    EXPECT_EQ(rc_of(r.out), "-51") << r.out << r.err;
    r = in.cfg({"getportdetail", "show=64:2,345:2", "-pport", "CL1-F", "-ptcpv", "3", "ivp"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_TRUE(has(r.out, "reply[64]=2328\nreply[345]=0198\n")) << r.out;   // virtual ports 0, 3 and 4

    r = in.cfg({"setport", "code=16408", "pre=getport", "-a", "set", "-o", "port", "-pport", "CL1-F", "-ptcpv", "3", "divp"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_FALSE(has(in.state(), "vport 5 3 ")) << in.state();
}

// Every port of the table in one list; each entry's own fields.
TEST(CfgPorts, AllPorts) {
    CfgInst in;
    Result r = in.cfg({"getportall", "list", "-pport", "CL1-A"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_TRUE(has(r.out, " count=30 ")) << r.out;
    EXPECT_TRUE(has(r.out, "entry 0=0002080010010100000000000000000\n") || has(r.out, "entry 0=00020800100101000000000000000000\n")) << r.out;
    EXPECT_TRUE(has(r.out, "entry 5=05040000000101000000000000000000\n")) << r.out;
    EXPECT_TRUE(has(r.out, "entry 6=06000000000000000000000000000000\n")) << r.out;
}

// Host group 30: name 0 of short page 1, name 2 of extended page 4; an
// array without extended names is read again in the short form.
TEST(CfgHgrps, OneNameByPage) {
    CfgInst in;
    in.mark();
    Result r = in.cfg({"getgrpone", "-pport", "CL1-A-30"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_TRUE(has(r.out, " name=thirty hgname_len=16 ")) << r.out;
    auto b = in.ops(64015, 215);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(hbyte(b[1], 4), 1);   // page 1
    EXPECT_EQ(pbyte(b[1], 1), 0);   // short form

    in.mark();
    r = in.cfg({"getgrpexone", "-pport", "CL1-A-30"});
    EXPECT_TRUE(has(r.out, "rc=0 ") && has(r.out, " name=thirty hgname_len=64 ")) << r.out;
    b = in.ops(64015, 215);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(hbyte(b[1], 4), 4);   // page 4
    EXPECT_EQ(pbyte(b[1], 1), 1);

    // A long name in both forms: 64 characters, or its first 16.
    r = in.cfg({"getgrpexone", "-pport", "CL1-A-3"});
    EXPECT_TRUE(has(r.out, " name=hostgroup-three-of-port-zero-with-a-long-name hgname_len=64 ")) << r.out;

    ASSERT_EQ(in.sim().ctl("cfg 64015 shortnames").status, 0);
    in.mark();
    r = in.cfg({"getgrpexone", "-pport", "CL1-A-3"});
    EXPECT_TRUE(has(r.out, "rc=0 ") && has(r.out, " name=hostgroup-three- hgname_len=16 ")) << r.out;
    b = in.ops(64015, 215);
    ASSERT_EQ(b.size(), 3u);   // extended page 0, then the short form from page 0 on
    EXPECT_EQ(pbyte(b[0], 1), 1);
    EXPECT_EQ(pbyte(b[1], 1), 0);
    EXPECT_EQ(hbyte(b[1], 4), 0);
    EXPECT_EQ(pbyte(b[2], 1), 0);

    // Beyond the port's host groups.
    r = in.cfg({"getgrpone", "-pport", "CL1-A-31"});
    EXPECT_EQ(rc_of(r.out), "-51") << r.out;
}

TEST(CfgHgrps, ListsOfAPort) {
    CfgInst in;
    in.mark();
    Result r = in.cfg({"getgrp", "list", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "rc=0 count=31 ")) << r.out;
    EXPECT_EQ(in.ops(64015, 215).size(), 2u);   // pages 0 and 1
    EXPECT_TRUE(has(r.out, "entry 30=" + hex_of("thirty") + std::string(20, '0') + "\n")) << r.out;

    r = in.cfg({"getgrpall", "list", "port=0", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "rc=0 count=31 count2=3 ")) << r.out;   // groups 0, 3 and 30
    // Group 3: resource group 0, its name, host mode 12, bound to server ID
    // 77, which no server of the table has: index FF FF.
    EXPECT_TRUE(has(r.out, "entry 3=00000000" + hex_of("hostgroup-three-of-port-zero-with-a-long-name"))) << r.out;
    EXPECT_TRUE(has(r.out, "0c80ffff0000000000000000\n")) << r.out;

    r = in.cfg({"getgrpiscsi", "list", "-pport", "CL1-F"});
    EXPECT_TRUE(has(r.out, "rc=0 count=2 ") && has(r.out, " hgname_len=223 ")) << r.out;
    EXPECT_TRUE(has(r.out, hex_of("iqn.2000-01.sim:target1"))) << r.out;
}

TEST(CfgHgrps, CreateDeleteAndTheirFrames) {
    CfgInst in;
    in.mark();
    Result r = in.cfg({"setgrp", "pre=getport", "-a", "reg", "-o", "hgrp", "-pport", "CL1-A-7", "-pname", "seven"}, {},
                      {{"KLIVC_HG_CREATE_ONLY", "yes"}, {"KLIVM_LOCKPASSMOD", "1"}});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 227);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 3), 7);
    EXPECT_EQ(pbyte(b[0], 22), 2);
    EXPECT_EQ(phex(b[0], 24, 6), hex_of("seven") + "00");
    EXPECT_EQ(pbyte(b[0], 328), 1);
    EXPECT_EQ(pbyte(b[0], 476), 1);
    EXPECT_TRUE(has(in.state(), "hgrp 0 7 - name=seven\n")) << in.state();

    // Twice: the array refuses, the error line names the variable.
    r = in.cfg({"setgrp", "pre=getport", "-a", "reg", "-o", "hgrp", "-pport", "CL1-A-7", "-pname", "seven"}, {},
               {{"KLIVM_LOCKPASSMOD", "yes"}});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;
    EXPECT_TRUE(has(r.err, "[arrcfg] L_CMD(SET_LUN_GRP) ERROR :rc = -35")) << r.err;
    EXPECT_TRUE(has(r.err, "KLIVM_LOCKPASSMOD:yes")) << r.err;

    // A query is no host-group change: nothing is sent.
    in.mark();
    r = in.cfg({"setgrp", "pre=getport", "-a", "qry", "-o", "hgrp", "-pport", "CL1-A-7"});
    EXPECT_EQ(rc_of(r.out), "-8") << r.out << r.err;
    EXPECT_TRUE(in.ops(64015, 227).empty());

    r = in.cfg({"setssw", "pre=getport", "-a", "set", "-o", "hgrp", "-pport", "CL1-A-7", "-pssw", "n"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 229);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 6), 8);
    EXPECT_EQ(pbyte(b[0], 18), 2);
    EXPECT_TRUE(has(in.state(), "hgrp 0 7 - name=seven ssw=2\n")) << in.state();

    r = in.cfg({"setgrp", "pre=getport", "-a", "del", "-o", "hgrp", "-pport", "CL1-A-7"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_FALSE(has(in.state(), "hgrp 0 7 ")) << in.state();

    // The reservations of every LUN of a host group.
    in.mark();
    r = in.cfg({"reserverelease", "port=0", "hg=3", "-a", "set", "-o", "lun", "-pport", "CL1-A-3", "-plun", "all"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 49);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(phex(b[0], 16, 4), "00000003");
}

// 61 LUNs are two pages, 60 too (a count that fills its pages asks one
// more), 59 one.
TEST(CfgLuns, ListPages) {
    CfgInst in(luns_of(1, 61, 0x300) + luns_of(2, 60, 0x400) + luns_of(3, 59, 0x500));
    for (auto [hg, n, pages] : {std::tuple{1, 61, 2u}, std::tuple{2, 60, 2u}, std::tuple{3, 59, 1u}}) {
        in.mark();
        Result r = in.cfg({"getlunlist", "list", "-pport", "CL2-A-" + std::to_string(hg)});
        EXPECT_TRUE(has(r.out, "rc=0 count=" + std::to_string(n) + " ")) << r.out << r.err;
        auto b = in.ops(64015, 225);
        ASSERT_EQ(b.size(), pages) << hg;
        for (size_t p = 0; p < b.size(); p++) EXPECT_EQ(hbyte(b[p], 4), int(p));
        // The last LUN's entry: LUN, one LDEV, the LDEV.
        char last[64];
        snprintf(last, sizeof last, "entry %d=%04x00000001%04x\n", n - 1, n - 1, 0x300 + 0x100 * (hg - 1) + n - 1);
        EXPECT_TRUE(has(r.out, last)) << r.out;
    }
    // Beyond the unit's LUN limit: refused before anything is allocated.
    Result r = in.cfg({"getlunlist", "maxlun=60", "-pport", "CL2-A-1"});
    EXPECT_EQ(rc_of(r.out), "-8") << r.out << r.err;
}

// The list follows each unmap and map, by LUN: a LUN mapped again after the
// others still lists between its neighbours, and another host group of the
// port keeps its own list.
TEST(CfgLuns, ListFollowsUnmapAndMap) {
    CfgInst in(kMixedPorts + luns_of(6, 3, 0x300) + luns_of(7, 2, 0x310) + "ldev 0x305\n");
    auto list = [&](int hg) { return in.cfg({"getlunlist", "list", "-pport", "CL2-A-" + std::to_string(hg)}).out; };
    std::string out = list(6);
    EXPECT_TRUE(has(out, "rc=0 count=3 ") && has(out, "entry 1=000100000001" "0301\n")) << out;

    Result r = in.cfg({"setlun", "pre=getport", "-a", "del", "-o", "lun", "-pport", "CL2-A-6", "-plun", "1"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    out = list(6);
    EXPECT_TRUE(has(out, "rc=0 count=2 ") && has(out, "entry 1=000200000001" "0302\n")) << out;

    r = in.cfg({"setlun", "pre=getport", "ldevs=0x305:1", "-a", "reg", "-o", "lun", "-pport", "CL2-A-6", "-plun", "1",
                "-pldev", "0x305"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    out = list(6);
    EXPECT_TRUE(has(out, "rc=0 count=3 ")) << out;
    EXPECT_TRUE(has(out, "entry 0=000000000001" "0300\n") && has(out, "entry 1=000100000001" "0305\n") &&
                has(out, "entry 2=000200000001" "0302\n"))
        << out;
    out = list(7);
    EXPECT_TRUE(has(out, "rc=0 count=2 ") && has(out, "entry 1=000100000001" "0311\n")) << out;
}

// A map of 40 LDEVs sends 36; the array maps the LU with them all.
TEST(CfgLuns, MapUnmapAndSettings) {
    CfgInst in(kMixedPorts + luns_of(4, 0, 0x300) + luns_of(5, 40, 0x300));
    in.mark();
    Result r = in.cfg({"setlun", "pre=getport", "ldevs=0x300:40", "-a", "reg", "-o", "lun", "-pport", "CL2-A-4", "-plun", "5",
                       "-pldev", "0x300"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 229);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 6), 2);
    EXPECT_EQ(pbyte(b[0], 29), 36);
    EXPECT_EQ(phex(b[0], 30, 4), "03000301");
    EXPECT_EQ(phex(b[0], 100, 2), "0323");
    EXPECT_EQ(phex(b[0], 102, 2), "0000");
    r = in.cfg({"getlunlist", "list", "-pport", "CL2-A-4"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ") && has(r.out, "entry 0=000500000024" "0300\n")) << r.out;
    EXPECT_TRUE(has(in.state(), "lu-ldevs 16 0 5 768 769 ")) << in.state();

    // Settings of the host group: host mode, authentication; options.
    r = in.cfg({"setlun", "pre=getport", "-a", "set", "-o", "hgrp", "-pport", "CL2-A-4", "-phmd", "21", "-pathmd", "both"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    r = in.cfg({"setlun", "pre=getport", "-a", "set", "-o", "hgrp", "-pport", "CL2-A-4", "-pbits", "2", "200"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    r = in.cfg({"getlunhmo", "port=16", "hg=4", "hmo", "-pport", "CL2-A-4"});
    EXPECT_TRUE(has(r.out, "rc=0 ") && has(r.out, " host_mode=21 ")) << r.out;
    EXPECT_TRUE(has(r.out, "hmo=2000000000000000000000000000000000000000000000000080000000000000\n")) << r.out;
    r = in.cfg({"getlun", "port=16", "hg=4", "show=4:2", "-pport", "CL2-A-4"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ") && has(r.out, "reply[4]=0000\n")) << r.out;

    // A query is no LUN change: nothing is sent.
    in.mark();
    r = in.cfg({"setlun", "pre=getport", "-a", "qry", "-o", "lun", "-pport", "CL2-A-4", "-plun", "5"});
    EXPECT_EQ(rc_of(r.out), "-8") << r.out;
    EXPECT_TRUE(in.ops(64015, 229).empty());

    r = in.cfg({"setlun", "pre=getport", "-a", "del", "-o", "lun", "-pport", "CL2-A-4", "-plun", "5"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    r = in.cfg({"getlunlist", "-pport", "CL2-A-4"});
    EXPECT_TRUE(has(r.out, "rc=0 count=0 ")) << r.out;
}

// At a LUN the array chooses: SET_CLI_PARAM sub-code 42 under a request ID,
// FF FF as the LUN of the port and of every alternate port.
TEST(CfgLuns, AutomaticLun) {
    CfgInst in(std::string(kMixedPorts) + "hgrp 16 4 auto-four\nhgrp 0 4 auto-alt\n");
    in.mark();
    Result r = in.cfg({"setlun", "reqid=auto", "ldevs=0x103:1", "-a", "reg", "-o", "lun", "-pport", "CL2-A-4",
                       "-psupportautolun", "1", "-plun", "auto", "-paport", "CL1-A", "-pldev", "0x103"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_TRUE(has(r.out, "REQID : 2a000001\n")) << r.out;
    EXPECT_TRUE(has(r.out, " lun=65535\n")) << r.out;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 42);
    EXPECT_EQ(phex(b[0], 12, 4), "2a000001");
    EXPECT_EQ(pbyte(b[0], 16), 16);
    EXPECT_EQ(phex(b[0], 24, 2), "ffff");
    EXPECT_EQ(pbyte(b[0], 114), 1);
    EXPECT_EQ(phex(b[0], 115, 6), "000000" "04ffff");
    const std::string st = in.state();
    EXPECT_TRUE(has(st, "lun 259 16 0 0 hg=4\n") && has(st, "lun 259 0 0 0 hg=4\n")) << st;

    // The same request ID again: the array refuses it.
    in.mark();
    r = in.cfg({"setlun", "reqid=0x2a000001", "ldevs=0x103:1", "-a", "reg", "-o", "lun", "-pport", "CL2-A-4",
                "-psupportautolun", "1", "-plun", "auto", "-pldev", "0x103"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;
    EXPECT_EQ(count_of(in.state(), "lun 259 "), 2u);
}

// User system options: a change, and the bitmap of the read (option n at
// reply byte 40 + n / 8).
TEST(CfgSystem, UserSystemOptions) {
    CfgInst in;
    for (const char *n : {"3", "17"}) {
        Result r = in.cfg({"somset", "-a", "set", "-o", "user_system_opt", "-popt_id", n, "-popt", "enable"});
        EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    }
    Result r = in.cfg({"somset", "-a", "set", "-o", "user_system_opt", "-popt_id", "5", "-popt", "disable"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(hbyte(b[0], 0), 57);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(phex(b[0], 24, 5), "0000000301");
    EXPECT_EQ(pbyte(b[2], 28), 2);
    r = in.cfg({"somget", "show=40:3", "-a", "qry", "-o", "user_system_opt"});
    EXPECT_TRUE(has(r.out, "rc=0 ") && has(r.out, "reply[40]=100040\n")) << r.out;
    // An option outside the array's 1024 is refused by the array.
    r = in.cfg({"somset", "-a", "set", "-o", "user_system_opt", "-popt_id", "1024", "-popt", "enable"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;
}

// The description (256 characters fill their field without a NUL; a reset
// sends an empty field), prestaging, and the settings reads.
TEST(CfgSystem, DescriptionAndSettings) {
    CfgInst in;
    const std::string d(256, 'd');
    in.mark();
    Result r = in.cfg({"descset", "-a", "set", "-o", "sys", "-psystem_operation", "set_description", "-pdescription", d});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(phex(b[0], 24, 256), hex_of(d));
    EXPECT_EQ(pbyte(b[0], 280), 0);
    r = in.cfg({"descget", "show=24:4", "-a", "qry", "-o", "sys"});
    EXPECT_TRUE(has(r.out, "reply[24]=64646464\n")) << r.out;

    in.mark();
    r = in.cfg({"descset", "-a", "set", "-o", "sys", "-psystem_operation", "reset_description"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 24, 256), std::string(512, '0'));
    EXPECT_FALSE(has(in.state(), "\ndescription ")) << in.state();

    r = in.cfg({"prestage", "-a", "set", "-o", "sys", "-psystem_operation", "start_prestaging"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    r = in.cfg({"dcrget", "show=33:18", "-a", "qry", "-o", "sys"});
    EXPECT_TRUE(has(r.out, "reply[33]=000003e8000002580000000a0000000402" "00\n")) << r.out;
    r = in.cfg({"aclfget", "show=16:1", "-a", "qry", "-o", "sys"});
    EXPECT_TRUE(has(r.out, "reply[16]=02\n")) << r.out;

    // The cache residency of an LDEV from the first portion (key FF FF FF FF).
    r = in.cfg({"ldevdcr", "seed=20:ffffffff", "show=16:3,24:20", "-a", "qry", "-o", "ldev", "-pldev", "0x100"});
    EXPECT_TRUE(has(r.out, "reply[16]=010001\n") && has(r.out, "reply[24]=0101010000000000000000000000006300000000\n")) << r.out;
    // No-execute mode: the read's own block stands as the reply.
    r = in.cfg({"ldevdcr", "seed=20:ffffffff", "show=16:3,20:4,26:2", "-c", "noexe", "-a", "qry", "-o", "ldev", "-pldev", "0x100"});
    EXPECT_TRUE(has(r.out, "reply[16]=000000\nreply[20]=ffffffff\nreply[26]=0100\n")) << r.out;
}

// The initialisations under a one-time password: scrambled at 16..23 with
// its key at 24, the array checks it and takes it once; the password is in
// no log.
TEST(CfgSystem, OneTimePassword) {
    CfgInst in;
    in.mark();
    Result r = in.cfg({"writesys", "-a", "write", "-o", "sys", "-psystem_operation", "initialize_pools", "-ppassword", "1a2b3c4d"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 45);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    for (size_t i = 16; i < 24; i++) EXPECT_GE(pbyte(b[0], i), 0x80) << i;
    EXPECT_NE(pbyte(b[0], 24), 0);
    EXPECT_EQ(pbyte(b[0], 25), 0);
    EXPECT_FALSE(has(r.err + r.out, "1a2b3c4d"));
    // Used: the same password again is refused.
    r = in.cfg({"writesys", "-a", "write", "-o", "sys", "-psystem_operation", "initialize_pools", "-ppassword", "1a2b3c4d"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;
    EXPECT_FALSE(has(r.err + r.out, "1a2b3c4d"));
}

// The system option information: a mode set under its one-time password,
// scrambled at 56..63 with its key at 67, and the read of the modes of the
// whole system. The array's password is another one: it refuses the set
// once its block reached it, and reads the modes.
TEST(CfgSystem, SystemOptionInformation) {
    CfgInst in;
    in.mark();
    Result r = in.cfg({"sysopset", "-a", "set", "-o", "sysop", "-psystem_option_mode", "system", "-pmode_id", "18",
                       "-pmode", "enable", "-ppassword", "0123abcd"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 31);
    EXPECT_EQ(pbyte(b[0], 4), 7);
    EXPECT_EQ(phex(b[0], 40, 5), "0000001201");
    for (size_t i = 56; i < 64; i++) EXPECT_GE(pbyte(b[0], i), 0x80) << i;
    EXPECT_NE(pbyte(b[0], 67), 0);
    EXPECT_FALSE(has(r.err + r.out, "0123abcd"));
    in.mark();
    r = in.cfg({"sysopget", "code=0x31E2", "-a", "qry", "-o", "sysop", "-pkey", "mode", "-plpr", "system"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 242);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 31);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[0], 20), 1);
    EXPECT_EQ(phex(b[0], 22, 2), "0000");
}

// A CHAP user and its secret: both scrambled over their whole fields, each
// with its own key; the array keeps the secret (state: hex only); neither
// text in a log or trace of the command or the manager at trace level 15.
TEST(CfgNames, ChapUserAndSecret) {
    CfgInst in("", {{"KLIVM_TRCLVL", "15"}});
    const Env trace{{"KLIVC_TRCLVL", "15"}};
    in.mark();
    Result r = in.cfg({"setwwn", "code=0x1082", "pre=getport", "trace", "-a", "reg", "-o", "wwn", "-pport", "CL1-F-1",
                       "-pchap", "chapuser"}, {}, trace);
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    r = in.cfg({"setwwn", "code=0x4085", "secret=s3cr3tkey", "pre=getport", "trace", "-a", "set", "-o", "wwn", "-pport",
                "CL1-F-1", "-pchap", "chapuser", "-pname", "x"}, {}, trace);
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 228);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 6), 8);
    EXPECT_EQ(pbyte(b[1], 6), 9);
    for (auto &l : b) {
        for (size_t i = 28; i < 252; i++) ASSERT_GE(pbyte(l, i), 0x80) << i;
        EXPECT_NE(pbyte(l, 252), 0);
    }
    for (size_t i = 284; i < 316; i++) ASSERT_GE(pbyte(b[1], i), 0x80) << i;
    EXPECT_NE(pbyte(b[1], 253), 0);
    EXPECT_EQ(pbyte(b[0], 253), 0);
    EXPECT_TRUE(has(in.state(), "chap 5 1 - user=chapuser side=initiator secrethex=" + hex_of("s3cr3tkey") + "\n"))
        << in.state();

    // Restored from the array's scrambled list.
    r = in.cfg({"getchapini", "list", "pre=getport,getgrpexone", "-pport", "CL1-F-1"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "entry 0=00000200" + hex_of("chapuser"))) << r.out;

    for (const char *secret : {"chapuser", "s3cr3tkey"}) {
        EXPECT_EQ(files_holding(in.root().path() + "/KLIVM", secret), "") << secret;
        EXPECT_FALSE(has(r.err, secret)) << secret;
    }
    // The manager's trace holds the blocks it wrote, redacted.
    const std::string files = files_under(in.root().path() + "/KLIVM");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(files, m, std::regex("[^\n]*klivm_[0-9]+_trc.txt"))) << files;
    const std::string trc = slurp(m[0].str());
    EXPECT_TRUE(has(trc, "klivwrt")) << trc.substr(0, 4000);

    // A byte with bit 7 set would travel changed: refused, nothing sent.
    in.mark();
    r = in.cfg({"setwwn", "code=0x1082", "pre=getport", "-a", "reg", "-o", "wwn", "-pport", "CL1-F-1", "-pchap", "caf\xc3\xa9"});
    EXPECT_EQ(rc_of(r.out), "-3") << r.out << r.err;
    EXPECT_TRUE(in.ops(64015, 228).empty());
    // A command code outside the request's table: refused, not sent as function 0.
    r = in.cfg({"setwwn", "code=0x4086", "pre=getport", "-a", "set", "-o", "wwn", "-pport", "CL1-F-1", "-pchap", "chapuser"});
    EXPECT_EQ(rc_of(r.out), "-8") << r.out << r.err;
    EXPECT_TRUE(in.ops(64015, 228).empty());
}

// WWNs and iSCSI names of a host group; the lists by page or one entry a
// page; the hosts logged in to ports.
TEST(CfgNames, WwnsIscsiNamesAndLogins) {
    CfgInst in;
    Result r = in.cfg({"setwwn", "code=0x1080", "pre=getport", "-a", "reg", "-o", "wwn", "-pport", "CL1-A-3", "-pwwn",
                       "210000e08b000003", "-pname", "host-three"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 228);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 6), 2);
    EXPECT_EQ(phex(b[0], 24, 8), "210000e08b000003");
    EXPECT_EQ(phex(b[0], 40, 10), hex_of("host-three"));

    r = in.cfg({"getwwn", "list", "pre=getport,getgrpone", "-pport", "CL1-A-3"});
    EXPECT_TRUE(has(r.out, "rc=0 count=3 ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "entry 2=210000e08b000003\n")) << r.out;
    b = in.ops(64015, 201);
    ASSERT_GE(b.size(), 1u);
    EXPECT_EQ(phex(b.back(), 4, 16), hex_of("hostgroup-three-"));   // the 16-character name in form 0
    r = in.cfg({"getwwnname", "list", "pre=getport,getgrpexone", "-pport", "CL1-A-3"});
    EXPECT_TRUE(has(r.out, "rc=0 count=3 ") && has(r.out, "entry 0=210000e08b0000010000000000000000" + hex_of("host-one")))
        << r.out;

    r = in.cfg({"setwwn", "code=0x4083", "pre=getport", "-a", "set", "-o", "wwn", "-pport", "CL1-F-1", "-piqn",
                "iqn.1994-05.example:initiator1", "-pname", "nick-two"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    r = in.cfg({"getwwniscsi", "list", "pre=getport,getgrpexone", "-pport", "CL1-F-1"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ") && has(r.out, hex_of("nick-two"))) << r.out;

    // Logins: Fibre WWNs asked in the long form, iSCSI names and host NQNs
    // one a request.
    r = in.cfg({"getlogin", "list", "pre=getport", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ") && has(r.out, " list_form=1 ")) << r.out;
    EXPECT_TRUE(has(r.out, "entry 0=" + hex_of("210000e08b0000aa") + hex_of("logged-aa"))) << r.out;
    r = in.cfg({"getloginiscsi", "list", "pre=getport", "-pport", "CL1-F"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ") && has(r.out, " list_form=2 ")) << r.out;
    r = in.cfg({"getloginnqn", "arg=1", "show=3:1,20:4,376:1", "pre=getport", "-pport", "CL2-A"});
    EXPECT_TRUE(has(r.out, "reply[3]=03\nreply[20]=00000002\nreply[376]=00\n")) << r.out;
    // The short form where the array has no long one: later pages asked short.
    ASSERT_EQ(in.sim().ctl("cfg 64015 ppc-form short").status, 0);
    r = in.cfg({"getlogin", "list", "pre=getport", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ") && has(r.out, " list_form=0 ")) << r.out;
}

// An external iSCSI target's pseudo WWN and its name again from the WWN:
// selector 2 with the name and address, selector 3 with the WWN alone; a
// WWN the array does not know gives an empty name.
TEST(CfgNames, IscsiTargetNameAndPseudoWwn) {
    CfgInst in("etar 5 192.0.2.7 iqn.2001-04.example:disk1\n");
    in.mark();
    Result r = in.cfg({"wwnofiscsi", "-pport", "CL1-F", "-pipaddr", "192.0.2.7", "-piqn", "iqn.2001-04.example:disk1"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("rc=0 wwn=([0-9a-f]{16}) serial=64015\n"))) << r.out << r.err;
    const std::string wwn = m[1].str();
    EXPECT_NE(wwn, std::string(16, '0'));
    r = in.cfg({"iscsiofwwn", "wwn=" + wwn});
    EXPECT_EQ(r.out, "rc=0 name=iqn.2001-04.example:disk1 serial=64015\n") << r.err;
    auto b = in.ops(64015, 242);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[1], 4), 3);
    EXPECT_EQ(phex(b[1], 44, 8), wwn);
    EXPECT_EQ(phex(b[1], 56, 8), std::string(16, '0'));   // no name goes with it
    r = in.cfg({"iscsiofwwn", "wwn=4000000000000001"});
    EXPECT_EQ(r.out, "rc=0 name= serial=64015\n") << r.err;
}

// Prioritized port control of a port and of an LDEV: names in the short and
// long forms, limits (kilobytes for a port, megabytes for an LDEV), the
// WWN as text for a port and as bytes for an LDEV.
TEST(CfgPpc, PortsAndLdevs) {
    CfgInst in;
    in.mark();
    Result r = in.cfg({"getppc", "ppckind=1", "show=1:1,20:9", "pre=getport", "-a", "qry", "-o", "ppc", "-pport", "CL1-A",
                       "-pwwn", "210000e0,8b000001"});
    EXPECT_TRUE(has(r.out, "rc=0 ") && has(r.out, " ppc_mode=1 ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "reply[1]=01\nreply[20]=010000000000138800\n")) << r.out;
    auto b = in.ops(64015, 197);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 4, 16), hex_of("210000e08b000001"));

    // A 15-character nickname: the short form; 16 characters: the long form.
    in.mark();
    r = in.cfg({"ppcreg", "ppckind=1", "pre=getport", "-a", "reg", "-o", "ppc", "-pport", "CL1-A", "-pwwn",
                "210000e08b000002", "-pname", "fifteen-chars-x"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    r = in.cfg({"ppcreg", "ppckind=1", "pre=getport", "-a", "reg", "-o", "ppc", "-pport", "CL1-A", "-pwwn",
                "210000e08b000003", "-pname", "sixteen-chars-xy"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 194);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 3), 2);
    EXPECT_EQ(phex(b[0], 4, 15), hex_of("fifteen-chars-x"));
    EXPECT_EQ(phex(b[0], 24, 16), hex_of("210000e08b000002"));
    EXPECT_EQ(phex(b[1], 40, 16), hex_of("sixteen-chars-xy"));
    EXPECT_EQ(phex(b[1], 104, 16), hex_of("210000e08b000003"));
    EXPECT_EQ(pbyte(b[1], 4), 0);

    // The limit: 5000 KB/s as given for a port, 5000 / 1024 for an LDEV;
    // without -pifc the prioritized byte is 0.
    in.mark();
    r = in.cfg({"ppcprioritize", "pre=getport", "-a", "set", "-o", "ppc", "-pport", "CL1-A", "-pwwn", "210000e08b000002",
                "-pspdk", "5000"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 192);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 20, 9), "00000000" "0000138801");
    EXPECT_TRUE(has(in.state(), "ppc-entry 0 wwn=210000e08b000002 nick=fifteen-chars-x prio=n limit=5000 unit=k\n"))
        << in.state();
    in.mark();
    r = in.cfg({"ldevppcreg", "-a", "set", "-o", "ppc", "-pldev", "0x101", "-pwwn", "210000e0,8b000009", "-pifc", "y",
                "-pspdk", "5000"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 210);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 6), 0x01);
    EXPECT_EQ(hbyte(b[0], 7), 0x01);
    EXPECT_EQ(phex(b[0], 23, 15), "01210000e08b00000901" "0000000401");
    r = in.cfg({"getldevppc", "show=20:4,24:14", "-a", "qry", "-o", "ppc", "-pldev", "0x101"});
    EXPECT_TRUE(has(r.out, "reply[20]=00000001\nreply[24]=210000e08b0000090100000004" "01\n")) << r.out;
    r = in.cfg({"getldevppcio", "show=28:8", "-a", "mon", "-o", "ppc", "-pldev", "0x100", "-pwwn", "210000e08b000001"});
    EXPECT_TRUE(has(r.out, "reply[28]=0000004d00000058\n")) << r.out;
    r = in.cfg({"getppcio", "arg=0", "show=20:4,148:4", "pre=getport", "-a", "mon", "-o", "ppc", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "reply[20]=000004b0\nreply[148]=00001000\n")) << r.out;

    r = in.cfg({"ldevppcremove", "-a", "del", "-o", "ppc", "-pldev", "0x101", "-pwwn", "210000e08b000009"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_FALSE(has(in.state(), "ldev-ppc 257 ")) << in.state();
}

// The PPC list of a port: asked long; an array that answers short gets its
// later pages asked short.
TEST(CfgPpc, ConfigurationListForms) {
    std::string more;
    for (int i = 2; i <= 11; i++) {
        char b[96];
        snprintf(b, sizeof b, "ppc-entry 0 wwn=210000e08b0001%02d nick=n%d\n", i, i);
        more += b;
    }
    CfgInst in(more);
    in.mark();
    Result r = in.cfg({"getconf", "list", "pre=getport", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "rc=0 count=11 ") && has(r.out, " list_form=1 ppc_mode=1 ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "entry 0=" + hex_of("210000e08b000001") + hex_of("host-one"))) << r.out;
    auto b = in.ops(64015, 216);
    ASSERT_EQ(b.size(), 4u);   // pages 0..3 of three
    for (auto &l : b) EXPECT_EQ(pbyte(l, 2), 1);

    ASSERT_EQ(in.sim().ctl("cfg 64015 ppc-form short").status, 0);
    in.mark();
    r = in.cfg({"getconf", "list", "pre=getport", "-pport", "CL1-A"});
    EXPECT_TRUE(has(r.out, "rc=0 count=11 ") && has(r.out, " list_form=0 ")) << r.out;
    b = in.ops(64015, 216);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[1], 2), 0);
    EXPECT_EQ(hbyte(b[1], 4), 1);
}

// NVM subsystems: a namespace with an ID the array chooses; requests
// without a subsystem and changes that name nothing are not sent; the
// continuation reads; the request ID of a change is used once.
TEST(CfgNvm, SubsystemsAndNamespaces) {
    // The changes of the subsystems need the NVMe capability of a login, as
    // their views do: 64015 requires one here, and every request of the
    // test carries its session.
    CfgInst in("login-required\nuser nvmadm nvm-pw rsrc=0-1023 priv=ffffffffffffffffffffffffffffffff\n");
    const auto cfg = [&](const std::vector<std::string> &args) {
        return in.cfg(args, {"units=0:64015:login", "login=0", "user=nvmadm", "password=nvm-pw"});
    };
    in.mark();
    Result r = cfg({"nsreg", "reqid=auto", "-a", "reg", "-o", "namespace", "-pnvm_subsystem_id", "7", "-pldev", "0x103",
                       "-pns_id", "auto"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 55);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(phex(b[0], 12, 4), "2a000001");
    EXPECT_EQ(pbyte(b[0], 16), 1);
    EXPECT_EQ(phex(b[0], 20, 4), "00000007");
    EXPECT_EQ(phex(b[0], 56, 2), "0103");
    EXPECT_EQ(pbyte(b[0], 60), 2);
    EXPECT_EQ(phex(b[0], 62, 2), "0000");
    EXPECT_TRUE(has(in.state(), "nvm-ns 7 2 259\n")) << in.state();   // NSID 1 is taken

    // No subsystem: -2 and nothing sent; a change that names no name, no
    // reset and no reservation release: -2; a release alone: -46.
    in.mark();
    r = cfg({"nsreg", "reqid=0x2a000099", "-a", "reg", "-o", "namespace", "-pldev", "0x103", "-pns_id", "auto"});
    EXPECT_EQ(rc_of(r.out), "-2") << r.out << r.err;
    r = cfg({"nsset", "reqid=0x2a000099", "-a", "set", "-o", "namespace", "-pnvm_subsystem_id", "7", "-pns_id", "2"});
    EXPECT_EQ(rc_of(r.out), "-2") << r.out << r.err;
    r = cfg({"nsset", "reqid=0x2a000099", "-a", "set", "-o", "namespace", "-pnvm_subsystem_id", "7", "-pns_id", "2",
                "-pnvm_reservation_release", "5"});
    EXPECT_EQ(rc_of(r.out), "-46") << r.out << r.err;
    EXPECT_TRUE(in.ops(64015, 245).empty());

    r = cfg({"nsset", "reqid=auto", "-a", "set", "-o", "namespace", "-pnvm_subsystem_id", "7", "-pns_id", "1",
                "-preset_namespace_name", "1"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_TRUE(has(in.state(), "nvm-ns 7 1 258\n")) << in.state();   // the name is reset

    // A request ID used before: refused by the array.
    r = cfg({"nsdel", "reqid=0x2a000001", "-a", "del", "-o", "namespace", "-pnvm_subsystem_id", "7", "-pns_id", "2"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;

    // Register by ID and name: the ID identifies, the name follows at 120.
    in.mark();
    r = cfg({"nvmreg", "reqid=auto", "-a", "reg", "-o", "nvm_subsystem", "-pnvm_subsystem_id", "9",
                "-pnvm_subsystem_name", "nine", "-pnamespace_security", "enable", "-pifc", "n"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 16), 1);
    EXPECT_EQ(pbyte(b[0], 119), 1);
    EXPECT_EQ(phex(b[0], 120, 5), hex_of("nine") + "00");
    EXPECT_EQ(pbyte(b[0], 64), 1);
    EXPECT_EQ(pbyte(b[0], 65), 2);
    r = cfg({"nvmbase", "show=20:4,24:4,56:3,152:2", "-a", "qry", "-o", "nvm_subsystem", "-pnvm_subsystem_name", "nine"});
    EXPECT_TRUE(has(r.out, "reply[20]=00000009\nreply[24]=6e696e65\nreply[56]=010102\nreply[152]=0000\n")) << r.out;
    r = cfg({"nvmlistdef", "show=40:2", "-a", "qry", "-o", "nvm_subsystem"});
    EXPECT_TRUE(has(r.out, "reply[40]=0140\n")) << r.out;   // IDs 7 and 9

    // Host NQNs and namespaces a portion at a time from key FF FF FF FF.
    r = cfg({"nvmhostnqn", "seed=12:ffffffff", "show=12:4,57:2", "-a", "qry", "-o", "host_nqn", "-pnvm_subsystem_id", "7"});
    EXPECT_TRUE(has(r.out, "reply[12]=00000001\nreply[57]=0100\n")) << r.out;
    r = cfg({"nvmns", "seed=12:ffffffff", "show=57:2,72:4", "-a", "qry", "-o", "namespace", "-pnvm_subsystem_id", "7"});
    EXPECT_TRUE(has(r.out, "reply[57]=0200\nreply[72]=00010102\n")) << r.out;
    r = cfg({"nvmnspath", "seed=12:ffffffff", "show=57:2,72:4", "-a", "qry", "-o", "namespace_path", "-pnvm_subsystem_id",
                "7", "-phost_nqn", "nqn.2014-08.org.example:host1"});
    EXPECT_TRUE(has(r.out, "reply[57]=0100\nreply[72]=00010102\n")) << r.out;

    // The host NQNs logged in to an NVMe port go.
    r = cfg({"dellogin", "-a", "del", "-o", "host_nqn", "-pport", "CL2-A", "-pdelete_login_host_nqn", "1"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_FALSE(has(in.state(), "login 16 nqn")) << in.state();
}

// Servers: a name of 229 characters fills its field; IDs need not follow
// the indexes; in no-execute mode the reads still reach the array and no
// change does.
TEST(CfgServers, RegisterReadAndBind) {
    CfgInst in;
    const std::string name(229, 's');
    in.mark();
    Result r = in.cfg({"srvreg", "reqid=auto", "-a", "reg", "-o", "server", "-pserver_name", name});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 96);
    EXPECT_EQ(phex(b[0], 248, 229), hex_of(name));
    EXPECT_EQ(pbyte(b[0], 68), 1);
    EXPECT_TRUE(has(in.state(), "server 1 0 - name=" + name + " ")) << in.state();

    r = in.cfg({"bitmap", "bitmap=24:1", "-a", "qry", "-o", "server"});
    EXPECT_TRUE(has(r.out, "rc=0 ") && has(r.out, "bitmap[24]=d0\n")) << r.out;
    r = in.cfg({"srvinner", "arg=3", "show=5:2,16:13", "-a", "qry", "-o", "server"});
    EXPECT_TRUE(has(r.out, "reply[5]=000c\nreply[16]=" + hex_of("server-twelve") + "\n")) << r.out;
    r = in.cfg({"srvget", "srvname=server-forty", "show=5:2", "-a", "qry", "-o", "server"});
    EXPECT_TRUE(has(r.out, "reply[5]=0028\n") && has(r.out, " serial=64015 ")) << r.out;
    r = in.cfg({"srvget", "arg=0", "show=16:4", "-a", "qry", "-o", "server"});
    EXPECT_TRUE(has(r.out, "reply[16]=73737373\n")) << r.out;

    // A host group for server 40, then the connect form.
    in.mark();
    r = in.cfg({"srvinfo", "reqid=auto", "code=16960", "-a", "set", "-o", "server", "-pserver_id", "40", "-pserver_operation",
                "add_host_grp", "-pport", "CL1-A-30"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 2, 5), "0100000800");
    EXPECT_EQ(phex(b[0], 248, 4), "0000001e");
    EXPECT_TRUE(has(in.state(), "hgrp 0 30 - name=thirty server=40\n")) << in.state();
    r = in.cfg({"srvinfo", "reqid=auto", "-a", "conn", "-o", "server", "-pserver_id", "40"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;

    // No-execute mode.
    in.mark();
    r = in.cfg({"srvreg", "-c", "noexe", "-a", "reg", "-o", "server", "-pserver_name", "never"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    r = in.cfg({"bitmap", "bitmap=24:1", "-c", "noexe", "-a", "qry", "-o", "server"});
    EXPECT_TRUE(has(r.out, "bitmap[24]=d0\n")) << r.out;
    r = in.cfg({"getport", "-c", "noexe", "-pport", "CL1-A"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out;
    r = in.cfg({"setgrp", "pre=getport", "-c", "noexe", "-a", "reg", "-o", "hgrp", "-pport", "CL1-A-8", "-pname", "never"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out;
    EXPECT_TRUE(in.ops(64015, 245).empty());
    EXPECT_TRUE(in.ops(64015, 227).empty());
    EXPECT_EQ(in.ops(64015, 244).size(), 1u);
    EXPECT_EQ(in.ops(64015, 224).size(), 4u);

    r = in.cfg({"srvdel", "reqid=auto", "-a", "del", "-o", "server", "-pserver_name", "server-forty"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    EXPECT_TRUE(has(in.state(), "hgrp 0 30 - name=thirty\n")) << in.state();
}

// An array that requires a login: the login words ride along; the
// resource groups of the session's user decide what a change may touch and
// which subsystems show.
TEST(CfgLogin, ResourceGroupsOfTheSession) {
    CfgInst in;
    Result r = in.cfg({"getport", "-u", "1", "-pport", "CL1-B"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;   // no login: no words

    in.mark();
    r = in.cfg_alice({"setgrp", "pre=getport", "-u", "1", "-a", "reg", "-o", "hgrp", "-pport", "CL1-B-9", "-pname", "nine"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;
    auto b = in.ops(64016, 227);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(phex(b[0], 472, 4), "00000000");
    // Port 2 is of resource group 5: not alice's.
    r = in.cfg_alice({"setgrp", "pre=getport", "-u", "1", "-a", "reg", "-o", "hgrp", "-pport", "CL1-C-9", "-pname", "nine"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;
    // An LDEV of group 5 is not mapped into alice's host group.
    r = in.cfg_alice({"setlun", "pre=getport", "ldevs=0x201:1", "-u", "1", "-a", "reg", "-o", "lun", "-pport", "CL1-B-6",
                      "-plun", "3", "-pldev", "0x201"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;
    r = in.cfg_alice({"setlun", "pre=getport", "ldevs=0x200:1", "-u", "1", "-a", "reg", "-o", "lun", "-pport", "CL1-B-6",
                      "-plun", "3", "-pldev", "0x200"});
    EXPECT_EQ(rc_of(r.out), "0") << r.out << r.err;

    // Subsystem 2 (group 5) shows neither to the user's bitmap nor to all
    // ones: the array answers from the session's groups.
    r = in.cfg_alice({"nvmlistdef", "show=40:1", "-u", "1", "-a", "qry", "-o", "nvm_subsystem"});
    EXPECT_TRUE(has(r.out, "reply[40]=40\n")) << r.out;
    r = in.cfg_alice({"nvmbase", "arg=1", "show=56:1", "-u", "1", "-a", "qry", "-o", "nvm_subsystem", "-pnvm_subsystem_id", "2"});
    EXPECT_TRUE(has(r.out, "reply[56]=00\n")) << r.out;
    b = in.ops(64016, 244);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(phex(b.back(), 312, 128), std::string(256, 'f'));
    r = in.cfg_alice({"nvmbase", "show=56:1", "-u", "1", "-a", "qry", "-o", "nvm_subsystem", "-pnvm_subsystem_id", "1"});
    EXPECT_TRUE(has(r.out, "reply[56]=01\n")) << r.out;
    // A subsystem of a group beyond the bitmaps is refused.
    r = in.cfg_alice({"nvmreg", "reqid=auto", "-u", "1", "-a", "reg", "-o", "nvm_subsystem", "-pnvm_subsystem_id", "3",
                      "-prgid", "1023"});
    EXPECT_EQ(rc_of(r.out), "-35") << r.out << r.err;
}
