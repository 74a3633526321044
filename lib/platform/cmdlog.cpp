// Command log and manager start-up log.
#include "platform/cmdlog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/cmdutil.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"
#include "platform/startlog.h"

namespace {

const char STDERROUT[] = "STDERROUT";
const char MASK[] = "*****";
constexpr int CONF_LINE_MAX = 25599;
constexpr int CONF_WORDS_MAX = 100;

struct paths_t {
    bool done = false;
    char logdir[CMDLOG_PATH_MAX] = "";
    char logfile[CMDLOG_PATH_MAX] = "";
    char oldlog[CMDLOG_PATH_MAX] = "";
    char conffile[CMDLOG_PATH_MAX] = "";
};
paths_t g_cpaths;

struct mpaths_t {
    bool done = false;
    char logdir[CMDLOG_PATH_MAX] = "";
    char logfile[CMDLOG_PATH_MAX] = "";
};
mpaths_t g_mpaths;

bool g_logsz_done = false;
int g_logsz = 0;

// The command log's descriptor; the lock keeps a write of one thread and the
// close of another (the signal thread ending the process) apart.
int g_cmdlog_fd = -1;
std::mutex g_cmdlog_lock;
int g_mgrlog_fd = -1;

// The header this run wrote into the command log in front of its first text
// while the run was still going ("COMMAND ERROR  :", a line that has to be
// out before the run ends: the request ID of a change), and where: a normal
// end rewrites its first words there. -1 when none stands in the log.
off_t g_written_at = -1;
char g_written[DG_HEADER_MAX] = "";

// Copies src into a path buffer; false (and "") when it does not fit.
bool put_path(char *dst, const char *src) {
    if (!src || strlen(src) >= (size_t)CMDLOG_PATH_MAX) {
        dst[0] = '\0';
        return false;
    }
    strcpy(dst, src);
    return true;
}

// A rooted path goes below the installation root; false when too long. The
// logs record nothing in the process error record, so the root lookup's own
// record of a path that is too long is dropped again.
bool put_rooted(char *dst, const char *path) {
    err_block_t saved = *err_block();
    const char *p = osd_rootpath(path);
    bool ok = put_path(dst, p);
    *err_block() = saved;
    return ok;
}

// "<dir>/<name>" without a doubled separator; "" when it does not fit.
void join(char *dst, const char *dir, const char *name) {
    if (!dir[0]) {
        dst[0] = '\0';
        return;
    }
    size_t n = strlen(dir);
    bool sep = dir[n - 1] == '/' || dir[n - 1] == '\\';
    int r = snprintf(dst, CMDLOG_PATH_MAX, "%s%s%s", dir, sep ? "" : "/", name);
    if (r < 0 || r >= CMDLOG_PATH_MAX) dst[0] = '\0';
}

void client_paths() {
    if (g_cpaths.done) return;
    g_cpaths.done = true;
    const char *env = getenv("KLIVC_LOG");
    if (env) env = osd_path_in(env);
    if (env && strcmp(env, STDERROUT) == 0) {
        strcpy(g_cpaths.logdir, STDERROUT);
        return;
    }
    if (env) {
        put_rooted(g_cpaths.logdir, env);
    } else if (is_inst_set() && !inst_env_bad()) {   // a refused KLIVMINST names no directory
        char d[64];
        snprintf(d, sizeof d, "%s%d", "\\KLIVM\\log", get_inst_no());
        put_rooted(g_cpaths.logdir, d);
    } else {
        put_rooted(g_cpaths.logdir, "\\KLIVM\\log");
    }
    const char *host = get_hostname();
    std::string n = std::string("klivc_") + host + "_log.txt";
    join(g_cpaths.logfile, g_cpaths.logdir, n.c_str());
    n = std::string("klivc_") + host + "_oldlog.txt";
    join(g_cpaths.oldlog, g_cpaths.logdir, n.c_str());
    n = std::string("klivc_") + host + ".conf";
    join(g_cpaths.conffile, g_cpaths.logdir, n.c_str());
}

void manager_paths() {
    if (g_mpaths.done) return;
    g_mpaths.done = true;
    const char *env = getenv("KLIVM_LOG");
    if (env) env = osd_path_in(env);
    put_rooted(g_mpaths.logdir, env ? env : "\\KLIVM\\log\\curlog");
    join(g_mpaths.logfile, g_mpaths.logdir, startlog_name().c_str());
}

// Writes all of a text, going on after partial writes.
int write_all(int fd, const char *text, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        text += w;
        n -= (size_t)w;
    }
    return 0;
}

