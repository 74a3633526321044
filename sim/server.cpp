// Device socket, control socket and state saving of the array simulator.
#include "server.h"

#include "outcheck.h"
#include "registry.h"
#include "simfile.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>

#include "platform/byteorder.h"

namespace sim {

namespace {

volatile sig_atomic_t g_stop = 0;
Door *g_door = nullptr;
void on_signal(int) { g_stop = 1; }

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string run_dir() {
    const char *root = getenv("KLIVM_ROOT");
    std::string r = root && *root ? root : "/";
    if (r.back() != '/') r += '/';
    return r + "KLIVM/run";
}


int listen_unix(const std::string &path, std::string &err) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        err = "socket path too long: " + path;
        return -1;
    }
    strcpy(a.sun_path, path.c_str());
    // Its folder is the simulator's (no one else could put a socket of
    // theirs at the name, or rename the simulator's away).
    if (!sfile::folder_kept(path, err)) {
        err = "cannot listen on " + path + ": " + err;
        return -1;
    }
    // A socket file left by a dead simulator is removed; a live one is not.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0) {
        if (connect(probe, (sockaddr *)&a, sizeof a) == 0) {
            close(probe);
            err = "another simulator listens on " + path;
            return -1;
        }
        close(probe);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
    }
    // Bound under a private name and renamed into place once listening, so
    // that whoever waits for the file never finds it before connects work.
    const std::string tmp = path + ".new";
    sockaddr_un t{};
    t.sun_family = AF_UNIX;
    if (tmp.size() >= sizeof t.sun_path) {
        err = "socket path too long: " + tmp;
        return -1;
    }
    strcpy(t.sun_path, tmp.c_str());
    unlink(tmp.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, (sockaddr *)&t, sizeof t) < 0 || listen(fd, 64) < 0 ||
        chmod(tmp.c_str(), 0660) < 0 || rename(tmp.c_str(), path.c_str()) < 0) {
        err = "cannot listen on " + path + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    return fd;
}

bool send_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    size_t off = 0;
    int64_t deadline = -1;   // set when the first send falls short
    while (off < size) {
        ssize_t n = send(fd, p + off, size - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (deadline < 0) deadline = now_ms() + 5000;
        else if (now_ms() > deadline) return false;
        pollfd q{fd, POLLOUT, 0};
        poll(&q, 1, 100);
    }
    return true;
}

bool send_all(int fd, const std::string &s) { return send_all(fd, s.data(), s.size()); }
bool send_all(int fd, const std::vector<uint8_t> &s) { return send_all(fd, s.data(), s.size()); }

// A connection of the device socket carries any number of requests, one at a
// time: each is answered before the next is read. One of the control socket
// carries command lines.
struct Conn {
    int fd = -1;
    bool ctl = false;
    std::string in;
    bool held = false;         // a request not answered: nothing more is read
    int64_t due = 0;           // delayed reply time
    std::vector<uint8_t> out;  // reply to send at 'due'
    bool closed = false;       // the peer went away, or the connection is dropped
    int64_t held_until = 0;    // a held connection is closed then
    std::string host;          // the host the requests come from ("" until one is named)
    uint32_t watched = 0;      // the events the loop's epoll set waits for on fd
    bool in_set = false;       // fd is in the loop's epoll set
    uint32_t revents = 0;      // what the last wait reported
    ~Conn() { if (fd >= 0) close(fd); }
};

