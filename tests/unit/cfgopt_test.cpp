// arrcfg's option parser: the request record after a line's option groups,
// the first error of the line and the messages, one table per area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "optline.h"
#include "config/cmdline/cfgopt.h"
#include "config/base/ldevlist.h"
#include "config/params/params.h"
#include "driver/ctlmain.h"

namespace {

using rec = const ppcfgreq_t &;

using run_t = optline::run_t;

// One line of arrcfg (messages on, remote-copy mode).
run_t run_line(std::vector<std::string> line, const char *prog = "arrcfg") {
    // Both switches belong to the driver and outlive a line: after a line with -nomsg,
    // ctl_verbose() is still 0, so without this reset the next case would find stderr empty.
    ctl_verbose() = 1;
    ctl_copymode() = 0;
    // The start handler is passed in with the option handler, so each line begins on a freshly
    // preset record. Several checks depend on this, for example those that expect a refused field
    // to be zero.
    return optline::run(prog, line, klivppcfg_start, klivppcfg_option);
}

// One row of a table: the words after the program name and what they must leave behind. A row says
// nothing about the return code of the line itself, which run_cases() expects to be 0 for every
// row, even for a refused option.
struct opt_case {
    std::vector<std::string> line;
    // The value of cfg_parse_rc(), which is the code of the first refused option, or 0 when all
    // were taken. Later errors of the same line do not replace it.
    int first_rc;
    const char *err;                         // a text stderr holds ("" = stderr empty)
    std::function<bool(rec)> check;          // the record afterwards
};

// Words over 40 characters are cut to 40 and marked with dots, because some rows carry texts of
// 300 characters or more that would bury the failure message.
std::string label_of(const std::vector<std::string> &line) {
    std::string s = "arrcfg";
    for (auto &w : line) s += " " + (w.size() > 40 ? w.substr(0, 40) + "..." : w);
    return s;
}

// Runs every row to the end with EXPECT checks, so one failing row does not hide the next. Rows
// share process-wide state apart from the record, such as the warning banner and the login mark,
// so a test that changes one of these puts it back after its table.
void run_cases(const std::vector<opt_case> &cases) {
    for (const auto &c : cases) {
        std::string label = label_of(c.line);
        run_t r = run_line(c.line);
        // A refused option does not fail the line: the parser notes the code, reports it and goes
        // on. The code is therefore read from cfg_parse_rc() and not from the run's own result.
        // Only a few lines, such as an unknown program name or -x, end with a code of their own.
        EXPECT_EQ(r.rc, 0) << label;
        EXPECT_EQ(cfg_parse_rc(), c.first_rc) << label << "\n" << r.err;
        // The two branches are needed because searching for an empty text succeeds in any string.
        // A row with an empty text demands a silent stderr; a row with a text accepts further
        // messages around it.
        if (*c.err) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << label << "\n" << r.err;
        } else {
            EXPECT_EQ(r.err, "") << label;
        }
        // The check looks at the parser's one current record, so it has to run before the next
        // row's run_line() fills that record again. Rows that care only about code and message
        // leave the check null.
        if (c.check) {
            EXPECT_TRUE(c.check(cfg_req())) << label;
        }
    }
}

// Tells whether the line has named something to work on. Many -p options set this flag, and some
// refused ones take it back even when an earlier option of the line had set it.
bool target(rec r) { return (r.run_flags & CFG_RF_TARGET) != 0; }
// Compares order as well as content, since sorting is part of what the callers test. The count is
// compared first, so the loop never reads list entries beyond those the record claims to hold.
bool ldevs(rec r, std::vector<int> want) {
    if (r.ldev_count != (int)want.size()) return false;
    for (size_t i = 0; i < want.size(); i++)
        if (r.ldev_list[i] != want[i]) return false;
    return true;
}
// Makes n consecutive decimal words for the limit cases: numbers(100, 3) gives "100", "101",
// "102".
std::vector<std::string> numbers(int from, int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back(std::to_string(from + i));
    return v;
}
// Takes the first list by value and extends that copy, so calls can be nested to build lines with
// several option groups.
std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Reads two hex digits per byte: "0123456789abcdef" must give w[0] = 0x01 up to w[7] = 0xef. The
// text needs at least 16 digits, since the loop takes 16 characters without looking for the end.
bool wwn_is(const uint8_t *w, const char *hex16) {
    for (int i = 0; i < 8; i++)
        if (w[i] != (uint8_t)strtoul(std::string(hex16 + 2 * i, 2).c_str(), nullptr, 16)) return false;
    return true;
}

TEST(CfgOpt, ProgramNameAndPresets) {
    // Names are matched whole, in all lower or all upper case. A mixed-case name or one with an
    // extra letter gives mode 0, the value for a program the parser does not know.
    struct {
        const char *prog;
        int mode;
    } names[] = {{"arrcfg", 1}, {"ARRCFG", 1}, {"arrcmd", 2}, {"ARRCMD", 2}, {"Arrcfg", 0}, {"arrcfgx", 0}};
    for (auto &n : names) {
        // With no words at all only the start handler has set the record, so the mode must come
        // from the program name alone.
        run_line({}, n.prog);
        EXPECT_EQ(cfg_req().mode, n.mode) << n.prog;
    }
    run_t r = run_line({"-a", "qry"}, "Arrcfg");
    // An unknown program name is noticed at the first option and ends the line with -26. This is a
    // result of the run itself, unlike the option errors in the tables below.
    EXPECT_EQ(r.rc, -26);
    EXPECT_EQ(r.err, "Arrcfg is unknown command\n");

    run_line({});
    // A reference to the parser's record and not a copy. It shows the presets only until the next
    // line is parsed.
    rec q = cfg_req();
    EXPECT_EQ(q.alpa, 0xEF);
    EXPECT_EQ(q.topo_conn, 1);
    EXPECT_EQ(q.topo_fabric, 0);
    EXPECT_EQ(q.verbose, 1);
    // Same form as the values -pcpsz stores, 0x80 plus the speed: the preset is speed 3, and
    // -pcpsz 15 gives 0x8F.
    EXPECT_EQ(q.copy_speed, 0x83);
    // Zero is a number a user may give, so -1 stands for "no -sv on the line".
    EXPECT_EQ(q.vserial, -1);
    EXPECT_EQ(q.run_flags, 0u);

    // The copy mode is the driver's; USE_OLD_CLI presets -a, -o, a target and -d.
    setenv("USE_OLD_CLI", "", 1);
    ctl_copymode() = 1;
    // Called directly because run_line() would first set the copy mode back to 0, and the test
    // needs to see the driver's value of 1 copied into the record.
    klivppcfg_start("arrcfg", nullptr);
    // The variable is removed before the checks, so that no later line in this process starts with
    // the four preset flags.
    unsetenv("USE_OLD_CLI");
    EXPECT_EQ(cfg_req().run_flags, 0xF00u);
    EXPECT_EQ(cfg_req().copy_mode, 1);
    // Puts the driver's switch back to the remote-copy mode that the other tests expect.
    ctl_copymode() = 0;
}

// Covers the words of -a and -o, the shape of every basic message, and what makes a line count as
// a command. The codes have different sources: -2 is a missing parameter, -3 a parameter that is
// refused, -4 an unknown option letter and -7 an unknown word where -nomsg or a login option was
// expected.
TEST(CfgOpt, ActionsObjectsAndTheFrame) {
    // The action flag is set only for a word that was taken, so "-a xyz async" leaves both the
    // flag and async_mode untouched. In "-pnosuch 1 -k" the message looked for is that of -k,
    // while the code is the -3 of -pnosuch, because the first code stays; -k alone gives -4. The
    // last two rows show that -nowarning makes the line a command and that -I0 and -IH1 do not.
    run_cases({
        {{"-a", "qry", "-o", "ldev"}, 0, "",
         [](rec r) { return r.action == 3 && r.object == 7 && r.run_flags == (CFG_RF_ACTION | CFG_RF_OBJECT); }},
        {{"-a", "unmap", "-o", "namespace"}, 0, "", [](rec r) { return r.action == 16 && r.object == 45; }},
        {{"-o", "user_system_opt"}, 0, "", [](rec r) { return r.object == 40; }},
        {{"-a", "reg", "async"}, 0, "", [](rec r) { return r.async_mode == 4 && (r.run_flags & CFG_RF_ACTION); }},
        {{"-a", "reg", "now"}, -3, "arrcfg: requires '-a reg async' as argument\n",
         [](rec r) { return !(r.run_flags & CFG_RF_ACTION); }},
        {{"-a", "xyz", "async"}, -3, "arrcfg: requires '-a reg or del ...' as argument\n",
         [](rec r) { return r.async_mode == 0 && !(r.run_flags & CFG_RF_ACTION); }},
        {{"-a"}, -2, "arrcfg: requires '-a reg or del ...' as argument\n", nullptr},
        {{"-o"}, -2, "arrcfg: requires '-o port or lun ...' as argument\n", nullptr},
        {{"-o", "nosuch"}, -3, "arrcfg: requires '-o port or lun ...' as argument\n",
         [](rec r) { return !(r.run_flags & CFG_RF_OBJECT); }},
        {{"-k"}, -4, "arrcfg: -k is unknown option\n", nullptr},
        {{"-pport"}, -2, "arrcfg: requires '-pport <parameter>' as argument\n", nullptr},
        {{"-pnosuch", "1"}, -3, "arrcfg: requires '-pport or -plun ...' as argument\n", nullptr},
        {{"-pnosuch", "1", "-k"}, -3, "arrcfg: -k is unknown option\n", nullptr},
        {{"-nosuch"}, -7, "arrcfg: requires '-nomsg' as argument\n", nullptr},
        {{"-nowarning"}, 0, "", [](rec) { return warn_banner_on() == 0 && cfg_cmd_given() == 1; }},
        {{"-I0", "-IH1"}, 0, "", [](rec) { return cfg_cmd_given() == 0; }},
    });
    // The -nowarning row switched the banner off for the whole process, so it is switched on
    // again.
    cfg_set_warn_banner(1);

    // Every bad option of a line is reported; the first one's code stays.
    run_t r = run_line({"-pnosuch", "1", "-pport", "CL1"});
    EXPECT_EQ(cfg_parse_rc(), -3);
    // The whole text is compared here, which also fixes the order of the messages and that nothing
    // else is printed.
    EXPECT_EQ(r.err,
              "arrcfg: requires '-pport or -plun ...' as argument\n"
              "arrcfg: requires '-pport CL1-A or cl1-a... CL3-a... for the port' as argument\n");
    // A word that begins with '-' is the next option and never a parameter. -u is therefore left
    // without its number (-2), and -k is then parsed and reported on its own.
    r = run_line({"-u", "-k"});
    EXPECT_EQ(cfg_parse_rc(), -2);
    EXPECT_NE(r.err.find("-k is unknown option"), std::string::npos);

    // -nomsg silences the rest of the line and later lines; the code stays.
    r = run_line({"-nomsg", "-pnosuch", "1", "-k"});
    EXPECT_EQ(r.err, "");
    // Silence affects only the texts: the code of the first refused option is still there for the
    // caller.
    EXPECT_EQ(cfg_parse_rc(), -3);
    EXPECT_EQ(cfg_req().verbose, 0);
    // The driver's own switch is cleared along with the record's copy. That is how the silence
    // reaches later lines, and why run_line() sets the switch again each time.
    EXPECT_EQ(ctl_verbose(), 0);
    // Refused options count too. -nomsg alone makes no command, so here it is the options after it
    // that do.
    EXPECT_EQ(cfg_cmd_given(), 1);

    // Help options, -x and -nomsg alone make no command.
    for (auto line : std::vector<std::vector<std::string>>{{"-h"}, {"-hv", "lun"}, {"-nomsg"}, {"-h", "nosuch"}}) {
        run_line(line);
        EXPECT_EQ(cfg_cmd_given(), 0) << label_of(line);
        // With no command given, execute has nothing to do and answers 0, even after "-h nosuch".
        EXPECT_EQ(klivppcfg_execute("arrcfg", nullptr), 0) << label_of(line);
    }
    // A help option does not cancel the rest of the line: with -a and -o present it is still a
    // command.
    run_line({"-h", "lun", "-a", "qry", "-o", "lun"});
    EXPECT_EQ(cfg_cmd_given(), 1);
    run_line({"-a", "xyz"});
    // A line that failed to parse is a command all the same, and execute answers with its parse
    // code.
    EXPECT_EQ(klivppcfg_execute("arrcfg", nullptr), -3);

    // -x answers what the driver's sub-command answers, and ends the line.
    run_t r2 = run_line({"-x", "nosuch", "-k"});
    // -26 is the answer of the sub-command and becomes the result of the run. The -k after it is
    // never looked at, as the parse code of 0 below shows.
    EXPECT_EQ(r2.rc, -26);
    EXPECT_NE(r2.err.find("-x nosuch is unknown command."), std::string::npos) << r2.err;
    EXPECT_EQ(cfg_parse_rc(), 0);
    EXPECT_EQ(cfg_cmd_given(), 0);
    EXPECT_EQ(run_line({"-xh"}).rc, 0);
}

