// Command executor of the array simulator.
#include "exec.h"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "blocks.h"
#include "access/opcodes.h"
#include "cfgshared.h"
#include "fields.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

const char kSig01[] = "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE 01";
const char kSigWB[] = "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE WB";
static_assert(sizeof kSig01 == 45 && sizeof kSigWB == 45, "signature texts are 44 characters and a NUL");

// ---- identification block ----

std::vector<uint8_t> identification_block(const Array &a, const Path &p, int instance, uint16_t cmd_lba) {
    (void)instance;
    std::vector<uint8_t> b(kBlock, 0);
    memcpy(&b[ident::Signature], a.wb() ? kSigWB : kSig01, 45);
    put_ebcdic12(&b[ident::Serial], a.serial);
    b[ident::RcLevel] = a.rc_level;
    b[ident::LcLevel] = a.lc_level;
    put_be32(&b[ident::MicroVersion], a.microver);
    put_be32(&b[ident::CacheMb], a.cache_mb);
    const int maxldev = eff_maxldev(a), per = eff_ldevs_per_ssid(a);
    int nssid;
    uint8_t *ssid;
    if (maxldev == 1024 && per == 64) {
        nssid = 16;
        ssid = &b[ident::SsidTableSmall];
    } else {
        nssid = (maxldev + per - 1) / per;
        if (nssid > 128) nssid = 128;
        ssid = &b[ident::SsidTableLarge];
    }
    for (int i = 0; i < nssid; ++i) put_be16(ssid + 2 * i, uint16_t(a.ssid_base + i));
    b[ident::Port] = uint8_t(p.port);
    b[ident::Target] = uint8_t(p.target);
    b[ident::LunLow] = uint8_t(p.lun);        // low byte first
    b[ident::LunHigh] = uint8_t(p.lun >> 8);
    auto port = a.ports.find(p.port);
    b[ident::Alpa] = port != a.ports.end() ? port->second.alpa : 0;
    auto ld = a.ldevs.find(p.ldev);
    b[ident::Attribute] = ld != a.ldevs.end() && ld->second.attr ? *ld->second.attr : a.attr;
    put_be16(&b[ident::CmdLba], cmd_lba);
    b[ident::Generation] = uint8_t(a.gen);
    b[ident::MixPort] = a.mixport ? 1 : 0;
    put_be16(&b[ident::LdevsPerSsid], uint32_t(a.ldevs_per_ssid));
    put_be16(&b[ident::MaxLdev], uint32_t(a.maxldev));
    put_be16(&b[ident::MaxLun], uint32_t(a.maxlun));
    b[ident::MaxKliv] = uint8_t(a.maxkliv);
    b[ident::MaxLrep] = uint8_t(a.maxlrep);
    put_be16(&b[ident::MaxCtg], uint32_t(a.maxctg));
    put_be16(&b[ident::MaxJnlg], uint32_t(a.maxjnlg));
    put_be16(&b[ident::Limit3], uint32_t(a.limit3));
    put_be16(&b[ident::Limit4], uint32_t(a.limit4));
    b[ident::SlprFlag] = a.slprflag ? 1 : 0;
    memcpy(&b[ident::SlprMap], a.slpr_map, 32);
    put_be16(&b[ident::Limit2], uint32_t(a.limit2));
    // Instance counts as the host takes them apart: used = InstancesUsed - 1,
    // attached = InstancesAttached - InstancesUsed - 1, same = InstancesSame
    // - 1; no attached instances.
    uint32_t used = uint32_t(a.lba_by_instance.size());
    put_be16(&b[ident::InstancesUsed], used + 1);
    put_be16(&b[ident::InstancesAttached], used + 1 + 0 + 1);
    put_be16(&b[ident::InstancesSame], 1);
    if (!a.wb()) b[ident::DataFormat] = a.fmt;
    b[ident::IdentByte] = a.identbyte;
    // The identification text: the scenario's, else the full micro version
    // the array's version bytes stand for (0x01020304: "010203000400",
    // which the host shows as 01-02-03-00/04).
    std::string sysid = a.sysid;
    if (sysid.empty()) {
        char text[16];
        snprintf(text, sizeof text, "%02X%02X%02X00%02X00", unsigned(a.microver >> 24), unsigned(a.microver >> 16 & 0xFF),
                 unsigned(a.microver >> 8 & 0xFF), unsigned(a.microver & 0xFF));
        sysid = text;
    }
    memcpy(&b[ident::SysId], sysid.data(), sysid.size() < 12 ? sysid.size() : 12);
    registry().fill_ident(a, p, b);
    return b;
}

