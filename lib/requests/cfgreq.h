// The configuration request record of a run (ppcfgreq_t) and the working
// block of one configuration handler call (cfg_cmdblk_t): the handler fills
// the selection inputs, the request functions leave their results in it.
#pragma once
#include <cstdint>

#include "access/usrauth.h"

// Run flags of ppcfgreq_t::run_flags.
enum : uint32_t {
    CFG_RF_SERIAL = 0x10, CFG_RF_HEX = 0x20, CFG_RF_UNITFIXED = 0x40, CFG_RF_ACTION = 0x100,
    CFG_RF_OBJECT = 0x200, CFG_RF_TARGET = 0x400, CFG_RF_DEV = 0x800, CFG_RF_LOGIN = 0x1000,
    CFG_RF_LOGINS = 0x2000, CFG_RF_LOGOUT = 0x4000, CFG_RF_LOGTST = 0x8000,
    CFG_RF_NOEXE = 0x10000,      // requests are prepared but not sent
    CFG_RF_CTXCHK = 0x20000, CFG_RF_LOAD = 0x40000, CFG_RF_GROUP = 0x80000, CFG_RF_LOGINT = 0x100000,
    CFG_RF_SETRGID = 0x200000, CFG_RF_LOGINP = 0x400000, CFG_RF_LOGOUTP = 0x800000,
    CFG_RF_RSGFILTER = 0x1000000,
};

// Command codes the lock requests tell apart (action x 4096 + object x 16).
constexpr int32_t CFG_CC_LOCK_ALL = 0x80C1;     // -a lock -o rsgrp without a group name
constexpr int32_t CFG_CC_UNLOCK_ALL = 0x90C1;   // -a unlock -o rsgrp without a group name

constexpr int CFG_TEXT_LEN = 256;

struct ppcfgreq_t {
    int32_t mode;                  // 0 none, 1 arrcfg, 2 arrcmd
    uint32_t run_flags;            // CFG_RF_*
    uint8_t copy_mode;
    uint8_t async_mode;
    const char *login_user;
    const char *login_password;
    usr_auth_t *usr_authp;         // the run's authority table, one record per unit; null = none
    int32_t vstate[3];             // validator state
    uint16_t ctx_ldev;
    const uint8_t *port_state;
    char ctx_file[CFG_TEXT_LEN];
    const char *dev_last_word;
    char **dev_words;
    int32_t dev_word_count;
    int32_t verbose;
    int32_t unit_id;
    int32_t serial;
    int32_t vserial;               // -1 none
    int32_t max_lun;
    int32_t max_hgrp;
    int32_t action;
    int32_t object;
    int32_t cmd_code;
    uint32_t param_set[7];
    uint32_t dev_resolve;
    uint32_t grp_resolve;
    int32_t grp_kind;
    int32_t grp_unit;
    int32_t cnt;
    int32_t port;
    uint16_t pool_id;
    uint16_t hgrp_id;
    uint8_t jnl_id;
    int32_t ldev_count;
    uint16_t ldev_list[64];
    uint16_t lun;
    uint8_t wwn[8];
    char name[CFG_TEXT_LEN], name2[CFG_TEXT_LEN], name3[CFG_TEXT_LEN], name4[CFG_TEXT_LEN];
    int32_t mun;
    char pool_name[CFG_TEXT_LEN];
    uint8_t port_attr_sel;
    uint8_t port_settings[9];
    int32_t pkey;
    int32_t rows_printed;
    int32_t target_skipped;
    const char *cur_dev_name;
    uint8_t size_unit;
    uint16_t gno, sgno;
    uint16_t ssid;
    int32_t ssid_form;
    int32_t automatic_unlock;      // option value "automatic_unlock" (0 when not given)
    int32_t time_out;
    uint8_t rsg_filter[128];
    uint32_t cpmd_bits;
    int32_t cpop;
    uint8_t copy_pace;
    char **test_words;
    int32_t test_count;
    int32_t test_positive;
    uint32_t iscsi_set;
    int32_t request_id;
    int32_t grp_error;
    uint16_t login_handle_inc;
    int32_t login_handle;
};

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
    uint8_t reply[512];            // 9: reply command block of the last read
    void *port_list;               // 10
    void *lun_list;                // 11
    uint8_t *lunpath_list;         // 12: 32-byte LUN-path entries of the LDEV map reads
    void *rsgrp_list;              // 13
    void *cache_list;              // 14
    void *drive_list;              // 15
    void *snap_list;               // 16
    void *list;                    // 17
    char name[65];                 // 18
    uint8_t ldevs[64 * 2];         // 19: LDEV numbers, big-endian pairs
    uint8_t ldevs2[64 * 2];        // 20
    uint8_t hmo[32];               // 21
    int32_t ldev_slpr;             // 22
    int32_t chk_slpr;              // 23
    int32_t port_rsgid;            // 24
    int32_t ldev_val2;             // 25
    int32_t ldev_rsgid;            // 26: resource group of an LDEV; the group the lock requests send
    int32_t grp_ids[2];            // 27
    int32_t hgname_len;            // 28
    int32_t ppc_mode;              // 29
    int32_t snap_count;            // 30
    int32_t pool;                  // 31
    int32_t ans_serial;            // 32: serial number of the array that answered
    int32_t ans_unit;              // 33: the manager's unit index of that array
    int32_t vserial_override;      // 34: 0 none, -1 send none, other: send it
    uint8_t ldev_data[8];          // 35
    uint8_t list_form;             // 36
    int32_t snapgrp_id;            // 37
    int32_t port_type;             // 38
    int32_t port_attr;             // 39
    uint8_t iscsi_area[512];       // 40
    uint8_t alua[2];               // 41
    uint8_t iscsi_flag;            // 42
    uint8_t ldev_bitmap;           // 43
    void *pool_list;               // 44
    int32_t request_id;            // 45: request ID of the asynchronous change
    uint8_t bitmap[512];           // 46
    void *apn_list;                // 47
    int32_t apn_count;             // 48
    uint8_t ldev_attr;             // 49
    uint8_t extvol[64];            // 50
    uint8_t ldev_byte;             // 51
    uint8_t pgrp_byte;             // 52
};
