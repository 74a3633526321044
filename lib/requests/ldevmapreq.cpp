// LDEV map, LUN path and LDEV-by-LUN requests.
#include "requests/ldevmapreq.h"

#include <cstdlib>
#include <cstring>

#include "access/getldev.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "requests/cfgframe.h"

namespace {

// Reply positions.
constexpr int LM_IDENT = 6, LM_IDENT_LEN = 18, LM_FMT3_FLAGS = 16, LM_NGUID = 72, LM_COUNT = 374,
              LM_RSGID = 456, LM_STATUS = 469;
// The marks of a volume with an NGUID, all four set: the kind (2), the
// attribute bit 0x40, the form (1) and a non-zero byte behind the NGUID.
constexpr int LM_NGUID_KIND = 470, LM_ATTR_BITS = 32, LM_NGUID_FORM = 64, LM_NGUID_MARK = 81;
// Position 8 is used twice: in the request it holds the login words, in the reply the path list
// starts there. Each page therefore needs a newly built frame.
constexpr int LN_PAGES = 0, LN_ENTRIES = 6, LN_LIST = 8, LN_LOGIN = 8;
// The request's login position 4 lies inside the reply's LDEV list, which starts at 2. Login words
// have to be written before the send, and the list read after it.
constexpr int GL_LOGIN = 4, GL_COUNT = 0, GL_LDEVS = 2, GL_LDEV_SLPR = 384, GL_LDEV_DATA = 408,
              GL_PORT_RSG = 434, GL_VAL2 = 436, GL_LDEV_RSG = 438, GL_BYTE = 440, GL_ALUA = 448, GL_CAP = 478,
              GL_LUN_WWN = 416;
// 64 two-byte numbers fill bytes 2 to 129 of the reply, well before the next field that is read,
// at 384.
constexpr int GL_MAX_LDEVS = 64;
constexpr int LM_EGRP = 94, LM_EGRP_SUB = 96;
// Layout of one path entry: the port in byte 0, the host group in byte 2, its name in bytes 4 to
// 19 and the LUN in bytes 20 and 21.
constexpr int LP_PORT = 0, LP_HGRP = 2, LP_HGNAME = 4, LP_HGNAME_LEN = 16, LP_LUN = 20;

// Takes the first LDEV of the record's list and ignores further ones. An empty list gives LDEV 0,
// which is a valid number, so callers that need an explicit LDEV must check the count themselves.
int rec_ldev(const ppcfgreq_t *r) { return r->ldev_count > 0 ? r->ldev_list[0] : 0; }

// The frame of the LDEV map family: flags 0, no Fibre conversion, the login
// words in the trailer.
void map_frame(lcmd_block_t *m, int sub, int ldev, int unit, const ppcfgreq_t *r) {
    // frame_init comes first because the following lines override fields of the frame it prepares.
    // The virtual serial is left to the callers, since they differ in where it comes from.
    frame_init(m, OP_LDEV_MAP, sub, unit);
    m->ctx.flags = 0;
    m->ctx.fctbl = FRAME_FCTBL_NONE;
    m->ctx.ldev = (uint16_t)ldev;
    uint16_t inc, hdl;
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(wire_bytes(m->ctx.blk.b) + FRAME_LOGIN_PORT, inc, hdl);
}

// Keeps who answered. A later request may rely on it: vserial_of_block sends ans_serial along with
// an override.
void answered(cfg_cmdblk_t *cb, const lcmd_block_t &m) {
    cb->ans_serial = m.ctx.serial;
    cb->ans_unit = m.ctx.unit;
}

// Field 34: 0 none, -1 none sent, other sent with the answering serial.
void vserial_of_block(lcmd_block_t *m, cfg_cmdblk_t *cb) {
    // With no override, the request record's own virtual serial is used and the frame's serial is
    // left alone.
    if (cb->vserial_override == 0) {
        frame_put_vserial(&m->ctx, cb->req->vserial);
        return;
    }
    frame_put_vserial(&m->ctx, cb->vserial_override);
    // The answering serial must come from an earlier successful request on this command block.
    m->ctx.serial = cb->ans_serial;
    // The override holds for one request; it is cleared before the send, so also when that fails.
    cb->vserial_override = 0;
}

// Builds the complete request for one page, with the page number in the mu field. It is called
// again for each page because the previous reply has overwritten the block.
void all_ln_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int page) {
    const ppcfgreq_t *r = cb->req;
    frame_init(m, OP_LDEV_MAP_ALL_LN, 0, r->unit_id);
    m->ctx.flags = 0;
    m->ctx.fctbl = FRAME_FCTBL_NONE;
    m->ctx.ldev = (uint16_t)rec_ldev(r);
    m->ctx.mu = page;
    uint16_t inc, hdl;
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(wire_bytes(m->ctx.blk.b) + LN_LOGIN, inc, hdl);
    frame_put_vserial(&m->ctx, r->vserial);
}

