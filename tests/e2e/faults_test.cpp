// Randomized fault schedules over the pair operations (docs/testing.md,
// "Fault schedules"): a site of three arrays and three manager instances on the
// simulator's driven clock, a sequence of user actions drawn from a seed,
// faults injected between and during them, and invariants checked on the
// arrays after every step. CI runs the fixed seeds below; scripts/faults runs
// fresh ones for as long as it is told (Faults.Fresh, KLIVM_FAULTS_MINUTES,
// KLIVM_FAULTS_SEED).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "cfgsite.h"
#include "groupscn.h"
#include "mgrinst.h"
#include "platform/excodes.h"

using namespace mgrtest;

// The sanitizer trees run every program several times slower: the fixed
// seeds there are fewer and a step has more real time.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KLIVM_FAULTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KLIVM_FAULTS_SANITIZED 1
#endif
#endif
// ThreadSanitizer is slower still: one fixed seed, the short prefixes.
#if defined(__SANITIZE_THREAD__)
#define KLIVM_FAULTS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KLIVM_FAULTS_TSAN 1
#endif
#endif
#ifdef KLIVM_FAULTS_SANITIZED
constexpr int STEP_SECONDS = 120;
#else
constexpr int STEP_SECONDS = 30;
#endif

namespace {

using cfgsite::has;

// ---- The site -------------------------------------------------------------------------
// Array 64015 behind instance 0, 64016 behind instance 1 (which also reaches
// 64015, for the local copy), 64017 behind instance 2. Groups: G and H
// synchronous remote copies (G paired at the start), A asynchronous with
// journals, L a local copy on 64015 between a volume of instance 0 and one
// of instance 1; and the cascade of G's volumes into 64017 that klivtakeoff
// moves: J, journal pairs from G's volumes on 64015 at MU# 1 (paired at the
// start), and GC, the same from G's volumes on 64016 at MU# 2. The
// schedules draw their actions for G, H, A and L; J and GC only take off.

struct Vol {
    int serial = 0, ldev = 0;
    bool operator<(const Vol &o) const { return serial != o.serial ? serial < o.serial : ldev < o.ldev; }
    bool operator==(const Vol &o) const { return serial == o.serial && ldev == o.ldev; }
};

std::string vname(const Vol &v) {
    char b[32];
    snprintf(b, sizeof b, "%d:0x%x", v.serial, v.ldev);
    return b;
}

struct Group {
    std::string name;
    char kind;                       // 's' synchronous, 'a' asynchronous, 'l' local copy, 'j' a journal pair of the cascade
    int mu = 0;                      // the MU# of its pairs
    int inst[2] = {0, 1};            // the instances of its two sides
    std::vector<std::string> devs;   // device names, the same at both sides
    std::vector<Vol> at[2];          // each device's volume on side 0 and side 1
    std::vector<int> lun[2];         // its LU number on the side's port
    Group(std::string n, char k, int m = 0, int side0 = 0, int side1 = 1) : name(std::move(n)), kind(k), mu(m) {
        inst[0] = side0;
        inst[1] = side1;
    }
    bool local_copy() const { return kind == 'l'; }
    int side_of(int instance) const { return inst[0] == instance ? 0 : inst[1] == instance ? 1 : -1; }
};

constexpr int DRAWN = 4;   // G, H, A, L: the groups the schedules draw
constexpr int L = 3, J = 4, GC = 5;

std::vector<Group> site_groups() {
    std::vector<Group> g;
    auto remote = [&](const std::string &name, char kind, std::vector<int> lus, int base0, int base1) {
        Group x(name, kind);
        for (size_t i = 0; i < lus.size(); i++) {
            x.devs.push_back(std::string(1, char(tolower(name[0]))) + std::to_string(i + 1));
            x.at[0].push_back({64015, base0 + int(i)});
            x.at[1].push_back({64016, base1 + int(i)});
            x.lun[0].push_back(lus[i]);
            x.lun[1].push_back(lus[i]);
        }
        g.push_back(x);
    };
    remote("G", 's', {1, 2, 3}, 0x64, 0xc8);
    remote("H", 's', {4, 5}, 0x67, 0xcb);
    remote("A", 'a', {8, 9}, 0x70, 0xd0);
    Group l("L", 'l');
    l.devs = {"l1"};
    l.at[0] = {{64015, 0x80}};
    l.at[1] = {{64015, 0x81}};
    l.lun[0] = {10};
    l.lun[1] = {11};
    g.push_back(l);
    // The cascade: G's volumes of one side with 64017's at the cascade's MU#.
    for (int side = 0; side < 2; side++) {
        Group c(side ? "GC" : "J", 'j', side ? 2 : 1, side, 2);
        for (size_t i = 0; i < g[0].devs.size(); i++) {
            c.devs.push_back(std::string(side ? "c" : "j") + std::to_string(i + 1));
            c.at[0].push_back(g[0].at[side][i]);
            c.lun[0].push_back(g[0].lun[side][i]);
            c.at[1].push_back({64017, 0x12c + int(i)});
            c.lun[1].push_back(int(i) + 1);
        }
        g.push_back(c);
    }
    return g;
}

std::string hex(int v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

constexpr int SERIALS[3] = {64015, 64016, 64017};
constexpr int J_CTG = 30;   // J's consistency group, far from those vpcreate draws
constexpr int A_CTG = 31;   // A's, when a set-up pairs it

std::string site_scenario(const std::vector<Group> &groups) {
    std::string s;
    for (int a = 0; a < 3; a++) {
        const int serial = SERIALS[a], cmd = 0x1ff + a * 0x100, jnl = 0x1f0 + a * 0x100;
        s += "array " + std::to_string(serial) + "\nfamily 01\ngen 5\nlevels 27 14\nattr 0x00\nmaxkliv 4\nmaxlrep 3\n";
        s += "copytime 2000\nport " + std::to_string(a) + "\n";
        s += "ldev " + hex(cmd) + " cmddev\nlun " + hex(cmd) + " " + std::to_string(a) + " 0 0\n";
        // Journal 0 of A's pairs and of the cascade's S-VOLs, journal 1 of its P-VOLs.
        s += "ldev " + hex(jnl) + "\njournal 0 ldev=" + hex(jnl) + "\n";
        if (a < 2) s += "ldev " + hex(jnl + 1) + "\njournal 1 ldev=" + hex(jnl + 1) + "\n";
        if (!a) s += "ctgseq 0 qmarker=0x20 marker=0x10 commit=200\n";
        std::set<int> made;
        for (const Group &g : groups)
            for (int side = 0; side < 2; side++)
                for (size_t i = 0; i < g.devs.size(); i++) {
                    const Vol &v = g.at[side][i];
                    if (v.serial != serial || !made.insert(v.ldev).second) continue;
                    s += "ldev " + hex(v.ldev) + "\nlun " + hex(v.ldev) + " " + std::to_string(a) + " 0 " +
                         std::to_string(g.lun[side][i]) + "\n";
                }
        if (!a)
            for (size_t i = 0; i < groups[0].devs.size(); i++) {
                const Group &G = groups[0], &j = groups[J];
                s += "pair " + hex(G.at[0][i].ldev) + " 64016 " + hex(G.at[1][i].ldev) + " status=pair fence=never\n";
                s += "pair " + hex(j.at[0][i].ldev) + " 64017 " + hex(j.at[1][i].ldev) + " mu=1 status=pair fence=async ctg=" +
                     std::to_string(J_CTG) + " type=0x90\npairinfo " + hex(j.at[0][i].ldev) + " mu=1 kind=rc jnl=1 sjnl=0\n";
            }
        s += "\n";
    }
    return s;
}

// The port an instance names a volume by: 64015 is instance 1's unit 1.
std::string port_of(int inst, const Vol &v) {
    if (v.serial == 64015) return inst ? "CL1-A1" : "CL1-A";
    return v.serial == 64016 ? "CL1-B" : "CL1-C";
}

std::string site_conf(int inst, const int (&ports)[3], const std::vector<Group> &groups) {
    static const char *const cmd[3] = {"KLIVM_CMD\n/dev/sim/64015-01ff\n",
                                       "KLIVM_CMD\n/dev/sim/64016-02ff\nKLIVM_CMD\n/dev/sim/64015-01ff\n",
                                       "KLIVM_CMD\n/dev/sim/64017-03ff\n"};
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(ports[inst]) + " 1000 3000\n" + cmd[inst] + "KLIVM_DEV\n";
    std::string peers;
    for (const Group &g : groups) {
        const int side = g.side_of(inst);
        if (side < 0) continue;
        for (size_t i = 0; i < g.devs.size(); i++)
            c += g.name + " " + g.devs[i] + " " + port_of(inst, g.at[side][i]) + " 0 " + std::to_string(g.lun[side][i]) +
                 (g.mu ? " h" + std::to_string(g.mu) : "") + "\n";
        peers += g.name + " 127.0.0.1 " + std::to_string(ports[g.inst[1 - side]]) + "\n";
    }
    return c + "KLIVM_INST\n" + peers;
}

// ---- What the arrays hold ---------------------------------------------------------------

struct Half {
    Vol own, partner;
    bool svol = false, rw = false;
    int mu = 0, status = 0, ctg = -1, jnl = -1, sjnl = -1;
    std::string kind, fence;
};

std::vector<Half> halves(SimCtl &sim) {
    std::vector<Half> out;
    for (const std::string &l : lines_of(sim.ctl_line("halves"), true)) {
        std::vector<std::string> w = words(l);
        if (w.size() < 6 || w[0] != "half") continue;
        Half h;
        h.own = {std::stoi(w[1]), std::stoi(w[3])};
        h.svol = w[2] == "svol";
        h.partner = {std::stoi(w[4]), std::stoi(w[5])};
        for (size_t i = 6; i < w.size(); i++) {
            const size_t eq = w[i].find('=');
            if (eq == std::string::npos) continue;
            const std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
            if (k == "mu") h.mu = std::stoi(v);
            else if (k == "status") h.status = std::stoi(v);
            else if (k == "ctg") h.ctg = std::stoi(v);
            else if (k == "kind") h.kind = v;
            else if (k == "fence") h.fence = v;
            else if (k == "jnl") h.jnl = std::stoi(v);
            else if (k == "sjnl") h.sjnl = std::stoi(v);
            else if (k == "rw") h.rw = v == "1";
        }
        out.push_back(h);
    }
    return out;
}

// A half is named by its volume, MU# and copy kind.
const Half *half_at(const std::vector<Half> &hs, const Vol &v, int mu, bool local) {
    for (const Half &h : hs)
        if (h.own == v && h.mu == mu && (h.kind == "lc") == local) return &h;
    return nullptr;
}

// The half of a group's device on one side.
const Half *half_of(const std::vector<Half> &hs, const Group &g, int side, size_t i) {
    return half_at(hs, g.at[side][i], g.mu, g.local_copy());
}

const Half *partner_of(const std::vector<Half> &hs, const Half &h) {
    for (const Half &o : hs)
        if (o.own == h.partner && o.partner == h.own && o.svol != h.svol && o.mu == h.mu && o.kind == h.kind) return &o;
    return nullptr;
}

// Raw status codes the simulator keeps: 1 COPY, 2 PAIR, 4 PSUS, 5 SSUS, 6 PSUE, 14 SSWS.
std::string stname(int s) {
    switch (s) {
        case 0: return "SMPL";
        case 1: return "COPY";
        case 2: return "PAIR";
        case 4: return "PSUS";
        case 5: return "SSUS";
        case 6: return "PSUE";
        case 10: return "PDUB";
        case 14: return "SSWS";
    }
    return std::to_string(s);
}

// (P-VOL status, S-VOL status) that a pair may show: copying or paired
// alike, split (the S-VOL SSUS or PSUS), suspended by error, and after an
// S-VOL takeover (SSWS while the P-VOL is split or suspended).
bool allowed_statuses(int p, int s) {
    static const std::set<std::pair<int, int>> ok = {{1, 1}, {2, 2}, {4, 4}, {4, 5}, {6, 6},
                                                     {4, 14}, {6, 14}, {6, 4}, {4, 6}};
    return ok.count({p, s}) != 0;
}

// ---- Actions and faults ---------------------------------------------------------------

enum Action { CREATE, SPLIT, RESYNC, TAKEOVER, TAKEOFF, GUARD, AWAIT, SHOW, NACTIONS };
const char *action_names[] = {"vpcreate", "vpsplit", "vpresync", "klivtakeover", "klivtakeoff", "arrguardset",
                              "vpawait", "vpshow"};
// How often each is drawn (out of the sum).
const int action_weight[] = {6, 6, 5, 3, 2, 1, 3, 1};

enum Fault { NONE, KILL_MGR, KILL_CMD, STOP_SIM, SILENT_PEER, CMDDEV_FAIL, FORCE_PSUE, NFAULTS };
const int fault_weight[] = {10, 2, 2, 1, 2, 3, 2};

int draw(std::mt19937_64 &r, const int *weights, int n) {
    int sum = 0;
    for (int i = 0; i < n; i++) sum += weights[i];
    int x = int(r() % uint64_t(sum));
    for (int i = 0; i < n; i++)
        if ((x -= weights[i]) < 0) return i;
    return n - 1;
}

// The guarding flags of arrguardset -vg's words.
const char *const guard_words[] = {"idb", "rzb", "rdb", "wtd", "inv", "svd"};
const int guard_bits[] = {0x20, 0x10, 0x80, 0x40, 0xF0, 0x08};

}  // namespace

namespace faults {

struct Step {
    int action = 0, variant = 0, group = 0, inst = 0;
    int fault = 0;
    bool during = false;
    int target = 0, at = 0, arg = 0;   // at: where among the command's blocks a fault during it fires, in 1/1000
    bool set_up = false;               // the step's groups are first put in a state the command can act on
};

// How a run draws and runs its schedule.
struct Options {
    // The takeover commands' steps shaped (set-ups, no klivtakeover of the
    // local copy); off, a seed draws the schedule it drew before they were,
    // as the prefixes of kMendedPrefixes broke.
    bool shaped = true;
    // What runs in place of an action's program: the words of a stand-in,
    // its program first (a mutant of a command, to show that the checks
    // catch it).
    std::map<std::string, std::vector<std::string>> programs;
};

std::vector<Step> schedule(uint64_t seed, int n, bool shaped) {
    std::mt19937_64 r(seed);
    // The shaping draws from a sequence of its own, so that every other
    // draw of a seed stays what it was.
    std::mt19937_64 shape(seed ^ 0x7a6b5c4d3e2f1001ull);
    std::vector<Step> out;
    for (int i = 0; i < n; i++) {
        Step s;
        s.action = draw(r, action_weight, NACTIONS);
        s.variant = int(r() % 12);
        s.group = int(r() % DRAWN);
        s.inst = int(r() % 2);
        s.fault = draw(r, fault_weight, NFAULTS);
        s.during = r() % 3 != 0;
        s.target = int(r() % 64);
        s.at = int(r() % 1000);
        s.arg = int(r() % 1000);
        const uint64_t set_up = shape() % 3, remote = shape() % 3;
        if (shaped && (s.action == TAKEOVER || s.action == TAKEOFF)) {
            // Two in three of them start from a state they can act on; the
            // others meet what the schedule left. A takeover acts on remote
            // copies only: one drawn for the local copy takes one of those.
            s.set_up = set_up != 0;
            if (s.action == TAKEOVER && s.group == L) s.group = int(remote);
        }
        out.push_back(s);
    }
    return out;
}

// About how many device blocks a command exchanges with the arrays: a fault
// during it fires at a point drawn over all of them, so that it lands
// between two pairs of a group as well as before the first. (The counts of
// a run differ with the pairs' states; a fault drawn past the command's
// last block fires after it.)
// Measured on fresh schedules: a vpsplit reads both volumes and sends one
// order per device (five blocks each), a vpresync -swapp splits first (ten),
// a klivtakeoff runs seven steps over G's three devices (about 120).
int blocks_of(const Step &s, size_t devices) {
    // Per device and fixed, by action.
    static const int per[NACTIONS] = {6, 5, 5, 5, 40, 3, 4, 4};
    static const int fixed[NACTIONS] = {3, 2, 4, 4, 4, 1, 2, 0};
    const int swap_first = s.action == RESYNC && s.variant % 3 == 2 ? 2 : 1;
    return fixed[s.action] + per[s.action] * swap_first * int(s.action == TAKEOFF ? 3 : devices);
}

struct Report {
    int steps_run = 0;
    int broken_at = -1;
    std::string what, trace, logs;
    std::map<std::string, std::pair<int, int>> ran;   // per action: run, ended with 0
};

// A half's key: its volume, MU# and copy kind.
struct Key {
    Vol v;
    int mu = 0;
    bool local = false;
    bool operator<(const Key &o) const {
        return !(v == o.v) ? v < o.v : mu != o.mu ? mu < o.mu : local < o.local;
    }
};
Key key_of(const Half &h) { return {h.own, h.mu, h.kind == "lc"}; }

// ---- Stopping ----
// A driver told to stop (TERM, INT, HUP; HUP also when the process that
// started it ends, its shell) stops everything it started: the run's check
// points throw Stopped, the run's objects stop their processes on the way
// out (the command, the managers, arraysim), and the driver then ends by the
// signal. A signal that was ignored when the driver started (nohup) stays
// ignored.
volatile sig_atomic_t g_stop = 0;

struct Stopped {
    int signal;
};

void on_stop(int sig) { g_stop = sig; }

void watch_stop_signals() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction was {};
        sigaction(sig, nullptr, &was);
        if (sig != SIGTERM && was.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_stop;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction hup {};
    sigaction(SIGHUP, nullptr, &hup);
    if (hup.sa_handler == on_stop) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGHUP);
        if (getppid() != parent) g_stop = SIGHUP;   // it ended before the watch began
    }
}

