// What the handlers of the pair-operation module share: the result codes,
// the reads of a device's two volumes, the common remote checks, the status
// report of a refused split, the collect test and the transition wait.
#pragma once
#include <cstdint>

#include "platform/excodes.h"
#include "requests/pairrec.h"

namespace pop {

constexpr int ST_SSWS = 15;   // the S-VOL's swap-suspended class
constexpr uint8_t MIG_VOLUME = 0x20, MIG_JOURNAL = 0x10;   // migration flags (the status's byte 104)
constexpr uint8_t SVOL_DISABLE = 0x08;                     // bit of the guard byte
constexpr uint8_t TYPE_ASYNC = 0x80, TYPE_CTG = 0x01;      // volume-type flags
// Exemption bits of a consistency-group pair from the group-wide request.
enum : int { EXEMPT_RESYNC = 0, EXEMPT_SPLIT = 1, EXEMPT_DELETE = 2, EXEMPT_SWAP = 3, EXEMPT_SVOL = 4 };

// The option record behind a context (the handlers own it for the call).
inline pairopt_t *opt_of(grpctx_t *g) { return const_cast<pairopt_t *>(g->opt); }

// The cascade MU# rule on one side: the record's local-copy bit and the
// side's MU# from the option record's cascade MU# (-1: nothing changes).
void mu_rule(grpctx_t *g, int i, bool remote);

// -pr pvol given and the volume of that LDEV reply offers no I/O preference.
bool iopref_missing(const grpctx_t *g, wire_cref blk);

// The local volume's reads: GETLDEV (-29 without LDEVs; -46 with -pr pvol on a
// volume without I/O preference when pr_check), SHOWPAIRP, the no-permission
// mark (-43).
int read_local(grpctx_t *g, int i, bool pr_check);
// The remote volume's: the remote address, GETLDEV, SHOWPAIRP and the same
// checks.
int read_remote(grpctx_t *g, int i, bool pr_check);
// DKC types (-34); for local copy: serials (-38), MU#0 (-36), the remote
// volume's resource group (-55).
int common_remote(grpctx_t *g, int i);
// The local copy's resource-group check of the remote volume alone.
int lrep_rsgid_check(grpctx_t *g, int i);

// The reads of a cascaded pair's volume behind the group's remote volume
// (its MU# the option record's cascade MU#): the remote address, GETLDEV,
// SHOWPAIRP, the MU# and CTG checks, the no-permission mark. The local-copy
// split's form names the volume as the remote one when it has no LDEVs and
// checks the MU# after the status.
int read_cascade(grpctx_t *g, int i, bool lrep_form);

// The LDEV group name of -pvol/-svol turned into the side choice (for the
// first device; the name is then cleared): 0, or -17 when the copy group
// has no such LDEV group.
int resolve_ldevgrp(grpctx_t *g);

// The group context of a handler, released when the handler returns.
struct ctx_guard {
    grpctx_t *g = nullptr;
    ~ctx_guard();
    void reset();
};

// Reads the record's group into cg (l_rdcfg) and runs fn for each device
// in configuration order until the first non-zero result, which it returns.
int device_pass(const char *cmd, pairopt_t *opt, ctx_guard &cg, int (*fn)(grpctx_t *g, int i));

bool migrating(const pairvol_t &pv, bool remote);
// A snapshot volume (GETLDEV byte 311 = 1) whose inquiry record is empty:
// no snapshot is attached to it yet.
bool snap_unattached(wire_cref ldev_blk);
uint16_t first_ldev(wire_cref ldev_blk);
const char *attr_name(int attr);
// The status text of a half in the messages.
const char *status_text(const pairvol_t &pv, bool remote);
// "[cmd] <dev> : pairstatus or voltype is not for vpsplit." with both halves.
void status_report(grpctx_t *g, int i);

// The collect test of a request for device i on a side: switches the
// context's collect flag on when it is off, the record is a remote copy,
// the side's volume-type flags carry the asynchronous or the
// consistency-group bit, and the side's exemption bit is clear.
void collect_test(grpctx_t *g, int i, bool remote, int exempt_bit);

// Whether the resource-group filter applies to a unit of the option
// record's authority table (the manager checks resource groups, the table
// exists, the unit's record holds a login).
bool rsgid_filter(const pairopt_t *o, int unit);
bool rsgid_held(const pairopt_t *o, int unit, int rsgid);

}  // namespace pop
