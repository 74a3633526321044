#include "transport.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clid.h"
#include "platform/childrun.h"
#include "platform/promptmark.h"
#include "cmdlogw.h"
#include "stages.h"
#include "strutil.h"
#include "trace.h"

namespace {

struct backend_t {
    const char *name;
    const char *path;   // below the installation root when it holds a '/'
};
const backend_t BACKENDS[] = {
    {"ProvOutCommandForAK1", "KLIVM/etc/arrcfg"},
    {"PairOutCommandForAK", "vrel"},
    {"OtherAKOutCommandForAK", "akout"},
    {"OtherWQB4OutCommandForWQB4", "vu"},
};

int wait_time_env() {
    const char *v = getenv("ARRCMD_WAIT_TIME");
    return v ? atoi(v) : 0;
}

// Console echo: the saved mode, restored on every exit path.
struct termios g_saved_tty;
volatile sig_atomic_t g_echo_off = 0;

void restore_tty() {
    if (g_echo_off) {
        tcsetattr(0, TCSANOW, &g_saved_tty);
        g_echo_off = 0;
    }
}

void on_signal(int sig) {
    restore_tty();
    signal(sig, SIG_DFL);
    raise(sig);
}

// One line of the front end's own input, byte by byte so that nothing after
// it is taken, without its line feed: true when the input ended (or failed)
// before a line feed.
bool stdin_line(std::string &line) {
    line.clear();
    for (;;) {
        char c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        if (c == '\n') return false;
        line += c;
    }
}

bool put_raw(FILE *f, const std::string &s) {
    bool ok = fwrite(s.data(), 1, s.size(), f) == s.size();
    return fflush(f) == 0 && ok;
}

bool starts_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }
bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The back end's questions. arrcfg writes each of them at the start of a
// line behind PROMPT_MARK (platform/promptmark.h), a byte that nothing else
// of its output holds, and flushes it, then reads a line of its standard
// input: a login prompt ("User for Serial#[n] : ", "User for ALL array : ",
// "Password : ", "Enter Secret : ") or its command prompt "<name>[<mode>]: "
// (the modify-mode warning waits there for the command line again), <name>
// being the program name it is given (word 0 without its extension). Its
// ordinary output reaches the front end in the pieces its output buffer
// makes: a full buffer ends anywhere in a line, and the rest of the line may
// come much later (an array slow to answer), however much a piece looks
// like a prompt (an array's names are free text). So a piece of a line
// (what came since the last line end or the last question) is a question by
// its mark and its text, never by the time the back end stays quiet after
// it.
//
// The other back ends (programs outside the suite) cannot mark their
// prompts: theirs are known by their text alone, and only where a login is
// asked for, while prompts are watched (from the child's first output to its
// first ordinary line). There the first line is held while it comes in
// pieces, and it is a login prompt once what has come of it, with nothing
// after it, holds a prompt's text and ends with " : ", as every login prompt
// does; with a line end it is an ordinary line.
bool marked(const std::string &piece) { return !piece.empty() && piece[0] == PROMPT_MARK; }

// The text of a prompt as the user sees it: without its mark.
std::string unmarked(const std::string &text) {
    std::string t = text;
    t.erase(std::remove(t.begin(), t.end(), PROMPT_MARK), t.end());
    return t;
}

// A login prompt by its text: 1 user or password, 2 the secret, else 0.
int login_text(const std::string &p) {
    if (!ends_with(p, " : ")) return 0;
    for (const char *user : {"User for Serial#", "User for ALL array : ", "Password : "})
        if (p.find(user) != std::string::npos) return 1;
    return p.find("Enter Secret : ") != std::string::npos ? 2 : 0;
}

// A login prompt, whole: 1 user or password, 2 the secret, else 0.
int login_prompt(const clid_ctx_t *ctx, const std::string &piece, bool watching) {
    if (ctx->proc.marks_prompts) return marked(piece) ? login_text(piece.substr(1)) : 0;
    return watching ? login_text(piece) : 0;
}

