// The host-device registry: the SCSI disks of this host in a stable order,
// and the few device calls the inquiry of host disks needs.
//
// On real hardware the disks are the SCSI devices of sysfs with peripheral
// type 0 (direct access), sorted by host:channel:target:lun;
// "\\.\PhysicalDrive<N>" names the N-th. When KLIVM_SIM names the array
// simulator's device socket, the disks are the simulator's host devices in
// the order it lists them (with the host addresses of its host tree), and
// nothing of the host is looked at.
//
// Linux device paths (/dev/sdX, /dev/sgN) and simulated device names are
// accepted wherever a physical drive name is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct hostdev_ent_t {
    char path[64];      // what is opened: /dev/sdX (or /dev/sgN), or the simulated device name
    int host, channel, target, lun;   // SCSI address; -1 when the device has none
};

// Where the host's tables are read: the sysfs and procfs roots ("/sys" and
// "/proc"); tests point them at fixture trees. Setting them drops the lists.
void hostdev_set_roots(const char *sys, const char *proc);
const char *hostdev_sysroot();
const char *hostdev_procroot();
// A small text file (a sysfs attribute) without its trailing blanks and line
// ends; false when it cannot be read.
bool hostdev_read_text(const std::string &path, std::string &out);
// The names in a directory (not those beginning with '.'), sorted; none when
// it cannot be read.
std::vector<std::string> hostdev_dir_names(const std::string &dir);

// The disks, listed once and kept until hostdev_rescan. The count, or -1
// when the list could not be read (simulator not answering).
int hostdev_count();
const hostdev_ent_t *hostdev_at(int n);   // NULL outside 0..count-1
void hostdev_rescan();                    // drop the list; the next call reads it again

// The device path a name stands for: "\\.\PhysicalDrive<N>" (any case, with
// or without the "\\.\" prefix) gives the N-th disk's path; any other name is
// itself. NULL for a drive number that names no disk.
const char *hostdev_resolve(const char *name, char *out, size_t outlen);

// An open device.
struct hostdev_t {
    bool sim;
    int fd;              // real devices
    char path[64];
};

// Opens the device a name resolves to for reading and writing (read-only when
// the node refuses writing). 0, or -1 with errno.
int hostdev_open(const char *name, hostdev_t *dev);
// Opens it for writing its blocks, alone: -1 with EBUSY while the disk, or a
// partition or volume on it, is mounted or held by another process.
int hostdev_open_excl(const char *name, hostdev_t *dev);
void hostdev_close(hostdev_t *dev);

// One data-in SCSI command. Returns 0 when the device answered (status, up to
// senselen sense bytes, *moved data bytes), -1 with errno when the transfer
// failed. timeout_ms: the time-out of the command.
int hostdev_scsi_in(hostdev_t *dev, const uint8_t *cdb, int cdblen, uint8_t *data, uint32_t len,
                    uint32_t timeout_ms, int *status, uint8_t *sense, int senselen, uint32_t *moved);

// The device's sysfs attribute file (e.g. "inquiry", "vpd_pg83") read into
// buf (the simulator's copy of it for a simulated device): the number of
// bytes read, or -1 (no such file).
int hostdev_sysfs_attr(hostdev_t *dev, const char *attr, uint8_t *buf, size_t len);

// Reads len bytes at byte offset off without the page cache (whole 512-byte
// blocks). The bytes read, or -1 with errno.
int64_t hostdev_read_at(hostdev_t *dev, uint64_t off, uint8_t *buf, uint32_t len);
// Writes len bytes at byte offset off (whole 512-byte blocks) and flushes
// them to the device. The bytes written, or -1 with errno.
int64_t hostdev_write_at(hostdev_t *dev, uint64_t off, const uint8_t *buf, uint32_t len);
// The device's size in 512-byte blocks, or -1 with errno.
int64_t hostdev_blocks(hostdev_t *dev);
// Asks the system to read the disk's partition table again (BLKRRPART): 0,
// or -1 with errno (EBUSY while a partition is in use).
int hostdev_reread_parts(hostdev_t *dev);

