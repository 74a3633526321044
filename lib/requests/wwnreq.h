// The host name registration request: register, delete or change a WWN, an
// iSCSI name or a CHAP user of a host group (SET_LUN_WWN 228). CHAP user
// names and secrets travel scrambled.
#pragma once

#include "requests/cfgreq.h"

int req_set_lun_wwn(cfg_cmdblk_t *cb, const char *cmd);
