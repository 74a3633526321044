// The journal and pool blocks (jnlblk.h): their decoders and the words their
// status and BM codes print as.
#include "access/jnlblk.h"

#include <cstring>

#include "platform/byteorder.h"

// Turns raw journal and pool reply blocks into plain structs by reading each field at its fixed
// byte offset; multi-byte values go through the bo:: readers, so the host's own byte order never
// matters. The decoders copy codes, valid flags and plus-one values as they stand, leaving their
// meaning to the caller. Several pool decoders read the same offsets as different fields, so the
// format set with poolinfo_request_format before the request decides which decoder suits the
// reply. No state is kept between calls: results go to the caller's struct or array, and the name
// functions return constant strings that must not be freed.
void jnlinfo_decode(wire_cref b, jnlinfo_t *j) {
    const uint8_t *p = wire_bytes(b);
    j->status = p[JNLBLK_STATUS];
    j->ap = p[JNLBLK_AP];
    j->ctg = p[JNLBLK_CTG];
    j->use = p[JNLBLK_USE];
    j->dow = bo::get_be16(p + JNLBLK_DOW);
    j->pbw = bo::get_be16(p + JNLBLK_PBW);
    j->qmark = bo::get_be32(p + JNLBLK_QMARK);
    j->apw = bo::get_be16(p + JNLBLK_APW);
    j->qcnt = bo::get_be32(p + JNLBLK_QCNT);
    j->dsz = bo::get_be48(p + JNLBLK_DSZ);
    j->num = p[JNLBLK_NUM];
    j->ldev = bo::get_be16(p + JNLBLK_LDEV);
    j->ids = bo::get_be16(p + JNLBLK_IDS);
}

// Bytes 90, 92 and 100, read here as cv_use, cv_cap and cv_avail, are the ones poolview_decode
// reads as use1, act_tp and act_av.
void poolinfo_decode(wire_cref blk, poolinfo_t *b) {
    const uint8_t *p = wire_bytes(blk);
    b->status = p[POOLBLK_STATUS];
    b->kind = p[POOLBLK_KIND];
    b->tiered = p[POOLBLK_TIERED];
    b->mf = p[POOLBLK_MF];
    b->warn = p[POOLBLK_WARN];
    b->high = p[POOLBLK_HIGH];
    b->use = p[POOLBLK_USE];
    b->vcap_flags = p[POOLBLK_VCAP_FLAGS];
    b->vcap = bo::get_be16(p + POOLBLK_VCAP);
    b->tlcap = bo::get_be48(p + POOLBLK_TLCAP);
    b->sscnt = bo::get_be32(p + POOLBLK_COUNT);
    b->avail = bo::get_be48(p + POOLBLK_AVAIL);
    b->pm = p[POOLBLK_PM];
    b->pm2 = p[POOLBLK_PM2];
    b->ext = p[POOLBLK_EXT];
    b->tier_mode = p[POOLBLK_TIER_MODE];
    b->cap = bo::get_be48(p + POOLBLK_CAP);
    b->bm0 = p[POOLBLK_BM];
    b->bm1 = p[POOLBLK_BM + 1];
    b->num = bo::get_be16(p + POOLBLK_NUM);
    b->ldev = bo::get_be16(p + POOLBLK_LDEV);
    b->trcap = bo::get_be48(p + POOLBLK_TRCAP);
    b->rcnt = bo::get_be16(p + POOLBLK_RCNT);
    b->dm = p[POOLBLK_DM];
    b->cv_use = p[POOLBLK_CV_USE];
    b->cv_cap = bo::get_be48(p + POOLBLK_CV_CAP);
    b->cv_avail = bo::get_be48(p + POOLBLK_CV_AVAIL);
    b->snap = p[POOLBLK_SNAP];
    b->stip = p[POOLBLK_STIP];
    b->dsscnt = bo::get_be32(p + POOLBLK_DSSCNT);
    b->snap_used = bo::get_be48(p + POOLBLK_SNAP_USED);
    b->fmt = p[POOLBLK_FMT];
    b->fmt_cap = bo::get_be48(p + POOLBLK_FMT_CAP);
    b->ids = bo::get_be16(p + POOLBLK_IDS);
    // A name may fill all 32 bytes (472 to 503) with no terminator. The bound keeps strnlen from
    // running on into the limit at byte 504, and the 33-byte destination leaves room for the zero
    // written at name[32].
    size_t n = p[POOLBLK_NAME] ? strnlen(reinterpret_cast<const char *>(p + POOLBLK_NAME), POOLBLK_NAME_LEN) : 0;
    memcpy(b->name, p + POOLBLK_NAME, n);
    b->name[n] = '\0';
}

