// klivctl: shows and changes the trace control of the commands and of the
// manager, shows or switches a unit's command device and a group's peer
// address, sets the command devices to EIO or detaches them, and shuts the
// manager down. A client command of the common driver.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/instenv.h"
#include "driver/cmdmain.h"
#include "driver/ctlmain.h"
#include "driver/exitcode.h"
#include "driver/xcmd.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/cmdutil.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/sklivmc.h"
#include "platform/sklivmp.h"
#include "platform/version.h"

namespace {

// Gathers the options of a command line into the one request block g_opt, hands it to
// klivctl_debug and prints the answers found in the same block. klivctl_start clears the request,
// klivctl_option adds bits and values to it, and klivctl_execute checks it as a whole, attaches to
// the manager, sends it and reports. Option errors are printed where they arise, but only the
// first is kept, in g_err, and it stops klivctl_execute before anything is sent. The order of
// options matters: -c and -d choose whose settings the -l, -b, -s and -t after them change.
constexpr int MAX_LEVEL = 15;
// Trace types run from 0 to 511, one bit each, which fills the 64-byte masks exactly. A larger
// count needs larger masks too, the local one in opt_types included.
constexpr int NCATS = 512;
constexpr int SHOWN_CATS = 20;
constexpr int GONE_WAIT_TICKS = 3000;   // 30 s for the manager's process to end after a shutdown

// Carries the request out and the answers back: the DGO_ bits in req say which fields the options
// filled, and report_answers reads the same block after klivctl_debug returns.
dgctl_opt_t g_opt;
int g_err = 0;             // first error of the option pass
bool g_operative = false;  // an option other than -h, -x and the -I options
bool g_mgr_target = false; // -l, -b, -s, -t apply to the manager
bool g_settings = false;   // -l, -b, -s or -t given
// Not cleared by klivctl_start: the settings entered a second time in the same process must get
// past the box.
bool g_warned = false;     // the warning box was shown in this process
bool g_attached = false;
bool g_dbgup = false;

const char *const WARNING_BOX[] = {
    "/******************************* WARNING ************************************/",
    "/*    This is a option for maintenance,and used for troubleshootings.       */",
    "/*    When it is issued, the internal trace control parameters of the KLIV  */",
    "/*    manager and KLIV commands are changed and displayed.                  */",
    "/*    These trace control parameters should not be changed unless directed  */",
    "/*    by a PT&N service representative.                                     */",
    "/*    For cancel   -> Enter '-q' option                                     */",
    "/*    For continue -> Re-enter '-c ...' or '-d ...'options                  */",
    "/******************************* WARNING ************************************/",
};

// Cannot clash with a real level, since nine digits reach no further than -999999999.
constexpr int NOT_A_LEVEL = INT_MIN;

// An optional '-' and up to nine decimal digits; NOT_A_LEVEL for anything else.
int plain_level(const char *w) {
    const char *p = w[0] == '-' ? w + 1 : w;
    // The limit of nine digits keeps atoi within an int, as 999999999 is below 2147483647. An
    // empty word, a lone '-', a leading '+' or a blank is refused, while "-0" gives 0, which
    // leaves the trace on at level 0.
    size_t n = strlen(p);
    if (n == 0 || n > 9 || strspn(p, "0123456789") != n) return NOT_A_LEVEL;
    int v = atoi(p);
    return w[0] == '-' ? -v : v;
}

// Keeps the first error and drops later ones, so the exit code belongs to the earliest bad option
// even though each handler prints its own message.
void record(int rc) {
    if (g_err == 0) g_err = rc;
}

void usage(const char *prog) {
    ctl_usage_head(prog, ctl_copymode() & 1);
    printf(" --num  a negative quantity(-num)\n");
    printf(" -xh    Help/Usage for SUB commands\n");
    printf(" -x <command> <arg> ... Specify the SUB command\n");
    printf(" -d     Set to the trace control of Client\n");
    printf(" -c     Set to the trace control of KLIVM\n");
    printf(" -S     Shutdown of KLIVM\n");
    printf(" -D     Show control device of KLIVM\n");
    printf(" -DI    Show control device and instances of KLIVM\n");
    printf(" -C     Change control device of KLIVM\n");
    printf(" -u <unitid> Specify the unitid for '-D or -C' options\n");
    printf(" -ND    Show network addr of KLIVM\n");
    printf(" -NC    Change network addr of KLIVM\n");
    printf(" -g <group>  Specify the group for '-ND or -NC' options\n");
    printf(" -l <level>    Set to the trace_level\n");
    printf(" -b <y/n>      Set to the trace_mode\n");
    printf(" -s <size(KB)> Set to the trace_size\n");
    printf(" -t <type>...  Set to the trace_type\n");
    out_flush();
}

// Clears what belongs to one command line. The warning, attach and debug flags stay as they are,
// so a later line in the same process neither shows the box again nor repeats the attach. With
// g_mgr_target false, a setting that comes before any -c goes to the client.
void klivctl_start(const char *, int *) {
    memset(&g_opt, 0, sizeof g_opt);
    g_err = 0;
    g_operative = false;
    g_mgr_target = false;
    g_settings = false;
}

// Returns 0 even on an error, as the other setting handlers do: the failure travels through record
// and klivctl_execute returns it later.
int opt_level(const char *prog, int argc, char **argv) {
    // The level is a plain decimal number, negative to switch the trace off:
    // any other word is refused as no level at all.
    int level = argc < 3 ? 0 : plain_level(argv[2]);
    if (argc < 3 || level == NOT_A_LEVEL) {
        fprintf(stderr, "%s: requires '-l <level>' as argument\n", prog);
        record(argc < 3 ? EX_REQARG : EX_INVARG);
        return 0;
    }
    // Only the upper end is checked. 15 passes and 16 is refused, while any negative number means
    // off.
    if (level > MAX_LEVEL) {
        fprintf(stderr, "%s: requires 'level < 0 or 0 <= level <= %d'\n", prog, MAX_LEVEL);
        record(EX_INVARG);
        return 0;
    }
    g_settings = true;
    // The sign alone decides on or off: after -c, "-l 3" stores on = 1 and level = 3, and "-l -1"
    // stores on = 0 and level = -1. With "-c -l 3 -d -l 5" the manager gets 3 and the client 5.
    if (g_mgr_target) {
        g_opt.req |= DGO_MGR_LEVEL;
        g_opt.mgr_on = level >= 0;
        g_opt.mgr_level = level;
    } else {
        g_opt.req |= DGO_CLI_LEVEL;
        g_opt.cli_on = level >= 0;
        g_opt.cli_level = level;
    }
    return 0;
}

int opt_buffer(const char *prog, int argc, char **argv) {
    // Only the first character counts, so "yes" is taken as y, but a capital Y is refused.
    if (argc < 3 || (argv[2][0] != 'y' && argv[2][0] != 'n')) {
        fprintf(stderr, "%s: requires '-b <y> or <n>' as argument\n", prog);
        record(argc < 3 ? EX_REQARG : EX_INVARG);
        return 0;
    }
    g_settings = true;
    int on = argv[2][0] == 'y';
    if (g_mgr_target) {
        g_opt.req |= DGO_MGR_BUF;
        g_opt.mgr_buf = on;
    } else {
        g_opt.req |= DGO_CLI_BUF;
        g_opt.cli_buf = on;
    }
    return 0;
}

int opt_size(const char *prog, int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "%s: requires '-s <size>' as argument\n", prog);
        record(EX_REQARG);
        return 0;
    }
    // The size can be set for the client only. After -c it is an error that stops the whole
    // request, not a setting that is passed over.
    if (g_mgr_target) {
        fprintf(stderr, "%s: This option has no effect as argument for KLIVM.\n", prog);
        record(EX_INVARG);
        return 0;
    }
    int kb = parse_int(argv[2], 10);
    // The upper limit of 2097151 KB is 2147482624 bytes, the last whole KB below 2 GB.
    if (kb <= 0 || kb > 2097151) {
        fprintf(stderr, "%s: requires '-s size > 0' as argument\n", prog);
        record(EX_INVARG);
        return 0;
    }
    g_settings = true;
    g_opt.req |= DGO_CLI_SIZE;
    g_opt.cli_size = kb;
    return 0;
}

