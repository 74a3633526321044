// The SCSI executor: SG_IO on a device node, or the simulator's device socket.
#include "platform/scsiexec.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/simdev.h"

namespace {

// Linux SG host and driver codes.
constexpr int DID_NO_CONNECT_ = 0x01;
constexpr int DID_BAD_TARGET_ = 0x04;
constexpr int DRIVER_SENSE_ = 0x08;
constexpr int ST_CHECK = 2;

// Copies the command into the simulator's request and its answer back. The copy of the CDB relies
// on the length check in scsi_exec.
int exec_sim(const scsi_dev_t *dev, scsi_cmd_t *c) {
    simdev_req_t r;
    r.dir = c->dir == SCSI_DIR_IN ? SIMDEV_DIR_IN : (c->dir == SCSI_DIR_OUT ? SIMDEV_DIR_OUT : SIMDEV_DIR_NONE);
    memcpy(r.cdb, c->cdb, (size_t)c->cdb_len);
    r.cdb_len = c->cdb_len;
    r.data = (uint8_t *)c->data;
    r.data_len = c->data_len;
    r.timeout_ms = c->timeout_ms;
    if (simdev_io_at(dev->sim_path ? dev->sim_path : simdev_socket(), dev->name, &r) != 0) return -1;
    c->status = r.status;
    // Sense is cut to the caller's room, and nothing is stored when either length is 0.
    int n = r.sense_len < c->sense_max ? r.sense_len : c->sense_max;
    if (n > 0) r.sense.store(c->sense, (size_t)n);
    // Data-in is counted by the bytes received, the rest by the residual. Both are held to
    // data_len, so a residual of 600 on 512 bytes gives 0 and does not wrap.
    if (c->dir == SCSI_DIR_IN)
        c->moved = r.data_in_len < c->data_len ? r.data_in_len : c->data_len;
    else
        c->moved = c->data_len - (r.resid > c->data_len ? c->data_len : r.resid);
    return 0;
}

int exec_sg(const scsi_dev_t *dev, scsi_cmd_t *c) {
    sg_io_hdr_t io;
    memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.dxfer_direction = c->dir == SCSI_DIR_IN ? SG_DXFER_FROM_DEV : (c->dir == SCSI_DIR_OUT ? SG_DXFER_TO_DEV : SG_DXFER_NONE);
    io.cmd_len = (unsigned char)c->cdb_len;
    // The header field is one byte wide, hence the limit of 255 that scsi_exec puts on sense_max.
    io.mx_sb_len = (unsigned char)c->sense_max;
    io.dxfer_len = c->data_len;
    io.dxferp = c->data;
    io.cmdp = const_cast<uint8_t *>(c->cdb);
    io.sbp = c->sense;
    io.timeout = c->timeout_ms;
    // A failed ioctl means that the command was not carried out as a request; errno stays as the
    // system set it. Host and driver codes are looked at only after it succeeds.
    if (ioctl(dev->fd, SG_IO, &io) < 0) return -1;
    if (io.host_status == DID_NO_CONNECT_ || io.host_status == DID_BAD_TARGET_) {
        errno = ENXIO;  // not connected
        return -1;
    }
    // The sense bit alone is no failure: it says that the device answered with sense data, which
    // the caller must get to see.
    if (io.host_status != 0 || (io.driver_status & ~DRIVER_SENSE_) != 0) {
        errno = EIO;  // transport or driver failure
        return -1;
    }
    c->status = io.status;
    // Sense delivered with a GOOD status is raised to Check Condition, otherwise callers that test
    // the status alone would miss it.
    if (c->status == 0 && (io.driver_status & DRIVER_SENSE_) && io.sb_len_wr > 0) c->status = ST_CHECK;
    uint32_t resid = io.resid < 0 ? 0 : (uint32_t)io.resid;
    c->moved = c->data_len - (resid > c->data_len ? c->data_len : resid);
    return 0;
}

}  // namespace

int scsi_sim_used() { return simdev_socket() != nullptr; }

int scsi_dev_open(const char *name, bool readonly_ok, scsi_dev_t *dev) {
    *dev = scsi_dev_t{};
    dev->name = name;
    // A simulated device keeps fd at -1, so scsi_dev_close has nothing to close for it.
    if (scsi_sim_used()) {
        if (simdev_open(name) != 0) return -1;
        dev->sim = true;
        return 0;
    }
    int fd = open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Read-only is tried just for errors that refuse writing; a missing node, for instance, fails
    // at once with its own errno.
    if (fd < 0 && readonly_ok && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    dev->fd = fd;
    return 0;
}

int scsi_dev_open_excl(const char *name, scsi_dev_t *dev) {
    *dev = scsi_dev_t{};
    dev->name = name;
    if (scsi_sim_used()) {
        if (simdev_open(name, SIMDEV_OPEN_EXCL) != 0) return -1;
        dev->sim = true;
        return 0;
    }
    int fd = open(name, O_RDWR | O_EXCL | O_CLOEXEC);
    if (fd < 0) return -1;
    dev->fd = fd;
    return 0;
}

void scsi_dev_close(scsi_dev_t *dev) {
    if (dev->fd >= 0) close(dev->fd);
    // Marked closed, so that a second call does not close a descriptor number that has since been
    // given to something else.
    dev->fd = -1;
}

int scsi_exec(const scsi_dev_t *dev, scsi_cmd_t *c) {
    // The results are cleared before the checks, so a refused command reports status 0 and no
    // bytes moved; the return value alone tells it from success.
    c->status = 0;
    c->moved = 0;
    if (c->cdb_len < 1 || c->cdb_len > 16 || !c->cdb || c->sense_max < 0 || c->sense_max > SCSI_SENSE_MAX ||
        (c->sense_max && !c->sense)) {
        errno = EINVAL;
        return -1;
    }
    return dev->sim ? exec_sim(dev, c) : exec_sg(dev, c);
}

int scsi_exec_parts(const scsi_dev_t *dev, int dir, const uint8_t *cdb, int cdb_len, void *data, uint32_t data_len,
                    uint32_t timeout_ms, uint8_t *sense, int sense_max, int *status, uint32_t *moved) {
    scsi_cmd_t c;
    c.dir = dir;
    c.cdb = cdb;
    c.cdb_len = cdb_len;
    c.data = data;
    c.data_len = data_len;
    c.timeout_ms = timeout_ms;
    c.sense = sense;
    c.sense_max = sense_max;
    int rc = scsi_exec(dev, &c);
    *status = c.status;
    *moved = c.moved;
    return rc;
}
