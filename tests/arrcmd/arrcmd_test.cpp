// The real arrcmd in a temporary root: top-level words, the ring log, trace
// routing, dictionary loading and patches, and what reaches the ring log of
// a command line with a login; and how arrcmd and aksra20 hand a login to
// arrcfg.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

constexpr long RING_SIZE = 10485760;
const char *const BASE = "Arrcmd_Dic_Raid_AK.txt";
const char *const PATCH = "Arrcmd_Dic_Raid_AK_Patch.txt";
const char *const OEM = "Arrcmd_Dic_Raid_AKQV.txt";

class Arrcmd : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *v : {"ARRCMD_LOG", "ARRCMD_LOG_CONV", "ARRCMD_DIC", "KLIVC_NO_EXE", "ARRCMD_WAIT_TIME"})
            unsetenv(v);
        backend("exit 0\n");
    }
    void install(const char *name, const char *as = nullptr) const {
        root.write(std::string("KLIVM/etc/") + (as ? as : name), slurp(src(std::string("tests/fixtures/arrcmd/") + name)));
    }
    void dict(const std::string &name, const std::string &text) const { root.write("KLIVM/etc/" + name, text); }
    Result arrcmd(std::vector<std::string> args, Env env = {}, const std::string &in = "") const {
        args.insert(args.begin(), bin("frontend/arrcmd"));
        env["KLIVM_ROOT"] = root.path();
        return run(args, env, in);
    }
    // arrcmd on a clock of the test, moved on in steps of a second whenever
    // arrcmd waits.
    Result arrcmd_driven(Clock &clock, std::vector<std::string> args) const {
        args.insert(args.begin(), bin("frontend/arrcmd"));
        return run_driven(clock, args, {{"KLIVM_ROOT", root.path()}}, 1000);
    }
    // The stand-in back end as arrcfg (and arrquery), with its script.
    void backend(const std::string &script, const char *as = "arrcfg") const {
        std::string dst = root.file(std::string("KLIVM/etc/") + as);
        root.write(std::string("KLIVM/etc/") + as + ".script", script);
        if (access(dst.c_str(), X_OK) != 0) {
            root.write(std::string("KLIVM/etc/") + as, slurp(bin("tests/arrcmd/arrcmd_standin")));
            chmod(dst.c_str(), 0755);
        }
    }
    std::string backend_log(const char *as = "arrcfg") const { return root.read(std::string("KLIVM/etc/") + as + ".log"); }
    // Once the back end as says it is held at fifo, 300 ms more of the driven
    // clock (the back end quiet all the while), then its release.
    void hold_then_release(PageClock &clock, const std::string &fifo, const std::function<std::vector<pid_t>()> &who,
                           const char *as = "arrcfg") const {
        bool held = false;
        int64_t from = 0;
        EXPECT_TRUE(drive_until(
            clock,
            [&] {
                if (!held && backend_log(as).find("held\n") != std::string::npos) {
                    held = true;
                    from = clock.elapsed();
                }
                return held && clock.elapsed() >= from + 300;
            },
            50, who));
        const int release = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(release, 0);
        close(release);
    }
    // A back end of another row of the table (its key, its program) in the
    // folder of arrcfg, named by every row of the dictionary (the first live
    // row of CMDALIAS names the back end of every command), with a row for
    // "show pairs"; arrcmd_other runs arrcmd from that folder.
    struct other_t {
        const char *key, *prog;
    };
    static constexpr other_t OTHERS[] = {
        {"PairOutCommandForAK", "vrel"}, {"OtherAKOutCommandForAK", "akout"}, {"OtherWQB4OutCommandForWQB4", "vu"}};
    void other_backend(const other_t &b, const std::string &script) const {
        std::string text = slurp(src(std::string("tests/fixtures/arrcmd/") + BASE));
        const std::string row = std::string("act=show,obj=pairs,<cfg>,<") + b.key + ">,bact=get,bobj=pairs,form=both,=\n";
        for (size_t at; (at = text.find("<ProvOutCommandForAK1>")) != std::string::npos;)
            text.replace(at, 22, std::string("<") + b.key + ">");
        text.insert(text.find('\n', text.find("CMDALIAS")) + 1, row);
        dict(BASE, text);
        root.write(std::string("KLIVM/etc/") + b.prog + ".log", "");
        backend(script, b.prog);
    }
    Result arrcmd_other(const std::vector<std::string> &args, const std::string &in) const {
        std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", root.file("KLIVM/etc"),
                                         bin("frontend/arrcmd")};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, {{"KLIVM_ROOT", root.path()}}, in);
    }
    std::string ring() const { return root.read("KLIVM/log/arrcmd.log"); }
    // The records of the ring log that are not blank, in slot order.
    std::vector<std::string> records() const {
        std::string r = ring();
        std::vector<std::string> out;
        for (size_t off = 256; off + 256 <= r.size(); off += 256) {
            std::string rec = r.substr(off, 254);
            if (rec.find_first_not_of(' ') != std::string::npos) out.push_back(rec);
        }
        return out;
    }
    long header() const { return strtol(ring().substr(0, 8).c_str(), nullptr, 16); }
    TempRoot root;
};

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

}  // namespace

TEST_F(Arrcmd, TopLevelWords) {
    install(BASE);
    root.write("script.sh", "#!/bin/sh\n");
    root.write("ctx.dat", "");
    std::string script = root.file("script.sh"), ctxf = root.file("ctx.dat");
    chmod(script.c_str(), 0755);
    struct {
        std::vector<std::string> args;
        std::string err;   // "" = no "arrcmd: [" message at all
        int status;
    } cases[] = {
        {{"-login", "u", "x", "-login"}, "arrcmd: [EW_INVARG] Invalid argument", 253},
        {{"-zt", root.file("nosuch")}, "arrcmd: [EW_ENFILE] No such file", 131},
        {{"-zt"}, "arrcmd: [EW_INVOPT] Invalid option", 131},
        {{"show", "ldev", "-label", std::string(255, 'w')}, "", 0},
        {{"act", std::string(256, 'w')}, "arrcmd: [EW_LNGARG] Argument too long", 131},
        {{"act", std::string(256, 'w'), "-h"}, "arrcmd: [EW_LNGARG] Argument too long", 131},
        {{"  act  ", "obj", ""}, "arrcmd: [EW_INVOPA] Invalid option argument", 131},
        {{"-zt", script, "-login", "u", "p"}, "arrcmd: [EW_INVARG] Invalid argument", 253},
        {{"-zt", script, "extra"}, "arrcmd: [EW_INVARG] Invalid argument", 253},
        {{"-zt", script, "-checkmode"}, "arrcmd: [EW_INVARG] Invalid argument", 253},
        {{"-zt", script, "precheck", "-checkmode"}, "arrcmd: [EW_INVARG] Invalid argument", 253},
        {{"-load", ctxf}, "arrcmd: [EW_INVARG] Invalid argument", 253},
        {{"-load", ctxf, "-zt", script}, "", 0},
        {{"-zt", script, "-checkmode", "precheck", "contextcheck"}, "", 0},
        {{"-zt", script, "-checkmode", "precheck", "contextcheck", "x"}, "arrcmd: [EW_INVARG] Invalid argument", 253},
        // Without -zt it stays in the command.
        {{"-checkmode", "act"}, "arrcmd: Argument is unknown command '-checkmode act'", 230},
    };
    for (auto &c : cases) {
        Result r = arrcmd(c.args);
        std::string label = c.args.empty() ? "" : c.args[0] + " ... (" + std::to_string(c.args.size()) + ")";
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        if (c.err.empty()) {
            EXPECT_FALSE(has(r.err, "arrcmd: [")) << label << "\n" << r.err;
        } else {
            EXPECT_TRUE(has(r.err, c.err + "\n")) << label << "\n" << r.err;
        }
    }
    std::vector<std::string> many(1024, "w");
    Result r = arrcmd(many);
    EXPECT_EQ(r.status, 131);
    EXPECT_TRUE(has(r.err, "arrcmd: [EW_MAXARG] Maximum argument")) << r.err;
    many.pop_back();
    EXPECT_FALSE(has(arrcmd(many).err, "MAXARG"));
}

