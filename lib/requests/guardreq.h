// Volume guard data: GETHARDDATA (204) reads a volume's guarding and
// validation settings into its pair volume record (a device of a group, or
// a volume given by address), SETHARDDATA (203) writes new settings for a
// device of a group, each setting from the option record when its option
// was given, else from the device's current guard data. Both go to the
// local manager (L_CMD); error texts go to the log.
#pragma once
#include <cstdint>

#include "platform/wireblock.h"

struct grpctx_t;
struct pairvol_t;

// 0, or the negative result of the exchange (the record keeps its guard
// data; the scan form's tag is 0 once the request is built).
int req_getharddata(grpctx_t *ctx, int i);
int req_getharddata_scan(pairvol_t *pv, int port, int target, int lun, int mu, int flags, int ldev, int unit,
                         const char *cmd_name);
// 0 (also with POPT_NOSEND, nothing sent), -12 (a block check without a
// block size), -48 (a guarding flag under retention would be cleared), or
// the negative result of the exchange.
int req_setharddata(grpctx_t *ctx, int i);

// The guard fields of a GETHARDDATA reply (the 512-byte command block)
// into pv, with the serial number and the three names.
void guard_take_reply(pairvol_t *pv, wire_cref reply);
