// The helpers of the command-code rules.
#include "config/cfgrule.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "driver/ctlmain.h"
#include "manager/rdevt.h"

// Applies a rule row to the request record and the settings, and gives the rules their shared
// parameter tests and refusals. cfg_apply_rule checks the row's parameters first; a failed check
// goes through cfg_refuse_words to here and leaves the record untouched. A refusal does not stop
// its caller: it prints each time, but c.rc keeps the first code.
void cfg_refuse(cfg_rule_t &c, int rc, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
    if (c.rc == 0) c.rc = rc;
}

// Bits 8 to 15 of raidver: 0x1234 gives 0x12. Without a unit the level is 0.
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
        p++;
        // The conversion letter is skipped unread, so it must directly follow the '%'. A null word
        // or one past the list becomes empty text.
        const char *w = next < 0 ? prog : next < CFG_RULE_WORDS && words[next] ? words[next] : "";
        text += w;
        next++;
    }
    text += '\n';
    // Passed as an argument, since a word put into the text may itself hold a '%'.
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
    // A bit that survives the mask was given but not allowed.
    for (uint8_t w = 0; w <= CFG_PW_ISCSI; w++)
        if (cfg_pword(r, w) & ~mask[w]) return false;
    return true;
}

void cfg_apply_rule(const cfg_rule_row_t &row, const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Without msg, need and need_any are not checked at all.
    if (row.msg) {
        bool ok = true;
        for (auto b : row.need)
            if (b.mask && !cfg_has(r, b)) ok = false;
        // An empty first entry means no alternative is required, so need_any must be filled from
        // the front.
        bool any = row.need_any[0].mask == 0;
        for (auto b : row.need_any)
            if (b.mask && cfg_has(r, b)) any = true;
        if (!ok || !any) {
            cfg_refuse_words(c, row.refuse_rc, prog, row.msg, row.words);
            return;
        }
    }
    if (row.refine) r.cmd_code = row.refine;
    if (row.cap1) c.cap1 = row.cap1;
    if (row.cap2) c.cap2 = row.cap2;
    cfg_level(c.min_model, row.level);
    cfg_level(c.min_micro, row.micro);
    if (row.max_name) c.max_name = row.max_name;
    if (row.ldev_ctx) r.ldev_ctx_action = row.ldev_ctx;
    if (row.port_ctx) r.port_ctx_action = row.port_ctx;
    if (row.hgrp_ctx) r.hgrp_ctx_action = row.hgrp_ctx;
    // Runs last, so it sees the refined code and can override what the row set.
    if (row.rule) row.rule(prog, r, c);
}
