// Block I/O of command devices, the port-flag read and the release of a
// floating command block address.
#include "access/blockio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "access/cmddev.h"
#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/portname.h"
#include "access/unit.h"
#include "platform/byteorder.h"
#include "platform/errrec.h"
#include "platform/excodes.h"
#include "platform/identblk.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/sctl.h"
#include "platform/sklivmp.h"

namespace {

const char MODULE[] = "klivpprc";

// These four functions and ip_inq_none stand in while no IP client is installed. Open fails with
// ENXIO, the descriptor calls fail with EBADF and inquiry gives null, so the callers take their
// ordinary error paths without testing for a missing client.
int64_t ip_open_none(const char *, int) {
    errno = ENXIO;
    return -1;
}
int ip_close_none(int64_t) {
    errno = EBADF;
    return -1;
}
int ip_lseek_none(int64_t, int64_t, int) {
    errno = EBADF;
    return -1;
}
int ip_wtrd_none(int, int64_t, void *, int, int) {
    errno = EBADF;
    return -1;
}
inqinfo_t *ip_inq_none(const char *) { return nullptr; }

const ipcmd_ops_t IP_NONE = {ip_open_none, ip_close_none, ip_lseek_none, ip_wtrd_none, ip_inq_none};
ipcmd_ops_t g_ip = IP_NONE;
sdev_inq_fn g_sdev_inq = nullptr;

// IP command-device descriptors are negative (-1024..-2).
bool fd_is_ip(int64_t fd) { return fd <= -2; }   // not a result code: IP devices' descriptors are -1024..-2

// Shared by its users, so the content lasts only until the next exchange fills it. Code that needs
// the block afterwards keeps its own copy, as klivrelownlba does for its dumps.
alignas(512) uint8_t g_iobuf[8192];

// Dumps never show the login's secrets.
int trace_dump(unsigned level, const void *blk, int len, const char *title) {
    // Blanked only for a trace that shows a dump of this level.
    if (!dg_tracing() || level > __atomic_load_n(&dg_trace_ctl()->level, __ATOMIC_RELAXED)) return 0;
    // Blanking is done on a copy, so the block that goes to the device keeps its real content. The
    // copy holds CMDBLK_SIZE bytes, which is therefore the limit for len.
    uint8_t shown[CMDBLK_SIZE];
    cmdblk_redact(static_cast<const uint8_t *>(blk), len, shown);
    dg_trace(100 + level, TRC_CAT_COMMON, TRC_END, title, shown, len);
    return 0;
}

}  // namespace

uint8_t *cmd_iobuf() { return g_iobuf; }

int cmdblk_trace_reply(const void *blk, const char *title) { return trace_dump(6, blk, CMDBLK_SIZE, title); }
int cmdblk_trace_error(const void *blk, const char *title) { return trace_dump(1, blk, CMDBLK_SIZE, title); }
int cmdblk_trace_sent(const void *blk, const char *title) { return trace_dump(8, blk, CMDBLK_SIZE, title); }
int cmdblk_trace_ident(const void *blk, const char *title) {
    // An identification block, not a request: nothing to blank.
    if (dg_tracing()) dg_trace(101, TRC_CAT_COMMON, TRC_END, title, (const uint8_t *)blk + IDENT_OFF_SERIAL,
                                CMDBLK_SIZE - (int)IDENT_OFF_SERIAL);
    return 0;
}
// Unlike the traces this does not depend on tracing being on.
int cmdblk_log_dump(const void *blk, const char *title) {
    uint8_t shown[CMDBLK_SIZE];
    cmdblk_redact(static_cast<const uint8_t *>(blk), CMDBLK_SIZE, shown);
    dg_hexdump(1, title, shown, CMDBLK_SIZE);
    return 0;
}

void blockio_set_ipcmd_ops(const ipcmd_ops_t *ops) { g_ip = ops ? *ops : IP_NONE; }
void blockio_set_sdev_inq(sdev_inq_fn fn) { g_sdev_inq = fn; }

int cmd_ident_lba() { return CMD_IDENT_LBA + get_cfg_inst_no(); }

// The added 1 keeps instance 0 apart from no instance: unset gives 0x8000, instance 0 gives
// 0x8001.
int cmd_default_lba() { return CMD_DEFAULT_LBA + (is_inst_set() ? get_inst_no() + 1 : 0); }

int64_t cmddev_ipopen(const char *name, int mode, int) { return g_ip.open(name, mode); }

int64_t klivcmddevopen(const char *name, int, int) {
    if (name_is_ipcmd(name)) return cmddev_ipopen(name, 2, 0);
    return sctl_open(name);
}

// The closed value -1 has to be caught first, since fd_is_ip does not cover it and it would go to
// sctl_close.
void klivcmddevclose(int64_t fd, int) {
    if (fd == -1) return;
    if (fd_is_ip(fd))
        g_ip.close(fd);
    else
        sctl_close(fd);
}

int klivcmddevlseek(int64_t fd, int32_t offset, int, int) {
    // The offset is in bytes from the start of the device. Both kinds of positioning are folded
    // into 0 or -1, because callers test for a non-zero result.
    int rc = fd_is_ip(fd) ? g_ip.lseek(fd, offset, 0) : sctl_lseek(fd, offset);
    return rc < 0 ? -1 : 0;
}

