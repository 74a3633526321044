// The context table of arrcfg and its file, and the context-checked run of
// a command.
#include "config/cmdline/ctxtbl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/dispatch/cfgdisp.h"
#include "driver/ctlmain.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/cmdutil.h"
#include "platform/klivdg.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"

namespace {
ctx_tbl_t g_cfg_ctx = {nullptr, 0, 0, {0}, -1, 0, 0, 0};
}  // namespace
ctx_tbl_t &cfg_ctx() { return g_cfg_ctx; }

namespace {

// Positions in the image.
constexpr int GEN_AT = 0;        // the generation counter, little-endian
constexpr int UNITS_AT = 4;      // the first unit's LDEV states
constexpr int PORTS_IN_UNIT = CTX_LDEVS;
constexpr int HGRPS_IN_UNIT = CTX_LDEVS + CTX_PORTS;
constexpr int POLL_MS = 3000;    // between two runs of a status test
constexpr int POLL_TICKS = 300;  // the same in -ptime's 10 ms units

ctx_dispatch_fn g_dispatch = cfg_dispatch;

int dispatch(const char *name, ppcfgreq_t *req) { return g_dispatch(name, req); }

// Opens path for reading and writing under the rule of a given path
// (platform/pathtrust.h: a regular file only, never through a symbolic link
// at its name, no link of another user on the way, in a folder no other user
// controls, where the table is saved beside it),
// creating it when missing, and locks it; retries when the file was replaced
// while this process waited for the lock. -1 with why when it cannot be
// opened.
int open_locked(const char *path, struct stat *held, pt_why_t *why) {
    for (int tries = 0; tries < 100; tries++) {
        int fd = pt_open(path, O_RDWR | O_CREAT, 0600, PT_WRITE | PT_NOLINK, why);
        if (fd < 0) return -1;
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                why->err = errno;
                snprintf(why->text, sizeof why->text, "%s", strerror(errno));
                close(fd);
                return -1;
            }
        }
        struct stat named;
        if (fstat(fd, held) == 0 && lstat(path, &named) == 0 && held->st_dev == named.st_dev &&
            held->st_ino == named.st_ino)
            return fd;
        close(fd);   // replaced by a save of another run: take the new file
    }
    why->err = EAGAIN;
    snprintf(why->text, sizeof why->text, "%s", strerror(EAGAIN));
    return -1;
}

