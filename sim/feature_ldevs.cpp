// The LDEV life cycle of the simulated arrays: SET_CLI_PARAM LDEVPROV
// (sub-code 6) creates, deletes and changes LDEVs at the WRITE of the block;
// LDEV_MAP then reports what an LDEV is (its state, source, settings and
// the progress of a format or shred on the simulated clock); LDEV_LIST_EX
// (222) answers the LDEV bitmaps of the list kinds and LDEV_LIST (214) the
// quorum LDEVs by number. An array that requires a login enforces the
// resource groups and privileges of the session's user itself.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "blocks.h"
#include "cfgblocks.h"
#include "linewords.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "pairops.h"
#include "platform/byteorder.h"
#include "registry.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// SET_CLI_PARAM LDEVPROV (sub-code 6), payload positions.
namespace prov {
// Positions count from the start of the request payload. ldevprov_write and the functions it calls
// read them from there.
constexpr int Sub = 6;
constexpr size_t Selector = 4, Ldev = 16, RsgGiven = 24, Rsgid = 26, Ssid = 32, Name = 34, NameLen = 18;
// The size field is eight bytes, 56 to 63. ldev_create treats eight bytes of 0xFF as no size and
// otherwise reads the lower six bytes, which begin at 58.
[[maybe_unused]] constexpr size_t SizeKind = 54, Size = 56, SizeLen = 8, SizeLow48 = 58;
constexpr size_t AttrA = 64, AttrB = 65, AttrC = 67, Gno = 70, Sgno = 72, SrcKind = 74;
// LbaHigh is the top 16 bits of an eight-byte address and Lba the lower 48. carve takes the
// address as given when the top bits are zero.
constexpr size_t LbaHigh = 110, Lba = 112, Mp = 118, ClprGiven = 120, Clpr = 121;
[[maybe_unused]] constexpr size_t Shred = 122, LdevName = 132, LdevNameLen = 32, Format = 169, Status = 171, Pool = 176;
constexpr size_t Tier = 182, Zpd = 183, Cmddev = 184, CmddevSec = 185, Ldevfc = 187, Cu = 196, Ape = 204, Ssw = 206;
constexpr size_t VldevGiven = 207, Vldev = 208, Cachmd = 210, Drd = 212, Ddmd = 213, Inline = 214;
constexpr size_t RangeGiven = 215, RangeStart = 216, RangeEnd = 218, Otp = 220, OtpLen = 8, OtpKey = 228;
constexpr size_t Ese = 229, CompAcc = 230, Dcr = 236, DcrAll = 237, DcrMode = 238, Prestage = 239, DcrStartCc = 240,
                 DcrStartHh = 244, DcrEndCc = 248, DcrEndHh = 252, EseMode = 256;
// Each mask belongs to its own byte: PoolBit and SnapBit to AttrA, HsmBit to AttrB, RsvBit to
// AttrC, EseBit to Ese. HsmBit and RsvBit share a value without clashing for that reason.
constexpr uint8_t PoolBit = 0x40, SnapBit = 0x08, HsmBit = 0x10, RsvBit = 0x10, EseBit = 0x80;
// The selector narrows the action byte. A create looks at SelAlu, SelSlu and SelAuto to find the
// source and the number; a change picks its case in ldev_change or plain_change by it, and a
// number that has no case there is refused as a bad request.
enum {
    SelNone = 0, SelFormat = 1, SelShred = 2, SelStop = 3, SelStatus = 4, SelAttr = 5, SelName = 6, SelMp = 8,
    SelTier = 9, SelZpd = 10, SelSsid = 11, SelCmddev = 12, SelClpr = 13, SelCu = 14, SelApe = 15, SelSsw = 16,
    SelDrd = 17, SelDelAsync = 18, SelAuto = 19, SelAlu = 20, SelSlu = 21, SelDcr = 22, SelEse = 23,
    SelDelReqId = 129, SelCompAcc = 131,
};
constexpr int StatusNml = 1, StatusBlk = 2, StatusForced = 3;
constexpr int FormatQuick = 2;
}  // namespace prov

// LDEV_MAP (212) reply positions of an LDEV's description.
namespace lm {
constexpr size_t Serial = 0, Ssid = 4, BlocksLow = 24, Attr = 28, PoolId = 30;   // (the type text at 6..23: exec_auth.cpp)
// Concat and Members lie in the bytes that an external volume uses for Vendor and Product, so the
// source of the LDEV decides how a reader must take positions 30 to 93.
constexpr size_t Concat = 36, Members = 38, Egrp = 94, EgrpSub = 96;   // a concatenated or external volume
// The member numbers are two bytes each and must end before Egrp: (94 - 38) / 2 = 28 entries, the
// head included. The luse line enforces this limit.
constexpr size_t MembersMost = (Egrp - Members) / 2;
// The three texts follow one another without a gap: 30 + 10 = 40, 40 + 18 = 58, 58 + 36 = 94,
// where Egrp begins. A longer text would run into the next field.
constexpr size_t Vendor = 30, VendorLen = 10, Product = 40, ProductLen = 18, ExtVolid = 58, ExtVolidLen = 36;
constexpr size_t ExtPaths = 111, ExtPath = 112, ExtPathLen = 16, ExtPathsMost = 24;   // external paths
constexpr size_t EpPort = 0, EpHgrp = 1, EpWwn = 3, EpLun = 11;
constexpr size_t Nvme = 280, NsId = 282, NvmssId = 284;
constexpr size_t Extra = 294, RaidType = 295, GroupName = 296, DriveType = 340, DriveTypeLen = 18, DriveCapLow = 358;
// A block count is 48 bits in two places: the low 32 at BlocksLow, the high 16 here. The drive
// capacity is split the same way between DriveCapLow and DriveCapHigh.
constexpr size_t BlocksHigh = 368, Slpr = 372, Clpr = 373, FPool = 376, DriveCapHigh = 414, Attr2 = 416;
constexpr size_t State = 418, Busy = 419, Progress = 420, Mp = 423, Name = 424, NameLen = 32, Rsgid = 456;
constexpr size_t WwnFlags = 469, ExtFields = 470, Access = 486, ReplyLen = 504;
// Format 3 (sub-code 2): the flag word asked, the identifier marks, the NAA.
constexpr size_t F3Flags = 16, F3Marks = 32, F3Naa = 48, F3NaaLen = 16, F3Kind = 470;
constexpr uint16_t F3AskNaa = 0x8000;
constexpr uint8_t F3HasNaa = 0x80, F3Form = 2;
// Bits of the 16-bit word at Attr. describe_ldev collects them from the LDEV's source, its pool or
// journal use and its command device flag.
constexpr uint16_t Cmd = 0x0001, Alun = 0x0010, Elun = 0x0020, Vvol = 0x0080, Vk = 0x0800, Jnl = 0x1000, Vxp = 0x4000,
                   PoolVol = 0x8000;
// A bit of the second word, Attr2, not of Attr.
constexpr uint16_t Qrd = 0x0004;
// Normal and Blocked are values of the State byte, and a running operation adds its code to
// Blocked. The other three are bits of WwnFlags.
constexpr uint8_t Normal = 0x80, Blocked = 0x40, HasWwn = 0x08, HasQos = 0x20, QosGroups = 0x10;
}  // namespace lm

// LDEV_LIST_EX (222) and LDEV_LIST (214).
namespace ll {
constexpr size_t HdrPage = 0;                                                     // parameter header, 16 bits
constexpr size_t Kind = 3, Sel = 4, Sel2 = 5, RsrcFirst = 6, RsrcLast = 8, Wwn = 12, Name = 20, NameLen = 32,
                 RsrcMap = 52, Handle = 474;   // request
constexpr int WwnByWwn = 1, WwnByIscsi = 2, WwnLen = 8;   // kind 16: which priority-control entries count
constexpr size_t Pages = 0, Total = 20, Data = 24;                                // reply
// A bitmap page is 3840 bits, or 480 bytes, and a page of 240 two-byte numbers fills 480 bytes
// too. The 65536 possible numbers need 18 pages: 17 full ones reach 65280, and the last holds the
// other 256.
constexpr int PageBits = 3840, Pages18 = 18, NumbersPerPage = 240;
}  // namespace ll

// Fills in the refusal and returns false, so a handler can refuse with a single return statement.
// The opcode becomes the second code; a handler of a command other than SET_CLI_PARAM must pass
// its own.
bool refuse(Refusal &why, uint16_t ssb, int op = OP_SET_CLI_PARAM) {
    why = {5, 0x26, 0, ssb, uint16_t(op)};
    return false;
}

const std::string kEmu = "EMU-V";
// The size of an LDEV made without one where no group limits it (pool, snapshot, virtual and the
// like), and of those a scenario's ldevs line defines without blocks=.
constexpr uint64_t kDefaultBlocks = 2097152;

