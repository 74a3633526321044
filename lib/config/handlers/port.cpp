// Handlers of ports: the port list, the settings of one port by its kind
// (iSCSI, iSCSI virtual port, FCoE, Fibre), the hosts logged in to a port
// (WWNs, iSCSI names, NVMe host NQNs), and the changes of a port's
// settings, attribute and options, and the deletion of the host NQNs logged
// in to an NVMe port.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "config/base/ctxstate.h"
#include "config/handlers/cfghandlers.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "requests/cfgxchg.h"
#include "requests/ldevmapreq.h"
#include "requests/nvmreq.h"
#include "requests/portreq.h"
#include "requests/wwnlist.h"

namespace {

// Views of a port read its detail or login list through blocks built on the request record, decode
// the reply into plain structs and print them as columns or "NAME : value" lines. The single-port
// views and the changes check the port's resource group before they print or change settings, and
// a negative result goes straight back to the caller. A settings view asked about a port of
// another kind prints nothing and returns 0, so the kind-specific views can be run on one port in
// turn. Changes hand the same block that passed the check to the request that carries them out.
constexpr int PORT_TYPE_ESCON = 3, PORT_TYPE_FICON = 6, PORT_TYPE_FCOE = 7, PORT_TYPE_NAS1 = 8, PORT_TYPE_NAS2 = 9;
constexpr int PORT_TYPE_LAST = 9;
constexpr int ATTR_CODES_MAX = 15;                            // above: a set of bits 0x80 .. 0x10
constexpr uint8_t ATTR_BITS[] = {0x80, 0x40, 0x20, 0x10};     // codes 1..4
constexpr int ATTR_TAR = 1;
constexpr uint8_t FABRIC_ON = 0x10, SSW_ON = 0x01;
constexpr int WINDOW_CODE_MAX = 4, WINDOW_KB = 64;
constexpr int VLAN_ID_MAX = 4094;
constexpr int VPORTS = 16;
constexpr int LOGIN_NQN_MAX = 256;   // the hosts one-byte indexes reach
constexpr int CAP_BYTE_VP = 0, CAP_BYTE_NQN = 2;
constexpr uint8_t CAP_VP = 0x20, CAP_NQN = 0x02;
constexpr size_t V6_TEXT = 46;

// Bytes as text, sep between them: two hexadecimal digits (lower or upper
// case) or a decimal number each.
enum class Digits { Hex, HexUpper, Dec };
std::string bytes_text(const uint8_t *p, size_t n, Digits d, const char *sep) {
    std::string t;
    char one[8];
    for (size_t i = 0; i < n; i++) {
        if (d == Digits::Hex) snprintf(one, sizeof one, "%02x", p[i]);
        else if (d == Digits::HexUpper) snprintf(one, sizeof one, "%02X", p[i]);
        else snprintf(one, sizeof one, "%u", p[i]);
        if (i) t += sep;
        t += one;
    }
    return t;
}

bool all_zero(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return false;
    return true;
}

// The parameter is a reference to an array, so sizeof a is 4. With a plain pointer it would be the
// size of the pointer, and bytes past the address would be printed.
std::string ipv4_text(const uint8_t (&a)[4]) { return bytes_text(a, sizeof a, Digits::Dec, "."); }
std::string mac_text(const uint8_t (&m)[6]) { return bytes_text(m, sizeof m, Digits::Hex, ":"); }

// A port number without a name comes back as "-", so the result can go straight to a %s.
const char *port_text(int port, int unit) {
    const char *n = portno_to_name(port, unit);
    return n ? n : "-";
}

const char *attr_name(int code) {
    switch (code) {
    case 1: return "TAR ";
    case 2: return "MCU ";
    case 3: return "RCU ";
    case 4: return "ELUN";
    default: return "UNKN";
    }
}

const char *port_mode_name(int mode) { return mode == 1 ? "SCSI" : mode == 2 ? "NVME" : "-"; }

// The detail of a port: private copy of the record with the port (the
// record's own when port < 0).
int read_detail(cfg_cmdblk_t &cb, ppcfgreq_t *r, int port, const char *prog, lun_port_detail_t *d) {
    // On failure *d is left unwritten, so callers must return before they look at it.
    int rc;
    if (port >= 0) {
        // The request takes its port from the record behind cb.req, so another port needs a record
        // of its own. The caller's record keeps its port, which a caller looping over ports relies
        // on.
        auto copy = std::make_unique<ppcfgreq_t>(*r);
        copy->port = port;
        cb.req = copy.get();
        rc = req_get_lun_port_detail(&cb, prog);
        // The pointer goes back before the failure check and before copy is destroyed at the end
        // of this block; otherwise cb.req would dangle when db is used for the next row.
        cb.req = r;
    } else {
        rc = req_get_lun_port_detail(&cb, prog);
    }
    if (rc < 0) return rc;
    lun_port_detail(cb.reply, d);
    return 0;
}

// A single-port view's detail: the port's resource group must be the user's.
// The detail of the record's port, read on a block of its own.
int detail_of(ppcfgreq_t *r, const char *prog, lun_port_detail_t *d) {
    cfg_block cb(r);
    int rc = read_detail(cb, r, -1, prog, d);
    if (rc < 0) return rc;
    // The group id is part of the detail, so the read has to come first. When the check fails *d
    // is already filled, and only the negative result tells the caller not to print it.
    return cfg_object_rsgrp(r, lun_port_rsgid(&d->ent));
}

// The port's invalid flag outranks the state of a single address: with v6_invalid 1, an address in
// state 1 prints INV and not VAL.
const char *v6_state(const lun_port_detail_t &d, int s) {
    if (d.v6_invalid == 1) return "INV";
    switch (s) {
    case 0: return "INV";
    case 1: return "VAL";
    case 2: return "ACQ";
    case 3: return "DUP";
    default: return "Unknown";
    }
}
const char *v6_mode(int m) { return m == 0 ? "AM" : m == 1 ? "MM" : "Unknown"; }

// 46 bytes hold the longest IPv6 text, 45 characters, and its terminator. The buffer starts empty,
// so the result is an empty string if the conversion writes nothing.
std::string v6_text(const uint8_t *addr) {
    char t[V6_TEXT] = "";
    inet_ntop_compat(KLIV_AF_INET6, addr, t, sizeof t);
    return t;
}

// Values other than 0 and 1 print "-", so an unexpected setting isn't shown as either off or on.
const char *on_off(int v, const char *off, const char *on) { return v == 0 ? off : v == 1 ? on : "-"; }

// The settings lines that the iSCSI view and the virtual-port view share:
// TCP_OPT to IPV6_GWAD_INF.
void print_tcp(const lun_port_detail_t &d) {
    cfg_out("TCP_OPT : %s : %s : %s : %s : %s\n", on_off(d.ipv6, "IPV6_D", "IPV6_E"), on_off(d.sack, "SACK_D", "SACK_E"),
            on_off(d.dack, "DACK_D", "DACK_E"), on_off(d.isns, "INS_D", "INS_E"), on_off(d.vlan_tag, "VTAG_D", "VTAG_E"));
    cfg_out("TCP_MTU : %u\n", d.mtu);
    // The window is a code, not a size: each step doubles 64 KB, so code 0 prints 64KB, code 2
    // prints 256KB and code 4 prints 1024KB. The bound also keeps the shift small.
    if (d.window <= WINDOW_CODE_MAX) cfg_out("WSZ : %uKB\n", (unsigned)WINDOW_KB << d.window);
    else cfg_out("WSZ : Unknown\n");
    cfg_out("KA_TIMER : %u\n", d.keepalive);
    cfg_out("TCP_PORT : %u\n", d.tcp_port);
    cfg_out("IPV4_ADDR : %s\n", ipv4_text(d.ipv4).c_str());
    cfg_out("IPV4_SMSK : %s\n", ipv4_text(d.mask4).c_str());
    cfg_out("IPV4_GWAD : %s\n", ipv4_text(d.gw4).c_str());
    cfg_out("IPV6_ADDR_INF : %s : %s : %s\n", v6_state(d, d.ll_state), v6_mode(d.ll_mode), v6_text(d.ll).c_str());
    cfg_out("IPV6_GADR_INF : %s : %s : %s\n", v6_state(d, d.ga_state), v6_mode(d.ga_mode), v6_text(d.ga).c_str());
    // The gateway line has no mode column; its last two fields are both addresses.
    cfg_out("IPV6_GWAD_INF : %s : %s : %s\n", v6_state(d, d.gw6_state), v6_text(d.gw6).c_str(), v6_text(d.gw6b).c_str());
}

// 0 stands for no VLAN, 1 to 4094 print with four digits (12 gives 0012), and 4095 and above print
// Unknown.
void print_vlan(const lun_port_detail_t &d) {
    if (d.vlan_id == 0) cfg_out("VLAN_ID : -\n");
    else if (d.vlan_id > VLAN_ID_MAX) cfg_out("VLAN_ID : Unknown\n");
    else cfg_out("VLAN_ID : %04d\n", d.vlan_id);
}

// Ids 0 to 15 are tested one by one, and each one present is followed by a space: ids 0 and 3
// print "0 3 ". With none present the line still appears, with nothing after the colon.
void print_vp_ids(const lun_port_detail_t &d) {
    cfg_out("ISCSI_VP_ID : ");
    for (int id = 0; id < VPORTS; id++)
        if (lun_port_vport(&d, id)) cfg_out("%d ", id);
    cfg_out("\n");
}

void print_ga2(const lun_port_detail_t &d) {
    cfg_out("IPV6_GADR2_INF : %s : %s : %s\n", v6_state(d, d.ga2_state), v6_mode(d.ga_mode), v6_text(d.ga2).c_str());
}

// One row of the port list for an attribute code of entry 'port' (e); under
// -pkey detail the port mode of that port's detail record. 0, or the failed
// detail read's result (the row then ends there).
int port_row(const char *prog, ppcfgreq_t *r, int port, const lun_port_ent_t *e, int attr, const std::string &wwn,
             int serial, bool detail, cfg_cmdblk_t &db) {
    const char *name = port_text(e->port, r->unit_id);
    const char *type = port_type_name(e->type);
    const int sl = lun_port_slpr(e);
    // NAS ports take a fixed row of dashes and return before the detail read, so -pkey detail
    // costs no request for them and shows "-" as the port mode.
    if (e->type == PORT_TYPE_NAS1 || e->type == PORT_TYPE_NAS2) {
        cfg_out("%6s %-5s %-5s    -     -  -    -     -  %5d  %8d  -               ", name, type, "-   ", sl, serial);
        cfg_out("  -     ");
        if (detail) cfg_out("   %-4s", "-");
        cfg_out("\n");
        return 0;
    }
    char spd[8];
    // Each form is three characters for speeds below 100, which keeps the SPD column aligned: 0
    // gives "AUT", 8 gives " 8G" and 16 gives "16G".
    if (e->speed == 0) snprintf(spd, sizeof spd, "AUT");
    else snprintf(spd, sizeof spd, "%2dG", e->speed);
    const char fab = (e->fabric & FABRIC_ON) ? 'Y' : 'N', ssw = (e->ssw & SSW_ON) ? 'Y' : 'N';
    const char *conn = e->topo == 1 ? "PtoP" : e->topo == 2 ? "FCAL" : "UNKN";
    // The three layouts differ in what they leave out: iSCSI rows have no WWN, ESCON and FICON
    // rows have no speed, address or topology, and the other types fill every column. A change of
    // column width has to be made in all of them, in the NAS row and in the header of
    // cfg_qry_port.
    if (e->type == PORT_TYPE_ISCSI)
        cfg_out("%6s %-5s %-5s  %3s    %02X  %c    %4s  %c  %5d  %8d  -               ", name, type, attr_name(attr), spd,
                e->alpa, fab, conn, ssw, sl, serial);
    else if (e->type == PORT_TYPE_ESCON || e->type == PORT_TYPE_FICON)
        cfg_out("%6s %-5s %-5s    -     -  -    -     -  %5d  %8d  %s", name, type, attr_name(attr), sl, serial,
                wwn.c_str());
    else
        cfg_out("%6s %-5s %-5s  %3s    %02X  %c    %4s  %c  %5d  %8d  %s", name, type, attr_name(attr), spd, e->alpa,
                fab, conn, ssw, sl, serial, wwn.c_str());
    // -1 means there is no physical port to name. A port with several attributes shows it on its
    // TAR row alone.
    const int phys = lun_port_phys(e);
    if (phys != -1 && attr == ATTR_TAR) cfg_out("  %6s", port_text(phys, 0));
    else cfg_out("  -     ");
    // The row is already partly printed when the detail is read, so the failure path must end the
    // line itself before it returns.
    if (detail) {
        lun_port_detail_t d;
        int rc = read_detail(db, r, port, prog, &d);
        if (rc < 0) {
            cfg_out("\n");
            return rc;
        }
        cfg_out("   %-4s", port_mode_name(d.port_mode));
    }
    cfg_out("\n");
    return 0;
}

bool vp_capable(const ppcfgreq_t *r) { return cfg_unit_cap(r, CAP_BYTE_VP, CAP_VP); }

}  // namespace

