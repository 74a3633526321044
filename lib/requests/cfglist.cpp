// The paged list reads of the configuration requests: the frame of the
// extended-code reads, counted paging, and every list read.
#include "requests/cfglist.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"

namespace {

// Extended codes (sub-codes).
constexpr int SUB_GETCPYGRP = 1, SUB_GETLDEVGRP = 2, SUB_GETRSRCGRP = 4, SUB_RSRCGRPLOCK = 2, SUB_ELDEVPROV = 10,
              SUB_RCUPATH = 12, SUB_RAIDGRPPRV = 17;

// Command-block positions shared by the reads.
constexpr int CB_ACTION = 2, CB_SELECTOR = 4, CB_KIND = 5;
// Copy groups, resource groups, LDEV groups: count at 16..17, items from 18.
constexpr int GL_COUNT = 16, GL_ITEMS = 18, GL_NAME = 16, GL_NAME_LEN = 32;
// The resource-group detail read: the page count, the number of the last entry.
constexpr int RD_PAGES = 0, RD_LAST = 16;
// Items start at byte 18, so a full page ends at byte 434 for the copy groups (18 + 4 * 104) and
// at 474 for the two kinds of 38-byte items (18 + 12 * 38).
constexpr int CPYGRP_PER_PAGE = 4, RSRCGRP_PER_PAGE = 12, LDEVGRP_PER_PAGE = 12;
// The lock state: the group asked for.
constexpr int LK_GROUP = 16;
// LDEV groups: the paging request and answer.
constexpr int LG_PAGING = 12, LG_MORE = 12, LG_SAFE = 13, LG_KEY = 14;
constexpr int LG_SAFE_SLOTS = LDEVGRP_SAFE_MAX / LDEVGRP_PER_PAGE;   // 5440 page slots
constexpr const char *SAFE_VAR = "KLIVC_CONCURRENCY_SAFE";
// Parity and external groups.
constexpr int RG_GNO = 16, RG_SGNO = 18, RG_KIND2 = 20, RG_CAP = 21;
constexpr int RG_COUNT = 22, RG_RSGID = 24, RG_ITEMS = 32;
constexpr int RG_ALL = 0, RG_ONE = 1, RG_OPTIONS = 2, RG_MAPPING = 1;
constexpr int RG_PARITY = 1, RG_EXTERNAL = 2;
// Items of these reads start at byte 32, so full pages end at 464 (9 * 48), 488 (19 * 24) and 480
// (14 * 32). Each page size goes with the item length of its selector, and the two must change
// together.
constexpr int RG_PER_PAGE_ALL = 9, RG_PER_PAGE_ONE = 19, RG_PER_PAGE_OPT = 14;
// External storage.
constexpr int XS_SEL_PATHS = 2, XS_SEL_WWN = 0, XS_SEL_LUN = 1;
// Request and reply use the same block with different layouts. The continuation key is sent at 34
// but comes back at 36, where the request carries the safety flag.
constexpr int XS_PORT = 16, XS_WWN = 20, XS_PATHGRP = 28, XS_KEY_REQ = 34, XS_SAFETY = 36, XS_WWN_GIVEN = 37,
              XS_WWN_COUNT = 38, XS_EXT_WWN = 40;                                               // request
[[maybe_unused]] constexpr int XS_PAGES = 0, XS_KEY = 36, XS_STATUS = 38, XS_ITEMS_ON_PAGE = 39, XS_ITEMS = 40,
              XS_GROUPS = 38;                                                                   // reply
constexpr int XS_PER_PAGE_GROUPS = 4, XS_DISC_MAX = 3;
// The list item packs these reply pieces without their gaps: 160 data bytes, 1 count byte and 280
// record bytes make the 441 of EXTPATH_ITEM. The 280 bytes hold five records of 56.
constexpr int XS_PATH_DATA = 40, XS_PATH_DATA_LEN = 160, XS_PATH_COUNT = 203, XS_PATH_RECS = 204,
              XS_PATH_RECS_LEN = 280, XS_PATH_RECS_MAX = 5;
constexpr uint16_t XS_ALL_GROUPS = 0xFFFF;
// The buffer is a copy of the reply from byte 0 on, so DISC_KEY has to equal XS_KEY.
constexpr int DISC_PAGE = 0, DISC_KEY = 36;   // the handler's discovery buffer
// Remote copy units.
constexpr int RC_SERIAL = 20, RC_FORM = 32, RC_MODEL = 33, RC_PATHID = 34, RC_MCU = 36, RC_RCU = 38;   // request
constexpr int RC_PAGES = 0, RC_TAKEN = 16, RC_ITEMS = 20, RC_PATH_MODEL = 33, RC_PATH_SSIDS = 40,
              RC_PATH_STATUS = 48, RC_PATH_ITEMS = 52;                                            // reply
constexpr int RC_PER_PAGE = 12, RC_PATHS_PER_PAGE = 8;
constexpr int RC_CU_SSID_FORM = 2;

// Shared by three checks in klivgetldevgrp: the first reply's count, the running total, and the
// page slots running out.
const char LG_LIMIT[] = "[%s] klivgetldevgrp: The number of elements returned by DKC exceeded the upper limit.\n";

// A null command name is printed as an empty string, since passing null for %s is undefined.
const char *name_of(const char *cmd) { return cmd ? cmd : ""; }

// The frame of an extended-code read: the configuration frame, the page
// index and the low byte of ctx_attr.
void ext_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int op, int sub, int page) {
    cfg_frame(m, cb->req, op, sub);
    // Set after cfg_frame so that the page and the partition byte stand whatever cfg_frame stored
    // there.
    m->ctx.mu = page;
    m->ctx.slpr = (uint8_t)cb->ctx_attr;
}

