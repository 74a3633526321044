// Fuzz target: the words of the disk inquiry tool and the access-control
// tool. The first line holds the command-line words (split at blanks), the
// rest is standard input, read line by line as the tool reads it; every word
// is classified as the device loop does, and taken as aclchange would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aclword.h"
#include "inqopt.h"
#include "platform/wordlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t nl = all.find('\n');
    std::string args = all.substr(0, nl);
    std::string input = nl == std::string::npos ? "" : all.substr(nl + 1);
    inq_opts_t o;
    acl_args_t a;
    for (size_t i = 0; i < args.size();) {
        size_t e = args.find(' ', i);
        if (e == std::string::npos) e = args.size();
        std::string w = args.substr(i, e - i);
        inq_redirect_t r;
        if (!inq_option(w.c_str(), o, &r)) inq_word_kind(w.c_str(), 1, o, '$');
        acl_word(w.c_str(), a);
        i = e + 1;
    }
    acl_perm_bits(a.mask);
    FILE *in = fmemopen(input.empty() ? nullptr : input.data(), input.size(), "r");
    if (!in) return 0;
    static wordlist_t wl;
    while (wordlist_read_stream(in, "inqarr", &wl))
        for (int i = 1; i < wl.count; i++) inq_word_kind(wl.word[i], i, o, '%');
    fclose(in);
    return 0;
}
