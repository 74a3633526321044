// The one way the suite runs a program (module "childrun"): an argument
// vector, never a shell string; the environment to add; each standard stream
// inherited, on a pipe, from or to a file, or on /dev/null; a time bound; the
// exit status (128 + the signal that ended it); and a start that failed told
// apart from any exit status. A caller that means a shell says so and runs
// "/bin/sh" "-c" <text> through it like any other program.
//
// Two ways to use it:
// - child_run: start, feed the input, collect what it writes, wait; the
//   result holds the status and the output (child_words splits it into
//   lines of words, as a table is read by word position);
// - child_start and the calls on a child_t, for a caller that talks with the
//   child while it runs (a login relay, a line reader), then child_end.
//
// Reading ends when a pipe ends or when the child itself has ended (what it
// wrote before is read): a daemon it left behind holding the pipe never
// keeps the caller waiting. No errors are reported here: the caller reports
// start_errno (and start_what) in its own words.
//
// Test seam: while a child_fake_t lives no program is started; every start is
// recorded and answered with canned output and status (see the end).
#pragma once
#include <sys/types.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wordlist.h"

// Where one standard stream of the child goes.
enum class child_io_t { INHERIT, PIPE, FILE, NUL };

struct child_stream_t {
    child_io_t kind = child_io_t::INHERIT;
    std::string path;     // FILE: the file; as output it is created, or emptied
    bool append = false;  // FILE as output: written at its end, the file kept
};
inline child_stream_t child_pipe() { return {child_io_t::PIPE, {}, false}; }
inline child_stream_t child_null() { return {child_io_t::NUL, {}, false}; }
inline child_stream_t child_file(const std::string &path, bool append = false) {
    return {child_io_t::FILE, path, append};
}

struct child_spec_t {
    std::vector<std::string> argv;   // word 0 is the name the child sees
    std::string program;             // the file run; empty: argv[0]
    bool search_path = false;        // a program without '/' is looked up along PATH
                                     // (otherwise it is taken as given, never searched)
    std::vector<std::string> env;    // "NAME=value" set for the child over this process's
                                     // environment; "NAME" alone removes NAME
    child_stream_t in, out, err;     // standard input, output and error
    std::string input;               // child_run: written to a piped standard input, then closed
                                     // (the runner's copy is wiped once the child has ended)
    int timeout_ms = -1;             // time bound from the start (clk_mono_ms); past it the
                                     // child is killed (SIGKILL); negative: none
    bool new_session = false;        // a session of its own (a daemon)
};

struct child_result_t {
    int start_errno = 0;     // not 0: nothing ran; why (errno), and status stays -1
    std::string start_what;  // what could not be had: the program, a stream's file, "pipe"
    int status = -1;         // the exit status, 128 + the signal that ended it
    int term_signal = 0;     // the signal that ended it, 0 when it exited
    bool timed_out = false;  // killed at the time bound (status 128 + SIGKILL)
    std::string out, err;    // what it wrote to piped standard output and error (child_run)
    bool started() const { return start_errno == 0; }
};

// Runs the child to its end: its input written, its piped output collected.
child_result_t child_run(const child_spec_t &spec);

// The lines of a child's output as words, as the suite's line readers give
// them: word 0 the tag, so that word k is the k-th word of the line; words
// are split at any character of seps (runs of them count as one); a last line
// without a line feed is not returned.
std::vector<std::vector<std::string>> child_words(const std::string &text, const char *tag,
                                                  const char *seps = " \t\r");

// ---- A child the caller talks with ------------------------------------------

struct child_t;
constexpr int CHILD_RUNNING = -2;   // not a result code: child_wait's answer while the child runs

// Starts the child: null when it could not start (*res then says why; res
// may be null).
child_t *child_start(const child_spec_t &spec, child_result_t *res);
// Its process id (-1 for a child of the test seam).
pid_t child_pid(const child_t *c);

// Writes all of data to its piped standard input: 0, or -1 with errno (EPIPE
// when it closed its input; no SIGPIPE reaches the caller).
int child_write(child_t *c, const void *data, size_t n);
void child_close_input(child_t *c);

// Moves what has arrived on its piped output and error into memory, waiting
// at most wait_ms (negative: until something arrives, a pipe ends or the child
// ends). 1 when anything was read, else 0.
int child_pump(child_t *c, int wait_ms);
// What was read from stream 1 (output) or 2 (error) and not taken yet; the
// caller takes from it by erasing.
std::string &child_pending(child_t *c, int stream);
// True once nothing more can come on the stream (its pipe ended, or the child
// ended and what it had written was read).
bool child_drained(const child_t *c, int stream);

// The next character of its output (0..255, CR LF as LF), -1 at the end.
int child_getc(child_t *c);
// The next line of its output as words into wl (as wordlist_read_line: word 0
// the tag, 99 words and 25598 characters at most, the rest of a longer line is
// the next one); NULL at the end (a last line without a line feed is not
// returned).
wordlist_t *child_read_words(child_t *c, const char *tag, wordlist_t *wl);

// Its exit status once it has ended, CHILD_RUNNING while it runs (past its
// time bound it is killed and the status returned).
int child_poll(child_t *c);
// Closes this end of its output and error pipes: what it writes from now on
// fails (EPIPE).
void child_close_output(child_t *c);
// Closes its input, reads and drops what it still writes, waits for it
// (within its time bound) and frees the handle: its exit status. res, when
// given, gets the status, the signal and whether the time bound ended it.
int child_end(child_t *c, child_result_t *res = nullptr);
// Frees the handle without waiting: the child runs on (the caller may wait
// for its process id).
void child_release(child_t *c);

// ---- Test seam ---------------------------------------------------------------

// One start as the seam saw it.
struct child_call_t {
    std::vector<std::string> argv;
    std::string program;             // the file that would have run
    std::vector<std::string> env;    // the entries added
    std::string input;               // what was written to its standard input
    int timeout_ms = -1;
};

// The answer to one start.
struct child_canned_t {
    int start_errno = 0;       // not 0: the start fails with this error
    int status = 0;            // its exit status
    std::string out, err;      // what it writes (to a pipe, a file, the caller's own streams)
};

// While one lives, child_run and child_start start nothing: each start is
// appended to calls and answered from the answers given for its program (the
// base name of the program file or of argv[0]), in order, the last one
// repeated; a program without answers fails to start with ENOENT.
class child_fake_t {
  public:
    child_fake_t();
    ~child_fake_t();
    child_fake_t(const child_fake_t &) = delete;
    child_fake_t &operator=(const child_fake_t &) = delete;

    void answer(const std::string &prog, const child_canned_t &a);
    std::deque<child_call_t> calls;

    // Used by the runner.
    child_canned_t take(const child_spec_t &spec, child_call_t **call);
    void add_input(child_call_t *call, const void *data, size_t n);

  private:
    std::mutex mtx_;
    std::map<std::string, std::deque<child_canned_t>> answers_;
};
