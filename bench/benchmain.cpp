// The main of the benchmarks made of benchmark cases alone: the library's
// own main, run through bench::guarded, so that an exception a case throws
// ends the run with status 1 once the objects it made are destroyed (their
// processes stopped, their roots removed).
#include <benchmark/benchmark.h>

#include "reaper.h"

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}
