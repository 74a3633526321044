// The array user login of a command.
#include "requests/arrlogin.h"

#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <string>

#include "driver/ctlmain.h"
#include "manager/dgctl.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/sklivfl.h"
#include "platform/sklivmp.h"
#include "requests/usrauthreq.h"

namespace {

// One byte more than the largest file accepted: a read that fills the buffer shows a file over
// 4096 bytes, which read_user_file() refuses.
constexpr int FILE_READ_MAX = 4097;
// The last byte of a name field stays free for its NUL.
constexpr int NAME_MAX_CHARS = USR_AUTH_NAME_LEN - 1;

// The unit data from the manager's unit status (EVT_STATDV without a port).
int unitquery_statdv(int copymode, int unit, auth_unitinfo_t *out) {
    evt_unitinfo_t ui{};
    int rc = cm_evt_statdv(copymode, unit, -1, &ui);
    if (rc < 0) return rc;
    *out = auth_unitinfo_t{};
    out->serial = ui.serial;
    out->uattr = ui.uattr;
    out->raidtype = ui.raidtype;
    // The two levels share one 16-bit number: 0x0203 gives level 2 here and level 3 in the next
    // byte.
    out->raidver[0] = (uint8_t)(ui.raidver >> 8);   // remote-copy level
    out->raidver[1] = (uint8_t)ui.raidver;          // local-copy level
    out->vkind = ui.vkind;
    out->rsrc = ui.rsrc;
    return 0;
}
auth_unitquery_fn g_unitquery = unitquery_statdv;

// Set by cmddev_auth_preset(). While it is on, usr_file_load() answers with the handle and
// incarnation below and opens no file.
bool g_preset = false;
uint16_t g_preset_handle = 0;
int32_t g_preset_inc = 0;
char g_user[USR_AUTH_NAME_LEN];       // remembered answers (flag 2)
char g_password[USR_AUTH_NAME_LEN];
auth_pwquery_fn g_pwquery = qry_usr_password;

__attribute__((format(printf, 1, 2))) void say_out(const char *fmt, ...) {
    if (!ctl_verbose()) return;
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    out_flush();
}

// Zeroes the whole field first, so that nothing of a longer earlier name stays behind the new one.
// A null source gives an empty name; a long one is cut to NAME_MAX_CHARS.
void copy_name(char *dst, const char *src) {
    memset(dst, 0, USR_AUTH_NAME_LEN);
    if (src) memcpy(dst, src, strnlen(src, NAME_MAX_CHARS));
}

// The writes go through a volatile pointer because a plain memset of a buffer that is not read
// again may be optimised away, leaving the password in memory.
void wipe(void *p, size_t n) {
    volatile uint8_t *q = static_cast<volatile uint8_t *>(p);
    while (n--) *q++ = 0;
}

// ---- console echo, restored on every way out -------------------------------------
struct termios g_saved_tio;
volatile sig_atomic_t g_echo_off = 0;
const int kEchoSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
// Entry i holds the former action of kEchoSignals[i], for echo_on() to put back.
struct sigaction g_old_act[sizeof kEchoSignals / sizeof kEchoSignals[0]];

// Gives the terminal its echo back, then lets the signal take its default effect. The raised
// signal is blocked while this handler runs and so is delivered once it returns.
void echo_restore_on_signal(int sig) {
    if (g_echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tio);
    g_echo_off = 0;
    signal(sig, SIG_DFL);
    raise(sig);
}

bool echo_off() {
    // Input from a pipe or file has no echo to switch. The false return tells echo_on() to leave
    // terminal and signal actions alone. The settings are saved before the handlers go in, since
    // the handler restores from them.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_tio) != 0) return false;
    struct sigaction sa{};
    sa.sa_handler = echo_restore_on_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kEchoSignals / sizeof kEchoSignals[0]; i++)
        sigaction(kEchoSignals[i], &sa, &g_old_act[i]);
    struct termios t = g_saved_tio;
    t.c_lflag &= ~(tcflag_t)ECHO;
    // Raised before the terminal is changed: a signal between the two lines then restores settings
    // that are still in force, which does no harm, whereas the other order could leave the echo
    // off.
    g_echo_off = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &t);
    return true;
}

