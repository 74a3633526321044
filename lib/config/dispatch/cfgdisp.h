// The command dispatcher of arrcfg: one validated request (its command code
// action x 4096 + object x 16 + variant) becomes one call of an object
// handler, after the port probes and capability gates the handler depends
// on. docs/arrcfg.md ("Dispatch").
#pragma once
#include "config/base/cfghdl.h"

// The handler a request goes to, or the dispatcher's own result (fn null):
// -2 an iSCSI port without a derived WWN (its message printed), or a view
// the object does not have; -3, -8 as the rows say; -26 a code no row names;
// -46 a capability or the IPv6 functions missing. variant0: the handler is
// called with the variant of the command code reset to 0 (qry rgrp .1).
struct cfg_pick_t {
    cfg_handler_fn fn;
    const char *name;
    int rc;
    bool variant0;
};
cfg_pick_t cfg_dispatch_pick(const char *prog, const ppcfgreq_t *r);

// The handler's result, or the dispatcher's own.
int cfg_dispatch(const char *prog, ppcfgreq_t *r);
