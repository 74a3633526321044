// The manager's configuration database: one static root with rings of
// records (groups with their devices, remote hosts, LDEV groups and unit
// chain; the command-device list; the allowed peers) and the queries on it.
//
// Every ring is doubly linked through a head record of the same shape as its
// members; an empty ring is a head linked to itself. Many queries take or
// return a pointer to the name field inside a record: such a pointer
// identifies that very record.
//
// Built once at start-up by the configuration reader, read afterwards. The
// records are in-memory only (never written to a file or a message).
// Main-loop thread only: no lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/saddr.h"
#include "platform/wireblock.h"

struct unit_t;  // unit table record (unit.h)

constexpr int CFG_NAME_LEN = 32;       // group, device, LDEV group names (31 used)
constexpr int CFG_ADDR_TEXT_LEN = 65;  // address and service words as written
constexpr int CFG_MON_SERV_LEN = 64;
constexpr int CFG_DEVFILE_LEN = 64;    // command-device file name (63 used)
constexpr int CFG_CMDNAME_LEN = 128;   // command-device name as written (127 used)
constexpr int CFG_CIPHER_LEN = 4097;
constexpr int CFG_ARRAYDATA_LEN = 480;
// A device's LDEV list in arraydata: a 16-bit count, then at most this many 16-bit LDEVs.
constexpr int CFG_LDEVLIST_ROOM = (CFG_ARRAYDATA_LEN - 2) / 2;
constexpr int CFG_HEAD_MARK = 999999;  // reserved/serial word of a device ring head

struct cfg_dev_t {
    cfg_dev_t *next;
    cfg_dev_t *prev;
    char name[CFG_NAME_LEN];
    int32_t port;       // port number with host group code
    int32_t targ;
    int32_t lun;
    int32_t mun;
    int32_t mukind;     // 0 none given, 1 MU#, 2 journal MU# ("h" form)
    int32_t resv;       // CFG_HEAD_MARK in a device ring head, else 0
    int32_t serial;     // -1 for KLIVM_DEV devices
    int32_t ldev;
    int32_t resv2;
    int32_t unitid;     // -1 for KLIVM_LDEV until resolved
    wire_block<CFG_ARRAYDATA_LEN> arraydata;
    cfg_dev_t *uprev;   // unit chain; null while not in the chain
    cfg_dev_t *unext;
    int32_t jnlflag;    // bit 0: serial# carried a journal number
    int32_t jnlg;
    int32_t resv3;
    int32_t alt_serial;
    int32_t alt_ldev;
    int32_t cfg_line;   // the KLIVM_DEV line that gave the device; 0 for others
};

// Remote host of a group, or allowed peer (same shape).
struct cfg_rhost_t {
    cfg_rhost_t *next;
    cfg_rhost_t *prev;
    cfg_saddr_t addr;
    int32_t state;      // 2 current, -1 failed, 1 timed out, 0 answered; head 1
    char addr_text[CFG_ADDR_TEXT_LEN];
    char serv_text[CFG_ADDR_TEXT_LEN];
};
typedef cfg_rhost_t cfg_allow_t;

struct cfg_ldevg_t {
    cfg_ldevg_t *next;
    cfg_ldevg_t *prev;
    char name[CFG_NAME_LEN];
    int32_t serial;
    int32_t mun;
    int32_t mukind;
    int32_t jnlflag;
    int32_t jnlg;
};

struct cfg_group_t {
    cfg_group_t *next;      // main ring
    cfg_group_t *prev;
    cfg_dev_t devs;         // device ring head; its unit-chain links head the chain
    cfg_rhost_t hosts;      // remote host ring head (state 1)
    char name[CFG_NAME_LEN];
    int32_t spanflag;
    int32_t pathid;
    int32_t ctqm_mode;      // 0 not configured, 1 run, 2 freeze/run
    int32_t ctqm_int;       // -1 when not given
    cfg_group_t *next2;     // second ring
    cfg_group_t *prev2;
    cfg_ldevg_t ldevgs;     // LDEV-group ring head
    char ldevg_name[CFG_NAME_LEN];
};

