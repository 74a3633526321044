// Port names to port numbers and back.
#include <gtest/gtest.h>

#include <string>

#include "access/portname.h"

namespace {

TEST(PortName, NameToNumber) {
    struct {
        const char *name;
        int no;
    } cases[] = {
        {"CL1-A", 0},        {"CL1-R", 15},          {"CL2-A", 16},         {"CLG-R", 255},
        {"cl1-a", 0},        {"clg-r", 255},         {"CL9-A", 128},        {"CLA-A", 144},
        {"CL1-A1", 0},       {"CL2-A2", 16},         {"CL1-A123", 0},       {"CL1-A-0", 10000},
        {"CL3-B12-5", 60033}, {"CL1-A-0x10", 170000}, {"CL1-A-h3", 40000},  {"CL1-A-010", 110000},
        {"CL1-A-254", 2550000}, {"CL1-A-255", 2560000},
        // Refused forms
        {"CL1-I", -1},       {"CL1-O", -1},          {"CL0-A", -1},         {"CLH-A", -1},
        {"CL1A", -1},        {"CL1-AB", -1},         {"CL1-A-x", -1},       {"CL1-A-3-4", -1},
        {"CL1-A--1", -1},    {"CL1-A--2", -1},       {"CL1-A--20000", -1},  {"CL1-A-", -1},
        {"CL1-A-h", -1},     {"CX1-A", -1},          {"CL1_A", -1},         {"", -1},
        {"CL1-A-99999999999", -1}, {"CL1-A-214748", -1}, {"CL1-A1x", -1},   {"CL1-A- 3", -1},
    };
    for (auto &c : cases) EXPECT_EQ(portname_to_no(c.name), c.no) << c.name;
    EXPECT_EQ(portname_to_no(nullptr), -1);
    // A name longer than the working copy is refused, not overrun.
    EXPECT_EQ(portname_to_no((std::string("CL1-A-1") + std::string(200, '0')).c_str()), -1);
}

// A unit of 0 leaves a blank after the letter unless a group follows, as in 40001 giving CL1-B-3.
TEST(PortName, NumberToName) {
    struct {
        int no, unit;
        const char *name;  // null: refused
    } cases[] = {
        {0, 0, "CL1-A "},      {16, 2, "CL2-A2"},      {40001, 0, "CL1-B-3"},  {10255, 1, "CLG-R1-0"},
        {255, 0, "CLG-R "},    {143, 0, "CL9-R "},     {144, 0, "CLA-A "},      {60033, 12, "CL3-B12-5"},
        {0, 3, "CL1-A3"},      {10000, 0, "CL1-A-0"},   {5, -2, "CL1-F-2"},
        {256, 0, nullptr},     {-1, 0, nullptr},       {9999, 0, nullptr},
        // Text longer than 15 characters is refused.
        {2000000000, 1234567, nullptr},
    };
    for (auto &c : cases) {
        const char *got = portno_to_name(c.no, c.unit);
        if (c.name == nullptr)
            EXPECT_EQ(got, nullptr) << c.no;
        else
            EXPECT_STREQ(got, c.name) << c.no;
    }
}

TEST(PortName, RoundTripOfEveryPortIndex) {
    for (int i = 0; i < 256; i++) {
        // Copying into a string lets the group suffix be appended below; group 7 adds (7 + 1) *
        // 10000.
        std::string n = portno_to_basename(i);
        EXPECT_EQ(portname_to_no(n.c_str()), i) << n;
        EXPECT_EQ(portname_to_no((n + "-7").c_str()), 80000 + i) << n;
    }
}

}  // namespace
