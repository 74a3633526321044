// Device lists: the name lists of LDEV groups and resource groups, the LDEV
// lists of a list kind (bitmaps and numbers), and what the walkers read of
// an entry.
#include "requests/devlist.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/arrlogin.h"
#include "requests/cfgframe.h"
#include "requests/cfgxchg.h"

namespace {

// GET_CLI_PARAM name lists (sub-codes 2 and 4, byte 2 = 0).
constexpr int SUB_GETLDEVGRP = 2, SUB_GETRSRCGRP = 4;
constexpr int NL_FORM = 2, NL_NAME = 16, NL_NAME_LEN = 32;                   // request
constexpr int NL_PAGES = 0, NL_TOTAL = 16, NL_ENTRIES = 18;                  // reply
// Twelve entries of 38 bytes from byte 18 fill bytes 18 to 473 of the reply.
constexpr int NL_PER_PAGE = 12, NL_ENT = 38, NL_ENT_NAME = 0, NL_ENT_DATA = 32, NL_ENT_LUN = 36;
constexpr uint16_t NL_SKIP_LUN = 0xFFFE;

// LDEV_LIST_EX (222) and LDEV_LIST (214).
constexpr int LL_KIND = 3, LL_SEL = 4, LL_SEL2 = 5, LL_RSRC_FIRST = 6, LL_RSRC_LAST = 8, LL_WWN = 12,
              LL_NAME = 20, LL_NAME_LEN = 32, LL_RSRC_MAP = 52, LL_LOGIN = 472;       // request
constexpr int LL_PAGES = 0, LL_TOTAL = 20, LL_DATA = 24;                              // reply
// LDEV n is bit n % 3840 of page n / 3840: LDEV 4000 is bit 160 of page 1.
constexpr int LL_BITS_PER_PAGE = LDEVLIST_PAGE_BYTES * 8;                             // 3840
// 240 two-byte numbers take the same 480 bytes as one bitmap page.
constexpr int LL_NUMBERS_PER_PAGE = 240;
constexpr int LL_LDEV_MAX = 65535;
// The most pages of LDEV numbers an array can have to send (every number 0..65535).
constexpr int LL_NUMBER_PAGES_MAX = (LL_LDEV_MAX + 1 + LL_NUMBERS_PER_PAGE - 1) / LL_NUMBERS_PER_PAGE;
// Seventeen pages would end at LDEV 65,279, so an eighteenth is needed; its surplus bits are
// dropped in take_bitmap().
constexpr size_t LL_EX_ENTRIES = (size_t)LDEVLIST_PAGES * LL_BITS_PER_PAGE;          // 69,120
constexpr int LL_WWN_BY_WWN = 1, LL_WWN_BY_ISCSI = 2;
// DKC_CACHE (220): the residency form's mark; the reply's page count,
// partition count and records.
constexpr int DC_FORM = 0, DC_PAGES = 4, DC_COUNT = 23, DC_RECORDS = 24;
constexpr uint8_t DC_FORM_DCR = 0x80;
constexpr int DC_PARTITIONS_MAX = 256;
// Rounded up, so that a partly filled last page counts.
constexpr int DC_PAGES_MAX = (DC_PARTITIONS_MAX + CLPR_PER_PAGE - 1) / CLPR_PER_PAGE;

// The arguments are the command name, the request, the reported number, its noun and the limit, in
// that order.
const char CONTRADICTION[] = "[%s] %s: the array reported %d %s, beyond the %d the list holds.\n";

cfg_devlist_ent_t *alloc_entries(size_t n) {
    return static_cast<cfg_devlist_ent_t *>(calloc(n, sizeof(cfg_devlist_ent_t)));
}

// Clears whatever stood in the slot, so a record copied from beyond the real total is cut off here
// and devlist_walk() stops.
void end_entry(cfg_devlist_ent_t *e) {
    memset(e, 0, sizeof *e);
    e->kind = DEVLIST_END;
}

void ldev_entry(cfg_devlist_ent_t *e, uint8_t kind, int ldev) {
    memset(e, 0, sizeof *e);
    e->kind = kind;
    bo::put_be16(e->data + DEVLIST_D_LDEV, (uint32_t)ldev);
}

// One 38-byte entry of a name list into a list entry.
void name_entry(cfg_devlist_ent_t *e, const uint8_t *rec, uint8_t kind) {
    memset(e, 0, sizeof *e);
    const uint8_t *nm = rec + NL_ENT_NAME;
    // The record's name need not end in a zero: copying stops after 32 bytes, and a shorter name
    // is followed by the zeros from memset.
    for (int i = 0; i < NL_NAME_LEN && nm[i]; i++) e->name[i] = (char)nm[i];
    e->kind = kind;
    memcpy(e->data, rec + NL_ENT_DATA, sizeof e->data);
}

// Entries i .. i + 11 from a name-list page; LDEV-group members whose LUN
// field is FF FE become skip entries.
void take_names(cfg_devlist_ent_t *list, size_t i, const uint8_t *b, uint8_t kind, bool skip_test) {
    // Writes twelve entries whatever the total is, so the list must have room for whole pages.
    for (int k = 0; k < NL_PER_PAGE; k++) {
        const uint8_t *rec = b + NL_ENTRIES + k * NL_ENT;
        cfg_devlist_ent_t *e = &list[i + (size_t)k];
        name_entry(e, rec, kind);
        if (skip_test && bo::get_be16(rec + NL_ENT_LUN) == NL_SKIP_LUN) e->kind = DEVLIST_SKIP;
    }
}

void name_list_frame(lcmd_block_t *m, const ppcfgreq_t *r, int sub, int unit, const char *name, int page) {
    cfg_frame_unit(m, r, OP_GET_CLI_PARAM, sub, unit);
    m->ctx.mu = page;
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[NL_FORM] = 0;
    // A null name leaves the field as the frame set-up made it; a name of 32 bytes or more is sent
    // as 32 bytes without a terminator.
    if (name) memcpy(b + NL_NAME, name, strnlen(name, NL_NAME_LEN));
}

// Common error exit: frees a partly built list (free accepts null), records rc in grp_error and
// returns the null that the caller passes on.
cfg_devlist_ent_t *fail(ppcfgreq_t *r, cfg_devlist_ent_t *list, int rc) {
    free(list);
    r->grp_error = rc;
    return nullptr;
}

// ---- LDEV lists ----

// The login record of a unit of the record's authority table, or null.
const usr_auth_t *unit_auth(const ppcfgreq_t *r, int unit) {
    // The table is indexed by unit number, so the unit is checked against its size before the
    // address is formed. Callers have to expect null.
    if (!r->usr_authp || unit < 0 || unit >= usr_auth_units(r->usr_authp)) return nullptr;
    return &r->usr_authp[unit];
}

// The LDEV list frame: the configuration frame with flags 0 (0x40 with a
// virtual serial number), no Fibre address conversion, the page index, and
// the session words inside the command block.
void list_frame(lcmd_block_t *m, const ppcfgreq_t *r, int op, int unit, int kind, int page) {
    frame_init(m, op, 0, unit);
    m->ctx.flags = 0;
    m->ctx.fctbl = FRAME_FCTBL_NONE;
    m->ctx.mu = page;
    frame_put_vserial(&m->ctx, r->vserial);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[LL_KIND] = (uint8_t)kind;
    uint16_t inc, hdl;
    // The words are written just when the table yields some for this unit; otherwise these bytes
    // stay as frame_init left them.
    if (frame_login_words_of(r->usr_authp, unit, &inc, &hdl)) frame_put_login4(b + LL_LOGIN, inc, hdl);
}

// The kind's selector bytes and the user's resource-group range (LDEV_LIST_EX).
void list_selector(uint8_t *b, const cfg_cmdblk_t *cb, const ppcfgreq_t *r, int unit, int kind, bool bitmap) {
    const usr_auth_t *a = unit_auth(r, unit);
    // The pool number is raised by one so that 0 can mean that none was given: pool 0 goes out as
    // 1, pool 5 as 6. LDEVLIST_POOL below sends the number unchanged.
    const uint16_t pool_plus = cfg_has(*r, pg1_pid) ? (uint16_t)(r->pool_id + 1) : 0;
    bool range = true;
    switch (kind) {
    case LDEVLIST_UNMAPLUN:
    case LDEVLIST_MAPLUN:
    case LDEVLIST_VXP:
        bo::put_be16(b + LL_SEL, pool_plus);
        break;
    case LDEVLIST_CLPR:
        // The bitmap form sends no partition number for this kind; the selector bytes then keep
        // their initial value.
        if (!bitmap) b[LL_SEL] = r->clpr;
        break;
    case LDEVLIST_RGRP:
        b[LL_SEL] = (uint8_t)r->gno;
        b[LL_SEL2] = (uint8_t)r->sgno;
        break;
    case LDEVLIST_POOL:
        bo::put_be16(b + LL_SEL, r->pool_id);
        break;
    case LDEVLIST_JNL:
        b[LL_SEL] = 0;
        b[LL_SEL2] = r->jnl_id;
        break;
    case LDEVLIST_MP:
        b[LL_SEL] = r->mp_first;
        break;
    case LDEVLIST_WWN:
        // The selector depends on cb->wwn_form, which the entry-list form does not have because it
        // passes a null cb. Other form values also send no selector.
        if (!bitmap || !cb) break;
        if (cb->wwn_form == 0 || cb->wwn_form == 1) {
            b[LL_SEL] = cb->wwn_form == 0 ? LL_WWN_BY_WWN : LL_WWN_BY_ISCSI;
            memcpy(b + LL_WWN, r->wwn, sizeof r->wwn);
        }
        break;
    case LDEVLIST_RSGRP:
        if (!bitmap || !cb) break;
        b[LL_SEL] = cb->bitmap_part;
        memcpy(b + LL_NAME, r->name, strnlen(r->name, LL_NAME_LEN));
        if (a) memcpy(b + LL_RSRC_MAP, a->rsrc_bitmap, sizeof a->rsrc_bitmap);
        // This request has its own place for a resource-group bitmap, so the first-to-last range
        // is left out.
        range = false;
        break;
    case LDEVLIST_MAPPED_NVME:
        if (a) memcpy(b + LL_RSRC_MAP, a->rsrc_bitmap, sizeof a->rsrc_bitmap);
        range = false;
        break;
    default:
        break;
    }
    if (!range) return;
    int first = 0, last = 0;
    // Both ends start at 0 and are filled from the authority table for this unit.
    auth_rsrc_range(r->usr_authp, unit, &first, &last);
    bo::put_be16(b + LL_RSRC_FIRST, (uint32_t)first);
    bo::put_be16(b + LL_RSRC_LAST, (uint32_t)last);
}

// The pages an LDEV_LIST_EX reply reports: -8 after a line when more than the
// bitmaps there are.
int bitmap_pages(const uint8_t *b, const char *cmd, int *pages) {
    *pages = bo::get_be16(b + LL_PAGES);
    // A count of 0 passes too: both callers use the page that came with the first reply in any
    // case.
    if (*pages <= LDEVLIST_PAGES) return 0;
    log_printf(CONTRADICTION, cmd ? cmd : "", "L_CMD(LDEV_LIST_EX)", *pages, "pages", LDEVLIST_PAGES);
    return EX_OPTINV;
}

// Appends the LDEVs of one bitmap page; numbers above 65535 end the page.
void take_bitmap(cfg_devlist_ent_t *list, size_t *n, const uint8_t *bits, int page, const ppcfgreq_t *r) {
    const bool from = cfg_has(*r, pg5_start_ldev);
    for (int b = 0; b < LL_BITS_PER_PAGE; b++) {
        const int ldev = page * LL_BITS_PER_PAGE + b;
        // Page 17 starts at LDEV 65,280, so its bit 255 is LDEV 65,535 and the loop ends at bit
        // 256.
        if (ldev > LL_LDEV_MAX) break;
        if (!bo::bit_msb(bits, b)) continue;
        if (from && ldev < r->start_ldev) continue;
        // n runs on across pages, so LDEVs filtered out by start_ldev leave no gap, unlike the
        // skip entries of req_ldev_list().
        ldev_entry(&list[(*n)++], DEVLIST_LDEV, ldev);
    }
}

}  // namespace

