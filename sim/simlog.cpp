// The simulator's request log.
#include "simlog.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model.h"
#include "simfile.h"

namespace sim {

// Keeps numbered entries in memory and copies each one to a file while a descriptor is open. Both
// ways of adding take a slot from next(), fill it and pass it to keep(), which writes it out at
// once; lines() spells the kept entries out later. Both readers go through format(), so the file
// and the memory show the same text.
Log::~Log() { no_file(); }

Log::Entry &Log::next() {
    // The oldest kept entry gives its buffers to the new one: a busy
    // simulator logs every command block, and the entries come and go at
    // that rate.
    if (entries_.size() >= kKeep) {
        // The moved entry brings its allocated buffers along, and the emptied front is then
        // dropped, so the count stays at kKeep.
        entries_.push_back(std::move(entries_.front()));
        entries_.pop_front();
    } else {
        entries_.emplace_back();
    }
    Entry &e = entries_.back();
    e.seq = ++seq_;
    e.text.clear();
    e.bytes.clear();
    // A recycled entry still holds its old position, split and middle text. add() sets only the
    // text, so without this reset a plain line would be formatted as a hex one.
    e.at = std::string::npos;
    e.split = 0;
    e.mid = nullptr;
    return e;
}

void Log::format(const Entry &e, std::string &out) {
    char num[24];
    const int nn = snprintf(num, sizeof num, "%llu ", (unsigned long long)e.seq);
    out.clear();
    if (e.at == std::string::npos) {
        out.reserve(size_t(nn) + e.text.size() + 1);
        out.append(num, size_t(nn));
        out += e.text;
        return;
    }
    const size_t mid = e.mid ? strlen(e.mid) : 0;
    out.reserve(size_t(nn) + e.text.size() + 2 * e.bytes.size() + mid + 1);
    out.append(num, size_t(nn));
    out.append(e.text, 0, e.at);
    // With 16 bytes and a split of 4, 4 bytes come before mid and 12 after. A split past the end
    // is cut to n, and without mid the second run is empty.
    const size_t n = e.bytes.size(), first = e.mid ? std::min(e.split, n) : n;
    append_hex(out, e.bytes.data(), first);
    if (e.mid) out.append(e.mid, mid);
    append_hex(out, e.bytes.data() + first, n - first);
    out.append(e.text, e.at, std::string::npos);
}

void Log::keep(Entry &e) {
    if (fd_ < 0) return;
    std::string l;
    format(e, l);
    l += '\n';
    size_t off = 0;
    while (off < l.size()) {
        ssize_t n = write(fd_, l.data() + off, l.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += size_t(n);
    }
}

void Log::add(const std::string &line) {
    Entry &e = next();
    e.text = line;
    keep(e);
}

void Log::add_hex(const std::string &text, size_t at, const uint8_t *p, size_t n, size_t split, const char *mid) {
    Entry &e = next();
    e.text = text;
    // Clamping also turns npos into the end of the text, as npos would mark the entry as having no
    // bytes.
    e.at = at < text.size() ? at : text.size();
    e.bytes.assign(p, p + n);
    e.split = split;
    // Only the pointer is stored, so mid must outlive the entry; a string literal does.
    e.mid = mid;
    keep(e);
}

std::vector<std::string> Log::lines() const {
    std::vector<std::string> v(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) format(entries_[i], v[i]);
    return v;
}

bool Log::to_file(const std::string &path, std::string &err) {
    // The new file is opened before the old one is closed, so a failed open leaves logging as it
    // was.
    const int fd = sfile::open_append(path, 0600, err);
    if (fd < 0) return false;
    no_file();
    fd_ = fd;
    path_ = path;
    return true;
}

void Log::no_file() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    path_.clear();
}

}  // namespace sim