struct cmddev_ent_t {
    cmddev_ent_t *next;
    cmddev_ent_t *prev;
    int32_t current;        // current flag
    int32_t unitid;         // position of its KLIVM_CMD line; in the head: unit count
    int32_t attr80, attr40, attr20, attr10;
    uint8_t port;           // 255 until identified
    uint8_t targ;
    uint16_t lun;
    char devfile[CFG_DEVFILE_LEN];  // the name opened, after conversion
    uint8_t alpa;
    uint8_t ready;          // 255 once identified
    char cfgname[CFG_CMDNAME_LEN];  // the name as written
};

struct vcmd_ent_t {
    int32_t serial;
    int32_t index;
};

struct cfg_root_t {
    cfg_saddr_t mon_addr;
    int32_t poll;           // 10 ms ticks
    int32_t tmout;          // 10 ms ticks
    cfg_group_t groups;     // head of the main ring and of the second ring
    cmddev_ent_t cmddevs;   // command-device list head; unitid = unit count
    cfg_allow_t allows;     // allowed-peer list head
    char mon_ipaddr[CFG_ADDR_TEXT_LEN];
    char mon_service[CFG_MON_SERV_LEN];
    unit_t *units;          // the unit table while the reader builds it (unit.h owns it)
    int32_t cmddev_count;
    int32_t cmd_unit_count;
    int32_t vcmd_count;
    vcmd_ent_t *vcmd;
    int32_t alt_ldev;
    int32_t polling_cmd;
    char enc_cipher[CFG_CIPHER_LEN];
    uint8_t enc_mode[3];
    uint8_t enc_srvauth;
};

// ---- Root life ------------------------------------------------------------------
cfg_root_t *get_cfgroot();
// Clears the whole root and initialises its rings empty. Records of an earlier
// build are released first (tests read several files in one process).
// Appends a record at the end of the ring whose head is given (first links).
// Every change of a ring is counted, so that the indexes over the rings know
// when they are stale.
void cfg_ring_changed();
template <typename T>
inline void cfg_ring_append(T *head, T *rec) {
    cfg_ring_changed();
    rec->next = head;
    rec->prev = head->prev;
    head->prev->next = rec;
    head->prev = rec;
}

void cfg_root_init();

// Walk of a group ring (0 main, 1 second): its first group and the group after
// g; the root's group head ends either ring.
inline cfg_group_t *cfg_ring_next(cfg_group_t *g, int ring) { return ring == 0 ? g->next : g->next2; }
inline cfg_group_t *cfg_ring_first(int ring) { return cfg_ring_next(&get_cfgroot()->groups, ring); }

// Record from a pointer to its name field (as the iterators return it).
cfg_dev_t *cfgdev_from_name(const char *devname);
cfg_group_t *cfggrp_from_name(const char *grpname);
cmddev_ent_t *cmddev_from_name(const char *devfile);

// ---- Building ---------------------------------------------------------------------
cfg_group_t *cfg_get_group(const char *name, int *status);
int cfg_add_dev(const char *grpname, cfg_dev_t *dev, int *status);
int cfg_add_rhost(const char *grpname, cfg_rhost_t *host, int *status);
int cfg_add_ldevg(const char *grpname, cfg_ldevg_t *ent, int *status);
int cfg_set_pathid(const char *grpname, int value, int *status);
int cfg_attach_arraygroup(const char *name, cfg_group_t *grp);
// A new group record, initialised as cfg_get_group makes one but linked
// nowhere (for groups built from the arrays' definitions); NULL: no memory.
cfg_group_t *cfg_new_group(const char *name);
// Releases a group record with its devices, hosts and LDEV groups (a group
// that is linked nowhere, or whose ring the caller drops).
void cfg_group_free(cfg_group_t *g);
// Appends an entry to the command-device list and counts it.
void cmddev_append(cmddev_ent_t *ent);
// Appends an allowed peer.
void cfg_add_allow(cfg_allow_t *ent);
// Generic ring helpers used by the builders.
void cfg_dev_ring_init(cfg_dev_t *head);

// ---- Lookups -----------------------------------------------------------------------
cfg_dev_t *cfg_find_dev(const char *devname);
cfg_dev_t *cfg_find_dev_main(const char *devname);
cfg_dev_t *cfg_find_grpdev(const char *devname);
cfg_dev_t *cfg_grp_finddev(cfg_group_t *grp, const char *devname);
cfg_group_t *cfg_find_group(const char *grpname, int ring);
cfg_group_t *cfg_lookup_group(const char *grpname);
cmddev_ent_t *cmddev_find(const char *devfile);

