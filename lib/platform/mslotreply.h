// The manager's replies (part of the endpoints of platform/sklivmc.h): the
// requesting command's socket they go to, and the clients that leave them
// unread: what the channel's writes ask before they wait for room at a
// client, and what they note after a send. What callers use (scmcl_hold,
// the test seam scmcl_set_reply_tries, ...) is declared in
// platform/sklivmc.h.
#pragma once
#include <sys/types.h>

#include "platform/sklivmc.h"

// A requesting command's socket, held (cm_replyto_t).
struct cm_held_t {
    int fd = -1;                   // O_PATH of the socket file
    uid_t uid = 0;                 // its owner: the user the request came from
    dev_t dev = 0;
    ino_t ino = 0;
    char name[CM_ADDR_NAME] = {};  // the mailslot name it stood at
    char via[32] = {};             // "/proc/self/fd/<fd>": the address replies go to
    cm_held_t() = default;
    cm_held_t(const cm_held_t &) = delete;
    cm_held_t &operator=(const cm_held_t &) = delete;
    ~cm_held_t();
};

namespace mslot {

// Whether the client of that mailslot name has used its wait (its replies
// go at once or not at all); set_stalled notes it, or that it reads again.
bool is_stalled(const char *name);
void set_stalled(const char *name, bool on);
// A datagram went out on fd (any endpoint's own socket).
void sent_one(int fd);
// fd is shut down: what was learnt of its send buffer is forgotten.
void forget_send_buffer(int fd);
// The tries a reply waits for room at a client (CM_RPLWAIT_TRIES).
int reply_tries();
// A reply to the client name (its socket's owner: owner) found its queue
// full at try tries of max_tries: CM_WR_DROPPED when it is dropped now (the
// manager's own send buffer is full, the client's user leaves replies
// unread, the client is stalled or has used its tries; logged once per
// client and minute), else 0 to try again.
int full_reply(int fd, uid_t owner, const char *name, int tries, int max_tries, bool stalled);
// A reply to a held socket that is gone (its command ended; whatever stands
// at the name now is not it): counted, and logged once per client and minute.
void reply_lost(const cm_held_t &to);
// The held-back lines of dropped replies, written out (the endpoint closes).
void flush_reply_lines();

}  // namespace mslot
