// IP command-device front door of the array simulator.
#include "ipfront.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstring>

#include "blocks.h"
#include "platform/byteorder.h"

namespace sim {

namespace {

// The R_SC_COMMAND datagram as the serving side takes it apart and answers
// it: the peer header (family word, port and address, type, status, body
// length, incarnation number), then the CDB and the data.
constexpr size_t kFamily = 0, kPort = 2, kAddr = 4, kType = 32, kStatus = 44, kBodyLen = 48, kIncarnation = 52;
constexpr size_t kHdr = 56, kMax = 2048, kCdb = 56, kCdbLen = 16, kData = 72, kDataMax = kMax - kData;
constexpr int kFloodCount = 40;   // stale answers the flood fault sends
constexpr int32_t kTypeReq = 6, kTypeAck = 14;
constexpr int32_t kStDevErr = 1024, kStPassFail = 0x30000;
// Family words a requester writes: AF_INET and the other platform's AF_INET6
// in its own order, or 0x0200 / 0x0600 from a requester of the other byte
// order.
constexpr uint16_t kFamInet = 2, kFamInet6 = 23, kFamInetSwapped = 0x0200, kFamOtherSwapped = 0x0600;

// The length of a CDB by its operation code's group.
int cdb_length(uint8_t op) {
    switch (op >> 5) {
    case 0: return 6;
    case 1:
    case 2: return 10;
    case 4: return 16;
    case 5: return 12;
    default: return 6;   // vendor-specific groups: at least the 6 bytes every CDB has
    }
}

// The header's numbers are in the requester's (host) byte order; 'swap' is
// the other one.
uint32_t rd32(const uint8_t *p, bool swap) {
    uint32_t v = bo::get_le32(p);
    return swap ? bo::swap32(v) : v;
}
void wr32(uint8_t *p, uint32_t v, bool swap) { bo::put_le32(p, swap ? bo::swap32(v) : v); }
void wr16(uint8_t *p, uint16_t v, bool swap) { bo::put_le16(p, swap ? bo::swap16(v) : v); }

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

const char *ip_fault_name(IpFaultKind k) {
    switch (k) {
    case IpFaultKind::NoAnswer: return "noanswer";
    case IpFaultKind::Stale: return "stale";
    case IpFaultKind::StaleFirst: return "stalefirst";
    case IpFaultKind::Family: return "family";
    case IpFaultKind::Type: return "type";
    case IpFaultKind::Swap: return "swap";
    case IpFaultKind::Flood: return "flood";
    }
    return "?";
}

IpFront::~IpFront() {
    if (fd_ >= 0) close(fd_);
}

bool IpFront::open(int port, std::string &err) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t al = sizeof a;
    if (fd_ < 0 || bind(fd_, (sockaddr *)&a, sizeof a) < 0 || getsockname(fd_, (sockaddr *)&a, &al) < 0) {
        err = std::string("cannot bind UDP port ") + std::to_string(port) + ": " + strerror(errno);
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return false;
    }
    port_ = ntohs(a.sin_port);
    return true;
}

std::string IpFront::ready_text() const { return " udp=" + std::to_string(port_); }

int IpFront::wait_ms(int64_t now) const {
    int64_t w = -1;
    for (auto &p : pending_) {
        int64_t d = p.out.due > now ? p.out.due - now : 0;
        if (w < 0 || d < w) w = d;
    }
    return int(w);
}

IpFault *IpFront::take_fault() {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->count == 0) continue;
        if (it->count > 0) it->count--;
        return &*it;
    }
    return nullptr;
}

