// The manager's handlers of local requests that run on its main loop: the
// array request (type 5, L_CMD) and the configuration lookups (type 7,
// L_RDCFG; type 2, L_QRY2). Each takes the received message and its selector
// and returns the message as the immediate reply, or null when it answered
// itself (cm_rspsnd) in one or several messages.
#pragma once
#include "manager/hooks.h"
#include <cstdint>

#include "access/hooks.h"

#include "manager/klivmc.h"

struct pprc_cmd_t;

cm_msghdr_t *klivm_l_cmd(cm_msghdr_t *msg, int sel);
cm_msghdr_t *klivm_l_rdcfg(cm_msghdr_t *msg, int sel);
cm_msghdr_t *klivm_l_qry2(cm_msghdr_t *msg, int sel);


// Verdict bytes of the monitor: MON_VERDICT_PROTECT, MON_VERDICT_NOUNIT
// (access/hooks.h).

// Additions to a reply's context: the request's parameters (saved, the
// first 80 context bytes) are put back, the additions made, and the reply's
// parameters restored except the monitor's verdict byte.
enum : unsigned {
    A_SERIAL = 1,      // serial stamp
    A_MONITOR = 2,     // the monitor's verdict
    A_RAIDVER = 4,     // type code and micro version at block 434..435
    A_MAXJNLG = 8,     // largest journal number at block 504..505
    A_LIMIT2 = 16,     // second limit at block 504..505
    A_UNITBYTES = 32,  // MU counts and array type at 240..242
};
void klivm_annotate(pprc_cmd_t *c, const uint8_t *saved, unsigned adds);

struct rdcfg_msg_t;
// The row fields of one device (key: the configuration's own name; list: its
// LDEV list) in an L_RDCFG reply.
void klivm_rdcfg_row(rdcfg_msg_t *m, const char *key, wire_cref list);
