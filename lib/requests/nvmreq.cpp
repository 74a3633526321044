// NVM subsystem requests.
#include "requests/nvmreq.h"

#include <cstring>

#include "access/opcodes.h"
#include "access/usrauth.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "requests/cfgxchg.h"

namespace {

// The subsystem's identification.
constexpr int N_BY = 16, N_ID = 20, N_NAME = 24;
// Tells the array which of the two fields, ID at 20 or name at 24, identifies the subsystem.
constexpr uint8_t BY_ID = 1, BY_NAME = 2;
// Change requests.
constexpr int N_ACTION = 2, N_REQID = 12;
// These are the wire's action codes, shared by the subsystem, port, namespace, host NQN and path
// changes.
enum { ACT_REG = 1, ACT_DEL = 2, ACT_SET = 3 };
// Subsystem settings (sub-code 51).
constexpr int N_SEC = 64, N_T10 = 65, N_RSG_FLAG = 60, N_RSG = 62, N_HMD_FLAG = 68, N_HMD = 69, N_HMO_FLAG = 71,
              N_HMO = 72, N_NAME2_FLAG = 119, N_NAME2 = 120;
constexpr size_t HMO_LEN = 32;
// Ports, namespaces, host NQNs, paths, login host NQNs.
constexpr int N_PORT = 56, N_LDEV = 56, N_NS_MODE = 60, N_NS_ID = 62, N_NS_NAME = 72, N_NQN = 56, N_NICK = 296,
              N_PATH_NS = 56, N_PATH_NQN = 72, N_LOGIN_PORT = 16;
// NS_AUTO leaves the namespace ID to the array, so no ID is sent with it.
constexpr uint8_t NS_GIVEN = 1, NS_AUTO = 2;
constexpr size_t NICK_LEN = 32;
// Information reads (sub-code 18): selector, namespace filter, key, bitmap.
constexpr int N_SELECTOR = 4, N_NS_FILTER = 5, N_KEY = 12, N_FILTER_NS = 70, N_FILTER_NQN = 72, N_INFO_BITMAP = 312;
// The selector decides the shape of the reply: the base record, or a page of host NQNs, namespaces
// or paths that is read on by key.
enum { SEL_BASE = 0, SEL_HOST_NQN = 1, SEL_NAMESPACE = 2, SEL_NSPATH = 3 };
// List reads (sub-code 20).
constexpr int N_LIST_KIND = 24, N_LIST_PORT = 36, N_LIST_BITMAP = 40;
enum { LIST_DEF = 0, LIST_DEF_BYPORT = 1, LIST_UNDEF = 2, LIST_ALL = 3 };
// Replies: the ID bitmap of a list; a page's entries and more flag.
constexpr int R_LIST_IDS = 40, R_PAGE_COUNT = 57, R_PAGE_MORE = 58;
// The subsystem record and the head of a portion.
constexpr int R_ID = 20, R_NAME = 24, R_DEFINED = 56, R_SEC = 57, R_T10 = 58, R_RSGID = 60, R_HMO = 88, R_HMD = 120,
              R_PORTS = 152, R_NQN = 216;
// The entries of the portions: a host NQN with its nick name, 48-byte
// namespaces, 4-byte paths.
constexpr int R_ENTRIES = 72, R_HOST_NQN = 72, R_HOST_NICK = 296;
// An entry starts at 72 + 48 * i, so entry 2 is at byte 168.
constexpr int NS_SIZE = 48, NS_ID = 0, NS_LDEV = 2, NS_BLOCKS = 4, NS_NAME = 16;
constexpr int PA_SIZE = 4, PA_NS = 0, PA_LDEV = 2;
constexpr size_t RSG_BITMAP_LEN = 128, KEY_LEN = 4;

const ppcfgreq_t &rq(const cfg_cmdblk_t *cb) { return *cb->req; }

// The subsystem by ID, else by name; false when neither was given.
bool identify(uint8_t *b, const ppcfgreq_t &r) {
    // The ID wins when both are given; the name then is not written here, and subsystem_change
    // sends it separately for a registration. Nothing is written when the result is false, and
    // callers return EX_REQARG before sending.
    if (cfg_has(r, pg7_nvm_subsystem_id)) {
        b[N_BY] = BY_ID;
        bo::put_be32(b + N_ID, r.nvmss_id);
        return true;
    }
    if (cfg_has(r, pg7_nvm_subsystem_name)) {
        b[N_BY] = BY_NAME;
        cfg_put_text(b + N_NAME, r.nvmss_name, NVMSS_NAME_LEN);
        return true;
    }
    return false;
}

// The user's resource groups, or every group.
void put_groups(uint8_t *dst, const ppcfgreq_t &r, bool all) {
    if (all) {
        // All bits set ask for every resource group.
        memset(dst, 0xFF, RSG_BITMAP_LEN);
        return;
    }
    // Clearing first matters: without a login, or with a unit the login table does not cover, the
    // bitmap stays empty and selects no group, rather than all of them.
    memset(dst, 0, RSG_BITMAP_LEN);
    const usr_auth_t *t = r.usr_authp;
    // The table is indexed by unit, so the number is checked against its size first.
    if (t && r.unit_id >= 0 && r.unit_id < usr_auth_units(t)) memcpy(dst, t[r.unit_id].rsrc_bitmap, RSG_BITMAP_LEN);
}

// Starts each change that carries an action and a request ID. It has to come before any other
// field is written, since it lays out the frame they go into.
void change_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int sub, int action) {
    cfg_frame(m, cb->req, OP_SET_CLI_PARAM, sub);
    wire_bytes(m->ctx.blk.b)[N_ACTION] = (uint8_t)action;
    bo::put_be32(wire_bytes(m->ctx.blk.b) + N_REQID, (uint32_t)cb->request_id);
}

