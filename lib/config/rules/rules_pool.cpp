// The rules of the pool, journal, quorum-disk and cache-partition commands.
#include <iterator>

#include "config/rules/rulebase.h"
#include "config/base/cfglook.h"
#include "config/base/ctxstate.h"
#include "display/dspopt.h"
#include "driver/ctlmain.h"
#include "platform/excodes.h"

namespace {

// Checks the pool, journal, quorum-disk and cache-partition requests after parsing and settles
// what each one needs. Rows in kPool tie a command code to an optional rule function, an optional
// list of declarative checks, and fixed capability numbers and levels. A rule function reads the
// option bits and values in the request r and writes its verdict to c: a refusal, a capability, a
// minimum level or a switch to the guard view. It may also rewrite r, often by replacing cmd_code
// with a narrower one. Rows leave out what their rule decides per request, so a row and its rule
// have to be changed together.
constexpr int LEVEL_CFG = 18;        // the configuration functions of the arrays
constexpr int LEVEL_GUARD_JNL = 9;   // the journal tables of the guard view
constexpr int MICRO_POOL = 13;       // pool options, tiers and data reduction
constexpr int CAP_POOL_ADD = 65, CAP_POOL_DEL = 66, CAP_POOL_SET = 67, CAP_POOL_NML = 68;
constexpr int CAP_JNL = 113, CAP_MP = 41;
constexpr int POOL_NAME_MAX = 32;
constexpr int PWSV_TIME_MAX = 720;   // minutes of the spin-down and power-off monitors
constexpr int DRD_LDEVS = 4;
constexpr int32_t QRM_TIME_END = 6553600;   // 65536 s in 10 ms units
constexpr uint8_t OPE_FMT = 1, OPE_STOP = 6, OPE_START = 7;
constexpr uint8_t STS_NML = 1, STS_SPS = 11;
constexpr uint8_t DRD_OFF = 1;
constexpr uint8_t PWSV_N = 0, PWSV_SPDWN = 1, PWSV_PWOFF = 3;

// ---- Pools ----

// reg pool, reg poola and reg pools: a pool made of, or grown by, LDEVs or
// parity or external groups, identified by its ID or its name.
void rule_reg_pool(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Holds the command as typed; r.cmd_code is rewritten further down for renames and for reg
    // pools.
    const int32_t code = r.cmd_code;
    // The three kinds of source. They exclude each other unless reg pools is given a name, where
    // the count is not tested.
    const cfg_pm_t sources{pg1_ldev, pg2_rgrp, pg2_egrp};
    const int nsrc = cfg_count(cfg_given(r, sources));
    const bool pools_by_name = code == CFG_CC_REG_POOLS && cfg_has(r, pg1_name);
    // reg pool with an ID and a name and no source renames the pool (below).
    const bool rename = code == CFG_CC_REG_POOL && nsrc == 0 && cfg_has(r, pg1_pid) && cfg_has(r, pg1_name);
    // Outside the two exceptions exactly one source is needed: LDEVs plus a parity group count as
    // 2 and are refused, as is a request with none. A resource group ID belongs to the group
    // forms, so it is refused beside LDEVs.
    if (!pools_by_name && !rename && (nsrc != 1 || (cfg_has(r, pg1_ldev) && cfg_has(r, pg2_rgid)))) {
        if (code == CFG_CC_REG_POOL)
            cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <pool ID#> and -p%s <pool naming>' for renaming.\n", prog,
                       "pid", "name");
        else
            cfg_refuse(c, EX_REQARG,
                       "%s: requires '-p%s <LDEV#> or -p%s <gno-sgno> [-p%s <rsgid>] or -p%s <gno-sgno> [-p%s "
                       "<rsgid>]' for registering.\n",
                       prog, "ldev", "rgrp", "rgid", "egrp", "rgid");
        return;
    }
    // param_set is indexed from 0, so the pg5 options sit in word 4, pg3 in word 2 and pg4 in word
    // 3. Words 0 and 1 are not tested, which leaves the pool ID and the sources free. susptipair
    // is let through on purpose of the mask and is judged by the next test.
    if (cfg_has(r, pg5_auto_add_poolvol) &&
        ((r.param_set[4] & ~pg5_auto_add_poolvol.mask) || (r.param_set[2] & ~pg3_susptipair.mask) ||
         (r.param_set[3] & ~pg4_password.mask))) {
        cfg_refuse(c, EX_INVARG, "%s: requires only '-p%s <pool ID#> -p%s <%s/%s> [-p%s <passwd>]' for setting.\n",
                   prog, "pid", "auto_add_poolvol", "enable", "disable", "password");
        return;
    }
    // Only reg poola gets past this point with susptipair.
    if (cfg_has(r, pg3_susptipair) && (code == CFG_CC_REG_POOL || code == CFG_CC_REG_POOLS)) {
        cfg_refuse(c, EX_REQARG, "%s: cannot designate '-p%s <y/n>'on '-a reg -o pool or -a reg -o pools'.\n", prog,
                   "susptipair");
        return;
    }
    const bool pid = cfg_has(r, pg1_pid), name = cfg_has(r, pg1_name);
    if (!pid && !name) {
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <pool ID#> or -p%s <pool naming>' for registering/renaming.\n",
                   prog, "pid", "name");
        return;
    }
    // An ID with a name but no source can be a rename from reg pool or reg pools; reg poola
    // without a source was already refused above.
    if (pid && name && nsrc == 0) r.cmd_code = CFG_CC_REG_POOL_RENAME;
    // With an ID alone the name is emptied, so that the request carries no name that was not
    // given.
    if (pid && !name) r.name[0] = 0;
    if (name && !pid) {
        // The pool of exactly that name, else the first free pool ID.
        int id = scan_pool_ids(prog, &r, r.name);
        // Three outcomes: 0 or more is the ID of an existing pool with that name, EX_ENOOBJ means
        // no pool has it and a free ID is sought, and any other negative value is a failed lookup.
        if (id >= 0) {
            ctl_say(stdout, "%s: Pool ID %d(0x%x) will be used for adding.\n", prog, id, id);
        } else if (id == EX_ENOOBJ) {
            id = find_free_pool_id(prog, &r);
            // The negative result doubles as the exit code of the refusal.
            if (id < 0) {
                cfg_refuse(c, id, "%s: could not find empty Pool ID for adding.\n", prog);
                return;
            }
            ctl_say(stdout, "%s: Pool ID %d(0x%x) will be assigned for adding.\n", prog, id, id);
        } else {
            // A lookup error must not be taken for "no such pool", or a second pool could be
            // started under a name already in use. The code is passed on without a message from
            // here.
            c.rc = id;
            return;
        }
        // id cannot be negative here, since both failing branches have returned, so the cast does
        // not turn an error code into a pool ID.
        r.pool_id = uint16_t(id);
    }
    // From here on reg pools is handled as reg pool. A rename keeps its own code, because cmd_code
    // no longer equals CFG_CC_REG_POOLS, and reg poola is left as it is.
    if (r.cmd_code == CFG_CC_REG_POOLS) r.cmd_code = CFG_CC_REG_POOL;
    // Set here and not in the table row, because the same commands also accept parity or external
    // groups, where no LDEV is named.
    if (cfg_has(r, pg1_ldev)) r.ldev_ctx_action = CTX_USE;
}

