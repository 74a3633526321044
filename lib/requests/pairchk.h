// Checks of one group device against the array's answers and the options of
// a pair command. They send nothing; a failing check logs one line and
// returns its result code, leaving the records as they were.
#pragma once

struct grpctx_t;

constexpr int EX_INCSTG = -27;   // inconsistent status, fence level or volume type
constexpr int EX_INVMUN = -36;   // MU# that the array does not offer
constexpr int EX_ENQSIZ = -44;   // volume sizes differ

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