// Builds the mask in a local array and copies it over only once a type has proved valid. The copy
// replaces the whole mask, so a second -t for the same side overrides the first and does not add
// to it.
int opt_types(const char *prog, int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "%s: requires '-t <type#>...' as argument\n", prog);
        record(EX_REQARG);
        return 0;
    }
    uint8_t mask[64] = {};
    int valid = 0;
    for (int i = 2; i < argc; i++) {
        int t = parse_int(argv[i], 10);
        // A number out of range is reported and skipped without being recorded as an error. The
        // option fails only when no valid type is left, so "-t 3 600" sets type 3 alone.
        if (t < 0 || t >= NCATS) {
            fprintf(stderr, "%s: rejected type#(%d)\n", prog, t);
            continue;
        }
        // Type 10, for example, is bit 2 of byte 1, the value 4. print_cats reads the bits in the
        // same layout.
        mask[t / 8] |= (uint8_t)(1 << (t % 8));
        valid++;
    }
    if (valid == 0) {
        fprintf(stderr, "%s: requires '0 <= type# < %d'\n", prog, NCATS);
        record(EX_INVARG);
        return 0;
    }
    g_settings = true;
    if (g_mgr_target) {
        g_opt.req |= DGO_MGR_MASK;
        memcpy(g_opt.mgr_mask, mask, sizeof mask);
    } else {
        g_opt.req |= DGO_CLI_MASK;
        memcpy(g_opt.cli_mask, mask, sizeof mask);
    }
    return 0;
}

