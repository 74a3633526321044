// The consistency-group blocks (ctgblk.h): every byte position of them in
// one place.
#include "access/ctgblk.h"

#include "platform/byteorder.h"

namespace {
// GETSEQDATA reply and its records.
constexpr size_t SQ_CTG = 0, SQ_STATUS = 1, SQ_CURRENT = 3;
// These offsets count from the start of a record, not from the start of the reply.
constexpr size_t SR_STATUS = 0, SR_KIND = 1, SR_SEQ = 2;
constexpr size_t SQ_IFC = 398, SQ_OT = 399, SQ_CT = 401, SQ_RT = 402, SQ_SF = 403;
// GETCTQMDATA reply.
constexpr size_t CQ_CTG = 0, CQ_STATUS = 1, CQ_INC = 2, CQ_LATEST = 3, CQ_COMMITTED = 7, CQ_COMMISSION = 11,
                 CQ_THREE = 391, CQ_RECEIVED = 394, CQ_DESTAGED = 398, CQ_SCOMMISSION = 402, CQ_STAT_A = 404;
// SETCTQMORDER order area.
constexpr size_t OR_CODE = 1, OR_QUALIFIER = 4, OR_VALUE = 5;
}  // namespace

// The sequence number fills bytes 3..6, right before the first record at 7; byte 2 is not read.
void seqdata_decode_head(wire_cref b, seqdata_head_t *h) {
    const uint8_t *p = wire_bytes(b);
    h->ctg = p[SQ_CTG];
    h->status = p[SQ_STATUS];
    h->current = bo::get_be32(p + SQ_CURRENT);
}

// Call this before seqdata_put_chunk writes to the same block: chunk 1 is laid from byte 391 on
// and overwrites these words at 398..403.
void seqdata_decode_tail(wire_cref b, seqdata_tail_t *t) {
    const uint8_t *p = wire_bytes(b);
    t->ifc = p[SQ_IFC];
    t->ot = bo::get_be16(p + SQ_OT);
    t->ct = p[SQ_CT];
    t->rt = p[SQ_RT];
    t->sf = p[SQ_SF];
}

void seqdata_put_chunk(wire_ref to, uint8_t *ext, int k, wire_cref from) {
    uint8_t *blk = wire_bytes(to);
    const uint8_t *chunk_reply = wire_bytes(from);
    // 512 - 7 = 505 bytes fit. Chunk 1 has the offsets 384..767: its first 121 bytes go to blk
    // 391..511, the other 263 to ext 0..262. Chunk 3 ends at offset 1535, so ext needs 1031 bytes.
    constexpr int inside = 512 - SEQ_RECORDS_AT;   // block bytes from the first record to the block's end
    for (int i = 0; i < SEQ_CHUNK_BYTES; ++i) {
        const int off = SEQ_CHUNK_BYTES * k + i;
        uint8_t *to = off < inside ? blk + SEQ_RECORDS_AT + off : ext + (off - inside);
        *to = chunk_reply ? chunk_reply[SEQ_RECORDS_AT + i] : 0;
    }
}

// The index is not checked; the caller keeps i inside the run.
void seqdata_decode_rec(const uint8_t *records, int i, seqdata_rec_t *r) {
    const uint8_t *e = records + (size_t)i * SEQ_RECORD_SIZE;
    r->status = e[SR_STATUS];
    r->kind = e[SR_KIND];
    r->seq = bo::get_be32(e + SR_SEQ);
}

void seqdata_chunk_rec(wire_cref reply, int i, seqdata_rec_t *r) { seqdata_decode_rec(wire_bytes(reply) + SEQ_RECORDS_AT, i, r); }

// A record can straddle the two buffers, so its bytes are gathered one at a time before decoding.
// Group 84 has the offsets 504..509: its status is the last byte of blk (511), its other five
// bytes are ext 0..4.
void seqdata_group_rec(wire_cref b, const uint8_t *ext, int g, seqdata_rec_t *r) {
    const uint8_t *blk = wire_bytes(b);
    constexpr int inside = 512 - SEQ_RECORDS_AT;   // as seqdata_put_chunk lays the records out
    uint8_t e[SEQ_RECORD_SIZE];
    for (int i = 0; i < SEQ_RECORD_SIZE; ++i) {
        const int off = SEQ_RECORD_SIZE * g + i;
        e[i] = off < inside ? blk[SEQ_RECORDS_AT + off] : ext[off - inside];
    }
    seqdata_decode_rec(e, 0, r);
}

// Reads up to byte 405, so the block must hold the full CTQM_REPLY_LEN bytes.
void ctqm_decode(wire_cref b, ctqm_reply_t *r) {
    const uint8_t *p = wire_bytes(b);
    r->ctg = p[CQ_CTG];
    r->ctg_status = p[CQ_STATUS];
    r->inc = p[CQ_INC];
    r->latest = bo::get_be32(p + CQ_LATEST);
    r->committed = bo::get_be32(p + CQ_COMMITTED);
    r->commission = p[CQ_COMMISSION];
    for (int i = 0; i < 3; ++i) r->three[i] = p[CQ_THREE + i];
    r->received = bo::get_be32(p + CQ_RECEIVED);
    r->destaged = bo::get_be32(p + CQ_DESTAGED);
    r->s_commission = p[CQ_SCOMMISSION];
    r->stat_a = p[CQ_STAT_A];
    r->stat_b = p[CTQM_LOCK_FLAG];
}

// Writes bytes 0..8 and leaves the rest as the caller had it. The code and the qualifier are cut
// to their low 8 bits; a value of 0x01020304 is stored as 01 02 03 04 in bytes 5..8.
void ctqm_order_encode(wire_ref blk, int code, int qualifier, uint32_t value) {
    uint8_t *b = wire_bytes(blk);
    b[0] = 0;
    b[OR_CODE] = (uint8_t)code;
    b[OR_CODE + 1] = b[OR_CODE + 2] = 0;
    b[OR_QUALIFIER] = (uint8_t)qualifier;
    bo::put_be32(b + OR_VALUE, value);
}
