// The replication adapter aksra20.
//
// discoverDevices of two groups of n pairs (64 by default; G1, G2: LDEVs
// 0x100.. of 64015 paired with as many from 0x100 + 2n of 64016, the volumes
// at LUNs 1..1023 of targets 0, 1, ... of their array's port, the command
// devices after them) through instance 0 of two managers in front of
// arraysim: the adapter run to its end, against its five children (the
// connection step's instance check `arrquery -IH -l` and login `arrcfg -IH
// -login`, then `arrquery -IH -g` and `vpshow -IH -g <group> -CLI -l -fwe` of
// each group; bench/sralines.h) run bare through the child runner with their
// output read, measured right after each run.
//
// The request reader on a request of 4,096 devices, against its floor: the
// same bytes taken one by one through the same source and cut into words at
// blanks by this program's own loop (the least any reading does); beside it
// the adapter's own line splitter, read_line_words, alone on the same bytes:
// the time of one request, a batch a run; and the same with the heap kept
// between requests (the records' pages touched once), which leaves the
// reader's own work.
//
// Five runs each; min, median and max of the times and of their ratio.
//
//   aksra_bench [batch] [pairs]   (requests a run of the reader, default 50;
//                                  pairs of each group, default 64)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mgrinst.h"
#include "platform/childrun.h"
#include "spawnutil.h"
#include "sra.h"
#include "sralines.h"

