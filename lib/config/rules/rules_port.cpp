// The rules of the host-facing objects: ports, LUNs, host groups, WWNs and
// iSCSI names, I/O priority control, and the iSCSI targets of initiator and
// remote-copy ports. Rows whose checks are plain needs are data; the rules
// below compute (free LUN and host-group choice, the LUN of an LDEV, the
// CHAP secret) or tell forms apart.
#include <cstring>

#include "config/rules/rulebase.h"
#include "config/base/cfglook.h"
#include "driver/ctlmain.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"

namespace {

// Turns a request about ports, LUNs, host groups, WWNs, priority control or iSCSI targets into one
// definite command code, or refuses it. The table at the end has one row per starting code,
// holding required parameters, fixed limits and, where that is not enough, a rule function. A rule
// tests which parameters are set, then rewrites cmd_code or fills in a missing LUN or host group
// ID in the request. Limits such as max_name, cap1 and min_model, and refusals, go into the
// cfg_rule_t that travels with it. The order of tests inside a rule matters, because later tests
// lean on what earlier ones ruled out.
constexpr int LEVEL_CFG = 18;
constexpr int LEVEL_DETAIL = 20;
constexpr int LEVEL_ISCSI_TARGET = 27;
// The test in rule_qry_wwn is strictly greater, so level 17 itself still gets the plain query and
// 18 is the first with nicknames. The two name-length levels below are tested with "less than"
// instead, so there the named level already has the longer limit.
constexpr int LEVEL_WWN_NICK = 17;       // qry wwn shows nicknames above this model level
constexpr int LEVEL_LONG_NAMES = 19;     // host-group names beyond 15 characters
constexpr int LEVEL_PPC_LONG = 21;       // priority-control names beyond 15 characters
// SHORT_NAME serves both host-group and priority-control names on models below their levels.
// LONG_NAME is the limit rule_set_lun puts on a LUN name.
constexpr int SHORT_NAME = 15, PPC_LONG_NAME = 64, LONG_NAME = 32;
constexpr int LUNS_PER_REG = 36;         // LDEVs one reg lun maps at once
constexpr int ALT_PORTS = 5;             // alternate ports of one reg lun
constexpr int SECRET_MAX = 32;           // characters of a CHAP secret
// Context actions for the port, LDEV and host-group contexts. The table rows carry CREATE, USE and
// DELETE; QUERY is set by the query rules at run time, because only some forms of those queries
// want it.
constexpr int CREATE = 10, USE = 11, DELETE = 12, QUERY = 13;

// The parameter bit is tested before the value, so a pkey left in the record without -pkey being
// given does not count as a match.
bool key_is(const ppcfgreq_t &r, int32_t key) { return cfg_has(r, pg1_key) && r.pkey == key; }
// "auto" can arrive as the reserved ID value or as a separate flag, and either is enough. An ID
// that was given as a plain number yields false.
bool req_auto(const ppcfgreq_t &r) {
    return cfg_has(r, pg5_request_id) && (r.request_id == CFG_REQID_AUTO || r.reqid_auto);
}
// True when the host group came as an ID along with the port. The priority-control rules compare
// this with "-pkey rgrp", and rule_reg_hgrp uses it to decide whether an ID must still be chosen.
bool hgrp_known(const ppcfgreq_t &r) { return cfg_has(r, pg1_port_hgrp); }
// The host group of -pport was given by its name (a number is no name).
bool hgrp_by_name(const ppcfgreq_t &r) { return cfg_has(r, pg1_port) && r.pool_name[0] != '\0'; }

// Tells the user which number was picked on their behalf, in decimal and hex: a LUN of 26 prints
// as "LUN 26(0x1a)".
void say_used(const char *prog, const char *what, int n, const char *for_what) {
    ctl_say(stdout, "%s: %s %d(0x%x) will be used for %s.\n", prog, what, n, n, for_what);
}

// The LUN of the record's LDEV on its port and host group, when no -plun
// names it: stored, with the -plun bit, and said; false after a refusal.
bool lun_of_ldev(const char *prog, ppcfgreq_t &r, cfg_rule_t &c, const char *for_what) {
    // An explicit LUN wins: no lookup is made and nothing is printed.
    if (cfg_has(r, pg1_lun)) return true;
    // A negative result is an error code, not a LUN, and is handed on as the refusal code. It has
    // to be caught before the narrowing to 16 bits below, which would turn it into a plausible LUN
    // number.
    const int lun = find_lun_of_ldev(prog, &r);
    if (lun < 0) {
        cfg_refuse(c, lun, "%s: could not find an LUN for %s.\n", prog, for_what);
        return false;
    }
    say_used(prog, "LUN", lun, for_what);
    r.lun = uint16_t(lun);
    // Marks the LUN as given, so that later code sees the record as if the user had typed -plun.
    cfg_set(r, pg1_lun);
    return true;
}

// The CHAP secret of the -pname word: '@' and the secret on the line, or
// typed at the "Enter Secret : " prompt with echo off. A secret longer than
// the array keeps is refused, not cut.
void take_chap_secret(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // The array is cleared first because the copy below brings no terminating zero; whatever
    // follows the secret in the array must already be zero.
    memset(r.chap_secret, 0, sizeof r.chap_secret);
    // Only a word that starts with '@' carries the secret itself. With any other -pname word the
    // text is ignored and the user is prompted.
    if (r.name[0] == '@') {
        const char *secret = r.name + 1;
        if (strlen(secret) > size_t(SECRET_MAX)) {
            // The limit in the message is one more than SECRET_MAX because it counts the whole
            // word with its '@': a 32-character secret makes a word of 33.
            cfg_refuse(c, EX_INVARG, "%s: '-p%s <naming strings>' must be specified within %d characters\n", prog,
                       "name", SECRET_MAX + 1);
            return;
        }
        memcpy(r.chap_secret, secret, strlen(secret));
        return;
    }
    bool too_long = false;
    // Only a return of 1 counts as one usable secret. On anything else the array is wiped again,
    // so no partly typed secret stays in the record, and too_long selects which of the two
    // refusals is given.
    if (get_password("Enter Secret : ", r.chap_secret, int(sizeof r.chap_secret), &too_long) != 1) {
        memset(r.chap_secret, 0, sizeof r.chap_secret);
        // The secret is never shown: the refusal names the limit it passed.
        if (too_long)
            cfg_refuse(c, EX_REQARG, "%s: The secret at 'Enter Secret : ' must be specified within %d characters\n",
                       prog, SECRET_MAX);
        else
            cfg_refuse(c, EX_REQARG, "%s: requires one secret word at 'Enter Secret : '\n", prog);
    }
}

// ---- port ----

void rule_qry_port(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Without a port the query covers ports in general, and only the "detail" key changes its
    // code. With a port it starts as a login query, which a key can turn into another form.
    if (!cfg_has(r, pg1_port)) {
        r.port_ctx_action = QUERY;
        if (key_is(r, CFG_KEY_DETAIL)) {
            r.cmd_code = CFG_CC_QRY_PORT_DETAIL;
            cfg_level(c.min_model, LEVEL_DETAIL);
        }
    } else {
        r.cmd_code = CFG_CC_QRY_PORT_LOGIN;
        if (cfg_has(r, pg1_key)) {
            // With a port, just two keys have a meaning. Any other is refused and the rule leaves
            // at once, before the model level is asked for.
            if (r.pkey == CFG_KEY_LOGIN_HOST_NQN) {
                r.cmd_code = CFG_CC_QRY_PORT_LOGIN_HOST_NQN;
            } else if (r.pkey == CFG_KEY_OPT) {
                r.cmd_code = CFG_CC_QRY_PORT_OPT;
            } else {
                cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s> or <%s>' for querying.\n", prog, "key", "opt",
                           "login_host_nqn");
                return;
            }
            cfg_level(c.min_model, LEVEL_DETAIL);
        }
    }
    // A virtual port ID makes sense only for one port queried with "-pkey opt". The check stands
    // after both branches, so it also catches the ID given with no port at all.
    if (cfg_has(r, pgi_tcpv_ivp) && !(cfg_has(r, pg1_port) && key_is(r, CFG_KEY_OPT))) {
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <%s> -p%s %s -p%s <iSCSI Virtual Port ID> %s' for querying.\n",
                   prog, "port", "port", "key", "opt", "tcpv", "ivp");
        r.cmd_code = CFG_CC_QRY_PORT_LOGIN;
    }
}

