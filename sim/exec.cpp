// Command executor of the array simulator.
#include "exec.h"
#include "exec_pair.h"
#include "exec_cfg.h"
#include "exec_mgr.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sim {

using simdev::get16;
using simdev::get32;
using simdev::put16;
using simdev::put32;

const char kSig01[] = "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE 01";
const char kSigWB[] = "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE WB";
static_assert(sizeof kSig01 == 45 && sizeof kSigWB == 45, "signature texts are 44 characters and a NUL");

std::string to_hex(const uint8_t *p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = d[p[i] >> 4];
        s[2 * i + 1] = d[p[i] & 15];
    }
    return s;
}

std::vector<uint8_t> fixed_sense(const Refusal &r) {
    std::vector<uint8_t> s(24, 0);
    s[0] = 0x70;
    s[2] = r.key & 0x0F;
    s[7] = 16;  // additional sense length: bytes 8..23
    s[12] = r.asc;
    s[13] = r.ascq;
    put16(&s[20], r.ssb1);
    put16(&s[22], r.ssb2);
    return s;
}

static void put_ebcdic12(uint8_t *p, uint32_t v) {
    for (int i = 11; i >= 0; --i) {
        p[i] = uint8_t(0xF0 + v % 10);
        v /= 10;
    }
}

// The SSID layout the host reads: a maxldev of 0 counts as 1024 and 0 LDEVs
// per SSID as 64, so an array that reports 0 lays its SSIDs out that way.
static int eff_maxldev(const Array &a) { return a.maxldev ? a.maxldev : 1024; }
static int eff_ldevs_per_ssid(const Array &a) { return a.ldevs_per_ssid ? a.ldevs_per_ssid : 64; }

static void put_text(uint8_t *p, size_t n, const std::string &t) {
    memset(p, ' ', n);
    memcpy(p, t.data(), t.size() < n ? t.size() : n);
}

// ---- identification block ----

