// One arrcmd start up to the end of its dictionary load (the test
// dictionaries; the command is unknown, so no back end is started), against
// the bare start of a trivial program: the floor any process start pays.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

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

double min_of(const std::vector<double> &v) {
    double m = v.empty() ? 0 : v[0];
    for (double x : v) m = x < m ? x : m;
    return m;
}
double max_of(const std::vector<double> &v) {
    double m = v.empty() ? 0 : v[0];
    for (double x : v) m = x > m ? x : m;
    return m;
}

void BM_ArrcmdDictionaryLoad(benchmark::State &state) {
    e2e::TempRoot root;
    for (const char *f : {"Arrcmd_Dic_Raid_AK.txt", "Arrcmd_Dic_Raid_AK_Patch.txt"})
        root.write(std::string("KLIVM/etc/") + f, e2e::slurp(e2e::src(std::string("tests/fixtures/arrcmd/") + f)));
    setenv("KLIVM_ROOT", root.path().c_str(), 1);
    std::vector<std::string> args{e2e::bin("frontend/arrcmd"), "nosuch", "command"};
    spawn_wait(args);   // the ring log is made once, outside the timing
    for (auto _ : state) spawn_wait(args);
}

void BM_TrivialProgramStart(benchmark::State &state) {
    std::vector<std::string> args{"/bin/true"};
    for (auto _ : state) spawn_wait(args);
}

}  // namespace

BENCHMARK(BM_ArrcmdDictionaryLoad)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ComputeStatistics("min", min_of)->ComputeStatistics("max", max_of);
BENCHMARK(BM_TrivialProgramStart)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ComputeStatistics("min", min_of)->ComputeStatistics("max", max_of);
