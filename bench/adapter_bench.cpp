// aksra20's group operations against their floor: the same command lines
// run bare through the child runner, in the same run.
//
// - checkTestFailoverStart on a target group of 32 pairs whose targets have
//   local copies (instance 1): the group listing, the mirror unit's display,
//   32 target displays and 32 local-copy displays (66 displays), after the
//   connection step (the instance check arrquery -IH -l and the login
//   arrcfg -IH -login);
// - syncOnce on a source group of 64 synchronous pairs (instance 0): the
//   listing, the mirror unit's display and 64 progress displays.
//
// One untimed run at loglvl=verbose gives the command lines (the log names
// each, bench/sralines.h; the login, which it does not log, after the
// instance check) and checks the response; each of five runs then times the adapter
// from start to exit and, right after, the same lines run one after another
// through the runner (displays read through a pipe, standard error to
// /dev/null), in the environment the adapter gives its children. Min, median
// and max of the wall times and of their ratio.
//
//   adapter_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "benchutil.h"
#include "groupscn.h"
#include "mgrinst.h"
#include "platform/childrun.h"
#include "spawnutil.h"
#include "sralines.h"

namespace {

using namespace e2e;

constexpr int TARGETS = 32;   // checkTestFailoverStart: pairs with local copies
constexpr int SOURCES = 64;   // syncOnce: synchronous pairs

std::string hex(int v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}
std::string wwn(int ldev) {
    char b[40];
    snprintf(b, sizeof b, "60060e8012345600504012340000%04x", ldev);
    return b;
}

// Group T: 64015 0x1000+i -> 64016 0x2000+i, each target with a local copy
// 0x3000+i (group L at instance 1, MU# 0); group S: 64015 0x1100+i -> 64016
// 0x2100+i. Every volume on target 0 of its array's port, LU 10 on.
std::string scenario() {
    std::string s;
    for (int a = 0; a < 2; a++) {
        const int serial = a ? 64016 : 64015;
        s += "array " + std::to_string(serial) + "\nfamily 01\ngen 5\nlevels 15 9\nattr 0x00\nmaxkliv 4\n"
             "maxlrep 3\ncopytime 0\nmaxlun 2048\nport " + std::to_string(a) + "\n";
        s += a ? "ldev 0x2ff cmddev\nldev 0x2fe cmddev\nlun 0x2ff 1 0 0\nlun 0x2fe 1 0 9\n"
               : "ldev 0x1ff cmddev\nlun 0x1ff 0 0 0\n";
        std::vector<int> ldevs;
        for (int i = 0; i < TARGETS; i++) ldevs.push_back((a ? 0x2000 : 0x1000) + i);
        for (int i = 0; i < SOURCES; i++) ldevs.push_back((a ? 0x2100 : 0x1100) + i);
        if (a)
            for (int i = 0; i < TARGETS; i++) ldevs.push_back(0x3000 + i);
        int lu = 10;   // LUs 0 and 9: the command devices
        for (int l : ldevs) {
            s += "ldev " + hex(l) + "\nlun " + hex(l) + " " + std::to_string(a) + " " + "0 " +
                 std::to_string(lu) + "\nvolume " + hex(l) + " lunwwn=" + wwn(l) + "\n";
            lu++;
        }
        if (!a) {
            for (int i = 0; i < TARGETS; i++)
                s += "pair " + hex(0x1000 + i) + " 64016 " + hex(0x2000 + i) + " status=pair fence=never\n";
            for (int i = 0; i < SOURCES; i++)
                s += "pair " + hex(0x1100 + i) + " 64016 " + hex(0x2100 + i) + " status=pair fence=never\n";
        } else {
            for (int i = 0; i < TARGETS; i++)
                s += "pair " + hex(0x2000 + i) + " 64016 " + hex(0x3000 + i) + " kind=lc status=pair type=0x10\n";
        }
        s += "\n";
    }
    return s;
}

// The volumes by port address: LU 10 + their place in the array's list
// (scenario()).
std::string conf(int own, int peer, bool targets) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n";
    c += targets ? "/dev/sim/64016-02ff\n" : "/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02fe\n";
    c += "KLIVM_DEV\n";
    const std::string port = targets ? " CL1-B 0 " : " CL1-A 0 ";
    for (int i = 0; i < TARGETS; i++) c += "T t" + std::to_string(i) + port + std::to_string(10 + i) + "\n";
    for (int i = 0; i < SOURCES; i++) c += "S s" + std::to_string(i) + port + std::to_string(10 + TARGETS + i) + "\n";
    // The local copies: the targets here, their copies (unit 1) at the peer.
    for (int i = 0; i < TARGETS; i++)
        c += "L l" + std::to_string(i) + (targets ? port + std::to_string(10 + i)
                                                  : " CL1-B1 0 " + std::to_string(10 + TARGETS + SOURCES + i)) +
             " 0\n";
    const std::string p = "127.0.0.1 " + std::to_string(peer) + "\n";
    return c + "KLIVM_INST\nT " + p + "S " + p + "L " + p;
}

