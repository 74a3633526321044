// vpshow -g of a group of 1,024 devices across two arrays: two managers on
// loopback in front of arraysim, the command run to its end, and the same
// group with -l (the local half only).
//
// The requests are counted at the managers: one counting run of each form
// with the managers tracing every request (level 5, unbuffered), whose trace
// lines carry the command's process id (instance 0) or are the requests its
// peer served (instance 1); the simulator's counter of command blocks
// cross-checks the array requests. The managers then go back to their
// production trace settings for the timed runs.
//
// The floor is what those requests need at the least, measured in the same
// run right after each timed run: per configuration pass a bare reply of as
// many rows (a process of its own streaming the rows on local datagram
// sockets), per further request the command sent to its manager one bare
// local-channel round trip to instance 0 (a query it answers at once), per
// request the peer instance served one loopback UDP round trip of the same
// size to a bare echo process, and per array request one command-block
// exchange with the simulator (write and read back, from this process on
// the command device). Five runs: min, median and max of the wall times,
// the floors and their ratio. Then where the time goes: each kind of
// request sent from this process through the request library, alternating
// per device with its own floor.
//
//   vpshow_bench [devices]
#include <dirent.h>
#include <fcntl.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "groupsite.h"
#include "spawnutil.h"
#include "manager/klivmc.h"
#include "manager/peermsg.h"
#include "manager/rdcfgmsg.h"
#include "mgrinst.h"
#include "platform/instenv.h"
#include "requests/grpctx.h"
#include "requests/pairqry.h"

