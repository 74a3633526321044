// The configuration request record of a run (ppcfgreq_t) and the working
// block of one configuration handler call (cfg_cmdblk_t): the option parser
// fills the record, the later stages and the request functions read their
// selectors from it, the handler fills the block's selection inputs and the
// request functions leave their results in it. docs/arrcfg.md describes every
// field with the option that sets it.
#pragma once
#include <cstdint>

#include "access/usrauth.h"
#include "platform/wireblock.h"
#include "requests/cfgcode.h"

// Run flags of ppcfgreq_t::run_flags.
enum : uint32_t {
    CFG_RF_SERIAL = 0x10,        // -s: the serial number is still to be resolved to a unit
    CFG_RF_HEX = 0x20,           // -fx: LDEV numbers in hexadecimal
    CFG_RF_UNITFIXED = 0x40,     // -u, or -s resolved
    CFG_RF_ACTION = 0x100,       // -a
    CFG_RF_OBJECT = 0x200,       // -o
    CFG_RF_TARGET = 0x400,       // a -p parameter was accepted (or -d/-g resolved a target)
    CFG_RF_DEV = 0x800,          // -d
    CFG_RF_LOGIN = 0x1000,       // any login form
    CFG_RF_LOGINS = 0x2000, CFG_RF_LOGOUT = 0x4000, CFG_RF_LOGTST = 0x8000,
    CFG_RF_NOEXE = 0x10000,      // requests are prepared but not sent
    CFG_RF_CTXCHK = 0x20000,     // check against the context table
    CFG_RF_LOAD = 0x40000,       // -c load
    CFG_RF_GROUP = 0x80000,      // -g
    CFG_RF_LOGINT = 0x100000,
    CFG_RF_SETRGID = 0x200000,   // -setrgid
    CFG_RF_LOGINP = 0x400000, CFG_RF_LOGOUTP = 0x800000,
    CFG_RF_RSGFILTER = 0x1000000,
    CFG_RF_OLD_CLI = 0xF00,      // USE_OLD_CLI presets -a, -o, a target and -d
};

// Query views of -pkey (ppcfgreq_t::pkey).
enum : int32_t {
    CFG_KEY_FRNT = 1, CFG_KEY_RGRP = 2, CFG_KEY_ELUN = 3, CFG_KEY_LDEV = 4, CFG_KEY_HGRP = 5, CFG_KEY_PORT = 6,
    CFG_KEY_OPT = 7, CFG_KEY_FRNTP = 8, CFG_KEY_PWSV = 9, CFG_KEY_BASIC = 10, CFG_KEY_MODE = 11,
    CFG_KEY_DESTAGE = 12, CFG_KEY_SAVING2 = 13, CFG_KEY_TOTAL_SAVING = 18, CFG_KEY_RESOURCE = 19,
    CFG_KEY_ACCESS_ATTRIBUTE = 20, CFG_KEY_ID = 21, CFG_KEY_SOFTWARE_SAVING = 22, CFG_KEY_CU = 23,
    CFG_KEY_IF = 24, CFG_KEY_SERVER = 25, CFG_KEY_BASIC2 = 26, CFG_KEY_EFFICIENCY = 27, CFG_KEY_NAA = 28,
    CFG_KEY_INFORMATION = 29, CFG_KEY_DETAIL = 30, CFG_KEY_QOS = 31, CFG_KEY_QOS_MONITOR = 32,
    CFG_KEY_MONITOR = 33, CFG_KEY_NAMESPACE = 34, CFG_KEY_UNDEFINED = 35, CFG_KEY_NVM_RESERVATION = 36,
    CFG_KEY_DCR = 37, CFG_KEY_FRONT_END_NVME = 38, CFG_KEY_LOGIN_HOST_NQN = 39, CFG_KEY_NGUID = 40,
    CFG_KEY_DEDUPE_COMPRESSION = 41,
};

constexpr int CFG_TEXT_LEN = 256;     // longest name, pool name, description, context file name
constexpr int CFG_LDEV_MAX = 65279;   // highest LDEV number
constexpr int CFG_LDEVS = 64;         // entries of an LDEV list

// Special values of the selectors.
constexpr uint16_t CFG_LUN_AUTO = 0xFFFE, CFG_LUN_ALL = 0xFFFF;   // -plun auto / all
constexpr uint16_t CFG_POOL_SNAP = 0xFFFF;                       // -ppid snap
constexpr uint16_t CFG_VLDEV_UNDEF = 0xFFFF;                     // -pvldev undef
constexpr int32_t CFG_REQID_AUTO = -2, CFG_REQID_ALL = -3;       // -prequest_id auto / all (not a result code)