// Leaves both targets alone unless every mark is set. The flag is joined to *out with OR, so the
// caller must set *out to 0 first.
void fmt3_into(uint8_t *nguid, const uint8_t *reply, uint16_t flagw, uint16_t *out) {
    if (ldev_map_has_nguid(reply, flagw)) {
        memcpy(nguid, reply + LM_NGUID, 16);
        *out |= LDEV_MAP_F_NGUID;
    }
}

}  // namespace

bool ldev_map_has_nguid(const uint8_t *b, uint16_t flagw) {
    // flagw is the flag word of the request, not of the reply: an NGUID that was not asked for is
    // not reported, even if the reply bytes look like one.
    return b[LM_NGUID_KIND] == 2 && (flagw & LDEV_MAP_F_NGUID) && (b[LM_ATTR_BITS] & 0x40) && b[LM_NGUID_MARK] != 0 &&
           b[LM_NGUID_FORM] == 1;
}

// Packs host group and port into one decimal number: port 5 in host group 2 gives 3 * 10000 + 5 =
// 30005. The added 1 keeps host group 0 apart from a bare port number.
int32_t getldev_port_word(int port, int hgrp) { return (hgrp + 1) * 10000 + port % 10000; }

int req_ldev_map(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    map_frame(&m, LDEV_MAP_SUB_REC, rec_ldev(r), r->unit_id, r);
    frame_put_vserial(&m.ctx, r->vserial);
    int rc = frame_send(&m, cmd, "LDEV_MAP");
    if (rc < 0) return rc;
    // The block is both request and reply, so it is copied only after a successful send; on
    // failure the command block keeps its earlier reply and answering unit.
    cb->reply.load(m.ctx.blk.b, LDEV_MAP_REPLY);
    answered(cb, m);
    return rc;
}

int req_ldev_map_fmt3(cfg_cmdblk_t *cb, const char *cmd, uint16_t flagw) {
    const ppcfgreq_t *r = cb->req;
    lcmd_block_t m;
    map_frame(&m, LDEV_MAP_SUB_FMT3, rec_ldev(r), r->unit_id, r);
    // The flag word must be in the block before the send; it tells which items are wanted and is
    // used again to judge the reply.
    bo::put_be16(wire_bytes(m.ctx.blk.b) + LM_FMT3_FLAGS, flagw);
    frame_put_vserial(&m.ctx, r->vserial);
    int rc = frame_send(&m, cmd, "LDEV_MAP/FMT3");
    if (rc < 0) return rc;
    cb->reply.load(m.ctx.blk.b, LDEV_MAP_REPLY);
    answered(cb, m);
    return rc;
}

int ldev_map_fmt3_local(pairvol_t *rec, const char *cmd, uint16_t flagw, uint16_t *out) {
    *out = 0;
    // An NGUID that was asked for is preset to 0xFF, so an identifier from an earlier call cannot
    // be taken for the new answer if the request fails or the volume has none.
    if (flagw & LDEV_MAP_F_NGUID) memset(rec->l_nguid, 0xFF, sizeof rec->l_nguid);
    // A temporary record of the local half's LDEV and unit; it carries no
    // virtual serial number.
    ppcfgreq_t tmp{};
    // Just the fields that the FMT3 request reads are filled. The LDEV comes from the record's
    // LDEV block, which must have been loaded before.
    tmp.ldev_count = 1;
    tmp.ldev_list[0] = getldev_ldev_at(rec->l_ldev_blk, 0);
    tmp.unit_id = rec->l_unit;
    tmp.vserial = -1;
    // The login words of the record's login context, for arrays that require them.
    if (rec->auth_ctx1) tmp.usr_authp = rec->auth_ctx1->usr_authp;
    else if (rec->auth_ctx2) tmp.usr_authp = rec->auth_ctx2->auth;
    // This command block lives only for the call, so the reply and the answering serial in it are
    // dropped at the end; what the caller keeps is the NGUID and *out.
    cfg_cmdblk_t cb{};
    cb.req = &tmp;
    int rc = req_ldev_map_fmt3(&cb, cmd, flagw);
    if (rc == 0) fmt3_into(rec->l_nguid, wire_bytes(cb.reply), flagw, out);
    return rc;
}