// The state must be looked at first: with JNL_NOT_REPORTED there the other fields are filled in
// all the same. ldev_plus1 stays as sent, so 1 means LDEV 0 and 0 means none.
void jnlopt_decode(wire_cref b, jnlopt_t *o) {
    const uint8_t *p = wire_bytes(b);
    o->state = p[JNLOPT_STATE];
    o->ctg = p[JNLOPT_CTG];
    o->dow = bo::get_be16(p + JNLOPT_DOW);
    o->pbw = bo::get_be16(p + JNLOPT_PBW);
    o->mp = p[JNLOPT_MP];
    o->type = p[JNLOPT_TYPE];
    o->ttype = p[JNLOPT_TTYPE];
    o->mode = p[JNLOPT_MODE];
    o->ifc = p[JNLOPT_IF];
    o->dm = p[JNLOPT_DM];
    o->cr = p[JNLOPT_CR];
    o->t = p[JNLOPT_T];
    o->cs = bo::get_be16(p + JNLOPT_CS);
    o->ldev_plus1 = bo::get_be16(p + JNLOPT_LDEV);
    o->rcmd_kind = p[JNLOPT_RCMD_KIND];
    o->rcmd = bo::get_be16(p + JNLOPT_RCMD);
}

void poolview_decode(wire_cref b, poolview_t *v) {
    const uint8_t *p = wire_bytes(b);
    v->use1 = p[POOLV_USE1];
    v->act_tp = bo::get_be48(p + POOLV_ACT_TP);
    v->act_av = bo::get_be48(p + POOLV_ACT_AV);
    v->fmc_log_used = bo::get_be48(p + POOLV_FMC_LOG_USED);
    v->fmc_act_used = bo::get_be48(p + POOLV_FMC_ACT_USED);
    v->fr = bo::get_be16(p + POOLV_FR);
    v->saving = p[POOLV_SAVING];
    v->ses = p[POOLV_SES];
    v->ddp = p[POOLV_DDP];
    v->cmp = p[POOLV_CMP];
    v->pls = p[POOLV_PLS];
    v->pl_saving = bo::get_be64(p + POOLV_PL_SAVING);
    v->pl_pre_used = bo::get_be64(p + POOLV_PL_PRE_USED);
    v->se_saving = bo::get_be64(p + POOLV_SE_SAVING);
    v->eff = p[POOLV_EFF];
    // The ratios are eight bytes apart and the flags one: k = 10 reads flag byte 191 and ratio
    // bytes 440 to 447, ending right before the times at 448.
    for (int k = 0; k < POOLV_RATIOS; k++) {
        v->eff_valid[k] = p[POOLV_EFF_VALID + k];
        v->eff_ratio[k] = bo::get_be64(p + POOLV_EFF_RATIO + 8 * k);
    }
    v->pwsv = p[POOLV_PWSV];
    v->p_pwsv_s = p[POOLV_P_PWSV_S];
    v->spdw_rt = bo::get_be16(p + POOLV_SPDW_RT);
    v->spdw_mt = bo::get_be16(p + POOLV_SPDW_MT);
    v->pwsv_rc = p[POOLV_PWSV_RC];
    v->pwoff_rt = bo::get_be16(p + POOLV_PWOFF_RT);
    v->pwoff_mt = bo::get_be16(p + POOLV_PWOFF_MT);
    v->fmc3 = p[POOLV_FMC3];
    v->fmc_log_tp = bo::get_be64(p + POOLV_FMC_LOG_TP);
    v->fmc_act_tp = bo::get_be64(p + POOLV_FMC_ACT_TP);
    v->auto_add = p[POOLV_AUTO_ADD];
    v->sys_cmp = bo::get_be64(p + POOLV_SYS_CMP);
    v->sys_ddp = bo::get_be64(p + POOLV_SYS_DDP);
    v->sys_reclaim = bo::get_be64(p + POOLV_SYS_RECLAIM);
    v->sys_system = bo::get_be64(p + POOLV_SYS_SYSTEM);
    v->sys_pre_cmp = bo::get_be64(p + POOLV_SYS_PRE_CMP);
    v->sys_pre_ddp = bo::get_be64(p + POOLV_SYS_PRE_DDP);
    v->sys_pl_saving = bo::get_be64(p + POOLV_SYS_PL_SAVING);
    v->sys_pl_pre_used = bo::get_be64(p + POOLV_SYS_PL_PRE_USED);
    v->sys_pls = p[POOLV_SYS_PLS];
    v->sys_ses = p[POOLV_SYS_SES];
    v->sys_se_saving = bo::get_be64(p + POOLV_SYS_SE_SAVING);
    v->datavol_used = bo::get_be64(p + POOLV_DATAVOL_USED);
    v->fmc_plv_used = bo::get_be64(p + POOLV_FMC_PLV_USED);
    v->sys_saving = p[POOLV_SYS_SAVING];
    for (int k = 0; k < 4; k++) {
        v->time_valid[k] = p[POOLV_TIME_VALID + k];
        v->times[k] = bo::get_be32(p + POOLV_TIMES + 4 * k);
    }
}