// The iSCSI parameters of a port setting, and those of its name server.
constexpr uint32_t ISCSI_NOT_PORT = pgi_iqn.mask | pgi_athmd.mask | pgi_chap.mask;
// The name-server parameters. rule_set_port uses this mask to split iSCSI parameters in two: bits
// inside it belong to the name server, the remaining ones to the port itself.
constexpr uint32_t ISCSI_NS = pgi_ipaddr_ns.mask | pgi_tcpv_nsp.mask | pgi_tcpo_ins.mask;

// Shared refusal for mixing the four virtual-port actions: mode switch, add, modify and delete.
// The callers test in that order, and each looks only for the actions after its own, since the
// earlier ones are already known to be absent.
void refuse_vport_mix(const char *prog, cfg_rule_t &c) {
    cfg_refuse(c, EX_INVARG,
               "%s: requires {[-p%s {%c | %c} %s] | [-p%s <value> %s] | [-p%s <value> %s] | [-p%s <value> %s]}.\n",
               prog, "tcpo", 'e', 'd', "ivpm", "tcpv", "aivp", "tcpv", "mivp", "tcpv", "divp");
}

void refuse_ga2(const char *prog, cfg_rule_t &c) {
    cfg_refuse(c, EX_INVARG, "%s: requires -p%s <IP address>.\n", prog, "GA2");
}

// Picks one command code from the kind of parameter given. The chain is a priority order: -pattr
// wins over the interface setting, then the virtual-port actions, then general iSCSI parameters,
// then port mode and host NQN deletion. What remains is a plain port setting. Branches that run to
// the end also ask for LEVEL_CFG; those that return early do not.
void rule_set_port(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Drops the iSCSI parameters that do not describe a port, so that their presence alone does
    // not select an iSCSI port setting.
    const uint32_t iscsi = r.iscsi_set & ~ISCSI_NOT_PORT;
    const bool ivpm = cfg_has(r, pgi_tcpo_ivpm), aivp = cfg_has(r, pgi_tcpv_aivp), mivp = cfg_has(r, pgi_tcpv_mivp),
               divp = cfg_has(r, pgi_tcpv_divp);
    cfg_code_t code = CFG_CC_SET_PORT;
    // The default for the branches below; the attribute and host NQN branches replace it with
    // their own number.
    c.cap1 = 80;
    if (cfg_has(r, pg1_attr)) {
        code = CFG_CC_SET_PORT_ATTR;
        c.cap1 = 78;
    } else if (cfg_has(r, pg2_ifc)) {
        code = CFG_CC_SET_PORT_IFC;
    } else if (ivpm) {
        code = CFG_CC_SET_PORT_IVPM;
        if (aivp || mivp || divp) refuse_vport_mix(prog, c);
    } else if (aivp) {
        // Adding a virtual port goes through three separate refusals, and the else chain reports
        // only the first that applies: a second action, then the mvid or rvid forms, then a GA2
        // address.
        code = CFG_CC_SET_PORT_ADD_VPORT;
        if (mivp || divp) refuse_vport_mix(prog, c);
        else if (cfg_has(r, pgi_tcpv_mvid) || cfg_has(r, pgi_tcpv_rvid))
            cfg_refuse(c, EX_INVARG, "%s: requires [-p%s <value> %s] or [-p%s <value> %s].\n", prog, "tcpv", "rvid",
                       "tcpv", "mvid");
        else if (cfg_has(r, pgi_ipaddr_ga2))
            refuse_ga2(prog, c);
    } else if (mivp) {
        code = CFG_CC_SET_PORT_MOD_VPORT;
        if (divp) refuse_vport_mix(prog, c);
    } else if (divp) {
        code = CFG_CC_SET_PORT_DEL_VPORT;
        // Deletion takes the virtual port and nothing else. The divp bit is itself part of the
        // iSCSI set, so it is masked out first; any bit still left means an extra parameter.
        if (iscsi & ~pgi_tcpv_divp.mask)
            cfg_refuse(c, EX_INVARG, "%s: requires -p%s <value> %s.\n", prog, "tcpv", "divp");
    } else if (iscsi) {
        // Three cases by mask: only name-server bits gives the iSNS code, no name-server bits
        // gives the iSCSI port code, and a mixture is refused. A name-server address plus one port
        // parameter fails both tests and ends in the refusal. This test must follow the
        // virtual-port branches, or a lone divp would be taken for an iSCSI port setting.
        if (!(iscsi & ~ISCSI_NS))
            code = CFG_CC_SET_PORT_ISNS;
        else if (!(iscsi & ISCSI_NS))
            code = CFG_CC_SET_PORT_ISCSI;
        else
            cfg_refuse(c, EX_INVARG, "%s: must be specified one for only 'iSCSI Port' or 'iSCSI NS'.\n", prog);
    } else if (cfg_has(r, pg7_port_mode)) {
        // A port mode change is accepted only with an automatic request ID. A missing ID and a
        // numeric one are refused alike.
        if (req_auto(r))
            code = CFG_CC_SET_PORT_MODE;
        else
            cfg_refuse(c, EX_REQARG, "%s: -pport_mode <mode> requires '-prequest_id auto'.\n", prog);
        r.cmd_code = code;
        return;
    } else if (cfg_has(r, pg7_delete_login_host_nqn)) {
        // The opposite of the port mode rule: here a request ID of any kind is refused.
        if (cfg_has(r, pg5_request_id))
            cfg_refuse(c, EX_REQARG, "%s: '-pdelete_login_host_nqn 0' does not require '-prequest_id <id>'.\n", prog);
        code = CFG_CC_SET_PORT_DELETE_LOGIN_HOST_NQN;
        c.cap1 = 168;
        r.cmd_code = code;
        return;
    } else {
        // The plain setting needs a second capability only when -pssw takes part.
        if (cfg_has(r, pg1_ssw)) c.cap2 = 79;
        r.cmd_code = code;
        return;
    }
    r.cmd_code = code;
    cfg_level(c.min_model, LEVEL_CFG);
}

