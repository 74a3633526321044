// Device resolution through LDEV mapping: setldevdata completes every device
// of the configuration with what its array knows (unit, port, target ID and
// LUN of a device given by serial# and LDEV#, its alternate serial#/LDEV#
// pair, and the GETLDEV data of its volume); cfg_map_altldev lets a request
// that names an alternate pair reach the device's own pair.
#pragma once
#include <cstdint>

struct cfg_dev_t;
struct pprc_cmd_t;

constexpr int LDEV_ARRAYDATA_COPY = 479;   // GETLDEV reply bytes kept with a device

int setldevdata(int ring);
cfg_dev_t *setldevdata_cached(int serial, int ldev);
int cfg_map_altldev(pprc_cmd_t *c);
// 1 when the unit reads LDEV mappings with LDEV_MAP_ALL_LN (219), 0 for the
// earlier form (213).
int ldevmap_current_form(int raidtype, int gen);
