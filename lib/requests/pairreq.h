// The pair change requests of one device of a group context: CREATEPAIR
// (16: create, create without copy, resync, resync with swap), SUSPPAIR (18,
// or 26 for a cascade Split-Marker: the split modes, and FORCEIOMODE) and
// ERASEPAIR (19: delete), each to the local volume's array (L_CMD) or,
// through a peer manager of the group's remote host, to the remote volume's
// (R_CMD). The request is built from the device entry and the group's
// option record (pairopt_t); the reply is not examined beyond its result.
//
// Each returns 0 (also when nothing is sent: collection mode, or the option
// flag POPT_NOSEND), the negative result of a refusal before anything is
// sent, or the negative result of the exchange after its log line. In
// collection mode (grpctx_t::collect) a call sends nothing and only records
// which device speaks for its unit node or for the group. The _all forms
// run devices 0 .. dev_count - 1 and stop at the first non-zero result.
#pragma once

struct grpctx_t;

int req_createpair(grpctx_t *ctx, int i);
int req_createpair_remote(grpctx_t *ctx, int i);
int req_createpair_all(grpctx_t *ctx);
int req_createpair_remote_all(grpctx_t *ctx);

int req_susppair(grpctx_t *ctx, int i);
int req_susppair_remote(grpctx_t *ctx, int i);
int req_susppair_iomode(grpctx_t *ctx, int i);
int req_susppair_all(grpctx_t *ctx);
int req_susppair_remote_all(grpctx_t *ctx);

int req_erasepair(grpctx_t *ctx, int i);
int req_erasepair_remote(grpctx_t *ctx, int i);
int req_erasepair_all(grpctx_t *ctx);
int req_erasepair_remote_all(grpctx_t *ctx);