// Without LDEVs the code stays as it is and the pool itself is deleted; with LDEVs the request
// turns into the removal of those volumes. The pool ID and the limit to one kind of source are
// covered by kDelPool.
void rule_del_pool(const char *, ppcfgreq_t &r, cfg_rule_t &) {
    if (cfg_has(r, pg1_ldev)) {
        r.cmd_code = CFG_CC_DEL_POOL_VOLUMES;   // pool volumes leave the pool
        r.ldev_ctx_action = CTX_USE;
    }
}

// One -pkey view of the pool queries: the code for qry pool and for qry
// pools (none: refused there with the short list), and the micro level.
struct pool_view_t {
    int32_t key;
    // An empty pools entry converts to false, which is how rule_qry_pool recognises a view that
    // qry pools does not offer.
    cfg_code_t pool, pools;
    // Passed to cfg_level for min_micro; 0 where the view names no micro level of its own.
    int micro;
};
// A new view needs only a row here, as rule_qry_pool looks keys up by scanning. BASIC and BASIC2
// share one command code, so only r.pkey still tells them apart afterwards. OPT uses the same code
// for qry pool and qry pools.
constexpr pool_view_t kPoolViews[] = {
    {CFG_KEY_OPT, CFG_CC_QRY_POOL_OPT, CFG_CC_QRY_POOL_OPT, MICRO_POOL},
    {CFG_KEY_PORT, CFG_CC_QRY_POOL_PORT, CFG_CC_QRY_POOLS_PORT, 0},
    {CFG_KEY_HGRP, CFG_CC_QRY_POOL_HGRP, CFG_CC_QRY_POOLS_HGRP, 0},
    {CFG_KEY_PWSV, CFG_CC_QRY_POOL_PWSV, CFG_CC_QRY_POOLS_PWSV, 0},
    {CFG_KEY_BASIC, CFG_CC_QRY_POOL_BASIC, {}, 0},
    {CFG_KEY_BASIC2, CFG_CC_QRY_POOL_BASIC, {}, 0},
    {CFG_KEY_RESOURCE, CFG_CC_QRY_POOL_RESOURCE, {}, 0},
    {CFG_KEY_TOTAL_SAVING, CFG_CC_QRY_POOL_TOTAL_SAVING, {}, 0},
    {CFG_KEY_SOFTWARE_SAVING, CFG_CC_QRY_POOL_SOFTWARE_SAVING, {}, 0},
    {CFG_KEY_SAVING2, CFG_CC_QRY_POOL_SAVING2, {}, 0},
    {CFG_KEY_EFFICIENCY, CFG_CC_QRY_POOL_EFFICIENCY, {}, 0},
};

