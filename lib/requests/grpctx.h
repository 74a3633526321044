// The group context of a pair command: the group's devices read from the
// local manager (l_rdcfg), one pair volume record per device with a local
// and a remote half (the remote address read through the manager's peer
// lookup, r_rdcfg), the unit rings of both sides, and the accessors.
#pragma once
#include <cstdint>

// Status classes.
enum : int { ST_SMPL = 0, ST_COPY = 1, ST_PAIR = 2, ST_PSUS = 3, ST_PSUE = 4, ST_PDUB = 6, ST_SSUS = 7, ST_OTHER = 15 };
// Fence levels.
enum : int { FENCE_NEVER = 0, FENCE_STATUS = 1, FENCE_DATA = 2, FENCE_ERROR = 3, FENCE_ASYNC = 4 };

// The class of a raw pair status seen on a volume of the attribute (0 P-VOL,
// 1 S-VOL); raw values above 14 are class 15.
int status_class(int raw, int attr);
// The fence level of a status reply's fence byte.
int fence_of(uint8_t b);

// The fields of the pair operation's option record that the group read uses.
struct pairopt_t {
    int flags;
    int sel_mode;      // 1: the whole group
    uint8_t copy_kind; // bit 0: local copy
    int mu;            // -1 none
    char group[32];
    char device[32];
};

struct unit_node_t {
    unit_node_t *next;
    unit_node_t *prev;
    int32_t serial;
    int32_t dev_index;
    int32_t rep_taken;
    int32_t jnl_id;
    uint8_t jnl_flag;
};

struct pairvol_t {
    char dev_name[32];
    int32_t l_status, l_rawstatus, l_fence, l_attr;
    int32_t r_status, r_rawstatus, r_fence, r_attr;
    int32_t r_own_serial, r_partner_serial;
    int32_t r_serial, r_ssid, r_port, r_target, r_lun, r_mu;
    int32_t r_pvol_ldev, r_svol_ldev, r_unit_maxval4;
    int32_t l_own_serial, l_partner_serial;
    int32_t r_partner_ssid, r_svol_port, r_svol_target, r_svol_lun;
    int32_t l_ssid_rep, l_pvol_port, l_pvol_target, l_pvol_lun;
    int32_t r_ssid_rep, r_pvol_port, r_pvol_target, r_pvol_lun;
    int32_t l_serial, l_ssid, l_port, l_target, l_lun, l_mu;
    int32_t l_alpa, l_pvol_ldev, l_svol_ldev, l_svol_port, l_svol_target, l_svol_lun;
    int32_t r_alpa, l_partner_ssid, l_unit_maxval4, l_unit, r_unit, l_fctbl, r_fctbl;
    int32_t l_mu_saved, r_mu_saved, l_conf_ldev, r_conf_ldev;
    uint8_t l_ldev_blk[479];
    uint8_t r_ldev_blk[479];
    uint8_t copy_kind;
    uint8_t l_write_mode, r_write_mode, l_copy_pace, r_copy_pace, l_copy_rate, r_copy_rate;
    char l_emu_type[13];
    char r_emu_type[13];
    uint8_t l_alt_status, r_alt_status, l_access_code, r_access_code, l_stat_extra2, r_stat_extra2;
    uint8_t l_mode_code, r_mode_code, l_ctg_ext_flags, r_ctg_ext_flags;
    int32_t l_ctg_id, r_ctg_id;
    uint8_t l_unit_rep, r_unit_rep, l_ctqm, r_ctqm, l_ctqm_mark, r_ctqm_mark, l_jnl_flag, r_jnl_flag;
    uint8_t l_jnl_mode, r_jnl_mode, l_ctg_flags, r_ctg_flags, l_multi_dkc, r_multi_dkc, l_ldev_masked, r_ldev_masked;
    char l_pair_group[32], l_pair_dev[32], r_pair_group[32], r_pair_dev[32];
    char l_dev_file[64], r_dev_file[64];
    uint8_t l_raid_type, r_raid_type, l_max_kliv_mu, l_max_lrep_mu, r_max_kliv_mu, r_max_lrep_mu;
    uint8_t l_mu_map[9], r_mu_map[9];
    uint8_t l_mwx_attr, r_mwx_attr;
    int32_t l_split_time, r_split_time;
    uint8_t l_stat_extra1, r_stat_extra1;
    char l_split_marker[32], r_split_marker[32];
    int32_t jnl_max;
    uint8_t l_jnl_id, r_jnl_id;
    uint8_t l_jnl_blk[506], r_jnl_blk[506];
    uint8_t l_seq_blk[404], r_seq_blk[404];
    int32_t l_pool_limit, r_pool_limit, l_pool_id, r_pool_id;
    uint8_t l_pool_blk[506], r_pool_blk[506], pool_blk_fmt4[506];
    uint8_t guard_bsc_flags, guard_mr_flags, guard_sr_flags, guard_br_flags, guard_bsize, guard_bnm;
    uint8_t l_ap_plus1, r_ap_plus1, guard_flags, r_guard_flags, guard_rflags;
    int32_t guard_rtime;
    uint64_t guard_stlba, guard_enlba;
    int32_t guard_cfec, guard_mnec, guard_scec, guard_bnec;
    uint8_t guard_em, l_pdub_bits, l_pair_flags, r_pdub_bits, r_pair_flags;
    uint16_t l_hg_lun, r_hg_lun;
    uint64_t l_available, l_capacity;
    int32_t l_slpr, r_slpr, l_cfg_jnl_id, r_cfg_jnl_id;
    uint8_t l_ctqm_data[64], r_ctqm_data[64];
    int32_t l_port_rsgid, l_hgport_rsgid, l_ldev_rsgid, r_port_rsgid, r_hgport_rsgid, r_ldev_rsgid, ldev_map_rsgid;
    uint16_t l_dkc_ver, r_dkc_ver;
    int32_t l_r_code, l_w_code, r_r_code, r_w_code, l_status_ext, r_status_ext;
    uint8_t l_qm_code, r_qm_code;
    int32_t l_rsp_serial, r_rsp_serial, tag, l_rsp_unit, r_rsp_unit;
    uint8_t l_vldev_id[14], l_partner_vldev_id[14], r_vldev_id[14], r_partner_vldev_id[14];
    void *auth_ctx1, *auth_ctx2;
    uint8_t ldev_map_b, l_dm_code, r_dm_code, l_p_code, r_p_code, l_pr_code, r_pr_code;
    uint8_t l_nguid[16], r_nguid[16];
};