struct ppcfgreq_t {
    int32_t mode;                  // 0 none, 1 arrcfg, 2 arrcmd (the program name)
    uint32_t run_flags;            // CFG_RF_*
    uint8_t copy_mode;             // bit 0: local-copy mode
    uint8_t async_mode;            // 4: -a <action> async
    const char *login_user;        // -login words, in the command line's word array
    const char *login_password;
    usr_auth_t *usr_authp;         // the run's authority table, one record per unit; null = none
    int32_t ldev_ctx_action;       // context actions of the current target (validator)
    int32_t port_ctx_action;
    int32_t hgrp_ctx_action;
    uint16_t ctx_ldev;             // LDEV the last LDEV view read; 0xFFFF undefined there
    uint8_t *port_state;           // context table bytes of the unit's ports; null = none
    uint8_t *hgrp_state;           // ... of the port's host groups
    char ctx_file[CFG_TEXT_LEN + 1];   // -c ctxchk <file>, or KLIVC_CTX_CHK
    const char *dev_last_word;     // the last -d word (its slot in the word array is reused)
    char **dev_words;              // the -d words
    int32_t dev_word_count;
    int32_t verbose;               // 1; 0 after -nomsg
    int32_t unit_id;               // -u, the unit of -pport, or -s resolved
    int32_t serial;                // -s
    int32_t vserial;               // -sv; -1 none
    int32_t max_lun;               // the unit's LUN limit (validator)
    int32_t max_hgrp;              // 255 (validator)
    int32_t action;                // CFG_A_*
    int32_t object;                // CFG_O_*
    cfg_code_t cmd_code;           // CFG_CC_* (requests/cfgcode.h)
    uint32_t param_set[7];         // given bits of the -p keywords (pg1_... to pg7_...)
    uint32_t dev_resolve;          // -dport 0x1, -dpid 0x2, -dldev 0x8
    uint32_t grp_resolve;          // -g... port 0x1, ldev 0x8, lun 0x10
    int32_t grp_kind;              // -gldevgrp 1, -grsgrp 2, -gldevlist 3
    int32_t grp_unit;              // unit word after -g...; -1 none
    int32_t cnt;                   // -pcnt
    int32_t port;                  // cluster x 16 + port letter
    uint16_t pool_id;              // -ppid; CFG_POOL_SNAP for snap
    uint16_t hgrp_id;              // host group of -pport CLx-y-<hg>
    uint8_t jnl_id;                // -pjid
    int32_t ldev_count;
    uint16_t ldev_list[CFG_LDEVS]; // -pldev, -pldevfc, -pldevese
    uint16_t lun;                  // -plun; CFG_LUN_AUTO, CFG_LUN_ALL
    uint8_t wwn[8];                // -pwwn
    char name[CFG_TEXT_LEN + 1];   // -pname words: the first group fills name, name2, name3,
    char name2[CFG_TEXT_LEN + 1];  // a second group name2, name3, name4
    char name3[CFG_TEXT_LEN + 1];
    char name4[CFG_TEXT_LEN + 1];
    int32_t mun;                   // -pmun
    char pool_name[CFG_TEXT_LEN + 1];   // -ppid <name>, or the host-group name after -pport
    uint8_t port_attr_sel;         // -pattr: TAR 1, MCU 2, RCU 3, ELUN 4, ALL 0xF0
    uint8_t hmo_bits[32];          // -pbit/-pbits: option n is bit 0x80 >> n % 8 of byte n / 8
    uint8_t hmo_op;                // 0 -pbit, 's' -pbits, 'r' -pbitr
    uint8_t host_mode;             // -phmd
    uint8_t port_speed;            // -pspd
    uint8_t alpa;                  // -palpa; 0xEF
    uint8_t topo_fabric;           // -pftop fabric: 16
    uint8_t topo_conn;             // -pftop: ptop 1 (preset), fcal 2
    uint8_t security_switch;       // -pssw: y 1, n 0
    uint8_t cmddev_on;             // -pcmddev: y 1, n 0
    uint8_t cmddev_security;       // -pcmddev y <0..7>
    int32_t pkey;                  // CFG_KEY_*
    int32_t sel_form;              // the selection form of -pname, -pldev and -pmun (validator)
    int32_t rows_printed;          // rows printed in this run (handlers)
    int32_t target_skipped;        // the current group target was filtered out (handlers)
    const char *cur_dev_name;      // the -d word being run (execute phase)
    int64_t capacity;              // -psize/-psizec (512-byte blocks) or -pcyl; -1 "none"
    uint8_t size_unit;             // -psize 0, -psizec 1, -pcyl 2
    uint16_t gno, sgno;            // -prgrp/-pegrp <gno-sgno>, or an external LDEV's group
    uint16_t ssid;                 // the first SSID of -pssid/-passid
    int64_t lba;                   // -ploc
    int32_t vcap_rate;             // -pvcapr
    uint8_t mp_first;              // -pmp MP number (0..15)
    uint8_t mp_count;              // -pmp's number of MPs; 0 none
    uint8_t threshold, threshold2; // -pths; the second 0xFF when not given
    uint8_t ldev_status;           // -psts
    uint8_t ope_type;              // -pope
    uint32_t ope_pattern;          // -pope's pattern
    uint16_t path_group;           // -ppthg
    uint8_t cache_mode;            // -pcachmd: n 0, y 1, dm 2, sm 3
    uint8_t inflow_ctl;            // -pifc: y 1, n 0
    uint16_t dow_time;             // -pdow (seconds)
    uint16_t pbw_time;             // -ppbw (minutes)
    uint8_t timer_type;            // -pttype: system 0, local 1, none 2
    int32_t cu_kind;               // -pcuf 1, -prcu 2
    int32_t cu_serial;
    uint16_t mcu_no, rcu_no;       // -prcu
    uint8_t cu_model;              // model id; 0xFF none
    uint16_t cu_path_id;           // -pcuf
    int32_t ssid_count;
    uint16_t ssid_list[4];         // -pssid/-passid (0 for undef)
    int32_t mcu_port, rcu_port;    // -pmport, -prport
    uint8_t min_paths;             // -prcuopt
    uint16_t rio_timeout, round_trip;
    uint8_t freeze_mode;           // fzd 0, fze 1
    uint8_t incident_mode;         // smr 0, sro 1
    int16_t tier_mode;             // -ptier: 2 none, 3 tier and threshold, 4 with ranges, 5 automatic default
    uint8_t tier_no, tier_ths;
    uint32_t tier_lower_range, tier_delta_range;
    int32_t time_out;              // -ptime in 10 ms units
    int32_t vport;                 // -pvport
    uint16_t vldev;                // -pvldev; CFG_VLDEV_UNDEF
    uint16_t rgid;                 // -prgid
    uint8_t rsg_filter[128];       // -setrgid: group g is bit 0x80 >> g % 8 of byte g / 8
    uint8_t tier_level;            // -psts tre <level>; 0 is kept as 0xFF
    uint8_t reloc_buf_rate;        // -prbr
    uint8_t pool_mon_mode;         // -ppmm
    uint8_t clpr;                  // -pclpr
    uint8_t lb_mode;               // -plbmd: nml 1, ext 2, dis 3
    uint8_t tier_policy;           // -psts tpr <policy>; 0 is kept as 0xFF
    uint8_t tier_alloc_rate[4];    // -psts tpr rates; 0xFF in the first entry: none
    uint8_t tier_alloc;            // -psts tal: H 1, M 2, L 3
    uint16_t ssb_codes[2];         // -pssb
    uint32_t cpmd_bits;            // -pcpmd: ctg 1, noread 2, cas 4, clone 8
    int32_t cpop;                  // -pcpop
    uint8_t copy_speed;            // -pcpsz with 0x80; 0x83 preset (test pg1_cpsz for "given")
    const char *test_last_word;    // the last -ptest/-pntest word (its slot is reused)
    char **test_words;             // the -ptest/-pntest words
    int32_t test_count;
    int32_t test_positive;         // 1 -ptest, 0 -pntest
    uint8_t ppc_target;            // priority-control object kind (validator)
    uint8_t spd_unit;              // -pspdi 0, -pspdk/-pspdm 1
    int32_t spd_limit;             // -pspd<i/k/m> value (KB for -pspdm)
    uint32_t iscsi_set;            // given bits of the iSCSI keywords (pgi_...)
    char iscsi_name[224];          // -piqn
    uint8_t auth_mode;             // -pathmd: chap 1, none 2, both 3
    char chap_user[224];           // -pchap
    char chap_secret[33];          // the CHAP secret (validator)
    char ip_addr[65];              // -pipaddr <address> [item]
    char ip_addr_sm[65];
    char ip_addr_gw4[65];
    char ip_addr_la[65];
    char ip_addr_ga[65];
    char ip_addr_gw6[65];
    char ip_addr_ns[65];
    char ip_addr_ga2[65];
    char aip_addr_list[8][65];     // -paipaddr
    int32_t aip_addr_count;
    int32_t tcp_mtu, tcp_tcp, tcp_nsp, tcp_atm, tcp_vid;   // -ptcpv <value> [item]
    uint32_t tcp_enable_bits;      // -ptcpo e <item>: the item's pgi bit
    int32_t tcp_ivp, tcp_aivp, tcp_mivp, tcp_divp;
    int32_t alt_port_count;        // -paport
    int32_t alt_ports[8];
    uint16_t id_num;               // -pidnum
    int32_t data_type;             // -pdtype: open 1, mf 2
    int32_t amp_count;             // -pamp
    uint8_t amp_list[4];           // 0xFF for undef
    uint8_t drd_mode;              // -pdrd: off 1, comp 2, ddup 3
    uint8_t ddmd_mode;             // -pddmd: cap 1, perf 2
    uint8_t spd_scale;             // 2 after -pspdm
    uint8_t crgrp_count;           // -pcrgrp
    int32_t dlcn_count;            // -pdlcn
    int16_t crgrp_list[4][2];      // group, sub-group
    int16_t dlcn_list[32][2];      // drive box, drive
    char raid_level[6];            // -prlv
    uint8_t enc_on, cpbk_on, spr_on, forc_on;   // -penc, -pcpbk, -pspr, -pforc: y 1, n 0
    uint8_t drive_usage;           // -pusg: data 1, spare 2, free 3
    uint8_t susptipair_on;         // -psusptipair
    uint8_t power_save;            // -ppwsv: spdwn 1, y 1, n 0; 3 after -ppwoff y
    int16_t spdwn_time;            // -pspdwnmt (minutes)
    uint8_t inline_mode;           // -pinline: inline 1, postp 2
    int16_t drive_box_id;          // -pdbid
    int16_t pwoff_time;            // -ppwoffmt (minutes)
    uint8_t access_attr;           // -paccess_attribute: read_write 1, read_only 2, protect 3
    char ldev_name[33];            // -pldev_name
    uint16_t qdepth;               // -pqdepth
    uint16_t resident_extent;      // -president_extent
    int32_t cache_size;            // -pcache_size
    int32_t resident_cache_size;   // -president_cache_size
    uint8_t spare_recover;         // -pspare_disk_recover: interleave 1, fullspeed 2
    uint8_t copy_pace;             // -pdisk_copy_pace: faster 1, medium 2, slower 3
    uint8_t dynamic_sparing;       // enable 1, disable 0
    uint8_t correction_copy;
    uint8_t destage_mode;
    uint8_t mode_switch;           // -pmode: enable 1, disable 2
    uint8_t cache_tuning;          // -pcache_tuning level<1..5>
    uint8_t som_kind;              // -psystem_option_mode: system 1, a mode number 2
    int32_t link_fail_threshold;
    int32_t som_mode;
    int32_t lpr_mode;              // -plpr; -1 system
    int32_t mode_id;
    int32_t cu_number;             // -pcu
    uint32_t command_control;
    char otp[8];                   // -ppassword: one-time password, not terminated; sent scrambled
    int32_t request_id;            // -prequest_id; CFG_REQID_AUTO, CFG_REQID_ALL
    uint8_t ldev_auto;             // -pldev auto after -psupportautoldev
    uint8_t lun_auto;              // -plun auto after -psupportautolun
    uint8_t reqid_auto;            // -prequest_id auto
    uint8_t request_id_all;        // -prequest_id all
    int32_t ldev_range_start, ldev_range_end;   // -pldev_range <start>-<end>
    int32_t automatic_unlock;      // -pautomatic_unlock
    uint8_t delete_volume;         // -pdelete_volume: y 2, n 1
    uint8_t auto_add_poolvol;      // enable 1, disable 0
    uint8_t delete_dsd;            // -pdelete dsd_volumes
    uint8_t cap_on;                // -pcap
    uint8_t reservation_release;   // -preservation release
    uint8_t copy_type;             // -pdtype copy-type word: 1, 2, 3
    uint8_t copy_activity_scope;   // -pcopy_activity_setting: system 1, cu 2
    uint16_t copy_activity;
    uint16_t pbw_sim_time;         // -ppath_blocked_watch_sim
    uint8_t pbw_transfer;          // -ppath_blocked_watch_transfer: y 1, n 0
    uint8_t entire_copy;
    uint16_t transfer_speed;
    int32_t grp_error;             // error left by a failed device-list request
    uint16_t login_handle;         // -phandle <hdl#> <inc#>: the front end's login session
    int32_t login_handle_inc;
    int32_t server_id;             // -pserver_id
    char server_name[230];         // -pserver_name
    int32_t server_op;             // -pserver_operation: add_host_grp 1, delete_host_grp 2
    int32_t system_operation;      // -psystem_operation
    int32_t time_zone;             // -ptime_zone utc: 0
    char description[CFG_TEXT_LEN + 1];   // -pdescription
    int32_t start_ldev;            // -pstart_ldev
    int32_t unit_kind;             // -punit blk: 1
    uint32_t upper_target_io, upper_target_mb;
    int32_t upper_allow_time;
    uint32_t lower_target_io, lower_target_mb;
    int32_t lower_allow_time;
    int32_t response_priority, response_allow_time;
    int32_t qos_grp_kind;          // 1 when -pqos_grp_id gave the number
    int32_t qos_grp_id;
    int32_t monitor_type;          // qos_ldev 1, qos_grp 2
    int32_t start_id;
    int32_t monitor_interval;      // -pmonitor_interval in tenths of a second
    int32_t monitor_count;         // its repeat count; -1 endless
    uint32_t opt_id;
    int32_t opt_value;             // -popt: enable 1, disable 2
    uint32_t dcr_size;
    uint32_t dcr_start_cc, dcr_start_hh, dcr_end_cc, dcr_end_hh;
    uint8_t dcr_mode;              // bind 1, priority 2
    uint8_t prestaging_mode;       // enable 1, disable 2
    uint8_t safety_check;          // -psafety_check enable: 1
    uint8_t disc_ext_wwn[8];       // -pdiscovery_external_wwn
    uint32_t nvmss_id;             // -pnvm_subsystem_id
    uint32_t nvm_reservation_release;
    int32_t ns_id;                 // -pns_id; -1 auto
    char nvmss_name[33];           // -pnvm_subsystem_name
    char host_nqn[224];            // -phost_nqn
    char host_name[33];            // -pset_host_name
    char namespace_name[33];       // -pset_namespace_name
    char nvmss_new_name[33];       // -prename_nvm_subsystem
    uint8_t ns_security;           // -pnamespace_security: enable 1, disable 2
    uint8_t port_mode;             // -pport_mode: scsi 1, nvme 2
    uint8_t compression_accel;     // -pcompression_acceleration: disable 1, enable 2
    uint8_t ese_mode;              // -pese: disable 1, enable 2
};

