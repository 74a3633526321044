// The rules of the system-option, system, server, drive-box, processor-busy,
// QoS-group and NVMe commands.
#include "config/rules/rulebase.h"
#include "platform/excodes.h"

namespace {

// Decides whether a request for one of these commands is well formed and which command code and
// cap values it carries on with. Each row of kSys ties a command code to a table of checks, a rule
// function, or both. The check tables cover which options must, may or must not appear together,
// while the functions handle what depends on option values. A function works on the shared request
// and rule result: it may replace cmd_code with a narrower code, set cap1 or cap2, or refuse with
// an exit code and usage text. Several functions count on the checks in their own row, so the two
// have to change together.
constexpr int LEVEL_CFG = 18;
// Inclusive upper limit shared by rule_set_db and rule_conn_db: box 47 is accepted, 48 is refused.
constexpr int DRIVE_BOX_MAX = 47;
// MPs per blade: no unit data names them yet, and the unit answers 0 for
// "not known", which stands for the usual four.
constexpr int MP_PER_BLADE = 4;
// Shared by the rows that register, delete and set QoS groups; the query row carries no cap1.
constexpr int CAP_QOS = 159;
// Values of som_kind. The kind decides which extra options rule_set_sysop accepts: cache tuning
// and command control go with the system kind only.
constexpr int SOM_SYSTEM = 1, SOM_CLPR = 2;
// One numbering serves two commands. rule_write_sys takes 1 and 2, rule_set_sys takes 3 to 5, and
// each refuses the other's values with EX_INVARG, so a new operation has to be added to the right
// switch.
constexpr int OP_INIT_PAIRS = 1, OP_INIT_POOLS = 2, OP_SET_DESC = 3, OP_RESET_DESC = 4, OP_PRESTAGE = 5;
constexpr uint8_t PWSV_SPDWN = 1;

// ---- System options and the system ----

void rule_qry_sysop(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The key decides which companion is needed. Without a key neither cu nor lpr may appear;
    // destage needs cu and forbids lpr; mode needs lpr and forbids cu; another key fails outright.
    // So 'key mode' with a cu is refused even if an lpr is given too.
    const bool ok = cfg_given_only(r, {pg1_key, pg4_cu, pg4_lpr}) &&
                    (!cfg_has(r, pg1_key)        ? !cfg_given_any(r, {pg4_cu, pg4_lpr})
                     : r.pkey == CFG_KEY_DESTAGE ? cfg_has(r, pg4_cu) && !cfg_has(r, pg4_lpr)
                     : r.pkey == CFG_KEY_MODE    ? cfg_has(r, pg4_lpr) && !cfg_has(r, pg4_cu)
                                                 : false);
    // The early return matters: the line that picks the command code treats every key but destage
    // as mode, which holds only once other keys have been turned away here.
    if (!ok) {
        cfg_refuse(c, EX_INVARG, "%s: allows '-p%s %s -p%s <cu> or -p%s %s -p%s <clpr#> or no setting'.\n", prog, "key",
                   "destage", "cu", "key", "mode", "lpr");
        return;
    }
    // With no key the command code stays CFG_CC_QRY_SYSOP, the plain query.
    if (cfg_has(r, pg1_key)) r.cmd_code = r.pkey == CFG_KEY_DESTAGE ? CFG_CC_QRY_SYSOP_DESTAGE : CFG_CC_QRY_SYSOP_MODE;
}

// set sysop: one drive-maintenance option, the system option modes of the
// system or of a partition, or the destage mode of an LDEV.
void rule_set_sysop(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Options of which exactly one may be given, and nothing else with it; form1 counts against
    // this mask.
    const cfg_pm_t maint{pg4_spare_disk_recover, pg4_disk_copy_pace, pg4_dynamic_sparing, pg4_correction_copy,
                         pg4_link_fail_threshold};
    // All the pg4 options the four forms can use between them. It is only a first filter; the
    // forms below decide which combinations are accepted.
    const cfg_pm_t sysopt{pg4_spare_disk_recover,
                          pg4_disk_copy_pace,
                          pg4_dynamic_sparing,
                          pg4_correction_copy,
                          pg4_link_fail_threshold,
                          pg4_destage_mode,
                          pg4_system_option_mode,
                          pg4_cache_tuning,
                          pg4_command_control,
                          pg4_mode_id,
                          pg4_mode,
                          pg4_password};
    // Limits the option tests to word 3 of param_set, where the pg4 options sit. Words 0, 1 and 2
    // are therefore compared by hand below.
    const cfg_pm_t w4 = cfg_words({3});
    // Words 1 and 2 must be empty in every form. Word 0 is left out here because form4 needs the
    // LDEV bit there, while the other three forms need the word empty and test that through none1.
    const bool base = r.param_set[1] == 0 && r.param_set[2] == 0 && cfg_given_only(r, sysopt, w4);
    const bool none1 = r.param_set[0] == 0;
    const bool som = cfg_has(r, pg4_system_option_mode);
    // Mode ID and mode count only as a pair; one without the other satisfies neither form2 nor
    // form3.
    const bool mode_pair = cfg_has(r, pg4_mode_id) && cfg_has(r, pg4_mode);
    // A single maintenance option on its own. Giving both spare_disk_recover and disk_copy_pace
    // makes the count 2, so the form fails.
    const bool form1 = none1 && cfg_count(cfg_given(r, maint)) == 1 && cfg_given_only(r, maint, w4);
    // System-wide option modes, in two shapes. Without a mode pair at least one of cache tuning
    // and command control is needed, and a password is not allowed. With a mode pair those two
    // become optional and a password may be added. So system with cache_tuning and password fails
    // both shapes: the first rejects the password and the second lacks the pair.
    const bool form2 =
        none1 && som && r.som_kind == SOM_SYSTEM &&
        ((cfg_given_any(r, {pg4_cache_tuning, pg4_command_control}) && !cfg_given_any(r, {pg4_mode_id, pg4_mode}) &&
          cfg_given_only(r, {pg4_system_option_mode, pg4_cache_tuning, pg4_command_control}, w4)) ||
         (mode_pair &&
          cfg_given_only(
              r, {pg4_system_option_mode, pg4_mode_id, pg4_mode, pg4_cache_tuning, pg4_command_control, pg4_password},
              w4)));
    // For a partition the mode pair is mandatory, and cache tuning and command control are left
    // out of the allowed set, so either of them makes the request fail.
    const bool form3 = none1 && som && r.som_kind == SOM_CLPR && mode_pair &&
                       cfg_given_only(r, {pg4_system_option_mode, pg4_mode_id, pg4_mode, pg4_password}, w4);
    // Both words are compared for equality rather than tested for a bit, so the destage mode goes
    // with an LDEV and with no other option from these two words.
    const bool form4 = r.param_set[0] == pg1_ldev.mask && (r.param_set[3] == pg4_destage_mode.mask);
    if (!base || !(form1 || form2 || form3 || form4))
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <interleave/fullspeed>' or '-p%s <faster|medium|slower>' or '-p%s "
                   "<enable|disable>' or '-p%s <enable|disable>' or '-p%s <threshold>' or '-p%s <enable|disable> -p%s "
                   "<ldev#>' or '-p%s <system [-p%s <level>] [-p%s <value>] | clpr> [-p%s <system option mode> -p%s "
                   "<enable|disable>] [-p%s <one time password>]'.\n",
                   prog, "spare_disk_recover", "disk_copy_pace", "dynamic_sparing", "correction_copy",
                   "link_fail_threshold", "destage_mode", "ldev", "system_option_mode", "cache_tuning",
                   "command_control", "mode_id", "mode", "password");
}

