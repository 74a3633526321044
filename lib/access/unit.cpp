// Unit table: records, counts, ID mapping, accessors and server rings.
#include "access/unit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/pairstat.h"

namespace {

// The table holds g_total + 1 records: indexes 0 to g_total - 1 are units, and index g_total is a
// spare that unit_at also hands out. root()->units mirrors this pointer, so whatever replaces or
// frees the table must update both.
unit_t *g_units = nullptr;  // total + 1 records
int g_total = 0;

cfg_root_t *root() { return get_cfgroot(); }

// Both the pointer and a positive count are needed. Without a map a unit ID is the table index
// itself, and no record counts as virtual.
bool has_map() {
    const cfg_root_t *r = root();
    return r->vcmd != nullptr && r->vcmd_count > 0;
}

unit_t *rec_idx(int idx) { return unit_at(idx); }
unit_t *rec_id(int id) { return unit_at(unitid_to_index(id)); }

// Virtual unit (appended behind the command-device units, only with a map).
bool is_virtual_idx(int idx) { return has_map() && idx >= get_cmd_unit_count(); }

}  // namespace

// Resolves an ID to the record that does its I/O: a command-device unit serves itself, a virtual
// one is replaced by the first node on its server ring. An unknown ID returns null and leaves
// out_idx untouched, while a virtual unit with no server returns null after storing -1 there.
unit_t *unit_serving(int id, int *out_idx) {
    int idx = unitid_to_index(id);
    if (!unit_at(idx)) return nullptr;
    if (is_virtual_idx(idx)) idx = unit_server_idx(idx);
    if (out_idx) *out_idx = idx;
    return unit_at(idx);
}

namespace {

// Walks only the next links. A node may also hang on another unit's server ring through snext, but
// it belongs to this ring and is freed from here alone. The head is embedded in the record and is
// not freed; resetting it afterwards leaves an empty ring, so a second call finds nothing to free.
void free_nodes(unit_t *u) {
    getsv_node_t *head = &u->getsv;
    getsv_node_t *n = head->next;
    while (n && n != head) {
        getsv_node_t *nx = n->next;
        std::free(n->vlun);
        std::free(n);
        n = nx;
    }
    getsv_ring_init(head);
}

}  // namespace

// ---- Rings -----------------------------------------------------------------

void getsv_ring_init(getsv_node_t *h) {
    // One node carries two independent circular lists: next/prev for a unit's virtual DKCs,
    // snext/sprev for the servers of a virtual unit. A head that points to itself is an empty
    // ring.
    h->next = h->prev = h;
    h->snext = h->sprev = h;
}

// Links n just before the head, so a walk along next meets nodes in the order they were added. The
// head must have gone through getsv_ring_init: on an empty ring h->prev is h itself, which makes
// h->prev->next the head's own next.
void getsv_dkc_append(getsv_node_t *h, getsv_node_t *n) {
    n->prev = h->prev;
    n->next = h;
    h->prev->next = n;
    h->prev = n;
}

// Uses only the s links, so a node can stay on its DKC ring meanwhile. Order matters here:
// unit_server_idx takes the first node appended.
void getsv_server_append(getsv_node_t *h, getsv_node_t *n) {
    n->sprev = h->sprev;
    n->snext = h;
    h->sprev->snext = n;
    h->sprev = n;
}

// The head lies inside the record, so this pointer goes stale once the table is grown or freed.
getsv_node_t *unit_getsv_head(int idx) {
    unit_t *u = rec_idx(idx);
    return u ? &u->getsv : nullptr;
}

// ---- Table life ---------------------------------------------------------------

void unit_init(unit_t *u) {
    // Clearing comes first because the defaults below are not zero. The ring must be set up last:
    // walks such as the one in unit_index_by_vserial stop at the head and do not test for null
    // links.
    std::memset(u, 0, sizeof *u);
    u->fd = UNIT_FD_CLOSED;
    for (auto &f : u->port_flags) f = -1;
    u->raidtype = UNIT_RAIDTYPE_UNKNOWN;
    u->vendor = UNIT_VENDOR_UNKNOWN;
    getsv_ring_init(&u->getsv);
}

