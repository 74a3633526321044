// L_CMD: an array request of a command, executed on the command device of the
// addressed unit. By unit (empty device name) the context names the unit and
// the LDEV; by device name the configuration gives the device's LDEV list, and
// the pair-status reads run once per LDEV with one reply each.
#include <cstddef>
#include <cstring>

#include "access/blockio.h"
#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivwrrd.h"
#include "access/showpair.h"
#include "access/unit.h"
#include "manager/klivmreq.h"
#include "manager/reqframe.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"

namespace {

// Highest LDEV number accepted by ldev_ok: 0xFEFF passes, 0xFF00 is refused.
constexpr int LDEV_MAX = 0xFEFF;
// Exclusive bound for a device's LDEV list: 4095 entries pass this test, 4096 do not.
constexpr int LIST_MAX = 4096;
constexpr unsigned CAT = TRC_CAT_COMMON;

// Exchange kinds.
enum Xkind { X_WR, X_WRRD, X_WRRDP };

bool in(int code, std::initializer_list<int> set) {
    for (int c : set)
        if (c == code) return true;
    return false;
}
bool in_range(int code, int lo, int hi) { return code >= lo && code <= hi; }

// The code lists of the by-unit form.
bool unit_wrrd_code(int c) {
    // The range takes in every opcode numbered between its two ends, so a new opcode placed there
    // is accepted without being listed.
    return in(c, {OP_GET_PPC_PRIORITY, OP_GET_LUN_WWN, OP_GET_LDEV_PPC_IO, OP_GET_LDEV_PPC_PRIORITY, OP_LDEV_MAP,
                  OP_LDEV_LIST_EX, OP_GET_LUN_PORT, OP_GET_LUN_HST, OP_MP_BUSY, OP_GET_CLI_PARAM, OP_GET_USR_AUTH}) ||
           in_range(c, OP_LDEV_LIST, OP_DKC_CACHE);
}
// Opcodes of the by-unit form that are written without reading a reply back. by_unit also uses the
// list to choose trace level 1 instead of 5.
bool unit_wr_code(int c) {
    return in(c, {OP_UNSENT_130, OP_UNSENT_131, OP_LDEV_PPC_REGISTER, OP_LDEV_PPC_REMOVE, OP_SET_CLI_PARAM,
                  OP_SET_USR_AUTH}) ||
           in_range(c, OP_PPC_PRIORITIZE, OP_PPC_REGISTER) || in_range(c, OP_SET_LUN_PORT, OP_SET_LUN_HST);
}

// Works in place: a reply lands in the context that carried the request, so whatever is needed
// from the request afterwards must be copied first. Callers take a negative result as failure.
int exchange(Xkind k, pprc_cmd_t *c) {
    switch (k) {
    case X_WR: return klivwrt_unit(c, CMDBLK_SIZE);
    case X_WRRD: return klivwrrd_unit(c, CMDBLK_SIZE);
    default: return klivwrrdp(c, CMDBLK_SIZE);
    }
}

// Log or trace the outcome of one exchange; byunit selects the trace level of
// the by-unit form.
void note_exchange(Xkind k, int code, const pprc_cmd_t *c, int rc, bool byunit, bool code_only) {
    if (rc < 0) {
        if (code_only)
            log_printf("L_CMD:RAID access failed :%x\n", code);
        else if (k == X_WRRDP)
            log_printf(byunit ? "L_CMD:(P)RAID access failed :%x %d\n" : "L_CMD:(P) RAID access failed :%x %d\n", code,
                       c->ldev);
        else
            log_printf("L_CMD:RAID access failed :%x %d\n", code, c->ldev);
        return;
    }
    // Failures above are logged whether or not tracing is on; a successful exchange leaves only a
    // trace, at level 1 for a write and 5 for a read.
    if (!dg_tracing()) return;
    if (k == X_WR)
        dg_trace(1, CAT, TRC_END, " [L_CMD] WR\n");
    else
        dg_trace(5, CAT, TRC_END, k == X_WRRD ? " [L_CMD] WR/RD\n" : " [L_CMD] WR/RD P\n");
}

// Puts the request's parameters back, runs the additions, keeps the verdict
// and restores the reply's parameters.
void annotate(pprc_cmd_t *c, const uint8_t *saved, unsigned adds) {
    // The additions work from what the request said, which the reply may have overwritten, so the
    // two parameter sets are swapped for their duration. Of what the additions write, only bytes
    // beyond the first PPRC_PARAM_LEN and regbyte outlast the restore at the end.
    uint8_t after[PPRC_PARAM_LEN];
    memcpy(after, c, PPRC_PARAM_LEN);
    memcpy(c, saved, PPRC_PARAM_LEN);
    // Read after the swap, so it is the unit of the request and not whatever the reply holds
    // there.
    const int id = c->unit;
    wire_ref b = c->blk.b;
    if (adds & A_SERIAL) c->serial = unit_get_serial(id);
    if (adds & A_MONITOR) klivwrrd_grptoppst(c);
    if (adds & A_RAIDVER) {
        if (unit_get_raidver(id)) showpair_put_dkc_ver(b, (uint8_t)unit_type_code(id), (uint8_t)unit_micro_version(id));
    }
    if (adds & A_MAXJNLG) frame_note_limit(c, (uint16_t)unit_get_maxjnlg(id));
    if (adds & A_LIMIT2) frame_note_limit(c, (uint16_t)unit_get_limit2(id));
    if (adds & A_UNITBYTES) {
        c->maxkliv = (uint8_t)unit_get_maxkliv(id);
        c->maxlrep = (uint8_t)unit_get_maxlrep(id);
        c->raidtype = (uint8_t)unit_get_raidtype(id);
    }
    // Picked up before the reply's parameters are copied back, which could wipe it out. A new
    // addition that stores its result among the parameters needs the same treatment.
    uint8_t verdict = c->regbyte;
    memcpy(c, after, PPRC_PARAM_LEN);
    c->regbyte = verdict;
}

bool ldev_ok(int code, const pprc_cmd_t *c) {
    if (c->ldev <= LDEV_MAX) return true;
    log_printf("L_CMD:Invalid LDEV NO :%x %d\n", code, c->ldev);
    return false;
}

void put_serial(pprc_cmd_t *c, int id) { frame_note_serial(c, unit_get_serial(id)); }

// The verdict of a by-device pair-status or hardware-data reply: 213 becomes
// 1, 219 becomes 0 with -37 for the row, others 0.
int map_verdict(pprc_cmd_t *c, int rc) {
    int v = c->regbyte;
    c->regbyte = v == MON_VERDICT_PROTECT ? 1 : 0;
    // Applied only when the exchange itself succeeded; a failed one keeps its own code. regbyte
    // was already reduced to 0 or 1 above, so the original verdict must be taken from v.
    if (v == MON_VERDICT_NOUNIT && rc >= 0) return EX_ENOUNT;
    return rc;
}

// Answers from the manager's own tables, with no exchange: 0 when the SLPR is permitted, EX_ENOUNT
// when the unit is unknown, EX_ESPERM when it is refused.
int check_slpr(pprc_cmd_t *c) {
    if (c->unit < 0 || c->unit >= get_unit_count()) return EX_ENOUNT;   // names no unit
    int idx = unitid_to_index(c->unit);
    if (idx < 0 || idx >= get_unit_total()) return EX_ENOUNT;
    // Units whose index lies at or beyond the command unit count are let through without an SLPR
    // check.
    if (idx >= get_cmd_unit_count()) return 0;
    if (klivslprok(c->slpr, c->unit)) return 0;
    log_printf("CHECK_SLPR: SLPR Permission Denied from RAID.(SLPR#:%d,unit#:%d)\n", c->slpr, c->unit);
    const uint8_t *map = unit_get_partmap(c->unit);
    if (map) dg_hexdump(1, "SLPR bitmap", map, 32);
    return EX_ESPERM;
}

// Returns the result for the single reply, which klivm_l_cmd completes. The opcodes with their own
// rules are tested first, the two code lists after them, and what is left is refused with
// EX_INVCMD.
int by_unit(pprc_cmd_t *c, const uint8_t *saved, int pid) {
    const int code = c->opcode;
    if (dg_tracing()) dg_trace(unit_wr_code(code) ? 1 : 5, CAT, TRC_END, "L_CMD(%d):PID %d\n", code, pid);
    int rc;
    if (code == OP_CHECK_SLPR) return check_slpr(c);
    if (code == OP_SHOWPAIR || code == OP_SHOWPAIRP) {
        // Without a device name there is no LDEV list to walk, so a pair-status read needs flag
        // 0x20 and takes the one LDEV in the context.
        if (!(c->flags & 0x20)) {
            log_printf("L_CMD:ldev# mode is not permitted.\n");
            return EX_INVMOD;
        }
        if (!ldev_ok(code, c)) return EX_ENLDEV;
        c->serial = unit_get_serial(c->unit);
        Xkind k = code == OP_SHOWPAIR ? X_WRRD : X_WRRDP;
        rc = exchange(k, c);
        note_exchange(k, code, c, rc, true, false);
        // saved was taken before the serial was filled in, so A_SERIAL sets it again while the
        // request's parameters are back in place. Unlike GETLDEV, this runs after a failed
        // exchange too.
        if (code == OP_SHOWPAIR) annotate(c, saved, A_SERIAL | A_MONITOR | A_RAIDVER);
        return rc;
    }
    if (in_range(code, OP_GETSEQDATA, OP_GETSEQDATA_LAST) || code == OP_GETJNLGINFO || code == OP_GETPOOLINFO) {
        c->serial = unit_get_serial(c->unit);
        rc = exchange(X_WRRD, c);
        note_exchange(X_WRRD, code, c, rc, true, false);
        if (code == OP_GETJNLGINFO) annotate(c, saved, A_MAXJNLG | A_UNITBYTES);
        if (code == OP_GETPOOLINFO) annotate(c, saved, A_LIMIT2);
        return rc;
    }
    if (code == OP_GETLDEV) {
        rc = exchange(X_WRRD, c);
        note_exchange(X_WRRD, code, c, rc, true, true);
        if (rc >= 0) {
            annotate(c, saved, A_UNITBYTES);
            // Set after annotate, whose restoring of the reply's parameters could otherwise undo
            // it.
            c->slpr = (uint8_t)getldev_slpr(c->blk.b);
        }
        return rc;
    }
    if (code == OP_GETHARDDATA) {
        const int id = c->unit;
        // For a type code below 7 nothing is sent to the unit: the request succeeds with 0, and
        // the reply still gets the serial from put_serial.
        if (unit_type_code(id) < 7) {
            if (dg_tracing())
                dg_trace(5, CAT, TRC_END, "L_CMD:skipped as unsupported microcode:%x %d\n", code, unit_type_code(id));
            rc = 0;
        } else {
            c->serial = unit_get_serial(id);
            rc = exchange(X_WRRD, c);
            note_exchange(X_WRRD, code, c, rc, true, true);
            if (rc >= 0) annotate(c, saved, A_SERIAL | A_MONITOR);
        }
        put_serial(c, id);
        return rc;
    }
    if (unit_wrrd_code(code)) {
        rc = exchange(X_WRRD, c);
        note_exchange(X_WRRD, code, c, rc, true, false);
        return rc;
    }
    if (unit_wr_code(code)) {
        // The write codes carry the unit's serial in the request; the WR/RD list above goes out
        // with the serial as the requester sent it.
        c->serial = unit_get_serial(c->unit);
        rc = exchange(X_WR, c);
        note_exchange(X_WR, code, c, rc, true, false);
        return rc;
    }
    log_printf("L_CMD:Invalid CMD code.%d\n", code);
    return EX_INVCMD;
}

// The LDEV list loop of SHOWPAIR, SHOWPAIRP and SHOWCU: one reply per LDEV,
// sent here. False when the list is unusable (rc set for the one reply).
bool ldev_loop(lcmd_block_t *m, int sel, wire_cref list, const uint8_t *saved, int *rc) {
    pprc_cmd_t *c = &m->ctx;
    const int code = c->opcode;
    const int count = getldev_ldev_count(list);
    // Accepts 1 up to 4095 entries, and no more than CFG_LDEVLIST_ROOM. An empty list is refused
    // as well, since no reply would be sent for it.
    if (count <= 0 || count >= LIST_MAX || count > CFG_LDEVLIST_ROOM) {
        log_printf("L_CMD:Invaild TOTAL LDEV :%d %d\n", code, count);
        *rc = EX_ERANGE;
        return false;
    }
    // Copied before the first reply, because m is the buffer of all the replies and the sends go
    // by the header of the request.
    cm_msghdr_t hdr = m->hdr;
    for (int i = 0; i < count; i++) {
        c->ldev = getldev_ldev_at(list, i);
        // From the second round on the context still holds the previous reply, so the mark is
        // cleared and the LDEV and opcode are put in again.
        frame_put_mark(c, 0);
        c->opcode = (uint8_t)code;
        // A bad number in the list ends the whole walk: its reply carries END_CFG, so the
        // requester expects no more rows. The result is true because the reply has already gone
        // out.
        if (!ldev_ok(code, c)) {
            frame_put_mark(c, END_CFG);
            cm_rspsnd(m, sel, EX_ENLDEV, LCMD_SIZE, &hdr);
            return true;
        }
        Xkind k = code == OP_SHOWPAIR ? X_WRRD : X_WRRDP;
        int r = exchange(k, c);
        note_exchange(k, code, c, r, false, false);
        if (code == OP_SHOWPAIR) {
            // The loop's own request parameters: the saved ones with this LDEV.
            uint8_t req[PPRC_PARAM_LEN];
            memcpy(req, saved, PPRC_PARAM_LEN);
            const uint16_t ldev = getldev_ldev_at(list, i);
            memcpy(req + offsetof(pprc_cmd_t, ldev), &ldev, sizeof ldev);
            annotate(c, req, A_MONITOR | A_RAIDVER);
        }
        // Only a failed exchange stops the loop. The EX_ENOUNT that map_verdict may give comes
        // after this test, so it is sent as the result of one row and the walk continues.
        if (r < 0) {
            frame_put_mark(c, END_CFG);
            cm_rspsnd(m, sel, r, LCMD_SIZE, &hdr);
            return true;
        }
        r = map_verdict(c, r);
        // The last row is tested first, so a list of one LDEV gets END_CFG alone; three LDEVs give
        // FIRST_CFG, CONT_CFG, END_CFG.
        frame_put_mark(c, i == count - 1 ? END_CFG : i == 0 ? FIRST_CFG : CONT_CFG);
        cm_rspsnd(m, sel, r, LCMD_SIZE, &hdr);
    }
    return true;
}

// By device name: returns true when the replies were sent here.
bool by_device(lcmd_block_t *m, int sel, const char *dev, const uint8_t *saved, int pid, int *rc) {
    // The result says who replies: true when ldev_loop has sent everything, false when *rc is to
    // go out in one reply by klivm_l_cmd.
    pprc_cmd_t *c = &m->ctx;
    const int code = c->opcode;
    wire_cref list = cfg_dev_ldevlist(dev);
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, "L_CMD(%d):PID %d\n", code, pid);
    if (!list) {
        log_printf("L_CMD:%s is not found in CONF_FILE\n", dev);
        *rc = EX_ENODEV;
        return false;
    }
    // Kept in a local because the reply may overwrite the context, and the serial is still looked
    // up by this unit after the exchange.
    const int id = c->unit;
    wire_ref b = c->blk.b;
    // Must come before the exchanges below, as it adapts the request block to the unit's type,
    // micro version and the device's path.
    pprc_fit_pair_request(b, code, (c->flags & PPRC_F_LREP) != 0, unit_type_code(id), unit_micro_version(id),
                          cfg_dev_pathid(dev));