// A complete device request: the reply frame to send (empty when none).
std::vector<uint8_t> device_request(Sim &s, Conn &c, const std::vector<uint8_t> &f) {
    std::vector<uint8_t> rsp;
    uint16_t kind = wire::request_kind(f);
    if (kind == wire::KindIo) {
        IoRequest r;
        if (!wire::decode_io(f, r)) {
            IoReply bad;
            bad.transport_err = EPROTO;
            rsp = wire::io_reply(bad);
        } else {
            IoOutcome o = s.io(r, c.host);
            if (o.no_answer) {
                c.held = true;
                c.held_until = now_ms() + 600000;
                return {};
            }
            rsp = wire::io_reply(o.reply);
            // A delay runs on the simulator's clock, so a test that drives
            // the clock drives the delay too.
            if (o.delay_ms > 0) c.due = s.clock.now_ms() + o.delay_ms;
        }
    } else if (std::string dev; kind == wire::KindOpen && wire::decode_open(f, dev)) {
        rsp = wire::status_reply(kind, s.open(dev, wire::open_flags(f) & wire::kOpenExclusive));
    } else if (std::string host; kind == wire::KindHost && wire::decode_host(f, host)) {
        // A host name is one word: it is written as one in the state file.
        bool ok = host.find_first_of(" \t\r\n#") == std::string::npos;
        if (ok) c.host = host;
        rsp = wire::status_reply(kind, ok ? 0 : EINVAL);
    } else if (kind == wire::KindList) {
        rsp = wire::list_reply(s.devices());
    } else if (KindServe serve = registry().kind(kind)) {
        rsp = serve(s, f);
    } else {
        rsp = wire::status_reply(kind, EPROTO);
    }
    return rsp;
}

// Answers the complete requests read on a device connection, in order, until
// one is held or delayed.
void pump_device(Sim &s, Conn &c) {
    size_t at = 0;   // requests before it are answered
    std::vector<uint8_t> f;
    while (!c.held && !c.due && !c.closed && c.in.size() - at >= wire::kHeader) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(c.in.data()) + at;
        size_t len = wire::request_length(p);
        if (!len) {
            c.closed = true;   // not a request: the stream cannot be followed
            break;
        }
        if (c.in.size() - at < len) break;
        f.assign(p, p + len);
        at += len;
        std::vector<uint8_t> rsp = device_request(s, c, f);
        if (c.held) break;
        if (c.due) {
            c.out = std::move(rsp);
            break;
        }
        if (!send_all(c.fd, rsp)) c.closed = true;
    }
    c.in.erase(0, at);
}

// Waits for what the connection's state lets it take: input, unless it is
// closed or a delayed reply is due first.
void watch(int ep, Conn &c) {
    if (c.closed) {   // out of the set: a hang-up is not reported again
        if (c.in_set) epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        c.in_set = false;
        return;
    }
    const uint32_t want = c.due ? 0u : uint32_t(EPOLLIN);
    if (want == c.watched) return;
    epoll_event ev{};
    ev.events = want;
    ev.data.ptr = &c;
    epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
    c.watched = want;
}

// Tags of the loop's own descriptors in its epoll set; a connection's entry
// carries its Conn.
char g_tag_dev, g_tag_ctl, g_tag_door;

bool epoll_add(int ep, int fd, void *tag, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = tag;
    return epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) == 0;
}

}  // namespace

std::string default_dev_path() { return run_dir() + "/arraysim.dev"; }
std::string default_ctl_path() { return run_dir() + "/arraysim.ctl"; }

bool save_state(const Sim &s, const std::string &path, std::string &err) {
    return sfile::write(path, write_scenario(s.model), err);
}

bool load_file(Sim &s, const std::string &path, std::string &err) {
    std::string text;
    if (!sfile::read(path, text, err)) return false;
    if (!parse_scenario(text, s.model, err)) {
        err = path + ": " + err;
        return false;
    }
    return true;
}