// The host mode, options, T10 PI and namespace security of REG and SET.
void settings(uint8_t *b, const ppcfgreq_t &r) {
    // A flag byte goes with the value because 0 can be a valid host mode: flag 1 with mode 0 sets
    // mode 0, while flag 0 means the option was not given.
    if (cfg_has(r, pg1_hmd)) {
        b[N_HMD_FLAG] = 1;
        b[N_HMD] = r.host_mode;
    }
    if (cfg_has(r, pg1_bit)) {
        b[N_HMO_FLAG] = 1;
        // The flag is set for a reset as well, which is how a reset differs from no option at all.
        if (r.hmo_op != 'r') memcpy(b + N_HMO, r.hmo_bits, HMO_LEN);   // reset: all zero
    }
    // On is 1 and off is 2, the reverse of the inflow control byte in SET_LUN_HST; the two must
    // not be swapped.
    if (cfg_has(r, pg2_ifc)) b[N_T10] = r.inflow_ctl == 1 ? 1 : 2;
    if (cfg_has(r, pg7_namespace_security)) b[N_SEC] = r.ns_security;
}

// One body serves register, delete and set: all identify the subsystem, and the action decides
// which further fields follow. A missing subsystem ends it before sending.
int subsystem_change(cfg_cmdblk_t *cb, const char *cmd, int action, const char *name) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    change_frame(&m, cb, REQ_SUB_NVMSS_SET, action);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (!identify(b, r)) return EX_REQARG;
    // When both are given, identify has used the ID, so the name of the new subsystem travels in
    // the second name field. With a name alone it is already in the first.
    if (action == ACT_REG && cfg_has(r, pg7_nvm_subsystem_id) && cfg_has(r, pg7_nvm_subsystem_name)) {
        b[N_NAME2_FLAG] = 1;
        cfg_put_text(b + N_NAME2, r.nvmss_name, NVMSS_NAME_LEN);
    }
    // Only a registration can place the subsystem in a resource group; a set ignores the option.
    if (action == ACT_REG && cfg_has(r, pg2_rgid)) {
        b[N_RSG_FLAG] = 1;
        bo::put_be16(b + N_RSG, r.rgid);
    }
    // A delete carries the identification alone.
    if (action != ACT_DEL) settings(b, r);
    // The second name field now holds the new name. The registration above uses the same bytes,
    // but the two cannot meet because the actions differ.
    if (action == ACT_SET && cfg_has(r, pg7_rename_nvm_subsystem)) {
        b[N_NAME2_FLAG] = 1;
        cfg_put_text(b + N_NAME2, r.nvmss_new_name, NVMSS_NAME_LEN);
    }
    return cfg_send(&m, &r, cmd, name);
}

