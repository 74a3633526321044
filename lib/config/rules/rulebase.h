// What a rule of a command code settles and the helpers the rules share
// (config/cmdline/cfgvalid.h runs them). A rule checks the parameters of its code,
// refines cmd_code, sets the context actions and fills the settings.
#pragma once
#include <cstddef>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/excodes.h"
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

// A rule: checks the parameters of its command code, refines cmd_code, sets
// the context actions and fills the settings; a refusal prints its message
// (cfg_refuse) and leaves rc set.
using cfg_rule_fn = void (*)(const char *prog, ppcfgreq_t &r, cfg_rule_t &c);

constexpr int CFG_RULE_WORDS = 16;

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

// One test of a table rule, run after the row's need and need_any. 'when'
// (all given) and 'unless' (any given) say whether the test applies; a
// failed test refuses with fmt and words (cfg_refuse_words) and rc. The tests
// of a rule run in order and the first failure ends them, unless it says
// go_on.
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


// One row of a rule table. What a row says as data is applied first: every
// parameter of 'need' and one of 'need_any' must be given, else 'msg' (its
// first %s the command name, every further conversion the next of 'words')
// refuses with 'refuse_rc'; when they are, the row refines the code, sets the
// capabilities, levels, longest name and context actions. Then 'rule', when
// there is one, does what computes (and may refuse or override). Rows that
// need more than need and need_any say it in 'checks', run after them.
struct cfg_rule_row_t {
    cfg_code_t code;
    cfg_rule_fn rule = nullptr;
    cfg_pbit_t need[3] = {};
    cfg_pbit_t need_any[3] = {};
    const char *msg = nullptr;
    const char *words[CFG_RULE_WORDS] = {};
    int refuse_rc = EX_REQARG;
    std::span<const cfg_check_t> checks{};
    cfg_code_t refine{};                // the refined code; 0 keeps it
    int cap1 = 0, cap2 = 0;
    int alt_cap1 = 0, alt_cap2 = 0;     // of these one must be held
    int level = 0, micro = 0;
    int max_name = 0;
    int ldev_ctx = 0, port_ctx = 0, hgrp_ctx = 0;   // L, P, H
    int guard_kind = 0;                 // shown by the volume-guard view of this kind
};
// A table of rows, ascending by code.
struct cfg_rule_table_t {
    const cfg_rule_row_t *rows;
    size_t count;
};
template <size_t N>
constexpr cfg_rule_table_t cfg_table(const cfg_rule_row_t (&rows)[N]) {
    return {rows, N};
}
// The tables of the groups of objects (rules_*.cpp).
extern const cfg_rule_table_t cfg_rules_port;   // port, lun, hgrp, wwn, ppc, etar, rtar
extern const cfg_rule_table_t cfg_rules_ldev;   // ldev, copygrp, ldevgrp, rsgrp, snap
extern const cfg_rule_table_t cfg_rules_pool;   // pool, pools, poola, jnl, jnlt, qrm, clpr
extern const cfg_rule_table_t cfg_rules_ext;    // egrp, path, rcu, ssid, rgrp, drive, wb2pz, lcpop, rcpop
extern const cfg_rule_table_t cfg_rules_sys;    // sysop, sys, conf, server, db, stat, qos_grp, the NVMe objects

// The row of a command code (requests/cfgcode.h), or null when none is
// built (rules.cpp, above the tables).
const cfg_rule_row_t *cfg_rule_of(int32_t code);
// Applies a row: its data, then its rule.
void cfg_apply_rule(const cfg_rule_row_t &row, const char *prog, ppcfgreq_t &r, cfg_rule_t &c);

// A refusal whose message takes its words from a list: the first %s is the
// command name, every further conversion (%s, %d, %c) the next word as text;
// "%%" prints one '%'.
void cfg_refuse_words(cfg_rule_t &c, int rc, const char *prog, const char *fmt, const char *const *words);
// How many of the bits are given.
int cfg_count(const ppcfgreq_t &r, std::initializer_list<cfg_pbit_t> bits);
// Whether every given bit of the record lies in 'allowed' (the iSCSI word included).
bool cfg_only(const ppcfgreq_t &r, std::initializer_list<cfg_pbit_t> allowed);

// A rule's refusal: the message on standard error (while messages are on)
// and rc, unless an earlier refusal of the rule set it.
void cfg_refuse(cfg_rule_t &c, int rc, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Raises a level of the settings to n.
inline void cfg_level(int &level, int n) {
    if (level < n) level = n;
}
// The model level of the unit (high byte of its version word).
int cfg_model_level(const cfg_rule_t &c);
// Whether any -p parameter was given.
bool cfg_any_param(const ppcfgreq_t &r);

