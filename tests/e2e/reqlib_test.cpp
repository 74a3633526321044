// The request library through the real daemon and arraysim: the test program
// reqtest calls the request functions and the array user login against a
// manager instance whose array 64016 (unit 1) requires a login. Requests in
// the R_CMD form need the manager's peer forwarding and are tested on their
// frames only (unit tests).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>

#include "blklog.h"
#include "mgrinst.h"
#include "platform/klivdg.h"

using namespace mgrtest;
using namespace blklog;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }


const std::string kUnits = "units=0:64015,1:64016:login";
const std::vector<std::string> kAlice = {kUnits, "login=0", "user=alice", "password=s3cret"};
const std::vector<std::string> kStored = {kUnits, "login=0"};   // the stored login

struct ReqInst : Inst {
    ReqInst() {
        EXPECT_EQ(sim().ctl("load " + src("tests/fixtures/req/arrays.scn")).status, 0);
        Result s = start();
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
    }
    Result rq(const std::vector<std::string> &pre, const std::vector<std::string> &args, const std::string &in = "",
              const Env &more = {}) {
        std::vector<std::string> a = pre;
        a.insert(a.end(), args.begin(), args.end());
        return prog("tests/progs/reqtest", a, in, more);
    }
    // Blocks of an opcode that reached an array (sim log lines).
    std::vector<std::string> ops(uint32_t serial, int op) {
        std::vector<std::string> out;
        for (auto &l : sim().log("blk serial=" + std::to_string(serial) + " lba="))
            if (has(l, " op=" + std::to_string(op) + " ")) out.push_back(l);
        return out;
    }
    std::string shared_dir() const { return root().file("KLIVM/usr/var"); }
    std::string user_dir() const { return shared_dir() + "/" + std::to_string(geteuid()); }
    std::vector<std::string> user_files() const {
        std::vector<std::string> out;
        if (DIR *d = opendir(user_dir().c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') out.push_back(user_dir() + "/" + e->d_name);
            closedir(d);
        }
        return out;
    }
};

// The handle of unit 1 after a login, as reqtest prints it.
int handle_of(const std::string &out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("unit=1 serial=64016 handle=(\\d+)")) ? std::stoi(m[1]) : -1;
}
// Logins: blocks of sub-code 1 that carry keys.
bool is_login(const std::string &l) { return has(l, " op=244 ") && hbyte(l, 0) == 1 && pbyte(l, 144) != 0; }
bool is_status(const std::string &l) { return has(l, " op=244 ") && hbyte(l, 0) == 1 && pbyte(l, 144) == 0; }
size_t count_if(const std::vector<std::string> &v, bool (*f)(const std::string &)) {
    size_t n = 0;
    for (auto &l : v) n += f(l);
    return n;
}

}  // namespace

