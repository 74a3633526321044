// svclaunch: runs the suite's manager, or any commands, as a system service
// driven by a per-service run file; installs and removes such services.
//
// As the service it runs in the foreground. The service thread (the main
// thread) runs START: and then INTERROGATE: at its interval; the control
// thread takes the controls as signals: SIGTERM (and SIGINT) stop, SIGUSR1
// pause, SIGUSR2 continue, SIGHUP interrogate.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/hostutil.h"
#include "platform/outend.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"
#include "runfile.h"
#include "svclog.h"
#include "svcstate.h"
#include "svcunit.h"

namespace {

enum sv_control : int {
    SV_CTL_STOP = 1,
    SV_CTL_PAUSE = 2,
    SV_CTL_CONTINUE = 3,
    SV_CTL_INTERROGATE = 4,
    SV_CTL_SHUTDOWN = 5,
};

const int SIG_QUIT_CTL = SIGRTMIN + 1;  // ends the control thread

std::string g_name = SV_DEFAULT_NAME;
std::string g_runpath;
FILE *g_svc_fp = nullptr;  // the service thread's run-file stream
FILE *g_ctl_fp = nullptr;  // the control thread's run-file stream
int g_open_errno = 0;
std::string g_unsafe;  // why the run file or its directory is not safe to run, "" when both are
std::atomic<bool> g_quit{false};

void report(int th)
{
    int e = sv_report_status();
    if (e != 0) sv_print_syserr(th, "sd_notify", e);
}

// The usage: on standard error after a wrong argument (exit 1), on
// standard output for -h (exit 0).
int usage(const char *prog, FILE *f = stderr)
{
    const char *n = g_name.c_str();
    fprintf(f, "Usage for adding   [%s] : %s /A=command_path\n", n, prog);
    fprintf(f, "      for deleting [%s] : %s /D\n", n, prog);
    fprintf(f, "      for specifying a service: %s /S=service_name\n", prog);
    fprintf(f, "      for dependent services  : %s /C=service_name,service_name,\n", prog);
    char full[PATH_MAX];
    ssize_t n2 = readlink("/proc/self/exe", full, sizeof full - 1);
    if (n2 > 0 && n2 < 256) {
        full[n2] = '\0';
        fprintf(f, "Example for adding   [KLIVM0] : %s /S=KLIVM0 %c/A=%s%c\n", prog, '"', full, '"');
        fprintf(f, "        for deleting [KLIVM0] : %s /S=KLIVM0 /D\n", prog);
        std::string run = full;
        size_t slash = run.rfind('/');
        run = run.substr(0, slash == std::string::npos ? 0 : slash) + "/KLIVM0_run.txt";
        fprintf(f, "For starting [KLIVM0] :[1] make a %s file.\n", run.c_str());
        fprintf(f, "                      :[2] set a user account to this service.\n");
        fprintf(f, "                      :[3] confirm to start by 'klivmstart 0'.\n");
        fprintf(f, "                      :[4] confirm to stop by 'klivmshutdown 0'.\n");
        fprintf(f, "                      :[5] start from a service by 'systemctl start KLIVM0'.\n");
    }
    return f == stderr ? 1 : 0;
}

// A word that stops the reading: named, then the usage.
int refused(const char *prog, const char *word, const char *why)
{
    const char *base = strrchr(prog, '/');
    fprintf(stderr, "%s: %s %s\n", base ? base + 1 : prog, word, why);
    return usage(prog);
}

// The run file as a stream, under the rule of a given path (a regular file,
// never a link at its name, no link of another user on the way: a FIFO at
// its name would hold the service, a link or device node is no run file),
// and only a file of root's or of the service's user, the user it runs as
// (whoever owns it runs programs as the service). NULL with errno; *refused
// says why the rule refused it.
FILE *open_run_file(const std::string &path, std::string *refused)
{
    pt_why_t why;
    int fd = pt_open(path.c_str(), O_RDONLY, 0, PT_OWNED | PT_NOLINK, &why);
    if (fd < 0) {
        if (pt_refused(why) && why.err != EFTYPE_NOTREG) *refused = pt_text(path.c_str(), why);
        errno = why.err;
        return nullptr;
    }
    FILE *f = fdopen(fd, "re");
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

// The run file and the directory it lives in must belong to root or the
// service's user and not be writable by other users: whoever can change
// them runs programs as the service. Returns why one is not safe, "" when
// both are.
std::string unsafe_path(const std::string &dir, FILE *fp)
{
    const std::string writable = " is writable by users other than its owner and root";
    struct stat st;
    if (fstat(fileno(fp), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH))) return "'" + g_runpath + "'" + writable;
    pt_place_t place;
    pt_why_t why;
    if (pt_walk(dir.c_str(), 0, &place, &why) != 0) return pt_text(dir.c_str(), why);
    st = place.st;
    pt_place_close(&place);
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return "'" + dir + "' belongs to uid " + std::to_string(st.st_uid) + ", neither to root nor to uid " +
               std::to_string(geteuid());
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "'" + dir + "'" + writable;
    return "";
}

// Runs on the control thread, one control at a time.
void sv_evthdl(int code)
{
    if (sv_get_status().state == SV_STOPPED || !g_ctl_fp) return;  // the service is ending
    const char *section = nullptr;
    switch (code) {
    case SV_CTL_STOP:
    case SV_CTL_SHUTDOWN:
        sv_log(2, "[SV_EVTHDL] : called STOP(%d) by a signal", code);
        section = "STOP:";
        break;
    case SV_CTL_PAUSE:
        sv_log(2, "[SV_EVTHDL] : called PAUSED(%d) by a signal", code);
        section = "PAUSE:";
        break;
    case SV_CTL_CONTINUE:
        sv_log(2, "[SV_EVTHDL] : called CONTINUE(%d) by a signal", code);
        section = "CONTINUE:";
        break;
    case SV_CTL_INTERROGATE:
        section = "HINTERROGATE:";
        break;
    default:
        sv_log(2, "[SV_EVTHDL] : called as IREGAL(%d) by a signal", code);
        sv_set_status(SV_STOPPED, SV_EXIT_BADCONTROL);
        report(2);
        return;
    }
    int r = sv_run_section(2, g_ctl_fp, section);
    if (r != 0) sv_log(2, "[SV_EVTHDL] : failed with exitcode[%d] on sv_exes().", r);
    int32_t state = sv_get_status().state;
    switch (code) {
    case SV_CTL_STOP:
    case SV_CTL_SHUTDOWN:
        // "exit stop" at the end of STOP: stops the service as well.
        if (r == 0 || r == SV_EXIT_STOP) sv_set_status(SV_STOPPED, SV_EXIT_OK);
        else sv_set_status(state, SV_EXIT_CONTROLFAIL);
        break;
    case SV_CTL_PAUSE:
        if (r == 0) sv_set_status_unless_stopped(SV_PAUSED, SV_EXIT_OK);
        else sv_set_status_unless_stopped(state, r == SV_EXIT_STOP ? SV_EXIT_OK : SV_EXIT_CONTROLFAIL);
        break;
    case SV_CTL_CONTINUE:
        if (r == 0) sv_set_status_unless_stopped(SV_RUNNING, SV_EXIT_OK);
        else sv_set_status_unless_stopped(state, r == SV_EXIT_STOP ? SV_EXIT_OK : SV_EXIT_CONTROLFAIL);
        break;
    case SV_CTL_INTERROGATE:
        if (r == 0) sv_set_status_unless_stopped(SV_RUNNING, SV_EXIT_OK);
        else sv_set_status(SV_STOPPED, r == SV_EXIT_STOP ? SV_EXIT_OK : SV_EXIT_INTERROGATEFAIL);
        break;
    }
    report(2);
}

void control_thread(sigset_t set)
{
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (g_quit.load()) return;
        switch (sig) {
        case SIGTERM: sv_evthdl(SV_CTL_STOP); break;
        case SIGINT: sv_evthdl(SV_CTL_SHUTDOWN); break;
        case SIGUSR1: sv_evthdl(SV_CTL_PAUSE); break;
        case SIGUSR2: sv_evthdl(SV_CTL_CONTINUE); break;
        case SIGHUP: sv_evthdl(SV_CTL_INTERROGATE); break;
        default: break;
        }
    }
}

