// Consistency queue marker requests of one group device: SETCTQMORDER (39)
// with the orders 8, 6 and 5, GETCTQMDATA (38) and GETCTQMDATA/LK (17), each
// to the local volume's array (L_CMD) or, through a peer manager of the
// group's remote host, to the remote volume's (R_CMD); and the lookups of a
// consistency unit's node in the group context.
#pragma once
#include <cstdint>

#include "platform/excodes.h"
#include "requests/pairrec.h"

int req_setctqmorder_ord8(grpctx_t *g, int dev);
int req_setctqmorder_ord8_remote(grpctx_t *g, int dev);
int req_setctqmorder_ord6(grpctx_t *g, int dev);
int req_setctqmorder_ord6_remote(grpctx_t *g, int dev);
int req_setctqmorder_ord5(grpctx_t *g, int dev, uint32_t marker);
int req_setctqmorder_ord5_remote(grpctx_t *g, int dev, uint32_t marker);
int req_getctqmdata(grpctx_t *g, int dev);
int req_getctqmdata_remote(grpctx_t *g, int dev);
int req_getctqmdata_lk(grpctx_t *g, int dev);
int req_getctqmdata_lk_remote(grpctx_t *g, int dev);

unit_node_t *find_seq_entry(unit_node_t *head, int serial, int jnl_flag, int jnl_id);
unit_node_t *find_seq_entry_local(grpctx_t *g, int serial, int jnl_flag, int jnl_id);
unit_node_t *find_seq_entry_remote(grpctx_t *g, int serial, int jnl_flag, int jnl_id);
