// The pair monitor's tables and start: one shared three-level table from
// (unit, LDEV, slot) to entries and device-file records, one state per copy
// kind with its entry list and group list, the start-up lines, and the
// timers of the status poll and the command polling.
#include "manager/klivmmon.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "access/cmddev.h"
#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivwrrd.h"
#include "access/portname.h"
#include "access/unit.h"
#include "manager/dgctl.h"
#include "manager/klivmloop.h"
#include "manager/klivmreq.h"
#include "platform/byteorder.h"
#include "platform/cmdlog.h"
#include "platform/dbgpkg.h"
#include "platform/evtlog.h"
#include "platform/klivdg.h"

namespace {

// Builds and serves the pair monitor's lookup tables. At start the configured groups are walked
// once per copy kind, the remote kind first because it allocates the shared table; each device's
// LDEVs are checked and placed in slots that both kinds use. Configuration errors are gathered, so
// one start logs them all before it fails. Later lookups go straight from unit and LDEV to a slot.
// The second half keeps count of waiting event readers per process and user, and the same calls
// that queue or drop a reader adjust these counts.
mon_state_t g_state[MON_KINDS];
// Set as the build of a kind begins; mon_state hands out null until then, so callers must expect
// null for the local kind where no unit supports it.
bool g_created[MON_KINDS];
mon_slot_t ***g_table = nullptr;  // unit count x 64 page references
// The unit count the table was allocated for, and so the bound mon_slot checks against.
int g_units = 0;
int g_memory = 0;

// Fixed figures for the memory line and the failure messages; the allocations themselves go by the
// types.
constexpr int SZ_PAGE = 8192, SZ_SLOT = 552, SZ_ENTRY = 200, SZ_DEVFILE = 88, SZ_GROUP = 152;

void alloc_failed(int kind, int size) {
    evlog_report(EVL_ERROR,
                 "[KLIVM_006] KLIVM memory allocation failed (size is %d). Lookup KLIVM startup log %s for details.\n",
                 size, get_klivm_logfile());
    log_printf("MON(%s): malloc() failed for mon_table init(). size = %d\n", mon_kind_word(kind), size);
}

// There is no range check here: n must be a slot index whose MU mon_table_init has already
// checked.
void set_mu_bit(uint8_t *map, int n) { map[n / 8] |= (uint8_t)(1u << (n % 8)); }

// The target ID and LUN of a command device as the start line prints them.
struct cmd_addr_t {
    int targ, lun, c;
    bool fibre;
};
// Gives the address in the form the configuration uses, so that it can be compared as well as
// printed. An AL-PA of 0 means SCSI, and 255 has no table row to look up; both keep the device's
// own values.
cmd_addr_t cmddev_address(const cmddev_ent_t *e) {
    cmd_addr_t a{e->targ, e->lun, 0, e->alpa != 0};
    if (!a.fibre || e->alpa == 255) return a;
    int tbl = dg_get_fctbl();
    // An unknown table number falls back to table 2, which also keeps the index below in range.
    if (tbl < 0 || tbl >= FC_TABLES) tbl = 2;
    const fc_conv_t &cv = fc_alpa_table.t[tbl][e->alpa];
    a.c = cv.c;
    if (cv.t == 256) {
        // The value 256 means that the target is carried in the LUN: LUN 19 becomes target 2, LUN
        // 3. A negative entry leaves the target as it was.
        a.targ = e->lun >> 3;
        a.lun = e->lun & 7;
    } else if (cv.t >= 0) {
        a.targ = cv.t;
    }
    return a;
}

void log_cmddevs() {
    for (int u = 0; u < get_unit_count(); ++u) {
        for (cmddev_ent_t *e = klivcmddev(nullptr, u); e; e = klivcmddev(e, u)) {
            cmd_addr_t a = cmddev_address(e);
            const char *pn = portno_to_name(e->port, u);
            if (!a.fibre)
                log_printf("MON:KLIVM_CMD=%s[SCSI], port=%s, targ=%d, lun=%d\n", e->devfile, pn, e->targ, e->lun);
            else
                log_printf("MON:KLIVM_CMD=%s[Fibre][AL-PA=0x%02x -> C=%d,T=%d] port=%s, targ=%d, lun=%d\n", e->devfile,
                           e->alpa, a.c, a.targ, pn, a.targ, a.lun);
        }
    }
}

// The unit properties by which the devices of a group are compared. The reference starts as the
// first device's values, and versions and MU limits then sink to the lowest seen.
struct ref_t {
    int rcver, lcver, raidtype, maxkliv, maxlrep, fmt3, edition;
};

// Takes, links or ignores the entry of one configured (unit, LDEV, slot).
bool place(mon_state_t *st, const char *grp, const char *dev, int unit, int ldev, int mu, int mukind, int j) {
    const int kind = st->kind;
    // Pages cover 1024 LDEVs: for unit 2 and LDEV 5000 this is reference 2 * 64 + 4 = 132, and the
    // slot within the page is 904. Taken by reference so that a new page lands in the table.
    mon_slot_t **&page = g_table[unit * MON_PAGES_PER_UNIT + (ldev >> 10)];
    if (!page) {
        // The trailing parentheses zero the page; a null slot is how absence is recognised here
        // and in mon_slot.
        page = new (std::nothrow) mon_slot_t *[MON_PAGE_LDEVS]();
        if (!page) {
            alloc_failed(kind, SZ_PAGE);
            return false;
        }
        g_memory += SZ_PAGE;
    }
    mon_slot_t *&slot = page[ldev & (MON_PAGE_LDEVS - 1)];
    if (!slot) {
        slot = new (std::nothrow) mon_slot_t();
        if (!slot) {
            alloc_failed(kind, SZ_SLOT);
            return false;
        }
        g_memory += SZ_SLOT;
    }
    const int si = kind == 1 ? mu : MON_SLOT_RC + mu;
    mon_entry_t *&e = slot->e[si];
    if (!e) {
        e = new (std::nothrow) mon_entry_t();
        if (!e) {
            alloc_failed(kind, SZ_ENTRY);
            return false;
        }
        g_memory += SZ_ENTRY;
    }
    const uint32_t s = e->state;
    // A free entry is taken. One held by another device changes hands only to the preferred form:
    // mukind 0 displaces a 3 in the remote kind, any other mukind displaces a 2 in the local kind.
    // An entry marked ME_LINKED matches neither and stays.
    const bool take = s == 0 || (kind == 0 && s == 3 && mukind == 0) || (kind == 1 && s == 2 && mukind != 0);
    if (take) {
        snprintf(e->group, sizeof e->group, "%s", grp);
        pprc_cmd_t c{};
        snprintf(c.devname, sizeof c.devname, "%s", dev);
        c.unit = unit;
        c.fctbl = dg_get_fctbl();
        c.slpr = (uint8_t)cfgdev_get_info16a(dev);
        c.rsrcgrp = (uint16_t)cfgdev_get_info16b(dev);
        c.port = cfgdev_get_port(dev);
        c.targ = cfgdev_get_targ(dev);
        c.lun = cfgdev_get_lun(dev);
        c.mu = mu;
        c.ldev = (uint16_t)ldev;
        c.flags = (uint8_t)kind;
        c.serial = unit_get_serial(unit);
        c.ssid = unit_ldev_ssid(ldev, unit);
        memcpy(e->ctx, &c, PPRC_PARAM_LEN);
        // Done for a new entry only. One that changes hands is already in the list and has its MU
        // bit, so a second pass would list it twice.
        if (s == 0) {
            st->entries.push_back(e);
            // The record belongs to the LDEV and is shared by its MUs and by both copy kinds, so
            // whichever kind comes first creates it.
            if (!slot->df) {
                slot->df = new (std::nothrow) mon_devfile_t();
                if (!slot->df) {
                    alloc_failed(kind, SZ_DEVFILE);
                    return false;
                }
                slot->df->serial = (uint32_t)c.serial;
                slot->df->ldev = (uint16_t)ldev;
                strcpy(slot->df->devfile, "Unknown");
                g_memory += SZ_DEVFILE;
                // Counted for the first LDEV of a device only, and in the state of kind 0 even
                // while the local kind is being built.
                if (j == 0) g_state[0].devfiles++;
            }
            set_mu_bit(slot->df->mu_map, si);
        }
        // 2 stands for a device with mukind 0, 3 for one with an explicit kind; the test above
        // reads this on the next device for the same slot.
        e->state = mukind == 0 ? 2 : 3;
    } else if (((s & ~ME_LINKED) == 3 && mukind != 0) || ((s & ~ME_LINKED) == 2 && mukind == 0)) {
        // A second device of the same form does not replace the first. The mark makes
        // mon_tblsearch report the double use through regbyte.
        e->state |= ME_LINKED;
        const pprc_cmd_t *p = e->params();
        log_printf("MON(%s):WARNING(LDEV linked) :%s, %s, unit#%d,ldev#%d,mu#%d and %s, %s, unit#%d,ldev#%d,mu#%d\n",
                   mon_kind_word(kind), e->group, p->devname, p->unit, p->ldev, p->mu, grp, dev, unit, ldev, mu);
    }
    return true;
}

}  // namespace

