// The manager's start-up configuration read (klivm_cfg_create) against the
// array simulator, through the cfgdump program in a temporary root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>

#include "harness.h"

using namespace e2e;

namespace {

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

const char kMonCmd[] =
    "KLIVM_MON\nNONE 31001 1000 3000\n"
    "KLIVM_CMD\n/dev/sim/64015-01ff /dev/sim/64015-01ff.1\n/dev/sim/420123-007f\n";

class CfgRead : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<Proc> sim;
    std::string dev, ctlp;

    void start(const std::string &scenario_text = "") {
        dev = root.file("dev.sock");
        ctlp = root.file("ctl.sock");
        std::string scn = src("tests/fixtures/cfgread/arrays.scn");
        if (!scenario_text.empty()) {
            root.write("arrays.scn", scenario_text);
            scn = root.file("arrays.scn");
        }
        sim = std::make_unique<Proc>(std::vector<std::string>{bin("sim/arraysim"), "-s", scn, "-d", dev, "-c", ctlp},
                                     Env{{"KLIVM_ROOT", root.path()}});
        ASSERT_TRUE(wait_for([&] { return exists(ctlp) && exists(dev); })) << sim->err();
    }
    void TearDown() override {
        if (sim) sim->stop();
    }
    void conf(const std::string &text) { root.write("etc/klivm.conf", text); }
    void conf_file(const std::string &fixture) { conf(read_src(fixture)); }
    static std::string read_src(const std::string &rel) { return slurp(src(rel)); }
    Result dump(Env extra = {}, std::vector<std::string> args = {}) {
        Env env{{"KLIVM_ROOT", root.path()}, {"KLIVM_SIM", dev}, {"KLIVM_EVTLOG_FILE", root.file("evt.log")}};
        for (auto &[k, v] : extra) env[k] = v;
        std::vector<std::string> argv{bin("tests/progs/cfgdump")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, env);
    }
    std::string simlog() { return run({bin("sim/arraysimctl"), "-c", ctlp, "log"}).out; }
};

// A realistic configuration of two arrays read end to end: command devices
// named by what the array reports, a virtual unit served by both arrays,
// devices by LDEV (one resolved from the cache) and by port.
TEST_F(CfgRead, TwoArraysEndToEnd) {
    start();
    conf_file("tests/fixtures/cfgread/two-arrays.conf");
    Result r = dump();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("converted CMDDEV filename \\\\.\\CMD-64015 to /dev/sim/64015-01ff"), std::string::npos)
        << r.err;
    const std::string &o = r.out;
    EXPECT_NE(o.find("units count=3 cmd=2 total=3 vmap=3"), std::string::npos) << o;
    // The virtual DKC 777001 became unit 2, served by units 0 and 1 in that
    // order, with the larger of the two maxldev values.
    EXPECT_NE(o.find("unit 2 serial=777001"), std::string::npos) << o;
    EXPECT_NE(o.find("override=4096 vseqnum=-1 cur=- vdkcs= servers=0,1"), std::string::npos) << o;
    EXPECT_NE(o.find("vdkcs=777001(maxldev=4096,vluns=2)"), std::string::npos) << o;
    EXPECT_NE(o.find("vdkcs=777001(maxldev=1024,vluns=1)"), std::string::npos) << o;
    EXPECT_NE(o.find("vmap 2 serial=777001 index=2"), std::string::npos) << o;
    // Both alternates were read; the first ready one is current.
    EXPECT_NE(o.find("cmddev unit=0 current=1 file=/dev/sim/64015-01ff name=\\\\.\\CMD-64015"), std::string::npos) << o;
    EXPECT_NE(o.find("cmddev unit=0 current=0 file=/dev/sim/64015-01ff.1"), std::string::npos) << o;
    // Devices: resolved through LDEV_MAP_ALL, by port on a mixed-port unit,
    // and the group spans two arrays.
    EXPECT_NE(o.find("group oradb ring=0 span=1"), std::string::npos) << o;
    EXPECT_NE(o.find("dev ora1 unit=0 serial=64015 ldev=256 port=0(CL1-A ) targ=0 lun=1"), std::string::npos) << o;
    EXPECT_NE(o.find("dev ora3 unit=1 serial=-1 ldev=0 port=40002(CL1-C-3) targ=0 lun=5 mu=0/0 jnl=0/0 alt=0/0 data_ldev=32"),
              std::string::npos)
        << o;
    EXPECT_NE(o.find("dev sal1 unit=0 serial=64015 ldev=256 port=0(CL1-A ) targ=0 lun=1 mu=1/1"), std::string::npos) << o;
    EXPECT_NE(o.find("group sales ring=0 span=0"), std::string::npos) << o;
    std::string log = simlog();
    // Two LDEV_MAP_ALL requests (sal1 comes from the cache), in the current
    // form; no LDEV_MAP with a virtual-unit map; "not ready" twice then data.
    EXPECT_EQ(count_of(log, " op=219 "), 2) << log;
    EXPECT_EQ(count_of(log, " op=213 "), 0);
    EXPECT_EQ(count_of(log, " op=212 "), 0);
    // Every device of unit 0 was identified twice during the walk and once more after it.
    EXPECT_EQ(count_of(r.err, "execute-test read is done.:/dev/sim/64015-01ff\n"), 3) << r.err;
}