// Opens a log for appending above the standard descriptors; -1 on failure.
// A user names the log's directory (KLIVC_LOG): it and the log go through
// the rule of a given path (platform/pathtrust.h): only a regular file there
// is the log, never a link (the log is the program's own), a device node or
// a FIFO, no link of another user on the way, and
// only in a folder no other user controls. A refusal is said once on
// standard error, where the log's lines then go.
int open_log(const char *dir, const char *file) {
    if (!file[0]) return -1;
    pt_why_t why;
    const bool made = pt_mkdir(dir, 0755, &why) == 0;
    int held[3];
    int nheld = 0;
    int fd = -1;
    for (; made;) {
        fd = pt_open(file, O_WRONLY | O_APPEND | O_CREAT, 0600, PT_WRITE | PT_NOLINK, &why);
        if (fd < 0 || fd > 2 || nheld == 3) break;
        held[nheld++] = fd;
    }
    for (int i = 0; i < nheld; i++) close(held[i]);
    static bool said = false;
    if (fd < 0 && !said && pt_refused(why)) {
        said = true;
        fprintf(stderr, "ERROR:cmdlog[%s: the log is not written there]\n",
                pt_text(made ? file : dir, why).c_str());
    }
    return fd;
}

// Rotation at close. The log's own lock serialises concurrent rotations, and
// only the file that still carries the log's name is moved: a command whose
// log was already rotated by another one leaves the new log alone.
void rotate_locked(int fd, const char *log, const char *old) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // rename replaces the old log in one step, and only the file this
    // command wrote is moved (pathtrust.h); when it cannot, the old log is
    // left whole and the log itself says why it grows on.
    pt_why_t why;
    if (pt_rename(log, old, fd, &why) != 0 && why.err != ENOENT && why.err != ESTALE) {
        char line[2 * OSD_PATH_MAX + 400];
        snprintf(line, sizeof line, "ERROR:cmdlog[could not rotate %s to %s: %s]\n", log, old, why.text);
        write_all(fd, line, strlen(line));
    }
    flock(fd, LOCK_UN);
}

// Bounded decimal parse with the system's number rules.
int parse_dec(const char *text) { return parse_int(text, 10); }

int clamp_kb(long long kb) {
    long long v = kb * 1024;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

bool is_word(const char *w, const char *s) { return strcmp(w, s) == 0; }

}  // namespace

// The debug context holds the pending header; it lives with the command log
// so that programs that only log do not carry the debug package.
dg_ctx_t *dg_ctx() {
    static dg_ctx_t ctx;
    return &ctx;
}

// ---- paths ----

const char *get_klivc_logdir() {
    client_paths();
    return g_cpaths.logdir;
}
const char *get_klivc_logfile() {
    client_paths();
    return g_cpaths.logfile;
}
const char *get_klivc_oldlogfile() {
    client_paths();
    return g_cpaths.oldlog;
}
const char *get_klivc_conffile() {
    client_paths();
    return g_cpaths.conffile;
}
const char *get_klivm_logdir() {
    manager_paths();
    return g_mpaths.logdir;
}
const char *get_klivm_logfile() {
    manager_paths();
    return g_mpaths.logfile;
}

int get_klivc_logsz() {
    if (g_logsz_done) return g_logsz;
    g_logsz_done = true;
    const char *v = getenv("KLIVC_LOGSZ");
    if (!v && get_klivc_conffile()[0]) v = cmdlog_conf_get(0, get_klivc_conffile(), "KLIVC_LOGSZ");
    g_logsz = v ? clamp_kb(parse_dec(v)) : 0;
    return g_logsz;
}

// ---- settings file ----

const char *cmdlog_conf_get(int mode, const char *file, const char *key) {
    static char result[CONF_LINE_MAX + 1];
    if (!file || !key) return nullptr;
    int fd = osd_open_regular(file, O_RDONLY);
    FILE *fp = fd >= 0 ? fdopen(fd, "re") : nullptr;
    if (!fp) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    size_t klen = strlen(key);
    const char *found = nullptr;
    char *line = nullptr;
    size_t cap = 0;
    while (!found && getline(&line, &cap, fp) >= 0) {
        if (strlen(line) > (size_t)CONF_LINE_MAX) line[CONF_LINE_MAX] = '\0';
        std::vector<const char *> words;
        char *save = nullptr;
        for (char *w = strtok_r(line, " \t\r\n", &save); w && (int)words.size() < CONF_WORDS_MAX;
             w = strtok_r(nullptr, " \t\r\n", &save))
            words.push_back(w);
        if (words.empty() || words[0][0] == '#') continue;
        for (const char *w : words) {
            if (mode == 0 && strncmp(w, key, klen) == 0 && w[klen] == '=') {
                snprintf(result, sizeof result, "%s", w + klen + 1);
                found = result;
                break;
            }
            if (mode == 1 && strcmp(w, key) == 0) {
                snprintf(result, sizeof result, "%s", w);
                found = result;
                break;
            }
        }
    }
    free(line);
    fclose(fp);
    return found;
}