// ---- lun ----

void rule_reg_lun(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Checks a LUN mapping and, when no LUN was named, chooses a free one. The refusals come first
    // and the search last, so no LUN is announced for a request that is then turned down here.
    const bool lun = cfg_has(r, pg1_lun);
    const bool lun_auto = lun && (r.lun == CFG_LUN_AUTO || r.lun_auto);
    // An automatic LUN and an automatic request ID go together. "-plun auto" without "-prequest_id
    // auto" is refused, and so is a request ID of any kind when the LUN is a number or absent.
    if ((lun_auto && !req_auto(r)) || (cfg_has(r, pg5_request_id) && !lun_auto))
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s auto -p%s auto'\n", prog, "lun", "request_id");
    if (lun_auto) cfg_clear(r, pg5_supportautolun);
    // "all" is a reserved LUN value that other commands accept; a mapping needs one actual LUN.
    if (lun && r.lun == CFG_LUN_ALL)
        return cfg_refuse(c, EX_INVARG, "%s: requires '0 <= %s < %d' or 'auto' as argument\n", prog, "lun", 4096);
    if (!cfg_has(r, pg1_port) || !cfg_has(r, pg1_ldev) || r.ldev_count > LUNS_PER_REG)
        return cfg_refuse(c, EX_REQARG,
                          "%s: requires '-p%s <port>'(i.e. CL1-A-1) and '-p%s <ldev#>... and Numldev <= %d' for "
                          "registering.\n",
                          prog, "port", "ldev", LUNS_PER_REG);
    // Alternate paths need the LUN spelled out, since a search would look at the main port's
    // request alone, and the host group must be given by number, not by name.
    if (cfg_has(r, pg2_aport) && (!lun || hgrp_by_name(r)))
        return cfg_refuse(c, EX_REQARG,
                          "%s: requires '-p%s <port>'(i.e. CL1-A-1) and '-p%s <ldev#>... and Numldev <= %d' and -p%s "
                          "<lun> for registering alternate path(s) with -p%s, and can not designate host group with "
                          "name.\n",
                          prog, "port", "ldev", LUNS_PER_REG, "lun", "aport");
    if (cfg_has(r, pg2_aport) && r.alt_port_count > ALT_PORTS)
        return cfg_refuse(c, EX_INVARG,
                          "%s: requires 'Num-of-Alternate-Port <= %d' for registering alternate path(s) with -p%s.\n",
                          prog, ALT_PORTS, "aport");
    // An automatic LUN counts as given, so it skips this search; only a missing -plun starts it.
    // As in lun_of_ldev, a negative result is the error code and must be caught before the cast to
    // 16 bits.
    if (!lun) {
        const int free_lun = find_free_lun(prog, &r);
        if (free_lun < 0) return cfg_refuse(c, free_lun, "%s: could not find empty LUN for adding.\n", prog);
        say_used(prog, "LUN", free_lun, "adding");
        r.lun = uint16_t(free_lun);
        cfg_set(r, pg1_lun);
    }
    // The second capability depends on whether the volume is mapped as a command device; the first
    // comes from the table row.
    c.cap2 = cfg_has(r, pg1_cmddev) ? 57 : 87;
}

// Deletion accepts either the LUN or the LDEV behind it. The LDEV form is turned into a LUN at the
// end, so the request leaves with a LUN in both cases unless it was refused.
void rule_del_lun(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    if (cfg_has(r, pg1_lun) && r.lun == CFG_LUN_ALL)
        return cfg_refuse(c, EX_INVARG, "%s: requires '0 <= %s < %d' as argument\n", prog, "lun", 4096);
    // The LUN or the LDEV is enough, but the port is needed either way, because the LUN of an LDEV
    // is looked up on that port and host group.
    if (!cfg_has(r, pg1_port) || !(cfg_has(r, pg1_lun) || cfg_has(r, pg1_ldev)))
        return cfg_refuse(c, EX_REQARG,
                          "%s: requires '-p%s <port>'(i.e. CL1-A-1) and ('-p%s <lun#>' or '-p%s <ldev#>') for "
                          "deleting.\n",
                          prog, "port", "lun", "ldev");
    if (cfg_has(r, pg2_aport) && hgrp_by_name(r))
        return cfg_refuse(c, EX_REQARG,
                          "%s: can not designate host group with name for deleting alternate path(s) with -p%s.\n",
                          prog, "aport");
    lun_of_ldev(prog, r, c, "deleting");
}

void rule_qry_lun(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // No key and "-pkey ldev" mean the same query and keep the code of the table row.
    if (!cfg_has(r, pg1_key) || r.pkey == CFG_KEY_LDEV) return;
    if (r.pkey == CFG_KEY_OPT)
        r.cmd_code = CFG_CC_QRY_LUN_OPT;
    else
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>' of '-p%s <%s>' for querying.\n", prog, "key", "opt", "key",
                   "ldev");
}

