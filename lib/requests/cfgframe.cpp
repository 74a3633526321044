// The common frame of the array requests and their exchange with the manager.
#include "requests/cfgframe.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "manager/dgctl.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgreq.h"

namespace {

// The block is passed as both request and reply, so the answer overwrites what was sent; anything
// still needed from the request must be saved before the exchange.
int sndrcv_channel(void *blk, int type, int size) { return cm_sndrcv(blk, 0, type, size, blk); }
// Not null at any time: frame_set_sndrcv turns a null argument back into this default, so callers
// use it untested.
frame_sndrcv_fn g_sndrcv = sndrcv_channel;
cfg_mgr_flags_fn g_mgr_flags = cmc_mgr_flags;
constexpr const char *LOCKPASS_VAR = "KLIVM_LOCKPASSMOD";
constexpr int RSGRP_IDS = 1024;   // the bits of a user's resource-group bitmap

// Logging only: the result goes back unchanged. The type is tested before the cast because an
// R_CMD block has another layout, and the port is read after the exchange, so it is the value the
// block holds then.
int send_logged(void *blk, int type, int size, const char *cmd, const char *name) {
    int rc = g_sndrcv(blk, type, size);
    if (rc < 0) log_printf("[%s] %s(%s) ERROR :rc = %d\n", cmd ? cmd : "", type == L_CMD ? "L_CMD" : "R_CMD", name, rc);
    // The manager refuses a host-group port address on an array without
    // mixed ports with "Micro code not supported": the log says so.
    if (rc == EX_ENOSUP && type == L_CMD && static_cast<const lcmd_block_t *>(blk)->ctx.port >= 10000)
        log_printf("[%s] %s: the array takes no host-group port address (it reports no mixed ports; the "
                   "manager's log says \"Not Support MXPORT\")\n",
                   cmd ? cmd : "", name);
    return rc;
}

}  // namespace

int frame_exchange(void *blk, int type, int size) { return g_sndrcv(blk, type, size); }

void frame_set_sndrcv(frame_sndrcv_fn fn) { g_sndrcv = fn ? fn : sndrcv_channel; }

// Has to come first when a request is built, since the zeroing wipes login words, serial tag and
// parameters set earlier.
void frame_init(lcmd_block_t *m, int op, int sub, int unit) {
    memset(m, 0, sizeof *m);
    pprc_cmd_t *c = &m->ctx;
    c->opcode = (uint8_t)op;
    c->port = sub;
    c->unit = unit;
    c->serial = -1;
    c->fctbl = FRAME_FCTBL_OWN;
    c->flags = FRAME_F_CFG;
    c->raidtype = FRAME_DEVBYTE_CFG;
}

void rframe_init(rcmd_block_t *m, const char *group) {
    memset(m, 0, sizeof *m);
    if (group) {
        // The length stops one short of FRAME_NAME_LEN and no terminator is copied; the zeroed
        // block supplies the bytes after the name.
        size_t n = frame_name_len(group, FRAME_NAME_LEN - 1);
        memcpy(m->rgroup, group, n);
    }
    wire_bytes(m->resv)[0] = 0;
}

bool frame_login_words_of(const usr_auth_t *table, int unit, uint16_t *inc, uint16_t *hdl) {
    *inc = 0;
    *hdl = 0;
    if (!table || unit < 0 || unit >= usr_auth_units(table)) return false;
    *inc = (uint16_t)table[unit].incarnation;
    *hdl = table[unit].handle;
    return true;
}

bool frame_login_words(const ppcfgreq_t *r, uint16_t *inc, uint16_t *hdl) {
    if (!r) {
        *inc = *hdl = 0;
        return false;
    }
    return frame_login_words_of(r->usr_authp, r->unit_id, inc, hdl);
}

// The lun and ldev fields serve as carriers here, so a request that later stores its own values in
// them loses its login words.
void frame_put_cli_login(pprc_cmd_t *c, uint16_t inc, uint16_t hdl) {
    c->lun = inc;
    c->ldev = hdl;
}

// Incarnation 0x1234 with handle 0x0056 gives the bytes 12 34 00 56.
void frame_put_login4(uint8_t *p, uint16_t inc, uint16_t hdl) {
    bo::put_be16(p, inc);
    bo::put_be16(p + 2, hdl);
}

