// The helpers of the command-code rules.
#include "config/cfgrule.h"

#include <cstdarg>
#include <cstdio>

#include "driver/ctlmain.h"

void cfg_refuse(cfg_rule_t &c, int rc, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(stderr, fmt, ap);
    va_end(ap);
    if (c.rc == 0) c.rc = rc;
}

bool cfg_any_param(const ppcfgreq_t &r) {
    for (uint32_t w : r.param_set)
        if (w) return true;
    return r.iscsi_set != 0;
}

