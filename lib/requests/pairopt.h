// The pair operation option record: one pair operation from the command line
// to the pair-operation module and the request library. Used as an array of
// two (the primary record and the partner of a cascade or two-group create).
#pragma once
#include <cstdint>

#include "access/usrauth.h"
#include "requests/popcode.h"

// Bits of pairopt_t::flags.
enum : uint32_t {
    POPT_GROUP = 0x1, POPT_DEVICE = 0x2,
    POPT_NOSEND = 0x8,                 // check, but send no change request
    POPT_VOLSIDE = 0x10, POPT_FENCE = 0x20, POPT_PACE = 0x40, POPT_IOPREF = 0x80, POPT_SMMODE = 0x100,
    POPT_LOCAL = 0x200, POPT_RESTORE = 0x400, POPT_SVOLMODE = 0x800, POPT_CTGID = 0x1000,
    POPT_CREATEMODE = 0x2000, POPT_CTGFENCE = 0x4000, POPT_MCC = 0x8000, POPT_DEVGROUP = 0x10000,
    POPT_DEVNUM = 0x20000, POPT_MARKER = 0x40000, POPT_CTO = 0x80000, POPT_JIDP = 0x100000,
    POPT_JIDS = 0x200000, POPT_POOLID = 0x400000, POPT_FQ = 0x800000, POPT_VCF = 0x1000000,
    POPT_VMF = 0x2000000, POPT_VSF = 0x4000000, POPT_VBF = 0x8000000, POPT_BLKSIZE = 0x10000000,
    POPT_LBA = 0x20000000, POPT_CHKBITS = 0x40000000, POPT_GUARD = 0x80000000u,
};

struct pairopt_t {
    int32_t cmd_type;       // 0 none, 1 vpcreate, 2 vpsplit, 3 vpresync, 4 arrguardset, 5 takeover
    uint32_t flags;         // POPT_*
    uint32_t flags2;        // 0x2 -startctg, 0x4 -iomd
    uint32_t split_flags;
    pop_code_t op_code;     // what exec_pair_operation dispatches on
    int32_t sel_mode;       // 0 not resolved, 1 whole group, 2 one pair volume
    uint8_t copy_kind;      // bit 0: local copy
    uint8_t dev_copy_kind;
    uint8_t ext_flags;
    usr_auth_t *auth;       // per-unit authority records; not owned
    int32_t casc_mun;
    char group[32];
    char device[64];
    char ldevgrp[32];
    int32_t serial;
    int32_t ldev;
    int32_t mu;             // -1 none
    uint8_t mun_map[9];
    int32_t unit_id;        // -1 none
    int32_t msg_on;
    int32_t vol_side;
    int32_t fence;
    uint8_t pace;           // 0x80 + pace; 0x83 by default
    int16_t seq_base;       // 1
    uint8_t svol_mode;
    int32_t timeout;
    int32_t ctgid;
    uint8_t create_mode;
    uint8_t vcf_flags, vmf_flags, vsf_flags, vbf_flags;
    uint8_t chk_bits;
    uint8_t blk_size;
    int64_t slba;
    uint64_t elba;
    uint8_t guard_type;
    int32_t rtime;
    uint8_t fq_mode;
    uint8_t jid_p;
    uint8_t jid_s;
    int32_t start_ctg;
    uint8_t pool_id;
    int16_t cto_otime;
    int8_t cto_ctime;
    int8_t cto_rtime;
    uint8_t marker_kind;
    int8_t marker_mun;
    char marker[32];
    uint8_t sm_mode;
    uint8_t sm_first;
    uint8_t force_mode;
    uint8_t io_pref;
    int32_t iomd_mode;
};
