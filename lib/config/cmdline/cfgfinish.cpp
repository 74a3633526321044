// arrcfg's finish callback: the context table is saved, then the result is
// reported; a rejected order is explained by its sense data and the array's
// text of its SSB codes.
#include <cstdio>
#include <cstring>

#include "config/cmdline/cfgopt.h"
#include "config/cmdline/ctxtbl.h"
#include "driver/ctlmain.h"
#include "driver/exitcode.h"
#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/klivdg.h"
#include "platform/sklivfl.h"
#include "requests/lasterr.h"

namespace {

constexpr const char *MSG_UNCONFIRMED =
    "the input ended at the modify-mode warning: nothing was changed (enter the command again to confirm it, "
    "or add '-nowarning' in scripts)";

// The sense data of a rejected order, and the array's explanation.
void explain_rejection(const char *prog) {
    const cm_rejinfo_t *rej = cm_rejection();
    if (!rej || !rej->valid) return;
    if (rej->ssb1 == 0 && rej->ssb2 == 0) {
        ctl_say(stderr, "It was rejected due to SKEY=0x%02X, ASC=0x%02X, ASCQ=0x%02X, SSB=Unknown on Serial#(%d)\n",
                rej->skey, rej->asc, rej->ascq, rej->serial);
        return;
    }
    ctl_say(stderr, "It was rejected due to SKEY=0x%02X, ASC=0x%02X, ASCQ=0x%02X, SSB=0x%04X,0x%04X on Serial#(%d)\n",
            rej->skey, rej->asc, rej->ascq, rej->ssb1, rej->ssb2, rej->serial);
    const char *text = req_get_usr_auth_getlasterr_ssbmsg(prog, cfg_req().unit_id, rej->ssb1, rej->ssb2);
    if (text) ctl_say(stderr, "CAUSE : %s\n", text);
}

}  // namespace

void klivppcfg_finish(const char *prog, int result, int *state) {
    // A context table that could not be saved: the next context-checked run
    // would start from the old one. Its cause is in the command log.
    if (put_ctxtbl(&cfg_ctx()) != 0) {
        ctl_say(stderr, "%s: the context table '%s' could not be saved.\n", prog, osd_path_out(cfg_ctx().path));
        if (strcmp(get_klivc_logdir(), "STDERROUT") != 0)
            ctl_say(stderr, "Refer to the command log(%s) for details.\n", osd_path_out(get_klivc_logfile()));
    }
    if (result == EX_NOTYET) {
        ctl_say(stderr, "%s: testing condition has failed with exit(%d).\n", prog, 1);
        result = 1;
    } else if (result == EX_UNCONFIRMED) {
        // Said on the terminal and in the command log, whatever the log's size setting.
        ctl_say(stderr, "%s: %s\n", prog, MSG_UNCONFIRMED);
        log_printf("[%s][exit(%d)]\n%s\n", prog, CFG_EXIT_UNCONFIRMED, MSG_UNCONFIRMED);
        return;
    }
    report_exit_code_gen(prog, result, ctx_generation(&cfg_ctx()));
    (void)state;
    if (result == EX_CMDRJE) explain_rejection(prog);
}
