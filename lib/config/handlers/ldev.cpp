// Handlers of LDEVs: the key : value lines of one LDEV and its state test
// (-ptest/-pntest), the frnt and frntp table views, and the provisioning
// changes (create, delete, change, format and shred). Every LDEV_MAP reply
// is read through ldev_map_info (requests/ldevmapreq.h).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "access/getldev.h"
#include "access/portname.h"
#include "access/unit.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"
#include "requests/devlist.h"
#include "requests/nvmreq.h"
#include "requests/sysreq.h"
#include "requests/ldevmapreq.h"
#include "requests/ldevprov.h"
#include "requests/qosreq.h"
#include "requests/unitreq.h"

namespace {

// Stored in r->ctx_ldev in place of a number when the type text says that the LDEV does not exist.
constexpr uint16_t CTX_LDEV_ABSENT = 0xFFFF;

// The index is the bit number in attr, so the order must not change: 0x8004 has bits 2 and 15 and
// gives CVS and POOL.
const char *const kAttrNames[16] = {"CMD", "CLUN", "CVS", "LUSE", "ALUN", "ELUN", "DUV", "VVOL",
                                    "HARD", "KLIV", "LREP", "VK", "JNL", "VMA", "VXP", "POOL"};
// Indexed by the bit number in attr2. The loop in attr_names stops at 12, so a new name needs both
// sizes changed.
const char *const kAttr2Names[12] = {"SYSD", "ENCD", "QRD", "TVXP", "MWX", "VELTU", "VELTS", "MG",
                                     "T10PI", "DSD", "RCMD", "DS"};
// The operation names of bits 0x20..0x01 of the state byte, by set.
const char *const kOpeNames[3][6] = {{"DELPL", "CCOPY", "CACCS", "SHRD", "FMT", "QFMT"},
                                     {"RBL", "ZPD", "RLC", "SHRD", "FMT", "QFMT"},
                                     {"NONE", "NONE", "NONE", "SHRD", "FMT", "QFMT"}};
// One mask for each row of kOpeNames, used by the test line alone. Set 1 drops bit 0x01 (QFMT),
// and set 2 keeps 0x08, 0x04 and 0x02. The OPE_TYPE line of detail() does not apply these masks.
const uint8_t kOpeMask[3] = {0x3F, 0x3E, 0x0E};

bool is_vk_virtual(const ldev_map_info_t &i) { return ldev_is_vk(i) && ldev_is_vvol(i); }
// Gives the row of kOpeNames and kOpeMask. VXP is tested first, so a volume that is VXP as well as
// VK and VVOL uses row 1.
int ope_set(const ldev_map_info_t &i) { return ldev_is_vxp(i) ? 1 : is_vk_virtual(i) ? 2 : 0; }

// The number of parity groups a RAID type code spans.
int raid_group_count(int code) {
    // Code 28 spans 4 groups, and code 82 falls in the 80 to 84 range and spans 1. An unknown code
    // gives 0, and the callers then print no group at all.
    switch (code) {
    case 1: case 2: case 3: case 6: case 7: case 15: return 1;
    case 4: case 14: return 2;
    case 28: return 4;
    default: return (code >= 80 && code <= 84) || (code >= 144 && code <= 147) ? 1 : 0;
    }
}

const char *status_word(const ldev_map_info_t &i) {
    // Busy hides the state bits, and normal is tested before blocked, so exactly one word comes
    // back whatever bits are set together.
    if (i.busy == 1) return "BSY";
    if (i.state & LDEV_ST_NORMAL) return "NML";
    if (i.state & LDEV_ST_BLOCKED) return "BLK";
    return "NONE";
}

// The type text as printed: control characters as '.'.
std::string type_text(const ldev_map_info_t &i) { return cfg_shown(i.type); }
// The access attribute's word (ACS_ATTR).
const char *access_word(uint8_t a) { return a == 2 ? "RW" : a == 3 ? "RO" : a == 4 ? "PR" : "-"; }

// The attribute names of both words (and AOFC, ESE of a thin volume).
std::string attr_names(const ldev_map_info_t &i, const char *sep) {
    // The separator goes in front of a name only when text is already there, so none leads or
    // trails. With no bit set the result is empty, and the callers print their own placeholder.
    std::string t;
    auto add = [&](const char *n) {
        if (!t.empty()) t += sep;
        t += n;
    };
    for (int b = 0; b < 16; b++)
        if (i.attr & (1u << b)) add(kAttrNames[b]);
    for (int b = 0; b < 12; b++)
        if (i.attr2 & (1u << b)) add(kAttr2Names[b]);
    if (ldev_is_vxp(i) && i.aofc) add("AOFC");
    // On a thin volume the top bit of raid_level is a flag of its own and not part of a RAID
    // level, hence the VXP test in front of it.
    if (ldev_is_vxp(i) && (i.raid_level & 0x80)) add("ESE");
    return t;
}

// ctx_ldev: the LDEV, or absent for the texts that name none (DEFINING counts as there).
void note_ctx_ldev(ppcfgreq_t *r, const ldev_map_info_t &i) {
    // The type field has a fixed 18 characters padded with blanks, so the padding is part of the
    // comparison, and memcmp needs no terminating zero in the field.
    const bool gone = memcmp(i.type, "NOT DEFINED       ", 18) == 0 || memcmp(i.type, "REMOVING          ", 18) == 0 ||
                      memcmp(i.type, "NOT DEFINE        ", 18) == 0;
    r->ctx_ldev = gone ? CTX_LDEV_ABSENT : cfg_first_ldev(r);
}

void debug_lines(const ppcfgreq_t *r, const ldev_map_info_t &i) {
    // The presence of the variable is enough; its value is not looked at. Without it the function
    // costs one getenv call.
    if (!getenv("KLIVM_DEBUG")) return;
    const usr_auth_t *a = cfg_unit_auth(r);
    // The log line below reads a->serial and both bitmaps, so a missing login record has to end
    // the function here.
    if (!r->usr_authp || !a) {
        log_printf("ppcfgreqp->usr_authp is NULL\n");
        return;
    }
    log_printf("unitid:%d RSGID:%d IS_USR_RSRC_OK:%d IS_USR_RSRC:%d IS_VAL_RSRC:%d seqnum:%d\n", r->unit_id, i.rsgid,
               cfg_object_rsgrp(r, i.rsgid) == 0 ? 1 : 0, cfg_rsgrp_held(a, i.rsgid) ? 1 : 0,
               i.rsgid >= 1 && i.rsgid <= 1023 ? 1 : 0, a->serial);
    dg_hexdump(1, "AUTH BITMAP", a->auth_bitmap, (int)sizeof a->auth_bitmap);
    dg_hexdump(1, "RSRC BITMAP", a->rsrc_bitmap, (int)sizeof a->rsrc_bitmap);
}

// The test line of -ptest/-pntest: type, status and the operations of the set's mask.
int state_test(const ppcfgreq_t *r, const ldev_map_info_t &i) {
    // The 18 characters are copied by length with their padding. They are used raw here, not
    // passed through cfg_shown as in the printed views.
    std::string line(i.type, 18);
    line += " ";
    // An undefined LDEV has no status to compare: its line is the type text and one blank, and
    // qrytest sees nothing more.
    if (!ldev_map_undefined(i)) {
        line += status_word(i);
        line += " ";
        const int set = ope_set(i);
        // Masked bits count as no operation: in set 1 a state with only bit 0x01 among the
        // operations gives NONE.
        const uint8_t ops = i.state & kOpeMask[set];
        if (!ops) line += "NONE";
        for (int b = 0; b < 6; b++)
            if (ops & (0x20 >> b)) {
                line += kOpeNames[set][b];
                line += " ";
            }
    }
    // qrytest compares the line with the tests held in the request. No match is reported as
    // EX_NOTYET, which a caller can tell apart from a failed read.
    return qrytest(r, line.c_str()) ? 0 : EX_NOTYET;
}

void print_ldev_no(const ppcfgreq_t *r, const char *prefix, int n) {
    cfg_out("%s", prefix);
    if (cfg_hex(r)) cfg_out("%x", n);
    else cfg_out("%d", n);
}

void print_raid(const ldev_map_info_t &i) {
    // The leading newline ends the EXP_SPACE line, which detail() leaves open. The same holds for
    // the first line of print_external.
    cfg_out("\nRAID_LEVEL  :");
    cfg_out(" RAID%1X\n", i.raid_level);
    cfg_out("RAID_TYPE   : %s\n", raid_type_name(i.raid_type));
    const int groups = raid_group_count(i.raid_type);
    cfg_out("NUM_GROUP : %d\n", groups);
    // Each group brings its own " : ", so the label carries a colon only when no group follows.
    // Two groups print as "RAID_GROUPs : 01-01 : 01-02".
    cfg_out("%s", groups ? "RAID_GROUPs" : "RAID_GROUPs :");
    for (int g = 0; g < groups && g < LDEV_MAP_GROUPS_MAX; g++) cfg_out(" : %02d-%02d", i.group[g][0], i.group[g][1]);
    cfg_out("\nDRIVE_TYPE  : %s\n", cfg_shown(i.drive_type).c_str());
    cfg_out("DRIVE_Capa : %" PRIu64 "\n", i.drive_cap);
}

void print_external(const ldev_map_info_t &i) {
    cfg_out("\nE_VendorID : %s\n", cfg_shown(i.vendor).c_str());
    cfg_out("E_ProductID : %s\n", cfg_shown(i.product).c_str());
    cfg_out("E_VOLID : ");
    // The volume ID is printed twice from the same bytes, first as hex and then as characters.
    // Bytes outside 0x20 to 0x7E become '.', which keeps one character for each byte.
    for (uint8_t b : i.ext_volid) cfg_out("%02x", b);
    cfg_out("\nE_VOLID_C : ");
    for (uint8_t b : i.ext_volid) cfg_out("%c", b >= 0x20 && b < 0x7F ? (char)b : '.');
    cfg_out("\nNUM_E_PORT : %d\n", i.ext_path_count);
    cfg_out("%s", i.ext_path_count ? "E_PORTs" : "E_PORTs :");
    // The count printed above is ext_path_count, while this loop is bounded by ext_paths. Keep
    // that bound when changing it, since it guards the reads of ext_path.
    for (int k = 0; k < i.ext_paths; k++) {
        const ldev_extpath_t &e = i.ext_path[k];
        cfg_out(" : %s %d ", portno_to_name(getldev_port_word(e.port, e.hgrp), 0), e.lun);
        for (uint8_t b : e.wwn) cfg_out("%02x", b);
    }
    cfg_out("\n");
}

// The capacity saving's status and progress lines.
void print_saving_status(const ldev_map_info_t &i) {
    static const char *const csv_status[] = {"DISABLED", "ENABLED", "ENABLING", "REHYDRATING", "DELETING", "FAILED", "CONVERTING"};
    // The status is checked against the table's 7 entries before it is used as an index; a larger
    // code prints UNKNOWN.
    cfg_out("CSV_Status : %s\n", i.saving_status < 7 ? csv_status[i.saving_status] : "UNKNOWN");
    // Progress is stored plus one so that 0 can mean none: 1 prints 0 and 101 prints 100.
    if (i.saving_progress) cfg_out("CSV_PROGRESS(%%) : %u\n", (unsigned)(i.saving_progress - 1));
    else cfg_out("CSV_PROGRESS(%%) : -\n");
}

void print_vxp(const ldev_map_info_t &i) {
    cfg_out("Used_Block(BLK) : %" PRIu64 "\n", i.used_blocks);
    if (ldev_is_tiered(i)) {
        // Relocation codes other than 1 and 2 print no line here, whereas the frntp view shows " -
        // " for them to keep its columns.
        if (i.tier_reloc == 1) cfg_out("TIER_Relocation : Enable\n");
        else if (i.tier_reloc == 2) cfg_out("TIER_Relocation : Disable\n");
        if (i.tier_level == 0) cfg_out("TIER_level : all\n");
        else cfg_out("TIER_level : %d\n", i.tier_level);
        // Tiers are numbered from 1 in the output and from 0 in tier_mb, so TIER#1 is tier_mb[0].
        for (int t = 0; t < i.tiers; t++) cfg_out("TIER#%1d(MB) : %" PRIu64 "\n", t + 1, i.tier_mb[t]);
        if (i.tier_alloc) {
            const char c = i.tier_alloc == 1 ? 'H' : i.tier_alloc == 2 ? 'M' : i.tier_alloc == 3 ? 'L' : '-';
            cfg_out("TIER_Alloc_level  : %c\n", c);
        }
        // The allocation rates are printed for tier levels above 5 only; level 5 and below end
        // with the lines before this.
        if (i.tier_level > 5) {
            cfg_out("TIER#1_Alloc_rate : MAX %3d : MIN %3d\n", i.t1_max, i.t1_min);
            cfg_out("TIER#3_Alloc_rate : MAX %3d : MIN %3d\n", i.t3_max, i.t3_min);
        }
    }
    // The APR line gives the amount only when page_resv is set, while the RSV line below prints
    // resv_mb in either case.
    if (i.page_resv) cfg_out("APR(MB) : %" PRIu64 "\n", i.resv_mb);
    else cfg_out("APR(MB) : Disable\n");
    cfg_out("RSV(MB) : %" PRIu64 "\n", i.resv_mb);
    print_saving_status(i);
    cfg_out("CSV_Mode : %s\n", i.saving_mode == 0 ? "DISABLED" : i.saving_mode == 2 ? "COMPRESS"
                               : i.saving_mode == 3 ? "DEDUP+COMPRESS" : "UNKNOWN");
    // In this and the next three tables entry 0 is "-", so a zeroed field prints as not given. The
    // bound in each test must match its table's length.
    static const char *const acc[] = {"-", "DISABLED", "ENABLED"};
    static const char *const acc_st[] = {"-", "DISABLED", "ENABLED", "HYBRID"};
    cfg_out("COMPRESSION_ACCELERATION : %s\n", i.comp_acc < 3 ? acc[i.comp_acc] : "UNKNOWN");
    cfg_out("COMPRESSION_ACCELERATION_STATUS : %s\n", i.comp_acc_status < 4 ? acc_st[i.comp_acc_status] : "UNKNOWN");
    static const char *const proc[] = {"-", "INLINE", "POST_PROCESS"};
    static const char *const dedup[] = {"-", "ENABLED", "DISABLED"};
    cfg_out("CSV_PROCESS_MODE : %s\n", i.saving_proc < 3 ? proc[i.saving_proc] : "UNKNOWN");
    cfg_out("DEDUPLICATION_DATA : %s\n", i.dedup_data < 3 ? dedup[i.dedup_data] : "UNKNOWN");
}

// Works on the raw bytes, because a field of all ones is a marker and would otherwise print as a
// huge number.
bool all_ff(const uint8_t *p, int n) {
    for (int k = 0; k < n; k++)
        if (p[k] != 0xFF) return false;
    return true;
}

void print_snapshot(const ldev_map_info_t &i) {
    if (all_ff(i.snap_used_raw, 8)) cfg_out("SNAP_USED(MB) : -\n");
    else cfg_out("SNAP_USED(MB) : %" PRIu64 "\n", bo::get_be64(i.snap_used_raw));
    // The first seven bytes are 0xFF in both markers and the last byte separates them: 0xFF prints
    // "-" and 0xFE prints UNKNOWN. Anything else is read as a big-endian number.
    if (all_ff(i.snap_garbage_raw, 7) && i.snap_garbage_raw[7] == 0xFF) cfg_out("SNAP_GARBAGE(MB) : -\n");
    else if (all_ff(i.snap_garbage_raw, 7) && i.snap_garbage_raw[7] == 0xFE) cfg_out("SNAP_GARBAGE(MB) : UNKNOWN\n");
    else cfg_out("SNAP_GARBAGE(MB) : %" PRIu64 "\n", bo::get_be64(i.snap_garbage_raw));
    static const char *const st[] = {"-", "NONE", "PROCESSING", "STOPPING"};
    cfg_out("DELETING_SNAP_GARBAGE : %s\n", i.snap_gdel_state < 4 ? st[i.snap_gdel_state] : "-");
    // 0xFF marks no progress figure; unlike saving_progress, other values are printed as they are,
    // without taking one off.
    if (i.snap_gdel_progress == 0xFF) cfg_out("DELETING_SNAP_GARBAGE(%%) : -\n");
    else cfg_out("DELETING_SNAP_GARBAGE(%%) : %d\n", i.snap_gdel_progress);
}

// The paths section (from NUM_PORT up to the world-wide names).
int print_paths(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb, const ldev_map_info_t &i) {
    // The list and its count come from req_ldev_map_all_ln, which detail() calls first. It makes
    // no such call for a pool volume, so the count is forced to 0 there.
    const int paths = ldev_is_pool(i) ? 0 : (cb.lunpath_list ? cb.count : 0);
    const bool nvme = ldev_is_nvme(i);
    if (ldev_is_pool(i) || paths == 0 || nvme) {
        // An NVMe volume reports 0 ordinary ports even when it has paths; those paths are listed
        // in the NVM lines that follow, by port name alone.
        cfg_out("NUM_PORT : 0\nPORTs :");
        if (nvme) {
            cfg_out("\n");
            if (paths == 0) cfg_out("NVM_NUM_PORT : 0\nNVM_PORTs :");
            else {
                cfg_out("NVM_NUM_PORT : %d\nNVM_PORTs", paths);
                for (int k = 0; k < paths; k++) cfg_out(" : %s", portno_to_name(lunpath_entry(cb.lunpath_list, k).port, r->unit_id));
            }
            cfg_out("\nNSID : %d\nNVMSS_ID : %u", i.ns_id, i.nvmss_id);
        }
        // This branch has no LU address to ask about, so the NAA key gets its line with "-" and no
        // request is sent.
        if (r->pkey == CFG_KEY_NAA) cfg_out("\nLUN_WWN : -");
        return 0;
    }
    cfg_out("NUM_PORT : %d\nPORTs", paths);
    for (int k = 0; k < paths; k++) {
        const lunpath_t p = lunpath_entry(cb.lunpath_list, k);
        cfg_out(" : %s %d %s", portno_to_name(getldev_port_word(p.port, p.hgrp), r->unit_id), p.lun, cfg_shown(p.hgname).c_str());
    }
    if (r->pkey != CFG_KEY_NAA) return 0;
    // The LU's world-wide name from the address of the first path.
    const lunpath_t first = lunpath_entry(cb.lunpath_list, 0);
    // A block of its own carries the LU address, so the port, host group and LUN set here do not
    // disturb the caller's block.
    cfg_block lu(r);
    lu.port = first.port;
    lu.hgrp = first.hgrp;
    lu.lun = first.lun;
    uint8_t wwn[GETLDEV_LUN_WWN_LEN];
    int rc = req_getldev_lun_wwn(&lu, prog, wwn);
    if (rc < 0) return rc;
    // Two replies mean no name: one that getldev_id_none recognises and one of all zero bytes.
    // Both print "-".
    bool any = false;
    for (uint8_t b : wwn) any = any || b != 0;
    if (!getldev_id_none(wwn) && any) cfg_out("\nLUN_WWN : %32s", unitid_hex(wwn, 2));
    else cfg_out("\nLUN_WWN : -");
    return 0;
}

// Prints as it goes: sections such as the paths leave their last line open and the next section
// starts with the newline. A request that fails midway returns its code after the lines already
// printed.
int detail(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb, const ldev_map_info_t &i) {
    const int ldev = cfg_first_ldev(r);
    cfg_out("Serial#  : %u", i.serial);
    // phys_ldev holds the number plus one, so 0 means none and 1 means LDEV 0. When it is set, the
    // physical LDEV is shown and the virtual one is not.
    if (i.phys_ldev) cfg_out(" PHY_Serial#  : %d", cb.ans_serial);
    cfg_out("\n");
    print_ldev_no(r, "LDEV : ", ldev);
    if (i.phys_ldev) print_ldev_no(r, " PHY_LDEV : ", i.phys_ldev - 1);
    else if (i.has_vldev) print_ldev_no(r, " VIR_LDEV : ", i.vldev);
    cfg_out("\n");
    const std::string type = type_text(i);
    // An undefined LDEV gets a short form and returns before the path request, the capacity and
    // the attributes.
    if (ldev_map_undefined(i)) {
        cfg_out("SL : -\nCL : -\nVOL_TYPE : %s\n", type.c_str());
        // A thin volume being removed still has its capacity saving progress shown, though the
        // rest of its figures are left out.
        if (memcmp(i.type, "REMOVING          ", 18) == 0 && ldev_is_vxp(i)) {
            print_saving_status(i);
        }
        if (i.ssid) cfg_out("SSID : %04X\n", i.ssid);
        else cfg_out("SSID : -\n");
        // For an undefined LDEV with a virtual number, a non-empty drive_type is printed as the
        // virtual volume's type, not as a drive type.
        if (i.has_vldev && i.drive_type[0]) cfg_out("V_VOL_TYPE : %s\n", cfg_shown(i.drive_type).c_str());
        cfg_out("RSGID : %d\n", i.rsgid);
        return 0;
    }
    cfg_out("SL : %d\nCL : %d\nVOL_TYPE : %s\n", i.slpr, i.clpr, type.c_str());
    int rc;
    // Fills the path list that print_paths reads, so it has to come before that call. The order of
    // the condition matters too: rc is assigned only for volumes that are not pool volumes.
    if (!ldev_is_pool(i) && (rc = req_ldev_map_all_ln(&cb, prog)) < 0) return rc;
    cfg_out("VOL_Capacity(BLK) : %" PRIu64 "\n", i.blocks);
    // The test for more than 0 guards the division. The result is whole cylinders, with a
    // remainder dropped.
    if (i.cyl_blocks > 0 && !ldev_is_pool(i)) cfg_out("VOL_Capacity(cyl) : %" PRIu64 "\n", i.blocks / i.cyl_blocks);
    if (!ldev_is_ext(i) && !ldev_is_vxp(i) && !ldev_is_vk(i)) {
        cfg_out("NUM_LDEV : %d\n", i.concat);
        cfg_out("%s", i.concat == 0 ? "LDEVs :" : "LDEVs");
        for (int k = 0; k < i.members; k++) print_ldev_no(r, " : ", i.member[k]);
        cfg_out("\n");
    }
    if ((rc = print_paths(prog, r, cb, i)) < 0) return rc;
    // The NAA is requested by an option bit and the NGUID by the key, so both can be wanted at
    // once.
    const bool want_naa = cfg_has(*r, pg6_ldev_naa), want_nguid = r->pkey == CFG_KEY_NGUID;
    // Bit 0x08 of wwn_flags has to be set before the extra request is worth sending; without it
    // neither identifier line appears.
    if ((want_naa || want_nguid) && (i.wwn_flags & 0x08)) {
        cfg_block f3(r);
        // Both wishes go into one flag word, so a single request fetches the NAA and the NGUID
        // together.
        const uint16_t flagw = (uint16_t)((want_naa ? 0x8000 : 0) | (want_nguid ? LDEV_MAP_F_NGUID : 0));
        if ((rc = req_ldev_map_fmt3(&f3, prog, flagw)) < 0) return rc;
        const ldev_map_fmt3_t w = ldev_map_fmt3_info(f3.reply);
        // A reply in another form prints neither line. Within form 3, a field that is present but
        // not set prints "-".
        if (w.form3) {
            if (want_naa && w.has_naa) {
                if (w.naa_set) cfg_out("\nLDEV_NAA : %32s", unitid_hex(w.naa, 2));
                else cfg_out("\nLDEV_NAA : -");
            }
            if (want_nguid && w.has_nguid) {
                if (w.nguid_valid) cfg_out("\nLDEV_NGUID : %32s", unitid_hex(w.nguid, 2));
                else cfg_out("\nLDEV_NGUID : -");
            }
        }
    }
    // The newline closes the line left open by print_paths or by the identifier lines.
    cfg_out("\nF_POOLID :");
    if (ldev_is_pool(i)) cfg_out(" %d\n", i.f_pool);
    else cfg_out(" NONE\n");
    cfg_out("VOL_ATTR");
    const std::string attrs = attr_names(i, " : ");
    cfg_out("%s", attrs.empty() ? " :" : (" : " + attrs).c_str());
    if (i.access > 1) cfg_out("\nACS_ATTR : %s", access_word(i.access));
    cfg_out("\nCMP : %s\n", i.compression == 1 ? "Enable" : i.compression == 2 ? "Disable" : i.compression == 3 ? "NA" : "-");
    cfg_out("EXP_SPACE : %s", i.exp_space == 1 ? "V" : i.exp_space == 2 ? "R" : "-");
    // Three cases: volumes that are neither virtual, external nor thin show their RAID data,
    // external ones show the external storage, and the rest show pool numbers. External is tested
    // before the pool case, so it wins when bits are combined.
    if (!ldev_is_vvol(i) && !ldev_is_ext(i) && !ldev_is_vxp(i)) print_raid(i);
    else if (ldev_is_ext(i)) print_external(i);
    else {
        // A VK virtual volume has a usable pool number only with vk_pool_valid set; without that,
        // UNKN is printed instead of the field's content.
        if (ldev_is_vxp(i) || (is_vk_virtual(i) && i.vk_pool_valid)) cfg_out("\nB_POOLID : %d\n", i.b_pool);
        else cfg_out("\nB_POOLID : UNKN\n");
        if (ldev_is_vxp(i) && ldev_is_vk(i) && !ldev_is_vvol(i) && i.vk_pool_valid) cfg_out("S_POOLID : %d\n", i.s_pool);
    }
    cfg_out("LDEV_NAMING : %s\n", cfg_shown(i.name).c_str());
    cfg_out("STS : %s\n", status_word(i));
    cfg_out("OPE_TYPE : ");
    if (!(i.state & LDEV_ST_OPS)) cfg_out("NONE\n");
    else {
        // Bits are read from 0x20 downwards, so index b names bit 0x20 >> b: b = 3 is 0x04, SHRD
        // in every set.
        for (int b = 0; b < 6; b++)
            if (i.state & (0x20 >> b)) cfg_out("%s ", kOpeNames[ope_set(i)][b]);
        cfg_out("\n");
    }
    cfg_out("OPE_RATE : %d\n", i.progress);
    // The field is stored plus one: 0 prints NONE and 1 prints 0. The quorum number and mig_ldev
    // below are read in the same way.
    if (i.mp) cfg_out("MP# : %d\n", i.mp - 1);
    else cfg_out("MP# : NONE\n");
    if (i.ssid) cfg_out("SSID : %04X\n", i.ssid);
    else cfg_out("SSID : -\n");
    if (i.attr2 & LDEV_A2_QRD) {
        if (i.quorum) cfg_out("QRDID : %d\n", i.quorum - 1);
        if (i.quorum_serial) cfg_out("QRP_Serial# : %u\n", i.quorum_serial);
        if (i.quorum_model) cfg_out("QRP_ID : %s\n", model_name_long(i.quorum_model));
    }
    if (ldev_is_vxp(i)) print_vxp(i);
    cfg_out("ALUA : %s\n", i.alua ? "Enable" : "Disable");
    cfg_out("RSGID : %d\n", i.rsgid);
    cfg_out("PWSV_S : %s\n", ldev_is_vxp(i) && i.pwsv == 2 ? "N" : ldev_is_vxp(i) && i.pwsv == 3 ? "PS" : "-");
    // mig_valid tells whether the field was given at all. Without it there is no DM_LDEV line;
    // with it and a zero mig_ldev the line says NONE.
    if (i.mig_valid) {
        if (!i.mig_ldev) cfg_out("DM_LDEV : NONE\n");
        else print_ldev_no(r, "DM_LDEV : ", i.mig_ldev - 1), cfg_out("\n");
    }
    if (i.snap_pool_valid) cfg_out("Snap_Used_Pool(MB) : %" PRIu64 "\n", i.snap_pool_used);
    if (i.cl_mig) cfg_out("CL_MIG : %c\n", i.cl_mig == 1 ? 'Y' : i.cl_mig == 2 ? 'N' : '-');
    // Both markers must be exactly 1 before the snapshot fields are printed.
    if (i.ext_fields == 1 && i.snap_pool_valid == 1) print_snapshot(i);
    return 0;
}

}  // namespace