// Reads up to size bytes; the count, or -1 when the read failed.
long read_all(int fd, uint8_t *buf, long size) {
    long got = 0;
    while (got < size) {
        ssize_t n = read(fd, buf + got, size_t(size - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool write_all(int fd, const uint8_t *buf, long size) {
    long put = 0;
    while (put < size) {
        ssize_t n = write(fd, buf + put, size_t(size - put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += n;
    }
    return true;
}

void release(ctx_tbl_t *ctx) {
    if (ctx->fd >= 0) close(ctx->fd);   // closing drops the lock
    ctx->fd = -1;
}

void ctx_message(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void ctx_message(const char *name, const char *fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    log_printf("%s", text);
    ctl_say(stderr, "%s: %s", name, text);
}

bool ldev_ok(int action, uint8_t state) {
    if (action == CTX_CREATE) return state == CTX_UNKNOWN || state == CTX_ABSENT;
    if (action == CTX_USE || action == CTX_DELETE) return state == CTX_UNKNOWN || state == CTX_EXISTS;
    return true;
}

uint8_t after(int action) { return action == CTX_DELETE ? CTX_ABSENT : CTX_EXISTS; }

}  // namespace

void ctxchk_set_dispatch(ctx_dispatch_fn fn) { g_dispatch = fn ? fn : cfg_dispatch; }

uint8_t *ctx_ldev_states(ctx_tbl_t *ctx, int unit) {
    if (!ctx->tbl || unit < 0 || unit >= ctx->units) return nullptr;
    return ctx->tbl + UNITS_AT + (long)unit * CTX_UNIT_BYTES;
}

uint8_t *ctx_port_states(ctx_tbl_t *ctx, int unit) {
    uint8_t *u = ctx_ldev_states(ctx, unit);
    return u ? u + PORTS_IN_UNIT : nullptr;
}

uint8_t *ctx_hgrp_states(ctx_tbl_t *ctx, int unit, int port) {
    uint8_t *u = ctx_ldev_states(ctx, unit);
    if (!u || port < 0 || port >= CTX_PORTS) return nullptr;
    return u + HGRPS_IN_UNIT + port * CTX_HGRPS;
}

int32_t ctx_generation(const ctx_tbl_t *ctx) {
    return ctx->tbl ? int32_t(bo::get_le32(ctx->tbl + GEN_AT)) : -1;
}

int get_ctxtbl(ctx_tbl_t *ctx, int units, const char *name) {
    if (ctx->tbl) return 0;
    if (units < 1) units = 1;
    ctx->tbl = static_cast<uint8_t *>(calloc(size_t(units), CTX_UNIT_SIZE));
    if (!ctx->tbl) {
        log_printf("get_ctxtbl() : malloc for LDEV table has failed.\n");
        return EX_ENOMEM;
    }
    ctx->units = units;
    ctx->tbl_size = units * CTX_UNIT_SIZE;
    ctx->fd = -1;
    ctx->save_state = 0;
    if (!name || !*name) return 0;
    if (parse_int(name, 10) != -1) return 0;   // a number names no file
    snprintf(ctx->path, sizeof ctx->path, "%s", name);
    // Only a regular file of the table's size (or an empty one, an empty
    // table) is the table: anything else is refused and left as it was.
    struct stat st;
    pt_why_t why;
    int fd = open_locked(ctx->path, &st, &why);
    if (fd < 0) {
        log_printf("get_ctxtbl() : Opening '%s' has failed: %s.\n", ctx->path, why.text);
        return EX_INVARG;
    }
    if (st.st_size != 0 && st.st_size != ctx->tbl_size) {
        close(fd);
        log_printf("get_ctxtbl() : Reading from '%s' has failed, rbyte = %lld.\n", ctx->path, (long long)st.st_size);
        return EX_INVARG;
    }
    ctx->dev = st.st_dev;
    ctx->ino = st.st_ino;
    long got = read_all(fd, ctx->tbl, ctx->tbl_size);
    if (got != 0 && got != ctx->tbl_size) {
        close(fd);
        memset(ctx->tbl, 0, size_t(ctx->tbl_size));
        log_printf("get_ctxtbl() : Reading from '%s' has failed, rbyte = %ld.\n", ctx->path, got);
        return EX_INVARG;
    }
    ctx->fd = fd;
    ctx->save_state = 1;
    return 0;
}

int put_ctxtbl(ctx_tbl_t *ctx) {
    if (!ctx->tbl || ctx->save_state != 1) {
        release(ctx);
        return 0;
    }
    bo::put_le32(ctx->tbl + GEN_AT, bo::get_le32(ctx->tbl + GEN_AT) + 1);
    char tmp[CFG_TEXT_LEN + 16];
    snprintf(tmp, sizeof tmp, "%s.XXXXXX", ctx->path);
    int rc = 0;
    int fd = mkostemp(tmp, O_CLOEXEC);
    if (fd < 0) {
        log_printf("put_ctxtbl() : Creating a file beside '%s' has failed: %s.\n", ctx->path, strerror(errno));
        rc = EX_INVARG;
    } else {
        bool ok = fchmod(fd, 0600) == 0 && write_all(fd, ctx->tbl, ctx->tbl_size) && fsync(fd) == 0;
        std::string err = strerror(errno);
        // The new table takes the place only of the file that was loaded
        // (and is still locked): never of anything put at the name since;
        // and the name is the table written after the rename.
        struct stat named;
        if (ok && (ctx->fd < 0 || lstat(ctx->path, &named) != 0 || named.st_dev != ctx->dev ||
                   named.st_ino != ctx->ino || !S_ISREG(named.st_mode))) {
            ok = false;
            err = strerror(EXDEV);
            log_printf("put_ctxtbl() : '%s' is no longer the file that was loaded: left as it is.\n", ctx->path);
        }
        pt_why_t why;
        if (ok && pt_rename(tmp, ctx->path, fd, &why) != 0) {
            ok = false;
            err = pt_text(ctx->path, why);
        }
        if (close(fd) != 0 && ok) {
            ok = false;
            err = strerror(errno);
        }
        if (!ok) {
            unlink(tmp);
            log_printf("put_ctxtbl() : Writing to '%s' has failed: %s.\n", ctx->path, err.c_str());
            rc = EX_INVARG;
        }
    }
    release(ctx);
    // Written once a run: a later finish of the process (interactive mode)
    // writes again.
    return rc;
}

int ctxchk_exe(ctx_tbl_t *ctx, const char *name, ppcfgreq_t *req) {
    ppcfgreq_t &r = *req;
    const int unit = r.unit_id;
    uint8_t *ldevs = ctx_ldev_states(ctx, unit);
    uint8_t *ports = ctx_port_states(ctx, unit);
    const bool has_port = cfg_has(r, pg1_port) && r.port >= 0 && r.port < CTX_PORTS;
    uint8_t *hgrps = has_port ? ctx_hgrp_states(ctx, unit, r.port) : nullptr;
    const int hg = r.hgrp_id < CTX_HGRPS ? r.hgrp_id : 0;
    const bool has_ldev = cfg_has(r, pg1_ldev) && r.ldev_ctx_action != 0;
    const int ldev_n = r.ldev_count < 0 ? 0 : r.ldev_count > CFG_LDEVS ? CFG_LDEVS : r.ldev_count;

    if (ldevs) {
        bool bad = false;
        if (has_ldev) {
            for (int i = 0; i < ldev_n; i++) {
                const int l = r.ldev_list[i];
                if (l >= CTX_LDEVS) continue;
                const uint8_t s = ldevs[l];
                if (ldev_ok(r.ldev_ctx_action, s)) continue;
                bad = true;
                if (r.ldev_ctx_action == CTX_CREATE)
                    ctx_message(name, "LDEV(%d) is already existing as status is [%d] on UnitID# %d.\n", l, s, unit);
                else
                    ctx_message(name, "LDEV(%d) does not exist as status is [%d] on UnitID# %d.\n", l, s, unit);
            }
        }
        if (has_port && r.port_ctx_action != 0) {
            const uint8_t s = ports[r.port];
            if (!ldev_ok(r.port_ctx_action, s)) {
                bad = true;
                if (r.port_ctx_action == CTX_CREATE)
                    ctx_message(name, "PORT(%d) is already existing as status is [%d] on UnitID# %d.\n", r.port, s,
                                unit);
                else
                    ctx_message(name, "PORT(%d) does not exist as status is [%d] on UnitID# %d.\n", r.port, s, unit);
            }
        }
        if (has_port && r.hgrp_ctx_action != 0) {
            const uint8_t ps = ports[r.port];
            if (r.hgrp_ctx_action == CTX_CREATE) {
                if (ps == CTX_ABSENT) {
                    bad = true;
                    ctx_message(name, "PORT(%d) does not exist as status is [%d] on UnitID# %d.\n", r.port, ps, unit);
                }
            } else if (r.hgrp_ctx_action == CTX_USE || r.hgrp_ctx_action == CTX_DELETE) {
                const uint8_t s = hgrps[hg];
                if (ps == CTX_ABSENT || !ldev_ok(CTX_USE, s)) {
                    bad = true;
                    ctx_message(name, "PORT-HGRP(%d-%d) does not exist as status is [%d] on UnitID# %d.\n", r.port,
                                hg, s, unit);
                }
            }
        }
        if (bad) return EX_CTXCHK;
    }

    r.port_state = nullptr;
    r.hgrp_state = nullptr;
    if (ldevs && (r.run_flags & CFG_RF_LOAD)) {
        if (r.port_ctx_action == CTX_QUERY) r.port_state = ports;
        if (r.hgrp_ctx_action == CTX_QUERY && has_port) r.hgrp_state = hgrps;
    }
    if (r.test_count > 0 && r.test_words) r.test_words[r.test_count - 1] = const_cast<char *>(r.test_last_word);

    int rc = dispatch(name, req);
    if (rc == EX_NOTYET && cfg_has(r, pg1_time)) {
        while (rc == EX_NOTYET && r.time_out > 0) {
            clk_sleep_ms(POLL_MS);
            rc = dispatch(name, req);
            r.time_out -= POLL_TICKS;
        }
        if (rc == EX_NOTYET) rc = EX_EWSTOT;
    }

    const bool query_skip = rc == EX_EGPERM && (r.ldev_ctx_action == CTX_QUERY || r.hgrp_ctx_action == CTX_QUERY);
    if (ldevs && (rc >= 0 || query_skip)) {
        if (has_ldev) {
            for (int i = 0; i < ldev_n; i++) {
                const int l = r.ldev_list[i];
                if (l >= CTX_LDEVS) continue;
                if (r.ldev_ctx_action == CTX_QUERY) {
                    if (r.run_flags & CFG_RF_LOAD) ldevs[l] = r.ctx_ldev == 0xFFFF ? CTX_ABSENT : CTX_EXISTS;
                    break;
                }
                ldevs[l] = after(r.ldev_ctx_action);
            }
        }
        if (has_port && (r.port_ctx_action >= CTX_CREATE && r.port_ctx_action <= CTX_DELETE))
            ports[r.port] = after(r.port_ctx_action);
        if (r.port_state)
            for (int p = 0; p < CTX_PORTS; p++)
                if (r.port_state[p] == CTX_UNKNOWN) r.port_state[p] = CTX_ABSENT;
        if (has_port && r.hgrp_ctx_action != 0) {
            ports[r.port] = CTX_EXISTS;
            if (r.hgrp_ctx_action >= CTX_CREATE && r.hgrp_ctx_action <= CTX_DELETE)
                hgrps[hg] = after(r.hgrp_ctx_action);
        }
        if (r.hgrp_state)
            for (int g = 0; g < CTX_HGRPS; g++)
                if (r.hgrp_state[g] == CTX_UNKNOWN) r.hgrp_state[g] = CTX_ABSENT;
    }
    return rc;
}
