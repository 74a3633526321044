// The rules arrcfg applies to a command line before anything reaches an
// array, run in check-only mode (-c noexe) against a real instance and
// arraysim: which parameters a command needs and refuses, the numbers the
// rules choose, the capabilities and levels they need, what they record in
// the context file, and the CHAP secret taken from the line or a prompt.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

// Feeds arrcfg whole command lines without letting it change an array, and compares the exit
// status and messages with what is expected. Each test builds its own Site, which writes the
// configuration, starts a manager and stores a login, so no log, login or context file carries
// over between tests. Two tests run tables of lines through run_cases(); others issue runs whose
// order matters, because a later run meets the login or context file left by an earlier one. The
// terminal test starts the program itself, since noexe() gives it no terminal.
bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Units 0 (64015, level 27), 1 (64016, carol lacks bit 69) and 2 (64017,
// level 26) of tests/fixtures/cfgrules/arrays.scn.
struct Site : Inst {
    Site() : Inst("-", false, "tests/fixtures/cfgrules/arrays.scn") {
        // The file has to be there before start() runs. The order of the KLIVM_CMD entries gives
        // the unit numbers that the tests pass with -u, so a new unit belongs at the end.
        root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(free_udp_port()) +
                                            " 1000 3000\n"
                                            "KLIVM_CMD\n/dev/sim/64015-01ff\n"
                                            "KLIVM_CMD\n/dev/sim/64016-02ff\n"
                                            "KLIVM_CMD\n/dev/sim/64017-03ff\n");
        // A manager started without KLIVMCAPLUNM allows no configuration changes, and many lines
        // tested here are changes.
        Result s = start({"0"}, {{"KLIVMCAPLUNM", "1"}});
        // A constructor cannot use the ASSERT macros, which return from the function. A failed
        // start is therefore recorded and the test goes on, with the startup log in the message.
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
        // Every run logs in on unit 1: dave's login is stored once for all.
        s = prog("bin/arrcfg", {"-login", "dave", "s3cret"});
        EXPECT_EQ(s.status, 0) << s.err;
    }
    // arrcfg -c noexe <args>
    Result noexe(std::vector<std::string> args, const std::string &in = "") {
        // The options go in front, so what a test passes follows "-c noexe" directly; the context
        // file test relies on that. -nowarning keeps a modifying command from stopping at the
        // warning that waits for the line to be entered again.
        args.insert(args.begin(), {"-nowarning", "-c", "noexe"});
        return prog("bin/arrcfg", args, in);
    }
    // The value a lookup of the configuration library gives on unit 0.
    std::string lookup(const std::string &name, std::vector<std::string> args) {
        // The finished line reads: lookup <name> <args> -u 0. The result is the program's whole
        // output, so a comparison must include the "value=" line and the newlines.
        args.insert(args.begin(), {"lookup", name});
        args.insert(args.end(), {"-u", "0"});
        return prog("tests/progs/cfgtest", args).out;
    }
    std::string cmdlog() { return root().read("KLIVM/log0/klivc_vm_log.txt"); }
};

// One command line with its expected outcome. The exit status is a single byte, so a negative
// result n appears as 256 + n: a lookup that fails with -51 ends the run with 205, written 256 -
// 51 in the tables.
struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;   // a line that must be there ("" none)
};

// All cases share one Site, and that works because no case changes the array: deleting the LUN of
// LDEV 0x101 and later setting it both find LUN 1. The checks are non-fatal, so one bad case does
// not hide those after it.
void run_cases(Site &s, const std::vector<Case> &cases) {
    for (const Case &k : cases) {
        std::string line;
        for (auto &a : k.args) line += a + " ";
        Result r = s.noexe(k.args);
        EXPECT_EQ(r.status, k.status) << line << "\n" << r.out << r.err;
        // An empty expectation means that the stream is not looked at, not that it must be empty.
        // The added newline ties the text to the end of a line, while other text may stand before
        // it.
        if (!k.out.empty()) {
            EXPECT_TRUE(has(r.out, k.out + "\n")) << line << "\n" << r.out;
        }
        if (!k.err.empty()) {
            EXPECT_TRUE(has(r.err, k.err + "\n")) << line << "\n" << r.err;
        }
    }
}

}  // namespace