// Remote counterpart of ldev_map_fmt3_local. It fills the frame by hand, as map_frame works on
// local frames only, and writes no login words.
int req_ldev_map_fmt3_remote(pairvol_t *rec, const char *group, const char *cmd, uint16_t flagw, uint16_t *out) {
    *out = 0;
    if (flagw & LDEV_MAP_F_NGUID) memset(rec->r_nguid, 0xFF, sizeof rec->r_nguid);
    rcmd_block_t m;
    rframe_init(&m, group);
    pprc_cmd_t *c = &m.ctx;
    c->opcode = OP_LDEV_MAP;
    memcpy(c->devname, rec->dev_name, frame_name_len(rec->dev_name, sizeof rec->dev_name - 1));
    c->serial = rec->r_serial;
    // The sub-code of the LDEV map request travels in the port field, so this is not a port
    // number.
    c->port = LDEV_MAP_SUB_FMT3;
    c->mu = rec->r_mu;
    c->ldev = getldev_ldev_at(rec->r_ldev_blk, 0);
    c->flags = 0;
    c->fctbl = FRAME_FCTBL_NONE;
    c->unit = rec->r_unit;
    c->raidtype = FRAME_DEVBYTE_CFG;
    bo::put_be16(wire_bytes(c->blk.b) + LM_FMT3_FLAGS, flagw);
    int rc = rframe_send(&m, cmd, "LDEV_MAP/FMT3");
    if (rc < 0) return rc;
    fmt3_into(rec->r_nguid, wire_bytes(c->blk.b), flagw, out);
    return 0;
}

int req_ldev_map_dev(pairvol_t *rec, int ldev, int unit, const char *cmd) {
    // An LDEV of -1 stands for none: the resource group becomes 0 without a request, and the
    // record's tag is not used up.
    if (ldev == -1) {
        rec->l_ldev_rsgid = rec->ldev_map_rsgid = 0;
        return 0;
    }
    lcmd_block_t m;
    // No request record exists here, so null is passed and the login words are taken from the
    // record's two login contexts below.
    map_frame(&m, LDEV_MAP_SUB_DEV, ldev, unit, nullptr);
    uint16_t inc, hdl;
    if (rec->auth_ctx1 && frame_login_words(rec->auth_ctx1, &inc, &hdl))
        frame_put_login4(wire_bytes(m.ctx.blk.b) + FRAME_LOGIN_PORT, inc, hdl);
    if (rec->auth_ctx2 && frame_login_words_of(rec->auth_ctx2->auth, rec->auth_ctx2->unit_id, &inc, &hdl))
        frame_put_login4(wire_bytes(m.ctx.blk.b) + FRAME_LOGIN_PORT, inc, hdl);
    if (rec->tag != -1) {
        frame_put_vserial(&m.ctx, rec->tag);
        // With this tag the array must be told which serial answered before, so l_rsp_serial has
        // to be filled by an earlier request on the same record.
        if (rec->tag == PPRC_TAG_ANSWERED) m.ctx.serial = rec->l_rsp_serial;
    }
    // The tag is good for one request. It is cleared before the result is known, so a retry after
    // a failure needs it set again.
    rec->tag = 0;
    int rc = frame_send(&m, cmd, "LDEV_MAP");
    if (rc < 0) return rc;
    const uint8_t *b = wire_bytes(m.ctx.blk.b);
    rec->l_ldev_rsgid = rec->ldev_map_rsgid = bo::get_be16(b + LM_RSGID);
    rec->ldev_map_b = b[LM_STATUS];
    rec->l_rsp_serial = m.ctx.serial;
    rec->l_rsp_unit = m.ctx.unit;
    // Copies 18 raw bytes without a terminator; treat the field as a fixed-length text.
    memcpy(rec->ldev_map_id, b + LM_IDENT, LM_IDENT_LEN);
    return rc;
}