// Covers the options that say which unit, devices or group a line works on, and the run flags they
// set. Most rows compare run_flags as a whole, so a flag set by mistake fails the row as well as a
// missing one.
TEST(CfgOpt, TargetsAndRunModes) {
    // Parameters that begin with '-' need a second one: "-u -1" is -u without a number followed by
    // an unknown option, while "-u --1" delivers -1 and fails the range check. The -setrgid bitmap
    // counts from the high bit: 1023 is byte 127, mask 0x01, and 9 is byte 1, mask 0x40. After the
    // refused 1024, group 3 is still entered (0x80 >> 3 = 0x10), but the flag stays off. The
    // resolve words are bits that add up: ldev is 8, and ldev with lun is 0x18.
    run_cases({
        {{"-u", "1"}, 0, "", [](rec r) { return r.unit_id == 1 && r.run_flags == CFG_RF_UNITFIXED; }},
        {{"-u"}, -2, "arrcfg: requires '-u <unitid>' as argument\n", nullptr},
        {{"-u", "-1"}, -2, "arrcfg: -1 is unknown option\n", nullptr},
        {{"-u", "--1"}, -3, "arrcfg: requires '<unitid> >= 0' as argument\n", nullptr},
        {{"-s", "64034"}, 0, "", [](rec r) { return r.serial == 64034 && r.run_flags == CFG_RF_SERIAL; }},
        {{"-sv", "64034"}, 0, "", [](rec r) { return r.vserial == 64034 && r.run_flags == 0; }},
        {{"-sx", "5"}, 0, "", [](rec r) { return r.serial == 5; }},
        {{"-s", "0x10"}, 0, "", [](rec r) { return r.serial == 16; }},
        {{"-s", "--5"}, -3, "arrcfg: requires '<Seq#> >= 0' as argument\n", nullptr},
        {{"-s"}, -2, "arrcfg: requires '-s <Seq#>' or '-setrgid <rgid>' as argument\n", nullptr},
        {{"-setrgid", "0", "1023", "-setrgid", "9"}, 0, "",
         [](rec r) { return r.rsg_filter[0] == 0x80 && r.rsg_filter[127] == 0x01 && r.rsg_filter[1] == 0x40; }},
        {{"-setrgid", "1024", "3"}, -3, "arrcfg: requires '0 <= rgid < 1024' as argument\n",
         [](rec r) { return r.rsg_filter[0] == 0x10 && !(r.run_flags & CFG_RF_SETRGID); }},
        {{"-setrgid", "--1", std::to_string(1 << 30)}, -3, "rgid < 1024", nullptr},
        {{"-dldev"}, 0, "", [](rec r) { return r.dev_resolve == 8 && r.dev_word_count == 0 && r.run_flags == CFG_RF_DEV; }},
        {{"-dport", "/dev/sda", "/dev/sdb"}, 0, "",
         [](rec r) {
             // The first word is found in the array and the last one in a field of its own, so
             // both ends of the list are checked.
             return r.dev_resolve == 1 && r.dev_word_count == 2 && !strcmp(r.dev_words[0], "/dev/sda") &&
                    !strcmp(r.dev_last_word, "/dev/sdb");
         }},
        {{"-dlun", "x"}, -3, "arrcfg: requires '-dport or -dldev ...' as argument\n",
         [](rec r) { return !(r.run_flags & CFG_RF_DEV); }},
        {{"-gldevgrp", "port", "2"}, 0, "",
         [](rec r) { return r.grp_kind == 1 && r.grp_resolve == 1 && r.grp_unit == 2 && (r.run_flags & CFG_RF_GROUP); }},
        {{"-gldevlist", "ldev", "lun"}, 0, "", [](rec r) { return r.grp_kind == 3 && r.grp_resolve == 0x18 && r.grp_unit == -1; }},
        {{"-gldevgrp", "2"}, -3, "arrcfg: requires '-gldevgrp <port/ldev/lun> [unitid]' as argument\n",
         [](rec r) { return !(r.run_flags & CFG_RF_GROUP); }},
        {{"-gfoo", "ldev"}, -3, "arrcfg: requires '-gldevgrp or -gldevlist ...' as argument\n", nullptr},
        {{"-grsgrp"}, -2, "arrcfg: requires '-gldevgrp or -gldevlist <port/ldev/lun> [unitid]' as argument\n", nullptr},
        {{"-c", "ctxchk", "ctx.dat", "load"}, 0, "",
         [](rec r) { return !strcmp(r.ctx_file, "ctx.dat") && r.run_flags == (CFG_RF_CTXCHK | CFG_RF_LOAD); }},
        {{"-c", "ctx.dat", "ctxchk"}, -3, "arrcfg: requires '-c noexe' or '-c ctxchk [filename] [load]' as argument\n",
         [](rec r) { return (r.run_flags & CFG_RF_CTXCHK) && r.ctx_file[0] == 0; }},
        {{"-c", "noexe"}, 0, "", [](rec r) { return r.run_flags == CFG_RF_NOEXE; }},
        // The context file name is cut at 256 characters.
        {{"-c", "ctxchk", std::string(300, 'f')}, 0, "", [](rec r) { return strlen(r.ctx_file) == 256; }},
        {{"-fx"}, 0, "", [](rec r) { return r.run_flags == CFG_RF_HEX; }},
        {{"-fxx"}, 0, "", [](rec r) { return r.run_flags == CFG_RF_HEX; }},
        {{"-f"}, -3, "arrcfg: requires '-fx..' as argument\n", nullptr},
        {{"-fy"}, -3, "arrcfg: requires '-fx..' as argument\n", nullptr},
    });
}

// Covers the family of login options. They set run flags and, for -login with two parameters, the
// user and password in the record. A separate mark, login_option_seen(), lives outside the record
// and survives from line to line.
TEST(CfgOpt, Logins) {
    // -logins after a full -login keeps both flags but drops user and password, so the two
    // pointers must be null afterwards. -login without parameters is accepted, while a user name
    // without a password is a missing parameter (-2). A plain -login after -logint leaves only
    // CFG_RF_LOGIN, so the later option replaces the earlier one.
    run_cases({
        {{"-login", "admin", "pass"}, 0, "",
         [](rec r) {
             // The mark is checked together with the record, because only an accepted login option
             // may set it.
             return r.run_flags == CFG_RF_LOGIN && !strcmp(r.login_user, "admin") &&
                    !strcmp(r.login_password, "pass") && login_option_seen();
         }},
        {{"-login", "a", "b", "-logins"}, 0, "",
         [](rec r) { return r.run_flags == (CFG_RF_LOGIN | CFG_RF_LOGINS) && !r.login_user && !r.login_password; }},
        {{"-logint", "-login"}, 0, "", [](rec r) { return r.run_flags == CFG_RF_LOGIN && !r.login_user; }},
        {{"-login", "admin"}, -2, "arrcfg: requires '-login <user_name> <password>' as argument\n", nullptr},
        {{"-logon"}, -7, "arrcfg: requires 'login' or 'logins' or 'logout' as argument\n", nullptr},
        {{"-logout", "-logtst", "-loginp", "-logoutp"}, 0, "",
         [](rec r) {
             // CFG_RF_LOGIN is expected although no plain -login is on the line: -loginp sets it
             // together with its own flag.
             return r.run_flags == (CFG_RF_LOGOUT | CFG_RF_LOGTST | CFG_RF_LOGIN | CFG_RF_LOGINP | CFG_RF_LOGOUTP);
         }},
    });
    // Earlier rows have set the mark and no new line clears it. It is reset by hand, so that the 0
    // below proves that -logout does not set it.
    cfg_set_login_option_seen(0);
    run_line({"-logout"});
    EXPECT_EQ(login_option_seen(), 0);
}

