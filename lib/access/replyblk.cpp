// Decoders of the GETLDEV and SHOWPAIR replies.
#include "access/getldev.h"
#include "access/showpair.h"
#include "platform/byteorder.h"

void getldev_decode(const uint8_t *p, getldev_reply_t *r) {
    r->ldev_count = bo::get_be16(p + GETLDEV_LDEV_COUNT);
    r->first_ldev = bo::get_be16(p + GETLDEV_LDEVS);
    r->alpa = p[GETLDEV_ALPA];
    r->hostgroup = bo::get_be16(p + GETLDEV_HOSTGROUP);
    r->hg_lun = bo::get_be16(p + GETLDEV_HG_LUN);
    r->size = bo::get_be48(p + GETLDEV_SIZE);
    r->vol_kind = p[GETLDEV_VOL_KIND];
    r->ext_kind = p[GETLDEV_EXT_KIND];
    r->ext_inq = p + GETLDEV_EXT_INQ;
    r->capacity = uint64_t(bo::get_be16(p + GETLDEV_CAP_HI)) << 32 | bo::get_be32(p + GETLDEV_CAP_LO);
    r->available = uint64_t(bo::get_be16(p + GETLDEV_AVAIL_HI)) << 32 | bo::get_be32(p + GETLDEV_AVAIL_LO);
    r->nlu = bo::get_be16(p + GETLDEV_NLU);
    r->slpr = bo::get_be16(p + GETLDEV_SLPR);
    r->partition = p[GETLDEV_PARTITION];
    r->wwn = p + GETLDEV_WWN;
    r->lun_wwn = p + GETLDEV_LUN_WWN;
    r->port_rsgid = bo::get_be16(p + GETLDEV_PORT_RSGID);
    r->hgport_rsgid = bo::get_be16(p + GETLDEV_HGPORT_RSGID);
    r->ldev_rsgid = bo::get_be16(p + GETLDEV_LDEV_RSGID);
    r->nvme = p[GETLDEV_NVME];
    r->vldev_id = p + GETLDEV_VLDEV_ID;
    r->vldev_present = p[GETLDEV_VLDEV_ID] != 0;
    r->max_ctg16 = bo::get_be16(p + GETLDEV_MAX_CTG16);
}

void showpair_decode(const uint8_t *p, showpair_reply_t *r) {
    r->rawstatus = p[SHOWPAIR_RAWSTATUS];
    r->svol = (p[SHOWPAIR_ATTR] & SHOWPAIR_ATTR_SVOL) != 0;
    r->ldev_lo = p[(r->rawstatus != 0 && r->svol) ? SHOWPAIR_LDEV_LO + 1 : SHOWPAIR_LDEV_LO];
    r->mu_first = p[SHOWPAIR_MU_FIRST];
    r->pvol_ldev = bo::get_be16(p + SHOWPAIR_PVOL_LDEV);
    r->svol_ldev = bo::get_be16(p + SHOWPAIR_SVOL_LDEV);
    r->pvol_port = p[SHOWPAIR_PVOL_PORT];
    r->pvol_target = p[SHOWPAIR_PVOL_TARGET];
    r->pvol_lun = bo::get_le16(p + SHOWPAIR_PVOL_LUN);
    r->pair_flags = p[SHOWPAIR_PAIR_FLAGS];
    r->mode_code = p[SHOWPAIR_MODE_CODE];
}

void showpair_decode_mon(const uint8_t *p, showpair_mon_t *r) {
    r->rawstatus = p[SHOWPAIR_RAWSTATUS];
    r->svol = (p[SHOWPAIR_ATTR] & SHOWPAIR_ATTR_SVOL) != 0;
    r->aux_d = p[SHOWPAIR_WAIT_AUX_D];
    r->fence_a = p[SHOWPAIR_FENCE_A];
    r->ctg_short = p[SHOWPAIR_CTG_SHORT];
    r->fence_b = p[SHOWPAIR_FENCE_B];
    r->mu_first = p[SHOWPAIR_MU_FIRST];
    r->pvol_ldev = bo::get_be16(p + SHOWPAIR_PVOL_LDEV);
    r->svol_ldev = bo::get_be16(p + SHOWPAIR_SVOL_LDEV);
    r->pvol_port = p[SHOWPAIR_PVOL_PORT];
    r->pvol_target = p[SHOWPAIR_PVOL_TARGET];
    r->pvol_lun = bo::get_le16(p + SHOWPAIR_PVOL_LUN);
    r->svol_port = p[SHOWPAIR_SVOL_PORT];
    r->svol_target = p[SHOWPAIR_SVOL_TARGET];
    r->svol_lun = bo::get_le16(p + SHOWPAIR_SVOL_LUN);
    r->pdub = p[SHOWPAIR_PDUB];
    r->type_flags = p[SHOWPAIR_TYPE_FLAGS];
    r->stat11 = p[SHOWPAIR_STAT11];
    r->mnec = bo::get_be32(p + SHOWPAIR_MNEC);
    r->scec = bo::get_be32(p + SHOWPAIR_SCEC);
    r->bnec = bo::get_be32(p + SHOWPAIR_BNEC);
    r->cfec = bo::get_be32(p + SHOWPAIR_CFEC);
    for (int k = 0; k < 3; ++k) r->io[k] = bo::get_be32(p + SHOWPAIR_IO + 4 * k);
    r->aux_c = p[SHOWPAIR_WAIT_AUX_C];
    r->aux_a = p[SHOWPAIR_WAIT_AUX_A];
    r->ctg_form = p[SHOWPAIR_CTG_FORM];
    r->ctg_long = bo::get_be16(p + SHOWPAIR_CTG_LONG);
}