// ---- Iterators (NULL starts, NULL ends) ------------------------------------------------
const char *cfg_next_grpname(const char *grpname, int ring);
const char *cfg_grp_nextdev(const char *grpname, const char *devname);
// The device after this one in its own group's ring, null at the ring's
// end; devname is the name field of a device as cfg_grp_nextdev hands it out
// (device names are unique across the rings).
const char *cfgdev_next(const char *devname);
const char *cfg_grp_nextuid(const char *grpname, const char *devname);
// Host pickers: a host is passed and returned as a pointer to the entry's
// socket address.
cfg_saddr_t *klivnxhst(const char *grpname, const cfg_saddr_t *host);
cfg_saddr_t *cfg_next_host_wrap(const char *grpname, const cfg_saddr_t *host);
cfg_saddr_t *klivnxhstaddr(const char *grpname, const cfg_saddr_t *host);

// ---- Remote host state -----------------------------------------------------------------
int cfg_set_hoststat(const char *grpname, const cfg_saddr_t *host, int state);
cfg_saddr_t *cfg_switch_host(const char *grpname);
// The state of the entry that owns this address image.
int cfg_host_state(const cfg_saddr_t *host);
// 1 when the two images name the same host (family, port, address).
int cfg_saddr_equal(const cfg_saddr_t *a, const cfg_saddr_t *b);

// ---- Accessors ---------------------------------------------------------------------------
const char *get_mon_ipaddr();
const char *get_mon_service();
int get_mon_poll();
int klivgettmout();
const char *cfg_dev_grpname(const char *devname);
const char *cfg_devent_grpname(const cfg_dev_t *dev);
const char *cfg_dev_key(const char *devname);
wire_cref cfg_dev_ldevlist(const char *devname);
wire_cref cfgdev_ldevlist(const char *devname);
int cfgdev_get_unitid(const char *devname);
int cfgdev_get_port(const char *devname);
int cfgdev_get_targ(const char *devname);
int cfgdev_get_lun(const char *devname);
int cfgdev_get_mun(const char *devname);
int cfgdev_get_jnlflag(const char *devname);
int cfgdev_get_jnlg(const char *devname);
int cfgdev_get_resv(const char *devname);
int cfgdev_get_info16b(const char *devname);
int cfgdev_in_uidchain(const char *devname);
const char *cfg_grp_ldevgname(const char *grpname);
int cfg_grp_ctqmattr(const char *grpname);
int cfg_grp_ctqmmode(const char *grpname);
int cfg_grp_ctqmint(const char *grpname);
int cmddev_get_port(const char *devfile);
int cmddev_get_targ(const char *devfile);
int cmddev_get_lun(const char *devfile);
void cmddev_set_current(const char *devfile, int value);
// The entry's port, target and LUN bytes (port at 0, target at 1, LUN at 2..3).
uint8_t *cmddev_addr_field(const char *devfile);

// ---- Configuration values -------------------------------------------------------------
// Set by the configuration reader; read by peer messaging and the secure channel.
int get_enc_mode();          // first KLIVM_ENC_MODE word (0 PLAIN, 1 CIPHER)
int get_enc_mode2();
int get_enc_mode3();
const char *get_enc_cipher();
int get_enc_srvauth();       // KLIVM_ENC_SERVER_AUTH (0 ENABLE, 1 DISABLE)
int get_polling_cmd();       // KLIVM_POLLING_CMD, 0 when absent
int cfgdev_get_mukind(const char *devname);   // name pointer into a device record
int cfgdev_get_info16a(const char *devname);  // array data bytes 382..383, big-endian
int cfg_dev_pathid(const char *devname);      // KLIVM_INSTP path ID, 0 no device
int cfg_devent_pathid(const cfg_dev_t *dev);   // the same of a device found already
// The allowed-peer address after the given one (the first with null), null at the end.
cfg_saddr_t *cfg_next_allowaddr(const cfg_saddr_t *addr);
// The start-up discovery flag: 1 while klivmcfgrdf walks the command devices
// (klivread then keeps the names the reader converted).
int cfg_startup_discovery();
void cfg_set_startup_discovery(int on);
