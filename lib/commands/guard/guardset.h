// The guard set of arrguardset: for every device of the option record's
// group (or its one device), read the volume's LDEV and guard data and write
// the guard attributes the options name, or change a thin-provisioned
// volume's capacity. The devices are changed one by one without rollback: a
// failure leaves the devices before it changed and those after it untouched.
#pragma once

struct pairopt_t;

// Command type 4 (arrguardset): 0, or the first failure: -29 a device
// without an LDEV, -43 a volume the user may not change, -34 a capacity
// change of a volume that is not thin-provisioned, -12 a block check
// without a block size, -48 a guarding flag under retention, or a request's
// result. Any other command type: -26.
int guard_set(const char *cmd_name, pairopt_t *opt);
int guard_set_group(const char *cmd_name, pairopt_t *opt);
