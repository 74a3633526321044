// What the pair change requests (create, split, delete) share: the two
// volumes of a device entry seen from the form that is sent (the own volume
// is the local one in the L_CMD form and the remote one in the R_CMD form;
// the other is the partner), the request context they fill, the volume
// addresses they compute, the login's session words, the collection mode and
// the exchange. Positions inside the LDEV block are those of the GETLDEV
// codec (access/getldev.h).
#pragma once
#include <cstdint>

#include "manager/reqframe.h"
#include "platform/excodes.h"
#include "requests/pairrec.h"

constexpr int PAIR_SESSION = 468;          // command-block bytes 468..471: the login's session words

// One half of a device entry.
struct pair_side_t {
    pairvol_t &pv;
    bool remote;

    int32_t serial() const { return remote ? pv.r_serial : pv.l_serial; }
    int32_t port() const { return remote ? pv.r_port : pv.l_port; }
    int32_t target() const { return remote ? pv.r_target : pv.l_target; }
    int32_t lun() const { return remote ? pv.r_lun : pv.l_lun; }
    int32_t mu() const { return remote ? pv.r_mu : pv.l_mu; }
    int32_t alpa() const { return remote ? pv.r_alpa : pv.l_alpa; }
    int32_t fctbl() const { return remote ? pv.r_fctbl : pv.l_fctbl; }
    uint16_t hg_lun() const { return remote ? pv.r_hg_lun : pv.l_hg_lun; }
    int32_t unit() const { return remote ? pv.r_unit : pv.l_unit; }
    wire_cref ldev_blk() const { return remote ? pv.r_ldev_blk : pv.l_ldev_blk; }
    int32_t slpr() const { return remote ? pv.r_slpr : pv.l_slpr; }
    uint8_t raid_type() const { return remote ? pv.r_raid_type : pv.l_raid_type; }
    int32_t pvol_ldev() const { return remote ? pv.r_pvol_ldev : pv.l_pvol_ldev; }
    int32_t pvol_port() const { return remote ? pv.r_pvol_port : pv.l_pvol_port; }
    int32_t pvol_target() const { return remote ? pv.r_pvol_target : pv.l_pvol_target; }
    int32_t pvol_lun() const { return remote ? pv.r_pvol_lun : pv.l_pvol_lun; }
    int32_t svol_ldev() const { return remote ? pv.r_svol_ldev : pv.l_svol_ldev; }
    int32_t svol_port() const { return remote ? pv.r_svol_port : pv.l_svol_port; }
    int32_t svol_target() const { return remote ? pv.r_svol_target : pv.l_svol_target; }
    int32_t svol_lun() const { return remote ? pv.r_svol_lun : pv.l_svol_lun; }
    int32_t ssid_rep() const { return remote ? pv.r_ssid_rep : pv.l_ssid_rep; }
    int32_t partner_serial() const { return remote ? pv.r_partner_serial : pv.l_partner_serial; }
    int32_t partner_ssid() const { return remote ? pv.r_partner_ssid : pv.l_partner_ssid; }
    const uint8_t *partner_vldev_id() const { return remote ? pv.r_partner_vldev_id : pv.l_partner_vldev_id; }
    const uint8_t *vldev_id() const { return remote ? pv.r_vldev_id : pv.l_vldev_id; }
    int32_t &fence() const { return remote ? pv.r_fence : pv.l_fence; }
    int32_t ctg_id() const { return remote ? pv.r_ctg_id : pv.l_ctg_id; }
    uint8_t ctg_flags() const { return remote ? pv.r_ctg_flags : pv.l_ctg_flags; }
    uint8_t copy_pace() const { return remote ? pv.r_copy_pace : pv.l_copy_pace; }
    uint8_t pair_flags() const { return remote ? pv.r_pair_flags : pv.l_pair_flags; }
    int32_t status_ext() const { return remote ? pv.r_status_ext : pv.l_status_ext; }
    uint8_t ctqm() const { return remote ? pv.r_ctqm : pv.l_ctqm; }
    uint8_t &ctqm_mark() const { return remote ? pv.r_ctqm_mark : pv.l_ctqm_mark; }
    uint8_t jnl_flag() const { return remote ? pv.r_jnl_flag : pv.l_jnl_flag; }
    int32_t cfg_jnl_id() const { return remote ? pv.r_cfg_jnl_id : pv.l_cfg_jnl_id; }
    uint8_t jnl_mode() const { return remote ? pv.r_jnl_mode : pv.l_jnl_mode; }
    uint8_t mwx_attr() const { return remote ? pv.r_mwx_attr : pv.l_mwx_attr; }
    int32_t unit_maxval4() const { return remote ? pv.r_unit_maxval4 : pv.l_unit_maxval4; }

