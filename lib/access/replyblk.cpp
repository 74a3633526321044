// Decoders of the GETLDEV and SHOWPAIR replies.
#include "access/getldev.h"
#include "access/showpair.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/inquiry.h"

#include <cstring>

// Reads GETLDEV and SHOWPAIR replies into structs, and writes a few fields back into the raw
// blocks. getldev_fix_wwns completes the WWN fields in place, working from its own decode of the
// same block. A SHOWPAIR reply has separate decoders for a short view, the full status and the
// monitor, which share one reader for the volume addresses. Pair names are written into a block by
// showpair_put_names or carried over from another block by showpair_take_names, and
// showpair_status_decode reads them out again.
void getldev_decode(wire_cref b, getldev_reply_t *r) {
    const uint8_t *p = wire_bytes(b);
    r->ldev_count = bo::get_be16(p + GETLDEV_LDEV_COUNT);
    r->first_ldev = bo::get_be16(p + GETLDEV_LDEVS);
    r->alpa = p[GETLDEV_ALPA];
    r->hostgroup = bo::get_be16(p + GETLDEV_HOSTGROUP);
    r->hg_lun = bo::get_be16(p + GETLDEV_HG_LUN);
    r->size = bo::get_be48(p + GETLDEV_SIZE);
    r->vol_kind = p[GETLDEV_VOL_KIND];
    r->ext_kind = p[GETLDEV_EXT_KIND];
    // This pointer, like wwn, lun_wwn and vldev_id below, refers into the block and is no copy. It
    // is valid only as long as the block, and later writes to the block show through it.
    r->ext_inq = p + GETLDEV_EXT_INQ;
    // The 48-bit value lies in two separate pieces. The high half is widened before the shift, as
    // shifting a 16-bit value by 32 would not be valid in int; high 1 and low 0 give 4294967296.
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
    r->tp_use = p[GETLDEV_TP_USE];
    r->tp_threshold = p[GETLDEV_TP_THRESHOLD];
    r->tp_pool = bo::get_be16(p + GETLDEV_TP_POOL);
    r->tp_used = bo::get_be48(p + GETLDEV_TP_USED);
}

bool getldev_ext_blank(wire_cref b) {
    const uint8_t *rec = wire_bytes(b) + GETLDEV_EXT_INQ;
    // One non-zero byte anywhere in the record is enough to make it count as present.
    for (size_t k = 0; k < GETLDEV_EXT_INQ_LEN; k++)
        if (rec[k]) return false;
    return true;
}

int getldev_ext_identity(wire_cref b, int *serial, int *ldev, const char **serial_text, const char **ldev_text) {
    return inq_serial_ldev(wire_bytes(b) + GETLDEV_EXT_INQ, serial, ldev, serial_text, ldev_text);
}

void getldev_put_ldev_at(wire_ref b, unsigned i, uint16_t ldev) {
    uint8_t *p = wire_bytes(b);
    // An index past the list is dropped silently. The LDEV count in the block is not changed here,
    // so the caller must keep it in step.
    if (i < GETLDEV_LIST_MAX) bo::put_be16(p + GETLDEV_LDEVS + 2 * i, ldev);
}

void vident_decode(const uint8_t *p, vident_t *v) {
    // The serial# and LDEV# are filled in even when present is false, so they mean nothing until
    // it has been tested.
    v->present = p[VIDENT_PRESENT] != 0;
    v->serial = (int32_t)bo::get_be32(p + VIDENT_SERIAL);
    v->ldev = bo::get_be16(p + VIDENT_LDEV);
}

// The P-VOL and S-VOL LDEVs and addresses (LUNs low byte first), read alike
// for the status view and the monitor's view of a SHOWPAIR reply.
template <class R>
static void read_pair_addresses(const uint8_t *p, R *r) {
    r->pvol_ldev = bo::get_be16(p + SHOWPAIR_PVOL_LDEV);
    r->svol_ldev = bo::get_be16(p + SHOWPAIR_SVOL_LDEV);
    r->pvol_port = p[SHOWPAIR_PVOL_PORT];
    r->pvol_target = p[SHOWPAIR_PVOL_TARGET];
    // Byte order differs from the LDEV numbers above: bytes 05 01 are LUN 261 here, while read as
    // an LDEV# they would be 1281.
    r->pvol_lun = bo::get_le16(p + SHOWPAIR_PVOL_LUN);
    r->svol_port = p[SHOWPAIR_SVOL_PORT];
    r->svol_target = p[SHOWPAIR_SVOL_TARGET];
    r->svol_lun = bo::get_le16(p + SHOWPAIR_SVOL_LUN);
}

