// klivmgr: one executable, two roles chosen by the name it runs under. Under
// a name that begins with "klivmd" it is the daemon of its instance; under
// any other name it is the launcher, which starts the daemon (its own
// executable under the daemon name), waits until it answers, runs the scan
// program once and exits with a code for the starter.
#include "manager/klivmloop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access/blockio.h"
#include "platform/instenv.h"
#include "manager/klivmc.h"
#include "platform/childrun.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/evtlog.h"
#include "platform/klivdg.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"
#include "platform/sklivmc.h"
#include "platform/sklivmp.h"
#include "platform/startlog.h"
#include "platform/udpep.h"
#include "platform/version.h"

namespace {

const char MODULE[] = "klivmain";
const char PROG[] = "klivmgr";
const char DAEMON_PREFIX[] = "klivmd";
const char SCAN_PROG[] = "arrscan";
const char NULL_DEV[] = "/dev/null";
constexpr int DEFAULT_TRIES = 652;
constexpr int PAUSE_TICKS = 200;
constexpr int STOP_GRACE_TICKS = 3000;   // 30 s for a daemon that did not answer to end on SIGTERM
constexpr int BUF = 256;

const char STARS[] = "*****************************************************************************";
static_assert(sizeof STARS == 78, "the start-up log header is 77 asterisks");

// The directory of the installation's Windows directory ("windir").
std::string windir() {
    const char *w = osd_rootpath("/etc");
    return w ? w : "";
}

std::string daemon_name() {
    char name[BUF];
    if (is_inst_set())
        snprintf(name, sizeof name, "%s_%1d%1d", DAEMON_PREFIX, get_inst_domain(), get_inst_no());
    else
        snprintf(name, sizeof name, "%s", DAEMON_PREFIX);
    return name;
}

// This program's own executable.
bool own_exe(char *out, size_t size) {
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0 || (size_t)n >= size - 1) return false;
    out[n] = '\0';
    return true;
}