// Replaces the general query code with the one for the key. It never refuses: a request without a
// key keeps its code, and so does a key the switch doesn't list, which the last row of kQrySys
// turns down.
void rule_qry_sys(const char *, ppcfgreq_t &r, cfg_rule_t &) {
    if (!cfg_has(r, pg1_key)) return;
    switch (r.pkey) {
    case CFG_KEY_EFFICIENCY: r.cmd_code = CFG_CC_QRY_SYS_EFFICIENCY; break;
    case CFG_KEY_INFORMATION: r.cmd_code = CFG_CC_QRY_SYS_INFORMATION; break;
    case CFG_KEY_DCR: r.cmd_code = CFG_CC_QRY_SYS_DCR; break;
    case CFG_KEY_DEDUPE_COMPRESSION: r.cmd_code = CFG_CC_QRY_SYS_DEDUPE_COMPRESSION; break;
    }
}

// This command has no check table in kSys, so missing, extra and conflicting options are all
// caught here. A missing or conflicting option gives EX_REQARG, an operation of another command
// EX_INVARG. cap1 is also left to this function, because it depends on the operation.
void rule_set_sys(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // One refusal for every failure path, so they share the usage text and differ only in exit
    // code. Callers return straight after it, which keeps a refused request from also getting a
    // cap1.
    auto refuse = [&](int rc) {
        cfg_refuse(c, rc, "%s: requires '-p%s %s -p%s <description> or -p%s %s or -p%s %s'.\n", prog,
                   "system_operation", "set_description", "description", "system_operation", "reset_description",
                   "system_operation", "start_prestaging");
    };
    // Whether a description was given is judged per operation below: setting needs one, resetting
    // and prestaging must not have one.
    const bool desc = cfg_has(r, pg5_description);
    if (!cfg_has(r, pg5_system_operation) || !cfg_given_only(r, {pg5_system_operation, pg5_description}))
        return refuse(EX_REQARG);
    switch (r.system_operation) {
    case OP_SET_DESC:
        if (!desc) return refuse(EX_REQARG);
        c.cap1 = 33;
        break;
    case OP_RESET_DESC:
        if (desc) return refuse(EX_REQARG);
        c.cap1 = 33;
        break;
    case OP_PRESTAGE:
        if (desc) return refuse(EX_REQARG);
        c.cap1 = 44;
        break;
    default: return refuse(EX_INVARG);
    }
}

// Picks the cap values by operation. The row in kSys leaves cap1 unset for this reason, and
// kWriteSys sees to it that an operation was given at all.
void rule_write_sys(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    switch (r.system_operation) {
    case OP_INIT_PAIRS: c.cap1 = 128; break;
    // The only operation here that needs two values, so it fills cap2 as well as cap1.
    case OP_INIT_POOLS:
        c.cap1 = 65;
        c.cap2 = 66;
        break;
    default:
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s %s or -p%s %s'.\n", prog, "system_operation",
                   "initialize_local_replica_pairs", "system_operation", "initialize_pools");
    }
}

// ---- Servers ----

void rule_qry_server(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The two ways to name a server; counting the given ones against this mask must yield exactly
    // 1 in the form that names a server.
    const cfg_pm_t ids{pg5_server_id, pg5_server_name};
    // Three accepted forms: no parameters, the key alone, or key opt with one server named. An ID
    // without a key matches none of them, and opt with both ID and name gives a count of 2 and is
    // refused.
    const bool ok = !cfg_any_param(r) || (cfg_has(r, pg1_key) && cfg_given_only(r, {pg1_key})) ||
                    (cfg_has(r, pg1_key) && r.pkey == CFG_KEY_OPT && cfg_count(cfg_given(r, ids)) == 1 &&
                     cfg_given_only(r, {pg1_key, pg5_server_id, pg5_server_name}));
    if (!ok)
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s %s {-p%s <server ID>| -p%s <server name>}' or no parameters.\n",
                   prog, "key", "opt", "server_id", "server_name");
}

