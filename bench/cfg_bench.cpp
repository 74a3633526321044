// Reading a large configuration file: both passes over N devices (KLIVM_DEV
// and KLIVM_LDEV lines spread over N/100 groups, each with a peer). The time
// per device must stay flat as N grows. Its floor, measured in the same
// iterations (untimed for the benchmark's own figure): the same file read
// line by line bare (fgets), twice, as the two passes read it. Five runs;
// the ratio of each size to its floor, min, median and max.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "access/cfgfile.h"
#include "access/klivmcfg.h"
#include "access/unit.h"
#include "benchutil.h"
#include "platform/klivdg.h"

namespace {

int quiet(const char *) { return 1; }

std::string make_conf(int ndev) {
    std::string s = "KLIVM_MON\n127.0.0.1 31001\nKLIVM_CMD\n/dev/sg1 /dev/sg2\n/dev/sg3\nKLIVM_INST\n";
    int ngrp = ndev / 100 > 0 ? ndev / 100 : 1;
    for (int g = 0; g < ngrp; g++) s += "grp" + std::to_string(g) + " 127.0.0.1 " + std::to_string(32000 + g) + "\n";
    s += "KLIVM_DEV\n";
    for (int i = 0; i < ndev / 2; i++)
        s += "grp" + std::to_string(i % ngrp) + " dev" + std::to_string(i) + " CL1-A-" + std::to_string(i % 200) +
             " " + std::to_string(i % 30) + " " + std::to_string(i % 4000) + " 0\n";
    s += "KLIVM_LDEV\n";
    for (int i = ndev / 2; i < ndev; i++)
        s += "grp" + std::to_string(i % ngrp) + " dev" + std::to_string(i) + " 64034 " + std::to_string(i % 65000) +
             " h1\n";
    return s;
}

int fctbl2() { return 2; }

// The floor: the file's lines read twice from its start, as the two passes
// read them; the count of lines.
size_t read_lines_twice(FILE *fp) {
    char line[1024];
    size_t n = 0;
    for (int pass = 0; pass < 2; pass++) {
        rewind(fp);
        while (fgets(line, sizeof line, fp)) n++;
    }
    return n;
}

void BM_ReadConfig(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    std::string text = make_conf(n);
    FILE *fp = tmpfile();
    fputs(text.c_str(), fp);
    dg_set_hooks(quiet, quiet);
    cfg_set_fctbl_source(fctbl2);
    using clk = std::chrono::steady_clock;
    double parse_ns = 0, floor_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f0 = clk::now();
        benchmark::DoNotOptimize(read_lines_twice(fp));
        floor_ns += bench::ns_since(f0);
        cfg_root_init();
        cfgfile_reset_counters();
        rewind(fp);
        state.ResumeTiming();
        auto t0 = clk::now();
        int st = -1;
        klivmcfgetent(fp, &st);
        parse_ns += bench::ns_since(t0);
        if (st != 0) state.SkipWithError("configuration refused");
    }
    if (floor_ns > 0)
        bench::keep_ratio(state, "configuration file of " + std::to_string(n) + " devices / its lines read bare",
                          parse_ns / floor_ns);
    fclose(fp);
    unit_table_free();
    cfg_root_init();
    dg_set_hooks(nullptr, nullptr);
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReadConfig)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::five_runs(b); });

}  // namespace
