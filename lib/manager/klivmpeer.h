// Requests for the remote side of a group: the peer request queue that keeps
// every forwarded client request (R_CMD, L_RRDCFG, L_RQRY) until its peer
// answers or its hosts run out, the scan that re-sends timed-out entries to
// the next host, and the peer handlers of types 2 (R_QRY2), 3 (R_CMD) and 4
// (R_RDCFG) with their acknowledgement handlers.
//
// Main-loop thread only: no lock.
#pragma once
#include "manager/hooks.h"
#include <cstdint>

#include "manager/klivmc.h"
#include "manager/klivmdc.h"

// Local handlers: type 6 (R_CMD), type 8 (L_RRDCFG), type 4 (L_RQRY). Each
// returns the message as the immediate reply or null when it is answered
// later.
cm_msghdr_t *klivm_r_cmd(cm_msghdr_t *msg, int sel);
cm_msghdr_t *klivm_l_rrdcfg(cm_msghdr_t *msg, int sel);
cm_msghdr_t *klivm_l_rqry(cm_msghdr_t *msg, int sel);

// Peer handlers.
slmcmrhdr *klivm_r_qry2_req(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *klivm_r_qry2_ack(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *klivm_r_cmd_req(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *klivm_r_cmd_ack(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *klivm_r_rdcfg_req(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *klivm_r_rdcfg_ack(slmcmrhdr *msg, uint64_t hdl, int loopback);
// Registers the six peer handlers (types 2, 3, 4).
void klivm_peer_register();

// The scan of the queue, once per main-loop turn: -1 when the queue is
// empty, else the ticks until the first entry's time-out (2 when due).
int klivremscan();
// Makes the queue empty (start-up).
void klivm_rq_init();
// Entries in the queue, for tests.
int klivm_rq_count();


