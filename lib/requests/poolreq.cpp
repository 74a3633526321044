// Pool changes (SET_CLI_PARAM/SET_POOLINFO, SET_POOLBYPGINFO) and the group
// read of a pool (GET_CLI_PARAM/POOLBYPG).
#include "requests/poolreq.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/cfgxchg.h"
#include "requests/scramble.h"

namespace {

// Sub-code 37 serves both the SET_CLI_PARAM change by group and the GET_CLI_PARAM read, so the
// operation code given to cfg_frame is what tells the two apart.
constexpr int SUB_POOLINFO = 7, SUB_POOLBYPG = 37;
enum { ACT_REG = 1, ACT_DEL = 2, ACT_SET = 3 };

// Command-block positions of SET_POOLINFO.
constexpr int PI_ACTION = 2, PI_SELECTOR = 4, PI_REQID = 12, PI_POOL = 16, PI_TIER_FORM = 32, PI_KIND = 33,
              PI_IFC = 34, PI_THS = 36, PI_THS2 = 38, PI_VCAPR = 40, PI_PMM = 44, PI_PMM_PAIR = 45,
              PI_PMM_SWITCH = 47, PI_IFC_SET = 48, PI_TIER_NO = 71, PI_TIER_LOWER = 72, PI_TIER_DELTA = 76,
              PI_TIER_THS = 80, PI_RBR = 81, PI_DSD = 108, PI_COUNT = 112, PI_SLOTS = 116, PI_SLOT = 4,
              PI_SLOT_LDEV = 2, PI_NAME = 372, PI_NAME_LEN = 32, PI_SSIDS = 404, PI_AMPS = 412, PI_SUSPTI = 416,
              PI_PWSV = 417, PI_SPDWN = 418, PI_PWOFF = 420, PI_AUTO_SET = 422, PI_OTP_KEY = 423, PI_OTP = 424,
              PI_OTP_LEN = 8, PI_DELVOL = 432, PI_AUTO_REG = 434, PI_COMPACC = 435;
// Width of the 4-byte fields (rate, lower range, delta range) that are filled with 0xFF before a
// given value overwrites them.
constexpr int PI_PRESET_LEN4 = 4;
// Command-block positions of SET_POOLBYPGINFO.
[[maybe_unused]] constexpr int PG_ACTION = 2, PG_SELECTOR = 4, PG_POOL = 16, PG_KIND = 18, PG_RGID = 22, PG_PRESET = 22,
              PG_PRESET_LEN = 6, PG_THS = 28, PG_THS2 = 29, PG_PRESET2 = 32, PG_SUSPTI = 34, PG_NAME = 40,
              PG_NAME_LEN = 32, PG_BITMAP = 120, PG_EXT = 343, PG_EXT_GNO = 344, PG_EXT_SGNO = 346;
// The group bitmap: 32 sub-groups a group, up to the external group's bytes.
constexpr int PG_SUBGROUPS = 32, PG_BITMAP_BITS = (PG_EXT - PG_BITMAP) * 8;
// POOLBYPG request and reply.
constexpr int PB_CONT = 11, PB_CONT_LEN = 5, PB_POOL = 16, PB_PAGES = 0, PB_COUNT = 23, PB_MORE = 24,
              PB_RECS = 32;
// The pool group record.
constexpr int GR_KIND = 0, GR_GNO = 2, GR_SGNO = 4, GR_LEVEL = 6, GR_TYPE = 7, GR_V = 8, GR_E = 9, GR_TNO = 10,
              GR_AVAIL = 12, GR_TOTAL = 20, GR_AUTO = 36;

// Selectors of SET_POOLINFO.
enum {
    // The selector in byte 4 is read together with the action in byte 2: value 3 goes out under
    // ACT_DEL, while the register sends 0 and the option changes go out under ACT_SET.
    SEL_NONE = 0, SEL_STATUS = 1, SEL_THRESHOLDS = 2, SEL_VOLUMES_OUT = 3, SEL_TIER = 4, SEL_MON_START = 5,
    SEL_MON_STOP = 6, SEL_RELOC_START = 7, SEL_RELOC_STOP = 8, SEL_RENAME = 10, SEL_IFC = 11, SEL_DRD = 12,
    SEL_DRD_OFF = 13, SEL_FORMAT = 14, SEL_SUSPTI = 15, SEL_POWER = 16, SEL_AUTO_ADD = 17, SEL_SPS = 18,
    SEL_COMPACC = 19,
};
// Snapshot is 1 in both sub-codes, but the dynamic kind is 2 here and 0 in the by-group block, so
// the two sets of constants are not interchangeable.
constexpr uint8_t KIND_SNAP = 1, KIND_DYNAMIC = 2;         // SET_POOLINFO byte 33
constexpr uint8_t PGKIND_SNAP = 1, PGKIND_DYNAMIC = 0;     // SET_POOLBYPGINFO byte 18
constexpr uint8_t OPE_FMT = 1, OPE_STOP = 6, OPE_START = 7;
constexpr uint8_t STS_SPS = 11, DRD_OFF = 1, THS_NONE = 255;
// The two switches use different codes: "off" is 3 for the pair suspension and 1 for the automatic
// add, and neither uses 0.
constexpr uint8_t SUSPTI_ON = 2, SUSPTI_OFF = 3, AUTO_ON = 2, AUTO_OFF = 1;
// Four is also the room in the block: four 2-byte SSIDs from 404 end at PI_AMPS (412), and four MP
// bytes end at PI_SUSPTI (416). A larger number would write into the next field.
constexpr int DRD_LDEVS = 4;
enum { TIER_NONE = 2, TIER_THS = 3, TIER_RANGES = 4, TIER_AUTO = 5 };

const char *const LOG_REG = "SET_CLI_PARAM/SET_POOLINFO/REG", *const LOG_DEL = "SET_CLI_PARAM/SET_POOLINFO/DEL",
                  *const LOG_SET = "SET_CLI_PARAM/SET_POOLINFO/SET", *const LOG_MON = "SET_CLI_PARAM/SET_POOLINFO/MON",
                  *const LOG_RELOC = "SET_CLI_PARAM/SET_POOLINFO/REALLOC",
                  *const LOG_PG_REG = "SET_CLI_PARAM/SET_POOLBYPGINFO/REG",
                  *const LOG_PG_DEL = "SET_CLI_PARAM/SET_POOLBYPGINFO/DEL",
                  *const LOG_POOLBYPG = "GET_CLI_PARAM/POOLBYPG";

// Register and delete ask this first and hand the request over to their sub-code 37 counterparts;
// the monitoring and option changes do not ask it.
bool by_group(const ppcfgreq_t *r) { return cfg_has(*r, pg2_rgrp) || cfg_has(*r, pg2_egrp); }

// The frame of both sub-codes: the partition byte of the block, the action
// and the pool.
uint8_t *pool_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int sub, int action) {
    const ppcfgreq_t *r = cb->req;
    cfg_frame(m, r, OP_SET_CLI_PARAM, sub);
    m->ctx.slpr = (uint8_t)cb->ctx_attr;
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    // Action (byte 2) and pool (byte 16) lie at the same positions in both sub-codes, which is why
    // one frame can serve both. The pointer returned points into m and is valid just as long as m
    // is.
    b[PI_ACTION] = (uint8_t)action;
    bo::put_be16(b + PI_POOL, r->pool_id);
    return b;
}