// Without a virtual-unit map, LDEV_MAP gives the alternate pair; the
// earlier LDEV_MAP_ALL form is used for an old generation.
TEST_F(CfgRead, AlternatePairAndEarlierMapForm) {
    std::string scn = read_src("tests/fixtures/cfgread/arrays.scn");
    scn.replace(scn.find("gen 5"), 5, "gen 2");
    start(scn);
    conf(std::string(kMonCmd) + "KLIVM_LDEV\noradb ora1 64015 0x100 0\nKLIVM_INST\noradb 127.0.0.1 31002\n");
    Result r = dump();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("dev ora1 unit=0 serial=64015 ldev=256 port=0(CL1-A ) targ=0 lun=1 mu=0/1 jnl=0/0 alt=777001/16"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("altldev=1"), std::string::npos);
    std::string log = simlog();
    EXPECT_EQ(count_of(log, " op=213 "), 1) << log;
    EXPECT_EQ(count_of(log, " op=212 "), 1);
}

// File-level refusals: printed raw, nothing read from the arrays.
TEST_F(CfgRead, FileRefusals) {
    start();
    std::string missing = root.file("etc/none.conf");
    Result r = dump({{"KLIVM_CONF", missing}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("There is not a configuration file: " + missing + "."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Make sure your env. variable KLIVM_CONF points to this file"), std::string::npos);
    // A name longer than the path buffer is refused, not cut.
    r = dump({{"KLIVM_CONF", root.path() + "/" + std::string(300, 'a')}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The configuration file name is too long: "), std::string::npos) << r.err;
    // A directory, a FIFO or a device as the file is refused at once (no
    // crash in the read, no wait for a writer).
    std::string fifo = root.file("fifo.conf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &p : {root.path(), fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(p);
        r = dump({{"KLIVM_CONF", p}});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("The configuration file " + p + " is not a regular file."), std::string::npos) << r.err;
    }

    conf("KLIVM_MON\nNONE 31001 1000 3000\n");
    r = dump();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: can't find any command ctrl device in " + root.file("etc/klivm.conf")),
              std::string::npos)
        << r.err;

    struct Case {
        const char *name, *body, *msg;
    } cases[] = {
        {"group without hosts", "KLIVM_LDEV\noradb ora1 64015 0x100 0\n", "ERROR: exists a group with no ipaddr entry in"},
        {"LDEV beyond maxldev", "KLIVM_LDEV\nwb w1 420123 8192 0\nKLIVM_INST\nwb 127.0.0.1 31002\n",
         "setldevdata: LDEV#(8192) of [devname:w1] is not supported by the RAID(Serial#420123).[MAXLDEVNUM:8192]"},
        {"unmapped LDEV", "KLIVM_LDEV\nwb w1 64015 0x1fd 0\nKLIVM_INST\nwb 127.0.0.1 31002\n",
         "setldevdata: The device [Serial#(64015),LDEV#(509)] is not mapped to any logical units.:[GRPNAME(wb),DEVNAME(w1)]"},
        {"unknown serial", "KLIVM_LDEV\nwb w1 12345 1 0\nKLIVM_INST\nwb 127.0.0.1 31002\n",
         "setldevdata: Serial#(12345) is not found from command device(s).:[GRPNAME(wb),DEVNAME(w1)]"},
        {"VCMD serial not identified", "KLIVM_VCMD\n64015\n555555\n", "Not Found Seqnum(#555555) from all defined CMDDEV(s)."},
    };
    for (auto &c : cases) {
        conf(std::string(kMonCmd) + c.body);
        r = dump();
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << c.name << "\n" << r.err;
    }
}

// Encryption settings: the secure-channel library is loaded once when the
// first mode is CIPHER and never with PLAIN; second and third modes other
// than PLAIN, or refused cipher or authentication lines, stop the read.
TEST_F(CfgRead, EncryptionSettings) {
    start();
    const std::string base =
        std::string(kMonCmd) + "KLIVM_LDEV\noradb ora1 64015 0x100 0\nKLIVM_INST\noradb 127.0.0.1 31002\n";
    const std::string loaded = "cfgdump: secure-channel library loaded";
    struct Case {
        const char *sections;
        bool loader;        // cfgdump installs a loader that succeeds
        int status, loads;
        const char *msg;    // expected in the log, or nullptr
    } cases[] = {
        {"KLIVM_ENC_MODE\nPLAIN\n", true, 0, 0, nullptr},
        {"KLIVM_ENC_MODE\nCIPHER\n", true, 0, 1, nullptr},
        {"KLIVM_ENC_MODE\nCIPHER PLAIN PLAIN\n", true, 0, 1, nullptr},
        {"KLIVM_ENC_MODE\nCIPHER\n", false, 1, 0, "[klivmcfgrdf] ERROR : the secure-channel library cannot be loaded."},
        {"KLIVM_ENC_MODE\nCIPHER CIPHER PLAIN\n", true, 1, 0,
         "[klivmcfg][klivmcfgrdf] ERROR : Invalid encryption mode. (1) (1) (0)"},
        {"KLIVM_ENC_MODE\nPLAIN\nKLIVM_ENC_CIPHER\nAES GCM\n", true, 1, 0,
         "klivmcfgencmodef(): ERROR: Invalid cipher suite"},
        {"KLIVM_ENC_SERVER_AUTH\nMAYBE\n", true, 1, 0,
         "klivmcfgencserverauthf(): ERROR: Invalid server authentication mode"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.sections);
        conf(base + c.sections);
        Result r = dump({}, c.loader ? std::vector<std::string>{"-s"} : std::vector<std::string>{});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(count_of(r.err, loaded), c.loads) << r.err;
        if (c.msg) {
            EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
        }
    }
}

// Unit 0 without a ready command device stops the read, with the start-up
// log lines and the event; another unit only reads as serial 999999.
TEST_F(CfgRead, UnreadyUnits) {
    start();
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/99-0001\n/dev/sim/64015-01ff\n");
    Result r = dump({}, {"-m"});
    EXPECT_EQ(r.status, 1);
    // The event names the manager's start-up log, which holds the log lines.
    std::string evt = root.read("evt.log");
    const std::string lead = "Lookup KLIVM startup log ";
    size_t at = evt.find(lead);
    ASSERT_NE(at, std::string::npos) << evt;
    std::string path = evt.substr(at + lead.size());
    path = path.substr(0, path.find(" for details"));
    ASSERT_EQ(path.rfind(root.path(), 0), 0u) << path;
    std::string slog = root.read(path.substr(root.path().size() + 1));
    EXPECT_EQ(count_of(slog, "[WARNING] This device(/dev/sim/99-0001) is not ready for receiving a command."), 2) << slog;
    EXPECT_NE(slog.find("No device is ready for receiving a command in 1 line from KLIV_CMD."), std::string::npos);
    EXPECT_NE(slog.find("CMDDEV for UnitID:0 has not been ready."), std::string::npos);
    EXPECT_NE(evt.find("error 009 [KLIVM_009] Could not connect to KLIV through raw-IO. Lookup KLIVM startup log "),
              std::string::npos)
        << evt;

    root.write("evt.log", "");
    r = dump({{"KLIVM_REST_SUPPRESS_LOG", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(root.read("evt.log"), "");

    // Unit 1 unready: the read goes on; an unready first alternate is warned
    // about once per sweep and the second becomes current.
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/99-0001 /dev/sim/64015-01ff\n/dev/sim/99-0002\n"
         "KLIVM_LDEV\noradb ora1 64015 0x100 0\nKLIVM_INST\noradb 127.0.0.1 31002\n");
    r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "[WARNING] This device(/dev/sim/99-0001) is not ready for receiving a command."), 2);
    EXPECT_NE(r.err.find("No device is ready for receiving a command in 2 line from KLIV_CMD."), std::string::npos);
    EXPECT_NE(r.out.find("unit 1 serial=999999 type=255 gen=0 levels=255,255"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cmddev unit=0 current=1 file=/dev/sim/64015-01ff "), std::string::npos) << r.out;
}

// An array with partitions: the first device of the line keeps and dumps the
// bitmap, every later read of the line (both sweeps) compares with it.
TEST_F(CfgRead, PartitionBitmapOfALine) {
    std::string scn = read_src("tests/fixtures/cfgread/arrays.scn");
    scn.replace(scn.find("array 64015\n"), 12, "array 64015\npartition 1 bitmap " + std::string(62, '0') + "a5\n");
    start(scn);
    conf(std::string(kMonCmd) + "KLIVM_LDEV\noradb ora1 64015 0x100 0\nKLIVM_INST\noradb 127.0.0.1 31002\n");
    Result r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "[KLIVMCFGRDF] SLPR is supported.\n"), 1) << r.err;
    EXPECT_EQ(count_of(r.err, "SLPR bitmap"), 1 + 3) << r.err;   // the dump's title, then three checks
    EXPECT_EQ(count_of(r.err, "[KLIVMCFGRDF] SLPR bitmap is checked.\n"), 3) << r.err;
    EXPECT_EQ(r.err.find("[Warning]"), std::string::npos) << r.err;
}

// Alternates of one line must report one array and one virtual serial.
TEST_F(CfgRead, AlternateChecks) {
    std::string scn = read_src("tests/fixtures/cfgread/arrays.scn");
    scn += "vseqnum 0x7f 888001\n";   // the WB command device lies in a virtual DKC
    start(scn);
    struct Case {
        const char *cmd, *msg;
    } cases[] = {
        {"/dev/sim/64015-01ff /dev/sim/420123-007f\n",
         "Physical Seqnum(420123) of the command device(/dev/sim/420123-007f) of VDKC(vseqnum:888001) differs from others(64015)."},
        {"/dev/sim/64015-01ff\n/dev/sim/420123-007f\n",
         " This command device(/dev/sim/420123-007f) defines vseqnum(888001:uid[1]), but other command device(uid[0]) "
         "defines no vseqnum."},
    };
    for (auto &c : cases) {
        conf(std::string("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n") + c.cmd);
        Result r = dump();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << r.err;
    }
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/420123-007f\nKLIVM_VCMD\n888001\n");
    Result r = dump();
    EXPECT_NE(r.err.find(" vseqnum(888001) definition by command device(/dev/sim/420123-007f) conflicts with vseqnum "
                         "definition on KLIVM_VCMD."),
              std::string::npos)
        << r.err;
}

// Command devices that lie in virtual DKCs build the virtual-unit map
// themselves: each unit reads only the virtual DKC of its own command device
// and its map entry points at the record appended for it; one VDKC reported
// by the command devices of two units stops the read.
TEST_F(CfgRead, VirtualUnitMapFromCommandDevices) {
    std::string base = read_src("tests/fixtures/cfgread/arrays.scn");
    std::string scn = base;
    scn.replace(scn.find("array 420123\n"), 13, "array 420123\nvseqnum 0x7f 777002\n");
    scn.replace(scn.find("array 64015\n"), 12, "array 64015\nvseqnum 0x1ff 777001\n");
    scn += "vdkc 777002 rsgid=3 maxldev=512\nvlun 777002 0x30 port=2 hg=0 lun=7\n";
    start(scn);
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n/dev/sim/420123-007f\n");
    Result r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Num of VDKC seqnum from CMDDEV : 2\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vseqnum(vid:1) of the cmddev(uid:1) is 777002.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("setallldevgrpdata: SKIP , because CMDDEV of VDKC(Ser#:777001::unitid:0) does not support "
                         "COPYGRP/LDEVGRP"),
              std::string::npos)
        << r.err;
    const std::string &o = r.out;
    EXPECT_NE(o.find("units count=2 cmd=2 total=4 vmap=2"), std::string::npos) << o;
    // Unit 1 left out the virtual DKC 777001 that its command device is not in.
    EXPECT_NE(o.find("vseqnum=777001 cur=/dev/sim/64015-01ff vdkcs=777001(maxldev=4096,vluns=2) servers=\n"),
              std::string::npos)
        << o;
    EXPECT_NE(o.find("vseqnum=777002 cur=/dev/sim/420123-007f vdkcs=777002(maxldev=512,vluns=1) servers=\n"),
              std::string::npos)
        << o;
    EXPECT_NE(o.find("unit 3 serial=777002 "), std::string::npos) << o;
    EXPECT_NE(o.find("override=512 vseqnum=777002 cur=- vdkcs= servers=1\n"), std::string::npos) << o;
    EXPECT_NE(o.find("vmap 0 serial=777001 index=2\nvmap 1 serial=777002 index=3\n"), std::string::npos) << o;

    sim->stop();
    scn = base;
    scn.replace(scn.find("array 420123\n"), 13, "array 420123\nvseqnum 0x7f 777001\n");
    scn.replace(scn.find("array 64015\n"), 12, "array 64015\nvseqnum 0x1ff 777001\n");
    start(scn);
    r = dump();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vseqnum of the cmddev(uid:1) is matched with one of other unit cmddev(uid:0).\n"),
              std::string::npos)
        << r.err;
}

TEST_F(CfgRead, PhysicalSerialMismatch) {
    start();
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff /dev/sim/420123-007f\n");
    Result r = dump();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Seqnum(420123) of the command device(/dev/sim/420123-007f) differs from others(64015)."),
              std::string::npos)
        << r.err;
}

