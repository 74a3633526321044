// Port requests: GET_LUN_PORT (pages and detail) and SET_LUN_PORT.
#include "requests/portreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "access/portname.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgxchg.h"
#include "requests/inetaddr.h"

namespace {

// A GET_LUN_PORT page: page count, total entries, 30 entries.
constexpr int PG_COUNT = 0, PG_TOTAL = 20, PG_ENTRIES = 24;
constexpr int PORT_SUB_PAGE = 0, PORT_SUB_DETAIL = 1;
// The detail: the request's virtual port + 1, the port's entry, the
// settings area, the virtual-port flag and bitmap.
constexpr int DT_VPORT = 0, DT_ENTRY = 24, DT_AREA = 64, DT_VFLAG = 345, DT_VBITMAP = 346;
// Bytes 64 to 337: the area ends right before the Fibre columns at 338, so copying it from a
// detail reply into a change does not carry them along.
constexpr int AREA_LEN = 274;
// The settings area at command-block byte 64 (detail reply and SET_LUN_PORT).
constexpr int A_MTU = 64, A_VTAG = 74, A_VID_OLD = 75, A_VID_NEW = 77, A_IPV4 = 93, A_MASK = 97, A_GW4 = 101,
              A_IP6 = 121, A_LL_MODE = 122, A_GA_MODE = 156, A_GW6 = 192, A_GA2 = 228, A_TCP = 259, A_SAK = 261,
              A_DAK = 262, A_WSC = 263, A_KA = 280, A_ISNS = 300, A_NS_FAM = 301, A_NS = 302, A_NSPORT = 318;
// SET_LUN_PORT: virtual port + 1, operation, item-present bytes, the port
// form's entry.
constexpr int S_VPORT = 0, S_OP = 1, S_ENTRY = 24;
enum { VP_ADD = 1, VP_MOD = 2, VP_DEL = 3 };
// Place of an item-present bit: the block byte, 11 to 16, and the mask within it.
struct item_bit_t {
    int byte;
    uint8_t mask;
};
// B_VID has two bits because the VLAN item writes two IDs, the old and the new. B_NONE has an
// empty mask, so marking it changes nothing.
constexpr item_bit_t B_KA{11, 0x10}, B_TCP{12, 0x10}, B_SAK{12, 0x20}, B_DAK{12, 0x40}, B_WSC{12, 0x80},
    B_GA_GIVEN{13, 0x01}, B_GA2{13, 0x02}, B_GW6{13, 0x10}, B_IP6{14, 0x02}, B_LL{14, 0x04}, B_LL_GIVEN{14, 0x08},
    B_GA{14, 0x80}, B_IPV4{15, 0x04}, B_MASK{15, 0x08}, B_GW4{15, 0x10}, B_MTU{16, 0x01}, B_VTAG{16, 0x10},
    B_VID{16, 0x60}, B_NONE{0, 0};

constexpr int WINDOW_BLOCKS_MIN = 128, WINDOW_CODES = 5;

// The detail record's further fields (block offsets; the record's byte k is
// block byte 24 + k): FCoE, the iSCSI states and second gateway, the Fibre
// columns, the port mode.
constexpr int D_ENMA = 44, D_FVLAN = 50, D_FPMA = 52, D_VPI = 58, D_FCFI = 59, D_VPS = 61, D_MAC = 66, D_LL = 123,
              D_LL_STATE = 139, D_GA = 157, D_GA_STATE = 173, D_GW6B = 208, D_GW_STATE = 224, D_GA2_STATE = 244,
              D_V6_INV = 279, D_FC_T = 338, D_FC_S = 339, D_FC_SPEED = 340, D_FC_ADDR = 342, D_MODE = 380;
// The entry's 16-bit fields.
constexpr uint32_t PHYS_MOD = 10000;
// SET_CLI_PARAM sub-codes 16 and 24.
constexpr int EP_SUB_ATTR = 16, EP_SUB_OPT = 24;
constexpr int EP_ACTION = 2, EP_KIND = 4, EP_SEL = 5, EP_REQID = 12, EP_PORT = 16, EP_VALUE = 32, EP_IVPM = 33,
              EP_MODE = 40;
// The first three codes after EP_SET are option kinds for byte 4. "Off" is 2, not 0, in the value
// bytes.
constexpr uint8_t EP_SET = 3, EP_T10PI = 1, EP_IVP = 2, EP_NVME = 3, EP_ON = 1, EP_OFF = 2;

int rec_port(const ppcfgreq_t *r) { return r->port; }

const char *port_name(int port) {
    // An unknown port gives an empty string, because the result goes straight into a %s of the log
    // lines.
    const char *n = portno_to_name(port, 0);
    return n ? n : "";
}

int get_page(lcmd_block_t *m, cfg_cmdblk_t *cb, int page, const char *cmd) {
    cfg_port_frame(m, cb, OP_GET_LUN_PORT, PORT_SUB_PAGE, page);
    // The port pages are read with partition 0, not with the one the command runs under.
    m->ctx.slpr = 0;
    return frame_send(m, cmd, "GET_LUN_PORT");
}

// What SET_LUN_PORT builds: the block, the record, and the detail once read.
struct setport_t {
    // Two buffers are in play: b points into the request block being built, while cb->reply holds
    // what the last read returned. Reading the detail replaces the second and leaves the first
    // alone.
    cfg_cmdblk_t *cb;
    const ppcfgreq_t *r;
    uint8_t *b;
    const char *cmd;
    bool detail = false;
};

// Whether an item was given and whether it is switched on are two questions: this one looks at the
// presence bits, enabled() at the same mask in tcp_enable_bits. An item given as "off" is present
// with value 0.
bool given(const ppcfgreq_t *r, cfg_pbit_t bit) { return cfg_has(*r, bit); }
uint8_t enabled(const ppcfgreq_t *r, cfg_pbit_t bit) { return (r->tcp_enable_bits & bit.mask) ? 1 : 0; }

void mark(uint8_t *b, item_bit_t bit, bool vform) {
    // The port form sends its whole settings area and needs no item bits, so there this does
    // nothing.
    if (vform) b[bit.byte] |= bit.mask;
}

int read_detail(setport_t &s) {
    // The flag makes repeated calls cheap and is set only after success. A caller that still needs
    // the page in cb->reply has to copy it out beforehand.
    if (s.detail) return 0;
    int rc = req_get_lun_port_detail(s.cb, s.cmd);
    if (rc < 0) return rc;
    s.detail = true;
    return 0;
}

// The VLAN item: svid n (0 -> n), rvid n (n -> 0), mvid n (current -> n, the
// current one not 0).
int vlan(setport_t &s, bool vform) {
    const ppcfgreq_t *r = s.r;
    uint16_t old_id = 0, new_id = 0;
    // The first VLAN item found wins. With ID 100, svid sends 0 and 100, rvid sends 100 and 0, and
    // mvid on a port that now has 20 sends 20 and 100.
    if (given(r, pgi_tcpv_svid)) {
        new_id = (uint16_t)r->tcp_vid;
    } else if (given(r, pgi_tcpv_rvid)) {
        old_id = (uint16_t)r->tcp_vid;
    } else if (given(r, pgi_tcpv_mvid)) {
        int rc = read_detail(s);
        if (rc < 0) return rc;
        old_id = bo::get_be16(wire_bytes(s.cb->reply) + A_VID_OLD);
        // An ID of 0 means there is no VLAN to change; sent as the old ID, it would turn the
        // change into an add.
        if (old_id == 0) return EX_INVARG;
        new_id = (uint16_t)r->tcp_vid;
    } else {
        return 0;
    }
    bo::put_be16(s.b + A_VID_OLD, old_id);
    bo::put_be16(s.b + A_VID_NEW, new_id);
    mark(s.b, B_VID, vform);
    return 0;
}

// The window size code: -psize in 512-byte blocks, 128 << c for c = 0..4.
int window(setport_t &s, bool vform) {
    const ppcfgreq_t *r = s.r;
    if (!given(r, pgi_tcpo_wsc) && !given(r, pg1_size)) return 0;
    if (!given(r, pg1_size)) {
        // No size: the iSCSI form keeps the port's code (copied from the
        // detail); the virtual-port form sends no window item.
        return 0;
    }
    int code = -1;
    // The shift binds tighter than the comparison, so the size is compared with 128, 256, 512,
    // 1024 and 2048 blocks. 1024 gives code 3; a size between two steps, such as 1000, leaves the
    // code at -1.
    for (int c = 0; c < WINDOW_CODES; c++)
        if (r->capacity == (int64_t)WINDOW_BLOCKS_MIN << c) code = c;
    if (code < 0) {
        log_printf("[%s] designated size(%d) is not valid for window size.\n", s.cmd, (int)r->capacity);
        return EX_INVARG;
    }
    s.b[A_WSC] = (uint8_t)code;
    mark(s.b, B_WSC, vform);
    return 0;
}

// The address items shared by both forms; -3 after the parser's log line.
int addresses(setport_t &s, bool vform) {
    const ppcfgreq_t *r = s.r;
    uint8_t *b = s.b;
    const char *cmd = s.cmd;
    if (given(r, pgi_ipaddr)) {
        // The parser writes straight into the block. A failure may leave it half filled, which
        // does no harm because the error return keeps it from being sent.
        if (parse_ipv4_param(b + A_IPV4, r->ip_addr, "Address for IPv4", cmd) < 0) return EX_INVARG;
        mark(b, B_IPV4, vform);
    }
    if (given(r, pgi_ipaddr_sm)) {
        if (parse_ipv4_param(b + A_MASK, r->ip_addr_sm, "Subnet Mask for IPv4", cmd) < 0) return EX_INVARG;
        mark(b, B_MASK, vform);
    }
    if (given(r, pgi_ipaddr_gw4)) {
        if (parse_ipv4_param(b + A_GW4, r->ip_addr_gw4, "Gateway Address for IPv4", cmd) < 0) return EX_INVARG;
        mark(b, B_GW4, vform);
    }
    if (given(r, pgi_ipaddr_la)) {
        // The position passed is that of the mode byte; the address has its place in the bytes
        // behind it, from 123 for the link local and from 157 for the global address.
        if (parse_ipv6_or_auto(b + A_LL_MODE, r->ip_addr_la, "Link Local Address for IPv6", cmd) < 0) return EX_INVARG;
        mark(b, B_LL, vform);
        // Mode 1 stands for an explicit address, which needs a second bit on top of the item's
        // own; with "auto" the first bit goes alone.
        if (b[A_LL_MODE] == 1) mark(b, B_LL_GIVEN, vform);
    }
    if (given(r, pgi_ipaddr_ga)) {
        if (parse_ipv6_or_auto(b + A_GA_MODE, r->ip_addr_ga, "Global Address for IPv6", cmd) < 0) return EX_INVARG;
        mark(b, B_GA, vform);
        if (b[A_GA_MODE] == 1) mark(b, B_GA_GIVEN, vform);
    }
    return 0;
}

int gateway6(setport_t &s, bool vform) {
    if (!given(s.r, pgi_ipaddr_gw6)) return 0;
    if (parse_ipv6_param(s.b + A_GW6, s.r->ip_addr_gw6, "Gateway Address for IPv6", s.cmd) < 0) return EX_INVARG;
    mark(s.b, B_GW6, vform);
    return 0;
}

void numbers(setport_t &s, bool vform, bool with_isns_port) {
    const ppcfgreq_t *r = s.r;
    if (given(r, pgi_tcpv_mtu)) {
        bo::put_be16(s.b + A_MTU, (uint32_t)r->tcp_mtu);
        mark(s.b, B_MTU, vform);
    }
    if (given(r, pgi_tcpv_tcp)) {
        bo::put_be16(s.b + A_TCP, (uint32_t)r->tcp_tcp);
        mark(s.b, B_TCP, vform);
    }
    // The iSNS port has no item-present bit, so it can travel only in the port form, which passes
    // true here.
    if (with_isns_port && given(r, pgi_tcpv_nsp)) bo::put_be16(s.b + A_NSPORT, (uint32_t)r->tcp_nsp);
    if (given(r, pgi_tcpv_atm)) {
        bo::put_be32(s.b + A_KA, (uint32_t)r->tcp_atm);
        mark(s.b, B_KA, vform);
    }
}

void switch_item(setport_t &s, cfg_pbit_t bit, int pos, item_bit_t item, bool vform) {
    // An item that was not given leaves its byte alone, so in the port form the current setting
    // copied from the detail survives. Given as "off", it writes 0 and is still marked.
    if (!given(s.r, bit)) return;
    s.b[pos] = enabled(s.r, bit);
    mark(s.b, item, vform);
}

// The second global address; the global address must be given (not
// "auto") in this request, or be given at the port when GA is absent.
int second_global(setport_t &s, bool vform) {
    const ppcfgreq_t *r = s.r;
    if (!given(r, pgi_ipaddr_ga2)) return 0;
    // In the virtual-port form a second global address is accepted only when modifying virtual
    // port 0; an add or another number ends here.
    if (vform && !(r->cmd_code == CFG_CC_SET_PORT_MOD_VPORT && given(r, pgi_tcpv_mivp) && r->tcp_mivp == 0))
        return EX_INVARG;
    if (parse_ipv6_param(s.b + A_GA2, r->ip_addr_ga2, "Global Address 2 for IPv6", s.cmd) < 0) return EX_INVARG;
    // The address in the request takes precedence over the one at the port: if it is given, the
    // port's current mode is not looked at, and "auto" is refused.
    if (given(r, pgi_ipaddr_ga)) {
        if (strcmp(r->ip_addr_ga, "auto") == 0) return EX_INVARG;
    } else {
        int rc = read_detail(s);
        if (rc < 0) return rc;
        // The mode is taken from the reply, not from the block being built, since the request did
        // not give a global address to put there.
        if (wire_bytes(s.cb->reply)[A_GA_MODE] != 1) return EX_INVARG;
    }
    mark(s.b, B_GA2, vform);
    return 0;
}

// Add or modify a virtual port: only the given items, each with its bit.
int virtual_port(setport_t &s) {
    const ppcfgreq_t *r = s.r;
    const bool add = r->cmd_code == CFG_CC_SET_PORT_ADD_VPORT;
    s.b[S_OP] = add ? VP_ADD : VP_MOD;
    // Virtual port numbers go out plus one, so port 0 is sent as 1 and differs from a byte that
    // was left at 0.
    if (add && given(r, pgi_tcpv_aivp)) s.b[S_VPORT] = (uint8_t)(r->tcp_aivp + 1);
    if (!add && given(r, pgi_tcpv_mivp)) s.b[S_VPORT] = (uint8_t)(r->tcp_mivp + 1);
    // Changing a VLAN ID needs the current one, and a second global address without the first
    // needs the current mode. Reading the detail before building means a failed read ends the
    // request early; the later read_detail calls then return at once.
    if (!add && (given(r, pgi_tcpv_mvid) || (given(r, pgi_ipaddr_ga2) && !given(r, pgi_ipaddr_ga)))) {
        int rc = read_detail(s);
        if (rc < 0) return rc;
    }
    int rc;
    if ((rc = addresses(s, true)) < 0) return rc;
    switch_item(s, pgi_tcpo_ip6, A_IP6, B_IP6, true);
    if ((rc = gateway6(s, true)) < 0) return rc;
    // The last argument keeps the iSNS port out, since this form has no bit to announce it.
    numbers(s, true, false);
    if ((rc = vlan(s, true)) < 0) return rc;
    switch_item(s, pgi_tcpo_sak, A_SAK, B_SAK, true);
    switch_item(s, pgi_tcpo_dak, A_DAK, B_DAK, true);
    if ((rc = window(s, true)) < 0) return rc;
    switch_item(s, pgi_tcpo_vtm, A_VTAG, B_VTAG, true);
    return second_global(s, true);
}

// The port form: the entry's Fibre settings, given or current; the iSCSI
// variants also carry the port's whole settings area with the given items.
int port_form(setport_t &s) {
    const ppcfgreq_t *r = s.r;
    lun_port_ent_t cur;
    // Expects cb->reply to hold the GET_LUN_PORT page with this port, as req_get_lun_port leaves
    // it. The entry is copied out because read_detail below replaces that reply. With 30 entries a
    // page, port 65 is entry 5.
    memcpy(&cur, lun_port_entry(lun_port_page_entries(s.cb->reply), rec_port(r) % PORTS_PER_PAGE), sizeof cur);
    lun_port_ent_t e{};
    // Settings that were not given are sent with their current value, so changing the speed alone
    // does not reset the topology or the security switch.
    e.speed = given(r, pg1_spd) ? r->port_speed : cur.speed;
    e.alpa = given(r, pg1_alpa) ? r->alpa : cur.alpa;
    // One request item covers two fields: fabric and connection are both taken from the request or
    // both from the port.
    e.fabric = given(r, pg1_ftop) ? r->topo_fabric : cur.fabric;
    e.topo = given(r, pg1_ftop) ? r->topo_conn : cur.topo;
    e.ssw = given(r, pg1_ssw) ? r->security_switch : cur.ssw;
    memcpy(s.b + S_ENTRY, &e, sizeof e);
    if (r->cmd_code != CFG_CC_SET_PORT_ISCSI && r->cmd_code != CFG_CC_SET_PORT_ISNS) return 0;
    int rc = read_detail(s);
    if (rc < 0) return rc;
    // The current settings come first and the given items are written over them; copying later
    // would undo the items. What the request does not mention thus goes back to the array as it
    // was.
    memcpy(s.b + DT_AREA, wire_bytes(s.cb->reply) + DT_AREA, AREA_LEN);
    if ((rc = addresses(s, false)) < 0) return rc;
    if ((rc = gateway6(s, false)) < 0) return rc;
    if (given(r, pgi_ipaddr_ns) &&
        parse_inet_addr(s.b + A_NS_FAM, s.b + A_NS, r->ip_addr_ns, "iSNS Server Address", s.cmd) < 0)
        return EX_INVARG;
    numbers(s, false, true);
    if ((rc = vlan(s, false)) < 0) return rc;
    switch_item(s, pgi_tcpo_ip6, A_IP6, B_IP6, false);
    switch_item(s, pgi_tcpo_sak, A_SAK, B_SAK, false);
    switch_item(s, pgi_tcpo_dak, A_DAK, B_DAK, false);
    if ((rc = window(s, false)) < 0) return rc;
    // The iSNS switch exists in this form only and has no item-present bit, hence B_NONE.
    switch_item(s, pgi_tcpo_ins, A_ISNS, B_NONE, false);
    switch_item(s, pgi_tcpo_vtm, A_VTAG, B_VTAG, false);
    return second_global(s, false);
}

}  // namespace

