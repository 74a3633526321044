// The rows of arrquery's host listing from an answered query block, and the
// RAID type word of the group listing.
#include <gtest/gtest.h>

#include <cstring>

#include "commands/activity/pfmopt.h"
#include "manager/rdevt.h"
#include "manager/waitmsg.h"

namespace {

// Builds the answered block that both host row tests print, so their expected rows depend on these
// values. The tests change their own copy.
qry1_block_t block() {
    qry1_block_t b{};
    strcpy(b.group, " --- ");
    strcpy(b.host, "hosta");
    strcpy(b.version_text, "01-00-03/00");
    strcpy(b.mon_addr, "10.0.0.7");
    b.unit = 1;
    b.serial = 64015;
    const uint8_t v[4] = {0x50, 0x04, 0x2a, 0x00};
    memcpy(b.version, v, 4);
    // The last column prints this divided by 16: 4096 gives 256.
    b.cache_mb = 4096;
    // Copied without a terminator. The full-version row takes its first ten characters,
    // 50-04-27-12/34, and leaves out AB.
    memcpy(b.sysid, "5004271234AB", 12);
    return b;
}

TEST(PfmHostRow, LayoutsByOption) {
    struct Case {
        uint32_t flags;
        const char *row;
    } cases[] = {
        {0, " 1  ---     hosta             01-00-03/00    1    64015  50-04-2A/00       256\n"},
        {PFMF_FULLVER, " 1  ---     hosta             01-00-03/00    1    64015  50-04-27-12/34\n"},
        // The floatable-host layout wins over -lm.
        {PFMF_FLOAT | PFMF_FULLVER, " 1  ---     10.0.0.7          01-00-03/00    1    64015  50-04-2A/00       256\n"},
    };
    for (const Case &c : cases) {
        pfmopt_t o{};
        o.flags = c.flags;
        char row[256];
        pfm_host_row(o, 1, block(), row, sizeof row);
        EXPECT_STREQ(row, c.row) << c.flags;
    }
}

TEST(PfmHostRow, CacheDividesTowardZeroAndTextsStayInTheirFields) {
    qry1_block_t b = block();
    // -20 / 16 is -1.25 and must print as -1; rounding down would give -2.
    b.cache_mb = -20;
    // Reading must stop at the field's end. All 64 characters appear, so a long host pushes the
    // later columns right instead of being cut.
    memset(b.host, 'h', sizeof b.host);   // no terminator in the field
    pfmopt_t o{};
    char row[256];
    pfm_host_row(o, 2, b, row, sizeof row);
    EXPECT_EQ(std::string(row), " 2  ---     " + std::string(64, 'h') + "  01-00-03/00    1    64015  50-04-2A/00        -1\n");
}

TEST(PfmRaidType, EditionThenKind) {
    evt_unitinfo_t u{};
    // Kinds 3 and 4 share one word.
    const char *words[] = {"KVN_RAID", "KVN_WB", "QV_RAID", "QV_WB", "QV_WB"};
    for (int k = 0; k < 5; k++) {
        u.raidtype = k;
        EXPECT_STREQ(pfm_raid_type(u), words[k]) << k;
    }
    // raidtype is still 4 from the loop, so the edition is decided before the kind.
    u.edition = 1;
    EXPECT_STREQ(pfm_raid_type(u), "QEL_RAID");
}

}  // namespace
