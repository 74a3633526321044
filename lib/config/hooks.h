// Every hook of the configuration engine: what its modules hand one another
// where a lower one needs a higher one, and the seams that tests use. Each
// entry says who installs it and what holds while nobody has. (The engine
// installs nothing in the layers below.)
#pragma once

struct ppcfgreq_t;

// ---- Test seams: nothing installs them outside the tests ------------------------

// The call that the context-checked run (ctxchk_exe, config/cmdline/ctxtbl.h)
// makes for a command. Default: the dispatcher, cfg_dispatch
// (config/dispatch/cfgdisp.h). Null restores it.
using ctx_dispatch_fn = int (*)(const char *name, ppcfgreq_t *req);
void ctxchk_set_dispatch(ctx_dispatch_fn fn);
