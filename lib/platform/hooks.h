// Every hook of the platform layer: what the layers above hand in, and the
// seams that tests use. Each entry says who installs it and what holds while
// nobody has; a missing part refuses rather than passing as done.
#pragma once
#include <cstdarg>
#include <cstdint>

struct rep_secure_ops_t;
struct trace_ctl_t;
struct cyclic_ctl_t;

// ---- Hooks the layers above install ------------------------------------------

// The secure channel of the datagram endpoint (udpep.h): DTLS for datagrams
// to configured IP command devices.
// Installed by: dtls_install (manager/dtls_client.cpp), through ipcmd_install.
// Default: none. With KLIVM_ENC_MODE CIPHER a datagram to an IP command device
// is then refused, never sent in the clear (fail closed).
void scmc_set_secure(const rep_secure_ops_t *ops);

// The configured encryption mode (1 = CIPHER) that the endpoint asks.
// Installed by: the configuration database (access/klivmcfg.cpp, cfg_root_init:
// get_enc_mode).
// Default: 0 (PLAIN).
typedef int (*rep_enc_mode_fn)();
void scmc_set_enc_mode_source(rep_enc_mode_fn fn);

// The command time-out of SCSI pass-through, in 10 ms ticks (sctl.h).
// Installed by: the configuration database (access/klivmcfg.cpp: klivgettmout).
// Default: the configuration's default time-out.
typedef int (*sc_tmout_fn)();
void sctl_set_tmout_source(sc_tmout_fn fn);

// The redaction of the command blocks that the IP command-device service
// dumps (the login's secrets and session words blanked).
// Installed by: the configuration database (access/klivmcfg.cpp: cmdblk_redact).
// Default: none; a dump shows the CDB and no data.
typedef void (*sc_block_redact_fn)(const uint8_t *img, int len, uint8_t *out);
void sctl_set_block_redactor(sc_block_redact_fn fn);

// The manager's shutdown: the owners of the channels close their endpoints.
// Installed by: the manager's main loop (manager/klivmloop.cpp).
// Default: nothing to close.
typedef void (*dg_close_fn_t)();
void dg_set_shutdown_hooks(dg_close_fn_t close_peer, dg_close_fn_t close_local);

// What a command's package start asks its manager for: the manager's log
// directory (DG_PATH_MAX bytes) and the trace settings it keeps for commands
// (0, or -1 when the exchange failed), and the user id of the manager that
// answered last (-1 when unknown).
// Installed by: a command's attach to its manager (manager/cmopen.cpp).
// Default: none; dg_init_cmd then fails.
typedef int (*dg_cli_control_fn)(char *logdir, trace_ctl_t *trace, cyclic_ctl_t *cyclic);
typedef int (*dg_manager_uid_fn)();
void dg_set_cli_control(dg_cli_control_fn get, dg_manager_uid_fn manager_uid);

// The log and trace streams' outputs (klivdg.h): the primary hooks take every
// line first; the default hooks take what no file takes. A hook takes one
// NUL-terminated text; non-zero means it took it.
// Installed by: the programs and the command driver (driver/ctlmain.cpp,
// driver/cmdmain.cpp, manager/klivmain.cpp, display/dspexec.cpp, manager/).
// Default: the log or trace file when one is open, else standard error.
typedef int (*log_hook_t)(const char *text);
void dg_set_hooks(log_hook_t log_hook, log_hook_t trace_hook);
void dg_set_default_hooks(log_hook_t log_hook, log_hook_t trace_hook);

// A gate that each log line passes before it is written (klivdg.h): false
// holds the line back. The gate keeps its own count of what it held.
// Installed by: the manager's local channel (manager/klivmc.cpp, cm_lepcre),
// which charges the lines written while it serves an outside sender's
// request to that sender.
// Default: none; every line is written (null restores it).
typedef bool (*log_gate_t)();
void dg_set_log_gate(log_gate_t gate);

// Signal handlers: the first for SIGTERM and SIGINT, the second for SIGILL,
// SIGFPE and SIGSEGV. Installing osd_core_handler sets the core-file switch.
// Installed by: a command's attach (manager/klivmc.cpp, cm_catch_signals) and
// the debug package of the manager (dbgpkg.cpp).
// Default: the default actions (null restores them).
typedef void (*osd_sighandler_t)(int);
void osd_set_signals(osd_sighandler_t term_handler, osd_sighandler_t fault_handler);

// The turn of the main loop that a receiver runs itself when its request
// finds the loop asleep (evhandoff.h): serves the request in the endpoint's
// hand and does what the loop does after each request; the milliseconds the
// main loop may sleep after it (negative: no end). Set before the receiver
// starts.
// Installed by: the manager's main loop (manager/klivmloop.cpp).
// Default: none; every request is handed to the main thread.
struct evh_end_t;
typedef int (*evh_turn_t)();
void evh_set_turn(evh_end_t *e, evh_turn_t turn);

// What the process does when a stop was noted (clk_stop_wake, clock.h): run
// by the clocks' waits and clk_stop_check, in ordinary context. Installing it
// makes every wait of the clocks poll the stop's descriptor too.
// Installed by: a command's attach (manager/klivmc.cpp, cm_catch_signals).
// Default: none; a noted stop is not acted on (null restores it).
void clk_set_stop_hook(void (*hook)());

// ---- Hooks inside the layer ----------------------------------------------------

// Where err_report prints: the log stream's raw writer (log_vprintf_raw).
// Installed by: the log itself (klivdg.cpp) when the process starts, so that
// the error record sits below the log that reports it.
// Default: standard error, each line cut like a log line (null restores it).
typedef int (*err_output_fn)(const char *fmt, va_list ap);
void err_set_output(err_output_fn fn);

// The pending command-log header of the log streams (klivdg.h): the two
// buffers of its lines (header line, "CMDLINE : " line), and a function that
// writes the header line when it is first needed. The header is pending while
// the first character of the header line is not NUL.
// Installed by: the command log (cmdlog.cpp, cmdlog_set_header: the debug
// context's buffers and fill_header).
// Default: none; no header line is written (null buffers restore it; a null
// fill leaves the header line as the owner wrote it).
void dg_set_header_source(const char *header_line, const char *cmdline_line, void (*fill)() = nullptr);

// The parent directory of the debug package's log directory (cmdutil.h).
// Installed by: the debug package (dbgpkg.cpp).
// Default: none (get_mgr_logroot answers null).
typedef const char *(*logdir_source_t)();
void set_mgr_logdir_source(logdir_source_t fn);

// ---- Test seams: nothing installs them outside the tests ------------------------

// The device call of SCSI pass-through: sc_ioctl hands every request to it
// instead of the device (returning as sc_ioctl would, after filling status).
// Default: the device.
typedef int (*sc_device_fn)(int64_t h, int type, void *buf);
void sctl_set_device_hook(sc_device_fn fn);

// The clock of the log rate limits (LogLimit, loglimit.h), in milliseconds.
// Default: the monotonic clock (null restores it).
void loglimit_set_clock(int64_t (*now_ms)());

// Also test seams, declared beside what they replace (switches and
// records, not functions handed in): ipv6_reset and ipv6_set_linked
// (ipv6.h, the resolver's probed functions), clk_use_page and clk_drive_self (clock.h,
// the test clock of the process itself), KLIVM_TEST_CLOCK (clock.h, the clocks of a
// test build), KLIVM_TEST_PAUSE (pathtrust.cpp, in a test build the pause of a
// rename between its checks and the rename itself) and child_fake_t (childrun.h: while one lives no program is
// started; each start is recorded and answered with canned output and
// status, a program it has no answer for fails to start).
