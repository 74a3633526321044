// WWN, iSCSI-name, CHAP-user, login and PPC configuration lists.
#include "requests/wwnlist.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgxchg.h"
#include "requests/scramble.h"

namespace {

// GET_LUN_WWN: form, host-group name; reply count and entries.
constexpr int W_FORM = 1, W_NAME = 4;
// Both families: the count and the entries of a reply.
constexpr int COUNT = 20, ENTRIES = 24;
// The form decides the paging as well: the two WWN forms come several entries a page, the iSCSI
// and CHAP forms one entry an exchange.
enum { WF_WWN = 0, WF_WWN_NAME = 1, WF_ISCSI = 2, WF_CHAP_INI = 3, WF_CHAP_TAR = 4 };
// Only the plain WWN form sends the host group's name in 16 bytes; the other forms send 64.
constexpr size_t HG_NAME_SHORT = 16, HG_NAME_LONG = 64;
// GET_PPC_LOGIN_LN and GET_PPC_CONF_LN: the PPC mode, the form asked and
// answered, count and entries.
constexpr int P_MODE = 1, P_ASK = 2, P_ANSWERED = 3;
// The same codes are used for the form asked and the form answered. The two may differ, which
// ppc_list and login_nqn check.
enum { PF_SHORT = 0, PF_LONG = 1, PF_ISCSI = 2, PF_NQN = 3 };
// A host-NQN reply.
constexpr int NQ_NQN = 24, NQ_STATE = 376;
constexpr size_t NQ_NQN_LEN = 224;
// The entries of the name lists: a nickname after a WWN, an iSCSI name and
// its nickname; a WWN logged in (its text, the nickname), an iSCSI name
// logged in.
constexpr int WN_NICK = 16, WI_NAME = 2, WI_NICK = 258, LW_TEXT = 0, LW_NICK = 16, LI_NAME = 0, LI_NICK = 224;
constexpr size_t WN_NICK_LEN = 64, WI_NAME_LEN = 223, WI_NICK_LEN = 32, LW_TEXT_LEN = 16, LW_SHORT_NICK = 16,
                 LW_LONG_NICK = 64;
// A CHAP entry: side, the name scrambled, its key.
constexpr int CH_SIDE = 2, CH_NAME = 4, CH_KEY = 228;
// The name runs from byte 4 to 227, directly in front of its key at 228.
constexpr size_t CH_NAME_LEN = 224;

// How one list is asked, page by page (or entry by entry).
struct list_t {
    int op;
    const char *name;
    int form_at;        // W_FORM or P_ASK
    int form;
    bool hg_name;       // GET_LUN_WWN: the host group's name
    // Read only when hg_name is set.
    size_t hg_name_len;
};

// The form is a parameter of its own, not taken from l, because ppc_list may have to go on in
// another form than it began with. The reply is left in m.
int ask(lcmd_block_t *m, cfg_cmdblk_t *cb, const list_t &l, int form, int page, const char *cmd) {
    cfg_port_frame(m, cb, l.op, cb->req->port, page);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[l.form_at] = (uint8_t)form;
    if (l.hg_name) cfg_put_text(b + W_NAME, cb->name, l.hg_name_len);
    return frame_send(m, cmd, l.name);
}

// This is the total of the whole list, not of the page, so the first reply is enough to plan the
// remaining exchanges.
uint32_t count_of(const uint8_t *b) { return bo::get_be32(b + COUNT); }

// Callers leave through here before they allocate, so the list already in cb stays as it was.
int too_many(const char *cmd, const char *name, uint32_t count) {
    log_printf("[%s] L_CMD(%s) ERROR : %u entries are more than the list can be asked for.\n", cmd, name, count);
    return EX_OPTINV;
}

// cb takes ownership of the new list, which may be null for an empty result.
void set_list(cfg_cmdblk_t *cb, uint8_t *list, uint32_t count) {
    free(cb->list);
    cb->list = list;
    cb->count = (int32_t)count;
}

// After a failed later page the caller is left with no list at all: the partial one goes, and so
// does the one from an earlier request, which could be mistaken for the new result.
void drop_list(cfg_cmdblk_t *cb, uint8_t *list) {
    free(list);
    free(cb->list);
    cb->list = nullptr;
}

// Pages 1 .. last of a paged list whose page 0 is in 'first' (its count
// given), per_page entries of 'entry' bytes each.
int paged_rest(cfg_cmdblk_t *cb, const char *cmd, const list_t &l, int form, const uint8_t *first, uint32_t count,
               int per_page, size_t entry, long last, lcmd_block_t *m) {
    // Room for the list, which can be one page more than is read: 20 entries at 10 a page give 20
    // / 10 + 1 = 3, while the callers' last page is 19 / 10 = 1. It is never less than last + 1
    // for either way of computing last.
    const long pages = (long)(count / (uint32_t)per_page) + 1;
    if (pages > CFG_PAGE_INDEX_MAX) return too_many(cmd, l.name, count);
    uint8_t *list = nullptr;
    // Later pages are asked in the form passed in, which need not be l.form.
    const int rc = cfg_paged_list(m, first, pages, last + 1, (size_t)per_page * entry, ENTRIES,
                                  [&](lcmd_block_t *b, int p) { return ask(b, cb, l, form, p, cmd); }, &list);
    // Nothing was handed out, so there is nothing to free and cb->list is left alone.
    if (!list) return rc;
    if (rc < 0) {
        drop_list(cb, list);
        return rc;
    }
    set_list(cb, list, count);
    return 0;
}

// A paged list from its first page on.
int paged(cfg_cmdblk_t *cb, const char *cmd, const list_t &l, int per_page, size_t entry, bool last_by_count_minus_1) {
    lcmd_block_t m;
    int rc = ask(&m, cb, l, l.form, 0, cmd);
    if (rc < 0) return rc;
    // The first reply is copied out because m is used again for the later pages.
    uint8_t first[sizeof m.ctx.blk.b];
    m.ctx.blk.b.store(first, sizeof first);
    const uint32_t count = count_of(first);
    // The two rules differ when the last page is full. With 60 entries at 60 a page, count /
    // per_page also asks for page 1; with 6 at 6 a page, (6 - 1) / 6 = 0 stops after page 0. A
    // count of 0 gives page 0 in both, since -1 / per_page rounds to 0.
    const long last = last_by_count_minus_1 ? ((long)count - 1) / per_page : (long)count / per_page;
    rc = paged_rest(cb, cmd, l, l.form, first, count, per_page, entry, last, &m);
    if (rc == 0) cfg_take_answerer(cb, &m);
    return rc;
}

// One entry an exchange, the page index the entry's number; each entry may
// be fixed up before it is stored.
int one_by_one(cfg_cmdblk_t *cb, const char *cmd, const list_t &l, size_t entry, void (*fix)(uint8_t *), bool *first_seen) {
    lcmd_block_t m;
    // The reply to index 0 carries both the total and the first entry.
    int rc = ask(&m, cb, l, l.form, 0, cmd);
    if (rc < 0) return rc;
    // Set as soon as one reply has arrived, so it is true even if a later entry fails.
    if (first_seen) *first_seen = true;
    const uint32_t count = count_of(wire_bytes(m.ctx.blk.b));
    if (count == 0) {
        set_list(cb, nullptr, 0);
        cfg_take_answerer(cb, &m);
        return 0;
    }
    // The entry number is the page index here, so the number of entries itself is bound by the
    // index limit.
    if (count > (uint32_t)CFG_PAGE_INDEX_MAX) return too_many(cmd, l.name, count);
    uint8_t *list = cfg_list_alloc((long)count, entry);
    if (!list) return EX_ENOMEM;
    for (uint32_t i = 0; i < count; i++) {
        // Entry 0 is still in m from the first exchange and is not asked for again.
        if (i > 0 && (rc = ask(&m, cb, l, l.form, (int)i, cmd)) < 0) {
            drop_list(cb, list);
            return rc;
        }
        uint8_t *e = list + (size_t)i * entry;
        memcpy(e, wire_bytes(m.ctx.blk.b) + ENTRIES, entry);
        // The fix works on the copy in the list, not on the reply in m.
        if (fix) fix(e);
    }
    set_list(cb, list, count);
    cfg_take_answerer(cb, &m);
    return 0;
}

// The user name of a CHAP entry comes back scrambled with the key beside it.
void restore_chap(uint8_t *e) {
    // The name is restored in a separate buffer and copied over the scrambled one, so chap_entry
    // can later read it as plain text. The key byte stays in the entry, so a second call would
    // garble the name.
    uint8_t plain[CH_NAME_LEN];
    unscramble_field(plain, e + CH_NAME, CH_NAME_LEN, e[CH_KEY]);
    memcpy(e + CH_NAME, plain, CH_NAME_LEN);
    memset(plain, 0, sizeof plain);
}

// The four descriptions differ in opcode and name only. The form for each exchange is passed to
// ask by ppc_list and long_form.
const list_t kLoginShort{OP_GET_PPC_LOGIN_LN, "GET_PPC_LOGIN_LN", P_ASK, PF_LONG, false, 0};
const list_t kLoginLong{OP_GET_PPC_LOGIN_LN, "GET_PPC_LOGIN_LN/64", P_ASK, PF_LONG, false, 0};
const list_t kConfShort{OP_GET_PPC_CONF_LN, "GET_PPC_CONF_LN", P_ASK, PF_LONG, false, 0};
const list_t kConfLong{OP_GET_PPC_CONF_LN, "GET_PPC_CONF_LN/64", P_ASK, PF_LONG, false, 0};

// The long form from its first reply (three 144-byte entries a page).
int long_form(cfg_cmdblk_t *cb, const char *cmd, const list_t &l, const uint8_t *first, bool ppc_mode) {
    // Set before the remaining pages are read, so it holds even if one of them fails.
    cb->list_form = LIST_FORM_LONG;
    if (ppc_mode) cb->ppc_mode = first[P_MODE];
    const uint32_t count = count_of(first);
    lcmd_block_t m;
    // A list of up to three entries needs no further exchange, and m would then have no answerer
    // for cfg_take_answerer to copy. Seeding it from cb requires that the answerer of the first
    // reply is already there.
    m.ctx.serial = cb->ans_serial;
    m.ctx.unit = cb->ans_unit;
    // Seven entries give (7 - 1) / 3 = 2, so pages 0 to 2 are read.
    int rc = paged_rest(cb, cmd, l, PF_LONG, first, count, 3, PPC_LONG_ENTRY, ((long)count - 1) / 3, &m);
    if (rc == 0) cfg_take_answerer(cb, &m);
    return rc;
}

// A WWN list of a port: asked in the long form; an array that answers in
// the short form gets the later pages asked short.
int ppc_list(cfg_cmdblk_t *cb, const char *cmd, const list_t &shrt, const list_t &lng, bool ppc_mode) {
    lcmd_block_t m;
    int rc = ask(&m, cb, shrt, PF_LONG, 0, cmd);
    if (rc < 0) return rc;
    uint8_t first[sizeof m.ctx.blk.b];
    m.ctx.blk.b.store(first, sizeof first);
    // The array's answer decides, not the form asked. Otherwise the entries would be cut at the
    // wrong size.
    if (first[P_ANSWERED] == PF_LONG) {
        // Must come before long_form, which starts from the serial number and unit in cb.
        cfg_take_answerer(cb, &m);
        return long_form(cb, cmd, lng, first, ppc_mode);
    }
    const uint32_t count = count_of(first);
    if (ppc_mode) cb->ppc_mode = first[P_MODE];
    // The reply in hand serves as page 0 of the short list, and the rest is asked short: 25
    // entries give 24 / 10 = 2, so pages 1 and 2 follow.
    rc = paged_rest(cb, cmd, shrt, PF_SHORT, first, count, 10, PPC_SHORT_ENTRY, ((long)count - 1) / 10, &m);
    if (rc < 0) return rc;
    // login_wwn_entry picks the entry size by this field, so it has to match the list just stored.
    cb->list_form = LIST_FORM_SHORT;
    cfg_take_answerer(cb, &m);
    return 0;
}

// The GET_LUN_WWN requests need the host group's name from cb->name besides the port, hence the
// fixed true.
list_t lun_wwn(const char *name, int form, size_t hg_len) { return {OP_GET_LUN_WWN, name, W_FORM, form, true, hg_len}; }

}  // namespace

