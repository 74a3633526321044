// Script mode: the user's script runs once as a check pass, in an
// environment that makes every configuration command only check itself, and
// then, when the check passed and the run mode asks for it, as the execution pass.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "clid.h"
#include "platform/childrun.h"
#include "platform/pathtrust.h"
#include "stages.h"
#include "strutil.h"
#include "trace.h"

namespace {

const char *const ENV_NAMES[3] = {"KLIVC_NO_EXE", "KLIVC_CTX_CHK", "KLIVC_LOG"};

// CliTrnMgr_TransactionInit's phase 0 could not prepare the check pass.
constexpr int SETUP_FAILED = -2;   // not a result code: phase 0's own outcome

// The check pass's private work directory (made once per run).
std::string g_workdir;

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::string dir_of(const std::string &p) {
    size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(0, s);
}

// True when a command log holds an entry of a failed command: "[...][exit(N)]" with N not 0.
bool log_reports_failure(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    for (size_t at = text.find("[exit("); at != std::string::npos; at = text.find("[exit(", at + 1)) {
        long code = strtol(text.c_str() + at + 6, nullptr, 10);
        if (code != 0) return true;
    }
    return false;
}

}  // namespace

int Clix_EnvironmentSet(clid_ctx_t *ctx, int kind, const char *value, int op) {
    if (kind < 0 || kind > 2 || (op != 0 && op != 1)) return -1;
    std::string &held = ctx->env_strings[kind];
    if (op == 0) {
        if (setenv(ENV_NAMES[kind], value ? value : "", 1) != 0) {
            cli_set_err(errno);
            cli_set_exit(245);
            CLI_TRACE(TL_ERR, "arrcmd: [EW_ENOMEM] Not enough core.");
            return -1;
        }
        held = std::string(ENV_NAMES[kind]) + "=" + (value ? value : "");
        CLI_TRACE(TL_INFO, " ** Set ** set putenv()  Value is = %s.\n", held.c_str());
        return 0;
    }
    if (!held.empty()) {
        unsetenv(ENV_NAMES[kind]);
        CLI_TRACE(TL_INFO, " ** ReSet ** reset putenv()  Value is = %s=.\n", ENV_NAMES[kind]);
        held.clear();
    }
    return 0;
}

int CliTrnMgr_TransactionInit(clid_ctx_t *ctx, int phase) {
    if (!ctx) return -1;
    if (phase == 0) {
        if (g_workdir.empty()) {
            const char *tmp = getenv("TMPDIR");
            std::string base = (tmp && *tmp) ? tmp : clix_root_path("KLIVM/log");
            std::string tmpl = base + "/arrcmd.XXXXXX";
            if (!mkdtemp(tmpl.data())) {
                cli_set_err(errno);
                return SETUP_FAILED;
            }
            g_workdir = tmpl;
        }
        char name[64];
        snprintf(name, sizeof name, "/[%08x]my_wk", static_cast<unsigned>(getpid()));
        std::string ctxfile = g_workdir + name;
        int st = -1;
        if (exists(ctxfile)) {
            st = 0;
            CLI_TRACE(TL_INFO, "remove(KLIVC_CTX) rsts = %d.\n", unlink(ctxfile.c_str()));
        } else {
            CLI_TRACE(TL_INFO, "remove file nothing!!.\n");
        }
        if (Clix_EnvironmentSet(ctx, 1, (ctx->run_mode & RUNMODE_LOAD) ? ctx->file_path : ctxfile.c_str(), 0) != 0)
            return SETUP_FAILED;
        snprintf(name, sizeof name, "/arrcmd[%08x]", static_cast<unsigned>(getpid()));
        std::string logdir = g_workdir + name;
        if (Clix_EnvironmentSet(ctx, 2, logdir.c_str(), 0) != 0) return SETUP_FAILED;
        char host[512] = {};
        std::string file = "/klivc_Unknown_log.txt";
        if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
            char *dot = strchr(host, '.');
            if (dot) *dot = '\0';
            file = std::string("/klivc_") + host + "_log.txt";
        }
        snprintf(ctx->check_log, sizeof ctx->check_log, "%s", (logdir + file).c_str());
        if (Clix_EnvironmentSet(ctx, 0, "1", 0) != 0) return SETUP_FAILED;
        return st;
    }
    if (phase != 2) return -1;
    const char *chk = getenv("KLIVC_CTX_CHK");
    pt_why_t why;
    if (chk && !(ctx->run_mode & RUNMODE_LOAD)) pt_unlink(chk, &why);
    uint8_t low = ctx->run_mode & 0x7f;
    if (low == 1 || low == 2) {
        for (int k = 0; k < 3; ++k) Clix_EnvironmentSet(ctx, k, nullptr, 1);
        ctx->trans_state = -1;
    }
    return 0;
}

