// The arrguardset branch of the pair operation front end: the -v options
// into the primary option record, the option check, the capabilities, the
// array checks with the size warning, the guard set operation and the usage
// lines.
#include "commands/guard/guardopt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commands/guard/guardset.h"
#include "commands/hooks.h"
#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "manager/rdevt.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/outend.h"

namespace {

constexpr int BSIZE_MAX = 64, BITS_MAX = 32;
constexpr int64_t SIZE_MAX48 = (1LL << 48) - 1;
// Flag bits of the validation options taken as one group; check() and caps() use it to tell them
// from POPT_GUARD.
constexpr uint32_t CHECK_OPTIONS = 0x7F000000u;
constexpr uint8_t FLAG_START = 0x08, WE = 0x40;
// GROW and SHRINK are stored in guard_type, the same field as the -vg type bits. Those start at
// 0x08, so the values cannot be confused.
constexpr uint8_t GUARD_GROW = 1, GUARD_SHRINK = 2, EXT_ASYNC = 4;
constexpr uint8_t GUARD_CAP_54 = 0xC8;   // inv, sz0, rwd, wtd, svd, rdb, wdb
constexpr int CAP_CHECK = 118, CAP_GUARD = 54, CAP_GROW = 69, CAP_SHRINK = 70;
constexpr int HVER_MIN = 7, HVER_GUARD_MIN = 8, MVER_CAPACITY_MIN = 11;

// Prints to stderr and hands back the code, so a failed check can report and return in one
// statement. The attribute lets the compiler check the arguments against the format.
int say(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int say(int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
    return code;
}

// -vcf, -vmf, -vsf, -vbf and their flag words.
int flag_option(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    struct word_t {
        const char *word;
        // A word either sets or clears its bit, so for opposite words on one command line the last
        // one wins.
        uint8_t bit;
        bool set;
    };
    static const word_t common[] = {{"we", WE, true}, {"wd", WE, false}};
    static const word_t vcf[] = {{"le", 0x08, true}, {"be", 0x08, false}, {"ec", 0x04, true}, {"ew", 0x04, false}};
    static const word_t vmf[] = {{"b0e", 0x20, true}, {"b0d", 0x20, false}};
    static const word_t vsf[] = {{"b0e", 0x20, true}, {"b0d", 0x20, false}, {"sfe", 0x10, true}, {"sfd", 0x10, false}};
    static const word_t vbf[] = {{"bne", 0x20, true}, {"bnd", 0x20, false}, {"nzd", 0x10, true}, {"nze", 0x10, false}};
    struct table_t {
        const char *opt;
        const word_t *words;
        size_t n;
        uint8_t pairopt_t::*field;
        uint32_t flag;
    } static const tables[] = {
        {"vcf", vcf, 4, &pairopt_t::vcf_flags, POPT_VCF},
        {"vmf", vmf, 2, &pairopt_t::vmf_flags, POPT_VMF},
        {"vsf", vsf, 4, &pairopt_t::vsf_flags, POPT_VSF},
        {"vbf", vbf, 4, &pairopt_t::vbf_flags, POPT_VBF},
    };
    // option() sends only the four names of this table here, so t is set after the loop. A new
    // flag option needs a row here and its name in option().
    const table_t *t = nullptr;
    for (auto &x : tables)
        if (strcmp(w, x.opt) == 0) t = &x;
    // Starting from 0x08 makes "le" the default for -vcf. For "we be" the byte goes 0x08, 0x48,
    // 0x40.
    uint8_t b = FLAG_START;
    bool bad = false;
    // An unknown word doesn't end the loop, but the record is written only after all words passed,
    // so a refused option changes nothing.
    for (int i = 2; i < count; i++) {
        const word_t *hit = nullptr;
        for (auto &c : common)
            if (strcmp(words[i], c.word) == 0) hit = &c;
        for (size_t k = 0; k < t->n && !hit; k++)
            if (strcmp(words[i], t->words[k].word) == 0) hit = &t->words[k];
        if (!hit) {
            bad = true;
            continue;
        }
        b = hit->set ? (uint8_t)(b | hit->bit) : (uint8_t)(b & ~hit->bit);
    }
    if (bad) return say(EX_INVARG, "%s: requires '-%s we/wd/b0e/b0d/bne/bnd/sfe/sfd/le/be/ew/ec' as argument\n", prog, w);
    // Only in vcf_flags does 0x08 have a meaning, so the start bit is taken out for the others:
    // "-vsf we sfe" builds 0x58 and stores 0x50. The byte replaces what an earlier option or -vt
    // stored.
    o.*t->field = t->field == &pairopt_t::vcf_flags ? b : (uint8_t)(b & ~FLAG_START);
    o.flags |= t->flag;
    return 0;
}

// -vt [type].
int type_option(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    // All four flag bytes are reset, so flags given before -vt are lost, while those given after
    // it replace the preset. A bare -vt stops after this reset, with 0x08 in vcf_flags and zero in
    // the rest.
    o.vcf_flags = FLAG_START;
    o.vmf_flags = o.vsf_flags = o.vbf_flags = 0;
    o.flags |= POPT_VCF | POPT_VMF | POPT_VSF | POPT_VBF;
    if (count < 3) return 0;
    const char *type = words[2];
    // A bit count already set, for instance by an earlier -vm, is kept; otherwise rd10g gets 5 and
    // any other type 9. A later -vm still overwrites it.
    if (!(o.flags & POPT_CHKBITS)) o.chk_bits = strcmp(type, "rd10g") == 0 ? 5 : 9;
    o.flags |= POPT_CHKBITS;
    // In the bits of flag_option this is "we" plus "ec"; with the start bit vcf_flags becomes
    // 0x4C. The 0x40 added to vbf_flags is "we" again.
    o.vcf_flags |= 0x44;
    o.vbf_flags |= 0x40;
    struct type_t {
        const char *word;
        bool bsize;
        uint8_t vmf, vsf;
    } static const types[] = {
        {"redo8", true, 0, 0x40}, {"data8", false, 0x40, 0x50}, {"redo9", true, 0, 0x70},
        {"data9", false, 0x60, 0x70}, {"rd10g", true, 0x60, 0x70},
    };
    // For data9 the record ends with vcf 0x4C, vmf 0x60, vsf 0x70 and vbf 0x40. The types marked
    // bsize also set a block size of 1, unless one was given before.
    for (auto &t : types) {
        if (strcmp(type, t.word) != 0) continue;
        if (t.bsize) {
            if (!(o.flags & POPT_BLKSIZE)) o.blk_size = 1;
            o.flags |= POPT_BLKSIZE;
        }
        o.vmf_flags |= t.vmf;
        o.vsf_flags |= t.vsf;
        return 0;
    }
    return say(EX_INVARG, "%s: requires '-%s %s/%s/%s/%s/%s' as argument\n", prog, "vt", "redo8", "data8", "redo9", "data9",
               "rd10g");
}

// -vs <bsize> [SLBA] [ELBA].
int size_option(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    if (count < 3) return say(EX_REQARG, "%s: requires '-%s <bsize> [SLBA] [ELBA]' as argument\n", prog, w);
    int bsize = 0;
    // The upper limit also makes the cast to uint8_t lossless.
    if (!parse_num_ok(words[2], &bsize) || bsize <= 0 || bsize > BSIZE_MAX)
        return say(EX_ERANGE, "%s: '-%s <bsize>' must be specified within (bsize > 0 && bsize <= %d)\n", prog, w,
                   BSIZE_MAX);
    o.blk_size = (uint8_t)bsize;
    o.flags |= POPT_BLKSIZE;
    // Without LBAs the range is stored as 0 to 0 and still flagged as given. A start without an
    // end is refused below.
    if (count == 3) {
        o.slba = 0;
        o.elba = 0;
        o.flags |= POPT_LBA;
        return 0;
    }
    if (count == 4) return say(EX_REQARG, "%s: requires '-%s %s <SLBA> <ELBA>' as argument\n", prog, w, words[2]);
    // num_base picks the base for each number from its text, so the two may be written in
    // different bases. A negative result for either is refused before slba and elba are stored.
    const int64_t s = parse_int64(words[3], num_base(words[3])), e = parse_int64(words[4], num_base(words[4]));
    if (s < 0 || e < 0) return say(EX_REQARG, "%s: requires '-%s %s <SLBA> <ELBA>' as argument\n", prog, w, words[2]);
    o.slba = s;
    o.elba = (uint64_t)e;
    o.flags |= POPT_LBA;
    return 0;
}

// -vm <bits>.
int bits_option(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    if (count < 3) return say(EX_REQARG, "%s: requires '-%s <bits>' as argument\n", prog, w);
    int bits = 0;
    // The parse comes first in the condition, so bits is compared only when it holds a parsed
    // number.
    if (!parse_num_ok(words[2], &bits) || bits <= 0 || bits > BITS_MAX)
        return say(EX_ERANGE, "%s: '-%s <bits>' must be specified within (bits > 0 && bits <= %d)\n", prog, w, BITS_MAX);
    o.chk_bits = (uint8_t)bits;
    o.flags |= POPT_CHKBITS;
    return 0;
}

// -vg [type...] [rtime].
int guard_option(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    // Each -vg starts afresh and replaces the types of an earlier one, and also the grow or shrink
    // code of a capacity option.
    o.guard_type = 0;
    o.rtime = 0;
    o.flags |= POPT_GUARD;
    struct word_t {
        const char *word;
        uint8_t bits;
    } static const types[] = {{"inv", 0xF0}, {"sz0", 0xD0}, {"rwd", 0xC0}, {"wtd", 0x40}, {"svd", 0x08},
                              {"rdb", 0x80}, {"wdb", 0x40}, {"idb", 0x20}, {"rzb", 0x10}};
    int rc = 0;
    for (int i = 2; i < count; i++) {
        const char *w = words[i];
        bool hit = false;
        for (auto &t : types)
            if (strcmp(w, t.word) == 0) {
                // Types add up: "rdb wdb" gives 0x80 | 0x40 = 0xC0, the same as "rwd".
                o.guard_type |= t.bits;
                hit = true;
            }
        if (hit) continue;
        // A lone dash stores -1 as the time without an error, whereas a typed number has to be at
        // least 1.
        if (strcmp(w, "-") == 0) {
            o.rtime = -1;
            continue;
        }
        int v = 0;
        // Text that is neither a type nor a number becomes -1 and so falls into the same error as
        // a time below 1. The rc test keeps it to one message, however many words are bad.
        if (!parse_num_ok(w, &v)) v = -1;
        o.rtime = v;
        if (v < 1 && rc == 0)
            rc = say(EX_INVARG, "%s: requires '-%s %s/%s/%s/%s/%s [rtime]' as argument\n", prog, "vg", "inv", "sz0",
                     "rwd", "wtd", "svd");
    }
    return rc;
}

// -vext, -vexta, -vshk, -vshka <size>.
int capacity_option(const char *prog, int count, char **words) {
    pairopt_t &o = ppcmd_opt()[0];
    const char *w = words[1];
    if (count < 3) return say(EX_REQARG, "%s: requires '-%s <size>' as argument\n", prog, w);
    // Preset to -1 so that a size the parser leaves unset fails the range test. Sizes count
    // 512-byte blocks: the usage text equates 1K with 2.
    int64_t blocks = -1;
    parse_capacity(words[2], &blocks, 2);
    if (blocks < 1 || blocks > SIZE_MAX48)
        return say(EX_ERANGE, "%s: '-%s <size>' must be specified as appropriate size\n", prog, w);
    o.flags |= POPT_GUARD;
    // slba carries the block count here, not an address; guard_type tells which meaning applies.
    o.slba = blocks;
    // The option's own letters choose the action: the second is 'e' for vext and 's' for vshk, and
    // a final 'a' (vexta, vshka) sets the async flag.
    o.guard_type = w[1] == 'e' ? GUARD_GROW : GUARD_SHRINK;
    o.ext_flags = w[strlen(w) - 1] == 'a' ? EXT_ASYNC : 0;
    return 0;
}

// Dispatches on words[1], the option name without its dash, and returns the parser's code, 0 on
// success. The parsers take their arguments from words[2] on, with count covering the whole array.
int option(const char *prog, int count, char **words) {
    const char *w = words[1];
    for (const char *f : {"vcf", "vmf", "vsf", "vbf"})
        if (strcmp(w, f) == 0) return flag_option(prog, count, words);
    if (strcmp(w, "vt") == 0) return type_option(prog, count, words);
    if (strcmp(w, "vs") == 0) return size_option(prog, count, words);
    if (strcmp(w, "vm") == 0) return bits_option(prog, count, words);
    if (strcmp(w, "vg") == 0) return guard_option(prog, count, words);
    for (const char *c : {"vext", "vexta", "vshk", "vshka"})
        if (strcmp(w, c) == 0) return capacity_option(prog, count, words);
    say(EX_UNWOPT, "%s: -%s is unknown option\n", prog, w);
    klivppcmd_usage(prog);
    return EX_UNWOPT;
}

// Requires exactly one of the two families, validation or guarding. The capacity options set
// POPT_GUARD, so they too cannot be combined with validation options.
int check(const char *prog, pairopt_t *o) {
    const bool checks = o->flags & CHECK_OPTIONS, guard = o->flags & POPT_GUARD;
    if (!checks && !guard)
        return say(EX_REQARG, "%s: requires '-%s'or'-%s'or'-%s'or'-%s'or'-%s'or'-%s'or'-%s'or'-%s' as argument\n", prog,
                   "vcf", "vmf", "vsf", "vbf", "vs", "vm", "vt", "vg");
    if (checks && guard)
        return say(EX_INVARG,
                   "%s: '-vt...' option cannot be specified with '-vg <type>' option on the same command line.\n", prog);
    return 0;
}

// Picks the capability number the request needs, -1 meaning none; second stays -1. Validation goes
// first, then the guard bits, then an exact match for grow or shrink. "-vg idb" (0x20) matches
// none of these and leaves both at -1.
void caps(const pairopt_t *o, int *first, int *second) {
    *first = *second = -1;
    if (o->flags & CHECK_OPTIONS) *first = CAP_CHECK;
    else if (!(o->flags & POPT_GUARD)) return;
    else if (o->guard_type & GUARD_CAP_54) *first = CAP_GUARD;
    else if (o->guard_type == GUARD_GROW) *first = CAP_GROW;
    else if (o->guard_type == GUARD_SHRINK) *first = CAP_SHRINK;
}

const char *const WARNING_BOX[] = {
    "/******************************* WARNING ************************************/\n",
    "/*    The capacity of All LUNs are increased with group.                    */\n",
    "/*    Please confirm if the size is appropriate using arrguardshow command.  */\n",
    "/*    - arrguardshow -v vxp -g ... , or arrguardshow -v vxpb -g ...           */\n",
    "/*                                                                          */\n",
    "/*    When using this command, confirm the following,too.                   */\n",
    "/*    - SVP isn't used by the modify mode.                                  */\n",
    "/*    - No one is operating from GV(Web Console).                           */\n",
    "/*    If not, any changes through SVP/GV may be cancelled.                  */\n",
    "/*                                                                          */\n",
    "/*    For cancel               -> Enter '-q' option                         */\n",
    "/*    For continue             -> Re-enter options                          */\n",
    "/*    For CLI without warning  -> Add '-nowarning' option                   */\n",
    "/******************************* WARNING ************************************/\n",
};

// Checks the array versions, shows the size warning once where it applies, and only then calls
// guard_set. A return of 0 can therefore also mean that just the warning was shown.
int run(const char *prog, pairopt_t *o, int *state) {
    const evt_unitinfo_t &u = ppcmd_unitinfo();
    // The low byte is mver and the next one hver: 0x080B gives hver 8 and mver 11, the lowest pair
    // that passes the limits for a capacity change.
    const int mver = u.raidver & 0xFF, hver = (u.raidver >> 8) & 0xFF;
    constexpr const char *old = "%s command should not be used on this RAID(type = %d,mver = %d).\n";
    const bool guard = o->flags & POPT_GUARD;
    if (hver < HVER_MIN) return say(EX_UNWCOD, old, prog, u.raidtype, hver);
    if (guard && hver < HVER_GUARD_MIN) return say(EX_UNWCOD, old, prog, u.raidtype, hver);
    if (guard && (o->guard_type == GUARD_GROW || o->guard_type == GUARD_SHRINK)) {
        if (mver < MVER_CAPACITY_MIN) return say(EX_UNWCOD, old, prog, u.raidtype, mver);
        // Clearing the flag before returning makes this a one-time stop: nothing is changed on
        // this call, and the same request entered again goes on to guard_set.
        if (o->sel_mode == 1 && ppcmd_size_warning() == 1) {
            ppcmd_size_warning() = 0;
            for (const char *line : WARNING_BOX) ctl_say(stderr, "%s", line);
            // A one-shot command would end here with no chance to confirm, so it is switched to
            // interactive mode for the options to be entered again. state may be null.
            if (!ctl_windowed() && state && *state == CTL_ONCE) *state = CTL_INTERACTIVE;
            return 0;
        }
    }
    const int rc = guard_set(prog, o);
    // Adds a hint to give the block size with -vs; the code itself is returned unchanged.
    if (rc == EX_ERANGE) ctl_say(stderr, "%s: must be specified '-%s <bsize> ...' due to be unset.\n", prog, "vs");
    return rc;
}

// Prints only at verbosity 1. The sizes in the examples are in 512-byte blocks: 1G is 2097152 of
// them, the count capacity_option stores.
void usage(const char *) {
    if (ctl_verbose() != 1) return;
    printf(" -vt  [type] Specify the DB file type(%s/%s/%s/%s/%s) for validation checking.\n", "redo8", "data8", "redo9",
           "data9", "rd10g");
    printf(" -vs  <bsize> [SLBA] [ELBA] Specify the block size(1/2/4...) and LBA with unit of 512bytes for validation "
           "checking.\n");
    printf(" -vg  [type] [rtime] Specify the type(%s/%s/%s/%s/%s) for Guarding.\n", "inv", "sz0", "rwd", "wtd", "svd");
    printf(" -vext <size> Specify the size for extending a volume.\n");
    printf("For example extending 1GB : -vext 1G, -vext 1g, -vext 1024M, -vext 1024m, -vext 1048576K, -vext 1048576k, "
           "-vext 2097152\n");
    printf("For example extending 1KB : -vext 1K, -vext 1k, -vext 2\n");
}

// Lists the single flag words that flag_option and guard_option accept, under the same verbosity
// test as usage(), and flushes the output at the end.
void guard_usage(const char *) {
    if (ctl_verbose() != 1) return;
    printf(" -vcf [flag] Specify the flags(we/wd/le/be/ew/ec) for Block size checking.\n");
    printf(" -vmf [flag] Specify the flags(we/wd/b0e/b0d) for CHK-F3.\n");
    printf(" -vbf [flag] Specify the flags(we/wd/bne/bnd) for CHK-F2.\n");
    printf(" -vsf [flag] Specify the flags(we/wd/b0e/b0d/sfe/sfd) for CHK-F1.\n");
    printf(" -vm  <bits> Specify the bit size for CHK-F2.\n");
    printf(" -vg  [flag] Specify the flags(idb/rdb/wdb/rzb) for Guarding.\n");
    out_flush();
}

// Filled by position, so the order must follow ppcmd_guard_ops_t. usage and guard_usage have the
// same signature, and swapping them would still compile.
const ppcmd_guard_ops_t OPS = {option, check, caps, run, usage, guard_usage};

}  // namespace

// The table is a constant with static lifetime, so the pointer stays valid and the caller must not
// free it.
const ppcmd_guard_ops_t *guard_set_ops() { return &OPS; }