int lun_port_slpr(const lun_port_ent_t *e) { return bo::get_be16(e->slpr); }
int lun_port_rsgid(const lun_port_ent_t *e) { return bo::get_be16(e->rsgid); }
// The field holds the number plus one, with anything from 10000 up cut off by the modulo: 10005
// gives 4, and 0 gives -1.
int lun_port_phys(const lun_port_ent_t *e) { return (int)(bo::get_be16(e->phys_plus1) % PHYS_MOD) - 1; }

void lun_port_detail(wire_cref blk, lun_port_detail_t *d) {
    const uint8_t *b = wire_bytes(blk);
    // The record is cleared as raw bytes and then filled; each memcpy takes its length from the
    // destination member, so a change of an array size in the struct changes what is read from the
    // block.
    memset(d, 0, sizeof *d);
    memcpy(&d->ent, b + DT_ENTRY, sizeof d->ent);
    memcpy(d->enode_mac, b + D_ENMA, sizeof d->enode_mac);
    d->fcoe_vlan = bo::get_be16(b + D_FVLAN);
    memcpy(d->fpma, b + D_FPMA, sizeof d->fpma);
    d->vp_index = b[D_VPI];
    d->fcf_index = bo::get_be16(b + D_FCFI);
    d->vp_state = b[D_VPS];
    d->mtu = bo::get_be16(b + A_MTU);
    memcpy(d->mac, b + D_MAC, sizeof d->mac);
    d->vlan_tag = b[A_VTAG];
    // The port's current VLAN ID stands where a change puts the old ID, which is why vlan() reads
    // it from the same position.
    d->vlan_id = bo::get_be16(b + A_VID_OLD);
    memcpy(d->ipv4, b + A_IPV4, sizeof d->ipv4);
    memcpy(d->mask4, b + A_MASK, sizeof d->mask4);
    memcpy(d->gw4, b + A_GW4, sizeof d->gw4);
    d->ipv6 = b[A_IP6];
    d->ll_mode = b[A_LL_MODE];
    memcpy(d->ll, b + D_LL, sizeof d->ll);
    d->ll_state = b[D_LL_STATE];
    d->ga_mode = b[A_GA_MODE];
    memcpy(d->ga, b + D_GA, sizeof d->ga);
    d->ga_state = b[D_GA_STATE];
    memcpy(d->gw6, b + A_GW6, sizeof d->gw6);
    memcpy(d->gw6b, b + D_GW6B, sizeof d->gw6b);
    d->gw6_state = b[D_GW_STATE];
    memcpy(d->ga2, b + A_GA2, sizeof d->ga2);
    d->ga2_state = b[D_GA2_STATE];
    d->tcp_port = bo::get_be16(b + A_TCP);
    d->sack = b[A_SAK];
    d->dack = b[A_DAK];
    d->window = b[A_WSC];
    d->v6_invalid = b[D_V6_INV];
    d->keepalive = bo::get_be32(b + A_KA);
    d->isns = b[A_ISNS];
    d->isns_family = b[A_NS_FAM];
    memcpy(d->isns_addr, b + A_NS, sizeof d->isns_addr);
    d->isns_port = bo::get_be16(b + A_NSPORT);
    d->fc_t = b[D_FC_T];
    d->fc_s = b[D_FC_S];
    d->fc_speed = b[D_FC_SPEED];
    memcpy(d->fc_addr, b + D_FC_ADDR, sizeof d->fc_addr);
    d->vp_mode = b[DT_VFLAG];
    memcpy(d->vp_ids, b + DT_VBITMAP, sizeof d->vp_ids);
    d->port_mode = b[D_MODE];
}

