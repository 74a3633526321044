// The rules of the external-volume, path, remote-array, parity-group, drive,
// migration and copy-option commands.
#include <cstring>

#include "config/rules/rulebase.h"
#include "config/base/cfglook.h"
#include "config/base/ctxstate.h"
#include "platform/excodes.h"

namespace {

// Supplies the table kExt, in which a command code gets its checks, capabilities, levels and
// context actions as data and, where data is not enough, a rule function. cfg_apply_rule runs a
// row's checks first, then copies its settings, then calls the function, so a function can count
// on the checks having passed and can add to the capabilities of the row. Functions report a
// refusal through c.rc and otherwise change the request just to refine cmd_code or, for an LDEV's
// paths, to add the external group. Several functions and check arrays serve two codes, so a
// change to one affects both commands.
constexpr int LEVEL_CFG = 18;
constexpr int LEVEL_MIGRATE = 27;
constexpr int CAP_RCU = 113, CAP_EXTPATH = 61, CAP_EXTSET = 60, CAP_MP = 41;
constexpr int CAP_PGRP_ADD = 109, CAP_PGRP_DEL = 110;
constexpr int CU_CUF = 1, CU_RCU = 2;
constexpr int MODEL_MIN = 4, MODEL_MAX = 150;   // model IDs of a remote array
constexpr int SYSOPT_IDS = 2048;                // local-copy option IDs
constexpr uint8_t OPE_FMT = 1, OPE_INIT_SAVING = 64;

// A remote array named by -pcuf, or by -prcu with its SSIDs.
bool remote_named(const ppcfgreq_t &r) {
    // Both forms set the same bit, pg2_cu, so cu_kind has to tell them apart; a cu_kind other than
    // these two counts as not named.
    return cfg_has(r, pg2_cu) && (r.cu_kind == CU_CUF || (r.cu_kind == CU_RCU && cfg_has(r, pg2_ssid)));
}

// ---- External volumes and paths ----

void rule_reg_egrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The row's checks have already required the group, port, WWN and LUN. This covers just the
    // optional -pcmddev, which must be switched on (cmddev_on 1) and come with -pldev.
    if (cfg_has(r, pg1_cmddev) && (r.cmddev_on != 1 || !cfg_has(r, pg1_ldev)))
        cfg_refuse(c, EX_INVARG, "%s: must be specified '-p%s y -p%s <ldev#>'.\n", prog, "cmddev", "ldev");
}

void rule_set_egrp(const char *, ppcfgreq_t &r, cfg_rule_t &c) {
    // The row has set cap1 to CAP_EXTSET and left cap2 free, so giving -pmp asks for both
    // capabilities.
    if (cfg_has(r, pg2_mp)) c.cap2 = CAP_MP;
}

// reg path and del path: an external path, or a remote-copy path.
void rule_path(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The external form is tested first, so a request that carries the parameters of both forms is
    // taken as an external path and keeps its command code.
    if (cfg_has(r, pg2_pthg) && cfg_has(r, pg1_port) && cfg_has(r, pg1_wwn)) {
        c.cap1 = CAP_EXTPATH;
    } else if (remote_named(r) && cfg_has(r, pg2_mport) && cfg_has(r, pg2_rport)) {
        // The rule serves two codes, and its rows do not refine them, so cmd_code still tells
        // registering from deleting here.
        r.cmd_code = r.cmd_code == CFG_CC_REG_PATH ? CFG_CC_REG_PATH_RCU : CFG_CC_DEL_PATH_RCU;
        c.cap1 = CAP_RCU;
    } else {
        // Neither form is complete and the intended one is unknown, so the usage of both is given.
        // The second call leaves rc as the first one set it.
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <path group#>' and '-p%s <port>' and '-p%s <wwn strings>' for "
                   "making/deleting E_LUN path.\n",
                   prog, "pthg", "port", "wwn");
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <serial#> <mcu#> <rcu#> -p%s <ssid> ...' or '-p%s <serial#> <id> <pid>' "
                   "and '-p%s <port>' and '-p%s <port>' for making/deleting RCU path.\n",
                   prog, "rcu", "ssid", "cuf", "mport", "rport");
    }
}

