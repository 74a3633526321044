// The context table of arrcfg: one state byte for every LDEV, port and host
// group of every unit of the instance, kept for the process and, when a
// context file is named, loaded from it when the command starts and written
// back when it ends, so that the commands of a script check their order
// against one another. ctxchk_exe runs a validated command against the table
// and repeats a query whose -ptest/-pntest condition does not hold yet.
// docs/arrcfg.md describes the file.
#pragma once
#include "config/hooks.h"
#include <sys/types.h>

#include <cstdint>

#include "config/base/ctxstate.h"
#include "platform/excodes.h"
#include "requests/cfgreq.h"

// The image is the file: a little-endian generation counter, then per unit
// the LDEV, port and host-group state bytes, then 4 reserved bytes for every
// unit after the first.
constexpr int CTX_LDEVS = 65280, CTX_PORTS = 256, CTX_HGRPS = 255;
constexpr int CTX_UNIT_BYTES = CTX_LDEVS + CTX_PORTS + CTX_PORTS * CTX_HGRPS;   // 130816
constexpr int CTX_UNIT_SIZE = CTX_UNIT_BYTES + 4;                                   // 130820 a unit
static_assert(CTX_UNIT_BYTES == 130816, "the per-unit part of the context image");


struct ctx_tbl_t {
    uint8_t *tbl;             // the image; null until the first load
    int32_t tbl_size;
    int32_t units;
    char path[CFG_TEXT_LEN + 1];
    int fd;                   // the file, locked from load to save; -1 none
    int32_t save_state;       // 1: the image is written to path at the end
    dev_t dev;                // the file that was loaded: only it is replaced by the save
    ino_t ino;
};

// The process's table.
ctx_tbl_t &cfg_ctx();

// Loads the table for units units from name once a process: 0, -11, or -3
// when the file holds part of a table (logged; the file stays as it was). No
// name, or a name that is a decimal number, keeps the table in memory only.
int get_ctxtbl(ctx_tbl_t *ctx, int units, const char *name);
// Writes the table back with its counter raised by 1 when the load asked for
// it: 0 or -3 (logged). The file is replaced whole (a temporary file of its
// directory, renamed), and the lock the load took is released.
int put_ctxtbl(ctx_tbl_t *ctx);
// The generation counter of a loaded table, or -1 when there is none.
int32_t ctx_generation(const ctx_tbl_t *ctx);
// The state bytes of a unit's LDEVs, ports and host groups (null outside the
// table).
uint8_t *ctx_ldev_states(ctx_tbl_t *ctx, int unit);
uint8_t *ctx_port_states(ctx_tbl_t *ctx, int unit);
uint8_t *ctx_hgrp_states(ctx_tbl_t *ctx, int unit, int port);

// The run of one validated command: the checks against the table (-57 after
// every message), the dispatcher, the wait for a -ptest/-pntest condition
// (every 3 seconds while -ptime lasts, then -23), and the table's update.
// The call it makes for the command is the dispatcher, or a test's
// (ctxchk_set_dispatch, config/hooks.h).
int ctxchk_exe(ctx_tbl_t *ctx, const char *name, ppcfgreq_t *req);
