// The array user login of a command: for every unit whose array requires
// authentication, reuse the stored login of the user file or log the user in
// (prompting for user and password when none were given), save the login,
// and build the per-unit authority records the configuration requests read.
#pragma once
#include <cstdint>
#include <cstdio>

#include "access/usrauth.h"
#include "platform/excodes.h"
#include "requests/hooks.h"

// Flags of cmddev_auth.
enum : int {
    AUTH_F_RELOGIN = 1,      // log in anew even when a user file exists
    AUTH_F_ASKONCE = 2,      // one prompt for all arrays
    AUTH_F_REPORT = 4,       // only report: 1 at the first unit that needs a login
    AUTH_F_STRICT = 16,      // a failed verify is returned; a good one rewrites the file
};
constexpr uint32_t AUTH_UATTR_LOGIN = 0x40000000u;   // the unit requires a login
constexpr int AUTH_MIN_WAIT_TICKS = 18000;           // 180 s
constexpr int AUTH_POLL_TICKS = 30;                  // 300 ms

// What the login needs of a unit's data.
struct auth_unitinfo_t {
    int32_t serial;
    uint32_t uattr;
    int32_t raidtype;
    uint8_t raidver[4];
    uint8_t vkind;
    uint16_t rsrc;
};
// The unit-data query (the manager's EVT_STATDV answer): 0 or a negative
// result. By default the manager is asked (cm_evt_statdv); a test replaces it
// (auth_set_unitquery, requests/hooks.h).
int auth_unitquery(int copymode, int unit, auth_unitinfo_t *out);

int cmddev_auth(const char *prog, usr_auth_t **out, int flags, int units, const char *user, const char *password,
                int unit, int tmo);
int cmddev_auth_logout(const char *prog, usr_auth_t **out, int units, int unit);
int cmddev_auth_clear(const char *prog, usr_auth_t **out, int units, int unit);
int cmddev_auth_preset(const char *prog, usr_auth_t **out, int units, uint16_t handle, int32_t incarnation);
int auth_rsrc_range(const usr_auth_t *table, int unit, int *first, int *last);
// The resource-group bitmap of a unit from the login records (arg: the
// usr_auth_t table of cmddev_auth), or null when the unit has no login or
// lies outside the table: the rgmap of cm_evt_target and evt_rsrc_verdict.
const uint8_t *usr_auth_rgmap(int unit, void *arg);
int qry_usr_password(int serial, char *user, char *password);
// The query of a windowed program: serial 0 answers from the answers kept
// in memory only (0 without both); any other serial prompts on the standard
// files as qry_usr_password does (echo off for the password, restored on
// every exit and signal) but never refuses without interactive mode. 1 when
// both were filled.
int qry_usr_password_gui(int serial, char *user, char *password);
// The query that cmddev_auth asks is a hook (auth_set_password_query,
// requests/hooks.h): qry_usr_password, or qry_usr_password_gui in a windowed
// program.
// One answer line of in: its first word (at most 63 characters) into word
// (64 bytes, cleared first); false at the end of input or for a line
// without a word. The line is wiped from memory.
bool auth_read_word(FILE *in, char *word);

// The user file of an array: load (464 or 0), save (464 or 0), delete. The
// files of a user stand in a folder of his own in the shared folder
// (get_authfile_base, platform/sklivfl.h); the save makes it. A login that an
// earlier release kept in the shared folder itself is moved into it by the
// load that finds it.
int usr_file_load(int serial, usr_auth_t *a);
int usr_file_save(int serial, usr_auth_t *a);
int usr_file_delete(int serial);
// Why the last load or save found no place of this user's for his files
// (what stands at his folder's name and whose it is, or what could not be
// made); null when nothing stood in the way.
const char *usr_file_refusal();
// The file's path; false when the name parts are unusable ("/" or "..").
bool usr_file_path(int serial, char *buf, size_t size);
// The check word of a user file's words (XOR of all words but the check).
uint32_t usr_file_check(const uint8_t *content, size_t size);

// Login or verify of one unit, waiting while the array reports it in progress.
int auth_login_wait(const char *prog, int unit, usr_auth_t *a, int tmo);
