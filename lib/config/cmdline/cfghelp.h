// The help texts of arrcfg: the usage text, the parameter help and the
// example pages of the help topics. The option parser selects what to print
// and applies the common gates (messages on, the program runs as arrcfg);
// the printers write to standard output.
#pragma once

// The help topics of "-h <topic>", in the order they are compared.
constexpr int CFG_HELP_TOPICS = 18;
extern const char *const cfg_help_topic_words[CFG_HELP_TOPICS];

void cfg_help_usage(const char *prog);
void cfg_help_params(const char *prog);
// The example page of topic i of cfg_help_topic_words.
void cfg_help_topic(const char *prog, int topic);
