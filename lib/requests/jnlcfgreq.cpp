// Journal changes: SET_CLI_PARAM/SET_JNLINFO.
#include "requests/jnlcfgreq.h"

#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"

namespace {

// Turns a request record into a SET_JNLINFO command that registers volumes, deletes volumes or the
// journal, or changes settings. jnl_frame() writes the common part, then each function picks a
// selector, adds the fields that go with it and returns the result of cfg_send; nothing is read
// back into cb. In an option change 0xFF means "leave as it is", so the filler goes in before the
// given values.
constexpr int SUB_JNLINFO = 8;
enum { ACT_REG = 1, ACT_DEL = 2, ACT_SET = 3 };
// Selectors.
enum { SEL_VOLUMES = 0, SEL_DELETE = 1, SEL_OPTIONS = 2, SEL_MP = 3, SEL_CMDDEV_LDEV = 4, SEL_CMDDEV_ON = 5,
       SEL_CMDDEV_OFF = 6 };

// Command-block positions of SET_JNLINFO.
constexpr int JS_ACTION = 2, JS_SELECTOR = 4, JS_JID = 16, JS_MU = 18, JS_MP = 34, JS_TTYPE_GIVEN = 36,
              JS_TTYPE = 37, JS_CACHMD = 38, JS_DOW_ON = 39, JS_DOW = 40, JS_ENTIRE = 48, JS_CPSZ = 49,
              JS_PBW_ON = 50, JS_SPEED = 52, JS_PBW = 54, JS_COUNT = 70, JS_SLOTS = 72, JS_SLOT = 4,
              JS_SLOT_LDEV = 2;
// The options a change leaves as they are: 37..41, 48..50, 52..55.
constexpr int JS_KEEP1 = 37, JS_KEEP1_LEN = 5, JS_KEEP2 = 48, JS_KEEP2_LEN = 3, JS_KEEP3 = 52, JS_KEEP3_LEN = 4;
// A registration states a missing timer type as 2, not as 0.
constexpr uint8_t MP_NONE = 0xFF, TTYPE_SENT = 1, TTYPE_NONE = 2;

const char *const LOG_REG = "SET_CLI_PARAM/SET_JNLINFO/REG", *const LOG_DEL = "SET_CLI_PARAM/SET_JNLINFO/DEL",
                  *const LOG_SET = "SET_CLI_PARAM/SET_JNLINFO/SET";

// The family's frame: the partition byte of the block, the asynchronous
// flag of the action word, the action and the journal.
uint8_t *jnl_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int action) {
    const ppcfgreq_t *r = cb->req;
    cfg_frame(m, r, OP_SET_CLI_PARAM, SUB_JNLINFO);
    m->ctx.slpr = (uint8_t)cb->ctx_attr;
    // ORed in after cfg_frame, so that flags already set there stay.
    m->ctx.flags |= r->async_mode;
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[JS_ACTION] = (uint8_t)action;
    bo::put_be16(b + JS_JID, r->jnl_id);
    return b;
}

// The LDEV list: the count, and at most 64 slots.
void ldev_list(uint8_t *b, const ppcfgreq_t *r) {
    bo::put_be16(b + JS_COUNT, (uint32_t)r->ldev_count);
    // Slot i holds its LDEV at byte 72 + 4 * i + 2, so slot 2 uses bytes 82 and 83.
    for (int i = 0; i < r->ldev_count && i < CFG_LDEVS; i++)
        bo::put_be16(b + JS_SLOTS + JS_SLOT * i + JS_SLOT_LDEV, r->ldev_list[i]);
}

}  // namespace

int req_set_cli_param_set_jnlinfo_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = jnl_frame(&m, cb, ACT_REG);
    // Stands unless the MP option replaces it below.
    b[JS_MP] = MP_NONE;
    b[JS_SELECTOR] = SEL_VOLUMES;
    if (cfg_has(*r, pg2_ttype)) {
        b[JS_TTYPE_GIVEN] = TTYPE_SENT;
        b[JS_TTYPE] = r->timer_type;
    } else {
        b[JS_TTYPE_GIVEN] = TTYPE_NONE;
    }
    if (cfg_has(*r, pg2_mp)) b[JS_MP] = r->mp_first;
    ldev_list(b, r);
    return cfg_send(&m, r, cmd, LOG_REG);
}

