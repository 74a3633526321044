// Block I/O of command devices, the port-flag read and the release of a
// floating command block address.
#include "access/blockio.h"

#include <cerrno>
#include <cstring>

#include "access/cmddev.h"
#include "access/instenv.h"
#include "access/portname.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/sctl.h"
#include "platform/sklivmp.h"

namespace {

const char MODULE[] = "klivpprc";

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
bool fd_is_ip(int64_t fd) { return fd <= -2; }

}  // namespace

void blockio_set_ipcmd_ops(const ipcmd_ops_t *ops) { g_ip = ops ? *ops : IP_NONE; }
void blockio_set_sdev_inq(sdev_inq_fn fn) { g_sdev_inq = fn; }

int cmd_ident_lba() { return CMD_IDENT_LBA + get_cfg_inst_no(); }

int cmd_default_lba() { return CMD_DEFAULT_LBA + (is_inst_set() ? get_inst_no() + 1 : 0); }

int64_t cmddev_ipopen(const char *name, int mode, int) { return g_ip.open(name, mode); }

int64_t klivcmddevopen(const char *name, int, int) {
    if (name_is_ipcmd(name)) return cmddev_ipopen(name, 2, 0);
    return sctl_open(name);
}

void klivcmddevclose(int64_t fd, int) {
    if (fd == -1) return;
    if (fd_is_ip(fd))
        g_ip.close(fd);
    else
        sctl_close(fd);
}

int klivcmddevlseek(int64_t fd, int32_t offset, int, int) {
    int rc = fd_is_ip(fd) ? g_ip.lseek(fd, offset, 0) : sctl_lseek(fd, offset);
    return rc < 0 ? -1 : 0;
}