void ldev_slots(uint8_t *b, const ppcfgreq_t *r, int most) {
    // Slot i has its LDEV at byte 116 + 4 * i + 2, so slot 0 writes 118 and slot 1 writes 122. The
    // name starts at 372, which leaves room for 64 slots; a limit above that would run into the
    // name.
    for (int i = 0; i < r->ldev_count && i < most; i++)
        bo::put_be16(b + PI_SLOTS + PI_SLOT * i + PI_SLOT_LDEV, r->ldev_list[i]);
}

// The one-time password, scrambled with the first key drawn from the clock,
// and that key.
void put_otp(uint8_t *b, const ppcfgreq_t *r) {
    int key1, key2;
    scramble_keys_from_clock(&key1, &key2);
    // Callers pass the password through cfg_seven_bit first, since scrambling would change a byte
    // outside seven bits. The 8 bytes end just before PI_DELVOL, and the key goes in the byte in
    // front of them.
    scramble_field(b + PI_OTP, reinterpret_cast<const uint8_t *>(r->otp), PI_OTP_LEN, key1);
    b[PI_OTP_KEY] = (uint8_t)key1;
}

// The groups of a by-group request: a parity group's bit, or the external
// group; -51 without a group, -3 for a parity group the bitmap cannot hold.
int put_group(uint8_t *b, const ppcfgreq_t *r) {
    if (cfg_has(*r, pg2_rgrp)) {
        // Both numbers count from 1. Group 2, sub-group 3 gives (2 - 1) * 32 + 2 = bit 34, which
        // lies in byte 4 of the bitmap.
        const int bit = (r->gno - 1) * PG_SUBGROUPS + (r->sgno - 1);
        // The bitmap has (343 - 120) * 8 = 1784 bits, so groups 1 to 55 fit whole and group 56 up
        // to sub-group 24. The test stands before the bit is set because a larger number would
        // land in the external group's bytes.
        if (r->gno < 1 || r->sgno < 1 || r->sgno > PG_SUBGROUPS || bit >= PG_BITMAP_BITS) return EX_INVARG;
        bo::set_bit_msb(b + PG_BITMAP, (size_t)bit);
        return 0;
    }
    if (cfg_has(*r, pg2_egrp)) {
        // The external group has no bitmap: a flag byte announces it and both numbers go out as
        // given, without the subtraction of 1. A request with both kinds of group has already
        // returned with the parity group.
        b[PG_EXT] = 1;
        bo::put_be16(b + PG_EXT_GNO, r->gno);
        bo::put_be16(b + PG_EXT_SGNO, r->sgno);
        return 0;
    }
    return EX_ENOOBJ;
}

