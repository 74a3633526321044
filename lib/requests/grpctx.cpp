// The group context of a pair command (grpctx.h).
#include "requests/grpctx.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

#include "access/getldev.h"
#include "access/portname.h"
#include "manager/klivmc.h"
#include "manager/rdcfgmsg.h"
#include "manager/reqframe.h"
#include "platform/byteorder.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"

namespace {

constexpr int F_PJNL = 0x100000, F_SJNL = 0x200000;

const int FENCE_TBL[2][2] = {{0, 2}, {1, 2}};   // [bit 2][bit 6]

// The head is a sentinel embedded in the context, not a unit. An empty ring is a head linked to
// itself, which ends the loops below at once; -1 marks it as having no serial or device.
void ring_init(unit_node_t *h) {
    memset(h, 0, sizeof *h);
    h->next = h->prev = h;
    h->serial = -1;
    h->dev_index = -1;
}

void ring_free(unit_node_t *h) {
    // A null link means the head was never initialised, so there is nothing to walk.
    if (!h->next) return;
    for (unit_node_t *n = h->next; n != h;) {
        // The link is read before the node is freed. The head itself is not freed, since it is
        // part of the context.
        unit_node_t *nx = n->next;
        free(n);
        n = nx;
    }
    h->next = h->prev = h;
}

// A unit is a serial number plus, when bit 0 of the journal flag is set, a journal id. Serial 100
// with ids 1 and 2 is one unit while the bit is clear and two while it is set.
unit_node_t *ring_find(unit_node_t *h, int serial, int jnl_flag, int jnl_id) {
    for (unit_node_t *n = h->next; n != h; n = n->next)
        if (n->serial == serial && (n->jnl_flag & 1) == (jnl_flag & 1) && (!(jnl_flag & 1) || n->jnl_id == jnl_id))
            return n;
    return nullptr;
}

// A new node behind the head; false when it cannot be allocated.
bool ring_add(unit_node_t *h, int serial, int i, int jnl_flag, int jnl_id) {
    unit_node_t *n = static_cast<unit_node_t *>(calloc(1, sizeof *n));
    if (!n) return false;
    n->serial = serial;
    n->dev_index = i;
    n->jnl_id = jnl_id;
    n->jnl_flag = (uint8_t)jnl_flag;
    n->prev = h;
    n->next = h->next;
    // The old first node must be relinked before h->next is overwritten, or it could no longer be
    // reached through the head.
    h->next->prev = n;
    h->next = n;
    return true;
}

// A name field of at most n bytes, not necessarily terminated, into a
// terminated buffer of n bytes (at most n - 1 characters kept).
void copy_name(char *out, const char *field, size_t n) {
    size_t l = frame_name_len(field, n);
    if (l > n - 1) l = n - 1;
    memcpy(out, field, l);
    out[l] = '\0';
}

// The context keeps the opt and cmd_name pointers as they are, so both must outlive it; the group
// name is copied. The zeroed memory is then given -1 in the fields where 0 would not mean "not
// set".
grpctx_t *new_ctx(const pairopt_t *opt, const char *group, const char *cmd_name, bool cascade) {
    grpctx_t *c = static_cast<grpctx_t *>(calloc(1, sizeof(grpctx_t)));
    if (!c) return nullptr;
    c->opt = opt;
    c->cmd_name = cmd_name;
    c->l_ctg_id = c->r_ctg_id = -1;
    c->l_ctg_max = c->r_ctg_max = cascade ? 0 : -1;
    c->ctg_ref = c->ctg_ref_flags = c->ctg_fg = c->l_ctg_req = c->r_ctg_req = -1;
    c->rep_index = 255;
    ring_init(&c->l_units);
    ring_init(&c->r_units);
    copy_name(c->group_name, group, sizeof c->group_name);
    return c;
}

// The mode is 1 when both journal options are given or the configuration flag is non-zero; one
// option alone does not do it.
uint8_t jnl_mode(const pairopt_t *opt, uint8_t cfg_flag) {
    return ((opt->flags & F_PJNL) && (opt->flags & F_SJNL)) || cfg_flag ? 1 : 0;
}

// The zeroed records of a group of count devices. A large group (6 KB a
// device) is mapped whole with the advice to back it by huge pages, so that
// filling it does not fault in a page every other record; it is calloc'd
// where the mapping cannot be had. devs is null when neither could be had.
constexpr size_t HUGE_PAGE = 2u << 20;

// At about 6 KB a record the mapping starts at some 340 devices. Anonymous pages arrive zeroed, so
// both ways give fill_local the clean records it counts on.
void alloc_devs(grpctx_t *c, int count) {
    const size_t bytes = (size_t)count * sizeof(pairvol_t);
    if (bytes >= HUGE_PAGE) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            (void)madvise(p, bytes, MADV_HUGEPAGE);   // advice only: without it the pages come one by one
            c->devs = static_cast<pairvol_t *>(p);
            // Besides the length for munmap, a non-zero value tells free_grpctx that devs did not
            // come from calloc.
            c->devs_mapped = bytes;
            return;
        }
    }
    c->devs = static_cast<pairvol_t *>(calloc((size_t)count, sizeof(pairvol_t)));
}

