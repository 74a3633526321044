// Process, signal and time services.
#include "platform/sklivmp.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "platform/childrun.h"
#include "platform/cmdutil.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/sklivfl.h"


namespace {

const char *const MODULE = "sklivmp";
const char *const NULL_DEVICE = "/dev/null";

volatile sig_atomic_t g_core_switch = 0;
// Where osd_core_handler leaves the core file: the parent of the debug
// package's log directory (else the current-log folder under the root) and a
// folder named after the host and process in it.
char g_core_parent[OSD_PATH_MAX];
char g_core_name[OSD_PATH_MAX];

void prepare_core_dir() {
    g_core_parent[0] = g_core_name[0] = '\0';
    const char *parent = get_mgr_logroot();
    if (parent && parent[0]) {
        snprintf(g_core_parent, sizeof g_core_parent, "%s", parent);
    } else {
        const char *p = osd_rootpath("\\KLIVM\\log\\curlog");
        if (p) snprintf(g_core_parent, sizeof g_core_parent, "%s", p);
    }
    int n = snprintf(g_core_name, sizeof g_core_name, "core_%s_%d", get_hostname(), get_pid());
    if (n <= 0 || n >= (int)sizeof g_core_name) g_core_name[0] = '\0';
}

template <typename T>
T *find_sep(T *text, int sep, bool last) {
    if (!text) return nullptr;
    T *found = nullptr;
    for (T *p = text; *p; p++) {
        if (*p == (char)sep || *p == '/') {
            found = p;
            if (!last) break;
        }
    }
    return found;
}

}  // namespace

char *osd_strsep(char *text, int sep) { return find_sep(text, sep, false); }
const char *osd_strsep(const char *text, int sep) { return find_sep(text, sep, false); }
char *osd_strrsep(char *text, int sep) { return find_sep(text, sep, true); }
const char *osd_strrsep(const char *text, int sep) { return find_sep(text, sep, true); }

int osd_setenv(const char *name, const char *value) {
    if (!name || !value) {
        err_set_os(MODULE, __LINE__, "NULL parameter.");
        return -1;
    }
    // "NAME=" in the process environment removes the variable, as the
    // environment call of the system does: usetenv relies on it.
    int rc = value[0] ? setenv(name, value, 1) : unsetenv(name);
    if (rc != 0) {
        if (errno == ENOMEM)
            err_set_os(MODULE, __LINE__, "Memory failure.");
        else
            err_set_sys(MODULE, __LINE__, "putenv", "Could not set environment variable '%s'.", name);
        return -1;
    }
    return 0;
}

// ---- children ----

int osd_system(const char *cmdline) {
    if (!cmdline) {
        err_set_os(MODULE, __LINE__, "NULL parameter.");
        err_report_clear();
        return 1;
    }
    // The one place that means a shell: the text is a shell command line.
    child_spec_t spec;
    spec.argv = {"/bin/sh", "-c", cmdline};
    child_result_t r = child_run(spec);
    if (!r.started() || r.status < 0) {
        errno = r.started() ? ECHILD : r.start_errno;
        err_set_sys(MODULE, __LINE__, "system()", "%s", cmdline);
        err_report_clear();
        return 1;
    }
    return r.status;
}

pid_t osd_exec_child(char *const argv[]) {
    const char *root = osd_rootpath(nullptr);
    if (root) osd_chdir(root);
    const char *cwd_env = getenv("KLIVM_EXECCWD");
    if (cwd_env && cwd_env[0]) osd_chdir(cwd_env);

    const char *path = getenv("KLIVM_EXECPATH");
    if (!path || !path[0]) path = argv ? argv[0] : nullptr;
    char cwd[OSD_PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) snprintf(cwd, sizeof cwd, "unknown");
    log_printf("_spawnvp() %s using %s [CWD=%s]\n", argv && argv[0] ? argv[0] : "", path ? path : "", cwd);

    // The daemon starts a session of its own: a signal to the group that
    // started it (a closing terminal, a time-out) does not reach it.
    child_spec_t spec;
    for (char *const *a = argv; a && *a; a++) spec.argv.emplace_back(*a);
    spec.program = path ? path : "";
    spec.new_session = true;
    child_result_t r;
    child_t *c = child_start(spec, &r);
    if (!c) {
        int rc = r.start_errno;
        errno = rc;
        log_printf("Unable to fork and exec child process:%d\n", rc);
        err_set_sys(MODULE, __LINE__, "_spawnvp", "Could not execute program '%s'.", path ? path : "");
        err_report_clear();
        errno = rc;
        return -1;
    }
    pid_t pid = child_pid(c);
    child_release(c);   // waited for by its process id (proc_is_running, osd_cwait)
    return pid;
}

