// Hostile and careless clients of a running manager instance (KLIVMINST):
//   flood peer PORT COUNT     COUNT datagrams with a wrong family word to
//                             127.0.0.1:PORT from a port no configuration names
//   flood rotate PORT COUNT   COUNT such datagrams from 100 loopback addresses in
//                             turn (127.0.0.2 to 127.0.0.101)
//   flood local COUNT         COUNT datagrams of a wrong length to the instance's
//                             mailslot (0: until killed)
//   flood both PORT COUNT     both at once, in rounds of COUNT each until killed;
//                             "round=R" after each round
//   flood noread COUNT        attaches and sends L_QRY2 requests without ever
//                             reading a reply: COUNT of them (0: until killed),
//                             "sent=N" after every tenth and at the end, then
//                             waits until killed
//   flood readers COUNT [lc]  attaches and queues COUNT event readers (L_RDEVT
//                             waits) without reading; "queued=N", then waits
//                             until killed
//   flood replies PID COUNT   COUNT rounds, to the socket of the client process
//                             PID, of a datagram of a wrong length and a reply
//                             that names the manager (types 1 to 12 in turn),
//                             from a socket of its own in the run directory
//   flood rdcfg COUNT         attaches and sends COUNT configuration lookups
//                             (L_RDCFG) of groups the configuration does not
//                             name, reading each answer; "answered=N"
//   flood bad TYPE COUNT      attaches and sends COUNT requests of local type TYPE
//                             with an 8-byte body (type 10: shutdown requests),
//                             reading each answer; "answered=N"
// A count ends with "sent=N" (peer, local) or as said above.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "manager/rdcfgmsg.h"
#include "manager/rdevt.h"
#include "platform/clock.h"
#include "platform/instenv.h"

namespace {

// Datagrams whose family word is neither 2 nor 6, from a socket of our own.
long peer(int port, long count) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned char msg[64] = {};
    msg[0] = 0x33;   // family word 0x3333
    msg[1] = 0x33;
    msg[48] = 8;     // length: the 8 bytes after the header
    long sent = 0;
    for (long i = 0; i < count; i++)
        if (sendto(s, msg, sizeof msg, 0, (sockaddr *)&to, sizeof to) == (ssize_t)sizeof msg) sent++;
    close(s);
    return sent;
}

// The same from 100 addresses in turn.
long rotate(int port, long count) {
    constexpr int N = 100;
    int s[N];
    for (int i = 0; i < N; i++) {
        s[i] = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + (uint32_t)i);
        if (s[i] < 0 || bind(s[i], (sockaddr *)&from, sizeof from) != 0) return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned char msg[64] = {};
    msg[0] = 0x33;
    msg[1] = 0x33;
    msg[48] = 8;
    long sent = 0;
    for (long i = 0; i < count; i++)
        if (sendto(s[i % N], msg, sizeof msg, 0, (sockaddr *)&to, sizeof to) == (ssize_t)sizeof msg) sent++;
    for (int i = 0; i < N; i++) close(s[i]);
    return sent;
}

// Datagrams shorter than a message header, from an unnamed socket.
long local(long count) {
    cm_addr_t a;
    cm_mgrname(get_inst_domain(), get_inst_no(), &a);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    char path[CM_PATH_MAX];
    if (cm_addr_path(&a, path) != 0 || strlen(path) >= sizeof to.sun_path) return 0;
    memcpy(to.sun_path, path, strlen(path) + 1);
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (s < 0) return 0;
    const char msg[40] = "not a request";
    long sent = 0;
    for (long i = 0; i < count; i++)
        if (sendto(s, msg, sizeof msg, 0, (sockaddr *)&to, sizeof to) == (ssize_t)sizeof msg) sent++;
    close(s);
    return sent;
}

// Datagrams to the client socket of process pid that are no reply of the
// manager, though each second one names it.
long replies(int pid, long count) {
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    const std::string tail = "_" + std::to_string(pid);
    if (DIR *d = opendir(cm_clidir())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
                snprintf(to.sun_path, sizeof to.sun_path, "%s/%s", cm_clidir(), n.c_str());
        }
        closedir(d);
    }
    sockaddr_un me{};
    me.sun_family = AF_UNIX;
    snprintf(me.sun_path, sizeof me.sun_path, "%s/flood%d", cm_clidir(), (int)getpid());
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (!to.sun_path[0] || s < 0 || bind(s, (sockaddr *)&me, sizeof me) != 0) return 0;
    cm_msghdr_t h{};
    cm_mgrname(get_inst_domain(), get_inst_no(), &h.sender);
    h.rc = 0;
    long sent = 0;
    for (long i = 0; i < count; i++) {
        h.type = int32_t(i % 12 + 1);
        for (size_t len : {size_t(40), sizeof h})
            if (sendto(s, &h, len, MSG_DONTWAIT, (sockaddr *)&to, sizeof to) == (ssize_t)len) sent++;
    }
    close(s);
    unlink(me.sun_path);
    return sent;
}