// Command block counterpart of req_ldev_map_dev: it stores the resource group and the count at
// byte 374 instead of the whole reply. An LDEV of -1 clears the resource group, while count and
// the answering unit keep their old values.
int req_ldev_map_ldev(cfg_cmdblk_t *cb, int ldev, int unit, const char *cmd) {
    if (ldev == -1) {
        cb->ldev_rsgid = 0;
        return 0;
    }
    lcmd_block_t m;
    map_frame(&m, LDEV_MAP_SUB_DEV, ldev, unit, cb->req);
    // Must follow map_frame, because with an override it replaces the serial number in the frame.
    vserial_of_block(&m, cb);
    int rc = frame_send(&m, cmd, "LDEV_MAP");
    if (rc < 0) return rc;
    cb->ldev_rsgid = bo::get_be16(wire_bytes(m.ctx.blk.b) + LM_RSGID);
    cb->count = bo::get_be16(wire_bytes(m.ctx.blk.b) + LM_COUNT);
    answered(cb, m);
    return rc;
}

// Page 0 is read first, since its header tells how many pages and entries there are. The pages are
// then joined into one list that replaces the command block's old one only after the last page has
// arrived.
int req_ldev_map_all_ln(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    all_ln_frame(&m, cb, 0);
    int rc = frame_send(&m, cmd, "LDEV_MAP_ALL_LN");
    if (rc < 0) return rc;
    // Both numbers are taken now because the next page request overwrites the block they are in.
    const int pages = bo::get_be16(wire_bytes(m.ctx.blk.b) + LN_PAGES);
    const int entries = bo::get_be16(wire_bytes(m.ctx.blk.b) + LN_ENTRIES);
    // The extra page keeps room for page 0, which is copied in any case, even when the reply gives
    // a page count of 0.
    uint8_t *list = cfg_list_alloc(pages + 1, LUNPATH_PAGE);
    if (!list) return EX_ENOMEM;
    memcpy(list, wire_bytes(m.ctx.blk.b) + LN_LIST, LUNPATH_PAGE);
    for (int i = 1; i < pages; i++) {
        all_ln_frame(&m, cb, i);
        rc = frame_send(&m, cmd, "LDEV_MAP_ALL_LN");
        if (rc < 0) {
            free(list);
            cb->lunpath_list = nullptr;
            return rc;
        }
        // Page i goes to offset i * LUNPATH_PAGE, so entry numbers run on across pages and
        // lunpath_entry can index the list as one array.
        memcpy(list + (size_t)i * LUNPATH_PAGE, wire_bytes(m.ctx.blk.b) + LN_LIST, LUNPATH_PAGE);
    }
    // The command block owns this list. The old one is freed here, so pointers into it from an
    // earlier call become invalid.
    free(cb->lunpath_list);
    cb->lunpath_list = list;
    // The count never reaches past the pages read.
    const int room = (pages > 0 ? pages : 1) * (LUNPATH_PAGE / LUNPATH_ENTRY);
    // A page count of 0 is treated as one page. If two pages hold 2 * n entries and the reply
    // claims more, count becomes 2 * n.
    cb->count = entries < room ? entries : room;
    answered(cb, m);
    return 0;
}

// Short form that reads page 0 alone, for callers that can do without further pages. The new
// buffer belongs to the command block and takes the place of the old list.
int req_ldev_map_all_ln_ldev(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    all_ln_frame(&m, cb, 0);
    int rc = frame_send(&m, cmd, "LDEV_MAP_ALL_LN");
    if (rc < 0) return rc;
    uint8_t *list = static_cast<uint8_t *>(malloc(LUNPATH_PAGE));
    if (!list) return EX_ENOMEM;
    memcpy(list, wire_bytes(m.ctx.blk.b) + LN_LIST, LUNPATH_PAGE);
    free(cb->lunpath_list);
    cb->lunpath_list = list;
    cb->count = bo::get_be16(wire_bytes(m.ctx.blk.b) + LN_ENTRIES);
    answered(cb, m);
    return 0;
}

namespace {
// GETLDEV of the LU at cb's port, host group and LUN.
int getldev_of_lu(cfg_cmdblk_t *cb, const char *cmd, lcmd_block_t &m) {
    // The port, host group and LUN come from the command block, while the unit, login and virtual
    // serial come from its request record. The caller owns the frame and reads the reply from it.
    const ppcfgreq_t *r = cb->req;
    frame_init(&m, OP_GETLDEV, getldev_port_word(cb->port, cb->hgrp), r->unit_id);
    m.ctx.fctbl = FRAME_FCTBL_NONE;
    m.ctx.lun = cb->lun;
    m.ctx.targ = 0;
    uint16_t inc, hdl;
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(wire_bytes(m.ctx.blk.b) + GL_LOGIN, inc, hdl);
    frame_put_vserial(&m.ctx, r->vserial);
    return frame_send(&m, cmd, "GETLDEV");
}
}  // namespace

