// What the tiering views of pools print beside their handlers
// (config/handlers/pool.cpp).
#pragma once
#include "requests/cfgreq.h"

// The MM and MC(h) columns of the tiering reply in cb->reply. 0.
int cfg_print_tiering_monitor_cols(const cfg_cmdblk_t *cb);
// "R" when prefix is 1, then "CM" for monitor mode 1 and "PM" otherwise, in
// a static buffer that the next call overwrites.
const char *tiering_monitor_mode_word(int prefix, int mode);