std::vector<uint8_t> identification_block(const Array &a, const Path &p, int instance, uint16_t cmd_lba) {
    (void)instance;
    std::vector<uint8_t> b(kBlock, 0);
    memcpy(&b[0], a.wb() ? kSigWB : kSig01, 45);
    put_ebcdic12(&b[48], a.serial);
    b[62] = a.rc_level;
    b[63] = a.lc_level;
    put32(&b[64], a.microver);
    put32(&b[68], a.cache_mb);
    const int maxldev = eff_maxldev(a), per = eff_ldevs_per_ssid(a);
    int nssid;
    uint8_t *ssid;
    if (maxldev == 1024 && per == 64) {
        nssid = 16;
        ssid = &b[72];
    } else {
        nssid = (maxldev + per - 1) / per;
        if (nssid > 128) nssid = 128;
        ssid = &b[256];
    }
    for (int i = 0; i < nssid; ++i) put16(ssid + 2 * i, uint16_t(a.ssid_base + i));
    b[104] = uint8_t(p.port);
    b[105] = uint8_t(p.target);
    b[106] = uint8_t(p.lun);        // low byte first
    b[107] = uint8_t(p.lun >> 8);
    auto port = a.ports.find(p.port);
    b[116] = port != a.ports.end() ? port->second.alpa : 0;
    auto ld = a.ldevs.find(p.ldev);
    b[117] = ld != a.ldevs.end() && ld->second.attr ? *ld->second.attr : a.attr;
    put16(&b[118], cmd_lba);
    b[121] = uint8_t(a.gen);
    b[122] = a.mixport ? 1 : 0;
    put16(&b[124], uint32_t(a.ldevs_per_ssid));
    put16(&b[126], uint32_t(a.maxldev));
    put16(&b[130], uint32_t(a.maxlun));
    b[132] = uint8_t(a.maxkliv);
    b[133] = uint8_t(a.maxlrep);
    put16(&b[134], uint32_t(a.maxctg));
    put16(&b[136], uint32_t(a.maxjnlg));
    put16(&b[138], uint32_t(a.limit3));
    put16(&b[140], uint32_t(a.limit4));
    b[142] = a.slprflag ? 1 : 0;
    memcpy(&b[144], a.slpr_map, 32);
    put16(&b[176], uint32_t(a.limit2));
    // Instance counts as the host takes them apart: used = (178) - 1,
    // attached = (180) - (178) - 1, same = (182) - 1.
    uint32_t used = uint32_t(a.lba_by_instance.size());
    put16(&b[178], used + 1);
    put16(&b[180], used + 1 + uint32_t(a.attached_inst) + 1);
    put16(&b[182], uint32_t(a.same_inst) + 1);
    if (!a.wb()) b[188] = a.fmt;
    b[203] = a.identbyte;
    if (!a.sysid.empty()) memcpy(&b[220], a.sysid.data(), a.sysid.size() < 12 ? a.sysid.size() : 12);
    cfg_ident(a, p, b);
    return b;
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

std::vector<uint8_t> standard_inquiry(const Array &a, const Path &p) {
    const std::string f = inquiry_form(a);
    const Ldev &l = a.ldevs.at(p.ldev);
    int addl = a.inq_len ? a.inq_len : (f == "8" || f == "9" || a.mixport) ? 155 : 111;
    std::vector<uint8_t> d(size_t(addl) + 5, 0);
    d[2] = 5;       // SPC-3
    d[3] = 2;       // response data format
    d[4] = uint8_t(addl);
    d[7] = 0x02;    // command queuing
    put_text(&d[8], 8, a.inq_qel ? "QEL" : "KORVANE");
    put_text(&d[16], 16, l.cmddev ? l.emu + "-CM" : l.emu);
    put_fmt(&d[32], 4, "%04X", unsigned(a.microver >> 16));
    if (d.size() < 56) return d;
    uint8_t *c = &d[36];
    if (f == "5")
        put_fmt(c, 8, "%03u%05X", (500 + a.serial / 100000) % 1000, a.serial % 100000);
    else if (is_digit_form(f))
        put_fmt(c, 8, "%08u", a.serial % 100000000);
    else if (f == "Y27" || f == "Y37" || f == "WN")
        put_fmt(c, 8, "%-4s%04X", f.c_str(), a.serial & 0xFFFF);
    else
        put_fmt(c, 8, "0300%04X", a.serial & 0xFFFF);
    put_fmt(&d[44], 4, "%04X", unsigned(l.number));
    d[48] = ' ';
    if (!a.inq_noport) {
        d[49] = uint8_t(kClusters[(p.port / 16) & 15]);
        d[50] = uint8_t(kLetters[p.port % 16]);
    }
    if (!l.cmddev) memset(&d[52], 1, 4);  // no pairs: simplex on every copy kind
    if (d.size() >= 104) {
        uint16_t ssid = uint16_t(a.ssid_base + l.number / eff_ldevs_per_ssid(a));
        d[96] = 1;      // RAID group 1-1
        d[97] = 1;
        d[98] = 5;      // RAID level
        d[99] = uint8_t(ssid >> 8);
        d[100] = uint8_t(ssid);
        d[101] = 0;
        d[102] = 0xFF;  // no consistency group
    }
    if (d.size() >= 124) put16(&d[122], uint32_t(p.hostgroup < 0 ? 0 : p.hostgroup));
    if ((f == "8" || f == "9") && d.size() >= 132) memcpy(&d[128], "WB00", 4);
    return d;
}

std::vector<uint8_t> vpd_page(const Array &a, const Path &p, int page) {
    if (page == 0) return {0, 0, 0, 2, 0x00, 0x83};
    if (page != 0x83) return {};
    const std::string f = inquiry_form(a);
    const Ldev &l = a.ldevs.at(p.ldev);
    const unsigned ser = a.serial, ld = unsigned(l.number);
    std::vector<uint8_t> d(4 + 4 + 36, 0);
    d[1] = 0x83;
    d[3] = 40;
    d[4] = 0x02;   // ASCII
    d[5] = 0x01;   // T10 vendor identification, of the logical unit
    d[7] = 36;
    uint8_t *id = &d[8];
    memset(id, ' ', 36);
    const char *vendor = a.inq_qel ? "QEL     " : "KORVANE ";
    const uint8_t index_hi = uint8_t(p.port / 4), index_lo = uint8_t(p.port % 4);
    const uint8_t cl_digit = uint8_t(kClusters[(p.port / 16) & 15] - 1);
    const uint8_t pt_digit = uint8_t(kLetters[p.port % 16] - 17);
    if (a.inq_plain && is_word_form(f)) {
        put_fmt(id, 19, "%-5s%08u %05u", f.c_str(), ser % 100000000, ld);
        id[24] = uint8_t(kClusters[(p.port / 16) & 15]);
        id[25] = uint8_t(kLetters[p.port % 16]);
    } else if (f == "5") {
        put_fmt(id, 20, "%s%03u%05X%04X", vendor, (500 + ser / 100000) % 1000, ser % 100000, ld);
        id[24] = index_hi;
        id[25] = index_lo;
    } else if (f == "T27" || f == "T29") {
        put_fmt(id, 20, "%s%s%05X%04X", vendor, f.c_str(), ser & 0xFFFFF, ld);
        id[24] = index_hi;
        id[25] = index_lo;
    } else if (is_word_form(f)) {
        put_fmt(id, 20, "%s%-4s%04X%04X", vendor, f.c_str(), ser & 0xFFFF, ld);
        id[24] = index_hi;
        id[25] = index_lo;
    } else if (f == "Y27" || f == "Y37") {
        put_fmt(id, 20, "%s%-4s%04u%04u", vendor, f.c_str(), ser % 10000, ld % 10000);
        id[24] = cl_digit;
        id[25] = pt_digit;
    } else {
        put_fmt(id, 20, "%s%08u%04u", vendor, ser % 100000000, ld % 10000);
        id[24] = cl_digit;
        id[25] = pt_digit;
    }
    return d;
}

// ---- device blocks ----

static bool in_list(int op, std::initializer_list<int> l) {
    for (int x : l)
        if (x == op) return true;
    return false;
}

HeaderKind header_kind(const Array &a, int opcode) {
    static const std::initializer_list<int> param = {128, 129, 192, 193, 194, 197, 201, 208, 209, 210, 211,
                                                     212, 213, 214, 215, 216, 217, 218, 219, 220, 222, 224,
                                                     225, 226, 227, 228, 229, 231, 242, 244, 245, 247};
    static const std::initializer_list<int> wb_param = {212, 213, 219, 225, 229, 242, 245};
    if (in_list(opcode, param) && (!a.wb() || in_list(opcode, wb_param))) return HeaderKind::Parameter;
    return a.mixport ? HeaderKind::Extended : HeaderKind::Address;
}

DevBlock decode_block(const Array &a, const uint8_t *blk) {
    DevBlock d;
    d.hdr = blk;
    d.opcode = blk[5];
    d.kind = header_kind(a, d.opcode);
    d.flags = blk[4];
    d.ldev = int(get16(blk + 6));
    d.target = blk[1];
    d.mu = blk[3];
    switch (d.kind) {
    case HeaderKind::Address:
        d.hdr_len = 8;
        d.port = blk[0] & 0x3F;
        d.lu = (blk[0] >> 6) << 8 | blk[2];
        break;
    case HeaderKind::Extended:
        d.hdr_len = 12;
        d.port = int(get16(blk + 8)) * 10000 + int(get16(blk + 10));
        d.lu = blk[0] << 8 | blk[2];
        break;
    case HeaderKind::Parameter:
        d.hdr_len = 8;
        d.port = blk[0];   // sub-code
        d.lu = 0;
        break;
    }
    d.payload_len = kBlock - d.hdr_len;
    memcpy(d.payload, blk + d.hdr_len, d.payload_len);
    return d;
}

std::vector<uint8_t> encode_reply(const DevBlock &req, const OpReply &rep) {
    std::vector<uint8_t> b(kBlock, 0);
    memcpy(&b[0], req.hdr, req.hdr_len);
    if (req.kind == HeaderKind::Parameter) {
        b[5] = req.opcode >= 176 && req.opcode <= 202 ? uint8_t(req.opcode) : 0xFF;
    } else {
        // The flags with 0x40, and 0x10 set in the 12-byte header and clear
        // in the 8-byte one.
        b[4] = req.kind == HeaderKind::Extended ? uint8_t(req.flags | 0x50) : uint8_t((req.flags | 0x40) & ~0x10);
        b[5] = 0xFF;
        if (rep.ldev_echo >= 0) put16(&b[6], uint32_t(rep.ldev_echo));
    }
    memcpy(&b[req.hdr_len], rep.payload, req.payload_len);
    return b;
}

// ---- opcodes ----

// The target byte 0xFF names no target (a port without Fibre address
// conversion): the volume is then addressed by port and LU number alone.
static const Path *find_path(const Array &a, const DevBlock &req) {
    int port = req.port % 10000;
    int hg = req.port >= 10000 ? req.port / 10000 - 1 : -1;
    for (auto &p : a.paths)
        if (p.port == port && p.hostgroup == hg && (req.target == 0xFF || p.target == req.target) && p.lun == req.lu)
            return &p;
    return nullptr;
}

static int lus_of_port(const Array &a, int port) {
    int n = 0;
    for (auto &p : a.paths) n += p.port == port;
    return n;
}

// GETLDEV (160): the LDEV data of the volume at port, target and LUN, and the
// port's own data (its loop address at 258) in every answer. The port-flag
// read is an ordinary GETLDEV of LU 0 without a target; it reads only the
// loop address, so nothing here tells it apart.
static bool op_getldev(Array &a, const DevBlock &req, OpReply &rep, Refusal &why) {
    int port = req.port % 10000;
    auto pt = a.ports.find(port);
    if (pt == a.ports.end()) {
        why = {5, 0x24, 0, SSB_NO_PORT, 0};
        return false;
    }
    uint8_t *r = rep.payload;
    r[258] = pt->second.alpa;
    r[314] = pt->second.type;
    put16(r + 360, uint32_t(lus_of_port(a, port)));
    put16(r + 468, uint32_t(a.maxctg));
    const Path *p = find_path(a, req);
    if (!p) return true;  // no LDEV behind the address: count 0
    const Ldev &l = a.ldevs.at(p->ldev);
    const int count = a.getldev_count < 0 || l.cmddev ? 1 : a.getldev_count;
    put16(r + 0, uint32_t(count));
    // A volume of several LDEVs lists them in order from its own.
    for (int k = 0; k < count && 2 + 2 * k + 1 < 256; ++k) put16(r + 2 + 2 * k, uint32_t(l.number + k));
    put16(r + 266, uint32_t(p->hostgroup < 0 ? 0 : p->hostgroup));
    put16(r + 268, uint32_t(p->hostgroup < 0 ? 0 : p->lun));
    put16(r + 274, uint32_t(l.blocks >> 32));
    put32(r + 276, uint32_t(l.blocks));
    put32(r + 352, uint32_t(l.blocks));
    put16(r + 402, uint32_t(l.blocks >> 32));
    put32(r + 356, uint32_t(l.blocks));
    put16(r + 406, uint32_t(l.blocks >> 32));
    put16(r + 382, uint32_t(l.slpr));
    pair_getldev(a, l.number, r);
    rep.ldev_echo = l.number;
    return true;
}

// SHOWPAIR (32): pair status of a volume, by LDEV number (flag 0x20) or by
// its address. No pairs exist yet, so every volume is simplex.
static bool op_showpair(Array &a, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Ldev *l = nullptr;
    if (req.flags & 0x20) {
        auto it = a.ldevs.find(req.ldev);
        if (it != a.ldevs.end()) l = &it->second;
    } else if (const Path *p = find_path(a, req)) {
        l = &a.ldevs.at(p->ldev);
        // A volume of several LDEVs: the header's LDEV picks one of them.
        const int count = a.getldev_count < 0 || l->cmddev ? 1 : a.getldev_count;
        if (req.ldev > p->ldev && req.ldev < p->ldev + count) {
            auto it = a.ldevs.find(req.ldev);
            if (it != a.ldevs.end()) l = &it->second;
        }
    }
    if (!l) {
        why = {5, 0x25, 0, SSB_NO_LDEV, 0};
        return false;
    }
    uint8_t *r = rep.payload;
    r[0] = 0;  // simplex
    r[1] = 0;
    r[2] = uint8_t(l->number);
    put_ebcdic12(r + 6, a.serial);
    put_text(r + 60, 12, l->emu);
    put16(r + 92, uint32_t(l->number));
    put16(r + 94, uint32_t(l->number));
    pair_showpair(a, l->number, req, r);
    rep.ldev_echo = l->number;
    return true;
}

static const OpDef kOps[] = {
    {16, "CREATEPAIR", false, nullptr},
    {18, "SUSPPAIR", false, nullptr},
    {19, "ERASEPAIR", false, nullptr},
    {32, "SHOWPAIR", true, op_showpair},
    {39, "SETCTQMORDER", false, nullptr},
    {160, "GETLDEV", true, op_getldev},
    {192, "PPC_PRIORITIZE", false, nullptr},
    {193, "PPC_REMOVE", false, nullptr},
    {194, "PPC_REGISTER", false, nullptr},
    {203, "SETHARDDATA", false, nullptr},
    {210, "LDEV_PPC_REGISTER", false, nullptr},
    {211, "LDEV_PPC_REMOVE", false, nullptr},
    {226, "SET_LUN_PORT", false, nullptr},
    {227, "SET_LUN_GRP", false, nullptr},
    {228, "SET_LUN_WWN", false, nullptr},
    {229, "SET_LUN_HST", false, nullptr},
    {245, "SET_CLI_PARAM", false, nullptr},
    {247, "SET_USR_AUTH", false, nullptr},
};

const OpDef *find_op(int opcode) {
    for (auto &o : kOps)
        if (o.opcode == opcode) return &o;
    if (const OpDef *c = find_cfg_op(opcode)) return c;
    return find_mgr_op(opcode);
}

// ---- the executor ----

void Sim::note(const std::string &line) { log.push_back(std::to_string(++seq) + " " + line); }

int Sim::add_fault(Fault f) {
    f.id = next_fault_id++;
    faults.push_back(f);
    return f.id;
}

Fault *Sim::match_fault(uint32_t serial, const std::string &dev, int opcode, int dir, bool open, int cdb_op,
                        const std::vector<uint8_t> *held) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        Fault &f = *it;
        if (f.serial && f.serial != serial) continue;
        if (!f.device.empty() && f.device != dev) continue;
        if ((f.kind == FaultKind::OpenFail) != open) continue;
        if (f.opcode >= 0 && f.opcode != opcode) continue;
        if (f.cdb_op >= 0 && f.cdb_op != cdb_op) continue;
        if (f.kind == FaultKind::ReadFail && dir != SIMDEV_DIR_IN) continue;
        if (f.kind == FaultKind::WriteFail && dir != SIMDEV_DIR_OUT) continue;
        if (f.kind == FaultKind::Echo && !held) continue;
        if (f.count == 0) continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.count > 0) --f.count;
        return &f;
    }
    return nullptr;
}

