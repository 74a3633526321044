// The activity and query front end's execute callback: checks the options,
// attaches to the manager, logs the user in, and runs a listing, or resolves
// every requested volume to an array address and runs the activity report.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/portname.h"
#include "commands/activity/pfmopt.h"
#include "driver/ctlmain.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "platform/dbgpkg.h"
#include "platform/excodes.h"
#include "platform/hooks.h"
#include "platform/inquiry.h"
#include "platform/pairstat.h"
#include "requests/arrlogin.h"
#include "requests/hostmap.h"

namespace {

// Working data of the entry being resolved. resolve_port and resolve_disk each overwrite
// g_unitinfo, and check_support reads it, so the check is only meaningful straight after a
// successful fill.
evt_unitinfo_t g_unitinfo;
devrec_t g_devrec;

// A negative table number counts as table 1, the same fallback that pfm_counter_request uses for
// its queries.
int fctbl_known() {
    const int t = dg_get_fctbl();
    return t < 0 ? 1 : t;
}

// The result goes straight into "%s" formats, so a port without a name becomes "?" instead of a
// null pointer.
const char *port_name(int port, int unit) {
    const char *n = portno_to_name(port, unit);
    return n ? n : "?";
}

// The unit must support the copy function of the mode.
int check_support(const char *prog, const pfmopt_t &o) {
    // The function levels share raidver: bits 0-7 for local copy, bits 8-15 for the other mode.
    // With 0x0102 the local message prints 2 and the other one prints 1. Local mode needs both a
    // nonzero level and MU numbers, while the other mode tests maxkliv alone.
    const evt_unitinfo_t &u = g_unitinfo;
    if ((o.copy_mode & 1) && ((u.raidver & 0xFF) == 0 || u.maxlrep == 0)) {
        ctl_say(stderr,
                "%s command cannot be used for LOCREP that the micro code has NOT been supported LOCREP function(type = "
                "%d,mver = %d,maxmun = %d).\n",
                prog, u.raidtype, u.raidver & 0xFF, u.maxlrep);
        return EX_UNWCOD;
    }
    if (!(o.copy_mode & 1) && u.maxkliv == 0) {
        ctl_say(stderr,
                "%s command cannot be used for KLIV that RAID has NOT been supported KLIV function(type = %d,mver = "
                "%d,maxmun= %d).\n",
                prog, u.raidtype, (u.raidver >> 8) & 0xFF, u.maxkliv);
        return EX_INVMUN;
    }
    return 0;
}

// Checks a -p entry against the real unit. opt_port could only apply the general limits of the
// table, so the exact target and LUN bounds come from the unit information fetched here.
int resolve_port(const char *prog, const pfmopt_t &o, pfm_entry_t &e) {
    // A negative result is the query's error and goes back unchanged; otherwise the value feeds
    // the bounds scan below.
    const int alpa = cm_evt_statdv(ctl_copymode(), e.unit, e.port, &g_unitinfo);
    if (alpa < 0) return alpa;
    if (int rc = check_support(prog, o); rc != 0) return rc;
    // A port number carries (host group + 1) * 10000, so 5 is a plain port and 20005 is the same
    // port in host group 1. The LUN bound then comes from limit3 instead of maxlun.
    const bool hg = e.port >= 10000;
    devrec_t bounds;
    devrec_scan_bounds(&bounds, alpa, hg ? g_unitinfo.limit3 : g_unitinfo.maxlun, fctbl_known());
    const char *pn = port_name(e.port, e.unit);
    if (e.target > bounds.max_target) {
        ctl_say(stderr, "%s: requires '-p %s 0...%d %d' as argument for RAID port.\n", prog, pn, bounds.max_target, e.lun);
        return EX_INVARG;
    }
    if (e.lun > bounds.max_lun) {
        ctl_say(stderr, "%s: requires '-p %s %d 0...%d' as argument for RAID port.\n", prog, pn, e.target, bounds.max_lun);
        return EX_INVARG;
    }
    if (hg && g_unitinfo.maxlun < g_unitinfo.limit3) {
        ctl_say(stderr, "%s: unable to specify '%s' as a port of RAID.\n", prog, pn);
        return EX_INVARG;
    }
    return 0;
}

// Turns a host disk name into unit, port, target and LUN, the fields a -p entry already has, so
// the report loop treats both kinds alike.
int resolve_disk(const char *prog, const pfmopt_t &o, pfm_entry_t &e) {
    devrec_t &d = g_devrec;
    // The record is shared by all entries, so it is emptied before the flags and login records are
    // set for this lookup.
    d = devrec_t{};
    if (o.flags & PFMF_DEVHG) d.flags |= DEVREC_HGFORM;
    d.auth = o.auth;
    int rc = fill_dev_by_disk(prog, cmc_unit_count(), e.raw_device, &d, &g_unitinfo);
    if (rc == 0) {
        // check_support prints its own message, so its failure returns here and skips the general
        // one at the end.
        if (int r = check_support(prog, o); r != 0) return r;
        if (d.lun_ent) {
            e.unit = d.unit_no;
            e.port = d.lun_ent->port;
            e.target = d.lun_ent->target;
            e.lun = d.lun_ent->lun;
            snprintf(e.device_text, sizeof e.device_text, "%s", d.inq ? d.inq->name : e.raw_device);
            pfmopt().report.dev_column = 1;
            return 0;
        }
        // The lookup succeeded but gave no LUN entry, so there is no address to copy; it ends with
        // the same message as a failed lookup.
        rc = EX_ENLDEV;
    }
    ctl_say(stderr, "%s: cannot be finding a target volume for %s.\n", prog, e.raw_device);
    return rc;
}

}  // namespace