int cmdlog_exit_wanted(const char *prog, int code) {
    char word[CMDLOG_PATH_MAX];
    snprintf(word, sizeof word, "%s=%d", prog ? prog : "", code);
    const char *conf = get_klivc_conffile();
    if (conf[0] && cmdlog_conf_get(1, conf, word)) return 0;
    return 1;
}

// ---- header ----

namespace {

// The error header waits for the first line that needs it: the user name and
// the local time it shows cost the user and time-zone files, which a command
// that logs nothing (a -h, a run without errors) never reads. The time is
// taken when the header is set.
struct due_header_t {
    bool due = false;
    bool normal = false;   // the run ended well after all
    int64_t at = 0;
    char mode[DG_HEADER_MAX] = {};
};
due_header_t g_due;

void fill_header() {
    if (!g_due.due) return;
    g_due.due = false;
    char *hdr = dg_ctx()->header;
    int n = snprintf(hdr, DG_HEADER_MAX, "COMMAND ERROR  : EUserId for %s : %s  %s", g_due.mode, get_euserid(),
                     time_text(g_due.at));
    // A cut header still ends its line.
    if (n >= DG_HEADER_MAX) hdr[DG_HEADER_MAX - 2] = '\n';
    if (g_due.normal) {
        memcpy(hdr, "COMMAND NORMAL :", 16);
        if (strlen(hdr) > 16) hdr[16] = ' ';
    }
}

// A normal end: the header that already stands in the log (a run that
// logged while it went on) is rewritten there too, through a descriptor of
// the same file that may read and write anywhere in it (the log's own only
// appends), and only where the bytes are still the header this run wrote.
void rewrite_written_header() {
    std::lock_guard<std::mutex> hold(g_cmdlog_lock);
    if (g_cmdlog_fd < 0 || g_written_at < 0) return;
    const off_t at = g_written_at;
    g_written_at = -1;
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", g_cmdlog_fd);
    const int fd = open(proc, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    const size_t n = strlen(g_written);
    char seen[DG_HEADER_MAX];
    if (pread(fd, seen, n, at) == (ssize_t)n && memcmp(seen, g_written, n) == 0 &&
        pwrite(fd, "COMMAND NORMAL :", 16, at) != 16) {
        /* the entry keeps its error header: a wrong head, no lost line */
    }
    close(fd);
}

}  // namespace

const char *cmdlog_header_line() {
    fill_header();
    return dg_ctx()->header;
}
const char *cmdlog_cmdline_line() { return dg_ctx()->cmdline; }

namespace {
// A word the log formatter would copy as it is: no control character to
// escape, short enough not to be cut.
// Its length, or -1.
long plain_word(const char *w) {
    size_t n = 0;
    for (; w[n]; n++)
        if ((unsigned char)w[n] < 0x20 || (unsigned char)w[n] == 0x7f) return -1;
    return n + 1 < (size_t)DG_CMDLINE_MAX && n + 1 < (size_t)LOG_LINE_MAX * 2 ? (long)n : -1;
}
}  // namespace

void cmdlog_set_header(const char *mode, int count, const char *const *words) {
    dg_ctx_t *ctx = dg_ctx();
    dg_set_header_source(ctx->header, ctx->cmdline, fill_header);
    char *hdr = ctx->header;
    if (mode) {
        g_due.due = true;
        g_due.normal = false;
        g_due.at = get_time();
        snprintf(g_due.mode, sizeof g_due.mode, "%s", mode);
        hdr[0] = '\0';
    } else if (g_due.due) {
        g_due.normal = true;
    } else if (hdr[0]) {
        memcpy(hdr, "COMMAND NORMAL :", 16);
        if (strlen(hdr) > 16) hdr[16] = ' ';
        rewrite_written_header();
    }
    if (count <= 0 || !words) return;
    // A new command line: its entry is a new one.
    {
        std::lock_guard<std::mutex> hold(g_cmdlog_lock);
        g_written_at = -1;
    }

    // Secret values: the password after the user of a login option, the values
    // of the one-time password and the CHAP user name, and the values of the
    // relayed login options, and a CHAP secret given after -pname as '@'<secret>.
    std::vector<char> mask((size_t)count + 2, 0);
    bool run = false;  // masking the values after a relayed login option
    bool in_name = false;  // inside the words of -pname
    std::string line = "CMDLINE : ";
    line.reserve(DG_CMDLINE_MAX);
    size_t len = line.size();
    for (int i = 0; i < count; i++) {
        const char *w = words[i] ? words[i] : "";
        const char *shown = w;
        bool dash = w[0] == '-';
        // The option words looked for all begin with '-'.
        if (dash && (is_word(w, "-loginp") || is_word(w, "-logoutp") || is_word(w, "-phandle"))) {
            shown = MASK;
            run = true;
        } else if (dash) {
            run = false;
            if (mask[i]) shown = w;
        } else if (run || mask[i] || (in_name && w[0] == '@')) {
            shown = MASK;
        }
        if (dash) in_name = is_word(w, "-pname");
        // A word is outside text: its control characters are shown escaped.
        char word[DG_CMDLINE_MAX];
        long plain = shown != MASK ? plain_word(shown) : -1;
        if (shown != MASK && plain < 0 && log_format(word, sizeof word, "%s", shown) >= 0) shown = word;
        size_t shown_len = shown == MASK ? 5 : plain >= 0 ? (size_t)plain : strlen(shown);
        size_t add = shown_len + 1;
        if (len + add >= (size_t)DG_CMDLINE_MAX) break;
        len += add;
        line.append(shown, shown_len);
        line += ' ';
        if (!dash) continue;
        if (strncmp(w, "-login", 6) == 0 && i + 2 < count) mask[i + 2] = 1;
        if ((is_word(w, "-ppassword") || is_word(w, "-pchap")) && i + 1 < count) mask[i + 1] = 1;
    }
    line.back() = '\n';
    snprintf(ctx->cmdline, DG_CMDLINE_MAX, "%s", line.c_str());
    dg_clear_header_marks();
}

// ---- writers ----

int cmdlog_write(const char *text) {
    std::lock_guard<std::mutex> hold(g_cmdlog_lock);
    const char *dir = get_klivc_logdir();
    if (strcmp(dir, STDERROUT) == 0) {
        if (text) fprintf(stderr, "%s", text);
        return 1;
    }
    if (!text) {
        if (g_cmdlog_fd >= 0) {
            off_t size = lseek(g_cmdlog_fd, 0, SEEK_CUR);
            int limit = get_klivc_logsz();
            if (limit > 0 && size > 0 && size > (off_t)limit)
                rotate_locked(g_cmdlog_fd, get_klivc_logfile(), get_klivc_oldlogfile());
            close(g_cmdlog_fd);
        }
        g_cmdlog_fd = -1;
        g_written_at = -1;
        return 0;
    }
    if (g_cmdlog_fd < 0) {
        g_cmdlog_fd = open_log(dir, get_klivc_logfile());
        if (g_cmdlog_fd < 0) {
            fprintf(stderr, "%s", text);
            return -1;
        }
    }
    const size_t len = strlen(text);
    const char *hdr = dg_ctx()->header;
    const size_t hlen = strlen(hdr);
    const bool headed = hlen > 16 && strncmp(hdr, "COMMAND ERROR  :", 16) == 0 && strncmp(text, hdr, hlen) == 0;
    if (write_all(g_cmdlog_fd, text, len) != 0) {
        // A log that cannot take the text (a full disk) loses nothing: the
        // text goes to standard error, as when the log cannot be opened.
        fprintf(stderr, "%s", text);
        return -1;
    }
    if (headed) {
        // One append: the text ends where the descriptor now stands, whatever
        // other commands appended after it.
        off_t end = lseek(g_cmdlog_fd, 0, SEEK_CUR);
        if (end >= (off_t)len) {
            g_written_at = end - (off_t)len;
            snprintf(g_written, sizeof g_written, "%s", hdr);
        }
    }
    return 1;
}

int klivm_logwrite(const char *text) {
    if (!text) {
        if (g_mgrlog_fd >= 0) close(g_mgrlog_fd);
        g_mgrlog_fd = -1;
        return 0;
    }
    if (g_mgrlog_fd < 0) {
        g_mgrlog_fd = open_log(get_klivm_logdir(), get_klivm_logfile());
        if (g_mgrlog_fd < 0) return -1;
    }
    write_all(g_mgrlog_fd, text, strlen(text));
    return 1;
}