void stop_if_asked() {
    if (g_stop) throw Stopped{g_stop};
}

[[noreturn]] void end_by(int sig) {
    fflush(stdout);
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(128 + sig);
}

// One run of a schedule: the site, the steps, the checks.
class Runner {
  public:
    Runner(uint64_t seed, std::function<void(const std::string &)> progress, Options options)
        : seed_(seed), progress_(std::move(progress)), options_(std::move(options)), groups_(site_groups()) {}

    Report go(const std::vector<Step> &steps) {
        Report rep;
        if (!setup(rep)) return rep;
        for (size_t i = 0; i < steps.size(); i++) {
            std::string why, line;
            stop_if_asked();
            try {
                line = one(int(i), steps[i], why, rep);
            } catch (const std::exception &e) {
                // Told to stop: the simulator may have ended by the same
                // hangup.
                stop_if_asked();
                // The driver lost the simulator (or a process): the step
                // breaks with what is left of the site.
                line = "step " + std::to_string(i) + ": the driver failed";
                why = std::string("the driver failed: ") + e.what() + "; " + sim_state();
            }
            trace(rep, line);
            rep.steps_run = int(i) + 1;
            if (!why.empty()) {
                rep.broken_at = int(i);
                rep.what = why;
                rep.logs = logs();
                return rep;
            }
        }
        return rep;
    }

    ~Runner() {
        if (sim_stopped_ && in_) kill(in_->sim().pid(), SIGCONT);
        for (int i = 0; i < NINST; i++)
            if (stopped_[i] > 0) kill(stopped_[i], SIGCONT);
    }

  private:
    static constexpr int NINST = 3;
    uint64_t seed_;
    std::function<void(const std::string &)> progress_;
    Options options_;
    std::vector<Group> groups_;
    std::unique_ptr<e2e::TempRoot> scn_dir_;   // the scenario's folder
    std::unique_ptr<Inst> in_;
    Env san_;                                  // where every process of the site writes its sanitizer reports
    std::string san_dir_, cwd_;
    std::set<std::string> cwd_cores_;          // core files in the commands' folder before the run
    size_t sim_err_seen_ = 0;
    bool sim_stopped_ = false;
    pid_t stopped_[NINST] = {-1, -1, -1};
    bool down_[NINST] = {false, false, false};   // killed and not yet restarted
    std::set<std::string> onesided_ok_;  // groups where a P-VOL may stand alone (a command deleted S-VOLs there)
    std::set<Key> forced_;               // P-VOL halves forced to PSUE in this step
    std::string cmdlog_;                 // the commands' outputs, for a broken run's report

