// Pair-status names and the port index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access/unit.h"
#include "platform/pairstat.h"

namespace {

TEST(PairStat, IndexByName) {
    struct {
        const char *text;
        int row;
    } cases[] = {{"smpl", 0}, {"psuse", 4}, {"psue", 5}, {"ssus", 7}, {"PSUE", -1}, {"", -1}, {"pairx", -1}};
    for (auto &c : cases) EXPECT_EQ(pairstat_index_by_name(pairstat_table, c.text), c.row) << c.text;
}

// A caller that reads status words into one buffer gets the answer for the
// word the buffer holds now, not for the one it held at the previous call.
TEST(PairStat, ReusedBufferGetsAFreshAnswer) {
    char word[16];
    strcpy(word, "pair");
    EXPECT_EQ(pairstat_index_by_name(pairstat_table, word), 2);
    strcpy(word, "copy");
    EXPECT_EQ(pairstat_index_by_name(pairstat_table, word), 1);
    strcpy(word, "bogus");
    EXPECT_EQ(pairstat_index_by_name(pairstat_table, word), -1);
    strcpy(word, "ssus");
    EXPECT_EQ(pairstat_index_by_name(pairstat_table, word), 7);
    // A different table with the same words must not share the answer.
    pairstat_t other[PAIRSTAT_ROWS];
    memcpy(other, pairstat_table, sizeof other);
    other[7].lower = "zzzz";
    EXPECT_EQ(pairstat_index_by_name(other, word), -1);
}

TEST(PairStat, IndexByBit) {
    int rows[15] = {0, 1, 2, 3, 3, 7, 4, 3, 4, 4, 6, 1, 2, 3, 7};
    for (int bit = 0; bit < 15; bit++) EXPECT_EQ(pairstat_index_by_bit(pairstat_table, bit), rows[bit]) << bit;
    EXPECT_EQ(pairstat_index_by_bit(pairstat_table, 15), -1);
    EXPECT_EQ(pairstat_index_by_bit(pairstat_table, -1), -1);
}

TEST(PairStat, MaskText) {
    struct {
        uint32_t mask;
        int alt;
        const char *text;
    } cases[] = {
        {0x0802, 0, "COPY,RCPY"}, {0x0006, 0, "COPY,PAIR"}, {0, 0, "UNDEF"},
        {0x8000, 0, "UNDEF"},     {0x1004, 0, "PAIR,PAIR"}, {0x1004, 1, "PAIR,PFUL"},
        {0x6000, 1, "PFUS,SSWS"}, {0x0340, 0, "PSUE,PSUE,PSUE"},
        {0x7fff, 0, "SMPL,COPY,PAIR,PSUS,PSUS,SSUS,PSUE,PSUS,PSUE,PSUE,PDUB,RCPY,PAIR,PSUS,SSUS"},
    };
    for (auto &c : cases) {
        pairstat_set_altname(c.alt);
        EXPECT_STREQ(pairstat_mask_text(c.mask), c.text) << std::hex << c.mask << " alt " << c.alt;
    }
    pairstat_set_altname(0);
}

TEST(PairStat, PortIndex) {
    struct {
        int port, gen, index;
    } cases[] = {
        {0x21, 0, 5}, {0x21, 2, 5}, {0x21, 5, 5}, {0x21, 3, 9}, {0x21, 6, 9}, {0x21, 4, 1},
        {0x01, 4, 0}, {0x21, 1, 0}, {0x21, 7, 0}, {10033, 0, 5}, {20033, 3, 9},
    };
    for (auto &c : cases) EXPECT_EQ(calc_port_index_gen(c.port, c.gen), c.index) << c.port << " gen " << c.gen;

    // A unit the table does not know reads as generation 0.
    EXPECT_EQ(calc_port_index(10033, 12345), 5);
}

}  // namespace