int cfg_qry_ldev(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_ldev_map(&cb, prog);
    if (rc < 0) return rc;
    ldev_map_info_t i;
    ldev_map_info(cb.reply, &i);
    // The context is noted before the resource group check, so ctx_ldev is set even when the user
    // is refused the LDEV.
    note_ctx_ldev(r, i);
    debug_lines(r, i);
    if ((rc = cfg_object_rsgrp(r, i.rsgid)) < 0) return rc;
    // With a test in the request the exit code is the answer, and the detail lines are not
    // printed.
    if (r->test_count > 0) return state_test(r, i);
    return detail(prog, r, cb, i);
}

// ---- Provisioning ----

namespace {

// Capability bits of the unit's login: byte, mask.
constexpr int CAP_BYTE_LDEV = 2;
// These masks belong to CAP_BYTE_LDEV, while CAP_FORC below belongs to byte 0. A mask used with
// the other byte would test an unrelated bit.
constexpr uint8_t CAP_DCR = 0x01, CAP_ESE = 0x04, CAP_ALUSLU = 0x08;
constexpr int CAP_BYTE_FORC = 0;
constexpr uint8_t CAP_FORC = 0x08;

bool any_of(const ppcfgreq_t &r, std::initializer_list<cfg_pbit_t> bits) {
    for (cfg_pbit_t b : bits)
        if (cfg_has(r, b)) return true;
    return false;
}

// The -pvldev LDEV, read on a private copy of the record.
int vldev_is_users(const ppcfgreq_t *r, const char *prog) {
    // The check works on the record's LDEV list, so the copy names the virtual LDEV as its single
    // entry. The user's list in r stays as it was for the change request.
    auto copy = std::make_unique<ppcfgreq_t>(*r);
    copy->ldev_list[0] = copy->vldev;
    copy->ldev_count = 1;
    cfg_block blocks(copy.get());
    return cfg_ldev_rsgrp(blocks, prog);
}

}  // namespace