// A given bit of a -p keyword: the word it lives in (0..6 param_set,
// CFG_PW_ISCSI iscsi_set, CFG_PW_RUN run_flags) and its mask.
struct cfg_pbit_t {
    uint8_t word;
    uint32_t mask;
};
constexpr uint8_t CFG_PW_ISCSI = 7, CFG_PW_RUN = 8;

inline uint32_t &cfg_pword(ppcfgreq_t &r, uint8_t word) {
    return word == CFG_PW_ISCSI ? r.iscsi_set : word == CFG_PW_RUN ? r.run_flags : r.param_set[word];
}
inline uint32_t cfg_pword(const ppcfgreq_t &r, uint8_t word) {
    return word == CFG_PW_ISCSI ? r.iscsi_set : word == CFG_PW_RUN ? r.run_flags : r.param_set[word];
}
// Whether the keyword of the bit was given; later stages test these bits,
// never the value fields.
inline bool cfg_has(const ppcfgreq_t &r, cfg_pbit_t b) { return (cfg_pword(r, b.word) & b.mask) != 0; }
// The first LDEV of the request (-pldev and the like), 0 without one.
inline uint16_t cfg_first_ldev(const ppcfgreq_t *r) { return r->ldev_count > 0 ? r->ldev_list[0] : 0; }
inline void cfg_set(ppcfgreq_t &r, cfg_pbit_t b) { cfg_pword(r, b.word) |= b.mask; }
inline void cfg_clear(ppcfgreq_t &r, cfg_pbit_t b) { cfg_pword(r, b.word) &= ~b.mask; }