namespace {

// What the command of a datagram did on its unit's command device: the SCSI
// status (or the transport's), the data or sense behind the CDB, the delay a
// fault added, whether the device gave no answer, and a word for the log.
struct IpRun {
    int32_t status = 0;
    std::vector<uint8_t> body;
    int delay = 0;
    bool no_answer = false;
    std::string what;
};

// The datagram's header checked: its length, type and family, and a body
// long enough for its CDB (what is dropped or refused is logged). *swap: the
// requester writes the other byte order.
bool accepted(Sim &s, const std::vector<uint8_t> &m, size_t len, const std::string &from, bool *swap, int32_t *blen) {
    const uint16_t fam = bo::get_le16(&m[kFamily]);
    *swap = fam == kFamInetSwapped || fam == kFamOtherSwapped;
    const int32_t type = int32_t(rd32(&m[kType], *swap));
    *blen = int32_t(rd32(&m[kBodyLen], *swap));
    if (*blen < 0 || size_t(*blen) + kHdr != len || type != kTypeReq) {
        s.log.add("ip from=" + from + " dropped len=" + std::to_string(len));
        return false;
    }
    if (fam != kFamInet && fam != kFamInet6 && !*swap) {
        char f[8];
        snprintf(f, sizeof f, "%04x", unsigned(fam));
        s.log.add("ip from=" + from + " refused family=0x" + f);
        return false;
    }
    if (*blen < cdb_length(m[kCdb])) {
        s.log.add("ip from=" + from + " refused body=" + std::to_string(*blen) + " shorter than its CDB");
        return false;
    }
    return true;
}

IoRequest io_of(Dir dir, const uint8_t *c, const uint8_t *data, uint32_t n) {
    IoRequest r;
    r.dir = dir;
    memcpy(r.cdb, c, 16);
    r.cdb_len = c[cdb::Opcode] == cdb::Read10 || c[cdb::Opcode] == cdb::Write10 ? 10 : 6;
    r.data_len = n;
    r.timeout_ms = 30000;
    if (dir == Dir::Out) r.data_out.assign(data, data + n);
    return r;
}

// The command of the CDB (its unit, group and retry marks cleared: they are
// the transport's) on the first command device of the unit, with the data
// of the datagram: an INQUIRY as through the device socket, a READ, a WRITE,
// or a merged WRITE and READ (data behind a READ's CDB).
IpRun execute(Sim &s, uint8_t *cdb, const uint8_t *data, int dlen) {
    IpRun run;
    const int unit = cdb[cdb::Unit];
    if (size_t(unit) >= s.model.arrays.size()) {
        run.status = kStPassFail;
        run.what = "badunit";
        return run;
    }
    const Path *path = s.model.arrays[size_t(unit)].first_cmddev_path();
    if (!path) {
        run.status = kStPassFail;
        run.what = "nocmddev";
        return run;
    }
    const std::string dev = path->name;
    cdb[cdb::Unit] = 0;
    if (cdb[cdb::Group]) cdb[cdb::Group] = cdb[cdb::Control] = 0;
    auto exec = [&](IoRequest r) {
        r.device = dev;
        IoOutcome o = s.io(r);
        if (o.no_answer) run.no_answer = true;
        run.delay += o.delay_ms;
        return o.reply;
    };
    auto take = [&](const IoReply &rep) {
        if (rep.transport_err) {
            run.status = kStDevErr;
            run.body.clear();
        } else {
            run.status = rep.status;
            run.body = run.status == 2 ? rep.sense : rep.data_in;
        }
    };
    const uint32_t nblk = bo::get_be16(cdb + cdb::Blocks);
    const uint8_t op = cdb[cdb::Opcode];
    if (op == cdb::Inquiry) {
        // The same INQUIRY data as through the device socket, cut to the
        // allocation length of the CDB.
        take(exec(io_of(Dir::In, cdb, nullptr, bo::get_be16(cdb + cdb::Alloc))));
    } else if (op == cdb::Read10 && nblk * 512 > kDataMax) {
        run.status = 2;
        run.body = fixed_sense({5, 0x24, 0, SSB_BAD_LENGTH, 0});
    } else if (op == cdb::Read10 && dlen > 0) {
        // merged WT(RD): the held write, then the read of the CDB
        uint8_t w[16];
        memcpy(w, cdb, 16);
        w[cdb::Opcode] = cdb::Write10;
        bo::put_be16(w + cdb::Blocks, uint32_t(dlen / 512));
        auto rep = exec(io_of(Dir::Out, w, data, uint32_t(dlen)));
        take(rep);
        if (!run.no_answer && run.status == 0 && !rep.transport_err) take(exec(io_of(Dir::In, cdb, nullptr, nblk * 512)));
        run.what = "wtrd";
    } else if (op == cdb::Read10) {
        take(exec(io_of(Dir::In, cdb, nullptr, nblk * 512)));
    } else if (op == cdb::Write10) {
        take(exec(io_of(Dir::Out, cdb, data, uint32_t(dlen))));
        if (run.status == 0) run.body.clear();
    } else {
        take(exec(io_of(Dir::None, cdb, nullptr, 0)));
    }
    return run;
}

// The log line of one datagram.
void log_run(Sim &s, const std::string &from, int unit, const uint8_t *cdb, const uint8_t *lba, int32_t blen,
             const IpRun &run, const IpFault *f) {
    char line[200];
    snprintf(line, sizeof line, " ip from=%s unit=%d op=0x%02x lba=0x%x body=%d status=0x%x", from.c_str(), unit,
             cdb[cdb::Opcode], unsigned(bo::get_be32(lba)), blen, unsigned(run.status));
    std::string l = line + 1;
    if (!run.what.empty()) l += " " + run.what;
    if (run.no_answer) l += " noanswer";
    if (f) l += std::string(" ipfault=") + ip_fault_name(f->kind);
    s.log.add(l);
}

// The answer in place of the request, in the requester's byte order (or the
// other one), with what a fault makes of it: stale answers before it, a
// flood of them, another family or type.
std::vector<IpOut> answer(std::vector<uint8_t> &m, bool swap, int port, const IpRun &run, const IpFault *f,
                          int64_t now) {
    std::vector<IpOut> outs;
    bool oswap = swap;
    if (f && f->kind == IpFaultKind::Swap) oswap = !swap;
    memset(m.data(), 0, kType);
    wr16(&m[kFamily], f && f->kind == IpFaultKind::Family ? 99 : kFamInet, oswap);
    bo::put_be16(&m[kPort], uint16_t(port));   // network order, as in a socket address
    m[kAddr] = 127, m[kAddr + 1] = 0, m[kAddr + 2] = 0, m[kAddr + 3] = 1;
    wr32(&m[kType], uint32_t(f && f->kind == IpFaultKind::Type ? 13 : kTypeAck), oswap);
    wr32(&m[kStatus], uint32_t(run.status), oswap);
    // A command that reached no device carries no body at all.
    const size_t blen_out = run.status == kStPassFail ? 0 : kCdbLen + run.body.size();
    wr32(&m[kBodyLen], uint32_t(blen_out), oswap);
    if (blen_out && !run.body.empty()) memcpy(&m[kData], run.body.data(), run.body.size());
    m.resize(kHdr + blen_out);
    const int64_t due = run.delay > 0 ? now + run.delay : 0;
    if (f && (f->kind == IpFaultKind::Stale || f->kind == IpFaultKind::StaleFirst)) {
        std::vector<uint8_t> old = m;
        uint32_t inc = rd32(&old[kIncarnation], swap);
        wr32(&old[kIncarnation], inc - 1, swap);
        outs.push_back({old, due});
        if (f->kind == IpFaultKind::Stale) return outs;
    }
    if (f && f->kind == IpFaultKind::Flood) {
        // Stale answers ahead of the real one, as a sender flooding the
        // requester's port would send them.
        std::vector<uint8_t> old = m;
        wr32(&old[kIncarnation], rd32(&old[kIncarnation], swap) - 1, swap);
        for (int i = 0; i < kFloodCount; ++i) outs.push_back({old, due});
    }
    outs.push_back({m, due});
    return outs;
}

}  // namespace