// Covers port names, LUNs, WWNs, names, host modes and the port's own settings. Each accepted
// option sets its given bit, which cfg_has() reads, because a value such as port 0 or LUN 0 cannot
// be told from one that was not given.
TEST(CfgOpt, PortsLunsWwnsAndPortSettings) {
    // Port numbers step by 16 per cluster digit: CL1-A is 0, CL1-C is 2, CL2-A is 16 and cl2-b is
    // 17. A digit after the letter is the unit and the part after the next dash the host group,
    // but an earlier -u 2 wins over the 1 in CL1-A1. WWNs drop commas, need 16 digits and ignore a
    // 17th. Host mode bits count from the high end: 0 is byte 0, mask 0x80, and 255 is byte 31,
    // mask 0x01. A speed of 5 MB is kept as 5120 KB; 4194305 MB would be 4294968320 KB, more than
    // 32 bits hold.
    run_cases({
        {{"-pport", "CL1-A"}, 0, "",
         [](rec r) {
             // CL1-A names neither unit nor host group. Both fields are 0, and the missing
             // pg1_port_hgrp bit is what tells this from an explicit group 0.
             return r.port == 0 && r.hgrp_id == 0 && r.unit_id == 0 && cfg_has(r, pg1_port) &&
                    !cfg_has(r, pg1_port_hgrp) && target(r);
         }},
        {{"-pport", "CL1-A1-3"}, 0, "",
         [](rec r) { return r.unit_id == 1 && r.hgrp_id == 3 && cfg_has(r, pg1_port_hgrp); }},
        {{"-pport", "cl2-b-254"}, 0, "", [](rec r) { return r.port == 17 && r.hgrp_id == 254; }},
        {{"-u", "2", "-pport", "CL1-A1"}, 0, "", [](rec r) { return r.unit_id == 2; }},
        {{"-pport", "CL1"}, -3, "arrcfg: requires '-pport CL1-A or cl1-a... CL3-a... for the port' as argument\n",
         nullptr},
        {{"-pport", "CL1-A-255"}, -3, "arrcfg: requires '0...254' as host group\n", nullptr},
        {{"-pport", "CL1-Ax"}, -3, "arrcfg: requires '-pport CL1-An or cl1-an-0 for the port and unit#n' as argument\n",
         nullptr},
        {{"-pport", "CL4-E", "HOSTGROUP"}, 0, "", [](rec r) { return !strcmp(r.pool_name, "HOSTGROUP"); }},
        {{"-pport", "CL4-E", std::string(65, 'h')}, -3, "arrcfg: hstgrp_naming must be specified within 64 characters\n",
         nullptr},
        {{"-paport", "CL1-A", "CL2-B"}, 0, "",
         [](rec r) { return r.alt_port_count == 2 && r.alt_ports[0] == 0 && r.alt_ports[1] == 17 && cfg_has(r, pg2_aport); }},
        {cat({"-paport"}, std::vector<std::string>(9, "CL1-A")), -3,
         "arrcfg: requires 'Num-of-Alternate-Port <= 8' for registering alternate port(s) with -paport.\n",
         [](rec r) { return r.alt_port_count == 0 && !cfg_has(r, pg2_aport); }},
        {{"-paport", "CL1-A-1"}, -3, "arrcfg: Altenate port can not designate host group(CL1-A-1) as argument.\n",
         [](rec r) { return r.alt_ports[0] == 0 && r.alt_port_count == 1; }},
        {{"-pmport", "CL1-B", "-prport", "CL2-A", "-pvport", "CL1-C"}, 0, "",
         [](rec r) { return r.mcu_port == 1 && r.rcu_port == 16 && r.vport == 2 && cfg_has(r, pg2_rport); }},
        {{"-plun", "4095"}, 0, "", [](rec r) { return r.lun == 4095 && cfg_has(r, pg1_lun); }},
        {{"-plun", "all"}, 0, "", [](rec r) { return r.lun == CFG_LUN_ALL; }},
        {{"-psupportautolun", "x", "-plun", "auto"}, 0, "", [](rec r) { return r.lun == CFG_LUN_AUTO && r.lun_auto == 1; }},
        {{"-plun", "auto"}, -3, "arrcfg: requires '0 <= lun < 4096' or 'all' as argument\n", nullptr},
        {{"-psupportautolun", "x", "-plun", "4096"}, -3, "arrcfg: requires '0 <= lun < 4096' or 'all' or 'auto ' as argument\n",
         nullptr},
        {{"-pwwn", "01234567,89abcdef"}, 0, "", [](rec r) { return wwn_is(r.wwn, "0123456789abcdef") && cfg_has(r, pg1_wwn); }},
        {{"-pwwn", "0123456789ABCDEF0"}, 0, "", [](rec r) { return wwn_is(r.wwn, "0123456789abcdef"); }},
        {{"-pwwn", "012345678abcdef"}, -3, "arrcfg: requires 'wwn strings >= 16' as argument\n", nullptr},
        {{"-pwwn", "0123g56789abcdef"}, -3, "arrcfg: 'wwn' must be specified with HEX strings\n", nullptr},
        {{"-a", "qry", "-o", "wwn", "-pdiscovery_external_wwn", "1122334455667788"}, 0, "",
         [](rec r) { return wwn_is(r.disc_ext_wwn, "1122334455667788") && cfg_has(r, pg6_discovery_external_wwn); }},
        {{"-a", "qry", "-o", "lun", "-pdiscovery_external_wwn", "1122334455667788"}, -2,
         "arrcfg: cannot use '-pdiscovery_external_wwn' in the command.\n", nullptr},
        {{"-pname", "A", "B", "-pname", "C", "D"}, 0, "",
         [](rec r) {
             // A repeated -pname does not begin at the first name again: it keeps "A" and writes
             // from the second name on. C replaces B, D becomes the third name and the fourth
             // stays empty.
             return !strcmp(r.name, "A") && !strcmp(r.name2, "C") && !strcmp(r.name3, "D") && r.name4[0] == 0 &&
                    cfg_has(r, pg1_name2);
         }},
        {{"-o", "clpr", "-pname", std::string(17, 'n')}, -3,
         "arrcfg: '-pname <naming strings>' must be specified within 16 characters\n", nullptr},
        {{"-pname", std::string(17, 'n')}, 0, "", nullptr},
        {{"-pname", "a", std::string(33, 'n')}, -3, "within 32 characters\n", nullptr},
        {{"-o", "stat", "-pname", std::string(256, 'n')}, 0, "", [](rec r) { return strlen(r.name) == 256; }},
        // A value that begins with '-' is written with two.
        {{"-pname", "--hg", "-login", "admin", "--pw"}, 0, "",
         [](rec r) { return !strcmp(r.name, "-hg") && !strcmp(r.login_password, "-pw"); }},
        {{"-phmd", "LINUX"}, 0, "", [](rec r) { return r.host_mode == 0 && cfg_has(r, pg1_hmd); }},
        {{"-phmd", "VMWARE_EX"}, 0, "", [](rec r) { return r.host_mode == 33; }},
        {{"-phmd", "0x21"}, 0, "", [](rec r) { return r.host_mode == 33; }},
        {{"-phmd", "256"}, -3, "arrcfg: requires '0 <= hmd < 256(0x100)' as argument\n",
         [](rec r) { return !cfg_has(r, pg1_hmd) && !target(r); }},
        {{"-pbit", "0", "255"}, 0, "",
         [](rec r) { return r.hmo_bits[0] == 0x80 && r.hmo_bits[31] == 0x01 && cfg_has(r, pg1_bit); }},
        {{"-pbit", "1", "-pbits", "2"}, -3, "arrcfg: requires to choose one option from '-pbit/-pbits/-pbitr' \n", nullptr},
        {{"-pbits", "9"}, 0, "", [](rec r) { return r.hmo_op == 's' && r.hmo_bits[1] == 0x40; }},
        {{"-pbitr", "clear"}, 0, "", [](rec r) { return r.hmo_op == 'r' && cfg_has(r, pg1_bit); }},
        {{"-pbitr", "all"}, -3, "arrcfg: requires '-pbitr clear' as argument\n", nullptr},
        {{"-pbitx", "1"}, -3, "arrcfg: requires '-pbit/-pbits/-pbitr' as argument\n", nullptr},
        {{"-pbit", "256"}, -3, "arrcfg: requires '0 <= bitno < 256' as argument\n", nullptr},
        {{"-pattr", "ALL"}, 0, "", [](rec r) { return r.port_attr_sel == 240 && cfg_has(r, pg1_attr); }},
        {{"-pport", "CL1-A", "-pattr", "all"}, -3, "arrcfg: requires 'TAR or MCU or RCU or ELUN or ALL' as argument\n",
         [](rec r) { return !cfg_has(r, pg1_attr) && !target(r); }},
        {{"-pspd", "255", "-palpa", "0x10"}, 0, "", [](rec r) { return r.port_speed == 255 && r.alpa == 16; }},
        {{"-palpa", "256"}, -3, "arrcfg: requires '0 <= alpa < 256' as argument\n", nullptr},
        {{"-pftop", "fabric", "fcal"}, 0, "", [](rec r) { return r.topo_fabric == 16 && r.topo_conn == 2; }},
        {{"-pftop", "loop"}, -3, "arrcfg: requires 'fabric or fcal or ptop' as argument\n", nullptr},
        {{"-pssw", "yes"}, 0, "", [](rec r) { return r.security_switch == 1 && cfg_has(r, pg1_ssw); }},
        {{"-pssw", "x"}, -3, "arrcfg: requires 'y or n' as argument\n", nullptr},
        {{"-pspdm", "5"}, 0, "",
         [](rec r) { return r.spd_limit == 5120 && r.spd_unit == 1 && r.spd_scale == 2 && cfg_has(r, pg1_spd); }},
        {{"-pspdi", "0"}, -3, "arrcfg: requires 'spdi > 0' as argument\n", nullptr},
        {{"-pspdx", "5"}, -3, "arrcfg: requires 'spdi/k/m <value>' as argument\n", nullptr},
        // A limit in MB whose KB value does not fit is refused, not wrapped.
        {{"-pspdm", "4194305"}, -3, "arrcfg: requires 'spdm > 0' as argument\n", nullptr},
    });
}

