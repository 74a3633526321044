// What a volume shows of itself, pair or no pair ("volume" lines,
// model_pair.h): its guarding flags in SHOWPAIR replies, its WWNs and the
// external LUN mapped to it in GETLDEV replies, and its virtual identity
// (its "altpair") in both; and the resource groups of ports and host-group
// ports ("rsgroup" lines of the pairs' model) in GETLDEV replies.
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "blocks.h"
#include "platform/byteorder.h"
#include "registry.h"
#include "volume.h"

namespace sim {

using bo::put_be16;
using bo::put_be32;

// The virtual identity of LDEV 'ldev' of 'a' (its "altpair"), 14 bytes at
// 'at'; left zero (absent) when it has none.
void put_virtual_id(uint8_t *at, const Array *a, int ldev) {
    if (!a) return;
    auto it = a->cfg.altpair.find(ldev);
    if (it == a->cfg.altpair.end()) return;
    at[vident::Present] = 1;
    put_be32(at + vident::Serial, it->second.serial);
    put_be16(at + vident::Ldev, uint32_t(it->second.ldev));
}

// What SHOWPAIR reports of the volume itself, pair or no pair.
void fill_volume(Array &a, int ldev, uint8_t *r) {
    auto v = a.pair.volumes.find(ldev);
    if (v != a.pair.volumes.end()) {
        Volume &vol = v->second;
        r[showpair::GuardFlags] = vol.guard;
        if (vol.blocked) r[showpair::TypeFlags] |= showpair::TypeBlocked;
        // Every status read sees the volume's I/O of one more step.
        for (int k = 0; k < 3; ++k) {
            vol.io[k] += vol.io_step[k];
            uint8_t *at = r + showpair::Io + 4 * k;
            bo::put_be32(at, bo::get_be32(at) + vol.io[k]);
        }
    }
    put_virtual_id(r + showpair::VirtualId, &a, ldev);
}

namespace {

const char *const kIoWords[3] = {"read", "write", "hit"};

// An I/O counter word: "<n>" sets the counter, "+<n>" the amount added at
// every status read.
bool io_option(Volume &v, const std::string &k, const std::string &val) {
    for (int i = 0; i < 3; ++i) {
        if (k != kIoWords[i]) continue;
        const bool step = !val.empty() && val[0] == '+';
        long long x;
        if (!num(step ? val.substr(1) : val, x) || x < 0 || x > 0xFFFFFFFFLL) return false;
        (step ? v.io_step : v.io)[i] = uint32_t(x);
        return true;
    }
    return false;
}

// volume <ldev> [guard=<n>] [blocked=0|1] [wwn=<16 hex>] [lunwwn=<32 hex>] [ext=<kind>] [extvol=<serial>:<ldev>]
//        [used=<blocks>] [tpu=<U%>] [tpt=<T%>] [tpool=<pool>] [read=[+]<n>] [write=[+]<n>] [hit=[+]<n>]
bool line_volume(Array &a, const Words &w, std::string &why) {
    long long l;
    if (w.size() < 2 || !num(w[1], l) || l < 0 || l > 0xFFFF) {
        why = "volume <ldev> [guard=<n>] [blocked=0|1] [wwn=<16 hex>] [lunwwn=<32 hex>] [ext=<kind>] [extvol=<serial>:<ldev>] "
              "[used=<blocks>] [tpu=] [tpt=] [tpool=] [read=[+]<n>] [write=[+]<n>] [hit=[+]<n>]";
        return false;
    }
    Volume v = a.pair.volumes.count(int(l)) ? a.pair.volumes[int(l)] : Volume{};
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, val;
        long long x, y;
        std::vector<uint8_t> bytes;
        if (!split_kv(w[i], k, val)) {
            why = "option without value: " + w[i];
            return false;
        }
        if (k == "guard" && num(val, x) && x >= 0 && x <= 255) {
            v.guard = uint8_t(x);
        } else if (k == "blocked" && num(val, x) && (x == 0 || x == 1)) {
            v.blocked = x == 1;
        } else if (k == "ext" && num(val, x) && x >= 0 && x <= 255) {
            v.ext_kind = int(x);
        } else if (k == "used" && num(val, x) && x >= 0 && x <= 0xFFFFFFFFFFFFLL) {
            v.used = uint64_t(x);
        } else if ((k == "tpu" || k == "tpt") && num(val, x) && x >= 0 && x <= 255) {
            (k == "tpu" ? v.tpu : v.tpt) = uint8_t(x);
        } else if (k == "tpool" && num(val, x) && x >= 0 && x <= 0xFFFF) {
            v.tpool = uint16_t(x);
        } else if ((k == "snap" || k == "caps") && num(val, x) && x >= 0 && x <= 255) {
            (k == "snap" ? v.snap : v.caps) = uint8_t(x);
        } else if ((k == "wwn" || k == "lunwwn") && hexbytes(val, bytes) &&
                   bytes.size() == (k == "wwn" ? sizeof v.wwn : sizeof v.lunwwn)) {
            memcpy(k == "wwn" ? v.wwn : v.lunwwn, bytes.data(), bytes.size());
        } else if (k == "extvol" && val.find(':') != std::string::npos && num(val.substr(0, val.find(':')), x) &&
                   num(val.substr(val.find(':') + 1), y) && x > 0 && x <= 0xFFFFFFFFLL && y >= 0 && y <= 0xFFFF) {
            v.ext_serial = uint32_t(x);
            v.ext_ldev = int(y);
        } else if (io_option(v, k, val)) {
        } else {
            why = "bad volume option " + w[i];
            return false;
        }
    }
    a.pair.volumes[int(l)] = v;
    return true;
}

void write_volumes(const Array &a, std::ostream &o) {
    for (auto &[l, v] : a.pair.volumes) {
        o << "volume " << l << " guard=" << int(v.guard) << (v.blocked ? " blocked=1" : "") << " wwn=" << to_hex(v.wwn, sizeof v.wwn)
          << " lunwwn=" << to_hex(v.lunwwn, sizeof v.lunwwn) << " ext=" << v.ext_kind;
        if (v.used || v.tpu || v.tpt || v.tpool)
            o << " used=" << v.used << " tpu=" << int(v.tpu) << " tpt=" << int(v.tpt) << " tpool=" << v.tpool;
        if (v.snap) o << " snap=" << int(v.snap);
        if (v.caps) o << " caps=" << int(v.caps);
        if (v.ext_serial) o << " extvol=" << v.ext_serial << ":" << v.ext_ldev;
        for (int i = 0; i < 3; ++i) {
            if (v.io[i]) o << " " << kIoWords[i] << "=" << v.io[i];
            if (v.io_step[i]) o << " " << kIoWords[i] << "=+" << v.io_step[i];
        }
        o << "\n";
    }
}

// GETLDEV (160, answered by the base): what the pairs' model adds, the
// resource groups of the port and of its host group, and what the volume at
// the address shows of itself: its WWNs, the external LUN mapped to it and
// its virtual identity.
bool getldev_volume(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    const Array &a = c.array;
    uint8_t *r = rep.payload;
    const int port = req.port % 10000;
    auto pg = a.pair.port_rsgroup.find(port);
    if (pg != a.pair.port_rsgroup.end()) put_be16(r + getldev::PortRsgid, uint32_t(pg->second));
    const Path *p = getldev_path(a, req);
    if (!p) return true;
    auto hg = a.pair.hg_rsgroup.find({port, p->hostgroup});
    if (hg != a.pair.hg_rsgroup.end()) put_be16(r + getldev::HgPortRsgid, uint32_t(hg->second));
    put_virtual_id(r + getldev::VirtualId, &a, p->ldev);
    auto it = a.pair.volumes.find(p->ldev);
    if (it == a.pair.volumes.end()) return true;
    const Volume &v = it->second;
    memcpy(r + getldev::Wwn, v.wwn, sizeof v.wwn);
    memcpy(r + getldev::LunWwn, v.lunwwn, sizeof v.lunwwn);
    r[getldev::ExtKind] = uint8_t(v.ext_kind);
    r[getldev::TpUsage] = v.tpu;
    r[getldev::TpThreshold] = v.tpt;
    put_be16(r + getldev::TpPool, v.tpool);
    bo::put_be48(r + getldev::TpUsedHigh, v.used);
    r[getldev::Snap] = v.snap;
    r[getldev::Caps] = v.caps;
    if (v.ext_serial) {
        // The external volume's identifier as its own array (or one of that
        // serial) presents it on page 0x83.
        Array other;
        other.serial = v.ext_serial;
        const Array *ext = c.model.find(v.ext_serial);
        Path ep;
        ep.ldev = v.ext_ldev;
        if (ext && ext->first_path(v.ext_ldev)) ep = *ext->first_path(v.ext_ldev);
        auto page = vpd_page(ext ? *ext : other, ep, 0x83);
        std::vector<uint8_t> ident = page83_ident36(page);
        memcpy(r + getldev::ExtIdent, ident.data(), ident.size());
    }
    return true;
}

// io <serial> <ldev> [read=[+]<n>] [write=[+]<n>] [hit=[+]<n>]: a volume's
// I/O counters, or what every status read adds to them.
void ctl_io(CtlCtx &c) {
    const char *usage = "usage: io <serial> <ldev> [read=[+]<n>] [write=[+]<n>] [hit=[+]<n>]";
    Array *a = ctl_array(c, 3, usage);
    if (!a) return;
    for (size_t i = 3; i < c.w.size(); ++i) {
        std::string k, v;
        if (!split_kv(c.w[i], k, v) || (k != "read" && k != "write" && k != "hit")) return c.err(usage);
    }
    Words line{"volume"};
    line.insert(line.end(), c.w.begin() + 2, c.w.end());
    ctl_apply_line(c, *a, line, line_volume);
}

}  // namespace

void register_volumes(Registry &r) {
    r.extend(160, getldev_volume, nullptr);
    r.scenario_lines({{"volume", line_volume}}, write_volumes);
    r.controls({{"io", ctl_io}});
}

}  // namespace sim