int Sim::open(const std::string &device) {
    Array *a;
    Path *p;
    int err = 0;
    if (!model.lookup(device, a, p))
        err = ENXIO;
    else if (match_fault(a->serial, device, -1, SIMDEV_DIR_NONE, true))
        err = EIO;
    note("open dev=" + device + " err=" + std::to_string(err));
    return err;
}

std::vector<simdev_dev_t> Sim::devices() {
    std::vector<simdev_dev_t> v;
    for (auto &a : model.arrays)
        for (auto &p : a.paths) {
            simdev_dev_t d{};
            snprintf(d.name, sizeof d.name, "%s", p.name.c_str());
            d.serial = a.serial;
            d.ldev = uint16_t(p.ldev);
            d.port = uint16_t(p.port);
            d.target = uint16_t(p.target);
            d.lun = uint16_t(p.lun);
            d.hostgroup = p.hostgroup < 0 ? 0xFFFF : uint16_t(p.hostgroup);
            d.flags = a.ldevs.at(p.ldev).cmddev ? SIMDEV_F_CMDDEV : 0;
            v.push_back(d);
        }
    return v;
}

static bool is_rw10(const uint8_t *cdb) { return cdb[0] == 0x28 || cdb[0] == 0x2A; }

static bool is_cmd_lba(const Array &a, uint32_t lba) {
    if (lba >= kDefaultCmdLba && lba <= kDefaultCmdLba + kMaxInstance + 1) return true;
    for (auto &[i, l] : a.lba_by_instance)
        if (l == lba) return true;
    return false;
}

