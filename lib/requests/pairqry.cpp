// The pair status and LDEV requests.
#include "requests/pairqry.h"

#include <cstring>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "access/showpair.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"
#include "requests/grpctx.h"

namespace {

// Builds a request context for one volume, sends it in a local or remote frame, and takes the
// decoded reply into one half of the volume's record. The group forms fill the context from the
// record, the address forms from their arguments, and both end in the same two functions that
// store a reply. A group status request reads the LDEV number, SLPR and RAID type from the record,
// so those must be there beforehand; a GETLDEV reply supplies them. A failed exchange returns
// before anything is stored.
constexpr uint8_t F_LDEV_ADDRESSED = 0x20;   // the LDEV number of the context addresses the volume
// Sent as the RAID type where the request does not take one from the record: the local group
// GETLDEV and the address forms.
constexpr uint8_t DEVBYTE_NONE = 0xFF;

// Copies no terminator, so dest must be zeroed beforehand, as the memset of the local frame does.
// A longer name is cut to PPRC_DEVNAME_LEN - 1 bytes.
void put_name(char *dest, const char *src) {
    size_t n = strnlen(src, PPRC_DEVNAME_LEN - 1);
    memcpy(dest, src, n);
}

uint16_t first_ldev(wire_cref blk) { return getldev_ldev_at(blk, 0); }

// The SHOWPAIRP condition: a local-copy volume asked by MU# or for the local side only.
bool poview(const grpctx_t *ctx, const pairvol_t &pv) {
    if (!pv.copy_kind || !ctx->opt) return false;
    // An MU# of -1 means none was given, and 0x200 is POPT_LOCAL; one of the two conditions is
    // enough.
    return ctx->opt->mu != -1 || (ctx->opt->flags & 0x200);
}

// The request context of one half of a group device.
void fill_side(pprc_cmd_t &c, const pairvol_t &pv, bool remote, uint8_t op, bool ldev_req) {
    c.opcode = op;
    put_name(c.devname, pv.dev_name);
    c.serial = remote ? pv.r_serial : pv.l_serial;
    c.port = remote ? pv.r_port : pv.l_port;
    c.targ = remote ? pv.r_target : pv.l_target;
    c.lun = remote ? pv.r_lun : pv.l_lun;
    c.mu = remote ? pv.r_mu : pv.l_mu;
    // Bit 0 of copy_kind travels in the same byte as the 0x20 flag, so the array side sees both
    // the copy type and the form of addressing.
    c.flags = (uint8_t)(pv.copy_kind | F_LDEV_ADDRESSED);
    c.fctbl = remote ? pv.r_fctbl : pv.l_fctbl;
    c.unit = remote ? pv.r_unit : pv.l_unit;
    // The local GETLDEV is the request that brings the LDEV block, SLPR and RAID type, so it
    // leaves here without sending stored ones. The remote GETLDEV goes on and sends what the
    // record holds.
    if (ldev_req && !remote) {
        c.raidtype = DEVBYTE_NONE;
        return;
    }
    c.ldev = first_ldev(remote ? pv.r_ldev_blk : pv.l_ldev_blk);
    c.slpr = (uint8_t)(remote ? pv.r_slpr : pv.l_slpr);
    c.raidtype = remote ? pv.r_raid_type : pv.l_raid_type;
}

// Tag of the address forms: sent when the buffer's tag is not -1; the tag is 0 afterwards.
void put_tag(pprc_cmd_t &c, pairvol_t *pv) {
    if (pv->tag != -1) {
        c.flags |= PPRC_F_TAG;
        pprc_set_tag(&c, pv->tag);
    }
    // Cleared while the request is built, so a failed exchange clears it too. Since 0 is not -1,
    // the next scan with this record sends tag 0 unless the caller sets the tag again.
    pv->tag = 0;
}

int status_group(grpctx_t *ctx, int i, bool remote, bool p_form) {
    pairvol_t &pv = ctx->devs[i];
    // A SHOWPAIRP call for a volume that does not meet the condition goes out with the SHOWPAIR
    // opcode, while the name given to the send function stays SHOWPAIRP.
    bool po = p_form && poview(ctx, pv);
    const char *name = p_form ? "SHOWPAIRP" : "SHOWPAIR";
    uint8_t op = po ? OP_SHOWPAIRP : OP_SHOWPAIR;
    pprc_cmd_t *reply;
    int rc;
    lcmd_block_t lm;
    rcmd_block_t rm;
    if (remote) {
        rframe_init(&rm, ctx->group_name);
        fill_side(rm.ctx, pv, true, op, false);
        rc = rframe_send(&rm, ctx->cmd_name, name);
        reply = &rm.ctx;
    } else {
        memset(&lm, 0, sizeof lm);
        fill_side(lm.ctx, pv, false, op, false);
        rc = frame_send(&lm, ctx->cmd_name, name);
        reply = &lm.ctx;
    }
    // Returning before the decode keeps the record as it was after a failed exchange.
    if (rc < 0) return rc;
    showpair_status_t s;
    showpair_status_decode(reply->blk.b, &s);
    // The P-VOL view follows the form called, not the opcode sent, so a SHOWPAIRP call that fell
    // back to SHOWPAIR still stores the SSID and P-VOL address.
    pairvol_take_status(&pv, remote, s, reply->regbyte, SPQ_GROUP | (p_form ? SPQ_POVIEW : 0));
    if (po) {
        int32_t &saved = remote ? pv.r_mu_saved : pv.l_mu_saved;
        int32_t &mu = remote ? pv.r_mu : pv.l_mu;
        // The reply's MU# replaces the record's, and the next request sends the new one. The first
        // value is kept once: with MU# 0 and a reply of 2, saved becomes 0 and mu 2; a later reply
        // of 1 changes mu only.
        if (saved == -1) saved = mu;
        mu = reply->mu;
    }
    return 0;
}

int ldev_group(grpctx_t *ctx, int i, bool remote) {
    pairvol_t &pv = ctx->devs[i];
    pprc_cmd_t *reply;
    int rc;
    lcmd_block_t lm;
    rcmd_block_t rm;
    if (remote) {
        rframe_init(&rm, ctx->group_name);
        fill_side(rm.ctx, pv, true, OP_GETLDEV, true);
        rc = rframe_send(&rm, ctx->cmd_name, "GETLDEV");
        reply = &rm.ctx;
    } else {
        memset(&lm, 0, sizeof lm);
        fill_side(lm.ctx, pv, false, OP_GETLDEV, true);
        rc = frame_send(&lm, ctx->cmd_name, "GETLDEV");
        reply = &lm.ctx;
    }
    if (rc < 0) return rc;
    // The counts and RAID type come from the reply context itself, not from its data block, so the
    // whole context is passed on.
    pairvol_take_ldev(&pv, remote, *reply);
    return 0;
}

// Leaves fctbl to the caller, which must set it before sending. The context must be zeroed first,
// since fields such as the LDEV number and SLPR are not written here.
void addr_ctx(pprc_cmd_t &c, uint8_t op, int port, int target, int lun, int mu, int flags, int unit) {
    c.opcode = op;
    c.serial = -1;
    c.port = port;
    c.targ = target;
    c.lun = lun;
    c.mu = mu;
    c.flags = (uint8_t)(flags | F_LDEV_ADDRESSED);
    c.unit = unit;
    c.raidtype = DEVBYTE_NONE;
}

int ldev_addr(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int unit, const char *cmd_name,
              bool scan) {
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    addr_ctx(m.ctx, OP_GETLDEV, port, target, lun, mu, flags, unit);
    // The two address forms part here: the scan form sends -1 and uses up the record's tag, while
    // the plain form sends FC_NO_CONVERSION and leaves the tag alone.
    m.ctx.fctbl = scan ? -1 : FC_NO_CONVERSION;
    if (scan) put_tag(m.ctx, pv);
    int rc = frame_send(&m, cmd_name, "GETLDEV");
    if (rc < 0) return rc;
    pairvol_take_ldev(pv, false, m.ctx);
    // The unit is stored only after a successful exchange, so that later requests built from this
    // record go to the same unit.
    pv->l_unit = unit;
    return 0;
}

template <typename F>
int each_device(grpctx_t *ctx, F f) {
    for (int i = 0; i < ctx->dev_count; i++) {
        int rc = f(ctx, i);
        // The first failure ends the loop; devices already handled keep their new data and later
        // ones keep their old.
        if (rc != 0) return rc;
    }
    return 0;
}

// N is taken from the destination array, so a pointer will not compile here. A longer text is cut
// and still terminated: a 4-byte field given ABCDE holds ABC.
template <size_t N>
void copy_text(char (&dest)[N], const char *src) {
    size_t n = strnlen(src, N - 1);
    memcpy(dest, src, n);
    dest[n] = '\0';
}

}  // namespace

