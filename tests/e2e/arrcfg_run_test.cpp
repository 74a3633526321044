// arrcfg from start to exit against a real instance and arraysim: the help
// texts, the checks of a line before anything is sent, the unit, the logins,
// the privilege gate and the modify-mode warning, the context file, the group
// mode, and the end-of-run report of a refused order.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <pwd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mgrinst.h"
#include "platform/procinfo.h"
#include "requests/arrlogin.h"
#include "simstate.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

std::string two_units(int port) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 1000 3000\n"
           "KLIVM_CMD\n/dev/sim/64015-01ff\n"
           "KLIVM_CMD\n/dev/sim/64016-02ff\n";
}

// An instance of units 0 (64015) and 1 (64016) on the fixture arrays; the
// manager's environment as more says.
struct Site : Inst {
    explicit Site(const Env &start_env = {{"KLIVMCAPLUNM", "1"}}, bool second = true, bool login = true)
        : Inst("-", false, "tests/fixtures/cfgshell/arrays.scn") {
        std::string conf = two_units(free_udp_port());
        if (!second) conf = conf.substr(0, conf.find("KLIVM_CMD\n/dev/sim/64016"));
        root().write("etc/klivm0.conf", conf);
        Result s = start({"0"}, start_env);
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
        // Every run logs in on every unit that requires it: alice's login is
        // stored once for all.
        if (second && login) {
            s = arrcfg({"-login", "alice", "s3cret"});
            EXPECT_EQ(s.status, 0) << s.err;
        }
    }
    Result arrcfg(const std::vector<std::string> &args, const std::string &in = "", const Env &more = {}) {
        return prog("bin/arrcfg", args, in, more);
    }
    size_t blocks(int serial, int op) {
        size_t n = 0;
        for (auto &l : sim().log("blk serial=" + std::to_string(serial) + " lba="))
            if (has(l, " op=" + std::to_string(op) + " ")) n++;
        return n;
    }
};

Result bare(const TempRoot &root, const std::vector<std::string> &args, const std::string &argv0 = "") {
    std::vector<std::string> argv{bin("bin/arrcfg")};
    if (!argv0.empty()) {
        std::string link = root.file(argv0);
        if (access(link.c_str(), F_OK) != 0) {
            EXPECT_EQ(symlink(bin("bin/arrcfg").c_str(), link.c_str()), 0);
        }
        argv[0] = link;
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {{"KLIVM_ROOT", root.path()}});
}

}  // namespace

TEST(ArrcfgHelp, TopicsUsageAndParameters) {
    TempRoot root;
    Result r = bare(root, {"-h", "cmd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Examples for CMD management :\n"
              " arrcfg -a set -o ssb\n"
              " arrcfg -a qry -o ssb\n"
              " arrcfg -a qry -o ssb -ptime 60\n"
              " arrcfg -a qry -o ssb -pssb <0xssb1> <0xssb2>\n");
    EXPECT_EQ(r.err, "");

    r = bare(root, {"-h"});
    EXPECT_EQ(r.status, 0);
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 42u) << r.out;
    EXPECT_EQ(l[0], "Model  : Array-Keeper/Linux/x64");
    EXPECT_EQ(l[2], "Usage  : arrcfg [options] for KLIV");
    EXPECT_EQ(l[10], " -nomsg Not display message of arrcfg");
    EXPECT_EQ(l[41], " -h sys  Help/Usage for System management");

    r = bare(root, {"-hv"});
    l = lines_of(r.out);
    ASSERT_EQ(l.size(), 88u);
    EXPECT_EQ(l[0], " The options can be specified a parameter are :");
    EXPECT_EQ(l[87], " -gldevlist <obj> Specify 'ldev [unitid]' as object with -pname "
                     "<defldev/undefldev/maplun/unmaplun/vxpldev/elunldev/rgrpldev/poolldev/jnlldev/mpldev/qrdldev>");
    r = bare(root, {"-hv", "sys"});
    EXPECT_EQ(lines_of(r.out).size(), 90u);

    EXPECT_EQ(lines_of(bare(root, {"-h", "sys"}).out).size(), 2u);
    r = bare(root, {"-h", "reop"});
    EXPECT_TRUE(has(r.out, " echo $Phys | arrcfg -a qry -o ldev -dldev -pkey frnt\n")) << r.out;
    EXPECT_TRUE(has(r.out, " -a qry -o hgrp -dport /dev/sdc ...\n")) << r.out;
    r = bare(root, {"-h", "itar"});
    l = lines_of(r.out);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[1].back(), ' ');
    // A topic in capitals is no topic; the front end's name prints no help.
    EXPECT_EQ(lines_of(bare(root, {"-h", "LUN"}).out).size(), 42u);
    r = bare(root, {"-h", "lun"}, "arrcmd.exe");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    r = bare(root, {"-k"});
    EXPECT_EQ(r.status, 252);
    EXPECT_TRUE(has(r.err, "arrcfg: -k is unknown option\n")) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), 42u);
}

