// Two manager instances on loopback in front of arraysim for a group G of
// n devices across two arrays: instance 0 on 64015, instance 1 on 64016.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "benchutil.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "manager/rdcfgmsg.h"
#include "manager/rdevt.h"
#include "manager/peermsg.h"
#include "manager/reqframe.h"
#include "groupscn.h"
#include "mgrinst.h"
#include "platform/instenv.h"
#include "platform/sklivmc.h"
#include "spawnutil.h"

namespace bench {

// The group's scenario, configurations and site (tests/e2e/groupscn.h).
using mgrtest::from_source;
using mgrtest::group_conf;
using mgrtest::group_per_target;
using mgrtest::group_scenario;
using mgrtest::GroupSite;

// The paired group site with both managers tracing (the floors are read off
// their traces) and copies that complete at once; false, said on stderr,
// when it does not come up.
inline bool start_traced_site(GroupSite &site, int n) {
    if (!site.start(n, true, {{"KLIVM_TRCSZ", "268435456"}})) {
        fprintf(stderr, "the managers did not start\n");
        return false;
    }
    for (const char *l : {"copytime 64015 0", "copytime 64016 0"})
        if (site.in->sim().ctl_line(l).find("ok") == std::string::npos) {
            fprintf(stderr, "%s refused\n", l);
            return false;
        }
    return true;
}

// klivctl's trace settings of an instance's manager: the first setting
// shows the maintenance warning and asks again, so the settings come once
// more on standard input.
inline bool set_trace(const mgrtest::Inst &in, int inst, const std::string &level, const std::string &buffered) {
    e2e::Env e = in.env();
    e["KLIVMINST"] = std::to_string(inst);
    e2e::Result r = e2e::run({e2e::bin("bin/klivctl"), "-c", "-l", level, "-b", buffered}, e,
                             "-c -l " + level + " -b " + buffered + "\n-q\n", 60000);
    return r.status == 0;
}

// Starts instance 0 and opens this process's channel to it, as a command of
// the instance would; *env the environment of the commands the benchmark
// runs. False, after saying which failed, when either does.
inline bool start_and_attach(mgrtest::Inst &in, std::vector<std::string> *env) {
    if (in.start({"0"}).status != 0) {
        fprintf(stderr, "the manager did not start:\n%s\n", in.startup_log().c_str());
        return false;
    }
    for (auto &[k, v] : in.env()) env->push_back(k + "=" + v);
    env->push_back("KLIVMINST=0");
    for (auto &[k, v] : in.env()) setenv(k.c_str(), v.c_str(), 1);
    set_inst_no(0);
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance 0\n");
        return false;
    }
    return true;
}

// n L_RDEVT round trips measured bare, the first reads of them each with
// blocks command blocks to the array: a local datagram of its size each way
// to a process that only echoes it, then the two device round trips of each
// of its command blocks to another, request after request as a command makes
// them. Milliseconds, or -1 when one fails.
inline double bare_trips(int n, int reads, int blocks = 1) {
    static DgramEcho echo;
    static EchoProc device;
    auto t0 = clk::now();
    for (int i = 0; i < n; i++) {
        if (!echo.round_trip(RDEVT_SIZE)) return -1;
        if (i >= reads) continue;
        for (int k = 0; k < blocks; k++)
            if (!device.round_trip(kWriteTrip) || !device.round_trip(kReadTrip)) return -1;
    }
    return ms_since(t0);
}

// A bare local-channel round trip to the instance this process attached
// to: a query it answers at once.
inline bool bare_local_trip() {
    alignas(8) unsigned char m[QRY2_SIZE] = {};
    return cm_sndrcv(m, 0, L_QRY2, QRY2_SIZE, m) == 0;
}

// bench::open_unit with the attach's log lines kept out of the figures
// (standard error muted meanwhile).
inline int open_unit_quietly(Run &r, const std::string &dev) {
    fflush(stderr);
    int saved = dup(2), null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    int rc = open_unit(r, dev);
    fflush(stderr);
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
    if (null >= 0) close(null);
    return rc;
}

// The floor's own ends: a unit opened on the simulator's command device dev
// (under an instance number of its own) and this process's channel to
// instance inst, as a command of that instance has. False, after saying
// which failed, when either does.
inline bool open_floor(Run &r, const std::string &dev, int inst) {
    set_inst_no(7);
    if (open_unit_quietly(r, dev) != 0) {
        fprintf(stderr, "the command device did not open\n");
        return false;
    }
    set_inst_no(inst);
    if (cm_open_nosig() != 0) {
        fprintf(stderr, "no channel to instance %d\n", inst);
        return false;
    }
    return true;
}

