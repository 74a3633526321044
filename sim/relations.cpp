// The relations of an array's objects: one row for each use on each kind of
// object it stands on, with the refusal of a delete while it stands there
// and, where not every object of the kind takes it, the refusal of a use on
// one that does not (relations.h).
#include "relations.h"

#include <algorithm>

#include "model.h"
#include "objtable.h"
#include "registry.h"
#include "ssbcodes.h"

namespace sim {

namespace {

// What a question sees: the array, and the model when it is there.
struct Q {
    // Null when the caller has just the one array. Questions about other arrays then answer from
    // what this array holds, or with false.
    const Model *m;
    const Array &a;
};

// The objects of a table kind that a feature registered ("snap", "nvm-ns" ...).
struct TableKind {
    const ObjKind *k;
    // k stays null when no feature registered the word. of() then gives an empty list, so such a
    // kind reads as one without objects.
    explicit TableKind(const char *word) : k(registry().object(word)) {}
    const std::vector<Obj> &of(const Array &a) const {
        // of() returns a reference, so the empty answer has to be an object that outlives the
        // call.
        static const std::vector<Obj> none;
        return k ? objs(a, *k) : none;
    }
    // Needs a non-null k. The callers either test k first or call this inside a loop over of(),
    // which has no rounds when k is null.
    size_t f(const char *name) const { return size_t(k->field(name)); }
};
// The kinds the table reads, each looked up once.
enum Table { Snaps, Subsystems, Namespaces, HostNqns, NsPaths, Etars, Quorums };
// The enum value is the index into kinds, so both lists must keep the same order. The lookups run
// at the first call and are kept, which means the registry has to be filled by then: registry()
// aborts otherwise.
const TableKind &table(Table t) {
    static const TableKind kinds[] = {TableKind("snap"),    TableKind("nvm"),  TableKind("nvm-ns"), TableKind("nvm-nqn"),
                                      TableKind("nvm-path"), TableKind("etar"), TableKind("quorum")};
    return kinds[t];
}

// Whether some object of a table kind holds the values of the fields.
bool any_with(const Array &a, const TableKind &t, std::initializer_list<std::pair<const char *, long long>> fields,
              const char *text_field = nullptr, const std::string &text = "") {
    if (!t.k) return false;
    for (const Obj &o : t.of(a)) {
        bool all = true;
        // All the listed fields must match on the same object. Asked for id 1 and nsid 2, an
        // object with id 1 and nsid 3 does not count, and the search goes on to the next one. The
        // text is compared only once the numbers agree.
        for (auto &[name, v] : fields) all = all && o.n(t.f(name)) == v;
        if (all && text_field) all = o.s(t.f(text_field)) == text;
        if (all) return true;
    }
    return false;
}

// The first five are compared with a port's attr, kIscsi with its type and kNvme with its mode, so
// the equal values of kElun and kIscsi do not clash.
constexpr int kTar = 1, kMcu = 2, kRcu = 3, kElun = 4, kEvery = 240, kIscsi = 4, kNvme = 2;
// A snapshot's svol field may hold this number, and snapshot_svol() answers false for it before
// searching, so it is never reported as a volume in use.
constexpr int kNoLdev = 0xFFFF;

// A port whose attr is kEvery passes for whichever attribute is asked, so 240 satisfies the
// target, MCU, RCU and ELUN tests alike.
bool attr_is(const PortKind &p, int attr) { return p.attr == attr || p.attr == kEvery; }

// ---- what stands on a port ----

bool lun_path_on_port(const Q &q, const Ref &r) { return q.a.lus_of_port(int(r.n)) > 0; }
// The key is the port and the group number. Group 0 counts only when it holds something in wwns,
// inames or chaps, while another group counts even when empty. A port with nothing but an empty
// group 0 is therefore free.
bool host_group_on_port(const Q &q, const Ref &r) {
    for (auto &[key, g] : q.a.lunmap.hgrps)
        if (key.first == r.n && (key.second != 0 || !g.wwns.empty() || !g.inames.empty() || !g.chaps.empty()))
            return true;
    return false;
}
// A port can keep an entry in logins with nothing in it, and that is not a use.
bool login_on_port(const Q &q, const Ref &r) {
    auto it = q.a.lunmap.logins.find(int(r.n));
    return it != q.a.lunmap.logins.end() && !it->second.empty();
}
bool remote_path_on_port(const Q &q, const Ref &r) {
    for (auto &u : q.a.grp.rcus)
        for (auto &p : u.paths)
            if (p.mport == r.n) return true;
    return false;
}
// The remote paths of other arrays that end at this array's port.
bool remote_path_in(const Q &q, const Ref &r) {
    // The paths are recorded in the arrays they start from, so without the model none can be
    // found. If array 100 has an RCU entry for serial 200 with a path whose rport is 3, then port
    // 3 of array 200 is in use.
    if (!q.m) return false;
    for (const Array &x : q.m->arrays)
        if (&x != &q.a)
            for (auto &u : x.grp.rcus)
                if (u.serial == q.a.serial)
                    for (auto &p : u.paths)
                        if (p.rport == r.n) return true;
    return false;
}
bool external_path_on_port(const Q &q, const Ref &r) {
    for (auto &g : q.a.grp.pathgroups)
        for (auto &p : g.paths)
            if (p.port == r.n) return true;
    return false;
}
bool iscsi_target_on_port(const Q &q, const Ref &r) { return any_with(q.a, table(Etars), {{"port", r.n}}); }
// The "ports" field is a set of bits indexed by port number, so one subsystem can stand on several
// ports.
bool subsystem_port_on_port(const Q &q, const Ref &r) {
    const TableKind &t = table(Subsystems);
    if (!t.k) return false;
    for (const Obj &s : t.of(q.a))
        if (s.bit(t.f("ports"), size_t(r.n))) return true;
    return false;
}
// For a use that leaves nothing behind on its object. Its row in kRows is there for the fits test
// that rel_misfit() makes, and it never blocks a delete.
bool never(const Q &, const Ref &) { return false; }

// LUN paths and host groups need a target port that is not in NVMe mode. Logins go through
// on_any_target_port(), which leaves the mode out.
bool on_target_port(const Q &, const Ref &r) { return attr_is(r.port, kTar) && r.port.mode != kNvme; }
bool on_any_target_port(const Q &, const Ref &r) { return attr_is(r.port, kTar); }
bool on_mcu_port(const Q &, const Ref &r) { return attr_is(r.port, kMcu); }
bool on_rcu_port(const Q &, const Ref &r) { return attr_is(r.port, kRcu); }
bool on_elun_port(const Q &, const Ref &r) { return attr_is(r.port, kElun); }
bool on_iscsi_port(const Q &, const Ref &r) { return r.port.type == kIscsi; }
bool on_nvme_port(const Q &, const Ref &r) { return r.port.mode == kNvme; }

// ---- what stands on an LDEV ----

bool command_device(const Q &q, const Ref &r) {
    auto d = q.a.ldevs.find(int(r.n));
    return d != q.a.ldevs.end() && d->second.cmddev;
}
// An LDEV counts as mapped through its own paths and also when it appears in the LDEV list of some
// LU, so both places have to be searched.
bool lun_path_on_ldev(const Q &q, const Ref &r) {
    if (!q.a.paths_of(int(r.n)).empty()) return true;
    for (auto &[path, ldevs] : q.a.lu_ldevs)
        if (std::find(ldevs.begin(), ldevs.end(), r.n) != ldevs.end()) return true;
    return false;
}
bool journal_volume(const Q &q, const Ref &r) { return q.a.jnl.journal_of_volume(int(r.n)) >= 0; }
bool pool_volume(const Q &q, const Ref &r) { return q.a.jnl.pool_of_volume(int(r.n)) >= 0; }
bool snapshot_pvol(const Q &q, const Ref &r) { return any_with(q.a, table(Snaps), {{"pldev", r.n}}); }
bool snapshot_svol(const Q &q, const Ref &r) { return r.n != kNoLdev && any_with(q.a, table(Snaps), {{"svol", r.n}}); }
bool pair_volume(const Q &q, const Ref &r) {
    for (const Pair &h : q.a.pair.pairs)
        if (h.own_ldev() == r.n) return true;
    return false;
}
bool namespace_ldev(const Q &q, const Ref &r) { return any_with(q.a, table(Namespaces), {{"ldev", r.n}}); }
bool ldev_group_member(const Q &q, const Ref &r) {
    for (auto &g : q.a.cfg.ldevgroups)
        for (auto &m : g.members)
            if (m.ldev == r.n) return true;
    return false;
}
bool qos_group_member(const Q &q, const Ref &r) { return q.a.qos.group_of(int(r.n)) >= 0; }
// A quorum disk can be marked in two places, by "qrd" in the LDEV's provisioning entry or by a
// quorum object that names it. Either is enough.
bool quorum_disk(const Q &q, const Ref &r) {
    auto p = q.a.ldv.prov.find(int(r.n));
    return (p != q.a.ldv.prov.end() && p->second.set.count("qrd")) || any_with(q.a, table(Quorums), {{"ldev", r.n}});
}

// ---- what stands on a pool, a journal, a group ----

bool thin_volume(const Q &q, const Ref &r) {
    // A provisioning entry counts only while its LDEV exists, so an entry left for an undefined
    // LDEV does not hold the pool. Both Pool and Slu sources draw on p.pool.
    for (auto &[n, p] : q.a.ldv.prov)
        if ((p.src == LdevProv::Pool || p.src == LdevProv::Slu) && p.pool == r.n && q.a.ldevs.count(n)) return true;
    return false;
}
bool snapshot_in_pool(const Q &q, const Ref &r) { return any_with(q.a, table(Snaps), {{"pool", r.n}}); }
// An unknown pool passes, so a 0 from rel_misfit() does not show that the pool exists.
bool pool_takes_snapshots(const Q &q, const Ref &r) {
    auto it = q.a.jnl.pools.find(int(r.n));
    return it == q.a.jnl.pools.end() || it->second.at("snap") != 0;
}

// The journal a half of a pair copies through: the one its pair's
// information names for its side (kept by the P-VOL's array), else the
// journal byte of a journal copy; -1 none.
int half_journal(const Q &q, const Pair &h) {
    const Array *parr = nullptr;
    // The pair information is looked up in the P-VOL's array. That is this one for a P-VOL half,
    // and for an S-VOL half whose pserial is this array's serial. Otherwise the model is searched,
    // and without a model or a match parr stays null and the journal byte decides.
    if (!h.svol || h.pserial == q.a.serial) parr = &q.a;
    else if (q.m)
        for (const Array &x : q.m->arrays)
            if (x.serial == h.pserial) parr = &x;
    if (parr)
        for (const PairInfo &i : parr->jnl.info)
            if (i.pldev == h.pldev && i.mu == h.mu && i.local == h.local) {
                // Each side has its own journal number. With jnl 1 and sjnl 2, a P-VOL half gives
                // 1 and an S-VOL half gives 2. A negative number names no journal, so the search
                // goes on and may end at the journal byte.
                const int j = h.svol ? i.sjnl : i.jnl;
                if (j >= 0) return j;
            }
    return h.journal ? h.b160 : -1;
}
// half_journal() gives -1 for a half without a journal, which matches no journal numbered from 0
// up.
bool pair_in_journal(const Q &q, const Ref &r) {
    for (const Pair &h : q.a.pair.pairs)
        if (half_journal(q, h) == r.n) return true;
    return false;
}
// Whether a side of a copy group of the array holds.
template <class Pred> bool any_copy_side(const Q &q, Pred pred) {
    for (auto &g : q.a.cfg.copygroups)
        for (auto &s : g.side)
            if (pred(s)) return true;
    return false;
}
bool copy_group_of_journal(const Q &q, const Ref &r) {
    return any_copy_side(q, [&](const CopyGroupSide &s) { return s.jnl == r.n; });
}
// Serves parity and external groups alike: the kind of the reference picks the source to look for,
// because the two may use the same numbers. Both the group number n and the sub-number m must
// agree, and the LDEV must still exist.
bool carved_ldev(const Q &q, const Ref &r) {
    const auto src = r.kind == Rk::ExtGroup ? LdevProv::External : LdevProv::Parity;
    for (auto &[n, p] : q.a.ldv.prov)
        if (p.src == src && p.gno == r.n && p.sgno == r.m && q.a.ldevs.count(n)) return true;
    return false;
}
// As with carved LDEVs, one function serves both kinds of group, so the external flag is compared
// along with the numbers.
bool pool_of_group(const Q &q, const Ref &r) {
    for (auto &[id, p] : q.a.jnl.pools)
        for (auto &g : p.groups)
            if (g.external == (r.kind == Rk::ExtGroup) && g.gno == r.n && g.sgno == r.m) return true;
    return false;
}
bool copy_group_of_ldev_group(const Q &q, const Ref &r) {
    return any_copy_side(q, [&](const CopyGroupSide &s) { return s.ldevgrp == r.name; });
}
// The external groups a path group serves reach their external volumes by its paths.
bool groups_of_path_group(const Q &q, const Ref &r) {
    // A path group that serves no external group is not in use, even if it still has paths.
    for (auto &g : q.a.grp.pathgroups)
        if (g.id == r.n && !g.groups.empty()) return true;
    return false;
}
bool qos_group_members(const Q &q, const Ref &r) {
    auto it = q.a.qos.groups.find(int(r.n));
    return it != q.a.qos.groups.end() && !it->second.ldevs.empty();
}

// ---- what stands on an NVM subsystem and its objects ----

bool namespace_of_subsystem(const Q &q, const Ref &r) { return any_with(q.a, table(Namespaces), {{"id", r.n}}); }
// The subsystem is found by its "id" field, and one set bit among the 256 port bits is enough for
// it to be in use.
bool port_of_subsystem(const Q &q, const Ref &r) {
    const TableKind &t = table(Subsystems);
    if (!t.k) return false;
    for (const Obj &s : t.of(q.a))
        if (s.n(t.f("id")) == r.n)
            for (size_t p = 0; p < 256; p++)
                if (s.bit(t.f("ports"), p)) return true;
    return false;
}
bool nqn_of_subsystem(const Q &q, const Ref &r) { return any_with(q.a, table(HostNqns), {{"id", r.n}}); }
bool path_of_namespace(const Q &q, const Ref &r) { return any_with(q.a, table(NsPaths), {{"id", r.n}, {"nsid", r.m}}); }
// The same NQN may be known to several subsystems, so the path must match on the subsystem id as
// well as on the text.
bool path_of_nqn(const Q &q, const Ref &r) { return any_with(q.a, table(NsPaths), {{"id", r.n}}, "nqn", r.name); }

// Sets of uses are kept as one bit for each Use in an unsigned, so a Use value passed here must
// stay below the number of bits in that type.
constexpr unsigned bit(Use u) { return 1u << unsigned(u); }
// The uses of an LDEV: every one of them keeps a journal or pool volume off it.
constexpr unsigned kAnyUse = bit(Use::CommandDevice) | bit(Use::LunPath) | bit(Use::JournalVolume) |
                             bit(Use::PoolVolume) | bit(Use::Snapshot) | bit(Use::SnapshotSvol) | bit(Use::Pair) |
                             bit(Use::Namespace) | bit(Use::LdevGroupMember) | bit(Use::QosGroupMember) |
                             bit(Use::QuorumDisk);
// A volume of the array's own (a journal's or a pool's) that no host reaches.
constexpr unsigned kOwnVolume = bit(Use::JournalVolume) | bit(Use::PoolVolume);

// One use on one kind of object. row_of() returns the first match, so a pair of use and kind
// should have a single row.
struct Row {
    Use use;
    Rk on;
    const char *word;
    uint16_t in_use;                            // the refusal of a delete of what it stands on
    // Called without a null test, so every row needs it.
    bool (*stands)(const Q &, const Ref &);
    uint16_t misfit = 0;                        // the refusal of it on an object that does not take it
    // Null when the use asks nothing of its object; rel_misfit() then answers 0 for a kind other
    // than Ldev.
    bool (*fits)(const Q &, const Ref &) = nullptr;
    unsigned shuns = 0;                         // on an LDEV: the uses beside which it may not stand
};

// The order carries meaning, because rel_in_use() returns the code of the first row that stands. A
// new row belongs where its refusal should take precedence among the rows of the same kind.
const Row kRows[] = {
    // On a port: what a host, a remote array or an external storage system
    // reaches it for, and what the port's attribute or mode must be.
    {Use::LunPath, Rk::Port, "lun-path", SSB_PORT_IN_USE, lun_path_on_port, SSB_PORT_ATTR, on_target_port},
    {Use::HostGroup, Rk::Port, "host-group", SSB_PORT_IN_USE, host_group_on_port, SSB_PORT_ATTR, on_target_port},
    {Use::Login, Rk::Port, "login", SSB_PORT_IN_USE, login_on_port, SSB_PORT_ATTR, on_any_target_port},
    {Use::RemotePath, Rk::Port, "remote-path", SSB_PORT_IN_USE, remote_path_on_port, SSB_PATH_PORT, on_mcu_port},
    {Use::RemotePathIn, Rk::Port, "remote-path-in", SSB_PORT_IN_USE, remote_path_in, SSB_PATH_PORT, on_rcu_port},
    {Use::ExternalPath, Rk::Port, "external-path", SSB_PORT_IN_USE, external_path_on_port, SSB_PORT_ATTR, on_elun_port},
    {Use::IscsiTarget, Rk::Port, "iscsi-target", SSB_PORT_IN_USE, iscsi_target_on_port, SSB_NOT_ISCSI, on_iscsi_port},
    {Use::IscsiProbe, Rk::Port, "iscsi-probe", SSB_PORT_IN_USE, never, SSB_NOT_ISCSI, on_iscsi_port},
    {Use::SubsystemPort, Rk::Port, "subsystem-port", SSB_PORT_IN_USE, subsystem_port_on_port, SSB_NOT_NVME, on_nvme_port},
    // On an LDEV: each use keeps the LDEV from a delete, and from the uses
    // it shuns.
    {Use::CommandDevice, Rk::Ldev, "command-device", SSB_LDEV_IN_USE, command_device},
    {Use::LunPath, Rk::Ldev, "lun-path", SSB_LDEV_IN_USE, lun_path_on_ldev, 0, nullptr, kOwnVolume | bit(Use::Namespace)},
    {Use::JournalVolume, Rk::Ldev, "journal-volume", SSB_VOL_IN_USE, journal_volume, 0, nullptr, kAnyUse},
    {Use::PoolVolume, Rk::Ldev, "pool-volume", SSB_VOL_IN_USE, pool_volume, 0, nullptr, kAnyUse},
    {Use::Snapshot, Rk::Ldev, "snapshot", SSB_LDEV_PAIRED, snapshot_pvol, 0, nullptr,
     bit(Use::CommandDevice) | kOwnVolume},
    {Use::SnapshotSvol, Rk::Ldev, "snapshot-svol", SSB_LDEV_PAIRED, snapshot_svol, 0, nullptr,
     bit(Use::CommandDevice) | bit(Use::LunPath) | kOwnVolume | bit(Use::Snapshot) | bit(Use::SnapshotSvol) |
         bit(Use::Pair) | bit(Use::Namespace) | bit(Use::QuorumDisk)},
    {Use::Pair, Rk::Ldev, "pair", SSB_LDEV_PAIRED, pair_volume},
    {Use::Namespace, Rk::Ldev, "namespace", SSB_LDEV_MEMBER, namespace_ldev, 0, nullptr,
     bit(Use::CommandDevice) | bit(Use::LunPath) | kOwnVolume | bit(Use::Namespace)},
    {Use::LdevGroupMember, Rk::Ldev, "ldev-group", SSB_LDEV_MEMBER, ldev_group_member},
    {Use::QosGroupMember, Rk::Ldev, "qos-group", SSB_LDEV_MEMBER, qos_group_member},
    {Use::QuorumDisk, Rk::Ldev, "quorum-disk", SSB_LDEV_MEMBER, quorum_disk},
    // On a pool, a journal, a group.
    {Use::ThinVolume, Rk::Pool, "thin-volume", SSB_CFG_IN_USE, thin_volume},
    {Use::Snapshot, Rk::Pool, "snapshot", SSB_CFG_IN_USE, snapshot_in_pool, SSB_POOL_KIND, pool_takes_snapshots},
    {Use::Pair, Rk::Journal, "pair", SSB_CFG_IN_USE, pair_in_journal},
    {Use::CopyGroup, Rk::Journal, "copy-group", SSB_CFG_IN_USE, copy_group_of_journal},
    {Use::CarvedLdev, Rk::ParityGroup, "ldev", SSB_CFG_IN_USE, carved_ldev},
    {Use::PoolGroup, Rk::ParityGroup, "pool", SSB_CFG_IN_USE, pool_of_group},
    {Use::CarvedLdev, Rk::ExtGroup, "ldev", SSB_CFG_IN_USE, carved_ldev},
    {Use::PoolGroup, Rk::ExtGroup, "pool", SSB_CFG_IN_USE, pool_of_group},
    {Use::CopyGroup, Rk::LdevGroup, "copy-group", SSB_CFG_IN_USE, copy_group_of_ldev_group},
    {Use::ExternalGroup, Rk::PathGroup, "external-group", SSB_CFG_IN_USE, groups_of_path_group},
    {Use::QosGroupMember, Rk::QosGroup, "ldev", SSB_CFG_IN_USE, qos_group_members},
    // On an NVM subsystem, its namespaces and host NQNs.
    {Use::Namespace, Rk::Subsystem, "namespace", SSB_CFG_IN_USE, namespace_of_subsystem},
    {Use::SubsystemPort, Rk::Subsystem, "subsystem-port", SSB_CFG_IN_USE, port_of_subsystem},
    {Use::HostNqn, Rk::Subsystem, "host-nqn", SSB_CFG_IN_USE, nqn_of_subsystem},
    {Use::NamespacePath, Rk::Namespace, "namespace-path", SSB_CFG_IN_USE, path_of_namespace},
    {Use::NamespacePath, Rk::HostNqn, "namespace-path", SSB_CFG_IN_USE, path_of_nqn},
};

// Null means that the use is not defined on that kind of object. rel_stands() turns this into
// false and rel_misfit() into 0.
const Row *row_of(Use u, Rk on) {
    for (const Row &r : kRows)
        if (r.use == u && r.on == on) return &r;
    return nullptr;
}

PortKind kind_of(const Port &p) {
    PortKind k;
    // A stored type of 0 is read as 2, so such a port does not pass on_iscsi_port().
    k.type = p.type ? p.type : 2;
    k.attr = p.cfg.attr;
    k.mode = p.cfg.mode;
    return k;
}

}  // namespace

Ref ldev_ref(int ldev) { return ref_of(Rk::Ldev, ldev); }

// The port's kind is copied into the reference, because the fits tests read it from there and not
// from the array. An unknown port keeps the default PortKind.
Ref port_ref(const Array &a, int port) {
    Ref r = ref_of(Rk::Port, port);
    auto it = a.ports.find(port);
    if (it != a.ports.end()) r.port = kind_of(it->second);
    return r;
}

// The kind decides which fields matter: m is the sub-number of a parity or external group or the
// nsid of a namespace, and name identifies an LDEV group or completes a host NQN.
Ref ref_of(Rk kind, long long n, long long m, const std::string &name) {
    Ref r;
    r.kind = kind;
    r.n = n;
    r.m = m;
    r.name = name;
    return r;
}

bool rel_stands(const Model *m, const Array &a, Use u, const Ref &on) {
    const Row *r = row_of(u, on.kind);
    return r && r->stands(Q{m, a}, on);
}

uint16_t rel_in_use(const Model *m, const Array &a, const Ref &on) {
    const Q q{m, a};
    // Zero means that nothing stands on the object. An LDEV that is both a command device and half
    // of a pair gives SSB_LDEV_IN_USE and not SSB_LDEV_PAIRED, since the command-device row comes
    // first.
    for (const Row &r : kRows)
        if (r.on == on.kind && r.stands(q, on)) return r.in_use;
    return 0;
}

uint16_t rel_misfit(const Model *m, const Array &a, Use u, const Ref &on) {
    const Q q{m, a};
    const Row *row = row_of(u, on.kind);
    if (!row) return 0;
    // LDEVs are judged by the uses already on them, and this branch returns before the fits test,
    // so a fits function on an LDEV row would not be consulted here.
    if (on.kind == Rk::Ldev) {
        if (!a.ldevs.count(int(on.n))) return SSB_LDEV_UNDEFINED;
        // The code returned is that of the use in the way: a snapshot S-VOL wanted on an LDEV that
        // is just a pool volume gives SSB_VOL_IN_USE. Only the shuns of the wanted use are read,
        // so a ban in both directions needs a bit in both rows, as LunPath and Namespace have. A
        // row that shuns its own use allows it once for an LDEV.
        for (const Row &r : kRows)
            if (r.on == Rk::Ldev && (row->shuns & bit(r.use)) && r.stands(q, on)) return r.in_use;
        return 0;
    }
    return row->fits && !row->fits(q, on) ? row->misfit : 0;
}

uint16_t rel_port_change(const Model *m, const Array &a, int port, const PortKind &to) {
    const Q q{m, a};
    // The two references differ only in the port's kind. What stands is asked of the port as it
    // is, and whether it fits of the port as it would become.
    Ref now = port_ref(a, port), then = now;
    then.port = to;
    for (const Row &r : kRows)
        if (r.on == Rk::Port && r.fits && r.stands(q, now) && !r.fits(q, then)) return SSB_PORT_IN_USE;
    return 0;
}

// 'journal' must be a real number: -1 would match each half on this LDEV that has no journal.
bool rel_journal_data_volume(const Model *m, const Array &a, int journal, int ldev) {
    const Q q{m, a};
    for (const Pair &h : a.pair.pairs)
        if (h.own_ldev() == ldev && half_journal(q, h) == journal) return true;
    return false;
}

// Drops what the array keeps by LDEV number outside a.ldevs, so that an LDEV defined later under
// the same number does not inherit it. Erasing an absent key does nothing. The LDEV itself, its
// pairs and its group memberships are left in place, and a new table keyed by LDEV number needs
// its line here.
void rel_forget_ldev(Array &a, int ldev) {
    a.ldv.prov.erase(ldev);
    a.ldv.raw.erase(ldev);
    a.ldv.naa.erase(ldev);
    a.auth.ldev_rsgid.erase(ldev);
    a.auth.ldev_state.erase(ldev);
    a.auth.nguid.erase(ldev);
    a.auth.lunpaths.erase(ldev);
    a.qos.ldevs.erase(ldev);
    a.qos.ldev_mon.erase(ldev);
    a.ppc.ldevs.erase(ldev);
    a.sys.dcr.erase(ldev);
    a.cfg.altpair.erase(ldev);
    a.pair.volumes.erase(ldev);
    a.pair.guards.erase(ldev);
    a.pair.rsgroup.erase(ldev);
}

const char *use_word(Use u) {
    // A use with several rows gives the word of the first. QosGroupMember is "qos-group" on an
    // LDEV and "ldev" on a QoS group, and the answer here is "qos-group".
    for (const Row &r : kRows)
        if (r.use == u) return r.word;
    return "";
}

std::vector<RelUse> rel_uses(const Model *m, const Array &a) {
    const Q q{m, a};
    std::vector<RelUse> out;
    // Unlike rel_in_use(), this goes on after the first match and adds an entry for each row that
    // stands. One relation can show from both ends: a namespace gives "ldev 5" the use "namespace"
    // and its subsystem "nvm 1" the same.
    const auto each = [&](const Ref &on, const std::string &object) {
        for (const Row &r : kRows)
            if (r.on == on.kind && r.stands(q, on)) out.push_back({object, r.word});
    };
    for (auto &[n, d] : a.ldevs) each(ldev_ref(n), "ldev " + std::to_string(n));
    for (auto &[n, p] : a.ports) each(port_ref(a, n), "port " + std::to_string(n));
    for (auto &[n, p] : a.jnl.pools) each(ref_of(Rk::Pool, n), "pool " + std::to_string(n));
    for (auto &[n, j] : a.jnl.journals) each(ref_of(Rk::Journal, n), "journal " + std::to_string(n));
    for (auto &g : a.grp.groups)
        each(ref_of(g.external ? Rk::ExtGroup : Rk::ParityGroup, g.gno, g.sgno),
             std::string(g.external ? "egrp " : "pgrp ") + std::to_string(g.gno) + "-" + std::to_string(g.sgno));
    // ldevgroups can hold several entries with one name, and the relation is asked by name, so
    // each name is taken once to keep its uses from being listed again.
    std::vector<std::string> names;
    for (auto &g : a.cfg.ldevgroups)
        if (std::find(names.begin(), names.end(), g.name) == names.end()) names.push_back(g.name);
    for (auto &n : names) each(ref_of(Rk::LdevGroup, 0, 0, n), "ldevgrp " + n);
    for (auto &g : a.grp.pathgroups) each(ref_of(Rk::PathGroup, g.id), "pathgrp " + std::to_string(g.id));
    for (auto &[n, g] : a.qos.groups) each(ref_of(Rk::QosGroup, n), "qosgrp " + std::to_string(n));
    // For a kind nobody registered, of() gives an empty list, so the loops below do not reach f()
    // with a null kind.
    const TableKind &ss = table(Subsystems), &ns = table(Namespaces), &nq = table(HostNqns);
    for (const Obj &s : ss.of(a)) {
        const long long id = s.n(ss.f("id"));
        each(ref_of(Rk::Subsystem, id), "nvm " + std::to_string(id));
    }
    for (const Obj &x : ns.of(a)) {
        const long long id = x.n(ns.f("id")), nsid = x.n(ns.f("nsid"));
        each(ref_of(Rk::Namespace, id, nsid), "ns " + std::to_string(id) + " " + std::to_string(nsid));
    }
    for (const Obj &x : nq.of(a)) {
        const long long id = x.n(nq.f("id"));
        const std::string &nqn = x.s(nq.f("nqn"));
        each(ref_of(Rk::HostNqn, id, 0, nqn), "nqn " + std::to_string(id) + " " + nqn);
    }
    return out;
}

namespace {

// "uses [<serial>]": "<serial> <object> <use>" for every use that stands on
// an object of the array (of every array without a serial).
void ctl_uses(CtlCtx &c) {
    const Model &m = c.sim.model;
    if (c.w.size() > 2) return c.err("uses [<serial>]");
    const Array *one = c.w.size() == 2 ? ctl_array(c, 2, "uses [<serial>]") : nullptr;
    // ctl_array() has already put its err line in the reply, so nothing more may be added.
    if (c.w.size() == 2 && !one) return;
    for (const Array &a : m.arrays)
        if (!one || &a == one)
            for (const RelUse &u : rel_uses(&m, a)) c.line(std::to_string(a.serial) + " " + u.object + " " + u.use);
    c.ok();
}

}  // namespace

// The rows themselves need no registration, being a constant table; only the control that lists
// them goes into the registry.
void register_relations(Registry &r) { r.controls({{"uses", ctl_uses}}); }

}  // namespace sim
