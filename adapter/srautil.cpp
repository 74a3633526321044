// The adapter's shared routines: lists, the request record, the log, the
// line splitter, the program paths and the command runner.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/childrun.h"
#include "platform/etcprogs.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/pathtrust.h"
#include "sra.h"

const char *const SRA_VERSION = "02.05.00";
const char *const SRA_BUILD = "Linux/x64";

// ---- Lists ---------------------------------------------------------------------------

namespace {

// An element in its empty state: all of it zero-filled.
template <class T>
T *new_empty() {
    return static_cast<T *>(calloc(1, sizeof(T)));
}

// A request may name thousands of devices, and a group's listing holds as
// many: a device record is not zero-filled whole. Its numbers and short
// texts are, and each long text holds nothing with its last byte 0, so that
// it reads as a zero-filled record would.
static_assert(offsetof(sra_dev_t, sync_id) == offsetof(sra_dev_t, key) + SRA_KEYLEN &&
                  offsetof(sra_dev_t, isolation) == offsetof(sra_dev_t, sync_id) + SRA_TEXT &&
                  offsetof(sra_dev_t, group) == offsetof(sra_dev_t, isolation) + sizeof(int32_t) &&
                  offsetof(sra_dev_t, ldev) == offsetof(sra_dev_t, group) + SRA_TEXT,
              "every field of a device record before ldev is set below");
template <>
sra_dev_t *new_empty<sra_dev_t>() {
    auto *d = static_cast<sra_dev_t *>(malloc(sizeof(sra_dev_t)));
    if (!d) return nullptr;
    d->next = d->prev = nullptr;
    memset(d->key, 0, sizeof d->key);
    d->sync_id[0] = d->sync_id[SRA_TEXT - 1] = '\0';
    d->isolation = 0;
    d->group[0] = d->group[SRA_TEXT - 1] = '\0';
    memset(&d->ldev, 0, sizeof(sra_dev_t) - offsetof(sra_dev_t, ldev));
    return d;
}

// The lists an element holds, freed with it.
void free_lists(sra_conn_t *) {}
void free_lists(sra_dev_t *) {}
void free_lists(sra_peer_t *) {}
void free_lists(sra_group_t *g) { sra_list_free(g->devices); }
void free_lists(sra_array_t *a) { sra_list_free(a->peers); }
void free_lists(sra_vol_t *v) { sra_list_free(v->snapshots); }
void free_lists(sra_cfg_group_t *g) {
    sra_list_free(g->pvols);
    sra_list_free(g->svols);
}

}  // namespace

template <class T>
T *sra_append(sra_list_t<T> &list) {
    T *e = new_empty<T>();
    if (!e) return nullptr;
    e->next = nullptr;
    e->prev = list.last;
    if (list.last)
        list.last->next = e;
    else
        list.first = e;
    list.last = e;
    return e;
}

template <class T>
void sra_list_free(sra_list_t<T> &list) {
    for (T *e = list.first; e;) {
        T *n = e->next;
        free_lists(e);
        free(e);
        e = n;
    }
    list = {};
}

// The element types of the lists.
#define SRA_LIST_OF(T)                          \
    template T *sra_append<T>(sra_list_t<T> &); \
    template void sra_list_free<T>(sra_list_t<T> &);
SRA_LIST_OF(sra_conn_t)
SRA_LIST_OF(sra_group_t)
SRA_LIST_OF(sra_dev_t)
SRA_LIST_OF(sra_peer_t)
SRA_LIST_OF(sra_array_t)
SRA_LIST_OF(sra_vol_t)
SRA_LIST_OF(sra_cfg_group_t)
#undef SRA_LIST_OF

// ---- The request record -------------------------------------------------------------

sra_req_t *sra_req_new() {
    // Plain data: zero-filled, the lists empty.
    return static_cast<sra_req_t *>(calloc(1, sizeof(sra_req_t)));
}

void sra_req_free(sra_req_t *req) {
    sra_list_free(req->conns);
    sra_list_free(req->groups);
    sra_list_free(req->devices);
    sra_list_free(req->cfg_groups);
    sra_list_free(req->arrays);
    sra_list_free(req->solo_pvols);
    sra_list_free(req->solo_svols);
    free(req);
}