// What one counted-paging read needs.
struct Counted {
    // Items on a full page. It gives both the number of pages and the bytes copied from each.
    int per_page;
    int item;
    // Byte offset of the 16-bit big-endian total, read from the first reply only.
    int count_at;
    int items_at;
    const char *first;      // failure line of the first page
    const char *later;      // of the later pages
};

// Counted paging: the count of the first reply gives the pages; every page
// is the first request with its page index. before_list runs on the first
// reply before the list is made.
template <typename Before>
int counted(cfg_cmdblk_t *cb, const char *cmd, lcmd_block_t &m, const Counted &c, Before before_list) {
    // Saved before sending because the reply arrives in the same block and overwrites the request.
    const lcmd_block_t first = m;
    int rc = frame_send(&m, cmd, c.first);
    // A failure here leaves cb->count and cb->list as the caller had them.
    if (rc < 0) return rc;
    const int count = bo::get_be16(wire_bytes(m.ctx.blk.b) + c.count_at);
    cb->count = count;
    // Rounds up: 25 items at 12 a page give 24 / 12 + 1 = 3 pages, and 24 items give 2. An empty
    // answer still counts as one page, so a list is made for it as well.
    const int pages = count == 0 ? 1 : (count - 1) / c.per_page + 1;
    // Has to run now: m still holds the first reply, and reading the later pages replaces it.
    before_list(m);
    uint8_t *list = nullptr;
    rc = cfg_paged_list(&m, m.ctx.blk.b, pages, pages, (size_t)c.per_page * (size_t)c.item, c.items_at,
                        [&](lcmd_block_t *p, int i) {
                            *p = first;
                            // Pages are numbered from 0, and the saved request restores everything
                            // else that the previous reply overwrote.
                            p->ctx.mu = i;
                            return frame_send(p, cmd, c.later);
                        },
                        &list);
    // Stored before the result is checked, so that a partly read list reaches the handler, which
    // frees it. cb->count then already holds the full total, so the entries must not be read after
    // a negative result.
    if (list) cb->list = list;
    if (rc < 0) return rc;
    cfg_take_answerer(cb, &m);
    return 0;
}
int counted(cfg_cmdblk_t *cb, const char *cmd, lcmd_block_t &m, const Counted &c) {
    return counted(cb, cmd, m, c, [](const lcmd_block_t &) {});
}

// Parity and external groups: the kind of the record's command code.
int group_kind(const ppcfgreq_t *r) { return r->cmd_code == CFG_CC_QRY_RGRP ? RG_PARITY : RG_EXTERNAL; }

// Fills the selector-dependent part of a RAIDGRPPRV request. The capacity flag goes out as 1 only
// when the caller permits it and the record's cap_on is exactly 1.
void group_request(uint8_t *b, const ppcfgreq_t *r, int selector, int kind, int kind2, bool cap) {
    b[CB_ACTION] = 1;
    b[CB_SELECTOR] = (uint8_t)selector;
    b[CB_KIND] = (uint8_t)kind;
    bo::put_be16(b + RG_GNO, r->gno);
    bo::put_be16(b + RG_SGNO, r->sgno);
    b[RG_KIND2] = (uint8_t)kind2;
    b[RG_CAP] = cap && r->cap_on == 1 ? 1 : 0;
}