void echo_on(bool was_off) {
    if (!was_off) return;
    // The reverse order of echo_off(): the terminal first, then the flag, then the former signal
    // actions, so that a signal arriving before the terminal is restored still finds the handler
    // and the flag.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_tio);
    g_echo_off = 0;
    for (size_t i = 0; i < sizeof kEchoSignals / sizeof kEchoSignals[0]; i++)
        sigaction(kEchoSignals[i], &g_old_act[i], nullptr);
}

bool read_first_word(char *word) { return auth_read_word(stdin, word); }

// The password prompt with echo off; the first answer is kept for the
// all-arrays login. 1 when the password was read.
int ask_password(char *password) {
    prompt_printf("Password : ");
    bool off = echo_off();
    bool ok = read_first_word(password);
    echo_on(off);
    // The user's own line feed was not echoed, so the cursor still stands on the prompt's line.
    printf("\n");
    out_flush();
    if (!ok) return 0;
    if (!g_password[0]) copy_name(g_password, password);
    return 1;
}

// For names that become part of the user file's path: a slash or ".." could lead out of the
// intended folder. A missing name counts as unsafe as well.
bool unsafe_part(const char *s) { return !s || strchr(s, '/') || strstr(s, ".."); }

// Why the last user file could not be read or kept where it belongs (the
// folder that is not this user's and whose it is), empty when nothing stood
// in the way.
std::string g_refusal;

const char *kind_of(mode_t m) {
    return S_ISREG(m) ? "file" : S_ISLNK(m) ? "symbolic link" : S_ISFIFO(m) ? "FIFO" : S_ISSOCK(m) ? "socket"
                                                                                    : "special file";
}

// The stored logins of a user stand in a folder of his own, named by his
// uid, in the folder every user shares (mode 1733): nobody else may put,
// change or remove anything in it, and once it is his nobody can take its
// name. What stands at that name and is not his folder (another user's
// folder, a file, a link, a FIFO) keeps no login of his and is left as it
// is: g_refusal names it and its owner. make: the folders are made when
// missing. True when the folder is his (or, without make, missing: nothing
// is stored then).
bool user_dir_ready(const std::string &dir, bool make) {
    g_refusal.clear();
    const uid_t me = geteuid();
    struct stat st;
    // The second round is for a name that appeared between lstat and mkdir, for instance made by
    // another command of the same user: mkdir then fails with EEXIST, and the new entry is
    // examined like one that was there from the start.
    for (int tries = 0; tries < 2; tries++) {
        // lstat looks at a symbolic link itself, so a link to a folder is refused below instead of
        // being followed.
        if (lstat(dir.c_str(), &st) == 0) break;
        if (errno != ENOENT) {
            g_refusal = "'" + dir + "': " + strerror(errno);
            return false;
        }
        // A missing folder is no error for a reader: opening the file in it fails with ENOENT,
        // which read_user_file() reports as missing.
        if (!make) return true;
        if (osd_make_authdir() != 0) {
            g_refusal = "'" + dir.substr(0, dir.rfind('/')) + "' cannot be made: " + strerror(errno) +
                        " (the start of an instance makes it)";
            return false;
        }
        if (mkdir(dir.c_str(), 0700) == 0) return true;
        if (errno != EEXIST) {
            g_refusal = "'" + dir + "' cannot be made: " + strerror(errno);
            return false;
        }
    }
    char text[64];
    // The owner is compared before the kind, so another user's file or link is reported by its
    // owner, and the kind is named for the user's own entries.
    if (st.st_uid != me) {
        snprintf(text, sizeof text, "' belongs to uid %d, not to uid %d", (int)st.st_uid, (int)me);
    } else if (!S_ISDIR(st.st_mode)) {
        snprintf(text, sizeof text, "' is a %s, not a folder", kind_of(st.st_mode));
    } else {
        // His own: nobody else may look into it.
        if ((st.st_mode & 077) != 0) chmod(dir.c_str(), 0700);
        return true;
    }
    g_refusal = "'" + dir + text + ": no login of this user is kept there; have it removed";
    return false;
}

