// Every hook of the access layer: what the layers above hand in, what its own
// modules hand one another where a lower one needs a higher one, and the
// seams that tests use. Each entry says who installs it and what holds while
// nobody has; a missing part refuses rather than passing as done.
#pragma once
#include <cstdint>

struct pprc_cmd_t;
struct cmddev_ent_t;
struct inqinfo_t;
struct ipcmd_ops_t;

// ---- Hooks the layers above install ------------------------------------------

// The crypto library's loader, which the configuration read calls when
// KLIVM_ENC_MODE is CIPHER: 0 loaded, else a failure.
// Installed by: dtls_install (manager/dtls_client.cpp).
// Default: none; CIPHER then fails the read (logged), so that a manager never
// runs in the clear when encryption was asked for.
typedef int (*cfg_ssl_loader_fn)();
void klivmcfgrd_set_ssl_loader(cfg_ssl_loader_fn fn);

// The IP command-device client's operations (open, close, seek, block I/O,
// inquiry; struct ipcmd_ops_t in blockio.h).
// Installed by: ipcmd_install (manager/ipinstall.cpp).
// Default: an IP command-device name cannot be opened (ENXIO), every other
// operation fails (EBADF). Null restores the default.
void blockio_set_ipcmd_ops(const ipcmd_ops_t *ops);

// The pair monitor's group lookup, which fills the group data of a SHOWPAIR
// context and its registration byte, the monitor's verdict: 0 normal,
// MON_VERDICT_PROTECT (protection mode applies), MON_VERDICT_NOUNIT (no such
// unit for the monitor). The pair-status reads of this layer (klivwrrdp) and
// of the manager's array requests (L_CMD, through klivwrrd_grptoppst) ask it.
// Installed by: the pair monitor's start (manager/klivmpoll.cpp).
// Default: the verdict MON_VERDICT_NOUNIT and -1, so that a status read
// without the monitor is refused rather than passing as normal; null
// restores it.
enum : int { MON_VERDICT_PROTECT = 213, MON_VERDICT_NOUNIT = 219 };
typedef int (*mon_grptoppst_fn)(pprc_cmd_t *c);
void klivwrrd_set_grptoppst(mon_grptoppst_fn fn);

// ---- Hooks inside the layer ----------------------------------------------------

// The SCSI inquiry of host disks: sdev_inq83(page83only, verbose, drive
// number, name).
// Installed by: the configuration read (klivmcfgrd.cpp).
// Default: none; every inquiry of a local device fails (null).
typedef inqinfo_t *(*sdev_inq_fn)(int page83only, int verbose, int drive, const char *name);
void blockio_set_sdev_inq(sdev_inq_fn fn);

// The vendor field (8 characters) of a command device's inquiry, or null
// when the inquiry failed.
// Installed by: the configuration read (klivmcfgrd.cpp), through
// cmddev_inquiry.
// Default: none; every inquiry counts as failed.
typedef const char *(*klivread_vendor_fn)(const char *devname, char vendor[9]);
void klivread_set_vendor_fn(klivread_vendor_fn fn);

// The command-device name conversion (the physical drive that presents a
// configured command device now). While the configuration read walks the
// command devices (cfg_startup_discovery) it converts names itself and the
// opens keep the entry's device file name.
// Installed by: the configuration read (klivmcfgrd.cpp).
// Default: none; the configured name is opened as written.
typedef const char *(*klivread_fntophdr_fn)(const char *cfgname);
void klivread_set_fntophdr(klivread_fntophdr_fn fn);

// ---- Test seams: nothing installs them outside the tests ------------------------

// The identification and block I/O that the switch among a unit's command
// devices drives (cmdswitch.cpp). Default: the real klivread, klivrelownlba
// and klivcmddevclose. A null member keeps the default; the previous hooks
// are returned.
typedef int (*cmddev_read_fn)(cmddev_ent_t *e);
typedef int (*cmddev_relownlba_fn)(int idx, const char *name);
typedef void (*cmddev_close_fn)(int64_t fd, int idx);
struct cmddev_hooks_t {
    cmddev_read_fn read;
    cmddev_relownlba_fn relownlba;
    cmddev_close_fn close;
};
cmddev_hooks_t cmddev_set_hooks(const cmddev_hooks_t &h);

// The conversion of a command-device name to the physical drive that holds
// it (cfgfile.cpp). Default: fntophdr_cached (the command devices listed once
// a process). Null restores it.
typedef const char *(*cfg_fntophdr_fn)(const char *name);
void cfg_set_fntophdr(cfg_fntophdr_fn fn);

// The Fibre address conversion table number that bounds the target IDs and
// LUNs of KLIVM_DEV (cfgsect.cpp). Default: the debug package's
// (dg_get_fctbl; the manager sets it from KLIVMFCTBL, 2 by default); a number
// below 0 counts as table 1. Null restores it.
typedef int (*cfg_fctbl_fn)();
void cfg_set_fctbl_source(cfg_fctbl_fn fn);