// A question past the login relay of the start: arrcfg's alone.
bool is_question(const clid_ctx_t *ctx, const std::string &piece) {
    if (!ctx->proc.marks_prompts || !marked(piece)) return false;
    if (login_prompt(ctx, piece, false)) return true;
    const std::string p = piece.substr(1);
    std::string name = ctx->trn.count > 0 && ctx->trn.words[0] ? ctx->trn.words[0] : "";
    name = name.substr(0, name.rfind('.')) + "[";
    return name.size() > 1 && starts_with(p, name) && ends_with(p, "]: ") && p.size() > name.size() + 3;
}

// What the child wrote to standard error before it asks, as it was written.
void show_errors_so_far(cli_trnproc_t &p) {
    std::string &err = child_pending(p.child, 2);
    if (!err.empty()) {
        put_raw(stderr, err);
        err.clear();
    }
}

// The child asks a question past the login relay of its start (the command
// prompt of the modify-mode warning, or a login prompt after ordinary
// output) and waits for its standard input: what it wrote to standard error
// so far and the question reach the user as they were written, then the
// next line of the front end's own input goes to the child, or, at the end of
// that input, the child's input is closed, so that the child sees its end
// too. Output of the child, or its end, ends the wait.
void relay_question(clid_ctx_t *ctx, std::string &held, bool &holding) {
    cli_trnproc_t &p = ctx->proc;
    show_errors_so_far(p);
    if (holding) {
        put_raw(stdout, unmarked(held));
        held.clear();
        holding = false;
    }
    CLI_TRACE(TL_INFO, "the back end waits for an answer\n");
    if (p.input_ended) return;
    const int step = 5;
    for (;;) {
        struct pollfd pf = {0, POLLIN, 0};
        int n = poll(&pf, 1, step);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) break;
        if (n < 0) {   // no usable input: as at its end
            pf.revents = POLLHUP;
            break;
        }
        if (child_pump(p.child, 0) || child_poll(p.child) != CHILD_RUNNING) return;
    }
    std::string line;
    const bool ended = stdin_line(line);
    if (!ended) line += '\n';
    if (!line.empty()) child_write(p.child, line.data(), line.size());
    if (ended) {
        CLI_TRACE(TL_INFO, "end of input: the back end's input is closed\n");
        child_close_input(p.child);
        p.input_ended = true;
    }
}

}  // namespace

int CliTransMgr_Init(clid_ctx_t *ctx) {
    CliDrvArg_AllArgAreaFree(&ctx->trn);
    ctx->trn = cli_argarea_t{};
    ctx->trn.count = 1;   // word 0: the program name the back end sees
    ctx->proc = cli_trnproc_t{};
    return 0;
}

int CliTransMgr_Decide(clid_ctx_t *ctx) {
    cli_argarea_t &a = ctx->trn;
    a.path[0] = '\0';
    const char *key = nullptr;
    for (int r = 0; r < CMDALIAS_ROWS && ctx->conv.cmdalias[r].act_name[0]; ++r)
        if (ctx->conv.cmdalias[r].disabled != 1) {
            key = ctx->conv.cmdalias[r].backend_key;
            break;
        }
    int rc = 1;
    if (key) {
        size_t len = strlen(key);
        for (const backend_t &b : BACKENDS)
            if (strncmp(b.name, key, len) == 0) {
                std::string path = strchr(b.path, '/') ? clix_root_path(b.path) : b.path;
                rc = cli_strncpy(a.path, path.c_str(), sizeof a.path) == 0 ? 0 : 1;
                ctx->proc.marks_prompts = &b == &BACKENDS[0];
                break;
            }
    }
    if (CliDrvArg_ArgAreaAlloc("arrcmd.exe", &a.words[0]) == 0) strcpy(a.words[0], "arrcmd.exe");
    CLI_TRACE(TL_INFO, "Execute command = %s\n", a.path);
    return rc;
}