// Runs after the options are parsed. A kept option error is returned before anything is attached,
// and a line with only -h, -x or -I options ends with 0.
int klivpppfm_execute(const char *prog, int *state) {
    pfmopt_t &o = pfmopt();
    pfm_report_t &r = o.report;
    pairstat_set_altname(getenv("KLIVMDSPSIDE") ? 1 : 0);
    if (pfm_first_rc()) return pfm_first_rc();
    if (!pfm_opt_given()) return 0;
    const bool stat = o.cmd_type == PFM_ARRSTAT;
    if (stat) {
        if (r.entry_count == 0) {
            ctl_say(stderr, "%s: requires '-p <port> <targ> <lun>' or '-pd <raw_device>' as argument\n", prog);
            return EX_REQARG;
        }
        if (!(o.flags & PFMF_INTERVAL)) {
            // Outside a one-shot run, volumes without an interval are no error: the entries stay
            // in the table, and a later line with -s or -sm can start the report.
            if (state && *state != CTL_ONCE) return 0;
            ctl_say(stderr, "%s: requires '-s or -sm <interval>' as argument\n", prog);
            return EX_REQARG;
        }
    }
    if (int rc = ctl_attach("klivpppfm"); rc != 0) return rc;
    // Only the activity report and the group listing log in here; the host listing goes on without
    // this step.
    if (stat || (o.flags & PFMF_GROUPS)) {
        int rc = cmddev_auth(prog, &o.auth, 0, cmc_unit_count(), nullptr, nullptr, -1, 0);
        if (rc != 0) return rc;
    }
    if (!stat) return (o.flags & PFMF_GROUPS) ? pfm_query_groups(prog, &o) : pfm_query_hosts(prog, &o);
    const int units = cmc_unit_count();
    for (int i = 0; i < r.entry_count; ++i) {
        pfm_entry_t &e = r.entries[i];
        int rc;
        if (e.raw_device[0]) rc = resolve_disk(prog, o, e);
        else if (e.unit >= units) rc = EX_ENOUNT;
        else rc = resolve_port(prog, o, e);
        // The failing entry and those after it are dropped: if entry 1 of three fails, the count
        // becomes 1.
        if (rc != 0) {
            // Interactive mode keeps the good entries before this one.
            r.entry_count = i;
            return rc;
        }
    }
    // During the report SIGINT only sets the stop flag, so the loop ends in order and its status
    // is returned. The usual handler is put back afterwards.
    osd_set_signals(pfm_sighook, cm_sigcatch);
    const int rc = pfm_report_loop(prog, &r, &o);
    osd_set_signals(cm_sigcatch, cm_sigcatch);
    return rc;
}
