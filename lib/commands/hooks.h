// Every hook of the command layer: what a module above it (a command
// program) hands in. Each entry says who installs it and what answers while
// nothing has: a sequence that is not built refuses with -26, never 0.
#pragma once

struct evtopt_t;

// A sequence of the event front end: 0 or its outcome, or a negative result
// code.
typedef int (*evt_sequence_fn)(const char *prog, evtopt_t *opt);

// The takeover sequence (the takeover command) and the takeoff sequence (the
// takeover command's swap-back form) that the executor runs.
// Installed by: the takeover module, when it is built.
// Default: -26 (the command answers "not built"); null restores it.
void evt_set_takeover(evt_sequence_fn fn);
void evt_set_takeoff(evt_sequence_fn fn);