int req_getldev_lun_wwn(cfg_cmdblk_t *cb, const char *cmd, uint8_t wwn[GETLDEV_LUN_WWN_LEN]) {
    lcmd_block_t m;
    int rc = getldev_of_lu(cb, cmd, m);
    if (rc < 0) return rc;
    // The caller's buffer is written on success only; after a negative result it holds what it
    // held before.
    memcpy(wwn, wire_bytes(m.ctx.blk.b) + GL_LUN_WWN, GETLDEV_LUN_WWN_LEN);
    answered(cb, m);
    return 0;
}

int req_getldev_lun(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    int rc = getldev_of_lu(cb, cmd, m);
    if (rc < 0) return rc;
    const uint8_t *b = wire_bytes(m.ctx.blk.b);
    const int count = bo::get_be16(b + GL_COUNT);
    cb->count = count;
    // Limits the copy to 64 numbers. A reply that claims 100 LDEVs copies 64, while cb->count
    // keeps 100, so a reader of the list has to apply the same limit.
    const int n = count < GL_MAX_LDEVS ? count : GL_MAX_LDEVS;
    // The numbers are copied as raw bytes in the order of the reply, so readers must convert each
    // one from big-endian.
    memcpy(wire_bytes(cb->ldevs), b + GL_LDEVS, (size_t)n * 2);
    cb->ldev_slpr = bo::get_be16(b + GL_LDEV_SLPR);
    memcpy(cb->ldev_data, b + GL_LDEV_DATA, sizeof cb->ldev_data);
    cb->port_rsgid = bo::get_be16(b + GL_PORT_RSG);
    cb->ldev_val2 = bo::get_be16(b + GL_VAL2);
    cb->ldev_rsgid = bo::get_be16(b + GL_LDEV_RSG);
    cb->ldev_byte = b[GL_BYTE];
    cb->alua[0] = b[GL_ALUA];
    cb->alua[1] = b[GL_ALUA + 1];
    cb->ldev_attr = b[GL_CAP];
    answered(cb, m);
    return 0;
}

// Runs the LU request with a special virtual serial in place of the record's own. The record is
// changed for the time of the call, so it must not be in use elsewhere meanwhile.
int get_lun_ldevs(cfg_cmdblk_t *cb, const char *cmd) {
    const int32_t saved = cb->req->vserial;
    cb->req->vserial = PPRC_TAG_ANY_UNIT;
    int rc = req_getldev_lun(cb, cmd);
    // Restored before the result is looked at, so that the record is unchanged after a failure
    // too.
    cb->req->vserial = saved;
    return rc;
}