    void trace(Report &rep, const std::string &line) {
        rep.trace += line + "\n";
        if (progress_) progress_(line);
    }

    bool setup(Report &rep) {
        stop_if_asked();
        scn_dir_ = std::make_unique<e2e::TempRoot>();
        scn_dir_->write("arrays.scn", site_scenario(groups_));
        int ports[NINST];
        free_udp_ports(ports, NINST);
        in_ = std::make_unique<Inst>(site_conf(0, ports, groups_), true, from_source(scn_dir_->file("arrays.scn")));
        for (int i = 1; i < NINST; i++)
            in_->root().write("etc/klivm" + std::to_string(i) + ".conf", site_conf(i, ports, groups_));
        // The daemons write to no terminal: every process of the site puts
        // its sanitizer reports into one folder of the root.
        san_dir_ = in_->root().file("sanitizer");
        mkdir(san_dir_.c_str(), 0755);
        for (const char *var : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char *given = getenv(var);
            san_[var] = std::string(given ? given : "") + (given && *given ? " " : "") + "log_path=" + san_dir_ + "/report";
        }
        char here[4096];
        cwd_ = getcwd(here, sizeof here) ? here : ".";
        cwd_cores_ = cores_in(cwd_, false);
        in_->follow_sim_clock();
        for (int i = 0; i < NINST; i++) {
            Result r = in_->start({std::to_string(i)}, san_);
            if (r.status != 0) {
                rep.broken_at = 0;
                rep.what = "instance " + std::to_string(i) + " did not start: " + r.out + r.err;
                rep.logs = logs();
                return false;
            }
        }
        in_->stop_clock();
        look_up();
        return true;
    }

    // The daemon of one instance as last looked up (-1 when none runs).
    pid_t dpid_[NINST] = {-1, -1, -1};
    pid_t daemon(int inst) const { return dpid_[inst]; }
    void look_up() {
        for (int i = 0; i < NINST; i++) dpid_[i] = find_daemon(i);
    }
    pid_t find_daemon(int inst) const {
        const std::string name = std::string("klivmd_0") + char('0' + inst) + std::string(1, '\0');
        auto p = pids_with_env(name, "KLIVM_ROOT=" + in_->root().path() + std::string(1, '\0'));
        return p.empty() ? -1 : p[0];
    }

    // What must wait before the clock moves: the daemons that are not
    // stopped, the simulator, and the command. Every wait of a step asks for
    // it, so a driver told to stop stops here.
    std::vector<pid_t> who(pid_t cmd) const {
        stop_if_asked();
        std::vector<pid_t> w;
        for (int i = 0; i < NINST; i++) {
            pid_t d = daemon(i);
            if (d > 0 && d != stopped_[i] && kill(d, 0) == 0) w.push_back(d);
        }
        w.push_back(in_->sim().pid());
        if (cmd > 0) {
            // The command, and what it started.
            w.push_back(cmd);
            const std::vector<pid_t> below = descendants(cmd);
            w.insert(w.end(), below.begin(), below.end());
        }
        return w;
    }

    Env env_for(int inst, const Group &g) const {
        Env e = in_->env(san_);
        e["KLIVMINST"] = std::to_string(inst);
        if (g.local_copy()) e["KLIVC_LREP"] = "1";
        return e;
    }

    // The words that run an action's program.
    std::vector<std::string> program(const std::string &name) const {
        if (auto it = options_.programs.find(name); it != options_.programs.end()) return it->second;
        if (name == "vpshow") return {display_link(in_->root(), "vpshow")};
        return {bin("bin/" + name)};
    }

    // The groups a command acts on: its own, or the takeoff's three (G and
    // the cascade at both of its MU#s).
    std::vector<const Group *> acts_on(const Step &s) const {
        if (s.action == TAKEOFF) return {&groups_[0], &groups_[J], &groups_[GC]};
        return {&groups_[size_t(s.group)]};
    }

    // ---- the faults ----

    void sim_stop() {
        kill(in_->sim().pid(), SIGSTOP);
        sim_stopped_ = true;
    }
    void sim_cont() {
        kill(in_->sim().pid(), SIGCONT);
        sim_stopped_ = false;
    }