// Five timed runs of a command, each followed by reset() (the site as it
// was) and the floor measured right after it (floor_ms(), below 0 when a
// part failed); prints what the runs show: wall time, floor and their
// ratio (min, median, max), and the ratio line of the benchmark's table
// under measure when one is given. timed_ms, when given, is the command's
// own time of the run just made (without what command() reads around it).
// False, after saying what failed, when a run does not end with want or a
// reset or a floor fails.
inline bool five_runs(const char *name, int want, const std::function<int()> &command, const std::function<bool()> &reset,
                      const std::function<double()> &floor_ms, const char *measure = nullptr,
                      const std::function<double()> &timed_ms = nullptr) {
    Series wall, floor, ratio;
    for (int run = 0; run < 5; run++) {
        auto t0 = clk::now();
        int st = command();
        double ms = ms_since(t0);
        if (timed_ms) ms = timed_ms();
        if (st != want || !reset()) {
            fprintf(stderr, "%s exited %d\n", name, st);
            return false;
        }
        double fl = floor_ms();
        if (fl < 0) {
            fprintf(stderr, "a part of the floor failed\n");
            return false;
        }
        wall.add(ms);
        floor.add(fl);
        ratio.add(ms / fl);
    }
    print_line("wall time", wall, "ms");
    print_line("floor", floor, "ms");
    print_line("ratio", ratio, "");
    if (measure) print_ratio(measure, ratio);
    return true;
}

// The trace file of an instance's daemon (klivm_<pid>_trc.txt below its log
// directory); "" when there is none.
inline std::string trace_file(const e2e::TempRoot &root, int inst) {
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

inline long file_size(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

inline size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// A bare reply in several messages: a process of its own that answers a
// request datagram (row count and row size) with that many datagrams on
// local datagram sockets bound to paths, as a configuration read's rows
// come. Both ends wait as the suite's channel does (platform/sklivmc.cpp):
// the reader's socket takes the sender's credentials (SO_PASSCRED) and each
// row is read whole with its sender's address and credentials (recvmsg, a
// blocking read under the channel's read time-out) into a buffer of the
// largest message. The streamer does the least the rows force: it hands the
// kernel as many rows as the reader's queue takes in one call (sendmmsg,
// without waiting) and, when the queue is full, waits for room for the next
// (a blocking send under the channel's time-out of one tick, tried again);
// one row a call, as the manager sends them, lets the reader run after
// nearly every row, about a third more context switches a row.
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
                ssize_t k;
                while ((k = recvfrom(sfd, req, sizeof req, 0, (sockaddr *)&from, &fl)) < 0 &&
                       (errno == EAGAIN || errno == EINTR)) {
                    // its read time-out passed between two requests
                }
                if (k != (ssize_t)sizeof req || req[0] == 0) _exit(0);
                memset(buf, 0, sizeof buf);
                if (!send_rows(sfd, buf, req[0], req[1], from, fl)) _exit(1);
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
    pid_t pid() const { return pid_; }
    // One request and its rows.
    bool rows(uint32_t count, uint32_t size) {
        uint32_t req[2] = {count, size};
        if (!send_to(req)) return false;
        uint8_t buf[CM_MSG_MAX];
        for (uint32_t i = 0; i < count; i++)
            if (read_row(buf) != (ssize_t)size) return false;
        return true;
    }

  private:
    static int bound(const std::string &path) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (path.size() >= sizeof sa.sun_path) return -1;
        memcpy(sa.sun_path, path.c_str(), path.size() + 1);
        int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        const timeval rd{CM_RDTMO_MS / 1000, (CM_RDTMO_MS % 1000) * 1000}, wr{0, CM_WRWAIT_MS * 1000};
        if (s < 0 || bind(s, (sockaddr *)&sa, sizeof sa) != 0 ||
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &rd, sizeof rd) != 0 ||
            setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wr, sizeof wr) != 0 ||
            setsockopt(s, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) != 0)
            return -1;
        return s;
    }
    // count rows of size bytes: as many at once as there is room for, the
    // next one once there is room again.
    static bool send_rows(int fd, const uint8_t *buf, uint32_t count, uint32_t size, sockaddr_un &to, socklen_t tl) {
        constexpr unsigned kBatch = 64;
        mmsghdr mm[kBatch];
        iovec io[kBatch];
        for (unsigned k = 0; k < kBatch; k++) {
            io[k] = {const_cast<uint8_t *>(buf), size};
            mm[k] = mmsghdr{};
            mm[k].msg_hdr.msg_name = &to;
            mm[k].msg_hdr.msg_namelen = tl;
            mm[k].msg_hdr.msg_iov = &io[k];
            mm[k].msg_hdr.msg_iovlen = 1;
        }
        for (uint32_t sent = 0; sent < count;) {
            const unsigned want = count - sent < kBatch ? count - sent : kBatch;
            const int n = sendmmsg(fd, mm, want, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += (uint32_t)n;
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
            if (!send_row(fd, buf, size, to, tl)) return false;
            sent++;
        }
        return true;
    }
    // A row sent at once when there is room, else once there is.
    static bool send_row(int fd, const uint8_t *buf, uint32_t size, const sockaddr_un &to, socklen_t tl) {
        for (int tries = 0; tries < 1000; tries++) {
            const ssize_t n = sendto(fd, buf, size, (tries == 0 ? MSG_DONTWAIT : 0) | MSG_NOSIGNAL,
                                     (const sockaddr *)&to, tl);
            if (n == (ssize_t)size) return true;
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        }
        return false;
    }
    // One row with its sender's address and credentials: its length, or -1.
    ssize_t read_row(uint8_t *buf) {
        sockaddr_un from{};
        iovec iov{buf, (size_t)CM_MSG_MAX};
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(ucred))];
        msghdr mh{};
        mh.msg_name = &from;
        mh.msg_namelen = sizeof from;
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = cbuf;
        mh.msg_controllen = sizeof cbuf;
        const ssize_t n = recvmsg(fd_, &mh, MSG_TRUNC | MSG_CMSG_CLOEXEC);
        bool cred = false;
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            cred = cred || (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS);
        return cred && mh.msg_namelen > offsetof(sockaddr_un, sun_path) ? n : -1;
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