// The user's folder of a user file's path.
std::string dir_of(const char *path) {
    std::string d(path);
    return d.erase(d.rfind('/'));
}

// The name an earlier release gave the same file: in the shared folder itself.
std::string shared_name_of(const char *path) {
    const std::string dir = dir_of(path);
    // For "/a/501/f_12" the folder is "/a/501"; cutting its last part leaves "/a", and the rest of
    // the path from the folder's length on is "/f_12", which gives "/a/f_12".
    return dir.substr(0, dir.rfind('/')) + (path + dir.size());
}

// KLIVC_AUTH_FILE_RETRY counts the extra attempts: 3 means four loads with a pause before the
// second, third and fourth. A value outside 1 to 999, or one that is no number, leaves a single
// attempt.
int load_with_retries(int serial, usr_auth_t *a) {
    int tries = 1;
    if (const char *e = getenv("KLIVC_AUTH_FILE_RETRY")) {
        long n = strtol(e, nullptr, 10);
        if (n > 0 && n < 1000) tries = (int)n + 1;
    }
    for (int i = 0; i < tries; i++) {
        if (i) tm_sleep(100);
        if (usr_file_load(serial, a) == USR_AUTH_FILE_SIZE) return USR_AUTH_FILE_SIZE;
    }
    return 0;
}

// A login that cannot be stored is still good for the running command, so the failure is reported
// and not returned. A later command will not find it and has to log in again.
void save_or_warn(const char *prog, int serial, usr_auth_t *a) {
    if (usr_file_save(serial, a) == USR_AUTH_FILE_SIZE) return;
    err_report_clear();
    log_printf("[WARNING] Couldn't create User file for Serial#(%d).\n", serial);
    if (ctl_verbose()) fprintf(stderr, "%s : [WARNING] Couldn't create User file for Serial#(%d).\n", prog, serial);
    if (const char *why = usr_file_refusal()) {
        log_printf("[WARNING] %s.\n", why);
        if (ctl_verbose()) fprintf(stderr, "%s : [WARNING] %s.\n", prog, why);
    }
}

void clear_record(usr_auth_t *a) { memset(a, 0, sizeof *a); }

}  // namespace

// A null function puts the default query back.
void auth_set_unitquery(auth_unitquery_fn fn) { g_unitquery = fn ? fn : unitquery_statdv; }
int auth_unitquery(int copymode, int unit, auth_unitinfo_t *out) { return g_unitquery(copymode, unit, out); }

// ---- user files ----------------------------------------------------------------------

bool usr_file_path(int serial, char *buf, size_t size) {
    if (unsafe_part(get_hostname()) || unsafe_part(osd_getusername())) return false;
    if (const char *uid = getenv("KLIVC_AUTH_UID"); uid && unsafe_part(uid)) return false;
    const char *base = get_authfile_base();
    if (!base) return false;
    int n = snprintf(buf, size, "%s_%d", base, serial);
    // snprintf returns the length the full path needs, so a cut path is refused rather than used.
    // The second limit is the record's own path field, into which usr_file_save() copies the path
    // with room for a NUL.
    return n > 0 && (size_t)n < size && (size_t)n < USR_AUTH_PATH_LEN;
}

// XOR of the 32-bit words except the one at byte 12. With the result stored in that word, the XOR
// over the whole file becomes 0, which is what read_user_file() tests: words 5 and 3 give 6, and 5
// ^ 3 ^ 6 is 0.
uint32_t usr_file_check(const uint8_t *content, size_t size) {
    uint32_t x = 0;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        if (i == 12) continue;
        uint32_t w;
        memcpy(&w, content + i, 4);
        x ^= w;
    }
    return x;
}

