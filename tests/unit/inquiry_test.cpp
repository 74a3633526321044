// Decoding of host-disk inquiry data: standard data, the device
// identification page, the volume identity text of pair replies, the
// command-device mark and the command-device names built from a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cmddevname.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"

namespace {

// Feeds hand-built inquiry data to the decoders and compares serial, LDEV, port and flags, mostly
// through tables of cases. page83 and standard lay out the areas for inq_decode_p83 and
// inq_decode_std, pair-reply text goes to inq_serial_ldev, and the command-device names come from
// a record the test fills itself. Diagnostics pass through the hooks into g_log, which the fixture
// clears before each test, so the page tests can check the wording of a refusal as well as
// silence.
std::string g_log;
// Appends, so a refusal that prints in several pieces can still be searched as one string.
int capture(const char *t) {
    g_log += t;
    return 1;
}

class Inquiry : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        dg_set_hooks(capture, capture);
    }
    // Takes the hooks out again, so that output of later tests in the same binary does not land in
    // g_log.
    void TearDown() override { dg_set_hooks(nullptr, nullptr); }
};

using Bytes = std::vector<uint8_t>;

// A page 0x83 data area: one descriptor whose identifier is id (blank
// padded to idlen) with the port bytes at I[24], I[25].
Bytes page83(const std::string &id, uint8_t b24, uint8_t b25, int idlen = 36) {
    Bytes d(INQ_DATA_LEN, 0);
    d[1] = 0x83;
    // The page length counts the descriptor's four header bytes plus the identifier: 40 for the
    // default 36.
    d[3] = uint8_t(idlen + 4);
    d[4] = 2;
    d[5] = 1;
    d[7] = uint8_t(idlen);
    memset(&d[8], ' ', size_t(idlen));
    memcpy(&d[8], id.data(), id.size());
    // Written after the text, so an id longer than 24 characters would be overwritten here; the
    // longest in the tables has 20. With idlen 19 these two bytes lie beyond the identifier.
    d[8 + 24] = b24;
    d[8 + 25] = b25;
    return d;
}

// A standard data area: vendor, product, additional length and the text at 36.
Bytes standard(const char *vendor, const char *product, int addl, const std::string &at36, const char *ldev = "01FF",
               uint8_t cl = '1', uint8_t pt = 'A') {
    Bytes d(INQ_DATA_LEN, 0);
    // The additional length counts the bytes after byte 4, so the valid data is addl + 5 bytes
    // long. 45 gives 50 bytes and cuts off the port letter at 50; 51 reaches the pair states at 52
    // to 55; 111 also covers 96 to 102; 119 just takes in the host group at 122 and 123.
    d[4] = uint8_t(addl);
    memset(&d[8], ' ', 24);
    memcpy(&d[8], vendor, strlen(vendor));
    memcpy(&d[16], product, strlen(product));
    memcpy(&d[36], at36.data(), at36.size());
    // Four hex digits that follow directly on the eight characters at 36: "01FF" is LDEV 511.
    memcpy(&d[44], ldev, 4);
    d[49] = cl;
    d[50] = pt;
    d[52] = 1; d[53] = 2; d[54] = 3; d[55] = 4;
    // Bytes 96 to 102 become 0x10 to 0x16; the first is expected back as group_hi and the last as
    // ctgid.
    for (int i = 0; i < 7; i++) d[96 + size_t(i)] = uint8_t(0x10 + i);
    d[122] = 0x01;
    d[123] = 0x02;
    return d;
}

