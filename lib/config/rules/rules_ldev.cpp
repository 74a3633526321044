// The rules of the volume objects: LDEVs, copy and LDEV groups, resource
// groups and snapshots. Rows whose checks are plain needs are data; the rules
// below tell a command's forms apart.
#include <cstdio>
#include <cstring>

#include "config/rules/rulebase.h"
#include "config/base/cfglook.h"
#include "driver/ctlmain.h"
#include "platform/excodes.h"

namespace {

// Model levels for c.min_model, and micro levels for c.min_micro below. A rule passes them through
// cfg_level when a form needs them; a table row sets them as .level and .micro when they hold for
// the command in all its forms.
constexpr int LEVEL_CFG = 18;
constexpr int LEVEL_CYL = 20;            // sizes in cylinders, and the newer settings
constexpr int MICRO_ASYNC = 13, MICRO_EXTEND = 11, MICRO_SNAP = 14;
constexpr int LONG_NAME = 32;
constexpr int POOL_LAST = 127;            // a higher pool number is no pool of the pool-volume form
// This is 2^33 blocks. At 512 bytes a block that makes 4398046511104 bytes, which is 4 TiB.
constexpr int64_t BLOCKS_4TIB = 8589934592LL;
constexpr int LOCK_WAIT = 720000;         // 7200 s in 10 ms units
constexpr int OPE_INIT_SAVING = 64;       // -pope initialize_capacity_saving
constexpr int STS_NML = 1;
// These are the values of the context actions: the rows give them as .ldev_ctx and .port_ctx, and
// the rules assign them to ldev_ctx_action, port_ctx_action and hgrp_ctx_action.
constexpr int CREATE = 10, USE = 11, DELETE = 12, QUERY = 13;
// Only the operations that rule_set_snap tells apart have a name here. Another value of cpop is
// not refused for its number; it falls into that rule's last branch and is judged by its selection
// form.
enum { CPOP_SNAPSHOT = 1, CPOP_RENAME = 4, CPOP_DELETE_GARBAGE = 6, CPOP_STOP_DELETING_GARBAGE = 7 };
constexpr int QOS_GRP = 2;                // -pmonitor_type qos_grp

// The word itself must be present: without -prequest_id the result is false, whatever request_id
// and reqid_auto hold. With it, either the auto value or the flag is enough.
bool req_auto(const ppcfgreq_t &r) {
    return cfg_has(r, pg5_request_id) && (r.request_id == CFG_REQID_AUTO || r.reqid_auto);
}
bool sel_in(const ppcfgreq_t &r, std::initializer_list<int> forms) {
    for (int f : forms)
        if (r.sel_form == f) return true;
    return false;
}
// The words are zero-based indexes into param_set, while the pgN names count from one, so index 4
// is the pg5 group. The usual list {1, 2, 3, 5, 6} therefore leaves the pg1 and pg5 groups for the
// caller to check by mask.
bool empty_words(const ppcfgreq_t &r, std::initializer_list<int> words) {
    for (int w : words)
        if (r.param_set[w]) return false;
    return true;
}
// Only the mask part of each bit is kept and its group is lost. The bits of one call must
// therefore come from one pgN group, and the result may only be compared with the param_set word
// of that group.
uint32_t mask_of(std::initializer_list<cfg_pbit_t> bits) {
    uint32_t m = 0;
    for (auto b : bits) m |= b.mask;
    return m;
}

// ---- ldev ----

void rule_reg_ldev(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The word is dropped before anything else because the ALU, SLU and explicit-LDEV checks
    // compare the pg5 group with exact masks that do not list it. Left set, it would make those
    // requests fail.
    cfg_clear(r, pg5_supportautoldev);
    const bool pid = cfg_has(r, pg1_pid), ldev = cfg_has(r, pg1_ldev), size = cfg_has(r, pg1_size);
    // Here -ppid must name a pool proper; the snap value in pool_id counts as no pool for this
    // word.
    if (cfg_has(r, pg6_ldevese) && (!pid || r.pool_id == CFG_POOL_SNAP))
        return cfg_refuse(c, EX_REQARG, "%s: -p%s <LDEV#> must be specified with -p%s <PID>.\n", prog, "ldevese",
                          "pid");
    const bool alu = cfg_has(r, pg5_alu), slu = cfg_has(r, pg5_slu);
    if (alu && slu)
        return cfg_refuse(c, EX_REQARG, "%s: must be specified one from '-p%s 0 or -p%s 0' for making.\n", prog, "alu",
                          "slu");
    if (alu || slu) {
        // These are the words of the first group that the form may carry. An ALU takes -pldev
        // alone, while an SLU also takes its pool and size, so a -psize given with -palu leaves a
        // bit outside the mask and is refused.
        const uint32_t p1 = mask_of(alu ? std::initializer_list<cfg_pbit_t>{pg1_ldev}
                                        : std::initializer_list<cfg_pbit_t>{pg1_ldev, pg1_pid, pg1_size});
        const uint32_t p5 = pg5_request_id.mask | (alu ? pg5_alu.mask : pg5_slu.mask);
        // The form is matched exactly: an explicit LDEV number, -prequest_id auto, no stray bit in
        // the pg1 and pg5 groups, and the other groups empty. A new option for ALU or SLU must be
        // added to p1 or p5, or it will be refused here.
        bool ok = ldev && !r.ldev_auto && req_auto(r) && !(r.param_set[0] & ~p1) && !(r.param_set[4] & ~p5) &&
                  empty_words(r, {1, 2, 3, 5, 6}) && !r.iscsi_set;
        // An SLU also needs its pool and size, and the pool must be 127 or lower. Pool 128 is
        // refused here, although the ordinary form below accepts it with another capability.
        if (slu) ok = ok && pid && r.pool_id <= POOL_LAST && size;
        if (!ok) {
            if (alu)
                return cfg_refuse(c, EX_REQARG,
                                  "%s: requires '-p%s <ldev#> -p%s 0 -p%s auto' for registering ALU LDEV.\n", prog,
                                  "ldev", "alu", "request_id");
            return cfg_refuse(c, EX_REQARG,
                              "%s: requires '-p%s <ldev#> -p%s 0 -p%s auto -p%s <pool#> -p%s <size>' for registering "
                              "SLU LDEV.\n",
                              prog, "ldev", "slu", "request_id", "pid", "size");
        }
        // The command is narrowed to its own code, since one registering command covers the ALU,
        // the SLU and the ordinary LDEV.
        r.cmd_code = alu ? CFG_CC_REG_LDEV_ALU : CFG_CC_REG_LDEV_SLU;
        c.cap1 = alu ? 125 : 69;
        // Both forms go on marked as pool volumes, with pg1_pool_ldev standing in for pg1_pid. An
        // ALU request had no -ppid, as the mask above excludes it, so for it the clear changes
        // nothing.
        cfg_set(r, pg1_pool_ldev);
        cfg_clear(r, pg1_pid);
    } else {
        const uint32_t p5_explicit = pg5_request_id.mask | pg5_ldev_range.mask;
        // Three ways pass: no -pldev at all, which leaves the matter to the next check; -pldev
        // auto together with -prequest_id auto; or an explicit number with at most -prequest_id
        // and -pldev_range from the pg5 group and no -prgid. So -pldev auto without -prequest_id
        // auto is refused, as is -pldev 100 with -prgid.
        const bool one_way = !ldev || (r.ldev_auto && req_auto(r)) ||
                             (!r.ldev_auto && !(r.param_set[4] & ~p5_explicit) && !cfg_has(r, pg2_rgid));
        if (!one_way) {
            static const char *const words[] = {"ldev", "ldevfc", "ldev", "request_id", "rgid", "ldev_range",
                                                "supportautoldev"};
            return cfg_refuse_words(c, EX_REQARG, prog,
                                    "%s: must be specified one from '-p%s <ldev#>' or '-p%s <ldev#>' or '-p%s auto -p%s "
                                    "auto [-p%s <resource group ID>] [-p%s <range of LDEV#>] -p%s' for making.",
                                    words);
        }
        const bool rgrp = cfg_has(r, pg2_rgrp), egrp = cfg_has(r, pg2_egrp), vldev = cfg_has(r, pg2_vldev);
        const bool any_ldev = ldev || cfg_has(r, pg1_ldevfc) || cfg_has(r, pg6_ldevese);
        // A new LDEV needs a source (a group, a pool or a virtual LDEV), a number given by one of
        // three words, and a size. With -pvldev the size is not asked for, and the check further
        // down forbids it.
        if (!((rgrp || egrp || vldev || pid) && any_ldev && (size || vldev))) {
            static const char *const words[] = {"rgrp", "egrp", "pid", "pid", "snap", "ldev", "size", "ldev", "vldev"};
            return cfg_refuse_words(c, EX_REQARG, prog,
                                    "%s: requires '-p%s <gno-sgno> or -p%s <gno-sgno> or -p%s <pid> or -p%s %s' and "
                                    "'-p%s <ldev#>' and '-p%s <size>', or '-p%s <ldev#> and -p%s <ldev#>' for making.",
                                    words);
        }
        // The test above is content with more than one source, so a pool given with another
        // source, or -pvldev given with a group, has to be turned away separately.
        if ((pid && (rgrp || egrp || vldev)) || ((rgrp || egrp) && vldev)) {
            static const char *const words[] = {"rgrp", "egrp", "pid", "pid", "snap", "vldev"};
            return cfg_refuse_words(c, EX_INVARG, prog,
                                    "%s: must be specified one from '-p%s <gno-sgno> or -p%s <gno-sgno> or -p%s <pid> or "
                                    "-p%s %s or -p%s <ldev#>' for making.",
                                    words);
        }
        // The need test accepts either word and so lets both through together; this is where the
        // pair is refused.
        if (vldev && size)
            return cfg_refuse(c, EX_INVARG,
                              "%s: must be specified one from '-p%s <ldev#> or -p%s <size>' for making.\n", prog,
                              "vldev", "size");
        // The mode and the priority only qualify a capacity saving setting, so without -pdrd there
        // is nothing for them to apply to.
        if ((cfg_has(r, pg1_cpsz) || cfg_has(r, pg3_ddmd)) && !cfg_has(r, pg3_drd))
            return cfg_refuse(c, EX_INVARG,
                              "%s: requires '-p%s <off/com/drd>' for setting '-p%s <cap/perf>' or '-p%s <priority>' on "
                              "registering.\n",
                              prog, "drd", "ddmd", "cpsz");
        if (cfg_has(r, pg7_compression_acceleration) && !(cfg_has(r, pg3_drd) && req_auto(r)))
            return cfg_refuse(c, EX_REQARG,
                              "%s: -p%s <compression mode> must be specified with -p%s {%s|%s} -p%s auto.\n", prog,
                              "compression_acceleration", "drd", "ddup", "comp", "request_id");
        // The capability follows the source. The constant pid was read at the top, so it still
        // tells the truth after pg1_pid is cleared below.
        if (!pid) {
            c.cap1 = 48;
        } else if (r.pool_id > POOL_LAST) {
            // A pool above 127 keeps pg1_pid and loses the pool-volume mark, and its number is set
            // to 0. The comparison with POOL_LAST has to come first, since the number is gone
            // afterwards. For example, pool 200 ends with pool_id 0 and capability 72.
            cfg_clear(r, pg1_pool_ldev);
            r.pool_id = 0;
            c.cap1 = 72;
        } else {
            // An ordinary pool keeps its number, and the request is marked by pg1_pool_ldev in
            // place of pg1_pid. For example, pool 5 ends with pool_id 5 and capability 69.
            cfg_set(r, pg1_pool_ldev);
            cfg_clear(r, pg1_pid);
            c.cap1 = 69;
        }
        // This is a notice on standard output and not a refusal. The limit is in blocks, so it is
        // only compared when size_unit is 0. Exactly 8589934592 blocks prints nothing; one block
        // more does.
        if (size && r.size_unit == 0 && r.capacity > BLOCKS_4TIB)
            ctl_say(stdout,
                    "%s: Please check if LDEV over 4TB will be used for Replication Products, and then check the "
                    "supported capacity.\n",
                    prog);
    }
    // Only an accepted request gets this far, because each refusal above returns. The ALU, SLU and
    // ordinary forms share these last settings.
    c.max_name = LONG_NAME;
    r.ldev_ctx_action = CREATE;
    // A size in another unit than blocks needs the higher level. An ALU has no size and so stays
    // at LEVEL_CFG.
    cfg_level(c.min_model, size && r.size_unit != 0 ? LEVEL_CYL : LEVEL_CFG);
}

void rule_del_ldev(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (cfg_has(r, pg5_allow_delete_aluslu) || cfg_has(r, pg5_request_id)) {
        // Equality with the -pldev mask, not just its presence, means that a second word of the
        // first group refuses the request. The second group must be empty too, which keeps -pope
        // out of this form.
        const bool ok = r.param_set[0] == pg1_ldev.mask && !r.ldev_auto && req_auto(r) &&
                        !(r.param_set[4] & ~(pg5_allow_delete_aluslu.mask | pg5_request_id.mask)) &&
                        empty_words(r, {1, 2, 3, 5, 6}) && !r.iscsi_set;
        if (!ok)
            return cfg_refuse(c, EX_REQARG, "%s: must be specified one from '-p%s 0 [-p%s auto]' or '-p%s %s'.\n", prog,
                              "allow_delete_aluslu", "request_id", "ope", "initialize_capacity_saving");
        // When both words are given, -pallow_delete_aluslu decides the code; the other code is for
        // -prequest_id by itself.
        r.cmd_code = cfg_has(r, pg5_allow_delete_aluslu) ? CFG_CC_DEL_LDEV_ALUSLU : CFG_CC_DEL_LDEV_ALUSLU_REQID;
    }
    // The form above demands an empty second group, where -pope lives, so a request accepted there
    // does not come through here and have its code overwritten.
    if (cfg_has(r, pg2_ope)) {
        if (r.ope_type != OPE_INIT_SAVING)
            return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s %s' for async deletion.\n", prog, "ope",
                              "initialize_capacity_saving");
        r.cmd_code = CFG_CC_DEL_LDEV_ASYNC;
    }
    // This looks at cmd_code after the two blocks above may have rewritten it, so it must stay
    // last. The ALU/SLU code fills cap1 to cap3, while plain deletion, the asynchronous one and
    // the request-id one fill the alternative fields.
    if (r.cmd_code == CFG_CC_DEL_LDEV_ALUSLU) {
        c.cap1 = 49;
        c.cap2 = 70;
        c.cap3 = 126;
    } else {
        c.alt_cap1 = 49;
        c.alt_cap2 = 70;
        c.alt_cap3 = 73;
    }
}

