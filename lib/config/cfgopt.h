// arrcfg's driver callbacks: start, option group and execute. The finish
// callback is report_exit_code until the engine's own report is there.
// docs/arrcfg.md.
#pragma once

#include "config/cfgstate.h"

void klivppcfg_start(const char *prog, int *state);
int klivppcfg_option(int count, char **words, int *state);
int klivppcfg_execute(const char *prog, int *state);