const char *mon_kind_word(int kind) { return kind == 1 ? "LOCREP" : "KLIV"; }
const char *mon_product_word(int kind, int flags) {
    // Bit 0x20 is tested first, so flags 0x30 read as CC.
    if (kind == 1) return flags & 0x20 ? "CC" : flags & 0x10 ? "VK" : "LOCREP";
    return flags & 0x10 ? "JX" : "KLIV";
}

mon_state_t *mon_state(int kind) { return kind >= 0 && kind < MON_KINDS && g_created[kind] ? &g_state[kind] : nullptr; }

// Null for a unit or LDEV out of range, for a volume that is not configured, and before the table
// exists, so callers can pass unchecked numbers.
mon_slot_t *mon_slot(int unit, int ldev) {
    if (!g_table || unit < 0 || unit >= g_units || ldev < 0 || ldev > MON_LDEV_MAX) return nullptr;
    mon_slot_t **page = g_table[unit * MON_PAGES_PER_UNIT + (ldev >> 10)];
    return page ? page[ldev & (MON_PAGE_LDEVS - 1)] : nullptr;
}

const char *mon_find_cmddev_dup(int unit, int port, int targ, int lun) {
    for (cmddev_ent_t *e = klivcmddev(nullptr, unit); e; e = klivcmddev(e, unit)) {
        cmd_addr_t a = cmddev_address(e);
        if (e->port == port && a.targ == targ && a.lun == lun) return e->devfile;
    }
    return nullptr;
}

