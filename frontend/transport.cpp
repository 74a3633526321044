#include "transport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clid.h"
#include "cmdlogw.h"
#include "stages.h"
#include "strutil.h"
#include "trace.h"

extern char **environ;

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

void close_fd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Moves what waits on the child's output pipes into memory, waiting at most
// timeout_ms for something to arrive. Both pipes are drained, so a child that
// fills its error pipe never blocks while its output is relayed.
void pump(cli_trnproc_t &p, int timeout_ms) {
    struct pollfd fds[2];
    int map[2], n = 0;
    for (int s = 1; s <= 2; ++s)
        if (p.pipes[s][0] >= 0 && !p.eof[s]) {
            fds[n] = {p.pipes[s][0], POLLIN, 0};
            map[n++] = s;
        }
    if (n == 0) {
        if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
        return;
    }
    if (poll(fds, n, timeout_ms) <= 0) return;
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        int s = map[i];
        int avail = 0;
        if (ioctl(p.pipes[s][0], FIONREAD, &avail) != 0 || avail <= 0) avail = 4096;
        std::vector<char> buf(static_cast<size_t>(avail));
        ssize_t got = read(p.pipes[s][0], buf.data(), buf.size());
        if (got > 0) p.pending[s].append(buf.data(), static_cast<size_t>(got));
        else if (got == 0 || (errno != EAGAIN && errno != EINTR)) p.eof[s] = true;
    }
}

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

int CliDrvCom_pipe(clid_ctx_t *ctx) {
    cli_trnproc_t &p = ctx->proc;
    for (auto &pp : p.pipes) {
        close_fd(pp[0]);
        close_fd(pp[1]);
    }
    for (int s = 0; s < 3; ++s) {
        if (pipe2(p.pipes[s], O_CLOEXEC) != 0) {
            cli_set_err(errno);
            CLI_TRACE(TL_SYS, "arrcmd: [EW_SYSERR] System error.");
            return -1;
        }
        p.eof[s] = false;
        p.pending[s].clear();
    }
    // The front end's read ends never block it.
    fcntl(p.pipes[1][0], F_SETFL, O_NONBLOCK);
    fcntl(p.pipes[2][0], F_SETFL, O_NONBLOCK);
    return 0;
}

int CliDrvCom_fork(clid_ctx_t *ctx) {
    cli_argarea_t &a = ctx->trn;
    cli_trnproc_t &p = ctx->proc;
    std::vector<char *> argv;
    for (int i = 0; i < a.count; ++i) argv.push_back(a.words[i] ? a.words[i] : const_cast<char *>(""));
    argv.push_back(nullptr);
    char text[1024];
    cli_masked_words(text, 256, a.count > 0 ? a.count - 1 : 0, a.words + 1);
    CLI_TRACE_NF(TL_PRM, "execute prm data(arrcfg) :%s.", text);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p.pipes[0][0], 0);
    posix_spawn_file_actions_adddup2(&fa, p.pipes[1][1], 1);
    posix_spawn_file_actions_adddup2(&fa, p.pipes[2][1], 2);
    CLI_TRACE(TL_PERF, " -PER-LOG-003- Create process Just before (on CliDrvCom_Fork w).");
    pid_t pid = -1;
    int rc = posix_spawn(&pid, a.path, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    CLI_TRACE(TL_INFO, "CliDrvCom_fork rsts = %x.\n", rc);
    if (rc != 0) {
        cli_set_err(rc);
        // The user sees the front end's message alone; the logs name the program.
        clix_note_missing(ctx, "start", a.path, rc);
        CLI_TRACE(TL_SYS, "arrcmd: [EW_SYSERR] System error.");
        CLI_TRACE(TL_FLUSH, "end");
        restore_tty();
        exit(131);
    }
    p.pid = pid;
    p.exit_code = -1;
    // The child's ends belong to the child.
    close_fd(p.pipes[0][0]);
    close_fd(p.pipes[1][1]);
    close_fd(p.pipes[2][1]);
    return 0;
}

int CliDrvCom_Waitpid(clid_ctx_t *ctx, int mode) {
    cli_trnproc_t &p = ctx->proc;
    p.child_active = 0;
    if (p.pid < 0 || (mode != 0 && mode != 1)) return -1;
    int v = wait_time_env();
    int wait_ms = mode == 0 ? (v >= 0 && v <= 10000 ? v : 0) : (v >= 1 && v <= 1000 ? v * 10 : 5);
    if (p.exit_code < 0) {
        // Waiting is done on the pipes, so output that arrives meanwhile is taken.
        if (wait_ms > 0) pump(p, wait_ms);
        int st = 0;
        pid_t w = waitpid(p.pid, &st, WNOHANG);
        if (w == p.pid) p.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        else if (w < 0) p.exit_code = 131;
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
    if ((stream != 1 && stream != 2) || (p.pipes[1][0] < 0 && p.pending[1].empty() && stream == 1)) return -1;
    pump(p, 0);
    std::string &src = p.pending[stream];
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
                if (t.size() <= 2 && t.back() == '\n' && (o.flags & OUT_WATCH)) o.flags |= OUT_BLANK;
                if (t.find("User for Serial#") != std::string::npos ||
                    t.find("User for ALL array : ") != std::string::npos || t.find("Password : ") != std::string::npos) {
                } else if (t.find("Enter Secret : ") != std::string::npos) {
                    o.flags |= OUT_NOECHO;
                } else if (!(o.flags & OUT_BLANK)) {
                    o.flags &= ~OUT_WATCH;   // ordinary output: prompts are no longer looked for
                }
                rc = static_cast<int>(p.cur.size());
                break;
            }
            held += text;
            holding = true;
            continue;
        }
        if (Clix_Waitpid(ctx) != 0) continue;   // still running
        // Ended: what is left in the pipes is taken before the end is reported.
        pump(p, 0);
        if (!p.pending[stream].empty()) continue;
        if (holding) {
            p.cur = held;   // a last piece without a line end
            rc = static_cast<int>(held.size());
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
    bool ended = false, too_long = false;
    for (;;) {
        char c;
        ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n') break;
        if (answer.size() >= FIELD) too_long = true;
        else answer += c;
    }
    if (too_long) {
        // Never sent cut: the child gets an empty answer, which it refuses.
        CLI_TRACE(TL_ERR, "arrcmd: [EW_LNGARG] Argument too long\n");
        answer.clear();
    }
    answer += '\n';
    int fd = ctx->proc.pipes[0][1];
    if (fd >= 0) {
        size_t off = 0;
        while (off < answer.size()) {
            ssize_t w = write(fd, answer.data() + off, answer.size() - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            off += static_cast<size_t>(w);
        }
    }
    return ended ? -1 : 0;
}

int CliTrnMgr_Detach(clid_ctx_t *ctx) {
    cli_trnproc_t &p = ctx->proc;
    if (p.pid >= 0) CliDrvCom_Waitpid(ctx, 1);
    for (auto &pp : p.pipes) {
        close_fd(pp[0]);
        close_fd(pp[1]);
    }
    if (p.pid >= 0 && p.exit_code < 0) {
        // A child still running when the relay gave up: its pipes are closed;
        // it is collected so that no zombie is left.
        int st;
        if (waitpid(p.pid, &st, 0) == p.pid) p.exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    p.pid = -1;
    CliDrvArg_AllArgAreaFree(&ctx->trn);
    return 0;
}
