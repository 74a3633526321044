// The cascade hop copy (cascade.h).
#include "requests/cascade.h"

#include <cstring>

#include "requests/grpctx.h"

namespace {

// A text field of at most max characters, terminated.
void copy_text(char *dst, const char *src, size_t max) {
    // strnlen stops at max, so src needs no terminator within that length. dst must hold max + 1
    // bytes: a 16-byte field is passed as 15, and its terminator lands at index 15 at the latest.
    size_t n = strnlen(src, max);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// Copies field by field, since assigning the whole entry would also overwrite G's remote half and
// the local fields that must stay G's own. A field added to both halves therefore needs its own
// line here. The index is not checked: i must be valid in both contexts.
void copy_remote_half_to_local(grpctx_t *g, grpctx_t *c, int i) {
    pairvol_t &d = g->devs[i];
    const pairvol_t &s = c->devs[i];
    d.l_status = s.r_status;
    d.l_rawstatus = s.r_rawstatus;
    d.l_fence = s.r_fence;
    d.l_attr = s.r_attr;
    d.l_own_serial = s.r_own_serial;
    d.l_partner_serial = s.r_partner_serial;
    d.l_serial = s.r_serial;
    d.l_ssid = s.r_ssid;
    d.l_port = s.r_port;
    d.l_target = s.r_target;
    d.l_lun = s.r_lun;
    d.l_mu = s.r_mu;
    // The P-VOL and S-VOL roles are not swapped; only the half changes.
    d.l_pvol_ldev = s.r_pvol_ldev;
    d.l_svol_ldev = s.r_svol_ldev;
    d.l_unit_maxval4 = s.r_unit_maxval4;
    d.l_partner_ssid = s.r_partner_ssid;
    d.l_svol_port = s.r_svol_port;
    d.l_svol_target = s.r_svol_target;
    d.l_svol_lun = s.r_svol_lun;
    d.l_ssid_rep = s.r_ssid_rep;
    d.l_pvol_port = s.r_pvol_port;
    d.l_pvol_target = s.r_pvol_target;
    d.l_pvol_lun = s.r_pvol_lun;
    d.l_alpa = s.r_alpa;
    // Code that picks a per-unit record by l_unit, as the group form in capreq.cpp does with the
    // login table, uses C's remote unit number from here on.
    d.l_unit = s.r_unit;
    d.l_fctbl = s.r_fctbl;
    d.l_conf_ldev = s.r_conf_ldev;
    d.l_ldev_blk = s.r_ldev_blk;
    d.l_write_mode = s.r_write_mode;
    d.l_copy_pace = s.r_copy_pace;
    d.l_copy_rate = s.r_copy_rate;
    copy_text(d.l_emu_type, s.r_emu_type, sizeof d.l_emu_type - 1);
    d.l_alt_status = s.r_alt_status;
    d.l_access_code = s.r_access_code;
    d.l_stat_extra2 = s.r_stat_extra2;
    d.l_mode_code = s.r_mode_code;
    d.l_ctg_ext_flags = s.r_ctg_ext_flags;
    d.l_ctg_id = s.r_ctg_id;
    d.l_unit_rep = s.r_unit_rep;
    d.l_ctqm = s.r_ctqm;
    d.l_jnl_flag = s.r_jnl_flag;
    d.l_jnl_mode = s.r_jnl_mode;
    d.l_ctg_flags = s.r_ctg_flags;
    d.l_multi_dkc = s.r_multi_dkc;
    d.l_ldev_masked = s.r_ldev_masked;
    copy_text(d.l_pair_group, s.r_pair_group, sizeof d.l_pair_group - 1);
    copy_text(d.l_pair_dev, s.r_pair_dev, sizeof d.l_pair_dev - 1);
    copy_text(d.l_dev_file, s.r_dev_file, sizeof d.l_dev_file - 1);
    d.l_raid_type = s.r_raid_type;
    d.l_max_kliv_mu = s.r_max_kliv_mu;
    d.l_max_lrep_mu = s.r_max_lrep_mu;
    memcpy(d.l_mu_map, s.r_mu_map, sizeof d.l_mu_map);
    d.l_split_time = s.r_split_time;
    d.l_stat_extra1 = s.r_stat_extra1;
    memcpy(d.l_split_marker, s.r_split_marker, sizeof d.l_split_marker);
    d.l_jnl_id = s.r_jnl_id;
    d.l_ap_plus1 = s.r_ap_plus1;
    // This field has no l_ prefix, yet it takes the remote value like the local twins around it.
    d.guard_flags = s.r_guard_flags;
    d.l_pdub_bits = s.r_pdub_bits;
    d.l_exempt = s.r_exempt;
    d.l_pair_flags = s.r_pair_flags;
    d.l_hg_lun = s.r_hg_lun;
    d.l_slpr = s.r_slpr;
    d.l_cfg_jnl_id = s.r_cfg_jnl_id;
    d.l_port_rsgid = s.r_port_rsgid;
    d.l_hgport_rsgid = s.r_hgport_rsgid;
    d.l_ldev_rsgid = s.r_ldev_rsgid;
    d.l_dkc_ver = s.r_dkc_ver;
    // Only the first r_ names the half: r_r_code is the remote twin of l_r_code.
    d.l_r_code = s.r_r_code;
    d.l_w_code = s.r_w_code;
    d.l_status_ext = s.r_status_ext;
    d.l_qm_code = s.r_qm_code;
    // A zero first element means that no virtual identity is present, and G's own value then
    // stays. The two are tested separately, so one may be replaced while the other is kept.
    if (s.r_vldev_id[0]) memcpy(d.l_vldev_id, s.r_vldev_id, sizeof d.l_vldev_id);
    if (s.r_partner_vldev_id[0]) memcpy(d.l_partner_vldev_id, s.r_partner_vldev_id, sizeof d.l_partner_vldev_id);
    d.l_dm_code = s.r_dm_code;
    d.l_p_code = s.r_p_code;
    d.l_pr_code = s.r_pr_code;
}