uint16_t devlist_ldev(const cfg_devlist_ent_t *e) { return bo::get_be16(e->data + DEVLIST_D_LDEV); }

// Four FF bytes mean that there is no port. Otherwise the two bytes are packed into one decimal
// number: 2 in the DEVLIST_D_HGRP byte and port 5 give (2 + 1) * 10000 + 5 = 30005.
int devlist_port_value(const cfg_devlist_ent_t *e) {
    static const uint8_t none[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (memcmp(e->data + DEVLIST_D_PORT, none, sizeof none) == 0) return -1;
    return (e->data[DEVLIST_D_HGRP] + 1) * 10000 + e->data[DEVLIST_D_PORT];
}

int devlist_lun(const cfg_devlist_ent_t *e) {
    return devlist_port_value(e) < 0 ? -1 : (int)bo::get_be16(e->data + DEVLIST_D_LUN);
}

// Reads the same two bytes as devlist_lun(), so the caller must know from the entry's kind which
// meaning applies.
uint16_t devlist_rsgid(const cfg_devlist_ent_t *e) { return bo::get_be16(e->data + DEVLIST_D_LUN); }

// Returns e itself when it is usable, so a loop goes on with devlist_walk(e + 1). There is no
// count: the walk relies on the DEVLIST_END entry that the list builders write.
const cfg_devlist_ent_t *devlist_walk(const cfg_devlist_ent_t *e) {
    while (e && e->kind == DEVLIST_SKIP) e++;
    return e && e->kind != DEVLIST_END ? e : nullptr;
}

namespace {

// A name list of twelve entries a page. The LDEV-group members: slots for
// the total T, pages by T, skip entries; the resource groups: slots for the
// pages N the first reply names, the caller's kind.
cfg_devlist_ent_t *name_list(const char *cmd, int unit, const char *name, ppcfgreq_t *r, bool members, uint8_t kind) {
    const int sub = members ? SUB_GETLDEVGRP : SUB_GETRSRCGRP;
    const char *what = members ? "GET_CLI_PARAM/GETLDEVGRP" : "GET_CLI_PARAM/GETRSRCGRP";
    lcmd_block_t m;
    name_list_frame(&m, r, sub, unit, name, 0);
    int rc = frame_send(&m, cmd, what);
    if (rc < 0) return fail(r, nullptr, rc);
    const int total = bo::get_be16(wire_bytes(m.ctx.blk.b) + NL_TOTAL);
    int pages = bo::get_be16(wire_bytes(m.ctx.blk.b) + NL_PAGES);
    // One page more than reported leaves room for the end entry and holds the first reply even
    // when the count is 0. Two pages give 36 slots, so a total of up to 35 is accepted below.
    size_t slots = (size_t)(pages + 1) * NL_PER_PAGE;
    if (members) {
        // (T + 1) / 12 + 1 pages of slots: more than T entries whatever T is.
        slots = ((size_t)(total + 1) / NL_PER_PAGE + 1) * NL_PER_PAGE;
        // The page count follows from the total here: 24 members need 2 pages and get 36 slots.
        // With 0 members there are still 12 slots for the page already received.
        pages = (total + NL_PER_PAGE - 1) / NL_PER_PAGE;
    } else if ((size_t)total >= slots) {
        log_printf(CONTRADICTION, cmd ? cmd : "", what, total, "resource groups", (int)slots - 1);
        return fail(r, nullptr, EX_OPTINV);
    }
    cfg_devlist_ent_t *list = alloc_entries(slots);
    if (!list) return fail(r, nullptr, EX_ENOMEM);
    take_names(list, 0, wire_bytes(m.ctx.blk.b), kind, members);
    for (int j = 1; j < pages; j++) {
        name_list_frame(&m, r, sub, unit, name, j);
        if ((rc = frame_send(&m, cmd, what)) < 0) return fail(r, list, rc);
        take_names(list, (size_t)j * NL_PER_PAGE, wire_bytes(m.ctx.blk.b), kind, members);
    }
    // total is below slots in both forms, by the formula for members and by the check for resource
    // groups, so this stays inside the list.
    end_entry(&list[total]);
    r->grp_error = rc;
    return list;
}

}  // namespace

cfg_devlist_ent_t *req_get_cli_param_getldevgrp(const char *cmd, int unit, const char *name, ppcfgreq_t *r) {
    return name_list(cmd, unit, name, r, true, DEVLIST_MEMBER);
}

cfg_devlist_ent_t *req_get_cli_param_getrsrcgrp(const char *cmd, int unit, uint8_t kind, const char *name,
                                                ppcfgreq_t *r) {
    return name_list(cmd, unit, name, r, false, kind);
}

cfg_devlist_ent_t *req_ldev_list_ex(const char *cmd, int unit, int kind, ppcfgreq_t *r) {
    static const char what[] = "LDEV_LIST_EX";
    // This kind is answered by the number-list request instead of the bitmap one.
    if (kind == LDEVLIST_QUORUM) return req_ldev_list(cmd, unit, kind, r);
    if (kind == LDEVLIST_MAPPED_NVME) {
        const usr_auth_t *a = unit_auth(r, unit);
        // Refused before anything is sent unless the unit is logged in and bit 0x02 of
        // login_data[2] is set.
        if (!cfg_logged_in(a) || !(a->login_data[2] & 0x02)) return fail(r, nullptr, EX_ENOSUP);
    }
    lcmd_block_t m;
    list_frame(&m, r, OP_LDEV_LIST_EX, unit, kind, 0);
    list_selector(wire_bytes(m.ctx.blk.b), nullptr, r, unit, kind, false);
    // frame_send() puts the reply into the same block, so the finished request is kept; later
    // pages start from this copy and change just the page index.
    const lcmd_block_t first = m;
    int rc = frame_send(&m, cmd, what);
    if (rc < 0) return fail(r, nullptr, rc);
    int pages = 0;
    if (int bad = bitmap_pages(wire_bytes(m.ctx.blk.b), cmd, &pages)) return fail(r, nullptr, bad);
    // Room for every LDEV of the 18 pages and the end entry.
    cfg_devlist_ent_t *list = alloc_entries(LL_EX_ENTRIES + 1);
    if (!list) return fail(r, nullptr, EX_ENOMEM);
    size_t n = 0;
    // The first page is taken without a look at the page count. take_bitmap() tests no capacity;
    // the limit of 18 pages checked above keeps n inside the list.
    take_bitmap(list, &n, wire_bytes(m.ctx.blk.b) + LL_DATA, 0, r);
    for (int k = 1; k < pages; k++) {
        m = first;
        m.ctx.mu = k;
        if ((rc = frame_send(&m, cmd, what)) < 0) return fail(r, list, rc);
        take_bitmap(list, &n, wire_bytes(m.ctx.blk.b) + LL_DATA, k, r);
    }
    end_entry(&list[n]);
    r->grp_error = rc;
    return list;
}

// Builds the list from LDEV numbers instead of bitmaps. An entry's slot is page * 240 + its
// position, so the array's order is kept and filtered entries still occupy a slot.
cfg_devlist_ent_t *req_ldev_list(const char *cmd, int unit, int kind, ppcfgreq_t *r) {
    static const char what[] = "LDEV_LIST";
    lcmd_block_t m;
    list_frame(&m, r, OP_LDEV_LIST, unit, kind, 0);
    const lcmd_block_t first = m;
    int rc = frame_send(&m, cmd, what);
    if (rc < 0) return fail(r, nullptr, rc);
    const int pages = bo::get_be16(wire_bytes(m.ctx.blk.b) + LL_PAGES);
    const uint32_t total = bo::get_be32(wire_bytes(m.ctx.blk.b) + LL_TOTAL);
    const size_t slots = (size_t)(pages + 1) * LL_NUMBERS_PER_PAGE;
    // total must be below slots because the end entry goes to list[total]: 2 pages give 720 slots,
    // so 719 is the largest total accepted. The page limit is 274, since 273 pages hold just
    // 65,520 numbers.
    if (pages > LL_NUMBER_PAGES_MAX || total >= slots) {
        log_printf(CONTRADICTION, cmd ? cmd : "", what, pages > LL_NUMBER_PAGES_MAX ? pages : (int)total,
                   pages > LL_NUMBER_PAGES_MAX ? "pages" : "LDEVs",
                   pages > LL_NUMBER_PAGES_MAX ? LL_NUMBER_PAGES_MAX : (int)slots - 1);
        return fail(r, nullptr, EX_OPTINV);
    }
    cfg_devlist_ent_t *list = alloc_entries(slots);
    if (!list) return fail(r, nullptr, EX_ENOMEM);
    const bool from = cfg_has(*r, pg5_start_ldev);
    for (int p = 0; p < pages; p++) {
        if (p > 0) {
            m = first;
            m.ctx.mu = p;
            if ((rc = frame_send(&m, cmd, what)) < 0) return fail(r, list, rc);
        }
        // Converts the whole page, even past total; the end entry written after the loop cuts off
        // the surplus.
        for (int i = 0; i < LL_NUMBERS_PER_PAGE; i++) {
            const int ldev = bo::get_be16(wire_bytes(m.ctx.blk.b) + LL_DATA + 2 * i);
            cfg_devlist_ent_t *e = &list[(size_t)p * LL_NUMBERS_PER_PAGE + (size_t)i];
            // Marked as skipped and not left out, because moving later entries up would put them
            // out of step with the end entry at list[total].
            if (from && ldev < r->start_ldev) {
                memset(e, 0, sizeof *e);
                e->kind = DEVLIST_SKIP;
            } else {
                ldev_entry(e, DEVLIST_LDEV, ldev);
            }
        }
    }
    end_entry(&list[total]);
    r->grp_error = rc;
    return list;
}

// Fetches the pages into one bitmap that cb->list owns. On failure that pointer is freed and set
// to null, also when the first send fails, so on entry it must be null or a heap block.
int req_ldev_list_ex_bitmap(cfg_cmdblk_t *cb, int kind, const char *cmd) {
    static const char what[] = "LDEV_LIST_EX";
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    list_frame(&m, r, OP_LDEV_LIST_EX, r->unit_id, kind, 0);
    list_selector(wire_bytes(m.ctx.blk.b), cb, r, r->unit_id, kind, true);
    const lcmd_block_t first = m;
    // One page is assumed until the first reply overwrites pages with the reported count.
    int rc = 0, pages = 1;
    for (int p = 0; p < pages; p++) {
        if (p > 0) {
            m = first;
            m.ctx.mu = p;
        }
        rc = frame_send(&m, cmd, what);
        if (rc >= 0 && p == 0) {
            // Allocated at full size and zeroed, so LDEVs of pages the array does not send read as
            // clear bits.
            if (int bad = bitmap_pages(wire_bytes(m.ctx.blk.b), cmd, &pages)) rc = bad;
            else if (!(cb->list = calloc(1, LDEVLIST_BITMAP_BYTES))) return EX_ENOMEM;
        }
        if (rc < 0) {
            free(cb->list);
            cb->list = nullptr;
            return rc;
        }
        // Pages lie end to end, so LDEV n is bit n of the whole: page 2 starts at byte 960, which
        // is LDEV 7680.
        memcpy(static_cast<uint8_t *>(cb->list) + (size_t)p * LDEVLIST_PAGE_BYTES, wire_bytes(m.ctx.blk.b) + LL_DATA,
               LDEVLIST_PAGE_BYTES);
    }
    // m holds the last page's reply by now, and the answering unit is taken from that one.
    cfg_take_answerer(cb, &m);
    return rc;
}

int req_dkc_cache(cfg_cmdblk_t *cb, const char *cmd) {
    static const char what[] = "DKC_CACHE";
    const ppcfgreq_t *r = cb->req;
    // Sends one page request. It serves the first page here and is handed to cfg_paged_list() for
    // the others, so the form byte is set the same way in each request.
    auto page = [&](lcmd_block_t *m, int p) {
        list_frame(m, r, OP_DKC_CACHE, r->unit_id, 0, p);
        wire_bytes(m->ctx.blk.b)[DC_FORM] = r->pkey == CFG_KEY_DCR ? DC_FORM_DCR : 0;
        return frame_send(m, cmd, what);
    };
    lcmd_block_t m;
    int rc = page(&m, 0);
    if (rc < 0) return rc;
    const int pages = bo::get_be16(wire_bytes(m.ctx.blk.b) + DC_PAGES), count = wire_bytes(m.ctx.blk.b)[DC_COUNT];
    if (pages > DC_PAGES_MAX) {
        log_printf(CONTRADICTION, cmd, "L_CMD(DKC_CACHE)", pages, "pages", DC_PAGES_MAX);
        return EX_OPTINV;
    }
    // The old list is dropped once the first reply has passed its checks; errors before this point
    // leave cb's list and counts as they were. A later error leaves a null list and counts of 0.
    free(cb->cache_list);
    cb->cache_list = nullptr;
    cb->count = cb->count2 = 0;
    if (pages > 0) {
        uint8_t *list = nullptr;
        rc = cfg_paged_list(&m, m.ctx.blk.b, pages, pages, (size_t)CLPR_PER_PAGE * CLPR_RECORD, DC_RECORDS, page,
                            &list);
        if (rc < 0) {
            free(list);
            return rc;
        }
        cb->cache_list = list;
        cb->count2 = pages * CLPR_PER_PAGE;
        // count2 is the number of record slots and count the partitions reported, cut to the slots
        // so that a reader going by count stays inside the list.
        cb->count = count < cb->count2 ? count : cb->count2;
    }
    cb->ans_serial = m.ctx.serial;
    cb->ans_unit = m.ctx.unit;
    return 0;
}

namespace {
constexpr int CR_WP = 0, CR_TC = 4, CR_SF = 8, CR_TU = 18, CR_U = 22, CR_W = 23, CR_S = 24, CR_NAME = 32,
              CR_NAME_LEN = 16, CR_DCR_MARK = 54, CR_DCR = 56, CR_DCR_AVAIL = 60;
}  // namespace

// Decodes record i into host form. i is not checked, so the caller must keep it from 0 to below
// the count2 that req_dkc_cache() set.
void clpr_rec_decode(const void *list, int i, clpr_rec_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)i * CLPR_RECORD;
    out->wp = bo::get_be32(e + CR_WP);
    out->tc = bo::get_be32(e + CR_TC);
    out->sf = bo::get_be32(e + CR_SF);
    out->tu = bo::get_be32(e + CR_TU);
    out->u = e[CR_U];
    out->w = e[CR_W];
    out->s = e[CR_S];
    cfg_get_text(out->name, e + CR_NAME, CR_NAME_LEN);
    out->has_dcr = e[CR_DCR_MARK];
    out->dcr_total = bo::get_be32(e + CR_DCR);
    out->dcr_avail = bo::get_be32(e + CR_DCR_AVAIL);
}