// One request through the channel, no reply read.
int send_only(void *req, int type, int size) {
    cm_msghdr_t h;
    memcpy(&h, req, sizeof h);
    h.sender = cm_lep().own;
    memset(h.pad, 0, sizeof h.pad);
    h.type = type;
    h.sel = 0;
    h.rc = -1;
    h.length = size - CM_HDR_SIZE;
    memcpy(req, &h, sizeof h);
    cm_lep().peer = *cm_mgr_addr();
    int ticks = 0;
    return scmclio(CMIO_SEND, &cm_lep(), req, &ticks);
}

// Until a signal ends the process: the channel's handler only notes SIGTERM
// and SIGINT, and the exit steps run here, at the first look after it.
void wait_forever() {
    for (;;) {
        pause();
        clk_stop_check();
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::string w = argv[1];
    if (w == "peer" && argc == 4) {
        printf("sent=%ld\n", peer(atoi(argv[2]), atol(argv[3])));
        return 0;
    }
    if (w == "rotate" && argc == 4) {
        printf("sent=%ld\n", rotate(atoi(argv[2]), atol(argv[3])));
        return 0;
    }
    if (w == "local" && argc == 3) {
        const long count = atol(argv[2]);
        if (count > 0) {
            printf("sent=%ld\n", local(count));
            return 0;
        }
        for (;;) local(1000);
    }
    if (w == "replies" && argc == 4) {
        printf("sent=%ld\n", replies(atoi(argv[2]), atol(argv[3])));
        return 0;
    }
    if (w == "both" && argc == 4) {
        const int port = atoi(argv[2]);
        const long count = atol(argv[3]);
        for (long round = 1;; round++) {
            std::thread t([&] { peer(port, count); });
            local(count);
            t.join();
            printf("round=%ld\n", round);
            fflush(stdout);
        }
    }
    if (cm_open() != 0) {
        printf("ATTACHFAIL\n");
        return 1;
    }
    if (w == "bad" && argc == 4) {
        const int type = atoi(argv[2]);
        const long count = atol(argv[3]);
        long answered = 0;
        for (long i = 0; i < count; i++) {
            alignas(8) unsigned char m[DGCTL_MSG_SIZE] = {};
            int size = CM_HDR_SIZE + 8;
            if (type == L_DEBUG) {
                dgctl_msg_t d{};
                d.subcode = DGCTL_SHUTDOWN;
                memcpy(m, &d, sizeof d);
                size = DGCTL_MSG_SIZE;
            }
            cm_sndrcv(m, 0, type, size, m);
            answered++;
        }
        printf("answered=%ld\n", answered);
        cm_close();
        return 0;
    }
    if (w == "rdcfg" && argc == 3) {
        const long count = atol(argv[2]);
        long answered = 0;
        for (long i = 0; i < count; i++) {
            rdcfg_msg_t m{};
            snprintf(m.group, sizeof m.group, "nosuch%ld", i);
            if (cm_sndrcv(&m, 0, L_RDCFG, RDCFG_SIZE, &m) < 0) answered++;
        }
        printf("answered=%ld\n", answered);
        cm_close();
        return 0;
    }
    if (w == "noread") {
        const long count = atol(argv[2]);
        long sent = 0;
        for (long i = 0; count == 0 || i < count; i++) {
            alignas(8) unsigned char m[QRY2_SIZE] = {};
            if (send_only(m, L_QRY2, QRY2_SIZE) == 0 && ++sent % 10 == 0) {
                printf("sent=%ld\n", sent);
                fflush(stdout);
            }
        }
        printf("sent=%ld\n", sent);
        fflush(stdout);
        wait_forever();
    }
    if (w == "readers") {
        const long count = atol(argv[2]);
        long queued = 0;
        for (long i = 0; i < count; i++) {
            rdevt_block_t b{};
            b.opcode = 0;
            b.copy_kind = argc > 3 && std::string(argv[3]) == "lc" ? 1 : 0;
            if (send_only(&b, L_RDEVT, RDEVT_SIZE) == 0) queued++;
        }
        printf("queued=%ld\n", queued);
        fflush(stdout);
        wait_forever();
    }
    cm_close();
    return 2;
}