    // The fault of a step; returns what it did, for the trace. A fault that
    // runs over the command's time (a stopped manager, a device fault) is
    // undone by undo().
    std::string inject(const Step &s, pid_t cmd) {
        switch (s.fault) {
            case KILL_MGR: {
                const int i = s.target % NINST;
                pid_t d = daemon(i);
                if (d <= 0) return "no manager " + std::to_string(i) + " to kill";
                kill(d, SIGKILL);
                down_[i] = true;
                // Gone before anything else happens: reaped, or a zombie
                // whose other threads have ended too, so its sockets are
                // closed (its command line reads empty before that, and its
                // first thread is a zombie while the others still end).
                wait_for([&] {
                    const std::string proc = "/proc/" + std::to_string(d);
                    const std::string st = slurp(proc + "/stat");
                    const size_t rp = st.rfind(')');
                    if (st.empty()) return true;
                    if (rp == std::string::npos || rp + 2 >= st.size() || st[rp + 2] != 'Z') return false;
                    std::error_code ec;
                    int tasks = 0;
                    for (auto it = std::filesystem::directory_iterator(proc + "/task", ec);
                         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
                        tasks++;
                    return tasks <= 1;
                }, 5000);
                dpid_[i] = -1;
                return "killed manager " + std::to_string(i);
            }
            case KILL_CMD:
                if (cmd <= 0) return "no command to kill";
                kill(cmd, SIGKILL);
                return "killed the command";
            case STOP_SIM: {
                sim_stop();
                const int ms = 200 + s.arg % 1300;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                sim_cont();
                return "arraysim stopped for " + std::to_string(ms) + " ms";
            }
            case SILENT_PEER: {
                // A peer of the command's instance (a command waits for its
                // own manager without a time-out): the other side of its
                // group, or for a takeoff also the cascade's instance.
                const int i = s.action == TAKEOFF && s.target % 2 ? 2 : 1 - s.inst;
                pid_t d = daemon(i);
                if (d <= 0) return "no manager " + std::to_string(i) + " to silence";
                kill(d, SIGSTOP);
                stopped_[i] = d;
                return "manager " + std::to_string(i) + " silent";
            }
            case CMDDEV_FAIL: {
                static const char *ops[] = {"16", "18", "19", "32", "160", "204"};
                static const char *kinds[] = {"check key=5 asc=0x26 ascq=0 ssb=2E31,0000", "busy", "readfail",
                                              "writefail"};
                const std::string serial = std::to_string(SERIALS[s.target % (s.action == TAKEOFF ? 3 : 2)]);
                const std::string op = ops[(s.target / 2) % 6];
                const std::string kind = kinds[(s.target / 12) % 4];
                const std::string count = std::to_string(1 + s.arg % 3);
                std::string line = "fault " + kind + " serial=" + serial + " op=" + op + " count=" + count;
                if (kind == "readfail" || kind == "writefail") line = "fault " + kind + " serial=" + serial + " count=" + count;
                in_->sim().ctl_line(line);
                return line;
            }
            case FORCE_PSUE: {
                auto hs = halves(in_->sim());
                std::vector<const Half *> p;
                for (const Half &h : hs)
                    if (!h.svol) p.push_back(&h);
                if (p.empty()) return "no pair to suspend";
                const Half &h = *p[size_t(s.target) % p.size()];
                forced_.insert(key_of(h));
                std::string line = "pair set " + std::to_string(h.own.serial) + " " + hex(h.own.ldev) +
                                   " mu=" + std::to_string(h.mu) + " kind=" + h.kind + " status=psue";
                in_->sim().ctl_line(line);
                return line;
            }
        }
        return "";
    }

    void undo() {
        in_->sim().ctl_line("fault clear");
        for (int i = 0; i < NINST; i++)
            if (stopped_[i] > 0) {
                kill(stopped_[i], SIGCONT);
                stopped_[i] = -1;
            }
    }

    // Restarts the managers that were killed, on the stopped clock.
    std::string restart(std::string &why) {
        std::string out;
        for (int i = 0; i < NINST; i++) {
            if (!down_[i]) continue;
            Result r = in_->start_driven({std::to_string(i)}, san_);
            if (r.status != 0) {
                why = "(3) manager " + std::to_string(i) + " did not start again (exit " + std::to_string(r.status) +
                      "): " + r.out + r.err;
                return out;
            }
            down_[i] = false;
            dpid_[i] = find_daemon(i);
            out += " restarted " + std::to_string(i) + ";";
        }
        return out;
    }

    // ---- set-ups ----

    // A state a takeover command can act on, made through the simulator's
    // control as an array's operator would make it: for klivtakeover its
    // group paired, in PAIR, with the roles its mode acts on at the step's
    // instance (-S the S-VOLs there, -l the P-VOLs, the default either, by
    // the variant); for klivtakeoff G in PAIR and its journal pairs on the
    // cascade of G's P-VOL side (J from 64015, GC from 64016), the other
    // cascade gone. Returns the orders given.
    std::string set_up(const Step &s) {
        std::string did;
        auto ctl = [&](const std::string &order) {
            const std::string a = in_->sim().ctl_line(order);
            if (a.size() < 3 || a.compare(a.size() - 3, 3, "ok\n") != 0)
                throw std::runtime_error("set-up: " + order + ": " + a);
            did += (did.empty() ? "" : "; ") + order;
        };
        auto vol = [](const Vol &v) { return std::to_string(v.serial) + " " + hex(v.ldev); };
        auto key = [](const Group &g) { return " mu=" + std::to_string(g.mu) + " kind=" + (g.local_copy() ? "lc" : "rc"); };
        // A half gone, with its partner's when it has one.
        auto drop = [&](const std::vector<Half> &hs, const Group &g, const Half *h) {
            if (!h) return;
            const Half *o = partner_of(hs, *h);
            if (!o) ctl("pair half del " + vol(h->own) + key(g));
            else ctl("pair del " + vol(h->svol ? o->own : h->own) + key(g));
        };
        // Device i of g paired, in PAIR, its P-VOL on side p: a pair there
        // keeps what it has but its status (swapped when the roles are the
        // other way); else it is made anew with the words of `made` and the
        // journal record `info`.
        auto whole = [&](const Group &g, size_t i, int p, const std::string &made, const std::string &info) {
            const std::vector<Half> hs = halves(in_->sim());
            const Half *a = half_of(hs, g, p, i), *b = half_of(hs, g, 1 - p, i);
            if (a && b && partner_of(hs, *a) == b) {
                if (a->svol) ctl("pair swap " + vol(b->own) + key(g));
                if (a->status != 2 || b->status != 2) ctl("pair set " + vol(g.at[p][i]) + key(g) + " status=pair");
                return;
            }
            drop(hs, g, a);
            const std::vector<Half> left = halves(in_->sim());
            drop(left, g, half_of(left, g, 1 - p, i));
            ctl("pair add " + vol(g.at[p][i]) + " " + vol(g.at[1 - p][i]) + key(g) + " status=pair " + made);
            if (!info.empty())
                ctl("jnl " + std::to_string(g.at[p][i].serial) + " pairinfo " + hex(g.at[p][i].ldev) + key(g) + " " + info);
        };
        if (s.action == TAKEOVER) {
            const Group &g = groups_[size_t(s.group)];
            const int mode = s.variant % 4;   // argv_of's: default, -S, -l, default
            const bool local_svol = mode == 1 || (mode != 2 && (s.variant / 4) % 2 == 1);
            const int me = g.side_of(s.inst), p = local_svol ? 1 - me : me;
            for (size_t i = 0; i < g.devs.size(); i++)
                if (g.kind == 'a') whole(g, i, p, "fence=async ctg=" + std::to_string(A_CTG) + " type=0x10", "jnl=0 sjnl=0");
                else whole(g, i, p, "fence=never", "");
        } else {
            const Group &G = groups_[0];
            const std::vector<Half> hs = halves(in_->sim());
            const Half *first = half_of(hs, G, 0, 0);
            const int p = first && first->svol && partner_of(hs, *first) ? 1 : 0;
            const Group &to = groups_[p ? GC : J], &from = groups_[p ? J : GC];
            for (size_t i = 0; i < G.devs.size(); i++) {
                whole(G, i, p, "fence=never", "");
                for (int side = 0; side < 2; side++) {
                    const std::vector<Half> now = halves(in_->sim());
                    drop(now, from, half_of(now, from, side, i));
                }
                whole(to, i, 0, "fence=async ctg=" + std::to_string(J_CTG) + " type=0x90", "jnl=1 sjnl=0");
            }
        }
        return did.empty() ? "nothing to do" : did;
    }

    // ---- the commands ----

    std::vector<std::string> argv_of(const Step &s, const Group &g) const {
        std::vector<std::string> a = program(action_names[s.action]);
        a.insert(a.end(), {"-g", g.name});
        const int v = s.variant;
        switch (s.action) {
            case CREATE:
                a.push_back(v % 2 ? "-vr" : "-vl");
                if (g.kind == 'a') {
                    for (const char *w : {"-f", "async", "-jp", "0", "-js", "0"}) a.push_back(w);
                } else if (g.kind == 's') {
                    static const char *fence[] = {"never", "status", "data"};
                    a.push_back("-f");
                    a.push_back(fence[(v / 2) % 3]);
                    if (v >= 9) a.push_back("-nocopy");
                }
                break;
            case SPLIT: {
                static const char *forms[] = {"", "-S", "-R", "-rw"};
                const std::string f = forms[v % 4];
                if (!f.empty()) a.push_back(f);
                a.push_back("-t");
                a.push_back("20");
                break;
            }
            case RESYNC: {
                static const char *forms[] = {"", "-swaps", "-swapp"};
                const std::string f = forms[v % 3];
                if (!f.empty()) a.push_back(f);
                a.push_back("-t");
                a.push_back("20");
                break;
            }
            case TAKEOVER: {
                static const char *forms[] = {"", "-S", "-l", ""};
                const std::string f = forms[v % 4];
                if (!f.empty()) a.push_back(f);
                a.push_back("-t");
                a.push_back("20");
                break;
            }
            case TAKEOFF:
                // G with the cascade of this instance's side of it.
                a = program("klivtakeoff");
                a.insert(a.end(), {"-g", "G", "-gs", groups_[s.inst ? GC : J].name});
                break;
            case GUARD:
                // The retention time: 1, none ("-"), or not given.
                a.push_back("-vg");
                a.push_back(guard_words[v % 6]);
                if (v >= 8) a.push_back("1");
                else if (v >= 4) a.push_back("-");
                break;
            case AWAIT: {
                static const char *st[] = {"pair", "psus", "smpl", "copy"};
                if (v % 5 == 4) {
                    a.push_back("-nowait");
                } else {
                    a.push_back("-s");
                    a.push_back(st[v % 4]);
                    a.push_back("-t");
                    a.push_back(std::to_string(1 + v % 3));
                }
                break;
            }
            case SHOW:
                break;
        }
        return a;
    }

    // A command that may delete pairs, with its exit code: vpsplit -S and
    // -R, klivtakeoff (its journal pairs), and a klivtakeover that reports
    // a SMPL takeover (2, 3) or ended without reporting what it did.
    static bool deletes(const Step &s, const std::vector<std::string> &argv, int status) {
        auto has_opt = [&](const std::string &o) { return std::find(argv.begin(), argv.end(), o) != argv.end(); };
        switch (s.action) {
            case SPLIT: return has_opt("-S") || has_opt("-R");
            case TAKEOFF: return true;
            case TAKEOVER: return status != 0 && status != 1 && status != 4 && status != 5;
        }
        return false;
    }

    struct Ran {
        Result r;
        int signal = 0;             // the signal that ended it (0: it exited)
        bool hung = false;
        int blocks = 0;             // the device blocks it exchanged
        std::string fault;          // what was injected during it
        bool killed = false;        // by the driver's fault
        bool late = false;          // the fault came after the command ended
        std::vector<Half> at_end;   // then: the pairs as the command left them
    };

    // Runs a command on the stopped clock, moving it on whenever everything
    // waits; a fault during it fires once the command's device blocks reach
    // the step's point (or at its end, when it exchanges fewer).
    Ran command(const std::vector<std::string> &argv, const Env &env, const Step *during, size_t devices) {
        Ran ran;
        Env e = env;
        for (auto &[k, v] : in_->sim().clock_env()) e[k] = v;
        const uint64_t base = in_->sim().counter("blocks");
        const uint64_t trigger = during ? uint64_t(during->at) * uint64_t(blocks_of(*during, devices)) / 1000 : 0;
        Proc p(argv, e);
        const pid_t pid = p.pid();
        bool fired = during == nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(STEP_SECONDS);
        while (p.alive()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ran.hung = true;
                kill(pid, SIGKILL);
                break;
            }
            if (!fired && in_->sim().counter("blocks") >= base + trigger) {
                fired = true;
                ran.fault = inject(*during, pid);
                ran.killed = during->fault == KILL_CMD;
                continue;
            }
            if (all_waiting(who(pid))) in_->sim().advance(200);
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ran.r.status = p.stop();
        ran.signal = p.signal();
        ran.r.out = p.out();
        ran.r.err = p.err();
        ran.blocks = int(in_->sim().counter("blocks") - base);
        if (!fired) {
            // What the command promised is checked on the arrays as it left
            // them, before this fault.
            ran.late = true;
            ran.at_end = halves(in_->sim());
            ran.fault = inject(*during, -1) + " (after the command)";
        }
        return ran;
    }

    // A quick program of the site (klivctl -D) on the driven clock.
    Result quick(const std::vector<std::string> &argv, int inst) {
        Env e = in_->env(san_);
        e["KLIVMINST"] = std::to_string(inst);
        return run_driven(in_->sim(), argv, e, 200, [this] { return who(-1); }, 20000);
    }

    // ---- one step ----

    std::string one(int idx, const Step &s, std::string &why, Report &rep) {
        const Group &g = groups_[size_t(s.group)];
        const std::vector<std::string> argv = argv_of(s, g);
        std::string line = "step " + std::to_string(idx) + ": inst " + std::to_string(s.inst) + " " +
                           action_names[s.action];
        for (size_t i = 1; i < argv.size(); i++) line += " " + argv[i];
        if (s.set_up) line += " [set-up: " + set_up(s) + "]";
        std::string fault;
        forced_.clear();
        if (s.fault != NONE && !s.during) fault = inject(s, -1);
        const std::set<Key> forced_before = forced_;
        const std::vector<Half> before = halves(in_->sim());
        const Guards guards_before = guards();
        Ran ran = command(argv, env_for(s.inst, s.action == TAKEOFF ? groups_[0] : g), s.fault != NONE && s.during ? &s : nullptr,
                          g.devs.size());
        if (!ran.fault.empty()) fault = ran.fault;
        if (!fault.empty()) line += " [" + std::string(s.during ? "during" : "before") + ": " + fault + "]";
        line += " -> exit " + std::to_string(ran.r.status) + " (" + std::to_string(ran.blocks) + " blocks)";
        auto &count = rep.ran[action_names[s.action]];
        count.first++;
        if (ran.r.status == 0 && !ran.signal) count.second++;
        cmdlog_ += line + "\n" + ran.r.out + ran.r.err;
        undo();
        line += restart(why);
        if (!why.empty()) return line;
        if (ran.hung) {
            why = "a step ran past " + std::to_string(STEP_SECONDS) + " s of real time";
            return line;
        }
        // (5) no sanitizer report, no signal but the driver's, no core file.
        if (!(why = sanitizer_reports(ran.r.err)).empty()) return line;
        if (ran.signal && !(ran.killed && ran.signal == SIGKILL)) {
            why = "(5) the command ended by signal " + std::to_string(ran.signal);
            return line;
        }
        const std::vector<Half> after = halves(in_->sim());
        const bool may_delete = deletes(s, argv, ran.signal ? -1 : ran.r.status);
        // A P-VOL may stand alone in a group whose S-VOLs a command deleted.
        if (may_delete)
            for (const Group *a : acts_on(s))
                if (changed(*a, before, after)) onesided_ok_.insert(a->name);
        if (!(why = consistent(after)).empty()) return line;
        std::set<Key> forced_during;
        if (!ran.late)
            for (const Key &k : forced_)
                if (!forced_before.count(k)) forced_during.insert(k);
        const std::vector<Half> &left = ran.late ? ran.at_end : after;
        if (!ran.signal && ran.r.status == 0) {
            if (!(why = promised(s, g, argv, before, left, forced_during)).empty()) return line;
            if (s.action == TAKEOFF && !(why = taken_off(s, before, left, forced_during)).empty()) return line;
            if (s.action == GUARD && !(why = guarded(s, g)).empty()) return line;
            if (s.action == SHOW && fault.empty() && !(why = shown(s, g, ran.r.out, left)).empty()) return line;
        } else if (s.action == TAKEOVER && !ran.signal && !(why = took_over(s, g, ran.r.status, left, forced_during)).empty()) {
            return line;
        }
        if (s.fault == NONE && !ran.signal && ran.r.status != 0 &&
            !(why = left_alone(s, g, argv, ran.r.status, before, after, guards_before)).empty())
            return line;
        if (!(why = nothing_lost(s, may_delete, before, after)).empty()) return line;
        if (!(why = answering()).empty()) return line;
        // The allowance ends once the group is whole again.
        for (auto it = onesided_ok_.begin(); it != onesided_ok_.end();)
            it = whole(*group_named(*it), after) ? onesided_ok_.erase(it) : std::next(it);
        return line;
    }

    const Group *group_named(const std::string &name) const {
        for (const Group &g : groups_)
            if (g.name == name) return &g;
        return nullptr;
    }

    // The group of a half: the one whose volumes, MU# and copy kind it has.
    const Group *group_of(const Half &h) const {
        for (const Group &g : groups_)
            if (g.mu == h.mu && g.local_copy() == (h.kind == "lc"))
                for (int side = 0; side < 2; side++)
                    for (const Vol &x : g.at[side])
                        if (x == h.own) return &g;
        return nullptr;
    }

    // A half of the group changed (came, went, or changed its status or role).
    bool changed(const Group &g, const std::vector<Half> &before, const std::vector<Half> &after) const {
        for (int side = 0; side < 2; side++)
            for (size_t i = 0; i < g.devs.size(); i++) {
                const Half *b = half_of(before, g, side, i), *a = half_of(after, g, side, i);
                if (!b != !a || (a && (a->status != b->status || a->svol != b->svol || !(a->partner == b->partner))))
                    return true;
            }
        return false;
    }

    // Every half of the group has its partner.
    bool whole(const Group &g, const std::vector<Half> &hs) const {
        for (int side = 0; side < 2; side++)
            for (size_t i = 0; i < g.devs.size(); i++)
                if (const Half *h = half_of(hs, g, side, i); h && !partner_of(hs, *h)) return false;
        return true;
    }

    // (1) the arrays agree on every pair.
    std::string consistent(const std::vector<Half> &hs) {
        for (const Half &h : hs) {
            const Half *o = partner_of(hs, h);
            const Group *g = group_of(h);
            if (!o) {
                // A P-VOL whose S-VOL was made simplex from its side (vpsplit
                // -R, a takeover) stands alone until it is deleted.
                // It is split or suspended: a P-VOL copying to nothing would
                // report PAIR for data that goes nowhere.
                if (!h.svol && g && onesided_ok_.count(g->name) && (h.status == 4 || h.status == 6)) continue;
                return "(1) " + std::string(h.svol ? "S-VOL " : "P-VOL ") + vname(h.own) + " mu " + std::to_string(h.mu) +
                       " (" + stname(h.status) + ") names " + vname(h.partner) + ", which has no half of that pair";
            }
            if (h.svol) continue;
            if (!allowed_statuses(h.status, o->status))
                return "(1) pair " + vname(h.own) + " -> " + vname(o->own) + " mu " + std::to_string(h.mu) + " shows " +
                       stname(h.status) + "/" + stname(o->status);
            if (h.fence != o->fence || h.ctg != o->ctg)
                return "(1) the halves of " + vname(h.own) + " -> " + vname(o->own) + " disagree: fence " + h.fence +
                       "/" + o->fence + ", ctg " + std::to_string(h.ctg) + "/" + std::to_string(o->ctg);
        }
        return "";
    }

    // (2) a command that ended well did what it says.
    // A pair forced to PSUE while the command ran (forced) may be PSUE after
    // it: the array suspended it by error once it had taken the command's
    // orders, as a failing link would.
    std::string promised(const Step &s, const Group &g, const std::vector<std::string> &argv,
                         const std::vector<Half> &before, const std::vector<Half> &after, const std::set<Key> &forced) {
        auto has_opt = [&](const std::string &o) { return std::find(argv.begin(), argv.end(), o) != argv.end(); };
        const int me = s.inst, peer = 1 - s.inst;
        auto fail = [&](size_t i, const std::string &what) {
            const Half *h = half_of(after, g, me, i);
            return "(2) " + std::string(action_names[s.action]) + " exited 0 but " + g.devs[i] + " (" +
                   vname(g.at[me][i]) + ") " + what + "; its half: " +
                   (h ? std::string(h->svol ? "S-VOL " : "P-VOL ") + stname(h->status) + " with " + vname(h->partner)
                      : "none");
        };
        for (size_t i = 0; i < g.devs.size(); i++) {
            const Half *h = half_of(after, g, me, i), *o = half_of(after, g, peer, i);
            const Half *was = half_of(before, g, me, i), *was_o = half_of(before, g, peer, i);
            const bool paired = h && o && partner_of(after, *h) == o;
            const Half *pv = paired ? (h->svol ? o : h) : nullptr, *sv = paired ? (h->svol ? h : o) : nullptr;
            const bool forced_psue = pv && forced.count(key_of(*pv)) && pv->status == 6;
            switch (s.action) {
                case CREATE: {
                    if (!paired) return fail(i, "is in no pair with " + vname(g.at[peer][i]));
                    if (h->svol != has_opt("-vr")) return fail(i, "has the wrong role");
                    // A pair there already, as asked, is left as it is.
                    if (was || was_o) break;
                    if (pv->status != 1 && pv->status != 2 && !forced_psue) return fail(i, "is neither COPY nor PAIR");
                    // No initial copy: paired at once.
                    if (has_opt("-nocopy") && pv->status != 2 && !forced_psue) return fail(i, "is not PAIR after -nocopy");
                    const auto f = std::find(argv.begin(), argv.end(), "-f");
                    if (f != argv.end() && f + 1 != argv.end() && pv->fence != f[1])
                        return fail(i, "has fence " + pv->fence + " where -f " + f[1] + " was asked");
                    // The journals of -jp and -js on both halves.
                    if (has_opt("-jp") && (pv->jnl != 0 || pv->sjnl != 0))
                        return fail(i, "has journals " + std::to_string(pv->jnl) + "/" + std::to_string(pv->sjnl) +
                                           " where -jp 0 -js 0 were asked");
                    break;
                }
                case SPLIT:
                    if (has_opt("-S")) {
                        if (h || o) return fail(i, "is still paired");
                    } else if (has_opt("-R")) {
                        // The S-VOL simplex; its P-VOL, when there was one,
                        // left alone, split or suspended.
                        const Half *was_p = was && !was->svol ? was : was_o && !was_o->svol ? was_o : nullptr;
                        const Half *hs[2] = {h, o};
                        for (const Half *x : hs)
                            if (x && x->svol) return fail(i, "has an S-VOL half left after -R");
                        if (was_p) {
                            const Half *now = half_at(after, was_p->own, g.mu, g.local_copy());
                            if (!now || now->svol) return fail(i, "lost its P-VOL " + vname(was_p->own) + " to -R");
                            if (now->status != 4 && now->status != 6)
                                return fail(i, "left its P-VOL " + vname(was_p->own) + " in " + stname(now->status) + " after -R");
                        }
                    } else {
                        // A simplex volume whose partner is a P-VOL left
                        // alone and split or suspended: that primary side is
                        // split already, and the device is done.
                        if (!h && o && !o->svol && !partner_of(after, *o) && (o->status == 4 || o->status == 6)) break;
                        if (!h) return fail(i, "is not paired after a split");
                        // A pair suspended by error is split already: the
                        // split leaves it as it is.
                        const Half *p = h->svol ? partner_of(after, *h) : h;
                        if (p && p->status != 4 && p->status != 6) return fail(i, "is neither PSUS nor PSUE");
                        // A pair this split suspended takes the S-VOL's
                        // writes with -rw, and only then.
                        const Half *pw = was && !was->svol ? was : was_o && !was_o->svol ? was_o : nullptr;
                        if (paired && pv->status == 4 && pw && (pw->status == 1 || pw->status == 2) && !g.local_copy() &&
                            sv->rw != has_opt("-rw"))
                            return fail(i, std::string("has its S-VOL ") + (sv->rw ? "read/write" : "read-only") +
                                               " after a split " + (has_opt("-rw") ? "with" : "without") + " -rw");
                    }
                    break;
                case RESYNC:
                    // A swap resync given where the volume already has the
                    // role it asks for (-swaps at a P-VOL, -swapp at an
                    // S-VOL) has nothing to do and ends with 0.
                    if (was && ((has_opt("-swaps") && !was->svol) || (has_opt("-swapp") && was->svol))) break;
                    if (!paired) return fail(i, "is in no pair after a resync");
                    if (pv->status != 1 && pv->status != 2 && !forced_psue) return fail(i, "is neither COPY nor PAIR");
                    if (has_opt("-swaps") && h->svol) return fail(i, "is not the P-VOL after -swaps");
                    if (has_opt("-swapp") && !h->svol) return fail(i, "is not the S-VOL after -swapp");
                    if (!has_opt("-swaps") && !has_opt("-swapp") && was && was->svol != h->svol)
                        return fail(i, "changed its role");
                    break;
                case TAKEOVER:
                    if (std::string w = took_over(s, g, 0, after, forced); !w.empty()) return w;
                    break;
                case AWAIT:
                    if (has_opt("-nowait")) break;
                    if (has_opt("pair") && (!h || (h->status != 2 && !forced_psue))) return fail(i, "is not PAIR after the wait");
                    if (has_opt("smpl") && h) return fail(i, "is not SMPL after the wait");
                    break;
                default:
                    break;
            }
        }
        return "";
    }

    // klivtakeover's exit code is the action it took (0 nothing).
    std::string took_over(const Step &s, const Group &g, int status, const std::vector<Half> &after,
                          const std::set<Key> &forced) {
        for (size_t i = 0; i < g.devs.size(); i++) {
            const Half *h = half_of(after, g, s.inst, i), *o = h ? partner_of(after, *h) : nullptr;
            const Half *pv = h && o ? (h->svol ? o : h) : h && !h->svol ? h : nullptr;
            const bool forced_psue = h && h->status == 6 && pv && forced.count(key_of(*pv));
            std::string what;
            if (status == 1 && (!h || h->svol)) what = "is not the P-VOL after a swap takeover";
            if ((status == 2 || status == 3) && h) what = "is not simplex after a SMPL takeover";
            // PVOL_PSUE suspends the local P-VOLs by the forced suspend,
            // which ends them in PSUS or PSUE and leaves a P-VOL in COPY as
            // it is.
            if (status == 4 && (!h || h->svol || (h->status != 6 && h->status != 4 && h->status != 1)))
                what = "is not a P-VOL in PSUE, PSUS or COPY";
            // SVOL_SSUS: the S-VOL takes over; the swap resync after it,
            // when it fails, may have swapped the pairs before this one
            // (nothing is undone).
            if (status == 5 && (!h || (h->svol && h->status != 14 && !forced_psue) ||
                                (!h->svol && h->status != 1 && h->status != 2 && !forced_psue)))
                what = "is neither an SSWS S-VOL nor swapped";
            if (!what.empty())
                return "(2) klivtakeover exited " + std::to_string(status) + " but " + g.devs[i] + " (" +
                       vname(g.at[s.inst][i]) + ") " + what;
        }
        return "";
    }

    // klivtakeoff done: G paired again, and the journal pair moved to the
    // cascade from G's S-VOL side (GC when 64016 held G's S-VOLs, else J),
    // copying or paired, the other cascade gone.
    std::string taken_off(const Step &, const std::vector<Half> &before, const std::vector<Half> &after,
                          const std::set<Key> &forced) {
        const Group &G = groups_[0];
        const Half *b0 = half_of(before, G, 1, 0);
        const Group &to = groups_[b0 && b0->svol ? GC : J], &from = groups_[b0 && b0->svol ? J : GC];
        for (size_t i = 0; i < G.devs.size(); i++) {
            const Half *h = half_of(after, G, 0, i), *o = h ? partner_of(after, *h) : nullptr;
            const Half *pv = h && o ? (h->svol ? o : h) : nullptr;
            auto fail = [&](const std::string &what) { return "(2) klivtakeoff exited 0 but " + G.devs[i] + " " + what; };
            if (!pv || (pv->status != 2 && !(forced.count(key_of(*pv)) && pv->status == 6))) return fail("is not PAIR");
            const Half *c = half_of(after, to, 0, i), *co = c ? partner_of(after, *c) : nullptr;
            if (!c || !co || c->svol || (c->status != 1 && c->status != 2 && !(forced.count(key_of(*c)) && c->status == 6)))
                return fail("has no journal pair copying or paired in " + to.name);
            if (half_of(after, from, 0, i) || half_of(after, from, 1, i)) return fail("is still in a pair of " + from.name);
        }
        return "";
    }

    // arrguardset -vg: the guarding flags on the array, and a retention over
    // them when it was given.
    std::string guarded(const Step &s, const Group &g) {
        const int want = guard_bits[s.variant % 6];
        Guards flags = guards();
        for (size_t i = 0; i < g.devs.size(); i++) {
            const Vol v = g.at[s.inst][i];
            const auto f = flags.count(v) ? flags[v] : std::pair<int, int>{0, 0};
            if (f.first != want || (s.variant >= 8 && f.second != want))
                return "(2) arrguardset exited 0 but " + g.devs[i] + " (" + vname(v) + ") has guarding flags " +
                       hex(f.first) + ", retained " + hex(f.second) + ", where -vg " + guard_words[s.variant % 6] +
                       (s.variant >= 8 ? " 1" : "") + " asked for " + hex(want);
        }
        return "";
    }

    // The guarding flags of the arrays' volumes: flags, retained flags.
    using Guards = std::map<Vol, std::pair<int, int>>;
    Guards guards() {
        Guards flags;
        for (const std::string &l : lines_of(in_->sim().ctl_line("guards"), true)) {
            std::vector<std::string> w = words(l);
            if (w.size() < 5 || w[0] != "guard") continue;
            flags[{std::stoi(w[1]), std::stoi(w[2])}] = {std::stoi(w[3].substr(6)), std::stoi(w[4].substr(7))};
        }
        return flags;
    }

    // A half as it was (both absent alike), but for a copy that completed
    // meanwhile; with split, also as a swap resync's first step leaves it:
    // an S-VOL in SSWS, a P-VOL split or suspended.
    static bool as_it_was(const Half *was, const Half *now, bool split = false) {
        if (!was || !now) return !was == !now;
        const bool split_so = split && (now->svol ? now->status == 14 : now->status == 4 || now->status == 6);
        return now->svol == was->svol && now->partner == was->partner && now->fence == was->fence &&
               now->ctg == was->ctg && now->jnl == was->jnl && now->sjnl == was->sjnl && now->rw == was->rw &&
               (now->status == was->status || (was->status == 1 && now->status == 2) || split_so);
    }

    // (6) a command that failed with no fault injected left the arrays as
    // they were, or as its exit code says. The pair operations walk a
    // group's devices in order and end at the first they refuse, the
    // requests sent for the devices before it standing: so the group's last
    // device is as it was, and no other group changed. A swap resync splits
    // every pair first (to SSWS), and that split stands when the swap is
    // refused. The codes of a wait that the orders came before (EX_EWSUSE,
    // EX_EWSTOT) say that the group may have changed; klivtakeover's action
    // codes are its check's (took_over), and its currency error comes after
    // the S-VOL takeover (EX_VOLCUR); klivtakeoff leaves the steps it did
    // done, and only a refusal of its checks (EX_VOLCRE) says that it did
    // nothing.
    std::string left_alone(const Step &s, const Group &g, const std::vector<std::string> &argv, int status,
                           const std::vector<Half> &before, const std::vector<Half> &after, const Guards &guards_before) {
        const auto code = [](int ex) { return ex & 0xff; };
        if (status == code(EX_EWSUSE) || status == code(EX_EWSTOT)) return "";
        if (s.action == TAKEOVER && (status <= 5 || status == code(EX_VOLCUR))) return "";
        if (s.action == TAKEOFF && status != code(EX_VOLCRE)) return "";
        const std::vector<const Group *> acts = acts_on(s);
        // Every device as it was: the commands that only read, and a
        // takeoff its checks refused.
        const bool every = s.action == SHOW || s.action == AWAIT || s.action == TAKEOFF;
        const bool split_first = s.action == RESYNC && (std::find(argv.begin(), argv.end(), "-swapp") != argv.end() ||
                                                        std::find(argv.begin(), argv.end(), "-swaps") != argv.end());
        auto fail = [&](const Half *was, const Half *now, const Vol &v, const std::string &what) {
            auto text = [](const Half *h) {
                return h ? std::string(h->svol ? "S-VOL " : "P-VOL ") + stname(h->status) + " with " + vname(h->partner)
                         : std::string("none");
            };
            return "(6) " + std::string(action_names[s.action]) + " exited " + std::to_string(status) +
                   " with no fault but changed " + what + " " + vname(v) + ": its half was " + text(was) + ", is " +
                   text(now);
        };
        for (const Half &h : after)
            if (const Group *of = group_of(h); !of || std::find(acts.begin(), acts.end(), of) == acts.end())
                if (const Half *was = half_at(before, h.own, h.mu, h.kind == "lc"); !as_it_was(was, &h))
                    return fail(was, &h, h.own, "a volume of another group,");
        for (const Half &h : before)
            if (const Group *of = group_of(h); !of || std::find(acts.begin(), acts.end(), of) == acts.end())
                if (!half_at(after, h.own, h.mu, h.kind == "lc")) return fail(&h, nullptr, h.own, "a volume of another group,");
        for (const Group *a : acts)
            for (size_t i = every ? 0 : a->devs.size() - 1; i < a->devs.size(); i++)
                for (int side = 0; side < 2; side++) {
                    const Half *was = half_of(before, *a, side, i), *now = half_of(after, *a, side, i);
                    if (!as_it_was(was, now, split_first)) return fail(was, now, a->at[side][i], a->devs[i] + ",");
                }
        if (s.action == GUARD) {
            const Guards now = guards();
            const Vol v = g.at[s.inst].back();
            const auto flags = [&v](const Guards &m) { return m.count(v) ? m.at(v) : std::pair<int, int>{0, 0}; };
            if (flags(now) != flags(guards_before))
                return "(6) arrguardset exited " + std::to_string(status) + " with no fault but changed the guarding flags of " +
                       g.devs.back() + " (" + vname(v) + ") from " + hex(flags(guards_before).first) + " to " +
                       hex(flags(now).first);
        }
        return "";
    }

    // vpshow: each line of the group as both arrays hold the volume. A pair
    // shown COPY may have reached PAIR since it was read.
    std::string shown(const Step &s, const Group &g, const std::string &out, const std::vector<Half> &hs) {
        int lines = 0;
        for (const std::string &l : lines_of(out, true)) {
            const size_t tab = l.find('\t'), open = l.find('('), close = l.find(')', l.find(')') + 1);
            if (tab == std::string::npos || l.compare(0, tab, g.name) != 0 || open == std::string::npos ||
                close == std::string::npos)
                continue;
            const std::string dev = l.substr(tab + 1, open - tab - 1), rest = l.substr(close + 1);
            const size_t i = size_t(std::find(g.devs.begin(), g.devs.end(), dev) - g.devs.begin());
            if (i >= g.devs.size() || open + 2 >= l.size()) continue;
            const int side = l[open + 1] == 'L' ? s.inst : 1 - s.inst;
            std::string flat = rest;
            for (char &c : flat)
                if (c == '.' || c == ',') c = ' ';
            const std::vector<std::string> w = words(flat);
            const Half *h = half_of(hs, g, side, i);
            auto fail = [&](const std::string &what) {
                return "(2) vpshow exited 0 but showed " + g.devs[i] + " (" + vname(g.at[side][i]) + ") " + what + ": " + l;
            };
            lines++;
            if (w.size() < 3 || w[0] != std::to_string(g.at[side][i].serial) || w[1] != std::to_string(g.at[side][i].ldev))
                return fail("as another volume");
            if (!h) {
                if (w[2] != "SMPL") return fail("paired where the array holds no half");
                continue;
            }
            // serial ldev attr status [fence] partner-serial other M
            const size_t n = g.local_copy() ? 7 : 8;
            if (w.size() != n) return fail("in a line of " + std::to_string(w.size()) + " words");
            if (w[2] != (h->svol ? "S-VOL" : "P-VOL")) return fail("as " + w[2] + " where the array holds the " +
                                                                   (h->svol ? "S-VOL" : "P-VOL"));
            const std::string st = w[3], want = stname(h->status);
            if (st != want && !(st == "COPY" && h->status == 2) && !(h->status == 14 && st == "SSUS"))
                return fail("in " + st + " where the array says " + want);
            if (!g.local_copy()) {
                std::string fence = h->fence;
                for (char &c : fence) c = char(toupper(c));
                if (w[4] != fence) return fail("with fence " + w[4] + " where the array says " + fence);
            }
            const std::string &pserial = w[n - 3], &other = w[n - 2], &m = w[n - 1];
            if (other != std::to_string(h->partner.ldev) ||
                (!h->svol && pserial != std::to_string(h->partner.serial)) || (h->svol && pserial != "-----"))
                return fail("with partner " + pserial + " " + other + " where the array says " + vname(h->partner));
            // The M column: a split pair whose S-VOL takes writes.
            if ((h->status == 4 || (h->svol && h->status == 5)) && !g.local_copy() && m != (h->rw ? "W" : "-"))
                return fail("with M " + m + " where the S-VOL is " + (h->rw ? "read/write" : "read-only"));
        }
        if (lines != int(g.devs.size()) * 2)
            return "(2) vpshow exited 0 but showed " + std::to_string(lines) + " lines of " + g.name + ":\n" + out;
        return "";
    }

    // (4) a pair's half disappears only through a delete the schedule
    // issued, in a group the command acts on.
    std::string nothing_lost(const Step &s, bool may_delete, const std::vector<Half> &before,
                             const std::vector<Half> &after) {
        const std::vector<const Group *> acts = acts_on(s);
        for (const Half &h : before) {
            if (half_at(after, h.own, h.mu, h.kind == "lc")) continue;
            const Group *of = group_of(h);
            if (may_delete && of && std::find(acts.begin(), acts.end(), of) != acts.end() &&
                (s.action != TAKEOFF || of != &groups_[0]))
                continue;
            return "(4) " + vname(h.own) + " mu " + std::to_string(h.mu) + " lost its half of the pair with " +
                   vname(h.partner) + " (" + stname(h.status) + ") without a delete";
        }
        return "";
    }

    // (5) what the processes of the site wrote of themselves: the
    // command's standard error, the simulator's, the reports of the daemons
    // (which have no terminal), and core files anywhere in the root or in
    // the commands' folder.
    std::string sanitizer_reports(const std::string &cmd_err) {
        for (const char *mark : {"Sanitizer", "runtime error:"})
            if (has(cmd_err, mark)) return "(5) a sanitizer report of the command: " + cmd_err;
        const std::string sim_err = in_->sim().err();
        if (sim_err.size() > sim_err_seen_) {
            const std::string fresh = sim_err.substr(sim_err_seen_);
            sim_err_seen_ = sim_err.size();
            for (const char *mark : {"Sanitizer", "runtime error:"})
                if (has(fresh, mark)) return "(5) a sanitizer report of arraysim: " + fresh;
        }
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(san_dir_, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec))
            return "(5) a sanitizer report, " + it->path().string() + ":\n" + slurp(it->path().string()).substr(0, 8000);
        std::set<std::string> cores = cores_in(in_->root().path(), true);
        for (const std::string &c : cores_in(cwd_, false))
            if (!cwd_cores_.count(c)) cores.insert(c);
        if (!cores.empty()) return "(5) a core file: " + *cores.begin();
        return "";
    }