uint8_t *group_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int action) {
    uint8_t *b = pool_frame(m, cb, SUB_POOLBYPG, action);
    // PG_RGID shares the start of this range, so a register without a resource group sends 0xFFFF
    // there; the register overwrites it when one is given.
    memset(b + PG_PRESET, 0xFF, PG_PRESET_LEN);
    b[PG_PRESET2] = 0xFF;
    b[PG_SELECTOR] = 1;
    return b;
}

// The mapping read of the request's group on a block of its own: 0, -51
// when the array does not know the group, -55 when its resource group is
// not the user's, or the read's result.
int group_precheck(const cfg_cmdblk_t *cb, const char *cmd) {
    // The separate block keeps the caller's count and group fields untouched by this read; it
    // borrows the same request record and is released on return.
    auto mine = std::make_unique<cfg_cmdblk_t>();
    mine->req = cb->req;
    int rc = req_get_cli_param_ext_raidgrpprv_mapping(mine.get(), cmd);
    if (rc < 0) return rc;
    // A read that succeeds with no entry is still a failure for the caller, so it is tested before
    // grp_rsgrp, which has a meaning only when an entry was found.
    if (mine->count <= 0) return EX_ENOOBJ;
    return cfg_rsgrp_check(cb->req, mine->grp_rsgrp);
}

// Selector 2: thresholds, virtual capacity rate, monitoring mode.
void thresholds(uint8_t *b, const ppcfgreq_t *r) {
    if (cfg_has(*r, pg2_ths)) {
        bo::put_be16(b + PI_THS, r->threshold);
        // A second threshold of 255 means none was given, and the field keeps what the caller left
        // in it.
        if (r->threshold2 != THS_NONE) bo::put_be16(b + PI_THS2, r->threshold2);
    }
    if (cfg_has(*r, pg2_vcapr)) bo::put_be32(b + PI_VCAPR, (uint32_t)r->vcap_rate);
    if (!cfg_has(*r, pg2_pmm)) return;
    // Byte pairs for modes 2 to 5, indexed by mode - 2: mode 3 writes 2 and 1 to bytes 45 and 46.
    static const uint8_t pairs[][2] = {{1, 2}, {2, 1}, {1, 1}, {2, 2}};
    const int mode = r->pool_mon_mode;
    // Each range of modes has its own bytes. Modes 0 and 1 become 1 and 2 in byte 44, modes 6 and
    // 7 become 1 and 2 in byte 47, and a mode above 7 writes nothing.
    if (mode <= 1) {
        b[PI_PMM] = (uint8_t)(mode + 1);
    } else if (mode <= 5) {
        b[PI_PMM_PAIR] = pairs[mode - 2][0];
        b[PI_PMM_PAIR + 1] = pairs[mode - 2][1];
    } else if (mode <= 7) {
        b[PI_PMM_SWITCH] = (uint8_t)(mode - 5);
    }
}