// No devices in the file: every copy group of the arrays becomes groups,
// the LDEV group of 30 arriving as pages of 12, 12 and 6.
TEST_F(CfgRead, GroupsFromArrayCopyGroups) {
    std::ostringstream s;
    s << "array 64015\nfamily 01\ngen 5\nlevels 24 3\nattr 0xd0\nport 0 alpa=0xef\nldev 0x1ff cmddev\nlun 0x1ff 0 0 0\n";
    std::string members, second;
    for (int i = 0; i < 32; i++) {
        s << "ldev " << 0x100 + i << "\nlun " << 0x100 + i << " 0 0 " << i + 1 << "\n";
        if (i < 30) members += " D" + std::to_string(i) + ":" + std::to_string(0x100 + i);
    }
    members += " X1:300:unmapped X2:301:skip";
    s << "ldevgrp LG30" << members << "\nldevgrp LG2 E0:" << 0x11e << " E1:" << 0x11f << "\n";
    s << "copygrp CG30 LG30/h2/7 LG2/-/-\ncopygrp KNOWN LG2\n";
    start(s.str());
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_INST\nKNOWN 127.0.0.1 31002\n");
    Result r = dump();
    // KNOWN is a group of the file without devices: skipped, then refused by the group check.
    EXPECT_NE(r.err.find("setldevallgrpdata: SKIP : copygroup(KNOWN) has already been defined."), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("ERROR: exists a group without device and devgrp entry in"), std::string::npos);

    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\n");
    run({bin("sim/arraysimctl"), "-c", ctlp, "log", "clear"});
    r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("setldevallgrpdata: DKC(Ser#:64015)-LDEVNAME(LG30)-DEVNAME(X1) is not mapped with any LUNs."),
              std::string::npos);
    EXPECT_NE(r.err.find("grpname:[CG30] has set default ipaddr:[127.0.0.1] and port:[31001]."), std::string::npos);
    EXPECT_NE(r.out.find("group CG30 ring=0 span=0 ctqm=0 hosts=1 host=127.0.0.1:31001 ldevg=LG30(mu=2/2,jnl=1/7)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("group CG30 ring=1 span=0 ctqm=0 hosts=1 host=127.0.0.1:31001 ldevg=LG2(mu=0/0,jnl=0/0)"),
              std::string::npos);
    EXPECT_EQ(count_of(r.out, "  dev D"), 30);
    EXPECT_NE(r.out.find("  dev D29 unit=0 serial=-1 ldev=285 port=0(CL1-A ) targ=0 lun=30 mu=2/2 jnl=1/7"),
              std::string::npos);
    EXPECT_NE(r.out.find("  dev E1 unit=0 serial=-1 ldev=287"), std::string::npos);
    EXPECT_EQ(r.out.find("dev X"), std::string::npos);
    std::string log = simlog();
    // GETLDEVGRP of LG30: pages 0, 1, 2 (MU field, header bytes 3..4).
    EXPECT_EQ(count_of(log, " op=242 hdr=02"), 3 + 1 + 1) << log;

    // With the variable set, the groups of the file are read instead.
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_INST\nKNOWN 127.0.0.1 31002\n");
    r = dump({{"KLIVM_DISABLE_RDGRPCONF", "1"}});
    EXPECT_NE(r.err.find("setldevgrpdata: ERROR : GRPNAME(KNOWN) has no valid devices."), std::string::npos) << r.err;
}

