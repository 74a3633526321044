// The instance connection: the request's manager instance is checked (and,
// with -auto, started with the instance above it), the array user logged
// in; at the end of every run the error response, the stop of what the run
// started, and the exit.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/outend.h"
#include "sra.h"

namespace {

bool starts_with(const char *s, const char *p) { return strncmp(s, p, strlen(p)) == 0; }

// klivmstart's exit status for an instance that runs already.
constexpr int32_t START_RUNNING = 1;

// "2>NUL" below the debug level, "1>NUL" always.
sra_cmd_t quiet_cmd(const sra_ctx_t &cx, sra_prog_t prog, const std::vector<std::string> &args) {
    sra_cmd_t c = sra_action_cmd(prog, args);
    c.err_null = sra_err_null(cx);
    return c;
}

int32_t check_instance(const sra_ctx_t &cx, int32_t n) {
    sra_cmd_t c = quiet_cmd(cx, PRG_ARRQUERY, {"-IH" + std::to_string(n), "-l"});
    return run_system(cx, c);
}

int32_t start_instance(const sra_ctx_t &cx, int32_t n, bool numbered, std::string *text) {
    sra_cmd_t c = quiet_cmd(cx, PRG_KLIVMSTART, {numbered ? std::to_string(n) : ""});
    *text = c.text();
    return run_system(cx, c);
}

}  // namespace

int32_t klivmconn_exe(const sra_ctx_t &cx, const char *address, int auto_flag, int32_t *inst, int32_t *first_mark,
                      int32_t *second_inst) {
    // 1, 2. The instance the address names is set for every child.
    if (starts_with(address, "KLIVMINST=")) {
        const char *p = address + strlen("KLIVMINST=");
        if (*p >= '0' && *p <= '9') {
            long v = 0;
            for (; *p >= '0' && *p <= '9' && v < 100000; ++p) v = v * 10 + (*p - '0');
            set_env_var("KLIVMINST", std::to_string(v).c_str());
        }
    }
    const char *e = getenv("KLIVMINST");
    const int32_t n = e ? sra_atoi(e) : -1;
    *inst = n;

    // 3. Is it running?
    sra_cmd_t check = quiet_cmd(cx, PRG_ARRQUERY, {"-IH", "-l"});
    int32_t rc = run_system(cx, check);
    sra_logf(cx, SRA_INFO, "[klivmconn_exe] : '%s' returned with RC=%d on KLIVMINST=%d.", check.text().c_str(), rc, n);
    if (!auto_flag) return rc;

    // 5. Start it.
    if (rc != 0) {
        std::string text;
        int32_t st = start_instance(cx, n, false, &text);
        if (st == 0) {
            *first_mark = n + 1;
        } else if (st == START_RUNNING) {
            // Already running.
        } else {
            sra_logf(cx, SRA_ERR, "[klivmconn_exe] : '%s' failed with RC=%d.", text.c_str(), st);
            // A start that the runner could not make stays what it is; any
            // other failed start is the instance that could not start (SRA_RC_START).
            return st == OPR_SYSTEM ? OPR_SYSTEM : SRA_RC_START - SRA_RC_EXIT_BASE;
        }
    }

    // 6. The instance above it, unless the replication is split.
    if (!cx.split && n >= 0) {
        if (check_instance(cx, n + 1) != 0) {
            std::string text;
            int32_t st = start_instance(cx, n + 1, true, &text);
            if (st == 0)
                *second_inst = n + 1;
            else if (st != 1)
                sra_logf(cx, SRA_DEBUG, "[klivmconn_exe] : '%s' failed with RC=%d.", text.c_str(), st);
        }
    }
    return 0;
}

