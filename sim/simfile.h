// The one rule for the files the simulator is given by path (the scenario,
// the state file, the log file, a file of blocks, the clock page): another
// user must not be able to make it read, write or replace anything else by
// what they planted at or around the path.
//
// - A file is opened without following a link and without blocking, and
//   taken only when it is a regular file: a FIFO, a device or a folder at
//   the path is refused. A link that the simulator's own user or root made
//   is followed (one link after another, a few at most); a link of another
//   user is not.
// - The folder of the file and each folder above it belong to the
//   simulator's user or root, and no one else may change them (not writable
//   by others, nor by a group other than the simulator's own or root's,
//   unless the sticky bit keeps others from renaming and removing what is
//   not theirs).
// - A file is written whole beside its place (<path>.tmp, made anew),
//   synced, renamed into place and then confirmed by its device and inode;
//   when a step up to the rename fails, nothing is left beside the file and
//   the file at the path is as it was; a file at the path after the rename
//   that is not the one written is refused. The rename replaces whatever
//   else another user put at the path (a link of theirs, a FIFO, a device)
//   without opening it; a link of the simulator's user or root leads to
//   where the file goes.
#pragma once
#include <string>

namespace sim::sfile {

// The whole file at 'path'; false with 'err' ("cannot read <path>: <why>").
bool read(const std::string &path, std::string &out, std::string &err);

// 'text' as the file at 'path' (mode 0644); false with 'err'
// ("cannot write <path>: <why>").
bool write(const std::string &path, const std::string &text, std::string &err);

// The file at 'path' opened for reading and writing, or for appending,
// created with 'mode' when it is not there: the descriptor, or -1 with 'err'
// ("cannot open <path>: <why>").
int open_rw(const std::string &path, int mode, std::string &err);
int open_append(const std::string &path, int mode, std::string &err);

// The folder of 'path' and every folder above it are the simulator's user's
// or root's, and no one else may change them (a socket made there, what a
// program of the simulator writes there); false with 'err'.
bool folder_kept(const std::string &path, std::string &err);

// Test seam: called with the name of the new file once it is written and
// synced, before its rename into place (nobody outside the tests).
void set_rename_seam(void (*seam)(const std::string &tmp));

}  // namespace sim::sfile
