// Command-device names and physical-drive resolution.
//
// A command device may be named by what its array reports rather than by a
// drive number that changes when disks come and go:
//   "\\.\CMD-<serial>-<LDEV>-<port>"            (no host group reported)
//   "\\.\CMD-<serial>-<LDEV>-<port>-<host group>"
// A given name matches a drive when it equals, ignoring case, the start of the
// drive's name: "\\.\CMD-64015" is the first command device of serial 64015
// (and, the comparison being on text, of 640150 too).
//
// The path given back is the host's device path of the drive (/dev/sdX, or
// the simulated device name under KLIVM_SIM), which the SCSI layer opens.
// Single-threaded: results live in static buffers and a process-wide list.
#pragma once
#include <cstddef>

struct inqinfo_t;

// The drive path of a command-device name (a second walk after 10 s when the
// first finds nothing), or of a volume, block device or mounted directory
// (the disk that holds it). NULL when nothing matched.
const char *fntophdr(const char *name);
// The same, with the command devices listed once per process and no wait.
const char *fntophdr_cached(const char *name);

// The array serial number from the signature block of a command device:
// >= 0; -1 the device did not open (or the serial field is not all EBCDIC
// digits), CMDSIG_SHORT the block could not be read whole, CMDSIG_NONE the
// block holds no signature.
constexpr int CMDSIG_SHORT = -3;   // not a result code: read_cmddev_sig's own outcome
constexpr int CMDSIG_NONE = -4;    // not a result code: read_cmddev_sig's own outcome
int read_cmddev_sig(const char *path);

// The command-device name of an inquiry record into out: 0, or -1 when it does
// not fit.
int cmddev_name_of(const inqinfo_t *r, char *out, size_t outlen);
// 1 when the given name matches the built name of a drive.
int cmddev_name_matches(const char *given, const char *built);

constexpr long CMDDEV_SIG_OFFSET = 31457792;   // 0x1E00200
