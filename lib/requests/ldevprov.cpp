// LDEV provisioning requests (SET_CLI_PARAM/LDEVPROV) and the source check.
#include "requests/ldevprov.h"

#include <cstdlib>
#include <cstring>

#include "access/jnlblk.h"
#include "access/opcodes.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/jnlreq.h"
#include "requests/ldevmapreq.h"
#include "requests/scramble.h"

namespace {

constexpr int SUB_LDEVPROV = 6;
enum { ACT_CREATE = 1, ACT_DELETE = 2, ACT_CHANGE = 3 };

// Command-block positions of LDEVPROV.
constexpr int LP_ACTION = 2, LP_LOCKPASS = 3, LP_SELECTOR = 4, LP_REQID = 12, LP_LDEV = 16;
constexpr int LP_RSG_GIVEN = 24, LP_RSGID = 26, LP_SSID = 32, LP_NAME = 34, LP_NAME_LEN = 18;
// A size of -1 fills all eight bytes 56..63 with 0xFF; any other size is written as 48 bits at
// 58..63 and leaves bytes 56 and 57 as the frame has them.
constexpr int LP_SIZE_KIND = 54, LP_SIZE = 56, LP_SIZE_LOW48 = 58, LP_SIZE_LEN = 8;
constexpr int LP_ATTR_A = 64, LP_ATTR_B = 65, LP_ATTR_C = 67;
constexpr int LP_GNO = 70, LP_SGNO = 72, LP_SRC_KIND = 74;
constexpr int LP_PRESET = 110, LP_PRESET_LEN = 9;   // 110..118: 0xFF = not given
// These positions lie inside the preset range: the LBA takes 110..117 as a zero half word and 48
// bits, and LP_MP is the ninth preset byte, 118. A field that is not written therefore goes out as
// 0xFF, which means not given.
constexpr int LP_LBA_HIGH = 110, LP_LBA = 112;
constexpr int LP_MP = 118, LP_CLPR_GIVEN = 120, LP_CLPR = 121;
constexpr int LP_SHRED = 122, LP_PATTERN = 124, LP_LDEV_NAME = 132, LP_LDEV_NAME_LEN = 32;
constexpr int LP_FORMAT = 169, LP_STATUS = 171, LP_POOL = 176;
constexpr int LP_TIER = 182, LP_ZPD = 183, LP_CMDDEV = 184, LP_CMDDEV_SEC = 185, LP_TIER_LEVEL = 186,
              LP_LDEVFC = 187, LP_TIER_ALLOC = 188, LP_TIER_RATE_GIVEN = 189, LP_TIER_RATES = 190;
constexpr int LP_CU = 196, LP_CU_JNL = 197, LP_CU_MODEL = 198, LP_CU_SERIAL = 200;
constexpr int LP_APE = 204, LP_SSW = 206, LP_VLDEV_GIVEN = 207, LP_VLDEV = 208, LP_CACHMD = 210;
constexpr int LP_DRD = 212, LP_DDMD = 213, LP_INLINE = 214;
constexpr int LP_RANGE_GIVEN = 215, LP_RANGE_START = 216, LP_RANGE_END = 218;
constexpr int LP_OTP = 220, LP_OTP_LEN = 8, LP_OTP_KEY = 228;
constexpr int LP_ESE = 229, LP_COMPACC = 230, LP_DEL_ALU = 232;
constexpr int LP_DCR = 236, LP_DCR_ALL = 237, LP_DCR_MODE = 238, LP_PRESTAGE = 239, LP_DCR_START_CC = 240,
              LP_DCR_START_HH = 244, LP_DCR_END_CC = 248, LP_DCR_END_HH = 252;
constexpr int LP_ESE_MODE = 256;

// Selectors.
enum {
    SEL_NONE = 0, SEL_FORMAT = 1, SEL_SHRED = 2, SEL_STOP = 3, SEL_STATUS = 4, SEL_ATTR = 5, SEL_NAME = 6,
    SEL_MP = 8, SEL_TIER = 9, SEL_ZPD = 10, SEL_SSID = 11, SEL_CMDDEV = 12, SEL_CLPR = 13, SEL_CU = 14,
    SEL_APE = 15, SEL_SSW = 16, SEL_DRD = 17, SEL_DEL_ASYNC = 18, SEL_AUTO = 19, SEL_ALU = 20, SEL_SLU = 21,
    SEL_DCR = 22, SEL_ESE = 23, SEL_DEL_REQID = 129, SEL_COMPACC = 131,
};
// Bits of the attribute bytes.
constexpr uint8_t A_POOL = 0x40, A_SNAP = 0x08, B_NOT_ALUSLU = 0x04, B_HSM = 0x10, C_RSV = 0x10, ESE_ON = 0x80;
// -psts codes and -pope codes.
enum { STS_NML = 1, STS_BLK, STS_HSM, STS_RSV, STS_TIER, STS_TRD, STS_ZPD, STS_APE, STS_APD, STS_ZDS, STS_SPS };
// Goes into LP_STATUS in place of STS_NML. It has the same number as STS_HSM, but that code never
// reaches LP_STATUS; it is sent as an attribute bit.
constexpr int STATUS_FORCED_NML = 3;
// Codes below OPE_SHRD are format types and go to the array unchanged in LP_FORMAT.
enum { OPE_SHRD = 4, OPE_RSHRD = 5, OPE_STOP = 6 };
constexpr int SHRED_DEFAULT = 1, SHRED_PATTERN = 2, SHRED_RANDOM = 3;
constexpr int SRC_PARITY = 1, SRC_EXTERNAL = 2;
constexpr int DCR_SET = 1, DCR_RESET = 2;
constexpr int RSGRP_IDS = 1024;
constexpr uint16_t NONE16 = 0xFFFF;

const char *const LOG_REG = "SET_CLI_PARAM/LDEVPROV/REG", *const LOG_DEL = "SET_CLI_PARAM/LDEVPROV/DEL",
                  *const LOG_SET = "SET_CLI_PARAM/LDEVPROV/SET";

// Each request built here addresses one LDEV, the first of the list. An empty list gives 0, which
// is also a valid LDEV number, so the result does not tell the two apart.
int first_ldev(const ppcfgreq_t *r) { return r->ldev_count > 0 ? r->ldev_list[0] : 0; }

// Writes the low 48 bits, high half word first, and drops anything above them: 0x123456789ABC
// becomes 12 34 56 78 9A BC.
void put48(uint8_t *p, uint64_t v) {
    bo::put_be16(p, (uint32_t)(v >> 32) & 0xFFFF);
    bo::put_be32(p + 2, (uint32_t)v);
}

// Copies at most n bytes and no terminator, so a text of n or more characters fills the field
// completely. Bytes behind a shorter text keep their earlier value.
void put_text(uint8_t *p, const char *text, size_t n) { memcpy(p, text, strnlen(text, n)); }

// The frame every LDEVPROV request starts with.
uint8_t *ldevprov_frame(lcmd_block_t *m, const ppcfgreq_t *r, int action) {
    cfg_frame(m, r, OP_SET_CLI_PARAM, SUB_LDEVPROV);
    // The returned pointer refers into the caller's block m, so it is valid only as long as m is.
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    // Must come before the LBA and MP fields are written, because they share these bytes and would
    // be wiped by a later preset.
    memset(b + LP_PRESET, 0xFF, LP_PRESET_LEN);
    b[LP_ACTION] = (uint8_t)action;
    b[LP_LOCKPASS] = (uint8_t)cfg_lockpass_flag();
    return b;
}

bool logged_in_unit(const ppcfgreq_t *r) { return cfg_logged_in(cfg_unit_auth(r)); }

// The resource group of the pool: the pool's LDEV, read with LDEV_MAP on a
// private block, against the user's bitmap.
int pool_rsgrp_check(const cfg_cmdblk_t *cb, const char *cmd) {
    // Two reads in a row: the pool information gives the pool's LDEV, then that LDEV's map record
    // gives the resource group to test. Returns 0 or the first error, whether from memory, a read
    // or the check itself.
    const ppcfgreq_t *r = cb->req;
    pairvol_t *pv = static_cast<pairvol_t *>(calloc(1, sizeof(pairvol_t)));
    if (!pv) return EX_ENOMEM;
    pv->tag = r->vserial;
    pv->auth_ctx1 = const_cast<ppcfgreq_t *>(r);
    int rc = req_getpoolinfo(pv, r->pool_id, r->unit_id, cmd);
    poolinfo_t pool;
    poolinfo_decode(pv->l_pool_blk, &pool);
    // Both values are copied out because the record is freed before they are used. The return code
    // is tested only after the free, so the record is released on failure as well.
    const int pool_ldev = pool.ldev, answered = pv->l_rsp_serial;
    free(pv);
    if (rc < 0) return rc;
    // The map read leaves its result in the block it is given, so it works on a copy and the
    // caller's block keeps its own values. The copy is flat: pointers inside it still belong to
    // cb, and only the block itself is freed.
    cfg_cmdblk_t *mine = static_cast<cfg_cmdblk_t *>(malloc(sizeof *mine));
    if (!mine) return EX_ENOMEM;
    *mine = *cb;
    mine->vserial_override = PPRC_TAG_ANSWERED;   // the serial that answered the pool read
    mine->ans_serial = answered;
    rc = req_ldev_map_ldev(mine, pool_ldev, r->unit_id, cmd);
    const int rsgid = mine->ldev_rsgid;
    free(mine);
    if (rc < 0) return rc;
    return cfg_rsgrp_check(r, rsgid);
}

// The resource group of the parity or external group of -prgrp/-pegrp, read
// with the group query on a private block and record. 'strict': a group that
// is not there is -51, else it passes.
int group_rsgrp_check(const cfg_cmdblk_t *cb, const char *cmd, bool strict) {
    // The query needs another command code and option set than the user's request, so it runs on a
    // copied request and a zeroed block. If either allocation fails, rc stays EX_ENOMEM and both
    // frees still run, since freeing a null pointer does nothing.
    ppcfgreq_t *copy = static_cast<ppcfgreq_t *>(malloc(sizeof *copy));
    cfg_cmdblk_t *mine = static_cast<cfg_cmdblk_t *>(calloc(1, sizeof *mine));
    int rc = EX_ENOMEM;
    if (copy && mine) {
        *copy = *cb->req;
        copy->cmd_code = cfg_has(*copy, pg2_egrp) ? CFG_CC_QRY_EGRP : CFG_CC_QRY_RGRP;
        // Set for external groups too; the command code alone tells the two queries apart.
        cfg_set(*copy, pg2_rgrp);
        mine->req = copy;
        rc = req_get_cli_param_ext_raidgrpprv(mine, cmd);
        // A failed read keeps its error. An answer with no entries means that the group does not
        // exist, and only then does 'strict' matter.
        if (rc >= 0) rc = mine->count > 0 ? cfg_rsgrp_check(cb->req, mine->grp_rsgrp) : strict ? EX_ENOOBJ : 0;
        // The list is released after a failed query as well; the block was zeroed, so the pointer
        // is null if nothing was stored.
        free(mine->list);
    }
    free(mine);
    free(copy);
    return rc;
}

// The single resource group the user may create in, or -1: the one ID that
// counts (every ID counts without an authority table; ID 0 alone without a
// login).
int auto_rsgid(const ppcfgreq_t *r) {
    // On -1 the create request names no resource group at all, as the caller then leaves
    // LP_RSG_GIVEN unset.
    if (!r->usr_authp) return -1;
    const usr_auth_t *a = cfg_unit_auth(r);
    if (!cfg_logged_in(a)) return 0;
    int found = -1;
    for (int id = 0; id < RSGRP_IDS; id++) {
        if (!cfg_rsgrp_held(a, id)) continue;
        // A second match makes the choice ambiguous. A user holding only group 5 gets 5; one
        // holding 5 and 9 gets -1 as soon as the loop reaches 9.
        if (found >= 0) return -1;
        found = id;
    }
    return found;
}

// Does nothing without the option, so callers need no test of their own. The separate given byte
// is what distinguishes CLPR 0 from no CLPR.
void clpr_field(uint8_t *b, const ppcfgreq_t *r) {
    if (!cfg_has(*r, pg2_clpr)) return;
    b[LP_CLPR_GIVEN] = 1;
    b[LP_CLPR] = r->clpr;
}

// For creation only these two status codes count; others are ignored. The selector is replaced, so
// this has to run after the create request has set its own selector.
void ape_apd_field(uint8_t *b, const ppcfgreq_t *r) {
    if (!cfg_has(*r, pg2_sts) || (r->ldev_status != STS_APE && r->ldev_status != STS_APD)) return;
    b[LP_SELECTOR] = SEL_APE;
    b[LP_APE] = r->ldev_status == STS_APE ? 1 : 2;
}

// The source of a new LDEV other than an ALU: a virtual LDEV, a pool, the
// snapshot pool or a parity or external group.
int create_source(uint8_t *b, const cfg_cmdblk_t *cb, const char *cmd) {
    // The sources are tried in a fixed order, virtual LDEV, pool, snapshot, group, and the first
    // one present decides; options of the later ones are then not looked at. A non-zero return
    // means that the request must not be sent.
    const ppcfgreq_t *r = cb->req;
    if (cfg_has(*r, pg2_vldev)) {
        b[LP_ATTR_A] |= A_POOL;
        // The pool attribute is set, but the virtual LDEV is the source, so the pool field carries
        // 0xFFFF instead of a pool ID.
        bo::put_be16(b + LP_POOL, NONE16);
        b[LP_VLDEV_GIVEN] = 1;
        bo::put_be16(b + LP_VLDEV, r->vldev);
        if (cfg_has(*r, pg1_ldevfc)) b[LP_LDEVFC] = 1;
        clpr_field(b, r);
        ape_apd_field(b, r);
        return 0;
    }
    if (cfg_has(*r, pg1_pool_ldev)) {
        // An SLU takes its pool ID from the same option but does not carry the pool attribute bit.
        if (r->cmd_code != CFG_CC_REG_LDEV_SLU) b[LP_ATTR_A] |= A_POOL;
        if (cfg_rsgrp_filter() && logged_in_unit(r))
            if (int rc = pool_rsgrp_check(cb, cmd)) return rc;
        bo::put_be16(b + LP_POOL, r->pool_id);
        if (cfg_has(*r, pg1_ldevfc)) b[LP_LDEVFC] = 1;
        clpr_field(b, r);
        if (cfg_has(*r, pg6_ldevese)) b[LP_ESE] |= ESE_ON;
        ape_apd_field(b, r);
        if (cfg_has(*r, pg3_drd)) {
            b[LP_DRD] = r->drd_mode;
            b[LP_DDMD] = r->ddmd_mode;
        }
        if (cfg_has(*r, pg3_inline)) {
            if (int rc = cfg_cap_check(r, 0, 0x02)) return rc;
            b[LP_INLINE] = r->inline_mode;
        }
        if (cfg_has(*r, pg7_compression_acceleration)) {
            // A create with an explicit LDEV number has no request ID up to here, so this option
            // adds it. For automatic and SLU creation it rewrites the same value.
            bo::put_be32(b + LP_REQID, (uint32_t)cb->request_id);
            b[LP_COMPACC] = r->compression_accel;
        }
        return 0;
    }
    if (cfg_has(*r, pg1_pid)) {
        b[LP_ATTR_A] |= A_SNAP;
        clpr_field(b, r);
        return 0;
    }
    // Reached when no other source was named, so the group numbers are sent without testing for a
    // group option.
    bo::put_be16(b + LP_GNO, r->gno);
    bo::put_be16(b + LP_SGNO, r->sgno);
    // Not strict: a group that the query does not find passes here, whereas
    // check_ldev_source_rsgrp reports it as an error.
    if (cfg_rsgrp_filter() && logged_in_unit(r))
        if (int rc = group_rsgrp_check(cb, cmd, false)) return rc;
    b[LP_SRC_KIND] = cfg_has(*r, pg2_egrp) ? SRC_EXTERNAL : SRC_PARITY;
    if (cfg_has(*r, pg2_loc)) {
        // Together the two writes replace preset bytes 110..117. Without a location they stay
        // 0xFF.
        bo::put_be16(b + LP_LBA_HIGH, 0);
        put48(b + LP_LBA, (uint64_t)r->lba);
    }
    return 0;
}

// The status rows of a change (-psts); false when the code has no row.
void status_change(uint8_t *b, const ppcfgreq_t *r) {
    switch (r->ldev_status) {
    case STS_NML:
    case STS_BLK:
        b[LP_SELECTOR] = SEL_STATUS;
        b[LP_STATUS] = r->ldev_status;
        // A forced change to normal replaces status 1 by 3 and adds the eight password bytes,
        // scrambled with key1. The low byte of key1 travels beside them in LP_OTP_KEY, so both
        // must come from the same key pair.
        if (r->ldev_status == STS_NML && cfg_has(*r, pg3_forc) && r->forc_on == 1) {
            int key1, key2;
            scramble_keys_from_clock(&key1, &key2);
            b[LP_STATUS] = STATUS_FORCED_NML;
            scramble_field(b + LP_OTP, reinterpret_cast<const uint8_t *>(r->otp), LP_OTP_LEN, key1);
            b[LP_OTP_KEY] = (uint8_t)key1;
        }
        break;
    case STS_HSM:
        b[LP_SELECTOR] = SEL_ATTR;
        b[LP_ATTR_B] |= B_HSM;
        break;
    case STS_RSV:
        b[LP_SELECTOR] = SEL_ATTR;
        b[LP_ATTR_C] |= C_RSV;
        break;
    case STS_TIER:
        b[LP_SELECTOR] = SEL_TIER;
        // LP_TIER starts at 1 and drops to 0 when only an allocation is given; a level or policy
        // puts it back to 1. Allocation 2 alone sends 0, while allocation 2 with level 3 sends 1
        // and both values.
        b[LP_TIER] = 1;
        if (r->tier_alloc) {
            b[LP_TIER] = 0;
            b[LP_TIER_ALLOC] = r->tier_alloc;
        }
        if (r->tier_level) {
            b[LP_TIER_LEVEL] = r->tier_level;
            b[LP_TIER] = 1;
        }
        // Policy and level share LP_TIER_LEVEL, and the policy is written last, so it wins when
        // both are given. A first rate of 0xFF marks the whole rate array as not given.
        if (r->tier_policy) {
            b[LP_TIER] = 1;
            b[LP_TIER_LEVEL] = r->tier_policy;
            if (r->tier_alloc_rate[0] == 0xFF) {
                b[LP_TIER_RATE_GIVEN] = 0;
            } else {
                b[LP_TIER_RATE_GIVEN] = 1;
                memcpy(b + LP_TIER_RATES, r->tier_alloc_rate, sizeof r->tier_alloc_rate);
            }
        }
        break;
    case STS_TRD:
        b[LP_SELECTOR] = SEL_TIER;
        b[LP_TIER] = 2;
        break;
    case STS_ZPD:
    case STS_ZDS:
        b[LP_SELECTOR] = SEL_ZPD;
        b[LP_ZPD] = r->ldev_status == STS_ZPD ? 1 : 2;
        break;
    case STS_APE:
    case STS_APD:
        b[LP_SELECTOR] = SEL_APE;
        b[LP_APE] = r->ldev_status == STS_APE ? 1 : 2;
        break;
    default:
        // Codes without a case, STS_SPS among them, end here. Nothing is reported to the caller,
        // and the request goes out with no selector.
        b[LP_SELECTOR] = SEL_NONE;
        break;
    }
}

// Four 32-bit values fill 240..255 without a gap; LP_ESE_MODE follows directly at 256.
void dcr_times(uint8_t *b, const ppcfgreq_t *r) {
    bo::put_be32(b + LP_DCR_START_CC, r->dcr_start_cc);
    bo::put_be32(b + LP_DCR_START_HH, r->dcr_start_hh);
    bo::put_be32(b + LP_DCR_END_CC, r->dcr_end_cc);
    bo::put_be32(b + LP_DCR_END_HH, r->dcr_end_hh);
}

// The first row of a change (-a set) that applies, in order of precedence.
int set_change(uint8_t *b, const cfg_cmdblk_t *cb) {
    // One request carries one change, so with several options only the first match in this chain
    // is sent: a status given together with a CLPR sends the status alone. Rows with a capability
    // check return its error before they write their fields.
    const ppcfgreq_t *r = cb->req;
    const auto reqid = [&] { bo::put_be32(b + LP_REQID, (uint32_t)cb->request_id); };
    if (cfg_has(*r, pg2_sts)) {
        status_change(b, r);
    } else if (cfg_has(*r, pg3_ldev_name) || cfg_has(*r, pg1_name)) {
        b[LP_SELECTOR] = SEL_NAME;
        // The option pg3_ldev_name wins over pg1_name. Here either may use 32 bytes at
        // LP_LDEV_NAME; on creation pg1_name goes to LP_NAME instead, with 18.
        put_text(b + LP_LDEV_NAME, cfg_has(*r, pg3_ldev_name) ? r->ldev_name : r->name, LP_LDEV_NAME_LEN);
    } else if (cfg_has(*r, pg2_mp)) {
        b[LP_SELECTOR] = SEL_MP;
        b[LP_MP] = r->mp_first;
    } else if (cfg_has(*r, pg2_vcapr)) {
        b[LP_SELECTOR] = SEL_NONE;
    } else if (cfg_has(*r, pg2_ssid)) {
        b[LP_SELECTOR] = SEL_SSID;
        bo::put_be16(b + LP_SSID, r->ssid);
    } else if (cfg_has(*r, pg1_cmddev)) {
        b[LP_SELECTOR] = SEL_CMDDEV;
        // Off is sent as 1 and on as 2, so a zero byte is neither of them.
        b[LP_CMDDEV] = r->cmddev_on == 1 ? 2 : 1;
        b[LP_CMDDEV_SEC] = r->cmddev_security;
    } else if (cfg_has(*r, pg2_clpr)) {
        b[LP_SELECTOR] = SEL_CLPR;
        clpr_field(b, r);
    } else if (cfg_has(*r, pg2_cu)) {
        b[LP_SELECTOR] = SEL_CU;
        // A serial of zero selects code 2, and the journal, model and serial fields are then not
        // written.
        if (r->cu_serial != 0) {
            b[LP_CU] = 1;
            b[LP_CU_JNL] = r->jnl_id;
            b[LP_CU_MODEL] = r->cu_model;
            bo::put_be32(b + LP_CU_SERIAL, (uint32_t)r->cu_serial);
        } else {
            b[LP_CU] = 2;
        }
    } else if (cfg_has(*r, pg1_ssw)) {
        b[LP_SELECTOR] = SEL_SSW;
        b[LP_SSW] = r->security_switch == 1 ? 1 : 0;
    } else if (cfg_has(*r, pg3_drd) || cfg_has(*r, pg3_ddmd) || cfg_has(*r, pg1_cpsz)) {
        // Any of the three options sends both mode bytes, so the one that was not given goes out
        // with whatever the request holds for it.
        b[LP_SELECTOR] = SEL_DRD;
        b[LP_DRD] = r->drd_mode;
        b[LP_DDMD] = r->ddmd_mode;
    } else if (cfg_has(*r, pg3_inline)) {
        if (int rc = cfg_cap_check(r, 0, 0x02)) return rc;
        // Shares the selector with the row above but writes only the inline byte. If a DRD option
        // is also present, that row is taken and the inline mode is not sent.
        b[LP_SELECTOR] = SEL_DRD;
        b[LP_INLINE] = r->inline_mode;
    } else if (cfg_has(*r, pg6_set_dcr_start) || cfg_has(*r, pg6_set_dcr_all) || cfg_has(*r, pg6_reset_dcr_start) ||
               cfg_has(*r, pg6_reset_dcr_all)) {
        // Set wins over reset, and a start range wins over "all" within the chosen one. With only
        // pg6_reset_dcr_all, set is false and all is true: LP_DCR is 2, LP_DCR_ALL is 1, and
        // neither modes nor times are written.
        const bool set = cfg_has(*r, pg6_set_dcr_start) || cfg_has(*r, pg6_set_dcr_all);
        const bool all = set ? !cfg_has(*r, pg6_set_dcr_start) : !cfg_has(*r, pg6_reset_dcr_start);
        b[LP_SELECTOR] = SEL_DCR;
        b[LP_DCR] = set ? DCR_SET : DCR_RESET;
        if (all) b[LP_DCR_ALL] = 1;
        reqid();
        if (set) {
            b[LP_DCR_MODE] = r->dcr_mode;
            b[LP_PRESTAGE] = r->prestaging_mode;
        }
        if (!all) dcr_times(b, r);
    } else if (cfg_has(*r, pg7_compression_acceleration)) {
        if (int rc = cfg_cap_check(r, 3, 0x80)) return rc;
        b[LP_SELECTOR] = SEL_COMPACC;
        reqid();
        b[LP_COMPACC] = r->compression_accel;
    } else if (cfg_has(*r, pg7_ese)) {
        if (int rc = cfg_cap_check(r, 2, 0x04)) return rc;
        b[LP_SELECTOR] = SEL_ESE;
        reqid();
        b[LP_ESE_MODE] = r->ese_mode;
    } else {
        b[LP_SELECTOR] = SEL_NONE;
    }
    return 0;
}

}  // namespace