int cfg_qry_port(const char *prog, ppcfgreq_t *r) {
    // The list in pb is walked for the whole loop, so the requests made for each port need other
    // blocks; reusing pb for them would put a new answer in place of the list being read.
    cfg_blocks blocks(r, 3);
    cfg_cmdblk_t &pb = blocks.at(0), &gb = blocks.at(1), &db = blocks.at(2);   // the port list, a port's LUN 0, a port's detail
    int rc = req_get_lun_port_all(&pb, prog);
    if (rc < 0) return rc;
    const bool detail = cfg_has(*r, pg1_key) && r->pkey == CFG_KEY_DETAIL;
    bool header = false;
    // The unit's count is capped at CFG_PORTS_MAX, and a null list ends the loop at once, leaving
    // no output and a result of 0.
    for (int i = 0; i < pb.count && i < CFG_PORTS_MAX && pb.port_list; i++) {
        const lun_port_ent_t *e = lun_port_entry(pb.port_list, i);
        if (e->attr == 0) continue;
        // The port is marked before the group check, so one that the user may not see still counts
        // as existing. port_state may be null, and then nothing is recorded.
        if (r->port_state) r->port_state[i] = CTX_EXISTS;
        // Here a failed group check only hides the port; the single-port views return the same
        // failure to the caller.
        if (cfg_object_rsgrp(r, lun_port_rsgid(e)) < 0) continue;
        gb.port = e->port;
        gb.hgrp = -1;
        gb.lun = 0;
        // This answer's ldev_data supplies the WWN column. A failure ends the list, and the rows
        // already printed stay.
        if ((rc = req_getldev_lun(&gb, prog)) < 0) return rc;
        if (e->type == 0 || e->type > PORT_TYPE_LAST) continue;
        // The header waits for the first port that passes the filters, so a list with nothing to
        // show prints no header either.
        if (!header) {
            cfg_out(detail ? "PORT   TYPE  ATTR   SPD  ALPA  FAB  CONN  SSW   SL   Serial#  WWN               PHY_PORT PORT_MODE\n"
                           : "PORT   TYPE  ATTR   SPD  ALPA  FAB  CONN  SSW   SL   Serial#  WWN               PHY_PORT\n");
            header = true;
        }
        const std::string wwn = bytes_text(gb.ldev_data, sizeof gb.ldev_data, Digits::Hex, "");
        // Up to 15, attr is one code and gives one row: 1 to 4 have names, 5 to 15 print UNKN. The
        // smallest bit of the other form is 0x10, which is 16, so the two forms can't be confused.
        if (e->attr <= ATTR_CODES_MAX) {
            if ((rc = port_row(prog, r, i, e, e->attr, wwn, pb.ans_serial, detail, db)) < 0) return rc;
            continue;
        }
        // One row for each bit set, with k + 1 as its code: 0x90 gives a TAR row from 0x80 (k = 0)
        // and an ELUN row from 0x10 (k = 3).
        for (int k = 0; k < (int)sizeof ATTR_BITS; k++)
            if ((e->attr & ATTR_BITS[k]) && (rc = port_row(prog, r, i, e, k + 1, wwn, pb.ans_serial, detail, db)) < 0)
                return rc;
    }
    return 0;
}

