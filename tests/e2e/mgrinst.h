// A manager instance for end-to-end tests: arraysim on the manager fixture
// arrays, a configuration for instance 0 in a temporary root, and the real
// programs (klivmstart, klivctl, klivmshutdown) to start, steer and stop it.
// The destructor stops a daemon left running, by its process id.
#pragma once
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../unit/freeport.h"
#include "harness.h"

namespace mgrtest {

using namespace e2e;

// A UDP port of 127.0.0.1 that is free and handed to no other test.
inline int free_udp_port() { return testport::free_port(AF_INET); }
// n free UDP ports into out, no two the same.
inline void free_udp_ports(int *out, int n) {
    for (int i = 0; i < n; i++) {
        bool clash;
        do {
            out[i] = free_udp_port();
            clash = false;
            for (int k = 0; k < i; k++) clash = clash || out[k] == out[i];
        } while (clash);
    }
}

// The configuration of instance 0 on the fixture arrays; groups "one" (two
// volumes of one LDEV), "three" (a volume of three LDEVs, unit 1) and "hg"
// (three volumes behind host groups 3 and 4, unit 2).
inline std::string config(int port, const std::string &extra = "", bool with_inst = true) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 1000 3000\n" +
                    "KLIVM_CMD\n/dev/sim/64015-01ff /dev/sim/64015-01fe\n"
                    "KLIVM_CMD\n/dev/sim/64016-02ff\n"
                    "KLIVM_CMD\n/dev/sim/420123-007f\n"
                    "KLIVM_DEV\n"
                    "one   one1 CL1-A 0 1\n"
                    "one   one2 CL1-A 0 2\n"
                    "three tri1 CL1-B1 0 1\n"
                    "hg    hg1  CL1-C2-3 0 5\n"
                    "hg    hg2  CL1-C2-3 0 6\n"
                    "hg    hg3  CL1-C2-4 0 7\n";
    if (with_inst) {
        std::string peer = "127.0.0.1 " + std::to_string(port + 1) + "\n";
        c += "KLIVM_INST\none " + peer + "three " + peer + "hg " + peer;
    }
    return c + extra;
}