// param_set[0]
constexpr cfg_pbit_t pg1_port{0, 0x1}, pg1_pid{0, 0x2}, pg1_jid{0, 0x4}, pg1_ldev{0, 0x8}, pg1_lun{0, 0x10},
    pg1_wwn{0, 0x20}, pg1_name{0, 0x40}, pg1_hmd{0, 0x80}, pg1_spd{0, 0x100}, pg1_alpa{0, 0x200},
    pg1_ftop{0, 0x400}, pg1_ssw{0, 0x800}, pg1_cnt{0, 0x1000}, pg1_cmddev{0, 0x2000}, pg1_key{0, 0x4000},
    pg1_size{0, 0x8000}, pg1_mun{0, 0x10000}, pg1_time{0, 0x20000}, pg1_attr{0, 0x80000},
    pg1_bit{0, 0x100000},        // also -ppwsv y
    pg1_port_hgrp{0, 0x200000},  // the port names a host group
    pg1_name2{0, 0x400000},      // a second -pname
    pg1_ldevfc{0, 0x800000}, pg1_ssb{0, 0x1000000}, pg1_cpop{0, 0x2000000}, pg1_cpmd{0, 0x4000000},
    pg1_cpsz{0, 0x8000000},
    pg1_pool_ldev{0, 0x40000};   // the validator's mark: the new LDEV is carved from a pool
