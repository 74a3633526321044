// Debug package: the log and trace files of every process.
//
// The manager daemon (dg_init_mgr) makes a fresh per-host log directory,
// opens klivm_log.txt and its trace file and takes its trace control from the
// environment. A client attached to the manager (dg_init_cmd) asks the
// manager for its log directory and the trace settings it keeps for commands;
// the command's trace file lands in the manager's log directory and is opened
// by the first trace line. klivm_sighandler ends the manager; dg_exit closes
// the files. klivm_sighandler logs and closes files, so it is not itself a
// signal handler: the handler notes the signal and the main loop calls it.
#pragma once
#include "platform/hooks.h"
#include <cstdint>

#include "platform/bfile.h"
#include "platform/klivdg.h"

// The debug context, one per process.
struct dg_ctx_t {
    char logdir[DG_PATH_MAX];       // the manager's per-host log directory
    trace_ctl_t cli_trace;          // the trace control the manager hands to commands
    cyclic_ctl_t cli_cyclic;        // offset and size limit of the commands' trace files
    char header[DG_HEADER_MAX];     // pending command-log header line
    char cmdline[DG_CMDLINE_MAX];   // pending "CMDLINE : " line
};

dg_ctx_t *dg_ctx();

// Manager flag word bits (also reported in the debug control reply).
enum : uint32_t {
    DG_MGRF_PROTECT = 0x1,
    DG_MGRF_DEVREG = 0x2,
    DG_MGRF_CAPLUNM = 0x10000,      // configuration engine enabled
    DG_MGRF_CMDATTR = 0x80000000u,  // a unit's command device has attribute bit 0x10
};

constexpr int DG_FCTBL_COUNT = 5;   // Fibre address conversion tables 0..4

int dg_init_mgr();
int dg_init_cmd();
int dg_exit();
void klivm_sighandler(int sig);

// Process-wide values of the package.
int dg_promode();                 // protection-mode switch (KLIVMPROMOD)
int dg_get_fctbl();               // Fibre table number; -1 in a client until known
void dg_set_fctbl(int n);
uint32_t dg_mgr_flags();          // manager flag word
void dg_set_mgr_flags(uint32_t bits);  // ORs bits in
int dg_shutting_down();
const char *dg_log_path();        // the log file path of the package start
cyclic_ctl_t *dg_trace_cyclic();  // the trace file's cyclic state



// The maintenance warning printed when trace variables are set.
void dg_print_warning();

// Test seam: the size at which the manager log without KLIVM_LOGSZ is
// rotated (0: the default, 16 MB).
void dg_set_log_rotate(uint64_t bytes);