    if (in(code, {OP_UNSENT_1, OP_UNSENT_4, OP_UNSENT_20, OP_CREATEPAIR, OP_SUSPPAIR, OP_SUSPPAIR_MARKER, OP_ERASEPAIR,
                  OP_SETCTQMORDER, OP_SETHARDDATA, OP_SET_CLI_PARAM})) {
        *rc = exchange(X_WR, c);
        note_exchange(X_WR, code, c, *rc, false, false);
        return false;
    }
    if (in(code, {OP_GETCTQMDATA_LK, OP_GETCTQMDATA, OP_GET_CLI_PARAM, OP_GETJNLGINFO, OP_GETPOOLINFO}) ||
        in_range(code, OP_GETSEQDATA, OP_GETSEQDATA_LAST)) {
        // Of this group only the GETSEQDATA codes get the unit's serial put into the request.
        if (in_range(code, OP_GETSEQDATA, OP_GETSEQDATA_LAST)) c->serial = unit_get_serial(id);
        *rc = exchange(X_WRRD, c);
        note_exchange(X_WRRD, code, c, *rc, false, false);
        if (code == OP_GETPOOLINFO) annotate(c, saved, A_LIMIT2);
        return false;
    }
    if (code == OP_GETLDEV) {
        *rc = exchange(X_WRRD, c);
        note_exchange(X_WRRD, code, c, *rc, false, true);
        if (*rc >= 0) {
            annotate(c, saved, A_UNITBYTES);
            c->slpr = (uint8_t)getldev_slpr(c->blk.b);
        }
        return false;
    }
    if (code == OP_GETHARDDATA) {
        *rc = exchange(X_WRRD, c);
        note_exchange(X_WRRD, code, c, *rc, false, true);
        // Has to precede map_verdict, which reads the verdict that annotate leaves in regbyte and
        // then reduces it to 0 or 1.
        if (*rc >= 0) annotate(c, saved, A_MONITOR);
        put_serial(c, id);
        *rc = map_verdict(c, *rc);
        return false;
    }
    if (code == OP_SHOWPAIR || code == OP_SHOWPAIRP || code == OP_SHOWCU) {
        // Flag 0x20 clear means the whole LDEV list of the device, one reply for each LDEV. With
        // the flag set, the LDEV in the context is read once, and regbyte goes back without
        // passing through map_verdict.
        if (!(c->flags & 0x20)) return ldev_loop(m, sel, list, saved, rc);
        if (code == OP_SHOWCU) {
            log_printf("L_CMD: SHOWCU doesn't have EX-LU# mode.\n");
            *rc = EX_INVMOD;
            return false;
        }
        if (!ldev_ok(code, c)) {
            *rc = EX_ENLDEV;
            return false;
        }
        Xkind k = code == OP_SHOWPAIR ? X_WRRD : X_WRRDP;
        *rc = exchange(k, c);
        note_exchange(k, code, c, *rc, false, false);
        if (code == OP_SHOWPAIR) annotate(c, saved, A_MONITOR | A_RAIDVER);
        return false;
    }
    log_printf("L_CMD:This function code is not supported : %x\n", code);
    *rc = EX_UNWCOD;
    return false;
}

}  // namespace

