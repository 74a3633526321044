// Drive, spare-drive, parity-group and drive-box requests: the spare-drive
// setting (SET_CLI_PARAM 245 sub-code 21), the drive table page by page
// (GET_CLI_PARAM 242 sub-code 29), the settings of a parity or external
// group (245/17, RAIDGRPPRV/SET), the creation and deletion of parity groups
// (245/20), the drive-box settings and connect (245/34) and the drive-box
// records (242/34); with the pages and records their readers decode.
//
// The drive-operation field of 245/20 and 245/21 carries the one-time
// password scrambled with a key from the clock, or, when KLIVC_DRIVEOPERATION
// exists (whatever its value), a flag and no password.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_RAIDGRPPRV_SET = 17, REQ_SUB_PGRP = 20, REQ_SUB_SPRDRIVE = 21, REQ_SUB_GET_DRIVE = 29,
              REQ_SUB_DRIVEBOX = 34;
constexpr const char *DRIVEOP_VAR = "KLIVC_DRIVEOPERATION";
constexpr const char *PGINIT_WAIT_VAR = "KLIVC_PGINIT_WAIT_TIME";
constexpr int PGINIT_WAIT_MAX = 5400;        // seconds
constexpr int PGRP_GROUPS_MAX = 4, PGRP_NAME_LEN = 18;

// 245/21: the first drive of -pdlcn made a spare (-pspr y) or released.
int req_set_cli_param_set_sprdrive(cfg_cmdblk_t *cb, const char *cmd);

// 242/29: page cb->page_index of the drive table into the DRIVE_PAGE buffer the
// caller lends in cb->list; the continuation cursor of the buffer (the
// previous page's) is sent back. Sent also in check-only mode.
constexpr int DRIVE_PAGE = 504;
constexpr int DRIVE_ITEM = 40, DRIVE_ITEM_DETAIL = 64, DRIVE_PER_PAGE = 11, DRIVE_PER_PAGE_DETAIL = 7;
constexpr int DRIVE_PAGES_MAX = 0x7FFF;      // the page index that ends a walk
int req_get_cli_param_get_drive(cfg_cmdblk_t *cb, const char *cmd);

// 245/17: the parity group (-prgrp) or external group (-pegrp) into the
// partition of -pclpr (any command code but CFG_CC_SET_RGRP), or its enable
// flag (-pifc) or the start of its initialisation with the wait time of
// KLIVC_PGINIT_WAIT_TIME. -12 with the message for a bad wait time, nothing
// sent.
int req_set_cli_param_raidgrpprv_set(cfg_cmdblk_t *cb, const char *cmd);

// 245/20: create the parity group(s) of the record (-prlv, -pdlcn, -prgrp or
// -pcrgrp and the options) or delete the one of -prgrp. -3 before anything
// is sent for a layout word outside the table, a group count the layout
// does not take, or a y/n field outside 0 and 1. The creation writes its
// defaults into the record (crgrp_count, enc_on, cpbk_on, inflow_ctl).
int req_set_cli_param_set_pgrp(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_del_pgrp(cfg_cmdblk_t *cb, const char *cmd);
// The layout code of a -prlv word for a number of groups, and the drives a
// group of it takes; -3 for a word or count the table does not take.
int pgrp_layout(const char *word, int groups, int *drives);

// 245/34: the power-saving mode of -pdbid (set db) or the start of its
// connect (conn db). Not sent in check-only mode.
int req_set_cli_param_set_drivebox(cfg_cmdblk_t *cb, const char *cmd);
// 242/34: every page of drive-box records (DRIVEBOX_PER_PAGE a page) into a
// heap list in cb->drive_list with the array's count in cb->count, held to
// the records the pages hold (cb->count2 those). Not sent in check-only
// mode: no list, count 0. A later page's failure frees the list.
constexpr int DRIVEBOX_ITEM = 48, DRIVEBOX_PER_PAGE = 8;
constexpr int DRIVEBOX_PAGES_MAX = 256;
int req_get_drivebox(cfg_cmdblk_t *cb, const char *cmd);

// ---- The pages and records ----
struct drive_page_t {
    uint16_t count;     // entries of the page
    uint8_t more;       // 1 while a further page follows
};
void drive_page_decode(const uint8_t *page, drive_page_t *out);
struct drive_ent_t {
    uint16_t box, slot, gno, sgno;
    uint8_t status, type;
    uint32_t rpm, cap_gb;
    char code[17];      // the drive code text (16 characters)
    uint8_t usage;      // 1 data, 2 spare, 3 free
    uint16_t rsgid;
    char serial[21];    // detailed form; empty: none
    uint8_t dusage;     // detailed form
};
// Entry i of a page in the short (40 bytes) or detailed (64) form; i below
// the entries the form's page holds.
void drive_ent_decode(const uint8_t *page, int i, bool detailed, drive_ent_t *out);
int drive_page_room(bool detailed);

struct drivebox_ent_t {
    int number;         // the drive box number (the record gives it + 1)
    uint8_t pwsv, pwsv_s;
    uint8_t op_status;  // of the last connect: 1 running, 2 succeeded, 3 failed
};
void drivebox_decode(const void *list, int i, drivebox_ent_t *out);