int32_t sra_command_code(const char *name) {
    static const struct {
        const char *name;
        int32_t code;
    } table[] = {
        {"queryInfo", SRA_QUERY_INFO},
        {"queryCapabilities", SRA_QUERY_CAPABILITIES},
        {"queryConnectionParameters", SRA_QUERY_CONN_PARAMS},
        {"queryErrorDefinitions", SRA_QUERY_ERROR_DEFS},
        {"discoverArrays", SRA_DISCOVER_ARRAYS},
        {"discoverDevices", SRA_DISCOVER_DEVICES},
        {"checkTestFailoverStart", SRA_CHECK_TEST_FAILOVER_START},
        {"checkFailover", SRA_CHECK_FAILOVER},
        {"failover", SRA_FAILOVER},
        {"testFailoverStart", SRA_TEST_FAILOVER_START},
        {"testFailoverStop", SRA_TEST_FAILOVER_STOP},
        {"syncOnce", SRA_SYNC_ONCE},
        {"querySyncStatus", SRA_QUERY_SYNC_STATUS},
        {"reverseReplication", SRA_REVERSE_REPLICATION},
        {"restoreReplication", SRA_RESTORE_REPLICATION},
        {"prepareFailover", SRA_PREPARE_FAILOVER},
    };
    for (auto &e : table)
        if (strcmp(e.name, name) == 0) return e.code;
    return SRA_CMD_UNKNOWN;
}

// ---- Log ---------------------------------------------------------------------------

void set_log_level(sra_ctx_t &cx, const char *word) {
    cx.loglevel = SRA_ERR;
    if (!word || !*word) return;
    static const struct {
        const char *word;
        int32_t level;
    } names[] = {{"quiet", 0}, {"error", 1}, {"warning", 2}, {"info", 3},
                 {"verbose", 4}, {"trivia", 4}, {"debug", 10}};
    for (auto &n : names)
        if (strcmp(n.word, word) == 0) {
            cx.loglevel = n.level;
            return;
        }
    cx.loglevel = static_cast<int32_t>(strtol(word, nullptr, 10));
}