// A new LDEV of that number may join the resource group: no group's ranges
// hold the number for another group, and a group that names ranges holds it.
bool may_join(const Array &a, int ldev, int rsgid) {
    // A number inside some group's range belongs to that group alone, so the ranges of the target
    // group need no look.
    const int owner = rsgroup_range_owner(a, ldev);
    if (owner >= 0) return owner == rsgid;
    // No range holds the number here. A target group that names ranges therefore cannot take it,
    // while one with an empty range list can.
    for (auto &g : a.grp.rsgroups)
        if (g.id == rsgid && !g.ldevs.empty()) return false;
    return true;
}

// Looks the record up without creating it. Null is a normal answer: an LDEV defined by an ldevs
// line has no record until something writes one.
const LdevProv *prov_of(const Array &a, int ldev) {
    auto it = a.ldv.prov.find(ldev);
    return it == a.ldv.prov.end() ? nullptr : &it->second;
}

// The running operation of an LDEV on the simulated clock: done when its
// time has passed (the record is brought up to date).
void settle(LdevsArray &l, LdevProv &p, int64_t now) {
    // No timer ends an operation. It ends when somebody looks, so a caller must settle a record
    // before it relies on op or blocked.
    if (!p.op) return;
    const int64_t len = p.op == kOpShred ? l.shred_ms : l.format_ms;
    // The end itself counts as done: with a format time of 10000 ms, a format begun at 5000 is
    // over at 15000. The quick and the full format share format_ms.
    if (now - p.op_from >= len) {
        p.op = 0;
        p.blocked = false;
    }
}
int progress(const LdevsArray &l, const LdevProv &p, int64_t now) {
    const int64_t len = p.op == kOpShred ? l.shred_ms : l.format_ms;
    // A length of zero would divide by zero below; such an operation is finished as soon as it
    // starts.
    if (len <= 0) return 100;
    // 2500 ms into a 10000 ms format gives 25. The clamp covers a start that lies in the future,
    // which an ldevattr op= word may set, and a time past the end.
    const int64_t done = (now - p.op_from) * 100 / len;
    return int(std::clamp<int64_t>(done, 0, 100));
}

// ---- LDEV_MAP ----

// The external fields of an LDEV of an external group: vendor, product,
// the volume's identifier and the paths of the path groups serving it.
void put_external(const Array &a, const LdevProv &p, int ldev, uint8_t *r) {
    // The group may be absent, for instance when an ldevattr line names one that does not exist.
    // The product text then falls back to a fixed one.
    const SimGroup *g = a.grp.group(p.gno, p.sgno, true);
    put_nul_padded(r + lm::Vendor, lm::VendorLen, "EMU-VEN");
    put_nul_padded(r + lm::Product, lm::ProductLen, g ? g->drive : "EMU-EXT");
    char id[40];
    // Built from the serial, the LDEV and the group, so it stays the same from read to read and
    // differs between LDEVs. LDEV 5 in group 1-2 ends in "-0005-0102"; group numbers above 255
    // lose their upper bits here.
    snprintf(id, sizeof id, "EMU-%08X-%04X-%02X%02X", a.serial, unsigned(ldev), unsigned(p.gno & 0xFF), unsigned(p.sgno & 0xFF));
    // strlen leaves out the closing NUL, and the minimum keeps the copy inside the 36-byte field.
    memcpy(r + lm::ExtVolid, id, std::min(strlen(id), lm::ExtVolidLen));
    size_t n = 0;
    for (auto &pg : a.grp.pathgroups) {
        // A path group serves the volume when its list names the volume's group. Several may do
        // so, and their paths are then joined in one list.
        if (std::find(pg.groups.begin(), pg.groups.end(), std::make_pair(p.gno, p.sgno)) == pg.groups.end()) continue;
        for (auto &path : pg.paths) {
            // This leaves the inner loop; later path groups stop here at once too, because n stays
            // at the limit.
            if (n == lm::ExtPathsMost) break;
            uint8_t *e = r + lm::ExtPath + lm::ExtPathLen * n++;
            e[lm::EpPort] = uint8_t(path.port);
            put_be16(e + lm::EpHgrp, 0);
            bo::put_be64(e + lm::EpWwn, path.wwn);
            // The LUN on the external side is the second part of the group number: a volume of
            // group 3-7 answers LUN 7 on each of its paths.
            put_be16(e + lm::EpLun, uint32_t(p.sgno & 0xFFFF));
        }
    }
    // The count stands in the byte before the first path and is known once the path groups have
    // been walked.
    r[lm::ExtPaths] = uint8_t(n);
}

// What LDEV_MAP says of a defined LDEV.
void describe_ldev(Ctx &c, const Ldev &d, uint8_t *r) {
    // Some values are gathered from several tables: attr, attr2 and state start from defaults, are
    // refined step by step and reach the reply at the very end. A new attribute bit must be added
    // before that.
    Array &a = c.array;
    // LDEVs share an SSID in blocks: with 256 per SSID, LDEV 300 gets the base plus 1. The maximum
    // guards against a divisor of zero. An SSID in the LDEV's record replaces this value further
    // down.
    put_be16(r + lm::Ssid, uint32_t(a.ssid_base + d.number / std::max(a.ldevs_per_ssid, 1)));
    put_be32(r + lm::BlocksLow, uint32_t(d.blocks));
    put_be16(r + lm::BlocksHigh, uint32_t(d.blocks >> 32) & 0xFFFF);
    r[lm::Slpr] = uint8_t(d.slpr);
    uint16_t attr = d.cmddev ? lm::Cmd : 0, attr2 = 0;
    uint8_t state = lm::Normal;
    // find rather than operator[], so that a read does not create a record. An LDEV without one
    // keeps the normal state and its number-based SSID.
    auto pi = a.ldv.prov.find(d.number);
    if (pi != a.ldv.prov.end()) {
        LdevProv &p = pi->second;
        // Must come before op and blocked are read, or a format whose time is over would still be
        // reported as running.
        settle(a.ldv, p, c.clock.now_ms());
        // The source decides the attribute bits. Pool and Slu also report their pool ID; the
        // scenario and parity sources fall to the default and add no bit.
        switch (p.src) {
        case LdevProv::Pool: attr |= lm::Vxp; put_be16(r + lm::PoolId, uint32_t(p.pool)); break;
        case LdevProv::External: attr |= lm::Elun; break;
        case LdevProv::Alu: attr |= lm::Alun; break;
        case LdevProv::Slu: attr |= lm::Vvol; put_be16(r + lm::PoolId, uint32_t(p.pool)); break;
        case LdevProv::Snapshot: attr |= lm::Vk | lm::Vvol; break;
        case LdevProv::Virtual: attr |= lm::Vvol; break;
        default: break;
        }
        if (p.src == LdevProv::External) {
            put_be16(r + lm::Egrp, uint32_t(p.gno));
            put_be16(r + lm::EgrpSub, uint32_t(p.sgno));
            put_external(a, p, d.number, r);
        }
        // Parity and external LDEVs both show their group here as two bytes, even if the group
        // itself is not found. The details below it need the group.
        if (p.src == LdevProv::Parity || p.src == LdevProv::External) {
            r[lm::GroupName] = uint8_t(p.gno);
            r[lm::GroupName + 1] = uint8_t(p.sgno);
            // The last argument tells external groups from internal ones, so the same pair of
            // numbers can name one of each.
            if (const SimGroup *g = a.grp.group(p.gno, p.sgno, p.src == LdevProv::External)) {
                r[lm::RaidType] = uint8_t(g->layout);
                if (p.src == LdevProv::Parity) {
                    r[lm::Extra] = uint8_t(g->raid_level);
                    put_nul_padded(r + lm::DriveType, lm::DriveTypeLen, g->drive);
                    // put_nul_padded leaves NULs behind the drive name, and this turns them into
                    // blanks: a name of 6 characters is followed by 12 blanks. The minimum keeps
                    // the length from wrapping below zero for a name over 18 characters.
                    memset(r + lm::DriveType + std::min(g->drive.size(), lm::DriveTypeLen), ' ',
                           lm::DriveTypeLen - std::min(g->drive.size(), lm::DriveTypeLen));
                    put_be32(r + lm::DriveCapLow, uint32_t(g->drivecap));
                    put_be16(r + lm::DriveCapHigh, uint32_t(g->drivecap >> 32) & 0xFFFF);
                }
            }
        }
        // For a parity LDEV the byte holds the RAID level. This bit is limited to pool LDEVs, for
        // which no level was written, so the two uses do not mix.
        if (p.set.count("ese") && (attr & lm::Vxp)) r[lm::Extra] |= 0x80;
        if (p.set.count("qrd")) attr2 |= lm::Qrd;
        r[lm::Clpr] = uint8_t(p.clpr);
        // Answered plus one: MP 0 becomes 1. A negative mp means that none was set and leaves the
        // byte alone.
        if (p.mp >= 0) r[lm::Mp] = uint8_t(p.mp + 1);
        if (p.ssid >= 0) put_be16(r + lm::Ssid, uint32_t(p.ssid));
        put_nul_padded(r + lm::Name, lm::NameLen, p.name);
        auto acc = p.set.find("access");
        if (acc != p.set.end() && acc->second > 0) r[lm::Access] = uint8_t(acc->second + 1);   // parts 1..3: RW, RO, PR
        if (p.set.count("busy")) r[lm::Busy] = 1;
        state = p.blocked ? lm::Blocked : lm::Normal;
        // A running operation overrides the plain blocked state. Its code is joined to the Blocked
        // bit, and the progress is given just in this case.
        if (p.op) {
            state = uint8_t(lm::Blocked | p.op);
            r[lm::Progress] = uint8_t(progress(a.ldv, p, c.clock.now_ms()));
        }
    }
    // Pool and journal use is looked up by the volume number, not in the record, so it also shows
    // for LDEVs that have no record.
    const int pool = a.jnl.pool_of_volume(d.number);
    if (pool >= 0) {
        attr |= lm::PoolVol;
        put_be16(r + lm::FPool, uint32_t(pool));
    }
    if (a.jnl.journal_of_volume(d.number) >= 0) attr |= lm::Jnl;
    // The stored list begins with the head itself: "luse 10 11 12" answers a count of 3 and the
    // members 10, 11 and 12. The luse line keeps the list within the 28 slots.
    auto lu = a.ldv.luse.find(d.number);
    if (lu != a.ldv.luse.end()) {
        put_be16(r + lm::Concat, uint32_t(lu->second.size()));
        for (size_t i = 0; i < lu->second.size(); i++) put_be16(r + lm::Members + 2 * i, uint32_t(lu->second[i]));
    } else if (!(attr & (lm::Vxp | lm::Elun | lm::Vvol))) {
        put_be16(r + lm::Concat, 1);   // a volume of its own
        put_be16(r + lm::Members, uint32_t(d.number));
    }
    uint32_t ss = 0;
    int nsid = 0;
    // The call fills ss and nsid when the LDEV is a namespace of an NVM subsystem; the fields are
    // written in that case alone.
    if (nvm_namespace_of(a, d.number, ss, nsid, nullptr)) {
        r[lm::Nvme] = 1;
        put_be16(r + lm::NsId, uint32_t(nsid));
        put_be32(r + lm::NvmssId, ss);
        r[lm::ExtFields] = 1;
    }
    if (a.auth.nguid.count(d.number) || a.ldv.naa.count(d.number)) r[lm::WwnFlags] |= lm::HasWwn;
    if (qos_has_ldev(a, d.number)) r[lm::WwnFlags] |= lm::HasQos;
    // Written here because the pool and journal checks above still add to attr.
    put_be16(r + lm::Attr, attr);
    put_be16(r + lm::Attr2, attr2);
    r[lm::State] = state;
}

