// Command-device block protocol: entries, server choice, the exchange with its
// reply checks and the switch to alternates.
#include "access/klivwrrd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "access/blockio.h"
#include "access/cmddev.h"
#include "access/ctgblk.h"
#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/showpair.h"
#include "access/unit.h"
#include "platform/byteorder.h"
#include "platform/errrec.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/pairstat.h"

namespace {

// Without the monitor no volume is known to it.
int grptoppst_none(pprc_cmd_t *c) {
    // Stands in until a real lookup is installed: the verdict goes into c->regbyte and the call
    // reports -1, so klivwrrdp can use it like a real monitor.
    c->regbyte = MON_VERDICT_NOUNIT;
    return -1;
}
// Not null at any time: it starts at the default, and the setter below puts the default back when
// it is given null. Callers therefore call through it without a check.
mon_grptoppst_fn g_grptoppst = grptoppst_none;

// entry_unit refuses a unit that reports this serial number, so no request is built for it.
constexpr int SERIAL_NONE = 999999;

}  // namespace

void klivwrrd_set_grptoppst(mon_grptoppst_fn fn) { g_grptoppst = fn ? fn : grptoppst_none; }

int klivwrrd_grptoppst(pprc_cmd_t *c) { return g_grptoppst(c); }

// ---- One exchange ----------------------------------------------------------------------