// Covers the network parameters of iSCSI ports. They have a bit set of their own, iscsi_set, next
// to the given bits of the other areas. The rows compare it as a whole number, so the value of
// each bit is fixed here too.
TEST(CfgOpt, IscsiParameters) {
    // A keyword after the address picks the field and the bit: none gives ip_addr and 0x10, GW4
    // gives ip_addr_gw4 and 0x40. It must be in upper case. -ptcpo uses two words of bits: "enable
    // sak" sets 0x20000000 as given and as enabled, while "d wsc" sets 0x80000000 as given only,
    // so that a switch turned off differs from one not named. Without a keyword -ptcpo means ip6
    // and -ptcpv means mtu. The svid and rvid values share tcp_vid: the later option overwrites
    // the number and clears the other's bit. Nine alternate addresses are refused before the first
    // is stored.
    run_cases({
        {{"-pipaddr", "192.0.2.10"}, 0, "",
         [](rec r) { return !strcmp(r.ip_addr, "192.0.2.10") && r.iscsi_set == 0x10 && target(r); }},
        {{"-pipaddr", "192.0.2.1", "GW4"}, 0, "", [](rec r) { return !strcmp(r.ip_addr_gw4, "192.0.2.1") && r.iscsi_set == 0x40; }},
        {{"-pipaddr", "fe80::1", "GA2"}, 0, "", [](rec r) { return !strcmp(r.ip_addr_ga2, "fe80::1") && cfg_has(r, pgi_ipaddr_ga2); }},
        {{"-pipaddr", "192.0.2.1", "gw4"}, -3, "arrcfg: requires 'SM/GW4/LA/GA/GW6/NS/GA2' as argument\n",
         [](rec r) { return !target(r); }},
        {{"-pipaddr", std::string(64, '1')}, 0, "", [](rec r) { return strlen(r.ip_addr) == 64; }},
        {{"-pipaddr", std::string(65, '1')}, -3, "arrcfg: ip_address must be specified within 64 characters\n", nullptr},
        {cat({"-paipaddr"}, std::vector<std::string>(8, "10.0.0.1")), 0, "",
         [](rec r) { return r.aip_addr_count == 8 && !strcmp(r.aip_addr_list[7], "10.0.0.1") && cfg_has(r, pgi_aipaddr); }},
        {cat({"-paipaddr"}, std::vector<std::string>(9, "10.0.0.1")), -3,
         "arrcfg: requires 'Num-of-Alternate-IPADDR <= 8' for registering alternate ipaddr(s) with -paipaddr.\n",
         [](rec r) { return r.aip_addr_count == 0 && r.aip_addr_list[0][0] == 0; }},
        {{"-piqn", "iqn.2001-04.com.example:x", "-pchap", "user"}, 0, "",
         [](rec r) {
             // Two options, two bits: 0x5 is the sum of those for the iSCSI name and the CHAP
             // user, and neither overwrites the other's text.
             return !strcmp(r.iscsi_name, "iqn.2001-04.com.example:x") && !strcmp(r.chap_user, "user") &&
                    r.iscsi_set == 0x5;
         }},
        {{"-piqn", std::string(224, 'q')}, -3, "arrcfg: iqn/chap_naming must be specified within 223 characters\n", nullptr},
        {{"-pathmd", "both"}, 0, "", [](rec r) { return r.auth_mode == 3 && cfg_has(r, pgi_athmd); }},
        {{"-pathmd", "CHAP"}, -3, "arrcfg: requires 'chap/none/both' as argument\n",
         [](rec r) { return !cfg_has(r, pgi_athmd); }},
        {{"-ptcpo", "enable", "sak"}, 0, "", [](rec r) { return r.iscsi_set == 0x20000000 && r.tcp_enable_bits == 0x20000000; }},
        {{"-ptcpo", "d", "wsc"}, 0, "", [](rec r) { return r.iscsi_set == 0x80000000 && r.tcp_enable_bits == 0; }},
        {{"-ptcpo", "e"}, 0, "", [](rec r) { return cfg_has(r, pgi_tcpo_ip6); }},
        {{"-ptcpo", "x"}, -3, "arrcfg: requires 'e or d' as argument\n", nullptr},
        {{"-ptcpo", "e", "foo"}, -3, "arrcfg: requires 'ip6/sak/dak/wsc/ins/vtm' as argument\n", nullptr},
        {{"-ptcpv", "1500"}, 0, "", [](rec r) { return r.tcp_mtu == 1500 && cfg_has(r, pgi_tcpv_mtu); }},
        {{"-ptcpv", "0", "ivp"}, 0, "", [](rec r) { return r.tcp_ivp == 0 && cfg_has(r, pgi_tcpv_ivp); }},
        {{"-ptcpv", "0", "mtu"}, -3, "arrcfg: requires '0 <= tcpv <= 65536' as argument\n", nullptr},
        {{"-ptcpv", "16", "ivp"}, -3, "arrcfg: requires '0 <= tcpv <= 15' as argument\n", nullptr},
        {{"-ptcpv", "16", "divp"}, -3, "arrcfg: requires '1 <= tcpv <= 15' as argument\n", nullptr},
        {{"-ptcpv", "65536"}, -3, "arrcfg: requires '0 < tcpv < 65536' as argument\n", nullptr},
        {{"-ptcpv", "5", "xyz"}, -3, "'mtu/tcp/nsp/atm/svid/rvid/mvid/ivp/aivp/mivp/divp'", nullptr},
        {{"-ptcpv", "200", "rvid", "-ptcpv", "100", "svid"}, 0, "",
         [](rec r) { return r.tcp_vid == 100 && cfg_has(r, pgi_tcpv_svid) && !cfg_has(r, pgi_tcpv_rvid); }},
    });
}

// Covers LDEV lists, capacities, times and request ids. The LDEV list is where options affect each
// other most: its order depends on the object, its length is shared by all groups of a line, and
// the plain, -pldevese and -pldevfc forms use the same list.
TEST(CfgOpt, LdevSelectionCapacityAndQueries) {
    // The rows keep only a pointer to this text, taken with c_str(). It therefore has to outlive
    // the table and must not change while the rows are in use.
    const std::string too_many = "arrcfg: requires '0 <= ldev <= 65279' or 'Num_ldev <= 64' as argument\n";
    // Lists are sorted and then searched for repeats: 5 3 9 becomes 3 5 9. For a snapshot the
    // given order is kept, and a repeat is found only when the object changes and the list is
    // sorted after all. A leading zero does not mean octal, so 017 is 17. One group of 65 stores
    // nothing, whereas 40 and then 30 fill the list to 64 before the refusal. Sizes are in
    // 512-byte blocks: 1G is 1073741824 / 512 = 2097152. Times are kept in hundredths: 21474836
    // gives 2147483600, and one more would pass 2147483647. Request ids are hex without a prefix,
    // so 1A is 26 and ffffffff reads as -1.
    run_cases({
        {{"-pldev", "5", "3", "9"}, 0, "", [](rec r) { return ldevs(r, {3, 5, 9}) && cfg_has(r, pg1_ldev) && target(r); }},
        {{"-o", "snap", "-pldev", "5", "3", "9"}, 0, "", [](rec r) { return ldevs(r, {5, 3, 9}); }},
        {{"-pldev", "5", "3", "-o", "snap"}, 0, "", [](rec r) { return ldevs(r, {3, 5}); }},
        // A snapshot's order does not outlive its object.
        {{"-o", "snap", "-pldev", "900", "300", "-o", "wwn"}, 0, "", [](rec r) { return ldevs(r, {300, 900}); }},
        {{"-o", "snap", "-pldev", "4", "4", "-o", "ldev"}, -3,
         "arrcfg: The same LDEV number(4) can not be specified as argument\n", nullptr},
        {{"-pldev", "5", "3", "5"}, -3, "arrcfg: The same LDEV number(5) can not be specified as argument\n",
         [](rec r) { return !cfg_has(r, pg1_ldev); }},
        {{"-pldev", "1", "-pldev", "2"}, 0, "", [](rec r) { return ldevs(r, {1, 2}); }},
        {{"-pldev", "7", "-pldev", "7"}, -3, "LDEV number(7)", nullptr},
        {{"-pldev", "017", "0x1F"}, 0, "", [](rec r) { return ldevs(r, {17, 31}); }},
        {{"-pldev", "65279"}, 0, "", [](rec r) { return ldevs(r, {65279}); }},
        {{"-pldev", "65280"}, -3, too_many.c_str(), nullptr},
        {cat({"-pldev"}, numbers(0, 64)), 0, "", [](rec r) { return r.ldev_count == 64 && r.ldev_list[63] == 63; }},
        {cat({"-pldev"}, numbers(0, 65)), -3, too_many.c_str(), [](rec r) { return r.ldev_count == 0; }},
        // A 65th entry over two groups is refused: the list never passes 64.
        {cat(cat({"-pldev"}, numbers(0, 40)), cat({"-pldev"}, numbers(100, 30))), -3, too_many.c_str(),
         [](rec r) { return r.ldev_count == 64; }},
        {cat(cat(cat({"-pldev"}, numbers(0, 40)), cat({"-pldev"}, numbers(100, 24))), {"-pldevfc", "999"}), -3,
         too_many.c_str(), [](rec r) { return r.ldev_count == 64; }},
        {{"-pldev", "auto"}, -3, too_many.c_str(), nullptr},
        {{"-psupportautoldev", "x", "-pldev", "auto"}, 0, "",
         [](rec r) { return r.ldev_auto == 1 && ldevs(r, {0}) && cfg_has(r, pg5_supportautoldev); }},
        {{"-psupportautoldev", "x", "-pldev", "x"}, -3,
         "arrcfg: requires '0 <= ldev <= 65279' or 'Num_ldev <= 64' or 'auto' as argument\n", nullptr},
        {{"-psupportautoldev", "x", "-pldevese", "auto"}, -3, too_many.c_str(), [](rec r) { return r.ldev_auto == 0; }},
        {{"-pldevese", "20"}, 0, "", [](rec r) { return cfg_has(r, pg6_ldevese) && cfg_has(r, pg1_ldev); }},
        {{"-pldevfc", "20"}, 0, "", [](rec r) { return cfg_has(r, pg1_ldevfc) && cfg_has(r, pg1_ldev); }},
        {{"-pldev", "10", "-pldevese", "20"}, -3, too_many.c_str(), nullptr},
        {{"-pldevese", "10", "-pldev", "20"}, -3, too_many.c_str(), nullptr},
        {{"-pvldev", "undef"}, 0, "", [](rec r) { return r.vldev == CFG_VLDEV_UNDEF && cfg_has(r, pg2_vldev); }},
        {{"-pvldev", "65280"}, -3, "arrcfg: requires '0 <= vldev <= 65279' as argument\n", nullptr},
        {{"-pcnt", "010"}, 0, "", [](rec r) { return r.cnt == 10 && cfg_has(r, pg1_cnt); }},
        {{"-pcnt", "0x10"}, -3, "arrcfg: requires 'cnt >= 0' as argument\n", nullptr},
        {{"-pstart_ldev", "65280"}, -3, "arrcfg: requires '0 <= start_ldev < 65280' as argument\n", nullptr},
        {{"-pldev_naa", "x"}, 0, "", [](rec r) { return cfg_has(r, pg6_ldev_naa) && !target(r); }},
        {{"-pldev_range", "100-200"}, 0, "",
         [](rec r) { return r.ldev_range_start == 100 && r.ldev_range_end == 200 && cfg_has(r, pg5_ldev_range); }},
        {{"-pldev_range", "0x10--0x20-5"}, 0, "", [](rec r) { return r.ldev_range_start == 16 && r.ldev_range_end == 32; }},
        {{"-pldev_range", "300-100"}, 0, "", [](rec r) { return r.ldev_range_start == 300; }},
        {{"-pldev_range", "100"}, -3, "arrcfg: requires '0 <= startldev#/endldev# <= 65279' as argument\n", nullptr},
        {{"-psize", "1G"}, 0, "",
         [](rec r) { return r.capacity == 2097152 && r.size_unit == 0 && cfg_has(r, pg1_size); }},
        {{"-psizec", "100"}, 0, "", [](rec r) { return r.capacity == 100 && r.size_unit == 1; }},
        {{"-pcyl", "2K"}, 0, "", [](rec r) { return r.capacity == 2048 && r.size_unit == 2; }},
        {{"-psize", "none"}, 0, "", [](rec r) { return r.capacity == -1; }},
        {{"-psize", "0"}, -12, "arrcfg: 'psize <size>' must be specified as appropriate size\n", nullptr},
        {{"-psize", "262144T"}, -12, "'psize <size>'", nullptr},
        {{"-pcyl", "x"}, -12, "arrcfg: 'pcyl <size>' must be specified as appropriate size\n", nullptr},
        {{"-ploc", "0"}, 0, "", [](rec r) { return r.lba == 0 && cfg_has(r, pg2_loc); }},
        {{"-ploc", "x"}, -12, "arrcfg: 'ploc <lba>' must be specified as appropriate LBA\n", nullptr},
        {{"-pkey", "frntp"}, 0, "", [](rec r) { return r.pkey == 8 && cfg_has(r, pg1_key); }},
        {{"-pkey", "dedupe_compression"}, 0, "", [](rec r) { return r.pkey == 41; }},
        {{"-pport", "CL1-A", "-pkey", "front"}, -3, "arrcfg: requires 'frnt/rgrp/elun ...' as argument\n",
         [](rec r) { return !cfg_has(r, pg1_key) && !target(r); }},
        {{"-ptest", "PAIR", "COPY"}, 0, "",
         [](rec r) {
             // -ptest and -pntest share count and words, and test_positive tells them apart. The
             // zero run_flags show that test words alone name neither an action nor a target.
             return r.test_positive == 1 && r.test_count == 2 && !strcmp(r.test_words[0], "PAIR") &&
                    !strcmp(r.test_last_word, "COPY") && r.run_flags == 0;
         }},
        {{"-pntest", "PSUE"}, 0, "", [](rec r) { return r.test_positive == 0 && r.test_count == 1; }},
        {{"-ptime", "30"}, 0, "", [](rec r) { return r.time_out == 3000 && cfg_has(r, pg1_time); }},
        {{"-ptime", "21474836"}, 0, "", [](rec r) { return r.time_out == 2147483600; }},
        // A time whose hundredfold does not fit is refused, never multiplied.
        {{"-ptime", "21474837"}, -3, "arrcfg: requires 'time >= 0' as argument\n", nullptr},
        {{"-ptime", "30000000"}, -3, "arrcfg: requires 'time >= 0' as argument\n", [](rec r) { return r.time_out == 0; }},
        {{"-ptime", "--1"}, -3, "arrcfg: requires 'time >= 0' as argument\n", nullptr},
        {{"-pldev_name", std::string(32, 'v')}, 0, "", [](rec r) { return strlen(r.ldev_name) == 32; }},
        {{"-pldev_name", std::string(33, 'v')}, -3,
         "arrcfg: '-pldev_name <naming strings>' must be specified within 32 characters\n", nullptr},
        {{"-prequest_id", "1A"}, 0, "", [](rec r) { return r.request_id == 26 && cfg_has(r, pg5_request_id); }},
        {{"-prequest_id", "ffffffff"}, 0, "", [](rec r) { return r.request_id == -1; }},
        {{"-prequest_id", "0x1A"}, -3, "arrcfg: requires '0 < request_id <= ffffffff' as argument\n", nullptr},
        {{"-prequest_id", "0"}, 0, "", [](rec r) { return r.request_id == 0 && cfg_has(r, pg5_request_id); }},
        {{"-prequest_id", "00000000"}, 0, "", [](rec r) { return r.request_id == 0 && cfg_has(r, pg5_request_id); }},
        {{"-prequest_id", ""}, -3, "arrcfg: requires '0 < request_id <= ffffffff' as argument\n",
         [](rec r) { return !cfg_has(r, pg5_request_id); }},
        {{"-prequest_id", "123456789"}, -3, "request_id <= ffffffff", nullptr},
        {{"-a", "reg", "-o", "server", "-prequest_id", "auto"}, 0, "",
         [](rec r) { return r.request_id == CFG_REQID_AUTO && r.reqid_auto == 1; }},
        {{"-a", "map", "-o", "rsgrp", "-prequest_id", "auto"}, 0, "", [](rec r) { return r.reqid_auto == 1; }},
        {{"-psupportautolun", "x", "-prequest_id", "auto"}, 0, "", [](rec r) { return r.reqid_auto == 1; }},
        {{"-a", "qry", "-o", "ldev", "-prequest_id", "auto"}, -3,
         "arrcfg: requires '0 < request_id <= ffffffff' as argument\n", nullptr},
        {{"-a", "set", "-o", "ssb", "-prequest_id", "all"}, 0, "",
         [](rec r) { return r.request_id == CFG_REQID_ALL && r.request_id_all == 1; }},
        {{"-a", "qry", "-o", "ssb", "-prequest_id", "all"}, -3, "request_id", nullptr},
    });
}