std::string request(const std::string &name, int inst, const std::string &aid, const std::string &pid,
                    const std::string &group, const std::string &out) {
    return "<?xml version=\"1.0\"?>\n<Command>\n  <Name>" + name + "</Name>\n  <OutputFile>" + out +
           "</OutputFile>\n  <ArrayId>" + aid + "</ArrayId>\n  <PeerArrayId>" + pid +
           "</PeerArrayId>\n  <Connections>\n    <Connection id=\"KLIVM_LOCAL\">\n      <Addresses>\n"
           "        <Address id=\"KLIVMINST\">KLIVMINST=" + std::to_string(inst) +
           "</Address>\n      </Addresses>\n    </Connection>\n  </Connections>\n  <TargetGroups>\n"
           "    <TargetGroup key=\"" + group + "\"/>\n  </TargetGroups>\n</Command>\n";
}

struct Measure {
    const char *name;
    int inst;
    std::string aid, pid, group;
    size_t want_lines;   // the children it runs: the connection step's two and the displays
    const char *answer;  // what its response holds
    bench::Series wall, floor, ratio;
    bench::ProductShare product;   // each side less the simulator's CPU over it
};

bool measure(mgrtest::Inst &in, Measure &m) {
    const std::string out = in.root().file("resp.xml");
    const std::string req = request(m.name, m.inst, m.aid, m.pid, m.group, out);
    Env env = in.env();
    env.erase("KLIVMINST");
    Result r = run({bin("bin/aksra20"), "loglvl=verbose"}, env, req, 120000);
    const std::string resp = in.root().read("resp.xml");
    if (r.status != 0 || resp.find(m.answer) == std::string::npos || resp.find("Error") != std::string::npos) {
        fprintf(stderr, "%s failed:\n%s\n%s\n", m.name, resp.c_str(), r.err.c_str());
        return false;
    }
    std::vector<child_spec_t> lines =
        bench::adapter_children(r.err, in.root().file("KLIVM/etc/"), bench::adapter_child_env(env, m.inst));
    if (lines.size() != m.want_lines) {
        fprintf(stderr, "%s: %zu command lines, %zu expected\n%s\n", m.name, lines.size(), m.want_lines, r.err.c_str());
        return false;
    }
    for (int run_no = 0; run_no < 5; run_no++) {
        // A run: the median of three adapter runs, each followed by its floor.
        bench::Series walls, floors, wall_sims, floor_sims;
        bench::CpuSpan sim(in.sim().pid());
        for (int k = 0; k < 3; k++) {
            sim.begin();
            auto t0 = std::chrono::steady_clock::now();
            Result x = e2e::run({bin("bin/aksra20")}, env, req, 120000);
            walls.add(bench::ms_since(t0));
            wall_sims.add(sim.ns() / 1e6);
            if (x.status != 0 || in.root().read("resp.xml").find(m.answer) == std::string::npos) {
                fprintf(stderr, "run %d: %s failed\n", run_no, m.name);
                return false;
            }
            sim.begin();
            t0 = std::chrono::steady_clock::now();
            for (const child_spec_t &s : lines) {
                child_result_t c = child_run(s);
                if (!c.started() || c.status != 0) {
                    fprintf(stderr, "run %d: %s: %s ended with %d\n", run_no, m.name, s.argv[0].c_str(), c.status);
                    return false;
                }
            }
            floors.add(bench::ms_since(t0));
            floor_sims.add(sim.ns() / 1e6);
        }
        m.wall.add(walls.at(0.5));
        m.floor.add(floors.at(0.5));
        m.ratio.add(walls.at(0.5) / floors.at(0.5));
        m.product.add(walls.at(0.5), wall_sims.at(0.5), floors.at(0.5), floor_sims.at(0.5));
    }
    return true;
}

}  // namespace

int bench_main() {
    TempRoot scn;
    scn.write("adapter.scn", scenario());
    const int p0 = bench::free_udp_port();
    int p1 = bench::free_udp_port();
    while (p1 == p0) p1 = bench::free_udp_port();
    mgrtest::Inst in(conf(p0, p1, false), false, mgrtest::from_source(scn.file("adapter.scn")));
    in.root().write("etc/klivm1.conf", conf(p1, p0, true));
    Result st = in.start({"0", "1"});
    if (st.status != 0) {
        fprintf(stderr, "the managers did not start:\n%s%s\n%s\n", st.out.c_str(), st.err.c_str(),
                in.startup_log().c_str());
        return 1;
    }
    Measure ms[] = {
        {"checkTestFailoverStart", 1, "64016", "64015", "T", 2 + 2 + 2 * TARGETS, "<Success />", {}, {}, {}, {}},
        {"syncOnce", 0, "64015", "64016", "S", 2 + 2 + SOURCES, "<DeviceSync id=\"PAIR_100\"", {}, {}, {}, {}},
    };
    for (Measure &m : ms) {
        if (!measure(in, m)) return 1;
        printf("aksra20 %s (%zu command lines), five runs:\n", m.name, m.want_lines);
        bench::print_line("adapter", m.wall, "ms");
        bench::print_line("bare through the runner", m.floor, "ms");
        const std::string what = std::string("aksra20 ") + m.name + " / its commands bare";
        bench::print_ratio(what.c_str(), m.ratio);
        m.product.print(what, "ms");
    }
    return 0;
}

int main(int, char **argv) { return bench::guarded(argv[0], bench_main); }