// ---- Drive boxes and processors ----

void rule_set_db(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The two tests are chained with else, so a request that fails both gets one refusal, for the
    // missing option. That the box number and pwsv were given is checked by kSetDb.
    if (r.power_save == PWSV_SPDWN && !cfg_has(r, pg1_bit))
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <y/n>'.\n", prog, "pwsv");
    else if (r.drive_box_id > DRIVE_BOX_MAX)
        cfg_refuse(c, EX_INVARG, "%s: requires '0 <= db_id <= %d' for setting -p%s.\n", prog, DRIVE_BOX_MAX, "dbid");
}

// Only the range is tested here; kConnDb checks that the box number was given.
void rule_conn_db(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (r.drive_box_id > DRIVE_BOX_MAX)
        cfg_refuse(c, EX_INVARG, "%s: requires '0 <= db_id <= %d' for setting -p%s.\n", prog, DRIVE_BOX_MAX, "dbid");
}

// qry stat: the busy rates of an MP, over time or by name.
void rule_qry_stat(const char *, ppcfgreq_t &r, cfg_rule_t &) {
    // Presence of the key is enough to choose the percentage variants, since kQryStat admits no
    // key but opt.
    const bool opt = cfg_has(r, pg1_key);
    // Time wins when both time and name are given. With neither, the command code stays as it was.
    if (cfg_has(r, pg1_time))
        r.cmd_code = opt ? CFG_CC_QRY_STAT_TIME_PCT : CFG_CC_QRY_STAT_TIME_MS;
    else if (cfg_has(r, pg1_name))
        r.cmd_code = opt ? CFG_CC_QRY_STAT_CMD_PCT : CFG_CC_QRY_STAT_CMD_MS;
    // A zero count means mp_first is a blade number and must be turned into an MP number: blade 3
    // becomes first MP 12, with 4 MPs. The count has to be filled in first, as the multiplication
    // uses it; the other order would always give 0. The result is held in 8 bits, so 63 is the
    // highest blade number that fits. A non-zero count leaves both fields alone.
    if (r.mp_count == 0) {
        r.mp_count = MP_PER_BLADE;
        r.mp_first = uint8_t(r.mp_first * r.mp_count);
    }
}

// ---- QoS groups ----

void rule_qry_qos_grp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool key = cfg_has(r, pg1_key);
    // Settles which options and key values are acceptable at all. The return after the refusal
    // keeps the group test below from refusing a second time.
    if (!cfg_given_only(r, {pg1_key, pg5_time_zone, pg6_qos_grp_id}) ||
        (key && r.pkey != CFG_KEY_RESOURCE && r.pkey != CFG_KEY_MONITOR)) {
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <qos_group#> [-p%s <%s|%s>] [-p%s utc]' or '[-p%s <%s>] [-p%s utc]' or no "
                   "parameters.\n",
                   prog, "qos_grp_id", "key", "resource", "monitor", "time_zone", "key", "monitor", "time_zone");
        return;
    }
    // Resource figures need a group number; the monitor key and a query without a key work with or
    // without one.
    if (key && r.pkey == CFG_KEY_RESOURCE && !cfg_has(r, pg6_qos_grp_id))
        cfg_refuse(c, EX_REQARG, "%s: requires '[-p%s <%s>] [-p%s utc]'.", prog, "key", "monitor", "time_zone");
}

// set qos_grp: one QoS setting at a time.
void rule_set_qos_grp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The order of this list decides which option a refusal names, whatever the order on the
    // command line. The list must match kQosSettings, or a setting could pass one test and escape
    // the other.
    const struct {
        cfg_pbit_t bit;
        const char *word;
    } settings[] = {{pg6_upper_target_io, "upper_target_io"},
                    {pg6_upper_target_mb, "upper_target_mb"},
                    {pg6_upper_allow_time, "upper_allow_time"},
                    {pg6_response_priority, "response_priority"},
                    {pg6_response_allow_time, "response_allow_time"}};
    cfg_pm_t all;
    // Collects the settings into one mask, word by word, so that a single count covers them all.
    for (auto &s : settings) all.w[s.bit.word] |= s.bit.mask;
    // One setting is the normal case. None at all is also let through here, because the any row of
    // kSetQos refuses that; together they leave exactly one setting.
    if (cfg_count(cfg_given(r, all)) < 2) return;
    // Names only the first given setting and stops. With upper_target_mb and response_priority
    // both present, the message speaks of upper_target_mb.
    for (auto &s : settings)
        if (cfg_has(r, s.bit)) {
            cfg_refuse(c, EX_REQARG, "%s: -p%s cannot be specified with other setting parameters.\n", prog, s.word);
            return;
        }
}

// ---- NVMe ----

void rule_set_nvm_subsystem(const char *, ppcfgreq_t &r, cfg_rule_t &c) {
    c.cap1 = cfg_has(r, pg7_namespace_security) ? 162 : 161;
}

// As with subsystems, a single value suffices because kSetNs admits exactly one of the changes in
// kNsChanges.
void rule_set_namespace(const char *, ppcfgreq_t &r, cfg_rule_t &c) {
    c.cap1 = cfg_has(r, pg7_nvm_reservation_release) ? 122 : 92;
}

// ---- The tables ----

using T = cfg_test;

