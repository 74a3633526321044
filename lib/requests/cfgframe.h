// Building and sending the array requests of a command: the common frame of
// the configuration requests, the login words, the virtual serial number,
// and the exchange with the manager with its error line.
#pragma once
#include "requests/hooks.h"
#include <cstddef>
#include <cstdint>

#include "access/usrauth.h"
#include "manager/reqframe.h"

struct ppcfgreq_t;
struct cfg_cmdblk_t;

// Frame values of the configuration requests.
constexpr uint8_t FRAME_F_CFG = 0x20;      // flags of the configuration requests
constexpr uint8_t FRAME_F_VSERIAL = PPRC_F_TAG;
constexpr int32_t FRAME_FCTBL_OWN = -1;    // the manager's own Fibre address table
constexpr int32_t FRAME_FCTBL_NONE = 100;  // no Fibre address conversion
constexpr uint8_t FRAME_DEVBYTE_CFG = 0xFF;
// Where the port-addressed requests carry the login words.
constexpr int FRAME_LOGIN_PORT = 472;

// The common frame of a type-5 configuration request: the block zeroed, the
// opcode, the sub-code (or port) at 204, the unit, serial -1, the manager's
// Fibre table, flags 0x20, device byte 0xFF.
void frame_init(lcmd_block_t *m, int op, int sub, int unit);
// The R_CMD form: the block zeroed and the remote group named.
void rframe_init(rcmd_block_t *m, const char *group);

// The login words of the request record's unit, when the record has an
// authority table and the unit ID is one of its units; false (words 0)
// otherwise.
bool frame_login_words(const ppcfgreq_t *r, uint16_t *inc, uint16_t *hdl);
bool frame_login_words_of(const usr_auth_t *table, int unit, uint16_t *inc, uint16_t *hdl);
// Login words of the CLI-parameter class: incarnation at 212, handle at 220.
void frame_put_cli_login(pprc_cmd_t *c, uint16_t inc, uint16_t hdl);
// Login words as four bytes (incarnation high, low, handle high, low).
void frame_put_login4(uint8_t *p, uint16_t inc, uint16_t hdl);
// A virtual serial number other than -1: flag 0x40 and cmd+508..511.
void frame_put_vserial(pprc_cmd_t *c, int32_t vserial);

// Sends a built block (type 5 or 6 by 'remote') and waits for the answer in
// the same block. A negative result logs "[<cmd>] L_CMD(<name>) ERROR :rc = <rc>"
// (R_CMD for the remote form) and is returned.
int frame_send(lcmd_block_t *m, const char *cmd, const char *name);
int rframe_send(rcmd_block_t *m, const char *cmd, const char *name);

// The same exchange without the error line, for requests whose error line
// carries more than the result.
int frame_exchange(void *blk, int type, int size);

// Every block goes to the manager through cm_sndrcv unless a test replaces
// it (frame_set_sndrcv, requests/hooks.h).

// ---- What the configuration requests share -----------------------------------------
// The frame of a configuration request from the request record: frame_init
// on the given unit, the login words of the CLI-parameter class (212, 220)
// and the virtual serial number.
void cfg_frame_unit(lcmd_block_t *m, const ppcfgreq_t *r, int op, int sub, int unit);
// The same on the record's unit.
void cfg_frame(lcmd_block_t *m, const ppcfgreq_t *r, int op, int sub);
// Check-only mode (-c noexe, KLIVC_NO_EXE): changes are built and checked
// but not sent.
bool cfg_noexe(const ppcfgreq_t *r);
// Sends a built configuration request. In check-only mode only the reads of
// the CLI-parameter class (242, 244) are sent; a change is not, and 0 is
// returned. A negative result logs the request's failure line and is
// returned; any other result is success: 0.
int cfg_send(lcmd_block_t *m, const ppcfgreq_t *r, const char *cmd, const char *name);
// A query's copy-back: the first n bytes of the reply's command block into
// the block's reply area, the answering serial number and unit.
void cfg_take_reply(cfg_cmdblk_t *cb, const lcmd_block_t *m, int n);
void cfg_take_answerer(cfg_cmdblk_t *cb, const lcmd_block_t *m);

