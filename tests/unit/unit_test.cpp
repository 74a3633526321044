// Unit table: ID mapping, partitions, identity words, hex text, maxldev
// override, growth for virtual units with re-anchored rings, attribute queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/unit.h"
#include "platform/cmdutil.h"

namespace {

// A fresh configuration root for each test.
void fresh_root() {
    cfg_root_init();
}

struct Units : ::testing::Test {
    vcmd_ent_t *map = nullptr;  // heap: the root releases it when rebuilt
    void SetUp() override {
        fresh_root();
        // Zeroed room for four IDs; the tests below fill at most three. The entry's position is
        // the unit ID, its first value a serial number and its second the index in the unit table.
        map = static_cast<vcmd_ent_t *>(calloc(4, sizeof(vcmd_ent_t)));
        // Three units give four records, indexes 0 to 3, because the table keeps a spare behind
        // the last unit.
        ASSERT_EQ(unit_table_create(3), 0);
        set_cmd_unit_count(3);
    }
    void TearDown() override {
        // unit_set_vmap hands the map to the root, which then releases it itself, so freeing it
        // here as well would be a double free. A test that never set the map still owns it and
        // must free it.
        if (get_cfgroot()->vcmd != map) free(map);
        unit_table_free();
    }
    // The entry is linked into the device list and not freed by the tests. Several entries may
    // name the same unit; current marks the one that the per-unit queries should use.
    cmddev_ent_t *add_ent(const char *name, int unit, int current) {
        auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
        snprintf(e->devfile, sizeof e->devfile, "%s", name);
        e->unitid = unit;
        e->current = current;
        e->port = 255;
        cmddev_append(e);
        return e;
    }
    // Makes an unlinked node: real unit number server has found virtual DKC vserial. The caller
    // appends it to a DKC ring, a server ring or both, since each kind of ring has its own links.
    getsv_node_t *node(int vserial, int server, int maxldev) {
        auto *n = static_cast<getsv_node_t *>(calloc(1, sizeof(getsv_node_t)));
        n->vserial = vserial;
        n->server = server;
        n->maxldev = maxldev;
        return n;
    }
};

TEST_F(Units, InitialValues) {
    unit_t *u = unit_at(3);  // the spare is initialised like the others
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->fd, -1);
    EXPECT_EQ(u->raidtype, 0xFF);
    EXPECT_EQ(u->vendor, 0xFF);
    EXPECT_EQ(u->port_flags[0], -1);
    EXPECT_EQ(u->port_flags[255], -1);
    EXPECT_EQ(unit_server_idx(0), -1);
    EXPECT_EQ(unit_at(4), nullptr);
    EXPECT_EQ(unit_at(-1), nullptr);
    EXPECT_EQ(get_unit_total(), 3);
    EXPECT_EQ(get_unit_count(), 3);
    EXPECT_EQ(get_cfgroot()->units, unit_table());
}

TEST_F(Units, IdMapping) {
    // With no map set, ID and index are the same number and the kind is 0.
    EXPECT_EQ(unitid_to_index(2), 2);
    EXPECT_EQ(unitindex_to_id(2), 2);
    EXPECT_EQ(unit_vkind(2), 0);

    map[0] = {100, 1};
    map[1] = {200, 0};
    // From here ID 0 means index 1 and ID 1 means index 0, and the unit count drops from 3 to the
    // 2 mapped IDs.
    unit_set_vmap(map, 2);
    EXPECT_EQ(get_unit_count(), 2);
    EXPECT_EQ(unitid_to_index(0), 1);
    EXPECT_EQ(unitid_to_index(1), 0);
    EXPECT_EQ(unitid_to_index(2), -1);  // no index at or above the count
    EXPECT_EQ(unitindex_to_id(0), 1);
    // Record 2 still exists, but no map entry points at it, so it has no ID.
    EXPECT_EQ(unitindex_to_id(2), -1);
    EXPECT_EQ(unit_vkind(0), 2);
    // Accessors by ID read the mapped record.
    *unit_maxlun_ref(1) = 77;
    // The reference was taken by index and this getter takes an ID: ID 0 maps to index 1, so both
    // getters read the same 77.
    EXPECT_EQ(unit_get_maxlun(0), 77);
    EXPECT_EQ(unit_get_maxlun_idx(1), 77);
}

TEST_F(Units, PartitionsTable) {
    // Partition p is bit 0x80 >> (p % 8) of byte p / 8, so 9 is 0x40 in byte 1. The bit of
    // partition 0 admits the others too, as 9 and 200 show. A zero flag lifts the check, and 300
    // is refused.
    struct { uint8_t flag, b0, b1; int p; int ok; } cases[] = {
        {1, 0x00, 0x40, 9, 1},
        {1, 0x00, 0x00, 9, 0},
        {1, 0x80, 0x00, 9, 1},
        {1, 0x80, 0x00, 200, 1},
        {0, 0x00, 0x00, 9, 1},
        {1, 0x40, 0x00, 1, 1},
        {1, 0x40, 0x00, 2, 0},
        {1, 0x00, 0x00, 300, 0},
    };
    // No map is set, so ID 1 and index 1 are the same record and both forms must agree.
    for (auto &c : cases) {
        *unit_slprflag_ref(1) = c.flag;
        unit_partmap_idx(1)[0] = c.b0;
        unit_partmap_idx(1)[1] = c.b1;
        EXPECT_EQ(klivslprok(c.p, 1), c.ok) << c.p << " " << int(c.b0) << " " << int(c.b1);
        EXPECT_EQ(klivslprok_idx(c.p, 1), c.ok);
    }
}