int klivctl_option(int argc, char **argv, int *) {
    const char *prog = argv[0];
    const char *o = argv[1];
    // The help, -I and -x options are dealt with before g_operative is set, so a line holding
    // nothing else makes klivctl_execute return 0 without asking for an action. The result of -x
    // is passed straight back to the driver.
    if (o[0] == 'h') {
        usage(prog);
        return 0;
    }
    if (o[0] == 'I') return 0;
    if (o[0] == 'x') return exec_xcmd(argc, argv);
    g_operative = true;
    if (const char *stray = ctl_stray_option(argc, argv)) {   // "--word": no option of ours
        fprintf(stderr, "%s: -%s is unknown option\n", prog, stray);
        usage(prog);
        record(EX_UNWOPT);
        return 0;
    }
    switch (o[0]) {
    case 'd':
        g_opt.req |= DGO_CLI_TRACE;
        g_mgr_target = false;
        return 0;
    case 'c':
        g_opt.req |= DGO_MGR_TRACE;
        g_mgr_target = true;
        return 0;
    case 'l': return opt_level(prog, argc, argv);
    case 'b': return opt_buffer(prog, argc, argv);
    case 's': return opt_size(prog, argc, argv);
    case 't': return opt_types(prog, argc, argv);
    case 'u':
        if (argc < 3) {
            fprintf(stderr, "%s: requires '-u <unitid>' as argument\n", prog);
            record(EX_REQARG);
        } else {
            int u = parse_int(argv[2], 10);
            if (u < 0) {
                fprintf(stderr, "%s: requires 'unitid >= 0' as argument\n", prog);
                record(EX_INVARG);
            } else {
                // Unit 0 is also what klivctl_start leaves here, so "-u 0" and no -u at all are
                // the same request. The upper bound is checked in klivctl_execute.
                g_opt.unit_id = u;
            }
        }
        return 0;
    case 'g':
        if (argc < 3) {
            fprintf(stderr, "%s: requires '-g <group>' as argument\n", prog);
            record(EX_REQARG);
        } else {
            // A longer group name is cut to 31 characters.
            snprintf(g_opt.group, sizeof g_opt.group, "%.31s", argv[2]);
            // Marks that a group was given; klivctl_execute refuses -ND and -NC without this bit.
            g_opt.req |= 0x100000;
        }
        return 0;
    case 'D':
        g_opt.req |= DGO_SHOW_CMDDEV;
        // Asks report_answers to add the three counts to the device line. It comes on top of the
        // plain show bit, which is what makes the request an action.
        if (o[1] == 'I') g_opt.req |= 0x800000;
        return 0;
    case 'C': g_opt.req |= DGO_CHG_CMDDEV; return 0;
    case 'N':
        if (o[1] == 'D')
            g_opt.req |= DGO_SHOW_HOST;
        else if (o[1] == 'C')
            g_opt.req |= DGO_CHG_HOST;
        else {
            fprintf(stderr, "%s: requires '-ND or -NC ' as argument\n", prog);
            record(EX_INVARG);
        }
        return 0;
    case 'S': g_opt.req |= DGO_SHUTDOWN; return 0;
    case 'E':
        // These two are compared as whole words, so any other word starting with E falls through
        // to the unknown option error.
        if (strcmp(o, "EIO") == 0) {
            g_opt.req |= DGO_SET_EIO;
            return 0;
        }
        if (strcmp(o, "EDT") == 0) {
            g_opt.req |= DGO_DETACH;
            return 0;
        }
        break;
    default: break;
    }
    fprintf(stderr, "%s: -%s is unknown option\n", prog, o);
    usage(prog);
    record(EX_UNWOPT);
    return 0;
}