// One run of a command with the managers tracing every request (level 5,
// unbuffered) and the simulator's block counter cleared before it: what
// each instance's trace gained during the run (read as the command ends),
// the blocks written and the command's process id. The traces go back to
// level 4, buffered. Returns the command's exit status, or -1 when a trace
// could not be set or found. insts: both instances, or instance 0 alone (a
// site of one manager).
struct Counted {
    pid_t pid = 0;
    long blocks = -1;
    std::string trace[2];
    // The end of a trace line that names the command's process.
    std::string pid_end() const { return std::to_string(pid) + "\n"; }
};
inline int counted_run(mgrtest::Inst &in, const std::function<int(pid_t *)> &command, Counted &out, int insts = 2) {
    std::string t[2];
    long at[2] = {0, 0};
    for (int i = 0; i < insts; i++) {
        t[i] = trace_file(in.root(), i);
        if (t[i].empty() || !set_trace(in, i, "5", "n")) return -1;
        at[i] = file_size(t[i]);
    }
    in.sim().ctl("counters clear");
    const int st = command(&out.pid);
    out.blocks = sim_blocks(in);
    // Read as the command ends, before klivctl speaks to the managers again.
    for (int i = 0; i < insts; i++) out.trace[i] = e2e::slurp(t[i]).substr((size_t)at[i]);
    for (int i = 0; i < insts; i++)
        if (!set_trace(in, i, "4", "y")) return -1;
    return st;
}

// A command's requests sent bare, in the order its manager's trace shows
// them, each to a separate process that only echoes: per configuration pass
// (L_RDCFG) a reply of as many rows from a row streamer; per other request
// one local datagram of its size each way (L_CMD, R_CMD and remote
// configuration reads by their block sizes, any other a 384-byte query); the
// requests its peer instance served (one loopback UDP datagram of the peer
// block each way) spread evenly over the command's remote requests (over all
// its requests when it sent none), in the peer's order; and the array
// exchanges (the two device round trips of a command block each) spread
// evenly over every request but the configuration passes. Nothing goes
// through a manager or the library.
class BarePlan {
  public:
    explicit BarePlan(const std::string &dir) : stream_(dir) {}
    bool ok() const { return local_.ok() && device_.ok() && udp_.ok() && stream_.ok(); }