namespace {

// Reply rules of GETLDEV (160), applied to the context's payload.
void getldev_reply(pprc_cmd_t *c, const unit_ref_t &un, const fc_addr_t &fa) {
    wire_ref p = c->blk.b;
    // With an address byte of 0 the target is not range checked and the LDEVs of the reply stay as
    // they came.
    if (fa.alpa != 0) {
        bool in_range;
        // A table entry below 256 must name the very target asked for, and that target must lie
        // within the table's limit. With table 2 the limit is 30: target 30 passes if the entry is
        // 30, while target 31 fails whatever the entry says. A table number outside the array
        // falls back to limit 15.
        if (fa.convert && fa.entry_t != 256) {
            static const int MAXT[FC_TABLES] = {15, 125, 30, 0, 511};
            int m = (fa.table >= 0 && fa.table < FC_TABLES) ? MAXT[fa.table] : 15;
            in_range = fa.entry_t == c->targ && c->targ <= m;
        } else {
            // The remaining cases test the limit alone: 255 without conversion, 511 for a
            // converted entry of 256, otherwise 15. The test for no conversion comes first and
            // wins over the entry value.
            int m = fa.table == FC_NO_CONVERSION ? 255 : ((fa.convert && fa.entry_t == 256) ? 511 : 15);
            in_range = c->targ <= m;
        }
        // An out-of-range target is not an error. The exchange still succeeds, but the caller gets
        // a reply whose LDEVs were cleared.
        if (!in_range) getldev_clear_ldevs(p);
    }
    const int gen = un.rec->gen;
    getldev_fix_wwns(p, {fa.alpa != 0, un.rec->raidtype, gen, un.rec->wwn, c->port, c->serial,
                         calc_port_index_gen(c->port, gen)});
}

// What one exchange needs to build its block and check the reply.
struct xchg_t {
    pprc_cmd_t *c;
    unit_ref_t un;     // the unit that carries the command
    // Starts as the caller's opcode; build_header may replace it, and the later steps go by this
    // value, not by what the caller asked for.
    int op;
    bool rd;
    int kind;          // HDR_PARAM or HDR_ADDRESS
    bool ext;          // the 12-byte address header
    fc_addr_t fa;
    uint8_t hdr[12];
    // hlen is also the offset of the payload, both in the image sent and in the reply.
    int hlen, plen;
    // The flag byte an address reply has to carry; a parameter reply is not compared with it.
    uint8_t flags_echo;
    int lu;
    // Kept for the whole exchange, because check_reply compares a parameter reply with the header
    // that was sent.
    uint8_t img[CMDBLK_SIZE];
};

// Step 1: the checks of the context and the header, built once (it depends
// on the context only). 0, or the command's result.
int build_header(xchg_t *x) {
    pprc_cmd_t *c = x->c;
    const unit_ref_t &un = x->un;
    const unit_t *u = un.rec;
    const int idx = un.idx;
    int op = x->op;
    if (op_slpr_checked(op) && u->slprflag && !un.slpr_ok(c->slpr)) {
        log_printf("SLPR Permission Denied from RAID.(SLPR#:%d,unit#:%d)\n", c->slpr, idx);
        dg_hexdump(1, "SLPR bitmap", u->slpr_map, UNIT_SLPR_MAP_LEN);
        return EX_ESPERM;
    }
    if (x->rd) {
        // A read sends OP_SHOWPAIRP as OP_SHOWPAIR. Context, exchange and local copy change
        // together, so header, reply check and acceptance agree; the caller finds the changed
        // opcode in its context afterwards.
        if (op == OP_SHOWPAIRP) c->opcode = (uint8_t)(x->op = op = OP_SHOWPAIR);
        // The payload of the context is copied into the block to be sent, so bytes left by an
        // earlier reply must go first.
        if (op == OP_SHOWPAIR) c->blk.b.clear();
    }
    if (c->port > 31 && u->gen < 2) {
        log_printf("klivwrrd: Invalid port No. is used.(%s) TARGID:%d LUN:%d\n", blk_port_name(c->port, idx), c->targ,
                   c->lun);
        return EX_INVARG;
    }
    int userial = un.serial();
    // A request serial of -1 matches any unit. Any other value must equal the serial of the
    // carrying unit, which is why getsv sets c->serial anew for each unit it tries.
    if (userial != c->serial && c->serial != -1) {
        log_printf("This message is not for the DKC.: request seqnum:%d current seqnum:%d id=%d\n", c->serial,
                   userial, idx);
        return EX_ENQSER;
    }
    x->kind = pprc_header_kind(op, u->raidtype);
    bool mx = u->mixport != 0;
    x->fa = fc_addr_t{};
    if (x->kind == HDR_ADDRESS) {
        // The port's flag word gives the Fibre address.
        pprc_cmd_t pf;
        // A context of its own keeps the caller's parameters and payload intact while the port
        // flags are read. Its serial of -1 passes the serial check for any unit.
        memset(&pf, 0, sizeof pf);
        pf.opcode = OP_GETLDEV;
        pf.port = c->port;
        pf.unit = idx;
        pf.targ = 0xFFFF;
        pf.lun = 0;
        pf.serial = -1;
        pf.fctbl = -1;
        int rc = klivgetportflag_unit(&pf, un);
        if (rc == EX_CMDRJE)  // the array's answer travels back in the caller's block
            cmdblk_copy_cc(c->blk.b, pf.blk.b);
        if (rc != 0) return rc;
        // Mixed port numbers share the slots of the plain ones: port 10005 uses slot 5. A negative
        // port uses slot 0, and a slot beyond the table gives address 0. The flags must have been
        // read above before this lookup.
        int slot = (c->port < 0 ? 0 : c->port % 10000);
        int alpa = slot < UNIT_PORT_FLAGS ? (u->port_flags[slot] & 0xFF) : 0;
        x->fa = fc_address(alpa, c->fctbl, c->targ, c->lun);
    }

    x->ext = x->kind == HDR_ADDRESS && mx;
    // Ports from 10000 up need the 12-byte address header. A command with a parameter header is
    // refused here too, even on a unit with mixed ports.
    if (!x->ext && c->port >= 10000) {
        log_printf("Not Support MXPORT in this RAID/WB:id=%d seqnum=%d\n", idx, userial);
        return EX_ENOSUP;
    }
    // The 8-byte header keeps ten bits of the LU number: a larger one would
    // address another LU of the port.
    if (x->kind == HDR_ADDRESS && !x->ext && c->targ != 0xFFFF && hdr_lu(c, x->fa) > HDR_LU_MAX) {
        log_printf("klivwrrd: LUN %d (LU %d) is beyond LU %d of this RAID/WB without mixed ports:id=%d seqnum=%d\n",
                   c->lun, hdr_lu(c, x->fa), HDR_LU_MAX, idx, userial);
        return EX_ENOSUP;
    }
    memset(x->hdr, 0, sizeof x->hdr);
    x->hlen = x->ext ? 12 : 8;
    x->plen = x->ext ? CMDBLK_PAYLOAD_MX : CMDBLK_PAYLOAD;
    // For a write the unit decides the payload length, not the header: on a mixed port unit even a
    // write with the 8-byte header carries CMDBLK_PAYLOAD_MX bytes.
    if (!x->rd) x->plen = mx ? CMDBLK_PAYLOAD_MX : CMDBLK_PAYLOAD;
    // The expected echo has bit 0x40 added, and bit 0x10 then follows the address header form.
    // Flags 0x01 are expected back as 0x41 with the 8-byte header and as 0x51 with the 12-byte
    // one; flags 0x11 with the 8-byte header also give 0x41.
    x->flags_echo = (uint8_t)(c->flags | 0x40);
    if (x->kind == HDR_PARAM) {
        hdr_param(x->hdr, c, x->rd);
    } else if (x->ext) {
        hdr_address_ext(x->hdr, c, x->fa);
        x->flags_echo |= 0x10;
    } else {
        hdr_address(x->hdr, c, x->fa);
        x->flags_echo &= (uint8_t)~0x10;
    }
    // This changes the payload in the context, so it must happen before build_image copies that
    // payload into the block.
    if (!x->rd && x->kind == HDR_ADDRESS && op == OP_SETCTQMORDER) ctqm_order_mark_address(c->blk.b);
    x->lu = hdr_lu(c, x->fa);
    return 0;
}

// Step 2: the block image: header, payload and, for the serving unit, the
// virtual serial number of the array the command is for.
void build_image(xchg_t *x, int32_t vserial) {
    // Zeroing first leaves no stack bytes in the part of the block that header and payload do not
    // fill.
    memset(x->img, 0, sizeof x->img);
    memcpy(x->img, x->hdr, (size_t)x->hlen);
    x->c->blk.b.store(x->img + x->hlen, (size_t)x->plen);
    if (x->un.rec->raidtype != 1) {
        // A negative offset means the command has no place for the serial. Offset 500 fits behind
        // the 8-byte header, as 8 + 500 + 4 is 512, but not behind the 12-byte one, where the sum
        // is 516.
        int off = vserial_offset(x->op, x->c->port);
        // A serial whose place lies beyond the device block (payload
        // 500..503 behind the 12-byte header) is dropped.
        if (off >= 0 && x->hlen + off + 4 <= CMDBLK_SIZE) bo::put_be32(x->img + x->hlen + off, (uint32_t)vserial);
    }
}

// Step 5: the reply must answer this very command.
int check_reply(void *p, const uint8_t *io) {
    auto *x = static_cast<xchg_t *>(p);
    const pprc_cmd_t *c = x->c;
    int op = x->op;
    const uint8_t *h = io;
    const uint8_t *sent = x->img;
    hdr_echo_t e;
    hdr_echo_decode(h, x->ext, &e);
    if (x->kind == HDR_ADDRESS) {
        // How much of the LU is compared depends on the header: 16 bits in the 12-byte form, ten
        // bits in the 8-byte form, and just the LUN byte when the target is 0xFFFF.
        bool lu_ok;
        if (x->ext)
            lu_ok = e.lu == (x->lu & 0xFFFF);
        else if (c->targ == 0xFFFF)
            lu_ok = e.lun == (uint8_t)c->lun;
        else
            lu_ok = (e.lu & 0x3FF) == (x->lu & 0x3FF);
        // Target and MU are compared as single bytes, so an MU of -1 matches an echoed 255. One
        // differing field is enough to refuse the reply.
        if (e.port != c->port || e.target != (uint8_t)x->fa.target || !lu_ok || e.mu != (uint8_t)c->mu ||
            e.flags != x->flags_echo || e.mark != HDR_MARK_NONE) {
            log_printf("klivwrrd():This device is not a pair control device.:%s\n", blk_dev_name(x->un));
            log_printf("OUT:(%d %d %d %d %x) IN:(%d %d %d %d %x) FC:(%d %d %d) COD:%d LBA:%x\n", c->port, c->targ,
                       c->lun, c->mu, x->flags_echo, e.port, e.target, e.lu, e.mu, e.flags, c->port,
                       x->fa.target & 0xFF, x->lu, e.mark, x->un.rec->cmd_lba);
            cmdblk_trace_error(io, "klivwrrd(read)");
            return EX_OPTINV;
        }
    } else {
        // Opcodes in the marked range must come back with their own opcode as the mark, all other
        // parameter commands with HDR_MARK_NONE. The header must also echo the one that was sent.
        const bool marked = op >= OP_PARAM_MARK_FIRST && op <= OP_PARAM_MARK_LAST;
        uint8_t want = marked ? (uint8_t)op : (uint8_t)HDR_MARK_NONE;
        if (e.mark != want || !hdr_param_echoed(h, sent)) {
            log_printf("klivwrrd():Received data conflicts with parameter.\n");
            dg_hexdump(1, "write header", sent, 8);
            dg_hexdump(1, "read header", h, 8);
            // Dumped before the release, which reuses the I/O buffer.
            cmdblk_trace_error(io, "klivwrrd(read)");
            return EX_OPTINV;
        }
    }
    const uint8_t *p8 = io + x->hlen;
    // From here on the header is accepted and the payload is judged. A nonzero code refuses the
    // reply, and its number in the log tells which check failed: 12 for the pair's LDEV, 13 for
    // the LDEV count, 14 for the opcode.
    int code = 0;
    if (op == OP_SHOWPAIR && x->kind == HDR_ADDRESS && !x->ext) {
        showpair_reply_t sp;
        showpair_decode(p8, &sp);
        if (sp.ldev_lo != e.ldev_lo) code = 12;
    } else if (op == OP_GETLDEV) {
        getldev_reply_t gl;
        getldev_decode(p8, &gl);
        // A count of 0 is traced but accepted, and so is exactly GETLDEV_MAX_LDEVS; one more is
        // refused.
        unsigned n = gl.ldev_count;
        if (n == 0 && dg_tracing())
            dg_trace(6, TRC_CAT_COMMON, TRC_END, "klivwrrd():LDEV total num is 0. (%d,%d,%d): %d\n", e.port,
                     e.target, e.lu, e.mark);
        if (n > GETLDEV_MAX_LDEVS) {
            if (dg_tracing())
                dg_trace(4, TRC_CAT_COMMON, TRC_END, "klivwrrd():LDEV total num is %d. (%d,%d,%d): %d\n", (int)n,
                         e.port, e.target, e.lu, e.mark);
            code = 13;
        }
    } else if (!op_reply_accepted(op)) {
        code = 14;
    }
    if (code) {
        log_printf("klivwrrd():Received data conflicts with parameters.:%d\n", code);
        cmdblk_trace_error(io, "klivwrrd");
        return EX_OPTINV;
    }
    return 0;
}

// A successful try: the reply's payload into the context, with the host's
// rules for GETLDEV and SHOWPAIR replies (io null: a write only).
void accept_reply(void *p, const uint8_t *io) {
    auto *x = static_cast<xchg_t *>(p);
    pprc_cmd_t *c = x->c;
    if (!io) {
        if (dg_tracing())
            dg_trace(5, TRC_CAT_COMMON, TRC_END, "[KLIVWRT] execute RAID command normally:%d %s.\n", x->plen,
                     blk_dev_name(x->un));
        cmdblk_trace_sent(x->img, "klivwrt");
        return;
    }
    if (dg_tracing())
        dg_trace(5, TRC_CAT_COMMON, TRC_END, "[KLIVWRRD] send RAID command and receive value normally: %d %s %d\n",
                 x->plen, blk_dev_name(x->un), io[x->hlen + GETLDEV_ALPA]);  // the port's flag byte of a GETLDEV reply
    // The context's payload is replaced here, not in check_reply, so a reply that fails the check
    // leaves the caller's data alone. The corrections below work on this loaded copy.
    c->blk.b.load(io + x->hlen, (size_t)x->plen);
    if (x->op == OP_GETLDEV) getldev_reply(c, x->un, x->fa);
    if (x->op == OP_SHOWPAIR) {
        showpair_reply_t sp;
        showpair_decode(c->blk.b, &sp);
        // In the alternate form the raw status is rewritten in the payload itself, so that later
        // decoders see it: 2 becomes 12, 4 becomes 14 and every other value becomes 13.
        if (sp.pair_flags & SHOWPAIR_FLAG_ALTFORM) {
            uint8_t s = sp.rawstatus;
            showpair_put_rawstatus(c->blk.b, s == 2 ? 12 : (s == 4 ? 14 : 13));
        }
    }
    cmdblk_trace_reply(io, "klivwrrd(out)");
}

// One command on unit un (c->unit is its index): the header, the block, then
// the write, the read, the check of the reply and the fail-over of
// blk_exchange.
int exchange(pprc_cmd_t *c, const unit_ref_t &un, int32_t vserial, bool rd) {
    // An index without a unit ends here, because the steps below read the unit's record unchecked.
    if (!un) return EX_CMDIOE;
    xchg_t x;
    x.c = c;
    x.un = un;
    x.op = c->opcode;
    x.rd = rd;
    int rc = build_header(&x);
    if (rc != 0) return rc;
    build_image(&x, vserial);
    int rtype = un.rec->raidtype;
    blk_exchange_t bx{};
    bx.un = un;
    bx.who = rd ? "klivwrrd" : "klivwrt";
    bx.img = x.img;
    bx.wsize = (rd && (rtype == 1 || rtype == 3)) ? 2 * CMDBLK_SIZE : CMDBLK_SIZE;
    bx.write_only = !rd;
    bx.trace_wsize = true;
    bx.seek_names_device = !rd;
    bx.seek_fail_keeps_entry = true;
    bx.dump_every_read_failure = true;
    bx.check = check_reply;
    bx.accept = accept_reply;
    // The image and the callbacks' context both live in x on this stack frame, so they are valid
    // just until blk_exchange returns.
    bx.ctx = &x;
    return blk_exchange(&bx, c);
}

// The entries' common first steps: the unit ID resolved into *un (c->unit
// becomes its table index); 0, or -37 for a unit that cannot carry.
int entry_unit(pprc_cmd_t *c, unit_ref_t *un) {
    int id = c->unit;
    // On entry c->unit is a unit ID, on success a table index, and on failure it is unchanged.
    // Passing the same context in again would take the index for an ID, so callers must set the ID
    // anew.
    if (id < 0 || id >= get_unit_count()) return EX_ENOUNT;
    *un = unit_ref_id(id);
    if (un->serial() == SERIAL_NONE) return EX_ENOUNT;
    if (un->idx < 0 || un->idx >= get_unit_total()) return EX_ENOUNT;
    c->unit = un->idx;
    return 0;
}

// Picks the unit that carries the request. The tag may fix the carrier outright; otherwise the
// serving units are tried in turn, then the addressed unit itself if it has a command device. On
// return c->unit and c->serial may name the carrier, not the unit asked for.
int getsv(pprc_cmd_t *c, int size, const unit_ref_t &un, bool rd) {
    const char *tag_who = rd ? "[KLIVWRRD] GETSV:%d vldevno:%d vportno:%d vunitid:%d\n"
                             : "[KLIVWRT] GETSV:%d vldevno:%d vportno:%d vunitid:%d\n";
    // A tag counts only if the caller passes a large enough size and sets PPRC_F_TAG; otherwise it
    // is reset to 0, so stray bytes cannot steer the choice.
    if (!(size >= CMDBLK_SIZE && (c->flags & PPRC_F_TAG))) pprc_set_tag(c, 0);
    int32_t tag = pprc_get_tag(c);
    int vl = pprc_vldev(c);
    const int vport = -1;
    int idx = un.idx;
    int op = c->opcode;
    // Saved because the loop over the serving units overwrites c->serial.
    const int32_t req_serial = c->serial;
    if (dg_tracing()) dg_trace(5, TRC_CAT_COMMON, TRC_END, tag_who, tag, vl, vport, idx);

    int result = EX_ENOUNT;
    bool ran = false;
    int server = -1;
    getsv_node_t *cur = nullptr;
    // Without a virtual unit map the tag has no effect, and the request goes straight to the
    // addressed unit below.
    if (get_vmap_count() > 0) {
        if (rd && tag == PPRC_TAG_ANY_UNIT) {
            vl = -1;
            if (idx >= get_cmd_unit_count()) server = getsv_find(idx, -1, -1, &cur, nullptr);
        } else if (tag == PPRC_TAG_ANSWERED) {
            int carry = unit_index_by_serial(c->serial);
            if (carry < 0) return EX_ENOUNT;
            // No server is looked up in this case: the loop is skipped and the unit with the
            // request's serial carries the command.
            idx = carry;
        } else if (tag != 0 && tag != -1) {
            int carry;
            int32_t vs = tag;
            // For a unit with its own command device the tag is a virtual serial, which must be
            // known and is sent along. For a virtual unit the tag is the serial of the real unit
            // that is to carry the command.
            if (idx < get_cmd_unit_count()) {
                carry = idx;
                if (unit_index_by_vserial(tag) < 0) {
                    log_printf("not found CMDDEV for seqnum(%d)\n", tag);
                    return EX_ENOUNT;
                }
            } else {
                carry = unit_index_by_serial(tag);
                if (carry < 0) {
                    log_printf("not found CMDDEV for seqnum(%d)\n", tag);
                    return EX_ENOUNT;
                }
            }
            // A virtual unit's request travels with the serial of the unit that carries it.
            unit_ref_t cu = carry == idx ? un : unit_ref_idx(carry);
            if (idx >= get_cmd_unit_count()) vs = cu.serial();
            c->unit = carry;
            c->serial = cu.serial();
            if (rd && op == OP_LDEV_MAP_ALL_LN) c->flags = 0x40;
            // A carrier named by the tag is final: if it fails, no other unit is tried.
            return exchange(c, cu, vs, rd);
        } else {
            server = getsv_find(idx, vl, vport, &cur, nullptr);
            // If no unit serves this particular virtual LDEV, any unit serving the addressed one
            // will do.
            if (server < 0 && vl != -1) server = getsv_find(idx, -1, -1, &cur, nullptr);
        }
    }
    // Serving units, each tried at most once per command.
    std::vector<getsv_node_t *> tried;
    getsv_node_t *first = cur;
    unit_ref_t own = idx == un.idx ? un : unit_ref_idx(idx);
    int32_t vserial = own.serial();
    while (server >= 0 && cur) {
        bool again = false;
        for (getsv_node_t *n : tried) again = again || n == cur;
        // Reaching a node for the second time ends the search, so the loop stops even when every
        // serving unit fails.
        if (again) break;
        tried.push_back(cur);
        unit_ref_t su = unit_ref_idx(server);
        // The context must name the server, or the serial check in build_header would refuse the
        // command. The serial of the unit asked for travels separately as vserial.
        c->unit = server;
        c->serial = su.serial();
        result = exchange(c, su, vserial, rd);
        ran = true;
        // A command reject is the array's own answer, so it goes back at once and the remaining
        // servers are not asked.
        if (result == EX_CMDRJE) return EX_CMDRJE;
        if (result == 0) {
            getsv_unmark(cur);
            if (rd && op == OP_LDEV_MAP_ALL_LN) c->flags = 0x40;
            return 0;
        }
        getsv_mark(cur);
        server = getsv_find(idx, vl, vport, &cur, first);
    }
    // A virtual unit cannot carry the command itself. If no server was found for it, nothing has
    // run and the result stays EX_ENOUNT.
    if (idx < get_cmd_unit_count()) {
        c->unit = idx;
        // A request for any array takes the unit's serial; a request naming
        // another array keeps its serial so that the exchange refuses it.
        // Serving units tried before left their serials in the context: the
        // caller's own request serial decides.
        c->serial = req_serial == -1 ? own.serial() : req_serial;
        result = exchange(c, own, 0, rd);
        ran = true;
        if (rd && op == OP_LDEV_MAP_ALL_LN) c->flags = 0;
    }
    if (!ran) result = EX_ENOUNT;
    if (result != 0 && result != EX_CMDRJE)
        log_printf("not found CMDDEV for seqnum(%d), vldev#(%d), vport#(%d)\n", own.serial(), vl, vport);
    return result;
}

}  // namespace