// The loop runs up to and including g_total so that the spare record is released too. Calling it
// with no table is fine and just clears the globals.
void unit_table_free() {
    if (g_units) {
        for (int i = 0; i <= g_total; i++) {
            unit_t *u = &g_units[i];
            free_nodes(u);
            // Appended virtual records start as copies of real ones and share
            // their SSID table: free each buffer once.
            bool shared = false;
            // Compares with the pointers of lower records, which keep their value after the buffer
            // is freed. If records 0 and 3 share a table, pass 0 frees it and pass 3 finds the
            // match at j = 0; clearing the field in pass 0 would lose that match and free the
            // buffer twice.
            for (int j = 0; j < i && u->ssid_table; j++)
                if (g_units[j].ssid_table == u->ssid_table) shared = true;
            if (!shared) std::free(u->ssid_table);
        }
        std::free(g_units);
    }
    g_units = nullptr;
    g_total = 0;
    root()->units = nullptr;
}

// A negative count is taken as 0, which still yields the spare record. The old table is dropped
// before the allocation, so after EX_ENOMEM there is no table at all.
int unit_table_create(int ncmd) {
    if (ncmd < 0) ncmd = 0;
    unit_table_free();
    auto *t = static_cast<unit_t *>(std::calloc(static_cast<size_t>(ncmd) + 1, sizeof(unit_t)));
    if (!t) return EX_ENOMEM;
    for (int i = 0; i <= ncmd; i++) unit_init(&t[i]);
    g_units = t;
    g_total = ncmd;
    root()->units = t;
    return 0;
}

// Moves the records to a larger array. The new array is allocated before the old one is touched,
// so a failure leaves the table as it was; a smaller total is refused with the same EX_ENOMEM. On
// success each record pointer, unit_ref_t and ring head obtained earlier is stale, and the server
// rings are empty until the caller fills them again.
int unit_table_grow(int new_total) {
    int n = g_total;
    if (new_total < n) return EX_ENOMEM;
    auto *t = static_cast<unit_t *>(std::calloc(static_cast<size_t>(new_total) + 1, sizeof(unit_t)));
    if (!t) return EX_ENOMEM;
    for (int i = 0; i <= new_total; i++) unit_init(&t[i]);
    for (int i = 0; i < n && g_units; i++) {
        unit_t *o = &g_units[i];
        unit_t *u = &t[i];
        *u = *o;
        // The struct copy brought over links that still refer to the head in the old array, which
        // is about to be freed. An empty ring must therefore be pointed at the new head
        // explicitly.
        getsv_node_t *oh = &o->getsv, *nh = &u->getsv;
        // The ring of virtual DKCs moves with its head.
        if (oh->next == oh) {
            nh->next = nh->prev = nh;
        } else {
            // The nodes themselves stay where they are; only the first node's prev and the last
            // node's next named the old head.
            nh->next->prev = nh;
            nh->prev->next = nh;
            // The server rings are rebuilt by the caller: detach the nodes.
            for (getsv_node_t *x = nh->next; x != nh; x = x->next) x->snext = x->sprev = nullptr;
        }
        nh->snext = nh->sprev = nh;
    }
    // Nodes of records below n now belong to the new array, so only the records from n up give
    // theirs back.
    if (g_units) {
        // The spare and any records at or above n are not carried over.
        for (int i = n; i <= g_total; i++) free_nodes(&g_units[i]);
        std::free(g_units);
    }
    g_units = t;
    g_total = new_total;
    root()->units = t;
    return 0;
}

unit_t *unit_table() { return g_units; }

// Index g_total is accepted on purpose: with two units, 0 and 1 are units and 2 is the spare. The
// accessors below rely on this check for bad indexes, including the -1 that a failed ID lookup
// yields.
unit_t *unit_at(int idx) {
    if (!g_units || idx < 0 || idx > g_total) return nullptr;
    return &g_units[idx];
}

// idx is kept even when it names no record, so callers must test rec. The reference holds a raw
// pointer and does not survive a grow or free of the table.
unit_ref_t unit_ref_idx(int idx) {
    unit_ref_t r;
    r.idx = idx;
    r.rec = unit_at(idx);
    return r;
}