void rule_qry_ldev(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool key = cfg_has(r, pg1_key);
    // The -pldev_naa word stays only when no key is given or the key is the NAA one; with another
    // key it is silently dropped, not refused.
    if (key && r.pkey != CFG_KEY_NAA) cfg_clear(r, pg6_ldev_naa);
    if (key && r.pkey == CFG_KEY_ACCESS_ATTRIBUTE) {
        const bool name = cfg_has(r, pg1_name), ldev = cfg_has(r, pg1_ldev);
        // When the request walks a group, both the name and an LDEV must be present. Otherwise
        // exactly one of them must be: for two booleans != means one but not both, so name alone
        // passes and name with -pldev fails.
        const bool pair = (r.run_flags & CFG_RF_GROUP) ? (name && ldev) : (name != ldev);
        const uint32_t p1 = mask_of({pg1_name, pg1_ldev, pg1_cnt, pg1_key});
        // A second name is refused as well, since only one device group can be asked about.
        if (!pair || (r.param_set[0] & ~p1) || r.param_set[1] || r.param_set[2] || r.name2[0])
            return cfg_refuse(c, EX_REQARG,
                              "%s: -p%s requires '-p%s <device grp naming>' or '-p%s <ldev#>' for querying.\n", prog,
                              "access_attribute", "name", "ldev");
        if (name && strlen(r.name) > size_t(LONG_NAME))
            return cfg_refuse(c, EX_INVARG, "%s: '-p%s <naming strings>' must be specified within %d characters\n",
                              prog, "name", LONG_NAME);
        // This key has to finish here, because its name form carries no -pldev and would be
        // refused by the next check.
        return;
    }
    if (!cfg_has(r, pg1_ldev))
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <ldev#>' or '-d%s <device file>' for querying.\n", prog,
                          "ldev", "ldev");
    // A query without a key is complete once it has its LDEV.
    if (!key) return;
    switch (r.pkey) {
    case CFG_KEY_FRNT: case CFG_KEY_FRNTP: case CFG_KEY_RGRP: case CFG_KEY_ELUN: case CFG_KEY_PWSV:
    case CFG_KEY_ACCESS_ATTRIBUTE: case CFG_KEY_SOFTWARE_SAVING: case CFG_KEY_NAA: case CFG_KEY_QOS:
    case CFG_KEY_QOS_MONITOR: case CFG_KEY_DCR: case CFG_KEY_FRONT_END_NVME: case CFG_KEY_DEDUPE_COMPRESSION:
        return;
    default:
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s/%s/%s/%s/%s/...>' for querying.\n", prog, "key", "frnt",
                   "frntp", "rgrp", "elun", "pwsv");
    }
}

