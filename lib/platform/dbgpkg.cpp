// Debug package: log and trace files of the manager and of the commands.
#include "platform/dbgpkg.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cmdlog.h"
#include "platform/cmdutil.h"
#include "platform/errrec.h"
#include "platform/evtlog.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"
#include "platform/sklivmp.h"

namespace {

dg_ctx_t &g_ctx = *dg_ctx();

struct pkg_t {
    char logpath[DG_PATH_MAX] = "";
    char trcpath[DG_PATH_MAX] = "";
    cyclic_ctl_t trc_cyclic = {0, 0};
    cyclic_ctl_t log_cyclic = {0, 0};
    int promode = 0;
    int fctbl = -1;
    uint32_t mgr_flags = 0;
    volatile sig_atomic_t shutting = 0;
    dg_close_fn_t close_peer = nullptr;
    dg_close_fn_t close_local = nullptr;
    dg_cli_control_fn cli_control = nullptr;
    dg_manager_uid_fn manager_uid = nullptr;
};
pkg_t g_pkg;

constexpr int DEF_TRCSZ = 1048576;
// The manager log without KLIVM_LOGSZ: once it would pass this size, it
// becomes klivm_oldlog.txt (replacing the one before) and a new log starts,
// as the command log does. A flood of lines cannot fill the disk.
constexpr uint64_t DEF_LOG_ROTATE = 16u << 20;

struct rotating_t {
    uint64_t size = 0;
    uint64_t limit = DEF_LOG_ROTATE;
    char oldpath[DG_PATH_MAX] = "";
};
rotating_t g_rot;

int rotating_write(void *user, bfile_t *f, const void *data, int n) {
    rotating_t *r = static_cast<rotating_t *>(user);
    if (n <= 0) return 0;
    if (r->size > 0 && r->size + (uint64_t)n > r->limit && r->oldpath[0]) {
        osd_fd_t nf;
        pt_why_t why;
        if (pt_rename(g_pkg.logpath, r->oldpath, f->fd.fd, &why) == 0 &&
            osd_open(g_pkg.logpath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW, 0600, &nf) == 0) {
            osd_close(&f->fd);
            f->fd = nf;
            r->size = 0;
        }
    }
    int w = osd_write(&f->fd, data, n);
    if (w > 0) r->size += (uint64_t)w;
    return w;
}
constexpr int MAX_TRCLVL = 15;

const char *logdir_source() { return g_ctx.logdir; }

// "<dir>/<name>" into a DG_PATH_MAX buffer; false when it does not fit.
bool join(char *dst, const char *dir, const char *name) {
    size_t n = strlen(dir);
    bool sep = n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\');
    int r = snprintf(dst, DG_PATH_MAX, "%s%s%s", dir, sep ? "" : "/", name);
    if (r < 0 || r >= DG_PATH_MAX) {
        dst[0] = '\0';
        return false;
    }
    return true;
}

// A size in KB from the environment; 0 when unset, the byte count when set
// (0 or less is an error the caller reports).
bool env_size(const char *var, int *bytes) {
    const char *v = getenv(var);
    if (!v) return false;
    long long kb = parse_int(v, 10);
    long long b = kb * 1024;
    *bytes = b > INT_MAX ? INT_MAX : (b < INT_MIN ? INT_MIN : (int)b);
    return true;
}

void size_error(const char *var) {
    log_printf("[ERROR]: requires 'size > 0' as environment variable(%s)\n", var);
}

// Applies a trace level variable to the active control; -1 when out of range.
int apply_level(const char *var, bool *set) {
    const char *v = getenv(var);
    if (!v) return 0;
    *set = true;
    int lvl = parse_int(v, 10);
    trace_ctl_t *ctl = dg_trace_ctl();
    if (lvl > MAX_TRCLVL) {
        log_printf("[ERROR]: requires '0 <= level <= %d' as environment variable(%s)\n", MAX_TRCLVL, var);
        return -1;
    }
    if (lvl < 0) {
        ctl->flags &= ~(uint32_t)TRC_ON;
    } else {
        ctl->flags |= TRC_ON;
        ctl->level = (uint8_t)lvl;
    }
    return 0;
}

// Closes a record, or frees one that was never opened (descriptor -1).
int close_record(bfile_t *f) {
    if (!f) return 0;
    if (f->fd.fd < 0) {
        free(f->buf);
        free(f);
        return 0;
    }
    return bfile_close(f);
}

void close_log_record() {
    bfile_t *lf = dg_log_file();
    if (lf && close_record(lf) != 0) {
        err_set_gen("klivdg", __LINE__, "Could not close log file during debug package exit.");
        return;
    }
    dg_set_log_file(nullptr);
}

// The directory a command's trace file goes into must not let anyone but its
// owner (root, this user or the manager's user) plant files in it.
bool trace_dir_safe(const char *dir) {
    struct stat st;
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    uid_t me = geteuid();
    if (st.st_uid == 0 || st.st_uid == me) return true;
    int mgr = g_pkg.manager_uid ? g_pkg.manager_uid() : -1;
    return mgr >= 0 && st.st_uid == (uid_t)mgr;
}

}  // namespace

