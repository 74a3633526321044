// Buffered and cyclic files.
#include "platform/bfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "platform/errrec.h"

namespace {

// Reads and writes files through an open record that may carry a buffer and a write callback.
// Writes collect in the buffer up to BF_FILLMARK and leave through bfile_rawwrite, which picks the
// callback or the descriptor; reads refill the same buffer from the descriptor. A record serves
// one direction only, so cursor and count mean the append position when writing and the unread
// bytes when reading. dg_cyclic_write has the callback's signature and keeps a file within a fixed
// size by starting over at its beginning.
const char MOD[] = "klivfl";
#define GENERR(...) err_set_gen(MOD, __LINE__, __VA_ARGS__)

// Common check of an open record; records and returns false when unusable.
bool usable(bfile_t *f) {
    if (!f) {
        GENERR("NULL parameter.");
        return false;
    }
    // A record opened with BF_NOOPEN has descriptor -1 and is refused here until a real one is put
    // in.
    if (!(f->flags & BF_OPEN) || f->fd.fd < 0) {
        GENERR("Argument error, invalid file pointer.");
        return false;
    }
    return true;
}

}  // namespace

int bfile_open(const char *path, int oflags, int mode, uint32_t rflags, bfile_t **out, void *latch,
               const bfile_cb_t *cb) {
    if (out) *out = nullptr;
    if (!out || (!path && !(rflags & BF_NOOPEN)) || ((rflags & BF_LATCHED) && !latch) ||
        ((rflags & BF_CALLBACK) && (!cb || !cb->fn))) {
        GENERR("NULL parameter.");
        return -1;
    }
    bfile_t *f = static_cast<bfile_t *>(calloc(1, sizeof(bfile_t)));
    if (!f) {
        GENERR("Memory failure.");
        return -1;
    }
    // calloc leaves 0, which is a valid descriptor; -1 keeps the cleanup below from closing it.
    f->fd.fd = -1;
    if (!(rflags & BF_NOOPEN) && osd_open(path, oflags, mode, &f->fd) != 0) {
        free(f);
        return -1;
    }
    auto fail = [f] {
        if (f->fd.fd >= 0) osd_close(&f->fd);
        free(f->buf);
        free(f);
        return -1;
    };
    // Direction and open state come from this function, not from the caller's rflags, so those
    // bits are dropped first.
    f->flags = rflags & ~(uint32_t)(BF_READ | BF_WRITE | 0x4 | BF_OPEN);
    switch (oflags & O_ACCMODE) {
    case O_RDONLY: f->flags |= BF_READ; break;
    case O_WRONLY: f->flags |= BF_WRITE; break;
    // O_RDWR ends up here too, because one buffer cannot serve both directions. The file is
    // already open by now, so the cleanup has to close it.
    default:
        GENERR("Argument error.");
        return fail();
    }
    if (rflags & BF_BUFFERED) {
        f->buf = static_cast<bfile_buf_t *>(calloc(1, sizeof(bfile_buf_t)));
        if (!f->buf) {
            GENERR("Memory failure.");
            return fail();
        }
    }
    if (rflags & BF_LATCHED) f->latch = latch;
    if (rflags & BF_CALLBACK) {
        f->wrfn = cb->fn;
        f->wruser = cb->user;
    }
    // Set last, so the record counts as open only once its buffer, latch and callback are in
    // place.
    f->flags |= BF_OPEN;
    *out = f;
    return 0;
}

// Does no checks of its own; callers pass a record that has gone through usable().
int bfile_rawwrite(bfile_t *f, const void *data, int count) {
    if (f->flags & BF_CALLBACK) return f->wrfn(f->wruser, f, data, count);
    return osd_write(&f->fd, data, count);
}

