// The block exchange of the command-device protocol (write the device block,
// read the reply, check it, fail over to an alternate device) and the
// port-flag read that uses it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "access/blockio.h"
#include "access/cmddev.h"
#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/portname.h"
#include "access/unit.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"

// Sends a command image to a unit's command device and takes the reply, moving through the unit's
// device entries until one answers acceptably. blk_exchange drives the steps, which share the
// descriptor in the unit record, and callers supply check and accept callbacks, as the port-flag
// read does. The alternate search starts after entry e and tries klivread twice on each entry. On
// success the new device is already open; when no entry follows e, *rc keeps the caller's earlier
// error.
cmddev_ent_t *blk_next_alternate(cmddev_ent_t *e, const unit_ref_t &un, const char *who, int *rc) {
    for (;;) {
        e = cmddev_next(e, un.idx);
        if (!e) return nullptr;
        for (int k = 0; k < 2; k++) {
            *rc = klivread(e);
            if (*rc == 0) return e;
        }
        log_printf("%s():This device is not for sending a command.:%s\n", who, e->devfile);
    }
}

// ---- One block exchange ------------------------------------------------------------------

namespace {

// STEP_REJECTED ends the exchange with the device's own answer, while STEP_FAILED sends
// blk_exchange on to the next alternate.
enum step_t { STEP_OK, STEP_REJECTED, STEP_FAILED };

// A failed step: the floating block address is given back and the device closed.
void release_unit(const unit_ref_t &un) {
    klivrelownlba(un.idx, blk_dev_name(un));
    blk_close_unit(un.idx);
}

// The serving command device: the unit's open descriptor, or entry e opened
// now (klivread). STEP_FAILED with *result when it would not open.
step_t pick_serving(const unit_ref_t &un, cmddev_ent_t *e, int64_t *fd, int *result) {
    *fd = un.rec->fd;
    // With the unit already open, e is not used here and may be null.
    if (*fd != UNIT_FD_CLOSED) return STEP_OK;
    *result = klivread(e);
    *fd = un.rec->fd;
    return *result == 0 ? STEP_OK : STEP_FAILED;
}

// cmd_lba counts 512-byte blocks, so address 100 seeks to byte 51200.
bool seek_block(int64_t fd, const unit_ref_t &un) {
    return klivcmddevlseek(fd, un.rec->cmd_lba * 512, 0, un.idx) == 0;
}

// Writes the block image at the command block address. STEP_REJECTED: the
// device refused the command (its check-condition reply is in io).
step_t write_block(const blk_exchange_t *x, cmddev_ent_t *e, int64_t fd, int retry, uint8_t *io, int *result) {
    const unit_ref_t &un = x->un;
    if (!seek_block(fd, un)) {
        blk_syserr("#SetFilePointer", __LINE__);
        if (x->seek_names_device)
            log_printf("%s():cannot seek to command blk: %s\n", x->who, blk_dev_name(un));
        else
            log_printf("%s():cannot seek to command blk\n", x->who);
        release_unit(un);
        if (x->seek_fail_keeps_entry && e) un.rec->cur_cmddev = e;
        *result = EX_CMDIOE;
        return STEP_FAILED;
    }
    if (x->trace_wsize && dg_tracing()) dg_trace(5, TRC_CAT_COMMON, TRC_END, "[KLIVWRRD] writesize:%d\n", x->wsize);
    // The image is copied because the reply later overwrites io; x->img stays intact for error
    // dumps and for sending again to an alternate.
    memcpy(io, x->img, CMDBLK_SIZE);
    // A write longer than one block is padded with zeros, so stale bytes of the shared buffer do
    // not reach the device.
    if (x->wsize > CMDBLK_SIZE) memset(io + CMDBLK_SIZE, 0, (size_t)(x->wsize - CMDBLK_SIZE));
    // Only a full-length write counts; a short one takes the error path.
    if (writewtoc(fd, io, x->wsize, un.idx, retry) == x->wsize) return STEP_OK;
    // Tracing may change errno, which blk_syserr and the EINVAL test below still depend on.
    int en = errno;
    cmdblk_trace_error(x->img, x->who);
    errno = en;
    blk_syserr("write", __LINE__);
    log_printf("%s():cannot write to command blk\n", x->who);
    // EINVAL is taken as the device's refusal. The unit stays open and *result is left alone,
    // since blk_exchange returns EX_CMDRJE for it.
    if (en == EINVAL) {
        cmdblk_log_dump(x->img, x->who);
        return STEP_REJECTED;
    }
    release_unit(un);
    *result = EX_CMDIOE;
    return STEP_FAILED;
}

// Reads the reply block back into io.
step_t read_block(const blk_exchange_t *x, int64_t fd, int retry, uint8_t *io, int *result) {
    const unit_ref_t &un = x->un;
    cmdblk_trace_sent(x->img, x->who);
    // The write moved the file position, and the reply is read from the same block address.
    if (!seek_block(fd, un)) {
        blk_syserr("#SetFilePointer", __LINE__);
        log_printf("%s():cannot seek to command blk\n", x->who);
        release_unit(un);
        *result = EX_CMDIOE;
        return STEP_FAILED;
    }
    if (readwtoc(fd, io, CMDBLK_SIZE, un.idx, retry) == CMDBLK_SIZE) return STEP_OK;
    int en = errno;
    blk_syserr("read", __LINE__);
    log_printf("%s():cannot read from command blk\n", x->who);
    char title[64];
    snprintf(title, sizeof title, "%s(read)", x->who);
    // With this flag set every failure is dumped here; without it only EINVAL is, below. Either
    // way a failure is dumped at most once.
    if (x->dump_every_read_failure) cmdblk_log_dump(x->img, title);
    if (en == EINVAL) {
        if (!x->dump_every_read_failure) cmdblk_log_dump(x->img, title);
        return STEP_REJECTED;
    }
    release_unit(un);
    *result = EX_CMDIOE;
    return STEP_FAILED;
}

// After a failed try: the next alternate command device of the unit, or null.
cmddev_ent_t *fail_over(const blk_exchange_t *x, cmddev_ent_t *e, int *result) {
    // Most failed steps have already released the unit; the test avoids giving the block address
    // back and closing a second time.
    if (x->un.rec->fd != UNIT_FD_CLOSED) release_unit(x->un);
    return blk_next_alternate(e, x->un, x->who, result);
}

}  // namespace

