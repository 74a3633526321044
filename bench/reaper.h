// Every process a benchmark starts ends with it. The benchmark's process is
// the subreaper of what it starts, so that a daemon which leaves its parent
// (a manager started by klivmstart) is still its descendant; when the
// benchmark ends, however it ends (main returns or fails, exit(), an
// exception nothing caught), every descendant still running is stopped:
// SIGTERM, then SIGKILL to those left after five seconds, and reaped. The
// objects that own what they started (the harness's Proc, Sim and Inst, the
// echo processes) stop it first where they can; this is what stops the rest.
//
// A benchmark's main runs its body through bench::guarded, so that an
// exception unwinds it (its objects' destructors stop their processes and
// remove their roots) and ends it with status 1.
#pragma once
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The processes below this one that still run (not yet ended), each with
// its name: a walk of /proc by parent.
inline std::vector<std::pair<pid_t, std::string>> live_descendants() {
    std::multimap<pid_t, pid_t> kids;
    std::map<pid_t, std::pair<char, std::string>> what;
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            const pid_t p = (pid_t)atoi(e->d_name);
            if (p <= 0) continue;
            char path[64], buf[512];
            snprintf(path, sizeof path, "/proc/%d/stat", (int)p);
            FILE *f = fopen(path, "r");
            if (!f) continue;
            const size_t n = fread(buf, 1, sizeof buf - 1, f);
            fclose(f);
            buf[n] = '\0';
            // pid (comm) state ppid ...: the name may hold blanks and parentheses.
            char *open = strchr(buf, '('), *close = strrchr(buf, ')');
            char state = 0;
            int ppid = 0;
            if (!open || !close || sscanf(close + 1, " %c %d", &state, &ppid) != 2) continue;
            kids.emplace((pid_t)ppid, p);
            what[p] = {state, std::string(open + 1, close)};
        }
        closedir(d);
    }
    std::vector<std::pair<pid_t, std::string>> out;
    std::vector<pid_t> todo{getpid()};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        for (auto [it, end] = kids.equal_range(p); it != end; ++it) {
            todo.push_back(it->second);
            const auto &w = what[it->second];
            if (w.first != 'Z' && w.first != 'X') out.emplace_back(it->second, w.second);
        }
    }
    return out;
}

// Reaps every ended child (those the benchmark's objects did not wait for:
// the daemons it adopted).
inline void reap_ended() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Stops every descendant still running; says on standard error which were
// left when there were any (what the benchmark's own objects did not stop).
inline void stop_descendants() {
    auto left = live_descendants();
    if (!left.empty()) {
        std::string names;
        for (auto &[p, n] : left) names += " " + n + "(" + std::to_string(p) + ")";
        fprintf(stderr, "bench: stopping %zu process(es) left running:%s\n", left.size(), names.c_str());
        for (auto &[p, n] : left) kill(p, SIGTERM);
        for (int i = 0; i < 250 && !left.empty(); i++) {
            usleep(20000);
            reap_ended();
            left = live_descendants();
        }
        for (auto &[p, n] : left) kill(p, SIGKILL);
        for (int i = 0; i < 250 && !left.empty(); i++) {
            usleep(20000);
            reap_ended();
            left = live_descendants();
        }
    }
    reap_ended();
}

// The owner of the benchmark's descendants: made before anything else of
// the program (an inline variable of this header) and so destroyed after
// everything else, the objects that stop their own processes included.
class Reaper {
  public:
    Reaper() {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        previous() = std::set_terminate([] {
            stop_descendants();
            if (previous()) previous()();
            abort();
        });
    }
    ~Reaper() { stop_descendants(); }
    Reaper(const Reaper &) = delete;
    Reaper &operator=(const Reaper &) = delete;

  private:
    static std::terminate_handler &previous() {
        static std::terminate_handler h = nullptr;
        return h;
    }
};
inline Reaper the_reaper;

// A benchmark's main: body() (its exit status), or 1 after an exception,
// said on standard error, once the body's objects are destroyed.
template <class F>
int guarded(const char *name, F body) {
    try {
        return body();
    } catch (const std::exception &e) {
        fprintf(stderr, "%s: %s\n", name, e.what());
    } catch (...) {
        fprintf(stderr, "%s: an exception ended the run\n", name);
    }
    return 1;
}

}  // namespace bench
