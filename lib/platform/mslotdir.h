// The local channel's run directory (part of the endpoints of
// platform/sklivmc.h): what the channel's own files share of its trust
// rules and its making. What callers use (cm_trusted_uid, scmcl_may_claim,
// scmcl_claim_rundir, scmclforeign, ...) is declared in platform/sklivmc.h.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/sklivmc.h"

namespace mslot {

// KLIVM_EVERYCLI is set: every local user may reach the manager.
bool everycli();
// The run directory, made when missing; false with errno when it is not
// there and cannot be made.
bool make_rundir(const char *dir);
// Whether uid may serve as the manager: root, or the manager's user.
bool trusted_uid(uid_t uid);
// A directory of the channel is to be trusted (root's or the manager's
// user's, and nobody else may create files in it, or it is sticky where
// sticky is set); false with its owner in *owner ((uid_t)-1: not there).
bool dir_trusted(const std::string &dir, bool sticky, uid_t *owner);
// A manager's socket path is to be trusted: the socket, its directory and
// the run directory around it; false with the first owner not trusted.
bool mgr_path_trusted(const char *path, uid_t *owner);
// The commands' directory of the run directory, made when missing: 0; -1
// with errno when it cannot be made; 1 when it or the run directory is
// another user's (noted as foreign).
int make_clidir(const char *run);
// The run directory made ready for a manager of this user (take: a start of
// root takes over and moves aside what another user made); 0, or -1 with
// errno and the path that failed in *where.
int prepare_rundir(bool take, std::vector<cm_moved_t> *moved, std::string *where);

}  // namespace mslot
