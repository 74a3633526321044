// Randomized fault schedules over the pair operations (docs/testing.md,
// "Fault schedules"): a site of two arrays and two manager instances on the
// simulator's driven clock, a sequence of user actions drawn from a seed,
// faults injected between and during them, and invariants checked on both
// arrays after every step. CI runs the fixed seeds below; scripts/faults runs
// fresh ones for as long as it is told (Faults.Fresh, KLIVM_FAULTS_MINUTES,
// KLIVM_FAULTS_SEED).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
// 64015, for the local copy). Groups: G and H synchronous remote copies (G
// paired at the start), A asynchronous with journals, L a local copy on 64015
// between a volume of instance 0 and one of instance 1.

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
    char kind;                       // 's' synchronous, 'a' asynchronous, 'l' local copy
    std::vector<std::string> devs;   // device names, the same at both instances
    std::vector<Vol> at[2];          // each device's volume as instance 0 and 1 see it
    std::vector<int> lun[2];         // its LU number on the instance's port
};

std::vector<Group> site_groups() {
    std::vector<Group> g;
    auto remote = [&](const std::string &name, char kind, std::vector<int> lus, int base0, int base1) {
        Group x{name, kind, {}, {}, {}};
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
    Group l{"L", 'l', {"l1"}, {{{64015, 0x80}}, {{64015, 0x81}}}, {{10}, {11}}};
    g.push_back(l);
    return g;
}

std::string hex(int v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

std::string site_scenario(const std::vector<Group> &groups) {
    std::string s;
    for (int a = 0; a < 2; a++) {
        const int serial = a ? 64016 : 64015, cmd = a ? 0x2ff : 0x1ff, jnl = a ? 0x2f0 : 0x1f0;
        s += "array " + std::to_string(serial) + "\nfamily 01\ngen 5\nlevels 27 14\nattr 0x00\nmaxkliv 4\nmaxlrep 3\n";
        s += "copytime 2000\nport " + std::to_string(a) + "\n";
        s += "ldev " + hex(cmd) + " cmddev\nlun " + hex(cmd) + " " + std::to_string(a) + " 0 0\n";
        s += "ldev " + hex(jnl) + "\njournal 0 ldev=" + hex(jnl) + "\n";
        if (!a) s += "ctgseq 0 qmarker=0x20 marker=0x10 commit=200\n";
        for (const Group &g : groups)
            for (int inst = 0; inst < 2; inst++)
                for (size_t i = 0; i < g.devs.size(); i++) {
                    const Vol &v = g.at[inst][i];
                    if (v.serial != serial) continue;
                    s += "ldev " + hex(v.ldev) + "\nlun " + hex(v.ldev) + " " + std::to_string(a) + " 0 " +
                         std::to_string(g.lun[inst][i]) + "\n";
                }
        if (!a)
            for (size_t i = 0; i < groups[0].devs.size(); i++)
                s += "pair " + hex(groups[0].at[0][i].ldev) + " 64016 " + hex(groups[0].at[1][i].ldev) +
                     " status=pair fence=never\n";
        s += "\n";
    }
    return s;
}

std::string site_conf(int inst, int own, int peer, const std::vector<Group> &groups) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\n";
    c += inst ? "KLIVM_CMD\n/dev/sim/64016-02ff\nKLIVM_CMD\n/dev/sim/64015-01ff\n" : "KLIVM_CMD\n/dev/sim/64015-01ff\n";
    c += "KLIVM_DEV\n";
    for (const Group &g : groups)
        for (size_t i = 0; i < g.devs.size(); i++) {
            // Instance 1 reaches 64015 as its unit 1.
            std::string port = g.at[inst][i].serial == 64015 ? (inst ? "CL1-A1" : "CL1-A") : "CL1-B";
            c += g.name + " " + g.devs[i] + " " + port + " 0 " + std::to_string(g.lun[inst][i]) + "\n";
        }
    c += "KLIVM_INST\n";
    for (const Group &g : groups) c += g.name + " 127.0.0.1 " + std::to_string(peer) + "\n";
    return c;
}

// ---- What the arrays hold ---------------------------------------------------------------

struct Half {
    Vol own, partner;
    bool svol = false;
    int mu = 0, status = 0, ctg = -1;
    std::string kind, fence;
};

std::vector<Half> halves(Sim &sim) {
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
        }
        out.push_back(h);
    }
    return out;
}