// The simulator's LDEV_MAP of a concatenated and of an external volume, as
// the validation's lookups read them.
TEST(ArrcfgRules, ConcatenatedAndExternalVolumes) {
    Site s;
    // The head 0x120 stands for the whole volume and expands to its three members, whereas the
    // member 0x121 expands to itself alone. The context file test depends on this difference.
    EXPECT_EQ(s.lookup("expand_concat_ldevs", {"-pldev", "0x120"}), "value=0\nldevs=0x120,0x121,0x122\n");
    EXPECT_EQ(s.lookup("expand_concat_ldevs", {"-pldev", "0x121"}), "value=0\nldevs=0x121\n");
    EXPECT_EQ(s.lookup("get_egrp_of_ldev", {"-pldev", "0x130"}), "value=0\ngno=5-1\n");
    EXPECT_EQ(s.lookup("find_pool_id_by_name", {"arg=p1"}), "value=1\n");
    // LDEV 0x100 has no external group. The lookup's -51 is the same value that arrcfg turns into
    // exit status 205 when it cannot find an LUN or a pool.
    EXPECT_TRUE(has(s.lookup("get_egrp_of_ldev", {"-pldev", "0x100"}), "value=-51\n"));
    // A volume of three: registering it registers its members.
    Result r = s.noexe({"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-pldev", "0x120"});
    // Just the acceptance of the line is checked here; the expansion into members is checked by
    // the first lookup above.
    EXPECT_EQ(r.status, 0) << r.err;
}

