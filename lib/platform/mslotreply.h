// The manager's replies to clients that leave them unread (part of the
// endpoints of platform/sklivmc.h): what the channel's writes ask before
// they wait for room at a client, and what they note after a send. The test
// seam scmcl_set_reply_tries is declared in platform/sklivmc.h.
#pragma once

#include "platform/sklivmc.h"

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
// A reply to the client name (socket path where) found its queue full at
// try tries of max_tries: CM_WR_DROPPED when it is dropped now (the
// manager's own send buffer is full, the client's user leaves replies
// unread, the client is stalled or has used its tries; logged once per
// client and minute), else 0 to try again.
int full_reply(int fd, const char *where, const char *name, int tries, int max_tries, bool stalled);
// The held-back lines of dropped replies, written out (the endpoint closes).
void flush_reply_lines();

}  // namespace mslot
