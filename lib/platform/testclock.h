// The clock that a test drives from outside: a small page in a file that the
// array simulator writes (its `clock manual`, `advance` and `clock real`) and
// that the programs of a test build read when KLIVM_TEST_CLOCK names the file
// (platform/clock.h). The page is the simulator's clock: the time is the
// frozen one while it is manual, else the wall clock plus the offset. The
// writer changes the page under a sequence count (odd while it writes) and
// then rewrites the wake word with a plain write, which wakes every reader
// that watches the file.
#pragma once
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

constexpr uint32_t TCLK_MAGIC = 0x4B54434Cu;   // "KTCL"

struct tclk_page_t {
    uint32_t magic;
    uint32_t seq;          // odd while the writer changes the page
    uint32_t manual;       // 1: the time stands at frozen_ms
    uint32_t wake;         // rewritten after every change
    int64_t frozen_ms;     // milliseconds since the epoch
    int64_t offset_ms;     // added to the wall clock while not manual
};
static_assert(sizeof(tclk_page_t) == 32 && offsetof(tclk_page_t, wake) == 12 &&
                  offsetof(tclk_page_t, frozen_ms) == 16 && offsetof(tclk_page_t, offset_ms) == 24,
              "tclk_page_t is shared between processes");

// Reads a consistent copy of a mapped page.
inline tclk_page_t tclk_read(const tclk_page_t *p) {
    tclk_page_t c;
    for (;;) {
        uint32_t s1 = __atomic_load_n(&p->seq, __ATOMIC_ACQUIRE);
        // Acquire loads keep the second look at seq after the fields, and a
        // field seen from a change also shows that change's odd seq.
        c.magic = __atomic_load_n(&p->magic, __ATOMIC_ACQUIRE);
        c.manual = __atomic_load_n(&p->manual, __ATOMIC_ACQUIRE);
        c.frozen_ms = __atomic_load_n(&p->frozen_ms, __ATOMIC_ACQUIRE);
        c.offset_ms = __atomic_load_n(&p->offset_ms, __ATOMIC_ACQUIRE);
        uint32_t s2 = __atomic_load_n(&p->seq, __ATOMIC_RELAXED);
        if (s1 == s2 && !(s1 & 1)) {
            c.seq = s1;
            c.wake = 0;
            return c;
        }
    }
}

// Changes a mapped page (one writer).
inline void tclk_write(tclk_page_t *p, bool manual, int64_t frozen_ms, int64_t offset_ms) {
    uint32_t s = __atomic_load_n(&p->seq, __ATOMIC_RELAXED);
    __atomic_store_n(&p->seq, s + 1, __ATOMIC_RELAXED);
    // Release stores keep the odd seq ahead of every field.
    __atomic_store_n(&p->magic, TCLK_MAGIC, __ATOMIC_RELEASE);
    __atomic_store_n(&p->manual, manual ? 1u : 0u, __ATOMIC_RELEASE);
    __atomic_store_n(&p->frozen_ms, frozen_ms, __ATOMIC_RELEASE);
    __atomic_store_n(&p->offset_ms, offset_ms, __ATOMIC_RELEASE);
    __atomic_store_n(&p->seq, s + 2, __ATOMIC_RELEASE);
}

// Maps the page of a file for reading: null when it is missing or not (yet)
// a page.
inline const tclk_page_t *tclk_map(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void *m = mmap(nullptr, sizeof(tclk_page_t), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED) return nullptr;
    const tclk_page_t *p = static_cast<const tclk_page_t *>(m);
    if (tclk_read(p).magic != TCLK_MAGIC) {
        munmap(m, sizeof(tclk_page_t));
        return nullptr;
    }
    return p;
}

// The time a copy of the page shows, in milliseconds since the epoch.
inline int64_t tclk_ms(const tclk_page_t &c) {
    if (c.manual) return c.frozen_ms;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + c.offset_ms;
}
