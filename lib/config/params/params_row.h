// A row of arrcfg's -p keyword table and what rows and handlers share: the
// kinds of rows, the group in the hands of its row, storing into a field of
// the request record, bounded text copies and word lookups.
#pragma once
#include <cstddef>
#include <cstdint>

#include "requests/cfgreq.h"

namespace cfgp {

// A field of ppcfgreq_t (size 0: none).
struct field_t {
    uint32_t off;
    uint32_t size;
};
#define CFGP_FIELD(m) \
    (::cfgp::field_t{static_cast<uint32_t>(offsetof(ppcfgreq_t, m)), static_cast<uint32_t>(sizeof(ppcfgreq_t::m))})
// The first byte of a field (a text emptied by a flag).
#define CFGP_BYTE0(m) (::cfgp::field_t{static_cast<uint32_t>(offsetof(ppcfgreq_t, m)), 1u})

enum kind_t : uint8_t { K_NUM, K_CHOICE, K_TEXT, K_FLAG, K_FN };
// How a number is read: the option number rule or decimal, 32 or 64 bits.
enum read_t : uint8_t { R_NUM, R_DEC, R_NUM64, R_DEC64 };
// When a word list's given bit is set: only for a known word; before the
// word is looked at and kept; before, and taken back (with the target flag)
// for an unknown word.
enum give_t : uint8_t { G_OK, G_ALWAYS, G_CLEAR };

// A word of a list and its value; first: only the first letter counts ("yes" is y).
struct choice_t {
    const char *word;
    int32_t value;
    bool first;
};

struct pctx_t;
using handler_fn = void (*)(pctx_t &);

struct param_t {
    const char *kw;
    kind_t kind;
    cfg_pbit_t bit;              // given bit ({0, 0}: none)
    bool no_target;              // does not set CFG_RF_TARGET
    field_t field;
    read_t read;
    int64_t lo, hi;              // K_NUM: range; K_TEXT: length range
    const choice_t *choices;     // K_CHOICE
    uint8_t nchoices;
    give_t give;
    field_t also;                // stored too (with also_value) when accepted
    int32_t also_value;
    const char *msg;             // refusal, after "<program>: "
    handler_fn fn;               // K_FN
};

// One -p group in the hands of its row.
struct pctx_t {
    ppcfgreq_t &r;
    const char *prog;
    int count;
    char **words;
    const param_t &e;

    const char *opt() const { return words[1]; }        // "pport"
    const char *kw() const { return words[1] + 1; }     // "port"
    int n() const { return count - 2; }                 // arguments (1 or more)
    const char *a(int i) const { return words[2 + i]; }
    // The parameter was taken: the target flag (unless the row says not) and the row's bit.
    void accept() const;
    // Takes both back.
    void unaccept() const;
};

// Stores v, cut to the field's width.
void store(ppcfgreq_t &r, field_t f, int64_t v);
// Copies a text whose length the caller checked against the buffer.
void copy_text(char *dest, size_t size, const char *src);
template <size_t N>
void copy_text(char (&dest)[N], const char *src) {
    copy_text(dest, N, src);
}
inline bool is(const char *a, const char *b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}
// The value of a hexadecimal digit; -1 for another character.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// The entry of a table of rows with a `word` that equals text; null for none.
template <class T, size_t N>
const T *by_word(const T (&table)[N], const char *text) {
    for (const T &e : table)
        if (is(text, e.word)) return &e;
    return nullptr;
}
// The word of a list that text matches; null for none.
const choice_t *match(const choice_t *list, size_t n, const char *text);
template <size_t N>
const choice_t *match(const choice_t (&list)[N], const char *text) {
    return match(list, N, text);
}

}  // namespace cfgp
