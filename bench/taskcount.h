// What a stretch of work costs the kernel's scheduler and system-call entry,
// counted whatever the machine's load: the context switches of a process's
// threads (the kernel's per-task counts in /proc/<pid>/task/*/status) and its
// system calls (a tracer process that stops every thread at each system
// call's entry, counts it and lets it go on; the work is slow meanwhile, so
// the counts come from a run of their own, never from a timed one).
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The thread ids of a process.
inline std::vector<pid_t> task_ids(pid_t pid) {
    std::vector<pid_t> t;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') t.push_back((pid_t)atoi(e->d_name));
        closedir(d);
    }
    return t;
}

// The context switches of one task so far (voluntary and not); -1 when its
// status cannot be read.
inline long task_switches(const std::string &status_path) {
    FILE *f = fopen(status_path.c_str(), "r");
    if (!f) return -1;
    long sum = 0;
    bool any = false;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        long v = 0;
        if (sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1 ||
            sscanf(line, "nonvoluntary_ctxt_switches: %ld", &v) == 1) {
            sum += v;
            any = true;
        }
    }
    fclose(f);
    return any ? sum : -1;
}

// The context switches of every thread of a process so far; -1 when none
// could be read.
inline long proc_switches(pid_t pid) {
    long sum = 0;
    bool any = false;
    for (pid_t t : task_ids(pid)) {
        const long n = task_switches("/proc/" + std::to_string(pid) + "/task/" + std::to_string(t) + "/status");
        if (n >= 0) sum += n, any = true;
    }
    return any ? sum : -1;
}

// Those of the calling thread.
inline long self_switches() { return task_switches("/proc/thread-self/status"); }

// The context switches per call of f() (n calls) in the processes named
// (their threads) and in the calling thread; false when a count could not be
// read or a call failed.
inline bool switches_per_call(const std::vector<pid_t> &servers, int n, const std::function<bool()> &f,
                              double &server, double &client) {
    std::vector<long> s0;
    for (pid_t p : servers) s0.push_back(proc_switches(p));
    const long c0 = self_switches();
    for (int i = 0; i < n; i++)
        if (!f()) return false;
    const long c1 = self_switches();
    long ds = 0;
    for (size_t i = 0; i < servers.size(); i++) {
        const long s1 = proc_switches(servers[i]);
        if (s0[i] < 0 || s1 < 0) return false;
        ds += s1 - s0[i];
    }
    if (c0 < 0 || c1 < 0) return false;
    server = double(ds) / n;
    client = double(c1 - c0) / n;
    return true;
}

// The system calls of a process (all its threads) over a stretch of work,
// counted by a tracer process of its own. start() attaches and returns once
// every thread is traced; stop() detaches and gives the count. ok() false
// (and why()) where the kernel lets this process trace none (no ptrace
// rights).
class SyscallCount {
  public:
    explicit SyscallCount(pid_t target) : target_(target) {}
    ~SyscallCount() { stop(); }
    bool start() {
        int up[2], down[2];
        if (pipe(up) != 0) return fail("pipe");
        if (pipe(down) != 0) {
            close(up[0]);
            close(up[1]);
            return fail("pipe");
        }
        tracer_ = fork();
        if (tracer_ < 0) return fail("fork");
        if (tracer_ == 0) {
            close(up[0]);
            close(down[1]);
            _exit(trace(up[1], down[0]));
        }
        close(up[1]);
        close(down[0]);
        from_ = up[0];
        to_ = down[1];
        char c = 0;
        if (read(from_, &c, 1) != 1 || c != 'R') {
            why_ = "the tracer could not attach to every thread (ptrace refused)";
            stop();
            return false;
        }
        return true;
    }
    // The system calls entered since start(); -1 when the count failed.
    long stop() {
        if (tracer_ <= 0) return total_;
        if (write(to_, "S", 1) != 1) { /* the tracer is gone: its count is lost */ }
        close(to_);
        long n = -1;
        std::map<long, long> by;
        if (FILE *f = fdopen(from_, "r")) {
            long nr, k;
            if (fscanf(f, "%ld", &n) != 1) n = -1;
            while (fscanf(f, "%ld %ld", &nr, &k) == 2) by[nr] = k;
            fclose(f);
        } else {
            close(from_);
        }
        int st = 0;
        waitpid(tracer_, &st, 0);
        tracer_ = -1;
        total_ = n;
        by_ = by;
        return n;
    }
    const std::map<long, long> &by_number() const { return by_; }
    const std::string &why() const { return why_; }