// Returns 0 once accept has run, EX_CMDRJE on a refusal, otherwise the last error after the
// alternates run out. A write-only exchange reports every such failure as EX_CMDIOE.
int blk_exchange(const blk_exchange_t *x, pprc_cmd_t *c) {
    const unit_ref_t &un = x->un;
    if (!un) return EX_CMDIOE;
    uint8_t *io = cmd_iobuf();
    cmddev_ent_t *e = cmddev_next(nullptr, un.idx);
    int retry = 0;
    int result = EX_CMDIOE;
    for (;;) {
        int64_t fd = UNIT_FD_CLOSED;
        // Nothing is open and no entry is left to open, so pick_serving must not be reached with a
        // null e.
        if (un.rec->fd == UNIT_FD_CLOSED && !e) return x->write_only ? EX_CMDIOE : result;
        step_t st = pick_serving(un, e, &fd, &result);
        if (st == STEP_OK) st = write_block(x, e, fd, retry, io, &result);
        // No reply is read in this mode: check is skipped and accept must cope with a null block.
        if (st == STEP_OK && x->write_only) {
            x->accept(x->ctx, nullptr);
            blk_mark_current(e, un);
            return 0;
        }
        if (st == STEP_OK) st = read_block(x, fd, retry, io, &result);
        if (st == STEP_OK) {
            int rc = x->check(x->ctx, io);
            if (rc == 0) {
                x->accept(x->ctx, io);
                blk_mark_current(e, un);
                return 0;
            }
            // A reply that fails its check counts against the device, so it is closed and an
            // alternate is tried. rc is what the caller gets if no further entry exists.
            release_unit(un);
            result = rc;
            st = STEP_FAILED;
        }
        // A refusal is an answer to the command itself, so no alternate is tried.
        if (st == STEP_REJECTED) {
            blk_cc_reply(c, io, un);
            return EX_CMDRJE;
        }
        e = fail_over(x, e, &result);
        if (!e) return x->write_only ? EX_CMDIOE : result;
        // From the second device on, the reads and writes are told that this is a retry.
        retry = 1;
    }
}

// ---- Port flags -------------------------------------------------------------------------