void frame_put_vserial(pprc_cmd_t *c, int32_t vserial) {
    if (vserial == -1) return;
    // The flag is ORed in so that the configuration flag from frame_init survives: 0x20 becomes
    // 0x60. The number sits inside the command block, so parameters filled in afterwards must
    // leave those four bytes alone.
    c->flags |= FRAME_F_VSERIAL;
    bo::put_be32(wire_bytes(c->blk.b) + CMDBLK_TAG, (uint32_t)vserial);
}

int frame_send(lcmd_block_t *m, const char *cmd, const char *name) {
    return send_logged(m, L_CMD, LCMD_SIZE, cmd, name);
}
int rframe_send(rcmd_block_t *m, const char *cmd, const char *name) {
    return send_logged(m, R_CMD, RCMD_SIZE, cmd, name);
}

// ---- What the configuration requests share -----------------------------------------

void cfg_frame_unit(lcmd_block_t *m, const ppcfgreq_t *r, int op, int sub, int unit) {
    frame_init(m, op, sub, unit);
    uint16_t inc, hdl;
    // The login is looked up by the record's unit even when the frame addresses another one.
    // Without an entry the two fields keep the zeros of frame_init.
    if (frame_login_words_of(r->usr_authp, r->unit_id, &inc, &hdl)) frame_put_cli_login(&m->ctx, inc, hdl);
    frame_put_vserial(&m->ctx, r->vserial);
}

void cfg_frame(lcmd_block_t *m, const ppcfgreq_t *r, int op, int sub) { cfg_frame_unit(m, r, op, sub, r->unit_id); }

bool cfg_noexe(const ppcfgreq_t *r) { return (r->run_flags & CFG_RF_NOEXE) != 0; }

int cfg_send(lcmd_block_t *m, const ppcfgreq_t *r, const char *cmd, const char *name) {
    const int op = m->ctx.opcode;
    // An unsent change leaves the block as built, so after this 0 the caller finds its own request
    // there and not a reply.
    if (cfg_noexe(r) && op != OP_GET_CLI_PARAM && op != OP_GET_USR_AUTH) return 0;
    const int rc = frame_send(m, cmd, name);
    return rc < 0 ? rc : 0;
}

void cfg_take_answerer(cfg_cmdblk_t *cb, const lcmd_block_t *m) {
    cb->ans_serial = m->ctx.serial;
    cb->ans_unit = m->ctx.unit;
}

void cfg_take_reply(cfg_cmdblk_t *cb, const lcmd_block_t *m, int n) {
    if (n > (int)sizeof cb->reply) n = (int)sizeof cb->reply;
    // A zero or negative n copies nothing, yet the answering serial and unit are still taken.
    if (n > 0) cb->reply.load(m->ctx.blk.b, (size_t)n);
    cfg_take_answerer(cb, m);
}

namespace {
size_t g_list_bound = 0;   // cfg_set_list_bound; 0: none
}  // namespace

void cfg_set_list_bound(size_t max_bytes) { g_list_bound = max_bytes; }

uint8_t *cfg_list_alloc(long pages, size_t page_bytes, size_t head) {
    if (pages <= 0) return nullptr;
    // Dividing the remaining room avoids a product that could overflow, and head is compared first
    // because the subtraction would wrap. With a bound of 1000, head 100 and pages of 256 bytes,
    // 900 / 256 allows 3 pages and a fourth is refused.
    if (g_list_bound && (head > g_list_bound || (size_t)pages > (g_list_bound - head) / (page_bytes ? page_bytes : 1)))
        return nullptr;
    // Here calloc checks the product itself; with a head the size is summed by hand, so the next
    // test has to rule out overflow.
    if (head == 0) return static_cast<uint8_t *>(calloc((size_t)pages, page_bytes));
    if ((size_t)pages > (SIZE_MAX - head) / (page_bytes ? page_bytes : 1)) return nullptr;
    return static_cast<uint8_t *>(calloc(1, head + (size_t)pages * page_bytes));
}

