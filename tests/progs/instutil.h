// Shared parts of the small manager instances that run the peer endpoint
// (h10_peer, h13_svc): the stop flag, log lines to standard error, and the
// address options that fill the configuration.
#pragma once
#include <arpa/inet.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "access/klivmcfg.h"

namespace inst {

inline volatile sig_atomic_t g_stop = 0;

inline void on_term(int) { g_stop = 1; }

// SIGTERM and SIGINT set g_stop.
inline void stop_on_signals() {
    signal(SIGTERM, on_term);
    signal(SIGINT, on_term);
}

// Log and trace hook: the text to standard error at once.
inline int to_stderr(const char *text) {
    fputs(text, stderr);
    fflush(stderr);
    return 1;
}

// The address record of a numeric IPv4 or IPv6 address and a port.
inline bool image(const char *text, const char *port, cfg_saddr_t *a) {
    *a = cfg_saddr_t{};
    a->port = htons((uint16_t)atoi(port));
    if (inet_pton(AF_INET, text, a->addr4) == 1) {
        a->family = CFG_AF_INET;
        return true;
    }
    a->family = CFG_AF_INET6;
    return inet_pton(AF_INET6, text, a->addr6) == 1;
}

// Takes "--mon ADDR PORT", "--host ADDR PORT" (a remote host of group G1,
// also added to hosts when given) or "--allow ADDR PORT" at argv[i] into the
// configuration, leaving i at the last word taken. 1 when taken, 0 when
// argv[i] is none of them, -1 on a bad address (reported on standard error).
inline int address_option(int argc, char **argv, int &i, std::vector<cfg_saddr_t> *hosts = nullptr) {
    std::string a = argv[i];
    if (!(a == "--mon" || a == "--host" || a == "--allow") || i + 2 >= argc) return 0;
    cfg_saddr_t s;
    if (!image(argv[i + 1], argv[i + 2], &s)) {
        fprintf(stderr, "bad address %s\n", argv[i + 1]);
        return -1;
    }
    i += 2;
    cfg_root_t *root = get_cfgroot();
    if (a == "--mon") {
        root->mon_addr = s;
    } else if (a == "--host") {
        auto *h = static_cast<cfg_rhost_t *>(calloc(1, sizeof(cfg_rhost_t)));   // the configuration frees its records
        h->addr = s;
        int st = 0;
        cfg_add_rhost("G1", h, &st);
        if (hosts) hosts->push_back(s);
    } else {
        auto *e = static_cast<cfg_allow_t *>(calloc(1, sizeof(cfg_allow_t)));
        e->addr = s;
        cfg_add_allow(e);
    }
    return 1;
}

}  // namespace inst
