// Device groups read from the arrays: the LDEV groups that KLIVM_LDEVG lines
// name, or, when the configuration names no devices at all, every copy group
// the arrays define. Each mapped LDEV becomes a device entry of the
// configuration. Start-up only, main thread.
#pragma once
#include <cstdint>

#include "access/clipage.h"

struct cfg_group_t;
struct cfg_ldevg_t;

// Records on page `page` of `pages` with `total` records, `per` a page:
// never more than a page holds, never below 0.
int cfg_page_records(int page, int pages, int total, int per);
// Target ID and LUN from an address word w on a port whose flag word (low
// byte: the AL-PA) is flag, with Fibre table tbl (100: no conversion).
void cfg_addr_to_targ_lun(int w, int flag, int tbl, int *targ, int *lun);

int setldevgrpdata();
int setallldevgrpdata();
int klivmcfgaddphysf(const char *grpname, cfg_ldevg_t *ent, const ldevgrp_rec_t *rec, int unitid);
int klivmcfgaddphysffromdkc(cfg_group_t *grp, cfg_ldevg_t *ent, const cpygrp_ldevg_t *lg, const ldevgrp_rec_t *rec,
                            int unitid);
int cfg_no_devices();
cfg_group_t *cpygrp_get_group(const char *name, int *status);
struct cfg_rhost_t;
cfg_rhost_t *cpygrp_add_default_host(cfg_group_t *grp);
