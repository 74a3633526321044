// The event command front end's execute callback: checks the options,
// attaches to the manager, logs the user in, resolves a device given
// without a group into its group, checks the user's reach and the arrays'
// functions, and runs the command.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/usrauth.h"
#include "commands/events/evtopt.h"
#include "commands/hooks.h"
#include "driver/ctlmain.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/pairstat.h"
#include "requests/arrlogin.h"
#include "requests/hostmap.h"

namespace {

// All three bits must be set in the first login record before a takeover or takeoff may run.
constexpr int CAP_TAKEOVER[3] = {111, 112, 114};

// Keeps g_takeover callable before a sequence is installed: the command then ends with EX_UNWCMD
// instead of a call through a null pointer.
int not_built(const char *, evtopt_t *) { return EX_UNWCMD; }
evt_sequence_fn g_takeover = not_built;


// raidver packs two levels, the LOCREP one in the low byte and the KLIV one in the next. A value
// of 0x0904 gives 4 here and 9 from kliv_level.
int lrep_level(const evt_unitinfo_t &u) { return u.raidver & 0xFF; }
int kliv_level(const evt_unitinfo_t &u) { return (u.raidver >> 8) & 0xFF; }

bool cap_bit(const uint8_t *map, int n) { return bo::bit_msb(map, n); }

// Kind 1 is a whole group, kind 2 one pair volume of a group. A device without a group matches
// neither branch and keeps its kind until resolve_device finds the group.
void resolve_kind(evtopt_t &o) {
    if (!(o.flags & (EVF_GROUP | EVF_DEVICE))) return;
    if ((o.flags & EVF_GROUP) && !(o.flags & EVF_DEVICE)) o.target_kind = 1;
    else if ((o.flags & EVF_GROUP) && (o.flags & EVF_DEVICE)) o.target_kind = 2;
}

// A device given without a group: the host disk or the serial and LDEV
// turned into the group and pair volume that the configuration names.
int resolve_device(evtopt_t &o) {
    // Stays "?" in the messages when the user gave a serial and LDEV, as there is no disk name to
    // show.
    const char *pname = "?";
    if (!(o.flags & EVF_SEQLDEV)) {
        int rc = map_dev_ldev(o.device, &o.serial, &o.ldev, nullptr);
        if (rc != 0) return rc;
        pname = o.device;
    }
    // The lookup below writes the pair volume name into o.device, which pname may point to. The
    // copy keeps the user's own word for the messages.
    char port[sizeof o.device];
    snprintf(port, sizeof port, "%s", pname);
    int rc = cm_evt_getgrp(o.mun_map, o.unit_id, o.serial, o.ldev, o.group, o.device);
    if (rc < 0) {
        log_printf("Could not find a group on configuration file for this LDEV.(Port# %s,Seq# %d,LDEV# %d,mun# %d)\n",
                   port, o.serial, o.ldev, o.mun);
        ctl_say(stderr, "Could not find a group on configuration file for this LDEV.(Port# %s,Seq# %d,LDEV# %d,mun# %d)\n", port,
            o.serial, o.ldev, o.mun);
        return rc;
    }
    o.flags |= EVF_GROUP;
    // With -dg the device served only to find its group, so the device flag is dropped and the
    // command works on the whole group.
    if (o.flags & EVF_DGROUP) {
        o.flags &= ~EVF_DEVICE;
        o.target_kind = 1;
        ctl_say(stdout, "The target device is executed as Group[%s].\n", o.group);
    } else {
        o.target_kind = 2;
        ctl_say(stdout, "The target device is executed as Group[%s] Pairvol[%s].\n", o.group, o.device);
    }
    return 0;
}

int run(const char *prog, evtopt_t &o) {
    switch (o.cmd_type) {
    case EVT_VPAWAIT: {
        int rc = evt_wait_volchk(prog, &o);
        // A wait that ends with EX_EWSLTO is run once more from the start; only a second such
        // result is reported and returned.
        if (rc == EX_EWSLTO) {
            rc = evt_wait_volchk(prog, &o);
            if (rc == EX_EWSLTO) ctl_say(stderr, "%s : execution error.\n", prog);
        }
        return rc;
    }
    case EVT_VPINSPECT: return evt_wait_volchk(prog, &o);
    case EVT_VPSYNCWAIT: return evt_syncwait(prog, &o);
    case EVT_VPCURCHECK: return evt_curchk(prog, &o, 0);
    // The sequences change pairs: their exit code is the action, whatever
    // became of their output.
    case EVT_TAKEOVER: out_mark_change(); return g_takeover(prog, &o);
    case EVT_TAKEOFF: {
        const evtopt_t &s = evtopt()[1];
        // Both records must name the same kind of target, and kind 0 on either side fails too. The
        // group names must differ even when single pair volumes are given.
        if (((o.target_kind == 1 && s.target_kind == 1) || (o.target_kind == 2 && s.target_kind == 2)) &&
            strncmp(o.group, s.group, sizeof o.group) != 0) {
            out_mark_change();
            return evt_takeoff(prog, &o);
        }
        ctl_say(stderr, "%s: two group must be specified as the same mode and different group.\n", prog);
        return EX_INVARG;
    }
    case EVT_VPWATCH: return evt_monitor(prog, &o);
    default: return EX_UNWCMD;
    }
}

}  // namespace