// The remote-copy unit reads: pages counted by the array, items per page.
template <typename Header>
int rcu_read(cfg_cmdblk_t *cb, const char *cmd, lcmd_block_t &m, int per_page, int item, int items_at,
             size_t head, Header fill_head) {
    // Unlike the counted reads, the array gives the number of pages here, and the items are added
    // up page by page. cb->count stays 0 until the last page is in, so a failure in between leaves
    // a list for the handler to free but a count of 0.
    static const char what[] = "GET_CLI_PARAM, ext. code:RCUPATH";
    cb->count = 0;
    const lcmd_block_t first = m;
    int rc = frame_send(&m, cmd, what);
    if (rc < 0) return rc;
    const int pages = bo::get_be16(wire_bytes(m.ctx.blk.b) + RC_PAGES);
    // No pages means no items: the call succeeds with a count of 0 and leaves cb->list untouched,
    // so the handler must not expect a new list.
    if (pages == 0) {
        cfg_take_answerer(cb, &m);
        return 0;
    }
    const size_t page_bytes = (size_t)per_page * (size_t)item;
    // One block holds the header of head bytes and then a fixed-size slot for each page.
    uint8_t *list = cfg_list_alloc(pages, page_bytes, head);
    if (!list) return EX_ENOMEM;
    cb->list = list;
    // The header comes from the first reply, so it is filled before the loop reuses m for page 1.
    fill_head(list, wire_bytes(m.ctx.blk.b));
    int taken = 0;
    for (int i = 0; i < pages; i++) {
        // Page 0 is already in m from the send above, so the loop sends only from page 1 on.
        if (i > 0) {
            m = first;
            m.ctx.mu = i;
            if ((rc = frame_send(&m, cmd, what)) < 0) return rc;
        }
        const int n = bo::get_be16(wire_bytes(m.ctx.blk.b) + RC_TAKEN);
        // The page's own count is capped at what its slot holds. With 12 a page, replies of 12, 12
        // and 5 give 29, and a reply claiming 20 adds 12.
        taken += n < per_page ? n : per_page;
        // The whole slot is copied however few items the page reports, which keeps page i at head
        // + i * page_bytes.
        memcpy(list + head + (size_t)i * page_bytes, wire_bytes(m.ctx.blk.b) + items_at, page_bytes);
    }
    cb->count = taken;
    cfg_take_answerer(cb, &m);
    return 0;
}

}  // namespace

// ---- Copy groups, resource groups, lock state ----

int req_get_cli_param_ext_getcpygrp(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_CLI_PARAM, SUB_GETCPYGRP, 0);
    return counted(cb, cmd, m,
                   {CPYGRP_PER_PAGE, CPYGRP_ITEM, GL_COUNT, GL_ITEMS, "GET_CLI_PARAM, ext. code:GETCPYGRP",
                    "GET_CLGRP, ext. code:GET_CPYGRP"});
}

int req_get_cli_param_ext_getrsrcgrp(cfg_cmdblk_t *cb, const char *cmd) {
    static const char what[] = "GET_CLI_PARAM, ext. code:GETRSRCGRP";
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_CLI_PARAM, SUB_GETRSRCGRP, 0);
    wire_bytes(m.ctx.blk.b)[CB_ACTION] = 0;
    return counted(cb, cmd, m, {RSRCGRP_PER_PAGE, RSRCGRP_ITEM, GL_COUNT, GL_ITEMS, what, what});
}

// Builds the list privately and replaces cb->rsgrp_list only once every page is in. A failure of
// the first page, an excessive page count or a failed allocation leaves the old list in place; a
// failed later page frees both lists.
int req_get_cli_param_getrsrcgrp_detail(cfg_cmdblk_t *cb, const char *cmd) {
    static const char what[] = "GET_CLI_PARAM/GETRSRCGRP/DETAIL";
    // Rounds up: (1024 + 7 - 1) / 7 = 147 pages hold every possible group ID.
    constexpr int pages_max = (RSRCGRP_IDS + RSRCGRP_DETAIL_PER_PAGE - 1) / RSRCGRP_DETAIL_PER_PAGE;
    const size_t page_bytes = (size_t)RSRCGRP_DETAIL_PER_PAGE * RSRCGRP_DETAIL_ITEM;
    auto page = [&](lcmd_block_t *m, int p) {
        cfg_frame(m, cb->req, OP_GET_CLI_PARAM, SUB_GETRSRCGRP);
        m->ctx.mu = p;
        wire_bytes(m->ctx.blk.b)[CB_ACTION] = 1;
        return frame_send(m, cmd, what);
    };
    lcmd_block_t m;
    int rc = page(&m, 0);
    if (rc < 0) return rc;
    int pages = bo::get_be16(wire_bytes(m.ctx.blk.b) + RD_PAGES);
    if (pages < 1) pages = 1;
    // The page count comes from the array and sizes both the allocation and the loop, so it is
    // bounded before either uses it.
    if (pages > pages_max) {
        log_printf("[%s] L_CMD(%s): the array reported %d pages, beyond the %d of %d resource groups.\n",
                   name_of(cmd), what, pages, pages_max, RSRCGRP_IDS);
        return EX_OPTINV;
    }
    uint8_t *list = cfg_list_alloc(pages, page_bytes);
    if (!list) return EX_ENOMEM;
    // Read from the first reply now, because the later pages overwrite m.
    const int last = bo::get_be16(wire_bytes(m.ctx.blk.b) + RD_LAST);
    memcpy(list, wire_bytes(m.ctx.blk.b) + GL_ITEMS, page_bytes);
    for (int p = 1; p < pages; p++) {
        if ((rc = page(&m, p)) < 0) {
            free(list);
            free(cb->rsgrp_list);
            cb->rsgrp_list = nullptr;
            return rc;
        }
        memcpy(list + (size_t)p * page_bytes, wire_bytes(m.ctx.blk.b) + GL_ITEMS, page_bytes);
    }
    // Frees the list of an earlier call, so repeating the read on the same command block does not
    // leak.
    free(cb->rsgrp_list);
    cb->rsgrp_list = list;
    const int slots = pages * RSRCGRP_DETAIL_PER_PAGE;
    // The array gives the number of the last entry, counted from 0. With 3 pages (21 slots) a last
    // entry of 16 gives 17 groups, while 30 is held to 21.
    cb->count = last + 1 < slots ? last + 1 : slots;
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_get_cli_param_ext_getcpygrp_one(cfg_cmdblk_t *cb, const char *name, const char *cmd) {
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_CLI_PARAM, SUB_GETCPYGRP, 0);
    // A name of 32 characters fills the field and is sent without a terminator. A null name leaves
    // the field as the frame set it.
    if (name) memcpy(wire_bytes(m.ctx.blk.b) + GL_NAME, name, strnlen(name, GL_NAME_LEN));
    int rc = frame_send(&m, cmd, "GET_CLI_PARAM, ext. code:GETCPYGRP");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    return 0;
}

