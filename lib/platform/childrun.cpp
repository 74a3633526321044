// The one way the suite runs a program (see childrun.h).
#include "platform/childrun.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/outend.h"

// Runs programs with each standard stream on a pipe, a file, /dev/null or the caller's own, and
// gathers piped output in memory. child_start builds the child_t; step then does the waiting for
// child_getc, child_pump, child_end and child_run: it reads output, feeds input, notices the end
// and enforces the time bound. Once the child is reaped, after_end takes what the pipes still hold
// and closes them. child_end waits and then frees the record through child_release, so the pointer
// is dead after either. While a child_fake_t is installed, child_start takes canned answers from
// it and starts nothing.
extern char **environ;

struct child_t {
    pid_t pid = -1;
    int pidfd = -1;                   // readable once the child has ended; -1 where the system has none
    int fd[3] = {-1, -1, -1};         // our ends: 0 its input, 1 its output, 2 its error
    std::string buf[3];               // [1], [2]: read and not taken yet
    size_t pos1 = 0;                  // child_getc's place in buf[1]
    bool done[3] = {true, true, true};   // nothing more comes on the stream
    bool ended = false;               // reaped
    int status = -1;
    int term_signal = 0;
    bool timed_out = false;
    // On the clk_mono_ms scale; negative means no time bound.
    int64_t deadline = -1;
    std::string input;                // child_run: what is still to be written
    size_t in_off = 0;
    child_fake_t *fake = nullptr;     // a child of the test seam
    child_call_t *call = nullptr;
};

