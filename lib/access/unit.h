// Unit table: one record per array that this manager instance reaches, either
// through the command devices of one KLIVM_CMD line or as a virtual storage
// machine (virtual DKC) served by the command devices of real units.
//
// The table is one process-wide heap array of unit_t with one spare record
// after the last unit (total + 1 records, all initialised alike). It is owned
// here (the root's units pointer follows it): the configuration reader creates
// it with unit_table_create and sets the command-device unit count with
// set_cmd_unit_count; the virtual-unit step grows it with unit_table_grow. The
// counts and the virtual-unit map are the root's fields (klivmcfg.h); the
// functions below read and set them there.
// Everything else reaches a record through its table index. The records are
// in-memory only (never written to a file or a message), so their layout is
// free; the fixed-width fields keep the widths the arrays report.
//
// Main-loop thread only: no lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/cmdutil.h"
#include "platform/wireblock.h"

struct cmddev_ent_t;  // one command device of a unit (klivmcfg.h)
struct vcmd_ent_t;    // one entry of the virtual-unit map (klivmcfg.h)
struct cfg_saddr_t;   // 32-byte socket address image (klivmcfg.h)

constexpr int UNIT_SERIAL_LEN = 14;   // 12 EBCDIC digits + 2 further bytes
constexpr int UNIT_SSID_TABLE_SIZE = 2048;
constexpr int UNIT_PORT_FLAGS = 256;
constexpr int UNIT_SLPR_MAP_LEN = 32;
constexpr int UNIT_TESTBLK_LEN = 512;
constexpr int UNIT_SYSID_LEN = 12;
constexpr int VLUN_ENTRY_LEN = 12;
constexpr int64_t UNIT_FD_CLOSED = -1;

// Server node: one per pair of real unit and virtual DKC found on it.
//  next/prev   ring of the virtual DKCs found on one real unit (headed by the
//              real unit's getsv)
//  snext/sprev server ring of one virtual unit (headed by the virtual unit's
//              getsv): the nodes of all real units that serve it
// In the head embedded in unit_t only the links and maxldev (the unit's maxldev
// override) are used.
struct getsv_node_t {
    getsv_node_t *next;
    getsv_node_t *prev;
    getsv_node_t *snext;
    getsv_node_t *sprev;
    uint8_t vattr;     // attribute byte of the virtual DKC
    int32_t fmt3;      // fmt3 of the serving real unit
    int32_t vserial;   // serial number of the virtual DKC
    int32_t server;    // table index of the serving real unit
    int32_t nvlun;     // number of VLUN entries
    int32_t tried;     // tried mark while a request looks for a serving unit
    int32_t maxldev;   // maxldev of the virtual DKC (override in a head)
    // nvlun entries of VLUN_ENTRY_LEN bytes: virtual LDEV# (2, big-endian),
    // port (1), host group (1; 255 with port 255 = none), LUN (2, big-endian),
    // SSID (2, big-endian), host adapter (1), 3 reserved. Heap, or null.
    uint8_t *vlun;
};

enum { UNIT_LEVEL_KLIV = 0, UNIT_LEVEL_LREP = 1 };   // the two bytes of unit_t::raidver

struct unit_t {
    uint8_t serial[UNIT_SERIAL_LEN];   // 12 EBCDIC digits + 2 bytes
    uint8_t *ssid_table;               // 2048-byte heap buffer, big-endian SSIDs
    int32_t maxldev;
    int32_t unitnum;                   // LDEVs per SSID
    uint8_t microver[4];
    int32_t cache_mb;
    uint8_t ident_words[8];            // four 16-bit big-endian words as received
    uint8_t raidver[2];                // [UNIT_LEVEL_KLIV] remote-copy level, [UNIT_LEVEL_LREP] local-copy level
    int64_t fd;                        // command-device descriptor, -1 closed
    int32_t alt_wraps;                 // wrap-around count of the alternate walk
    int16_t port_flags[UNIT_PORT_FLAGS];  // -1 until determined
    int32_t cmd_lba;
    int32_t maxkliv;
    int32_t maxlrep;
    int32_t maxlun;
    int32_t maxctg;
    int32_t raidtype;                  // 0,1,2,3; 0xFF not yet identified
    int32_t fmt3;
    int32_t maxjnlg;
    int32_t limit2;
    int32_t gen;
    int32_t limit3;
    int32_t limit4;
    uint8_t vendor;                    // 0 own/QEL, 1 other, 0xFF undetermined
    uint8_t edition;                   // 1: the vendor identification is "QEL"
    cmddev_ent_t *cur_cmddev;          // entry of the last open, or null
    uint8_t mixport;
    uint8_t slprflag;
    uint8_t slpr_map[UNIT_SLPR_MAP_LEN];
    int32_t usedinst;
    int32_t attachinst;
    int32_t sameinst;
    uint8_t wwn[8];
    wire_block<UNIT_TESTBLK_LEN> testblk;
    uint8_t identbyte;
    int32_t vdkc_count;
    getsv_node_t getsv;                // head of both server rings + override
    uint16_t resvword;
    int32_t vseqnum;
    char sysid[UNIT_SYSID_LEN + 1];    // 12 characters, NUL-terminated here
};