int cfg_qry_port_pkey_opt_iscsi(const char *prog, ppcfgreq_t *r) {
    lun_port_detail_t d;
    int rc = detail_of(r, prog, &d);
    if (rc < 0) return rc;
    if (d.ent.type != PORT_TYPE_ISCSI) return 0;
    cfg_out("PORT : %6s\n", port_text(r->port, r->unit_id));
    print_tcp(d);
    if (d.isns == 1) {
        cfg_out("ISNS_PORT : %u\n", d.isns_port);
        // isns_addr holds either family. Family 0 uses just its first four bytes, the size of
        // d.ipv4, and family 1 prints it as an IPv6 address.
        if (d.isns_family == 0)
            cfg_out("ISNS_ADDR : %s\n", bytes_text(d.isns_addr, sizeof d.ipv4, Digits::Dec, ".").c_str());
        else if (d.isns_family == 1)
            cfg_out("ISNS_ADDR : %s\n", v6_text(d.isns_addr).c_str());
        else
            cfg_out("ISNS_ADDR : Unknown\n");
    }
    print_vlan(d);
    // On a unit without the virtual-port capability the mode prints "-", which sets it apart from
    // a port where the mode is merely disabled (D).
    if (vp_capable(r)) cfg_out("ISCSI_VP_MODE : %c\n", d.vp_mode == 1 ? 'E' : 'D');
    else cfg_out("ISCSI_VP_MODE : -\n");
    if (d.vp_mode == 1) print_vp_ids(d);
    print_ga2(d);
    // A MAC of all zeros counts as not reported and prints "-".
    if (!all_zero(d.mac, sizeof d.mac)) cfg_out("MAC_ADDR : %s\n", mac_text(d.mac).c_str());
    else cfg_out("MAC_ADDR : -\n");
    return 0;
}