namespace {

int timed_wtrd(int dir, int64_t fd, void *buf, int32_t count, int retry) {
    tm_stamp_t st;
    tm_stamp(&st);
    int rc = fd_is_ip(fd) ? g_ip.wtrd(dir, fd, buf, count, retry) : sctl_wtrd(dir, fd, buf, count);
    // Taking the time and logging may change errno, and callers choose their failure path by it,
    // so it is saved here and put back before the return.
    int e = errno;
    int ticks = tm_elapsed(&st);
    // Ticks are hundredths of a second: the warning starts above 3 seconds, and 450 ticks are
    // logged as 4.
    if (ticks > 300) log_printf(dir ? "Warning : Spends %d sec. on write().\n" : "Warning : Spends %d sec. on read().\n",
                                ticks / 100);
    errno = e;
    return rc;
}

}  // namespace

int writewtoc(int64_t fd, void *buf, int32_t count, int, int retry) { return timed_wtrd(1, fd, buf, count, retry); }
int readwtoc(int64_t fd, void *buf, int32_t count, int, int retry) { return timed_wtrd(0, fd, buf, count, retry); }

inqinfo_t *cmddev_inquiry(const char *name) {
    if (name_is_ipcmd(name)) return g_ip.inquiry(name);
    return g_sdev_inq ? g_sdev_inq(0, 1, 0, name) : nullptr;
}

// ---- Shared pieces of the exchanges ---------------------------------------------------

void blk_close_unit(int idx) {
    // The descriptor is closed before the mark overwrites it. The mark keeps later calls from
    // using a number that another open may have been given.
    klivcmddevclose(unit_fd_idx(idx), idx);
    unit_set_fd(idx, UNIT_FD_CLOSED);
}

void blk_syserr(const char *call, int line) {
    int e = errno;
    err_set_sys(MODULE, line, call, "%s", "klivpprc");
    err_report_clear();
    errno = e;
}

void blk_mark_current(cmddev_ent_t *e, const unit_ref_t &un) {
    // With a null e the current device stays as it is and just the wrap count restarts.
    if (!un) return;
    if (e) {
        e->current = 1;
        un.rec->cur_cmddev = e;
    }
    un.rec->alt_wraps = 0;
}

void blk_cc_reply(pprc_cmd_t *c, uint8_t *reply, const unit_ref_t &un) {
    // Both fields are put into the reply before the copy, so that they travel with it. They are
    // big-endian: serial 0x00012345 is stored as 00 01 23 45.
    bo::put_be32(reply + CMDBLK_CC_SERIAL, (uint32_t)un.serial());
    bo::put_be16(reply + CMDBLK_CC_LDEV, c->ldev);
    cmdblk_copy_cc(c->blk.b, reply);
}

const char *blk_dev_name(const unit_ref_t &un) {
    return (un && un.rec->cur_cmddev) ? un.rec->cur_cmddev->devfile : "";
}

const char *blk_port_name(int port, int idx) {
    const char *n = portno_to_name(port, idx);
    return n ? n : "?";
}

// ---- Release of a floating command block address ------------------------------------

int klivrelownlba(int idx, const char *) {
    int a = unit_get_cmdlba_idx(idx);
    int ident = cmd_ident_lba();
    // The two fixed addresses of this instance are not floating ones, so there is nothing to give
    // back.
    if (a == ident || a == cmd_default_lba()) return 0;
    if (unit_get_raidtype_idx(idx) == 1 && unit_get_gen_idx(idx) == 0) return 0;
    uint8_t blk[CMDBLK_SIZE];
    cmdblk_release_lba(blk, a);
    int64_t fd = unit_fd_idx(idx);
    const char *name = blk_dev_name(unit_ref_idx(idx));
    // The device is not reopened just for a release.
    if (fd == UNIT_FD_CLOSED) {
        if (dg_tracing())
            dg_trace(5, TRC_CAT_COMMON, TRC_END, "[KLIVRELOWNLBA] fd is already closed ID:%d:%s.\n", idx, name);
        return 0;
    }
    // The release goes to the identification block, not to the address being released. Block 61441
    // lies at byte 31457792, well within the 32-bit offset.
    if (klivcmddevlseek(fd, ident * 512, 0, idx) != 0) {
        blk_syserr("#SetFilePointer", __LINE__);
        log_printf("klivrelownlba():cannot seek to command blk: %s\n", name);
        blk_close_unit(idx);
        return 0;
    }
    uint8_t *io = cmd_iobuf();
    memcpy(io, blk, CMDBLK_SIZE);
    // A short count is handled as a failure too.
    if (writewtoc(fd, io, CMDBLK_SIZE, idx, 0) == CMDBLK_SIZE) {
        if (dg_tracing())
            dg_trace(4, TRC_CAT_COMMON, TRC_END, "[KLIVRELOWNLBA] floatable LBA(%x) is released.ID:%d:%s\n", a, idx,
                     name);
        cmdblk_trace_sent(blk, "klivrelownlba");
        return 0;
    }
    int e = errno;
    cmdblk_trace_error(blk, "klivrelownlba");
    // The dump may have changed errno, and blk_syserr has to start from the error of the write.
    errno = e;
    blk_syserr("write", __LINE__);
    log_printf("klivrelownlba():cannot write to command blk\n");
    // EINVAL is the one failure reported to the caller, and it leaves the device open. After other
    // errors the unit is closed and the result is still 0.
    if (e == EINVAL) {
        cmdblk_log_dump(blk, "klivrelownlba");
        return EX_CMDRJE;
    }
    blk_close_unit(idx);
    return 0;
}

int release_all_lba() {
    int n = get_cmd_unit_count();
    // Results are ignored so that one refusal does not keep the remaining units from being
    // released. The value returned is the number of units visited, not of addresses released.
    for (int i = 0; i < n; i++) klivrelownlba(i, "ALLLBA");
    return n;
}
