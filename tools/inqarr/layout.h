// Drive layout operations of the disk inquiry tool: the usable partition
// range of a disk, and saving and restoring its partition tables through a
// layout file named after the volume's array serial and LDEV. ex selects the
// extended form (MBR and GPT) over the classic one (MBR). Each returns 0, or
// 1 after its report on standard error (none under cli_flag()).
#pragma once
#include <cstdint>
#include <string>

// Start of the lowest and end of the highest usable partition (bytes) and
// their count (entries whose number, start and length are all set).
int layout_get(const char *devname, bool ex, int64_t *start, int64_t *end, int *count);
// The layout file of (serial, ldev) from the disk's tables; sig receives the
// disk's signature text.
int layout_save(const char *devname, bool ex, int serial, int ldev, std::string &sig);
// The file's layout onto the disk, when the file belongs to (serial, ldev),
// checked first, never onto a disk with something mounted or held; sig
// receives the file's signature text.
int layout_restore(const char *devname, bool ex, int serial, int ldev, std::string &sig);
// The layout file's path: "VOL<serial>_<ldev>.ini" in $KLIVM_ROOT/etc, or with
// KLIVM_USE_TEMP in $TMPDIR (else the system's temporary directory).
std::string layout_file(int serial, int ldev);