int cfg_qry_port_pkey_opt_iscsi_vp(const char *prog, ppcfgreq_t *r) {
    // The capability is demanded only when the request carries the virtual-port option. Without it
    // the view goes on, and a port whose virtual-port mode is not 1 prints nothing.
    if (cfg_has(*r, pgi_tcpv_ivp) && cfg_unit_lacks(r, CAP_BYTE_VP, CAP_VP)) return EX_ENOSUP;
    lun_port_detail_t d;
    int rc = detail_of(r, prog, &d);
    if (rc < 0) return rc;
    if (d.ent.type != PORT_TYPE_ISCSI || d.vp_mode != 1) return 0;
    cfg_out("PORT : %6s\n", port_text(r->port, r->unit_id));
    print_vp_ids(d);
    print_tcp(d);
    print_vlan(d);
    // The second global address is printed only when id 0 is among the port's virtual ports;
    // otherwise the line keeps its shape with dashes.
    if (lun_port_vport(&d, 0)) print_ga2(d);
    else cfg_out("IPV6_GADR2_INF : - : - : -\n");
    return 0;
}

int cfg_qry_port_pkey_opt_fcoe(const char *prog, ppcfgreq_t *r) {
    lun_port_detail_t d;
    int rc = detail_of(r, prog, &d);
    if (rc < 0) return rc;
    if (d.ent.type != PORT_TYPE_FCOE) return 0;
    // States other than 0, 1 and 2 print UNK.
    const char *vps = d.vp_state == 0 ? "DWN" : d.vp_state == 1 ? "LOT" : d.vp_state == 2 ? "LIN" : "UNK";
    cfg_out("PORT    ENMA               VLAN_ID  FPMA               VPS  VP_I  FCF_I\n");
    cfg_out("%6s  %s   0x%04x  %s  %3s  0x%02x 0x%04x\n", port_text(r->port, r->unit_id), mac_text(d.enode_mac).c_str(),
            d.fcoe_vlan, mac_text(d.fpma).c_str(), vps, d.vp_index, d.fcf_index);
    return 0;
}