namespace {

// Reaches both callbacks through blk_exchange_t's untyped ctx; it lives on the caller's stack for
// the length of the exchange.
struct portflag_ctx {
    pprc_cmd_t *c;
    unit_ref_t un;
    bool mx;
    int hlen, plen;
    int pslot;
};

// The reply must echo the request's port with target 0xFF, LU 0 and no mark. A nonzero return
// makes blk_exchange close this device and try the next.
int portflag_check(void *p, const uint8_t *io) {
    auto *x = static_cast<portflag_ctx *>(p);
    const pprc_cmd_t *c = x->c;
    hdr_echo_t e;
    hdr_echo_decode(io, x->mx, &e);
    if (!(e.port == c->port && e.target == 0xFF && e.lu == 0 && e.mark == HDR_MARK_NONE)) {
        log_printf("klivgetportflag():This device is not a pair control device.:%s (%d,%d,%d):%d\n",
                   blk_dev_name(x->un), e.port, e.target, e.lu, e.mark);
        cmdblk_trace_error(io, "klivgetportflag");
        return EX_OPTINV;
    }
    getldev_reply_t gl;
    getldev_decode(io + x->hlen, &gl);
    if (gl.ldev_count > GETLDEV_MAX_LDEVS) {
        if (dg_tracing())
            dg_trace(4, TRC_CAT_COMMON, TRC_END, "klivgetportflag():LDEV total num is %d. (%d,%d,%d): %d\n",
                     (int)gl.ldev_count, e.port, e.target, e.lu, e.mark);
        log_printf("klivgetportflag():Received data conflicts with parameters.:%d\n", 13);
        cmdblk_trace_error(io, "klivgetportflag");
        return EX_OPTINV;
    }
    return 0;
}

// Runs only after portflag_check returned 0, and io is never null because this exchange is not
// write-only.
void portflag_accept(void *p, const uint8_t *io) {
    auto *x = static_cast<portflag_ctx *>(p);
    getldev_reply_t gl;
    getldev_decode(io + x->hlen, &gl);
    if (dg_tracing())
        dg_trace(5, TRC_CAT_COMMON, TRC_END, "[KLIVGETPORTFLAG] send RAID command and receive value normally: %d %s %d\n",
                 x->plen, blk_dev_name(x->un), gl.alpa);
    x->c->blk.b.load(io + x->hlen, (size_t)x->plen);
    cmdblk_trace_reply(io, "klivgetportflag(out)");
    // Filling the slot lets later calls for this port return without an exchange, as long as the
    // value is not -1.
    x->un.rec->port_flags[x->pslot] = gl.alpa;
}

}  // namespace

int klivgetportflag(pprc_cmd_t *c, int) {
    return klivgetportflag_unit(c, unit_ref_idx(c->unit));
}

// Reads a port's flag word once and keeps it in the unit record. On a kept value it returns 0 and
// leaves c's block untouched.
int klivgetportflag_unit(pprc_cmd_t *c, const unit_ref_t &un) {
    if (!un) return EX_ENOUNT;
    const int idx = un.idx;
    int16_t *pf = un.rec->port_flags;
    // Ports from 10000 up share slots with the low ones: 10005 and 5 both give slot 5. A negative
    // port uses slot 0.
    int pslot = (c->port < 0 ? 0 : c->port % 10000);
    if (pslot > 255) {
        // No flag word exists for this port: the command cannot be addressed.
        log_printf("klivwrrd: Invalid port No. is used.(%d) TARGID:%d LUN:%d\n", c->port, c->targ, c->lun);
        return EX_INVARG;
    }
    // -1 marks a slot not read yet.
    if (pf[pslot] != -1) return 0;
    if (c->port > 31 && un.rec->gen < 2) {
        log_printf("klivwrrd: Invalid port No. is used.(%s) TARGID:%d LUN:%d\n", blk_port_name(c->port, idx), c->targ,
                   c->lun);
        return EX_INVARG;
    }
    bool mx = un.rec->mixport != 0;
    if (!mx && c->port >= 10000) {
        log_printf("Not Support MXPORT in this RAID/WB:id=%d seqnum=%d\n", idx, un.serial());
        return EX_ENOSUP;
    }
    // The header takes 12 bytes on a mixport unit and 8 otherwise; hlen and plen must match the
    // form hdr_portflag writes, as both callbacks use them to find the payload.
    portflag_ctx ctx{c, un, mx, mx ? 12 : 8, mx ? CMDBLK_PAYLOAD_MX : CMDBLK_PAYLOAD, pslot};
    uint8_t img[CMDBLK_SIZE];
    memset(img, 0, sizeof img);
    hdr_portflag(img, c, mx);
    c->blk.b.store(img + ctx.hlen, (size_t)ctx.plen);
    // Zeroing leaves write_only and the optional trace and dump switches off.
    blk_exchange_t x{};
    x.un = un;
    x.who = "klivgetportflag";
    x.img = img;
    x.wsize = CMDBLK_SIZE;
    x.check = portflag_check;
    x.accept = portflag_accept;
    x.ctx = &ctx;
    return blk_exchange(&x, c);
}

