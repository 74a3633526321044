// arrcfg's option parser: 100,000 parses of one 120-word command line (64
// LDEV numbers and 20 option words with their values) through the common
// driver and the engine's start and option callbacks, against its floor:
// every word of the same line read once (its length taken and its bytes
// copied), in this program's own code, the least any parse of the line
// does. Beside it, the same line through the driver with an empty option
// callback (the driver's own split). All three run in the same process, in
// alternating batches.
//
// Five runs; min, median and max of the time per line and of the ratio.
//
//   cfgopt_bench [parses per run]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/cmdline/cfgopt.h"
#include "driver/ctlmain.h"
#include "harness.h"
#include "spawnutil.h"

namespace {

using clk = std::chrono::steady_clock;

std::vector<std::string> the_line() {
    std::vector<std::string> w = {"arrcfg", "-a", "reg", "-o", "ldev", "-pldev"};
    for (int i = 0; i < 64; i++) w.push_back(std::to_string(1000 + (i * 37) % 64));   // out of order
    for (const char *s : {"-ppid", "4", "-psize", "10G", "-pport", "CL1-A-3", "HGNAME", "-pname", "vol_a", "vol_b",
                          "-pssid", "4", "5", "6", "-pmp", "3", "8", "-pcmddev", "y", "7", "-psts", "tpr", "3",
                          "10", "20", "30", "40", "-pope", "fmt", "0x12345678", "-pkey", "frntp", "-ptime", "30",
                          "-pcpmd", "ctg", "noread", "-pcpsz", "3", "-pldev_name", "volume01", "-prcuopt", "1",
                          "15", "1", "fze", "sro", "-pwwn", "0123456789abcdef", "-s", "64034"})
        w.push_back(s);
    return w;
}

void nop_start(const char *, int *) {}
int empty_option(int, char **, int *) { return 0; }
int nop_execute(const char *, int *) { return 0; }
void nop_finish(const char *, int, int *) {}

// The floor: the argument vector made as drive() makes it, then each word's
// length taken and its bytes copied once.
size_t read_words(std::vector<std::string> &line) {
    static char scratch[8192];
    std::vector<char *> argv;
    for (auto &w : line) argv.push_back(w.data());
    size_t at = 0;
    for (char *w : argv) {
        const size_t n = strlen(w);
        if (at + n > sizeof scratch) at = 0;
        memcpy(scratch + at, w, n);
        at += n;
    }
    asm volatile("" : : "r"(scratch) : "memory");
    return at;
}

// One pass of the driver over the line.
int drive(std::vector<std::string> &line, const ctl_ops_t &ops) {
    std::vector<char *> argv;
    for (auto &w : line) argv.push_back(w.data());
    return ctlmain((int)argv.size(), argv.data(), &ops);
}

void report(const char *what, std::vector<double> v, const char *unit) {
    std::sort(v.begin(), v.end());
    printf("%-36s min %8.2f %s  median %8.2f %s  max %8.2f %s\n", what, v.front(), unit, v[v.size() / 2], unit,
           v.back(), unit);
}

}  // namespace

int bench_main(int argc, char **argv) {
    int count = argc > 1 ? atoi(argv[1]) : 100000;
    if (count < 100) count = 100;
    e2e::TempRoot root;
    setenv("KLIVM_ROOT", root.path().c_str(), 1);
    std::vector<std::string> line = the_line();
    if (line.size() != 121) {
        fprintf(stderr, "the line has %zu words, not 120\n", line.size() - 1);
        return 1;
    }
    const ctl_ops_t parse = {klivppcfg_start, klivppcfg_option, nop_execute, nop_finish};
    const ctl_ops_t floor = {nop_start, empty_option, nop_execute, nop_finish};
    drive(line, parse);
    if (cfg_parse_rc() != 0 || cfg_req().ldev_count != 64 || cfg_req().ldev_list[0] != 1000) {
        fprintf(stderr, "the line does not parse (%d)\n", cfg_parse_rc());
        return 1;
    }

    const int batch = 1000;
    std::vector<double> parse_us, floor_us, split_us, ratio, split_ratio;
    for (int run = 0; run < 5; run++) {
        double tp = 0, tf = 0, ts = 0;
        for (int done = 0; done < count; done += batch) {
            auto t0 = clk::now();
            for (int i = 0; i < batch; i++) drive(line, parse);
            auto t1 = clk::now();
            for (int i = 0; i < batch; i++) read_words(line);
            auto t2 = clk::now();
            for (int i = 0; i < batch; i++) drive(line, floor);
            auto t3 = clk::now();
            tp += std::chrono::duration<double, std::micro>(t1 - t0).count();
            tf += std::chrono::duration<double, std::micro>(t2 - t1).count();
            ts += std::chrono::duration<double, std::micro>(t3 - t2).count();
        }
        int n = (count + batch - 1) / batch * batch;
        parse_us.push_back(tp / n);
        floor_us.push_back(tf / n);
        split_us.push_back(ts / n);
        ratio.push_back(tp / tf);
        split_ratio.push_back(tp / ts);
        printf("run %d: %d lines, parse %.2f us, floor %.3f us, ratio %.1f, driver's split %.2f us, ratio %.2f\n",
               run + 1, n, tp / n, tf / n, tp / tf, ts / n, tp / ts);
    }
    report("line through the option callback", parse_us, "us");
    report("its words read once (floor)", floor_us, "us");
    report("ratio", ratio, "x ");
    report("line split, empty callback", split_us, "us");
    report("ratio to the driver's split", split_ratio, "x ");
    bench::print_ratio("arrcfg option line / its words read once", bench::Series{ratio});
    bench::print_ratio("arrcfg option line / the driver's bare split of it", bench::Series{split_ratio});
    return 0;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
