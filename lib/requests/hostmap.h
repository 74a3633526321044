// Host device mapping: a host disk (by name, by a device-name argument such
// as "/mnt/a\Dsk3\p1", or by a line of the inquiry tool) turned into the
// array address of its volume (serial, LDEV, port with its host group), the
// unit that serves it, and the target ID and LUN through which the array
// presents it on that port (the LDEV-to-LUN search with its cache).
//
// The volume record is devrec_t; the display option record is one (and the
// other commands' device records), so the views read what was filled.
// Single-threaded: the static records and the LUN cache are process-wide.
#pragma once
#include <cstdint>

#include "access/klivpprc.h"

struct usr_auth_t;
struct inqinfo_t;
struct evt_unitinfo_t;

// One LUN-to-LDEV mapping met by the search.
struct lunent_t {
    int32_t port;      // port number 0..255, or the full code of a host-group port
    int32_t target;
    int32_t lun;
    uint16_t ldev;     // the first LDEV of the volume
    uint16_t hg_word;  // the host group the LUN belongs to (GETLDEV reply)
};

// Bits of devrec_t::flags that the mapping reads or writes.
enum : uint32_t {
    DEVREC_HGFORM = 0x08,     // the caller wants the host group in the port name
    DEVREC_FROMDISK = 0x10,   // filled from a host disk
    DEVREC_TARGET = 0x20,     // the target ID is known (Fibre conversion)
    DEVREC_CLEARED = 0x40,    // cleared by the mapping
    DEVREC_HGRP = 0x80,       // the host group number is valid and must match
};

struct devrec_t {
    uint32_t flags = 0;
    usr_auth_t *auth = nullptr;   // the login records, one per unit (may be null)
    int32_t ldev = 0;
    char port_text[256] = {};     // the port name ("CL1-A", "CL1-A-5" in the g form)
    int32_t alpa = 0;             // the port's loop address (0: parallel SCSI)
    int32_t unit_no = 0;
    int32_t scan_seqno = 0;       // the array serial number
    int32_t vseqno = -1;          // virtual serial of the requests (-1 none)
    int32_t port_no = 0;          // cluster x 16 + letter, plus (host group + 1) x 10000
    int32_t target = 0;
    int32_t max_target = 0;
    int32_t max_lun = 0;
    lunent_t *lun_ent = nullptr;  // the mapping found, or null
    inqinfo_t *inq = nullptr;     // the inquiry record it was filled from
    uint16_t hgrp = 0;
};

// A host disk's serial and LDEV; replaces name by the disk's port name
// ("%s-%d" with the host group in the g form). 0, or -29 after "Could not
// find a mapping LDEV for this device(%s) by the inquiry command." (log, and
// standard error while ctl_verbose()).
int map_dev_ldev(char *name, int32_t *seqno, int32_t *ldev, devrec_t *rec);
// The whole record from a disk name: 0 or search_ldev_lun's result; -29 no
// array volume, -37 the serial is no unit of the configuration (units), -18
// a Fibre conversion without a target, or the manager query's result. ui
// receives the unit status of the port.
int fill_dev_by_disk(const char *prog, int units, const char *name, devrec_t *rec, evt_unitinfo_t *ui);
// The same for a disk name or an "INQARR:" line, without the LUN search:
// 0, -29, -37 or the manager query's result.
int fill_dev_by_inqline(const char *tag, int units, const char *word, devrec_t *rec, evt_unitinfo_t *ui);

// The record an "INQARR:" line stands for (field 1 "INQARR:...", port,
// serial, LDEV, check, product, device, separated by '@'), or NULL when the
// line is refused: fewer than seven fields, a serial or LDEV that is no
// decimal number, a check outside -128..255 or whose low eight bits do not
// match the exclusive or of the line's other bytes, a field longer than its
// place (device 49, port 12, product 19 characters).
inqinfo_t *inqline_read(const char *word);

// The target and LUN of rec's LDEV on rec's port (port_no, unit_no, ldev,
// target with DEVREC_TARGET, max_target, max_lun, hgrp with DEVREC_HGRP):
// rec->lun_ent is the cache entry, or null when the scanned range holds no
// such LDEV; 0, -11 out of memory, or the result of a GETLDEV request.
// Host-group ports (port_no 10000 or more) go to search_ldev_lun_hg.
int search_ldev_lun(const char *prog, devrec_t *rec);
int search_ldev_lun_hg(const char *prog, devrec_t *rec);

// The scan bounds of a port (max_target, max_lun) from its loop address, its
// LU count n and the Fibre table number: a SCSI port (loop address 0) 16
// targets of 8 LUNs; a loop port by the table (1: 126 targets, 2: 31, 3: 1,
// 4: n / 8 rounded up, others 16) of n LUNs (table 4: 8).
void devrec_scan_bounds(devrec_t *rec, int alpa, int n, int table);

// The Fibre address conversion table the manager reported (1 until it has
// reported one), the entry of a loop address in it (null for a table this
// host does not know), and whether the manager checks resource groups (bit
// 31 of its flag word, every bit while the word was never received).
int fctbl_current();
const fc_conv_t *fc_entry_current(int alpa);
bool rsg_check_on();

// Whether the user may use resource group g of a unit: the unit's login
// record (one with a serial) has its bit; without a record only groups
// outside 1..1023 are. A group of 1024 or more lies outside the record's
// bitmap: not permitted.
bool rsg_permitted(const usr_auth_t *auth, int unit, int g);
