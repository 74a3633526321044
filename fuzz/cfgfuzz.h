// What the targets of arrcfg's option words share: the line of an input
// (the first byte picks the program name, the copy mode and USE_OLD_CLI; the
// rest is the command line, one word per line) through the start and option
// callbacks, and the check that the request record keeps its shape.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/cmdline/cfgopt.h"
#include "config/base/ldevlist.h"
#include "driver/ctlmain.h"

namespace cfgfuzz {

template <size_t N>
bool ended(const char (&text)[N]) {
    return memchr(text, 0, N) != nullptr;
}

inline bool record_holds_its_shape(const ppcfgreq_t &r) {
    bool ok = r.ldev_count >= 0 && r.ldev_count <= CFG_LDEVS && r.alt_port_count >= 0 && r.alt_port_count <= 8 &&
              r.aip_addr_count >= 0 && r.aip_addr_count <= 8 && r.ssid_count >= 0 && r.ssid_count <= 4 &&
              r.amp_count >= 0 && r.amp_count <= 4 && r.crgrp_count <= 4 && r.dlcn_count >= 0 &&
              r.dlcn_count <= 32 && r.time_out >= 0;
    ok = ok && ended(r.ctx_file) && ended(r.name) && ended(r.name2) && ended(r.name3) && ended(r.name4) &&
         ended(r.pool_name) && ended(r.iscsi_name) && ended(r.chap_user) && ended(r.chap_secret) &&
         ended(r.ip_addr) && ended(r.ip_addr_sm) && ended(r.ip_addr_gw4) && ended(r.ip_addr_la) &&
         ended(r.ip_addr_ga) && ended(r.ip_addr_gw6) && ended(r.ip_addr_ns) && ended(r.ip_addr_ga2) &&
         ended(r.raid_level) && ended(r.ldev_name) && ended(r.server_name) && ended(r.description) &&
         ended(r.nvmss_name) && ended(r.host_nqn) && ended(r.host_name) && ended(r.namespace_name) &&
         ended(r.nvmss_new_name);
    for (const auto &a : r.aip_addr_list) ok = ok && ended(a);
    for (int i = 0; ok && i < r.ldev_count; i++) ok = r.ldev_list[i] <= CFG_LDEV_MAX;
    // An accepted list of any object but snap is ascending without repeats.
    if (ok && cfg_parse_rc() == 0 && cfg_has(r, pg1_ldev) && r.object != CFG_O_SNAP && !r.ldev_auto)
        for (int i = 1; i < r.ldev_count; i++) ok = ok && r.ldev_list[i - 1] < r.ldev_list[i];
    return ok;
}

// Parses the input's line through the start and option callbacks; the
// program name in *prog. False for an empty input.
inline bool parse_line(const uint8_t *data, size_t size, std::string *prog) {
    if (size < 1) return false;
    const uint8_t pick = data[0];
    static const char *const names[] = {"arrcfg", "arrcmd", "ARRCFG", "Arrcfg"};
    *prog = names[pick & 3];
    ctl_copymode() = (pick >> 2) & 1;
    ctl_verbose() = 1;
    if (pick & 0x8)
        setenv("USE_OLD_CLI", "1", 1);
    else
        unsetenv("USE_OLD_CLI");

    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> words{*prog};
    for (size_t i = 0; i <= text.size();) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        std::string w = text.substr(i, j - i);
        words.push_back(w.c_str());   // cut at a NUL as C text is
        i = j + 1;
    }
    // The driver's vector of the line: groups are handed out of it in place.
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    klivppcfg_start(prog->c_str(), nullptr);
    for (size_t i = 1; i < argv.size();) {
        size_t j = i + 1;
        for (; j < argv.size(); j++) {
            if (argv[j][0] == '-' && argv[j][1] != '-') break;
            if (argv[j][0] == '-') argv[j]++;
        }
        char *opt = argv[i];
        // Words that start no group, and the -x sub-commands (they act on the host), are skipped.
        if (opt[0] != '-' || opt[1] == 'x' || opt[1] == '-' || opt[1] == '\0') {
            i = j;
            continue;
        }
        argv[i - 1] = const_cast<char *>(prog->c_str());
        argv[i] = opt + 1;
        if (klivppcfg_option((int)(j - i + 1), &argv[i - 1], nullptr) != 0) break;
        i = j;
    }
    return true;
}

}  // namespace cfgfuzz
