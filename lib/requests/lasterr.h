// The last-error requests: the user's last refused configuration change and
// the outcome of an asynchronous request ID (GET_USR_AUTH 244 sub-code 3),
// the clearing of them (SET_USR_AUTH 247 sub-code 3), and the array's text
// for two SSB codes.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_LASTERR = 3;
constexpr int LASTERR_TEXT_LEN = 128;

// The last error, or with -prequest_id the request ID's state (sent in
// check-only mode too); the reply in the reply area.
int req_get_usr_auth_getlasterr(cfg_cmdblk_t *cb, const char *cmd);
// Clears the last error (kind 0), a request ID's (1), all (2), all forced
// (3: -prequest_id all -pforc y); not sent in check-only mode.
int req_set_usr_auth_clrlasterr(cfg_cmdblk_t *cb, const char *cmd);
// The array's text for SSB1 and SSB2 on a unit, in a static buffer
// overwritten by the next call (control characters shown as '.'); null when
// the request fails (its log line names the command) or the array has no
// text.
const char *req_get_usr_auth_getlasterr_ssbmsg(const char *cmd, int unit, uint16_t ssb1, uint16_t ssb2);

// A last-error reply, of the plain form or of the request-ID form.
struct lasterr_t {
    bool running;       // the request still runs
    uint16_t ssb1, ssb2;
    uint32_t err_count; // plain form
    bool has_text;      // plain form: a description follows
    char text[LASTERR_TEXT_LEN + 1];   // control characters as '.'
    bool has_id;        // an ID belongs to the error
    uint16_t id, alt_id;
    uint8_t ecode[2];   // the error code bytes
    uint8_t flags;      // bits 0x40, 0x80
    uint8_t kind;       // request-ID form: 1 "O", 0 "T"
};
void lasterr_decode(wire_cref reply, bool by_request_id, lasterr_t *out);
// A text of up to n bytes (ending at a zero byte) with control characters
// shown as '.'; out holds n + 1.
void lasterr_text(char *out, const uint8_t *text, int n);
