// SUSPPAIR (18, or 26 with a cascade Split-Marker): split one device of a
// group context in one of the split modes, in the local (L_CMD) and the
// remote (R_CMD) form; and SUSPPAIR/FORCEIOMODE (local form only).
#include <cstring>

#include "access/getldev.h"
#include "platform/byteorder.h"
#include "requests/pairreq.h"
#include "requests/pairside.h"

namespace {

// The SUSPPAIR command block.
constexpr uint8_t FUNC_SUSPEND = 0x63;
// Offsets into the command block. Neighbouring fields abut: the 12-byte serial at 4 ends at the
// SSID at 16, the 32-byte marker at 102 ends at SP_SUSP_MODE, and the 14-byte virtual LDEV
// identity at 136 ends at 150. A longer copy would overwrite the next field.
constexpr int SP_FUNC = 0, SP_KIND = 1, SP_LDEV_A = 2, SP_LDEV_B = 3, SP_SERIAL_A = 4, SP_SSID_A = 16,
              SP_SERIAL_B = 18, SP_SSID_B = 30, SP_LDEV_A_HI = 40, SP_MODE = 41, SP_SCOPE = 42, SP_IOM_SVOL = 43,
              SP_ADDR_A = 44, SP_ADDR_B = 48, SP_IOMODE = 54, SP_CTG16 = 90, SP_CTG8 = 93, SP_CTG_MODE = 94,
              SP_LREP_MODE = 95, SP_PACE = 96, SP_READ_MODE = 97, SP_DIFF_MODE = 98, SP_POOL = 99,
              SP_MARKER_MODE = 100, SP_MARKER_MU = 101, SP_MARKER = 102, SP_SUSP_MODE = 134, SP_VLDEV = 136,
              SP_VLDEV_LDEV = 150;
constexpr int ADDR_LEN = 4, SERIAL_LEN = 12, VLDEV_LEN = 14, MARKER_LEN = 32;
constexpr uint8_t KIND_ERROR = 1, KIND_SPLIT = 2;
[[maybe_unused]] constexpr uint8_t MODE_RW = 0x80, MODE_PT = 0x40, SCOPE_GROUP = 0x80, SCOPE_FORCE = 0x40, SCOPE_SWAP = 2,
                  SCOPE_BACK = 3, CTG_GROUP = 0x80, CTG_16 = 0x40, MARKER_MS = 0x40, MARKER_MSCAS = 0xC0,
                  IOM_SVOL = 0x40;
// These bits are tested in the pair's status, not written to the block: the first two in
// ctg_flags(), the last two in status_ext(). EXT_SUSP_BOTH covers two bits and has to be compared
// for equality, since a plain AND would also accept 0x80 alone.
constexpr uint8_t CTG_ASYNC = 0x80, CTG_MEMBER = 0x01, EXT_SUSP = 0x80, EXT_SUSP_BOTH = 0xC0;

// The three ways of naming the two volumes: as the pair status reported
// them, as the configuration gives them, or the S-VOL alone.
enum class Variant { Reported, Configured, SvolSide };

// Reported takes both volumes from the own side's view of the pair, Configured takes each volume
// from its own side, and SvolSide zeroes the first address and puts the own side into the second.
void put_addresses(uint8_t *b, Variant v, const pair_side_t &own, const pair_side_t &partner) {
    switch (v) {
    case Variant::Reported:
        pair_put_reported(b + SP_ADDR_A, own.pvol_port(), own.pvol_target(), own.pvol_lun());
        pair_put_reported(b + SP_ADDR_B, own.svol_port(), own.svol_target(), own.svol_lun());
        break;
    case Variant::Configured:
        pair_put_address(b + SP_ADDR_A, own);
        pair_put_address(b + SP_ADDR_B, partner);
        break;
    case Variant::SvolSide:
        memset(b + SP_ADDR_A, 0, ADDR_LEN);
        pair_put_address(b + SP_ADDR_B, own);
        break;
    }
}

void put_numbers(uint8_t *b, Variant v, const pair_side_t &own, const pair_side_t &partner) {
    const pairvol_t &pv = own.pv;
    switch (v) {
    case Variant::Reported:
        pair_put_serial(b + SP_SERIAL_A, own.serial());
        bo::put_be16(b + SP_SSID_A, (uint32_t)own.ssid_rep());
        pair_put_serial(b + SP_SERIAL_B, own.partner_serial());
        bo::put_be16(b + SP_SSID_B, (uint32_t)own.partner_ssid());
        // The P-VOL's LDEV number is split over two distant bytes: 0x1234 puts 0x34 at offset 2
        // and 0x12 at offset 40. For the S-VOL this function writes the low byte alone.
        b[SP_LDEV_A] = (uint8_t)own.pvol_ldev();
        b[SP_LDEV_A_HI] = (uint8_t)(own.pvol_ldev() >> 8);
        b[SP_LDEV_B] = (uint8_t)own.svol_ldev();
        break;
    case Variant::Configured:
        pair_put_serial(b + SP_SERIAL_A, own.serial());
        bo::put_be16(b + SP_SSID_A, (uint32_t)own.ssid_rep());
        // The pair record keeps its two halves under l_ and r_ names, so the partner of a remote
        // own side is the l_ half and the partner of a local one the r_ half.
        pair_put_serial(b + SP_SERIAL_B, own.remote ? pv.l_own_serial : pv.r_serial);
        bo::put_be16(b + SP_SSID_B, (uint32_t)(own.remote ? pv.l_ssid_rep : pv.r_ssid_rep));
        b[SP_LDEV_A] = own.first_ldev_lo();
        b[SP_LDEV_A_HI] = own.first_ldev_hi();
        b[SP_LDEV_B] = partner.first_ldev_lo();
        break;
    case Variant::SvolSide:
        // Clears 14 bytes, offsets 4 to 17: the serial number and the SSID behind it. This relies
        // on the two fields staying adjacent.
        memset(b + SP_SERIAL_A, 0, SERIAL_LEN + 2);
        pair_put_serial(b + SP_SERIAL_B, own.partner_serial());
        bo::put_be16(b + SP_SSID_B, (uint32_t)own.partner_ssid());
        b[SP_LDEV_A] = b[SP_LDEV_A_HI] = 0;
        b[SP_LDEV_B] = own.first_ldev_lo();
        break;
    }
}

// A first byte of 0 marks an absent identity. With only_present set it leaves the block untouched;
// without it the 14 bytes are copied whatever they hold, so callers that care test the byte first.
void put_vldev(uint8_t *b, const uint8_t *id, bool only_present) {
    if (!only_present || id[0] != 0) memcpy(b + SP_VLDEV, id, VLDEV_LEN);
}

// Serves both forms: remote selects whose view of the pair is used and which operation codes count
// for each mode bit. The block is filled in steps and pair_send's result is returned. Fields that
// no branch writes keep what pair_frame_init left in them.
int suspend(grpctx_t *g, int i, bool remote) {
    const pairopt_t *o = g->opt;
    pairvol_t &pv = g->devs[i];
    const pop_code_t op = o->op_code;
    const pair_side_t own = own_side(pv, remote), partner = partner_side(pv, remote);
    const bool lrep = pv.copy_kind & 1, rc_copy = !lrep;
    const bool async = own.ctg_flags() & CTG_ASYNC;
    const bool marker = o->flags & POPT_MARKER;
    // The flag is tested as well as the kind, so a kind left in the options without POPT_MARKER
    // has no effect. A kind 1 marker still travels under the ordinary opcode.
    const uint8_t opcode = marker && o->marker_kind == 2 ? OP_SUSPPAIR_MARKER : OP_SUSPPAIR;

    // While collecting, the device is only handed to pair_collect: no frame is built and
    // split_sent is not set here.
    if (g->collect) {
        pair_collect(g, i, own);
        return 0;
    }
    // A consistency group whose split needs the steps that follow it.
    if (((own.ctg_flags() & (CTG_ASYNC | CTG_MEMBER)) && !(own.status_ext() & EXT_SUSP)) ||
        (own.status_ext() & EXT_SUSP_BOTH) == EXT_SUSP_BOTH)
        g->split_sent = 1;

    pair_frame_t f{remote, {}, {}};
    pair_frame_init(f, *g, own, opcode, pair_first_case(*g, pv));
    uint8_t *b = wire_bytes(f.b());
    b[SP_FUNC] = FUNC_SUSPEND;

    // Split kind and mode bits.
    const bool forced = remote ? pop_in(op, {POP_SPLIT_FORCED, POP_SPLIT_RW_FORCED, POP_CASC_SPLIT_FORCED, POP_CASC_SPLIT_RW_FORCED})
                               : pop_in(op, {POP_SPLIT_FORCED, POP_SPLIT_RW_FORCED});
    // A forced split is sent as an error split unless the pair is an asynchronous remote copy:
    // POP_SPLIT_FORCED gives 1 on a pair without CTG_ASYNC and 2 on an asynchronous rc_copy pair.
    // POP_ESUSP gives 1 for both.
    b[SP_KIND] = op == POP_ESUSP || (forced && !(async && rc_copy)) ? KIND_ERROR : KIND_SPLIT;
    const bool rw = remote ? pop_in(op, {POP_SPLIT_RW, POP_SPLIT_RP, POP_SPLIT_RB, POP_CASC_SPLIT_RW, POP_CASC_SPLIT_RS,
                                         POP_CASC_SPLIT_RB})
                           : pop_in(op, {POP_SPLIT_RW, POP_SPLIT_RS, POP_SPLIT_RB});
    // Forced read-write codes set MODE_RW only under the condition that kept the kind above at
    // KIND_SPLIT; an error split goes out without it.
    const bool rw_forced =
        (remote ? pop_in(op, {POP_SPLIT_RW_FORCED, POP_CASC_SPLIT_RW_FORCED}) : op == POP_SPLIT_RW_FORCED) && async && rc_copy;
    b[SP_MODE] = (uint8_t)((rw || rw_forced ? MODE_RW : 0) | (op == POP_SPLIT_PT ? MODE_PT : 0));
    const bool copy_split = remote ? pop_in(op, {POP_COPY_SPLIT, POP_CASC_COPY_SPLIT}) : op == POP_COPY_SPLIT;
    // A copy split with no pace requested keeps the pair's own pace. Any other operation, or
    // POPT_PACE, sends the option's value.
    b[SP_PACE] = copy_split && !(o->flags & POPT_PACE) ? own.copy_pace() : o->pace;
    b[SP_READ_MODE] = o->svol_mode;

    // Consistency group.
    const uint8_t group = o->sel_mode == 1 ? SCOPE_GROUP : 0;
    // Group members carry the group number. With a 16-bit ID of 300 (0x012C), SP_CTG8 gets the low
    // byte 0x2C and SP_CTG16 gets 01 2C; if the whole group is selected, SP_CTG_MODE becomes 0x80
    // | 0x40 = 0xC0.
    if (rc_copy && (own.ctg_flags() & CTG_MEMBER)) {
        b[SP_CTG8] = (uint8_t)own.ctg_id();
        b[SP_SCOPE] = b[SP_CTG_MODE] = group;
        if (own.ctg16()) {
            b[SP_CTG_MODE] |= CTG_16;
            bo::put_be16(b + SP_CTG16, (uint32_t)own.ctg_id());
        }
    } else if (async) {
        // Reached by asynchronous pairs that the member branch did not take. The force bit also
        // needs ctqm() to be 0; a forced split of the whole group then gives 0xC0.
        b[SP_SCOPE] = (uint8_t)(group | (own.ctqm() == 0 && forced && rc_copy ? SCOPE_FORCE : 0));
    }

    // Reverse modes.
    if (remote ? pop_in(op, {POP_SPLIT_RP, POP_CASC_SPLIT_RS}) : op == POP_SPLIT_RS) b[SP_SCOPE] |= SCOPE_SWAP;
    // The reverse codes are ORed in because SP_SCOPE may already hold the group bit: this mode on
    // a whole group yields 0x83. One operation matches at most one of the two reverse tests.
    if (remote ? pop_in(op, {POP_SPLIT_RB, POP_CASC_SPLIT_RB}) : op == POP_SPLIT_RB) b[SP_SCOPE] |= SCOPE_BACK;

    // Options.
    if (o->flags & POPT_CREATEMODE) b[SP_DIFF_MODE] = o->create_mode;
    b[SP_LREP_MODE] = o->fq_mode;
    if (o->flags & POPT_POOLID) b[SP_POOL] = o->pool_id;
    b[SP_SUSP_MODE] = o->sm_mode;
    if (marker && (o->marker_kind == 1 || o->marker_kind == 2)) {
        b[SP_MARKER_MODE] = o->marker_kind == 1 ? MARKER_MS : MARKER_MSCAS;
        if (o->marker_kind == 2) b[SP_MARKER_MU] = (uint8_t)o->marker_mun;
        // At most 32 bytes, not necessarily NUL-terminated.
        memcpy(b + SP_MARKER, o->marker, strnlen(o->marker, MARKER_LEN));
    }

    // Virtual LDEV identity, addresses, serial numbers and LDEV numbers.
    const bool volside = o->flags & POPT_VOLSIDE;
    // Addresses and numbers are chosen separately because one case needs them to differ: a
    // local-only POP_SPLIT_RS addresses the S-VOL side but sends the reported numbers.
    Variant addr, nums;
    if (!remote) {
        const bool local_only = o->flags & POPT_LOCAL;
        if (local_only && op != POP_SPLIT_RS) {
            if (own.partner_vldev_id()[0]) {
                put_vldev(b, own.partner_vldev_id(), false);
                if (lrep) bo::put_be16(b + SP_VLDEV_LDEV, (uint32_t)own.svol_ldev());
            }
        } else if (!pop_in(op, {POP_SPLIT_RP, POP_SPLIT_RS, POP_SPLIT_RB})) {
            if (volside) {
                put_vldev(b, pv.r_vldev_id, true);
                // The two LDEV bytes keep the order they have in the stored GETLDEV block; no
                // conversion is made.
                memcpy(b + SP_VLDEV_LDEV, wire_bytes(pv.r_ldev_blk) + GETLDEV_LDEVS, 2);
            } else {
                put_vldev(b, pv.l_partner_vldev_id, false);
                if (lrep) bo::put_be16(b + SP_VLDEV_LDEV, (uint32_t)pv.l_svol_ldev);
            }
        }
        const bool svol_side = op == POP_SPLIT_RS || op == POP_SPLIT_RB;
        // The order of the tests decides: local-only wins over POP_SPLIT_RB, and a reverse mode
        // wins over POPT_VOLSIDE. A local-only POP_SPLIT_RB therefore goes out with Reported
        // addresses.
        addr = local_only && op != POP_SPLIT_RS ? Variant::Reported
               : svol_side             ? Variant::SvolSide
               : volside               ? Variant::Configured
                                       : Variant::Reported;
        nums = local_only ? Variant::Reported
               : svol_side ? Variant::SvolSide
               : volside   ? Variant::Configured
                           : Variant::Reported;
    } else {
        const bool cascade =
            pop_in(op, {POP_CASC_SPLIT_FORCED, POP_CASC_SPLIT, POP_CASC_SPLIT_RW, POP_CASC_COPY_SPLIT, POP_CASC_SPLIT_RW_FORCED});
        const bool reverse = pop_in(op, {POP_SPLIT_RP, POP_SPLIT_RS, POP_SPLIT_RB, POP_CASC_SPLIT_RS, POP_CASC_SPLIT_RB});
        // The listed cascade codes come here even with POPT_VOLSIDE set. Reverse codes match
        // neither branch and send no virtual identity.
        if (cascade || (!reverse && !volside)) {
            if (pv.r_partner_vldev_id[0]) {
                put_vldev(b, pv.r_partner_vldev_id, false);
                if (lrep) bo::put_be16(b + SP_VLDEV_LDEV, (uint32_t)pv.r_svol_ldev);
            }
        } else if (volside && !reverse) {
            if (pv.r_partner_vldev_id[0]) {
                put_vldev(b, pv.r_partner_vldev_id, false);
                if (lrep) memcpy(b + SP_VLDEV_LDEV, wire_bytes(pv.l_ldev_blk) + GETLDEV_LDEVS, 2);
            }
        }
        addr = nums = cascade ? Variant::Reported
                      : pop_in(op, {POP_SPLIT_RP, POP_SPLIT_RB, POP_CASC_SPLIT_RS, POP_CASC_SPLIT_RB}) ? Variant::SvolSide
                      : volside ? Variant::Configured
                                : Variant::Reported;
    }
    put_addresses(b, addr, own, partner);
    put_numbers(b, nums, own, partner);

    pair_put_session(b, *g, pv, remote);
    return pair_send(g, f, "SUSPPAIR");
}

int suspend_local(grpctx_t *g, int i) { return suspend(g, i, false); }
int suspend_remote(grpctx_t *g, int i) { return suspend(g, i, true); }

}  // namespace

