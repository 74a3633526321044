// The pair monitor: the manager's own model of the replicated volumes its
// configuration names. One shared table keyed by unit, LDEV and slot (MU# for
// local copy, 64 + MU# for remote copy), one monitor state per copy kind, the
// status poll one volume per tick with event delivery to waiting clients, the
// event and unit queries of local type 9, and the lookups that the manager's
// other handlers share. Main-loop thread only: nothing here is locked.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "access/klivpprc.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "manager/timer.h"
#include "platform/excodes.h"

constexpr int MON_KINDS = 2;            // 0 remote copy, 1 local copy
constexpr int MON_PAGES_PER_UNIT = 64;  // 1024 LDEVs a page
constexpr int MON_PAGE_LDEVS = 1024;
constexpr int MON_SLOTS = 68;           // 0..63 local copy, 64..67 remote copy
constexpr int MON_SLOT_RC = 64;
constexpr int MON_LDEV_MAX = 0xFEFF;
constexpr int MON_SHUTDOWN_READS = 1000;   // consecutive failed status reads
constexpr int MON_SHUTDOWN_POLLS = 1000;   // failed command polls tolerated
constexpr int MON_READERS_PER_CLIENT = 64;  // waiting event readers of one client process
constexpr int MON_READERS_MAX = 1024;       // and of all clients, both kinds together
// Kept requests (event readers; kept waits) of the users who are neither
// root nor the manager's: so many of one user, and of all of them together,
// so that one user's processes cannot take every place: room stays for the
// other users, root, the manager's user and the peers.
constexpr int MON_KEPT_PER_USER = 256;
constexpr int MON_KEPT_OTHERS = 768;

// Counts of kept requests per client process and its user.
class mon_user_count_t {
  public:
    // The bound one more of the sender (uid, privileged: root or the
    // manager's user) would meet: 0, MON_KEPT_PER_USER or MON_KEPT_OTHERS.
    int bound(int uid, bool privileged) const;
    // One more of the process pid (of that user), or one less.
    void take(int pid, int uid, bool privileged);
    void give(int pid);
    int of_uid(int uid) const;
    int others() const { return others_; }

  private:
    struct proc_t {
        int uid;
        bool privileged;
        int n;
    };
    std::unordered_map<int, proc_t> procs_;
    std::unordered_map<int, int> uids_;
    int others_ = 0;
};

// Entry state bits.
enum : uint32_t { ME_MUKIND = 0x1, ME_CONF = 0x2, ME_LINKED = 0x4, ME_READ = 0x8, ME_COUNTERS = 0x10 };

// Event kinds of an entry's event record; failure reasons of an event read.
enum : int { EV_CHANGED = 1, EV_COMM = 2, EV_NOMEM = 3, EV_NOENTRY = 4, EV_NOPOLL = 5 };

struct mon_event_t {       // 20 bytes, copied whole into event replies
    int32_t kind;
    uint8_t old_status, new_status, reserved, type_flags;
    uint8_t zero[12];
};
static_assert(sizeof(mon_event_t) == 20);

struct mon_entry_t {
    uint32_t state;
    char group[32];
    uint8_t ctx[PPRC_PARAM_LEN];   // prepared command-context parameters
    int32_t last_result;           // 0 never read, 1 read, 2 read failed
    uint8_t last_status, last_attr, last_flags;
    uint32_t counters[4];          // CfEC, MNEC, SCEC, BNEC
    bool on_changed;
    mon_event_t event;
    const pprc_cmd_t *params() const { return reinterpret_cast<const pprc_cmd_t *>(ctx); }
};

struct mon_devfile_t {
    uint32_t serial;
    uint16_t ldev;
    int32_t registered;
    char devfile[64];
    uint8_t mu_map[RDEVT_MUMAP_LEN];
};

struct mon_slot_t {                 // one LDEV of a unit
    mon_entry_t *e[MON_SLOTS];
    mon_devfile_t *df;
};

// One device of a Q-marker group: the first of each array and journal of
// the group's unit chain, with the values of its last Q-marker read.
struct ctqm_dev_t {
    uint8_t ctx[PPRC_PARAM_LEN];    // the command-context parameters of the device
    uint8_t stat_a, ctg, ctg_status, inc, stat_b;
    uint8_t three[3];
    uint32_t latest, committed, received, destaged;   // PLCTQ, PCCTQ, SLCTQ, SDCTQ
};