// qry pool and qry pools: a -pkey view, or the guard view's pool table.
void rule_qry_pool(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool pools = r.cmd_code == CFG_CC_QRY_POOLS;
    // This comes before the test for a missing key, so a time zone without any -pkey is refused
    // instead of going on to the guard view. pkey is compared only once its option bit is known to
    // be set.
    if (cfg_has(r, pg5_time_zone) && !(cfg_has(r, pg1_key) && r.pkey == CFG_KEY_EFFICIENCY)) {
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <%s>' for querying with '-p%s <timezone>.\n", prog, "key",
                   "efficiency", "time_zone");
        return;
    }
    // A query without a key is answered by the guard view: VIEW_PIDS for qry pools, VIEW_UPID for
    // qry pool.
    if (!cfg_has(r, pg1_key)) {
        c.to_guard = 1;
        c.guard_kind = pools ? VIEW_PIDS : VIEW_UPID;
        cfg_level(c.min_micro, 9);
        return;
    }
    for (const pool_view_t &v : kPoolViews) {
        if (v.key != r.pkey) continue;
        const cfg_code_t code = pools ? v.pools : v.pool;
        // The key is known but has no form for qry pools; leaving the loop leads to the refusal
        // below.
        if (!code) break;
        // The resource view is the one view that cannot do without a pool ID.
        if (code == CFG_CC_QRY_POOL_RESOURCE && !cfg_has(r, pg1_pid)) {
            cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <pid> -p%s <%s>' for querying.\n", prog, "pid", "key",
                       "resource");
            return;
        }
        r.cmd_code = code;
        cfg_level(c.min_model, LEVEL_CFG);
        cfg_level(c.min_micro, v.micro);
        return;
    }
    // The second scan tells a key that exists only for qry pool from an unknown one. For example,
    // qry pools with the basic key finds its row, gets an empty code, breaks out, and is then
    // refused with the short list because listed is true. An unknown key gets the longer list for
    // either command.
    bool listed = false;
    for (const pool_view_t &v : kPoolViews) listed = listed || v.key == r.pkey;
    if (pools && listed)
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>, <%s>, <%s> ...' for querying.\n", prog, "key", "opt", "port",
                   "hgrp");
    else
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>, <%s>, <%s>, <%s> ...' for querying.\n", prog, "key", "opt",
                   "port", "hgrp", "pwsv");
}

// qry poola: the pool attribute views, or the guard view's table.
void rule_qry_poola(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Same split as in rule_qry_pool, but with the attribute table of the guard view and micro
    // level 10.
    if (!cfg_has(r, pg1_key)) {
        c.to_guard = 1;
        c.guard_kind = VIEW_PIDA;
        cfg_level(c.min_micro, 10);
        return;
    }
    // The codes are separate from those of qry pool, so kPoolViews is not used here. Of these
    // views only opt asks for a micro level.
    switch (r.pkey) {
    case CFG_KEY_OPT:
        r.cmd_code = CFG_CC_QRY_POOLA_OPT;
        cfg_level(c.min_micro, MICRO_POOL);
        break;
    case CFG_KEY_PORT: r.cmd_code = CFG_CC_QRY_POOLA_PORT; break;
    case CFG_KEY_HGRP: r.cmd_code = CFG_CC_QRY_POOLA_HGRP; break;
    case CFG_KEY_PWSV: r.cmd_code = CFG_CC_QRY_POOLA_PWSV; break;
    default:
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>, <%s> or <%s> or <%s>' for querying.\n", prog, "key", "opt",
                   "port", "hgrp", "pwsv");
        return;
    }
    // Reached by the accepted keys only, since the default case returns.
    cfg_level(c.min_model, LEVEL_CFG);
}

// set pool with a power-saving setting and nothing else.
void set_pool_power(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool spdwnmt = cfg_has(r, pg3_spdwnmt), pwoffmt = cfg_has(r, pg3_pwoffmt);
    // Checks that the spin-down time is given and lies within 0 to 720, both ends included. It
    // returns true while nothing has been refused, so it relies on c.rc being 0 on entry and lets
    // the callers stop after the first complaint.
    auto need_spdwn = [&]() {
        if (!spdwnmt)
            cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <spindown_monitortime>' setting POOL-POWER_SAVE.\n", prog,
                       "spdwnmt");
        else if (r.spdwn_time < 0 || r.spdwn_time > PWSV_TIME_MAX)
            cfg_refuse(c, EX_INVARG, "%s: requires '0 <= spindown_monitortime <= %d' for setting -p%s.\n", prog,
                       PWSV_TIME_MAX, "spdwnmt");
        return c.rc == 0;
    };
    // Spin-down alone needs its own monitor time and takes no power-off time. The && keeps a
    // request that already failed on the spin-down time from collecting a second refusal.
    if (r.power_save == PWSV_SPDWN) {
        if (need_spdwn() && pwoffmt)
            cfg_refuse(c, EX_INVARG, "%s: cannot be set -p%s when do not set -p%s.\n", prog, "pwoffmt", "pwoff");
    } else if (r.power_save == PWSV_PWOFF) {
        // The spin-down time has to be valid first, because the power-off limit below is compared
        // with it.
        if (!need_spdwn()) return;
        // The power-off time must be greater than the spin-down time and at most 720. With a
        // spin-down time of 60, a power-off time of 60 is refused and 61 is accepted; with 720 no
        // power-off time fits.
        if (!pwoffmt)
            cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <pwoeroff_monitortime>' setting POOL-POWER_SAVE.\n", prog,
                       "pwoffmt");
        else if (r.pwoff_time > PWSV_TIME_MAX || r.pwoff_time <= r.spdwn_time)
            cfg_refuse(c, EX_INVARG, "%s: requires '-p%s < pwoeroff_monitortime <= %d' for setting -p%s.\n", prog,
                       "spdwnmt", PWSV_TIME_MAX, "pwoffmt");
    } else if (r.power_save == PWSV_N) {
        // Turning power saving off takes no further power options. Each bit is paired with its
        // option word so that the message can name the offender.
        const struct {
            cfg_pbit_t bit;
            const char *word;
        } refused[] = {{pg3_spdwnmt, "spdwnmt"}, {pg3_pwoff, "pwoff"}, {pg3_pwoffmt, "pwoffmt"}};
        for (auto &p : refused) {
            if (cfg_has(r, p.bit)) {
                cfg_refuse(c, EX_INVARG, "%s: cannot be set -p%s when -p%s <n>.\n", prog, p.word, "pwsv");
                // One message is enough, so the first forbidden option in table order ends the
                // search.
                break;
            }
        }
    }
    c.cap1 = CAP_POOL_SET;
}