namespace {

// The LDEV_MAP reply (sub-code 1) as the views read it.
namespace lmi {
// Several positions overlap: 30 is both the backing pool and the vendor, 36 the high part of the
// used blocks and the member count, 112 the external paths and the total saving. All are decoded,
// so the reader must choose the fields that fit the volume.
constexpr int Serial = 0, Ssid = 4, Type = 6, TypeLen = 18, BlocksLow = 24, Attr = 28, BPool = 30, Vendor = 30,
              VendorLen = 10, UsedLow = 32, UsedHigh = 36, Concat = 36, Members = 38, TierReloc = 40, Product = 40,
              ProductLen = 18, TierLevel = 41, TierAlloc = 42, T1Max = 44, T1Min = 45, T3Max = 46, T3Min = 47,
              PageResv = 48, ResvMb = 50, SavMode = 56, SavProgress = 58, ExtVolid = 58, ExtVolidLen = 36,
              SavStatus = 59, SavProc = 60, Dedup = 61, FigValid = 62, RatioValid = 63, Figures = 64,
              ExtPathCount = 111, ExtPaths = 112, ExtPathLen = 16, TotalSaving = 112, Ratio = 120, PoolUsedValid = 128,
              TotalValid = 129, CompAcc = 130, CompAccStatus = 131, Tiers = 160, TierMb = 164, TierLen = 16,
              SnapUsed = 260, SnapGarbage = 268, SnapGdelState = 276, SnapGdelProgress = 277, Nvme = 280, NsId = 282,
              NvmssId = 284, RaidLevel = 294, RaidType = 295, Groups = 296, GroupLen = 10, DriveType = 340,
              DriveTypeLen = 18, DriveCapLow = 358, Aofc = 367, BlocksHigh = 368, Slpr = 372, Clpr = 373, FPool = 376,
              VkPoolValid = 379, DriveCapHigh = 414, Attr2 = 416, State = 418, Busy = 419, Progress = 420, Mp = 423,
              Name = 424, NameLen = 32, Rsgid = 456, CylBlocks = 458, PhysLdev = 460, Quorum = 462,
              QuorumModel = 463, QuorumSerial = 464, ClMig = 468, WwnFlags = 469, ExtFields = 470,
              SnapPoolValid = 471, SnapPoolUsed = 472, SPool = 478, Compression = 480, ExpSpace = 481, Access = 486,
              MigValid = 487, MigLdev = 488, Pwsv = 490, Alua = 491, HasVldev = 492, Vldev = 496;
// One external path: the port in byte 0, the host group in bytes 1 and 2, the WWN in bytes 3 to 10
// and the LUN in bytes 11 and 12. The last three of the 16 bytes are not read.
constexpr int EP_PORT = 0, EP_HGRP = 1, EP_WWN = 3, EP_LUN = 11;
}  // namespace lmi

// Copies up to the first zero byte or n bytes, whichever comes first, so the source may fill its
// field completely. dst needs room for n + 1.
void text_of(char *dst, const uint8_t *src, int n) {
    int len = 0;
    while (len < n && src[len]) len++;
    memcpy(dst, src, (size_t)len);
    dst[len] = '\0';
}

// Limits a count from the reply to what can be read: with a most of 5, the counts -1, 3 and 9 give
// 0, 3 and 5.
int held(int count, int most) { return count < 0 ? 0 : count < most ? count : most; }

// The reply read in its parts.
namespace lmi {

// The LDEV's identity and capacity, its backing pool, the external volume's
// names, and the members of a concatenated volume.
void volume(const uint8_t *b, ldev_map_info_t &i) {
    i.serial = bo::get_be32(b + Serial);
    i.ssid = bo::get_be16(b + Ssid);
    memcpy(i.type, b + Type, TypeLen);
    // The block count is 48 bits wide and split over two places. High part 1 and low part 0 give
    // 4294967296. The cast comes before the shift, since shifting a narrower integer by 32 would
    // be undefined.
    i.blocks = (uint64_t)bo::get_be16(b + BlocksHigh) << 32 | bo::get_be32(b + BlocksLow);
    i.attr = bo::get_be16(b + Attr);
    i.attr2 = bo::get_be16(b + Attr2);
    i.b_pool = bo::get_be16(b + BPool);
    text_of(i.vendor, b + Vendor, VendorLen);
    text_of(i.product, b + Product, ProductLen);
    memcpy(i.ext_volid, b + ExtVolid, ExtVolidLen);
    i.used_blocks = (uint64_t)bo::get_be16(b + UsedHigh) << 32 | bo::get_be32(b + UsedLow);
    i.concat = bo::get_be16(b + Concat);
    // The member count read from the reply stays in concat; members is limited to the two-byte
    // numbers that fit between byte 38 and the end of the reply. Loops must use members.
    i.members = held(i.concat, (LDEV_MAP_REPLY - Members) / 2);
    for (int k = 0; k < i.members; k++) i.member[k] = bo::get_be16(b + Members + 2 * k);
}

// The tiering policy, the page reservation, and the capacity in each tier.
void tiering(const uint8_t *b, ldev_map_info_t &i) {
    i.tier_reloc = b[TierReloc];
    i.tier_level = b[TierLevel];
    i.tier_alloc = b[TierAlloc];
    i.t1_max = b[T1Max];
    i.t1_min = b[T1Min];
    i.t3_max = b[T3Max];
    i.t3_min = b[T3Min];
    i.page_resv = b[PageResv];
    i.resv_mb = bo::get_be48(b + ResvMb);
    // The last tier entry needs just its 6 value bytes inside the reply, not the full 16, hence
    // the + 1. With a reply of 200 bytes the limit would be (200 - 164 - 6) / 16 + 1 = 2, as a
    // third value would end at byte 202.
    i.tiers = held(bo::get_be16(b + Tiers), (LDEV_MAP_REPLY - TierMb - 6) / TierLen + 1);
    for (int k = 0; k < i.tiers; k++) i.tier_mb[k] = bo::get_be48(b + TierMb + TierLen * k);
}

// The capacity saving: its mode and progress, the figures and the ratio,
// the compression accelerator.
void saving(const uint8_t *b, ldev_map_info_t &i) {
    i.saving_mode = b[SavMode];
    i.saving_progress = b[SavProgress];
    i.saving_status = b[SavStatus];
    i.saving_proc = b[SavProc];
    i.dedup_data = b[Dedup];
    i.figures_valid = b[FigValid];
    i.ratio_valid = b[RatioValid];
    // Six 8-byte figures fill bytes 64 to 111, so the last one shares byte 111 with the external
    // path count.
    for (int k = 0; k < 6; k++) i.saving[k] = bo::get_be64(b + Figures + 8 * k);
    i.total_saving = bo::get_be64(b + TotalSaving);
    i.saving_ratio = bo::get_be64(b + Ratio);
    i.pool_used_valid = b[PoolUsedValid];
    i.total_valid = b[TotalValid];
    i.comp_acc = b[CompAcc];
    i.comp_acc_status = b[CompAccStatus];
}

// The paths of an external volume, as many as the reply holds.
void external_paths(const uint8_t *b, ldev_map_info_t &i) {
    i.ext_path_count = b[ExtPathCount];
    // ext_path_count keeps the number from the reply, while ext_paths is how many whole 16-byte
    // entries fit and were decoded; only that many elements of ext_path are filled.
    i.ext_paths = held(i.ext_path_count, (LDEV_MAP_REPLY - ExtPaths) / ExtPathLen);
    for (int k = 0; k < i.ext_paths; k++) {
        const uint8_t *e = b + ExtPaths + ExtPathLen * k;
        i.ext_path[k].port = e[EP_PORT];
        i.ext_path[k].hgrp = bo::get_be16(e + EP_HGRP);
        memcpy(i.ext_path[k].wwn, e + EP_WWN, 8);
        i.ext_path[k].lun = bo::get_be16(e + EP_LUN);
    }
}

// The snapshot usage and its garbage deletion; the snapshot pool.
void snapshot(const uint8_t *b, ldev_map_info_t &i) {
    // The two usage values are kept as raw bytes, unlike the other numbers, so whoever shows them
    // has to convert them.
    memcpy(i.snap_used_raw, b + SnapUsed, 8);
    memcpy(i.snap_garbage_raw, b + SnapGarbage, 8);
    i.snap_gdel_state = b[SnapGdelState];
    i.snap_gdel_progress = b[SnapGdelProgress];
    i.snap_pool_valid = b[SnapPoolValid];
    i.snap_pool_used = bo::get_be48(b + SnapPoolUsed);
    i.s_pool = bo::get_be16(b + SPool);
}

// The parity groups of the volume, their RAID level and type, and the drives.
void parity(const uint8_t *b, ldev_map_info_t &i) {
    i.raid_level = b[RaidLevel];
    i.raid_type = b[RaidType];
    for (int k = 0; k < LDEV_MAP_GROUPS_MAX; k++) {
        // Only the first two bytes of each 10-byte group entry are kept. All LDEV_MAP_GROUPS_MAX
        // slots are read without a count, so the reader must tell unused ones by their contents.
        i.group[k][0] = b[Groups + GroupLen * k];
        i.group[k][1] = b[Groups + GroupLen * k + 1];
    }
    memcpy(i.drive_type, b + DriveType, DriveTypeLen);
    i.drive_cap = (uint64_t)bo::get_be16(b + DriveCapHigh) << 32 | bo::get_be32(b + DriveCapLow);
}

// The LDEV's state and settings: NVMe, partitions, pools, name, resource
// group, quorum disk, migration, the virtual LDEV and the external group.
void settings(const uint8_t *b, ldev_map_info_t &i) {
    i.nvme = b[Nvme];
    i.ns_id = bo::get_be16(b + NsId);
    i.nvmss_id = bo::get_be32(b + NvmssId);
    i.aofc = b[Aofc];
    i.slpr = b[Slpr];
    i.clpr = b[Clpr];
    i.f_pool = bo::get_be16(b + FPool);
    // Just the lowest bit counts; the other bits of this byte are dropped.
    i.vk_pool_valid = b[VkPoolValid] & 0x01;
    i.state = b[State];
    i.busy = b[Busy];
    i.progress = b[Progress];
    i.mp = b[Mp];
    text_of(i.name, b + Name, NameLen);
    i.rsgid = bo::get_be16(b + Rsgid);
    i.cyl_blocks = bo::get_be16(b + CylBlocks);
    i.phys_ldev = bo::get_be16(b + PhysLdev);
    i.quorum = b[Quorum];
    i.quorum_model = b[QuorumModel];
    i.quorum_serial = bo::get_be32(b + QuorumSerial);
    i.cl_mig = b[ClMig];
    i.wwn_flags = b[WwnFlags];
    i.ext_fields = b[ExtFields];
    i.compression = b[Compression];
    i.exp_space = b[ExpSpace];
    i.access = b[Access];
    i.mig_valid = b[MigValid];
    i.mig_ldev = bo::get_be16(b + MigLdev);
    i.pwsv = b[Pwsv];
    i.alua = b[Alua];
    i.has_vldev = b[HasVldev];
    i.vldev = bo::get_be16(b + Vldev);
    // Bytes 94 to 97 lie directly behind the external volume ID, which takes bytes 58 to 93.
    i.egrp = bo::get_be16(b + LM_EGRP);
    i.egrp_sub = bo::get_be16(b + LM_EGRP_SUB);
}

}  // namespace lmi

}  // namespace