int CliTransMgr_Attach(clid_ctx_t *ctx) {
    CLI_TRACE(TL_IN, "IN.\n");
    if (CliTransMgr_Decide(ctx) != 0) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
        return 1;
    }
    if (CliTransMgr_Exec(ctx) != 0) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
        return -1;
    }
    return 0;
}

int CliTransMgr_Exec(clid_ctx_t *ctx) {
    if (CliDrvCom_pipe(ctx) != 0) return -1;
    if (CliDrvCom_fork(ctx) != 0) return -1;
    CLI_TRACE(TL_PERF, " -PER-LOG-004- waitpid just before (on CliDrvCom_Waitpid).");
    CliDrvCom_Waitpid(ctx, 0);
    return 0;
}

// The three pipes are made when the child starts (CliDrvCom_fork): here a
// child left from an earlier start is ended and its pipes closed.
int CliDrvCom_pipe(clid_ctx_t *ctx) {
    cli_trnproc_t &p = ctx->proc;
    if (p.child) {
        child_end(p.child);
        p.child = nullptr;
    }
    return 0;
}

int CliDrvCom_fork(clid_ctx_t *ctx) {
    cli_argarea_t &a = ctx->trn;
    cli_trnproc_t &p = ctx->proc;
    child_spec_t spec;
    // A login given as "-login <user> <password>" (two words not beginning
    // with '-', as arrcfg reads them) does not become words of the child,
    // which every local user can read (/proc/<pid>/cmdline): the child gets
    // "-login" alone, asks for the login at each array that wants one, and
    // the kept words answer it (cli_prompt_kept), even where the
    // environment forbids its prompts.
    p.kept_user.clear();
    p.kept_password.clear();
    p.given_user = false;
    for (int i = 0; i < a.count; ++i) {
        const char *w = a.words[i] ? a.words[i] : "";
        spec.argv.emplace_back(w);
        if (i > 0 && strcmp(w, "-login") == 0 && i + 2 < a.count && a.words[i + 1] && a.words[i + 1][0] != '-' &&
            a.words[i + 2] && a.words[i + 2][0] != '-') {
            p.kept_user = a.words[i + 1];
            p.kept_password = a.words[i + 2];
            i += 2;
        }
    }
    // The prompt takes the first word of its answer line: a user or password
    // holding a blank would not reach the child whole, and the login would
    // fail as a wrong one. Nothing is started for it.
    if (p.kept_user.find(' ') != std::string::npos || p.kept_password.find(' ') != std::string::npos) {
        CLI_TRACE(TL_ERR, "arrcmd: Arguments of an option is incorrect '%s'\n", "-login");
        CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPA] Invalid option argument\n");
        CLI_TRACE(TL_FLUSH, "end");
        restore_tty();
        exit(131);
    }
    if (!p.kept_user.empty()) spec.env.push_back("KLIVC_INH_INMD");
    spec.program = a.path;
    spec.in = spec.out = spec.err = child_pipe();
    char text[1024];
    cli_masked_words(text, 256, a.count > 0 ? a.count - 1 : 0, a.words + 1);
    CLI_TRACE_NF(TL_PRM, "execute prm data(arrcfg) :%s.", text);

    CLI_TRACE(TL_PERF, " -PER-LOG-003- Create process Just before (on CliDrvCom_Fork w).");
    child_result_t why;
    p.child = child_start(spec, &why);
    CLI_TRACE(TL_INFO, "CliDrvCom_fork rsts = %x.\n", why.start_errno);
    if (!p.child) {
        cli_set_err(why.start_errno);
        // The user sees the front end's message alone; the logs name the program.
        clix_note_missing(ctx, "start", a.path, why.start_errno);
        CLI_TRACE(TL_SYS, "arrcmd: [EW_SYSERR] System error.");
        if (why.start_what == "pipe") return -1;   // the pipes could not be made
        CLI_TRACE(TL_FLUSH, "end");
        restore_tty();
        exit(131);
    }
    p.exit_code = -1;
    p.input_ended = false;
    return 0;
}