// Serial and LDEV are hex or decimal depending on the identifier. "5020A01000FF" gives 2 * 100000
// + 0x0A010 = 240976 and LDEV 0x00FF, while "Y27 12340042" is decimal 1234 and 42. Binary port
// bytes combine as first * 4 + second: 4 and 1 make 17, CL2-B. Characters differ: '1','b' is
// CL1-B, but the digits '1','0' make 0x10, CL2-A.
TEST_F(Inquiry, PageIdentifierRows) {
    struct Case {
        const char *what;
        Bytes d;
        int serial, ldev;
        const char *port;
    } cases[] = {
        {"model 5, 502 + 0A010", page83("KORVANE 5020A01000FF", 0, 0), 240976, 255, "CL1-A"},
        {"OEM model 5", page83("QEL     5000FA0F01FF", 4, 1), 64015, 511, "CL2-B"},
        {"hex row, index 255", page83("KORVANE T17 FA0F0100", 63, 3), 64015, 256, "CLG-R"},
        {"five hex digits", page83("KORVANE T271A2B30010", 0, 1), 107187, 16, "CL1-B"},
        {"identifier without vendor", page83("T17  00064015 00255", '1', 'b'), 64015, 255, "CL1-B"},
        {"decimal row with digit port", page83("KORVANE Y27 12340042", '0', '1'), 1234, 42, "CL1-B"},
        {"eight decimal digits", page83("KORVANE 710001230099", '1', '0'), 71000123, 99, "CL2-A"},
        {"highest LDEV", page83("KORVANE 5000FA0FFEFF", 0, 0), 64015, 65279, "CL1-A"},
    };
    for (auto &c : cases) {
        inqinfo_t r{};
        EXPECT_EQ(inq_decode_p83(c.d.data(), &r, 1), INQ_DEC_OK) << c.what;
        EXPECT_EQ(r.serial, c.serial) << c.what;
        EXPECT_EQ(r.ldev, c.ldev) << c.what;
        EXPECT_STREQ(r.port, c.port) << c.what;
    }
    // Messages were switched on by the last argument, so a successful decode has to print nothing.
    EXPECT_EQ(g_log, "");
}

// The limits meet the accepted rows of the previous table: LDEV 0xFEFF passes and 0xFF00 is
// refused, port index 63 * 4 + 3 = 255 passes and 64 * 4 = 256 is refused. A bad LDEV has a result
// code of its own, apart from the other refusals.
TEST_F(Inquiry, PageRefusals) {
    struct Case {
        const char *what;
        Bytes d;
        inq_decode_t want;
        const char *msg;
    } cases[] = {
        {"LDEV 65280", page83("KORVANE 5000FA0FFF00", 0, 0), INQ_DEC_BADLDEV,
         "This device is reported Invalid LDEV number(65280).\n"},
        {"port index 256", page83("KORVANE 5000FA0F0001", 64, 0), INQ_DEC_REFUSED,
         "This device is reported Invalid port number(256).\n"},
        {"unknown identifier", page83("ACME    5000FA0F0001", 0, 0), INQ_DEC_REFUSED, "This device is NOT supported RAID.\n"},
        {"identifier shorter than 20", page83("KORVANE 5000FA0F", 0, 0, 19), INQ_DEC_REFUSED,
         "This device is NOT supported RAID.\n"},
    };
    for (auto &c : cases) {
        g_log.clear();
        inqinfo_t r{};
        EXPECT_EQ(inq_decode_p83(c.d.data(), &r, 1), c.want) << c.what;
        EXPECT_NE(g_log.find(c.msg), std::string::npos) << c.what << ": " << g_log;
        g_log.clear();
        // The same refusal with the last argument 0 must leave the log empty.
        inq_decode_p83(c.d.data(), &r, 0);
        EXPECT_EQ(g_log, "") << c.what << " (silent)";
    }
}

