// Command-device selection among the alternates of a unit, switching,
// re-opening, serving-unit choice for virtual units, IP command-device names.
#include "access/cmddev.h"
#include "platform/byteorder.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/klivmcfg.h"
#include "access/mapblk.h"
#include "access/unit.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "platform/svcname.h"

namespace {

// The entries of all units share one ring, and the head is only its anchor: the loops here end on
// coming back to it, and an empty ring has head->next == head.
cmddev_ent_t *list_head() { return &get_cfgroot()->cmddevs; }

// Command units hold the indexes below get_cmd_unit_count(); unit_get_server accepts only the
// indexes from there on.
bool is_cmd_unit(int idx) { return idx >= 0 && idx < get_cmd_unit_count() && unit_at(idx); }

bool starts_with(const char *s, const char *p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

// The port of a service word in network order, or 0 when it is not valid: a
// known service name, or a decimal number from 1 to 65535.
uint16_t service_port(const char *s) {
    if (!s || !*s) return 0;
    bool digits = true;
    for (const char *p = s; *p; p++)
        if (*p < '0' || *p > '9') digits = false;
    if (digits) {
        // Five digits at most keep strtol far from overflow. Leading zeros count: "00080" gives
        // port 80, "000080" gives 0.
        if (std::strlen(s) > 5) return 0;
        long n = std::strtol(s, nullptr, 10);
        if (n <= 0 || n > 65535) return 0;
        return htons(static_cast<uint16_t>(n));
    }
    // A name the services database knows.
    uint16_t port = 0;
    // Anything with a non-digit lands here, so "-1" is looked up as a name and not read as a
    // number.
    return svc_port_of(s, &port) ? port : 0;
}

}  // namespace

cmddev_ent_t *cmddev_peek(int idx) {
    cmddev_ent_t *head = list_head();
    cmddev_ent_t *first = nullptr;
    for (cmddev_ent_t *e = head->next; e != head; e = e->next) {
        if (e->unitid != idx) continue;
        if (e->current) return e;
        if (!first) first = e;
    }
    return first;
}

// A step of a walk that clears the flag of the entry it leaves. With e given, the unit is taken
// from e and idx is ignored. Behind e, a flagged entry wins over a nearer unflagged one; alt_wraps
// then allows one return to the list's start. With entries A, B, C, no flags set and alt_wraps 0,
// a walk from A gives B, C, A, B, C and then null. cmddev_switch_idx and cmddev_reopen zero
// alt_wraps before such a walk.
cmddev_ent_t *cmddev_next(cmddev_ent_t *e, int idx) {
    cmddev_ent_t *head = list_head();
    if (e) {
        e->current = 0;
        idx = e->unitid;
    }
    unit_t *u = unit_at(idx);
    if (!u) return nullptr;
    cmddev_ent_t *start = e ? e->next : head->next;
    for (cmddev_ent_t *p = start; p != head; p = p->next) {
        if (p->unitid == idx && p->current) {
            // Meeting a flagged entry during a walk allows a fresh wrap; a plain lookup (e null)
            // leaves the count as it was.
            if (e) u->alt_wraps = 0;
            return p;
        }
    }
    for (cmddev_ent_t *p = start; p != head; p = p->next)
        if (p->unitid == idx) return p;
    if (u->alt_wraps == 0) {
        u->alt_wraps = 1;
        for (cmddev_ent_t *p = head->next; p != head; p = p->next)
            if (p->unitid == idx) return p;
        return nullptr;
    }
    // The second arrival at the list's end finishes the walk, and the reset lets the next walk
    // wrap again.
    u->alt_wraps = 0;
    return nullptr;
}

// Unlike cmddev_next, this leaves the current flags alone and has no end of its own: it goes round
// the unit's entries for as long as it is called. It searches behind e, then from the list's start
// up to e. It never returns e itself, so a unit with a single entry gives null.
cmddev_ent_t *cmddev_next_ring_idx(cmddev_ent_t *e, int idx) {
    cmddev_ent_t *head = list_head();
    cmddev_ent_t *r = nullptr;
    if (e) {
        int ui = e->unitid;
        for (cmddev_ent_t *p = e->next; p != head && !r; p = p->next)
            if (p->unitid == ui) r = p;
        for (cmddev_ent_t *p = head->next; p != e && p != head && !r; p = p->next)
            if (p->unitid == ui) r = p;
        if (r) idx = ui;
    } else {
        r = cmddev_peek(idx);
    }
    if (r)
        if (unit_t *u = unit_at(idx)) u->alt_wraps = 0;
    return r;
}

cmddev_ent_t *cmddev_next_ring(cmddev_ent_t *e, int id) {
    int idx = unitid_to_index(id);
    if (!is_cmd_unit(idx)) return nullptr;
    return cmddev_next_ring_idx(e, idx);
}

// With e null this gives the unit's cur_cmddev; fed with its own result, it then gives the other
// ready entries one by one, and null once the ring is back at cur_cmddev.
cmddev_ent_t *klivcmddev(cmddev_ent_t *e, int id) {
    const unit_ref_t un = unit_ref_id(id);
    if (!is_cmd_unit(un.idx)) return nullptr;
    cmddev_ent_t *cur = un.rec->cur_cmddev;
    if (!e) return cur;
    int count = get_cfgroot()->cmddev_count;
    for (int i = 0;;) {
        e = cmddev_next_ring_idx(e, un.idx);
        if (!e || e == cur) break;
        // If cur_cmddev is null or no longer in the ring, e never equals it, and without this
        // bound a ring with no ready entry would be walked forever.
        if (i >= count) {
            log_printf("klivcmddev: not found a previous open cmddev(ID:%d,%s).\n", id,
                       cur ? cur->devfile : "");
            break;
        }
        i++;
        if (e->ready) return e;
    }
    return nullptr;
}

int unit_get_server(int id) {
    int idx = unitid_to_index(id);
    if (idx < 0 || idx < get_cmd_unit_count()) return -1;
    return unit_server_idx(idx);
}

// ---- Serving units of virtual units --------------------------------------------

namespace {

// A vldev or port of -1 matches anything, and with both at -1 the serial alone decides. When both
// are given, one and the same VLUN entry must carry them.
bool node_matches(const getsv_node_t *n, int serial, int vldev, int port) {
    if (n->vserial != serial) return false;
    if (vldev == -1 && port == -1) return true;
    if (!n->vlun) return false;
    for (int i = 0; i < n->nvlun; i++) {
        const uint8_t *v = n->vlun + static_cast<size_t>(i) * VLUN_ENTRY_LEN;
        int l = vlun_entry_vldev(v);
        if ((vldev == -1 || l == vldev) && (port == -1 || vlun_entry_port(v) == port)) return true;
    }
    return false;
}

}  // namespace

// Picks a serving unit in two passes. The first goes on behind *cursor and passes over nodes
// marked by getsv_mark; the second ignores the marks, so a marked node is still returned when no
// unmarked one is left. The cursor is set to the node found, or to null together with the result
// -1.
int getsv_find(int idx, int vldev, int port, getsv_node_t **cursor, getsv_node_t *stop) {
    getsv_node_t *head = unit_getsv_head(idx);
    getsv_node_t *dummy = nullptr;
    if (!cursor) cursor = &dummy;
    if (!head || head->snext == head) {
        *cursor = nullptr;
        return -1;
    }
    int serial = unit_serial_at(idx);
    for (getsv_node_t *n = *cursor ? (*cursor)->snext : head->snext; n && n != head; n = n->snext) {
        if (n->tried) continue;
        if (node_matches(n, serial, vldev, port)) {
            *cursor = n;
            return n->server;
        }
    }
    // With stop given, the second pass starts behind it and goes round up to it, so stop itself is
    // not tried: for nodes A, B, C and stop B the order is C, A.
    getsv_node_t *end = stop ? stop : head;
    for (getsv_node_t *n = stop ? stop->snext : head->snext; n && n != end; n = n->snext) {
        // Starting behind stop, the walk can cross the ring's head, which is no node to match.
        if (n == head) continue;
        if (node_matches(n, serial, vldev, port)) {
            *cursor = n;
            return n->server;
        }
    }
    *cursor = nullptr;
    return -1;
}

// The mark holds a node back in the first pass of getsv_find only, and stays until getsv_unmark
// clears it.
void getsv_mark(getsv_node_t *n) {
    if (n) n->tried = 1;
}
void getsv_unmark(getsv_node_t *n) {
    if (n) n->tried = 0;
}
int getsv_marked(const getsv_node_t *n) { return n ? n->tried : 0; }

// ---- IP command devices -------------------------------------------------------------

int name_is_ipcmd(const char *name) {
    if (!name) return 0;
    return (starts_with(name, "\\\\.\\IPCMD-") || starts_with(name, "IPCMD-")) ? 1 : 0;
}

int unit_is_ipcmd_idx(int idx) {
    if (!is_cmd_unit(idx)) return 0;
    unit_t *u = unit_at(idx);
    // The list's flags are asked only when the unit has no cur_cmddev.
    cmddev_ent_t *e = u->cur_cmddev ? u->cur_cmddev : cmddev_peek(idx);
    return e ? name_is_ipcmd(e->devfile) : 0;
}

int unit_is_ipcmd(int id) {
    if (id < 0 || id >= get_unit_count()) return 0;
    int idx = unitid_to_index(id);
    // A virtual unit is judged by its serving unit; a negative index from that lookup ends in 0
    // below.
    if (idx >= get_cmd_unit_count()) idx = unit_server_idx(idx);
    if (idx < 0) return 0;
    return unit_is_ipcmd_idx(idx);
}

// The order of the tests matters: the words NONE6 and NONE and numeric IPv4 are settled before the
// resolver is asked, and an IPv6 literal is parsed only when the resolver gave nothing.
cfg_saddr_t *ipcmd_parse(const char *a, const char *s) {
    static cfg_saddr_t sa;
    std::memset(&sa, 0, sizeof sa);
    if (!a) return nullptr;
    uint16_t port = service_port(s);
    // Every accepted form needs a valid service.
    if (port == 0) return nullptr;
    sa.port = port;
    // The buffer was cleared above, so NONE6, like NONE below, yields an all-zero address with the
    // given port.
    if (std::strcmp(a, "NONE6") == 0) {
        sa.family = CFG_AF_INET6;
        return &sa;
    }
    struct in_addr v4;
    if (::inet_pton(AF_INET, a, &v4) == 1) {
        sa.family = CFG_AF_INET;
        std::memcpy(sa.addr4, &v4, 4);
        return &sa;
    }
    if (std::strcmp(a, "NONE") == 0) {
        sa.family = CFG_AF_INET;
        return &sa;
    }
    if (const kliv_hostent_t *h = resolve_host(a)) {
        if (h->h_addrtype == KLIV_AF_INET) {
            sa.family = CFG_AF_INET;
            std::memcpy(sa.addr4, h->h_addr_list[0], 4);
        } else {
            sa.family = CFG_AF_INET6;
            std::memcpy(sa.addr6, h->h_addr_list[0], 16);
        }
        return &sa;
    }
    uint8_t a6[16];
    if (inet_pton_compat(KLIV_AF_INET6, a, a6) == 1) {
        sa.family = CFG_AF_INET6;
        std::memcpy(sa.addr6, a6, 16);
        return &sa;
    }
    // The port is already stored by now; clearing keeps a refused address from leaving half an
    // image in the static buffer.
    std::memset(&sa, 0, sizeof sa);
    return nullptr;
}

// ---- Attributes of a unit's command device ---------------------------------------

namespace {

// Maps the ID to its serving unit first, so the attribute queries below work for virtual units as
// well.
cmddev_ent_t *attr_entry_by_id(int id) {
    if (id == -1) return nullptr;
    int idx = -1;
    if (!unit_serving(id, &idx)) return nullptr;
    return cmddev_peek(idx);
}

}  // namespace

int unit_is_protect(int id) {
    cmddev_ent_t *e = attr_entry_by_id(id);
    return e ? e->attr80 : 0;
}

int unit_cmddev_attr40(int id) {
    cmddev_ent_t *e = attr_entry_by_id(id);
    return e ? e->attr40 : 0;
}

int unit_cmddev_attr20(int id) {
    cmddev_ent_t *e = attr_entry_by_id(id);
    return e ? e->attr20 : 0;
}

int unit_cmddev_attr10(int id) {
    cmddev_ent_t *e = attr_entry_by_id(id);
    return e ? e->attr10 : 0;
}

// Takes the index as it is, without the step from a virtual unit to its serving unit.
int unit_cmddev_attr10_idx(int idx) {
    cmddev_ent_t *e = cmddev_peek(idx);
    return e ? e->attr10 : -1;
}