namespace {

using bench::clk;
using bench::ms_since;
using bench::Series;

int g_pairs = 64;   // pairs of each group

// ---- discoverDevices ------------------------------------------------------------

// The layout of n pairs a group: the P-VOLs of 64015 from 0x100, the S-VOLs
// of 64016 right after them (so that every LDEV number names one volume of
// the site), then the command devices: 64015's for instance 0, 64016's for
// instance 1 and for instance 0. Volume i at LUN i % 1023 + 1 of target
// i / 1023 of its array's port (a command block's address header reaches
// LUN 1023 on arrays without mixed ports), the command devices at LUN 0 of
// targets 0 and 1.
struct Layout {
    int n;
    static int target(int i) { return i / 1023; }
    static int lun(int i) { return i % 1023 + 1; }
    int pvol(int i) const { return 0x100 + i; }
    int svol(int i) const { return 0x100 + 2 * n + i; }
    int cmd(int k) const { return 0x100 + 4 * n + k; }   // k: 0 64015's, 1 and 2 64016's
    std::string cmd_path(int k) const {
        char b[32];
        snprintf(b, sizeof b, "/dev/sim/%d-%04x", k ? 64016 : 64015, cmd(k));
        return b;
    }
};

// Two arrays: 64015 with the P-VOLs behind port 0, 64016 with the S-VOLs
// behind port 1 and two command devices.
std::string scenario(const Layout &l) {
    std::string s;
    char b[200];
    for (int a = 0; a < 2; a++) {
        s += "array " + std::to_string(a ? 64016 : 64015) +
             "\nfamily 01\ngen 5\nlevels 15 9\nattr 0x00\nmaxkliv 4\nmaxlrep 3\ncopytime 0\nport " + std::to_string(a) +
             "\n";
        for (int k = a ? 1 : 0; k <= (a ? 2 : 0); k++) {
            snprintf(b, sizeof b, "ldev %d cmddev\nlun %d %d %d 0\n", l.cmd(k), l.cmd(k), a, k == 2 ? 1 : 0);
            s += b;
        }
        for (int i = 0; i < 2 * l.n; i++) {
            const int ldev = a ? l.svol(i) : l.pvol(i);
            snprintf(b, sizeof b, "ldev %d\nlun %d %d %d %d\nvolume %d lunwwn=60060e80123456005040123400%06x\n",
                     ldev, ldev, a, l.target(i), l.lun(i), ldev, ldev);
            s += b;
            if (!a) {
                snprintf(b, sizeof b, "pair %d 64016 %d status=pair fence=never\n", ldev, l.svol(i));
                s += b;
            }
        }
        s += "\n";
    }
    return s;
}

std::string conf(const Layout &l, int own, int peer, bool first) {
    const std::string p = "127.0.0.1 " + std::to_string(peer) + "\n";
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n" +
                    (first ? l.cmd_path(0) + "\nKLIVM_CMD\n" + l.cmd_path(2) : l.cmd_path(1)) + "\nKLIVM_DEV\n";
    for (int i = 0; i < 2 * l.n; i++)
        c += std::string(i < l.n ? "G1" : "G2") + " d" + std::to_string(i) + (first ? " CL1-A " : " CL1-B ") +
             std::to_string(l.target(i)) + " " + std::to_string(l.lun(i)) + "\n";
    return c + "KLIVM_INST\nG1 " + p + "G2 " + p;
}

// Runs the adapter as its floor's children run, through the child runner
// (a process of its own made without copying this one), its request on
// standard input from the file, its output and error on /dev/null: its exit
// status.
int run_adapter(const std::vector<std::string> &env, const std::string &in) {
    child_spec_t spec;
    spec.program = e2e::bin("bin/aksra20");
    spec.argv = {"aksra20"};
    spec.env = env;
    spec.env.push_back("KLIVMINST");   // the request names the instance
    spec.in = child_file(in);
    spec.out = child_null();
    spec.err = child_null();
    const child_result_t r = child_run(spec);
    return r.started() ? r.status : -1;
}

bool discover_devices() {
    mgrtest::Inst in("-", false, "tests/fixtures/adapter/ad.scn");
    const Layout l{g_pairs};
    in.root().write("big.scn", scenario(l));
    e2e::Result loaded = in.sim().ctl("load " + in.root().file("big.scn"));
    if (loaded.status != 0) {
        fprintf(stderr, "the scenario did not load: %s%s\n", loaded.out.c_str(), loaded.err.c_str());
        return false;
    }
    int p0 = mgrtest::free_udp_port(), p1 = mgrtest::free_udp_port();
    while (p1 == p0) p1 = mgrtest::free_udp_port();
    in.root().write("etc/klivm0.conf", conf(l, p0, p1, true));
    in.root().write("etc/klivm1.conf", conf(l, p1, p0, false));
    if (in.start({"0", "1"}).status != 0) {
        fprintf(stderr, "the managers did not start:\n%s\n", in.startup_log().c_str());
        return false;
    }
    const std::string root = in.root().path(), etc = root + "/KLIVM/etc", out = root + "/resp.xml";
    in.root().write("req.xml", "<?xml version=\"1.0\"?>\n<Command>\n  <Name>discoverDevices</Name>\n"
                               "  <OutputFile>" + out + "</OutputFile>\n  <ArrayId>64015</ArrayId>\n"
                               "  <PeerArrayId>64016</PeerArrayId>\n  <Connections>\n"
                               "    <Connection id=\"KLIVM_LOCAL\">\n      <Addresses>\n"
                               "        <Address id=\"KLIVMINST\">KLIVMINST=0</Address>\n      </Addresses>\n"
                               "    </Connection>\n  </Connections>\n</Command>\n");
    e2e::Env env = in.env();
    env.erase("KLIVMINST");

    // One adapter run at loglvl=verbose, checked once: every pair answered;
    // its log names the children.
    std::vector<std::string> envv;
    for (auto &[k, v] : env) envv.push_back(k + "=" + v);
    const std::string req = in.root().file("req.xml");
    auto adapter = [&] { return run_adapter(envv, req); };
    e2e::Result verbose = e2e::run({e2e::bin("bin/aksra20"), "loglvl=verbose"}, env, in.root().read("req.xml"), 120000);
    const std::vector<child_spec_t> children =
        bench::adapter_children(verbose.err, etc + "/", bench::adapter_child_env(env, 0));
    if (verbose.status != 0 || children.size() != 5) {
        fprintf(stderr, "discoverDevices ran %zu children (5 expected):\n%s\n", children.size(), verbose.err.c_str());
        return false;
    }
    const std::string resp = in.root().read("resp.xml");
    size_t devices = 0;
    for (size_t at = 0; (at = resp.find("<SourceDevice id=", at)) != std::string::npos; ++at) ++devices;
    if (devices != 2 * size_t(l.n)) {
        fprintf(stderr, "discoverDevices answered %zu devices (expected %d):\n%s\n", devices, 2 * l.n,
                resp.c_str());
        return false;
    }

    Series wall, floor, ratio;
    bench::ProductShare product;   // each side less the simulator's CPU over it
    bench::CpuSpan sim(in.sim().pid());
    for (int run = 0; run < 5; run++) {
        sim.begin();
        auto t0 = clk::now();
        if (adapter() != 0) return false;
        const double ms = ms_since(t0), ms_sim = sim.ns() / 1e6;
        sim.begin();
        t0 = clk::now();
        for (const child_spec_t &c : children) {
            const child_result_t r = child_run(c);
            if (!r.started() || r.status != 0) {
                fprintf(stderr, "a child of the floor failed: %s (%d)\n", c.argv[0].c_str(), r.status);
                return false;
            }
        }
        const double fl = ms_since(t0);
        wall.add(ms);
        floor.add(fl);
        ratio.add(ms / fl);
        product.add(ms, ms_sim, fl, sim.ns() / 1e6);
    }
    printf("discoverDevices, 2 groups of %d pairs:\n", l.n);
    bench::print_line("aksra20 run", wall, "ms");
    bench::print_line("its five children bare", floor, "ms");
    const std::string measure = "discoverDevices 2x" + std::to_string(l.n) + " pairs / its five children bare";
    bench::print_ratio(measure.c_str(), ratio);
    product.print(measure, "ms");
    return true;
}

// ---- The reader --------------------------------------------------------------

std::string request_4096() {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Command xmlns=\"x\">\n"
                    "  <Name>checkFailover</Name>\n  <OutputFile>/tmp/out.xml</OutputFile>\n"
                    "  <ArrayId>64016</ArrayId>\n  <PeerArrayId>64015</PeerArrayId>\n  <TargetDevices>\n";
    for (int i = 0; i < 4096; ++i)
        t += "    <TargetDevice key=\"" + std::to_string(i) + "\" isolationRequired=\"false\"/>\n";
    t += "  </TargetDevices>\n</Command>\n";
    return t;
}

struct str_src {
    const std::string *text;
    size_t pos;
    static int get(void *ctx) {
        auto *s = static_cast<str_src *>(ctx);
        return s->pos < s->text->size() ? static_cast<unsigned char>((*s->text)[s->pos++]) : -1;
    }
};

// The reader's run context: nothing logged.
sra_ctx_t cx = [] {
    sra_ctx_t c;
    c.loglevel = 0;
    return c;
}();

// One request read into a new record; the count of its devices.
int read_once(const std::string &text) {
    str_src s{&text, 0};
    sra_src_t src{str_src::get, &s};
    sra_req_t *q = sra_req_new();
    sra_read_request(cx, src, "aksra20", q, false);
    int n = 0;
    for ([[maybe_unused]] sra_dev_t *d : q->devices) ++n;
    sra_req_free(q);
    return n;
}

int split_once(const std::string &text) {
    static sra_words_t wl;
    str_src s{&text, 0};
    sra_src_t src{str_src::get, &s};
    int lines = 0;
    while (read_line_words(src, "aksra20", &wl)) ++lines;
    return lines;
}

// The floor: every byte through the source, words counted at blanks.
int bytes_once(const std::string &text) {
    str_src s{&text, 0};
    sra_src_t src{str_src::get, &s};
    int words = 0;
    bool in_word = false;
    for (int c; (c = src.get(src.ctx)) >= 0;) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        words += !blank && !in_word;
        in_word = !blank;
    }
    return words;
}