// Refusals come first, then the request ID, then one request chosen by the action. A step that
// takes something from the array must stay behind the checks.
int cfg_reg_del_set_write_ldev(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    // A pool without an LDEV is a job for the pool handler, which is called before the LDEV checks
    // below.
    if (cfg_has(*r, pg1_pid) && !cfg_has(*r, pg1_ldev)) return cfg_reg_del_set_mon_reloc_pool(prog, r);
    int rc;
    if (cfg_rsgrp_login_check(r)) {
        if (cfg_has(*r, pg6_ldevese) && cfg_unit_lacks(r, CAP_BYTE_LDEV, CAP_ESE)) return EX_ENOSUP;
        const int cc = r->cmd_code;
        if ((cc == CFG_CC_REG_LDEV_ALU || cc == CFG_CC_REG_LDEV_SLU || cc == CFG_CC_DEL_LDEV_ALUSLU ||
             cc == CFG_CC_DEL_LDEV_ALUSLU_REQID) &&
            cfg_unit_lacks(r, CAP_BYTE_LDEV, CAP_ALUSLU))
            return EX_ENOSUP;
        // With ldev_auto the user has named no LDEV, so there is no number to check here.
        if (cfg_has(*r, pg1_ldev) && !r->ldev_auto && (rc = cfg_ldev_rsgrp(cb, prog)) < 0) return rc;
        if (cfg_has(*r, pg2_vldev) && (rc = vldev_is_users(r, prog)) < 0) return rc;
    }
    // Cache residency needs its capability with or without resource-group checks.
    if (any_of(*r, {pg6_set_dcr_start, pg6_set_dcr_all, pg6_reset_dcr_start, pg6_reset_dcr_all}) &&
        cfg_unit_lacks(r, CAP_BYTE_LDEV, CAP_DCR))
        return EX_ENOSUP;
    if (cfg_has(*r, pg5_request_id) && r->reqid_auto) {
        // The source LDEV is checked before the request ID is taken, so a refused request uses up
        // no ID.
        if ((rc = check_ldev_source_rsgrp(&cb, prog)) < 0) return rc;
        if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    }
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_ldevprov_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_ldevprov_del(&cb, prog);
    case CFG_A_SET:
        // One change request a call: QoS limits before QoS alerts before the access attribute.
        if (any_of(*r, {pg6_upper_target_io, pg6_upper_target_mb, pg6_lower_target_io, pg6_lower_target_mb,
                        pg6_response_priority}))
            return req_set_cli_param_set_qos_set(&cb, prog);
        if (any_of(*r, {pg6_upper_allow_time, pg6_lower_allow_time, pg6_response_allow_time}))
            return req_set_cli_param_set_qos_set_alert(&cb, prog);
        if (cfg_has(*r, pg3_access_attribute)) return req_set_cli_param_set_vrm_attr(&cb, prog);
        if (cfg_has(*r, pg3_forc) && cfg_unit_lacks(r, CAP_BYTE_FORC, CAP_FORC)) return EX_ENOSUP;
        // A set that matched none of the cases above ends here. The write action uses the same
        // request but passes none of those tests.
        return req_set_cli_param_ldevprov_set(&cb, prog);
    case CFG_A_WRITE: return req_set_cli_param_ldevprov_set(&cb, prog);
    default: return EX_OPTINV;
    }
}

