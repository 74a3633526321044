// Shared set-up of the fuzz targets.
#pragma once
#include <arpa/inet.h>
#include <ftw.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/klivdg.h"

namespace fuzz {

// Takes every log and trace line, so that nothing reaches standard error.
inline int swallow(const char *) { return 1; }

inline void quiet() {
    dg_set_hooks(swallow, swallow);
    dg_set_default_hooks(swallow, swallow);
}

// The option messages and usages of a target are not wanted; the fuzzer keeps
// its own copy of the error stream for its reports.
inline void quiet_console() {
    if (FILE *null = fopen("/dev/null", "w")) {
        stdout = null;
        stderr = null;
    }
}

// A network namespace of the fuzz process's own with only its loopback up:
// host names that an input names are never looked up outside, and the
// datagrams of a target stay inside. Ends the process when it cannot be had.
inline void isolate_network() {
    if (unshare(CLONE_NEWNET) != 0) {
        perror("fuzz: unshare(CLONE_NEWNET) (needs root)");
        _exit(2);
    }
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
    if (s < 0 || ioctl(s, SIOCGIFFLAGS, &ifr) != 0) {
        perror("fuzz: loopback");
        _exit(2);
    }
    ifr.ifr_flags |= IFF_UP;
    if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) {
        perror("fuzz: loopback up");
        _exit(2);
    }
    close(s);
}

// The ports handed out so far, so that no two are the same.
inline std::vector<int> &ports_given() {
    static std::vector<int> given;
    return given;
}

// A loopback UDP socket on a port the kernel picks (no port is fixed: two
// runs, or a run beside a site, never meet on one) and that this run has not
// handed out before; its port in *port. Ends the process when it cannot be
// had.
inline int bound_udp(int *port, int flags = 0) {
    for (int tries = 0; tries < 64; tries++) {
        int s = socket(AF_INET, SOCK_DGRAM | flags, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof in;
        if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&in), sizeof in) != 0 ||
            getsockname(s, reinterpret_cast<sockaddr *>(&in), &len) != 0)
            break;
        *port = ntohs(in.sin_port);
        std::vector<int> &given = ports_given();
        bool again = false;
        for (int p : given) again = again || p == *port;
        if (!again) {
            given.push_back(*port);
            return s;
        }
        close(s);
    }
    perror("fuzz: UDP socket");
    _exit(2);
}

// A free loopback UDP port for an endpoint that the code under test binds
// itself: one the kernel picked, let go again (inside the namespace of
// isolate_network() nothing else takes it).
inline int free_udp_port() {
    int port = 0;
    close(bound_udp(&port));
    return port;
}

// The temporary files and folders of the run, removed when it ends (a
// crash leaves them, with its artifact).
inline std::vector<std::string> &to_remove() {
    static std::vector<std::string> paths;
    return paths;
}

inline void remove_temporaries() {
    for (const std::string &p : to_remove())
        nftw(
            p.c_str(),
            [](const char *f, const struct stat *, int, FTW *) {
                remove(f);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    to_remove().clear();
}

inline void remove_at_exit(const std::string &path) {
    if (to_remove().empty()) atexit(remove_temporaries);
    to_remove().push_back(path);
}

// A name to make from in the temporary folder (TMPDIR, else /tmp).
inline std::string temp_template(const char *name) {
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

// A fresh folder for KLIVM_ROOT.
inline std::string temp_root() {
    std::string tt = temp_template("klivm-fuzz-XXXXXX");
    char *t = tt.data();
    if (!mkdtemp(t)) {
        perror("fuzz: mkdtemp");
        _exit(2);
    }
    setenv("KLIVM_ROOT", t, 1);
    remove_at_exit(t);
    return t;
}

// A fresh empty file; its path.
inline std::string temp_file() {
    std::string tt = temp_template("klivm-fuzz-dev.XXXXXX");
    char *t = tt.data();
    int fd = mkstemp(t);
    if (fd < 0) {
        perror("fuzz: mkstemp");
        _exit(2);
    }
    close(fd);
    remove_at_exit(t);
    return t;
}

// The option groups of a command line given as words separated by
// newlines, handed to a front end's option callback as the driver hands
// them (the program name, the option word without its '-', its arguments);
// groups of -x are left out (they run host commands). Ends at the first
// call that returns non-zero.
template <class Option>
inline void option_groups(const std::string &prog, const std::string &text, Option option) {
    std::vector<std::string> line;
    for (size_t i = 0; i <= text.size();) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        std::string w = text.substr(i, j - i);
        if (!w.empty()) line.push_back(w.c_str());   // cut at a NUL as C text is
        i = j + 1;
    }
    for (size_t k = 0; k < line.size();) {
        size_t e = k + 1;
        while (e < line.size() && line[e][0] != '-') e++;
        if (line[k][0] != '-' || line[k].size() < 2 || line[k][1] == 'x') {
            k = e;
            continue;
        }
        std::vector<std::string> words = {prog, line[k].substr(1)};
        for (size_t m = k + 1; m < e; m++) words.push_back(line[m]);
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        if (option((int)argv.size(), argv.data(), nullptr) != 0) break;
        k = e;
    }
}

}  // namespace fuzz
