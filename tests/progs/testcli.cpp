// A small command on the driver: its callbacks print what they receive, and
// its options send local requests.
//   -rc N            the option callback returns N
//   -exrc N          the execute callback returns N
//   -nomsg           clears the message switch
//   -mode            prints copy mode, cascade and instance
//   -send T [S [Z]]  attaches (when needed) and sends a request of type T,
//                    selector S, block size Z; prints the result
//   -rcv T S W       sends a request of type T, selector S, then waits for a
//                    further reply of type W (cm_rcv); prints both results
//   -forge NAME      sends a request whose header names NAME as its sender
//   -debug           asks the manager for the client trace settings (L_DEBUG)
//   -argv W...       prints the device words of W (stdin when none)
//   -spin FILE       attaches, then computes (no wait) until FILE exists
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/ctlmain.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/klivdg.h"
#include "platform/udpep.h"

namespace {

int g_exrc = 0;

void cb_start(const char *prog, int *state) { printf("START %s state=%d\n", prog, *state); }

int attach_once() {
    if (ctl_attached()) return 0;
    if (cm_open() != 0) return -1;
    ctl_attached() = 1;
    printf("ATTACHED\n");
    fflush(stdout);
    return 0;
}

int do_send(int type, int sel, int size) {
    if (attach_once() != 0) {
        printf("SEND attach failed\n");
        return -5;
    }
    alignas(8) unsigned char blk[CM_MSG_MAX] = {};
    const char body[] = "payload";
    memcpy(blk + CM_HDR_SIZE, body, sizeof body);
    int rc = cm_sndrcv(blk, sel, type, size, blk);
    cm_msghdr_t h;
    memcpy(&h, blk, sizeof h);
    printf("SEND type=%d rc=%d body=%.8s\n", type, rc, (const char *)blk + CM_HDR_SIZE);
    if (type == L_CMD && cm_rejection()->valid)
        printf("REJECT skey=0x%02X asc=0x%02X ascq=0x%02X ssb=0x%04X,0x%04X serial=%d\n", cm_rejection()->skey,
               cm_rejection()->asc, cm_rejection()->ascq, cm_rejection()->ssb1, cm_rejection()->ssb2, cm_rejection()->serial);
    return 0;
}

int do_rcv(int type, int sel, int wtype) {
    if (attach_once() != 0) return -5;
    alignas(8) unsigned char blk[CM_MSG_MAX] = {};
    int rc = cm_sndrcv(blk, sel, type, CM_HDR_SIZE + 16, blk);
    int rc2 = cm_rcv(wtype, blk, sizeof blk);
    printf("RCV first=%d further=%d\n", rc, rc2);
    return 0;
}

int do_forge(const char *name) {
    if (attach_once() != 0) return -5;
    alignas(8) unsigned char blk[CM_HDR_SIZE] = {};
    cm_msghdr_t h{};
    h.sender.kind = 1;
    snprintf(h.sender.name, sizeof h.sender.name, "%s", name);
    h.type = 1;
    h.rc = -1;
    memcpy(blk, &h, sizeof h);
    cm_lep().peer = *cm_mgr_addr();
    int ticks = 0;
    printf("FORGE rc=%d\n", scmclio(CMIO_SEND, &cm_lep(), blk, &ticks));
    return 0;
}

int cb_option(int argc, char **argv, int *state) {
    printf("OPT n=%d", argc);
    for (int i = 0; i < argc; i++) printf(" [%s]", argv[i]);
    printf(" state=%d\n", *state);
    fflush(stdout);
    const char *o = argv[1];
    if (!strcmp(o, "rc") && argc > 2) return atoi(argv[2]);
    if (!strcmp(o, "exrc") && argc > 2) g_exrc = atoi(argv[2]);
    if (!strcmp(o, "nomsg")) ctl_verbose() = 0;
    if (!strcmp(o, "mode")) printf("MODE copy=%d cascade=%d name=%s\n", ctl_copymode(), ctl_cascade(), get_mode_name(ctl_copymode()));
    if (!strcmp(o, "send") && argc > 2)
        return do_send(atoi(argv[2]), argc > 3 ? atoi(argv[3]) : 0, argc > 4 ? atoi(argv[4]) : CM_HDR_SIZE + 16);
    if (!strcmp(o, "rcv") && argc > 4) return do_rcv(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    if (!strcmp(o, "forge") && argc > 2) return do_forge(argv[2]);
    if (!strcmp(o, "debug")) {
        if (attach_once() != 0) return -5;
        char dir[DG_PATH_MAX] = {};
        trace_ctl_t tc{};
        cyclic_ctl_t cc{};
        int rc = cmc_debugf(DGCTL_GET_CLI, dir, &tc, &cc);
        printf("DEBUG rc=%d logdir=%s\n", rc, dir);
    }
    if (!strcmp(o, "spin") && argc > 2) {
        if (attach_once() != 0) return -5;
        printf("SPINNING\n");
        fflush(stdout);
        while (access(argv[2], F_OK) != 0) {
        }
        printf("SPUN\n");
        fflush(stdout);
    }
    if (!strcmp(o, "argv")) {
        int idx = -1;
        const char *w;
        while ((w = get_argv(&idx, argc - 2, argv + 2))) printf("WORD %s\n", w);
    }
    return 0;
}

int cb_execute(const char *prog, int *state) {
    printf("EXEC %s state=%d\n", prog, *state);
    return g_exrc;
}

void cb_finish(const char *prog, int result, int *state) {
    printf("FINISH %s rc=%d state=%d\n", prog, result, *state);
    fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    dg_set_default_hooks(cmdlog_write, cmdlog_write);
    scmcinit();
    ctl_ops_t ops{cb_start, cb_option, cb_execute, cb_finish};
    int rc = ctlmain(argc, argv, &ops);
    fflush(stdout);
    if (ctl_dbgup()) dg_exit();
    if (ctl_attached()) cm_close();
    cmdlog_write(nullptr);
    return rc & 0xff;
}