int launcher(int argc, char **argv, const char *base) {
    bool wait_flag = false;
    char cwd[BUF];
    bool have_cwd = osd_getcwd(cwd, sizeof cwd) == 0;
    err_clear();

    if (scmclalive(get_inst_domain(), get_inst_no())) {
        if (is_inst_set())
            log_printf("ERROR: KLIVM is already running in INST %d on %s.\n", get_inst_no(), get_hostname());
        else
            log_printf("ERROR: KLIVM is already running on %s.\n", get_hostname());
        return 1;
    }
    // Only root and the manager's user may serve as the manager: the clients
    // trust nobody else. A socket (or socket directory) of another user where
    // the manager's belongs is no running instance: the start moves it out of
    // its place instead (below, once the start-up log is new).
    const bool may_serve = scmcl_may_claim() != 0;
    auto refuse_user = [] {
        log_printf("ERROR: KLIVM is not started: %s, not uid %d.\n", scmcl_who_serves().c_str(), (int)geteuid());
        return 3;
    };
    const char *arg = argc > 1 ? argv[1] : nullptr;
    if (arg && strcmp(arg, "-wait") == 0) {
        wait_flag = true;
    } else if (arg && atoi(arg) <= 0) {
        return may_serve ? 0 : refuse_user();   // the check run
    }

    evlog_register2();
    pt_why_t why;
    pt_remove_name(get_klivm_logfile(), &why);   // a new start-up log; KLIVM_LOG is a given path
    err_clear();
    log_printf_raw("%s\n", STARS);
    log_printf_raw("            -  KLIVM STARTUP LOG - %s", now_text());
    log_printf_raw("%s\n", STARS);
    log_printf("%s started on %s", PROG, now_text());
    if (!may_serve) return refuse_user();
    // The manager's socket is bound and reached by its whole path: a root
    // too long for a socket's address serves no manager.
    std::string mgr_path;
    size_t mgr_len = 0;
    if (!cm_mgr_path_fits(get_inst_domain(), get_inst_no(), &mgr_path, &mgr_len)) {
        log_printf("ERROR: KLIVM is not started: the manager's socket '%s' would be %zu bytes long, past the %d "
                   "bytes of a local socket's path: KLIVM_ROOT '%s' must be %zu character(s) shorter.\n",
                   mgr_path.c_str(), mgr_len, CM_SUN_MAX, get_root_drive(), mgr_len - CM_SUN_MAX);
        return 3;
    }
    // The run directory made the manager's (taken over from another
    // user) and closed to other users first, then the manager's and the
    // commands' directories made in it, where no other user can make
    // anything any more; what another user put there before goes aside.
    std::vector<cm_moved_t> moved;
    std::string where;
    if (scmcl_claim_rundir(&moved, &where) != 0) {
        err_set_sys(MODULE, __LINE__, "mkdir", "Could not make the manager's directory.");
        err_report_clear();
        log_printf("ERROR: the manager's directory '%s' could not be made: KLIVM is not started.\n",
                   where.c_str());
        return 3;
    }
    for (const auto &m : moved) {
        if (m.to.empty())
            log_printf(STARTLOG_TAKEN_NOTE "'%s' of uid %d (not the manager's user): now uid %d's, closed to "
                       "other users\n",
                       m.from.c_str(), m.uid, (int)geteuid());
        else
            log_printf(STARTLOG_MOVED_NOTE "'%s' of uid %d (not the manager's user) to '%s'\n", m.from.c_str(),
                       m.uid, m.to.c_str());
    }

    char exe[BUF];
    if (!own_exe(exe, sizeof exe)) {
        err_set_sys(MODULE, __LINE__, "readlink", "Could not read the program's own path.");
        err_report_clear();
        return 2;
    }
    if ((have_cwd && osd_setenv("KLIVM_EXECCWD", cwd) != 0) || osd_setenv("KLIVM_EXECPATH", exe) != 0) {
        err_report_clear();
        return 2;
    }
    if (getenv("KLIVM_EXECWAIT")) {
        wait_flag = true;
    } else if (wait_flag && osd_setenv("KLIVM_EXECWAIT", "1") != 0) {
        err_report_clear();
        return 2;
    }

    std::string dname = daemon_name();
    std::vector<char *> cargv;
    cargv.push_back(dname.data());
    for (int i = 1; i < argc; i++) cargv.push_back(argv[i]);
    cargv.push_back(nullptr);
    pid_t child = osd_exec_child(cargv.data());
    if (child < 0) {
        evlog_report(EVL_ERROR, "[KLIVM_003] KLIVM daemon unable to create child prosesses:errno = %d.\n", errno);
        return 2;
    }

    dg_set_hooks(log_discard, log_discard);
    int tries = (!arg || wait_flag) ? DEFAULT_TRIES : atoi(arg);
    bool connected = false;
    while (tries > 0) {
        if (cm_open_nosig() == 0) {
            connected = true;
            break;
        }
        tries--;
        if (!proc_is_running(child)) tries = 0;
        // A socket name that is taken, a directory closed to this user or of
        // another: no round can reach the daemon.
        if (scmcldenied() || scmclforeign(nullptr) || scmcltaken(nullptr)) tries = 0;
        if (tries > 0) tm_sleep(PAUSE_TICKS);
    }
    dg_set_hooks(nullptr, nullptr);
    if (!connected) {
        log_printf("%s:Failed to connect to KLIVM.\n", base);
        // A daemon that nobody can reach is stopped: no klivmshutdown could.
        if (proc_is_running(child)) {
            const int how = proc_stop(child, STOP_GRACE_TICKS);
            log_printf("%s:The KLIVM daemon (pid %d) that did not answer was %s.\n", base, (int)child,
                       how == 1 ? "killed" : "stopped");
        }
        return 3;
    }
    klivmgr_run_scan(exe);
    if (wait_flag) {
        int rc = osd_cwait(child);
        cm_close();
        return rc;
    }
    cm_close();
    return 0;
}

