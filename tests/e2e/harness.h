// Helpers for end-to-end tests: a temporary installation root and real
// processes started with an argument vector.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct tclk_page_t;

namespace e2e {

// Path of a built program (build tree) or a source file (source tree).
std::string bin(const std::string &relpath);   // e.g. bin("sim/arraysim")
std::string src(const std::string &relpath);   // e.g. src("tests/fixtures/two.scn")

// A whole file as bytes; "" when it cannot be read.
std::string slurp(const std::string &path);

// A fresh KLIVM_ROOT under /tmp, removed on destruction unless KLIVM_KEEP is set.
class TempRoot {
  public:
    TempRoot();
    ~TempRoot();
    const std::string &path() const { return path_; }
    std::string file(const std::string &rel) const { return path_ + "/" + rel; }
    void write(const std::string &rel, const std::string &text) const;  // makes parent dirs
    std::string read(const std::string &rel) const;                     // "" when missing
  private:
    std::string path_;
};

struct Result {
    int status = -1;      // exit code, or 128 + signal
    std::string out, err;
};

using Env = std::map<std::string, std::string>;  // added to (or overriding) the environment

// Runs a program to its end (killed after timeout_ms) and collects its output.
Result run(const std::vector<std::string> &argv, const Env &env = {}, const std::string &stdin_text = "",
           int timeout_ms = 30000);

// A background process; killed (SIGTERM, then SIGKILL) on destruction.
class Proc {
  public:
    // in: the file standard input is read from.
    Proc(const std::vector<std::string> &argv, const Env &env = {}, const std::string &in = "/dev/null");
    ~Proc();
    pid_t pid() const { return pid_; }
    bool alive();
    int stop(int sig = 15, int timeout_ms = 5000);  // returns exit status like Result::status
    // Once it has ended: the signal that ended it, 0 when it exited (an exit
    // code of 128 + N is no signal).
    int signal() const { return signal_; }
    std::string out() const;                         // what it printed so far
    std::string err() const;
  private:
    pid_t pid_ = -1;
    int status_ = -1;
    int signal_ = 0;
    std::string name_;
    std::string outf_, errf_;
};

// Waits until pred() holds or timeout; returns pred()'s last value.
bool wait_for(const std::function<bool()> &pred, int timeout_ms = 5000);

// Runs what in a child process as another local user (uid and gid 65534, no
// supplementary groups): true when it returned true. How a test plants what
// another user could leave at a path.
bool as_other_user(const std::function<bool()> &what);
// The ground of another user's plants in root (made 0755): "shared", a
// folder every user may write (01777), and "mine", root's own (0755); their
// paths into shared and mine. False when it could not be made.
bool plant_ground(const TempRoot &root, std::string *shared, std::string *mine);

// The lines of a program's output, without their line ends; a last line
// without one counts too. skip_empty leaves the empty lines out.
std::vector<std::string> lines_of(const std::string &text, bool skip_empty = false);

// A display command's name in the root: a link to the program of that name
// (vpshow, arrguardscan, arrguardshow; arrscan for any other name), made the
// first time; its path ("" when the link cannot be made).
std::string display_link(const TempRoot &root, const std::string &name);

// The command logs (klivc_<host>...) of one log folder of the root, joined:
// KLIVM/log0 for a command of instance 0, KLIVM/log without an instance.
std::string command_log(const TempRoot &root, const std::string &dir = "KLIVM/log0");

// The words of a line, split at blanks.
std::vector<std::string> words(const std::string &line);

// The value of key=... in the first line of out that starts with prefix; "" when absent.
std::string field(const std::string &out, const std::string &prefix, const std::string &key);

// How many times what occurs in text (overlapping occurrences count).
size_t count_of(const std::string &text, const std::string &what);

// The regular files under dir (links not followed), one path a line; and
// those of them that hold what: how a test shows a secret reached no file.
std::string files_under(const std::string &dir);
std::string files_holding(const std::string &dir, const std::string &what);

// The processes whose command line starts with cmd_prefix ("" for any) and
// whose environment holds an entry that starts with env_prefix, e.g.
// "KLIVM_ROOT=/tmp/klivm-test-x" (a NUL at its end matches a whole entry):
// how a test finds what the programs it ran
// left behind.
std::vector<pid_t> pids_with_env(const std::string &cmd_prefix, const std::string &env_prefix);

// The processes below pid: its children, theirs, and so on.
std::vector<pid_t> descendants(pid_t pid);

// The tree under test installed into a temporary prefix (cmake --install),
// with the names of every installed program (installed-programs.txt).
struct Installed {
    TempRoot prefix;
    std::vector<std::string> names;
    Installed();
    std::string prog(const std::string &name) const { return prefix.file("bin/" + name); }
};

// ---- Clocks a test drives (docs/testing.md) ----------------------------------------
// In a build with -DKLIVM_TEST_CLOCK=ON the programs follow a clock page
// that the test moves: clock_env() hands it to them. Without that option
// they keep the system's clocks, and a test that needs the driven clock skips:
// by itself, as it asks for the page (clock_env(), a PageClock, a program run
// or a site that follows the simulator's clock), or at its start with
// NEED_DRIVEN_CLOCK() where it needs the clock for something else.
bool clocks_drivable();
// Ends the running test as skipped, with the reason, unless clocks_drivable():
// a GoogleTest skip, then an AssertionException, which GoogleTest takes for a
// result already reported, so the test body (or its SetUp) ends here and the
// objects it made are destroyed on the way out. For the test's own thread.
void need_driven_clock();
#define NEED_DRIVEN_CLOCK() e2e::need_driven_clock()

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void advance(int64_t ms) = 0;
    // What the programs need to follow this clock (need_driven_clock() first).
    Env clock_env() const;
  protected:
    // The page the programs follow.
    virtual std::string page() const = 0;
};

