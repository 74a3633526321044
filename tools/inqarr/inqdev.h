// The host-device layer of the disk inquiry tool and the access-control
// tool: SCSI INQUIRY through the platform's executor with the attribute-file
// fallback, the system-error printer, the device names and the walk from a
// device word to disks. A thin layer over the host-device registry
// (platform/hostdev.h), the device names (platform/diskvol.h) and the device
// walk (platform/devwalk.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/hostdev.h"
#include "platform/wireblock.h"

// Process-wide: while cli_flag() is set nothing of the tool prints an error
// message; inqdump_flag() asks for hex dumps of the inquiry data and layouts.
// Both live in the codec's module (inqcodec.cpp), the lowest that reads them.
int &cli_flag();
int &inqdump_flag();

// "%s : [%d] %s" with the name, errno and its text, and a line end ("[%d] :
// %s" without a name), on standard error.
void print_syserr(const char *name);
// The same with a text of the caller's in place of the system's.
void print_syserr_text(const char *name, int code, const char *text);

// A caller-built SCSI command (type 11 of inq_sc_ioctl).
struct scsi_ctl_t {
    uint32_t flags;          // bit 0: data come from the device
    uint32_t cdb_len;        // low byte used
    uint8_t cdb[16];
    uint8_t *data;
    uint32_t data_len;
    uint32_t timeout_ms;
    uint32_t returned;       // written: the data length
    uint32_t status;         // written: SCSI status (0 when the fallback served it; 0xFF nothing answered)
    wire_block<256> sense;   // written
    uint32_t status_copy;    // written
    uint32_t sense_len;      // written: 96
};
enum : int { INQ_STD = 10, INQ_CMD = 11 };
enum : uint32_t { INQ_STD_LEN = 256, INQ_AREA = 512 };

// Type 10: the standard INQUIRY into the INQ_STD_LEN bytes at arg; type 11:
// the command of the scsi_ctl_t at arg. 0, or -1 with errno (EIO, ENXIO,
// EINVAL for another type). A pass-through the driver refuses (ENOTTY,
// EINVAL) is served from the device's attribute files.
int inq_sc_ioctl(hostdev_t *dev, int type, void *arg);
// The fallbacks: standard data from the attribute file "inquiry", a page
// 0x83 rebuilt from the first two designators of "vpd_pg83" (identifiers at
// 8 and 32, at most 20 and 223 bytes). buf is the 512-byte area. 1, or 0
// when the attribute could not be read.
int sdev_qryinq(hostdev_t *dev, uint8_t *buf);
int sdev_qryvpd83(hostdev_t *dev, uint8_t *buf);

// The NT device path of a device name into buf: the characters stored, 0
// when it has none (errno set).
int qry_dosdev_mnt(const char *name, char *buf, int size);
// Opens a device path ("\\.\PhysicalDrive<N>", a device node): 0, or -1 with errno.
int open_devname(const char *path, hostdev_t *dev);
// The next device name that matches key, as "\\.\<name>" in out: 1, or 0.
int inq_finddosdev(int *cursor, const char *key, char *out, int size);
// One step of the walk from a device word to disks (platform/devwalk.h):
// state 1 for a disk word, 0 for a device-object word; flags 0x2 (-fv) shows
// volumes by their Volume{...} names. The disk number, -2 passed through,
// -1 at the end of the word. path and name hold 512 characters.
int inq_finddrive(int *state, int *extent, const char *word, char *path, char *name, int flags);
