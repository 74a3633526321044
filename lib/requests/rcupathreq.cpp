// Remote-copy path requests (RCUPATH) and the records of the remote-array views.
#include "requests/rcupathreq.h"

#include <cstdlib>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/inetaddr.h"

namespace {

enum { ACT_REG = 1, ACT_DEL = 2, ACT_SET = 3 };
// What the action applies to: the remote array itself, one path to it, or a remote iSCSI port. The
// read of the ports uses OBJ_PORT too.
enum { OBJ_DKC = 0, OBJ_PATH = 1, OBJ_PORT = 2 };
// Command-block positions.
constexpr int RP_ACTION = 2, RP_OBJECT = 4, RP_SSIDS_OF = 5, RP_SERIAL = 16, RP_FORM = 28, RP_MODEL = 29,
              RP_PATHID = 30, RP_MCU = 32, RP_RCU = 34, RP_SSID = 36, RP_MINPATHS = 44, RP_INCIDENT = 45,
              RP_FREEZE = 46, RP_RTT = 48, RP_RTO = 50, RP_LPORT = 52, RP_RPORT = 54, RP_TCP = 56, RP_NOTCP = 58,
              RP_AF = 59, RP_ADDR = 60, RP_LOC = 76;
// Four slots of two bytes fill 36..43 and end right before the options at 44, so a fifth SSID
// would overwrite the minimum path count.
constexpr int SSID_SLOTS = 4;
// Marks an option byte as unchanged. The two-byte options then read 0xFFFF.
constexpr uint8_t OPT_KEEP = 0xFF;
constexpr int OPT_KEEP_LEN = 8;   // 44..51, byte 47 left 0
// Options of a newly registered remote array. They are fixed here and not taken from the request.
constexpr uint8_t NEW_MINPATHS = 1, NEW_INCIDENT = 1, NEW_FREEZE = 0;
constexpr uint16_t NEW_RTT = 1, NEW_RTO = 15;
// The read.
constexpr int RR_PAGES = 0, RR_COUNT = 16, RR_ITEMS = 20;
// The records.
constexpr size_t RE_SERIAL = 0, RE_FORM = 12, RE_MODEL = 13, RE_PATHID = 14, RE_MCU = 16, RE_RCU = 18,
                 RE_TYPE = 28, RE_MR = 29, RE_MINPATHS = 30, RE_PATHS = 31, RE_INCIDENT = 32, RE_FREEZE = 33,
                 RE_RTT = 34, RE_RTO = 36, RE_STATUS = 38;
constexpr size_t PE_MPORT = 0, PE_RPORT = 2, PE_STATUS = 4, PE_TYPE = 5;
constexpr size_t TE_SERIAL = 0, TE_AF = 12, TE_MODEL = 13, TE_ADDR = 16, TE_TCP = 32, TE_PORT = 34, TE_RPORT = 36;
constexpr int OPT_RCUPATH_BYTE47 = 3;   // the byte within 44..51 the change leaves 0

// Common start of the changes. ssids is 1 only for the requests that add or remove SSIDs of a
// registered array, and 0 otherwise. The returned pointer leads into *m.
uint8_t *frame(lcmd_block_t *m, const ppcfgreq_t *r, int action, int object, int ssids) {
    cfg_frame(m, r, OP_SET_CLI_PARAM, REQ_SUB_RCUPATH);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[RP_ACTION] = (uint8_t)action;
    b[RP_OBJECT] = (uint8_t)object;
    b[RP_SSIDS_OF] = (uint8_t)ssids;
    return b;
}

void put_ssids(uint8_t *b, const ppcfgreq_t *r) {
    // SSIDs beyond the fourth are dropped silently. With fewer, the remaining slots are not
    // written here.
    const int n = r->ssid_count < SSID_SLOTS ? r->ssid_count : SSID_SLOTS;
    for (int k = 0; k < n; k++) bo::put_be16(b + RP_SSID + 2 * k, r->ssid_list[k]);
}

// The identification of the remote array; false for an unknown form.
bool put_ident(uint8_t *b, const ppcfgreq_t *r, bool model_in_ssid_form) {
    // The serial number is written before the form is checked, so after a false the block is half
    // filled. The callers then return EX_OPTINV without sending it.
    ebcdic12_encode_to(b + RP_SERIAL, r->cu_serial);
    // The control-unit free form identifies the array by model and path ID, and leaves the MCU,
    // RCU and SSID fields unwritten.
    if (r->cu_kind == RCU_KIND_CUF) {
        b[RP_FORM] = 1;
        b[RP_MODEL] = r->cu_model;
        bo::put_be16(b + RP_PATHID, r->cu_path_id);
        return true;
    }
    if (r->cu_kind != RCU_KIND_SSID) return false;
    b[RP_FORM] = 0;
    bo::put_be16(b + RP_MCU, r->mcu_no);
    bo::put_be16(b + RP_RCU, r->rcu_no);
    put_ssids(b, r);
    // In this form the model is sent only when the array is registered. Deletions and changes
    // leave the byte alone.
    if (model_in_ssid_form) b[RP_MODEL] = r->cu_model;
    return true;
}

// The mask keeps the low 16 bits, so a port of -1 is sent as 0xFFFF.
void put_ports(uint8_t *b, int local, int remote) {
    bo::put_be16(b + RP_LPORT, (uint32_t)local & 0xFFFF);
    bo::put_be16(b + RP_RPORT, (uint32_t)remote & 0xFFFF);
}

// Serves the requests that need nothing beyond the identification and, for paths, the port pair.
// The deletion of a whole remote array passes ports as false, and its port fields stay unwritten.
int ident_change(cfg_cmdblk_t *cb, const char *cmd, int action, int object, bool ports, const char *name) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, action, object, 0);
    if (!put_ident(b, r, false)) return EX_OPTINV;
    if (ports) put_ports(b, r->mcu_port, r->rcu_port);
    return cfg_send(&m, r, cmd, name);
}