// KLIVM_LDEVG: MU# and journal from the array's copy group; refusals.
TEST_F(CfgRead, LdevGroupsByName) {
    start();
    conf(std::string(kMonCmd) + "KLIVM_LDEVG\nCG1 LG-P 64015 0\nKLIVM_INST\nCG1 127.0.0.1 31002\n");
    Result r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("setldevgrpdata: LDEVGRP(LG-P) is found in COPYGRP(CG1) of DKC(Ser#:64015)."), std::string::npos);
    EXPECT_NE(r.err.find("setldevgrpdata: SKIP : DKC(Ser#:64015)-COPYGRPNAME(CG1)-LDEVGRPNAME(LG-P)-DEVNAME(P003)-LDEV#(258) "
                         "is not mapped with any LUNs."),
              std::string::npos);
    EXPECT_NE(r.out.find("ldevg=LG-P(mu=1/2,jnl=1/5)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  dev P002 unit=0 serial=-1 ldev=257 port=0(CL1-A ) targ=0 lun=2 mu=1/2 jnl=1/5"),
              std::string::npos);

    struct Case {
        const char *scn_extra, *body, *msg;
    } cases[] = {
        {"", "KLIVM_LDEVG\nCG1 NOPE 64015 0\nKLIVM_INST\nCG1 127.0.0.1 31002\n",
         "setldevgrpdata: ERROR: ldevgrpname(NOPE) is not found in DKC(Ser#:64015)"},
        {"", "KLIVM_LDEVG\nCG1 LG-P 11111 0\nKLIVM_INST\nCG1 127.0.0.1 31002\n",
         "setldevgrpdata: DKC(Ser#:11111) is not found from command device(s)."},
        {"", "KLIVM_LDEV\ng0 P001 64015 0x101 0\nKLIVM_LDEVG\nCG1 LG-P 64015 0\nKLIVM_INST\nCG1 127.0.0.1 31002\ng0 127.0.0.1 31002\n",
         "klivmcfgaddphysf : SKIP : the devicename(P001) is duplicated"},
    };
    for (auto &c : cases) {
        conf(std::string(kMonCmd) + c.body);
        r = dump();
        EXPECT_NE(r.err.find(c.msg), std::string::npos) << c.body << "\n" << r.err;
    }
    std::string scn = read_src("tests/fixtures/cfgread/arrays.scn");
    scn.replace(scn.find("levels 24 3"), 11, "levels 17 3");
    sim->stop();
    start(scn);
    conf(std::string(kMonCmd) + "KLIVM_LDEVG\nCG1 LG-P 64015 0\nKLIVM_INST\nCG1 127.0.0.1 31002\n");
    r = dump();
    EXPECT_NE(r.err.find("ERROR : setldevgrpdata: DKC(Ser#:64015) does not support KLIVM_LDEVG."), std::string::npos)
        << r.err;
}

