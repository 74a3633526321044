// vpawait and vpinspect: one event wait request (local type 11) that the
// manager answers at once for a volume check and when the wait ends for a
// wait; the reply's status and attribute printed and turned into the exit
// code. The takeover sequences run the same request as their volume check
// (command type 3) and read the reply fields it leaves in the record.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commands/events/evtopt.h"
#include "driver/ctlmain.h"
#include "manager/klivmc.h"
#include "manager/waitmsg.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/pairstat.h"

namespace {

// M_PSUS and M_SSUS share bit 0x10, so a status of just that bit fits both, and report_status
// picks the name by EVF_SVOL_WORDS. No other two masks overlap.
constexpr uint32_t M_SMPL = 0x1, M_COPY = 0x802, M_PAIR = 0x1004, M_PSUS = 0x2098, M_PSUE = 0x340, M_PDUB = 0x400,
                   M_SSUS = 0x4030;
// PFUL is one of the M_PAIR bits and PFUS one of the M_PSUS bits; encode() uses them to turn 3
// into 7 and 4 into 8.
constexpr uint32_t BIT_PFUL = 0x1000, BIT_PFUS = 0x2000;


// True when s has no bit outside the mask. A mixed status such as 0x6 (one COPY and one PAIR bit)
// fits no single mask, while a status of 0 fits every mask.
bool within(uint32_t s, uint32_t mask) { return (s & ~mask) == 0; }
bool ctg_fence(int f) { return f == 4 || f == 10 || f == 11 || f == 12 || f == 14; }

// Later tests override earlier ones. EVF_SVOL_WORDS comes last because it turns the kind already
// chosen, plain or local, into its S-VOL twin; WT_ONCE and WT_REMOTE pass through unchanged.
int wait_kind(const evtopt_t &o) {
    int kind = o.cmd_type == EVT_VPAWAIT ? WT_PVOL : WT_ONCE;
    if (o.cmd_type == EVT_VPINSPECT && (o.flags & EVF_CHECK)) kind = WT_REMOTE;
    if (o.cmd_type == EVT_VPAWAIT && (o.flags & EVF_LOCAL)) kind = WT_LOCAL_PVOL;
    if (o.flags & EVF_SVOL_WORDS) {
        if (kind == WT_PVOL) kind = WT_SVOL;
        else if (kind == WT_LOCAL_PVOL) kind = WT_LOCAL_SVOL;
    }
    return kind;
}

// vpawait in no-wait mode: the status as the exit code.
int report_status(const char *prog, const evtopt_t &o) {
    const uint32_t s = o.rep_status;
    const char *text = pairstat_mask_text(s);
    const bool alt = pairstat_altname() != 0;
    // Each return uses the comma operator to print and then yield the exit code. As 0 fits every
    // mask, an empty status ends here as SMPL with code 1.
    if (within(s, M_SMPL)) return ctl_say(stdout, "%s : status is %s.\n", prog, "SMPL"), 1;
    if (within(s, M_COPY)) return ctl_say(stdout, "%s : status is %s.\n", prog, text), 2;
    if (within(s, M_PAIR)) return ctl_say(stdout, "%s : status is %s.\n", prog, alt ? text : "PAIR"), 3;
    if (!(o.flags & EVF_SVOL_WORDS) && within(s, M_PSUS)) return ctl_say(stdout, "%s : status is %s.\n", prog, alt ? text : "PSUS"), 4;
    if ((o.flags & EVF_SVOL_WORDS) && within(s, M_SSUS)) return ctl_say(stdout, "%s : status is %s.\n", prog, alt ? text : "SSUS"), 4;
    if (within(s, M_PSUE)) return ctl_say(stdout, "%s : status is %s.\n", prog, "PSUE"), 5;
    ctl_say(stderr, "%s :Inconsistent status.(status = %s)\n", prog, text);
    log_printf("%s :Inconsistent status.(status = %s),(bitmap = 0x%08x)\n", prog, text, s);
    return EX_INCSTG;
}

const char *ps_name(int a) { return a == 1 ? "SMPL" : a == 2 ? "P-VOL" : "S-VOL"; }

void print_volstat(const char *prog, const evtopt_t &o) {
    const int a = o.rep_attr, f = o.rep_fence;
    const bool blocked = o.rep_vflags & 1;
    // Two spacings of one marker: b brings its own leading space for formats that end in a value,
    // b2 goes where the MINAP formats already leave a space.
    const char *b = blocked ? " LDEV = BLOCKED " : "", *b2 = blocked ? "LDEV = BLOCKED " : "";
    const char *ps = ps_name(a), *t = pairstat_mask_text(o.rep_status), *fn = evt_fence_name(f);
    // rep_minap is one-based and 0 means there is none, so a reply of 1 prints as MINAP = 0. The
    // value m is used only after rep_minap is tested.
    const int c = o.rep_ctgid, m = o.rep_minap - 1;
    if (a == 1) return ctl_say(stdout, "%s : Volstat is %s.[status = %s%s]\n", prog, ps, t, b);
    if (o.copy_kind & 1) {
        if (ctg_fence(f)) return ctl_say(stdout, "%s : Volstat is %s.[status = %s CTGID = %d%s]\n", prog, ps, t, c, b);
        return ctl_say(stdout, "%s : Volstat is %s.[status = %s%s]\n", prog, ps, t, b);
    }
    if (ctg_fence(f)) {
        if (o.rep_minap) return ctl_say(stdout, "%s : Volstat is %s.[status = %s fence = %s CTGID = %d MINAP = %d %s]\n", prog, ps, t, fn, c, m, b2);
        return ctl_say(stdout, "%s : Volstat is %s.[status = %s fence = %s CTGID = %d%s]\n", prog, ps, t, fn, c, b);
    }
    if (o.rep_minap) return ctl_say(stdout, "%s : Volstat is %s.[status = %s fence = %s MINAP = %d %s]\n", prog, ps, t, fn, m, b2);
    ctl_say(stdout, "%s : Volstat is %s.[status = %s fence = %s%s]\n", prog, ps, t, fn, b);
}

// The attribute, fence and status in one number (vpinspect -ss, or -s
// under USE_OLD_VCHK).
int encode(const evtopt_t &o) {
    const uint32_t s = o.rep_status;
    // The attribute gives the tens digit and the status the units: a P-VOL (2) in PAIR gives 23.
    // With the remote shift of 20 for fence 4 or 14 it becomes 43, and an S-VOL 53.
    const int a = o.rep_attr, e = a * 10;
    const bool remote = !(o.copy_kind & 1);
    const int d = (remote && (a == 2 || a == 3) && (o.rep_fence == 4 || o.rep_fence == 14)) ? 20 : 0;
    const bool x = d != 0 || !remote;
    // These three tests look for any bit, not a pure status, so one COPY bit decides the code even
    // when others are mixed in; PSUE comes next, then PDUB.
    if (s & M_COPY) return e + d + 2;
    if (s & M_PSUE) return e + d + 5;
    if (s & M_PDUB) return e + d + 6;
    // The two encodings rank a mix differently. For 0xC (a PAIR and a PSUS bit) the old one tests
    // suspension first and gives 4, the other tests PAIR first and gives 3.
    if (o.flags & EVF_ENCODE_OLD) {
        if ((s & M_PSUS) || (s & M_SSUS)) return e + d + ((x && (s & BIT_PFUS)) ? 8 : 4);
        if (within(s, M_PAIR)) return e + d + ((x && (s & BIT_PFUL)) ? 7 : 3);
    }
    if (o.flags & EVF_ENCODE) {
        if (s & M_PAIR) return e + d + ((x && (s & BIT_PFUL)) ? 7 : 3);
        if (within(s, M_PSUS) || within(s, M_SSUS)) return e + d + ((x && (s & BIT_PFUS)) ? 8 : 4);
    }
    if (within(s, M_SMPL)) return 11;
    return e + 9;
}

}  // namespace

