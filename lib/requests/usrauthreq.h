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

int req_get_usr_auth_rsrcgrplock_lock(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_rsrcgrplock_unlock(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_rsrcgrplock_getstat(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_getrequestid(cfg_cmdblk_t *cb, const char *cmd);