// Virtual DKC information that stays "not ready" is asked for no longer than
// the command time-out; a VLUN count beyond the entries sent is refused.
TEST_F(CfgRead, VirtualDkcReadBounds) {
    std::string scn = read_src("tests/fixtures/cfgread/arrays.scn");
    scn.replace(scn.find("notready=2"), 10, "notready=always");
    start(scn);
    conf("KLIVM_MON\nNONE 31001 1000 100\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_VCMD\n64015\n");
    Result r = dump();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("getvluninfo: vDKC(vSer#:777001) of DKC(Ser#:64015) stayed not ready for 1000 ms."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("getvluninfo: DKC(Ser#:64015/vSer#:777001) cannot execute GET_CLI_PARAM(GETVDKCINFO)."),
              std::string::npos);

    // Level 23 is not asked at all.
    scn = read_src("tests/fixtures/cfgread/arrays.scn");
    scn.replace(scn.find("levels 24 3"), 11, "levels 23 3");
    sim->stop();
    start(scn);
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_VCMD\n64015\n");
    r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = simlog();
    EXPECT_EQ(count_of(log, " op=242 hdr=04"), 0) << log;   // GETRSRCGRP
    EXPECT_EQ(count_of(log, " op=242 hdr=03"), 0);           // GETVDKCINFO
    EXPECT_NE(r.out.find("units count=1 cmd=1 total=1 vmap=1"), std::string::npos) << r.out;
}