// Tells three operations apart by the exact set of parameters: naming a LUN, switching -pssw for
// all LUNs of a port, and releasing a reservation. The release may address a port and LUN or one
// LDEV. Each branch also tests that the other operations' parameters are absent, so a mixture
// falls through to the common refusal.
void rule_set_lun(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool port = cfg_has(r, pg1_port), lun = cfg_has(r, pg1_lun), all = lun && r.lun == CFG_LUN_ALL,
               ldev = cfg_has(r, pg1_ldev), name = cfg_has(r, pg1_name), ssw = cfg_has(r, pg1_ssw),
               resv = cfg_has(r, pg4_reservation);
    // Words 1, 2 and 4 of the parameter set must be empty, and word 3 may hold nothing but the
    // reservation bit. This keeps a parameter that no form knows from being silently ignored.
    const bool clean = !r.param_set[1] && !r.param_set[2] && !r.param_set[4] &&
                       !(r.param_set[3] & ~pg4_reservation.mask);
    if (clean && port && ((lun && !all) || ldev) && name && !ssw && !resv) {
        r.cmd_code = CFG_CC_SET_LUN_NAME;
        c.max_name = LONG_NAME;
        c.cap1 = 50;
        // The name is set on a LUN, so an LDEV given in its place is translated here. This comes
        // after the code and limits are set, and a failed lookup is recorded as a refusal by the
        // helper.
        lun_of_ldev(prog, r, c, "setting");
    } else if (clean && port && all && ssw && !name && !resv) {
        r.cmd_code = CFG_CC_SET_LUN_SSW;
        c.cap1 = 85;
    } else if (clean && port && lun && resv && !ssw && !name) {
        r.cmd_code = CFG_CC_SET_LUN_RELEASE;
        c.cap1 = 122;
    } else if (clean && ldev && resv && !port && !lun && !ssw && !name) {
        r.cmd_code = CFG_CC_SET_LUN_RELEASE;
        c.cap1 = 122;
        // One LDEV alone: a list, or a group of LDEVs, is no single volume.
        const bool group = (r.run_flags & CFG_RF_GROUP) &&
                           (r.grp_kind == CFG_GRP_LDEVGRP || r.grp_kind == CFG_GRP_LDEVLIST || r.grp_kind == 16);
        // These two refusals set only the return code and print no message here. The group test
        // comes first, so a group that expands to several LDEVs reports EX_REQARG and not
        // EX_INVARG.
        if (group)
            c.rc = EX_REQARG;
        else if (r.ldev_count > 1)
            c.rc = EX_INVARG;
    } else {
        // The words fill the %s places after the program name, one each and in order. A change to
        // the message needs the same change in this list.
        static const char *const words[] = {"port", "lun", "ldev", "name", "port", "lun", "ssw", "port",
                                            "lun", "lun", "reservation", "release", "ldev", "reservation", "release"};
        cfg_refuse_words(c, EX_REQARG,
                         prog,
                         "%s: requires '-p%s <port>'(i.e. CL1-A-1) and ('-p%s <lun#>' or '-p%s <ldev#>') and '-p%s "
                         "<UUID naming>', or ('-p%s <port>' and '-p%s all' and -p%s <y/n>') or (-p%s <port> and "
                         "(-p%s <lun#> or -p%s all) and -p%s %s) or ('-p%s <ldev#>' and '-p%s %s') for setting.",
                         words);
    }
}

// ---- hgrp ----

void rule_reg_hgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Only older models get the short limit; from level 19 on max_name is left as it came in.
    if (cfg_model_level(c) < LEVEL_LONG_NAMES) c.max_name = SHORT_NAME;
    // An ID given by the user is kept, and neither a search nor a message follows.
    if (hgrp_known(r)) return;
    const int hg = find_free_hgrp_id(prog, &r);
    if (hg < 0) return cfg_refuse(c, hg, "%s: could not find empty Host group ID for adding.\n", prog);
    ctl_say(stdout, "%s: Host group ID %d(0x%x) will be used for adding.\n", prog, hg, hg);
    // The chosen ID is stored but the rule does not set pg1_port_hgrp, unlike lun_of_ldev, which
    // sets its bit along with the value.
    r.hgrp_id = uint16_t(hg);
}

void rule_qry_hgrp(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool key = cfg_has(r, pg1_key);
    // The interface option without a port asks for the host groups of all ports, which has its own
    // family of codes. This form must be handled before the port requirement below, which would
    // refuse it.
    if (cfg_has(r, pg2_ifc) && !cfg_has(r, pg1_port)) {
        if (!key)
            r.cmd_code = CFG_CC_QRY_HGRP_ALL;
        else if (r.pkey == CFG_KEY_SERVER)
            r.cmd_code = CFG_CC_QRY_HGRP_ALL_SERVER;
        else if (r.pkey == CFG_KEY_HGRP)
            r.cmd_code = CFG_CC_QRY_HGRP_ALL_HGRP;
        else
            cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>' for querying.\n", prog, "key", "hgrp");
        return;
    }
    if (!cfg_has(r, pg1_port))
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <port>'(i.e. CL1-A) for querying.\n", prog, "port");
    if (key) {
        if (r.pkey == CFG_KEY_DETAIL)
            r.cmd_code = CFG_CC_QRY_HGRP_DETAIL;
        else if (r.pkey == CFG_KEY_SERVER)
            r.cmd_code = CFG_CC_QRY_HGRP_SERVER;
        else if (r.pkey == CFG_KEY_HGRP)
            r.cmd_code = CFG_CC_QRY_HGRP_HGRP;
        else
            return cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s> or <%s> or <%s>' for querying.\n", prog, "key",
                              "hgrp", "server", "detail");
    }
    // The query context is wanted only for the plain form; a key that changed the code above
    // leaves the context action alone.
    if (r.cmd_code == CFG_CC_QRY_HGRP) r.hgrp_ctx_action = QUERY;
}

void rule_set_hgrp(const char *, ppcfgreq_t &r, cfg_rule_t &c) {
    // The host mode is set through the LUN object's two codes.
    if (cfg_has(r, pg1_bit)) {
        // Setting host mode options with -pbit needs the newer model level; the bare host mode
        // does not.
        r.cmd_code = CFG_CC_SET_LUN_HMO;
        cfg_level(c.min_model, LEVEL_CFG);
    } else {
        r.cmd_code = CFG_CC_SET_LUN;
    }
}

// ---- wwn ----

// Which one of -pwwn, -piqn, -pchap names the entry: 0, 1, 2; -1 after a refusal.
int wwn_form(const char *prog, const ppcfgreq_t &r, cfg_rule_t &c) {
    // The three ways to name an entry exclude one another. The last return picks 2 by elimination,
    // so it relies on at least one being present, which the rows of the callers state in need_any.
    if (cfg_count(r, {pg1_wwn, pgi_iqn, pgi_chap}) > 1) {
        cfg_refuse(c, EX_INVARG,
                   "%s: must be specified one for only '-p%s <WWN strings>' or '-p%s <iscsi name>' or '-p%s <CHAP user "
                   "name>'.\n",
                   prog, "wwn", "iqn", "chap");
        return -1;
    }
    return cfg_has(r, pg1_wwn) ? 0 : cfg_has(r, pgi_iqn) ? 1 : 2;
}

// The codes of reg, del and set wwn by the form; set also with -pname.
constexpr cfg_code_t kRegWwn[] = {CFG_CC_REG_WWN, CFG_CC_REG_WWN_ISCSI, CFG_CC_REG_WWN_CHAP};
// Indexed by the value of wwn_form, as are the tables beside it, so their entries must keep the
// order WWN, iSCSI name, CHAP user.
constexpr cfg_code_t kDelWwn[] = {CFG_CC_DEL_WWN, CFG_CC_DEL_WWN_ISCSI, CFG_CC_DEL_WWN_CHAP};
// The second index is 1 when -pname is given. For WWN and iSCSI entries the name is a nickname,
// but for a CHAP user it brings the secret.
constexpr cfg_code_t kSetWwn[][2] = {{CFG_CC_SET_WWN, CFG_CC_SET_WWN_NICK},
                                     {CFG_CC_SET_WWN_ISCSI, CFG_CC_SET_WWN_ISCSI_NICK},
                                     {CFG_CC_SET_WWN_CHAP, CFG_CC_SET_WWN_CHAP_SECRET}};

