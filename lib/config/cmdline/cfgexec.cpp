// arrcfg's execute callback: the checks of the option combination, the
// attach to the manager, the run mode, the unit, the logins, the
// resource-group filters, the privilege gate and the modify-mode warning,
// then the command once, once per -d device word or once per member of a -g
// group, each through the validation (config/cmdline/cfgvalid.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "access/portname.h"
#include "config/cmdline/cfgopt.h"
#include "config/cmdline/cfgvalid.h"
#include "config/cmdline/ctxtbl.h"
#include "config/base/logincode.h"
#include "config/base/cfglook.h"
#include "driver/ctlmain.h"
#include "manager/dgctl.h"
#include "manager/rdevt.h"
#include "platform/clock.h"
#include "platform/cmdlog.h"
#include "platform/hdinq.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/pairstat.h"
#include "requests/arrlogin.h"

namespace {

int32_t g_rc;   // the line's running result

constexpr uint32_t LOGIN_FORMS = CFG_RF_LOGIN | CFG_RF_LOGOUT | CFG_RF_LOGTST | CFG_RF_LOGINP | CFG_RF_LOGOUTP;
constexpr uint32_t MGR_AUTH = 0x80000000u;     // the instance checks users and resource groups
constexpr uint32_t MGR_CHANGES = 0x10000u;     // the instance allows configuration changes

const char *const kWarning[] = {
    "/******************************* WARNING ************************************/",
    "/*    This option is used for changing Configurations of the Port,Lun,etc,  */",
    "/*    so this should be used by the person who was authorized/permitted     */",
    "/*    from the Storage Administrator.                                       */",
    "/*    When using this command, confirm the following.                       */",
    "/*    - SVP isn't used by the modify mode.                                  */",
    "/*    - No one is operating from GV.                                        */",
    "/*    If not, any changes through SVP/GV will be cancelled.                 */",
    "/*                                                                          */",
    "/*    For cancel                 -> Enter '-q' option                       */",
    "/*    For agreement with dialog  -> Re-enter '-a ... -o ...' options        */",
    "/*    For agreement with CLI     -> Add '-nowarning' option                 */",
    "/******************************* WARNING ************************************/",
};

uint32_t mgr_flags() { return (uint32_t)cmc_mgr_flags(); }
int units() {
    int n = cmc_unit_count();
    return n < 0 ? 0 : n;
}

// Step 2: the combination of the options.
int check_combination(const char *prog, ppcfgreq_t &r) {
    if (!(r.run_flags & LOGIN_FORMS) &&
        (r.run_flags & (CFG_RF_ACTION | CFG_RF_OBJECT)) != (CFG_RF_ACTION | CFG_RF_OBJECT)) {
        cfg_say("%s: requires '-a <act>' and '-o <obj>' for operating.\n", prog);
        return EX_REQARG;
    }
    if (cfg_has(r, pg5_start_ldev) && !((r.run_flags & CFG_RF_GROUP) && r.grp_kind == 3)) {
        cfg_say("%s: %s cannot be specified without '-gldevlist' option.\n", prog, "start_ldev");
        return EX_INVARG;
    }
    if ((r.run_flags & CFG_RF_DEV) && (r.run_flags & CFG_RF_GROUP)) {
        cfg_say("%s: cannot be specified both '-g' and '-d' option.\n", prog);
        return EX_INVARG;
    }
    const uint32_t resolve = ((r.run_flags & CFG_RF_DEV) ? r.dev_resolve : 0) |
                             ((r.run_flags & CFG_RF_GROUP) ? r.grp_resolve : 0);
    const uint32_t both = r.param_set[0] & resolve;
    if (both) {
        if (both & pg1_port.mask)
            cfg_say("%s: cannot be specified '-p%s' option with.\n", prog, "port");
        else if (both & pg1_pid.mask)
            cfg_say("%s: cannot be specified '-p%s' option with.\n", prog, "pid");
        else if (both & pg1_ldev.mask)
            cfg_say("%s: cannot be specified '-p%s' option with.\n", prog, "ldev");
        else
            cfg_say("%s: cannot be specified '-p...' option with.\n", prog);
        return EX_INVARG;
    }
    if (r.ldev_count > 1 && cfg_has(r, pg1_cnt) && r.cnt > 0) {
        cfg_say("%s: cannot be specified '-p%s' option with.\n", prog, "cnt");
        return EX_INVARG;
    }
    return 0;
}

bool is_query(const ppcfgreq_t &r) { return r.action == CFG_A_QRY; }
bool is_snap(const ppcfgreq_t &r) { return r.object == CFG_O_SNAP; }

// One run of the command for the current target.
int exe(const char *prog, ppcfgreq_t &r) { return arrcfg_exe(prog, &r); }

// An LDEV query naming several LDEVs (-pldev 300 301 256): the query once
// for each, in the list's order, each the only LDEV of its run, as the range
// of -pcnt runs: a blank line between the details of two LDEVs (the table
// views print one table), an LDEV outside the user's resource groups left
// out. The list is given back afterwards.
void ldev_loop(const char *prog, ppcfgreq_t &r) {
    const int n = r.ldev_count < CFG_LDEVS ? r.ldev_count : CFG_LDEVS;
    uint16_t list[CFG_LDEVS];
    memcpy(list, r.ldev_list, sizeof list);
    for (int i = 0; i < n && (g_rc == 0 || g_rc == EX_EGPERM); i++) {
        if (i > 0 && g_rc == 0 && !cfg_ldev_one_table(r.pkey)) ctl_say(stdout, "\n");
        r.ldev_list[0] = list[i];
        r.ldev_count = 1;
        g_rc = exe(prog, r);
    }
    if (g_rc == EX_EGPERM) g_rc = 0;
    memcpy(r.ldev_list, list, sizeof list);
    r.ldev_count = n;
}

// The -d loop: the command once per device word.
void device_loop(const char *prog, ppcfgreq_t &r) {
    if (r.dev_word_count > 0 && r.dev_words) r.dev_words[r.dev_word_count - 1] = const_cast<char *>(r.dev_last_word);
    const bool many = r.dev_word_count > 1;
    const bool quiet = r.cmd_code == CFG_CC_QRY_LDEV && cfg_ldev_one_table(r.pkey);
    int index = -1;
    int seen = 0;
    while (g_rc == 0 || g_rc == EX_EGPERM) {
        const char *word = get_argv(&index, r.dev_word_count, r.dev_words);
        if (!word) break;
        seen++;
        r.run_flags &= ~CFG_RF_TARGET;
        r.param_set[0] &= ~(pg1_port.mask | pg1_pid.mask | pg1_ldev.mask);
        if (many) {
            if (!quiet) ctl_say(stdout, "DEVICE = %s :\n", word);
            dg_set_hooks(log_discard, nullptr);
        }
        inqinfo_t *inq = get_hdinq(word);
        if (many) dg_set_hooks(cmdlog_write, nullptr);
        if (inq) {
            if (!(r.run_flags & CFG_RF_UNITFIXED)) {
                r.serial = inq->serial;
                r.run_flags |= CFG_RF_SERIAL;
            }
            if (r.dev_resolve & pg1_port.mask) {
                int port = portname_to_no(inq->port);
                if (port < 0) {
                    if (!quiet) cfg_say("%s: could not find a port because of ' %s '.\n", prog, inq->port);
                } else {
                    r.port = port;
                    if (inq->hg_valid) {
                        r.hgrp_id = inq->host_group;
                        cfg_set(r, pg1_port_hgrp);
                    } else {
                        r.hgrp_id = 0;
                        cfg_clear(r, pg1_port_hgrp);
                    }
                    cfg_set(r, pg1_port);
                    r.pool_name[0] = '\0';
                    r.run_flags |= CFG_RF_TARGET;
                }
            }
            if (r.dev_resolve & pg1_ldev.mask) {
                if (inq->ldev < 0 || inq->ldev > CFG_LDEV_MAX) {
                    if (!quiet) cfg_say("%s: could not find an ldev because of ' ldev = %d '.\n", prog, inq->ldev);
                } else {
                    r.ldev_list[0] = uint16_t(inq->ldev);
                    r.ldev_count = 1;
                    cfg_set(r, pg1_ldev);
                    r.run_flags |= CFG_RF_TARGET;
                }
            }
            if (r.dev_resolve & pg1_pid.mask) {
                const int pid = inq->group_hi << 8 | inq->group_lo;
                if (inq->kind != 17 && inq->kind != 18) {
                    if (!quiet) cfg_say("%s: could not find PID because of ' raid_type = 0x%02X '.\n", prog, inq->kind);
                } else if (pid > 127) {
                    if (!quiet) cfg_say("%s: could not find PID because of ' PID = %d '.\n", prog, pid);
                } else {
                    r.pool_id = uint16_t(pid);
                    cfg_set(r, pg1_pid);
                    r.run_flags |= CFG_RF_TARGET;
                }
            }
        } else if (!quiet) {
            cfg_say("%s: could not find a target via ' %s '.\n", prog, word);
        }
        if (r.run_flags & CFG_RF_TARGET) {
            r.cur_dev_name = word;
            g_rc = exe(prog, r);
            if (g_rc != 0 && g_rc != EX_EGPERM)
                log_printf("%s : arrcfg_exe() error on %s.\n", prog, word);
            else if (g_rc == EX_EGPERM && !quiet)
                ctl_say(stdout, "%s: skipped this resource due to be NOT owner.\n", prog);
        } else if (!many) {
            g_rc = EX_ENOOBJ;
        }
        if (many && !quiet) ctl_say(stdout, "\n");
    }
    // Words that name no host disk at all are passed over by the walk: the
    // run says so rather than end as if it had done something.
    if (seen == 0 && r.dev_word_count > 0 && g_rc == 0) {
        for (int i = 0; i < r.dev_word_count; i++)
            if (!quiet) cfg_say("%s: could not find a target via ' %s '.\n", prog, r.dev_words[i]);
        g_rc = EX_ENOOBJ;
    }
}

// The list kinds of -gldevlist: the group name word, the kind, and the -p
// parameter it also requires (none: 0).
struct listkind_t {
    const char *word;
    int kind;
    cfg_pbit_t needs;
};
constexpr cfg_pbit_t NONE{0, 0};
const listkind_t kListKinds[] = {
    {"defldev", 13, NONE}, {"undefldev", 14, NONE}, {"maplun", 1, NONE}, {"unmaplun", 0, NONE},
    {"aouldev", 7, NONE}, {"elunldev", 10, NONE}, {"rgrpldev", 6, pg2_rgrp}, {"poolldev", 8, pg1_pid},
    {"jnlldev", 11, pg1_jid}, {"mpldev", 12, pg2_mp}, {"qrdldev", 15, NONE}, {"clprldev", 2, pg2_clpr},
    {"mapped_nvme", 18, NONE}, {"dcr", 19, NONE},
};
constexpr int GRP_NAME_MAX = 32;
constexpr int LUN_MAX = 4095;

int list_kind(const ppcfgreq_t &r, const char *word) {
    for (const listkind_t &k : kListKinds)
        if (strcmp(word, k.word) == 0) return (k.needs.mask == 0 || cfg_has(r, k.needs)) ? k.kind : -1;
    return -1;
}

// Formats of the GROUP line's values.
void ldev_text(char *out, size_t n, const ppcfgreq_t &r) {
    if (cfg_has(r, pg1_ldev))
        snprintf(out, n, "%d(0x%04X)[%d]", r.ldev_list[0], r.ldev_list[0], r.ldev_count);
    else
        snprintf(out, n, "none");
}

}  // namespace

