// Disk and volume services (module "sklivwin" in error records): the names
// of the host's disks and volumes as the system writes them, the list of
// device names and its walker, the volume controls, mounts and unmounts, the
// SCSI ports' logical units and the volume information, on the namespace of
// platform/hostns.h.
//
// The system's names on this host:
// - "PhysicalDrive<N>": the registry's N-th disk (platform/hostdev.h).
// - A drive is the mount directory of a block-device file system (in mount
//   order); a word beginning with '/' stands where a drive letter or a
//   directory on a drive stands, and a drive pattern matches the mount
//   directories at or below it. "LETALL" names every drive; "/" is the drive
//   of the system directory.
// - "Volume{<uuid>}": a block device with a file-system UUID.
// - NT device paths, built so that the name rules work unchanged:
//   "\Device\Harddisk<N>\DR<N>" a disk, "\Device\Harddisk<N>\Partition<p>" a
//   partition, "\Device\HarddiskDmVolumes\dm\Volume<k>" (linear) or
//   "...\dm\Stripe<k>" (striped) for dm-<k>, "...\md\Raid<k>" for md<k>.
//   There is no "\Device\HarddiskVolume" form: "\Vol" words name nothing.
//
// Results live in static buffers, each overwritten by the next call of its
// function. Single-threaded.
#pragma once
#include <cstdint>

#include "platform/hostns.h"

// The first run of decimal digits of a name (of a copy of its first 100
// characters): the number, or -1 without digits. *rest: the caller's name
// after the digits (NULL when they end it); *last (may be NULL): the text
// after the last backslash of the copy cut after the digits.
int get_devname_number(const char *name, const char **rest, const char **last);
// A short display form of a device name ("Harddisk3 Partition1").
const char *devname_text(const char *name);

// The volume controls on "\\.\<name>" (a drive, "PhysicalDrive<N>",
// "Volume{...}" or a device): 1 lock, 2 look for new devices (re-read the
// partition table), 3 rescan the adapter, 4 dismount, 5 lock for an unmount,
// 6 flush, 7 open and close. 1 done; 6: 2 only flushed (in use or read-only);
// 5: -1 in use; 0 failed (reported). A whole disk is flushed by 5 and 6: 1,
// or 0 when that fails or another process holds the disk.
int setioctl(const char *path, int op);

// Drives.
int drive_exists(int fixed_only, const char *drive);      // 1 when it is a drive
const char *qrydrive(int fixed_only, const char *drive);  // its NT path, or NULL
const char *getwindrv();                                  // "/" when it is a drive; NULL with a report
const char *phtoldrive(const char *ntpath);               // the first drive with that NT path, or NULL

// SCSI ports: a port is an adapter (a SCSI host), a path its channel.
int setinqinfo(int verbose, int port);   // 1 when the port has logical units
const hn_lun_t *scsi_find_lun(int verbose, int port, int path, int target, int lun, int *iid);
// The next logical unit of a port after cur (NULL to start); *bus is the
// channel of the unit returned; NULL after the last.
const hn_lun_t *scsi_next_lun(int port, int *bus, const hn_lun_t *cur, int *iid);

struct scsi_address_t {
    int length, port, path, target, lun;
};
#define SCPORT_NODRIVE ((const scsi_address_t *)(intptr_t)-1)
// The SCSI address of PhysicalDrive<drive>: the static address; NULL when
// the disk has none; SCPORT_NODRIVE when there is no such drive.
const scsi_address_t *getscport(int verbose, int drive);

struct volinfo_t {
    char name[100];     // the file system's label ("" none)
    uint32_t serial;
    char fsname[10];
};
// The volume information of a drive, or NULL (reported when verbose).
const volinfo_t *getvolfmt(int verbose, const char *drive);

// The mount-point table: every drive with its volume, read with the namespace.
void load_mount_points();
void free_mount_points();
const char *mntpt_next(const char *cur);     // the drive after cur (NULL to start)
const char *mntpt_volume(const char *dir);   // "Volume{...}" of a drive, or NULL

enum : int { DDD_RAW_TARGET_PATH = 1, DDD_REMOVE_DEFINITION = 2 };
// Mounts the volume of an NT path on a directory, or unmounts a directory:
// 1, or 0 after the error line "ERROR: 'system(mount <device> <dir>)' faiied
// with rc = [0x<errno>]." and a report.
int define_dosdev(int flags, const char *name, const char *target);
// The NT path of a name into buf: the characters stored, 0 when it has none.
int query_dosdev_path(const char *name, char *buf, int size);

// The next device name that matches a pattern, as "\\.\<name>" in out: 1, or
// 0 when none is left. cursor starts at 0.
int finddosdev(int *cursor, const char *pattern, char *out, int size);
// The next dm or md volume whose NT path equals path (last NULL), or begins
// with prefix and ends with last: 1 with "\\.\<device>" in vol (512) and the
// NT path in nt (256); 0 when none is left.
int findLDMobj(int *cursor, const char *prefix, const char *last, char *vol, char *nt);
// "Harddisk<d>" of the first extent of a device, "Harddisk<d>[<n>]" with n
// extents, "Unknown" when it has none.
const char *volume_disk_text(const char *path);