TEST(ArrcfgRun, WithoutManager) {
    TempRoot root;
    PageClock clock(root);
    Env env = clock.clock_env();
    env["KLIVM_ROOT"] = root.path();
    env["KLIVMINST"] = "0";
    Result r = run_driven(clock, {bin("bin/arrcfg"), "-a", "qry", "-o", "apn"}, env, 200);
    EXPECT_EQ(r.status, 251);
    EXPECT_TRUE(has(r.err, "arrcfg: [EX_ATTHOR] Can't be attached to KLIV manager\n")) << r.err;
}

TEST(ArrcfgRun, ChecksBeforeTheArray) {
    Site in;
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-a", "qry", "-o", "user_system_opt", "-pcnt", "1"}, 254, "arrcfg: requires no options.\n"},
        {{"-a", "qry", "-o", "apn", "-pldev", "1"}, 253, "arrcfg: not allowed any setting.\n"},
        {{"-u", "5", "-a", "qry", "-o", "apn"}, 219, "arrcfg: [EX_ENOUNT] No such RAID unit\n"},
        {{"-a", "write", "-o", "lun", "-pldev", "1"}, 252, "arrcfg: specified option is not implemented.\n"},
        {{"-a", "qry"}, 254, "arrcfg: requires '-a <act>' and '-o <obj>' for operating.\n"},
        {{"-a", "set", "-o", "user_system_opt", "-popt_id", "3"}, 254,
         "arrcfg: requires '-popt_id <user systemoption ID> -popt <enable/disable>'.\n"},
        {{"-a", "qry", "-o", "ssb", "-pkey", "frnt"}, 253, "arrcfg: requires '-pkey <id>' for querying.\n"},
        {{"-a", "set", "-o", "ssb", "-prequest_id", "5", "-pforc", "y"}, 254,
         "arrcfg: requires only '-prequest_id <requestID>' or '-prequest_id all [-pforc y]'\n"},
        {{"-a", "qry", "-o", "apn", "-dldev", "x", "-gldevgrp", "ldev"}, 253,
         "arrcfg: cannot be specified both '-g' and '-d' option.\n"},
        {{"-a", "qry", "-o", "apn", "-dldev", "nosuch"}, 205, "arrcfg: could not find a target via ' nosuch '.\n"},
        {{"-a", "qry", "-o", "apn", "-pport", "CL1-A", "-dport", "x"}, 253,
         "arrcfg: cannot be specified '-pport' option with.\n"},
        {{"-a", "qry", "-o", "apn", "-pstart_ldev", "5"}, 253,
         "arrcfg: start_ldev cannot be specified without '-gldevlist' option.\n"},
        {{"-loginp", "-a", "qry", "-o", "apn"}, 254, "arrcfg: [EX_REQARG] Required Arg list\n"},
        {{"-loginp", "-phandle", "1", "2", "-a", "qry", "-o", "apn"}, 202,
         "arrcfg: [EX_ENAUTH] Authentication failed with User\n"},
    };
    for (auto &c : cases) {
        Result r = in.arrcfg(c.args);
        if (c.err.empty()) {
            EXPECT_NE(r.status, 0) << c.args[1];
            continue;
        }
        EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args[3] << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
    EXPECT_EQ(in.blocks(64015, 245) + in.blocks(64015, 242), 0u);
}