// req.port carries the sub-code. Sub-code 2 adds one identifier and ends there, 0 and 1 get the
// full description, and higher ones are left as they are.
bool more_ldev_map(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    Array &a = c.array;
    uint8_t *r = rep.payload;
    if (req.port == 2) {   // format 3: the NAA identifier beside the NGUID (exec_auth.cpp)
        auto naa = a.ldv.naa.find(req.ldev);
        // The identifier needs three things: a defined LDEV, an NAA stored for it, and the asking
        // bit in the request. If one is missing, the reply is left alone and the read still
        // succeeds.
        if (a.ldevs.count(req.ldev) && naa != a.ldv.naa.end() && (get_be16(req.payload + lm::F3Flags) & lm::F3AskNaa)) {
            memcpy(r + lm::F3Naa, naa->second.data(), lm::F3NaaLen);
            r[lm::F3Marks] |= lm::F3HasNaa;
            r[lm::F3Kind] = lm::F3Form;
        }
        return true;
    }
    if (req.port > 1) return true;
    // The serial and the resource group are answered for an undefined LDEV too. The description
    // follows just for a defined one, so a host can tell the two apart.
    put_be32(r + lm::Serial, a.serial);
    put_be16(r + lm::Rsgid, uint32_t(ldev_rsgid(a, req.ldev)));
    auto l = a.ldevs.find(req.ldev);
    if (l != a.ldevs.end()) describe_ldev(c, l->second, r);
    if (a.qos.offered) r[lm::WwnFlags] |= lm::QosGroups;   // the unit's QoS groups and monitors, for any LDEV
    // Bytes a scenario sets over what the state gives.
    auto raw = a.ldv.raw.find(req.ldev);
    // Applied last, so scenario bytes win over what was computed. "ldevmap 5 418=40" makes the
    // state byte of LDEV 5 read 0x40 whatever its record says. The loop stops at the end of the
    // reply.
    if (raw != a.ldv.raw.end())
        for (auto &[at, bytes] : raw->second)
            for (size_t i = 0; i < bytes.size() && size_t(at) + i < lm::ReplyLen; i++) r[size_t(at) + i] = bytes[i];
    return true;
}

// ---- SET_CLI_PARAM SET_VRM_ATTR (35) ----

namespace vrm {
constexpr int Sub = 35;
// The name field and the LDEV field are alternatives; the selector says which one is read.
constexpr size_t Selector = 4, Attr = 16, Name = 20, NameLen = 32, Ldev = 52;
enum { ByName = 1, ByLdev = 2 };
}  // namespace vrm

// The access attribute (1 read/write, 2 read-only, 3 protect) of one LDEV
// or of every LDEV of an LDEV group; every LDEV is checked before any changes.
bool vrm_attr_write(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int attr = p[vrm::Attr];
    // The action must be Set and the code 1 to 3. The code 0 for "none", which an ldevattr line
    // accepts, cannot be sent by a host.
    if (p[cliact::Byte] != cliact::Set || attr < 1 || attr > 3) return refuse(why, SSB_BAD_REQUEST);
    std::vector<int> ldevs;
    if (p[vrm::Selector] == vrm::ByLdev) {
        ldevs.push_back(int(get_be16(p + vrm::Ldev)));
    } else if (p[vrm::Selector] == vrm::ByName) {
        std::string name(reinterpret_cast<const char *>(p + vrm::Name), vrm::NameLen);
        // A name of the full 32 characters has no NUL in the field. The copy takes the whole field
        // first and is then cut at its first NUL.
        name.resize(strnlen(name.c_str(), vrm::NameLen));
        const LdevGroup *g = nullptr;
        for (auto &x : a.cfg.ldevgroups)
            if (x.name == name) g = &x;
        if (!g) return refuse(why, SSB_CFG_NO_OBJECT);
        // A group without members gives an empty list; both loops below then do nothing and the
        // command succeeds.
        for (auto &m : g->members) ldevs.push_back(m.ldev);
    } else {
        return refuse(why, SSB_BAD_REQUEST);
    }
    // Checking in a loop of its own makes the command whole or nothing: a refusal at the third
    // member leaves the first two as they were.
    for (int n : ldevs) {
        if (!a.ldevs.count(n)) return refuse(why, SSB_LDEV_UNDEFINED);
        if (!auth_change_allowed(a, req, ldev_rsgid(a, n))) return refuse(why, SSB_RSGRP);
    }
    // operator[] creates a record for an LDEV that has none. describe_ldev and list kind 17 read
    // the setting from there.
    for (int n : ldevs) a.ldv.prov[n].set["access"] = attr;
    c.changed = true;
    return true;
}

// ---- SET_CLI_PARAM LDEVPROV ----

struct Source {
    // The record the new LDEV will get, filled in step by step by find_source, carve and
    // take_settings, and stored once every check has passed.
    LdevProv prov;
    // The resource group of the source, which the new LDEV takes when the request names none. It
    // stays 0 for sources without a group of their own: ALU, snapshot and virtual.
    int rsgid = 0;
};

