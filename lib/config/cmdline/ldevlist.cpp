// LDEV number lists.
#include "config/cmdline/ldevlist.h"

#include "requests/cfgreq.h"

// Sorts an LDEV list in place, stopping at a repeated number, or fills a list with consecutive
// numbers counted up from its first entry.
int sort_ldev_list(uint16_t *list, int n, int *dup) {
    // Insertion sort that stops at the first number given twice.
    for (int i = 1; i < n; i++) {
        uint16_t v = list[i];
        // Entries before i are already sorted, so an equal one is met before a larger one.
        for (int j = 0; j < i; j++) {
            if (list[j] == v) {
                if (dup) *dup = v;
                return 1;
            }
            if (list[j] > v) {
                for (int k = i; k > j; k--) list[k] = list[k - 1];
                list[j] = v;
                break;
            }
        }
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
