// The display module's entry and the views that later modules provide.
#include "display/dspentry.h"
#include "display/clifmt.h"
#include "display/dspopt.h"

int display_entry(const char *cmd_name, dspopt_t *opt) {
    dsp_set_cli_mode(((opt->flags & DSPF_CLI) || opt->view == VIEW_SMK) ? 1 : 0);
    switch (opt->cmd_type) {
    case DSP_VPSHOW:
        return display_group(cmd_name, opt);
    case DSP_ARRSCAN:
        if (opt->flags2 & DSPF2_NGUID) return scan_nguid(cmd_name, opt);
        if (opt->copy_kind)
            return dsp_cli_mode() ? scan_port_lrep_cli(cmd_name, opt) : scan_port_lrep(cmd_name, opt);
        return dsp_cli_mode() ? scan_port_kliv_cli(cmd_name, opt) : scan_port_kliv(cmd_name, opt);
    default:
        return -26;
    }
}

namespace {
dsp_module_fn g_group_view = nullptr;
dsp_usage_fn g_find_usage = nullptr;
}  // namespace

void dsp_set_group_view(dsp_module_fn fn) { g_group_view = fn; }
void dsp_set_find_usage(dsp_usage_fn fn) { g_find_usage = fn; }
int dsp_run_group_view(const char *cmd_name, dspopt_t *opt) { return g_group_view ? g_group_view(cmd_name, opt) : -26; }
void dsp_find_usage(const char *prog) {
    if (g_find_usage) g_find_usage(prog);
}
int display_group(const char *cmd_name, dspopt_t *opt) { return dsp_run_group_view(cmd_name, opt); }

// Views not built yet answer -26.
int scan_nguid(const char *, dspopt_t *) { return -26; }
int scan_port_kliv(const char *, dspopt_t *) { return -26; }
int scan_port_lrep(const char *, dspopt_t *) { return -26; }
int scan_port_kliv_cli(const char *, dspopt_t *) { return -26; }
int scan_port_lrep_cli(const char *, dspopt_t *) { return -26; }
int guard_display(const char *, dspopt_t *) { return -26; }
int dspfind_main(const char *, dspopt_t *) { return -26; }
