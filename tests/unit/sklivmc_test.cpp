// Mailslot names, socket paths, the peer-slot table and message reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "manager/klivmc.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/sklivfl.h"
#include "platform/sklivmc.h"

namespace {

class Root : public ::testing::Test {
  protected:
    void SetUp() override {
        char t[] = "/tmp/sklivmc_XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
        setenv("KLIVM_ROOT", t, 1);
        osd_root_reset();
    }
    void TearDown() override { osd_rmtree(dir_.c_str()); }
    std::string dir_;
};

size_t count_of_text(const std::string &t, const std::string &w) {
    size_t n = 0;
    for (size_t p = t.find(w); p != std::string::npos; p = t.find(w, p + 1)) n++;
    return n;
}

cm_addr_t addr(const char *name) {
    cm_addr_t a{};
    a.kind = 1;
    snprintf(a.name, sizeof a.name, "%s", name);
    return a;
}

}  // namespace

TEST(MailslotName, DomainAndInstanceRunTogether) {
    cm_addr_t a, b;
    set_inst_no(23);
    cm_mgrname(1, 23, &a);
    set_inst_no(3);
    cm_mgrname(12, 3, &b);
    EXPECT_STREQ(a.name, "\\\\.\\mailslot\\lcmep123");
    EXPECT_STREQ(a.name, b.name);
    set_inst_no(-1);
    cm_mgrname(0, -1, &a);
    EXPECT_STREQ(a.name, "\\\\.\\mailslot\\lcmep");
    EXPECT_EQ(a.kind, 1);
}

TEST(MailslotName, ClientPid) {
    cm_addr_t a = addr("\\\\.\\mailslot\\lcmcl01_65f0a1b2_4711");
    EXPECT_EQ(cm_addr_pid(&a), 4711);
}

// The process id is the number after the last '_' of the name.
TEST(MailslotName, ClientPidForms) {
    struct {
        const char *name;
        int pid;
    } cases[] = {{"lcmcl_65f0a1b2_17", 17}, {"lcmcl_17", 17}, {"lcmcl", 0}, {"lcmcl_65f0a1b2_", 0}, {"", 0}};
    for (const auto &c : cases) EXPECT_EQ(cm_addr_pid_of(c.name), c.pid) << c.name;
    char full[CM_ADDR_NAME];   // a name that fills the field, without a NUL
    memset(full, '1', sizeof full);
    full[CM_ADDR_NAME - 3] = '_';
    EXPECT_EQ(cm_addr_pid_of(full), 11);
}

TEST_F(Root, SocketPathFromLastComponent) {
    char p[CM_PATH_MAX];
    cm_addr_t a = addr("\\\\.\\mailslot\\lcmep01");
    ASSERT_EQ(cm_addr_path(&a, p), 0);
    EXPECT_EQ(std::string(p), dir_ + "/KLIVM/run/mgr/lcmep01");   // the manager's own directory
    cm_addr_t cl = addr("\\\\.\\mailslot\\lcmcl01_5f_77");
    ASSERT_EQ(cm_addr_path(&cl, p), 0);
    EXPECT_EQ(std::string(p), dir_ + "/KLIVM/run/cli/lcmcl01_5f_77");   // the commands' directory
    for (const char *bad : {"\\\\.\\mailslot\\", "\\\\.\\mailslot\\..", "x/.."}) {
        cm_addr_t b = addr(bad);
        EXPECT_EQ(cm_addr_path(&b, p), -1) << bad;
    }
    cm_addr_t unterminated;
    unterminated.kind = 1;
    memset(unterminated.name, 'a', sizeof unterminated.name);
    EXPECT_EQ(cm_addr_path(&unterminated, p), -1);
}

