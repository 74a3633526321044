// GETHARDDATA (204) and SETHARDDATA (203): the guard data of a volume.
#include "requests/guardreq.h"

#include <cstring>

#include "access/getldev.h"
#include "access/showpair.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/pairside.h"

namespace {

// The guard block (GETHARDDATA reply and SETHARDDATA parameters).
constexpr int GD_BSC = 0, GD_STLBA = 2, GD_ENLBA_LO = 8, GD_BSIZE = 12, GD_ENLBA_HI = 14, GD_MR = 16,
              GD_FIX_A = 20, GD_SR = 24, GD_SR_MODE = 28, GD_FIX_B = 29, GD_BR = 32, GD_FIX_C = 36, GD_BNM = 38,
              GD_CFEC = 40, GD_MNEC = 44, GD_SCEC = 48, GD_BNEC = 52, GD_GUARD_SET = 60, GD_GFLAGS = 61,
              GD_RFLAGS = 62, GD_RTIME = 64, GD_EM = 68, GD_SERIAL = 69;
// These bytes go out unchanged with each SETHARDDATA, at 20 to 23, 29 to 31 and 36 to 37, between
// the settings and without overlapping them.
constexpr uint8_t FIX_A[] = {1, 1, 3, 2}, FIX_B[] = {2, 15, 4}, FIX_C[] = {4, 4};
constexpr uint8_t SR_MODE_SHORT = 12, SR_MODE_LONG = 14, SR_SHORT = 0x10;
constexpr uint8_t BSC_ENABLED = 0xC0;   // bits 0x40 and 0x80: the block check is on
constexpr uint8_t DEVBYTE_NONE = 0xFF, F_LDEV_ADDRESSED = 0x20;
constexpr int32_t SERIAL_ANY = -1;

const char *cmd(const grpctx_t *g) { return g->cmd_name ? g->cmd_name : ""; }

// A 48-bit LBA as the block keeps the end LBA: bits 47..32 at hi, 31..0 at lo.
void put_split48(uint8_t *b, uint64_t v) {
    bo::put_be16(b + GD_ENLBA_HI, (uint32_t)(v >> 32));
    bo::put_be32(b + GD_ENLBA_LO, (uint32_t)v);
}
// Six bytes in a row, high part first, as the start LBA is kept: 0x123456789ABC is stored as 12 34
// 56 78 9A BC. The split form above puts 0x1234 at 14 and 0x56789ABC at 8.
void put48(uint8_t *p, uint64_t v) {
    bo::put_be16(p, (uint32_t)(v >> 32));
    bo::put_be32(p + 2, (uint32_t)v);
}

void text_at(char *dst, size_t n, const uint8_t *src) {
    // The source need not be terminated: at most n - 1 bytes are taken and a null is added. n must
    // be at least 1.
    size_t l = strnlen(reinterpret_cast<const char *>(src), n - 1);
    memcpy(dst, src, l);
    dst[l] = '\0';
}

// The context of a group device's request.
void dev_ctx(pprc_cmd_t &c, const pairvol_t &pv, uint8_t op) {
    c.opcode = op;
    memcpy(c.devname, pv.dev_name, frame_name_len(pv.dev_name, sizeof pv.dev_name - 1));
    c.serial = pv.l_serial;
    c.port = pv.l_port;
    c.targ = pv.l_target;
    c.lun = pv.l_lun;
    c.mu = pv.l_mu;
    // The LDEV number comes from the GETLDEV block saved in the record, so that block must have
    // been filled before a request is built.
    c.ldev = bo::get_be16(wire_bytes(pv.l_ldev_blk) + GETLDEV_LDEVS);
    c.flags = (uint8_t)(pv.copy_kind | F_LDEV_ADDRESSED);
    c.slpr = (uint8_t)pv.l_slpr;
    c.fctbl = pv.l_fctbl;
    c.unit = pv.l_unit;
    c.raidtype = pv.l_raid_type;
}

int getdata(lcmd_block_t &m, pairvol_t *pv, const char *name) {
    int rc = frame_exchange(&m, L_CMD, LCMD_SIZE);
    if (rc < 0) {
        log_printf("[%s] L_CMD(GETHARDDATA) ERROR :rc = %d\n", name, rc);
        return rc;
    }
    // The record is touched only after a good exchange. l_serial is then set from the reply's
    // block, while l_rsp_serial takes the serial of the reply's context.
    guard_take_reply(pv, m.ctx.blk.b);
    pv->l_ldev_masked = m.ctx.regbyte;
    pv->l_rsp_serial = m.ctx.serial;
    pv->l_rsp_unit = m.ctx.unit;
    return 0;
}

}  // namespace

void guard_take_reply(pairvol_t *pv, wire_cref blk) {
    const uint8_t *b = wire_bytes(blk);
    pv->guard_bsc_flags = b[GD_BSC];
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. Halves 1 and 2 give 0x100000002.
    pv->guard_stlba = (uint64_t)bo::get_be16(b + GD_STLBA) << 32 | bo::get_be32(b + GD_STLBA + 2);
    pv->guard_enlba = (uint64_t)bo::get_be16(b + GD_ENLBA_HI) << 32 | bo::get_be32(b + GD_ENLBA_LO);
    pv->guard_bsize = b[GD_BSIZE];
    pv->guard_mr_flags = b[GD_MR];
    pv->guard_sr_flags = b[GD_SR];
    pv->guard_br_flags = b[GD_BR];
    pv->guard_bnm = b[GD_BNM];
    pv->guard_cfec = (int32_t)bo::get_be32(b + GD_CFEC);
    pv->guard_mnec = (int32_t)bo::get_be32(b + GD_MNEC);
    pv->guard_scec = (int32_t)bo::get_be32(b + GD_SCEC);
    pv->guard_bnec = (int32_t)bo::get_be32(b + GD_BNEC);
    pv->guard_flags = b[GD_GFLAGS];
    pv->guard_rflags = b[GD_RFLAGS];
    pv->guard_rtime = (int32_t)bo::get_be32(b + GD_RTIME);
    pv->guard_em = b[GD_EM];
    // The next request for this device carries this serial, because dev_ctx reads l_serial.
    pv->l_serial = (int32_t)bo::get_be32(b + GD_SERIAL);
    text_at(pv->l_pair_group, sizeof pv->l_pair_group, b + SHOWPAIR_PAIR_GROUP);
    text_at(pv->l_pair_dev, sizeof pv->l_pair_dev, b + SHOWPAIR_PAIR_DEV);
    text_at(pv->l_dev_file, sizeof pv->l_dev_file, b + SHOWPAIR_DEV_FILE);
}