// A list that a reply sizes: 'pages' pages (or entries) of 'page_bytes'
// bytes after 'head' bytes, on the heap, zeroed (null for no pages or no
// memory, or beyond the bound of cfg_set_list_bound below).
uint8_t *cfg_list_alloc(long pages, size_t page_bytes, size_t head = 0);
// A test seam: the most bytes such a list may take; a reply that asks for
// more is refused as memory that could not be had. The fuzz targets bound
// it to what their canned replies can fill. Default: none beyond the
// allocator's (0).
void cfg_set_list_bound(size_t max_bytes);

// The paged-list loop of the configuration reads. The first page's reply
// block is 'first' (it may be m's own); 'pages' pages of 'page_bytes' bytes
// from 'entries_at' of each reply go into a new heap list in order, pages
// 1 .. asked - 1 asked by ask(m, page) into *m (an exchange's result; the
// pages from 'asked' on stay zero). *out holds the list from the start, also
// when a later page fails (the caller keeps or frees it); EX_ENOMEM when it
// cannot be allocated (*out null), else 0 or the failing exchange's result,
// with the last reply in *m.
using cfg_page_fn = int (*)(lcmd_block_t *m, int page, void *ctx);
int cfg_paged_list_fn(lcmd_block_t *m, wire_cref first, long pages, long asked, size_t page_bytes,
                      int entries_at, cfg_page_fn ask, void *ctx, uint8_t **out);
template <typename Ask>
int cfg_paged_list(lcmd_block_t *m, wire_cref first, long pages, long asked, size_t page_bytes, int entries_at,
                   Ask ask, uint8_t **out) {
    return cfg_paged_list_fn(
        m, first, pages, asked, page_bytes, entries_at,
        [](lcmd_block_t *b, int page, void *ctx) { return (*static_cast<Ask *>(ctx))(b, page); }, &ask, out);
}

// The lock-password mode flag, read anew for every request: 1 when
// KLIVM_LOCKPASSMOD is exactly "1", else 0.
int cfg_lockpass_flag();
// The line that follows a failure line of the requests that send the flag:
// "KLIVM_LOCKPASSMOD:<value>" whenever the variable exists.
void cfg_lockpass_note();
// cfg_send of a change that carries the flag: a failure line is followed by
// that note.
int cfg_send_lockpass(lcmd_block_t *m, const ppcfgreq_t *r, const char *cmd, const char *name);

// The unit's login record of the request record: null when the record has
// no authority table or the unit is not one of its units.
const usr_auth_t *cfg_unit_auth(const ppcfgreq_t *r);
// A record that holds a login (its first word is not 0).
bool cfg_logged_in(const usr_auth_t *a);
// The manager checks resource groups (its flag word is negative).
bool cfg_rsgrp_filter();
// The resource-group check of a group ID: 0, or -55 when the check applies
// (the manager checks resource groups, the record has an authority table,
// and the ID is 1..1023 or the unit holds a login) and the user's bitmap
// lacks the group. Only IDs 0..1023 can be held: any other ID fails once the
// check applies.
int cfg_rsgrp_check(const ppcfgreq_t *r, int rsgid);
// Whether the user's bitmap of a login record holds a group (0..1023 only).
bool cfg_rsgrp_held(const usr_auth_t *a, int rsgid);
// The capability check of the mask in capability byte k: 0, or -46 without
// a login or without the bit, the missing bit named in the command log (a
// refusal's check; cfg_cap_has asks without logging).
int cfg_cap_check(const ppcfgreq_t *r, int k, uint8_t mask);
bool cfg_cap_has(const ppcfgreq_t *r, int k, uint8_t mask);

// The manager's flag word that the resource-group filter reads comes through
// a test seam (cfg_set_mgr_flags_source, requests/hooks.h).
