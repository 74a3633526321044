// Debug control request: the manager's handler, the client's request and the
// control program's debug functions.
#include "manager/dgctl.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/unit.h"
#include "platform/dbgpkg.h"
#include "platform/loglimit.h"
#include "platform/svcname.h"
#include "platform/udpep.h"

namespace {

constexpr int CAT_DEBUG = 17;
// The length field of a header counts the body alone, so requests are checked against this value,
// and replies carry it, rather than DGCTL_MSG_SIZE.
constexpr int BODY_LEN = DGCTL_MSG_SIZE - CM_HDR_SIZE;

// The hooks stay null until they are registered, and each use tests for that. Without g_rest the
// count is taken as 0, which sets DG_MGRF_DEVREG in the replies.
dgctl_rest_fn_t g_rest = nullptr;
dgctl_release_fn_t g_release = nullptr;
dgctl_eio_fn_t g_set_eio = nullptr;

void release_all() {
    if (g_release) g_release();
}

// Kept by a client from the first successful reply.
int g_cli_units = -1;
int g_cli_flags = -1;
// Unlike the unit count and the flags, this is set again after each successful exchange.
int g_mgr_uid = -1;

// Copies a text into a fixed field, always NUL-terminated.
void put_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

void dgtrace(const char *text) {
    if (dg_tracing()) dg_trace(1u, (unsigned)CAT_DEBUG, (unsigned)TRC_CAT_COMMON, (unsigned)TRC_END, "%s", text);
}

// Sub-codes that change the manager's state run only for root or the
// manager's own user.
// Requests refused for their sender: one line per user and minute.
LogLimit g_refused_lim("L_DEBUG : refused");

bool needs_privilege(int sub) {
    return sub == DGCTL_SHUTDOWN || sub == DGCTL_CHG_CMDDEV || sub == DGCTL_CHG_HOST || sub == DGCTL_SET_EIO ||
           sub == DGCTL_DETACH;
}

// The common part of every reply.
void fill_common(dgctl_msg_t *m) {
    // Runs for refused and short requests too, so a client learns the unit count, flags and log
    // directory from any reply.
    int n = get_unit_count();
    uint32_t flags = dg_promode() ? (uint32_t)DG_MGRF_PROTECT : 0u;
    int rest = g_rest ? g_rest() : 0;
    if (rest == 0) flags |= DG_MGRF_DEVREG;
    // Minimum type and minimum version are kept separately and may come from different units;
    // units without a type code are passed over. They are packed as type * 256 + version, so 5 and
    // 3 give 1283.
    int tmin = -1, vmin = -1;
    for (int id = 0; id < n; id++) {
        const int t = unit_type_code(id, -1), v = unit_micro_version(id, -1);
        if (t >= 0) {
            if (tmin < 0 || t < tmin) tmin = t;
            if (vmin < 0 || v < vmin) vmin = v;
        }
        // One protected unit is enough to set the flag for the whole manager. In protect mode it
        // was set above, so the units need not be asked.
        if (!dg_promode() && unit_is_protect(id)) flags |= DG_MGRF_PROTECT;
        // These flags are stored in the manager, so the units are asked only until one has the
        // attribute. The merge into mgr_flags comes after the loop, so this same reply already
        // carries them.
        if (!(dg_mgr_flags() & DG_MGRF_CMDATTR) && unit_cmddev_attr10(id))
            dg_set_mgr_flags(DG_MGRF_CMDATTR | DG_MGRF_CAPLUNM);
    }
    m->nunits = n;
    put_text(m->logdir, sizeof m->logdir, dg_ctx()->logdir);
    m->pid = get_pid();
    // Without units both bytes stay 0.
    m->typever = (int32_t)(((tmin < 0 ? 0 : tmin) << 8) | (vmin < 0 ? 0 : vmin));
    m->fctbl = dg_get_fctbl();
    m->mgr_flags = flags | dg_mgr_flags();
}

// Name, marker and counts of a unit's command device into the reply.
void put_cmddev(dgctl_msg_t *m, const char *name, int marker_id, int count_idx) {
    // Cleared first, so that a missing name is answered with an empty text and zero counts instead
    // of what the request held.
    m->cmddev[0] = '\0';
    m->n_attached = m->n_using = m->n_sameinst = 0;
    if (!name || !name[0]) return;
    char buf[DGCTL_CMDDEV_LEN];
    // The star marks protection of the unit that was asked for, while the counts below belong to
    // the unit whose command device is shown. The two differ when a server unit stands in.
    snprintf(buf, sizeof buf, "%.62s%s", name, unit_is_protect(marker_id) ? "*" : "");
    put_text(m->cmddev, sizeof m->cmddev, buf);
    int id = unitindex_to_id(count_idx);
    m->n_attached = unit_get_attachinst(id);
    m->n_using = unit_get_usedinst(id);
    m->n_sameinst = unit_get_sameinst(id);
}

// Works with two numberings: the request carries a unit id, while names, servers and counts go by
// index. count_idx moves to the server together with the name, so name and counts describe the
// same unit.
void show_cmddev(dgctl_msg_t *m, bool change) {
    int id = m->unit_id;
    int idx = unitid_to_index(id);
    if (idx < 0 || id < 0 || id >= get_unit_count()) {
        put_cmddev(m, nullptr, id, -1);
        return;
    }
    const char *name = nullptr;
    int count_idx = idx;
    bool own = unit_vkind(id) != 1;  // a command-device unit of its own
    if (change) {
        // If the unit has no command device of its own, or its switch fails, the server's is
        // switched instead. If that fails too, name stays null and the reply is empty.
        if (own && cmddev_switch(id)) {
            name = unit_cur_cmddev(idx);
        } else {
            int srv = unit_get_server(id);
            if (srv >= 0 && cmddev_switch_idx(srv)) {
                name = unit_cur_cmddev(srv);
                count_idx = srv;
            }
        }
    } else {
        if (own) name = unit_cur_cmddev(idx);
        // Covers both a unit of kind 1 and an own unit without a current name.
        if (!name) {
            int srv = unit_get_server(id);
            if (srv >= 0) {
                name = unit_cur_cmddev(srv);
                count_idx = srv;
            }
        }
    }
    put_cmddev(m, name, id, count_idx);
}

// Finds the remote host of a group, after switching to another one if change is set. With no host
// found, address and service go back empty, and the request still counts as answered.
void show_host(dgctl_msg_t *m, bool change) {
    char grp[DGCTL_GROUP_LEN];
    memcpy(grp, m->group, sizeof grp);
    // The group comes from the message and may lack its NUL, so the copy is terminated before it
    // is used as a string.
    grp[sizeof grp - 1] = '\0';
    m->raddr[0] = m->rserv[0] = '\0';
    const cfg_saddr_t *h = change ? cfg_switch_host(grp) : klivnxhst(grp, nullptr);
    if (!h) return;
    // h->port is in network byte order: the bytes 0x1F 0x90 become 8080. The service lookup takes
    // the unconverted value; the number is sent only when no name is found.
    int port = ntohs(h->port);
    char name[64];
    if (svc_name_of(h->port, name, sizeof name))
        snprintf(m->rserv, sizeof m->rserv, "%.30s", name);
    else
        snprintf(m->rserv, sizeof m->rserv, "%d", port);
    rep_addr_text(h, m->raddr, sizeof m->raddr);
}

}  // namespace