// param_set[1]
constexpr cfg_pbit_t pg2_rgrp{1, 0x1}, pg2_egrp{1, 0x2}, pg2_ssid{1, 0x4}, pg2_loc{1, 0x8}, pg2_mp{1, 0x10},
    pg2_sts{1, 0x20}, pg2_ope{1, 0x40}, pg2_ope_pattern{1, 0x80}, pg2_pthg{1, 0x100}, pg2_cachmd{1, 0x200},
    pg2_ifc{1, 0x400}, pg2_ths{1, 0x800}, pg2_cu{1, 0x1000}, pg2_mport{1, 0x2000}, pg2_rport{1, 0x4000},
    pg2_rcuopt{1, 0x8000}, pg2_dow{1, 0x10000}, pg2_pbw{1, 0x20000}, pg2_ttype{1, 0x40000},
    pg2_vcapr{1, 0x80000}, pg2_tier{1, 0x100000}, pg2_vport{1, 0x200000}, pg2_vldev{1, 0x400000},
    pg2_rgid{1, 0x800000}, pg2_rbr{1, 0x1000000}, pg2_clpr{1, 0x2000000}, pg2_pmm{1, 0x4000000},
    pg2_lbmd{1, 0x8000000}, pg2_aport{1, 0x10000000}, pg2_idnum{1, 0x40000000}, pg2_dtype{1, 0x80000000};