// A line that lacks a needed parameter ends with 254, as deleting an LUN with nothing but a port;
// a value or combination that is refused gives 253, as "-plun all" when registering. The split is
// not strict, since a count of 37 also gives 254. LDEV 0x101 is mapped at LUN 1 of the host group,
// so deleting by LDEV finds it, while 0x100 has no LUN there and gives 205.
TEST(ArrcfgRules, PortsLunsHostGroupsAndWwns) {
    Site s;
    // One more than the 36 LDEVs that the expected message allows in one registration.
    const std::string ldevs37 = "37";
    run_cases(s, {
        // The first free LUN of CL1-A host group 0 (0 and 1 are mapped).
        {{"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-pldev", "100"}, 0,
         "arrcfg: LUN 2(0x2) will be used for adding.", ""},
        {{"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-pldev", "100", "-pcnt", ldevs37}, 254, "",
         "arrcfg: requires '-pport <port>'(i.e. CL1-A-1) and '-pldev <ldev#>... and Numldev <= 36' for registering."},
        {{"-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-pldev", "100", "-plun", "all"}, 253, "",
         "arrcfg: requires '0 <= lun < 4096' or 'auto' as argument"},
        // The LUN of an LDEV, for deleting and setting.
        {{"-a", "del", "-o", "lun", "-pport", "CL1-A-0", "-pldev", "0x101"}, 0,
         "arrcfg: LUN 1(0x1) will be used for deleting.", ""},
        {{"-a", "del", "-o", "lun", "-pport", "CL1-A-0", "-pldev", "0x100"}, 256 - 51, "",
         "arrcfg: could not find an LUN for deleting."},
        {{"-a", "del", "-o", "lun", "-pport", "CL1-A-0"}, 254, "",
         "arrcfg: requires '-pport <port>'(i.e. CL1-A-1) and ('-plun <lun#>' or '-pldev <ldev#>') for deleting."},
        {{"-a", "set", "-o", "lun", "-pport", "CL1-A-0", "-pldev", "0x101", "-pname", "uuid1"}, 0,
         "arrcfg: LUN 1(0x1) will be used for setting.", ""},
        {{"-a", "set", "-o", "lun", "-pport", "CL1-A-0", "-pldev", "0x101"}, 254, "",
         "arrcfg: requires '-pport <port>'(i.e. CL1-A-1) and ('-plun <lun#>' or '-pldev <ldev#>') and '-pname <UUID "
         "naming>', or ('-pport <port>' and '-plun all' and -pssw <y/n>') or (-pport <port> and (-plun <lun#> or -plun "
         "all) and -preservation release) or ('-pldev <ldev#>' and '-preservation release') for setting."},
        // Host groups: a free number is chosen; a name is found whole only.
        {{"-a", "reg", "-o", "hgrp", "-pport", "CL1-A", "-pname", "hg1"}, 0,
         "arrcfg: Host group ID 1(0x1) will be used for adding.", ""},
        {{"-a", "reg", "-o", "hgrp", "-pport", "CL1-A"}, 254, "",
         "arrcfg: requires '-pport <port>'(i.e. CL1-A-1) and '-pname <naming strings>' for registering."},
        {{"-a", "set", "-o", "hgrp", "-pport", "CL1-A-0"}, 254, "",
         "arrcfg: requires '-pport <port>'(i.e. CL1-A-1) and '-phmd <host mode>' for setting."},
        {{"-a", "qry", "-o", "hgrp", "-pport", "CL1-A", "-pkey", "opt"}, 253, "",
         "arrcfg: requires '-pkey <hgrp> or <server> or <detail>' for querying."},
        // WWNs: one of three names.
        {{"-a", "reg", "-o", "wwn", "-pport", "CL1-A-0"}, 254, "",
         "arrcfg: requires '-pport <port>'(i.e. CL1-A-1) and '-pwwn <WWN strings>' or '-piqn <iscsi name>' or "
         "'-pchap <CHAP user name>' for registering or deleting."},
        {{"-a", "reg", "-o", "wwn", "-pport", "CL1-A-0", "-pwwn", "1122334455667788", "-pchap", "u"}, 253, "",
         "arrcfg: must be specified one for only '-pwwn <WWN strings>' or '-piqn <iscsi name>' or '-pchap <CHAP user "
         "name>'."},
        {{"-a", "qry", "-o", "wwn", "-pport", "CL1-A", "-pkey", "ldev"}, 253, "",
         "arrcfg: requires '-pkey <opt>' for querying."},
        // Ports.
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-pport_mode", "nvme"}, 254, "",
         "arrcfg: -pport_mode <mode> requires '-prequest_id auto'."},
        {{"-a", "set", "-o", "port"}, 254, "",
         "arrcfg: requires '-pport <port>'(i.e. CL1-A) [ -pspd <value>, -palpa <alpa value>, -pftop "
         "<fabric/fcal/ptop>, -pssw <y/n> ] for setting."},
        {{"-a", "set", "-o", "port", "-pport", "CL4-E", "-ptcpv", "1", "aivp", "-ptcpv", "2", "divp"}, 253, "",
         "arrcfg: requires {[-ptcpo {e | d} ivpm] | [-ptcpv <value> aivp] | [-ptcpv <value> mivp] | [-ptcpv <value> "
         "divp]}."},
        {{"-a", "qry", "-o", "port", "-pport", "CL1-A", "-pkey", "hgrp"}, 253, "",
         "arrcfg: requires '-pkey <opt> or <login_host_nqn>' for querying."},
        // Priority control.
        {{"-a", "reg", "-o", "ppc", "-pport", "CL1-A-0", "-pname", "n"}, 254, "",
         "arrcfg: requires '-pport <port#-hgrp#> and -pkey <rgrp>' or '-pport <port#> <hgrpname> and -pkey <rgrp>'."},
        {{"-a", "set", "-o", "ppc", "-pport", "CL1-A", "-pldev", "5"}, 254, "",
         "arrcfg: must be specified one from '-pport <port>' or '-pldev <ldev#>' for monitoring."},
        {{"-a", "qry", "-o", "ppc"}, 254, "", "arrcfg: requires '-pport <port>'(i.e. CL1-A) or '-pkey <ldev>' for querying."},
        // iSCSI targets: level 27, and the needs of conn etar.
        {{"-u", "2", "-a", "reg", "-o", "etar", "-pport", "CL4-E", "-pipaddr", "192.0.2.100", "-piqn", "iqn.z1.x"}, 238,
         "", "arrcfg command should not be used on this RAID(type = 0,mver = 26)."},
        {{"-a", "conn", "-o", "etar", "-pport", "CL4-E", "-piqn", "iqn.z1.x"}, 254, "", "arrcfg: requires '-pipaddr <ipaddr>'."},
        {{"-a", "conn", "-o", "etar", "-piqn", "iqn.z1.x"}, 254, "", "arrcfg: requires '-pport <port>'."},
        {{"-a", "reg", "-o", "rtar", "-pport", "CL4-E"}, 254, "",
         "arrcfg: requires '-pport <port>' and '-prport <port>' and '-pcuf <serial#> <id> 0' and '-pipaddr <ip "
         "address>' for registering."},
    });
    // The level message names the type and 26.
    Result r = s.noexe({"-u", "2", "-a", "qry", "-o", "rtar"});
    // The type number is left open here, unlike in the table's etar case, which expects type = 0.
    // Level 26 and the end of the line are fixed.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("type = \\d+,mver = 26\\)\\.\n"))) << r.err;
}