class Inst {
  public:
    // shared: another host's instance whose arrays this one uses too (its
    // own root, the other one's simulator).
    explicit Inst(const std::string &conf = "", bool with_inst = true,
                  const std::string &scenario = "tests/fixtures/mgr/arrays.scn", Inst *shared = nullptr) {
        if (shared) {
            sim_ = shared->sim_;
        } else {
            sim_ = std::make_shared<Sim>(root_, src(scenario));
            sim_->ready();
        }
        port_ = free_udp_port();
        root_.write("etc/klivm0.conf", conf.empty() ? config(port_, "", with_inst) : conf);
        env_ = sim_->env();
        env_["KLIVM_ROOT"] = root_.path();
        env_["KLIVMPERM"] = "MGRNOINST";
        env_["KLIVM_EVTLOG_FILE"] = root_.file("events.txt");
        env_.erase("KLIVMINST");
    }
    ~Inst() {
        // Only the instances that run: a shutdown of one that does not
        // waits out the attach time-out.
        if (started_) {
            std::vector<std::string> argv{bin("bin/klivmshutdown")};
            for (pid_t p : daemons()) argv.push_back(instance_of(p));
            // On a clock the test stopped, the shutdown's waits (and those
            // of a manager still retrying a failing device) pass as the
            // test's did; else on the clock as it runs.
            if (argv.size() > 1) {
                if (follows_clock_ && clock_stopped())
                    run_driven(*sim_, argv, env_, 100, [this] { return waiting_set(); }, 60000);
                else
                    run(argv, env_, "", 60000);
            }
        }
        // A clock the test stopped runs again (a simulator another instance shares).
        if (follows_clock_) sim_->ctl("clock real");
        for (pid_t p : daemons()) kill(p, SIGKILL);
    }
    // The launcher's registration run (arrscan -find inst on the host's
    // disks) at the next start. Tests that count requests or read arraysim's
    // log start without it.
    void scan_at_start() { env_.erase("KLIVMPERM"); }
    const TempRoot &root() const { return root_; }
    // The programs started from now on follow the simulator's clock (a test
    // build's driven clock; docs/testing.md).
    void follow_sim_clock() {
        for (auto &[k, v] : sim_->clock_env()) env_[k] = v;
        follows_clock_ = true;
    }
    int port() const { return port_; }   // the manager's peer endpoint (default configuration)
    Sim &sim() { return *sim_; }
    Env env(const Env &more = {}) const {
        Env e = env_;
        for (auto &[k, v] : more) e[k] = v;
        return e;
    }
    // From now on every program the test runs here (the starts, prog(),
    // display()) follows the simulator's clock, stopped, and runs while the
    // clock is moved on whenever everything waits: its waits for a silent
    // peer or a missing manager pass in simulated time.
    void drive_all() {
        follow_sim_clock();
        stop_clock();
        driven_ = true;
    }
    // klivmstart with the arguments.
    Result start(const std::vector<std::string> &args = {"0"}, const Env &more = {}) {
        if (driven_) return start_driven(args, more);
        std::vector<std::string> argv{bin("bin/klivmstart")};
        argv.insert(argv.end(), args.begin(), args.end());
        started_ = true;
        return run(argv, env(more), "", 120000);
    }
    // start() on the stopped clock (follow_sim_clock() and stop_clock()
    // first), moved on whenever everything waits.
    Result start_driven(const std::vector<std::string> &args = {"0"}, const Env &more = {}) {
        std::vector<std::string> argv{bin("bin/klivmstart")};
        argv.insert(argv.end(), args.begin(), args.end());
        started_ = true;
        return run_driven(*sim_, argv, env(more), 100, [this] { return waiting_set(); }, 120000);
    }
    // A program of bin/ or tests/progs/ for instance 0.
    Result prog(const std::string &path, const std::vector<std::string> &args, const std::string &in = "",
                const Env &more = {}) const {
        std::vector<std::string> argv{bin(path)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = env(more);
        e["KLIVMINST"] = "0";
        return launch(argv, e, in);
    }
    // A display command (vpshow, arrscan, ...) under its own name for an instance.
    Result display(const std::string &name, const std::vector<std::string> &args, int inst = 0,
                   const std::string &in = "", const Env &more = {}) const {
        std::vector<std::string> argv{display_link(root_, name)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = env(more);
        e["KLIVMINST"] = std::to_string(inst);
        return launch(argv, e, in);
    }
    // The daemons and the simulator: what must all wait before the test
    // moves the clock on (with more, other processes of the test).
    std::vector<pid_t> waiting_set(const std::vector<pid_t> &more = {}) const {
        std::vector<pid_t> w = daemons();
        w.push_back(sim_->pid());
        w.insert(w.end(), more.begin(), more.end());
        return w;
    }
    // The simulator saves what it holds to the file `state`, stops and starts
    // again from it on the same sockets (and clock), as after a restart from
    // its state file; the daemons go on. Not for a simulator another
    // instance shares. False when the simulator did not save, stop or start.
    bool restart_sim(const std::string &state) {
        if (sim_->ctl("save " + state).status != 0 || sim_->stop() != 0) return false;
        sim_ = std::make_shared<Sim>(root_, state, std::vector<std::string>{"-S", state});
        return sim_->ready();
    }
    // The simulator is killed (SIGKILL) and started again from its state
    // file `state`, as after a crash: what it had not written there is gone.
    bool crash_sim(const std::string &state) {
        sim_->proc().stop(SIGKILL);
        sim_ = std::make_shared<Sim>(root_, state, std::vector<std::string>{"-S", state});
        // The killed one's socket files are there until the new one binds.
        return wait_for([&] { return sim_->ctl("ping").status == 0; }, 5000);
    }
    // The simulator's clock stops: from now on the daemons' time moves only
    // in the test's steps (follow_sim_clock() before their start).
    void stop_clock() { sim_->manual(); }
    // prog() on the stopped clock, moved on by step_ms whenever everything
    // waits, until the program ends.
    Result prog_driven(const std::string &path, const std::vector<std::string> &args, int64_t step_ms = 100,
                       const std::vector<pid_t> &more = {}, const Env &extra = {}) const {
        std::vector<std::string> argv{bin(path)};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = env(extra);
        e["KLIVMINST"] = "0";
        // The daemons are looked up once (a walk of /proc): none starts or
        // ends while a program of the instance runs.
        const std::vector<pid_t> w = waiting_set(more);
        return run_driven(*sim_, argv, e, step_ms, [w] { return w; }, 60000);
    }
    bool drive_until(const std::function<bool()> &pred, int64_t step_ms = 100, const std::vector<pid_t> &more = {},
                     int every = 1) {
        const std::vector<pid_t> w = waiting_set(more);
        return e2e::drive_until(*sim_, pred, step_ms, [w] { return w; }, 60000, every);
    }
    Result ctl(const std::vector<std::string> &args, const std::string &in = "") const {
        return prog("bin/klivctl", args, in);
    }
    Result req(const std::vector<std::string> &args) const { return prog("tests/progs/mgrreq", args); }
    // The daemons of this root, found by their name and environment.
    std::vector<pid_t> daemons() const {
        return pids_with_env("klivmd_", "KLIVM_ROOT=" + root_.path() + std::string(1, '\0'));
    }
    // Everything an instance logged: its start-up log and the daemon's log.
    std::string logs(int inst = 0) const {
        std::string dir = root_.file("KLIVM/log" + std::to_string(inst) + "/curlog"), text;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                const std::string n = e->d_name;
                if (n[0] == '.') continue;
                if (n.rfind("klivmlog_", 0) == 0) text += slurp(dir + "/" + n + "/klivm_log.txt");
                else text += slurp(dir + "/" + n);
            }
            closedir(d);
        }
        return text;
    }
    // The start-up log of instance 0 (klivm_<host>_log.txt in its log directory).
    std::string startup_log() const {
        std::string dir = root_.file("KLIVM/log0/curlog");
        DIR *d = opendir(dir.c_str());
        std::string text;
        if (!d) return text;
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind("klivm_", 0) == 0 && n.size() > 12 && n.compare(n.size() - 8, 8, "_log.txt") == 0)
                text = slurp(dir + "/" + n);
        }
        closedir(d);
        return text;
    }

  private:
    bool clock_stopped() {
        try {
            return sim_->ctl_line("clock").find("clock manual") != std::string::npos;
        } catch (const std::exception &) {
            return false;   // the simulator is gone
        }
    }
    // A daemon's instance number (its KLIVMINST; none is instance 0).
    static std::string instance_of(pid_t p) {
        const std::string env = slurp("/proc/" + std::to_string(p) + "/environ");
        for (size_t i = 0; i < env.size();) {
            size_t z = env.find('\0', i);
            if (z == std::string::npos) z = env.size();
            if (env.compare(i, 10, "KLIVMINST=") == 0) return env.substr(i + 10, z - i - 10);
            i = z + 1;
        }
        return "0";
    }
    // A program to its end: on the driven clock after drive_all() (standard
    // input then the empty file; no test drives one that reads it).
    Result launch(const std::vector<std::string> &argv, const Env &e, const std::string &in) const {
        if (!driven_ || !in.empty()) return run(argv, e, in, 60000);
        const std::vector<pid_t> w = waiting_set();
        return run_driven(*sim_, argv, e, 100, [w] { return w; }, 60000);
    }
    TempRoot root_;
    std::shared_ptr<Sim> sim_;
    Env env_;
    bool started_ = false;
    bool follows_clock_ = false;
    bool driven_ = false;
    int port_ = 0;
};

}  // namespace mgrtest
