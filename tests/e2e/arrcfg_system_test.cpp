// arrcfg's handlers of the array-wide settings and views, the prepared
// configuration block, servers, the array-family migration and the copy
// functions' options through the real program, managers and arraysim
// (tests/fixtures/cfgsystem/arrays.scn): instance 0 holds unit 0 (64015,
// without a login) and unit 1 (64016, where alice holds resource groups 0
// and 5 and the capabilities of the system views); instance 1 holds 64015
// alone, so that its resource groups are not checked. The blocks that
// reached the arrays are read from arraysim's log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using namespace mgrtest;
using namespace blklog;
using cfgsite::has;

namespace {

// Units 0 (64015, no login) and 1 (64016, alice's login stored) of
// instance 0; instance 1 on 64015 alone.
struct Site : cfgsite::Site {
    explicit Site(bool driven = false)
        : cfgsite::Site("tests/fixtures/cfgsystem/arrays.scn", "alice", "s3cret", {.alone = true, .driven = driven}) {}
    // On instance 1.
    Result alone(std::vector<std::string> args, const Env &more = {}) {
        args.insert(args.begin(), bin("bin/arrcfg"));
        Env e = env(more);
        e["KLIVMINST"] = "1";
        return e2e::run(args, e, "", 60000);
    }
    int64_t now() {
        const std::string c = sim().ctl("clock").out;
        return strtoll(c.c_str() + c.find("now=") + 4, nullptr, 10);
    }
};

// A configuration block: the sub-code at byte 0, the parameter bytes from
// 8, and its sum at byte 512.
std::string conf_block(int sub, const std::vector<std::pair<int, int>> &params, int sum_delta = 0) {
    std::string b(513, '\0');
    b[0] = (char)sub;
    for (auto &[at, v] : params) b[8 + at] = (char)v;
    unsigned sum = 0;
    for (int i = 0; i < 512; i++) sum += (unsigned char)b[i];
    b[512] = (char)(sum + sum_delta);
    return b;
}

}  // namespace

