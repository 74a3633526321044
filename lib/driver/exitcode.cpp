// The exit-code reporter: the finish callback that reports a result from the
// table of platform/excodes.h.
#include "driver/exitcode.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "driver/ctlmain.h"
#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/sklivfl.h"
#include "platform/sklivmc.h"

namespace {

// The row of the table, the unknown error's for 0 and the rows past the codes.
const ex_code_t &row_of(int row) { return row > 0 && row < EX_CODE_ROWS ? ex_codes[row] : ex_codes[0]; }

}  // namespace

int ex_row(int result) { return result < 0 && result > -EX_TABLE_SIZE ? -result : 0; }
const char *ex_name(int row) { return row_of(row).name; }
const char *ex_advice(int row) { return row_of(row).advice; }
bool ex_advice_has_logroot(int row) { return row_of(row).logroot; }

void report_exit_code(const char *prog, int result, int *) { report_exit_code_gen(prog, result, -1); }

void report_exit_code_gen(const char *prog, int result, int32_t generation) {
    const int code = result & 0xFF;
    if (result >= 0) {
        // Whatever the run logs from here on is headed as a normal end.
        cmdlog_set_header(nullptr, 0, nullptr);
        if (get_klivc_logsz() <= 0) return;
        if (cmdlog_exit_wanted(prog, code)) log_printf("[%s][exit(%d)]\n", prog, code);
        return;
    }
    const int row = ex_row(result);
    // A request the manager refused for this user is no failed exchange.
    int refused_mgr = -1;
    const int refused = row == -EX_COMERR ? cm_refused_uid(&refused_mgr) : -1;
    char refused_name[96];
    snprintf(refused_name, sizeof refused_name, "Request refused by the KLIV manager for uid %d", refused);
    const char *name = refused >= 0 ? refused_name : ex_name(row);
    if (generation >= 0 && row != 0)
        log_printf("[%s_#%d][exit(%d)]\n%s\n", prog, generation, code, name);
    else
        log_printf("[%s][exit(%d)]\n%s\n", prog, code, name);
    std::string advice = ex_advice(row);
    // Not attached because the manager's socket (or the run directory) is
    // closed to this user: that is what the user is told, not that the
    // manager may not run.
    const char *denied = row == -EX_ATTHOR ? scmcldenied() : nullptr;
    // The manager's socket, or a reply on it, of a user who may not serve as
    // the manager: nothing was taken from it.
    int foreign_uid = -1;
    const char *foreign = scmclforeign(&foreign_uid);
    // No name of the command's own socket was free: what held it is named.
    int taken_uid = -1;
    const char *taken = row == -EX_ATTHOR ? scmcltaken(&taken_uid) : nullptr;
    // The manager's socket path is too long for a socket's address: no
    // manager can serve this installation root.
    size_t long_len = 0;
    const char *toolong = row == -EX_ATTHOR ? scmcltoolong(&long_len) : nullptr;
    if (refused >= 0) {
        advice = "[Cause ]:The KLIV manager refused the request for this user (uid " + std::to_string(refused) +
                 ").\n[Action]:Please run the command as root or as the KLIV manager's user (uid " +
                 std::to_string(refused_mgr) + ").\n";
    } else if (foreign) {
        advice = std::string("[Cause ]:") + osd_path_out(foreign) + " belongs to uid " +
                 std::to_string(foreign_uid) +
                 ", not to root or the KLIV manager's user: it is not the manager, and nothing was sent to it "
                 "or taken from it.\n[Action]:Please stop the process of that user and remove it, then start "
                 "the KLIV manager.\n";
        if (ctl_verbose() == 1)
            fprintf(stderr, "%s: %s belongs to uid %d, not to the KLIV manager: refused\n", prog,
                    osd_path_out(foreign), foreign_uid);
    } else if (taken) {
        advice = std::string("[Cause ]:") + osd_path_out(taken) +
                 ": the name of this command's socket was taken by uid " + std::to_string(taken_uid) +
                 ", and so was every fresh name tried after it.\n[Action]:Please have what that user made in the "
                 "commands' directory removed.\n";
        if (ctl_verbose() == 1)
            fprintf(stderr, "%s: %s: the name was taken by uid %d\n", prog, osd_path_out(taken), taken_uid);
    } else if (toolong) {
        advice = std::string("[Cause ]:") + osd_path_out(toolong) + ": the manager's socket path is " +
                 std::to_string(long_len) + " bytes long, past the " + std::to_string(CM_SUN_MAX) +
                 " bytes of a local socket's path: KLIVM_ROOT is too long.\n[Action]:Please install KLIVM under "
                 "a root that is " + std::to_string(long_len - CM_SUN_MAX) + " character(s) shorter.\n";
        if (ctl_verbose() == 1)
            fprintf(stderr, "%s: %s: the manager's socket path is %zu bytes long, past the %d bytes of a local "
                            "socket's path\n",
                    prog, osd_path_out(toolong), long_len, CM_SUN_MAX);
    } else if (denied) {
        advice = std::string("[Cause ]:") + osd_path_out(denied) +
                 ": permission denied.\n[Action]:Please run the command as a user who may use the KLIV "
                 "manager's sockets.\n";
        if (ctl_verbose() == 1) fprintf(stderr, "%s: %s: permission denied\n", prog, osd_path_out(denied));
    }
    if (ex_advice_has_logroot(row)) {
        // The one "%s" of the text is the manager's log root.
        const char *root = get_mgr_logroot();
        size_t at = advice.find("%s");
        char shown[LOG_LINE_MAX];
        log_format(shown, sizeof shown, "%s", osd_path_out(root ? root : ""));
        if (at != std::string::npos) advice.replace(at, 2, shown);
    }
    log_write(advice.c_str());   // the lines of the table itself: their newlines stay
    if (ctl_verbose() == 1) {
        if (generation >= 0 && row != 0)
            fprintf(stderr, "%s_#%d : %s\n", prog, generation, name);
        else
            fprintf(stderr, "%s: %s\n", prog, name);
        const char *dir = get_klivc_logdir();
        if (std::string_view(dir ? dir : "") != "STDERROUT")
            fprintf(stderr, "Refer to the command log(%s) for details.\n", osd_path_out(get_klivc_logfile()));
        fflush(stderr);
    }
}
