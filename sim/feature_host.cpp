// The host's side of the simulated devices: the adapters (SCSI hosts) that
// see the arrays' ports, the host address, driver and initiator ID of every
// device, the partitions of its disks, the volumes mapped or assembled over
// them, their file systems and mounts, and what other processes hold there.
// The host reads it as one tree (device request kind 5) and runs its volume
// controls, mounts and unmounts against it (kind 6), so that the host's disk
// and volume services run end to end without a real disk.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <ostream>

#include "blocks.h"
#include "parttable.h"
#include "registry.h"

namespace sim {

namespace {

// Reads the host's scenario lines into the lists of m.host, writes them back, and combines them
// with the arrays' paths into a tree of disks, partitions and volumes. No tree is kept: a tree
// request, a volume operation or host_disk_in_use builds a new one from the model. Operations
// judge by that tree but change m.host, so a tree is out of date once an operation has changed
// something. The line readers check a line by itself and against earlier lines of its kind; names
// that refer to other lines are checked later, in finish_host.
const char kUsageHba[] = "hba <n> [iid=<id>] [ports=<serial>:<port>,...]";
const char kUsagePorts[] = "ports is <serial>:<port>,... (a port number 0..255 or a name such as CL1-A)";
const char kUsagePart[] = "part <device> <p> start=<block> blocks=<n>";
const char kUsageHvol[] = "hvol dm-<k>|md<k> linear|striped|raid <member>...";
const char kUsageFs[] = "fs <object> type=<type> [label=<text>] [uuid=<text>]";
const char kUsageMount[] = "mount <dir> <object> [ro]";

// The fields of a tree object are fixed width: a longer text is refused.
constexpr size_t kNameMax = 64, kTypeMax = 16, kLabelMax = 32, kUuidMax = 36, kDirMax = 255;

// Returns false so that a reader can set the reason and refuse the line in one return statement.
bool bad(std::string &why, const std::string &w) {
    why = w;
    return false;
}

// A text without blanks of at most max characters (a state file keeps it as one word).
bool text_ok(const std::string &t, size_t max) { return !t.empty() && t.size() <= max; }

// An out-of-range number is still stored in v when this returns false, so a caller must not use v
// after a failure.
bool num_in(const std::string &s, long long lo, long long hi, long long &v) { return num(s, v) && v >= lo && v <= hi; }

// A port of an hba line: its number (cluster x 16 + letter), or its name
// "CL<cluster>-<letter>" as the host writes it (either case).
bool port_in(const std::string &s, long long &v) {
    static const char clusters[] = "123456789ABCDEFG", letters[] = "ABCDEFGHJKLMNPQR";
    if (s.size() == 5 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'L' || s[1] == 'l') && s[3] == '-') {
        const char c = char(toupper((unsigned char)s[2])), l = char(toupper((unsigned char)s[4]));
        // strchr also finds the terminating zero of a string, so a zero character is ruled out
        // first; it would otherwise count as index 16.
        const char *ci = c ? strchr(clusters, c) : nullptr, *li = l ? strchr(letters, l) : nullptr;
        if (!ci || !li) return false;
        v = (ci - clusters) * 16 + (li - letters);
        return true;
    }
    return num_in(s, 0, 255, v);
}

// The full name is what fs, mount and member words must use: the volume of "hvol dm-3" is
// "/dev/sim/dm-3" there. These names are also the keys of Tree::by_name.
std::string vol_name(bool md, int k) { return md ? "/dev/sim/md" + std::to_string(k) : "/dev/sim/dm-" + std::to_string(k); }
// reread_partitions finds the file systems of a disk's partitions by the prefix dev + "p", so the
// two must change together.
std::string part_name(const std::string &dev, int p) { return dev + "p" + std::to_string(p); }

// ---- scenario lines ----

bool line_hba(Model &m, const Words &w, std::string &why) {
    // The adapter is built in a local and stored only at the end, so a refused line leaves
    // m.host.hbas as it was.
    long long n;
    if (w.size() < 2 || !num_in(w[1], 0, 255, n)) return bad(why, kUsageHba);
    Hba h;
    h.number = int(n);
    for (auto &x : m.host.hbas)
        if (x.number == h.number) return bad(why, "hba " + w[1] + " defined twice");
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, v;
        long long x;
        if (!split_kv(w[i], k, v)) return bad(why, kUsageHba);
        if (k == "iid" && num_in(v, 0, 255, x)) {
            h.iid = int(x);
        } else if (k == "ports") {
            size_t at = 0;
            // The bound includes v.size() so that a trailing comma yields one more, empty piece.
            // That piece has no colon and refuses the line; with a plain "less than" it would pass
            // unnoticed.
            while (at <= v.size()) {
                size_t comma = v.find(',', at);
                std::string one = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                size_t colon = one.find(':');
                long long serial, port;
                if (colon == std::string::npos || !num_in(one.substr(0, colon), 1, 0xFFFFFFFFLL, serial) ||
                    !port_in(one.substr(colon + 1), port))
                    return bad(why, kUsagePorts);
                h.ports.emplace_back(uint32_t(serial), int(port));
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        } else {
            return bad(why, "bad option " + w[i]);
        }
    }
    m.host.hbas.push_back(h);
    return true;
}

bool line_part(Model &m, const Words &w, std::string &why) {
    // -1 marks an option not yet given, since 0 is a valid start. The line has exactly two
    // options, so giving start twice leaves blocks at -1 and is refused below.
    long long p, start = -1, blocks = -1;
    // The device name is limited to 59 characters because the partition's own name adds up to
    // four: 59 plus "p128" makes 63, within kNameMax.
    if (w.size() != 5 || !text_ok(w[1], kNameMax - 5) || !num_in(w[2], 1, 128, p)) return bad(why, kUsagePart);
    for (size_t i = 3; i < w.size(); ++i) {
        std::string k, v;
        if (!split_kv(w[i], k, v)) return bad(why, kUsagePart);
        if (k == "start" && num_in(v, 0, 1LL << 48, start)) continue;
        if (k == "blocks" && num_in(v, 1, 1LL << 48, blocks)) continue;
        return bad(why, "bad option " + w[i]);
    }
    if (start < 0 || blocks < 0) return bad(why, kUsagePart);
    for (auto &x : m.host.parts)
        if (x.dev == w[1] && x.number == p) return bad(why, "partition " + w[2] + " of " + w[1] + " defined twice");
    m.host.parts.push_back(HostPart{w[1], int(p), uint64_t(start), uint64_t(blocks)});
    return true;
}

// Members are stored as names and not looked up here. finish_host checks that they exist, and
// build_tree turns them into indexes.
bool line_hvol(Model &m, const Words &w, std::string &why) {
    if (w.size() < 4) return bad(why, kUsageHvol);
    HostVol v;
    long long k;
    if (w[1].rfind("dm-", 0) == 0 && num_in(w[1].substr(3), 0, 9999, k)) v.md = false;
    else if (w[1].rfind("md", 0) == 0 && num_in(w[1].substr(2), 0, 9999, k)) v.md = true;
    else return bad(why, kUsageHvol);
    v.k = int(k);
    // The layout number goes into the tree object unchanged, and write_host turns it back into its
    // word: 0 linear, 1 striped, 2 raid. The pairing with v.md keeps raid to md volumes and the
    // other two to dm volumes.
    if (w[2] == "linear" && !v.md) v.layout = 0;
    else if (w[2] == "striped" && !v.md) v.layout = 1;
    else if (w[2] == "raid" && v.md) v.layout = 2;
    else return bad(why, "a dm volume is linear or striped, an md volume raid");
    v.members.assign(w.begin() + 3, w.end());
    if (v.members.size() > wire::kObjMembersMax) return bad(why, "at most 8 members");
    for (auto &x : m.host.vols)
        if (x.md == v.md && x.k == v.k) return bad(why, w[1] + " defined twice");
    m.host.vols.push_back(v);
    return true;
}

bool line_fs(Model &m, const Words &w, std::string &why) {
    if (w.size() < 3 || !text_ok(w[1], kNameMax)) return bad(why, kUsageFs);
    HostFs f;
    f.obj = w[1];
    for (size_t i = 2; i < w.size(); ++i) {
        std::string k, v;
        if (!split_kv(w[i], k, v)) return bad(why, kUsageFs);
        if (k == "type" && text_ok(v, kTypeMax)) f.type = v;
        else if (k == "label" && text_ok(v, kLabelMax)) f.label = v;
        else if (k == "uuid" && text_ok(v, kUuidMax)) f.uuid = v;
        else return bad(why, "bad option " + w[i]);
    }
    if (f.type.empty()) return bad(why, kUsageFs);
    // A tree object has one set of file system fields, so a second line for the same object would
    // overwrite the first in build_tree.
    for (auto &x : m.host.fs)
        if (x.obj == f.obj) return bad(why, "a second file system on " + f.obj);
    m.host.fs.push_back(f);
    return true;
}

bool line_mount(Model &m, const Words &w, std::string &why) {
    if (w.size() < 3 || w.size() > 4 || w[1][0] != '/' || !text_ok(w[1], kDirMax) || !text_ok(w[2], kNameMax) ||
        (w.size() == 4 && w[3] != "ro"))
        return bad(why, kUsageMount);
    // Both directory and object must be new: an object carries a single mount directory in the
    // tree, and volume_unmount stops at the first mount with the directory.
    for (auto &x : m.host.mounts)
        if (x.dir == w[1] || x.obj == w[2]) return bad(why, "mounted twice: " + (x.dir == w[1] ? w[1] : w[2]));
    // A fourth word was already checked to be "ro", so the word count alone gives the flag.
    m.host.mounts.push_back(HostMount{w[1], w[2], w.size() == 4});
    return true;
}

// Nothing checks that the name exists, here or in finish_host. An entry that matches no object
// name or mount directory simply sets no flag, and repeating one changes nothing because busy is a
// set.
bool line_busy(Model &m, const Words &w, std::string &why) {
    if (w.size() != 2 || !text_ok(w[1], kDirMax)) return bad(why, "busy <dir|object>");
    m.host.busy.insert(w[1]);
    return true;
}

// Writes what the line readers above accept, so a new option needs a change on both sides. Ports
// come out as numbers even if they were read as names: CL2-B is written as 17.
void write_host(const Model &m, std::ostream &o) {
    for (auto &h : m.host.hbas) {
        o << "hba " << h.number << " iid=" << h.iid;
        for (size_t i = 0; i < h.ports.size(); ++i)
            o << (i ? "," : " ports=") << h.ports[i].first << ":" << h.ports[i].second;
        o << "\n";
    }
    for (auto &p : m.host.parts) o << "part " << p.dev << " " << p.number << " start=" << p.start << " blocks=" << p.blocks << "\n";
    for (auto &v : m.host.vols) {
        o << "hvol " << (v.md ? "md" : "dm-") << v.k << " " << (v.layout == 2 ? "raid" : v.layout ? "striped" : "linear");
        for (auto &x : v.members) o << " " << x;
        o << "\n";
    }
    for (auto &f : m.host.fs) {
        o << "fs " << f.obj << " type=" << f.type;
        // Left out when empty, because line_fs refuses an option with an empty value.
        if (!f.label.empty()) o << " label=" << f.label;
        if (!f.uuid.empty()) o << " uuid=" << f.uuid;
        o << "\n";
    }
    for (auto &x : m.host.mounts) o << "mount " << x.dir << " " << x.obj << (x.ro ? " ro" : "") << "\n";
    for (auto &b : m.host.busy) o << "busy " << b << "\n";
}

// ---- the tree ----

// The objects in the order the host reads them: the disks in the order of
// the device list, then the partitions, then the volumes.
struct Tree {
    // An object's members are indexes into this vector, and so are the values of by_name. Objects
    // may therefore only be appended; removing or reordering them would make these indexes point
    // at the wrong objects.
    std::vector<wire::TreeObj> objs;
    std::map<std::string, int> by_name;
};

// Adapter number and initiator ID of an array port: the hba lines, then one
// adapter of its own for every port no hba line names.
std::map<std::pair<uint32_t, int>, std::pair<int, int>> adapters(const Model &m) {
    std::map<std::pair<uint32_t, int>, std::pair<int, int>> out;
    int next = 0;
    for (auto &h : m.host.hbas) {
        // emplace keeps an existing entry, so a port named by two hba lines belongs to the first
        // of them.
        for (auto &p : h.ports) out.emplace(p, std::make_pair(h.number, h.iid));
        // Automatic numbers start above the highest hba line: with adapters 0 and 3 defined, the
        // first port without a line gets adapter 4.
        next = std::max(next, h.number + 1);
    }
    for (auto &a : m.arrays) {
        // Used as a sorted set, so the numbers are handed out in port order. It also takes the
        // ports that only a path mentions, which is why build_tree can use at() for every path.
        std::map<int, bool> ports;
        for (auto &[n, p] : a.ports) ports[n] = true;
        for (auto &p : a.paths) ports[p.port] = true;
        for (auto &[n, unused] : ports)
            if (!out.count({a.serial, n})) out[{a.serial, n}] = {next++, 255};
    }
    return out;
}

// Needed for paths with a host address of their own, whose adapter may differ from the one of
// their port. An adapter that has no port in the map gets 255, the same value as an automatic one.
int iid_of(const Model &m, int adapter, const std::map<std::pair<uint32_t, int>, std::pair<int, int>> &ads) {
    for (auto &[k, v] : ads)
        if (v.first == adapter) return v.second;
    (void)m;
    return 255;
}

// The order of the steps matters: partitions look up their disk, volumes their members, and file
// systems and mounts their object, among what is already in by_name. A name that is not found is
// skipped silently, so the tree can be built from any state; finish_host is what reports such
// names.
Tree build_tree(const Model &m) {
    Tree t;
    auto ads = adapters(m);
    for (auto &a : m.arrays)
        for (auto &p : a.paths) {
            wire::TreeObj o;
            o.kind = wire::ObjDisk;
            o.number = uint16_t(t.objs.size());
            o.name = p.name;
            auto ad = ads.at({a.serial, p.port});
            // A path with a host address keeps it. Otherwise the address is made up from the
            // port's adapter, channel 0, and the target and LUN of the path.
            if (p.haddr[0] >= 0) {
                o.h = uint16_t(p.haddr[0]), o.c = uint16_t(p.haddr[1]), o.t = uint16_t(p.haddr[2]), o.l = uint16_t(p.haddr[3]);
                o.iid = uint8_t(iid_of(m, p.haddr[0], ads));
            } else {
                o.h = uint16_t(ad.first), o.c = 0, o.t = uint16_t(p.target), o.l = uint16_t(p.lun);
                o.iid = uint8_t(ad.second);
            }
            if (!p.unclaimed) o.flags |= wire::ObjClaimed;
            if (p.noaddr) o.flags |= wire::ObjNoAddr;
            o.blocks = a.ldevs.at(p.ldev).blocks;
            std::vector<uint8_t> inq = standard_inquiry(a, p);
            // Both texts are cut out by fixed offsets, the product ending where the revision
            // begins, so a shorter answer must not be read and leaves the two fields unset.
            if (inq.size() >= inq::Revision) {
                o.vendor.assign(reinterpret_cast<const char *>(&inq[inq::Vendor]), inq::Product - inq::Vendor);
                o.product.assign(reinterpret_cast<const char *>(&inq[inq::Product]), inq::Revision - inq::Product);
            }
            t.by_name[o.name] = int(t.objs.size());
            t.objs.push_back(o);
        }
    for (auto &p : m.host.parts) {
        auto d = t.by_name.find(p.dev);
        if (d == t.by_name.end()) continue;
        wire::TreeObj o;
        o.kind = wire::ObjPart;
        o.number = uint16_t(p.number);
        o.name = part_name(p.dev, p.number);
        o.start = p.start;
        o.blocks = p.blocks;
        o.members.push_back(uint16_t(d->second));
        t.by_name[o.name] = int(t.objs.size());
        t.objs.push_back(o);
    }
    for (auto &v : m.host.vols) {
        wire::TreeObj o;
        o.kind = v.md ? wire::ObjMd : wire::ObjDm;
        o.number = uint16_t(v.k);
        o.layout = uint8_t(v.layout);
        o.name = vol_name(v.md, v.k);
        // Only objects already built are found, so a volume that lies on another volume must come
        // after it in m.host.vols; a later one is left out, along with its blocks. The size is the
        // plain sum of the members whatever the layout: members of 1000 and 500 blocks add 1500.
        for (auto &x : v.members) {
            auto it = t.by_name.find(x);
            if (it != t.by_name.end()) {
                o.members.push_back(uint16_t(it->second));
                o.blocks += t.objs[size_t(it->second)].blocks;
            }
        }
        t.by_name[o.name] = int(t.objs.size());
        t.objs.push_back(o);
    }
    for (auto &f : m.host.fs) {
        auto it = t.by_name.find(f.obj);
        if (it == t.by_name.end()) continue;
        auto &o = t.objs[size_t(it->second)];
        o.fstype = f.type, o.label = f.label, o.uuid = f.uuid;
    }
    for (auto &x : m.host.mounts) {
        auto it = t.by_name.find(x.obj);
        if (it == t.by_name.end()) continue;
        auto &o = t.objs[size_t(it->second)];
        o.mountdir = x.dir;
        if (x.ro) o.flags |= wire::ObjReadOnly;
        // A busy entry may name the mount directory or the object. Both end in the same flag on
        // the object, the second through the loop below.
        if (m.host.busy.count(x.dir)) o.flags |= wire::ObjBusy;
    }
    for (auto &o : t.objs)
        if (m.host.busy.count(o.name)) o.flags |= wire::ObjBusy;
    return t;
}

// Every name a line refers to must be there once the scenario is read.
bool finish_host(Model &m, std::string &why) {
    // This tree holds every line's object, so a reference is accepted wherever its line stands in
    // the scenario. The by_name[] lookups below come after known(), so they do not insert empty
    // entries.
    Tree t = build_tree(m);
    auto known = [&](const std::string &n) { return t.by_name.count(n) != 0; };
    for (auto &p : m.host.parts)
        if (!known(p.dev) || t.objs[size_t(t.by_name[p.dev])].kind != wire::ObjDisk)
            return bad(why, "part: no device " + p.dev);
    for (auto &v : m.host.vols)
        for (auto &x : v.members)
            if (!known(x) || x == vol_name(v.md, v.k)) return bad(why, "hvol: no object " + x);
    for (auto &f : m.host.fs)
        if (!known(f.obj)) return bad(why, "fs: no object " + f.obj);
    for (auto &x : m.host.mounts) {
        if (!known(x.obj)) return bad(why, "mount: no object " + x.obj);
        if (t.objs[size_t(t.by_name[x.obj])].fstype.empty()) return bad(why, "mount: no file system on " + x.obj);
    }
    return true;
}

std::vector<uint8_t> serve_tree(Sim &s, const std::vector<uint8_t> &) { return wire::tree_reply(build_tree(s.model).objs); }

// ---- volume operations ----

struct OpResult {
    // result and err are sent to the host. changed stays inside the simulator and tells
    // serve_volop that m.host was altered and has to be kept.
    int result = 0, err = 0;
    bool changed = false;
};

// The objects that lie on object i (itself, its partitions, the volumes over
// them, recursively).
std::vector<int> objects_on(const Tree &t, int i) {
    std::vector<int> out{i};
    // The list grows while it is walked, which makes the search recursive. With disk 0, partition
    // 3 on it and volume 5 over that partition, it goes {0}, {0,3}, {0,3,5}. The find test adds an
    // object once, so a volume with several members here is not repeated and a cycle of members
    // still ends.
    for (size_t k = 0; k < out.size(); ++k)
        for (size_t j = 0; j < t.objs.size(); ++j)
            for (uint16_t mbr : t.objs[j].members)
                if (mbr == out[k] && std::find(out.begin(), out.end(), int(j)) == out.end()) out.push_back(int(j));
    return out;
}

// Looks at everything above the object as well, so a disk counts as in use when a volume over one
// of its partitions is mounted, even if the disk itself has no flag.
bool in_use(const Tree &t, int i) {
    for (int k : objects_on(t, i)) {
        const wire::TreeObj &o = t.objs[size_t(k)];
        if ((o.flags & wire::ObjBusy) || !o.mountdir.empty()) return true;
    }
    return false;
}

// BLKRRPART: the disk's partitions as its blocks describe them now. Refused
// (EBUSY) while something on the disk is mounted or held; file systems on
// partitions that are gone go with them. A disk whose blocks were never
// written keeps the partitions of its "part" lines.
OpResult reread_partitions(Model &m, const Tree &t, int i) {
    if (in_use(t, i)) return {0, EBUSY};
    const std::string dev = t.objs[size_t(i)].name;
    Array *a;
    Path *p;
    if (!m.lookup(dev, a, p)) return {0, ENOENT};
    const Ldev &l = a->ldevs.at(p->ldev);
    if (l.data.empty()) return {1, 0};   // blocks never written: the "part" lines stand for the table
    // The new table is read before the old entries go. No mount has to be cleaned up afterwards,
    // because in_use has already refused a disk with anything mounted on it.
    std::vector<HostPart> now = read_partitions(dev, l);
    std::erase_if(m.host.parts, [&](const HostPart &x) { return x.dev == dev; });
    m.host.parts.insert(m.host.parts.end(), now.begin(), now.end());
    std::erase_if(m.host.fs, [&](const HostFs &f) {
        // A file system on the whole disk does not have the prefix and stays. If the new table has
        // only partition 1, a file system on p1 stays and one on p2 is dropped.
        if (f.obj.rfind(dev + "p", 0) != 0) return false;
        for (auto &x : now)
            if (f.obj == part_name(dev, x.number)) return false;
        return true;
    });
    return {1, 0, true};
}

OpResult volume_control(Model &m, const Tree &t, int op, const std::string &target) {
    // A mount directory stands for what is mounted there.
    std::string obj = target;
    for (auto &x : m.host.mounts)
        if (x.dir == target) obj = x.obj;
    auto it = t.by_name.find(obj);
    if (it == t.by_name.end()) return {0, ENOENT};
    const wire::TreeObj &o = t.objs[size_t(it->second)];
    // held covers this object alone: a mount without a busy entry does not set it, nor does a busy
    // partition set it for its disk. Only the partition reread looks at everything on the disk,
    // through in_use. ro is set only by a read-only mount.
    const bool held = o.flags & wire::ObjBusy, ro = o.flags & wire::ObjReadOnly;
    const bool disk = o.kind == wire::ObjDisk;
    switch (op) {
    case 1: return {held ? 0 : 1, held ? EBUSY : 0};
    case 5:
        if (disk) return {held ? 0 : 1, held ? EBUSY : 0};
        // A held volume or partition answers -1 without an error number, unlike a disk, which
        // answers 0 with EBUSY.
        return {held ? -1 : 1, 0};
    case 6:
        if (disk) return {held ? 0 : 1, held ? EBUSY : 0};
        // Held and read-only both answer 2, and the error number tells them apart: EROFS if the
        // mount is read-only, held or not, and 0 if it is only held.
        return {held || ro ? 2 : 1, ro ? EROFS : 0};
    case 2:
        if (disk) return reread_partitions(m, t, it->second);
        return {1, 0};
    case 3:
    case 4: return {1, 0};
    default: return {0, 0};   // 7: an open and a close; others do nothing
    }
}

OpResult volume_mount(Model &m, const Tree &t, const std::string &dir, const std::string &obj) {
    if (dir.empty() || dir[0] != '/' || dir.size() > kDirMax) return {0, EINVAL};
    // The same two rules as line_mount, so a mount made here can be read back from the state file.
    // They come first: a directory already in use gives EBUSY even if the object does not exist.
    for (auto &x : m.host.mounts)
        if (x.dir == dir || x.obj == obj) return {0, EBUSY};
    auto it = t.by_name.find(obj);
    if (it == t.by_name.end()) return {0, ENOENT};
    if (t.objs[size_t(it->second)].fstype.empty()) return {0, EINVAL};
    m.host.mounts.push_back(HostMount{dir, obj, false});
    return {1, 0, true};
}

OpResult volume_unmount(Model &m, const std::string &dir) {
    for (size_t i = 0; i < m.host.mounts.size(); ++i) {
        const HostMount &x = m.host.mounts[i];
        if (x.dir != dir) continue;
        if (m.host.busy.count(x.dir) || m.host.busy.count(x.obj)) return {0, EBUSY};
        m.host.mounts.erase(m.host.mounts.begin() + std::ptrdiff_t(i));
        // Returning at once matters: the erase has invalidated x and shifted the mounts behind it.
        return {1, 0, true};
    }
    return {0, EINVAL};
}

std::vector<uint8_t> serve_volop(Sim &s, const std::vector<uint8_t> &f) {
    int op = 0;
    std::string target, source;
    if (!wire::decode_volop(f, op, target, source)) return wire::status_reply(wire::KindVolOp, EPROTO);
    Tree t = build_tree(s.model);
    // Copies the whole host model before the operation, since a partition reread changes
    // partitions and file systems as well as a mount changing mounts. The copy is what a failed
    // save restores.
    const HostModel before = s.model.host;
    // For a mount, target is the directory and source the object; an unmount uses target alone, as
    // a directory. The other operations accept either an object name or a mount directory as
    // target.
    OpResult r = op == 8 ? volume_mount(s.model, t, target, source)
                 : op == 9 ? volume_unmount(s.model, target)
                           : volume_control(s.model, t, op, target);
    // A mount or unmount whose state cannot be kept is undone and fails.
    if (r.changed && !s.changed()) {
        s.model.host = before;
        r = {0, EIO};
    }
    // Logged after a possible undo, so the line shows the result the host receives, such as errno
    // EIO for a change that was not kept.
    s.log.add("hostop op=" + std::to_string(op) + " target=" + target + (source.empty() ? "" : " source=" + source) +
              " result=" + std::to_string(r.result) + " errno=" + std::to_string(r.err));
    return wire::volop_reply(r.result, r.err);
}

// busy <dir|object> on|off: another process holds it, or lets it go.
void ctl_busy(CtlCtx &c) {
    if (c.w.size() != 3 || (c.w[2] != "on" && c.w[2] != "off") || !text_ok(c.w[1], kDirMax))
        return c.err("usage: busy <dir|object> on|off");
    if (c.w[2] == "on") c.sim.model.host.busy.insert(c.w[1]);
    else c.sim.model.host.busy.erase(c.w[1]);
    c.sim.changed();
    c.ok();
}

}  // namespace

// A device that is not in the tree counts as not in use.
bool host_disk_in_use(const Model &m, const std::string &device) {
    Tree t = build_tree(m);
    auto it = t.by_name.find(device);
    return it != t.by_name.end() && in_use(t, it->second);
}

// The line readers fill the model first and finish_host then checks it as a whole, so a new kind
// of line that refers to other objects needs its check there as well as its reader here.
void register_host(Registry &r) {
    r.model_lines({{"hba", line_hba}, {"part", line_part}, {"hvol", line_hvol}, {"fs", line_fs},
                   {"mount", line_mount}, {"busy", line_busy}},
                  write_host);
    r.finish(finish_host);
    r.kinds({{wire::KindTree, serve_tree}, {wire::KindVolOp, serve_volop}});
    r.controls({{"busy", ctl_busy}});
}

}  // namespace sim