TEST(ArrayLogin, PromptsLogsInSavesTheUserFileAndVerifiesNextTime) {
    ReqInst in;
    Result r = in.rq({kUnits}, {"auth"}, "alice\ns3cret\n");
    EXPECT_TRUE(has(r.out, "User for Serial#[64016] : ")) << r.out;
    EXPECT_TRUE(has(r.out, "Password : ")) << r.out;
    EXPECT_TRUE(has(r.out, "auth=0\n")) << r.out << r.err;
    // Groups 0 and 9 of the user's resource-group bitmap; the privilege bytes.
    EXPECT_TRUE(has(r.out, "unit=1 serial=64016 handle=257 inc=1 status=0 rsrc0=80 priv=a1b2c3d4")) << r.out;
    EXPECT_TRUE(has(r.out, "unit=0 serial=0 handle=0")) << r.out;   // unit 0 needs no login

    // The login block: user and password scrambled over their whole 64 bytes
    // (no zero byte), the keys at 144 and 146, the host name in plain.
    auto logins = in.ops(64016, 244);
    ASSERT_EQ(count_if(logins, is_login), 1u);
    const std::string &lb = logins.back();
    for (size_t i = 16; i < 144; i++) EXPECT_GE(pbyte(lb, i), 0x80) << i;
    EXPECT_NE(pbyte(lb, 144), 0);
    EXPECT_NE(pbyte(lb, 146), 0);
    const std::string host = get_hostname();
    EXPECT_EQ(phex(lb, 148, host.size()), hex_of(host));
    // The password never reaches a file of the instance, a log or the sim log.
    EXPECT_EQ(files_holding(in.root().path(), "s3cret"), "");
    for (auto &l : in.sim().log("")) EXPECT_FALSE(has(l, hex_of("s3cret"))) << l;

    // The user file: one per array, 464 bytes, mode 0600, words XOR to 0, in
    // the user's own folder (0700) in the shared folder (1733).
    struct stat st;
    ASSERT_EQ(stat(in.shared_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01733u);
    ASSERT_EQ(stat(in.user_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    auto files = in.user_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].size() > 6 && files[0].compare(files[0].size() - 6, 6, "_64016") == 0) << files[0];
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string content = slurp(files[0]);
    ASSERT_EQ(content.size(), 464u);
    uint32_t x = 0;
    for (size_t i = 0; i < content.size(); i += 4) {
        uint32_t w;
        memcpy(&w, content.data() + i, 4);
        x ^= w;
    }
    EXPECT_EQ(x, 0u);
    EXPECT_FALSE(has(content, "alice"));

    // The next command verifies the stored login without prompting.
    size_t before = in.ops(64016, 244).size();
    r = in.rq({kUnits}, {"auth"});
    EXPECT_FALSE(has(r.out, "User for")) << r.out;
    EXPECT_TRUE(has(r.out, "auth=0\n")) << r.out << r.err;
    auto after = in.ops(64016, 244);
    ASSERT_EQ(after.size() - before, 1u);
    EXPECT_TRUE(is_status(after.back()));

    // The array no longer knows the login: the file goes and the login fails.
    ASSERT_EQ(in.sim().ctl("auth-bump 64016").status, 0);
    r = in.rq({kUnits}, {"auth"});
    EXPECT_TRUE(has(r.out, "auth=-54\n")) << r.out;
    EXPECT_TRUE(has(r.err, "reqtest : Authenticated user has failed(stat = 5) on Serial#(64016).")) << r.err;
    EXPECT_TRUE(in.user_files().empty());
}

TEST(ArrayLogin, RefusedTimedOutAndNonInteractiveLogins) {
    ReqInst in;
    Result r = in.rq({kUnits, "user=alice", "password=wrong"}, {"auth"});
    EXPECT_TRUE(has(r.out, "auth=-54\n")) << r.out;
    EXPECT_EQ(count_of(r.err, "- User authentication has failed(stat = 3) on Serial#(64016).\n"), 1u) << r.err;
    EXPECT_TRUE(has(r.err, "reqtest : User authentication has failed(stat = 3) on Serial#(64016).")) << r.err;
    EXPECT_TRUE(has(r.err, "- usr auth: hdl:0 inc:0 result:3\n")) << r.err;
    EXPECT_TRUE(in.user_files().empty());

    // Without a terminal dialogue no login is possible.
    r = in.rq({kUnits}, {"auth"}, "", {{"KLIVC_INH_INMD", "1"}});
    EXPECT_TRUE(has(r.out, "auth=-54\n")) << r.out;
    EXPECT_TRUE(has(r.err, "User was required on disabling interactive mode on Serial#(64016).")) << r.err;
    EXPECT_FALSE(has(r.out, "User for")) << r.out;

    // End of input at the prompt.
    r = in.rq({kUnits}, {"auth"}, "alice\n");
    EXPECT_TRUE(has(r.out, "auth=-54\n")) << r.out;

    // Report mode: a login would be needed.
    r = in.rq({kUnits, "login=4"}, {"auth"});
    EXPECT_TRUE(has(r.out, "reqtest : Authentication is needed for serial#(64016).\nauth=1\n")) << r.out;

    // A login the array finishes after two status polls.
    ASSERT_EQ(in.sim().ctl("auth-polls 64016 2").status, 0);
    size_t before = in.ops(64016, 244).size();
    r = in.rq(kAlice, {"auth"});
    EXPECT_TRUE(has(r.out, "auth=0\n")) << r.out << r.err;
    auto after = in.ops(64016, 244);
    std::vector<std::string> fresh(after.begin() + (long)before, after.end());
    EXPECT_EQ(count_if(fresh, is_login), 1u);
    EXPECT_EQ(count_if(fresh, is_status), 2u);
}

TEST(ArrayLogin, LogoutEndsTheSessionAndRemovesTheFile) {
    ReqInst in;
    Result l = in.rq(kAlice, {"auth"});
    ASSERT_TRUE(has(l.out, "auth=0")) << l.out << l.err;
    ASSERT_EQ(in.user_files().size(), 1u);
    Result r = in.rq({kUnits}, {"logout"});
    EXPECT_TRUE(has(r.out, "reqtest : User on Serial#(64016) was removed.\nlogout=0\n")) << r.out << r.err;
    EXPECT_TRUE(in.user_files().empty());
    auto out = in.ops(64016, 247);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(pbyte(out[0], 2), 4);
    Result s = in.sim().ctl("auth-sessions 64016");
    EXPECT_FALSE(has(s.out, "session ")) << s.out;
}

// Any user may make entries in the directory of the user files, at anyone's
// name there: what is at a user's name and is no regular file of his (a file
// of another user's, with the bytes of a good login; a FIFO) is no stored
// login of his. A command neither takes it nor waits on it, and leaves it as
// it is: it asks for the login instead.
TEST(ArrayLogin, EntriesOfAnotherUserAtAUsersFileAreNoLoginOfHis) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the entries to another user";
    ReqInst in;
    Result l = in.rq(kAlice, {"auth"});
    ASSERT_TRUE(has(l.out, "auth=0")) << l.out << l.err;
    ASSERT_EQ(in.user_files().size(), 1u);
    const std::string file = in.user_files()[0];
    auto fifo = [&] { return unlink(file.c_str()) == 0 && mkfifo(file.c_str(), 0666) == 0; };
    const struct {
        const char *what;
        std::function<bool()> plant;
    } cases[] = {
        {"a file of another user", [] { return true; }},
        {"a FIFO of another user", fifo},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.plant());
        ASSERT_EQ(lchown(file.c_str(), 65534, 65534), 0);
        struct stat was;
        ASSERT_EQ(lstat(file.c_str(), &was), 0);
        Result r = in.rq({kUnits}, {"auth"}, "", {{"KLIVC_INH_INMD", "1"}});
        EXPECT_TRUE(has(r.out, "auth=-54\n")) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "User was required on disabling interactive mode on Serial#(64016).")) << r.err;
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, was.st_ino);
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

