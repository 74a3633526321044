// The rules of the command codes: which parameters a command needs and
// refuses, the variant it becomes, the capabilities and levels it needs and
// the context actions it implies. Here the rows of the SSB, APN and user
// system option commands (one row per code, ascending), and the search of a
// code's row in every table: this one and those of the groups of objects
// (rules_port.cpp, rules_ldev.cpp, rules_pool.cpp, rules_ext.cpp,
// rules_sys.cpp), which sit below it in the module order.
#include <algorithm>
#include <iterator>

#include "config/rules/rulebase.h"
#include "platform/excodes.h"

namespace {

constexpr int LEVEL_CFG = 18;       // the configuration functions of the arrays
constexpr int SSB_WAIT = 720000;    // a qry ssb without -ptime waits 7200 s (10 ms units)

// qry ssb: the last error, or with -prequest_id the outcome of an
// asynchronous request (CFG_CC_QRY_SSB_REQID).
void rule_qry_ssb(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (cfg_has(r, pg1_key) && r.pkey != CFG_KEY_ID)
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>' for querying.\n", prog, "key", "id");
    if (cfg_has(r, pg5_request_id)) {
        if (r.request_id_all || (r.param_set[4] & ~pg5_request_id.mask) || r.param_set[3] || r.param_set[2])
            cfg_refuse(c, EX_INVARG, "%s: requires only '[-p%s <requestID>] [-p%s <timeout>]'\n", prog, "request_id",
                       "time");
        r.cmd_code = CFG_CC_QRY_SSB_REQID;
    }
    if (!cfg_has(r, pg1_time)) r.time_out = SSB_WAIT;
    cfg_level(c.min_model, LEVEL_CFG);
}

// qry apn.
void rule_qry_apn(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (cfg_any_param(r)) cfg_refuse(c, EX_INVARG, "%s: not allowed any setting.\n", prog);
}

// qry user_system_opt.
void rule_qry_user_system_opt(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (cfg_any_param(r)) cfg_refuse(c, EX_REQARG, "%s: requires no options.\n", prog);
}

// set ssb: clears the last error, or releases request IDs.
void rule_set_ssb(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (cfg_has(r, pg5_request_id)) {
        const uint32_t others5 = r.param_set[4] & ~pg5_request_id.mask;
        const bool one = !r.request_id_all && !others5 && !r.param_set[3] && !r.param_set[2];
        const bool all = r.request_id_all && !others5 && !r.param_set[3] && !(r.param_set[2] & ~pg3_forc.mask);
        if (!one && !all)
            cfg_refuse(c, EX_REQARG, "%s: requires only '-p%s <requestID>' or '-p%s all [-pforc y]'\n", prog,
                       "request_id", "request_id");
        if (all && cfg_has(r, pg3_forc)) c.cap1 = 42;
    }
    cfg_level(c.min_model, LEVEL_CFG);
}

// set user_system_opt.
void rule_set_user_system_opt(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    ppcfgreq_t only = {};
    cfg_set(only, pg6_opt_id);
    cfg_set(only, pg6_opt);
    bool exact = r.iscsi_set == 0;
    for (size_t i = 0; i < std::size(r.param_set); i++) exact = exact && r.param_set[i] == only.param_set[i];
    if (!exact)
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <user systemoption ID> -p%s <enable/disable>'.\n", prog, "opt_id",
                   "opt");
    c.cap1 = 33;
}

constexpr cfg_rule_row_t kRules[] = {
    {CFG_CC_QRY_SSB, rule_qry_ssb},
    {CFG_CC_QRY_APN, rule_qry_apn},
    {CFG_CC_QRY_USER_SYSTEM_OPT, rule_qry_user_system_opt},
    {CFG_CC_SET_SSB, rule_set_ssb},
    {CFG_CC_SET_USER_SYSTEM_OPT, rule_set_user_system_opt},
};

}  // namespace

const cfg_rule_row_t *cfg_rule_of(int32_t code) {
    static const cfg_rule_table_t tables[] = {
        cfg_table(kRules),
        cfg_rules_port,
        cfg_rules_ldev,
        cfg_rules_pool,
        cfg_rules_ext,
        cfg_rules_sys,
    };
    for (const cfg_rule_table_t &t : tables) {
        const cfg_rule_row_t *end = t.rows + t.count;
        auto at = std::lower_bound(t.rows, end, code, [](const cfg_rule_row_t &row, int32_t c) { return row.code < c; });
        if (at != end && at->code == code) return at;
    }
    return nullptr;
}
