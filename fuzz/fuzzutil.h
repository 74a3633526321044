// Shared set-up of the fuzz targets.
#pragma once
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// A fresh folder for KLIVM_ROOT.
inline std::string temp_root() {
    char t[] = "/tmp/klivm-fuzz-XXXXXX";
    if (!mkdtemp(t)) {
        perror("fuzz: mkdtemp");
        _exit(2);
    }
    setenv("KLIVM_ROOT", t, 1);
    return t;
}

}  // namespace fuzz