TEST(RequestLibrary, RequestsCarryTheLoginWords) {
    ReqInst in;
    // Without a login the array refuses: one error line, the result -35.
    Result r = in.rq({kUnits}, {"ldevmap", "unit=1", "ldev=0x200"});
    EXPECT_TRUE(has(r.out, "rc=-35 ")) << r.out;
    EXPECT_EQ(count_of(r.err, "[reqtest] L_CMD(LDEV_MAP) ERROR :rc = -35\n"), 1u) << r.err;

    r = in.rq(kAlice, {"ldevmap", "unit=1", "ldev=0x200"});
    EXPECT_TRUE(has(r.out, "rc=0 rsg=7 status=17 ")) << r.out << r.err;   // defined, and the unit's QoS groups
    EXPECT_TRUE(has(r.out, "serial=64016")) << r.out;
    const int hdl = handle_of(r.out);
    ASSERT_GT(hdl, 0);
    char words[16];
    snprintf(words, sizeof words, "0001%04x", hdl);
    auto maps = in.ops(64016, 212);
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(phex(maps.back(), 472, 4), words);
    EXPECT_EQ(hbyte(maps.back(), 0), 1);   // sub-code 1

    // GETLDEV by port, host group and LUN: the port word (2 + 1) x 10000 + 1,
    // the LUN, no Fibre conversion, the login words at cmd+4..7; 70 LDEVs
    // behind the LUN, 64 of them stored.
    r = in.rq(kAlice, {"getldev", "unit=1", "port=1", "hg=2", "lun=9"});
    EXPECT_TRUE(has(r.out, "rc=0 count=70 stored=64 first=515 last=578 serial=64016")) << r.out << r.err;
    auto g = in.ops(64016, 160).back();
    EXPECT_EQ(value(g, "hdr").substr(16, 8), "00030001") << g;   // host group word and port of the 12-byte header
    EXPECT_EQ(hbyte(g, 2), 9);
    EXPECT_EQ(hbyte(g, 1), 0);
    EXPECT_EQ(phex(g, 4, 4).substr(0, 4), "0001");

    // LUN paths in pages of 15: 18 paths, two exchanges; the first page only.
    size_t before = in.ops(64016, 219).size();
    r = in.rq(kAlice, {"allln", "unit=1", "ldev=0x200"});
    EXPECT_TRUE(has(r.out, "rc=0 count=18\n")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "path port=1 hg=0 lun=1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "path port=16 hg=1 lun=116\n")) << r.out;   // on the second page
    auto pages = in.ops(64016, 219);
    ASSERT_EQ(pages.size() - before, 2u);
    EXPECT_EQ(hbyte(pages.back(), 1), 1);   // page index 1
    EXPECT_EQ(phex(pages.back(), 8, 2), "0001");
    r = in.rq(kAlice, {"allln", "unit=1", "ldev=0x200", "first"});
    EXPECT_TRUE(has(r.out, "rc=0 count=18\n")) << r.out;
    EXPECT_FALSE(has(r.out, "lun=116")) << r.out;

    // The NGUID of the extended format, asked for and not.
    r = in.rq(kAlice, {"ldevmap", "unit=1", "ldev=0x201", "fmt3=0x4000"});
    EXPECT_TRUE(has(r.out, "nguid=60060e80123456780001000000000201")) << r.out;
    r = in.rq(kAlice, {"ldevmap", "unit=1", "ldev=0x201", "fmt3=0"});
    EXPECT_TRUE(has(r.out, "nguid=00000000000000000000000000000000")) << r.out;
    // The pair-record form builds its own request record: no login words,
    // so it serves arrays without a login.
    r = in.rq({}, {"nguid", "unit=0", "ldev=0x102", "flags=0x4000"});
    EXPECT_TRUE(has(r.out, "rc=0 out=0x4000 nguid=60060e8012345678aa11000000000102")) << r.out << r.err;
    auto f3 = in.ops(64015, 212).back();
    EXPECT_EQ(hbyte(f3, 0), 2);                  // sub-code 2
    EXPECT_EQ(phex(f3, 16, 2), "4000");
    EXPECT_EQ(phex(f3, 500, 4), "00000000");     // no virtual serial number
    r = in.rq({}, {"nguid", "unit=0", "ldev=0x101", "flags=0x4000"});
    EXPECT_TRUE(has(r.out, "rc=0 out=0 nguid=ffffffffffffffffffffffffffffffff")) << r.out;
    r = in.rq({}, {"nguid", "unit=0", "ldev=0x102", "flags=0"});
    EXPECT_TRUE(has(r.out, "rc=0 out=0 nguid=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")) << r.out;
    r = in.rq({}, {"nguid", "unit=1", "ldev=0x201", "flags=0x4000"});
    EXPECT_TRUE(has(r.out, "rc=-35 ")) << r.out;   // the login-required array refuses it
}

TEST(RequestLibrary, ResourceGroupLocksAndRequestIds) {
    ReqInst in;
    const Env bob_file = {{"KLIVC_AUTH_UID", "b"}};
    const std::vector<std::string> bob = {kUnits, "login=0", "user=bob", "password=hunter2"};
    Result r = in.rq(kAlice, {"lock", "unit=1", "rsg=7", "time=30"});
    const int alice = handle_of(r.out);
    EXPECT_TRUE(has(r.out, "rc=0 state=1 holder=" + std::to_string(alice) + " ")) << r.out << r.err;
    auto l = in.ops(64016, 244).back();
    EXPECT_EQ(pbyte(l, 2), 2);
    EXPECT_EQ(phex(l, 16, 2), "0007");
    EXPECT_EQ(phex(l, 20, 4), "0000001e");

    // Another login sees the holder; it cannot unlock.
    r = in.rq(bob, {"lock", "unit=1", "rsg=7"}, "", bob_file);
    EXPECT_TRUE(has(r.out, "rc=0 state=1 holder=" + std::to_string(alice) + " ")) << r.out << r.err;
    r = in.rq(bob, {"unlock", "unit=1", "rsg=7"}, "", bob_file);
    EXPECT_TRUE(has(r.out, "rc=0 state=1 ")) << r.out;
    r = in.rq(kStored, {"unlock", "unit=1", "rsg=7"});   // alice's stored login
    EXPECT_TRUE(has(r.out, "rc=0 state=0 ")) << r.out << r.err;
    r = in.rq(kStored, {"unlock", "unit=1", "rsg=7"});
    EXPECT_TRUE(has(r.out, "rc=0 state=2 ")) << r.out;
    r = in.rq(kStored, {"lock", "unit=1", "all"});
    EXPECT_TRUE(has(r.out, "rc=0 state=1 ")) << r.out;
    l = in.ops(64016, 244).back();
    EXPECT_EQ(pbyte(l, 2), 4);
    EXPECT_EQ(phex(l, 16, 2), "0000");

    // No-execute: nothing sent, the request's own block in the reply area.
    size_t before = in.ops(64016, 244).size();
    r = in.rq(kStored, {"lock", "unit=1", "rsg=7", "time=0x05000000", "noexe"});
    EXPECT_TRUE(has(r.out, "rc=0 state=5 holder=7 mode=2")) << r.out;
    r = in.rq(kStored, {"reqid", "unit=1", "noexe"});
    EXPECT_TRUE(has(r.out, "rc=-62 ")) << r.out;
    EXPECT_EQ(in.ops(64016, 244).size(), before + 2);   // the two verifies only

    // Two request IDs, then the pool is exhausted.
    r = in.rq(kStored, {"reqid", "unit=1", "times=3"});
    EXPECT_TRUE(has(r.out, "rc=0 REQID : 2a000001\nrc=0 REQID : 2a000002\nrc=-62 REQID : 0\n")) << r.out << r.err;
}

TEST(RequestLibrary, ConsistencyQueueRequests) {
    ReqInst in;
    const std::vector<std::string> one1 = {"ctqm", "dev=one1", "unit=0", "ldev=0x100", "port=0", "lun=1"};
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> a = one1;
        a.insert(a.end(), more.begin(), more.end());
        return in.rq({}, a);
    };
    Result r = run({"order=6"});
    EXPECT_TRUE(has(r.out, "rc=0 ")) << r.out << r.err;
    auto o = in.ops(64015, 39).back();
    EXPECT_EQ(phex(o, 0, 9), "0006000002ffffffff") << o;
    r = run({"order=5", "marker=0x01020304"});
    EXPECT_EQ(phex(in.ops(64015, 39).back(), 0, 9), "000500000001020304");
    r = run({"order=8"});
    EXPECT_EQ(phex(in.ops(64015, 39).back(), 0, 9), "000800000000000000");
    size_t before = in.ops(64015, 39).size();
    r = run({"order=6", "nosend"});
    EXPECT_TRUE(has(r.out, "rc=0 ")) << r.out;
    EXPECT_EQ(in.ops(64015, 39).size(), before);

    r = run({"get"});
    EXPECT_TRUE(has(r.out, "rc=0 latest=00000200 rcv=ffffffff")) << r.out << r.err;
    r = run({"lk"});
    EXPECT_TRUE(has(r.out, "rc=0 ")) << r.out;
    EXPECT_EQ(pbyte(in.ops(64015, 38).back(), 4), 1);   // GETCTQMDATA/LK reaches the array as 38 with byte 4 = 1
    r = in.rq({}, {"ctqm", "dev=one2", "unit=0", "ldev=0x101", "port=0", "lun=2", "lk"});
    EXPECT_TRUE(has(r.out, "rc=-34 ")) << r.out;
    EXPECT_FALSE(has(r.err, "ERROR")) << r.err;
}