// The caller picks the layout with fmt4, as nothing in the block is tested here. In the plain
// layout nine LDEVs fill bytes 134 to 151; a tenth lies on bytes 152 and 153, which
// poolview_decode reads as ses and ddp.
int poolview_ldevs(wire_cref b, bool fmt4, uint16_t *out) {
    const uint8_t *p = wire_bytes(b);
    const size_t at = fmt4 ? POOLV_FMT4_LDEVS : POOLV_HG_LDEVS;
    const int most = fmt4 ? POOLV_FMT4_LDEVS_MAX : POOLV_HG_LDEVS_MAX;
    int n = p[fmt4 ? POOLV_FMT4_COUNT : POOLV_HG_COUNT];
    // The count is one byte and can say up to 255, more than fits. A count of 200 becomes 186 in
    // the plain layout and 162 in format 4; either way the last LDEV read ends at byte 505, and
    // out is not overrun.
    if (n > most) n = most;
    for (int i = 0; i < n; i++) out[i] = bo::get_be16(p + at + 2 * i);
    return n;
}

// Meaningful on a format-4 area only: in a tiering reply the same byte 38 is the page count.
bool poolview_fmt4(wire_cref b) { return (wire_bytes(b)[POOLV_FMT4_FLAGS] & POOLV_FMT4_BIT) != 0; }

void tiering_decode(wire_cref b, tiering_t *t) {
    const uint8_t *p = wire_bytes(b);
    t->status = p[TIER_STATUS];
    t->valid = p[TIER_VALID];
    t->mode = p[TIER_MODE];
    t->dat = p[TIER_DAT];
    t->sts = p[TIER_STS];
    t->r = p[TIER_R];
    t->ldev_plus1 = bo::get_be16(p + TIER_LDEV);
    t->mon_mode = bo::get_be16(p + TIER_MON_MODE);
    t->mc_set = p[TIER_MC_SET];
    t->mc = p[TIER_MC];
    t->last = p[TIER_LAST];
    t->rprefix = p[TIER_RPREFIX];
    t->pages = p[TIER_PAGES];
    t->fmt2 = p[TIER_FMT2];
    // N is copied without a bound, while tiering_entry takes t up to TIER_ENTRIES_MAX only, so a
    // loop over the tiers has to respect both.
    t->tiers = bo::get_be16(p + TIER_COUNT);
}