// qry path of an LDEV: the paths of its external group.
void rule_qry_path(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The lookup is needed just when an LDEV is given without its group; a group given by the user
    // is kept.
    if (!cfg_has(r, pg1_ldev) || cfg_has(r, pg2_egrp)) return;
    // A failed lookup hands its own code on as rc. On success the group's bit is set, so that the
    // request reads as if -pegrp had been given.
    const int rc = get_egrp_of_ldev(prog, &r);
    if (rc != 0)
        c.rc = rc;
    else
        cfg_set(r, pg2_egrp);
}

// ---- Remote arrays and SSIDs ----

void rule_reg_rcu(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // This is remote_named with one more condition: for -prcu the model ID must lie in 4 to 150,
    // so 3 is refused and 4 passes. The range is not applied to -pcuf.
    const bool named =
        cfg_has(r, pg2_cu) && (r.cu_kind == CU_CUF || (r.cu_kind == CU_RCU && cfg_has(r, pg2_ssid) &&
                                                       r.cu_model >= MODEL_MIN && r.cu_model <= MODEL_MAX));
    // A new connection also needs a port on each side, -pmport and -prport.
    if (!named || !cfg_has(r, pg2_mport) || !cfg_has(r, pg2_rport))
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <serial#> <mcu#> <rcu#> <id> -p%s <ssid> ...' or '-p%s <serial#> <id> "
                   "<pid>' and '-p%s <port>' and '-p%s <port>' for making.\n",
                   prog, "rcu", "ssid", "cuf", "mport", "rport");
}

void rule_del_rcu(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Deleting needs the remote array alone; unlike registering, it asks for no ports and does not
    // test the model ID.
    if (!remote_named(r))
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <serial#> <mcu#> <rcu#> -p%s <ssid> ...' or '-p%s <serial#> <id> <pid>' "
                   "for deleting.\n",
                   prog, "rcu", "ssid", "cuf");
}

void rule_set_rcu(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The options in -prcuopt are what this command changes, so naming the array is not enough.
    if (!remote_named(r) || !cfg_has(r, pg2_rcuopt))
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <serial#> <mcu#> <rcu#> -p%s <ssid> ...' or '-p%s <serial#> <id> <pid>' "
                   "and '-p%s <mpth> <rto> <rtt> [fz] [im]' for setting.\n",
                   prog, "rcu", "ssid", "cuf", "rcuopt");
}

void rule_ssid(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Just the -prcu form is accepted, so an array named by -pcuf is refused even when -pssid is
    // given. The message asks for <id> when registering and leaves it out when deleting.
    if (!cfg_has(r, pg2_cu) || r.cu_kind != CU_RCU || !cfg_has(r, pg2_ssid))
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <serial#> <mcu#> <rcu#> %s -p%s <ssid> ...' for making/deleting.\n", prog, "rcu",
                   r.cmd_code == CFG_CC_REG_SSID ? "<id>" : "", "ssid");
}

// ---- Parity groups ----

// Drive locations of each RAID type; types not listed are not checked.
struct raid_fit_t {
    const char *type;
    // The exact number of -pdlcn locations the type takes.
    int drives;
};
// Each count is the sum of the two numbers in the type: 6D2P takes 6 + 2 = 8 locations, 14D2P
// takes 16.
constexpr raid_fit_t kRaidFit[] = {
    {"2D2D", 4}, {"3D1P", 4}, {"6D2P", 8}, {"7D1P", 8}, {"14D2P", 16}, {"2D1P", 3},   {"4D1P", 5},
    {"5D1P", 6}, {"6D1P", 7}, {"8D1P", 9}, {"4D2P", 6}, {"8D2P", 10},  {"10D2P", 12}, {"12D2P", 14},
};
// Concatenated parity groups: the RAID type, the groups and the drive locations.
struct concat_fit_t {
    const char *type;
    // The number of -pcrgrp groups and the locations of all those groups together.
    int groups, drives;
};
// The locations are those of one group times the groups: 7D1P has 8, so 2 groups take 16 and 4
// take 32. As 7D1P appears twice, a row is found by type and group count together.
constexpr concat_fit_t kConcatFit[] = {{"2D2D", 2, 8}, {"7D1P", 2, 16}, {"7D1P", 4, 32}};

