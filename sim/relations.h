// What stands on what in an array's configuration, in one table: for each
// kind of object (an LDEV, a port, a pool, a journal, a group, an NVM
// subsystem ...) the objects that use it (LUN paths, journals, pools,
// snapshots, pairs, groups, namespaces, subsystem ports, path groups,
// logins ...), and on what kind of port or volume each of them may stand.
// Every delete, register and change of a port's attribute or mode asks the
// table, as an array does: a delete of an object that something uses is
// refused, a register on a port or volume that does not take it is refused,
// and so is a change of a port that would leave its users on a port that
// does not take them. An object made of members (an LDEV group of its
// LDEVs, a journal of its volumes, a pool of its volumes and groups, a path
// group of its paths) is no footing for its users without them: a removal
// that would take its last member is refused as its delete is
// (rel_in_use). The answers are the status words of ssbcodes.h (0: taken);
// the feature that serves the order refuses with them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Array;
struct Model;

// The kinds of object that others stand on.
enum class Rk : uint8_t {
    Ldev, Port, Pool, Journal, ParityGroup, ExtGroup, LdevGroup, QosGroup, Subsystem, Namespace, HostNqn, PathGroup,
};

// What stands on an object (each row of the table is one use on one kind).
enum class Use : uint8_t {
    LunPath, HostGroup, Login, RemotePath, RemotePathIn, ExternalPath, IscsiTarget, IscsiProbe, SubsystemPort,
    CommandDevice, JournalVolume, PoolVolume, Snapshot, SnapshotSvol, Pair, Namespace, LdevGroupMember,
    QosGroupMember, QuorumDisk, ThinVolume, CarvedLdev, PoolGroup, CopyGroup, HostNqn, NamespacePath, ExternalGroup,
};

// A port as the table sees it: its type (4 iSCSI, else Fibre), attribute
// (1 TAR, 2 MCU, 3 RCU, 4 ELUN, 240 every one) and mode (2 NVMe).
struct PortKind {
    int type = 2, attr = 1, mode = 0;
};

// An object: its kind and key, the numbers n and m (an LDEV or a port; a
// pool, journal, QoS group or subsystem ID; a group's number and
// sub-number; a subsystem and a namespace ID; an external path group) or a
// name (an LDEV group, a host NQN of subsystem n). A port carries the kind it is asked about.
struct Ref {
    Rk kind = Rk::Ldev;
    long long n = 0, m = 0;
    std::string name;
    PortKind port;
};
Ref ldev_ref(int ldev);
// The port with its kind as it is now.
Ref port_ref(const Array &a, int port);
Ref ref_of(Rk kind, long long n, long long m = 0, const std::string &name = "");

// The questions. The model (null: this array alone) lets the table see
// what other arrays keep of this one's objects: the journals of the pairs
// whose P-VOL is elsewhere, the remote paths that reach its ports.
// The refusal of a delete of the object: 0 when nothing stands on it.
uint16_t rel_in_use(const Model *m, const Array &a, const Ref &on);
// The refusal of a new use on the object (a defined LDEV, a port of the
// kind the reference carries): 0 when the object takes it.
uint16_t rel_misfit(const Model *m, const Array &a, Use u, const Ref &on);
// The refusal of a change of the port to the kind 'to' while it has users
// that 'to' would not take: 0 when every one of them still fits.
uint16_t rel_port_change(const Model *m, const Array &a, int port, const PortKind &to);
// Whether a use stands on the object.
bool rel_stands(const Model *m, const Array &a, Use u, const Ref &on);

// The data volumes of a journal: the LDEVs of this array's halves of the
// pairs that copy through it.
bool rel_journal_data_volume(const Model *m, const Array &a, int journal, int ldev);

// An LDEV deleted: what the array keeps of it beside its record (its
// provisioning, resource group, QoS, priority control, cache residency,
// identifiers, the volume's own settings) goes with it.
void rel_forget_ldev(Array &a, int ldev);

// Every use that stands on an object of the array, the object's kind and
// key as words ("ldev 496", "port 0", "ldevgrp grp1", "nqn 1 nqn.x") and
// the use's word ("journal-volume"; "pathgrp 1 external-group"): the control
// "uses".
struct RelUse {
    std::string object, use;
};
std::vector<RelUse> rel_uses(const Model *m, const Array &a);
const char *use_word(Use u);

}  // namespace sim
