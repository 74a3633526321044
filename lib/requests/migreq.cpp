// Array-family migration requests.
#include "requests/migreq.h"

#include <cstdio>
#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgxchg.h"
#include "requests/inetaddr.h"

namespace {

// Both requests: the selector (the question, or the restore form of the
// start) and the source serial number.
constexpr int MG_SELECTOR = 4, MG_SERIAL = 16;
// The start: the number of ports, then a 32-byte record per port (the port,
// the address family, the address).
constexpr int MG_PORTS = 20, MG_RECORDS = 24, MG_RECORD = 32, MR_PORT = 0, MR_FAMILY = 3, MR_ADDR = 4;
// The state reply.
constexpr int MS_STATE = 20, MS_TEXT = 24;

// Serves the log line only.
const char *question_name(int q) {
    switch (q) {
    case MIG_QRY_CHK: return "MIG_QRY_CHK";
    case MIG_GET_ENABLE: return "MIG_GET_ENABLE";
    case MIG_CHK_FINISH: return "MIG_CHK_FINISH";
    case MIG_CHK_RESTORE_FINISH: return "MIG_CHK_RESTORE_FINISH";
    default: return "-";
    }
}

// The value counts only if the option was given. The start and the finish question share this
// test, so with the same options they agree on the direction.
bool restore_form(const ppcfgreq_t &r) { return cfg_has(r, pg2_ifc) && r.inflow_ctl == 1; }

}  // namespace

// The action picks the question; reloc asks 3 in the restore form and 2 otherwise. The whole reply
// goes to the block, where mig_state can decode it.
int req_get_cli_param_mig_wb2pz(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    int q;
    switch (r.action) {
    case CFG_A_CONN: q = MIG_QRY_CHK; break;
    case CFG_A_QRY: q = MIG_GET_ENABLE; break;
    case CFG_A_RELOC: q = restore_form(r) ? MIG_CHK_RESTORE_FINISH : MIG_CHK_FINISH; break;
    default: return EX_OPTINV;
    }
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_GET_CLI_PARAM, REQ_SUB_MIG_WB2PZ);
    wire_bytes(m.ctx.blk.b)[MG_SELECTOR] = (uint8_t)q;
    bo::put_be32(wire_bytes(m.ctx.blk.b) + MG_SERIAL, (uint32_t)r.cu_serial);
    int rc = frame_exchange(&m, L_CMD, LCMD_SIZE);
    if (rc < 0) {
        log_printf("[%s] L_CMD(GET_CLI_PARAM/MIG_WB2PZ/%s) ERROR :rc = %d\n", cmd, question_name(q), rc);
        return rc;
    }
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return 0;
}

// Builds the complete port table before sending, so one bad address stops the whole start and no
// port is relocated alone.
int req_set_cli_param_mig_wb2pz(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    lcmd_block_t m;
    cfg_frame(&m, &r, OP_SET_CLI_PARAM, REQ_SUB_MIG_WB2PZ);
    uint8_t *b = wire_bytes(m.ctx.blk.b);
    b[MG_SELECTOR] = restore_form(r) ? 1 : 0;
    bo::put_be32(b + MG_SERIAL, (uint32_t)r.cu_serial);
    // Eight records of 32 bytes from byte 24 end at byte 279; ports beyond the eighth are dropped,
    // and the count byte matches the records written.
    const int n = r.alt_port_count < 0 ? 0 : r.alt_port_count > MIG_PORTS_MAX ? MIG_PORTS_MAX : r.alt_port_count;
    b[MG_PORTS] = (uint8_t)n;
    for (int i = 0; i < n; i++) {
        uint8_t *rec = b + MG_RECORDS + (size_t)i * MG_RECORD;
        rec[MR_PORT] = (uint8_t)r.alt_ports[i];
        char label[40];
        // The place is counted from 1, so alt_ports[0] is logged as [1].
        snprintf(label, sizeof label, "temporary IP address [%d]", i + 1);
        // The address belongs to the port with the same index. The bound keeps a port without an
        // address from reading past the filled part of the list.
        const char *text = i < r.aip_addr_count ? r.aip_addr_list[i] : "";
        // The parser fills family and address straight into the frame's record.
        if (parse_inet_addr(rec + MR_FAMILY, rec + MR_ADDR, text, label, cmd) < 0) return EX_INVARG;
    }
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/MIG_WB2PZ");
}

// Reads a reply of req_get_cli_param_mig_wb2pz; the text field covers bytes 24 to 151, and the
// output has one more byte for the terminator.
void mig_state(wire_cref b, mig_state_t *out) {
    const uint8_t *reply = wire_bytes(b);
    out->state = reply[MS_STATE];
    cfg_get_text(out->text, reply + MS_TEXT, MIG_TEXT_LEN);
}
