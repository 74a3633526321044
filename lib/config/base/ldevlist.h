// LDEV number lists of the configuration engine: a parsed -pldev list put in
// ascending order, and a first LDEV with a count turned into consecutive
// numbers.
#pragma once
#include <cstdint>

// Sorts the first n entries ascending. 0 when all numbers differ; 1 at the
// first number found twice, which is stored in *dup (the list is then sorted
// only up to the entry before it).
int sort_ldev_list(uint16_t *list, int n, int *dup);

// Fills entries 1 .. count - 1 with the numbers that follow entry 0 (the
// list holds 64 entries). 0 on success; 1 when count is above 64 (nothing
// written) or a number would pass the highest LDEV (the entries before it
// stay written). A count of 0 or 1 leaves the list unchanged.
int expand_ldev_list(uint16_t *list, int count);