bool lun_port_vport(const lun_port_detail_t *d, int id) {
    // The range test comes first, so that an ID below 0 or beyond the bitmap answers false without
    // touching memory outside vp_ids.
    return id >= 0 && id < 8 * (int)sizeof d->vp_ids && bo::bit_msb(d->vp_ids, (size_t)id);
}

const lun_port_ent_t *lun_port_entry(const void *entries, int index) {
    // The index is relative to the page and is not checked; callers pass port % PORTS_PER_PAGE, or
    // 0 for the single entry of a detail.
    return static_cast<const lun_port_ent_t *>(entries) + index;
}
const void *lun_port_page_entries(wire_cref b) { return wire_bytes(b) + PG_ENTRIES; }
int lun_port_page_count(wire_cref b) { return wire_bytes(b)[PG_COUNT]; }
uint32_t lun_port_total(wire_cref b) { return bo::get_be32(wire_bytes(b) + PG_TOTAL); }

int req_get_lun_port(cfg_cmdblk_t *cb, const char *cmd) {
    const int port = rec_port(cb->req);
    if (port < 0 || port >= CFG_PORTS_MAX) return EX_INVARG;
    lcmd_block_t m;
    // Page 0 is read first because it tells how many pages the array has; asking for the port's
    // own page comes after that check.
    int rc = get_page(&m, cb, 0, cmd);
    if (rc < 0) return rc;
    const int maxpage = lun_port_page_count(m.ctx.blk.b) - 1;
    // With 30 ports a page, port 65 is on page 2, so an array that announces two pages (maxpage 1)
    // is reported as not having the port.
    if (port / PORTS_PER_PAGE > maxpage) {
        log_printf("[%s] L_CMD(GET_LUN_PORT) %s is not supported in this RAID.[maxpage = %d]\n", cmd, port_name(port),
                   maxpage);
        return EX_ENOOBJ;
    }
    rc = get_page(&m, cb, port / PORTS_PER_PAGE, cmd);
    if (rc < 0) return rc;
    // The reply has to be taken over before the entry is looked up, since e points into cb->reply
    // and not into m.
    cfg_take_reply(cb, &m, (int)PORT_PAGE_REPLY);
    const lun_port_ent_t *e = lun_port_entry(lun_port_page_entries(cb->reply), port % PORTS_PER_PAGE);
    cb->slpr = bo::get_be16(e->slpr);
    cb->port_rsgid = bo::get_be16(e->rsgid);
    cb->port_type = e->type;
    cb->port_attr = e->attr;
    // Type 0 marks a place without a usable port. The fields above are already filled at this
    // point, so callers must go by the result and not by cb.
    if (e->type == 0) {
        log_printf("[%s] L_CMD(GET_LUN_PORT) ERROR : %s has an invalid type.\n", cmd, port_name(port));
        return EX_ENOOBJ;
    }
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_get_lun_port_detail(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_port_frame(&m, cb, OP_GET_LUN_PORT, PORT_SUB_DETAIL, 0);
    m.ctx.slpr = 0;
    // The detail request names its port in the LDEV field of the context, where the page request
    // passes a page number to cfg_port_frame.
    m.ctx.ldev = (uint16_t)rec_port(r);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    const bool ivp = cfg_has(*r, pgi_tcpv_ivp);
    if (ivp) b[DT_VPORT] = (uint8_t)(r->tcp_ivp + 1);
    // A modify that changes a VLAN ID needs the virtual port's own settings, so its number
    // replaces the one set above. A modify without that item reads the port itself.
    if (cfg_has(*r, pgi_tcpv_mivp) && cfg_has(*r, pgi_tcpv_mvid)) b[DT_VPORT] = (uint8_t)(r->tcp_mivp + 1);
    int rc = frame_send(&m, cmd, "GET_LUN_PORT/DETAIL");
    if (rc < 0) return rc;
    if (ivp) {
        const int v = r->tcp_ivp;
        // The bitmap reaches to the end of the reply, and the bound on v keeps the bit test inside
        // it. A flag of 0 is answered as "no such virtual port" without looking at the bitmap.
        if (b[DT_VFLAG] == 0 || v < 0 || v >= 8 * (int)(PORT_DETAIL_REPLY - DT_VBITMAP)) return EX_ENOOBJ;
        if (!bo::bit_msb(b + DT_VBITMAP, v)) return EX_ENOOBJ;
    }
    // Taken over only after the virtual port has been confirmed, so a failure up to here leaves
    // the earlier cb->reply in place.
    cfg_take_reply(cb, &m, (int)PORT_DETAIL_REPLY);
    const lun_port_ent_t *e = lun_port_entry(b + DT_ENTRY, 0);
    cb->slpr = 0;
    cb->port_rsgid = bo::get_be16(e->rsgid);
    if (e->type == 0) {
        log_printf("[%s] L_CMD(GET_LUN_PORT/DETAIL) ERROR : %s has an invalid type.\n", cmd, port_name(rec_port(r)));
        return EX_ENOOBJ;
    }
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_get_lun_port_all(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    int rc = get_page(&m, cb, 0, cmd);
    if (rc < 0) return rc;
    const int pages = lun_port_page_count(m.ctx.blk.b);
    const uint32_t total = lun_port_total(m.ctx.blk.b);
    // The numbers come from the array and size the list, so they are checked against the table and
    // each other: two pages of 30 can hold 60 ports, and a total of 61 is refused.
    if (pages < 1 || pages > CFG_PORT_PAGES_MAX || total > (uint32_t)pages * PORTS_PER_PAGE) {
        log_printf("[%s] L_CMD(GET_LUN_PORT) ERROR : %d pages of %u ports do not fit the port table.\n", cmd, pages,
                   total);
        return EX_OPTINV;
    }
    uint8_t *list = nullptr;
    // Page 0 is already in m, so its block is handed in as the first page; the lambda fetches a
    // further page when asked for it.
    rc = cfg_paged_list(&m, m.ctx.blk.b, pages, pages, PORTS_PER_PAGE * sizeof(lun_port_ent_t), PG_ENTRIES,
                        [&](lcmd_block_t *p, int page) { return get_page(p, cb, page, cmd); }, &list);
    if (rc < 0) {
        free(list);
        return rc;
    }
    // The old list is freed only once the new one is complete, so after a failed read the caller
    // still has the previous list and count.
    free(cb->port_list);
    cb->port_list = list;
    cb->count = (int32_t)total;
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_set_lun_port(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    if (rec_port(r) < 0 || rec_port(r) >= CFG_PORTS_MAX) return EX_INVARG;
    lcmd_block_t m;
    cfg_port_frame(&m, cb, OP_SET_LUN_PORT, rec_port(r), 0);
    // The asynchronous mode is added to the flags that cfg_port_frame has set, so it must follow
    // that call.
    m.ctx.flags |= r->async_mode;
    setport_t s{cb, r, wire_bytes(m.ctx.blk.b), cmd};
    int rc;
    switch (r->cmd_code) {
    case CFG_CC_SET_PORT_ADD_VPORT:
    case CFG_CC_SET_PORT_MOD_VPORT: rc = virtual_port(s); break;
    case CFG_CC_SET_PORT_DEL_VPORT:
        // A delete needs just the operation and the number plus one; no settings and no item bits
        // are sent.
        s.b[S_OP] = VP_DEL;
        if (cfg_has(*r, pgi_tcpv_divp)) s.b[S_VPORT] = (uint8_t)(r->tcp_divp + 1);
        rc = 0;
        break;
    // This branch relies on a GET_LUN_PORT page already being in cb->reply.
    default: rc = port_form(s); break;
    }
    if (rc < 0) return rc;
    // Check-only mode stops here, after the block has been built, so wrong addresses, sizes and
    // VLAN items are still reported. Reads of the detail may have gone out by then, but not the
    // change.
    if (cfg_noexe(r)) return 0;
    rc = frame_send(&m, cmd, "SET_LUN_PORT");
    if (rc < 0) return rc;
    cfg_take_answerer(cb, &m);
    return 0;
}

namespace {

// Common part of sub-codes 16 and 24: action, selector 0 and port. The callers add the kind and
// the value at their own positions afterwards.
void eldevprov_frame(lcmd_block_t *m, const ppcfgreq_t *r, int sub) {
    cfg_frame(m, r, OP_SET_CLI_PARAM, sub);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[EP_ACTION] = EP_SET;
    b[EP_SEL] = 0;
    bo::put_be16(b + EP_PORT, (uint32_t)rec_port(r));
}

}  // namespace

int req_set_cli_param_eldevprov_set_portattr(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    eldevprov_frame(&m, r, EP_SUB_ATTR);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[EP_KIND] = 0;
    b[EP_VALUE] = r->port_attr_sel;
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/ELDEVPROV/SET/PORTATTR");
}

int req_set_cli_param_eldevprov_set_portopt(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    eldevprov_frame(&m, r, EP_SUB_OPT);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    const char *name;
    if (r->cmd_code == CFG_CC_SET_PORT_IVPM) {
        b[EP_KIND] = EP_IVP;
        // The switch value comes from the enable bits, as for the iSCSI items, and is translated
        // to 1 or 2.
        b[EP_IVPM] = (r->tcp_enable_bits & pgi_tcpo_ivpm.mask) ? EP_ON : EP_OFF;
        name = "SET_CLI_PARAM/ELDEVPROV/SET/PORTOPT/IVP";
    } else if (r->cmd_code == CFG_CC_SET_PORT_MODE) {
        b[EP_KIND] = EP_NVME;
        // The mode change is the one option here that carries the request ID.
        bo::put_be32(b + EP_REQID, (uint32_t)cb->request_id);
        b[EP_MODE] = r->port_mode;
        name = "SET_CLI_PARAM/ELDEVPROV/SET/PORTOPT/NVME";
    } else {
        b[EP_KIND] = EP_T10PI;
        // This branch takes the remaining command codes and reads its switch from inflow_ctl: 1 is
        // sent as on, any other value as off.
        b[EP_VALUE] = r->inflow_ctl == 1 ? EP_ON : EP_OFF;
        name = "SET_CLI_PARAM/ELDEVPROV/SET/PORTOPT/T10PI";
    }
    return cfg_send(&m, r, cmd, name);
}