unit_ref_t unit_ref_id(int id) { return unit_ref_idx(unitid_to_index(id)); }

// ---- Counts --------------------------------------------------------------------

int get_unit_count() { return has_map() ? root()->vcmd_count : g_total; }
// Units that have command devices come first in the table; with a map, indexes from this count
// upwards are virtual.
int get_cmd_unit_count() { return root()->cmd_unit_count; }
// Number of records without the spare. With a map it can differ from get_unit_count, which then
// counts IDs.
int get_unit_total() { return g_total; }
void set_cmd_unit_count(int n) { root()->cmd_unit_count = n; }

// The array is referenced, not copied, so it must outlive its use here. A null map or a count of 0
// or less removes the map and brings back ID equal to index.
void unit_set_vmap(vcmd_ent_t *map, int count) {
    cfg_root_t *r = root();
    if (!map || count <= 0) {
        r->vcmd = nullptr;
        r->vcmd_count = 0;
    } else {
        r->vcmd = map;
        r->vcmd_count = count;
    }
}

int get_vmap_count() { return has_map() ? root()->vcmd_count : 0; }

// ---- Mapping ---------------------------------------------------------------------

int unitid_to_index(int id) {
    if (!has_map()) return id;
    const cfg_root_t *r = root();
    if (id < 0 || id >= r->vcmd_count) return -1;
    return r->vcmd[id].index;
}

// Reverse lookup by linear search; if several IDs share an index, the lowest one is returned.
int unitindex_to_id(int idx) {
    if (!has_map()) return idx;
    const cfg_root_t *r = root();
    for (int i = 0; i < r->vcmd_count; i++)
        if (r->vcmd[i].index == idx) return i;
    return -1;
}

// Returns 0 without a map, 2 for a command-device unit and 1 for a virtual one. With two
// command-device units, an ID mapped to index 1 gives 2 and one mapped to index 2 gives 1.
int unit_vkind(int id) {
    if (!has_map()) return 0;
    return unitid_to_index(id) < get_cmd_unit_count() ? 2 : 1;
}

// The result is a table index, not an ID. It is -1 when the record does not exist or its server
// ring is empty.
int unit_server_idx(int idx) {
    unit_t *u = rec_idx(idx);
    if (!u || u->getsv.snext == &u->getsv) return -1;
    return u->getsv.snext->server;
}

// Empties the rings without freeing any node. That suits a record that began as a copy, whose
// links lead to nodes another record owns; a record's own nodes would be lost.
void unit_reset_links(int idx) {
    unit_t *u = rec_idx(idx);
    if (!u) return;
    u->fd = UNIT_FD_CLOSED;
    u->cur_cmddev = nullptr;
    getsv_ring_init(&u->getsv);
}

// Covers only command-device units, and the second bound keeps the search off the spare when the
// configured count exceeds the table.
int unit_index_by_serial(int serial) {
    for (int i = 0; i < get_cmd_unit_count() && i < g_total; i++)
        if (unit_serial_at(i) == serial) return i;
    return -1;
}

// Looks through the virtual DKCs on each command-device unit's ring and returns the index of the
// unit that holds the serial, not of a virtual record.
int unit_index_by_vserial(int vserial) {
    for (int i = 0; i < get_cmd_unit_count() && i < g_total; i++) {
        getsv_node_t *h = &g_units[i].getsv;
        for (getsv_node_t *n = h->next; n != h; n = n->next)
            if (n->vserial == vserial) return i;
    }
    return -1;
}

// ---- Field accessors ------------------------------------------------------------------

#define UNIT_GET_ID(name, field) \
    int name(int id) { unit_t *u = rec_id(id); return u ? u->field : 0; }
// Takes a table index and skips the ID map. A missing record reads as 0, the same as a stored 0,
// and a virtual unit yields its own record's value rather than its server's.
#define UNIT_GET_IDX(name, field) \
    int name(int idx) { unit_t *u = rec_idx(idx); return u ? u->field : 0; }