// Adds a port to the subsystem or removes it, by action; the port goes out as a single byte.
int port_change(cfg_cmdblk_t *cb, const char *cmd, int action, const char *name) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    change_frame(&m, cb, REQ_SUB_NVMSS_PORT, action);
    if (!identify(wire_bytes(m.ctx.blk.b), r)) return EX_REQARG;
    wire_bytes(m.ctx.blk.b)[N_PORT] = (uint8_t)r.port;
    return cfg_send(&m, &r, cmd, name);
}

// Registers, deletes or renames a host NQN of the subsystem. The NQN goes out with each of the
// three actions, as it tells which host is meant.
int nqn_change(cfg_cmdblk_t *cb, const char *cmd, int action, const char *name) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    change_frame(&m, cb, REQ_SUB_NVMSS_HOST_NQN, action);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (!identify(b, r)) return EX_REQARG;
    cfg_put_text(b + N_NQN, r.host_nqn, NVM_NQN_LEN);
    // A set must either give a nick name or ask for its reset. The reset writes no name; with
    // neither option nothing is sent. When both are given, the new name wins.
    if (action == ACT_SET) {
        if (cfg_has(r, pg7_set_host_name))
            cfg_put_text(b + N_NICK, r.host_name, NICK_LEN);
        else if (!cfg_has(r, pg7_reset_host_name))
            return EX_REQARG;
    }
    return cfg_send(&m, &r, cmd, name);
}

// A path is the pair of namespace ID and host NQN, so both are sent for register and delete alike.
int path_change(cfg_cmdblk_t *cb, const char *cmd, int action, const char *name) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    change_frame(&m, cb, REQ_SUB_NVMSS_NSPATH, action);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (!identify(b, r)) return EX_REQARG;
    bo::put_be16(b + N_PATH_NS, (uint32_t)r.ns_id);
    cfg_put_text(b + N_PATH_NQN, r.host_nqn, NVM_NQN_LEN);
    return cfg_send(&m, &r, cmd, name);
}

// An information read (sub-code 18) with its selector; false (-2) without
// a subsystem.
int info_read(cfg_cmdblk_t *cb, const char *cmd, int selector, bool all, bool keyed, const char *name) {
    // Shared body of the four information reads. The paged ones work in a loop: nvm_page_first, a
    // read, the entries, and another read while nvm_page_more is true.
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_GET_USR_AUTH, REQ_SUB_NVMSS_INFO);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[N_SELECTOR] = (uint8_t)selector;
    // The key sits at the same offset in request and reply, so the previous reply feeds the next
    // request. Whatever is in cb->reply is therefore input here: it must hold the start key or the
    // last page, and must not be overwritten between pages.
    if (keyed) memcpy(b + N_KEY, wire_bytes(cb->reply) + N_KEY, KEY_LEN);
    if (!identify(b, r)) return EX_REQARG;
    put_groups(b + N_INFO_BITMAP, r, all);
    // The namespace filter applies to namespace and path reads only; without an ID the flag is not
    // set and the read is not narrowed.
    if ((selector == SEL_NAMESPACE || selector == SEL_NSPATH) && cfg_has(r, pg7_ns_id)) {
        b[N_NS_FILTER] = 1;
        bo::put_be16(b + N_FILTER_NS, (uint32_t)r.ns_id);
    }
    // A path read sends the host NQN whether or not a namespace is given.
    if (selector == SEL_NSPATH) cfg_put_text(b + N_FILTER_NQN, r.host_nqn, NVM_NQN_LEN);
    // The answering array is noted only after a successful read that was really made, so
    // check-only mode leaves the earlier one in place.
    int rc = cfg_cli_read(&m, cb, cmd, name);
    // The array that answered: what a read of the subsystem's LDEVs names.
    if (rc == 0 && !cfg_noexe(&r)) cfg_take_answerer(cb, &m);
    return rc;
}

// Reads the subsystem IDs as one bitmap, so it needs neither a subsystem nor a key. The bitmap of
// groups is always the user's own here.
int list_read(cfg_cmdblk_t *cb, const char *cmd, int kind, const char *name) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_GET_USR_AUTH, REQ_SUB_NVMSS_LIST);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[N_LIST_KIND] = (uint8_t)kind;
    // Only the by-port list looks at the port; the other kinds leave the field alone.
    if (kind == LIST_DEF_BYPORT) b[N_LIST_PORT] = (uint8_t)r.port;
    put_groups(b + N_LIST_BITMAP, r, false);
    return cfg_cli_read(&m, cb, cmd, name);
}

}  // namespace