// ---- opcodes ----

// GETLDEV (160): the LDEV data of the volume at port, target and LUN, and the
// port's own data (its loop address at 258) in every answer. The port-flag
// read (LU 0 without a target) is answered with the port's data and no LDEV,
// whatever sits at LU 0: the host takes an LDEV there for a wrong answer.
static bool op_getldev(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    int port = req.port % 10000;
    auto pt = a.ports.find(port);
    if (pt == a.ports.end()) {
        why = {5, 0x24, 0, SSB_NO_PORT, 0};
        return false;
    }
    uint8_t *r = rep.payload;
    r[getldev::Alpa] = pt->second.alpa;
    r[getldev::PortType] = pt->second.type;
    put_be16(r + getldev::PortLus, uint32_t(a.lus_of_port(port)));
    put_be16(r + getldev::MaxCtg, uint32_t(a.maxctg));
    const Path *p = getldev_path(a, req);
    if (!p) return true;  // no LDEV behind the address: count 0
    const Ldev &l = a.ldevs.at(p->ldev);
    const std::vector<int> list = lu_ldevs(a, *p);
    put_be16(r + getldev::LdevCount, uint32_t(list.size()));
    // A volume of several LDEVs lists them in order from its own.
    for (size_t k = 0; k < list.size() && getldev::Ldev + 2 * k + 1 < getldev::Alpa; ++k)
        put_be16(r + getldev::Ldev + 2 * k, uint32_t(list[k]));
    put_be16(r + getldev::HostGroup, uint32_t(p->hostgroup < 0 ? 0 : p->hostgroup));
    put_be16(r + getldev::HostGroupLun, uint32_t(p->hostgroup < 0 ? 0 : p->lun));
    put_be16(r + getldev::SizeHigh, uint32_t(l.blocks >> 32));
    put_be32(r + getldev::SizeLow, uint32_t(l.blocks));
    put_be32(r + getldev::Capacity1Low, uint32_t(l.blocks));
    put_be16(r + getldev::Capacity1High, uint32_t(l.blocks >> 32));
    put_be32(r + getldev::Capacity2Low, uint32_t(l.blocks));
    put_be16(r + getldev::Capacity2High, uint32_t(l.blocks >> 32));
    put_be16(r + getldev::Partition, uint32_t(l.slpr));
    r[getldev::PartitionByte] = uint8_t(l.slpr);
    put_be16(r + getldev::LdevRsgid, uint32_t(ldev_rsgid(a, l.number)));
    rep.ldev_echo = l.number;
    return true;
}

// A write-only command: what it asked is recorded (the "recorded" state
// lines, the last Array::kRecordedKeep of them) once the write is taken
// (a feature's part of the opcode may still refuse it), and nothing else
// changes yet.
bool op_record(Ctx &c, const DevBlock &req, Refusal &) {
    c.to_record = "op=" + std::to_string(req.opcode) + " ldev=" + std::to_string(req.ldev) +
                  " payload=" + to_hex(req.payload, 16);
    return true;
}

void record_taken(Ctx &c) {
    if (c.to_record.empty()) return;
    c.array.record(std::move(c.to_record));
    c.to_record.clear();
    c.changed = true;
}

