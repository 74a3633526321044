// The -p parameters of arrcfg: the keyword table. Most keywords are rows of
// a kind (a number in a range, a word of a list, a text of a length, a bare
// flag) stored into a field of the request record; the others have a handler
// of their own (config/params/params_port.h, params_ldev.h, params_misc.h). Every row names
// the given bit it sets.
#pragma once
#include <cstddef>

#include "config/params/params_row.h"

namespace cfgp {

// The row of a keyword: the table's word, else the -pbit and -pspd families;
// null for an unknown keyword.
const param_t *find_param(const char *kw);
// Every row, for tests.
const param_t *params(size_t *count);

}  // namespace cfgp

// One -p group (words[1] is "p<keyword>"): its row checks the arguments and
// fills the run's request record.
void cfg_param_group(const char *prog, int count, char **words);