    // Core files (and the folders the manager's fault handler makes for
    // them) under dir, or in dir alone.
    static std::set<std::string> cores_in(const std::string &dir, bool deep) {
        std::set<std::string> out;
        auto is_core = [](const std::string &n) { return n == "core" || n.rfind("core.", 0) == 0 || n.rfind("core_", 0) == 0; };
        std::error_code ec;
        if (deep) {
            for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (is_core(it->path().filename().string())) out.insert(it->path().string());
        } else {
            for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
                 it.increment(ec))
                if (is_core(it->path().filename().string())) out.insert(it->path().string());
        }
        return out;
    }

    // (3) every manager still answers.
    std::string answering() {
        for (int i = 0; i < NINST; i++) {
            Result r = quick({bin("bin/klivctl"), "-D"}, i);
            if (r.status != 0) return "(3) manager " + std::to_string(i) + " does not answer klivctl -D: " + r.out + r.err;
        }
        return sanitizer_reports("");
    }

    // Whether the simulator still runs, or how it ended, with its standard
    // error.
    std::string sim_state() {
        Proc &p = in_->sim().proc();
        std::string s = p.alive() ? "arraysim runs" : "arraysim ended with status " + std::to_string(p.stop()) +
                                                         (p.signal() ? " (signal " + std::to_string(p.signal()) + ")" : "");
        const std::string err = p.err();
        return s + "; its standard error:\n" + err.substr(err.size() > 8000 ? err.size() - 8000 : 0);
    }

    std::string logs() {
        if (!in_) return "";
        std::string s = "---- commands\n" + cmdlog_;
        for (int i = 0; i < NINST; i++) {
            s += "---- manager " + std::to_string(i) + "\n" + in_->logs(i);
            s += "---- command log " + std::to_string(i) + "\n" +
                 command_log(in_->root(), "KLIVM/log" + std::to_string(i));
        }
        try {
            s += "---- pair orders the arrays received (the last 10,000 commands)\n";
            for (const std::string &l : in_->sim().log("blk "))
                for (const char *op : {" op=16 ", " op=18 ", " op=19 "})
                    if (has(l, op)) s += l.substr(0, 200) + "\n";
            s += "---- halves\n" + in_->sim().ctl_line("halves");
        } catch (const std::exception &e) {
            s += std::string("---- (the simulator: ") + e.what() + ")\n";
        }
        return s;
    }
};

