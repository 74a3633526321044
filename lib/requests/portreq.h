// Port requests: the array's port table (GET_LUN_PORT 224, 30 ports a page),
// the detailed attributes of one port with its iSCSI settings and virtual
// ports (sub-code 1), and the change of a port's settings (SET_LUN_PORT 226).
#pragma once
#include <cstddef>
#include <cstdint>

#include "requests/cfgreq.h"

// One entry of the port table (wire format, multi-byte values big-endian).
struct lun_port_ent_t {
    uint8_t port;          // 0
    uint8_t type;          // 1: 0 no port, 1 SCSI, 2 FIBRE, 3 ESCON, 4 ISCSI, 5 ENAS, 6 FICON, 7 FCoE, 8 VELTU, 9 VELTS
    uint8_t speed;         // 2: 0 automatic, else Gbit/s
    uint8_t alpa;          // 3
    uint8_t fabric;        // 4: 0x10 fabric on
    uint8_t topo;          // 5: 1 point to point, 2 arbitrated loop
    uint8_t attr;          // 6: 1 TAR, 2 MCU, 3 RCU, 4 ELUN
    uint8_t ssw;           // 7: bit 0 security switch on
    uint8_t slpr[2];       // 8: SL number
    uint8_t rsgid[2];      // 10: resource group
    uint8_t phys_plus1[2]; // 12: a virtual port's physical port + 1; 0 none
    uint8_t unused[2];     // 14
};
static_assert(sizeof(lun_port_ent_t) == 16, "lun_port_ent_t is a wire record");
static_assert(offsetof(lun_port_ent_t, type) == 1 && offsetof(lun_port_ent_t, speed) == 2 &&
              offsetof(lun_port_ent_t, alpa) == 3 && offsetof(lun_port_ent_t, fabric) == 4 &&
              offsetof(lun_port_ent_t, topo) == 5 && offsetof(lun_port_ent_t, attr) == 6 &&
              offsetof(lun_port_ent_t, ssw) == 7 && offsetof(lun_port_ent_t, slpr) == 8 &&
              offsetof(lun_port_ent_t, rsgid) == 10 && offsetof(lun_port_ent_t, phys_plus1) == 12);

constexpr int PORT_TYPE_FIBRE = 2, PORT_TYPE_ISCSI = 4;
constexpr int PORTS_PER_PAGE = 30;
constexpr size_t PORT_PAGE_REPLY = 504, PORT_DETAIL_REPLY = 381;

// The record's port: the SL number, resource group, type and attribute of
// its entry and the page in the reply area; -51 for a port beyond the table
// or of type 0.
int req_get_lun_port(cfg_cmdblk_t *cb, const char *cmd);
// The port's detail (iSCSI settings, virtual ports): 381 bytes of the reply.
int req_get_lun_port_detail(cfg_cmdblk_t *cb, const char *cmd);
// Every page into the port list (cb->port_list, 30 entries a page) with the
// entry count; -8 for a page or entry count beyond the table.
int req_get_lun_port_all(cfg_cmdblk_t *cb, const char *cmd);
// The port's settings, by command code; needs req_get_lun_port first.
int req_set_lun_port(cfg_cmdblk_t *cb, const char *cmd);

// What the port views read of an entry: the SL number, the resource group,
// and a virtual port's physical port (-1 none).
int lun_port_slpr(const lun_port_ent_t *e);
int lun_port_rsgid(const lun_port_ent_t *e);
int lun_port_phys(const lun_port_ent_t *e);

// A port's detail record (the reply that req_get_lun_port_detail leaves in
// the block) as the option views print it: the entry, the FCoE, iSCSI and
// Fibre settings, the virtual ports and the port mode.
struct lun_port_detail_t {
    lun_port_ent_t ent;
    uint8_t enode_mac[6], fpma[6];   // FCoE
    uint16_t fcoe_vlan, fcf_index;
    uint8_t vp_index, vp_state;
    uint16_t mtu;                    // iSCSI
    uint8_t mac[6];
    uint8_t vlan_tag;
    uint16_t vlan_id;
    uint8_t ipv4[4], mask4[4], gw4[4];
    uint8_t ipv6, ll_mode, ll_state, ga_mode, ga_state, gw6_state, ga2_state, v6_invalid;
    uint8_t ll[16], ga[16], gw6[16], gw6b[16], ga2[16];
    uint16_t tcp_port;
    uint8_t sack, dack, window;
    uint32_t keepalive;
    uint8_t isns, isns_family;
    uint8_t isns_addr[16];
    uint16_t isns_port;
    uint8_t fc_t, fc_s, fc_speed;    // Fibre
    uint8_t fc_addr[3];
    uint8_t vp_mode;                 // iSCSI virtual ports: mode 1 on, IDs 0..15 (MSB first)
    uint8_t vp_ids[2];
    uint8_t port_mode;               // 1 SCSI, 2 NVMe
};
void lun_port_detail(wire_cref reply, lun_port_detail_t *out);
// Whether virtual port 'id' (0..15) is defined in the detail.
bool lun_port_vport(const lun_port_detail_t *d, int id);

// The port's attribute (SET_CLI_PARAM sub-code 16, ELDEVPROV/SET/PORTATTR)
// from -pattr; and one port option (sub-code 24, ELDEVPROV/SET/PORTOPT) by
// command code: CFG_CC_SET_PORT_IVPM the iSCSI virtual-port mode of -ptcpo,
// CFG_CC_SET_PORT_MODE the port mode of -pport_mode under the block's request
// ID, any other the T10 PI setting of -pifc. Neither is sent in check-only mode.
int req_set_cli_param_eldevprov_set_portattr(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_eldevprov_set_portopt(cfg_cmdblk_t *cb, const char *cmd);

// The entry of port 'index' of a port list or page.
const lun_port_ent_t *lun_port_entry(const void *entries, int index);
// The entries of a GET_LUN_PORT page (its 30 entries), and a reply's page
// count and total.
const void *lun_port_page_entries(wire_cref reply);
int lun_port_page_count(wire_cref reply);
uint32_t lun_port_total(wire_cref reply);
