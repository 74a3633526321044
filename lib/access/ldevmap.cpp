// Device resolution through LDEV mapping.
#include "access/ldevmap.h"
#include "access/mapblk.h"
#include "access/getldev.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "access/grpread.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivwrrd.h"
#include "access/portname.h"
#include "access/unit.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"

namespace {

// The arguments are evaluated only while tracing is on, so they must have no side effects. The
// do-while form makes it one statement, which the unbraced if in resolve_by_ldev relies on.
#define LTRACE(level, ...)                                                  \
    do {                                                                    \
        if (dg_tracing()) dg_trace(level, TRC_CAT_COMMON, TRC_END, __VA_ARGS__); \
    } while (0)

constexpr int DUMP_LEN = 48;

// Devices given by serial# and LDEV# that are resolved already, by that pair:
// the first one in walk order (ring 0, then ring 1), as setldevdata_cached
// finds it. Built at the start of each setldevdata pass and kept up to date
// as the pass resolves devices, so that each device costs one lookup.
std::unordered_map<uint64_t, cfg_dev_t *> g_resolved;

// The serial fills the upper 32 bits and the LDEV the lower: serial 1 with LDEV 2 gives
// 0x100000002. Going through uint32_t keeps the sign of a negative LDEV from spilling into the
// serial half.
uint64_t ldev_key(int serial, int ldev) { return uint64_t(uint32_t(serial)) << 32 | uint32_t(ldev); }

// A device given by port, with serial -1, does not count, so it cannot serve as a source for
// others.
bool resolved(const cfg_dev_t *d) { return d->serial != -1 && d->unitid >= 0; }

void index_resolved() {
    g_resolved.clear();
    cfg_root_t *r = get_cfgroot();
    // emplace leaves an existing key alone, so of several devices with the same pair the first in
    // walk order stays.
    for (int ring = 0; ring < 2; ring++)
        for (cfg_group_t *g = cfg_ring_first(ring); g != &r->groups; g = cfg_ring_next(g, ring))
            for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next)
                if (resolved(d)) g_resolved.emplace(ldev_key(d->serial, d->ldev), d);
}

const char *port_text(int port) {
    const char *t = portno_to_name(port, 0);
    return t ? t : "?";
}