// The first byte of each WWN field carries its state: 0 means the field may be filled in, and
// GETLDEV_NONE is stored when no WWN is made. Apart from the two branches that mark both fields
// outright, a non-zero first byte is left alone.
void getldev_fix_wwns(wire_ref b, const getldev_wwn_src_t &s) {
    uint8_t *p = wire_bytes(b);
    getldev_reply_t r;
    getldev_decode(p, &r);
    uint8_t *wwn = p + GETLDEV_WWN, *lun_wwn = p + GETLDEV_LUN_WWN;
    const uint8_t *w = s.unit_wwn;
    // Without an alpa, or for volume kinds 2 and 18, nothing is built and only zero fields get the
    // marker.
    if (s.alpa && r.vol_kind != 2 && r.vol_kind != 18) {
        if (s.raidtype == 0 || s.raidtype == 2) {
            if (s.gen <= 2) {
                // Both fields are marked whatever the reply held. Only the first byte changes, so
                // the bytes after it are not to be read as a WWN.
                wwn[0] = lun_wwn[0] = GETLDEV_NONE;
            } else {
                if (wwn[0] == 0) {
                    memcpy(wwn, w, 7);
                    // The last byte is the bare port. A port number may carry (host group + 1) *
                    // 10000, which the remainder strips: 20017 becomes 17. A negative port counts
                    // as 0.
                    wwn[7] = (uint8_t)((s.port < 0 ? 0 : s.port) % 10000);
                }
                if (lun_wwn[0] == 0) {
                    if (r.ldev_count) {
                        // The identifier is made of unit WWN bytes, the part of the serial# above
                        // 16 bits (200000 / 65536 = 3) and, in the last two bytes, the first
                        // LDEV#. It therefore needs at least one LDEV in the reply.
                        uint8_t v[16] = {0x60, w[1], w[2], w[3], w[4], w[5], w[6], 0,
                                         0, (uint8_t)(s.serial / 65536), w[5], w[6], 0, 0, 0, 0};
                        bo::put_be16(v + 14, r.first_ldev);
                        memcpy(lun_wwn, v, 16);
                    } else {
                        lun_wwn[0] = GETLDEV_NONE;
                    }
                }
            }
        } else {
            if (s.gen == 0) {
                wwn[0] = lun_wwn[0] = GETLDEV_NONE;
            } else {
                if (wwn[0] == 0) {
                    memcpy(wwn, w, 7);
                    // For these units the port index is added to the unit's own last byte,
                    // wrapping at 256: F0 + 11 (hex) gives 01. No LUN WWN is built for them.
                    wwn[7] = (uint8_t)(w[7] + s.port_index);
                }
                if (lun_wwn[0] == 0) lun_wwn[0] = GETLDEV_NONE;
            }
        }
    } else {
        if (wwn[0] == 0) wwn[0] = GETLDEV_NONE;
        if (lun_wwn[0] == 0) lun_wwn[0] = GETLDEV_NONE;
    }
}

void showpair_put_dkc_ver(wire_ref b, uint8_t type_code, uint8_t micro_version) {
    uint8_t *p = wire_bytes(b);
    // showpair_status_decode reads these two bytes as one big-endian word, so type code 05 and
    // version 12 (hex) come back as dkc_ver 0512.
    p[SHOWPAIR_DKC_VER] = type_code;
    p[SHOWPAIR_DKC_VER + 1] = micro_version;
}

void showpair_put_rawstatus(wire_ref b, uint8_t status) { wire_bytes(b)[SHOWPAIR_RAWSTATUS] = status; }

void showpair_take_names(wire_ref to, wire_cref from) {
    uint8_t *q = wire_bytes(to);
    const uint8_t *p = wire_bytes(from);
    auto copy_str = [&](size_t off, int maxc) {
        // The length is bounded because a full field may have no terminator. The zero stored after
        // the text then lands at off + maxc, so each field needs maxc + 1 bytes in the target.
        size_t n = strnlen((const char *)p + off, (size_t)maxc);
        memcpy(q + off, p + off, n);
        q[off + n] = 0;
    };
    copy_str(SHOWPAIR_PAIR_GROUP, SHOWPAIR_GROUP_MAX);
    copy_str(SHOWPAIR_PAIR_DEV, SHOWPAIR_DEV_MAX);
    copy_str(SHOWPAIR_DEV_FILE, SHOWPAIR_FILE_MAX);
    q[SHOWPAIR_STAT_EXTRA2] = p[SHOWPAIR_STAT_EXTRA2];
    q[SHOWPAIR_MODE_CODE] = p[SHOWPAIR_MODE_CODE];
    memcpy(q + SHOWPAIR_MU_MAP, p + SHOWPAIR_MU_MAP, SHOWPAIR_MU_MAP_LEN);
    q[SHOWPAIR_DKC_VER] = p[SHOWPAIR_DKC_VER];
    q[SHOWPAIR_DKC_VER + 1] = p[SHOWPAIR_DKC_VER + 1];
}

