// Device groups read from the arrays: the LDEV groups that KLIVM_LDEVG lines
// name, or, when the configuration names no devices at all, every copy group
// the arrays define. Each mapped LDEV becomes a device entry of the
// configuration. Start-up only, main thread.
#pragma once
#include <cstdint>

struct cfg_group_t;
struct cfg_ldevg_t;

constexpr int CPYGRP_PER_PAGE = 4;
constexpr int CPYGRP_REC_LEN = 104;
constexpr int LDEVGRP_PER_PAGE = 12;
constexpr int LDEVGRP_REC_LEN = 38;

// An LDEV-group record of a copy-group record (36 bytes at 32 and 68).
struct cpygrp_ldevg_t {
    char name[33];
    uint8_t mu[2];
    uint8_t jnl[2];
};
// An LDEV record of a GETLDEVGRP reply.
struct ldevgrp_rec_t {
    char devname[33];
    int ldev;
    int port;
    int hostgroup;
    int addr;
};
// A copy-group record: the group name (32 bytes at 0) and its two LDEV-group
// records (at 32 and 68).
struct cpygrp_rec_t {
    char name[33];
    cpygrp_ldevg_t ldevg[2];
};
// A page of GETCPYGRP or GETLDEVGRP: 0..1 page count, 16..17 records in
// all, the records from 18.
struct cli_page_t {
    int pages;
    int total;
    const uint8_t *records;
};
cpygrp_ldevg_t cpygrp_ldevg_decode(const uint8_t *p);
cpygrp_rec_t cpygrp_rec_decode(const uint8_t *p);
ldevgrp_rec_t ldevgrp_rec_decode(const uint8_t *p);
cli_page_t cli_page_decode(const uint8_t *b);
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
