// The display module's entry and the pair display's seam.
#include "display/dspentry.h"
#include "display/clifmt.h"
#include "display/dspopt.h"
#include "platform/excodes.h"

int display_entry(const char *cmd_name, dspopt_t *opt) {
    // The mode is set before the dispatch because the switch below reads it back to choose a
    // layout. VIEW_SMK takes the -CLI form even without DSPF_CLI.
    dsp_set_cli_mode(((opt->flags & DSPF_CLI) || opt->view == VIEW_SMK) ? 1 : 0);
    switch (opt->cmd_type) {
    case DSP_VPSHOW:
        return display_group(cmd_name, opt);
    case DSP_ARRSCAN:
        // The NGUID lookup is tested first, so copy_kind and the -CLI form have no influence on
        // it.
        if (opt->flags2 & DSPF2_NGUID) return scan_nguid(cmd_name, opt);
        if (opt->copy_kind)
            return dsp_cli_mode() ? scan_port_lrep_cli(cmd_name, opt) : scan_port_lrep(cmd_name, opt);
        return dsp_cli_mode() ? scan_port_kliv_cli(cmd_name, opt) : scan_port_kliv(cmd_name, opt);
    default:
        return EX_UNWCMD;
    }
}

namespace {
// While this is null, dsp_run_group_view answers EX_UNWCMD, so the view must be set before vpshow
// can print.
dsp_module_fn g_group_view = nullptr;
}  // namespace

void dsp_set_group_view(dsp_module_fn fn) { g_group_view = fn; }
int dsp_run_group_view(const char *cmd_name, dspopt_t *opt) {
    return g_group_view ? g_group_view(cmd_name, opt) : EX_UNWCMD;
}
int display_group(const char *cmd_name, dspopt_t *opt) { return dsp_run_group_view(cmd_name, opt); }