// Builds one kind's entries and groups; the remote kind must have run before the local one.
// Returns the number of entries, or -1 if anything failed, though the tables are still filled as
// far as possible.
int mon_table_init(mon_state_t *st) {
    const int kind = st->kind;
    const int n = get_unit_count();
    if (kind == 0) {
        // At least one unit's worth of references is allocated, so the table exists even with no
        // units.
        g_table = new (std::nothrow) mon_slot_t **[(size_t)(n > 0 ? n : 1) * MON_PAGES_PER_UNIT]();
        if (!g_table) {
            alloc_failed(kind, n * 512);
            return -1;
        }
        g_units = n;
        g_memory = n * 512;
    } else if (!g_table) {
        alloc_failed(kind, 0);
        return -1;
    } else {
        g_memory = 0;   // the page references were counted by the remote-copy kind
    }
    mon_readers_clear(st);
    st->entries.clear();
    st->changed.clear();
    st->groups.clear();
    st->cursor = 0;
    // Resets this kind's own counts only; the device files counted by the remote kind stay when
    // the local kind is built.
    st->registered = st->devfiles = st->hversion = 0;
    bool failed = false;
    const char *word = mon_kind_word(kind);
    for (int ring = 0; ring < 2; ++ring) {
        for (const char *g = cfg_next_grpname(nullptr, ring); g; g = cfg_next_grpname(g, ring)) {
            ref_t ref{};
            bool first = true;
            for (const char *d = cfg_grp_nextdev(g, nullptr); d; d = cfg_grp_nextdev(g, d)) {
                const int u = cfgdev_get_unitid(d);
                // A device on an unknown unit is passed over without failing the start, and does
                // not become the reference of its group.
                if (u < 0 || u >= n) continue;
                const int port = cfgdev_get_port(d), targ = cfgdev_get_targ(d), lun = cfgdev_get_lun(d);
                const int mu = cfgdev_get_mun(d), mukind = cfgdev_get_mukind(d);
                ref_t cur{unit_type_code(u), unit_micro_version(u), unit_get_raidtype(u), unit_get_maxkliv(u), unit_get_maxlrep(u),
                          unit_get_fmt3(u), unit_get_edition(u)};
                if (first) {
                    ref = cur;
                    first = false;
                } else {
                    if (cur.raidtype != ref.raidtype) {
                        log_printf("MON(%s):ERROR :RAID type unmatch on group( %s, %s, unit#%d, type = %d <-> %d ).\n",
                                   word, g, d, u, cur.raidtype, ref.raidtype);
                        // Mixed RAID types fail the start, while differing versions and MU limits
                        // below are only warned about.
                        failed = true;
                    }
                    // The remote version is shifted into the high byte, so 0x21 is printed as
                    // 0x2100; the local version uses the low byte.
                    int a = kind == 0 ? cur.rcver << 8 : cur.lcver, b = kind == 0 ? ref.rcver << 8 : ref.lcver;
                    if (a != b)
                        log_printf("MON(%s):WARNING :Micro Version unmatch on group( %s, %s, unit#%d, ver = 0x%04x <-> "
                                   "0x%04x ).\n",
                                   word, g, d, u, a, b);
                    a = kind == 0 ? cur.maxkliv : cur.maxlrep;
                    b = kind == 0 ? ref.maxkliv : ref.maxlrep;
                    if (a != b)
                        log_printf("MON(%s):WARNING :MAX_MUN unmatch on group( %s, %s, unit#%d, Maxmun = %d <-> %d ).\n",
                                   word, g, d, u, a, b);
                    // Lowered after the comparison, so a later device is compared with the lowest
                    // value so far. With versions 5, 3, 5 the second and the third both warn.
                    if (cur.rcver < ref.rcver) ref.rcver = cur.rcver;
                    if (cur.lcver < ref.lcver) ref.lcver = cur.lcver;
                    if (cur.maxkliv < ref.maxkliv) ref.maxkliv = cur.maxkliv;
                    if (cur.maxlrep < ref.maxlrep) ref.maxlrep = cur.maxlrep;
                }
                if (!getenv("KLIVM_DISABLE_CMDCHK") && port < 10000) {
                    if (const char *cd = mon_find_cmddev_dup(u, port, targ, lun)) {
                        log_printf("MON:ERROR:This command device(%s) exists on the device list of KLIVM_DEV.\n", cd);
                        log_printf_raw("Confirm 'port(%s),targ(%d),lun(%d)' number of devices(%s and %s,%s).\n",
                                       portno_to_name(port, u), targ, lun, cd, g, d);
                        failed = true;
                    }
                }
                wire_cref list = cfgdev_ldevlist(d);
                const int count = list ? getldev_ldev_count(list) : 0;
                const int maxldev = unit_get_maxldev(u);
                for (int j = 0; j < count; ++j) {
                    const int ldev = getldev_ldev_at(list, j);
                    // The limit follows the device's own mukind, not the kind being built. As this
                    // check comes before the kind filter, a bad MU fails whichever kind is built
                    // first.
                    const int mumax = mukind == 1 ? unit_get_maxlrep(u) : unit_get_maxkliv(u);
                    if (ldev >= maxldev || mu < 0 || mu >= mumax) {
                        if (ldev < maxldev) log_printf("MON(%s):ERROR(MU#) :%s, %s, mu#%d \n", word, g, d, mu);
                        else log_printf("MON(%s):ERROR(LDEV#) :%s, %s, ldev#%d \n", word, g, d, ldev);
                        failed = true;
                        continue;
                    }
                    // Mukind 1 is placed by the local kind only and 2 by the remote kind only; a
                    // device with mukind 0 goes into both.
                    if ((kind == 1 && mukind == 2) || (kind == 0 && mukind == 1)) continue;
                    // The unit may allow more than the table holds, so the table's own limits are
                    // checked before place indexes with these numbers.
                    if (ldev > MON_LDEV_MAX || mu >= (kind == 1 ? 64 : 4)) {
                        if (ldev <= MON_LDEV_MAX) log_printf("MON(%s):ERROR(TBL OVER MU#) :%s, %s, mu#%d \n", word, g, d, mu);
                        else log_printf("MON(%s):ERROR(TBL OVER LDEV#) :%s, %s, ldev#%d \n", word, g, d, ldev);
                        failed = true;
                        continue;
                    }
                    if (!place(st, g, d, u, ldev, mu, mukind, j)) failed = true;
                }
            }
            // Devices of both rings are placed in the table, but only groups of ring 0 get a
            // record in the group list.
            if (ring == 0) {
                std::unique_ptr<mon_group_t> grp(new (std::nothrow) mon_group_t());
                if (!grp) {
                    alloc_failed(kind, SZ_GROUP);
                    failed = true;
                    continue;
                }
                snprintf(grp->name, sizeof grp->name, "%s", g);
                // Remote version in the high byte, local in the low one: 0x21 and 0x05 give
                // 0x2105. A group without usable devices keeps zeros.
                grp->version = (uint16_t)((ref.rcver & 0xFF) << 8 | (ref.lcver & 0xFF));
                grp->raidtype = (uint8_t)ref.raidtype;
                grp->maxkliv = (uint8_t)ref.maxkliv;
                grp->maxlrep = (uint8_t)ref.maxlrep;
                grp->fmt3 = (uint8_t)ref.fmt3;
                grp->edition = (uint8_t)ref.edition;
                grp->ctqm_mode = cfg_grp_ctqmmode(g);
                grp->ctqm_interval = cfg_grp_ctqmint(g);
                st->groups.push_back(std::move(grp));
            }
        }
    }
    log_printf("MON(%s): Size of memory allocation for CONFIG_DB = %d bytes.\n", word, g_memory);
    st->cursor = 0;
    // Set on failure too; the return value alone tells whether the build succeeded.
    st->built = true;
    return failed ? -1 : (int)st->entries.size();
}

