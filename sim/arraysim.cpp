// arraysim: hosts simulated storage arrays for the suite's tests and demo.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dtlsfront.h"
#include "ipfront.h"
#include "outcheck.h"
#include "server.h"

// Turns the command line into server options and a loaded simulation, then hands both to
// sim::serve, whose result goes on to out_end as the exit status. The argument loop runs to its
// end first, so a word it refuses stops the run before anything is loaded or opened. After it come
// the clock page, the state or scenario, the log file and last the optional UDP door. Bad
// arguments end the run with 2, a setup step that fails with 1.
static const char kUsage[] =
    "usage: arraysim [-s scenario] [-S statefile] [-d devsocket] [-c ctlsocket] [-u udpport] [-L logfile]\n"
    "                [--dtls cert key [--dtls-ciphers list]]\n"
    "  -s  scenario file to load at start\n"
    "  -S  state file: loaded at start when it exists (instead of the scenario),\n"
    "      rewritten on every change and at exit\n"
    "  -d  device socket (default $KLIVM_ROOT/KLIVM/run/arraysim.dev)\n"
    "  -c  control socket (default $KLIVM_ROOT/KLIVM/run/arraysim.ctl)\n"
    "  -u  serve the arrays as IP command devices on this UDP port of 127.0.0.1\n"
    "      (0: a free port; printed in the ready line as udp=<port>)\n"
    "  -L  append every log entry to this file (the log command shows the last 10000)\n"
    "  --dtls <cert> <key>  the UDP door speaks DTLS 1.2 (PEM certificate and key)\n"
    "  --dtls-ciphers <list>  the DTLS door's cipher list\n";

int main(int argc, char **argv) {
    std::string scenario, state, logfile;
    // -1 means no UDP door at all; it can't be 0, because -u 0 asks for a free port.
    int udp_port = -1;
    std::string dtls_cert, dtls_key, dtls_ciphers;
    sim::ServerOptions o;
    o.dev_path = sim::default_dev_path();
    o.ctl_path = sim::default_ctl_path();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            fputs(kUsage, stdout);
            return sim::out_end("arraysim", 0, false);
        }
        // An option counts only when its value follows. A trailing -u matches none of the branches
        // and ends as an unknown argument.
        if (a == "-u" && i + 1 < argc) {
            char *end = nullptr;
            long v = strtol(argv[++i], &end, 10);
            // Text left after the digits refuses the value as the range does: "80x" stops at the
            // x, and 70000 is above 65535.
            if (!end || *end || v < 0 || v > 65535) {
                fprintf(stderr, "arraysim: bad UDP port '%s'\n", argv[i]);
                return 2;
            }
            udp_port = int(v);
            continue;
        }
        if (a == "--dtls" && i + 2 < argc) {
            dtls_cert = argv[++i];
            dtls_key = argv[++i];
            continue;
        }
        if (a == "--dtls-ciphers" && i + 1 < argc) {
            dtls_ciphers = argv[++i];
            continue;
        }
        if ((a == "-s" || a == "-S" || a == "-d" || a == "-c" || a == "-L") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "-s") scenario = v;
            else if (a == "-L") logfile = v;
            else if (a == "-S") state = v;
            else if (a == "-d") o.dev_path = v;
            else o.ctl_path = v;
            continue;
        }
        fprintf(stderr, "arraysim: unknown argument '%s'\n%s", argv[i], kUsage);
        return 2;
    }
    sim::Sim s;
    std::string err;
    // A test that drives the clocks of its programs names the page here.
    if (const char *tc = getenv("KLIVM_TEST_CLOCK"); tc && *tc && !s.clock.publish_to(tc, err)) {
        fprintf(stderr, "arraysim: cannot make the clock page: %s\n", err.c_str());
        return 1;
    }
    struct stat st;
    // An existing state file wins and the scenario is then not read, so a restart resumes where
    // the saved state left off. A state file that doesn't exist yet is no error: the scenario, if
    // given, is loaded instead.
    if (!state.empty() && stat(state.c_str(), &st) == 0) {
        if (!sim::load_file(s, state, err)) {
            fprintf(stderr, "arraysim: %s\n", err.c_str());
            return 1;
        }
    } else if (!scenario.empty() && !sim::load_file(s, scenario, err)) {
        fprintf(stderr, "arraysim: %s\n", err.c_str());
        return 1;
    }
    if (!logfile.empty() && !s.log.to_file(logfile, err)) {
        fprintf(stderr, "arraysim: %s\n", err.c_str());
        return 1;
    }
    o.state_path = state;
    std::unique_ptr<sim::IpFront> ipf;
    // The DTLS choice only changes the kind of UDP door, so without a port it would silently do
    // nothing.
    if (!dtls_cert.empty() && udp_port < 0) {
        fprintf(stderr, "arraysim: --dtls needs -u\n");
        return 2;
    }
    if (udp_port >= 0) {
        if (dtls_cert.empty()) {
            ipf = std::make_unique<sim::IpFront>();
        } else {
            // Kept under its own type until setup has taken the certificate, key and ciphers;
            // after that it is used only through the IpFront pointer.
            auto d = std::make_unique<sim::DtlsFront>();
            if (!d->setup(dtls_cert, dtls_key, dtls_ciphers, err)) {
                fprintf(stderr, "arraysim: %s\n", err.c_str());
                return 1;
            }
            ipf = std::move(d);
        }
        if (!ipf->open(udp_port, err)) {
            fprintf(stderr, "arraysim: %s\n", err.c_str());
            return 1;
        }
        // The options only borrow the door: ipf keeps ownership and must outlive the serve call
        // below.
        o.door = ipf.get();
    }
    // What it served stands, whatever became of its output.
    return sim::out_end("arraysim", sim::serve(s, o), true);
}