int req_get_usr_auth_ext_rsrcgrplock(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_USR_AUTH, SUB_RSRCGRPLOCK, 0);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_ACTION] = 0;
    bo::put_be16(b + LK_GROUP, cb->req->hgrp_id);
    const int rc = frame_send(&m, cmd, "GET_USR_AUTH, ext. code:RSRCGRPLOCK, actioncode:0");
    if (rc < 0) return rc;
    cb->count = 1;
    uint8_t *rec = static_cast<uint8_t *>(malloc(RSRCGRPLOCK_LEN));
    if (!rec) return EX_ENOMEM;
    // b points into m's block, so after the exchange it shows the reply rather than the request
    // built above.
    memcpy(rec, b, RSRCGRPLOCK_LEN);
    cb->list = rec;
    cfg_take_answerer(cb, &m);
    return rc;
}

namespace {
constexpr int RE_NAME = 0, RE_ID = 36;
constexpr int RL_STATE = 20, RL_OWNER = 32, RL_HOST = 96;
constexpr int RD_NAME = 0, RD_ID = 36, RD_VIF = 48, RD_MODEL = 49, RD_VSERIAL = 52;

// Copies up to the first zero byte or n bytes, whichever comes first, and always terminates. out
// needs room for n + 1 characters, as the decoded structures provide.
void take_text(char *out, const uint8_t *p, size_t n) {
    const size_t k = strnlen(reinterpret_cast<const char *>(p), n);
    memcpy(out, p, k);
    out[k] = '\0';
}
}  // namespace

rsrcgrp_ent_t rsrcgrp_entry(const uint8_t *item) {
    rsrcgrp_ent_t e{};
    take_text(e.name, item + RE_NAME, RSRCGRP_NAME_LEN);
    e.id = (uint16_t)bo::get_be16(item + RE_ID);
    return e;
}

rsrcgrp_lock_t rsrcgrp_lock_state(const uint8_t *record) {
    rsrcgrp_lock_t l{};
    l.state = record[RL_STATE];
    take_text(l.owner, record + RL_OWNER, RSRCGRP_LOCK_TEXT_LEN);
    take_text(l.host, record + RL_HOST, RSRCGRP_LOCK_TEXT_LEN);
    return l;
}

rsrcgrp_detail_t rsrcgrp_detail(const uint8_t *item) {
    rsrcgrp_detail_t d{};
    take_text(d.name, item + RD_NAME, RSRCGRP_NAME_LEN);
    d.id = (uint16_t)bo::get_be16(item + RD_ID);
    d.vif = item[RD_VIF];
    d.model = item[RD_MODEL];
    d.vserial = bo::get_be32(item + RD_VSERIAL);
    return d;
}

// ---- LDEV groups ----

namespace {

// Builds each page's request from scratch, since the reply reuses its bytes: the paging request at
// 12 comes back as the "more" flag, and the group name at 16 as the item count.
void ldevgrp_request(lcmd_block_t *m, const cfg_cmdblk_t *cb, int page, uint8_t paging) {
    const ppcfgreq_t *r = cb->req;
    ext_frame(m, cb, OP_GET_CLI_PARAM, SUB_GETLDEVGRP, page);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[LG_PAGING] = paging;
    if (cfg_has(*r, pg1_name)) memcpy(b + GL_NAME, r->name, strnlen(r->name, GL_NAME_LEN));
}

// Frees the list and clears the pointer, so that neither the handler nor a retry meets a freed
// list, and hands rc through for use in a return statement.
int ldevgrp_drop(cfg_cmdblk_t *cb, int rc) {
    free(cb->list);
    cb->list = nullptr;
    return rc;
}

}  // namespace