// The first identification of a unit asks its command device for the vendor
// (once per unit, however often the unit is identified); a device that
// refuses the inquiry is still used.
TEST_F(CfgRead, VendorInquiryOfCommandDevices) {
    std::string scn = read_src("tests/fixtures/cfgread/arrays.scn");
    scn += "inquiry auto vendor=QEL\n";   // the WB array
    start(scn);
    conf(std::string(kMonCmd) + "KLIVM_LDEV\noradb ora1 64015 0x100 0\nKLIVM_INST\noradb 127.0.0.1 31002\n");
    Result r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "klivread: It's a RAID Array:cmddev[/dev/sim/64015-01ff],vendor_ID[KORVANE ]\n"), 1)
        << r.err;
    EXPECT_EQ(count_of(r.err, "klivread: It's a RAID Array:cmddev["), 2) << r.err;
    EXPECT_NE(r.err.find("klivread: It's a RAID Array:cmddev[/dev/sim/420123-007f],vendor_ID[QEL     ]"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("failed inquiry"), std::string::npos) << r.err;

    ASSERT_EQ(run({bin("sim/arraysimctl"), "-c", ctlp, "fault", "check", "cdb=0x12", "dev=/dev/sim/64015-01ff"}).status,
              0);
    r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "klivread: skipped for failed inquiry.:/dev/sim/64015-01ff\n"), 1) << r.err;
    EXPECT_NE(r.err.find("klivread: It seems a RAID Array:cmddev[/dev/sim/64015-01ff]"), std::string::npos);
    EXPECT_NE(r.out.find("unit 0 serial=64015 type=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dev ora1 unit=0 serial=64015 ldev=256"), std::string::npos) << r.out;
}

