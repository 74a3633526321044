// Virtual units and the virtual-unit map.
#include "access/vunit.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/klivmcfgrd.h"
#include "access/klivpprc.h"
#include "access/klivwrrd.h"
#include "access/mapblk.h"
#include "access/portname.h"
#include "access/unit.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/cmdutil.h"
#include "platform/klivdg.h"

namespace {

constexpr int SUB_VDKCINFO = 3;
constexpr int SUB_RSRCGRP = 4;

// The arguments are evaluated only while tracing is on, so they must not carry side effects the
// code depends on.
#define VTRACE(level, ...)                                                  \
    do {                                                                    \
        if (dg_tracing()) dg_trace(level, TRC_CAT_COMMON, TRC_END, __VA_ARGS__); \
    } while (0)

// The VDKC sequence number of a command-device unit; -1 for none (a unit that
// was never identified keeps 0, which counts as none too).
int vseq(int u) {
    int32_t *p = unit_vseqnum_ref(u);
    return (p && *p > 0) ? *p : -1;
}

int rc_level(int u) {
    // The narrowing to a signed byte turns level 255, which a unit with no ready command device
    // carries, into -1, so such a unit fails a minimum-level test just like an unknown one.
    return static_cast<int8_t>(unit_type_code_idx(u, -1));
}

// Sets the addressing fields but not the block. A reply may overwrite the context, so getvluninfo
// calls this again before each send.
void cli_context(pprc_cmd_t *c, int idx, int sub, int page) {
    c->opcode = OP_GET_CLI_PARAM;
    c->port = sub;
    c->unit = idx;
    c->serial = unit_serial_at(idx);
    c->fctbl = FC_NO_CONVERSION;
    c->mu = page;
}

int64_t now_ms() {
    return clk_mono_ms();
}

getsv_node_t *find_dkc_node(getsv_node_t *head, int32_t vserial) {
    for (getsv_node_t *n = head->next; n != head; n = n->next)
        if (n->vserial == vserial) return n;
    return nullptr;
}

// The VLUNs of one virtual DKC into its node. 0, or -1 after the message.
int read_vluns(int u, getsv_node_t *node, std::vector<uint8_t> &area) {
    int userial = unit_serial_at(u);
    pprc_cmd_t c;
    uint32_t cont = 0;
    int received = 0;  // entries stored in the collection area
    for (int page = 0;; page++) {
        // 65536 / 40 gives 1638, so pages 0 to 1637 are accepted. They fill 65520 entries at most,
        // which keeps the copy below inside the collection area.
        if (page >= VLUN_COLLECT_MAX / VLUN_PER_PAGE) {
            log_printf("getvluninfo: DKC(Ser#:%d/vSer#:%d) answers more than %d VLUNs.\n", userial, node->vserial,
                       VLUN_COLLECT_MAX);
            return -1;
        }
        memset(&c, 0, sizeof c);
        // The continuation value of the previous reply must be put back after the memset, because
        // getvluninfo picks it up from the block. It is 0 for the first page.
        vlun_request_encode(c.blk.b, cont, 0);  // the serial is placed by getvluninfo
        if (getvluninfo(&c, u, node->vserial, page) != 0) return -1;
        vlun_page_t pg;
        vlun_page_decode(c.blk.b, &pg);
        cont = pg.cont;
        // Each page overwrites these node fields, so the values of the last page stand.
        node->vattr = pg.vattr;
        node->fmt3 = *unit_fmt3_ref(u);
        node->nvlun = pg.nvlun;
        node->server = u;
        // A full page is copied whatever the number of entries in use; nvlun later decides how
        // many of them count.
        memcpy(area.data() + static_cast<size_t>(page) * VLUN_PER_PAGE * VLUN_ENTRY_LEN, pg.entries,
               VLUN_PER_PAGE * VLUN_ENTRY_LEN);
        received = (page + 1) * VLUN_PER_PAGE;
        if (pg.last) break;
    }
    // Two pages deliver 80 entries, so a reported count of 100 is refused here. The node is
    // already in the unit's ring, so its count is cleared to agree with the null vlun pointer.
    if (node->nvlun > received) {
        log_printf("getvluninfo: DKC(Ser#:%d/vSer#:%d) reports %d VLUNs but sent %d entries.\n", userial,
                   node->vserial, node->nvlun, received);
        node->nvlun = 0;
        return -1;
    }
    if (node->nvlun == 0) {
        VTRACE(4, "[getvlundata] No VLUN data on vDKC(vSer#:%d) of DKC(Ser#:%d).\n", node->vserial, userial);
        return 0;
    }
    // Rounds up to whole pages with at least one zeroed entry to spare: 39 VLUNs give 40 slots,
    // while 40 give 80.
    size_t slots = static_cast<size_t>(node->nvlun / VLUN_PER_PAGE + 1) * VLUN_PER_PAGE;
    node->vlun = static_cast<uint8_t *>(calloc(slots, VLUN_ENTRY_LEN));
    if (!node->vlun) {
        log_printf("ERROR: Not enough memory to set vluninfo.\n");
        node->nvlun = 0;
        return -1;
    }
    memcpy(node->vlun, area.data(), static_cast<size_t>(node->nvlun) * VLUN_ENTRY_LEN);
    for (int i = 0; i < node->nvlun; i++) {
        vlun_entry_t e;
        vlun_entry_decode(node->vlun + static_cast<size_t>(i) * VLUN_ENTRY_LEN, &e);
        const char *port = "-";
        if (!(e.port == VLUN_NO_PORT && e.hostgroup == VLUN_NO_PORT)) {
            // Host group and port are packed into one number for the name lookup: host group 2
            // with port 5 becomes 30005.
            port = portno_to_name((e.hostgroup + 1) * 10000 + e.port, 0);
            if (!port) port = "?";
        }
        VTRACE(4, "[getvlundata] vldev#(%d) vport(%s) vlun(%d) vssid(%x) ha(%d) on vDKC(vSer#:%d)\n", e.vldev, port,
               e.lun, e.ssid, e.ha, node->vserial);
    }
    return 0;
}

// The virtual DKCs of real unit u. 0, or -1 after the message.
int read_vdkcs(int u, std::vector<uint8_t> &area) {
    int userial = unit_serial_at(u);
    unit_t *rec = unit_at(u);
    pprc_cmd_t c;
    int number = 0;
    // The page count starts at 1 so that the first request goes out; each reply then supplies the
    // real count.
    for (int page = 0, pages = 1; page < pages; page++) {
        if (getvdkcdata(&c, u, page) != 0) return -1;
        rsrcgrp_page_t pg;
        rsrcgrp_page_decode(c.blk.b, &pg);
        pages = pg.pages;
        int last = pg.last;
        for (int i = 0; i < RSRCGRP_PER_PAGE; i++, number++) {
            // The entry number runs on across pages, and last is itself a valid number. With last
            // = 9, page 0 handles entries 0 to 6 and page 1 handles 7 to 9, then stops at 10.
            if (number > last) break;
            rsrcgrp_entry_t e;
            rsrcgrp_entry_decode(pg.entries + i * RSRCGRP_ENTRY_LEN, &e);
            if (e.kind != RSRCGRP_KIND_VDKC) continue;
            int rsgid = e.rsgid;
            int maxldev = e.maxldev;
            int32_t vs = e.vserial;
            // If the command device reports a VDKC sequence number, the unit is tied to that one
            // virtual DKC and the others are passed over.
            if (vseq(u) != -1 && vseq(u) != vs) {
                VTRACE(4, "[getvlundata] vSer#:%d(RSGID#(%d)) of DKC(Ser#:%d) is different from vSer#%d(CMD in VDKC).\n",
                       vs, rsgid, userial, vseq(u));
                continue;
            }
            // Several resource groups can name the same virtual DKC. The first one creates the
            // node and sets its maxldev; later ones must not add a second node.
            if (find_dkc_node(&rec->getsv, vs)) {
                VTRACE(4,
                       "[getvlundata] VLUN data on vDKC(vSer#:%d) of DKC(Ser#:%d) has already been got. / RSGID#(%d).\n",
                       vs, userial, rsgid);
                continue;
            }
            auto *node = static_cast<getsv_node_t *>(calloc(1, sizeof(getsv_node_t)));
            if (!node) {
                log_printf("ERROR: Not enough memory to set vdkc info.\n");
                return -1;
            }
            node->tried = 0;
            node->vserial = vs;
            node->maxldev = maxldev;
            node->server = u;
            // Linked before its VLUNs are read, so the unit's ring owns the node even when the
            // read fails and the function returns early.
            getsv_dkc_append(&rec->getsv, node);
            (*unit_vdkc_count_ref(u))++;
            VTRACE(4, "[getvlundata] get all VLUN data on vDKC(vSer#:%d/RSG#:%d) of DKC(Ser#:%d).\n", vs, rsgid,
                   userial);
            if (read_vluns(u, node, area) != 0) return -1;
        }
    }
    return 0;
}

}  // namespace