TEST_F(Units, IdentityWordsAndHexText) {
    uint8_t w[8] = {0x00, 0x01, 0x01, 0x80, 0x00, 0xFF, 0x00, 0x10};
    memcpy(unit_identw_ref(0), w, 8);
    // The result is the largest of four big-endian 16-bit words: 0x0001, 0x0180, 0x00FF and 0x0010
    // give 0x0180.
    EXPECT_EQ(unit_get_maxval4(0), 0x0180);
    uint8_t w2[8] = {0xFF, 0xFE, 0, 1, 0, 2, 0, 3};
    memcpy(unit_identw_ref(0), w2, 8);
    // A signed comparison would take 0xFFFE for -2 and return 3.
    EXPECT_EQ(unit_get_maxval4(0), 0xFFFE);  // unsigned

    uint8_t b[16] = {0x50, 0x06, 0x0E, 0x80, 0x00, 0x03, 0x03, 0x90,
                     1, 2, 3, 4, 5, 6, 7, 0xAB};
    // In the second argument, bit 0 asks for colons and bit 1 for all 16 bytes instead of the
    // first 8.
    EXPECT_STREQ(unitid_hex(b, 1), "50:06:0e:80:00:03:03:90");
    EXPECT_STREQ(unitid_hex(b, 0), "50060e8000030390");
    EXPECT_STREQ(unitid_hex(b, 2), "50060e80000303900102030405060" "7ab");
    EXPECT_STREQ(unitid_hex(b, 3), "50:06:0e:80:00:03:03:90:01:02:03:04:05:06:07:ab");
    // Only the first byte is 0xFF, the rest are zero, and that is enough for "Unknown". The 8-byte
    // forms pad it to 18 or 26 characters, the 16-byte forms do not.
    uint8_t none[16] = {0xFF};
    EXPECT_EQ(std::string(unitid_hex(none, 0)), "Unknown" + std::string(11, ' '));
    EXPECT_EQ(std::string(unitid_hex(none, 1)), "Unknown" + std::string(19, ' '));
    EXPECT_STREQ(unitid_hex(none, 2), "Unknown");
    EXPECT_STREQ(unitid_hex(none, 3), "Unknown");
}

// Two real units (0, 1) each found virtual DKC 900; unit 1 also found 901.
// The table grows by two virtual records; the DKC rings move with their heads.
TEST_F(Units, GrowReanchorsRingsAndBuildsServerRings) {
    ebcdic12_encode_to(unit_serial_ref(0), 10001);
    ebcdic12_encode_to(unit_serial_ref(1), 10002);
    ebcdic12_encode_to(unit_serial_ref(2), 10003);
    *unit_maxldev_ref(0) = 65280;
    *unit_ssid_table_ref(0) = static_cast<uint8_t *>(calloc(1, UNIT_SSID_TABLE_SIZE));
    getsv_node_t *a = node(900, 0, 512), *b = node(900, 1, 4096), *c = node(901, 1, 0);
    getsv_dkc_append(unit_getsv_head(0), a);
    getsv_dkc_append(unit_getsv_head(1), b);
    getsv_dkc_append(unit_getsv_head(1), c);
    unit_t *old = unit_table();

    // Ring heads lie inside the table, so a moved table would leave the nodes pointing at the old
    // heads unless growing relinks them.
    ASSERT_EQ(unit_table_grow(5), 0);
    EXPECT_NE(unit_table(), old);
    EXPECT_EQ(get_unit_total(), 5);
    EXPECT_EQ(get_cfgroot()->units, unit_table());
    EXPECT_EQ(unit_serial_at(1), 10002);
    for (int i = 0; i < 2; i++) {
        getsv_node_t *h = unit_getsv_head(i);
        int n = 0;
        for (getsv_node_t *x = h->next; x != h; x = x->next, n++) {
            EXPECT_EQ(x->next->prev, x);
            EXPECT_EQ(x->prev->next, x);
        }
        // Unit 0 holds only a; unit 1 holds b and c.
        EXPECT_EQ(n, i == 0 ? 1 : 2);
        EXPECT_EQ(h->prev->next, h);
        EXPECT_EQ(h->snext, h);  // server rings emptied
    }
    EXPECT_EQ(unit_getsv_head(2)->next, unit_getsv_head(2));
    EXPECT_EQ(unit_at(3)->fd, -1);
    EXPECT_EQ(unit_at(5)->raidtype, 0xFF);
    EXPECT_EQ(unit_index_by_vserial(901), 1);
    // Units 0 and 1 both found 900; the lower index is returned.
    EXPECT_EQ(unit_index_by_vserial(900), 0);
    EXPECT_EQ(unit_index_by_vserial(902), -1);
    EXPECT_EQ(unit_index_by_serial(10003), 2);
    // This search reads the records' own serials, and none holds 900 yet.
    EXPECT_EQ(unit_index_by_serial(900), -1);

    // Fill the virtual records as the virtual-unit step does.
    *unit_at(3) = *unit_at(0);
    // The copy above also brought unit 0's ring pointers. Without the reset, an append to head 3
    // would work on unit 0's rings.
    unit_reset_links(3);
    ebcdic12_encode_to(unit_serial_ref(3), 900);
    unit_reset_links(4);
    ebcdic12_encode_to(unit_serial_ref(4), 901);
    // The nodes stay in their DKC rings while they join a server ring. Virtual unit 900 thus gets
    // a and b, and 901 gets c.
    getsv_server_append(unit_getsv_head(3), a);
    getsv_server_append(unit_getsv_head(3), b);
    getsv_server_append(unit_getsv_head(4), c);
    unit_getsv_head(3)->maxldev = 512;
    // The first node of the server ring decides: a names unit 0, and c below names unit 1.
    EXPECT_EQ(unit_server_idx(3), 0);
    EXPECT_EQ(unit_server_idx(4), 1);

    map[0] = {10001, 0};
    map[1] = {900, 3};
    map[2] = {901, 4};
    unit_set_vmap(map, 3);
    // ID 1 leads to index 3, a virtual record, hence kind 1; a real unit reached through a map is
    // kind 2.
    EXPECT_EQ(unit_vkind(1), 1);
    EXPECT_EQ(unit_vkind(0), 2);
    EXPECT_EQ(unit_get_maxldev(1), 512);          // the override
    EXPECT_EQ(unit_get_maxldev_idx(3), 65280);    // the copied record's own
    EXPECT_EQ(unit_get_serial(1), 900);
    *unit_vseqnum_ref(0) = 42;
    *unit_vseqnum_ref(3) = 7;
    EXPECT_EQ(unit_get_vseqnum(1), 42);  // of the serving unit
    // unit_table_free (TearDown) frees the shared SSID table once.
}

