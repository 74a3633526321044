// IP command-device service (module "klivmc"): this instance lends the
// command devices of its units to other hosts, whose manager instances name
// them as IP command devices and send each SCSI command as an R_SC_COMMAND
// datagram (peer type 6) to this instance's peer endpoint.
//
// The request handler picks the unit that CDB byte 1 names, checks the
// sender (cmr_chksender), runs the command on the unit's command device and
// answers in place with R_SC_COMMAND_ACK (type 14). Only READ(10),
// WRITE(10) and INQUIRY reach a device; every other command is refused with
// a check condition. A READ(10) of an identification block (0xF000..0xFFFF)
// is an attach, a WRITE(10) there a detach; every other READ(10) and
// WRITE(10) goes to this instance's own command block address on the unit.
//
// When the unit's command device is itself an IP command device the command
// is passed on: synchronously (ip_pass_io), or with KLIVM_IPSCPAIO through
// the list of forwarded requests, each answered by its acknowledgement or
// by its timer. A forwarded request carries an opaque handle (cmr_newhdl)
// that is looked up in that list; nothing from the wire is ever taken for an
// address.
//
// Main-loop thread only (dispatcher and timer queue): no locks.
#pragma once
#include <cstdint>

#include "manager/klivmdc.h"

// Status words of an answer (offset 44).
enum : int32_t {
    RSC_ST_GOOD = 0,
    RSC_ST_CHECK = 2,
    RSC_ST_TIMEOUT = 1024,
    RSC_ST_FAILED = 0x30000,
};

// Handlers of peer type 6, run by the dispatcher. The request handler
// returns the datagram rewritten as the answer, or null when the answer
// follows later (a request passed on asynchronously).
slmcmrhdr *cmdr_rsccmdrf(slmcmrhdr *msg, uint64_t hdl, int loopback);
slmcmrhdr *cmdr_rsccmdack(slmcmrhdr *msg, uint64_t hdl, int loopback);
// Timer handler of a forwarded request that got no answer in time; the
// argument is the pending record.
void mon_rsctmo(void *rec);
// Queues the received datagram and sends it on to the IP command device at
// 'to': 0 (the answer follows later), or 0x30000 with body length 0.
int ip_pass_aio(const cfg_saddr_t *to, uint8_t *msg, const char *sender);

// Registers both handlers for type 6 (cmr_entf), the answer to refused
// senders, and the emptying of the forwarded list at endpoint creation.
// Call after cmr_repcre. 0, or -1.
int ipcmdsvc_install();
// Frees every forwarded request without answering (process end, endpoint
// re-creation).
void rscmsg_reset();
// Number of forwarded requests waiting for their answer.
int rscmsg_count();