static bool is_ident_lba(uint32_t lba) { return lba >= kIdentLba - 1 && lba <= kIdentLba + kMaxInstance; }

// The instance whose command block address this is: the one the array
// assigned it to, or on an array that assigns none the instance of the
// default address (0x8000 + instance + 1; 0x8000 for no instance).
static bool lba_owner(const Array &a, uint32_t lba, int &inst) {
    if (a.assigns_lba()) {
        for (auto &[i, l] : a.lba_by_instance)
            if (l == lba) {
                inst = i;
                return true;
            }
        return false;
    }
    if (lba < kDefaultCmdLba || lba > kDefaultCmdLba + kMaxInstance + 1) return false;
    inst = int(lba - kDefaultCmdLba) - 1;
    return true;
}

uint16_t Sim::assign_lba(Array &a, int instance) {
    if (!a.assigns_lba()) return 0;
    auto it = a.lba_by_instance.find(instance);
    if (it != a.lba_by_instance.end()) return it->second;
    for (uint16_t l = kFloatingBase;; ++l) {
        bool used = false;
        for (auto &[i, x] : a.lba_by_instance) used |= x == l;
        if (!used) {
            a.lba_by_instance[instance] = l;
            changed();
            return l;
        }
    }
}

static void refuse(simdev::io_reply &out, const Refusal &r) {
    out.status = 2;
    out.sense = fixed_sense(r);
    out.data_in.clear();
}

