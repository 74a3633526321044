// arrcfg's start callback and option frame: the program name, the presets of
// the request record, the dispatch of an option group by its first letter,
// and the options other than the -p parameters (actions and objects, help,
// -x, -nomsg, targets and run modes, logins).
#include "config/cmdline/cfgopt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/base/cfgwords.h"
#include "config/base/ldevlist.h"
#include "config/cmdline/cfghelp.h"
#include "config/params/params.h"
#include "driver/ctlmain.h"
#include "driver/xcmd.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"

namespace {

bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

// Help output is printed only while messages are on and only by arrcfg
// itself (the front end's name prints none).
bool help_gate() { return ctl_verbose() && cfg_req().mode == 1; }

// The usage text after an unknown option: once a run (a line), however many
// unknown options it holds.
bool g_usage_shown = false;

void usage_once(const char *prog) {
    if (g_usage_shown) return;
    g_usage_shown = true;
    if (help_gate()) cfg_help_usage(prog);
}

void usage(const char *prog) {
    if (help_gate()) cfg_help_usage(prog);
}

void opt_help(const char *prog, int count, char **words) {
    if (words[1][1] == 'v') {
        if (help_gate()) cfg_help_params(prog);
    } else if (count == 2) {
        usage(prog);
    }
    if (count < 3) return;
    for (int i = 0; i < CFG_HELP_TOPICS; i++) {
        if (is(words[2], cfg_help_topic_words[i])) {
            if (help_gate()) cfg_help_topic(prog, i);
            return;
        }
    }
    usage(prog);
}

// -a and -o: the word of the table into *field and the option's run flag;
// the refusal names the table's first two words. False when refused.
template <size_t N>
bool take_word(const char *prog, int count, char **words, const cfg_word_t (&table)[N], uint32_t flag,
               int32_t *field) {
    ppcfgreq_t &r = cfg_req();
    const char letter = words[1][0];
    if (count < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-%c %s or %s ...' as argument\n", prog, letter, table[0].word,
                 table[1].word);
        return false;
    }
    r.run_flags |= flag;
    const cfg_word_t *w = cfgp::by_word(table, words[2]);
    if (!w) {
        r.run_flags &= ~flag;
        cfg_fail(EX_INVARG, "%s: requires '-%c %s or %s ...' as argument\n", prog, letter, table[0].word,
                 table[1].word);
        return false;
    }
    *field = w->value;
    return true;
}

void opt_action(const char *prog, int count, char **words) {
    ppcfgreq_t &r = cfg_req();
    if (!take_word(prog, count, words, cfg_action_words, CFG_RF_ACTION, &r.action)) return;
    r.async_mode = 0;
    if (count >= 4) {
        if (is(words[3], "async")) {
            r.async_mode = 4;
        } else {
            r.run_flags &= ~CFG_RF_ACTION;
            cfg_fail(EX_INVARG, "%s: requires '-a %s %s' as argument\n", prog, words[2], "async");
        }
    }
}

void opt_object(const char *prog, int count, char **words) {
    ppcfgreq_t &r = cfg_req();
    if (!take_word(prog, count, words, cfg_object_words, CFG_RF_OBJECT, &r.object)) return;
    // An LDEV list taken in a snapshot's order before the object changed is
    // held to the rule of the new object: ascending, without repeats.
    int dup = 0;
    if (r.object != CFG_O_SNAP && cfg_has(r, pg1_ldev) && !r.ldev_auto &&
        sort_ldev_list(r.ldev_list, r.ldev_count, &dup))
        cfg_fail(EX_INVARG, "%s: The same LDEV number(%d) can not be specified as argument\n", prog, dup);
}

void opt_n(const char *prog, char **words) {
    if (is(words[1], "nomsg")) {
        cfg_req().verbose = 0;
        ctl_verbose() = 0;
    } else if (is(words[1], "nowarning")) {
        cfg_set_warn_banner(0);
    } else {
        cfg_fail(EX_INVNAM, "%s: requires '-nomsg' as argument\n", prog);
    }
}

void opt_unit(const char *prog, int count, char **words) {
    ppcfgreq_t &r = cfg_req();
    if (count < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-u <unitid>' as argument\n", prog);
        return;
    }
    r.unit_id = parse_int(words[2], 10);
    if (r.unit_id < 0)
        cfg_fail(EX_INVARG, "%s: requires '<unitid> >= 0' as argument\n", prog);
    else
        r.run_flags |= CFG_RF_UNITFIXED;
}