// Fibre addressing against the arrays: a port without address conversion
// (AL-PA 0) sends no target, and the volume is found by port and LUN alone;
// a port with AL-PA 0xE8 is target 1 in table 1.
TEST_F(CfgRead, DevicesByFibreAddress) {
    std::string scn = read_src("tests/fixtures/cfgread/arrays.scn");
    scn.replace(scn.find("port 0 alpa=0xef"), 16, "port 0 alpa=0");
    start(scn);
    conf(std::string(kMonCmd) + "KLIVM_LDEV\noradb ora1 64015 0x100 0\nKLIVM_INST\noradb 127.0.0.1 31002\n");
    Result r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("dev ora1 unit=0 serial=64015 ldev=256 port=0(CL1-A ) targ=-1 lun=1 "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" data_ldev=256\n"), std::string::npos) << r.out;

    sim->stop();
    start(read_src("tests/fixtures/two-arrays.scn"));
    conf("KLIVM_MON\nNONE 31001 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\ng1 cm2 CL1-B 1 7\n"
         "KLIVM_INST\ng1 127.0.0.1 31002\n");
    r = dump();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("dev cm2 unit=0 serial=-1 ldev=0 port=1(CL1-B ) targ=1 lun=7 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" data_ldev=510\n"), std::string::npos) << r.out;
}