int getvdkcdata(pprc_cmd_t *c, int idx, int page) {
    memset(c, 0, sizeof *c);
    cli_context(c, idx, SUB_RSRCGRP, page);
    rsrcgrp_request_encode(c->blk.b);
    if (klivwrrd_getsv(c, static_cast<int>(sizeof *c)) != 0) {
        log_printf("getvdkcdata: DKC(Ser#:%d) cannot execute GET_CLI_PARAM(GETRSRCGRP).\n", unit_serial_at(idx));
        return -1;
    }
    return 0;
}

// The caller leaves the continuation value at bytes 10..13 of the context's
// block. While the array answers "not ready" the request goes again, as the
// reply left the context, for at most the command time-out.
int getvluninfo(pprc_cmd_t *c, int idx, int32_t vserial, int page) {
    // Saved before the loop, since each reply overwrites the block and a repeated request has to
    // carry the same continuation value.
    uint32_t cont = vlun_request_cont(c->blk.b);
    // The time-out is multiplied by 10 to get milliseconds, so a setting of 3000 allows 30000 ms.
    // It is widened first so that the product cannot overflow an int.
    int64_t limit_ms = static_cast<int64_t>(klivgettmout()) * 10;
    int64_t start = now_ms();
    for (;;) {
        cli_context(c, idx, SUB_VDKCINFO, page);
        vlun_request_encode(c->blk.b, cont, vserial);
        if (klivwrrd_getsv(c, static_cast<int>(sizeof *c)) != 0) break;
        vlun_page_t pg;
        vlun_page_decode(c->blk.b, &pg);
        if (!pg.not_ready) return 0;
        // Checked after a reply, so at least one request is made even with a time-out of 0. Both
        // this exit and a failed exchange end in the common message below.
        if (now_ms() - start >= limit_ms) {
            log_printf("getvluninfo: vDKC(vSer#:%d) of DKC(Ser#:%d) stayed not ready for %d ms.\n", vserial,
                       unit_serial_at(idx), static_cast<int>(limit_ms));
            break;
        }
    }
    log_printf("getvluninfo: DKC(Ser#:%d/vSer#:%d) cannot execute GET_CLI_PARAM(GETVDKCINFO).\n", unit_serial_at(idx),
               vserial);
    return -1;
}

