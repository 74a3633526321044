// MP busy, access attribute, cache partition and SSID requests.
#include "requests/unitreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "requests/cfgframe.h"

namespace {

// MP_BUSY: the session words.
constexpr int MB_LOGIN = 472;
// SET_VRM_ATTR: action, selector, attribute, group name, LDEV.
constexpr int VA_ACTION = 2, VA_SELECTOR = 4, VA_ATTR = 16, VA_NAME = 20, VA_NAME_LEN = 32, VA_LDEV = 52;
// Exactly one of the two goes out with a SET_VRM_ATTR request, and req_set_cli_param_set_vrm_attr
// fills just the field that belongs to it.
enum : uint8_t { VA_BY_NAME = 1, VA_BY_LDEV = 2 };
// SET_CLPR_INFO: action, request ID, partition, name, size, DCR size and marks.
constexpr int CP_ACTION = 2, CP_REQID = 12, CP_CLPR = 16, CP_NAME = 20, CP_NAME_LEN = 16, CP_SIZE = 40,
              CP_DCR_GIVEN = 44, CP_SIZE_GIVEN = 45, CP_DCR = 46;
// The access attribute request shares these codes: it sends ACT_CHANGE at its own action byte, so
// renumbering them for the partitions changes that request too.
enum : uint8_t { ACT_CREATE = 1, ACT_DELETE = 2, ACT_CHANGE = 3 };
// GETSSID reply: pages, form, entries of the page, the entries.
constexpr int GS_PAGES = 0, GS_FORM = 16, GS_COUNT = 17, GS_ENTRIES = 20;
// Pages are copied whole, 48 x 8 = 384 bytes, whatever their entry count. That keeps control unit
// n at byte n * 8 of the joined list.
constexpr size_t GS_PAGE_BYTES = (size_t)SSID_PER_PAGE * SSID_ENTRY;

// An empty LDEV list gives 0, the same value as a list that starts with LDEV 0.
int rec_ldev(const ppcfgreq_t *r) { return r->ldev_count > 0 ? r->ldev_list[0] : 0; }

// Copies at most n bytes and writes no terminator: a 16-character partition name fills its field
// completely. Bytes behind a shorter name are left as the frame setup made them.
void put_name(uint8_t *dst, const char *name, size_t n) {
    const size_t len = strnlen(name, n);
    memcpy(dst, name, len);
}

// The returned pointer leads into the block of m, so further fields have to be written before
// cfg_send and while m is alive.
uint8_t *clpr_frame(lcmd_block_t *m, const ppcfgreq_t *r, uint8_t action) {
    cfg_frame(m, r, OP_SET_CLI_PARAM, REQ_SUB_CLPR_INFO);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[CP_ACTION] = action;
    bo::put_be16(b + CP_CLPR, r->clpr);
    return b;
}

}  // namespace

int req_mp_busy(cfg_cmdblk_t *cb, int mp, int index, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    // The number of the processor travels where the other requests of this kind carry their
    // sub-code: mp 4 with index 2 asks for 6.
    frame_init(&m, OP_MP_BUSY, mp + index, r->unit_id);
    frame_put_vserial(&m.ctx, r->vserial);
    m.ctx.slpr = (uint8_t)cb->ctx_attr;
    uint16_t inc, hdl;
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(wire_bytes(m.ctx.blk.b) + MB_LOGIN, inc, hdl);
    const int rc = frame_send(&m, cmd, "MP_BUSY");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return 0;
}

int req_set_cli_param_set_vrm_attr(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    cfg_frame(&m, r, OP_SET_CLI_PARAM, REQ_SUB_VRM_ATTR);
    m.ctx.slpr = (uint8_t)cb->ctx_attr;
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[VA_ACTION] = ACT_CHANGE;
    b[VA_ATTR] = r->access_attr;
    // A group name takes precedence: when the record has one, its LDEV list is not looked at.
    if (cfg_has(*r, pg1_name)) {
        b[VA_SELECTOR] = VA_BY_NAME;
        put_name(b + VA_NAME, r->name, VA_NAME_LEN);
    } else {
        b[VA_SELECTOR] = VA_BY_LDEV;
        bo::put_be16(b + VA_LDEV, (uint16_t)rec_ldev(r));
    }
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/SET_VRM_ATTR");
}

