// The pool table line that the pool views print (vpshow -v pidb, the basic
// pool table of arrguardscan and the configuration engine's pool view), the
// pool type word it shows, and the tiering read that word may need.
#pragma once
#include <cstdint>

struct pairvol_t;
struct ppcfgreq_t;
struct cfg_cmdblk_t;
struct dspopt_t;

// Display flags of the line.
enum : uint32_t { POOLLINE_HEX = 0x2000, POOLLINE_CAPVIEW = 0x40000000 };
// The request record's view key that adds the FMT_CAP column.
constexpr int POOLLINE_PKEY_FMTCAP = 26;

// One line of the pool table from pv's local pool block (l_pool_blk, Seq#
// from l_rsp_serial), the heading first when countdown is positive. req (or
// null) gives the FMT_CAP column and the login of a tiering read; opt is the
// caller's display option record (or null) and is not read. With remote set
// the type word comes from the block alone. Everything goes to standard
// output while the message switch is on; the same requests are made when it
// is off. Returns the next countdown (0 after a heading), or the pool type
// lookup's negative result after ending the line with a newline; a pool
// with status 0 (in capacity view also without extended data or byte 90)
// prints nothing and returns the countdown unchanged.
int print_pool_line(const char *cmd_name, const pairvol_t *pv, int pool_id, uint32_t flags, const ppcfgreq_t *req,
                    const dspopt_t *opt, int remote, int countdown);

// The pool type word of pv's local pool block into out (at least 4 bytes):
// "CW"/"NP" (snapshot pools), "VKN"/"DM" (plain dynamic pools), "RT"/"VKZ"
// (tiered), "-" (any other kind). A tiered pool whose block does not give
// its tier mode is asked with a tiering read (-46 without a pool ID, -1):
// with a request record on its unit and -sv tag (req_getpoolinfo_vkzpm),
// without one on pv's unit (req_getpoolinfo_vkzpm_rec); 0, or the read's
// negative result (out empty).
int get_pool_type_name(const ppcfgreq_t *req, const pairvol_t *pv, int pool_id, char *out, const char *cmd_name);

// GETPOOLINFO format 1 (the tiering data) of a pool and the block's
// selector (tier_index) on the record's unit, with its -sv tag and the login
// words in the block's trailer, into cb->reply (and the answering serial
// number and unit). 0, or the negative result after
// "[<cmd>] L_CMD(GETPOOLINFO/VKZPM) ERROR :rc = <rc>".
int req_getpoolinfo_vkzpm(cfg_cmdblk_t *cb, int pool_id, const char *cmd_name);
// The same in format 3, page by page: the number of pages from the first
// reply (byte 38), the four 80-byte tier records of each page into a heap
// list in cb->list ((pages + 1) x 320 bytes, which the caller frees, also
// after a failure on a later page), cb->count the records received, each
// page's reply in cb->reply. -11 when the list cannot be had; else 0 or the
// negative result after "[<cmd>] L_CMD(GETPOOLINFO/VKZPM/FMT2) ERROR :rc = <rc>".
int req_getpoolinfo_vkzpm_fmt2(cfg_cmdblk_t *cb, int pool_id, const char *cmd_name);

// GETPOOLINFO format 1 (the tiering data) of a pool on pv's unit
// (l_rsp_unit) into dest->reply; the login trailer from the request record
// of pv (auth_ctx1) when it has one. 0, or the negative result after
// "[<cmd>] L_CMD(GETPOOLINFO/VKZPM) ERROR :rc = <rc>".
int req_getpoolinfo_vkzpm_rec(const pairvol_t *pv, cfg_cmdblk_t *dest, int pool_id, const char *cmd_name);
