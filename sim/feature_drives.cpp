// Feature "drives": the drives of an array and its drive boxes, and the
// changes of parity groups made from them. The drive table (GET_CLI_PARAM
// 29, 11 short or 7 detailed entries a page, paged by the cursor of the
// next index), the spare-drive setting (SET_CLI_PARAM 21), the creation and
// deletion of parity groups from free drives (245/20), the settings of a
// parity or external group (245/17: partition, enable flag, initialisation
// with its wait), the drive boxes (242/34, 8 records a page; 245/34: the
// power-saving switch, a connect whose status later reads report in turn).
// The drive operations carry a one-time password, scrambled with its key,
// checked against the array's "otp" line unless the host says it sends none.
#include <algorithm>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "linewords.h"
#include "platform/byteorder.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;
using bo::put_be32;

namespace {

namespace dr {   // GET_DRIVE (242/29)
constexpr int Sub = 29;
[[maybe_unused]] constexpr size_t HdrPage = 3;
// Cursor has the same offset in request and reply: the host sends the start index there and reads
// the next one back from it.
constexpr size_t Form = 4, Cursor = 12, Gno = 16, Sgno = 18, ByGroup = 20, Usage = 21;        // request
constexpr size_t Count = 24, More = 26, Items = 32;                                             // reply
// Items start at byte 32, so a full short page ends at 32 + 11 * 40 = 472 and a full detailed page
// at 32 + 7 * 64 = 480. A change of item size or page length moves these ends.
constexpr size_t Short = 40, ShortPerPage = 11, Detail = 64, DetailPerPage = 7;
constexpr size_t EBox = 0, ESlot = 2, EGno = 4, ESgno = 6, ESts = 8, EType = 9, ERpm = 10, ECap = 14, ECode = 18,
                 CodeLen = 16, EUsage = 34, ERsgid = 36, ESerial = 40, SerialLen = 20, EDusage = 60;
constexpr int FormDetail = 2;
}  // namespace dr

namespace spr {   // SET_SPRDRIVE (245/21)
constexpr int Sub = 21;
constexpr size_t Box = 16, Slot = 18, Otp = 20, Key = 28, NoOtp = 29;
}  // namespace spr

namespace pgc {   // PGRP (245/20)
constexpr int Sub = 20;
// Offsets RGno, RSgno and RDrives count from the start of a record, DBox and DSlot from the start
// of a drive entry. Four records end at 16 + 4 * 80 = 336, which stays below the password at 358,
// so MaxGroups and Record cannot grow freely.
constexpr size_t Layout = 14, Groups = 15, Records = 16, Record = 80, RGno = 0, RSgno = 2, RDrives = 8,
                 Drive = 4, DBox = 0, DSlot = 2, Otp = 358, Key = 366, NoOtp = 367;
constexpr int MaxGroups = 4;
}  // namespace pgc

namespace rgs {   // RAIDGRPPRV/SET (245/17)
constexpr int Sub = 17;
constexpr size_t Selector = 4, Gno = 16, Sgno = 18, Kind = 20, Ifc = 21, Clpr = 22, Wait = 34;
constexpr int SelClpr = 1, SelIfc = 2, SelInit = 3, External = 2;
}  // namespace rgs

namespace dbx {   // DRIVEBOX (242/34, 245/34)
constexpr int Sub = 34;
constexpr size_t HdrPage = 3;
constexpr size_t Selector = 4, Box = 16, Pwsv = 18;                   // requests
constexpr size_t Pages = 0, Count = 22, Records = 32, Record = 48;    // reply
constexpr size_t RNumber = 0, RPwsv = 2, RPwsvS = 3, RStatus = 4;
constexpr size_t PerPage = 8;
constexpr int SelOne = 1, SelSet = 1, SelConn = 2;
}  // namespace dbx

// 2^21 blocks to a GB of 2^30 bytes, which makes a block 512 bytes.
constexpr uint64_t BlocksPerGb = 2097152;

// The layouts a creation takes: code, drives per group, RAID level.
struct LayoutDef {
    int code, drives, level;
};
// set_pgrp accepts a layout code only when it is listed here, and takes the drive count of every
// group from the entry. A record has room for (80 - 8) / 4 = 18 drive entries, so a new layout
// with more drives than that would read into the next record.
const LayoutDef kLayouts[] = {{2, 4, 1},   {4, 4, 1},   {3, 4, 5},   {6, 8, 6},   {7, 8, 5},   {14, 8, 5},
                              {28, 8, 5},  {15, 16, 6}, {80, 3, 5},  {81, 5, 5},  {82, 6, 5},  {83, 7, 5},
                              {84, 9, 5},  {144, 6, 6}, {145, 10, 6}, {146, 12, 6}, {147, 14, 6}};

// A serial set by the scenario wins. Otherwise one is built from the position: box 1, slot 5 gives
// EMUSN0105. The modulo keeps two digits for each part, so box 101 yields the same text as box 1.
std::string drive_serial(const SimDrive &d) {
    if (!d.serial.empty()) return d.serial;
    char t[16];
    snprintf(t, sizeof t, "EMUSN%02d%02d", d.box % 100, d.slot % 100);
    return t;
}
// A negative dusage means that none was set, and the value then follows from the usage: 1 for
// data, 2 for spare, 5 for the rest.
int drive_dusage(const SimDrive &d) {
    if (d.dusage >= 0) return d.dusage;
    return d.usage == 1 ? 1 : d.usage == 2 ? 2 : 5;
}

// The one-time password of a drive operation: the host's flag that it
// sends none, or the scrambled password that matches the array's.
bool otp_ok(const Array &a, const uint8_t *p, size_t otp, size_t key, size_t none) {
    // The flag is tested first, so with a flag of 1 the password bytes are not looked at. Any
    // other flag value needs a match.
    return p[none] == 1 || otp_matches(a, p + otp, p[key]);
}

// Orders by box, then by slot. GET_DRIVE's cursor is an index into this order, so drives have to
// be sorted again after one is added.
void sort_drives(GroupsArray &g) {
    std::sort(g.drives.begin(), g.drives.end(),
              [](const SimDrive &x, const SimDrive &y) { return x.box != y.box ? x.box < y.box : x.slot < y.slot; });
}

// ---- GET_DRIVE ----

bool get_drive(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    // Filters the drives into a list first and then cuts the page out of that list. The cursor
    // therefore counts filtered drives, and a host that pages must repeat the same filters in each
    // request.
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const bool detail = p[dr::Form] == dr::FormDetail;
    const size_t item = detail ? dr::Detail : dr::Short, per = detail ? dr::DetailPerPage : dr::ShortPerPage;
    std::vector<const SimDrive *> v;
    for (auto &d : a.grp.drives) {
        // The usage test matters here: a drive freed by set_pgrp has its group numbers set to 0,
        // and without the test it would show up as a member of group 0-0.
        if (p[dr::ByGroup] == 1 &&
            !(d.usage == 1 && d.gno == int(get_be16(p + dr::Gno)) && d.sgno == int(get_be16(p + dr::Sgno))))
            continue;
        // A usage of 0 in the request means no filter on usage.
        if (p[dr::Usage] && d.usage != p[dr::Usage]) continue;
        v.push_back(&d);
    }
    const size_t from = bo::get_be32(p + dr::Cursor);
    // A cursor at or past the end gives an empty page; testing it first also keeps the unsigned
    // subtraction from wrapping. With 25 drives in short form the pages hold 11, 11 and 3, the
    // cursor comes back as 11, 22 and 25, and More is 1, 1 and 0.
    const size_t n = from < v.size() ? std::min(per, v.size() - from) : 0;
    for (size_t i = 0; i < n; ++i) {
        const SimDrive &d = *v[from + i];
        uint8_t *e = r + dr::Items + i * item;
        put_be16(e + dr::EBox, uint32_t(d.box));
        put_be16(e + dr::ESlot, uint32_t(d.slot));
        if (d.usage == 1) {
            put_be16(e + dr::EGno, uint32_t(d.gno));
            put_be16(e + dr::ESgno, uint32_t(d.sgno));
            // The resource group is taken from the parity group, as the drive holds none of its
            // own. A data drive whose group is not in the table reports 0.
            const SimGroup *g = a.grp.group(d.gno, d.sgno, false);
            put_be16(e + dr::ERsgid, uint32_t(g ? g->rsgid : 0));
        }
        e[dr::ESts] = uint8_t(d.sts);
        e[dr::EType] = uint8_t(d.type);
        put_be32(e + dr::ERpm, uint32_t(d.rpm));
        put_be32(e + dr::ECap, uint32_t(d.cap_gb));
        put_blank_padded(e + dr::ECode, dr::CodeLen, d.code);
        e[dr::EUsage] = uint8_t(d.usage);
        if (detail) {
            put_nul_padded(e + dr::ESerial, dr::SerialLen, drive_serial(d));
            e[dr::EDusage] = uint8_t(drive_dusage(d));
        }
    }
    // A scenario can claim a count that differs from the items really sent; a negative result
    // means no claim. The items, More and the cursor still follow the true page.
    const int claimed = a.grp.claim("drive-count");
    put_be16(r + dr::Count, uint32_t(claimed >= 0 ? claimed : int(n)));
    r[dr::More] = from + n < v.size() ? 1 : 0;
    put_be32(r + dr::Cursor, uint32_t(from + n));
    return true;
}

// ---- SET_SPRDRIVE ----

bool set_sprdrive(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    // The lookup result is tested only after the action byte, so a bad action is reported ahead of
    // a missing drive.
    SimDrive *d = a.grp.drive(int(get_be16(p + spr::Box)), int(get_be16(p + spr::Slot)));
    const int mode = p[cliact::Byte];
    if (mode != cliact::Reg && mode != cliact::Del) return cfg_refuse(why, SSB_CFG_PARAM, req);
    if (!d) return cfg_refuse(why, SSB_NO_SOURCE, req);
    if (!otp_ok(a, p, spr::Otp, spr::Key, spr::NoOtp)) return cfg_refuse(why, SSB_OTP, req);
    // Registering takes a free drive (3) to spare (2), deleting takes a spare back to free. A data
    // drive (1) fits neither case, so a member of a parity group is refused here.
    if (d->usage != (mode == cliact::Reg ? 3 : 2)) return cfg_refuse(why, SSB_DRIVE_USAGE, req);
    d->usage = mode == cliact::Reg ? 2 : 3;
    c.changed = true;
    return true;
}

// ---- PGRP ----

bool set_pgrp(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    if (p[cliact::Byte] == cliact::Del) {
        // A deletion reads its group from the first record and ignores the layout and the group
        // count.
        const int gno = get_be16(p + pgc::Records + pgc::RGno), sgno = get_be16(p + pgc::Records + pgc::RSgno);
        SimGroup *g = a.grp.group(gno, sgno, false);
        if (!g) return cfg_refuse(why, SSB_NO_SOURCE, req);
        if (!auth_change_allowed(a, req, g->rsgid)) return cfg_refuse(why, SSB_RSGRP, req);
        if (!otp_ok(a, p, pgc::Otp, pgc::Key, pgc::NoOtp)) return cfg_refuse(why, SSB_OTP, req);
        // Every refusal has to come before the drives are released below, because nothing is
        // rolled back.
        if (const uint16_t ssb = rel_in_use(&c.model, a, ref_of(Rk::ParityGroup, gno, sgno))) return cfg_refuse(why, ssb, req);
        // Members go back to free with their group numbers cleared, so a later creation can take
        // them.
        for (auto &d : a.grp.drives)
            if (d.usage == 1 && d.gno == gno && d.sgno == sgno) d.usage = 3, d.gno = d.sgno = 0;
        // The pointer is turned into an index, which holds only while g points into this vector. g
        // must not be used after the erase.
        a.grp.groups.erase(a.grp.groups.begin() + (g - a.grp.groups.data()));
        c.changed = true;
        return true;
    }
    if (p[cliact::Byte] != cliact::Reg) return cfg_refuse(why, SSB_CFG_PARAM, req);
    // Stays null for an unknown layout code, which is refused together with a group count outside
    // 1 to 4.
    const LayoutDef *l = nullptr;
    for (auto &x : kLayouts)
        if (x.code == p[pgc::Layout]) l = &x;
    const int groups = p[pgc::Groups];
    if (!l || groups < 1 || groups > pgc::MaxGroups) return cfg_refuse(why, SSB_CFG_PARAM, req);
    if (!otp_ok(a, p, pgc::Otp, pgc::Key, pgc::NoOtp)) return cfg_refuse(why, SSB_OTP, req);
    // The new groups and their drives are collected here and applied only after the loop, so a
    // refusal at the third group leaves the first two unmade.
    std::vector<SimGroup> made;
    std::vector<SimDrive *> used;
    for (int k = 0; k < groups; ++k) {
        const uint8_t *rec = p + pgc::Records + pgc::Record * size_t(k);
        SimGroup g;
        g.gno = get_be16(rec + pgc::RGno);
        g.sgno = get_be16(rec + pgc::RSgno);
        g.raid_level = l->level;
        g.layout = l->code;
        // Compares with the groups the array already has, not with those collected in this
        // request.
        if (a.grp.group(g.gno, g.sgno, false)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        uint64_t gb = 0;
        for (int i = 0; i < l->drives; ++i) {
            const uint8_t *e = rec + pgc::RDrives + pgc::Drive * size_t(i);
            SimDrive *d = a.grp.drive(get_be16(e + pgc::DBox), get_be16(e + pgc::DSlot));
            if (!d) return cfg_refuse(why, SSB_NO_SOURCE, req);
            // A drive chosen earlier in this request is still marked free in the table, so the
            // search through the used list is what stops it from being taken twice.
            if (d->usage != 3 || std::find(used.begin(), used.end(), d) != used.end())
                return cfg_refuse(why, SSB_DRIVE_USAGE, req);
            used.push_back(d);
            gb += uint64_t(d->cap_gb);
        }
        // The size is the plain sum of the drive capacities, whatever the RAID level: four drives
        // of 600 GB give 2400 * 2097152 = 5033164800 blocks.
        g.blocks = gb * BlocksPerGb;
        made.push_back(g);
    }
    // Nothing changes before every group and drive is known good.
    size_t at = 0;
    // The used list was filled group by group, so one running index pairs drives with groups: with
    // 4 drives per group, entries 0 to 3 go to the first group and 4 to 7 to the second. The drive
    // pointers stay valid because no drive is added or removed in between.
    for (auto &g : made)
        for (int i = 0; i < l->drives; ++i, ++at) {
            used[at]->usage = 1;
            used[at]->gno = g.gno;
            used[at]->sgno = g.sgno;
        }
    for (auto &g : made) a.grp.groups.push_back(g);
    c.changed = true;
    return true;
}

// ---- RAIDGRPPRV/SET ----

bool set_raidgrpprv(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    // Parity and external groups are looked up separately, so the kind byte decides which of two
    // groups with the same numbers is meant.
    SimGroup *g = a.grp.group(get_be16(p + rgs::Gno), get_be16(p + rgs::Sgno), p[rgs::Kind] == rgs::External);
    if (!g) return cfg_refuse(why, SSB_NO_SOURCE, req);
    if (!auth_change_allowed(a, req, g->rsgid)) return cfg_refuse(why, SSB_RSGRP, req);
    switch (p[rgs::Selector]) {
    case rgs::SelClpr: g->clpr = p[rgs::Clpr]; break;
    case rgs::SelIfc: g->ifc = p[rgs::Ifc]; break;
    // Starting an initialisation only stores the wait value from the request; nothing in this
    // function counts it down.
    case rgs::SelInit: g->init_wait = int(get_be16(p + rgs::Wait)); break;
    // Returns before the changed mark is set, so an unknown selector leaves no trace.
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// ---- DRIVEBOX ----

bool get_drivebox(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    // Holds pointers to the array's own boxes, not copies, because the loop below moves their
    // connect status on. This is why a read takes the array as non-const.
    std::vector<std::pair<const int, SimDriveBox> *> v;
    for (auto &b : a.grp.boxes)
        if (p[dbx::Selector] != dbx::SelOne || b.first == int(get_be16(p + dbx::Box))) v.push_back(&b);
    // Rounds up: 8 boxes make one page, 9 make two. Asking for a single box that is not there
    // gives 0 pages, a count of 0 and no records.
    const size_t pages = (v.size() + dbx::PerPage - 1) / dbx::PerPage;
    const size_t page = get_be16(req.hdr + dbx::HdrPage);
    put_be16(r + dbx::Pages, uint32_t(pages));
    const int claimed = a.grp.claim("dbox-count");
    put_be16(r + dbx::Count, uint32_t(claimed >= 0 ? claimed : int(v.size())));
    for (size_t i = 0; i < dbx::PerPage && page * dbx::PerPage + i < v.size(); ++i) {
        auto &[n, b] = *v[page * dbx::PerPage + i];
        uint8_t *e = r + dbx::Records + dbx::Record * i;
        // The reply counts boxes from 1, while requests and scenario lines use the number from 0.
        put_be16(e + dbx::RNumber, uint32_t(n + 1));
        e[dbx::RPwsv] = uint8_t(b.pwsv);
        e[dbx::RPwsvS] = uint8_t(b.pwsv_s);
        if (b.connecting) {
            e[dbx::RStatus] = uint8_t(b.conn[std::min(b.conn_at, b.conn.size() - 1)]);
            // One read moves one step and the last status then repeats: conn=1,2,3 reports 1, 2,
            // 3, 3. The step changes the array, so the read has to mark it as changed.
            if (b.conn_at + 1 < b.conn.size()) b.conn_at++, c.changed = true;
        }
    }
    return true;
}

bool set_drivebox(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    const uint8_t *p = req.payload;
    auto it = a.grp.boxes.find(int(get_be16(p + dbx::Box)));
    if (it == a.grp.boxes.end()) return cfg_refuse(why, SSB_NO_SOURCE, req);
    switch (p[dbx::Selector]) {
    // Any value other than 0 is stored as 1.
    case dbx::SelSet: it->second.pwsv = p[dbx::Pwsv] ? 1 : 0; break;
    case dbx::SelConn:
        it->second.connecting = true;
        // A repeated connect plays the status list again from its start.
        it->second.conn_at = 0;
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// ---- lines ----

// "drive <box>-<slot> [type= rpm= cap=<GB> code= usage=data|spare|free sts= serial= dusage= pgrp=<g>-<s>]";
// a line of a drive that is there changes it.
bool parse_drive(Array &a, const Words &w, std::string &why) {
    int box, slot;
    static const char usage[] =
        "drive <box>-<slot> [type= rpm= cap=<GB> code= usage=data|spare|free sts= serial= dusage= pgrp=<g>-<s>]";
    if (w.size() < 2 || !lw::group_no(w[1], box, slot)) return lw::fail(why, usage);
    // Options are applied to a copy, so a bad one later in the line leaves an existing drive as it
    // was.
    SimDrive d;
    if (const SimDrive *old = a.grp.drive(box, slot)) d = *old;
    d.box = box;
    d.slot = slot;
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (!split_kv(w[i], k, v)) return lw::fail(why, usage);
        // The range check is part of the condition, so a known key with a bad value falls through
        // the chain to the error at its end. Options apply from left to right: pgrp= makes the
        // drive a data drive, but a usage= after it overrides that.
        if (k == "type" && lw::num_in(v, 0, 255, x)) d.type = int(x);
        else if (k == "rpm" && lw::num_in(v, 0, 0xFFFFFFFFLL, x)) d.rpm = int(x);
        else if (k == "cap" && lw::num_in(v, 0, 0x7FFFFFFFLL, x)) d.cap_gb = int(x);
        else if (k == "code" && v.size() <= dr::CodeLen) d.code = v;
        else if (k == "usage" && (v == "data" || v == "spare" || v == "free")) d.usage = v == "data" ? 1 : v == "spare" ? 2 : 3;
        else if (k == "sts" && lw::num_in(v, 0, 255, x)) d.sts = int(x);
        else if (k == "serial" && v.size() <= dr::SerialLen) d.serial = v;
        else if (k == "dusage" && lw::num_in(v, -1, 255, x)) d.dusage = int(x);
        else if (k == "pgrp" && lw::group_no(v, d.gno, d.sgno)) d.usage = 1;
        else return lw::fail(why, "bad drive option '" + w[i] + "'");
    }
    if (SimDrive *old = a.grp.drive(box, slot)) *old = d;
    else a.grp.drives.push_back(d);
    // An added drive lands at the end, so the order is restored here for the paging of get_drive.
    sort_drives(a.grp);
    return true;
}

// "drivebox <n> [pwsv=] [pwsvs=] [conn=<s>,...]"; a line of a box that is
// there changes it (a new conn= list starts from its first status).
bool parse_drivebox(Array &a, const Words &w, std::string &why) {
    long long n, x;
    static const char usage[] = "drivebox <n> [pwsv=<n>] [pwsvs=<n>] [conn=<status>,...]";
    // The upper limit of 0xFFFE leaves room for the number plus 1 that get_drivebox puts into 16
    // bits.
    if (w.size() < 2 || !lw::num_in(w[1], 0, 0xFFFE, n)) return lw::fail(why, usage);
    // Creates the box with its defaults when the number is new, so a line without options is
    // enough to add one.
    SimDriveBox &b = a.grp.boxes[int(n)];
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, v;
        if (!split_kv(w[i], k, v)) return lw::fail(why, usage);
        if (k == "pwsv" && lw::num_in(v, 0, 255, x)) b.pwsv = int(x);
        else if (k == "pwsvs" && lw::num_in(v, 0, 255, x)) b.pwsv_s = int(x);
        else if (k == "conn") {
            // The statuses are gathered apart and stored once the whole list is read, so a bad
            // entry keeps the previous list. For "3,4" the first round takes "3" and moves to
            // index 2, the second finds no comma, takes "4" and ends.
            std::vector<int> list;
            size_t at = 0;
            while (at <= v.size()) {
                const size_t comma = v.find(',', at);
                if (!lw::num_in(v.substr(at, comma == std::string::npos ? std::string::npos : comma - at), 0, 255, x))
                    return lw::fail(why, usage);
                list.push_back(int(x));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
            b.conn = list;
            b.conn_at = 0;
        } else return lw::fail(why, "bad drivebox option '" + w[i] + "'");
    }
    return true;
}

// Writes the same line forms that parse_drive and parse_drivebox read, so a change to an option
// has to be made on both sides.
void write_drives(const Array &a, std::ostream &o) {
    for (auto &d : a.grp.drives) {
        // dusage is written as stored, so an unset -1 stays unset and goes on following the usage.
        o << "drive " << lw::group_text(d.box, d.slot) << " type=" << d.type << " rpm=" << d.rpm << " cap=" << d.cap_gb
          << " code=" << d.code << " usage=" << (d.usage == 1 ? "data" : d.usage == 2 ? "spare" : "free")
          << " sts=" << d.sts << " dusage=" << d.dusage;
        // Left out when unset; writing the derived serial would turn it into a fixed one.
        if (!d.serial.empty()) o << " serial=" << d.serial;
        // Only for data drives, because reading pgrp= back forces the usage to data.
        if (d.usage == 1) o << " pgrp=" << lw::group_text(d.gno, d.sgno);
        o << "\n";
    }
    for (auto &[n, b] : a.grp.boxes) {
        o << "drivebox " << n << " pwsv=" << b.pwsv << " pwsvs=" << b.pwsv_s << " conn=";
        for (size_t i = 0; i < b.conn.size(); ++i) o << (i ? "," : "") << b.conn[i];
        o << "\n";
    }
}

}  // namespace

void register_drives(Registry &r) {
    // Each entry fills one of two handler places, the first for reads and the second for changes,
    // and leaves the other null. Sub-code 34 appears under both opcodes, so the opcode is part of
    // what tells the entries apart.
    r.subcodes({{OP_GET_CLI_PARAM, dr::Sub, "GET_DRIVE", get_drive, nullptr},
                {OP_SET_CLI_PARAM, spr::Sub, "SET_SPRDRIVE", nullptr, set_sprdrive},
                {OP_SET_CLI_PARAM, pgc::Sub, "PGRP", nullptr, set_pgrp},
                {OP_SET_CLI_PARAM, rgs::Sub, "RAIDGRPPRV_SET", nullptr, set_raidgrpprv},
                {OP_GET_CLI_PARAM, dbx::Sub, "GET_DRIVEBOX", get_drivebox, nullptr},
                {OP_SET_CLI_PARAM, dbx::Sub, "SET_DRIVEBOX", nullptr, set_drivebox}});
    r.scenario_lines({{"drive", parse_drive}, {"drivebox", parse_drivebox}}, write_drives);
}

}  // namespace sim