int dg_promode() { return g_pkg.promode; }
int dg_get_fctbl() { return g_pkg.fctbl; }
void dg_set_fctbl(int n) { g_pkg.fctbl = n; }
uint32_t dg_mgr_flags() { return g_pkg.mgr_flags; }
void dg_set_mgr_flags(uint32_t bits) { g_pkg.mgr_flags |= bits; }
int dg_shutting_down() { return g_pkg.shutting; }
const char *dg_log_path() { return g_pkg.logpath; }
cyclic_ctl_t *dg_trace_cyclic() { return &g_pkg.trc_cyclic; }

void dg_set_shutdown_hooks(dg_close_fn_t close_peer, dg_close_fn_t close_local) {
    g_pkg.close_peer = close_peer;
    g_pkg.close_local = close_local;
}

void dg_set_cli_control(dg_cli_control_fn get, dg_manager_uid_fn manager_uid) {
    g_pkg.cli_control = get;
    g_pkg.manager_uid = manager_uid;
}

void dg_print_warning() {
    log_printf_raw("/******************************* WARNING ************************************/\n");
    log_printf_raw("/*  The internal trace control parameters of the KLIV manager are changed.  */\n");
    log_printf_raw("/*  TRCLVL,BUF,SZ are options for maintenance,and used for troubleshootings.*/\n");
    log_printf_raw("/*  These trace control parameters should not be changed unless directed    */\n");
    log_printf_raw("/*  by a PT&N service representative.                                       */\n");
    log_printf_raw("/******************************* WARNING ************************************/\n");
}