// Unlike ident_change this does not look at cu_kind: the MCU, RCU and SSID fields are written
// whatever the form, and the form byte is not set. Byte 5 set to 1 sets the request apart from one
// on the array itself, which has the same action and object.
int ssid_change(cfg_cmdblk_t *cb, const char *cmd, int action, const char *name) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, action, OBJ_DKC, 1);
    ebcdic12_encode_to(b + RP_SERIAL, r->cu_serial);
    bo::put_be16(b + RP_MCU, r->mcu_no);
    bo::put_be16(b + RP_RCU, r->rcu_no);
    put_ssids(b, r);
    if (action == ACT_REG) b[RP_MODEL] = r->cu_model;
    return cfg_send(&m, r, cmd, name);
}

// The local port comes from r->port here, not from mcu_port as in the path requests. The array is
// identified by serial number and model alone, without a form byte.
uint8_t *port_frame(lcmd_block_t *m, const ppcfgreq_t *r, int action) {
    uint8_t *b = frame(m, r, action, OBJ_PORT, 0);
    ebcdic12_encode_to(b + RP_SERIAL, r->cu_serial);
    b[RP_MODEL] = r->cu_model;
    put_ports(b, r->port, r->rcu_port);
    return b;
}

}  // namespace

int req_set_cli_param_rcupath_reg_remotedkc(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, ACT_REG, OBJ_DKC, 0);
    // The options lie in 44..51 and put_ident writes only 16..43, so neither overwrites the other.
    b[RP_MINPATHS] = NEW_MINPATHS;
    b[RP_INCIDENT] = NEW_INCIDENT;
    b[RP_FREEZE] = NEW_FREEZE;
    bo::put_be16(b + RP_RTT, NEW_RTT);
    bo::put_be16(b + RP_RTO, NEW_RTO);
    if (!put_ident(b, r, true)) return EX_OPTINV;
    put_ports(b, r->mcu_port, r->rcu_port);
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/RCUPATH/REG/REMOTEDKC");
}

int req_set_cli_param_rcupath_del_remotedkc(cfg_cmdblk_t *cb, const char *cmd) {
    return ident_change(cb, cmd, ACT_DEL, OBJ_DKC, false, "SET_CLI_PARAM/RCUPATH/DEL/REMOTEDKC");
}

