// arrcfg's driver callbacks: start, option group, execute and finish.
// docs/arrcfg.md.
#pragma once

#include "config/base/cfgstate.h"
#include "platform/excodes.h"

void klivppcfg_start(const char *prog, int *state);
int klivppcfg_option(int count, char **words, int *state);
int klivppcfg_execute(const char *prog, int *state);
// The finish callback: saves the context table and reports the result.
void klivppcfg_finish(const char *prog, int result, int *state);

// The exit status of a run whose input ended while the modify-mode warning
// waited for the command to be entered again (EX_UNCONFIRMED): nothing was
// changed. The finish callback says so.
constexpr int CFG_EXIT_UNCONFIRMED = 2;
static_assert((EX_UNCONFIRMED & 0xFF) == CFG_EXIT_UNCONFIRMED);
// The login of a run: -loginp's handle, -login's words (a new login, not
// the one stored), else the stored logins; for one unit, or every unit at -1.
int cfg_login(const char *prog, ppcfgreq_t &r, int unit);
// The -g run: the command once per member of the group.
int cfg_group_loop(const char *prog, ppcfgreq_t &r);