// On a terminal the password is read with echo off, and echo comes back when
// the command is stopped by a signal at the prompt.
TEST(ArrayLogin, EchoIsRestoredWhenStoppedAtThePasswordPrompt) {
    ReqInst in;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave_name = ptsname(master);
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    Env env = in.env();
    env["KLIVMINST"] = "0";
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        std::string v = *e;
        if (!env.count(v.substr(0, v.find('=')))) envs.push_back(v);
    }
    for (auto &[k, v] : env) envs.push_back(k + "=" + v);
    std::vector<std::string> args = {bin("tests/progs/reqtest"), kUnits, "auth"};
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    auto read_until = [&](const std::string &what) {
        std::string got;
        for (int i = 0; i < 600 && got.find(what) == std::string::npos; i++) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char b[256];
                ssize_t n = read(master, b, sizeof b);
                if (n > 0) got.append(b, (size_t)n);
            }
        }
        return got;
    };
    EXPECT_TRUE(has(read_until("User for Serial#[64016] : "), "User for"));
    ASSERT_EQ(write(master, "alice\n", 6), 6);
    EXPECT_TRUE(has(read_until("Password : "), "Password : "));
    termios t{};
    bool echo_off = false;
    for (int i = 0; i < 100 && !echo_off; i++) {   // the prompt is written just before echo goes off
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        echo_off = !(t.c_lflag & ECHO);
        if (!echo_off) poll(nullptr, 0, 20);
    }
    EXPECT_TRUE(echo_off);
    kill(pid, SIGTERM);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO);
    close(slave);
    close(master);
}