void showpair_put_names(wire_ref b, const char *group, const char *dev, const char *file, const uint8_t *mu_map) {
    uint8_t *p = wire_bytes(b);
    p[SHOWPAIR_STAT_EXTRA2] = 0;
    // Full field widths are copied, not just up to the terminator. group, file and a given dev
    // must therefore be buffers of at least the maximum plus 1 bytes, already terminated; a short
    // string literal would be read past its end.
    memcpy(p + SHOWPAIR_PAIR_GROUP, group, SHOWPAIR_GROUP_MAX + 1);
    if (dev) memcpy(p + SHOWPAIR_PAIR_DEV, dev, SHOWPAIR_DEV_MAX + 1);
    else memset(p + SHOWPAIR_PAIR_DEV, 0, SHOWPAIR_DEV_MAX + 1);
    memcpy(p + SHOWPAIR_DEV_FILE, file, SHOWPAIR_FILE_MAX + 1);
    memcpy(p + SHOWPAIR_MU_MAP, mu_map, SHOWPAIR_MU_MAP_LEN);
}

void showpair_decode(wire_cref b, showpair_reply_t *r) {
    const uint8_t *p = wire_bytes(b);
    r->rawstatus = p[SHOWPAIR_RAWSTATUS];
    r->svol = (p[SHOWPAIR_ATTR] & SHOWPAIR_ATTR_SVOL) != 0;
    // The low LDEV byte comes from the second position only for an S-VOL that has a non-zero raw
    // status; in every other case the first position is used.
    r->ldev_lo = p[(r->rawstatus != 0 && r->svol) ? SHOWPAIR_LDEV_LO + 1 : SHOWPAIR_LDEV_LO];
    r->mu_first = p[SHOWPAIR_MU_FIRST];
    read_pair_addresses(p, r);
    r->pair_flags = p[SHOWPAIR_PAIR_FLAGS];
    r->mode_code = p[SHOWPAIR_MODE_CODE];
}

namespace {
// A text field of the reply: at most max characters, always terminated.
void text_field(char *dest, const uint8_t *src, int max) {
    // dest must have room for max + 1 characters, since a field without a zero byte yields max
    // characters and the terminator.
    int n = 0;
    while (n < max && src[n]) n++;
    memcpy(dest, src, (size_t)n);
    dest[n] = '\0';
}
}  // namespace