// The two ways to name a subsystem. With a one row exactly one is needed; with at_most_one both
// may be missing.
constexpr cfg_pm_t kNvmSub{pg7_nvm_subsystem_id, pg7_nvm_subsystem_name};
// Limits an only row to the first five words of param_set, so options in higher words are not
// judged by that row.
constexpr cfg_pm_t kLowWords = cfg_words({0, 1, 2, 3, 4});

constexpr const char *kSetConfMsg = "%s: requires '-p%s %s";
// The request ID must be auto, and no other option from the low words may come with it.
constexpr cfg_check_t kSetConf[] = {
    {T::auto_id, {}, EX_REQARG, kSetConfMsg, {"request_id", "auto"}},
    {T::only, {pg5_request_id}, EX_REQARG, kSetConfMsg, {"request_id", "auto"}, kLowWords},
};
// The first two rows apply only when a time zone is given: they then demand a key and accept only
// efficiency, so a time zone with key information ends in EX_REQARG. The last row holds for every
// query and limits the key to the four that rule_qry_sys can map to a code, with EX_INVARG
// otherwise.
constexpr cfg_check_t kQrySys[] = {
    {T::all,
     {pg1_key},
     EX_REQARG,
     "%s: requires '-p%s <%s>' for querying with '-p%s <timezone>'.",
     {"key", "efficiency", "time_zone"},
     {},
     {pg5_time_zone}},
    {.test = T::key_in,
     .rc = EX_REQARG,
     .fmt = "%s: requires '-p%s <%s>' for querying with '-p%s <timezone>'.",
     .words = {"key", "efficiency", "time_zone"},
     .when = {pg5_time_zone},
     .keys = {CFG_KEY_EFFICIENCY}},
    {.test = T::key_in,
     .rc = EX_INVARG,
     .fmt = "%s: requires '-p%s <%s>' for querying.",
     .words = {"key", "efficiency"},
     .keys = {CFG_KEY_EFFICIENCY, CFG_KEY_INFORMATION, CFG_KEY_DCR, CFG_KEY_DEDUPE_COMPRESSION}},
};
constexpr const char *kWriteSysMsg = "%s: requires '-p%s <operation>'.";
// Checks only that an operation is there and that nothing but a password accompanies it. Which
// operations are valid is left to rule_write_sys.
constexpr cfg_check_t kWriteSys[] = {
    {T::all, {pg5_system_operation}, EX_REQARG, kWriteSysMsg, {"system_operation"}},
    {T::only, {pg5_system_operation, pg4_password}, EX_REQARG, kWriteSysMsg, {"system_operation"}},
};

constexpr const char *kRegServerMsg = "%s: requires '-p%s <server name> -p%s %s";
// The name is mandatory and the request ID must be auto. A server ID is not in the allowed set, so
// giving one is refused.
constexpr cfg_check_t kRegServer[] = {
    {T::all, {pg5_server_name}, EX_REQARG, kRegServerMsg, {"server_name", "request_id", "auto"}},
    {T::auto_id, {}, EX_REQARG, kRegServerMsg, {"server_name", "request_id", "auto"}},
    {T::only,
     {pg5_server_name, pg5_request_id},
     EX_REQARG,
     kRegServerMsg,
     {"server_name", "request_id", "auto"},
     kLowWords},
};
constexpr const char *kDelServerMsg = "%s: requires '-p%s <server ID>' or '-p%s <server name>' and '-p%s %s'.";
// Either the ID or the name selects the server; both together fail the one row.
constexpr cfg_check_t kDelServer[] = {
    {T::one,
     {pg5_server_id, pg5_server_name},
     EX_REQARG,
     kDelServerMsg,
     {"server_id", "server_name", "request_id", "auto"}},
    {T::auto_id, {}, EX_REQARG, kDelServerMsg, {"server_id", "server_name", "request_id", "auto"}},
    {T::only,
     {pg5_server_id, pg5_server_name, pg5_request_id},
     EX_REQARG,
     kDelServerMsg,
     {"server_id", "server_name", "request_id", "auto"},
     kLowWords},
};
constexpr const char *kSetServerMsg =
    "%s: requires '{-p%s <server ID>|-p%s <server name>} -p%s %s -p%s {add_host_grp|delete_host_grp} -p%s <port>";
// The order follows the placeholders of kSetServerMsg after the program name, so the two must be
// changed together. The six words leave the other ten entries of the array null.
constexpr std::array<const char *, 16> kSetServerWords = {"server_id", "server_name",      "request_id",
                                                          "auto",      "server_operation", "port"};
// A port and an operation are needed as well as one server. pg1_port_hgrp is merely allowed: no
// row demands it.
constexpr cfg_check_t kSetServer[] = {
    {T::all, {pg5_server_operation, pg1_port}, EX_REQARG, kSetServerMsg, kSetServerWords},
    {T::one, {pg5_server_id, pg5_server_name}, EX_REQARG, kSetServerMsg, kSetServerWords},
    {T::auto_id, {}, EX_REQARG, kSetServerMsg, kSetServerWords},
    {T::only,
     {pg5_server_operation, pg5_server_id, pg5_server_name, pg5_request_id, pg1_port, pg1_port_hgrp},
     EX_REQARG,
     kSetServerMsg,
     kSetServerWords},
};
constexpr const char *kConnServerMsg = "%s: requires '-p%s <server ID> -p%s %s";
// Unlike kDelServer and kSetServer, this accepts only the ID; a server name fails the only row.
constexpr cfg_check_t kConnServer[] = {
    {T::all, {pg5_server_id}, EX_REQARG, kConnServerMsg, {"server_id", "request_id", "auto"}},
    {T::auto_id, {}, EX_REQARG, kConnServerMsg, {"server_id", "request_id", "auto"}},
    {T::only, {pg5_server_id, pg5_request_id}, EX_REQARG, kConnServerMsg, {"server_id", "request_id", "auto"}},
};