int CliDrvCom_Waitpid(clid_ctx_t *ctx, int mode) {
    cli_trnproc_t &p = ctx->proc;
    p.child_active = 0;
    if (!p.child || (mode != 0 && mode != 1)) return -1;
    int v = wait_time_env();
    int wait_ms = mode == 0 ? (v >= 0 && v <= 10000 ? v : 0) : (v >= 1 && v <= 1000 ? v * 10 : 5);
    if (p.exit_code < 0) {
        // Waiting is done on the pipes, so output that arrives meanwhile is taken.
        if (wait_ms > 0) child_pump(p.child, wait_ms);
        int st = child_poll(p.child);
        if (st != CHILD_RUNNING) p.exit_code = st < 0 ? 131 : st;
    }
    int code = p.exit_code < 0 ? CHILD_ACTIVE : p.exit_code;
    if (code != 0 && code != 258 && code != CHILD_ACTIVE) cli_set_exit(code);
    if (code == CHILD_ACTIVE) p.child_active = 1;
    return code;
}

int Clix_Waitpid(clid_ctx_t *ctx) {
    int code = CliDrvCom_Waitpid(ctx, 1);
    if (code == CHILD_ACTIVE) {
        CLI_TRACE(TL_OUT, "Child Process active ... = %x.\n", code);
        return -1;
    }
    CLI_TRACE(TL_OUT, "Child Process ending ... = %x.\n", code);
    fflush(stdout);
    return 0;
}

int CliDrvCom_read(clid_ctx_t *ctx, int stream) {
    cli_trnproc_t &p = ctx->proc;
    if ((stream != 1 && stream != 2) || (!p.child && stream == 1)) return -1;
    if (!p.child) {
        p.cur.clear();
        return 0;
    }
    child_pump(p.child, 0);
    std::string &src = child_pending(p.child, stream);
    size_t lf = src.find('\n');
    size_t n = lf == std::string::npos ? src.size() : lf + 1;
    p.cur.assign(src, 0, n);
    src.erase(0, n);
    if (n > 0) CLI_TRACE(TL_OUT, "Pipe Read data bytes :%d.\n", static_cast<int>(n));
    return static_cast<int>(n);
}

int CliTrnMgr_ObjGet(clid_ctx_t *ctx, int stream) {
    cli_trnproc_t &p = ctx->proc;
    cli_outmgr_t &o = ctx->out;
    o.last_read = 0;
    std::string held;
    bool holding = false;
    int rc;
    for (;;) {
        rc = CliDrvCom_read(ctx, stream);
        if (rc < 0) break;
        if (rc > 0) {
            std::string text = p.cur;
            if (text.back() == '\n' || (o.flags & OUT_WATCH)) {
                if (holding) p.cur = held + text;
                const std::string &t = p.cur;
                const bool watching = o.flags & OUT_WATCH;
                // A piece whose prompt has not come whole yet (marked, or any
                // piece of the first line of a back end that cannot mark): the
                // rest follows.
                if (watching && stream == 1 && t.back() != '\n' &&
                    (p.marks_prompts ? marked(t) && !is_question(ctx, t) : !login_prompt(ctx, t, true))) {
                    held = t;
                    holding = true;
                    continue;
                }
                if (t.size() <= 2 && t.back() == '\n' && watching) o.flags |= OUT_BLANK;
                const int login = stream == 1 ? login_prompt(ctx, t, watching) : 0;
                if (login == 1) {
                } else if (login == 2) {
                    o.flags |= OUT_NOECHO;
                } else if (!(o.flags & OUT_BLANK)) {
                    o.flags &= ~OUT_WATCH;   // ordinary output: prompts are no longer looked for
                }
                if (login) p.cur = unmarked(t);   // the prompt as the user sees it
                // Watching ended at a piece that is no login prompt: a question
                // of the child, or the start of a line of its ordinary output,
                // which is handed over once it is whole.
                if (stream == 1 && t.back() != '\n' && !(o.flags & OUT_WATCH)) {
                    held = t;
                    holding = true;
                    if (is_question(ctx, held)) relay_question(ctx, held, holding);
                    continue;
                }
                rc = static_cast<int>(p.cur.size());
                break;
            }
            held += text;
            holding = true;
            if (stream == 1 && is_question(ctx, held)) relay_question(ctx, held, holding);
            continue;
        }
        if (Clix_Waitpid(ctx) != 0) continue;   // still running: the rest of a piece comes later
        // Ended: what is left in the pipes is taken before the end is reported.
        child_pump(p.child, 0);
        if (!child_pending(p.child, stream).empty()) continue;
        if (holding) {
            p.cur = unmarked(held);   // a last piece without a line end
            rc = static_cast<int>(p.cur.size());
        } else {
            p.cur.clear();
            rc = 0;
        }
        break;
    }
    if (rc >= 0) o.line = p.cur;
    o.last_read = rc;
    return rc;
}