Report run(uint64_t seed, int n, const std::function<void(const std::string &)> &progress, const Options &options = {}) {
    watch_stop_signals();
    Report rep;
    try {
        {
            Runner r(seed, progress, options);
            rep = r.go(schedule(seed, n, options.shaped));
        }
        stop_if_asked();   // told while the run stopped its site
    } catch (const Stopped &s) {
        end_by(s.signal);   // what the run started has stopped
    }
    return rep;
}

Report shortest(uint64_t seed, const Report &failed, const std::function<void(const std::string &)> &progress,
                const Options &options = {}) {
    const int n = failed.broken_at + 1;
    for (int len = 1; len < n; len *= 2) {
        Report r = run(seed, len, progress, options);
        if (r.broken_at >= 0) return r;
    }
    return failed;
}

}  // namespace faults

namespace {

std::string report_text(uint64_t seed, const faults::Report &r) {
    return "seed " + std::to_string(seed) + ": broken after step " + std::to_string(r.broken_at) + ": " + r.what +
           "\n" + r.trace;
}

// One fixed seed: its schedule breaks no invariant.
void fixed(uint64_t seed, int steps, const faults::Options &options = {}) {
    NEED_DRIVEN_CLOCK();
    printf("fault schedule seed %llu, %d steps\n", static_cast<unsigned long long>(seed), steps);
    faults::Report r = faults::run(seed, steps, {}, options);
    if (r.broken_at >= 0) {
        faults::Report s = faults::shortest(seed, r, {}, options);
        ADD_FAILURE() << report_text(seed, s) << "\nshortest failing prefix: " << s.steps_run << " steps\n" << s.logs;
    }
    EXPECT_EQ(r.steps_run, steps) << r.trace;
}

}  // namespace