int req_set_cli_param_rcupath_set_remotedkc(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = frame(&m, r, ACT_SET, OBJ_DKC, 0);
    // The fill has to come before the options below, which overwrite it. If the request carries no
    // options, the block goes out with every option marked as kept.
    memset(b + RP_MINPATHS, OPT_KEEP, OPT_KEEP_LEN);
    // Position 44 + 3 = 47 lies between the freeze mode and the round trip time. It belongs to no
    // option and must not carry the keep mark.
    b[RP_MINPATHS + OPT_RCUPATH_BYTE47] = 0;
    if (!put_ident(b, r, false)) return EX_OPTINV;
    // One flag covers all five options, so they are replaced together. A caller that wants to
    // change one must fill in the other four as well.
    if (cfg_has(*r, pg2_rcuopt)) {
        b[RP_MINPATHS] = r->min_paths;
        b[RP_INCIDENT] = r->incident_mode;
        b[RP_FREEZE] = r->freeze_mode;
        bo::put_be16(b + RP_RTT, r->round_trip);
        bo::put_be16(b + RP_RTO, r->rio_timeout);
    }
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/RCUPATH/SET/REMOTEDKC");
}

int req_set_cli_param_rcupath_reg_remotedkc_ssid(cfg_cmdblk_t *cb, const char *cmd) {
    return ssid_change(cb, cmd, ACT_REG, "SET_CLI_PARAM/RCUPATH/REG/REMOTEDKC/SSID");
}

int req_set_cli_param_rcupath_del_remotedkc_ssid(cfg_cmdblk_t *cb, const char *cmd) {
    return ssid_change(cb, cmd, ACT_DEL, "SET_CLI_PARAM/RCUPATH/DEL/REMOTEDKC/SSID");
}

int req_set_cli_param_rcupath_reg_remotepath(cfg_cmdblk_t *cb, const char *cmd) {
    return ident_change(cb, cmd, ACT_REG, OBJ_PATH, true, "SET_CLI_PARAM/RCUPATH/REG/REMOTEPATH");
}

int req_set_cli_param_rcupath_del_remotepath(cfg_cmdblk_t *cb, const char *cmd) {
    return ident_change(cb, cmd, ACT_DEL, OBJ_PATH, true, "SET_CLI_PARAM/RCUPATH/DEL/REMOTEPATH");
}

int req_set_cli_param_rcupath_reg_remoteport(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = port_frame(&m, r, ACT_REG);
    // The address is parsed straight into the block, as family and 16-byte field. A failure
    // returns before anything is sent.
    if (parse_inet_addr(&b[RP_AF], &b[RP_ADDR], r->ip_addr, "ELUN target address", cmd) != 0) return EX_INVARG;
    put_tcp_port(b + RP_TCP, &b[RP_NOTCP], r);
    b[RP_LOC] = cfg_has(*r, pg2_loc) ? 1 : 0;
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/RCUPATH/REG/REMOTEPORT");
}

int req_set_cli_param_rcupath_del_remoteport(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    // The address and TCP port are not needed to delete: serial number, model and port pair name
    // the entry.
    port_frame(&m, r, ACT_DEL);
    return cfg_send(&m, r, cmd, "SET_CLI_PARAM/RCUPATH/DEL/REMOTEPORT");
}

