// The pair-operation module's entry: the handler of each operation code.
#include "commands/operations/pairop.h"

#include <cstdio>

#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "platform/excodes.h"
#include "requests/pairopt.h"

namespace {

typedef int (*pairop_handler_fn)(const char *cmd, pairopt_t *opt);

pairop_handler_fn handler_of(int code) {
    switch (code) {
    case 1: case 2: case 24: case 3: case 14: case 15: return exec_pair_create_resync;
    case 5: case 6: case 7: case 13: case 16: case 17: case 23: case 25: return exec_pair_split;
    case 8: case 9: return exec_pair_delete;
    case 11: return pairop_esusp_split;
    case 12: return pairop_lrep_split;
    case 101: case 102: case 124: return exec_pair_create_cascade;
    case 103: case 115: return exec_pair_resync_cascade;
    case 105: case 106: case 107: case 117: case 123: case 125: return exec_pair_split_cascade;
    case 108: case 109: return exec_pair_delete_cascade;
    case 112: return pairop_lrep_split_casc;
    default: return nullptr;
    }
}

bool iomd_split(int code) {
    switch (code) {
    case 5: case 6: case 7: case 13: case 16: case 17: case 23: case 25: return true;
    default: return false;
    }
}

bool iomd_refused(int code) {
    switch (code) {
    case 8: case 9: case 105: case 106: case 107: case 117: case 123: case 125: case 108: case 109: return true;
    default: return false;
    }
}

}  // namespace

int exec_pair_operation(const char *cmd, pairopt_t *opt) {
    const int code = opt->op_code;
    if (opt->flags2 & POPT2_IOMD) {
        if (iomd_split(code)) return exec_pair_split_iomode(cmd, opt);
        if (iomd_refused(code)) {
            ctl_say(stderr, "%s: -iomd <mode> can be used with -g <group> and/or -d options\n", cmd);
            return EX_REQARG;
        }
    }
    pairop_handler_fn h = handler_of(code);
    return h ? h(cmd, opt) : EX_UNWCMD;
}