namespace {

using bench::clk;
using bench::ms_since;

// The trace file of an instance's daemon (klivm_<pid>_trc.txt below its log
// directory); "" when there is none.
std::string trace_file(const e2e::TempRoot &root, int inst) {
    std::string base = root.file("KLIVM/log" + std::to_string(inst) + "/curlog");
    DIR *d = opendir(base.c_str());
    if (!d) return "";
    std::string found;
    while (dirent *e = readdir(d)) {
        std::string sub = e->d_name;
        if (sub.rfind("klivmlog_", 0) != 0) continue;
        std::string dir = base + "/" + sub;
        DIR *d2 = opendir(dir.c_str());
        if (!d2) continue;
        while (dirent *f = readdir(d2)) {
            std::string n = f->d_name;
            if (n.rfind("klivm_", 0) == 0 && n.size() > 8 && n.compare(n.size() - 8, 8, "_trc.txt") == 0)
                found = dir + "/" + n;
        }
        closedir(d2);
    }
    closedir(d);
    return found;
}

long file_size(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// The requests of one vpshow run as its managers saw them.
struct Counts {
    // at instance 0, from the command: configuration passes, array requests
    // on its own array, remote configuration reads, array requests on the
    // remote array.
    size_t cfg = 0, getldev = 0, showpair = 0, rcfg = 0, rgetldev = 0, rshowpair = 0;
    // at instance 1, from its peer: configuration reads and array requests.
    size_t peer_cfg = 0, peer_getldev = 0, peer_showpair = 0;
    // at the simulator: command blocks written.
    long sim_blocks = -1;
    size_t local_trips() const { return cfg + getldev + showpair + rcfg + rgetldev + rshowpair; }
    size_t udp_trips() const { return peer_cfg + peer_getldev + peer_showpair; }
    size_t exchanges() const { return getldev + showpair + peer_getldev + peer_showpair; }
};

long sim_blocks(mgrtest::Inst &in) {
    std::string out = in.sim().ctl("counters").out;
    size_t at = out.find("blocks=");
    return at == std::string::npos ? -1 : atol(out.c_str() + at + 7);
}

struct Bench {
    mgrtest::Inst &in;
    std::vector<std::string> env;
    std::string link;

    int vpshow(bool local_only, pid_t *pid = nullptr) {
        std::vector<std::string> av{link, "-g", "G"};
        if (local_only) av.push_back("-l");
        return bench::spawn(av, env, pid);
    }
    // klivctl's trace settings of the manager: the first setting shows the
    // maintenance warning and asks again, so the settings come once more on
    // standard input.
    bool trace(int inst, const std::string &level, const std::string &buffered) {
        e2e::Env e = in.env();
        e["KLIVMINST"] = std::to_string(inst);
        e2e::Result r = e2e::run({e2e::bin("bin/klivctl"), "-c", "-l", level, "-b", buffered}, e,
                                 "-c -l " + level + " -b " + buffered + "\n-q\n", 60000);
        return r.status == 0;
    }
    // One run of vpshow with both managers tracing every request.
    bool count(bool local_only, Counts &c) {
        std::string t0 = trace_file(in.root(), 0), t1 = trace_file(in.root(), 1);
        if (t0.empty() || t1.empty()) return false;
        if (!trace(0, "5", "n") || !trace(1, "5", "n")) return false;
        long at0 = file_size(t0), at1 = file_size(t1);
        in.sim().ctl("counters clear");
        pid_t pid = 0;
        int st = vpshow(local_only, &pid);
        c.sim_blocks = sim_blocks(in);
        bool back = trace(0, "4", "y") && trace(1, "4", "y");
        if (st != 0 || !back) return false;
        std::string a = e2e::slurp(t0).substr((size_t)at0), b = e2e::slurp(t1).substr((size_t)at1);
        std::string p = std::to_string(pid) + "\n";
        c.cfg = count_of(a, "L_RDCFG:PID " + p);
        c.getldev = count_of(a, "L_CMD(160):PID " + p);
        c.showpair = count_of(a, "L_CMD(32):PID " + p);
        c.rcfg = count_of(a, " PID:" + p);   // " R_RDCFG from command hdl:.. incno:.. PID:<pid>"
        c.rgetldev = count_of(a, "R_CMD(160):PID " + p);
        c.rshowpair = count_of(a, "R_CMD(32):PID " + p);
        c.peer_cfg = count_of(b, "R_RDCFG incno:");
        c.peer_getldev = count_of(b, "R_CMD(REQ)(160) incno:");
        c.peer_showpair = count_of(b, "R_CMD(REQ)(32) incno:");
        return true;
    }
};

// A bare reply in several messages: a process of its own that answers a
// request datagram (row count and row size) with that many datagrams on
// local datagram sockets bound to paths, as a configuration read's rows
// come, waiting for room when the reader's queue is full.
class RowStream {
  public:
    explicit RowStream(const std::string &dir) : mine_(dir + "/bench.sock"), theirs_(dir + "/rows.sock") {
        int sfd = bound(theirs_);
        fd_ = bound(mine_);
        if (sfd < 0 || fd_ < 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            uint8_t buf[CM_MSG_MAX];
            for (;;) {
                sockaddr_un from{};
                socklen_t fl = sizeof from;
                uint32_t req[2];
                if (recvfrom(sfd, req, sizeof req, 0, (sockaddr *)&from, &fl) != (ssize_t)sizeof req || req[0] == 0)
                    _exit(0);
                memset(buf, 0, sizeof buf);
                for (uint32_t i = 0; i < req[0]; i++)
                    if (sendto(sfd, buf, req[1], 0, (sockaddr *)&from, fl) != (ssize_t)req[1]) _exit(1);
            }
        }
        close(sfd);
    }
    ~RowStream() {
        if (pid_ > 0) {
            uint32_t stop[2] = {0, 0};
            send_to(stop);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
        unlink(mine_.c_str());
        unlink(theirs_.c_str());
    }
    bool ok() const { return pid_ > 0; }
    // One request and its rows.
    bool rows(uint32_t count, uint32_t size) {
        uint32_t req[2] = {count, size};
        if (!send_to(req)) return false;
        uint8_t buf[CM_MSG_MAX];
        for (uint32_t i = 0; i < count; i++)
            if (recv(fd_, buf, sizeof buf, 0) != (ssize_t)size) return false;
        return true;
    }

  private:
    static int bound(const std::string &path) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (path.size() >= sizeof sa.sun_path) return -1;
        memcpy(sa.sun_path, path.c_str(), path.size() + 1);
        int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0 || bind(s, (sockaddr *)&sa, sizeof sa) != 0) return -1;
        return s;
    }
    bool send_to(const uint32_t (&req)[2]) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        memcpy(sa.sun_path, theirs_.c_str(), theirs_.size() + 1);
        return sendto(fd_, req, sizeof req, 0, (sockaddr *)&sa, sizeof sa) == (ssize_t)sizeof req;
    }
    std::string mine_, theirs_;
    int fd_ = -1;
    pid_t pid_ = -1;
};