// The key is mandatory here, and pwsv is the only accepted value. That is why the row in kSys can
// name one fixed code in refine and needs no rule function.
constexpr cfg_check_t kQryDb[] = {
    {T::all, {pg1_key}, EX_INVARG, "%s: requires '-p%s <%s>' for querying.", {"key", "pwsv"}},
    {.test = T::key_in,
     .rc = EX_INVARG,
     .fmt = "%s: requires '-p%s <%s>' for querying.",
     .words = {"key", "pwsv"},
     .keys = {CFG_KEY_PWSV}},
};
// Tests presence only; the box range is left to rule_set_db.
constexpr cfg_check_t kSetDb[] = {
    {T::all, {pg3_dbid, pg3_pwsv}, EX_REQARG, "%s: requires '-p%s <db_id#> and -p%s <y/n>'.", {"dbid", "pwsv"}},
};
constexpr cfg_check_t kConnDb[] = {
    {T::all, {pg3_dbid}, EX_REQARG, "%s: requires '-p%s <db_id#>'.", {"dbid"}},
};
// The MP is always required. Restricting the key to opt is what lets rule_qry_stat look at the
// key's presence and not its value.
constexpr cfg_check_t kQryStat[] = {
    {T::all, {pg2_mp}, EX_REQARG, "%s: requires '-p%s <MP#>' for querying.", {"mp"}},
    {.test = T::key_in,
     .rc = EX_INVARG,
     .fmt = "%s: requires '-p%s <%s>' for querying.",
     .words = {"key", "opt"},
     .keys = {CFG_KEY_OPT}},
};

constexpr const char *kRegQosMsg = "%s: requires '-p%s <qos group#> -p%s auto [-p%s <ldev#>]'.";
// The only rows for QoS groups carry no word limit, since the group number itself is a pg6 option.
// The LDEV is optional: allowed by the last row, demanded by none.
constexpr cfg_check_t kRegQos[] = {
    {T::all, {pg6_qos_grp_id}, EX_REQARG, kRegQosMsg, {"qos_grp_id", "request_id", "ldev"}},
    {T::auto_id, {}, EX_REQARG, kRegQosMsg, {"qos_grp_id", "request_id", "ldev"}},
    {T::only, {pg6_qos_grp_id, pg5_request_id, pg1_ldev}, EX_REQARG, kRegQosMsg, {"qos_grp_id", "request_id", "ldev"}},
};
constexpr const char *kDelQosMsg = "%s: must be specified with '-p%s <qos group#>' and '-p%s auto'.";
constexpr cfg_check_t kDelQos[] = {
    {T::all, {pg6_qos_grp_id}, EX_REQARG, kDelQosMsg, {"qos_grp_id", "request_id"}},
    {T::auto_id, {}, EX_REQARG, kDelQosMsg, {"qos_grp_id", "request_id"}},
    {T::only, {pg6_qos_grp_id, pg5_request_id, pg1_ldev}, EX_REQARG, kDelQosMsg, {"qos_grp_id", "request_id"}},
};
// Must hold the same five options as the list in rule_set_qos_grp and the only row of kSetQos. A
// setting added here alone would satisfy the any row and then be refused by the only row.
constexpr cfg_pm_t kQosSettings{pg6_upper_target_io, pg6_upper_target_mb, pg6_upper_allow_time, pg6_response_priority,
                                pg6_response_allow_time};
constexpr const char *kSetQosMsg =
    "%s: must be specified with '-p%s <qos group#>' and '-p%s auto' and one of qos parameters.";
// The any row asks for at least one setting; the upper limit of one comes from rule_set_qos_grp.
constexpr cfg_check_t kSetQos[] = {
    {T::all, {pg6_qos_grp_id}, EX_REQARG, kSetQosMsg, {"qos_grp_id", "request_id"}},
    {T::auto_id, {}, EX_REQARG, kSetQosMsg, {"qos_grp_id", "request_id"}},
    {T::any, kQosSettings, EX_REQARG, kSetQosMsg, {"qos_grp_id", "request_id"}},
    {T::only,
     {pg6_qos_grp_id, pg5_request_id, pg6_upper_target_io, pg6_upper_target_mb, pg6_upper_allow_time,
      pg6_response_priority, pg6_response_allow_time},
     EX_REQARG,
     kSetQosMsg,
     {"qos_grp_id", "request_id"}},
};

constexpr const char *kRegNvmMsg =
    "%s: requires '-nvm_subsystem_id <nvm subsystem id> [-nvm_subsystem_name <nvm subsystem name>] [-resource_id "
    "<resource group id>] [-host_mode < host mode> [-host_mode_opt <host mode option> ...]] [-namespace_security "
    "<enable | disable>] [-t10pi <enable | disable>] -request_id auto'.";
// The last row applies only when pg1_bit is given and then demands pg1_hmd as well: host mode
// options need a host mode beside them when a subsystem is registered.
constexpr cfg_check_t kRegNvm[] = {
    {T::all, {pg7_nvm_subsystem_id}, EX_REQARG, kRegNvmMsg},
    {T::auto_id, {}, EX_REQARG, kRegNvmMsg},
    {T::only,
     {pg1_hmd, pg1_bit, pg2_ifc, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg7_namespace_security, pg5_request_id},
     EX_REQARG,
     kRegNvmMsg},
    {T::all, {pg1_hmd}, EX_REQARG, kRegNvmMsg, {}, {}, {pg1_bit}},
};
constexpr const char *kDelNvmMsg =
    "%s: requires '{-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} -request_id "
    "auto'.";