int cfg_qry_port_pkey_opt(const char *prog, ppcfgreq_t *r) {
    lun_port_detail_t d;
    int rc = detail_of(r, prog, &d);
    if (rc < 0) return rc;
    if (d.ent.type != PORT_TYPE_FIBRE) return 0;
    const char *s = d.fc_s == 1 ? "D" : d.fc_s == 2 ? "U" : "-";
    const char *t = d.fc_t == 1 ? "E" : d.fc_t == 2 ? "D" : "-";
    cfg_out("PORT    S  LNKSPD  CURADR  T\n");
    cfg_out("%6s  %1s  ", port_text(r->port, r->unit_id), s);
    // Zero means no value for both the speed and the address, and each then prints a dash padded
    // to six columns. Address bytes are joined without a separator, so 01, 0a, ef prints 010AEF.
    if (d.fc_speed) cfg_out("%6u  ", d.fc_speed);
    else cfg_out("     -  ");
    if (!all_zero(d.fc_addr, sizeof d.fc_addr)) cfg_out("%s  ", bytes_text(d.fc_addr, sizeof d.fc_addr, Digits::HexUpper, "").c_str());
    else cfg_out("     -  ");
    cfg_out("%-1s", t);
    cfg_out("\n");
    return 0;
}

int cfg_qry_port_login(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = cfg_port_rsgrp(cb, prog);
    if (rc < 0) return rc;
    if ((rc = req_get_ppc_login_ln(&cb, prog)) < 0) return rc;
    if (cb.count > 0 && cb.list) cfg_out("PORT           LOGIN_WWN      Serial#   LOGIN_NICK_NAME\n");
    for (int i = 0; i < cb.count && cb.list; i++) {
        login_wwn_t e;
        login_wwn_entry(&cb, i, &e);
        // The strings made by cfg_shown last until the end of this statement, so their c_str()
        // pointers hold for the cfg_out call. Kept in a variable for later use, such a pointer
        // would dangle.
        cfg_out("%-6s  %16s     %8d   %s\n", port_text(r->port, r->unit_id), cfg_shown(e.wwn).c_str(), cb.ans_serial,
                e.nick[0] ? cfg_shown(e.nick).c_str() : "-");
    }
    return 0;
}

