// The output relay: the back end's output and errors, converted, on the
// front end's own standard output and error.
#pragma once

struct clid_ctx_t;

int CliOutputMgr_Out(clid_ctx_t *ctx, int stream);
int Clix_Scr_fprint(clid_ctx_t *ctx, int child_active, int stream);
int CliDrvScr_fprint(clid_ctx_t *ctx);

// The output conversion.
int CliConv_ResolveValue(clid_ctx_t *ctx);
int CliConv_ResolveIndex(clid_ctx_t *ctx);
int cliConv_ResolveStderr(clid_ctx_t *ctx);
int CliConv_ResolveValue_TagChk(clid_ctx_t *ctx, const char *word, int table, int index, int layout);