// Gives a writable pointer into the record, or null; do not keep it across a grow or free of the
// table.
#define UNIT_REF(name, type, field) \
    type *name(int idx) { unit_t *u = rec_idx(idx); return u ? &u->field : nullptr; }
// For array fields: the array decays to a pointer to its first element, where UNIT_REF would give
// a pointer to the whole array.
#define UNIT_ARR(name, type, field) \
    type *name(int idx) { unit_t *u = rec_idx(idx); return u ? static_cast<type *>(u->field) : nullptr; }

// The ID getters for maxldev and vseqnum are absent from this list because they need more than a
// field read and are written out below.
UNIT_ARR(unit_serial_ref, uint8_t, serial)
UNIT_GET_IDX(unit_get_maxldev_idx, maxldev)
UNIT_REF(unit_maxldev_ref, int32_t, maxldev)
UNIT_GET_IDX(unit_get_unitnum_idx, unitnum)
UNIT_REF(unit_unitnum_ref, int32_t, unitnum)
UNIT_ARR(unit_microver_ref, uint8_t, microver)
UNIT_GET_ID(unit_get_cachemb, cache_mb)
UNIT_REF(unit_cachemb_ref, int32_t, cache_mb)
UNIT_ARR(unit_identw_ref, uint8_t, ident_words)
UNIT_ARR(unit_raidver_ref, uint8_t, raidver)
UNIT_GET_ID(unit_get_cmdlba, cmd_lba)
UNIT_GET_IDX(unit_get_cmdlba_idx, cmd_lba)
UNIT_REF(unit_cmdlba_ref, int32_t, cmd_lba)
UNIT_GET_ID(unit_get_maxkliv, maxkliv)
UNIT_GET_IDX(unit_get_maxkliv_idx, maxkliv)
UNIT_REF(unit_maxkliv_ref, int32_t, maxkliv)
UNIT_GET_ID(unit_get_maxlrep, maxlrep)
UNIT_GET_IDX(unit_get_maxlrep_idx, maxlrep)
UNIT_REF(unit_maxlrep_ref, int32_t, maxlrep)
UNIT_GET_ID(unit_get_maxlun, maxlun)
UNIT_GET_IDX(unit_get_maxlun_idx, maxlun)
UNIT_REF(unit_maxlun_ref, int32_t, maxlun)
UNIT_GET_ID(unit_get_maxctg, maxctg)
UNIT_GET_IDX(unit_get_maxctg_idx, maxctg)
UNIT_REF(unit_maxctg_ref, int32_t, maxctg)
UNIT_GET_ID(unit_get_raidtype, raidtype)
UNIT_GET_IDX(unit_get_raidtype_idx, raidtype)
UNIT_REF(unit_raidtype_ref, int32_t, raidtype)
UNIT_GET_ID(unit_get_fmt3, fmt3)
UNIT_REF(unit_fmt3_ref, int32_t, fmt3)
UNIT_GET_ID(unit_get_maxjnlg, maxjnlg)
UNIT_GET_IDX(unit_get_maxjnlg_idx, maxjnlg)
UNIT_REF(unit_maxjnlg_ref, int32_t, maxjnlg)
UNIT_GET_ID(unit_get_limit2, limit2)
UNIT_GET_IDX(unit_get_limit2_idx, limit2)
UNIT_REF(unit_limit2_ref, int32_t, limit2)
UNIT_GET_ID(unit_get_gen, gen)
UNIT_GET_IDX(unit_get_gen_idx, gen)
UNIT_REF(unit_gen_ref, int32_t, gen)
UNIT_GET_ID(unit_get_limit3, limit3)
UNIT_REF(unit_limit3_ref, int32_t, limit3)
UNIT_GET_ID(unit_get_limit4, limit4)
UNIT_REF(unit_limit4_ref, int32_t, limit4)
UNIT_GET_IDX(unit_get_vendor_idx, vendor)
UNIT_REF(unit_vendor_ref, uint8_t, vendor)
UNIT_GET_ID(unit_get_edition, edition)
UNIT_REF(unit_edition_ref, uint8_t, edition)
UNIT_REF(unit_cur_cmddev_ref, cmddev_ent_t *, cur_cmddev)
UNIT_GET_ID(unit_get_mixport, mixport)
UNIT_GET_IDX(unit_get_mixport_idx, mixport)
UNIT_REF(unit_mixport_ref, uint8_t, mixport)
UNIT_GET_ID(unit_get_slprflag, slprflag)
UNIT_GET_IDX(unit_get_slprflag_idx, slprflag)
UNIT_REF(unit_slprflag_ref, uint8_t, slprflag)
UNIT_ARR(unit_partmap_idx, uint8_t, slpr_map)
UNIT_GET_ID(unit_get_usedinst, usedinst)
UNIT_GET_IDX(unit_get_usedinst_idx, usedinst)
UNIT_REF(unit_usedinst_ref, int32_t, usedinst)
UNIT_GET_ID(unit_get_attachinst, attachinst)
UNIT_GET_IDX(unit_get_attachinst_idx, attachinst)
UNIT_REF(unit_attachinst_ref, int32_t, attachinst)
UNIT_GET_ID(unit_get_sameinst, sameinst)
UNIT_GET_IDX(unit_get_sameinst_idx, sameinst)
UNIT_REF(unit_sameinst_ref, int32_t, sameinst)
UNIT_ARR(unit_wwn_idx, uint8_t, wwn)
UNIT_GET_ID(unit_get_identbyte, identbyte)
UNIT_REF(unit_identbyte_ref, uint8_t, identbyte)
UNIT_GET_ID(unit_get_resvword, resvword)
UNIT_REF(unit_resvword_ref, uint16_t, resvword)
UNIT_GET_IDX(unit_get_vseqnum_idx, vseqnum)
UNIT_REF(unit_vseqnum_ref, int32_t, vseqnum)
UNIT_ARR(unit_sysid_idx, char, sysid)
wire_block<UNIT_TESTBLK_LEN> *unit_testblk_idx(int idx) {
    unit_t *u = rec_idx(idx);
    return u ? std::addressof(u->testblk) : nullptr;
}
UNIT_REF(unit_alt_wraps_ref, int32_t, alt_wraps)
UNIT_ARR(unit_port_flags_idx, int16_t, port_flags)
UNIT_REF(unit_vdkc_count_ref, int32_t, vdkc_count)
UNIT_REF(unit_ssid_table_ref, uint8_t *, ssid_table)

