// What the parity-group handlers give the other handlers: the resource
// check of one parity or external group.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

// The group gno-sgno read with the command code (CFG_CC_QRY_RGRP or
// CFG_CC_QRY_EGRP) on a private copy of the record:
// 0, -55 when the group lies outside the user's resource groups, or the
// failing read's result; 0 at once without the resource-group check (the
// manager does not check groups, or the unit holds no login). A group the
// array does not know passes.
int check_rgrp_rsrc(const char *prog, const ppcfgreq_t *r, cfg_code_t code, uint16_t gno, uint16_t sgno);
