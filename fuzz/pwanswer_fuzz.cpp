// The answer lines of the user and password queries (the console and the
// windowed query read them alike): one line of standard input, its first
// word cut to 63 characters, the line wiped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "access/usrauth.h"
#include "fuzzutil.h"
#include "requests/arrlogin.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!in) return 0;
    char word[USR_AUTH_NAME_LEN];
    while (auth_read_word(in, word)) {
        if (strnlen(word, sizeof word) >= sizeof word) __builtin_trap();
        if (feof(in)) break;
    }
    fclose(in);
    return 0;
}