int evt_wait_volchk(const char *prog, evtopt_t *op) {
    evtopt_t &o = *op;
    // The zeroed block is both request and reply buffer, so ws holds the answer after the call.
    // Fields not filled here go out as zero, such as the device name when target_kind is 1.
    wtevt_block_t b{};
    waitstat_rec_t &ws = b.ws;
    ws.mode = wait_kind(o);
    ws.flags = o.copy_kind;
    snprintf(ws.group, sizeof ws.group, "%s", o.group);
    if (o.target_kind != 1) snprintf(ws.device, sizeof ws.device, "%.31s", o.device);
    ws.wanted = o.stat_mask;
    ws.timeout = o.timeout;
    ws.interval = o.interval;
    ws.mu_override = o.casc_mun;
    // The front end asks once more after -24, and tells then.
    const int rc = evt_reply(prog, cm_sndrcv(&b, 0, L_WTEVT, WTEVT_SIZE, &b), EX_EWSLTO);
    // On failure the rep_ fields keep their former values, so callers may read them only after the
    // reply was accepted.
    if (rc != 0) return rc;
    o.rep_attr = ws.state;
    o.rep_fence = ws.fence;
    o.rep_status = ws.seen;
    o.rep_pace = ws.aux_d;
    // The 16-bit group number wins unless it holds the none marker; then the older field is used.
    o.rep_ctgid = ws.ctg16 != WT_CTG16_NONE ? ws.ctg16 : ws.ctg;
    o.rep_minap = ws.aux_a;
    o.rep_vflags = ws.aux_b;
    o.rep_jid = ws.aux_c;
    o.rep_vattr2 = ws.ctqm;
    if (o.cmd_type == EVT_VPAWAIT) {
        if (o.timeout != -1) {
            ctl_say(stdout, "%s : Wait status done.\n", prog);
            return 0;
        }
        return report_status(prog, o);
    }
    const int a = o.rep_attr;
    // print_volstat names anything other than 1 or 2 an S-VOL, so a bad attribute has to be
    // stopped before it.
    if (a < 1 || a > 3) {
        ctl_say(stderr, "%s : Volstat code error(code = %d).\n", prog, a);
        return EX_INVRCD;
    }
    print_volstat(prog, o);
    // Without an encoding flag the exit code is the bare attribute, 1 to 3.
    if (!(o.flags & (EVF_ENCODE_OLD | EVF_ENCODE))) return a;
    return encode(o);
}
