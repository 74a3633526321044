// Output that could not be written is a failure. Every installed program,
// run from an installed tree with its standard output on /dev/full (or on a
// pipe whose reader is gone), says so on standard error; a listing ends
// with 131, a change that was made keeps its exit code and leaves the
// warning in the command log too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "mgrinst.h"
#include "platform/procinfo.h"

using namespace mgrtest;

namespace {

const char kFull[] = "No space left on device";

// Instance 0 of examples/site (array 64015, group G), allowed to change
// the array's configuration.
struct Site : Inst {
    Site() : Inst("KLIVM_MON\n", false, "examples/site/arrays.scn") {
        root().write("etc/klivm0.conf", "KLIVM_MON\n127.0.0.1 " + std::to_string(port()) +
                                            " 1000 3000\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_DEV\n"
                                            "G dev1 CL1-A 0 1\nG dev2 CL1-A 0 2\nKLIVM_INST\nG 127.0.0.1 " +
                                            std::to_string(free_udp_port()) + "\n");
        Result r = start({"0"}, {{"KLIVMCAPLUNM", "1"}});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
};

// Where the program's standard output goes.
enum class Out { full, gone_reader, gone_reader_ignored, file };

// Runs a program with its standard output as asked (a pipe whose reader is
// gone: with SIGPIPE at its default, or ignored as a caller may hand it on;
// a file, collected), standard input from a text, standard error collected.
// With a file-size limit (bytes) a write past it fails (EFBIG) instead of
// ending the program.
Result run_out(const TempRoot &root, const std::vector<std::string> &argv, const Env &env, Out out,
               const std::string &in = "", long fsize = -1) {
    const std::string inf = root.file("run.in"), errf = root.file("run.err");
    root.write("run.in", in);
    int p[2];
    if (pipe(p) != 0) return {};
    if (out != Out::full) close(p[0]);   // the reader is gone before anything is written
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, out == Out::gone_reader_ignored ? SIG_IGN : SIG_DFL);
        if (fsize >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{rlim_t(fsize), rlim_t(fsize)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        int o = out == Out::full   ? open("/dev/full", O_WRONLY)
                : out == Out::file ? open(root.file("run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                   : p[1];
        int i = open(inf.c_str(), O_RDONLY), e = open(errf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        for (auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char *> av;
        for (auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
        av.push_back(nullptr);
        execv(av[0], av.data());
        _exit(127);
    }
    close(p[1]);
    if (out == Out::full) close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    Result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = root.read("run.err");
    if (out == Out::file) r.out = root.read("run.out");
    return r;
}

}  // namespace

TEST(WriteFailure, EveryProgramFailsOnOutputItCouldNotWrite) {
    Installed inst;
    ASSERT_GT(inst.names.size(), 30u);
    Site site;
    const Env env = site.env({{"KLIVMINST", "0"}});
    const std::string query_info =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Command>\n  <Name>queryInfo</Name>\n"
        "  <OutputFile>ignored</OutputFile>\n</Command>\n";
    struct Case {
        std::vector<std::string> args;   // word 0: the installed program's name
        Out out;
        int status;
        std::string err;                 // what standard error holds
        std::string in = "";
    };
    std::vector<Case> cases;
    // Every program's usage: a listing.
    for (const std::string &name : inst.names) {
        if (name == "arrcmd")
            cases.push_back({{name, "-h"}, Out::full, 131, "arrcmd: [EW_SYSERR] System error.\n"});
        else if (name == "aksra20")   // the adapter's own log line; its answer lost, exit 1
            cases.push_back({{name, "-h"}, Out::full, 1, std::string("[standard output]: write : ") + kFull + "\n"});
        else
            cases.push_back({{name, "-h"}, Out::full, 131, name + ": write error: " + kFull + "\n"});
    }
    // The listings of a running site.
    const std::vector<std::vector<std::string>> listings = {
        {"vpshow", "-g", "G", "-l"}, {"arrscan", "-p", "CL1-A"}, {"arrquery", "-l"},
        {"arrguardshow", "-g", "G"}, {"arrguardscan", "-p", "CL1-A"}, {"arrcfg", "-a", "qry", "-o", "port"},
        {"inqarr", "-CLI", "hd0-5"}, {"klivctl", "-D"}, {"vpawait", "-g", "G", "-nowait", "-l"},
        {"vpinspect", "-g", "G"}, {"arraysimctl", "-c", site.sim().ctl_path(), "devices"},
    };
    for (const auto &l : listings) cases.push_back({l, Out::full, 131, l[0] + ": write error: " + kFull + "\n"});
    cases.push_back({{"aksra20", "-XMLSTDOUT"}, Out::full, 1,
                     std::string("[standard output]: write : ") + kFull + "\n", query_info});
    // A reader that went away: ended by the signal, without a word, as
    // before; with SIGPIPE ignored the write error of any other cause.
    cases.push_back({{"vpshow", "-g", "G", "-l"}, Out::gone_reader, 128 + SIGPIPE, ""});
    cases.push_back({{"vpshow", "-g", "G", "-l"}, Out::gone_reader_ignored, 131,
                     std::string("vpshow: write error: ") + strerror(EPIPE) + "\n"});

    for (const Case &c : cases) {
        std::vector<std::string> argv = c.args;
        argv[0] = inst.prog(c.args[0]);
        const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        Result r = run_out(site.root(), argv, env, c.out, c.in);
        EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
        if (c.args[0] == "aksra20")   // its log lines carry a time
            EXPECT_TRUE(r.err.size() >= c.err.size() && r.err.compare(r.err.size() - c.err.size(), c.err.size(), c.err) == 0)
                << what << ": " << r.err;
        else
            EXPECT_EQ(r.err, c.err) << what;
    }

    // A change that was made keeps its exit code: the warning goes to
    // standard error and the command log, and the array holds the change.
    const size_t before = command_log(site.root()).size();
    Result r = run_out(site.root(),
                       {inst.prog("arrcfg"), "-nowarning", "-a", "reg", "-o", "qos_grp", "-pqos_grp_id", "7",
                        "-prequest_id", "auto"},
                       env, Out::full);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, std::string("arrcfg: write error: ") + kFull + "\n");
    const std::string entry = command_log(site.root()).substr(before);
    EXPECT_EQ(entry.rfind("COMMAND NORMAL : ", 0), 0u) << entry;
    EXPECT_NE(entry.find(std::string("arrcfg: write error: ") + kFull + "\n"), std::string::npos) << entry;
    Result q = site.prog("bin/arrcfg", {"-a", "qry", "-o", "qos_grp", "-pqos_grp_id", "7"});
    EXPECT_EQ(q.status, 0) << q.err;
    EXPECT_NE(q.out.find("\n   7 "), std::string::npos) << q.out;
}

// The files a run writes besides its output say so when they could not be
// written: a context table that could not be saved is named on standard
// error with the log that holds the cause; a command log that cannot take
// a text (past the file-size limit here, as on a full disk) hands the text
// to standard error, as one that cannot be opened.
TEST(WriteFailure, FilesARunWritesSayWhenTheyCouldNotBe) {
    Site site;
    const std::string table = site.root().file("ctx.tbl"), host = get_hostname();
    site.root().write("ctx.tbl", "");
    const long limit = 64 * 1024;   // below a table's size (one unit: 130,820 bytes)
    Result r = run_out(site.root(), {bin("bin/arrcfg"), "-a", "qry", "-o", "port"},
                       site.env({{"KLIVMINST", "0"}, {"KLIVC_CTX_CHK", table}}), Out::file, "", limit);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out, "");
    EXPECT_EQ(r.err, "arrcfg: the context table '" + table + "' could not be saved.\nRefer to the command log(" +
                         site.root().file("KLIVM/log0/klivc_" + host + "_log.txt") +
                         ") for details.\n");
    EXPECT_NE(command_log(site.root()).find("put_ctxtbl() : Writing to '" + table + "' has failed: " +
                                            strerror(EFBIG)),
              std::string::npos)
        << command_log(site.root());

    // A log that has reached the limit: the failed run's lines reach
    // standard error whole, its header and command line with them.
    site.root().write("full/klivc_" + host + "_log.txt", std::string(size_t(limit), '.'));
    r = run_out(site.root(), {bin("bin/arrcfg"), "-a", "qry", "-o", "nosuch"},
                site.env({{"KLIVMINST", "0"}, {"KLIVC_LOG", site.root().file("full")}}), Out::file, "", limit);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("COMMAND ERROR  : EUserId for KLIV[0] : "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CMDLINE : " + bin("bin/arrcfg") + " -a qry -o nosuch\n"), std::string::npos) << r.err;
}