// INQ_DEC_PAGE means that the standard data did not settle the device: serial and LDEV stay 0 and
// the port empty, though the "no port" row still expects pair states and volume data. Codes are
// read differently here than on the page: "Y27 FA0F" is hex 64015. A blank in "50 0A010" counts as
// zero, giving 40976.
TEST_F(Inquiry, StandardDataForms) {
    struct Case {
        const char *what;
        Bytes d;
        inq_decode_t want;
        int serial, ldev;
        const char *port;
        bool pairs, vol, hg;
    } cases[] = {
        {"model 5, lower-case letter", standard("KORVANE", "EMU-A", 111, "5000FA0F", "01FF", '1', 'a'), INQ_DEC_OK,
         64015, 511, "CL1-A", true, true, false},
        {"model 5 above 100000", standard("KORVANE", "EMU-A", 111, "5020A010"), INQ_DEC_OK, 240976, 511, "CL1-A",
         true, true, false},
        {"model 5 with a blank", standard("KORVANE", "EMU-A", 111, "50 0A010"), INQ_DEC_OK, 40976, 511, "CL1-A",
         true, true, false},
        {"WB00 form", [] {
             // The additional length 155 makes 160 valid bytes, enough to hold the mark placed at
             // 128.
             Bytes d = standard("KORVANE", "EMU-A", 155, "90000123", "007F", '3', 'C');
             memcpy(&d[128], "WB00", 4);
             return d;
         }(),
         INQ_DEC_OK, 90000123, 127, "CL3-C", true, true, true},
        {"seven form", standard("QEL", "EMU-A", 119, "73000042"), INQ_DEC_OK, 73000042, 511, "CL1-A", true, true, true},
        {"Y27 code", standard("KORVANE", "EMU-A", 51, "Y27 FA0F"), INQ_DEC_OK, 64015, 511, "CL1-A", true, false, false},
        {"WN code: no pair states", standard("KORVANE", "EMU-A", 119, "WN  FA0F"), INQ_DEC_OK, 64015, 511, "CL1-A",
         false, false, false},
        {"command device", standard("KORVANE", "EMU-A-CM", 119, "5000FA0F"), INQ_DEC_OK, 64015, 511, "CL1-A", false,
         false, true},
        {"no port: page pass", standard("KORVANE", "EMU-A", 111, "5000FA0F", "01FF", 0, 0), INQ_DEC_PAGE, 0, 0, "",
         true, true, false},
        {"product St...", standard("KORVANE", "StorageX", 111, "5000FA0F"), INQ_DEC_PAGE, 0, 0, "", false, false,
         false},
        {"too short for the port", standard("KORVANE", "EMU-A", 45, "5000FA0F"), INQ_DEC_PAGE, 0, 0, "", false,
         false, false},
        {"unknown code", standard("KORVANE", "EMU-A", 111, "6000FA0F"), INQ_DEC_PAGE, 0, 0, "", false, false,
         false},
    };
    for (auto &c : cases) {
        inqinfo_t r{};
        EXPECT_EQ(inq_decode_std(c.d.data(), &r, 0), c.want) << c.what;
        EXPECT_EQ(r.serial, c.serial) << c.what;
        EXPECT_EQ(r.ldev, c.ldev) << c.what;
        EXPECT_STREQ(r.port, c.port) << c.what;
        // standard plants 1, 2, 3, 4 as pair states, so the first and last show whether the whole
        // set was copied; the comparison also fails when a state appears where none is expected.
        EXPECT_EQ(r.pair_status[0] == 1 && r.pair_status[3] == 4, c.pairs) << c.what;
        EXPECT_EQ(r.volinfo_valid == 1 && r.group_hi == 0x10 && r.ctgid == 0x16, c.vol) << c.what;
        EXPECT_EQ(r.hg_valid == 1 && r.host_group == 0x102, c.hg) << c.what;
        // The vendor keeps its blank padding, so "QEL" also comes back with eight characters, even
        // when the result is INQ_DEC_PAGE.
        EXPECT_EQ(std::string(r.vendor).size(), 8u) << c.what;
    }
}

// "-CM" counts when a blank or the end of the string follows it: "EMU-B-CM X" is marked,
// "EMU-A-CMD" is not, and "CM" without the dash is not. The unpadded strings check that the end is
// respected.
TEST_F(Inquiry, CommandDeviceMark) {
    struct Case {
        const char *product;
        int want;
    } cases[] = {
        {"EMU-A-CM        ", 1}, {"EMU-A           ", 0}, {"EMU-A-CM", 1},      {"EMU-B-CM X      ", 1},
        {"EMU-A-CMD       ", 0}, {"-CM", 1},              {"CM              ", 0}, {"EMU-B-CMX       ", 0},
    };
    for (auto &c : cases) EXPECT_EQ(inq_is_cmddev_product(c.product), c.want) << c.product;
}

TEST_F(Inquiry, PortNames) {
    char out[13];
    struct Case {
        int index;
        const char *name;
    } cases[] = {{0, "CL1-A"}, {17, "CL2-B"}, {8, "CL1-J"}, {13, "CL1-P"}, {255, "CLG-R"}};
    for (auto &c : cases) {
        ASSERT_EQ(inq_port_name(c.index, out), 0);
        EXPECT_STREQ(out, c.name);
    }
    EXPECT_EQ(inq_port_name(256, out), -1);
    EXPECT_EQ(inq_port_name(-1, out), -1);
}

