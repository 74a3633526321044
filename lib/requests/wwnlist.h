// Lists that hang off a host group or a port: the WWNs, iSCSI names and
// CHAP users of a host group (GET_LUN_WWN 201, forms 0..4), the hosts logged
// in to a port (GET_PPC_LOGIN_LN 217) and the WWNs of a port's prioritized
// port control (GET_PPC_CONF_LN 216).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int WWN_ENTRY = 8, WWN_NAME_ENTRY = 80, WWN_ISCSI_ENTRY = 290, CHAP_ENTRY = 229;
constexpr int PPC_SHORT_ENTRY = 48, PPC_LONG_ENTRY = 144, PPC_ISCSI_ENTRY = 352;
enum { LIST_FORM_SHORT = 0, LIST_FORM_LONG = 1, LIST_FORM_ISCSI = 2 };

int req_get_lun_wwn(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_wwn_wwn_name(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_wwn_iscsiname(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_wwn_chapuser_initiator(cfg_cmdblk_t *cb, const char *cmd);
int req_get_lun_wwn_chapuser_target(cfg_cmdblk_t *cb, const char *cmd);
int req_get_ppc_login_ln(cfg_cmdblk_t *cb, const char *cmd);
int req_get_ppc_login_ln_64(cfg_cmdblk_t *cb, const char *cmd, const uint8_t *first_reply);
int req_get_ppc_login_ln_iscsiname(cfg_cmdblk_t *cb, const char *cmd);
int req_get_ppc_login_ln_host_nqn(cfg_cmdblk_t *cb, const char *cmd, int index);
int req_get_ppc_conf_ln(cfg_cmdblk_t *cb, const char *cmd);
int req_get_ppc_conf_ln_64(cfg_cmdblk_t *cb, const char *cmd, const uint8_t *first_reply);

// A CHAP entry of a list: side (1 target, 2 initiator) and the restored name.
struct chap_ent_t {
    uint8_t side;
    char user[224];
};
void chap_entry(const uint8_t *entry, chap_ent_t *out);
// A host-NQN reply: whether it holds one (byte 3 is 3), the count, the NQN
// and its login state (1 logged in, 0 logged out, any other byte unknown).
struct login_nqn_t {
    bool present;
    uint32_t count;
    char nqn[225];
    bool logged_in;
    uint8_t state;
};
void login_nqn(wire_cref reply, login_nqn_t *out);

// Entry i of the lists the reads leave in the block (texts end inside their
// fields: a name as long as its field has no NUL of its own).
// The plain WWN list: 8 bytes.
void wwn_entry(const uint8_t *list, int i, uint8_t out[8]);
// The WWN list with nicknames: the WWN and a nickname of up to 64 characters.
struct wwn_name_ent_t {
    uint8_t wwn[8];
    char nick[65];
};
void wwn_name_entry(const uint8_t *list, int i, wwn_name_ent_t *out);
// The iSCSI names of a host group: a name of up to 223 characters and a
// nickname of up to 32.
struct wwn_iscsi_ent_t {
    char name[224];
    char nick[33];
};
void wwn_iscsi_entry(const uint8_t *list, int i, wwn_iscsi_ent_t *out);
// A CHAP user of a list.
void chap_entry_at(const uint8_t *list, int i, chap_ent_t *out);
// A WWN logged in to a port: its 16 characters and a nickname of up to 16
// (short form) or 64 (long form) characters, by the form the block records.
struct login_wwn_t {
    char wwn[17];
    char nick[65];
};
void login_wwn_entry(const cfg_cmdblk_t *cb, int i, login_wwn_t *out);
// An iSCSI name logged in to a port: a name of up to 223 characters, a
// nickname of up to 32.
void login_iscsi_entry(const uint8_t *list, int i, wwn_iscsi_ent_t *out);