// ---- run-time state lines ----

static bool bad(std::string &why, const std::string &t) {
    why = t;
    return false;
}

static bool line_lba(Array &a, const Words &w, std::string &why) {
    long long inst, addr;
    if (w.size() != 3 && w.size() != 4) return bad(why, "lba <instance> <address> [<host>]");
    if (!num(w[1], inst) || inst < -1 || inst > 1023) return bad(why, "bad instance '" + w[1] + "'");
    if (!num(w[2], addr) || addr < 1 || addr > 0xFFFF) return bad(why, "bad address '" + w[2] + "'");
    a.lba_by_instance[{w.size() == 4 ? w[3] : "", int(inst)}] = uint16_t(addr);
    return true;
}

static bool line_held(Array &a, const Words &w, std::string &why) {
    long long addr;
    std::vector<uint8_t> b;
    if (w.size() != 3) return bad(why, "held <address> <hex>");
    if (!num(w[1], addr) || addr < 0 || addr > 0xFFFFFFFFLL) return bad(why, "bad address '" + w[1] + "'");
    if (!hexbytes(w[2], b) || b.size() != 512) return bad(why, "held block is 1024 hex digits");
    a.held[uint32_t(addr)] = b;
    return true;
}

static bool line_recorded(Array &a, const Words &w, std::string &) {
    std::string t;
    for (size_t i = 1; i < w.size(); ++i) t += (i > 1 ? " " : "") + w[i];
    a.record(t);
    return true;
}

static void write_state(const Array &a, std::ostream &o) {
    for (auto &[k, l] : a.lba_by_instance)
        o << "lba " << k.second << " " << l << (k.first.empty() ? "" : " " + k.first) << "\n";
    for (auto &[l, b] : a.held) o << "held " << l << " " << to_hex(b.data(), b.size()) << "\n";
    for (auto &r : a.recorded) o << "recorded " << r << "\n";
}

// A change of the CLI-parameter class: recorded, then applied by the
// feature that models its sub-code (refused when none does).
static bool op_cli_set(Ctx &c, const DevBlock &req, Refusal &why) { return op_record(c, req, why) && sub_write(c, req, why); }

void register_base(Registry &r) {
    r.ops({
        {OP_SETCTQMORDER, "SETCTQMORDER", HdrForm::Address, nullptr, op_record},
        {OP_GETLDEV, "GETLDEV", HdrForm::Address, op_getldev, nullptr},
        {OP_PPC_PRIORITIZE, "PPC_PRIORITIZE", HdrForm::Param01, nullptr, op_record},
        {OP_PPC_REMOVE, "PPC_REMOVE", HdrForm::Param01, nullptr, op_record},
        {OP_PPC_REGISTER, "PPC_REGISTER", HdrForm::Param01, nullptr, op_record},
        {OP_LDEV_PPC_REGISTER, "LDEV_PPC_REGISTER", HdrForm::Param01, nullptr, op_record},
        {OP_LDEV_PPC_REMOVE, "LDEV_PPC_REMOVE", HdrForm::Param01, nullptr, op_record},
        {OP_SET_LUN_PORT, "SET_LUN_PORT", HdrForm::Param01, nullptr, op_record},
        {OP_SET_LUN_GRP, "SET_LUN_GRP", HdrForm::Param01, nullptr, op_record},
        {OP_SET_LUN_WWN, "SET_LUN_WWN", HdrForm::Param01, nullptr, op_record},
        {OP_SET_LUN_HST, "SET_LUN_HST", HdrForm::Param, nullptr, op_record},
        {OP_SET_CLI_PARAM, "SET_CLI_PARAM", HdrForm::Param, nullptr, op_cli_set},
        {OP_SET_USR_AUTH, "SET_USR_AUTH", HdrForm::Param01, nullptr, op_record},
    });
    r.state_lines({{"lba", line_lba}, {"held", line_held}, {"recorded", line_recorded}}, write_state);
}