uint8_t *unit_ssid_table_idx(int idx) {
    unit_t *u = rec_idx(idx);
    return u ? u->ssid_table : nullptr;
}

// A non-zero limit on the ring head overrides the record's own: head 0 and record 4096 give 4096,
// head 8192 gives 8192. unit_get_maxldev_idx does not apply this override.
int unit_get_maxldev(int id) {
    unit_t *u = rec_id(id);
    if (!u) return 0;
    return u->getsv.maxldev != 0 ? u->getsv.maxldev : u->maxldev;
}

const uint8_t *unit_get_microver(int id) {
    unit_t *u = rec_id(id);
    return u ? u->microver : nullptr;
}

const uint8_t *unit_get_identw(int id) {
    unit_t *u = rec_id(id);
    return u ? u->ident_words : nullptr;
}

// Largest of the four big-endian words in ident_words: bytes 00 10 00 40 00 20 00 00 give 64. A
// missing unit gives 0.
int unit_get_maxval4(int id) {
    const uint8_t *w = unit_get_identw(id);
    if (!w) return 0;
    int m = 0;
    for (int i = 0; i < 4; i++)
        if (bo::get_be16(w + 2 * i) > m) m = bo::get_be16(w + 2 * i);
    return m;
}

const uint8_t *unit_get_raidver(int id) {
    unit_t *u = rec_id(id);
    return u ? u->raidver : nullptr;
}

uint8_t *unit_raidver(int id) {
    unit_t *u = rec_id(id);
    return u ? u->raidver : nullptr;
}

// A missing record looks the same as a closed unit.
int64_t unit_fd_idx(int idx) {
    unit_t *u = rec_idx(idx);
    return u ? u->fd : UNIT_FD_CLOSED;
}

