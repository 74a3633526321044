// LDEV number lists.
#include "config/base/ldevlist.h"

#include <algorithm>
#include <cstring>

#include "requests/cfgreq.h"

int sort_ldev_list(uint16_t *list, int n, int *dup) {
    // Insertion sort that stops at the first number given twice: each number
    // goes before the first larger one of the sorted numbers before it,
    // found by halving.
    for (int i = 1; i < n; i++) {
        uint16_t v = list[i];
        uint16_t *at = std::lower_bound(list, list + i, v);
        if (at == list + i) continue;
        if (*at == v) {
            if (dup) *dup = v;
            return 1;
        }
        memmove(at + 1, at, (size_t)(list + i - at) * sizeof *list);
        *at = v;
    }
    return 0;
}

int expand_ldev_list(uint16_t *list, int count) {
    if (count > CFG_LDEVS) return 1;
    for (int i = 1; i < count; i++) {
        int v = list[0] + i;
        if (v > CFG_LDEV_MAX) return 1;
        list[i] = (uint16_t)v;
    }
    return 0;
}