// param_set[2]
constexpr cfg_pbit_t pg3_assid{2, 0x1}, pg3_amp{2, 0x2}, pg3_drd{2, 0x4}, pg3_ddmd{2, 0x8}, pg3_dlcn{2, 0x10},
    pg3_spr{2, 0x20}, pg3_crgrp{2, 0x40}, pg3_rlv{2, 0x80}, pg3_enc{2, 0x100}, pg3_cpbk{2, 0x200},
    pg3_forc{2, 0x400}, pg3_usg{2, 0x800}, pg3_susptipair{2, 0x1000}, pg3_pwsv{2, 0x2000},
    pg3_spdwnmt{2, 0x4000}, pg3_inline{2, 0x8000}, pg3_access_attribute{2, 0x10000},
    pg3_ldev_name{2, 0x20000}, pg3_dbid{2, 0x40000}, pg3_pwoff{2, 0x80000}, pg3_pwoffmt{2, 0x100000};
// param_set[3]
constexpr cfg_pbit_t pg4_spare_disk_recover{3, 0x1}, pg4_disk_copy_pace{3, 0x2}, pg4_dynamic_sparing{3, 0x4},
    pg4_correction_copy{3, 0x8}, pg4_link_fail_threshold{3, 0x10}, pg4_destage_mode{3, 0x20},
    pg4_system_option_mode{3, 0x800}, pg4_cache_tuning{3, 0x1000}, pg4_command_control{3, 0x2000},
    pg4_mode_id{3, 0x4000}, pg4_mode{3, 0x8000}, pg4_password{3, 0x10000}, pg4_cu{3, 0x20000},
    pg4_lpr{3, 0x40000}, pg4_copy_type{3, 0x80000}, pg4_copy_activity_setting{3, 0x100000},
    pg4_copy_activity{3, 0x200000}, pg4_path_blocked_watch_sim{3, 0x400000}, pg4_qdepth{3, 0x2000000},
    pg4_cache_size{3, 0x4000000}, pg4_resident_cache_size{3, 0x8000000}, pg4_resident_extent{3, 0x10000000},
    pg4_reservation{3, 0x20000000};
// param_set[4]
constexpr cfg_pbit_t pg5_supportautolun{4, 0x1}, pg5_supportautoldev{4, 0x2}, pg5_request_id{4, 0x4},
    pg5_ldev_range{4, 0x8}, pg5_automatic_unlock{4, 0x10}, pg5_delete{4, 0x20}, pg5_delete_volume{4, 0x40},
    pg5_auto_add_poolvol{4, 0x80}, pg5_cap{4, 0x100}, pg5_path_blocked_watch_transfer{4, 0x200},
    pg5_transfer_speed{4, 0x400}, pg5_entire_copy{4, 0x800}, pg5_server_id{4, 0x4000},
    pg5_server_name{4, 0x8000}, pg5_server_operation{4, 0x10000}, pg5_system_operation{4, 0x20000},
    pg5_checkexternaliscsi{4, 0x40000}, pg5_time_zone{4, 0x80000}, pg5_description{4, 0x100000},
    pg5_handle{4, 0x200000}, pg5_alu{4, 0x400000}, pg5_slu{4, 0x800000}, pg5_allow_delete_aluslu{4, 0x1000000},
    pg5_start_ldev{4, 0x2000000}, pg5_unit{4, 0x4000000};