std::vector<IpOut> IpFront::handle(Sim &s, const uint8_t *in, size_t len, const std::string &from, int64_t now) {
    s.counters.ip++;
    if (len < kHdr || len > kMax) return {};
    std::vector<uint8_t> m(in, in + len);
    m.resize(kMax, 0);
    bool swap;
    int32_t blen;
    if (!accepted(s, m, len, from, &swap, &blen)) return {};
    uint8_t cdb[16];
    memcpy(cdb, &m[kCdb], kCdbLen);
    const int unit = cdb[cdb::Unit];
    IpRun run = execute(s, cdb, &m[kData], blen > 16 ? blen - 16 : 0);
    if (run.body.size() > kDataMax) run.body.resize(kDataMax);
    IpFault *f = run.no_answer ? nullptr : take_fault();
    log_run(s, from, unit, cdb, &m[kCdb + cdb::Lba], blen, run, f);
    if (run.no_answer || (f && f->kind == IpFaultKind::NoAnswer)) return {};
    return answer(m, swap, port_, run, f, now);
}

void IpFront::run(Sim &s, int64_t now) {
    if (fd_ < 0) return;
    for (;;) {
        uint8_t buf[4096];
        sockaddr_storage from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, (sockaddr *)&from, &fl);
        if (n < 0) break;
        char txt[64] = "?";
        if (from.ss_family == AF_INET) {
            auto *f4 = (sockaddr_in *)&from;
            inet_ntop(AF_INET, &f4->sin_addr, txt, sizeof txt);
            snprintf(txt + strlen(txt), sizeof txt - strlen(txt), ":%d", ntohs(f4->sin_port));
        }
        std::vector<uint8_t> to((uint8_t *)&from, (uint8_t *)&from + fl);
        for (auto &o : handle(s, buf, size_t(n), txt, now)) pending_.push_back({o, to});
    }
    int64_t t = now_ms();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->out.due > t) {
            ++it;
            continue;
        }
        if (sendto(fd_, it->out.bytes.data(), it->out.bytes.size(), 0, (const sockaddr *)it->to.data(),
                   socklen_t(it->to.size())) < 0)
            s.log.add(std::string("ip reply of ") + std::to_string(it->out.bytes.size()) +
                      " bytes not sent: " + strerror(errno));
        it = pending_.erase(it);
    }
}