constexpr cfg_check_t kDelNvm[] = {
    {T::one, kNvmSub, EX_REQARG, kDelNvmMsg},
    {T::auto_id, {}, EX_REQARG, kDelNvmMsg},
    {T::only, {pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg5_request_id}, EX_REQARG, kDelNvmMsg},
};
constexpr const char *kQryNvmMsg =
    "%s: requires '[-nvm_subsystem_id <nvm subsystem id> |-nvm_subsystem_name <nvm subsystem name>] [-key "
    "<keyword>]'.";
// Naming a subsystem is optional for this query, hence at_most_one where the other subsystem
// tables use one.
constexpr cfg_check_t kQryNvm[] = {
    {T::only, {pg1_key, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name}, EX_REQARG, kQryNvmMsg},
    {T::at_most_one, kNvmSub, EX_REQARG, kQryNvmMsg},
    {.test = T::key_in,
     .rc = EX_REQARG,
     .fmt = kQryNvmMsg,
     .keys = {CFG_KEY_OPT, CFG_KEY_NAMESPACE, CFG_KEY_PORT, CFG_KEY_DETAIL, CFG_KEY_UNDEFINED}},
};
constexpr const char *kSetNvmMsg =
    "%s: requires '{-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} "
    "{-rename_nvm_subsystem <nvm subsystem nick name> | -host_mode <host mode> | -set_host_mode_opt <host mode "
    "option> ... | -reset_host_mode_opt  | -namespace_security <enable | disable> | -t10pi <enable | disable>} "
    "-request_id auto'.";
// The final row allows a single change per request. pg1_hmd and pg1_bit together count as 2 and
// are refused, although kRegNvm requires that very pairing.
constexpr cfg_check_t kSetNvm[] = {
    {T::one, kNvmSub, EX_REQARG, kSetNvmMsg},
    {T::auto_id, {}, EX_REQARG, kSetNvmMsg},
    {T::only,
     {pg1_hmd, pg1_bit, pg2_ifc, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg7_namespace_security,
      pg7_rename_nvm_subsystem, pg5_request_id},
     EX_REQARG,
     kSetNvmMsg},
    {T::one, {pg1_hmd, pg1_bit, pg2_ifc, pg7_rename_nvm_subsystem, pg7_namespace_security}, EX_REQARG, kSetNvmMsg},
};
constexpr const char *kNvmPortMsg =
    "%s: requires '{-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} -port <port#> "
    "-request_id auto'.";
// Used for both registering and deleting a subsystem port, so an edit here changes both commands.
// Their rows in kSys differ only in code and cap1.
constexpr cfg_check_t kNvmPort[] = {
    {T::all, {pg1_port}, EX_REQARG, kNvmPortMsg},
    {T::one, kNvmSub, EX_REQARG, kNvmPortMsg},
    {T::auto_id, {}, EX_REQARG, kNvmPortMsg},
    {T::only, {pg1_port, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg5_request_id}, EX_REQARG, kNvmPortMsg},
};
constexpr const char *kQryNvmPortMsg =
    "%s: requires '{-port <port> | -nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem "
    "name>}'.";
// Port, ID and name are rival selectors: exactly one is needed, so a port with a subsystem ID is
// refused.
constexpr cfg_check_t kQryNvmPort[] = {
    {T::one, {pg1_port, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name}, EX_REQARG, kQryNvmPortMsg},
    {T::only, {pg1_port, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name}, EX_REQARG, kQryNvmPortMsg},
};
constexpr const char *kRegNqnMsg =
    "%s: requires '{-pnvm_subsystem_id <nvm subsystem id> | -pnvm_subsystem_name <nvm subsystem name>} -phost_nqn "
    "<host_nqn> -prequest_id auto'.";
constexpr const char *kDelNqnMsg =
    "%s: requires '{-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} -host_nqn "
    "<host_nqn> -request_id auto'.";
// Shared by registering and deleting a host NQN. These keep separate check tables because their
// usage texts differ.
constexpr cfg_pm_t kNqnAllowed{pg7_host_nqn, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg5_request_id};
constexpr cfg_check_t kRegNqn[] = {
    {T::all, {pg7_host_nqn}, EX_REQARG, kRegNqnMsg},
    {T::one, kNvmSub, EX_REQARG, kRegNqnMsg},
    {T::auto_id, {}, EX_REQARG, kRegNqnMsg},
    {T::only, kNqnAllowed, EX_REQARG, kRegNqnMsg},
};
constexpr cfg_check_t kDelNqn[] = {
    {T::all, {pg7_host_nqn}, EX_REQARG, kDelNqnMsg},
    {T::one, kNvmSub, EX_REQARG, kDelNqnMsg},
    {T::auto_id, {}, EX_REQARG, kDelNqnMsg},
    {T::only, kNqnAllowed, EX_REQARG, kDelNqnMsg},
};
constexpr const char *kQryNqnMsg =
    "%s: requires 'host_nqn < host_nqn> | -nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem "
    "name>} [-key <keyword>]'.";
// The query starts from either a host or a subsystem, never both, and the only key it takes is
// opt.
constexpr cfg_check_t kQryNqn[] = {
    {T::one, {pg7_host_nqn, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name}, EX_REQARG, kQryNqnMsg},
    {T::only, {pg7_host_nqn, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg1_key}, EX_REQARG, kQryNqnMsg},
    {.test = T::key_in, .rc = EX_REQARG, .fmt = kQryNqnMsg, .keys = {CFG_KEY_OPT}},
};
constexpr const char *kSetNqnMsg =
    "%s: requires '-host_nqn <host_nqn> {-set_host_name <host nick name> | -reset_ host_name} -request_id auto'.";