int cfg_paged_list_fn(lcmd_block_t *m, wire_cref first, long pages, long asked, size_t page_bytes,
                      int entries_at, cfg_page_fn ask, void *ctx, uint8_t **out) {
    uint8_t *list = *out = cfg_list_alloc(pages, page_bytes);
    if (!list) return EX_ENOMEM;
    // Copied before the loop, because 'first' may be m's own block, which the first ask
    // overwrites.
    memcpy(list, wire_bytes(first) + entries_at, page_bytes);
    // With pages 5 and asked 3, pages 1 and 2 are requested while 3 and 4 stay zero; asked is also
    // capped by pages, so no copy runs past the list.
    for (long p = 1; p < asked && p < pages; p++) {
        const int rc = ask(m, (int)p, ctx);
        if (rc < 0) return rc;
        memcpy(list + (size_t)p * page_bytes, wire_bytes(m->ctx.blk.b) + entries_at, page_bytes);
    }
    return 0;
}

int cfg_lockpass_flag() {
    const char *v = getenv(LOCKPASS_VAR);
    return v && strcmp(v, "1") == 0 ? 1 : 0;
}

void cfg_lockpass_note() {
    // Logged whatever the value is, so a setting such as "yes", which cfg_lockpass_flag reads as
    // 0, shows up beside the failure.
    if (const char *v = getenv(LOCKPASS_VAR)) log_printf("%s:%s\n", LOCKPASS_VAR, v);
}

int cfg_send_lockpass(lcmd_block_t *m, const ppcfgreq_t *r, const char *cmd, const char *name) {
    const int rc = cfg_send(m, r, cmd, name);
    if (rc < 0) cfg_lockpass_note();
    return rc;
}

void cfg_set_mgr_flags_source(cfg_mgr_flags_fn fn) { g_mgr_flags = fn ? fn : cmc_mgr_flags; }

bool cfg_rsgrp_filter() { return g_mgr_flags() < 0; }

// A non-null record only means that the unit has a slot in the table; cfg_logged_in tells whether
// the slot holds a login.
const usr_auth_t *cfg_unit_auth(const ppcfgreq_t *r) {
    if (!r || !r->usr_authp || r->unit_id < 0 || r->unit_id >= usr_auth_units(r->usr_authp)) return nullptr;
    return &r->usr_authp[r->unit_id];
}

bool cfg_logged_in(const usr_auth_t *a) { return a && a->serial != 0; }

bool cfg_rsgrp_held(const usr_auth_t *a, int rsgid) {
    // The range test must precede the bitmap read, which would otherwise leave the bitmap's 1024
    // bits.
    return cfg_logged_in(a) && rsgid >= 0 && rsgid < RSGRP_IDS && bo::bit_msb(a->rsrc_bitmap, rsgid);
}

int cfg_rsgrp_check(const ppcfgreq_t *r, int rsgid) {
    if (!cfg_rsgrp_filter() || !r->usr_authp) return 0;
    const usr_auth_t *a = cfg_unit_auth(r);
    // Without a login, group 0 or 1024 passes here while group 5 goes on and is refused. With a
    // login all three reach the bitmap test, where 1024 always fails.
    if (!cfg_logged_in(a) && (rsgid < 1 || rsgid >= RSGRP_IDS)) return 0;
    return cfg_rsgrp_held(a, rsgid) ? 0 : EX_EGPERM;
}

bool cfg_cap_has(const ppcfgreq_t *r, int k, uint8_t mask) {
    const usr_auth_t *a = cfg_unit_auth(r);
    // One matching bit is enough: mask 0x06 against a byte of 0x02 succeeds.
    return cfg_logged_in(a) && k >= 0 && k < (int)sizeof a->login_data && (a->login_data[k] & mask);
}

int cfg_cap_check(const ppcfgreq_t *r, int k, uint8_t mask) {
    if (cfg_cap_has(r, k, mask)) return 0;
    // The user reads "Micro code not supported"; the command log says which
    // capability the array's login data lacks.
    const usr_auth_t *a = cfg_unit_auth(r);
    // This test also covers a null record, which is why the other branch may read a->serial.
    if (!cfg_logged_in(a))
        log_printf("capability: unit %d holds no login data, so no capability (byte %d, bit 0x%02X) can be "
                   "confirmed\n",
                   r ? r->unit_id : -1, k, mask);
    else
        log_printf("capability: the login data of Serial#(%d) lacks bit 0x%02X of capability byte %d: the array "
                   "does not offer the function\n",
                   a->serial, mask, k);
    return EX_ENOSUP;
}
