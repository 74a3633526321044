// The host-device layer of the inquiry and access-control tools (see inqdev.h).
#include "inqdev.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inqcodec.h"
#include "platform/devwalk.h"
#include "platform/diskvol.h"
#include "platform/scsiexec.h"
#include "platform/sctl.h"


namespace {

// The driver takes no pass-through from this device: the attribute files
// stand in for it.
bool pass_through_refused(int e) { return e == ENOTTY || e == EINVAL; }
// Nothing answered the selection.
bool no_answer(int e) { return e == ENXIO || e == ETIMEDOUT; }

// Drops the part below a full second and adds two seconds: 1500 gives 3000, and 0 still gives
// 2000.
uint32_t inq_timeout_ms() { return (uint32_t)(get_inq_tov() / 1000 + 2) * 1000; }

}  // namespace

void print_syserr_text(const char *name, int code, const char *text) {
    if (name)
        fprintf(stderr, "%s : [%d] %s\n", name, code, text);
    else
        fprintf(stderr, "[%d] : %s\n", code, text);
}

void print_syserr(const char *name) {
    // errno is saved first because strerror and fprintf may change it, and put back so that
    // callers can still test it after the report.
    int e = errno;
    print_syserr_text(name, e, strerror(e));
    errno = e;
}

namespace {

// buf (its first `blank` bytes cleared) rebuilt from an attribute file of the
// device: 1, or 0 after the report under the call's name.
int from_attr(hostdev_t *dev, uint8_t *buf, size_t blank, const char *attr, const char *call,
              void (*rebuild)(const uint8_t *, size_t, uint8_t *)) {
    // Cleared before the read, so a short attribute leaves zeros behind it; after a failed read
    // the buffer's earlier content is gone too.
    memset(buf, 0, blank);
    uint8_t raw[INQ_AREA];
    int n = hostdev_sysfs_attr(dev, attr, raw, INQ_AREA);
    if (n < 0) {
        if (!cli_flag()) print_syserr(call);
        return 0;
    }
    // A count of 0 also gets here and returns 1: success means that the attribute was read, not
    // that it held enough to decode.
    rebuild(raw, (size_t)n, buf);
    return 1;
}

}  // namespace

// The rebuild can copy up to INQ_AREA bytes, more than the 244 cleared, so buf needs the full 512.
int sdev_qryinq(hostdev_t *dev, uint8_t *buf) {
    return from_attr(dev, buf, INQ_STD_BLANK, "inquiry", "IOCTL_STORAGE_QUERY_PROPERTY", inq_std_from_attr);
}

int sdev_qryvpd83(hostdev_t *dev, uint8_t *buf) {
    return from_attr(dev, buf, INQ_P83_BLANK, "vpd_pg83", "IOCTL_STORAGE_QUERY_PROPERTY(VPD)", inq_p83_from_attr);
}

int inq_sc_ioctl(hostdev_t *dev, int type, void *arg) {
    uint8_t sense[256] = {};
    int status = 0;
    uint32_t moved = 0;
    if (type == INQ_STD) {
        uint8_t *buf = static_cast<uint8_t *>(arg);
        uint8_t cdb[6];
        inq_cdb_std(cdb);
        if (hostdev_scsi_in(dev, cdb, 6, buf, INQ_STD_LEN, inq_timeout_ms(), &status, sense, sizeof sense, &moved) != 0) {
            // Saved because the fallback makes calls of its own that may change errno, while both
            // the tests and the report need the driver's error.
            int e = errno;
            if (no_answer(e)) {
                status = 0xFF;
            } else if (!(pass_through_refused(e) && sdev_qryinq(dev, buf) == 1)) {
                // The report shows the driver's error, but the caller gets ENXIO.
                errno = e;
                if (!cli_flag()) print_syserr("DeviceIoControl");
                errno = ENXIO;
                return -1;
            }
        }
        if (status == 0) return 0;
        // The 0xFF set above for no answer becomes ENXIO; any other nonzero SCSI status becomes
        // EIO.
        errno = status == 0xFF ? ENXIO : EIO;
        return -1;
    }
    if (type != INQ_CMD) {
        errno = EINVAL;
        return -1;
    }
    scsi_ctl_t *c = static_cast<scsi_ctl_t *>(arg);
    int rc = 0;
    if ((c->flags & 1) == 0) {   // the tool sends no data to a device
        errno = EINVAL;
        rc = -1;
    } else if (hostdev_scsi_in(dev, c->cdb, (int)(c->cdb_len & 0xFF), c->data, c->data_len,
                               (c->timeout_ms / 1000 + 2) * 1000, &status, sense, sizeof sense, &moved) != 0) {
        int e = errno;
        // Drops whatever the failed call left, so that a command served by the fallback reports
        // status 0. The fallback supplies page 0x83 whatever page the CDB named; a page 0xE2
        // decoder then refuses it by its page code.
        status = 0;
        if (no_answer(e)) {
            status = 0xFF;
        } else if (!(pass_through_refused(e) && scsi_cdb_opcode(c->cdb) == SCSI_OP_INQUIRY && sdev_qryvpd83(dev, c->data) == 1)) {
            errno = e;
            if (!cli_flag()) print_syserr("DeviceIoControl");
            errno = EIO;
            rc = -1;
        }
    }
    // These fields are written on failure too. A silent device or a SCSI error still returns 0
    // here, so the caller must check status as well as the return value.
    c->sense.load(sense);
    c->status_copy = (uint32_t)status;
    c->sense_len = 96;
    // This is the length asked for, not the number of bytes moved.
    c->returned = c->data_len;
    c->status = (uint32_t)status;
    return rc;
}

int qry_dosdev_mnt(const char *name, char *buf, int size) {
    int n = query_dosdev_path(name, buf, size);
    // A result of 0 is reported as ENOENT, whatever errno held before.
    if (n == 0) errno = ENOENT;
    return n;
}

int open_devname(const char *path, hostdev_t *dev) { return hostdev_open(path, dev); }

int inq_finddosdev(int *cursor, const char *key, char *out, int size) { return finddosdev(cursor, key, out, size); }

int inq_finddrive(int *state, int *extent, const char *word, char *path, char *name, int flags) {
    // Only the volume-prefix bit is passed on; other flag bits are dropped.
    return devwalk_next(state, extent, word, path, name, flags & DW_VOLUME_PREFIX);
}
