// Buffered and cyclic files (module "klivfl"): log and trace files are
// written through a record that can defer writes in a 4096-byte buffer, keep
// a trace line in one piece when the buffer is written out, and route every
// physical write through a callback (the cyclic writer).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/sklivfl.h"

struct bfile_t;

// Physical write callback: (user data, record, data, count) -> count or < 0.
typedef int (*bfile_wrfn_t)(void *user, bfile_t *f, const void *data, int count);

struct bfile_cb_t {
    bfile_wrfn_t fn = nullptr;
    void *user = nullptr;
};

enum : uint32_t {
    BF_READ = 0x1,
    BF_WRITE = 0x2,
    BF_NOOPEN = 0x10,      // create the record only; the owner opens later
    BF_BUFFERED = 0x20,
    BF_LATCHED = 0x40,
    BF_WHOLELINES = 0x80,  // a line straddling the fill mark goes in whole
    BF_CALLBACK = 0x100,
    BF_OPEN = 0x1000,
};

constexpr int BF_BUFSIZE = 4096;
constexpr int BF_SLACK = 480;
constexpr int BF_FILLMARK = BF_BUFSIZE - BF_SLACK;  // 3616

struct bfile_buf_t {
    char data[BF_BUFSIZE];
    int cursor;  // next free (writing) or next unread (reading) byte
    int count;   // bytes held
};

struct bfile_t {
    osd_fd_t fd;  // first member: a bfile_t can be handed to the osd_ wrappers
    uint32_t flags;
    bfile_buf_t *buf;
    void *latch;
    bfile_wrfn_t wrfn;
    void *wruser;
};
static_assert(offsetof(bfile_t, fd) == 0, "the descriptor leads the record");

// State of one cyclic file. It crosses processes inside the debug control
// message, so its layout is fixed: offset at 0, size limit at 4.
struct cyclic_ctl_t {
    uint32_t offset;
    uint32_t limit;
};
static_assert(sizeof(cyclic_ctl_t) == 8 && offsetof(cyclic_ctl_t, offset) == 0 &&
                  offsetof(cyclic_ctl_t, limit) == 4,
              "cyclic_ctl_t is a wire record");

int bfile_open(const char *path, int oflags, int mode, uint32_t rflags, bfile_t **out, void *latch,
               const bfile_cb_t *cb);
int bfile_read(bfile_t *f, void *buf, int size, int minimum);
int bfile_rawwrite(bfile_t *f, const void *data, int count);
int bfile_write(bfile_t *f, const void *data, int count);
int bfile_flush(bfile_t *f);
int bfile_setmode(bfile_t *f, int mode, int on);
int bfile_close(bfile_t *f);

// Write callback of cyclic files; user is the file's cyclic_ctl_t. The file
// never grows past the limit: when a write would pass it, the rest of the
// file is blanked and writing starts again at offset 0; of a single write
// larger than the whole limit only the first limit bytes are kept.
int dg_cyclic_write(void *user, bfile_t *f, const void *data, int count);