// These two take a table index in c->unit and run on exactly that unit. The getsv pair below also
// takes an index but chooses the carrier, while the _unit entries take a unit ID.
int klivwrrd(pprc_cmd_t *c, int32_t vserial) { return exchange(c, unit_ref_idx(c->unit), vserial, true); }
int klivwrt(pprc_cmd_t *c, int32_t vserial) { return exchange(c, unit_ref_idx(c->unit), vserial, false); }
int klivwrrd_getsv(pprc_cmd_t *c, int size) { return getsv(c, size, unit_ref_idx(c->unit), true); }
int klivwrt_getsv(pprc_cmd_t *c, int size) { return getsv(c, size, unit_ref_idx(c->unit), false); }

int klivwrrd_unit(pprc_cmd_t *c, int size) {
    unit_ref_t un;
    int rc = entry_unit(c, &un);
    if (rc) return rc;
    // The locking opcode is not sent as such: it becomes the plain one with the lock set. The
    // plain opcode clears the lock explicitly, so a leftover setting in the context has no effect.
    if (c->opcode == OP_GETCTQMDATA_LK) {
        c->opcode = OP_GETCTQMDATA;
        pprc_set_ctqm_lock(c, true);
    } else if (c->opcode == OP_GETCTQMDATA) {
        pprc_set_ctqm_lock(c, false);
    }
    return getsv(c, size, un, true);
}

