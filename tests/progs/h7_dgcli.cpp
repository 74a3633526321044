// A client for debug control tests. Attaches to the manager instance and runs
// the steps of its command line in order, printing one result line each:
//   as UID            sends the following requests as that user, over a link
//                     of its own (root only)
//   cli [on L|off] [buf 0|1] [size KB] [mask HEX|all|none]
//                     client trace control through the control program's
//                     debug functions; prints the resulting settings
//   mgr [on L|off] [buf 0|1] [mask HEX|all|none]   the same for the manager's
//   cmddev ID [chg]   shows (or switches) a unit's command device
//   host GROUP [chg]  shows (or switches) a group's remote host
//   shutdown | eio | detach
//   sub N             sends sub-code N, prints the result
//   facts             prints the values kept from the replies
//   raw N [UNIT|GROUP] sends sub-code N as a bare message (the unit ID for
//                     6 and 7, the group name for 8 and 9) and prints the
//                     reply's fields
//   blk UNIT LDEV     one array request (type 5) to the test manager: an
//                     LDEV query through the unit's command device
//   trace L TEXT      starts the command's debug package, traces TEXT at
//                     level L (category 510), ends the package
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/klivpprc.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"

namespace {

void print_side(const char *tag, int on, int buf, int level, const uint8_t *mask, int size, const char *dir) {
    int bits = 0;
    for (int i = 0; i < 64; i++)
        for (int b = 0; b < 8; b++) bits += (mask[i] >> b) & 1;
    printf("%s on=%d buf=%d level=%d size=%d cats=%d mask0=%02x logdir=%s\n", tag, on, buf, level, size, bits,
           mask[0], dir);
}

// Parses the optional settings after "cli"/"mgr"; returns the next index.
int parse_side(int i, int argc, char **argv, dgctl_opt_t *o, bool cli) {
    for (; i < argc; i++) {
        std::string w = argv[i];
        if (w == "on" && i + 1 < argc) {
            o->req |= cli ? DGO_CLI_LEVEL : DGO_MGR_LEVEL;
            (cli ? o->cli_on : o->mgr_on) = 1;
            (cli ? o->cli_level : o->mgr_level) = atoi(argv[++i]);
        } else if (w == "off") {
            o->req |= cli ? DGO_CLI_LEVEL : DGO_MGR_LEVEL;
            (cli ? o->cli_on : o->mgr_on) = 0;
        } else if (w == "buf" && i + 1 < argc) {
            o->req |= cli ? DGO_CLI_BUF : DGO_MGR_BUF;
            (cli ? o->cli_buf : o->mgr_buf) = atoi(argv[++i]);
        } else if (w == "size" && i + 1 < argc && cli) {
            o->req |= DGO_CLI_SIZE;
            o->cli_size = atoi(argv[++i]);
        } else if (w == "mask" && i + 1 < argc) {
            o->req |= cli ? DGO_CLI_MASK : DGO_MGR_MASK;
            uint8_t *m = cli ? o->cli_mask : o->mgr_mask;
            std::string v = argv[++i];
            memset(m, v == "all" ? 0xff : 0, 64);
            if (v != "all" && v != "none") m[0] = (uint8_t)strtol(v.c_str(), nullptr, 16);
        } else {
            break;
        }
    }
    return i;
}

}  // namespace

