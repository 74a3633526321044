// External iSCSI target requests and name conversions (sub-code 23).
#include "requests/iscsitarg.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"
#include "requests/inetaddr.h"
#include "requests/scramble.h"

namespace {

// Builds and sends the requests that register, change, delete and list external iSCSI targets and
// initiator CHAP entries, and that convert between iSCSI names and pseudo WWNs. Each request fills
// a local block, sends it, and finds any answer in that same block. cb->targ_handle is shared:
// get_hdl sets it for the registration or CHAP change that follows, while the list reads use it as
// a cursor and overwrite it, so a list read between those two steps loses the handle. The list
// builders page a table into cb->list, and the entry functions at the end unpack single entries.
enum { ACT_REG = 1, ACT_DEL = 2, ACT_CHANGE = 3 };
enum {
    SEL_TARG = 0, SEL_LIST = 1, SEL_WWN_FROM_NAME = 2, SEL_NAME_FROM_WWN = 3, SEL_INI_CHAP = 4,
    SEL_PPCWWN_FROM_NAME = 5, SEL_NAME_FROM_PPCWWN = 6,
};
// These repeat the numbers of SEL_LIST and SEL_WWN_FROM_NAME; the opcode keeps them apart, as
// these go with OP_SET_CLI_PARAM and those with OP_GET_CLI_PARAM.
constexpr int SEL_DEL_TARG = 1, SEL_REG_INI_CHAP = 2;
// Command-block positions.
constexpr int IT_ACTION = 2, IT_SELECTOR = 4, IT_HANDLE = 12, IT_PORT = 16, IT_LIST_KIND = 17, IT_TCP = 18,
              IT_PPC_CHANGE = 20, IT_NOTCP = 22, IT_AF = 27, IT_ADDR = 28, IT_WWN = 44, IT_AUTH = 52, IT_IFC = 53,
              IT_USER_SET = 54, IT_SECRET_SET = 55, IT_NAME = 56, IT_NAME_LEN = 224, IT_SECRET = 280,
              IT_SECRET_LEN = 32, IT_USER_KEY = 312, IT_SECRET_KEY = 313, IT_VPORT_FLAG = 314, IT_VPORT = 315;
// One less than the 224-byte text fields, which leaves room for a terminator.
constexpr size_t TEXT_MAX = 223;
constexpr uint8_t ALL_PORTS = 0xFF, LIST_NAMES = 0, LIST_CHAP = 1;
// The list replies.
constexpr int LR_COUNT = 0, LR_HANDLE = 12, LR_NAME_PART = 16, LR_NAME_PART_LEN = 478, LR_CHAP_PART = 52,
              LR_CHAP_PART_LEN = 261, LR_USER = 56, LR_USER_KEY = 312, LR_INI_USER = 248, LR_INI_KEY = 472;
// The target entry (name part, then CHAP part from TE_CHAP).
constexpr size_t TE_PORT = 0, TE_TCP = 2, TE_AF = 11, TE_ADDR = 12, TE_WWN = 28, TE_NAME = 40, TE_VPORT_ON = 476,
                 TE_VPORT = 477, TE_AUTH = 478, TE_DIR = 479, TE_SECRET = 481, TE_USER = 482;
// The initiator entry.
constexpr size_t IE_PORT = 0, IE_TCP = 2, IE_SERIAL = 4, IE_NAME = 8, IE_USER = 232, IE_SECRET = 457, IE_AF = 459,
                 IE_ADDR = 460, IE_VPORT_ON = 476, IE_VPORT = 477;
// -pathmd as stored (chap 1, none 2, both 3) and as the register sends it.
constexpr uint8_t ATHMD_CHAP = 1, ATHMD_NONE = 2, SEND_CHAP = 2, SEND_NONE = 1, SEND_OTHER = 0;

void put_vport(uint8_t *b, const ppcfgreq_t *r) {
    if (!cfg_has(*r, pgi_tcpv_ivp)) return;
    b[IT_VPORT_FLAG] = 1;
    b[IT_VPORT] = (uint8_t)r->tcp_ivp;
}

uint8_t *frame(lcmd_block_t *m, const ppcfgreq_t *r, int op, int selector) {
    cfg_frame(m, r, op, REQ_SUB_ISCSI_TARG);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[IT_SELECTOR] = (uint8_t)selector;
    return b;
}

// Used by the reads that may cover all ports; requests for a single port write r->port themselves.
uint8_t port_or_all(const ppcfgreq_t *r) { return cfg_has(*r, pg1_port) ? (uint8_t)r->port : ALL_PORTS; }

// The copy ends at byte 279 at the latest, just before the secret field at 280.
void put_name(uint8_t *b, const ppcfgreq_t *r) { memcpy(b + IT_NAME, r->iscsi_name, strnlen(r->iscsi_name, IT_NAME_LEN)); }

// The CHAP user and secret fields of a change: each a zero field that takes
// its value when given, scrambled with a key of its own. 'values' false
// sends both empty with their flags 0.
void put_chap(uint8_t *b, const ppcfgreq_t *r, bool values) {
    int k1, k2;
    scramble_keys_from_clock(&k1, &k2);
    // Zeroed first, so that a short text is followed by zeros and an option not given is scrambled
    // as an empty field.
    uint8_t user[IT_NAME_LEN] = {}, secret[IT_SECRET_LEN] = {};
    if (values) {
        if (cfg_has(*r, pgi_chap)) {
            memcpy(user, r->chap_user, strnlen(r->chap_user, TEXT_MAX));
            b[IT_USER_SET] = 1;
        }
        if (cfg_has(*r, pg1_name)) {
            // A secret may fill all 32 bytes and then has no terminator, while the user stops at
            // 223 of its 224 bytes.
            memcpy(secret, r->chap_secret, strnlen(r->chap_secret, IT_SECRET_LEN));
            b[IT_SECRET_SET] = 1;
        }
        // With neither option given, both flags are 1 over zero fields: both texts are sent as
        // set, and empty.
        if (!cfg_has(*r, pgi_chap) && !cfg_has(*r, pg1_name)) b[IT_USER_SET] = b[IT_SECRET_SET] = 1;
    }
    scramble_field(b + IT_NAME, user, IT_NAME_LEN, k1);
    scramble_field(b + IT_SECRET, secret, IT_SECRET_LEN, k2);
    // The keys travel with the fields, each cut to its low byte.
    b[IT_USER_KEY] = (uint8_t)k1;
    b[IT_SECRET_KEY] = (uint8_t)k2;
    memset(user, 0, sizeof user);
    memset(secret, 0, sizeof secret);
}

// A field into a text of at most TEXT_MAX characters.
void get_text(char *dst, const uint8_t *src) {
    memcpy(dst, src, TEXT_MAX);
    dst[TEXT_MAX] = '\0';
}

// The reply's CHAP user field decoded in place: its first TEXT_MAX decoded
// bytes replace the scrambled ones (the last byte of the field stays).
void decode_user(uint8_t *field, int key) {
    uint8_t plain[IT_NAME_LEN] = {};
    unscramble_field(plain, field, IT_NAME_LEN, key);
    memcpy(field, plain, TEXT_MAX);
}

// The iSCSI name of the pseudo WWN cb->pseudo_wwn (selector: a target's or
// a priority-control one) into cb->tgt_iscsi_name, always terminated; with
// 'whole' the reply goes into the reply area too.
int name_of_wwn(cfg_cmdblk_t *cb, const char *cmd, int selector, const char *name, bool whole) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_GET_CLI_PARAM, selector);
    memcpy(b + IT_WWN, cb->pseudo_wwn, sizeof cb->pseudo_wwn);
    int rc = cfg_send(&m, r, cmd, name);
    if (rc < 0) return rc;
    if (whole) cfg_take_reply(cb, &m, CMDBLK_SIZE);
    else cfg_take_answerer(cb, &m);
    // All 224 bytes of the field may be in use, so the terminator goes behind them and
    // cb->tgt_iscsi_name needs at least 225.
    memcpy(cb->tgt_iscsi_name, b + IT_NAME, IT_NAME_LEN);
    cb->tgt_iscsi_name[IT_NAME_LEN] = '\0';
    return 0;
}

}  // namespace

