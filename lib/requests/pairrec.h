// Records of the pair request library: the group context of a pair command,
// the consistency-unit nodes of its two unit rings, and the pair volume
// record of one device with its local (l_) and remote (r_) halves. They never
// leave the process.
#pragma once
#include <cstdint>

#include "platform/wireblock.h"
#include "requests/pairopt.h"

struct ppcfgreq_t;

constexpr int CTQM_REC_SIZE = 406;

// A node of a unit ring; a list head is a node whose links point to itself
// (serial and dev_index -1).
struct unit_node_t {
    unit_node_t *next;
    unit_node_t *prev;
    int32_t serial;
    int32_t dev_index;
    int32_t rep_taken;
    int32_t jnl_id;
    uint8_t jnl_flag;    // bit 0: the configuration gave a journal number
    // The consistency queue commission's view of the unit, as last read on
    // each side: its queue (bitmap) status and its commission status.
    uint8_t l_bitmap_stat, r_bitmap_stat;
    uint8_t l_commit_stat, r_commit_stat;
};

struct pairvol_t {
    char dev_name[32];
    int32_t l_status, l_rawstatus, l_fence, l_attr;
    int32_t r_status, r_rawstatus, r_fence, r_attr;
    int32_t r_own_serial, r_partner_serial;
    int32_t r_serial, r_ssid, r_port, r_target, r_lun, r_mu;
    int32_t r_pvol_ldev, r_svol_ldev;
    int32_t r_unit_maxval4;
    int32_t l_own_serial, l_partner_serial;
    int32_t r_partner_ssid;
    int32_t r_svol_port, r_svol_target, r_svol_lun;
    int32_t l_ssid_rep, l_pvol_port, l_pvol_target, l_pvol_lun;
    int32_t r_ssid_rep, r_pvol_port, r_pvol_target, r_pvol_lun;
    int32_t l_serial, l_ssid, l_port, l_target, l_lun, l_mu;
    int32_t l_alpa;
    int32_t l_pvol_ldev, l_svol_ldev;
    int32_t l_svol_port, l_svol_target, l_svol_lun;
    int32_t r_alpa;
    int32_t l_partner_ssid;
    int32_t l_unit_maxval4;
    int32_t l_unit, r_unit;
    int32_t l_fctbl, r_fctbl;
    int32_t l_mu_saved, r_mu_saved;
    int32_t l_conf_ldev, r_conf_ldev;
    wire_block<479> l_ldev_blk;    // LDEV reply: 0..1 count, from 2 the LDEV numbers (big-endian)
    wire_block<479> r_ldev_blk;
    uint8_t copy_kind;             // bit 0: local copy
    uint8_t l_write_mode, r_write_mode;
    uint8_t l_copy_pace, r_copy_pace;
    uint8_t l_copy_rate, r_copy_rate;
    char l_emu_type[13], r_emu_type[13];
    uint8_t l_alt_status, r_alt_status;
    uint8_t l_access_code, r_access_code;
    uint8_t l_stat_extra2, r_stat_extra2;
    uint8_t l_mode_code, r_mode_code;
    uint8_t l_ctg_ext_flags, r_ctg_ext_flags;
    int32_t l_ctg_id, r_ctg_id;
    uint8_t l_unit_rep, r_unit_rep;
    uint8_t l_ctqm, r_ctqm;
    uint8_t l_ctqm_mark, r_ctqm_mark;
    uint8_t l_jnl_flag, r_jnl_flag;
    uint8_t l_jnl_mode, r_jnl_mode;
    uint8_t l_ctg_flags, r_ctg_flags;
    uint8_t l_multi_dkc, r_multi_dkc;
    uint8_t l_ldev_masked, r_ldev_masked;
    char l_pair_group[32], l_pair_dev[32];
    char r_pair_group[32], r_pair_dev[32];
    char l_dev_file[64], r_dev_file[64];
    uint8_t l_raid_type, r_raid_type;   // the device byte of the half's requests
    uint8_t l_max_kliv_mu, l_max_lrep_mu, r_max_kliv_mu, r_max_lrep_mu;
    uint8_t l_mu_map[9], r_mu_map[9];
    uint8_t l_mwx_attr, r_mwx_attr;
    int32_t l_split_time, r_split_time;
    uint8_t l_stat_extra1, r_stat_extra1;
    char l_split_marker[32], r_split_marker[32];
    int32_t jnl_max;
    uint8_t l_jnl_id, r_jnl_id;
    wire_block<506> l_jnl_blk, r_jnl_blk;
    wire_block<404> l_seq_blk, r_seq_blk;
    int32_t l_pool_limit, r_pool_limit;
    int32_t l_pool_id, r_pool_id;
    wire_block<506> l_pool_blk, r_pool_blk, pool_blk_fmt4;
    uint8_t guard_bsc_flags, guard_mr_flags, guard_sr_flags, guard_br_flags, guard_bsize, guard_bnm;
    uint8_t l_ap_plus1, r_ap_plus1;
    uint8_t guard_flags, r_guard_flags, guard_rflags;
    int32_t guard_rtime;
    uint64_t guard_stlba, guard_enlba;
    int32_t guard_cfec, guard_mnec, guard_scec, guard_bnec;
    uint8_t guard_em;
    uint8_t l_pdub_bits, l_pair_flags, r_pdub_bits, r_pair_flags;   // pdub bits: also 0x20 migration, 0x10 journal volume
    uint8_t l_exempt, r_exempt;             // exemption bits of the group-wide requests (SHOWPAIR_EXEMPT)
    uint16_t l_hg_lun, r_hg_lun;
    uint64_t l_available, l_capacity;
    int32_t l_slpr, r_slpr;                 // low byte: the half's SL number
    int32_t l_cfg_jnl_id, r_cfg_jnl_id;
    wire_block<CTQM_REC_SIZE> l_ctqm_data;  // the consistency-queue records, as the array lays them out
    wire_block<CTQM_REC_SIZE> r_ctqm_data;
    int32_t l_port_rsgid, l_hgport_rsgid, l_ldev_rsgid;
    int32_t r_port_rsgid, r_hgport_rsgid, r_ldev_rsgid;
    int32_t ldev_map_rsgid;
    uint16_t l_dkc_ver, r_dkc_ver;
    int32_t l_r_code, l_w_code, r_r_code, r_w_code;
    int32_t l_status_ext, r_status_ext;
    uint8_t l_qm_code, r_qm_code;
    int32_t l_rsp_serial, r_rsp_serial;     // answering serial of the last reply
    int32_t tag;                            // virtual-serial override: -1 none, -2 send the answering serial
    int32_t l_rsp_unit, r_rsp_unit;
    uint8_t l_vldev_id[14], l_partner_vldev_id[14];
    uint8_t r_vldev_id[14], r_partner_vldev_id[14];
    ppcfgreq_t *auth_ctx1;                  // login contexts of the requests that need the login words
    pairopt_t *auth_ctx2;
    uint8_t ldev_map_b;                     // LDEV map status byte
    uint8_t ldev_map_id[18];                // LDEV map identity bytes
    uint8_t l_dm_code, r_dm_code, l_p_code, r_p_code, l_pr_code, r_pr_code;
    uint8_t l_nguid[16], r_nguid[16];
};

struct grpctx_t {
    int32_t dev_count;
    char group_name[32];
    char l_devgrp_name[32];
    char r_devgrp_name[32];
    const pairopt_t *opt;
    const char *cmd_name;
    int32_t l_ctg_id, l_ctg_max, r_ctg_id, r_ctg_max;
    int32_t ctg_ref, ctg_ref_flags, ctg_fg;
    int32_t l_ctg_req, r_ctg_req;
    int32_t rep_index;
    uint8_t collect, rep_set, ctqm_checked, split_sent;
    int32_t ctqm_count, ctqm_state;
    unit_node_t l_units;
    unit_node_t r_units;
    pairvol_t *devs;
    size_t devs_mapped;   // bytes of devs when mapped whole (a large group), else 0: calloc'd
};

// An empty ring.
inline void unit_ring_init(unit_node_t *head) {
    *head = unit_node_t{};
    head->next = head->prev = head;
    head->serial = -1;
    head->dev_index = -1;
}
