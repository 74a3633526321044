// The simulator's request log.
#include "simlog.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace sim {

Log::~Log() { no_file(); }

void Log::add(const std::string &line) {
    std::string l = std::to_string(++seq_) + " " + line;
    if (fd_ >= 0) {
        std::string f = l + "\n";
        size_t off = 0;
        while (off < f.size()) {
            ssize_t n = write(fd_, f.data() + off, f.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            off += size_t(n);
        }
    }
    if (lines_.size() >= kKeep) lines_.pop_front();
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