namespace {

// The log root: $KLIVM_LOG (made when missing), else <root>/KLIVM/log/curlog.
int manager_log_root(char *root, size_t n, const char *env) {
    if (env) {
        if (osd_abspath(osd_path_in(env), root, n) != 0) {
            err_set_gen("klivdg", __LINE__, "Could not get absolute path to log directory.");
            return -1;
        }
        return 0;
    }
    const char *r = osd_rootpath("\\KLIVM\\log\\curlog");
    if (!r || strlen(r) >= n) {
        err_set_gen("klivdg", __LINE__, "Could not get absolute path to log directory.");
        return -1;
    }
    snprintf(root, n, "%s", r);
    return 0;
}

// The host's log folder under the root, made afresh, and the paths of the
// log and the trace in it; a path that would not fit is refused.
int manager_log_dir(const char *root, bool made_root) {
    char name[DG_PATH_MAX];
    snprintf(name, sizeof name, "klivmlog_%s", get_hostname());
    char pidname[64];
    snprintf(pidname, sizeof pidname, "klivm_%d_trc.txt", get_pid());
    if (!join(g_ctx.logdir, root, name) || !join(g_pkg.logpath, g_ctx.logdir, "klivm_log.txt") ||
        !join(g_pkg.trcpath, g_ctx.logdir, pidname)) {
        err_set_gen("klivdg", __LINE__, "Could not create domain log directory '%s'.", root);
        g_ctx.logdir[0] = '\0';
        return -1;
    }
    // KLIVM_LOG is a path the manager is given: the folders on the way to
    // its log folder go through the rule of a given path (pathtrust.h), so
    // that the folder made afresh is never one that another user controls
    // or one a link of his leads to.
    pt_why_t why;
    if (made_root && pt_mkdir(root, 0755, &why) != 0 && why.err != EACCES) {
        err_set_gen("klivdg", __LINE__, "Could not create log directory '%s': %s.", root, why.text);
        err_report();
        return -1;
    }
    pt_place_t place;
    if (pt_walk(g_ctx.logdir, PT_WRITE | PT_MKDIRS, &place, &why) != 0) {
        err_set_gen("klivdg", __LINE__, "Could not create domain log directory '%s': %s.", g_ctx.logdir, why.text);
        return -1;
    }
    pt_place_close(&place);
    osd_rmtree(g_ctx.logdir);
    err_clear();
    if (pt_mkdir(g_ctx.logdir, 0755, &why) != 0) {
        err_set_gen("klivdg", __LINE__, "Could not create domain log directory '%s': %s.", g_ctx.logdir, why.text);
        return -1;
    }
    return 0;
}

// The trace's cycle size of KLIVM_TRCSZ (a maintenance setting: *warn).
int manager_trace_size(bool *warn) {
    int trcsz = DEF_TRCSZ;
    if (env_size("KLIVM_TRCSZ", &trcsz)) {
        *warn = true;
        if (trcsz <= 0) {
            size_error("KLIVM_TRCSZ");
            return -1;
        }
    }
    g_pkg.trc_cyclic = {0, (uint32_t)trcsz};
    g_ctx.cli_cyclic = g_pkg.trc_cyclic;
    return 0;
}

// The manager log: cyclic of KLIVM_LOGSZ (a maintenance setting: *warn),
// else appended to and rotated into klivm_oldlog.txt.
int open_manager_log(bool *warn) {
    bfile_t *lf = nullptr;
    int logsz = 0;
    int rc;
    if (env_size("KLIVM_LOGSZ", &logsz)) {
        *warn = true;
        if (logsz <= 0) {
            size_error("KLIVM_LOGSZ");
            return -1;
        }
        g_pkg.log_cyclic = {0, (uint32_t)logsz};
        bfile_cb_t cb{dg_cyclic_write, &g_pkg.log_cyclic};
        rc = bfile_open(g_pkg.logpath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644, BF_CALLBACK, &lf,
                        nullptr, &cb);
    } else {
        g_rot.size = 0;
        if (!join(g_rot.oldpath, g_ctx.logdir, "klivm_oldlog.txt")) g_rot.oldpath[0] = '\0';
        bfile_cb_t cb{rotating_write, &g_rot};
        rc = bfile_open(g_pkg.logpath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644, BF_CALLBACK, &lf,
                        nullptr, &cb);
    }
    if (rc != 0) {
        evlog_report(EVL_ERROR, "[KLIVM_001] Could not open KLIVM log file %s\n", g_pkg.logpath);
        err_report_clear();
        err_set_gen("klivdg", __LINE__, "Could not create log file '%s' during debug package init.", g_pkg.logpath);
        return -1;
    }
    dg_set_log_file(lf);
    return 0;
}

// The trace file of the process, cyclic, and the trace control (every
// category, level 4, buffered) that the commands start from.
int open_manager_trace() {
    bfile_t *tf = nullptr;
    bfile_cb_t tcb{dg_cyclic_write, &g_pkg.trc_cyclic};
    if (bfile_open(g_pkg.trcpath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644,
                   BF_BUFFERED | BF_WHOLELINES | BF_CALLBACK, &tf, nullptr, &tcb) != 0) {
        evlog_report(EVL_ERROR, "[KLIVM_002] Could not open KLIVM trace file %s\n", g_pkg.trcpath);
        err_report_clear();
        err_set_gen("klivdg", __LINE__, "Could not create local trace file '%s' during debug package init.", g_pkg.trcpath);
        close_log_record();
        return -1;
    }
    dg_set_trace_file(tf);
    dg_set_trace_path(g_pkg.trcpath);
    trace_ctl_t ctl{};
    ctl.flags = TRC_MANAGER | TRC_ON | TRC_BUFFERED;
    ctl.level = 4;
    trace_cat_set_all(&ctl, true);
    dg_set_trace_ctl(&ctl);
    g_ctx.cli_trace = ctl;
    return 0;
}

// The Fibre address conversion table of KLIVMFCTBL (2).
int manager_fibre_table() {
    int fct = 2;
    if (const char *v = getenv("KLIVMFCTBL")) fct = parse_int(v, 10);
    if (fct < 0 || fct >= DG_FCTBL_COUNT) {
        log_printf("[ERROR]: requires '0 <= FCTBLNO < %d' as environment variable(%s)\n", DG_FCTBL_COUNT,
                   "KLIVMFCTBL");
        return -1;
    }
    g_pkg.fctbl = fct;
    log_printf("Fibre address conversion TBL has been set to '%d'\n", fct);
    return 0;
}

// The trace level and buffering of KLIVM_TRCLVL, KLIVM_TRCBUF, KLIVM_TRCUENV
// (maintenance settings: *warn).
int manager_trace_settings(bool *warn) {
    if (apply_level("KLIVM_TRCLVL", warn) != 0) return -1;
    if (getenv("KLIVM_TRCBUF")) {
        *warn = true;
        dg_trace_ctl()->flags &= ~(uint32_t)TRC_BUFFERED;
    }
    trace_apply_buffering();
    if (getenv("KLIVM_TRCUENV")) g_ctx.cli_trace = *dg_trace_ctl();
    return 0;
}

}  // namespace