void Sim::cmddev_read(Array &a, Path &p, uint32_t lba, uint32_t nblk, simdev::io_reply &out, bool &is_cmdblk_read) {
    out.data_in.assign(size_t(nblk) * kBlock, 0);
    if (is_ident_lba(lba)) {
        int inst = int(lba) - int(kIdentLba);
        auto b = identification_block(a, p, inst, assign_lba(a, inst));
        memcpy(out.data_in.data(), b.data(), kBlock);
        return;
    }
    auto it = a.held.find(lba);
    if (it == a.held.end()) {
        // Nothing written there: a host that attaches through a serving
        // instance reads that instance's command block address and gets the
        // identification block of the instance that owns it.
        int owner;
        if (lba_owner(a, lba, owner)) {
            auto b = identification_block(a, p, owner, assign_lba(a, owner));
            memcpy(out.data_in.data(), b.data(), kBlock);
            return;
        }
        refuse(out, {5, 0x21, 0, is_cmd_lba(a, lba) ? SSB_NO_COMMAND : SSB_BAD_ADDRESS, 0});
        return;
    }
    DevBlock req = decode_block(a, it->second.data());
    const OpDef *op = find_op(req.opcode);
    if (!op || !op->answers) {
        refuse(out, {5, 0x20, 0, SSB_NOT_SUPPORTED, uint16_t(req.opcode)});
        return;
    }
    OpReply rep;
    Refusal why;
    if (!op->exec(a, req, rep, why)) {
        refuse(out, why);
        return;
    }
    auto blk = encode_reply(req, rep);
    memcpy(out.data_in.data(), blk.data(), kBlock);
    is_cmdblk_read = true;
}

