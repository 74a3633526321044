// Command log: header and masking, the log file and its routing, rotation,
// the settings file. Every case that touches the log files runs in a forked
// child, so that the per-process caches start empty and each child sees its
// own environment and temporary installation root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cmdlog.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/sklivfl.h"

namespace {

std::string slurp(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string &p, const std::string &text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

int count_of(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

struct Root {
    std::string path;
    Root() {
        char t[] = "/tmp/h7cmdlogXXXXXX";
        path = mkdtemp(t);
    }
    ~Root() {
        if (!getenv("KLIVM_KEEP")) osd_rmtree(path.c_str());
    }
    std::string logdir() const { return path + "/KLIVM/log"; }
    std::string log() const { return logdir() + "/klivc_" + get_hostname() + "_log.txt"; }
    std::string old() const { return logdir() + "/klivc_" + get_hostname() + "_oldlog.txt"; }
    std::string conf() const { return logdir() + "/klivc_" + get_hostname() + ".conf"; }
};

// Runs body in a child with the given environment (stderr into errfile when
// given); returns the child's exit status.
int in_child(const std::map<std::string, const char *> &env, const std::function<int()> &body,
             const std::string &errfile = "") {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        for (auto &[k, v] : env) {
            if (v)
                setenv(k.c_str(), v, 1);
            else
                unsetenv(k.c_str());
        }
        if (!errfile.empty()) {
            int fd = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            close(fd);
        }
        _exit(body());
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::map<std::string, const char *> base_env(const Root &r) {
    return {{"KLIVM_ROOT", r.path.c_str()}, {"KLIVC_LOG", nullptr}, {"KLIVC_LOGSZ", nullptr},
            {"KLIVMINST", nullptr}};
}

// A command: header, some log lines, the finish step and the close.
int run_command(const std::vector<const char *> &words, int nlines, int result) {
    dg_set_default_hooks(cmdlog_write, cmdlog_write);
    cmdlog_set_header("KLIV", (int)words.size(), words.data());
    for (int i = 0; i < nlines; i++) log_printf("line %d\n", i);
    if (result >= 0 && get_klivc_logsz() > 0) {
        cmdlog_set_header(nullptr, 0, nullptr);
        if (cmdlog_exit_wanted(words[0], result)) log_printf("[%s][exit(%d)]\n", words[0], result);
    }
    cmdlog_write(nullptr);
    return 0;
}

}  // namespace

TEST(CmdlogHeader, MasksSecretsInCommandLine) {
    struct Case {
        std::vector<const char *> words;
        const char *line;
    } cases[] = {
        {{"arrcfg", "-login", "user", "secret", "-a", "x"}, "CMDLINE : arrcfg -login user ***** -a x\n"},
        {{"arrcfg", "-login", "user", "-a"}, "CMDLINE : arrcfg -login user -a\n"},
        {{"arrcfg", "-loginp", "-phandle", "12", "34", "-a"}, "CMDLINE : arrcfg ***** ***** ***** ***** -a\n"},
        {{"arrcfg", "-logoutp", "code", "-a", "b"}, "CMDLINE : arrcfg ***** ***** -a b\n"},
        {{"arrcfg", "-ppassword", "0123abcd", "-pid", "3"}, "CMDLINE : arrcfg -ppassword ***** -pid 3\n"},
        {{"arrcfg", "-logins", "u", "pw"}, "CMDLINE : arrcfg -logins u *****\n"},
        {{"vpshow", "-g", "grp"}, "CMDLINE : vpshow -g grp\n"},
        {{"vpshow", "-g", "g\nCOMMAND NORMAL :"}, "CMDLINE : vpshow -g g\\x0aCOMMAND NORMAL :\n"},
        {{"vpshow", "-g", "a\tb\x7f"}, "CMDLINE : vpshow -g a\\x09b\\x7f\n"},
        {{"vpshow", "-g", "g\n"}, "CMDLINE : vpshow -g g\n\n"},   // a newline ending the text stays
        {{"vpshow", "-pname", "@chap", "-g", "@x"}, "CMDLINE : vpshow -pname ***** -g @x\n"},
    };
    for (auto &c : cases) {
        cmdlog_set_header("KLIV", (int)c.words.size(), c.words.data());
        EXPECT_STREQ(cmdlog_cmdline_line(), c.line) << c.words[1];
    }
}

TEST(CmdlogHeader, LongCommandLineEndsWithLastWholeWord) {
    std::vector<std::string> store(300, "abcdefgh");
    std::vector<const char *> words;
    for (auto &s : store) words.push_back(s.c_str());
    cmdlog_set_header("KLIV", (int)words.size(), words.data());
    std::string line = cmdlog_cmdline_line();
    EXPECT_LE(line.size(), 799u);
    EXPECT_GT(line.size(), 780u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.substr(line.size() - 10), " abcdefgh\n");
}

// A run that ends well before anything needed the header shows it as
// normal, with its user and time.
TEST(CmdlogHeader, NormalBeforeFirstNeed) {
    const char *w[] = {"vpshow"};
    cmdlog_set_header("KLIV[5]", 1, w);
    cmdlog_set_header(nullptr, 0, nullptr);
    std::string h = cmdlog_header_line();
    std::string want = std::string("COMMAND NORMAL : EUserId for KLIV[5] : ") + get_euserid() + "  ";
    EXPECT_EQ(h.substr(0, want.size()), want);
    EXPECT_EQ(h.back(), '\n');
    // Set again: an error header once more.
    cmdlog_set_header("KLIV[6]", 1, w);
    EXPECT_EQ(std::string(cmdlog_header_line()).substr(0, 30), "COMMAND ERROR  : EUserId for K");
}

TEST(CmdlogHeader, ErrorThenNormalHeader) {
    const char *w[] = {"vpshow"};
    cmdlog_set_header("KLIV[3]", 1, w);
    std::string h = cmdlog_header_line();
    std::string want = std::string("COMMAND ERROR  : EUserId for KLIV[3] : ") + get_euserid() + "  ";
    EXPECT_EQ(h.substr(0, want.size()), want);
    EXPECT_EQ(h.back(), '\n');
    cmdlog_set_header(nullptr, 0, nullptr);
    std::string n = cmdlog_header_line();
    EXPECT_EQ(n.substr(0, 17), "COMMAND NORMAL : ");
    EXPECT_EQ(n.substr(17), h.substr(17));

    // An over-long mode word is cut, and the line still ends in a newline.
    std::string big(300, 'M');
    cmdlog_set_header(big.c_str(), 0, nullptr);
    std::string c = cmdlog_header_line();
    EXPECT_EQ(c.size(), 119u);
    EXPECT_EQ(c.back(), '\n');
}

TEST(CmdlogFile, HeaderOnceThenLines) {
    Root r;
    ASSERT_EQ(in_child(base_env(r), [] { return run_command({"vpshow", "-g", "g1"}, 2, -1); }), 0);
    std::string log = slurp(r.log());
    EXPECT_EQ(count_of(log, "COMMAND ERROR  : EUserId for KLIV : "), 1) << log;
    EXPECT_EQ(count_of(log, "CMDLINE : vpshow -g g1\n"), 1);
    EXPECT_LT(log.find("CMDLINE"), log.find("line 0"));
    EXPECT_NE(log.find("line 1\n"), std::string::npos);

    // A second command appends its own record.
    ASSERT_EQ(in_child(base_env(r), [] { return run_command({"vpsplit", "-g", "g2"}, 1, -1); }), 0);
    log = slurp(r.log());
    EXPECT_EQ(count_of(log, "CMDLINE : "), 2);
    EXPECT_NE(log.find("CMDLINE : vpsplit -g g2\n"), std::string::npos);
}

TEST(CmdlogFile, StderrOutAndInstanceDirectory) {
    Root r;
    auto env = base_env(r);
    env["KLIVC_LOG"] = "STDERROUT";
    std::string errf = r.path + "/err.txt";
    ASSERT_EQ(in_child(env, [] { return run_command({"vpshow"}, 1, -1); }, errf), 0);
    std::string err = slurp(errf);
    EXPECT_NE(err.find("CMDLINE : vpshow\n"), std::string::npos);
    EXPECT_NE(err.find("line 0\n"), std::string::npos);
    EXPECT_FALSE(exists(r.path + "/KLIVM/log"));

    auto env0 = base_env(r);
    env0["KLIVMINST"] = "0";
    ASSERT_EQ(in_child(env0, [] { return run_command({"vpshow"}, 1, -1); }), 0);
    EXPECT_TRUE(exists(r.path + "/KLIVM/log0/klivc_" + std::string(get_hostname()) + "_log.txt"));

    // KLIVC_LOG names the directory; a rooted value lands under the root.
    auto envd = base_env(r);
    envd["KLIVC_LOG"] = "/mylogs/";
    ASSERT_EQ(in_child(envd, [] { return run_command({"vpshow"}, 1, -1); }), 0);
    EXPECT_TRUE(exists(r.path + "/mylogs/klivc_" + std::string(get_hostname()) + "_log.txt"));

    // A directory too long for the path buffers writes no log, goes to
    // standard error, and records nothing in the process error record.
    auto envl = base_env(r);
    std::string longdir = "/" + std::string(300, 'd');
    envl["KLIVC_LOG"] = longdir.c_str();
    ASSERT_EQ(in_child(envl,
                       [] {
                           err_clear();
                           int bad = get_klivc_logfile()[0] != '\0';
                           run_command({"vpshow"}, 1, -1);
                           return bad + (err_block()->flags != 0 ? 2 : 0);
                       },
                       errf),
              0);
    EXPECT_NE(slurp(errf).find("line 0\n"), std::string::npos);

    // An unwritable log goes to standard error, every time.
    auto envx = base_env(r);
    envx["KLIVC_LOG"] = "/file";
    spit(r.path + "/file", "x");
    ASSERT_EQ(in_child(envx, [] { return run_command({"vpshow"}, 2, -1); }, errf), 0);
    err = slurp(errf);
    EXPECT_NE(err.find("line 0\n"), std::string::npos);
    EXPECT_NE(err.find("line 1\n"), std::string::npos);
}

// The log's directory (KLIVC_LOG) where another user (uid 65534) planted
// something first, in a folder every user may write: a link of his to a
// folder of root's, a folder of his, a link of his or a FIFO at the log's
// name. No log is written there or through it: the lines go to standard
// error, with a line that says why; what the plant leads to stays.
TEST(CmdlogFile, LogDirectoryAnotherUserPlanted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to uid 65534";
    const std::string name = "klivc_" + std::string(get_hostname()) + "_log.txt";
    struct Case {
        const char *what;
        const char *dir;   // KLIVC_LOG, under the root
        std::function<bool(const Root &)> plant;
        std::string why;
    } cases[] = {
        {"a link of his to root's folder", "/shared/logs",
         [](const Root &r) {
             return symlink((r.path + "/mine").c_str(), (r.path + "/shared/logs").c_str()) == 0 &&
                    lchown((r.path + "/shared/logs").c_str(), 65534, 65534) == 0;
         },
         "/shared/logs' is a symbolic link of uid 65534"},
        {"a folder of his", "/shared/logs",
         [](const Root &r) {
             return mkdir((r.path + "/shared/logs").c_str(), 0755) == 0 &&
                    chown((r.path + "/shared/logs").c_str(), 65534, 65534) == 0;
         },
         "/shared/logs' is a folder of uid 65534"},
        {"a link of his at the name", "/shared",
         [&](const Root &r) {
             const std::string at = r.path + "/shared/" + name;
             return symlink((r.path + "/mine/keep").c_str(), at.c_str()) == 0 && lchown(at.c_str(), 65534, 65534) == 0;
         },
         "/shared/" + name + "' is a symbolic link of uid 65534"},
        {"a FIFO at the name", "/shared",
         [&](const Root &r) { return mkfifo((r.path + "/shared/" + name).c_str(), 0666) == 0; },
         "/shared/" + name + "' is a FIFO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Root r;
        ASSERT_EQ(mkdir((r.path + "/shared").c_str(), 0777), 0);
        ASSERT_EQ(chmod((r.path + "/shared").c_str(), 01777), 0);
        ASSERT_EQ(mkdir((r.path + "/mine").c_str(), 0755), 0);
        spit(r.path + "/mine/keep", "root's own\n");
        ASSERT_TRUE(c.plant(r));
        auto env = base_env(r);
        env["KLIVC_LOG"] = c.dir;
        const std::string errf = r.path + "/err.txt";
        ASSERT_EQ(in_child(env, [] { return run_command({"vpshow"}, 1, -1); }, errf), 0);
        const std::string err = slurp(errf);
        EXPECT_NE(err.find("ERROR:cmdlog['" + r.path + c.why), std::string::npos) << err;
        EXPECT_NE(err.find("line 0\n"), std::string::npos) << err;
        EXPECT_EQ(slurp(r.path + "/mine/keep"), "root's own\n");
        EXPECT_FALSE(exists(r.path + "/mine/" + name));
        EXPECT_FALSE(exists(r.path + "/shared/logs/" + name));
    }
}

TEST(CmdlogFile, RotationBySize) {
    struct Case {
        const char *env_sz;   // KLIVC_LOGSZ, or null
        const char *conf;     // settings file text, or null
        size_t total;         // log size at the command's end
        bool rotated;
    } cases[] = {
        {"1", nullptr, 1500, true},
        {"1", nullptr, 1024, false},
        {"1", nullptr, 1025, true},
        {"abc", nullptr, 5000, false},
        {nullptr, "KLIVC_LOGSZ=1\n", 1500, true},
        {nullptr, "# KLIVC_LOGSZ=1\n", 1500, false},
        {nullptr, "vpshow=0 KLIVC_LOGSZ=1\n", 1500, true},
        {nullptr, nullptr, 100000, false},
    };
    for (auto &c : cases) {
        Root r;
        mkdir((r.path + "/KLIVM").c_str(), 0755);
        mkdir(r.logdir().c_str(), 0755);
        if (c.conf) spit(r.conf(), c.conf);
        spit(r.old(), "previous rotation\n");
        const std::string tail = "0123456789\n";
        spit(r.log(), std::string(c.total - tail.size(), 'x'));
        auto env = base_env(r);
        env["KLIVC_LOGSZ"] = c.env_sz;
        ASSERT_EQ(in_child(env, [&] {
                      cmdlog_write(tail.c_str());
                      cmdlog_write(nullptr);
                      return 0;
                  }),
                  0);
        std::string what = std::string(c.env_sz ? c.env_sz : "-") + " " + (c.conf ? c.conf : "-") + " " +
                           std::to_string(c.total);
        if (c.rotated) {
            EXPECT_FALSE(exists(r.log())) << what;
            EXPECT_EQ(slurp(r.old()).size(), c.total) << what;
        } else {
            EXPECT_EQ(slurp(r.log()).size(), c.total) << what;
            EXPECT_EQ(slurp(r.old()), "previous rotation\n") << what;
        }
    }
}

// A rotation that cannot rename leaves the old log whole and says so in the log.
TEST(CmdlogFile, FailedRotationKeepsTheOldLog) {
    Root r;
    mkdir((r.path + "/KLIVM").c_str(), 0755);
    mkdir(r.logdir().c_str(), 0755);
    mkdir(r.old().c_str(), 0755);   // nothing can be renamed onto a directory that holds a file
    spit(r.old() + "/keep", "old lines\n");
    spit(r.log(), std::string(1500, 'x'));
    auto env = base_env(r);
    env["KLIVC_LOGSZ"] = "1";
    ASSERT_EQ(in_child(env, [] {
                  cmdlog_write("tail\n");
                  cmdlog_write(nullptr);
                  return 0;
              }),
              0);
    EXPECT_EQ(slurp(r.old() + "/keep"), "old lines\n");
    std::string log = slurp(r.log());
    EXPECT_EQ(log.rfind(std::string(1500, 'x') + "tail\nERROR:cmdlog[could not rotate " + r.log() + " to " + r.old() +
                            ": ", 0),
              0u)
        << log.substr(1500);
}

TEST(CmdlogFile, SettingsFileSuppressesExitLine) {
    Root r;
    mkdir((r.path + "/KLIVM").c_str(), 0755);
    mkdir(r.logdir().c_str(), 0755);
    spit(r.conf(), "# vpsplit=0\nvpshow=0 vpshow=2\nKLIVC_LOGSZ=100\n");
    auto env = base_env(r);
    ASSERT_EQ(in_child(env, [] { return run_command({"vpshow", "-g", "a"}, 0, 0); }), 0);
    EXPECT_FALSE(exists(r.log())) << slurp(r.log());
    ASSERT_EQ(in_child(env, [] { return run_command({"vpshow", "-g", "b"}, 0, 1); }), 0);
    ASSERT_EQ(in_child(env, [] { return run_command({"vpsplit", "-g", "c"}, 0, 0); }), 0);
    std::string log = slurp(r.log());
    EXPECT_EQ(count_of(log, "COMMAND NORMAL : EUserId for KLIV : "), 2) << log;
    EXPECT_NE(log.find("CMDLINE : vpshow -g b\n"), std::string::npos);
    EXPECT_NE(log.find("[vpshow][exit(1)]\n"), std::string::npos);
    EXPECT_NE(log.find("[vpsplit][exit(0)]\n"), std::string::npos);
    EXPECT_EQ(log.find("-g a"), std::string::npos);

    // Lookups by key and by word.
    ASSERT_EQ(in_child(env, [&] {
                  const char *v = cmdlog_conf_get(0, r.conf().c_str(), "KLIVC_LOGSZ");
                  if (!v || strcmp(v, "100") != 0) return 1;
                  if (!cmdlog_conf_get(1, r.conf().c_str(), "vpshow=2")) return 2;
                  if (cmdlog_conf_get(1, r.conf().c_str(), "vpsplit=0")) return 3;
                  if (cmdlog_conf_get(0, (r.path + "/none").c_str(), "KLIVC_LOGSZ")) return 4;
                  return 0;
              }),
              0);
}

// Two commands end at about the same time: the first rotates the log, a third
// command starts a fresh log, then the second ends. The second must not move
// the fresh log over the rotated one, which holds both commands' lines.
TEST(CmdlogFile, ConcurrentRotationKeepsLines) {
    Root r;
    auto env = base_env(r);
    env["KLIVC_LOGSZ"] = "1";
    struct Kid {
        pid_t pid;
        int cmd, ack;
    };
    auto spawn = [&](const char *name) {
        int c[2], a[2];
        EXPECT_EQ(pipe(c), 0);
        EXPECT_EQ(pipe(a), 0);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            for (auto &[k, v] : env) v ? setenv(k.c_str(), v, 1) : unsetenv(k.c_str());
            close(c[1]);
            close(a[0]);
            char op;
            while (read(c[0], &op, 1) == 1) {
                if (op == 'w') {
                    std::string line = std::string(name) + " " + std::string(1200, '.') + "\n";
                    cmdlog_write(line.c_str());
                } else if (op == 'c') {
                    cmdlog_write(nullptr);
                } else {
                    break;
                }
                (void)!write(a[1], &op, 1);
            }
            _exit(0);
        }
        close(c[0]);
        close(a[1]);
        return Kid{pid, c[1], a[0]};
    };
    auto step = [](Kid &k, char op) {
        ASSERT_EQ(write(k.cmd, &op, 1), 1);
        char got;
        ASSERT_EQ(read(k.ack, &got, 1), 1);
    };
    Kid a = spawn("A"), b = spawn("B"), c = spawn("C");
    step(a, 'w');
    step(b, 'w');
    step(a, 'c');  // rotates: the log becomes the old log
    step(c, 'w');  // a fresh log
    step(b, 'c');  // must leave the fresh log alone
    // A child ends at the end of its commands; every child holds the command
    // pipes of those started before it, so close them all before waiting.
    for (Kid *k : {&a, &b, &c}) close(k->cmd);
    for (Kid *k : {&a, &b, &c}) {
        close(k->ack);
        waitpid(k->pid, nullptr, 0);
    }
    std::string old2 = slurp(r.old());
    EXPECT_EQ(count_of(old2, "A "), 1) << old2.size();
    EXPECT_EQ(count_of(old2, "B "), 1);
    EXPECT_EQ(count_of(slurp(r.log()), "C "), 1);
}