void rule_reg_del_wwn(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const int form = wwn_form(prog, r, c);
    // Form 0 already has the right code from its table row, and -1 means a refusal and must not be
    // used as an index. The starting code tells registering from deleting, as one rule serves
    // both.
    if (form > 0) r.cmd_code = (r.cmd_code == CFG_CC_REG_WWN ? kRegWwn : kDelWwn)[form];
    c.cap1 = r.action == CFG_A_REG ? 89 : 90;
}

void rule_qry_wwn(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Without a key the model decides: newer ones get the query with nicknames, older ones keep
    // the plain code.
    if (!cfg_has(r, pg1_key)) {
        if (cfg_model_level(c) > LEVEL_WWN_NICK) r.cmd_code = CFG_CC_QRY_WWN_NICK;
    } else if (r.pkey == CFG_KEY_OPT) {
        r.cmd_code = CFG_CC_QRY_WWN_OPT;
    } else {
        cfg_refuse(c, EX_INVARG, "%s: requires '-p%s <%s>' for querying.\n", prog, "key", "opt");
    }
}

void rule_set_wwn(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const int form = wwn_form(prog, r, c);
    // Leaves before the table lookup, which a form of -1 would read out of bounds.
    if (form < 0) return;
    r.cmd_code = kSetWwn[form][cfg_has(r, pg1_name) ? 1 : 0];
    // For a CHAP user -pname is no nickname: it is read as '@' plus the secret, or leads to the
    // prompt.
    if (r.cmd_code == CFG_CC_SET_WWN_CHAP_SECRET) take_chap_secret(prog, r, c);
}

// ---- ppc ----

void refuse_ppc_group(const char *prog, cfg_rule_t &c, bool with_ldev) {
    // Refusal for a host group ID and "-pkey rgrp" that do not come together. Queries also offer
    // "-pkey ldev" in the text, hence the flag.
    if (with_ldev)
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <port#-hgrp#> and -p%s <%s>' or '-p%s <port#> <hgrpname> and -p%s <%s>' or '-p%s "
                   "<%s>'.\n",
                   prog, "port", "key", "rgrp", "port", "key", "rgrp", "key", "ldev");
    else
        cfg_refuse(c, EX_REQARG,
                   "%s: requires '-p%s <port#-hgrp#> and -p%s <%s>' or '-p%s <port#> <hgrpname> and -p%s <%s>'.\n",
                   prog, "port", "key", "rgrp", "port", "key", "rgrp");
}

void refuse_ppc_rgrp_mix(const char *prog, cfg_rule_t &c) {
    cfg_refuse(c, EX_REQARG,
               "%s: requires '-p%s <port> <hostgrpname> and -p%s <%s>' or '-p%s <port> and -p%s <WWN strings>' or '-p%s "
               "<port> and -p%s <naming string>'.\n",
               prog, "port", "key", "rgrp", "port", "wwn", "port", "name");
}

// Sets the limit for priority-control names: 15 characters below level 21, 64 from there on. The
// rules call it last, once the request has passed their checks.
void ppc_names(ppcfgreq_t &, cfg_rule_t &c) {
    c.max_name = cfg_model_level(c) < LEVEL_PPC_LONG ? SHORT_NAME : PPC_LONG_NAME;
}

void rule_reg_ppc(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool known = hgrp_known(r), rgrp = key_is(r, CFG_KEY_RGRP), name2 = r.name2[0] != '\0';
    // A host group ID and "-pkey rgrp" must come together or both be missing; comparing the two
    // flags catches either one alone.
    if (known != rgrp) return refuse_ppc_group(prog, c, false);
    if (cfg_has(r, pg1_key) && r.pkey != CFG_KEY_HGRP && r.pkey != CFG_KEY_RGRP)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <%s> or <%s>'.\n", prog, "key", "hgrp", "rgrp");
    // Besides port and name, the entry needs something to attach to: a WWN, a second name, or a
    // whole host group. The next test refuses a host group ID combined with a WWN or second name,
    // as that would give two targets.
    const bool has_all = cfg_has(r, pg1_port) && cfg_has(r, pg1_name) && (cfg_has(r, pg1_wwn) || name2 || rgrp);
    if (!has_all || ((cfg_has(r, pg1_wwn) || name2) && known))
        return cfg_refuse(c, EX_REQARG,
                          "%s: requires '-p%s <port>'(i.e. CL1-A) and '-p%s <naming strings> and [ -p%s <WWN strings> "
                          "]', or requires -p%s <port> <hostgrpname> and -p%s <naming strings> and -p%s <%s> for "
                          "regstering.\n",
                          prog, "port", "name", "wwn", "port", "name", "key", "rgrp");
    // Selects the kind of target, strongest first. With "-pkey hgrp" and a WWN but no second name
    // the result is 2; without the key it is 1; a second name makes it 3. These numbers are not
    // the same as in the other priority-control rules, where a WWN comes before the key.
    r.ppc_target = known ? 4 : name2 ? 3 : cfg_has(r, pg1_key) ? 2 : 1;
    ppc_names(r, c);
}