namespace {

void ctl_ping(CtlCtx &c) { c.ok(); }

void ctl_shutdown(CtlCtx &c) {
    c.quit = true;
    c.ok();
}

// What the hosts that keep running hold of an array outlives a reload: the
// command block addresses of their instances (with a block written there and
// not yet read back) and their login sessions.
struct HostSessions {
    uint32_t serial;
    std::map<std::pair<std::string, int>, uint16_t> lba_by_instance;
    std::map<uint32_t, std::vector<uint8_t>> held;
    std::vector<SimSession> sessions;
    uint16_t next_handle, incarnation;
};

// Into each array that the new scenario has again (by serial), unless its
// file gives that instance, address or session itself.
void keep_host_sessions(const std::vector<HostSessions> &kept, Model &m) {
    for (const HostSessions &k : kept) {
        Array *a = m.find(k.serial);
        if (!a) continue;
        std::set<uint16_t> taken;
        for (auto &[who, lba] : a->lba_by_instance) taken.insert(lba);
        for (auto &[who, lba] : k.lba_by_instance) {
            if (a->lba_by_instance.count(who) || taken.count(lba)) continue;
            a->lba_by_instance[who] = lba;
            auto h = k.held.find(lba);
            if (h != k.held.end()) a->held.emplace(h->first, h->second);
        }
        for (const SimSession &s : k.sessions) {
            const bool user = std::any_of(a->auth.users.begin(), a->auth.users.end(),
                                          [&](const SimUser &u) { return u.name == s.user; });
            const bool clash = std::any_of(a->auth.sessions.begin(), a->auth.sessions.end(),
                                           [&](const SimSession &x) { return x.handle == s.handle; });
            if (user && !clash) a->auth.sessions.push_back(s);
        }
        a->auth.next_handle = std::max(a->auth.next_handle, k.next_handle);
        a->auth.incarnation = std::max(a->auth.incarnation, k.incarnation);
    }
}

void ctl_load(CtlCtx &c) {
    std::string e;
    if (c.w.size() != 2) return c.err("usage: load <scenario file>");
    std::vector<HostSessions> kept;
    for (const Array &a : c.sim.model.arrays)
        kept.push_back({a.serial, a.lba_by_instance, a.held, a.auth.sessions, a.auth.next_handle, a.auth.incarnation});
    if (!load_file(c.sim, c.w[1], e)) return c.err(e);
    keep_host_sessions(kept, c.sim.model);
    c.sim.changed();
    c.ok();
}

void ctl_save(CtlCtx &c) {
    std::string e, path = c.w.size() > 1 ? c.w[1] : c.state_path;
    if (path.empty()) return c.err("usage: save <file> (no state file given at start)");
    if (!save_state(c.sim, path, e)) return c.err(e);
    c.ok();
}

void ctl_state(CtlCtx &c) {
    c.reply += write_scenario(c.sim.model);
    c.ok();
}

// log: the entries kept in memory; log clear; log file <path> | log file off
void ctl_log(CtlCtx &c) {
    if (c.w.size() == 2 && c.w[1] == "clear") {
        c.sim.log.clear();
        return c.ok();
    }
    if (c.w.size() == 3 && c.w[1] == "file") {
        std::string e;
        if (c.w[2] == "off")
            c.sim.log.no_file();
        else if (!c.sim.log.to_file(c.w[2], e))
            return c.err(e);
        return c.ok();
    }
    if (c.w.size() != 1) return c.err("usage: log [clear | file <path>|off]");
    for (auto &l : c.sim.log.lines()) c.line(l);
    c.ok();
}

void ctl_devices(CtlCtx &c) {
    for (auto &d : c.sim.devices()) {
        char b[160];
        snprintf(b, sizeof b, "%s %u %u %u %u %u %d %s", d.name.c_str(), d.serial, d.ldev, d.port, d.target, d.lun,
                 d.hostgroup == 0xFFFF ? -1 : int(d.hostgroup), d.cmddev ? "cmddev" : "volume");
        c.line(b);
    }
    c.ok();
}

void ctl_faults(CtlCtx &c) {
    for (auto &f : c.sim.faults) {
        c.line("fault " + std::to_string(f.id) + " " + fault_kind_name(f.kind) + " serial=" + std::to_string(f.serial) +
               " dev=" + (f.device.empty() ? "*" : f.device) +
               " op=" + (f.opcode < 0 ? std::string("*") : std::to_string(f.opcode)) +
               " cdb=" + (f.cdb_op < 0 ? std::string("*") : std::to_string(f.cdb_op)) +
               " count=" + std::to_string(f.count));
    }
    c.ok();
}

void ctl_fault(CtlCtx &c) {
    const Words &w = c.w;
    Sim &s = c.sim;
    if (w.size() < 2) return c.err("usage: fault <kind> [options] | fault clear [id]");
    if (w[1] == "clear") {
        long long id;
        if (w.size() == 2) s.faults.clear();
        else if (w.size() == 3 && num(w[2], id)) std::erase_if(s.faults, [&](const Fault &f) { return f.id == id; });
        else return c.err("usage: fault clear [id]");
        return c.ok();
    }
    auto kind = fault_kind_from(w[1]);
    if (!kind) return c.err("unknown fault kind " + w[1]);
    Fault f;
    f.kind = *kind;
    if (f.kind == FaultKind::UnitAttention) f.count = 1;
    Refusal r;
    bool have_sense = false;
    for (size_t i = 2; i < w.size(); ++i) {
        auto eq = w[i].find('=');
        if (eq == std::string::npos) return c.err("option without value: " + w[i]);
        std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
        long long x = 0;
        if (k == "dev") {
            f.device = v == "*" ? "" : v;
            continue;
        }
        if (k == "sense") {
            if (!hexbytes(v, f.sense) || f.sense.empty() || f.sense.size() > wire::kSenseMax)
                return c.err("sense is 1 to 255 bytes in hex");
            have_sense = true;
            continue;
        }
        if (k == "ssb") {
            auto comma = v.find(',');
            std::vector<uint8_t> a, b;
            if (!hexbytes(v.substr(0, comma), a) || a.size() != 2 ||
                (comma != std::string::npos && (!hexbytes(v.substr(comma + 1), b) || b.size() != 2)))
                return c.err("ssb is HHHH[,HHHH]");
            r.ssb1 = bo::get_be16(a.data());
            r.ssb2 = b.empty() ? 0 : bo::get_be16(b.data());
            continue;
        }
        if ((k == "op" || k == "cdb" || k == "serial") && v == "*") continue;
        if (!num(v, x)) return c.err("bad value of " + k);
        if (k == "serial" && x >= 0 && x <= 0xFFFFFFFFLL) f.serial = uint32_t(x);
        else if (k == "op" && x >= 0 && x <= 255) f.opcode = int(x);
        else if (k == "cdb" && x >= 0 && x <= 255) f.cdb_op = int(x);
        else if (k == "count" && x >= -1) f.count = int(x);
        else if (k == "skip" && x >= 0) f.skip = int(x);
        else if (k == "ms" && x >= 0 && x <= 600000) f.delay_ms = int(x);
        else if (k == "byte" && x >= 0 && x < 12) f.echo_byte = int(x);
        else if (k == "value" && x >= 0 && x <= 255) f.echo_value = int(x);
        else if (k == "key" && x >= 0 && x <= 15) r.key = uint8_t(x);
        else if (k == "asc" && x >= 0 && x <= 255) r.asc = uint8_t(x);
        else if (k == "ascq" && x >= 0 && x <= 255) r.ascq = uint8_t(x);
        else return c.err("bad option " + w[i]);
    }
    if (f.kind == FaultKind::Check && !have_sense) f.sense = fixed_sense(r);
    c.line("fault " + std::to_string(s.add_fault(f)));
    c.ok();
}

void show_clock(CtlCtx &c) {
    c.line(std::string("clock ") + (c.sim.clock.manual() ? "manual" : "real") +
           " now=" + std::to_string(c.sim.clock.now_ms()));
}

// clock: shows it; clock manual | real: stops it or lets it run on.
void ctl_clock(CtlCtx &c) {
    if (c.w.size() == 2 && (c.w[1] == "manual" || c.w[1] == "real"))
        c.sim.clock.set_manual(c.w[1] == "manual");
    else if (c.w.size() != 1)
        return c.err("usage: clock [manual|real]");
    show_clock(c);
    c.ok();
}

// advance <ms>: moves a manual clock on.
void ctl_advance(CtlCtx &c) {
    long long ms;
    if (c.w.size() != 2 || !num(c.w[1], ms) || ms < 0) return c.err("usage: advance <ms>");
    if (!c.sim.clock.advance(ms)) return c.err("the clock is not manual (clock manual)");
    show_clock(c);
    c.ok();
}

// counters: what came in since the start; counters clear
void ctl_counters(CtlCtx &c) {
    auto &n = c.sim.counters;
    if (c.w.size() == 2 && c.w[1] == "clear") {
        n = {};
        return c.ok();
    }
    if (c.w.size() != 1) return c.err("usage: counters [clear]");
    c.line("io=" + std::to_string(n.io) + " blocks=" + std::to_string(n.blocks) + " opens=" + std::to_string(n.opens) +
           " ip=" + std::to_string(n.ip));
    c.ok();
}

}  // namespace