// The subsystem has to be given by ID here; its name is not in the allowed set. Setting and
// resetting the host name exclude each other, and one of them must be present.
constexpr cfg_check_t kSetNqn[] = {
    {T::all, {pg7_host_nqn, pg7_nvm_subsystem_id}, EX_REQARG, kSetNqnMsg},
    {T::one, {pg7_set_host_name, pg7_reset_host_name}, EX_REQARG, kSetNqnMsg},
    {T::auto_id, {}, EX_REQARG, kSetNqnMsg},
    {T::only,
     {pg7_host_nqn, pg7_nvm_subsystem_id, pg7_set_host_name, pg7_reset_host_name, pg5_request_id},
     EX_REQARG,
     kSetNqnMsg},
};
constexpr const char *kNsPathMsg =
    "%s: requires '{-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} -ns_id <ns#> "
    "-host_nqn <host_nqn> -request_id auto'.";
// Serves both registering and deleting a path, so both commands follow any change. The ns_number
// row comes after the presence test and rules out 'auto' as the namespace ID.
constexpr cfg_check_t kNsPath[] = {
    {T::all, {pg7_ns_id, pg7_host_nqn}, EX_REQARG, kNsPathMsg},
    {T::ns_number, {}, EX_REQARG, kNsPathMsg},
    {T::one, kNvmSub, EX_REQARG, kNsPathMsg},
    {T::auto_id, {}, EX_REQARG, kNsPathMsg},
    {T::only,
     {pg7_ns_id, pg7_host_nqn, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg5_request_id},
     EX_REQARG,
     kNsPathMsg},
};
constexpr const char *kQryNsPathMsg =
    "%s: requires '{-host_nqn <host_nqn> | -nvm_subsystem_id <nvm subsystem id> [-ns_id <ns#>] | -nvm_subsystem_name "
    "<nvm subsystem name> [-ns_id <ns#>]}'.";
// A namespace ID only narrows a query by subsystem. The none row applies when a host NQN is given
// and then forbids the ID, while ns_number keeps it numeric where it is allowed.
constexpr cfg_check_t kQryNsPath[] = {
    {T::one, {pg7_host_nqn, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name}, EX_REQARG, kQryNsPathMsg},
    {T::only,
     {pg1_key, pg7_host_nqn, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg7_ns_id},
     EX_REQARG,
     kQryNsPathMsg},
    {T::none, {pg7_ns_id}, EX_REQARG, kQryNsPathMsg, {}, {}, {pg7_host_nqn}},
    {T::ns_number, {}, EX_REQARG, kQryNsPathMsg},
};
constexpr const char *kRegNsMsg =
    "%s: requires '{-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} {-ns_id <ns#> | "
    "-ns_id auto} -ldev_id <ldev#> -request_id auto'.";
// The one namespace table with an ns_id but no ns_number row: when registering, the ID may also be
// 'auto', as the usage text says.
constexpr cfg_check_t kRegNs[] = {
    {T::all, {pg1_ldev, pg7_ns_id}, EX_REQARG, kRegNsMsg},
    {T::one, kNvmSub, EX_REQARG, kRegNsMsg},
    {T::auto_id, {}, EX_REQARG, kRegNsMsg},
    {T::only,
     {pg1_ldev, pg7_ns_id, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg5_request_id},
     EX_REQARG,
     kRegNsMsg},
};
constexpr const char *kDelNsMsg =
    "%s: requires ' {-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} -ns_id <ns#> "
    "-request_id auto'.";
// Deleting needs a definite namespace, so unlike registering it has the ns_number row.
constexpr cfg_check_t kDelNs[] = {
    {T::all, {pg7_ns_id}, EX_REQARG, kDelNsMsg},
    {T::ns_number, {}, EX_REQARG, kDelNsMsg},
    {T::one, kNvmSub, EX_REQARG, kDelNsMsg},
    {T::auto_id, {}, EX_REQARG, kDelNsMsg},
    {T::only, {pg7_ns_id, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg5_request_id}, EX_REQARG, kDelNsMsg},
};
constexpr const char *kQryNsMsg =
    "%s: requires '{-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} [-ns_id <ns#>] "
    "[-key <keyword>]'.";
// A subsystem must be named here, unlike in kQryNvm; the namespace ID is optional.
constexpr cfg_check_t kQryNs[] = {
    {T::one, kNvmSub, EX_REQARG, kQryNsMsg},
    {T::only, {pg1_key, pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg7_ns_id}, EX_REQARG, kQryNsMsg},
    {T::ns_number, {}, EX_REQARG, kQryNsMsg},
    {.test = T::key_in, .rc = EX_REQARG, .fmt = kQryNsMsg, .keys = {CFG_KEY_OPT, CFG_KEY_NVM_RESERVATION}},
};
constexpr const char *kSetNsMsg =
    "%s: requires '{-nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name <nvm subsystem name>} -ns_id <ns#> "
    "{-nvm_reservation release [<Host_ID>] | -set_namespace_name <namespace name> | -reset_namespace_name} "
    "-request_id auto'.";
