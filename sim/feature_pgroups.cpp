// The parity and external groups of the simulated arrays as the list read
// of GET_CLI_PARAM sub-code 17 shows them: every group of a kind, the areas
// of one group (its LDEVs and the free gaps between), the options, and the
// mapping read of a group. Registered by register_groups
// (feature_groups.cpp).
#include <algorithm>

#include "groups.h"
#include "linewords.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// ---- GET_CLI_PARAM 17: parity and external groups ----
namespace pg {
// Offsets into the request payload. List and area reads take the group kind from Kind; a request
// for one group with Kind 0 is the mapping read and takes it from Kind2 instead.
constexpr size_t Selector = 4, Kind = 5, Gno = 16, Sgno = 18, Kind2 = 20, Cap = 21;   // request
constexpr size_t Count = 22, Rsgid = 24, CapRule = 26, Items = 32, Capacity = 488;   // reply
// Nine items of 48 bytes fill 432 bytes from Items, so a full page ends at 464, short of Capacity
// at 488.
constexpr size_t Item = 48, PerPage = 9;
constexpr size_t ItM = 1, ItGno = 2, ItSgno = 4, ItSl = 6, ItCl = 7, ItDrive = 8, DriveLen = 18, ItLevel = 26,
                 ItLayout = 27, ItLdevs = 28, ItRsgid = 30, ItAvail = 34, ItEmu = 40, EmuLen = 8;
// Nineteen areas of 24 bytes take 456 bytes and end at 488, exactly where Capacity begins; one
// more area per page would overwrite it.
constexpr size_t Area = 24, AreaPerPage = 19, ArKind = 0, ArStatus = 1, ArDetail = 2, ArStart = 6, ArSize = 14,
                 ArLdev = 20;
constexpr size_t Opt = 32, OptPerPage = 14, OpGno = 2, OpSgno = 4, OpV = 6, OpPwsv = 7, OpTotal = 10, OpC = 16,
                 OpE = 17, OpCgno = 18, OpCsgno = 20;
constexpr int AreaLdev = 1, AreaFree = 2, DetailReal = 2;
[[maybe_unused]] constexpr int All = 0, One = 1, Options = 2;
}  // namespace pg

// Start and size are in blocks. The ldev is meaningful only for AreaLdev; a free gap carries 0
// there.
struct Area {
    int kind;
    uint64_t start, size;
    int ldev;
};

// The areas of a group: its LDEVs in block order and the free gaps between.
std::vector<Area> group_areas(const Array &a, const SimGroup &g) {
    std::vector<Area> used;
    // An LDEV belongs to the group when its source kind and both group numbers match. One without
    // an entry in a.ldevs is skipped, as its size comes from there.
    for (auto &[n, p] : a.ldv.prov) {
        const bool mine = (p.src == LdevProv::Parity && !g.external) || (p.src == LdevProv::External && g.external);
        auto l = a.ldevs.find(n);
        if (mine && p.gno == g.gno && p.sgno == g.sgno && l != a.ldevs.end())
            used.push_back({pg::AreaLdev, p.start, l->second.blocks, n});
    }
    // The sweep below finds gaps by comparing neighbours, so it needs ascending start blocks.
    std::sort(used.begin(), used.end(), [](const Area &x, const Area &y) { return x.start < y.start; });
    std::vector<Area> v;
    uint64_t at = 0;
    for (auto &u : used) {
        // In a group of 100 blocks with LDEVs at 10 (size 20) and 50 (size 50), this adds gaps
        // 0+10 and 30+20; the sweep ends at 100, so no gap follows.
        if (u.start > at) v.push_back({pg::AreaFree, at, u.start - at, 0});
        v.push_back(u);
        // The maximum keeps the sweep from stepping back when an area ends inside an earlier one,
        // which would report used blocks as free.
        at = std::max(at, u.start + u.size);
    }
    // A group without LDEVs becomes a single gap covering all its blocks.
    if (at < g.blocks) v.push_back({pg::AreaFree, at, g.blocks - at, 0});
    return v;
}

uint64_t group_free(const Array &a, const SimGroup &g) {
    uint64_t n = 0;
    for (auto &ar : group_areas(a, g))
        if (ar.kind == pg::AreaFree) n += ar.size;
    return n;
}

template <typename Put>
void page_of(uint8_t *r, size_t n, size_t per, size_t item, int page, Put put) {
    // With 12 entries and 9 per page, page 1 puts entries 9 to 11 into slots 0 to 2. A page past
    // the end writes nothing.
    for (size_t i = 0; i < per && size_t(page) * per + i < n; ++i) put(r + pg::Items + i * item, size_t(page) * per + i);
}

}  // namespace