bool reader(int batch) {
    const std::string text = request_4096();
    if (read_once(text) != 4096) {
        fprintf(stderr, "the reader did not read 4,096 devices\n");
        return false;
    }
    Series wall, floor, ratio, split, split_ratio;
    volatile int sink = 0;
    for (int run = 0; run < 5; run++) {
        auto t0 = clk::now();
        for (int i = 0; i < batch; i++) sink = sink + read_once(text);
        const double us = ms_since(t0) * 1000.0 / batch;
        t0 = clk::now();
        for (int i = 0; i < batch; i++) sink = sink + bytes_once(text);
        const double fl = ms_since(t0) * 1000.0 / batch;
        t0 = clk::now();
        for (int i = 0; i < batch; i++) sink = sink + split_once(text);
        const double sp = ms_since(t0) * 1000.0 / batch;
        wall.add(us);
        floor.add(fl);
        ratio.add(us / fl);
        split.add(sp);
        split_ratio.add(us / sp);
    }
    printf("the reader, a request of 4,096 devices:\n");
    bench::print_line("sra_read_request", wall, "us");
    bench::print_line("its bytes through the source", floor, "us");
    bench::print_line("read_line_words alone", split, "us");
    bench::print_ratio("reader 4,096 devices / its bytes read and cut bare", ratio);
    bench::print_ratio("reader 4,096 devices / read_line_words on its bytes", split_ratio);

    // Where the rest goes: the 4,096 records (9 MB) are new memory in every
    // request above, as in the adapter's one run, the heap given back in
    // between; here the heap is kept, so the kernel's first touch of the
    // pages drops out and the reader's own work is left.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    read_once(text);
    Series kept, kept_bare;
    for (int run = 0; run < 5; run++) {
        auto t0 = clk::now();
        for (int i = 0; i < batch; i++) sink = sink + read_once(text);
        const double us = ms_since(t0) * 1000.0 / batch;
        t0 = clk::now();
        for (int i = 0; i < batch; i++) sink = sink + bytes_once(text);
        kept_bare.add(us / (ms_since(t0) * 1000.0 / batch));
        t0 = clk::now();
        for (int i = 0; i < batch; i++) sink = sink + split_once(text);
        kept.add(us / (ms_since(t0) * 1000.0 / batch));
    }
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    bench::print_ratio("reader, its pages kept / its bytes read and cut bare", kept_bare);
    bench::print_ratio("reader, its pages kept / read_line_words", kept);
    return true;
}

}  // namespace

int bench_main(int argc, char **argv) {
    const int batch = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 50;
    if (argc > 2 && atoi(argv[2]) > 0) g_pairs = atoi(argv[2]);
    const bool ok = reader(batch);
    return discover_devices() && ok ? 0 : 1;
}

int main(int argc, char **argv) {
    return bench::guarded(argv[0], [&] { return bench_main(argc, argv); });
}