// pv is a record of a fresh zeroed array: every field not set here stays 0.
void fill_local(pairvol_t *pv, const rdcfg_msg_t &m, const pairopt_t *opt) {
    copy_name(pv->dev_name, m.devname, sizeof pv->dev_name);
    pv->l_serial = m.serial;
    pv->l_ssid = m.ssid;
    pv->l_port = m.port;
    pv->l_target = m.targ;
    pv->l_lun = m.lun;
    pv->l_mu = m.mun;
    pv->l_mu_saved = -1;
    pv->r_mu_saved = -1;
    pv->l_unit_maxval4 = m.maxval4;
    pv->copy_kind = opt->copy_kind;
    pv->l_fctbl = m.fctbl;
    pv->l_unit = m.unitid;
    // The flags byte holds three things: 0xC5 gives 0x80 for multi_dkc, 0x40 for unit_rep and 5
    // for ctqm. The low six bits are used only when no MU was chosen (-1).
    pv->l_multi_dkc = m.flags & 0x80;
    pv->l_unit_rep = m.flags & 0x40;
    pv->l_ctqm = opt->mu == -1 ? (m.flags & 0x3F) : 0;
    pv->l_conf_ldev = m.ldev;
    pv->l_jnl_flag = m.jnlflag;
    pv->l_cfg_jnl_id = m.jnlg;
    pv->l_jnl_mode = jnl_mode(opt, m.jnlflag);
    pv->tag = -1;
}

// The message is also the reply buffer, so it is wiped before each request. A name that fills its
// field goes without a terminator, and a null device leaves the device name empty.
void build_request(rdcfg_msg_t *m, const char *group, const char *device) {
    memset(m, 0, sizeof *m);
    memset(m->group, 0, sizeof m->group);
    memcpy(m->group, group, strnlen(group, sizeof m->group));
    if (device) memcpy(m->devname, device, strnlen(device, sizeof m->devname));
}

// Walks the configuration twice, once to count the records and once to fill an array of that size.
// On most failures the context is freed and *out stays null; the exception is a failed unit node
// at the end, where the caller receives the partly built context with the error and must free it.
int read_group(grpctx_t **out, const pairopt_t *opt, const char *group, const char *device, const char *cmd_name,
               bool cascade) {
    *out = nullptr;
    grpctx_t *c = new_ctx(opt, group, cmd_name, cascade);
    if (!c) return EX_ENOMEM;
    // Selection mode 1 works on the whole group, so the device name is dropped.
    const char *dev = opt->sel_mode == 1 ? nullptr : device;
    rdcfg_msg_t m;
    // Usable at any stage before the context is handed out, as free_grpctx accepts one without a
    // device array.
    auto fail = [&](int rc) {
        log_printf("[%s] L_RDCFG ERROR :rc = %d\n", cmd_name ? cmd_name : "", rc);
        free_grpctx(c);
        return rc;
    };
    // Counting pass.
    build_request(&m, c->group_name, dev);
    int rc = cm_sndrcv(&m, 0, L_RDCFG, RDCFG_SIZE, &m);
    if (rc < 0) return fail(rc);
    int count = 1;
    while (m.mark != END_CFG) {
        rc = cm_rcv(L_RDCFG, &m, RDCFG_SIZE);
        if (rc < 0) return fail(rc);
        // A first-record mark restarts the count, so only the latest walk is counted: three
        // records, then a first and a last one, give 2.
        if (m.mark == FIRST_CFG) count = 0;
        count++;
    }
    char last[33];
    copy_name(last, m.group, sizeof last);
    // The name in the last record decides whether the group was found; a different one means no
    // such entry.
    if (strcmp(last, c->group_name) != 0) {
        free_grpctx(c);
        return EX_ENOENT;
    }
    c->dev_count = count;
    alloc_devs(c, count);
    if (!c->devs) {
        free_grpctx(c);
        return EX_ENOMEM;
    }
    // Filling pass.
    build_request(&m, c->group_name, dev);
    rc = cm_sndrcv(&m, 0, L_RDCFG, RDCFG_SIZE, &m);
    if (rc < 0) return fail(rc);
    int filled = 0;
    for (int i = 0;; i++) {
        fill_local(&c->devs[i], m, opt);
        if (i == 0 && !cascade) copy_name(c->l_devgrp_name, m.ldevgname, sizeof c->l_devgrp_name);
        // The count test stops the pass before a record could be written past the array, even if
        // the second walk is longer than the first.
        filled = i + 1;
        // A first row of a new walk, or the last row, ends the pass early:
        // the records not read are not kept.
        if (m.mark == END_CFG || i + 1 >= count || (i > 0 && m.mark == FIRST_CFG)) break;
        rc = cm_rcv(L_RDCFG, &m, RDCFG_SIZE);
        if (rc < 0) return fail(rc);
    }
    // The second walk may be shorter than the first, so dev_count is lowered to the records really
    // filled; the allocation keeps its size.
    c->dev_count = filled;
    for (int i = 0; i < filled; i++) {
        pairvol_t *pv = &c->devs[i];
        // The first device of each unit gets the ring node and becomes its representative. Serials
        // 100, 100, 200 without journals mark devices 0 and 2; device 1 keeps the flag its record
        // brought.
        if (!ring_find(&c->l_units, pv->l_serial, pv->l_jnl_flag, pv->l_cfg_jnl_id)) {
            if (!ring_add(&c->l_units, pv->l_serial, i, pv->l_jnl_flag, pv->l_cfg_jnl_id)) {
                *out = c;
                return EX_ENOMEM;
            }
            pv->l_unit_rep = 0x40;
        }
    }
    *out = c;
    return 0;
}

}  // namespace