void tiering_entry(wire_cref blk, int t, tier_ent_t *e) {
    const uint8_t *reply = wire_bytes(blk);
    enum : size_t { LOWER = 0, DELTA = 4, TT = 10, TU = 18, T = 24, P = 25, B = 28 };
    // t counts from 1, unlike the k of tier_page_rec. Entry 1 starts at byte 184, and entry 8 at
    // 184 + 40 * 7 = 464, ending at 503, just below the unit's limit.
    const uint8_t *p = reply + TIER_ENTRIES + TIER_ENTRY * (size_t)(t - 1);
    e->lower = bo::get_be32(p + LOWER);
    e->delta = bo::get_be32(p + DELTA);
    e->tt = bo::get_be48(p + TT);
    e->tu = bo::get_be48(p + TU);
    e->t = p[T];
    e->p = p[P];
    e->b = p[B];
}

// Fills the same struct as tiering_entry, but here the capacities are 64 bits wide and tu comes
// before tt, so the two record kinds can't share one decoder. The record pointer comes from
// tier_page_rec.
void tier_rec_decode(const uint8_t *p, tier_ent_t *e) {
    enum : size_t { LOWER = 0, DELTA = 4, T = 24, P = 25, B = 28, TU = 32, TT = 40 };
    e->lower = bo::get_be32(p + LOWER);
    e->delta = bo::get_be32(p + DELTA);
    e->t = p[T];
    e->p = p[P];
    e->b = p[B];
    e->tu = bo::get_be64(p + TU);
    e->tt = bo::get_be64(p + TT);
}

// k counts from 0: record 3 starts at 184 + 80 * 3 = 424 and ends at byte 503.
const uint8_t *tier_page_rec(const uint8_t *reply, int k) { return reply + TIER_ENTRIES + TIER_REC * (size_t)k; }

// One offset serves both replies because JNLBLK_IDS and POOLBLK_IDS are both 504; should either
// change, this needs to know which reply it has.
uint16_t jnlpool_limit(wire_cref b) { return bo::get_be16(wire_bytes(b) + POOLBLK_IDS); }

// Sets only the format byte and leaves the rest of the request to the caller. In a reply the same
// byte is the pool kind.
void poolinfo_request_format(wire_ref b, int format) { wire_bytes(b)[POOLBLK_FORMAT] = (uint8_t)format; }

const char *jnls_name(int code) {
    static const char *const p[] = {"SMPL", "PJNN", "PJNF", "PJSN", "PJSF", "PJSE", "PJNS", "PJES"};
    static const char *const s[] = {"SJNN", "SJNF", "SJSN", "SJSF", "SJSE", "SJNS", "SJES"};
    if (code >= 0 && code <= 7) return p[code];
    // The second table has no SMPL entry, so 17 maps to its index 0 (SJNN) and 23 to index 6
    // (SJES). Each S code is its P twin plus 16. Codes 8 to 16 and those above 23,
    // JNL_NOT_REPORTED included, fall through to the dash.
    if (code >= 17 && code <= 23) return s[code - 17];
    return "   -";
}

const char *pols_name(int code) {
    static const char *const n[] = {"POLN", "POLF", "POLS", "POLE"};
    // Codes start at 1, hence the shift by one; 0 has no word and gives the dash, padded to the
    // same four characters.
    return code >= 1 && code <= 4 ? n[code - 1] : "   -";
}

const char *pool_bm_name(int a, int b) {
    static const char *const n[] = {"FB", "PB", "PF", "NB"};
    if (a == 0 && b == 0) return "- ";
    // With bytes of 1 or 2 the pairs map one to one: (1,1) gives 0, FB; (2,1) gives 1, PB; (1,2)
    // gives 2, PF; (2,2) gives 3, NB. A pair such as (1,0) gives -2, so the range test must come
    // before the table is indexed.
    const int i = a + 2 * b - 3;
    return i >= 0 && i <= 3 ? n[i] : "- ";
}