// param_set[5]
constexpr cfg_pbit_t pg6_upper_target_io{5, 0x1}, pg6_upper_target_mb{5, 0x2}, pg6_upper_allow_time{5, 0x4},
    pg6_lower_target_io{5, 0x8}, pg6_lower_target_mb{5, 0x10}, pg6_lower_allow_time{5, 0x20},
    pg6_response_priority{5, 0x40}, pg6_response_allow_time{5, 0x80}, pg6_ldevese{5, 0x100},
    pg6_qos_grp_id{5, 0x200}, pg6_monitor_type{5, 0x400}, pg6_start_id{5, 0x800},
    pg6_monitor_interval{5, 0x1000}, pg6_ldev_naa{5, 0x2000}, pg6_read_only{5, 0x4000}, pg6_opt_id{5, 0x8000},
    pg6_opt{5, 0x10000}, pg6_dcr_size{5, 0x20000}, pg6_set_dcr_start{5, 0x40000}, pg6_set_dcr_end{5, 0x80000},
    pg6_set_dcr_all{5, 0x100000}, pg6_dcr_mode{5, 0x200000}, pg6_prestaging_mode{5, 0x400000},
    pg6_reset_dcr_start{5, 0x800000}, pg6_reset_dcr_end{5, 0x1000000}, pg6_reset_dcr_all{5, 0x2000000},
    pg6_safety_check{5, 0x4000000}, pg6_discovery_external_wwn{5, 0x8000000};
// param_set[6]
constexpr cfg_pbit_t pg7_nvm_subsystem_id{6, 0x1}, pg7_nvm_subsystem_name{6, 0x2},
    pg7_namespace_security{6, 0x4}, pg7_rename_nvm_subsystem{6, 0x8}, pg7_host_nqn{6, 0x10},
    pg7_set_host_name{6, 0x20}, pg7_reset_host_name{6, 0x40}, pg7_ns_id{6, 0x80},
    pg7_nvm_reservation_release{6, 0x100}, pg7_set_namespace_name{6, 0x200}, pg7_reset_namespace_name{6, 0x400},
    pg7_port_mode{6, 0x800}, pg7_delete_login_host_nqn{6, 0x1000}, pg7_compression_acceleration{6, 0x2000},
    pg7_ese{6, 0x4000}, pg7_concurrency_safe{6, 0x200000};
// iscsi_set
constexpr cfg_pbit_t pgi_iqn{CFG_PW_ISCSI, 0x1},
    pgi_athmd{CFG_PW_ISCSI, 0x2},
    pgi_chap{CFG_PW_ISCSI, 0x4},
    pgi_ipaddr{CFG_PW_ISCSI, 0x10},
    pgi_ipaddr_sm{CFG_PW_ISCSI, 0x20},
    pgi_ipaddr_gw4{CFG_PW_ISCSI, 0x40},
    pgi_ipaddr_la{CFG_PW_ISCSI, 0x80},
    pgi_ipaddr_ga{CFG_PW_ISCSI, 0x100},
    pgi_ipaddr_gw6{CFG_PW_ISCSI, 0x200},
    pgi_ipaddr_ns{CFG_PW_ISCSI, 0x400},
    pgi_tcpv_mtu{CFG_PW_ISCSI, 0x800},
    pgi_tcpv_tcp{CFG_PW_ISCSI, 0x1000},
    pgi_tcpv_nsp{CFG_PW_ISCSI, 0x2000},
    pgi_tcpv_atm{CFG_PW_ISCSI, 0x4000},
    pgi_tcpv_svid{CFG_PW_ISCSI, 0x8000},
    pgi_tcpv_rvid{CFG_PW_ISCSI, 0x10000},
    pgi_tcpv_ivp{CFG_PW_ISCSI, 0x20000},
    pgi_tcpv_aivp{CFG_PW_ISCSI, 0x40000},
    pgi_tcpv_mivp{CFG_PW_ISCSI, 0x80000},
    pgi_tcpv_divp{CFG_PW_ISCSI, 0x100000},
    pgi_tcpv_mvid{CFG_PW_ISCSI, 0x200000},
    pgi_ipaddr_ga2{CFG_PW_ISCSI, 0x400000},
    pgi_aipaddr{CFG_PW_ISCSI, 0x800000},
    pgi_tcpo_ins{CFG_PW_ISCSI, 0x1000000},
    pgi_tcpo_vtm{CFG_PW_ISCSI, 0x2000000},
    pgi_tcpo_ivpm{CFG_PW_ISCSI, 0x4000000},
    pgi_tcpo_ip6{CFG_PW_ISCSI, 0x10000000},
    pgi_tcpo_sak{CFG_PW_ISCSI, 0x20000000},
    pgi_tcpo_dak{CFG_PW_ISCSI, 0x40000000},
    pgi_tcpo_wsc{CFG_PW_ISCSI, 0x80000000};