// A pool can be given by name: p1 is found as pool 1 and the line passes, while nosuch fails the
// lookup and gives 205. A size of 5T draws a notice about the 4TB limit but still ends with 0.
// "-prequest_id auto" is accepted for a delete and together with a QOS value, but refused when it
// is the sole setting.
TEST(ArrcfgRules, LdevsGroupsAndSnapshots) {
    Site s;
    run_cases(s, {
        {{"-a", "reg", "-o", "ldev", "-prgrp", "1-1", "-ppid", "1", "-pldev", "5", "-psize", "1G"}, 253, "",
         "arrcfg: must be specified one from '-prgrp <gno-sgno> or -pegrp <gno-sgno> or -ppid <pid> or -ppid snap or "
         "-pvldev <ldev#>' for making."},
        {{"-a", "reg", "-o", "ldev", "-pldev", "5", "-psize", "1G"}, 254, "",
         "arrcfg: requires '-prgrp <gno-sgno> or -pegrp <gno-sgno> or -ppid <pid> or -ppid snap' and '-pldev <ldev#>' "
         "and '-psize <size>', or '-pldev <ldev#> and -pvldev <ldev#>' for making."},
        {{"-a", "reg", "-o", "ldev", "-pldev", "10", "-ppid", "p1", "-psize", "10G"}, 0, "", ""},
        {{"-a", "reg", "-o", "ldev", "-pldev", "10", "-ppid", "nosuch", "-psize", "10G"}, 256 - 51, "",
         "arrcfg: could not find the pid# from nosuch."},
        {{"-a", "reg", "-o", "ldev", "-pldev", "10", "-ppid", "snap", "-psize", "5T"}, 0,
         "arrcfg: Please check if LDEV over 4TB will be used for Replication Products, and then check the supported "
         "capacity.", ""},
        {{"-a", "reg", "-o", "ldev", "-pldev", "10", "-pvldev", "11", "-psize", "1G"}, 253, "",
         "arrcfg: must be specified one from '-pvldev <ldev#> or -psize <size>' for making."},
        {{"-a", "reg", "-o", "ldev", "-pldev", "10", "-palu", "0"}, 254, "",
         "arrcfg: requires '-pldev <ldev#> -palu 0 -prequest_id auto' for registering ALU LDEV."},
        {{"-a", "del", "-o", "ldev"}, 254, "", "arrcfg: requires '-pldev <ldev#>' for deleting."},
        {{"-a", "del", "-o", "ldev", "-pldev", "5", "-prequest_id", "auto"}, 0, "", ""},
        {{"-a", "del", "-o", "ldev", "-pldev", "5", "-pope", "qfmt"}, 254, "",
         "arrcfg: requires '-pope initialize_capacity_saving' for async deletion."},
        {{"-a", "set", "-o", "ldev", "-pldev", "5", "-psts", "nml", "-pmp", "1"}, 253, "",
         "arrcfg: must be specified one from '-psts <status> or -pname <ldev naming> or -pvcapr <%> or -pmp <MP#> or "
         "-pssid <ssid> or -pcmddev <y/n> ...' for setting."},
        {{"-a", "set", "-o", "ldev", "-pldev", "5", "-psts", "nml"}, 0, "", ""},
        {{"-a", "set", "-o", "ldev", "-pldev", "5", "-prequest_id", "auto"}, 254, "",
         "arrcfg: -prequest_id must be specified with QOS setting parameters."},
        {{"-a", "set", "-o", "ldev", "-pldev", "5", "-plower_target_mb", "100", "-prequest_id", "auto"}, 0, "", ""},
        {{"-a", "set", "-o", "ldev", "-pldev", "5", "-plower_target_mb", "100", "-pupper_target_io", "10",
          "-prequest_id", "auto"},
         254, "",
         "arrcfg: -pupper_target_io must be specified with -pldev and -prequest_id auto and cannot be specified with "
         "other setting parameters."},
        {{"-a", "set", "-o", "ldev", "-pldev", "5"}, 254, "",
         "arrcfg: requires '-psts <status> or -pldev_name <ldev naming> or -pvcapr <%> or -pmp <MP#> or -pssid <ssid> "
         "or -pcmddev <y/n> ...' and '-pldev <ldev#>' for setting."},
        {{"-a", "qry", "-o", "ldev", "-pldev", "5", "-pkey", "opt"}, 253, "",
         "arrcfg: requires '-pkey <frnt/frntp/rgrp/elun/pwsv/...>' for querying."},
        {{"-a", "reg", "-o", "ldevgrp", "-pname", "g1", "-pldev", "5"}, 254, "",
         "arrcfg: requires '-pname <ldevgrp naming> <ldev naming>' and '-pldev <ldev#>...' for registering."},
        {{"-a", "reg", "-o", "rsgrp", "-pname", "rg", "-prgid", "3", "-pldev", "5"}, 254, "", ""},
        {{"-a", "lock", "-o", "rsgrp", "-pname", "grp", "-pkey", "opt"}, 254, "",
         "arrcfg: requires only '[-pname <rsgrp naming>] [-ptime <timeout>][-pautomatic_unlock <automatic unlock>]' "
         "for lock."},
        {{"-a", "reg", "-o", "snap", "-pldev", "5"}, 254, "",
         "arrcfg: requires '-pldev <ldev#>' and '-pname <snapshot naming> [ -pmun <mun#> ]' for creating."},
        {{"-a", "set", "-o", "snap", "-pcpop", "rename", "-pname", "old", "new"}, 0, "", ""},
        {{"-a", "set", "-o", "snap", "-pname", "s1"}, 254, "",
         "arrcfg: requires '-pcpop <snapshot/snapresync/snaprestore/rename>' for setting."},
        {{"-a", "unmap", "-o", "snap", "-pname", "s1"}, 254, "",
         "arrcfg: requires '-pldev <LDEV#> and/or -pname <snapshot naming> [ -pmun <mun#> ]' for unmapping."},
    });
}