  private:
    bool fail(const char *what) {
        why_ = std::string(what) + ": " + strerror(errno);
        return false;
    }
    // The tracer's body: attaches to every thread, says 'R', counts the
    // entries until told to stop, detaches, writes the count.
    int trace(int up, int down) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::map<pid_t, bool> tasks;   // traced -> waits to be detached
        for (pid_t t : task_ids(target_)) {
            if (ptrace(PTRACE_SEIZE, t, nullptr, (void *)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE)) != 0)
                return 1;
            tasks[t] = false;
            ptrace(PTRACE_INTERRUPT, t, nullptr, nullptr);
        }
        // Every thread stops once for the interrupt; then each runs on to
        // its system calls.
        for (size_t stopped = 0; stopped < tasks.size();) {
            int st;
            pid_t t = waitpid(-1, &st, __WALL);
            if (t < 0) return 1;
            if (WIFSTOPPED(st)) {
                stopped++;
                ptrace(PTRACE_SYSCALL, t, nullptr, nullptr);
            }
        }
        if (write(up, "R", 1) != 1) return 1;
        long total = 0;
        std::map<long, long> by;
        bool stopping = false;
        size_t left = tasks.size();
        fcntl(down, F_SETFL, O_NONBLOCK);
        for (;;) {
            char c;
            if (!stopping && read(down, &c, 1) >= 0) {
                stopping = true;
                for (auto &[t, wait] : tasks) {
                    wait = true;
                    ptrace(PTRACE_INTERRUPT, t, nullptr, nullptr);
                }
            }
            if (stopping && left == 0) break;
            int st;
            // The stop word is looked at between stops: an idle target
            // stops nowhere, so the wait comes back now and then.
            pid_t t = waitpid(-1, &st, __WALL | (stopping ? 0 : WNOHANG));
            if (t == 0) {
                usleep(1000);
                continue;
            }
            if (t < 0) break;
            if (WIFEXITED(st) || WIFSIGNALED(st)) {
                if (tasks.erase(t)) left--;
                continue;
            }
            if (!WIFSTOPPED(st)) continue;
            const int sig = WSTOPSIG(st);
            const int event = st >> 16;
            if (sig == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                if (ptrace(PTRACE_GET_SYSCALL_INFO, t, (void *)sizeof info, &info) > 0 &&
                    info.op == PTRACE_SYSCALL_INFO_ENTRY && !stopping) {
                    total++;
                    by[(long)info.entry.nr]++;
                }
            }
            if (event == PTRACE_EVENT_CLONE) {
                unsigned long child = 0;
                ptrace(PTRACE_GETEVENTMSG, t, nullptr, &child);
                tasks[(pid_t)child] = stopping;
                left++;
            }
            auto it = tasks.find(t);
            if (it == tasks.end()) {
                tasks[t] = stopping;   // a new thread's first stop
                left++;
                it = tasks.find(t);
            }
            // A signal of the target's own goes on to it.
            const int pass = (sig == SIGTRAP || (sig & 0x80) || event != 0 || sig == SIGSTOP) ? 0 : sig;
            if (it->second) {
                ptrace(PTRACE_DETACH, t, nullptr, (void *)(long)pass);
                tasks.erase(it);
                left--;
            } else {
                ptrace(PTRACE_SYSCALL, t, nullptr, (void *)(long)pass);
            }
        }
        FILE *f = fdopen(up, "w");
        if (!f) return 1;
        fprintf(f, "%ld\n", total);
        for (auto &[nr, k] : by) fprintf(f, "%ld %ld\n", nr, k);
        fclose(f);
        return 0;
    }

    pid_t target_;
    pid_t tracer_ = -1;
    int from_ = -1, to_ = -1;
    long total_ = -1;
    std::map<long, long> by_;
    std::string why_;
};