// The QoS parameters of set ldev, in the order they are looked at, with their words.
struct qos_param_t {
    cfg_pbit_t bit;
    // The option as the user types it, without the leading -p, which the message format adds.
    const char *word;
};
// The order decides which word a refusal names when several are given. The table must hold the
// same eight bits as the mask in rule_set_ldev: qos() searches it without an end test, so a bit
// that is in the mask but not here would run it past the last entry.
constexpr qos_param_t kQos[] = {
    {pg6_upper_target_io, "upper_target_io"},   {pg6_upper_target_mb, "upper_target_mb"},
    {pg6_upper_allow_time, "upper_allow_time"}, {pg6_lower_target_io, "lower_target_io"},
    {pg6_lower_target_mb, "lower_target_mb"},   {pg6_lower_allow_time, "lower_allow_time"},
    {pg6_response_priority, "response_priority"}, {pg6_response_allow_time, "response_allow_time"},
};

// The single attribute of set ldev: what it needs; false when the
// combination is none of the forms.
bool set_ldev_attribute(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The three masks keep only the words that count as attributes. Others, such as -pldev, -pjid
    // or -pforc, are masked out and so do not add to the count further down.
    const uint32_t p1 = r.param_set[0] & mask_of({pg1_name, pg1_ssw, pg1_cmddev, pg1_cpsz});
    const uint32_t p2 = r.param_set[1] & mask_of({pg2_ssid, pg2_mp, pg2_sts, pg2_cu, pg2_vcapr});
    const uint32_t p3 = r.param_set[2] & mask_of({pg3_ldev_name, pg3_inline, pg3_drd, pg3_ddmd});
    // With -pinline the function is done, before the words are counted.
    if (cfg_has(r, pg3_inline)) {
        cfg_level(c.min_model, LEVEL_CYL);
        return true;
    }
    // The capacity saving words may come together, with or without -pcpsz. For example, -pdrd,
    // -pddmd and -pcpsz make three words, which the count below would refuse, so this case has to
    // be taken first.
    const uint32_t cap_set = mask_of({pg3_drd, pg3_ddmd});
    if (p3 && !(p3 & ~cap_set) && !p2 && !(p1 & ~pg1_cpsz.mask)) {
        cfg_level(c.min_model, LEVEL_CYL);
        return true;
    }
    // A lone -pcpsz would pass the count of one, but the chain below has no branch for it and
    // would end in false. It therefore needs its own exit.
    if (!p3 && !p2 && p1 == pg1_cpsz.mask) {
        cfg_level(c.min_model, LEVEL_CYL);
        return true;
    }
    // The bits are counted over all three groups, so -pname with -pssid gives 2 and is refused
    // even though each group holds a single word. Past this point exactly one of p1, p2 and p3 is
    // nonzero, and it has one bit.
    const int n = __builtin_popcount(p1) + __builtin_popcount(p2) + __builtin_popcount(p3);
    if (n != 1) return false;
    if (p1 == pg1_name.mask) {
        c.max_name = LONG_NAME;
        c.cap1 = 92;
    } else if (p3 == pg3_ldev_name.mask) {
        // -pldev_name is accepted only along with -psupportautolun; without it the combination
        // counts as none of the forms.
        if (!cfg_has(r, pg5_supportautolun)) return false;
        // The name is moved into r.name, cut to 32 characters, and from here on gets the same
        // limit and capability as one given by -pname.
        snprintf(r.name, sizeof r.name, "%.*s", LONG_NAME, r.ldev_name);
        c.max_name = LONG_NAME;
        c.cap1 = 92;
    } else if (p1 == pg1_cmddev.mask) {
        c.cap1 = 57;
        cfg_level(c.min_model, LEVEL_CYL);
    } else if (p2 == pg2_sts.mask) {
        // Status values 5 to 10, both ends included, need capability 71 and a minimum micro level;
        // the others, among them the normal status 1, need only capability 51.
        if (r.ldev_status >= 5 && r.ldev_status <= 10) {
            c.cap1 = 71;
            cfg_level(c.min_micro, MICRO_ASYNC);
        } else {
            c.cap1 = 51;
        }
    } else if (p2 == pg2_vcapr.mask) {
        c.cap1 = 71;
    } else if (p2 == pg2_mp.mask) {
        c.cap1 = 41;
    } else if (p2 == pg2_ssid.mask) {
        c.cap1 = 48;
        cfg_level(c.min_model, LEVEL_CYL);
    } else if (p2 == pg2_cu.mask) {
        // A nonzero serial number also requires -pjid. Serial 0 does not, and it has a capability
        // of its own.
        if (r.cu_serial != 0) {
            if (!cfg_has(r, pg1_jid)) {
                cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <qid>' for setting.\n", prog, "jid");
                // The result is true although the request was refused: the combination itself is a
                // valid form, and false would make attribute() refuse a second time with the
                // message about mixed attributes.
                return true;
            }
            c.cap1 = 115;
        } else {
            c.cap1 = 116;
        }
    } else if (p1 == pg1_ssw.mask) {
        c.cap1 = 50;
        cfg_level(c.min_model, LEVEL_CYL);
    } else {
        return false;
    }
    return true;
}

