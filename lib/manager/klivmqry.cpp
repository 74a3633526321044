// The instance query: local type 1 answers about this manager instance and
// one of its units; local type 3 asks the manager instances of a group's
// remote hosts, one host per request, through peer type 1 (R_QRY1), which
// every instance answers about itself.
//
// The host position handed to the client is an opaque tagged index of the
// group's remote-host entry; a position that names no entry of the group
// ends the walk as when every host was asked. Main-loop thread only.
#include <cstring>
#include <list>
#include <new>

#include "access/klivmcfg.h"
#include "access/unit.h"
#include "manager/klivmdc.h"
#include "manager/klivmmon.h"
#include "manager/peermsg.h"
#include "manager/waitmsg.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/version.h"

namespace {

constexpr int RQRY_SIZE = (int)sizeof(rqry_test_t);
constexpr uint64_t POS_TAG = 0x4B48ull << 48, POS_MASK = 0xFFFFull << 48;

struct qrec_t {
    uint64_t hdl = 0;
    tm_node_t timer{};
    bool slot = false;
    qry1_block_t blk{};            // the client's block
    cm_replyto_t to;               // the client's socket, held since its request came
    int sel = 0;
    cfg_saddr_t sentto{};
    alignas(8) rqry_test_t msg{};  // the query sent
};
std::list<qrec_t *> g_queries;

void text_in(char *field, size_t n, const char *s) {
    memset(field, 0, n);
    if (s) memcpy(field, s, strnlen(s, n - 1));
}

// The answer fields: this instance, and the unit asked when it has one
// (else the unit -1). Pointers into the 384-byte block or the 300-byte
// datagram, whose answer fields are laid out alike.
struct answer_t {
    char *host;
    int32_t *serial;
    uint8_t *version;
    int32_t *cache_mb;
    char *version_text;
    char *mon_addr;
    int32_t *unit;
    char *sysid;
};

void fill_answer(const answer_t &a) {
    text_in(a.host, 64, get_hostname());
    text_in(a.version_text, 50, get_version_text());
    text_in(a.mon_addr, 64, get_mon_ipaddr());
    const int u = *a.unit;
    if (u >= 0 && u < get_unit_count()) {
        const uint8_t *v = unit_get_microver(u);
        if (v) memcpy(a.version, v, 4);
        const char *id = unit_get_sysid(u);
        memset(a.sysid, 0, 12);
        if (id) memcpy(a.sysid, id, strnlen(id, 12));
        *a.serial = unit_get_serial(u);
        *a.cache_mb = unit_get_cachemb(u);
    } else {
        *a.unit = -1;
    }
}

// The group's remote-host entries in order, by a 1-based index.
size_t host_index(const char *grp, const cfg_saddr_t *h) {
    size_t i = 0;
    for (cfg_saddr_t *p = klivnxhstaddr(grp, nullptr); p; p = klivnxhstaddr(grp, p)) {
        ++i;
        if (p == h) return i;
    }
    return 0;
}
cfg_saddr_t *host_at(const char *grp, size_t k) {
    size_t i = 0;
    for (cfg_saddr_t *p = klivnxhstaddr(grp, nullptr); p; p = klivnxhstaddr(grp, p))
        if (++i == k) return p;
    return nullptr;
}

cm_msghdr_t *answer(qry1_block_t *b, int rc) {
    b->hdr.rc = rc;
    return &b->hdr;
}

void finish(qrec_t *q, int rc) {
    const cm_msghdr_t saved = q->blk.hdr;
    cm_rspsnd(&q->blk, q->sel, rc, QRY1_SIZE, &saved, q->to);
    tm_untimeout(q);
    g_queries.remove(q);
    delete q;
}

void mon_lqrytmo(void *arg) {
    qrec_t *q = static_cast<qrec_t *>(arg);
    if (q->slot) {
        q->slot = false;
        cmr_sndwq(q->hdl, 1);
    }
    log_printf("QMON [mon_lqrytmo] : Timeout on QRY_LRESPW state \n");
    const cm_msghdr_t saved = q->blk.hdr;
    cm_rspsnd(&q->blk, q->sel, EX_ENORMT, QRY1_SIZE, &saved, q->to);
    g_queries.remove(q);
    delete q;
}

}  // namespace

int mon_query_count() { return (int)g_queries.size(); }

