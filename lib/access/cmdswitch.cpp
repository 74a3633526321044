// The switch among a unit's command devices: identifying the next alternate
// when the current one fails, re-opening a closed unit, closing a unit. It
// sits above the identification read and the block I/O that it drives.
#include <cstdint>

#include "access/blockio.h"
#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/klivread.h"
#include "access/unit.h"
#include "platform/klivdg.h"

namespace {

const char MSG_NOT_READY[] = "No device is ready for receiving command.\n";

int real_read(cmddev_ent_t *e) { return klivread(e); }
int real_relownlba(int idx, const char *name) { return klivrelownlba(idx, name); }
void real_close(int64_t fd, int idx) { klivcmddevclose(fd, idx); }

cmddev_hooks_t g_hooks = {real_read, real_relownlba, real_close};

bool is_cmd_unit(int idx) { return idx >= 0 && idx < get_cmd_unit_count() && unit_at(idx); }

// Tries the identification once; the unit keeps what a failure left.
bool try_read(cmddev_ent_t *e) { return g_hooks.read(e) == 0; }

// Walk of the switch: from e on, the next alternates with up to `tries`
// identifications each, until one succeeds or the walk ends.
cmddev_ent_t *walk_until_read(cmddev_ent_t *e, int idx, int tries) {
    while ((e = cmddev_next(e, idx)) != nullptr) {
        for (int t = 0; t < tries; t++)
            if (try_read(e)) return e;
    }
    return nullptr;
}

}  // namespace

cmddev_hooks_t cmddev_set_hooks(const cmddev_hooks_t &h) {
    cmddev_hooks_t prev = g_hooks;
    g_hooks.read = h.read ? h.read : real_read;
    g_hooks.relownlba = h.relownlba ? h.relownlba : real_relownlba;
    g_hooks.close = h.close ? h.close : real_close;
    return prev;
}

cmddev_ent_t *cmddev_switch_idx(int idx) {
    unit_t *u = unit_at(idx);
    if (!u) return nullptr;
    cmddev_ent_t *e = cmddev_next(nullptr, idx);
    if (!e) return nullptr;
    e->current = 0;
    u->alt_wraps = 0;
    e = walk_until_read(e, idx, 2);
    if (!e) {
        log_printf("%s", MSG_NOT_READY);
        return nullptr;
    }
    // Identified and open: give the floating address back and leave the unit
    // closed; the next request re-opens it through cmddev_reopen.
    u = unit_at(idx);
    g_hooks.relownlba(idx, e->devfile);
    if (u->fd != UNIT_FD_CLOSED) g_hooks.close(u->fd, idx);
    u->fd = UNIT_FD_CLOSED;
    return e;
}

cmddev_ent_t *cmddev_switch(int id) {
    int idx = unitid_to_index(id);
    if (!is_cmd_unit(idx)) return nullptr;
    return cmddev_switch_idx(idx);
}

cmddev_ent_t *cmddev_reopen(int idx) {
    unit_t *u = unit_at(idx);
    if (!u) return nullptr;
    cmddev_ent_t *e = cmddev_next(nullptr, idx);
    if (!e) return nullptr;
    if (try_read(e)) return e;
    e->current = 0;
    u->alt_wraps = 0;
    e = walk_until_read(e, idx, 1);
    if (!e) log_printf("%s", MSG_NOT_READY);
    return e;
}

void cmddev_close_unit(int id) {
    int idx = unitid_to_index(id);
    unit_t *u = unit_at(idx);
    if (!u) return;
    if (u->fd != UNIT_FD_CLOSED) g_hooks.close(u->fd, idx);
    u->fd = UNIT_FD_CLOSED;
}

int64_t unit_cmddev_fd(int id) {
    int idx = -1;
    unit_t *u = unit_serving(id, &idx);
    if (!u) return UNIT_FD_CLOSED;
    if (u->fd == UNIT_FD_CLOSED) {
        if (!cmddev_reopen(idx)) return UNIT_FD_CLOSED;
    }
    return u->fd;
}