// A missing capability bit of the logged-in user is refused in the log. The
// bits tested are those of all the user's logins together, whatever the
// command's unit.
TEST(ArrcfgRules, CapabilitiesOfTheUser) {
    Site s;
    // dave holds every bit.
    std::vector<std::string> reg = {"-u", "0", "-a", "reg", "-o", "ldev", "-pldev", "10", "-ppid", "3", "-psize", "10G"};
    // This run shows that the line itself is in order, so the refusal further down can come from
    // nothing but the change of user.
    Result r = s.noexe(reg);
    EXPECT_EQ(r.status, 0) << r.err;
    r = s.prog("bin/arrcfg", {"-login", "carol", "s3cret"});   // in dave's place
    // Fatal, because without carol's login the following runs would still be testing dave's
    // capabilities.
    ASSERT_EQ(r.status, 0) << r.err;
    // The command goes to unit 0, although the bit carol lacks is missing on unit 1. Its refusal
    // shows that the command's own unit does not decide which bits are tested.
    r = s.noexe(reg);
    EXPECT_EQ(r.status, 256 - 53) << r.out << r.err << s.cmdlog();
    // Status 203 is also what a manager that allows no changes gives, so the log line is needed to
    // tell that the capability bit was the cause.
    EXPECT_TRUE(has(s.cmdlog(), "arrcfg : requires 'CAP_BIT_69 and (0)' for executing.\n")) << s.cmdlog();
    // Bit 48 (a parity-group source) carol holds.
    r = s.noexe({"-u", "0", "-a", "reg", "-o", "ldev", "-pldev", "10", "-prgrp", "1-1", "-psize", "10G"});
    // The same command with a parity group in place of the pool passes: the bit that is needed
    // depends on where the LDEV is made from.
    EXPECT_EQ(r.status, 0) << r.err;
}

