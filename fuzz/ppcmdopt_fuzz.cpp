// The pair operation commands' option words, and the consistency-queue and
// pool replies that the pair-operation checks read. The first byte picks
// the command name and copy mode (options) or the reply kind; the rest is
// the input: option words separated by newlines (a word with a leading '-'
// starts a group), or the reply bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "access/ctgblk.h"
#include "access/jnlblk.h"
#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"
#include "requests/jnlreq.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::quiet_console();
    return 0;
}

namespace {

void options(uint8_t pick, const std::string &text) {
    static const char *const names[] = {"vpcreate", "vpsplit", "vpresync", "takeover", "arrguardset", "VPSPLIT", "vpfoo", "vpcreate"};
    std::string prog = names[pick & 7];
    ctl_copymode() = (pick >> 3) & 1;
    ctl_cascade() = (pick & 0x20) ? (pick >> 4) & 1 : 255;
    klivppcmd_start(prog.c_str(), nullptr);
    fuzz::option_groups(prog, text, klivppcmd_option);
    int first, second;
    klivppcmd_caps(&ppcmd_opt()[0], &first, &second);
}

int replies(const uint8_t *data, size_t size) {
    static uint8_t blk[512];
    memset(blk, 0, sizeof blk);
    memcpy(blk, data, size < sizeof blk ? size : sizeof blk);
    ctqm_reply_t q;
    ctqm_decode(blk, &q);
    poolinfo_t p;
    poolinfo_decode(blk, &p);
    // Keeps the reads: a sum no input is expected to give.
    const uint32_t sum = q.received + q.destaged + q.latest + q.committed + q.commission + q.s_commission + q.three[1] +
                         p.kind + p.high + p.use + p.ext + p.snap + p.num + p.ldev;
    return sum == 0xFFFFFFFFu && q.ctg == 0xFE ? -1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    if (pick & 0x80) return replies(data + 1, size - 1);
    options(pick, std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    return 0;
}
