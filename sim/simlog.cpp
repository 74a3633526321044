// The simulator's request log.
#include "simlog.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace sim {

Log::~Log() { no_file(); }

void Log::add(const std::string &line) {
    // The oldest kept line gives its buffer to the new one: a busy simulator
    // logs every command block, and the lines come and go at that rate.
    std::string l;
    if (lines_.size() >= kKeep) {
        l = std::move(lines_.front());
        lines_.pop_front();
        l.clear();
    }
    char num[24];
    const int nn = snprintf(num, sizeof num, "%llu ", (unsigned long long)++seq_);
    l.reserve(size_t(nn) + line.size() + 1);
    l.append(num, size_t(nn));
    l += line;
    if (fd_ >= 0) {
        l += '\n';
        size_t off = 0;
        while (off < l.size()) {
            ssize_t n = write(fd_, l.data() + off, l.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            off += size_t(n);
        }
        l.pop_back();
    }
    lines_.push_back(std::move(l));
}

bool Log::to_file(const std::string &path, std::string &err) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        err = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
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