// Step 7: the login of the run.
int cfg_login(const char *prog, ppcfgreq_t &r, int unit) {
    const int tmo = cfg_has(r, pg1_time) ? r.time_out : 0;
    int rc;
    if (r.run_flags & CFG_RF_LOGINP) {
        if (!cfg_has(r, pg5_handle)) return EX_REQARG;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        rc = logincode_check(getenv("KLIVC_LOGINCODE"), now.tv_sec);
        if (rc != 0) return rc;
        rc = cmddev_auth_preset(prog, &r.usr_authp, units(), r.login_handle, r.login_handle_inc);
        if (rc != 0) return rc;
        rc = cmddev_auth(prog, &r.usr_authp, AUTH_F_STRICT, units(), r.login_user, r.login_password, unit, 1);
    } else if (r.run_flags & CFG_RF_LOGIN) {
        const int mode = (r.run_flags & CFG_RF_LOGINT)   ? AUTH_F_REPORT
                         : (r.run_flags & CFG_RF_LOGINS) ? AUTH_F_RELOGIN | AUTH_F_ASKONCE
                                                         : AUTH_F_RELOGIN;
        const bool words = mode == AUTH_F_RELOGIN;
        rc = cmddev_auth(prog, &r.usr_authp, mode, units(), words ? r.login_user : nullptr,
                         words ? r.login_password : nullptr, unit, tmo);
    } else {
        rc = cmddev_auth(prog, &r.usr_authp, 0, units(), nullptr, nullptr, unit, tmo);
    }
    // The password of -login is not left in the process's argument memory.
    if (r.login_password) {
        char *p = const_cast<char *>(r.login_password);
        memset(p, 0, strlen(p));
    }
    return rc;
}