int bfile_write(bfile_t *f, const void *data, int n) {
    if (!usable(f)) return -1;
    if (f->flags & BF_READ) {
        GENERR("Mode error, write to file opened for read.");
        return -1;
    }
    if (n <= 0) return 0;
    if (!data) {
        GENERR("NULL parameter.");
        return -1;
    }
    const char *p = static_cast<const char *>(data);
    if (!(f->flags & BF_BUFFERED) || !f->buf) return bfile_rawwrite(f, p, n) < 0 ? -1 : n;

    bfile_buf_t *b = f->buf;
    int room = BF_FILLMARK - b->count;
    // Room is zero or less when an earlier write of a full buffer failed; nothing is added then,
    // and the old bytes are tried again first.
    int m = room > 0 ? std::min(n, room) : 0;
    if (m > 0) {
        int rest = n - m;
        // A short remainder goes in past the fill mark so that the piece is not split between two
        // writes. With 10 bytes of room and 14 to write, the rest of 4, if within BF_SLACK, raises
        // room to 14; all 14 are copied and room drops to 0, which forces the write below. The
        // buffer must therefore hold BF_FILLMARK + BF_SLACK bytes.
        if ((f->flags & BF_WHOLELINES) && rest >= 1 && rest <= BF_SLACK) {
            room += rest;
            m = n;
        }
        memcpy(b->data + b->cursor, p, (size_t)m);
        b->cursor += m;
        b->count += m;
        room -= m;
    }
    if (room <= 0) {
        if (bfile_rawwrite(f, b->data, b->count) < 0) return -1;
        b->cursor = b->count = 0;
    }
    int left = n - m;
    // Bytes are left over only if the buffer was just written out, so going direct keeps the
    // order. Whole multiples of the fill mark skip the buffer: two fill marks plus 5 bytes send
    // two directly and keep 5.
    int direct = left - left % BF_FILLMARK;
    if (direct > 0) {
        if (bfile_rawwrite(f, p + m, direct) < 0) return -1;
    }
    int tail = left - direct;
    if (tail > 0) {
        memcpy(b->data + b->cursor, p + m + direct, (size_t)tail);
        b->cursor += tail;
        b->count += tail;
    }
    return n;
}

int bfile_read(bfile_t *f, void *out, int size, int minimum) {
    if (!usable(f)) return -1;
    if (f->flags & BF_WRITE) {
        GENERR("Mode error, read from file opened for write.");
        return -1;
    }
    if (size <= 0) return 0;
    if (!out || minimum > size) {
        GENERR("Argument error.");
        return -1;
    }
    if (!(f->flags & BF_BUFFERED) || !f->buf) return osd_read(&f->fd, out, size, minimum);

    bfile_buf_t *b = f->buf;
    char *dst = static_cast<char *>(out);
    // Buffered bytes go first. For size 100, minimum 50 and 30 bytes buffered, got is 30, want 70
    // and need 20.
    int got = std::min(size, b->count);
    memcpy(dst, b->data + b->cursor, (size_t)got);
    b->cursor += got;
    b->count -= got;
    if (b->count == 0) b->cursor = 0;
    int want = size - got;
    if (want == 0) return got;
    int need = std::max(0, minimum - got);
    // A request larger than the buffer's fill is read straight into the caller's memory, saving a
    // copy.
    if (want > BF_FILLMARK) {
        int r = osd_read(&f->fd, dst + got, want, need);
        return r < 0 ? -1 : got + r;
    }
    // The buffer is empty here, as want is above zero, so it can be refilled from its start. What
    // the caller does not take stays for the next read.
    int r = osd_read(&f->fd, b->data, BF_FILLMARK, need);
    if (r < 0) return -1;
    int take = std::min(r, want);
    memcpy(dst + got, b->data, (size_t)take);
    b->cursor = take;
    b->count = r - take;
    if (b->count == 0) b->cursor = 0;
    return got + take;
}