// The two rows differ only at raw status 13, which is class 3 in the first and 7 in the second.
const int status_class_tbl[2][15] = {
    {0, 1, 2, 3, 3, 7, 4, 3, 4, 4, 6, 1, 2, 3, 15},
    {0, 1, 2, 3, 3, 7, 4, 3, 4, 4, 6, 1, 2, 7, 15},
};

// Only attribute 1 selects the second row; a raw value outside 0..14 never reaches the table.
int status_class(int raw, int attr) {
    if (raw < 0 || raw > 14) return ST_OTHER;
    return status_class_tbl[attr == 1 ? 1 : 0][raw];
}

// 0x04 gives 1, while 0x40 and 0x44 both give 2: bit 6 outweighs bit 2.
int fence_of(uint8_t b) { return FENCE_TBL[(b >> 2) & 1][(b >> 6) & 1]; }

int l_rdcfg(grpctx_t **out, const pairopt_t *opt, const char *cmd_name) {
    return read_group(out, opt, opt->group, opt->device, cmd_name, false);
}

// opt must point to an array of at least two entries. Group and device come from the second, but
// the context keeps the first, whose selection mode also applies.
int l_rdcfg_cascade(grpctx_t **out, const pairopt_t *opt, const char *cmd_name) {
    const pairopt_t *second = opt + 1;
    return read_group(out, opt, second->group, second->device, cmd_name, true);
}