// The pair a volume is in (its half and its partner's, when there is one).
struct PairOf {
    const Half *mine = nullptr, *other = nullptr;
};

const Half *half_of(const std::vector<Half> &hs, const Vol &v) {
    for (const Half &h : hs)
        if (h.own == v) return &h;
    return nullptr;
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
const int action_weight[] = {6, 6, 5, 3, 1, 1, 3, 1};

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

}  // namespace

namespace faults {

struct Step {
    int action = 0, variant = 0, group = 0, inst = 0;
    int fault = 0;
    bool during = false;
    int target = 0, trigger = 0, arg = 0;
};

std::vector<Step> schedule(uint64_t seed, int n) {
    std::mt19937_64 r(seed);
    std::vector<Step> out;
    for (int i = 0; i < n; i++) {
        Step s;
        s.action = draw(r, action_weight, NACTIONS);
        s.variant = int(r() % 12);
        s.group = int(r() % 4);
        s.inst = int(r() % 2);
        s.fault = draw(r, fault_weight, NFAULTS);
        s.during = r() % 3 != 0;
        s.target = int(r() % 64);
        s.trigger = int(r() % 4);
        s.arg = int(r() % 1000);
        out.push_back(s);
    }
    return out;
}

struct Report {
    int steps_run = 0;
    int broken_at = -1;
    std::string what, trace, logs;
};

// One run of a schedule: the site, the steps, the checks.
class Runner {
  public:
    Runner(uint64_t seed, std::function<void(const std::string &)> progress)
        : seed_(seed), progress_(std::move(progress)), groups_(site_groups()) {}