// One rule for deleting and setting, since both name their target in the same ways: host group,
// WWN or name on a port, or an LDEV paired with a WWN or iSCSI name. The refusals run from
// contradictions to missing parts, so a message speaks of the first problem met.
void rule_del_set_ppc(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool known = hgrp_known(r), rgrp = key_is(r, CFG_KEY_RGRP), key_ldev = key_is(r, CFG_KEY_LDEV);
    const bool port = cfg_has(r, pg1_port), ldev = cfg_has(r, pg1_ldev), wwn = cfg_has(r, pg1_wwn),
               iqn = cfg_has(r, pgi_iqn), name = cfg_has(r, pg1_name);
    if (port && ldev)
        return cfg_refuse(c, EX_REQARG,
                          "%s: must be specified one from '-p%s <port>' or '-p%s <ldev#>' for monitoring.\n", prog,
                          "port", "ldev");
    if (known != rgrp) return refuse_ppc_group(prog, c, false);
    if (cfg_has(r, pg1_key) && r.pkey != CFG_KEY_HGRP && !rgrp && !key_ldev)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <%s> or <%s> or <%s>'.\n", prog, "key", "hgrp", "rgrp",
                          "ldev");
    if (key_ldev && wwn && iqn)
        return cfg_refuse(c, EX_REQARG,
                          "%s: requires '-p%s <%s>' or '-p%s <%s> and -p%s <WWN strings>' or '-p%s <%s> and -p%s "
                          "<iSCSI name>.\n",
                          prog, "key", "ldev", "key", "ldev", "wwn", "key", "ldev", "iqn");
    // An LDEV and "-pkey ldev" are valid only as a pair; either one alone is refused. After this
    // line key_ldev and ldev have the same value.
    if (key_ldev != ldev)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <ldev#> -p%s %s.'\n", prog, "ldev", "key", "ldev");
    if (rgrp && known && (wwn || name)) return refuse_ppc_rgrp_mix(prog, c);
    // At least one target must be named: a WWN, a name, a host group ID with its key, or an LDEV
    // with exactly one of WWN and iSCSI name. For example, a port alone fails here.
    if (!wwn && !name && !(rgrp && known) && !(ldev && (wwn != iqn))) {
        static const char *const words[] = {"port", "key", "rgrp", "port", "wwn", "port", "name",
                                            "ldev", "wwn", "ldev", "iqn"};
        return cfg_refuse_words(c, EX_REQARG, prog,
                                "%s: requires '-p%s <port> <hostgrpname> and -p%s <%s>' or '-p%s <port> and -p%s <WWN "
                                "strings>' or '-p%s <port> and -p%s <naming string>' or '-p%s <ldev#> and -p%s <WWN "
                                "strings>' or '-p%s <ldev#> and -p%s <iSCSI name>.",
                                words);
    }
    if (!known && !(port && (wwn || name)) && !ldev)
        return cfg_refuse(c, EX_REQARG,
                          "%s: requires '-p%s <port>'(i.e. CL1-A-1) and '-p%s <naming strings> or -p%s <WWN strings>', "
                          "or '-p%s <ldev#>' and '-p%s <WWN strings> or -p%s <iSCSI name>' for setting/deleting.\n",
                          prog, "port", "name", "wwn", "ldev", "wwn", "iqn");
    if (key_ldev) {
        // The code still holds the value of the table row, which is how the shared rule knows
        // whether it is deleting or setting.
        if (r.cmd_code == CFG_CC_DEL_PPC)
            r.cmd_code = iqn ? CFG_CC_DEL_PPC_LDEV_ISCSI : CFG_CC_DEL_PPC_LDEV_WWN;
        else
            r.cmd_code = iqn ? CFG_CC_SET_PPC_LDEV_ISCSI : CFG_CC_SET_PPC_LDEV_WWN;
        // Only -pspdi and -pspdm limit the traffic of one LDEV.
        if (cfg_has(r, pg1_spd) && r.spd_unit == 1 && r.spd_scale != 2)
            return cfg_refuse(c, EX_REQARG, "%s: requires '%si/m <value>' as argument on '-pkey ldev'.\n", prog, "spd");
    }
    // A WWN outranks the key here: a WWN with "-pkey hgrp" gives 1, a name with that key gives 3,
    // and a name without a key gives 2. A known host group ID gives 4 and can only occur with
    // "-pkey rgrp", as checked above.
    r.ppc_target = known ? 4 : wwn ? 1 : cfg_has(r, pg1_key) ? 3 : 2;
    ppc_names(r, c);
}

// A query works either on a port or on LDEVs, never both. The refusals narrow the request until
// exactly one of port and "-pkey ldev" is left, and the code is then chosen on that basis.
void rule_qry_ppc(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool known = hgrp_known(r), rgrp = key_is(r, CFG_KEY_RGRP), key_ldev = key_is(r, CFG_KEY_LDEV);
    const bool port = cfg_has(r, pg1_port), ldev = cfg_has(r, pg1_ldev), wwn = cfg_has(r, pg1_wwn),
               iqn = cfg_has(r, pgi_iqn), name = cfg_has(r, pg1_name);
    if (known != rgrp) return refuse_ppc_group(prog, c, true);
    if (cfg_has(r, pg1_key) && r.pkey != CFG_KEY_HGRP && !rgrp && !key_ldev)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <%s> or <%s> or <%s>'.\n", prog, "key", "hgrp", "rgrp",
                          "ldev");
    if (rgrp && known && (wwn || name)) return refuse_ppc_rgrp_mix(prog, c);
    // An LDEV query takes at most one filter among LDEV, WWN and iSCSI name. With none of them it
    // lists all, so "-pkey ldev" alone is valid.
    if (key_ldev && cfg_count(r, {pg1_ldev, pg1_wwn, pgi_iqn}) >= 2) {
        static const char *const words[] = {"key", "ldev", "key", "ldev", "ldev", "key",
                                            "ldev", "wwn", "key", "ldev", "iqn"};
        return cfg_refuse_words(c, EX_REQARG, prog,
                                "%s: must be specified one from '-p%s <%s>' or '-p%s <%s> -p%s <ldev#>' or '-p%s <%s> "
                                "-p%s <WWN strings>' or '-p%s <%s> and -p%s <iSCSI name>.",
                                words);
    }
    if (port && key_ldev)
        return cfg_refuse(c, EX_REQARG, "%s: must be specified one from '-p%s <port>' or '-p%s <%s>' for querying.\n",
                          prog, "port", "key", "ldev");
    // The case of a port with "-pkey ldev" was refused just above, so what is caught here is an
    // LDEV number beside a port without that key.
    if (port && ldev && !key_ldev)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <ldev#> -p%s <%s>' for querying.\n", prog, "ldev", "key",
                          "ldev");
    if (!port && !key_ldev)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <port>'(i.e. CL1-A) or '-p%s <%s>' for querying.\n", prog,
                          "port", "key", "ldev");
    // At most one of the three filters is set by now, so their order in this choice does not
    // matter; none set means all LDEVs.
    if (key_ldev)
        r.cmd_code = iqn    ? CFG_CC_QRY_PPC_LDEV_ISCSI
                     : wwn  ? CFG_CC_QRY_PPC_LDEV_WWN
                     : ldev ? CFG_CC_QRY_PPC_LDEV
                            : CFG_CC_QRY_PPC_LDEV_ALL;
    else
        r.cmd_code = (wwn || name || known) ? CFG_CC_QRY_PPC_BY_NAME : CFG_CC_QRY_PPC;
    r.ppc_target = known ? 4 : wwn ? 1 : cfg_has(r, pg1_key) ? 3 : 2;
    ppc_names(r, c);
}

