// Building and sending the array requests of a command: the common frame of
// the configuration requests, the login words, the virtual serial number,
// and the exchange with the manager with its error line.
#pragma once
#include <cstdint>

#include "access/usrauth.h"
#include "manager/reqframe.h"

struct ppcfgreq_t;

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

// The hook through which every block goes to the manager (cm_sndrcv unless a
// test replaces it).
using frame_sndrcv_fn = int (*)(void *blk, int type, int size);
void frame_set_sndrcv(frame_sndrcv_fn fn);