namespace {

// The run of a command over the devices of a group (-g): the group, the
// filter of device names and the third word (those of a second -pname
// when there is one), and what the walk has done so far.
struct group_run_t {
    const char *prog;
    ppcfgreq_t &r;
    int unit;
    char group[CFG_TEXT_LEN + 1], filter[CFG_TEXT_LEN + 1], third[CFG_TEXT_LEN + 1];
    cfg_devlist_ent_t *list = nullptr;
    bool query = false, listing = false, quiet = false, ran = false;
    int remaining = 0;

    group_run_t(const char *p, ppcfgreq_t &req, int u) : prog(p), r(req), unit(u) {}

    // The names of -pname: -2 without one, -3 for a group name too long.
    int names() {
        if (!cfg_has(r, pg1_name)) {
            cfg_say("%s: requires '-p%s <group naming>' for executing with group.\n", prog, "name");
            return EX_REQARG;
        }
        const bool second = cfg_has(r, pg1_name2);
        snprintf(group, sizeof group, "%s", second ? r.name2 : r.name);
        snprintf(filter, sizeof filter, "%s", second ? r.name3 : r.name2);
        snprintf(third, sizeof third, "%s", second ? r.name4 : r.name3);
        if (strlen(group) > GRP_NAME_MAX) {
            cfg_say("%s: '-p%s <group naming>' must be specified within %d characters\n", prog, "name", GRP_NAME_MAX);
            return EX_INVARG;
        }
        return 0;
    }

