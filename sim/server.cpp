// Device socket, control socket and state saving of the array simulator.
#include "server.h"
#include "exec_pair.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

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
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) < 0 || listen(fd, 64) < 0) {
        err = "cannot listen on " + path + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    chmod(path.c_str(), 0660);
    return fd;
}

bool send_all(int fd, const std::string &s) {
    size_t off = 0;
    int64_t deadline = now_ms() + 5000;
    while (off < s.size()) {
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (now_ms() > deadline) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
    }
    return true;
}

struct Conn {
    int fd = -1;
    bool ctl = false;
    std::string in;
    bool done = false;         // request read (device socket)
    bool held = false;         // no answer: kept open until the peer gives up
    int64_t due = 0;           // delayed reply time
    std::string out;           // reply to send at 'due'
    int64_t expires = 0;
    ~Conn() { if (fd >= 0) close(fd); }
};

// A complete device request: the reply frame to send (empty when none).
std::string device_request(Sim &s, Conn &c) {
    std::vector<uint8_t> f(c.in.begin(), c.in.end());
    int kind = int(simdev::get16(&f[6]));
    std::vector<uint8_t> rsp;
    if (kind == SIMDEV_KIND_IO) {
        simdev::io_request r;
        if (!simdev::decode_io_request(f, r)) {
            simdev::io_reply bad;
            bad.transport_err = EPROTO;
            rsp = simdev::encode_io_reply(bad);
        } else {
            IoOutcome o = s.io(r);
            if (o.no_answer) {
                c.held = true;
                c.expires = now_ms() + 600000;
                return "";
            }
            rsp = simdev::encode_io_reply(o.reply);
            if (o.delay_ms > 0) c.due = now_ms() + o.delay_ms;
        }
    } else if (kind == SIMDEV_KIND_OPEN && f.size() >= SIMDEV_HDR + SIMDEV_NAME_LEN) {
        rsp = simdev::encode_simple_reply(kind, s.open(simdev::get_name(&f[12])));
    } else if (kind == SIMDEV_KIND_LIST) {
        auto devs = s.devices();
        rsp.assign(20 + devs.size() * SIMDEV_LIST_ENT, 0);
        simdev::put_header(rsp, false, kind);
        simdev::put32(&rsp[16], uint32_t(devs.size()));
        for (size_t i = 0; i < devs.size(); ++i) simdev::encode_list_entry(&rsp[20 + i * SIMDEV_LIST_ENT], devs[i]);
        simdev::finish(rsp);
    } else {
        rsp = simdev::encode_simple_reply(kind, EPROTO);
    }
    return std::string(rsp.begin(), rsp.end());
}

}  // namespace

std::string default_dev_path() { return run_dir() + "/arraysim.dev"; }
std::string default_ctl_path() { return run_dir() + "/arraysim.ctl"; }

bool save_state(const Sim &s, const std::string &path, std::string &err) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << write_scenario(s.model);
        f.flush();
        if (!f) {
            err = "cannot write " + tmp;
            return false;
        }
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        err = "cannot rename " + tmp + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool load_file(Sim &s, const std::string &path, std::string &err) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        err = "cannot read " + path;
        return false;
    }
    std::ostringstream t;
    t << f.rdbuf();
    if (!parse_scenario(t.str(), s.model, err)) {
        err = path + ": " + err;
        return false;
    }
    return true;
}