struct grpctx_t {
    int32_t dev_count;
    char group_name[32];
    char l_devgrp_name[32];
    char r_devgrp_name[32];
    const pairopt_t *opt;
    const char *cmd_name;
    int32_t l_ctg_id, l_ctg_max, r_ctg_id, r_ctg_max, ctg_ref, ctg_ref_flags, ctg_fg, l_ctg_req, r_ctg_req, rep_index;
    uint8_t collect, rep_set, ctqm_checked, split_sent;
    int32_t ctqm_count, ctqm_state;
    unit_node_t l_units;
    unit_node_t r_units;
    pairvol_t *devs;
};

// Reads the group of opt (its device, unless sel_mode is 1) from the local
// manager into a new context stored in *out: 0, or a negative result (*out
// null, except after a failed unit node, when the caller frees it).
int l_rdcfg(grpctx_t **out, const pairopt_t *opt, const char *cmd_name);
// The same for the cascaded group named by the option record behind opt.
int l_rdcfg_cascade(grpctx_t **out, const pairopt_t *opt, const char *cmd_name);
// Fills the remote half of device i from the group's remote instance.
int r_rdcfg(grpctx_t *ctx, int i);
int r_rdcfg_all(grpctx_t *ctx);
void free_grpctx(grpctx_t *ctx);

// The unit rings: the node of (serial, journal flag bit 0, journal number
// when that bit is set), or null.
unit_node_t *find_seq_entry_local(grpctx_t *ctx, int serial, int jnl_flag, int jnl_id);
unit_node_t *find_seq_entry_remote(grpctx_t *ctx, int serial, int jnl_flag, int jnl_id);

int get_local_status(grpctx_t *ctx, int i);
int get_local_rawstatus(grpctx_t *ctx, int i);
int get_remote_status(grpctx_t *ctx, int i);
int get_remote_rawstatus(grpctx_t *ctx, int i);
int get_local_fence(grpctx_t *ctx, int i);
int get_remote_fence(grpctx_t *ctx, int i);
int get_local_volattr(grpctx_t *ctx, int i);
int get_remote_volattr(grpctx_t *ctx, int i);
int get_local_ldev_count(grpctx_t *ctx, int i);
int get_remote_ldev_count(grpctx_t *ctx, int i);
// Printable port names of a record's halves (unit digit and host group).
const char *get_local_port_name(const pairvol_t *pv);
const char *get_remote_port_name(const pairvol_t *pv);
