// The -p parameters that select LDEVs and give sizes, addresses, query views,
// status tests and request IDs, and those that carry LDEV settings.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/base/cfgstate.h"
#include "config/base/ldevlist.h"
#include "config/params/params_ldev.h"
#include "driver/ctlmain.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/outend.h"

namespace cfgp {

namespace {

// Checks the arguments of the -p keywords that pick LDEVs and give them sizes, names, states and
// processors, and stores the results in the request record c.r. A handler reads its arguments with
// c.a(i), converts and range-checks them, then stores them and calls c.accept(). A refusal goes
// through cfg_fail, which returns here, so the handler itself has to stop. Where optional
// arguments follow, some handlers accept first and withdraw that with c.unaccept(). Several also
// read the action, the object or given bits already in the record, so the outcome can depend on
// the order of the -p groups.
constexpr int64_t kSizeLimit = int64_t(1) << 48;   // blocks and LBAs stay below it
// 21474836 * 100 is 2147483600, which still fits under the int32 limit of 2147483647; one second
// more would give 2147483700 and overflow.
constexpr int kTimeMax = 21474836;                  // seconds whose hundredfold fits an int32

// The actions and objects for which "-prequest_id auto" asks the array for
// an ID (besides -psupportautolun and -psupportautoldev).
struct auto_id_t {
    int32_t object;
    uint32_t actions;   // bit 1 << action
};
// The action has to lie in 0..31: shifting a 32-bit one by a negative amount or by 32 and more is
// undefined, so callers check the range first.
constexpr uint32_t A(int32_t a) { return 1u << a; }
constexpr auto_id_t kAutoRequestId[] = {
    {CFG_O_QRM, A(CFG_A_REG) | A(CFG_A_DEL)},
    {CFG_O_SERVER, A(CFG_A_REG) | A(CFG_A_DEL) | A(CFG_A_SET) | A(CFG_A_CONN)},
    {CFG_O_LDEV, A(CFG_A_DEL) | A(CFG_A_EXT) | A(CFG_A_SET)},
    {CFG_O_QOS_GRP, A(CFG_A_REG) | A(CFG_A_DEL) | A(CFG_A_SET)},
    {CFG_O_CLPR, A(CFG_A_SET)},
    {CFG_O_NVM_SUBSYSTEM, A(CFG_A_REG) | A(CFG_A_DEL) | A(CFG_A_SET)},
    {CFG_O_NVM_SUBSYSTEM_PORT, A(CFG_A_REG) | A(CFG_A_DEL)},
    {CFG_O_HOST_NQN, A(CFG_A_REG) | A(CFG_A_DEL) | A(CFG_A_SET)},
    {CFG_O_NAMESPACE_PATH, A(CFG_A_REG) | A(CFG_A_DEL)},
    {CFG_O_NAMESPACE, A(CFG_A_REG) | A(CFG_A_DEL) | A(CFG_A_SET)},
    {CFG_O_CONF, A(CFG_A_SET)},
    {CFG_O_PORT, A(CFG_A_SET)},
    {CFG_O_RSGRP, A(CFG_A_MAP) | A(CFG_A_UNMAP)},
};

// The two given bits answer at once, whatever the action and object are. They are read as the
// record stands now, so a group that sets one of them has to be handled before -prequest_id.
bool request_id_auto_allowed(const ppcfgreq_t &r) {
    if (cfg_has(r, pg5_supportautolun) || cfg_has(r, pg5_supportautoldev)) return true;
    // Keeps the shift in A() defined. An action outside 0..31 has no bit in the table, so refusing
    // it loses nothing.
    if (r.action < 0 || r.action > 31) return false;
    for (const auto_id_t &e : kAutoRequestId)
        if (e.object == r.object && (e.actions & A(r.action))) return true;
    return false;
}

// A value of at most 32 bits, written "0x" and 1 to 8 hexadecimal digits or
// in decimal; false for any other text.
bool pattern_of(const char *t, uint32_t *out) {
    // The 4 is a width in bytes, so at most 8 digits pass and the value fits in 32 bits. The check
    // also makes sure of the "0x" that t + 2 steps over.
    if (check_hex_text(t, 4)) {
        *out = (uint32_t)strtoul(t + 2, nullptr, 16);
        return true;
    }
    if (!check_dec_text(t)) return false;
    // strtoull sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    unsigned long long v = strtoull(t, nullptr, 10);
    // Parsing in 64 bits lets the limit be tested before the value is narrowed: 4294967295 passes,
    // 4294967296 is refused instead of wrapping to 0.
    if (errno == ERANGE || v > 0xFFFFFFFFULL) return false;
    *out = (uint32_t)v;
    return true;
}

struct word_t {
    const char *word;
    // The handlers narrow this to uint8_t, so a new row has to stay within 255.
    int value;
};
// "tre", "tpr" and "tal" share the value 5. What tells them apart in the request is the
// tier_level, tier_policy and tier_alloc fields that p_sts fills after the lookup.
constexpr word_t kStatus[] = {{"nml", 1}, {"blk", 2},  {"hsm", 3},  {"rsv", 4},  {"tre", 5},  {"tpr", 5},
                              {"tal", 5}, {"trd", 6},  {"zpd", 7},  {"ape", 8},  {"apd", 9},  {"zds", 10},
                              {"sps", 11}};
constexpr word_t kOperations[] = {{"fmt", 1},  {"qfmt", 2}, {"efmt", 3},
                                  {"shrd", 4}, {"rshrd", 5}, {"stop", 6},
                                  {"start", 7}, {"initialize_capacity_saving", 64}};

}  // namespace

// Serves three keywords that share one list and one counter. Numbers are appended one by one as
// they pass, and the given bits are set only after the whole group has passed.
void p_ldev(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const bool ese = is(c.kw(), "ldevese");
    // "auto" is a word here only when pg5_supportautoldev is already in the record, and not for
    // -pldevese. Otherwise it is treated like any other argument and goes to the number parser.
    const bool auto_form = !ese && cfg_has(r, pg5_supportautoldev);
    r.ldev_auto = 0;
    // -pldevese and the other two forms exclude each other.
    bool bad = ese ? cfg_has(r, pg1_ldev) : cfg_has(r, pg6_ldevese);
    // The automatic choice replaces the list by a single entry 0 that only holds the place.
    // Readers have to look at ldev_auto before taking that 0 for a real LDEV number.
    if (!bad && auto_form && is(c.a(0), "auto")) {
        r.ldev_list[0] = 0;
        r.ldev_count = 1;
        r.ldev_auto = 1;
    } else if (!bad) {
        // The numbers add to those of earlier groups; the list never passes
        // its 64 entries.
        if (c.n() > CFG_LDEVS) bad = true;
        // The test on c.n() limits one group, the test on ldev_count limits the sum over groups.
        // With 63 numbers stored, a group of two puts its first at index 63 and has its second
        // refused, so nothing is written past the array.
        for (int i = 0; !bad && i < c.n(); i++) {
            int v = parse_num(c.a(i));
            if (v < 0 || v > CFG_LDEV_MAX || r.ldev_count >= CFG_LDEVS)
                bad = true;
            else
                r.ldev_list[r.ldev_count++] = (uint16_t)v;
        }
    }
    if (bad) {
        // The text offers "auto" only where the code above would have taken it.
        if (auto_form)
            cfg_fail(EX_INVARG, "%s: requires '0 <= %s <= %d' or 'Num_ldev <= %d' or 'auto' as argument\n", c.prog,
                     "ldev", CFG_LDEV_MAX, CFG_LDEVS);
        else
            cfg_fail(EX_INVARG, "%s: requires '0 <= %s <= %d' or 'Num_ldev <= %d' as argument\n", c.prog, "ldev",
                     CFG_LDEV_MAX, CFG_LDEVS);
        return;
    }
    // The LDEVs of a snapshot keep their order: the first and the second
    // have different roles.
    int dup = 0;
    // The sort runs over the whole list, so a number repeated from an earlier group is found too,
    // and dup carries it into the message. For a snapshot the short circuit skips the call, and
    // with it the check for repeats.
    if (r.object != CFG_O_SNAP && sort_ldev_list(r.ldev_list, r.ldev_count, &dup)) {
        cfg_fail(EX_INVARG, "%s: The same LDEV number(%d) can not be specified as argument\n", c.prog, dup);
        return;
    }
    c.accept();
    // These bits come on top of what accept() records. pg6_ldevese is the one the exclusion test
    // at the top reads in a later group, so it may be set only for a group that passed.
    if (is(c.kw(), "ldevfc")) cfg_set(r, pg1_ldevfc);
    if (ese) cfg_set(r, pg6_ldevese);
}

void p_vldev(pctx_t &c) {
    const char *t = c.a(0);
    int v = is(t, "undef") ? CFG_VLDEV_UNDEF : parse_num(t);
    if (!is(t, "undef") && (v < 0 || v > CFG_LDEV_MAX)) {
        cfg_fail(EX_INVARG, "%s: requires '0 <= %s <= %d' as argument\n", c.prog, "vldev", CFG_LDEV_MAX);
        return;
    }
    c.r.vldev = (uint16_t)v;
    c.accept();
}

void p_ldev_range(pctx_t &c) {
    // <start>-<end>: a run of '-' is one separator, a third part is not read.
    std::string part[2];
    int parts = 0;
    // "--5--9-7" gives the parts "5" and "9", and the loop stops before "-7". A leading '-' is a
    // separator and not a sign, so "-5-9" reads as 5 and 9.
    for (const char *p = c.a(0); *p && parts < 2;) {
        while (*p == '-') p++;
        const char *s = p;
        while (*p && *p != '-') p++;
        // A trailing '-' leaves an empty part, which is not counted: "5-" ends with one part and
        // is refused below.
        if (p > s) part[parts++].assign(s, p);
    }
    // A part that was not found keeps -1, which lies outside the valid range.
    int v[2] = {-1, -1};
    for (int i = 0; i < parts; i++) v[i] = parse_num(part[i].c_str());
    if (parts < 2 || v[0] < 0 || v[0] > CFG_LDEV_MAX || v[1] < 0 || v[1] > CFG_LDEV_MAX) {
        cfg_fail(EX_INVARG, "%s: requires '0 <= startldev#/endldev# <= %d' as argument\n", c.prog, CFG_LDEV_MAX);
        return;
    }
    c.r.ldev_range_start = v[0];
    c.r.ldev_range_end = v[1];
    c.accept();
}

void p_size(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *kw = c.kw();
    // The unit is stored because capacity alone does not tell blocks from cylinders: 0 for -psize,
    // 1 for -psizec, 2 for -pcyl. It also picks the scale below, where 2 stands for the two
    // 512-byte blocks in a kilobyte.
    r.size_unit = is(kw, "size") ? 0 : is(kw, "sizec") ? 1 : 2;
    // Blocks of 512 bytes (or cylinders for -pcyl); K/M/G/T scale kilobytes.
    parse_capacity(c.a(0), &r.capacity, r.size_unit == 2 ? 1024 : 2);
    // "none" passes by its text, whatever the parse left in capacity. A number has to be at least
    // 1 and below 2^48.
    if ((r.capacity > 0 && r.capacity < kSizeLimit) || is(c.a(0), "none")) {
        c.accept();
        return;
    }
    cfg_fail(EX_ERANGE, "%s: '%s <size>' must be specified as appropriate size\n", c.prog, c.opt());
}

void p_loc(pctx_t &c) {
    parse_capacity(c.a(0), &c.r.lba, 2);
    // Unlike a size, an address of 0 is valid: it is the first block.
    if (c.r.lba >= 0 && c.r.lba < kSizeLimit) {
        c.accept();
        return;
    }
    cfg_fail(EX_ERANGE, "%s: '%s <lba>' must be specified as appropriate LBA\n", c.prog, c.opt());
}

void p_test(pctx_t &c) {
    // The words are tested against the status a query shows; the last one is
    // kept apart because the driver reuses its slot for the next group.
    ppcfgreq_t &r = c.r;
    // 1 asks that the status match one of the words (-ptest), 0 is the negated form (-pntest).
    r.test_positive = is(c.kw(), "test") ? 1 : 0;
    r.test_count = c.n();
    // Only pointers are kept, so the word array and its texts have to live until the status is
    // tested. As the last slot may be reused by then, the last word has to be read from
    // test_last_word and not through this array.
    r.test_words = &c.words[2];
    r.test_last_word = c.words[c.count - 1];
}

void p_time(pctx_t &c) {
    // Seconds, kept in 10 ms units: a value whose hundredfold does not fit is
    // refused rather than multiplied into an overflow.
    int v = parse_int(c.a(0), 10);
    if (v < 0 || v > kTimeMax) {
        cfg_fail(EX_INVARG, "%s: requires '%s >= 0' as argument\n", c.prog, "time");
        return;
    }
    // 30 seconds are stored as 3000. The limit above has to be tested first, since a signed
    // overflow here would be undefined.
    c.r.time_out = v * 100;
    c.accept();
}

void p_ldev_name(pctx_t &c) {
    const char *t = c.a(0);
    // One byte of the field is left for the terminating zero, so a name of exactly max characters
    // still fits.
    const size_t max = sizeof c.r.ldev_name - 1;
    const size_t len = strlen(t);
    if (len <= max) {
        copy_text(c.r.ldev_name, t);
        c.accept();
        return;
    }
    // Reached only by a name that is too long. The environment variable turns the diagnosis on;
    // the log then gets it in either case, standard output only in verbose mode.
    if (getenv("KLIVM_DEBUG")) {
        // The cap is applied before the cast, so a huge length cannot turn into a negative int.
        const int shown = len > 99999 ? 99999 : (int)len;
        if (ctl_verbose()) {
            printf("DEBUG LDEV_NAME: ldev_name(%s) strlen:(%d) MAX_LDEV_NAME_LEN(%d)\n", t, shown, (int)max);
            out_flush();
        }
        log_printf("DEBUG LDEV_NAME: ldev_name(%s) strlen:(%d) MAX_LDEV_NAME_LEN(%d)\n", t, shown, (int)max);
    }
    cfg_fail(EX_INVARG, "%s: '-p%s <naming strings>' must be specified within %d characters\n", c.prog, "ldev_name",
             (int)max);
}

void p_request_id(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *t = c.a(0);
    // Both marks are cleared first, so that a repeated group cannot leave the mark of an earlier
    // "all" or "auto" beside a plain ID.
    r.request_id_all = 0;
    r.reqid_auto = 0;
    // "all" has this meaning only when setting SSBs. In other commands it falls through to the
    // hexadecimal check, which refuses it because 'l' is no digit; "auto" fails there in the same
    // way.
    if (is(t, "all") && r.action == CFG_A_SET && r.object == CFG_O_SSB) {
        r.request_id = CFG_REQID_ALL;
        r.request_id_all = 1;
        c.accept();
        return;
    }
    if (is(t, "auto") && request_id_auto_allowed(r)) {
        r.request_id = CFG_REQID_AUTO;
        r.reqid_auto = 1;
        c.accept();
        return;
    }
    // An ID is written in hexadecimal without "0x": one to eight digits. An
    // ID the array never handed out (0 among them) reads as unknown there.
    std::string hex = std::string("0x") + t;
    // The prefix is added so that the common checker can be used: "1f" becomes "0x1f" and is read
    // as 31. An argument that already has a prefix becomes "0x0x1f" and is refused.
    if (!check_hex_text(hex.c_str(), 4)) {
        cfg_fail(EX_INVARG, "%s: requires '0 < %s <= %x' as argument\n", c.prog, "request_id", 0xFFFFFFFFu);
        return;
    }
    // The field is signed but holds the 32-bit pattern: "ffffffff" is stored as -1. Code that
    // prints or compares IDs has to go back to uint32_t.
    r.request_id = (int32_t)(uint32_t)strtoul(hex.c_str() + 2, nullptr, 16);
    c.accept();
}

void p_cmddev(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *t = c.a(0);
    // Only the first letter counts, so "yes" works like "y".
    if (t[0] == 'y' || t[0] == 'n') {
        r.cmddev_on = t[0] == 'y' ? 1 : 0;
        // Without a second argument the security value is set to 0, so nothing of an earlier group
        // remains.
        if (c.n() < 2) {
            r.cmddev_security = 0;
            c.accept();
            return;
        }
        int s = parse_int(c.a(1), 10);
        if (s < 0 || s > 7) {
            cfg_fail(EX_INVARG, "%s: requires '0 <= security value < %d' as argument\n", c.prog, 8);
            return;
        }
        r.cmddev_security = (uint8_t)s;
        c.accept();
    } else if (r.action == CFG_A_QRY && r.object == CFG_O_SNAP) {
        // A snapshot query may carry an argument that starts with neither letter; it is accepted
        // and nothing is stored.
        c.accept();
    } else {
        cfg_fail(EX_INVARG, "%s: requires '%c or %c' as argument\n", c.prog, 'y', 'n');
    }
}

void p_sts(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *st = c.a(0);
    // Only these three words may be followed by further arguments.
    const bool tier = is(st, "tre") || is(st, "tpr") || is(st, "tal");
    // Accepted before the checks, so each refusal below has to call unaccept() as well.
    c.accept();
    if (c.n() > 1 && !tier) {
        c.unaccept();
        cfg_fail(EX_REQARG, "%s: requires no other parameters.\n", c.prog);
    }
    const word_t *w = by_word(kStatus, st);
    if (!w) {
        c.unaccept();
        cfg_fail(EX_INVARG, "%s: requires '%s or %s or %s or %s or %s ...' as argument\n", c.prog, "nml", "blk", "tre",
                 "trd", "zpd");
        return;
    }
    r.ldev_status = (uint8_t)w->value;
    if (is(st, "tre")) {
        // Level and policy exclude each other: "tre" clears the policy and "tpr" clears the level,
        // so a zero in either field means that it was not given.
        r.tier_policy = 0;
        if (c.n() >= 2) {
            int level = parse_int(c.a(1), 10);
            if (level < 0 || level > 5) {
                c.unaccept();
                cfg_fail(EX_INVARG, "%s: requires '0 <= level < %d' as argument\n", c.prog, 6);
                return;
            }
            // Since 0 means "not given", a level of 0 is stored as 0xFF: "tre 3" stores 3, "tre 0"
            // stores 0xFF. The policy below is coded in the same way.
            r.tier_level = (uint8_t)(level ? level : 0xFF);
        }
    } else if (is(st, "tpr")) {
        r.tier_level = 0;
        // The count includes the word "tpr" itself: 2 is the policy alone, 6 is the policy with
        // all four rates. A partial set of rates is refused.
        if (c.n() != 2 && c.n() != 6) {
            c.unaccept();
            cfg_fail(EX_REQARG, "%s: requires '0 <= policy < %d' [T1 rate ... ] as argument\n", c.prog, 32);
            return;
        }
        int policy = parse_int(c.a(1), 10);
        if (policy < 0 || policy > 31) {
            c.unaccept();
            cfg_fail(EX_INVARG, "%s: requires '0 <= policy < %d' as argument\n", c.prog, 32);
            return;
        }
        r.tier_policy = (uint8_t)(policy ? policy : 0xFF);
        // Rates end at 100, so 0xFF in the first slot cannot be mistaken for one.
        r.tier_alloc_rate[0] = 0xFF;   // no rates
        // The count is part of the loop condition, so with two arguments the loop does not run.
        // "tpr 5 10 20 30 40" puts 10, 20, 30 and 40 into slots 0 to 3.
        for (int i = 0; c.n() == 6 && i < 4; i++) {
            int rate = parse_int(c.a(2 + i), 10);
            if (rate < 0 || rate > 100) {
                c.unaccept();
                cfg_fail(EX_INVARG, "%s: requires '0 <= rate <= %d' as argument\n", c.prog, 100);
                return;
            }
            r.tier_alloc_rate[i] = (uint8_t)rate;
        }
    } else if (is(st, "tal")) {
        // A missing level is handled like a wrong one: neither matches a letter, v stays 0 and the
        // group is refused.
        const char *level = c.n() >= 2 ? c.a(1) : "";
        int v = is(level, "H") ? 1 : is(level, "M") ? 2 : is(level, "L") ? 3 : 0;
        if (!v) {
            c.unaccept();
            cfg_fail(EX_INVARG, "%s: requires '%c/%c/%c' as argument\n", c.prog, 'H', 'M', 'L');
            return;
        }
        r.tier_alloc = (uint8_t)v;
    }
}

void p_ope(pctx_t &c) {
    const word_t *w = by_word(kOperations, c.a(0));
    if (!w) {
        cfg_fail(EX_INVARG, "%s: requires '%s or %s or %s or %s or %s or %s or %s' as argument\n", c.prog, "fmt",
                 "qfmt", "efmt", "shrd", "rshrd", "stop", "start");
        return;
    }
    c.r.ope_type = (uint8_t)w->value;
    c.accept();
    if (c.n() < 2) return;
    uint32_t pattern;
    if (!pattern_of(c.a(1), &pattern)) {
        cfg_fail(EX_INVARG, "%s: requires a decimal or hexadecimal number.\n", c.prog);
        return;
    }
    c.r.ope_pattern = pattern;
    // A bit of its own is needed because 0 is a valid pattern and could not be told from a missing
    // one.
    cfg_set(c.r, pg2_ope_pattern);
}

void p_ssid(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    // The count restarts, so a repeated group replaces the list, where p_ldev would add to it.
    r.ssid_count = 0;
    // Four SSIDs are kept; the others are only checked.
    for (int i = 0; i < c.n(); i++) {
        int v = parse_num(c.a(i));
        if (v < 4 || v > 65534) {
            cfg_fail(EX_INVARG, "%s: requires '%d <= %s < %d' as argument\n", c.prog, 4, "ssid", 65535);
            return;
        }
        if (i < 4) {
            r.ssid_list[i] = (uint16_t)v;
            r.ssid_count++;
        }
        // The first SSID is also kept alone, for code that needs just one.
        if (i == 0) r.ssid = (uint16_t)v;
    }
    c.accept();
}

void p_assid(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    r.ssid_count = 0;
    for (int i = 0; i < c.n(); i++) {
        const char *t = c.a(i);
        // "undef" is stored as 0, which no real SSID can be, as they start at 4.
        int v = is(t, "undef") ? 0 : parse_num(t);
        // A fifth argument is refused here, where p_ssid would only check it. The index test has
        // to stay ahead of the store below.
        if (i >= 4 || (!is(t, "undef") && (v < 4 || v > 65534))) {
            cfg_fail(EX_INVARG, "%s: requires '%d <= %s < %d' or '%s' as argument\n", c.prog, 4, "ssid", 65535,
                     "undef");
            return;
        }
        r.ssid_list[i] = (uint16_t)v;
        r.ssid_count++;
        if (i == 0) r.ssid = (uint16_t)v;
    }
    c.accept();
}

void p_mp(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    int mp = parse_num(c.a(0));
    if (mp < 0 || mp > 15) {
        cfg_fail(EX_INVARG, "%s: requires '0 <= %s < %d' as argument\n", c.prog, "mp", 16);
        return;
    }
    r.mp_first = (uint8_t)mp;
    c.accept();
    // 0 means that no number of MPs was given; a given one is 1 to 8.
    r.mp_count = 0;
    if (c.n() < 2) return;
    int n = parse_num(c.a(1));
    if (n < 1 || n > 8) {
        c.unaccept();
        cfg_fail(EX_INVARG, "%s: requires '0 < Number of MPs <= %d' as argument\n", c.prog, 8);
        return;
    }
    r.mp_count = (uint8_t)n;
}

void p_amp(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    r.amp_count = 0;
    for (int i = 0; i < c.n(); i++) {
        const char *t = c.a(i);
        // 0xFF marks "undef" and lies outside the valid 0..15, so readers can tell it from an MP
        // number.
        int v = is(t, "undef") ? 0xFF : parse_num(t);
        if (i >= 4 || (!is(t, "undef") && (v < 0 || v > 15))) {
            cfg_fail(EX_INVARG, "%s: requires '0 <= %s < %d' or '%s' as argument\n", c.prog, "mp", 16, "undef");
            return;
        }
        r.amp_list[i] = (uint8_t)v;
        r.amp_count++;
    }
    c.accept();
}

}  // namespace cfgp
