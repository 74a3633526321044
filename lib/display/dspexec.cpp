// The display front end's execute callback: checks the options, attaches to
// the manager, logs the user in, resolves a device, port or unit into array
// addresses and calls the printing module.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/klivpprc.h"
#include "access/portname.h"
#include "access/usrauth.h"
#include "display/clifmt.h"
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "driver/cmdmain.h"
#include "driver/ctlmain.h"
#include "driver/exitcode.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/pairstat.h"
#include "requests/arrlogin.h"
#include "requests/hostmap.h"

namespace {

// The unit status that the executor obtains from the manager.
evt_unitinfo_t dsp_unitinfo;

// The module that display, run_unit_view and the -nguid path call to print. dsp_set_module
// replaces it, and a null argument there brings display_entry back.
dsp_module_fn g_module = display_entry;


bool is_unit_view(int v) {
    return v == VIEW_JNL || v == VIEW_UPID || v == VIEW_JNLT || v == VIEW_PIDA || v == VIEW_PIDS || v == VIEW_PIDB;
}

// raidver packs two function levels: the low byte is read here and the next byte by kliv_level. A
// value of 0x0809 gives 9 here and 8 there.
int lrep_level(const evt_unitinfo_t &u) { return u.raidver & 0xFF; }
int kliv_level(const evt_unitinfo_t &u) { return (u.raidver >> 8) & 0xFF; }

const char *port_name(const dspopt_t &o) {
    const char *n = portno_to_name(o.port_no, o.unit_no);
    return n ? n : "?";
}


// Highest target ID and LUN of a port (loop address alpa, n LUNs).
int port_max_target(int alpa, int n) {
    // Address 0 is decided before the loop address table is consulted, so such a port has targets
    // 0..15 whatever table is current.
    if (alpa == 0) return 15;
    switch (fctbl_current()) {
    case 1: return 125;
    case 2: return 30;
    case 3: return 0;
    // Table 4 spreads the LUNs over targets of eight, rounding up: 20 LUNs give 27 / 8 - 1 = 2, so
    // targets 0..2. port_max_lun must agree, and returns 7 for this table.
    case 4: return (n + 7) / 8 - 1;
    default: return 15;
    }
}
int port_max_lun(int alpa, int n) { return (alpa == 0 || fctbl_current() == 4) ? 7 : n - 1; }

// Unit views of arrscan/arrguardscan: the unit's function levels decide.
int run_unit_view(const char *prog, dspopt_t &o, bool *done) {
    int units = cmc_unit_count();
    // A serial given on the command line overrides the unit number, which is then range-checked
    // like one entered directly.
    if (o.flags & DSPF_SEQNO) {
        int u = cm_evt_getuid(o.scan_seqno, -1, nullptr);
        if (u < 0) {
            *done = true;
            return u;
        }
        o.unit_no = u;
    }
    if (o.unit_no < 0 || o.unit_no >= units) {
        *done = true;
        return EX_ENOUNT;
    }
    int rc = cm_evt_statdv(ctl_copymode(), o.unit_no, 0, &dsp_unitinfo);
    // With a port also given, a failed status does not end the command: done stays false and
    // klivppdsp_execute goes on to run_port, whose result replaces this one. Without a port the
    // failure is final.
    if (rc < 0) {
        *done = !(o.flags & DSPF_PORT);
        return rc;
    }
    o.seqno = dsp_unitinfo.serial;
    // Each view names the level it needs and which of the two levels counts. With raidver 0x0809,
    // VIEW_UPID passes (9 against 9), but VIEW_JNL is refused because its level is 8.
    int need = 0, level = 0;
    switch (o.view) {
    case VIEW_JNL:
    case VIEW_JNLT: need = 9; level = kliv_level(dsp_unitinfo); break;
    case VIEW_UPID: need = 9; level = lrep_level(dsp_unitinfo); break;
    case VIEW_PIDA:
    case VIEW_PIDS: need = 10; level = lrep_level(dsp_unitinfo); break;
    default: need = 14; level = lrep_level(dsp_unitinfo); break;
    }
    *done = true;
    if (level < need) {
        dsp_msg("%s command should not be used on this RAID(type = %d,mver = %d).\n", prog, dsp_unitinfo.raidtype,
            level);
        return EX_UNWCOD;
    }
    return g_module(prog, &o);
}

// Port addressing of arrscan/arrguardscan.
int run_port(const char *prog, dspopt_t &o) {
    // A device in place of a port name is mapped first, which yields the serial and LDEV. Setting
    // DSPF_SEQNO then makes the next block derive the unit from that serial.
    if (o.flags & DSPF_PORTDEV) {
        int rc = map_dev_ldev(o.port_text, &o.scan_seqno, &o.ldev, &o);
        if (rc != 0) return rc;
        o.port_no = portname_to_no(o.port_text);
        o.flags |= DSPF_SEQNO;
    }
    if (o.flags & DSPF_SEQNO) {
        int u = cm_evt_getuid(o.scan_seqno, -1, nullptr);
        if (u < 0) return u;
        o.unit_no = u;
    }
    if (o.unit_no >= cmc_unit_count()) return EX_ENOUNT;
    // A result of 0 or more is the port's loop address, not just success. 0 selects the limits
    // without a loop, and 255 is what klivppdsp_execute later reports as a port with nothing
    // behind it.
    int alpa = cm_evt_statdv(ctl_copymode(), o.unit_no, o.port_no, &dsp_unitinfo);
    if (alpa < 0) return alpa;
    o.seqno = dsp_unitinfo.serial;
    if ((o.flags & DSPF_PORTDEV) && !(o.flags & DSPF_HGFORM) && dsp_unitinfo.raidtype == 1) o.flags &= ~DSPF_HGRP;
    if ((o.copy_kind & 1) && lrep_level(dsp_unitinfo) > 1) o.flags |= DSPF_LREP_LVL;
    if (alpa != 0 && alpa != 255 && !(o.flags & DSPF_TARGET)) {
        // A loop address that names no target ID (table 4), or a table
        // this host does not know: the target stays open.
        const int table = fctbl_current();
        const int t = table < FC_TABLES ? fc_alpa_table.t[table][alpa & 0xFF].t : FC_NO_TARGET;
        if (t != FC_NO_TARGET) {
            o.target = t;
            o.flags |= DSPF_TARGET;
        }
    }
    // Port numbers from 10000 up take their LUN count from limit3 instead of maxlun: 20003 / 10000
    // is 2, so hg is true, while 3 / 10000 is 0. The count feeds both limits below.
    bool hg = o.port_no / 10000 != 0;
    int nlun = hg ? dsp_unitinfo.limit3 : dsp_unitinfo.maxlun;
    int max_t = port_max_target(alpa, nlun), max_l = port_max_lun(alpa, nlun);
    if ((o.flags & DSPF_TARGET) && o.target < 0) {
        dsp_msg("%s: Detected invalid AL_PA(0x%02x) on this port(%s).\n", prog, alpa, port_name(o));
        return EX_UNWCOD;
    }
    // This also tests a target taken from the loop address above, not only one from the command
    // line, so it has to follow that derivation.
    if ((o.flags & DSPF_TARGET) && o.target > max_t) {
        dsp_msg("%s: requires '-p %s -t 0...%d -l %d' as argument for RAID port.\n", prog, port_name(o), max_t, o.lun);
        return EX_INVARG;
    }
    if ((o.flags & DSPF_LUN) && o.lun > max_l) {
        dsp_msg("%s: requires '-p %s -t %d -l 0...%d' as argument for RAID port.\n", prog, port_name(o), o.target,
            max_l);
        return EX_INVARG;
    }
    if (hg && dsp_unitinfo.limit3 > dsp_unitinfo.maxlun) {
        dsp_msg("%s: unable to specify '%s' as a port of RAID.\n", prog, port_name(o));
        return EX_INVARG;
    }
    // The scan limits reach the options only once the target and LUN have passed. The loop address
    // is returned as well, and as it is not negative the caller goes on to the display.
    o.max_target = max_t;
    o.max_lun = max_l;
    o.alpa = alpa;
    return alpa;
}

}  // namespace

