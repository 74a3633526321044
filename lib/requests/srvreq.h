// Server requests: register and delete a server (SET_CLI_PARAM 245 sub-code
// 96), add and remove its host groups or connect it (sub-code 97), read one
// server (GET_USR_AUTH 244 sub-code 8) and the bitmap of defined entries
// (sub-code 15).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_GET_SERVER = 8, REQ_SUB_GET_BITMAP = 15, REQ_SUB_SRV_ID = 96, REQ_SUB_SRV_INFO = 97;
constexpr int SERVER_NAME_LEN = 229, SERVER_ENTRIES = 255;
constexpr int BITMAP_KIND_SERVERS = 4, BITMAP_ARG_SERVERS = 8;

int req_set_cli_param_set_srv_id_reg_server(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_srv_id_del_server(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_srv_info(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_get_server_inner(cfg_cmdblk_t *cb, int index, const char *cmd);
int req_get_usr_auth_get_server(cfg_cmdblk_t *cb, int server_id, const char *server_name, const char *cmd);
int req_get_usr_auth_get_bitmap(cfg_cmdblk_t *cb, int kind, uint32_t arg, const char *cmd);

// A server record of a GET_SERVER reply: its ID, name and interface type;
// its status bits (0 RSV, 1 ILU, 2 IOT, 3 IOP, 4 RCV, 5 DGG1), protocol (1
// Fibre Channel, 2 iSCSI), operating-system type (a host mode) and the
// option bits of that type, in the long form (0..255) or the short one
// (0..127).
constexpr int SERVER_STS_BITS = 16, SERVER_OPT_LONG = 256, SERVER_OPT_SHORT = 128;
struct server_rec_t {
    uint16_t id;
    char name[SERVER_NAME_LEN + 1];   // empty: the entry is not defined
    uint8_t if_type;
    uint8_t sts[SERVER_STS_BITS / 8];
    uint8_t protocol, os_type;
    bool long_opts;
    uint8_t opt_long[SERVER_OPT_LONG / 8], opt_short[SERVER_OPT_SHORT / 8];
};
bool server_sts(const server_rec_t &s, int bit);
// Option n of the form the record holds; false outside it.
bool server_opt(const server_rec_t &s, int n);
int server_opt_bits(const server_rec_t &s);
void server_record(wire_cref reply, server_rec_t *out);
// Whether entry i is defined in a GET_BITMAP reply (false outside 0..254).
bool server_bitmap_has(wire_cref bitmap, long i);