// Covers the options that change an LDEV: command device, status, format, SSIDs, processors and
// data reduction. Several of them accept a variable number of parameters, and the number given
// decides how they are read.
TEST(CfgOpt, LdevSettings) {
    // An explicit 0 is stored as 0xFF where 0 already means "not given": "tre" leaves tier_level
    // at 0, "tre 0" makes it 0xFF. "tpr" takes the policy alone or with all four rates; a policy
    // with one rate is a missing parameter (-2). The format pattern must fit 32 bits, so
    // 4294967295 passes and 4294967296 does not, and its prefix must be a lower-case 0x. -pssid
    // takes the first four numbers and ignores a fifth, while -passid refuses the fifth but keeps
    // the four. "undef" is stored as 0 by -passid and as 0xFF by -pamp.
    run_cases({
        {{"-pcmddev", "y", "7"}, 0, "",
         [](rec r) { return r.cmddev_on == 1 && r.cmddev_security == 7 && cfg_has(r, pg1_cmddev); }},
        {{"-pcmddev", "y", "8"}, -3, "arrcfg: requires '0 <= security value < 8' as argument\n", nullptr},
        {{"-pcmddev", "no"}, 0, "", [](rec r) { return r.cmddev_on == 0 && r.cmddev_security == 0; }},
        {{"-a", "qry", "-o", "snap", "-pcmddev", "any"}, 0, "", [](rec r) { return cfg_has(r, pg1_cmddev); }},
        {{"-pcmddev", "any"}, -3, "arrcfg: requires 'y or n' as argument\n", nullptr},
        {{"-psts", "nml", "extra"}, -2, "arrcfg: requires no other parameters.\n",
         [](rec r) { return r.ldev_status == 1 && !cfg_has(r, pg2_sts); }},
        {{"-psts", "tre"}, 0, "", [](rec r) { return r.ldev_status == 5 && r.tier_level == 0 && cfg_has(r, pg2_sts); }},
        {{"-psts", "tre", "0"}, 0, "", [](rec r) { return r.tier_level == 0xFF; }},
        {{"-psts", "tre", "6"}, -3, "arrcfg: requires '0 <= level < 6' as argument\n", nullptr},
        {{"-psts", "tpr", "3"}, 0, "", [](rec r) { return r.tier_policy == 3 && r.tier_alloc_rate[0] == 0xFF; }},
        {{"-psts", "tpr", "0", "10", "20", "30", "40"}, 0, "",
         [](rec r) {
             // Policy 0 becomes 0xFF, but the rates are stored as given. Unset rates hold 0xFF, as
             // the row above shows, so a rate of 0 can still be told from none.
             return r.tier_policy == 0xFF && r.tier_alloc_rate[0] == 10 && r.tier_alloc_rate[3] == 40;
         }},
        {{"-psts", "tpr", "3", "10"}, -2, "arrcfg: requires '0 <= policy < 32' [T1 rate ... ] as argument\n", nullptr},
        {{"-psts", "tpr", "32"}, -3, "arrcfg: requires '0 <= policy < 32' as argument\n", nullptr},
        {{"-psts", "tpr", "1", "10", "20", "30", "101"}, -3, "arrcfg: requires '0 <= rate <= 100' as argument\n", nullptr},
        {{"-psts", "tal", "M"}, 0, "", [](rec r) { return r.tier_alloc == 2; }},
        {{"-psts", "tal"}, -3, "arrcfg: requires 'H/M/L' as argument\n", nullptr},
        {{"-psts", "bad"}, -3, "arrcfg: requires 'nml or blk or tre or trd or zpd ...' as argument\n", nullptr},
        {{"-pope", "fmt", "0x12345678"}, 0, "",
         [](rec r) { return r.ope_type == 1 && r.ope_pattern == 0x12345678 && cfg_has(r, pg2_ope_pattern); }},
        {{"-pope", "initialize_capacity_saving"}, 0, "", [](rec r) { return r.ope_type == 64 && !cfg_has(r, pg2_ope_pattern); }},
        {{"-pope", "fmt", "4294967295"}, 0, "", [](rec r) { return r.ope_pattern == 0xFFFFFFFFu; }},
        {{"-pope", "fmt", "0x123456789"}, -3, "arrcfg: requires a decimal or hexadecimal number.\n", nullptr},
        {{"-pope", "fmt", "4294967296"}, -3, "arrcfg: requires a decimal or hexadecimal number.\n", nullptr},
        {{"-pope", "fmt", "0X12"}, -3, "decimal or hexadecimal", nullptr},
        {{"-pope", "wipe"}, -3, "arrcfg: requires 'fmt or qfmt or efmt or shrd or rshrd or stop or start' as argument\n",
         nullptr},
        {{"-pssid", "4", "5", "6", "7", "8"}, 0, "",
         [](rec r) { return r.ssid_count == 4 && r.ssid == 4 && r.ssid_list[3] == 7 && cfg_has(r, pg2_ssid); }},
        {{"-pssid", "3"}, -3, "arrcfg: requires '4 <= ssid < 65535' as argument\n", nullptr},
        {{"-passid", "undef", "100"}, 0, "",
         [](rec r) { return r.ssid_count == 2 && r.ssid_list[0] == 0 && r.ssid_list[1] == 100 && cfg_has(r, pg3_assid); }},
        {{"-passid", "4", "5", "6", "7", "8"}, -3, "arrcfg: requires '4 <= ssid < 65535' or 'undef' as argument\n",
         [](rec r) { return r.ssid_count == 4; }},
        {{"-pmp", "3", "8"}, 0, "", [](rec r) { return r.mp_first == 3 && r.mp_count == 8 && cfg_has(r, pg2_mp); }},
        {{"-pmp", "3", "9"}, -3, "arrcfg: requires '0 < Number of MPs <= 8' as argument\n",
         [](rec r) { return !cfg_has(r, pg2_mp); }},
        {{"-pmp", "16"}, -3, "arrcfg: requires '0 <= mp < 16' as argument\n", nullptr},
        {{"-pamp", "1", "undef", "15"}, 0, "",
         [](rec r) { return r.amp_count == 3 && r.amp_list[1] == 0xFF && r.amp_list[2] == 15 && cfg_has(r, pg3_amp); }},
        {{"-pamp", "1", "2", "3", "4", "5"}, -3, "arrcfg: requires '0 <= mp < 16' or 'undef' as argument\n", nullptr},
        {{"-pdrd", "ddup", "-pddmd", "perf", "-pinline", "postp"}, 0, "",
         [](rec r) { return r.drd_mode == 3 && r.ddmd_mode == 2 && r.inline_mode == 2; }},
        // These keep their given bit on a refused word; the access attribute does not.
        {{"-pdrd", "on"}, -3, "arrcfg: requires 'off or ddup or comp' as argument\n",
         [](rec r) { return cfg_has(r, pg3_drd); }},
        {{"-paccess_attribute", "rw"}, -3, "arrcfg: requires 'read_write or read_only or protect' as argument\n",
         [](rec r) { return !cfg_has(r, pg3_access_attribute) && !target(r); }},
        {{"-pcompression_acceleration", "enable", "-pese", "disable"}, 0, "",
         [](rec r) { return r.compression_accel == 2 && r.ese_mode == 1 && cfg_has(r, pg7_ese); }},
    });
}