void register_controls(Registry &r) {
    r.controls({
        {"ping", ctl_ping},
        {"shutdown", ctl_shutdown},
        {"load", ctl_load},
        {"save", ctl_save},
        {"state", ctl_state},
        {"log", ctl_log},
        {"devices", ctl_devices},
        {"faults", ctl_faults},
        {"fault", ctl_fault},
        {"clock", ctl_clock},
        {"advance", ctl_advance},
        {"counters", ctl_counters},
    });
}

void control(Sim &s, const std::string &line, const std::string &state_path, std::string &reply, bool &quit) {
    std::istringstream ls(line);
    Words w;
    for (std::string t; ls >> t;) w.push_back(t);
    if (w.empty()) {
        reply += "err empty command\n";
        return;
    }
    if (const CtlDef *d = registry().control(w[0])) {
        // A change of a control whose state cannot be kept is undone and
        // answered with the reason.
        std::optional<Model> before;
        if (s.saving()) before.emplace(s.model);
        s.unkept.clear();
        std::string answer;
        CtlCtx c{s, w, state_path, answer, quit};
        d->run(c);
        if (!s.unkept.empty() && before) {
            s.model = std::move(*before);
            answer = "err the change is not made, its state cannot be kept: " + s.unkept + "\n";
            s.unkept.clear();
        }
        reply += answer;
        return;
    }
    if (g_door && g_door->control(s, w, reply)) return;
    reply += "err unknown command " + w[0] + "\n";
}