void Sim::cmddev_write(Array &a, Path &p, uint32_t lba, const std::vector<uint8_t> &data, simdev::io_reply &out) {
    (void)p;
    if (is_ident_lba(lba)) {
        uint16_t rel = uint16_t(get16(&data[6]));
        if (rel) {
            for (auto it = a.lba_by_instance.begin(); it != a.lba_by_instance.end(); ++it)
                if (it->second == rel) {
                    a.lba_by_instance.erase(it);
                    break;
                }
            a.held.erase(rel);
            note("release serial=" + std::to_string(a.serial) + " lba=" + std::to_string(rel));
            changed();
        }
        return;
    }
    if (!is_cmd_lba(a, lba)) {
        refuse(out, {5, 0x21, 0, SSB_BAD_ADDRESS, 0});
        return;
    }
    DevBlock req = decode_block(a, data.data());
    note("blk serial=" + std::to_string(a.serial) + " lba=" + std::to_string(lba) + " op=" +
         std::to_string(req.opcode) + " hdr=" + to_hex(data.data(), req.hdr_len) +
         " payload=" + to_hex(data.data() + req.hdr_len, req.payload_len));
    const OpDef *op = find_op(req.opcode);
    if (!op) {
        refuse(out, {5, 0x20, 0, SSB_NOT_SUPPORTED, uint16_t(req.opcode)});
        return;
    }
    a.held[lba].assign(data.begin(), data.begin() + kBlock);
    if (!op->answers)
        a.recorded.push_back("op=" + std::to_string(req.opcode) + " ldev=" + std::to_string(req.ldev) +
                             " payload=" + to_hex(req.payload, 16));
    changed();
}