void control(Sim &s, const std::string &line, const std::string &state_path, std::string &reply, bool &quit) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string t; ls >> t;) w.push_back(t);
    auto ok = [&] { reply += "ok\n"; };
    auto err = [&](const std::string &e) { reply += "err " + e + "\n"; };
    if (w.empty()) return err("empty command");
    const std::string &c = w[0];
    std::string e;
    if (c == "ping") return ok();
    if (c == "shutdown") {
        quit = true;
        return ok();
    }
    if (c == "load") {
        if (w.size() != 2) return err("usage: load <scenario file>");
        if (!load_file(s, w[1], e)) return err(e);
        if (s.on_change) s.on_change();
        return ok();
    }
    if (c == "save") {
        std::string path = w.size() > 1 ? w[1] : state_path;
        if (path.empty()) return err("usage: save <file> (no state file given at start)");
        if (!save_state(s, path, e)) return err(e);
        return ok();
    }
    if (c == "state") {
        reply += write_scenario(s.model);
        return ok();
    }
    if (c == "log") {
        if (w.size() == 2 && w[1] == "clear") {
            s.log.clear();
            return ok();
        }
        if (w.size() != 1) return err("usage: log [clear]");
        for (auto &l : s.log) reply += l + "\n";
        return ok();
    }
    if (c == "devices") {
        for (auto &d : s.devices()) {
            char b[160];
            snprintf(b, sizeof b, "%s %u %u %u %u %u %d %s\n", d.name, d.serial, d.ldev, d.port, d.target, d.lun,
                     d.hostgroup == 0xFFFF ? -1 : int(d.hostgroup), d.flags & SIMDEV_F_CMDDEV ? "cmddev" : "volume");
            reply += b;
        }
        return ok();
    }
    if (c == "faults") {
        for (auto &f : s.faults) {
            reply += "fault " + std::to_string(f.id) + " " + fault_kind_name(f.kind) +
                     " serial=" + std::to_string(f.serial) + " dev=" + (f.device.empty() ? "*" : f.device) +
                     " op=" + (f.opcode < 0 ? std::string("*") : std::to_string(f.opcode)) +
                     " cdb=" + (f.cdb_op < 0 ? std::string("*") : std::to_string(f.cdb_op)) +
                     " count=" + std::to_string(f.count) + "\n";
        }
        return ok();
    }
    if (c == "fault") {
        if (w.size() < 2) return err("usage: fault <kind> [options] | fault clear [id]");
        if (w[1] == "clear") {
            long long id;
            if (w.size() == 2) s.faults.clear();
            else if (w.size() == 3 && num(w[2], id)) std::erase_if(s.faults, [&](const Fault &f) { return f.id == id; });
            else return err("usage: fault clear [id]");
            return ok();
        }
        auto kind = fault_kind_from(w[1]);
        if (!kind) return err("unknown fault kind " + w[1]);
        Fault f;
        f.kind = *kind;
        if (f.kind == FaultKind::UnitAttention) f.count = 1;
        Refusal r;
        bool have_sense = false, have_parts = false;
        for (size_t i = 2; i < w.size(); ++i) {
            auto eq = w[i].find('=');
            if (eq == std::string::npos) return err("option without value: " + w[i]);
            std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
            long long x = 0;
            if (k == "dev") {
                f.device = v == "*" ? "" : v;
                continue;
            }
            if (k == "sense") {
                if (!hexbytes(v, f.sense) || f.sense.empty() || f.sense.size() > SIMDEV_SENSE_MAX) return err("sense is 1 to 255 bytes in hex");
                have_sense = true;
                continue;
            }
            if (k == "ssb") {
                auto comma = v.find(',');
                std::vector<uint8_t> a, b;
                if (!hexbytes(v.substr(0, comma), a) || a.size() != 2 ||
                    (comma != std::string::npos && (!hexbytes(v.substr(comma + 1), b) || b.size() != 2)))
                    return err("ssb is HHHH[,HHHH]");
                r.ssb1 = uint16_t(a[0] << 8 | a[1]);
                r.ssb2 = b.empty() ? 0 : uint16_t(b[0] << 8 | b[1]);
                have_parts = true;
                continue;
            }
            if ((k == "op" || k == "cdb" || k == "serial") && v == "*") continue;
            if (!num(v, x)) return err("bad value of " + k);
            if (k == "serial" && x >= 0 && x <= 0xFFFFFFFFLL) f.serial = uint32_t(x);
            else if (k == "op" && x >= 0 && x <= 255) f.opcode = int(x);
            else if (k == "cdb" && x >= 0 && x <= 255) f.cdb_op = int(x);
            else if (k == "count" && x >= -1) f.count = int(x);
            else if (k == "skip" && x >= 0) f.skip = int(x);
            else if (k == "ms" && x >= 0 && x <= 600000) f.delay_ms = int(x);
            else if (k == "byte" && x >= 0 && x < 12) f.echo_byte = int(x);
            else if (k == "value" && x >= 0 && x <= 255) f.echo_value = int(x);
            else if (k == "key" && x >= 0 && x <= 15) { r.key = uint8_t(x); have_parts = true; }
            else if (k == "asc" && x >= 0 && x <= 255) { r.asc = uint8_t(x); have_parts = true; }
            else if (k == "ascq" && x >= 0 && x <= 255) { r.ascq = uint8_t(x); have_parts = true; }
            else return err("bad option " + w[i]);
        }
        if (f.kind == FaultKind::Check && !have_sense) f.sense = fixed_sense(r);
        (void)have_parts;
        reply += "fault " + std::to_string(s.add_fault(f)) + "\n";
        return ok();
    }
    if (pair_control(s.model, w, reply)) {
        if (reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "ok\n") == 0 && s.on_change) s.on_change();
        return;
    }
    if (g_door && g_door->control(s, w, reply)) return;
    return err("unknown command " + c);
}

