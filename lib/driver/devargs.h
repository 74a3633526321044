// Expansion of one device-name argument word into device names, called by
// get_argv once per name until it reports the end. state: 1 on the first
// call for a plain word, 0 for a variable word (prefix removed); the callee
// keeps its own progress in state and extent. Returns a disk number (0 or
// more), -2 when the word passes through unchanged (name = the word; a
// volume or drive name, an inquiry-tool line), or -1 when the word yields
// nothing more. path and name hold 512 characters.
//
// A plain word names a disk or a range ("Harddisk3", "Harddisk5-3" gives 3,
// 4, 5); a variable word is a pattern over the device names of
// platform/diskvol.h ("LETALL", a drive such as "/mnt", "PhysicalDrive",
// "Volume{"): a partition p of disk d on drive D is "D\Dsk<d>\p<p>", a whole
// disk "DHarddisk<d>", a dm or md volume "D\Dms<k>\Dsk<d>" (\Dmt striped,
// \Dmr raid) once for each disk it lies on.
#pragma once

int finddrive(int *state, int *extent, const char *word, char *path, char *name);
