// Pair-status names and port index.
#include "platform/pairstat.h"

#include <cstdio>
#include <cstring>


// Turns raw pair statuses, given as a bit number or a mask, into printed names, and works out port
// indexes by array generation. Both name printers look a bit up in one table, where the first
// matching row wins: bit 4 is in the masks of psus and ssus, so it reads as psus. The switch for
// the alternative names is shared by the whole process, while the two lookups each keep their last
// answer per thread.
const pairstat_t pairstat_table[PAIRSTAT_ROWS] = {
    {"smpl", "SMPL", "SMPL", 0x0001, 1},  {"copy", "COPY", "RCPY", 0x0802, 2},
    {"pair", "PAIR", "PFUL", 0x1004, 3},  {"psus", "PSUS", "PFUS", 0x2098, 4},
    {"psuse", "PSUE", "PSUE", 0x0340, 5}, {"psue", "PSUE", "PSUE", 0x0340, 5},
    {"udef", "PDUB", "PDUB", 0x0400, 6},  {"ssus", "SSUS", "SSWS", 0x4030, 8},
};

namespace {
int g_use_altname = 0;
}  // namespace

void pairstat_set_altname(int on) { g_use_altname = on; }
int pairstat_altname() { return g_use_altname; }

namespace {

// One-entry caches. The name cache keeps a copy of the text it answered for,
// so a caller that reuses its buffer with a new word gets a fresh answer.
struct name_cache_t {
    const pairstat_t *table = nullptr;
    char text[16] = {};
    int result = -1;
    bool valid = false;
};
thread_local name_cache_t t_name;

struct bit_cache_t {
    const pairstat_t *table = nullptr;
    int bit = -1;
    int result = -1;
};
thread_local bit_cache_t t_bit;

}  // namespace

int pairstat_index_by_name(const pairstat_t *table, const char *text) {
    if (!table || !text) return -1;
    if (t_name.valid && t_name.table == table && strcmp(t_name.text, text) == 0) return t_name.result;
    int found = -1;
    for (int i = 0; i < PAIRSTAT_ROWS; i++)
        if (strcmp(table[i].lower, text) == 0) {
            found = i;
            break;
        }
    // A word of 16 characters or more is answered but not kept, since its cut copy could match a
    // different word later. A miss is kept too, as -1.
    if (strlen(text) < sizeof t_name.text) {
        t_name.table = table;
        snprintf(t_name.text, sizeof t_name.text, "%s", text);
        t_name.result = found;
        t_name.valid = true;
    }
    return found;
}

int pairstat_index_by_bit(const pairstat_t *table, int bit) {
    if (!table || bit < 0 || bit >= 15) return -1;
    if (t_bit.table == table && t_bit.bit == bit) return t_bit.result;
    int found = -1;
    for (int i = 0; i < PAIRSTAT_ROWS; i++)
        if (table[i].mask & (1u << bit)) {
            found = i;
            break;
        }
    t_bit = {table, bit, found};
    return found;
}

const char *pairstat_mask_text(uint32_t mask) {
    // One buffer serves all callers, and the next call overwrites it. Fifteen names of four
    // letters with their commas take 75 of its 160 bytes.
    static char text[160];
    size_t len = 0;
    text[0] = '\0';
    for (int bit = 0; bit < 15; bit++) {
        if (!(mask & (1u << bit))) continue;
        int row = pairstat_index_by_bit(pairstat_table, bit);
        const char *name;
        if (row < 0)
            name = "UNDEF";
        else if (bit == 11 || (bit >= 12 && g_use_altname))
            name = pairstat_table[row].alt;
        else
            name = pairstat_table[row].upper;
        len += (size_t)snprintf(text + len, sizeof text - len, "%s,", name);
    }
    if (len == 0) return "UNDEF";
    // Drops the last comma: 0x0802 has bits 1 and 11 and gives COPY,RCPY.
    text[len - 1] = '\0';
    return text;
}

const char *pair_status_name(int raw_status, int alt_status) {
    int row = raw_status >= 0 && raw_status < 32 ? pairstat_index_by_bit(pairstat_table, raw_status) : -1;
    if (row < 0) return "UNDEF";
    const pairstat_t &r = pairstat_table[row];
    bool alt = alt_status == 1 || raw_status == 11 ||
               (g_use_altname && raw_status >= 12 && raw_status <= 14);
    return alt ? r.alt : r.upper;
}

int calc_port_index_gen(int port, int gen) {
    // Port 10018 becomes 18, so letter 2 and cluster 1: index 4 for generation 0, 6 for generation
    // 3, 1 for generation 4.
    port %= 10000;
    int letter = port % 16, cluster = port / 16;
    switch (gen) {
    case 0: case 2: case 5: return cluster * 2 + letter;
    case 3: case 6: return cluster * 4 + letter;
    case 4: return cluster != 0 ? 1 : 0;
    default: return 0;
    }
}
