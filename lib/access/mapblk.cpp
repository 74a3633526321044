// Decoders of the mapping replies and VLUN pages.
#include "access/mapblk.h"

#include <cstring>

#include "platform/byteorder.h"

namespace {
// Turns raw mapping replies, resource-group pages and VLUN pages into plain structs, and writes
// the request for a VLUN page. Values are read at the fixed offsets below with no length test
// here, so a caller must pass a whole block. The page decoders leave a pointer to the entries
// inside the caller's buffer, and the entry decoders then take one entry at a time, so that buffer
// must outlive the walk. RE_ and VE_ offsets count from the start of an entry, the others from the
// start of the block.
enum : size_t {
    MA_MAPPED = 6, MA_PORT = 8, MA_TARGET = 9, MA_PORT_GROUP = 10, MA_ADDR = 11, MA_ADDR_LN = 28,
    LM_SLPR = 372, LM_HAS_ALT = 492, LM_ALT_LDEV = 496, LM_ALT_SERIAL = 500,
    RG_PAGES = 0, RG_LAST = 16, RG_ENTRIES = 18, RE_RSGID = 36, RE_KIND = 48, RE_MAXLDEV = 50, RE_VSERIAL = 52,
    VQ_CONT = 10, VQ_ZERO = 14, VQ_VSERIAL = 16,
    VP_MARK = 0, VP_CONT = 10, VP_NVLUN = 14, VP_VATTR = 20, VP_ENTRIES = 24,
    VE_VLDEV = 0, VE_PORT = 2, VE_HOSTGROUP = 3, VE_LUN = 4, VE_SSID = 6, VE_HA = 8,
};
}  // namespace

void ldevmap_all_decode(wire_cref b, bool ln_form, ldevmap_all_reply_t *r) {
    const uint8_t *p = wire_bytes(b);
    r->mapped = p[MA_MAPPED] != 0 || p[MA_MAPPED + 1] != 0;
    r->port = p[MA_PORT];
    r->target = p[MA_TARGET];
    r->port_group = p[MA_PORT_GROUP];
    // The two forms keep the address in different places and widths: 16 bits at 28 or one byte at
    // 11. ln_form must therefore match the opcode that was sent.
    r->addr = ln_form ? bo::get_be16(p + MA_ADDR_LN) : p[MA_ADDR];
}

void ldevmap_decode(wire_cref b, ldevmap_reply_t *r) {
    const uint8_t *p = wire_bytes(b);
    r->has_alt = p[LM_HAS_ALT] != 0;
    r->alt_ldev = bo::get_be16(p + LM_ALT_LDEV);
    r->alt_serial = (int32_t)bo::get_be32(p + LM_ALT_SERIAL);
}

bool ldevmap_status_undefined(const uint8_t *t) {
    static const char *const undefined[] = {"NOT DEFINED       ", "DEFINING          ", "REMOVING          ",
                                             "NOT DEFINE        "};
    // The whole padded field is compared, so each text must be exactly 18 characters, and a
    // cut-off spelling needs its own entry.
    for (const char *u : undefined)
        if (memcmp(t, u, LDEVMAP_STATUS_LEN) == 0) return true;
    return false;
}

bool ldevmap_status_open(const uint8_t *t) {
    static const char kOpen[] = "OPEN";
    const size_t n = sizeof kOpen - 1;
    // With n = 4 the last start tried is 14, which keeps the compare inside the 18 bytes.
    for (size_t i = 0; i + n <= LDEVMAP_STATUS_LEN; i++)
        if (memcmp(t + i, kOpen, n) == 0) return true;
    return false;
}

int ldevmap_slpr(wire_cref b) { return wire_bytes(b)[LM_SLPR]; }

enum : size_t { NG_SERIAL = 1, NG_LDEV = 14 };

nguid_ident_t nguid_decode(const uint8_t *p) {
    nguid_ident_t n;
    n.lead = p[NG_SERIAL] >> 4;
    // The read starts one byte early so that bytes 1..3 land in the low 24 bits; the mask then
    // drops byte 0 and the lead digit. Bytes 53 0D 40 (hex) give lead 5 and rest 200000.
    n.rest = (int32_t)(bo::get_be32(p + NG_SERIAL - 1) & 0x000FFFFFu);
    n.ldev = bo::get_be16(p + NG_LDEV);
    return n;
}

void rsrcgrp_page_decode(wire_cref b, rsrcgrp_page_t *r) {
    const uint8_t *p = wire_bytes(b);
    r->pages = bo::get_be16(p + RG_PAGES);
    r->last = bo::get_be16(p + RG_LAST);
    r->entries = p + RG_ENTRIES;
}

void rsrcgrp_entry_decode(const uint8_t *e, rsrcgrp_entry_t *r) {
    r->rsgid = bo::get_be16(e + RE_RSGID);
    r->kind = e[RE_KIND];
    r->maxldev = bo::get_be16(e + RE_MAXLDEV);
    r->vserial = (int32_t)bo::get_be32(e + RE_VSERIAL);
}

void vlun_request_encode(wire_ref b, uint32_t cont, int32_t vserial) {
    uint8_t *p = wire_bytes(b);
    bo::put_be32(p + VQ_CONT, cont);
    bo::put_be16(p + VQ_ZERO, 0);
    bo::put_be32(p + VQ_VSERIAL, (uint32_t)vserial);
}

uint32_t vlun_request_cont(wire_cref b) { return bo::get_be32(wire_bytes(b) + VQ_CONT); }

void vlun_page_decode(wire_cref b, vlun_page_t *r) {
    const uint8_t *p = wire_bytes(b);
    uint16_t mark = bo::get_be16(p + VP_MARK);
    // Any other mark leaves both flags false: an ordinary page with more to follow. The remaining
    // fields are filled in even when not_ready is set, so test that flag first.
    r->not_ready = mark == VLUN_NOT_READY;
    r->last = mark == VLUN_LAST_PAGE;
    r->cont = bo::get_be32(p + VP_CONT);
    r->nvlun = bo::get_be16(p + VP_NVLUN);
    r->vattr = p[VP_VATTR];
    r->entries = p + VP_ENTRIES;
}

uint16_t vlun_entry_vldev(const uint8_t *e) { return bo::get_be16(e + VE_VLDEV); }
uint8_t vlun_entry_port(const uint8_t *e) { return e[VE_PORT]; }

void vlun_entry_decode(const uint8_t *e, vlun_entry_t *r) {
    r->vldev = vlun_entry_vldev(e);
    r->port = vlun_entry_port(e);
    r->hostgroup = e[VE_HOSTGROUP];
    r->lun = bo::get_be16(e + VE_LUN);
    r->ssid = bo::get_be16(e + VE_SSID);
    r->ha = e[VE_HA];
}