TEST(ErrorTable, ReadAndWriteContexts) {
    EXPECT_EQ(cm_werr_read(EAGAIN), WERR_NO_DATA);
    EXPECT_EQ(cm_werr_write(EAGAIN), WERR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(cm_werr_read(EBADF), WERR_INVALID_HANDLE);
    EXPECT_EQ(cm_werr_write(ENOMEM), WERR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(cm_werr_write(ENOBUFS), WERR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(cm_werr_read(ECONNREFUSED), 0);
}

TEST_F(Root, ManagerEndpointStaleSocketAndAlive) {
    setenv("KLIVMINST", "4", 1);
    set_inst_no(4);
    // A socket file left by a dead process.
    std::string run = dir_ + "/KLIVM/run/mgr";
    ASSERT_EQ(osd_mkdirp(run.c_str(), 0755), 0);
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    snprintf(sa.sun_path, sizeof sa.sun_path, "%s/lcmep04", run.c_str());
    ASSERT_EQ(bind(s, (sockaddr *)&sa, sizeof sa), 0);
    close(s);
    EXPECT_EQ(scmclalive(0, 4), 0);

    static cm_lep_t lep;
    ASSERT_EQ(scmclepcr(&lep), 0);
    EXPECT_STREQ(cm_mgr_addr()->name, "\\\\.\\mailslot\\lcmep04");
    EXPECT_STREQ(cm_client_prefix(), "\\\\.\\mailslot\\lcmcl04_");
    EXPECT_EQ(scmclalive(0, 4), 1);
    struct stat st;
    ASSERT_EQ(stat(sa.sun_path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // A second manager of the same instance cannot take the live socket.
    static cm_lep_t second;
    EXPECT_EQ(scmclepcr(&second), -1);
    EXPECT_EQ(scmclalive(0, 4), 1);

    // A message whose size differs from 128 + body length is refused.
    int c = socket(AF_UNIX, SOCK_DGRAM, 0);
    unsigned char msg[200] = {};
    int32_t len = 100;  // 228 announced, 200 sent
    memcpy(msg + 124, &len, 4);
    ASSERT_EQ(sendto(c, msg, sizeof msg, 0, (sockaddr *)&sa, sizeof sa), (ssize_t)sizeof msg);
    unsigned char buf[CM_MSG_MAX];
    int ticks = 0;
    EXPECT_EQ(scmclio(CMIO_RDRECV, &lep, buf, &ticks), -1);
    len = 72;
    memcpy(msg + 124, &len, 4);
    ASSERT_EQ(sendto(c, msg, sizeof msg, 0, (sockaddr *)&sa, sizeof sa), (ssize_t)sizeof msg);
    EXPECT_EQ(scmclio(CMIO_RDRECV, &lep, buf, &ticks), 0);
    EXPECT_EQ(lep.src_cred.valid, 1);
    EXPECT_EQ(lep.src_cred.pid, getpid());
    EXPECT_STREQ(lep.src_path, "");  // an unnamed sender
    close(c);

    scmclcloseall(&lep);
    EXPECT_EQ(scmclalive(0, 4), 0);
    EXPECT_NE(access(sa.sun_path, F_OK), 0);  // the socket file went with the endpoint
}

namespace {
// The manager's replies go to the client of mailslot name a, its socket
// held as at a request's receipt; false when there is no socket to hold.
bool aim(cm_lep_t &lep, const cm_addr_t &a) {
    lep.peer = a;
    lep.reply_to = scmcl_hold(&a, geteuid());
    return lep.reply_to != nullptr;
}
}  // namespace

TEST_F(Root, PeerSlotsReusedInTurn) {
    setenv("KLIVM_EVERYCLI", "1", 1);
    static cm_lep_t lep;
    set_inst_no(-1);
    ASSERT_EQ(scmclepcr(&lep), 0);
    struct stat st;
    char mp[CM_PATH_MAX];
    ASSERT_EQ(cm_addr_path(&lep.own, mp), 0);
    ASSERT_EQ(stat(mp, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    unsetenv("KLIVM_EVERYCLI");
    // 22 peers, every one a real socket; the 21st and 22nd reuse slots 0 and 1.
    int fds[22];
    for (int i = 0; i < 22; i++) {
        char name[64];
        snprintf(name, sizeof name, "\\\\.\\mailslot\\lcmcl_1_%d", 100 + i);
        cm_addr_t a = addr(name);
        char p[CM_PATH_MAX];
        ASSERT_EQ(cm_addr_path(&a, p), 0);
        fds[i] = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        snprintf(sa.sun_path, sizeof sa.sun_path, "%s", p);
        ASSERT_EQ(bind(fds[i], (sockaddr *)&sa, sizeof sa), 0);
        ASSERT_TRUE(aim(lep, a));
        unsigned char msg[CM_HDR_SIZE] = {};
        int ticks = 0;
        ASSERT_EQ(scmclio(CMIO_SEND, &lep, msg, &ticks), 0);
        if (i < 20) {
            EXPECT_STREQ(lep.peers->slot[i].addr.name, name);
        } else {
            EXPECT_STREQ(lep.peers->slot[i - 20].addr.name, name);
        }
        EXPECT_EQ(lep.peers->count, i < 20 ? i + 1 : 20);
        EXPECT_EQ(recv(fds[i], msg, sizeof msg, MSG_DONTWAIT), (ssize_t)CM_HDR_SIZE);
    }
    EXPECT_EQ(lep.evict, 2);
    // A write to a peer that went away fails and frees its slot.
    close(fds[5]);
    char name[64];
    snprintf(name, sizeof name, "\\\\.\\mailslot\\lcmcl_1_%d", 105);
    ASSERT_TRUE(aim(lep, addr(name)));
    unsigned char msg[CM_HDR_SIZE] = {};
    int ticks = 0;
    EXPECT_EQ(scmclio(CMIO_SEND, &lep, msg, &ticks), -1);
    EXPECT_EQ(lep.peers->count, 19);
    for (int i = 0; i < 22; i++)
        if (i != 5) close(fds[i]);
    scmclcloseall(&lep);
}

namespace {
std::string g_logged;
int keep_log(const char *t) {
    g_logged += t;
    return 1;
}

// A client's socket bound at the path of mailslot name (its address into a),
// that reads only when a test makes it; -1 when it could not be made.
int bound_client(const char *name, cm_addr_t &a) {
    a = addr(name);
    char p[CM_PATH_MAX];
    if (cm_addr_path(&a, p) != 0) return -1;
    int c = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    snprintf(sa.sun_path, sizeof sa.sun_path, "%s", p);
    if (c >= 0 && bind(c, (sockaddr *)&sa, sizeof sa) != 0) {
        close(c);
        return -1;
    }
    return c;
}
}  // namespace

// The manager's reply to a client whose queue is full waits its bound once;
// later replies to that client are dropped at once, until one finds room.
TEST_F(Root, RepliesToAClientThatStopsReading) {
    static cm_lep_t lep;
    set_inst_no(-1);
    ASSERT_EQ(scmclepcr(&lep), 0);
    dg_set_hooks(keep_log, keep_log);
    g_logged.clear();
    scmcl_set_reply_tries(2);
    cm_addr_t a;
    int c = bound_client("\\\\.\\mailslot\\lcmcl_1_4242", a);
    ASSERT_GE(c, 0);
    ASSERT_TRUE(aim(lep, a));
    unsigned char msg[CM_HDR_SIZE] = {};
    int ticks = 0, sent = 0;
    while (sent < 1000 && scmclio(CMIO_SEND, &lep, msg, &ticks) == 0) sent++;
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 1000);   // the queue filled and the next reply was dropped
    EXPECT_EQ(count_of_text(g_logged, "stays full: reply dropped]"), 1u) << g_logged;
    for (int i = 0; i < 3; i++) EXPECT_EQ(scmclio(CMIO_SEND, &lep, msg, &ticks), -1);
    EXPECT_EQ(count_of_text(g_logged, "stays full: reply dropped]"), 1u) << g_logged;
    EXPECT_EQ(count_of_text(g_logged, "is dead"), 0u) << g_logged;
    // The client reads one: the next reply goes, and so does the wait.
    ASSERT_EQ(recv(c, msg, sizeof msg, MSG_DONTWAIT), (ssize_t)CM_HDR_SIZE);
    EXPECT_EQ(scmclio(CMIO_SEND, &lep, msg, &ticks), 0);
    EXPECT_EQ(scmclio(CMIO_SEND, &lep, msg, &ticks), -1);
    scmcl_set_reply_tries(0);
    dg_set_hooks(nullptr, nullptr);
    close(c);
    scmclcloseall(&lep);
}

// The probe of a client's socket answers for the socket named each time:
// one that is bound, one never bound, one whose owner closed it (its file
// left behind), in any order; also on a thread that starts probing while
// its standard input is closed and has it opened again on something else.
TEST_F(Root, ProbeAnswersForEachSocketInTurn) {
    static cm_lep_t lep;
    set_inst_no(-1);
    ASSERT_EQ(scmclepcr(&lep), 0);   // the directory of the sockets
    cm_addr_t live, other, closed;
    int fl = bound_client("\\\\.\\mailslot\\lcmcl_1_5101", live);
    int fo = bound_client("\\\\.\\mailslot\\lcmcl_1_5102", other);
    int fc = bound_client("\\\\.\\mailslot\\lcmcl_1_5103", closed);
    ASSERT_GE(fl, 0);
    ASSERT_GE(fo, 0);
    ASSERT_GE(fc, 0);
    close(fc);
    const cm_addr_t never = addr("\\\\.\\mailslot\\lcmcl_1_5104");
    const struct {
        const cm_addr_t *who;
        int want;
    } steps[] = {{&live, 0}, {&never, -1}, {&live, 0}, {&closed, -1}, {&other, 0}, {&other, 0}, {&closed, -1}, {&live, 0}};
    auto run = [&] {
        int i = 0;
        for (const auto &st : steps) EXPECT_EQ(scmclprobe(st.who, 0, 0), st.want) << "step " << i++;
    };
    run();
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    std::thread([&] {
        EXPECT_EQ(scmclprobe(&live, 0, 0), 0);
        ASSERT_EQ(dup2(fo, 0), 0);   // descriptor 0 is now another socket
        run();
    }).join();
    ASSERT_EQ(dup2(saved, 0), 0);
    close(saved);
    // The socket that stood in for standard input was left as it was bound.
    sockaddr_un peer{};
    socklen_t len = sizeof peer;
    EXPECT_NE(getpeername(fo, (sockaddr *)&peer, &len), 0);
    EXPECT_EQ(scmclprobe(&closed, 7, 0), 7);
    close(fl);
    close(fo);
    scmclcloseall(&lep);
}

// Replies that clients leave unread fill the manager's own send buffer: a
// reply that finds no room there is dropped at once (waiting would not make
// room), also when an earlier look at the buffer found room and the replies
// since used it up.
TEST_F(Root, RepliesWhenTheOwnBufferIsFull) {
    static cm_lep_t lep;
    set_inst_no(-1);
    ASSERT_EQ(scmclepcr(&lep), 0);
    int small = 16384;   // the kernel makes it 32 KB: about 14 full-size datagrams
    ASSERT_EQ(setsockopt(lep.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    dg_set_hooks(keep_log, keep_log);
    g_logged.clear();
    scmcl_set_reply_tries(1);
    cm_addr_t aa, ab;
    int ca = bound_client("\\\\.\\mailslot\\lcmcl_1_4343", aa), cb = bound_client("\\\\.\\mailslot\\lcmcl_1_4344", ab);
    ASSERT_GE(ca, 0);
    ASSERT_GE(cb, 0);
    unsigned char msg[CM_MSG_MAX] = {};
    const int32_t body = CM_MSG_MAX - CM_HDR_SIZE;
    memcpy(msg + 124, &body, sizeof body);
    int ticks = 0;
    // The first client's queue fills while the buffer still has room.
    ASSERT_TRUE(aim(lep, aa));
    int to_a = 0;
    while (to_a < 100 && scmclio(CMIO_SEND, &lep, msg, &ticks) == 0) to_a++;
    EXPECT_EQ(count_of_text(g_logged, "stays full: reply dropped]"), 1u) << g_logged;
    EXPECT_EQ(count_of_text(g_logged, "send buffer full"), 0u) << g_logged;
    // The second client's replies take the rest, then the buffer is full.
    ASSERT_TRUE(aim(lep, ab));
    int to_b = 0;
    while (to_b < 100 && scmclio(CMIO_SEND, &lep, msg, &ticks) == 0) to_b++;
    EXPECT_GT(to_b, 0);
    EXPECT_LT(to_a + to_b, 20);
    EXPECT_EQ(count_of_text(g_logged, "ERROR:scmcwrpipe[send buffer full of unread replies: reply to '" +
                                          std::string(ab.name) + "' dropped]"),
              1u)
        << g_logged;
    EXPECT_EQ(count_of_text(g_logged, "stays full: reply dropped]"), 1u) << "the second client is not waited for";
    // The first client reads all its replies: there is room again.
    while (recv(ca, msg, sizeof msg, MSG_DONTWAIT) > 0) {
    }
    memcpy(msg + 124, &body, sizeof body);
    EXPECT_EQ(scmclio(CMIO_SEND, &lep, msg, &ticks), 0);
    scmcl_set_reply_tries(0);
    dg_set_hooks(nullptr, nullptr);
    close(ca);
    close(cb);
    scmclcloseall(&lep);
}

namespace {
// A datagram socket bound at path; -1 when it cannot be.
int bind_path(const std::string &path) {
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    if (s >= 0 && bind(s, (sockaddr *)&sa, sizeof sa) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The bits of the commands' socket names as a test fixes them, random again
// at the end of the scope.
struct FixedBits {
    FixedBits(uint64_t first, uint64_t step) { scmcl_fix_name_bits(1, first, step); }
    ~FixedBits() { scmcl_fix_name_bits(0, 0, 0); }
};
}  // namespace

// A command's socket takes a name that no other user can foresee. A name
// that is taken all the same, by an entry of any kind, is left as it was and
// a fresh one is tried at once; when every name tried is taken, the attach
// gives up at once and says that the name was taken, and by whom, not that
// no manager answers.
TEST_F(Root, TakenNamesOfACommandsSocketAreLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the entries to another user";
    setenv("KLIVMINST", "4", 1);
    set_inst_no(4);
    static cm_lep_t mgr;
    ASSERT_EQ(scmclepcr(&mgr), 0);   // the manager, and the commands' directory
    const std::string cli = dir_ + "/KLIVM/run/cli", kept = dir_ + "/kept";
    ASSERT_EQ(osd_mkdirp(cli.c_str(), 01770), 0);
    {
        FILE *f = fopen(kept.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("root's\n", f);
        fclose(f);
    }
    std::vector<int> live;
    const struct {
        const char *what;
        std::function<bool(const std::string &)> make;
    } kinds[] = {
        {"file", [](const std::string &p) { return close(open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644)) == 0; }},
        {"directory", [](const std::string &p) { return mkdir(p.c_str(), 0755) == 0; }},
        {"link to a file of root's", [&](const std::string &p) { return symlink(kept.c_str(), p.c_str()) == 0; }},
        {"link to nothing", [&](const std::string &p) { return symlink((dir_ + "/none").c_str(), p.c_str()) == 0; }},
        {"FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"socket of an ended process", [](const std::string &p) { return close(bind_path(p)) == 0; }},
        {"socket that is bound",
         [&](const std::string &p) {
             live.push_back(bind_path(p));
             return live.back() >= 0;
         }},
    };
    // Another user's entry of each kind at the names of bits 1, 2, ... (for
    // this second and the next: the name holds the time).
    auto name_at = [&](unsigned t, uint64_t bits) {
        char n[CM_ADDR_NAME * 2];
        snprintf(n, sizeof n, "%s/lcmcl04_%x.%016llx_%d", cli.c_str(), t, (unsigned long long)bits, (int)getpid());
        return std::string(n);
    };
    const unsigned now = (unsigned)(time(nullptr));
    struct Seen {
        std::string path, what;
        ino_t ino;
        mode_t mode;
    };
    std::vector<Seen> seen;
    for (unsigned t : {now, now + 1})
        for (size_t k = 0; k < sizeof kinds / sizeof kinds[0]; k++) {
            const std::string p = name_at(t, k + 1);
            ASSERT_TRUE(kinds[k].make(p)) << kinds[k].what;
            ASSERT_EQ(lchown(p.c_str(), 65534, 65534), 0);
            struct stat st;
            ASSERT_EQ(lstat(p.c_str(), &st), 0);
            seen.push_back(Seen{p, kinds[k].what, st.st_ino, st.st_mode});
        }
    auto untouched = [&] {
        for (const auto &s : seen) {
            struct stat st;
            ASSERT_EQ(lstat(s.path.c_str(), &st), 0) << s.what;
            EXPECT_EQ(st.st_ino, s.ino) << s.what;
            EXPECT_EQ(st.st_mode, s.mode) << s.what;
            EXPECT_EQ(st.st_uid, 65534u) << s.what;
        }
        char text[16] = {};
        FILE *f = fopen(kept.c_str(), "r");
        ASSERT_NE(f, nullptr);
        EXPECT_NE(fgets(text, sizeof text, f), nullptr);
        fclose(f);
        EXPECT_STREQ(text, "root's\n");
    };

    static cm_lep_t cl;
    {
        FixedBits bits(1, 1);
        ASSERT_EQ(scmclcon(0, 4, &cl), 0);
    }
    const std::string own = cl.own.name;
    EXPECT_NE(own.find(".0000000000000008_" + std::to_string(getpid())), std::string::npos) << own;
    EXPECT_EQ(scmcltaken(nullptr), nullptr);
    untouched();
    scmclclose(&cl);

    // Every name tried taken: nothing is touched, and the attach says so.
    dg_set_hooks(keep_log, keep_log);
    g_logged.clear();
    {
        FixedBits bits(1, 0);
        EXPECT_EQ(scmclcon(0, 4, &cl), -1);
        int uid = -1;
        const char *taken = scmcltaken(&uid);
        ASSERT_NE(taken, nullptr);
        EXPECT_TRUE(taken == name_at(now, 1) || taken == name_at(now + 1, 1)) << taken;
        EXPECT_EQ(uid, 65534);
        EXPECT_EQ(cm_connect(), -1);
    }
    dg_set_hooks(nullptr, nullptr);
    EXPECT_EQ(count_of_text(g_logged, "ERROR:cm_open[scmclcon() fail] the name of this command's socket '" + cli +
                                          "/lcmcl04_"),
              1u)
        << g_logged;
    EXPECT_EQ(count_of_text(g_logged, "' was taken (by uid 65534), and so was every fresh name tried after it\n"), 1u)
        << g_logged;
    EXPECT_EQ(count_of_text(g_logged, "no manager"), 0u) << g_logged;
    untouched();
    for (int fd : live) close(fd);
    scmclcloseall(&mgr);
}

// The manager holds a request's socket only where the request's name holds
// a socket of the request's user: anything else another user may put at a
// name (a link to a socket, a link to nothing, a FIFO, a device, a folder,
// a socket of his) is held for no request, and a request of another user is
// not held at a socket of this one.
TEST_F(Root, ARequestsSocketIsHeldOnlyWhereItIsTheSendersUsers) {
    static cm_lep_t mgr;
    set_inst_no(-1);
    ASSERT_EQ(scmclepcr(&mgr), 0);   // the commands' directory
    const std::string other = dir_ + "/elsewhere.sock";
    const int elsewhere = bind_path(other);
    ASSERT_GE(elsewhere, 0);
    std::vector<int> live{elsewhere};
    auto sock = [&](const std::string &p) {
        live.push_back(bind_path(p));
        return live.back() >= 0;
    };
    const struct {
        const char *what;
        std::function<bool(const std::string &)> make;
        uid_t owner, sender;   // the entry's owner, the request's user
        bool held;
    } rows[] = {
        {"the sender's socket", sock, 0, 0, true},
        {"a socket of another user", sock, 65534, 0, false},
        {"a socket, the request another user's", sock, 0, 65534, false},
        {"a link to a socket", [&](const std::string &p) { return symlink(other.c_str(), p.c_str()) == 0; }, 0, 0, false},
        {"a link to nothing", [&](const std::string &p) { return symlink((dir_ + "/none").c_str(), p.c_str()) == 0; },
         0, 0, false},
        {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0666) == 0; }, 0, 0, false},
        {"a device", [](const std::string &p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, 0, 0,
         false},
        {"a folder", [](const std::string &p) { return mkdir(p.c_str(), 0777) == 0; }, 65534, 65534, false},
        {"nothing", [](const std::string &) { return true; }, 0, 0, false},
    };
    int k = 0;
    for (const auto &r : rows) {
        char name[64];
        snprintf(name, sizeof name, "\\\\.\\mailslot\\lcmcl_1_%d", 7000 + k++);
        const cm_addr_t a = addr(name);
        char p[CM_PATH_MAX];
        ASSERT_EQ(cm_addr_path(&a, p), 0);
        ASSERT_TRUE(r.make(p)) << r.what;
        struct stat st;
        if (lstat(p, &st) == 0) ASSERT_EQ(lchown(p, r.owner, r.owner), 0) << r.what;
        EXPECT_EQ(scmcl_hold(&a, r.sender) != nullptr, r.held) << r.what;
    }
    for (int fd : live) close(fd);
    scmclcloseall(&mgr);
}

// A reply goes to the socket its request came from, held since: not to a
// socket that took the name after the request came, whether the first one
// still runs under another name (it gets the reply) or is gone (the reply
// is dropped, counted in the log).
TEST_F(Root, ARepliesSocketIsTheOneItsRequestCameFrom) {
    static cm_lep_t lep;
    set_inst_no(-1);
    ASSERT_EQ(scmclepcr(&lep), 0);
    dg_set_hooks(keep_log, keep_log);
    g_logged.clear();
    unsigned char msg[CM_HDR_SIZE] = {};
    int ticks = 0;
    const long lost = scmcl_replies_lost();
    struct Row {
        const char *what;
        bool first_runs;   // the requester's socket still bound, moved aside
    } rows[] = {{"swapped while it runs", true}, {"gone, another at its name", false}};
    int k = 0;
    for (const auto &r : rows) {
        char name[64];
        snprintf(name, sizeof name, "\\\\.\\mailslot\\lcmcl_1_%d", 7100 + k++);
        cm_addr_t a;
        const int first = bound_client(name, a);
        ASSERT_GE(first, 0);
        ASSERT_TRUE(aim(lep, a)) << r.what;   // the request came
        char p[CM_PATH_MAX];
        ASSERT_EQ(cm_addr_path(&a, p), 0);
        if (r.first_runs) {
            ASSERT_EQ(rename(p, (std::string(p) + ".aside").c_str()), 0);
        } else {
            close(first);
            ASSERT_EQ(unlink(p), 0);
        }
        cm_addr_t b;
        const int second = bound_client(name, b);
        ASSERT_GE(second, 0);
        EXPECT_EQ(scmclio(CMIO_SEND, &lep, msg, &ticks), r.first_runs ? 0 : -1) << r.what;
        EXPECT_LT(recv(second, msg, sizeof msg, MSG_DONTWAIT), 0) << r.what;
        if (r.first_runs) {
            EXPECT_EQ(recv(first, msg, sizeof msg, MSG_DONTWAIT), (ssize_t)CM_HDR_SIZE) << r.what;
            close(first);
        }
        close(second);
    }
    EXPECT_EQ(count_of_text(g_logged, "ERROR:scmcwrpipe[the socket of '\\\\.\\mailslot\\lcmcl_1_7101' (uid " +
                                          std::to_string(geteuid()) +
                                          ") that sent the request is gone: reply dropped, " +
                                          std::to_string(lost + 1) + " so far]\n"),
              1u)
        << g_logged;
    EXPECT_EQ(scmcl_replies_lost(), lost + 1);
    dg_set_hooks(nullptr, nullptr);
    scmclcloseall(&lep);
}
