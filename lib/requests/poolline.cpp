// The pool table line, the pool type word and the tiering read.
#include "requests/poolline.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "access/opcodes.h"
#include "access/jnlblk.h"
#include "driver/ctlmain.h"
#include "platform/excodes.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"
#include "requests/pairrec.h"

namespace {

// Prints one row of the pool table from a decoded pool block and works out the pool type word
// shown in it. The word normally comes from the block; a tiered pool whose block leaves the mode
// open costs one extra tiering read, made through the request record when there is one and through
// the pair volume record otherwise. A separate paged read gathers the tier records of a pool into
// a heap list. The reads share the GETPOOLINFO operation and differ in the format byte, the page
// and where unit and login come from.
constexpr uint8_t FORMAT_TIERING = 1, FORMAT_TIER_RECORDS = 3;
constexpr uint8_t VCAP_VALID = 0x80;
constexpr uint16_t VCAP_UNLIMITED = 0xFFFF;
constexpr int LOGIN_TRAILER = 472;

#define SAY(...) ctl_say(stdout, __VA_ARGS__)

// The frame of the tiering reads of a request record: the pool, the
// block's selector and the page in the context, flags 0 (0x40 with the -sv
// tag), the record's unit, the reply format and the login trailer. 'keep':
// the command block of an earlier page, which stays in the block apart from
// the bytes written here.
void tiering_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int pool_id, uint8_t format, int page,
                   const uint8_t *keep) {
    const ppcfgreq_t *r = cb->req;
    frame_init(m, OP_GETPOOLINFO, 0, r->unit_id);
    pprc_cmd_t &c = m->ctx;
    // The earlier block is loaded before the format byte, the serial tag and the login words, so
    // that these overwrite their places in it.
    if (keep) c.blk.b.load(keep);
    c.flags = 0;
    c.lun = cb->tier_index;
    c.mu = page;
    c.ldev = (uint16_t)pool_id;
    wire_bytes(c.blk.b)[POOLBLK_FORMAT] = format;
    frame_put_vserial(&c, r->vserial);
    uint16_t inc, hdl;
    // inc and hdl have values only when frame_login_words succeeds; otherwise the trailer is left
    // alone.
    if (frame_login_words(r, &inc, &hdl)) frame_put_login4(wire_bytes(c.blk.b) + LOGIN_TRAILER, inc, hdl);
}

}  // namespace

int req_getpoolinfo_vkzpm(cfg_cmdblk_t *cb, int pool_id, const char *cmd_name) {
    lcmd_block_t m;
    tiering_frame(&m, cb, pool_id, FORMAT_TIERING, 0, nullptr);
    int rc = frame_send(&m, cmd_name, "GETPOOLINFO/VKZPM");
    if (rc < 0) return rc;
    cfg_take_reply(cb, &m, (int)sizeof cb->reply);
    return 0;
}

int req_getpoolinfo_vkzpm_fmt2(cfg_cmdblk_t *cb, int pool_id, const char *cmd_name) {
    auto m = std::make_unique<lcmd_block_t>();
    uint8_t keep[CMDBLK_SIZE];
    // One page is assumed until the first reply gives the real number, so the loop body runs at
    // least once.
    int pages = 1;
    cb->count = 0;
    for (int p = 0; p < pages; p++) {
        tiering_frame(m.get(), cb, pool_id, FORMAT_TIER_RECORDS, p, p ? keep : nullptr);
        int rc = frame_send(m.get(), cmd_name, "GETPOOLINFO/VKZPM/FMT2");
        if (rc < 0) return rc;
        const uint8_t *b = wire_bytes(m->ctx.blk.b);
        cfg_take_reply(cb, m.get(), (int)sizeof cb->reply);
        // Page p + 1 is asked with this reply block as its starting content, so it is saved before
        // the frame is set up again.
        memcpy(keep, b, sizeof keep);
        if (p == 0) {
            tiering_t t;
            tiering_decode(b, &t);
            pages = t.pages;
            // A list left from an earlier call is released here, so cb->list must be null or a
            // heap pointer on entry. If the first page fails, the old list stays while count is
            // already 0.
            free(cb->list);
            // One page more than reported is reserved: 3 pages give 4 x 320 = 1280 bytes, of which
            // 960 are filled. A reported 0 still leaves room for the page just received.
            cb->list = cfg_list_alloc((long)pages + 1, TIER_REC * TIER_RECS_PER_PAGE);
            if (!cb->list) return EX_ENOMEM;
        }
        uint8_t *list = static_cast<uint8_t *>(cb->list);
        // Records lie one after another across pages: record 1 of page 2 goes to 80 x (4 x 2 + 1)
        // = 720.
        for (int k = 0; k < (int)TIER_RECS_PER_PAGE; k++)
            memcpy(list + TIER_REC * (size_t)(TIER_RECS_PER_PAGE * p + k), tier_page_rec(b, k), TIER_REC);
        // Raised only after the page is copied, so a failure on page 2 leaves 8 usable records.
        cb->count = (int)TIER_RECS_PER_PAGE * (p + 1);
    }
    return 0;
}

