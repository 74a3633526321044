// The host devices' INQUIRY data: the standard data, the supported-pages
// page and the identification page (0x83) in each inquiry form, and what
// they show beyond the array's defaults: the pair states and consistency
// group from the pair records, and from the
// inquiry words of "ldev" lines the peripheral type, vendor and product, the
// extended standard data (host WWNs, volume attribute, guard, cache
// partitions, MU tables, bitmap page counters, nickname) and the real volume
// of the vendor page 0xE2. Also the attribute files a host reads when the
// driver takes no pass-through (device request kind 7), and the control that
// loads blocks (partition tables) into a volume.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

#include "blocks.h"
#include "fields.h"
#include "platform/byteorder.h"
#include "registry.h"
#include "simfile.h"

namespace sim {

namespace {

// The node WWN's place in a path's hostwwn (the port WWN first, as the
// standard data carries them).
constexpr size_t kHostWwnNode = inq::NodeWwn - inq::PortWwn;

int refuse(std::string &why, const std::string &w) {
    why = w;
    return -1;
}

bool hex16(const std::string &s, uint8_t *out) {
    std::vector<uint8_t> b;
    if (s.size() != 16 || !hexbytes(s, b) || b.size() != 8) return false;
    memcpy(out, b.data(), 8);
    return true;
}

// A list of MU states, one digit (0..3) each.
bool mu_digits(const std::string &s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (char c : s)
        if (c < '0' || c > '3') return false;
    return true;
}

bool byte_value(const std::string &v, uint8_t &out) {
    long long x;
    if (!num(v, x) || x < 0 || x > 255) return false;
    out = uint8_t(x);
    return true;
}

// Printable text without blanks of at most max characters.
bool word_text(const std::string &v, size_t max) {
    if (v.empty() || v.size() > max) return false;
    for (unsigned char c : v)
        if (c <= ' ' || c > '~') return false;
    return true;
}

}  // namespace

int inq_ldev_word(InqExtra &x, const std::string &k, const std::string &v, std::string &why) {
    long long n;
    if (k == "ptype") {
        if (!num(v, n) || n < 0 || n > 31) return refuse(why, "ptype is 0..31");
        x.ptype = int(n);
        return 1;
    }
    if (k == "vendor") {
        if (!word_text(v, 8)) return refuse(why, "vendor is 1..8 characters");
        x.vendor = v;
        return 1;
    }
    if (k == "product") {
        if (!word_text(v, 16)) return refuse(why, "product is 1..16 characters");
        x.product = v;
        return 1;
    }
    bool ok = true;
    if (k == "hostwwn") {
        size_t colon = v.find(':');
        ok = colon != std::string::npos && hex16(v.substr(0, colon), x.hostwwn) &&
             hex16(v.substr(colon + 1), x.hostwwn + kHostWwnNode);
        x.has_hostwwn = ok;
        if (!ok) why = "hostwwn is <16 hex digits>:<16 hex digits>";
    } else if (k == "volattr" || k == "guard" || k == "clpr") {
        ok = byte_value(v, k == "volattr" ? x.volattr : k == "guard" ? x.guard : x.clpr);
        if (!ok) why = k + " is 0..255";
    } else if (k == "rmu" || k == "lmu") {
        ok = mu_digits(v, k == "rmu" ? inq::RemoteMuCount : 64);
        if (ok) (k == "rmu" ? x.rmu : x.lmu) = v;
        else why = k + " is one digit 0..3 per MU#";
    } else if (k == "bmp") {
        unsigned long long b[5];
        int used = 0;
        ok = sscanf(v.c_str(), "%llu,%llu,%llu,%llu,%llu%n", &b[0], &b[1], &b[2], &b[3], &b[4], &used) == 5 &&
             size_t(used) == v.size();
        for (int i = 0; ok && i < 5; ++i) {
            ok = b[i] <= 0xFFFFFFFFull;
            x.bmp[i] = uint32_t(b[i]);
        }
        x.has_bmp = ok;
        if (!ok) why = "bmp is five numbers a,b,c,d,e";
    } else if (k == "nick") {
        ok = word_text(v, inq::NicknameLen);
        if (ok) x.nick = v;
        else why = "nick is 1..32 characters";
    } else if (k == "real") {
        long long s, l;
        size_t colon = v.find(':');
        ok = colon != std::string::npos && num(v.substr(0, colon), s) && s >= 1 && s <= 0xFFFFFFFFLL &&
             num(v.substr(colon + 1), l) && l >= 0 && l <= 0xFEFF;
        if (ok) x.real_serial = uint32_t(s), x.real_ldev = int(l);
        else why = "real is <serial>:<ldev>";
    } else {
        return 0;
    }
    if (!ok) return -1;
    x.any = true;
    return 1;
}

void write_inq_words(const InqExtra &x, std::ostream &o) {
    if (x.ptype) o << " ptype=" << x.ptype;
    if (!x.vendor.empty()) o << " vendor=" << x.vendor;
    if (!x.product.empty()) o << " product=" << x.product;
    if (!x.any) return;
    if (x.has_hostwwn) o << " hostwwn=" << to_hex(x.hostwwn, 8) << ":" << to_hex(x.hostwwn + kHostWwnNode, 8);
    o << " volattr=" << int(x.volattr) << " guard=" << int(x.guard) << " clpr=" << int(x.clpr);
    if (!x.rmu.empty()) o << " rmu=" << x.rmu;
    if (!x.lmu.empty()) o << " lmu=" << x.lmu;
    if (x.has_bmp)
        o << " bmp=" << x.bmp[0] << "," << x.bmp[1] << "," << x.bmp[2] << "," << x.bmp[3] << "," << x.bmp[4];
    if (!x.nick.empty()) o << " nick=" << x.nick;
    if (x.real_serial) o << " real=" << x.real_serial << ":" << x.real_ldev;
}

void inquiry_extend(const Array &a, const Ldev &l, std::vector<uint8_t> &d) {
    if (l.cmddev || d.size() < inq::PairStates + 4) return;
    // MU#0 of remote copy and MU#0..2 of local copy are simplex unless a pair
    // record of the array names the volume.
    constexpr size_t MU0 = 0;
    uint8_t remote[inq::RemoteMuCount] = {1, 1, 1, 1}, local[64] = {1, 1, 1};
    int ctg = -1;
    for (auto &h : a.pair.pairs) {
        if (h.own_ldev() != l.number) continue;
        uint8_t st = h.svol ? 3 : 2;
        if (!h.local && h.mu >= 0 && h.mu < int(inq::RemoteMuCount)) remote[h.mu] = st;
        if (h.local && h.mu >= 0 && h.mu < 64) local[h.mu] = st;
        if (ctg < 0 && h.ctg >= 0 && h.ctg < 255) ctg = h.ctg;
    }
    d[inq::PairStates] = remote[MU0];
    memcpy(&d[inq::PairStates + 1], local, 3);
    if (d.size() > inq::CtgId && ctg >= 0) d[inq::CtgId] = uint8_t(ctg);
    const InqExtra &x = l.inq;
    if (!x.any || d.size() < inq::Nickname + inq::NicknameLen) return;
    if (x.has_hostwwn) memcpy(&d[inq::PortWwn], x.hostwwn, 16);
    d[inq::VolAttr] = x.volattr;
    d[inq::Guard] = x.guard;
    d[inq::Slpr] = uint8_t(l.slpr);
    d[inq::Clpr] = x.clpr;
    for (size_t i = 0; i < inq::RemoteMuCount; ++i)
        d[inq::RemoteMu + i] = i < x.rmu.size() ? uint8_t(x.rmu[i] - '0') : remote[i];
    uint8_t lmu[64];
    for (size_t i = 0; i < 64; ++i) lmu[i] = i < x.lmu.size() ? uint8_t(x.lmu[i] - '0') : local[i];
    memcpy(&d[inq::LocalMu], lmu, inq::LocalMuBytes);
    for (size_t i = inq::LocalMuBytes; i < 64; ++i) {
        size_t bit = (i - inq::LocalMuBytes) * 2;
        d[inq::LocalMuPacked + bit / 8] |= uint8_t((lmu[i] & 3) << (6 - bit % 8));
    }
    if (x.has_bmp)
        for (size_t i = 0; i < inq::BitmapCount; ++i) bo::put_be32(&d[inq::Bitmap + 4 * i], x.bmp[i]);
    memcpy(&d[inq::Nickname], x.nick.data(), x.nick.size());
}

// ---- inquiry data ----

const char *const kInqForms[] = {"5", "7", "8", "9", "T877", "T17", "T12", "T27", "T29", "WN", "Y27", "Y37", nullptr};

static const char kClusters[] = "123456789ABCDEFG";
static const char kLetters[] = "ABCDEFGHJKLMNPQR";

std::string inquiry_form(const Array &a) {
    if (!a.inq_form.empty()) return a.inq_form;
    if (a.serial >= 70000000 && a.serial <= 99999999) return std::string(1, char('0' + a.serial / 10000000));
    return "5";
}

static bool is_word_form(const std::string &f) { return f[0] == 'T' || f == "WN"; }
static bool is_digit_form(const std::string &f) { return f == "7" || f == "8" || f == "9"; }

// Writes printf output into p (without its NUL), at most n bytes.
static void put_fmt(uint8_t *p, size_t n, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void put_fmt(uint8_t *p, size_t n, const char *fmt, ...) {
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    int k = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (k < 0) return;
    memcpy(p, buf, size_t(k) < n ? size_t(k) : n);
}

void put_inq_serial(uint8_t *c, const std::string &f, uint32_t serial) {
    if (f == "5")
        put_fmt(c, 8, "%03u%05X", (500 + serial / 100000) % 1000, serial % 100000);
    else if (is_digit_form(f))
        put_fmt(c, 8, "%08u", serial % 100000000);
    else if (f == "Y27" || f == "Y37" || f == "WN")
        put_fmt(c, 8, "%-4s%04X", f.c_str(), serial & 0xFFFF);
    else
        put_fmt(c, 8, "0300%04X", serial & 0xFFFF);
}

void put_inq_raid(const Array &a, const Ldev &l, uint8_t *d) {
    uint16_t ssid = uint16_t(a.ssid_base + l.number / eff_ldevs_per_ssid(a));
    d[inq::RaidGroup] = 1;      // RAID group 1-1
    d[inq::RaidGroup + 1] = 1;
    d[inq::RaidLevel] = 5;      // RAID level
    bo::put_be16(&d[inq::Ssid], ssid);
    d[inq::Ctg] = 0;
    d[inq::CtgId] = 0xFF;       // no consistency group
}

std::vector<uint8_t> standard_inquiry(const Array &a, const Path &p) {
    const std::string f = inquiry_form(a);
    const Ldev &l = a.ldevs.at(p.ldev);
    int addl = a.inq_len ? a.inq_len : (f == "8" || f == "9" || a.mixport) ? 155 : 111;
    if (l.inq.any) addl = inq::LongLength;
    std::vector<uint8_t> d(size_t(addl) + 5, 0);
    d[inq::DeviceType] = uint8_t(l.inq.ptype);
    d[inq::Version] = 5;       // SPC-3
    d[inq::ResponseFormat] = 2;       // response data format
    d[inq::AdditionalLength] = uint8_t(addl);
    d[inq::Flags] = 0x02;    // command queuing
    put_blank_padded(&d[inq::Vendor], 8, !l.inq.vendor.empty() ? l.inq.vendor : a.inq_qel ? "QEL" : "KORVANE");
    put_blank_padded(&d[inq::Product], 16, !l.inq.product.empty() ? l.inq.product : l.cmddev ? l.emu + "-CM" : l.emu);
    put_fmt(&d[inq::Revision], 4, "%04X", unsigned(a.microver >> 16));
    if (d.size() < inq::PairStates + 4) return d;
    put_inq_serial(&d[inq::Serial], f, a.serial);
    put_fmt(&d[inq::Ldev], 4, "%04X", unsigned(l.number));
    d[inq::Blank] = ' ';
    if (!a.inq_noport) {
        d[inq::Cluster] = uint8_t(kClusters[(p.port / 16) & 15]);
        d[inq::PortLetter] = uint8_t(kLetters[p.port % 16]);
    }
    if (d.size() >= inq::RaidInfoEnd) put_inq_raid(a, l, d.data());
    if (d.size() >= inq::HostGroup + 2) bo::put_be16(&d[inq::HostGroup], uint32_t(p.hostgroup < 0 ? 0 : p.hostgroup));
    if ((f == "8" || f == "9") && d.size() >= inq::Family + 4) memcpy(&d[inq::Family], "WB00", 4);
    inquiry_extend(a, l, d);   // pair states and the inquiry words
    return d;
}

// The port's WWN as the identification page shows it: "50" and the array's
// serial, then the port number.
static void put_port_wwn(uint8_t *w, uint32_t serial, int port) {
    memset(w, 0, port_wwn::Length);
    w[port_wwn::Naa] = port_wwn::NaaMark;
    bo::put_be32(w + port_wwn::Serial, serial);
    w[port_wwn::Port] = uint8_t(port);
}

std::vector<uint8_t> vpd_page(const Array &a, const Path &p, int page) {
    if (page == 0) return {0, 0, 0, 3, 0x00, 0x83, 0xE2};
    if (page != 0x83) return {};
    const std::string f = inquiry_form(a);
    const Ldev &l = a.ldevs.at(p.ldev);
    const unsigned ser = a.serial, ld = unsigned(l.number);
    std::vector<uint8_t> d(page83::Length, 0);
    d[page83::DeviceType] = uint8_t(l.inq.ptype);
    d[page83::PageCode] = 0x83;
    d[page83::PageLength] = uint8_t(d.size() - 4);
    d[page83::CodeSet] = 0x02;   // ASCII
    d[page83::IdType] = 0x01;   // T10 vendor identification, of the logical unit
    d[page83::IdLength] = uint8_t(page83::IdLen);
    uint8_t *id = &d[page83::Id];
    memset(id, ' ', page83::IdLen);
    std::string vendor = !l.inq.vendor.empty() ? l.inq.vendor : a.inq_qel ? "QEL" : "KORVANE";
    vendor.resize(8, ' ');
    const char *vd = vendor.c_str();
    const uint8_t index_hi = uint8_t(p.port / 4), index_lo = uint8_t(p.port % 4);
    const uint8_t cl_digit = uint8_t(kClusters[(p.port / 16) & 15] - 1);
    const uint8_t pt_digit = uint8_t(kLetters[p.port % 16] - 17);
    uint8_t port_hi, port_lo;
    if (a.inq_plain && is_word_form(f)) {
        put_fmt(id, 19, "%-5s%08u %05u", f.c_str(), ser % 100000000, ld);
        port_hi = uint8_t(kClusters[(p.port / 16) & 15]);
        port_lo = uint8_t(kLetters[p.port % 16]);
    } else if (f == "5") {
        put_fmt(id, 20, "%s%03u%05X%04X", vd, (500 + ser / 100000) % 1000, ser % 100000, ld);
        port_hi = index_hi, port_lo = index_lo;
    } else if (f == "T27" || f == "T29") {
        put_fmt(id, 20, "%s%s%05X%04X", vd, f.c_str(), ser & 0xFFFFF, ld);
        port_hi = index_hi, port_lo = index_lo;
    } else if (is_word_form(f)) {
        put_fmt(id, 20, "%s%-4s%04X%04X", vd, f.c_str(), ser & 0xFFFF, ld);
        port_hi = index_hi, port_lo = index_lo;
    } else if (f == "Y27" || f == "Y37") {
        put_fmt(id, 20, "%s%-4s%04u%04u", vd, f.c_str(), ser % 10000, ld % 10000);
        port_hi = cl_digit, port_lo = pt_digit;
    } else {
        put_fmt(id, 20, "%s%08u%04u", vd, ser % 100000000, ld % 10000);
        port_hi = cl_digit, port_lo = pt_digit;
    }
    // The second designator: the port and the target address of the path.
    d[page83::Addr + page83::AddrCodeSet] = 0x01;   // binary
    d[page83::Addr + page83::AddrLength] = uint8_t(page83::Length - page83::AddrId);
    d[page83::PortHigh] = port_hi;
    d[page83::PortLow] = port_lo;
    d[page83::TargetLength] = uint8_t(page83::TargetLen);
    put_port_wwn(&d[page83::TargetWwn], a.serial, p.port);
    bo::put_be16(&d[page83::TargetLun], uint32_t(p.lun & 0x3FFF));
    auto pt = a.ports.find(p.port);
    d[page83::TargetAlpa] = pt != a.ports.end() ? pt->second.alpa : 0;
    return d;
}

std::vector<uint8_t> page83_ident36(const std::vector<uint8_t> &page) {
    std::vector<uint8_t> t(page83::Ident36Len, ' ');
    if (page.size() < page83::Length) return t;
    memcpy(t.data(), &page[page83::Id], page83::IdLen);
    t[page83::Ident36PortHigh] = page[page83::PortHigh];
    t[page83::Ident36PortLow] = page[page83::PortLow];
    return t;
}

std::vector<uint8_t> vpd_page_e2(Model &m, const Array &a, const Path &p) {
    const Ldev &l = a.ldevs.at(p.ldev);
    std::vector<uint8_t> d(pagee2::Length, 0);
    d[pagee2::DeviceType] = uint8_t(l.inq.ptype);
    d[pagee2::PageCode] = 0xE2;
    d[pagee2::Sub] = pagee2::SubCode;
    d[pagee2::PageLength] = uint8_t(d.size() - 4);
    // The real volume: the one "real=" names (as its own array describes it,
    // when the simulator has that array), or the volume itself.
    uint32_t serial = l.inq.real_serial ? l.inq.real_serial : a.serial;
    int ldev = l.inq.real_serial ? l.inq.real_ldev : l.number;
    const Array *ra = m.find(serial);
    const Ldev *rl = ra && ra->ldevs.count(ldev) ? &ra->ldevs.at(ldev) : nullptr;
    // The identity in this array's form, so that the host reads it as it
    // reads the standard data.
    uint8_t id[pagee2::RealIdLen + 1];
    put_inq_serial(id, inquiry_form(a), serial);
    snprintf(reinterpret_cast<char *>(id + pagee2::RealSerialLen), 5, "%04X", unsigned(ldev) & 0xFFFF);
    memcpy(&d[pagee2::RealId], id, pagee2::RealIdLen);
    std::vector<uint8_t> std_data(inq::RaidInfoEnd, 0);
    put_inq_raid(rl ? *ra : a, rl ? *rl : l, std_data.data());
    memcpy(&d[pagee2::RealStatus], &std_data[inq::RaidInfo], pagee2::RealStatusLen);
    return d;
}

namespace {

// Attribute files of a host device, as a host's driver keeps them:
// "inquiry" (the standard data) and "vpd_pg83" (the identification page).
std::vector<uint8_t> serve_attr(Sim &s, const std::vector<uint8_t> &f) {
    std::string dev, attr;
    if (!wire::decode_attr(f, dev, attr)) return wire::attr_reply(EPROTO, {});
    Array *a;
    Path *p;
    int err = 0;
    std::vector<uint8_t> data;
    if (!s.model.lookup(dev, a, p))
        err = ENXIO;
    else if (attr == "inquiry")
        data = standard_inquiry(*a, *p);
    else if (attr == "vpd_pg83")
        data = vpd_page(*a, *p, 0x83);
    else
        err = ENOENT;
    s.log.add("attr dev=" + dev + " name=" + attr + " err=" + std::to_string(err));
    return wire::attr_reply(err, data);
}

constexpr size_t kBlocksFileMax = 16u << 20;

// blocks <device> <lba> <file>: the file's bytes into the volume's blocks
// from lba on (the last block filled with zeros).
void ctl_blocks(CtlCtx &c) {
    long long lba;
    if (c.w.size() != 4 || !num(c.w[2], lba) || lba < 0) return c.err("usage: blocks <device> <lba> <file>");
    Array *a;
    Path *p;
    if (!c.sim.model.lookup(c.w[1], a, p)) return c.err("no device " + c.w[1]);
    Ldev &l = a->ldevs.at(p->ldev);
    if (l.cmddev) return c.err(c.w[1] + " is a command device");
    std::string text, why;
    if (!sfile::read(c.w[3], text, why)) return c.err(why);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    if (bytes.size() > kBlocksFileMax) return c.err(c.w[3] + " is larger than 16 MiB");
    uint64_t n = (bytes.size() + kBlock - 1) / kBlock;
    if (uint64_t(lba) + n > l.blocks) return c.err("the blocks lie beyond the volume");
    bytes.resize(size_t(n * kBlock), 0);
    for (uint64_t i = 0; i < n; ++i)
        l.data[uint32_t(uint64_t(lba) + i)].assign(bytes.begin() + std::ptrdiff_t(i * kBlock),
                                                   bytes.begin() + std::ptrdiff_t((i + 1) * kBlock));
    c.ok();
}

}  // namespace

void register_inquiry(Registry &r) {
    r.kinds({{wire::KindAttr, serve_attr}});
    r.controls({{"blocks", ctl_blocks}});
}

}  // namespace sim