// The order of the tests matters, since a request may carry more than one mark: the ALU selector
// first, then the pool, then the snapshot bit. What is left is a parity or external group.
bool find_source(const Array &a, int sel, const uint8_t *p, Source &s, Refusal &why) {
    LdevProv &v = s.prov;
    if (sel == prov::SelAlu) {
        v.src = LdevProv::Alu;
        return true;
    }
    if (p[prov::AttrA] & prov::PoolBit || sel == prov::SelSlu) {
        const int pool = int(get_be16(p + prov::Pool));
        // A pool of 0xFFFF together with a virtual LDEV means a virtual volume. Without the
        // virtual LDEV the number is looked up like any other pool ID.
        if (pool == 0xFFFF && p[prov::VldevGiven] == 1) {
            v.src = LdevProv::Virtual;
            v.vldev = int(get_be16(p + prov::Vldev));
            return true;
        }
        auto it = a.jnl.pools.find(pool);
        if (it == a.jnl.pools.end()) return refuse(why, SSB_NO_SOURCE);
        v.src = sel == prov::SelSlu ? LdevProv::Slu : LdevProv::Pool;
        v.pool = pool;
        // The group is taken from the LDEV that stands for the pool.
        s.rsgid = ldev_rsgid(a, int(it->second.ldev()));
        return true;
    }
    if (p[prov::AttrA] & prov::SnapBit) {
        v.src = LdevProv::Snapshot;
        return true;
    }
    // The value 2 marks an external group; other values are taken as an internal one.
    const bool external = p[prov::SrcKind] == 2;
    v.src = external ? LdevProv::External : LdevProv::Parity;
    v.gno = int(get_be16(p + prov::Gno));
    v.sgno = int(get_be16(p + prov::Sgno));
    const SimGroup *g = a.grp.group(v.gno, v.sgno, external);
    if (!g) return refuse(why, SSB_NO_SOURCE);
    s.rsgid = g->rsgid;
    return true;
}

// The first free area of the group that holds n blocks (at the LBA asked
// for when given); false when none.
bool carve(const Array &a, LdevProv &v, const uint8_t *p, uint64_t &blocks) {
    // The group is there: find_source has refused a request that names an unknown one, and carve
    // is called for no other sources than Parity and External.
    const SimGroup *g = a.grp.group(v.gno, v.sgno, v.src == LdevProv::External);
    std::vector<std::pair<uint64_t, uint64_t>> used;   // start, end
    // Space in use is worked out afresh from the records of the same group. The start is in the
    // record and the length in the LDEV table, so a record whose LDEV is not defined takes no
    // space.
    for (auto &[n, q] : a.ldv.prov)
        if (q.src == v.src && q.gno == v.gno && q.sgno == v.sgno && a.ldevs.count(n))
            used.emplace_back(q.start, q.start + a.ldevs.at(n).blocks);
    std::sort(used.begin(), used.end());
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    // The walk keeps the end of the space covered so far. In a group of 1000 blocks with 0-100 and
    // 300-400 in use, the gaps are 100-300 and 400-1000. A request for 250 blocks skips the first
    // gap and starts at 400.
    uint64_t at = 0;
    for (auto &[f, e] : used) {
        if (f > at) gaps.emplace_back(at, f);
        // The maximum handles areas that overlap or lie inside one another, which ldevattr lines
        // can describe; the position must not move back.
        at = std::max(at, e);
    }
    if (at < g->blocks) gaps.emplace_back(at, g->blocks);
    const bool lba = get_be16(p + prov::LbaHigh) == 0;
    const uint64_t want = lw::get48(p + prov::Lba);
    for (auto &[f, e] : gaps) {
        const uint64_t from = lba ? want : f;
        // An address asked for must lie inside this gap. Without one, from is the start of the gap
        // and the test passes.
        if (from < f || from >= e) continue;
        // Without a size the LDEV takes everything from its start to the end of this gap, even if
        // a later gap is larger.
        const uint64_t n = blocks ? blocks : e - from;   // no size: the whole free area
        if (from + n > e) continue;
        // The start and the size go back to the caller through v and blocks. On failure both stay
        // as they were.
        v.start = from;
        blocks = n;
        return true;
    }
    return false;
}

// The lowest undefined LDEV of the range asked (the array's otherwise) that
// may join the resource group; -1 when none.
int auto_number(const Array &a, const uint8_t *p, int rsgid) {
    // maxldev is one above the highest number. The end of a range is cut to it; a range that
    // starts beyond its end leaves the loop empty and gives -1.
    int first = 0, last = a.maxldev - 1;
    if (p[prov::RangeGiven] == 1) {
        first = int(get_be16(p + prov::RangeStart));
        last = std::min(last, int(get_be16(p + prov::RangeEnd)));
    }
    for (int n = first; n <= last; n++)
        if (!a.ldevs.count(n) && may_join(a, n, rsgid)) return n;
    return -1;
}

uint16_t handle_of(const DevBlock &req) { return uint16_t(get_be16(req.hdr + session::HdrHandle)); }

// k selects one of the user's privilege bytes and bit the flag in it. The handle must be that of
// the session which sent the request.
bool privileged(const Array &a, uint16_t handle, int k, uint8_t bit) { return (auth_user_priv(a, handle, k) & bit) != 0; }

// The settings a create or a change carries that LDEV_MAP and the lists show.
void take_settings(LdevProv &v, const uint8_t *p, int sel) {
    if (p[prov::ClprGiven] == 1) v.clpr = p[prov::Clpr];
    // 0xFF means no MP. On a create without a selector, 0 counts as none too, so MP 0 can be
    // chosen just together with a selector.
    if (p[prov::Mp] != 0xFF && (sel != prov::SelNone || p[prov::Mp] != 0)) v.mp = p[prov::Mp];
    // From here on a zero byte, or a missing bit, leaves the setting as it was: this function adds
    // and overwrites but does not remove.
    if (p[prov::Ese] & prov::EseBit) v.set["ese"] = 1;
    if (p[prov::Cachmd]) v.set["cachmd"] = 1;
    if (p[prov::Ldevfc]) v.set["ldevfc"] = 1;
    if (p[prov::Drd]) v.set["drd"] = p[prov::Drd];
    if (p[prov::Ddmd]) v.set["ddmd"] = p[prov::Ddmd];
    if (p[prov::Inline]) v.set["inline"] = p[prov::Inline];
    if (p[prov::CompAcc]) v.set["compacc"] = p[prov::CompAcc];
    if (p[prov::Ape]) v.set["ape"] = p[prov::Ape];
}

// All checks come first and the tables are written at the end, so a refused create leaves nothing
// behind. carve changes just the local record.
bool ldev_create(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int sel = p[prov::Selector];
    Source s;
    if (!find_source(a, sel, p, s, why)) return false;
    const bool given = p[prov::RsgGiven] == 1;
    // The group is chosen in three steps: the one the request names, else for a given number the
    // group whose range holds it, else that of the source.
    int rsgid = given ? int(get_be16(p + prov::Rsgid)) : s.rsgid;
    int ldev;
    if (sel == prov::SelAuto) {
        // The number is searched with the group already settled, because may_join decides by the
        // group which numbers can be used.
        if ((ldev = auto_number(a, p, rsgid)) < 0) return refuse(why, SSB_NO_FREE_LDEV);
    } else {
        ldev = int(get_be16(p + prov::Ldev));
        if (ldev >= a.maxldev) return refuse(why, SSB_BAD_REQUEST);
        if (a.ldevs.count(ldev)) return refuse(why, SSB_LDEV_DEFINED);
        // The range owner goes before the source's group: a number inside a range would otherwise
        // end up in a group that does not hold it.
        if (!given && rsgroup_range_owner(a, ldev) >= 0) rsgid = rsgroup_range_owner(a, ldev);
    }
    // The session's user must hold the source's group and the new LDEV's.
    const uint16_t hdl = handle_of(req);
    // Two different groups may be involved, for example a pool in one and the new LDEV in another,
    // and the user needs both.
    if (!auth_group_allowed(a, hdl, s.rsgid) || !auth_group_allowed(a, hdl, rsgid)) return refuse(why, SSB_RSGRP);
    // These two privileges are asked for just when the request turns the feature on; a plain
    // create needs neither.
    if ((p[prov::Inline] && !privileged(a, hdl, 0, 0x02)) || (p[prov::CompAcc] && !privileged(a, hdl, 3, 0x80)))
        return refuse(why, SSB_PRIVILEGE);
    // Zero stands for no size, and a size sent as zero is treated the same way. carve then takes a
    // whole free area, and other sources use the default.
    uint64_t blocks = 0;
    static const uint8_t none[prov::SizeLen] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (memcmp(p + prov::Size, none, sizeof none) != 0) blocks = lw::get48(p + prov::SizeLow48);
    LdevProv &v = s.prov;
    if (v.src == LdevProv::Parity || v.src == LdevProv::External) {
        if (!carve(a, v, p, blocks)) return refuse(why, SSB_NO_SPACE);
    } else if (!blocks) {
        blocks = kDefaultBlocks;
    }
    v.name = get_text(p + prov::Name, prov::NameLen);
    // An SSID of 0 means none was given; the record is left alone and LDEV_MAP works out the SSID
    // from the number.
    if (get_be16(p + prov::Ssid)) v.ssid = int(get_be16(p + prov::Ssid));
    take_settings(v, p, sel);
    Ldev d;
    d.number = ldev;
    d.blocks = blocks;
    d.emu = kEmu;
    // The definition, the record and the resource group are three tables keyed by the same number.
    // They are written together so that LDEV_MAP, the lists and the group checks agree on the new
    // LDEV.
    a.ldevs[ldev] = d;
    a.ldv.prov[ldev] = v;
    a.auth.ldev_rsgid[ldev] = rsgid;
    c.changed = true;
    return true;
}