int dg_init_mgr() {
    g_pkg.promode = getenv("KLIVMPROMOD") ? 1 : 0;
    if (getenv("KLIVMCAPLUNM")) g_pkg.mgr_flags |= DG_MGRF_CAPLUNM;
    dg_reset_trace_nesting();
    set_mgr_logdir_source(logdir_source);
    char root[DG_PATH_MAX];
    const char *env = getenv("KLIVM_LOG");
    if (manager_log_root(root, sizeof root, env) != 0 || manager_log_dir(root, env != nullptr) != 0) return -1;
    bool warn = false;
    if (manager_trace_size(&warn) != 0 || open_manager_log(&warn) != 0 || open_manager_trace() != 0 ||
        manager_fibre_table() != 0 || manager_trace_settings(&warn) != 0)
        return -1;
    if (warn) dg_print_warning();
    if (g_pkg.mgr_flags & DG_MGRF_CAPLUNM)
        log_printf_raw("KLIVM has been set to enable 'arrcfg' command on 'ENV'.\n");
    return 0;
}

int dg_init_cmd() {
    osd_rootpath(nullptr);
    set_mgr_logdir_source(logdir_source);
    if (!g_pkg.cli_control || g_pkg.cli_control(g_ctx.logdir, &g_ctx.cli_trace, &g_ctx.cli_cyclic) != 0) return -1;
    g_ctx.logdir[sizeof g_ctx.logdir - 1] = '\0';

    dg_reset_trace_nesting();
    g_pkg.trc_cyclic = g_ctx.cli_cyclic;
    dg_set_trace_ctl(&g_ctx.cli_trace);

    bool warn = false;
    int trcsz = 0;
    if (env_size("KLIVC_TRCSZ", &trcsz)) {
        warn = true;
        if (trcsz <= 0) {
            size_error("KLIVC_TRCSZ");
            return -1;
        }
        g_pkg.trc_cyclic = {0, (uint32_t)trcsz};
    }

    // Log record: created without a file, so the command's log lines keep
    // reaching the hooks.
    bfile_t *lf = nullptr;
    if (!join(g_pkg.logpath, g_ctx.logdir, "klivm_log.txt") ||
        bfile_open(g_pkg.logpath, O_WRONLY, 0644, BF_NOOPEN, &lf, nullptr, nullptr) != 0) {
        err_report_clear();
        err_set_gen("klivdg", __LINE__, "Could not initialize log file pointer.");
        return -1;
    }
    dg_set_log_file(lf);

    char pidname[64];
    snprintf(pidname, sizeof pidname, "klivc_%d_trc.txt", get_pid());
    bfile_t *tf = nullptr;
    bfile_cb_t tcb{dg_cyclic_write, &g_pkg.trc_cyclic};
    if (!join(g_pkg.trcpath, g_ctx.logdir, pidname) || dg_set_trace_path(g_pkg.trcpath) != 0 ||
        bfile_open(g_pkg.trcpath, O_WRONLY, 0644, BF_NOOPEN | BF_BUFFERED | BF_WHOLELINES | BF_CALLBACK, &tf,
                   nullptr, &tcb) != 0) {
        err_report_clear();
        err_set_gen("klivdg", __LINE__, "Could not create local trace file '%s' .", g_pkg.trcpath);
        close_log_record();
        return -1;
    }
    dg_set_trace_file(tf);

    if (apply_level("KLIVC_TRCLVL", &warn) != 0) return -1;
    if (getenv("KLIVC_TRCBUF")) {
        warn = true;
        dg_trace_ctl()->flags &= ~(uint32_t)TRC_BUFFERED;
    }
    // A directory that others could plant files in gets no trace file: the
    // trace lines then go to the command's own hooks.
    if (!trace_dir_safe(g_ctx.logdir)) dg_trace_ctl()->flags |= TRC_BYPASS;
    trace_apply_buffering();
    if (warn) dg_print_warning();
    return 0;
}