    // The kind of an LDEV list named by the group word (its pool named by
    // -ppid into a number first): -51 or -3 when there is none.
    int list_kind_of(int *kind) {
        *kind = 0;
        if (r.grp_kind != CFG_GRP_LDEVLIST) return 0;
        if (cfg_has(r, pg1_pid) && r.pool_name[0]) {
            int pid = find_pool_id_by_name(prog, &r, r.pool_name);
            if (pid < 0) {
                cfg_say("%s: could not find the pid# from %s.\n", prog, r.pool_name);
                return EX_ENOOBJ;
            }
            r.pool_id = uint16_t(pid);
        }
        *kind = list_kind(r, group);
        if (*kind >= 0) return 0;
        cfg_say("%s: requires '-p%s <%s/%s/%s/%s/%s/%s/%s/%s/%s/%s/%s/%s/%s/%s> [-p%s .. -p%s .. -p%s .. -p%s .. "
                "-p%s ..]' for executing.\n",
                prog, "name", kListKinds[0].word, kListKinds[1].word, kListKinds[2].word, kListKinds[3].word,
                kListKinds[4].word, kListKinds[5].word, kListKinds[6].word, kListKinds[7].word, kListKinds[8].word,
                kListKinds[9].word, kListKinds[10].word, kListKinds[11].word, kListKinds[12].word,
                kListKinds[13].word, "rgrp", "pid", "jid", "mp", "clpr");
        return EX_INVARG;
    }