void opt_s(const char *prog, int count, char **words) {
    ppcfgreq_t &r = cfg_req();
    if (count < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-s <Seq#>' or '-%s <%s>' as argument\n", prog, "setrgid", "rgid");
        return;
    }
    if (is(words[1], "setrgid")) {
        // The bits add up over several groups; a bad number leaves the good ones set.
        bool bad = false;
        for (int i = 2; i < count; i++) {
            int g = parse_int(words[i], 10);
            if (g < 0 || g > 1023) {
                bad = true;
                continue;
            }
            bo::set_bit_msb(r.rsg_filter, g);
        }
        if (bad)
            cfg_fail(EX_INVARG, "%s: requires '0 <= %s < %d' as argument\n", prog, "rgid", 1024);
        else
            r.run_flags |= CFG_RF_SETRGID;
        return;
    }
    int seq = parse_num(words[2]);
    if (seq < 0) {
        cfg_fail(EX_INVARG, "%s: requires '<Seq#> >= 0' as argument\n", prog);
    } else if (words[1][1] == 'v') {
        r.vserial = seq;
    } else {
        r.serial = seq;
        r.run_flags |= CFG_RF_SERIAL;
    }
}

void opt_device(const char *prog, int count, char **words) {
    ppcfgreq_t &r = cfg_req();
    if (count > 2) {
        r.dev_word_count = count - 2;
        r.dev_words = &words[2];
        r.dev_last_word = words[count - 1];
    }
    r.run_flags |= CFG_RF_DEV;
    const char *kind = words[1] + 1;
    if (is(kind, "port")) {
        r.dev_resolve |= 0x1;
    } else if (is(kind, "pid")) {
        r.dev_resolve |= 0x2;
    } else if (is(kind, "ldev")) {
        r.dev_resolve |= 0x8;
    } else {
        r.run_flags &= ~CFG_RF_DEV;
        cfg_fail(EX_INVARG, "%s: requires '-d%s or -d%s ...' as argument\n", prog, "port", "ldev");
    }
}

void opt_group(const char *prog, int count, char **words) {
    ppcfgreq_t &r = cfg_req();
    if (count < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-g%s or -g%s <%s/%s/%s> [unitid]' as argument\n", prog, "ldevgrp",
                 "ldevlist", "port", "ldev", "lun");
        return;
    }
    r.run_flags |= CFG_RF_GROUP;
    const char *obj = words[1] + 1;
    if (is(obj, "ldevgrp")) {
        r.grp_kind = 1;
    } else if (is(obj, "rsgrp")) {
        r.grp_kind = 2;
    } else if (is(obj, "ldevlist")) {
        r.grp_kind = 3;
    } else {
        r.run_flags &= ~CFG_RF_GROUP;
        cfg_fail(EX_INVARG, "%s: requires '-g%s or -g%s ...' as argument\n", prog, "ldevgrp", "ldevlist");
        return;
    }
    r.grp_resolve = 0;
    r.grp_unit = -1;
    bool bad = false;
    for (int i = 2; i < count; i++) {
        const char *w = words[i];
        if (is(w, "port")) {
            r.grp_resolve |= 0x1;
        } else if (is(w, "ldev")) {
            r.grp_resolve |= 0x8;
        } else if (is(w, "lun")) {
            r.grp_resolve |= 0x10;
        } else {
            r.grp_unit = parse_int(w, 10);
            if (r.grp_unit < 0) bad = true;
        }
    }
    if (bad || !(r.grp_resolve & 0x19)) {
        r.run_flags &= ~CFG_RF_GROUP;
        cfg_fail(EX_INVARG, "%s: requires '-%s <%s/%s/%s> [unitid]' as argument\n", prog, words[1], "port", "ldev",
                 "lun");
    }
}

void opt_check(const char *prog, int count, char **words) {
    ppcfgreq_t &r = cfg_req();
    if (count < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-c <chk_mode>' as argument\n", prog);
        return;
    }
    r.ctx_file[0] = '\0';
    bool bad = false;
    for (int i = 2; i < count; i++) {
        const char *w = words[i];
        if (is(w, "noexe")) {
            r.run_flags |= CFG_RF_NOEXE;
        } else if (is(w, "ctxchk")) {
            r.run_flags |= CFG_RF_CTXCHK;
        } else if (is(w, "load")) {
            r.run_flags |= CFG_RF_LOAD;
        } else if (r.run_flags & CFG_RF_CTXCHK) {
            // The file name is cut to the buffer.
            snprintf(r.ctx_file, sizeof r.ctx_file, "%s", w);
        } else {
            bad = true;
        }
    }
    if (bad)
        cfg_fail(EX_INVARG, "%s: requires '-c %s' or '-c %s [filename] [%s]' as argument\n", prog, "noexe", "ctxchk",
                 "load");
}

void opt_hex(const char *prog, char **words) {
    const char *p = words[1] + 1;
    bool good = *p != '\0';
    for (; *p; p++)
        if (*p != 'x') good = false;
    if (good)
        cfg_req().run_flags |= CFG_RF_HEX;
    else
        cfg_fail(EX_INVARG, "%s: requires '-fx..' as argument\n", prog);
}