// Reads the first page, learns from it which paging the array uses, and then keeps to that mode.
// In normal paging the first count fixes the number of pages; in concurrency-safe paging each
// reply says whether more follows and adds its own count.
int klivgetldevgrp(cfg_cmdblk_t *cb, const char *cmd) {
    static const char what[] = "GET_CLI_PARAM, ext. code:GETLDEVGRP";
    const ppcfgreq_t *r = cb->req;
    const bool option = cfg_has(*r, pg7_concurrency_safe);
    // The variable counts by being set, whatever its value, even empty or 0.
    const uint8_t asked = option || getenv(SAFE_VAR) ? 1 : 0;
    cb->count = 0;
    lcmd_block_t m;
    ldevgrp_request(&m, cb, 0, asked);
    int rc = frame_send(&m, cmd, what);
    if (rc < 0) return rc;
    // b points into m, which every page reuses, so the reads through b below always see the latest
    // reply.
    const uint8_t *b = wire_bytes(m.ctx.blk.b);
    cb->count = bo::get_be16(b + GL_COUNT);
    const int pages = cb->count == 0 ? 1 : (cb->count - 1) / LDEVGRP_PER_PAGE + 1;
    // Only the command option insists on concurrency-safe paging. When just the environment
    // variable asked for it and the array declines, the read goes on with normal paging.
    if (option && b[LG_SAFE] == 0) return EX_ENOSUP;
    cb->safe_paging = b[LG_SAFE];
    const uint8_t mode = b[LG_SAFE];
    const bool safe = mode != 0;
    uint8_t more = b[LG_MORE];
    uint16_t key = (uint16_t)bo::get_be16(b + LG_KEY);
    // Here the count is that of the first page only; the total is checked again as pages are
    // added.
    if (safe && cb->count > LDEVGRP_SAFE_MAX) {
        log_printf(LG_LIMIT, name_of(cmd));
        return EX_OPTINV;
    }
    const size_t page_bytes = (size_t)LDEVGRP_PER_PAGE * LDEVGRP_ITEM;
    // Concurrency-safe paging gives no total in advance, so the largest list is allocated at once:
    // 5440 slots of 12 * 38 = 456 bytes, 2,480,640 bytes. Normal paging allocates just the pages
    // worked out from the count.
    const size_t slots = safe ? (size_t)LG_SAFE_SLOTS : (size_t)pages;
    uint8_t *list = static_cast<uint8_t *>(malloc(page_bytes * slots));
    if (!list) return EX_ENOMEM;
    cb->list = list;
    memcpy(list, b + GL_ITEMS, page_bytes);
    for (int i = 1; safe ? more != 0 : i < pages; i++) {
        if ((size_t)i >= slots) {   // pages of few items would reach past the list
            log_printf(LG_LIMIT, name_of(cmd));
            return ldevgrp_drop(cb, EX_OPTINV);
        }
        // Later pages send the mode the array answered with, not the one first asked for.
        ldevgrp_request(&m, cb, i, mode);
        // The page continues behind the key of the previous reply: after a key of 23 the request
        // carries 24.
        if (safe) bo::put_be16(wire_bytes(m.ctx.blk.b) + LG_KEY, (uint16_t)(key + 1));
        // The list stays in cb->list here and the handler frees it, unlike the exits through
        // ldevgrp_drop.
        if ((rc = frame_send(&m, cmd, what)) < 0) return rc;
        cb->safe_paging = b[LG_SAFE];
        // Pages gathered under one paging mode cannot be continued under the other, so the list is
        // dropped and klivgetldevgrp_retry starts over from page 0.
        if (b[LG_SAFE] != mode) return ldevgrp_drop(cb, EX_CHGOBJ);
        if (safe) {
            more = b[LG_MORE];
            key = (uint16_t)bo::get_be16(b + LG_KEY);
            cb->count += bo::get_be16(b + GL_COUNT);
            if (cb->count > LDEVGRP_SAFE_MAX) {
                log_printf(LG_LIMIT, name_of(cmd));
                return ldevgrp_drop(cb, EX_OPTINV);
            }
        }
        // Page i goes to slot i even if it holds fewer than 12 items, so a short page leaves
        // unused entries at the end of its slot.
        memcpy(list + page_bytes * (size_t)i, b + GL_ITEMS, page_bytes);
    }
    cfg_take_answerer(cb, &m);
    return 0;
}

int klivgetldevgrp_retry(cfg_cmdblk_t *cb, const char *cmd) {
    int rc = EX_CHGOBJ;
    for (int attempt = 0; attempt < LDEVGRP_ATTEMPTS; attempt++) {
        // Waits between attempts, not before the first: ten attempts sleep at most nine times, 900
        // ms in all.
        if (attempt > 0) clk_sleep_ms(LDEVGRP_RETRY_MS);
        // Success and every failure other than EX_CHGOBJ end the loop at once. An attempt that saw
        // the paging answer change has already freed its list, so the next one can set cb->list
        // anew.
        if ((rc = klivgetldevgrp(cb, cmd)) != EX_CHGOBJ) return rc;
    }
    log_printf("[%s] klivgetldevgrp: the LDEV groups changed during each of %d reads.\n", name_of(cmd),
               LDEVGRP_ATTEMPTS);
    return rc;
}

// ---- Parity and external groups ----