// set pool with -pdrd alone among the attributes: data reduction of the
// pool and, when it is on, of up to four LDEVs.
void set_pool_drd(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Any mode other than DRD_OFF counts as on and needs one to four LDEVs. The SSID and MP lists
    // are optional, but when given they must match the LDEVs one for one: three LDEVs with two
    // SSIDs are refused. The else-if chain reports only the first mismatch. With reduction off
    // these tests are skipped.
    if (r.drd_mode != DRD_OFF) {
        if (!cfg_has(r, pg1_ldev))
            cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <ldev#>' setting POOL-DRD on.\n", prog, "ldev");
        else if (r.ldev_count > DRD_LDEVS)
            cfg_refuse(c, EX_INVARG, "%s: requires 'Num-of-LDEV <= %d' for setting POOL-DRD LDEV(s) on -p%s.\n", prog,
                       DRD_LDEVS, "drd");
        else if (cfg_has(r, pg3_assid) && r.ssid_count != r.ldev_count)
            cfg_refuse(c, EX_REQARG,
                       "%s: requires same numbers of parameters between '-p%s <ldev#> ...' and '-p%s <ssid> ...'.\n",
                       prog, "ldev", "assid");
        else if (cfg_has(r, pg3_amp) && r.amp_count != r.ldev_count)
            cfg_refuse(c, EX_REQARG,
                       "%s: requires same numbers of parameters between '-p%s <ldev#> ...' and '-p%s <mpno> ...'.\n",
                       prog, "ldev", "amp");
    }
    cfg_level(c.min_micro, MICRO_POOL);
    c.cap1 = CAP_POOL_SET;
}