int req_susppair(grpctx_t *ctx, int i) { return suspend(ctx, i, false); }
int req_susppair_remote(grpctx_t *ctx, int i) { return suspend(ctx, i, true); }
int req_susppair_all(grpctx_t *ctx) { return pair_each(ctx, suspend_local); }
int req_susppair_remote_all(grpctx_t *ctx) { return pair_each(ctx, suspend_remote); }

// Fills far less than suspend(): no split kind, mode or group byte is written, and collect is not
// consulted. The local attribute picks the variant: an S-VOL is named alone, otherwise the
// reported volumes are used and the partner's virtual identity is added when present.
int req_susppair_iomode(grpctx_t *ctx, int i) {
    const pairopt_t *o = ctx->opt;
    pairvol_t &pv = ctx->devs[i];
    const pair_side_t own = own_side(pv, false), partner = partner_side(pv, false);
    pair_frame_t f{false, {}, {}};
    pair_frame_init(f, *ctx, own, OP_SUSPPAIR, false);
    uint8_t *b = wire_bytes(f.b());
    b[SP_FUNC] = FUNC_SUSPEND;
    const bool svol = pv.l_attr == 1;
    b[SP_IOM_SVOL] = svol ? IOM_SVOL : 0;
    b[SP_IOMODE] = (uint8_t)o->iomd_mode;
    if (!svol) put_vldev(b, pv.l_partner_vldev_id, true);
    const Variant v = svol ? Variant::SvolSide : Variant::Reported;
    put_addresses(b, v, own, partner);
    put_numbers(b, v, own, partner);
    pair_put_session(b, *ctx, pv, false);
    return pair_send(ctx, f, "SUSPPAIR/FORCEIOMODE");
}
