// klivmstart: starts manager instances. For each instance it sets the
// instance's environment, asks klivmgr whether the instance runs already,
// keeps the previous run's log directory by moving it aside, runs the
// klivmgr launcher, waits for it and turns its exit code into a message.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/childrun.h"
#include "platform/etcprogs.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"
#include "platform/sklivmc.h"
#include "platform/sklivmp.h"
#include "platform/startlog.h"
#include "platform/version.h"

namespace {

const char MGR[] = "klivmgr";
constexpr int RETRY_TICKS = 1000;   // 10 s before a directory operation is tried again
constexpr int ALIVE_TRIES = 15;      // after a killed launcher: looks for the running instance
constexpr int ALIVE_GAP_TICKS = 20;

bool g_retried = false;

// Runs the manager with its arguments and waits: its exit code, or -1 with
// errno when it could not be run.
int run_mgr(const std::string &path, const std::vector<std::string> &args) {
    child_spec_t spec;
    spec.argv = {path};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    child_result_t r = child_run(spec);
    if (!r.started()) {
        errno = r.start_errno;
        return -1;
    }
    if (r.term_signal) errno = EINTR;
    return r.status;
}

bool is_instance(const char *s) { return inst_parse(s) >= 0; }

bool dir_writable(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, W_OK) == 0;
}

[[noreturn]] void held_open(const char *dir) {
    printf("Error No:%d\n", errno);
    printf("Please terminate a process which opens a file under %s.\n", dir);
    exit(3);
}

void rmtree_retry(const char *dir) {
    if (osd_rmtree(dir) == 0) return;
    g_retried = true;
    tm_sleep(RETRY_TICKS);
    if (osd_rmtree(dir) != 0) held_open(dir);
}

void move_dir(const char *from, const char *to) {
    char cwd[OSD_PATH_MAX];
    if (osd_getcwd(cwd, sizeof cwd) != 0) {
        printf("Cannot get current working directory.\n");
        exit(3);
    }
    char a[512], b[512];
    if (osd_abspath(from, a, sizeof a) != 0) {
        printf("Cannot get absolute path from %s.\n", from);
        exit(3);
    }
    if (osd_abspath(to, b, sizeof b) != 0) {
        printf("Cannot get absolute path from %s.\n", to);
        exit(3);
    }
    pt_why_t why;
    if (pt_rename(a, b, -1, &why) != 0) {
        g_retried = true;
        tm_sleep(RETRY_TICKS);
        if (pt_rename(a, b, -1, &why) != 0) held_open(from);
    }
    osd_chdir(cwd);
}

// Moves the current log directory aside as the temporary one. Both are
// paths the start is given (KLIVM_LOG, KLIVM_LOGS): they go through the rule
// of a given path first (platform/pathtrust.h), so that nothing is removed
// or moved through a link of another user or in a folder he controls.
void keep_previous_logs(const char *cur, const char *tmp) {
    for (const char *dir : {cur, tmp}) {
        pt_place_t place;
        pt_why_t why;
        if (pt_walk(dir, PT_WRITE, &place, &why) != 0 && why.err != ENOENT) {
            fprintf(stderr, "klivmstart: the log folder %s\n", pt_text(dir, why).c_str());
            exit(3);
        }
        pt_place_close(&place);
    }
    if (!dir_writable(cur)) return;
    if (dir_writable(tmp)) {
        rmtree_retry(tmp);
    } else {
        if (osd_mkdirp(tmp) != 0) {
            printf("failed in making '%s'.\n", tmp);
            exit(3);
        }
        rmtree_retry(tmp);
    }
    move_dir(cur, tmp);
}

// The absolute form of a rooted path of the installation.
std::string rooted(const std::string &rel) {
    const char *p = osd_rootpath(rel.c_str());
    if (!p) {
        printf("Cannot get absolute path from %s.\n", rel.c_str());
        exit(3);
    }
    return p;
}