// The service main, on the service thread.
void svc_main(const std::vector<std::string> &args)
{
    // The state is start pending already: a control may have come since.
    if (int e = sv_report_status()) {
        sv_print_syserr(1, "sd_notify", e);
        sv_log(1, "[SVC_MAIN] : failed at start-pending.");
    }
    for (size_t i = 0; i < args.size(); ++i) sv_log(1, "[SVC_MAIN] : argv[%zu] = %s", i, args[i].c_str());

    if (!g_unsafe.empty()) {
        sv_set_status(SV_STOPPED, SV_EXIT_REFUSED);
        sv_log(1, "[SVC_MAIN] : %s; refused.", g_unsafe.c_str());
        report(1);
        return;
    }
    if (!g_svc_fp || !g_ctl_fp) {
        sv_set_status(SV_STOPPED, SV_EXIT_NORUNFILE);
        sv_log(1, "[SVC_MAIN] : failed on fopen( %s ) with errno = %d.", g_runpath.c_str(), g_open_errno);
        report(1);
        return;
    }
    if (sv_get_status().state == SV_STOPPED) {  // stopped before START: began
        report(1);
        return;
    }
    int r = sv_exes(1, g_svc_fp, "START:");
    if (r != 0) {
        sv_set_status(SV_STOPPED, r == SV_EXIT_STOP ? SV_EXIT_OK : SV_EXIT_STARTFAIL);
        sv_log(1, "[SVC_MAIN] : failed with exitcode[%d] on sv_exes(START).", r);
    } else {
        // A stop (or pause) that came while START: ran is kept.
        int32_t state = sv_get_status().state;
        if (state == SV_START_PENDING) sv_set_status_unless_stopped(SV_RUNNING, SV_EXIT_OK);
        if (int e = sv_report_status()) {
            sv_print_syserr(1, "sd_notify", e);
            sv_log(1, "[SVC_MAIN] : failed at start-up.");
        }
        for (;;) {
            if (sv_get_status().state == SV_STOPPED) return;
            int32_t iv = sv_get_interval();
            sv_wait_interval(std::chrono::seconds(iv == 0 ? 10 : iv));
            sv_status_t st = sv_get_status();
            if (st.state == SV_STOPPED) return;
            if (sv_get_interval() == 0 || st.state != SV_RUNNING) continue;
            r = sv_exes(1, g_svc_fp, "INTERROGATE:");
            if (r != 0) {
                sv_set_status_unless_stopped(SV_STOPPED, r == SV_EXIT_STOP ? SV_EXIT_OK : SV_EXIT_INTERROGATEFAIL);
                sv_log(1, "[SVC_MAIN] : failed with exitcode[%d] on sv_exes().", r);
                break;
            }
        }
    }
    report(1);
}

