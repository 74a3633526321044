// The exit-code reporter: the finish callback that reports a command's result
// from the suite's code table (platform/excodes.h). Its two tables, the name
// of a code and its cause and action advice, have EX_TABLE_SIZE rows indexed
// by the negated result: row 0 and the rows past the last code hold the
// unknown-error entry; a result below -127 is reported as that entry too.
#pragma once
#include <cstdint>

#include "platform/excodes.h"

// The row of a result (0 for the unknown error).
int ex_row(int result);
// The name line and the advice lines of a row (the advice may hold one "%s"
// for the manager's log root: see ex_advice_has_logroot).
const char *ex_name(int row);
const char *ex_advice(int row);
bool ex_advice_has_logroot(int row);

// Finish callback of the client programs: logs the end of the command and,
// for a negative result, its name and advice; tells the user on standard
// error while messages are on.
void report_exit_code(const char *prog, int result, int *state);
// The same with the generation of a context table in the lines of a known
// code ("<prog>_#<generation>"); -1 for none.
void report_exit_code_gen(const char *prog, int result, int32_t generation);