    // mine: the trace the command's own instance gained during its run, the
    // command alone at its instance during the window (its trace read before
    // anything else spoke to the manager): every request line is the
    // command's, also those that name no process: the unit status and event
    // reads (L_RDEVT, RDEVT_SIZE), the debug control (DGCTL_MSG_SIZE) and
    // L_QRY2 (QRY2_SIZE); peer: the other instance's trace; exchanges: the
    // command blocks the simulator saw, which go with the request the trace
    // shows each under (spread evenly when the trace shows another count than
    // the simulator's); rows: a configuration pass's rows.
    void build_alone(const std::string &mine, const std::string &peer, long exchanges, uint32_t rows) {
        rows_ = rows;
        steps_.clear();
        long traced = 0;   // the command blocks the trace shows
        for (const std::string &l : e2e::lines_of(mine)) {
            const size_t unnamed = unnamed_size(l);
            const bool named = l.find(":PID ") != std::string::npos || l.find(" PID:") != std::string::npos;
            if (!steps_.empty() && l.find("[KLIVWRRD] send RAID command") != std::string::npos) {
                steps_.back().traced++;   // a command block of the request before it
                traced++;
                continue;
            }
            if (!unnamed && !named) continue;
            Step s;
            if (unnamed) {
                s.size = unnamed;
                other++;
            } else if (l.find("L_RDCFG:PID ") != std::string::npos) {
                s.cfg = true;
                cfg++;
            } else {
                other++;
                if (l.find("L_CMD(") != std::string::npos)
                    s.size = LCMD_SIZE;
                else if (l.find("R_CMD(") != std::string::npos)
                    s.size = RCMD_SIZE, s.remote = true;
                else if (l.find(" R_RDCFG from command") != std::string::npos)
                    s.size = RRDCFG_SIZE, s.remote = true;
                else
                    s.size = QRY2_SIZE;
            }
            steps_.push_back(s);
        }
        std::vector<size_t> peer_sizes;
        for (const std::string &l : e2e::lines_of(peer)) {
            if (l.find("R_RDCFG incno:") != std::string::npos)
                peer_sizes.push_back(sizeof(rread_cfg_t)), peer_cfg++;
            else if (l.find("R_CMD(REQ)(") != std::string::npos || l.find("R_WTEVT") != std::string::npos)
                peer_sizes.push_back(sizeof(rpprc_cmd_t)), peer_cmd++;
        }
        std::vector<size_t> remote, any;
        for (size_t i = 0; i < steps_.size(); i++) {
            if (steps_[i].cfg) continue;
            any.push_back(i);
            if (steps_[i].remote) remote.push_back(i);
        }
        if (any.empty() && (!peer_sizes.empty() || exchanges > 0)) {
            steps_.push_back(Step{});   // nothing to carry them: a step of their own at the end
            any.push_back(steps_.size() - 1);
        }
        const std::vector<size_t> &pc = remote.empty() ? any : remote;
        size_t next = 0;
        for (size_t j = 0; j < pc.size(); j++) {
            const size_t upto = (j + 1) * peer_sizes.size() / pc.size();
            for (; next < upto; next++) steps_[pc[j]].peer.push_back(peer_sizes[next]);
        }
        for (size_t j = 0; j < any.size(); j++)
            steps_[any[j]].blocks = (long)(((j + 1) * (size_t)exchanges) / any.size() - (j * (size_t)exchanges) / any.size());
        placed = traced == exchanges;
        if (placed)   // each block where the trace shows it
            for (Step &s : steps_) s.blocks = s.cfg ? 0 : s.traced;
        blocks = exchanges;
    }
    // The echo process of the plan's command blocks.
    pid_t device_pid() const { return device_.pid(); }
    // The plan of one traced run (counted_run) of a command alone at
    // instance 0 of a one-manager site; rows: a configuration pass's rows.
    // False, said on stderr, when an echo process or the run failed.
    bool build_from_run(mgrtest::Inst &in, const std::function<int(pid_t *)> &command, uint32_t rows, const char *what) {
        if (!ok()) {
            fprintf(stderr, "no echo process\n");
            return false;
        }
        Counted run;
        const int st = counted_run(in, command, run, 1);
        if (st != 0 || run.blocks < 0) {
            fprintf(stderr, "the traced run of %s failed (%d)\n", what, st);
            return false;
        }
        build_alone(run.trace[0], "", run.blocks, rows);
        return true;
    }
    // The plan once, ms; -1 when a part failed.
    double run() {
        auto t0 = clk::now();
        for (const Step &s : steps_) {
            if (s.cfg) {
                if (!stream_.rows(rows_, RDCFG_SIZE)) return -1;
                continue;
            }
            if (s.size > 0 && !local_.round_trip(s.size)) return -1;
            for (size_t p : s.peer)
                if (!udp_.round_trip(p)) return -1;
            for (long k = 0; k < s.blocks; k++)
                if (!device_.round_trip(kWriteTrip) || !device_.round_trip(kReadTrip)) return -1;
        }
        return ms_since(t0);
    }
    // What the plan holds.
    size_t cfg = 0, other = 0, peer_cfg = 0, peer_cmd = 0;
    long blocks = 0;
    bool placed = false;   // the blocks where the trace shows them (build_alone)

  private:
    struct Step {
        bool cfg = false, remote = false;
        size_t size = 0;
        std::vector<size_t> peer;
        long blocks = 0, traced = 0;
    };
    // The size of a request its trace line names no process of; 0 for any other line.
    static size_t unnamed_size(const std::string &l) {
        if (l.find("[HMON][L_RDEVT] opcode = [") != std::string::npos && l.ends_with("]")) return RDEVT_SIZE;
        if (l.find("[Command attached] : opcode = ") != std::string::npos) return DGCTL_MSG_SIZE;
        if (l.ends_with(" L_QRY2")) return QRY2_SIZE;
        return 0;
    }
    DgramEcho local_;
    EchoProc device_;
    UdpEcho udp_;
    RowStream stream_;
    uint32_t rows_ = 0;
    std::vector<Step> steps_;
};

}  // namespace bench