namespace {

int timed_wtrd(int dir, int64_t fd, void *buf, int32_t count, int retry) {
    tm_stamp_t st;
    tm_stamp(&st);
    int rc = fd_is_ip(fd) ? g_ip.wtrd(dir, fd, buf, count, retry) : sctl_wtrd(dir, fd, buf, count);
    int e = errno;
    int ticks = tm_elapsed(&st);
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
    klivcmddevclose(unit_fd_idx(idx), idx);
    unit_set_fd(idx, UNIT_FD_CLOSED);
}

void blk_syserr(const char *call, int line) {
    int e = errno;
    err_set_sys(MODULE, line, call, "%s", "klivpprc");
    err_report_clear();
    errno = e;
}

cmddev_ent_t *blk_next_alternate(cmddev_ent_t *e, int idx, const char *who, int *rc) {
    for (;;) {
        e = cmddev_next(e, idx);
        if (!e) return nullptr;
        for (int k = 0; k < 2; k++) {
            *rc = klivread(e);
            if (*rc == 0) return e;
        }
        log_printf("%s():This device is not for sending a command.:%s\n", who, e->devfile);
    }
}

void blk_mark_current(cmddev_ent_t *e, int idx) {
    if (e) {
        e->current = 1;
        *unit_cur_cmddev_ref(idx) = e;
    }
    *unit_alt_wraps_ref(idx) = 0;
}

void blk_cc_reply(pprc_cmd_t *c, uint8_t *reply, int idx) {
    put_be32(reply + CMDBLK_CC_SERIAL, (uint32_t)unit_serial_at(idx));
    put_be16(reply + CMDBLK_CC_LDEV, c->ldev);
    memcpy(c->blk.b + CMDBLK_CC_SERIAL, reply + CMDBLK_CC_SERIAL, CMDBLK_SIZE - CMDBLK_CC_SERIAL);
}

const char *blk_dev_name(int idx) {
    const char *n = unit_cur_cmddev(idx);
    return n ? n : "";
}

const char *blk_port_name(int port, int idx) {
    const char *n = portno_to_name(port, idx);
    return n ? n : "?";
}

// ---- Port flags -------------------------------------------------------------------------

int klivgetportflag(pprc_cmd_t *c, int) {
    int idx = c->unit;
    int16_t *pf = unit_port_flags_idx(idx);
    int pslot = (c->port < 0 ? 0 : c->port % 10000);
    if (pslot > 255) {
        // No flag word exists for this port: the command cannot be addressed.
        log_printf("klivwrrd: Invalid port No. is used.(%d) TARGID:%d LUN:%d\n", c->port, c->targ, c->lun);
        return -3;
    }
    if (pf[pslot] != -1) return 0;
    if (c->port > 31 && unit_get_gen_idx(idx) < 2) {
        log_printf("klivwrrd: Invalid port No. is used.(%s) TARGID:%d LUN:%d\n", blk_port_name(c->port, idx), c->targ,
                   c->lun);
        return -3;
    }
    bool mx = unit_get_mixport_idx(idx) != 0;
    if (!mx && c->port >= 10000) {
        log_printf("Not Support MXPORT in this RAID/WB:id=%d seqnum=%d\n", idx, unit_serial_at(idx));
        return -46;
    }
    uint8_t *io = cmd_iobuf();
    cmddev_ent_t *e = cmddev_next(nullptr, idx);
    int retry = 0;
    int result = -19;
    for (;;) {
        int64_t fd = unit_fd_idx(idx);
        int plen = mx ? CMDBLK_PAYLOAD_MX : CMDBLK_PAYLOAD;
        int hlen = mx ? 12 : 8;
        uint8_t img[CMDBLK_SIZE];
        memset(img, 0, sizeof img);
        if (mx) {
            img[0] = (uint8_t)(c->lun >> 8);
            img[1] = 0xFF;
            img[2] = (uint8_t)c->lun;
            img[4] = (uint8_t)(c->flags | 0x50);
            img[5] = c->opcode;
            put_be16(img + 6, c->ldev);
            put_be16(img + 8, (uint32_t)(c->port / 10000));
            put_be16(img + 10, (uint32_t)(c->port % 10000));
        } else {
            img[0] = (uint8_t)(c->port % 64);
            img[1] = 0xFF;
            img[4] = (uint8_t)(c->flags | 0x40);
            img[5] = c->opcode;
            put_be16(img + 6, c->ldev);
        }
        memcpy(img + hlen, c->blk.b, (size_t)plen);
        bool failed = false;
        uint8_t *reply = nullptr;
        if (fd == UNIT_FD_CLOSED) {
            if (!e) return result;
            result = klivread(e);
            if (result != 0) failed = true;
            fd = unit_fd_idx(idx);
        }
        if (!failed) {
            int lba = unit_get_cmdlba_idx(idx);
            if (klivcmddevlseek(fd, lba * 512, 0, idx) != 0) {
                blk_syserr("#SetFilePointer", __LINE__);
                log_printf("klivgetportflag():cannot seek to command blk\n");
                result = -19;
                failed = true;
            }
        }
        if (!failed) {
            memcpy(io, img, CMDBLK_SIZE);
            if (writewtoc(fd, io, CMDBLK_SIZE, idx, retry) != CMDBLK_SIZE) {
                int e2 = errno;
                cmdblk_trace_error(img, "klivgetportflag");
                errno = e2;
                blk_syserr("write", __LINE__);
                log_printf("klivgetportflag():cannot write to command blk\n");
                if (e2 == EINVAL) {
                    cmdblk_log_dump(img, "klivgetportflag");
                    reply = io;
                } else {
                    result = -19;
                    failed = true;
                }
            }
        }
        if (!failed && !reply) {
            cmdblk_trace_sent(img, "klivgetportflag");
            if (klivcmddevlseek(fd, unit_get_cmdlba_idx(idx) * 512, 0, idx) != 0) {
                blk_syserr("#SetFilePointer", __LINE__);
                log_printf("klivgetportflag():cannot seek to command blk\n");
                result = -19;
                failed = true;
            } else if (readwtoc(fd, io, CMDBLK_SIZE, idx, retry) != CMDBLK_SIZE) {
                int e2 = errno;
                blk_syserr("read", __LINE__);
                log_printf("klivgetportflag():cannot read from command blk\n");
                if (e2 == EINVAL) {
                    cmdblk_log_dump(img, "klivgetportflag(read)");
                    reply = io;
                } else {
                    result = -19;
                    failed = true;
                }
            } else {
                const uint8_t *h = io;
                int dport = hdr_decoded_port(h, mx);
                int dlu = hdr_decoded_lu(h, mx);
                if (dport == c->port && h[1] == 0xFF && dlu == 0 && h[5] == 0xFF) {
                    unsigned n = be16(io + hlen);
                    if (n > 65279) {
                        if (dg_tracing())
                            dg_trace(4, TRC_CAT_COMMON, TRC_END,
                                     "klivgetportflag():LDEV total num is %d. (%d,%d,%d): %d\n", (int)n, dport, h[1],
                                     dlu, h[5]);
                        log_printf("klivgetportflag():Received data conflicts with parameters.:%d\n", 13);
                        cmdblk_trace_error(io, "klivgetportflag");
                        result = -8;
                        failed = true;
                    } else {
                        if (dg_tracing())
                            dg_trace(5, TRC_CAT_COMMON, TRC_END,
                                     "[KLIVGETPORTFLAG] send RAID command and receive value normally: %d %s %d\n",
                                     plen, blk_dev_name(idx), io[hlen + 258]);
                        memcpy(c->blk.b, io + hlen, (size_t)plen);
                        cmdblk_trace_reply(io, "klivgetportflag(out)");
                        blk_mark_current(e, idx);
                        pf[pslot] = io[hlen + 258];
                        return 0;
                    }
                } else {
                    log_printf("klivgetportflag():This device is not a pair control device.:%s (%d,%d,%d):%d\n",
                               blk_dev_name(idx), dport, h[1], dlu, h[5]);
                    cmdblk_trace_error(io, "klivgetportflag");
                    result = -8;
                    failed = true;
                }
            }
        }
        if (reply) {
            blk_cc_reply(c, reply, idx);
            return -35;
        }
        // A failed try: release, close, next alternate.
        if (unit_fd_idx(idx) != UNIT_FD_CLOSED) {
            klivrelownlba(idx, blk_dev_name(idx));
            blk_close_unit(idx);
        }
        e = blk_next_alternate(e, idx, "klivgetportflag", &result);
        if (!e) return result;
        retry = 1;
    }
}

// ---- Release of a floating command block address ------------------------------------

int klivrelownlba(int idx, const char *) {
    int a = unit_get_cmdlba_idx(idx);
    int ident = cmd_ident_lba();
    if (a == ident || a == cmd_default_lba()) return 0;
    if (unit_get_raidtype_idx(idx) == 1 && unit_get_gen_idx(idx) == 0) return 0;
    uint8_t blk[CMDBLK_SIZE];
    memset(blk, 0, sizeof blk);
    put_be16(blk + 6, (uint32_t)a);
    int64_t fd = unit_fd_idx(idx);
    const char *name = blk_dev_name(idx);
    if (fd == UNIT_FD_CLOSED) {
        if (dg_tracing())
            dg_trace(5, TRC_CAT_COMMON, TRC_END, "[KLIVRELOWNLBA] fd is already closed ID:%d:%s.\n", idx, name);
        return 0;
    }
    if (klivcmddevlseek(fd, ident * 512, 0, idx) != 0) {
        blk_syserr("#SetFilePointer", __LINE__);
        log_printf("klivrelownlba():cannot seek to command blk: %s\n", name);
        blk_close_unit(idx);
        return 0;
    }
    uint8_t *io = cmd_iobuf();
    memcpy(io, blk, CMDBLK_SIZE);
    if (writewtoc(fd, io, CMDBLK_SIZE, idx, 0) == CMDBLK_SIZE) {
        if (dg_tracing())
            dg_trace(4, TRC_CAT_COMMON, TRC_END, "[KLIVRELOWNLBA] floatable LBA(%x) is released.ID:%d:%s\n", a, idx,
                     name);
        cmdblk_trace_sent(blk, "klivrelownlba");
        return 0;
    }
    int e = errno;
    cmdblk_trace_error(blk, "klivrelownlba");
    errno = e;
    blk_syserr("write", __LINE__);
    log_printf("klivrelownlba():cannot write to command blk\n");
    if (e == EINVAL) {
        cmdblk_log_dump(blk, "klivrelownlba");
        return -35;
    }
    blk_close_unit(idx);
    return 0;
}

int release_all_lba() {
    int n = get_cmd_unit_count();
    for (int i = 0; i < n; i++) klivrelownlba(i, "ALLLBA");
    return n;
}
