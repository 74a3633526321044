// The drive requests' pieces that need no array: the layout table of a
// parity group's creation and the blanking of the drive operations'
// passwords in a dumped block.
#include <gtest/gtest.h>

#include <cstring>

#include "access/klivpprc.h"
#include "requests/drivereq.h"

TEST(DriveReq, LayoutTable) {
    struct {
        const char *word;
        int groups, code, drives;
    } cases[] = {
        {"2D2D", 1, 2, 4},   {"2D2D", 2, 4, 4},    {"2D2D", 3, -3, 0},  {"3D1P", 1, 3, 4},   {"6D2P", 1, 6, 8},
        {"7D1P", 2, 14, 8},  {"7D1P", 4, 28, 8},   {"7D1P", 3, -3, 0},  {"14D2P", 1, 15, 16}, {"2D1P", 1, 80, 3},
        {"8D1P", 1, 84, 9},  {"12D2P", 1, 147, 14}, {"3D1P", 2, -3, 0}, {"6d2p", 1, -3, 0},  {"", 1, -3, 0},
    };
    for (auto &c : cases) {
        int drives = 0;
        EXPECT_EQ(pgrp_layout(c.word, c.groups, &drives), c.code) << c.word << " x" << c.groups;
        if (c.code > 0) {
            EXPECT_EQ(drives, c.drives) << c.word;
        }
    }
}

TEST(DriveReq, PasswordsBlankedInDumps) {
    for (int sub : {20, 21}) {
        uint8_t img[512], shown[512];
        memset(img, 0xA5, sizeof img);
        img[0] = (uint8_t)sub;
        img[5] = 245;
        cmdblk_redact(img, sizeof img, shown);
        const int at = 8 + (sub == 20 ? 358 : 20);
        for (int i = 0; i < 8; i++) EXPECT_EQ(shown[at + i], 0) << sub << " " << i;
        EXPECT_EQ(shown[at + 8], 0xA5) << sub;   // the key stays
        EXPECT_EQ(shown[at - 1], 0xA5) << sub;
    }
}