namespace {

// One line of the log: the texts of the request, of the programs' output and
// of the system are written with every control character as \xHH (as the
// manager's log writes them), so that none of them starts a line of its own
// or reaches a terminal as a control.
void log_line(const sra_ctx_t &cx, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
void log_line(const sra_ctx_t &cx, const char *fmt, va_list ap) {
    char line[LOG_LINE_MAX * 8];
    if (log_vformat(line, sizeof line, fmt, ap) < 0) return;
    fprintf(cx.log, "[AKSRA20][%s]: %s\n", get_time_text(), line);
    fflush(cx.log);
}

void log_linef(const sra_ctx_t &cx, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void log_linef(const sra_ctx_t &cx, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_line(cx, fmt, ap);
    va_end(ap);
}

}  // namespace

void sra_logf(const sra_ctx_t &cx, int32_t cls, const char *fmt, ...) {
    if (cx.loglevel < cls) return;
    va_list ap;
    va_start(ap, fmt);
    log_line(cx, fmt, ap);
    va_end(ap);
}

void sra_logsys(const sra_ctx_t &cx, const char *object, const char *call, int err) {
    if (cx.loglevel < SRA_ERR) return;
    log_linef(cx, "[%s]: %s : %s", object, call, strerror(err));
}

int sra_open_log(sra_ctx_t &cx, const char *path, bool dup_stderr) {
    // The log a user names: under the rule of a given path (no link of
    // another user, no FIFO or device, no folder another user controls).
    pt_why_t why;
    const int fd = pt_open(path, O_WRONLY | O_APPEND | O_CREAT, 0666, PT_WRITE, &why);
    if (fd < 0) {
        sra_logf(cx, SRA_ERR, "[%s]: fopen : %s", path, why.text);
        return pt_refused(why) ? -1 : 0;
    }
    FILE *f = fdopen(fd, "a");
    if (!f) {
        sra_logsys(cx, path, "fdopen", errno);
        close(fd);
        return 0;
    }
    fflush(stderr);
    if (cx.log != stderr) fclose(cx.log);
    cx.log = f;
    if (dup_stderr) {
        // The children's error output lands in the log too; the log stream
        // itself stays the file's own stream.
        dup2(fileno(f), STDERR_FILENO);
    }
    return 1;
}

// ---- The response file -------------------------------------------------------------------

namespace {

// The files of this adapter's runs beside a response file:
// "<name>.aksra20.<pid>.XXXXXX" (XXXXXX six letters or digits).
const char *const TEMP_TAG = ".aksra20.";

bool own_or_root(uid_t uid) { return uid == 0 || uid == geteuid(); }

// A new file in folder dir beside name for this run's response (mode 0600,
// O_CLOEXEC, never through a link): its descriptor and its name in the
// folder, or -1 (errno).
int make_temp(int dir, const std::string &name, std::string *made) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[6];
        if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
        std::string tail(6, 'x');
        for (size_t i = 0; i < sizeof r; ++i) tail[i] = letters[r[i] % (sizeof letters - 1)];
        *made = name + TEMP_TAG + std::to_string(getpid()) + "." + tail;
        const int fd = openat(dir, made->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The name (in its folder) is that of a file one of the adapter's runs made
// beside base: base, TEMP_TAG, a number, '.' and six letters or digits.
bool run_file(const std::string &base, const char *entry) {
    const std::string lead = base + TEMP_TAG;
    if (strncmp(entry, lead.c_str(), lead.size()) != 0) return false;
    const char *p = entry + lead.size();
    const char *digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || *p != '.') return false;
    ++p;
    size_t n = 0;
    for (; isalnum(static_cast<unsigned char>(*p)); ++p) ++n;
    return *p == '\0' && n == 6;
}

// Removes the files beside name in folder dir that runs of the adapter left
// and no longer write: a run holds its file locked (flock) from its making
// to its rename, and the lock ends with the run whatever ends it. Removed
// are regular files of this user, of a run's name, that no process holds
// locked; anything else stays (a user's file, a link, another user's file,
// the file of a run that still writes).
void remove_leftovers(int dir, const std::string &name) {
    const int lfd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lfd < 0) return;
    DIR *d = fdopendir(lfd);
    if (!d) {
        close(lfd);
        return;
    }
    while (dirent *e = readdir(d)) {
        if (!run_file(name, e->d_name)) continue;
        const int fd = openat(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dir, e->d_name, 0);
        close(fd);
    }
    closedir(d);
}

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A refusal or failure at the response file, logged as the failed call on
// the path the request gave.
void log_refusal(const sra_ctx_t &cx, const char *path, const char *call, const pt_why_t &why) {
    sra_logf(cx, SRA_ERR, "[%s]: %s : %s", path, call, why.text);
}

// Writes the gathered response beside its name and puts it in its place,
// with the owner and mode kept at the start (out_keep) or those an ordinary
// create gives. A write past the file size limit fails (EFBIG) rather than
// ending the run. The file is held locked until it has its place
// (remove_leftovers), and the name holds that very file after the rename.
// 0, or the failed call's name with why.
const char *put_response_once(const sra_ctx_t &cx, pt_why_t *why) {
    std::string tmp;
    const int fd = make_temp(cx.out_dir, cx.out_name, &tmp);
    if (fd < 0) {
        why->err = errno;
        snprintf(why->text, sizeof why->text, "%s", strerror(errno));
        return "open";
    }
    const char *failed = flock(fd, LOCK_EX) != 0 ? "flock" : nullptr;
    if (cx.out_keep) {
        if (fchown(fd, cx.out_uid, cx.out_gid) != 0) { /* the adapter's own user */ }
        fchmod(fd, cx.out_mode);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    struct sigaction ignore {}, was {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &was);
    if (!failed && !write_all(fd, cx.out_buf, cx.out_len)) failed = "write";
    sigaction(SIGXFSZ, &was, nullptr);
    if (!failed && fsync(fd) != 0) failed = "fsync";
    if (failed) {
        why->err = errno;
        snprintf(why->text, sizeof why->text, "%s", strerror(errno));
    } else if (pt_renameat(cx.out_dir, tmp.c_str(), cx.out_dir, cx.out_name.c_str(), fd, why) != 0) {
        failed = "rename";
    }
    if (failed) unlinkat(cx.out_dir, tmp.c_str(), 0);
    close(fd);
    errno = why->err;
    return failed;
}

const char *put_response(const sra_ctx_t &cx, pt_why_t *why) {
    // Another run may take the new file for a leftover in the moment
    // between its making and its lock: it is gone then, and made anew.
    for (int attempt = 0;; ++attempt) {
        const char *failed = put_response_once(cx, why);
        if (!failed || strcmp(failed, "rename") != 0 || why->err != ENOENT || attempt == 2) return failed;
    }
}

// Writes the gathered response into the descriptor the run holds: the file
// itself (truncated at the start), or a FIFO or device. A file that could
// not take the whole response is emptied, so that no part of it is read as
// an answer. 0, or the failed call's name with why.
const char *put_response_held(const sra_ctx_t &cx, pt_why_t *why) {
    struct sigaction ignore {}, was {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &was);
    const char *failed = write_all(cx.out_fd, cx.out_buf, cx.out_len) ? nullptr : "write";
    sigaction(SIGXFSZ, &was, nullptr);
    if (!failed && cx.out_how == sra_out_t::IN_PLACE && fsync(cx.out_fd) != 0) failed = "fsync";
    if (failed) {
        why->err = errno;
        snprintf(why->text, sizeof why->text, "%s", strerror(errno));
        if (cx.out_how == sra_out_t::IN_PLACE && ftruncate(cx.out_fd, 0) != 0) { /* the 1307 says it */ }
    }
    return failed;
}

// Whether the new file keeps the owner and mode of the file st it replaces
// in folder dir: only where no other user could have chosen them, that is
// the file is the adapter's user's or root's, or the folder is and only
// they can write it. A set-ID or sticky bit is never kept.
bool keeps_attrs(int dir, const struct stat &st) {
    if (own_or_root(st.st_uid)) return true;
    struct stat dst;
    return fstat(dir, &dst) == 0 && own_or_root(dst.st_uid) && (dst.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The place of a response that is written beside its name and renamed
// (sra_out_t::RENAME), or, in a folder the adapter's user may not write,
// into the file itself (IN_PLACE). Before anything runs: what earlier runs
// left is removed, a file can be made beside the name (tried, and removed at
// once), and the answer of an earlier run is gone (removed, or emptied in
// place), so that none is read as this run's. 0, or the failed call.
const char *prepare_file(sra_ctx_t &cx, const pt_place_t &place, pt_why_t *why) {
    cx.out_keep = place.there && keeps_attrs(place.dir, place.st);
    cx.out_uid = place.st.st_uid;
    cx.out_gid = place.st.st_gid;
    cx.out_mode = place.st.st_mode & 0777;
    remove_leftovers(cx.out_dir, cx.out_name);
    std::string probe;
    const int fd = make_temp(cx.out_dir, cx.out_name, &probe);
    if (fd >= 0) {
        close(fd);
        unlinkat(cx.out_dir, probe.c_str(), 0);
        cx.out_how = sra_out_t::RENAME;
        if (place.there && unlinkat(cx.out_dir, cx.out_name.c_str(), 0) != 0 && errno != ENOENT) {
            why->err = errno;
            snprintf(why->text, sizeof why->text, "%s", strerror(errno));
            return "unlink";
        }
        return nullptr;
    }
    const int err = errno;
    if (!place.there || (err != EACCES && err != EPERM && err != EROFS)) {
        why->err = err;
        snprintf(why->text, sizeof why->text, "%s", strerror(err));
        return "fopen";
    }
    // A file the adapter may write in a folder it may not: written where it
    // lies, emptied now.
    cx.out_fd = pt_open_at(place, O_WRONLY | O_TRUNC, 0, PT_WRITE, why);
    if (cx.out_fd < 0) return "fopen";
    cx.out_how = sra_out_t::IN_PLACE;
    return nullptr;
}

}  // namespace

FILE *sra_open_response(sra_ctx_t &cx, const char *path) {
    pt_place_t place;
    pt_why_t why;
    cx.out_shown = path;
    const char *failed = nullptr;
    if (pt_walk(path, 0, &place, &why) != 0) {
        failed = "fopen";
    } else if (place.there && (place.magic || !S_ISREG(place.st.st_mode))) {
        // A FIFO or device that no other user could have put there (it and
        // its folder are the adapter's user's or root's, and only they may
        // write the folder), or what one of the adapter's own descriptors
        // leads to (/dev/stdout), is written as it is; a FIFO without a
        // reader is refused at once.
        cx.out_fd = pt_open_at(place, O_WRONLY | O_TRUNC, 0, PT_SPECIAL, &why);
        cx.out_how = sra_out_t::HELD;
        if (cx.out_fd < 0) failed = "fopen";
    } else if (!pt_folder_ok(place.dir, &why)) {
        failed = "fopen";
    } else {
        cx.out_dir = place.dir;
        place.dir = -1;
        cx.out_name = place.name;
        failed = prepare_file(cx, place, &why);
    }
    pt_place_close(&place);
    FILE *f = failed ? nullptr : open_memstream(&cx.out_buf, &cx.out_len);
    if (!f) {
        if (failed)
            log_refusal(cx, path, failed, why);
        else
            sra_logsys(cx, path, "open_memstream", errno);
        if (cx.out_dir >= 0) close(cx.out_dir);
        if (cx.out_fd >= 0) close(cx.out_fd);
        cx.out_dir = cx.out_fd = -1;
    }
    return f;
}

void sra_drop_response(const sra_ctx_t &cx, const char *path) {
    pt_why_t why;
    if (pt_unlink(path, &why) == 0) return;
    if (why.err != EACCES) {
        log_refusal(cx, path, "unlink", why);
        return;
    }
    // A file the adapter may write in a folder it may not, where a run
    // writes its response in place: emptied where it lies.
    const int fd = pt_open(path, O_WRONLY | O_TRUNC, 0, 0, &why);
    if (fd < 0) log_refusal(cx, path, "open", why);
    else close(fd);
}

bool sra_close_response(sra_ctx_t &cx) {
    if (!cx.out) return true;
    // The memory stream's buffer holds the whole response once it is closed.
    bool ok = fclose(cx.out) == 0;
    cx.out = nullptr;
    if (!ok) sra_logsys(cx, cx.out_shown.c_str(), "fclose", errno);
    if (ok) {
        pt_why_t why;
        const char *failed = cx.out_how == sra_out_t::RENAME ? put_response(cx, &why) : put_response_held(cx, &why);
        if (failed) {
            log_refusal(cx, cx.out_shown.c_str(), failed, why);
            ok = false;
        }
    }
    free(cx.out_buf);
    cx.out_buf = nullptr;
    cx.out_len = 0;
    if (cx.out_dir >= 0) close(cx.out_dir);
    if (cx.out_fd >= 0) close(cx.out_fd);
    cx.out_dir = cx.out_fd = -1;
    return ok;
}

// ---- The line splitter ------------------------------------------------------------------

namespace {

int file_get(void *ctx) { return getc_unlocked(static_cast<FILE *>(ctx)); }

inline bool is_sep(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '"' || c == '<' || c == '>' || c == '\0';
}

inline int src_get(sra_src_t &src) {
    if (src.pending != sra_src_t::NONE_PENDING) {
        int c = src.pending;
        src.pending = sra_src_t::NONE_PENDING;
        return c;
    }
    return src.get(src.ctx);
}

}  // namespace

sra_src_t sra_src_file(FILE *fp) { return sra_src_t{file_get, fp}; }

sra_words_t *read_line_words(sra_src_t &src, const char *tag, sra_words_t *wl) {
    wl->tag = tag;
    wl->word[0] = const_cast<char *>(tag);
    wl->count = 1;
    int len = 0;           // characters of the line taken
    int pos = 0;           // next free byte of buf
    bool in_word = false;
    for (;;) {
        if (len >= SRA_MAXLINE) break;   // a long line: the rest is the next one
        int c = src_get(src);
        if (c < 0) return nullptr;       // the end (a last line without a line feed is dropped)
        if (c == '\n') break;
        ++len;
        if (is_sep(c)) {
            if (in_word) {
                wl->buf[pos++] = '\0';
                in_word = false;
            }
            continue;
        }
        if (!in_word) {
            wl->word[wl->count++] = &wl->buf[pos];
            in_word = true;
        }
        wl->buf[pos++] = static_cast<char>(c);
        if (wl->count == SRA_MAXWORDS) break;   // right after the first character of the 99th word
    }
    if (in_word) wl->buf[pos++] = '\0';
    return wl;
}

int32_t sra_atoi(const char *s) { return static_cast<int32_t>(strtol(s, nullptr, 10)); }

// ---- Program paths and the runner -------------------------------------------------------------

namespace {
std::string prog_paths[PRG_COUNT];
}

void suite_cmd_path() {
    static_assert(PRG_COUNT == ETC_PROGRAM_COUNT, "the adapter starts the ten programs of etcprogs.h");
    const char *root = getenv("KLIVMROOT");
    if (!root) root = getenv("KLIVM_ROOT");
    std::string dir = std::string(root ? root : "") + "/KLIVM/etc/";
    for (int i = 0; i < PRG_COUNT; ++i) prog_paths[i] = dir + etc_programs[i];
}

const std::string &sra_prog_path(sra_prog_t p) { return prog_paths[p]; }

bool sra_err_null(const sra_ctx_t &cx) { return cx.loglevel < SRA_DEBUG; }

namespace {

sra_cmd_t make_cmd(sra_prog_t prog, const std::vector<std::string> &args) {
    sra_cmd_t c;
    c.prog = prog;
    for (const std::string &a : args)
        if (!a.empty()) c.args.push_back(a);
    return c;
}

}  // namespace

sra_cmd_t sra_display_cmd(const sra_ctx_t &cx, sra_prog_t prog, const std::vector<std::string> &args) {
    sra_cmd_t c = make_cmd(prog, args);
    c.err_null = sra_err_null(cx);
    return c;
}

sra_cmd_t sra_action_cmd(sra_prog_t prog, const std::vector<std::string> &args) {
    sra_cmd_t c = make_cmd(prog, args);
    c.out_null = true;
    return c;
}

std::string sra_cmd_t::text() const {
    std::string t = prog_paths[prog];
    for (const std::string &a : args) {
        if (a.empty()) continue;
        t += ' ';
        t += a;
    }
    if (err_null) t += " 2>/dev/null";
    if (out_null) t += " 1>/dev/null";
    return t;
}

namespace {

child_spec_t spec_of(const sra_cmd_t &cmd) {
    child_spec_t spec;
    // The file is the path under the etc folder; the name the child sees is
    // the program's own (a program that finds its companions beside itself
    // then looks beside its real file, not beside the link).
    spec.program = prog_paths[cmd.prog];
    spec.argv.push_back(etc_programs[cmd.prog]);
    for (auto &a : cmd.args)
        if (!a.empty()) spec.argv.push_back(a);
    spec.in = child_null();
    if (!cmd.input.empty()) {
        // Answers to the child's own questions: it asks even where the
        // environment forbids its prompts.
        spec.in = child_pipe();
        spec.input = cmd.input;
        spec.env.push_back("KLIVC_INH_INMD");
    }
    if (cmd.err_null) spec.err = child_null();
    if (cmd.out_null) spec.out = child_null();
    return spec;
}

}  // namespace

int32_t run_system(const sra_ctx_t &cx, const sra_cmd_t &cmd) {
    fflush(cx.log);
    out_flush();
    child_spec_t spec = spec_of(cmd);
    child_result_t r = child_run(spec);
    std::fill(spec.input.begin(), spec.input.end(), '\0');
    if (!r.started()) {
        sra_logsys(cx, cmd.text().c_str(), "system()", r.start_errno);
        return OPR_SYSTEM;
    }
    return r.status;
}

struct sra_pipe_t {
    child_t *child;
};

namespace {
int pipe_get(void *ctx) { return child_getc(static_cast<sra_pipe_t *>(ctx)->child); }
}  // namespace

sra_pipe_t *sra_popen(const sra_ctx_t &cx, const sra_cmd_t &cmd) {
    fflush(cx.log);
    child_spec_t spec = spec_of(cmd);
    spec.out = child_pipe();
    child_result_t r;
    child_t *c = child_start(spec, &r);
    if (!c) {
        sra_logsys(cx, cmd.text().c_str(), "popen", r.start_errno ? r.start_errno : EIO);
        return nullptr;
    }
    return new sra_pipe_t{c};
}

sra_words_t *sra_pread(sra_pipe_t *p, const char *tag, sra_words_t *wl) {
    // The child's characters come one at a time; a read-ahead character
    // never crosses a call because a line ends only at a line feed, the end,
    // or a limit reached before the next character is taken.
    sra_src_t src{pipe_get, p};
    return read_line_words(src, tag, wl);
}

int32_t sra_pclose(sra_pipe_t *p) {
    int st = child_end(p->child);
    delete p;
    return st;
}

// ---- Small texts ------------------------------------------------------------------------------

const char *wwn_text(const char *text) {
    static char buf[48];
    size_t n = strnlen(text, 32);
    int o = 0;
    for (size_t i = 0; i < 32; ++i) {
        char c = i < n ? text[i] : '\0';
        if (!c) break;
        if (static_cast<unsigned char>(c) >= 0x60 && static_cast<unsigned char>(c) <= 0x7f) c -= 0x20;
        buf[o++] = c;
        if (i % 2 == 1) buf[o++] = ':';
    }
    if (o > 0 && buf[o - 1] == ':') --o;
    buf[o] = '\0';
    return buf;
}

const char *rp_default_time() { return "2010-07-10T02:10:00.0"; }