// Counts the set bits first, because the ending depends on the total and not on what was printed.
// With 20 types set the list simply ends, with 25 the first 20 are followed by "...", and with all
// 512 by "...Full".
void print_cats(const uint8_t *mask) {
    int n = 0;
    for (int c = 0; c < NCATS; c++)
        if (mask[c / 8] & (1 << (c % 8))) n++;
    if (n == 0) {
        printf("Empty\n");
        return;
    }
    int shown = 0;
    for (int c = 0; c < NCATS && shown < SHOWN_CATS; c++) {
        if (!(mask[c / 8] & (1 << (c % 8)))) continue;
        printf(shown == 0 ? "%2d" : ",%2d", c);
        shown++;
    }
    printf(n == NCATS ? "...Full\n" : n > SHOWN_CATS ? "...\n" : "\n");
}

void print_side(int on, int buf, int level, int size, const uint8_t *mask) {
    printf("trace = %s\n", on ? "ON" : "OFF");
    if (on) printf("level = %d\n", level);
    printf("mode  = %s\n", buf ? "Buffer" : "Non Buffer");
    printf("size  = %d KB\n", size);
    printf("type  = ");
    print_cats(mask);
}

// A negative count means that the number is not known. Otherwise the text lies in the caller's
// buffer, so several counts printed by one call need a buffer each.
const char *count_text(int v, char *buf, size_t n) {
    if (v < 0) return "Unknown";
    snprintf(buf, n, "%d", v);
    return buf;
}

// 1 when the manager's channel is gone within the given time.
bool manager_gone(int ticks) {
    // Looks before it sleeps and once more at the limit: 100 ticks, about a second, give up to 11
    // looks with 10 sleeps between them, and 0 ticks would give a single look.
    for (int t = 0;; t += 10) {
        if (!scmclalive(get_inst_domain(), get_inst_no())) return true;
        if (t >= ticks) return false;
        tm_sleep(10);
    }
}

// The attach to the manager and the command's debug package, once.
int attach_and_debug() {
    // The work is skipped if either this program's flag or the driver's says it is done, and both
    // are set afterwards. The attach is marked before the debug package starts, so if that fails a
    // later line tries only the second step again.
    if (!g_attached && !ctl_attached()) {
        if (cm_open() != 0) {
            log_printf("ERROR:klivm_lep_create\n");
            return EX_ATTHOR;
        }
    }
    g_attached = true;
    ctl_attached() = 1;
    if (!g_dbgup && !ctl_dbgup()) {
        // Both hooks go to the command log while the package starts; the second is taken away once
        // it is up.
        dg_set_hooks(cmdlog_write, cmdlog_write);
        if (dg_init_cmd() != 0) {
            err_report_clear();
            err_set_gen("klivctl", 512, "Could not initialize debug package.");
            err_report_clear();
            return EX_ATTDBG;
        }
        dg_set_hooks(cmdlog_write, nullptr);
    }
    g_dbgup = true;
    ctl_dbgup() = 1;
    return 0;
}