// Selector 4: the tiering form and its tier.
void tiering(uint8_t *b, const ppcfgreq_t *r) {
    switch (r->tier_mode) {
    case TIER_NONE:
    // The form is a 16-bit field over bytes 32 and 33, so mode 5 puts 0 in byte 32 and 5 in byte
    // 33, the byte that holds the pool kind in a register.
    case TIER_AUTO: bo::put_be16(b + PI_TIER_FORM, (uint32_t)r->tier_mode); break;
    case TIER_RANGES:
        // Only this form replaces the 0xFF preset of the two ranges; it then falls through because
        // it needs the threshold and tier number as well.
        bo::put_be32(b + PI_TIER_LOWER, r->tier_lower_range);
        bo::put_be32(b + PI_TIER_DELTA, r->tier_delta_range);
        [[fallthrough]];
    case TIER_THS:
        b[PI_TIER_THS] = r->tier_ths;
        b[PI_TIER_NO] = r->tier_no;
        bo::put_be16(b + PI_TIER_FORM, (uint32_t)r->tier_mode);
        break;
    default: break;
    }
    // The buffer rate does not depend on the tier mode and is also sent with a mode that the
    // switch passes over.
    if (cfg_has(*r, pg2_rbr)) b[PI_RBR] = r->reloc_buf_rate;
}

// Selector 12: data reduction of up to four LDEVs with their SSIDs and MPs.
void data_reduction(uint8_t *b, const ppcfgreq_t *r) {
    bo::put_be16(b + PI_COUNT, (uint32_t)(r->ldev_count < DRD_LDEVS ? r->ldev_count : DRD_LDEVS));
    // The loop runs over all four places, not just the given LDEVs, so that places without a value
    // get an explicit SSID of 0 and an MP of 0xFF. With two LDEVs and one MP, the MP bytes are
    // that MP and three times 0xFF.
    for (int i = 0; i < DRD_LDEVS; i++) {
        if (i < r->ldev_count) bo::put_be16(b + PI_SLOTS + PI_SLOT * i + PI_SLOT_LDEV, r->ldev_list[i]);
        const uint16_t ssid = cfg_has(*r, pg3_assid) && i < r->ssid_count ? r->ssid_list[i] : 0;
        bo::put_be16(b + PI_SSIDS + 2 * i, ssid);
        b[PI_AMPS + i] = cfg_has(*r, pg3_amp) && i < r->amp_count ? r->amp_list[i] : 0xFF;
    }
}

}  // namespace

int req_set_cli_param_set_poolinfo_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    if (by_group(r)) return req_set_cli_param_set_poolbypginfo_reg(cb, cmd);
    const int32_t code = r->cmd_code;
    if (code != CFG_CC_REG_POOL && code != CFG_CC_REG_POOLA && code != CFG_CC_REG_POOLS) return EX_ENOOBJ;
    // CFG_CC_REG_POOL and CFG_CC_REG_POOLS both make the snapshot kind; CFG_CC_REG_POOLA alone
    // makes the dynamic one. The code test above has to come first, or an unknown code would count
    // as snapshot.
    const bool snap = code != CFG_CC_REG_POOLA;
    lcmd_block_t m;
    uint8_t *b = pool_frame(&m, cb, SUB_POOLINFO, ACT_REG);
    b[PI_SELECTOR] = 0;
    bo::put_be16(b + PI_COUNT, (uint32_t)r->ldev_count);
    ldev_slots(b, r, CFG_LDEVS);
    b[PI_KIND] = snap ? KIND_SNAP : KIND_DYNAMIC;
    b[PI_IFC] = snap && cfg_has(*r, pg2_ifc) ? r->inflow_ctl : 0;
    if (cfg_has(*r, pg2_ths)) {
        bo::put_be16(b + PI_THS, r->threshold);
        if (r->threshold2 != THS_NONE) bo::put_be16(b + PI_THS2, r->threshold2);
    } else {
        // Without thresholds the field is filled with ones, since 0 would read as a threshold of
        // 0.
        bo::put_be16(b + PI_THS, 0xFFFF);
    }
    memset(b + PI_VCAPR, 0xFF, PI_PRESET_LEN4);
    if (cfg_has(*r, pg1_name)) cfg_put_text(b + PI_NAME, r->name, PI_NAME_LEN);
    if (cfg_has(*r, pg3_susptipair)) b[PI_SUSPTI] = r->susptipair_on == 1 ? SUSPTI_ON : SUSPTI_OFF;
    if (cfg_has(*r, pg5_auto_add_poolvol)) {
        // The check stands before the send, so a password that cannot be scrambled unchanged ends
        // the request with nothing changed on the array.
        if (!cfg_seven_bit(r->otp, sizeof r->otp)) return EX_INVARG;
        b[PI_AUTO_REG] = r->auto_add_poolvol == 1 ? AUTO_ON : AUTO_OFF;
        put_otp(b, r);
    }
    return cfg_send(&m, r, cmd, LOG_REG);
}

