// User login, resource-group locks and request IDs: the GET_USR_AUTH (244)
// and SET_USR_AUTH (247) requests.
#pragma once
#include "access/usrauth.h"
#include "platform/excodes.h"
#include "requests/cfgreq.h"

constexpr int REQ_SUB_AUTHSTAT = 1, REQ_SUB_RSRCLOCK = 2, REQ_SUB_REQUESTID = 16;

// The login of subsystem two's array login: user, password (scrambled) and
// host of the record; the record gets handle, incarnation, status, bitmaps
// and the further login bytes.
int req_get_usr_auth_getauthstat_loginauth(const char *cmd, int unit, usr_auth_t *a);
int req_get_usr_auth_getauthstat(const char *cmd, int unit, usr_auth_t *a);
int req_get_usr_auth_getauthstat_verify(const char *cmd, int unit, usr_auth_t *a);
int req_set_usr_auth_logoutauth(const char *cmd, int unit, usr_auth_t *a);

// The reply of a lock or unlock (the block's reply area): the lock result
// (lock: 0 done, 1 held by the login of 'owner'; unlock: 0 done, 1 held by
// another login, 2 not locked; any other value not done) and the owner's
// login handle.
struct rsrclock_reply_t {
    uint8_t result;
    uint16_t owner;
};
rsrclock_reply_t rsrclock_reply(wire_cref reply);
int req_get_usr_auth_rsrcgrplock_lock(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_rsrcgrplock_unlock(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_rsrcgrplock_getstat(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_getrequestid(cfg_cmdblk_t *cb, const char *cmd);