void dgctl_set_rest_source(dgctl_rest_fn_t fn) { g_rest = fn; }
void dgctl_set_io_hooks(dgctl_release_fn_t release_all_fn, dgctl_eio_fn_t set_eio) {
    g_release = release_all_fn;
    g_set_eio = set_eio;
}

// Builds the answer in a local copy and writes it back over msg, so the buffer must hold
// DGCTL_MSG_SIZE bytes even for a short request. Returns msg for the caller to send, or nullptr
// after a shutdown, whose reply has already gone out.
cm_msghdr_t *cm_debugf(cm_msghdr_t *msg, int sel) {
    dgctl_msg_t m{};
    // A short request is answered with the common part and -1.
    int have = msg->length < 0 ? 0 : (msg->length > BODY_LEN ? BODY_LEN : msg->length);
    // The length is the sender's claim. Clamping it to 0..BODY_LEN keeps the copy inside m, and
    // whatever was not sent stays zero.
    memcpy(&m, msg, (size_t)CM_HDR_SIZE + (size_t)have);
    // A body under 4 bytes cannot hold the sub-code; 0 is used for the trace and the request is
    // refused.
    int sub = have >= 4 ? m.subcode : 0;

    fill_common(&m);
    int rc = 0;
    if (have < BODY_LEN || sub < DGCTL_GET_CLI || sub > DGCTL_DETACH) {
        rc = -1;
    } else if (needs_privilege(sub) && !cm_sender_privileged()) {
        // The limiter decides only about the log line. The request is refused either way.
        if (cm_admit_sender_line(g_refused_lim, sub))
            log_printf("L_DEBUG : opcode = %d refused for uid %d\n", sub, cm_sender_uid());
        rc = -1;
    } else {
        dg_ctx_t *ctx = dg_ctx();
        switch (sub) {
        case DGCTL_GET_CLI:
            // The client settings are only stored here for the commands, which fetch them when
            // they trace; the manager itself runs on the separate controls of DGCTL_GET_MGR.
            m.trace = ctx->cli_trace;
            m.cyclic = ctx->cli_cyclic;
            break;
        case DGCTL_GET_MGR:
            m.trace = *dg_trace_ctl();
            m.cyclic = *dg_trace_cyclic();
            break;
        case DGCTL_SET_CLI:
            ctx->cli_trace = m.trace;
            ctx->cli_cyclic = m.cyclic;
            break;
        case DGCTL_SET_MGR:
            dg_set_trace_ctl(&m.trace);
            break;
        // The order matters: the devices are released, the reply is sent, and only then is SIGTERM
        // raised, since the client waits for its answer. The reply overwrites msg, so the request
        // header is saved first for cm_rspsnd.
        case DGCTL_SHUTDOWN: {
            release_all();
            dgtrace("[L_DEBUG] : Received shutdown!!!\n");
            cm_msghdr_t saved;
            memcpy(&saved, msg, sizeof saved);
            m.hdr.length = BODY_LEN;
            memcpy(msg, &m, sizeof m);
            cm_rspsnd(msg, sel, 0, DGCTL_MSG_SIZE, &saved);
            raise(SIGTERM);
            return nullptr;
        }
        case DGCTL_SHOW_CMDDEV:
            show_cmddev(&m, false);
            break;
        case DGCTL_CHG_CMDDEV:
            show_cmddev(&m, true);
            break;
        case DGCTL_SHOW_HOST:
            show_host(&m, false);
            break;
        case DGCTL_CHG_HOST:
            show_host(&m, true);
            break;
        case DGCTL_SET_EIO:
            dgtrace("[L_DEBUG] : KLIVM has been set to EIO for command device!!!\n");
            if (g_set_eio) g_set_eio(1);
            break;
        case DGCTL_DETACH:
            dgtrace("[L_DEBUG] : KLIVM has been detached to the command device!!!\n");
            // The same release as in a shutdown, but the manager goes on running and answers
            // normally.
            release_all();
            break;
        }
    }
    m.hdr.sel = sel;
    m.hdr.rc = rc;
    m.hdr.length = BODY_LEN;
    if (dg_tracing())
        dg_trace(1u, (unsigned)CAT_DEBUG, (unsigned)TRC_END, "[Command attached] : opcode = %d,Num_rest = %d : %s", sub,
                 g_rest ? g_rest() : 0, now_text());
    memcpy(msg, &m, sizeof m);
    return msg;
}