int req_get_cli_param_ext_raidgrpprv(cfg_cmdblk_t *cb, const char *cmd) {
    static const char what[] = "GET_CLI_PARAM, ext. code:RAIDGRPPRV";
    const ppcfgreq_t *r = cb->req;
    const bool one = cfg_has(*r, pg2_rgrp);
    const int kind = group_kind(r);
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_CLI_PARAM, SUB_RAIDGRPPRV, 0);
    group_request(wire_bytes(m.ctx.blk.b), r, one ? RG_ONE : RG_ALL, kind, kind, true);
    const Counted c = {one ? RG_PER_PAGE_ONE : RG_PER_PAGE_ALL, one ? RAIDGRP_AREA_ITEM : RAIDGRP_ITEM, RG_COUNT,
                       RG_ITEMS, what, what};
    // Runs on the first reply, before paging overwrites it. raidgrp_cap_rule later reads this
    // saved reply, as the capacity fields are not part of the list items.
    return counted(cb, cmd, m, c, [cb](const lcmd_block_t &first) {
        cb->grp_rsgrp = bo::get_be16(wire_bytes(first.ctx.blk.b) + RG_RSGID);
        cb->reply = first.ctx.blk.b;
    });
}

int req_get_cli_param_ext_raidgrpprv_allopt(cfg_cmdblk_t *cb, const char *cmd) {
    static const char what[] = "GET_CLI_PARAM, ext. code:RAIDGRPPRV/ALLOPT";
    const ppcfgreq_t *r = cb->req;
    const int kind = group_kind(r);
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_CLI_PARAM, SUB_RAIDGRPPRV, 0);
    group_request(wire_bytes(m.ctx.blk.b), r, RG_OPTIONS, kind, kind, true);
    return counted(cb, cmd, m, {RG_PER_PAGE_OPT, RAIDGRP_OPT_ITEM, RG_COUNT, RG_ITEMS, what, what});
}

int req_get_cli_param_ext_raidgrpprv_mapping(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_CLI_PARAM, SUB_RAIDGRPPRV, 0);
    // This read sends the kind only in the second field and 0 in the first, where the other two
    // group reads send it in both. A record with pg2_rgrp set asks for the parity kind whatever
    // its command code.
    const int kind2 = cfg_has(*r, pg2_rgrp) || r->cmd_code == CFG_CC_QRY_RGRP ? RG_PARITY : RG_EXTERNAL;
    group_request(wire_bytes(m.ctx.blk.b), r, RG_MAPPING, 0, kind2, false);
    const int rc = frame_send(&m, cmd, "GET_CLI_PARAM, ext. code:RAIDGRPPRV/MAPPING");
    if (rc < 0) return rc;
    cb->count = bo::get_be16(wire_bytes(m.ctx.blk.b) + RG_COUNT);
    cb->grp_rsgrp = bo::get_be16(wire_bytes(m.ctx.blk.b) + RG_RSGID);
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return 0;
}

// ---- External storage ----

namespace {

constexpr char ELDEVPROV[] = "GET_CLI_PARAM, ext. code:ELDEVPROV";

void eldev_request(lcmd_block_t *m, const cfg_cmdblk_t *cb, int selector, int page) {
    ext_frame(m, cb, OP_GET_CLI_PARAM, SUB_ELDEVPROV, page);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[CB_ACTION] = 0;
    b[CB_SELECTOR] = (uint8_t)selector;
}

// One page of a discovery read into the handler's buffer.
int discovery(cfg_cmdblk_t *cb, const char *cmd, lcmd_block_t &m, int keep) {
    uint8_t *buf = static_cast<uint8_t *>(cb->list);
    const int rc = frame_send(&m, cmd, ELDEVPROV);
    if (rc < 0) return rc;
    const uint8_t *b = wire_bytes(m.ctx.blk.b);
    cb->count = b[XS_ITEMS_ON_PAGE] < XS_DISC_MAX ? b[XS_ITEMS_ON_PAGE] : XS_DISC_MAX;
    // This also replaces bytes 0..1, where the WWN read found its page index, so the handler sets
    // the index again with extdisc_set_page before the next page.
    memcpy(buf, b, (size_t)keep);
    cfg_take_answerer(cb, &m);
    // Checked last, so the buffer and cb->count already hold this page's items when EX_EXMULT is
    // returned.
    return cfg_has(*cb->req, pg2_loc) && b[XS_STATUS] != 0 ? EX_EXMULT : 0;
}

}  // namespace

uint16_t extdisc_page(const uint8_t *buf) { return (uint16_t)bo::get_be16(buf + DISC_PAGE); }
void extdisc_set_page(uint8_t *buf, uint16_t page) { bo::put_be16(buf + DISC_PAGE, page); }
uint16_t extdisc_key(const uint8_t *buf) { return (uint16_t)bo::get_be16(buf + DISC_KEY); }
void extdisc_set_key(uint8_t *buf, uint16_t key) { bo::put_be16(buf + DISC_KEY, key); }

int req_get_cli_param_ext_eldevprov_pathgrp(cfg_cmdblk_t *cb, const char *cmd) {
    cb->count = 0;
    lcmd_block_t m;
    eldev_request(&m, cb, XS_SEL_PATHS, 0);
    // The value 0xFFFF turns the path selector into a listing of the groups, whose reply has a
    // count at 38 and 112-byte items instead of one path a page.
    bo::put_be16(wire_bytes(m.ctx.blk.b) + XS_PATHGRP, XS_ALL_GROUPS);
    return counted(cb, cmd, m, {XS_PER_PAGE_GROUPS, EXTPATHGRP_ITEM, XS_GROUPS, XS_ITEMS, ELDEVPROV, ELDEVPROV});
}