void dsp_set_module(dsp_module_fn fn) { g_module = fn ? fn : display_entry; }

namespace {

// The options that go together: a group view (vpshow, arrguardshow) needs
// -g or -d, and -F... not with -m; a scan needs -p, -find, -nguid alone or
// a unit view.
int check_options(const char *prog, dspopt_t &o, bool grp_type, bool has_fmu) {
    const int t = o.cmd_type;
    if (grp_type) {
        if ((o.flags & DSPF_CASCADE) && has_fmu) {
            dsp_msg("%s: '-F...' option cannot be specified with '-m <mode>' option on the same command line.\n", prog);
            return EX_INVARG;
        }
        // This can only switch the alternative names on; klivppdsp_execute has already set them
        // from the environment.
        if (o.flags & DSPF_RATE) pairstat_set_altname(1);
        // Bit 0 of copy_kind makes unit_functions use the LREP level and MU count, so the cascade
        // option overrides an earlier choice of copy kind.
        if (o.flags & DSPF_CASCADE) o.copy_kind = 1;
        if (o.flags & DSPF_GROUP) {
            // sel_mode 1 means the whole group and 2 one device of it. With -d alone it is left
            // for group_of_device to set once the group is known.
            o.sel_mode = (o.flags & DSPF_DEVICE) ? 2 : 1;
        } else if (!(o.flags & DSPF_DEVICE)) {
            dsp_msg("%s: requires '-g <group>' as argument\n", prog);
            return EX_REQARG;
        }
        return 0;
    }
    // When both columns are asked for, the volume type wins and the group name is dropped.
    if ((o.flags & DSPF_VOLTYPE) && (o.flags & DSPF_GRPNAME)) o.flags &= ~DSPF_GRPNAME;
    bool nguid = o.flags2 & DSPF2_NGUID;
    if (!(o.flags & DSPF_PORT) && !(o.flags & DSPF_FIND) && !is_unit_view(o.view) && !nguid) {
        if (t == DSP_ARRSCAN)
            dsp_msg("%s: requires '-p <port>' or '-find [op]' or '-nguid <nguid>' as argument\n", prog);
        else
            dsp_msg("%s: requires '-p <port>' as argument\n", prog);
        return EX_REQARG;
    }
    // The masks remove the flags that may accompany -nguid, so whatever bit remains refuses the
    // command. Hexadecimal output is the one option in flags that is let through.
    if (nguid && (is_unit_view(o.view) || (o.flags & ~DSPF_HEX) || (o.flags2 & ~DSPF2_NGUID))) {
        dsp_msg("%s: does not allow to use '-nguid <ngid>' with other options\n", prog);
        return EX_REQARG;
    }
    return 0;
}

// The group of -d <device> (without -g): the device's LDEV, then the group
// of the configuration file that holds it.
int group_of_device(dspopt_t &o) {
    // A device given by serial and LDEV needs no mapping and has no name to show, so the messages
    // print "?" for it.
    const char *pname = "?";
    if (!(o.flags & DSPF_SEQLDEV)) {
        int rc = map_dev_ldev(o.device, &o.seqno, &o.ldev, &o);
        if (rc != 0) return rc;
        pname = o.device;
    }
    // pname may point into o.device, which is also handed to cm_evt_getgrp, so the name for the
    // failure messages is copied first.
    char port_copy[sizeof o.device];
    size_t n = strnlen(pname, sizeof port_copy - 1);
    memcpy(port_copy, pname, n);
    port_copy[n] = '\0';
    int rc = cm_evt_getgrp(o.mu_map, o.unit_id, o.seqno, o.ldev, o.group, o.device);
    if (rc < 0) {
        log_printf("Could not find a group on configuration file for this LDEV.(Port# %s,Seq# %d,LDEV# %d,mun# "
                   "%d)\n",
                   port_copy, o.seqno, o.ldev, o.mu);
        dsp_msg("Could not find a group on configuration file for this LDEV.(Port# %s,Seq# %d,LDEV# %d,mun# %d)\n",
            port_copy, o.seqno, o.ldev, o.mu);
        return rc;
    }
    // From here on the command runs as if -g had been given. DSPF_DGROUP widens the display to the
    // whole group by dropping the device; otherwise the device stays selected within its group.
    o.flags |= DSPF_GROUP;
    if (o.flags & DSPF_DGROUP) {
        o.flags &= ~DSPF_DEVICE;
        o.sel_mode = 1;
    } else {
        o.sel_mode = 2;
    }
    return 0;
}

// The functions of the unit the display needs: the copy kind's function
// level and MU#s (the range of -m, the MU#s a scan walks), or for the guard
// views their level.
int unit_functions(const char *prog, dspopt_t &o, bool has_fmu) {
    const int t = o.cmd_type;
    // The guard views depend only on the KLIV level, which must be at least 7, and leave before
    // the copy kind and MU# handling.
    if (t != DSP_VPSHOW && t != DSP_ARRSCAN) {
        if (kliv_level(dsp_unitinfo) >= 7) return 0;
        dsp_msg("%s command should not be used on this RAID(type = %d,mver = %d).\n", prog, dsp_unitinfo.raidtype,
            kliv_level(dsp_unitinfo));
        return EX_UNWCOD;
    }
    bool lrep = o.copy_kind & 1;
    int mus = lrep ? dsp_unitinfo.maxlrep : dsp_unitinfo.maxkliv;
    // An MU# given with the cascade option (has_fmu) skips this support test and the KLIV one
    // below, but not the -m range check.
    if (lrep && !has_fmu && (lrep_level(dsp_unitinfo) == 0 || dsp_unitinfo.maxlrep == 0)) {
        dsp_msg("%s command cannot be used for LOCREP that the micro code has NOT been supported LOCREP "
            "function(type = %d,mver = %d,maxmun = %d).\n",
            prog, dsp_unitinfo.raidtype, lrep_level(dsp_unitinfo), dsp_unitinfo.maxlrep);
        return EX_UNWCOD;
    }
    if (!lrep && !has_fmu && dsp_unitinfo.maxkliv == 0) {
        dsp_msg("%s command cannot be used for KLIV that RAID has NOT been supported KLIV function(type = "
            "%d,mver = %d,maxmun= %d).\n",
            prog, dsp_unitinfo.raidtype, kliv_level(dsp_unitinfo), dsp_unitinfo.maxkliv);
        return EX_INVMUN;
    }
    if (kliv_level(dsp_unitinfo) > 1) o.flags |= DSPF_KLIV_LVL;
    // -1 means that no MU# was chosen. With three MU#s the accepted values are 0..2.
    if (o.scan_mu != -1 && (o.scan_mu < 0 || o.scan_mu > mus - 1)) {
        dsp_msg("%s: requires '-m 0...%d' as argument for MUN#.\n", prog, mus - 1);
        return EX_INVARG;
    }
    // The count is an exclusive upper bound for the scan, so MU# 2 gives 3. Without a chosen MU#,
    // KLIV scans only MU# 0 unless the cascade option asks for all, and LREP takes 3 on raidtype 0
    // and 2 whatever maxlrep says.
    if (o.scan_mu != -1)
        o.scan_mu_count = o.scan_mu + 1;
    else if (o.flags & DSPF_CASCADE)
        o.scan_mu_count = mus;
    else if (!lrep)
        o.scan_mu_count = 1;
    else
        o.scan_mu_count = (dsp_unitinfo.raidtype == 0 || dsp_unitinfo.raidtype == 2) ? 3 : mus;
    return 0;
}

// The display of a port or a group: the group's targets and version, the
// unit's functions, the module, and the line of a port's device (-d on a
// port).
int display(const char *prog, dspopt_t &o, bool grp_type, bool has_fmu) {
    if (grp_type) {
        // The resource group map is passed only when authentication is in force. The version
        // request that follows fills dsp_unitinfo, which unit_functions reads next; for a port,
        // run_port has already filled it.
        int rc = cm_evt_target(o.auth ? usr_auth_rgmap : nullptr, o.auth, o.sel_mode == 1, o.group, o.device);
        if (rc == 0) rc = cm_evt_getgrpver(o.group, &dsp_unitinfo);
        if (rc != 0) return rc;
    }
    if (int rc = unit_functions(prog, o, has_fmu)) return rc;
    const int result = g_module(prog, &o);
    // The extra line would break the column form of -CLI, so it is left out there, and it is
    // printed only after a scan that returned 0.
    if (!grp_type && result == 0 && (o.flags & DSPF_PORTDEV) && !(o.flags & DSPF_CLI)) {
        bool hex = o.flags & DSPF_HEX;
        if (o.flags & DSPF_HGRP)
            printf(hex ? "Specified device(hgrp=%d) is LDEV# 0x%03x\n" : "Specified device(hgrp=%d) is LDEV# %04d\n",
                   o.hgrp, o.ldev);
        else
            printf(hex ? "Specified device is LDEV# 0x%03x\n" : "Specified device is LDEV# %04d\n", o.ldev);
        out_flush();
    }
    return result;
}

}  // namespace

