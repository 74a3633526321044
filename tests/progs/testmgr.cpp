// A small manager for channel tests: the local endpoint, the receiver
// thread, the handler table and the main loop's wait on the request event.
// Log lines go to standard error. Handlers:
//   1  echo: rc = selector, body unchanged
//   2  replies: the first at once with rc 0 (cm_rspsnd), one of type 7 with
//      rc = selector + 50, a further one with rc = selector + 100
//   3  a datagram of a wrong length and a forged reply from a socket that is
//      not the manager's, then the real reply: rc = selector
//   4  a reply with another type (cm_rspsnd), then the real one: rc = selector
//   5  array request rejected with sense data (rc -35)
//   10 debug control (the system's handler)
//   11 prints the sender's credentials; rc = privileged flag
//   12 the manager dies without answering
//   13 and 0, 14: no handler
// With the argument "nodebug" type 10 has no handler either.
// SIGTERM ends it with cm_lepclose.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "mgrloop.h"
#include "platform/klivdg.h"

namespace {


int to_stderr(const char *text) {
    if (text) fputs(text, stderr);
    fflush(stderr);
    return 1;
}

cm_msghdr_t *h_echo(cm_msghdr_t *m, int sel) {
    m->rc = sel;
    return m;
}

cm_msghdr_t *h_twice(cm_msghdr_t *m, int sel) {
    cm_msghdr_t saved = *m;
    alignas(8) unsigned char first[CM_MSG_MAX];
    int size = CM_HDR_SIZE + m->length;
    memcpy(first, m, (size_t)size);
    cm_rspsnd(first, sel, 0, size, &saved);
    cm_msghdr_t other = saved;
    other.type = 7;
    cm_rspsnd(first, sel, sel + 50, size, &other);
    m->rc = sel + 100;
    return m;
}

cm_msghdr_t *h_forge(cm_msghdr_t *m, int sel) {
    // A reply that names the manager but comes from another socket.
    char path[CM_PATH_MAX];
    if (cm_addr_path(&m->sender, path) != 0) return nullptr;
    const cm_msghdr_t real = *m;
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un me{}, to{};
    me.sun_family = to.sun_family = AF_UNIX;
    snprintf(me.sun_path, sizeof me.sun_path, "%s/forger%d", cm_clidir(), (int)getpid());
    unlink(me.sun_path);
    snprintf(to.sun_path, sizeof to.sun_path, "%s", path);
    if (bind(s, (sockaddr *)&me, sizeof me) == 0) {
        cm_msghdr_t r = *m;
        r.sender = *cm_mgr_addr();
        r.rc = 0;
        r.length = 0;
        sendto(s, &r, 40, 0, (sockaddr *)&to, sizeof to);
        sendto(s, &r, sizeof r, 0, (sockaddr *)&to, sizeof to);
    }
    close(s);
    unlink(me.sun_path);
    *m = real;
    m->rc = sel;
    return m;
}

cm_msghdr_t *h_wrongtype(cm_msghdr_t *m, int sel) {
    cm_msghdr_t saved = *m;
    saved.type = 7;
    cm_rspsnd(m, sel, 0, CM_HDR_SIZE + m->length, &saved);
    m->rc = sel;
    return m;
}

cm_msghdr_t *h_reject(cm_msghdr_t *m, int) {
    unsigned char *b = (unsigned char *)m + CM_REJ_CMDBLK_LCMD;
    if (CM_HDR_SIZE + m->length < CM_REJ_CMDBLK_LCMD + 512) {
        m->rc = -1;
        return m;
    }
    memset(b, 0, 512);
    b[480] = 0x70;
    b[482] = 5;
    b[492] = 0x26;
    b[493] = 0x01;
    // selector 1: SSB at 488..491; otherwise at 500..503
    const unsigned char ssb[4] = {0x12, 0x34, 0x56, 0x78};
    memcpy(b + (m->sel == 1 ? 488 : 500), ssb, 4);
    const unsigned char serial[4] = {0x00, 0x01, 0xE2, 0x40};  // 123456
    memcpy(b + 464, serial, 4);
    m->rc = -35;
    return m;
}

cm_msghdr_t *h_cred(cm_msghdr_t *m, int) {
    printf("SENDER uid=%d pid=%d privileged=%d\n", cm_sender_uid(), cm_sender_pid(), cm_sender_privileged());
    fflush(stdout);
    m->rc = cm_sender_privileged();
    return m;
}

cm_msghdr_t *h_die(cm_msghdr_t *, int) { _exit(0); }

}  // namespace

int main(int argc, char **argv) {
    bool nodebug = argc > 1 && strcmp(argv[1], "nodebug") == 0;
    dg_set_default_hooks(to_stderr, to_stderr);
    dg_set_hooks(to_stderr, to_stderr);
    if (cm_lepcre() != 0) {
        fprintf(stderr, "cm_lepcre failed\n");
        return 1;
    }
    cm_entf(1, h_echo);
    cm_entf(2, h_twice);
    cm_entf(3, h_forge);
    cm_entf(4, h_wrongtype);
    cm_entf(5, h_reject);
    if (!nodebug) cm_entf(L_DEBUG, cm_debugf);
    cm_entf(11, h_cred);
    cm_entf(12, h_die);
    cm_entf(16, h_echo);  // refused: outside the table
    mgrloop::serve();
    printf("STOPPED\n");
    return 0;
}
