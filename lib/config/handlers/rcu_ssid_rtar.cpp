// Handlers of remote copy: the registered remote arrays (rcu) with their
// SSIDs, and the remote iSCSI target ports (rtar). The remote-copy paths
// (path with -prcu/-pcuf) are with the other paths in egrp_path.cpp.
#include <cstdio>
#include <string>

#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "requests/cfglist.h"
#include "requests/portreq.h"
#include "requests/rcupathreq.h"
#include "requests/unitreq.h"

namespace {

// Marks an id that is absent; such a value prints as "-".
constexpr uint16_t NONE16 = 0xFFFF;
constexpr int PORT_TEXT_MAX = 14;
constexpr int SSID_SLOTS = 4;
constexpr uint8_t MR_RCU = 0, TYPE_MIXED = 3, FORM_CUF = 1;

// Only the remainder of the port number by 10000 is looked up, so 10003 is named like 3. A port
// without a name gives "-", and longer names are cut to 14 characters.
std::string port_text(int port, int unit) {
    const char *n = portno_to_name(port % 10000, unit);
    if (!n || !*n) return "-";
    return std::string(n).substr(0, PORT_TEXT_MAX);
}

enum class Fmt { Dec, Hex, Hex4 };
// The caller decides through shown whether the value means anything in this row. For 10 the three
// formats give 10, a and 000a.
std::string num_or_dash(unsigned v, bool shown, Fmt f = Fmt::Dec) {
    if (!shown) return "-";
    char b[16];
    if (f == Fmt::Dec) snprintf(b, sizeof b, "%u", v);
    else if (f == Fmt::Hex) snprintf(b, sizeof b, "%x", v);
    else snprintf(b, sizeof b, "%04x", v);
    return b;
}

char type_letter(int c) { return c >= 0 && c <= 3 ? "EFIM"[c] : '-'; }
const char *mr_word(int c) { return c == 0 ? "RCU" : c == 1 ? "MCU" : "-"; }
const char *sts_word(int c) {
    static const char *const w[] = {"UNK", "NML", "WAR", "ERR"};
    return c >= 0 && c <= 3 ? w[c] : "-";
}
const char *im_word(int c) { return c == 0 ? "MR" : c == 1 ? "RO" : "-"; }
char fz_letter(int c) { return c == 0 ? 'D' : c == 1 ? 'E' : '-'; }
std::string sts_code(int c) {
    switch (c) {
    // Only these codes have a text; any other becomes "-". The number is printed as two hex
    // digits, so 1 gives NML_01, 16 gives ERR_10 and 129 gives ERR_81.
    case 1: case 2: case 3: case 4: case 5: case 6: case 16: case 128: case 129: case 130: {
        char b[16];
        snprintf(b, sizeof b, "%s_%02X", c == 1 ? "NML" : "ERR", c);
        return b;
    }
    default: return "-";
    }
}

}  // namespace

int cfg_reg_del_set_rcu(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    switch (r->action) {
    case CFG_A_REG: {
        // A registration must first pass the resource-group check of its ports, and any nonzero
        // result is returned before a request is sent.
        const int rc = cfg_mcu_port_rsgrp(prog, r);
        if (rc != 0) return rc;
        return req_set_cli_param_rcupath_reg_remotedkc(&cb, prog);
    }
    case CFG_A_DEL: return req_set_cli_param_rcupath_del_remotedkc(&cb, prog);
    case CFG_A_SET: return req_set_cli_param_rcupath_set_remotedkc(&cb, prog);
    default: return EX_OPTINV;
    }
}

int cfg_reg_del_ssid(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    if (r->action == CFG_A_REG) return req_set_cli_param_rcupath_reg_remotedkc_ssid(&cb, prog);
    if (r->action == CFG_A_DEL) return req_set_cli_param_rcupath_del_remotedkc_ssid(&cb, prog);
    return EX_OPTINV;
}