// Stores one reply into the chosen half. The order matters in two places: the class is derived
// before the PDUB override replaces it, and the fence is stored last because the CTG flags may
// still change it. Fields skipped for a given value of how keep what an earlier reply left in
// them.
void pairvol_take_status(pairvol_t *pv, bool remote, const showpair_status_t &s, uint8_t regbyte, int how) {
    pairvol_t &p = *pv;
    const bool r = remote;
    (r ? p.r_own_serial : p.l_own_serial) = s.own_serial;
    (r ? p.r_partner_serial : p.l_partner_serial) = s.partner_serial;
    int fence = fence_of(s.fence_byte);
    // Only P-VOL (0) or S-VOL (1) is stored here, never SMPL (2). Whether the volume is paired has
    // to be read from the status class.
    int attr = s.svol ? 1 : 0;
    int raw = s.rawstatus;
    int cls = status_class(raw, attr);
    (r ? p.r_pdub_bits : p.l_pdub_bits) = s.pdub_bits;
    (r ? p.r_pair_flags : p.l_pair_flags) = s.pair_flags;
    (r ? p.r_exempt : p.l_exempt) = s.exempt;
    // Either of the two top bits is enough, so 0x40 alone turns raw status and class into 10 and
    // ST_PDUB. The raw status of the reply is then not kept in the record.
    if (s.pdub_bits & 0xC0) {
        raw = 10;
        cls = ST_PDUB;
    }
    (r ? p.r_attr : p.l_attr) = attr;
    (r ? p.r_rawstatus : p.l_rawstatus) = raw;
    (r ? p.r_status : p.l_status) = cls;
    (r ? p.r_pvol_ldev : p.l_pvol_ldev) = s.pvol_ldev;
    (r ? p.r_svol_ldev : p.l_svol_ldev) = s.svol_ldev;
    // A local half read without the P-VOL view keeps its earlier SSID and P-VOL address; the
    // remote half takes them from each reply.
    if (r || (how & SPQ_POVIEW)) {
        (r ? p.r_ssid_rep : p.l_ssid_rep) = s.ssid_rep;
        (r ? p.r_pvol_port : p.l_pvol_port) = s.pvol_port;
        (r ? p.r_pvol_target : p.l_pvol_target) = s.pvol_target;
        (r ? p.r_pvol_lun : p.l_pvol_lun) = s.pvol_lun;
    }
    (r ? p.r_svol_port : p.l_svol_port) = s.svol_port;
    (r ? p.r_svol_target : p.l_svol_target) = s.svol_target;
    (r ? p.r_svol_lun : p.l_svol_lun) = s.svol_lun;
    (r ? p.r_partner_ssid : p.l_partner_ssid) = s.partner_ssid;
    (r ? p.r_copy_pace : p.l_copy_pace) = s.copy_pace;
    (r ? p.r_write_mode : p.l_write_mode) = s.write_mode;
    // The scan form passes no SPQ_GROUP, so the copy rate, and the DKC version further down, stay
    // as they were.
    if (how & SPQ_GROUP) (r ? p.r_copy_rate : p.l_copy_rate) = s.copy_rate;
    if (r)
        copy_text(p.r_emu_type, s.emu_type);
    else
        copy_text(p.l_emu_type, s.emu_type);
    (r ? p.r_alt_status : p.l_alt_status) = s.alt_status;
    (r ? p.r_access_code : p.l_access_code) = s.access_code;
    (r ? p.r_mode_code : p.l_mode_code) = s.mode_code;
    (r ? p.r_guard_flags : p.guard_flags) = s.guard_flags;
    (r ? p.r_jnl_id : p.l_jnl_id) = s.jnl_id;
    (r ? p.r_ap_plus1 : p.l_ap_plus1) = s.ap_plus1;
    (r ? p.r_pool_id : p.l_pool_id) = s.pool_id;
    (r ? p.r_stat_extra1 : p.l_stat_extra1) = s.stat_extra1;
    (r ? p.r_split_time : p.l_split_time) = s.split_time;
    // The size is that of the local field for both halves, so the l_ and r_ arrays must stay
    // equally long. The same holds for the other memcpy calls of this function.
    memcpy(r ? p.r_split_marker : p.l_split_marker, s.split_marker, sizeof p.l_split_marker);
    (r ? p.r_p_code : p.l_p_code) = s.p_code;
    memcpy(r ? p.r_vldev_id : p.l_vldev_id, s.vldev_id, sizeof p.l_vldev_id);
    memcpy(r ? p.r_partner_vldev_id : p.l_partner_vldev_id, s.partner_vldev_id, sizeof p.l_partner_vldev_id);
    (r ? p.r_r_code : p.l_r_code) = s.r_code;
    (r ? p.r_w_code : p.l_w_code) = s.w_code;
    (r ? p.r_status_ext : p.l_status_ext) = s.status_ext;
    (r ? p.r_qm_code : p.l_qm_code) = s.qm_code;
    (r ? p.r_dm_code : p.l_dm_code) = s.dm_code;
    (r ? p.r_pr_code : p.l_pr_code) = s.pr_code;
    (r ? p.r_stat_extra2 : p.l_stat_extra2) = s.stat_extra2;
    if (r) {
        copy_text(p.r_pair_group, s.pair_group);
        copy_text(p.r_pair_dev, s.pair_dev);
        copy_text(p.r_dev_file, s.dev_file);
    } else {
        copy_text(p.l_pair_group, s.pair_group);
        copy_text(p.l_pair_dev, s.pair_dev);
        copy_text(p.l_dev_file, s.dev_file);
    }
    memcpy(r ? p.r_mu_map : p.l_mu_map, s.mu_map, sizeof p.l_mu_map);
    if (how & SPQ_GROUP) (r ? p.r_dkc_ver : p.l_dkc_ver) = s.dkc_ver;
    (r ? p.r_ldev_masked : p.l_ldev_masked) = regbyte;
    // Consistency group: the 16-bit ID where the side supports it.
    (r ? p.r_mwx_attr : p.l_mwx_attr) = s.mwx_attr;
    (r ? p.r_ctg_ext_flags : p.l_ctg_ext_flags) = s.ctg_ext_flags;
    uint8_t ctg_flags = s.ctg_flags;
    int ctg_id = s.ctg_id8;
    // Both conditions are needed for the 16-bit ID. With ctg_id8 5 and ctg_id16 261 the record
    // gets 261 and bit 0 of its flags set; if one condition fails it gets 5 and the flags as
    // received.
    if (s.mwx_attr > 0 && (s.ctg_ext_flags & 0x80)) {
        ctg_id = s.ctg_id16;
        ctg_flags |= 1;
    }
    (r ? p.r_ctg_id : p.l_ctg_id) = ctg_id;
    (r ? p.r_ctg_flags : p.l_ctg_flags) = ctg_flags;
    // For a remote copy read by a group form, the 0x80 CTG flag overrides the decoded fence, and
    // that is what lets the fence checks compare with the option's ASYNC. A scan keeps the decoded
    // fence.
    if ((how & SPQ_GROUP) && (ctg_flags & 0x80) && !(p.copy_kind & 1)) fence = FENCE_ASYNC;
    (r ? p.r_fence : p.l_fence) = fence;
}

