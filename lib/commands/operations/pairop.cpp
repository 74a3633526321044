// The pair-operation module's entry: the handler of each operation code.
#include "commands/operations/pairop.h"

#include <cstdio>

#include "commands/operations/ppcmdopt.h"
#include "driver/ctlmain.h"
#include "platform/excodes.h"
#include "requests/pairopt.h"

namespace {

using iomd = pairop_iomd_t;

// Every code with a handler; every other code is refused with -26.
constexpr pairop_row_t kRows[] = {
    {POP_CREATE, exec_pair_create_resync, iomd::ignored},
    {POP_CREATE_NOCOPY, exec_pair_create_resync, iomd::ignored},
    {POP_CREATE_NOCSUS, exec_pair_create_resync, iomd::ignored},
    {POP_RESYNC, exec_pair_create_resync, iomd::ignored},
    {POP_RESYNC_SWAPP, exec_pair_create_resync, iomd::ignored},
    {POP_RESYNC_SWAPS, exec_pair_create_resync, iomd::ignored},
    {POP_SPLIT_FORCED, exec_pair_split, iomd::split},
    {POP_SPLIT, exec_pair_split, iomd::split},
    {POP_SPLIT_RW, exec_pair_split, iomd::split},
    {POP_SPLIT_PT, exec_pair_split, iomd::split},
    {POP_SPLIT_RP, exec_pair_split, iomd::split},
    {POP_SPLIT_RS, exec_pair_split, iomd::split},
    {POP_SPLIT_RB, exec_pair_split, iomd::split},
    {POP_SPLIT_RW_FORCED, exec_pair_split, iomd::split},
    {POP_DELETE, exec_pair_delete, iomd::refused},
    {POP_DELETE_SVOL, exec_pair_delete, iomd::refused},
    {POP_ESUSP, pairop_esusp_split, iomd::ignored},
    {POP_COPY_SPLIT, pairop_lrep_split, iomd::ignored},
    {POP_CASC_CREATE, exec_pair_create_cascade, iomd::ignored},
    {POP_CASC_CREATE_NOCOPY, exec_pair_create_cascade, iomd::ignored},
    {POP_CASC_CREATE_NOCSUS, exec_pair_create_cascade, iomd::ignored},
    {POP_CASC_RESYNC, exec_pair_resync_cascade, iomd::ignored},
    {POP_CASC_RESYNC_SWAPS, exec_pair_resync_cascade, iomd::ignored},
    {POP_CASC_SPLIT_FORCED, exec_pair_split_cascade, iomd::refused},
    {POP_CASC_SPLIT, exec_pair_split_cascade, iomd::refused},
    {POP_CASC_SPLIT_RW, exec_pair_split_cascade, iomd::refused},
    {POP_CASC_SPLIT_RS, exec_pair_split_cascade, iomd::refused},
    {POP_CASC_SPLIT_RB, exec_pair_split_cascade, iomd::refused},
    {POP_CASC_SPLIT_RW_FORCED, exec_pair_split_cascade, iomd::refused},
    {POP_CASC_DELETE, exec_pair_delete_cascade, iomd::refused},
    {POP_CASC_DELETE_SVOL, exec_pair_delete_cascade, iomd::refused},
    {POP_CASC_COPY_SPLIT, pairop_lrep_split_casc, iomd::ignored},
};

}  // namespace

// Searches the table from the top and hands out a pointer into it, which stays valid for the life
// of the program because the table is a constant with static storage. Null is the sign that a code
// has no handler, so callers must test for it before they use the row.
const pairop_row_t *pairop_row_of(pop_code_t code) {
    for (const pairop_row_t &r : kRows)
        if (r.code == code) return &r;
    return nullptr;
}

// Looks the code up first, so an unknown code is refused before -iomd is considered. After that
// the row alone decides which function runs.
int exec_pair_operation(const char *cmd, pairopt_t *opt) {
    const pairop_row_t *row = pairop_row_of(opt->op_code);
    if (!row) return EX_UNWCMD;
    if (opt->flags2 & POPT2_IOMD) {
        // With -iomd, POP_SPLIT leaves its own handler out and runs exec_pair_split_iomode,
        // POP_DELETE prints the message and returns EX_REQARG, and POP_RESYNC matches neither test
        // and goes on to exec_pair_create_resync. A new row in the table therefore has to choose
        // its iomd value with care, since ignored lets the option pass without a message.
        if (row->iomd == iomd::split) return exec_pair_split_iomode(cmd, opt);
        if (row->iomd == iomd::refused) {
            ctl_say(stderr, "%s: -iomd <mode> can be used with -g <group> and/or -d options\n", cmd);
            return EX_REQARG;
        }
    }
    return row->handler(cmd, opt);
}
