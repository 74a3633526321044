// What the handlers of NVM subsystems (nvm_subsystem.cpp) and of the objects
// inside them (host_nqn_namespace.cpp) share: the private copy of the record a view
// works on, the walk over the subsystem IDs of a list, the read of one
// subsystem with the resource-group check of a view, and the continuation
// series of the host-NQN, namespace and path portions.
#pragma once
#include <functional>
#include <memory>

#include "requests/cfgreq.h"
#include "requests/nvmreq.h"

// A copy of the run's record (the run's own is not changed) and a block on
// it; select() names one subsystem by its ID.
struct nvm_view_t {
    explicit nvm_view_t(const ppcfgreq_t *r);
    ppcfgreq_t &rec() { return *copy; }
    void select(uint32_t id);
    std::unique_ptr<ppcfgreq_t> copy;
};

// The request names a subsystem (-pnvm_subsystem_id or -pnvm_subsystem_name).
bool nvm_named(const ppcfgreq_t &r);

using nvm_list_fn = int (*)(cfg_cmdblk_t *cb, const char *cmd);
// Every subsystem ID the list read gives, ascending: each selected in the
// view and handed to each(); the list's failure, or the first failure of
// each(), ends the walk as its result.
int nvm_walk(const char *prog, nvm_view_t &v, nvm_list_fn list, const std::function<int(uint32_t id)> &each);

// The base read of the view's subsystem (every resource group when 'all'):
// the read's failure, else 0 with the record; *shown is false when the
// subsystem lies outside the user's resource groups (a view prints nothing
// of it then).
int nvm_read_subsystem(const char *prog, nvm_view_t &v, bool all, nvmss_rec_t *s, bool *shown);

// The subsystem a change names, read with the user's resource groups into
// cb: the read's failure, else its resource-group check (0 or -55).
int nvm_change_subsystem(const char *prog, cfg_cmdblk_t &cb);

// A header the views print once per call, before the call's first row.
struct nvm_header_t {
    std::function<void()> print;
    bool done = false;
    void operator()() {
        if (!done) print();
        done = true;
    }
};

// A continuation series of the view's subsystem: the key set for the first
// portion, then read() again while the portion says more follow (at most
// NVM_PORTIONS_MAX portions); each portion handed to each(), which returns
// false to stop. The result of the last read.
int nvm_series(cfg_cmdblk_t &cb, const char *prog, int (*read)(cfg_cmdblk_t *, const char *),
               const std::function<bool(wire_cref reply)> &each);