// Covers pools, journals, snapshot copy modes, tiers and power saving. Many of these options
// accept either a number or a word, and a few combine with another option of the same line in one
// field.
TEST(CfgOpt, PoolsJournalsSnapshotsAndPowerSaving) {
    // -ppid takes 0 to 127, "snap" or a pool name of up to 32 characters; 128 is a number out of
    // range and not a name. A journal written as 017 or h10 is decimal 17 or 10, and 0x1F is 31.
    // For -ptier the number of parameters picks the mode: one or two give 3, four give 4, and
    // three are refused because both ranges are needed. A threshold that is not given becomes
    // 0xFF. Power saving and power off add up in one field, 1 + 2 = 3, just as ctg and noread do
    // in cpmd_bits. The refused -pttype keeps its given bit, unlike -ptier.
    run_cases({
        {{"-ppid", "127"}, 0, "", [](rec r) { return r.pool_id == 127 && cfg_has(r, pg1_pid); }},
        {{"-ppid", "128"}, -3, "arrcfg: requires '0 <= pid < 128' or 'snap' as argument\n", nullptr},
        {{"-ppid", "snap"}, 0, "", [](rec r) { return r.pool_id == CFG_POOL_SNAP; }},
        {{"-ppid", "my_pool"}, 0, "", [](rec r) { return !strcmp(r.pool_name, "my_pool") && cfg_has(r, pg1_pid); }},
        {{"-ppid", std::string(33, 'p')}, -3, "arrcfg: pool_naming must be specified within 32 characters\n", nullptr},
        {{"-pjid", "017"}, 0, "", [](rec r) { return r.jnl_id == 17 && cfg_has(r, pg1_jid); }},
        {{"-pjid", "0x1F"}, 0, "", [](rec r) { return r.jnl_id == 31; }},
        {{"-pjid", "h10"}, 0, "", [](rec r) { return r.jnl_id == 10; }},
        {{"-pjid", "256"}, -3, "arrcfg: requires '0 <= jid < 256' as argument\n", nullptr},
        {{"-pmun", "x"}, 0, "", [](rec r) { return r.mun == -1 && cfg_has(r, pg1_mun); }},
        {{"-ptier", "0"}, 0, "", [](rec r) { return r.tier_mode == 2 && cfg_has(r, pg2_tier); }},
        {{"-ptier", "3"}, 0, "", [](rec r) { return r.tier_mode == 3 && r.tier_no == 3 && r.tier_ths == 0xFF; }},
        {{"-ptier", "3", "50"}, 0, "", [](rec r) { return r.tier_mode == 3 && r.tier_ths == 50; }},
        {{"-ptier", "3", "50", "10"}, -2, "arrcfg: requires '-ptier 3 50 [lower range] [delta range]' as argument\n",
         nullptr},
        {{"-ptier", "3", "50", "10", "0x20"}, 0, "",
         [](rec r) { return r.tier_mode == 4 && r.tier_lower_range == 10 && r.tier_delta_range == 32; }},
        {{"-ptier", "3", "50", "10", "x"}, -3, "arrcfg: requires '0 <= range < 0xffffffff' as argument\n",
         [](rec r) { return !cfg_has(r, pg2_tier); }},
        {{"-ptier", "dt_auto_default1"}, 0, "", [](rec r) { return r.tier_mode == 5 && r.tier_ths == 254; }},
        {{"-ptier", "9"}, -2,
         "arrcfg: requires '-ptier <tier#> [ths] [lower range] [delta range]' as argument\n"
         "arrcfg: requires '-ptier 0' or '-ptier < 9' as argument\n",
         nullptr},
        {{"-ptier", "9", "50"}, -3, "arrcfg: requires '0 < tier# < 9' && '0 <= ths <= 100' as argument\n", nullptr},
        {{"-ppwsv", "y"}, 0, "", [](rec r) { return r.power_save == 1 && cfg_has(r, pg1_bit) && cfg_has(r, pg3_pwsv); }},
        {{"-ppwsv", "spdwn"}, 0, "", [](rec r) { return r.power_save == 1 && !cfg_has(r, pg1_bit); }},
        {{"-ppwsv", "no"}, -3, "arrcfg: requires correct value as '-ppwsv'\n", nullptr},
        {{"-ppwsv", "y", "-ppwoff", "y"}, 0, "", [](rec r) { return r.power_save == 3 && cfg_has(r, pg3_pwoff); }},
        {{"-ppwoff", "n"}, -3, "arrcfg: requires correct value as '-ppwoff'\n", nullptr},
        {{"-ppwoffmt", "720"}, 0, "", [](rec r) { return r.pwoff_time == 720; }},
        {{"-ppwoffmt", "721"}, -3, "arrcfg: requires '0 < poweroff_monitortime <= 720' for setting -ppwoffmt.\n", nullptr},
        {{"-ppwoffmt", "0"}, -3, "poweroff_monitortime", nullptr},
        {{"-pcpmd", "ctg", "noread"}, 0, "", [](rec r) { return r.cpmd_bits == 3 && cfg_has(r, pg1_cpmd); }},
        {{"-pcpmd", "cas", "clone"}, -3, "arrcfg: requires '-pcpmd <clone or cas>' as argument\n", nullptr},
        {{"-pcpmd", "fast"}, -3, "arrcfg: requires '-pcpmd <ctg and/or noread ...>' as argument\n", nullptr},
        {{"-pcpsz", "15"}, 0, "", [](rec r) { return r.copy_speed == 0x8F && cfg_has(r, pg1_cpsz); }},
        {{"-pcpsz", "16"}, -3, "arrcfg: requires '1 <= cpsz < 16'\n", nullptr},
        {{"-pcpsz", "0"}, -3, "arrcfg: requires '1 <= cpsz < 16'\n", nullptr},
        {{"-pcpop", "revert"}, 0, "", [](rec r) { return r.cpop == 8 && cfg_has(r, pg1_cpop); }},
        {{"-pcpop", "clone"}, -3, "arrcfg: requires '-pcpop <snapshot or snapresync or snaprestore or rename>' as argument\n",
         nullptr},
        {{"-pths", "80", "90"}, 0, "", [](rec r) { return r.threshold == 80 && r.threshold2 == 90; }},
        {{"-pths", "80"}, 0, "", [](rec r) { return r.threshold2 == 0xFF && cfg_has(r, pg2_ths); }},
        {{"-pths", "80", "0"}, -3, "arrcfg: requires '0 < ths <= 100' as argument\n", [](rec r) { return !cfg_has(r, pg2_ths); }},
        {{"-prbr", "41"}, -3, "arrcfg: requires '2 <= rbr <= 40' as argument\n", nullptr},
        {{"-ppmm", "rtrd"}, 0, "", [](rec r) { return r.pool_mon_mode == 7 && cfg_has(r, pg2_pmm); }},
        {{"-pttype", "utc"}, -3, "arrcfg: requires 'system or local or none' as argument\n",
         [](rec r) { return cfg_has(r, pg2_ttype); }},
        {{"-pdow", "601"}, -3, "arrcfg: requires '0 <= dow < 601' as argument\n", nullptr},
        {{"-pdbid", "47"}, 0, "", [](rec r) { return r.drive_box_id == 47; }},
        {{"-pdelete_volume", "yes"}, 0, "", [](rec r) { return r.delete_volume == 2; }},
        {{"-pdelete", "DSD_volumes"}, -3, "arrcfg: requires '-pdelete DSD_volumes' as argument\n", nullptr},
        {{"-pdelete", "dsd_volumes"}, 0, "", [](rec r) { return r.delete_dsd == 1 && cfg_has(r, pg5_delete); }},
        {{"-pauto_add_poolvol", "disable"}, 0, "", [](rec r) { return r.auto_add_poolvol == 0 && cfg_has(r, pg5_auto_add_poolvol); }},
    });
}

// Covers remote units, parity and external groups, data types and the copy limits. Model names are
// turned into numbers here, and the number depends on the option as well as on the name.
TEST(CfgOpt, RemoteConnectionsAndCopyOptions) {
    // The same W627Q is model 18 for -prcu and 132 for -pcuf, so the two lookups cannot be
    // exchanged. -prcu without an id stores 255 as model. -pcuf also accepts a plain model number
    // such as 7, but not 3. Parity and external groups share gno and sgno: after "-prgrp 1-1
    // -pegrp 16384-4096" the numbers are the external ones and the pg2_rgrp bit is cleared, so
    // that the pair has one meaning. -pdtype feeds two fields: "open" sets data_type, while "jx"
    // sets copy_type and the pg4_copy_type bit instead. Upper limits differ: 65535 is accepted by
    // -pcopy_activity and refused by -ptransfer_speed.
    run_cases({
        {{"-prcu", "64034", "0", "0"}, 0, "", [](rec r) { return r.cu_kind == 2 && r.cu_model == 255 && cfg_has(r, pg2_cu); }},
        {{"-prcu", "64034", "0", "0", "T277"}, 0, "", [](rec r) { return r.cu_model == 4; }},
        {{"-prcu", "64034", "0", "0", "W627Q"}, 0, "", [](rec r) { return r.cu_model == 18; }},
        {{"-prcu", "64034", "255", "0"}, -3,
         "arrcfg: requires 'serial# >= 0' && '0 <= mcu# < 255' && '0 <= rcu# < 255' as argument\n", nullptr},
        {{"-prcu", "64034", "0"}, -2, "arrcfg: requires '-prcu <serial#> <mcu#> <rcu#> [id]' as argument\n", nullptr},
        {{"-pcuf", "63528", "W627QJ", "0"}, 0, "", [](rec r) { return r.cu_kind == 1 && r.cu_model == 136; }},
        {{"-pcuf", "63528", "W627Q", "0"}, 0, "", [](rec r) { return r.cu_model == 132; }},
        {{"-pcuf", "63528", "W6L2", "1"}, 0, "", [](rec r) { return r.cu_model == 110 && r.cu_path_id == 1; }},
        {{"-pcuf", "63528", "Y6W", "0"}, 0, "", [](rec r) { return r.cu_model == 122; }},
        {{"-pcuf", "63528", "7", "0"}, 0, "", [](rec r) { return r.cu_model == 7; }},
        {{"-pcuf", "63528", "3", "0"}, -3, "'T2*/T3*/T4*/T6*/W4*/W6[L/W/Q]*/TV2*/TV3*' && '0 <= pid < 256'", nullptr},
        {{"-pcuf", "63528", "T2", "256"}, -3, "'0 <= pid < 256'", nullptr},
        {{"-pcuf", "63528", "T2"}, -2, "arrcfg: requires '-pcuf <serial#> <id> <pid>' as argument\n", nullptr},
        {{"-prcuopt", "1", "15", "1", "fze", "sro"}, 0, "",
         [](rec r) { return r.min_paths == 1 && r.freeze_mode == 1 && r.incident_mode == 1 && cfg_has(r, pg2_rcuopt); }},
        {{"-prcuopt", "9", "15", "1"}, -3,
         "arrcfg: requires '0 < mpth < 9' && '10 <= rto <= 100' && '0 < rtt < 501' as argument\n", nullptr},
        {{"-prcuopt", "1", "15", "1", "xyz"}, -3, "arrcfg: requires 'fzd or fze or smr or sro' as argument\n", nullptr},
        {{"-prgrp", "52-32"}, 0, "", [](rec r) { return r.gno == 52 && r.sgno == 32 && cfg_has(r, pg2_rgrp); }},
        {{"-prgrp", "53-1"}, -3, "arrcfg: requires '0 < gno <= 52' and '0 < gsno <= 32' as argument\n", nullptr},
        {{"-prgrp", "1"}, -3, "arrcfg: requires '-' between 'gno' and 'gsno' as delimiter\n", nullptr},
        {{"-prgrp", "1-1", "-pegrp", "16384-4096"}, 0, "",
         [](rec r) { return r.gno == 16384 && cfg_has(r, pg2_egrp) && !cfg_has(r, pg2_rgrp); }},
        {{"-pssb", "0x1234", "0x5678"}, 0, "",
         [](rec r) { return r.ssb_codes[0] == 0x1234 && r.ssb_codes[1] == 0x5678 && cfg_has(r, pg1_ssb); }},
        {{"-pssb", "0x1234"}, -2, "arrcfg: requires '-pssb <ssb1> <ssb2>' as argument\n", nullptr},
        {{"-pdtype", "open"}, 0, "", [](rec r) { return r.data_type == 1 && cfg_has(r, pg2_dtype); }},
        {{"-pdtype", "jx"}, 0, "",
         [](rec r) { return r.copy_type == 2 && cfg_has(r, pg4_copy_type) && !cfg_has(r, pg2_dtype); }},
        {{"-pdtype", "tape"}, -3, "arrcfg: requires 'open or mf or ...' as argument\n", nullptr},
        {{"-ppthg", "63232"}, -3, "arrcfg: requires '0 <= pthg < 63232' as argument\n", nullptr},
        {{"-pcachmd", "dm"}, 0, "", [](rec r) { return r.cache_mode == 2 && cfg_has(r, pg2_cachmd); }},
        {{"-pcachmd", "x"}, -3, "arrcfg: requires 'y or n or dm or sm' as argument\n", nullptr},
        {{"-pidnum", "65535"}, 0, "", [](rec r) { return r.id_num == 65535; }},
        {{"-pcopy_activity_setting", "cu", "-pcopy_activity", "65535"}, 0, "",
         [](rec r) { return r.copy_activity_scope == 2 && r.copy_activity == 65535; }},
        {{"-ptransfer_speed", "65535"}, -3, "arrcfg: requires '0 <= transfer_speed < 65535' as argument\n", nullptr},
        {{"-pcap", "x"}, 0, "", [](rec r) { return r.cap_on == 1 && cfg_has(r, pg5_cap) && target(r); }},
    });
}