cm_msghdr_t *mon_l_qry1(cm_msghdr_t *msg, int sel) {
    msg->sel = sel;
    if (cm_size_refused(msg, sel, QRY1_SIZE, "L_QRY1", -1)) return msg;
    qry1_block_t *b = reinterpret_cast<qry1_block_t *>(msg);
    if (b->hdr.type != L_QRY1B) {
        if (dg_tracing()) trace_printf("[HMON][L_QRY1]\n");
        fill_answer({b->host, &b->serial, b->version, &b->cache_mb, b->version_text, b->mon_addr, &b->unit, b->sysid});
        return answer(b, 0);
    }
    char grp[CFG_NAME_LEN + 1];
    memcpy(grp, b->group, CFG_NAME_LEN);
    grp[CFG_NAME_LEN] = '\0';
    const cfg_saddr_t *prev = nullptr;
    if (b->hostpos != 0) {
        prev = (b->hostpos & POS_MASK) == POS_TAG ? host_at(grp, (size_t)(b->hostpos & ~POS_MASK)) : nullptr;
        if (!prev) {   // not a position of this group's walk: every host counts as asked
            b->hostpos = 0;
            return answer(b, 0);
        }
    }
    cfg_saddr_t *next = klivnxhstaddr(grp, prev);
    b->hostpos = next ? (POS_TAG | host_index(grp, next)) : 0;
    if (!next) {
        if (prev) return answer(b, 0);
        log_printf("L_QRY1_FAIL:klivnxhstaddr() failed\n");
        return answer(b, EX_ENOGRP);
    }
    qrec_t *q = g_queries.size() < (size_t)MON_WAITS_MAX ? new (std::nothrow) qrec_t : nullptr;
    if (!q) {
        log_printf("L_RQRY1_FAIL:malloc() failed\n");
        return answer(b, EX_ENOMEM);
    }
    q->hdl = cmr_newhdl();
    q->blk = *b;
    q->to = cm_request_sender();
    q->sel = sel;
    q->sentto = *next;
    g_queries.push_back(q);
    if (!tm_timeout(q, mon_lqrytmo, (unsigned)klivgettmout(), &q->timer)) {
        g_queries.remove(q);
        delete q;
        log_printf("L_RQRY1_FAIL : tm_timeout() error\n");
        return answer(b, EX_ENOMEM);
    }
    q->msg.unit_index = b->unit;
    q->slot = cmr_snd(&q->msg, q->hdl, R_QRY1, RQRY_SIZE, &q->sentto) == 0;
    if (!q->slot) log_printf("L_RQRY1_FAIL:cmr_snd() failed\n");
    return nullptr;
}

slmcmrhdr *mon_r_qry1(slmcmrhdr *msg, uint64_t, int) {
    if (msg->length < RQRY_SIZE - RM_HDR_SIZE) {
        log_printf("R_QRY1:Short message dropped. (length:%d)\n", msg->length + RM_HDR_SIZE);
        return nullptr;
    }
    msg->length = RQRY_SIZE - RM_HDR_SIZE;
    rqry_test_t *m = reinterpret_cast<rqry_test_t *>(msg);
    if (dg_tracing()) trace_printf("[HMON][R_QRY1]\n");
    fill_answer({m->host, &m->serial, m->version, &m->cache_mb, m->version_text, m->mon_addr, &m->unit_index, m->ident});
    msg->result = 0;
    return msg;
}

slmcmrhdr *mon_r_qry1ack(slmcmrhdr *msg, uint64_t hdl, int) {
    if (dg_tracing()) trace_printf("[HMON][R_RQRY1A] \n");
    qrec_t *q = nullptr;
    for (qrec_t *x : g_queries)
        if (x->hdl == hdl) q = x;
    if (!q) {
        log_printf("R_QRYA_FAIL : Invalid Handle (Can't find qrymsg_queue)\n");
        return nullptr;
    }
    if (!cmr_ack_from(&msg->sender, &q->sentto, "R_QRYA_FAIL")) return nullptr;
    if (msg->length < RQRY_SIZE - RM_HDR_SIZE) {
        log_printf("R_QRYA_FAIL : Short message dropped. (length:%d)\n", msg->length + RM_HDR_SIZE);
        return nullptr;
    }
    if (q->slot) {
        q->slot = false;
        cmr_sndwq(hdl, 0);
    }
    const rqry_test_t *a = reinterpret_cast<const rqry_test_t *>(msg);
    static_assert(sizeof(rqry_test_t) - offsetof(rqry_test_t, host) == QRY1_SIZE - offsetof(qry1_block_t, host),
                  "the answer fields of rqry_test and qry1_block_t are laid out alike");
    memcpy(reinterpret_cast<uint8_t *>(&q->blk) + offsetof(qry1_block_t, host),
           reinterpret_cast<const uint8_t *>(a) + offsetof(rqry_test_t, host), sizeof(rqry_test_t) - offsetof(rqry_test_t, host));
    finish(q, msg->result);
    return nullptr;
}

void mon_peer_register() {
    cmr_entf(R_QRY1, mon_r_qry1, mon_r_qry1ack);
    cmr_entf(R_WTEVT, mon_r_wtevt, mon_r_wtevtack);
}