struct mon_group_t {
    char name[32];
    uint16_t version;               // remote-copy level << 8 | local-copy level (smallest)
    uint8_t raidtype, maxkliv, maxlrep, fmt3;
    uint8_t edition = 0;            // the first unit's arrays are of the QEL edition
    // The consistency Q-marker service (klivmctqm.cpp).
    int32_t ctqm_interval = 0, ctqm_mode = 0;   // ticks; 0 off, 1 run, 2 freeze/run
    uint8_t stat1 = 0, stat2 = 0;   // status bytes A and B of the first device read
    uint8_t suspend_sent = 0;
    uint8_t ctg_status = 0;         // OR of the devices' CTG status on the last read
    uint32_t sent = ~0u, committed = ~0u, received = 0;   // Q-markers, ~0 none
    int32_t inc = -1;
    std::vector<ctqm_dev_t> devs;
    tm_node_t timer{};
};

struct evt_reader_t {
    rdevt_block_t blk;              // the request as queued
    cm_replyto_t to;                // the client's socket, held since its request came
    int sel;
    int pid;                        // the client process (its credentials)
    int uid = -1;                   // and its user
    bool privileged = false;        // root or the manager's user
};

struct mon_state_t {
    int kind = 0;
    int hversion = 0;
    std::list<evt_reader_t *> readers;
    std::vector<mon_entry_t *> entries;     // configuration order
    size_t cursor = 0;                      // next entry polled (entries empty: none)
    std::list<mon_entry_t *> changed;
    int poll = -1;                          // ticks, -1 not polled
    tm_node_t poll_timer{};
    tm_node_t cmdpoll_timer{};
    int registered = 0;                     // device files registered (kind 0)
    int devfiles = 0;                       // device-file records (kind 0)
    std::vector<std::unique_ptr<mon_group_t>> groups;
    bool built = false;
};

// The result of one status read.
struct monstat_t {
    int32_t result;                 // 1 read, 2 read failed
    uint8_t status, attr, flags;
    uint32_t counters[4];
};

// Values derived from a status reply.
struct mon_volinfo_t {
    int status;     // status code (10, 11 or the raw status)
    int attr;       // 1 simplex, 2 P-VOL, 3 S-VOL
    int fence;
    int ctg;
    int flags;      // reply byte 105
};
mon_volinfo_t mon_derive(wire_cref reply);
// Copy product word of a kind, and by the type flags of a volume.
const char *mon_kind_word(int kind);
const char *mon_product_word(int kind, int type_flags);

mon_state_t *mon_state(int kind);   // null when the kind was not created
int mon_table_init(mon_state_t *st);
// The tables of every copy kind with their start-up lines: the entry count,
// or negative when they could not be built (klivm_monitor_create, in
// klivmpoll.cpp, then starts the Q-marker service and the poll).
int mon_tables_create();
const char *mon_find_cmddev_dup(int unit, int port, int targ, int lun);
// The table's slot of (unit, LDEV), or null.
mon_slot_t *mon_slot(int unit, int ldev);

void mon_polltimer(void *arg);
int mon_pollstat(mon_state_t *st);
monstat_t *mon_readstat(mon_entry_t *e);
void mon_sendevt(mon_state_t *st);
// The waiting event readers: whether one more of the client process fits
// (0, or MON_READERS_PER_CLIENT / MON_READERS_MAX for the bound it meets),
// queuing one on its kind, and dropping every one of a kind.
int mon_reader_bound(int pid, int uid, bool privileged);
// The event readers of the users (the user bounds of mon_user_count_t).
const mon_user_count_t &mon_reader_users();
void mon_reader_queue(mon_state_t *st, evt_reader_t *rd);
void mon_readers_clear(mon_state_t *st);
// Takes a reader off its queue and its counts; the next reader of the queue.
std::list<evt_reader_t *>::iterator mon_reader_drop(mon_state_t *st, std::list<evt_reader_t *>::iterator it);
int mon_readers_of(int pid);   // of both kinds; pid -1: of every client
void mon_cmdpoll(void *arg);

cm_msghdr_t *mon_l_rdevt(cm_msghdr_t *msg, int sel);