int req_getharddata(grpctx_t *ctx, int i) {
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    // i is not checked here, so it must be a valid device index of the group.
    dev_ctx(m.ctx, ctx->devs[i], OP_GETHARDDATA);
    return getdata(m, &ctx->devs[i], cmd(ctx));
}

int req_getharddata_scan(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int ldev, int unit,
                         const char *cmd_name) {
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    pprc_cmd_t &c = m.ctx;
    c.opcode = OP_GETHARDDATA;
    c.serial = SERIAL_ANY;
    c.port = port;
    c.targ = target;
    c.lun = lun;
    c.mu = mu;
    c.ldev = (uint16_t)ldev;
    c.flags = (uint8_t)(flags | F_LDEV_ADDRESSED);
    c.slpr = (uint8_t)pv->l_slpr;
    c.fctbl = SERIAL_ANY;
    c.unit = unit;
    c.raidtype = DEVBYTE_NONE;
    // A tag of -1 means none. The flag is added after c.flags was assigned above, which would
    // otherwise wipe it.
    if (pv->tag != -1) {
        c.flags |= PPRC_F_TAG;
        pprc_set_tag(&c, pv->tag);
    }
    // The tag is used up even if the exchange then fails. As 0 is not -1, a second call would send
    // tag 0, so the caller sets the tag before each call.
    pv->tag = 0;
    return getdata(m, pv, cmd_name ? cmd_name : "");
}

int req_setharddata(grpctx_t *ctx, int i) {
    const pairopt_t *o = ctx->opt;
    pairvol_t &pv = ctx->devs[i];
    lcmd_block_t m;
    memset(&m, 0, sizeof m);
    dev_ctx(m.ctx, pv, OP_SETHARDDATA);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    // Settings without an option are filled from the record, so the device's guard data must have
    // been read with req_getharddata beforehand.
    const uint32_t f = o->flags;
    b[GD_BSC] = (f & POPT_VCF) ? o->vcf_flags : pv.guard_bsc_flags;
    put48(b + GD_STLBA, (f & POPT_LBA) ? (uint64_t)o->slba : pv.guard_stlba);
    put_split48(b, (f & POPT_LBA) ? o->elba : pv.guard_enlba);
    b[GD_BSIZE] = (f & POPT_BLKSIZE) ? o->blk_size : pv.guard_bsize;
    b[GD_MR] = (f & POPT_VMF) ? o->vmf_flags : pv.guard_mr_flags;
    memcpy(b + GD_FIX_A, FIX_A, sizeof FIX_A);
    b[GD_SR] = (f & POPT_VSF) ? o->vsf_flags : pv.guard_sr_flags;
    // Derived from the SR byte just chosen, whether it came from the option or the record: bit
    // 0x10 set gives 12, clear gives 14.
    b[GD_SR_MODE] = (b[GD_SR] & SR_SHORT) ? SR_MODE_SHORT : SR_MODE_LONG;
    memcpy(b + GD_FIX_B, FIX_B, sizeof FIX_B);
    b[GD_BR] = (f & POPT_VBF) ? o->vbf_flags : pv.guard_br_flags;
    memcpy(b + GD_FIX_C, FIX_C, sizeof FIX_C);
    b[GD_BNM] = (f & POPT_CHKBITS) ? o->chk_bits : pv.guard_bnm;
    const bool guard = f & POPT_GUARD;
    // Unlike the settings above, guarding does not fall back to the record: without the option the
    // set mark, the flags and the retention time are all 0.
    b[GD_GUARD_SET] = guard ? 1 : 0;
    b[GD_GFLAGS] = guard ? o->guard_type : 0;
    bo::put_be32(b + GD_RTIME, guard ? (uint32_t)o->rtime : 0);

    // The merged values are tested, so a block check already on in the record is refused too when
    // the size ends up 0.
    if ((b[GD_BSC] & BSC_ENABLED) && b[GD_BSIZE] == 0) return EX_ERANGE;
    // A flag blocks the change when it is set now, is under retention and is missing from the new
    // value. Current 3, retained 2, new 1 leaves 2 and is refused; new 3 leaves 0 and passes.
    if (guard && (pv.guard_flags & pv.guard_rflags & (uint8_t)~o->guard_type)) {
        log_printf("[%s] Retention time is left. :R-time=%d, (DRflag=%x,inputflag=%x)\n", cmd(ctx), pv.guard_rtime,
                   pv.guard_rflags, o->guard_type);
        return EX_EPRORT;
    }
    pair_put_session(b, *ctx, pv, false);
    // This comes after the checks, so a run that sends nothing still reports the same refusals.
    if (f & POPT_NOSEND) return 0;
    int rc = frame_send(&m, cmd(ctx), "SETHARDDATA");
    return rc < 0 ? rc : 0;
}