int req_get_cli_param_ext_eldevprov_path(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    cb->count = 0;
    // Sent to the array, this value would ask for the group listing, whose layout does not fit the
    // copying below. The call succeeds with a count of 0 and leaves cb->list untouched.
    if (r->path_group == XS_ALL_GROUPS) return 0;
    lcmd_block_t m;
    eldev_request(&m, cb, XS_SEL_PATHS, 0);
    bo::put_be16(wire_bytes(m.ctx.blk.b) + XS_PATHGRP, r->path_group);
    const lcmd_block_t first = m;
    int rc = frame_send(&m, cmd, ELDEVPROV);
    if (rc < 0) return rc;
    const int n = bo::get_be16(wire_bytes(m.ctx.blk.b) + XS_PAGES);
    if (n == 0) {
        cfg_take_answerer(cb, &m);
        return 0;
    }
    // Each page carries one path, so the page count is also the item count. It is set before the
    // later pages are read and stays at the full number if one of them fails.
    cb->count = n;
    uint8_t *list = cfg_list_alloc(n, EXTPATH_ITEM);
    if (!list) return EX_ENOMEM;
    cb->list = list;
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            m = first;
            m.ctx.mu = i;
            if ((rc = frame_send(&m, cmd, ELDEVPROV)) < 0) return rc;
        }
        const uint8_t *b = wire_bytes(m.ctx.blk.b);
        uint8_t *item = list + (size_t)EXTPATH_ITEM * (size_t)i;
        memcpy(item, b + XS_PATH_DATA, XS_PATH_DATA_LEN);
        // The count byte goes between the data and the records, at item byte 160. It is capped at
        // 5 so that a reader going by it stays within the 280 record bytes.
        item[XS_PATH_DATA_LEN] = b[XS_PATH_COUNT] < XS_PATH_RECS_MAX ? b[XS_PATH_COUNT] : XS_PATH_RECS_MAX;
        memcpy(item + XS_PATH_DATA_LEN + 1, b + XS_PATH_RECS, XS_PATH_RECS_LEN);
    }
    cfg_take_answerer(cb, &m);
    return 0;
}

int req_get_cli_param_ext_eldevprov_wwn(cfg_cmdblk_t *cb, const char *cmd) {
    // The buffer is input as well as output, so without one nothing is sent.
    if (!cb->list) return EX_INVARG;
    lcmd_block_t m;
    eldev_request(&m, cb, XS_SEL_WWN, extdisc_page(static_cast<const uint8_t *>(cb->list)));
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    bo::put_be16(b + XS_PORT, (uint16_t)cb->req->port);
    b[XS_SAFETY] = cb->ext_safety_check == 1 ? 1 : 0;
    b[XS_WWN_GIVEN] = cb->ext_wwn_count > 0 ? 1 : 0;
    b[XS_WWN_COUNT] = cb->ext_wwn_count;
    // The WWN itself travels only when there is exactly one; otherwise the request carries just
    // the flag and the count.
    if (cb->ext_wwn_count == 1) memcpy(b + XS_EXT_WWN, cb->ext_wwn, sizeof cb->ext_wwn);
    return discovery(cb, cmd, m, EXTWWN_BUF);
}

int req_get_cli_param_ext_eldevprov_lun(cfg_cmdblk_t *cb, const char *cmd) {
    if (!cb->list) return EX_INVARG;
    lcmd_block_t m;
    eldev_request(&m, cb, XS_SEL_LUN, 0);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    bo::put_be16(b + XS_PORT, (uint16_t)cb->req->port);
    memcpy(b + XS_WWN, cb->req->wwn, sizeof cb->req->wwn);
    // The previous LUN read left its next key at this place in the buffer, so consecutive reads
    // continue without the handler moving the key. The handler sets it before the first read.
    bo::put_be16(b + XS_KEY_REQ, extdisc_key(static_cast<const uint8_t *>(cb->list)));
    b[XS_SAFETY] = cb->ext_safety_check == 1 ? 1 : 0;
    return discovery(cb, cmd, m, EXTLUN_BUF);
}

// ---- Remote copy units ----

int req_get_cli_param_ext_rcupath(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_CLI_PARAM, SUB_RCUPATH, 0);
    wire_bytes(m.ctx.blk.b)[CB_ACTION] = 1;
    return rcu_read(cb, cmd, m, RC_PER_PAGE, RCU_ITEM, RC_ITEMS, 0, [](uint8_t *, const uint8_t *) {});
}

