// The walk from a device word to the disks it names, shared by the
// device-name arguments of the commands and the disk inquiry tool: one call
// per disk until the word yields nothing more. state: 1 on the first call
// for a plain word, 0 for a variable word (its prefix removed); the walk keeps
// its progress in state and extent. Returns a disk number (0 or more),
// DW_PASSED when the word passes through unchanged (name = the word), or -1 when the
// word yields nothing more. path and name hold 512 characters.
//
// A plain word names a disk or a range ("Harddisk3", "hd5-3" gives 3, 4, 5);
// one beginning "\Vol", "\Dms", "\Dmt", "\Dmr" or "\Dsk" (after an optional
// drive letter and colon) passes through. A variable word is a pattern over
// the device names of platform/diskvol.h ("LETALL", a drive such as "/mnt",
// "PhysicalDrive", "Volume{"): a partition p of disk d on drive D is
// "D\Dsk<d>\p<p>", a whole disk "DHarddisk<d>", a dm or md volume
// "D\Dms<k>\Dsk<d>" (\Dmt striped, \Dmr raid) once for each disk it lies on.
// D is the drive for a drive name and empty otherwise (the volume name itself
// with DW_VOLUME_PREFIX).
#pragma once

enum : int {
    DW_VOLUME_PREFIX = 0x2,   // "Volume{...}" names stand in front of what they show
    DW_PASS_LINES = 0x100,    // "INQARR:" lines and words beginning '/' pass through too
};

constexpr int DW_PASSED = -2;   // not a result code: the word passes through

int devwalk_next(int *state, int *extent, const char *word, char *path, char *name, int flags);