// Commands in the wrong order against one context file.
TEST(ArrcfgRules, ContextFileCatchesTheOrder) {
    Site s;
    const std::string f = s.root().file("l.dat");
    auto ctx = [&](std::vector<std::string> a) {
        a.insert(a.begin(), {"ctxchk", f});
        return s.noexe(a);
    };
    // Reads the first four bytes of the context file as an integer in the machine's byte order.
    // The -1 stays when the file cannot be opened, so a missing file is not mistaken for a count.
    auto counter = [&] {
        std::ifstream in(f, std::ios::binary);
        int32_t n = -1;
        in.read(reinterpret_cast<char *>(&n), 4);
        return n;
    };
    const std::vector<std::string> reg = {"-a", "reg", "-o", "ldev", "-pldev", "10", "-ppid", "3", "-psize", "10G"};
    EXPECT_EQ(ctx(reg).status, 0);
    EXPECT_EQ(counter(), 1);
    // The first run sent nothing, so the array has no LDEV 10 from it. The refusal rests on the
    // context file alone, which recorded the LDEV with status 1, existing.
    Result r = ctx(reg);
    EXPECT_EQ(r.status, 199);
    EXPECT_TRUE(has(r.err, "arrcfg: LDEV(10) is already existing as status is [1] on UnitID# 0.\n")) << r.err;
    // A refused command is counted as well: the counter follows the runs made with the file, not
    // the successes.
    EXPECT_EQ(counter(), 2);

    EXPECT_EQ(ctx({"-a", "del", "-o", "hgrp", "-pport", "CL1-A-3"}).status, 0);
    // The delete left status 2, meaning gone, for this host group, so a later setting of it is out
    // of order. The message writes CL1-A-3 as 0-3, port number first and then host group.
    r = ctx({"-a", "set", "-o", "hgrp", "-pport", "CL1-A-3", "-phmd", "LINUX"});
    EXPECT_EQ(r.status, 199);
    EXPECT_TRUE(has(r.err, "arrcfg: PORT-HGRP(0-3) does not exist as status is [2] on UnitID# 0.\n")) << r.err;
    EXPECT_EQ(counter(), 4);

    // Deleting the head of a concatenated volume deletes its members.
    EXPECT_EQ(ctx({"-a", "del", "-o", "ldev", "-pldev", "0x120"}).status, 0);
    // The delete named just 0x120, and the last member, 0x122, is tried here. The message prints
    // it in decimal: 0x122 = 256 + 32 + 2 = 290.
    r = ctx({"-a", "set", "-o", "ldev", "-pldev", "0x122", "-psts", "nml"});
    EXPECT_EQ(r.status, 199);
    EXPECT_TRUE(has(r.err, "arrcfg: LDEV(290) does not exist as status is [2] on UnitID# 0.\n")) << r.err;
}