    // The first LDEV number of the half's LDEV block, and its two bytes.
    uint16_t first_ldev() const;
    uint8_t first_ldev_hi() const;
    uint8_t first_ldev_lo() const;
    // The half answers 16-bit CTG IDs: an MWX attribute and a 16-bit
    // largest CTG ID in its LDEV block.
    bool ctg16() const;
};

inline pair_side_t own_side(pairvol_t &pv, bool remote) { return pair_side_t{pv, remote}; }
inline pair_side_t partner_side(pairvol_t &pv, bool remote) { return pair_side_t{pv, !remote}; }

// The request is addressed through the reported P-VOL: a local-copy entry
// asked by MU# or for the local side only.
bool pair_first_case(const grpctx_t &g, const pairvol_t &pv);

// A request frame of either form.
struct pair_frame_t {
    bool remote;
    lcmd_block_t l;
    rcmd_block_t r;
    pprc_cmd_t &ctx() { return remote ? r.ctx : l.ctx; }
    wire_ref b() { return ctx().blk.b; }
};

// Clears the frame and fills the request context of the own volume
// (first: through the reported P-VOL); the R_CMD form is routed by the
// group's name.
void pair_frame_init(pair_frame_t &f, const grpctx_t &g, const pair_side_t &own, int op, bool first);

// The computed address of a half: port number (port code modulo 10000),
// target ID through the Fibre conversion of its loop address, LUN (the
// host-group LUN on a host-group port, target x 8 + LUN when the loop
// address has no target of its own), written as port, target, LUN low byte
// first.
void pair_put_address(uint8_t *p, const pair_side_t &s);
// A reported address (port and target as their low 8 bits, LUN low byte first).
void pair_put_reported(uint8_t *p, int32_t port, int32_t target, int32_t lun);
// A 12-digit EBCDIC serial number; nothing for a number without 12 digits.
void pair_put_serial(uint8_t *p, int32_t serial);

// The authority record of a unit of the option record's table (the unit
// data of every unit, with or without a login); null without a table and
// for a unit the table does not hold.
const usr_auth_t *pair_unit_record(const grpctx_t &g, int unit);
// The authority record of the unit when the requests carry the session
// words: the manager's flag word has bit 31, the option record has a table,
// the unit is one of its units and the record holds a login; else null.
const usr_auth_t *pair_auth_record(const grpctx_t &g, int unit);
// The session words at PAIR_SESSION: the local form the login's of l_unit,
// the remote form FF FF FF FF.
void pair_put_session(uint8_t *b, const grpctx_t &g, const pairvol_t &pv, bool remote);

// Collection mode: the device speaks for its unit node (own CTQM attribute)
// or for the group (the first device handled).
void pair_collect(grpctx_t *g, int i, const pair_side_t &own);

// Sends the frame unless the option record says build only; a negative
// result logs "[cmd] L_CMD(<name>) ERROR :rc = <rc>" (R_CMD in the remote
// form) and is returned; else 0.
int pair_send(grpctx_t *g, pair_frame_t &f, const char *name);


// The form for devices 0 .. dev_count - 1 in order; the first non-zero result.
int pair_each(grpctx_t *g, int (*fn)(grpctx_t *, int));