TEST(ArrcfgRun, PrivilegeGateAndWarning) {
    const std::vector<std::string> change{"-a", "set", "-o", "user_system_opt", "-popt_id", "3", "-popt", "enable"};
    {
        Site in({}, false);   // no KLIVMCAPLUNM: no changes on this instance
        Result r = in.arrcfg(change);
        EXPECT_EQ(r.status, 203);
        EXPECT_TRUE(has(r.err, "arrcfg command doesn't have a privilege that can be executed on this KLIVM instance.\n"))
            << r.err;
        // The command log names the setting that grants it.
        EXPECT_TRUE(has(command_log(in.root()), "privilege: instance KLIV[0] allows no configuration changes (its "
                                                "manager was started without KLIVMCAPLUNM"))
            << command_log(in.root());
        EXPECT_EQ(in.blocks(64015, 245), 0u);
        r = in.arrcfg({"-a", "qry", "-o", "user_system_opt"});   // queries need no privilege
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "OPT_ID : 3 17 \n");
    }
    // The modify-mode warning waits for the command to be entered again: the
    // end of the input leaves the array as it was and fails the run with 2,
    // "-q" cancels it, the line entered again runs it.
    Site in({{"KLIVMCAPLUNM", "1"}}, false);
    const std::string again = "-a set -o user_system_opt -popt_id 3 -popt enable\n";
    const struct {
        std::string input;
        int status;
        size_t changes;
    } cases[] = {{"", 2, 0}, {"-q\n", 0, 0}, {again, 0, 1}};
    for (const auto &c : cases) {
        const size_t before = in.blocks(64015, 245);
        Result r = in.arrcfg(change, c.input);
        EXPECT_EQ(r.status, c.status) << c.input << r.err;
        auto l = lines_of(r.err);
        ASSERT_GE(l.size(), 13u) << r.err;
        EXPECT_EQ(l[0], "/******************************* WARNING ************************************/");
        EXPECT_EQ(l[12], "/******************************* WARNING ************************************/");
        EXPECT_EQ(in.blocks(64015, 245) - before, c.changes) << c.input;
        const std::string eof = "the input ended at the modify-mode warning: nothing was changed";
        EXPECT_EQ(has(r.err, "arrcfg: " + eof), c.status == 2) << r.err;
    }
    EXPECT_TRUE(has(command_log(in.root()), "[arrcfg][exit(2)]\nthe input ended at the modify-mode warning"))
        << command_log(in.root());
    EXPECT_EQ(in.arrcfg({"-nowarning", "-a", "set", "-o", "user_system_opt", "-popt_id", "3", "-popt", "enable"})
                  .status,
              0);
}

// The password of -login is gone from the process's argument memory once the
// login step is over: the warning keeps the process waiting for its next
// line, and its command line is read meanwhile.
TEST(ArrcfgRun, PasswordLeavesTheCommandLine) {
    Site in({{"KLIVMCAPLUNM", "1"}}, false);
    const std::string fifo = in.root().file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int w = open(fifo.c_str(), O_RDWR | O_CLOEXEC);   // the writer, so that the reader's open does not wait
    ASSERT_GE(w, 0);
    Env e = in.env({{"KLIVMINST", "0"}});
    Proc p({bin("bin/arrcfg"), "-login", "alice", "Pw-1234-secret", "-a", "set", "-o", "user_system_opt", "-popt_id",
            "3", "-popt", "enable"},
           e, fifo);
    ASSERT_TRUE(wait_for([&] { return has(p.err(), "WARNING"); }, 20000)) << p.err();
    std::string cmdline = slurp("/proc/" + std::to_string(p.pid()) + "/cmdline");
    EXPECT_TRUE(has(cmdline, "alice")) << cmdline;
    EXPECT_FALSE(has(cmdline, "Pw-1234-secret"));
    ASSERT_EQ(write(w, "-q\n", 3), 3);
    close(w);
    EXPECT_EQ(p.stop(0, 20000), 0);
}