// Checks a source without creating anything. No pool or group option passes at once, and a group
// gets only the strict resource group check. For a pool the order is the pool's resource group,
// the capabilities of the options given, then the target resource group; the first failure is
// returned.
int check_ldev_source_rsgrp(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    const bool pool = cfg_has(*r, pg1_pool_ldev);
    if (!pool && !cfg_has(*r, pg2_rgrp) && !cfg_has(*r, pg2_egrp)) return 0;
    // Resource groups are compared only when the filter is on and the user is logged in to the
    // unit. The capability checks below do not depend on this.
    const bool checked = cfg_rsgrp_filter() && logged_in_unit(r);
    if (!pool) return checked ? group_rsgrp_check(cb, cmd, true) : 0;
    if (checked)
        if (int rc = pool_rsgrp_check(cb, cmd)) return rc;
    if (cfg_has(*r, pg3_inline))
        if (int rc = cfg_cap_check(r, 0, 0x02)) return rc;
    if (cfg_has(*r, pg7_compression_acceleration))
        if (int rc = cfg_cap_check(r, 3, 0x80)) return rc;
    if (cfg_has(*r, pg2_rgid) && cfg_rsgrp_filter()) return cfg_rsgrp_check(r, r->rgid);
    return 0;
}

// Builds the create request in a local block and sends it last, so any failed check returns with
// nothing sent. The selector is chosen first because create_source may replace it for the APE and
// APD status codes.
int req_set_cli_param_ldevprov_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = ldevprov_frame(&m, r, ACT_CREATE);
    const int cc = r->cmd_code;
    const auto reqid = [&] { bo::put_be32(b + LP_REQID, (uint32_t)cb->request_id); };
    if (cc == CFG_CC_REG_LDEV_ALU || cc == CFG_CC_REG_LDEV_SLU) {
        b[LP_SELECTOR] = cc == CFG_CC_REG_LDEV_ALU ? SEL_ALU : SEL_SLU;
        reqid();
        bo::put_be16(b + LP_LDEV, (uint32_t)first_ldev(r));
    } else if (r->ldev_auto) {
        b[LP_SELECTOR] = SEL_AUTO;
        reqid();
        // Automatic creation names no LDEV: the field holds 0xFFFF, and the optional range bounds
        // the numbers.
        bo::put_be16(b + LP_LDEV, NONE16);
        if (cfg_has(*r, pg5_ldev_range)) {
            b[LP_RANGE_GIVEN] = 1;
            bo::put_be16(b + LP_RANGE_START, (uint32_t)r->ldev_range_start);
            bo::put_be16(b + LP_RANGE_END, (uint32_t)r->ldev_range_end);
        }
        // A group given by the user wins over the derived one. Group 0 is a valid answer, hence
        // the test for >= 0 and the separate given byte.
        const int rsgid = cfg_has(*r, pg2_rgid) ? r->rgid : auto_rsgid(r);
        if (rsgid >= 0) {
            b[LP_RSG_GIVEN] = 1;
            bo::put_be16(b + LP_RSGID, (uint32_t)rsgid);
        }
    } else {
        b[LP_SELECTOR] = SEL_NONE;
        bo::put_be16(b + LP_LDEV, (uint32_t)first_ldev(r));
    }
    if (cfg_has(*r, pg2_ssid)) bo::put_be16(b + LP_SSID, r->ssid);
    if (cfg_has(*r, pg1_name)) put_text(b + LP_NAME, r->name, LP_NAME_LEN);
    if (cfg_has(*r, pg1_size)) {
        b[LP_SIZE_KIND] = r->size_unit;
        if (r->capacity == -1) memset(b + LP_SIZE, 0xFF, LP_SIZE_LEN);
        else put48(b + LP_SIZE_LOW48, (uint64_t)r->capacity);
    }
    if (cc != CFG_CC_REG_LDEV_ALU && cc != CFG_CC_REG_LDEV_SLU) b[LP_ATTR_B] |= B_NOT_ALUSLU;
    // An ALU has no source, so the pool, group and CLPR fields are skipped for it.
    if (cc != CFG_CC_REG_LDEV_ALU)
        if (int rc = create_source(b, cb, cmd)) return rc;
    if (cfg_has(*r, pg2_cachmd)) b[LP_CACHMD] = 1;
    if (cfg_has(*r, pg2_mp)) b[LP_MP] = r->mp_first;
    return cfg_send_lockpass(&m, r, cmd, LOG_REG);
}