int32_t conn_chk_XML(sra_ctx_t &cx, sra_req_t *req, int auto_flag, int32_t *inst, int32_t *first_mark,
                     int32_t *second_inst) {
    if (req->cmd < SRA_DISCOVER_ARRAYS) return 0;
    int32_t result = 0;
    int index = 0;
    for (sra_conn_t *c : req->conns) {
        const bool first = index++ == 0;
        if (!starts_with(c->address, "KLIVMINST=") && !starts_with(c->address, "$KLIVMINST")) {
            sra_logf(cx, SRA_ERR, "[conn_chk_XML] : Connection Parameter in XML was Invalid or NOT enough.");
            result = SRA_RC_CONNECTION;
            continue;
        }
        if (strcmp(c->id, "KLIVM_LOCAL") == 0 && (c->username[0] || c->password[0])) {
            sra_logf(cx, SRA_ERR, "[conn_chk_XML] : Username/Password in XML was too many in %s.", "KLIVM_LOCAL");
            result = SRA_RC_CONNECTION;
            continue;
        }
        const bool remote = strchr(c->address, '@') != nullptr;
        if (strcmp(c->id, "KLIVM_REMOTE_LOCAL") == 0 && !remote && (!c->username[0] || !c->password[0])) {
            sra_logf(cx, SRA_ERR, "[conn_chk_XML] : Username/Password in XML was NOT enough in %s.",
                     "KLIVM_REMOTE_LOCAL");
            result = SRA_RC_CONNECTION;
            continue;
        }
        // arrcfg takes the first word of an answer line: a user or password
        // holding a blank would not reach it whole.
        if (!remote && (strchr(c->username, ' ') || strchr(c->password, ' '))) {
            sra_logf(cx, SRA_ERR, "[conn_chk_XML] : Username/Password in XML holds a blank in %s.", c->id);
            result = SRA_RC_CONNECTION;
            continue;
        }
        if (!first) continue;
        int32_t rc = klivmconn_exe(cx, c->address, auto_flag, inst, first_mark, second_inst);
        if (rc != 0) {
            sra_logf(cx, SRA_ERR, "[conn_chk_XML] : Can't be connected to %s with error(0x%08x).", c->address, rc);
            result = sra_errcode(rc);
            continue;
        }
        if (remote) continue;
        // The login. Neither the user nor the password is a word of the
        // command line, which every local user can read
        // (/proc/<pid>/cmdline): arrcfg asks once for all arrays (-logins)
        // and reads both answers from its standard input, a pipe of this
        // process.
        sra_cmd_t login = quiet_cmd(cx, PRG_ARRCFG, {"-IH", "-logins"});
        login.input = std::string(c->username) + "\n" + c->password + "\n";
        int32_t st = run_system(cx, login);
        if (st != 0) {
            sra_logf(cx, SRA_ERR, "[conn_chk_XML] : '%s' failed with RC=%d.", login.text().c_str(), st);
            if (st == sra_exit_of(EX_ENAUTH)) result = sra_errcode(st);
        }
        // The copies of the password this process made are cleared.
        std::fill(login.input.begin(), login.input.end(), '\0');
        memset(c->password, 0, sizeof c->password);
    }
    return result;
}

void klivmstdn_exe(const sra_ctx_t &cx, int32_t first_mark, int32_t second_inst) {
    if (first_mark >= 0) {
        sra_cmd_t c = quiet_cmd(cx, PRG_KLIVMSHUTDOWN, {""});
        int32_t st = run_system(cx, c);
        if (st != 0)
            sra_logf(cx, SRA_ERR, "[klivmstdn_exe] : '%s' failed with RC=%d, INST=%d.", c.text().c_str(), st,
                     first_mark - 1);
    }
    if (second_inst >= 0) {
        sra_cmd_t c = quiet_cmd(cx, PRG_KLIVMSHUTDOWN, {std::to_string(second_inst)});
        int32_t st = run_system(cx, c);
        if (st != 0)
            sra_logf(cx, SRA_WARN, "[klivmstdn_exe] : '%s' failed with RC=%d, INST=%d.", c.text().c_str(), st,
                     second_inst);
    }
}

namespace {

void put_error(FILE *out, int32_t code) {
    sra_xml_t x(out);
    x.begin();
    x.empty_tight("Error", {{"code", code}});
    x.end();
}

}  // namespace

void exit_main(sra_ctx_t &cx, int32_t code, int32_t first_mark, int32_t second_inst) {
    if (!cx.out) cx.out = stdout;
    if (code != 0) put_error(cx.out, code);
    sra_logf(cx, SRA_VERB, "[exit_main]  : returns with [%d]", code);
    out_flush(cx.out);   // a failure of standard output is named at the end
    // A response that could not take its place in the response file is
    // 1307 on standard output, as one whose file could not be made at the
    // start; either way the process says so by its exit status too.
    bool lost = code == SRA_RC_OUTPUT_FILE;
    const bool on_stdout = cx.out == stdout;   // -XMLSTDOUT, or an answer with no file
    if (cx.out != stdout && cx.out != stderr) {
        if (!sra_close_response(cx)) {
            lost = true;
            put_error(stdout, SRA_RC_OUTPUT_FILE);
        }
        cx.out = stdout;
    }
    klivmstdn_exe(cx, first_mark, second_inst);
    // A response on standard output that did not all get there is lost as
    // one that did not reach its file.
    if (const int err = out_check_stdout(); err != 0) {
        sra_logsys(cx, "standard output", "write", err);
        if (on_stdout) lost = true;
    }
    if (cx.log != stderr) {
        fclose(cx.log);
        cx.log = stderr;
    }
    exit(lost ? 1 : 0);
}
