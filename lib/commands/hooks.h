// Every hook of the command layer: what a module above it (a command
// program) hands in. Each entry says who installs it and what answers while
// nothing has: a sequence that is not built refuses with -26, never 0.
#pragma once

struct evtopt_t;

// ---- Hooks the layers above install ------------------------------------------

// A sequence of the event front end: 0 or its outcome, or a negative result
// code.
typedef int (*evt_sequence_fn)(const char *prog, evtopt_t *opt);

// The takeover sequence (the takeover command) that the executor runs.
// Installed by: the vpwatch program (evt_takeover, commands/events/evtopt.h).
// Default: -26 (the command answers "not built"); null restores it.
void evt_set_takeover(evt_sequence_fn fn);

struct pairopt_t;

// The guard set branch of the pair operation front end, which only the
// arrguardset command takes: its -v options, the option checks of the
// execute step before the manager is asked, the capabilities it needs, the
// array checks with the size warning and the guard set operation, and its
// usage lines (those of the command, and those of -hv).
// Installed by: the arrguardset program (guard_set_ops, commands/guard/guardopt.h).
// Default: every -v option and the operation answer -26; no capability, no
// check, no usage line. A null table restores the default.
struct ppcmd_guard_ops_t {
    int (*option)(const char *prog, int count, char **words);   // 0 or the option's code (its message printed)
    int (*check)(const char *prog, pairopt_t *opt);
    void (*caps)(const pairopt_t *opt, int *first, int *second);   // -1: none
    int (*run)(const char *prog, pairopt_t *opt, int *state);
    void (*usage)(const char *prog);
    void (*guard_usage)(const char *prog);
};
void ppcmd_set_guard(const ppcmd_guard_ops_t *ops);
const ppcmd_guard_ops_t *ppcmd_guard();