// One set ldev request told apart by its form: each step checks its form
// and says whether the command goes on as a use of the LDEV (false: refused,
// or a form whose checks end with its capability).
struct set_ldev_t {
    const char *prog;
    ppcfgreq_t &r;
    cfg_rule_t &c;
    // Copies of the pg6 and pg7 groups. The with_auto flag does not cover these two, so the forms
    // that rely on it compare p6 and p7 themselves.
    uint32_t p6, p7;
    bool with_auto;    // -prequest_id auto and no words of the other groups
    bool only_ldev;    // -pldev the only word of the first group

    // -pcompression_acceleration of an LDEV or of a pool.
    bool compression() {
        const bool pid = cfg_has(r, pg1_pid), ldev = cfg_has(r, pg1_ldev);
        // This is tested first so that giving both targets gets its own message instead of the
        // general usage below.
        if (pid && ldev) {
            cfg_refuse(c, EX_REQARG, "%s: -p%s must be specified without -p%s <ldev#>.\n", prog, "pid", "ldev");
            return false;
        }
        // One target is needed and nothing else in the first group, no pg6 word, and no pg7 word
        // but this one. A request that also carries -pese fails on the last condition.
        if (!((pid || ldev) && !(r.param_set[0] & ~mask_of({pg1_pid, pg1_ldev})) && with_auto && !p6 &&
              !(p7 & ~pg7_compression_acceleration.mask))) {
            cfg_refuse(c, EX_REQARG,
                       "%s: requires {-p%s <ldev#> | -p%s <pid>} -p%s <compression mode> -p%s auto.\n", prog,
                       "ldev", "pid", "compression_acceleration", "request_id");
            return false;
        }
        c.cap1 = 71;
        cfg_level(c.min_micro, MICRO_ASYNC);
        return true;
    }

    // Works like compression(), but only an LDEV can be the target, so only_ldev replaces the
    // choice between pool and LDEV. Here too a second pg7 word refuses the request.
    bool ese() {
        if (!(only_ldev && with_auto && !p6 && !(p7 & ~pg7_ese.mask))) {
            cfg_refuse(c, EX_REQARG, "%s: requires -p%s <ldev#> -p%s <ese> -p%s auto.\n", prog, "ldev", "ese",
                       "request_id");
            return false;
        }
        c.cap1 = 71;
        cfg_level(c.min_micro, MICRO_ASYNC);
        return true;
    }

