// The pair-operation module: the entry that every pair-changing command
// ends in, its check-and-execute handlers (create and resync, split,
// delete, the local-copy splits), the consistency queue commission of the
// splits and deletes of CTQM groups, and the wait for the new state.
//
// Every handler reads the group of the option record (l_rdcfg), reads both
// volumes of each device, refuses the first device whose states do not
// allow the operation (one log line, "[<cmd>] ..."), sends the pair
// requests, and for the splits and deletes waits until the volumes changed.
// Requests sent for earlier devices stay sent.
#pragma once
#include <cstdint>

#include "requests/popcode.h"

struct grpctx_t;
struct pairopt_t;

// Dispatches on opt->op_code by its row (pairop_row_of): 0 or a negative
// result code (-26 for a code without a row, -2 for -iomd with a code that
// does not take it).
int exec_pair_operation(const char *cmd, pairopt_t *opt);

typedef int (*pairop_handler_fn)(const char *cmd, pairopt_t *opt);

// What -iomd makes of a code: nothing, the split with a forced I/O mode
// (exec_pair_split_iomode) in place of the row's handler, or a refusal.
enum class pairop_iomd_t : uint8_t { ignored, split, refused };

// A row of the dispatch: the code, its handler, what -iomd makes of it.
struct pairop_row_t {
    pop_code_t code;
    pairop_handler_fn handler;
    pairop_iomd_t iomd;
};

// The row of a code, or none.
const pairop_row_t *pairop_row_of(pop_code_t code);

// The handlers, each (command name, option record) -> 0 or a result code.
int exec_pair_create_resync(const char *cmd, pairopt_t *opt);
int exec_pair_create_cascade(const char *cmd, pairopt_t *opt);
int exec_pair_resync_cascade(const char *cmd, pairopt_t *opt);
int exec_pair_split(const char *cmd, pairopt_t *opt);
int exec_pair_split_cascade(const char *cmd, pairopt_t *opt);
int exec_pair_split_iomode(const char *cmd, pairopt_t *opt);
int exec_pair_delete(const char *cmd, pairopt_t *opt);
int exec_pair_delete_cascade(const char *cmd, pairopt_t *opt);
int pairop_esusp_split(const char *cmd, pairopt_t *opt);
int pairop_lrep_split(const char *cmd, pairopt_t *opt);
int pairop_lrep_split_casc(const char *cmd, pairopt_t *opt);

// Waits until every device's status class on the side of g's side mark is
// a or b: 0, -22 when a device fell into PSUE or PDUB, -23 at the record's
// time-out, or a status request's result.
int wait_pair_transition(grpctx_t *g, int a, int b);
int wait_pair_state(grpctx_t *g, int a);