// Only stores the value: a descriptor held before is not closed, and an index without a record is
// ignored, so the caller still owns the descriptor.
void unit_set_fd(int idx, int64_t fd) {
    if (unit_t *u = rec_idx(idx)) u->fd = fd;
}

// Null means either no such unit or no current command device. The string belongs to the
// command-device entry.
const char *unit_cur_cmddev(int idx) {
    unit_t *u = rec_idx(idx);
    return (u && u->cur_cmddev) ? u->cur_cmddev->devfile : nullptr;
}

const char *unit_cur_cmddev_id(int id) { return unit_cur_cmddev(unitid_to_index(id)); }

uint8_t *unit_get_partmap(int id) {
    unit_t *u = rec_id(id);
    return u ? u->slpr_map : nullptr;
}

// A virtual unit reports the number of the unit that serves it, since I/O goes there. -1 means no
// such unit or no server, unlike unit_get_vseqnum_idx, which reads the record itself and gives 0
// when there is none.
int unit_get_vseqnum(int id) {
    int idx = unitid_to_index(id);
    if (!rec_idx(idx)) return -1;
    if (is_virtual_idx(idx)) {
        unit_t *s = rec_idx(unit_server_idx(idx));
        return s ? s->vseqnum : -1;
    }
    return rec_idx(idx)->vseqnum;
}

const char *unit_get_sysid(int id) {
    unit_t *u = rec_id(id);
    return u ? u->sysid : nullptr;
}

// ---- Partitions ------------------------------------------------------------------------

bool unit_ref_t::slpr_ok(int p) const {
    const unit_t *u = rec;
    if (!u) return false;
    // With the flag at 0 the partition map is not consulted and any partition passes.
    if (u->slprflag == 0) return true;
    // Tested before the range check, so a unit with this bit set accepts even a partition number
    // outside the map.
    if (bo::bit_msb(u->slpr_map, 0)) return true;   // partition 0: every partition
    // Keeps the lookup below inside the UNIT_SLPR_MAP_LEN bytes of the map.
    if (p < 0 || p >= UNIT_SLPR_MAP_LEN * 8) return false;
    return bo::bit_msb(u->slpr_map, p);
}

int klivslprok_idx(int p, int idx) { return unit_ref_idx(idx).slpr_ok(p) ? 1 : 0; }

int klivslprok(int p, int id) { return klivslprok_idx(p, unitid_to_index(id)); }

// ---- Command-device entries -----------------------------------------------------------------

int cmddev_unit(const char *name) {
    cmddev_ent_t *e = name ? cmddev_find(name) : nullptr;
    return e ? e->unitid : -1;
}

int cmddev_get_protect(const char *name) {
    cmddev_ent_t *e = name ? cmddev_find(name) : nullptr;
    return e ? e->attr80 : 0;
}

// Yields a writable pointer into the entry, null for a null or unknown name.
#define CMDDEV_REF(fn, type, field) \
    type *fn(const char *name) { cmddev_ent_t *e = name ? cmddev_find(name) : nullptr; \
                                 return e ? &e->field : nullptr; }
CMDDEV_REF(cmddev_attr80_ref, int32_t, attr80)
CMDDEV_REF(cmddev_attr40_ref, int32_t, attr40)
CMDDEV_REF(cmddev_attr20_ref, int32_t, attr20)
CMDDEV_REF(cmddev_attr10_ref, int32_t, attr10)
CMDDEV_REF(cmddev_ready_ref, uint8_t, ready)
CMDDEV_REF(cmddev_alpa_ref, uint8_t, alpa)

int cmddev_get_ready(const char *name) {
    cmddev_ent_t *e = name ? cmddev_find(name) : nullptr;
    return e ? e->ready : 0;
}

int cmddev_get_alpa(const char *name) {
    cmddev_ent_t *e = name ? cmddev_find(name) : nullptr;
    // An unknown name gives 255 here, not the 0 that cmddev_get_ready returns.
    return e ? e->alpa : 255;
}

// ---- Text -----------------------------------------------------------------------------------