// The stored login of a user stands in a folder of his own, which another
// local user (uid 65534) cannot take once it is his. What that user made
// before at the name an earlier release kept the login under (in the shared
// folder itself) is no hindrance; what he made at the name of the folder
// before the user's first login is named with its owner, by the login and by
// each later command. Every plant is left as it is.
TEST(ArrcfgRun, StoredLoginUnderANameNobodyElseTakes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run commands as other users";
    // No login of root's first: the start of the instance makes the shared folder.
    Site in({{"KLIVMCAPLUNM", "1"}, {"KLIVM_EVERYCLI", "1"}}, true, false);
    for (const char *d : {"", "/KLIVM"}) chmod((in.root().path() + d).c_str(), 0755);
    const std::string shared = in.root().file("KLIVM/usr/var");
    struct stat st;
    ASSERT_EQ(lstat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01733u);
    EXPECT_EQ(st.st_uid, 0u);

    const int user = 1000, other = 65534;
    const struct passwd *pw = getpwuid(user);
    const std::string name = pw ? pw->pw_name : std::to_string(user);
    const std::string folder = shared + "/" + std::to_string(user);
    const std::string old_name = shared + "/" + get_hostname() + "_" + name + "_64016";
    auto as = [&](int uid, std::vector<std::string> argv, const std::string &input = "") {
        const std::string id = std::to_string(uid);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        return run(argv, in.env({{"KLIVMINST", "0"}, {"KLIVC_LOG", "STDERROUT"}}), input, 60000);
    };
    const std::string foreign = "'" + folder + "' belongs to uid 65534, not to uid 1000: no login of this user is "
                                "kept there; have it removed.";
    const struct {
        const char *what;
        std::vector<std::string> plant;   // run as the other user
        bool kept;                        // the user's login is kept all the same
    } cases[] = {
        {"an empty file at the old name", {"/usr/bin/touch", old_name}, true},
        {"a link at the old name", {"/bin/ln", "-s", "/etc/passwd", old_name}, true},
        {"a FIFO at the old name", {"/usr/bin/mkfifo", old_name}, true},
        {"a folder at the old name", {"/bin/mkdir", old_name}, true},
        {"an empty file at the folder's name", {"/usr/bin/touch", folder}, false},
        {"a link at the folder's name", {"/bin/ln", "-s", "/tmp", folder}, false},
        {"a FIFO at the folder's name", {"/usr/bin/mkfifo", folder}, false},
        {"a folder at the folder's name", {"/bin/mkdir", "-m", "0777", folder}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &p : {folder, old_name}) std::filesystem::remove_all(p);
        const std::string planted = c.plant.back();
        ASSERT_EQ(as(other, c.plant).status, 0);
        struct stat was;
        ASSERT_EQ(lstat(planted.c_str(), &was), 0);

        Result r = as(user, {bin("bin/arrcfg"), "-login", "alice", "s3cret"});
        EXPECT_EQ(r.status, 0) << r.err;
        r = as(user, {bin("bin/arrcfg"), "-u", "1", "-a", "qry", "-o", "user_system_opt"});
        if (c.kept) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_FALSE(has(r.out, "User for")) << r.out;
            ASSERT_EQ(lstat(folder.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, (uid_t)user);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        } else {
            EXPECT_EQ(r.status, 202) << r.out << r.err;
            EXPECT_TRUE(has(r.err, foreign)) << r.err;
        }
        ASSERT_EQ(lstat(planted.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, was.st_ino);
        EXPECT_EQ(st.st_uid, (uid_t)other);
    }
    // The login of the folder's name plant says where it cannot be kept.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(as(other, {"/bin/mkdir", folder}).status, 0);
    Result r = as(user, {bin("bin/arrcfg"), "-login", "alice", "s3cret"});
    EXPECT_TRUE(has(r.err, "arrcfg : [WARNING] Couldn't create User file for Serial#(64016).\n")) << r.err;
    EXPECT_TRUE(has(r.err, "arrcfg : [WARNING] " + foreign + "\n")) << r.err;
}

// A login that an earlier release kept in the shared folder itself is moved
// into the user's folder by the first command that finds it, and serves it.
TEST(ArrcfgRun, StoredLoginOfTheSharedFolderIsMovedOnce) {
    Site in;
    const std::string shared = in.root().file("KLIVM/usr/var");
    const std::string folder = shared + "/" + std::to_string(geteuid());
    const std::string name = std::string("/") + get_hostname() + "_" + osd_getusername() + "_64016";
    std::string content = slurp(folder + name);
    ASSERT_EQ(content.size(), 464u);
    // The file as an earlier release wrote it: its path at 16, the check word at 12.
    std::string path = shared + name;
    ASSERT_LT(path.size(), 256u);
    std::fill(content.begin() + 16, content.begin() + 272, '\0');
    std::copy(path.begin(), path.end(), content.begin() + 16);
    std::fill(content.begin() + 12, content.begin() + 16, '\0');
    const uint32_t check = usr_file_check(reinterpret_cast<const uint8_t *>(content.data()), content.size());
    memcpy(content.data() + 12, &check, 4);
    std::filesystem::remove_all(folder);
    in.root().write("KLIVM/usr/var" + name, content);
    chmod(path.c_str(), 0600);

    Result r = in.arrcfg({"-u", "1", "-a", "qry", "-o", "user_system_opt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.out, "User for")) << r.out;
    struct stat st;
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(slurp(folder + name).size(), 464u);
}

TEST(ArrcfgRun, ContextFile) {
    Site in;
    const std::string f = in.root().file("c.dat");
    for (int gen = 1; gen <= 2; gen++) {
        Result r = in.arrcfg({"-c", "noexe", "ctxchk", f, "-a", "qry", "-o", "apn"});
        std::string b = slurp(f);
        ASSERT_EQ(b.size(), 2u * 130820u) << r.err;
        EXPECT_EQ(b.substr(0, 4), (std::string{char(gen), 0, 0, 0}));
    }
    // A failure names the table's generation after the save.
    Result g = in.arrcfg({"-c", "ctxchk", f, "-a", "write", "-o", "lun", "-pldev", "1"});
    EXPECT_EQ(g.status, 252);
    EXPECT_TRUE(has(g.err, "arrcfg_#3 : [EX_UNWOPT] Unknown option\n")) << g.err;
    EXPECT_TRUE(has(command_log(in.root()), "[arrcfg_#3][exit(252)]\n[EX_UNWOPT] Unknown option"));

    std::string b = slurp(f);
    b.pop_back();
    in.root().write("short.dat", b);
    Result r = in.arrcfg({"-c", "ctxchk", in.root().file("short.dat"), "-a", "qry", "-o", "apn"});
    EXPECT_EQ(r.status, 253) << r.err;
    EXPECT_EQ(slurp(in.root().file("short.dat")), b);
    EXPECT_TRUE(has(command_log(in.root()), "get_ctxtbl() : Reading from '" + in.root().file("short.dat") +
                                                "' has failed, rbyte = 261639."));
}

// A context file that is not a regular file of the table's size is refused
// and left as it was: a link and what it points to, a FIFO (the command does
// not wait on it), a device node, a directory, a file longer than the table.
TEST(ArrcfgRun, OddContextFilesAreLeftAlone) {
    Site in;
    const std::string target = in.root().file("target");
    in.root().write("target", "keep");
    struct Case {
        std::string name;
        std::function<bool(const std::string &)> make;
    } cases[] = {
        {"link", [&](const std::string &p) { return symlink(target.c_str(), p.c_str()) == 0; }},
        {"fifo", [](const std::string &p) { return mkfifo(p.c_str(), 0600) == 0; }},
        {"node", [](const std::string &p) { return geteuid() == 0 && mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"dir", [](const std::string &p) { return mkdir(p.c_str(), 0700) == 0; }},
        {"long", [](const std::string &p) {
             return e2e::run({"/usr/bin/truncate", "-s", std::to_string(2 * 130820 + 1), p}).status == 0;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = in.root().file(c.name);
        if (!c.make(f)) {
            ASSERT_EQ(c.name, "node") << "cannot make " << f;
            continue;   // a device node needs root
        }
        struct stat before {};
        ASSERT_EQ(lstat(f.c_str(), &before), 0);
        Result r = in.arrcfg({"-c", "ctxchk", f, "-a", "qry", "-o", "apn"});
        EXPECT_EQ(r.status, 253) << r.out << r.err;
        struct stat after {};
        ASSERT_EQ(lstat(f.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    EXPECT_EQ(slurp(target), "keep");
    const std::string log = command_log(in.root());
    EXPECT_TRUE(has(log, "get_ctxtbl() : Opening '" + in.root().file("link") + "' has failed: is a symbolic link of uid " +
                             std::to_string(geteuid()) + "."))
        << log;
    EXPECT_TRUE(has(log, "get_ctxtbl() : Opening '" + in.root().file("fifo") + "' has failed: is a FIFO."));
    EXPECT_TRUE(has(log, "get_ctxtbl() : Reading from '" + in.root().file("long") + "' has failed, rbyte = 261641."));
}

TEST(ArrcfgRun, QueriesAndTheLoginOfAUnit) {
    Site in;
    Result r = in.arrcfg({"-a", "qry", "-o", "user_system_opt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OPT_ID : 3 17 \n");

    // Unit 1 needs alice: asked for once, then the stored login serves.
    r = in.arrcfg({"-logout"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = in.arrcfg({"-u", "1", "-a", "qry", "-o", "user_system_opt"}, "alice\ns3cret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "User for Serial#[64016] : ")) << r.out;
    EXPECT_TRUE(has(r.out, "Password : ")) << r.out;
    EXPECT_TRUE(has(r.out, "OPT_ID : \n")) << r.out;
    r = in.arrcfg({"-u", "1", "-a", "qry", "-o", "user_system_opt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "User for")) << r.out;
    const size_t logouts = in.blocks(64016, 247);
    r = in.arrcfg({"-logout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(in.blocks(64016, 247), logouts + 1);
    r = in.arrcfg({"-u", "1", "-a", "qry", "-o", "user_system_opt"}, "alice\nwrong\n");
    EXPECT_TRUE(has(r.out, "User for Serial#[64016] : ")) << r.out;
    EXPECT_EQ(r.status, 202) << r.err;
}

TEST(ArrcfgRun, RefusedOrderIsExplained) {
    Site in;
    EXPECT_EQ(in.sim().ctl("fault check op=245 serial=64016 asc=0x24 ssb=B9A0,B9A5").status, 0);
    Result r = in.arrcfg({"-u", "1", "-a", "set", "-o", "user_system_opt", "-popt_id", "3",
                          "-popt", "enable", "-nowarning"});
    EXPECT_EQ(r.status, 221) << r.err;
    auto l = lines_of(r.err);
    ASSERT_GE(l.size(), 4u) << r.err;
    EXPECT_EQ(l[0], "arrcfg: [EX_CMDRJE] An order to the control/command device was rejected");
    EXPECT_EQ(l[1].rfind("Refer to the command log(", 0), 0u) << l[1];
    EXPECT_EQ(l[2], "It was rejected due to SKEY=0x05, ASC=0x24, ASCQ=0x00, SSB=0xB9A0,0xB9A5 on Serial#(64016)");
    EXPECT_EQ(l[3], "CAUSE : LDEV is in use");
}

// LUN paths name the LU by its host group's address, which a unit without
// mixed ports cannot carry (64015 here): the manager refuses the list and
// the unmap before anything is sent; a map goes out with the orders of a map
// (and no GETLDEV) and the array refuses it, so no path is made that could
// be neither listed nor removed.
TEST(ArrcfgRun, LunPathsNeedMixedPorts) {
    Site in;
    ASSERT_EQ(in.sim().ctl("lasterr 64015 ssbmsg B9F1 00E5 The array has no mixed ports.").status, 0);
    auto held_state = [&] { return simstate::state_but(in.sim(), {"held ", "recorded ", "lasterr "}); };
    const std::string before = held_state();
    const std::vector<std::vector<std::string>> maps = {
        {"-nowarning", "-a", "reg", "-o", "lun", "-pport", "CL1-A-0", "-plun", "5", "-pldev", "0x100"},
        {"-nowarning", "-a", "reg", "-o", "lun", "-pport", "CL1-A", "-pldev", "0x100"},
    };
    for (const auto &l : maps) {
        const size_t sent = in.blocks(64015, 229);
        Result r = in.arrcfg(l);
        EXPECT_EQ(r.status, 221) << r.err;
        EXPECT_TRUE(has(r.err, "SSB=0xB9F1,0x00E5 on Serial#(64015)\nCAUSE : The array has no mixed ports.\n")) << r.err;
        EXPECT_EQ(in.blocks(64015, 229), sent + 1);
    }
    EXPECT_EQ(in.blocks(64015, 160), 0u);   // no GETLDEV of the LU address
    const std::vector<std::vector<std::string>> others = {
        {"-nowarning", "-a", "del", "-o", "lun", "-pport", "CL1-A-0", "-plun", "1"},
        {"-a", "qry", "-o", "lun", "-pport", "CL1-A-0"},
    };
    for (const auto &l : others) {
        Result r = in.arrcfg(l);
        EXPECT_EQ(r.status, 210) << l[2] << r.err;
        EXPECT_TRUE(has(r.err, "arrcfg: [EX_ENOSUP] Micro code not supported\n")) << r.err;
    }
    EXPECT_EQ(in.blocks(64015, 229), 2u);   // the two maps refused, no unmap
    EXPECT_EQ(in.sim().ctl("devices").out.find("64015-0100"), std::string::npos);
    EXPECT_EQ(held_state(), before);
    // The log the message points at names the cause.
    const std::string log = command_log(in.root());
    EXPECT_TRUE(has(log, ": the array takes no host-group port address (it reports no mixed ports; the manager's "
                         "log says \"Not Support MXPORT\")\n"))
        << log;
}

// The array's text of a refusal cannot be read: the line the command log
// keeps names the command, and the end of the run says there is no text.
TEST(ArrcfgRun, CauseThatCannotBeRead) {
    Site in;
    EXPECT_EQ(in.sim().ctl("fault check op=244 serial=64015").status, 0);
    Result r = in.arrcfg({"-u", "0", "-a", "qry", "-o", "ssb", "-pssb", "0xB9A0", "0xB9A5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "CAUSE : couldn't get an SSB message\n");
    const std::string log = command_log(in.root());
    EXPECT_TRUE(has(log, "[arrcfg] L_CMD(GET_USR_AUTH/GETLASTERR/SSBMSG) ERROR :rc = -35\n")) << log;
    EXPECT_FALSE(has(log, "[] L_CMD")) << log;
}

TEST(ArrcfgRun, WarningThenTheSameLineAgain) {
    Site in({{"KLIVMCAPLUNM", "1"}}, false);
    const std::vector<std::string> set{"-a", "set", "-o", "user_system_opt", "-popt_id", "3", "-popt", "enable"};
    Result r = in.arrcfg(set, "-a set -o user_system_opt -popt_id 3 -popt enable\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "/*    For agreement with CLI     -> Add '-nowarning' option                 */\n")) << r.err;
    EXPECT_EQ(in.blocks(64015, 245), 1u);
    std::vector<std::string> now = set;
    now.push_back("-nowarning");
    r = in.arrcfg(now);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(in.blocks(64015, 245), 2u);
}

// In interactive mode (a script on standard input) a failed line does not
// end the mode; the run ends with the result of its last line, as the
// driver's last pass gives it.
TEST(ArrcfgRun, ScriptModeEndsWithItsLastLine) {
    Site in;
    const std::string bad = "-u 7 -a qry -o user_system_opt\n", good = "-a qry -o user_system_opt\n";
    Result r = in.arrcfg({"-z", "-nowarning"}, bad + bad + good);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.err, "arrcfg: [EX_ENOUNT] No such RAID unit\n"), 2u) << r.err;
    EXPECT_TRUE(has(r.out, "OPT_ID : 3 17 \n")) << r.out;
    r = in.arrcfg({"-z", "-nowarning"}, good + bad);
    EXPECT_EQ(r.status, 256 - 37) << r.out << r.err;
}

TEST(ArrcfgRun, GroupMode) {
    Site in;
    Result r = in.arrcfg({"-a", "qry", "-o", "ssb", "-gldevgrp", "ldev", "-pname", "grp1"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto l = lines_of(r.out);
    ASSERT_GE(l.size(), 7u) << r.out;
    EXPECT_EQ(l[0], "GROUP = grp1 , DEVICE = d1 , UnitID = 0 , LDEV = 256(0x0100)[1] , PORT = none , LUN = none :");
    EXPECT_EQ(l[1].rfind("HANDLE", 0), 0u);
    EXPECT_EQ(l[3], "");
    EXPECT_EQ(l[4], "GROUP = grp1 , DEVICE = d2 , UnitID = 0 , LDEV = 257(0x0101)[1] , PORT = none , LUN = none :");
    // The group of unit 0 names the targets of a command on unit 1, whose
    // level refuses this one.
    r = in.arrcfg({"-a", "qry", "-o", "ssb", "-u", "1", "-gldevgrp", "0", "ldev", "-pname", "grp1"});
    EXPECT_EQ(r.status, 238) << r.err;
    EXPECT_TRUE(has(r.err, "(type = 0,mver = 17)")) << r.err;
    EXPECT_TRUE(has(r.out, "GROUP = grp1 , DEVICE = d1 , UnitID = 1 , LDEV = 256(0x0100)[1] , PORT = none , LUN = none :\n"))
        << r.out;
    r = in.arrcfg({"-a", "qry", "-o", "ssb", "-gldevgrp", "ldev", "-pname", std::string(33, 'g')});
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(has(r.err, "arrcfg: '-pname <group naming>' must be specified within 32 characters\n")) << r.err;
    r = in.arrcfg({"-a", "qry", "-o", "ssb", "-gldevgrp", "ldev", "-pname", "empty"});
    EXPECT_EQ(r.status, 246) << r.err;
    // An LDEV list: no GROUP lines for a query, and -pcnt bounds the targets.
    r = in.arrcfg({"-a", "qry", "-o", "ssb", "-gldevlist", "ldev", "-pname", "defldev", "-pcnt", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "HANDLE"), 2u) << r.out;
    EXPECT_FALSE(has(r.out, "GROUP =")) << r.out;
    r = in.arrcfg({"-a", "qry", "-o", "ssb", "-gldevlist", "ldev", "-pname", "nosuch"});
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(has(r.err, "arrcfg: requires '-pname <defldev/undefldev/maplun/unmaplun/aouldev/elunldev/rgrpldev/"
                           "poolldev/jnlldev/mpldev/qrdldev/clprldev/mapped_nvme/dcr> [-prgrp .. -ppid .. -pjid .. "
                           "-pmp .. -pclpr ..]' for executing.\n"))
        << r.err;
}

TEST(ArrcfgRun, FromTheFrontEnd) {
    Site in;
    const std::string etc = in.root().file("KLIVM/etc");
    in.root().write("KLIVM/etc/Arrcmd_Dic_Raid_AK.txt",
                    "# ARRCMD Dictionary Version 01-00 (test)\nCMDALIAS\n"
                    "act=show,obj=sysopt,<cfg>,<ProvOutCommandForAK1>,bact=-a qry,bobj=-o user_system_opt,form=both,=\n"
                    "act=show,obj=opts1,<cfg>,<ProvOutCommandForAK1>,bact=-a qry,bobj=-o user_system_opt -u 1,form=both,=\n"
                    "PARAMALIAS\nlogin,-login,-login\nVALUEALIAS\nCONVRULE\nlogin,login+\n"
                    "RESULTINDEXSALIAS\nRESULTVALUESALIAS\nREQUIREPARAMNAME\n");
    // The back end is there: klivmstart links it into the etc folder.
    ASSERT_EQ(access((etc + "/arrcfg").c_str(), X_OK), 0);
    Result r = in.prog("frontend/arrcmd", {"show", "sysopt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OPT_ID : 3 17 \n");
    // Without a stored login the back end's prompts reach the user through
    // the front end, and the answers go back.
    ASSERT_EQ(in.arrcfg({"-logout"}).status, 0);
    r = in.prog("frontend/arrcmd", {"show", "opts1"}, "alice\ns3cret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "User for Serial#[64016] : ")) << r.out;
    EXPECT_TRUE(has(r.out, "OPT_ID : \n")) << r.out;
    // A login of the front end's command line answers those prompts unseen.
    ASSERT_EQ(in.arrcfg({"-logout"}).status, 0);
    r = in.prog("frontend/arrcmd", {"-login", "alice", "s3cret", "show", "opts1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "OPT_ID : \n");
}