// Covers parity group lists, drive locations, RAID levels, encryption and the settings of the
// whole system. The lists are all or nothing: after too many entries the count in the record is 0.
TEST(CfgOpt, ParityGroupsDrivesAndSystem) {
    // Groups count from 1-1 and drive locations from 0-0. The 33 drives are written without a
    // dash, yet the message is about their number, so the count is checked before the form of any
    // entry. RAID levels must match in upper case: 3D1P passes and 3d1p does not. "system" is
    // stored as kind 1 for -psystem_option_mode and as -1 for -plpr, which keeps it apart from
    // number 0. -pcommand_control insists on the 0x prefix, so 0xFF passes and 255 is refused. The
    // one-time password is exactly 8 hex digits and is compared as 8 bytes, without relying on a
    // terminator.
    run_cases({
        {{"-pcrgrp", "1-1", "1-2", "1-3", "1-4"}, 0, "",
         [](rec r) { return r.crgrp_count == 4 && r.crgrp_list[3][1] == 4 && cfg_has(r, pg3_crgrp); }},
        {{"-pcrgrp", "1-1", "1-2", "1-3", "1-4", "1-5"}, -3, "arrcfg: the number of concatenate is exceeded maximum 4\n",
         [](rec r) { return r.crgrp_count == 0; }},
        {{"-pcrgrp", "1-1", "1-1"}, -3, "arrcfg: requires eliminete dupulicate values in '<gno-sgno>...'\n", nullptr},
        {{"-pcrgrp", "53-1"}, -3, "arrcfg: requires '1 <= gno <= 52' and '1 <= sgno <= 32' as argument\n", nullptr},
        {{"-pdlcn", "0-0", "0-1"}, 0, "", [](rec r) { return r.dlcn_count == 2 && r.dlcn_list[1][1] == 1; }},
        {{"-pdlcn", "0-"}, -3, "arrcfg: requires '0 <= dbno <= 255' and '0 <= hddno <= 255' as argument\n", nullptr},
        {{"-pdlcn", "0"}, -3, "arrcfg: requires '-' between 'dbno' and 'hddno' as delimiter\n", nullptr},
        {{"-pdlcn", "1-1", "1-1"}, -3, "arrcfg: requires eliminete dupulicate values in '<drive location>...'\n", nullptr},
        {cat({"-pdlcn"}, numbers(100, 33)), -3, "arrcfg: the number of drives is exceeded maximum 32\n", nullptr},
        {{"-prlv", "3D1P"}, 0, "", [](rec r) { return !strcmp(r.raid_level, "3D1P") && cfg_has(r, pg3_rlv); }},
        {{"-prlv", "14D2P"}, 0, "", [](rec r) { return !strcmp(r.raid_level, "14D2P"); }},
        {{"-prlv", "3d1p"}, -3,
         "arrcfg: requires '2D2D or 3D1P or 6D2P or 7D1P or 14D2P or 2D1P or 4D1P or 5D1P or 6D1P or 8D1P or 4D2P or "
         "8D2P or 10D2P or 12D2P' as argument\n",
         nullptr},
        {{"-penc", "yes"}, -3, "arrcfg: requires correct value as '-penc'\n", nullptr},
        {{"-penc", "y", "-pforc", "n"}, 0, "", [](rec r) { return r.enc_on == 1 && r.forc_on == 0 && cfg_has(r, pg3_forc); }},
        {{"-psystem_option_mode", "system"}, 0, "", [](rec r) { return r.som_kind == 1 && r.som_mode == 0; }},
        {{"-psystem_option_mode", "31"}, 0, "", [](rec r) { return r.som_kind == 2 && r.som_mode == 31; }},
        {{"-plpr", "system"}, 0, "", [](rec r) { return r.lpr_mode == -1 && cfg_has(r, pg4_lpr); }},
        {{"-plpr", "32"}, -3, "arrcfg: requires '0 <= lpr < 32' as argument\n", nullptr},
        {{"-pcache_tuning", "level5"}, 0, "", [](rec r) { return r.cache_tuning == 5; }},
        {{"-pcache_tuning", "level6"}, -3, "arrcfg: requires between 'level1' and 'level5' as argument\n", nullptr},
        {{"-pcache_tuning", "lvl1"}, -3, "level5", nullptr},
        {{"-pcommand_control", "0xFF"}, 0, "", [](rec r) { return r.command_control == 255; }},
        {{"-pcommand_control", "255"}, -3, "arrcfg: requires '0 < command_control <= 0xffffffff' as argument\n", nullptr},
        {{"-ppassword", "0123abcd"}, 0, "",
         [](rec r) { return !memcmp(r.otp, "0123abcd", 8) && cfg_has(r, pg4_password); }},
        {{"-ppassword", "0123abc"}, -3, "arrcfg: requires 'one-time-password-length is 8'.\n", nullptr},
        {{"-ppassword", "0123abcz"}, -3, "arrcfg: requires a 'hexadecimal string' as argument\n", nullptr},
        {{"-pmode", "disable", "-pdestage_mode", "disable"}, 0, "",
         [](rec r) { return r.mode_switch == 2 && r.destage_mode == 0 && cfg_has(r, pg4_destage_mode); }},
        {{"-pqdepth", "65535"}, 0, "", [](rec r) { return r.qdepth == 65535; }},
        {{"-pqdepth", "65536"}, -3, "arrcfg: requires '0 <= qdepth < 65535' as argument\n", nullptr},
        {{"-phandle", "1"}, -3, "arrcfg: requires '<hdl#> <inc#>' as argument\n", nullptr},
        {{"-phandle", "1", "65536"}, -3, "arrcfg: requires '0 <= inc# < 65535' as argument\n", nullptr},
        {{"-phandle", "70000", "1"}, -3, "arrcfg: requires '0 <= hdl# < 65535' as argument\n", nullptr},
        {{"-phandle", "12", "34"}, 0, "",
         [](rec r) { return r.login_handle == 12 && r.login_handle_inc == 34 && cfg_has(r, pg5_handle); }},
        {{"-pusg", "parity"}, -3, "arrcfg: requires correct value as '-pusg'\n", [](rec r) { return cfg_has(r, pg3_usg); }},
        {{"-ptime_zone", "utc"}, 0, "", [](rec r) { return r.time_zone == 0 && cfg_has(r, pg5_time_zone); }},
        {{"-pdescription", std::string(256, 'd')}, 0, "", [](rec r) { return strlen(r.description) == 256; }},
        {{"-pdescription", std::string(257, 'd')}, -3,
         "arrcfg: '-pdescription <naming strings>' must be specified within 256 characters\n", nullptr},
        {{"-psystem_operation", "start_prestaging"}, 0, "", [](rec r) { return r.system_operation == 5; }},
        {{"-prgid", "1024"}, -3, "arrcfg: requires '0 <= rgid < 1024' as argument\n", nullptr},
        {{"-prsgfilter", "x", "-palu", "x"}, 0, "",
         [](rec r) { return r.run_flags == CFG_RF_RSGFILTER && cfg_has(r, pg5_alu); }},
        {{"-preservation", "release", "-punit", "blk"}, 0, "",
         [](rec r) { return r.reservation_release == 1 && r.unit_kind == 1; }},
    });
}

