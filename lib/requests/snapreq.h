// Snapshot requests: the GETSNAPSHOT reads (GET_CLI_PARAM 242 sub-code 5:
// the lookup of a snapshot group by name, the paged snapshot list, the one
// entry a command names) with the 60-byte snapshot entry and the status
// classes of its raw status, and the SETSNAPSHOT changes (SET_CLI_PARAM 245
// sub-code 5: create, delete, delete a tree, map, unmap, exchange,
// resynchronise or restore, split, rename, garbage deletion).
#pragma once
#include <cstdint>

#include "platform/wireblock.h"
#include "requests/cfgreq.h"

constexpr int REQ_SUB_SNAPSHOT = 5;
constexpr int SNAP_ENT_SIZE = 60, SNAP_PER_PAGE = 8;
constexpr int SNAP_PAIRS_MAX = 49;           // the pair entries a SETSNAPSHOT block holds
constexpr uint16_t SNAP_NONE = 0xFFFF;       // an LDEV or MU# not given; a partner not mapped

// The snapshot operations of -pcpop.
enum {
    SNAP_OP_SNAPSHOT = 1, SNAP_OP_SNAPRESYNC = 2, SNAP_OP_SNAPRESTORE = 3, SNAP_OP_RENAME = 4, SNAP_OP_SNAPCLONE = 5,
    SNAP_OP_DELETE_GARBAGE = 6, SNAP_OP_STOP_DELETING_GARBAGE = 7, SNAP_OP_REVERT = 8
};
// The copy modes of -pcpmd (cpmd_bits).
enum { SNAP_CPMD_CTG = 1, SNAP_CPMD_NOREAD = 2, SNAP_CPMD_CAS = 4, SNAP_CPMD_CLONE = 8 };
// Status classes: SMPL, COPY, PAIR, PSUS, PSUE, PDUB, SSUS, other; PSUP the
// split and clone handlers' class of a suspended pair with the PSUP bit.
enum {
    SNAP_CL_SMPL = 0, SNAP_CL_COPY = 1, SNAP_CL_PAIR = 2, SNAP_CL_PSUS = 3, SNAP_CL_PSUE = 4, SNAP_CL_PDUB = 6,
    SNAP_CL_SSUS = 7, SNAP_CL_OTHER = 15, SNAP_CL_PSUP = 20
};

// One entry of the list as the array lays it out (60 bytes, kept unchanged
// in the heap list), and what the handlers read of it.
struct snapshot_ent_t {
    wire_block<SNAP_ENT_SIZE> b;
};
static_assert(sizeof(snapshot_ent_t) == SNAP_ENT_SIZE);
struct snap_entry_t {
    char name[33];            // group name (lists by LDEV and of all groups), up to 32 characters
    uint16_t pvol;            // the same bytes in a list of a group by name: the P-VOL's LDEV
    uint8_t raw_status;       // 0..14
    bool svol;                // the entry describes the S-VOL side
    bool w_flag, g_flag;      // the W and G mode letters
    uint8_t progress;         // copy progress, percent
    bool status_mod;          // the status word's modifier
    bool alt_name;            // show the alternative status name
    bool n_flag;              // the N mode letter
    uint8_t pool;
    uint8_t copy_mode;        // 1 C, 2 A, 3 D
    uint8_t state_flags;      // SNAP_SF_*
    uint8_t slu;              // 1 N, 2 Y
    uint8_t opt_mode;         // 1 N, 2 E
    uint16_t mu;
    uint16_t partner;         // SNAP_NONE: not mapped
    uint32_t split_time;      // seconds since 1970 (UTC)
    uint16_t c_ldev_plus1;    // 0 none
    uint8_t opt_state;        // 1 E, 2 D
};
constexpr uint8_t SNAP_SF_CPYD = 0x20, SNAP_SF_PSUP = 0x40, SNAP_SF_SMPP = 0x80;
void snap_entry_decode(const snapshot_ent_t *e, snap_entry_t *out);
// Entry i of a heap list; the entry the selection left in the reply area.
const snapshot_ent_t *snap_list_at(const void *list, int i);
const snapshot_ent_t *snap_selected(const cfg_cmdblk_t *cb);

// Status class of a raw status on one side; a raw status above 14 is
// SNAP_CL_OTHER.
int snap_status_class(int raw_status, bool svol);
int snap_entry_class(const snap_entry_t &e);
// The effective status code of an entry (its modifier applied): 0..14.
int snap_effective_code(const snap_entry_t &e);

// The reads. The lookup (forms 1, 4 and 5 send nothing) leaves the LDEV it
// names in cb->snapgrp_id; the list leaves cb->snap_list (the caller frees
// it) and cb->count (held to the entries read); the one entry
// stands in the reply area (snap_selected) and the list is released.
int req_get_cli_param_getsnapshot_grpid(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_getsnapshot(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_getsnapshot_one(cfg_cmdblk_t *cb, const char *cmd);

// The pairs a change sends: one (LDEV, MU#) into the block's list, as its
// only pair.
void snap_set_target(cfg_cmdblk_t *cb, uint16_t ldev, uint16_t mu);

// The changes. Those that send the block's pairs refuse more than
// SNAP_PAIRS_MAX with -8 before anything is sent.
int req_set_cli_param_setsnapshot_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_del_tree(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_resync(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_split(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_map(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_unmap(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_exchg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_rename(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_setsnapshot_defrag(cfg_cmdblk_t *cb, const char *cmd, int op);