int mon_tables_create() {
    if (dg_promode()) {
        log_printf("KLIVM has been set to the PROTECT MODE on 'ENV'.\n");
    } else {
        for (int u = 0; u < get_unit_count(); ++u)
            if (unit_is_protect(u) == 1) log_printf("KLIVM has been set to the PROTECT MODE on 'CMDDEV-unit#%d'.\n", u);
    }
    // The local kind is built only if at least one unit reports a micro version other than 0.
    int kinds = 1;
    for (int u = 0; u < get_unit_count(); ++u)
        if (unit_micro_version(u) != 0) {
            kinds = 2;
            break;
        }
    int count = 0;
    for (int k = 0; k < kinds; ++k) {
        mon_state_t *st = &g_state[k];
        st->kind = k;
        g_created[k] = true;
        count = mon_table_init(st);
        // A failed remote kind ends the start before the local one, which depends on its table.
        if (count < 0) return count;
        const int poll = get_mon_poll();
        st->poll = poll < 0 ? -1 : poll;
        if (k == 0) log_cmddevs();
        log_printf("MON(%s):number of %s = %d\n", mon_kind_word(k), "Mus", count);
    }
    // The count of the last kind built, not the sum of both.
    return count;
}

// ---- Waiting event readers ----------------------------------------------------