// ---- the executor ----

int Sim::add_fault(Fault f) {
    f.id = next_fault_id++;
    faults.push_back(f);
    return f.id;
}

Fault *Sim::match_fault(uint32_t serial, const std::string &dev, int opcode, Dir dir, bool open, int cdb_op,
                        const std::vector<uint8_t> *held) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        Fault &f = *it;
        if (f.serial && f.serial != serial) continue;
        if (!f.device.empty() && f.device != dev) continue;
        if ((f.kind == FaultKind::OpenFail) != open) continue;
        if (f.opcode >= 0 && f.opcode != opcode) continue;
        if (f.cdb_op >= 0 && f.cdb_op != cdb_op) continue;
        if (f.kind == FaultKind::ReadFail && dir != Dir::In) continue;
        if (f.kind == FaultKind::WriteFail && dir != Dir::Out) continue;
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

int Sim::open(const std::string &device, bool exclusive) {
    counters.opens++;
    Array *a;
    Path *p;
    int err = 0;
    if (!model.lookup(device, a, p))
        err = ENXIO;
    else if (match_fault(a->serial, device, -1, Dir::None, true))
        err = EIO;
    else if (exclusive && host_disk_in_use(model, device))
        err = EBUSY;
    log.add("open dev=" + device + (exclusive ? " excl" : "") + " err=" + std::to_string(err));
    return err;
}

std::vector<DevEntry> Sim::devices() const {
    std::vector<DevEntry> v;
    for (auto &a : model.arrays)
        for (auto &p : a.paths) {
            DevEntry d;
            d.name = p.name;
            d.serial = a.serial;
            d.ldev = uint16_t(p.ldev);
            d.port = uint16_t(p.port);
            d.target = uint16_t(p.target);
            d.lun = uint16_t(p.lun);
            d.hostgroup = p.hostgroup < 0 ? 0xFFFF : uint16_t(p.hostgroup);
            d.cmddev = a.ldevs.at(p.ldev).cmddev;
            v.push_back(std::move(d));
        }
    return v;
}

static bool is_rw10(const uint8_t *c) { return c[cdb::Opcode] == cdb::Read10 || c[cdb::Opcode] == cdb::Write10; }

static bool is_cmd_lba(const Array &a, uint32_t lba) {
    if (lba >= kDefaultCmdLba && lba <= kDefaultCmdLba + kMaxInstance + 1) return true;
    for (auto &[i, l] : a.lba_by_instance)
        if (l == lba) return true;
    return false;
}

static bool is_ident_lba(uint32_t lba) { return lba >= kIdentLba - 1 && lba <= kIdentLba + kMaxInstance; }

// The instance whose command block address this is, and the address the
// array assigned it (0 for none): the host's instance the array assigned it
// to, or on an array that assigns none the instance of the default address
// (0x8000 + instance + 1; 0x8000 for no instance).
static bool lba_owner(const Array &a, uint32_t lba, int &inst, uint16_t &assigned) {
    assigned = 0;
    if (a.assigns_lba()) {
        for (auto &[k, l] : a.lba_by_instance)
            if (l == lba) {
                inst = k.second;
                assigned = l;
                return true;
            }
        return false;
    }
    if (lba < kDefaultCmdLba || lba > kDefaultCmdLba + kMaxInstance + 1) return false;
    inst = int(lba - kDefaultCmdLba) - 1;
    return true;
}

uint16_t Sim::assign_lba(Ctx &c, int instance) {
    Array &a = c.array;
    if (!a.assigns_lba()) return 0;
    const std::pair<std::string, int> key{c.host, instance};
    auto it = a.lba_by_instance.find(key);
    if (it != a.lba_by_instance.end()) return it->second;
    for (uint16_t l = kFloatingBase;; ++l) {
        bool used = false;
        for (auto &[k, x] : a.lba_by_instance) used |= x == l;
        if (!used) {
            a.lba_by_instance[key] = l;
            c.exchanged = true;
            return l;
        }
    }
}