    // The LDEV, port and LUN of a device as the array's group gives them into
    // the record (each marks the record's target); a device the array cannot
    // resolve is logged and its result kept when there is none yet.
    int resolve(const cfg_devlist_ent_t *e, int rc) {
        const char *dev = e->name[0] ? e->name : "Unknown";
        if (r.grp_resolve & pg1_ldev.mask) {
            const int ldev = group_device_ldev(list, unit, e);
            if (ldev < 0 || ldev > CFG_LDEV_MAX) {
                rc = EX_ENOOBJ;
                log_printf("%s : could not find LDEV(%d) from group=%s, dev=%s via RAID.\n", prog, ldev, group, dev);
            } else {
                r.ldev_list[0] = uint16_t(ldev);
                r.ldev_count = 1;
                r.cnt = 0;
                cfg_set(r, pg1_ldev);
                r.run_flags |= CFG_RF_TARGET;
            }
        }
        if (r.grp_resolve & pg1_port.mask) {
            const int value = group_device_port(list, unit, e);
            if (value < 0) {
                if (rc == 0) rc = EX_ENOOBJ;
                log_printf("%s : could not find PORT(%d) from group=%s, dev=%s via RAID.\n", prog, value, group, dev);
            } else if (value / 10000 > 255) {
                if (rc == 0) rc = EX_INVCMD;
                log_printf("%s : Invalid PORT(%d) from group=%s, dev=%s via RAID.\n", prog, value, group, dev);
            } else {
                if (value / 10000 != 0) {
                    r.hgrp_id = uint16_t(value / 10000 - 1);
                    cfg_set(r, pg1_port_hgrp);
                }
                r.port = value % 10000;
                cfg_set(r, pg1_port);
                r.run_flags |= CFG_RF_TARGET;
            }
        }
        if (r.grp_resolve & pg1_lun.mask) {
            const int lun = group_device_lun(list, unit, e);
            if (lun < 0 || lun > LUN_MAX) {
                if (rc == 0) rc = EX_ENOOBJ;
                log_printf("%s : could not find LUN(%d) from group=%s, dev=%s via RAID.\n", prog, lun, group, dev);
            } else {
                r.lun = uint16_t(lun);
                cfg_set(r, pg1_lun);
                r.run_flags |= CFG_RF_TARGET;
            }
        }
        return rc;
    }

    // One device's run: its line "GROUP = ... :", the validated run, and
    // its outcome ("done", "skipped", a blank line after a query).
    int run_device(const cfg_devlist_ent_t *e) {
        const char *dev = e->name[0] ? e->name : "Unknown";
        ran = true;
        char ldev[48], port[32], lun[32];
        ldev_text(ldev, sizeof ldev, r);
        if (cfg_has(r, pg1_port)) {
            const int value = r.port + (cfg_has(r, pg1_port_hgrp) ? (r.hgrp_id + 1) * 10000 : 0);
            const char *name = portno_to_name(value, r.unit_id);
            snprintf(port, sizeof port, "%s", name ? name : "none");
        } else {
            snprintf(port, sizeof port, "none");
        }
        if (cfg_has(r, pg1_lun))
            snprintf(lun, sizeof lun, "%d(0x%04X)", r.lun, r.lun);
        else
            snprintf(lun, sizeof lun, "none");
        if (!(query && listing) && !quiet)
            ctl_say(stdout, "GROUP = %s , DEVICE = %s , UnitID = %d , LDEV = %s , PORT = %s , LUN = %s :\n", group,
                    e->name, r.unit_id, ldev, port, lun);
        // The group's unit names the targets; the command runs on the unit
        // of the line (-u), as "-u 1 -gldevgrp 0" maps the group of unit 0
        // onto unit 1.
        r.target_skipped = 0;
        const int rc = exe(prog, r);
        if (rc != EX_EGPERM && !r.target_skipped) remaining--;
        if (rc != 0 && rc != EX_EGPERM) {
            log_printf("%s : arrcfg_exe() error on group=%s, dev=%s.\n", prog, group, dev);
        } else if (!quiet) {
            if (query) {
                if (rc == 0)
                    ctl_say(stdout, "\n");
                else if (!listing)
                    ctl_say(stdout, "skipped\n");
            } else {
                ctl_say(stdout, rc == 0 ? "done\n" : "skipped\n");
            }
        }
        if (third[0] && filter[0]) filter[0] = '\0';
        return rc;
    }