int req_get_lun_wwn(cfg_cmdblk_t *cb, const char *cmd) {
    return paged(cb, cmd, lun_wwn("GET_LUN_WWN", WF_WWN, HG_NAME_SHORT), 60, WWN_ENTRY, false);
}

int req_get_lun_wwn_wwn_name(cfg_cmdblk_t *cb, const char *cmd) {
    return paged(cb, cmd, lun_wwn("GET_LUN_WWN/WWN&NAME", WF_WWN_NAME, HG_NAME_LONG), 6, WWN_NAME_ENTRY, true);
}

int req_get_lun_wwn_iscsiname(cfg_cmdblk_t *cb, const char *cmd) {
    return one_by_one(cb, cmd, lun_wwn("GET_LUN_WWN/ISCSINAME", WF_ISCSI, HG_NAME_LONG), WWN_ISCSI_ENTRY, nullptr,
                      nullptr);
}

// The names in the resulting list are already restored; callers must not unscramble them again.
int req_get_lun_wwn_chapuser_initiator(cfg_cmdblk_t *cb, const char *cmd) {
    return one_by_one(cb, cmd, lun_wwn("GET_LUN_WWN/CHAPUSER/INITIATOR", WF_CHAP_INI, HG_NAME_LONG), CHAP_ENTRY,
                      restore_chap, nullptr);
}

