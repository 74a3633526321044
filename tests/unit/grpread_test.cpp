// Record decoding, paging and address words of the group reads.
#include <gtest/gtest.h>

#include <cstring>

#include "access/grpread.h"
#include "access/klivpprc.h"
#include "platform/byteorder.h"

TEST(GrpRead, AddressWordToTargetAndLun) {
    struct Case {
        int w, flag, tbl, targ, lun;
    } cases[] = {
        {0x0103, 0, 1, -1, 259},      // flag word 0: no conversion
        {0x0103, 255, 1, -1, 259},    // AL-PA 255: none
        {0x0103, 0xEF, 100, -1, 259}, // table 100: none
        {0x0103, 0x01, 4, 32, 3},     // the entry's target value is 256: w / 8, w mod 8
        {7, 0xE8, 1, 1, 7},           // the entry's target value
        {7, -1, 1, -1, 7},            // flag word not read yet
    };
    for (auto &c : cases) {
        int t = 99, l = 99;
        cfg_addr_to_targ_lun(c.w, c.flag, c.tbl, &t, &l);
        EXPECT_EQ(t, c.targ) << c.w << " " << c.flag << " " << c.tbl;
        EXPECT_EQ(l, c.lun) << c.w << " " << c.flag << " " << c.tbl;
    }
}

TEST(GrpRead, RecordsOfAPageStayWithinThePage) {
    struct Case {
        int page, pages, total, per, n;
    } cases[] = {
        {0, 3, 30, 12, 12}, {1, 3, 30, 12, 12}, {2, 3, 30, 12, 6},
        {0, 1, 0, 12, 0},
        {0, 1, 500, 12, 12},   // a total beyond one page on the last page: a page at most
        {1, 2, 3, 12, 0},      // fewer records than the earlier pages took
        {0, 2, 65535, 4, 4},
    };
    for (auto &c : cases)
        EXPECT_EQ(cfg_page_records(c.page, c.pages, c.total, c.per), c.n)
            << c.page << "/" << c.pages << " total " << c.total;
}

TEST(GrpRead, RecordDecoding) {
    uint8_t rec[LDEVGRP_REC_LEN] = {};
    memset(rec, 'x', 32);   // a name filling the whole field
    rec[32] = 0x01;
    rec[33] = 0x02;
    rec[34] = 5;
    rec[35] = 2;
    rec[36] = 0x01;
    rec[37] = 0x03;
    ldevgrp_rec_t r = ldevgrp_rec_decode(rec);
    EXPECT_EQ(strlen(r.devname), 32u);
    EXPECT_EQ(r.ldev, 0x102);
    EXPECT_EQ(r.port, 5);
    EXPECT_EQ(r.hostgroup, 2);
    EXPECT_EQ(r.addr, 0x103);

    uint8_t lg[36] = {'L', 'G'};
    lg[32] = 0xFE;
    lg[33] = 3;
    lg[34] = 0x00;
    lg[35] = 0x07;
    cpygrp_ldevg_t g = cpygrp_ldevg_decode(lg);
    EXPECT_STREQ(g.name, "LG");
    EXPECT_EQ(g.mu[0], 0xFE);
    EXPECT_EQ(g.mu[1], 3);
    EXPECT_EQ(bo::get_be16(g.jnl), 7);
}

TEST(GrpRead, PageAndCopyGroupDecoding) {
    uint8_t b[512] = {};
    b[0] = 0x00, b[1] = 0x03, b[16] = 0x00, b[17] = 0x1E;  // three pages, 30 records
    uint8_t *rec = b + 18 + CPYGRP_REC_LEN;                 // the second copy-group record
    memset(rec, 'C', 32);
    memcpy(rec + 32, "LG-A", 4);
    rec[64] = 0xFF;
    memcpy(rec + 68, "LG-B", 4);
    rec[100] = 0x00, rec[101] = 0x02;
    cli_page_t pg = cli_page_decode(b);
    EXPECT_EQ(pg.pages, 3);
    EXPECT_EQ(pg.total, 30);
    EXPECT_EQ(pg.records, b + 18);
    cpygrp_rec_t r = cpygrp_rec_decode(pg.records + CPYGRP_REC_LEN);
    EXPECT_EQ(strlen(r.name), 32u);
    EXPECT_STREQ(r.ldevg[0].name, "LG-A");
    EXPECT_EQ(r.ldevg[0].mu[0], 0xFF);
    EXPECT_STREQ(r.ldevg[1].name, "LG-B");
    EXPECT_EQ(bo::get_be16(r.ldevg[1].mu), 2);
}