int main(int argc, char **argv) {
    if (cm_open() != 0) {
        printf("ATTACHFAIL\n");
        return 1;
    }
    int bad = 0;
    for (int i = 1; i < argc;) {
        std::string w = argv[i++];
        dgctl_opt_t o{};
        if (w == "as" && i < argc) {
            uid_t u = (uid_t)atoi(argv[i++]);
            // That user's own link: the manager answers only a socket of
            // the user a request comes from.
            cm_close();
            if (setresuid(u, u, u) != 0) {
                printf("SETUIDFAIL\n");
                return 1;
            }
            if (cm_open() != 0) {
                printf("ATTACHFAIL\n");
                return 1;
            }
            printf("as %d\n", (int)u);
        } else if (w == "cli" || w == "mgr") {
            bool cli = w == "cli";
            o.req = cli ? DGO_CLI_TRACE : DGO_MGR_TRACE;
            i = parse_side(i, argc, argv, &o, cli);
            int rc = klivctl_debug(&o);
            printf("rc=%d\n", rc);
            if (cli)
                print_side("cli", o.cli_on, o.cli_buf, o.cli_level, o.cli_mask, o.cli_size, o.logdir);
            else
                print_side("mgr", o.mgr_on, o.mgr_buf, o.mgr_level, o.mgr_mask, o.mgr_size, o.logdir);
        } else if (w == "cmddev" && i < argc) {
            o.unit_id = atoi(argv[i++]);
            o.req = DGO_SHOW_CMDDEV;
            if (i < argc && std::string(argv[i]) == "chg") {
                o.req |= DGO_CHG_CMDDEV;
                i++;
            }
            int rc = klivctl_debug(&o);
            printf("cmddev rc=%d name=[%s] new=[%s] counts=%d,%d,%d\n", rc, o.cmddev, o.cmddev_new, o.n_attached,
                   o.n_using, o.n_sameinst);
        } else if (w == "host" && i < argc) {
            snprintf(o.group, sizeof o.group, "%s", argv[i++]);
            o.req = DGO_SHOW_HOST;
            if (i < argc && std::string(argv[i]) == "chg") {
                o.req |= DGO_CHG_HOST;
                i++;
            }
            int rc = klivctl_debug(&o);
            printf("host rc=%d addr=[%s] serv=[%s] new=[%s] [%s]\n", rc, o.raddr, o.rserv, o.raddr_new,
                   o.rserv_new);
        } else if (w == "shutdown" || w == "eio" || w == "detach") {
            o.req = w == "shutdown" ? DGO_SHUTDOWN : (w == "eio" ? DGO_SET_EIO : DGO_DETACH);
            printf("%s rc=%d\n", w.c_str(), klivctl_debug(&o));
        } else if (w == "sub" && i < argc) {
            int n = atoi(argv[i++]);
            printf("sub %d rc=%d\n", n, cmc_debugf(n, nullptr, nullptr, nullptr));
        } else if (w == "raw" && i < argc) {
            dgctl_msg_t m{};
            m.subcode = atoi(argv[i++]);
            if (i < argc && (m.subcode == DGCTL_SHOW_CMDDEV || m.subcode == DGCTL_CHG_CMDDEV))
                m.unit_id = atoi(argv[i++]);
            else if (i < argc && (m.subcode == DGCTL_SHOW_HOST || m.subcode == DGCTL_CHG_HOST))
                snprintf(m.group, sizeof m.group, "%s", argv[i++]);
            int rc = cm_sndrcv(&m, 0, L_DEBUG, DGCTL_MSG_SIZE, &m);
            m.cmddev[sizeof m.cmddev - 1] = m.raddr[sizeof m.raddr - 1] = m.rserv[sizeof m.rserv - 1] = '\0';
            printf("raw sub=%d rc=%d pid=%d typever=%04x units=%d flags=%x cmddev=[%s] counts=%d,%d,%d addr=[%s] "
                   "serv=[%s]\n",
                   m.subcode, rc, m.pid, (unsigned)m.typever, m.nunits, m.mgr_flags, m.cmddev, m.n_attached,
                   m.n_using, m.n_sameinst, m.raddr, m.rserv);
        } else if (w == "blk" && i + 1 < argc) {
            alignas(8) unsigned char b[CM_HDR_SIZE + sizeof(pprc_cmd_t)] = {};
            pprc_cmd_t c{};
            c.unit = atoi(argv[i++]);
            c.ldev = (uint16_t)strtol(argv[i++], nullptr, 0);
            c.opcode = OP_GETLDEV;
            c.serial = -1;
            c.fctbl = -1;
            c.targ = 0xFFFF;
            memcpy(b + CM_HDR_SIZE, &c, sizeof c);
            printf("blk rc=%d\n", cm_sndrcv(b, 0, L_CMD, (int)sizeof b, b));
        } else if (w == "facts") {
            printf("facts units=%d flags=%x fctbl=%d mgruid=%d\n", cmc_unit_count(), cmc_mgr_flags(), dg_get_fctbl(),
                   cmc_manager_uid());
        } else if (w == "trace" && i + 1 < argc) {
            unsigned lvl = (unsigned)atoi(argv[i++]);
            const char *text = argv[i++];
            if (dg_init_cmd() != 0) {
                err_report();
                printf("trace init failed\n");
                bad = 1;
                continue;
            }
            printf("trace path=%s on=%d level=%d limit=%u\n", dg_trace_path(), dg_tracing() ? 1 : 0,
                   dg_trace_ctl()->level, dg_trace_cyclic()->limit);
            if (dg_tracing()) dg_trace(lvl, TRC_CAT_COMMON, TRC_END, "%s\n", text);
            dg_exit();
        } else {
            printf("unknown step %s\n", w.c_str());
            bad = 1;
        }
        fflush(stdout);
    }
    cm_close();
    return bad;
}
