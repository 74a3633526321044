// The functions of reqtest's "cfg" verb for the port, host-group, name,
// priority-control, LUN-map, NVM, system, system-option, migration and
// server requests.
#pragma once
#include "reqcfg.h"
#include "requests/devlist.h"
#include "requests/hgrpreq.h"
#include "requests/iscsitarg.h"
#include "requests/lunreq.h"
#include "requests/migreq.h"
#include "requests/nvmreq.h"
#include "requests/portreq.h"
#include "requests/ppcreq.h"
#include "requests/srvreq.h"
#include "requests/sysopreq.h"
#include "requests/sysreq.h"
#include "requests/wwnlist.h"
#include "requests/wwnreq.h"

namespace reqcfg {

// The configuration block of req_set_cli_param_conf: "conf=<1024 hex digits>"
// into the reply area.
inline int conf_block(C cb, W w, N cmd) {
    // The word is optional. Without it the reply area goes to the request as it already stands, so
    // a run can also send the block that is in the record.
    if (w.count("conf")) {
        // The digits are decoded into a buffer of their own first, so the length of the value is
        // known before the reply area is touched.
        std::vector<uint8_t> v = unhex(w.at("conf"));
        // The copy is cut at 512 bytes, which is what 1024 hex digits decode to, so a longer value
        // cannot run on past the block. A shorter one replaces only the leading bytes: "conf=0102"
        // changes two bytes and leaves the other 510 as they were.
        memcpy(wire_bytes(cb->reply), v.data(), v.size() < 512 ? v.size() : 512);
    }
    return req_set_cli_param_conf(cb, cmd);
}

// This request fills a pair volume and not the command record, so the function lends it a scratch
// one and prints the three fields of interest from there. The result code is not part of the
// printed line; it goes back to the caller alone.
inline int lun_grp(C cb, W w, N cmd) {
    static pairvol_t v;
    // The scratch volume is static and would keep the values of an earlier call. Clearing it first
    // means that a field the request leaves alone prints as 0.
    memset(&v, 0, sizeof v);
    // "arg=" takes the place of the record's port for this one request and does not change the
    // record: with port 5 in the record and "arg=3" the request is made for port 3. The unit comes
    // from the record in both cases.
    int rc = req_get_lun_grp(&v, (int)num(w, "arg", cb->req->port), cb->req->unit_id, cmd);
    printf("port_rsgid=%d serial=%d unit=%d\n", v.l_port_rsgid, v.l_rsp_serial, v.l_rsp_unit);
    return rc;
}

// The cache partitions: "rc=<rc> count=<n> records=<n> list=<0|1>
// serial=<s>", then "record <i>=<128 hex digits>" for each record the list holds.
inline int dkc_cache(C cb, W, N cmd) {
    // The request has to run before anything is printed, since the counts, the list pointer and
    // the serial are read from the record it works on.
    const int rc = req_dkc_cache(cb, cmd);
    // The line is printed for a failed request too. "list=" tells only whether a list pointer is
    // set, so a count without a list can be told from a count with one.
    printf("rc=%d count=%d records=%d list=%d serial=%d\n", rc, cb->count, cb->count2, cb->cache_list ? 1 : 0,
           cb->ans_serial);
    // The pointer is part of the loop condition, so a null list prints no records even when count2
    // is above 0. The loop goes by count2, not by count. Records lie back to back: 128 hex digits
    // are 64 bytes, so record 2 starts at byte 128.
    for (int i = 0; cb->cache_list && i < cb->count2; i++)
        printf("record %d=%s\n", i, hex(static_cast<uint8_t *>(cb->cache_list) + (size_t)i * CLPR_RECORD, CLPR_RECORD).c_str());
    // The list belongs to this function once the request is back, and it is released only after
    // the last record is printed. With a null pointer free does nothing, so no test is needed.
    free(cb->cache_list);
    return rc;
}

// The control-unit pages of the remote-copy options: "rc=<rc> count=<n>
// list=<0|1>", then "entry <i>=<cu> <max>" for each entry used.
inline int r_sysop_list(C cb, W, N cmd) {
    // The list pointer and the count come back in the record. This function prints the list,
    // releases it and hands the result code on unchanged.
    const int rc = req_get_cli_param_get_r_sysop_list(cb, cmd);
    printf("rc=%d count=%d list=%d\n", rc, cb->count, cb->list ? 1 : 0);
    // Here cb->count bounds the loop, unlike in dkc_cache, which goes by count2. A null list ends
    // the loop before the first entry.
    for (int i = 0; cb->list && i < cb->count; i++) {
        // The entry is unpacked by rsysop_list_entry into a small structure, so the layout of the
        // list stays out of this function and a change to it is made in one place.
        const rsysop_cu_t e = rsysop_list_entry(cb->list, i);
        printf("entry %d=%u %u\n", i, e.cu, e.max_ca);
    }
    free(cb->list);
    // The record outlives this function. Clearing the pointer makes code that looks at the record
    // afterwards find no list instead of memory that was already released.
    cb->list = nullptr;
    return rc;
}

// An external iSCSI target's pseudo WWN and back: "rc=<rc> wwn=<16 hex
// digits> serial=<s>", and from the WWN of "wwn=<16 hex digits>" "rc=<rc>
// name=<text> serial=<s>".
inline int wwn_of_iscsi(C cb, W, N cmd) {
    // No word is read here, which is why the word parameter has no name: whatever the request
    // needs must already be in the record.
    const int rc = req_get_cli_param_iscsi_targ_get_wwn_from_iscsiname(cb, cmd);
    // The whole field is printed as hex, two digits a byte, so 16 digits stand for 8 bytes. On a
    // failed request the line shows whatever the field then holds, so read "rc=" first.
    printf("rc=%d wwn=%s serial=%d\n", rc, hex(cb->pseudo_wwn, sizeof cb->pseudo_wwn).c_str(), cb->ans_serial);
    return rc;
}
// This is the opposite direction of wwn_of_iscsi: the WWN is put into the same pseudo_wwn field
// that the other function prints, so the output of one run can be the "wwn=" of the next.
inline int iscsi_of_wwn(C cb, W w, N cmd) {
    if (w.count("wwn")) {
        const std::vector<uint8_t> v = unhex(w.at("wwn"));
        // The copy takes the shorter of the two lengths. Digits beyond the field are dropped, and
        // a short value leaves the tail of the field as it was.
        memcpy(cb->pseudo_wwn, v.data(), v.size() < sizeof cb->pseudo_wwn ? v.size() : sizeof cb->pseudo_wwn);
    }
    const int rc = req_get_cli_param_iscsi_targ_get_iscsiname_from_wwn(cb, cmd);
    // The name is printed with %s, so tgt_iscsi_name has to be a terminated string here, unlike
    // the WWN, which is raw bytes.
    printf("rc=%d name=%s serial=%d\n", rc, cb->tgt_iscsi_name, cb->ans_serial);
    return rc;
}

// A row holds the function word, the call, the kind of list it leaves and a number for that list.
// The lambdas bring requests with different parameters to one signature; an extra number comes
// from "arg=", with the default written in the row. The four List::Own rows name functions that
// print their own result. A List::General row may still have 0 or -1 as its number, as getgrp and
// getlogin do. The row of null pointers closes the table, so new rows go above it.
inline const fn_t kPorts[] = {
    // Ports.
    {"getport", [](C cb, W, N cmd) { return req_get_lun_port(cb, cmd); }, List::None, 0},
    {"getportdetail", [](C cb, W, N cmd) { return req_get_lun_port_detail(cb, cmd); }, List::None, 0},
    {"getportall", [](C cb, W, N cmd) { return req_get_lun_port_all(cb, cmd); }, List::Port, 16},
    {"setport", [](C cb, W, N cmd) { return req_set_lun_port(cb, cmd); }, List::None, 0},
    {"setportattr", [](C cb, W, N cmd) { return req_set_cli_param_eldevprov_set_portattr(cb, cmd); }, List::None, 0},
    {"setportopt", [](C cb, W, N cmd) { return req_set_cli_param_eldevprov_set_portopt(cb, cmd); }, List::None, 0},
    // Cache partitions.
    {"dkc_cache", dkc_cache, List::Own, 0},
    // Host groups.
    {"getgrpone", [](C cb, W, N cmd) { return req_get_lun_grp_ln_one(cb, cmd); }, List::None, 0},
    {"getgrpexone", [](C cb, W, N cmd) { return req_get_lun_grp_ln_ex_one(cb, cmd); }, List::None, 0},
    {"getgrp", [](C cb, W, N cmd) { return req_get_lun_grp_ln(cb, cmd); }, List::General, 0},
    {"getgrpex", [](C cb, W, N cmd) { return req_get_lun_grp_ln_ex(cb, cmd); }, List::General, 0},
    {"getgrpall", [](C cb, W, N cmd) { return req_get_lun_grp_ln_allhgrp(cb, cmd); }, List::General, HGRP_ALL_ENTRY},
    {"getgrpiscsi", [](C cb, W, N cmd) { return req_get_lun_grp_ln_iscsiname(cb, cmd); }, List::General,
     HGRP_ISCSI_ENTRY},
    {"setgrp", [](C cb, W, N cmd) { return req_set_lun_grp(cb, cmd); }, List::None, 0},
    {"setssw", [](C cb, W, N cmd) { return req_set_lun_hst_ssw(cb, cmd); }, List::None, 0},
    {"reserverelease", [](C cb, W, N cmd) { return req_set_cli_param_scsi_reserve_release(cb, cmd); }, List::None, 0},
    // Names of a host group, logins and PPC lists of a port.
    {"getwwn", [](C cb, W, N cmd) { return req_get_lun_wwn(cb, cmd); }, List::General, WWN_ENTRY},
    {"getwwnname", [](C cb, W, N cmd) { return req_get_lun_wwn_wwn_name(cb, cmd); }, List::General, WWN_NAME_ENTRY},
    {"getwwniscsi", [](C cb, W, N cmd) { return req_get_lun_wwn_iscsiname(cb, cmd); }, List::General,
     WWN_ISCSI_ENTRY},
    {"getchapini", [](C cb, W, N cmd) { return req_get_lun_wwn_chapuser_initiator(cb, cmd); }, List::General,
     CHAP_ENTRY},
    {"getchaptar", [](C cb, W, N cmd) { return req_get_lun_wwn_chapuser_target(cb, cmd); }, List::General,
     CHAP_ENTRY},
    {"getlogin", [](C cb, W, N cmd) { return req_get_ppc_login_ln(cb, cmd); }, List::General, -1},
    {"getloginiscsi", [](C cb, W, N cmd) { return req_get_ppc_login_ln_iscsiname(cb, cmd); }, List::General, -1},
    {"getloginnqn", [](C cb, W w, N cmd) { return req_get_ppc_login_ln_host_nqn(cb, cmd, (int)num(w, "arg", 0)); },
     List::None, 0},
    {"getconf", [](C cb, W, N cmd) { return req_get_ppc_conf_ln(cb, cmd); }, List::General, -1},
    {"wwnofiscsi", wwn_of_iscsi, List::Own, 0},
    {"iscsiofwwn", iscsi_of_wwn, List::Own, 0},
    {"setwwn", [](C cb, W, N cmd) { return req_set_lun_wwn(cb, cmd); }, List::None, 0},
    // Prioritized port control.
    {"getppc", [](C cb, W, N cmd) { return req_get_ppc_priority(cb, cmd); }, List::None, 0},
    {"getppcio", [](C cb, W w, N cmd) { return req_get_ppc_io_export(cb, (int)num(w, "arg", cb->req->port), cmd); },
     List::None, 0},
    {"ppcreg", [](C cb, W, N cmd) { return req_ppc_register(cb, cmd); }, List::None, 0},
    {"ppcregrename", [](C cb, W, N cmd) { return req_ppc_register_rename(cb, cmd); }, List::None, 0},
    {"ppcremove", [](C cb, W, N cmd) { return req_ppc_remove(cb, cmd); }, List::None, 0},
    {"ppcprioritize", [](C cb, W, N cmd) { return req_ppc_prioritize(cb, cmd); }, List::None, 0},
    {"getldevppc", [](C cb, W, N cmd) { return req_get_ldev_ppc_priority(cb, cmd); }, List::None, 0},
    {"getldevppcio", [](C cb, W, N cmd) { return req_get_ldev_ppc_io(cb, cmd); }, List::None, 0},
    {"ldevppcreg", [](C cb, W, N cmd) { return req_ldev_ppc_register(cb, cmd); }, List::None, 0},
    {"ldevppcremove", [](C cb, W, N cmd) { return req_ldev_ppc_remove(cb, cmd); }, List::None, 0},
    // LUN maps.
    {"getlunlist", [](C cb, W, N cmd) { return req_get_lun_hst_list(cb, cmd); }, List::Lun, LUN_ENTRY},
    {"getlunhmo", [](C cb, W, N cmd) { return req_get_lun_hst_hmo(cb, cmd); }, List::None, 0},
    {"getlun", [](C cb, W, N cmd) { return req_get_lun_hst(cb, cmd); }, List::None, 0},
    {"setlun", [](C cb, W, N cmd) { return req_set_lun_hst(cb, cmd); }, List::None, 0},
    {"checkslpr", [](C cb, W, N cmd) { return req_check_slpr(cb, cmd); }, List::None, 0},
    {"getlungrp", lun_grp, List::None, 0},
    // NVM subsystems.
    {"nvmreg", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_info_reg(cb, cmd); }, List::None, 0},
    {"nvmdel", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_info_del(cb, cmd); }, List::None, 0},
    {"nvmset", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_info_set(cb, cmd); }, List::None, 0},
    {"nvmbase", [](C cb, W w, N cmd) { return req_get_cli_param_get_nvmss_info_base(cb, (int)num(w, "arg", 0), cmd); },
     List::None, 0},
    {"nvmhostnqn", [](C cb, W, N cmd) { return req_get_usr_auth_get_nvmss_info_host_nqn(cb, cmd); }, List::None, 0},
    {"nvmns",
     [](C cb, W w, N cmd) { return req_get_usr_auth_get_nvmss_info_namespace(cb, (int)num(w, "arg", 0), cmd); },
     List::None, 0},
    {"nvmnspath", [](C cb, W, N cmd) { return req_get_usr_auth_get_nvmss_info_namespacepath(cb, cmd); }, List::None,
     0},
    {"nvmlistdef", [](C cb, W, N cmd) { return req_get_usr_auth_get_nvmss_list_def(cb, cmd); }, List::None, 0},
    {"nvmlistbyport", [](C cb, W, N cmd) { return req_get_usr_auth_get_nvmss_list_def_byport(cb, cmd); }, List::None,
     0},
    {"nvmlistundef", [](C cb, W, N cmd) { return req_get_usr_auth_get_nvmss_list_undef(cb, cmd); }, List::None, 0},
    {"nvmlistall", [](C cb, W, N cmd) { return req_get_usr_auth_get_nvmss_list_all(cb, cmd); }, List::None, 0},
    {"nvmportreg", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_port_reg(cb, cmd); }, List::None, 0},
    {"nvmportdel", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_port_del(cb, cmd); }, List::None, 0},
    {"nsreg", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_namespace_reg(cb, cmd); }, List::None, 0},
    {"nsdel", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_namespace_del(cb, cmd); }, List::None, 0},
    {"nsset", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_namespace_set(cb, cmd); }, List::None, 0},
    {"nqnreg", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_host_nqn_reg(cb, cmd); }, List::None, 0},
    {"nqndel", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_hostnqn_del(cb, cmd); }, List::None, 0},
    {"nqnset", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_hostnqn_set(cb, cmd); }, List::None, 0},
    {"pathreg", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_namespacepath_reg(cb, cmd); }, List::None, 0},
    {"pathdel", [](C cb, W, N cmd) { return req_set_cli_param_set_nvmss_namespacepath_del(cb, cmd); }, List::None, 0},
    {"dellogin", [](C cb, W, N cmd) { return req_set_cli_param_del_login_host_nqn(cb, cmd); }, List::None, 0},
    // System settings and options.
    {"somset", [](C cb, W, N cmd) { return req_set_cli_param_set_user_som_set(cb, cmd); }, List::None, 0},
    {"somget", [](C cb, W, N cmd) { return req_get_cli_param_get_user_som(cb, cmd); }, List::None, 0},
    {"writesys", [](C cb, W, N cmd) { return req_set_cli_param_write_sys(cb, cmd); }, List::None, 0},
    {"descset", [](C cb, W, N cmd) { return req_set_cli_param_set_system_set_description(cb, cmd); }, List::None, 0},
    {"descget", [](C cb, W, N cmd) { return req_get_cli_param_get_system_get_description(cb, cmd); }, List::None, 0},
    {"prestage", [](C cb, W, N cmd) { return req_set_cli_param_set_system_set_prestaging(cb, cmd); }, List::None, 0},
    {"dcrget", [](C cb, W, N cmd) { return req_get_cli_param_get_system_get_dcr(cb, cmd); }, List::None, 0},
    {"aclfget", [](C cb, W, N cmd) { return req_get_cli_param_get_system_get_aclf(cb, cmd); }, List::None, 0},
    {"conf", conf_block, List::None, 0},
    {"ldevdcr", [](C cb, W, N cmd) { return req_get_cli_param_ldev_dcr(cb, cmd); }, List::None, 0},
    {"lsys", [](C cb, W w, N cmd) { return req_get_cli_param_get_l_sys(cb, cmd, (int)num(w, "arg", 0)); }, List::None, 0},
    // System options and the migration.
    {"lsysopget", [](C cb, W, N cmd) { return req_get_cli_param_get_l_sysop(cb, cmd); }, List::None, 0},
    {"lsysopset", [](C cb, W, N cmd) { return req_set_cli_param_set_l_sysop(cb, cmd); }, List::None, 0},
    {"rsysopget", [](C cb, W, N cmd) { return req_get_cli_param_get_r_sysop(cb, cmd); }, List::None, 0},
    {"rsysoplist", r_sysop_list, List::Own, 0},
    {"rsysopset", [](C cb, W, N cmd) { return req_set_cli_param_set_r_sysop(cb, cmd); }, List::None, 0},
    {"sysopset", [](C cb, W, N cmd) { return req_set_cli_param_set_sysop_info_set(cb, cmd); }, List::None, 0},
    {"sysopget", [](C cb, W, N cmd) { return req_get_cli_param_get_sysop_info(cb, cmd); }, List::None, 0},
    {"migget", [](C cb, W, N cmd) { return req_get_cli_param_mig_wb2pz(cb, cmd); }, List::None, 0},
    {"migset", [](C cb, W, N cmd) { return req_set_cli_param_mig_wb2pz(cb, cmd); }, List::None, 0},
    // Servers.
    {"srvreg", [](C cb, W, N cmd) { return req_set_cli_param_set_srv_id_reg_server(cb, cmd); }, List::None, 0},
    {"srvdel", [](C cb, W, N cmd) { return req_set_cli_param_set_srv_id_del_server(cb, cmd); }, List::None, 0},
    {"srvinfo", [](C cb, W, N cmd) { return req_set_cli_param_set_srv_info(cb, cmd); }, List::None, 0},
    {"srvinner", [](C cb, W w, N cmd) { return req_get_usr_auth_get_server_inner(cb, (int)num(w, "arg", 0), cmd); },
     List::None, 0},
    {"srvget",
     [](C cb, W w, N cmd) {
         // The name is copied into a local string because the request takes a C string: the
         // pointer from c_str() stays valid until the call has returned. Without "srvname=" an
         // empty text is passed, not a null pointer.
         const std::string name = w.count("srvname") ? w.at("srvname") : "";
         return req_get_usr_auth_get_server(cb, (int)num(w, "arg", 0), name.c_str(), cmd);
     },
     List::None, 0},
    {"bitmap",
     [](C cb, W w, N cmd) {
         // Both numbers default to the server values, so a run without words asks for the server
         // bitmap. The defaults are independent: giving only "arg=" changes the kind and keeps
         // BITMAP_ARG_SERVERS as the second number, so another kind may need "arg2=" as well.
         return req_get_usr_auth_get_bitmap(cb, (int)num(w, "arg", BITMAP_KIND_SERVERS),
                                            (uint32_t)num(w, "arg2", BITMAP_ARG_SERVERS), cmd);
     },
     List::None, 0},
    {nullptr, nullptr, List::None, 0},
};

}  // namespace reqcfg