bool IpFront::control(Sim &, const std::vector<std::string> &w, std::string &reply) {
    if (w.empty()) return false;
    if (w[0] == "ipfaults") {
        for (auto &f : faults)
            reply += "ipfault " + std::to_string(f.id) + " " + ip_fault_name(f.kind) + " count=" + std::to_string(f.count) + "\n";
        reply += "ok\n";
        return true;
    }
    if (w[0] != "ipfault") return false;
    if (w.size() >= 2 && w[1] == "clear") {
        faults.clear();
        reply += "ok\n";
        return true;
    }
    static const IpFaultKind kinds[] = {IpFaultKind::NoAnswer, IpFaultKind::Stale, IpFaultKind::StaleFirst,
                                        IpFaultKind::Family,   IpFaultKind::Type,  IpFaultKind::Swap,
                                        IpFaultKind::Flood};
    IpFault f;
    bool found = false;
    for (auto k : kinds)
        if (w.size() >= 2 && w[1] == ip_fault_name(k)) f.kind = k, found = true;
    if (!found) {
        reply += "err usage: ipfault noanswer|stale|stalefirst|family|type|swap|flood [count=<n>] | ipfault clear\n";
        return true;
    }
    for (size_t i = 2; i < w.size(); ++i) {
        char *end = nullptr;
        long v = w[i].rfind("count=", 0) == 0 ? strtol(w[i].c_str() + 6, &end, 10) : -2;   // not a result code
        if (!end || *end || v < -1) {
            reply += "err bad option " + w[i] + "\n";
            return true;
        }
        f.count = int(v);
    }
    f.id = next_id_++;
    faults.push_back(f);
    reply += "ipfault " + std::to_string(f.id) + "\nok\n";
    return true;
}

}  // namespace sim
