// The display commands' option words and the status and LDEV replies that
// the pair requests take into a record. The first byte picks the command
// name (options) or the reply kind; the rest is the input: option words
// separated by newlines (a word with a leading '-' starts a group), or the
// reply bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access/klivpprc.h"
#include "access/showpair.h"
#include "display/clifmt.h"
#include "display/dspopt.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"
#include "requests/grpctx.h"
#include "requests/pairqry.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::quiet_console();
    return 0;
}

namespace {

void options(uint8_t pick, const std::string &text) {
    static const char *const names[] = {"vpshow", "arrscan", "arrguardshow", "arrguardscan"};
    std::string prog = names[pick % 4];
    ctl_copymode() = (pick >> 2) & 1;
    ctl_cascade() = (pick & 0x10) ? (pick >> 5) & 1 : 255;
    klivppdsp_start(prog.c_str(), nullptr);
    fuzz::option_groups(prog, text, klivppdsp_option);
}

void replies(uint8_t pick, const uint8_t *data, size_t size) {
    static pprc_cmd_t reply;
    memset(&reply, 0, sizeof reply);
    memcpy(&reply, data, size < sizeof reply ? size : sizeof reply);
    static pairvol_t pv;
    memset(&pv, 0, sizeof pv);
    showpair_status_t s;
    showpair_status_decode(reply.blk.b, &s);
    pairvol_take_status(&pv, pick & 1, s, reply.regbyte, (pick >> 1) & 3);
    pairvol_take_ldev(&pv, pick & 1, reply);
    dsp_set_cli_mode(1);
    cli_fmt(s.pair_group);
    cli_fmt_slash(s.dev_file);
    pair_status_name(pv.l_rawstatus, pv.l_alt_status);
    fence_name(pv.l_fence, pv.l_ctg_flags);
    vol_attr_name(pv.l_attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t pick = data[0];
    if (pick & 0x80)
        replies(pick, data + 1, size - 1);
    else
        options(pick, std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    return 0;
}