int vseqnum_map() {
    int n = get_cmd_unit_count();
    if (n <= 0) return 0;
    bool any = false;
    for (int u = 0; u < n; u++) {
        // Unit 0 is the yardstick: either all command-device units have a sequence number or none
        // has. One unit with a number beside one without is an error.
        if ((vseq(u) == -1) != (vseq(0) == -1)) {
            log_printf("ERROR : Cmddev defined no vdkc seqnum conflicts with cmddev defined a vdkc seqnum.\n");
            return -1;
        }
        any = any || vseq(u) != -1;
    }
    // Without sequence numbers this is a success that leaves a map defined through KLIVM_VCMD
    // untouched.
    if (!any) return 0;
    if (get_vmap_count() > 0) {
        log_printf("ERROR: cannot define KLIVM_VCMD, if VDKC seqnum is defined in CMDDEV.\n");
        return -1;
    }
    auto *map = static_cast<vcmd_ent_t *>(calloc(static_cast<size_t>(n), sizeof(vcmd_ent_t)));
    if (!map) {
        log_printf("ERROR: cannot alloc memory :%d\n", errno);
        return -1;
    }
    log_printf("Num of VDKC seqnum from CMDDEV : %d\n", n);
    for (int u = 0; u < n; u++) {
        // Map position u stands for command-device unit u. The entry's index keeps its zero from
        // calloc until vcmd_resolve fills it in.
        map[u].serial = vseq(u);
        log_printf("vseqnum(vid:%d) of the cmddev(uid:%d) is %d.\n", u, u, map[u].serial);
        for (int e = 0; e < u; e++)
            if (map[e].serial == map[u].serial) {
                log_printf("vseqnum of the cmddev(uid:%d) is matched with one of other unit cmddev(uid:%d).\n", u, e);
                free(map);
                return -1;
            }
    }
    // The root owns the map from here on, which is why the error return above frees it and this
    // path does not.
    unit_set_vmap(map, n);
    return 0;
}

void vserial_collect(int32_t *list, int32_t serial, int *count) {
    // The list has no bounds check, so the caller must provide room. The record total must also
    // still be the one from before the table grows.
    for (int i = 0; i < get_unit_total(); i++)
        if (unit_serial_at(i) == serial) return;
    for (int i = 0; i < *count; i++)
        if (list[i] == serial) return;
    list[(*count)++] = serial;
}