typedef const char *(*mon_iter_fn)(const char *grp, const char *dev);
// The status of the context's volume (check 1: the permission check first),
// as the context's opcode asks: OP_SHOWPAIR its status; OP_SHOWPAIRP also the
// P-VOL of a local-copy S-VOL, OP_GETSEQDATA also the S-VOL of a local-copy
// P-VOL (both read with OP_SHOWPAIR). 0 with the reply in the context.
int mon_volstat(int check, pprc_cmd_t *c);
// Returns the next device name (its position), null at the end, or
// MON_TARG_ERROR with *err set. grppos: the group's position in/out.
extern const char *const MON_TARG_ERROR;
const char *mon_gettarg(mon_iter_fn iter, pprc_cmd_t *c, const char *grp, const char *dev, const char *pos,
                        const char **grppos, int mode, int *err, int ring);
int mon_tblsearch(int mode, char *grp_out, pprc_cmd_t *c, char *devfile, int *registered, uint8_t *mu_map);
int mon_unreg_count();
int mon_grptoppst(pprc_cmd_t *c);
int mon_permchk(pprc_cmd_t *c);

// A wait over a group's volumes, as the event waits keep it.
struct waitstat_t {
    int mode;                       // 2, 4, 5, 12, 15, ...
    uint8_t flags;                  // bit 0: local copy (the volumes' copy kind to read)
    uint8_t state;                  // in: e; out: the state
    uint32_t wanted;                // wanted status mask
    uint32_t seen;                  // out: seen mask
    int notall;                     // out
    char group[32];
    char device[32];                // "" = every device
    int ring;
    int mu_override;                // 0..67, else none
    const char *devpos;             // resume position (polls)
    const char *grppos;
    uint8_t fence, aux_a, aux_b, aux_c, aux_d, ctqm;
    int ctg;
    int serial;
    pprc_cmd_t ctx;                 // the last exchange
};
int mon_waitstat(waitstat_t *w);
// Reads the consistency-group sequence records of a unit in four chunks
// into a context with room for 256 six-byte records (ctx_ext: the bytes
// after the 596-byte context, at least 1627 - 596).
int mon_rdctgseq(pprc_cmd_t *c, uint8_t *ext);

// Test and tool seams: the failure counters.
int mon_failed_reads();

// The consistency Q-marker service: started by the monitor's start (0, or
// -1 that fails it), the cycle of one group on its timer, and its parts.
int mon_ctqminit(mon_state_t *st);
void mon_ctqmexe(void *group);
int mon_ctqm_read(mon_group_t *g);
int get_ctqm_grp(mon_group_t *g);
int mon_ctqm_order(mon_group_t *g, int code, int qualifier, uint32_t value);

// The instance query (local types 1 and 3, peer type 1), the event wait
// (local type 11, peer type 5) and the sync wait (local type 12).
cm_msghdr_t *mon_l_qry1(cm_msghdr_t *msg, int sel);
cm_msghdr_t *mon_l_wtevt(cm_msghdr_t *msg, int sel);
cm_msghdr_t *mon_l_wtsyn(cm_msghdr_t *msg, int sel);
struct slmcmrhdr;
slmcmrhdr *mon_r_qry1(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *mon_r_qry1ack(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *mon_r_wtevt(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *mon_r_wtevtack(slmcmrhdr *msg, uint64_t hdl, int loopback);
// Registers the peer handlers of types 1 and 5.
void mon_peer_register();

// Kept requests of the waits and queries, for tests and benchmarks: the
// event waits (local and remote records), the queries, the sync waiters.
int mon_wait_count();
int mon_query_count();
int mon_syncwait_count();
// How many kept waits (event and sync waits together) one client process
// may have, and all clients.
constexpr int MON_WAITS_PER_CLIENT = 64;
constexpr int MON_WAITS_MAX = 1024;
// One more kept wait of the client process (pid; 0 for the peers' polls):
// 0 when it fits and is counted, else the bound it meets, with a log line
// (once a minute per client) that names the request (who). A kept wait that
// ends gives its place back with mon_wait_hold(pid, -1).
int mon_wait_take(int pid, const char *who);
void mon_wait_hold(int pid, int d);

// The line of a client process found gone while the monitor kept requests of
// it (event readers, event and sync waits): one per user and minute, then
// the count held back, since any local user may end such processes by the
// thousand.
bool mon_admit_death_line(int uid);
