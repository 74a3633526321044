// One arrcmd start up to the end of its dictionary load (the test
// dictionaries; the command is unknown, so no back end is started), against
// the bare start of a trivial program (the floor any process start pays) and
// against a start of cat reading the same dictionaries (a start and the
// reading of those bytes): five runs each, each alternating the two; min,
// median and max of the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "benchutil.h"
#include "harness.h"

extern char **environ;

namespace {

int spawn_wait(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int st = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) waitpid(pid, &st, 0);
    posix_spawn_file_actions_destroy(&fa);
    return st;
}

using clk = std::chrono::steady_clock;

// Each turn starts arrcmd and then the floor, so that both see the same
// load; the benchmark's time is arrcmd's. cat_floor: the floor reads the
// dictionaries with cat, else it is /bin/true.
void run_against(benchmark::State &state, bool cat_floor) {
    e2e::TempRoot root;
    std::vector<std::string> floor{cat_floor ? "/bin/cat" : "/bin/true"};
    for (const char *f : {"Arrcmd_Dic_Raid_AK.txt", "Arrcmd_Dic_Raid_AK_Patch.txt"}) {
        const std::string at = std::string("KLIVM/etc/") + f;
        root.write(at, e2e::slurp(e2e::src(std::string("tests/fixtures/arrcmd/") + f)));
        if (cat_floor) floor.push_back(root.file(at));
    }
    setenv("KLIVM_ROOT", root.path().c_str(), 1);
    std::vector<std::string> args{e2e::bin("frontend/arrcmd"), "nosuch", "command"};
    spawn_wait(args);   // the ring log is made once, outside the timing
    double cmd_ns = 0, floor_ns = 0;
    for (auto _ : state) {
        auto t0 = clk::now();
        spawn_wait(args);
        auto t1 = clk::now();
        spawn_wait(floor);
        auto t2 = clk::now();
        const double c = std::chrono::duration<double, std::nano>(t1 - t0).count();
        cmd_ns += c;
        floor_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.SetIterationTime(c / 1e9);
    }
    state.counters[cat_floor ? "cat_us" : "true_us"] = floor_ns / double(state.iterations()) / 1000.0;
    bench::keep_ratio(state,
                      cat_floor ? "arrcmd start with its dictionary / a start of cat reading it"
                                : "arrcmd start with its dictionary / a bare start of /bin/true",
                      cmd_ns / floor_ns);
}

void BM_ArrcmdDictionaryLoad(benchmark::State &state) { run_against(state, false); }
void BM_ArrcmdAgainstCat(benchmark::State &state) { run_against(state, true); }

}  // namespace

BENCHMARK(BM_ArrcmdDictionaryLoad)->Unit(benchmark::kMicrosecond)->UseManualTime()->Apply([](benchmark::internal::Benchmark *b) {
    bench::five_runs(b);
});
BENCHMARK(BM_ArrcmdAgainstCat)->Unit(benchmark::kMicrosecond)->UseManualTime()->Apply([](benchmark::internal::Benchmark *b) {
    bench::five_runs(b);
});