// ---- The -pkey table views ----

namespace {

// 65536 / 8 = 8192 bytes. GROUP_LDEVS must stay eight times this, or the scan would run past the
// bitmap.
constexpr int GROUP_BITMAP_BYTES = 8192;   // 65536 LDEVs, one bit each
constexpr int GROUP_LDEVS = 65536;
// The parts of an LDEV group's bitmaps: its members, and those with the access
// attribute read/write, read-only, protect.
enum { PART_MEMBERS, PART_RW, PART_RO, PART_PR, PARTS };

// The views that print their header once a process.
bool g_aa_header = true, g_dcr_header = true, g_saving_header = true;
// Four bitmaps of 8192 bytes, 32 KiB in all, in static storage instead of on the stack. They keep
// their content between calls, so the group view refills each part before it reads them.
uint8_t g_group_bitmaps[PARTS][GROUP_BITMAP_BYTES];

void print_ldev5(const ppcfgreq_t *r, int n) { cfg_out(cfg_hex(r) ? " %5x" : " %5d", n); }

void end_row(const ppcfgreq_t *r) {
    // A null device name adds nothing, and the row ends with the newline alone.
    if (r->cur_dev_name) cfg_out(" %s", r->cur_dev_name);
    cfg_out("\n");
}

// The PID column of the frnt, frntp, front_end_nvme and pwsv views.
bool thin_pid(const ldev_map_info_t &i, int *pid) {
    // The number is written only on true. On false the caller's variable is untouched, and the
    // caller prints "-" in its place.
    if (ldev_is_vxp(i) || (is_vk_virtual(i) && i.vk_pool_valid)) {
        *pid = i.b_pool;
        return true;
    }
    return false;
}

void print_attr_column(const ldev_map_info_t &i, bool trailing_blank) {
    // Names are padded to 22 characters, plus one blank when the next column brings none of its
    // own. A longer list is not cut and pushes the later columns to the right.
    const std::string a = attr_names(i, "|");
    if (a.empty()) cfg_out(trailing_blank ? "-                      " : "-                     ");
    else cfg_out(trailing_blank ? "%-22s " : "%-22s", a.c_str());
}

// The start of the views that print one row an LDEV: the LDEV read, its
// resource group and the skip test, the header once and the row's serial
// and LDEV. 1: go on with the row; otherwise the handler's result.
template <class Skip>
int view_start(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb, ldev_map_info_t &i, bool suffix, Skip skip,
               const char *header) {
    // Results below 0 are errors, 0 means no row for this LDEV, and 1 means the row has been
    // started and the caller must finish it.
    int rc = req_ldev_map(&cb, prog);
    // A failed read still ends an output line, with the device name in the views that use the
    // suffix.
    if (rc < 0) {
        if (suffix) end_row(r);
        else cfg_out("\n");
        return rc;
    }
    ldev_map_info(cb.reply, &i);
    if (suffix) note_ctx_ldev(r, i);
    if ((rc = cfg_object_rsgrp(r, i.rsgid)) < 0) return rc;
    // A skipped LDEV counts as success. It is flagged in target_skipped and leaves rows_printed
    // alone, so the header still waits for the first real row.
    if (skip(i)) {
        r->target_skipped = 1;
        return 0;
    }
    // The counter is in the request record, so one header serves all the LDEVs that are run
    // through the same record.
    if (r->rows_printed == 0) cfg_out("%s", header);
    r->rows_printed++;
    cfg_out("%8u", i.serial);
    print_ldev5(r, cfg_first_ldev(r));
    return 1;
}

const char kFrntHeader[] = " Serial# LDEV#  SL  CL VOL_TYPE           VOL_Cap(BLK) PID ATTRIBUTE              Ports "
                           "PORT_No:LU#:GRPNAME ...\n";
const char kFrntpHeader[] = " Serial# LDEV#  SL  CL VOL_TYPE           VOL_Cap(BLK) PID ATTRIBUTE              "
                            "VOL_Used(BLK) TR TL T#1(MB) T#2(MB) ...\n";
const char kNvmeHeader[] = " Serial# LDEV#  SL  CL VOL_TYPE           VOL_Cap(BLK) PID ATTRIBUTE              NVMSS_ID "
                           "NS_ID Ports  PORT_No\n";
const char kRgrpHeader[] = " Serial# LDEV#  SL  CL PID ATTRIBUTE              R_LVL RAID_TYPE DRV_TYPE               "
                           "DRV_Cap GRPs RAID_GRP ...\n";
const char kElunHeader[] = " Serial# LDEV#  SL  CL PID ATTRIBUTE              E_VendorID E_ProductID        E_VOLID"
                           "                                                                  \"E_VOLID_C\"      "
                           "                      E_PORTs PORT_NO:LU#:WWN ...\n";
const char kPwsvHeader[] = " Serial# LDEV#  PID  PWSV_S\n";

bool jnl(const ldev_map_info_t &i) { return (i.attr & LDEV_A_JNL) != 0; }

}  // namespace

