// The process's table of user authority records.
#include "access/usrauth.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
usr_auth_t *g_table = nullptr;
int g_units = 0;
int g_cap = 0;
}  // namespace

usr_auth_t *usr_auth_table(int units) {
    if (units < 1) units = 1;
    // With a capacity of 4, asking for 2 reuses the block and reports 2 units; a growth moves it,
    // invalidating earlier pointers.
    if (units > g_cap) {
        void *p = aligned_alloc(alignof(usr_auth_t), sizeof(usr_auth_t) * (size_t)units);
        if (!p) return nullptr;
        // Freed after the new block exists, so a failed allocation leaves the earlier table, its
        // records and its unit count intact.
        free(g_table);
        g_table = static_cast<usr_auth_t *>(p);
        g_cap = units;
    }
    g_units = units;
    memset(g_table, 0, sizeof(usr_auth_t) * (size_t)units);
    return g_table;
}

bool usr_auth_all_groups(const usr_auth_t *a) {
    if (!a || a->serial == 0) return false;
    for (uint8_t b : a->rsrc_bitmap)
        if (b != 0xFF) return false;
    return true;
}

int usr_auth_units(const usr_auth_t *table) { return table && table == g_table ? g_units : 0; }