// A clock page of the test itself, for programs that run without the
// simulator; it stands still from the start.
class PageClock : public Clock {
  public:
    explicit PageClock(const TempRoot &root);
    ~PageClock() override;
    void advance(int64_t ms) override;
    int64_t elapsed() const { return now_ - start_; }   // ms moved on since it was made
  private:
    std::string page() const override { return path_; }
    std::string path_;
    int fd_ = -1;
    struct tclk_page_t *page_ = nullptr;
    int64_t now_ = 0, start_ = 0;
};

// 1 when every thread of every process is asleep in a system call (waiting
// for something), so that nothing happens until time passes.
bool all_waiting(const std::vector<pid_t> &pids);

// Moves clock on by step_ms whenever pred() does not hold and the processes
// of who() all wait (none at work, so no answer is under way that a step
// could overtake), until pred() holds or limit_ms of real time have passed;
// pred()'s last value.
// A pred() that costs (one that runs a program) is asked every `every` steps.
bool drive_until(Clock &clock, const std::function<bool()> &pred, int64_t step_ms,
                 const std::function<std::vector<pid_t>()> &who, int limit_ms = 30000, int every = 1);
// Runs a program while moving the clock on (as drive_until, with the program
// and the processes of more() as who) until it ends.
Result run_driven(Clock &clock, const std::vector<std::string> &argv, const Env &env, int64_t step_ms,
                  const std::function<std::vector<pid_t>()> &more = {}, int limit_ms = 30000);

// The control socket of a running simulator, whichever process started it:
// control lines, its counters and its clock (the page it publishes, which
// the programs of the test follow with clock_env()).
class SimCtl : public Clock {
  public:
    SimCtl(std::string ctl, std::string page) : page_(std::move(page)), ctl_(std::move(ctl)) {}
    ~SimCtl() override;
    SimCtl(const SimCtl &) = delete;
    SimCtl &operator=(const SimCtl &) = delete;
    // manual() stops the clock (for every program that follows it too),
    // advance moves it on.
    void manual();
    void advance(int64_t ms) override;
    // A control line over a kept connection (faster than arraysimctl for a
    // test that asks often): the answer's lines, the last "ok" or "err ...".
    std::string ctl_line(const std::string &line);
    // The count of what came in ("io", "blocks", "opens", "ip").
    uint64_t counter(const std::string &name);
    // The control socket, for a program the test runs itself (arraysimctl -c).
    const std::string &ctl_path() const { return ctl_; }
  protected:
    std::string page() const override { return page_; }
    std::string page_;
    std::string ctl_;
  private:
    int ctlfd_ = -1;
};

// The array simulator (sim/arraysim) on a scenario, with its device and
// control sockets in a temporary root; stopped on destruction.
class Sim : public SimCtl {
  public:
    // extra: more arguments for arraysim, e.g. {"-u", "0"} for the UDP front door.
    Sim(const TempRoot &root, const std::string &scenario, const std::vector<std::string> &extra = {});
    bool ready(int timeout_ms = 5000) const;     // both sockets are there
    int udp_port(int timeout_ms = 5000) const;   // from the "udp=N" ready line; -1 when it never came
    Result ctl(const std::string &line) const;   // arraysimctl; words split at blanks
    std::vector<std::string> log(const std::string &has) const;  // log lines that contain has
    const std::string &dev() const { return dev_; }
    Env env() const;                             // KLIVM_SIM and KLIVM_ROOT for a driver
    Proc &proc() { return *proc_; }
    pid_t pid() const { return proc_->pid(); }
    std::string err() const { return proc_->err(); }
    int stop() { return proc_->stop(); }
  private:
    const TempRoot &root_;
    std::string dev_;
    std::unique_ptr<Proc> proc_;
};

}  // namespace e2e