// set pool: the first form that matches decides.
void rule_set_pool(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Applies to all forms of set pool; the micro level and the capability are added per form
    // below.
    cfg_level(c.min_model, LEVEL_CFG);
    // All eight option words. Passed to cfg_given_only, it makes the test cover every option; the
    // shorter word lists further down leave the other words unexamined.
    const cfg_pm_t all = cfg_words({0, 1, 2, 3, 4, 5, 6, 7});
    // This form and the next two stand alone and return early, leaving c.cap1 untouched. Their
    // order decides which message a mixed request gets: delete together with auto_add_poolvol is
    // reported as a misuse of delete.
    if (cfg_has(r, pg5_delete)) {
        if (!cfg_given_only(r, {pg1_pid, pg5_delete}, all))
            cfg_refuse(c, EX_INVARG, "%s: requires only '-p%s <pool ID#> -p%s %s' for setting.\n", prog, "pid",
                       "delete", "dsd_volumes");
        return;
    }
    // Unlike delete and susptipair, this form also accepts a password.
    if (cfg_has(r, pg5_auto_add_poolvol)) {
        if (!cfg_given_only(r, {pg1_pid, pg5_auto_add_poolvol, pg4_password}, all))
            cfg_refuse(c, EX_INVARG, "%s: requires only '-p%s <pool ID#> -p%s <%s/%s> [-p%s <passwd>]' for setting.\n",
                       prog, "pid", "auto_add_poolvol", "enable", "disable", "password");
        return;
    }
    if (cfg_has(r, pg3_susptipair)) {
        if (!cfg_given_only(r, {pg1_pid, pg3_susptipair}, all))
            cfg_refuse(c, EX_INVARG, "%s: requires only '-p%s <pool ID#> -p%s <%c/%c>' for setting.\n", prog, "pid",
                       "susptipair", 'y', 'n');
        return;
    }
    // The monitor times are not in this list, so a pool ID with nothing but a spin-down time is
    // refused here.
    const cfg_pm_t attrs{pg2_pmm, pg2_tier, pg2_vcapr, pg2_ths, pg2_ifc, pg2_ope, pg2_sts, pg3_pwsv, pg3_drd};
    if (!cfg_has(r, pg1_pid) || !cfg_given_any(r, attrs)) {
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <pool ID#>' and '-p%s <tier#> ... or -p%s <%s> or -p%s <%%> or -p%s <%%> or "
                   "-p%s <mode> or -p%s <y/n> or -p%s <drd/off> or -p%s fmt or -p%s <spdwn/n>' for setting.\n",
                   prog, "pid", "tier", "sts", "nml", "ths", "vcapr", "pmm", "ifc", "drd", "ope", "pwsv");
        return;
    }
    // The power form allows the pool ID and pg1_bit in word 0, nothing in word 1 and only these
    // four options in word 2. A tier given beside pwsv sets a bit in word 1, fails that test and
    // ends in the refusal that follows.
    const cfg_pm_t power{pg3_pwsv, pg3_spdwnmt, pg3_pwoff, pg3_pwoffmt};
    // The attributes of the second option word, kept apart so that the data reduction form can
    // rule them out together.
    const cfg_pm_t pool2{pg2_pmm, pg2_tier, pg2_vcapr, pg2_ths, pg2_ifc, pg2_ope, pg2_sts};
    // -ppwsv y also leaves its mark in the first word.
    if (cfg_has(r, pg3_pwsv) && cfg_given_only(r, {pg1_pid, pg1_bit}, cfg_words({0})) && r.param_set[1] == 0 &&
        cfg_given_only(r, power, cfg_words({2}))) {
        set_pool_power(prog, r, c);
        return;
    }
    // A power option still present here was mixed with something else, or came without pwsv.
    if (cfg_given_any(r, power)) {
        cfg_refuse(c, EX_INVARG,
                   "%s: must be specified one for only '-p%s <%s> or -p%s <tier#> or -p%s <y/n> or -p%s <dedup/off> "
                   "or -p%s <spdwn/n> ...'.\n",
                   prog, "sts", "nml", "tier", "ifc", "drd", "spdwn");
        return;
    }
    // Besides the pool ID, data reduction accepts LDEVs, MP numbers and SSIDs; set_pool_drd checks
    // how their counts agree.
    if (cfg_has(r, pg3_drd)) {
        if (cfg_given_only(r, {pg1_pid, pg1_ldev}, cfg_words({0})) && !cfg_given_any(r, pool2) &&
            cfg_given_only(r, {pg3_drd, pg3_amp, pg3_assid}, cfg_words({2})))
            set_pool_drd(prog, r, c);
        else
            cfg_refuse(c, EX_INVARG,
                       "%s: must be specified one for only '-p%s <%s> or -p%s <tier#> or -p%s <y/n> or -p%s "
                       "<dedup/off>...'.\n",
                       prog, "sts", "nml", "tier", "ifc", "drd");
        return;
    }
    if (cfg_has(r, pg2_ope)) {
        // ope is itself one of attrs, so a count of 1 means that no other attribute came with it.
        // The word 0 test also keeps out LDEVs.
        if (cfg_count(cfg_given(r, attrs)) != 1 || !cfg_given_only(r, {pg1_pid}, cfg_words({0}))) {
            cfg_refuse(c, EX_INVARG,
                       "%s: must be specified one for only '-p%s <%s> or -p%s <tier#> or -p%s <y/n> or -p%s "
                       "<fmt>...'.\n",
                       prog, "sts", "nml", "tier", "ifc", "ope");
        } else if (r.ope_type != OPE_FMT) {
            cfg_refuse(c, EX_INVARG, "%s: must be specified only '-p%s %s'.\n", prog, "ope", "fmt");
        } else {
            cfg_level(c.min_micro, MICRO_POOL);
            // Formatting asks for the capability of adding to a pool, not the one for changing its
            // settings.
            c.cap1 = CAP_POOL_ADD;
        }
        return;
    }
    // The power, drd and ope forms have all returned by now, so at least one of these six is
    // present and n is 1 or more.
    const cfg_pm_t six{pg2_pmm, pg2_tier, pg2_vcapr, pg2_ths, pg2_ifc, pg2_sts};
    const cfg_pm_t g = cfg_given(r, six);
    const int n = cfg_count(g);
    // What remains falls into three groups: sts alone, tier or ifc alone, or any mix of pmm, vcapr
    // and ths. So ths with vcapr is accepted although n is 2, while tier with ths matches no
    // branch and is refused at the end.
    if (cfg_has(r, pg2_sts) && n == 1) {
        // Each of the two accepted states needs its own capability; any other state fails with a
        // bare exit code and no message.
        if (r.ldev_status == STS_NML)
            c.cap1 = CAP_POOL_NML;
        else if (r.ldev_status == STS_SPS)
            c.cap1 = CAP_POOL_SET;
        else
            c.rc = EX_INVARG;
    } else if ((cfg_has(r, pg2_tier) || cfg_has(r, pg2_ifc)) && n == 1) {
        cfg_level(c.min_micro, MICRO_POOL);
        c.cap1 = CAP_POOL_SET;
    } else if (n > 0 && !cfg_given_any(r, {pg2_tier, pg2_ifc, pg2_sts})) {
        c.cap1 = CAP_POOL_SET;
    } else {
        cfg_refuse(c, EX_INVARG, "%s: must be specified one for only '-p%s <%s> or -p%s <tier#> or -p%s <y/n>...'.\n",
                   prog, "sts", "nml", "tier", "ifc");
    }
}

// Serves both mon pool and reloc pool. kMonPool sees to it that -pope is present; this rule looks
// at its value and accepts start and stop only.
void rule_mon_pool(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (r.ope_type != OPE_START && r.ope_type != OPE_STOP)
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s %s' or '-p%s %s' for this operation.\n", prog, "ope", "start",
                   "ope", "stop");
}

// ---- Journals ----

void rule_del_jnl(const char *, ppcfgreq_t &r, cfg_rule_t &) {
    // Works like rule_del_pool: naming LDEVs changes the request from deleting the journal to
    // taking volumes out of it. The journal ID is demanded by kDelJnl.
    if (cfg_has(r, pg1_ldev)) {
        r.cmd_code = CFG_CC_DEL_JNL_VOLUMES;   // journal volumes leave the journal
        r.ldev_ctx_action = CTX_USE;
    }
}

// qry jnl and qry jnlt: the options view, or the guard view's tables.
void rule_qry_jnl(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Here the guard view asks for a model level, whereas the pool queries ask for a micro level.
    if (!cfg_has(r, pg1_key)) {
        c.to_guard = 1;
        c.guard_kind = r.cmd_code == CFG_CC_QRY_JNLT ? VIEW_JNLT : VIEW_JNL;
        cfg_level(c.min_model, LEVEL_GUARD_JNL);
    } else if (r.pkey == CFG_KEY_OPT) {
        // Both commands end in the same code, so the options view no longer knows whether qry jnl
        // or qry jnlt was typed.
        r.cmd_code = CFG_CC_QRY_JNL_OPT;
        cfg_level(c.min_model, LEVEL_CFG);
    } else {
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>' for querying.\n", prog, "key", "opt");
    }
}