// ---- client ----

int cmc_unit_count() { return g_cli_units; }
// Like the unit count, -1 until the first successful exchange.
int cmc_mgr_flags() { return g_cli_flags; }
int cmc_manager_uid() { return g_mgr_uid; }

// What text, arg and extra mean depends on sub. For the trace requests they are the log directory,
// a trace_ctl_t and a cyclic_ctl_t; for a command device, the name and, as extra, a dgctl_opt_t;
// for a host, the address, the service and, as extra, the group. Null skips a part. A return of 0
// means that the exchange worked.
int cmc_debugf(int sub, char *text, void *arg, void *extra) {
    dgctl_msg_t m{};
    m.subcode = sub;
    switch (sub) {
    case DGCTL_SET_CLI:
        if (arg) m.trace = *static_cast<trace_ctl_t *>(arg);
        if (extra) m.cyclic = *static_cast<cyclic_ctl_t *>(extra);
        break;
    case DGCTL_SET_MGR:
        if (arg) m.trace = *static_cast<trace_ctl_t *>(arg);
        break;
    case DGCTL_SHOW_CMDDEV:
    case DGCTL_CHG_CMDDEV:
        if (extra) m.unit_id = static_cast<dgctl_opt_t *>(extra)->unit_id;
        break;
    case DGCTL_SHOW_HOST:
    case DGCTL_CHG_HOST:
        if (extra) put_text(m.group, sizeof m.group, static_cast<const char *>(extra));
        break;
    default:
        break;
    }
    unsigned char block[DGCTL_MSG_SIZE];
    memcpy(block, &m, sizeof m);
    // One block serves as request and reply, so the request is gone afterwards; m keeps its own
    // copy until it is reloaded from the reply.
    if (cm_sndrcv(block, 0, L_DEBUG, DGCTL_MSG_SIZE, block) != 0) {
        log_printf("cmc_debugf error\n");
        return -1;
    }
    memcpy(&m, block, sizeof m);
    g_mgr_uid = cm_sender_uid();
    // The texts are copied with "%s" below, which reads up to a NUL, so each field is terminated
    // whatever arrived.
    m.logdir[sizeof m.logdir - 1] = '\0';
    m.cmddev[sizeof m.cmddev - 1] = '\0';
    m.raddr[sizeof m.raddr - 1] = '\0';
    m.rserv[sizeof m.rserv - 1] = '\0';

    switch (sub) {
    case DGCTL_GET_CLI:
    case DGCTL_GET_MGR:
        // The caller's buffer must have the full size named in each copy here: DG_PATH_MAX for the
        // directory, and the matching DGCTL_ length for device, address and service.
        if (text) put_text(text, DG_PATH_MAX, m.logdir);
        if (arg) *static_cast<trace_ctl_t *>(arg) = m.trace;
        if (extra) *static_cast<cyclic_ctl_t *>(extra) = m.cyclic;
        break;
    case DGCTL_SHOW_CMDDEV:
    case DGCTL_CHG_CMDDEV:
        if (text) put_text(text, DGCTL_CMDDEV_LEN, m.cmddev);
        if (extra) {
            auto *o = static_cast<dgctl_opt_t *>(extra);
            o->n_attached = m.n_attached;
            o->n_using = m.n_using;
            o->n_sameinst = m.n_sameinst;
        }
        break;
    case DGCTL_SHOW_HOST:
    case DGCTL_CHG_HOST:
        if (text) put_text(text, DGCTL_ADDR_LEN, m.raddr);
        if (arg) put_text(static_cast<char *>(arg), DGCTL_SERV_LEN, m.rserv);
        break;
    default:
        break;
    }
    // Set only while still negative, so a value that is already in place is not replaced by the
    // manager's.
    if (dg_get_fctbl() < 0) dg_set_fctbl(m.fctbl);
    if (g_cli_units < 0) g_cli_units = m.nunits;
    if (g_cli_flags < 0) g_cli_flags = (int)m.mgr_flags;
    return 0;
}