// A decimal number at the end of a log line being built.
static void append_number(std::string &out, long long v) {
    char b[24];
    out.append(b, size_t(std::to_chars(b, b + sizeof b, v).ptr - b));
}

static void refuse(IoReply &out, const Refusal &r) {
    out.status = 2;
    out.sense = fixed_sense(r);
    out.data_in.clear();
}

void Sim::cmddev_read(Ctx &c, uint32_t lba, uint32_t nblk, IoReply &out, bool &is_cmdblk_read) {
    Array &a = c.array;
    const Path &p = *c.path;
    out.data_in.assign(size_t(nblk) * kBlock, 0);
    if (is_ident_lba(lba)) {
        int inst = int(lba) - int(kIdentLba);
        auto b = identification_block(a, p, inst, assign_lba(c, inst));
        memcpy(out.data_in.data(), b.data(), kBlock);
        return;
    }
    auto it = a.held.find(lba);
    if (it == a.held.end()) {
        // Nothing written there: a host that attaches through a serving
        // instance reads that instance's command block address and gets the
        // identification block of the instance that owns it.
        int owner;
        uint16_t assigned;
        if (lba_owner(a, lba, owner, assigned)) {
            auto b = identification_block(a, p, owner, assigned);
            memcpy(out.data_in.data(), b.data(), kBlock);
            return;
        }
        refuse(out, {5, 0x21, 0, is_cmd_lba(a, lba) ? SSB_NO_COMMAND : SSB_BAD_ADDRESS, 0});
        return;
    }
    DevBlock req = decode_block(a, it->second.data());
    const OpDef *op = registry().op(req.opcode);
    if (!op || !op->exec) {
        refuse(out, {5, 0x20, 0, SSB_NOT_SUPPORTED, uint16_t(req.opcode)});
        return;
    }
    OpReply rep;
    Refusal why;
    if (!registry().admit(c, req, why) || !op->exec(c, req, rep, why) || !registry().exec_more(c, req, rep, why)) {
        refuse(out, why);
        return;
    }
    auto blk = encode_reply(req, rep);
    memcpy(out.data_in.data(), blk.data(), kBlock);
    is_cmdblk_read = true;
}

void Sim::cmddev_write(Ctx &c, uint32_t lba, const std::vector<uint8_t> &data, IoReply &out) {
    Array &a = c.array;
    if (is_ident_lba(lba)) {
        uint16_t rel = get_be16(&data[req_hdr::ReleaseLba]);
        if (rel) {
            for (auto it = a.lba_by_instance.begin(); it != a.lba_by_instance.end(); ++it)
                if (it->second == rel) {
                    a.lba_by_instance.erase(it);
                    break;
                }
            a.held.erase(rel);
            log.add("release serial=" + std::to_string(a.serial) + " lba=" + std::to_string(rel));
            c.exchanged = true;
        }
        return;
    }
    if (!is_cmd_lba(a, lba)) {
        refuse(out, {5, 0x21, 0, SSB_BAD_ADDRESS, 0});
        return;
    }
    DevBlock req = decode_block(a, data.data());
    {
        // "blk serial=S lba=L op=O hdr=<hex> payload=<hex>"
        std::string &l = blk_line_;
        l.assign("blk serial=");
        append_number(l, a.serial);
        l += " lba=";
        append_number(l, lba);
        l += " op=";
        append_number(l, req.opcode);
        l += " hdr=";
        log.add_hex(blk_line_, blk_line_.size(), data.data(), size_t(req.hdr_len) + size_t(req.payload_len), req.hdr_len,
                    " payload=");
    }
    const OpDef *op = registry().op(req.opcode);
    if (!op) {
        refuse(out, {5, 0x20, 0, SSB_NOT_SUPPORTED, uint16_t(req.opcode)});
        return;
    }
    Refusal why;
    if (!registry().admit(c, req, why)) {
        if (change_refused(a, req, why)) c.changed = true;
        refuse(out, why);   // a refused write leaves the array as it was, but for its user's last error
        return;
    }
    // A change under a request ID the array handed out ends that request,
    // done or refused, whichever handler answers it.
    const uint32_t id = req.opcode == OP_SET_CLI_PARAM ? get_be32(req.payload + reqid::Carried) : 0;
    const bool carried = id && a.auth.granted.count(id);
    const bool done = (!op->write || op->write(c, req, why)) && registry().write_more(c, req, why);
    if (carried) {
        request_ended(a, id, done ? nullptr : &why);
        c.changed = true;
    }
    if (!done) {
        if (change_refused(a, req, why)) c.changed = true;
        refuse(out, why);
        return;
    }
    record_taken(c);
    a.held[lba].assign(data.begin(), data.begin() + kBlock);
    counters.blocks++;
    c.exchanged = true;
}