int req_get_cli_param_iscsi_targ_get_wwn_from_iscsiname(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_GET_CLI_PARAM, SEL_WWN_FROM_NAME);
    // Fails before the send, so cb->pseudo_wwn keeps its earlier value.
    if (parse_inet_addr(&b[IT_AF], &b[IT_ADDR], r->ip_addr, "target address", cmd) != 0) return EX_INVARG;
    b[IT_PORT] = port_or_all(r);
    put_name(b, r);
    put_vport(b, r);
    int rc = cfg_send(&m, r, cmd, "GET_CLI_PARAM/ISCSI_TARG/GET_WWN_FROM_ISCSINAME");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    memcpy(cb->pseudo_wwn, b + IT_WWN, sizeof cb->pseudo_wwn);
    return 0;
}

int req_get_cli_param_iscsi_targ_get_iscsiname_from_wwn(cfg_cmdblk_t *cb, const char *cmd) {
    return name_of_wwn(cb, cmd, SEL_NAME_FROM_WWN, "GET_CLI_PARAM/ISCSI_TARG/GET_ISCSINAME_FROM_WWN", true);
}

int req_get_cli_param_iscsi_targ_get_ppcwwn_from_iscsiname(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_GET_CLI_PARAM, SEL_PPCWWN_FROM_NAME);
    b[IT_PPC_CHANGE] = r->action == CFG_A_SET ? 1 : 0;
    put_name(b, r);
    int rc = cfg_send(&m, r, cmd, "GET_CLI_PARAM/ISCSI_TARG/GET_PPCWWN_FROM_ISCSINAME");
    if (rc < 0) return rc;
    cfg_take_answerer(cb, &m);
    memcpy(cb->pseudo_wwn, b + IT_WWN, sizeof cb->pseudo_wwn);
    return 0;
}