// Covers monitoring, QoS groups, servers, cache residency and NVMe. Many values here use the full
// unsigned 32 bits, so the rows test both the largest value, 4294967295, and the first that no
// longer fits.
TEST(CfgOpt, ServersQosCacheResidencyAndNvme) {
    // A repeat count that was not given is -1, and the "auto" namespace id is stored the same way.
    // -psafety_check depends on action and object: with "qry lun" it passes, with "set lun" it is
    // refused with -2 although its given bit stays. -pset_host_name followed by -preset_host_name
    // empties the name but keeps both bits, so both requests remain visible. -popt sets its bit
    // without marking a target. -pqos_grp_id reads decimal only, so 0x10 is refused, whereas 65535
    // is the last number it takes.
    run_cases({
        {{"-pmonitor_interval", "60"}, 0, "",
         [](rec r) { return r.monitor_interval == 60 && r.monitor_count == -1 && cfg_has(r, pg6_monitor_interval); }},
        {{"-pmonitor_interval", "60", "10"}, 0, "", [](rec r) { return r.monitor_count == 10; }},
        {{"-pmonitor_interval", "0"}, -3, "arrcfg: requires '0 < monitor_interval <= 36000' as argument\n",
         [](rec r) { return r.monitor_interval == 0; }},
        {{"-pmonitor_interval", "60", "1", "2"}, -3, "arrcfg: requires '<interval> [<count>]' as argument\n", nullptr},
        {{"-pmonitor_interval", "60", "200001"}, -3, "arrcfg: requires '0 < repeat_count <= 200000' as argument\n", nullptr},
        {{"-pset_dcr_start", "0", "0", "-preset_dcr_end", "4294967295", "7"}, 0, "",
         [](rec r) {
             // The start was given as 0 0, which looks the same as no start at all, so only its
             // bit can be checked. The end carries the largest 32-bit value, which must not turn
             // negative or be cut.
             return r.dcr_end_cc == 4294967295u && r.dcr_end_hh == 7 && cfg_has(r, pg6_set_dcr_start) &&
                    cfg_has(r, pg6_reset_dcr_end);
         }},
        {{"-pset_dcr_start", "5"}, -3, "arrcfg: requires '<cc> <hh>' as parameters.\n", nullptr},
        {{"-pset_dcr_start", "4294967296", "0"}, -3,
         "arrcfg: requires '0 <= <cc> <= 4294967295' and '0 <= <hh> <= 4294967295' as argument\n", nullptr},
        {{"-a", "qry", "-o", "lun", "-psafety_check", "enable"}, 0, "",
         [](rec r) { return r.safety_check == 1 && cfg_has(r, pg6_safety_check); }},
        {{"-a", "set", "-o", "lun", "-psafety_check", "enable"}, -2,
         "arrcfg: cannot use '-psafety_check' in the command.\n", [](rec r) { return cfg_has(r, pg6_safety_check); }},
        {{"-psafety_check", "on"}, -3, "arrcfg: requires 'enable' as argument\n", nullptr},
        {{"-pns_id", "auto"}, 0, "", [](rec r) { return r.ns_id == -1 && cfg_has(r, pg7_ns_id); }},
        {{"-pns_id", "0"}, -3, "arrcfg: requires '1 <= ns_id <= 0xFFFF' as argument\n", nullptr},
        {{"-pns_id", "65536"}, -3, "ns_id <= 0xFFFF", nullptr},
        {{"-pset_namespace_name", std::string(33, 'n')}, -3,
         "arrcfg: '-pset_namespace_name <naming strings>' must be specified within 32 characters\n", nullptr},
        {{"-pset_namespace_name", ""}, -3, "within 32 characters", nullptr},
        {{"-pset_host_name", "h1", "-preset_host_name", "x"}, 0, "",
         [](rec r) { return r.host_name[0] == 0 && cfg_has(r, pg7_set_host_name) && cfg_has(r, pg7_reset_host_name); }},
        {{"-pport_mode", "fc"}, -3, "arrcfg: requires 'scsi or nvme' as argument\n", nullptr},
        {{"-popt", "enable"}, 0, "", [](rec r) { return r.opt_value == 1 && cfg_has(r, pg6_opt) && !target(r); }},
        {{"-popt", "on"}, -3, "arrcfg: requires 'enable' or 'disable' as argument\n", [](rec r) { return cfg_has(r, pg6_opt); }},
        {{"-pupper_target_io", "4294967295"}, 0, "", [](rec r) { return r.upper_target_io == 4294967295u; }},
        {{"-pupper_target_io", "0x100000000"}, -3, "arrcfg: requires '0 <= upper_target_io <= 4294967295' as argument\n",
         nullptr},
        {{"-pstart_id", "2147483647"}, -3, "arrcfg: requires '0 <= start_id < 2147483647' as argument\n", nullptr},
        {{"-pqos_grp_id", "65535"}, 0, "", [](rec r) { return r.qos_grp_id == 65535 && r.qos_grp_kind == 1; }},
        {{"-pqos_grp_id", "0x10"}, -3, "arrcfg: requires '0 <= qos_grp_id < 65536' as argument\n", nullptr},
        {{"-pnvm_subsystem_id", "4294967295", "-pnvm_subsystem_name", "ss1"}, 0, "",
         [](rec r) { return r.nvmss_id == 4294967295u && !strcmp(r.nvmss_name, "ss1"); }},
        {{"-pserver_name", std::string(230, 's')}, -3,
         "arrcfg: '-pserver_name <server name> must be specified within 229 characters\n", nullptr},
        {{"-pserver_operation", "add"}, -3, "arrcfg: requires 'add_host_grp or delete_host_grp' as argument\n",
         [](rec r) { return cfg_has(r, pg5_server_operation); }},
        {{"-pmonitor_type", "qos_grp", "-pread_only", "enable"}, 0, "",
         [](rec r) { return r.monitor_type == 2 && cfg_has(r, pg6_read_only); }},
    });
}

// No text longer than its field gets in, and a refused one leaves the
// field and what follows it untouched.
TEST(CfgOpt, TextsNeverPassTheirField) {
    // The parser's own parameter table drives this test, so a text parameter added there is
    // covered without a change here.
    size_t n = 0;
    const cfgp::param_t *rows = cfgp::params(&n);
    int texts = 0;
    for (size_t i = 0; i < n; i++) {
        const cfgp::param_t &p = rows[i];
        // Only plain text rows have a limit in characters in hi and a field that the common code
        // fills. The other kinds are tested with values in the tables above.
        if (p.kind != cfgp::K_TEXT) continue;
        texts++;
        const std::string opt = std::string("-p") + p.kw;
        // First the longest text allowed, exactly hi characters, which has to be stored in full.
        run_line({opt, std::string((size_t)p.hi, 'x')});
        EXPECT_EQ(cfg_parse_rc(), 0) << opt;
        // The table gives the field as an offset into the record. The address stays good for the
        // second line below, because the parser fills the same record again.
        const char *field = reinterpret_cast<const char *>(&cfg_req()) + p.field.off;
        // The search is bounded by the field's size, so a missing terminator shows up as a wrong
        // length and does not lead the test into the next field.
        EXPECT_EQ(strnlen(field, p.field.size), (size_t)p.hi) << opt;
        // One character more must be refused as a whole and not cut to fit, which is what -c
        // ctxchk does with its file name.
        run_line({opt, std::string((size_t)p.hi + 1, 'x')});
        EXPECT_EQ(cfg_parse_rc(), -3) << opt;
        // The new line has cleared the text of the first run, so a zero first byte proves that
        // nothing of the refused text was copied.
        EXPECT_EQ(field[0], 0) << opt;
        // Looks at the first byte behind the field, where a text that is one too long would leave
        // its last character. It must be 0 as in a fresh record.
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(field)[p.field.size], 0) << opt;
    }
    // Keeps the test from passing emptily: if the table had no text rows, or hardly any, the loop
    // would have checked next to nothing.
    EXPECT_GT(texts, 8);
    // The texts with handlers of their own.
    run_line({"-pport", "CL1-A", std::string(64, 'g'), "-ppid", std::string(32, 'p'), "-pldev_name",
              std::string(32, 'v'), "-paipaddr", std::string(64, '1')});
    EXPECT_EQ(cfg_parse_rc(), 0);
    // The host group name of -pport and the pool name of -ppid share this field. The 32 characters
    // written last must end there, with nothing left over from the 64 before them.
    EXPECT_EQ(strlen(cfg_req().pool_name), 32u);
    EXPECT_EQ(strlen(cfg_req().ldev_name), 32u);
    EXPECT_EQ(strlen(cfg_req().aip_addr_list[0]), 64u);
}

// Secrets of the command line never reach a message of the parser.
TEST(CfgOpt, SecretsAreNotShown) {
    // Each secret is placed where an error follows: the login password before unknown and
    // incomplete options, one password with a character that is not hex, and one with 9 characters
    // where 8 are needed. The two -ppassword refusals could most easily quote their parameter.
    run_t r = run_line({"-login", "admin", "S3cret-pw", "-k", "-pport", "CL1", "-ppassword", "0123abcZ", "-ppassword",
                        "F00DF00DF", "-login", "x"});
    // Without any message the searches below would succeed for nothing, so the line must have
    // produced errors.
    EXPECT_NE(r.err, "");
    for (const char *secret : {"S3cret-pw", "0123abcZ", "F00DF00DF"}) {
        EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
        // The normal output is searched as well as stderr, since a text sent to the wrong stream
        // would be shown just the same.
        EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
    }
}

// Tests the two list helpers directly, without a command line: sorting with a search for repeats,
// and filling a list with consecutive numbers from its first entry.
TEST(LdevList, SortAndExpand) {
    // With a repeat, only the entries before the second copy are promised to be in order: 5 3 5
    // reports 5 and leaves 3 5 in front. The row therefore lists two numbers and not three.
    struct {
        std::vector<uint16_t> in;
        int dup_found;
        int dup;
        std::vector<uint16_t> front;   // the sorted front after the call
    } sorts[] = {
        {{5, 3, 5}, 1, 5, {3, 5}},
        {{7, 2, 9}, 0, 0, {2, 7, 9}},
        {{9, 8, 7, 6}, 0, 0, {6, 7, 8, 9}},
        {{1}, 0, 0, {1}},
    };
    for (auto &s : sorts) {
        // The helper sorts in place, so it works on a copy and the row stays as written.
        std::vector<uint16_t> v = s.in;
        // Starts at 0 so that rows without a repeat show that no number is reported for them.
        int dup = 0;
        EXPECT_EQ(sort_ldev_list(v.data(), (int)v.size(), &dup), s.dup_found);
        EXPECT_EQ(dup, s.dup);
        // Runs over the expected front only, which may be shorter than the list itself.
        for (size_t i = 0; i < s.front.size(); i++) EXPECT_EQ(v[i], s.front[i]);
    }

    // The highest start that leaves room for 64 numbers: 65216 + 63 = 65279, the last valid LDEV.
    uint16_t list[CFG_LDEVS] = {65216};
    EXPECT_EQ(expand_ldev_list(list, 64), 0);
    EXPECT_EQ(list[63], 65279);
    // One higher ends at 65217 + 63 = 65280, so the call must answer 1.
    list[0] = 65217;
    EXPECT_EQ(expand_ldev_list(list, 64), 1);
    uint16_t other[CFG_LDEVS] = {100, 200};
    // 65 entries do not fit the array of CFG_LDEVS. The 200 in the second place shows that the
    // length is checked before anything is written.
    EXPECT_EQ(expand_ldev_list(other, 65), 1);
    EXPECT_EQ(other[1], 200);
    // A count of 0 is no error and writes nothing, so the second entry keeps its old value.
    EXPECT_EQ(expand_ldev_list(other, 0), 0);
    EXPECT_EQ(other[1], 200);
    // Only the first entry is input: 100 with a count of 3 gives 100, 101, 102, and the 200 that
    // stood second is overwritten.
    EXPECT_EQ(expand_ldev_list(other, 3), 0);
    EXPECT_EQ(other[1], 101);
    EXPECT_EQ(other[2], 102);
}

}  // namespace