int cfg_qry_port_login_iscsi(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = cfg_port_rsgrp(cb, prog);
    if (rc < 0) return rc;
    if ((rc = req_get_ppc_login_ln_iscsiname(&cb, prog)) < 0) return rc;
    if (cb.count > 0 && cb.list)
        cfg_out("PORT    LOGIN_IQN                                           Serial#   LOGIN_NICK_NAME\n");
    // Entries are decoded from the raw list by index, so a null list has to stop the loop before
    // the decoder runs.
    for (int i = 0; i < cb.count && cb.list; i++) {
        wwn_iscsi_ent_t e;
        login_iscsi_entry(static_cast<const uint8_t *>(cb.list), i, &e);
        cfg_out("%-6s  %50s %8d   %s\n", port_text(r->port, r->unit_id), e.name[0] ? cfg_shown(e.name).c_str() : "-",
                cb.ans_serial, cfg_shown(e.nick).c_str());
    }
    return 0;
}

int cfg_qry_port_pkey_login_host_nqn(const char *prog, ppcfgreq_t *r) {
    if (cfg_unit_lacks(r, CAP_BYTE_NQN, CAP_NQN)) return EX_ENOSUP;
    cfg_block cb(r);
    int rc = cfg_port_rsgrp(cb, prog);
    if (rc < 0) return rc;
    bool header = false;
    // Hosts are fetched one per request, and the total is known only from a reply. The i == 0 test
    // lets the first request go out while count is still 0; after that, each reply refreshes
    // count, so a list that shrinks meanwhile ends the loop early.
    for (int i = 0, count = 0; i == 0 || (i < count && i < LOGIN_NQN_MAX); i++) {
        if ((rc = req_get_ppc_login_ln_host_nqn(&cb, prog, i)) < 0) return rc;
        login_nqn_t n;
        login_nqn(cb.reply, &n);
        if (!n.present) return 0;
        // The comparison is made before the value becomes an int, so a huge count turns into 256
        // and not into a negative number. A count of 300 lists the first 256 hosts.
        count = (int)(n.count < (uint32_t)LOGIN_NQN_MAX ? n.count : LOGIN_NQN_MAX);
        if (count == 0) break;
        if (!header) {
            cfg_out("PORT    LOGIN_STATUS   HOST_NQN");
            cfg_out("\n");
            header = true;
        }
        const char *state = n.state == 1 ? "LOGIN" : n.state == 0 ? "LOGOUT" : "-";
        cfg_out("%-6s  %-12s   %s", port_text(r->port, r->unit_id), state, cfg_shown(n.nqn).c_str());
        cfg_out("\n");
    }
    return 0;
}

