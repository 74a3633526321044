// The suite's exit-code tables.
#include "driver/exitcode.h"

#include <gtest/gtest.h>

#include <string>

// The table is read by negating the result: -26 is row 26. Results without a row of their own,
// here 0 and everything from -68 down, must end at the unknown error instead of reading past the
// table.
TEST(ExitCodes, RowsOfResults) {
    struct Case {
        int result;
        const char *name;
    } cases[] = {
        {-1, "[EX_COMERR] Can't be communicated with KLIV manager"},
        {-26, "[EX_UNWCMD] Unknown command"},
        {-40, "[EX_EXTCTG] Extended CT group across RAIDs "},
        {-67, "[EX_EMUTYP] Emulation type error."},
        {-68, "[EX_UNWERR] Unknown Error code"},
        {-127, "[EX_UNWERR] Unknown Error code"},
        {-128, "[EX_UNWERR] Unknown Error code"},
        {-200, "[EX_UNWERR] Unknown Error code"},
        {0, "[EX_UNWERR] Unknown Error code"},
    };
    // The whole name line is compared, so the blank at the end of the -40 name counts.
    for (const auto &c : cases) EXPECT_STREQ(ex_name(ex_row(c.result)), c.name) << c.result;
}

TEST(ExitCodes, EveryAdviceHasCauseAndAction) {
    int with_root = 0;
    for (int row = 0; row < EX_TABLE_SIZE; row++) {
        std::string a = ex_advice(row);
        EXPECT_EQ(a.rfind("[Cause ]:", 0), 0u) << row;
        EXPECT_NE(a.find("\n[Action"), std::string::npos) << row;
        EXPECT_EQ(a.back(), '\n') << row;
        // The percent signs are counted one by one because the advice with a log root may hold
        // just its single %s; a second percent sign would ask for an argument nobody passes.
        size_t pct = 0;
        for (size_t i = 0; (i = a.find('%', i)) != std::string::npos; i++) pct++;
        EXPECT_EQ(pct, ex_advice_has_logroot(row) ? 1u : 0u) << row;
        if (ex_advice_has_logroot(row)) {
            EXPECT_NE(a.find("%s"), std::string::npos) << row;
            with_root++;
        }
    }
    // -8, -13, -15, -16, -18, -19, -22, -30 and -35 name the log root.
    EXPECT_EQ(with_root, 9);
    // Nine rows counted above and these nine found true leave no other row with a log root.
    for (int row : {8, 13, 15, 16, 18, 19, 22, 30, 35}) EXPECT_TRUE(ex_advice_has_logroot(row)) << row;
}