// The floor's parts: a bare local-channel round trip to instance 0 (a query
// it answers at once), a bare reply of many rows, a loopback UDP round trip
// to a bare echo process, and a command-block exchange with the simulator
// from this process.
struct Floor {
    bench::UdpEcho udp;
    RowStream stream;
    uint32_t rows = 0;   // rows of one configuration pass, as the manager answered them

    explicit Floor(const std::string &dir) : stream(dir) {}
    bool local_trip() {
        alignas(8) unsigned char m[QRY2_SIZE] = {};
        return cm_sndrcv(m, 0, L_QRY2, QRY2_SIZE, m) == 0;
    }
    bool config_pass() { return stream.rows(rows, RDCFG_SIZE); }
    bool udp_trip(size_t size) { return udp.round_trip(size); }
    bool exchange() { return bench::exchange(0x1000) == 0; }

    // The floor of the counted requests, in milliseconds; -1 when a part
    // failed. The peer's requests travel in datagrams of their own sizes.
    double run(const Counts &c) {
        auto t0 = clk::now();
        for (size_t i = 0; i < c.cfg; i++)
            if (!config_pass()) return -1;
        for (size_t i = 0; i < c.local_trips() - c.cfg; i++)
            if (!local_trip()) return -1;
        for (size_t i = 0; i < c.peer_cfg; i++)
            if (!udp_trip(sizeof(rread_cfg_t))) return -1;
        for (size_t i = 0; i < c.peer_getldev + c.peer_showpair; i++)
            if (!udp_trip(sizeof(rpprc_cmd_t))) return -1;
        for (size_t i = 0; i < c.exchanges(); i++)
            if (!exchange()) return -1;
        return ms_since(t0);
    }
};

