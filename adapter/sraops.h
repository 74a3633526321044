// The group and device operations of the adapter: the expansion of a group
// into its devices, the mirror unit, the synchronisation check, the failover
// family, the reverse, restore and prepare operations, and the writers of
// their responses. Every routine leaves its outcome in the result words of
// the groups and devices (merge rule: sra_merge).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "sra.h"

// ---- Lists and result words ---------------------------------------------------

std::vector<sra_dev_t *> sra_devs(const sra_list_t<sra_dev_t> &list);
std::vector<sra_group_t *> sra_groups(const sra_req_t *req);

// acc merged with word (the merge rule of sra_merge).
inline int32_t sra_merged(int32_t acc, int32_t word) {
    sra_merge(&acc, word);
    return acc;
}

// ---- Consistency groups -------------------------------------------------------

// What the per-call state of an action routine keeps of each consistency
// group already acted on: the outcome of the device whose command covered it.
using handled_t = std::map<int, int>;

// A device passed over because its consistency group was already acted on
// reports that action's outcome.
inline void take_handled(sra_dev_t *d, const handled_t &h) {
    auto it = h.find(d->ctg);
    if (d->ctg != -1 && it != h.end() && d->result == 0) d->result = it->second;
}

inline bool handled_ctg(const sra_dev_t *d, const handled_t &h) { return d->ctg != -1 && h.count(d->ctg) != 0; }

// The addressing word of a device's action: a device alone, or its group.
inline const char *addr_word(const sra_dev_t *d) { return d->ctg == -1 ? "-d" : "-dg"; }

// ---- Command runs -------------------------------------------------------------

// An exit status after which further commands of a call are useless: a
// command I/O error, or no remote host alive.
inline bool sra_ends_call(int rc) { return rc == sra_exit_of(EX_CMDIOE) || rc == sra_exit_of(EX_ENORMT); }

// Runs a display: fills lines (word 0 the tag, word k column k) and returns
// the exit status, or -1 when it could not be started (logged with "popen").
int sra_run_display(const sra_ctx_t &cx, const sra_cmd_t &c, std::vector<std::vector<std::string>> &lines);
// Runs one device's action c in fn: its exit status (OPR_SYSTEM when it
// could not be started); a failure is logged, class error, as
// "[<fn>] : '<command>' failed with RC=<status>." and merged into d->result.
int sra_dev_action(const sra_ctx_t &cx, sra_dev_t *d, const char *fn, const sra_cmd_t &c);
// One device's display c in a walk of fn, after the checks every walk makes
// first: -1 when the device is done (an unsound key, a walk stopped by an
// earlier failure, a display that could not be started), its word merged
// into *result; else the display's exit status, its lines filled. The log
// line says "<volume> [ lunkey=<key> ] is being checked if <condition>".
int sra_dev_display(const sra_ctx_t &cx, sra_dev_t *d, const char *fn, bool stop, const sra_cmd_t &c,
                    const char *volume, const char *condition, std::vector<std::vector<std::string>> &lines,
                    int *result);

// ---- Outside words that become arguments -----------------------------------

// A device key: a decimal LDEV number 0..65535, digits only.
bool sra_valid_dev_key(const char *key);
// A group key: 1..31 characters, not beginning with "-".
bool sra_valid_group_key(const char *key);
// A querySyncStatus Q-marker ID: "QMRK_" + 10 hexadecimal digits + "_" +
// 1..10 decimal digits not above 2147483647; marker and count when given.
bool sra_parse_qmrk(const char *sync_id, std::string *marker, long long *count);

// ---- Expansion, mirror unit, synchronisation --------------------------------

int add_grp2rlun(const sra_ctx_t &cx, int serial, const char *gkey, sra_list_t<sra_dev_t> &list, int isolation);
int get_klivmu(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial);
int qrysync_chk(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial, int mu, int *gprogress, char *gsync_id,
                int once);

// ---- Target and snapshot checks (srachk.cpp) ---------------------------------
//
// What every operation below starts from: each device's target, or its
// local-copy snapshot, read into its operation fields.

int failover_chk(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial, int mu, const char *attr1,
                 const char *attr2, int mode);
int testfailover_chk(const sra_ctx_t &cx, sra_list_t<sra_dev_t> &list, int serial, int test_mu, const char *req_status);

// ---- Dispatch, failover, test failover (srafov.cpp) -------------------------

int checktestfailover(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int test_mu);
int failover_exe(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int timeout, int stop_on_error);
int testfailover_exe(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int test_mu, const char *what,
                     int stop_on_error);

// ---- Reverse, restore, prepare (srarvs.cpp) ------------------------------------

int rvsresRP(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int reverse, int stop_on_error);
int ppFov(const sra_ctx_t &cx, int serial, sra_list_t<sra_dev_t> &list, int stop_on_error);

// ---- Responses -----------------------------------------------------------------

void put_group_snapshot_xml(sra_xml_t &x, sra_group_t *g);
void put_group_replica_xml(sra_xml_t &x, sra_group_t *g);
