// What a rule of a command code settles and the helpers the rules share
// (config/cfgvalid.h runs them). A rule checks the parameters of its code,
// refines cmd_code, sets the context actions and fills the settings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

// One row of a rule table. What a row says as data is applied first: every
// parameter of 'need' and one of 'need_any' must be given, else 'msg' (its
// first %s the command name, every further conversion the next of 'words')
// refuses with 'refuse_rc'; when they are, the row refines the code, sets the
// capabilities, levels, longest name and context actions. Then 'rule', when
// there is one, does what computes (and may refuse or override).
struct cfg_rule_row_t {
    int32_t code;
    cfg_rule_fn rule = nullptr;
    cfg_pbit_t need[3] = {};
    cfg_pbit_t need_any[3] = {};
    const char *msg = nullptr;
    const char *words[CFG_RULE_WORDS] = {};
    int refuse_rc = -2;
    int32_t refine = 0;                 // the refined code; 0 keeps it
    int cap1 = 0, cap2 = 0;
    int level = 0, micro = 0;
    int max_name = 0;
    int ldev_ctx = 0, port_ctx = 0, hgrp_ctx = 0;   // L, P, H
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
// The tables of the objects (cfgrules_*.cpp).
extern const cfg_rule_table_t cfg_rules_port;   // port, lun, hgrp, wwn, ppc, etar, rtar
extern const cfg_rule_table_t cfg_rules_ldev;   // ldev, copygrp, ldevgrp, rsgrp, snap

// The row of a command code (action x 4096 + object x 16 + variant), or
// null when none is built.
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

