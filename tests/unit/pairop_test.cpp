// The pair-operation module's dispatch: every operation code of the pair
// commands and the takeover sequences, by its number, to its handler and to
// what -iomd makes of it; every other number to no handler (-26).
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "commands/operations/pairop.h"
#include "commands/operations/ppcmdopt.h"
#include "platform/excodes.h"
#include "requests/pairopt.h"

namespace {

using iomd = pairop_iomd_t;

struct Row {
    int code;
    pairop_handler_fn handler;
    iomd with_iomd;
};

// The codes by their numbers, as the commands give them.
const Row kCodes[] = {
    {1, exec_pair_create_resync, iomd::ignored},     // vpcreate
    {2, exec_pair_create_resync, iomd::ignored},     // vpcreate -nocopy
    {24, exec_pair_create_resync, iomd::ignored},    // vpcreate -nocsus
    {3, exec_pair_create_resync, iomd::ignored},     // vpresync, -restore
    {14, exec_pair_create_resync, iomd::ignored},    // vpresync -swapp
    {15, exec_pair_create_resync, iomd::ignored},    // vpresync -swaps
    {5, exec_pair_split, iomd::split},               // vpsplit -P
    {6, exec_pair_split, iomd::split},               // vpsplit, -r
    {7, exec_pair_split, iomd::split},               // vpsplit -rw
    {13, exec_pair_split, iomd::split},              // vpsplit -PT
    {16, exec_pair_split, iomd::split},              // vpsplit -RP
    {17, exec_pair_split, iomd::split},              // vpsplit -RS
    {23, exec_pair_split, iomd::split},              // vpsplit -RB
    {25, exec_pair_split, iomd::split},              // vpsplit -rw -P
    {8, exec_pair_delete, iomd::refused},            // vpsplit -S, -SF, -SFV
    {9, exec_pair_delete, iomd::refused},            // vpsplit -R, -RF, -RFV
    {11, pairop_esusp_split, iomd::ignored},         // vpsplit -E, local copy
    {12, pairop_lrep_split, iomd::ignored},          // vpsplit of a local copy, vpcreate -split
    {101, exec_pair_create_cascade, iomd::ignored},  // the cascaded forms
    {102, exec_pair_create_cascade, iomd::ignored},
    {124, exec_pair_create_cascade, iomd::ignored},
    {103, exec_pair_resync_cascade, iomd::ignored},
    {115, exec_pair_resync_cascade, iomd::ignored},
    {105, exec_pair_split_cascade, iomd::refused},
    {106, exec_pair_split_cascade, iomd::refused},
    {107, exec_pair_split_cascade, iomd::refused},
    {117, exec_pair_split_cascade, iomd::refused},
    {123, exec_pair_split_cascade, iomd::refused},
    {125, exec_pair_split_cascade, iomd::refused},
    {108, exec_pair_delete_cascade, iomd::refused},
    {109, exec_pair_delete_cascade, iomd::refused},
    {112, pairop_lrep_split_casc, iomd::ignored},
};

const Row *expected(int code) {
    for (const Row &r : kCodes)
        if (r.code == code) return &r;
    return nullptr;
}

TEST(PairOp, EveryCodeToItsHandlerAndNoOtherHasOne) {
    std::vector<int> codes = {INT_MIN, -26, INT_MAX};
    for (int c = -2; c <= 130; c++) codes.push_back(c);
    for (int c : codes) {
        const pairop_row_t *row = pairop_row_of(pop_code_t(c));
        const Row *want = expected(c);
        if (!want) {
            EXPECT_EQ(row, nullptr) << "code " << c << " has a handler";
            continue;
        }
        ASSERT_NE(row, nullptr) << "code " << c << " has no handler";
        EXPECT_EQ(row->handler, want->handler) << "code " << c;
        EXPECT_EQ(row->iomd, want->with_iomd) << "code " << c;
    }
}

// A code without a handler ends with -26 (the takeover command's 4 and 10
// among them, -iomd or not); -iomd with a delete or a cascaded split ends
// with -2 before its handler reads anything.
TEST(PairOp, RefusalsBeforeAnyHandler) {
    struct {
        int code;
        bool iomd;
        int rc;
    } cases[] = {
        {0, false, EX_UNWCMD}, {4, false, EX_UNWCMD}, {10, false, EX_UNWCMD}, {10, true, EX_UNWCMD},
        {104, true, EX_UNWCMD}, {8, true, EX_REQARG}, {109, true, EX_REQARG}, {125, true, EX_REQARG},
    };
    for (auto &k : cases) {
        pairopt_t o{};
        o.op_code = pop_code_t(k.code);
        o.flags2 = k.iomd ? uint32_t(POPT2_IOMD) : 0u;
        EXPECT_EQ(exec_pair_operation("vpsplit", &o), k.rc) << k.code << (k.iomd ? " -iomd" : "");
    }
}

}  // namespace