    // The DCR settings: set by extent or whole, reset by extent or whole,
    // each with exactly its words of the group; the end, mode and prestaging
    // words alone are none of them. True when the request is one of these
    // (its checks end here).
    bool dcr() {
        struct form_t {
            cfg_pbit_t word;     // the word that names the form
            uint32_t exact;      // the words of the group it takes
            const char *usage;   // the form as the refusal shows it
            // The capability the form needs: 44 for setting, 45 for resetting.
            int cap;
        };
        const form_t forms[] = {
            {pg6_set_dcr_start, mask_of({pg6_set_dcr_start, pg6_set_dcr_end, pg6_dcr_mode, pg6_prestaging_mode}),
             "-pset_dcr_start <cc> <hh> -pset_dcr_end <cc> <hh> -pdcr_mode <bind|priority> "
             "-pprestaging_mode <enable|disable> -prequest_id auto",
             44},
            {pg6_set_dcr_all, mask_of({pg6_set_dcr_all, pg6_dcr_mode, pg6_prestaging_mode}),
             "-pset_dcr_all -pdcr_mode <bind|priority> -pprestaging_mode <enable|disable> -prequest_id auto", 44},
            {pg6_reset_dcr_start, mask_of({pg6_reset_dcr_start, pg6_reset_dcr_end}),
             "-preset_dcr_start <cc> <hh> -preset_dcr_end <cc> <hh> -request_id auto", 45},
            {pg6_reset_dcr_all, pg6_reset_dcr_all.mask, "-reset_dcr_all -request_id auto", 45},
        };
        for (const form_t &f : forms) {
            // The first row whose naming word is present decides, and the remaining rows are not
            // looked at. If two naming words are given, that row refuses the request, since its
            // exact mask does not contain the other one.
            if (!cfg_has(r, f.word)) continue;
            // Comparing p6 for equality catches missing and surplus words alike. For example,
            // -pset_dcr_start without -pset_dcr_end lacks a bit and is refused, and so is a DCR
            // form with a QoS word added.
            if (!(only_ldev && with_auto && p6 == f.exact && !p7))
                cfg_refuse(c, EX_REQARG, "%s: requires '%s'\n", prog, f.usage);
            // The capability is set and true returned after a refusal as well: true only says that
            // the request belonged to DCR, and form() stops on it either way.
            c.cap1 = f.cap;
            return true;
        }
        // Reaching this line means no naming word was given. A leftover companion word is then an
        // incomplete DCR request and is refused with the full usage; with none of them the request
        // is not a DCR one.
        if (!(p6 & mask_of({pg6_set_dcr_end, pg6_dcr_mode, pg6_prestaging_mode, pg6_reset_dcr_end}))) return false;
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '{-set_dcr_start <cc> <hh> -set_dcr_end <cc> <hh> | -set_dcr_all} -dcr_mode "
                   "<bind|priority> -prestaging_mode <enable|disable> -request_id auto | -reset_dcr_start <cc> "
                   "<hh> -reset_dcr_end <cc> <hh> -request_id auto | -reset_dcr_all -request_id auto'\n",
                   prog);
        return true;
    }

    // A QoS parameter: the first one given, alone with -pldev and -prequest_id auto.
    bool qos() {
        // The loop has no end test. It relies on form() calling this only when p6 has a bit of the
        // QoS mask, which guarantees a hit in kQos.
        const qos_param_t *q = kQos;
        while (!cfg_has(r, q->bit)) q++;
        // The group must equal the found bit alone. With -pupper_target_io and -plower_target_io
        // together, the first is found, p6 holds one bit more, and the message names
        // upper_target_io.
        if (!(only_ldev && with_auto && p6 == q->bit.mask && !p7)) {
            cfg_refuse(c, EX_REQARG,
                       "%s: -p%s must be specified with -p%s and -p%s auto and cannot be specified with other "
                       "setting parameters.\n",
                       prog, q->word, "ldev", "request_id");
            return false;
        }
        c.cap1 = 159;
        return true;
    }

    // -paccess_attribute of a device group or of an LDEV.
    bool access_attribute() {
        const int n = cfg_count(r, {pg1_name, pg1_ldev});
        // Either a device group name or an LDEV is the target, not both. The second group must be
        // empty and the third must hold this word and no other.
        const bool ok = n == 1 && !(r.param_set[0] & ~mask_of({pg1_name, pg1_ldev})) && !r.param_set[1] &&
                        r.param_set[2] == pg3_access_attribute.mask;
        if (!ok) {
            cfg_refuse(c, EX_REQARG,
                       "%s: -p%s requires '-p%s <device grp naming>' or '-p%s <ldev#>' for setting.\n", prog,
                       "access_attribute", "name", "ldev");
            return false;
        }
        if (cfg_has(r, pg1_name) && strlen(r.name) > size_t(LONG_NAME)) {
            cfg_refuse(c, EX_INVARG, "%s: '-p%s <naming strings>' must be specified within %d characters\n",
                       prog, "name", LONG_NAME);
            return false;
        }
        c.cap1 = 55;
        return true;
    }

    // The attributes of an LDEV (-pforc y only with -psts nml), one of them
    // at a time but for the capacity saving words.
    bool attribute() {
        if (cfg_has(r, pg3_forc)) {
            // Forcing is tied to a single use: equality on both groups rules out further words
            // there. The request then goes on through the ordinary attribute path, where -pforc is
            // not counted, so -psts is the one attribute and gets capability 51.
            const bool ok = r.forc_on == 1 && r.param_set[1] == pg2_sts.mask && r.ldev_status == STS_NML &&
                            r.param_set[2] == pg3_forc.mask;
            if (!ok) {
                cfg_refuse(c, EX_REQARG,
                           "%s: requires only '-p%s <ldev#> -p%s nml' for setting with '-p%s y'.\n", prog,
                           "ldev", "sts", "forc");
                return false;
            }
        }
        // These masks must match those at the top of set_ldev_attribute. An attribute added in
        // only one of the two places would be reported as missing here or as a wrong combination
        // there.
        const uint32_t attrs1 = mask_of({pg1_name, pg1_ssw, pg1_cmddev, pg1_cpsz});
        const uint32_t attrs2 = mask_of({pg2_ssid, pg2_mp, pg2_sts, pg2_cu, pg2_vcapr});
        const uint32_t attrs3 = mask_of({pg3_ldev_name, pg3_inline, pg3_drd, pg3_ddmd});
        // This only asks whether there is an attribute at all. Having none, or no LDEV, is a
        // missing argument (EX_REQARG); a wrong mixture is an invalid one (EX_INVARG) and is found
        // by the next step.
        const bool any = (r.param_set[0] & attrs1) || (r.param_set[1] & attrs2) || (r.param_set[2] & attrs3);
        if (!cfg_has(r, pg1_ldev) || !any) {
            static const char *const words[] = {"sts", "ldev_name", "vcapr", "mp", "ssid", "cmddev", "ldev"};
            cfg_refuse_words(c, EX_REQARG, prog,
                             "%s: requires '-p%s <status> or -p%s <ldev naming> or -p%s <%%> or -p%s <MP#> or "
                             "-p%s <ssid> or -p%s <y/n> ...' and '-p%s <ldev#>' for setting.",
                             words);
            return false;
        }
        if (!set_ldev_attribute(prog, r, c)) {
            static const char *const words[] = {"sts", "name", "vcapr", "mp", "ssid", "cmddev"};
            cfg_refuse_words(c, EX_INVARG, prog,
                             "%s: must be specified one from '-p%s <status> or -p%s <ldev naming> or -p%s <%%> or "
                             "-p%s <MP#> or -p%s <ssid> or -p%s <y/n> ...' for setting.",
                             words);
            return false;
        }
        return true;
    }

    // The form of the request, in the order the words are looked at.
    bool form(uint32_t qos_bits) {
        // The order matters when words of several forms are mixed: the first form that recognises
        // its word takes the request, and its exact checks then refuse the foreign words. DCR is
        // asked before QoS because both live in the pg6 group.
        if (cfg_has(r, pg7_compression_acceleration)) return compression();
        if (cfg_has(r, pg7_ese)) return ese();
        // A true from dcr() becomes false here, so a DCR request, accepted or refused, skips the
        // final settings in rule_set_ldev.
        if (dcr()) return false;
        if (p6 & qos_bits) return qos();
        if (cfg_has(r, pg3_access_attribute)) return access_attribute();
        return attribute();
    }
};

void rule_set_ldev(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // This must list the same bits as kQos; qos() depends on it to end its search.
    const uint32_t qos = mask_of({pg6_upper_target_io, pg6_upper_target_mb, pg6_upper_allow_time, pg6_lower_target_io,
                                  pg6_lower_target_mb, pg6_lower_allow_time, pg6_response_priority,
                                  pg6_response_allow_time});
    // Only the four words that name a DCR form are listed. A companion such as -pdcr_mode with
    // -prequest_id but no naming word is therefore refused just below, before dcr() sees it.
    const uint32_t dcr_start = mask_of({pg6_set_dcr_start, pg6_set_dcr_all, pg6_reset_dcr_start, pg6_reset_dcr_all});
    const bool comp = cfg_has(r, pg7_compression_acceleration), ese = cfg_has(r, pg7_ese);
    const uint32_t p6 = r.param_set[5], p7 = r.param_set[6];
    // Only the QoS, DCR, compression and ESE forms take a request id, so with any other setting
    // the word is refused before the forms are told apart.
    if (cfg_has(r, pg5_request_id) && !(p6 & qos) && !(p6 & dcr_start) && !comp && !ese)
        return cfg_refuse(c, EX_REQARG, "%s: -p%s must be specified with QOS setting parameters.\n", prog,
                          "request_id");
    // -psupportautolun is tolerated beside the request id. The pg6 and pg7 groups are left out of
    // the empty list on purpose, since the words of the forms themselves are in them.
    const bool with_auto = req_auto(r) && !(r.param_set[4] & ~(pg5_request_id.mask | pg5_supportautolun.mask)) &&
                           empty_words(r, {1, 2, 3}) && !r.iscsi_set;
    // The members are filled by position, so this list must follow the field order of set_ldev_t.
    // The two booleans at the end could be swapped without a complaint from the compiler.
    set_ldev_t f{prog, r, c, p6, p7, with_auto, r.param_set[0] == pg1_ldev.mask};
    if (!f.form(qos)) return;
    r.ldev_ctx_action = USE;
    // A form may already have asked for LEVEL_CYL through cfg_level, and this call follows with
    // the lower level, so the outcome rests on how cfg_level combines two requests. A plain
    // assignment here would lose the higher one.
    cfg_level(c.min_model, LEVEL_CFG);
}

