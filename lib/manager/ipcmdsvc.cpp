// IP command-device service: R_SC_COMMAND requests of other hosts run on this
// instance's command devices, passed on to the next IP command device when a
// unit is reached that way itself.
#include "manager/ipcmdsvc.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/unit.h"
#include "manager/ipcmd.h"
#include "manager/timer.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "platform/scsiexec.h"
#include "platform/sctl.h"

namespace {

constexpr uint32_t IDENT_FIRST = 0xF000;
constexpr uint32_t IDENT_LAST = 0xFFFF;
constexpr int IDENT_SEC_BYTE = IPCMD_OFF_DATA + 117;   // byte 117 of the identification block
constexpr int SENSE_LEN = 16;

// One request passed on asynchronously. The received datagram is kept to
// answer the requester; the forwarded one stays ours while the peer
// messaging may still hold it in its send queue.
struct rsc_pending_t {
    rsc_pending_t *next;
    rsc_pending_t *prev;
    uint64_t hdl;        // handle of the forwarded message (cmr_newhdl)
    int sent;            // 1 when cmr_snd took the forwarded message
    int unit;            // the local unit whose command device was used
    cfg_saddr_t to;      // the next IP command device (the only one that may answer)
    alignas(8) uint8_t rcv[IPCMD_MSG_MAX];
    alignas(8) uint8_t fwd[IPCMD_MSG_MAX];
};

// rscmsg_queue: head of the doubly linked list of pending records.
rsc_pending_t g_q = {&g_q, &g_q, 0, 0, -1, {}, {}, {}};
int g_aio_unit = -1;   // the unit of the request being passed on
int g_qn = 0;

uint8_t *bytes(slmcmrhdr *m) { return reinterpret_cast<uint8_t *>(m); }

cfg_saddr_t sender_of(const uint8_t *msg) {
    cfg_saddr_t a;
    memcpy(&a, msg + IPCMD_OFF_SENDER, sizeof a);
    return a;
}

void q_link(rsc_pending_t *r) {
    r->next = &g_q;
    r->prev = g_q.prev;
    g_q.prev->next = r;
    g_q.prev = r;
    g_qn++;
}

void q_unlink_free(rsc_pending_t *r) {
    r->prev->next = r->next;
    r->next->prev = r->prev;
    g_qn--;
    delete r;
}

bool q_has(const rsc_pending_t *r) {
    for (rsc_pending_t *p = g_q.next; p != &g_q; p = p->next)
        if (p == r) return true;
    return false;
}

uint64_t hdl_of(const uint8_t *msg) {
    return ((uint64_t)(uint32_t)ipmsg_get32(msg, IPCMD_OFF_HDLHI) << 32) | (uint32_t)ipmsg_get32(msg, IPCMD_OFF_HDLLO);
}

// A host outside the allowed instances is told why (status 2, the sense
// record at 72); its command never reaches a device. logit: write the log
// line (the dispatcher keeps it to one per address and minute).
slmcmrhdr *refuse_sender(slmcmrhdr *m, uint64_t hdl, int logit) {
    uint8_t *msg = bytes(m);
    cfg_saddr_t from = sender_of(msg);
    char sender[64];
    rep_addr_text(&from, sender, sizeof sender);
    // The refusal's sense record (the one for no address when the sender
    // passes the check by now).
    const uint8_t *sense = cmr_chksender(&from);
    if (!sense) sense = cmr_chksender(nullptr);
    if (logit)
        log_printf(
            "WARNING: cmdr_rsccmdrf [Rejected to attach from SENDER_IP = [%s], PORT = [0x%04X] for IP Security ]\n",
            sender, (unsigned)rep_port(&from));
    memcpy(msg + IPCMD_OFF_DATA, sense, SENSE_LEN);
    ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 16 + SENSE_LEN);
    ipmsg_put32(msg, IPCMD_OFF_HDLHI, (int32_t)(uint32_t)(hdl >> 32));
    ipmsg_put32(msg, IPCMD_OFF_HDLLO, (int32_t)(uint32_t)hdl);
    ipmsg_put32(msg, IPCMD_OFF_STATUS, RSC_ST_CHECK);
    return m;
}