// Does not check the user's resource groups. Both callers do so before they come here, and a new
// caller must as well.
bool ldev_delete(Ctx &c, int ldev, Refusal &why) {
    Array &a = c.array;
    auto it = a.ldevs.find(ldev);
    if (it == a.ldevs.end()) return refuse(why, SSB_LDEV_UNDEFINED);
    // Nothing may stand on it: no LU path, journal, pool, pair, snapshot,
    // group or namespace is left with a volume that is not there.
    if (const uint16_t ssb = rel_in_use(&c.model, a, ldev_ref(ldev))) return refuse(why, ssb);
    a.ldevs.erase(it);
    // The other tables are tidied after the LDEV is gone from the main one. The check above has
    // made sure that nothing still uses it.
    rel_forget_ldev(a, ldev);
    c.changed = true;
    return true;
}

// The status of an LDEV: normal or blocked, or forced back to normal with
// the one-time password. False: refused.
bool status_change(const Array &a, LdevProv &v, const uint8_t *p, Refusal &why) {
    // The password is asked for just with the forced status, and before anything is written.
    if (p[prov::Status] == prov::StatusForced && !otp_matches(a, p + prov::Otp, p[prov::OtpKey])) return refuse(why, SSB_OTP);
    if (p[prov::Status] != prov::StatusNml && p[prov::Status] != prov::StatusBlk &&
        p[prov::Status] != prov::StatusForced)
        return refuse(why, SSB_BAD_REQUEST);
    v.blocked = p[prov::Status] == prov::StatusBlk;
    // Going back to normal also ends a running format or shred. Otherwise LDEV_MAP would go on
    // reporting it, since op overrides the state there.
    if (!v.blocked) v.op = 0;
    return true;
}

// The DCR extents of an LDEV: set adds an extent (the whole LDEV with
// 'all'); reset removes the extent that starts where the request says, or
// every extent. False: refused.
bool dcr_change(Array &a, int ldev, LdevProv &v, const uint8_t *p, Refusal &why) {
    auto &extents = a.sys.dcr[ldev];
    const bool all = p[prov::DcrAll] == 1;
    const uint32_t cc = get_be32(p + prov::DcrStartCc), hh = get_be32(p + prov::DcrStartHh);
    if (p[prov::Dcr] == 1) {
        DcrExtent e;
        // A value other than 2 counts as 1, here and for the prestage byte below; neither is
        // refused.
        e.mode = p[prov::DcrMode] == 2 ? 2 : 1;
        e.enabled = p[prov::Prestage] == 2 ? 2 : 1;
        if (!all) {
            e.start = cc;
            e.start_head = hh;
            e.end = get_be32(p + prov::DcrEndCc);
            e.end_head = get_be32(p + prov::DcrEndHh);
        } else {
            // The whole LDEV replaces the extents set before, as they would lie inside it. A
            // single extent is added beside the others.
            extents.clear();
            e.end = 0xFFFFFFFFu;
            e.end_head = 14;
        }
        extents.push_back(e);
    } else if (p[prov::Dcr] == 2) {
        // An extent is identified by its start alone, cylinder and head; its end is not compared.
        // Naming a start that is not there removes nothing and is no error.
        if (all) extents.clear();
        else std::erase_if(extents, [&](const DcrExtent &e) { return e.start == cc && e.start_head == hh; });
    } else {
        return refuse(why, SSB_BAD_REQUEST);
    }
    // The extent table and the "dcr" setting change together. List kind 19 looks at the setting,
    // so one without the other would list LDEVs wrongly.
    if (extents.empty()) {
        a.sys.dcr.erase(ldev);
        v.set.erase("dcr");
    } else {
        v.set["dcr"] = 1;
    }
    return true;
}

// The settings a change of one selector writes as it is sent (the name,
// the MP, the tier, the SSID, the command device and the like). False when
// the selector is none of them.
bool plain_change(LdevProv &v, int sel, const uint8_t *p) {
    switch (sel) {
    case prov::SelAttr:
        // A bit that is set turns the setting on; a clear bit leaves it as it is.
        if (p[prov::AttrB] & prov::HsmBit) v.set["hsm"] = 1;
        if (p[prov::AttrC] & prov::RsvBit) v.set["rsv"] = 1;
        break;
    case prov::SelName:
        // A rename uses the 32-byte field at 132, not the 18-byte one at 34 that a create reads.
        v.name = get_text(p + prov::LdevName, prov::LdevNameLen);
        break;
    case prov::SelMp:
        v.mp = p[prov::Mp];
        break;
    case prov::SelTier: v.set["tier"] = p[prov::Tier]; break;
    case prov::SelZpd: v.set["zpd"] = p[prov::Zpd]; break;
    case prov::SelSsid: v.ssid = int(get_be16(p + prov::Ssid)); break;
    case prov::SelCmddev:
        v.set["cmddev"] = p[prov::Cmddev];
        v.set["cmddev-security"] = p[prov::CmddevSec];
        break;
    case prov::SelClpr: v.clpr = p[prov::Clpr]; break;
    case prov::SelCu: v.set["cu"] = p[prov::Cu]; break;
    case prov::SelApe: v.set["ape"] = p[prov::Ape]; break;
    case prov::SelSsw: v.set["ssw"] = p[prov::Ssw]; break;
    // A change without a selector is accepted and alters nothing in the record.
    case prov::SelNone: break;
    default: return false;
    }
    return true;
}

bool ldev_change(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    const int sel = p[prov::Selector];
    const int ldev = int(get_be16(p + prov::Ldev));
    // The order decides which refusal a host sees: an undefined LDEV comes before a resource group
    // the user does not hold.
    if (!a.ldevs.count(ldev)) return refuse(why, SSB_LDEV_UNDEFINED);
    const uint16_t hdl = handle_of(req);
    if (!auth_group_allowed(a, hdl, ldev_rsgid(a, ldev))) return refuse(why, SSB_RSGRP);
    // Must come before the record is fetched below, because operator[] would create one for an
    // LDEV about to go.
    if (sel == prov::SelDelAsync) return ldev_delete(c, ldev, why);
    LdevProv &v = a.ldv.prov[ldev];
    const int64_t now = c.clock.now_ms();
    // Closes an operation whose time is over before the change is applied. With a format of 10000
    // ms, a stop at 12000 finds the LDEV normal again, while a stop at 4000 interrupts it and
    // leaves it blocked.
    settle(a.ldv, v, now);
    switch (sel) {
    case prov::SelFormat:
    case prov::SelShred:
        // Shred and format differ in the code they store, and that code picks the run time in
        // settle and progress. A format kind other than quick is a full format.
        v.op = sel == prov::SelShred ? kOpShred : p[prov::Format] == prov::FormatQuick ? kOpQuickFormat : kOpFormat;
        v.op_from = now;
        v.blocked = true;
        break;
    case prov::SelStop:
        // blocked is left as it is: an interrupted format does not make the LDEV usable, which
        // takes a status change or a new format that runs to its end.
        v.op = 0;
        break;
    case prov::SelStatus:
        if (!status_change(a, v, p, why)) return false;
        break;
    case prov::SelDrd:
        if (p[prov::Inline] && !privileged(a, hdl, 0, 0x02)) return refuse(why, SSB_PRIVILEGE);
        // Shares the code of a create, so the MP, the CLPR and the other settings in the same
        // request are taken along with drd.
        take_settings(v, p, sel);
        break;
    case prov::SelDcr:
        if (!dcr_change(a, ldev, v, p, why)) return false;
        break;
    case prov::SelEse:
        if (!privileged(a, hdl, 2, 0x04)) return refuse(why, SSB_PRIVILEGE);
        // The value 2 turns it on and other values remove the setting, since LDEV_MAP asks whether
        // it is there and not what it holds.
        if (p[prov::EseMode] == 2) v.set["ese"] = 1;
        else v.set.erase("ese");
        break;
    case prov::SelCompAcc:
        if (!privileged(a, hdl, 3, 0x80)) return refuse(why, SSB_PRIVILEGE);
        v.set["compacc"] = p[prov::CompAcc];
        break;
    default:
        if (!plain_change(v, sel, p)) return refuse(why, SSB_BAD_REQUEST);
        break;
    }
    c.changed = true;
    return true;
}