int cfg_qry_ldev_pkey_frnt_frntp(const char *prog, ppcfgreq_t *r) {
    // The two views share their first columns and part after ATTRIBUTE: frnt goes on with the
    // paths, frntp with used blocks and tiers.
    const bool frntp = r->pkey == CFG_KEY_FRNTP;
    cfg_block cb(r);
    ldev_map_info_t i;
    int rc = view_start(prog, r, cb, i, true,
                        [&](const ldev_map_info_t &v) { return ldev_is_pool(v) || jnl(v) || (frntp && !ldev_is_vxp(v)); },
                        frntp ? kFrntpHeader : kFrntHeader);
    if (rc != 1) return rc;
    const std::string type = type_text(i);
    // Dashes fill the columns of an undefined LDEV, and the row still ends through end_row like a
    // full one.
    if (ldev_map_undefined(i)) {
        cfg_out("   -   - %-18s            -   - -                          -", type.c_str());
        end_row(r);
        return 0;
    }
    cfg_out(" %3d %3d %-18s", i.slpr, i.clpr, type.c_str());
    // The request runs in both views, although only frnt prints the paths. On failure the row is
    // already half printed, so it is ended before the code is returned.
    if ((rc = req_ldev_map_all_ln(&cb, prog)) < 0) {
        end_row(r);
        return rc;
    }
    cfg_out(" %12" PRIu64, i.blocks);
    int pid = 0;
    if (thin_pid(i, &pid)) cfg_out(" %3d", pid);
    else cfg_out("   -");
    cfg_out(" ");
    print_attr_column(i, false);
    if (!frntp) {
        // NVMe volumes show 0 paths here; their ports belong to the front_end_nvme view.
        if (ldev_is_nvme(i)) cfg_out("     0");
        else {
            const int paths = cb.lunpath_list ? cb.count : 0;
            cfg_out("   %3d", paths);
            for (int k = 0; k < paths; k++) {
                const lunpath_t p = lunpath_entry(cb.lunpath_list, k);
                const char *port = portno_to_name(getldev_port_word(p.port, p.hgrp), r->unit_id);
                cfg_out(" %s:%d:%s", port ? port : "-", p.lun, cfg_shown(p.hgname).c_str());
            }
        }
    } else {
        cfg_out(" %13" PRIu64, i.used_blocks);
        cfg_out("%s", i.tier_reloc == 1 ? " E " : i.tier_reloc == 2 ? " D " : " - ");
        const bool tiered = ldev_is_tiered(i);
        if (tiered) cfg_out(" %2d", i.tier_level);
        else cfg_out("  -");
        // Five tier columns are printed whatever the volume has. With two tiers the row shows two
        // sizes and then three zeros; a volume that is not tiered shows five zeros.
        for (int t = 0; t < 5; t++) {
            cfg_out(" ");
            if (tiered && t < i.tiers) cfg_out("%7" PRIu64, i.tier_mb[t]);
            else cfg_out("      0");
        }
    }
    end_row(r);
    return 0;
}

