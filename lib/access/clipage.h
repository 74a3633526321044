// The pages of the group reads (GETCPYGRP and GETLDEVGRP through
// GET_CLI_PARAM): the page header and the copy-group and LDEV-group records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/wireblock.h"

constexpr int CPYGRP_PER_PAGE = 4;
constexpr int CPYGRP_REC_LEN = 104;
constexpr int LDEVGRP_PER_PAGE = 12;
constexpr int LDEVGRP_REC_LEN = 38;
// A request by name: the group's name at 16 (up to 32 characters).
constexpr int CLI_REQ_NAME = 16;
void cli_request_put_name(wire_ref blk, const char *name, size_t n);

// An LDEV-group record of a copy-group record (36 bytes at 32 and 68).
struct cpygrp_ldevg_t {
    char name[33];
    uint8_t mu[2];
    uint8_t jnl[2];
};
// An LDEV record of a GETLDEVGRP reply.
struct ldevgrp_rec_t {
    char devname[33];
    int ldev;
    int port;
    int hostgroup;
    int addr;
};
// A copy-group record: the group name (32 bytes at 0) and its two LDEV-group
// records (at 32 and 68).
struct cpygrp_rec_t {
    char name[33];
    cpygrp_ldevg_t ldevg[2];
};
// A page of GETCPYGRP or GETLDEVGRP: 0..1 page count, 16..17 records in
// all, the records from 18.
struct cli_page_t {
    int pages;
    int total;
    const uint8_t *records;
};
cpygrp_ldevg_t cpygrp_ldevg_decode(const uint8_t *p);
cpygrp_rec_t cpygrp_rec_decode(const uint8_t *p);
ldevgrp_rec_t ldevgrp_rec_decode(const uint8_t *p);
cli_page_t cli_page_decode(wire_cref b);