int clix_Transaction_log(clid_ctx_t *ctx, int phase) {
    if (!ctx->check_log[0]) return 0;
    std::string log = ctx->check_log;
    if (phase == 1) {
        int rc = 0;
        if (exists(log)) {
            unlink(log.c_str());
            rc = -1;
        }
        rmdir(dir_of(log).c_str());
        return rc;
    }
    // The check failed only when a command of the pass reported a failure:
    // a successful command writes its entry too when a log size is set.
    if (exists(log) && log_reports_failure(log)) return -1;
    unlink(log.c_str());
    rmdir(dir_of(log).c_str());
    return 0;
}

int Clix_system(clid_ctx_t *ctx) {
    const char *path = ctx->in.path;
    char text[1100];
    snprintf(text, sizeof text, "%s", path);
    CLI_TRACE_NF(TL_PRM, "execute prm data(script) :%s.", text);
    child_spec_t spec;
    spec.argv = {path};
    child_result_t r = child_run(spec);
    int rc = r.start_errno;
    CLI_TRACE(TL_INFO, "Clix_system rsts = %x.\n", rc);
    if (rc != 0) {
        cli_set_err(rc);
        if (rc == ENOEXEC || rc == EACCES) CLI_TRACE(TL_SYS, "arrcmd: [EW_ENESCR] Cannot execute scriptfile.");
        else CLI_TRACE(TL_SYS, "arrcmd: [EW_SYSERR] System error.");
        CLI_TRACE_NF(TL_EXIT, "CreateProcess exit code : %d", rc);
        CLI_TRACE(TL_FLUSH, "end");
        // The private work directory is ours: it goes with the run. A context
        // file the user named with -load is the user's, and stays.
        const char *chk = getenv("KLIVC_CTX_CHK");
        pt_why_t why;
        if (chk && !(ctx->run_mode & RUNMODE_LOAD)) pt_unlink(chk, &why);
        if (!g_workdir.empty()) rmdir(g_workdir.c_str());
        exit(131);
    }
    int code = r.status;
    CLI_TRACE(TL_INFO, "System Process ending ... = %x.\n", code);
    if (code != 0) cli_set_exit(code);
    return code;
}

int CliTransMgr_Exec2(clid_ctx_t *ctx) {
    if (!ctx->in.path[0]) return -1;
    return Clix_system(ctx) == 0 ? 0 : -1;
}

int clix_script_run(clid_ctx_t *ctx) {
    int result = 131;
    // A check pass that cannot be set up would run the script for real: it
    // runs not at all.
    if (CliTrnMgr_TransactionInit(ctx, 0) == SETUP_FAILED) {
        CLI_TRACE(TL_SYS, "arrcmd: [EW_ENESCR] Cannot execute scriptfile.");
        for (int k = 0; k < 3; ++k) Clix_EnvironmentSet(ctx, k, nullptr, 1);
        if (!g_workdir.empty()) rmdir(g_workdir.c_str());
        return result;
    }
    clix_Transaction_log(ctx, 1);
    if (CliTransMgr_Exec2(ctx) == 0 && clix_Transaction_log(ctx, 0) == 0) {
        result = 0;
        if ((ctx->run_mode & 0x7f) == RUNMODE_CHECK_EXEC) {
            CliTrnMgr_TransactionInit(ctx, 2);
            if (CliTransMgr_Exec2(ctx) != 0) result = 131;
        }
    }
    CliTrnMgr_TransactionInit(ctx, 2);
    if (!g_workdir.empty()) rmdir(g_workdir.c_str());   // stays while a failed check's log is in it
    return result;
}