int daemon_role(int sock_rc) {
    evlog_register();
    dg_set_hooks(klivm_logwrite, klivm_logwrite);
    if (sock_rc != 0) err_report_clear();
    if (dg_init_mgr() != 0) {
        err_report_clear();
        err_set_gen(MODULE, __LINE__, "Could not initialize debug package.");
        err_report_clear();
        evlog_report(EVL_ERROR, "[KLIVM_001] Could not open KLIVM log file(log_init)\n");
        return 1;
    }
    print_start_banner();
    log_printf("%s_%1d%1d started on %s", DAEMON_PREFIX, get_inst_domain(), get_inst_no(), now_text());
    if (const char *note = evlog_sink_note()) log_printf("%s\n", note);
    if (klivm_sig_install() != 0) {
        err_set_sys(MODULE, __LINE__, "eventfd", "Could not set up the signal hand-over.");
        err_report_clear();
        return 1;
    }
    mainloop_wait();
    release_all_lba();
    return 1;
}

std::string join_words(const std::vector<std::string> &w) {
    std::string s;
    for (size_t i = 0; i < w.size(); i++) s += (i ? " " : "") + w[i];
    return s;
}

}  // namespace

int klivmgr_run_scan(char *exepath) {
    std::string perm;
    bool from_env = false;
    if (const char *p = getenv("KLIVMPERM")) {
        const char *v = osd_path_in(p);
        if (strncmp(v, "MGRNOINST", 9) == 0) return 0;
        perm = v;
        from_env = true;
    } else {
        std::string w = windir();
        if (!w.empty()) {
            char name[BUF + 32];
            if (is_inst_set())
                snprintf(name, sizeof name, "%s/klivmperm%d.conf", w.c_str(), get_inst_no());
            else
                snprintf(name, sizeof name, "%s/klivmperm.conf", w.c_str());
            perm = name;
        }
    }
    if (!perm.empty() && access(perm.c_str(), R_OK) != 0) {
        if (from_env)
            log_printf("%s : changed to default action because your specified '%s' file is unable to FIND or READ.\n",
                       PROG, perm.c_str());
        perm.clear();
    }
    // The scan program sits beside this one.
    char *slash = strrchr(exepath, '/');
    std::string scan;
    if (slash) {
        *slash = '\0';
        scan = std::string(exepath) + "/" + SCAN_PROG;
    } else {
        scan = SCAN_PROG;
    }
    std::vector<std::string> w;
    if (!perm.empty())
        w = {scan, "-find", "inst", "-z0r=" + perm, std::string("-z2w=") + NULL_DEV, std::string("-z1w=") + NULL_DEV};
    else
        w = {scan, "-pi", "$PhysicalDrive", "-find", "inst", std::string("-z2w=") + NULL_DEV,
             std::string("-z1w=") + NULL_DEV};
    const std::string line = join_words(w);
    child_spec_t spec;
    spec.argv = w;
    child_result_t r = child_run(spec);
    if (!r.started()) {
        errno = r.start_errno;
        log_printf("%s : 'CreateProcess(%s)' failed.\n", PROG, line.c_str());
        err_set_sys(MODULE, __LINE__, "CreateProcess", "Could not execute program '%s'.", scan.c_str());
        err_report_clear();
        return -1;
    }
    log_printf("%s : executed 'CreateProcess(%s)',exit = %d.\n", PROG, line.c_str(), r.status);
    return r.status;
}

int klivmgr_main(int argc, char **argv) {
    osd_nullstdio();
    dg_set_default_hooks(klivm_logwrite, klivm_logwrite);
    int sock_rc = scmcinit();
    const char *base = argc > 0 && argv[0] ? osd_strrsep(argv[0], '\\') : nullptr;
    base = base ? base + 1 : (argc > 0 && argv[0] ? argv[0] : PROG);
    // An instance that KLIVMINST cannot name starts no manager at all.
    if (inst_env_bad()) {
        log_printf("ERROR: Illegal instance number '%.64s' in KLIVMINST.\n", getenv("KLIVMINST"));
        return 3;
    }
    if (strncmp(base, DAEMON_PREFIX, strlen(DAEMON_PREFIX)) == 0) return daemon_role(sock_rc);
    return launcher(argc, argv, base);
}
