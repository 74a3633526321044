// The pair operation executor: the execute callback that checks the option
// records, attaches to the manager, logs the user in, checks capabilities,
// resolves a device into its group, checks the arrays' functions and runs
// the operation; the finish callback with the sense of a refusal; the main.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/usrauth.h"
#include "commands/hooks.h"
#include "commands/operations/pairop.h"
#include "commands/operations/ppcmdopt.h"
#include "driver/cmdmain.h"
#include "driver/ctlmain.h"
#include "driver/exitcode.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/pairstat.h"
#include "requests/arrlogin.h"
#include "requests/hostmap.h"

namespace {

// Two micro-code levels share raidver: the low byte for local copy, the next byte for KLIV. A
// raidver of 0x0E09 gives 9 here and 14 from kliv_level.
int lrep_level(const evt_unitinfo_t &u) { return u.raidver & 0xFF; }
int kliv_level(const evt_unitinfo_t &u) { return (u.raidver >> 8) & 0xFF; }
bool cap_bit(const uint8_t *map, int n) { return bo::bit_msb(map, n); }
// Only bit 0 of copy_kind separates local copy from remote, so kinds that differ in higher bits
// fall on the same side.
bool is_local(const pairopt_t &o) { return o.copy_kind & 1; }
// casc_mun stays -1 until a cascade option sets it. 0 to 63 are local-copy MU#s, and 64 to 67 are
// remote MU#s 0 to 3 shifted up by 64.
bool cascaded(const pairopt_t &o) { return o.casc_mun >= 0 && o.casc_mun <= 67; }

int say_fail(int code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Prints the message on stderr and hands the code back, so a check can report and return in one
// statement.
int say_fail(int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
    return code;
}

// The target of a record: 1 the whole group, 2 one of its pair volumes.
void resolve_kind(pairopt_t &o) {
    // A record with a device but no group keeps its sel_mode here; resolve_device sets it once the
    // group is known.
    if (o.flags & POPT_GROUP) o.sel_mode = (o.flags & POPT_DEVICE) ? 2 : 1;
}

// The option checks of the line before anything is asked of the manager.
int check_options(const char *prog) {
    pairopt_t &o = ppcmd_opt()[0];
    // Either word is enough at this point, because a device without a group is turned into its
    // group later by resolve_device.
    if (!(o.flags & (POPT_GROUP | POPT_DEVICE)))
        return say_fail(EX_REQARG, "%s: requires '-g <group>' as argument\n", prog);
    resolve_kind(o);
    // The second record is optional. Without -gs or -ds words its sel_mode stays at the 0 that
    // klivppcmd_execute put there, which mark_cascade then sees as no second target.
    if (ppcmd_opt()[1].flags & (POPT_GROUP | POPT_DEVICE)) resolve_kind(ppcmd_opt()[1]);
    if (o.cmd_type == PCMD_VPCREATE) {
        // A create must know which side the local volume is on, unless it is a cascading one. The
        // flag comes from -vl and -vr as well as from -pvol and -svol.
        if (!cascaded(o) && !(o.flags & POPT_VOLSIDE))
            return say_fail(EX_REQARG, "%s: requires '-vl'or'-vr' as argument\n", prog);
        if (is_local(o)) {
            // A plain local create has no fence word of its own, so the record is completed with
            // fence 0, the value of "never".
            if (o.op_code == 1) {
                o.flags |= POPT_FENCE;
                o.fence = 0;
            }
        } else {
            if (!(o.flags & POPT_FENCE)) return say_fail(EX_REQARG, "%s: requires '-f <fence>' as argument\n", prog);
            // The two negations compare as booleans: with fence async, one journal ID without the
            // other is refused, while both or neither pass.
            if (o.fence == 4 && !(o.flags & POPT_JIDP) != !(o.flags & POPT_JIDS))
                return say_fail(EX_REQARG, "%s: requires '-jp <jid>' and '-js <jid>' as argument\n", prog);
            // The option parser takes an o-time up to 600, but a create allows only 255. So -cto
            // 300 gets through parsing and is refused here for vpcreate, yet passes for vpresync.
            if ((o.flags & POPT_CTO) && (o.cto_otime < 0 || o.cto_otime > 255))
                return say_fail(EX_INVARG, "%s: requires '0 <= o-time <= %d'\n", prog, 255);
        }
        constexpr const char *msg2 = "%s: Can't be specifying with '-m %s and -%s option' as argument\n";
        if (o.flags & POPT_LOCAL) return say_fail(EX_INVARG, "%s: Can't be using '-l option' as argument\n", prog);
        // On vpcreate, op_code 12 comes from -split, which cannot be combined with the grp or cc
        // mode of -m.
        if (o.op_code == 12 && (o.flags & POPT_CTGFENCE)) return say_fail(EX_INVARG, msg2, prog, "grp", "split");
        if (o.op_code == 12 && (o.flags & POPT_MCC)) return say_fail(EX_INVARG, msg2, prog, "cc", "split");
        if ((o.flags & POPT_CTGFENCE) && (o.flags & POPT_MCC))
            return say_fail(EX_INVARG, "%s: Can't be specifying with '-m %s and %s option' as argument\n", prog, "grp", "cc");
    }
    // The guard command has its own rules, so its registered table decides, after the common test
    // for a group or device.
    if (o.cmd_type == PCMD_ARRGUARDSET) return ppcmd_guard()->check(prog, &o);
    return 0;
}

// A device given without a group: the host disk or the serial and LDEV
// turned into the group and pair volume that the configuration names.
int resolve_device(pairopt_t &o) {
    const char *pname = "?";
    // With POPT_DEVNUM the serial and LDEV came straight from the line, so no host disk is looked
    // up and the messages show "?" as the port.
    if (!(o.flags & POPT_DEVNUM)) {
        int rc = map_dev_ldev(o.device, &o.serial, &o.ldev, nullptr);
        if (rc != 0) return rc;
        pname = o.device;
    }
    char port[sizeof o.device];
    snprintf(port, sizeof port, "%s", pname);   // the lookup empties the device
    // On success this fills the group and pair volume names of the record, which everything after
    // it relies on.
    int rc = cm_evt_getgrp(o.mun_map, o.unit_id, o.serial, o.ldev, o.group, o.device);
    if (rc < 0) {
        // The same text goes to the log and to stderr. An MU# of -1, meaning none was given, is
        // shown as 0, the one that was looked up.
        log_printf("Could not find a group on configuration file for this LDEV.(Port# %s,Seq# %d,LDEV# %d,mun# %d)\n", port,
                   o.serial, o.ldev, o.mu < 0 ? 0 : o.mu);
        ctl_say(stderr, "Could not find a group on configuration file for this LDEV.(Port# %s,Seq# %d,LDEV# %d,mun# %d)\n", port,
                o.serial, o.ldev, o.mu < 0 ? 0 : o.mu);
        return rc;
    }
    o.flags |= POPT_GROUP;
    // With -dg the device served only to find its group, so the device flag is dropped and the
    // whole group is the target. With -d the operation stays on the one pair volume.
    if (o.flags & POPT_DEVGROUP) {
        o.flags &= ~POPT_DEVICE;
        o.sel_mode = 1;
        ctl_say(stdout, "The target device is executed as Group[%s].\n", o.group);
    } else {
        o.sel_mode = 2;
        ctl_say(stdout, "The target device is executed as Group[%s] Pairvol[%s].\n", o.group, o.device);
    }
    return 0;
}

// The arrays' micro-code functions that the line needs.
int check_array(const char *prog, const pairopt_t &o) {
    // Reads the unit information that klivppcmd_execute has just fetched for the group, so it must
    // run after that call. The local level is tested for local copy and the KLIV level for remote
    // copy.
    const evt_unitinfo_t &u = ppcmd_unitinfo();
    const int mver = lrep_level(u), hver = kliv_level(u);
    const bool lrep = is_local(o), casc = cascaded(o);
    if ((o.flags & POPT_MARKER) && (u.raidtype == 0 || u.raidtype == 2))
        return say_fail(EX_UNWCOD, "%s command cannot be used for this RAID(type = %d).\n", prog, u.raidtype);
    // A cascading operation skips this test and the KLIV one below, so a missing base function
    // does not stop it here.
    if (lrep && !casc && (mver == 0 || u.maxlrep == 0))
        return say_fail(EX_UNWCOD,
                        "%s command cannot be used for LOCREP that the micro code has NOT been supported LOCREP "
                        "function(type = %d,mver = %d,maxmun = %d).\n",
                        prog, u.raidtype, mver, u.maxlrep);
    if (!lrep && !casc && u.maxkliv == 0)
        return say_fail(EX_INVMUN,
                        "%s command cannot be used for KLIV that RAID has NOT been supported KLIV function(type = "
                        "%d,mver = %d,maxmun= %d).\n",
                        prog, u.raidtype, hver, u.maxkliv);
    if (!lrep) {
        constexpr const char *jx = "%s command cannot be used for JX due to be unsupported as the micro code(hver = %d).\n";
        if (o.fence == 4 && (o.flags & POPT_FENCE) && hver == 0)
            return say_fail(EX_UNWCOD,
                            "%s command cannot be used for KLIV_ASYNC that the micro code has NOT been supported "
                            "KLIV_ASYNC function(hver = %d).\n",
                            prog, hver);
        // Async fence alone needs a KLIV level of at least 1, but with a journal ID it needs 9. At
        // level 5, -f async passes and -f async with -jp and -js is refused.
        if (o.fence == 4 && (o.flags & POPT_FENCE) && (o.flags & POPT_JIDP) && hver < 9)
            return say_fail(EX_UNWCOD, jx, prog, hver);
        if (o.op_code == 23 && hver < 9)
            return say_fail(EX_UNWCOD,
                            "'-RB' option cannot be used to back SSWS that the micro code has NOT been supported this "
                            "function(hver = %d).\n",
                            hver);
        if ((o.flags & POPT_CTO) && hver < 12)
            return say_fail(EX_UNWCOD,
                            "%s command cannot be used for Async/JX due to be unsupported as the micro code(hver = %d).\n",
                            prog, hver);
        if (o.op_code == 24 && hver < 13) return say_fail(EX_UNWCOD, jx, prog, hver);
        if (o.op_code >= 14 && o.op_code <= 17 && hver < 3)
            return say_fail(EX_UNWCOD,
                            "%s command cannot be used for KLIV_SWAP that the micro code has NOT been supported KLIV_SWAP "
                            "function(hver = %d).\n",
                            prog, hver);
    }
    if ((o.flags & POPT_RESTORE) && mver < 3)
        return say_fail(EX_UNWCOD,
                        "'-%s' option cannot be used for %s that the micro code has NOT been supported LOCREP "
                        "function(mver = %d).\n",
                        "restore", prog, mver);
    // The same flag needs local level 4 or KLIV level 5, and the message shows whichever level was
    // tested.
    if ((o.flags & POPT_SVOLMODE) && (lrep ? mver < 4 : hver < 5))
        return say_fail(EX_UNWCOD,
                        "'-m %s' option cannot be used for %s that the micro code has NOT been supported SVOL hidden "
                        "function(mver = %d).\n",
                        "noread", prog, lrep ? mver : hver);
    constexpr const char *mmsg =
        "'-m %s' option cannot be used for %s that the micro code has NOT been supported this function(mver = %d).\n";
    if (lrep && (o.flags & POPT_CTGFENCE) && mver < 6) return say_fail(EX_UNWCOD, mmsg, "grp", prog, mver);
    // POPT_CTGFENCE has two sources: -m grp for local copy and -fg for remote. That is why one
    // flag has two limits and two messages.
    if (!lrep && (o.flags & POPT_CTGFENCE) && hver < 14)
        return say_fail(EX_UNWCOD,
                        "'-fg <fence>' option cannot be used for %s that the micro code has NOT been supported this "
                        "function(mver = %d).\n",
                        prog, hver);
    if (lrep && (o.flags & POPT_MCC) && mver < 8) return say_fail(EX_UNWCOD, mmsg, "cc", prog, mver);
    if (lrep && (o.flags & POPT_CREATEMODE) && mver < 5)
        return say_fail(EX_UNWCOD, mmsg, o.create_mode == 1 ? "dif" : "inc", prog, mver);
    // Remote create modes are 4 for cyl and 3 for trk; local ones are 1 for dif and 2 for inc. The
    // message turns the number back into the word.
    if (!lrep && (o.flags & POPT_CREATEMODE) && hver < 6)
        return say_fail(EX_UNWCOD, mmsg, o.create_mode == 4 ? "cyl" : "trk", prog, hver);
    if (lrep && (o.flags & POPT_POOLID) && mver < 9)
        return say_fail(EX_UNWCOD,
                        "'-%s' option cannot be used for %s that the micro code has NOT been supported this "
                        "function(mver = %d).\n",
                        "pid", prog, mver);
    return 0;
}

// The copy mode of a local-copy split or resync from the environment.
void copy_mode_from_env(pairopt_t &o) {
    // An explicit -fq wins, so the environment is read only when the line did not choose a mode.
    if (!is_local(o) || (o.flags & POPT_FQ)) return;
    const char *var = nullptr;
    if (o.op_code == 12) var = "KLIVC_SPLT";
    else if (o.op_code == 3) var = (o.flags & POPT_RESTORE) ? "KLIVC_REST" : "KLIVC_RSYN";
    // Other operations keep their fq_mode. A plain create with "-m cc" therefore still carries the
    // 3 set by the option parser.
    if (!var) return;
    const char *v = getenv(var);
    // An unset variable or any other text gives 0; the comparison is exact, so "quick" in lower
    // case does not count.
    o.fq_mode = v && strcmp(v, "NORMAL") == 0 ? 1 : v && strcmp(v, "QUICK") == 0 ? 2 : 0;
}

// Decides whether a cascading operation is allowed and marks it by adding 100 to op_code.
int mark_cascade(const char *prog, pairopt_t &o) {
    if (!cascaded(o)) return 0;
    const pairopt_t &s = ppcmd_opt()[1];
    // A cascading create is accepted only across two groups: both records must select in the same
    // way and their group names must differ.
    const bool two_groups = o.cmd_type == PCMD_VPCREATE && o.sel_mode == s.sel_mode && (o.sel_mode == 1 || o.sel_mode == 2) &&
                            strncmp(o.group, s.group, sizeof o.group) != 0;
    if (!two_groups) {
        static const int allowed[] = {3, 5, 25, 6, 7, 8, 9, 17, 23, 15};
        // Code 12 is allowed for a split but not for a create. The other create codes 1, 2 and 24
        // are not in the list either, so a create within one group ends in the refusal.
        bool ok = o.op_code == 12 && o.cmd_type != PCMD_VPCREATE;
        for (int c : allowed) ok = ok || o.op_code == c;
        if (!ok)
            return say_fail(EX_INVARG, "%s: %s cannot be used to the force operation for cascading volume.\n", prog,
                            o.cmd_type == PCMD_VPCREATE ? "command" : "options");
    }
    // The shift turns a delete 8 into 108 and a swap resync 15 into 115, which later steps test
    // for. With -l the code stays as it was.
    if (!(o.flags & POPT_LOCAL)) o.op_code += 100;
    return 0;
}

int run_operation(const char *prog, pairopt_t &o) {
    // The pair orders go out from here: a change, whatever its output.
    out_mark_change();
    const int code = o.op_code;
    // A swap resync runs in two steps: first the matching swap suspend (14 becomes 16, 15 becomes
    // 17, 115 becomes 117), then the original code, which is put back before the result is looked
    // at. A failed first step ends the operation.
    if (code == 14 || code == 15 || code == 115) {
        o.op_code = code == 14 ? 16 : code == 15 ? 17 : 117;
        const int rc = exec_pair_operation(prog, &o);
        o.op_code = code;
        if (rc != 0) return rc;
        // sm_first is set by the -SMS form: the mode then applies to the first step only and is
        // cleared before the second.
        if (o.sm_first) {
            o.flags &= ~POPT_SMMODE;
            o.sm_mode = 0;
        }
    }
    int rc = ppcmd_first_rc() = exec_pair_operation(prog, &o);
    // A delete of an older array is retried while the array refuses it.
    if (kliv_level(ppcmd_unitinfo()) == 0 && !is_local(o) && o.op_code == 8 && (o.flags & POPT_LOCAL)) {
        // A group delete gets up to 1024 further tries and a single volume one. Any result other
        // than the two refusal codes ends the loop at once.
        const int most = o.sel_mode == 1 ? 1024 : 1;
        for (int n = 0; n < most && (rc == EX_CMDRJE || rc == EX_CMDIOE); n++) rc = ppcmd_first_rc() = exec_pair_operation(prog, &o);
    }
    return rc;
}

}  // namespace

// Gives the one or two capability bits that the command needs; -1 stands for none.
void klivppcmd_caps(const pairopt_t *opt, int *first, int *second) {
    const pairopt_t &o = *opt;
    const bool lrep = is_local(o);
    *first = *second = -1;
    switch (o.cmd_type) {
    case PCMD_VPCREATE:
        // The cc mode has its own bit. For a remote create, fence 0 together with a primary
        // journal word, which -jq also sets, asks for 115 instead of 111.
        if (lrep) *first = (o.flags & POPT_MCC) ? 103 : 98;
        else *first = (o.fence == 0 && (o.flags & POPT_JIDP)) ? 115 : 111;
        break;
    case PCMD_VPRESYNC: *first = lrep ? 102 : 114; break;
    case PCMD_VPSPLIT:
        // 108 is the same delete after mark_cascade has added 100. A remote delete is the case
        // here that needs two bits.
        if (o.op_code == 8 || o.op_code == 108) {
            if (lrep) {
                *first = 99;
            } else {
                *first = 112;
                *second = 116;
            }
        } else {
            *first = lrep ? 102 : 114;
        }
        break;
    case PCMD_ARRGUARDSET: ppcmd_guard()->caps(opt, first, second); break;
    default: break;
    }
}

int klivppcmd_check_cap(const char *prog, const pairopt_t *opt) {
    // Without a user record there is nothing to check against, and the command goes on.
    if (!opt->auth) return 0;
    int caps[2];
    klivppcmd_caps(opt, &caps[0], &caps[1]);
    const uint8_t *map = opt->auth[0].auth_bitmap;
    for (int c : caps) {
        // Both bits must be present when two are named. The first one missing is written to the
        // log and ends the check.
        if (c < 0 || cap_bit(map, c)) continue;
        log_printf("%s : requires 'CAP_BIT_%d' for executing.\n", prog, c);
        return EX_EPPERM;
    }
    return 0;
}

int klivppcmd_execute(const char *prog, int *state) {
    pairopt_t &o = ppcmd_opt()[0];
    pairstat_set_altname(getenv("KLIVMDSPSIDE") ? 1 : 0);
    // The start callback copied the first record into the second, so its selection is cleared and
    // set again only if the line names a second target.
    ppcmd_opt()[1].sel_mode = 0;
    // An error kept while the options were read ends the command here, before the manager is
    // attached.
    if (ppcmd_first_rc()) return ppcmd_first_rc();
    // Help, -I, -x and -nomsg do not count as options, so a line with nothing else ends with 0 and
    // no operation.
    if (!ppcmd_opt_given()) return 0;
    int rc = check_options(prog);
    if (rc != 0) return rc;
    if ((rc = ctl_attach("klivppcmd")) != 0) return rc;
    rc = cmddev_auth(prog, &o.auth, 0, cmc_unit_count(), nullptr, nullptr, -1, 0);
    if (rc != 0) return ppcmd_first_rc() = rc;
    ppcmd_opt()[1].auth = o.auth;
    if ((rc = klivppcmd_check_cap(prog, &o)) != 0) return rc;
    // Both records may name a device without a group. This has to precede the target check, which
    // needs the group name and sel_mode.
    for (pairopt_t *r : {&ppcmd_opt()[0], &ppcmd_opt()[1]}) {
        if (!(r->flags & POPT_DEVICE) || (r->flags & POPT_GROUP)) continue;
        if ((rc = resolve_device(*r)) != 0) return rc;
    }
    rc = cm_evt_target(o.auth ? usr_auth_rgmap : nullptr, o.auth, o.sel_mode == 1, o.group, o.device);
    if (rc != 0) return rc;
    // Fills the levels that check_array compares and that run_operation uses to decide on retries.
    if ((rc = cm_evt_getgrpver(o.group, &ppcmd_unitinfo())) != 0) return rc;
    // The guard command leaves here: the pair checks, the cascade marking and the default timeout
    // do not apply to it.
    if (o.cmd_type == PCMD_ARRGUARDSET) {
        out_mark_change();
        return ppcmd_first_rc() = ppcmd_guard()->run(prog, &o, state);
    }
    // This must come before mark_cascade, since it compares op_code with 3 and 12: a resync
    // already marked as 103 would no longer match.
    copy_mode_from_env(o);
    if ((rc = mark_cascade(prog, o)) != 0) return rc;
    if ((rc = check_array(prog, o)) != 0) return rc;
    // -1 means that no -t was given. In units of 10 ms, 48000 is 480 seconds for local copy and
    // 720000 is two hours for remote.
    if (o.timeout == -1) o.timeout = is_local(o) ? 48000 : 720000;
    return run_operation(prog, o);
}

// Does the normal exit report first, then adds the sense data, but only for a refused command
// whose rejection record is valid and names a serial number.
void report_exit_code_sense(const char *prog, int result, int *state) {
    report_exit_code(prog, result, state);
    if (result != EX_CMDRJE) return;
    const cm_rejinfo_t *r = cm_rejection();
    if (!r || !r->valid || r->serial == 0) return;
    // One non-zero SSB word is enough to print both; when both are zero they are shown as unknown.
    if (r->ssb1 || r->ssb2)
        ctl_say(stderr, "It was rejected due to SKEY=0x%02X, ASC=0x%02X, ASCQ=0x%02X, SSB=0x%04X,0x%04X on Serial#(%d)\n",
                r->skey, r->asc, r->ascq, r->ssb1, r->ssb2, r->serial);
    else
        ctl_say(stderr, "It was rejected due to SKEY=0x%02X, ASC=0x%02X, ASCQ=0x%02X, SSB=Unknown on Serial#(%d)\n", r->skey,
                r->asc, r->ascq, r->serial);
}

namespace {
int main_with(int argc, char **argv, int (*driver_main)(int, char **, const ctl_ops_t *)) {
    // ppcmd_opt returns a reference to the array, so sizeof covers both records. The start
    // callback sets only some fields; others, such as the fence and the names, rely on this
    // zeroing.
    memset(ppcmd_opt(), 0, sizeof ppcmd_opt());
    const ctl_ops_t ops = {klivppcmd_start, klivppcmd_option, klivppcmd_execute, report_exit_code_sense};
    return driver_main(argc, argv, &ops);
}
}  // namespace

// Both entry points share the same callbacks and differ only in the driver that runs them.
int klivppcmd_main(int argc, char **argv) { return main_with(argc, argv, cmd_main); }
int klivppcmd_main_gui(int argc, char **argv) { return main_with(argc, argv, cmd_main_gui); }