// Fixed seeds, each a test of its own so that they run side by side. The
// sanitized trees run fewer of them (a schedule costs them several times
// as long).
struct Seed {
    uint64_t seed;
    int steps;
};
void PrintTo(const Seed &s, std::ostream *os) { *os << "seed " << s.seed << ", " << s.steps << " steps"; }

class FaultsFixed : public ::testing::TestWithParam<Seed> {};

TEST_P(FaultsFixed, BreaksNoInvariant) { fixed(GetParam().seed, GetParam().steps); }

#if defined(KLIVM_FAULTS_TSAN)
const Seed kFixedSeeds[] = {{1, 30}};
#elif defined(KLIVM_FAULTS_SANITIZED)
const Seed kFixedSeeds[] = {{1, 30}, {2, 30}};
#else
const Seed kFixedSeeds[] = {{1, 30}, {2, 30}, {7, 30}, {9, 30}, {10, 30}, {11, 30}, {12, 30}, {13, 30}};
#endif
INSTANTIATE_TEST_SUITE_P(Seeds, FaultsFixed, ::testing::ValuesIn(kFixedSeeds),
                         [](const ::testing::TestParamInfo<Seed> &i) { return "seed" + std::to_string(i.param.seed); });

// Seeds that broke an invariant once, each the shortest prefix that did:
// -  8733047574424254283, 7 steps: vpsplit -R at the S-VOL's host, then
//    vpresync at the P-VOL's: the P-VOL left without its S-VOL said PAIR,
//    and the resync had "nothing to do" and ended with 0 (the P-VOL is
//    suspended by error now);
// -  3, 4 steps: vpresync -swapp at the S-VOL's host with one pair of the
//    group suspended by error: nothing to do, exit 0;
// -  8279196085602284525, 9 steps: vpresync -swaps at the host of a split
//    P-VOL: already swapped, exit 0;
// -  8, 14 steps: vpawait -s smpl on the local copy, while its pair is in
//    COPY: the managers read the volumes' remote copy slot (simplex) and
//    said done;
// -  12835752598783048273, 3 steps: a pair forced to PSUE while vpresync
//    -swapp ran, after the swap: the resync ended with 0 and the array
//    suspended the swapped pair;
// -  3386077162262784481, 40 steps (not under ThreadSanitizer): klivtakeover
//    at the P-VOLs' host of a DATA-fence group with one pair in PSUE and
//    one in COPY: PVOL_PSUE (exit 4) leaves the COPY pair;
// -  4765229430544772698, 8 steps: klivtakeoff from the S-VOL side deletes
//    J's three journal pairs by one order for their consistency group; the
//    simulator erased the wrong halves once the first was gone (an
//    asynchronous pair of A) and the takeoff's wait for SMPL ran out;
// -  18000820058466609514, 26 steps: vpcreate of A where the pair is there
//    already, swapped before: nothing to do, exit 0 (and the swap had left
//    the pair's journal IDs behind on the old P-VOL's array);
// -  225422620455695226, 37 steps (not under ThreadSanitizer): klivtakeover
//    at the S-VOLs' host, one pair forced to PSUE during the swap resync
//    after the S-VOL takeover: SVOL_SSUS (exit 5) with the pairs before it
//    swapped already.
class FaultsMended : public ::testing::TestWithParam<Seed> {};

