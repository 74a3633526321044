// Decoders of the group pages.
#include "access/clipage.h"

#include <cstring>

#include "platform/byteorder.h"

cpygrp_ldevg_t cpygrp_ldevg_decode(const uint8_t *p) {
    cpygrp_ldevg_t r{};
    // The wire name may fill all 32 bytes without a terminator, hence the 33rd byte.
    memcpy(r.name, p, 32);
    r.name[32] = '\0';
    memcpy(r.mu, p + 32, 2);
    memcpy(r.jnl, p + 34, 2);
    return r;
}

cpygrp_rec_t cpygrp_rec_decode(const uint8_t *p) {
    cpygrp_rec_t r{};
    memcpy(r.name, p, 32);
    r.name[32] = '\0';
    r.ldevg[0] = cpygrp_ldevg_decode(p + 32);
    // The second record follows the first one's 36 bytes: 32 + 36 = 68.
    r.ldevg[1] = cpygrp_ldevg_decode(p + 68);
    return r;
}

cli_page_t cli_page_decode(wire_cref blk) {
    const uint8_t *b = wire_bytes(blk);
    cli_page_t r;
    r.pages = bo::get_be16(b);
    r.total = bo::get_be16(b + 16);
    // Points into the block without copying, so the block must outlive the page.
    r.records = b + 18;
    return r;
}

ldevgrp_rec_t ldevgrp_rec_decode(const uint8_t *p) {
    ldevgrp_rec_t r{};
    memcpy(r.devname, p, 32);
    r.devname[32] = '\0';
    r.ldev = bo::get_be16(p + 32);
    r.port = p[34];
    r.hostgroup = p[35];
    r.addr = bo::get_be16(p + 36);
    return r;
}

void cli_request_put_name(wire_ref b, const char *name, size_t n) {
    uint8_t *blk = wire_bytes(b);
    // strncpy fills the rest of n with zeros, but writes no terminator when the name has n or more
    // characters.
    strncpy(reinterpret_cast<char *>(blk + CLI_REQ_NAME), name, n);
}
