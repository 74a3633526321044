// The console main that every client program shares: the command-log hooks,
// the socket layer, the driver with the program's four callbacks, and the
// closing of what the run opened. Returns the exit code (the low eight bits
// of the result) for the program's main to return.
#pragma once
#include "driver/ctlmain.h"

int cmd_main(int argc, char **argv, const ctl_ops_t *ops);
// The main of a windowed build: the same with the windowed driver
// (ctlmain_gui). Its program also installs the windowed password query
// (requests/hooks.h: auth_set_password_query(qry_usr_password_gui)).
int cmd_main_gui(int argc, char **argv, const ctl_ops_t *ops);
