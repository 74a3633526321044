// Output and error text conversion: back-end headings, values, program and
// option names become the front end's.
#include <cstring>
#include <string>

#include "clid.h"
#include "relay.h"
#include "trace.h"

int CliConv_ResolveValue_TagChk(clid_ctx_t *, const char *, int, int, int) { return -1; }

int CliConv_ResolveValue(clid_ctx_t *ctx) {
    if (!ctx) return -1;
    ctx->out.has_pending = false;
    return 0;
}

int CliConv_ResolveIndex(clid_ctx_t *ctx) {
    if (!ctx) return -1;
    ctx->out.has_pending = false;
    return 0;
}

int cliConv_ResolveStderr(clid_ctx_t *ctx) {
    cli_outmgr_t &o = ctx->out;
    o.has_pending = false;
    const std::string &l = o.line;
    if (l.empty() || l[0] == '\n' || l[0] == '\r' || l.find_first_not_of(" \r\n") == std::string::npos) return 0;
    o.pending = l;
    o.has_pending = true;
    return 0;
}
