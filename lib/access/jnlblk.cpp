// The journal and pool blocks (jnlblk.h): every byte position of them in one
// place.
#include "access/jnlblk.h"

#include <cstddef>

#include "platform/byteorder.h"

namespace {
// GETJNLGINFO reply.
constexpr size_t J_STATUS = 0, J_AP = 3, J_CTG = 4, J_USE = 7, J_DOW = 8, J_PBW = 10, J_QMARK = 12, J_APW = 16,
                 J_QCNT = 20, J_DSZ = 42, J_NUM = 48, J_LDEV = 52;
// GETPOOLINFO reply, format 2.
constexpr size_t P_STATUS = 0, P_HIGH = 6, P_USE = 7, P_SSCNT = 20, P_AVAIL = 28, P_CAP = 44, P_NUM = 50,
                 P_LDEV = 52;
// Both replies: the limit; the GETPOOLINFO request: its reply format.
constexpr size_t LIMIT = 504, REQ_FORMAT = 1;
}  // namespace

void jnlinfo_decode(const uint8_t *r, jnlinfo_t *j) {
    j->status = r[J_STATUS];
    j->ap = r[J_AP];
    j->ctg = r[J_CTG];
    j->use = r[J_USE];
    j->dow = bo::get_be16(r + J_DOW);
    j->pbw = bo::get_be16(r + J_PBW);
    j->apw = bo::get_be16(r + J_APW);
    j->qmark = bo::get_be32(r + J_QMARK);
    j->qcnt = bo::get_be32(r + J_QCNT);
    j->dsz = bo::get_be48(r + J_DSZ);
    j->num = r[J_NUM];
    j->ldev = bo::get_be16(r + J_LDEV);
}

void poolinfo_decode(const uint8_t *r, poolinfo_t *p) {
    p->status = r[P_STATUS];
    p->high = r[P_HIGH];
    p->use = r[P_USE];
    p->sscnt = bo::get_be32(r + P_SSCNT);
    p->avail = bo::get_be32(r + P_AVAIL);
    p->cap = bo::get_be32(r + P_CAP);
    p->num = bo::get_be16(r + P_NUM);
    p->ldev = bo::get_be16(r + P_LDEV);
}

uint16_t jnlpool_limit(const uint8_t *r) { return bo::get_be16(r + LIMIT); }

void poolinfo_request_format(uint8_t *blk, int format) { blk[REQ_FORMAT] = (uint8_t)format; }
