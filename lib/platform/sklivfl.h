// Operating-system file layer: every program reaches files, directories and
// the installation tree through these wrappers. Each wrapper repeats a call
// that a signal interrupted, records a failure in the process error record
// (module "sklivfl") and returns -1 (or NULL). Nothing here prints.
//
// The installation root is the directory named by KLIVM_ROOT (default "/").
// A rooted path of the system ("\KLIVM\etc", "/KLIVM/log") lives under it:
// "$KLIVM_ROOT/KLIVM/etc". Backslashes in given paths are taken as separators.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>

#include "platform/pathtrust.h"

// Descriptor record of an open file; -1 when none is open. It is the first
// member of bfile_t, so a buffered file can be handed to the wrappers too.
struct osd_fd_t {
    int32_t fd = -1;
};

constexpr int OSD_PATH_MAX = 256;  // path buffers of the layer, NUL included
constexpr int OSD_FDPOS_MAX = 1024;

// Installation root
int osd_drive_is_fixed(int drive);        // no drive letters here: always 0
const char *osd_rootpath(const char *path);  // static buffer; NULL when too long
const char *get_root_drive();             // the installation root directory
void osd_root_reset();                    // forget the cached root (tests)
unsigned osd_root_gen();                  // changes with each osd_root_reset (never 0)
int osd_abspath(const char *name, char *buf, int size);
int osd_getcwd(char *buf, int size);
int osd_chdir(const char *path);

// Descriptor wrappers
int osd_open(const char *path, int oflags, int mode, osd_fd_t *f);
int osd_read(osd_fd_t *f, void *buf, int size, int minimum);
int osd_write(osd_fd_t *f, const void *data, int size);
int osd_close(osd_fd_t *f);
off_t osd_lseek(osd_fd_t *f, off_t offset, int whence);

// Opens a file as a regular file only, under the rule of pathtrust.h
// without its folder rule, for a file the program keeps for itself
// (pt_open with PT_NOLINK): the name itself is never followed if it is a
// symbolic link, one on the way only when it is the program's user's or
// root's in a folder that passes the folder rule, a device node, FIFO,
// socket or directory is never opened, and the very file found is opened. flags: the access mode with
// O_APPEND, O_TRUNC, O_CREAT and O_EXCL; O_CREAT makes a missing file with
// mode. The descriptor (close on exec, blocking), or -1 with errno: ELOOP for
// a symbolic link not followed, EFTYPE_NOTREG for anything else that is not a
// regular file. Nothing is recorded.
int osd_open_regular(const char *path, int flags, int mode = 0600, struct stat *st = nullptr);

// Files and directories
int osd_unlink(const char *path);
int osd_mkdirp(const char *path, int mode = 0755);
int osd_mkdirp_quiet(const char *path, int mode = 0755);
int osd_rmtree(const char *dir);
int osd_filesize(const char *path, uint32_t *size);
const char *osd_findname(const char *pattern);  // static buffer; NULL when none
int osd_fdpos(int fd, int value, int whence);

// Paths from and to the user: unchanged on this platform.
const char *osd_path_in(const char *path);
const char *osd_path_out(const char *path);

// Base path of the per-array user authentication files:
// "<root>/KLIVM/usr/var/<uid>/<host>_<user>[_<KLIVC_AUTH_UID>]", <uid> the
// process's user: the files of each user stand in a folder of his own, in
// the folder every user shares. NULL when too long.
const char *get_authfile_base();
// Makes the shared folder of the users' folders, "<root>/KLIVM/usr/var",
// when it is missing (with the folders above it, mode 0755): mode 1733, so
// that every user may make his folder in it, nobody may list it, and nobody
// may move or remove what another user made there; one of this process's
// user gets that mode. 0, or -1 with errno.
int osd_make_authdir();

// Copies a given path into buf turning '\' into '/'; -1 (nothing recorded)
// when it does not fit.
int osd_native_path(const char *path, char *buf, int size);