int req_get_lun_wwn_chapuser_target(cfg_cmdblk_t *cb, const char *cmd) {
    return one_by_one(cb, cmd, lun_wwn("GET_LUN_WWN/CHAPUSER/TARGET", WF_CHAP_TAR, HG_NAME_LONG), CHAP_ENTRY,
                      restore_chap, nullptr);
}

int req_get_ppc_login_ln(cfg_cmdblk_t *cb, const char *cmd) { return ppc_list(cb, cmd, kLoginShort, kLoginLong, false); }

// For a caller that already holds page 0 in the long form. The answered form is not checked here,
// and cb must already have the serial number and unit of that reply.
int req_get_ppc_login_ln_64(cfg_cmdblk_t *cb, const char *cmd, const uint8_t *first_reply) {
    return long_form(cb, cmd, kLoginLong, first_reply, false);
}

int req_get_ppc_login_ln_iscsiname(cfg_cmdblk_t *cb, const char *cmd) {
    const list_t l{OP_GET_PPC_LOGIN_LN, "GET_PPC_LOGIN_LN/ISCSINAME", P_ASK, PF_ISCSI, false, 0};
    bool seen = false;
    int rc = one_by_one(cb, cmd, l, PPC_ISCSI_ENTRY, nullptr, &seen);
    // A failure after the first reply still leaves the iSCSI form in cb; a failed first exchange
    // leaves the former value.
    if (seen) cb->list_form = LIST_FORM_ISCSI;
    return rc;
}