int req_getpoolinfo_vkzpm_rec(const pairvol_t *pv, cfg_cmdblk_t *dest, int pool_id, const char *cmd_name) {
    lcmd_block_t m;
    frame_init(&m, OP_GETPOOLINFO, 0, pv->l_rsp_unit);
    pprc_cmd_t &c = m.ctx;
    c.flags = 0;
    c.ldev = (uint16_t)pool_id;
    wire_bytes(c.blk.b)[POOLBLK_FORMAT] = FORMAT_TIERING;
    uint16_t inc = 0, hdl = 0;
    // A pair record without a request record, or one whose record yields no login words, sends the
    // read without them.
    if (pv->auth_ctx1 && frame_login_words(pv->auth_ctx1, &inc, &hdl))
        frame_put_login4(wire_bytes(c.blk.b) + LOGIN_TRAILER, inc, hdl);
    int rc = frame_send(&m, cmd_name, "GETPOOLINFO/VKZPM");
    if (rc < 0) return rc;
    // Just the block is handed over; the answering serial number and unit of dest are not set,
    // unlike in req_getpoolinfo_vkzpm.
    dest->reply = c.blk.b;
    return 0;
}

int get_pool_type_name(const ppcfgreq_t *req, const pairvol_t *pv, int pool_id, char *out, const char *cmd_name) {
    out[0] = '\0';
    poolinfo_t b;
    poolinfo_decode(pv->l_pool_blk, &b);
    const char *w = "-";
    if (b.kind == POOL_KIND_SNAP) {
        w = b.pm2 ? "NP" : "CW";
    } else if (b.kind == POOL_KIND_DP && !b.tiered) {
        w = (b.ext && b.dm == 1) ? "DM" : "VKN";
    } else if (b.kind == POOL_KIND_DP) {
        uint8_t mode = b.tier_mode;
        if (!mode) {
            // print_pool_line passes -1 for a remote pool, so no read is sent to the local unit
            // for it; an open tier mode then ends in this error.
            if (pool_id == -1) return EX_ENOSUP;
            auto scratch = std::make_unique<cfg_cmdblk_t>();
            int rc;
            if (req) {
                scratch->req = const_cast<ppcfgreq_t *>(req);
                rc = req_getpoolinfo_vkzpm(scratch.get(), pool_id, cmd_name);
            } else {
                rc = req_getpoolinfo_vkzpm_rec(pv, scratch.get(), pool_id, cmd_name);
            }
            if (rc < 0) return rc;
            // The byte from the reply is mapped to the block's own coding, 1 for RT and 2 for VKZ,
            // so that 0 keeps meaning unknown.
            mode = wire_bytes(scratch->reply)[POOLBLK_TIER_MODE] ? 1 : 2;
        }
        w = mode == 1 ? "RT" : "VKZ";
    }
    // Four bytes hold the longest word, three letters, and its terminator. On the error returns
    // above, out is still the empty string.
    snprintf(out, 4, "%s", w);
    return 0;
}