namespace {

// Makes the folders above a socket path.
void make_parents(const std::string &p) {
    std::string dir = p.substr(0, p.rfind('/'));
    std::string cur;
    size_t i = 0;
    while (i != std::string::npos && !dir.empty()) {
        i = dir.find('/', i + 1);
        cur = dir.substr(0, i);
        if (!cur.empty()) mkdir(cur.c_str(), 0755);
    }
}

// The serving loop: the two listening sockets, the door, one epoll set for
// the loop's life (the listening sockets, the door and every connection,
// each watched for what its state lets it take, watch(): the set is not
// built again for every wait) and the connections.
struct Loop {
    Loop(Sim &sim, const ServerOptions &opt) : s(sim), o(opt) {}
    Sim &s;
    const ServerOptions &o;
    int devfd = -1, ctlfd = -1, ep = -1;
    std::vector<std::unique_ptr<Conn>> conns;
    bool quit = false;
    std::string line, reply;

    // The sockets listening, the signals taken, the state saved on every
    // change: 0, or 1 with the reason on standard error.
    int open() {
        std::string e;
        make_parents(o.dev_path);
        make_parents(o.ctl_path);
        devfd = listen_unix(o.dev_path, e);
        if (devfd < 0) {
            fprintf(stderr, "arraysim: %s\n", e.c_str());
            return 1;
        }
        ctlfd = listen_unix(o.ctl_path, e);
        if (ctlfd < 0) {
            fprintf(stderr, "arraysim: %s\n", e.c_str());
            close(devfd);
            unlink(o.dev_path.c_str());
            return 1;
        }
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        signal(SIGPIPE, SIG_IGN);
        // A file beyond the size limit fails its write (EFBIG), as on a full
        // disk: the simulator refuses the change rather than end.
        signal(SIGXFSZ, SIG_IGN);
        if (!o.state_path.empty())
            s.on_change = [&sim = s, &opt = o](std::string &why) {
                if (save_state(sim, opt.state_path, why)) return true;
                fprintf(stderr, "arraysim: %s\n", why.c_str());
                return false;
            };
        g_door = o.door;
        printf("arraysim: ready dev=%s ctl=%s%s\n", o.dev_path.c_str(), o.ctl_path.c_str(),
               o.door ? o.door->ready_text().c_str() : "");
        out_flush();
        ep = epoll_create1(EPOLL_CLOEXEC);
        const int door_fd = o.door ? o.door->fd() : -1;
        if (ep < 0 || !epoll_add(ep, devfd, &g_tag_dev, EPOLLIN) || !epoll_add(ep, ctlfd, &g_tag_ctl, EPOLLIN) ||
            (door_fd >= 0 && !epoll_add(ep, door_fd, &g_tag_door, EPOLLIN))) {
            fprintf(stderr, "arraysim: cannot wait on the sockets: %s\n", strerror(errno));
            if (ep >= 0) close(ep);
            close(devfd);
            close(ctlfd);
            unlink(o.dev_path.c_str());
            unlink(o.ctl_path.c_str());
            return 1;
        }
        return 0;
    }