// set jnl: the command-device form and the MP form stand alone.
void rule_set_jnl(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // All the options that the command-device form excludes. mun is not among them, so it may
    // accompany either form.
    const cfg_pm_t others{pg2_dow,
                          pg2_pbw,
                          pg2_ttype,
                          pg2_cachmd,
                          pg2_mp,
                          pg1_cpsz,
                          pg5_path_blocked_watch_transfer,
                          pg5_transfer_speed,
                          pg5_entire_copy};
    // Turning the command device off takes no LDEV: y with an LDEV passes, n with one is refused.
    if (cfg_has(r, pg1_cmddev) && (cfg_given_any(r, others) || (r.cmddev_on == 0 && cfg_has(r, pg1_ldev)))) {
        cfg_refuse(c, EX_INVARG, "%s: must be specified one for only '-p%s y [-p%s <ldev#>]' or '-p%s n'.\n", prog,
                   "cmddev", "ldev", "cmddev");
        return;
    }
    if (cfg_has(r, pg2_mp)) {
        // mp is in the list itself, so it accounts for one; a count of 2 means another setting
        // came with it.
        if (cfg_count(cfg_given(r, others)) > 1) {
            cfg_refuse(c, EX_INVARG, "%s: must be specified one for only '-p%s <MP#>'.\n", prog, "mp");
            return;
        }
        // Needed in addition to the journal capability that the table row puts in cap1.
        c.cap2 = CAP_MP;
    }
    // The array's copy pace: 1 slow (also when none was given), 2 medium, 3 fast.
    r.copy_speed = r.copy_speed > 131 ? 3 : r.copy_speed == 131 ? 2 : 1;
}

// ---- Quorum disks ----

void rule_set_qrm(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The limit is exclusive: 6553599 is the last value accepted. The message divides by 100 to
    // show the bound in seconds, 65536. That a time was given at all is checked by kSetQrm.
    if (r.time_out < 0 || r.time_out >= QRM_TIME_END)
        cfg_refuse(c, EX_REQARG, "%s: requires '0 <= timeout < %d' as argument\n", prog, QRM_TIME_END / 100);
}

// ---- Cache partitions ----

void rule_qry_clpr(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Without a key the query keeps its code and needs nothing more than the level in its row.
    if (!cfg_has(r, pg1_key)) return;
    if (r.pkey == CFG_KEY_DCR)
        r.cmd_code = CFG_CC_QRY_CLPR_DCR;
    else
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s dcr' for querying.\n", prog, "key");
}

// set clpr: names, sizes or the cache residency of a partition (form A), or
// an LDEV or group moved into it (form B).
void rule_set_clpr(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Shared by two refusals: a request that fits neither form, and a DCR size without an
    // automatic request ID.
    auto first = [&]() {
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <clpr#>' and '-p%s <ldev#> or -p%s <gno-sgno> or -p%s <gno-sgno>' or -p%s "
                   "<clpr name> or -p%s <cache size> or -'p%s <cache size> -prequest_id auto' for setting.\n",
                   prog, "clpr", "ldev", "rgrp", "egrp", "name", "cache_size", "dcr_size");
    };
    const cfg_pm_t groups{pg1_ldev, pg2_rgrp, pg2_egrp};
    const cfg_pm_t sizes{pg1_name, pg4_cache_size, pg4_resident_cache_size, pg6_dcr_size};
    const bool clpr = cfg_has(r, pg2_clpr);
    // Form A needs the partition and at least one name or size, and the test over all eight words
    // shuts out everything else but a request ID.
    const bool form_a =
        clpr && cfg_given_any(r, sizes) &&
        cfg_given_only(r, {pg2_clpr, pg1_name, pg4_cache_size, pg4_resident_cache_size, pg6_dcr_size, pg5_request_id},
                       cfg_words({0, 1, 2, 3, 4, 5, 6, 7}));
    // Form B excludes the sizes, so the two forms can never both hold.
    const bool form_b = clpr && cfg_given_any(r, groups) && !cfg_given_any(r, sizes);
    if (!form_a && !form_b) first();
    const bool dcr = cfg_has(r, pg6_dcr_size);
    if (!dcr) {
        // Moving something takes exactly one kind of object; an LDEV together with a parity group
        // counts as 2 and is refused. Form A skips this, as it always has one of sizes.
        if (!cfg_given_any(r, sizes) && cfg_count(cfg_given(r, groups)) != 1)
            cfg_refuse(
                c, EX_INVARG,
                "%s: must be specified one from '-p%s <ldev#> or -p%s <gno-sgno> or -p%s <gno-sgno>' for setting.\n",
                prog, "ldev", "rgrp", "egrp");
    } else if (c.rc == 0 && (!(cfg_has(r, pg5_request_id) && r.reqid_auto) || cfg_given_any(r, groups))) {
        // A DCR size can only belong to form A, so what is lacking here is '-prequest_id auto'.
        // Testing c.rc first avoids repeating the same message for a request already refused
        // above.
        first();
    }
    // 38 is also the capability in the reg clpr row and covers form A; moving an LDEV or group
    // needs 40. The || binds tighter than the ?:, so the whole condition selects the number.
    c.cap1 = dcr || cfg_given_any(r, sizes) ? 38 : 40;
}

// ---- The tables ----

using T = cfg_test;

