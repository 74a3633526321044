// The host's device namespace: the disks of the registry (platform/hostdev.h)
// with their partitions, the volumes mapped (dm) or assembled (md) over them,
// the file systems on them and the directories they are mounted on, the SCSI
// logical units of every adapter, and the volume controls, mounts and
// unmounts on them.
//
// On the host it is read from sysfs (partitions, "slaves" of dm and md
// devices, scsi_device and scsi_host), /proc/self/mountinfo (escapes
// decoded) and libblkid (file-system type, label and UUID); with KLIVM_SIM
// the simulator's host tree stands in for all of it. The namespace is read on
// first use and kept until hn_drop (a mount or unmount of this process drops
// it, so the change is seen at once).
//
// Single-threaded: the tables are process-wide and unlocked.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

enum : int { HN_DISK = 1, HN_PART = 2, HN_DM = 3, HN_MD = 4 };
enum : int { HN_LINEAR = 0, HN_STRIPED = 1, HN_RAID = 2 };

// One block object.
struct hn_obj_t {
    int kind = 0;              // HN_*
    int disk = -1;             // registry number of a disk, or of a partition's disk
    int number = 0;            // partition number; k of dm-k or md<k>; a disk's registry number
    int layout = HN_LINEAR;    // dm and md volumes
    std::string dev;           // what is opened: /dev/sdb1, /dev/dm-0, or the simulated object's name
    std::vector<int> members;  // the objects a volume is made of (indexes)
    std::string fstype, label, uuid;   // its file system ("" none known)
    dev_t devno = 0;           // the host's device number (0 simulated)
    bool busy = false;         // simulated: another process holds it
};

// One directory a block-device file system is mounted on, in mount order.
struct hn_mount_t {
    std::string dir;           // decoded
    int obj = -1;              // the object mounted there; -1 a device outside the namespace
    std::string fstype;
    bool ro = false;
    dev_t devno = 0;
    bool busy = false;         // simulated: another process holds files there
};

// One SCSI logical unit of an adapter (a SCSI host).
struct hn_lun_t {
    int host = 0, channel = 0, target = 0, lun = 0;
    int iid = 255;             // the adapter's initiator ID (255 none given)
    bool claimed = false;      // a driver is bound
    char vendor[9] = {}, product[17] = {};
};

const std::vector<hn_obj_t> &hn_objects();
const std::vector<hn_mount_t> &hn_mounts();
// The logical units, by adapter, channel, target and LUN.
const std::vector<hn_lun_t> &hn_luns();
void hn_drop();

// The object a name stands for ("\\.\" before it is ignored): "PhysicalDrive<N>"
// (any case), "Volume{<uuid>}", a mount directory (a trailing '/' ignored),
// or a device path; -1 none.
int hn_find(const char *name);
// The mount of a directory (exactly; a trailing '/' ignored); -1 none.
int hn_mount_at(const char *dir);
// The first mount of an object; -1 none.
int hn_mount_of(int obj);
// The registry disks an object lies on, in order: a disk itself, a
// partition's disk, a volume's members' disks (recursively).
std::vector<int> hn_extents(int obj);
// The object's NT device path ("\Device\Harddisk3\Partition1", ...); "" for
// an object outside the registry's disks.
std::string hn_ntpath(int obj);
// "Volume{<uuid>}" of an object, "" when it has no file-system UUID.
std::string hn_volume_name(int obj);
// The file whose access list stands for an object's: its device node; with
// the simulator a stand-in file per device, "$KLIVM_ROOT/KLIVM/simdev" and
// the device name, made (empty, mode 0600) on first use. "" with errno when
// it cannot be made.
std::string hn_node(int obj);

// Volume controls (the operations of setioctl) on an object, or on what is
// mounted at a directory when mount >= 0: 1 done, 2 only flushed (in use or
// read-only), -1 in use (5), 0 failed (errno set), HN_NO_DEVICE when the
// object or its device cannot be opened.
constexpr int HN_NO_DEVICE = -2;   // not a result code: hn_control's own outcome
int hn_control(int op, int obj, int mount);
// Mounts an object on a directory with its file-system type: 0, or -1 with errno.
int hn_mount(const char *dir, int obj);
// Unmounts a directory: 0, or -1 with errno.
int hn_unmount(const char *dir);

// ---- readers (for tests and fuzzing) ----

// One line of a mountinfo file.
struct hn_mountinfo_t {
    unsigned major = 0, minor = 0;
    std::string root, dir, fstype, source;
    bool ro = false;
};
// Reads mountinfo text; malformed lines are skipped.
std::vector<hn_mountinfo_t> hn_parse_mountinfo(const std::string &text);
// Decodes the octal escapes of a mountinfo field ("\040" a blank).
std::string hn_unescape(const std::string &field);
// Reads the namespace of the host below the roots of hostdev_set_roots
// (sysfs and procfs; no file-system probe), for tests: objects and mounts.
void hn_read_host(std::vector<hn_obj_t> &objs, std::vector<hn_mount_t> &mounts);
