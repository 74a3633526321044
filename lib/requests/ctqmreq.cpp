// Consistency queue marker requests and the unit-node lookups.
#include "requests/ctqmreq.h"

#include <cstring>

#include "access/ctgblk.h"
#include "access/getldev.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"

namespace {

// The pair-device context of one half of a device.
void fill_ctx(pprc_cmd_t *c, const pairvol_t *v, bool remote, int op) {
    c->opcode = (uint8_t)op;
    memcpy(c->devname, v->dev_name, frame_name_len(v->dev_name, sizeof v->dev_name - 1));
    c->serial = remote ? v->r_serial : v->l_serial;
    c->port = remote ? v->r_port : v->l_port;
    c->targ = remote ? v->r_target : v->l_target;
    c->lun = remote ? v->r_lun : v->l_lun;
    c->mu = remote ? v->r_mu : v->l_mu;
    // The number comes from the first place of the half's stored LDEV block, which must therefore
    // be filled before a request is built.
    c->ldev = getldev_ldev_at(remote ? v->r_ldev_blk : v->l_ldev_blk, 0);
    c->flags = (uint8_t)(v->copy_kind | 0x20);
    c->slpr = (uint8_t)(remote ? v->r_slpr : v->l_slpr);
    c->fctbl = remote ? v->r_fctbl : v->l_fctbl;
    c->unit = remote ? v->r_unit : v->l_unit;
    c->raidtype = remote ? v->r_raid_type : v->l_raid_type;
}


// Initialises just the frame that remote selects and returns a pointer into it; the other one
// stays uninitialised. The caller owns both, keeps them alive while the pointer is in use and must
// pass the same remote value to send().
pprc_cmd_t *build(grpctx_t *g, int dev, bool remote, int op, lcmd_block_t *l, rcmd_block_t *r) {
    const pairvol_t *v = &g->devs[dev];
    pprc_cmd_t *c;
    if (remote) {
        rframe_init(r, g->group_name);
        c = &r->ctx;
    } else {
        memset(l, 0, sizeof *l);
        c = &l->ctx;
    }
    fill_ctx(c, v, remote, op);
    return c;
}

int send(grpctx_t *g, bool remote, lcmd_block_t *l, rcmd_block_t *r, const char *name) {
    return remote ? rframe_send(r, g->cmd_name, name) : frame_send(l, g->cmd_name, name);
}

int order(grpctx_t *g, int dev, bool remote, int code, int qual, uint32_t value) {
    lcmd_block_t l;
    rcmd_block_t r;
    pprc_cmd_t *c = build(g, dev, remote, OP_SETCTQMORDER, &l, &r);
    ctqm_order_encode(c->blk.b, code, qual, value);
    // The frame is complete here, but with POPT_NOSEND it is dropped and 0 returned. A null g->opt
    // counts as permission to send.
    if (g->opt && (g->opt->flags & POPT_NOSEND)) return 0;
    int rc = send(g, remote, &l, &r, "SETCTQMORDER");
    // Positive results are folded into 0, so callers see 0 or a negative code.
    return rc < 0 ? rc : 0;
}

// The reply replaces the request in the same block, so c is read again after sending. POPT_NOSEND
// is not consulted, so this query goes out even where order() would hold back.
int getdata(grpctx_t *g, int dev, bool remote, bool lk) {
    lcmd_block_t l;
    rcmd_block_t r;
    pprc_cmd_t *c = build(g, dev, remote, lk ? OP_GETCTQMDATA_LK : OP_GETCTQMDATA, &l, &r);
    int rc = send(g, remote, &l, &r, lk ? "GETCTQMDATA/LK" : "GETCTQMDATA");
    if (rc < 0) return rc;
    // The LK form yields a verdict and stores nothing: a flag byte of 1 becomes EX_INVVOL, other
    // values 0.
    if (lk) return wire_bytes(c->blk.b)[CTQM_LOCK_FLAG] == 1 ? EX_INVVOL : 0;
    pairvol_t *v = &g->devs[dev];
    (remote ? v->r_ctqm_data : v->l_ctqm_data).load(c->blk.b, CTQM_REC_SIZE);
    return 0;
}

}  // namespace

int req_setctqmorder_ord8(grpctx_t *g, int dev) { return order(g, dev, false, 8, 0, 0); }
int req_setctqmorder_ord8_remote(grpctx_t *g, int dev) { return order(g, dev, true, 8, 0, 0); }
// Order 6 is the one with a qualifier (2) and a fixed value of 0xFFFFFFFF; order 8 carries zeros
// and order 5 the caller's marker.
int req_setctqmorder_ord6(grpctx_t *g, int dev) { return order(g, dev, false, 6, 2, 0xFFFFFFFFu); }
int req_setctqmorder_ord6_remote(grpctx_t *g, int dev) { return order(g, dev, true, 6, 2, 0xFFFFFFFFu); }
int req_setctqmorder_ord5(grpctx_t *g, int dev, uint32_t marker) { return order(g, dev, false, 5, 0, marker); }
int req_setctqmorder_ord5_remote(grpctx_t *g, int dev, uint32_t marker) { return order(g, dev, true, 5, 0, marker); }
int req_getctqmdata(grpctx_t *g, int dev) { return getdata(g, dev, false, false); }
int req_getctqmdata_remote(grpctx_t *g, int dev) { return getdata(g, dev, true, false); }
int req_getctqmdata_lk(grpctx_t *g, int dev) { return getdata(g, dev, false, true); }
int req_getctqmdata_lk_remote(grpctx_t *g, int dev) { return getdata(g, dev, true, true); }

// head is the anchor of a ring and is not compared itself; the walk ends on returning to it or at
// a null link. An empty ring gives null.
unit_node_t *find_seq_entry(unit_node_t *head, int serial, int jnl_flag, int jnl_id) {
    for (unit_node_t *n = head->next; n && n != head; n = n->next) {
        if (n->serial != serial || (n->jnl_flag & 1) != (jnl_flag & 1)) continue;
        // The journal ID counts just for nodes with flag bit 0 set, and by its low byte: a jnl_id
        // of 261 matches a node with ID 5.
        if ((n->jnl_flag & 1) && n->jnl_id != (jnl_id & 0xFF)) continue;
        return n;
    }
    return nullptr;
}
// find_seq_entry_local and find_seq_entry_remote are the group context's
// (grpctx.cpp): the unit rings sit at the same place in both records.