namespace {

// The waiting event readers of both kinds, per client process and in all,
// and per user.
std::unordered_map<int, int> g_readers_of;
int g_readers_all = 0;
mon_user_count_t g_reader_users;

// d is 1 when a reader is queued and -1 when it goes. A process whose count reaches 0 is removed,
// so the map holds only processes with waiting readers.
void count_reader(const evt_reader_t *rd, int d) {
    g_readers_all += d;
    auto it = g_readers_of.emplace(rd->pid, 0).first;
    it->second += d;
    if (it->second <= 0) g_readers_of.erase(it);
    if (d > 0)
        g_reader_users.take(rd->pid, rd->uid, rd->privileged);
    else
        g_reader_users.give(rd->pid);
}

}  // namespace

// Returns 0 when one more may be taken, otherwise the limit that was reached. The user's own limit
// is tested before the one shared by all unprivileged users; privileged callers pass both.
int mon_user_count_t::bound(int uid, bool privileged) const {
    if (privileged) return 0;
    if (of_uid(uid) >= MON_KEPT_PER_USER) return MON_KEPT_PER_USER;
    return others_ >= MON_KEPT_OTHERS ? MON_KEPT_OTHERS : 0;
}

void mon_user_count_t::take(int pid, int uid, bool privileged) {
    auto it = procs_.find(pid);
    // The user and privilege noted at the process's first take stay in force for its later ones,
    // so give always undoes the counts that take made.
    if (it == procs_.end()) it = procs_.emplace(pid, proc_t{uid, privileged, 0}).first;
    it->second.n++;
    if (it->second.privileged) return;
    uids_[it->second.uid]++;
    others_++;
}

