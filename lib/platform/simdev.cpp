// Host-side client of the array simulator's device socket (see simdev.h).
#include "platform/simdev.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace {

// The room a thread keeps for the frames of its device commands.
constexpr size_t KEEP_FRAME = 65536;

// A request's time-out stands for the pass-through's, which the host's
// kernel would measure: it runs on the process's clock, so that a test that
// drives the clock also drives the wait for a device that does not answer.
int64_t now_ms() { return clk_mono_ms(); }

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

constexpr int NO_REPLY_BYTE = -2;   // not a result code: exchange_on's own outcome
int exchange_on(int fd, const uint8_t *req, size_t req_len, int kind, int64_t deadline, std::vector<uint8_t> &rsp,
                bool *surplus = nullptr);

// This process's id, kept: a request asks for it twice (a child process
// learns its own at the fork).
std::atomic<pid_t> g_self{0};
void note_child() { g_self.store(getpid(), std::memory_order_relaxed); }
pid_t self_pid() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_self.store(getpid(), std::memory_order_relaxed);
        pthread_atfork(nullptr, nullptr, note_child);
    });
    return g_self.load(std::memory_order_relaxed);
}

// A new connection, which first names the host it comes from; -1 with errno.
int connect_as_host(const char *path) {
    int fd = connect_sim(path);
    const char *host = simdev_host();
    if (fd < 0 || !host) return fd;
    std::vector<uint8_t> rsp;
    const std::vector<uint8_t> req = simdev_encode_host_request(host);
    int rc = exchange_on(fd, req.data(), req.size(), SIMDEV_KIND_HOST, now_ms() + 10000, rsp);
    int terr = rc == 0 ? simdev_reply_error(rsp.data()) : 0;
    if (rc != 0 || terr) {
        int e = rc != 0 ? errno : terr;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Idle connections to the simulators, by device socket path. A caller takes
// one (or connects anew), runs its exchange and puts it back; so threads never
// share a connection and a process keeps one per simulator while it works
// alone. A child process drops what it inherited. Looked up by the path's
// text as it is: no copy of it is made once a simulator is known.
struct pool_t {
    std::mutex mu;
    pid_t pid = 0;
    std::map<std::string, std::vector<int>, std::less<>> idle;
};

pool_t &pool() {
    static pool_t *p = new pool_t;  // kept past exit: other threads may still run exchanges
    return *p;
}

void give_back_to_pool(const char *path, int fd);

// The connection this thread gave back last, kept by the thread for its next
// exchange with the same simulator (no lock and no look-up for a thread that
// works alone); the pool's when the thread ends. A child process leaves the
// one it inherited to the parent.
struct own_conn_t {
    char path[sizeof(sockaddr_un::sun_path)] = {};
    int fd = -1;
    pid_t pid = 0;
    ~own_conn_t() {
        if (fd >= 0 && pid == self_pid()) give_back_to_pool(path, fd);
    }
};
thread_local own_conn_t t_own;

// A connection to the simulator at path: an idle one when there is one
// (*reused = true), else a new one; -1 with errno.
int take(const char *path, bool *reused) {
    if (t_own.fd >= 0) {
        if (t_own.pid != self_pid()) {
            t_own.fd = -1;   // the parent's
        } else if (strcmp(t_own.path, path) == 0) {
            const int fd = t_own.fd;
            t_own.fd = -1;
            *reused = true;
            return fd;
        }
    }
    pool_t &p = pool();
    {
        std::lock_guard<std::mutex> g(p.mu);
        if (p.pid != self_pid()) {
            p.idle.clear();  // the parent's connections: left to the parent
            p.pid = self_pid();
        }
        // A kept connection holds no bytes (one that had bytes past its reply
        // was closed); one the simulator has closed fails before any reply
        // byte, and exchange() sends again on a new one.
        auto it = p.idle.find(std::string_view(path));
        if (it != p.idle.end() && !it->second.empty()) {
            int fd = it->second.back();
            it->second.pop_back();
            *reused = true;
            return fd;
        }
    }
    *reused = false;
    return connect_as_host(path);
}

// path: a socket path (shorter than a socket address takes).
void give_back(const char *path, int fd) {
    if (t_own.fd >= 0 && t_own.pid != self_pid()) t_own.fd = -1;   // the parent's
    if (t_own.fd < 0) {
        strcpy(t_own.path, path);
        t_own.fd = fd;
        t_own.pid = self_pid();
        return;
    }
    give_back_to_pool(path, fd);
}

void give_back_to_pool(const char *path, int fd) {
    pool_t &p = pool();
    std::lock_guard<std::mutex> g(p.mu);
    if (p.pid != self_pid()) {
        close(fd);
        return;
    }
    auto it = p.idle.find(std::string_view(path));
    if (it == p.idle.end()) it = p.idle.emplace(path, std::vector<int>{}).first;
    it->second.push_back(fd);
}

int send_all(int fd, const uint8_t *f, size_t len) {
    size_t off = 0;
    while (off < len) {
        ssize_t n = send(fd, f + off, len - off, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        off += size_t(n);
    }
    return 0;
}

// Reads at least n bytes and at most cap before the deadline; *got counts
// the bytes received. Each read follows a poll for the bytes (on a test's
// clock, a poll on it: it wakes at an advance): a read blocked on the stream
// is woken also each time the simulator takes in what this side sent (the
// room that frees here), and a thread that runs at once then finds nothing
// and sleeps again, two context switches more a command.
int recv_all(int fd, uint8_t *p, size_t n, int64_t deadline, size_t *got, size_t cap = 0) {
    if (cap < n) cap = n;
    size_t off = 0;
    while (off < n) {
        int64_t left = deadline - now_ms();
        if (left <= 0) { errno = ETIMEDOUT; return -1; }
        pollfd pf{fd, POLLIN, 0};
        int r = clk_poll(&pf, 1, int(left < INT32_MAX ? left : INT32_MAX));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) continue;
        ssize_t k = recv(fd, p + off, cap - off, MSG_DONTWAIT);
        if (k < 0) {
            if (errno == EINTR) {
                clk_stop_check();
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) continue;   // nothing after all: wait again
            return -1;
        }
        if (k == 0) { errno = ECONNRESET; return -1; }
        off += size_t(k);
        *got += size_t(k);
    }
    return 0;
}

// One request and its reply on one connection: 0, -1 with errno, or
// NO_REPLY_BYTE with errno when the connection failed before any byte of the
// reply arrived.
// *surplus is set when bytes followed the reply: the connection is of no
// further use.
int exchange_on(int fd, const uint8_t *req, size_t req_len, int kind, int64_t deadline, std::vector<uint8_t> &rsp,
                bool *surplus) {
    if (send_all(fd, req, req_len) < 0) return NO_REPLY_BYTE;
    // The usual reply arrives whole in the first read.
    thread_local uint8_t first[4096];
    size_t got = 0;
    if (recv_all(fd, first, SIMDEV_HDR, deadline, &got, sizeof first) < 0)
        return got == 0 && errno != ETIMEDOUT ? NO_REPLY_BYTE : -1;
    simdev_reply_hdr_t h;
    if (!simdev_decode_reply_hdr(first, &h) || h.kind != kind) { errno = EPROTO; return -1; }
    size_t len = h.length;
    size_t have = got < len ? got : len;
    if (surplus) *surplus = got > len;
    rsp.assign(first, first + have);
    rsp.resize(len);
    if (recv_all(fd, rsp.data() + have, len - have, deadline, &got) < 0) return -1;
    if (rsp.size() < 16) { errno = EPROTO; return -1; }
    return 0;
}

// One request/reply exchange; the reply frame of the same kind in 'rsp'. A
// kept connection that turns out closed before any reply byte came (the
// simulator restarted, or it serves one request per connection) is replaced
// by a new one and the request sent again; nothing is sent twice once a reply
// has begun.
int exchange_at(const char *path, const uint8_t *req, size_t req_len, int kind, uint32_t timeout_ms,
                std::vector<uint8_t> &rsp) {
    if (!path) { errno = ENOENT; return -1; }
    // The path as it was when the exchange began (the environment may
    // change meanwhile); one longer than a socket's address takes is no
    // simulator's.
    char where[sizeof(sockaddr_un::sun_path)];
    const size_t pl = strnlen(path, sizeof where);
    if (pl == sizeof where) { errno = ENAMETOOLONG; return -1; }
    memcpy(where, path, pl + 1);
    int64_t deadline = now_ms() + (timeout_ms ? timeout_ms : 30000);
    bool reused = false;
    int fd = take(where, &reused);
    if (fd < 0) return -1;
    bool surplus = false;
    int rc = exchange_on(fd, req, req_len, kind, deadline, rsp, &surplus);
    if (rc == NO_REPLY_BYTE && reused) {
        close(fd);
        fd = connect_as_host(where);
        if (fd < 0) return -1;
        rc = exchange_on(fd, req, req_len, kind, deadline, rsp, &surplus);
    }
    if (rc == 0 && surplus) {
        close(fd);   // bytes out of turn: the next request would read them
        return 0;
    }
    if (rc != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    give_back(where, fd);
    return 0;
}

int exchange(const std::vector<uint8_t> &req, int kind, uint32_t timeout_ms, std::vector<uint8_t> &rsp) {
    return exchange_at(simdev_socket(), req.data(), req.size(), kind, timeout_ms, rsp);
}

}  // namespace

// ---- the host's decoders ----
namespace {

// Reply frames as the host reads them.
constexpr size_t RH_MAGIC = 0, RH_VERSION = 4, RH_KIND = 6, RH_LENGTH = 8;
constexpr size_t RP_ERROR = 12;                       // every reply kind
constexpr size_t IO_STATUS = 16, IO_SENSE_LEN = 17, IO_DATA_LEN = 20, IO_RESID = 24, IO_SENSE = 28,
                 IO_DATA = 284;
constexpr size_t LS_COUNT = 16, LS_ENTRIES = 20;
constexpr size_t LE_NAME = 0, LE_SERIAL = 64, LE_LDEV = 68, LE_PORT = 70, LE_TARGET = 72, LE_LUN = 74,
                 LE_HOSTGROUP = 76, LE_FLAGS = 78;
static_assert(IO_DATA == SIMDEV_IORSP_FIXED && IO_SENSE + SIMDEV_SENSE_MAX <= IO_DATA);

// Request frames as the host writes them.
constexpr size_t RQ_NAME = 12;                        // io and open requests
constexpr size_t RQ_DIR = 76, RQ_CDB_LEN = 77, RQ_CDB = 80, RQ_DATA_LEN = 96, RQ_TIMEOUT = 100, RQ_DATA = 104;
static_assert(RQ_DATA == SIMDEV_IOREQ_FIXED && RQ_NAME + SIMDEV_NAME_LEN == RQ_DIR);

// The host tree and the volume operations.
constexpr size_t TR_COUNT = 16, TR_OBJS = 20;
constexpr size_t OB_KIND = 0, OB_FLAGS = 1, OB_NUMBER = 2, OB_ADDR = 4, OB_IID = 12, OB_LAYOUT = 13, OB_START = 16,
                 OB_BLOCKS = 24, OB_MEMBERS = 32, OB_NAME = 48, OB_FSTYPE = 112, OB_LABEL = 128, OB_UUID = 160,
                 OB_VENDOR = 196, OB_PRODUCT = 204, OB_MOUNT = 256;
static_assert(OB_MOUNT + SIMDEV_VOLOP_TEXT == SIMDEV_OBJ_LEN && OB_PRODUCT + 16 <= OB_MOUNT);
constexpr size_t VQ_OP = 12, VQ_TARGET = 16, VQ_SOURCE = 272, VQ_END = 528;
constexpr size_t VR_RESULT = 16, VR_ERRNO = 20, VR_END = 24;
// The flags byte of an open request; the attribute request and reply.
constexpr size_t OQ_FLAGS = 76, OQ_END = 80;
constexpr size_t AQ_NAME = 76, AQ_END = 108;
constexpr size_t AR_LENGTH = 16, AR_DATA = 20;

// A text field of n bytes into out (n + 1 bytes): a full field has no NUL.
void get_text(const uint8_t *p, size_t n, char *out) {
    size_t k = strnlen(reinterpret_cast<const char *>(p), n);
    memcpy(out, p, k);
    out[k] = '\0';
}

// A request frame of the kind with room for body bytes behind the header,
// in f (its room kept from the last frame made in it).
void request_in(std::vector<uint8_t> &f, int kind, size_t body) {
    f.assign(SIMDEV_HDR + body, 0);
    memcpy(&f[RH_MAGIC], "SDRQ", 4);
    bo::put_be16(&f[RH_VERSION], 1);
    bo::put_be16(&f[RH_KIND], uint32_t(kind));
    bo::put_be32(&f[RH_LENGTH], uint32_t(f.size()));
}

std::vector<uint8_t> request(int kind, size_t body) {
    std::vector<uint8_t> f;
    request_in(f, kind, body);
    return f;
}

void put_name(uint8_t *p, const char *name) {
    memcpy(p, name, strnlen(name, SIMDEV_NAME_LEN - 1));  // the rest stays NUL
}

}  // namespace

namespace {
void encode_io_in(std::vector<uint8_t> &f, const char *device, const simdev_req_t &r) {
    size_t out = r.dir == SIMDEV_DIR_OUT ? r.data_len : 0;
    request_in(f, SIMDEV_KIND_IO, RQ_DATA - SIMDEV_HDR + out);
    put_name(&f[RQ_NAME], device);
    f[RQ_DIR] = uint8_t(r.dir);
    f[RQ_CDB_LEN] = uint8_t(r.cdb_len);
    memcpy(&f[RQ_CDB], r.cdb, sizeof r.cdb);
    bo::put_be32(&f[RQ_DATA_LEN], r.data_len);
    bo::put_be32(&f[RQ_TIMEOUT], r.timeout_ms);
    if (out) memcpy(&f[RQ_DATA], r.data, out);
}
}  // namespace

std::vector<uint8_t> simdev_encode_io_request(const char *device, const simdev_req_t &r) {
    std::vector<uint8_t> f;
    encode_io_in(f, device, r);
    return f;
}

std::vector<uint8_t> simdev_encode_open_request(const char *device, uint8_t flags) {
    std::vector<uint8_t> f = request(SIMDEV_KIND_OPEN, flags ? OQ_END - SIMDEV_HDR : SIMDEV_NAME_LEN);
    put_name(&f[RQ_NAME], device);
    if (flags) f[OQ_FLAGS] = flags;
    return f;
}

std::vector<uint8_t> simdev_encode_attr_request(const char *device, const char *attr) {
    std::vector<uint8_t> f = request(SIMDEV_KIND_ATTR, AQ_END - SIMDEV_HDR);
    put_name(&f[RQ_NAME], device);
    memcpy(&f[AQ_NAME], attr, strnlen(attr, SIMDEV_ATTR_NAME - 1));
    return f;
}

bool simdev_decode_attr_reply(const uint8_t *f, size_t len, uint32_t *n, const uint8_t **data) {
    if (len < AR_DATA) return false;
    *n = bo::get_be32(f + AR_LENGTH);
    *data = f + AR_DATA;
    return *n <= len - AR_DATA;
}

std::vector<uint8_t> simdev_encode_list_request() { return request(SIMDEV_KIND_LIST, 0); }

std::vector<uint8_t> simdev_encode_host_request(const char *host) {
    std::vector<uint8_t> f = request(SIMDEV_KIND_HOST, SIMDEV_NAME_LEN);
    size_t n = strlen(host);
    put_name(&f[RQ_NAME], n >= SIMDEV_NAME_LEN ? host + n - (SIMDEV_NAME_LEN - 1) : host);
    return f;
}

bool simdev_decode_reply_hdr(const uint8_t *p, simdev_reply_hdr_t *h) {
    if (memcmp(p + RH_MAGIC, "SDRP", 4) != 0 || bo::get_be16(p + RH_VERSION) != 1) return false;
    h->kind = bo::get_be16(p + RH_KIND);
    h->length = bo::get_be32(p + RH_LENGTH);
    return h->length >= SIMDEV_HDR && h->length <= SIMDEV_MAX_FRAME;
}

int simdev_reply_error(const uint8_t *f) { return int(bo::get_be32(f + RP_ERROR)); }

bool simdev_decode_io_reply(const uint8_t *f, size_t len, simdev_io_reply_t *r) {
    *r = simdev_io_reply_t{};
    if (len < IO_DATA) return false;
    r->transport_err = simdev_reply_error(f);
    r->status = f[IO_STATUS];
    r->sense_len = f[IO_SENSE_LEN];
    r->data_in_len = bo::get_be32(f + IO_DATA_LEN);
    r->resid = bo::get_be32(f + IO_RESID);
    r->sense = f + IO_SENSE;
    r->data_in = f + IO_DATA;
    return r->data_in_len == len - IO_DATA;
}

bool simdev_decode_list_reply(const uint8_t *f, size_t len, uint32_t *n, const uint8_t **ents) {
    if (len < LS_ENTRIES) return false;
    *n = bo::get_be32(f + LS_COUNT);
    *ents = f + LS_ENTRIES;
    return len == LS_ENTRIES + size_t(*n) * SIMDEV_LIST_ENT;
}

void simdev_decode_list_entry(const uint8_t *p, simdev_dev_t *d) {
    memset(d, 0, sizeof *d);
    memcpy(d->name, p + LE_NAME, strnlen((const char *)p + LE_NAME, SIMDEV_NAME_LEN - 1));
    d->serial = bo::get_be32(p + LE_SERIAL);
    d->ldev = bo::get_be16(p + LE_LDEV);
    d->port = bo::get_be16(p + LE_PORT);
    d->target = bo::get_be16(p + LE_TARGET);
    d->lun = bo::get_be16(p + LE_LUN);
    d->hostgroup = bo::get_be16(p + LE_HOSTGROUP);
    d->flags = p[LE_FLAGS];
}

std::vector<uint8_t> simdev_encode_tree_request() { return request(SIMDEV_KIND_TREE, 0); }

std::vector<uint8_t> simdev_encode_volop_request(int op, const char *target, const char *source) {
    std::vector<uint8_t> f = request(SIMDEV_KIND_VOLOP, VQ_END - SIMDEV_HDR);
    f[VQ_OP] = uint8_t(op);
    memcpy(&f[VQ_TARGET], target, strnlen(target, SIMDEV_VOLOP_TEXT - 1));
    if (source) memcpy(&f[VQ_SOURCE], source, strnlen(source, SIMDEV_VOLOP_TEXT - 1));
    return f;
}

bool simdev_decode_tree_reply(const uint8_t *f, size_t len, uint32_t *n, const uint8_t **objs) {
    if (len < TR_OBJS) return false;
    *n = bo::get_be32(f + TR_COUNT);
    *objs = f + TR_OBJS;
    return *n <= (SIMDEV_MAX_FRAME - TR_OBJS) / SIMDEV_OBJ_LEN && len == TR_OBJS + size_t(*n) * SIMDEV_OBJ_LEN;
}

void simdev_decode_obj(const uint8_t *p, simdev_obj_t *o) {
    memset(o, 0, sizeof *o);
    o->kind = p[OB_KIND];
    o->flags = p[OB_FLAGS];
    o->number = bo::get_be16(p + OB_NUMBER);
    o->host = bo::get_be16(p + OB_ADDR);
    o->channel = bo::get_be16(p + OB_ADDR + 2);
    o->target = bo::get_be16(p + OB_ADDR + 4);
    o->lun = bo::get_be16(p + OB_ADDR + 6);
    o->iid = p[OB_IID];
    o->layout = p[OB_LAYOUT];
    o->start = bo::get_be64(p + OB_START);
    o->blocks = bo::get_be64(p + OB_BLOCKS);
    for (size_t i = 0; i < SIMDEV_OBJ_MEMBERS; i++) o->members[i] = bo::get_be16(p + OB_MEMBERS + 2 * i);
    get_text(p + OB_NAME, 64, o->name);
    get_text(p + OB_FSTYPE, 16, o->fstype);
    get_text(p + OB_LABEL, 32, o->label);
    get_text(p + OB_UUID, 36, o->uuid);
    get_text(p + OB_VENDOR, 8, o->vendor);
    get_text(p + OB_PRODUCT, 16, o->product);
    get_text(p + OB_MOUNT, SIMDEV_VOLOP_TEXT, o->mountdir);
}

bool simdev_decode_volop_reply(const uint8_t *f, size_t len, int *result, int *err) {
    if (len < VR_END) return false;
    *result = int(int32_t(bo::get_be32(f + VR_RESULT)));
    *err = int(bo::get_be32(f + VR_ERRNO));
    return true;
}

const char *simdev_host() {
    const char *h = getenv("KLIVM_SIM_HOST");
    if (h && *h) return h;
    h = getenv("KLIVM_ROOT");
    return h && *h ? h : nullptr;
}

const char *simdev_socket() {
    const char *p = getenv("KLIVM_SIM");
    return p && *p ? p : nullptr;
}

int simdev_io(const char *device, simdev_req_t *req) { return simdev_io_at(simdev_socket(), device, req); }

int simdev_io_at(const char *sim, const char *device, simdev_req_t *req) {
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
    // A thread's device commands come one after another: their frames take
    // no new memory once the first ones made room (a frame of a large
    // transfer gives its room back).
    thread_local std::vector<uint8_t> rq, rsp;
    struct keep_small_t {
        ~keep_small_t() {
            for (std::vector<uint8_t> *v : {&rq, &rsp})
                if (v->capacity() > KEEP_FRAME) std::vector<uint8_t>().swap(*v);
        }
    } keep_small;
    encode_io_in(rq, device, *req);
    if (exchange_at(sim, rq.data(), rq.size(), SIMDEV_KIND_IO, req->timeout_ms, rsp) < 0) return fail();
    simdev_io_reply_t r{};
    bool whole = simdev_decode_io_reply(rsp.data(), rsp.size(), &r);
    if (r.transport_err) { errno = r.transport_err; return fail(); }
    if (!whole) { errno = EPROTO; return fail(); }
    req->status = r.status;
    req->sense_len = r.sense_len;
    req->sense.load(r.sense, SIMDEV_SENSE_MAX);
    if (req->dir == SIMDEV_DIR_IN) {
        uint32_t din = r.data_in_len > req->data_len ? req->data_len : r.data_in_len;
        if (din) memcpy(req->data, r.data_in, din);
        req->data_in_len = din;
    }
    req->resid = r.resid;
    return 0;
}

int simdev_open(const char *device, uint8_t flags) {
    std::vector<uint8_t> f = simdev_encode_open_request(device, flags);
    std::vector<uint8_t> rsp;
    if (exchange(f, SIMDEV_KIND_OPEN, 10000, rsp) < 0) return -1;
    int terr = simdev_reply_error(rsp.data());
    if (terr) { errno = terr; return -1; }
    return 0;
}

int simdev_list(simdev_dev_t *out, int max) {
    std::vector<uint8_t> f = simdev_encode_list_request();
    std::vector<uint8_t> rsp;
    if (exchange(f, SIMDEV_KIND_LIST, 10000, rsp) < 0) return -1;
    int terr = simdev_reply_error(rsp.data());
    if (terr) { errno = terr; return -1; }
    uint32_t n = 0;
    const uint8_t *ents = nullptr;
    if (!simdev_decode_list_reply(rsp.data(), rsp.size(), &n, &ents)) { errno = EPROTO; return -1; }
    for (uint32_t i = 0; i < n && int(i) < max; ++i) simdev_decode_list_entry(ents + size_t(i) * SIMDEV_LIST_ENT, &out[i]);
    return int(n);
}

int simdev_tree(std::vector<simdev_obj_t> &out) {
    out.clear();
    std::vector<uint8_t> rsp;
    if (exchange(simdev_encode_tree_request(), SIMDEV_KIND_TREE, 10000, rsp) < 0) return -1;
    int terr = simdev_reply_error(rsp.data());
    if (terr) { errno = terr; return -1; }
    uint32_t n = 0;
    const uint8_t *objs = nullptr;
    if (!simdev_decode_tree_reply(rsp.data(), rsp.size(), &n, &objs)) { errno = EPROTO; return -1; }
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i) simdev_decode_obj(objs + size_t(i) * SIMDEV_OBJ_LEN, &out[i]);
    return int(n);
}

int simdev_attr(const char *device, const char *attr, uint8_t *buf, size_t len) {
    std::vector<uint8_t> rsp;
    if (exchange(simdev_encode_attr_request(device, attr), SIMDEV_KIND_ATTR, 10000, rsp) < 0) return -1;
    int terr = simdev_reply_error(rsp.data());
    uint32_t n = 0;
    const uint8_t *data = nullptr;
    if (terr || !simdev_decode_attr_reply(rsp.data(), rsp.size(), &n, &data)) {
        errno = terr ? terr : EPROTO;
        return -1;
    }
    size_t k = n < len ? n : len;
    if (k) memcpy(buf, data, k);
    return int(k);
}

int simdev_volop(int op, const char *target, const char *source, int *result, int *err) {
    *result = *err = 0;
    std::vector<uint8_t> rsp;
    if (exchange(simdev_encode_volop_request(op, target, source), SIMDEV_KIND_VOLOP, 30000, rsp) < 0) return -1;
    int terr = simdev_reply_error(rsp.data());
    if (terr || !simdev_decode_volop_reply(rsp.data(), rsp.size(), result, err)) {
        errno = terr ? terr : EPROTO;
        return -1;
    }
    return 0;
}