    Report go(const std::vector<Step> &steps) {
        Report rep;
        if (!setup(rep)) return rep;
        prev_ = halves(in_->sim());
        for (size_t i = 0; i < steps.size(); i++) {
            std::string why;
            const std::string line = one(int(i), steps[i], why);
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
        for (int i = 0; i < 2; i++)
            if (stopped_[i] > 0) kill(stopped_[i], SIGCONT);
    }

  private:
    uint64_t seed_;
    std::function<void(const std::string &)> progress_;
    std::vector<Group> groups_;
    std::unique_ptr<e2e::TempRoot> scn_dir_;   // the scenario's folder
    std::unique_ptr<Inst> in_;
    std::vector<Half> prev_;
    bool sim_stopped_ = false;
    pid_t stopped_[2] = {-1, -1};
    bool down_[2] = {false, false};      // killed and not yet restarted
    std::set<std::string> onesided_ok_;  // groups where a half may stand alone (an S-VOL side delete was issued)
    std::set<Vol> forced_;               // P-VOLs forced to PSUE in this step
    std::string cmdlog_;                 // the commands' outputs, for a broken run's report

    void trace(Report &rep, const std::string &line) {
        rep.trace += line + "\n";
        if (progress_) progress_(line);
    }

    bool setup(Report &rep) {
        scn_dir_ = std::make_unique<e2e::TempRoot>();
        scn_dir_->write("arrays.scn", site_scenario(groups_));
        int p0 = free_udp_port(), p1 = free_udp_port();
        while (p1 == p0) p1 = free_udp_port();
        in_ = std::make_unique<Inst>(site_conf(0, p0, p1, groups_), true,
                                     from_source(scn_dir_->file("arrays.scn")));
        in_->root().write("etc/klivm1.conf", site_conf(1, p1, p0, groups_));
        in_->follow_sim_clock();
        for (int i = 0; i < 2; i++) {
            Result r = in_->start({std::to_string(i)});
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
    pid_t dpid_[2] = {-1, -1};
    pid_t daemon(int inst) const { return dpid_[inst]; }
    void look_up() {
        for (int i = 0; i < 2; i++) dpid_[i] = find_daemon(i);
    }
    pid_t find_daemon(int inst) const {
        const std::string name = std::string("klivmd_0") + char('0' + inst) + std::string(1, '\0');
        auto p = pids_with_env(name, "KLIVM_ROOT=" + in_->root().path() + std::string(1, '\0'));
        return p.empty() ? -1 : p[0];
    }

    // What must wait before the clock moves: the daemons that are not
    // stopped, the simulator, and the command.
    std::vector<pid_t> who(pid_t cmd) const {
        std::vector<pid_t> w;
        for (int i = 0; i < 2; i++) {
            pid_t d = daemon(i);
            if (d > 0 && d != stopped_[i] && kill(d, 0) == 0) w.push_back(d);
        }
        w.push_back(in_->sim().pid());
        if (cmd > 0) w.push_back(cmd);
        return w;
    }

    Env env_for(int inst, const Group &g) const {
        Env e = in_->env();
        e["KLIVMINST"] = std::to_string(inst);
        if (g.kind == 'l') e["KLIVC_LREP"] = "1";
        return e;
    }

    std::string program(const std::string &name) const {
        if (name == "vpshow") return display_link(in_->root(), "vpshow");
        return bin("bin/" + name);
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
                const int i = s.target % 2;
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
                // The peer of the command's instance: a command waits for
                // its own manager without a time-out.
                const int i = 1 - s.inst;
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
                const std::string serial = s.target % 2 ? "64016" : "64015";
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
                forced_.insert(h.own);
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
        for (int i = 0; i < 2; i++)
            if (stopped_[i] > 0) {
                kill(stopped_[i], SIGCONT);
                stopped_[i] = -1;
            }
    }

    // Restarts the managers that were killed, on the stopped clock.
    std::string restart(std::string &why) {
        std::string out;
        for (int i = 0; i < 2; i++) {
            if (!down_[i]) continue;
            Result r = in_->start_driven({std::to_string(i)});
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

    // ---- the commands ----

    std::vector<std::string> argv_of(const Step &s, const Group &g, bool &deletes) const {
        std::vector<std::string> a{program(action_names[s.action]), "-g", g.name};
        const int v = s.variant;
        deletes = false;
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
                deletes = f == "-S" || f == "-R";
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
                deletes = true;
                break;
            }
            case TAKEOFF:
                a = {program("klivtakeoff"), "-g", "G", "-gs", "A"};
                deletes = true;
                break;
            case GUARD: {
                static const char *forms[] = {"idb", "rzb", "rdb", "wtd", "inv", "svd"};
                // The retention time: 1, none ("-"), or not given.
                a.push_back("-vg");
                a.push_back(forms[v % 6]);
                if (v >= 8) a.push_back("1");
                else if (v >= 4) a.push_back("-");
                break;
            }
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

    struct Ran {
        Result r;
        bool hung = false;
        std::string fault;          // what was injected during it
        bool late = false;          // the fault came after the command ended
        std::vector<Half> at_end;   // then: the pairs as the command left them
    };

    // Runs a command on the stopped clock, moving it on whenever everything
    // waits; a fault during it fires once the command's device blocks reach
    // the trigger (or at its end, when it exchanges fewer).
    Ran command(const std::vector<std::string> &argv, const Env &env, const Step *during) {
        Ran ran;
        Env e = env;
        for (auto &[k, v] : in_->sim().clock_env()) e[k] = v;
        const uint64_t base = in_->sim().counter("blocks");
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
            if (!fired && in_->sim().counter("blocks") >= base + uint64_t(during->trigger)) {
                fired = true;
                ran.fault = inject(*during, pid);
                continue;
            }
            if (all_waiting(who(pid))) in_->sim().advance(200);
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ran.r.status = p.stop();
        ran.r.out = p.out();
        ran.r.err = p.err();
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
        Env e = in_->env();
        e["KLIVMINST"] = std::to_string(inst);
        return run_driven(in_->sim(), argv, e, 200, [this] { return who(-1); }, 20000);
    }

    // ---- one step ----

    std::string one(int idx, const Step &s, std::string &why) {
        const Group &g = groups_[size_t(s.group)];
        bool deletes = false;
        const std::vector<std::string> argv = argv_of(s, g, deletes);
        std::string line = "step " + std::to_string(idx) + ": inst " + std::to_string(s.inst) + " " +
                           action_names[s.action];
        for (size_t i = 1; i < argv.size(); i++) line += " " + argv[i];
        if (deletes) onesided_ok_.insert(g.name);
        if (s.action == TAKEOFF) onesided_ok_.insert("A");
        std::string fault;
        forced_.clear();
        if (s.fault != NONE && !s.during) fault = inject(s, -1);
        const std::set<Vol> forced_before = forced_;
        const std::vector<Half> before = halves(in_->sim());
        Ran ran = command(argv, env_for(s.inst, g), s.fault != NONE && s.during ? &s : nullptr);
        if (!ran.fault.empty()) fault = ran.fault;
        if (!fault.empty()) line += " [" + std::string(s.during ? "during" : "before") + ": " + fault + "]";
        line += " -> exit " + std::to_string(ran.r.status);
        cmdlog_ += line + "\n" + ran.r.out + ran.r.err;
        undo();
        line += restart(why);
        if (!why.empty()) return line;
        if (ran.hung) {
            why = "a step ran past " + std::to_string(STEP_SECONDS) + " s of real time";
            return line;
        }
        // (5) no sanitizer report, no core file.
        for (const char *mark : {"Sanitizer", "runtime error:", "ThreadSanitizer"})
            if (has(ran.r.err, mark)) {
                why = "(5) a sanitizer report: " + ran.r.err;
                return line;
            }
        // The command's own codes stay below these (a negative code -N ends as 256 - N).
        if (ran.r.status == 128 + SIGSEGV || ran.r.status == 128 + SIGABRT || ran.r.status == 128 + SIGBUS ||
            ran.r.status == 128 + SIGFPE || ran.r.status == 128 + SIGILL) {
            why = "(5) the command ended by signal " + std::to_string(ran.r.status - 128);
            return line;
        }
        const std::vector<Half> after = halves(in_->sim());
        if (!(why = consistent(after)).empty()) return line;
        std::set<Vol> forced_during;
        if (!ran.late)
            for (const Vol &v : forced_)
                if (!forced_before.count(v)) forced_during.insert(v);
        if (!(why = promised(s, g, argv, ran.r.status, before, ran.late ? ran.at_end : after, forced_during)).empty())
            return line;
        if (!(why = nothing_lost(s, g, deletes, before, after)).empty()) return line;
        if (!(why = answering()).empty()) return line;
        prev_ = after;
        return line;
    }

    // (1) the two arrays agree on every pair.
    std::string consistent(const std::vector<Half> &hs) {
        for (const Half &h : hs) {
            const Half *o = partner_of(hs, h);
            const Group *g = group_of(h.own);
            if (!o) {
                // A P-VOL whose S-VOL was made simplex from its side (vpsplit
                // -R, a takeover) stands alone until it is deleted.
                // It is split or suspended: a P-VOL copying to nothing would
                // report PAIR for data that goes nowhere.
                if (!h.svol && g && onesided_ok_.count(g->name) && (h.status == 4 || h.status == 6)) continue;
                return "(1) " + std::string(h.svol ? "S-VOL " : "P-VOL ") + vname(h.own) + " (" + stname(h.status) +
                       ") names " + vname(h.partner) + ", which has no half of that pair";
            }
            if (h.svol) continue;
            if (!allowed_statuses(h.status, o->status))
                return "(1) pair " + vname(h.own) + " -> " + vname(o->own) + " shows " + stname(h.status) + "/" +
                       stname(o->status);
            if (h.fence != o->fence || h.ctg != o->ctg)
                return "(1) the halves of " + vname(h.own) + " -> " + vname(o->own) + " disagree: fence " + h.fence +
                       "/" + o->fence + ", ctg " + std::to_string(h.ctg) + "/" + std::to_string(o->ctg);
        }
        return "";
    }

    const Group *group_of(const Vol &v) const {
        for (const Group &g : groups_)
            for (int i = 0; i < 2; i++)
                for (const Vol &x : g.at[i])
                    if (x == v) return &g;
        return nullptr;
    }

    // (2) a command that ended well did what it says.
    // A pair forced to PSUE while the command ran (forced) may be PSUE after
    // it: the array suspended it by error once it had taken the command's
    // orders, as a failing link would.
    std::string promised(const Step &s, const Group &g, const std::vector<std::string> &argv, int status,
                         const std::vector<Half> &before, const std::vector<Half> &after, const std::set<Vol> &forced) {
        auto has_opt = [&](const std::string &o) {
            for (const auto &a : argv)
                if (a == o) return true;
            return false;
        };
        const int me = s.inst, peer = 1 - s.inst;
        auto fail = [&](size_t i, const std::string &what) {
            const Half *h = half_of(after, g.at[me][i]);
            return "(2) " + std::string(action_names[s.action]) + " exited " + std::to_string(status) + " but " +
                   g.devs[i] + " (" + vname(g.at[me][i]) + ") " + what + "; its half: " +
                   (h ? std::string(h->svol ? "S-VOL " : "P-VOL ") + stname(h->status) + " with " + vname(h->partner)
                      : "none");
        };
        for (size_t i = 0; i < g.devs.size(); i++) {
            const Vol mine = g.at[me][i], theirs = g.at[peer][i];
            const Half *h = half_of(after, mine), *o = half_of(after, theirs);
            const Half *was = half_of(before, mine);
            const bool paired = h && o && partner_of(after, *h) == o;
            const bool forced_psue = paired && forced.count(h->svol ? o->own : h->own) && (h->svol ? o : h)->status == 6;
            switch (s.action) {
                case CREATE:
                    if (status != 0) break;
                    if (!paired) return fail(i, "is in no pair with " + vname(theirs));
                    if (h->svol != has_opt("-vr")) return fail(i, "has the wrong role");
                    if (h->status != 1 && h->status != 2 && !forced_psue) return fail(i, "is neither COPY nor PAIR");
                    break;
                case SPLIT:
                    if (status != 0) break;
                    if (has_opt("-S")) {
                        if (h || o) return fail(i, "is still paired");
                    } else if (has_opt("-R")) {
                        const Vol sv = h && h->svol ? mine : o && o->svol ? theirs : mine;
                        const Half *x = half_of(after, sv);
                        if (x && x->svol) return fail(i, "has an S-VOL half left after -R");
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
                    }
                    break;
                case RESYNC:
                    if (status != 0) break;
                    // A swap resync given where the volume already has the
                    // role it asks for (-swaps at a P-VOL, -swapp at an
                    // S-VOL) has nothing to do and ends with 0.
                    if (was && ((has_opt("-swaps") && !was->svol) || (has_opt("-swapp") && was->svol))) break;
                    if (!paired) return fail(i, "is in no pair after a resync");
                    if (h->status != 1 && h->status != 2 && !forced_psue) return fail(i, "is neither COPY nor PAIR");
                    if (has_opt("-swaps") && h->svol) return fail(i, "is not the P-VOL after -swaps");
                    if (has_opt("-swapp") && !h->svol) return fail(i, "is not the S-VOL after -swapp");
                    if (!has_opt("-swaps") && !has_opt("-swapp") && was && was->svol != h->svol)
                        return fail(i, "changed its role");
                    break;
                case TAKEOVER:
                    // The exit code is the action done (0 nothing).
                    if (status == 1 && (!h || h->svol)) return fail(i, "is not the P-VOL after a swap takeover");
                    if ((status == 2 || status == 3) && h) return fail(i, "is not simplex after a SMPL takeover");
                    // PVOL_PSUE suspends the local P-VOLs by the forced
                    // suspend, which ends them in PSUS or PSUE and leaves a
                    // P-VOL in COPY as it is.
                    if (status == 4 && (!h || h->svol || (h->status != 6 && h->status != 4 && h->status != 1)))
                        return fail(i, "is not a P-VOL in PSUE, PSUS or COPY");
                    if (status == 5 && (!h || !h->svol || h->status != 14)) return fail(i, "is not an SSWS S-VOL");
                    break;
                case AWAIT:
                    if (status != 0 || has_opt("-nowait")) break;
                    if (has_opt("pair") && (!h || (h->status != 2 && !forced_psue))) return fail(i, "is not PAIR after the wait");
                    if (has_opt("smpl") && h) return fail(i, "is not SMPL after the wait");
                    break;
                default:
                    break;
            }
        }
        return "";
    }

    // (4) a pair disappears only through a delete the schedule issued.
    std::string nothing_lost(const Step &s, const Group &g, bool deletes, const std::vector<Half> &before,
                             const std::vector<Half> &after) {
        (void)s;
        for (const Half &h : before) {
            if (half_of(after, h.own)) continue;
            const Group *of = group_of(h.own);
            if (deletes && of && (of->name == g.name || (s.action == TAKEOFF && (of->name == "G" || of->name == "A"))))
                continue;
            return "(4) " + vname(h.own) + " lost its half of the pair with " + vname(h.partner) + " (" +
                   stname(h.status) + ") without a delete";
        }
        return "";
    }

    // (3) every manager still answers.
    std::string answering() {
        for (int i = 0; i < 2; i++) {
            Result r = quick({bin("bin/klivctl"), "-D"}, i);
            if (r.status != 0) return "(3) manager " + std::to_string(i) + " does not answer klivctl -D: " + r.out + r.err;
        }
        for (const auto &e : std::filesystem::directory_iterator(in_->root().path()))
            if (e.path().filename().string().rfind("core", 0) == 0) return "(5) a core file: " + e.path().string();
        return "";
    }

    std::string logs() {
        if (!in_) return "";
        std::string s = "---- commands\n" + cmdlog_;
        for (int i = 0; i < 2; i++) {
            s += "---- manager " + std::to_string(i) + "\n" + in_->logs(i);
            s += "---- command log " + std::to_string(i) + "\n" +
                 command_log(in_->root(), "KLIVM/log" + std::to_string(i));
        }
        s += "---- pair orders the arrays received (the last 10,000 commands)\n";
        for (const std::string &l : in_->sim().log("blk "))
            for (const char *op : {" op=16 ", " op=18 ", " op=19 "})
                if (has(l, op)) s += l.substr(0, 200) + "\n";
        s += "---- halves\n" + in_->sim().ctl_line("halves");
        return s;
    }
};

Report run(uint64_t seed, int n, const std::function<void(const std::string &)> &progress) {
    Runner r(seed, progress);
    return r.go(schedule(seed, n));
}

Report shortest(uint64_t seed, const Report &failed, const std::function<void(const std::string &)> &progress) {
    const int n = failed.broken_at + 1;
    for (int len = 1; len < n; len *= 2) {
        Report r = run(seed, len, progress);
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
void fixed(uint64_t seed, int steps) {
    NEED_DRIVEN_CLOCK();
    printf("fault schedule seed %llu, %d steps\n", static_cast<unsigned long long>(seed), steps);
    faults::Report r = faults::run(seed, steps, {});
    if (r.broken_at >= 0) {
        faults::Report s = faults::shortest(seed, r, {});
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
//    one in COPY: PVOL_PSUE (exit 4) leaves the COPY pair.
class FaultsMended : public ::testing::TestWithParam<Seed> {};

TEST_P(FaultsMended, PrefixBreaksNoInvariant) { fixed(GetParam().seed, GetParam().steps); }

const Seed kMendedPrefixes[] = {{8733047574424254283ull, 7}, {3, 4}, {8279196085602284525ull, 9}, {8, 14},
                                {12835752598783048273ull, 3},
#ifndef KLIVM_FAULTS_TSAN
                                {3386077162262784481ull, 40},
#endif
};
INSTANTIATE_TEST_SUITE_P(Prefixes, FaultsMended, ::testing::ValuesIn(kMendedPrefixes),
                         [](const ::testing::TestParamInfo<Seed> &i) {
                             return "seed" + std::to_string(i.param.seed) + "_" + std::to_string(i.param.steps);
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
}