    // Every device of the group's list in turn (those the filter names, -pcnt
    // of them at most) until one fails other than by its resource group.
    int walk() {
        int rc = 0;
        for (const cfg_devlist_ent_t *e = next_group_device(list, r.grp_kind, nullptr); e && (rc == 0 || rc == EX_EGPERM);
             e = next_group_device(list, r.grp_kind, e)) {
            if (cfg_has(r, pg1_cnt) && remaining < 1) break;
            r.run_flags &= ~CFG_RF_TARGET;
            r.param_set[0] &= ~r.grp_resolve;
            if (filter[0] && strncmp(e->name, filter, strlen(filter)) != 0) continue;
            rc = resolve(e, rc);
            if (rc != 0 && rc != EX_EGPERM) break;
            if (r.run_flags & CFG_RF_TARGET) rc = run_device(e);
        }
        return rc;
    }
};

}  // namespace

int cfg_group_loop(const char *prog, ppcfgreq_t &r) {
    if (r.grp_unit >= units()) return EX_ENOUNT;
    group_run_t g(prog, r, r.grp_unit < 0 ? r.unit_id : r.grp_unit);
    int kind;
    if (int rc = g.names()) return rc;
    if (int rc = g.list_kind_of(&kind)) return rc;
    g.list = get_group_device_list(prog, g.unit, r.grp_kind, kind, g.group, &r);
    if (!g.list) return r.grp_error;
    g.query = r.action == CFG_A_QRY;
    g.listing = r.grp_kind == CFG_GRP_LDEVLIST;
    g.quiet = r.cmd_code == CFG_CC_QRY_LDEV && cfg_ldev_one_table(r.pkey);
    g.remaining = r.cnt;
    int rc = g.walk();
    if (rc == 0 && !g.ran) {
        rc = EX_ENODEV;
        log_printf("%s : could not find a target from the specified '%s' group via RAID.\n", prog, g.group);
    }
    if (rc == EX_EGPERM) rc = 0;
    free_group_device_list(g.list);
    return rc;
}