void opt_login(const char *prog, int count, char **words) {
    ppcfgreq_t &r = cfg_req();
    const char *w = words[1];
    if (is(w, "login")) {
        r.run_flags = (r.run_flags | CFG_RF_LOGIN) & ~(CFG_RF_LOGINS | CFG_RF_LOGINT);
        r.login_user = r.login_password = nullptr;
        if (count >= 4) {
            r.login_user = words[2];
            r.login_password = words[3];
        } else if (count == 3) {
            cfg_fail(EX_REQARG, "%s: requires '-%s <user_name> <password>' as argument\n", prog, "login");
        }
        cfg_set_login_option_seen(1);
    } else if (is(w, "logins") || is(w, "logint")) {
        r.run_flags |= CFG_RF_LOGIN | (w[5] == 's' ? CFG_RF_LOGINS : CFG_RF_LOGINT);
        r.login_user = r.login_password = nullptr;
        cfg_set_login_option_seen(1);
    } else if (is(w, "logout")) {
        r.run_flags |= CFG_RF_LOGOUT;
    } else if (is(w, "logtst")) {
        r.run_flags |= CFG_RF_LOGTST;
    } else if (is(w, "loginp")) {
        r.run_flags |= CFG_RF_LOGIN | CFG_RF_LOGINP;
        cfg_set_login_option_seen(1);
    } else if (is(w, "logoutp")) {
        r.run_flags |= CFG_RF_LOGOUTP;
    } else {
        cfg_fail(EX_INVNAM, "%s: requires '%s' or '%s' or '%s' as argument\n", prog, "login", "logins", "logout");
    }
}

// Whether argument i of a group is a text the option reads, which may begin
// with '-' (written with two, the driver removes one): the names of -pname,
// -pldev_name and the text rows, the user and password of -login, the
// context file after -c ctxchk.
bool text_value(int count, char **words, int i) {
    const char *w = words[1];
    switch (w[0]) {
    case 'l': return is(w, "login") && i < 4;
    case 'c':
        for (int k = 2; k < i; k++)
            if (is(words[k], "ctxchk")) return true;
        return false;
    case 'p': {
        const cfgp::param_t *e = count > 2 ? cfgp::find_param(w + 1) : nullptr;
        if (!e) return false;
        if (e->kind == cfgp::K_TEXT || is(e->kw, "ldev_name")) return i == 2;
        return is(e->kw, "name") && i < 5;
    }
    default: return false;
    }
}

// The first argument of a group that the user wrote as an option word
// ("--word", which the driver hands over as "-word") where the option reads
// no text: an option no row accepts. Negative numbers are values.
const char *stray_option(int count, char **words) {
    for (int i = 2; i < count; i++) {
        const char *a = words[i];
        if (a[0] == '-' && !(a[1] >= '0' && a[1] <= '9') && !text_value(count, words, i)) return a;
    }
    return nullptr;
}

}  // namespace

void klivppcfg_start(const char *prog, int *) {
    ppcfgreq_t &r = cfg_req();
    memset(&r, 0, sizeof r);
    g_usage_shown = false;
    if (getenv("USE_OLD_CLI")) r.run_flags |= CFG_RF_OLD_CLI;
    r.unit_id = 0;
    r.topo_fabric = 0;
    r.alpa = 0xEF;
    r.topo_conn = 1;
    r.verbose = 1;
    r.copy_speed = 0x83;
    r.vserial = -1;
    // The driver's copy mode: an -IH/-IM word of the line, else KLIVC_LREP.
    r.copy_mode = ctl_copymode();
    if (prog && (is(prog, "arrcfg") || is(prog, "ARRCFG")))
        r.mode = 1;
    else if (prog && (is(prog, "arrcmd") || is(prog, "ARRCMD")))
        r.mode = 2;
    // Under the front end's name the front end reads the output: its prompts
    // are marked, so that it never takes a line of a listing for one.
    if (r.mode == 2) prompt_mark_on();
    cfg_line_start();
}

int klivppcfg_option(int count, char **words, int *) {
    const char *prog = words[0];
    const char *w = words[1];
    if (cfg_req().mode == 0) {
        cfg_say("%s is unknown command\n", prog);
        return EX_UNWCMD;
    }
    if (w[0] != 'h' && w[0] != 'x' && w[0] != 'I' && !is(w, "nomsg")) cfg_set_cmd_given();
    if (w[0] != 'x') {
        if (const char *stray = stray_option(count, words)) {
            cfg_fail(EX_UNWOPT, "%s: -%s is unknown option\n", prog, stray);
            usage(prog);
            return 0;
        }
    }
    switch (w[0]) {
    case 'I': break;   // applied by the driver before the first group
    case 'a': opt_action(prog, count, words); break;
    case 'c': opt_check(prog, count, words); break;
    case 'd': opt_device(prog, count, words); break;
    case 'f': opt_hex(prog, words); break;
    case 'g': opt_group(prog, count, words); break;
    case 'h': opt_help(prog, count, words); break;
    case 'l': opt_login(prog, count, words); break;
    case 'n': opt_n(prog, words); break;
    case 'o': opt_object(prog, count, words); break;
    case 'p': cfg_param_group(prog, count, words); break;
    case 's': opt_s(prog, count, words); break;
    case 'u': opt_unit(prog, count, words); break;
    case 'x': return exec_xcmd(count, words);
    default:
        cfg_fail(EX_UNWOPT, "%s: -%s is unknown option\n", prog, w);
        usage_once(prog);
        break;
    }
    return 0;
}