int req_get_cli_param_iscsi_targ_get_iscsiname_from_ppcwwn(cfg_cmdblk_t *cb, const char *cmd) {
    return name_of_wwn(cb, cmd, SEL_NAME_FROM_PPCWWN, "GET_CLI_PARAM/ISCSI_TARG/GET_ISCSINAME_FROM_PPCWWN", false);
}

// Resolves port, address, TCP port and name to a handle, which the registration or CHAP change
// then sends in their place.
int req_get_cli_param_iscsi_targ_get_hdl(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_GET_CLI_PARAM, SEL_TARG);
    b[IT_PORT] = (uint8_t)r->port;
    if (parse_inet_addr(&b[IT_AF], &b[IT_ADDR], r->ip_addr, "target address", cmd) != 0) return EX_INVARG;
    put_tcp_port(b + IT_TCP, &b[IT_NOTCP], r);
    put_name(b, r);
    put_vport(b, r);
    int rc = cfg_send(&m, r, cmd, "GET_CLI_PARAM/ISCSI_TARG/GET_HDL");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    cb->targ_handle = bo::get_be32(b + IT_HANDLE);
    return 0;
}

int req_set_cli_param_iscsi_targ_reg_targ_chap(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_SET_CLI_PARAM, SEL_TARG);
    b[IT_ACTION] = ACT_REG;
    bo::put_be32(b + IT_HANDLE, cb->targ_handle);
    put_vport(b, r);
    // A change carries the CHAP texts; a registration sends them empty and adds the bytes at 52
    // and 53.
    if (r->action == CFG_A_SET) {
        put_chap(b, r, true);
    } else {
        put_chap(b, r, false);
        // The stored codes are not the sent ones: chap 1 goes out as 2, none 2 as 1, and both 3 as
        // 0.
        b[IT_AUTH] = r->auth_mode == ATHMD_CHAP ? SEND_CHAP : r->auth_mode == ATHMD_NONE ? SEND_NONE : SEND_OTHER;
        // An absent option gives 0, inflow_ctl 1 gives 2 and any other value gives 1, so a given 0
        // still differs from no option.
        b[IT_IFC] = !cfg_has(*r, pg2_ifc) ? 0 : r->inflow_ctl == 1 ? 2 : 1;
    }
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/ISCSI_TARG/REG/TARG_CHAP");
}