void reset_hook() { rscmsg_reset(); }

// An answer's source that the service knows: a device a request went to,
// or one of the open IP command devices (a late answer).
int ack_from_known(const cfg_saddr_t *src) {
    for (rsc_pending_t *p = g_q.next; p != &g_q; p = p->next)
        if (cmr_same_addr(&p->to, src)) return 1;
    return ipsc_is_target(src);
}

}  // namespace

slmcmrhdr *cmdr_rsccmdrf(slmcmrhdr *m, uint64_t hdl, int) {
    uint8_t *msg = bytes(m);
    uint8_t *cdb = msg + IPCMD_OFF_CDB;
    cfg_saddr_t from = sender_of(msg);
    char sender[64];
    rep_addr_text(&from, sender, sizeof sender);
    unsigned port = (unsigned)rep_port(&from);
    int u = scsi_cdb_unit(cdb);
    uint32_t L = scsi_cdb_lba10(cdb);
    if (dg_tracing())
        dg_trace(1, 15u, TRC_CAT_COMMON, TRC_END,
                 "[RCOM][R_SC_COMMAND] : SENDER_IP = [%s], PORT = [0x%04X], CDB = [0x%02X], LBA = [0x%04X]\n", sender,
                 port, scsi_cdb_opcode(cdb), L);
    char inst[16];
    if (L % 4096 == 0)
        snprintf(inst, sizeof inst, "none");
    else
        snprintf(inst, sizeof inst, "%d", (int)(L % 4096) - 1);

    int32_t status = RSC_ST_FAILED;
    int32_t blen = ipmsg_get32(msg, IPCMD_OFF_BODYLEN);
    int units = get_unit_count();
    bool ident = L >= IDENT_FIRST && L <= IDENT_LAST;
    bool attach = scsi_cdb_opcode(cdb) == SCSI_OP_READ10 && ident;
    if (blen <= 5 || u >= units) {
        log_printf("ERROR: cmdr_rsccmdrf [Unit ID(%d) is Invalid, and should be specified within (%d) on Sender IP = %s ]\n",
                   u, units, sender);
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
        goto answer;
    }
    // Every command, attach or not, is checked against the allowed instances.
    if (cmr_chksender(&from) != nullptr) return refuse_sender(m, hdl, 1);
    // Only the commands of the block protocol and INQUIRY reach a device.
    if (scsi_cdb_opcode(cdb) != SCSI_OP_READ10 && scsi_cdb_opcode(cdb) != SCSI_OP_WRITE10 && scsi_cdb_opcode(cdb) != SCSI_OP_INQUIRY) {
        int n = ip_sctl_check(msg, sender);
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 16 + n);
        status = RSC_ST_CHECK;
        goto answer;
    }
    {
        int64_t fd = unit_cmddev_fd(u);
        if (unit_is_ipcmd(u)) {
            // A descriptor that is not a slot of the table (-1 included:
            // the device could not be opened) is invalid.
            int next_unit = 0;
            cfg_saddr_t to;
            int t = ipsc_fd_target(fd, &next_unit, &to);
            if (t != 0) {
                if (t == -1)
                    log_printf("ERROR: cmdr_rsccmdrf [Handle returned for IPCMDDEV is Invalid]\n");
                else
                    log_printf("ERROR: cmdr_rsccmdrf [Handle returned for IPCMDDEV is already closed]\n");
                ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
                goto answer;
            }
            scsi_cdb_set_unit(cdb, (uint8_t)next_unit);
            if (cmr_ipscpaio()) {
                g_aio_unit = u;
                status = ip_pass_aio(&to, msg, sender);
                g_aio_unit = -1;
                if (status == 0) return nullptr;   // answered by cmdr_rsccmdack or mon_rsctmo
            } else {
                status = ip_pass_io(&to, msg, sender);
                if (status == RSC_ST_TIMEOUT) {
                    cmddev_close_unit(u);
                    log_printf("WARNING: cmdr_rsccmdrf [changed CMDDEV on unitID# %d because of IPSC_Timeout_Error]\n", u);
                }
            }
        } else if (fd == UNIT_FD_CLOSED) {
            log_printf("ERROR: cmdr_rsccmdrf [Handle returned for CMDDEV is Invalid]\n");
            ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
        } else if (scsi_cdb_opcode(cdb) == SCSI_OP_WRITE10 && ident) {
            // Detach: the array keeps this instance's own address; nothing is written.
            if (dg_tracing())
                dg_trace(1, 15u, TRC_CAT_COMMON, TRC_END,
                         "[RCOM][R_SC_COMMAND] : Detached Instance is #%s from SENDER_IP = [%s], PORT = [0x%04X]\n", inst,
                         sender, port);
            ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
            status = RSC_ST_GOOD;
        } else {
            if (scsi_cdb_opcode(cdb) == SCSI_OP_READ10 || scsi_cdb_opcode(cdb) == SCSI_OP_WRITE10) {
                uint32_t A = (uint32_t)unit_get_cmdlba(u);
                scsi_cdb_set_lba10(cdb, A);
                if (dg_tracing()) {
                    if (attach)
                        dg_trace(1, 15u, TRC_CAT_COMMON, TRC_END,
                                 "[RCOM][R_SC_COMMAND] : Attached Instance is #%s from SENDER_IP = [%s], PORT = [0x%04X]\n",
                                 inst, sender, port);
                    else if (A != L)
                        dg_trace(1, 15u, TRC_CAT_COMMON, TRC_END,
                                 "[RCOM][R_SC_COMMAND] : Detected missing LBA = 0x%08x, seeking LBA = 0x%08x from "
                                 "SENDER_IP = [%s], PORT = [0x%04X]\n",
                                 L, A, sender, port);
                }
            }
            scsi_cdb_set_unit(cdb, 0);
            status = ip_sctl_io(fd, msg, sender);
            int sec = cmr_ipcmdsec();
            if (status == RSC_ST_GOOD && attach && sec >= 0)
                msg[IDENT_SEC_BYTE] = (uint8_t)((sec * 32 + (sec < 8 ? 16 : 0)) & 0xFF);
            if (status == RSC_ST_TIMEOUT) {
                cmddev_close_unit(u);
                log_printf("WARNING: cmdr_rsccmdrf [changed CMDDEV on unitID# %d because of SC_Timeout_Error]\n", u);
            }
        }
    }
