// Handlers of parity groups (and the views external groups share with
// them): creation and deletion from drives, their settings, the list of
// groups with their usage, the areas of one group, the options of every
// group; and the resource check of one parity group that the drive view
// uses too.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "config/handlers/rgrp.h"
#include "platform/excodes.h"
#include "requests/cfglist.h"
#include "requests/cfgxchg.h"
#include "requests/drivereq.h"

namespace {

// Each byte index belongs with the mask of the same subject on the next line: byte 1 with 0x40
// decides on the capacity figures, byte 2 with 0x10 on a name given at creation. Changing one
// without the other tests a different capability.
constexpr int CAP_BYTE_CAPACITY = 1, CAP_BYTE_NAME = 2;
constexpr uint8_t CAP_CAPACITY = 0x40, CAP_PGRP_NAME = 0x10;
// Sizes arrive in blocks of 512 bytes, and 2^21 of them make one GB. The shift drops the
// remainder: 3000000 blocks show as 1.
constexpr int GB_SHIFT = 21;
// An area of another kind still gets its row in area_view, with "-" as its LDEV, but counts in
// neither sum of group_view.
constexpr int AREA_LDEV = 1, AREA_FREE = 2;

using req_ptr = std::unique_ptr<ppcfgreq_t>;

// A private copy of the record that names one group.
req_ptr one_group(const ppcfgreq_t *r, cfg_code_t code, uint16_t gno, uint16_t sgno) {
    // The flag, code and numbers set below must not reach the caller's record, hence the copy. The
    // returned pointer owns it, so keep it alive while a block set up on it is in use.
    req_ptr c = std::make_unique<ppcfgreq_t>(*r);
    cfg_set(*c, pg2_rgrp);
    // A zero code keeps the one of the copied record; group_view passes it so, and its area reads
    // stay with the kind of group being listed.
    if (code) c->cmd_code = code;
    c->gno = gno;
    c->sgno = sgno;
    return c;
}

// The checks of one named group (its deletion and settings, the group of
// a drive view): only for a unit whose login holds a session. The lists
// leave out, by the frame's test alone, every group that could not be
// asked for by its number: with no login, a group of resource group 1..1023.
bool filtering(const ppcfgreq_t *r) { return cfg_rsgrp_login_check(r); }
// True only when the capacity figures were asked for and the unit does not offer them. Both list
// handlers then end with 0 and print nothing.
bool capacity_off(const ppcfgreq_t *r) { return r->cap_on == 1 && !cfg_unit_cap(r, CAP_BYTE_CAPACITY, CAP_CAPACITY); }
bool blk_unit(const ppcfgreq_t *r) { return cfg_has(*r, pg5_unit) && r->unit_kind == 1; }
char type_letter(const ppcfgreq_t *r) { return r->cmd_code == CFG_CC_QRY_RGRP ? 'R' : 'E'; }

std::string group_text(unsigned gno, unsigned sgno) { return std::to_string(gno) + "-" + std::to_string(sgno); }

const char *level_word(int code) {
    switch (code) {
    case 1: return "RAID1";
    case 5: return "RAID5";
    case 6: return "RAID6";
    default: return "-";
    }
}
// The name "UNKN" is turned into the dash that the other columns use for a value without a word.
const char *layout_word(int code) {
    const char *w = raid_type_name(code);
    return strcmp(w, "UNKN") == 0 ? "-" : w;
}
char yn_code(uint8_t c) { return c == 1 ? 'Y' : c == 2 ? 'N' : '-'; }
char ed_code(uint8_t c) { return c == 1 ? 'E' : c == 2 ? 'D' : '-'; }
const char *area_status(uint8_t s) {
    switch (s) {
    case 0: return "NML";
    case 0x40: return "REG";
    case 0x80: return "DEL";
    default: return "-";
    }
}
// Here 1 has no word and prints as a dash, unlike in yn_code and ed_code, where it gives the first
// letter.
const char *pwsv_word(uint8_t c) { return c == 2 ? "N" : c == 3 ? "PS" : "-"; }

// U of a group: the share of its LDEV and free areas that is not free; with
// -pcap and the array's capacity rule, the share of that capacity (or of
// avail + used below it). A divisor of 0 leaves the plain figure.
unsigned usage(uint64_t sum, uint64_t used, uint64_t avail, bool rule, uint64_t cap) {
    // With sum 1000 and avail 250 the plain figure is 75. With the rule, used 400 and cap 600,
    // avail + used is 650, so the cap divides: 1 - 250/600 gives 58.3, shown as 58. A sum below
    // avail leaves 0.
    double u = 0;
    if (sum >= avail) {
        u = avail == 0 ? 100 : (1.0 - (double)avail / (double)sum) * 100;
        if (rule) {
            const uint64_t div = avail + used < cap ? avail + used : cap;
            if (div != 0) u = (1.0 - (double)avail / (double)div) * 100;
        }
    }
    // A cap smaller than avail makes the share negative: avail 250 with cap 200 gives -25. It has
    // to be cut to 0 before the cast, since converting a negative double to unsigned is undefined.
    if (u < 0) u = 0;
    if (u > 100) u = 100;
    return (unsigned)u;
}

// The areas of one group.
int area_view(const char *prog, ppcfgreq_t *r) {
    req_ptr c = std::make_unique<ppcfgreq_t>(*r);
    // Set for an external group too, because cfg_qry_rgrp_egrp comes here for either flag; the
    // change stays in the copy.
    cfg_set(*c, pg2_rgrp);
    cfg_block cb(c.get());
    int rc = req_get_cli_param_ext_raidgrpprv(&cb, prog);
    if (rc < 0) return rc;
    if (cb.count <= 0 || !cb.list) return 0;
    // The resource group is known only from the answer, so the check follows the read. It stands
    // before the first output, and a refused group prints not even the header.
    if ((rc = cfg_object_rsgrp(r, cb.grp_rsgrp)) != 0) return rc;
    cfg_out("T GROUP  P_NO  LDEV#   STS         LOC_LBA        SIZE_LBA            Serial# SP\n");
    const std::string g = group_text(r->gno, r->sgno);
    for (int i = 0; i < cb.count; i++) {
        raidgrp_area_t a;
        raidgrp_area_decode(cb.list, i, &a);
        char ldev[16] = "-";
        if (a.kind == AREA_LDEV) snprintf(ldev, sizeof ldev, cfg_hex(r) ? "%x" : "%u", a.ldev);
        // Only an LDEV area in status 0, the one shown as NML, gets a letter: V for detail 1, R
        // for any other detail.
        const char sp = a.kind == AREA_LDEV && a.status == 0 ? (a.detail == 1 ? 'V' : 'R') : '-';
        cfg_out("%-c %-6s %4u %6s   %-3s  0x%012" PRIx64 "  0x%012" PRIx64 " %18u %c \n", type_letter(r), g.c_str(),
                (unsigned)i, ldev, area_status(a.status), a.start, a.size, (unsigned)cb.ans_serial, sp);
    }
    return 0;
}

// The groups of the kind with their usage.
int group_view(const char *prog, ppcfgreq_t *r) {
    if (capacity_off(r)) return 0;
    const bool parity = r->cmd_code == CFG_CC_QRY_RGRP, blk = blk_unit(r);
    // Block 0 keeps the list of groups for the whole loop, while block 1 is set up anew for the
    // areas of each group.
    cfg_blocks blocks(r, 2);
    cfg_cmdblk_t &cb = blocks.at(0);
    int rc = req_get_cli_param_ext_raidgrpprv(&cb, prog);
    if (rc < 0) return rc;
    bool header = false;
    for (int i = 0; i < cb.count && cb.list; i++) {
        raidgrp_ent_t e;
        raidgrp_ent_decode(cb.list, i, &e);
        // A refusal only skips the group here, whereas area_view returns it to the caller.
        if (cfg_object_rsgrp(r, e.rsgid) != 0) continue;
        req_ptr one = one_group(r, cfg_code_t{}, e.gno, e.sgno);
        cfg_cmdblk_t &ab = blocks.at(1);
        // The areas of the previous group are released before the block is set up again, or their
        // list would be lost. On the first pass there is nothing to free.
        free(ab.list);
        cfg_block_init(&ab, one.get());
        // A failing read ends the list: rows already printed stay, and the error is returned after
        // the loop.
        if ((rc = req_get_cli_param_ext_raidgrpprv(&ab, prog)) < 0) break;
        if (ab.count <= 0 || !ab.list) continue;
        uint64_t sum = 0, used = 0;
        for (int k = 0; k < ab.count; k++) {
            raidgrp_area_t a;
            raidgrp_area_decode(ab.list, k, &a);
            // Areas of 600 (LDEV), 200 (free) and 50 (another kind) give sum 800 and used 600.
            if (a.kind == AREA_LDEV || a.kind == AREA_FREE) sum += a.size;
            if (a.kind == AREA_LDEV) used += a.size;
        }
        uint64_t cap = 0;
        const bool rule = r->cap_on == 1 && raidgrp_cap_rule(ab.reply, &cap);
        const unsigned u = usage(sum, used, e.avail, rule, cap);
        if (!header) {
            header = true;
            cfg_out(parity ? "T GROUP  Num_LDEV  U(%%)  AV_CAP(GB) R_LVL  R_TYPE     SL  CL  DRIVE_TYPE         M E_TYPE"
                           : "T GROUP  Num_LDEV  U(%%)  AV_CAP(GB) R_LVL  E_TYPE     SL  CL  DRIVE_TYPE         M");
            if (blk) cfg_out(parity ? "        AV_CAP(BLK)" : "      AV_CAP(BLK)");
            cfg_out("\n");
        }
        const std::string emu = e.emu[0] ? cfg_shown(e.emu) : "-";
        const std::string g = group_text(e.gno, e.sgno);
        // The column after R_LVL depends on the kind: the layout for a parity group, the emulation
        // for an external one. A parity group shows its emulation further right, so header and row
        // must change together.
        cfg_out("%-c %-6s %8u %5u %11u %-6s %-9s %3u %3u  %-18s", type_letter(r), g.c_str(), e.ldevs, u,
                (unsigned)(e.avail >> GB_SHIFT), level_word(e.level), parity ? layout_word(e.layout) : emu.c_str(),
                e.sl, e.cl, cfg_shown(e.drive).c_str());
        cfg_out(" %c", yn_code(e.m));
        if (parity) cfg_out(" %-8s", emu.c_str());
        if (blk) cfg_out(" %16" PRIu64, e.avail);
        cfg_out("\n");
    }
    return rc < 0 ? rc : 0;
}

}  // namespace