// Passing null puts the placeholder back, so g_takeover is never null.
void evt_set_takeover(evt_sequence_fn fn) { g_takeover = fn ? fn : not_built; }

// The order of the steps matters: options are checked before attaching, the login must precede the
// capability check and device lookup, and the target and array checks need the group name that the
// lookup may have filled in.
int klivppevt_execute(const char *prog, int *) {
    evtopt_t &o = evtopt()[0];
    pairstat_set_altname(getenv("KLIVMDSPSIDE") ? 1 : 0);
    evtopt()[1].target_kind = 0;
    // Most option errors are only recorded by the callback, which still returns 0. This is where
    // they stop the command, before it attaches to the manager.
    if (evt_first_rc()) return evt_first_rc();
    // With nothing but words such as -h, -x, -I or -nomsg there is no command to run, and that
    // counts as success.
    if (!evt_opt_given()) return 0;
    const int t = o.cmd_type;
    if (t != EVT_VPWATCH) {
        if (!(o.flags & (EVF_GROUP | EVF_DEVICE))) {
            ctl_say(stderr, "%s: requires '-g <group>' as argument\n", prog);
            return EX_REQARG;
        }
        // The start callback does not reset this field, so it is cleared before being derived from
        // the flags.
        o.target_kind = 0;
        resolve_kind(o);
        resolve_kind(evtopt()[1]);
        // A pair volume is named as the configuration names it: a longer
        // name would be cut into another volume's name.
        for (const evtopt_t *r : {&evtopt()[0], &evtopt()[1]}) {
            if (r->target_kind == 2 && strlen(r->device) > (size_t)EVT_GROUP_MAX) {
                ctl_say(stderr, "%s: requires '-d <pair Vol>' of at most %d characters as argument\n", prog, EVT_GROUP_MAX);
                return EX_INVARG;
            }
        }
    }
    // The waits need their words and time unless they do not wait; the
    // takeover sequences keep their own time-out.
    const bool waits = (t == EVT_VPAWAIT || t == EVT_VPSYNCWAIT) && !(o.flags & EVF_NOWAIT);
    if (waits && t == EVT_VPAWAIT && !(o.flags & EVF_STATUS)) {
        ctl_say(stderr, "%s: requires '-s <smpl/copy/pair/psus/psuse(psue)>' as argument\n", prog);
        return EX_REQARG;
    }
    if (waits && !(o.flags & EVF_TIMEOUT)) {
        ctl_say(stderr, "%s: requires '-t <timeout>' as argument\n", prog);
        return EX_REQARG;
    }
    // A time-out of 0 becomes one 10 ms unit. An omitted -t is still -1 here and is left alone.
    if (t == EVT_TAKEOVER && o.timeout == 0) o.timeout = 1;
    if (t == EVT_TAKEOVER || t == EVT_TAKEOFF) o.interval = -1;
    else if (!waits) o.timeout = o.interval = -1;
    if (int rc = ctl_attach("klivppevt"); rc != 0) return rc;
    int rc = cmddev_auth(prog, &o.auth, 0, cmc_unit_count(), nullptr, nullptr, -1, 0);
    if (rc != 0) return evt_first_rc() = rc;
    // Both records point to the same login records; they are not duplicated.
    evtopt()[1].auth = o.auth;
    if (t == EVT_TAKEOVER || t == EVT_TAKEOFF) {
        const uint8_t *caps = o.auth ? o.auth[0].auth_bitmap : nullptr;
        // Without login records there is no bitmap, and the command is refused.
        if (!caps || !cap_bit(caps, CAP_TAKEOVER[0]) || !cap_bit(caps, CAP_TAKEOVER[1]) || !cap_bit(caps, CAP_TAKEOVER[2])) {
            log_printf("%s : requires 'CAP_BIT_%d/%d/%d' for executing.\n", prog, CAP_TAKEOVER[0], CAP_TAKEOVER[1],
                       CAP_TAKEOVER[2]);
            return EX_EPPERM;
        }
    }
    // Entered only when the first record lacks its group. The loop then also resolves the second
    // record, but skips one that has no device or already has a group.
    if (t != EVT_VPWATCH && (o.flags & EVF_DEVICE) && !(o.flags & EVF_GROUP)) {
        for (evtopt_t *r : {&evtopt()[0], &evtopt()[1]}) {
            if (!(r->flags & EVF_DEVICE) || (r->flags & EVF_GROUP)) continue;
            if ((rc = resolve_device(*r)) != 0) return rc;
        }
    }
    if (t != EVT_VPWATCH) {
        rc = cm_evt_target(o.auth ? usr_auth_rgmap : nullptr, o.auth, o.target_kind == 1, o.group, o.device);
        if (rc != 0) return rc;
        // Fills the unit record that all the function checks below read, so it has to come before
        // them.
        rc = cm_evt_getgrpver(o.group, &evt_unitinfo());
        if (rc != 0) return rc;
        // The range covers both halves of the MU# numbering, 0 to 63 and 64 to 67. With a cascade
        // MU# the two general LOCREP and KLIV checks are skipped; -1 means none was given.
        const bool casc = o.casc_mun >= 0 && o.casc_mun <= 67;
        const evt_unitinfo_t &u = evt_unitinfo();
        if (!casc && (o.copy_kind & 1) && (lrep_level(u) < 1 || u.maxlrep == 0)) {
            ctl_say(stderr, "%s command cannot be used for LOCREP that the micro code has NOT been supported LOCREP function(type = "
                "%d,mver = %d,maxmun = %d).\n",
                prog, u.raidtype, lrep_level(u), u.maxlrep);
            return EX_UNWCOD;
        }
        if (!casc && !(o.copy_kind & 1) && u.maxkliv == 0) {
            ctl_say(stderr, "%s command cannot be used for KLIV that RAID has NOT been supported KLIV function(type = %d,mver = "
                "%d,maxmun= %d).\n",
                prog, u.raidtype, kliv_level(u), u.maxkliv);
            return EX_INVMUN;
        }
        if (t == EVT_VPSYNCWAIT && kliv_level(u) < 4) {
            ctl_say(stderr, "%s command cannot be used that the micro code has NOT been supported the Q-Marker(hver = %d).\n", prog,
                kliv_level(u));
            return EX_UNWCOD;
        }
        if (t == EVT_TAKEOFF && kliv_level(u) < 9) {
            ctl_say(stderr, "%s command cannot be used that the micro code has NOT been supported JX(hver = %d).\n", prog,
                kliv_level(u));
            return EX_UNWCOD;
        }
    }
    return evt_first_rc() = run(prog, o);
}