// The working block of one handler call.
struct cfg_cmdblk_t {
    ppcfgreq_t *req;               // 1
    int32_t slpr;                  // 2: SL number of the request's port
    int32_t count;                 // 3: entries of the last list read
    int32_t count2;                // 4
    int32_t host_mode;             // 5
    int32_t port;                  // 6: selection input: port
    int32_t lun;                   // 7: selection input: LUN
    int32_t hgrp;                  // 8: selection input: host group
    wire_block<512> reply;         // 9: reply command block of the last read
    void *port_list;               // 10
    void *lun_list;                // 11
    uint8_t *lunpath_list;         // 12: 32-byte LUN-path entries of the LDEV map reads
    void *rsgrp_list;              // 13
    void *cache_list;              // 14
    void *drive_list;              // 15
    void *snap_list;               // 16
    void *list;                    // 17
    char name[65];                 // 18
    be16_list<64> ldevs;           // 19: LDEV numbers
    be16_list<64> ldevs2;          // 20
    uint8_t hmo[32];               // 21
    int32_t ldev_slpr;             // 22
    int32_t chk_slpr;              // 23
    int32_t port_rsgid;            // 24
    int32_t ldev_val2;             // 25
    int32_t ldev_rsgid;            // 26: resource group of an LDEV; the group the lock requests send
    int32_t grp_ids[2];            // 27
    int32_t hgname_len;            // 28
    int32_t ppc_mode;              // 29
    int32_t snap_count;            // 30: the pairs a snapshot change sends (LDEVs in ldevs, MU#s in ldevs2)
    int32_t pool;                  // 31
    int32_t ans_serial;            // 32: serial number of the array that answered
    int32_t ans_unit;              // 33: the manager's unit index of that array
    int32_t vserial_override;      // 34: 0 none, -1 send none, other: send it
    uint8_t ldev_data[8];          // 35
    uint8_t list_form;             // 36
    int32_t snapgrp_id;            // 37
    int32_t port_type;             // 38
    int32_t port_attr;             // 39
    wire_block<512> iscsi_area;    // 40
    uint8_t alua[2];               // 41
    uint8_t iscsi_flag;            // 42
    uint8_t ldev_bitmap;           // 43
    void *pool_list;               // 44
    int32_t request_id;            // 45: request ID of the asynchronous change
    wire_block<512> bitmap;        // 46
    void *apn_list;                // 47
    int32_t apn_count;             // 48
    uint8_t ldev_attr;             // 49
    wire_block<64> extvol;         // 50
    uint8_t ldev_byte;             // 51
    uint8_t pgrp_byte;             // 52
    // The list reads of the configuration requests (requests/cfglist.h,
    // requests/devlist.h):
    int32_t ctx_attr;              // low byte travels at context byte 67 of the list reads; 0 unless a handler sets it
    int32_t grp_rsgrp;             // resource group of the parity or external group the group read found
    uint8_t safe_paging;           // the array's paging answer of the last LDEV-group read (reply byte 13)
    uint8_t wwn_form;              // LDEV bitmap kind 16: 0 by WWN, 1 by an iSCSI name's pseudo WWN, other all
    uint8_t bitmap_part;           // LDEV bitmap kind 17: part 0..3
    uint8_t ext_safety_check;      // discovery reads: 1 runs them with the array's safety check
    uint8_t ext_wwn_count;         // 0 or 1: ext_wwn narrows the WWN discovery
    uint8_t ext_wwn[8];
    // The iSCSI target requests (requests/iscsitarg.h):
    uint8_t pseudo_wwn[8];         // the pseudo WWN of an iSCSI name and address
    uint32_t targ_handle;          // handle of a registered target; the cursor of the target list reads
    // The ping, discovery and login test (requests/iscsiping.h): the handles
    // of the running operations (0 in a start request) and the target of a
    // login test (iscsitarg.h: the name conversion leaves its name here too).
    uint32_t ping_handle, disc_handle, conn_handle;
    int32_t port_value;            // the target's array port
    uint8_t tgt_addr_kind;         // 0 IPv4, 1 IPv6
    uint8_t tgt_addr[16];
    char tgt_iscsi_name[225];      // up to 224 characters and a terminating zero
    uint8_t tgt_vport_on, tgt_vport_id;
    // The tiering reads of a pool (requests/poolline.h):
    int32_t tier_index;            // the selector of the tiering data; 0 unless set
    // The drive table (requests/drivereq.h) and the registered iSCSI targets (requests/iscsitarg.h):
    int32_t page_index;            // the page the read asks for
};