// The steps return at the first refusal, so the user gets one message and the capabilities at the
// end are set just for a request that passed.
void rule_reg_rgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool rgrp = cfg_has(r, pg2_rgrp), crgrp = cfg_has(r, pg3_crgrp);
    // Equal flags mean both or neither were given: both is an invalid combination (EX_INVARG),
    // neither a missing parameter (EX_REQARG).
    if (rgrp == crgrp) {
        cfg_refuse(c, rgrp ? EX_INVARG : EX_REQARG, "%s: requires either '-p%s <gno-sgno>' or '-p%s <gno-sgno>...'\n",
                   prog, "rgrp", "crgrp");
        return;
    }
    // The locations and the RAID type must be known to be given before the tables below are
    // compared with dlcn_count and raid_level.
    if (!cfg_has(r, pg3_dlcn)) {
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <drive location>...'\n", prog, "dlcn");
        return;
    }
    if (!cfg_has(r, pg3_rlv)) {
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <raid type>'\n", prog, "rlv");
        return;
    }
    if (rgrp) {
        // A single group is refused just when its type is listed with another count: 6D2P with 7
        // locations fails, while a type that is not in the table goes through.
        for (const raid_fit_t &f : kRaidFit)
            if (strcmp(f.type, r.raid_level) == 0 && f.drives != r.dlcn_count) {
                cfg_refuse(c, EX_INVARG,
                           "%s: requires correct combination of '-p%s <raid type>' and '-p%s <drive location>...'\n",
                           prog, "rlv", "dlcn");
                return;
            }
    } else {
        // Concatenated groups are stricter: a pair of type and group count without a row is
        // refused. 7D1P with 3 groups finds none.
        const concat_fit_t *fit = nullptr;
        for (const concat_fit_t &f : kConcatFit)
            if (strcmp(f.type, r.raid_level) == 0 && f.groups == r.crgrp_count) fit = &f;
        if (!fit) {
            cfg_refuse(c, EX_INVARG,
                       "%s: requires correct combination of '-p%s <raid type>' and '-p%s <gno-sgno>...'\n", prog, "rlv",
                       "crgrp");
            return;
        }
        // The type and group count fit, so just the number of locations can be wrong: 2D2D with 2
        // groups needs 8.
        if (fit->drives != r.dlcn_count) {
            cfg_refuse(c, EX_INVARG, "%s: requires correct combination of '-p%s <drive location>...'\n", prog, "dlcn");
            return;
        }
    }
    c.cap1 = CAP_PGRP_ADD;
    // -penc asks for a second capability on top of the one for adding parity groups.
    if (cfg_has(r, pg3_enc)) c.cap2 = 46;
}

void rule_qry_rgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Without '-pkey opt' the request stays the plain query, with the group parameters left
    // untested here.
    if (!cfg_has(r, pg1_key) || r.pkey != CFG_KEY_OPT) return;
    // The opt view takes no group, so -prgrp or -pegrp next to it is refused and the code is not
    // refined.
    if (cfg_has(r, pg2_rgrp) || cfg_has(r, pg2_egrp))
        cfg_refuse(c, EX_INVARG,
                   "%s: must be specified '-p%s <%s>' without -p%s <gno-sgno> or -p%s <gno-sgno> for querying.\n", prog,
                   "key", "opt", "rgrp", "egrp");
    else
        r.cmd_code = CFG_CC_QRY_RGRP_OPT;
}

