// The group and device operations of the adapter: the expansion of a group
// into its devices, the mirror unit, the synchronisation check, the failover
// family, the reverse, restore and prepare operations, and the writers of
// their responses. Every routine leaves its outcome in the result words of
// the groups and devices (merge rule: sra_merge).
#pragma once
#include <string>
#include <vector>

#include "adapter/sra.h"

// ---- Command runs -------------------------------------------------------------

// One command of an operation: its words (the program path first; empty words
// are no argument) and the text the log shows.
struct sra_opcmd_t {
    std::vector<std::string> words;
    std::string text;
};

// A display: piped, standard error to /dev/null below debug level.
sra_opcmd_t sra_display_cmd(int prog, const std::vector<std::string> &args);
// An action: standard output to /dev/null, standard error the adapter's.
sra_opcmd_t sra_action_cmd(int prog, const std::vector<std::string> &args);

// Runs a display: fills lines (word 0 the tag, word k column k) and returns
// the exit status, or -1 when it could not be started (logged with "popen").
int sra_run_display(const sra_opcmd_t &c, std::vector<std::vector<std::string>> &lines);
// Runs an action: its exit status, OPR_SYSTEM when it could not be started.
int sra_run_action(const sra_opcmd_t &c);

// ---- Outside words that become arguments -----------------------------------

// A device key: a decimal LDEV number 0..65535, digits only.
bool sra_valid_dev_key(const char *key);
// A group key: 1..31 characters, not beginning with "-".
bool sra_valid_group_key(const char *key);
// A querySyncStatus Q-marker ID: "QMRK_" + 10 hexadecimal digits + "_" +
// 1..10 decimal digits not above 2147483647; marker and count when given.
bool sra_parse_qmrk(const char *sync_id, std::string *marker, long long *count);

// A display column that is a positive decimal number.
bool sra_col_positive(const std::string &w);
// A number column: -1 for a word that begins with "-".
int sra_col_num(const std::string &w);

// ---- Expansion, mirror unit, synchronisation --------------------------------

int add_grp2rlun(int serial, const char *gkey, sra_devlist_t &list, int isolation);
int get_klivmu(sra_devlist_t &list, int serial);
int qrysync_chk(sra_devlist_t &list, int serial, int mu, int *gprogress, char *gsync_id, int once);

// ---- Dispatch, failover, test failover ---------------------------------------

int fov_group_exe(sra_req_t *req);
int checktestfailover(int serial, sra_devlist_t &list, int test_mu);
int failover_chk(sra_devlist_t &list, int serial, int mu, const char *attr1, const char *attr2, int mode);
int testfailover_chk(sra_devlist_t &list, int serial, int test_mu, const char *req_status);
int failover_exe(int serial, sra_devlist_t &list, int timeout, int stop_on_error);
int testfailover_exe(int serial, sra_devlist_t &list, int test_mu, const char *what, int stop_on_error);

// ---- Reverse, restore, prepare -------------------------------------------------

int rvsresRP(int serial, sra_devlist_t &list, int reverse, int stop_on_error);
int ppFov(int serial, sra_devlist_t &list, int stop_on_error);

// ---- Responses -----------------------------------------------------------------

int put_target_results_xml(sra_req_t *req);
int put_device_results_xml(sra_req_t *req, const char *elem);
int put_sync_results_xml(sra_req_t *req);
void put_group_snapshot_xml(sra_group_t *g);
void put_group_replica_xml(sra_group_t *g);
