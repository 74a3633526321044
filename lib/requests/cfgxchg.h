// What the configuration request families of the port, host-group, WWN,
// priority-control, LUN-map, NVM, system and server requests share beyond
// the common frame (cfgframe.h, whose cfg_frame is their CLI-parameter
// frame, with the reply copy and the lock-password flag): the
// port-addressed frame with the login words in the block's trailer, the
// read of a CLI-parameter block under no-execute mode, and the bounds every
// count from a reply is held to before it sizes a list or a loop.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/excodes.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"

// Their results are the suite's codes (platform/excodes.h): EX_ENOMEM for a
// list that cannot be allocated, EX_OPTINV for a reply count beyond its bound
// or a command code outside a request's table, EX_ENOSUP for a form the array
// does not offer, EX_ENOOBJ for no such port, host group or virtual port.

// The bounds of the counts a reply gives.
constexpr int CFG_PORTS_MAX = 256;             // port numbers 0..255
constexpr int CFG_PORT_PAGES_MAX = (CFG_PORTS_MAX + 29) / 30;
constexpr int CFG_HGRPS_MAX = 255;             // host groups 0..254 of a port
constexpr int CFG_LUNS_MAX = 4096;             // LUN numbers 0..4095, when the unit's limit is not known
constexpr int CFG_PAGE_INDEX_MAX = 256;        // a page (or entry) index travels as one byte

// The port-addressed frame: opcode, the port (or sub-code) word, the page
// index, the command block's SL number, the login words at cmd+472 when
// the record has an authority table, and the virtual serial number.
void cfg_port_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, int op, int port, int page);
// The same with a virtual serial number of the caller's (-1 none).
void cfg_port_frame_as(lcmd_block_t *m, const cfg_cmdblk_t *cb, int op, int port, int page, int32_t vserial);

// A read of the CLI-parameter families of the NVM and system requests: in
// no-execute mode the prepared block becomes the reply; else the exchange,
// and on success the reply. The whole 512-byte block goes to the reply area.
int cfg_cli_read(lcmd_block_t *m, cfg_cmdblk_t *cb, const char *cmd, const char *name);



// The code of an action as the host-group, LUN-map and name changes send it:
// reg 2, del 1, qry 0, set 3; action 0 and actions outside 0..7 0xFF,
// actions 5..7 0.
uint8_t cfg_action_code(int action);

// A text into a fixed field: at most n bytes, NUL-padded (a text that fills
// the field has no NUL).
void cfg_put_text(uint8_t *dst, const char *text, size_t n);
// A field of n bytes into a NUL-terminated text (dst holds n + 1 bytes).
void cfg_get_text(char *dst, const uint8_t *src, size_t n);
// Whether a secret text travels intact through the seven-bit scrambling.
bool cfg_seven_bit(const char *text, size_t n);
// The one-time password (-ppassword, 8 bytes) into its field, scrambled
// with a key from the clock, and the key into its byte.
constexpr size_t CFG_OTP_LEN = sizeof ppcfgreq_t::otp;
void cfg_put_otp(uint8_t *field, uint8_t *key, const char *otp);
// cfg_send of a change that held a secret: the block is wiped after it.
int cfg_send_wiped(lcmd_block_t *m, const ppcfgreq_t *r, const char *cmd, const char *name);