// The CHAP secret: '@' and the secret on the line, masked in the command
// log; longer than 32 characters refused.
TEST(ArrcfgRules, ChapSecretOnTheLine) {
    Site s;
    // Ends with -pname, so that the secret appended by with() becomes its value.
    const std::vector<std::string> base = {"-a", "set", "-o", "wwn", "-pport", "CL1-A-0", "-pchap", "user1", "-pname"};
    auto with = [&](const std::string &secret) {
        std::vector<std::string> a = base;
        a.push_back(secret);
        return s.noexe(a);
    };
    Result r = with("@s3cr3t");
    EXPECT_EQ(r.status, 0) << r.err;
    // No output at all means no prompt: the leading '@' makes the rest of the word the secret.
    EXPECT_EQ(r.out, "");
    // The '@' does not count towards the limit. These 33 characters on the line hold a secret of
    // 32 and pass; one more is refused with 253.
    r = with("@" + std::string(32, 'k'));
    EXPECT_EQ(r.status, 0) << r.err;
    r = with("@" + std::string(33, 'k'));
    EXPECT_EQ(r.status, 253) << r.err;
    // A failing run writes its command line to the log: no secret in it.
    r = s.noexe({"-a", "set", "-o", "wwn", "-pport", "CL1-A-0", "-pchap", "user1", "-pname", "@s3cr3t", "-pkey", "x"});
    EXPECT_NE(r.status, 0);
    const std::string log = s.cmdlog();
    // The log is searched whole, so a secret written by one of the earlier accepted runs would be
    // found here too.
    EXPECT_FALSE(has(log, "s3cr3t")) << log;
    // Six characters of secret appear as five asterisks, so the mask does not repeat the length.
    EXPECT_TRUE(has(log, "-pname ***** ")) << log;
    // Without '@' and no terminal: the secret is the line read.
    r = s.noexe({"-a", "set", "-o", "wwn", "-pport", "CL1-A-0", "-pchap", "user1", "-pname", "x"}, "typed\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "Enter Secret : ")) << r.out;
    // The input ends without a line, which counts as no secret given and fails with 254 instead of
    // going on with an empty one.
    r = s.noexe({"-a", "set", "-o", "wwn", "-pport", "CL1-A-0", "-pchap", "user1", "-pname", "x"}, "");
    EXPECT_EQ(r.status, 254) << r.err;
    EXPECT_TRUE(has(r.err, "arrcfg: requires one secret word at 'Enter Secret : '\n")) << r.err;
    // A typed secret longer than the array keeps: the refusal names the limit, never the secret.
    r = s.noexe({"-a", "set", "-o", "wwn", "-pport", "CL1-A-0", "-pchap", "user1", "-pname", "x"},
                std::string(33, 'k') + "\n");
    // A secret that is too long gives 254 when typed, but 253 when it stands on the command line.
    EXPECT_EQ(r.status, 254) << r.err;
    EXPECT_TRUE(has(r.err, "arrcfg: The secret at 'Enter Secret : ' must be specified within 32 characters\n")) << r.err;
    EXPECT_FALSE(has(r.out + r.err, std::string(33, 'k')));
    r = s.noexe({"-a", "set", "-o", "wwn", "-pport", "CL1-A-0", "-pchap", "user1", "-pname", "x"},
                std::string(32, 'k') + "\n");
    // The newline that ends the input is not part of the secret: 32 characters and a newline are
    // within the limit.
    EXPECT_EQ(r.status, 0) << r.err;
}

// Under a terminal the prompt turns echo off, and a signal during the
// prompt gives the terminal its echo back.
TEST(ArrcfgRules, SecretPromptOnATerminal) {
    Site s;
    for (bool interrupt : {false, true}) {
        int master = -1;
        // The child gets the new terminal as its standard input, output and error and as its
        // controlling terminal. The test keeps the other end, master, to read the prompt and type
        // the answer.
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // execl() hands on the environment of the calling process, so the instance's variables
            // must be set in the child before it.
            for (auto &[k, v] : s.env({{"KLIVMINST", "0"}})) setenv(k.c_str(), v.c_str(), 1);
            std::string prog = bin("bin/arrcfg");
            execl(prog.c_str(), prog.c_str(), "-nowarning", "-c", "noexe", "-a", "set", "-o", "wwn", "-pport", "CL1-A-0", "-pchap",
                  "user1", "-pname", "x", (char *)nullptr);
            // Reached only when execl() fails. _exit() keeps the forked copy of the test from
            // running the exit handlers it inherited.
            _exit(127);
        }
        std::string seen;
        char buf[256];
        // The prompt may arrive in pieces, so the text is gathered until it is complete. The 20
        // seconds apply to each wait, not to the whole loop, and a child that dies early ends the
        // test at the read check.
        while (!has(seen, "Enter Secret : ")) {
            pollfd p{master, POLLIN, 0};
            ASSERT_GT(poll(&p, 1, 20000), 0) << seen;
            ssize_t n = read(master, buf, sizeof buf);
            ASSERT_GT(n, 0) << seen;
            seen.append(buf, size_t(n));
        }
        // Echo goes off right after the prompt is written: wait for it.
        termios t{};
        // Up to 2000 rounds of one millisecond, about two seconds. The loop also ends when the
        // time is up, so the check after it decides whether echo really went off.
        for (int i = 0; i < 2000; i++) {
            ASSERT_EQ(tcgetattr(master, &t), 0);
            if (!(t.c_lflag & ECHO)) break;
            usleep(1000);
        }
        EXPECT_FALSE(t.c_lflag & ECHO);
        // Sent only after echo was looked at: a signal that came before echo was off would show
        // nothing about restoring it.
        if (interrupt)
            kill(pid, SIGINT);
        else
            ASSERT_EQ(write(master, "typed\n", 6), 6);
        int status = 0;
        // The settings are read once the child has ended, since before that echo could still be
        // off. master stays open until then, because it is the handle the settings are read
        // through.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_EQ(tcgetattr(master, &t), 0);
        EXPECT_TRUE(t.c_lflag & ECHO) << "interrupt=" << interrupt;
        // How the process ends after SIGINT is not checked, just that the terminal has its echo
        // back. For the typed secret, WEXITSTATUS has a meaning only after WIFEXITED holds, hence
        // the order.
        if (!interrupt) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        close(master);
    }
}