void set_env(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

// The start-up log of an instance's log directory ("" when it cannot be read).
std::string startlog_text(const std::string &logdir) {
    std::string text;
    pt_why_t why;
    if (FILE *f = pt_fopen((logdir + "/" + startlog_name()).c_str(), "r", PT_NOLINK, &why)) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

// After a failed start: the cause as the start-up log gives it, and where
// that log is, on standard error.
void tell_cause(const std::string &logdir) {
    const std::string log = logdir + "/" + startlog_name();
    const std::string text = startlog_text(logdir);
    // The cause first, with the record of the call that failed under it
    // (the address and port of a peer port in use); the note that events
    // cannot reach syslog after them: it tells why events may be missing,
    // never why the start failed.
    std::string cause = startlog_first_error(text), record = startlog_cause_record(text),
                note = startlog_sink_note(text);
    // The lines may quote words of the configuration file: nothing of them
    // reaches the terminal as a control character.
    for (std::string *line : {&cause, &record, &note})
        for (char &c : *line)
            if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    out_flush();
    if (!cause.empty()) fprintf(stderr, "klivmstart: %s\n", cause.c_str());
    if (!record.empty()) fprintf(stderr, "klivmstart: %s\n", record.c_str());
    if (!note.empty()) fprintf(stderr, "klivmstart: %s\n", note.c_str());
    fprintf(stderr, "klivmstart: see the start-up log %s\n", log.c_str());
}

// After a start that went on: what the launcher moved out of the manager's
// place or took over, from the start-up log, on standard error.
void tell_notes(const std::string &logdir) {
    std::vector<std::string> notes = startlog_claim_notes(startlog_text(logdir));
    if (notes.empty()) return;
    out_flush();
    for (std::string &note : notes) {
        for (char &c : note)
            if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
        fprintf(stderr, "klivmstart: %s\n", note.c_str());
    }
}

// Sets the instance's environment. inst: the instance text, or null for the
// unnamed instance; forced: instance arguments were given.
void instance_env(const std::string &windir, const char *inst, bool forced) {
    std::string n = inst ? inst : "";
    if (forced || !getenv("KLIVM_CONF")) set_env("KLIVM_CONF", windir + "/klivm" + n + ".conf");
    if (forced || !getenv("KLIVM_LOG")) set_env("KLIVM_LOG", rooted("/KLIVM/log" + n + "/curlog"));
    if (forced || !getenv("KLIVM_LOGS")) set_env("KLIVM_LOGS", rooted("/KLIVM/log" + n + "/tmplog"));
    if (forced) set_env("KLIVMINST", n);
}

// The start of one instance; returns the exit code, or -1000 to go on with
// the next instance.
int start_one(const std::string &mgr, const std::string &windir, const char *inst, bool forced,
              const std::vector<std::string> &tries) {
    g_retried = false;
    instance_env(windir, inst, forced);
    auto not_run = [&](int rc) {
        if (errno == ENOENT || errno == EINVAL) {
            printf("%s is not found.\n", mgr.c_str());
            return 4;
        }
        printf("%s has failed to start by illegal error.\n", mgr.c_str());
        out_flush();
        perror("klivmstart");
        return rc;
    };
    int rc = run_mgr(mgr, {"-check"});
    if (rc == 1) {
        if (inst)
            printf("KLIVM inst %s has already been running.\n", inst);
        else
            printf("KLIVM has already been running.\n");
        return 1;
    }
    if (rc == -1) return not_run(rc);
    if (rc == 3) {
        // The check run found that this user may not run the manager here:
        // nothing is started, and that is the cause.
        printf("KLIVM%s has failed to start.\n", inst ? (std::string(" inst ") + inst).c_str() : "");
        out_flush();
        fprintf(stderr, "klivmstart: %s, not uid %d\n", scmcl_who_serves().c_str(), (int)geteuid());
        return 3;
    }

    std::string cur = getenv("KLIVM_LOG"), tmp = getenv("KLIVM_LOGS");
    keep_previous_logs(cur.c_str(), tmp.c_str());

    if (inst)
        printf("starting KLIVM inst %s\n", inst);
    else
        printf("starting KLIVM\n");
    rc = run_mgr(mgr, tries);
    const std::string in = inst ? std::string(" inst ") + inst : "";
    if (rc > 128 && errno == EINTR) {
        // The launcher was killed: the daemon it spawned may run all the
        // same. What is found is reported, the way the launcher would have
        // looked: up to 15 tries 200 ms apart.
        set_inst_no(inst ? inst_parse(inst) : -1);
        bool running = false;
        for (int i = 0; i < ALIVE_TRIES && !running; i++) {
            if (i > 0) tm_sleep(ALIVE_GAP_TICKS);
            running = scmclalive(get_inst_domain(), get_inst_no()) == 1;
        }
        out_flush();
        fprintf(stderr, "klivmstart: %s ended by signal %d\n", mgr.c_str(), rc - 128);
        if (running) {
            printf("KLIVM%s is running.\n", in.c_str());
            return -1000;
        }
        printf("KLIVM%s has failed to start.\n", in.c_str());
        tell_cause(cur);
        return 3;
    }
    switch (rc) {
    case 0:
        printf("KLIVM%s starts successfully%s.\n", in.c_str(), g_retried ? " with retrying" : "");
        tell_notes(cur);
        return -1000;
    case 1: printf("KLIVM%s has already been running.\n", in.c_str()); return 1;
    case 2:
        printf("KLIVM daemon%s is not able to create any child-processes.\n", in.c_str());
        return 2;
    case 3:
        printf("KLIVM%s has failed to start.\n", in.c_str());
        tell_cause(cur);
        return 3;
    case 4: printf("KLIVM%s finished successfully.\n", in.c_str()); return 0;
    case 5:
        if (inst)
            printf("KLIVM inst %s has caught a signal.\n", inst);
        else
            printf("KLIVM daemon has caught a signal.\n");
        return 5;
    case -1: return not_run(rc);
    default:
        printf("%s has failed to start by illegal error.\n", mgr.c_str());
        out_flush();
        perror("klivmstart");
        return rc;
    }
}

void usage(const char *prog) {
    printf("Model  : %s\n", get_model_name());
    printf("Ver&Rev: %s\n", get_version_text());
    printf("Usage  : %s [instance# ...]\n", prog);
    printf(" -h         Help/Usage\n");
    printf(" instance#  Start the manager instance (0...%d); without one, the instance of KLIVMINST\n", INST_MAX);
}

// Links one name of the etc folder to a file of the installed tree: a name
// that is there already (a site's own file, an earlier link) stays, unless
// it is a link to nothing (the tree it named was moved or removed).
void link_into(const std::string &etc, const char *name, const std::string &target) {
    if (access(target.c_str(), F_OK) != 0) return;
    const std::string at = etc + "/" + name;
    struct stat st;
    if (lstat(at.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode) || stat(at.c_str(), &st) == 0) return;
        unlink(at.c_str());
    }
    if (symlink(target.c_str(), at.c_str()) != 0 && errno != EEXIST)
        fprintf(stderr, "klivmstart: cannot link %s to %s: %s\n", at.c_str(), target.c_str(), strerror(errno));
}

// What the suite's programs start from $KLIVM_ROOT/KLIVM/etc (the
// configuration front end, the replication adapter): the programs beside
// this one and the front end's help file of the installed data folder.
void provide_etc(const std::string &bindir) {
    const char *e = osd_rootpath("/KLIVM/etc");
    if (!e) return;
    const std::string etc = e;
    if (osd_mkdirp_quiet(etc.c_str()) != 0) {
        fprintf(stderr, "klivmstart: cannot make %s: %s\n", etc.c_str(), strerror(errno));
        return;
    }
    for (const char *name : etc_programs) link_into(etc, name, bindir + name);
    for (const char *name : etc_help_files) link_into(etc, name, bindir + KLIVM_DATA_FROM_BIN "/" + name);
}

// The shared folder of the users' stored logins (mode 1733), made here so
// that a user's first login finds it even where only root may make it.
void provide_authdir() {
    if (osd_make_authdir() != 0)
        fprintf(stderr, "klivmstart: cannot make %s: %s\n", osd_rootpath("/KLIVM/usr/var"), strerror(errno));
}

int run(int argc, char **argv) {
    dg_set_hooks(log_discard, log_discard);
    dg_set_default_hooks(log_discard, log_discard);
    if (argc == 2 && strcmp(argv[1], "-h") == 0) {
        usage("klivmstart");
        return 0;
    }
    const char *w = osd_rootpath("/etc");
    if (!w) {
        printf("Cannot get windows directory name.\n");
        return 3;
    }
    const std::string windir = w;
    // The launcher beside this program: never one found on the search path.
    char exe[512];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        printf("Cannot get klivmstart.exe path.\n");
        return 3;
    }
    exe[n] = '\0';
    std::string mgr = exe;
    const std::string bindir = mgr.substr(0, mgr.find_last_of('/') + 1);
    mgr = bindir + MGR;

    std::vector<std::string> tries;
    if (const char *v = getenv("KLIVMSTART_WAIT")) {
        int t = atoi(v) / 5;
        if (t > 0) tries.push_back(std::to_string(t));
    }
    // Instance numbers are decimal and within the instance range: anything
    // else is refused before any directory is touched.
    for (int i = 1; i < argc; i++) {
        if (!is_instance(argv[i])) {
            printf("Illegal instance number '%.64s'.\n", argv[i]);
            return 3;
        }
    }
    if (argc < 2) {
        const char *inst = getenv("KLIVMINST");
        if (inst && !is_instance(inst)) {
            printf("Illegal instance number '%.64s'.\n", inst);
            return 3;
        }
    }
    // From here on the run changes the installation (its links, the
    // managers it starts): its exit code stays, whatever its output.
    out_mark_change();
    provide_etc(bindir);
    provide_authdir();
    // One instance has one word: "005" and "5" are instance 5, with the
    // file klivm5.conf, the socket and the logs of instance 5.
    if (argc > 1) {
        for (int i = 1; i < argc; i++) {
            const std::string word = std::to_string(inst_parse(argv[i]));
            int rc = start_one(mgr, windir, word.c_str(), true, tries);
            if (rc != -1000) return rc;
        }
        return 0;
    }
    const char *inst = getenv("KLIVMINST");
    const std::string word = inst ? std::to_string(inst_parse(inst)) : "";
    int rc = start_one(mgr, windir, inst ? word.c_str() : nullptr, false, tries);
    return rc == -1000 ? 0 : rc;
}

}  // namespace

int main(int argc, char **argv) {
    const int rc = run(argc, argv);
    return out_end("klivmstart", rc, rc != 0);
}