int run_service(const char *prog)
{
    std::string path = prog;
    std::string dir = path.substr(0, path.rfind('/'));
    if (dir.empty()) dir = "/";
    std::string logpath = dir + "/" + g_name + "_log.txt";
    g_runpath = dir + "/" + g_name + "_run.txt";

    // The control signals are taken by the control thread alone.
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP, SIG_QUIT_CTL}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    sv_log_open(logpath.c_str());
    // Both run-file streams exist before a control can come; the service
    // main reports a failure.
    g_svc_fp = open_run_file(g_runpath, &g_unsafe);
    g_open_errno = errno;
    if (g_svc_fp) {
        g_ctl_fp = open_run_file(g_runpath, &g_unsafe);
        g_open_errno = errno;
    }
    if (g_svc_fp && !(g_unsafe = unsafe_path(dir, g_svc_fp)).empty()) {
        // Nothing of an unsafe run file runs, not even on a control.
        fclose(g_svc_fp);
        if (g_ctl_fp) fclose(g_ctl_fp);
        g_svc_fp = g_ctl_fp = nullptr;
    }

    std::string stars(77, '*');
    sv_log_plain("%s", stars.c_str());
    sv_log_plain("* %-46s - %-25s*", logpath.c_str(), get_time_text());
    sv_log_plain("%s", stars.c_str());
    sv_log(1, "[%s] : started the service under the init system.", prog);

    sv_set_status(SV_START_PENDING, SV_EXIT_OK);
    std::thread ctl(control_thread, set);

    svc_main({g_name});

    g_quit = true;
    pthread_kill(ctl.native_handle(), SIG_QUIT_CTL);
    ctl.join();
    sv_log(1, "[%s] : the service has ended.", prog);
    return sv_get_status().win32_exit == SV_EXIT_OK ? 0 : 1;
}

int run(int argc, char **argv, const char *prog)
{
    enum { RUN, INSTALL, REMOVE } mode = RUN;
    std::string path;
    std::vector<std::string> deps;
    bool named = false;
    if (argc == 2 && strcmp(argv[1], "-h") == 0) return usage(prog, stdout);
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if ((a[0] != '/' && a[0] != '-') || !a[1]) return refused(prog, a, "is unknown option");
        char k = static_cast<char>(toupper(static_cast<unsigned char>(a[1])));
        if (k == 'A' && a[2] == '=' && a[3]) {
            mode = INSTALL;
            path = a + 3;
        } else if (k == 'D') {
            mode = REMOVE;
        } else if (k == 'S' && a[2] == '=') {
            if (!sv_name_ok(a + 3)) return refused(prog, a, "is invalid argument");
            g_name = a + 3;
            named = g_name != SV_DEFAULT_NAME;
        } else if (k == 'C' && a[2] == '=') {
            std::string list = a + 3;
            if (list.empty() || list.back() != ',') return refused(prog, a, "is invalid argument");
            size_t s = 0;
            deps.clear();
            while (s < list.size()) {
                size_t e = list.find(',', s);
                std::string d = list.substr(s, e - s);
                if (!sv_name_ok(d)) return refused(prog, a, "is invalid argument");
                deps.push_back(d);
                s = e + 1;
            }
        } else {
            return refused(prog, a, "is unknown option");
        }
    }
    // Installing, removing and running a service change the system,
    // whatever becomes of the output.
    if (mode == INSTALL || mode == REMOVE || prog[0] == '/') out_mark_change();
    if (mode == INSTALL) return sv_install(g_name, path, named, deps) ? 0 : 1;
    if (mode == REMOVE) return sv_remove(g_name) ? 0 : 1;
    if (prog[0] == '/') return run_service(prog);
    return usage(prog);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *prog = argc > 0 && argv[0] ? argv[0] : "svclaunch";
    const int rc = run(argc, argv, prog);
    const char *base = strrchr(prog, '/');
    return out_end(base ? base + 1 : prog, rc, rc != 0);
}