// The port's name as a configuration line writes it (no padding).
std::string port_word(int port) {
    std::string t = port_text(port);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// Whether the unit's flag word of the port was read.
bool port_known(int id, int port) {
    // Only a flag word of -1 in a valid slot counts as not read; a missing table or a slot out of
    // range reports the port as known. Port 10003 looks at slot 3.
    const int slot = port % 10000;
    const int16_t *pf = unit_port_flags_idx(unitid_to_index(id));
    return !pf || slot < 0 || slot >= UNIT_PORT_FLAGS || pf[slot] != -1;
}

void dump(const char *title, const cmddev_blk_t &blk) {
    if (!dg_tracing()) return;
    uint8_t head[DUMP_LEN];
    blk.b.store(head, DUMP_LEN);
    dg_trace(105, TRC_CAT_COMMON, TRC_END, title, head, DUMP_LEN);
}

void map_context(pprc_cmd_t *c, int op, const cfg_dev_t *d) {
    // Also used to refill a context after a command: that wipes the old reply and puts back the
    // unit ID, which klivwrrd_unit has turned into an index.
    memset(c, 0, sizeof *c);
    c->opcode = static_cast<uint8_t>(op);
    c->unit = d->unitid;
    c->serial = unit_get_serial(d->unitid);
    c->ldev = static_cast<uint16_t>(d->ldev);
    c->fctbl = FC_NO_CONVERSION;
}

// Steps 1.2 to 1.8 for a device given by serial# and LDEV#.
int resolve_by_ldev(cfg_group_t *g, cfg_dev_t *d) {
    int id = -1;
    for (int i = 0; i < get_unit_count(); i++)
        if (unit_get_serial(i) == d->serial) {
            id = i;
            break;
        }
    if (id < 0) {
        log_printf("setldevdata: Serial#(%d) is not found from command device(s).:[GRPNAME(%s),DEVNAME(%s)]\n",
                   d->serial, g->name, d->name);
        return -1;
    }
    // Set before the first map_context, which takes the unit and its serial from the device.
    d->unitid = id;
    int maxldev = unit_get_maxldev(id);
    // LDEV numbers run from 0, so the maximum itself is already out of range.
    if (d->ldev >= maxldev) {
        log_printf("setldevdata: LDEV#(%d) of [devname:%s] is not supported by the RAID(Serial#%d).[MAXLDEVNUM:%d]\n",
                   d->ldev, d->name, d->serial, maxldev);
        return -1;
    }
    // The same flag selects the opcode and the decoding of its reply; the two must agree.
    bool ln = ldevmap_current_form(unit_get_raidtype(id), unit_get_gen(id)) != 0;
    pprc_cmd_t c;
    map_context(&c, ln ? OP_LDEV_MAP_ALL_LN : OP_LDEV_MAP_ALL, d);
    if (klivwrrd_unit(&c, static_cast<int>(sizeof c)) != 0) {
        log_printf("setldevdata: This command device(%d) is not ready or doesn't support LDEV_MAP_ALL command.\n",
                   d->serial);
        return -1;
    }
    dump("LDEV_MAP_ALL", c.blk);
    ldevmap_all_reply_t m;
    ldevmap_all_decode(c.blk.b, ln, &m);
    if (!m.mapped) {
        log_printf("setldevdata: The device [Serial#(%d),LDEV#(%d)] is not mapped to any logical units.:[GRPNAME(%s),"
                   "DEVNAME(%s)]\n",
                   d->serial, d->ldev, g->name, d->name);
        return -1;
    }
    d->port = m.port;
    // On a unit with mixed ports the group moves the port number up by 10000 per step, starting at
    // 10000: port 5 in group 0 becomes 10005, in group 1 it becomes 20005.
    if (unit_get_mixport(id)) d->port += (m.port_group + 1) * 10000;
    cfg_addr_to_targ_lun(m.addr, m.target, fc_default_table(), &d->targ, &d->lun);
    // Cleared first, so that values from an earlier pass do not survive when the array reports no
    // alternate.
    d->alt_serial = 0;
    d->alt_ldev = 0;
    if (get_vmap_count() == 0) {
        map_context(&c, OP_LDEV_MAP, d);
        if (klivwrrd_unit(&c, static_cast<int>(sizeof c)) != 0) {
            log_printf("setldevdata: This command device(%d) is not ready or doesn't support LDEV_MAP command.\n",
                       d->serial);
            return -1;
        }
        dump("LDEV_MAP", c.blk);
        ldevmap_reply_t lm;
        ldevmap_decode(c.blk.b, &lm);
        if (lm.has_alt) {
            d->alt_serial = lm.alt_serial;
            d->alt_ldev = lm.alt_ldev;
            // Tells cfg_map_altldev that at least one device has an alternate; without it that
            // function returns before walking the rings.
            get_cfgroot()->alt_ldev = 1;
        }
    }
    LTRACE(5, "setldevdata:[devname:%s] as (Seq#:%d,LDEV#:%d,MU#:%d) is mapped to (Port#:%s,TARGID:%d,LUN:%d) .\n",
           d->name, d->serial, d->ldev, d->mun, port_text(d->port), d->targ, d->lun);
    if (d->alt_serial)
        LTRACE(5, "setldevdata:[devname:%s] has VLDEV information which is (V-Seqnum:%d,V-Ldevno:%d).\n", d->name,
               d->alt_serial, d->alt_ldev);
    return 0;
}

int read_ldev(cfg_dev_t *d) {
    int id = d->unitid;
    int gen = unit_get_gen(id);
    // Matches the port limit in build_header, but names the configured device in the log.
    if (gen < 2 && d->port > 31) {
        log_printf("setldevdata: '%s' has an invalid port no(%s):uid=%d,raidtype=%d.\n", d->name, port_text(d->port),
                   id, gen);
        return -1;
    }
    if (id < 0 || id >= get_unit_count()) {
        log_printf("setldevdata: '%s' has invalid DKCID(%d).\n", d->name, id);
        return -1;
    }
    // Without mixed ports a command block reaches LUs 0..1023 of a target
    // only: the line of a device beyond them is refused, not read as
    // another LU's.
    if (d->cfg_line > 0 && !unit_get_mixport(id) && d->port < 10000 && d->lun > HDR_LU_MAX) {
        log_printf("ERROR: A value which is not within the limits of LUN exists in KLIVM_DEV:%d,MAX%d: line %d\n",
                   d->lun, HDR_LU_MAX, d->cfg_line);
        return -1;
    }
    int rtype = unit_get_raidtype(id);
    pprc_cmd_t c;
    // The context is built anew for each try, since the command before it has changed the unit,
    // the parameters and the payload.
    for (;;) {
        memset(&c, 0, sizeof c);
        c.opcode = OP_GETLDEV;
        c.unit = id;
        c.serial = unit_get_serial(id);
        c.ldev = static_cast<uint16_t>(d->ldev);
        c.port = d->port;
        c.targ = d->targ;
        c.lun = d->lun;
        c.mu = d->mun;
        c.fctbl = fc_default_table();
        // An odd array type gives 0x01 and a mixed port adds 0x10: type 3 with port 10005 gives
        // 0x11.
        c.flags = static_cast<uint8_t>(((rtype & 1) ? 0x01 : 0) | (d->port >= 10000 ? 0x10 : 0));
        if (klivwrrd_unit(&c, static_cast<int>(sizeof c)) != 0) {
            // A port the array does not have: its flag word, which every
            // address read takes first, could not be read.
            if (d->cfg_line > 0 && !port_known(id, d->port))
                log_printf("ERROR: The port(%s) in KLIVM_DEV: line %d is not a port of the RAID(Serial#%d)\n",
                           port_word(d->port).c_str(), d->cfg_line, unit_get_serial(id));
            else
                log_printf("setldevdata: command control device is not ready.\n");
            return -1;
        }
        bool early_01 = (rtype == 0 || rtype == 2) && gen < 3;
        getldev_reply_t r;
        getldev_decode(c.blk.b, &r);
        // If the first LDEV in the reply is not the configured one, the read is repeated with the
        // port lowered by 31, and the device keeps the new port: 40 becomes 9. At 31 or below the
        // reply is taken as it is, which also bounds the loop.
        if (early_01 && d->serial != -1 && r.first_ldev != d->ldev && d->port % 10000 > 31) {
            d->port -= 31;
            continue;
        }
        break;
    }
    d->arraydata.load(c.blk.b, LDEV_ARRAYDATA_COPY);
    return 0;
}

}  // namespace

