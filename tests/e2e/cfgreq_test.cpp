// The configuration requests of ports, host groups, names, priority control,
// LUN maps, NVM subsystems, system settings and servers through the real
// daemon and arraysim: reqtest's "cfg" verb fills the request record with
// arrcfg's own option parser and calls one request function; the blocks are
// compared at arraysim (its log) and the array's state is read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

const std::string kUnits = "units=0:64015,1:64016:login";

struct CfgInst : Inst {
    // extra: more lines of array 64015.
    explicit CfgInst(const std::string &extra = "") {
        std::string scn = slurp(src("tests/fixtures/cfgreq/arrays.scn"));
        scn.insert(scn.find("\narray 64016"), "\n" + extra);
        root().write("cfgreq.scn", scn);
        EXPECT_EQ(sim().ctl("load " + root().file("cfgreq.scn")).status, 0);
        Result s = start();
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

std::string fld(const std::string &line, const std::string &key) {
    size_t p = line.find(key + "=");
    if (p == std::string::npos) return "";
    p += key.size() + 1;
    return line.substr(p, line.find_first_of(" \n", p) - p);
}
int pbyte(const std::string &line, size_t n) { return std::stoi(fld(line, "payload").substr(2 * n, 2), nullptr, 16); }
int hbyte(const std::string &line, size_t n) { return std::stoi(fld(line, "hdr").substr(2 * n, 2), nullptr, 16); }
std::string phex(const std::string &line, size_t n, size_t len) { return fld(line, "payload").substr(2 * n, 2 * len); }
std::string hex_of(const std::string &s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}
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
    // Group 3: resource group 0, its name, host mode 12, server 77.
    EXPECT_TRUE(has(r.out, "entry 3=00000000" + hex_of("hostgroup-three-of-port-zero-with-a-long-name"))) << r.out;
    EXPECT_TRUE(has(r.out, "0c80004d0000000000000000\n")) << r.out;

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

// A map of 40 LDEVs sends 36; the array maps the LU with them all.
TEST(CfgLuns, MapUnmapAndSettings) {
    CfgInst in(luns_of(4, 0, 0x300) + luns_of(5, 40, 0x300));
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
    CfgInst in("hgrp 16 4 auto-four\nhgrp 0 4 auto-alt\n");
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
    r = in.cfg({"ldevdcr", "seed=20:ffffffff", "show=16:3,24:12", "-a", "qry", "-o", "ldev", "-pldev", "0x100"});
    EXPECT_TRUE(has(r.out, "reply[16]=010001\n") && has(r.out, "reply[24]=010101000000000000000063\n")) << r.out;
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