TEST_F(Inquiry, VolumeIdentityText) {
    auto text = [](const std::string &s) {
        // A fixed field of 36 characters padded with blanks and without a terminating null, so the
        // decoder cannot rely on finding a string end.
        Bytes b(36, ' ');
        memcpy(b.data(), s.data(), s.size() < 36 ? s.size() : 36);
        return b;
    };
    struct Case {
        const char *what;
        Bytes t;
        int serial, ldev;
        const char *stext, *ltext;
    } cases[] = {
        {"model 5", text("KORVANE 5020A01000FF"), 240976, 255, "-", "-"},
        {"OEM model 5", text("QEL     5000FA0F01FF"), 64015, 511, "-", "-"},
        {"hex row", text("KORVANE T877FA0F0100"), 64015, 256, "-", "-"},
        {"five hex digits", text("KORVANE T291A2B30010"), 107187, 16, "-", "-"},
        {"decimal, LDEV blank at 18", text("T877 00064015 0255 "), 64015, 255, "-", "-"},
        {"Y37", text("KORVANE Y37 12340042"), 1234, 42, "-", "-"},
        {"nine", text("KORVANE 900001230099"), 90000123, 99, "-", "-"},
        {"virtual, both numbers", text("$-CM $0000FA0F $01FF"), 64015, 511, "-", "-"},
        {"virtual, LDEV text", text("$-CM $0000FA0F  VOLNAME-ABCDEFGH"), 64015, -1, "-", "VOLNAME-ABCDEFGH"},
        {"virtual, serial text", text("$-CM  VSM-ABCDEFGH $0010"), -1, 16, "VSM-ABCDEFGH", "-"},
        {"unknown", text("ACME    1234"), -1, -1, "-", "-"},
        {"bad digit", text("KORVANE T17 FA0G0100"), -1, 256, "-", "-"},
    };
    // In the virtual rows a '$' introduces a hex number, and a blank in its place introduces a
    // name, which is returned through the text pointer while the number becomes -1. The two halves
    // are independent: the bad digit in "FA0G" spoils the serial, yet LDEV 0x0100 is still read as
    // 256.
    for (auto &c : cases) {
        // Starting at 7 shows that -1 is really stored for an unreadable number; the call itself
        // still returns 0.
        int s = 7, l = 7;
        const char *st = nullptr, *lt = nullptr;
        EXPECT_EQ(inq_serial_ldev(c.t.data(), &s, &l, &st, &lt), 0) << c.what;
        EXPECT_EQ(s, c.serial) << c.what;
        EXPECT_EQ(l, c.ldev) << c.what;
        EXPECT_STREQ(st, c.stext) << c.what;
        EXPECT_STREQ(lt, c.ltext) << c.what;
    }
    // all zero: -1, outputs untouched, texts reset to "-"
    Bytes z(36, 0);
    int s = 7, l = 8;
    // Left unset on purpose of the check: the texts must be assigned even on the path that returns
    // -1.
    const char *st, *lt;
    EXPECT_EQ(inq_serial_ldev(z.data(), &s, &l, &st, &lt), -1);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(l, 8);
    EXPECT_STREQ(st, "-");
    EXPECT_STREQ(lt, "-");
}

TEST_F(Inquiry, CommandDeviceNames) {
    inqinfo_t r{};
    r.is_cmddev = 1;
    r.serial = 64015;
    r.ldev = 255;
    strcpy(r.port, "CL1-A");
    char name[64];
    ASSERT_EQ(cmddev_name_of(&r, name, sizeof name), 0);
    EXPECT_STREQ(name, "\\\\.\\CMD-64015-255-CL1-A");
    // The host group is appended only once it is marked valid, which turns the name into the
    // longer form ending in -3.
    r.hg_valid = 1;
    r.host_group = 3;
    ASSERT_EQ(cmddev_name_of(&r, name, sizeof name), 0);
    EXPECT_STREQ(name, "\\\\.\\CMD-64015-255-CL1-A-3");
    char small[10];
    // Ten bytes cannot hold the name, so the call has to fail; name keeps the full text for the
    // matching below.
    EXPECT_EQ(cmddev_name_of(&r, small, sizeof small), -1);

    struct Case {
        const char *given;
        int want;
    } cases[] = {
        {"\\\\.\\CMD-64015-255-CL1-A-3", 1}, {"\\\\.\\cmd-64015-255-cl1-a", 1}, {"\\\\.\\CMD-6401", 1},
        {"\\\\.\\CMD-64015-255", 1},         {"\\\\.\\CMD-64015-25-", 0},        {"\\\\.\\CMD-64015-255-CL1-A-30", 0},
        {"\\\\.\\CMD-64016", 0},
    };
    // A given name matches when it is a leading part of the full name, ignoring case. "CMD-6401"
    // therefore matches although it stops inside the serial, while "25-" differs at its last
    // character and "-30" runs past the end.
    for (auto &c : cases) EXPECT_EQ(cmddev_name_matches(c.given, name), c.want) << c.given;
}

}  // namespace
