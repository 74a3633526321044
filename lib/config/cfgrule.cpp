// The helpers of the command-code rules and the runner of a rule's row.
#include "config/cfgrule.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "driver/ctlmain.h"

void cfg_refuse(cfg_rule_t &c, int rc, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
    if (c.rc == 0) c.rc = rc;
}

void cfg_refuse_words(cfg_rule_t &c, int rc, const char *prog, const char *fmt,
                      const std::array<const char *, 16> &words) {
    // The first conversion is the program, the others take the words in
    // turn; a missing word prints nothing.
    std::string text;
    size_t next = 0;
    bool first = true;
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
        if (p[1] != 's' && p[1] != 'd' && p[1] != 'c') {
            text += *p;
            continue;
        }
        p++;
        if (first) {
            text += prog;
            first = false;
        } else if (next < words.size() && words[next]) {
            text += words[next++];
        }
    }
    ctl_say(stderr, "%s", text.c_str());
    if (c.rc == 0) c.rc = rc;
}

bool cfg_any_param(const ppcfgreq_t &r) {
    for (uint32_t w : r.param_set)
        if (w) return true;
    return r.iscsi_set != 0;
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
    case cfg_test::all: return n == cfg_count(k.bits);
    case cfg_test::any: return n > 0;
    case cfg_test::one: return n == 1;
    case cfg_test::at_most_one: return n <= 1;
    case cfg_test::none: return n == 0;
    case cfg_test::auto_id: return cfg_has(r, pg5_request_id) && r.reqid_auto;
    case cfg_test::ns_number: return !cfg_has(r, pg7_ns_id) || r.ns_id != -1;
    case cfg_test::key_in:
        if (!cfg_has(r, pg1_key)) return true;
        for (int32_t key : k.keys)
            if (key && key == r.pkey) return true;
        return false;
    case cfg_test::only: return k.scope.empty() ? cfg_given_only(r, k.bits) : cfg_given_only(r, k.bits, k.scope);
    }
    return false;
}

}  // namespace

void cfg_apply_rule(const cfg_rule_row_t &row, const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    for (const cfg_check_t &k : row.checks) {
        if (!k.when.empty() && cfg_count(cfg_given(r, k.when)) != cfg_count(k.when)) continue;
        if (!k.unless.empty() && cfg_count(cfg_given(r, k.unless)) != 0) continue;
        if (holds(r, k)) continue;
        cfg_refuse_words(c, k.rc, prog, k.fmt, k.words);
        if (!k.go_on) break;
    }
    if (c.rc != 0) return;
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
    if (row.rule) row.rule(prog, r, c);
}