// Needs the device name that the local read stored in the record. If the exchange fails, the
// record's remote fields are left untouched.
int r_rdcfg(grpctx_t *ctx, int i) {
    pairvol_t *pv = &ctx->devs[i];
    rrdcfg_msg_t m{};
    memcpy(m.group, ctx->group_name, strnlen(ctx->group_name, sizeof m.group));
    memcpy(m.group2, ctx->group_name, strnlen(ctx->group_name, sizeof m.group2));
    memcpy(m.devname, pv->dev_name, strnlen(pv->dev_name, sizeof m.devname));
    int rc = cm_sndrcv(&m, 0, L_RRDCFG, RRDCFG_SIZE, &m);
    if (rc < 0) {
        log_printf("[%s] R_RDCFG ERROR :rc = %d\n", ctx->cmd_name ? ctx->cmd_name : "", rc);
        log_printf("grpname=%s devname=%s\n", ctx->group_name, pv->dev_name);
        return rc;
    }
    const pairopt_t *opt = ctx->opt;
    pv->r_serial = m.serial;
    pv->r_ssid = m.ssid;
    pv->r_port = m.port;
    pv->r_target = m.targ;
    pv->r_lun = m.lun;
    pv->r_mu = m.mun;
    pv->r_mu_saved = -1;
    pv->r_unit_maxval4 = m.maxval4;
    pv->r_unit = m.unitid;
    pv->r_multi_dkc = m.flags & 0x80;
    pv->r_unit_rep = m.flags & 0x40;
    // This name belongs to the whole context, so each device read overwrites it and the last one
    // stays.
    copy_name(ctx->r_devgrp_name, m.ldevgname, sizeof ctx->r_devgrp_name);
    // Unlike the local read, this one allows a context without options: the low six bits are then
    // kept, and the journal mode follows the configuration flag alone.
    pv->r_ctqm = opt && opt->mu != -1 ? 0 : (m.flags & 0x3F);
    pv->r_fctbl = m.fctbl;
    pv->r_conf_ldev = m.ldev;
    pv->r_jnl_flag = m.jnlflag;
    pv->r_cfg_jnl_id = m.jnlg;
    pv->r_jnl_mode = opt ? jnl_mode(opt, m.jnlflag) : (m.jnlflag ? 1 : 0);
    // Same rule as for the local units, applied device by device. If the node cannot be allocated,
    // the record's remote fields are already filled.
    if (!ring_find(&ctx->r_units, m.serial, m.jnlflag, m.jnlg)) {
        if (!ring_add(&ctx->r_units, m.serial, i, m.jnlflag, m.jnlg)) return EX_ENOMEM;
        pv->r_unit_rep = 0x40;
    }
    return 0;
}

// Stops at the first device that fails; those before it keep what was read.
int r_rdcfg_all(grpctx_t *ctx) {
    for (int i = 0; i < ctx->dev_count; i++) {
        int rc = r_rdcfg(ctx, i);
        if (rc != 0) return rc;
    }
    return 0;
}

// Accepts null and partly built contexts. The rings go before the context because their heads lie
// inside it; opt is not freed.
void free_grpctx(grpctx_t *ctx) {
    if (!ctx) return;
    if (ctx->devs_mapped) munmap(ctx->devs, ctx->devs_mapped);
    else free(ctx->devs);
    ring_free(&ctx->l_units);
    ring_free(&ctx->r_units);
    free(ctx);
}

// The node found still belongs to the context and is gone after free_grpctx; null means no such
// unit.
unit_node_t *find_seq_entry_local(grpctx_t *ctx, int serial, int jnl_flag, int jnl_id) {
    return ring_find(&ctx->l_units, serial, jnl_flag, jnl_id);
}
unit_node_t *find_seq_entry_remote(grpctx_t *ctx, int serial, int jnl_flag, int jnl_id) {
    return ring_find(&ctx->r_units, serial, jnl_flag, jnl_id);
}

int get_local_status(grpctx_t *ctx, int i) { return ctx->devs[i].l_status; }
int get_local_rawstatus(grpctx_t *ctx, int i) { return ctx->devs[i].l_rawstatus; }
int get_remote_status(grpctx_t *ctx, int i) { return ctx->devs[i].r_status; }
int get_remote_rawstatus(grpctx_t *ctx, int i) { return ctx->devs[i].r_rawstatus; }
// Not a plain getter: with the 0x80 flag set and copy_kind bit 0 clear it stores FENCE_ASYNC in
// the record, replacing the earlier fence for later direct readers too. The remote twin does the
// same.
int get_local_fence(grpctx_t *ctx, int i) {
    pairvol_t *pv = &ctx->devs[i];
    if ((pv->l_ctg_flags & 0x80) && !(pv->copy_kind & 1)) pv->l_fence = FENCE_ASYNC;
    return pv->l_fence;
}
int get_remote_fence(grpctx_t *ctx, int i) {
    pairvol_t *pv = &ctx->devs[i];
    if ((pv->r_ctg_flags & 0x80) && !(pv->copy_kind & 1)) pv->r_fence = FENCE_ASYNC;
    return pv->r_fence;
}
int get_local_volattr(grpctx_t *ctx, int i) { return ctx->devs[i].l_attr; }
int get_remote_volattr(grpctx_t *ctx, int i) { return ctx->devs[i].r_attr; }
int get_local_ldev_count(grpctx_t *ctx, int i) { return getldev_ldev_count(ctx->devs[i].l_ldev_blk); }
int get_remote_ldev_count(grpctx_t *ctx, int i) { return getldev_ldev_count(ctx->devs[i].r_ldev_blk); }
const char *get_local_port_name(const pairvol_t *pv) { return portno_to_name(pv->l_port, pv->l_unit); }
const char *get_remote_port_name(const pairvol_t *pv) { return portno_to_name(pv->r_port, pv->r_unit); }
