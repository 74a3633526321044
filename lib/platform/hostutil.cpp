// Shared routines of the host utilities and the replication adapter.
#include "platform/hostutil.h"
#include "platform/clock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Gives callers the local time as text, sets environment variables and prints hex dumps to a
// stream. The routines share no state: the time text sits in a buffer per thread, and each dump
// row is built in a local array before it is written as one block. The shorter hex_dump hands
// stdout to the longer one.
const char *get_time_text()
{
    thread_local char buf[32];
    time_t now = (time_t)(clk_wall_ms() / 1000);
    struct tm tmv;
    if (!localtime_r(&now, &tmv) || !asctime_r(&tmv, buf)) {
        snprintf(buf, sizeof buf, "%s", "Time is UNKNOWN");
        return buf;
    }
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = '\0';
    return buf;
}

int set_env_var(const char *name, const char *value)
{
    // setenv copies both texts, so nothing is handed over to the environment
    // that the caller could later change or free.
    if (!name || !*name || strchr(name, '=') || !value) return 1;
    return setenv(name, value, 1) == 0 ? 0 : 1;
}

namespace {

// EBCDIC digits come first because they lie above 0x7E and would otherwise show as dots: 0xF5
// gives '5'.
char dump_char(unsigned char c)
{
    if (c >= 0xF0 && c <= 0xF9) return static_cast<char>('0' + (c - 0xF0));
    if (c < 0x20 || c > 0x7E) return '.';
    return static_cast<char>(c);
}

}  // namespace

int hex_dump(FILE *out, const char *title, const void *data, size_t len)
{
    fprintf(out, "               ***** %s dump  *****\n", title ? title : "");
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t off = 0; off < len; off += 16) {
        if (off % 256 == 0)
            fputs(" ---ADDR--- -OFF-   0-1-2-3- 4-5-6-7- 8-9-A-B- C-D-E-F-     ------CHAR------\n", out);
        char line[80];
        // Blanks first, so a short last row keeps its columns.
        memset(line, ' ', sizeof line);
        char head[40];
        int hn = snprintf(head, sizeof head, "[0x%08x]%04zx:",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(p + off) & 0xFFFFFFFFu), off);
        memcpy(line, head, static_cast<size_t>(hn < 20 ? hn : 20));
        for (size_t i = 0; i < 16 && off + i < len; ++i) {
            static const char digits[] = "0123456789abcdef";
            unsigned char c = p[off + i];
            // Four bytes take eight digits and a blank: byte 5 lands at 20 + 9 + 2 = 31.
            size_t col = 20 + (i / 4) * 9 + (i % 4) * 2;
            line[col] = digits[c >> 4];
            line[col + 1] = digits[c & 15];
            line[60 + i] = dump_char(c);
        }
        line[76] = ' ';
        line[77] = ' ';
        line[78] = '\n';
        if (fwrite(line, 1, 79, out) != 79) break;
    }
    // The flush brings out errors still hidden by buffering; ferror also catches the short write
    // that ended the loop.
    return fflush(out) == 0 && !ferror(out) ? 0 : -1;
}

int hex_dump(const char *title, const void *data, size_t len)
{
    return hex_dump(stdout, title, data, len);
}
