// vpshow -g of a group of 1,024 devices across two arrays: two managers on
// loopback in front of arraysim, the command run to its end five times
// (min, median and max of the wall time), and the same group with -l (the
// local half only), measured in the same run.
//
//   vpshow_bench [devices]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "mgrinst.h"

namespace {

using clk = std::chrono::steady_clock;

std::string hex(int v) {
    char b[16];
    snprintf(b, sizeof b, "0x%x", v);
    return b;
}

std::string scenario(int n) {
    std::string s;
    for (int a = 0; a < 2; a++) {
        int serial = a ? 64016 : 64015, base = a ? 0x2000 : 0x1000;
        s += "array " + std::to_string(serial) + "\nfamily 01\ngen 5\nlevels 8 3\nattr 0x00\nmaxlun 2048\n";
        s += "port " + std::to_string(a) + "\nldev " + hex(a ? 0x2ff : 0x1ff) + " cmddev\n";
        s += "lun " + hex(a ? 0x2ff : 0x1ff) + " " + std::to_string(a) + " 0 0\n";
        for (int i = 0; i < n; i++) {
            s += "ldev " + hex(base + i) + "\n";
            s += "lun " + hex(base + i) + " " + std::to_string(a) + " " + std::to_string(i / 200) + " " +
                 std::to_string(i % 200 + 1) + "\n";
            if (!a) s += "pair " + hex(base + i) + " 64016 " + hex(0x2000 + i) + " status=pair fence=never\n";
        }
        s += "\n";
    }
    return s;
}

std::string conf(int own, int peer, const std::string &cmddev, const std::string &port, int n) {
    std::string c = "KLIVM_MON\n127.0.0.1 " + std::to_string(own) + " 1000 3000\nKLIVM_CMD\n" + cmddev +
                    "\nKLIVM_DEV\n";
    for (int i = 0; i < n; i++)
        c += "G d" + std::to_string(i) + " " + port + " " + std::to_string(i / 200) + " " + std::to_string(i % 200 + 1) +
             "\n";
    return c + "KLIVM_INST\nG 127.0.0.1 " + std::to_string(peer) + "\n";
}

int spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env) {
    std::vector<char *> av, ev;
    for (auto &a : argv) av.push_back(const_cast<char *>(a.c_str()));
    av.push_back(nullptr);
    for (auto &e : env) ev.push_back(const_cast<char *>(e.c_str()));
    ev.push_back(nullptr);
    pid_t p = fork();
    if (p == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execve(av[0], av.data(), ev.data());
        _exit(127);
    }
    int st = 0;
    waitpid(p, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void report(const char *what, std::vector<double> v, int requests) {
    std::sort(v.begin(), v.end());
    printf("%-34s min %8.1f ms  median %8.1f ms  max %8.1f ms  (%.1f us per request)\n", what, v.front(),
           v[v.size() / 2], v.back(), v[v.size() / 2] * 1000.0 / requests);
}

}  // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 1024;
    if (n < 1 || n > 2000) n = 1024;
    int p0 = mgrtest::free_udp_port(), p1 = mgrtest::free_udp_port();
    while (p1 == p0) p1 = mgrtest::free_udp_port();
    e2e::TempRoot scn_dir;
    scn_dir.write("arrays.scn", scenario(n));
    // The harness takes scenarios relative to the source tree.
    std::string up;
    for (const char *c = KLIVM_SOURCE_DIR; *c; c++)
        if (*c == '/') up += "../";
    mgrtest::Inst in(conf(p0, p1, "/dev/sim/64015-01ff", "CL1-A", n), true, up + scn_dir.file("arrays.scn").substr(1));
    in.root().write("etc/klivm1.conf", conf(p1, p0, "/dev/sim/64016-02ff", "CL1-B", n));
    if (in.start({"0"}).status != 0 || in.start({"1"}).status != 0) {
        fprintf(stderr, "the managers did not start: %s %s\n", in.start({"0"}).err.c_str(), in.start({"1"}).err.c_str());
        return 1;
    }
    std::vector<std::string> env;
    for (auto &[k, v] : in.env()) env.push_back(k + "=" + v);
    env.push_back("KLIVMINST=0");
    std::string link = in.root().file("vpshow");
    if (symlink(e2e::bin("bin/arrscan").c_str(), link.c_str()) != 0) return 1;
    std::vector<double> both, local;
    for (int run = 0; run < 5; run++) {
        for (int l = 0; l < 2; l++) {
            std::vector<std::string> av{link, "-g", "G"};
            if (l) av.push_back("-l");
            auto t0 = clk::now();
            int st = spawn(av, env);
            double ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
            if (st != 0) {
                fprintf(stderr, "vpshow exited %d\n", st);
                return 1;
            }
            (l ? local : both).push_back(ms);
        }
    }
    // The walk's requests: the group read, then per device local GETLDEV and
    // SHOWPAIR, the remote configuration read, remote GETLDEV and SHOWPAIR.
    const int req_both = 1 + 5 * n, req_local = 1 + 2 * n;
    printf("%d devices, 5 runs; requests per run: %d (both halves), %d (-l)\n", n, req_both, req_local);
    report("vpshow -g G", both, req_both);
    report("vpshow -g G -l", local, req_local);
    return 0;
}