// Makes annotate available outside this file. saved must hold the first PPRC_PARAM_LEN bytes of
// the context as they were before the exchange.
void klivm_annotate(pprc_cmd_t *c, const uint8_t *saved, unsigned adds) { annotate(c, saved, adds); }

// Returns the message to send back, or null when by_device has already sent the replies; the
// caller must not send another one then.
cm_msghdr_t *klivm_l_cmd(cm_msghdr_t *msg, int sel) {
    msg->sel = sel;
    // Comes before the message is treated as an lcmd_block_t, so that no field is read from a
    // message of the wrong size.
    if (cm_size_refused(msg, sel, LCMD_SIZE, "L_CMD", EX_COMERR)) return msg;
    lcmd_block_t *m = reinterpret_cast<lcmd_block_t *>(msg);
    pprc_cmd_t *c = &m->ctx;
    uint8_t saved[PPRC_PARAM_LEN];
    // Taken before any exchange can overwrite the context; annotate depends on this copy.
    memcpy(saved, c, PPRC_PARAM_LEN);
    const int pid = cm_addr_pid(&msg->sender);

    // A name may fill its field without an end byte, so both names are copied into buffers one
    // byte longer and terminated there.
    char group[FRAME_NAME_LEN + 1];
    size_t gl = frame_name_len(m->group, FRAME_NAME_LEN);
    memcpy(group, m->group, gl);
    group[gl] = '\0';
    char dev[FRAME_NAME_LEN + 1];
    size_t dl = frame_name_len(c->devname, FRAME_NAME_LEN);
    memcpy(dev, c->devname, dl);
    dev[dl] = '\0';

    int rc = 0;
    // Tested first, so a group name is refused even when a device name comes with it.
    if (group[0]) {
        log_printf("L_CMD:Not Support 'group mode': %s\n", group);
        rc = EX_UNWOPT;
    } else if (!dev[0]) {
        rc = by_unit(c, saved, pid);
    } else if (by_device(m, sel, dev, saved, pid, &rc)) {
        return nullptr;
    }
    // A single reply carries the same end mark as the last row of a list, so a requester can stop
    // reading by one rule in both cases.
    frame_put_mark(c, END_CFG);
    msg->sel = sel;
    msg->rc = rc;
    return msg;
}