void rule_ext_ldev(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The asynchronous form is matched by its exact words, whereas the plain form below only asks
    // that -pldev and -psize are present.
    if (cfg_has(r, pg5_request_id) && req_auto(r)) {
        // The name only names the device group that -g walks.
        const bool grp = (r.run_flags & CFG_RF_GROUP) && r.grp_kind == CFG_GRP_LDEVGRP;
        // Outside a walk over a device group, -pname is a stray word here and refuses the request.
        const uint32_t p1 = mask_of({pg1_ldev, pg1_size}) | (grp ? pg1_name.mask : 0);
        const bool ok = cfg_has(r, pg1_ldev) && cfg_has(r, pg1_size) && !(r.param_set[0] & ~p1) &&
                        r.param_set[4] == pg5_request_id.mask && empty_words(r, {1, 2, 3, 5, 6}) && !r.iscsi_set;
        if (!ok)
            return cfg_refuse(c, EX_REQARG,
                              "%s: requires '-p%s <ldev#> -p%s <size> -p%s auto' or '-d%s <device file> -p%s <size> "
                              "-p%s auto' for async-extending.\n",
                              prog, "ldev", "size", "request_id", "ldev", "size", "request_id");
    } else if (!cfg_has(r, pg1_ldev) || !cfg_has(r, pg1_size)) {
        return cfg_refuse(
            c, EX_REQARG,
            "%s: requires '-p%s <ldev#> -p%s <size>' or '-d%s <device file> -p%s <size>' for extending.\n", prog,
            "ldev", "size", "ldev", "size");
    }
    // Both ways of extending end here: a size in another unit than blocks raises the model level,
    // as it does for registering.
    if (r.size_unit != 0) cfg_level(c.min_model, LEVEL_CYL);
}

void rule_write_ldev(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // This type comes first because it would satisfy the need test below when given with -pldev,
    // and would then be let through as one of the other types.
    if (cfg_has(r, pg2_ope) && r.ope_type == OPE_INIT_SAVING)
        return cfg_refuse(c, EX_REQARG, "%s: cannot designate '-p%s %s' for writing.\n", prog, "ope",
                          "initialize_capacity_saving");
    if (!cfg_has(r, pg2_ope) || !cfg_has(r, pg1_ldev))
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <type>' and '-p%s <ldev#>' for writing.\n", prog, "ope",
                          "ldev");
    if (r.ope_type >= 1 && r.ope_type <= 3) {
        c.cap1 = 133;
    } else if (r.ope_type == 4 || r.ope_type == 5) {
        c.cap1 = 52;
    } else {
        // For a type outside 1 to 5 both capabilities are put in the alternative fields instead of
        // one being picked.
        c.alt_cap1 = 133;
        c.alt_cap2 = 52;
    }
}

// ---- copygrp, ldevgrp ----

void need_second_name(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The device-group names (and the LDEV name) travel in 32-byte fields: a
    // longer one, given in a second -pname, would be cut and name another.
    if (strlen(r.name2) > size_t(LONG_NAME) || strlen(r.name3) > size_t(LONG_NAME))
        return cfg_refuse(c, EX_INVARG, "%s: '-p%s <naming strings>' must be specified within %d characters\n", prog,
                          "name", LONG_NAME);
    // The row already demands -pname, but one name is not enough: the second is what gets
    // registered with the first. The two commands share this rule, and the object only chooses the
    // message.
    if (r.name2[0]) return;
    if (r.object == CFG_O_COPYGRP)
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <copygrp naming> <ldevgrp naming>' for registering.\n", prog,
                   "name");
    else
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <ldevgrp naming> <ldev naming>' and '-p%s <ldev#>...' for registering.\n", prog,
                   "name", "ldev");
}

// ---- rsgrp ----

void rule_reg_del_rsgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool name = cfg_has(r, pg1_name);
    // The second-name bit is taken out first, so that it does not break the equality test for the
    // group form.
    const uint32_t p1 = r.param_set[0] & ~pg1_name2.mask;
    // A request either concerns the group itself, with the name and at most -prgid or -pcuf, or
    // its members, with the name and at least one resource. Name, -prgid and -pldev together fit
    // neither: the extra word breaks the first form and -prgid the second.
    const bool group = name && p1 == pg1_name.mask && !(r.param_set[1] & ~(pg2_rgid.mask | pg2_cu.mask));
    const bool members = name && cfg_count(r, {pg1_ldev, pg1_port, pg2_rgrp, pg2_egrp}) > 0 && !cfg_has(r, pg2_rgid);
    if (!group && !members) {
        static const char *const words[] = {"name", "rgid", "cuf", "name", "ldev", "port", "rgrp", "egrp"};
        return cfg_refuse_words(c, EX_REQARG, prog,
                                "%s: requires '-p%s <rsgrp naming> [-p%s rgid# or -p%s <serial#> <id> 0 ]' or '-p%s "
                                "<rsgrp naming>' and '-p%s <ldev#>... or -p%s <port>(i.e. CL1-A, CL1-A-1) or -p%s "
                                "<gno-sgno> or -p%s <gno-sgno>' for registering/deleting.",
                                words);
    }
    // Registering and deleting share this rule, so the action picks the capability; mapping and
    // unmapping use the same pair.
    c.cap1 = r.action == CFG_A_REG ? 36 : 37;
    // A port given with its host group needs the host group context, otherwise the port context is
    // used. The LDEV context comes from the table row.
    if (cfg_has(r, pg1_port_hgrp))
        r.hgrp_ctx_action = USE;
    else
        r.port_ctx_action = USE;
}

void rule_qry_rsgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Without a key the plain query stands, with the code and level of its row.
    if (!cfg_has(r, pg1_key)) return;
    // The opt key is a command of its own with a higher level; other keys are refused.
    if (r.pkey == CFG_KEY_OPT) {
        r.cmd_code = CFG_CC_QRY_RSGRP_OPT;
        cfg_level(c.min_model, LEVEL_CYL);
    } else {
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>' for querying.\n", prog, "key", "opt");
    }
}

void rule_set_rsgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const uint32_t p2 = r.param_set[1];
    // The name is required, and -pcuf and -pifc are the only words of the second group that may go
    // with it.
    if (!cfg_has(r, pg1_name) || (p2 & ~(pg2_cu.mask | pg2_ifc.mask)))
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <rsgrp naming>' or '-p%s <rsgrp naming>' and '-p%s <serial#> <id> 0 or -p%s "
                   "<y/n>' for setting/resetting.\n",
                   prog, "name", "name", "cuf", "ifc");
}

void rule_unlock_rsgrp(const char *, ppcfgreq_t &r, cfg_rule_t &) {
    // Without a name the command applies to all groups and gets another code. This rule also ends
    // rule_lock_rsgrp, so the current code has to be examined to choose between the lock and the
    // unlock variant.
    if (!cfg_has(r, pg1_name))
        r.cmd_code = r.cmd_code == CFG_CC_LOCK_RSGRP ? CFG_CC_LOCK_RSGRP_ALL : CFG_CC_UNLOCK_RSGRP_ALL;
    // Without -ptime the wait is 720000 units of 10 ms, which is two hours.
    if (!cfg_has(r, pg1_time)) r.time_out = LOCK_WAIT;
}

