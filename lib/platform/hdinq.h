// The inquiry record of a host disk named the way the commands name it.
#pragma once

struct inqinfo_t;

// The disk is the number after the last "\Dsk" of the name, else after its
// last "Harddisk" (a mount directory in front may hold digits of its own),
// else the first number of the name. A static copy of the disk's inquiry
// record with its name "Harddisk<N>", or NULL after a log line (no number,
// no such disk, no array volume).
inqinfo_t *get_hdinq(const char *name);
// The disk number get_hdinq takes from a name, or -1.
int hdinq_disk_number(const char *name);
// (A device path or a drive without either form counts as the disk of its
// first extent.)