constexpr int UNIT_RAIDTYPE_UNKNOWN = 0xFF;
constexpr int UNIT_VENDOR_UNKNOWN = 0xFF;

// ---- Table life ------------------------------------------------------------
// Creates the table with ncmd command-device units (ncmd + 1 initialised
// records); the record total becomes ncmd. Replaces an earlier table.
// 0, or -11 when memory is short.
int unit_table_create(int ncmd);
// Grows the table to new_total records (+ 1 spare): records below the old
// total are copied with their DKC rings re-anchored at the moved heads and
// their server rings emptied; the new records are initialised. The old array
// is released. 0, or -11 (the old table is kept then).
int unit_table_grow(int new_total);
// Releases the table, its SSID tables and server nodes, and the map pointer
// (not the map itself). For tests and process end.
void unit_table_free();
void unit_init(unit_t *u);                // the initial values of one record
unit_t *unit_table();                     // the records, or null
unit_t *unit_at(int idx);                 // 0..total (spare included), else null

// ---- A request's unit ---------------------------------------------------------
// A request resolves its unit once, from the unit ID or the table index, into
// this record and carries it through its steps (the header checks, the block
// exchange and its fail-over, the port flags). The facts are read from the
// table record itself, so an identification read during the request (an open
// by klivread) is seen at once; the table moves only while the configuration
// is read, never while a request runs.
struct unit_ref_t {
    int idx = -1;            // table index
    unit_t *rec = nullptr;   // the table record; null: no such unit
    explicit operator bool() const { return rec != nullptr; }
    int serial() const { return rec ? ebcdic12_decode(rec->serial) : -1; }
    // Partition p may be addressed: the unit has no partitions, partition 0
    // is allowed, or partition p's bit is set.
    bool slpr_ok(int p) const;
};
unit_ref_t unit_ref_idx(int idx);   // by table index (spare included)
unit_ref_t unit_ref_id(int id);     // by unit ID

// ---- Counts -----------------------------------------------------------------
int get_unit_count();       // number of unit IDs: map entries, else records
int get_cmd_unit_count();   // command-device units
int get_unit_total();       // table records
void set_cmd_unit_count(int n);
// Installs the virtual-unit map in the root, which owns it from then on (a
// heap table, released when the root is rebuilt); count 0 or a null table
// removes the map.
void unit_set_vmap(vcmd_ent_t *map, int count);
int get_vmap_count();

// ---- Mapping ----------------------------------------------------------------
int unitid_to_index(int id);
int unitindex_to_id(int idx);
int unit_vkind(int id);            // 0 no map, 2 command-device unit, 1 virtual
int unit_server_idx(int idx);      // first node of the server ring, -1 none
void unit_reset_links(int idx);
int unit_index_by_serial(int serial);
int unit_index_by_vserial(int vserial);

// ---- Ring helpers (server nodes) ----------------------------------------------
void getsv_ring_init(getsv_node_t *head);                  // both rings empty
void getsv_dkc_append(getsv_node_t *head, getsv_node_t *n);     // next/prev ring
void getsv_server_append(getsv_node_t *head, getsv_node_t *n);  // snext/sprev ring
getsv_node_t *unit_getsv_head(int idx);

