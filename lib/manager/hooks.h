// Every hook of the manager layer: what its modules hand one another where a
// lower one needs a higher one, and the seams that tests use. (What the
// manager installs in the layers below is listed there: platform/hooks.h,
// access/hooks.h.) Each entry says who installs it and what holds while
// nobody has.
#pragma once
#include <cstdint>

struct pprc_cmd_t;
struct cfg_saddr_t;
struct slmcmrhdr;

// ---- Hooks inside the layer ----------------------------------------------------

// The pair monitor's reading of a pair-status request, which the array
// requests (klivmlcmd.cpp) ask too, is the access layer's hook
// (klivwrrd_set_grptoppst, access/hooks.h), set by the pair monitor's start.

// The number of monitored volumes still waiting for their device file to be
// registered (the debug control's manager flags).
// Installed by: the pair monitor's start (klivmpoll.cpp).
// Default: none waiting.
typedef int (*dgctl_rest_fn_t)();
void dgctl_set_rest_source(dgctl_rest_fn_t fn);

// What shutdown, detach and the simulated I/O error need of the block I/O:
// releasing every unit's floating command block address, and the
// simulated-EIO switch.
// Installed by: the manager's start (klivmloop.cpp: release_all_lba, sc_set_eio).
// Default: nothing to do.
typedef int (*dgctl_release_fn_t)();
typedef int (*dgctl_eio_fn_t)(int value);
void dgctl_set_io_hooks(dgctl_release_fn_t release_all, dgctl_eio_fn_t set_eio);

// The secure channel's count of an error on the DTLS session of an address
// (address length 16 for IPv4, 28 for IPv6).
// Installed by: dtls_install (dtls_client.cpp).
// Default: nothing counted.
typedef void (*ipsc_report_error_fn)(const cfg_saddr_t *addr, int addrlen);
void ipsc_set_report_error(ipsc_report_error_fn fn);

// The peer channel's services of the IP command-device service (ipcmdsvc.cpp),
// which sits above the channel (klivmdc.cpp), each installed by the service's
// start (ipcmdsvc_install):

// The empty of the service's list of forwarded requests when the endpoint is
// created.
// Installed by: ipcmdsvc_install (ipcmdsvc.cpp: reset_hook).
// Default: nothing to empty.
void cmr_set_rscmsg_reset(void (*reset)());

// The answer to a sender refused for R_SC_COMMAND (with cmr_chksender's sense
// record), sent to the datagram's real source; the third argument is 1 when
// the refusal is due for a log line (one per address and minute).
// Installed by: ipcmdsvc_install (ipcmdsvc.cpp: refuse_sender).
// Default: the datagram is dropped.
void cmr_set_screfuse(slmcmrhdr *(*handler)(slmcmrhdr *msg, uint64_t hdl, int log_due));

// Whether an R_SC_COMMAND_ACK from a host outside the configured and allowed
// ones comes from a known IP command device.
// Installed by: ipcmdsvc_install (ipcmdsvc.cpp: ack_from_known).
// Default: never taken.
void cmr_set_ackfrom(int (*known)(const cfg_saddr_t *src));

// The channel's other settings that modules above hand it are values, not
// hooks: cmr_set_ipcmd_rep (the IP client's endpoint, closed with the peer
// endpoint) and cmr_set_noentry_hang (klivmdc.h).

// ---- Test seams: nothing installs them outside the tests ------------------------

// Clocks in 10 ms ticks for the timer queue (timer.cpp) and the peer request
// queue (klivmpeer.cpp), and in seconds for the DTLS sessions' last use
// (dtls_session.cpp). Default: the process's clocks (platform/clock.h; a test
// that runs the manager as a process drives those instead). Null restores it.
void tm_set_test_clock(int (*now_ticks)());
void klivm_rq_set_test_clock(int (*now_ticks)());
typedef int64_t (*dtls_clock_fn)();
void dtls_set_clock(dtls_clock_fn fn);