int serve(Sim &s, const ServerOptions &o) {
    std::string e;
    auto mkparent = [](const std::string &p) {
        std::string dir = p.substr(0, p.rfind('/'));
        std::string cur;
        size_t i = 0;
        while (i != std::string::npos && !dir.empty()) {
            i = dir.find('/', i + 1);
            cur = dir.substr(0, i);
            if (!cur.empty()) mkdir(cur.c_str(), 0755);
        }
    };
    mkparent(o.dev_path);
    mkparent(o.ctl_path);
    int devfd = listen_unix(o.dev_path, e);
    if (devfd < 0) {
        fprintf(stderr, "arraysim: %s\n", e.c_str());
        return 1;
    }
    int ctlfd = listen_unix(o.ctl_path, e);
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
    if (!o.state_path.empty())
        s.on_change = [&s, &o] {
            std::string err;
            if (!save_state(s, o.state_path, err)) fprintf(stderr, "arraysim: %s\n", err.c_str());
        };
    g_door = o.door;
    printf("arraysim: ready dev=%s ctl=%s%s\n", o.dev_path.c_str(), o.ctl_path.c_str(),
           o.door ? o.door->ready_text().c_str() : "");
    fflush(stdout);

    std::vector<std::unique_ptr<Conn>> conns;
    bool quit = false;
    while (!g_stop && !quit) {
        std::vector<pollfd> pf{{devfd, POLLIN, 0}, {ctlfd, POLLIN, 0}};
        int64_t now = now_ms();
        int timeout = 200;
        for (auto &c : conns) {
            pf.push_back({c->fd, short(c->due ? 0 : POLLIN), 0});
            if (c->due) timeout = int(std::max<int64_t>(0, std::min<int64_t>(timeout, c->due - now)));
        }
        if (o.door) {
            pf.push_back({o.door->fd(), POLLIN, 0});
            int w = o.door->wait_ms(now);
            if (w >= 0 && w < timeout) timeout = w;
        }
        int n = poll(pf.data(), pf.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        now = now_ms();
        if (o.door) o.door->run(s, now);
        for (int i = 0; i < 2; ++i)
            if (pf[size_t(i)].revents & POLLIN)
                for (;;) {
                    int fd = accept4(i ? ctlfd : devfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) break;
                    auto c = std::make_unique<Conn>();
                    c->fd = fd;
                    c->ctl = i == 1;
                    c->expires = now + 60000;
                    conns.push_back(std::move(c));
                }
        for (size_t k = 0; k < conns.size(); ++k) {
            Conn &c = *conns[k];
            short re = k + 2 < pf.size() && pf[k + 2].fd == c.fd ? pf[k + 2].revents : 0;
            if (c.due && now >= c.due) {
                send_all(c.fd, c.out);
                c.due = 0;
                c.done = true;
                c.expires = 0;  // close now
                continue;
            }
            if (!(re & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = recv(c.fd, buf, sizeof buf, 0);
            if (got <= 0) {
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                c.expires = 0;
                continue;
            }
            if (c.held || c.done) continue;  // nothing more is read from a handled request
            c.in.append(buf, size_t(got));
            if (c.ctl) {
                size_t nl;
                while ((nl = c.in.find('\n')) != std::string::npos) {
                    std::string line = c.in.substr(0, nl), reply;
                    c.in.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    control(s, line, o.state_path, reply, quit);
                    send_all(c.fd, reply);
                }
                c.expires = now + 600000;
                if (c.in.size() > 65536) c.expires = 0;
                continue;
            }
            if (c.in.size() < SIMDEV_HDR) continue;
            size_t len = simdev::frame_length((const uint8_t *)c.in.data(), true);
            if (!len) {
                c.expires = 0;
                continue;
            }
            if (c.in.size() < len) continue;
            c.in.resize(len);
            std::string rsp = device_request(s, c);
            if (c.held) continue;
            if (c.due) {
                c.out = rsp;
                continue;
            }
            send_all(c.fd, rsp);
            c.done = true;
            c.expires = 0;
        }
        std::erase_if(conns, [&](const std::unique_ptr<Conn> &c) { return !c->due && c->expires <= now; });
    }
    conns.clear();
    g_door = nullptr;
    close(devfd);
    close(ctlfd);
    unlink(o.dev_path.c_str());
    unlink(o.ctl_path.c_str());
    if (!o.state_path.empty()) {
        std::string err;
        if (!save_state(s, o.state_path, err)) fprintf(stderr, "arraysim: %s\n", err.c_str());
    }
    return 0;
}

}  // namespace sim
