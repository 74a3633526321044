/*
 * Small string helpers that work in buffers the caller owns and allocate nothing. The bounded copy
 * and the character check trace a refusal and return -1, so callers must test the result.
 * clix_strtok keeps its position inside the C library between calls, so two texts cannot be split
 * in turns.
 */
#include "strutil.h"

#include <cstdio>
#include <cstring>

#include "trace.h"

char *clix_strcpy(char *dst, const char *src) {
    CLI_TRACE(TL_OUT, "IN.\n");
    if (!dst || !src) {
        CLI_TRACE(TL_DETAIL, "arrcmd: [EW_SYSERR] System error.\n");
        return nullptr;
    }
    return strcpy(dst, src);
}

int cli_strncpy(char *dst, const char *src, size_t size) {
    if (!src) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
        return -1;
    }
    if (!dst) {
        CLI_TRACE(TL_DETAIL, "arrcmd: [EW_SYSERR] System error.\n");
        return -1;
    }
    size_t n = strlen(src);
    // The terminator needs a place too: a size of 4 takes "abc" and refuses "abcd".
    if (n >= size) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_LNGARG] Argument too long\n");
        return -1;
    }
    memcpy(dst, src, n + 1);
    return 0;
}

char *clix_strtok(char *text, const char *sep) {
    CLI_TRACE(TL_OUT, "IN.\n");
    return strtok(text, sep);
}

void clix_delchar(char *text, char c) {
    if (!text) {
        CLI_TRACE(TL_ERR, "ap_strc NULL\n");
        return;
    }
    char *w = text;
    for (char *r = text; *r; ++r)
        if (*r != c) *w++ = *r;
    *w = '\0';
}

int clix_chk_inchar(const char *word) {
    if (!word) return -1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(word); *p; ++p) {
        unsigned char c = *p;
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  strchr(" -_:.,@*\\", c) != nullptr;
        if (!ok) {
            CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPT] Invalid option\n");
            return -1;
        }
    }
    return 0;
}

// Any base but 16 gives decimal; buf needs 11 bytes for 4294967295 and its terminator.
int clix_fmt_number(char *buf, int base, unsigned value) {
    if (base == 16) sprintf(buf, "%x", value);
    else sprintf(buf, "%u", value);
    return 0;
}

void cli_strtrim(char *text, size_t size) {
    CLI_TRACE(TL_IN, "IN.\n");
    if (!text || size == 0 || !*text) return;
    size_t n = strnlen(text, size);   // a text that fills its buffer has no room to be trimmed in
    if (n >= size) return;
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    size_t lead = 0;
    while (text[lead] == ' ') ++lead;
    // Two blanks before "ab" in 8 bytes: three bytes move to the front and bytes 3 to 7 are
    // cleared, so size must be the buffer's real size.
    if (lead > 0) {
        memmove(text, text + lead, n - lead + 1);
        memset(text + (n - lead + 1), 0, size - (n - lead + 1));
    }
}