// Changes that exclude one another. The only row of kSetNs lists them again, so a new change has
// to go in both places.
constexpr cfg_pm_t kNsChanges{pg7_nvm_reservation_release, pg7_set_namespace_name, pg7_reset_namespace_name};
// Needs a subsystem, a numeric namespace ID and exactly one change; rule_set_namespace relies on
// the last when it picks a single cap1.
constexpr cfg_check_t kSetNs[] = {
    {T::one, kNvmSub, EX_REQARG, kSetNsMsg},
    {T::all, {pg7_ns_id}, EX_REQARG, kSetNsMsg},
    {T::ns_number, {}, EX_REQARG, kSetNsMsg},
    {T::auto_id, {}, EX_REQARG, kSetNsMsg},
    {T::one, kNsChanges, EX_REQARG, kSetNsMsg},
    {T::only,
     {pg7_nvm_subsystem_id, pg7_nvm_subsystem_name, pg7_ns_id, pg5_request_id, pg7_nvm_reservation_release,
      pg7_set_namespace_name, pg7_reset_namespace_name},
     EX_REQARG,
     kSetNsMsg},
};

// Rows with both a rule and checks split the work between them. Where cap1 depends on the request,
// as for setting or writing the system and setting NVMe subsystems or namespaces, the row omits it
// and the rule fills it in. Only the drive-box and system rows carry LEVEL_CFG. Designated
// initialisers must keep the order in which the struct declares its fields.
constexpr cfg_rule_row_t kSys[] = {
    {.code = CFG_CC_REG_SERVER, .checks = kRegServer, .cap1 = 82},
    {.code = CFG_CC_REG_QOS_GRP, .checks = kRegQos, .cap1 = CAP_QOS},
    {.code = CFG_CC_REG_NVM_SUBSYSTEM, .checks = kRegNvm, .cap1 = 160},
    {.code = CFG_CC_REG_NVM_SUBSYSTEM_PORT, .checks = kNvmPort, .cap1 = 164},
    {.code = CFG_CC_REG_HOST_NQN, .checks = kRegNqn, .cap1 = 166},
    {.code = CFG_CC_REG_NAMESPACE_PATH, .checks = kNsPath, .cap1 = 162},
    {.code = CFG_CC_REG_NAMESPACE, .checks = kRegNs, .cap1 = 85},
    {.code = CFG_CC_DEL_SERVER, .checks = kDelServer, .cap1 = 83},
    {.code = CFG_CC_DEL_QOS_GRP, .checks = kDelQos, .cap1 = CAP_QOS},
    {.code = CFG_CC_DEL_NVM_SUBSYSTEM, .checks = kDelNvm, .cap1 = 163},
    {.code = CFG_CC_DEL_NVM_SUBSYSTEM_PORT, .checks = kNvmPort, .cap1 = 165},
    {.code = CFG_CC_DEL_HOST_NQN, .checks = kDelNqn, .cap1 = 168},
    {.code = CFG_CC_DEL_NAMESPACE_PATH, .checks = kNsPath, .cap1 = 162},
    {.code = CFG_CC_DEL_NAMESPACE, .checks = kDelNs, .cap1 = 86},
    {.code = CFG_CC_QRY_STAT, .rule = rule_qry_stat, .checks = kQryStat},
    {.code = CFG_CC_QRY_SYSOP, .rule = rule_qry_sysop, .cap1 = 32},
    {.code = CFG_CC_QRY_DB, .checks = kQryDb, .refine = CFG_CC_QRY_DB_PWSV, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_SYS, .rule = rule_qry_sys, .checks = kQrySys, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_SERVER, .rule = rule_qry_server},
    {.code = CFG_CC_QRY_QOS_GRP, .rule = rule_qry_qos_grp},
    {.code = CFG_CC_QRY_NVM_SUBSYSTEM, .checks = kQryNvm},
    {.code = CFG_CC_QRY_NVM_SUBSYSTEM_PORT, .checks = kQryNvmPort},
    {.code = CFG_CC_QRY_HOST_NQN, .checks = kQryNqn},
    {.code = CFG_CC_QRY_NAMESPACE_PATH, .checks = kQryNsPath},
    {.code = CFG_CC_QRY_NAMESPACE, .checks = kQryNs},
    {.code = CFG_CC_SET_SYSOP, .rule = rule_set_sysop, .cap1 = 129},
    {.code = CFG_CC_SET_DB, .rule = rule_set_db, .checks = kSetDb, .cap1 = 33, .level = LEVEL_CFG},
    {.code = CFG_CC_SET_SYS, .rule = rule_set_sys, .level = LEVEL_CFG},
    {.code = CFG_CC_SET_CONF, .checks = kSetConf, .cap1 = 128},
    {.code = CFG_CC_SET_SERVER, .checks = kSetServer, .cap1 = 84},
    {.code = CFG_CC_SET_QOS_GRP, .rule = rule_set_qos_grp, .checks = kSetQos, .cap1 = CAP_QOS},
    {.code = CFG_CC_SET_NVM_SUBSYSTEM, .rule = rule_set_nvm_subsystem, .checks = kSetNvm},
    {.code = CFG_CC_SET_HOST_NQN, .checks = kSetNqn, .cap1 = 167},
    {.code = CFG_CC_SET_NAMESPACE, .rule = rule_set_namespace, .checks = kSetNs},
    {.code = CFG_CC_WRITE_SYS, .rule = rule_write_sys, .checks = kWriteSys, .level = LEVEL_CFG},
    {.code = CFG_CC_CONN_DB, .rule = rule_conn_db, .checks = kConnDb, .cap1 = 33, .level = LEVEL_CFG},
    {.code = CFG_CC_CONN_SERVER, .checks = kConnServer, .cap1 = 33},
};

}   // namespace

// The only name defined outside the unnamed namespace, and so the way other sources reach these
// rules. A const object at namespace scope has internal linkage by default, so it needs an earlier
// extern declaration from a header to be visible to them.
const cfg_rule_table_t cfg_rules_sys = cfg_table(kSys);