namespace {

// The installed test seam, or null; child_start looks here before it does anything else.
std::atomic<child_fake_t *> g_fake{nullptr};

constexpr int TICK_MS = 10;   // how often a child is looked at where no process descriptor tells its end

void close_fd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A descriptor above the standard three, so that putting one of them in
// place in the child never overwrites another.
int high_fd(int fd) {
    if (fd < 0 || fd > 2) return fd;
    // Takes the lowest free descriptor from 3 up and keeps close-on-exec set. The old one is
    // closed even when this fails, so the caller owns only the result.
    int n = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int e = errno;
    close(fd);
    errno = e;
    return n;
}

// Exit code 3 gives 3, an end by signal 9 gives 137, and anything else gives -1.
int status_of(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

std::string base_name(const std::string &p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

const std::string &program_of(const child_spec_t &spec) {
    // The function returns a reference, so the empty case needs a string that outlives the call.
    static const std::string none;
    if (!spec.program.empty()) return spec.program;
    return spec.argv.empty() ? none : spec.argv[0];
}

// A write to a pipe whose reader is gone gives EPIPE, never SIGPIPE: the
// signal is held back in this thread and, when the write raised it, taken.
ssize_t write_nosig(int fd, const void *p, size_t n) {
    sigset_t pipe_set, old, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigpending(&pending);
    // A SIGPIPE that was already pending before the write is not ours and must stay pending.
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    ssize_t w = write(fd, p, n);
    int e = errno;
    if (w < 0 && e == EPIPE && !was_pending) {
        struct timespec zero = {0, 0};
        // Taken while still blocked: once the old mask is back, the signal would be delivered. The
        // zero timeout keeps this from waiting.
        while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = e;
    return w;
}

// Reaps the child when it has ended: true once it has.
bool reap(child_t *c, bool block) {
    if (c->ended) return true;
    int st = 0;
    pid_t w;
    while ((w = waitpid(c->pid, &st, block ? 0 : WNOHANG)) < 0 && errno == EINTR) clk_stop_check();
    if (w == 0) return false;
    // A failed waitpid also counts as ended, with status -1, so that loops waiting for ended
    // cannot run forever.
    c->status = w == c->pid ? status_of(st) : -1;
    c->term_signal = w == c->pid && WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    c->ended = true;
    close_fd(c->pidfd);
    return true;
}

// Past the time bound: the child is killed and reaped.
bool past_bound(child_t *c) {
    if (c->ended || c->deadline < 0 || clk_mono_ms() < c->deadline) return false;
    // The child has not been reaped yet, so its pid cannot have passed to another process. The
    // blocking reap that follows collects it.
    kill(c->pid, SIGKILL);
    c->timed_out = true;
    reap(c, true);
    return true;
}

// Reads what waits on an output pipe; at most limit bytes (negative: until
// nothing waits). The end of the pipe, or a failure, closes it.
bool read_pipe(child_t *c, int s, long limit) {
    char tmp[65536];
    bool got = false;
    while (c->fd[s] >= 0 && limit != 0) {
        // One read takes at most 65536 bytes; a positive limit shrinks with each read until it
        // reaches 0 and ends the loop.
        size_t want = limit < 0 || limit > (long)sizeof tmp ? sizeof tmp : (size_t)limit;
        ssize_t n = read(c->fd[s], tmp, want);
        if (n > 0) {
            c->buf[s].append(tmp, (size_t)n);
            got = true;
            if (limit > 0) limit -= n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The pipe is empty but still open, so it is neither closed nor marked done.
        if (n < 0 && errno == EAGAIN) break;
        close_fd(c->fd[s]);
        c->done[s] = true;
    }
    return got;
}

// Once the child has ended: what it wrote is read, and no more is waited
// for (a program it left behind may hold the pipes open).
bool after_end(child_t *c) {
    close_fd(c->fd[0]);
    bool got = false;
    for (int s = 1; s <= 2; s++) {
        if (c->fd[s] < 0) continue;
        int avail = 0;
        // FIONREAD tells how much waits right now, and only that much is read. A surviving program
        // that keeps writing therefore cannot hold this loop.
        if (ioctl(c->fd[s], FIONREAD, &avail) == 0 && avail > 0) got = read_pipe(c, s, avail) || got;
        close_fd(c->fd[s]);
        c->done[s] = true;
    }
    return got;
}

// Writes what can go of child_run's input without waiting.
void feed(child_t *c) {
    while (c->fd[0] >= 0 && c->in_off < c->input.size()) {
        ssize_t w = write_nosig(c->fd[0], c->input.data() + c->in_off, c->input.size() - c->in_off);
        if (w > 0) {
            c->in_off += (size_t)w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        // The pipe is full; in_off keeps the place and step calls again when poll reports room.
        if (w < 0 && errno == EAGAIN) return;
        break;   // it closed its input: the rest is dropped
    }
    // Reached when all is written or the write failed. Closing our end is what gives the child its
    // end of input.
    close_fd(c->fd[0]);
}

// One wait on the child: its pipes, its input, its end, its time bound. 1
// when output arrived.
int step(child_t *c, int wait_ms) {
    // A canned child has its whole output in the buffers from the start, so there is nothing to
    // wait for.
    if (c->fake) return 0;
    if (c->ended || past_bound(c)) return after_end(c) ? 1 : 0;
    struct pollfd fds[4];
    // who[i] names what fds[i] watches: 0 to 2 the streams, 3 the process descriptor.
    int who[4], n = 0;
    for (int s = 1; s <= 2; s++)
        if (c->fd[s] >= 0) {
            fds[n] = {c->fd[s], POLLIN, 0};
            who[n++] = s;
        }
    if (c->fd[0] >= 0 && c->in_off < c->input.size()) {
        fds[n] = {c->fd[0], POLLOUT, 0};
        who[n++] = 0;
    }
    if (c->pidfd >= 0) {
        fds[n] = {c->pidfd, POLLIN, 0};
        who[n++] = 3;
    }
    int timeout = wait_ms;
    if (c->deadline >= 0) {
        int64_t left = c->deadline - clk_mono_ms();
        if (left < 0) left = 0;
        // The wait never runs past the time bound: with wait_ms -1 and 250 ms left, poll gets 250.
        if (timeout < 0 || left < timeout) timeout = (int)left;
    }
    // Without a process descriptor poll cannot see the child end, so the wait is cut to 10 ms and
    // reap looks after each one.
    if (c->pidfd < 0 && (timeout < 0 || timeout > TICK_MS)) timeout = TICK_MS;
    int r = clk_poll(fds, (nfds_t)n, timeout);
    bool got = false, child_done = false;
    for (int i = 0; r > 0 && i < n; i++) {
        if (!fds[i].revents) continue;
        if (who[i] == 3) child_done = true;
        else if (who[i] == 0) feed(c);
        else got = read_pipe(c, who[i], -1) || got;
    }
    if (child_done || c->pidfd < 0) reap(c, false);
    // Checked again after the wait, so an end or a passed bound is dealt with in the same step and
    // the last output is in the buffers when step returns.
    if (c->ended || past_bound(c)) got = after_end(c) || got;
    return got ? 1 : 0;
}

void set_nonblock(int fd) {
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The caller's environment with the spec's entries over it.
std::vector<char *> child_env(const std::vector<std::string> &add) {
    std::vector<char *> v;
    // Compares the whole name up to "=": an added "AB=1" replaces "AB=0" but leaves "ABC=0" alone.
    auto named = [](const char *entry, const std::string &a) {
        size_t len = a.find('=');
        if (len == std::string::npos) len = a.size();
        return strncmp(entry, a.c_str(), len) == 0 && entry[len] == '=';
    };
    for (char **e = environ; e && *e; e++) {
        bool replaced = false;
        for (const auto &a : add) replaced = replaced || named(*e, a);
        if (!replaced) v.push_back(*e);
    }
    for (const auto &a : add)
        if (a.find('=') != std::string::npos) v.push_back(const_cast<char *>(a.c_str()));
    // The vector points into environ and into the strings of add; both must stay unchanged until
    // the child is started.
    v.push_back(nullptr);
    return v;
}

// Canned output goes where the stream would have taken the child's.
void deliver(child_t *c, int s, const child_stream_t &to, const std::string &text) {
    switch (to.kind) {
    case child_io_t::PIPE: c->buf[s] = text; break;
    case child_io_t::INHERIT:
        // Text this process has buffered must come out before the canned text, which bypasses
        // stdio.
        fflush(s == 1 ? stdout : stderr);
        for (size_t off = 0; off < text.size();) {
            ssize_t w = write(s, text.data() + off, text.size() - off);
            if (w <= 0 && errno != EINTR) break;
            if (w > 0) off += (size_t)w;
        }
        break;
    case child_io_t::FILE:
        // Appends or truncates as child_start does for a real child; the "e" sets close-on-exec.
        if (FILE *f = fopen(to.path.c_str(), to.append ? "ae" : "we")) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        break;
    case child_io_t::NUL: break;
    }
}

child_t *start_fake(child_fake_t *f, const child_spec_t &spec, child_result_t *res) {
    child_call_t *call = nullptr;
    child_canned_t a = f->take(spec, &call);
    if (a.start_errno != 0) {
        res->start_errno = a.start_errno;
        res->start_what = program_of(spec);
        return nullptr;
    }
    auto *c = new child_t;
    c->fake = f;
    c->call = call;
    // Born ended, with its streams marked done by default: child_end does not wait, and child_getc
    // gives -1 after the canned text.
    c->ended = true;
    c->status = a.status;
    deliver(c, 1, spec.out, a.out);
    deliver(c, 2, spec.err, a.err);
    return c;
}

}  // namespace

child_t *child_start(const child_spec_t &spec, child_result_t *res) {
    child_result_t scratch;
    if (!res) res = &scratch;
    *res = child_result_t{};
    // The fake answers before argv is checked or a descriptor opened.
    if (child_fake_t *f = g_fake.load()) return start_fake(f, spec, res);

    const std::string &program = program_of(spec);
    // theirs are the ends the child gets, ours the ends kept here; -1 in theirs means the stream
    // is inherited.
    int theirs[3] = {-1, -1, -1}, ours[3] = {-1, -1, -1};
    // The single way out on failure: it closes whatever has been opened so far, and a zero error
    // becomes EINVAL so that start_errno shows a failure.
    auto fail = [&](int e, const std::string &what) -> child_t * {
        for (int i = 0; i < 3; i++) {
            close_fd(theirs[i]);
            close_fd(ours[i]);
        }
        res->start_errno = e ? e : EINVAL;
        res->start_what = what;
        return nullptr;
    };
    if (spec.argv.empty() || program.empty()) return fail(EINVAL, program);
    const child_stream_t *streams[3] = {&spec.in, &spec.out, &spec.err};
    for (int i = 0; i < 3; i++) {
        const child_stream_t &s = *streams[i];
        switch (s.kind) {
        case child_io_t::INHERIT: break;
        case child_io_t::PIPE: {
            int p[2];
            if (pipe2(p, O_CLOEXEC) != 0) return fail(errno, "pipe");
            p[0] = high_fd(p[0]);
            p[1] = high_fd(p[1]);
            // Both ends are stored before they are checked, so fail closes the one that survived
            // when moving the other went wrong.
            theirs[i] = i == 0 ? p[0] : p[1];
            ours[i] = i == 0 ? p[1] : p[0];
            if (p[0] < 0 || p[1] < 0) return fail(errno, "pipe");
            break;
        }
        case child_io_t::FILE:
        case child_io_t::NUL: {
            const char *path = s.kind == child_io_t::NUL ? "/dev/null" : s.path.c_str();
            // Input is opened for reading only. An output file is created when missing, then
            // appended to or emptied; /dev/null needs neither.
            int flags = i == 0 ? O_RDONLY : O_WRONLY | (s.kind == child_io_t::NUL ? 0 : O_CREAT | (s.append ? O_APPEND : O_TRUNC));
            theirs[i] = high_fd(open(path, flags | O_CLOEXEC, 0666));
            if (theirs[i] < 0) return fail(errno, path);
            break;
        }
        }
    }
    std::vector<char *> argv;
    for (const auto &a : spec.argv) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp = child_env(spec.env);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int i = 0; i < 3; i++)
        if (theirs[i] >= 0) posix_spawn_file_actions_adddup2(&fa, theirs[i], i);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);   // a caller that blocks signals does not pass that on
    posix_spawnattr_setflags(&attr, (short)(POSIX_SPAWN_SETSIGMASK | (spec.new_session ? POSIX_SPAWN_SETSID : 0)));
    // What this process wrote before comes before what the child writes.
    out_flush();
    fflush(stderr);
    pid_t pid = -1;
    // A name with a slash is taken as a path as it stands; only a bare name is looked up on PATH.
    bool search = spec.search_path && program.find('/') == std::string::npos;
    int rc = search ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data())
                    : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // As long as this process held the child's ends, its output pipes would never report their
    // end.
    for (int i = 0; i < 3; i++) close_fd(theirs[i]);
    if (rc != 0) return fail(rc, program);

    auto *c = new child_t;
    c->pid = pid;
#ifdef SYS_pidfd_open
    // A failed call leaves -1 here, and step then falls back to looking every TICK_MS.
    c->pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
#endif
    for (int i = 0; i < 3; i++) c->fd[i] = ours[i];
    for (int s = 1; s <= 2; s++) {
        c->done[s] = ours[s] < 0;
        // read_pipe reads until EAGAIN, so an output end that blocked would stall step. The input
        // end stays blocking here; child_run changes its own.
        set_nonblock(ours[s]);
    }
    c->done[0] = ours[0] < 0;
    if (spec.timeout_ms >= 0) c->deadline = clk_mono_ms() + spec.timeout_ms;
    return c;
}

pid_t child_pid(const child_t *c) { return c->fake ? -1 : c->pid; }

// Returns 0 once all n bytes are written, or -1 with errno; part of the data may have gone by
// then. It reads no output while it waits for room.
int child_write(child_t *c, const void *data, size_t n) {
    if (c->fake) {
        c->fake->add_input(c->call, data, n);
        return 0;
    }
    if (c->fd[0] < 0) {
        errno = EPIPE;
        return -1;
    }
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = write_nosig(c->fd[0], p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            // Only a non-blocking input end gets here: wait up to 10 ms for room, then try again.
            struct pollfd pf = {c->fd[0], POLLOUT, 0};
            clk_poll(&pf, 1, TICK_MS);
            continue;
        }
        if (w <= 0) return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

void child_close_input(child_t *c) { close_fd(c->fd[0]); }

int child_pump(child_t *c, int wait_ms) { return step(c, wait_ms); }

// Gives the live buffer, not a copy: the caller removes what it has used. Any stream number but 2
// means standard output.
std::string &child_pending(child_t *c, int stream) {
    int s = stream == 2 ? 2 : 1;
    // Characters child_getc has already handed out are cut off first, so they are not seen twice.
    if (s == 1 && c->pos1 > 0) {
        c->buf[1].erase(0, c->pos1);
        c->pos1 = 0;
    }
    return c->buf[s];
}

// True means that nothing more will arrive; the buffer may still hold text that has not been
// taken.
bool child_drained(const child_t *c, int stream) { return c->done[stream == 2 ? 2 : 1]; }

// CR LF comes out as one LF and a lone CR as itself, also when the two bytes arrive in separate
// reads. Gives -1 once the stream is done and the buffer used up.
int child_getc(child_t *c) {
    for (;;) {
        std::string &b = c->buf[1];
        if (c->pos1 < b.size()) {
            unsigned char ch = (unsigned char)b[c->pos1];
            if (ch == '\r') {
                if (c->pos1 + 1 >= b.size() && !c->done[1]) {   // what follows decides
                    step(c, -1);
                    continue;
                }
                if (c->pos1 + 1 < b.size() && b[c->pos1 + 1] == '\n') {
                    c->pos1 += 2;
                    return '\n';
                }
            }
            c->pos1++;
            return ch;
        }
        // Everything held has been handed out; emptying the buffer here keeps it from growing with
        // the whole output.
        b.clear();
        c->pos1 = 0;
        if (c->done[1]) return -1;
        step(c, -1);
    }
}

wordlist_t *child_read_words(child_t *c, const char *tag, wordlist_t *wl) {
    int n = 0;
    auto get = [](void *ctx) { return child_getc(static_cast<child_t *>(ctx)); };
    return wordlist_read_line(get, c, tag, wl, &n) < 0 ? nullptr : wl;
}

// Does not wait for the child to end by itself, but one past its time bound is killed and reaped
// here. It reads no output.
int child_poll(child_t *c) {
    if (!c->ended && !past_bound(c)) reap(c, false);
    return c->ended ? c->status : CHILD_RUNNING;
}

// Text already read stays in the buffers. A child that writes later gets a broken pipe, unless
// another process still holds a reading end.
void child_close_output(child_t *c) {
    for (int s = 1; s <= 2; s++) {
        close_fd(c->fd[s]);
        c->done[s] = true;
    }
}

int child_end(child_t *c, child_result_t *res) {
    child_close_input(c);
    // Output is still read while waiting and then thrown away, so the child cannot hang on a full
    // pipe. Callers that want the text take it first.
    while (!c->ended) {
        step(c, -1);
        c->buf[1].clear();
        c->buf[2].clear();
        c->pos1 = 0;
    }
    after_end(c);
    // Copied out because child_release frees the record before the return.
    int status = c->status;
    if (res) {
        res->status = status;
        res->term_signal = c->term_signal;
        res->timed_out = c->timed_out;
    }
    child_release(c);
    return status;
}

// Accepts null. It only closes descriptors and frees the record; a child still running is neither
// killed nor waited for.
void child_release(child_t *c) {
    if (!c) return;
    for (int i = 0; i < 3; i++) close_fd(c->fd[i]);
    close_fd(c->pidfd);
    // What it was given to read may be the answer to a login prompt.
    std::fill(c->input.begin(), c->input.end(), '\0');
    delete c;
}

child_result_t child_run(const child_spec_t &spec) {
    child_result_t r;
    child_t *c = child_start(spec, &r);
    // The program did not start; r already holds start_errno and start_what.
    if (!c) return r;
    if (c->fake) {
        c->fake->add_input(c->call, spec.input.data(), spec.input.size());
    } else {
        c->input = spec.input;
        // With a non-blocking input end, step can alternate between feeding and reading. A child
        // that prints a lot before it has read all its input then cannot deadlock with us.
        set_nonblock(c->fd[0]);
        // No input at all: closing at once gives the child its end of input, as feed would
        // otherwise never be called.
        if (c->input.empty()) close_fd(c->fd[0]);
        while (!c->ended && (!c->done[1] || !c->done[2] || c->fd[0] >= 0)) step(c, -1);
    }
    // Taken before child_end, which empties the buffers and frees the record.
    r.out = std::move(c->buf[1]);
    r.err = std::move(c->buf[2]);
    child_end(c, &r);
    return r;
}

// Splits each line that ends in LF into words, with the tag as word 0: "a  b" with tag "t" and a
// space as separator gives t, a, b. An empty line gives the tag alone, and text after the last LF
// is dropped.
std::vector<std::vector<std::string>> child_words(const std::string &text, const char *tag, const char *seps) {
    std::vector<std::vector<std::string>> lines;
    size_t at = 0;
    for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) {
        std::vector<std::string> words{tag ? tag : ""};
        size_t i = at;
        while (i < lf) {
            size_t b = text.find_first_not_of(seps, i);
            if (b == std::string::npos || b >= lf) break;
            size_t e = text.find_first_of(seps, b);
            // The search runs over the whole text, so a separator found in a later line is pulled
            // back to this line's end.
            if (e == std::string::npos || e > lf) e = lf;
            words.push_back(text.substr(b, e - b));
            i = e;
        }
        lines.push_back(std::move(words));
    }
    return lines;
}

// ---- Test seam ---------------------------------------------------------------

child_fake_t::child_fake_t() { g_fake.store(this); }

child_fake_t::~child_fake_t() {
    child_fake_t *me = this;
    // Clears the seam only if it still points to this object; a fake installed later stays in
    // place.
    g_fake.compare_exchange_strong(me, nullptr);
}

// Answers for one program queue up in the order given; prog must be the bare name, since take
// looks up names without their directory.
void child_fake_t::answer(const std::string &prog, const child_canned_t &a) {
    std::lock_guard<std::mutex> lk(mtx_);
    answers_[prog].push_back(a);
}

child_canned_t child_fake_t::take(const child_spec_t &spec, child_call_t **call) {
    std::lock_guard<std::mutex> lk(mtx_);
    // The call is recorded before an answer is looked for, so one that finds none shows up as
    // well.
    calls.push_back({spec.argv, program_of(spec), spec.env, {}, spec.timeout_ms});
    *call = &calls.back();
    // The program's name is tried first, then argv[0], both without directory: "/opt/x/tool" looks
    // for "tool".
    for (const std::string &name : {base_name(program_of(spec)), spec.argv.empty() ? std::string() : base_name(spec.argv[0])}) {
        auto it = answers_.find(name);
        if (it == answers_.end() || it->second.empty()) continue;
        child_canned_t a = it->second.front();
        // The last answer is kept and repeats: with A and B queued, three calls get A, B, B.
        if (it->second.size() > 1) it->second.pop_front();
        return a;
    }
    child_canned_t none;
    // A program without an answer behaves like one that does not exist.
    none.start_errno = ENOENT;
    return none;
}

void child_fake_t::add_input(child_call_t *call, const void *data, size_t n) {
    std::lock_guard<std::mutex> lk(mtx_);
    if (call) call->input.append(static_cast<const char *>(data), n);
}