void Sim::execute(Array &a, Path &p, const simdev::io_request &r, simdev::io_reply &out, bool &is_cmdblk_read) {
    const uint8_t *cdb = r.cdb;
    Ldev &ld = a.ldevs.at(p.ldev);
    switch (cdb[0]) {
    case 0x00:  // TEST UNIT READY
        return;
    case 0x25: {  // READ CAPACITY(10)
        if (r.dir != SIMDEV_DIR_IN || r.data_len < 8) return refuse(out, {5, 0x24, 0, SSB_BAD_LENGTH, 0});
        out.data_in.assign(8, 0);
        uint64_t last = ld.blocks ? ld.blocks - 1 : 0;
        put32(&out.data_in[0], last > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(last));
        put32(&out.data_in[4], kBlock);
        return;
    }
    case 0x28:
    case 0x2A: {
        uint32_t lba = get32(cdb + 2), nblk = get16(cdb + 7);
        bool write = cdb[0] == 0x2A;
        if (r.cdb_len != 10 || r.dir != (write ? SIMDEV_DIR_OUT : SIMDEV_DIR_IN) || r.data_len != nblk * kBlock || !nblk)
            return refuse(out, {5, 0x24, 0, SSB_BAD_LENGTH, 0});
        if (ld.cmddev) {
            if (write)
                cmddev_write(a, p, lba, r.data_out, out);
            else
                cmddev_read(a, p, lba, nblk, out, is_cmdblk_read);
            return;
        }
        if (uint64_t(lba) + nblk > ld.blocks) return refuse(out, {5, 0x21, 0, SSB_BAD_ADDRESS, 0});
        if (write) {
            for (uint32_t i = 0; i < nblk; ++i)
                ld.data[lba + i].assign(r.data_out.begin() + i * kBlock, r.data_out.begin() + (i + 1) * kBlock);
        } else {
            out.data_in.assign(size_t(nblk) * kBlock, 0);
            for (uint32_t i = 0; i < nblk; ++i) {
                auto it = ld.data.find(lba + i);
                if (it != ld.data.end()) memcpy(&out.data_in[i * kBlock], it->second.data(), kBlock);
            }
        }
        return;
    }
    case 0x12: {  // INQUIRY: standard data, or a vital product data page with EVPD
        if (r.dir != SIMDEV_DIR_IN || r.cdb_len != 6) return refuse(out, {5, 0x24, 0, SSB_BAD_LENGTH, 0});
        bool evpd = cdb[1] & 1;
        int page = cdb[2];
        uint32_t alloc = get16(cdb + 3);
        std::vector<uint8_t> d;
        if (!evpd && page == 0)
            d = standard_inquiry(a, p);
        else if (evpd)
            d = vpd_page(a, p, page);
        if (d.empty()) return refuse(out, {5, 0x24, 0, SSB_NOT_SUPPORTED, 0x12});
        if (d.size() > alloc) d.resize(alloc);
        out.data_in = std::move(d);
        return;
    }
    default:
        return refuse(out, {5, 0x20, 0, SSB_NOT_SUPPORTED, 0});
    }
}