namespace {

// Reads the user file at path into a: 464, or 0 when it is not accepted;
// *missing when nothing is at the name.
int read_user_file(const char *path, usr_auth_t *a, bool *missing) {
    *missing = false;
    // Only a regular file of this user is its login (a link, a FIFO, another
    // user's file are no file of its own, and are left as they are).
    struct stat st;
    int fd = osd_open_regular(path, O_RDONLY, 0600, &st);
    // Other failures leave *missing false, so that usr_file_load() turns to the shared folder when
    // the name is really free and not when a file stands there but cannot be opened.
    if (fd < 0) {
        *missing = errno == ENOENT;
        return 0;
    }
    if (st.st_uid != geteuid()) {
        if (ctl_verbose())
            fprintf(stderr, "[WARNING] : couldn't certify '%s' due to be owned by uid %d.\n", path, (int)st.st_uid);
        close(fd);
        return 0;
    }
    uint8_t buf[FILE_READ_MAX];
    size_t got = 0;
    // One read may deliver less than was asked for, so reading goes on until the end of the file,
    // an error or a full buffer; a read interrupted by a signal is repeated.
    while (got < sizeof buf) {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    int rc = 0;
    // Accepted sizes run from USR_AUTH_FILE_SIZE to 4096 bytes in whole 32-bit words. In a longer
    // file the extra words count in the XOR, but are not copied to the record.
    if (got >= FILE_READ_MAX || got < USR_AUTH_FILE_SIZE || got % 4 != 0) {
        if (ctl_verbose())
            fprintf(stderr, "[WARNING] : couldn't certify '%s' due to be unmatched size(%d bytes).\n", path, (int)got);
    } else {
        uint32_t x = 0;
        for (size_t i = 0; i < got; i += 4) {
            uint32_t w;
            memcpy(&w, buf + i, 4);
            x ^= w;
        }
        // The record carries the path it was saved under, so a file copied or renamed from another
        // serial number or user is refused even though its check word is right.
        char stored[USR_AUTH_PATH_LEN];
        memcpy(stored, buf + offsetof(usr_auth_t, path), sizeof stored);
        // Zero-filled to the full field as usr_file_save() writes it, because the comparison below
        // covers the bytes after the NUL too.
        char want[USR_AUTH_PATH_LEN] = {};
        memcpy(want, path, strnlen(path, sizeof want - 1));
        if (x != 0) {
            if (ctl_verbose()) fprintf(stderr, "[WARNING] : couldn't certify '%s' due to be modified a few bytes.\n", path);
        } else if (memcmp(stored, want, sizeof want) != 0) {
            // The stored bytes come from the file and may lack a NUL; one is set before they are
            // printed as a string.
            stored[sizeof stored - 1] = '\0';
            if (ctl_verbose()) fprintf(stderr, "[WARNING] : couldn't certify '%s' due to be modified '%s'.\n", path, stored);
        } else {
            memcpy(a, buf, USR_AUTH_FILE_SIZE);
            rc = USR_AUTH_FILE_SIZE;
        }
    }
    // Reached by accepted and refused files alike, so no copy of the login record stays on the
    // stack.
    wipe(buf, sizeof buf);
    return rc;
}

}  // namespace

int usr_file_load(int serial, usr_auth_t *a) {
    // The preset login stands for whatever serial number is asked. Just these three fields are
    // filled, and the return value is that of a file that was read.
    if (g_preset) {
        a->serial = serial;
        a->handle = g_preset_handle;
        a->incarnation = g_preset_inc;
        return USR_AUTH_FILE_SIZE;
    }
    char path[USR_AUTH_PATH_LEN];
    if (!usr_file_path(serial, path, sizeof path)) return 0;
    if (!user_dir_ready(dir_of(path), false)) {
        if (ctl_verbose()) fprintf(stderr, "[WARNING] : couldn't certify '%s': %s.\n", path, g_refusal.c_str());
        log_printf("[WARNING] : couldn't certify '%s': %s.\n", path, g_refusal.c_str());
        return 0;
    }
    bool missing;
    int rc = read_user_file(path, a, &missing);
    // A file that is present but refused ends the search: an older login must not take its place
    // unnoticed.
    if (rc != 0 || !missing) return rc;
    // A login an earlier release kept in the shared folder itself is taken
    // over once: kept in the user's folder and removed there, so that no
    // copy stays at a name another user could have taken.
    const std::string old = shared_name_of(path);
    // The old file is checked against its old path, since that is the path stored in it. The save
    // below then puts the new path and a new check word into the record.
    if (read_user_file(old.c_str(), a, &missing) != USR_AUTH_FILE_SIZE) return 0;
    // The old file goes once the new one is in place. When the save fails it stays for the next
    // attempt, and the login just read is used all the same.
    if (usr_file_save(serial, a) == USR_AUTH_FILE_SIZE) {
        unlink(old.c_str());
        log_printf("User file '%s' was moved to '%s'.\n", old.c_str(), path);
    }
    return USR_AUTH_FILE_SIZE;
}

int usr_file_save(int serial, usr_auth_t *a) {
    char path[USR_AUTH_PATH_LEN];
    if (!usr_file_path(serial, path, sizeof path) || !user_dir_ready(dir_of(path), true)) return 0;
    // The whole field is cleared because read_user_file() compares all of it. The path is entered
    // before the check word is computed, since the check covers it.
    memset(a->path, 0, sizeof a->path);
    memcpy(a->path, path, strlen(path));
    a->check = 0;
    a->check = usr_file_check(reinterpret_cast<const uint8_t *>(a), USR_AUTH_FILE_SIZE);
    // Written to a temporary file of the same directory, then renamed over.
    std::string tmp = std::string(path) + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    fchmod(fd, 0600);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(a);
    size_t put = 0;
    // write may take less than it is given, so the loop continues from the bytes already put; an
    // error leaves the count short, which fails the save below.
    while (put < USR_AUTH_FILE_SIZE) {
        ssize_t n = write(fd, p + put, USR_AUTH_FILE_SIZE - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += (size_t)n;
    }
    // Closed whatever the write did: a close that fails fails the save too.
    bool ok = put == USR_AUTH_FILE_SIZE;
    if (close(fd) != 0) ok = false;
    // rename replaces the name in one step, so a reader meets either the old file or the complete
    // new one. After a failure the temporary file is removed and the old login stays as it was.
    if (!ok || rename(tmp.c_str(), path) != 0) {
        unlink(tmp.c_str());
        return 0;
    }
    return USR_AUTH_FILE_SIZE;
}

// Returns 0 whether or not a file was removed; callers cannot learn from it that the file is gone.
int usr_file_delete(int serial) {
    char path[USR_AUTH_PATH_LEN];
    if (usr_file_path(serial, path, sizeof path) && user_dir_ready(dir_of(path), false)) unlink(path);
    return 0;
}

// The pointer leads into g_refusal and holds until the next call that checks the user's folder, so
// use or copy it at once.
const char *usr_file_refusal() { return g_refusal.empty() ? nullptr : g_refusal.c_str(); }

// Takes the first word of a line and drops the rest: "  bob smith" gives "bob". A word over
// NAME_MAX_CHARS is cut, and an empty or blank line or the end of input returns false with word
// zeroed.
bool auth_read_word(FILE *in, char *word) {
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&line, &cap, in);
    bool ok = false;
    memset(word, 0, USR_AUTH_NAME_LEN);
    if (n > 0) {
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        size_t len = strcspn(p, " \t\r\n");
        if (len > 0) {
            memcpy(word, p, len < (size_t)NAME_MAX_CHARS ? len : (size_t)NAME_MAX_CHARS);
            ok = true;
        }
        // The line may have held a password, so it is wiped before its memory goes back to the
        // heap.
        wipe(line, (size_t)n);
    }
    free(line);
    return ok;
}

// ---- prompts ----------------------------------------------------------------------------

int qry_usr_password(int serial, char *user, char *password) {
    // Serial 0 asks for the login of all arrays, and only that one may reuse the remembered user.
    // A real serial number is prompted for each time, its first answer being kept for a later
    // serial 0.
    if (serial != 0 || !g_user[0]) {
        // With this variable set, to whatever value, a command without a terminal user fails here
        // instead of waiting on its input. Remembered answers are still used, as they need no
        // prompt.
        if (getenv("KLIVC_INH_INMD")) {
            log_printf("User was required on disabling interactive mode on Serial#(%d).\n", serial);
            fprintf(stderr, "User was required on disabling interactive mode on Serial#(%d).\n", serial);
            return 0;
        }
        if (serial) prompt_printf("User for Serial#[%d] : ", serial);
        else prompt_printf("User for ALL array : ");
        if (!read_first_word(user)) return 0;
        if (!g_user[0]) copy_name(g_user, user);
    } else {
        copy_name(user, g_user);
    }
    if (serial == 0 && g_password[0]) {
        copy_name(password, g_password);
        return 1;
    }
    if (getenv("KLIVC_INH_INMD")) {
        log_printf("Password was required on disabling interactive mode on Serial#(%d).\n", serial);
        fprintf(stderr, "Password was required on disabling interactive mode on Serial#(%d).\n", serial);
        return 0;
    }
    return ask_password(password);
}

int qry_usr_password_gui(int serial, char *user, char *password) {
    // For all arrays this variant does not prompt: it succeeds when both a user and a password are
    // remembered, and returns 0 otherwise.
    if (serial == 0) {
        if (!g_user[0]) return 0;
        copy_name(user, g_user);
        if (!g_password[0]) return 0;
        copy_name(password, g_password);
        return 1;
    }
    prompt_printf("User for Serial#[%d] : ", serial);
    if (!read_first_word(user)) return 0;
    if (!g_user[0]) copy_name(g_user, user);
    return ask_password(password);
}

// A null function puts the console prompts back.
void auth_set_password_query(auth_pwquery_fn fn) { g_pwquery = fn ? fn : qry_usr_password; }

// ---- login steps --------------------------------------------------------------------------

int auth_login_wait(const char *prog, int unit, usr_auth_t *a, int tmo) {
    // A handle other than 0 belongs to an existing login, which is verified; handle 0 asks for a
    // new login.
    int rc = a->handle ? req_get_usr_auth_getauthstat_verify(prog, unit, a)
                       : req_get_usr_auth_getauthstat_loginauth(prog, unit, a);
    // Status 1 is the one that is polled. With tmo 0 the caller gets the first answer as it is,
    // even if the status is still 1.
    if (rc != 0 || tmo == 0 || a->status != 1) return rc;
    tm_stamp_t start;
    tm_stamp(&start);
    while (a->status == 1) {
        if (tm_elapsed(&start) > tmo) {
            log_printf("authentication is timeout.\n");
            return EX_EWSTOT;
        }
        tm_sleep(AUTH_POLL_TICKS);
        rc = req_get_usr_auth_getauthstat(prog, unit, a);
        if (rc < 0) return rc;
    }
    // 0 says that the status is no longer 1, not that the login was accepted: the caller must look
    // at a->status.
    return 0;
}

int cmddev_auth(const char *prog, usr_auth_t **out, int flags, int units, const char *user, const char *password,
                int unit, int tmo) {
    usr_auth_t *t = usr_auth_table(units);
    if (!t) {
        log_printf("cmddev_auth() : malloc for Units failed.\n");
        return EX_ENOMEM;
    }
    *out = t;
    memset(t[0].auth_bitmap, 0xFF, sizeof t[0].auth_bitmap);
    uint8_t combined[64];
    // All ones is the neutral start for the AND over the units: maps 0xF0 and 0x3C leave 0x30, so
    // a bit remains if each unit that was logged in to grants it. With no such unit, all bits stay
    // set.
    memset(combined, 0xFF, sizeof combined);
    bool failed = false;
    // A negative unit covers the whole table. Unit 3 of 8 runs the body once for 3, and a unit at
    // or past the table's size runs it not at all.
    for (int u = unit < 0 ? 0 : unit; u < units && (unit < 0 || u == unit); u++) {
        usr_auth_t *a = &t[u];
        auth_unitinfo_t ui{};
        int rc = auth_unitquery(ctl_copymode(), u, &ui);
        if (rc < 0) return rc;
        // Filled in before the login attribute is tested, so units that need no login carry their
        // unit data in the table too.
        a->raidtype = ui.raidtype;
        memcpy(a->raidver, ui.raidver, sizeof a->raidver);
        a->vkind = ui.vkind;
        a->rsrc = ui.rsrc;
        if (!(ui.uattr & AUTH_UATTR_LOGIN)) continue;
        const int serial = ui.serial;
        bool unit_failed = false;
        bool loaded = !(flags & AUTH_F_RELOGIN) && load_with_retries(serial, a) == USR_AUTH_FILE_SIZE;
        if (!loaded) {
            // In report mode the first unit without a stored login ends the call with 1 and
            // nothing is asked, unless the caller brought a user name.
            if ((flags & AUTH_F_REPORT) && !user) {
                say_out("%s : Authentication is needed for serial#(%d).\n", prog, serial);
                return 1;
            }
            bool have = true;
            if (!user) {
                // Serial 0 makes the query use the remembered answers, so with AUTH_F_ASKONCE the
                // user is asked once and the same login goes to each array.
                have = g_pwquery((flags & AUTH_F_ASKONCE) ? 0 : serial, a->user, a->password) == 1;
            } else {
                copy_name(a->user, user);
                copy_name(a->password, password);
            }
            if (!have) {
                unit_failed = true;
            } else {
                copy_name(a->host, get_hostname());
                a->serial = serial;
                // Handle 0 makes auth_login_wait() send a login rather than verify an old handle.
                a->handle = 0;
                a->incarnation = 0;
                // A new login gets at least AUTH_MIN_WAIT_TICKS, also when the caller passed 0,
                // which would otherwise return without polling.
                rc = auth_login_wait(prog, u, a, tmo < AUTH_MIN_WAIT_TICKS ? AUTH_MIN_WAIT_TICKS : tmo);
                // Wiped before the result is looked at, so that neither an early return nor the
                // record saved below keeps the password.
                wipe(a->password, sizeof a->password);
                // A request that fails ends the whole call, while an array that refuses the user
                // marks this unit as failed and lets the loop go on to the next.
                if (rc != 0) return rc;
                if (a->status != 0) {
                    log_printf("User authentication has failed(stat = %d) on Serial#(%d).\n", a->status, serial);
                    if (ctl_verbose())
                        fprintf(stderr, "%s : User authentication has failed(stat = %d) on Serial#(%d).\n", prog,
                                a->status, serial);
                    unit_failed = true;
                } else {
                    save_or_warn(prog, serial, a);
                }
            }
        } else {
            a->preset = g_preset ? 1 : 0;
            // A stored login is verified with one request and no polling.
            rc = auth_login_wait(prog, u, a, 0);
            if (rc != 0) {
                // Without AUTH_F_STRICT a verification that could not be carried out is logged and
                // passed over: the unit does not count as failed.
                if (flags & AUTH_F_STRICT) return rc;
                log_printf("User verification for Serial#(%d) was skipped with (RC = %d).\n", serial, rc);
                if (ctl_verbose()) fprintf(stderr, "%s : User verification for Serial#(%d) was skipped.\n", prog, serial);
            } else if (a->status != 0) {
                log_printf("Authenticated user has failed(stat = %d) on Serial#(%d).\n", a->status, serial);
                if (ctl_verbose())
                    fprintf(stderr, "%s : Authenticated user has failed(stat = %d) on Serial#(%d).\n", prog, a->status,
                            serial);
                // The array no longer accepts this login. With its file gone, a later command logs
                // in anew instead of loading the same record again.
                usr_file_delete(serial);
                unit_failed = true;
            } else if (flags & AUTH_F_STRICT) {
                usr_file_delete(serial);
                save_or_warn(prog, serial, a);
            }
        }
        if (unit_failed) failed = true;
        for (size_t i = 0; i < sizeof combined; i++) combined[i] &= a->auth_bitmap[i];
    }
    // Written after the loop because unit 0's own map had to enter the AND first. From here on
    // entry 0 holds the result over the units, not the map of unit 0.
    memcpy(t[0].auth_bitmap, combined, sizeof combined);
    return failed ? EX_ENAUTH : 0;
}

int cmddev_auth_logout(const char *prog, usr_auth_t **out, int units, int unit) {
    usr_auth_t *t = usr_auth_table(units);
    if (!t) return EX_ENOMEM;
    *out = t;
    for (int u = unit < 0 ? 0 : unit; u < units && (unit < 0 || u == unit); u++) {
        auth_unitinfo_t ui{};
        int rc = auth_unitquery(ctl_copymode(), u, &ui);
        if (rc < 0) return rc;
        if (!(ui.uattr & AUTH_UATTR_LOGIN)) continue;
        usr_auth_t *a = &t[u];
        // The logout request needs the record of the stored login, so a unit without an accepted
        // file is skipped and is no error.
        if (usr_file_load(ui.serial, a) != USR_AUTH_FILE_SIZE) continue;
        rc = req_set_usr_auth_logoutauth(prog, u, a);
        // Returns before the file is deleted, so that a logout that failed can be tried again with
        // the same login.
        if (rc < 0) return rc;
        usr_file_delete(ui.serial);
        say_out("%s : User on Serial#(%d) was removed.\n", prog, ui.serial);
        clear_record(a);
    }
    return 0;
}

int cmddev_auth_clear(const char *prog, usr_auth_t **out, int units, int unit) {
    (void)prog;
    usr_auth_t *t = usr_auth_table(units);
    if (!t) return EX_ENOMEM;
    *out = t;
    for (int u = unit < 0 ? 0 : unit; u < units && (unit < 0 || u == unit); u++) {
        auth_unitinfo_t ui{};
        // Unlike the logout, this sends no logout request to the array, and a unit whose query
        // fails is skipped instead of ending the call.
        if (auth_unitquery(ctl_copymode(), u, &ui) < 0 || !(ui.uattr & AUTH_UATTR_LOGIN)) continue;
        // The load serves as a test: a file that read_user_file() refuses, such as another user's,
        // is left where it is.
        if (usr_file_load(ui.serial, &t[u]) == USR_AUTH_FILE_SIZE) usr_file_delete(ui.serial);
        clear_record(&t[u]);
    }
    return 0;
}

int cmddev_auth_preset(const char *prog, usr_auth_t **out, int units, uint16_t handle, int32_t incarnation) {
    (void)prog;
    usr_auth_t *t = usr_auth_table(units);
    if (!t) return EX_ENOMEM;
    *out = t;
    // Holds for the whole process from here on. The login is not verified in this call;
    // cmddev_auth() does that when it loads the preset record.
    g_preset = true;
    g_preset_handle = handle;
    g_preset_inc = incarnation;
    for (int u = 0; u < units; u++) memset(t[u].auth_bitmap, 0xFF, sizeof t[u].auth_bitmap);
    return 0;
}

// Gives the lowest and highest set bit of the unit's map, counted from 1, so that 0 can mean none.
// Bits 3 and 9 give first 4 and last 10; gaps between them are not shown. Returns 0 in each case,
// also for a unit without a login.
int auth_rsrc_range(const usr_auth_t *table, int unit, int *first, int *last) {
    *first = *last = 0;
    if (!table || unit < 0 || unit >= usr_auth_units(table) || table[unit].serial == 0) return 0;
    const uint8_t *m = table[unit].rsrc_bitmap;
    for (int r = 0; r < 1024; r++) {
        if (!bo::bit_msb(m, r)) continue;
        if (!*first) *first = r + 1;
        *last = r + 1;
    }
    return 0;
}

const uint8_t *usr_auth_rgmap(int unit, void *arg) {
    const usr_auth_t *t = static_cast<const usr_auth_t *>(arg);
    // A null result means that there is no map for this unit. The table must have at least
    // cmc_unit_count() entries, since that count bounds the index here.
    if (!t || unit < 0 || unit >= cmc_unit_count() || t[unit].serial == 0) return nullptr;
    return t[unit].rsrc_bitmap;
}
