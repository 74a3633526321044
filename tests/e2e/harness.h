// Helpers for end-to-end tests: a temporary installation root and real
// processes started with an argument vector.
#pragma once
#include <sys/types.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// Path of a built program (build tree) or a source file (source tree).
std::string bin(const std::string &relpath);   // e.g. bin("sim/arraysim")
std::string src(const std::string &relpath);   // e.g. src("tests/fixtures/two.scn")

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
    Proc(const std::vector<std::string> &argv, const Env &env = {});
    ~Proc();
    pid_t pid() const { return pid_; }
    bool alive();
    int stop(int sig = 15, int timeout_ms = 5000);  // returns exit status like Result::status
    std::string out() const;                         // what it printed so far
    std::string err() const;
  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outf_, errf_;
};

// Waits until pred() holds or timeout; returns pred()'s last value.
bool wait_for(const std::function<bool()> &pred, int timeout_ms = 5000);

}  // namespace e2e
