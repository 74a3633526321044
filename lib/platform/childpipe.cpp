// Child processes through pipes (see childpipe.h).
#include "platform/childpipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errrec.h"

// Starts programs with posix_spawnp and, where output is wanted, reads it through a pipe_reader_t
// that turns CR LF into LF. The reader and the pid that pipe_spawn_ex gives belong together and
// both go to pipe_close, which closes the pipe before it waits, so a child still writing gets a
// broken pipe instead of blocking the wait. run_child works without a pipe, run_quiet drains one.
extern char **environ;

struct pipe_reader_t {
    int fd;
    // Bytes from pos up to fill are still to be handed out; pos equal to fill means empty, which
    // is how calloc leaves a new reader.
    size_t pos, fill;
    unsigned char buf[4096 + 1];   // one byte of room for a carriage return kept from the last fill
};

namespace {

const char MODULE[] = "sklivwin";
constexpr size_t CHUNK = 4096;

ssize_t read_some(int fd, unsigned char *p, size_t n) {
    ssize_t got;
    do got = read(fd, p, n);
    while (got < 0 && errno == EINTR);
    return got;
}

int wait_child(pid_t pid) {
    int st = 0;
    pid_t w;
    do w = waitpid(pid, &st, 0);
    while (w < 0 && errno == EINTR);
    if (w < 0) return -1;
    // A child ended by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

pipe_reader_t *pipe_spawn(pid_t *child, char *const argv[]) { return pipe_spawn_ex(child, argv, 0); }

pipe_reader_t *pipe_spawn_ex(pid_t *child, char *const argv[], int flags) {
    *child = -1;
    int pfd[2];
    if (pipe2(pfd, O_CLOEXEC) != 0) {
        err_set_sys(MODULE, __LINE__, "#CreatePipe", "pipe_spawn");
        err_report_clear();
        return nullptr;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pfd[1], 1);
    if (flags & CP_ERR_NULL) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = argv && argv[0] ? posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ) : EINVAL;
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end has to go, or the reader would never see the end of the
    // output.
    close(pfd[1]);
    if (rc != 0) {
        close(pfd[0]);
        // A missing program is left to the caller, who finds ENOENT in errno.
        if (rc != ENOENT) {
            errno = rc;
            err_set_sys(MODULE, __LINE__, "#CreateProcess", "pipe_spawn");
            err_report_clear();
        }
        errno = rc;
        return nullptr;
    }
    auto *r = static_cast<pipe_reader_t *>(calloc(1, sizeof(pipe_reader_t)));
    if (!r) {
        close(pfd[0]);
        // The child already runs; it is reaped here because *child stays -1 and nobody else could.
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    r->fd = pfd[0];
    *child = pid;
    return r;
}

int pipe_getc(pipe_reader_t *r) {
    if (r->pos >= r->fill) {
        ssize_t n = read_some(r->fd, r->buf, CHUNK);
        if (n <= 0) return -1;
        r->pos = 0;
        r->fill = (size_t)n;
    }
    // The CR is the last byte held, so only the next read tells whether LF follows. It moves to
    // buf[0] and up to 4096 new bytes land behind it, which makes fill at most 4097.
    if (r->buf[r->pos] == '\r' && r->pos + 1 == r->fill) {
        r->buf[0] = '\r';
        ssize_t n = read_some(r->fd, r->buf + 1, CHUNK);
        r->pos = 0;
        r->fill = n > 0 ? (size_t)n + 1 : 1;
        if (n <= 0) {
            // Nothing follows, so the CR counts as itself; pos equal to fill makes the next call
            // read again.
            r->pos = 1;
            return '\r';
        }
    }
    if (r->buf[r->pos] == '\r' && r->pos + 1 < r->fill && r->buf[r->pos + 1] == '\n') r->pos++;
    return r->buf[r->pos++];
}

wordlist_t *pipe_read_words(pipe_reader_t *r, const char *tag, wordlist_t *wl) {
    int n = 0;
    auto get = [](void *ctx) { return pipe_getc(static_cast<pipe_reader_t *>(ctx)); };
    return wordlist_read_line(get, r, tag, wl, &n) < 0 ? nullptr : wl;
}

int pipe_close(pid_t child, pipe_reader_t *r) {
    if (r) {
        close(r->fd);
        free(r);
    }
    if (child < 0) return -1;
    return wait_child(child);
}

int run_child(char *const argv[], int flags) {
    fflush(stdout);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (flags & CP_ERR_NULL) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = argv && argv[0] ? posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ) : EINVAL;
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return wait_child(pid);
}

int run_quiet(char *const argv[]) {
    pid_t child;
    pipe_reader_t *r = pipe_spawn(&child, argv);
    if (!r) {
        errno = 0;
        return -1;
    }
    // Reading to the end lets the child finish writing before pipe_close shuts the pipe.
    while (pipe_getc(r) >= 0) {
    }
    errno = 0;
    return pipe_close(child, r);
}

// Meant for two calls: one without dest for the size, one to fill it. Three variables and one
// extra give 5, the NULL included. A name present in both parts appears twice, the extra one last.
int env_merge(char *const extra[], char **dest) {
    int n = 0;
    for (char **e = environ; e && *e; e++) {
        if (dest) dest[n] = *e;
        n++;
    }
    for (char *const *e = extra; e && *e; e++) {
        if (dest) dest[n] = *e;
        n++;
    }
    if (dest) dest[n] = nullptr;
    return n + 1;
}