// Each replays the schedule it broke with, drawn as it was then.
TEST_P(FaultsMended, PrefixBreaksNoInvariant) {
    faults::Options as_drawn;
    as_drawn.shaped = false;
    fixed(GetParam().seed, GetParam().steps, as_drawn);
}

const Seed kMendedPrefixes[] = {{8733047574424254283ull, 7}, {3, 4}, {8279196085602284525ull, 9}, {8, 14},
                                {12835752598783048273ull, 3}, {4765229430544772698ull, 8},
                                {18000820058466609514ull, 26},
#ifndef KLIVM_FAULTS_TSAN
                                {3386077162262784481ull, 40}, {225422620455695226ull, 37},
#endif
};
INSTANTIATE_TEST_SUITE_P(Prefixes, FaultsMended, ::testing::ValuesIn(kMendedPrefixes),
                         [](const ::testing::TestParamInfo<Seed> &i) {
                             return "seed" + std::to_string(i.param.seed) + "_" + std::to_string(i.param.steps);
                         });

// A vpsplit changed to split every pair of its group and then exit with an
// error (tests/progs/failafter running the real one in its place): seed
// 28's schedule breaks (6) with it at its second step, a split of G (its
// first, a split of H with a fault injected, is not held to it).
TEST(FaultsMutant, AFailingSplitThatSplitIsCaught) {
    NEED_DRIVEN_CLOCK();
    faults::Options mutant;
    mutant.programs["vpsplit"] = {bin("tests/progs/failafter"), "1", bin("bin/vpsplit")};
    const faults::Report r = faults::run(28, 2, {}, mutant);
    EXPECT_EQ(r.what.substr(0, 4), "(6) ") << r.what << "\n" << r.trace;
    EXPECT_TRUE(has(r.what, "vpsplit exited 1 with no fault")) << r.what;
}

// The driver as a process, stopped while a schedule runs: by TERM, by HUP,
// and by the end of the shell that started it. Every process it started
// ends (arraysim, the managers, the command), the root of its site is gone,
// and the driver has ended by the signal.
class FaultsDriver : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultsDriver, StopsEverythingItStarted) {
    NEED_DRIVEN_CLOCK();
    const std::string how = GetParam();
    // What is orphaned below this process (the managers, a driver whose
    // shell ended) becomes its child, so that each can be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    e2e::TempRoot here;
    const std::string out = here.file("driver.out");
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // The long run of one seed, every step printed.
    std::vector<std::string> argv{self, "--gtest_filter=Faults.Fresh"};
    if (how == "its shell ends") argv.insert(argv.begin(), {"/bin/sh", "-c", "\"$@\" & wait", "sh"});
    std::vector<std::string> env{"KLIVM_FAULTS_MINUTES=10", "KLIVM_FAULTS_SEED=1", "KLIVM_FAULTS_STEPS=200",
                                 "KLIVM_FAULTS_VERBOSE=1"};
    for (char **e = environ; *e; e++) env.emplace_back(*e);
    std::vector<char *> av, ev;
    for (const std::string &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    for (const std::string &e : env) ev.push_back(const_cast<char *>(e.c_str()));
    av.push_back(nullptr);
    ev.push_back(nullptr);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const pid_t top = fork();
    ASSERT_GE(top, 0);
    if (top == 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        execve(av[0], av.data(), ev.data());
        _exit(127);
    }
    close(fd);
    // Once a step has run, every process below, and the site's root.
    ASSERT_TRUE(wait_for([&] { return has(slurp(out), "  step 1: "); }, 60000)) << slurp(out);
    const std::vector<pid_t> started = descendants(getpid());
    std::string root;
    for (pid_t p : started) {
        const std::string env = slurp("/proc/" + std::to_string(p) + "/environ");
        const size_t at = env.find("KLIVM_ROOT=/tmp/klivm-test-");
        if (at != std::string::npos) root = env.substr(at + 11, env.find('\0', at) - at - 11);
    }
    ASSERT_FALSE(root.empty());
    const pid_t driver = how == "its shell ends" ? descendants(top).at(0) : top;
    if (how == "TERM") kill(driver, SIGTERM);
    else if (how == "HUP") kill(driver, SIGHUP);
    else kill(top, SIGKILL);

    int status = -1;
    auto gone = [&] {
        for (;;) {
            int st;
            const pid_t p = waitpid(-1, &st, WNOHANG);
            if (p <= 0) break;
            if (p == driver) status = st;
        }
        for (pid_t p : started)
            if (kill(p, 0) == 0) return false;
        return true;
    };
    EXPECT_TRUE(wait_for(gone, 60000)) << slurp(out);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    for (pid_t p : started)
        EXPECT_NE(kill(p, 0), 0) << "pid " << p << " remains: " << slurp("/proc/" + std::to_string(p) + "/cmdline");
    EXPECT_TRUE(pids_with_env("", "KLIVM_ROOT=" + root + std::string(1, '\0')).empty());
    EXPECT_FALSE(std::filesystem::exists(root)) << root;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (how == "TERM" ? SIGTERM : SIGHUP)) << status;
}

INSTANTIATE_TEST_SUITE_P(Stopped, FaultsDriver, ::testing::Values("TERM", "HUP", "its shell ends"),
                         [](const ::testing::TestParamInfo<std::string> &i) {
                             return i.param == "its shell ends" ? std::string("ShellEnds") : i.param;
                         });

// The long run of scripts/faults: fresh seeds (or the one of
// KLIVM_FAULTS_SEED) for KLIVM_FAULTS_MINUTES minutes.
TEST(Faults, Fresh) {
    const char *minutes = getenv("KLIVM_FAULTS_MINUTES");
    if (!minutes) GTEST_SKIP() << "scripts/faults <minutes> [seed] runs it";
    NEED_DRIVEN_CLOCK();
    // A program missing from the build is a set-up fault, not a broken
    // invariant of every schedule.
    std::string missing;
    for (const std::string p : {"sim/arraysim", "sim/arraysimctl", "bin/klivmgr", "bin/klivmstart", "bin/klivmshutdown",
                                "bin/klivctl", "bin/arrscan"})
        if (access(bin(p).c_str(), X_OK) != 0) missing += " " + p;
    for (const char *a : action_names)
        if (access(bin(std::string("bin/") + a).c_str(), X_OK) != 0) missing += std::string(" bin/") + a;
    ASSERT_TRUE(missing.empty()) << "set-up: the build " << bin("") << " lacks what the schedules run:" << missing;
    const int steps = getenv("KLIVM_FAULTS_STEPS") ? atoi(getenv("KLIVM_FAULTS_STEPS")) : 40;
    const char *given = getenv("KLIVM_FAULTS_SEED");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(int64_t(atof(minutes) * 60));
    const auto t0 = std::chrono::steady_clock::now();
    std::random_device rd;
    long schedules = 0, done = 0, broken = 0;
    std::map<std::string, std::pair<long, long>> ran;   // per action: run, ended with 0
    do {
        const uint64_t seed = given ? std::stoull(given) : (uint64_t(rd()) << 32 | rd());
        printf("seed %llu\n", static_cast<unsigned long long>(seed));
        fflush(stdout);
        faults::Report r;
        try {
            r = faults::run(seed, steps, getenv("KLIVM_FAULTS_VERBOSE") ? [](const std::string &l) {
                printf("  %s\n", l.c_str());
                fflush(stdout);
            } : std::function<void(const std::string &)>{});
        } catch (const std::exception &e) {
            // The harness lost the simulator or a process: the schedule
            // counts as broken, and the run goes on with the next seed.
            broken++;
            schedules++;
            printf("BROKEN seed %llu: the driver failed: %s\n", static_cast<unsigned long long>(seed), e.what());
            ADD_FAILURE() << "seed " << seed << ": " << e.what();
            if (given) break;
            continue;
        }
        schedules++;
        done += r.steps_run;
        for (auto &[a, n] : r.ran) {
            ran[a].first += n.first;
            ran[a].second += n.second;
        }
        if (r.broken_at >= 0) {
            broken++;
            faults::Report s = r;
            try {
                s = faults::shortest(seed, r, {});
            } catch (const std::exception &e) {
                printf("(the search for a shorter prefix failed: %s)\n", e.what());
            }
            printf("BROKEN %s\nshortest failing prefix: %d steps\n%s\n", report_text(seed, s).c_str(), s.steps_run,
                   s.logs.c_str());
            ADD_FAILURE() << "seed " << seed << ": " << r.what;
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        printf("schedules %ld steps %ld broken %ld: %.2f steps/s\n", schedules, done, broken, done / secs);
        fflush(stdout);
    } while (!given && std::chrono::steady_clock::now() < end);
    // How often each action ran, and how often it ended with 0 (each acts
    // in a good share of the schedules).
    std::string acted = "actions:";
    for (auto &[a, n] : ran) acted += " " + a + " " + std::to_string(n.first) + " (" + std::to_string(n.second) + " exit 0)";
    printf("%s\n", acted.c_str());
}
