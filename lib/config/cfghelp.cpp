// The help texts of arrcfg. The texts themselves come with the program shell
// of the engine; until then every printer prints nothing, and a help option
// still ends the command with 0.
#include "config/cfghelp.h"

const char *const cfg_help_topic_words[CFG_HELP_TOPICS] = {
    "lun", "port", "ldev", "elun", "rcu", "cmd", "grp", "jnl", "pool",
    "reop", "snap", "ppc", "stat", "itar", "lop", "qrm", "db", "sys",
};

void cfg_help_usage(const char *) {}
void cfg_help_params(const char *) {}
void cfg_help_topic(const char *, int) {}