void rule_set_rgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool ope = cfg_has(r, pg2_ope);
    // This comes before the general test because a valid -pifc beside it would otherwise let the
    // operation through.
    if (ope && r.ope_type == OPE_INIT_SAVING) {
        cfg_refuse(c, EX_REQARG, "%s: cannot designate '-p%s %s' for setting.\n", prog, "ope",
                   "initialize_capacity_saving");
        return;
    }
    const bool fmt = ope && r.ope_type == OPE_FMT;
    // The group is required together with at least one action, -pifc or the format operation; both
    // actions may be given at once.
    if (!cfg_has(r, pg2_rgrp) || !(cfg_has(r, pg2_ifc) || fmt)) {
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <gno-sgno>' and '-p%s <y/n> or -p%s %s' for setting.\n", prog,
                   "rgrp", "ifc", "ope", "fmt");
        return;
    }
    if (cfg_has(r, pg2_ifc)) {
        // One of these two capabilities is enough. If the format operation is given as well, cap1
        // below must be held in addition.
        c.alt_cap1 = CAP_PGRP_ADD;
        c.alt_cap2 = CAP_PGRP_DEL;
    }
    if (fmt) c.cap1 = 133;
}

// ---- Drives ----

void rule_qry_drive(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // A refused -pkey ends the tests. Otherwise -prgrp and -pusg exclude each other, and giving
    // neither is fine.
    if (cfg_has(r, pg1_key) && r.pkey != CFG_KEY_OPT && r.pkey != CFG_KEY_LDEV)
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s> or <%s>'  for querying.\n", prog, "key", "opt", "ldev");
    else if (cfg_has(r, pg2_rgrp) && cfg_has(r, pg3_usg))
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <gno-sgno> or -p%s <usage> or no setting'.\n", prog, "rgrp",
                   "usg");
}

void rule_set_drive(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The row's check proves just that -pdlcn was given; it may hold a list, so the single
    // location is enforced here.
    if (r.dlcn_count != 1)
        cfg_refuse(c, EX_INVARG, "%s: requires one parameter as '-p%s <drive location>'.\n", prog, "dlcn");
}

// ---- Migration and copy options ----

void rule_wb2pz(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Here the remote array must be named by -pcuf; the -prcu form is refused.
    if (!cfg_has(r, pg2_cu) || r.cu_kind != CU_CUF)
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <serial#> Y6[ZLW] 0'.\n", prog, "cuf");
}

void rule_reloc_wb2pz(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The counts are compared in the else branch, once ports and addresses are both known to be
    // given. They must match: 2 ports with 3 addresses are refused.
    if (!cfg_has(r, pg2_aport) || !cfg_has(r, pgi_aipaddr) || !cfg_has(r, pg2_cu) || r.cu_kind != CU_CUF)
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <port> ...' and '-p%s <ipaddr> ...' and '-p%s <serial#> Y6[ZLW] 0'.\n", prog,
                   "aport", "aipaddr", "cuf");
    else if (r.alt_port_count != r.aip_addr_count)
        cfg_refuse(c, EX_REQARG,
                   "%s: requires same numbers of parameters between '-p%s <port> ...' and '-p%s <ipaddr> ...'.\n", prog,
                   "aport", "aipaddr");
}

void rule_set_lcpop(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The row's check has made sure that -pidnum was given. ID 2047 passes and 2048 is refused.
    if (r.id_num >= SYSOPT_IDS) cfg_refuse(c, EX_REQARG, "%s: requires '0 <= ID < %d' as argument\n", prog, SYSOPT_IDS);
}

void rule_qry_rcpop(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool type = cfg_has(r, pg4_copy_type);
    // With no parameter at all the plain query goes on under its own code.
    if (!cfg_any_param(r)) return;
    // cfg_given_only looks at every word, the iSCSI word included, so this branch means the copy
    // type and nothing else.
    if (type && cfg_given_only(r, {pg4_copy_type})) {
        r.cmd_code = CFG_CC_QRY_RCPOP_DTYPE;
    } else if (type && cfg_has(r, pg1_key) && r.pkey == CFG_KEY_CU &&
               cfg_given_only(r, {pg4_copy_type, pg1_key, pg4_cu})) {
        // The CU view needs the copy type and '-pkey cu'. The CU number is allowed but not
        // required, so leaving it out still selects this code.
        r.cmd_code = CFG_CC_QRY_RCPOP_CU;
    } else {
        cfg_refuse(c, EX_REQARG, "%s: requires '[-p%s <option type> [-p%s %s [-p%s <cu#>]}'.\n", prog, "dtype", "key",
                   "cu", "cu");
    }
}

