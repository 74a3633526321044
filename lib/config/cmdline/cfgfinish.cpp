// arrcfg's finish callback: the context table is saved, then the result is
// reported; a rejected order is explained by its sense data and the array's
// text of its SSB codes.
#include <cstdio>
#include <string>

#include "config/base/cfgwords.h"
#include "config/cmdline/cfgopt.h"
#include "config/cmdline/ctxtbl.h"
#include "driver/ctlmain.h"
#include "driver/exitcode.h"
#include "manager/klivmc.h"
#include "platform/klivdg.h"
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

// The advice of a rejected order: what to check follows the object the
// command names (the pair commands' checks of remote-copy paths are the
// remote-copy objects' alone), then the array's cause of the refusal.
std::string rejection_advice() {
    const ppcfgreq_t &r = cfg_req();
    const char *obj = cfg_word_of(cfg_object_words, r.object);
    const std::string o = obj ? obj : "...";
    const bool remote = r.object == CFG_O_RCU || r.object == CFG_O_SSID || r.object == CFG_O_RTAR ||
                        (r.object == CFG_O_PATH && r.cu_kind != 0);
    std::string a = "[Cause ]: An order to the command(control) device failed,or was rejected.\n[Action]:";
    if (remote)
        a += "Please confirm that the remote array of the serial number is connected, that the local port "
             "is an initiator (MCU) port and the remote port an RCU port (using 'arrcfg -a qry -o rcu' and "
             "'arrcfg -a qry -o port'), and that the path between the RAID CUs is established.";
    else
        a += "Please confirm the " + o + " and the objects the command names, and their state, by using "
             "'arrcfg -a qry -o " + o + "'.";
    const cm_rejinfo_t *rej = cm_rejection();
    char ssb[96] = "";
    if (rej && rej->valid && (rej->ssb1 || rej->ssb2))
        snprintf(ssb, sizeof ssb, " (arrcfg -a qry -o ssb -pssb 0x%04X 0x%04X)", rej->ssb1, rej->ssb2);
    a += " The array's cause of the refusal is its text of the SSB codes";
    a += ssb;
    a += ". If this trouble doesn't resolve, then collect KLIVM error logs(KLIVM_LOG=%s) and send them to "
         "service personnel.\n";
    return a;
}

}  // namespace

void klivppcfg_finish(const char *prog, int result, int *state) {
    put_ctxtbl(&cfg_ctx());
    if (result == EX_NOTYET) {
        ctl_say(stderr, "%s: testing condition has failed with exit(%d).\n", prog, 1);
        result = 1;
    } else if (result == EX_UNCONFIRMED) {
        // Said on the terminal and in the command log, whatever the log's size setting.
        ctl_say(stderr, "%s: %s\n", prog, MSG_UNCONFIRMED);
        log_printf("[%s][exit(%d)]\n%s\n", prog, CFG_EXIT_UNCONFIRMED, MSG_UNCONFIRMED);
        return;
    }
    if (result == EX_CMDRJE)
        report_exit_code_advice(prog, result, ctx_generation(&cfg_ctx()), rejection_advice().c_str());
    else
        report_exit_code_gen(prog, result, ctx_generation(&cfg_ctx()));
    (void)state;
    if (result == EX_CMDRJE) explain_rejection(prog);
}
