// The journal and pool blocks (jnlblk.h): their decoders and the words their
// status and BM codes print as.
#include "access/jnlblk.h"

#include <cstring>

#include "platform/byteorder.h"

void jnlinfo_decode(const uint8_t *p, jnlinfo_t *j) {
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

void poolinfo_decode(const uint8_t *p, poolinfo_t *b) {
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
    size_t n = p[POOLBLK_NAME] ? strnlen(reinterpret_cast<const char *>(p + POOLBLK_NAME), POOLBLK_NAME_LEN) : 0;
    memcpy(b->name, p + POOLBLK_NAME, n);
    b->name[n] = '\0';
}

uint16_t jnlpool_limit(const uint8_t *r) { return bo::get_be16(r + POOLBLK_IDS); }

void poolinfo_request_format(uint8_t *blk, int format) { blk[POOLBLK_FORMAT] = (uint8_t)format; }

const char *jnls_name(int code) {
    static const char *const p[] = {"SMPL", "PJNN", "PJNF", "PJSN", "PJSF", "PJSE", "PJNS", "PJES"};
    static const char *const s[] = {"SJNN", "SJNF", "SJSN", "SJSF", "SJSE", "SJNS", "SJES"};
    if (code >= 0 && code <= 7) return p[code];
    if (code >= 17 && code <= 23) return s[code - 17];
    return "   -";
}

const char *pols_name(int code) {
    static const char *const n[] = {"POLN", "POLF", "POLS", "POLE"};
    return code >= 1 && code <= 4 ? n[code - 1] : "   -";
}

const char *pool_bm_name(int a, int b) {
    static const char *const n[] = {"FB", "PB", "PF", "NB"};
    if (a == 0 && b == 0) return "- ";
    const int i = a + 2 * b - 3;
    return i >= 0 && i <= 3 ? n[i] : "- ";
}