int cfg_reg_del_rtar(const char *prog, ppcfgreq_t *r) {
    // The port's resource group is checked before the action is looked at, so a refused port is
    // reported even for an unknown action.
    int rc = cfg_port_rsgrp(prog, r, r->port);
    if (rc != 0) return rc;
    cfg_block cb(r);
    if (r->action == CFG_A_REG) return req_set_cli_param_rcupath_reg_remoteport(&cb, prog);
    if (r->action == CFG_A_DEL) return req_set_cli_param_rcupath_del_remoteport(&cb, prog);
    return EX_OPTINV;
}

// Prints one row per registered remote array; an empty list gives neither titles nor an error.
int cfg_qry_rcu(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const int rc = req_get_cli_param_ext_rcupath(&cb, prog);
    if (rc != 0) return rc;
    if (cb.count <= 0 || !cb.list) return 0;
    cfg_out("Serial# ID  PID  MCU  RCU  M/R T  STS MP  NP  IM  FZ  RTO(s)  RTT(ms)\n");
    for (int i = 0; i < cb.count; i++) {
        rcu_ent_t e;
        rcu_entry(cb.list, i, &e);
        // These decide which cells apply. A path id belongs to the CUF form, the MCU and RCU
        // numbers to the other. Path counts and times need an entry whose mr is MR_RCU, and the IM
        // and FZ cells need both that and the non-CUF form.
        const bool cuf = e.form == FORM_CUF, rcu = e.mr == MR_RCU, cu_rcu = !cuf && e.mr == MR_RCU;
        cfg_out("%7u %-2s %4s %4s %4s  %-3s %-1c  %-3s %2s %3s  %-3s %-2c %4s %7s\n", (unsigned)e.serial,
                model_name_short(e.model), num_or_dash(e.path_id, cuf && e.path_id != NONE16).c_str(),
                num_or_dash(e.mcu, !cuf && e.mcu != NONE16, Fmt::Hex).c_str(),
                num_or_dash(e.rcu, !cuf && e.rcu != NONE16, Fmt::Hex).c_str(), mr_word(e.mr), type_letter(e.type),
                sts_word(e.status), num_or_dash(e.min_paths, rcu).c_str(), num_or_dash(e.paths, rcu).c_str(),
                cu_rcu ? im_word(e.incident) : "-", cu_rcu ? fz_letter(e.freeze) : '-',
                num_or_dash(e.rto, rcu).c_str(), num_or_dash(e.rtt, rcu).c_str());
    }
    return 0;
}

// Prints the paths of one remote array. The array's own cells are worked out once before the loop
// and repeated on every row.
int cfg_qry_rcu_by_rcu_cuf(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const int rc = req_get_cli_param_ext_rcupath_path(&cb, prog);
    if (rc != 0) return rc;
    if (cb.count <= 0 || !cb.list) return 0;
    const bool by_rcu = r->cu_kind == RCU_KIND_SSID;
    // The first slot starts as "-" so that a row without any SSID still shows a mark; the other
    // slots stay blank.
    std::string slot[SSID_SLOTS] = {"-", "", "", ""};
    std::string pid = "-", mcu = "-", rcu = "-";
    if (by_rcu) {
        mcu = num_or_dash(r->mcu_no, true, Fmt::Hex);
        rcu = num_or_dash(r->rcu_no, true, Fmt::Hex);
        int k = 0;
        for (int s = 0; s < SSID_SLOTS; s++) {
            const uint16_t v = rcu_path_ssid(cb.list, s);
            // Closes the gaps: SSIDs 0, 0x0010, 0, 0x0020 fill the first two slots with 0010 and
            // 0020. k never passes s, so it stays within the four slots.
            if (v != 0) slot[k++] = num_or_dash(v, true, Fmt::Hex4);
        }
    } else {
        pid = num_or_dash(r->cu_path_id, true);
    }
    const int type = rcu_path_type(cb.list);
    bool header = false;
    for (int i = 0; i < cb.count; i++) {
        rcu_path_ent_t p;
        rcu_path_entry(cb.list, i, &p);
        // Skipped paths still count, as PNO is the index i: if path 1 has status 0, the rows show
        // 0 and 2.
        if (p.status == 0) continue;
        char t = type_letter(type);
        // For a mixed array the letter comes from each path's own type, and a path type above 2
        // shows as "-".
        if (type == TYPE_MIXED) t = p.type <= 2 ? "EFI"[p.type] : '-';
        if (!header) cfg_out("Serial# ID  PID  MCU RCU  M/R T  PNO  MPORT  RPORT  STS_CD  SSIDs ...\n");
        header = true;
        cfg_out("%7u %-2s %4s %4s %3s  %-3s %-1c %4u  %-6s %-6s %-7s %-4s %-4s %-4s %-4s\n", (unsigned)r->cu_serial,
                model_name_short(rcu_path_model(cb.list)), pid.c_str(), mcu.c_str(), rcu.c_str(), "RCU", t,
                (unsigned)i, port_text(p.mport, 0).c_str(), port_text(p.rport, 0).c_str(), sts_code(p.status).c_str(),
                slot[0].c_str(), slot[1].c_str(), slot[2].c_str(), slot[3].c_str());
    }
    return 0;
}

