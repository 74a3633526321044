// The manager's handlers of local requests that run on its main loop: the
// array request (type 5, L_CMD) and the configuration lookups (type 7,
// L_RDCFG; type 2, L_QRY2). Each takes the received message and its selector
// and returns the message as the immediate reply, or null when it answered
// itself (cm_rspsnd) in one or several messages.
#pragma once
#include "manager/klivmc.h"

struct pprc_cmd_t;

cm_msghdr_t *klivm_l_cmd(cm_msghdr_t *msg, int sel);
cm_msghdr_t *klivm_l_rdcfg(cm_msghdr_t *msg, int sel);
cm_msghdr_t *klivm_l_qry2(cm_msghdr_t *msg, int sel);

// The pair monitor's reading of a pair-status request: fills the monitor's
// data of the volume into the context and sets the verdict byte (0 normal,
// 213 protection mode applies, 219 no such unit for the monitor). Until a
// monitor installs its own, the verdict is 0. Null restores that.
typedef int (*klivm_grptoppst_fn)(pprc_cmd_t *c);
void klivm_set_grptoppst(klivm_grptoppst_fn fn);

// Verdict bytes of the monitor.
enum : int { MON_VERDICT_PROTECT = 213, MON_VERDICT_NOUNIT = 219 };