int req_set_cli_param_set_poolbypginfo_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    // Any result other than 0 ends the register here, so a group that is not found or not the
    // user's is reported ahead of a wrong command code.
    if (int rc = group_precheck(cb, cmd)) return rc;
    const int32_t code = r->cmd_code;
    if (code != CFG_CC_REG_POOL && code != CFG_CC_REG_POOLA && code != CFG_CC_REG_POOLS) return EX_ENOOBJ;
    lcmd_block_t m;
    uint8_t *b = group_frame(&m, cb, ACT_REG);
    b[PG_KIND] = code == CFG_CC_REG_POOLA ? PGKIND_DYNAMIC : PGKIND_SNAP;
    if (cfg_has(*r, pg2_ths)) {
        // Thresholds are single bytes in this block, at 28 and 29, where SET_POOLINFO has 16-bit
        // fields.
        b[PG_THS] = r->threshold;
        if (r->threshold2 != THS_NONE) b[PG_THS2] = r->threshold2;
    }
    if (int rc = put_group(b, r)) return rc;
    if (cfg_has(*r, pg3_susptipair)) b[PG_SUSPTI] = r->susptipair_on == 1 ? SUSPTI_ON : SUSPTI_OFF;
    if (cfg_has(*r, pg1_name)) cfg_put_text(b + PG_NAME, r->name, PG_NAME_LEN);
    if (cfg_has(*r, pg2_rgid)) {
        // The target resource group is checked separately from the group's own, which
        // group_precheck has covered; the preset is overwritten only after the check passes.
        if (int rc = cfg_rsgrp_check(r, r->rgid)) return rc;
        bo::put_be16(b + PG_RGID, r->rgid);
    }
    return cfg_send(&m, r, cmd, LOG_PG_REG);
}

int req_set_cli_param_set_poolinfo_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    if (by_group(r)) return req_set_cli_param_set_poolbypginfo_del(cb, cmd);
    lcmd_block_t m;
    uint8_t *b = pool_frame(&m, cb, SUB_POOLINFO, ACT_DEL);
    if (r->cmd_code == CFG_CC_DEL_POOL_VOLUMES) {
        b[PI_SELECTOR] = SEL_VOLUMES_OUT;
        // This is the low byte of the big-endian 16-bit count that the register writes whole.
        b[PI_COUNT + 1] = (uint8_t)r->ldev_count;
        ldev_slots(b, r, CFG_LDEVS);
    } else {
        b[PI_SELECTOR] = 0;
    }
    if (cfg_has(*r, pg5_delete_volume)) b[PI_DELVOL] = r->delete_volume;
    return cfg_send(&m, r, cmd, LOG_DEL);
}

int req_set_cli_param_set_poolbypginfo_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = group_frame(&m, cb, ACT_DEL);
    // put_group is what rejects a delete without a group or with a number outside the bitmap, and
    // it does so before anything is sent.
    if (int rc = put_group(b, r)) return rc;
    return cfg_send(&m, r, cmd, LOG_PG_DEL);
}

int req_set_cli_param_set_poolinfo_mon(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = pool_frame(&m, cb, SUB_POOLINFO, ACT_SET);
    if (cfg_has(*r, pg2_ope)) {
        // Operation codes other than start and stop give selector 0. The same pair of codes maps
        // to 5 and 6 for monitoring and to 7 and 8 for relocation, depending on the action.
        const bool start = r->ope_type == OPE_START, stop = r->ope_type == OPE_STOP;
        if (r->action == CFG_A_MON) b[PI_SELECTOR] = start ? SEL_MON_START : stop ? SEL_MON_STOP : 0;
        else if (r->action == CFG_A_RELOC) b[PI_SELECTOR] = start ? SEL_RELOC_START : stop ? SEL_RELOC_STOP : 0;
    }
    return cfg_send(&m, r, cmd, r->action == CFG_A_MON ? LOG_MON : LOG_RELOC);
}