TEST_F(Units, AttributeQueriesFollowCurrentDevice) {
    cmddev_ent_t *a = add_ent("/dev/sda", 0, 0);
    cmddev_ent_t *b = add_ent("/dev/sdb", 0, 1);
    a->attr80 = 1;
    b->attr10 = 1;
    b->attr40 = 1;
    EXPECT_EQ(unit_is_protect(0), 0);   // b is current
    EXPECT_EQ(unit_cmddev_attr10(0), 1);
    EXPECT_EQ(unit_cmddev_attr40(0), 1);
    b->current = 0;
    EXPECT_EQ(unit_is_protect(0), 1);   // none current: the first
    EXPECT_EQ(unit_cmddev_attr10_idx(0), 0);
    // For a unit without devices the index form answers -1, while the ID form below answers 0.
    EXPECT_EQ(unit_cmddev_attr10_idx(1), -1);
    EXPECT_EQ(unit_cmddev_attr10(1), 0);
    EXPECT_EQ(unit_is_protect(-1), 0);

    EXPECT_EQ(cmddev_unit("/dev/sdb"), 0);
    EXPECT_EQ(cmddev_unit("/dev/none"), -1);
    EXPECT_EQ(cmddev_get_alpa("/dev/none"), 255);
    *cmddev_alpa_ref("/dev/sda") = 0xE8;
    EXPECT_EQ(cmddev_get_alpa("/dev/sda"), 0xE8);
    *cmddev_ready_ref("/dev/sda") = 0xFF;
    // The byte must come back as 255, not sign-extended to -1.
    EXPECT_EQ(cmddev_get_ready("/dev/sda"), 0xFF);
    EXPECT_EQ(cmddev_get_protect("/dev/sda"), 1);
    EXPECT_EQ(cmddev_attr20_ref("/dev/none"), nullptr);

    EXPECT_EQ(unit_cur_cmddev_id(0), nullptr);
    *unit_cur_cmddev_ref(0) = b;
    // This pointer is separate from the current flag, which is 0 on b by now.
    EXPECT_STREQ(unit_cur_cmddev_id(0), "/dev/sdb");
}

TEST_F(Units, VirtualUnitWithoutServerHasNoDescriptor) {
    // Adds record 3, whose server ring stays empty, so no real unit can lend it a descriptor or a
    // sequence number.
    ASSERT_EQ(unit_table_grow(4), 0);
    map[0] = {1, 0};
    map[1] = {2, 3};
    unit_set_vmap(map, 2);
    unit_set_fd(0, 5);
    EXPECT_EQ(unit_cmddev_fd(0), 5);
    EXPECT_EQ(unit_cmddev_fd(1), -1);
    EXPECT_EQ(unit_get_vseqnum(1), -1);
    // The test never opened descriptor 5, so the record goes back to -1 before the table is freed.
    unit_set_fd(0, -1);
}

}  // namespace