// The order of the steps matters. Options are checked before attaching, so a wrong command line is
// refused without the manager; the login needs the attached manager; and addresses are resolved
// before the module prints. A non-zero code from an early step ends the command, while the later
// steps pass their outcome on in result.
int klivppdsp_execute(const char *prog, int *) {
    dspopt_t &o = dspopt();
    pairstat_set_altname(getenv("KLIVMDSPSIDE") ? 1 : 0);
    // An error recorded while the options were parsed takes precedence over everything else. With
    // no options at all the command ends with 0 and displays nothing.
    if (dsp_first_error()) return dsp_first_error();
    if (!dsp_options_given()) return 0;
    int t = o.cmd_type;
    bool grp_type = t == DSP_VPSHOW || t == DSP_GUARDSHOW;
    // The accepted values 0..67 are the same span as the MU indexes that dspfind.cpp walks.
    bool has_fmu = o.cascade_mu >= 0 && o.cascade_mu <= 67;
    if (int rc = check_options(prog, o, grp_type, has_fmu)) return rc;
    if (int rc = ctl_attach("klivppdsp"); rc != 0) return rc;
    // These modes identify a disk through fill_dev_by_inqline and run without a login. Listing and
    // conf use the LDEV-to-LUN search instead and do log in, as does every -find combined with -p.
    bool find_nologin = (o.flags & DSPF_FIND) && !(o.flags & DSPF_PORT) &&
                        (o.find_mode == FIND_INST || o.find_mode == FIND_VERIFY || o.find_mode == FIND_SYNC ||
                         o.find_mode == FIND_SYNCD);
    if (!find_nologin) {
        int rc = cmddev_auth(prog, &o.auth, 0, cmc_unit_count(), nullptr, nullptr, -1, 0);
        if (rc != 0) return rc;
    }
    int result = 0;
    // The group must be known before display, which asks the manager for targets by group name.
    if (grp_type && (o.flags & DSPF_DEVICE) && !(o.flags & DSPF_GROUP)) {
        if (int rc = group_of_device(o)) return rc;
    }
    if (!grp_type && is_unit_view(o.view)) {
        bool done = false;
        int rc = run_unit_view(prog, o, &done);
        if (done) return rc;
        result = rc;
    }
    // This replaces a failure that run_unit_view left open, so with -p the port alone decides the
    // outcome.
    if (!grp_type && (o.flags & DSPF_PORT)) result = run_port(prog, o);
    if (result == 255 && (o.flags & DSPF_PORT)) {
        // Nothing behind the port: not an error, nothing displayed (a -find still runs).
        dsp_msg("%s: The SCSI(Fibre) adapter isn't installed, or NO Luns is assigned for the specified port(%s).\n", prog,
            port_name(o));
        result = 0;
    } else if (result >= 0 && ((o.flags & DSPF_PORT) || grp_type)) {
        // A refusal of the group's targets or the unit's functions ends the
        // command: a scan's -find needs a result of 0, and -nguid goes alone.
        result = display(prog, o, grp_type, has_fmu);
    }
    // check_options has refused -nguid together with a port or -find, so neither display nor the
    // discovery runs in the same command.
    if (!grp_type && (o.flags2 & DSPF2_NGUID)) result = g_module(prog, &o);
    // Discovery follows only a result of 0, so a failed port scan suppresses it. With -find alone,
    // result is still its initial 0.
    if (result == 0 && (o.flags & DSPF_FIND)) {
        // Both hooks discard messages during discovery, because probing many disks would otherwise
        // fill the log. dspfind_main sets cmdlog_write for the messages it wants kept, and the
        // usual pair is put back here whatever the run returned.
        dg_set_hooks(log_discard, log_discard);
        result = dspfind_main(prog, &o);
        dg_set_hooks(cmdlog_write, nullptr);
    }
    return result;
}

int klivppdsp_main(int argc, char **argv, dsp_module_fn module, bool windowed) {
    // The module must be set before cmd_main starts, since the execute callback prints through it.
    dsp_set_module(module);
    const ctl_ops_t ops = {klivppdsp_start, klivppdsp_option, klivppdsp_execute, report_exit_code};
    if (!windowed) return cmd_main(argc, argv, &ops);
    // The windowed form needs its own password query in place before cmd_main_gui can reach the
    // login in klivppdsp_execute.
    auth_set_password_query(qry_usr_password_gui);
    return cmd_main_gui(argc, argv, &ops);
}
