// What a rule of a command code settles and the helpers the rules share
// (config/cfgvalid.h runs them). A rule checks the parameters of its code,
// refines cmd_code, sets the context actions and fills the settings.
#pragma once
#include <cstdint>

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
struct cfg_rule_row_t {
    int32_t code;
    cfg_rule_fn rule;
};
// The rule of a command code (action x 4096 + object x 16 + variant), or
// null when none is built.
cfg_rule_fn cfg_rule_of(int32_t code);

// A rule's refusal: the message on standard error (while messages are on)
// and rc, unless an earlier refusal of the rule set it.
void cfg_refuse(cfg_rule_t &c, int rc, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Raises a level of the settings to n.
inline void cfg_level(int &level, int n) {
    if (level < n) level = n;
}
// Whether any -p parameter was given.
bool cfg_any_param(const ppcfgreq_t &r);