int ldevmap_current_form(int raidtype, int gen) {
    // Types 0 and 2 use the current form from generation 3 on, types 1 and 3 from generation 7 on;
    // other types do not use it. A type 1 array of generation 6 thus still gets the older command.
    if (raidtype == 0 || raidtype == 2) return gen >= 3;
    if (raidtype == 1 || raidtype == 3) return gen >= 7;
    return 0;
}

cfg_dev_t *setldevdata_cached(int serial, int ldev) {
    cfg_root_t *r = get_cfgroot();
    for (int ring = 0; ring < 2; ring++)
        for (cfg_group_t *g = cfg_ring_first(ring); g != &r->groups; g = cfg_ring_next(g, ring))
            for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next)
                if (resolved(d) && d->serial == serial && d->ldev == ldev) return d;
    return nullptr;
}

// Stops at the first device that fails and returns -1; devices handled before it keep what was
// filled in.
int setldevdata(int ring) {
    LTRACE(4, "[setldevdata] start getting ldevdatas(%d)\n", ring);
    cfg_root_t *r = get_cfgroot();
    index_resolved();
    for (cfg_group_t *g = cfg_ring_first(ring); g != &r->groups; g = cfg_ring_next(g, ring)) {
        for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next) {
            // A device with serial -1 is given by port, target and LUN, so it needs no mapping and
            // goes straight to read_ldev.
            if (d->serial != -1) {
                auto hit = g_resolved.find(ldev_key(d->serial, d->ldev));
                if (hit != g_resolved.end()) {
                    const cfg_dev_t *c = hit->second;
                    // The hit may be this very device, resolved in an earlier pass; the copy then
                    // changes nothing and saves the mapping commands.
                    d->unitid = c->unitid;
                    d->port = c->port;
                    d->targ = c->targ;
                    d->lun = c->lun;
                    d->alt_serial = c->alt_serial;
                    d->alt_ldev = c->alt_ldev;
                    LTRACE(5,
                           "setldevdata:[devname:%s] as (Seq#:%d,LDEV#:%d,MU#:%d) is already cached in "
                           "(Port#:%s,TARGID:%d,LUN:%d) .\n",
                           d->name, d->serial, d->ldev, d->mun, port_text(d->port), d->targ, d->lun);
                } else if (resolve_by_ldev(g, d) != 0) {
                    g_resolved.clear();
                    return -1;
                } else {
                    g_resolved.emplace(ldev_key(d->serial, d->ldev), d);
                }
            }
            // Runs for cached devices too, because the array data is kept per device and the read
            // depends on its own MU number.
            if (read_ldev(d) != 0) {
                g_resolved.clear();
                return -1;
            }
        }
    }
    // The index holds plain pointers into the configuration, so it is emptied on every way out and
    // does not outlive the pass.
    g_resolved.clear();
    return 0;
}

// Replaces an alternate serial and LDEV in the request by the device's own and returns 1; without
// a match the request stays as it is and the result is 0. If device 100/5 has alternate 200/7, a
// request for 200/7 becomes 100/5.
int cfg_map_altldev(pprc_cmd_t *c) {
    cfg_root_t *r = get_cfgroot();
    if (get_vmap_count() > 0 || !r->alt_ldev) return 0;
    // Ring 1 is searched before ring 0, the reverse of setldevdata_cached, so a match in ring 1
    // wins. An alternate serial of 0 means the device has none.
    for (int ring = 1; ring >= 0; ring--)
        for (cfg_group_t *g = cfg_ring_first(ring); g != &r->groups; g = cfg_ring_next(g, ring))
            for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next)
                if (d->alt_serial != 0 && d->alt_serial == c->serial && d->alt_ldev == c->ldev) {
                    c->serial = d->serial;
                    c->ldev = static_cast<uint16_t>(d->ldev);
                    return 1;
                }
    return 0;
}