int cfg_qry_ldev_pkey_front_end_nvme(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    ldev_map_info_t i;
    int rc = view_start(prog, r, cb, i, false,
                        [](const ldev_map_info_t &v) { return ldev_is_pool(v) || jnl(v) || !ldev_is_nvme(v); },
                        kNvmeHeader);
    if (rc != 1) return rc;
    const std::string type = type_text(i);
    if (ldev_map_undefined(i)) {
        cfg_out("   -   - %-18s            -   - -                             -     -     -  -\n", type.c_str());
        return 0;
    }
    cfg_out(" %3d %3d %-18s %12" PRIu64, i.slpr, i.clpr, type.c_str(), i.blocks);
    int pid = 0;
    if (thin_pid(i, &pid)) cfg_out(" %3d", pid);
    else cfg_out("   -");
    cfg_out(" ");
    print_attr_column(i, true);
    // The subsystem on a private copy: the run's record keeps its own -pnvm_subsystem_id.
    auto copy = std::make_unique<ppcfgreq_t>(*r);
    // The subsystem ID comes from the LDEV's reply, and cfg_set marks it as given so that the
    // request is made for this subsystem.
    copy->nvmss_id = i.nvmss_id;
    cfg_set(*copy, pg7_nvm_subsystem_id);
    cfg_block sub(copy.get());
    if ((rc = get_nvmss_info_base(&sub, prog)) < 0) return rc;
    auto s = std::make_unique<nvmss_rec_t>();
    nvmss_record(sub.reply, s.get());
    unsigned ports = 0;
    // The ports are counted in a pass of their own because the number is printed in front of the
    // names.
    for (int p = 0; p < NVM_PORTS; p++) ports += nvmss_port(*s, p) ? 1 : 0;
    cfg_out("%8u %5u %5u  ", i.nvmss_id, (unsigned)i.ns_id, ports);
    if (!ports) cfg_out("-");
    for (int p = 0; p < NVM_PORTS; p++)
        if (nvmss_port(*s, p)) {
            const char *n = portno_to_name(p, 0);
            cfg_out("%s ", n ? n : "-");
        }
    cfg_out("\n");
    return 0;
}

