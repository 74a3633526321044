// The simulator's request log: every command it received, numbered. The last
// kKeep entries stay in memory (the "log" control command); when a file is
// named, every entry is appended to it as well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

class Log {
  public:
    static constexpr size_t kKeep = 10000;
    ~Log();
    // Adds "<n> <line>".
    void add(const std::string &line);
    // Adds "<n> <text>" with the bytes p[0..n) in hex at offset 'at' of text,
    // and 'mid' between the hex of the first 'split' bytes and the rest
    // (none when mid is null). The same line as add() of the text built in
    // full, but the hex is only spelled out when the line is read: a busy
    // simulator logs every command block and mostly no one asks.
    void add_hex(const std::string &text, size_t at, const uint8_t *p, size_t n, size_t split = 0,
                 const char *mid = nullptr);
    // The kept entries, oldest first.
    std::vector<std::string> lines() const;
    void clear() { entries_.clear(); }   // numbering goes on
    // Appends every later entry to path (created with mode 0600 when new);
    // false with err set when it cannot be opened.
    bool to_file(const std::string &path, std::string &err);
    void no_file();
    const std::string &file() const { return path_; }

  private:
    struct Entry {
        uint64_t seq = 0;
        std::string text;              // the line, or the text around its bytes
        std::vector<uint8_t> bytes;    // shown in hex at 'at' of text
        size_t at = std::string::npos; // npos: text is the whole line
        size_t split = 0;
        const char *mid = nullptr;
    };
    Entry &next();                     // the entry to fill, numbered
    void keep(Entry &e);               // written to the file when one is named
    static void format(const Entry &e, std::string &out);

    std::deque<Entry> entries_;
    uint64_t seq_ = 0;
    int fd_ = -1;
    std::string path_;
};

}  // namespace sim