int req_set_cli_param_ldevprov_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    const int cc = r->cmd_code;
    // Asynchronous deletion is sent as a change with its own selector; the other deletions use the
    // delete action.
    uint8_t *b = ldevprov_frame(&m, r, cc == CFG_CC_DEL_LDEV_ASYNC ? ACT_CHANGE : ACT_DELETE);
    if (cc == CFG_CC_DEL_LDEV_ALUSLU || cc == CFG_CC_DEL_LDEV_ALUSLU_REQID) {
        b[LP_SELECTOR] = SEL_DEL_REQID;
        bo::put_be32(b + LP_REQID, (uint32_t)cb->request_id);
        // Both command codes share selector 129 and carry a request ID; this byte is the only
        // difference between them.
        b[LP_DEL_ALU] = cc == CFG_CC_DEL_LDEV_ALUSLU ? 1 : 0;
    } else {
        b[LP_SELECTOR] = cc == CFG_CC_DEL_LDEV_ASYNC ? SEL_DEL_ASYNC : SEL_NONE;
    }
    bo::put_be16(b + LP_LDEV, (uint32_t)first_ldev(r));
    return cfg_send_lockpass(&m, r, cmd, LOG_DEL);
}

int req_set_cli_param_ldevprov_set(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    uint8_t *b = ldevprov_frame(&m, r, ACT_CHANGE);
    bo::put_be16(b + LP_LDEV, (uint32_t)first_ldev(r));
    // Write runs an operation and set changes an attribute. A write without an operation, like any
    // other action, falls through to EX_OPTINV and nothing is sent.
    if (r->action == CFG_A_WRITE && cfg_has(*r, pg2_ope)) {
        // The type doubles as the format code: type 2 sends selector 1 with LP_FORMAT 2.
        if (r->ope_type < OPE_SHRD) {
            b[LP_SELECTOR] = SEL_FORMAT;
            b[LP_FORMAT] = r->ope_type;
        } else if (r->ope_type == OPE_SHRD) {
            b[LP_SELECTOR] = SEL_SHRED;
            if (cfg_has(*r, pg2_ope_pattern)) {
                b[LP_SHRED] = SHRED_PATTERN;
                bo::put_be32(b + LP_PATTERN, r->ope_pattern);
            } else {
                b[LP_SHRED] = SHRED_DEFAULT;
            }
        } else if (r->ope_type == OPE_RSHRD) {
            b[LP_SELECTOR] = SEL_SHRED;
            b[LP_SHRED] = SHRED_RANDOM;
        } else {
            // Takes OPE_STOP and any higher code, since there is no separate test for unknown
            // types.
            b[LP_SELECTOR] = SEL_STOP;
        }
    } else if (r->action != CFG_A_SET) {
        return EX_OPTINV;
    } else if (int rc = set_change(b, cb)) {
        return rc;
    }
    return cfg_send_lockpass(&m, r, cmd, LOG_SET);
}
