// Every hook of the display layer: what a module above it (a command, a
// program) hands in. Each entry says who installs it and what answers while
// nothing has: a view that is not built refuses with -26, never 0.
#pragma once

struct dspopt_t;

// ---- Hooks the layers above install ------------------------------------------

// A module entry: 0, the view's result, or -26 for a command type it does
// not serve.
typedef int (*dsp_module_fn)(const char *cmd_name, dspopt_t *opt);

// The module that the executor runs for the command.
// Installed by: arrguardscan and arrguardshow (commands/display/
// arrguardscan.cpp), with guard_display.
// Default: display_entry (display/dspentry.h), which answers -26 for the
// guard views; null restores it.
void dsp_set_module(dsp_module_fn fn);

// The pair display of a group that display_group runs (vpshow, arrscan -g).
// Installed by: the vpshow command module (commands/display/arrscan.cpp).
// Default: -26.
void dsp_set_group_view(dsp_module_fn fn);

// What the hooks answer now (used by the display layer itself).
int dsp_run_group_view(const char *cmd_name, dspopt_t *opt);
