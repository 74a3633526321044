// arrstat's and arrquery's option words, and the two replies they decode:
// the counter query (EVT_STATDV) and the instance query block. The first
// byte picks: bit 7 a reply (bit 6: the instance query; bits 0..2 the
// listing's flags), else the command name and the copy mode, the rest the
// words separated by newlines (a word with a leading '-' starts a group).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/activity/pfmopt.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"
#include "manager/rdevt.h"
#include "manager/waitmsg.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::quiet_console();
    return 0;
}

namespace {

void replies(uint8_t pick, const uint8_t *data, size_t size) {
    static pfm_report_t rep;
    if (pick & 0x40) {
        qry1_block_t b{};
        memcpy(&b, data, size < sizeof b ? size : sizeof b);
        pfmopt_t o{};
        o.flags = (pick & 1 ? PFMF_FLOAT : 0) | (pick & 2 ? PFMF_FULLVER : 0);
        char row[256];
        pfm_host_row(o, pick & 7, b, row, sizeof row);
        return;
    }
    rdevt_block_t b{};
    memcpy(&b, data, size < sizeof b ? size : sizeof b);
    pfmopt_t o{};
    rep.entry_count = 1;
    pfm_entry_t &e = rep.entries[0];
    pfm_counter_request(e, &b);
    memcpy(&b, data, size < sizeof b ? size : sizeof b);
    if (pfm_take_reply(e, b, o) == 0) {
        pfm_sample_t &s = rep.samples[rep.sample_no % 2][0];
        s.status = 1;
        s.read_count = e.read_count;
        s.write_count = e.write_count;
        s.hit_count = e.hit_count;
        s.mono_ms += pick & 7;
        pfm_compute(&rep);
        rep.sample_no++;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    if (pick & 0x80) {
        replies(pick, data + 1, size - 1);
        return 0;
    }
    static const char *const names[] = {"arrstat", "arrquery", "ARRSTAT", "nosuch"};
    std::string prog = names[pick % 4];
    ctl_copymode() = (pick >> 2) & 1;
    ctl_verbose() = 1;
    klivpppfm_start(prog.c_str(), nullptr);
    pfmopt().report.entry_count = 0;   // each input starts with an empty table
    fuzz::option_groups(prog, std::string(reinterpret_cast<const char *>(data + 1), size - 1), klivpppfm_option);
    return 0;
}