void rule_set_rcpop(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool type = cfg_has(r, pg4_copy_type);
    // There are four forms, and each must stand alone: its own bits are required and
    // cfg_given_only rejects the rest. Just the second form has an optional part, the CU number
    // beside the number of activities. The two watch times cannot be combined, since each one's
    // form excludes the other.
    const bool ok =
        (type && cfg_has(r, pg4_copy_activity_setting) &&
         cfg_given_only(r, {pg4_copy_type, pg4_copy_activity_setting})) ||
        (type && cfg_has(r, pg4_copy_activity) && cfg_given_only(r, {pg4_copy_type, pg4_copy_activity, pg4_cu})) ||
        (cfg_has(r, pg4_path_blocked_watch_sim) && cfg_given_only(r, {pg4_path_blocked_watch_sim})) ||
        (cfg_has(r, pg2_pbw) && cfg_given_only(r, {pg2_pbw}));
    if (!ok)
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <option type> {-p%s <system|cu> or -p%s <number of activities> [-p%s "
                   "<cu#>]}' or (-p%s <time(sec)>' or '-p%s <time(sec)> '.\n",
                   prog, "dtype", "copy_activity_setting", "copy_activity", "cu", "pbw", "path_blocked_watch_sim");
}

// ---- The tables ----

using T = cfg_test;

constexpr cfg_check_t kRegEgrp[] = {
    {T::all,
     {pg2_pthg, pg2_egrp, pg1_port, pg1_wwn, pg1_lun},
     EX_REQARG,
     "%s: requires '-p%s <path group#>' and '-p%s <gno-sgno>' and '-p%s <port>' and '-p%s <wwn strings>' and '-p%s "
     "<lun#>' for making.",
     {"pthg", "egrp", "port", "wwn", "lun"}},
};
constexpr cfg_check_t kDelEgrp[] = {
    {T::all, {pg2_egrp}, EX_REQARG, "%s: requires '-p%s <gno-sgno>' for deleting.", {"egrp"}},
};
// Shared by two tests of kSetEgrp, so a new setting added here is both accepted as the one
// required and counted against the limit of one.
constexpr cfg_pm_t kEgrpSettings{pg2_cachmd, pg2_ifc, pg2_mp, pg2_lbmd, pg1_ssw};
constexpr const char *kSetEgrpMsg =
    "%s: requires '-p%s <y/n/%s/%s> or -p%s <y/n> or -p%s <MP#> or -p%s <%s/%s/%s> or -p%s <y/n>' and '-p%s "
    "<gno-sgno>' for setting.";
// The words follow the conversions of the message after the first, which is the command name. The
// first three thus give '-pcachmd <y/n/dm/sm>', so a change of the message's order must be made
// here too.
constexpr std::array<const char *, 16> kSetEgrpWords = {"cachmd", "dm",  "sm",  "ifc", "mp",  "lbmd",
                                                        "nml",    "ext", "dis", "ssw", "egrp"};
// The last two tests together demand exactly one setting. They are kept apart because none is a
// missing parameter (EX_REQARG), while two are an invalid combination (EX_INVARG) with its own
// message.
constexpr cfg_check_t kSetEgrp[] = {
    {T::all, {pg2_egrp}, EX_REQARG, kSetEgrpMsg, kSetEgrpWords},
    {T::any, kEgrpSettings, EX_REQARG, kSetEgrpMsg, kSetEgrpWords},
    {T::at_most_one, kEgrpSettings, EX_INVARG,
     "%s: must be specified one from '-p%s <y/n/%s/%s> or -p%s <y/n> or -p%s <MP#> or -p%s <%s/%s/%s> or -p%s <y/n>' "
     "for setting.",
     {"cachmd", "dm", "sm", "ifc", "mp", "lbmd", "nml", "ext", "dis", "ssw"}},
};
// Either the group or an LDEV will do, and both may be given. The connect and disconnect rows
// share this check.
constexpr cfg_check_t kConnEgrp[] = {
    {T::any,
     {pg2_egrp, pg1_ldev},
     EX_REQARG,
     "%s: requires '-p%s <gno-sgno>' or '-p%s <ldev#>' for connecting/disconnecting.",
     {"egrp", "ldev"}},
};
constexpr const char *kSetPathMsg =
    "%s: requires '-p%s <wwn strings> and '-p%s <q_depth> or -p%s <timeout value> or -p%s <linkdown path blocked "
    "watch>' for modifying E_LUN path.";
// The command takes a WWN and exactly one of queue depth, timeout or blocked watch. The scoped
// tests shut out other parameters of param_set[0] to [3] word by word; the empty set for word 2
// allows nothing there. A WWN with -ptime passes, but adding -pqdepth makes the count 2 and fails
// the 'one' test.
constexpr cfg_check_t kSetPath[] = {
    {T::all, {pg1_wwn}, EX_REQARG, kSetPathMsg, {"wwn", "qdepth", "time", "pbw"}},
    {T::only, {pg1_wwn, pg1_time}, EX_REQARG, kSetPathMsg, {"wwn", "qdepth", "time", "pbw"}, cfg_words({0})},
    {T::one, {pg4_qdepth, pg1_time, pg2_pbw}, EX_REQARG, kSetPathMsg, {"wwn", "qdepth", "time", "pbw"}},
    {T::only, {pg4_qdepth}, EX_REQARG, kSetPathMsg, {"wwn", "qdepth", "time", "pbw"}, cfg_words({3})},
    {T::only, {pg2_pbw}, EX_REQARG, kSetPathMsg, {"wwn", "qdepth", "time", "pbw"}, cfg_words({1})},
    {T::only, {}, EX_REQARG, kSetPathMsg, {"wwn", "qdepth", "time", "pbw"}, cfg_words({2})},
};
constexpr cfg_check_t kConnPath[] = {
    {T::all,
     {pg2_pthg, pg1_port, pg1_wwn},
     EX_REQARG,
     "%s: requires '-p%s <path group#>' and '-p%s <port>' and '-p%s <wwn strings>' for connecting/disconnecting.",
     {"pthg", "port", "wwn"}},
};
constexpr cfg_check_t kDelRgrp[] = {
    {T::all, {pg2_rgrp}, EX_REQARG, "%s: requires '-p%s <gno-sgno>'", {"rgrp"}},
};
// This tests presence alone; rule_set_drive then looks at the number of locations.
constexpr cfg_check_t kSetDrive[] = {
    {T::all,
     {pg3_dlcn, pg3_spr},
     EX_REQARG,
     "%s: requires '-p%s <drive location>' and '-p%s <spare>'.",
     {"dlcn", "spr"}},
};
constexpr cfg_check_t kQryLcpop[] = {
    {T::all, {pg2_dtype}, EX_REQARG, "%s: requires '-p%s <open/mf>'.", {"dtype"}},
};
// These must pass before rule_set_lcpop compares the ID with its limit.
constexpr cfg_check_t kSetLcpop[] = {
    {T::all,
     {pg2_idnum, pg2_ifc, pg2_dtype},
     EX_REQARG,
     "%s: requires '-p%s <system option ID>' and '-p%s <y/n>' and '-p%s <open/mf>.",
     {"idnum", "ifc", "dtype"}},
};

// Keep the rows ascending by code: cfg_rule_of searches them by halves and could miss a row out of
// place. No row sets msg, so the need and need_any step is skipped and requirements come from
// checks and rules. A row with neither, such as the RCU query, refuses no parameters itself.
constexpr cfg_rule_row_t kExt[] = {
    {.code = CFG_CC_REG_RGRP, .rule = rule_reg_rgrp},
    {.code = CFG_CC_REG_EGRP,
     .rule = rule_reg_egrp,
     .checks = kRegEgrp,
     .cap1 = 58,
     .level = LEVEL_CFG,
     .max_name = 32,
     .port_ctx = CTX_USE},
    {.code = CFG_CC_REG_PATH, .rule = rule_path, .level = LEVEL_CFG, .port_ctx = CTX_USE},
    {.code = CFG_CC_REG_RCU, .rule = rule_reg_rcu, .cap1 = CAP_RCU, .level = LEVEL_CFG, .port_ctx = CTX_USE},
    {.code = CFG_CC_REG_SSID, .rule = rule_ssid, .cap1 = CAP_RCU, .level = LEVEL_CFG},
    {.code = CFG_CC_DEL_RGRP, .checks = kDelRgrp, .cap1 = CAP_PGRP_DEL},
    {.code = CFG_CC_DEL_EGRP, .checks = kDelEgrp, .cap1 = 59, .level = LEVEL_CFG},
    {.code = CFG_CC_DEL_PATH, .rule = rule_path, .level = LEVEL_CFG, .port_ctx = CTX_USE},
    {.code = CFG_CC_DEL_RCU, .rule = rule_del_rcu, .cap1 = CAP_RCU, .level = LEVEL_CFG},
    {.code = CFG_CC_DEL_SSID, .rule = rule_ssid, .cap1 = CAP_RCU, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_RGRP, .rule = rule_qry_rgrp, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_EGRP, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_PATH, .rule = rule_qry_path, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_RCU, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_SSID, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_WB2PZ, .rule = rule_wb2pz, .level = LEVEL_MIGRATE},
    {.code = CFG_CC_QRY_LCPOP, .checks = kQryLcpop},
    {.code = CFG_CC_QRY_RCPOP, .rule = rule_qry_rcpop},
    {.code = CFG_CC_QRY_DRIVE, .rule = rule_qry_drive},
    {.code = CFG_CC_SET_RGRP, .rule = rule_set_rgrp, .level = LEVEL_CFG},
    {.code = CFG_CC_SET_EGRP, .rule = rule_set_egrp, .checks = kSetEgrp, .cap1 = CAP_EXTSET, .level = LEVEL_CFG},
    {.code = CFG_CC_SET_PATH, .checks = kSetPath, .cap1 = CAP_EXTSET, .level = LEVEL_CFG},
    {.code = CFG_CC_SET_RCU, .rule = rule_set_rcu, .cap1 = CAP_RCU, .level = LEVEL_CFG},
    {.code = CFG_CC_SET_LCPOP, .rule = rule_set_lcpop, .checks = kSetLcpop, .cap1 = 101},
    {.code = CFG_CC_SET_RCPOP, .rule = rule_set_rcpop, .cap1 = CAP_RCU},
    {.code = CFG_CC_SET_DRIVE,
     .rule = rule_set_drive,
     .checks = kSetDrive,
     .alt_cap1 = CAP_PGRP_ADD,
     .alt_cap2 = CAP_PGRP_DEL},
    {.code = CFG_CC_CONN_EGRP, .checks = kConnEgrp, .cap1 = 62, .level = LEVEL_CFG, .ldev_ctx = CTX_USE},
    {.code = CFG_CC_CONN_PATH, .checks = kConnPath, .cap1 = CAP_EXTPATH, .level = LEVEL_CFG, .port_ctx = CTX_USE},
    {.code = CFG_CC_CONN_WB2PZ, .rule = rule_wb2pz, .level = LEVEL_MIGRATE},
    {.code = CFG_CC_DISC_EGRP, .checks = kConnEgrp, .cap1 = 62, .level = LEVEL_CFG, .ldev_ctx = CTX_USE},
    {.code = CFG_CC_DISC_PATH, .checks = kConnPath, .cap1 = CAP_EXTPATH, .level = LEVEL_CFG, .port_ctx = CTX_USE},
    {.code = CFG_CC_RELOC_WB2PZ, .rule = rule_reloc_wb2pz, .cap1 = CAP_EXTSET, .level = LEVEL_MIGRATE},
};

}   // namespace

// The extern declaration in the header gives this const object external linkage, which cfg_rule_of
// relies on. It holds a pointer to kExt and its row count, so new rows are picked up without a
// change here.
const cfg_rule_table_t cfg_rules_ext = cfg_table(kExt);