int klivwrt_unit(pprc_cmd_t *c, int size) {
    unit_ref_t un;
    int rc = entry_unit(c, &un);
    if (rc) return rc;
    const int v = cliparam_vldev(c);
    if (v >= 0 && v != 0xFFFF && get_vmap_count() > 0) {
        getsv_node_t *cur = nullptr;
        // The same two lookups as in getsv, done beforehand because the serving unit's serial and
        // generation must be in the parameters before the command is sent.
        int s = getsv_find(un.idx, v, -1, &cur, nullptr);
        if (s < 0) s = getsv_find(un.idx, -1, -1, &cur, nullptr);
        if (s >= 0) {
            unit_ref_t su = unit_ref_idx(s);
            cliparam_set_server(c, su.serial(), su ? su.rec->gen : 0);
        }
    }
    return getsv(c, size, un, false);
}

int klivwrrdp(pprc_cmd_t *c, int size) {
    uint8_t caller[PPRC_PARAM_LEN];
    memcpy(caller, c, PPRC_PARAM_LEN);
    // Taken now because klivwrrd_unit replaces the ID in c->unit by the index of the carrier.
    int caller_id = c->unit;
    c->opcode = OP_SHOWPAIR;
    int rc = klivwrrd_unit(c, size);
    if (rc != 0) return rc;

    uint8_t after[PPRC_PARAM_LEN];
    memcpy(after, c, PPRC_PARAM_LEN);
    // The group lookup has to see the request as the caller made it, not as the exchange left it.
    // Afterwards the parameters of the exchange return and just the verdict in regbyte is kept;
    // the lookup's return value is not used.
    memcpy(c, caller, PPRC_PARAM_LEN);
    g_grptoppst(c);
    wire_ref p = c->blk.b;
    // The version levels come from the unit the caller named, not from the one that carried the
    // command.
    if (const unit_ref_t cu = unit_ref_id(caller_id))
        showpair_put_dkc_ver(p, cu.rec->raidver[UNIT_LEVEL_KLIV], cu.rec->raidver[UNIT_LEVEL_LREP]);
    uint8_t reg = c->regbyte;
    memcpy(c, after, PPRC_PARAM_LEN);
    c->regbyte = reg;

    showpair_reply_t sp;
    showpair_decode(p, &sp);
    // The search for the P-VOL is for a request with PPRC_F_LREP whose volume is an S-VOL with a
    // nonzero status. Anything else is finished with the first reply.
    if (!((c->flags & PPRC_F_LREP) && sp.rawstatus != 0 && sp.svol)) return 0;

    const unit_ref_t carrier = unit_ref_idx(c->unit);
    int maxlrep = carrier ? carrier.rec->maxlrep : 0;
    // mu_first counts from 1, and 0 means no hint: a value of 3 starts the search at MU 2, a value
    // of 0 at MU 0. Without a carrier the limit is 0 and the search ends in EX_ENODEV.
    for (int m = sp.mu_first ? sp.mu_first - 1 : 0; m < maxlrep; m++) {
        pprc_cmd_t c2;
        memset(&c2, 0, sizeof c2);
        // Starting from the caller's parameters puts the unit ID back, which klivwrrd_unit needs
        // for each try.
        memcpy(&c2, caller, PPRC_PARAM_LEN);
        c2.port = sp.pvol_port;
        c2.targ = sp.pvol_target;
        c2.lun = sp.pvol_lun;
        c2.mu = m;
        c2.ldev = sp.pvol_ldev;
        c2.fctbl = FC_NO_CONVERSION;
        c2.opcode = OP_SHOWPAIRP;
        if (dg_tracing()) dg_trace(4, TRC_CAT_COMMON, TRC_END, "[KLIVWRRDP] searching mu:%d.\n", m);
        rc = klivwrrd_unit(&c2, size);
        if (rc == EX_CMDRJE) {
            cmdblk_copy_cc(p, c2.blk.b);
            return EX_CMDRJE;
        }
        if (rc != 0) return rc;
        showpair_reply_t sq;
        showpair_decode(c2.blk.b, &sq);
        // The match is a P-VOL in a pair whose S-VOL is the LDEV of the first reply; other MUs of
        // the same volume may belong to other pairs.
        if (sq.rawstatus != 0 && !sq.svol && sq.svol_ldev == sp.svol_ldev) {
            // Must come before the context is overwritten, because p refers to the first reply
            // inside c.
            showpair_take_names(c2.blk.b, p);
            c2.regbyte = c->regbyte;
            *c = c2;
            return 0;
        }
    }
    log_printf("klivwrrdp():Not Found P-VOL LU.:\n");
    return EX_ENODEV;
}