int cfg_qry_ldev_pkey_rgrp_elun(const char *prog, ppcfgreq_t *r) {
    const bool elun = r->pkey == CFG_KEY_ELUN;
    cfg_block cb(r);
    ldev_map_info_t i;
    int rc = view_start(prog, r, cb, i, true,
                        [&](const ldev_map_info_t &v) {
                            // The last test splits external volumes between the views: elun skips
                            // those that are not external, rgrp skips those that are. Virtual,
                            // thin and undefined LDEVs appear in neither.
                            return ldev_is_vvol(v) || ldev_is_vxp(v) || ldev_map_undefined(v) || ldev_is_ext(v) != elun;
                        },
                        elun ? kElunHeader : kRgrpHeader);
    if (rc != 1) return rc;
    cfg_out(" %3d %3d", i.slpr, i.clpr);
    if (ldev_is_pool(i)) cfg_out(" %3d", i.f_pool);
    else cfg_out("   -");
    cfg_out(" ");
    print_attr_column(i, false);
    if (!elun) {
        cfg_out(" RAID%1X", i.raid_level);
        cfg_out(" %-9s", raid_type_name(i.raid_type));
        cfg_out(" %-18s", cfg_shown(i.drive_type).c_str());
        cfg_out(" %11" PRIu64, i.drive_cap);
        const int groups = raid_group_count(i.raid_type);
        cfg_out("  %3d", groups);
        // The second bound keeps the index inside the group array even if the RAID type spans more
        // groups than it holds.
        for (int g = 0; g < groups && g < LDEV_MAP_GROUPS_MAX; g++) cfg_out(" %02d-%02d", i.group[g][0], i.group[g][1]);
    } else {
        cfg_out(" %-10s %-18s ", cfg_shown(i.vendor).c_str(), cfg_shown(i.product).c_str());
        for (uint8_t b : i.ext_volid) cfg_out("%02x", b);
        cfg_out(" \"");
        for (uint8_t b : i.ext_volid) cfg_out("%c", b >= 0x20 && b < 0x7F ? (char)b : '.');
        cfg_out("\"     %3d", i.ext_path_count);
        // As in print_external, the count column shows ext_path_count and the rows come from
        // ext_paths.
        for (int k = 0; k < i.ext_paths; k++) {
            const ldev_extpath_t &e = i.ext_path[k];
            const char *port = portno_to_name(getldev_port_word(e.port, e.hgrp), 0);
            cfg_out(" %s:%d:", port ? port : "-", e.lun);
            for (uint8_t b : e.wwn) cfg_out("%02x", b);
        }
    }
    end_row(r);
    return 0;
}

int cfg_qry_ldev_pkey_pwsv(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    ldev_map_info_t i;
    int rc = view_start(prog, r, cb, i, true,
                        [](const ldev_map_info_t &v) { return ldev_map_undefined(v) || v.pwsv == 0; }, kPwsvHeader);
    if (rc != 1) return rc;
    // pid needs no valid start value, since it is printed only when thin_pid has filled it.
    int pid = 0;
    if (thin_pid(i, &pid)) cfg_out("  %3d", pid);
    else cfg_out("    -");
    cfg_out("  %2s", i.pwsv == 2 ? "N " : i.pwsv == 3 ? "PS" : "- ");
    end_row(r);
    return 0;
}

namespace {

void aa_row(const ppcfgreq_t *r, int ldev, const char *word) {
    // The flag belongs to the process and not to the request, so repeated calls for further LDEVs
    // or groups add rows under one header.
    if (g_aa_header) {
        g_aa_header = false;
        cfg_out("Serial# LDEV# ACS_ATTR\n");
    }
    cfg_out("%7d", r->serial);
    print_ldev5(r, ldev);
    cfg_out(" %s\n", word);
}


}  // namespace