// Works in a fixed order: read the virtual DKCs into the real units' rings, collect distinct
// serials, grow the table, fill the new records, link the server rings, then derive the maxldev
// overrides. Any failure returns -1 and leaves the completed steps in place.
int getvlundata() {
    VTRACE(4, "[getvlundata] check support VLUN\n");
    int n = get_unit_total();
    std::vector<uint8_t> area;
    int nodes = 0;
    for (int u = 0; u < n; u++) {
        *unit_vdkc_count_ref(u) = 0;
        if (rc_level(u) < 24 || unit_cmddev_attr10_idx(u) == 0) continue;
        VTRACE(4, "[getvlundata] get all VDKC data from DKC(Ser#:%d).\n", unit_serial_at(u));
        // Allocated for the first capable unit and reused for the rest; it takes 65536 * 12 =
        // 786432 bytes.
        if (area.empty()) area.assign(static_cast<size_t>(VLUN_COLLECT_MAX) * VLUN_ENTRY_LEN, 0);
        if (read_vdkcs(u, area) != 0) return -1;
        nodes += *unit_vdkc_count_ref(u);
    }
    if (nodes == 0) {
        // Index n is the spare record behind the last unit, not a real unit.
        unit_mark_notready(n);
        unit_reset_links(n);
        return 0;
    }
    std::vector<int32_t> list;
    try {
        // One slot per node is enough, because each node adds at most one serial.
        list.assign(static_cast<size_t>(nodes), 0);
    } catch (...) {
        log_printf("ERROR: Not enough memory to set vseqdata.\n");
        return -1;
    }
    int count = 0;
    for (int u = 0; u < n; u++) {
        getsv_node_t *h = unit_getsv_head(u);
        for (getsv_node_t *x = h->next; x != h; x = x->next) vserial_collect(list.data(), x->vserial, &count);
    }
    // With 2 units and 3 nodes, two of which share a new serial, count is 2 if the third serial is
    // new too. The total becomes 4, with the virtual units at indexes 2 and 3.
    int total = n + count;
    // Growing moves the records and empties the server rings, so record pointers must be fetched
    // afresh afterwards and the server rings can be built only after this call.
    if (unit_table_grow(total) != 0) {
        log_printf("ERROR: cannot alloc memory :%d\n", errno);
        return -1;
    }
    for (int k = 0; k < count; k++) {
        int src = unit_index_by_vserial(list[k]);
        unit_t *dst = unit_at(n + k);
        // A virtual unit starts as a copy of a real one that has this virtual DKC. The copy also
        // brings the source's serial, virtual DKC count and ring links, which the next lines
        // replace.
        if (src >= 0) *dst = *unit_at(src);
        ebcdic12_encode_to(dst->serial, list[k]);
        dst->vdkc_count = 0;
        unit_reset_links(n + k);
    }
    for (int u = 0; u < n; u++) {
        getsv_node_t *h = unit_getsv_head(u);
        for (getsv_node_t *x = h->next; x != h; x = x->next)
            for (int j = 0; j < total; j++)
                if (unit_serial_at(j) == x->vserial) {
                    // A node has a single pair of server links, so it may join one ring only;
                    // hence the break. If a virtual serial equals a real unit's serial, no record
                    // was added for it and the node joins that real unit's ring.
                    getsv_server_append(unit_getsv_head(j), x);
                    break;
                }
    }
    unit_mark_notready(total);
    unit_reset_links(total);
    for (int j = 0; j < total; j++) {
        getsv_node_t *h = unit_getsv_head(j);
        int best = 0;
        VTRACE(6, "[getvlundata] DKC(vSer#:%d)\n", unit_serial_at(j));
        for (getsv_node_t *x = h->snext; x != h; x = x->snext) {
            if (x->maxldev > best) best = x->maxldev;
            VTRACE(6, "[getvlundata] maxldev is %d.\n", x->maxldev);
            for (int i = 0; i < x->nvlun && x->vlun; i++)
                VTRACE(6, "[getvlundata] DKC(vSer#:%d) VLUN(vLdev#:%d)\n", x->vserial,
                       bo::get_be16(x->vlun + static_cast<size_t>(i) * VLUN_ENTRY_LEN));
        }
        // The largest maxldev among the serving nodes becomes the override: 1024 and 4096 give
        // 4096. With no nodes it is 0, which makes readers fall back to the record's own maxldev.
        h->maxldev = best;
        if (best != 0) VTRACE(4, "[getvlundata] maxldev of DKC(vSer#:%d) is updated to %d.\n", unit_serial_at(j), best);
    }
    return 0;
}

int vcmd_resolve() {
    cfg_root_t *r = get_cfgroot();
    int total = get_unit_total();
    for (int i = 0; i < r->vcmd_count; i++) {
        vcmd_ent_t &e = r->vcmd[i];
        // The total lies one past the last valid index, so it marks an entry as not found until a
        // match replaces it.
        e.index = total;
        for (int j = 0; j < total; j++) {
            int s = unit_serial_at(j);
            // 999999 is the serial given to units that are not ready, so it must not satisfy a map
            // entry.
            if (s == 999999) continue;
            if (s == e.serial) {
                log_printf("Found serial#(%d) of unitid(%d) in vunitid(%d).\n", s, i, j);
                // The search goes on after a match, so if several records carry the serial, the
                // highest index wins.
                e.index = j;
            }
        }
        if (e.index == total) {
            log_printf("Not Found Seqnum(#%d) from all defined CMDDEV(s).\n", e.serial);
            return -1;
        }
    }
    return 0;
}