int req_get_cli_param_rcupath_remoteport(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    const size_t page_bytes = (size_t)RTAR_PER_PAGE * RTAR_ITEM;
    cb->count = 0;
    // Starts at 1 so that page 0 is always read. Its reply then gives the real number of pages.
    int pages = 1;
    uint8_t *list = nullptr;
    lcmd_block_t m;
    for (int p = 0; p < pages; p++) {
        // The reply comes back in the same block as the request, so the frame must be built anew
        // for each page.
        cfg_frame(&m, r, OP_GET_CLI_PARAM, REQ_SUB_RCUPATH);
        m.ctx.mu = p;
        uint8_t *b = wire_bytes(m.ctx.blk.b);
        b[RP_OBJECT] = OBJ_PORT;
        const int rc = cfg_send(&m, r, cmd, "GET_CLI_PARAM/RCUPATH/REMOTEPORT");
        if (rc < 0) {
            // On page 0 list is still null and free does nothing. Clearing cb->list keeps the
            // caller from freeing the pages a second time.
            free(list);
            cb->list = nullptr;
            return rc;
        }
        const int here = bo::get_be16(b + RR_COUNT);
        if (p == 0) {
            // The page count is taken from page 0 only. Later replies do not change the loop
            // limit, because the list was sized by this value.
            pages = bo::get_be16(b + RR_PAGES);
            if (pages == 0) {
                cb->count = 0;
                return 0;
            }
            list = cfg_list_alloc(pages, page_bytes);
            if (!list) return EX_ENOMEM;
            cb->list = list;
        }
        // Counts held to the slots of the pages read.
        cb->count += here < RTAR_PER_PAGE ? here : RTAR_PER_PAGE;
        // Each page is copied whole to its own place, 12 * 40 = 480 bytes apart, whatever its
        // count. Entry 12 of the list is therefore the first entry of page 1, and running indexes
        // match cb->count only while every page before the last is full.
        memcpy(list + (size_t)p * page_bytes, b + RR_ITEMS, page_bytes);
    }
    // Taken from the block of the last page, once all pages have been read.
    cfg_take_answerer(cb, &m);
    return 0;
}

// Works on a plain array of RCU_ITEM-byte records. The index is not checked, so the caller keeps i
// below the number of entries read.
void rcu_entry(const void *list, int i, rcu_ent_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)RCU_ITEM * (size_t)i;
    out->serial = ebcdic12_decode(e + RE_SERIAL);
    out->form = e[RE_FORM];
    out->model = e[RE_MODEL];
    out->path_id = bo::get_be16(e + RE_PATHID);
    out->mcu = bo::get_be16(e + RE_MCU);
    out->rcu = bo::get_be16(e + RE_RCU);
    out->type = e[RE_TYPE];
    out->mr = e[RE_MR];
    out->min_paths = e[RE_MINPATHS];
    out->paths = e[RE_PATHS];
    out->incident = e[RE_INCIDENT];
    out->freeze = e[RE_FREEZE];
    out->rtt = bo::get_be16(e + RE_RTT);
    out->rto = bo::get_be16(e + RE_RTO);
    out->status = e[RE_STATUS];
}

void rcu_path_entry(const void *record, int i, rcu_path_ent_t *out) {
    const rcupath_list_t *h = static_cast<const rcupath_list_t *>(record);
    // The path entries follow the header fields of the record, so the step of RCUPATH_ITEM bytes
    // starts at h->paths and not at the record. The caller keeps i within the record's path count.
    const uint8_t *e = h->paths + (size_t)RCUPATH_ITEM * (size_t)i;
    out->mport = bo::get_be16(e + PE_MPORT);
    out->rport = bo::get_be16(e + PE_RPORT);
    out->status = e[PE_STATUS];
    out->type = e[PE_TYPE];
}

uint16_t rcu_path_ssid(const void *record, int k) {
    // SSIDs are two bytes each and big-endian: k = 3 reads bytes 6 and 7 of the slots. k is not
    // checked.
    return bo::get_be16(static_cast<const rcupath_list_t *>(record)->ssids + 2 * k);
}
uint8_t rcu_path_model(const void *record) { return static_cast<const rcupath_list_t *>(record)->model; }
// The path type is held in the record's status member.
uint8_t rcu_path_type(const void *record) { return static_cast<const rcupath_list_t *>(record)->status; }

void rtar_entry(const void *list, int i, rtar_ent_t *out) {
    const uint8_t *e = static_cast<const uint8_t *>(list) + (size_t)RTAR_ITEM * (size_t)i;
    out->serial = ebcdic12_decode(e + TE_SERIAL);
    out->af = e[TE_AF];
    out->model = e[TE_MODEL];
    // All 16 address bytes are copied whatever the family, so the reader must look at af before
    // using them.
    memcpy(out->addr, e + TE_ADDR, sizeof out->addr);
    out->tcp = bo::get_be16(e + TE_TCP);
    out->port = bo::get_be16(e + TE_PORT);
    out->rport = bo::get_be16(e + TE_RPORT);
}
