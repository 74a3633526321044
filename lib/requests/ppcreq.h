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

// What the views read of the replies (the reply area the reads leave).
// An entry of the configured list (req_get_ppc_conf_ln, by the form the
// block records): the WWN text, the nick name and the group name (16 or 64
// characters by the form).
struct ppc_conf_ent_t {
    char wwn[17];
    char nick[65];
    char group[65];
};
void ppc_conf_entry(const cfg_cmdblk_t *cb, int i, ppc_conf_ent_t *out);
// GET_PPC_PRIORITY: an entry found, prioritized, nothing to show, the
// limit and its unit (0 I/O per second, else KB per second).
struct ppc_priority_t {
    bool found, prioritized, none;
    uint32_t limit;
    uint8_t unit;
};
void ppc_priority(const cfg_cmdblk_t *cb, ppc_priority_t *out);
// GET_PPC_IO_EXPORT of a port: data present, I/O and KB per second.
struct ppc_io_t {
    bool present;
    uint32_t iops, kbps;
};
void ppc_io_export(const cfg_cmdblk_t *cb, ppc_io_t *out);
// GET_LDEV_PPC_PRIORITY: the number of entries (held to the reply) and
// entry k: its WWN, prioritized flag, limit (in units of 1024 KB per second
// for unit 1), unit and whether its WWN is an iSCSI name's pseudo WWN.
constexpr int LDEV_PPC_ENTRIES_MAX = 32;
int ldev_ppc_count(const cfg_cmdblk_t *cb);
struct ldev_ppc_ent_t {
    uint8_t wwn[8];
    bool prioritized;
    uint32_t limit;
    uint8_t unit;
    bool iscsi;
};
void ldev_ppc_entry(const cfg_cmdblk_t *cb, int k, ldev_ppc_ent_t *out);
// GET_LDEV_PPC_IO: I/O and KB per second.
void ldev_ppc_io(const cfg_cmdblk_t *cb, ppc_io_t *out);