// A failed request: the manager's refusal of a user who may not ask it, a
// shutdown whose manager is gone already (0), or the failure.
int failed_request(const char *prog, int rc, pid_t mgr_pid) {
    // The manager refuses these requests of any user but root and its own:
    // that, not a failed exchange, is what the user is told.
    const uint32_t privileged = DGO_SHUTDOWN | DGO_CHG_CMDDEV | DGO_CHG_HOST | DGO_SET_EIO | DGO_DETACH;
    const int mgr_uid = cm_sender_uid();
    const int uid = (int)geteuid();
    // A refusal is assumed only when the answering process and its user are known and the caller
    // is neither root nor that user. It is tested before the shutdown case, which would otherwise
    // wait for a manager that is still running.
    if (rc == -1 && (g_opt.req & privileged) && mgr_pid > 0 && mgr_uid >= 0 && uid != 0 && uid != mgr_uid) {
        cm_note_refused(uid, mgr_uid);
        fprintf(stderr, "%s: the KLIV manager refused this request for uid %d: only root or the manager's user "
                        "(uid %d) may do it\n",
                prog, uid, mgr_uid);
        return rc;
    }
    if (rc == -1 && (g_opt.req & DGO_SHUTDOWN) && manager_gone(100)) {
        if (is_inst_set())
            printf("KLIVM has been died inst %d !!!\n", get_inst_no());
        else
            printf("KLIVM has been died !!!\n");
        out_flush();
        return 0;
    }
    fprintf(stderr, "%s: trace_ctl error\n", prog);
    return rc;
}

// What the manager answered of the traces, the command device and the
// network address of a host.
void report_answers() {
    if (g_opt.req & DGO_CLI_TRACE) {
        printf("logdir = %s\n", g_opt.logdir);
        printf("[Client]:\n");
        print_side(g_opt.cli_on, g_opt.cli_buf, g_opt.cli_level, g_opt.cli_size, g_opt.cli_mask);
    }
    if (g_opt.req & DGO_MGR_TRACE) {
        // When both traces are shown, the client part has printed the directory already.
        if (!(g_opt.req & DGO_CLI_TRACE)) printf("logdir = %s\n", g_opt.logdir);
        printf("[KLIVM]:\n");
        print_side(g_opt.mgr_on, g_opt.mgr_buf, g_opt.mgr_level, g_opt.mgr_size, g_opt.mgr_mask);
    }
    // A change takes precedence over a show if both were asked. An empty old name means there is
    // no device, an empty new one that the switch failed, and two equal names that there was no
    // other device to switch to.
    if (g_opt.req & DGO_CHG_CMDDEV) {
        if (!g_opt.cmddev[0])
            printf("No such control device.\n");
        else if (!g_opt.cmddev_new[0])
            printf("Can't be changed control device(%s)\n", g_opt.cmddev);
        else if (strcmp(g_opt.cmddev, g_opt.cmddev_new) == 0)
            printf("One control device(%s)\n", g_opt.cmddev);
        else
            printf("Changed control device(%s -> %s)\n", g_opt.cmddev, g_opt.cmddev_new);
    } else if (g_opt.req & DGO_SHOW_CMDDEV) {
        if (!g_opt.cmddev[0]) {
            printf("No such control device.\n");
        } else if (g_opt.req & 0x800000) {
            char a[16], t[16], c[16];
            printf("Current control device = %s AI = %s TI = %s CI = %s\n", g_opt.cmddev,
                   count_text(g_opt.n_attached, a, sizeof a), count_text(g_opt.n_using, t, sizeof t),
                   count_text(g_opt.n_sameinst, c, sizeof c));
        } else {
            printf("Current control device = %s\n", g_opt.cmddev);
        }
    }
    // Follows the same pattern as the device, but address and service are compared together: the
    // same address with another service counts as changed.
    if (g_opt.req & DGO_CHG_HOST) {
        if (!g_opt.raddr[0])
            printf("No such network address.\n");
        else if (!g_opt.raddr_new[0])
            printf("Can't be changed network address(%s),services(%s)\n", g_opt.raddr, g_opt.rserv);
        else if (strcmp(g_opt.raddr, g_opt.raddr_new) == 0 && strcmp(g_opt.rserv, g_opt.rserv_new) == 0)
            printf("One network address(%s),services(%s)\n", g_opt.raddr, g_opt.rserv);
        else
            printf("Changed network address(%s,%s -> %s,%s)\n", g_opt.raddr, g_opt.rserv, g_opt.raddr_new,
                   g_opt.rserv_new);
    } else if (g_opt.req & DGO_SHOW_HOST) {
        if (g_opt.raddr[0])
            printf("Current network address = %s,services = %s\n", g_opt.raddr, g_opt.rserv);
        else
            printf("No such network address.\n");
    }
    if (g_opt.req & DGO_SET_EIO) printf("KLIVM has been set to EIO for command device !!!\n");
    if (g_opt.req & DGO_DETACH) printf("KLIVM has been detached to the command device !!!\n");
}

