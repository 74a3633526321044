// The line reader of the word lists.
#include "platform/wordlist.h"

#include <cerrno>

int wordlist_read_line(int (*get)(void *), void *ctx, const char *tag, wordlist_t *wl, int *nchars) {
    wl->count = 1;
    wl->word[0] = const_cast<char *>(tag);
    wl->text[0] = '\0';
    int pos = 1, n = 0, c = -1;
    bool sep = true;
    while (n < WL_MAXTEXT) {
        c = get(ctx);
        if (c < 0 || c == '\n') break;
        if (c == ' ' || c == '\t') {
            if (wl->count == WL_MAXWORDS) break;  // a separator after the last word ends the line
            wl->text[pos++] = '\0';
            sep = true;
        } else {
            if (sep) {
                wl->word[wl->count++] = &wl->text[pos];
                sep = false;
            }
            wl->text[pos++] = (char)c;
        }
        n++;
    }
    wl->text[pos] = '\0';
    *nchars = n;
    return c < 0 ? -1 : c;
}

int wordlist_read_whole(int (*get)(void *), void *ctx, const char *tag, wordlist_t *wl) {
    int n = 0;
    int c = wordlist_read_line(get, ctx, tag, wl, &n);
    if (c == '\n') return 1;
    if (c < 0) return n == 0 ? -1 : 1;
    // A bound stopped the line: it fits when only blanks are left of it.
    do {
        c = get(ctx);
    } while (c == ' ' || c == '\t');
    if (c == '\n' || c < 0) return 1;
    while (c >= 0 && c != '\n') c = get(ctx);
    return 0;
}

namespace {
int get_stream(void *ctx) { return getc(static_cast<FILE *>(ctx)); }
}  // namespace

wordlist_t *wordlist_read_stream(FILE *fp, const char *tag, wordlist_t *wl) {
    int nchars = 0;
    int c = wordlist_read_line(get_stream, fp, tag, wl, &nchars);
    if (c == EOF && ferror(fp)) {
        int e = errno;
        clearerr(fp);
        if (e != EFBIG) return nullptr;   // a file too large to read on counts as its end
    }
    return c == EOF && nchars == 0 ? nullptr : wl;
}