// Lists the remote ports behind the local ports the user may see.
int cfg_qry_rtar(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_rcupath_remoteport(&cb, prog);
    if (rc != 0) return rc;
    bool header = false;
    for (int i = 0; i < cb.count && cb.list; i++) {
        rtar_ent_t e;
        rtar_entry(cb.list, i, &e);
        rc = cfg_port_rsgrp(prog, r, e.port);
        // A port of another resource group is just left out, while any other failure ends the list
        // with its code. Both come before the titles, so a list with nothing visible prints
        // nothing.
        if (rc == EX_EGPERM) continue;
        if (rc != 0) return rc;
        if (!header) cfg_out("PORT   Serial# ID RPORT   IP_ADDR           IP_PORT#\n");
        header = true;
        // The local port is named by the unit's own id, the remote port with unit 0.
        cfg_out("%-6s %7d %-2s %-6s  %-17s %8d\n", port_text(e.port, r->unit_id).c_str(), e.serial,
                model_name_long(e.model), port_text(e.rport, 0).c_str(), ip_addr_text(e.af, e.addr), e.tcp);
    }
    return 0;
}

// The form of the reply tells how many SSIDs each control unit has: form 1 gives four rows per
// unit, form 2 one.
int cfg_qry_ssid(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const int rc = req_get_cli_param_getssid(&cb, prog);
    if (rc != 0) return rc;
    const int form = getssid_form(cb.reply);
    if (form == 0 || !cb.list) return 0;
    if (cb.count > 0) cfg_out("CU LDEV_B SSID\n");
    // Four SSIDs a control unit, one per 64 LDEVs; or one for all its 256.
    const int lines = form == 1 ? SSID_SLOTS : form == 2 ? 1 : 0, width = form == 1 ? 63 : 255;
    // The index of an entry is the number of its control unit, printed as CU.
    for (int i = 0; i < cb.count; i++) {
        const ssid_entry_t e = getssid_entry(static_cast<const uint8_t *>(cb.list), i);
        for (int k = 0; k < lines; k++) {
            // The LDEV range follows from the row: with form 1, k = 1 gives 40-7F and k = 3 gives
            // C0-FF; with form 2 the only row is 00-FF.
            cfg_out("%02X %02X-%02X ", (unsigned)i, (unsigned)(64 * k), (unsigned)(64 * k + width));
            // An SSID of 0 means none is set, and the range is still listed with a dash.
            if (e.ssid[k]) cfg_out(" %04X\n", e.ssid[k]);
            else cfg_out("    -\n");
        }
    }
    return 0;
}
