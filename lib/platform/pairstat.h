// Pair-status names, the port index of the port-flag data, and the release
// of a group context.
#pragma once
#include <cstdint>

struct pairstat_t {
    const char *lower;  // accepted status word
    const char *upper;  // printed name
    const char *alt;    // alternative printed name
    uint32_t mask;      // bit i = raw pair status i
    int code;
};

constexpr int PAIRSTAT_ROWS = 8;
extern const pairstat_t pairstat_table[PAIRSTAT_ROWS];

// Set by commands that print the alternative names: bits 12..14 are then
// named by the alternative name of their row.
// Whether the status names take their other form (the display's -fc, or
// KLIVMDSPSIDE); 0 at the start.
void pairstat_set_altname(int on);
int pairstat_altname();

int pairstat_index_by_name(const pairstat_t *table, const char *text);
int pairstat_index_by_bit(const pairstat_t *table, int bit);
const char *pairstat_mask_text(uint32_t mask);  // static text
// Status word of a volume half: "UNDEF" when no status row holds the raw
// status; the row's alternative name when alt_status is 1, the raw status is
// 11, or the alternative names are on and the raw status is 12, 13 or 14.
const char *pair_status_name(int raw_status, int alt_status);

// Port index in a unit's port-flag data, by the array generation
// (calc_port_index in access/unit.h takes it from the unit table).
int calc_port_index_gen(int port, int gen);