bool ldevprov_write(Ctx &c, const DevBlock &req, Refusal &why) {
    // Other sub-codes are none of this handler's business and pass without a change.
    if (req.port != prov::Sub) return true;
    const uint8_t *p = req.payload;
    switch (p[cliact::Byte]) {
    case cliact::Reg:
        return ldev_create(c, req, why);
    case cliact::Del: {
        const int ldev = int(get_be16(p + prov::Ldev));
        // The group check is skipped for an undefined LDEV, so that ldev_delete answers
        // "undefined" rather than a resource group refusal.
        if (c.array.ldevs.count(ldev) && !auth_group_allowed(c.array, handle_of(req), ldev_rsgid(c.array, ldev)))
            return refuse(why, SSB_RSGRP);
        return ldev_delete(c, ldev, why);
    }
    case cliact::Set:
        return ldev_change(c, req, why);
    default:
        return refuse(why, SSB_BAD_REQUEST);
    }
}

// ---- LDEV lists ----

bool has_path(const Array &a, int ldev) { return !a.paths_of(ldev).empty(); }

// The map covers the groups 0 to 1023, that is 128 bytes; a number outside is not a member and is
// not looked up.
bool in_bitmap(const uint8_t *map, int g) { return g >= 0 && g < 1024 && bo::bit_msb(map, g); }

// What a list request asks, taken from it once for the block: the kind, the
// extra members of the kind, the named LDEV group's members, and cursors
// into the LDEV and record tables that follow the numbers of a page upward.
struct ListAsk {
    const Model *m;
    // A reference into the array, like the pointers and the cursor below. The object lives for one
    // request, and the tables must not change meanwhile.
    const Array &a;
    const uint8_t *p;
    int kind;
    // The LDEVs that ldevkind lines add to this kind; null when no such line names it.
    const std::set<int> *extra = nullptr;
    bool login;                         // users log in: their resource groups narrow kinds 17 and 18
    int rsrc_first, rsrc_last;          // the resource group range of the other kinds (0, 0: any)
    const std::vector<bool> *in_group = nullptr;   // kind 17 with a group name: LDEV -> member of a group of that name
    // The place in the record table reached so far. It moves forward through a page, which saves a
    // search for each number.
    std::map<int, LdevProv>::const_iterator prov;

    ListAsk(const Model *model, const Array &arr, const uint8_t *req, int from)
        : m(model), a(arr), p(req), kind(req[ll::Kind]), login(auth_required(arr)), rsrc_first(int(get_be16(req + ll::RsrcFirst))),
          rsrc_last(int(get_be16(req + ll::RsrcLast))) {
        if (auto x = a.ldv.kinds.find(kind); x != a.ldv.kinds.end()) extra = &x->second;
        if (kind == 17) {
            std::string name(reinterpret_cast<const char *>(p + ll::Name), ll::NameLen);
            name.resize(strnlen(name.c_str(), ll::NameLen));
            // Stays null when the name is empty, and kind 17 is then not narrowed to a group.
            if (!name.empty()) in_group = &ldevs_of_group(a.cfg, name);
        }
        prov = a.ldv.prov.lower_bound(from);
    }
    bool defined(int n) const { return a.ldevs.defined(n); }
    // The record of LDEV n; n rises from call to call. The cursor steps to
    // n, or looks it up where n is further on.
    const LdevProv *record(int n) {
        const auto &m = a.ldv.prov;
        // A few records are passed one by one, but a jump of more than 16 numbers is looked up.
        // With the cursor at 100, asking for 110 steps and asking for 500 searches. The cursor
        // does not go back, hence the rising order.
        if (prov != m.end() && prov->first < n && n - prov->first > 16) prov = m.lower_bound(n);
        while (prov != m.end() && prov->first < n) ++prov;
        // The cursor stays on the record, so asking for the same number again gives the same
        // answer.
        return prov != m.end() && prov->first == n ? &prov->second : nullptr;
    }
    // Every member of the kind is a defined LDEV and every defined LDEV is
    // one: the page is the map of the defined numbers.
    bool all_defined() const { return kind == 13 && !extra && !in_group && !rsrc_first && !rsrc_last; }
};

// Whether an LDEV belongs to a list kind, with the request's selector and
// resource-group filters.
bool member(ListAsk &q, int n) {
    // The tests run from cheap and general to those that need the LDEV's record. Each number of a
    // page may pass through here, so the order also affects the cost.
    const Array &a = q.a;
    const uint8_t *p = q.p;
    const int kind = q.kind;
    // Comes before the other tests: an LDEV added by an ldevkind line is listed even if it is
    // undefined or a filter would drop it.
    if (q.extra && q.extra->count(n)) return true;
    if (q.in_group && !(*q.in_group)[size_t(n)]) return false;
    const bool defined = q.defined(n);
    if (kind == 14) {
        if (defined || n >= a.maxldev) return false;
    } else if (!defined) {
        return false;
    }
    if (kind == 17 || kind == 18) {
        // The user's resource groups narrow the list only where users log in.
        if (q.login && !in_bitmap(p + ll::RsrcMap, ldev_rsgid(a, n))) return false;
    } else if (q.rsrc_first || q.rsrc_last) {
        // The request holds group IDs plus one, because 0 means no limit. A range of 3 to 5 lets
        // the groups 2, 3 and 4 through.
        const int rsgid = ldev_rsgid(a, n);
        if (rsgid < q.rsrc_first - 1 || rsgid > q.rsrc_last - 1) return false;
    }
    if (kind == 13 || kind == 14) return true;
    const LdevProv *v = q.record(n);
    // The same two bytes are read in two ways. Kinds 0, 1 and 7 take the pool ID plus one, with 0
    // for any pool; kind 8 takes the ID itself. A 4 therefore means pool 3 for kind 7 and pool 4
    // for kind 8.
    const int pool_sel = int(get_be16(p + ll::Sel));
    const bool vxp = v && v->src == LdevProv::Pool;
    const auto pool_ok = [&] { return pool_sel == 0 || (v && v->pool == pool_sel - 1); };
    switch (kind) {
    case 0: return !has_path(a, n) && pool_ok();
    case 1: return has_path(a, n) && pool_ok();
    // An LDEV without a record counts as being in CLPR 0.
    case 2: return (v ? v->clpr : 0) == p[ll::Sel];
    // The request has one byte for each part of the group number, so just the low bytes are
    // compared.
    case 6: return v && v->src == LdevProv::Parity && uint8_t(v->gno) == p[ll::Sel] && uint8_t(v->sgno) == p[ll::Sel2];
    case 7: return vxp && pool_ok();
    case 8: return vxp && v->pool == pool_sel;
    case 10: return v && v->src == LdevProv::External;
    case 16: {   // the LDEV's priority-control entries (ldev-ppc): by WWN, by an iSCSI name's WWN, or any
        auto it = a.ppc.ldevs.find(n);
        if (it == a.ppc.ldevs.end()) return false;
        for (auto &e : it->second) {
            const bool same = memcmp(e.wwn.data(), p + ll::Wwn, ll::WwnLen) == 0;
            if (p[ll::Sel] == ll::WwnByWwn ? !e.iscsi && same : p[ll::Sel] == ll::WwnByIscsi ? e.iscsi && same : true)
                return true;
        }
        return false;
    }
    case 11: {   // the journal's volumes, and the data volumes of the pairs that copy through it
        auto j = a.jnl.journals.find(p[ll::Sel2]);
        return j != a.jnl.journals.end() && (j->second.volumes().has(n) || rel_journal_data_volume(q.m, a, j->first, n));
    }
    case 12: return v && v->mp == p[ll::Sel];
    case 17: {
        // The LDEVs of the named LDEV group; parts 1..3 those of access
        // attribute read/write, read-only, protect (the group was looked at first).
        const int part = p[ll::Sel];
        // Membership in the group was tested at the top, so nothing is left to check. The other
        // parts need a stored access attribute, and an LDEV without one is in none of them.
        if (part == 0) return true;
        if (!v) return false;
        auto acc = v->set.find("access");
        return acc != v->set.end() && acc->second == part;
    }
    case 18: return a.auth.nguid.count(n) != 0;
    case 19: return v && v->set.count("dcr");
    // An unknown kind gives an empty list, not a refusal. ldevkind lines can still fill it.
    default: return false;
    }
}