// Tests one ID in a list reply. The range check comes before the bitmap is touched; an ID outside
// it counts as absent. ID 10, for example, lies in byte 41.
bool nvmss_list_has(wire_cref b, long id) {
    const uint8_t *reply = wire_bytes(b);
    if (id < 0 || id >= NVMSS_IDS) return false;
    return bo::bit_msb(reply + R_LIST_IDS, id);
}
// The array's count is cut to the page's capacity, so a loop up to this value stays inside the
// page: a count of 200 with 20 per page gives 20.
int nvm_page_entries(wire_cref b, int per_page) {
    const uint8_t *reply = wire_bytes(b);
    return reply[R_PAGE_COUNT] > per_page ? per_page : reply[R_PAGE_COUNT];
}
// When true, the key for the next page is in this same reply, so read on before cb->reply is used
// for anything else.
bool nvm_page_more(wire_cref b) { return wire_bytes(b)[R_PAGE_MORE] != 0; }
// Puts the start key into the reply buffer, because info_read takes its key from there. Call it
// before the first page of each paged read, or the read continues from a leftover key.
void nvm_page_first(cfg_cmdblk_t *cb) { memset(wire_bytes(cb->reply) + N_KEY, 0xFF, KEY_LEN); }

// Decodes a reply of the base read. Options and ports are copied as raw bitmaps, to be asked
// through nvmss_hmo and nvmss_port.
void nvmss_record(wire_cref b, nvmss_rec_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->id = (int32_t)bo::get_be32(reply + R_ID);
    cfg_get_text(out->name, reply + R_NAME, NVMSS_NAME_LEN);
    // An ID without a subsystem also yields a record, so check this field before trusting the
    // others.
    out->defined = reply[R_DEFINED] != 0;
    out->security = reply[R_SEC];
    out->t10pi = reply[R_T10];
    out->rsgid = bo::get_be16(reply + R_RSGID);
    memcpy(out->hmo, reply + R_HMO, sizeof out->hmo);
    out->host_mode = reply[R_HMD];
    memcpy(out->ports, reply + R_PORTS, sizeof out->ports);
    cfg_get_text(out->nqn, reply + R_NQN, NVM_SUBSYSTEM_NQN_LEN);
}
// A number out of range answers false without reading the map.
bool nvmss_hmo(const nvmss_rec_t &s, int n) { return n >= 0 && n < NVM_HMO_BITS && bo::bit_msb(s.hmo, (size_t)n); }
bool nvmss_port(const nvmss_rec_t &s, int port) {
    return port >= 0 && port < NVM_PORTS && bo::bit_msb(s.ports, (size_t)port);
}

// A page of this portion holds one host, so the entry count only says whether there is one. The
// texts are filled in either way; look at present first.
void nvm_host_nqn(wire_cref b, nvm_host_nqn_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->present = reply[R_PAGE_COUNT] != 0;
    cfg_get_text(out->nqn, reply + R_HOST_NQN, NVM_SUBSYSTEM_NQN_LEN);
    cfg_get_text(out->nick, reply + R_HOST_NICK, NVMSS_NAME_LEN);
}

// An index outside the page gives entry 0, not an error. The check is against the page's capacity,
// not the number of entries received, so callers bound the index with nvm_page_entries.
void nvm_namespace_entry(wire_cref b, int i, nvm_namespace_t *out) {
    const uint8_t *reply = wire_bytes(b);
    if (i < 0 || i >= NVM_NAMESPACES_PER_PAGE) i = 0;
    const uint8_t *e = reply + R_ENTRIES + (size_t)i * NS_SIZE;
    out->nsid = bo::get_be16(e + NS_ID);
    out->ldev = bo::get_be16(e + NS_LDEV);
    // The size is a 64-bit count of blocks, not bytes.
    out->blocks = bo::get_be64(e + NS_BLOCKS);
    cfg_get_text(out->name, e + NS_NAME, NVMSS_NAME_LEN);
}

// Same index rule as nvm_namespace_entry, with 4-byte entries: entry 10 is at byte 112.
void nvm_path_entry(wire_cref b, int i, nvm_path_t *out) {
    const uint8_t *reply = wire_bytes(b);
    if (i < 0 || i >= NVM_PATHS_PER_PAGE) i = 0;
    const uint8_t *e = reply + R_ENTRIES + (size_t)i * PA_SIZE;
    out->nsid = bo::get_be16(e + PA_NS);
    out->ldev = bo::get_be16(e + PA_LDEV);
}