// Groups with consistency-queue markers: the unit chain holds the first
// device of each array (and journal); journal and non-journal devices in
// one such group stop the read.
TEST_F(CfgRead, UnitChainsOfMarkedGroups) {
    start();
    const std::string inst = "KLIVM_INST\noradb 127.0.0.1 31002\n";
    struct Case {
        const char *ldevs, *dev3, *expect_out, *expect_err;
    } cases[] = {
        {"oradb ora1 64015 0x100 0\noradb ora2 64015 0x101 0\n", "KLIVM_DEV\noradb ora3 CL1-C1-3 0 5\n",
         "group oradb ring=0 span=1 ctqm=2 hosts=1 host=127.0.0.1:31002 ldevg= chain=ora1,ora3\n", nullptr},
        {"oradb ora1 64015:5 0x100 0\noradb ora2 64015:6 0x101 0\n", "",
         "group oradb ring=0 span=1 ctqm=2 hosts=1 host=127.0.0.1:31002 ldevg= chain=ora1,ora2\n", nullptr},
        {"oradb ora1 64015:5 0x100 0\noradb ora2 64015:5 0x101 0\n", "",
         "group oradb ring=0 span=0 ctqm=2 hosts=1 host=127.0.0.1:31002 ldevg= chain=ora1\n", nullptr},
        {"oradb ora1 64015:5 0x100 0\noradb ora2 64015 0x101 0\n", "", nullptr,
         "ERROR: Both SEQ# with JNLG# and SEQ# without JNLG# are mixed in the group(oradb) : devname(ora2)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.ldevs);
        conf(std::string(kMonCmd) + "KLIVM_LDEV\n" + c.ldevs + c.dev3 + "KLIVM_CTQM\noradb\n" + inst);
        Result r = dump();
        if (c.expect_out) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(c.expect_out), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.expect_err), std::string::npos) << r.err;
        }
    }
}

}  // namespace