int cfg_set_port(const char *prog, ppcfgreq_t *r) {
    // Adding, changing or deleting a virtual port each needs the capability, and it is tested
    // before the action and before the port is read.
    const bool vport = cfg_has(*r, pgi_tcpv_aivp) || cfg_has(*r, pgi_tcpv_mivp) || cfg_has(*r, pgi_tcpv_divp);
    if (vport && cfg_unit_lacks(r, CAP_BYTE_VP, CAP_VP)) return EX_ENOSUP;
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_block cb(r);
    // The check runs on cb itself, the block whose port_type picks the case below and which then
    // carries the change.
    int rc = cfg_port_rsgrp(cb, prog);
    if (rc < 0) return rc;
    const bool iscsi_params = r->cmd_code == CFG_CC_SET_PORT_ISCSI || r->cmd_code == CFG_CC_SET_PORT_ISNS;
    const char *name = port_text(r->port, r->unit_id);
    switch (cb.port_type) {
    case PORT_TYPE_ISCSI: return req_set_lun_port(&cb, prog);
    case PORT_TYPE_FIBRE:
    case PORT_TYPE_FCOE:
        // Fibre and FCoE ports take the general settings, but an iSCSI or iSNS command on them
        // ends with EX_ENOOBJ before a change request is made.
        if (!iscsi_params) return req_set_lun_port(&cb, prog);
        log_printf("[%s] ERROR : %s must be iSCSI if iSCSI parameter is designated.\n", prog, name);
        return EX_ENOOBJ;
    default:
        log_printf("[%s] ERROR : %s must be FIBRE, iSCSI or FCoE ,and need TARGET attibute.\n", prog, name);
        return EX_ENOOBJ;
    }
}

int cfg_set_port_attr(const char *prog, ppcfgreq_t *r) {
    // A wrong action is refused before the port's group check and the change request.
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_block cb(r);
    int rc = cfg_port_rsgrp(cb, prog);
    if (rc < 0) return rc;
    return req_set_cli_param_eldevprov_set_portattr(&cb, prog);
}

int cfg_set_port_opt(const char *prog, ppcfgreq_t *r) {
    if (cfg_has(*r, pgi_tcpo_ivpm) && cfg_unit_lacks(r, CAP_BYTE_VP, CAP_VP)) return EX_ENOSUP;
    if (r->action != CFG_A_SET) return EX_OPTINV;
    cfg_block cb(r);
    int rc = cfg_port_rsgrp(cb, prog);
    if (rc < 0) return rc;
    // Changing the port mode is the one option here that first takes a request id into the block.
    // If that fails, the option is not sent.
    if (r->cmd_code == CFG_CC_SET_PORT_MODE && (rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    return req_set_cli_param_eldevprov_set_portopt(&cb, prog);
}

// The host NQNs logged in to an NVMe port, deleted.
int cfg_set_port_delete_login_host_nqn(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    const int rc = cfg_port_rsgrp(cb, prog);
    // A failed group check returns here, before the deletion is requested.
    if (rc < 0) return rc;
    return req_set_cli_param_del_login_host_nqn(&cb, prog);
}
