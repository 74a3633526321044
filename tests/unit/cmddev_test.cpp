// Command-device selection: the alternate walk, switching, re-opening,
// klivcmddev, serving units of virtual units, IP command-device names.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/unit.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"

namespace {

// Shared state of the fakes below. The production code takes plain function pointers, so the fakes
// can hold no context of their own; SetUp clears all five before each test, or the order checks
// would see the reads of an earlier one.
std::string g_log;
std::vector<std::string> g_reads;   // device names identified, in order
std::string g_ok;                   // the name whose identification succeeds
std::vector<int> g_released, g_closed;

int capture(const char *t) {
    g_log += t;
    return 1;
}

// Stands in for the identification of a device. Each attempt is logged and makes the entry the
// unit's cur_cmddev, whatever the outcome; only the name in g_ok succeeds, which marks it current
// and ready and gives the unit descriptor 42. Any other name leaves fd at -1 and returns -19.
int fake_read(cmddev_ent_t *e) {
    g_reads.push_back(e->devfile);
    unit_t *u = unit_at(e->unitid);
    u->cur_cmddev = e;
    if (g_ok == e->devfile) {
        e->current = 1;
        e->ready = 0xFF;
        u->fd = 42;
        return 0;
    }
    u->fd = -1;
    return -19;
}
int fake_rel(int idx, const char *) {
    g_released.push_back(idx);
    return 0;
}
// Only records the index and leaves the unit's fd alone, so a descriptor that reads -1 after a
// successful switch was reset by the code under test.
void fake_close(int64_t, int idx) { g_closed.push_back(idx); }

struct Cmddev : ::testing::Test {
    cmddev_hooks_t saved{};
    void SetUp() override {
        cfg_root_init();
        ASSERT_EQ(unit_table_create(2), 0);
        set_cmd_unit_count(2);
        // The previous hooks come back from the call and are kept, so that TearDown can put them
        // back for other tests in the same process.
        saved = cmddev_set_hooks({fake_read, fake_rel, fake_close});
        g_reads.clear();
        g_released.clear();
        g_closed.clear();
        g_ok.clear();
        g_log.clear();
        dg_set_hooks(capture, capture);
    }
    void TearDown() override {
        cmddev_set_hooks(saved);
        dg_set_hooks(nullptr, nullptr);
        unit_table_free();
    }
    // Appends a zeroed entry to the command-device list. The order of the add calls is the order
    // of the walk, so the strings expected from reads() depend on it.
    cmddev_ent_t *add(const char *name, int unit, int current = 0, int ready = 0) {
        auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
        snprintf(e->devfile, sizeof e->devfile, "%s", name);
        e->unitid = unit;
        e->current = current;
        e->ready = static_cast<uint8_t>(ready);
        cmddev_append(e);
        return e;
    }
    static std::string reads() {
        std::string s;
        for (auto &r : g_reads) s += r + " ";
        return s;
    }
};

TEST_F(Cmddev, SwitchWalksAlternatesTwiceAndReportsWhenNoneIsReady) {
    add("A", 0, 1);
    add("X", 1);  // another unit's entry between them is skipped
    add("B", 0);
    add("C", 0);
    EXPECT_EQ(cmddev_switch(0), nullptr);
    // Each alternate gets two attempts before the walk moves on. From A it goes to B and C, wraps
    // once to A, B and C, and gives up at the second end of the list: five visits, ten reads.
    EXPECT_EQ(reads(), "B B C C A A B B C C ");
    EXPECT_NE(g_log.find("No device is ready for receiving command.\n"), std::string::npos);
    // The wrap counter must be back at zero after a failed walk, or the next one would start as if
    // it had already wrapped.
    EXPECT_EQ(unit_at(0)->alt_wraps, 0);
    EXPECT_TRUE(g_released.empty());
}

TEST_F(Cmddev, SwitchToIdentifiedAlternateReleasesAndClosesIt) {
    add("A", 0, 1);
    cmddev_ent_t *b = add("B", 0);
    add("C", 0);
    g_ok = "B";
    unit_at(0)->fd = 7;
    EXPECT_EQ(cmddev_switch(0), b);
    // One read only: the second attempt is made just after a failure, and C is not reached once B
    // answers.
    EXPECT_EQ(reads(), "B ");
    EXPECT_EQ(g_released, std::vector<int>{0});
    EXPECT_EQ(g_closed, std::vector<int>{0});
    // The fake had set fd to 42 while identifying B. That descriptor is not kept: the switch ends
    // with the unit closed.
    EXPECT_EQ(unit_fd_idx(0), -1);        // re-opened by the next request
    EXPECT_EQ(cmddev_find("A")->current, 0);
    EXPECT_EQ(b->current, 1);

    // The next request re-opens the current alternate.
    g_reads.clear();
    EXPECT_EQ(unit_cmddev_fd(0), 42);
    EXPECT_EQ(reads(), "B ");
}

TEST_F(Cmddev, SingleAlternateIsTriedTwiceAfterWrap) {
    add("A", 0, 1);
    EXPECT_EQ(cmddev_switch(0), nullptr);
    // Nothing follows A on the first pass, so its two attempts come after the wrap; the second end
    // of the list stops the walk.
    EXPECT_EQ(reads(), "A A ");
    g_reads.clear();
    EXPECT_EQ(cmddev_switch(5), nullptr);  // not a command-device unit
    EXPECT_TRUE(g_reads.empty());
}

TEST_F(Cmddev, ReopenTriesEachAlternateOnce) {
    add("A", 0, 1);
    cmddev_ent_t *b = add("B", 0);
    g_ok = "B";
    EXPECT_EQ(cmddev_reopen(0), b);
    // Unlike a switch, a re-open begins with the current entry itself and makes one attempt per
    // visit.
    EXPECT_EQ(reads(), "A B ");
    g_reads.clear();
    // Matches no entry, so every identification fails from here on.
    g_ok = "none";
    EXPECT_EQ(cmddev_reopen(0), nullptr);
    EXPECT_EQ(reads(), "B A B ");  // B is current now; wrap to A, then B again
    EXPECT_NE(g_log.find("No device is ready for receiving command.\n"), std::string::npos);
    EXPECT_EQ(unit_cmddev_fd(1), -1);  // a unit without entries
}

TEST_F(Cmddev, NextPrefersCurrentAlternates) {
    cmddev_ent_t *a = add("A", 0);
    cmddev_ent_t *b = add("B", 0);
    cmddev_ent_t *c = add("C", 0, 1);
    // C is chosen ahead of A and B because its current flag is set; from A, the unflagged B is
    // passed over in the same way.
    EXPECT_EQ(cmddev_next(nullptr, 0), c);
    EXPECT_EQ(cmddev_next(a, 0), c);
    EXPECT_EQ(c->current, 1);
    EXPECT_EQ(cmddev_next(c, 0), a);  // wrap: c's flag cleared
    EXPECT_EQ(c->current, 0);
    EXPECT_EQ(unit_at(0)->alt_wraps, 1);
    // With C's flag cleared by the wrap no entry is current, and the walk falls back to plain list
    // order.
    EXPECT_EQ(cmddev_next(a, 0), b);
    EXPECT_EQ(cmddev_next(b, 0), c);
    // The second arrival at the end, with alt_wraps already 1, ends the walk and resets the
    // counter.
    EXPECT_EQ(cmddev_next(c, 0), nullptr);
    EXPECT_EQ(unit_at(0)->alt_wraps, 0);
}

TEST_F(Cmddev, RingAndKlivcmddev) {
    cmddev_ent_t *a = add("A", 0, 1, 0xFF);
    EXPECT_EQ(cmddev_next_ring(a, 0), nullptr);  // the only entry
    cmddev_ent_t *b = add("B", 0);
    cmddev_ent_t *x = add("X", 1);
    cmddev_ent_t *c = add("C", 0);
    // The ring holds one unit's entries only: X lies between B and C in the list but belongs to
    // unit 1. After C it closes on A.
    EXPECT_EQ(cmddev_next_ring(a, 0), b);
    EXPECT_EQ(cmddev_next_ring(c, 0), a);
    EXPECT_EQ(cmddev_next_ring(nullptr, 0), a);
    EXPECT_EQ(cmddev_next_ring(nullptr, 1), x);
    EXPECT_EQ(cmddev_next_ring(nullptr, 2), nullptr);

    unit_at(0)->cur_cmddev = a;
    EXPECT_EQ(klivcmddev(nullptr, 0), a);
    // B and C are not ready, so the walk comes round to A, the current device, and stops there.
    EXPECT_EQ(klivcmddev(a, 0), nullptr);  // no other identified alternate
    c->ready = 0xFF;
    EXPECT_EQ(klivcmddev(a, 0), c);
    EXPECT_EQ(klivcmddev(c, 0), nullptr);  // back at the current one
    EXPECT_EQ(klivcmddev(a, 7), nullptr);

    // A current device outside the ring: the walk is bounded by the entry count.
    unit_at(0)->cur_cmddev = x;
    c->ready = 0;
    a->ready = 0;
    g_log.clear();
    EXPECT_EQ(klivcmddev(a, 0), nullptr);
    EXPECT_NE(g_log.find("klivcmddev: not found a previous open cmddev(ID:0,X).\n"), std::string::npos);
}

TEST_F(Cmddev, ServingUnitChoice) {
    ASSERT_EQ(unit_table_grow(3), 0);
    ebcdic12_encode_to(unit_serial_ref(2), 900);
    // Builds a node with a single vlun entry: the ldev big-endian in bytes 0 and 1, the port in
    // byte 2.
    auto mk = [](int vserial, int server, int ldev, int port) {
        auto *n = static_cast<getsv_node_t *>(calloc(1, sizeof(getsv_node_t)));
        n->vserial = vserial;
        n->server = server;
        n->nvlun = 1;
        n->vlun = static_cast<uint8_t *>(calloc(1, VLUN_ENTRY_LEN));
        bo::put_be16(n->vlun, static_cast<uint32_t>(ldev));
        n->vlun[2] = static_cast<uint8_t>(port);
        return n;
    };
    // Unit 2 has serial 900, so the node of serial 901 must be passed over by getsv_find although
    // it comes first in the server ring. Each node sits on two rings: that of the unit serving it
    // and the server ring of unit 2.
    getsv_node_t *other = mk(901, 1, 5, 1), *n0 = mk(900, 0, 5, 1), *n1 = mk(900, 1, 6, 2);
    getsv_dkc_append(unit_getsv_head(1), other);
    getsv_dkc_append(unit_getsv_head(0), n0);
    getsv_dkc_append(unit_getsv_head(1), n1);
    getsv_server_append(unit_getsv_head(2), other);
    getsv_server_append(unit_getsv_head(2), n0);
    getsv_server_append(unit_getsv_head(2), n1);

    getsv_node_t *cur = nullptr;
    // The result is the index of the serving unit, and -1 for ldev or port means no restriction.
    EXPECT_EQ(getsv_find(2, -1, -1, &cur, nullptr), 0);  // first untried of the serial
    EXPECT_EQ(cur, n0);
    getsv_mark(n0);
    EXPECT_EQ(getsv_marked(n0), 1);
    cur = nullptr;
    EXPECT_EQ(getsv_find(2, -1, -1, &cur, nullptr), 1);
    EXPECT_EQ(cur, n1);
    getsv_mark(n1);
    cur = nullptr;
    EXPECT_EQ(getsv_find(2, -1, -1, &cur, nullptr), 0);  // all tried: pass 2
    EXPECT_EQ(cur, n0);
    getsv_unmark(n0);
    getsv_unmark(n1);
    cur = nullptr;
    EXPECT_EQ(getsv_find(2, 6, -1, &cur, nullptr), 1);
    // Ldev 5 of this serial is on port 1 only; both values must match in the same entry. A failed
    // search leaves cur null.
    EXPECT_EQ(getsv_find(2, 5, 2, &cur, nullptr), -1);
    EXPECT_EQ(cur, nullptr);
    EXPECT_EQ(getsv_find(0, -1, -1, &cur, nullptr), -1);  // empty server ring

    vcmd_ent_t *map = static_cast<vcmd_ent_t *>(calloc(3, sizeof(vcmd_ent_t)));
    map[0] = {1, 0};
    map[1] = {2, 1};
    map[2] = {900, 2};
    unit_set_vmap(map, 3);
    // No serial is compared here: the node of serial 901 comes first and gives unit 1, where
    // getsv_find would pick n0 and unit 0.
    EXPECT_EQ(unit_get_server(2), 1);   // the first node of the server ring
    EXPECT_EQ(unit_get_server(0), -1);
    add("IPCMD-127.0.0.1-31001", 1);
    add("/dev/sdc", 0);
    EXPECT_EQ(unit_is_ipcmd(2), 1);     // through its serving unit
    EXPECT_EQ(unit_is_ipcmd(0), 0);
    EXPECT_EQ(unit_is_ipcmd(-1), 0);
    EXPECT_EQ(unit_is_ipcmd(3), 0);
    // This variant does not go through the serving unit, and unit 2 has no entry of its own.
    EXPECT_EQ(unit_is_ipcmd_idx(2), 0);
}

TEST_F(Cmddev, IpcmdNames) {
    // The device prefix is optional, and the match is case-sensitive.
    struct { const char *name; int ip; } cases[] = {
        {"\\\\.\\IPCMD-192.168.0.1-31001", 1},
        {"IPCMD-10.0.0.1-31001", 1},
        {"\\\\.\\PhysicalDrive3", 0},
        {"ipcmd-10.0.0.1-31001", 0},
        {"", 0},
    };
    for (auto &c : cases) EXPECT_EQ(name_is_ipcmd(c.name), c.ip) << c.name;
    EXPECT_EQ(name_is_ipcmd(nullptr), 0);
}

TEST_F(Cmddev, IpcmdParse) {
    ipv6_load_quiet();
    // Port 0 is refused, even with NONE, which otherwise gives the all-zero IPv4 address.
    EXPECT_EQ(ipcmd_parse("NONE", "0"), nullptr);
    const cfg_saddr_t *sa = ipcmd_parse("NONE", "31001");
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->family, CFG_AF_INET);
    EXPECT_EQ(sa->port, htons(31001));
    EXPECT_EQ(memcmp(sa->addr4, "\0\0\0\0", 4), 0);

