// The checks of the snapshot handlers that the quorum-disk handlers share
// (config/handlers/snap.cpp).
#pragma once
#include "requests/cfgreq.h"

// While the resource groups are checked and the unit holds a login: the
// LDEV read (tagged with -sv), the function bits the command needs of it
// (-46) and its resource group (-55); otherwise 0 and nothing is read.
int check_snap_ldev(const char *prog, ppcfgreq_t *r, int ldev);
// The resource group of a pool's first volume (-55), under the same
// precondition.
int check_snap_pool_rsgrp(const char *prog, ppcfgreq_t *r, int pool_id);
// The resource group of the P-VOL of every entry of the block's snapshot
// list (-55 at the first the user does not hold), under the same
// precondition.
int check_snap_group_rsgrp(const char *prog, ppcfgreq_t *r, const cfg_cmdblk_t *cb);