int req_set_cli_param_set_clpr_info_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = clpr_frame(&m, r, ACT_CREATE);
    if (cfg_has(*r, pg1_name)) put_name(b + CP_NAME, r->name, CP_NAME_LEN);
    bo::put_be32(b + CP_SIZE, (uint32_t)r->cache_size);
    // A new partition has its size marked as given whether or not the option was present, unlike
    // the change request below.
    b[CP_SIZE_GIVEN] = 1;
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/SET_CLPR_INFO/REG");
}

// Fields the user did not give stay unmarked, so the two mark bytes tell a size of 0 from a size
// not given.
int req_set_cli_param_set_clpr_info_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = clpr_frame(&m, r, ACT_CHANGE);
    if (cfg_has(*r, pg1_name)) put_name(b + CP_NAME, r->name, CP_NAME_LEN);
    if (cfg_has(*r, pg4_cache_size)) {
        bo::put_be32(b + CP_SIZE, (uint32_t)r->cache_size);
        b[CP_SIZE_GIVEN] = 1;
    }
    if (cfg_has(*r, pg6_dcr_size)) {
        b[CP_DCR_GIVEN] = 1;
        bo::put_be32(b + CP_DCR, r->dcr_size);
        // The ID must have been fetched before, by req_get_cli_param_getrequestid, which stores it
        // in cb->request_id.
        bo::put_be32(b + CP_REQID, (uint32_t)cb->request_id);
    }
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/SET_CLPR_INFO/SET");
}

int req_set_cli_param_set_clpr_info_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    clpr_frame(&m, r, ACT_DELETE);
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/SET_CLPR_INFO/DEL");
}

int req_get_cli_param_getssid(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    free(cb->list);
    cb->list = nullptr;
    cb->count = 0;
    uint8_t *list = nullptr;
    // One page is assumed until the first reply gives the real number, so that the loop runs at
    // least once.
    long pages = 1;
    lcmd_block_t m;
    for (long p = 0; p < pages; p++) {
        cfg_frame(&m, r, OP_GET_CLI_PARAM, REQ_SUB_GETSSID);
        m.ctx.mu = (int32_t)p;
        const int rc = frame_send(&m, cmd, "GET_CLI_PARAM/GETSSID");
        if (rc < 0) {
            free(list);
            return rc;
        }
        const uint8_t *b = wire_bytes(m.ctx.blk.b);
        if (p == 0) {
            pages = bo::get_be16(b + GS_PAGES);
            // A reply of 0 pages still gets room for one, because the copy below stores page 0 in
            // any case; the loop then ends.
            list = cfg_list_alloc(pages > 0 ? pages : 1, GS_PAGE_BYTES);
            if (!list) return EX_ENOMEM;
        }
        memcpy(list + (size_t)p * GS_PAGE_BYTES, b + GS_ENTRIES, GS_PAGE_BYTES);
        // A page never reports more entries than it holds.
        const int n = b[GS_COUNT] < SSID_PER_PAGE ? b[GS_COUNT] : SSID_PER_PAGE;
        // Earlier pages count as full: page index 2 with 10 entries gives 2 * 48 + 10 = 106.
        cb->count = (int32_t)(p * SSID_PER_PAGE + n);
    }
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    // The list is handed to cb after the last page has been read, so cb never points to a
    // half-filled one. From here on cb owns it.
    cb->list = list;
    return 0;
}

uint8_t getssid_form(wire_cref b) { return wire_bytes(b)[GS_FORM]; }

// The caller must keep cu inside the list, as there is no bound here. Control unit 5 starts at
// byte 5 * 8 = 40, its four SSIDs at 40, 42, 44 and 46.
ssid_entry_t getssid_entry(const uint8_t *list, int cu) {
    ssid_entry_t e{};
    const uint8_t *p = list + (size_t)cu * SSID_ENTRY;
    for (int i = 0; i < 4; i++) e.ssid[i] = bo::get_be16(p + 2 * i);
    return e;
}

namespace {
constexpr int MB_COUNTERS = 20, MB_COUNTER = 4;
}  // namespace

// Nine big-endian words in a row: counter 0 is at byte 20, counter 8 at 20 + 4 * 8 = 52.
void mp_busy_counters(wire_cref b, uint32_t out[MP_COUNTERS]) {
    const uint8_t *reply = wire_bytes(b);
    for (int i = 0; i < MP_COUNTERS; i++) out[i] = bo::get_be32(reply + MB_COUNTERS + MB_COUNTER * i);
}