int dg_exit() {
    // Each record leaves the output state before it is closed, so that a
    // thread that writes meanwhile goes to the next sink, never to a closed
    // record.
    bfile_t *tf = dg_trace_file();
    if (tf) {
        dg_set_trace_file(nullptr);
        if (close_record(tf) != 0) {
            err_report_clear();
            err_set_gen("klivdg", __LINE__, "Could not close local trace file during debug package exit.");
            return -1;
        }
    }
    bfile_t *lf = dg_log_file();
    if (lf) {
        dg_set_log_file(nullptr);
        if (close_record(lf) != 0) {
            err_report_clear();
            err_set_gen("klivdg", __LINE__, "Could not close log file during debug package exit.");
            return -1;
        }
    }
    return 0;
}

namespace {
void shutdown_all() {
    if (g_pkg.close_peer) g_pkg.close_peer();
    if (g_pkg.close_local) g_pkg.close_local();
    dg_exit();
    klivm_logwrite(nullptr);
}
}  // namespace

void klivm_sighandler(int sig) {
    int saved = errno;
    if (sig == 0) {
        g_pkg.shutting = 1;
        log_printf("KLIVM Inline Shutdown\n");
        shutdown_all();
        errno = saved;
        return;
    }
    if (g_pkg.shutting) {
        log_printf("Received signal(SIG=%d) on Shutting down\n", sig);
        errno = saved;
        return;
    }
    g_pkg.shutting = 1;
    log_printf("Received signal(SIG=%d)\n", sig);
    shutdown_all();
    osd_set_signals(nullptr, osd_core_handler);
    raise(sig);
    errno = saved;
}

void dg_set_log_rotate(uint64_t bytes) { g_rot.limit = bytes ? bytes : DEF_LOG_ROTATE; }