answer:
    if (ipmsg_body_len(msg) != ipmsg_get32(msg, IPCMD_OFF_BODYLEN)) ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
    ipmsg_put32(msg, IPCMD_OFF_HDLHI, (int32_t)(uint32_t)(hdl >> 32));
    ipmsg_put32(msg, IPCMD_OFF_HDLLO, (int32_t)(uint32_t)hdl);
    ipmsg_put32(msg, IPCMD_OFF_STATUS, status);
    return m;
}

int ip_pass_aio(const cfg_saddr_t *to, uint8_t *msg, const char *sender) {
    rsc_pending_t *r = new (std::nothrow) rsc_pending_t;
    if (r == nullptr) {
        log_printf("R_SC_COMMAND_FAIL(Sender IP = %s) : malloc() failed\n", sender);
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
        return RSC_ST_FAILED;
    }
    int ticks = klivgettmout() / 2;
    if (ticks < 1) ticks = 1;
    if (tm_timeout(r, mon_rsctmo, (unsigned)ticks, nullptr) == nullptr) {
        delete r;
        log_printf("R_SC_COMMAND_FAIL(Sender IP = %s) : tm_timeout() error\n", sender);
        ipmsg_put32(msg, IPCMD_OFF_BODYLEN, 0);
        return RSC_ST_FAILED;
    }
    // Only the datagram's real length is kept; the rest stays zero.
    int32_t blen = ipmsg_body_len(msg);
    ipmsg_put32(msg, IPCMD_OFF_BODYLEN, blen);
    memset(r->rcv, 0, sizeof r->rcv);
    memcpy(r->rcv, msg, (size_t)(IPCMD_HDR + blen));
    memcpy(r->fwd, r->rcv, sizeof r->fwd);
    ipmsg_put32(r->fwd, IPCMD_OFF_INCNO, (int32_t)ipsc_next_incno());
    r->to = *to;
    r->unit = g_aio_unit;
    r->hdl = cmr_newhdl();
    r->sent = 0;
    q_link(r);
    if (cmr_snd(r->fwd, r->hdl, R_SC_COMMAND, blen + IPCMD_HDR, &r->to) < 0)
        log_printf("R_SC_COMMAND_FAIL(Sender IP = %s) : cmr_snd() failed\n", sender);
    else
        r->sent = 1;
    return 0;
}

