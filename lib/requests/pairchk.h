// Checks of one group device against the array's answers and the options of
// a pair command. They send nothing; a failing check logs one line and
// returns its result code, leaving the records as they were.
#pragma once

#include "platform/excodes.h"

struct grpctx_t;

// Six-character fence names ("NEVER " .. "ASYNC "), "??????" outside 0..4.
const char *chk_fence_name(int fence);
// "P-VOL", "S-VOL", "SMPL"; "-----" outside 0..2.
const char *chk_attr_name(int attr);

int check_fence_level(grpctx_t *ctx, int i);
int check_volume_type(grpctx_t *ctx, int i);
int check_volume_size(grpctx_t *ctx, int i);
int check_local_muno(grpctx_t *ctx, int i);
int check_remote_muno(grpctx_t *ctx, int i);
int check_create_muno(grpctx_t *ctx, int i);
int check_create_remote_muno(grpctx_t *ctx, int i);
int check_fence_level_all(grpctx_t *ctx);
int check_volume_type_all(grpctx_t *ctx);

// Group summaries. The status class (raw status) shared by every device's
// local (remote) half, or -27 after one log line when a device differs
// from device 0.
int get_group_local_status(grpctx_t *ctx);
int get_group_remote_status(grpctx_t *ctx);
int get_group_local_rawstatus(grpctx_t *ctx);
int get_group_remote_rawstatus(grpctx_t *ctx);
// The largest state code 0..5 over the devices by local status class and
// fence level (0 for an empty group). Fence ASYNC counts as NEVER, a fence
// outside 0..4 as ERROR, a status class outside 0..5 gives 5.
int get_group_state_code(grpctx_t *ctx);

// Checks of a cascade hop, on the group whose local halves now describe
// the cascaded volume (copy_remote_half_to_local, cascade.h); their texts
// name the pair's device (l_pair_dev, r_pair_dev for the remote MU#).
int check_cascade_fence_level(grpctx_t *ctx, int i);
int check_cascade_volume_type(grpctx_t *ctx, int i);
int check_cascade_volume_size(grpctx_t *ctx, int i);
int check_cascade_ctgid(grpctx_t *ctx, int i);
int check_cascade_remote_muno(grpctx_t *ctx, int i);
