// The -p parameters of arrcfg: the keyword table and what its rows need.
// Most keywords are rows of a kind (a number in a range, a word of a list, a
// text of a length, a bare flag) stored into a field of the request record;
// the others have a handler of their own (cfgpport.cpp, cfgpldev.cpp,
// cfgpmisc.cpp). Every row names the given bit it sets.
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

// Handlers: ports, LUNs, WWNs, names, host modes and the iSCSI words.
void p_port(pctx_t &);
void p_aport(pctx_t &);
void p_xport(pctx_t &);        // -pmport, -prport, -pvport into the row's field
void p_lun(pctx_t &);
void p_wwn(pctx_t &);          // -pwwn and -pdiscovery_external_wwn
void p_name(pctx_t &);
void p_hmd(pctx_t &);
void p_bit(pctx_t &);
void p_bit_family(pctx_t &);   // -pbits, -pbitr
void p_spd_family(pctx_t &);   // -pspdi, -pspdk, -pspdm
void p_ftop(pctx_t &);
void p_ipaddr(pctx_t &);
void p_aipaddr(pctx_t &);
void p_tcpo(pctx_t &);
void p_tcpv(pctx_t &);
// LDEV selection, capacity, query and LDEV settings.
void p_ldev(pctx_t &);         // -pldev, -pldevfc, -pldevese
void p_vldev(pctx_t &);
void p_ldev_range(pctx_t &);
void p_size(pctx_t &);         // -psize, -psizec, -pcyl
void p_loc(pctx_t &);
void p_test(pctx_t &);         // -ptest, -pntest
void p_time(pctx_t &);
void p_ldev_name(pctx_t &);
void p_request_id(pctx_t &);
void p_cmddev(pctx_t &);
void p_sts(pctx_t &);
void p_ope(pctx_t &);
void p_ssid(pctx_t &);
void p_assid(pctx_t &);
void p_mp(pctx_t &);
void p_amp(pctx_t &);
// Pools, journals, snapshots, remote connections, parity groups, the system,
// servers and NVMe.
void p_pid(pctx_t &);
void p_tier(pctx_t &);
void p_ths(pctx_t &);
void p_pwsv(pctx_t &);
void p_pwoff(pctx_t &);
void p_cpmd(pctx_t &);
void p_cpsz(pctx_t &);
void p_rcu(pctx_t &);
void p_cuf(pctx_t &);
void p_rcuopt(pctx_t &);
void p_group(pctx_t &);        // -prgrp, -pegrp
void p_ssb(pctx_t &);
void p_dtype(pctx_t &);
void p_pairs(pctx_t &);        // -pcrgrp, -pdlcn
void p_rlv(pctx_t &);
void p_som(pctx_t &);          // -psystem_option_mode, -plpr
void p_cache_tuning(pctx_t &);
void p_command_control(pctx_t &);
void p_password(pctx_t &);
void p_handle(pctx_t &);
void p_monitor_interval(pctx_t &);
void p_dcr(pctx_t &);          // -pset_dcr_start, -preset_dcr_start, -pset_dcr_end, -preset_dcr_end
void p_safety_check(pctx_t &);
void p_ns_id(pctx_t &);

// The row of a keyword: the table's word, else the -pbit and -pspd families;
// null for an unknown keyword.
const param_t *find_param(const char *kw);
// Every row, for tests.
const param_t *params(size_t *count);

}  // namespace cfgp
