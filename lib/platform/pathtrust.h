// What a program may do at a path it is given (by the environment, a
// configuration file, a request or its command line): one rule for every
// program, docs/security.md lists the places that go through it.
//
// - The walk. The path is taken entry by entry, each opened without
//   following it, so that nothing moved meanwhile sends the walk elsewhere.
//   A symbolic link on the way (the name itself or a folder above it) is
//   followed only when it belongs to the program's user or root and lies in
//   a folder that passes the folder rule: nobody else could have made it or
//   put it there. Any other link ends the walk (ELOOP).
// - The folder rule, for a folder the program writes in (creates, replaces,
//   renames or removes a name there, PT_WRITE): the folder belongs to the
//   program's user or root, and no other user may write it (no group or
//   other write bit) unless it is sticky (there nobody may move or remove
//   another's name). Refused: EPERM. Only the folder that holds the name is
//   checked, and the folders a followed link lies in: the walk holds each
//   folder it passed by its descriptor, so whatever is moved above it
//   afterwards changes nothing, and the folder that holds the name alone
//   decides who else may put something at that name.
// - The file: a regular file only, opened with O_NOFOLLOW | O_NONBLOCK, so
//   that a FIFO or device put at the name never holds the call; the very
//   file the walk found is opened (through its descriptor), never one put at
//   the name meanwhile. A FIFO, device node, socket or directory is refused
//   (EFTYPE_NOTREG) unless the caller asks for a special file (PT_SPECIAL):
//   then it must belong to the program's user or root and lie in a folder
//   only they may write (no group or other write bit, sticky or not), and a
//   FIFO without a reader is refused at once (ENXIO).
//
// Every refusal fills a pt_why_t whose text names what was wrong ("is a
// symbolic link of uid 65534", "lies in a folder of uid 65534", ...); the
// caller writes "'<path>' <text>" (pt_text) into its own message. Nothing
// here prints or touches the error record.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <string>

enum : unsigned {
    PT_WRITE = 0x1,      // the program writes in the name's folder: the folder rule holds for it
    PT_SPECIAL = 0x2,    // a FIFO or device node may be the file (the special rule above)
    PT_NONBLOCK = 0x4,   // the descriptor stays non-blocking (else blocking again once checked)
    PT_OWNED = 0x8,      // the file must belong to the program's user or root
    PT_MKDIRS = 0x10,    // folders missing on the way are made (mode 0755 and the process's mask)
    PT_NOLINK = 0x20,    // the name itself is taken as it is, never followed, not even a link of
                         // the program's own user (a file the program keeps for itself)
};

// What a file that is not regular is refused with.
constexpr int EFTYPE_NOTREG = EINVAL;

struct pt_why_t {
    int err = 0;          // the errno of the refusal or failure
    char text[320] = "";  // why, without the path: "is a symbolic link of uid 65534"
};

// "'<path>' <why>".
std::string pt_text(const char *path, const pt_why_t &why);
// Whether why is a refusal of the rule (a link not followed, no regular
// file, a folder or owner refused, a FIFO without a reader, a name replaced)
// rather than a failure of the system (no such file, no permission).
bool pt_refused(const pt_why_t &why);

// The end of a walk: the folder that holds the last entry (a descriptor of
// it, O_PATH), the entry's name in it, and whether an entry of that name is
// there (its status in st; a link to follow is followed, so never a link
// but with PT_NOLINK).
// pt_place_close closes what it holds.
struct pt_place_t {
    int dir = -1;
    int fd = -1;          // the entry itself (O_PATH), when there
    std::string name;
    bool there = false;
    bool magic = false;   // the object a link of the process's own descriptors shows (/dev/stdout):
                          // dir is then the descriptor folder, no folder the object lies in
    struct stat st {};
};
void pt_place_close(pt_place_t *p);

// Walks path to its last entry under the rule (PT_WRITE: the folder rule
// for the folder that holds it; PT_MKDIRS: missing folders made). 0, or -1
// with why (and errno).
int pt_walk(const char *path, unsigned rule, pt_place_t *place, pt_why_t *why);

// Opens path under the rule: flags are the access mode with O_APPEND,
// O_TRUNC, O_CREAT and O_EXCL (O_CREAT makes a missing file with mode). The
// descriptor (close on exec), or -1 with why and errno: ELOOP a link not
// followed, EFTYPE_NOTREG no regular file, EPERM a folder or owner refused,
// ENXIO a FIFO without a reader, or the system's error.
int pt_open(const char *path, int flags, int mode, unsigned rule, pt_why_t *why, struct stat *st = nullptr);
// The same at a place that pt_walk found.
int pt_open_at(const pt_place_t &place, int flags, int mode, unsigned rule, pt_why_t *why,
               struct stat *st = nullptr);

// fopen under the rule: mode as fopen takes it ("r", "w", "a", with "+",
// "b" or "e"); a mode that writes adds PT_WRITE, a missing file is made with
// mode 0666 and the process's mask, as fopen makes it. The stream, or null
// with why (EINVAL for a mode fopen does not take).
FILE *pt_fopen(const char *path, const char *mode, unsigned rule, pt_why_t *why);

// Whether a folder (a descriptor of it) passes the folder rule; why says
// what it failed ("lies in a folder of uid N", "... other users may write").
bool pt_folder_ok(int dir, pt_why_t *why);

// Makes the folder path (and those missing above it) with mode, or takes the
// one there: it passes the folder rule itself, and the folder it lies in
// does. 0, or -1 with why.
int pt_mkdir(const char *path, int mode, pt_why_t *why);

// Removes the regular file at path under the folder rule. A link that the
// walk follows leads to the file removed (the folder rule then holds for
// that file's folder), one it does not follow is refused; anything else
// at the name (a FIFO, a folder) stays. 0 also when nothing is there; -1
// with why.
int pt_unlink(const char *path, pt_why_t *why);

// Removes the entry at path itself, whatever it is but a folder (a link is
// removed, never what it leads to), under the folder rule and with no link
// of another user on the way. 0 also when nothing is there; -1 with why.
int pt_remove_name(const char *path, pt_why_t *why);

// Renames from to to, both in folders that pass the folder rule; the names
// are taken as they are (pt_rename: a link at either is itself moved or
// replaced, never followed, as rename(2) does). With a descriptor fd >= 0
// the name from must be that file before, and the name to must be that
// very file after (same device and inode): a name gone before is refused
// with ENOENT, one replaced meanwhile with ESTALE, and what the rename put
// at to is removed then (it is not the file written). 0, or -1 with why.
int pt_renameat(int fromdir, const char *from, int todir, const char *to, int fd, pt_why_t *why);
int pt_rename(const char *from, const char *to, int fd, pt_why_t *why);