int check_rgrp_rsrc(const char *prog, const ppcfgreq_t *r, cfg_code_t code, uint16_t gno, uint16_t sgno) {
    if (!filtering(r)) return 0;
    req_ptr c = one_group(r, code, gno, sgno);
    cfg_block cb(c.get());
    const int rc = req_get_cli_param_ext_raidgrpprv(&cb, prog);
    if (rc < 0) return rc;
    return cb.count > 0 ? cfg_object_rsgrp(r, cb.grp_rsgrp) : 0;
}

int cfg_reg_del_set_rgrp(const char *prog, ppcfgreq_t *r) {
    req_ptr c = std::make_unique<ppcfgreq_t>(*r);
    cfg_block cb(c.get());
    int rc;
    switch (r->action) {
    case CFG_A_REG:
        if (cfg_has(*r, pg1_name) && cfg_unit_lacks(r, CAP_BYTE_NAME, CAP_PGRP_NAME)) return EX_ENOSUP;
        return req_set_cli_param_set_pgrp(&cb, prog);
    case CFG_A_DEL:
        // The check reads with the query code, as the record itself still carries the code of the
        // deletion.
        if ((rc = check_rgrp_rsrc(prog, r, CFG_CC_QRY_RGRP, r->gno, r->sgno)) != 0) return rc;
        return req_set_cli_param_del_pgrp(&cb, prog);
    default:
        if (filtering(r)) {
            // check_rgrp_rsrc would let a group unknown to the array pass. The settings need
            // EX_ENOOBJ for it, so the read is done here and its count tested.
            req_ptr q = one_group(r, CFG_CC_QRY_RGRP, r->gno, r->sgno);
            cfg_block g(q.get());
            rc = req_get_cli_param_ext_raidgrpprv(&g, prog);
            // Only the count and the resource group of the answer are used. The pointer is cleared
            // so that the list is not freed a second time.
            free(g.list);
            g.list = nullptr;
            if (rc < 0) return rc;
            if (g.count == 0) return EX_ENOOBJ;
            if ((rc = cfg_object_rsgrp(r, g.grp_rsgrp)) != 0) return rc;
        }
        // The settings go out on the caller's own record, while creation and deletion use the
        // block on the copy.
        cfg_block_init(&cb, r);
        return req_set_cli_param_raidgrpprv_set(&cb, prog);
    }
}