TEST(ArrcfgSystem, InformationViews) {
    Site s;
    // The time as the array gives it (UTC), whatever the host's zone.
    Result r = s.arrcfg({"-a", "qry", "-o", "sys"}, {{"TZ", "Asia/Tokyo"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial# : 64015\nSYSTEM_TIME : 2024-05-01T12:00:00\nAVE(W) : 1200\nMODEL : W0L9B\n");
    // A time of 0, no average power, a model without a name.
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "sys"});
    EXPECT_EQ(r.out, "Serial# : 64016\nSYSTEM_TIME : 1970-01-01T00:00:00\nAVE(W) : -\nMODEL : - \n");

    const std::string eff_header =
        "Serial#  TOTAL_EFF_R      TLS_R      PLS_R   PLS_CMP_R   PLS_DDP_R   PLS_RECLAIM_R   FMD_SAVING_R   FMD_CMP_R  "
        " FMD_RECLAIM_R   SNAPSHOT_EFF_R  PROVISIONING_EFF(%)  CALCULATION_START    CALCULATION_END\n";
    const std::string ratios = "  64016         2.50         NC          -           -           -               -  "
                               "            -           -               -             0.05                   37  ";
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "sys", "-pkey", "efficiency"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, eff_header + ratios + "2024-05-01T11:00:00  NC" + std::string(17, ' ') + "\n");
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "sys", "-pkey", "efficiency", "-ptime_zone", "utc"});
    EXPECT_EQ(r.out, eff_header + ratios + "NC" + std::string(17, ' ') + "  1970-01-02T00:00:00\n");
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "sys", "-pkey", "dcr"});
    EXPECT_EQ(r.out, "DCR_TOTAL(MB)  DCR_AVAILABLE(MB)  EXTENT_TOTAL  EXTENT_AVAILABLE  PRESTAGING_STATUS  "
                     "PROCESSING_PROGRESS(%)\n"
                     "         1024                512            64                32  PROCESSING                 "
                     "            45\n");
    r = s.arrcfg({"-u", "1", "-a", "qry", "-o", "sys", "-pkey", "dedupe_compression"});
    EXPECT_EQ(r.out, "COMPRESSION_ACCELERATION : AVAILABLE\n");
    // A unit without a login holds none of their capabilities: nothing.
    s.mark();
    for (const char *key : {"efficiency", "dcr", "dedupe_compression"}) {
        r = s.arrcfg({"-a", "qry", "-o", "sys", "-pkey", key});
        EXPECT_EQ(r.status, 0) << key << r.err;
        EXPECT_EQ(r.out, "") << key;
    }
    EXPECT_TRUE(s.ops(64015, 242).empty());

    // All 256 characters of a description, a control character as '.'.
    std::string d(255, 'd');
    d[3] = '\x07';
    d += 'Z';
    ASSERT_EQ(s.sim().ctl("cfg 64015 description - descriptionhex=" + hex_of(d)).status, 0);
    r = s.arrcfg({"-a", "qry", "-o", "sys", "-pkey", "information"});
    d[3] = '.';
    EXPECT_EQ(r.out, "DESCRIPTION : " + d + "\n");

    // Check-only mode reads no system information: no entry to show.
    s.mark();
    r = s.arrcfg({"-c", "noexe", "-a", "qry", "-o", "sys"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.arrcfg({"-u", "1", "-c", "noexe", "-a", "qry", "-o", "sys", "-pkey", "efficiency"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(s.ops(64015, 242, 33).empty());
    EXPECT_TRUE(s.ops(64016, 242, 33).empty());
}

TEST(ArrcfgSystem, SettingsAndInitialisations) {
    Site s;
    Result r = s.arrcfg({"-a", "set", "-o", "sys", "-psystem_operation", "start_prestaging"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "set", "-o", "sys", "-psystem_operation", "set_description", "-pdescription", "rack-7"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 245, 33);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[1], 4), 1);
    EXPECT_EQ(phex(b[1], 24, 7), hex_of("rack-7") + "00");
    EXPECT_EQ(s.arrcfg({"-a", "qry", "-o", "sys", "-pkey", "information"}).out, "DESCRIPTION : rack-7\n");

    // The one-time password is used once; it travels scrambled and is in no
    // file of the root.
    s.mark();
    r = s.arrcfg({"-a", "write", "-o", "sys", "-psystem_operation", "initialize_pools", "-ppassword", "0123abcd"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "write", "-o", "sys", "-psystem_operation", "initialize_pools", "-ppassword", "0123abcd"});
    EXPECT_EQ(r.status, 221) << r.err;
    b = s.ops(64015, 245, 45);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_FALSE(has(b[0], hex_of("0123abcd")));
    EXPECT_EQ(files_holding(s.root().path(), "0123abcd"), "");
}

TEST(ArrcfgSystem, ConfigurationBlock) {
    Site s;
    // User system option 5 switched on through a block of sub-code 57, fed
    // to standard input in two writes.
    const std::string blk = conf_block(57, {{2, 3}, {27, 5}, {28, 1}});
    const std::string fifo = s.root().file("conf.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int wr = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(wr, 0);
    signal(SIGPIPE, SIG_IGN);
    auto p = std::make_unique<e2e::Proc>(
        std::vector<std::string>{bin("bin/arrcfg"), "-a", "set", "-o", "conf", "-prequest_id", "auto"},
        s.env({{"KLIVMINST", "0"}}), fifo);
    close(rd);
    ASSERT_EQ(write(wr, blk.data(), 200), 200);
    // The first part read, and the command waiting for the rest.
    ASSERT_TRUE(wait_for([&] {
        int n = -1;
        return !p->alive() || (ioctl(wr, FIONREAD, &n) == 0 && n == 0);
    }, 20000));
    ASSERT_TRUE(p->alive()) << p->err();
    ASSERT_EQ(write(wr, blk.data() + 200, 313), 313);
    close(wr);
    ASSERT_TRUE(wait_for([&] { return !p->alive(); }, 30000));
    EXPECT_EQ(p->stop(), 0) << p->err();
    EXPECT_EQ(p->out(), "REQID : 2a000001\n");
    auto b = s.ops(64015, 245, 57);
    ASSERT_EQ(b.size(), 1u);
    std::string cmd = value(b[0], "payload");
    EXPECT_EQ(cmd.substr(0, 40), hex_of(blk.substr(8, 20)));
    EXPECT_EQ(cmd.substr(40, 8), "2a000001");
    EXPECT_EQ(cmd.substr(48), hex_of(blk.substr(32, 480)));
    EXPECT_TRUE(has(s.sim().ctl("state").out, "\nsom 5\n"));

    // 512 bytes only: nothing asked, nothing sent, nothing dumped.
    s.mark();
    Result r = s.prog("bin/arrcfg", {"-a", "set", "-o", "conf", "-prequest_id", "auto"}, blk.substr(0, 512));
    EXPECT_EQ(r.status, 193) << r.err;
    EXPECT_TRUE(s.ops(64015, 244).empty());
    EXPECT_TRUE(s.ops(64015, 245).empty());
    EXPECT_FALSE(has(s.cmdlog(), "FILE"));
    // A wrong sum: the block dumped and the sum in the log, nothing sent.
    r = s.prog("bin/arrcfg", {"-a", "set", "-o", "conf", "-prequest_id", "auto"}, conf_block(57, {{2, 3}}, 1));
    EXPECT_EQ(r.status, 193) << r.err;
    EXPECT_TRUE(s.ops(64015, 245).empty());
    const std::string log = s.cmdlog();
    EXPECT_TRUE(has(log, "*****  FILE  *****")) << log;
    EXPECT_TRUE(has(log, "sum:3c\n")) << log;
    // The upload has no query: no rule, nothing sent.
    s.mark();
    r = s.prog("bin/arrcfg", {"-a", "qry", "-o", "conf"});
    EXPECT_EQ(r.status, 252) << r.err;   // -4
    EXPECT_TRUE(has(r.err, "arrcfg: specified option is not implemented.\n")) << r.err;
    EXPECT_TRUE(s.ops(64015, 242).empty());
}

TEST(ArrcfgServers, ListsAndDetail) {
    Site s;
    Result r = s.alone({"-a", "qry", "-o", "server"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SRV_ID NAME\n     2 \"gamma\"\n     5 \"beta\"\n     7 \"alpha\"\n");
    // The array's order, which the first variable keeps over the second.
    const std::string inner = "INR EXT_ID NAME\n  0      7 \"alpha\"\n  1      2 \"gamma\"\n  2      5 \"beta\"\n";
    EXPECT_EQ(s.alone({"-a", "qry", "-o", "server"}, {{"KLIVC_INNER_SERVERID", "1"}}).out, inner);
    EXPECT_EQ(
        s.alone({"-a", "qry", "-o", "server", "-pkey", "if"}, {{"KLIVC_INNER_SERVERID", "1"}, {"KLIVC_SORT_SERVERNAME", "1"}})
            .out,
        inner);
    EXPECT_EQ(s.alone({"-a", "qry", "-o", "server"}, {{"KLIVC_SORT_SERVERNAME", "1"}}).out,
              "SRV_ID NAME\n     7 \"alpha\"\n     5 \"beta\"\n     2 \"gamma\"\n");
    r = s.alone({"-a", "qry", "-o", "server", "-pkey", "if"});
    EXPECT_EQ(r.out, "SRV_ID NAME             IF\n"
                     "     2 gamma            D\n"
                     "     5 beta             E\n"
                     "     7 alpha            E\n");
    // Where the resource groups are checked and the unit holds none of them
    // all: nothing.
    r = s.arrcfg({"-a", "qry", "-o", "server"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    r = s.alone({"-a", "qry", "-o", "server", "-pkey", "opt", "-pserver_name", "gamma"});
    EXPECT_EQ(r.out, "SRV_ID : 2\nNAME : gamma\nSTS : ILU\nPROTOCOL : ISCSI\nOS : KO-UX\nOS_OPT : 3 127 \n");
    // Reserved: no protocol, type or options.
    r = s.alone({"-a", "qry", "-o", "server", "-pkey", "opt", "-pserver_id", "5"});
    EXPECT_EQ(r.out, "SRV_ID : 5\nNAME : beta\nSTS : RSV IOT\nPROTOCOL : -\nOS : -\nOS_OPT : -\n");
    // An unnamed type in lower-case hexadecimal; the long form of the options.
    r = s.alone({"-a", "qry", "-o", "server", "-pkey", "opt", "-pserver_id", "7"});
    EXPECT_EQ(r.out, "SRV_ID : 7\nNAME : alpha\nSTS :\nPROTOCOL : FIBRE\nOS : 0x5a\nOS_OPT : 0 200 \n");
    r = s.alone({"-a", "qry", "-o", "server", "-pkey", "opt", "-pserver_id", "9"});
    EXPECT_EQ(r.status, 205) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgServers, Changes) {
    Site s;
    Result r = s.alone({"-nowarning", "-a", "reg", "-o", "server", "-pserver_name", "delta", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "REQID : 2a000001\n");
    auto b = s.ops(64015, 245, 96);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(phex(b[0], 12, 4), "2a000001");
    EXPECT_EQ(phex(b[0], 248, 6), hex_of("delta") + "00");
    EXPECT_TRUE(has(s.alone({"-a", "qry", "-o", "server"}).out, "     0 \"delta\"\n"));
    // Where the unit holds not every resource group: -55, nothing asked.
    s.mark();
    r = s.arrcfg({"-a", "del", "-o", "server", "-pserver_name", "delta", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64015, 244, 16).empty());
    EXPECT_TRUE(s.ops(64015, 245).empty());
}

TEST(ArrcfgMigration, QueriesAndRelocation) {
    NEED_DRIVEN_CLOCK();
    Site s(true);
    const std::vector<std::string> cuf = {"-pcuf", "64034", "Y6Z", "0"};
    auto mig = [&](const std::string &action, std::vector<std::string> more = {}) {
        std::vector<std::string> a = {"-a", action, "-o", "wb2pz"};
        a.insert(a.end(), cuf.begin(), cuf.end());
        a.insert(a.end(), more.begin(), more.end());
        return s.arrcfg(a);
    };
    struct {
        const char *answer, *action, *out;
        int status;
    } cases[] = {
        {"qry 0", "qry", "arrcfg: 'OK'\n", 0},
        {"qry 1", "qry", "arrcfg: 'IN PROGRESS'\n", 1},
        {"qry 2 texthex=706f7274732062757379", "qry", "arrcfg: ports busy\n", 2},
        {"qry 2", "qry", "arrcfg: 'NG'\n", 2},
        {"conn 1", "conn", "arrcfg: 'BUSY'\n", 1},
        {"conn 0", "conn", "arrcfg: 'ACCEPTED'\n", 0},
    };
    for (auto &c : cases) {
        ASSERT_EQ(s.sim().ctl(std::string("mig 64015 ") + c.answer).status, 0) << c.answer;
        Result r = mig(c.action);
        EXPECT_EQ(r.status, c.status) << c.answer << r.err;
        EXPECT_EQ(r.out, c.out) << c.answer;
    }
    auto b = s.ops(64015, 242, 25);
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(pbyte(b[5], 4), 0);
    EXPECT_EQ(phex(b[0], 16, 4), "0000fa22");

    // The relocation ends after two reads that answer "running".
    const std::vector<std::string> reloc = {"-a", "reloc", "-o", "wb2pz", "-pcuf", "64034", "Y6Z", "0",
                                            "-paport", "CL1-A", "-paipaddr", "192.0.2.10"};
    s.stop_clock();
    ASSERT_EQ(s.sim().ctl("mig 64015 reloc 2 0").status, 0);
    s.mark();
    Result r = s.prog_driven("bin/arrcfg", reloc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "arrcfg : 'FINISHED'\n");
    b = s.ops(64015, 245, 25);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 0);
    EXPECT_EQ(phex(b[0], 16, 4), "0000fa22");
    EXPECT_EQ(pbyte(b[0], 20), 1);
    EXPECT_EQ(pbyte(b[0], 24), 0);
    EXPECT_EQ(pbyte(b[0], 27), 0);
    EXPECT_EQ(phex(b[0], 28, 4), "c000020a");
    b = s.ops(64015, 242, 25);
    ASSERT_EQ(b.size(), 3u);
    for (auto &l : b) EXPECT_EQ(pbyte(l, 4), 2) << l;
    EXPECT_TRUE(has(s.sim().ctl("state").out, "mig-start 64034 0@192.0.2.10\n"));

    // Never finished: -ptime 5 gives up after 5 seconds of the driven clock.
    ASSERT_EQ(s.sim().ctl("mig 64015 reloc 1000000 0").status, 0);
    s.mark();
    std::vector<std::string> timed = reloc;
    timed.insert(timed.end(), {"-ptime", "5"});
    const int64_t t0 = s.now();
    r = s.prog_driven("bin/arrcfg", timed);
    EXPECT_EQ(r.status, 233) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_GE(s.now() - t0, 5000);
    EXPECT_EQ(s.ops(64015, 242, 25).size(), 5u);

    // The restore form: the start's byte 4, the reads' question 3.
    ASSERT_EQ(s.sim().ctl("mig 64015 reloc 0 2").status, 0);
    s.mark();
    std::vector<std::string> restore = reloc;
    restore.insert(restore.end(), {"-pifc", "y"});
    r = s.prog_driven("bin/arrcfg", restore);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "arrcfg : 'FAILED'\n");
    EXPECT_EQ(pbyte(s.ops(64015, 245, 25).at(0), 4), 1);
    EXPECT_EQ(pbyte(s.ops(64015, 242, 25).at(0), 4), 3);

    // An address that does not parse: nothing started.
    s.mark();
    std::vector<std::string> bad = reloc;
    bad[11] = "192.0.2.300";
    r = s.prog_driven("bin/arrcfg", bad);
    EXPECT_EQ(r.status, 253) << r.err;
    EXPECT_TRUE(has(s.cmdlog(), "[arrcfg] inet_pton: Unable to resolve '192.0.2.300' as temporary IP address [1]"));
    EXPECT_TRUE(s.ops(64015, 245).empty());
}

TEST(ArrcfgCopyOptions, LocalAndRemote) {
    Site s;
    Result r = s.arrcfg({"-a", "qry", "-o", "lcpop", "-pdtype", "open"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Serial# : 64015\nType : open\nOption : 0 2047 \n");
    r = s.arrcfg({"-a", "set", "-o", "lcpop", "-pdtype", "open", "-pidnum", "2047", "-pifc", "n"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "set", "-o", "lcpop", "-pdtype", "open", "-pidnum", "2047", "-pifc", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64015, 245, 26);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 17), 0);
    EXPECT_EQ(pbyte(b[1], 16), 1);
    EXPECT_EQ(pbyte(b[1], 17), 1);
    EXPECT_EQ(phex(b[1], 20, 256), std::string(510, '0') + "01");
    EXPECT_EQ(s.arrcfg({"-a", "qry", "-o", "lcpop", "-pdtype", "open"}).out,
              "Serial# : 64015\nType : open\nOption : 0 2047 \n");
    EXPECT_EQ(s.arrcfg({"-a", "qry", "-o", "lcpop", "-pdtype", "mf"}).out,
              "Serial# : 64015\nType : mainframe\nOption : \n");

    r = s.arrcfg({"-a", "qry", "-o", "rcpop"});
    EXPECT_EQ(r.out, "Serial# : 64015\nPBW(s) : 40\nPBW_SIM(s) : 60\n\n");
    r = s.arrcfg({"-a", "qry", "-o", "rcpop", "-pdtype", "rq"});
    EXPECT_EQ(r.out, "Serial# : 64015\nType : RQ\nCAS : CU\nMAX_CA : 32\n\n");
    r = s.arrcfg({"-a", "qry", "-o", "rcpop", "-pdtype", "jx"});
    EXPECT_EQ(r.out, "Serial# : 64015\nType : JX\nMAX_CA : 16\n\n");
    // One control unit: its page (75 / 50); a slot beyond the page's used
    // ones prints nothing; every page.
    s.mark();
    r = s.arrcfg({"-a", "qry", "-o", "rcpop", "-pdtype", "rq", "-pkey", "cu", "-pcu", "75"});
    EXPECT_EQ(r.out, "CU# MAX_CA\n 4B     12\n");
    b = s.ops(64015, 242, 41);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(hbyte(b[0], 4), 1);
    r = s.arrcfg({"-a", "qry", "-o", "rcpop", "-pdtype", "rq", "-pkey", "cu", "-pcu", "76"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.arrcfg({"-a", "qry", "-o", "rcpop", "-pdtype", "rq", "-pkey", "cu"});
    EXPECT_EQ(r.out, "CU# MAX_CA\n 03      8\n 4B     12\n");

    // A watch time beyond its byte: -3 before anything is sent.
    s.mark();
    r = s.arrcfg({"-a", "set", "-o", "rcpop", "-ppbw", "300"});
    EXPECT_EQ(r.status, 253) << r.err;
    EXPECT_TRUE(s.ops(64015, 245).empty());
    r = s.arrcfg({"-a", "set", "-o", "rcpop", "-ppbw", "120"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.arrcfg({"-a", "set", "-o", "rcpop", "-pdtype", "rq", "-pcopy_activity", "20", "-pcu", "75"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64015, 245, 41);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 4), 3);
    EXPECT_EQ(pbyte(b[0], 22), 120);
    EXPECT_EQ(phex(b[1], 18, 4), "0014004b");
    EXPECT_TRUE(has(s.arrcfg({"-a", "qry", "-o", "rcpop"}).out, "PBW(s) : 120\n"));
    EXPECT_EQ(s.arrcfg({"-a", "qry", "-o", "rcpop", "-pdtype", "rq", "-pkey", "cu", "-pcu", "75"}).out,
              "CU# MAX_CA\n 4B     20\n");
}