int cli_echo_ctl(int off) {
    if (!isatty(0)) return 0;
    if (off) {
        struct termios t;
        if (tcgetattr(0, &t) != 0) return 0;
        g_saved_tty = t;
        static bool handlers = false;
        if (!handlers) {
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) signal(s, on_signal);
            atexit(restore_tty);
            handlers = true;
        }
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_echo_off = 1;
        tcsetattr(0, TCSANOW, &t);
        return 1;
    }
    if (!g_echo_off) return 0;
    restore_tty();
    return 1;
}

int cli_prompt_stdin(clid_ctx_t *ctx) {
    constexpr size_t FIELD = 64;
    std::string answer;
    const bool ended = stdin_line(answer);
    if (answer.size() > FIELD) {
        // Never sent cut: the child gets an empty answer, which it refuses.
        CLI_TRACE(TL_ERR, "arrcmd: [EW_LNGARG] Argument too long\n");
        answer.clear();
    }
    answer += '\n';
    if (ctx->proc.child) {
        child_write(ctx->proc.child, answer.data(), answer.size());
        // The end of the front end's input reaches the child as its own.
        if (ended) {
            child_close_input(ctx->proc.child);
            ctx->proc.input_ended = true;
        }
    }
    return ended ? -1 : 0;
}

int cli_prompt_kept(clid_ctx_t *ctx, bool user_prompt) {
    cli_trnproc_t &p = ctx->proc;
    if (p.kept_user.empty() || !p.child || (!user_prompt && !p.given_user)) return 0;
    std::string answer = (user_prompt ? p.kept_user : p.kept_password) + '\n';
    child_write(p.child, answer.data(), answer.size());
    std::fill(answer.begin(), answer.end(), '\0');
    p.given_user = user_prompt;
    CLI_TRACE(TL_INFO, "the login of the command line answers the back end\n");
    return 1;
}

int CliTrnMgr_Detach(clid_ctx_t *ctx) {
    cli_trnproc_t &p = ctx->proc;
    if (p.child) {
        CliDrvCom_Waitpid(ctx, 1);
        // A child still running when the relay gave up: its pipes are closed;
        // it is collected so that no zombie is left.
        if (p.exit_code < 0) child_close_output(p.child);
        int st = child_end(p.child);
        if (p.exit_code < 0 && st >= 0) p.exit_code = st;
        p.child = nullptr;
    }
    std::fill(p.kept_password.begin(), p.kept_password.end(), '\0');
    p.kept_user.clear();
    p.kept_password.clear();
    CliDrvArg_AllArgAreaFree(&ctx->trn);
    return 0;
}