int klivppcfg_execute(const char *prog, int *state) {
    ppcfgreq_t &r = cfg_req();
    pairstat_set_altname(getenv("KLIVMDSPSIDE") ? 1 : 0);
    if (cfg_parse_rc() != 0) return cfg_parse_rc();
    if (cfg_cmd_given() == 0) return 0;   // help, -x and -nomsg alone run nothing
    g_rc = 0;

    int rc = check_combination(prog, r);
    if (rc != 0) return rc;
    rc = ctl_attach("klivppcfg");
    if (rc != 0) return rc;
    if (getenv("KLIVC_NO_EXE")) r.run_flags |= CFG_RF_NOEXE;
    if (const char *ctx = getenv("KLIVC_CTX_CHK")) {
        if (!r.ctx_file[0]) snprintf(r.ctx_file, sizeof r.ctx_file, "%s", ctx);
        r.run_flags |= CFG_RF_CTXCHK;
    }
    if (r.run_flags & CFG_RF_CTXCHK) {
        rc = get_ctxtbl(&cfg_ctx(), units(), r.ctx_file);
        if (rc != 0) return rc;
    }
    if (r.run_flags & CFG_RF_SERIAL) {
        evt_unitinfo_t ui{};
        int unit = cm_evt_getuid(r.serial, -1, &ui);
        if (unit < 0) return unit;
        r.unit_id = unit;
        r.run_flags = (r.run_flags & ~CFG_RF_SERIAL) | CFG_RF_UNITFIXED;
    }
    if (r.unit_id < 0 || r.unit_id >= units()) return EX_ENOUNT;

    rc = cfg_login(prog, r, -1);
    if (rc != 0) return rc;

    const bool command = (r.run_flags & (CFG_RF_ACTION | CFG_RF_OBJECT)) == (CFG_RF_ACTION | CFG_RF_OBJECT);
    if (!command) {
        // A login kept for the later commands, or a logout, is a change.
        if ((r.run_flags & (CFG_RF_LOGIN | CFG_RF_LOGINP | CFG_RF_LOGOUT | CFG_RF_LOGOUTP)) &&
            !(r.run_flags & (CFG_RF_LOGINT | CFG_RF_LOGTST)))
            out_mark_change();
        if (r.run_flags & CFG_RF_LOGOUT) return cmddev_auth_logout(prog, &r.usr_authp, units(), -1);
        if (r.run_flags & CFG_RF_LOGOUTP) return cmddev_auth_clear(prog, &r.usr_authp, units(), -1);
        return 0;
    }

    if (r.usr_authp) {
        const int n = usr_auth_units(r.usr_authp);
        if (getenv("KLIVC_DISABLE_RSGFILTER") && (r.run_flags & CFG_RF_RSGFILTER)) {
            for (int u = 0; u < n; u++) {
                memset(r.usr_authp[u].rsrc_bitmap, 0xFF, sizeof r.usr_authp[u].rsrc_bitmap);
                memset(r.usr_authp[u].auth_bitmap, 0, sizeof r.usr_authp[u].auth_bitmap);
            }
            if (!(r.action == CFG_A_QRY && r.object == CFG_O_PORT)) {
                cfg_say("%s command doesn't have a privilege that can be executed on this KLIVM instance.\n", prog);
                log_printf("privilege: with KLIVC_DISABLE_RSGFILTER set, -prsgfilter allows '-a qry -o port' "
                           "alone\n");
                return EX_EPPERM;
            }
        }
        if (r.run_flags & CFG_RF_SETRGID)
            for (int u = 0; u < n; u++)
                for (size_t i = 0; i < sizeof r.rsg_filter; i++) r.usr_authp[u].rsrc_bitmap[i] &= r.rsg_filter[i];
    }

    if (!is_query(r) && !is_snap(r) && !(mgr_flags() & MGR_CHANGES)) {
        cfg_say("%s command doesn't have a privilege that can be executed on this KLIVM instance.\n", prog);
        log_printf("privilege: instance %s allows no configuration changes (its manager was started without "
                   "KLIVMCAPLUNM, and no command device of it has attribute 0x10)\n",
                   get_mode_name(ctl_copymode()));
        return EX_EPPERM;
    }
    if (!is_query(r) && !is_snap(r) && !(mgr_flags() & MGR_AUTH) && warn_banner_on()) {
        cfg_set_warn_banner(0);
        for (const char *line : kWarning) ctl_say(stderr, "%s\n", line);
        if (*state == 1) *state = 2;
        // The next line confirms the command; an input that ends first leaves
        // the array as it was, and the run says so.
        ctl_eof_result() = EX_UNCONFIRMED;
        return 0;
    }

    // From here on a change may reach the array: its output failing does not
    // make its exit code a failure.
    if (!is_query(r) && !(r.run_flags & CFG_RF_NOEXE)) out_mark_change();
    r.cmd_code = cfg_code(r.action, r.object);
    r.rows_printed = 0;
    r.cur_dev_name = nullptr;
    if (r.run_flags & CFG_RF_DEV)
        device_loop(prog, r);
    else if (r.run_flags & CFG_RF_GROUP)
        g_rc = cfg_group_loop(prog, r);
    else if (is_query(r) && r.object == CFG_O_LDEV && cfg_has(r, pg1_ldev) && r.ldev_count > 1)
        ldev_loop(prog, r);
    else
        g_rc = exe(prog, r);

    if (g_rc == 0 && (r.run_flags & CFG_RF_LOGOUT)) g_rc = cmddev_auth_logout(prog, &r.usr_authp, units(), -1);
    return g_rc;
}
