// The command dispatcher of arrcfg: one validated request (its command code,
// requests/cfgcode.h) becomes one call of an object
// handler, after the port probes and capability gates the handler depends
// on. The map is one table of rows; docs/arrcfg.md ("Dispatch") lists the
// same rows, and a test holds the two together.
#pragma once
#include <cstdint>
#include <span>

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
    bool variant0 = false;
};
cfg_pick_t cfg_dispatch_pick(const char *prog, const ppcfgreq_t *r);

// The handler's result, or the dispatcher's own.
int cfg_dispatch(const char *prog, ppcfgreq_t *r);

// ---- The table ----

// What the unit or the host must offer before a row picks its handler: -46
// without it, before anything is sent. pgrp: the login's capability byte 0
// bit 0x80 (the parity-group changes); nvme: byte 2 bit 0x02; ipv6: the IPv6
// address functions.
enum class cfg_gate_t : uint8_t { none, ipv6, nvme, pgrp };

struct cfg_named_t {
    cfg_handler_fn fn;
    const char *name;
};

// The request as a row's pick sees it (config/dispatch/cfgdisp.cpp).
struct cfg_dispatch_req;

constexpr int CFG_ROW_CODES_MAX = 6, CFG_ROW_HANDLERS_MAX = 11;

// One row: the command codes of an object (requests/cfgcode.h; every
// variant listed of every action listed) that go to one handler, or to one
// of a few that the row's pick chooses by the request (the port's type or
// attribute, -pkey, -pcpop, a parameter given): the index of the handler, or
// the dispatcher's refusal (negative). A row without a pick goes to its
// first handler; a row without handlers answers 0 and sends nothing (the
// validation shows those tables).
struct cfg_row_t {
    cfg_code_t codes[CFG_ROW_CODES_MAX];
    cfg_gate_t gate;
    int (*pick)(const cfg_dispatch_req &q);
    cfg_named_t handlers[CFG_ROW_HANDLERS_MAX];
    bool variant0 = false;
    int count() const {
        int n = 0;
        while (n < CFG_ROW_HANDLERS_MAX && handlers[n].fn) n++;
        return n;
    }
    int code_count() const {
        int n = 0;
        while (n < CFG_ROW_CODES_MAX && codes[n]) n++;
        return n;
    }
};

// Every row of the table; no two name one (action, object, variant).
std::span<const cfg_row_t> cfg_dispatch_rows();