int print_pool_line(const char *cmd_name, const pairvol_t *pv, int pool_id, uint32_t flags, const ppcfgreq_t *req,
                    const dspopt_t *, int remote, int countdown) {
    poolinfo_t b;
    poolinfo_decode(pv->l_pool_blk, &b);
    const bool capview = flags & POOLLINE_CAPVIEW;
    // The capacity view's usage is stored plus one, so 0 means no value and the row is skipped; a
    // stored 1 prints as 0 percent. The test comes before the heading, so a skipped pool does not
    // use it up.
    if (b.status == 0 || (capview && (b.ext == 0 || b.cv_use == 0))) return countdown;
    const bool fmtcap = req && req->pkey == POOLLINE_PKEY_FMTCAP;
    if (countdown > 0) {
        SAY("PID  POLS U(%%)  LCNT SSCNT Available(MB) Capacity(MB) Snap_Used(MB) TL_CAP(MB) BM  TR_CAP(MB)  RCNT   "
            "Seq# Num LDEV# W(%%) H(%%) STIP    VCAP(%%) TYPE PM PT  POOL_NAME");
        if (fmtcap) SAY("                         FMT_CAP(MB)");
        SAY("\n");
        // The caller passes the returned value to the next call, which then prints no heading.
        countdown = 0;
    }
    const char *pols = pols_name(b.status);
    const int use = capview ? b.cv_use - 1 : b.use;
    const uint64_t avail = capview ? b.cv_avail : b.avail, cap = capview ? b.cv_cap : b.cap;
    const bool hex = flags & POOLLINE_HEX;
    // Both branches fill the same columns, with dashes padded to the column width where a value
    // does not apply. A change to one column's width has to be made in both branches and the
    // heading.
    if (b.kind == POOL_KIND_DP) {
        const bool snap = b.ext && b.snap == 1;
        // For a dynamic pool sscnt goes under LCNT and dsscnt under SSCNT; the other branch puts
        // sscnt under SSCNT.
        SAY("%03d  %4s %3d %6u", pool_id, pols, use, b.sscnt);
        if (snap) SAY(" %5u", b.dsscnt);
        else SAY("     -");
        SAY("  %12" PRIu64 " %12" PRIu64, avail, cap);
        if (snap && !capview) SAY("  %12" PRIu64, b.snap_used);
        else SAY("             -");
        SAY(" %10" PRIu64 " %-2s", b.tlcap, pool_bm_name(b.bm0, b.bm1));
        if (b.ext) SAY(" %11" PRIu64 " %5u", b.trcap, b.rcnt);
        else SAY("           -     -");
        SAY(" %6d %3u", pv->l_rsp_serial, b.num);
        if (hex) SAY(" %5x", b.ldev);
        else SAY(" %5d", b.ldev);
        // A threshold of 0 counts as not set and prints as a dash.
        if (b.warn) SAY("  %3d", b.warn);
        else SAY("    -");
        if (b.high) SAY("  %3d", b.high);
        else SAY("    -");
        SAY("%s", !b.ext ? " -  " : b.stip == 1 ? " YES" : b.stip == 2 ? " NO " : " -  ");
        // The valid bit is tested first, so a value of FFFF without it prints a dash and not
        // UNLIMITED.
        if (!(b.vcap_flags & VCAP_VALID)) SAY("           -");
        else if (b.vcap == VCAP_UNLIMITED) SAY("   UNLIMITED");
        else SAY("   %9u", b.vcap);
    } else {
        SAY("%03d  %4s %3d", pool_id, pols, use);
        SAY("      - %5u", b.sscnt);
        SAY("  %12" PRIu64 " %12" PRIu64, avail, cap);
        SAY("             -");
        SAY("          - - ");
        SAY("           -");
        SAY("     -");
        SAY(" %6d %3u", pv->l_rsp_serial, b.num);
        if (hex) SAY(" %5x", b.ldev);
        else SAY(" %5d", b.ldev);
        SAY("    -");
        if (b.high) SAY("  %3d", b.high);
        else SAY("    -");
        SAY(" -  ");
        SAY("           -");
    }
    SAY(" %4s", b.mf ? "M/F " : "OPEN");
    if (b.pm2) SAY(" %2s", b.pm == 1 ? "ST" : "NT");
    else SAY(" %c ", b.pm == 1 ? 'S' : 'N');
    char type[8];
    // This may send a request when half the row is already out, which is why a failure ends the
    // line before returning.
    int rc = get_pool_type_name(req, pv, remote ? -1 : pool_id, type, cmd_name);
    if (rc < 0) {
        SAY("\n");
        return rc;
    }
    SAY(" %-3s", type);
    const char *name = b.name[0] ? b.name : "-";
    if (fmtcap) {
        // The name is padded to 32 characters only here, because another column follows it.
        SAY(" %-32s", name);
        if (b.ext && b.fmt) SAY(" %12" PRIu64, b.fmt_cap);
        else SAY("            -");
    } else {
        SAY(" %s", name);
    }
    SAY("\n");
    return countdown;
}