void rule_lock_rsgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Locking checks its words strictly and then shares the rest with unlocking, so that the
    // choice of code and the default wait are kept in one place.
    if (!cfg_only(r, {pg1_name, pg1_name2, pg1_time, pg5_automatic_unlock}))
        return cfg_refuse(
            c, EX_REQARG,
            "%s: requires only '[-p%s <rsgrp naming>] [-p%s <timeout>][-p%s <automatic unlock>]' for lock.\n", prog,
            "name", "time", "automatic_unlock");
    rule_unlock_rsgrp(prog, r, c);
}

void rule_map_unmap_rsgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // A form counts only when both of its ends are given; -pldev without -pvldev is no form at
    // all.
    const bool ldev_form = cfg_has(r, pg1_ldev) && cfg_has(r, pg2_vldev);
    const bool port_form = cfg_has(r, pg1_port) && cfg_has(r, pg2_vport);
    if (cfg_has(r, pg5_request_id)) {
        // With a request id only the LDEV form is allowed. -pname and -pssid may accompany it, but
        // a -pvport sets a bit outside the second mask and is refused.
        const bool ok = r.request_id == CFG_REQID_AUTO && ldev_form && !(r.param_set[0] & ~(pg1_ldev.mask | pg1_name.mask)) &&
                        !(r.param_set[1] & ~(pg2_vldev.mask | pg2_ssid.mask)) && r.param_set[4] == pg5_request_id.mask &&
                        empty_words(r, {2, 3, 5, 6}) && !r.iscsi_set;
        if (!ok)
            return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <ldev#> and -p%s <ldev#>' with -p%s auto.\n", prog,
                              "ldev", "vldev", "request_id");
    }
    if (!ldev_form && !port_form)
        return cfg_refuse(c, EX_REQARG,
                          "%s: requires '-p%s <ldev#> and -p%s <ldev#>' or '-p%s <port> and -p%s <port>' for "
                          "mapping/unmapping.\n",
                          prog, "ldev", "vldev", "port", "vport");
    const int cap = r.action == CFG_A_MAP ? 36 : 37;
    // An LDEV mapping alone can be met through the alternative fields, 36 or 37 beside 127. As
    // soon as the port form is present, also together with the LDEV form, only the single
    // capability is set.
    if (ldev_form && !port_form) {
        c.alt_cap1 = cap;
        c.alt_cap2 = 127;
    } else {
        c.cap1 = cap;
    }
}

void rule_mon_rsgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Type and interval are mandatory and the others in the list are optional; a word outside the
    // list refuses the request.
    const bool ok = cfg_has(r, pg6_monitor_type) && cfg_has(r, pg6_monitor_interval) &&
                    cfg_only(r, {pg1_cnt, pg5_time_zone, pg6_monitor_type, pg6_monitor_interval, pg6_qos_grp_id,
                                 pg6_start_id});
    if (!ok) {
        static const char *const words[] = {"monitor_type", "qos_grp_id", "start_id", "cnt", "monitor_interval",
                                            "time_zone", "monitor_type", "start_id", "cnt", "monitor_interval",
                                            "time_zone"};
        return cfg_refuse_words(c, EX_REQARG, prog,
                                "%s: requires '-p%s qos_ldev [-p%s <qos group#>] [-p%s <start id#>] [-p%s <count>] -p%s "
                                "<interval> [<repeat count>] [-p%s <timezone>]' or '-p%s qos_grp [-p%s <start id#>] "
                                "[-p%s <count>] -p%s <interval> [<repeat count>] [-p%s <timezone>]'.",
                                words);
    }
    // A QoS group id narrows the monitoring of LDEVs, so it is refused when the groups themselves
    // are monitored.
    if (r.monitor_type == QOS_GRP && cfg_has(r, pg6_qos_grp_id))
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s qos_grp [-%s <start id#>] [-%s <count>] -%s <interval> [<repeat count>] [-p%s "
                   "<timezone>]'.\n",
                   prog, "monitor_type", "start_id", "cnt", "monitor_interval", "time_zone");
}

// ---- snap ----

void rule_reg_snap(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The snapshot rules judge a request by sel_form, which is already set when they run, and not
    // by its single words. Form 6 is taken for creating and renaming but not for deleting or
    // querying.
    if (!sel_in(r, {3, 6}))
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <ldev#>' and '-p%s <snapshot naming> [ -p%s <mun#> ]' for creating.\n", prog,
                   "ldev", "name", "mun");
}

void rule_del_snap(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (cfg_has(r, pg1_key) && r.pkey == CFG_KEY_OPT) {
        // The opt key needs form 5 with exactly one LDEV, so a list of two is refused. Without
        // this key, form 5 passes the ordinary check with no such count.
        if (r.sel_form == 5 && r.ldev_count == 1)
            r.cmd_code = CFG_CC_DEL_SNAP_OPT;
        else
            cfg_refuse(c, EX_REQARG, "%s: requires only '-p%s <root LDEV#>' for deleting.\n", prog, "ldev");
    } else if (!sel_in(r, {2, 3, 4, 5})) {
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <snapshot naming> and/or -p%s <LDEV#> and -p%s <mun#>' for deleting.\n", prog,
                   "name", "ldev", "mun");
    }
}

void rule_qry_snap(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (cfg_has(r, pg1_key) && r.pkey == CFG_KEY_OPT) r.cmd_code = CFG_CC_QRY_SNAP_OPT;
    // A query also accepts form 1, which deleting refuses.
    if (!sel_in(r, {1, 2, 3, 4, 5}))
        cfg_refuse(c, EX_INVARG,
                   "%s: must be specified one from '-p%s <ldev#> and/or [-p%s <snapshot naming> or -p%s <mu#>]' for "
                   "querying.\n",
                   prog, "ldev", "name", "mun");
}

void rule_set_snap(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool cpop = cfg_has(r, pg1_cpop);
    // This comes before the test for a missing -pcpop, so that -pread_only without it gets the
    // message about the read-only word.
    if (cfg_has(r, pg6_read_only) && (!cpop || r.cpop != CPOP_SNAPSHOT))
        return cfg_refuse(c, EX_REQARG, "%s: -p%s requires only -p%s %s.\n", prog, "read_only", "cpop", "snapshot");
    if (!cpop)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <%s/%s/%s/%s>' for setting.\n", prog, "cpop", "snapshot",
                          "snapresync", "snaprestore", "rename");
    // The garbage operations work on LDEVs alone, so form 5 is the only one they take. They go on
    // to capability 102 at the end.
    if (r.cpop == CPOP_DELETE_GARBAGE || r.cpop == CPOP_STOP_DELETING_GARBAGE) {
        if (r.sel_form != 5)
            return cfg_refuse(c, EX_REQARG, "%s: requires only '-p%s <LDEV#>' for gabaging.\n", prog, "ldev");
    } else if (r.cpop == CPOP_RENAME) {
        if (!sel_in(r, {3, 6, 18}))
            return cfg_refuse(c, EX_REQARG,
                              "%s: requires '-p%s <snapshot new naming> and -p%s <LDEV#> [ -p%s <mun#> ]', or -p%s "
                              "<snapshot name> <new snapshot name> for renaming.\n",
                              prog, "name", "ldev", "mun", "name");
        c.cap1 = 98;
        // Renaming leaves early to keep its capability 98; falling through would overwrite it with
        // 102.
        return;
    } else if (!sel_in(r, {2, 3, 4, 5})) {
        return cfg_refuse(c, EX_REQARG,
                          "%s: requires '-p%s <snapshot naming> and/or -p%s <LDEV#> and -p%s <mun#>' for setting.\n",
                          prog, "name", "ldev", "mun");
    }
    c.cap1 = 102;
}

