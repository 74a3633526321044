// The group context of a pair command: the group's devices read from the
// local manager (l_rdcfg), one pair volume record per device with a local
// and a remote half (the remote address read through the manager's peer
// lookup, r_rdcfg), the unit rings of both sides, and the accessors.
#pragma once
#include <cstdint>

#include "requests/pairrec.h"

// Status classes.
enum : int { ST_SMPL = 0, ST_COPY = 1, ST_PAIR = 2, ST_PSUS = 3, ST_PSUE = 4, ST_PDUB = 6, ST_SSUS = 7, ST_OTHER = 15 };
// Fence levels.
enum : int { FENCE_NEVER = 0, FENCE_STATUS = 1, FENCE_DATA = 2, FENCE_ERROR = 3, FENCE_ASYNC = 4 };

// The status class of a raw pair status (0..14) by attribute: row 0 P-VOL,
// row 1 S-VOL.
extern const int status_class_tbl[2][15];
// The class of a raw pair status seen on a volume of the attribute (0 P-VOL,
// 1 S-VOL; any other the P-VOL row); raw values outside 0..14 are class 15.
int status_class(int raw, int attr);
// The fence level of a status reply's fence byte.
int fence_of(uint8_t b);

// Reads the group of opt (its device, unless sel_mode is 1) from the local
// manager into a new context stored in *out: 0, or a negative result (*out
// null, except after a failed unit node, when the caller frees it).
int l_rdcfg(grpctx_t **out, const pairopt_t *opt, const char *cmd_name);
// The same for the cascaded group named by the option record behind opt.
int l_rdcfg_cascade(grpctx_t **out, const pairopt_t *opt, const char *cmd_name);
// Fills the remote half of device i from the group's remote instance.
int r_rdcfg(grpctx_t *ctx, int i);
int r_rdcfg_all(grpctx_t *ctx);
void free_grpctx(grpctx_t *ctx);

// The unit rings: the node of (serial, journal flag bit 0, journal number
// when that bit is set), or null.
unit_node_t *find_seq_entry_local(grpctx_t *ctx, int serial, int jnl_flag, int jnl_id);
unit_node_t *find_seq_entry_remote(grpctx_t *ctx, int serial, int jnl_flag, int jnl_id);

int get_local_status(grpctx_t *ctx, int i);
int get_local_rawstatus(grpctx_t *ctx, int i);
int get_remote_status(grpctx_t *ctx, int i);
int get_remote_rawstatus(grpctx_t *ctx, int i);
int get_local_fence(grpctx_t *ctx, int i);
int get_remote_fence(grpctx_t *ctx, int i);
int get_local_volattr(grpctx_t *ctx, int i);
int get_remote_volattr(grpctx_t *ctx, int i);
int get_local_ldev_count(grpctx_t *ctx, int i);
int get_remote_ldev_count(grpctx_t *ctx, int i);
// Printable port names of a record's halves (unit digit and host group).
const char *get_local_port_name(const pairvol_t *pv);
const char *get_remote_port_name(const pairvol_t *pv);