// Reads one entry and builds no list: the caller steps through the indexes and takes the total
// from login_nqn.
int req_get_ppc_login_ln_host_nqn(cfg_cmdblk_t *cb, const char *cmd, int index) {
    if (index < 0 || index >= CFG_PAGE_INDEX_MAX) return EX_INVARG;
    const list_t l{OP_GET_PPC_LOGIN_LN, "GET_PPC_LOGIN_LN/ISCSINAME", P_ASK, PF_NQN, false, 0};
    lcmd_block_t m;
    int rc = ask(&m, cb, l, PF_NQN, index, cmd);
    if (rc < 0) return rc;
    const uint32_t count = count_of(wire_bytes(m.ctx.blk.b));
    // The count is judged only if the array answered in the NQN form. Any other answer is passed
    // on, and login_nqn reports it as not present.
    if (wire_bytes(m.ctx.blk.b)[P_ANSWERED] == PF_NQN && count > (uint32_t)CFG_PAGE_INDEX_MAX) return too_many(cmd, l.name, count);
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return 0;
}

int req_get_ppc_conf_ln(cfg_cmdblk_t *cb, const char *cmd) { return ppc_list(cb, cmd, kConfShort, kConfLong, true); }

// Besides the list this takes the PPC mode from the given reply, which the login variant does not.
int req_get_ppc_conf_ln_64(cfg_cmdblk_t *cb, const char *cmd, const uint8_t *first_reply) {
    return long_form(cb, cmd, kConfLong, first_reply, true);
}