int req_set_cli_param_set_nvmss_info_reg(cfg_cmdblk_t *cb, const char *cmd) {
    return subsystem_change(cb, cmd, ACT_REG, "SET_CLI_PARAM/SET_NVMSS_INFO/REG");
}
int req_set_cli_param_set_nvmss_info_del(cfg_cmdblk_t *cb, const char *cmd) {
    return subsystem_change(cb, cmd, ACT_DEL, "SET_CLI_PARAM/SET_NVMSS_INFO/DEL");
}
int req_set_cli_param_set_nvmss_info_set(cfg_cmdblk_t *cb, const char *cmd) {
    return subsystem_change(cb, cmd, ACT_SET, "SET_CLI_PARAM/SET_NVMSS_INFO/SET");
}

// Reads without a key, since the base record is a single reply; what cb->reply holds beforehand
// does not matter. Exactly 1 selects every group, any other value the user's own.
int req_get_cli_param_get_nvmss_info_base(cfg_cmdblk_t *cb, int all_groups, const char *cmd) {
    return info_read(cb, cmd, SEL_BASE, all_groups == 1, false, "GET_CLI_PARAM/GET_NVMSS_INFO/BASE");
}
// The two forms fix the group choice, which gives them the same parameters as the other requests.
int get_nvmss_info_base(cfg_cmdblk_t *cb, const char *cmd) { return req_get_cli_param_get_nvmss_info_base(cb, 0, cmd); }
int get_nvmss_info_base_all(cfg_cmdblk_t *cb, const char *cmd) {
    return req_get_cli_param_get_nvmss_info_base(cb, 1, cmd);
}

int req_get_usr_auth_get_nvmss_info_host_nqn(cfg_cmdblk_t *cb, const char *cmd) {
    return info_read(cb, cmd, SEL_HOST_NQN, false, true, "GET_USR_AUTH/GET_NVMSS_INFO/HOST_NQN");
}
// Paged by key, so nvm_page_first must run before the first call.
int req_get_usr_auth_get_nvmss_info_namespace(cfg_cmdblk_t *cb, int all_groups, const char *cmd) {
    return info_read(cb, cmd, SEL_NAMESPACE, all_groups == 1, true, "GET_USR_AUTH/GET_NVMSS_INFO/NAMESPACE");
}
int get_nvmss_info_namespace(cfg_cmdblk_t *cb, const char *cmd) {
    return req_get_usr_auth_get_nvmss_info_namespace(cb, 0, cmd);
}
int get_nvmss_info_namespace_all(cfg_cmdblk_t *cb, const char *cmd) {
    return req_get_usr_auth_get_nvmss_info_namespace(cb, 1, cmd);
}
// Limited to the user's groups; unlike the namespace read it has no form for every group.
int req_get_usr_auth_get_nvmss_info_namespacepath(cfg_cmdblk_t *cb, const char *cmd) {
    return info_read(cb, cmd, SEL_NSPATH, false, true, "GET_USR_AUTH/GET_NVMSS_INFO/NAMESPACEPATH");
}

int req_get_usr_auth_get_nvmss_list_def(cfg_cmdblk_t *cb, const char *cmd) {
    return list_read(cb, cmd, LIST_DEF, "GET_USR_AUTH/GET_NVMSS_LIST/DEF");
}
int req_get_usr_auth_get_nvmss_list_def_byport(cfg_cmdblk_t *cb, const char *cmd) {
    return list_read(cb, cmd, LIST_DEF_BYPORT, "GET_USR_AUTH/GET_NVMSS_LIST/DEF_BYPORT");
}
int req_get_usr_auth_get_nvmss_list_undef(cfg_cmdblk_t *cb, const char *cmd) {
    return list_read(cb, cmd, LIST_UNDEF, "GET_USR_AUTH/GET_NVMSS_LIST/UNDEF");
}
int req_get_usr_auth_get_nvmss_list_all(cfg_cmdblk_t *cb, const char *cmd) {
    return list_read(cb, cmd, LIST_ALL, "GET_USR_AUTH/GET_NVMSS_LIST/ALL");
}