void rule_snap_ldev_name(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool unmap = r.action == CFG_A_UNMAP;
    // Mapping, unmapping and relocating share this rule. All take forms 3 and 4, while form 5 is
    // enough only for unmapping.
    if (sel_in(r, {3, 4}) || (unmap && r.sel_form == 5)) return;
    if (unmap)
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <LDEV#> and/or -p%s <snapshot naming> [ -p%s <mun#> ]' for unmapping.\n", prog,
                   "ldev", "name", "mun");
    else
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <LDEV#> and -p%s <snapshot naming> [ -p%s <mun#> ]' for %s.\n",
                   prog, "ldev", "name", "mun", r.action == CFG_A_MAP ? "mapping" : "relocating");
}

// ---- the table ----

const cfg_rule_row_t kLdevRules[] = {
    {.code = CFG_CC_REG_LDEV, .rule = rule_reg_ldev},
    {.code = CFG_CC_REG_COPYGRP,
     .rule = need_second_name,
     .need = {pg1_name},
     .msg = "%s: requires '-p%s <copygrp naming> <ldevgrp naming>' for registering.",
     .words = {"name"},
     .cap1 = 93,
     .level = LEVEL_CFG,
     .max_name = LONG_NAME},
    {.code = CFG_CC_REG_LDEVGRP,
     .rule = need_second_name,
     .need = {pg1_name, pg1_ldev},
     .msg = "%s: requires '-p%s <ldevgrp naming> <ldev naming>' and '-p%s <ldev#>...' for registering.",
     .words = {"name", "ldev"},
     .cap1 = 93,
     .level = LEVEL_CFG,
     .max_name = LONG_NAME,
     .ldev_ctx = USE},
    {.code = CFG_CC_REG_RSGRP, .rule = rule_reg_del_rsgrp, .level = LEVEL_CYL, .max_name = LONG_NAME, .ldev_ctx = USE},
    {.code = CFG_CC_REG_SNAP, .rule = rule_reg_snap, .cap1 = 98, .micro = MICRO_SNAP, .max_name = LONG_NAME},
    {.code = CFG_CC_DEL_LDEV,
     .rule = rule_del_ldev,
     .need = {pg1_ldev},
     .msg = "%s: requires '-p%s <ldev#>' for deleting.",
     .words = {"ldev"},
     .level = LEVEL_CFG,
     .ldev_ctx = DELETE},
    {.code = CFG_CC_DEL_COPYGRP,
     .need = {pg1_name},
     .msg = "%s: requires '-p%s <copygrp naming>' for deleting.",
     .words = {"name"},
     .cap1 = 94,
     .level = LEVEL_CFG,
     .max_name = LONG_NAME},
    {.code = CFG_CC_DEL_LDEVGRP,
     .need = {pg1_name, pg1_ldev},
     .msg = "%s: requires '-p%s <ldevgrp naming>' and '-p%s <ldev#>...' for deleting.",
     .words = {"name", "ldev"},
     .cap1 = 94,
     .level = LEVEL_CFG,
     .max_name = LONG_NAME,
     .ldev_ctx = USE},
    {.code = CFG_CC_DEL_RSGRP, .rule = rule_reg_del_rsgrp, .level = LEVEL_CYL, .max_name = LONG_NAME, .ldev_ctx = USE},
    {.code = CFG_CC_DEL_SNAP, .rule = rule_del_snap, .cap1 = 99, .micro = MICRO_SNAP, .max_name = LONG_NAME},
    {.code = CFG_CC_QRY_LDEV, .rule = rule_qry_ldev, .ldev_ctx = QUERY},
    {.code = CFG_CC_QRY_COPYGRP, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_LDEVGRP, .level = LEVEL_CFG, .max_name = LONG_NAME},
    {.code = CFG_CC_QRY_RSGRP, .rule = rule_qry_rsgrp, .level = LEVEL_CFG},
    {.code = CFG_CC_QRY_SNAP, .rule = rule_qry_snap, .micro = MICRO_SNAP, .max_name = LONG_NAME},
    {.code = CFG_CC_SET_LDEV, .rule = rule_set_ldev},
    {.code = CFG_CC_SET_RSGRP, .rule = rule_set_rsgrp, .cap1 = 36, .level = LEVEL_CYL, .max_name = LONG_NAME},
    {.code = CFG_CC_SET_SNAP, .rule = rule_set_snap, .micro = MICRO_SNAP, .max_name = LONG_NAME},
    {.code = CFG_CC_EXT_LDEV, .rule = rule_ext_ldev, .cap1 = 69, .micro = MICRO_EXTEND, .ldev_ctx = USE},
    {.code = CFG_CC_LOCK_RSGRP, .rule = rule_lock_rsgrp, .level = LEVEL_CFG, .max_name = LONG_NAME},
    {.code = CFG_CC_UNLOCK_RSGRP, .rule = rule_unlock_rsgrp, .level = LEVEL_CFG, .max_name = LONG_NAME},
    {.code = CFG_CC_WRITE_LDEV, .rule = rule_write_ldev, .level = LEVEL_CFG, .ldev_ctx = USE},
    {.code = CFG_CC_MON_RSGRP, .rule = rule_mon_rsgrp},
    {.code = CFG_CC_RELOC_SNAP, .rule = rule_snap_ldev_name, .cap1 = 102, .micro = MICRO_SNAP, .max_name = LONG_NAME},
    {.code = CFG_CC_MAP_RSGRP, .rule = rule_map_unmap_rsgrp, .level = LEVEL_CYL, .ldev_ctx = USE, .port_ctx = USE},
    {.code = CFG_CC_MAP_SNAP, .rule = rule_snap_ldev_name, .cap1 = 102, .micro = MICRO_SNAP, .max_name = LONG_NAME},
    {.code = CFG_CC_UNMAP_RSGRP, .rule = rule_map_unmap_rsgrp, .level = LEVEL_CYL, .ldev_ctx = USE, .port_ctx = USE},
    {.code = CFG_CC_UNMAP_SNAP, .rule = rule_snap_ldev_name, .cap1 = 102, .micro = MICRO_SNAP, .max_name = LONG_NAME},
};

}  // namespace

// This is the way into the rules, as the rest sits in an unnamed namespace. In the rows, fields
// left out take their defaults, and the designated ones must be written in the order in which
// cfg_rule_row_t declares them.
const cfg_rule_table_t cfg_rules_ldev = cfg_table(kLdevRules);