// ---- Field accessors ----------------------------------------------------------
// By unit ID (maps the ID first), by table index (_idx), references for the
// identification to fill (_ref, by table index).
uint8_t *unit_serial_ref(int idx);
uint8_t *unit_ssid_table_idx(int idx);
uint8_t **unit_ssid_table_ref(int idx);
int unit_get_maxldev(int id);      // override when not 0, else maxldev
int unit_get_maxldev_idx(int idx);
int32_t *unit_maxldev_ref(int idx);
int unit_get_unitnum_idx(int idx);
int32_t *unit_unitnum_ref(int idx);
const uint8_t *unit_get_microver(int id);
uint8_t *unit_microver_ref(int idx);
int unit_get_cachemb(int id);
int32_t *unit_cachemb_ref(int idx);
const uint8_t *unit_get_identw(int id);
int unit_get_maxval4(int id);
uint8_t *unit_identw_ref(int idx);
const uint8_t *unit_get_raidver(int id);
uint8_t *unit_raidver(int id);
uint8_t *unit_raidver_ref(int idx);
// The unit's copy levels: the remote-copy level (the array's type code) and
// the local-copy level (its micro version); `none` for an unknown unit.
int unit_type_code(int id, int none = 0);
int unit_micro_version(int id, int none = 0);
int unit_type_code_idx(int idx, int none = 0);
void unit_set_levels_idx(int idx, int type_code, int micro_version);
void unit_set_micro_version_idx(int idx, int micro_version);
int64_t unit_fd_idx(int idx);
void unit_set_fd(int idx, int64_t fd);
// The record that serves a unit ID: itself, or for a virtual unit the first
// real unit of its server ring (null when it has none); its index in *idx.
unit_t *unit_serving(int id, int *idx);
int unit_get_cmdlba(int id);
int unit_get_cmdlba_idx(int idx);
int32_t *unit_cmdlba_ref(int idx);
int unit_get_maxkliv(int id);
int unit_get_maxkliv_idx(int idx);
int32_t *unit_maxkliv_ref(int idx);
int unit_get_maxlrep(int id);
int unit_get_maxlrep_idx(int idx);
int32_t *unit_maxlrep_ref(int idx);
int unit_get_maxlun(int id);
int unit_get_maxlun_idx(int idx);
int32_t *unit_maxlun_ref(int idx);
int unit_get_maxctg(int id);
int unit_get_maxctg_idx(int idx);
int32_t *unit_maxctg_ref(int idx);
int unit_get_raidtype(int id);
int unit_get_raidtype_idx(int idx);
int32_t *unit_raidtype_ref(int idx);
int unit_get_fmt3(int id);
int32_t *unit_fmt3_ref(int idx);
int unit_get_maxjnlg(int id);
int unit_get_maxjnlg_idx(int idx);
int32_t *unit_maxjnlg_ref(int idx);
int unit_get_limit2(int id);
int unit_get_limit2_idx(int idx);
int32_t *unit_limit2_ref(int idx);
int unit_get_gen(int id);
int unit_get_gen_idx(int idx);
int32_t *unit_gen_ref(int idx);
// Port index in the unit's port-flag data, by the unit's array generation.
int calc_port_index(int port, int unit);
int unit_get_limit3(int id);
int32_t *unit_limit3_ref(int idx);
int unit_get_limit4(int id);
int32_t *unit_limit4_ref(int idx);
int unit_get_vendor_idx(int idx);
uint8_t *unit_vendor_ref(int idx);
int unit_get_edition(int id);
uint8_t *unit_edition_ref(int idx);
// Current command device: its device file name, or null before the first open.
const char *unit_cur_cmddev_id(int id);
const char *unit_cur_cmddev(int idx);
cmddev_ent_t **unit_cur_cmddev_ref(int idx);
int unit_get_mixport(int id);
int unit_get_mixport_idx(int idx);
uint8_t *unit_mixport_ref(int idx);
int unit_get_slprflag(int id);
int unit_get_slprflag_idx(int idx);
uint8_t *unit_slprflag_ref(int idx);
uint8_t *unit_get_partmap(int id);
uint8_t *unit_partmap_idx(int idx);
int unit_get_usedinst(int id);
int unit_get_usedinst_idx(int idx);
int32_t *unit_usedinst_ref(int idx);
int unit_get_attachinst(int id);
int unit_get_attachinst_idx(int idx);
int32_t *unit_attachinst_ref(int idx);
int unit_get_sameinst(int id);
int unit_get_sameinst_idx(int idx);
int32_t *unit_sameinst_ref(int idx);
uint8_t *unit_wwn_idx(int idx);
int unit_get_identbyte(int id);
uint8_t *unit_identbyte_ref(int idx);
int unit_get_resvword(int id);
uint16_t *unit_resvword_ref(int idx);
int unit_get_vseqnum(int id);      // virtual unit: the serving unit's number
int unit_get_vseqnum_idx(int idx);
int32_t *unit_vseqnum_ref(int idx);
const char *unit_get_sysid(int id);
char *unit_sysid_idx(int idx);
wire_block<UNIT_TESTBLK_LEN> *unit_testblk_idx(int idx);
int32_t *unit_alt_wraps_ref(int idx);
int16_t *unit_port_flags_idx(int idx);
int32_t *unit_vdkc_count_ref(int idx);

// Partitions: 1 when the unit has none, when partition 0 is allowed, or when
// partition p's bit is set; else 0.
int klivslprok(int p, int id);
int klivslprok_idx(int p, int idx);

// ---- Command-device entries, named by device file name --------------------------
int cmddev_unit(const char *name);             // unit index, -1 no entry
int cmddev_get_protect(const char *name);      // attribute 0x80, 0 no entry
int32_t *cmddev_attr80_ref(const char *name);  // null when no entry has the name
int32_t *cmddev_attr40_ref(const char *name);
int32_t *cmddev_attr20_ref(const char *name);
int32_t *cmddev_attr10_ref(const char *name);
int cmddev_get_ready(const char *name);        // ready marker, 0 no entry
uint8_t *cmddev_ready_ref(const char *name);
uint8_t *cmddev_alpa_ref(const char *name);
int cmddev_get_alpa(const char *name);         // 255 when no entry has the name

// ---- Text ------------------------------------------------------------------------
// kind 0/1: 8 bytes, 2/3: 16 bytes, "%02x" each, ':' between for odd kinds;
// a first byte of 0xFF gives the kind's "Unknown" text. Static buffer.
const char *unitid_hex(const uint8_t *bytes, int kind);

// ---- Facts read from the arrays --------------------------------------------------
int unit_get_serial(int id);
int unit_serial_at(int idx);
int unit_ldev_ssid(int ldev, int id);
// A unit whose command devices are all unready: serial 999999, levels 255.
int unit_mark_notready(int idx);