void print_counts(const char *what, const Counts &c) {
    printf("%s: requests counted at the managers\n", what);
    printf("  instance 0 from vpshow: %zu configuration passes, %zu GETLDEV, %zu SHOWPAIR, %zu remote configuration, "
           "%zu remote GETLDEV, %zu remote SHOWPAIR\n",
           c.cfg, c.getldev, c.showpair, c.rcfg, c.rgetldev, c.rshowpair);
    printf("  instance 1 from its peer: %zu configuration, %zu GETLDEV, %zu SHOWPAIR; simulator: %ld command blocks\n",
           c.peer_cfg, c.peer_getldev, c.peer_showpair, c.sim_blocks);
    printf("  floor: %zu local round trips, %zu UDP round trips, %zu simulator exchanges\n", c.local_trips(),
           c.udp_trips(), c.exchanges());
}

}  // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1024;
    if (n < 1 || n > 2000) n = 1024;
    // Room for the trace lines of the counting runs.
    bench::GroupSite site;
    if (!site.start(n, true, {{"KLIVM_TRCSZ", "268435456"}})) {
        fprintf(stderr, "the managers did not start\n");
        return 1;
    }
    mgrtest::Inst &in = *site.in;
    Bench b{in, {}, in.root().file("vpshow")};
    for (auto &[k, v] : in.env()) b.env.push_back(k + "=" + v);
    b.env.push_back("KLIVMINST=0");
    if (symlink(e2e::bin("bin/arrscan").c_str(), b.link.c_str()) != 0) return 1;

    Counts both, local;
    if (!b.count(false, both) || !b.count(true, local)) {
        fprintf(stderr, "the counting runs failed\n");
        return 1;
    }

    // This process: the simulator's command device as unit 0 (under an
    // instance number of its own), then the local channel of instance 0.
    for (auto &[k, v] : in.env()) setenv(k.c_str(), v.c_str(), 1);
    set_inst_no(7);
    bench::Run r;
    {
        // The attach's log lines stay out of the figures.
        fflush(stderr);
        int saved = dup(2), null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        int rc = bench::open_unit(r, "/dev/sim/64015-01ff");
        fflush(stderr);
        if (saved >= 0) dup2(saved, 2);
        if (rc != 0) {
            fprintf(stderr, "the command device did not open\n");
            return 1;
        }
    }
    set_inst_no(0);
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return 1;
    }
    // The group as the manager answers it: the rows of one configuration
    // pass for the floor, and the group context of the breakdown below.
    pairopt_t popt{};
    popt.sel_mode = 1;
    popt.mu = -1;
    snprintf(popt.group, sizeof popt.group, "G");
    grpctx_t *ctx = nullptr;
    double us_cfg = 0;
    {
        auto t0 = clk::now();
        if (l_rdcfg(&ctx, &popt, "vpshow_bench") != 0) {
            fprintf(stderr, "the configuration read failed\n");
            return 1;
        }
        us_cfg = ms_since(t0) * 1000.0;
    }
    Floor f(r.root.path());
    f.rows = (uint32_t)ctx->dev_count;
    if (!f.udp.ok() || !f.stream.ok() || !f.local_trip() || !f.config_pass() || !f.udp_trip(sizeof(rpprc_cmd_t)) ||
        !f.exchange()) {
        fprintf(stderr, "a part of the floor failed\n");
        return 1;
    }

    bench::Series wall[2], floor[2], ratio[2];
    for (int run = 0; run < 5; run++) {
        for (int l = 0; l < 2; l++) {
            auto t0 = clk::now();
            int st = b.vpshow(l == 1);
            double ms = ms_since(t0);
            if (st != 0) {
                fprintf(stderr, "vpshow exited %d\n", st);
                return 1;
            }
            double fl = f.run(l ? local : both);
            if (fl < 0) {
                fprintf(stderr, "a part of the floor failed\n");
                return 1;
            }
            wall[l].add(ms);
            floor[l].add(fl);
            ratio[l].add(ms / fl);
        }
    }
    // Where the time goes: each kind of request of the walk sent from this
    // process through the request library, against the floor's parts.
    // Each kind in turn with its own floor, alternating per device so that
    // a change of the machine's load falls on both alike.
    struct Kind {
        const char *name;
        int (*f)(grpctx_t *, int);
        bool remote, array;
        double us = 0, floor_us = 0;
    } kinds[] = {{"GETLDEV", req_getldev, false, true},
                 {"SHOWPAIR", req_showpair, false, true},
                 {"remote configuration", r_rdcfg, true, false},
                 {"remote GETLDEV", req_getldev_remote, true, true},
                 {"remote SHOWPAIR", req_showpair_remote, true, true}};
    for (auto &k : kinds) {
        double t = 0, tf = 0;
        for (int i = 0; i < ctx->dev_count; i++) {
            auto t0 = clk::now();
            bool ok = k.f(ctx, i) == 0;
            auto t1 = clk::now();
            ok = ok && f.local_trip() &&
                 (!k.remote || f.udp_trip(k.array ? sizeof(rpprc_cmd_t) : sizeof(rread_cfg_t))) &&
                 (!k.array || f.exchange());
            auto t2 = clk::now();
            if (!ok) {
                fprintf(stderr, "%s failed\n", k.name);
                return 1;
            }
            t += std::chrono::duration<double, std::micro>(t1 - t0).count();
            tf += std::chrono::duration<double, std::micro>(t2 - t1).count();
        }
        k.us = t / ctx->dev_count;
        k.floor_us = tf / ctx->dev_count;
    }
    free_grpctx(ctx);

    printf("%d devices across two arrays, 5 runs\n", n);
    print_counts("vpshow -g G", both);
    bench::print_line("wall time", wall[0], "ms");
    bench::print_line("floor", floor[0], "ms");
    bench::print_line("ratio", ratio[0], "");
    print_counts("vpshow -g G -l", local);
    bench::print_line("wall time", wall[1], "ms");
    bench::print_line("floor", floor[1], "ms");
    bench::print_line("ratio", ratio[1], "");
    double us_pass = bench::mean_ns(5, [&] { return f.config_pass(); }) / 1000.0;
    printf("one request of each kind from this process, mean us (its floor): configuration read %.0f (two bare "
           "replies of %u rows: %.0f)\n",
           us_cfg, f.rows, 2 * us_pass);
    for (auto &k : kinds) printf("  %-22s %8.1f (%8.1f)  ratio %.2f\n", k.name, k.us, k.floor_us, k.us / k.floor_us);
    cm_close();
    return 0;
}
