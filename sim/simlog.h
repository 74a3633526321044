// The simulator's request log: every command it received, numbered. The last
// kKeep entries stay in memory (the "log" control command); when a file is
// named, every entry is appended to it as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace sim {

class Log {
  public:
    static constexpr size_t kKeep = 10000;
    ~Log();
    // Adds "<n> <line>".
    void add(const std::string &line);
    const std::deque<std::string> &lines() const { return lines_; }
    void clear() { lines_.clear(); }   // numbering goes on
    // Appends every later entry to path (created with mode 0600 when new);
    // false with err set when it cannot be opened.
    bool to_file(const std::string &path, std::string &err);
    void no_file();
    const std::string &file() const { return path_; }

  private:
    std::deque<std::string> lines_;
    uint64_t seq_ = 0;
    int fd_ = -1;
    std::string path_;
};

}  // namespace sim