// No source at all is valid and means the whole pool. The resource group ID that reg pool accepts
// beside a group is not accepted for deletion.
constexpr cfg_check_t kDelPool[] = {
    {T::at_most_one,
     {pg1_ldev, pg2_rgrp, pg2_egrp},
     EX_REQARG,
     "%s: requires '-p%s <LDEV#> or -p%s <gno-sgno> or -p%s <gno-sgno>' or nothing for registering.",
     {"ldev", "rgrp", "egrp"}},
    {T::none,
     {pg2_rgid},
     EX_REQARG,
     "%s: requires '-p%s <LDEV#> or -p%s <gno-sgno> or -p%s <gno-sgno>' or nothing for registering.",
     {"ldev", "rgrp", "egrp"}},
    {T::all, {pg1_pid}, EX_REQARG, "%s: requires '-p%s <pool ID#>' for deleting.", {"pid"}},
};
// Used by two rows, mon pool and reloc pool, so a change here affects both commands.
constexpr cfg_check_t kMonPool[] = {
    {T::all,
     {pg1_pid, pg2_ope},
     EX_REQARG,
     "%s: requires '-p%s <pool ID#>' and '-p%s <%s/%s>' for this operation.",
     {"pid", "ope", "start", "stop"}},
};
constexpr cfg_check_t kRegJnl[] = {
    {T::all,
     {pg1_jid, pg1_ldev},
     EX_REQARG,
     "%s: requires '-p%s <journal ID#>' and '-p%s <ldev#>...' for registering.",
     {"jid", "ldev"}},
};
// LDEVs are not required because their absence is what tells rule_del_jnl to delete the journal
// itself.
constexpr cfg_check_t kDelJnl[] = {
    {T::all, {pg1_jid}, EX_REQARG, "%s: requires '-p%s <journal ID#>' for deleting.", {"jid"}},
};
constexpr const char *kSetJnlMsg =
    "%s: requires '-p%s <journal ID#>' and '[-p%s <time>][-p%s <y/n>][-p%s <type>][-p%s <size>]' or '[-p%s "
    "<mun>][-p%s <time>][-p%s <y/n>][-p%s <size>][-%s <speed>][-%s <y/n>]' or '-p%s <MP#>' or '[-p%s <mun]-%s {y "
    "[-p%s <ldev#>]| n}' for setting.";
// The words fill the message by position: 15 words for the 15 placeholders that follow the program
// name, leaving the sixteenth element null. cpsz and mun appear twice because the text mentions
// them twice. Adding a placeholder to the text means inserting its word at the same place here.
constexpr std::array<const char *, 16> kSetJnlWords = {"jid",         "dow",
                                                       "cachmd",      "ttype",
                                                       "cpsz",        "mun",
                                                       "pbw",         "path_blocked_watch_transfer",
                                                       "cpsz",        "transfer_speed",
                                                       "entire_copy", "mp",
                                                       "mun",         "cmddev",
                                                       "ldev"};
// A journal ID alone changes nothing, so at least one setting must come with it. mun is not
// counted as a setting. How the settings may be combined is left to rule_set_jnl.
constexpr cfg_check_t kSetJnl[] = {
    {T::all, {pg1_jid}, EX_REQARG, kSetJnlMsg, kSetJnlWords},
    {T::any,
     {pg2_dow, pg2_pbw, pg2_ttype, pg2_cachmd, pg2_mp, pg1_cpsz, pg1_cmddev, pg5_path_blocked_watch_transfer,
      pg5_transfer_speed, pg5_entire_copy},
     EX_REQARG,
     kSetJnlMsg,
     kSetJnlWords},
};
constexpr const char *kRegQrmMsg = "%s: requires '-p%s <QRDID>' and '-p%s <serial#> <id> 0' and '-p%s auto'.";
// The three checks share one message: everything required is there, nothing else is there, and the
// request ID is auto. An LDEV is tolerated by the second check without being required by the
// first.
constexpr cfg_check_t kRegQrm[] = {
    {T::all, {pg1_jid, pg2_cu, pg5_request_id}, EX_REQARG, kRegQrmMsg, {"jid", "cuf", "request_id"}},
    {T::only, {pg1_jid, pg1_ldev, pg2_cu, pg5_request_id}, EX_REQARG, kRegQrmMsg, {"jid", "cuf", "request_id"}},
    {T::auto_id, {}, EX_REQARG, kRegQrmMsg, {"jid", "cuf", "request_id"}},
};
constexpr const char *kDelQrmMsg = "%s: requires '-p%s <QRDID>' and '-p%s auto'.";
// Same pattern as kRegQrm, but with no LDEV tolerated.
constexpr cfg_check_t kDelQrm[] = {
    {T::all, {pg1_jid, pg5_request_id}, EX_REQARG, kDelQrmMsg, {"jid", "request_id"}},
    {T::only, {pg1_jid, pg5_request_id}, EX_REQARG, kDelQrmMsg, {"jid", "request_id"}},
    {T::auto_id, {}, EX_REQARG, kDelQrmMsg, {"jid", "request_id"}},
};
// There is no check that demands the ID, so a query without one is accepted.
constexpr cfg_check_t kQryQrm[] = {
    {T::only, {pg1_jid}, EX_REQARG, "%s: can only designate '-p%s <QRDID>'.", {"jid"}},
};
// Only presence is tested here; the range of the timeout is checked in rule_set_qrm.
constexpr cfg_check_t kSetQrm[] = {
    {T::all, {pg1_jid, pg1_time}, EX_REQARG, "%s: requires '-p%s <QRDID> and -p%s <timeout>'.", {"jid", "time"}},
};
// Split into two checks so that a missing LDEV gets a message of its own.
constexpr cfg_check_t kRelocQrm[] = {
    {T::all, {pg1_jid}, EX_REQARG, "%s: requires '-p%s <QRDID>'.", {"jid"}},
    {T::all, {pg1_ldev}, EX_REQARG, "%s: requires '-p%s <ldev#>' for relocating.", {"ldev"}},
};
constexpr const char *kRegClprMsg = "%s: requires '-p%s <clpr#>' and '-p%s <cache size>' for setting.";
// The second check looks at words 0, 1 and 3 only, which are the words holding the options it
// allows: the name in word 0, the partition in word 1 and the sizes in word 3.
constexpr cfg_check_t kRegClpr[] = {
    {T::all, {pg2_clpr, pg4_cache_size}, EX_REQARG, kRegClprMsg, {"clpr", "cache_size"}},
    {T::only,
     {pg2_clpr, pg4_cache_size, pg4_resident_cache_size, pg4_resident_extent, pg1_name},
     EX_REQARG,
     kRegClprMsg,
     {"clpr", "cache_size"},
     cfg_words({0, 1, 3})},
};
// The allowed list is empty, so nothing may be set in words 0, 2 and 3. Word 1 is left out because
// the partition number required by the first check lives there.
constexpr cfg_check_t kDelClpr[] = {
    {T::all, {pg2_clpr}, EX_REQARG, "%s: requires '-p%s <clpr#>' for setting.", {"clpr"}},
    {T::only, {}, EX_REQARG, "%s: requires '-p%s <clpr#>' for setting.", {"clpr"}, cfg_words({0, 2, 3})},
};

