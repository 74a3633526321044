// The -p parameters of pools, journals, snapshots and power saving, of
// remote connections and copy options, of parity groups, drives and the
// system, and of QoS monitors, cache residency and NVMe.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/base/cfgstate.h"
#include "config/params/params_misc.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"

namespace cfgp {

namespace {

// Turns the texts that follow these -p keywords into the numbers, codes and bits of the request
// record c.r. The usual path is to test the argument count, parse, check the ranges, store and
// call c.accept(); a refusal calls cfg_fail, which returns, so the handler has to leave by itself.
// Some handlers accept first and call c.unaccept() when a later argument is bad, so a new early
// exit has to follow the order its handler uses. The handlers do not call one another; they share
// the word tables and split_pair, and some depend on what is already in the record, such as the
// action, the object or power_save.
struct model_t {
    const char *word;
    int id;
};
// Array models of -pcuf, in the order they are compared: each word over its
// own length with the start of the argument, so a longer word comes before
// the shorter one it begins with.
constexpr model_t kCufModels[] = {
    {"T2", 4},        {"T3", 5},        {"T4", 6},        {"T6", 7},        {"W627QJ", 136}, {"W627W8J", 135},
    {"W627L5J", 134}, {"W627L9J", 133}, {"W627Q", 132},   {"W627W8", 131},  {"W627L5", 130}, {"W627L9", 129},
    {"W627L7", 128},  {"W627ZL", 137},  {"W077L9B", 150}, {"W077WB", 148},  {"W077LB", 149}, {"W077W", 141},
    {"W077L9", 143},  {"W077L", 142},   {"W077Q", 140},   {"W6L", 110},     {"W6W", 111},    {"W6Q", 112},
    {"W6", 18},       {"T0B", 138},     {"T0J", 139},     {"T0", 8},        {"TQ97QB", 144}, {"TQ97QJ", 145},
    {"TQ97WQJ", 146}, {"TQ97WQB", 147}, {"W4", 19},       {"TV2", 100},     {"TV3", 101},    {"Y6Z", 120},
    {"Y6L", 121},     {"Y6W", 122},
};
// The models -prcu knows.
constexpr model_t kRcuModels[] = {
    {"T2", 4},    {"T3", 5},    {"T4", 6}, {"T6", 7},  {"W6L", 110},  {"W6W", 111},
    {"W6Q", 112}, {"W6", 18},   {"T0", 8}, {"W4", 19}, {"TV2", 100},  {"TV3", 101},
};

// The id of the first model word the text begins with, else the text as a number.
template <size_t N>
int model_of(const model_t (&models)[N], const char *t) {
    // The first row that fits wins. With kCufModels "W627QJ5" meets "W627QJ" before "W627Q" and
    // gives 136, while "W6800" gets as far as "W6" and gives 18. With kRcuModels, which has fewer
    // words, "W627QJ5" also ends at "W6".
    for (const model_t &m : models)
        if (strncmp(t, m.word, strlen(m.word)) == 0) return m.id;
    // No word fits, so the caller may have given the id itself. The result is not checked here.
    return parse_num(t);
}

// p_rlv prints these by index, 0 to 13, through a format with 14 places, so adding or removing a
// level means changing that message too.
constexpr const char *kRaidLevels[] = {"2D2D", "3D1P", "6D2P",  "7D1P", "14D2P", "2D1P",  "4D1P",
                                       "5D1P", "6D1P", "8D1P",  "4D2P", "8D2P",  "10D2P", "12D2P"};

struct copy_type_t {
    const char *word;
    int type;
};
// Nine words fold into three types. p_dtype stores only the type, so later code cannot tell "rq"
// from "wx".
constexpr copy_type_t kCopyTypes[] = {{"rq", 1}, {"wx", 1},  {"qp", 1},  {"jx", 2}, {"wxj", 2},
                                      {"qw", 2}, {"mwx", 3}, {"xe", 3},  {"xo", 3}};

// A 64-bit constant, so that p_dcr compares in 64 bits before it narrows its values.
constexpr int64_t kU32 = 0xFFFFFFFFLL;

// "<a>-<b>": the two numbers around the first '-'; false without one.
bool split_pair(const char *t, std::string *a, std::string *b) {
    // Only the first '-' splits: "1-2-3" gives "1" and "2-3". Either side may be empty, as in
    // "-5", and the callers have to refuse that.
    const char *dash = strchr(t, '-');
    if (!dash) return false;
    a->assign(t, dash);
    b->assign(dash + 1);
    return true;
}

}  // namespace

void p_pid(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *t = c.a(0);
    // An empty name tells later stages that pool_id is already valid, so a name left by an earlier
    // group has to go first.
    r.pool_name[0] = '\0';
    if (is(t, "snap")) {
        r.pool_id = CFG_POOL_SNAP;
        c.accept();
        return;
    }
    int v;
    // Decides between an ID and a name. Text that reads as a number is not tried as a name, so
    // "200" is refused as an ID out of range and not looked up as a pool called 200.
    if (!parse_num_ok(t, &v)) {
        // A pool name, turned into its ID when the command is validated.
        if (strlen(t) > 32) {
            cfg_fail(EX_INVARG, "%s: pool_naming must be specified within %d characters\n", c.prog, 32);
            return;
        }
        // pool_id is not written on this path, so it must not be used before the name has been
        // resolved.
        copy_text(r.pool_name, t);
        c.accept();
        return;
    }
    if (v < 0 || v > 127) {
        cfg_fail(EX_INVARG, "%s: requires '0 <= %s < %d' or '%s' as argument\n", c.prog, "pid", 128, "snap");
        return;
    }
    r.pool_id = (uint16_t)v;
    c.accept();
}

void p_tier(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    // A single argument is either a tier number or a fixed word; with more arguments the first two
    // are the tier and its threshold.
    if (c.n() == 1) {
        int t = parse_int(c.a(0), 10);
        if (t == 0) {
            r.tier_mode = 2;
        } else if (t >= 1 && t <= 8) {
            r.tier_no = (uint8_t)t;
            // Real thresholds are 0 to 100, so 0xFF says that none was given. tier_mode 3 is also
            // used with a threshold, and only this value tells the two cases apart.
            r.tier_ths = 0xFF;
            r.tier_mode = 3;
        } else if (is(c.a(0), "dt_auto_default1")) {
            // Both values lie outside the ranges a user can enter (1 to 8 and 0 to 100), so this
            // setting cannot collide with a typed one.
            r.tier_no = 0xFF;
            r.tier_ths = 0xFE;
            r.tier_mode = 5;
        } else {
            cfg_say("%s: requires '-%s <tier#> [ths] [lower range] [delta range]' as argument\n", c.prog, c.opt());
            cfg_fail(EX_REQARG, "%s: requires '-%s 0' or '-%s < %d' as argument\n", c.prog, c.opt(), c.opt(), 9);
            return;
        }
        c.accept();
        return;
    }
    int tier = parse_int(c.a(0), 10), ths = parse_int(c.a(1), 10);
    if (tier < 1 || tier > 8 || ths < 0 || ths > 100) {
        cfg_fail(EX_INVARG, "%s: requires '0 < tier# < %d' && '0 <= ths <= %d' as argument\n", c.prog, 9, 100);
        return;
    }
    // The lower and delta ranges come as a pair, so a lower range without its delta is refused
    // before anything is stored.
    if (c.n() == 3) {
        cfg_fail(EX_REQARG, "%s: requires '-%s %d %d [lower range] [delta range]' as argument\n", c.prog, c.opt(), tier,
                 ths);
        return;
    }
    // Tier and threshold are complete from here on. The ranges are optional, and only a bad range
    // takes the acceptance back.
    c.accept();
    r.tier_no = (uint8_t)tier;
    r.tier_ths = (uint8_t)ths;
    r.tier_mode = 3;
    if (c.n() < 4) return;
    // The base is found for each argument on its own, so one range may be hexadecimal and the
    // other decimal.
    unsigned lower = parse_uint(c.a(2), num_base(c.a(2))), delta = parse_uint(c.a(3), num_base(c.a(3)));
    r.tier_lower_range = lower;
    r.tier_delta_range = delta;
    r.tier_mode = 4;
    // UINT_MAX is not a valid range; the highest is 0xfffffffe. The fields and mode 4 are already
    // stored by now, so it is unaccept() that keeps them from counting as given.
    if (lower == UINT_MAX || delta == UINT_MAX) {
        c.unaccept();
        cfg_fail(EX_INVARG, "%s: requires '0 <= range < 0x%08x' as argument\n", c.prog, 0xFFFFFFFFu);
    }
}

void p_ths(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    int first = parse_int(c.a(0), 10);
    if (first < 1 || first > 100) {
        cfg_fail(EX_INVARG, "%s: requires '0 < %s <= %d' as argument\n", c.prog, "ths", 100);
        return;
    }
    r.threshold = (uint8_t)first;
    // Thresholds end at 100, so 0xFF stands for a missing second one. Setting it here also removes
    // the value of an earlier group.
    r.threshold2 = 0xFF;
    c.accept();
    if (c.n() < 2) return;
    int second = parse_int(c.a(1), 10);
    if (second < 1 || second > 100) {
        c.unaccept();
        cfg_fail(EX_INVARG, "%s: requires '0 < %s <= %d' as argument\n", c.prog, "ths", 100);
        return;
    }
    r.threshold2 = (uint8_t)second;
}

void p_pwsv(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *t = c.a(0);
    c.accept();
    // "spdwn" and "y" both store 1; the bit set in the next branch is the only difference between
    // them.
    if (is(t, "spdwn")) {
        r.power_save = 1;
    } else if (t[0] == 'y') {
        // Marked apart so that later stages tell y from spdwn.
        r.power_save = 1;
        cfg_set(r, pg1_bit);
    } else if (is(t, "n")) {
        r.power_save = 0;
    } else {
        cfg_fail(EX_INVARG, "%s: requires correct value as '-p%s'\n", c.prog, "pwsv");
    }
}

void p_pwoff(pctx_t &c) {
    if (c.a(0)[0] != 'y') {
        cfg_fail(EX_INVARG, "%s: requires correct value as '-p%s'\n", c.prog, "pwoff");
        return;
    }
    c.accept();
    // Raises an existing request to 3, so -ppwsv has to be handled before -ppwoff. After "-ppwsv
    // n", or without -ppwsv, the value stays 0; a -ppwsv that comes later writes its own value
    // over the 3.
    if (c.r.power_save) c.r.power_save = 3;
}

void p_cpmd(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    r.cpmd_bits = 0;
    bool bad = false;
    // The words may come in any order and a repeated one changes nothing, since each only sets its
    // bit. An unknown word is remembered and the loop goes on, so that the test for clashing words
    // below sees all of them.
    for (int i = 0; i < c.n(); i++) {
        const char *t = c.a(i);
        if (is(t, "ctg"))
            r.cpmd_bits |= 1;
        else if (is(t, "noread"))
            r.cpmd_bits |= 2;
        else if (is(t, "cas"))
            r.cpmd_bits |= 4;
        else if (is(t, "clone"))
            r.cpmd_bits |= 8;
        else
            bad = true;
    }
    // 0xC is the bits of "cas" (4) and "clone" (8) together. "ctg clone" gives 9, where 9 & 0xC is
    // 8, and passes; "cas clone" gives 12 and is refused.
    if ((r.cpmd_bits & 0xC) == 0xC)
        cfg_fail(EX_INVARG, "%s: requires '-%s <%s or %s>' as argument\n", c.prog, c.opt(), "clone", "cas");
    else if (bad)
        cfg_fail(EX_INVARG, "%s: requires '-%s <%s and/or %s ...>' as argument\n", c.prog, c.opt(), "ctg", "noread");
    else
        c.accept();
}

void p_cpsz(pctx_t &c) {
    int speed = parse_int(c.a(0), 10) & 0xFF;
    if (speed < 1 || speed > 15) {
        cfg_fail(EX_INVARG, "%s: requires '1 <= %s < 16'\n", c.prog, "cpsz");
        return;
    }
    // Speeds 1 to 15 need only the low four bits, so 0x80 is free as a mark: a speed of 3 is
    // stored as 0x83. Readers have to mask it off to get the speed.
    c.r.copy_speed = (uint8_t)(speed | 0x80);
    c.accept();
}

void p_rcu(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    if (c.n() < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-%s <serial#> <mcu#> <rcu#> [id]' as argument\n", c.prog, c.opt());
        return;
    }
    int serial = parse_num(c.a(0)), mcu = parse_num(c.a(1)), rcu = parse_num(c.a(2));
    // Stored before the range check, so a refused group changes it as well.
    r.cu_serial = serial;
    if (serial < 0 || mcu < 0 || mcu > 254 || rcu < 0 || rcu > 254) {
        cfg_fail(EX_INVARG, "%s: requires 'serial# >= 0' && '0 <= mcu# < %d' && '0 <= rcu# < %d' as argument\n", c.prog,
                 255, 255);
        return;
    }
    c.accept();
    // Tells which fields are valid: 2 goes with mcu_no and rcu_no, and p_cuf stores 1 with
    // cu_path_id. Both share cu_serial and cu_model, so the later group wins.
    r.cu_kind = 2;
    r.mcu_no = (uint16_t)mcu;
    r.rcu_no = (uint16_t)rcu;
    // 0xFF marks a missing model; a fourth argument replaces it.
    r.cu_model = 0xFF;
    if (c.n() >= 4) r.cu_model = (uint8_t)model_of(kRcuModels, c.a(3));
}

void p_cuf(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    if (c.n() < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-%s <serial#> <id> <pid>' as argument\n", c.prog, c.opt());
        return;
    }
    int serial = parse_num(c.a(0)), id = model_of(kCufModels, c.a(1)), pid = parse_num(c.a(2));
    r.cu_serial = serial;
    // 4 and 150 are the lowest and the highest id in kCufModels. An id typed as a number is
    // checked only against this span, not against the table.
    if (serial < 0 || id < 4 || id > 150 || pid < 0 || pid > 255) {
        cfg_fail(EX_INVARG,
                 "%s: requires 'serial# >= 0' && '%s*/%s*/%s*/%s*/%s*/%s[L/W/Q]*/%s*/%s*' && '0 <= pid < %d' as "
                 "argument\n",
                 c.prog, "T2", "T3", "T4", "T6", "W4", "W6", "TV2", "TV3", 256);
        return;
    }
    c.accept();
    r.cu_kind = 1;
    r.cu_model = (uint8_t)id;
    r.cu_path_id = (uint16_t)pid;
}

void p_rcuopt(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    if (c.n() < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-%s <mpth> <rto> <rtt>' as argument\n", c.prog, c.opt());
        return;
    }
    int mpth = parse_num(c.a(0)), rto = parse_num(c.a(1)), rtt = parse_num(c.a(2));
    if (mpth < 1 || mpth > 8 || rto < 10 || rto > 100 || rtt < 1 || rtt > 500) {
        cfg_fail(EX_INVARG, "%s: requires '0 < mpth < %d' && '10 <= rto <= 100' && '0 < rtt < %d' as argument\n",
                 c.prog, 9, 501);
        return;
    }
    r.min_paths = (uint8_t)mpth;
    r.rio_timeout = (uint16_t)rto;
    r.round_trip = (uint16_t)rtt;
    c.accept();
    // The options may come in any order. The first two words set freeze_mode and the last two
    // incident_mode, so with "fzd fze" the later one wins, and a mode that is not named keeps its
    // value.
    for (int i = 3; i < c.n(); i++) {
        const char *t = c.a(i);
        if (is(t, "fzd"))
            r.freeze_mode = 0;
        else if (is(t, "fze"))
            r.freeze_mode = 1;
        else if (is(t, "smr"))
            r.incident_mode = 0;
        else if (is(t, "sro"))
            r.incident_mode = 1;
        else
            cfg_fail(EX_INVARG, "%s: requires '%s or %s or %s or %s' as argument\n", c.prog, "fzd", "fze", "smr",
                     "sro");
    }
}

void p_group(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const bool ext = is(c.kw(), "egrp");
    // Parity groups and external groups share gno and sgno, so the record can hold only one of
    // them. Both bits are cleared before parsing: the last group given replaces an earlier one of
    // either kind, and a refused one leaves neither bit set.
    cfg_clear(r, pg2_rgrp);
    cfg_clear(r, pg2_egrp);
    std::string g, s;
    if (!split_pair(c.a(0), &g, &s)) {
        cfg_fail(EX_INVARG, "%s: requires '-' between 'gno' and 'gsno' as delimiter\n", c.prog);
        return;
    }
    // The limits depend on the keyword: "60-1" is out of range for a parity group but valid for an
    // external one.
    const int gmax = ext ? 16384 : 52, smax = ext ? 4096 : 32;
    int gno = parse_num(g.c_str()), sgno = parse_num(s.c_str());
    if (gno < 1 || gno > gmax || sgno < 1 || sgno > smax) {
        cfg_fail(EX_INVARG, "%s: requires '0 < gno <= %d' and '0 < gsno <= %d' as argument\n", c.prog, gmax, smax);
        return;
    }
    r.gno = (uint16_t)gno;
    r.sgno = (uint16_t)sgno;
    c.accept();
}

void p_ssb(pctx_t &c) {
    if (c.n() < 2) {
        cfg_fail(EX_REQARG, "%s: requires '-%s <ssb1> <ssb2>' as argument\n", c.prog, c.opt());
        return;
    }
    c.r.ssb_codes[0] = (uint16_t)parse_num(c.a(0));
    c.r.ssb_codes[1] = (uint16_t)parse_num(c.a(1));
    c.accept();
}

void p_dtype(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *t = c.a(0);
    // Has to come before the lookup of copy types, which takes the bit of this keyword away again.
    c.accept();
    if (is(t, "open")) {
        r.data_type = 1;
        return;
    }
    if (is(t, "mf")) {
        r.data_type = 2;
        return;
    }
    if (const copy_type_t *ct = by_word(kCopyTypes, t)) {
        r.copy_type = (uint8_t)ct->type;
        // A copy type word is not a data type, so pg2_dtype is replaced by pg4_copy_type. If this
        // ran before accept(), the data type bit could come back and later stages would look at
        // data_type.
        cfg_clear(r, pg2_dtype);
        cfg_set(r, pg4_copy_type);
        return;
    }
    cfg_fail(EX_INVARG, "%s: requires '%s or %s or ...' as argument\n", c.prog, "open", "mf");
}

void p_pairs(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const bool drives = is(c.kw(), "dlcn");
    const int max = drives ? 32 : 4;
    // i runs up to c.n() below, so this test is also what bounds the writes into the list.
    if (c.n() > max) {
        if (drives)
            cfg_fail(EX_INVARG, "%s: the number of drives is exceeded maximum %d\n", c.prog, max);
        else
            cfg_fail(EX_INVARG, "%s: the number of concatenate is exceeded maximum %d\n", c.prog, max);
        return;
    }
    // Both lists have rows of two int16_t, so one pointer lets the loop below serve both keywords.
    int16_t(*list)[2] = drives ? r.dlcn_list : r.crgrp_list;
    for (int i = 0; i < c.n(); i++) {
        std::string a, b;
        if (!split_pair(c.a(i), &a, &b)) {
            if (drives)
                cfg_fail(EX_INVARG, "%s: requires '-' between 'dbno' and 'hddno' as delimiter\n", c.prog);
            else
                cfg_fail(EX_INVARG, "%s: requires '-' between 'gno' and 'sgno' as delimiter\n", c.prog);
            return;
        }
        int x = parse_num(a.c_str()), y = parse_num(b.c_str());
        // Drive numbers start at 0, so an empty side such as in "-5" is tested for by itself and
        // cannot pass as a 0. Group numbers start at 1, and the range test alone is enough for
        // them.
        bool in_range = drives ? !a.empty() && !b.empty() && x >= 0 && x <= 255 && y >= 0 && y <= 255
                               : x >= 1 && x <= 52 && y >= 1 && y <= 32;
        if (!in_range) {
            if (drives)
                cfg_fail(EX_INVARG, "%s: requires '0 <= dbno <= %d' and '0 <= hddno <= %d' as argument\n", c.prog, 255,
                         255);
            else
                cfg_fail(EX_INVARG, "%s: requires '1 <= gno <= %d' and '1 <= sgno <= %d' as argument\n", c.prog, 52,
                         32);
            return;
        }
        // Compares with the pairs already stored from this same group. With at most 32 entries
        // that is no more than 496 comparisons.
        for (int j = 0; j < i; j++) {
            if (list[j][0] == x && list[j][1] == y) {
                if (drives)
                    cfg_fail(EX_INVARG, "%s: requires eliminete dupulicate values in '<drive location>...'\n", c.prog);
                else
                    cfg_fail(EX_INVARG, "%s: requires eliminete dupulicate values in '<gno-sgno>...'\n", c.prog);
                return;
            }
        }
        list[i][0] = (int16_t)x;
        list[i][1] = (int16_t)y;
    }
    // The count is written only when all pairs have passed. After a refusal it still has its old
    // value, although entries of the list may already be overwritten.
    if (drives)
        r.dlcn_count = c.n();
    else
        r.crgrp_count = (uint8_t)c.n();
    c.accept();
}

void p_rlv(pctx_t &c) {
    for (const char *level : kRaidLevels) {
        if (is(c.a(0), level)) {
            // Copies the word of the table and not the argument, so the field holds one of the 14
            // known spellings.
            copy_text(c.r.raid_level, level);
            c.accept();
            return;
        }
    }
    cfg_fail(EX_INVARG,
             "%s: requires '%s or %s or %s or %s or %s or %s or %s or %s or %s or %s or %s or %s or %s or %s' as "
             "argument\n",
             c.prog, kRaidLevels[0], kRaidLevels[1], kRaidLevels[2], kRaidLevels[3], kRaidLevels[4], kRaidLevels[5],
             kRaidLevels[6], kRaidLevels[7], kRaidLevels[8], kRaidLevels[9], kRaidLevels[10], kRaidLevels[11],
             kRaidLevels[12], kRaidLevels[13]);
}

void p_som(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const bool system = is(c.a(0), "system");
    int v = system ? -1 : parse_num(c.a(0));
    if (!system && (v < 0 || v > 31)) {
        cfg_fail(EX_INVARG, "%s: requires '0 <= %s < %d' as argument\n", c.prog, c.kw(), 32);
        return;
    }
    // For "lpr" the whole system is stored as -1, which no number from 0 to 31 can be.
    if (is(c.kw(), "lpr")) {
        r.lpr_mode = v;
    } else {
        // The kind is needed because "system" stores mode 0, which is also a valid number:
        // "system" gives kind 1 and mode 0, "0" gives kind 2 and mode 0.
        r.som_kind = system ? 1 : 2;
        r.som_mode = system ? 0 : v;
    }
    c.accept();
}

void p_cache_tuning(pctx_t &c) {
    const char *t = c.a(0);
    // "level3" leaves "3" after the five letters and gives 3. Text without the prefix gets -1 and
    // fails the range test with the same message.
    int level = strncmp(t, "level", 5) == 0 ? parse_num(t + 5) : -1;
    if (level < 1 || level > 5) {
        cfg_fail(EX_INVARG, "%s: requires between 'level1' and 'level%d' as argument\n", c.prog, 5);
        return;
    }
    c.r.cache_tuning = (uint8_t)level;
    c.accept();
}

void p_command_control(pctx_t &c) {
    const char *t = c.a(0);
    if (!check_hex_text(t, 4)) {
        cfg_fail(EX_INVARG, "%s: requires '0 < %s <= 0x%x' as argument\n", c.prog, c.kw(), 0xFFFFFFFFu);
        return;
    }
    // The check above has made sure of the "0x" and of at most 8 digits, so t + 2 is inside the
    // text and the value fits in 32 bits.
    c.r.command_control = (uint32_t)strtoul(t + 2, nullptr, 16);
    c.accept();
}

void p_password(pctx_t &c) {
    // The one-time password is never shown: the refusals name only its form.
    const char *t = c.a(0);
    // The length has to match exactly, because the field is filled to its last byte and has no
    // terminating zero. Code that reads it must go by its size and not use it as a C string.
    if (strlen(t) != sizeof c.r.otp) {
        cfg_fail(EX_INVARG, "%s: requires 'one-time-password-length is %d'.\n", c.prog, (int)sizeof c.r.otp);
        return;
    }
    for (size_t i = 0; i < sizeof c.r.otp; i++) {
        if (hex_digit(t[i]) < 0) {
            cfg_fail(EX_INVARG, "%s: requires a 'hexadecimal string' as argument\n", c.prog);
            return;
        }
    }
    memcpy(c.r.otp, t, sizeof c.r.otp);
    c.accept();
}

void p_handle(pctx_t &c) {
    if (c.n() != 2) {
        cfg_fail(EX_INVARG, "%s: requires '<hdl#> <inc#>' as argument\n", c.prog);
        return;
    }
    // Both numbers are checked before either is stored, so a refused group leaves the earlier
    // handle and its counter together.
    int inc = parse_num(c.a(1));
    if (inc < 0 || inc > 65535) {
        cfg_fail(EX_INVARG, "%s: requires '0 <= inc# < %d' as argument\n", c.prog, 65535);
        return;
    }
    int hdl = parse_num(c.a(0));
    if (hdl < 0 || hdl > 65535) {
        cfg_fail(EX_INVARG, "%s: requires '0 <= hdl# < %d' as argument\n", c.prog, 65535);
        return;
    }
    c.r.login_handle = (uint16_t)hdl;
    c.r.login_handle_inc = inc;
    c.accept();
}

void p_monitor_interval(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    // Tenths of a second; the value is kept even when it is refused.
    r.monitor_interval = parse_int(c.a(0), 10);
    // 36000 tenths of a second are one hour.
    if (r.monitor_interval < 1 || r.monitor_interval > 36000)
        cfg_fail(EX_INVARG, "%s: requires '0 < monitor_interval <= %d' as argument\n", c.prog, 36000);
    // -1 stands for "no count given"; valid counts start at 1, so the two cannot be confused.
    r.monitor_count = -1;
    if (c.n() >= 3) {
        cfg_fail(EX_INVARG, "%s: requires '<interval> [<count>]' as argument\n", c.prog);
    } else if (c.n() == 2) {
        r.monitor_count = parse_int(c.a(1), 10);
        if (r.monitor_count < 1 || r.monitor_count > 200000)
            cfg_fail(EX_INVARG, "%s: requires '0 < repeat_count <= %d' as argument\n", c.prog, 200000);
    }
    c.accept();
}

void p_dcr(pctx_t &c) {
    if (c.n() != 2) {
        cfg_fail(EX_INVARG, "%s: requires '<cc> <hh>' as parameters.\n", c.prog);
        return;
    }
    // Parsed in 64 bits because the full unsigned range is allowed: 4294967295 does not fit an
    // int, and in 64 bits one more can be seen and refused before the cast would wrap it to 0.
    int64_t cc = parse_int64_checked(c.a(0), 10), hh = parse_int64_checked(c.a(1), 10);
    if (cc < 0 || cc > kU32 || hh < 0 || hh > kU32) {
        cfg_fail(EX_INVARG, "%s: requires '0 <= <cc> <= %u' and '0 <= <hh> <= %u' as argument\n", c.prog, 0xFFFFFFFFu,
                 0xFFFFFFFFu);
        return;
    }
    // One handler serves both ends of the range: a keyword that contains "start" fills the start
    // pair, any other the end pair.
    const bool start = strstr(c.kw(), "start") != nullptr;
    (start ? c.r.dcr_start_cc : c.r.dcr_end_cc) = (uint32_t)cc;
    (start ? c.r.dcr_start_hh : c.r.dcr_end_hh) = (uint32_t)hh;
    c.accept();
}

void p_safety_check(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    if (!is(c.a(0), "enable")) {
        // Valid in four commands only: the query of WWNs or LUNs and the registration of an
        // external group or a path. Action and object therefore have to be in the record before
        // this group is handled.
        cfg_fail(EX_INVARG, "%s: requires '%s' as argument\n", c.prog, "enable");
    } else if ((r.action == CFG_A_QRY && (r.object == CFG_O_WWN || r.object == CFG_O_LUN)) ||
               (r.action == CFG_A_REG && (r.object == CFG_O_EGRP || r.object == CFG_O_PATH))) {
        r.safety_check = 1;
    } else {
        cfg_fail(EX_REQARG, "%s: cannot use '-p%s' in the command.\n", c.prog, "safety_check");
    }
    c.accept();
}

void p_ns_id(pctx_t &c) {
    // "auto" is stored as -1, outside the valid 1 to 65535, and skips the range test below for
    // that reason.
    int64_t v = is(c.a(0), "auto") ? -1 : parse_int64_checked(c.a(0), 10);
    if (!is(c.a(0), "auto") && (v < 1 || v > 65535)) {
        cfg_fail(EX_INVARG, "%s: requires '1 <= %s <= 0xFFFF' as argument\n", c.prog, "ns_id");
        return;
    }
    c.r.ns_id = (int32_t)v;
    c.accept();
}

}  // namespace cfgp