bool op_ldev_list_ex(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    const int kind = p[ll::Kind];
    // This kind needs a privilege where users log in. The session handle is read from the request
    // payload here, not from the header as in handle_of.
    if (kind == 18 && auth_required(a) && !privileged(a, uint16_t(get_be16(p + ll::Handle)), 2, 0x02))
        return refuse(why, SSB_PRIVILEGE, req.opcode);
    const int page = int(get_be16(req.hdr + ll::HdrPage));
    const int claimed = a.grp.claim("ldevlist-pages");
    // The pages that cover the LDEV numbers 0 .. maxldev, at most 18.
    const int pages = std::min(ll::Pages18, a.maxldev / ll::PageBits + 1);
    // A scenario may claim another page count than the true one; a negative claim means there is
    // none. The bitmap itself is not affected.
    put_be16(rep.payload + ll::Pages, uint32_t(claimed >= 0 ? claimed : pages));
    uint8_t *bits = rep.payload + ll::Data;
    const int first = page * ll::PageBits;
    ListAsk q(&c.model, a, p, first);
    static_assert(ll::PageBits % 8 == 0, "a page begins at a byte of the map");
    if (q.all_defined()) {
        // The page's first bit is byte `first / 8` of the map. The copy is cut where the map ends,
        // and a page behind it copies nothing.
        const int from = first / 8, most = LdevTable::kNumbers / 8 - from;
        if (most > 0) memcpy(bits, a.ldevs.bits() + from, size_t(std::min(ll::PageBits / 8, most)));
        return true;
    }
    // Outside kind 14 and a kind's extra members, a member is a defined
    // LDEV: eight numbers none of which is defined are passed over at once.
    const bool only_defined = kind != 14 && !q.extra;
    for (int b = 0; b < ll::PageBits; b++) {
        const int n = first + b;
        // LDEV numbers have 16 bits. The last page starts at 65280 and ends after 256 of its 3840
        // bits.
        if (n > 0xFFFF) break;
        if (only_defined && n % 8 == 0 && a.ldevs.bits()[n / 8] == 0) {
            // Seven here and one from the loop make eight. The step is taken at a multiple of 8,
            // so the next number starts a byte again.
            b += 7;
            continue;
        }
        // The bit is the position in the page, b, and not the LDEV number.
        if (member(q, n)) bo::set_bit_msb(bits, b);
    }
    return true;
}

bool op_ldev_list(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    const int kind = p[ll::Kind];
    std::vector<int> v;
    // The whole list is collected before a page is cut from it, as the total and the page count
    // need its full length.
    for (auto &[n, d] : a.ldevs) {
        const LdevProv *pr = prov_of(a, n);
        auto extra = a.ldv.kinds.find(kind);
        // Kind 15 lists the LDEVs that carry the "qrd" setting. ldevkind lines add to a kind here
        // too, but just LDEVs that are defined, unlike in the bitmaps.
        if ((kind == 15 && pr && pr->set.count("qrd")) || (extra != a.ldv.kinds.end() && extra->second.count(n)))
            v.push_back(n);
    }
    const int page = int(get_be16(req.hdr + ll::HdrPage));
    const int pages = a.grp.claim("ldevlist-pages"), total = a.grp.claim("ldevlist-total");
    uint8_t *r = rep.payload;
    put_be16(r + ll::Pages, uint32_t(pages >= 0 ? pages : lw::pages_of(v.size(), ll::NumbersPerPage)));
    put_be32(r + ll::Total, uint32_t(total >= 0 ? total : int(v.size())));
    // With 300 LDEVs, page 0 gives the first 240 and page 1 the other 60. A page behind the end
    // writes no numbers and is no error.
    for (size_t i = 0; i < size_t(ll::NumbersPerPage) && size_t(page) * ll::NumbersPerPage + i < v.size(); ++i)
        put_be16(r + ll::Data + 2 * i, uint32_t(v[size_t(page) * ll::NumbersPerPage + i]));
    return true;
}

// ---- scenario and state lines ----

const char *const kSourceNames[] = {"scenario", "pgrp", "egrp", "pool", "snap", "alu", "slu", "vldev"};

// "ldevattr <ldev> [src=...] [start=] [name=] [ssid=] [clpr=] [mp=] [blocked] [op=<fmt|qfmt|shrd>:<from ms>]
// [<setting>=<n>]...": the record of an LDEV (state lines of created LDEVs; a scenario may describe its own).
bool parse_ldevattr(Array &a, const Words &w, std::string &why) {
    long long n, x;
    if (w.size() < 2 || !lw::num_in(w[1], 0, 0xFEFF, n)) return lw::fail(why, "ldevattr <ldev> [key=value]...");
    // Works on a copy that starts from the record already there: a later line adds to an earlier
    // one, and a line with a bad word changes nothing.
    LdevProv v = a.ldv.prov.count(int(n)) ? a.ldv.prov[int(n)] : LdevProv{};
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, val;
        if (w[i] == "blocked") {
            v.blocked = true;
            continue;
        }
        if (w[i] == "qrd" || w[i] == "dcr" || w[i] == "busy") {
            v.set[w[i]] = 1;
            continue;
        }
        if (!split_kv(w[i], k, val)) return lw::fail(why, "bad ldevattr word '" + w[i] + "'");
        if (k == "src") {
            const size_t colon = val.find(':');
            const std::string kind = val.substr(0, colon), arg = colon == std::string::npos ? "" : val.substr(colon + 1);
            auto it = std::find_if(std::begin(kSourceNames), std::end(kSourceNames),
                                   [&](const char *s) { return kind == s; });
            if (it == std::end(kSourceNames)) return lw::fail(why, "bad source '" + val + "'");
            // The position in kSourceNames is the value of the enum, and write_ldevattr uses the
            // table the other way round. The order of the names must follow LdevProv::Source.
            v.src = LdevProv::Source(it - std::begin(kSourceNames));
            if ((v.src == LdevProv::Parity || v.src == LdevProv::External) && !lw::group_no(arg, v.gno, v.sgno))
                return lw::fail(why, "source '" + val + "' needs <gno>-<sgno>");
            // The comma expression stores the pool ID as part of the condition, once the range
            // check has passed. 0xFFFF is not accepted, being the mark for no pool in a request.
            if ((v.src == LdevProv::Pool || v.src == LdevProv::Slu) && !(lw::num_in(arg, 0, 0xFFFE, x) && (v.pool = int(x), true)))
                return lw::fail(why, "source '" + val + "' needs a pool ID");
            if (v.src == LdevProv::Virtual && !(lw::num_in(arg, 0, 0xFFFF, x) && (v.vldev = int(x), true)))
                return lw::fail(why, "source '" + val + "' needs the virtual LDEV");
        } else if (k == "start" && lw::num_in(val, 0, 0xFFFFFFFFFFFFLL, x)) {
            v.start = uint64_t(x);
        } else if (k == "name" && val.size() <= 32) {
            v.name = val;
        } else if (k == "ssid" && lw::num_in(val, -1, 0xFFFF, x)) {
            v.ssid = int(x);
        } else if (k == "clpr" && lw::num_in(val, 0, 255, x)) {
            v.clpr = int(x);
        } else if (k == "mp" && lw::num_in(val, -1, 255, x)) {
            v.mp = int(x);
        } else if (k == "access") {
            // The codes of SET_VRM_ATTR: 1 read/write, 2 read-only, 3 protect
            // (LDEV_MAP 486 answers the code + 1), 0 none.
            if (!lw::num_in(val, 0, 3, x)) return lw::fail(why, "access=<0 none|1 read/write|2 read-only|3 protect>");
            v.set["access"] = int(x);
        } else if (k == "op") {
            const size_t colon = val.find(':');
            const std::string op = val.substr(0, colon);
            // -1 marks an unknown word, which the next line refuses before the record is stored.
            v.op = op == "fmt" ? kOpFormat : op == "qfmt" ? kOpQuickFormat : op == "shrd" ? kOpShred : -1;
            if (v.op < 0 || colon == std::string::npos || !lw::num_in(val.substr(colon + 1), 0, INT64_MAX, x))
                return lw::fail(why, "op=<fmt|qfmt|shrd>:<from ms>");
            v.op_from = x;
        } else if (lw::num_in(val, -1, 0xFFFF, x) && k.size() <= 20) {
            // A key without a branch of its own becomes a setting by its name. That is how
            // settings such as "compacc" or "cmddev-security" come back from the lines
            // write_ldevattr writes.
            v.set[k] = int(x);
        } else {
            return lw::fail(why, "bad ldevattr word '" + w[i] + "'");
        }
    }
    a.ldv.prov[int(n)] = v;
    return true;
}

// "ldevmap <ldev> <offset>=<hex>...": bytes of the LDEV's LDEV_MAP reply
// over what the state gives (a later line adds to them; "ldevmap <ldev> -"
// forgets them); "ldev-naa <ldev> <32 hex>": its NAA identifier.
bool parse_ldevmap(Array &a, const Words &w, std::string &why) {
    long long n, at;
    if (w.size() < 3 || !lw::num_in(w[1], 0, 0xFFFF, n))
        return lw::fail(why, w[0] == "ldevmap" ? "ldevmap <ldev> <offset>=<hex>..." : "ldev-naa <ldev> <32 hex>");
    if (w[0] == "ldev-naa") {
        std::vector<uint8_t> id;
        if (w.size() != 3 || !hexbytes(w[2], id) || id.size() != lm::F3NaaLen) return lw::fail(why, "ldev-naa <ldev> <32 hex>");
        a.ldv.naa[int(n)] = id;
        return true;
    }
    if (w.size() == 3 && w[2] == "-") {
        a.ldv.raw.erase(int(n));
        return true;
    }
    // A copy again, stored after the last word has been read, so a bad word leaves the bytes of
    // earlier lines in place.
    auto bytes = a.ldv.raw[int(n)];
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, val;
        std::vector<uint8_t> b;
        if (!split_kv(w[i], k, val) || !lw::num_in(k, 0, lm::ReplyLen - 1, at) || !hexbytes(val, b) || b.empty() ||
            size_t(at) + b.size() > lm::ReplyLen)
            return lw::fail(why, "bad ldevmap word '" + w[i] + "' (<offset 0..503>=<hex> within the 504 bytes)");
        // Runs are kept by their offset: a second run at the same offset replaces the first. Where
        // runs overlap, the one with the higher offset is applied later and wins.
        bytes[int(at)] = b;
    }
    a.ldv.raw[int(n)] = bytes;
    return true;
}

