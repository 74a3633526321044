// The consistency-group blocks of the command-device protocol, read and
// written through named fields: the GETSEQDATA reply (opcodes 34..37: the
// addressed volume's group and 64 six-byte sequence records of consecutive
// consistency groups), the GETCTQMDATA reply (the consistency-queue record,
// 406 bytes) and the order area of SETCTQMORDER. Numbers travel big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wireblock.h"

// GETSEQDATA: the records of 64 consistency groups per opcode, chunk k of
// opcode 34 + k; the first chunk's records start at reply byte 7.
constexpr int SEQ_OPCODE_FIRST = 34;
constexpr int SEQ_RECORDS_AT = 7, SEQ_RECORD_SIZE = 6, SEQ_CHUNK_RECORDS = 64;
constexpr int SEQ_CHUNK_BYTES = SEQ_RECORD_SIZE * SEQ_CHUNK_RECORDS;   // 384
constexpr int SEQ_GROUPS = 256;

struct seqdata_head_t {
    uint8_t ctg;          // the addressed volume's consistency group
    uint8_t status;       // its status (0: not in the sequence-carrying state)
    uint32_t current;     // its current sequence number
};
void seqdata_decode_head(wire_cref reply, seqdata_head_t *h);

struct seqdata_rec_t {
    uint8_t status;       // 1: the group carries sequence numbers
    uint8_t kind;         // the sequence kind (the Q-marker's incarnation)
    uint32_t seq;         // the group's committed sequence number
};
// Record i of a run of records (records: the first record's first byte).
void seqdata_decode_rec(const uint8_t *records, int i, seqdata_rec_t *r);
// Record i (0..63) of a reply's chunk.
void seqdata_chunk_rec(wire_cref reply, int i, seqdata_rec_t *r);
// The record of group g (0..255) of the four chunks that seqdata_put_chunk
// set into blk and ext.
void seqdata_group_rec(wire_cref blk, const uint8_t *ext, int g, seqdata_rec_t *r);
// The records of chunk k (1..3) set behind the first chunk's in the 512-byte
// block blk of opcode 34, from the reply block of opcode 34 + k (null: zeros):
// what does not fit in blk goes on into ext, from its first byte.
void seqdata_put_chunk(wire_ref blk, uint8_t *ext, int k, wire_cref chunk_reply);

// After the first chunk's records: the journal's interface words.
struct seqdata_tail_t {
    uint8_t ifc;          // 0x80: the words are valid; 0x40: the timer is off
    uint16_t ot;          // the open timer
    uint8_t ct, rt;       // the copy pace and the resync timer (0: not given)
    uint8_t sf;           // the sidefile use in percent
};
void seqdata_decode_tail(wire_cref reply, seqdata_tail_t *t);

// GETCTQMDATA: the consistency-queue record of a volume's group.
constexpr int CTQM_REPLY_LEN = 406;
struct ctqm_reply_t {
    uint8_t ctg;          // 0
    uint8_t ctg_status;   // 1: 1 normal, 2 and 3 suspending, 4.. suspended or to be suspended
    uint8_t inc;          // 2: the incarnation of the Q-markers
    uint32_t latest;      // 3..6: the latest Q-marker of the primary side
    uint32_t committed;   // 7..10
    uint8_t commission;   // 11: 1 the unit can commit
    uint8_t three[3];     // 391..393 (392: the status seen from the secondary side)
    uint32_t received;    // 394..397: the latest Q-marker the secondary side received, FFFFFFFF none
    uint32_t destaged;    // 398..401: the Q-marker of the secondary side's destaged data
    uint8_t s_commission; // 402
    uint8_t stat_a;       // 404
    uint8_t stat_b;       // 405: not 0 while another host holds the queue (the lock flag)
};
void ctqm_decode(wire_cref reply, ctqm_reply_t *r);
constexpr size_t CTQM_LOCK_FLAG = 405;
// The byte of a GETCTQMDATA request (cmd+4) that asks for the queue's lock.
constexpr size_t CTQM_REQ_LOCK = 4;

// SETCTQMORDER: the order area (the other bytes of the block stay 0).
void ctqm_order_encode(wire_ref blk, int code, int qualifier, uint32_t value);
// Sent with an address header, the order carries 0xFF in these four bytes.
constexpr size_t CTQM_ORDER_ADDR_MARK = 468;
inline void ctqm_order_mark_address(wire_ref b) { for (size_t i = 0; i < 4; i++) wire_bytes(b)[CTQM_ORDER_ADDR_MARK + i] = 0xFF; }