    // The wait of one turn: until a delayed reply or the door's next answer
    // is due, 200 ms at most; each connection watched for what it may take.
    int timeout(int64_t now) {
        const int64_t sim_now = s.clock.now_ms();
        int t = 200;
        for (auto &c : conns) {
            watch(ep, *c);
            c->revents = 0;
            if (c->due) t = int(std::max<int64_t>(0, std::min<int64_t>(t, c->due - sim_now)));
        }
        if (o.door) {
            int w = o.door->wait_ms(now);
            if (w >= 0 && w < t) t = w;
        }
        return t;
    }

    // Every connection waiting on a listening socket (i: 0 device, 1 control).
    void accept_from(int i) {
        for (;;) {
            int fd = accept4(i ? ctlfd : devfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) break;
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->ctl = i == 1;
            c->watched = EPOLLIN;
            if (!epoll_add(ep, fd, c.get(), EPOLLIN)) continue;   // closed with c
            c->in_set = true;
            conns.push_back(std::move(c));
        }
    }

    // One connection's turn: its delayed reply once due, the end of a held
    // connection, then what came in: command lines on the control socket,
    // requests on the device socket.
    void serve_conn(Conn &c, int64_t now) {
        static char buf[65536];
        const uint32_t re = c.revents;
        if (c.due && s.clock.now_ms() >= c.due) {
            if (!send_all(c.fd, c.out)) c.closed = true;
            c.out.clear();
            c.due = 0;
            pump_device(s, c);   // requests that came in meanwhile
        }
        if (c.held && now >= c.held_until) c.closed = true;
        if (c.closed || !(re & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
        ssize_t got = recv(c.fd, buf, sizeof buf, 0);
        if (got <= 0) {
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
            c.closed = true;
            return;
        }
        if (c.held) return;   // nothing more is answered on a connection with a request held
        c.in.append(buf, size_t(got));
        if (c.ctl) {
            size_t nl;
            while ((nl = c.in.find('\n')) != std::string::npos) {
                line.assign(c.in, 0, nl);
                reply.clear();
                c.in.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                control(s, line, o.state_path, reply, quit);
                send_all(c.fd, reply);
            }
            if (c.in.size() > 65536) c.closed = true;
            return;
        }
        pump_device(s, c);
    }

    // Until a signal or the control's shutdown.
    void run() {
        epoll_event evs[64];
        while (!g_stop && !quit) {
            int n = epoll_wait(ep, evs, int(sizeof evs / sizeof evs[0]), timeout(now_ms()));
            if (n < 0 && errno != EINTR) break;
            bool listen_ready[2] = {false, false};
            for (int i = 0; i < n; ++i) {
                void *tag = evs[i].data.ptr;
                if (tag == &g_tag_dev) listen_ready[0] = true;
                else if (tag == &g_tag_ctl) listen_ready[1] = true;
                else if (tag != &g_tag_door) static_cast<Conn *>(tag)->revents = evs[i].events;
            }
            const int64_t now = now_ms();
            if (o.door) o.door->run(s, now);
            for (int i = 0; i < 2; ++i)
                if (listen_ready[i]) accept_from(i);
            for (size_t k = 0; k < conns.size(); ++k) serve_conn(*conns[k], now);
            std::erase_if(conns, [&](const std::unique_ptr<Conn> &c) { return c->closed && !c->due; });
        }
    }

    // The sockets closed and removed, the state saved a last time.
    // False when the state could not be kept at the end: the simulator's
    // exit says so, as a command's refusal does.
    bool close_all() {
        conns.clear();
        close(ep);
        g_door = nullptr;
        close(devfd);
        close(ctlfd);
        unlink(o.dev_path.c_str());
        unlink(o.ctl_path.c_str());
        if (!o.state_path.empty()) {
            std::string err;
            if (!save_state(s, o.state_path, err)) {
                fprintf(stderr, "arraysim: %s\n", err.c_str());
                return false;
            }
        }
        return true;
    }
};

}  // namespace

int serve(Sim &s, const ServerOptions &o) {
    Loop loop(s, o);
    if (int rc = loop.open()) return rc;
    loop.run();
    return loop.close_all() ? 0 : 1;
}

}  // namespace sim