const char *unitid_hex(const uint8_t *bytes, int kind) {
    // The buffer is shared by all calls, so a result must be used or copied before the next one;
    // two calls in one printf would show the same text. The longest form, 16 bytes with colons,
    // takes 47 characters and a NUL.
    static char buf[16 * 3 + 1];
    // Kinds 2 and 3 print 16 bytes, others 8. An odd kind puts colons between the bytes, so 50 06
    // 0e starts as 50:06:0e instead of 50060e.
    int n = (kind == 2 || kind == 3) ? 16 : 8;
    if (!bytes || getldev_id_none(bytes)) {
        if (kind == 0) return "Unknown           ";
        if (kind == 1) return "Unknown                   ";
        return "Unknown";
    }
    bool colon = (kind & 1) != 0;
    size_t pos = 0;
    for (int i = 0; i < n; i++) {
        pos += std::snprintf(buf + pos, sizeof buf - pos, (colon && i) ? ":%02x" : "%02x", bytes[i]);
    }
    return buf;
}

// unit is an ID, not an index; an unknown one is computed as generation 0.
int calc_port_index(int port, int unit) { return calc_port_index_gen(port, unit_get_gen(unit)); }

int unit_serial_at(int idx) {
    const uint8_t *s = unit_serial_ref(idx);
    return s ? ebcdic12_decode(s) : -1;
}

int unit_get_serial(int id) { return unit_serial_at(unitid_to_index(id)); }

// Each SSID covers a run of unitnum LDEVs, and the table holds big-endian 16-bit entries. With 64
// LDEVs per SSID, LDEV 130 falls in entry 2, bytes 4 and 5. A result of 0 means no SSID is known.
int unit_ldev_ssid(int ldev, int id) {
    int idx = unitid_to_index(id);
    if (dg_tracing()) dg_trace(7, 510, 511, "ldev = %d\n", ldev);
    const uint8_t *tbl = unit_ssid_table_idx(idx);
    int per = unit_get_unitnum_idx(idx);
    // The test on per also guards the division below against zero.
    if (tbl == nullptr || per <= 0) return 0;
    int i = ldev / per;
    // The lookup reads entries 0 to 127 only, 256 bytes in all.
    if (i < 0 || i > 127) return 0;
    int ssid = bo::get_be16(tbl + 2 * i);
    if (dg_tracing()) dg_trace(7, 510, 511, "ssid = %d\n", ssid);
    return ssid;
}

// Overwrites the serial with 999999 and both levels with 255. The record stays in the table, but
// unit_index_by_serial no longer finds it under its former serial.
int unit_mark_notready(int idx) {
    uint8_t *s = unit_serial_ref(idx);
    if (s) ebcdic12_encode_to(s, 999999);
    unit_set_levels_idx(idx, 255, 255);
    return 0;
}

// none is returned only when the unit has no record; a stored 255 from unit_mark_notready comes
// back as it is.
int unit_type_code(int id, int none) {
    const uint8_t *rv = unit_get_raidver(id);
    return rv ? rv[UNIT_LEVEL_KLIV] : none;
}

int unit_micro_version(int id, int none) {
    const uint8_t *rv = unit_get_raidver(id);
    return rv ? rv[UNIT_LEVEL_LREP] : none;
}

// Index form, for callers that hold a table position and must not go through the ID map.
int unit_type_code_idx(int idx, int none) {
    const uint8_t *rv = unit_raidver_ref(idx);
    return rv ? rv[UNIT_LEVEL_KLIV] : none;
}

// Values are cut to one byte, and an index without a record is silently ignored.
void unit_set_levels_idx(int idx, int type_code, int micro_version) {
    if (uint8_t *rv = unit_raidver_ref(idx)) {
        rv[UNIT_LEVEL_KLIV] = (uint8_t)type_code;
        rv[UNIT_LEVEL_LREP] = (uint8_t)micro_version;
    }
}

// Leaves the type code that unit_set_levels_idx stored beside it unchanged.
void unit_set_micro_version_idx(int idx, int micro_version) {
    if (uint8_t *rv = unit_raidver_ref(idx)) rv[UNIT_LEVEL_LREP] = (uint8_t)micro_version;
}