TEST_F(Arrcmd, Help) {
    backend("out Usage: arrquery -h\nout Ver&Rev: 01-47-03/03\nout more usage\n", "arrquery");
    install("Arrcmd_Help_Raid_AK.txt");
    install("Arrcmd_Help_Raid_AKQV.txt");
    const std::string head = "Ver&Rev: 01-47-03/03\nModel  : Array-Keeper/Linux/x64\n";
    const std::string ldev = "<LDEV management>\n add ldev    -ldev <ldev#> -size <capacity>\n"
                             " show ldev   [-ldev <ldev#|range>]\n";
    const std::string port = "<Port management>\n show port   [-p <port> <hg>]\n";
    const std::string copy = "<Copy Group management>\n show copy group\n";
    const std::string whole = "Usage: arrcmd <action> <object> [options]\n" + head + ldev + port + copy +
                              "<iSCSI target>\n show itar\n";
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, whole},
        {{"-h"}, whole},
        {{"-h", "ldev"}, head + ldev},
        {{"-h", "port", "-h", "ldev"}, head + ldev + port},
        {{"-h", "copy"}, head + copy},
        {{"-h", "nosuch"}, whole},
        {{"show", "ldev", "-h", "ldev"}, head + ldev},
        {{"-login", "-login", "-h"}, whole},
    };
    // No dictionary is installed: the help path never reads one.
    for (auto &c : cases) {
        Result r = arrcmd(c.args, {{"ARRCMD_DIC", "2"}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "" : c.args.back());
    }
    EXPECT_TRUE(has(backend_log("arrquery"), "argv[0]=arrquery.exe\nargv[1]=-h\nenv")) << backend_log("arrquery");
    // Without a help file: the system error, and the exit code the failed open recorded.
    unlink(root.file("KLIVM/etc/Arrcmd_Help_Raid_AK.txt").c_str());
    Result r = arrcmd({"-h"});
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(r.err, "arrcmd: [EW_SYSERR] System error.\n");
    EXPECT_EQ(r.out, "");
    // A query program without a version line: no help at all.
    install("Arrcmd_Help_Raid_AK.txt");
    backend("out Usage: arrquery -h\n", "arrquery");
    r = arrcmd({"-h"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Arrcmd, RingLogShape) {
    install(BASE);
    root.write("KLIVM/log/arrcmd.log", "x");   // a file of the wrong size is replaced
    Result r = arrcmd({"-login", "u", "x", "-login"});
    ASSERT_EQ(r.status, 253);
    std::string log = ring();
    ASSERT_EQ(static_cast<long>(log.size()), RING_SIZE);
    struct stat st;
    ASSERT_EQ(stat(root.file("KLIVM/log/arrcmd.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    for (size_t off = 0; off < log.size(); off += 256) {
        ASSERT_EQ(log.substr(off + 254, 2), "\r\n") << off;
    }
    // A fresh log says "0001"; the header names the slot of the last record written.
    auto recs = records();
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(header(), 1 + static_cast<long>(recs.size()));
    EXPECT_TRUE(has(recs[0], "arrcmd: [EW_INVARG] Invalid argument")) << recs[0];
    EXPECT_TRUE(has(recs.back(), "Arrcmd exit code : 253")) << recs.back();
    // The record prefix: date, process, version, function in hex, line.
    char pid[32];
    EXPECT_EQ(recs[0].substr(4, 1), "/");
    EXPECT_EQ(recs[0].substr(24, 5), " PID:");
    snprintf(pid, sizeof pid, "PID:%08x", static_cast<unsigned>(0));
    EXPECT_TRUE(has(recs[0], " V:01-47-03/03 F:636c69645f67657461726773 ")) << recs[0];

    // A second run appends after the first; the last slot wraps to slot 2.
    size_t before = recs.size();
    arrcmd({"-login", "u", "x", "-login"});
    EXPECT_EQ(records().size(), 2 * before);
    {
        int fd = open(root.file("KLIVM/log/arrcmd.log").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "a000", 4, 0), 4);
        close(fd);
    }
    arrcmd({"-login", "u", "x", "-login"}, {{"ARRCMD_LOG_CONV", "NO-CONV"}});
    EXPECT_EQ(header(), 1 + static_cast<long>(before));
    log = ring();
    EXPECT_TRUE(has(log.substr(256, 256), "F:clid_getargs ")) << log.substr(256, 256);
    EXPECT_EQ(static_cast<long>(log.size()), RING_SIZE);
}

TEST_F(Arrcmd, ConcurrentRunsKeepEveryRecord) {
    install(BASE);
    Result first = arrcmd({"-login", "u", "x", "-login"});
    size_t per_run = records().size();
    ASSERT_GT(per_run, 0u);
    constexpr int RUNS = 8;
    std::vector<std::thread> ts;
    for (int i = 0; i < RUNS; ++i) ts.emplace_back([&] { arrcmd({"-login", "u", "x", "-login"}); });
    for (auto &t : ts) t.join();
    auto recs = records();
    EXPECT_EQ(recs.size(), per_run * (RUNS + 1));
    EXPECT_EQ(header(), 1 + static_cast<long>(recs.size()));
}

TEST_F(Arrcmd, TraceRouting) {
    install(BASE);
    Result r = arrcmd({"act", "obj"}, {{"ARRCMD_LOG", "3"}});
    EXPECT_TRUE(has(r.out, "clid.cpp(")) << r.out;
    EXPECT_TRUE(has(r.out, ") : clid_init  -PER-LOG-001- arrcmd starting (on clid_init).\n")) << r.out;
    EXPECT_TRUE(has(r.out, ") : CliConv_Attach ***** Dictionary Reading Start !! *****")) << r.out;
    EXPECT_FALSE(has(r.out, " IN.")) << r.out;          // level 4
    EXPECT_FALSE(has(r.out, "OUT return")) << r.out;    // levels 4 and 5
    r = arrcmd({"act", "obj"}, {{"ARRCMD_LOG", "5"}});
    EXPECT_TRUE(has(r.out, "OUT return(")) << r.out;

    // Ring trace: nothing on the console, errors recorded only.
    r = arrcmd({"-login", "u", "x", "-login"}, {{"ARRCMD_LOG", "1005"}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string log = ring();
    EXPECT_TRUE(has(log, "arrcmd: [EW_INVARG] Invalid argument"));
    EXPECT_TRUE(has(log, "-PER-LOG-001- arrcmd starting"));
    EXPECT_TRUE(has(log, "IN."));
    // Without a setting: the message on standard error, bare.
    r = arrcmd({"-login", "u", "x", "-login"});
    EXPECT_EQ(r.err, "arrcmd: [EW_INVARG] Invalid argument\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(Arrcmd, DictionaryLoad) {
    // No base dictionary.
    Result r = arrcmd({"act", "obj"});
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(r.err, "arrcmd: [EW_SYSERR] System error.\n");

    install(BASE);
    r = arrcmd({"act", "obj"}, {{"ARRCMD_LOG", "2"}});
    EXPECT_TRUE(has(r.out, "Vendar-Dic All tag accomplished.")) << r.out;
    EXPECT_FALSE(has(r.err, "arrcmd: [")) << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(ring(), "Dictionary ver. = # ARRCMD Dictionary Version 01-00 (maker test), date = "));

    // The OEM edition is read only when forced.
    install(OEM);
    r = arrcmd({"act", "obj"}, {{"ARRCMD_LOG", "4"}, {"ARRCMD_DIC", "2"}});
    EXPECT_TRUE(has(r.out, "open dictionaryfilename = " + root.path() + "/KLIVM/etc/Arrcmd_Dic_Raid_AKQV.txt"))
        << r.out;
    EXPECT_TRUE(has(r.out, "Vendar-Dic All tag accomplished.")) << r.out;
    for (const char *v : {"3", ""}) {
        r = arrcmd({"act", "obj"}, {{"ARRCMD_LOG", "4"}, {"ARRCMD_DIC", v}});
        EXPECT_TRUE(has(r.out, "/KLIVM/etc/Arrcmd_Dic_Raid_AK.txt")) << r.out;
    }

    // Incomplete or refused: the load fails with the system error.
    struct {
        std::string text;
        std::string err;
    } bad[] = {
        {"CMDALIAS\nPARAMALIAS\n", ""},   // incomplete: recorded in the ring log only
        {"CMDALIAS\nact=a,obj=b,<c>\nPARAMALIAS\nVALUEALIAS\nCONVRULE\nRESULTINDEXSALIAS\nRESULTVALUESALIAS\n"
         "REQUIREPARAMNAME\n",
         "arrcmd: [EW_SYSERR] System error.\narrcmd: [EW_SYSERR] System error.\n"},
        {"CMDALIAS\nact=" + std::string(64, 'a') + ",obj=b\nPARAMALIAS\nVALUEALIAS\nCONVRULE\n"
         "RESULTINDEXSALIAS\nRESULTVALUESALIAS\nREQUIREPARAMNAME\n",
         "arrcmd: [EW_LNGARG] Argument too long\narrcmd: [EW_SYSERR] System error.\narrcmd: [EW_SYSERR] System "
         "error.\n"},
        {"", "arrcmd: [EW_SYSERR] System error.\narrcmd: [EW_SYSERR] System error.\n"},
    };
    for (auto &b : bad) {
        dict(BASE, b.text);
        r = arrcmd({"act", "obj"});
        EXPECT_EQ(r.status, 131) << b.text;
        EXPECT_EQ(r.err, b.err) << b.text;
    }
}

TEST_F(Arrcmd, PatchDictionary) {
    install(BASE);
    install(PATCH);
    // A live command is moved in front of its login part; a withdrawn one is not.
    Result r = arrcmd({"-login", "u", "p", "act", "obj"}, {{"ARRCMD_LOG", "1005"}});
    EXPECT_TRUE(has(ring(), "input prm data(arrcmd reap) : act obj -login u"));
    r = arrcmd({"-login", "u", "p", "delete", "ldev"}, {{"ARRCMD_LOG", "1005"}});
    std::string log = ring();
    EXPECT_TRUE(has(log, "Patch-Dic All tag") || has(log, "check_bit = 83."));
    EXPECT_FALSE(has(log, "input prm data(arrcmd reap) : delete ldev"));
    EXPECT_TRUE(has(log, "input prm data(arrcmd) :   -login u delete ldev"));
    // A command the base lacks is added by the patch.
    r = arrcmd({"-login", "u", "p", "show", "pool"}, {{"ARRCMD_LOG", "1005"}});
    EXPECT_TRUE(has(ring(), "input prm data(arrcmd reap) : show pool -login u"));

    // Options for an existing required-options row warn.
    dict(PATCH, "REQUIREPARAMNAME\nadd,ldev,-size,-emul\n");
    r = arrcmd({"act", "obj"});
    EXPECT_EQ(r.err, "Warning : Request alias is enable!!  alias '-size' is not necessary.\n");
    // Withdrawing a command the tables lack reports, and the load still succeeds.
    dict(PATCH, "CMDALIAS\nact=nosuch,obj=x\n");
    r = arrcmd({"act", "obj"}, {{"ARRCMD_LOG", "2"}});
    EXPECT_EQ(r.err, "arrcmd: [EW_SYSERR] System error.\n");
    EXPECT_TRUE(has(r.out, "-PER-LOG-002- Dic read end")) << r.out;
    // A refused patch record fails the load.
    dict(PATCH, "PARAMALIAS\nport,-port %1,-plain\n");
    r = arrcmd({"act", "obj"}, {{"ARRCMD_LOG", "2"}});
    EXPECT_FALSE(has(r.out, "-PER-LOG-002-")) << r.out;
    EXPECT_EQ(r.status, 131);
}

TEST_F(Arrcmd, NoPasswordInTheRingLog) {
    install(BASE);
    backend("exit 1\n");   // a run that ends with 0 flushes its records only under ARRCMD_LOG
    Result r = arrcmd({"-login", "usr", "pwd", "act", "obj", "-x", "1"});
    EXPECT_EQ(r.status, 1);
    std::string log = ring();
    EXPECT_TRUE(has(log, "input prm data(arrcmd org) : -login usr act obj -x 1")) << r.err;
    EXPECT_TRUE(has(log, "input prm data(arrcmd reap) : act obj -x 1 -login usr"));
    EXPECT_FALSE(has(log, "pwd"));
    // Everything at every level: still no password, whatever its user name or login word.
    for (auto args : std::vector<std::vector<std::string>>{{"-login", "-usr", "pwd", "act", "obj"},
                                                           {"act", "obj", "-login", "usr", "pwd"},
                                                           {"act", "obj", "-logins", "usr", "pwd", "u2", "pwd2"},
                                                           {"-login", "usr", "pwd"},
                                                           {"-login", "usr", "-pwd", "act", "obj"},
                                                           {"act", "obj", "-login", "usr", "-pwdx"},
                                                           {"-zt", "pwd"}}) {
        arrcmd(args, {{"ARRCMD_LOG", "1005"}});
        arrcmd(args, {{"ARRCMD_LOG", "1005"}, {"ARRCMD_LOG_CONV", "NO-CONV"}});
    }
    log = ring();
    EXPECT_TRUE(has(log, "input prm data(arrcmd) : act obj -login usr"));
    EXPECT_FALSE(has(log, "pwd"));
}

// Conversion refusals end the run before any back end is started.
TEST_F(Arrcmd, ConversionRefusals) {
    install(BASE);
    install(PATCH);
    struct {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"nosuch", "cmd"}, "arrcmd: Argument is unknown command 'nosuch cmd'\narrcmd: [EW_UNWCMD] Unknown command\n", 230},
        {{"delete", "ldev"}, "arrcmd: Argument is unknown command 'delete ldev'\narrcmd: [EW_UNWCMD] Unknown command\n",
         230},   // withdrawn by the patch
        {{"show", "ldev", "-bogus"},
         "arrcmd: Arguments of an option is incorrect '-bogus'\narrcmd: [EW_UNWOPT] Unknown option\n", 252},
        {{"show", "ldev", "-ldev", "7-5"}, "arrcmd: [EW_INVOPA] Invalid option argument\n", 131},
        {{"add", "ldev", "-ldev", "1-5"}, "arrcmd: An option is incorrect '-ldev'\narrcmd: [EW_INVARG] Invalid argument\n",
         253},
        {{"show"}, "arrcmd: [EW_REQCMD] Required action/object list\n", 131},
    };
    for (auto &c : cases) {
        Result r = arrcmd(c.args, {{"ARRCMD_LOG", "3"}});
        EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_FALSE(has(r.out, "-PER-LOG-003-")) << r.out;   // no child
    }
}

TEST_F(Arrcmd, BackEndArguments) {
    install(BASE);
    backend("out done\n");
    struct {
        std::vector<std::string> args;
        std::string argv;   // argv[1..] joined by "|"
    } cases[] = {
        {{"show", "ldev", "-ldev", "100-199"}, "get|ldev|-ldev_id|100|-pcnt|100"},
        {{"show", "ldev", "-ldev", "0x10-0x1f"}, "get|ldev|-ldev_id|0x10|-pcnt|16"},
        {{"show", "ldev", "-label", "my disk"}, "get|ldev|-ldev_name|my disk"},
        {{"show", "ldev", "-label", "say \"hi\""}, ""},   // a quote is refused before any child
        {{"-login", "u", "p", "show", "ldev"}, "get|ldev|-login"},   // the login answers the prompts
    };
    for (auto &c : cases) {
        root.write("KLIVM/etc/arrcfg.log", "");
        Result r = arrcmd(c.args);
        std::string log = backend_log();
        if (c.argv.empty()) {
            EXPECT_EQ(log, "");
            EXPECT_EQ(r.status, 131);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "done\n");
        std::string got;
        for (int i = 1; i < 32; ++i) {
            std::string key = "argv[" + std::to_string(i) + "]=";
            size_t at = log.find(key);
            if (at == std::string::npos) break;
            got += (i > 1 ? "|" : "") + log.substr(at + key.size(), log.find('\n', at) - at - key.size());
        }
        EXPECT_TRUE(has(log, "argv[0]=arrcmd.exe\n")) << log;
        EXPECT_EQ(got, c.argv);
    }
}

TEST_F(Arrcmd, BackEndExitAndErrors) {
    install(BASE);
    const std::string hint = "Refer to the help message using 'arrcmd -h'.\n";
    struct {
        std::string script;
        int status;
        std::string err;
    } cases[] = {
        {"err arrcmd: first detail\nerr arrcmd: second detail\nerr " + hint + "exit 253\n", 253,
         "arrcmd: An option or arguments of an option are incorrect.\narrcmd: [EX_INVARG] Invalid argument\n" + hint},
        {"err arrcmd: failed here\nerr " + hint + "exit 1\n", 1, "arrcmd: failed here\n"},
        {"exit 3\n", 3, ""},
        {"kill\n", 137, ""},
    };
    for (auto &c : cases) {
        backend(c.script);
        Result r = arrcmd({"show", "ldev"});
        EXPECT_EQ(r.status, c.status) << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
    }
    // The reduced lines went to the ring log only.
    EXPECT_TRUE(has(ring(), "reduce message :\"arrcmd: second detail\""));

    // Output first, then the error lines once the child has ended; nothing lost past 64 lines.
    std::string script = "out line 1\n";
    for (int i = 0; i < 70; ++i) script += "err arrcmd: e" + std::to_string(i) + "\n";
    backend(script + "out line 2\nexit 1\n");
    Result r = arrcmd({"show", "ldev"});
    EXPECT_EQ(r.out, "line 1\nline 2\n");
    EXPECT_EQ(count_of(r.err, "arrcmd: e"), 64u);
    EXPECT_TRUE(has(r.err, "arrcmd: e63\n"));
    EXPECT_TRUE(has(r.err, "arrcmd: 6 more error lines of the back end were not shown.\n")) << r.err;

    // A child that fills its error pipe before it ends does not block either side.
    backend("errfill 204800\nout finished\nexit 2\n");
    r = arrcmd({"show", "ldev"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "finished\n");
    // Line ends pass unchanged.
    backend("outcrlf with crlf\n");
    r = arrcmd({"show", "ldev"});
    EXPECT_EQ(r.out, "with crlf\r\n");
}

TEST_F(Arrcmd, LoginRelay) {
    install(BASE);
    backend("ask User for Serial#[64015] : \nread\nask Password : \nread\nout \nout logged in\n");
    Result r = arrcmd({"show", "ldev"}, {}, "alice\nse cr\tet\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "User for Serial#[64015] : Password : \nlogged in\n");
    std::string log = backend_log();
    EXPECT_TRUE(has(log, "stdin=alice\n")) << log;
    EXPECT_TRUE(has(log, "stdin=se cr\tet\n")) << log;   // whole, blanks and tabs kept
    // An answer longer than its field is refused, not cut.
    root.write("KLIVM/etc/arrcfg.log", "");
    backend("ask User for ALL array : \nread\nask Password : \nread\nout \nexit 202\n");
    r = arrcmd({"show", "ldev"}, {}, std::string(70, 'u') + "\npw\n");
    EXPECT_EQ(r.status, 202);
    EXPECT_TRUE(has(r.err, "arrcmd: [EW_LNGARG] Argument too long\n")) << r.err;
    log = backend_log();
    EXPECT_TRUE(has(log, "stdin=\nstdin=pw\n")) << log;
    EXPECT_FALSE(has(log, "uuuu"));
}

// The back ends of the other rows of the table (a pair back end, another
// back end of the suite, a modular array family's) cannot mark their
// prompts: arrcmd knows their login prompts by their text while it watches
// for them, from the first output to the first ordinary line (a blank line
// after a password watches again), and answers them from its own input. It
// starts them by their bare names, from its current folder.
TEST_F(Arrcmd, LoginPromptsOfTheOtherBackEnds) {
    const std::string script =
        "outraw User for Serial#[64015] : \nread\noutraw Password : \nread\nout \n"
        "outraw User for ALL array : \nread\noutraw Password : \nread\nout \n"
        "outraw Enter Secret : \nread\nout \nout P-VOL  PAIR\nexit 0\n";
    for (const other_t &b : OTHERS) {
        other_backend(b, script);
        Result r = arrcmd_other({"show", "pairs"}, "alice\npw\nbob\npw2\nsecret\n");
        EXPECT_EQ(r.status, 0) << b.prog << r.err;
        EXPECT_EQ(r.out, "User for Serial#[64015] : Password : \nUser for ALL array : Password : \nEnter Secret : \n"
                         "P-VOL  PAIR\n")
            << b.prog;
        EXPECT_TRUE(has(backend_log(b.prog), "argv[0]=arrcmd.exe\nargv[1]=get\nargv[2]=pairs\n")) << backend_log(b.prog);
        EXPECT_TRUE(has(backend_log(b.prog), "stdin=alice\nstdin=pw\nstdin=bob\nstdin=pw2\nstdin=secret\nexit=0\n"))
            << backend_log(b.prog);
    }
}

// The first line of such a back end in pieces, the back end quiet after the
// first for 300 ms of arrcmd's clock: a piece of a login prompt is held until
// the prompt is whole, a piece of a listing until its line is, and no line
// of arrcmd's input is taken for it (`{ arrcmd ...; cat; }` leaves them to
// cat).
TEST_F(Arrcmd, AnUnmarkedFirstLineInPieces) {
    NEED_DRIVEN_CLOCK();
    const std::string fifo = root.file("release");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string first, rest, out, answers;
    } cases[] = {
        {"outraw User for Se\n", "outraw rial#[64015] : \nread\noutraw Password : \nread\nout \nout P-VOL  PAIR\n",
         "User for Serial#[64015] : Password : \nP-VOL  PAIR\n", "stdin=LINE-ONE\nstdin=LINE-TWO\n"},
        {"outraw GROUP : \n", "out G1\nout G2\n", "GROUP : G1\nG2\n", ""},
    };
    root.write("three-lines.txt", "LINE-ONE\nLINE-TWO\nLINE-THREE\n");
    for (const auto &c : cases) {
        other_backend(OTHERS[0], c.first + "hold " + fifo + "\n" + c.rest + "exit 0\n");
        PageClock clock(root);
        Env env = clock.clock_env();
        env["KLIVM_ROOT"] = root.path();
        Proc shell({"/bin/sh", "-c", "cd \"$1\" && \"$0\" show pairs; echo \"exit $?\"; cat", bin("frontend/arrcmd"),
                    root.file("KLIVM/etc")},
                   env, root.file("three-lines.txt"));
        const pid_t top = shell.pid();
        auto who = [&] {
            std::vector<pid_t> w = descendants(top);
            w.push_back(top);
            return w;
        };
        hold_then_release(clock, fifo, who, OTHERS[0].prog);
        EXPECT_TRUE(drive_until(clock, [&] { return !shell.alive(); }, 50, who));
        const std::string left = c.answers.empty() ? "LINE-ONE\nLINE-TWO\nLINE-THREE\n" : "LINE-THREE\n";
        EXPECT_EQ(shell.out(), c.out + "exit 0\n" + left) << c.first;
        EXPECT_EQ(shell.err(), "");
        const std::string log = backend_log(OTHERS[0].prog);
        EXPECT_EQ(has(log, "stdin="), !c.answers.empty()) << log;
        EXPECT_TRUE(has(log, c.answers + "exit=0\n")) << log;
    }
}

// A question of the back end past the login relay of its start (its command
// prompt, where the modify-mode warning waits; a login prompt after ordinary
// output), written at once or in two pieces: what the back end wrote to
// standard error before reaches the user first, then the question as it was
// written; the next line of arrcmd's input is the answer, and the end of that
// input reaches the back end as its own.
TEST_F(Arrcmd, QuestionsOfTheBackEnd) {
    install(BASE);
    const struct {
        std::string writes, shown;
    } questions[] = {
        {"ask arrcmd[KLIV[0]]: \n", "arrcmd[KLIV[0]]: "},
        {"ask arrcmd[LOC\noutraw REP]: \n", "arrcmd[LOCREP]: "},
        {"ask User for Serial#[64016] : \n", "User for Serial#[64016] : "},
    };
    const struct {
        std::string input, answer;
        bool ended;
    } inputs[] = {{"yes please\n", "stdin=yes please\n", false}, {"", "stdin=\nstdin ended\n", true}};
    for (const auto &q : questions)
        for (const auto &c : inputs) {
            root.write("KLIVM/etc/arrcfg.log", "");
            backend("out listed\nerr WARNING box\n" + q.writes + "read\nout done\nexit 3\n");
            Result r = arrcmd({"show", "ldev"}, {}, c.input);
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_EQ(r.out, "listed\n" + q.shown + "done\n");
            EXPECT_EQ(r.err, "WARNING box\n");   // shown once, before the question
            const std::string log = backend_log();
            EXPECT_TRUE(has(log, c.answer)) << q.shown << log;
            EXPECT_EQ(has(log, "stdin ended"), c.ended) << q.shown << log;
        }
}

// A back end's ordinary output reaches arrcmd in whatever pieces its output
// buffer makes: a full buffer of a listing ends anywhere in a line, and the
// rest of the line may come much later (an array slow to answer). Such a
// piece is no question however long the back end stays quiet: arrcmd takes no
// line of its own input for it (`{ arrcmd ...; cat; } <three-lines` still
// shows all three to cat), and the line comes out whole, converted. The back
// end holds the rest of its listing until the test lets it go, after 300 ms
// on arrcmd's clock.
TEST_F(Arrcmd, APieceOfAListingIsNoQuestion) {
    NEED_DRIVEN_CLOCK();
    install(BASE);
    std::string text = "PORT  ATTRIBUTE    SPD\n", want = "PORT  ATTR         SPD\n";
    for (int i = 0; i < 1000; ++i) {
        text += "CL1-A TARGET       " + std::to_string(i) + "G\n";
        want += "CL1-A TAR          " + std::to_string(i) + "G\n";
    }
    // Two full buffers, then a third, about as long, that ends inside the value TARGET.
    const size_t cut = text.find("\nCL1-A TARGET", 3 * 4096 - 40) + 1 + std::string("CL1-A TAR").size();
    const std::string fifo = root.file("release");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string script;
    for (const std::string &l : lines_of(text)) script += "keep " + l + "\n";
    backend(script + "send 4096\nsend 4096\nsend " + std::to_string(cut - 2 * 4096) + "\nhold " + fifo + "\nsend\n");
    root.write("three-lines.txt", "LINE-ONE\nLINE-TWO\nLINE-THREE\n");

    PageClock clock(root);
    const int in = open(root.file("three-lines.txt").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    const std::string prog = bin("frontend/arrcmd"), outf = root.file("out.txt"), top = root.path();
    const std::string page = clock.clock_env().at("KLIVM_TEST_CLOCK");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int out = open(outf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        setenv("KLIVM_ROOT", top.c_str(), 1);
        setenv("KLIVM_TEST_CLOCK", page.c_str(), 1);
        execl(prog.c_str(), "arrcmd", "show", "port", static_cast<char *>(nullptr));
        _exit(127);
    }
    auto who = [&] { return std::vector<pid_t>{pid}; };
    hold_then_release(clock, fifo, who);
    int st = -1;
    EXPECT_TRUE(drive_until(clock, [&] { return waitpid(pid, &st, WNOHANG) == pid; }, 50, who));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

    std::string rest;   // what the next reader of arrcmd's input finds
    char buf[256];
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) rest.append(buf, static_cast<size_t>(n));
    close(in);
    EXPECT_EQ(rest, "LINE-ONE\nLINE-TWO\nLINE-THREE\n");
    // Every line converted: the first that is not, with the line it should be.
    const std::string out = root.read("out.txt");
    const std::vector<std::string> got = lines_of(out), exp = lines_of(want);
    size_t i = 0;
    while (i < got.size() && i < exp.size() && got[i] == exp[i]) ++i;
    EXPECT_TRUE(out == want) << "line " << i + 1 << ": \"" << (i < got.size() ? got[i] : "") << "\" for \""
                             << (i < exp.size() ? exp[i] : "") << "\"";
    EXPECT_FALSE(has(backend_log(), "stdin=")) << backend_log();
}

// Under a terminal the password is read with the echo off, and the echo is
// back on when arrcmd has ended.
TEST_F(Arrcmd, PasswordEchoOffUnderATerminal) {
    install(BASE);
    backend("ask User for Serial#[64015] : \nread\nask Password : \nread\nout \nout logged in\n");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string exe = bin("frontend/arrcmd"), rootenv = "KLIVM_ROOT=" + root.path();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        putenv(const_cast<char *>(rootenv.c_str()));
        execl(exe.c_str(), "arrcmd", "show", "ldev", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(slave);
    std::string seen;
    auto read_until = [&](const std::string &what) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.find(what) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            struct pollfd p {master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        return seen.find(what) != std::string::npos;
    };
    ASSERT_TRUE(read_until("User for Serial#[64015] : ")) << seen;
    ASSERT_EQ(write(master, "alice\n", 6), 6);
    ASSERT_TRUE(read_until("Password : ")) << seen;
    EXPECT_TRUE(has(seen, "alice")) << seen;   // echoed
    ASSERT_EQ(write(master, "secret\n", 7), 7);
    ASSERT_TRUE(read_until("logged in")) << seen;
    EXPECT_FALSE(has(seen, "secret")) << seen;
    struct termios t;
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    if (tcgetattr(master, &t) == 0) {
        EXPECT_TRUE(t.c_lflag & ECHO);
    }
    close(master);
    EXPECT_TRUE(has(backend_log(), "stdin=secret\n"));
}

TEST_F(Arrcmd, OutputConversion) {
    install(BASE);
    struct {
        std::vector<std::string> cmd;
        std::string script, out;
    } cases[] = {
        // Vertical: labels and values renamed, columns kept.
        {{"show", "ldev"}, "out Serial#  : 64015\nout LDEV_ID  : 100\nout STS      : NML\nout OTHER    : NML\n",
         "Serial#  : 64015\nLDEV#    : 100\nSTS      : OK \nOTHER    : NML\n"},
        // Horizontal: the heading renamed, values renamed by column, pieces of a value one by one.
        {{"show", "port"},
         "out PORT  ATTRIBUTE    SPD\nout CL1-A TARGET       8G\nout CL1-B TARGET|INIT  8G TARGET\n",
         "PORT  ATTR         SPD\nCL1-A TAR          8G\nCL1-B TAR   |INIT  8G TARGET\n"},
        // Both: blank lines before the first line are dropped; an unknown heading passes everything unchanged.
        {{"list", "ldev"}, "out \nout    \nout A  B  C\nout LDEV_ID  : 5\n", "A  B  C\nLDEV_ID  : 5\n"},
        // Both: a first line whose first two words are a known table tag decides the layout.
        {{"list", "ldev"}, "out \nout Serial#  : 64015\nout LDEV_ID  : 5\n", "Serial#  : 64015\nLDEV#    : 5\n"},
    };
    for (auto &c : cases) {
        backend(c.script);
        Result r = arrcmd(c.cmd);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.cmd[1];
    }
    // Output that cannot be written is a failure, not a success.
    backend("out Serial#  : 64015\nexit 0\n");
    const std::string prog = bin("frontend/arrcmd"), errf = root.file("err.txt"), top = root.path();
    pid_t pid = fork();
    if (pid == 0) {
        int full = open("/dev/full", O_WRONLY), e = open(errf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(full, 1);
        dup2(e, 2);
        setenv("KLIVM_ROOT", top.c_str(), 1);
        execl(prog.c_str(), "arrcmd", "show", "ldev", static_cast<char *>(nullptr));
        _exit(127);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(WEXITSTATUS(st), 131);
    EXPECT_EQ(root.read("err.txt"), "arrcmd: [EW_SYSERR] System error.\n");
}

TEST_F(Arrcmd, ErrorTextConversion) {
    install(BASE);
    struct {
        std::vector<std::string> cmd;
        std::string line, shown;
    } cases[] = {
        {{"show", "ldev", "-ldev", "5"}, "arrcfg: Invalid value for -ldev_id 100", "arrcmd: Invalid value for -ldev 100"},
        {{"show", "ldev", "-ldevid", "5"}, "arrcfg: option '-ldev_id' requires a value",
         "arrcmd: option '-ldevid' requires a value"},
        {{"show", "ldev"}, "arrcfg: -ldev_id and -capacity clash", "arrcmd: {...} and -size clash"},
        {{"show", "ldev"}, "arrcfg: -q is not allowed here", "arrcmd: {...} is not allowed here"},   // longer than -q
        {{"show", "ldev"}, "arrcfg: bad -emulation EMU-A", "arrcmd: bad -emul {...}"},
        {{"show", "ldev"}, "CMDLINE : arrcfg -ldev_id", "CMDLINE : arrcfg -ldev_id"},
        {{"show", "ldev"}, "Refer to the command log(/var/log/x) for details.",
         "Refer to the help message using 'arrcmd -h'."},
    };
    for (auto &c : cases) {
        backend("err " + c.line + "\nexit 1\n");
        Result r = arrcmd(c.cmd);
        EXPECT_EQ(r.status, 1);
        if (has(c.shown, "Refer to the help")) {
            EXPECT_EQ(r.err, "") << c.line;   // the hint line is not shown alone
        } else {
            EXPECT_EQ(r.err, c.shown + "\n") << c.line;
        }
    }
    // Exit 253 after two error lines: exactly the three reduced lines.
    backend("err arrcfg: [EX_INVARG] Invalid argument\nerr Refer to the command log(/x) for details.\nexit 253\n");
    Result r = arrcmd({"show", "ldev"});
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.err,
              "arrcmd: An option or arguments of an option are incorrect.\narrcmd: [EX_INVARG] Invalid argument\n"
              "Refer to the help message using 'arrcmd -h'.\n");
    // 200 words: the words after the 128th pass unchanged.
    std::string line = "arrcfg:";
    for (int i = 1; i < 200; ++i) line += " -ldev_id";
    backend("err " + line + "\nexit 1\n");
    r = arrcmd({"show", "ldev", "-ldev", "5"});
    EXPECT_EQ(count_of(r.err, "-ldev_id"), 72u) << r.err;
}

TEST_F(Arrcmd, ScriptMode) {
    std::string tmp = root.file("tmp");
    mkdir(tmp.c_str(), 0700);
    std::string passes = root.file("passes.log");
    // The script records the environment of each pass; FAIL_CHECK makes the
    // check pass leave a command log, CHECK_EXIT/EXEC_EXIT end a pass with a code.
    std::string script = root.file("job.sh");
    root.write("job.sh", "#!/bin/sh\n"
                         "echo \"NO_EXE=${KLIVC_NO_EXE-unset} CTX=${KLIVC_CTX_CHK-unset} LOG=${KLIVC_LOG-unset}\" >> " +
                             passes + "\n"
                             "if [ -n \"$KLIVC_LOG\" ]; then\n"
                             "  if [ -n \"$LOG_ENTRY\" ]; then mkdir -p \"$KLIVC_LOG\"; "
                             "echo \"$LOG_ENTRY\" >> \"$KLIVC_LOG/klivc_$(uname -n | cut -d. -f1)_log.txt\"; fi\n"
                             "  exit ${CHECK_EXIT-0}\n"
                             "fi\n"
                             "exit ${EXEC_EXIT-0}\n");
    chmod(script.c_str(), 0755);
    root.write("ctx.dat", "context");
    std::string ctxf = root.file("ctx.dat");
    auto lines = [&] {
        std::string p = root.read("passes.log");
        unlink(passes.c_str());
        return p;
    };
    struct {
        std::vector<std::string> args;
        Env env;
        int status, runs;
    } cases[] = {
        {{"-zt", script}, {}, 0, 2},
        {{"-zt", script, "-checkmode", "precheck"}, {}, 0, 1},
        {{"-zt", script, "-checkmode", "contextcheck"}, {}, 0, 2},
        {{"-zt", script}, {{"KLIVC_NO_EXE", "yes"}}, 0, 1},
        {{"-zt", script}, {{"LOG_ENTRY", "[EX_INVARG] Invalid argument][exit(253)]"}}, 131, 1},
        {{"-zt", script}, {{"LOG_ENTRY", "[OK][exit(0)]"}}, 0, 2},   // a log of successes is no failure
        {{"-zt", script}, {{"CHECK_EXIT", "3"}}, 3, 1},
        {{"-zt", script}, {{"EXEC_EXIT", "5"}}, 5, 2},
    };
    for (auto &c : cases) {
        c.env["TMPDIR"] = tmp;
        Result r = arrcmd(c.args, c.env);
        std::string p = lines();
        std::string label = c.args.back() + (c.env.size() > 1 ? " " + c.env.begin()->first : "");
        EXPECT_EQ(r.status, c.status) << label << r.err;
        EXPECT_EQ(count_of(p, "NO_EXE="), static_cast<size_t>(c.runs)) << label << p;
        EXPECT_TRUE(has(p, "NO_EXE=1 CTX=" + tmp + "/arrcmd.")) << label << p;
        EXPECT_TRUE(has(p, "]my_wk LOG=" + tmp + "/arrcmd.")) << label << p;
        if (c.runs == 2) {
            EXPECT_TRUE(has(p, "NO_EXE=unset CTX=unset LOG=unset\n")) << label << p;
        }
        // The private work directory goes with the run unless a failed check left its log there.
        bool left = false;
        for (const auto &e : std::filesystem::directory_iterator(tmp)) left = !e.path().empty();
        EXPECT_EQ(left, c.status == 131) << label;
        std::filesystem::remove_all(tmp);
        mkdir(tmp.c_str(), 0700);
    }
    // A context file given with -load is the check pass's, and stays.
    Result r = arrcmd({"-load", ctxf, "-zt", script, "-checkmode", "contextcheck"}, {{"TMPDIR", tmp}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(lines(), "NO_EXE=1 CTX=" + ctxf + " LOG="));
    EXPECT_EQ(root.read("ctx.dat"), "context");

    // Scripts that cannot be executed.
    root.write("plain.txt", "echo hi\n");
    chmod(root.file("plain.txt").c_str(), 0644);
    root.write("noshebang", "\x7f" "ELF garbage");
    chmod(root.file("noshebang").c_str(), 0755);
    for (const char *f : {"plain.txt", "noshebang"}) {
        r = arrcmd({"-zt", root.file(f)}, {{"TMPDIR", tmp}});
        EXPECT_EQ(r.status, 131) << f;
        EXPECT_EQ(r.err, "arrcmd: [EW_ENESCR] Cannot execute scriptfile.\n") << f;
        // A context file the user named stays, whatever became of the script.
        r = arrcmd({"-load", ctxf, "-zt", root.file(f)}, {{"TMPDIR", tmp}});
        EXPECT_EQ(r.status, 131) << f;
        EXPECT_EQ(root.read("ctx.dat"), "context") << f;
    }

    // A check pass that cannot make its work directory runs nothing: the
    // script never runs without the check environment.
    for (bool load : {false, true}) {
        std::vector<std::string> args{"-zt", script};
        if (load) args = {"-load", ctxf, "-zt", script};
        r = arrcmd(args, {{"TMPDIR", root.file("no/such/dir")}});
        EXPECT_EQ(r.status, 131) << load;
        EXPECT_EQ(r.err, "arrcmd: [EW_ENESCR] Cannot execute scriptfile.\n") << load;
        EXPECT_EQ(lines(), "") << load;
        EXPECT_EQ(root.read("ctx.dat"), "context");
    }
}

TEST_F(Arrcmd, BackEndMissing) {
    install(BASE);
    // There, but no program.
    chmod(root.file("KLIVM/etc/arrcfg").c_str(), 0644);
    Result r = arrcmd({"show", "ldev"});
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(r.err, "arrcmd: [EW_SYSERR] System error.\n");
    EXPECT_EQ(backend_log(), "");
    unlink(root.file("KLIVM/etc/arrcfg").c_str());
    r = arrcmd({"show", "ldev"});
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(r.err, "arrcmd: [EW_SYSERR] System error.\n");
    // A dictionary whose commands name no known back end.
    std::string text = slurp(src("tests/fixtures/arrcmd/Arrcmd_Dic_Raid_AK.txt"));
    for (size_t at; (at = text.find("ProvOutCommandForAK1")) != std::string::npos;) text.replace(at, 20, "Elsewhere");
    dict(BASE, text);
    backend("out never\n");
    r = arrcmd({"show", "ldev"}, {{"ARRCMD_WAIT_TIME", "100"}});
    EXPECT_EQ(r.status, 131);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "arrcmd: [EW_SYSERR] System error.\n");
    EXPECT_EQ(backend_log(), "");
}

// A writer that cannot have the header lock waits for it, then drops its
// records with a message: it never writes without the lock.
TEST_F(Arrcmd, RingLogLockHeldElsewhere) {
    NEED_DRIVEN_CLOCK();
    arrcmd({"-h"});   // makes the ring log
    std::string before = ring();
    ASSERT_EQ(static_cast<long>(before.size()), RING_SIZE);
    int fd = open(root.file("KLIVM/log/arrcmd.log").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 256;
    ASSERT_EQ(fcntl(fd, F_SETLK, &fl), 0);
    // Its wait for the lock runs on a clock that moves only while it waits.
    PageClock clock(root);
    Result r = arrcmd_driven(clock, {"-login", "u", "x", "-login"});
    EXPECT_EQ(r.status, 253);
    EXPECT_TRUE(has(r.err, "is locked by another run; ")) << r.err;
    EXPECT_EQ(ring(), before);
    close(fd);
    arrcmd({"-login", "u", "x", "-login"});
    EXPECT_NE(ring(), before);
}

// No secret reaches the argument vector or the environment of a child the
// suite starts, which every local user may read (/proc/<pid>/cmdline,
// /proc/<pid>/environ): the login aksra20 makes for a KLIVM_REMOTE_LOCAL
// connection, and the login of arrcmd's own command line, reach arrcfg (the
// stand-in, held once it has read them) on its standard input, as the
// answers to its prompts. Nor does a log of theirs hold the password.
TEST_F(Arrcmd, NoSecretInTheArgumentsOrEnvironmentOfAChild) {
    install(BASE);
    const std::string fifo = root.file("go.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string pw = "Pw-4e1d-secret";
    const std::string request = "<Command>\n<Name>discoverArrays</Name>\n<OutputFile>" + root.file("resp.xml") +
                                "</OutputFile>\n<Connections>\n<Connection id=\"KLIVM_REMOTE_LOCAL\">\n"
                                "<Addresses><Address id=\"KLIVMINST\">KLIVMINST=0</Address></Addresses>\n"
                                "<Username>alice</Username>\n<Password>" + pw + "</Password>\n</Connection>\n"
                                "</Connections>\n</Command>\n";
    TempRoot outside;   // the request, which holds the password, apart from the files searched
    outside.write("request.xml", request);
    const struct {
        const char *what;
        std::string script;   // the stand-in arrcfg's
        std::vector<std::string> argv;
        std::string input;    // the file on its standard input
    } cases[] = {
        {"aksra20's login of a KLIVM_REMOTE_LOCAL connection", "read\nread\nhold " + fifo + "\n",
         {bin("bin/aksra20"), "loglvl=debug", "sralog=" + root.file("aksra.log")}, outside.file("request.xml")},
        {"arrcmd's login of its command line",
         "ask User for Serial#[64016] : \nread\nask Password : \nread\nout\nhold " + fifo + "\nout done\n",
         {bin("frontend/arrcmd"), "-login", "alice", pw, "show", "ldev"}, "/dev/null"},
    };
    backend("exit 0\n", "arrquery");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        backend(c.script);
        root.write("KLIVM/etc/arrcfg.log", "");
        Proc p(c.argv, {{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.path()}, {"ARRCMD_LOG", "1005"},
                        {"KLIVC_INH_INMD", "1"}},
               c.input);
        ASSERT_TRUE(wait_for([&] { return has(backend_log(), "held\n"); }, 20000)) << backend_log() << p.err();
        const std::string log = backend_log();
        const std::string pid = log.substr(log.find("pid=") + 4, log.find('\n', log.find("pid=")) - log.find("pid=") - 4);
        const std::string cmdline = slurp("/proc/" + pid + "/cmdline");
        const std::string environ = slurp("/proc/" + pid + "/environ");
        EXPECT_TRUE(has(cmdline, "-login")) << cmdline;
        for (const std::string &secret : {pw, std::string("alice")}) {
            EXPECT_FALSE(has(cmdline, secret)) << cmdline;
            EXPECT_FALSE(has(environ, secret));
        }
        // The answers the child read; what forbids its prompts is not passed on.
        EXPECT_TRUE(has(log, "stdin=alice\nstdin=" + pw + "\n")) << log;
        EXPECT_FALSE(has(environ, "KLIVC_INH_INMD"));
        int w = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        close(w);
        EXPECT_EQ(p.stop(0, 20000), 0) << p.err();
        EXPECT_FALSE(has(p.out(), pw)) << p.out();
        EXPECT_FALSE(has(p.err(), pw)) << p.err();
        // The stand-in's own record aside, no file of the root holds it.
        unlink(root.file("KLIVM/etc/arrcfg.log").c_str());
        EXPECT_EQ(files_holding(root.path(), pw), "");
    }
}

// The prompt reads one word: a login of the command line whose user or
// password holds a blank could not reach the back end whole, and would fail
// there as a wrong one. Its arguments are refused and no back end starts.
TEST_F(Arrcmd, ALoginWithABlankIsRefusedBeforeTheBackEndStarts) {
    install(BASE);
    backend("ask User for Serial#[64016] : \nread\nask Password : \nread\nout\n");
    for (const auto &[user, pw] : std::vector<std::pair<std::string, std::string>>{{"alice", "pass word"},
                                                                                    {"al ice", "secret"}}) {
        SCOPED_TRACE(user + "/" + pw);
        root.write("KLIVM/etc/arrcfg.log", "");
        Result r = arrcmd({"-login", user, pw, "show", "ldev"});
        EXPECT_EQ(r.status, 131);
        EXPECT_EQ(r.err, "arrcmd: Arguments of an option is incorrect '-login'\n"
                         "arrcmd: [EW_INVOPA] Invalid option argument\n");
        EXPECT_EQ(backend_log(), "");
    }
}