int cfg_qry_ldev_pkey_access_attribute(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc;
    // With an LDEV given, its own reply supplies the attribute. Without one, four bitmaps of the
    // group are read and every member gets a row.
    if (cfg_has(*r, pg1_ldev)) {
        if ((rc = req_ldev_map(&cb, prog)) < 0) return rc;
        ldev_map_info_t i;
        ldev_map_info(cb.reply, &i);
        if ((rc = cfg_object_rsgrp(r, i.rsgid)) < 0) return rc;
        // Attribute 0 gives no row, while 1 passes this test and is printed as "-" by access_word.
        if (ldev_map_undefined(i) || i.access == 0) return 0;
        aa_row(r, cfg_first_ldev(r), access_word(i.access));
        return 0;
    }
    for (int sel = PART_MEMBERS; sel <= PART_PR; sel++) {
        // The part number selects the bitmap to request and is also the index of the buffer that
        // keeps it.
        cb.bitmap_part = (uint8_t)sel;
        rc = req_ldev_list_ex_bitmap(&cb, LDEVLIST_RSGRP, prog);
        if (rc < 0) return rc;   // the request freed its buffer
        // No list means an empty part. The buffer has to be cleared then, or bits from an earlier
        // call would be shown.
        if (cb.list) memcpy(g_group_bitmaps[sel], cb.list, GROUP_BITMAP_BYTES);
        else memset(g_group_bitmaps[sel], 0, GROUP_BITMAP_BYTES);
        free(cb.list);
        // Cleared after the free so that the next round, and the end of cb, do not meet a freed
        // pointer.
        cb.list = nullptr;
    }
    for (int n = 0; n < GROUP_LDEVS; n++) {
        if (!bo::bit_msb(g_group_bitmaps[PART_MEMBERS], n)) continue;
        // The first bitmap that holds the LDEV decides, in the order RW, RO, PR. A member found in
        // none of them prints "-".
        aa_row(r, n, bo::bit_msb(g_group_bitmaps[PART_RW], n)   ? "RW"
                     : bo::bit_msb(g_group_bitmaps[PART_RO], n) ? "RO"
                     : bo::bit_msb(g_group_bitmaps[PART_PR], n) ? "PR"
                                                           : "-");
    }
    return 0;
}

int cfg_qry_ldev_pkey_dcr(const char *prog, ppcfgreq_t *r) {
    // A unit without the capability, or a line without an LDEV, ends with no output and no error.
    if (!cfg_unit_cap(r, CAP_BYTE_LDEV, CAP_DCR) || !cfg_has(*r, pg1_ldev)) return 0;
    cfg_block cb(r);
    int rc = req_ldev_map(&cb, prog);
    if (rc < 0) return rc;
    ldev_map_info_t i;
    ldev_map_info(cb.reply, &i);
    if ((rc = cfg_object_rsgrp(r, i.rsgid)) < 0) return rc;
    if (ldev_map_undefined(i)) return 0;
    // From here cb.reply serves the paged read, so the LDEV's data had to be decoded into i before
    // this.
    ldev_dcr_first(cb.reply);
    auto page = std::make_unique<ldev_dcr_page_t>();
    for (;;) {
        uint8_t sent[4];
        ldev_dcr_page(cb.reply, page.get());
        // The position is saved before the request because the page is decoded again from the new
        // reply, which overwrites it.
        memcpy(sent, page->pos, sizeof sent);
        if ((rc = req_get_cli_param_ldev_dcr(&cb, prog)) < 0) return rc;
        ldev_dcr_page(cb.reply, page.get());
        for (int k = 0; k < page->count; k++) {
            const ldev_dcr_extent_t &e = page->e[k];
            // Unused entries are passed over without ending the page, as later entries may be in
            // use.
            if (!e.in_use) continue;
            if (g_dcr_header) {
                g_dcr_header = false;
                cfg_out("LDEV# START(CC) START(HH)  END(CC)  END(HH)  DCR_MODE  PRESTAGING_MODE\n");
            }
            cfg_out(cfg_hex(r) ? "%5x " : "%5d ", cfg_first_ldev(r));
            cfg_out("%9d %9d %8d %8d  %-8s  %-7s\n", (int)e.start_cc, (int)e.start_hh, (int)e.end_cc, (int)e.end_hh,
                    e.mode == 1 ? "BIND" : e.mode == 2 ? "PRIORITY" : "-",
                    e.prestaging == 1 ? "ENABLE" : e.prestaging == 2 ? "DISABLE" : "-");
        }
        // The last-page mark is tested before the position, so a final page that repeats its
        // position still ends normally.
        if (page->last) break;
        // Check-only mode sends nothing, so no reply ever marks the last portion.
        if (cfg_noexe(r)) break;
        // An unchanged position would fetch the same page again without end, so it is logged and
        // returned as an error.
        if (memcmp(sent, page->pos, sizeof sent) == 0) {
            log_printf("[%s] GET_CLI_PARAM/GET_LDEV_DCR: the array repeated the position it was sent.\n", prog);
            return EX_OPTINV;
        }
    }
    return 0;
}

int cfg_qry_ldev_pkey_software_saving(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_ldev_map(&cb, prog);
    if (rc < 0) return rc;
    ldev_map_info_t i;
    ldev_map_info(cb.reply, &i);
    if ((rc = cfg_object_rsgrp(r, i.rsgid)) < 0) return rc;
    // Undefined LDEVs, volumes that are not thin and replies without valid figures give no row and
    // no error, and they leave the header unprinted.
    if (ldev_map_undefined(i) || !ldev_is_vxp(i) || !i.figures_valid) return 0;
    if (g_saving_header) {
        g_saving_header = false;
        cfg_out("LDEV#  TLS_R   TOTAL_SAVING(BLK)      CMP(BLK)      DDP(BLK)  RECLAIM(BLK)   SYSTEM(BLK)  "
                "PRE_USED(BLK)  POOL_USED(BLK)\n");
    }
    cfg_out(cfg_hex(r) ? "%5x " : "%5d ", cfg_first_ldev(r));
    // The ratio is held in hundredths: 1234 prints as 12.34 and 205 as 2.05, where %02u keeps the
    // zero.
    if (i.ratio_valid) cfg_out("%3" PRIu64 ".%02u ", i.saving_ratio / 100, (unsigned)(i.saving_ratio % 100));
    else cfg_out("     - ");
    if (i.total_valid) cfg_out("%18" PRIu64, i.total_saving);
    else cfg_out("                 -");
    // The array order is the column order: entries 0 to 4 are CMP, DDP, RECLAIM, SYSTEM and
    // PRE_USED, and entry 5 below is POOL_USED.
    cfg_out(" %13" PRIu64 " %13" PRIu64 " %13" PRIu64 " %13" PRIu64 " %14" PRIu64, i.saving[0], i.saving[1], i.saving[2],
            i.saving[3], i.saving[4]);
    // The pool figure has its own valid mark, so it can be "-" in a row whose other figures are
    // printed.
    if (i.pool_used_valid) cfg_out(" %15" PRIu64, i.saving[5]);
    else cfg_out("               -");
    cfg_out("\n");
    return 0;
}
