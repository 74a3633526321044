// SCSI pass-through to command devices (module "sklivwin" in error records).
//
// A command device is reached through a descriptor of this layer. For a real
// device the descriptor stands for an open device node (/dev/sgN, /dev/sdX)
// driven with SG_IO; when KLIVM_SIM names the simulator's device socket, the
// same requests travel over that socket instead. The choice is made when the
// device is opened, from the environment only; nothing above this layer can
// tell the two apart.
//
// Every descriptor keeps a byte position (the device's "file pointer"), which
// sctl_wtrd reads to build the LBA of its READ(10)/WRITE(10).
#pragma once
#include "platform/hooks.h"
#include "platform/wireblock.h"
#include <cstdint>

// Request record of one type-11 pass-through call; filled by the caller,
// completed by sc_ioctl. A memory record, never sent anywhere.
struct sc_req_t {
    int32_t flags;        // SC_READ: data moves from the device to the host
    int32_t cdblen;       // CDB bytes used (6, 10, 16)
    uint8_t cdb[16];
    void *data;
    uint32_t datalen;     // bytes to move
    uint32_t timeout;     // milliseconds
    int32_t xfer;         // set by sc_ioctl: the bytes the device moved (datalen when it cannot tell)
    int32_t status;       // SC_ST_*
    wire_block<256> sense;
    int32_t rawstatus;    // the SCSI status byte as returned
    int32_t senselen;     // always 96 after a call
};

enum : int32_t { SC_READ = 1 };
enum : int32_t {
    SC_ST_GOOD = 0,
    SC_ST_CHECK = 2,
    SC_ST_BUSY = 8,
    SC_ST_QFULL = 0x28,
    SC_ST_NOTCONN = 255,   // device not connected / selection time-out
    SC_ST_DEVERR = 1024,   // device error or device not ready
};
enum : int { SC_INQUIRY = 10, SC_REQUEST = 11 };

constexpr int SC_SENSE_OFFSET = 480;   // sense copied into the caller's block here

// Descriptors. sctl_open returns a descriptor >= 0, or -1 with errno set.
int64_t sctl_open(const char *path);
int sctl_close(int64_t h);                      // 0, or -1 (EBADF)
int sctl_lseek(int64_t h, int64_t offset);      // from the start; 0, or -1 (EBADF/EINVAL)
int64_t sctl_tell(int64_t h);                   // position, or -1 (EBADF)

// One pass-through call. type 10: buf is a 256-byte inquiry buffer; type 11:
// buf is an sc_req_t. 0, or -1 with errno set.
int sc_ioctl(int64_t h, int type, void *buf);

// Writes (dir != 0) or reads (dir == 0) whole 512-byte blocks at the
// descriptor's position, with the retry and sense rules of a command device.
// The byte count (and the position advanced by it), or -1 with errno set:
// 22 with sense at bytes 480.. of buf for a command the device rejected.
int sctl_wtrd(int dir, int64_t h, void *buf, int count);

// The retry and sense rules of a command device's block read/write, shared by
// local and IP command devices. A request gets up to three tries; BUSY, QUEUE
// FULL, UNIT ATTENTION and sense key 15 are retried without using one up,
// bounded by the command time-out.
struct sc_retry_t {
    const char *tag;         // "SCSI" or "IP_SCSI": starts the log lines
    int32_t seltmo_status;   // status of a target that was not reached: retried, uses up a try
    bool retry_unknown;      // an unknown status is retried (using up two tries) rather than failed
    // Sends the request: 0, or the errno of a failure the caller has already recorded.
    int (*issue)(void *ctx, sc_req_t *req);
    // The request ended GOOD: 0, or the errno of the outcome (a short transfer).
    int (*good)(void *ctx, const sc_req_t *req);
    void *ctx;
};
// Runs req to its final outcome: count with errno 0, or -1 with errno set to
// the outcome: 22 with the sense at caller[SC_SENSE_OFFSET..] (when count
// bytes reach that far) for a command the device rejected.
int sc_run_with_retries(const sc_retry_t *rt, sc_req_t *req, uint8_t *caller, int count);

// The simulated-EIO switch: every later sctl_wtrd fails with errno 5.
int sc_set_eio(int value);
// Inquiry time-out in ms: KLIVCM_INQ_TOV, 2000 when unset; read once.
int get_inq_tov();

// The command time-out in 10 ms ticks (its source: sctl_set_tmout_source,
// platform/hooks.h).
int sctl_cmd_tmout();
// Time-outs derived from the command time-out.
int sctl_request_timeout_ms();   // (time-out / 2) x 10 ms
int sctl_retry_pause_ticks();    // time-out / 30 ticks of 10 ms

// The dumps of a peer's command blocks show them through the command-device
// layer's redaction (sctl_set_block_redactor, platform/hooks.h).

// Execution of a CDB that a peer sent in an R_SC_COMMAND datagram (at most
// 2048 bytes: body length at 48, CDB at 56, data at 72). The SCSI outcome for
// the sender (0, 2 or 1024); the datagram is rewritten in place as the answer.
int ip_sctl_io(int64_t h, uint8_t *msg, const char *sender);
// Places a generated ILLEGAL REQUEST sense behind the CDB; returns 16.
int ip_sctl_check(uint8_t *msg, const char *sender);