slmcmrhdr *cmdr_rsccmdack(slmcmrhdr *m, uint64_t hdl, int) {
    uint8_t *ans = bytes(m);
    cfg_saddr_t from = sender_of(ans);
    char sender[64];
    rep_addr_text(&from, sender, sizeof sender);
    if (dg_tracing())
        dg_trace(7, 23u, TRC_CAT_COMMON, TRC_END, "[HMON][R_SC_COMMAND_ACK] : SENDER_IP = [%s], PORT = [0x%04X]\n", sender,
                 (unsigned)rep_port(&from));
    rsc_pending_t *r = g_q.next;
    int32_t incno = ipmsg_get32(ans, IPCMD_OFF_INCNO);
    // The answer counts only from the device the request went to (the
    // dispatcher put the datagram's real source into its first 32 bytes).
    while (r != &g_q &&
           !(r->hdl == hdl && ipmsg_get32(r->fwd, IPCMD_OFF_INCNO) == incno && cmr_same_addr(&from, &r->to)))
        r = r->next;
    if (r == &g_q) {
        // Late, stray or forged: it releases no traffic and answers nobody.
        log_printf("R_SC_COMMAND_ACK(Sender IP = %s) : Invalid Handle (Can't find rscmsg_queue)\n", sender);
        return nullptr;
    }
    cmr_sndwq(r->hdl, 0);
    tm_untimeout(r);
    int32_t alen = ipmsg_body_len(ans);
    memcpy(r->rcv + IPCMD_HDR, ans + IPCMD_HDR, (size_t)alen);
    ipmsg_put32(r->rcv, IPCMD_OFF_BODYLEN, alen);
    slmcmrhdr *req = reinterpret_cast<slmcmrhdr *>(r->rcv);
    cmr_rspsnd(r->rcv, hdl_of(r->rcv), ipmsg_get32(ans, IPCMD_OFF_STATUS), alen + IPCMD_HDR, req);
    q_unlink_free(r);
    return nullptr;
}

void mon_rsctmo(void *arg) {
    rsc_pending_t *r = static_cast<rsc_pending_t *>(arg);
    if (!q_has(r)) return;
    cfg_saddr_t from = sender_of(r->rcv);
    char sender[64];
    rep_addr_text(&from, sender, sizeof sender);
    // A request that never left releases nothing; a queued one is dropped here.
    if (r->sent) cmr_sndwq(r->hdl, 1);
    // The unit whose command device did not answer is switched; byte 1 of
    // the forwarded CDB names a unit of the far end, not one of ours.
    int w = r->unit >= 0 ? r->unit : r->rcv[IPCMD_OFF_CDB + 1];
    if (w < get_unit_count()) cmddev_close_unit(w);
    log_printf("WARNING: mon_rsctmo [changed CMDDEV on unitID# %d because of Timeout on IP_SC_PASSING state, the "
               "requested Sender IP = %s may be failed.]\n",
               w, sender);
    ipmsg_put32(r->rcv, IPCMD_OFF_BODYLEN, 0);
    slmcmrhdr *req = reinterpret_cast<slmcmrhdr *>(r->rcv);
    cmr_rspsnd(r->rcv, hdl_of(r->rcv), RSC_ST_TIMEOUT, IPCMD_HDR, req);
    q_unlink_free(r);
}

int ipcmdsvc_install() {
    cmr_set_rscmsg_reset(reset_hook);
    cmr_set_screfuse(refuse_sender);
    cmr_set_ackfrom(ack_from_known);
    return cmr_entf(R_SC_COMMAND, cmdr_rsccmdrf, cmdr_rsccmdack);
}

void rscmsg_reset() {
    while (g_q.next != &g_q) {
        rsc_pending_t *r = g_q.next;
        tm_untimeout(r);
        q_unlink_free(r);
    }
}

int rscmsg_count() { return g_qn; }
