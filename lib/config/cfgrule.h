// What a rule of a command code settles and the helpers the rules share
// (config/cfgvalid.h runs them). A rule checks the parameters of its code,
// refines cmd_code, sets the context actions and fills the settings.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "requests/cfgreq.h"

struct evt_unitinfo_t;

// What one validation settles beside the request record. A rule only raises
// the levels and sets what it needs; the frame checks them after the rule.
struct cfg_rule_t {
    int cap1, cap2, cap3;               // capability bits that must all be held (0 none)
    int alt_cap1, alt_cap2, alt_cap3;   // of these one must be held (0 none)
    int min_model, min_micro;           // lowest function levels of the unit
    int max_name;                       // longest first -pname word (0 no check)
    int to_guard;                       // shown by the volume-guard view (display kind in guard_kind)
    int guard_kind;
    int rc;                             // 0 while every check passes
    const evt_unitinfo_t *unit;         // the unit's status
};

// A rule's computing part: checks what the tables cannot say, refines
// cmd_code, sets the context actions and fills the settings; a refusal
// prints its message (cfg_refuse) and leaves rc set.
using cfg_rule_fn = void (*)(const char *prog, ppcfgreq_t &r, cfg_rule_t &c);

// A set of -p keyword bits: the seven parameter words and the iSCSI word
// (index CFG_PW_ISCSI).
struct cfg_pm_t {
    uint32_t w[8] = {};
    constexpr cfg_pm_t() = default;
    constexpr cfg_pm_t(std::initializer_list<cfg_pbit_t> bits) {
        for (cfg_pbit_t b : bits) w[b.word] |= b.mask;
    }
    constexpr bool empty() const {
        for (uint32_t x : w)
            if (x) return false;
        return true;
    }
};
// Whole words of a set: cfg_words({1, 3}) is everything of param_set[1] and [3].
constexpr cfg_pm_t cfg_words(std::initializer_list<int> words) {
    cfg_pm_t m;
    for (int i : words) m.w[i] = 0xFFFFFFFFu;
    return m;
}
// The given bits of the record within m, and how many there are.
cfg_pm_t cfg_given(const ppcfgreq_t &r, const cfg_pm_t &m);
int cfg_count(const cfg_pm_t &m);
// Whether any bit of m was given; whether nothing was given within scope
// (every word by default) but the bits of allowed.
bool cfg_given_any(const ppcfgreq_t &r, const cfg_pm_t &m);
bool cfg_given_only(const ppcfgreq_t &r, const cfg_pm_t &allowed,
                    const cfg_pm_t &scope = cfg_words({0, 1, 2, 3, 4, 5, 6, 7}));

// One test of a table rule. 'when' (all given) and 'unless' (any given)
// say whether the test applies; a failed test prints fmt with prog for its
// first conversion and words for the others (%s, %d and %c all take the
// next word; %% is one %) and sets rc. The tests of a rule run in order and
// the first failure ends them, unless it says go_on.
enum class cfg_test : uint8_t {
    all,        // every bit of bits given
    any,        // at least one given
    one,        // exactly one given
    at_most_one,
    none,       // none given
    only,       // nothing given within scope (every word when empty) but bits
    auto_id,    // -prequest_id given as auto (bits unused)
    ns_number,  // -pns_id, when given, is a number, not auto
    key_in,     // -pkey, when given, is one of keys
};
struct cfg_check_t {
    cfg_test test{};
    cfg_pm_t bits{};
    int rc = 0;
    const char *fmt = "";
    std::array<const char *, 16> words{};
    cfg_pm_t scope{};
    cfg_pm_t when{};
    cfg_pm_t unless{};
    bool go_on = false;
    std::array<int32_t, 8> keys{};
};

// The rule of one command code: its tests, then what it settles when they
// pass (code refinement, capabilities, levels, longest name, context
// actions), then its computing part, if any.
struct cfg_rule_row_t {
    int32_t code;
    cfg_rule_fn rule = nullptr;
    std::span<const cfg_check_t> checks{};
    int32_t refine = 0;         // cmd_code becomes this (0 keeps it)
    int cap1 = 0, cap2 = 0;
    int alt_cap1 = 0, alt_cap2 = 0;
    int level = 0, micro = 0;   // min_model and min_micro raised to these
    int max_name = 0;
    int ldev_ctx = 0, port_ctx = 0, hgrp_ctx = 0;
    int guard_kind = 0;         // shown by the volume-guard view of this kind
};

// The rule of a command code (action x 4096 + object x 16 + variant), or
// null when none is built; each group of objects keeps its own table.
const cfg_rule_row_t *cfg_rule_of(int32_t code);
std::span<const cfg_rule_row_t> cfg_rules_pool();   // pools, journals, quorum disks, cache partitions
std::span<const cfg_rule_row_t> cfg_rules_ext();    // external volumes, paths, parity groups, drives, copy options
std::span<const cfg_rule_row_t> cfg_rules_sys();    // system, servers, QoS groups, drive boxes, NVMe, SSB
// Runs a row on the record: its tests, its settings, its computing part.
void cfg_apply_rule(const cfg_rule_row_t &row, const char *prog, ppcfgreq_t &r, cfg_rule_t &c);

// A rule's refusal: the message on standard error (while messages are on)
// and rc, unless an earlier refusal of the rule set it.
void cfg_refuse(cfg_rule_t &c, int rc, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// The same with a table's message and words.
void cfg_refuse_words(cfg_rule_t &c, int rc, const char *prog, const char *fmt,
                      const std::array<const char *, 16> &words);
// Raises a level of the settings to n.
inline void cfg_level(int &level, int n) {
    if (level < n) level = n;
}
// Whether any -p parameter was given.
bool cfg_any_param(const ppcfgreq_t &r);