// ---- control program ----

namespace {

// Applies the requested changes to a trace control (bits of one side).
void apply_opts(trace_ctl_t *t, uint32_t req, uint32_t lvl_bit, uint32_t buf_bit, uint32_t mask_bit, int on,
                int level, int buffered, const uint8_t *mask) {
    // Each setting changes only if its request bit is set. Switching off clears TRC_ON and keeps
    // the level, and a level outside 0..15 is clamped, so 20 becomes 15.
    if (req & lvl_bit) {
        if (on) {
            t->flags |= TRC_ON;
            t->level = (uint8_t)(level < 0 ? 0 : (level > 15 ? 15 : level));
        } else {
            t->flags &= ~(uint32_t)TRC_ON;
        }
    }
    if (req & buf_bit) {
        if (buffered)
            t->flags |= TRC_BUFFERED;
        else
            t->flags &= ~(uint32_t)TRC_BUFFERED;
    }
    if (req & mask_bit) memcpy(t->catmask, mask, sizeof t->catmask);
}

void put_logdir(dgctl_opt_t *o, const char *dir) { snprintf(o->logdir, sizeof o->logdir, "%s", dir); }

}  // namespace

// Runs each requested action in turn. A failure makes the result -1 but does not stop the later
// ones. The fields of o are both input and output: wanted values go in, and the settings that
// apply come back.
int klivctl_debug(dgctl_opt_t *o) {
    int result = 0;
    char dir[DG_PATH_MAX] = "";
    if (o->req & DGO_CLI_TRACE) {
        trace_ctl_t t{};
        cyclic_ctl_t cy{};
        // The current settings are read first because a set request replaces the whole control;
        // without this, fields that were not requested would be reset to zero.
        if (cmc_debugf(DGCTL_GET_CLI, dir, &t, &cy) != 0) {
            result = -1;
        } else {
            put_logdir(o, dir);
            apply_opts(&t, o->req, DGO_CLI_LEVEL, DGO_CLI_BUF, DGO_CLI_MASK, o->cli_on, o->cli_level, o->cli_buf,
                       o->cli_mask);
            if (o->req & DGO_CLI_SIZE) {
                // The size is in KB, and the product is formed in 64 bits so that it cannot
                // overflow. 64 gives 65536 bytes; 4194304 KB would be 2^32, is cut to 4294967295
                // and is shown as 4194303 KB. Negative sizes become 0.
                long long b = (long long)o->cli_size * 1024;
                cy.limit = b < 0 ? 0 : (b > UINT32_MAX ? UINT32_MAX : (uint32_t)b);
            }
            // A request that only shows the settings sends no update.
            if (o->req & (DGO_CLI_LEVEL | DGO_CLI_BUF | DGO_CLI_MASK | DGO_CLI_SIZE)) {
                if (cmc_debugf(DGCTL_SET_CLI, nullptr, &t, &cy) != 0) result = -1;
            }
            o->cli_on = (t.flags & TRC_ON) ? 1 : 0;
            o->cli_buf = (t.flags & TRC_BUFFERED) ? 1 : 0;
            o->cli_level = t.level;
            memcpy(o->cli_mask, t.catmask, sizeof o->cli_mask);
            o->cli_size = (int)(cy.limit / 1024);
        }
    }
    if (o->req & DGO_MGR_TRACE) {
        trace_ctl_t t{};
        cyclic_ctl_t cy{};
        if (cmc_debugf(DGCTL_GET_MGR, dir, &t, &cy) != 0) {
            result = -1;
        } else {
            put_logdir(o, dir);
            apply_opts(&t, o->req, DGO_MGR_LEVEL, DGO_MGR_BUF, DGO_MGR_MASK, o->mgr_on, o->mgr_level, o->mgr_buf,
                       o->mgr_mask);
            // The manager's buffer size is not among the settable bits; cy is read only to report
            // mgr_size.
            if (o->req & (DGO_MGR_LEVEL | DGO_MGR_BUF | DGO_MGR_MASK)) {
                if (cmc_debugf(DGCTL_SET_MGR, nullptr, &t, nullptr) != 0) result = -1;
            }
            o->mgr_on = (t.flags & TRC_ON) ? 1 : 0;
            o->mgr_buf = (t.flags & TRC_BUFFERED) ? 1 : 0;
            o->mgr_level = t.level;
            memcpy(o->mgr_mask, t.catmask, sizeof o->mgr_mask);
            o->mgr_size = (int)(cy.limit / 1024);
        }
    }
    // A change also shows first, so cmddev holds the name before the switch and cmddev_new the one
    // after it. The three counts in o come from the last successful reply.
    if (o->req & (DGO_SHOW_CMDDEV | DGO_CHG_CMDDEV)) {
        char name[DGCTL_CMDDEV_LEN] = "";
        if (cmc_debugf(DGCTL_SHOW_CMDDEV, name, nullptr, o) != 0)
            result = -1;
        else
            put_text(o->cmddev, sizeof o->cmddev, name);
        if (o->req & DGO_CHG_CMDDEV) {
            name[0] = '\0';
            if (cmc_debugf(DGCTL_CHG_CMDDEV, name, nullptr, o) != 0)
                result = -1;
            else
                put_text(o->cmddev_new, sizeof o->cmddev_new, name);
        }
    }
    if (o->req & (DGO_SHOW_HOST | DGO_CHG_HOST)) {
        char addr[DGCTL_ADDR_LEN] = "", serv[DGCTL_SERV_LEN] = "";
        if (cmc_debugf(DGCTL_SHOW_HOST, addr, serv, o->group) != 0) {
            result = -1;
        } else {
            put_text(o->raddr, sizeof o->raddr, addr);
            put_text(o->rserv, sizeof o->rserv, serv);
        }
        if (o->req & DGO_CHG_HOST) {
            // Cleared so that the old address and service cannot be taken for the new ones.
            addr[0] = serv[0] = '\0';
            if (cmc_debugf(DGCTL_CHG_HOST, addr, serv, o->group) != 0) {
                result = -1;
            } else {
                put_text(o->raddr_new, sizeof o->raddr_new, addr);
                put_text(o->rserv_new, sizeof o->rserv_new, serv);
            }
        }
    }
    // These three carry no data in either direction, so only success or failure is taken from the
    // exchange.
    if ((o->req & DGO_SHUTDOWN) && cmc_debugf(DGCTL_SHUTDOWN, nullptr, nullptr, nullptr) != 0) result = -1;
    if ((o->req & DGO_SET_EIO) && cmc_debugf(DGCTL_SET_EIO, nullptr, nullptr, nullptr) != 0) result = -1;
    if ((o->req & DGO_DETACH) && cmc_debugf(DGCTL_DETACH, nullptr, nullptr, nullptr) != 0) result = -1;
    return result;
}