// Accepts three forms and nothing else. They cannot overlap: the name form allows no WWN or LDEV,
// the WWN form allows no key, and the LDEV form allows no name. The port may accompany any of
// them.
void rule_mon_ppc(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool by_name = cfg_has(r, pg1_name) && (!cfg_has(r, pg1_key) || r.pkey == CFG_KEY_HGRP || r.pkey == CFG_KEY_RGRP) &&
                         cfg_only(r, {pg1_name, pg1_port, pg1_key, pg1_port_hgrp});
    const bool by_wwn = cfg_has(r, pg1_wwn) && cfg_only(r, {pg1_wwn, pg1_port, pg1_port_hgrp});
    // Exactly one of WWN and iSCSI name must go with the LDEV; with both or neither the count
    // differs from 1 and the form fails.
    const bool by_ldev = cfg_has(r, pg1_ldev) && key_is(r, CFG_KEY_LDEV) &&
                         cfg_count(r, {pg1_wwn, pgi_iqn}) == 1 &&
                         cfg_only(r, {pg1_ldev, pg1_key, pg1_wwn, pgi_iqn, pg1_port, pg1_port_hgrp});
    if (!by_name && !by_wwn && !by_ldev) {
        static const char *const words[] = {"name", "name", "key", "hgrp", "wwn", "ldev", "wwn",
                                            "key",  "ldev", "ldev", "iqn", "key", "ldev"};
        return cfg_refuse_words(c, EX_REQARG, prog,
                                "%s: requires '-p%s <naming strings>' or '-p%s <naming strings> -p%s %s' or '-p%s <WWN "
                                "strings>' or '-p%s <ldev#> -p%s <WWN strings> -p%s %s' or '-p%s <ldev#> -p%s <iSCSI "
                                "name> -p%s %s' for monitoring.",
                                words);
    }
    if (by_ldev) r.cmd_code = cfg_has(r, pgi_iqn) ? CFG_CC_MON_PPC_LDEV_ISCSI : CFG_CC_MON_PPC_LDEV_WWN;
    // There is no value 4 here, even with a host group ID. An LDEV with an iSCSI name gives 3,
    // because "-pkey ldev" is set and no WWN is; with a WWN it gives 1.
    r.ppc_target = cfg_has(r, pg1_wwn) ? 1 : cfg_has(r, pg1_key) ? 3 : 2;
    ppc_names(r, c);
}

// ---- etar ----

void rule_qry_etar(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    const bool port = cfg_has(r, pg1_port);
    if (cfg_has(r, pg2_ifc) && !port)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <port>' for querying Initiator.\n", prog, "port");
    // Without the interface option the query is for targets. With it the code of the table row
    // stays, and a port is then required.
    if (!cfg_has(r, pg2_ifc)) r.cmd_code = CFG_CC_QRY_ETAR_TARGETS;
    if (cfg_has(r, pgi_tcpv_ivp) && !port)
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <%s> -p%s <iSCSI Virtual Port ID> %s' for querying.\n", prog,
                   "port", "port", "tcpv", "ivp");
}

void rule_set_etar(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Address and iSCSI name identify a target only together, so a count of 1 is refused. With 2
    // the request is about one target; with 0 it keeps the row's code and concerns the port alone.
    const int n = cfg_count(r, {pgi_ipaddr, pgi_iqn});
    if (n == 1)
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <ip address>' and '-p%s <iscsi name>' for setting.\n", prog,
                          "ipaddr", "iqn");
    if (n == 2) r.cmd_code = CFG_CC_SET_ETAR_TARGET;
    // Applies to both forms, so a secret can be given for the port as well as for one target.
    if (cfg_has(r, pg1_name)) take_chap_secret(prog, r, c);
}

void rule_conn_etar(const char *prog, ppcfgreq_t &r, cfg_rule_t &c) {
    // Any parameter outside this list refuses the request, whatever its form. The forms then build
    // on one another: nothing, a port, a port with an address, and those two with an iSCSI name.
    const bool fits = cfg_only(r, {pg1_port, pg5_checkexternaliscsi, pgi_ipaddr, pgi_iqn, pgi_tcpv_tcp, pgi_tcpv_ivp});
    if (!fits)
        return cfg_refuse(c, EX_REQARG, "%s: requires '[-p%s <port> [-p%s <ipaddr> [-p%s <iqn>]]'.\n", prog, "port",
                          "ipaddr", "iqn");
    const bool port = cfg_has(r, pg1_port), ip = cfg_has(r, pgi_ipaddr), iqn = cfg_has(r, pgi_iqn),
               check = cfg_has(r, pg5_checkexternaliscsi);
    if ((ip || iqn) && !port) return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <port>'.\n", prog, "port");
    if (iqn && !ip) return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <ipaddr>'.\n", prog, "ipaddr");
    // Since a name without an address was refused above, this branch means either neither or both
    // of them: the connection test for all targets or for one named target. An address alone goes
    // to the next branch and keeps the row's code.
    if (!ip || iqn) {
        // The external iSCSI check cannot be combined with a TCP port number. With an address but
        // no name it is not accepted at all, as the branch below shows.
        if (check && cfg_has(r, pgi_tcpv_tcp))
            return cfg_refuse(c, EX_REQARG, "%s: does not require '-p%s 0' with '-p%s <port> tcp'.\n", prog,
                              "checkexternaliscsi", "tcpv");
        r.cmd_code = iqn ? CFG_CC_CONN_ETAR_IQN : CFG_CC_CONN_ETAR_ALL;
    } else if (check) {
        return cfg_refuse(c, EX_REQARG, "%s: requires '-p%s 0 [-p%s <ipaddr> -p%s <iqn>]'.\n", prog,
                          "checkexternaliscsi", "ipaddr", "iqn");
    }
    if (cfg_has(r, pgi_tcpv_ivp) && !port)
        cfg_refuse(c, EX_REQARG, "%s: requires '-p%s <%s> -p%s <iSCSI Virtual Port ID> %s' for querying.\n", prog,
                   "port", "port", "tcpv", "ivp");
}

// ---- the table ----

// reg and del of one object share their row but for the code.
constexpr cfg_rule_row_t reg_del_wwn(cfg_code_t code) {
    // The rule sets the capability and the final code, so this row leaves cap1 out. The starting
    // code must be the WWN variant, because rule_reg_del_wwn compares against it.
    return {.code = code,
            .rule = rule_reg_del_wwn,
            .need = {pg1_port},
            .need_any = {pg1_wwn, pgi_iqn, pgi_chap},
            .msg = "%s: requires '-p%s <port>'(i.e. CL1-A-1) and '-p%s <WWN strings>' or '-p%s <iscsi name>' or '-p%s "
                   "<CHAP user name>' for registering or deleting.",
            .words = {"port", "wwn", "iqn", "chap"},
            .hgrp_ctx = USE};
}
constexpr cfg_rule_row_t reg_del_etar(cfg_code_t code) {
    // Needs no rule function, because three required parameters and fixed limits say everything
    // about this command.
    return {.code = code,
            .need = {pg1_port, pgi_ipaddr, pgi_iqn},
            .msg = "%s: requires '-p%s <port>' and '-p%s <ip address>' and '-p%s <iscsi name>' for registering/deleting.",
            .words = {"port", "ipaddr", "iqn"},
            .cap1 = 60,
            .level = LEVEL_ISCSI_TARGET,
            .port_ctx = USE};
}

