// Prioritized port control: register, remove and prioritize the hosts of a
// port (PPC_REGISTER 194, PPC_REMOVE 193, PPC_PRIORITIZE 192) or of an LDEV
// (LDEV_PPC_REGISTER 210, LDEV_PPC_REMOVE 211), and read their settings and
// I/O rates (GET_PPC_PRIORITY 197, GET_PPC_IO_EXPORT 218,
// GET_LDEV_PPC_PRIORITY 209, GET_LDEV_PPC_IO 208).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int PPC_KIND_WWN = 1, PPC_KIND_HGRP = 4;

// The 16 lower-case hexadecimal digits of a WWN in a static buffer that the
// next call overwrites.
const char *wwn_to_hex(const uint8_t wwn[8]);

int req_get_ppc_priority(cfg_cmdblk_t *cb, const char *cmd);
int req_get_ppc_io_export(cfg_cmdblk_t *cb, int port, const char *cmd);
int req_ppc_register(cfg_cmdblk_t *cb, const char *cmd);
int req_ppc_register_rename(cfg_cmdblk_t *cb, const char *cmd);
int req_ppc_remove(cfg_cmdblk_t *cb, const char *cmd);
int req_ppc_prioritize(cfg_cmdblk_t *cb, const char *cmd);
int req_get_ldev_ppc_priority(cfg_cmdblk_t *cb, const char *cmd);
int req_get_ldev_ppc_io(cfg_cmdblk_t *cb, const char *cmd);
int req_ldev_ppc_register(cfg_cmdblk_t *cb, const char *cmd);
int req_ldev_ppc_remove(cfg_cmdblk_t *cb, const char *cmd);
