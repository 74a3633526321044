// The lookups of arrcfg's validation: names the user gives turned into the
// numbers the array works with (pool, host group, iSCSI name, an LDEV's LUN,
// its concatenation members or its external group), and free numbers found
// (pool ID, host group, LUN); the walkers of the device lists of the group
// mode and of the resource-group list. Each lookup reads with its own
// command block on the run's record and changes the record only where it
// says so. docs/arrcfg.md ("Lookups").
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"
#include "requests/devlist.h"

// Pool IDs are looked at up to this many (the array's own count is held to it).
constexpr int CFG_POOL_IDS_MAX = 128;

// The first pool ID without a pool; -64 when none is free.
int find_free_pool_id(const char *prog, ppcfgreq_t *r);
// With a name: the ID of the pool of exactly that name (-51 when none);
// without one (null): as find_free_pool_id.
int scan_pool_ids(const char *prog, ppcfgreq_t *r, const char *name);
// The ID of the named pool; -51 for an empty name or a name not found.
int find_pool_id_by_name(const char *prog, ppcfgreq_t *r, const char *name);
// The first free host-group number of the record's port that the user may
// use; -64 at the record's host-group limit.
int find_free_hgrp_id(const char *prog, ppcfgreq_t *r);
// The first free LUN of the record's port and host group; -64 at the unit's
// LUN limit.
int find_free_lun(const char *prog, ppcfgreq_t *r);
// The LUN under which the record's LDEV is mapped on the record's port and
// host group; -51 when it is not; -55 outside the user's resource groups.
int find_lun_of_ldev(const char *prog, ppcfgreq_t *r);
// One LDEV heading a concatenated volume becomes its members (head first)
// in ldev_list and ldev_count; 0, or -29 without an LDEV.
int expand_concat_ldevs(const char *prog, ppcfgreq_t *r);
// The number of the host group of that name on the record's port; -51.
int find_hgrp_id_by_name(const char *prog, ppcfgreq_t *r, const char *name);
// The pseudo WWN of the record's iSCSI name and address into wwn: 0; -46
// without the IPv6 functions; -51 when the port is not iSCSI or the array
// gives no WWN.
int iscsi_name_to_wwn(const char *prog, ppcfgreq_t *r);
// The external group of the record's LDEV into gno and sgno: 0; -51 when
// the LDEV is not external; -55 outside the user's resource groups.
int get_egrp_of_ldev(const char *prog, ppcfgreq_t *r);

// ---- Device-list walkers ----
// Group kinds of -g: -gldevgrp 1, -grsgrp 2, -gldevlist 3.
enum : int { CFG_GRP_LDEVGRP = 1, CFG_GRP_RSGRP = 2, CFG_GRP_LDEVLIST = 3 };
// The device list of a group (heap, the caller frees it with
// free_group_device_list): the members of the device group 'name' (kind 1)
// or the LDEV list of list_kind (kind 3); none for any other kind. A failed
// read leaves its result in r->grp_error.
cfg_devlist_ent_t *get_group_device_list(const char *prog, int unit, int grp_kind, int list_kind, const char *name,
                                         ppcfgreq_t *r);
void free_group_device_list(cfg_devlist_ent_t *list);
// The entry after prev (the first with none), past deleted entries; null at
// the end.
const cfg_devlist_ent_t *next_group_device(const cfg_devlist_ent_t *list, int grp_kind,
                                           const cfg_devlist_ent_t *prev);
// The LDEV (kinds 1, 4), LUN and port value (kinds 1, 4 with a path) and ID
// (kinds 0, 4, 5, 6) of an entry; -1 otherwise.
int group_device_ldev(const cfg_devlist_ent_t *list, int unit, const cfg_devlist_ent_t *e);
int group_device_lun(const cfg_devlist_ent_t *list, int unit, const cfg_devlist_ent_t *e);
int group_device_port(const cfg_devlist_ent_t *list, int unit, const cfg_devlist_ent_t *e);
int group_device_id(const cfg_devlist_ent_t *list, int unit, const cfg_devlist_ent_t *e);
// The ID of the resource group of that name on the unit; -1 when the list
// cannot be read or the name is not in it.
int find_rsgrp_id_by_name(const char *prog, int unit, const char *name, ppcfgreq_t *r);