int req_get_cli_param_ext_rcupath_path(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    ext_frame(&m, cb, OP_GET_CLI_PARAM, SUB_RCUPATH, 0);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[CB_ACTION] = 1;
    b[CB_SELECTOR] = 1;
    b[CB_KIND] = 1;
    ebcdic12_encode_to(b + RC_SERIAL, r->cu_serial);
    b[RC_FORM] = r->cu_kind == RC_CU_SSID_FORM ? 0 : 1;
    b[RC_MODEL] = r->cu_model;
    bo::put_be16(b + RC_PATHID, r->cu_path_id);
    bo::put_be16(b + RC_MCU, r->mcu_no);
    bo::put_be16(b + RC_RCU, r->rcu_no);
    // The header size passed here has to match the offset used for h->paths below, as rcu_read
    // puts page 0 right behind the header.
    return rcu_read(cb, cmd, m, RC_PATHS_PER_PAGE, RCUPATH_ITEM, RC_PATH_ITEMS, sizeof(rcupath_list_t),
                    [](uint8_t *list, const uint8_t *reply) {
                        rcupath_list_t *h = reinterpret_cast<rcupath_list_t *>(list);
                        h->model = reply[RC_PATH_MODEL];
                        memcpy(h->ssids, reply + RC_PATH_SSIDS, sizeof h->ssids);
                        h->status = reply[RC_PATH_STATUS];
                        // Points into the same allocation: freeing cb->list frees the paths too,
                        // and a copy of the header is valid only as long as that block.
                        h->paths = list + sizeof(rcupath_list_t);
                    });
}

// ---- The entries of the group reads ----

namespace {
constexpr int GE_M = 1, GE_GNO = 2, GE_SGNO = 4, GE_SL = 6, GE_CL = 7, GE_DRIVE = 8, GE_DRIVE_LEN = 18, GE_LEVEL = 26,
              GE_LAYOUT = 27, GE_LDEVS = 28, GE_RSGID = 30, GE_AVAIL = 34, GE_EMU = 40, GE_EMU_LEN = 8;
constexpr int GA_KIND = 0, GA_STATUS = 1, GA_DETAIL = 2, GA_START = 6, GA_SIZE = 14, GA_LDEV = 20;
constexpr int GO_GNO = 2, GO_SGNO = 4, GO_V = 6, GO_PWSV = 7, GO_TOTAL = 10, GO_C = 16, GO_E = 17, GO_CGNO = 18,
              GO_CSGNO = 20;
constexpr int GR_CAP_RULE = 26, GR_CAPACITY = 488;

// Copies a fixed n bytes without stopping at a zero, then terminates, so dst needs n + 1 bytes: 19
// for the drive text and 9 for the emulation. A field starting with a zero byte reads as an empty
// string.
void field_text(char *dst, const uint8_t *src, int n) {
    memcpy(dst, src, (size_t)n);
    dst[n] = '\0';
}
}  // namespace

// Takes entry i of a RAIDGRP_ITEM list. The index is not checked, so the caller keeps it from 0 to
// below cb->count; the same holds for the two decoders below.
void raidgrp_ent_decode(const void *list, int i, raidgrp_ent_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)i * RAIDGRP_ITEM;
    out->m = e[GE_M];
    out->gno = bo::get_be16(e + GE_GNO);
    out->sgno = bo::get_be16(e + GE_SGNO);
    out->sl = e[GE_SL];
    out->cl = e[GE_CL];
    field_text(out->drive, e + GE_DRIVE, GE_DRIVE_LEN);
    out->level = e[GE_LEVEL];
    out->layout = e[GE_LAYOUT];
    out->ldevs = bo::get_be16(e + GE_LDEVS);
    out->rsgid = bo::get_be16(e + GE_RSGID);
    out->avail = bo::get_be48(e + GE_AVAIL);
    field_text(out->emu, e + GE_EMU, GE_EMU_LEN);
}

void raidgrp_area_decode(const void *list, int i, raidgrp_area_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)i * RAIDGRP_AREA_ITEM;
    out->kind = e[GA_KIND];
    out->status = e[GA_STATUS];
    out->detail = e[GA_DETAIL];
    out->start = bo::get_be48(e + GA_START);
    out->size = bo::get_be48(e + GA_SIZE);
    out->ldev = bo::get_be32(e + GA_LDEV);
}

void raidgrp_opt_decode(const void *list, int i, raidgrp_opt_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)i * RAIDGRP_OPT_ITEM;
    out->gno = bo::get_be16(e + GO_GNO);
    out->sgno = bo::get_be16(e + GO_SGNO);
    out->v = e[GO_V];
    out->pwsv_s = e[GO_PWSV];
    out->total = bo::get_be48(e + GO_TOTAL);
    out->c = e[GO_C];
    out->e = e[GO_E];
    out->cgno = bo::get_be16(e + GO_CGNO);
    out->csgno = bo::get_be16(e + GO_CSGNO);
}

// The capacity is stored even when the result is false, so the result decides whether it may be
// used. At 488 it lies right behind the 19 area items of a one-group page (32 + 19 * 24).
bool raidgrp_cap_rule(wire_cref b, uint64_t *capacity) {
    const uint8_t *reply = wire_bytes(b);
    *capacity = bo::get_be64(reply + GR_CAPACITY);
    return reply[GR_CAP_RULE] == 1;
}