// Rows for set pool and set clpr have no cap1 because their rules choose it per form, and the pool
// and journal queries have no level because it depends on the view. Moving a quorum disk carries
// both 115 and 116, the numbers of registering and of deleting one. Designated initialisers must
// stay in the order in which the fields are declared.
constexpr cfg_rule_row_t kPool[] = {
    {.code = CFG_CC_REG_JNL, .checks = kRegJnl, .cap1 = CAP_JNL, .level = LEVEL_CFG, .ldev_ctx = CTX_USE},
    {.code = CFG_CC_REG_POOL,
     .rule = rule_reg_pool,
     .cap1 = CAP_POOL_ADD,
     .level = LEVEL_CFG,
     .max_name = POOL_NAME_MAX},
    {.code = CFG_CC_REG_POOLA,
     .rule = rule_reg_pool,
     .cap1 = CAP_POOL_ADD,
     .level = LEVEL_CFG,
     .max_name = POOL_NAME_MAX},
    {.code = CFG_CC_REG_POOLS,
     .rule = rule_reg_pool,
     .cap1 = CAP_POOL_ADD,
     .level = LEVEL_CFG,
     .max_name = POOL_NAME_MAX},
    {.code = CFG_CC_REG_CLPR, .checks = kRegClpr, .cap1 = 38},
    {.code = CFG_CC_REG_QRM, .checks = kRegQrm, .cap1 = 115},
    {.code = CFG_CC_DEL_JNL, .rule = rule_del_jnl, .checks = kDelJnl, .cap1 = CAP_JNL, .level = LEVEL_CFG},
    {.code = CFG_CC_DEL_POOL, .rule = rule_del_pool, .checks = kDelPool, .cap1 = CAP_POOL_DEL, .level = LEVEL_CFG},
    {.code = CFG_CC_DEL_CLPR, .checks = kDelClpr, .cap1 = 39},
    {.code = CFG_CC_DEL_QRM, .checks = kDelQrm, .cap1 = 116},
    {.code = CFG_CC_QRY_JNL, .rule = rule_qry_jnl},
    {.code = CFG_CC_QRY_JNLT, .rule = rule_qry_jnl},
    {.code = CFG_CC_QRY_POOL, .rule = rule_qry_pool},
    {.code = CFG_CC_QRY_POOLA, .rule = rule_qry_poola},
    {.code = CFG_CC_QRY_POOLS, .rule = rule_qry_pool},
    {.code = CFG_CC_QRY_CLPR, .rule = rule_qry_clpr, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_QRM, .checks = kQryQrm},
    {.code = CFG_CC_SET_JNL, .rule = rule_set_jnl, .checks = kSetJnl, .cap1 = CAP_JNL, .level = LEVEL_CFG},
    {.code = CFG_CC_SET_POOL, .rule = rule_set_pool},
    {.code = CFG_CC_SET_CLPR, .rule = rule_set_clpr, .level = LEVEL_CFG, .ldev_ctx = CTX_USE},
    {.code = CFG_CC_SET_QRM, .rule = rule_set_qrm, .checks = kSetQrm, .cap1 = 50},
    {.code = CFG_CC_MON_POOL,
     .rule = rule_mon_pool,
     .checks = kMonPool,
     .cap1 = 107,
     .level = LEVEL_CFG,
     .micro = MICRO_POOL},
    {.code = CFG_CC_RELOC_POOL,
     .rule = rule_mon_pool,
     .checks = kMonPool,
     .cap1 = 107,
     .level = LEVEL_CFG,
     .micro = MICRO_POOL},
    {.code = CFG_CC_RELOC_QRM, .checks = kRelocQrm, .cap1 = 115, .cap2 = 116},
};

}   // namespace

// The only name here with a use outside the unnamed namespace. A const object at namespace scope
// has internal linkage unless an earlier declaration makes it extern, so it depends on being
// declared in an included header.
const cfg_rule_table_t cfg_rules_pool = cfg_table(kPool);