// Expects an entry whose name restore_chap has already put back into plain text.
void chap_entry(const uint8_t *e, chap_ent_t *out) {
    out->side = e[CH_SIDE];
    cfg_get_text(out->user, e + CH_NAME, sizeof out->user - 1);
}

// The fields are filled whatever form was answered, so present has to be checked before the others
// are used.
void login_nqn(wire_cref b, login_nqn_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->present = reply[P_ANSWERED] == PF_NQN;
    out->count = count_of(reply);
    cfg_get_text(out->nqn, reply + NQ_NQN, NQ_NQN_LEN);
    // State 1 alone counts as logged in; the raw value is kept in state for the rest.
    out->logged_in = reply[NQ_STATE] == 1;
    out->state = reply[NQ_STATE];
}

// Like the readers below, this does not check i, which must be from 0 to the list's count - 1.
void wwn_entry(const uint8_t *list, int i, uint8_t out[8]) { memcpy(out, list + (size_t)i * WWN_ENTRY, WWN_ENTRY); }

void wwn_name_entry(const uint8_t *list, int i, wwn_name_ent_t *out) {
    const uint8_t *e = list + (size_t)i * WWN_NAME_ENTRY;
    memcpy(out->wwn, e, sizeof out->wwn);
    cfg_get_text(out->nick, e + WN_NICK, WN_NICK_LEN);
}

void wwn_iscsi_entry(const uint8_t *list, int i, wwn_iscsi_ent_t *out) {
    const uint8_t *e = list + (size_t)i * WWN_ISCSI_ENTRY;
    cfg_get_text(out->name, e + WI_NAME, WI_NAME_LEN);
    cfg_get_text(out->nick, e + WI_NICK, WI_NICK_LEN);
}

void chap_entry_at(const uint8_t *list, int i, chap_ent_t *out) { chap_entry(list + (size_t)i * CHAP_ENTRY, out); }

// The entry size follows cb->list_form: entry 3 of a long list starts at 3 * 144 = 432. Whatever
// is not long is read as short, so an iSCSI login list belongs to login_iscsi_entry instead.
void login_wwn_entry(const cfg_cmdblk_t *cb, int i, login_wwn_t *out) {
    const bool lng = cb->list_form == LIST_FORM_LONG;
    const uint8_t *e = static_cast<const uint8_t *>(cb->list) + (size_t)i * (lng ? PPC_LONG_ENTRY : PPC_SHORT_ENTRY);
    cfg_get_text(out->wwn, e + LW_TEXT, LW_TEXT_LEN);
    cfg_get_text(out->nick, e + LW_NICK, lng ? LW_LONG_NICK : LW_SHORT_NICK);
}

// The struct is shared with wwn_iscsi_entry but the layout is not: the name starts at byte 0 here
// and at 2 there, the nickname at 224 instead of 258. The two readers cannot be exchanged.
void login_iscsi_entry(const uint8_t *list, int i, wwn_iscsi_ent_t *out) {
    const uint8_t *e = list + (size_t)i * PPC_ISCSI_ENTRY;
    cfg_get_text(out->name, e + LI_NAME, WI_NAME_LEN);
    cfg_get_text(out->nick, e + LI_NICK, WI_NICK_LEN);
}
