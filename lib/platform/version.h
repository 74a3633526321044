// The program's version record, model string and the banners that show them.
#pragma once
#include <cstdint>

// Four numbers; the third also selects the release kind:
// 0 "Alpha", 1 "Beta", 2 "Sample", 3 "Production(GA)".
struct version_t {
    uint16_t num[4];
};
static_assert(sizeof(version_t) == 8, "version_t is four 16-bit numbers");

constexpr int VERSION_TEXT_MAX = 32;

const version_t *get_version();
const char *get_model_name();
// Writes "%02d-%02d-%02d/%02d" into buf (at least VERSION_TEXT_MAX bytes); returns buf.
char *version_format(char *buf, const version_t *v);
const char *get_version_text();
const char *release_kind_name(unsigned kind);  // "Alpha" .. "Production(GA)", "Unknown" beyond
// The four-line version block and an empty line, through out (the log's
// log_printf_raw, the error record's report).
typedef int (*version_out_fn)(const char *fmt, ...);
void print_version_block(const version_t *v, version_out_fn out);