int cfg_qry_rgrp_egrp(const char *prog, ppcfgreq_t *r) {
    if (cfg_has(*r, pg2_rgrp) || cfg_has(*r, pg2_egrp)) return area_view(prog, r);
    return group_view(prog, r);
}

int cfg_qry_rgrp_pkey_opt(const char *prog, ppcfgreq_t *r) {
    if (capacity_off(r)) return 0;
    const bool blk = blk_unit(r);
    req_ptr c = std::make_unique<ppcfgreq_t>(*r);
    cfg_blocks blocks(c.get(), 2);
    cfg_cmdblk_t &cb = blocks.at(0);
    int rc = req_get_cli_param_ext_raidgrpprv_allopt(&cb, prog);
    if (rc < 0) return rc;
    bool header = false;
    for (int i = 0; i < cb.count && cb.list; i++) {
        raidgrp_opt_t o;
        raidgrp_opt_decode(cb.list, i, &o);
        req_ptr one = std::make_unique<ppcfgreq_t>(*r);
        one->gno = o.gno;
        one->sgno = o.sgno;
        cfg_cmdblk_t &mb = blocks.at(1);
        cfg_block_init(&mb, one.get());
        rc = req_get_cli_param_ext_raidgrpprv_mapping(&mb, prog);
        if (rc == 0 && mb.count > 0 && cfg_object_rsgrp(r, mb.grp_rsgrp) != 0) continue;
        if (!header) {
            header = true;
            cfg_out("T GROUP  TOTAL_CAP(GB) V C E C_GROUP PWSV_S");
            if (blk) cfg_out("   TOTAL_CAP(BLK)");
            cfg_out("\n");
        }
        const std::string g = group_text(o.gno, o.sgno);
        // Both numbers must be nonzero: 5 and 0 print "-", 5 and 1 print "5-1".
        const std::string cg = o.cgno != 0 && o.csgno != 0 ? group_text(o.cgno, o.csgno) : "-";
        // The V column knows no dash: every value but 1 prints D. C and E show a dash for values
        // other than 1 and 2.
        cfg_out("%-c %-6s %13u %c %c %c %-7s %-6s", type_letter(r), g.c_str(), (unsigned)(o.total >> GB_SHIFT),
                o.v == 1 ? 'E' : 'D', ed_code(o.c), ed_code(o.e), cg.c_str(), pwsv_word(o.pwsv_s));
        if (blk) cfg_out(" %16" PRIu64, o.total);
        cfg_out("\n");
        if (rc < 0) break;
    }
    return rc < 0 ? rc : 0;
}