void showpair_status_decode(wire_cref b, showpair_status_t *s) {
    const uint8_t *p = wire_bytes(b);
    *s = showpair_status_t{};
    s->rawstatus = p[SHOWPAIR_RAWSTATUS];
    s->svol = (p[SHOWPAIR_ATTR] & SHOWPAIR_ATTR_SVOL) != 0;
    s->own_serial = ebcdic12_decode(p + SHOWPAIR_OWN_SERIAL);
    s->partner_serial = ebcdic12_decode(p + SHOWPAIR_PARTNER_SERIAL);
    s->ssid_rep = bo::get_be16(p + SHOWPAIR_SSID_REP);
    s->partner_ssid = bo::get_be16(p + SHOWPAIR_PARTNER_SSID);
    s->copy_pace = p[SHOWPAIR_COPY_PACE];
    s->write_mode = p[SHOWPAIR_WRITE_MODE];
    s->ctg_flags = p[SHOWPAIR_CTG_FLAGS];
    s->ctg_id8 = p[SHOWPAIR_CTG_ID];
    s->fence_byte = p[SHOWPAIR_FENCE];
    s->copy_rate = p[SHOWPAIR_COPY_RATE];
    // Blanks are then removed from the end only, so those inside the text stay. "OPEN-V  " becomes
    // "OPEN-V", and an all-blank field becomes empty.
    text_field(s->emu_type, p + SHOWPAIR_EMU_TYPE, SHOWPAIR_EMU_MAX);
    // The array pads the emulation type with blanks.
    for (size_t n = strlen(s->emu_type); n > 0 && s->emu_type[n - 1] == ' '; n--) s->emu_type[n - 1] = '\0';
    read_pair_addresses(p, s);
    s->pdub_bits = p[SHOWPAIR_PDUB_BITS];
    s->pair_flags = p[SHOWPAIR_PAIR_FLAGS];
    s->alt_status = p[SHOWPAIR_ALT_STATUS];
    s->access_code = p[SHOWPAIR_ACCESS_CODE];
    s->mode_code = p[SHOWPAIR_MODE_CODE];
    s->guard_flags = p[SHOWPAIR_GUARD_FLAGS];
    s->exempt = p[SHOWPAIR_EXEMPT];
    s->jnl_id = p[SHOWPAIR_JNL_ID];
    s->ap_plus1 = p[SHOWPAIR_AP_PLUS1];
    s->pool_id = p[SHOWPAIR_POOL_ID];
    s->stat_extra1 = p[SHOWPAIR_STAT_EXTRA1];
    s->split_time = (int32_t)bo::get_be32(p + SHOWPAIR_SPLIT_TIME);
    memcpy(s->split_marker, p + SHOWPAIR_SPLIT_MARKER, SHOWPAIR_MARKER_LEN);
    // The terminator replaces the last marker byte, so at most SHOWPAIR_MARKER_LEN - 1 characters
    // survive.
    s->split_marker[SHOWPAIR_MARKER_LEN - 1] = '\0';
    s->p_code = p[SHOWPAIR_P_CODE];
    s->mwx_attr = p[SHOWPAIR_MWX_ATTR];
    memcpy(s->vldev_id, p + SHOWPAIR_VLDEV_ID, SHOWPAIR_VLDEV_LEN);
    // An identity whose serial# decodes to 0 is marked absent by clearing its first byte. The test
    // uses the raw reply, and the partner's identity below is kept exactly as received.
    if (vldev_id_serial(p + SHOWPAIR_VLDEV_ID) == 0) s->vldev_id[0] = 0;
    memcpy(s->partner_vldev_id, p + SHOWPAIR_PARTNER_VLDEV_ID, SHOWPAIR_VLDEV_LEN);
    s->r_code = p[SHOWPAIR_R_CODE];
    s->w_code = p[SHOWPAIR_W_CODE];
    s->status_ext = p[SHOWPAIR_STATUS_EXT];
    s->qm_code = p[SHOWPAIR_QM_CODE];
    s->ctg_ext_flags = p[SHOWPAIR_CTG_EXT_FLAGS];
    s->dm_code = p[SHOWPAIR_DM_CODE];
    s->ctg_id16 = bo::get_be16(p + SHOWPAIR_CTG_ID16);
    s->pr_code = p[SHOWPAIR_PR_CODE];
    s->stat_extra2 = p[SHOWPAIR_STAT_EXTRA2];
    text_field(s->pair_group, p + SHOWPAIR_PAIR_GROUP, SHOWPAIR_GROUP_MAX);
    text_field(s->pair_dev, p + SHOWPAIR_PAIR_DEV, SHOWPAIR_DEV_MAX);
    text_field(s->dev_file, p + SHOWPAIR_DEV_FILE, SHOWPAIR_FILE_MAX);
    memcpy(s->mu_map, p + SHOWPAIR_MU_MAP, SHOWPAIR_MU_MAP_LEN);
    s->dkc_ver = bo::get_be16(p + SHOWPAIR_DKC_VER);
}

// Unlike showpair_status_decode, this does not clear the struct first; what is not assigned here
// keeps its earlier value.
void showpair_decode_mon(wire_cref b, showpair_mon_t *r) {
    const uint8_t *p = wire_bytes(b);
    r->rawstatus = p[SHOWPAIR_RAWSTATUS];
    r->svol = (p[SHOWPAIR_ATTR] & SHOWPAIR_ATTR_SVOL) != 0;
    r->aux_d = p[SHOWPAIR_WAIT_AUX_D];
    r->fence_a = p[SHOWPAIR_FENCE_A];
    r->ctg_short = p[SHOWPAIR_CTG_SHORT];
    r->fence_b = p[SHOWPAIR_FENCE_B];
    r->mu_first = p[SHOWPAIR_MU_FIRST];
    read_pair_addresses(p, r);
    r->pdub = p[SHOWPAIR_PDUB];
    r->type_flags = p[SHOWPAIR_TYPE_FLAGS];
    r->stat11 = p[SHOWPAIR_STAT11];
    r->mnec = bo::get_be32(p + SHOWPAIR_MNEC);
    r->scec = bo::get_be32(p + SHOWPAIR_SCEC);
    r->bnec = bo::get_be32(p + SHOWPAIR_BNEC);
    r->cfec = bo::get_be32(p + SHOWPAIR_CFEC);
    // The three counters are consecutive 32-bit words, at 0, 4 and 8 bytes from SHOWPAIR_IO.
    for (int k = 0; k < 3; ++k) r->io[k] = bo::get_be32(p + SHOWPAIR_IO + 4 * k);
    r->aux_c = p[SHOWPAIR_WAIT_AUX_C];
    r->aux_a = p[SHOWPAIR_WAIT_AUX_A];
    // The form byte is handed on with both the one-byte and the 16-bit group value; no choice
    // between them is made here.
    r->ctg_form = p[SHOWPAIR_CTG_FORM];
    r->ctg_long = bo::get_be16(p + SHOWPAIR_CTG_LONG);
}