int req_set_cli_param_set_nvmss_port_reg(cfg_cmdblk_t *cb, const char *cmd) {
    return port_change(cb, cmd, ACT_REG, "SET_CLI_PARAM/SET_NVMSS_PORT/REG");
}
int req_set_cli_param_set_nvmss_port_del(cfg_cmdblk_t *cb, const char *cmd) {
    return port_change(cb, cmd, ACT_DEL, "SET_CLI_PARAM/SET_NVMSS_PORT/DEL");
}

int req_set_cli_param_set_nvmss_namespace_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    change_frame(&m, cb, REQ_SUB_NVMSS_NAMESPACE, ACT_REG);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (!identify(b, r)) return EX_REQARG;
    // One request registers one namespace, so only the first LDEV of the list is sent.
    bo::put_be16(b + N_LDEV, r.ldev_count > 0 ? r.ldev_list[0] : 0);
    // An ID of -1 asks the array to choose, and the ID field is then left alone. Any other value
    // is sent with NS_GIVEN.
    if (r.ns_id == -1) {
        b[N_NS_MODE] = NS_AUTO;
    } else {
        b[N_NS_MODE] = NS_GIVEN;
        bo::put_be16(b + N_NS_ID, (uint32_t)r.ns_id);
    }
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_NVMSS_NAMESPACE/REG");
}

int req_set_cli_param_set_nvmss_namespace_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    change_frame(&m, cb, REQ_SUB_NVMSS_NAMESPACE, ACT_DEL);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (!identify(b, r)) return EX_REQARG;
    // The namespace is named by its ID; its LDEV is not needed to delete it.
    bo::put_be16(b + N_NS_ID, (uint32_t)r.ns_id);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_NVMSS_NAMESPACE/DEL");
}

int req_set_cli_param_set_nvmss_namespace_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    change_frame(&m, cb, REQ_SUB_NVMSS_NAMESPACE, ACT_SET);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    if (!identify(b, r)) return EX_REQARG;
    bo::put_be16(b + N_NS_ID, (uint32_t)r.ns_id);
    // A given name takes precedence over a reset. A reset goes out with the name field unwritten;
    // with neither, a reservation release gets EX_ENOSUP and anything else EX_REQARG.
    if (cfg_has(r, pg7_set_namespace_name)) {
        cfg_put_text(b + N_NS_NAME, r.namespace_name, NVMSS_NAME_LEN);
    } else if (!cfg_has(r, pg7_reset_namespace_name)) {
        // An empty name is the array's reset: a change that names nothing
        // is not sent as one.
        return cfg_has(r, pg7_nvm_reservation_release) ? EX_ENOSUP : EX_REQARG;
    }
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_NVMSS_NAMESPACE/SET");
}

int req_set_cli_param_set_nvmss_host_nqn_reg(cfg_cmdblk_t *cb, const char *cmd) {
    return nqn_change(cb, cmd, ACT_REG, "SET_CLI_PARAM/SET_NVMSS_HOST_NQN/REG");
}
int req_set_cli_param_set_nvmss_hostnqn_del(cfg_cmdblk_t *cb, const char *cmd) {
    return nqn_change(cb, cmd, ACT_DEL, "SET_CLI_PARAM/SET_NVMSS_HOSTNQN/DEL");
}
int req_set_cli_param_set_nvmss_hostnqn_set(cfg_cmdblk_t *cb, const char *cmd) {
    return nqn_change(cb, cmd, ACT_SET, "SET_CLI_PARAM/SET_NVMSS_HOSTNQN/SET");
}
int req_set_cli_param_set_nvmss_namespacepath_reg(cfg_cmdblk_t *cb, const char *cmd) {
    return path_change(cb, cmd, ACT_REG, "SET_CLI_PARAM/SET_NVMSS_NAMESPACEPATH/REG");
}
int req_set_cli_param_set_nvmss_namespacepath_del(cfg_cmdblk_t *cb, const char *cmd) {
    return path_change(cb, cmd, ACT_DEL, "SET_CLI_PARAM/SET_NVMSS_NAMESPACEPATH/DEL");
}

// Works on a port, not a subsystem, so it neither identifies one nor uses change_frame: no action
// or request ID is written.
int req_set_cli_param_del_login_host_nqn(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = rq(cb);
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_DEL_LOGIN_NQN);
    // Byte 16 carries the port here, while the subsystem changes keep their ID-or-name selector
    // there.
    wire_bytes(m.ctx.blk.b)[N_LOGIN_PORT] = (uint8_t)r.port;
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/DEL_LOGIN_HOST_NQN");
}
