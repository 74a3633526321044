// The -p frame of arrcfg's option parser and its keyword table.
#include "config/params/params.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include "config/base/cfgstate.h"
#include "config/params/params_ldev.h"
#include "config/params/params_misc.h"
#include "config/params/params_port.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"

namespace cfgp {

namespace {

// Row builders. A text row whose field cannot hold its longest text does
// not compile.
constexpr param_t num(const char *kw, cfg_pbit_t bit, field_t f, read_t rd, int64_t lo, int64_t hi,
                      const char *msg) {
    // The limits are inclusive, because run_row refuses only v < lo and v > hi. The clpr row with
    // 0 and 31 takes 31 and refuses 32, which its message words as '0 <= clpr < 32'. Keep hi and
    // the message in step when either changes.
    return param_t{kw, K_NUM, bit, false, f, rd, lo, hi, nullptr, 0, G_OK, {}, 0, msg, nullptr};
}
// A number row that also writes a fixed value into a second field once the number has been stored.
// The qos_grp_id row uses it to put 1 into qos_grp_kind, so the kind is never set by a number that
// was refused.
constexpr param_t num_also(const char *kw, cfg_pbit_t bit, field_t f, read_t rd, int64_t lo, int64_t hi,
                           field_t also, int32_t also_value, const char *msg) {
    return param_t{kw, K_NUM, bit, false, f, rd, lo, hi, nullptr, 0, G_OK, also, also_value, msg, nullptr};
}
// N is deduced from the list itself, so the number of words handed to match() follows the list
// when words are added or removed.
template <size_t N>
constexpr param_t choice(const char *kw, cfg_pbit_t bit, field_t f, const choice_t (&list)[N], give_t give,
                         const char *msg, bool no_target = false) {
    // The word count is cut to 8 bits here, so a list must stay at 255 words or fewer. The read
    // mode and both limits are fillers, since run_row does not look at them for a choice row.
    return param_t{kw, K_CHOICE, bit, no_target, f, R_NUM, 0, 0, list, (uint8_t)N, give, {}, 0, msg, nullptr};
}
constexpr param_t text(const char *kw, cfg_pbit_t bit, field_t f, int64_t lo, int64_t hi, const char *msg) {
    // The field needs room for hi bytes and the closing null, so a limit of 32 needs a field of at
    // least 33 bytes. Reaching a throw while a constexpr table is being built is a compile error,
    // which is how the check works without any cost at run time.
    if (f.size <= (uint64_t)hi) throw "the field cannot hold the text";
    return param_t{kw, K_TEXT, bit, false, f, R_NUM, lo, hi, nullptr, 0, G_OK, {}, 0, msg, nullptr};
}
// A flag has no value of its own to store, so the main field is empty and the message is null.
// What it can write is the optional fixed value: -pcap puts 1 into cap_on, and the reset_host_name
// row writes 0 over the start of host_name.
constexpr param_t flag(const char *kw, cfg_pbit_t bit, bool no_target = false, field_t also = {},
                       int32_t also_value = 0) {
    return param_t{kw, K_FLAG, bit, no_target, {}, R_NUM, 0, 0, nullptr, 0, G_OK, also, also_value, nullptr,
                   nullptr};
}
// A row for keywords whose argument needs more than a range, a length or a word list. The handler
// gets the whole context and does all the work. The row has no message, so the handler must word
// its own refusals. The optional field lets one handler serve several keywords: p_xport is used
// with mcu_port, rcu_port and vport.
constexpr param_t fn(const char *kw, cfg_pbit_t bit, handler_fn h, field_t f = {}, bool no_target = false) {
    return param_t{kw, K_FN, bit, no_target, f, R_NUM, 0, 0, nullptr, 0, G_OK, {}, 0, nullptr, h};
}

// For rows that have no single bit of their own, such as ipaddr and tcpo. Give it only to handler
// rows: the other kinds end in run_row's accept(), which works for the row's bit.
constexpr cfg_pbit_t kNoBit{0, 0};
// The rsgfilter row is a flag without a field, so marking this bit is all that the keyword does.
constexpr cfg_pbit_t kRsgFilter{CFG_PW_RUN, CFG_RF_RSGFILTER};
// 4294967295 is above INT_MAX, so rows with this limit must read with R_NUM64 or R_DEC64.
constexpr int64_t kU32 = 0xFFFFFFFFLL;

constexpr choice_t kYN[] = {{"y", 1, true}, {"n", 0, true}};
// Same words and values as kYN; only the third member, which match() receives with the list, is
// different. The enc, cpbk, spr and forc rows use this one, so do not merge the two lists.
constexpr choice_t kYNExact[] = {{"y", 1, false}, {"n", 0, false}};
// The digits in the names of these three lists are the values of their first and second word. The
// same word therefore stores different values by row: 'enable' gives 1 for -pdynamic_sparing and
// for -pmode, but 2 for -pese, while 'disable' gives 0, 2 and 1 in turn. Check which list a row
// names before comparing its field with a number.
constexpr choice_t kEnable10[] = {{"enable", 1, false}, {"disable", 0, false}};
constexpr choice_t kEnable12[] = {{"enable", 1, false}, {"disable", 2, false}};
constexpr choice_t kDisable12[] = {{"disable", 1, false}, {"enable", 2, false}};
constexpr choice_t kAttr[] = {{"TAR", 1, false}, {"MCU", 2, false}, {"RCU", 3, false}, {"ELUN", 4, false},
                              {"ALL", 240, false}};
constexpr choice_t kAuthMode[] = {{"chap", 1, false}, {"none", 2, false}, {"both", 3, false}};
// The values are named constants, not positions, so words can be added or moved without changing
// what pkey receives. The row's refusal message names just the first three words, so a new word
// needs no change there.
constexpr choice_t kKeys[] = {
    {"frnt", CFG_KEY_FRNT, false}, {"rgrp", CFG_KEY_RGRP, false}, {"elun", CFG_KEY_ELUN, false},
    {"ldev", CFG_KEY_LDEV, false}, {"hgrp", CFG_KEY_HGRP, false}, {"port", CFG_KEY_PORT, false},
    {"opt", CFG_KEY_OPT, false}, {"frntp", CFG_KEY_FRNTP, false}, {"pwsv", CFG_KEY_PWSV, false},
    {"basic", CFG_KEY_BASIC, false}, {"mode", CFG_KEY_MODE, false}, {"destage", CFG_KEY_DESTAGE, false},
    {"saving2", CFG_KEY_SAVING2, false}, {"total_saving", CFG_KEY_TOTAL_SAVING, false},
    {"resource", CFG_KEY_RESOURCE, false}, {"access_attribute", CFG_KEY_ACCESS_ATTRIBUTE, false},
    {"id", CFG_KEY_ID, false}, {"software_saving", CFG_KEY_SOFTWARE_SAVING, false}, {"cu", CFG_KEY_CU, false},
    {"if", CFG_KEY_IF, false}, {"server", CFG_KEY_SERVER, false}, {"basic2", CFG_KEY_BASIC2, false},
    {"efficiency", CFG_KEY_EFFICIENCY, false}, {"naa", CFG_KEY_NAA, false},
    {"information", CFG_KEY_INFORMATION, false}, {"detail", CFG_KEY_DETAIL, false}, {"qos", CFG_KEY_QOS, false},
    {"qos_monitor", CFG_KEY_QOS_MONITOR, false}, {"monitor", CFG_KEY_MONITOR, false},
    {"namespace", CFG_KEY_NAMESPACE, false}, {"undefined", CFG_KEY_UNDEFINED, false},
    {"nvm_reservation", CFG_KEY_NVM_RESERVATION, false}, {"dcr", CFG_KEY_DCR, false},
    {"front_end_nvme", CFG_KEY_FRONT_END_NVME, false}, {"login_host_nqn", CFG_KEY_LOGIN_HOST_NQN, false},
    {"nguid", CFG_KEY_NGUID, false}, {"dedupe_compression", CFG_KEY_DEDUPE_COMPRESSION, false},
};
// The stored values follow this list and not the wording of the message, which puts ddup before
// comp: 'comp' stores 2 and 'ddup' stores 3.
constexpr choice_t kDrd[] = {{"off", 1, false}, {"comp", 2, false}, {"ddup", 3, false}};
constexpr choice_t kDdmd[] = {{"cap", 1, false}, {"perf", 2, false}};
constexpr choice_t kInline[] = {{"inline", 1, false}, {"postp", 2, false}};
constexpr choice_t kAccess[] = {{"read_write", 1, false}, {"read_only", 2, false}, {"protect", 3, false}};
// 'pm' stores 0, so pool_mon_mode alone cannot tell '-ppmm pm' from a field still at zero. The
// same holds for 'system' in kTimer and 'utc' in kUtc; code that needs the difference must look at
// the option's bit.
constexpr choice_t kPmm[] = {{"pm", 0, false},  {"cm", 1, false},  {"bpf", 2, false},  {"bpb", 3, false},
                             {"bfb", 4, false}, {"brs", 5, false}, {"rtre", 6, false}, {"rtrd", 7, false}};
constexpr choice_t kTimer[] = {{"system", 0, false}, {"local", 1, false}, {"none", 2, false}};
constexpr choice_t kCpop[] = {{"snapshot", 1, false},    {"snapresync", 2, false},    {"snaprestore", 3, false},
                              {"rename", 4, false},      {"snapclone", 5, false},     {"delete_garbage", 6, false},
                              {"stop_deleting_garbage", 7, false}, {"revert", 8, false}};
// Unlike kYN, 'n' is 1 and 'y' is 2 here, so testing delete_volume for nonzero would take a plain
// 'n' for a yes.
constexpr choice_t kDeleteVolume[] = {{"y", 2, true}, {"n", 1, true}};
constexpr choice_t kDsd[] = {{"dsd_volumes", 1, false}};
// Extends the y/n pair with two further modes, so cache_mode is a number from 0 to 3 and not a
// truth value.
constexpr choice_t kCacheMode[] = {{"y", 1, true}, {"n", 0, true}, {"dm", 2, false}, {"sm", 3, false}};
constexpr choice_t kLbMode[] = {{"nml", 1, false}, {"ext", 2, false}, {"dis", 3, false}};
constexpr choice_t kActivityScope[] = {{"system", 1, false}, {"cu", 2, false}};
constexpr choice_t kUsage[] = {{"data", 1, false}, {"spare", 2, false}, {"free", 3, false}};
constexpr choice_t kSpareRecover[] = {{"interleave", 1, false}, {"fullspeed", 2, false}};
constexpr choice_t kCopyPace[] = {{"faster", 1, false}, {"medium", 2, false}, {"slower", 3, false}};
constexpr choice_t kRelease[] = {{"release", 1, false}};
constexpr choice_t kUtc[] = {{"utc", 0, false}};
constexpr choice_t kSystemOp[] = {{"initialize_local_replica_pairs", 1, false}, {"initialize_pools", 2, false},
                                  {"set_description", 3, false}, {"reset_description", 4, false},
                                  {"start_prestaging", 5, false}};
constexpr choice_t kBlk[] = {{"blk", 1, false}};
constexpr choice_t kServerOp[] = {{"add_host_grp", 1, false}, {"delete_host_grp", 2, false}};
constexpr choice_t kMonitorType[] = {{"qos_ldev", 1, false}, {"qos_grp", 2, false}};
// The 0 is never stored: the read_only row that uses this list has an empty field, so run_row
// checks the word and records only that the option was given.
constexpr choice_t kEnableOnly[] = {{"enable", 0, false}};
constexpr choice_t kDcrMode[] = {{"bind", 1, false}, {"priority", 2, false}};
constexpr choice_t kPortMode[] = {{"scsi", 1, false}, {"nvme", 2, false}};

// Short for the offset and size of a request field, which is how a row names the place it writes
// to. It is undefined again right after the table, so the one-letter macro cannot touch later
// code.
#define F CFGP_FIELD
// The rows are grouped by subject, and their order has no effect on lookup because kOrder sorts
// indexes to them. Some keywords share a bit and a handler, such as size, sizec and cyl, so the
// bit alone does not say which of them was typed. Being constexpr, the table also forces the check
// in text() to run at compile time.
constexpr param_t kParams[] = {
    // Ports, host groups, LUNs, WWNs.
    fn("port", pg1_port, p_port),
    fn("aport", pg2_aport, p_aport),
    fn("mport", pg2_mport, p_xport, F(mcu_port)),
    fn("rport", pg2_rport, p_xport, F(rcu_port)),
    fn("vport", pg2_vport, p_xport, F(vport)),
    fn("lun", pg1_lun, p_lun),
    fn("wwn", pg1_wwn, p_wwn, F(wwn)),
    fn("discovery_external_wwn", pg6_discovery_external_wwn, p_wwn, F(disc_ext_wwn)),
    fn("name", pg1_name, p_name),
    fn("hmd", pg1_hmd, p_hmd),
    fn("bit", pg1_bit, p_bit),
    choice("attr", pg1_attr, F(port_attr_sel), kAttr, G_CLEAR, "requires 'TAR or MCU or RCU or ELUN or ALL' as argument\n"),
    num("spd", pg1_spd, F(port_speed), R_NUM, 0, 255, "requires '0 <= spd < 256' as argument\n"),
    num("alpa", pg1_alpa, F(alpa), R_NUM, 0, 255, "requires '0 <= alpa < 256' as argument\n"),
    fn("ftop", pg1_ftop, p_ftop),
    choice("ssw", pg1_ssw, F(security_switch), kYN, G_OK, "requires 'y or n' as argument\n"),
    // iSCSI.
    text("iqn", pgi_iqn, F(iscsi_name), 0, 223, "iqn/chap_naming must be specified within 223 characters\n"),
    text("chap", pgi_chap, F(chap_user), 0, 223, "iqn/chap_naming must be specified within 223 characters\n"),
    choice("athmd", pgi_athmd, F(auth_mode), kAuthMode, G_CLEAR, "requires 'chap/none/both' as argument\n"),
    fn("ipaddr", kNoBit, p_ipaddr),
    fn("aipaddr", pgi_aipaddr, p_aipaddr),
    fn("tcpo", kNoBit, p_tcpo),
    fn("tcpv", kNoBit, p_tcpv),
    // LDEV selection, capacity and queries.
    fn("ldev", pg1_ldev, p_ldev),
    fn("ldevfc", pg1_ldev, p_ldev),
    fn("ldevese", pg1_ldev, p_ldev),
    fn("vldev", pg2_vldev, p_vldev),
    num("cnt", pg1_cnt, F(cnt), R_DEC, 0, INT_MAX, "requires 'cnt >= 0' as argument\n"),
    num("start_ldev", pg5_start_ldev, F(start_ldev), R_NUM, 0, CFG_LDEV_MAX,
        "requires '0 <= start_ldev < 65280' as argument\n"),
    flag("supportautolun", pg5_supportautolun),
    flag("supportautoldev", pg5_supportautoldev),
    flag("ldev_naa", pg6_ldev_naa, true),
    fn("ldev_range", pg5_ldev_range, p_ldev_range),
    fn("size", pg1_size, p_size),
    fn("sizec", pg1_size, p_size),
    fn("cyl", pg1_size, p_size),
    fn("loc", pg2_loc, p_loc),
    choice("key", pg1_key, F(pkey), kKeys, G_CLEAR, "requires 'frnt/rgrp/elun ...' as argument\n"),
    fn("test", kNoBit, p_test, {}, true),
    fn("ntest", kNoBit, p_test, {}, true),
    fn("time", pg1_time, p_time),
    fn("ldev_name", pg3_ldev_name, p_ldev_name),
    fn("request_id", pg5_request_id, p_request_id),
    // LDEV settings.
    fn("cmddev", pg1_cmddev, p_cmddev),
    fn("sts", pg2_sts, p_sts),
    fn("ope", pg2_ope, p_ope),
    fn("ssid", pg2_ssid, p_ssid),
    fn("assid", pg3_assid, p_assid),
    fn("mp", pg2_mp, p_mp),
    fn("amp", pg3_amp, p_amp),
    choice("drd", pg3_drd, F(drd_mode), kDrd, G_ALWAYS, "requires 'off or ddup or comp' as argument\n"),
    choice("ddmd", pg3_ddmd, F(ddmd_mode), kDdmd, G_ALWAYS, "requires 'cap or perf' as argument\n"),
    choice("inline", pg3_inline, F(inline_mode), kInline, G_ALWAYS, "requires 'inline or postp' as argument\n"),
    choice("access_attribute", pg3_access_attribute, F(access_attr), kAccess, G_CLEAR,
           "requires 'read_write or read_only or protect' as argument\n"),
    choice("compression_acceleration", pg7_compression_acceleration, F(compression_accel), kDisable12, G_ALWAYS,
           "requires 'enable or disable' as argument\n"),
    choice("ese", pg7_ese, F(ese_mode), kDisable12, G_ALWAYS, "requires 'enable or disable' as argument\n"),
    // Pools, journals, snapshots and power saving.
    fn("pid", pg1_pid, p_pid),
    fn("tier", pg2_tier, p_tier),
    fn("pwsv", pg3_pwsv, p_pwsv),
    fn("pwoff", pg3_pwoff, p_pwoff),
    fn("cpmd", pg1_cpmd, p_cpmd),
    fn("cpsz", pg1_cpsz, p_cpsz),
    num("jid", pg1_jid, F(jnl_id), R_NUM, 0, 255, "requires '0 <= jid < 256' as argument\n"),
    num("mun", pg1_mun, F(mun), R_NUM, INT_MIN, INT_MAX, ""),
    fn("ths", pg2_ths, p_ths),
    num("vcapr", pg2_vcapr, F(vcap_rate), R_DEC, 0, INT_MAX, "requires 'vcapr >= 0' as argument\n"),
    num("rbr", pg2_rbr, F(reloc_buf_rate), R_DEC, 2, 40, "requires '2 <= rbr <= 40' as argument\n"),
    num("clpr", pg2_clpr, F(clpr), R_NUM, 0, 31, "requires '0 <= clpr < 32' as argument\n"),
    choice("pmm", pg2_pmm, F(pool_mon_mode), kPmm, G_CLEAR, "requires 'pm or cm or bpf ...' as argument\n"),
    num("dow", pg2_dow, F(dow_time), R_DEC, 0, 600, "requires '0 <= dow < 601' as argument\n"),
    num("pbw", pg2_pbw, F(pbw_time), R_DEC, 0, 43200, "requires '0 <= pbw < 43201' as argument\n"),
    choice("ttype", pg2_ttype, F(timer_type), kTimer, G_ALWAYS, "requires 'system or local or none' as argument\n"),
    num("spdwnmt", pg3_spdwnmt, F(spdwn_time), R_DEC, 0, 720, "requires '0 <= spdwnmt < 721' as argument\n"),
    num("pwoffmt", pg3_pwoffmt, F(pwoff_time), R_DEC, 1, 720,
        "requires '0 < poweroff_monitortime <= 720' for setting -ppwoffmt.\n"),
    num("dbid", pg3_dbid, F(drive_box_id), R_DEC, 0, 47, "requires '0 <= dbid < 47' as argument\n"),
    choice("cpop", pg1_cpop, F(cpop), kCpop, G_CLEAR,
           "requires '-pcpop <snapshot or snapresync or snaprestore or rename>' as argument\n"),
    choice("auto_add_poolvol", pg5_auto_add_poolvol, F(auto_add_poolvol), kEnable10, G_OK,
           "requires 'enable or disable' as argument\n"),
    choice("delete_volume", pg5_delete_volume, F(delete_volume), kDeleteVolume, G_OK,
           "requires 'y or n' as argument\n"),
    choice("delete", pg5_delete, F(delete_dsd), kDsd, G_OK, "requires '-pdelete DSD_volumes' as argument\n"),
    choice("susptipair", pg3_susptipair, F(susptipair_on), kYN, G_OK, "requires 'y or n' as argument\n"),
    // Remote connections, external volumes and copy options.
    fn("rcu", pg2_cu, p_rcu),
    fn("cuf", pg2_cu, p_cuf),
    fn("rcuopt", pg2_rcuopt, p_rcuopt),
    fn("rgrp", pg2_rgrp, p_group),
    fn("egrp", pg2_egrp, p_group),
    fn("ssb", pg1_ssb, p_ssb),
    fn("dtype", pg2_dtype, p_dtype),
    num("pthg", pg2_pthg, F(path_group), R_NUM, 0, 63231, "requires '0 <= pthg < 63232' as argument\n"),
    choice("cachmd", pg2_cachmd, F(cache_mode), kCacheMode, G_CLEAR, "requires 'y or n or dm or sm' as argument\n"),
    choice("ifc", pg2_ifc, F(inflow_ctl), kYN, G_OK, "requires 'y or n' as argument\n"),
    choice("lbmd", pg2_lbmd, F(lb_mode), kLbMode, G_CLEAR, "requires 'nml or ext or dis' as argument\n"),
    num("idnum", pg2_idnum, F(id_num), R_NUM, 0, 65535, "requires '0 <= idnum < 65535' as argument\n"),
    choice("copy_activity_setting", pg4_copy_activity_setting, F(copy_activity_scope), kActivityScope, G_ALWAYS,
           "requires 'system or cu' as argument\n"),
    num("copy_activity", pg4_copy_activity, F(copy_activity), R_NUM, 0, 65535,
        "requires '0 <= copy_activity' as argument\n"),
    num("path_blocked_watch_sim", pg4_path_blocked_watch_sim, F(pbw_sim_time), R_DEC, 0, 43200,
        "requires '0 <= path_blocked_watch_sim < 43201' as argument\n"),
    choice("path_blocked_watch_transfer", pg5_path_blocked_watch_transfer, F(pbw_transfer), kYN, G_OK,
           "requires 'y or n' as argument\n"),
    choice("entire_copy", pg5_entire_copy, F(entire_copy), kYN, G_OK, "requires 'y or n' as argument\n"),
    num("transfer_speed", pg5_transfer_speed, F(transfer_speed), R_DEC, 0, 65534,
        "requires '0 <= transfer_speed < 65535' as argument\n"),
    flag("cap", pg5_cap, false, F(cap_on), 1),
    // Parity groups, drives and the system.
    fn("crgrp", pg3_crgrp, p_pairs),
    fn("dlcn", pg3_dlcn, p_pairs),
    fn("rlv", pg3_rlv, p_rlv),
    fn("system_option_mode", pg4_system_option_mode, p_som),
    fn("lpr", pg4_lpr, p_som),
    fn("cache_tuning", pg4_cache_tuning, p_cache_tuning),
    fn("command_control", pg4_command_control, p_command_control),
    fn("password", pg4_password, p_password),
    fn("handle", pg5_handle, p_handle),
    choice("enc", pg3_enc, F(enc_on), kYNExact, G_OK, "requires correct value as '-penc'\n"),
    choice("cpbk", pg3_cpbk, F(cpbk_on), kYNExact, G_OK, "requires correct value as '-pcpbk'\n"),
    choice("spr", pg3_spr, F(spr_on), kYNExact, G_OK, "requires correct value as '-pspr'\n"),
    choice("forc", pg3_forc, F(forc_on), kYNExact, G_OK, "requires correct value as '-pforc'\n"),
    choice("usg", pg3_usg, F(drive_usage), kUsage, G_ALWAYS, "requires correct value as '-pusg'\n"),
    num("mode_id", pg4_mode_id, F(mode_id), R_NUM, 0, INT_MAX, "requires '0 <= mode_id' as argument\n"),
    num("cu", pg4_cu, F(cu_number), R_NUM, 0, 255, "requires '0 <= cu <= 255' as argument\n"),
    choice("spare_disk_recover", pg4_spare_disk_recover, F(spare_recover), kSpareRecover, G_ALWAYS,
           "requires 'interleave or fullspeed' as argument\n"),
    choice("disk_copy_pace", pg4_disk_copy_pace, F(copy_pace), kCopyPace, G_ALWAYS,
           "requires 'faster or medium or slower' as argument\n"),
    choice("dynamic_sparing", pg4_dynamic_sparing, F(dynamic_sparing), kEnable10, G_OK,
           "requires 'enable or disable' as argument\n"),
    choice("correction_copy", pg4_correction_copy, F(correction_copy), kEnable10, G_OK,
           "requires 'enable or disable' as argument\n"),
    choice("destage_mode", pg4_destage_mode, F(destage_mode), kEnable10, G_OK,
           "requires 'enable or disable' as argument\n"),
    choice("mode", pg4_mode, F(mode_switch), kEnable12, G_OK, "requires 'enable or disable' as argument\n"),
    num("link_fail_threshold", pg4_link_fail_threshold, F(link_fail_threshold), R_NUM, 0, 255,
        "requires '0 <= link_fail_threshold < 255' as argument\n"),
    num("qdepth", pg4_qdepth, F(qdepth), R_NUM, 0, 65535, "requires '0 <= qdepth < 65535' as argument\n"),
    num("cache_size", pg4_cache_size, F(cache_size), R_NUM, 0, INT_MAX,
        "requires '0 <= cache_size < 2147483647' as argument\n"),
    num("resident_cache_size", pg4_resident_cache_size, F(resident_cache_size), R_NUM, 0, INT_MAX,
        "requires '0 <= resident_cache_size < 2147483647' as argument\n"),
    num("resident_extent", pg4_resident_extent, F(resident_extent), R_NUM, 0, 65535,
        "requires '0 <= resident_extent < 65535' as argument\n"),
    choice("reservation", pg4_reservation, F(reservation_release), kRelease, G_OK,
           "requires '-preservation release' as argument\n"),
    num("automatic_unlock", pg5_automatic_unlock, F(automatic_unlock), R_DEC, 0, INT_MAX,
        "requires 'automatic_unlock >= 0' as argument\n"),
    choice("time_zone", pg5_time_zone, F(time_zone), kUtc, G_ALWAYS, "requires 'utc' as argument\n"),
    text("description", pg5_description, F(description), 1, 256,
         "'-pdescription <naming strings>' must be specified within 256 characters\n"),
    choice("system_operation", pg5_system_operation, F(system_operation), kSystemOp, G_ALWAYS,
           "requires 'initialize_local_replica_pairs, initialize_pools, set_description, reset_description or "
           "start_prestaging' as argument\n"),
    choice("unit", pg5_unit, F(unit_kind), kBlk, G_ALWAYS, "requires 'blk' as argument\n"),
    num("rgid", pg2_rgid, F(rgid), R_NUM, 0, 1023, "requires '0 <= rgid < 1024' as argument\n"),
    flag("checkexternaliscsi", pg5_checkexternaliscsi),
    flag("rsgfilter", kRsgFilter, true),
    flag("alu", pg5_alu, true),
    flag("slu", pg5_slu, true),
    flag("allow_delete_aluslu", pg5_allow_delete_aluslu, true),
    // Servers, QoS, cache residency, user system options and NVMe.
    num("server_id", pg5_server_id, F(server_id), R_NUM, 0, 65535, "requires '0 <= server_id <= 65535' as argument\n"),
    text("server_name", pg5_server_name, F(server_name), 0, 229,
         "'-pserver_name <server name> must be specified within 229 characters\n"),
    choice("server_operation", pg5_server_operation, F(server_op), kServerOp, G_ALWAYS,
           "requires 'add_host_grp or delete_host_grp' as argument\n"),
    num("upper_target_io", pg6_upper_target_io, F(upper_target_io), R_NUM64, 0, kU32,
        "requires '0 <= upper_target_io <= 4294967295' as argument\n"),
    num("upper_target_mb", pg6_upper_target_mb, F(upper_target_mb), R_NUM64, 0, kU32,
        "requires '0 <= upper_target_mb <= 4294967295' as argument\n"),
    num("lower_target_io", pg6_lower_target_io, F(lower_target_io), R_NUM64, 0, kU32,
        "requires '0 <= lower_target_io <= 4294967295' as argument\n"),
    num("lower_target_mb", pg6_lower_target_mb, F(lower_target_mb), R_NUM64, 0, kU32,
        "requires '0 <= lower_target_mb <= 4294967295' as argument\n"),
    num("upper_allow_time", pg6_upper_allow_time, F(upper_allow_time), R_NUM, 0, 65535,
        "requires '0 <= upper_allow_time <= 65535' as argument\n"),
    num("lower_allow_time", pg6_lower_allow_time, F(lower_allow_time), R_NUM, 0, 65535,
        "requires '0 <= lower_allow_time <= 65535' as argument\n"),
    num("response_allow_time", pg6_response_allow_time, F(response_allow_time), R_NUM, 0, 65535,
        "requires '0 <= response_allow_time <= 65535' as argument\n"),
    num("response_priority", pg6_response_priority, F(response_priority), R_NUM, 0, 255,
        "requires '0 <= response_priority <= 255' as argument\n"),
    num_also("qos_grp_id", pg6_qos_grp_id, F(qos_grp_id), R_DEC, 0, 65535, F(qos_grp_kind), 1,
             "requires '0 <= qos_grp_id < 65536' as argument\n"),
    num("start_id", pg6_start_id, F(start_id), R_NUM64, 0, 2147483646,
        "requires '0 <= start_id < 2147483647' as argument\n"),
    choice("monitor_type", pg6_monitor_type, F(monitor_type), kMonitorType, G_ALWAYS,
           "requires 'qos_ldev' or 'qos_grp' as argument\n"),
    fn("monitor_interval", pg6_monitor_interval, p_monitor_interval),
    choice("read_only", pg6_read_only, {}, kEnableOnly, G_ALWAYS, "requires 'enable' as argument\n"),
    num("opt_id", pg6_opt_id, F(opt_id), R_DEC64, 0, kU32, "requires '0 <= opt_id <= 0xFFFFFFFF' as argument\n"),
    choice("opt", pg6_opt, F(opt_value), kEnable12, G_ALWAYS, "requires 'enable' or 'disable' as argument\n", true),
    num("dcr_size", pg6_dcr_size, F(dcr_size), R_NUM64, 0, kU32, "requires '0 <= dcr_size <= 0xffffffff' as argument\n"),
    fn("set_dcr_start", pg6_set_dcr_start, p_dcr),
    fn("reset_dcr_start", pg6_reset_dcr_start, p_dcr),
    fn("set_dcr_end", pg6_set_dcr_end, p_dcr),
    fn("reset_dcr_end", pg6_reset_dcr_end, p_dcr),
    flag("set_dcr_all", pg6_set_dcr_all),
    flag("reset_dcr_all", pg6_reset_dcr_all),
    choice("dcr_mode", pg6_dcr_mode, F(dcr_mode), kDcrMode, G_ALWAYS, "requires 'bind' or 'priority' as argument\n"),
    choice("prestaging_mode", pg6_prestaging_mode, F(prestaging_mode), kEnable12, G_ALWAYS,
           "requires 'enable' or 'disable' as argument\n"),
    fn("safety_check", pg6_safety_check, p_safety_check),
    num("nvm_subsystem_id", pg7_nvm_subsystem_id, F(nvmss_id), R_DEC64, 0, kU32,
        "requires '0 <= nvm_subsystem_id <= 0xFFFFFFFF' as argument\n"),
    text("nvm_subsystem_name", pg7_nvm_subsystem_name, F(nvmss_name), 1, 32,
         "'-pnvm_subsystem_name <naming strings>' must be specified within 32 characters\n"),
    text("rename_nvm_subsystem", pg7_rename_nvm_subsystem, F(nvmss_new_name), 1, 32,
         "'-prename_nvm_subsystem <naming strings>' must be specified within 32 characters\n"),
    choice("namespace_security", pg7_namespace_security, F(ns_security), kEnable12, G_OK,
           "requires 'enable or disable' as argument\n"),
    text("host_nqn", pg7_host_nqn, F(host_nqn), 1, 223,
         "'-phost_nqn <naming strings>' must be specified within 223 characters\n"),
    text("set_host_name", pg7_set_host_name, F(host_name), 1, 32,
         "'-pset_host_name <naming strings>' must be specified within 32 characters\n"),
    flag("reset_host_name", pg7_reset_host_name, false, CFGP_BYTE0(host_name), 0),
    num("nvm_reservation_release", pg7_nvm_reservation_release, F(nvm_reservation_release), R_DEC64, 0, kU32,
        "requires '0 <= nvm_reservation_release <= 0xFFFFFFFF' as argument\n"),
    text("set_namespace_name", pg7_set_namespace_name, F(namespace_name), 1, 32,
         "'-pset_namespace_name <naming strings>' must be specified within 32 characters\n"),
    flag("reset_namespace_name", pg7_reset_namespace_name, false, CFGP_BYTE0(namespace_name), 0),
    fn("ns_id", pg7_ns_id, p_ns_id),
    choice("port_mode", pg7_port_mode, F(port_mode), kPortMode, G_OK, "requires 'scsi or nvme' as argument\n"),
    flag("delete_login_host_nqn", pg7_delete_login_host_nqn),
    flag("concurrency_safe", pg7_concurrency_safe),
};
#undef F

// The two keyword families matched by their start: "bit" and one or more
// letters (-pbits, -pbitr), "spd" and one letter (-pspdi, -pspdk, -pspdm).
constexpr param_t kBitFamily = fn("bit?", pg1_bit, p_bit_family);
// Kept out of kParams because its keyword is a pattern that nobody types. The row says only
// 'spd?', so p_spd_family has to get the actual letter from the command's words. Plain -pspd is a
// separate number row in the table.
constexpr param_t kSpdFamily = fn("spd?", pg1_spd, p_spd_family);

// Taken from the table, so kOrder and params() follow when a row is added.
constexpr size_t kCount = sizeof kParams / sizeof kParams[0];

// The rows in keyword order, for a binary search; a keyword that occurs
// twice does not compile.
constexpr std::array<uint16_t, kCount> kOrder = [] {
    std::array<uint16_t, kCount> a{};
    // Starts with the rows in table order. The indexes are 16 bits wide, enough for 65536 rows.
    for (size_t i = 0; i < kCount; i++) a[i] = (uint16_t)i;
    // Sorts by plain character order, with a shorter keyword before a longer one that starts with
    // it: ldev, ldev_naa, ldevese, since '_' comes before 'e'. find_param searches with the same
    // comparison; if one of the two changed alone, the binary search would miss rows that exist.
    std::sort(a.begin(), a.end(),
              [](uint16_t x, uint16_t y) { return std::string_view(kParams[x].kw) < std::string_view(kParams[y].kw); });
    // After sorting, equal keywords are neighbours, so comparing each entry with the one before it
    // finds every duplicate. Without this, find_param would return just one of the two rows and
    // the other could never be reached. As in text(), the throw stops compilation.
    for (size_t i = 1; i < kCount; i++)
        if (std::string_view(kParams[a[i - 1]].kw) == kParams[a[i]].kw) throw "a keyword occurs twice";
    return a;
}();

// Reads a number row's argument.
int64_t read_number(read_t rd, const char *t) {
    // R_DEC and R_DEC64 fix the base at 10, while R_NUM64 lets num_base choose it from the text.
    // The result is widened to 64 bits in each case, so run_row can use one range check for all
    // number rows.
    switch (rd) {
    case R_NUM: return parse_num(t);
    case R_DEC: return parse_int(t, 10);
    case R_NUM64: return parse_int64_checked(t, num_base(t));
    case R_DEC64: return parse_int64_checked(t, 10);
    }
    // Reached only if rd is none of the four modes. A new mode without a case would end here, and
    // -1 lies below the lower limit of each number row except mun, so nearly all such rows would
    // refuse every argument.
    return -1;
}

// The messages bring their own line end, so the format has none. Only number, text and choice rows
// may come here, since flag and handler rows have a null message. It returns void so that run_row
// can refuse and leave in one statement.
void refuse(const pctx_t &c, int rc) { cfg_fail(rc, "%s: %s", c.prog, c.e.msg); }

// Applies one row to the request. Handler rows leave at once; the other kinds check the argument,
// store it, and meet at the end, where the extra value is written and the option accepted. A
// refusal returns before that end, so a refused argument changes no field.
void run_row(pctx_t &c) {
    const param_t &e = c.e;
    const char *t = c.a(0);
    switch (e.kind) {
    case K_FN:
        // The return skips the shared end, so a handler must accept the option itself; nothing
        // here does it afterwards.
        e.fn(c);
        return;
    case K_FLAG:
        break;
    case K_NUM: {
        int64_t v = read_number(e.read, t);
        // Checked before the store, so an argument out of range leaves the field as it was. With
        // limits of 2 and 40, '-prbr 41' is refused with EX_INVARG and 40 is stored.
        if (v < e.lo || v > e.hi) return refuse(c, EX_INVARG);
        store(c.r, e.field, v);
        break;
    }
    case K_TEXT: {
        // The length is in bytes, so a UTF-8 character of two bytes counts twice towards the
        // limit. Whether empty text is allowed depends on the row: iqn has a lower limit of 0 and
        // takes it, description has 1 and refuses it.
        size_t len = strlen(t);
        // The casts keep the comparison signed, since the limits are int64_t and strlen gives an
        // unsigned size.
        if ((int64_t)len < e.lo || (int64_t)len > e.hi) return refuse(c, EX_INVARG);
        // The target is found by its byte offset in the request. The text fits with its closing
        // null, because the length was just held to hi and text() let the row compile only with a
        // field larger than hi.
        copy_text(reinterpret_cast<char *>(&c.r) + e.field.off, e.field.size, t);
        break;
    }
    case K_CHOICE: {
        // The give value decides what a wrong word leaves behind. G_ALWAYS accepts here and stays
        // accepted after a refusal, G_CLEAR accepts here and is taken back below, and G_OK is not
        // accepted until the word has matched. For the first two a good word reaches accept()
        // twice, here and at the end, so accept() must stay harmless when repeated.
        if (e.give != G_OK) c.accept();
        const choice_t *m = match(e.choices, e.nchoices, t);
        if (!m) {
            if (e.give == G_CLEAR) c.unaccept();
            return refuse(c, EX_INVARG);
        }
        // A size of 0 means that the row has no field, as with read_only; the option's bit is then
        // its only result.
        if (e.field.size) store(c.r, e.field, m->value);
        break;
    }
    }
    // Serves flag rows and num_also rows; a size of 0 means there is nothing extra to write. It
    // runs after the checks, so for qos_grp_id the kind is set only together with a valid number.
    if (e.also.size) store(c.r, e.also, e.also_value);
    c.accept();
}

}  // namespace

// Finds the row for a keyword without its leading 'p', or null. An exact match is tried first, and
// the order matters: 'bit' and 'spd' have rows of their own, and the families take only what the
// table does not have. The rows are static, so the pointer stays valid and must not be freed.
const param_t *find_param(const char *kw) {
    std::string_view k(kw);
    // Gives the first row whose keyword is not less than k, which need not be equal to it: 'lunx'
    // lands on 'mode'. Past the last keyword it gives end(), so the next line must test for that
    // before it reads the row and compares.
    const uint16_t *at = std::lower_bound(kOrder.begin(), kOrder.end(), k,
                                          [](uint16_t i, std::string_view w) { return kParams[i].kw < w; });
    if (at != kOrder.end() && kParams[*at].kw == k) return &kParams[*at];
    // Only the start and the length are tested, so 'bits' comes here but so does 'bitmap'.
    // p_bit_family has to judge the rest of the word.
    if (k.size() > 3 && k.substr(0, 3) == "bit") return &kBitFamily;
    // Exactly four characters: 'spdi' is taken, 'spdii' is not. A longer keyword such as 'spdwnmt'
    // was already found in the table above.
    if (k.size() == 4 && k.substr(0, 3) == "spd") return &kSpdFamily;
    return nullptr;
}

// Hands out the whole table in its written order, not in keyword order. The two family rows are
// not part of it, so a caller that lists keywords will not see them. count is written without a
// check and must not be null.
const param_t *params(size_t *count) {
    *count = kCount;
    return kParams;
}

}  // namespace cfgp

// Entry point for one -p option. words[1] is the option without its dash, such as 'pport', and its
// argument follows it. Nothing is returned: success shows in the request from cfg_req(), failure
// in what was passed to cfg_fail.
void cfg_param_group(const char *prog, int count, char **words) {
    // The message prints words[1], so even on this path the caller must supply at least two words.
    if (count < 3) {
        cfg_fail(EX_REQARG, "%s: requires '-%s <parameter>' as argument\n", prog, words[1]);
        return;
    }
    // Steps over the 'p' of the option, so 'pport' is looked up as 'port'. This relies on words[1]
    // not being empty.
    const cfgp::param_t *e = cfgp::find_param(words[1] + 1);
    if (!e) {
        // The text is the same for every unknown keyword: it names two valid options as examples
        // and does not repeat what was typed.
        cfg_fail(EX_INVARG, "%s: requires '-p%s or -p%s ...' as argument\n", prog, "port", "lun");
        return;
    }
    // The context carries all the words and their count, not just the first argument, so a handler
    // can read options that take several. The row is held from static storage and outlives the
    // call.
    cfgp::pctx_t c{cfg_req(), prog, count, words, *e};
    cfgp::run_row(c);
}