int req_set_cli_param_iscsi_targ_del_iscsi_targ(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_SET_CLI_PARAM, SEL_DEL_TARG);
    b[IT_ACTION] = ACT_DEL;
    b[IT_PORT] = (uint8_t)r->port;
    // The target is found by port, address and name here, so no handle has to be fetched first.
    if (parse_inet_addr(&b[IT_AF], &b[IT_ADDR], r->ip_addr, "iSCSI target address", cmd) != 0) return EX_INVARG;
    put_name(b, r);
    put_vport(b, r);
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/ISCSI_TARG/DEL/ISCSI_TARG");
}

int req_set_cli_param_iscsi_targ_reg_ini_chap(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_SET_CLI_PARAM, SEL_REG_INI_CHAP);
    b[IT_ACTION] = ACT_CHANGE;
    b[IT_PORT] = (uint8_t)r->port;
    put_chap(b, r, true);
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/ISCSI_TARG/REG/INI_CHAP");
}

int req_get_cli_param_iscsi_targ_get_registered_iscsiname(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_GET_CLI_PARAM, SEL_LIST);
    m.ctx.mu = cb->page_index;
    b[IT_LIST_KIND] = LIST_NAMES;
    b[IT_PORT] = port_or_all(r);
    bo::put_be32(b + IT_HANDLE, cb->targ_handle);
    put_vport(b, r);
    int rc = cfg_send(&m, r, cmd, "GET_CLI_PARAM/ISCSI_TARG/GET_REGISTERED_ISCSINAME");
    if (rc < 0) return rc;
    // The handle that came back replaces the one sent, ready for the CHAP page of the same target.
    cb->targ_handle = bo::get_be32(b + LR_HANDLE);
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    return 0;
}

int req_get_cli_param_iscsi_targ_get_registered_chapinfo(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, OP_GET_CLI_PARAM, SEL_LIST);
    m.ctx.mu = cb->page_index;
    b[IT_LIST_KIND] = LIST_CHAP;
    bo::put_be32(b + IT_HANDLE, cb->targ_handle);
    int rc = cfg_send(&m, r, cmd, "GET_CLI_PARAM/ISCSI_TARG/GET_REGISTERED_CHAPINFO");
    if (rc < 0) return rc;
    cb->targ_handle = bo::get_be32(b + LR_HANDLE);
    // Decoded before cfg_take_reply, so that the reply area and the list filled from it hold the
    // plain text. The key at byte 312 lies outside the field, bytes 56 to 279.
    decode_user(b + LR_USER, b[LR_USER_KEY]);
    cfg_take_reply(cb, &m, CMDBLK_SIZE);
    return 0;
}

// Each entry takes two requests, its name page and then its CHAP page, with the handle from one
// reply going into the next request; 3 targets make 6 sends. The first one sends whatever
// cb->targ_handle holds on entry.
int get_iscsi_targ_list(cfg_cmdblk_t *cb, const char *cmd) {
    cb->count = 0;
    int n = 1;
    uint8_t *list = nullptr;
    // Works before the allocation too, as list is then null and free does nothing.
    const auto fail = [&](int rc) {
        free(list);
        cb->list = nullptr;
        return rc;
    };
    for (int i = 0; i < n; i++) {
        cb->page_index = i;
        int rc = req_get_cli_param_iscsi_targ_get_registered_iscsiname(cb, cmd);
        if (rc < 0) return fail(rc);
        if (i == 0) {
            // The count comes from the first page only, so later pages cannot outgrow the list.
            n = bo::get_be16(wire_bytes(cb->reply) + LR_COUNT);
            cb->count = n;
            if (n == 0) return 0;
            list = cfg_list_alloc(n, ISCSI_TARG_ITEM);
            if (!list) return EX_ENOMEM;
            cb->list = list;
        }
        uint8_t *e = list + (size_t)i * ISCSI_TARG_ITEM;
        // Must be copied before the CHAP request, whose reply replaces this one in cb->reply.
        memcpy(e, wire_bytes(cb->reply) + LR_NAME_PART, LR_NAME_PART_LEN);
        rc = req_get_cli_param_iscsi_targ_get_registered_chapinfo(cb, cmd);
        if (rc < 0) return fail(rc);
        // 478 + 261 makes the 739 bytes of an entry. The user at reply byte 56 lands at 478 + (56
        // - 52) = 482, which is TE_USER.
        memcpy(e + LR_NAME_PART_LEN, wire_bytes(cb->reply) + LR_CHAP_PART, LR_CHAP_PART_LEN);
    }
    return 0;
}