// The system calls per call of f() (n calls) in the process; false (why
// set) when they could not be counted.
inline bool syscalls_per_call(pid_t target, int n, const std::function<bool()> &f, double &per,
                              std::map<long, long> *by = nullptr, std::string *why = nullptr) {
    SyscallCount c(target);
    if (!c.start()) {
        if (why) *why = c.why();
        return false;
    }
    bool ok = true;
    for (int i = 0; i < n && ok; i++) ok = f();
    const long k = c.stop();
    if (!ok || k < 0) {
        if (why) *why = ok ? "the tracer's count was lost" : "a call failed";
        return false;
    }
    per = double(k) / n;
    if (by) *by = c.by_number();
    return true;
}

// The system calls per call of f() (n calls) made in a child of this
// process (forked, so with this process's descriptors: the floor's clients
// and a command's channel), less those of the child's hand-back; false (why
// set) when they could not be counted.
inline bool syscalls_in_child(int n, const std::function<bool()> &f, double &per, std::string *why = nullptr) {
    auto once = [&](int calls, long &count) {
        int go[2], back[2];
        if (pipe(go) != 0 || pipe(back) != 0) return false;
        fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) return false;
        if (child == 0) {
            char c;
            if (read(go[0], &c, 1) != 1) _exit(1);
            bool ok = true;
            for (int i = 0; i < calls && ok; i++) ok = f();
            c = ok ? 'D' : 'F';
            if (write(back[1], &c, 1) != 1 || read(go[0], &c, 1) < 0) _exit(1);
            _exit(0);
        }
        SyscallCount sc(child);
        bool ok = sc.start();
        if (!ok && why) *why = sc.why();
        char c = 'G';
        if (write(go[1], &c, 1) != 1 || read(back[0], &c, 1) != 1 || c != 'D') ok = false;
        count = sc.stop();
        if (write(go[1], &c, 1) != 1) { /* the child is gone already */ }
        waitpid(child, nullptr, 0);
        for (int fd : {go[0], go[1], back[0], back[1]}) close(fd);
        return ok && count >= 0;
    };
    long base = 0, k = 0;
    if (!once(0, base) || !once(n, k)) {
        if (why && why->empty()) *why = "a call failed or the count was lost";
        return false;
    }
    per = double(k - base) / n;
    return true;
}

// The name of a system call this suite's exchanges make, or its number.
inline std::string syscall_name(long nr) {
    static const std::map<long, const char *> names = {
        {SYS_read, "read"},         {SYS_write, "write"},         {SYS_poll, "poll"},
        {SYS_ppoll, "ppoll"},       {SYS_sendto, "sendto"},       {SYS_recvfrom, "recvfrom"},
        {SYS_sendmsg, "sendmsg"},   {SYS_recvmsg, "recvmsg"},     {SYS_futex, "futex"},
        {SYS_sched_yield, "sched_yield"}, {SYS_clock_gettime, "clock_gettime"}, {SYS_connect, "connect"},
        {SYS_getpid, "getpid"},     {SYS_gettid, "gettid"},       {SYS_epoll_wait, "epoll_wait"},
        {SYS_lseek, "lseek"},       {SYS_pread64, "pread64"},     {SYS_pwrite64, "pwrite64"},
        {SYS_ioctl, "ioctl"},       {SYS_openat, "openat"},       {SYS_close, "close"},
        {SYS_fstat, "fstat"},       {SYS_newfstatat, "newfstatat"}, {SYS_getsockopt, "getsockopt"},
        {SYS_setsockopt, "setsockopt"}, {SYS_socket, "socket"},   {SYS_rt_sigprocmask, "rt_sigprocmask"},
    };
    auto it = names.find(nr);
    return it != names.end() ? it->second : "#" + std::to_string(nr);
}

// The system calls of a count by name, per call: "recvmsg 1.00, sendto 1.00".
inline std::string syscalls_text(const std::map<long, long> &by, int calls) {
    std::string t;
    for (auto &[nr, k] : by) {
        const double per = double(k) / calls;
        if (per < 0.05) continue;
        char b[64];
        snprintf(b, sizeof b, "%s%s %.2f", t.empty() ? "" : ", ", syscall_name(nr).c_str(), per);
        t += b;
    }
    return t.empty() ? "none" : t;
}

}  // namespace bench
