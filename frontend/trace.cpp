/*
 * Formats leveled messages and sends them to the console, to standard error or to 256-byte records
 * of a circular log that concurrent runs share. clix_trace picks the destination from the level
 * and ARRCMD_LOG, clix_Logfile_Write builds and buffers the record, and flush_records claims slots
 * in the log's header under a file lock before it fills them. Nothing can be written until
 * clix_Logfile_Open has set the path; records made earlier wait in the buffer. Buffered records
 * reach the log only through TL_FLUSH or a full buffer. The path, buffer and count are plain
 * globals with no thread lock.
 */
#include "trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "clid.h"
#include "com.h"
#include "platform/pathtrust.h"

#ifdef KLIVM_TEST_CLOCK
#include "platform/testclock.h"
#endif

namespace {

std::string g_ring_path;
char g_buf[RING_BUFFERED][RING_SLOT];
int g_buffered = 0;
int g_lock_wait_ms = 10000;

// Console or ring level from ARRCMD_LOG; 0 when neither.
void read_levels(int &console, int &ring) {
    // At most one of the two ends up non-zero: 3 gives console level 3, 1003 gives ring level 3.
    // The whole value must be a number in range, so "3x" or 7 leaves both at 0.
    console = ring = 0;
    const char *v = getenv("ARRCMD_LOG");
    if (!v || !*v) return;
    char *end = nullptr;
    long n = strtol(v, &end, 10);
    if (*end) return;
    if (n >= 1 && n <= 5) console = static_cast<int>(n);
    else if (n >= 1001 && n <= 1005) ring = static_cast<int>(n - 1000);
}

bool no_conv() {
    const char *v = getenv("ARRCMD_LOG_CONV");
    return v && strcmp(v, "NO-CONV") == 0;
}

const char *base_name(const char *path) {
    const char *s = strrchr(path, '/');
    return s ? s + 1 : path;
}

// The message up to its first line end.
std::string first_line(const char *msg) {
    size_t n = strcspn(msg, "\r\n");
    return std::string(msg, n);
}

// Writes one line of text to a stream, adding the line end a message may lack.
void put_line(FILE *f, const std::string &text) {
    fputs(text.c_str(), f);
    if (text.empty() || text.back() != '\n') fputc('\n', f);
    fflush(f);
}

// The milliseconds the lock wait has taken: 5 a try. A test build follows
// the clock page of its test instead when KLIVM_TEST_CLOCK names one
// (lib/platform/clock.h), so that a test needs not wait the whole time.
struct LockWait {
#ifdef KLIVM_TEST_CLOCK
    const tclk_page_t *page = nullptr;
    int64_t start = 0;
    LockWait() {
        const char *p = getenv("KLIVM_TEST_CLOCK");
        if (p && *p && (page = tclk_map(p))) start = tclk_ms(tclk_read(page));
    }
    ~LockWait() {
        if (page) munmap(const_cast<tclk_page_t *>(page), sizeof(tclk_page_t));
    }
#endif
    int tries = 0;
    // Without a clock page the time is counted, not measured, so a sleep that overruns its 5 ms
    // does not shorten the number of tries.
    int waited() const {
#ifdef KLIVM_TEST_CLOCK
        if (page) return int(tclk_ms(tclk_read(page)) - start);
#endif
        return tries * 5;
    }
    void pause() {
        ++tries;
        struct timespec ts {0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
};

// Takes the header lock, waiting at most the configured time.
bool lock_header(int fd) {
    // Only the header slot is locked, and that is enough because each writer takes its slots from
    // the header. The lock belongs to the process: it does not hold back other threads of this
    // run, and closing any descriptor of the log gives it up.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = RING_SLOT;
    LockWait w;
    for (;;) {
        if (fcntl(fd, F_SETLK, &fl) == 0) return true;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
        // With the default of 10000 ms the lock is given up after 2000 pauses of 5 ms.
        if (w.waited() >= g_lock_wait_ms) return false;
        w.pause();
    }
}

void unlock_header(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = RING_SLOT;
    fcntl(fd, F_SETLK, &fl);
}

// Next slot after n (records use slots 2 to 40960).
int next_slot(int n) { return (n < 1 || n >= RING_SLOTS) ? 2 : n + 1; }

// Slots count from 1, so the header lies at offset 0 and slot 2 at offset 256. A short write
// counts as a failure.
bool write_slot(int fd, int slot, const char *rec) {
    return pwrite(fd, rec, RING_SLOT, static_cast<off_t>(slot - 1) * RING_SLOT) == RING_SLOT;
}

// Writes the buffered records and, when given, the call's own record.
int flush_records(const char *own) {
    int total = g_buffered + (own ? 1 : 0);
    if (total == 0) return 0;
    // This return and the next leave g_buffered alone, so the buffered records remain for a later
    // flush; the caller's own record is not kept.
    if (g_ring_path.empty()) return -1;
    int fd = cli_open_regular(g_ring_path.c_str(), O_RDWR, false);
    if (fd < 0) return -1;
    if (!lock_header(fd)) {
        // Never write without the lock: a concurrent run owns the header.
        fprintf(stderr, "arrcmd: ring log %s is locked by another run; %d records dropped\n",
                g_ring_path.c_str(), total);
        g_buffered = 0;
        close(fd);
        return -1;
    }
    char hdr[RING_SLOT];
    if (pread(fd, hdr, sizeof hdr, 0) != RING_SLOT) {
        unlock_header(fd);
        close(fd);
        return -1;
    }
    // The header starts with the last used slot in hex. The clamp keeps a long run of digits from
    // overflowing, and a number past the end makes next_slot go back to 2. With no digits the log
    // counts as fresh, and the first record goes to slot 2.
    long n = 0;
    int digits = 0;
    for (; digits < RING_SLOT && isxdigit(static_cast<unsigned char>(hdr[digits])); ++digits) {
        n = n * 16 + (isdigit(static_cast<unsigned char>(hdr[digits])) ? hdr[digits] - '0'
                                                                        : (tolower(hdr[digits]) - 'a' + 10));
        if (n > RING_SLOTS) n = RING_SLOTS + 1;
    }
    if (digits == 0) n = 1;
    // A header of "9fff" is slot 40959; three records then take slots 40960, 2 and 3, and the new
    // header reads "0003". Slot 1 is skipped on the way round because it is the header.
    int slot = static_cast<int>(n), last = slot;
    int rc = 0;
    // The header first, so that a concurrent reader of it sees the slots taken.
    for (int i = 0; i < total; ++i) last = next_slot(last);
    memset(hdr, ' ', sizeof hdr);
    int len = snprintf(hdr, sizeof hdr, "%04x", last);
    hdr[len] = ' ';
    hdr[RING_SLOT - 2] = '\r';
    hdr[RING_SLOT - 1] = '\n';
    // Without a header that claims the slots no record may be written, so the buffered ones are
    // dropped.
    if (pwrite(fd, hdr, RING_SLOT, 0) != RING_SLOT) {
        unlock_header(fd);
        close(fd);
        g_buffered = 0;
        return -1;
    }
    // slot repeats the steps that last took above, so the records land in exactly the slots the
    // header claims, with the call's own record after the older ones.
    for (int i = 0; i < g_buffered; ++i) {
        slot = next_slot(slot);
        rc = write_slot(fd, slot, g_buf[i]) ? 0 : -1;
    }
    if (own) {
        slot = next_slot(slot);
        rc = write_slot(fd, slot, own) ? 0 : -1;
    }
    g_buffered = 0;
    unlock_header(fd);
    close(fd);
    return rc;
}

}  // namespace

int clix_version_number() { return 14703; }

// 14703 becomes "V:01.47.03" for edition 2 and "V:01-47-03/03" otherwise. The result is snprintf's
// length, which can exceed what fitted when size is too small.
size_t clix_version_text(char *buf, size_t size) {
    int v = clix_version_number();
    int n;
    if (clix_build_edition() == 2)
        n = snprintf(buf, size, "V:%02d.%02d.%02d", v / 10000, (v / 100) % 100, v % 100);
    else
        n = snprintf(buf, size, "V:%02d-%02d-%02d/%02d", v / 10000, (v / 100) % 100, 3, v % 100);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

void clix_ring_set_lock_wait_ms(int ms) { g_lock_wait_ms = ms; }
const std::string &clix_ring_path() { return g_ring_path; }

int clix_Logfile_Write(int level_flags, const char *msg, const char *func, int line) {
    // The level sits in the low byte; the LOGW_ flags start at 0x100 and must stay above it.
    int level = level_flags & 0xff;
    if (level == TL_FLUSH) return flush_records(nullptr);

    char rec[RING_SLOT];
    memset(rec, ' ', sizeof rec);
    char head[RING_SLOT * 2];
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char ver[64];
    clix_version_text(ver, sizeof ver);
    int p = snprintf(head, sizeof head, "%04d/%02d/%02d %02d:%02d:%02d(%03d) PID:%08x %s ", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                     static_cast<unsigned>(getpid()), ver);
    std::string h(head, p);
    if (level < TL_DICREC) {
        if (!func) {
            h += "F:---- ";
        } else if (level_flags & LOGW_PLAIN_NAME) {
            h += "F:";
            h += func;
            h += ' ';
        } else {
            // The function name is stored as two hex digits a character, so "main" is recorded as
            // 6d61696e.
            size_t fl = strlen(func);
            if (fl >= 32) --fl;
            h += "F:";
            char hx[3];
            for (size_t i = 0; i < fl; ++i) {
                snprintf(hx, sizeof hx, "%02x", static_cast<unsigned char>(func[i]));
                h += hx;
            }
            h += ' ';
        }
        if (line == 0) {
            h += " L:---- ";
        } else {
            char lb[32];
            snprintf(lb, sizeof lb, " %04d ", line);
            h += lb;
        }
    }
    if (h.size() > 250) h.resize(250);
    int P = static_cast<int>(h.size());

    std::string text = msg ? msg : "";
    // The head is at most 250 long, so room is at least 1. With a head of 100, room is 151 and a
    // longer text gets dots at positions 148 to 150; the copy for standard error is cut right
    // after them.
    int room = 251 - P;
    if (static_cast<int>(text.size()) > room && room >= 3) {
        for (int i = room - 3; i < room; ++i) text[i] = '.';
    }
    if (level <= TL_SYS && !(level_flags & LOGW_RECORD_ONLY)) {
        std::string shown = static_cast<int>(text.size()) > room ? text.substr(0, room > 0 ? room : 0) : text;
        put_line(stderr, shown);
    }
    std::string body;
    // A pending error code is used up by the first record of level 6 to 9: code 2 adds "ECODE=
    // 00000002" to the head, and the system's text for it replaces the message in the record.
    // Standard error has already received the message itself. Clearing both values keeps the code
    // out of later records.
    if (cli_err_set() == 1 && level >= TL_ERR && level <= TL_SYS && cli_err_code() != 0) {
        char ec[32];
        snprintf(ec, sizeof ec, "ECODE= %08x", cli_err_code());
        h += ec;
        body = " " + first_line(strerror(static_cast<int>(cli_err_code())));
        cli_err_set() = 0;
        cli_err_code() = 0;
    } else {
        body = first_line(text.c_str());
    }
    // The error code may have lengthened the head again. Head and body together stay within 253
    // bytes, which leaves the last two bytes of the slot for the line end.
    if (h.size() > 253) h.resize(253);
    P = static_cast<int>(h.size());
    if (static_cast<int>(body.size()) > 253 - P) body.resize(253 - P);
    std::string all = h + body;
    memcpy(rec, all.data(), all.size() < 254 ? all.size() : 254);
    rec[254] = '\r';
    rec[255] = '\n';

    // The record that finds 20 already waiting is passed along directly, so 21 records go out
    // under one lock.
    if (g_buffered >= RING_BUFFERED) return flush_records(rec);
    memcpy(g_buf[g_buffered++], rec, RING_SLOT);
    return 0;
}

void clix_trace(int level, const char *func, const char *src, int line, const char *fmt, ...) {
    if (!src || !fmt) return;
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    const char *file = base_name(src);
    int console, ring;
    read_levels(console, ring);
    int plain = no_conv() ? LOGW_PLAIN_NAME : 0;

    if (level >= 1 && level <= 5) {
        // The levels are read anew at each call. A console level sends the line to standard output
        // and makes no record; a ring level of 3 records levels 1 to 3 and drops 4 and 5.
        if (console >= level) {
            std::string l;
            char pre[512];
            if (func) snprintf(pre, sizeof pre, "%s(%d) : %s ", file, line, func);
            else snprintf(pre, sizeof pre, "%s(%d) : ", file, line);
            l = std::string(pre) + msg;
            put_line(stdout, l);
        } else if (ring >= level) {
            clix_Logfile_Write(level | LOGW_RECORD_ONLY | plain, msg, func, line);
        }
    } else if (level >= 6 && level <= 9) {
        // User messages are recorded at any setting; a ring level only keeps them off standard
        // error.
        clix_Logfile_Write(level | (ring ? LOGW_RECORD_ONLY : 0) | plain, msg, func, line);
    } else if (level >= 10 && level <= 12) {
        clix_Logfile_Write(level | LOGW_RECORD_ONLY | plain, msg, func, line);
    } else if (level == TL_FLUSH) {
        clix_Logfile_Write(TL_FLUSH, "", func, line);
    } else {
        printf("appoint error level not found.(%d)\n", level);
        fflush(stdout);
    }
}

int clix_Logfile_Open(clid_ctx_t *ctx) {
    CLI_TRACE(TL_PERF, " -PER-LOG-000- arrcmd log make start (on clix_Logfile_Open).\n");
    // The conversion's dictionary type wins over the context's kind, and ARRCMD_DIC overrides both
    // by its first character alone. Any edition but 1 or 2 ends here, before a folder or file is
    // touched.
    int edition = ctx->conv.dic_type ? ctx->conv.dic_type : ctx->dic_kind;
    char *forced = clix_getenv_dup("ARRCMD_DIC");
    if (forced && (forced[0] == '1' || forced[0] == '2')) edition = forced[0] - '0';
    free(forced);
    if (edition != 1 && edition != 2) return -1;

    // The ring log's folder and file go through the rule of a given path
    // (platform/pathtrust.h): no folder another user controls, no link of
    // his on the way.
    std::string dir = clix_root_path("KLIVM/log");
    pt_why_t why;
    if (pt_mkdir(dir.c_str(), 0755, &why) != 0) {
        cli_set_err(why.err);
        return -1;
    }
    std::string path = dir + "/arrcmd.log";
    struct stat st;
    // lstat looks at the name itself, so a link shows up as a link and fails the regular file
    // test.
    const bool there = lstat(path.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        // A link, device node or FIFO in the log's place is left alone, and
        // nothing is logged.
        cli_set_err(EINVAL);
        return -1;
    }
    // Only a log of exactly 10,485,760 bytes is kept; one of another size is replaced whole, and
    // its records go with it.
    if (!(there && st.st_size == RING_SIZE)) {
        // A fresh log is built under a private name and renamed into place, so
        // that a concurrent run never sees, or writes into, a half-made file.
        std::string tmp = path + ".XXXXXX";
        int fd = mkstemp(tmp.data());
        if (fd < 0) {
            cli_set_err(errno);
            return -1;
        }
        // mkstemp creates the file for its owner alone; fchmod opens it to the group whatever the
        // umask is.
        fchmod(fd, 0660);
        // The file is written as 160 blocks of 64 KiB. Each round blanks the block again, so the
        // "0001" of the header appears in the first slot of the file only; it means that slot 1 is
        // the last one used.
        static char block[RING_SLOT * 256];
        bool ok = true;
        for (int base = 0; base < RING_SLOTS && ok; base += 256) {
            for (int i = 0; i < 256; ++i) {
                char *r = block + i * RING_SLOT;
                memset(r, ' ', RING_SLOT - 2);
                if (base + i == 0) memcpy(r, "0001", 4);
                r[RING_SLOT - 2] = '\r';
                r[RING_SLOT - 1] = '\n';
            }
            ok = pwrite(fd, block, sizeof block, static_cast<off_t>(base) * RING_SLOT) ==
                 static_cast<ssize_t>(sizeof block);
        }
        if (!ok) cli_set_err(errno);
        // Only the file made here takes the log's place, and the name is that
        // file after the rename.
        if (ok && pt_rename(tmp.c_str(), path.c_str(), fd, &why) != 0) {
            ok = false;
            cli_set_err(why.err);
        }
        close(fd);
        if (!ok) {
            unlink(tmp.c_str());
            return -1;
        }
    }
    // Set last, so that a failed first open leaves the path empty and flush_records refuses to
    // write.
    g_ring_path = path;
    CLI_TRACE(TL_PERF, " -PER-LOG-001- arrcmd log make end (on clix_Logfile_Open).\n");
    return 0;
}