int proc_is_running(pid_t pid) {
    if (pid <= 0) return 0;
    siginfo_t info;
    memset(&info, 0, sizeof info);
    int rc;
    while ((rc = waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR) {
    }
    if (rc < 0) return 0;
    return info.si_pid == 0 ? 1 : 0;
}

namespace {

// What /proc says of a process: its command line begins with the name, it
// is another program (its number was taken again), or it has no command line
// (ending: its memory is gone while its files may still be open; a zombie;
// or no such process).
enum class proc_look_t { RUNS_AS, OTHER, ENDING };

proc_look_t look_at(pid_t pid, const char *name) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/cmdline", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return proc_look_t::ENDING;
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0) return proc_look_t::ENDING;
    size_t len = strlen(name);
    return n >= (ssize_t)len && memcmp(buf, name, len) == 0 ? proc_look_t::RUNS_AS : proc_look_t::OTHER;
}

// 1 when the process has ended (a zombie, or gone), from /proc/<pid>/stat.
bool has_ended(pid_t pid) {
    char path[64], buf[256];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return true;
    buf[n] = '\0';
    const char *paren = strrchr(buf, ')');   // the state follows the command name
    return !paren || paren[1] != ' ' || paren[2] == 'Z' || paren[2] == 'X';
}

}  // namespace

int proc_wait_end(pid_t pid, const char *name, int ticks) {
    if (pid <= 0) return 1;
    // The descriptor is opened before the look at the process: a number taken
    // again after that look cannot be waited for. It turns readable only once
    // the process has closed its files and ended.
    int pfd = (int)syscall(SYS_pidfd_open, pid, 0);
    if ((pfd < 0 && errno == ESRCH) || look_at(pid, name) == proc_look_t::OTHER) {
        if (pfd >= 0) close(pfd);
        return 1;
    }
    tm_stamp_t t0;
    tm_stamp(&t0);
    int ended = 0;
    for (;;) {
        int left = ticks - tm_elapsed(&t0);
        if (pfd >= 0) {
            pollfd p{pfd, POLLIN, 0};
            int rc = poll(&p, 1, left > 0 ? left * TM_TICK_MS : 0);
            if (rc < 0 && errno == EINTR) continue;
            ended = rc > 0;
        } else if (has_ended(pid) || look_at(pid, name) == proc_look_t::OTHER) {
            ended = 1;   // no process descriptors here: look again each tick
        } else if (left > 0) {
            tm_sleep(1);
            continue;
        }
        break;
    }
    if (pfd >= 0) close(pfd);
    return ended;
}

int osd_cwait(pid_t pid) {
    int status = 0;
    pid_t w;
    while ((w = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (w < 0) return 3;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return 3;
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM) return 5;
    return 4;
}

int proc_stop(pid_t pid, int grace_ticks) {
    if (!proc_is_running(pid) || kill(pid, SIGTERM) != 0) return -1;
    int how = 0;
    for (int t = 0; proc_is_running(pid); t++) {
        if (t == grace_ticks) {
            kill(pid, SIGKILL);
            how = 1;
        }
        tm_sleep(1);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return how;
}

void osd_nullstdio() {
    int fd;
    do {
        fd = open(NULL_DEVICE, O_RDWR);
    } while (fd >= 0 && fd < 3);
    close(0);
    int z = open(NULL_DEVICE, O_RDWR);
    if (z > 0) {  // 0 was not free after all: put it there
        dup2(z, 0);
        close(z);
    }
    dup2(0, 1);
    dup2(0, 2);
    // Only the descriptor opened above is closed: those between it and 3
    // belong to others.
    if (fd >= 3) close(fd);
    errno = 0;
}

// ---- signals ----

int osd_signal(int sig, osd_sighandler_t handler, osd_sighandler_t *prev) {
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler ? handler : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &old);
    if (prev) *prev = old.sa_handler;
    return 0;
}

void osd_set_signals(osd_sighandler_t term_handler, osd_sighandler_t fault_handler) {
    osd_signal(SIGTERM, term_handler, nullptr);
    osd_signal(SIGINT, term_handler, nullptr);
    osd_signal(SIGILL, fault_handler, nullptr);
    osd_signal(SIGFPE, fault_handler, nullptr);
    osd_signal(SIGSEGV, fault_handler, nullptr);
    if (fault_handler == osd_core_handler) {
        prepare_core_dir();
        g_core_switch = 1;
    }
}

void osd_debug_hang(int) {
    for (;;) {
        log_printf("%d:debug\n", get_pid());
        tm_sleep(1000);
    }
}

void osd_core_handler(int) {
    // Only calls that are safe in a signal handler: the directories were
    // worked out when the handler was installed.
    if (g_core_switch) {
        for (int s : {SIGTERM, SIGINT, SIGILL, SIGFPE, SIGSEGV}) signal(s, SIG_DFL);
        if (g_core_parent[0] && chdir(g_core_parent) != 0) { /* the core lands where the process is */ }
        if (g_core_name[0] && (mkdir(g_core_name, 0755) == 0 || errno == EEXIST) && chdir(g_core_name) != 0) {
            /* as above */
        }
    }
    abort();
}
