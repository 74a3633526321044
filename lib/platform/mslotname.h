// The local channel's names (part of the endpoints of platform/sklivmc.h):
// what the channel's own files share of the mailslot names. The names and
// paths that callers use (cm_mgrname, cm_rundir, cm_addr_path, ...) are
// declared in platform/sklivmc.h.
#pragma once
#include <cstdint>

#include "platform/sklivmc.h"

namespace mslot {

// Bits that no other process can foresee (the kernel's random source).
uint64_t random_bits();
// A command's mailslot name into own: the instance's client prefix, the
// time in seconds, 64 random bits (scmcl_fix_name_bits) and the process id.
void client_name(int domain, int inst, cm_addr_t *own);
// The manager's client-name prefix of the instance (cm_client_prefix).
void set_client_prefix(int domain, int inst);

}  // namespace mslot
