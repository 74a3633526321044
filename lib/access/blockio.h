// Block I/O of command devices: open, position, timed write and read, close
// and inquiry, whether the device is a local SCSI device (SCSI pass-through)
// or an IP command device (the IP client). Also the port-flag read
// klivgetportflag and the release of a floating command block address.
// Main-loop thread only.
#pragma once
#include "access/hooks.h"
#include "access/unit.h"
#include <cstdint>

struct pprc_cmd_t;
struct inqinfo_t;

constexpr int CMD_IDENT_LBA = 61441;      // identification block of instance n: 61441 + n
constexpr int CMD_DEFAULT_LBA = 0x8000;   // default command block address (+ instance + 1)

// Descriptor: >= 0 a local device, -1024..-2 an IP command device, -1 closed.
int64_t klivcmddevopen(const char *name, int idx, int unused);
int64_t cmddev_ipopen(const char *name, int mode, int unused);
void klivcmddevclose(int64_t fd, int idx);
int klivcmddevlseek(int64_t fd, int32_t offset, int whence, int idx);
int writewtoc(int64_t fd, void *buf, int32_t count, int idx, int retry);
int readwtoc(int64_t fd, void *buf, int32_t count, int idx, int retry);
inqinfo_t *cmddev_inquiry(const char *name);

int klivgetportflag(pprc_cmd_t *c, int size);
// The same for a unit the request has resolved (c->unit is not read).
int klivgetportflag_unit(pprc_cmd_t *c, const unit_ref_t &un);
int klivrelownlba(int idx, const char *name);
int release_all_lba();

// The identification block address of this instance: 61441 + get_cfg_inst_no().
int cmd_ident_lba();
// The default command block address: 0x8000 + (instance + 1 when set, else 0).
int cmd_default_lba();

// ---- Traces of command blocks and the I/O window ----------------------------------
int cmdblk_trace_reply(const void *blk, const char *title);
int cmdblk_trace_error(const void *blk, const char *title);
int cmdblk_trace_sent(const void *blk, const char *title);
int cmdblk_trace_ident(const void *blk, const char *title);
int cmdblk_log_dump(const void *blk, const char *title);

// The process-wide 512-byte-aligned I/O window (1024 bytes: the second block
// is never written and stays zero).
uint8_t *cmd_iobuf();

// ---- The IP command-device client's operations (access/hooks.h) -------------------
struct ipcmd_ops_t {
    int64_t (*open)(const char *name, int mode);
    int (*close)(int64_t fd);
    int (*lseek)(int64_t fd, int64_t offset, int whence);
    int (*wtrd)(int dir, int64_t fd, void *buf, int count, int retry);
    inqinfo_t *(*inquiry)(const char *name);
};

// ---- Shared by the exchanges of the block protocol -------------------------------------
struct cmddev_ent_t;
// Closes the unit's descriptor and marks it closed.
void blk_close_unit(int idx);
// Records a system error of module klivpprc for the call, reports and clears it
// (errno is kept).
void blk_syserr(const char *call, int line);
// The next alternate of unit idx after e that klivread accepts within two
// opens (each refused one logged as "<who>():This device is not for sending a
// command."), or null; *rc gets the last klivread result.
cmddev_ent_t *blk_next_alternate(cmddev_ent_t *e, const unit_ref_t &un, const char *who, int *rc);
// Marks the entry that carried an exchange current and ends the alternate walk.
void blk_mark_current(cmddev_ent_t *e, const unit_ref_t &un);
// Check-condition reply: unit serial at 464, LDEV at 472, reply bytes
// 464..511 into the context's block.
void blk_cc_reply(pprc_cmd_t *c, uint8_t *reply, const unit_ref_t &un);
// The unit's current command device for messages ("" before the first open).
const char *blk_dev_name(const unit_ref_t &un);
// The port's name for messages ("?" when it has none).
const char *blk_port_name(int port, int idx);

// One block exchange with a unit's command device, in steps: pick the
// serving command device (the unit's open one, or its current entry opened
// now), write the block image at the command block address, read the reply
// back, let the caller check it, and after a failed try fail over to the
// unit's next alternate. Every failed step releases the floating block
// address and closes the device.
struct blk_exchange_t {
    unit_ref_t un;                  // the unit, resolved by the request
    const char *who;                // names the exchange in log lines and dumps
    const uint8_t *img;             // the block to write (512 bytes)
    int wsize;                      // bytes written: 512, or 1024 with a zero second block
    bool write_only;                // nothing is read back; every failure gives -19
    bool trace_wsize;               // traces the write size before each write
    bool seek_names_device;         // a failed seek before the write names the device
    bool seek_fail_keeps_entry;     // ... and makes the tried entry the unit's current one
    bool dump_every_read_failure;   // the sent block is dumped on every failed read, not only a refused one
    // The reply answers this very command: 0, or the try's result (-8) after
    // the caller's own log lines and dumps.
    int (*check)(void *ctx, const uint8_t *reply);
    // A successful try: reply is the block read back (null when write only).
    void (*accept)(void *ctx, const uint8_t *reply);
    void *ctx;
};
// 0; -35 when the device refused the command (the check-condition reply is
// then in c's block, see blk_cc_reply); else the result of the last try.
int blk_exchange(const blk_exchange_t *x, pprc_cmd_t *c);
