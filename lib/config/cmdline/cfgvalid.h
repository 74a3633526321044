// The per-command validation of arrcfg: arrcfg_exe runs it once for every
// target of a command line and puts back the words the rules change, so that
// every target starts from the record the parser left. arrcfg_validate
// resolves the unit, reads its status from the manager, applies the checks
// every command shares and the rule of the command code, and runs the
// command against the context table (config/cmdline/ctxtbl.h).
#pragma once
#include <cstdint>

#include "config/rules/rulebase.h"
#include "requests/cfgreq.h"

// The selection form of -pname, -pldev and -pmun.
int32_t cfg_sel_form(const ppcfgreq_t &r);
// Whether capability bit b is held: nobody logged in, or the bit of the
// authority bitmap of the first record (the logins leave there what every
// logged-in unit grants). Bit 0 asks for nothing.
bool cfg_cap_held(const ppcfgreq_t &r, int b);

// The -pkey views of qry ldev that print one table for the whole run (the
// per-target lines of -d, -g and a counted query are left out for them).
bool cfg_ldev_one_table(int32_t key);

int arrcfg_exe(const char *prog, ppcfgreq_t *req);
int arrcfg_validate(const char *prog, ppcfgreq_t *req);