void Sim::execute(Ctx &c, const IoRequest &r, IoReply &out, bool &is_cmdblk_read) {
    const uint8_t *cdb = r.cdb;
    Array &a = c.array;
    const Path &p = *c.path;
    Ldev &ld = *c.ldev;
    switch (cdb[cdb::Opcode]) {
    case 0x00:  // TEST UNIT READY
        return;
    case 0x25: {  // READ CAPACITY(10)
        if (r.dir != Dir::In || r.data_len < capacity::Length) return refuse(out, {5, 0x24, 0, SSB_BAD_LENGTH, 0});
        out.data_in.assign(capacity::Length, 0);
        uint64_t last = ld.blocks ? ld.blocks - 1 : 0;
        put_be32(&out.data_in[capacity::LastLba], last > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(last));
        put_be32(&out.data_in[capacity::BlockLength], kBlock);
        return;
    }
    case 0x28:
    case 0x2A: {
        uint32_t lba = get_be32(cdb + cdb::Lba), nblk = get_be16(cdb + cdb::Blocks);
        bool write = cdb[cdb::Opcode] == cdb::Write10;
        if (r.cdb_len != 10 || r.dir != (write ? Dir::Out : Dir::In) || r.data_len != nblk * kBlock || !nblk)
            return refuse(out, {5, 0x24, 0, SSB_BAD_LENGTH, 0});
        if (ld.cmddev) {
            if (write)
                cmddev_write(c, lba, r.data_out, out);
            else
                cmddev_read(c, lba, nblk, out, is_cmdblk_read);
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
        if (r.dir != Dir::In || r.cdb_len != 6) return refuse(out, {5, 0x24, 0, SSB_BAD_LENGTH, 0});
        bool evpd = cdb[cdb::Unit] & 1;
        int page = cdb[cdb::Lba];
        uint32_t alloc = get_be16(cdb + cdb::Alloc);
        std::vector<uint8_t> d;
        if (!evpd && page == 0)
            d = standard_inquiry(a, p);
        else if (evpd && page == 0xE2)
            d = cdb[cdb::Alloc] == pagee2::SubCode ? vpd_page_e2(c.model, a, p) : std::vector<uint8_t>{};   // asked with 0x2FF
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

IoOutcome Sim::io(const IoRequest &r, const std::string &host) {
    IoOutcome o;
    counters.io++;
    // "io dev=D cdb=<hex> out=<hex>|- ...": the data out in hex at 'out'
    // (spelled out when the log is read).
    std::string &line = line_;
    line.assign("io dev=");
    line += r.device;
    line += " cdb=";
    append_hex(line, r.cdb, size_t(r.cdb_len));
    line += " out=";
    const size_t out = line.size();
    if (r.data_out.empty()) line += '-';
    auto log_line = [&] {
        if (r.data_out.empty())
            log.add(line);
        else
            log.add_hex(line, out, r.data_out.data(), r.data_out.size());
    };
    Array *a;
    Path *p;
    if (!model.lookup(r.device, a, p)) {
        o.reply.transport_err = ENXIO;
        line += " err=" + std::to_string(ENXIO);
        log_line();
        return o;
    }
    // The opcode of a command block exchange, for the faults that name one.
    int opcode = -1;
    const std::vector<uint8_t> *held = nullptr;   // a well-formed READ(10) of a held device block
    if (is_rw10(r.cdb) && a->ldevs.at(p->ldev).cmddev) {
        uint32_t lba = get_be32(r.cdb + cdb::Lba);
        if (r.cdb[cdb::Opcode] == cdb::Write10 && r.data_out.size() >= kBlock && !is_ident_lba(lba)) {
            opcode = r.data_out[req_hdr::Opcode];
        } else if (r.cdb[cdb::Opcode] == cdb::Read10) {
            auto it = a->held.find(lba);
            if (it != a->held.end()) {
                opcode = it->second[req_hdr::Opcode];
                uint32_t nblk = get_be16(r.cdb + cdb::Blocks);
                if (r.cdb_len == 10 && r.dir == Dir::In && nblk && r.data_len == nblk * kBlock)
                    held = &it->second;
            }
        }
    }
    Fault *f = match_fault(a->serial, r.device, opcode, r.dir, false, r.cdb[cdb::Opcode], held);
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
        case FaultKind::NoAnswer:
            // An array carries out what is written when it is written; only
            // the answer is lost (the writer may be gone by then).
            o.no_answer = true;
            if (r.dir == Dir::Out) f = nullptr;
            break;
        case FaultKind::ReadFail:
        case FaultKind::WriteFail:
            o.reply.transport_err = EIO;
            break;
        case FaultKind::NoPassThrough: o.reply.transport_err = ENOTTY; break;   // the driver takes no pass-through
        case FaultKind::NoConnect: o.reply.transport_err = ENXIO; break;        // nothing answers the selection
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
    if (!f) {
        // What a command device's command changes is kept only when its
        // state is: otherwise the model goes back to what it was before it,
        // and the command is refused (unless it was refused already). What
        // the exchange alone leaves is saved with the rest, but a query is
        // not refused for it.
        std::optional<Model> before;
        if (saving() && a->ldevs.at(p->ldev).cmddev) before.emplace(model);
        Ctx c{model, *a, p, &a->ldevs.at(p->ldev), clock, log, false, host, {}};
        execute(c, r, o.reply, cmdblk_read);
        const bool kept = !(c.changed || c.exchanged) || changed();
        if (!kept && c.changed && before) {
            const uint32_t serial = a->serial;
            model = std::move(*before);
            log.add("unkept serial=" + std::to_string(serial) + " " + unkept);
            if (o.reply.status != 2) refuse(o.reply, {5, 0x26, 0, SSB_NOT_KEPT, uint16_t(opcode >= 0 ? opcode : 0)});
            cmdblk_read = false;
        }
    }
    if (echo_byte >= 0 && echo_byte < 12 && cmdblk_read) o.reply.data_in[size_t(echo_byte)] ^= 0xFF;
    if (r.dir == Dir::In && o.reply.data_in.size() > r.data_len) o.reply.data_in.resize(r.data_len);
    if (r.dir == Dir::In && !o.reply.transport_err)
        o.reply.resid = r.data_len - uint32_t(o.reply.data_in.size());
    if (o.no_answer)
        line += " noanswer";
    else if (o.reply.transport_err)
        line += " err=" + std::to_string(o.reply.transport_err);
    else
    {
        line += " status=";
        line += std::to_string(o.reply.status);
        if (!o.reply.sense.empty()) {
            line += " sense=";
            append_hex(line, o.reply.sense.data(), o.reply.sense.size());
        }
    }
    log_line();
    return o;
}

}  // namespace sim