int req_set_cli_param_set_poolinfo_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = pool_frame(&m, cb, SUB_POOLINFO, ACT_SET);
    // These presets fill the fields with ones so that one the request leaves out does not go out
    // as 0; the branches below overwrite those they are given.
    bo::put_be16(b + PI_THS, 0xFFFF);
    memset(b + PI_VCAPR, 0xFF, PI_PRESET_LEN4);
    memset(b + PI_TIER_LOWER, 0xFF, PI_PRESET_LEN4);
    memset(b + PI_TIER_DELTA, 0xFF, PI_PRESET_LEN4);
    b[PI_TIER_THS] = 0xFF;
    // A reference into the block: assigning sel writes byte 4 directly.
    uint8_t &sel = b[PI_SELECTOR];
    // The order of this chain is the precedence: the first item that matches sets the selector and
    // later ones are not sent. A request with both a status and thresholds changes the status.
    if (r->cmd_code == CFG_CC_REG_POOL_RENAME) {
        sel = SEL_RENAME;
        cfg_put_text(b + PI_NAME, r->name, PI_NAME_LEN);
    } else if (cfg_has(*r, pg2_sts)) {
        sel = r->ldev_status == STS_SPS ? SEL_SPS : SEL_STATUS;
    } else if (cfg_has(*r, pg2_ths) || cfg_has(*r, pg2_vcapr) || (cfg_has(*r, pg2_pmm) && !cfg_has(*r, pg2_tier))) {
        sel = SEL_THRESHOLDS;
        thresholds(b, r);
    } else if (cfg_has(*r, pg2_tier)) {
        sel = SEL_TIER;
        tiering(b, r);
    } else if (cfg_has(*r, pg2_ifc)) {
        sel = SEL_IFC;
        b[PI_IFC_SET] = r->inflow_ctl == 1 ? 1 : 0;
    } else if (cfg_has(*r, pg3_drd)) {
        sel = r->drd_mode == DRD_OFF ? SEL_DRD_OFF : SEL_DRD;
        // Switching off needs no volume data, so the LDEVs, SSIDs and MPs are written just for the
        // other modes.
        if (sel == SEL_DRD) data_reduction(b, r);
    } else if (cfg_has(*r, pg2_ope)) {
        sel = r->ope_type == OPE_FMT ? SEL_FORMAT : SEL_NONE;
    } else if (cfg_has(*r, pg3_pwsv)) {
        sel = SEL_POWER;
        b[PI_PWSV] = r->power_save;
        // The spin-down time is sent plus one, so 0 goes out as 1. The power-off time below keeps
        // 0 as 0 and adds one to positive values only: 5 becomes 6.
        if (cfg_has(*r, pg3_spdwnmt)) bo::put_be16(b + PI_SPDWN, (uint32_t)(r->spdwn_time + 1));
        if (cfg_has(*r, pg3_pwoffmt)) bo::put_be16(b + PI_PWOFF, r->pwoff_time > 0 ? (uint32_t)(r->pwoff_time + 1) : 0);
    } else if (cfg_has(*r, pg3_susptipair)) {
        sel = SEL_SUSPTI;
        b[PI_SUSPTI] = r->susptipair_on == 1 ? SUSPTI_ON : SUSPTI_OFF;
    } else if (cfg_has(*r, pg5_delete)) {
        // Shares selector 13 with the data reduction switch-off; the value in byte 108 is what
        // this branch adds.
        sel = SEL_DRD_OFF;
        b[PI_DSD] = r->delete_dsd;
    } else if (cfg_has(*r, pg5_auto_add_poolvol)) {
        if (!cfg_seven_bit(r->otp, sizeof r->otp)) return EX_INVARG;
        sel = SEL_AUTO_ADD;
        // The value goes out as given, in byte 422; the register uses byte 434 and translates it
        // to AUTO_ON or AUTO_OFF.
        b[PI_AUTO_SET] = r->auto_add_poolvol;
        put_otp(b, r);
    } else if (cfg_has(*r, pg7_compression_acceleration)) {
        sel = SEL_COMPACC;
        bo::put_be32(b + PI_REQID, (uint32_t)cb->request_id);
        b[PI_COMPACC] = r->compression_accel;
    }
    return cfg_send(&m, r, cmd, LOG_SET);
}