void write_ldevmap(const Array &a, std::ostream &o) {
    for (auto &[n, id] : a.ldv.naa) o << "ldev-naa " << n << " " << to_hex(id.data(), id.size()) << "\n";
    for (auto &[n, bytes] : a.ldv.raw) {
        // An LDEV may have an entry without bytes, since the reader's operator[] creates it before
        // the words are checked. Written out, it would be a line the reader refuses.
        if (bytes.empty()) continue;
        o << "ldevmap " << n;
        for (auto &[at, b] : bytes) o << " " << at << "=" << to_hex(b.data(), b.size());
        o << "\n";
    }
}

// "otp <8 characters>", "ldevop-time [format=<ms>] [shred=<ms>]",
// "ldevkind <kind> <ldev>...", "ldevs <first> <count> [blocks=<n>]".
bool parse_ldev_setting(Array &a, const Words &w, std::string &why) {
    long long x, y;
    const std::string &k = w[0];
    if (k == "otp") {
        // Eight characters are the length of the password field in a request.
        if (w.size() != 2 || w[1].size() != prov::OtpLen) return lw::fail(why, "otp <8 characters>");
        a.ldv.otp = w[1];
    } else if (k == "ldevop-time") {
        for (size_t i = 1; i < w.size(); ++i) {
            std::string key, val;
            if (!split_kv(w[i], key, val) || !lw::num_in(val, 0, 86400000, x) || (key != "format" && key != "shred"))
                return lw::fail(why, "ldevop-time [format=<ms>] [shred=<ms>]");
            (key == "format" ? a.ldv.format_ms : a.ldv.shred_ms) = x;
        }
    } else if (k == "ldevkind") {
        if (w.size() < 2 || !lw::num_in(w[1], 0, 255, x)) return lw::fail(why, "ldevkind <kind> <ldev>...");
        // A line adds to what earlier lines of the same kind have named, and the set drops
        // duplicates.
        auto &set = a.ldv.kinds[int(x)];
        for (size_t i = 2; i < w.size(); ++i) {
            if (!lw::num_in(w[i], 0, 0xFFFF, y)) return lw::fail(why, "bad LDEV '" + w[i] + "'");
            set.insert(int(y));
        }
    } else if (k == "luse") {
        // The limit counts the word "luse" and the head: 28 + 1 = 29 words leave room for 27
        // further LDEVs, so that the list fits the reply of LDEV_MAP.
        if (w.size() < 3 || w.size() > lm::MembersMost + 1 || !lw::num_in(w[1], 0, 0xFEFF, x))
            return lw::fail(why, "luse <head> <ldev>... (at most " + std::to_string(lm::MembersMost - 1) + " more)");
        std::vector<int> members{int(x)};
        for (size_t i = 2; i < w.size(); ++i) {
            if (!lw::num_in(w[i], 0, 0xFEFF, y)) return lw::fail(why, "bad LDEV '" + w[i] + "'");
            members.push_back(int(y));
        }
        // Unlike ldevkind, a second line with the same head replaces the first.
        a.ldv.luse[int(x)] = members;
    } else {   // ldevs
        long long blocks = kDefaultBlocks;
        // The first number and the count are checked together, so the highest number that can be
        // defined is 0xFEFF: a first of 0xFE00 allows a count of up to 0x100.
        if (w.size() < 3 || w.size() > 4 || !lw::num_in(w[1], 0, 0xFEFF, x) || !lw::num_in(w[2], 0, 0xFF00, y) ||
            x + y > 0xFF00 || (w.size() == 4 && (w[3].rfind("blocks=", 0) != 0 || !lw::num_in(w[3].substr(7), 0, 0xFFFFFFFFFFFFLL, blocks))))
            return lw::fail(why, "ldevs <first> <count> [blocks=<n>]");
        for (long long n = x; n < x + y; n++) {
            if (a.ldevs.count(int(n))) return lw::fail(why, "LDEV " + std::to_string(n) + " defined twice");
            Ldev d;
            d.number = int(n);
            d.blocks = uint64_t(blocks);
            // Just the definition is made, without a record in ldv.prov. Such an LDEV counts as
            // normal and has no source until an ldevattr line or a change adds one.
            a.ldevs[d.number] = d;
        }
    }
    return true;
}

void write_ldev_settings(const Array &a, std::ostream &o) {
    if (!a.ldv.otp.empty()) o << "otp " << a.ldv.otp << "\n";
    // The line is left out at 10000 and 20000 ms. These two numbers must stay equal to the
    // starting values of format_ms and shred_ms, or a saved state would come back with other
    // times.
    if (a.ldv.format_ms != 10000 || a.ldv.shred_ms != 20000)
        o << "ldevop-time format=" << a.ldv.format_ms << " shred=" << a.ldv.shred_ms << "\n";
    for (auto &[k, set] : a.ldv.kinds) {
        o << "ldevkind " << k;
        for (int n : set) o << " " << n;
        o << "\n";
    }
    for (auto &[head, members] : a.ldv.luse) {
        o << "luse";
        // The head is not written from the key, because it is already the first member.
        for (int n : members) o << " " << n;
        o << "\n";
    }
}

void write_ldevattr(const Array &a, std::ostream &o) {
    for (auto &[n, v] : a.ldv.prov) {
        o << "ldevattr " << n << " src=" << kSourceNames[v.src];
        if (v.src == LdevProv::Parity || v.src == LdevProv::External) o << ":" << lw::group_text(v.gno, v.sgno);
        if (v.src == LdevProv::Pool || v.src == LdevProv::Slu) o << ":" << v.pool;
        if (v.src == LdevProv::Virtual) o << ":" << v.vldev;
        // Written even when unset: the reader accepts -1 for ssid and mp, so "none" survives a
        // save and a load.
        o << " start=" << v.start << " ssid=" << v.ssid << " clpr=" << v.clpr << " mp=" << v.mp;
        // A name with a blank, a tab or a # would not come back as one word, so it is left out of
        // the line.
        if (!v.name.empty() && v.name.find_first_of(" \t#") == std::string::npos) o << " name=" << v.name;
        if (v.blocked) o << " blocked";
        if (v.op) o << " op=" << (v.op == kOpShred ? "shrd" : v.op == kOpQuickFormat ? "qfmt" : "fmt") << ":" << v.op_from;
        // Settings are written as key=number, including "qrd", "dcr" and "busy", which a scenario
        // may also give as bare words. The reader takes both forms.
        for (auto &[k, x] : v.set) o << " " << k << "=" << x;
        o << "\n";
    }
}

}  // namespace

void register_ldevs(Registry &r) {
    r.ops({
        {OP_LDEV_LIST, "LDEV_LIST", HdrForm::Param01, op_ldev_list, nullptr},
        {OP_LDEV_LIST_EX, "LDEV_LIST_EX", HdrForm::Param01, op_ldev_list_ex, nullptr},
    });
    // LDEV_MAP is extended and not defined here: this handler adds its fields to a reply that
    // another handler answers too.
    r.extend(OP_LDEV_MAP, more_ldev_map, nullptr);
    // Both are changes, so the place of the read handler stays empty.
    r.subcodes({{OP_SET_CLI_PARAM, prov::Sub, "LDEVPROV", nullptr, ldevprov_write},
                {OP_SET_CLI_PARAM, vrm::Sub, "SET_VRM_ATTR", nullptr, vrm_attr_write}});
    // One parser serves the five words and tells them apart by the first word. Its last branch
    // takes whatever is not matched before, so a new word needs a branch ahead of that one.
    r.scenario_lines({{"otp", parse_ldev_setting},
                      {"ldevop-time", parse_ldev_setting},
                      {"ldevkind", parse_ldev_setting},
                      {"luse", parse_ldev_setting},
                      {"ldevs", parse_ldev_setting}},
                     write_ldev_settings);
    r.state_lines({{"ldevattr", parse_ldevattr}}, write_ldevattr);
    r.state_lines({{"ldevmap", parse_ldevmap}, {"ldev-naa", parse_ldevmap}}, write_ldevmap);
}

}  // namespace sim