// The end of a shutdown: the manager answers before it goes, and the stop
// is complete once its process has ended (and with it every file, socket
// and port it held), so that the instance can be started again at once.
int shutdown_ended(const char *prog, pid_t mgr_pid) {
    // With a known process id the wait is for the process itself. Without one, the closing of the
    // manager's channel has to serve as the sign.
    bool ended = mgr_pid > 0 ? proc_wait_end(mgr_pid, "klivmd", GONE_WAIT_TICKS) != 0 : manager_gone(GONE_WAIT_TICKS);
    if (!ended) {
        fprintf(stderr, "%s: KLIVM is still running %d s after its shutdown\n", prog, GONE_WAIT_TICKS / 100);
        return -1;
    }
    if (is_inst_set())
        printf("KLIVM Shutdown inst %d !!!\n", get_inst_no());
    else
        printf("KLIVM Shutdown !!!\n");
    return 0;
}

int klivctl_execute(const char *prog, int *state) {
    if (g_err) return g_err;
    if (!g_operative) return 0;
    const uint32_t actions = DGO_SHUTDOWN | DGO_MGR_TRACE | DGO_CLI_TRACE | DGO_CHG_HOST | DGO_SHOW_HOST |
                             DGO_CHG_CMDDEV | DGO_SHOW_CMDDEV | DGO_DETACH | DGO_SET_EIO;
    // Settings alone are no action: "-l 3" without -d or -c ends here with EX_REQARG.
    if (!(g_opt.req & actions)) {
        fprintf(stderr, "%s: requires '-d or -c or -S or -D or -C or -ND or -NC' as argument\n", prog);
        return EX_REQARG;
    }
    if ((g_opt.req & (DGO_SHOW_HOST | DGO_CHG_HOST)) && !(g_opt.req & 0x100000)) {
        fprintf(stderr, "%s: requires '-g <group>' as argument\n", prog);
        return EX_REQARG;
    }
    // The first line with new settings shows the box and returns 0 with nothing sent. A
    // single-shot call is turned into an interactive one, so that the user can enter the options
    // again or quit. Showing the traces without settings needs no such step.
    if ((g_opt.req & (DGO_CLI_TRACE | DGO_MGR_TRACE)) && g_settings && !g_warned) {
        for (const char *l : WARNING_BOX) fprintf(stderr, "%s\n", l);
        fflush(stderr);
        g_warned = true;
        if (*state == CTL_ONCE) *state = CTL_INTERACTIVE;
        return 0;
    }
    if (int rc = attach_and_debug()) return rc;
    // With 4 units, 1 to 3 pass and 4 gives EX_ENOUNT. Unit 0 is not compared with the count.
    if ((g_opt.req & (DGO_SHOW_CMDDEV | DGO_CHG_CMDDEV)) && g_opt.unit_id != 0 &&
        g_opt.unit_id >= cmc_unit_count())
        return EX_ENOUNT;
    // A shutdown, a switch, a detach or new trace settings change the
    // manager: their output failing leaves the exit code as it is.
    if ((g_opt.req & (DGO_SHUTDOWN | DGO_CHG_HOST | DGO_CHG_CMDDEV | DGO_DETACH | DGO_SET_EIO)) || g_settings)
        out_mark_change();
    int rc = klivctl_debug(&g_opt);
    // Read after the exchange, since it names the sender of the answer. failed_request and
    // shutdown_ended both need it to tell a known manager from an unknown one.
    const pid_t mgr_pid = cm_sender_pid();   // the process that answered, as the socket tells
    if (rc < 0) return failed_request(prog, rc, mgr_pid);
    report_answers();
    // The answers are printed before this wait, which can last 30 s. A manager that outlives it
    // turns an accepted shutdown into a failure.
    if ((g_opt.req & DGO_SHUTDOWN) && shutdown_ended(prog, mgr_pid) != 0) return -1;
    out_flush();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // The driver gets the callbacks by position: start, option, execute, then the exit code
    // report.
    const ctl_ops_t ops = {klivctl_start, klivctl_option, klivctl_execute, report_exit_code};
    return cmd_main(argc, argv, &ops);
}