    EXPECT_EQ(ipcmd_parse("10.1.2.3", "no-such-service-name"), nullptr);
    // Above 65535; cut to 16 bits it would pass as port 4464.
    EXPECT_EQ(ipcmd_parse("10.1.2.3", "70000"), nullptr);
    sa = ipcmd_parse("10.1.2.3", "domain");  // a service name: its port
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->family, CFG_AF_INET);
    EXPECT_EQ(sa->port, htons(53));
    EXPECT_EQ(sa->addr4[0], 10);
    EXPECT_EQ(sa->addr4[3], 3);
    // Any protocol of the services database counts (ssh is listed for tcp only).
    sa = ipcmd_parse("10.1.2.3", "ssh");
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->port, htons(22));

    sa = ipcmd_parse("NONE6", "34000");
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->family, CFG_AF_INET6);
    EXPECT_EQ(sa->port, htons(34000));

    sa = ipcmd_parse("fe80::1", "34000");
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->family, CFG_AF_INET6);
    EXPECT_EQ(sa->addr6[0], 0xfe);
    EXPECT_EQ(sa->addr6[15], 1);

    // Host names go through the resolver, so this needs localhost to resolve to an IPv4 loopback
    // address on the test machine.
    sa = ipcmd_parse("localhost", "34000");
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->family, CFG_AF_INET);
    EXPECT_EQ(sa->addr4[0], 127);

    // The .invalid domain is reserved and never resolves.
    EXPECT_EQ(ipcmd_parse("no-such-host.invalid", "34000"), nullptr);
}

}  // namespace