// Rows name their fields with designated initializers, which C++ requires in the order the struct
// declares them. In .msg the first %s is the program name and .words fills the others in order, so
// the two must be changed together. A row without .rule is checked by its data alone.
const cfg_rule_row_t kPortRules[] = {
    {.code = CFG_CC_REG_LUN, .rule = rule_reg_lun, .cap1 = 85, .ldev_ctx = USE, .hgrp_ctx = USE},
    {.code = CFG_CC_REG_HGRP,
     .rule = rule_reg_hgrp,
     .need = {pg1_port, pg1_name},
     .msg = "%s: requires '-p%s <port>'(i.e. CL1-A-1) and '-p%s <naming strings>' for registering.",
     .words = {"port", "name"},
     .cap1 = 82,
     .hgrp_ctx = CREATE},
    reg_del_wwn(CFG_CC_REG_WWN),
    {.code = CFG_CC_REG_PPC, .rule = rule_reg_ppc, .cap1 = 96, .port_ctx = USE},
    reg_del_etar(CFG_CC_REG_ETAR),
    {.code = CFG_CC_REG_RTAR,
     .need = {pg1_port, pg2_rport, pg2_cu},
     .need_any = {pgi_ipaddr},
     .msg = "%s: requires '-p%s <port>' and '-p%s <port>' and '-p%s <serial#> <id> 0' and '-p%s <ip address>' for "
            "registering.",
     .words = {"port", "rport", "cuf", "ipaddr"},
     .cap1 = 113,
     .level = LEVEL_ISCSI_TARGET,
     .port_ctx = USE},
    {.code = CFG_CC_DEL_LUN, .rule = rule_del_lun, .cap1 = 86, .cap2 = 88, .ldev_ctx = USE, .hgrp_ctx = USE},
    {.code = CFG_CC_DEL_HGRP,
     .need = {pg1_port},
     .msg = "%s: requires '-p%s <port>'(i.e. CL1-A-1) for deleting.",
     .words = {"port"},
     .cap1 = 83,
     .hgrp_ctx = DELETE},
    reg_del_wwn(CFG_CC_DEL_WWN),
    {.code = CFG_CC_DEL_PPC, .rule = rule_del_set_ppc, .cap1 = 96, .port_ctx = USE},
    reg_del_etar(CFG_CC_DEL_ETAR),
    {.code = CFG_CC_DEL_RTAR,
     .need = {pg1_port, pg2_rport, pg2_cu},
     .msg = "%s: requires '-p%s <port>' and '-p%s <port>' and '-p%s <serial#> <id> 0' for deleting.",
     .words = {"port", "rport", "cuf"},
     .cap1 = 113,
     .level = LEVEL_ISCSI_TARGET,
     .port_ctx = USE},
    {.code = CFG_CC_QRY_PORT, .rule = rule_qry_port},
    {.code = CFG_CC_QRY_LUN,
     .rule = rule_qry_lun,
     .need = {pg1_port},
     .msg = "%s: requires '-p%s <port>'(i.e. CL1-A) for querying.",
     .words = {"port"}},
    {.code = CFG_CC_QRY_HGRP, .rule = rule_qry_hgrp},
    {.code = CFG_CC_QRY_WWN,
     .rule = rule_qry_wwn,
     .need = {pg1_port},
     .msg = "%s: requires '-p%s <port>'(i.e. CL1-A) for querying.",
     .words = {"port"}},
    {.code = CFG_CC_QRY_PPC, .rule = rule_qry_ppc},
    {.code = CFG_CC_QRY_ETAR, .rule = rule_qry_etar, .level = LEVEL_ISCSI_TARGET},
    {.code = CFG_CC_QRY_RTAR, .level = LEVEL_ISCSI_TARGET},
    {.code = CFG_CC_SET_PORT,
     .rule = rule_set_port,
     .need = {pg1_port},
     .msg = "%s: requires '-p%s <port>'(i.e. CL1-A) [ -p%s <value>, -p%s <alpa value>, -p%s <%s/%s/%s>, -p%s <y/n> ] "
            "for setting.",
     .words = {"port", "spd", "alpa", "ftop", "fabric", "fcal", "ptop", "ssw"},
     .port_ctx = USE},
    {.code = CFG_CC_SET_LUN, .rule = rule_set_lun, .level = LEVEL_CFG, .ldev_ctx = USE, .hgrp_ctx = USE},
    {.code = CFG_CC_SET_HGRP,
     .rule = rule_set_hgrp,
     .need = {pg1_port, pg1_hmd},
     .msg = "%s: requires '-p%s <port>'(i.e. CL1-A-1) and '-p%s <host mode>' for setting.",
     .words = {"port", "hmd"},
     .cap1 = 84,
     .hgrp_ctx = USE},
    {.code = CFG_CC_SET_WWN,
     .rule = rule_set_wwn,
     .need = {pg1_port},
     .need_any = {pg1_wwn, pgi_iqn, pgi_chap},
     .msg = "%s: requires '-p%s <port>'(i.e. CL1-A-1) and '-p%s <WWN strings>' or '-p%s <iscsi name>' or '-p%s <CHAP "
            "user name>' for setting.",
     .words = {"port", "wwn", "iqn", "chap"},
     .cap1 = 91,
     .level = LEVEL_CFG,
     .hgrp_ctx = USE},
    {.code = CFG_CC_SET_PPC, .rule = rule_del_set_ppc, .cap1 = 96, .port_ctx = USE},
    {.code = CFG_CC_SET_ETAR,
     .rule = rule_set_etar,
     .need = {pg1_port},
     .msg = "%s: requires '-p%s <port>' for setting.",
     .words = {"port"},
     .cap1 = 60,
     .level = LEVEL_ISCSI_TARGET,
     .port_ctx = USE},
    {.code = CFG_CC_CONN_WWN,
     .need = {pg1_port, pgi_ipaddr},
     .msg = "%s: requires '-p%s <port>' and '-p%s <ip address>' for pinging.",
     .words = {"port", "ipaddr"},
     .cap1 = 80,
     .level = LEVEL_CFG,
     .port_ctx = USE},
    {.code = CFG_CC_CONN_ETAR, .rule = rule_conn_etar, .level = LEVEL_ISCSI_TARGET},
    {.code = CFG_CC_MON_PPC, .rule = rule_mon_ppc},
};

}  // namespace

// The table itself lies in the unnamed namespace and cannot be named from other source files; this
// object is the way to reach it.
const cfg_rule_table_t cfg_rules_port = cfg_table(kPortRules);