void mon_user_count_t::give(int pid) {
    auto it = procs_.find(pid);
    if (it == procs_.end()) return;
    if (!it->second.privileged) {
        auto u = uids_.find(it->second.uid);
        if (u != uids_.end() && --u->second <= 0) uids_.erase(u);
        others_--;
    }
    // With the last one returned the process is forgotten, so a later process with the same number
    // is judged by its own user.
    if (--it->second.n <= 0) procs_.erase(it);
}

int mon_user_count_t::of_uid(int uid) const {
    auto it = uids_.find(uid);
    return it == uids_.end() ? 0 : it->second;
}

const mon_user_count_t &mon_reader_users() { return g_reader_users; }

// Counts the reader out before deleting it, because the count reads its pid. The list owns its
// readers; the result is the next position, as the passed iterator is no longer valid.
std::list<evt_reader_t *>::iterator mon_reader_drop(mon_state_t *st, std::list<evt_reader_t *>::iterator it) {
    count_reader(*it, -1);
    delete *it;
    return st->readers.erase(it);
}

// To be asked before mon_reader_queue, which does not check. The limits in all and per process
// bind privileged clients too; 0 means there is room.
int mon_reader_bound(int pid, int uid, bool privileged) {
    if (g_readers_all >= MON_READERS_MAX) return MON_READERS_MAX;
    if (mon_readers_of(pid) >= MON_READERS_PER_CLIENT) return MON_READERS_PER_CLIENT;
    return g_reader_users.bound(uid, privileged);
}

int mon_readers_of(int pid) {
    // -1 asks for the readers of all processes together.
    if (pid == -1) return g_readers_all;
    auto it = g_readers_of.find(pid);
    return it == g_readers_of.end() ? 0 : it->second;
}

// The list takes ownership; the reader must then leave through mon_reader_drop, or the counts stay
// too high.
void mon_reader_queue(mon_state_t *st, evt_reader_t *rd) {
    st->readers.push_back(rd);
    count_reader(rd, 1);
}

void mon_readers_clear(mon_state_t *st) {
    for (auto it = st->readers.begin(); it != st->readers.end();) it = mon_reader_drop(st, it);
}