// Pages by number alone, without a cursor handle, and copies each entry straight from the block
// instead of going through the reply area.
int req_get_cli_param_iscsi_targ_ini_chap(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    cb->count = 0;
    int n = 1;
    uint8_t *list = nullptr;
    lcmd_block_t m;
    for (int p = 0; p < n; p++) {
        uint8_t *b = frame(&m, r, OP_GET_CLI_PARAM, SEL_INI_CHAP);
        m.ctx.mu = p;
        b[IT_PORT] = port_or_all(r);
        put_vport(b, r);
        int rc = cfg_send(&m, r, cmd, "GET_CLI_PARAM/ISCSI_TARG/INI_CHAP");
        if (rc < 0) {
            free(list);
            cb->list = nullptr;
            return rc;
        }
        if (p == 0) {
            n = bo::get_be16(b + LR_COUNT);
            cb->count = n;
            if (n == 0) return 0;
            list = cfg_list_alloc(n, ISCSI_INI_ITEM);
            if (!list) return EX_ENOMEM;
            cb->list = list;
        }
        // Done before the copy, so that the entry holds the decoded user: reply byte 248 less the
        // entry's start at 16 is IE_USER, 232.
        decode_user(b + LR_INI_USER, b[LR_INI_KEY]);
        memcpy(list + (size_t)p * ISCSI_INI_ITEM, b + LR_NAME_PART, ISCSI_INI_ITEM);
    }
    cfg_take_answerer(cb, &m);
    return 0;
}

// i must be below cb->count; entry 2 starts at byte 1478. The texts are copied and terminated, so
// out stays valid after the list is freed.
void iscsi_targ_entry(const void *list, int i, iscsi_targ_ent_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)ISCSI_TARG_ITEM * (size_t)i;
    out->port = e[TE_PORT];
    out->tcp = bo::get_be16(e + TE_TCP);
    out->af = e[TE_AF];
    memcpy(out->addr, e + TE_ADDR, sizeof out->addr);
    memcpy(out->wwn, e + TE_WWN, sizeof out->wwn);
    get_text(out->name, e + TE_NAME);
    out->vport_on = e[TE_VPORT_ON];
    out->vport_id = e[TE_VPORT];
    out->auth = e[TE_AUTH];
    out->direction = e[TE_DIR];
    // Just this byte about the secret is handed on, no secret text.
    out->secret_set = e[TE_SECRET];
    get_text(out->chap_user, e + TE_USER);
}

// i must be below cb->count; entry 2 starts at byte 956. The address lies behind the texts here,
// not before them, so the offsets of the target entry do not apply.
void iscsi_ini_entry(const void *list, int i, iscsi_ini_ent_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)ISCSI_INI_ITEM * (size_t)i;
    out->port = e[IE_PORT];
    out->tcp = bo::get_be16(e + IE_TCP);
    out->serial = bo::get_be32(e + IE_SERIAL);
    get_text(out->name, e + IE_NAME);
    get_text(out->chap_user, e + IE_USER);
    out->secret_set = e[IE_SECRET];
    out->af = e[IE_AF];
    memcpy(out->addr, e + IE_ADDR, sizeof out->addr);
    out->vport_on = e[IE_VPORT_ON];
    out->vport_id = e[IE_VPORT];
}