// Keeps the raw LDEV block next to the decoded fields, because later status requests take their
// LDEV number from it and the volume size check its size and LDEV count. The MU# counts stored
// here are the limits for the MU# checks.
void pairvol_take_ldev(pairvol_t *pv, bool remote, const pprc_cmd_t &reply) {
    pairvol_t &p = *pv;
    const bool r = remote;
    getldev_reply_t g;
    getldev_decode(reply.blk.b, &g);
    (r ? p.r_ldev_blk : p.l_ldev_blk).load(reply.blk.b, sizeof p.l_ldev_blk);
    (r ? p.r_alpa : p.l_alpa) = g.alpa;
    (r ? p.r_hg_lun : p.l_hg_lun) = g.hg_lun;
    if (!r) {
        p.l_available = g.available;
        p.l_capacity = g.capacity;
    }
    (r ? p.r_slpr : p.l_slpr) = g.slpr;
    (r ? p.r_port_rsgid : p.l_port_rsgid) = g.port_rsgid;
    (r ? p.r_hgport_rsgid : p.l_hgport_rsgid) = g.hgport_rsgid;
    (r ? p.r_ldev_rsgid : p.l_ldev_rsgid) = g.ldev_rsgid;
    // When the reply has no virtual LDEV ID, the one stored earlier, for instance by a status
    // reply, stays in place.
    if (g.vldev_present) memcpy(r ? p.r_vldev_id : p.l_vldev_id, g.vldev_id, sizeof p.l_vldev_id);
    (r ? p.r_max_kliv_mu : p.l_max_kliv_mu) = reply.maxkliv;
    (r ? p.r_max_lrep_mu : p.l_max_lrep_mu) = reply.maxlrep;
    (r ? p.r_raid_type : p.l_raid_type) = reply.raidtype;
}