void ldev_map_info(wire_cref blk, ldev_map_info_t *out) {
    const uint8_t *b = wire_bytes(blk);
    // Cleared first so that array elements beyond the decoded counts read as 0. The parts then
    // each fill their own fields from the same block and may run in any order.
    memset(out, 0, sizeof *out);
    lmi::volume(b, *out);
    lmi::tiering(b, *out);
    lmi::saving(b, *out);
    lmi::external_paths(b, *out);
    lmi::snapshot(b, *out);
    lmi::parity(b, *out);
    lmi::settings(b, *out);
}

// Returns the single marks of an FMT3 reply side by side instead of one verdict. Unlike
// ldev_map_has_nguid it does not know the request's flags, so the caller must combine the marks.
// Both identifiers are copied whether or not their marks are set.
ldev_map_fmt3_t ldev_map_fmt3_info(wire_cref blk) {
    const uint8_t *b = wire_bytes(blk);
    constexpr int NAA = 48;
    ldev_map_fmt3_t f{};
    f.form3 = b[LM_NGUID_KIND] == 2;
    f.has_naa = (b[LM_ATTR_BITS] & 0x80) != 0;
    f.has_nguid = (b[LM_ATTR_BITS] & 0x40) != 0;
    f.nguid_valid = b[LM_NGUID_MARK] != 0 && b[LM_NGUID_FORM] == 1;
    memcpy(f.naa, b + NAA, 16);
    // Judged by the first byte alone: an identifier that starts with a zero byte counts as not
    // set.
    f.naa_set = b[NAA] != 0;
    memcpy(f.nguid, b + LM_NGUID, 16);
    return f;
}

bool ldev_map_undefined(const ldev_map_info_t &i) {
    static const char *const texts[] = {"NOT DEFINED       ", "DEFINING          ", "REMOVING          ",
                                        "NOT DEFINE        "};
    // All 18 bytes are compared, so the padding blanks in the texts matter: a text shortened by
    // one blank would no longer match the type field, which has no terminator.
    for (const char *t : texts)
        if (memcmp(i.type, t, 18) == 0) return true;
    return false;
}

lunpath_t lunpath_entry(const uint8_t *list, int i) {
    // The index is not checked here: i must be at least 0 and below the number of entries the list
    // really holds.
    const uint8_t *e = list + (size_t)i * LUNPATH_ENTRY;
    lunpath_t p{e[LP_PORT], e[LP_HGRP], bo::get_be16(e + LP_LUN), {}};
    memcpy(p.hgname, e + LP_HGNAME, LP_HGNAME_LEN);
    return p;
}


// The two bytes are those that the last successful req_getldev_lun stored in this command block,
// so that request has to come first.
getldev_alua_t getldev_alua(const cfg_cmdblk_t *cb) {
    return getldev_alua_t{cb->alua[0], cb->alua[1]};
}