int req_set_cli_param_set_jnlinfo_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = jnl_frame(&m, cb, ACT_DEL);
    if (r->cmd_code == CFG_CC_DEL_JNL_VOLUMES) {
        b[JS_SELECTOR] = SEL_VOLUMES;
        ldev_list(b, r);
    } else {
        b[JS_SELECTOR] = SEL_DELETE;
    }
    return cfg_send(&m, r, cmd, LOG_DEL);
}

int req_set_cli_param_set_jnlinfo_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = jnl_frame(&m, cb, ACT_SET);
    // A command has one selector, so the first match wins: with an MP given, the command-device
    // and other options are not sent, apart from the copy speed.
    if (cfg_has(*r, pg2_mp)) {
        b[JS_SELECTOR] = SEL_MP;
        b[JS_MP] = r->mp_first;
    } else if (cfg_has(*r, pg1_cmddev)) {
        bo::put_be16(b + JS_MU, (uint32_t)r->mun);
        if (r->cmddev_on == 0) {
            b[JS_SELECTOR] = SEL_CMDDEV_OFF;
        } else if (r->cmddev_on == 1 && cfg_has(*r, pg1_ldev)) {
            b[JS_SELECTOR] = SEL_CMDDEV_LDEV;
            bo::put_be16(b + JS_COUNT, 1);
            bo::put_be16(b + JS_SLOTS + JS_SLOT_LDEV, r->ldev_count > 0 ? r->ldev_list[0] : 0);
        } else if (r->cmddev_on == 1) {
            b[JS_SELECTOR] = SEL_CMDDEV_ON;
        }
    } else {
        b[JS_SELECTOR] = SEL_OPTIONS;
        // These three fills must precede the option writes below, or they would erase them.
        memset(b + JS_KEEP1, 0xFF, JS_KEEP1_LEN);
        memset(b + JS_KEEP2, 0xFF, JS_KEEP2_LEN);
        memset(b + JS_KEEP3, 0xFF, JS_KEEP3_LEN);
        bo::put_be16(b + JS_MU, (uint32_t)r->mun);
        if (cfg_has(*r, pg2_ttype)) b[JS_TTYPE] = r->timer_type;
        if (cfg_has(*r, pg2_cachmd)) b[JS_CACHMD] = r->cache_mode;
        if (cfg_has(*r, pg2_dow)) {
            // A time of 60 gives flag 1 and bytes 0x00, 0x3C; a time of 0 gives flag 0 and a zero
            // time.
            b[JS_DOW_ON] = r->dow_time != 0 ? 1 : 0;
            bo::put_be16(b + JS_DOW, r->dow_time);
        }
        if (cfg_has(*r, pg2_pbw)) {
            if (r->pbw_time != 0) {
                b[JS_PBW_ON] = 1;
                bo::put_be16(b + JS_PBW, r->pbw_time);
            } else {
                // The time itself keeps its 0xFFFF filler here.
                b[JS_PBW_ON] = 0;
            }
        }
        // Shares byte 50 with the step above and comes later, so this value wins when both options
        // are given.
        if (cfg_has(*r, pg5_path_blocked_watch_transfer)) b[JS_PBW_ON] = r->pbw_transfer;
        if (cfg_has(*r, pg5_transfer_speed)) bo::put_be16(b + JS_SPEED, r->transfer_speed);
        if (cfg_has(*r, pg5_entire_copy)) b[JS_ENTIRE] = r->entire_copy;
    }
    // Applies to every selector. Byte 49 lies inside the filler, so this must come after it.
    if (cfg_has(*r, pg1_cpsz)) b[JS_CPSZ] = r->copy_speed;
    return cfg_send(&m, r, cmd, LOG_SET);
}
