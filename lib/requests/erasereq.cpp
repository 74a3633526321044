// ERASEPAIR (19): dissolve the pair of one device of a group context (both
// volumes to simplex, or the S-VOL alone), in the local (L_CMD) and the
// remote (R_CMD) form.
#include <cstring>

#include "platform/byteorder.h"
#include "requests/pairreq.h"
#include "requests/pairside.h"

namespace {

// The ERASEPAIR command block: the high byte of the first LDEV number at 33
// and the addresses at 36..43, unlike CREATEPAIR and SUSPPAIR.
constexpr uint8_t FUNC_ERASE = 0x64;
// Each serial number takes 12 bytes with its SSID in the two right behind it: 4..15 and 16..17 for
// A, 18..29 and 30..31 for B. The S-VOL form relies on this when it clears serial and SSID of A in
// one memset.
constexpr int EP_FUNC = 0, EP_KIND = 1, EP_LDEV_A = 2, EP_LDEV_B = 3, EP_SERIAL_A = 4, EP_SSID_A = 16,
              EP_SERIAL_B = 18, EP_SSID_B = 30, EP_SCOPE = 32, EP_LDEV_A_HI = 33, EP_ADDR_A = 36, EP_ADDR_B = 40,
              EP_CTG16 = 46, EP_CTG8 = 48, EP_CTG_MODE = 49, EP_FORCE = 74, EP_VLDEV = 136, EP_VLDEV_LDEV = 150;
constexpr int ADDR_LEN = 4, SERIAL_LEN = 12, VLDEV_LEN = 14;
constexpr uint8_t KIND_SIMPLEX = 0, KIND_SVOL = 0x40, SCOPE_GROUP = 0x40, CTG_GROUP = 0x80, CTG_16 = 0x40;
constexpr uint8_t CTG_ASYNC = 0x80, CTG_MEMBER = 0x01;

// One body builds both forms; remote chooses the sides and the few fields that differ. Returns the
// result of pair_send, or 0 when the device was only collected.
int erase(grpctx_t *g, int i, bool remote) {
    const pairopt_t *o = g->opt;
    pairvol_t &pv = g->devs[i];
    const pair_side_t own = own_side(pv, remote), partner = partner_side(pv, remote);
    // The cascade delete counts as a full dissolve only in the remote form; in the local form it
    // takes the S-VOL branch below.
    const bool simplex = remote ? pop_in(o->op_code, {POP_DELETE, POP_CASC_DELETE}) : o->op_code == POP_DELETE;
    // Bit 0 of copy_kind splits the devices in two kinds, and only those with the bit clear set
    // split_sent or fill the consistency-group id and mode.
    const bool lrep = pv.copy_kind & 1, rc_copy = !lrep;
    const uint8_t flags = own.ctg_flags();

    // In collect mode the device is handed to pair_collect and no frame is built or sent here. The
    // return comes before split_sent is touched, so a collected device does not set it.
    if (g->collect) {
        pair_collect(g, i, own);
        return 0;
    }
    if (rc_copy && (flags & (CTG_ASYNC | CTG_MEMBER))) g->split_sent = 1;

    pair_frame_t f{remote, {}, {}};
    pair_frame_init(f, *g, own, OP_ERASEPAIR, pair_first_case(*g, pv));
    uint8_t *b = wire_bytes(f.b());
    b[EP_FUNC] = FUNC_ERASE;
    b[EP_KIND] = simplex ? KIND_SIMPLEX : KIND_SVOL;
    b[EP_SCOPE] = 0;

    // Consistency group.
    if (flags & (CTG_ASYNC | CTG_MEMBER)) {
        // A device with CTG_ASYNC but not CTG_MEMBER, or one with the lrep bit, skips the id and
        // mode and gets only the scope byte below.
        if (rc_copy && (flags & CTG_MEMBER)) {
            b[EP_CTG_MODE] = o->sel_mode == 1 && own.ctqm() ? CTG_GROUP : 0;
            b[EP_CTG8] = (uint8_t)own.ctg_id();
            // A wide id goes out twice: 300 (0x012C) puts 0x2C at EP_CTG8 and 01 2C at EP_CTG16.
            // CTG_16 is ORed in after the mode byte is assigned, so CTG_GROUP survives beside it.
            if (own.ctg16()) {
                b[EP_CTG_MODE] |= CTG_16;
                bo::put_be16(b + EP_CTG16, (uint32_t)own.ctg_id());
            }
        }
        b[EP_SCOPE] = o->sel_mode == 1 ? SCOPE_GROUP : 0;
    }
    b[EP_FORCE] = o->force_mode;

    // Virtual LDEV identity and addresses.
    if (simplex) {
        // A first byte of 0 means there is no virtual identity, and the field then keeps what the
        // frame started with.
        if (own.partner_vldev_id()[0]) {
            memcpy(b + EP_VLDEV, own.partner_vldev_id(), VLDEV_LEN);
            if (lrep) bo::put_be16(b + EP_VLDEV_LDEV, (uint32_t)own.svol_ldev());
        }
        pair_put_reported(b + EP_ADDR_A, own.pvol_port(), own.pvol_target(), own.pvol_lun());
        pair_put_reported(b + EP_ADDR_B, own.svol_port(), own.svol_target(), own.svol_lun());
    } else {
        // The S-VOL form describes the device itself in the B fields. The A address is filled from
        // the partner only in the remote form and cleared in the local one.
        if (own.vldev_id()[0]) memcpy(b + EP_VLDEV, own.vldev_id(), VLDEV_LEN);
        pair_put_address(b + EP_ADDR_B, own);
        if (remote) pair_put_address(b + EP_ADDR_A, partner);
        else memset(b + EP_ADDR_A, 0, ADDR_LEN);
    }

    // Serial numbers and LDEV numbers.
    if (simplex) {
        pair_put_serial(b + EP_SERIAL_A, own.serial());
        bo::put_be16(b + EP_SSID_A, (uint32_t)own.ssid_rep());
        pair_put_serial(b + EP_SERIAL_B, own.partner_serial());
        bo::put_be16(b + EP_SSID_B, (uint32_t)own.partner_ssid());
        b[EP_LDEV_A] = (uint8_t)own.pvol_ldev();
        b[EP_LDEV_A_HI] = (uint8_t)(own.pvol_ldev() >> 8);
        b[EP_LDEV_B] = (uint8_t)own.svol_ldev();
    } else {
        // Only the local form without POPT_LOCAL names the A serial and SSID; otherwise all 14
        // bytes are zero.
        if (!remote && !(o->flags & POPT_LOCAL)) {
            pair_put_serial(b + EP_SERIAL_A, pv.r_serial);
            bo::put_be16(b + EP_SSID_A, (uint32_t)pv.r_ssid_rep);
        } else {
            memset(b + EP_SERIAL_A, 0, SERIAL_LEN + 2);
        }
        // The serial and the SSID below must be picked by the same conditions, or they would
        // describe two different units.
        pair_put_serial(b + EP_SERIAL_B, remote ? pv.r_partner_serial : (o->flags & POPT_LOCAL) ? pv.l_partner_serial
                                                                                                   : pv.r_partner_serial);
        bo::put_be16(b + EP_SSID_B, (uint32_t)(remote ? pv.r_partner_ssid : (o->flags & POPT_LOCAL) ? pv.l_partner_ssid
                                                                                                     : pv.r_partner_ssid));
        b[EP_LDEV_A] = remote ? partner.first_ldev_lo() : 0;
        b[EP_LDEV_A_HI] = own.first_ldev_hi();
        b[EP_LDEV_B] = own.first_ldev_lo();
    }

    pair_put_session(b, *g, pv, remote);
    return pair_send(g, f, "ERASEPAIR");
}

// These wrappers fix the remote argument, giving pair_each a function of context and index alone.
int erase_local(grpctx_t *g, int i) { return erase(g, i, false); }
int erase_remote(grpctx_t *g, int i) { return erase(g, i, true); }

}  // namespace

int req_erasepair(grpctx_t *ctx, int i) { return erase(ctx, i, false); }
int req_erasepair_remote(grpctx_t *ctx, int i) { return erase(ctx, i, true); }
int req_erasepair_all(grpctx_t *ctx) { return pair_each(ctx, erase_local); }
int req_erasepair_remote_all(grpctx_t *ctx) { return pair_each(ctx, erase_remote); }
