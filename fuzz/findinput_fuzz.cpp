// The device lines of arrscan -find, read from standard input or the
// launcher's permission file: whole lines or refused ones, their words, the
// variable prefix and the "quit" and comment words the discovery looks at;
// and the -pi text split into words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "display/dspentry.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"
#include "platform/wordlist.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

namespace {

struct Input {
    const uint8_t *p;
    size_t n, at;
};
int get(void *ctx) {
    Input &in = *static_cast<Input *>(ctx);
    return in.at < in.n ? in.p[in.at++] : -1;
}

// What the discovery takes from a line's words; the sum keeps the reads.
size_t look(const wordlist_t &wl) {
    size_t sum = 0;
    for (int i = 1; i < wl.count; i++) {
        const char *w = wl.word[i];
        sum += strlen(w);
        if (i == 1 && (!strcmp(w, "quit") || !strcmp(w, "-q") || w[0] == '#')) sum++;
        if (w[0] == '$' || w[0] == '%') sum += strlen(w + 1);
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static wordlist_t wl;
    Input in{data, size, 0};
    volatile size_t sum = 0;
    int rc;
    while ((rc = dspfind_read_line(get, &in, &wl)) >= 0)
        if (rc == 1) sum = sum + look(wl);
    // The -pi text: at most 255 characters of the option word.
    std::string pi(reinterpret_cast<const char *>(data), size < 255 ? size : 255);
    pi = pi.c_str();
    memcpy(wl.text + 1, pi.c_str(), pi.size() + 1);
    split_words("-find", &wl, 0);
    sum = sum + look(wl);
    return 0;
}