int bfile_flush(bfile_t *f) {
    if (!usable(f)) return -1;
    // Tests the buffer and not the BF_BUFFERED bit, so bytes still held after buffering was
    // switched off can be written out.
    if (!f->buf) {
        GENERR("File mode error, flush on non-buffered file.");
        return -1;
    }
    if (f->buf->count == 0 || (f->flags & BF_READ)) return 0;
    int r = bfile_rawwrite(f, f->buf->data, f->buf->count);
    if (r < 0) {
        GENERR("Error writing file during flush.");
        return -1;
    }
    f->buf->cursor = f->buf->count = 0;
    return r;
}

int bfile_setmode(bfile_t *f, int mode, int on) {
    if (!f) {
        GENERR("NULL parameter.");
        return -1;
    }
    if (mode == BF_BUFFERED) {
        if (on && !f->buf) {
            GENERR("File mode error, trying to enable buffering non-buffered file.");
            return -1;
        }
    } else if (mode == BF_LATCHED) {
        if (on && !f->latch) {
            GENERR("File mode error, trying to enable latching non-latched file.");
            return -1;
        }
    } else {
        GENERR("File mode error, trying to change unsupported file mode.");
        return -1;
    }
    // Switching a mode off keeps the buffer or latch, so it can be switched on again. Nothing is
    // flushed here; pending bytes wait in the buffer, so flush first if their order in the file
    // matters.
    if (on)
        f->flags |= (uint32_t)mode;
    else
        f->flags &= ~(uint32_t)mode;
    return 0;
}

// The record is freed only on success, after which the pointer is invalid. On failure it is kept
// and still belongs to the caller.
int bfile_close(bfile_t *f) {
    if (!usable(f)) return -1;
    if ((f->flags & BF_WRITE) && f->buf && bfile_flush(f) < 0) {
        err_report_clear();
        GENERR("Error flushing file during close.");
        return -1;
    }
    if (osd_close(&f->fd) != 0) {
        err_report_clear();
        GENERR("Error closing OSD file structure.");
        return -1;
    }
    f->flags &= ~(uint32_t)BF_OPEN;
    free(f->buf);
    free(f);
    return 0;
}

// The offset in the control record must match the descriptor's position, as it alone decides when
// to start over. Output goes to osd_write directly, because bfile_rawwrite would call back into
// this function when it is the record's callback.
int dg_cyclic_write(void *user, bfile_t *f, const void *data, int n) {
    cyclic_ctl_t *cy = static_cast<cyclic_ctl_t *>(user);
    if (!cy || !f) {
        GENERR("NULL parameter.");
        return -1;
    }
    if (n <= 0) return 0;
    // 64-bit sum: an offset near 4 GiB must not wrap and skip the recycle.
    if ((uint64_t)cy->offset + (uint64_t)n > (uint64_t)cy->limit) {
        // Blanks cover older text between the last record and the limit. With limit 1000, offset
        // 950 and n 80, 50 blanks are written and the data starts at 0, leaving offset 80; n 50
        // would fit exactly and not start over.
        char spaces[512];
        memset(spaces, ' ', sizeof spaces);
        uint32_t at = cy->offset;
        while (at < cy->limit) {
            int k = (int)std::min<uint32_t>(cy->limit - at, sizeof spaces);
            int r = osd_write(&f->fd, spaces, k);
            if (r < 0) {
                GENERR("Could not recycle trace file.");
                return r;
            }
            at += (uint32_t)k;
        }
        off_t s = osd_lseek(&f->fd, 0, SEEK_SET);
        if (s < 0) {
            GENERR("Could not recycle trace file.");
            return -1;
        }
        cy->offset = 0;
    }
    // One call is never split; what cannot fit into the whole file is dropped.
    int k = (uint64_t)n > (uint64_t)cy->limit ? (int)cy->limit : n;
    int r = k > 0 ? osd_write(&f->fd, data, k) : 0;
    if (r < 0) return r;
    cy->offset += (uint32_t)r;
    // Reports the full length even when the data was cut to the limit, so the caller does not take
    // the cut for an error.
    return n;
}
