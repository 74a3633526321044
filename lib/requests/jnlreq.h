// Journal, pool and sequence data requests: GETJNLGINFO (128), GETPOOLINFO
// (129, reply format 2 or 4) and GETSEQDATA (34..37) for a journal or pool on
// a unit (a standalone result record) or for one half of a group device.
// Each returns 0 or the negative result of the exchange after its error line;
// the record keeps its earlier contents on failure.
#pragma once
#include "access/opcodes.h"
#include <cstdint>

#include "platform/wireblock.h"
#include "requests/pairrec.h"

struct cfg_cmdblk_t;

constexpr int JNL_BLK_SIZE = 506, POOL_BLK_SIZE = 506, SEQ_BLK_SIZE = 404;

int req_getjnlginfo(pairvol_t *pv, uint16_t jnl_id, int mu, int unit, const char *cmd_name);
int req_getjnlginfo_dev(grpctx_t *ctx, int i);
int req_getjnlginfo_dev_remote(grpctx_t *ctx, int i);
int req_getpoolinfo(pairvol_t *pv, uint16_t pool_id, int unit, const char *cmd_name);
int req_getpoolinfo_fmt4(pairvol_t *pv, uint16_t pool_id, int unit, const char *cmd_name);
int req_getpoolinfo_dev(grpctx_t *ctx, int i);
int req_getpoolinfo_dev_remote(grpctx_t *ctx, int i);
int req_getseqdata(grpctx_t *ctx, int i);
int req_getseqdata_remote(grpctx_t *ctx, int i);


// The GETSEQDATA opcode of a CTG ID, or -1 for an ID that has no sequence
// chunk (256 and above: the opcodes after 37 are other requests).
int seqdata_opcode(int32_t ctg_id);

// The record of one journal and mirror that the option read fills: the
// command block's list points to it, the caller sets the journal ID and the
// mirror; the read leaves the answering serial number, the context's MU#
// count byte and the option record.
struct jnl_rec_t {
    int16_t jnl_id;
    uint8_t mu;
    int32_t serial;
    uint8_t reply_byte;
    wire_block<JNL_BLK_SIZE> blk;
};
// GETJNLGINFO operation code 0x01 for the journal and mirror of the record
// that cb->list points to, on the record's unit with its -sv tag and the
// login words in the block's trailer; also in check-only mode. 0, or the
// negative result after "[<cmd>] L_CMD(GETJNLGINFO, opecode:0x01) ERROR :rc = <rc>"
// (the journal record unchanged).
int req_getjnlginfo_op01(cfg_cmdblk_t *cb, const char *cmd);

// The plain pool information (GETPOOLINFO format 0) of a pool ID on the
// record's unit into the block's reply area: whether a pool has the ID, its
// name and the array's number of pool IDs (which the manager adds).
int req_getpoolinfo_cfg(cfg_cmdblk_t *cb, int pool_id, const char *cmd);
constexpr int POOL_NAME_LEN = 32;
bool poolinfo_exists(wire_cref reply);
// The name, cut at its first zero byte (out holds POOL_NAME_LEN + 1).
void poolinfo_name(wire_cref reply, char *out);
int poolinfo_id_count(wire_cref reply);

