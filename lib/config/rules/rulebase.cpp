// The helpers of the command-code rules.
#include "config/rules/rulebase.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "driver/ctlmain.h"
#include "manager/rdevt.h"

// Applies one row of a rule table to a request: cfg_apply_rule tests the needed parameters, runs
// the row's checks, copies the row's settings and calls its rule function last. Refusals made here
// go through cfg_refuse, which passes on each message but keeps the first nonzero rc, so a later
// refusal cannot replace an earlier code. The parameter tests work on masks of eight words, the
// seven of param_set and the iSCSI word.
void cfg_refuse(cfg_rule_t &c, int rc, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
    if (c.rc == 0) c.rc = rc;
}

// Without a unit the level is 0; a raidver of 0x1234 gives 0x12.
int cfg_model_level(const cfg_rule_t &c) { return c.unit ? (c.unit->raidver >> 8) & 0xFF : 0; }

bool cfg_any_param(const ppcfgreq_t &r) {
    for (uint32_t w : r.param_set)
        if (w) return true;
    return r.iscsi_set != 0;
}


void cfg_refuse_words(cfg_rule_t &c, int rc, const char *prog, const char *fmt, const char *const *words) {
    std::string text;
    int next = -1;   // -1: the command name
    for (const char *p = fmt; *p; p++) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        if (p[1] == '%') {
            text += '%';
            p++;
            continue;
        }
        if (!p[1]) break;
        // Just one character is skipped after '%', so a format here must not carry a width, flag
        // or length.
        p++;
        // A missing word, by a null entry or an index past the list, prints as empty text instead
        // of reading beyond the array.
        const char *w = next < 0 ? prog : next < CFG_RULE_WORDS && words[next] ? words[next] : "";
        text += w;
        next++;
    }
    text += '\n';
    // The finished text goes in as an argument, so a '%' inside it is not read as a conversion
    // again.
    cfg_refuse(c, rc, "%s", text.c_str());
}

int cfg_count(const ppcfgreq_t &r, std::initializer_list<cfg_pbit_t> bits) {
    int n = 0;
    for (auto b : bits) n += cfg_has(r, b) ? 1 : 0;
    return n;
}

bool cfg_only(const ppcfgreq_t &r, std::initializer_list<cfg_pbit_t> allowed) {
    uint32_t mask[8] = {};
    for (auto b : allowed)
        if (b.word <= CFG_PW_ISCSI) mask[b.word] |= b.mask;
    for (uint8_t w = 0; w <= CFG_PW_ISCSI; w++)
        if (cfg_pword(r, w) & ~mask[w]) return false;
    return true;
}

cfg_pm_t cfg_given(const ppcfgreq_t &r, const cfg_pm_t &m) {
    cfg_pm_t g;
    for (uint8_t i = 0; i < 8; i++) g.w[i] = cfg_pword(r, i) & m.w[i];
    return g;
}

int cfg_count(const cfg_pm_t &m) {
    int n = 0;
    for (uint32_t x : m.w) n += __builtin_popcount(x);
    return n;
}

bool cfg_given_any(const ppcfgreq_t &r, const cfg_pm_t &m) { return cfg_count(cfg_given(r, m)) != 0; }

bool cfg_given_only(const ppcfgreq_t &r, const cfg_pm_t &allowed, const cfg_pm_t &scope) {
    const cfg_pm_t g = cfg_given(r, scope);
    for (int i = 0; i < 8; i++)
        if (g.w[i] & ~allowed.w[i]) return false;
    return true;
}

namespace {

bool holds(const ppcfgreq_t &r, const cfg_check_t &k) {
    const int n = cfg_count(cfg_given(r, k.bits));
    switch (k.test) {
    // An empty set passes here, since 0 == 0.
    case cfg_test::all: return n == cfg_count(k.bits);
    case cfg_test::any: return n > 0;
    case cfg_test::one: return n == 1;
    case cfg_test::at_most_one: return n <= 1;
    case cfg_test::none: return n == 0;
    case cfg_test::auto_id: return cfg_has(r, pg5_request_id) && r.reqid_auto;
    case cfg_test::ns_number: return !cfg_has(r, pg7_ns_id) || r.ns_id != -1;
    case cfg_test::key_in:
        if (!cfg_has(r, pg1_key)) return true;
        // Zero entries are unused slots of the fixed array, so a key of 0 matches nothing.
        for (int32_t key : k.keys)
            if (key && key == r.pkey) return true;
        return false;
    case cfg_test::only: return k.scope.empty() ? cfg_given_only(r, k.bits) : cfg_given_only(r, k.bits, k.scope);
    }
    return false;
}

// The row's further tests; false after a refusal.
bool checks_hold(const cfg_rule_row_t &row, const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    for (const cfg_check_t &k : row.checks) {
        if (!k.when.empty() && cfg_count(cfg_given(r, k.when)) != cfg_count(k.when)) continue;
        if (!k.unless.empty() && cfg_count(cfg_given(r, k.unless)) != 0) continue;
        if (holds(r, k)) continue;
        cfg_refuse_words(c, k.rc, prog, k.fmt, k.words.data());
        // With go_on the next tests still run and may print their messages, but rc stays that of
        // the first refusal.
        if (!k.go_on) break;
    }
    return c.rc == 0;
}

}  // namespace

void cfg_apply_rule(const cfg_rule_row_t &row, const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (row.msg) {
        bool ok = true;
        for (auto b : row.need)
            if (b.mask && !cfg_has(r, b)) ok = false;
        // An empty first slot means there are no alternatives to test, so a row must fill need_any
        // from slot 0.
        bool any = row.need_any[0].mask == 0;
        for (auto b : row.need_any)
            if (b.mask && cfg_has(r, b)) any = true;
        if (!ok || !any) {
            cfg_refuse_words(c, row.refuse_rc, prog, row.msg, row.words);
            return;
        }
    }
    // Leaving here keeps a refused request free of the row's refined code, capabilities and
    // context actions.
    if (!checks_hold(row, prog, r, c)) return;
    if (row.refine) r.cmd_code = row.refine;
    if (row.cap1) c.cap1 = row.cap1;
    if (row.cap2) c.cap2 = row.cap2;
    if (row.alt_cap1) c.alt_cap1 = row.alt_cap1;
    if (row.alt_cap2) c.alt_cap2 = row.alt_cap2;
    cfg_level(c.min_model, row.level);
    cfg_level(c.min_micro, row.micro);
    if (row.max_name) c.max_name = row.max_name;
    if (row.ldev_ctx) r.ldev_ctx_action = row.ldev_ctx;
    if (row.port_ctx) r.port_ctx_action = row.port_ctx;
    if (row.hgrp_ctx) r.hgrp_ctx_action = row.hgrp_ctx;
    if (row.guard_kind) {
        c.to_guard = 1;
        c.guard_kind = row.guard_kind;
    }
    // Running last, the rule sees the refined cmd_code and may replace capabilities copied from
    // the row.
    if (row.rule) row.rule(prog, r, c);
}
