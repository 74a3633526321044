// Fuzz target: akawk's line reader and condition language. The first line of
// the input is the program's words (split at blanks), the rest its standard
// input. Only evaluation without actions runs: nothing is started.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "awklang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t nl = all.find('\n');
    std::string prog = all.substr(0, nl);
    std::string input = nl == std::string::npos ? "" : all.substr(nl + 1);
    std::vector<std::string> words;
    for (size_t i = 0; i < prog.size();) {
        size_t e = prog.find(' ', i);
        if (e == std::string::npos) e = prog.size();
        if (e > i) words.push_back(prog.substr(i, e - i));
        i = e + 1;
    }
    FILE *in = fmemopen(input.empty() ? nullptr : input.data(), input.size(), "r");
    if (!in) return 0;
    akawk::awk_ctx_t ctx;
    ctx.max_words = 1 + static_cast<int>(size % akawk::AWK_MAXWORDS);
    ctx.sep = size % 3 == 0 ? ',' : -1;
    while (akawk::read_columns(in, "awk_fuzz", ctx)) {
        if (akawk::awk_cond(0, words, ctx) == 1 && ctx.seen) ctx.seen_lines.push_back(ctx.words);
        std::string out;
        for (const auto &w : words) {
            akawk::expand_vars(w, ctx, out);
            akawk::expand_sys(w, ctx, out);
        }
        ++ctx.lineno;
    }
    fclose(in);
    return 0;
}
