// Host-side client of the array simulator's device socket (see simdev.h).
#include "platform/simdev.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int connect_sim(const char *path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof a.sun_path) { errno = ENAMETOOLONG; return -1; }
    strcpy(a.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, (sockaddr *)&a, sizeof a) < 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Idle connections to the simulators, by device socket path. A caller takes
// one (or connects anew), runs its exchange and puts it back; so threads never
// share a connection and a process keeps one per simulator while it works
// alone. A child process drops what it inherited.
struct pool_t {
    std::mutex mu;
    pid_t pid = 0;
    std::map<std::string, std::vector<int>> idle;
};

pool_t &pool() {
    static pool_t *p = new pool_t;  // kept past exit: other threads may still run exchanges
    return *p;
}

// An idle connection whose peer has closed it (or that holds stray bytes) is
// of no use: the next request would be lost or answered out of turn.
bool still_usable(int fd) {
    pollfd pf{fd, POLLIN, 0};
    int r;
    do r = poll(&pf, 1, 0);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

// A connection to the simulator at path: an idle one when there is one
// (*reused = true), else a new one; -1 with errno.
int take(const char *path, bool *reused) {
    pool_t &p = pool();
    {
        std::lock_guard<std::mutex> g(p.mu);
        if (p.pid != getpid()) {
            p.idle.clear();  // the parent's connections: left to the parent
            p.pid = getpid();
        }
        auto it = p.idle.find(path);
        while (it != p.idle.end() && !it->second.empty()) {
            int fd = it->second.back();
            it->second.pop_back();
            if (still_usable(fd)) {
                *reused = true;
                return fd;
            }
            close(fd);
        }
    }
    *reused = false;
    return connect_sim(path);
}

void give_back(const char *path, int fd) {
    pool_t &p = pool();
    std::lock_guard<std::mutex> g(p.mu);
    if (p.pid != getpid()) {
        close(fd);
        return;
    }
    p.idle[path].push_back(fd);
}

int send_all(int fd, const std::vector<uint8_t> &f) {
    size_t off = 0;
    while (off < f.size()) {
        ssize_t n = send(fd, f.data() + off, f.size() - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        off += size_t(n);
    }
    return 0;
}

// Reads exactly n bytes before the deadline; *got counts the bytes received.
int recv_all(int fd, uint8_t *p, size_t n, int64_t deadline, size_t *got) {
    size_t off = 0;
    while (off < n) {
        int64_t left = deadline - now_ms();
        if (left <= 0) { errno = ETIMEDOUT; return -1; }
        pollfd pf{fd, POLLIN, 0};
        int r = poll(&pf, 1, int(left > 60000 ? 60000 : left));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) continue;
        ssize_t k = recv(fd, p + off, n - off, 0);
        if (k < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (k == 0) { errno = ECONNRESET; return -1; }
        off += size_t(k);
        *got += size_t(k);
    }
    return 0;
}

// One request and its reply on one connection: 0, -1 with errno, or -2 with
// errno when the connection failed before any byte of the reply arrived.
int exchange_on(int fd, const std::vector<uint8_t> &req, int kind, int64_t deadline, std::vector<uint8_t> &rsp) {
    if (send_all(fd, req) < 0) return -2;
    uint8_t hdr[SIMDEV_HDR];
    size_t got = 0;
    if (recv_all(fd, hdr, sizeof hdr, deadline, &got) < 0)
        return got == 0 && errno != ETIMEDOUT ? -2 : -1;
    size_t len = simdev::frame_length(hdr, false);
    if (!len || int(simdev::get16(hdr + 6)) != kind) { errno = EPROTO; return -1; }
    rsp.assign(hdr, hdr + SIMDEV_HDR);
    rsp.resize(len);
    if (recv_all(fd, rsp.data() + SIMDEV_HDR, len - SIMDEV_HDR, deadline, &got) < 0) return -1;
    if (rsp.size() < 16) { errno = EPROTO; return -1; }
    return 0;
}

// One request/reply exchange; the reply frame of the same kind in 'rsp'. A
// kept connection that turns out closed before any reply byte came (the
// simulator restarted, or it serves one request per connection) is replaced
// by a new one and the request sent again; nothing is sent twice once a reply
// has begun.
int exchange(const std::vector<uint8_t> &req, int kind, uint32_t timeout_ms, std::vector<uint8_t> &rsp) {
    const char *path = simdev_socket();
    if (!path) { errno = ENOENT; return -1; }
    std::string where = path;
    int64_t deadline = now_ms() + (timeout_ms ? timeout_ms : 30000);
    bool reused = false;
    int fd = take(where.c_str(), &reused);
    if (fd < 0) return -1;
    int rc = exchange_on(fd, req, kind, deadline, rsp);
    if (rc == -2 && reused) {
        close(fd);
        fd = connect_sim(where.c_str());
        if (fd < 0) return -1;
        rc = exchange_on(fd, req, kind, deadline, rsp);
    }
    if (rc != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    give_back(where.c_str(), fd);
    return 0;
}

}  // namespace

const char *simdev_socket() {
    const char *p = getenv("KLIVM_SIM");
    return p && *p ? p : nullptr;
}

int simdev_io(const char *device, simdev_req_t *req) {
    req->status = 0;
    req->sense_len = 0;
    req->data_in_len = 0;
    req->resid = 0;
    req->transport_err = 0;
    auto fail = [&]() {
        req->transport_err = errno;
        return -1;
    };
    if (req->cdb_len < 1 || req->cdb_len > 16 || req->data_len > SIMDEV_MAX_DATA ||
        (req->data_len && !req->data)) {
        errno = EINVAL;
        return fail();
    }
    std::vector<uint8_t> rsp;
    if (exchange(simdev::encode_io_request(device, *req), SIMDEV_KIND_IO, req->timeout_ms, rsp) < 0) return fail();
    if (rsp.size() < SIMDEV_IORSP_FIXED) { errno = EPROTO; return fail(); }
    int terr = int(simdev::get32(&rsp[12]));
    if (terr) { errno = terr; return fail(); }
    req->status = rsp[16];
    req->sense_len = rsp[17];
    memcpy(req->sense, &rsp[28], SIMDEV_SENSE_MAX);
    uint32_t din = simdev::get32(&rsp[20]);
    if (din != rsp.size() - SIMDEV_IORSP_FIXED) { errno = EPROTO; return fail(); }
    if (req->dir == SIMDEV_DIR_IN) {
        if (din > req->data_len) din = req->data_len;
        if (din) memcpy(req->data, &rsp[SIMDEV_IORSP_FIXED], din);
        req->data_in_len = din;
    }
    req->resid = simdev::get32(&rsp[24]);
    return 0;
}

int simdev_open(const char *device) {
    std::vector<uint8_t> f(SIMDEV_HDR + SIMDEV_NAME_LEN);
    simdev::put_header(f, true, SIMDEV_KIND_OPEN);
    simdev::put_name(&f[12], device);
    simdev::finish(f);
    std::vector<uint8_t> rsp;
    if (exchange(f, SIMDEV_KIND_OPEN, 10000, rsp) < 0) return -1;
    int terr = int(simdev::get32(&rsp[12]));
    if (terr) { errno = terr; return -1; }
    return 0;
}

int simdev_list(simdev_dev_t *out, int max) {
    std::vector<uint8_t> f(SIMDEV_HDR);
    simdev::put_header(f, true, SIMDEV_KIND_LIST);
    simdev::finish(f);
    std::vector<uint8_t> rsp;
    if (exchange(f, SIMDEV_KIND_LIST, 10000, rsp) < 0) return -1;
    int terr = int(simdev::get32(&rsp[12]));
    if (terr) { errno = terr; return -1; }
    if (rsp.size() < 20) { errno = EPROTO; return -1; }
    uint32_t n = simdev::get32(&rsp[16]);
    if (rsp.size() != 20 + size_t(n) * SIMDEV_LIST_ENT) { errno = EPROTO; return -1; }
    for (uint32_t i = 0; i < n && int(i) < max; ++i) simdev::decode_list_entry(&rsp[20 + i * SIMDEV_LIST_ENT], out[i]);
    return int(n);
}
