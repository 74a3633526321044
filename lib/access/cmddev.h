// Command-device selection among the alternates of a unit, switching to the
// next alternate, re-opening a closed unit, the choice of a serving real unit
// for a virtual unit, and IP command-device names and addresses.
// Main-loop thread only.
#pragma once
#include "access/hooks.h"
#include <cstdint>

struct cmddev_ent_t;
struct getsv_node_t;
struct cfg_saddr_t;

// The unit's first entry with the current flag set, else its first entry
// (null when it has none); no side effects.
cmddev_ent_t *cmddev_peek(int idx);
cmddev_ent_t *cmddev_next(cmddev_ent_t *e, int idx);
cmddev_ent_t *cmddev_next_ring(cmddev_ent_t *e, int id);
cmddev_ent_t *cmddev_next_ring_idx(cmddev_ent_t *e, int idx);
cmddev_ent_t *klivcmddev(cmddev_ent_t *e, int id);
cmddev_ent_t *cmddev_switch(int id);
cmddev_ent_t *cmddev_switch_idx(int idx);
int unit_get_server(int id);
cmddev_ent_t *cmddev_reopen(int idx);
void cmddev_close_unit(int id);

int getsv_find(int idx, int vldev, int port, getsv_node_t **cursor, getsv_node_t *stop);
void getsv_mark(getsv_node_t *n);
void getsv_unmark(getsv_node_t *n);
int getsv_marked(const getsv_node_t *n);

int unit_is_ipcmd(int id);
int unit_is_ipcmd_idx(int idx);
int name_is_ipcmd(const char *name);
// A socket address image (family 2 or 23, port in network order) in a static
// buffer (cleared first; the next call overwrites it), or null.
cfg_saddr_t *ipcmd_parse(const char *addr, const char *service);


// Current-device attribute queries by unit ID (virtual unit: of its serving
// unit); 0 for ID -1 or a unit without entries.
int unit_is_protect(int id);
int unit_cmddev_attr40(int id);
int unit_cmddev_attr20(int id);
int unit_cmddev_attr10(int id);
int unit_cmddev_attr10_idx(int idx);           // -1 when the unit has no entry

// The unit's descriptor, re-opened through cmddev_reopen when it is closed
// (cmdswitch.cpp).
int64_t unit_cmddev_fd(int id);