bool cli_raidgroups(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const int page = cli_page(req);
    const int sel = p[pg::Selector];
    const bool mapping = sel == pg::One && p[pg::Kind] == 0;
    const bool external = (mapping ? p[pg::Kind2] : p[pg::Kind]) == 2;
    const int claimed = a.grp.claim("raidgrp-count");
    // A claimed count of 0 or more replaces the real one in every reply; the entries themselves
    // still come from the real groups.
    const auto count = [&](size_t n) { put_be16(r + pg::Count, uint32_t(claimed >= 0 ? claimed : int(n))); };
    const int gno = int(get_be16(p + pg::Gno)), sgno = int(get_be16(p + pg::Sgno));
    if (sel == pg::One) {
        const SimGroup *g = a.grp.group(gno, sgno, external);
        // An unknown group is no refusal: the read succeeds with a count of 0, or the claimed one.
        if (!g) return count(0), true;
        put_be16(r + pg::Rsgid, uint32_t(g->rsgid));
        const auto areas = group_areas(a, *g);
        if (mapping) {
            size_t ldevs = 0;
            for (auto &ar : areas) ldevs += ar.kind == pg::AreaLdev;
            return count(ldevs), true;
        }
        // This is the total over all pages, with gaps included, whereas the mapping read above
        // counts LDEVs only.
        count(areas.size());
        if (p[pg::Cap] == 1 && g->caprule) {
            r[pg::CapRule] = 1;
            // A cap of 0 means none was set, so the group's full size is reported.
            put_wwn(r + pg::Capacity, g->cap ? g->cap : g->blocks);   // 64 bits, high word first
        }
        page_of(r, areas.size(), pg::AreaPerPage, pg::Area, page, [&](uint8_t *e, size_t i) {
            const Area &ar = areas[i];
            e[pg::ArKind] = uint8_t(ar.kind);
            e[pg::ArStatus] = 0;
            e[pg::ArDetail] = pg::DetailReal;
            lw::put48(e + pg::ArStart, ar.start);
            lw::put48(e + pg::ArSize, ar.size);
            if (ar.kind == pg::AreaLdev) put_be32(e + pg::ArLdev, uint32_t(ar.ldev));
        });
        return true;
    }
    // Filtering by kind comes before paging, so page and slot numbers count only groups of the
    // requested kind.
    std::vector<const SimGroup *> v;
    for (auto &g : a.grp.groups)
        if (g.external == external) v.push_back(&g);
    count(v.size());
    if (sel == pg::Options) {
        page_of(r, v.size(), pg::OptPerPage, pg::Opt, page, [&](uint8_t *e, size_t i) {
            put_be16(e + pg::OpGno, uint32_t(v[i]->gno));
            put_be16(e + pg::OpSgno, uint32_t(v[i]->sgno));
            e[pg::OpV] = uint8_t(v[i]->opt_v);
            e[pg::OpPwsv] = uint8_t(v[i]->opt_pwsv);
            lw::put48(e + pg::OpTotal, v[i]->blocks);
            e[pg::OpC] = uint8_t(v[i]->opt_c);
            e[pg::OpE] = uint8_t(v[i]->opt_e);
            put_be16(e + pg::OpCgno, uint32_t(v[i]->cgno));
            put_be16(e + pg::OpCsgno, uint32_t(v[i]->csgno));
        });
        return true;
    }
    // Any selector other than One and Options ends here with the plain list.
    page_of(r, v.size(), pg::PerPage, pg::Item, page, [&](uint8_t *e, size_t i) {
        const SimGroup &g = *v[i];
        size_t ldevs = 0;
        for (auto &ar : group_areas(a, g)) ldevs += ar.kind == pg::AreaLdev;
        e[pg::ItM] = uint8_t(g.m);
        put_be16(e + pg::ItGno, uint32_t(g.gno));
        put_be16(e + pg::ItSgno, uint32_t(g.sgno));
        e[pg::ItSl] = uint8_t(g.sl);
        e[pg::ItCl] = uint8_t(g.cl);
        put_blank_padded(e + pg::ItDrive, pg::DriveLen, g.drive);
        e[pg::ItLevel] = uint8_t(g.raid_level);
        e[pg::ItLayout] = uint8_t(g.layout);
        put_be16(e + pg::ItLdevs, uint32_t(ldevs));
        put_be16(e + pg::ItRsgid, uint32_t(g.rsgid));
        lw::put48(e + pg::ItAvail, group_free(a, g));
        put_nul_padded(e + pg::ItEmu, pg::EmuLen, g.emu);
    });
    return true;
}

}  // namespace sim
