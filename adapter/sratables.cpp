// The row records' own rules and the column helpers (sratables.h).
#include "sratables.h"

#include <cstdlib>
#include <cstring>

int32_t vpshow_cli_row::stretched() const {
    if (!rw || strcmp(fence, "NEVER") != 0 || jid[0] == '-') return 0;
    // The tests of rw[0] and rw[1] keep the read of the third character inside a shorter word:
    // "W/B" gives 2, "W" gives 1.
    return (rw[0] == 'B' || (rw[0] && rw[1] && rw[2] == 'B')) ? 2 : 1;
}

bool vpsyncwait_qm_row::heading() const { return strcmp(ctg, "CTGID") == 0; }

int32_t sra_col_num(const char *w) { return !w[0] || w[0] == '-' ? -1 : sra_atoi(w); }

bool sra_col_positive(const char *w) {
    const size_t n = strlen(w);
    // Ten digits reach at most 9999999999, so the sum below cannot overflow.
    if (n == 0 || n > 10) return false;
    long long v = 0;
    for (size_t i = 0; i < n; i++) {
        if (w[i] < '0' || w[i] > '9') return false;
        v = v * 10 + (w[i] - '0');
    }
    return v > 0;
}

// Text after the digits is let through: "12ab" passes here but not in sra_col_positive.
bool sra_col_leads_positive(const char *w) { return w[0] >= '0' && w[0] <= '9' && sra_atoi(w) > 0; }

int32_t sra_col_ldev(const char *w) {
    if (!(w[0] >= '0' && w[0] <= '9')) return -1;
    const long v = strtol(w, nullptr, 10);
    // A number too long for strtol comes back as LONG_MAX, so it gives -1 just as 65536 does.
    return v >= 0 && v <= 65535 ? static_cast<int32_t>(v) : -1;
}