int req_get_cli_param_poolbypg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    auto m = std::make_unique<lcmd_block_t>();
    uint8_t cont[PB_CONT_LEN] = {};
    uint8_t *list = nullptr;
    long pages = 0;
    cb->count = 0;
    // Common exit for failures: the list is freed and both result fields are cleared, so the
    // caller is not left with a dangling pointer. Freeing is harmless before the list exists,
    // because list starts as null.
    auto fail = [&](int rc) {
        free(list);
        cb->pool_list = nullptr;
        cb->count = 0;
        return rc;
    };
    for (long page = 0;; page++) {
        // The reply comes back in the same block as the request, so the frame, partition, pool and
        // continuation bytes are written anew for each page.
        cfg_frame(m.get(), r, OP_GET_CLI_PARAM, SUB_POOLBYPG);
        m->ctx.slpr = (uint8_t)cb->ctx_attr;
        uint8_t *b = wire_bytes(m->ctx.blk.b);
        bo::put_be16(b + PB_POOL, r->pool_id);
        memcpy(b + PB_CONT, cont, sizeof cont);
        int rc = frame_send(m.get(), cmd, LOG_POOLBYPG);
        if (rc < 0) return fail(rc);
        if (page == 0) {
            // The reply gives the number of further pages: 0 means one page, 2 means three. It is
            // read from the first reply only, and the list is sized once from it.
            pages = (long)bo::get_be16(b + PB_PAGES) + 1;
            list = cfg_list_alloc(pages, (size_t)POOLGRP_REC * POOLGRP_PER_PAGE);
            cb->pool_list = list;
            if (!list) return fail(EX_ENOMEM);
        }
        // The full 400 bytes of a page are copied whatever its count; bytes beyond cb->count have
        // no meaning for the caller.
        memcpy(list + (size_t)page * POOLGRP_REC * POOLGRP_PER_PAGE, b + PB_RECS, (size_t)POOLGRP_REC * POOLGRP_PER_PAGE);
        const int here = b[PB_COUNT] < POOLGRP_PER_PAGE ? b[PB_COUNT] : POOLGRP_PER_PAGE;
        // Earlier pages count as full: a third page (page 2) with 3 records gives 2 * 8 + 3 = 19.
        // The count per page is capped at 8, the number of records copied.
        cb->count = (int)(page * POOLGRP_PER_PAGE) + here;
        if (!b[PB_MORE]) break;
        // The list has room for the announced pages only, so this test has to come before the next
        // round copies a page behind its end.
        if (page + 1 >= pages) {
            log_printf("[%s] L_CMD(%s) ERROR :the array announced %ld pages and asks for more\n", cmd ? cmd : "",
                       LOG_POOLBYPG, pages);
            return fail(EX_OPTINV);
        }
        // The continuation bytes are saved before cfg_frame prepares the block for the next
        // request; they tell the array where to go on.
        memcpy(cont, b + PB_CONT, sizeof cont);
    }
    cfg_take_answerer(cb, m.get());
    return 0;
}

void poolgrp_decode(const void *list, int i, poolgrp_t *g) {
    // The index is not checked here; it must be below the count of the read. Record 9 starts at
    // byte 450, the second record of the second page. Records are 50 bytes apart, so the wide
    // fields are read through the byte-order helpers instead of a struct.
    const uint8_t *p = static_cast<const uint8_t *>(list) + (size_t)POOLGRP_REC * i;
    g->kind = p[GR_KIND];
    g->gno = bo::get_be16(p + GR_GNO);
    g->sgno = bo::get_be16(p + GR_SGNO);
    g->raid_level = p[GR_LEVEL];
    g->raid_type = p[GR_TYPE];
    g->v = p[GR_V];
    g->e = p[GR_E];
    g->tno = p[GR_TNO];
    g->avail_gb = bo::get_be64(p + GR_AVAIL);
    g->total_gb = bo::get_be64(p + GR_TOTAL);
    g->auto_add = p[GR_AUTO];
}