IoOutcome Sim::io(const simdev::io_request &r) {
    IoOutcome o;
    pair_bind(&model);
    std::string line = "io dev=" + r.device + " cdb=" + to_hex(r.cdb, size_t(r.cdb_len)) + " out=" +
                       (r.data_out.empty() ? std::string("-") : to_hex(r.data_out.data(), r.data_out.size()));
    Array *a;
    Path *p;
    if (!model.lookup(r.device, a, p)) {
        o.reply.transport_err = ENXIO;
        note(line + " err=" + std::to_string(ENXIO));
        return o;
    }
    // The opcode of a command block exchange, for the faults that name one.
    int opcode = -1;
    const std::vector<uint8_t> *held = nullptr;   // a well-formed READ(10) of a held device block
    if (is_rw10(r.cdb) && a->ldevs.at(p->ldev).cmddev) {
        uint32_t lba = get32(r.cdb + 2);
        if (r.cdb[0] == 0x2A && r.data_out.size() >= kBlock && !is_ident_lba(lba)) {
            opcode = r.data_out[5];
        } else if (r.cdb[0] == 0x28) {
            auto it = a->held.find(lba);
            if (it != a->held.end()) {
                opcode = it->second[5];
                uint32_t nblk = get16(r.cdb + 7);
                if (r.cdb_len == 10 && r.dir == SIMDEV_DIR_IN && nblk && r.data_len == nblk * kBlock)
                    held = &it->second;
            }
        }
    }
    Fault *f = match_fault(a->serial, r.device, opcode, r.dir, false, r.cdb[0], held);
    int echo_byte = -1;
    if (f) {
        line += std::string(" fault=") + fault_kind_name(f->kind);
        switch (f->kind) {
        case FaultKind::Check:
            o.reply.status = 2;
            o.reply.sense = f->sense;
            break;
        case FaultKind::Busy: o.reply.status = 8; break;
        case FaultKind::QueueFull: o.reply.status = 0x28; break;
        case FaultKind::UnitAttention:
            refuse(o.reply, {6, 0x29, 0, 0, 0});
            break;
        case FaultKind::NoAnswer: o.no_answer = true; break;
        case FaultKind::ReadFail:
        case FaultKind::WriteFail:
            o.reply.transport_err = EIO;
            break;
        case FaultKind::Delay: o.delay_ms = f->delay_ms; f = nullptr; break;
        case FaultKind::BadEcho: echo_byte = f->echo_byte; f = nullptr; break;
        case FaultKind::OpenFail: f = nullptr; break;
        case FaultKind::Echo:
            // The block as written comes back, one header byte changed, as
            // from an array that answers whatever it was sent.
            o.reply.data_in.assign(r.data_len, 0);
            memcpy(o.reply.data_in.data(), held->data(), kBlock);
            o.reply.data_in[size_t(f->echo_byte)] = uint8_t(f->echo_value);
            break;
        }
    }
    bool cmdblk_read = false;
    if (!f) execute(*a, *p, r, o.reply, cmdblk_read);
    if (echo_byte >= 0 && echo_byte < 12 && cmdblk_read) o.reply.data_in[size_t(echo_byte)] ^= 0xFF;
    if (r.dir == SIMDEV_DIR_IN && o.reply.data_in.size() > r.data_len) o.reply.data_in.resize(r.data_len);
    if (r.dir == SIMDEV_DIR_IN && !o.reply.transport_err)
        o.reply.resid = r.data_len - uint32_t(o.reply.data_in.size());
    if (o.no_answer)
        line += " noanswer";
    else if (o.reply.transport_err)
        line += " err=" + std::to_string(o.reply.transport_err);
    else
        line += " status=" + std::to_string(o.reply.status) +
                (o.reply.sense.empty() ? "" : " sense=" + to_hex(o.reply.sense.data(), o.reply.sense.size()));
    note(line);
    return o;
}

}  // namespace sim