int req_showpair(grpctx_t *ctx, int i) { return status_group(ctx, i, false, false); }
int req_showpairp(grpctx_t *ctx, int i) { return status_group(ctx, i, false, true); }
int req_showpair_remote(grpctx_t *ctx, int i) { return status_group(ctx, i, true, false); }
int req_showpairp_remote(grpctx_t *ctx, int i) { return status_group(ctx, i, true, true); }
int req_getldev(grpctx_t *ctx, int i) { return ldev_group(ctx, i, false); }
int req_getldev_remote(grpctx_t *ctx, int i) { return ldev_group(ctx, i, true); }

int req_showpair_scan(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int ldev, int unit,
                      const char *cmd_name) {
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    addr_ctx(m.ctx, OP_SHOWPAIR, port, target, lun, mu, flags, unit);
    // Cut to 16 bits: 65541 would be sent as 5.
    m.ctx.ldev = (uint16_t)ldev;
    // The SLPR comes from the record, not from an argument, so a GETLDEV scan into the same record
    // has to run first for it to belong to this volume.
    m.ctx.slpr = (uint8_t)pv->l_slpr;
    m.ctx.fctbl = -1;
    put_tag(m.ctx, pv);
    int rc = frame_send(&m, cmd_name, "SHOWPAIR");
    if (rc < 0) return rc;
    showpair_status_t s;
    showpair_status_decode(m.ctx.blk.b, &s);
    // With how at 0 the fence stays as decoded, and the SSID, P-VOL address, copy rate and DKC
    // version in the record are not refreshed.
    pairvol_take_status(pv, false, s, m.ctx.regbyte, 0);
    return 0;
}

int req_getldev_scan(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int unit,
                     const char *cmd_name) {
    return ldev_addr(pv, port, target, lun, mu, flags, unit, cmd_name, true);
}

int req_getldev_addr(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int unit,
                     const char *cmd_name) {
    return ldev_addr(pv, port, target, lun, mu, flags, unit, cmd_name, false);
}

// One exchange per device, in group order. The result is 0 only if each device succeeded, so after
// a failure the group can hold a mix of new and old data.
int req_showpair_all(grpctx_t *ctx) { return each_device(ctx, req_showpair); }
int req_showpair_remote_all(grpctx_t *ctx) { return each_device(ctx, req_showpair_remote); }
int req_getldev_all(grpctx_t *ctx) { return each_device(ctx, req_getldev); }
int req_getldev_remote_all(grpctx_t *ctx) { return each_device(ctx, req_getldev_remote); }
