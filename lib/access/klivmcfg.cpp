// The manager's configuration database and its queries.
#include "access/klivmcfg.h"
#include "access/getldev.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "access/klivpprc.h"
#include "access/unit.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/klivdg.h"
#include "platform/sctl.h"
#include "platform/udpep.h"

namespace {

// The ring heads are embedded here, so the address of g_root.groups ends a walk of either group
// ring, and the root itself is not allocated or freed.
cfg_root_t g_root;
// Also tells cfg_root_init whether the rings hold an earlier build to release; before the first
// run their links are zero and can't be walked.
bool g_root_ready = false;
int g_discovery = 0;   // 1 while the reader walks the command devices at start
// Main-ring groups by name: a file of many groups is read in linear time.
std::unordered_map<std::string, cfg_group_t *> g_group_index;

// The devices of both group rings, found without walking them: a request
// names its device, and a pass over a group steps from the device it handed
// out last. Built when a lookup finds it stale (cfg_ring_changed counts every
// change of a ring); a device added to the main ring keeps it current.
struct dev_index_t {
    // Compared with g_ring_gen, which starts at 0, so the all-ones start value makes the first
    // lookup build the index.
    uint64_t gen = ~uint64_t(0);
    // The keys are views into the records' own name fields. They dangle once a record is freed,
    // which is why freeing a group must count as a ring change before the next lookup.
    std::unordered_map<std::string_view, cfg_dev_t *> main_by_name;   // first of each name on the main ring
    std::unordered_map<std::string_view, cfg_dev_t *> ring2_by_name;  // first of each name on the second ring
    // Keyed by address, not by text: a caller's own copy of a device name finds nothing here,
    // while the record's name field finds its group even if another device has the same name.
    std::unordered_map<const char *, cfg_group_t *> group_of;         // name field -> its group
};
std::atomic<uint64_t> g_ring_gen{0};
dev_index_t g_devs;
// Readers on other threads than the main loop's find the index built (or
// build it) under this lock.
std::mutex g_devs_mx;

bool on_ring2(const cfg_group_t *g) {
    for (cfg_group_t *p = g_root.groups.next2; p != &g_root.groups; p = p->next2)
        if (p == g) return true;
    return false;
}

// The index, current; g_devs_mx held.
const dev_index_t &dev_index() {
    // Equal counters mean that no ring changed since the last build. Otherwise all three maps are
    // filled again from the rings.
    if (g_devs.gen == g_ring_gen) return g_devs;
    g_devs.main_by_name.clear();
    g_devs.ring2_by_name.clear();
    g_devs.group_of.clear();
    for (cfg_group_t *g = g_root.groups.next; g != &g_root.groups; g = g->next)
        for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next) {
            // emplace leaves an existing key alone, so of several devices with one name the first
            // in ring order stays.
            g_devs.main_by_name.emplace(d->name, d);
            g_devs.group_of.emplace(d->name, g);
        }
    for (cfg_group_t *g = g_root.groups.next2; g != &g_root.groups; g = g->next2)
        for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next) {
            g_devs.ring2_by_name.emplace(d->name, d);
            g_devs.group_of.emplace(d->name, g);
        }
    // Set after both walks, so that the maps count as current once they are complete.
    g_devs.gen = g_ring_gen;
    return g_devs;
}

// The group whose ring holds the device named by this very name field, or
// null when no ring of the root holds it.
cfg_group_t *group_holding(const char *devname) {
    // The mutex is not recursive: callers must not hold g_devs_mx here, nor when calling the
    // lookups by name, which lock it too.
    std::lock_guard<std::mutex> lk(g_devs_mx);
    const auto &m = dev_index().group_of;
    auto it = m.find(devname);
    return it == m.end() ? nullptr : it->second;
}

template <typename T>
void ring_init(T *head) {
    head->next = head;
    head->prev = head;
}

void ring2_append(cfg_group_t *head, cfg_group_t *rec) {
    // Counted by hand because this append sets the next2/prev2 links, which cfg_ring_append does
    // not touch. A group's main-ring links stay as they are.
    cfg_ring_changed();
    rec->next2 = head;
    rec->prev2 = head->prev2;
    head->prev2->next2 = rec;
    head->prev2 = rec;
}

template <typename T>
void ring_free(T *head) {
    // A head that is still all zero was not initialised and has nothing to release.
    if (head->next == nullptr) return;
    for (T *p = head->next; p != head;) {
        // The successor is read before the record is freed. Members must come from malloc or
        // calloc; the head is part of a larger record and is only reset to empty.
        T *n = p->next;
        free(p);
        p = n;
    }
    ring_init(head);
}

void group_init(cfg_group_t *g) {
    cfg_dev_ring_init(&g->devs);
    ring_init(&g->hosts);
    g->hosts.state = 1;
    ring_init(&g->ldevgs);
}

void root_ensure() {
    if (!g_root_ready) cfg_root_init();
}

// Groups linked on the main ring own their records; second-ring groups that
// are not on the main ring are found through the second ring.
bool on_main_ring(const cfg_group_t *g) {
    for (cfg_group_t *p = g_root.groups.next; p != &g_root.groups; p = p->next)
        if (p == g) return true;
    return false;
}

cfg_rhost_t *host_from_addr(const cfg_saddr_t *a) {
    // Steps back from the addr member to the record around it. The pointer must be the address
    // inside a host entry; a copy of the address would lead to unrelated memory.
    return reinterpret_cast<cfg_rhost_t *>(reinterpret_cast<char *>(const_cast<cfg_saddr_t *>(a)) -
                                           offsetof(cfg_rhost_t, addr));
}

void set_state_everywhere(const cfg_saddr_t *host, int state) {
    // Walks the main ring only, so a caller that works on a second-ring group has to set that
    // group's entry itself.
    for (cfg_group_t *g = g_root.groups.next; g != &g_root.groups; g = g->next)
        for (cfg_rhost_t *h = g->hosts.next; h != &g->hosts; h = h->next)
            if (cfg_saddr_equal(&h->addr, host)) h->state = state;
}

enum { PICK_PREFER = 10, PICK_WRAP = 11, PICK_PLAIN = 12 };

// Picks the host after start, or from the first one when start is null. The prefer and wrap modes
// search by state first; when no host is in state 0 or 2, all modes take the plain successor and
// differ only at the end of the ring.
cfg_saddr_t *host_pick(const char *grpname, const cfg_saddr_t *start, int mode) {
    cfg_group_t *g = cfg_lookup_group(grpname);
    if (g == nullptr) return nullptr;
    cfg_rhost_t *head = &g->hosts;
    cfg_rhost_t *from = start ? host_from_addr(start) : head;
    if (mode != PICK_PLAIN) {
        static const int kWanted[] = {0, 2};
    // State 0 is tried over the whole ring before state 2. With A(2), B(-1), C(0) and start A the
    // result is C; if C were in state 1, the second pass would wrap round and return A itself.
    for (int want : kWanted) {
            for (cfg_rhost_t *h = from->next; h != head; h = h->next)
                if (h->state == want) return &h->addr;
            // Starts again at the first host and runs through start as well, so start can be
            // returned when it is the only match.
            for (cfg_rhost_t *h = head->next; h != head; h = h->next)
                if (h->state == want) return &h->addr;
        }
    }
    // Reached in plain mode, or when no host is in state 0 or 2. The successor is then returned
    // whatever its state, even a failed one.
    cfg_rhost_t *n = from->next;
    if (n == head) {
        // After the last host, wrap mode goes on with the first, which for a single host is that
        // host again. The other two modes end with null.
        if (mode == PICK_WRAP && head->next != head) return &head->next->addr;
        return nullptr;
    }
    return &n->addr;
}

}  // namespace

// ---- Root life ------------------------------------------------------------------

cfg_root_t *get_cfgroot() {
    root_ensure();
    return &g_root;
}

// Releases what an earlier run built, then sets up an empty root with the default times. Pointers
// to names, hosts or devices handed out before are invalid afterwards.
void cfg_root_init() {
    if (g_root_ready) {
        // Second-ring groups that are not on the main ring are owned there.
        for (cfg_group_t *g = g_root.groups.next2; g && g != &g_root.groups;) {
            // This pass must come before the main ring is freed, because on_main_ring walks that
            // ring. A group linked on both rings is skipped here and freed once, in the next loop.
            cfg_group_t *n = g->next2;
            if (!on_main_ring(g)) cfg_group_free(g);
            g = n;
        }
        for (cfg_group_t *g = g_root.groups.next; g != &g_root.groups;) {
            cfg_group_t *n = g->next;
            cfg_group_free(g);
            g = n;
        }
        ring_free(&g_root.cmddevs);
        ring_free(&g_root.allows);
        free(g_root.vcmd);
    }
    // The index maps names to group records that are gone by now, so it is emptied together with
    // them.
    g_group_index.clear();
    cfg_ring_changed();
    // Clears the pointers freed above as well. The ring heads must be set up after this, since
    // zeroed links are not an empty ring.
    memset(&g_root, 0, sizeof g_root);
    group_init(&g_root.groups);
    ring_init(&g_root.groups);
    // The same head record serves the second ring through its own pair of links, which ring_init
    // does not set.
    g_root.groups.next2 = g_root.groups.prev2 = &g_root.groups;
    ring_init(&g_root.cmddevs);
    ring_init(&g_root.allows);
    // In ticks of 10 ms, 1000 is 10 seconds and the 3000 below is 30 seconds.
    g_root.poll = 1000;
    g_root.tmout = 3000;
    // Raised before the callbacks are handed over: klivgettmout and get_enc_mode go through
    // get_cfgroot, which would start another initialisation while the flag is down.
    g_root_ready = true;
    sctl_set_tmout_source(klivgettmout);
    sctl_set_block_redactor(cmdblk_redact);
    scmc_set_enc_mode_source(get_enc_mode);
}

// Plain pointer arithmetic with no lookup: devname must be the name field inside a device record.
// A text that merely equals the name gives a wrong record; cfg_dev_key turns such a text into the
// field.
cfg_dev_t *cfgdev_from_name(const char *devname) {
    if (devname == nullptr) return nullptr;
    return reinterpret_cast<cfg_dev_t *>(const_cast<char *>(devname) - offsetof(cfg_dev_t, name));
}

cfg_group_t *cfggrp_from_name(const char *grpname) {
    if (grpname == nullptr) return nullptr;
    return reinterpret_cast<cfg_group_t *>(const_cast<char *>(grpname) - offsetof(cfg_group_t, name));
}

cmddev_ent_t *cmddev_from_name(const char *devfile) {
    if (devfile == nullptr) return nullptr;
    return reinterpret_cast<cmddev_ent_t *>(const_cast<char *>(devfile) - offsetof(cmddev_ent_t, devfile));
}

// ---- Building -----------------------------------------------------------------------

void cfg_dev_ring_init(cfg_dev_t *head) {
    ring_init(head);
    head->name[0] = 0;
    // The mark lets cfgdev_next and cfg_devent_grpname recognise the end of a ring without knowing
    // its group, so a real device must not carry this value in resv.
    head->resv = CFG_HEAD_MARK;
    head->serial = CFG_HEAD_MARK;
    // The head also heads the unit chain. Members have null links while outside it, so an empty
    // chain is a head linked to itself, as with the other rings.
    head->uprev = head->unext = head;
}

void cfg_ring_changed() { g_ring_gen++; }

void cfg_group_free(cfg_group_t *g) {
    // Makes the device index stale before the records it points at go away. The group is not
    // unlinked from its neighbours nor removed from the name index; that is left to the caller.
    cfg_ring_changed();
    ring_free(&g->devs);
    ring_free(&g->hosts);
    ring_free(&g->ldevgs);
    free(g);
}

cfg_group_t *cfg_new_group(const char *name) {
    root_ensure();
    // calloc gives zero for the fields that group_init leaves alone, such as pathid, spanflag and
    // ctqm_mode.
    auto *g = static_cast<cfg_group_t *>(calloc(1, sizeof(cfg_group_t)));
    if (g == nullptr) return nullptr;
    snprintf(g->name, sizeof g->name, "%s", name);
    group_init(g);
    g->next = g->prev = g;
    // The group points at the root head but the head does not point back, so a step along the
    // second ring from an unlinked group ends at once.
    g->next2 = g->prev2 = &g_root.groups;
    return g;
}

// Finds the main-ring group of this name or creates it. status is written only when memory runs
// out (3) and is otherwise left as it was.
cfg_group_t *cfg_get_group(const char *name, int *status) {
    root_ensure();
    cfg_group_t *g = cfg_find_group(name, 0);
    if (g) return g;
    g = cfg_new_group(name);
    if (g == nullptr) {
        if (status) *status = 3;
        return nullptr;
    }
    std::unique_lock<std::mutex> lk(g_devs_mx);
    // Must be read before the append, which raises the counter. If both stood at 7, the append
    // makes g_ring_gen 8 and the index is moved on to 8; an index that was already stale stays
    // stale.
    bool current = g_devs.gen == g_ring_gen;
    cfg_ring_append(&g_root.groups, g);   // no devices yet: the index stays right
    if (current) g_devs.gen = g_ring_gen;
    lk.unlock();
    // cfg_find_group sees main-ring groups through this map alone, so an append to that ring has
    // to be paired with an entry here.
    g_group_index.emplace(g->name, g);
    return g;
}

int cfg_add_dev(const char *grpname, cfg_dev_t *dev, int *status) {
    // Comes before the lock below, because cfg_get_group takes the same mutex when it creates a
    // group. On -1 the device is not linked and stays with the caller; after 0 it is freed with
    // its group.
    cfg_group_t *g = cfg_get_group(grpname, status);
    if (g == nullptr) return -1;
    // The reader adds devices one by one and looks each name up before: the
    // index follows the append instead of being built again. The device is
    // the first of its name unless one comes before it, which only a device
    // of an earlier group or of this one can (groups are appended in order).
    std::lock_guard<std::mutex> lk(g_devs_mx);
    bool current = g_devs.gen == g_ring_gen;
    cfg_ring_append(&g->devs, dev);
    // A stale index is left for the next lookup to rebuild.
    if (!current) return 0;
    auto [it, fresh] = g_devs.main_by_name.emplace(dev->name, dev);
    // The name is already known from another group, and groups follow this one, so the new device
    // may come first. Returning with the old generation forces a rebuild. In the same group, or
    // when this is the last group, the known device comes earlier and stays.
    if (!fresh && g_devs.group_of[it->second->name] != g && g != g_root.groups.prev) return 0;
    g_devs.group_of.emplace(dev->name, g);
    g_devs.gen = g_ring_gen;
    return 0;
}

int cfg_add_rhost(const char *grpname, cfg_rhost_t *host, int *status) {
    cfg_group_t *g = cfg_get_group(grpname, status);
    if (g == nullptr) return -1;
    // Every host starts in state 2, so until a state changes klivnxhst without a start returns the
    // first host listed.
    host->state = 2;
    cfg_ring_append(&g->hosts, host);
    return 0;
}

int cfg_add_ldevg(const char *grpname, cfg_ldevg_t *ent, int *status) {
    cfg_group_t *g = cfg_get_group(grpname, status);
    if (g == nullptr) return -1;
    cfg_ring_append(&g->ldevgs, ent);
    // The group keeps the name of its first LDEV group; later entries join the ring but do not
    // replace it.
    if (g->ldevg_name[0] == 0) snprintf(g->ldevg_name, sizeof g->ldevg_name, "%s", ent->name);
    return 0;
}

int cfg_set_pathid(const char *grpname, int value, int *status) {
    // Creates the group if it does not exist yet, so the path ID may be set before the group has
    // devices or hosts.
    cfg_group_t *g = cfg_get_group(grpname, status);
    if (g == nullptr) return -1;
    g->pathid = value;
    return 0;
}

int cfg_attach_arraygroup(const char *name, cfg_group_t *grp) {
    root_ensure();
    // A free name puts the group on the main ring. A name taken there sends it to the second ring,
    // provided that ring lacks the name and the group has no hosts. Otherwise it is linked
    // nowhere, and the result is 0 in all three cases.
    if (cfg_find_group(name, 0) == nullptr) {
        cfg_ring_append(&g_root.groups, grp);
        g_group_index.emplace(grp->name, grp);
    } else if (cfg_find_group(name, 1) == nullptr && grp->hosts.next == &grp->hosts) {
        ring2_append(&g_root.groups, grp);
    }
    return 0;
}

void cmddev_append(cmddev_ent_t *ent) {
    root_ensure();
    cfg_ring_append(&g_root.cmddevs, ent);
    g_root.cmddev_count++;
}

void cfg_add_allow(cfg_allow_t *ent) {
    root_ensure();
    cfg_ring_append(&g_root.allows, ent);
}

// ---- Lookups --------------------------------------------------------------------------

cfg_dev_t *cfg_find_dev(const char *devname) {
    root_ensure();
    if (devname == nullptr) return nullptr;
    // A name field of a second-ring device stands for that very device.
    cfg_group_t *g = group_holding(devname);
    // The pointer is tested before the text because a second-ring group may hold a device named
    // like one on the main ring. Plain text is searched on the main ring only; cfg_find_grpdev
    // searches the second.
    if (g != nullptr && on_ring2(g)) return cfgdev_from_name(devname);
    return cfg_find_dev_main(devname);
}

cfg_dev_t *cfg_find_dev_main(const char *devname) {
    root_ensure();
    if (devname == nullptr) return nullptr;
    std::lock_guard<std::mutex> lk(g_devs_mx);
    const auto &m = dev_index().main_by_name;
    // At most 32 bytes of the text are read for the key. Stored names use up to 31, so a longer
    // text matches none of them.
    auto it = m.find(std::string_view(devname, strnlen(devname, CFG_NAME_LEN)));
    return it == m.end() || strcmp(it->second->name, devname) != 0 ? nullptr : it->second;
}

cfg_dev_t *cfg_find_grpdev(const char *devname) {
    root_ensure();
    if (devname == nullptr) return nullptr;
    std::lock_guard<std::mutex> lk(g_devs_mx);
    const auto &m = dev_index().ring2_by_name;
    auto it = m.find(std::string_view(devname, strnlen(devname, CFG_NAME_LEN)));
    return it == m.end() || strcmp(it->second->name, devname) != 0 ? nullptr : it->second;
}

// Walks the ring instead of using the index, so it also works for a group that is not linked in
// the root.
cfg_dev_t *cfg_grp_finddev(cfg_group_t *grp, const char *devname) {
    if (grp == nullptr || devname == nullptr) return nullptr;
    for (cfg_dev_t *d = grp->devs.next; d != &grp->devs; d = d->next)
        if (strcmp(d->name, devname) == 0) return d;
    return nullptr;
}

cfg_group_t *cfg_find_group(const char *grpname, int ring) {
    root_ensure();
    if (grpname == nullptr) return nullptr;
    cfg_group_t *head = &g_root.groups;
    if (ring == 0) {
        auto it = g_group_index.find(grpname);
        return it == g_group_index.end() ? nullptr : it->second;
    } else {
        for (cfg_group_t *g = head->next2; g != head; g = g->next2)
            if (strcmp(g->name, grpname) == 0) return g;
    }
    return nullptr;
}

cfg_group_t *cfg_lookup_group(const char *grpname) {
    root_ensure();
    if (grpname == nullptr) return nullptr;
    // Compares addresses, not text: the name field of a second-ring group selects that group,
    // although a main-ring group may have the same name. Anything else is looked up by text on the
    // main ring.
    for (cfg_group_t *g = g_root.groups.next2; g != &g_root.groups; g = g->next2)
        if (g->name == grpname) return g;
    return cfg_find_group(grpname, 0);
}

cmddev_ent_t *cmddev_find(const char *devfile) {
    root_ensure();
    if (devfile == nullptr) return nullptr;
    for (cmddev_ent_t *e = g_root.cmddevs.next; e != &g_root.cmddevs; e = e->next)
        if (strcmp(e->devfile, devfile) == 0) return e;
    return nullptr;
}

// ---- Iterators ----------------------------------------------------------------------------

const char *cfg_next_grpname(const char *grpname, int ring) {
    root_ensure();
    cfg_group_t *head = &g_root.groups;
    // The current group is found again by its text, and an unknown name gives null just as the end
    // of the ring does.
    cfg_group_t *cur = grpname == nullptr ? head : cfg_find_group(grpname, ring);
    if (cur == nullptr) return nullptr;
    cfg_group_t *g = cfg_ring_next(cur, ring);
    return g == head ? nullptr : g->name;
}

namespace {
cfg_group_t *group_by_identity(const char *grpname) {
    for (cfg_group_t *g = g_root.groups.next2; g != &g_root.groups; g = g->next2)
        if (g->name == grpname) return g;
    return cfg_lookup_group(grpname);
}
}  // namespace

const char *cfg_grp_nextdev(const char *grpname, const char *devname) {
    root_ensure();
    cfg_group_t *g = group_by_identity(grpname);
    if (g == nullptr) return nullptr;
    cfg_dev_t *d;
    if (devname == nullptr) {
        d = g->devs.next;
    } else {
        // The name field of one of its devices (as this walk hands them
        // out) stands for that device; another text is looked for by name.
        cfg_dev_t *cur = group_holding(devname) == g ? cfgdev_from_name(devname) : nullptr;
        // Text finds the first device of that name. In a ring A, A, B a walk by text would come
        // back to the first A for ever; the name field identifies the second A and leads on to B.
        if (cur == nullptr) cur = cfg_grp_finddev(g, devname);
        if (cur == nullptr) return nullptr;
        d = cur->next;
    }
    return d == &g->devs ? nullptr : d->name;
}

const char *cfgdev_next(const char *devname) {
    // Needs neither group nor index, so each step costs the same however long the ring is. devname
    // must not be null.
    const cfg_dev_t *d = cfgdev_from_name(devname)->next;
    return d->resv == CFG_HEAD_MARK ? nullptr : d->name;
}

const char *cfg_grp_nextuid(const char *grpname, const char *devname) {
    root_ensure();
    cfg_group_t *g = group_by_identity(grpname);
    if (g == nullptr) return nullptr;
    cfg_dev_t *head = &g->devs;
    cfg_dev_t *d;
    if (devname == nullptr) {
        d = head->unext;
    } else {
        cfg_dev_t *cur = nullptr;
        if (group_holding(devname) == g) {
            cfg_dev_t *p = cfgdev_from_name(devname);
            // A device may be in the group's ring without being in its unit chain. It then has no
            // successor here, and the search by text below looks among chained devices only.
            if (p->unext != nullptr && p->uprev != nullptr) cur = p;   // in the chain
        }
        if (cur == nullptr)
            for (cfg_dev_t *p = head->unext; p && p != head; p = p->unext)
                if (strcmp(p->name, devname) == 0) { cur = p; break; }
        if (cur == nullptr) return nullptr;
        d = cur->unext;
    }
    return (d == nullptr || d == head) ? nullptr : d->name;
}

cfg_saddr_t *klivnxhst(const char *grpname, const cfg_saddr_t *host) {
    // While a host of the group is in state 0 or 2 this does not return null, so it can't serve to
    // list the hosts once; klivnxhstaddr does that.
    return host_pick(grpname, host, PICK_PREFER);
}

cfg_saddr_t *cfg_next_host_wrap(const char *grpname, const cfg_saddr_t *host) {
    // Null means that the group is unknown or has no hosts.
    return host_pick(grpname, host, PICK_WRAP);
}

cfg_saddr_t *klivnxhstaddr(const char *grpname, const cfg_saddr_t *host) {
    return host_pick(grpname, host, PICK_PLAIN);
}

// ---- Remote host state ---------------------------------------------------------------------

int cfg_saddr_equal(const cfg_saddr_t *a, const cfg_saddr_t *b) {
    if (a->family != b->family || a->port != b->port) return 0;
    if (a->family == CFG_AF_INET6) return memcmp(a->addr6, b->addr6, 16) == 0;
    // Any family other than IPv6 is compared by its four IPv4 bytes. The address and service texts
    // of the entries play no part.
    return memcmp(a->addr4, b->addr4, 4) == 0;
}

// A null host gives -1, the same value as a failed one.
int cfg_host_state(const cfg_saddr_t *host) { return host ? host_from_addr(host)->state : -1; }

int cfg_set_hoststat(const char *grpname, const cfg_saddr_t *host, int state) {
    if (host == nullptr) return -1;
    cfg_group_t *g = cfg_lookup_group(grpname);
    if (g == nullptr) return -1;
    cfg_rhost_t *hit = nullptr;
    for (cfg_rhost_t *h = g->hosts.next; h != &g->hosts; h = h->next)
        if (cfg_saddr_equal(&h->addr, host)) { hit = h; break; }
    // A host that this group does not list changes nothing, even if other groups list it.
    if (hit == nullptr) return -1;
    // Set directly as well, since the group may be on the second ring, which set_state_everywhere
    // does not walk.
    hit->state = state;
    cfg_saddr_t key = hit->addr;
    set_state_everywhere(&key, state);
    return 0;
}

// Marks the group's present host as failed and makes the next one current, for every main-ring
// group that lists them. With A(2) and B(2), A becomes -1 and B is returned.
cfg_saddr_t *cfg_switch_host(const char *grpname) {
    cfg_saddr_t *cur = klivnxhst(grpname, nullptr);
    if (cur == nullptr) return nullptr;
    cfg_saddr_t key = *cur;
    host_from_addr(cur)->state = -1;
    set_state_everywhere(&key, -1);
    // The failed mark has to be set before this, or the search could pick the same host for its
    // state. A single host is still returned, through the wrap, and goes back to state 2.
    cfg_saddr_t *nx = cfg_next_host_wrap(grpname, cur);
    if (nx == nullptr) return nullptr;
    key = *nx;
    host_from_addr(nx)->state = 2;
    set_state_everywhere(&key, 2);
    return nx;
}

// ---- Accessors --------------------------------------------------------------------------------

const char *get_mon_ipaddr() { return get_cfgroot()->mon_ipaddr; }
const char *get_mon_service() { return get_cfgroot()->mon_service; }
int get_mon_poll() { return get_cfgroot()->poll; }
int klivgettmout() { return get_cfgroot()->tmout; }

const char *cfg_devent_grpname(const cfg_dev_t *dev) {
    if (cfg_group_t *g = group_holding(dev->name)) return g->name;
    // Follows the ring to its marked head, so the device must already be in some group's ring.
    const cfg_dev_t *p = dev;   // a group not linked in the root yet
    while (p->resv != CFG_HEAD_MARK) p = p->next;
    // The ring head is the devs member of its group, so stepping back by that offset gives the
    // group record.
    const cfg_group_t *g =
        reinterpret_cast<const cfg_group_t *>(reinterpret_cast<const char *>(p) - offsetof(cfg_group_t, devs));
    return g->name;
}

const char *cfg_dev_grpname(const char *devname) {
    cfg_dev_t *d = cfg_find_dev(devname);
    return d ? cfg_devent_grpname(d) : nullptr;
}

// Turns a name given as text into the name field of the record, which is the form the cfgdev_
// accessors need.
const char *cfg_dev_key(const char *devname) {
    cfg_dev_t *d = cfg_find_dev(devname);
    return d ? d->name : nullptr;
}

wire_cref cfg_dev_ldevlist(const char *devname) {
    cfg_dev_t *d = cfg_find_dev(devname);
    return d ? wire_cref(d->arraydata) : nullptr;
}

wire_cref cfgdev_ldevlist(const char *devname) { return cfgdev_from_name(devname)->arraydata; }
int cfgdev_get_unitid(const char *devname) { return cfgdev_from_name(devname)->unitid; }
int cfgdev_get_port(const char *devname) { return cfgdev_from_name(devname)->port; }
int cfgdev_get_targ(const char *devname) { return cfgdev_from_name(devname)->targ; }
int cfgdev_get_lun(const char *devname) { return cfgdev_from_name(devname)->lun; }
int cfgdev_get_mun(const char *devname) { return cfgdev_from_name(devname)->mun; }
int cfgdev_get_jnlflag(const char *devname) { return cfgdev_from_name(devname)->jnlflag; }
int cfgdev_get_jnlg(const char *devname) { return cfgdev_from_name(devname)->jnlg; }
int cfgdev_get_resv(const char *devname) { return cfgdev_from_name(devname)->resv; }

int cfgdev_get_info16b(const char *devname) {
    getldev_reply_t r;
    getldev_decode(cfgdev_from_name(devname)->arraydata, &r);
    return r.ldev_rsgid;
}

int cfgdev_in_uidchain(const char *devname) {
    const cfg_dev_t *d = cfgdev_from_name(devname);
    // Both links must be set for a device to count as chained; the first and last members link to
    // the head, not to null.
    return (d->uprev != nullptr && d->unext != nullptr) ? 64 : 0;
}

const char *cfg_grp_ldevgname(const char *grpname) { return cfggrp_from_name(grpname)->ldevg_name; }

int cfg_grp_ctqmattr(const char *grpname) {
    cfg_group_t *g = cfg_lookup_group(grpname);
    if (g == nullptr) return -1;
    // The variable counts by being present, whatever its value. With ctqm_mode 2 and spanflag 1
    // the result is 2, and 128 once the variable is set.
    if (getenv("KLIVM_CTQM_DISABLE") == nullptr && g->ctqm_mode != 0) return g->ctqm_mode;
    return g->spanflag ? 128 : 0;
}

int cfg_grp_ctqmmode(const char *grpname) {
    cfg_group_t *g = cfg_lookup_group(grpname);
    if (g == nullptr) return -1;
    return getenv("KLIVM_CTQM_DISABLE") ? 0 : g->ctqm_mode;
}

int cfg_grp_ctqmint(const char *grpname) {
    cfg_group_t *g = cfg_lookup_group(grpname);
    // The environment variable has no effect on the interval.
    return g ? g->ctqm_int : -1;
}

int cmddev_get_port(const char *devfile) {
    cmddev_ent_t *e = cmddev_find(devfile);
    // 255 is also what an entry holds until it is identified, so the result does not tell an
    // unknown file from an unidentified device.
    return e ? e->port : 255;
}

int cmddev_get_targ(const char *devfile) {
    cmddev_ent_t *e = cmddev_find(devfile);
    return e ? e->targ : 255;
}

int cmddev_get_lun(const char *devfile) {
    cmddev_ent_t *e = cmddev_find(devfile);
    return e ? e->lun : 255;
}

// Unlike the getters above, this and the next function take the name field of an entry, not a text
// to search for.
void cmddev_set_current(const char *devfile, int value) { cmddev_from_name(devfile)->current = value; }

// Writing through the pointer changes the entry. The layout depends on port, targ and lun staying
// adjacent in cmddev_ent_t, and the LUN bytes are in the machine's own order.
uint8_t *cmddev_addr_field(const char *devfile) { return &cmddev_from_name(devfile)->port; }

// ---- Configuration values ----------------------------------------------

namespace {
cfg_root_t *root() { return get_cfgroot(); }
}  // namespace

int get_enc_mode() { return root()->enc_mode[0]; }
int get_enc_mode2() { return root()->enc_mode[1]; }
int get_enc_mode3() { return root()->enc_mode[2]; }
const char *get_enc_cipher() { return root()->enc_cipher; }
int get_enc_srvauth() { return root()->enc_srvauth; }
int get_polling_cmd() { return root()->polling_cmd; }

int cfgdev_get_mukind(const char *devname) {
    // Null is accepted here and gives 0, unlike in the accessors that convert the pointer
    // directly.
    cfg_dev_t *d = devname ? cfgdev_from_name(devname) : nullptr;
    return d ? d->mukind : 0;
}

int cfgdev_get_info16a(const char *devname) {
    cfg_dev_t *d = devname ? cfgdev_from_name(devname) : nullptr;
    if (!d) return 0;
    getldev_reply_t r;
    getldev_decode(d->arraydata, &r);
    return r.slpr;
}

int cfg_dev_pathid(const char *devname) {
    cfg_dev_t *d = devname ? cfg_find_dev(devname) : nullptr;
    // 0 is also the path ID of a group for which none was set.
    return d ? cfg_devent_pathid(d) : 0;
}

int cfg_devent_pathid(const cfg_dev_t *dev) {
    const char *g = cfg_devent_grpname(dev);
    // The conversion is valid because cfg_devent_grpname returns the name field of the group
    // record, not a copy.
    cfg_group_t *grp = g ? cfggrp_from_name(g) : nullptr;
    return grp ? grp->pathid : 0;
}

cfg_saddr_t *cfg_next_allowaddr(const cfg_saddr_t *addr) {
    // The address must be one this function returned: it is stepped back to its entry without a
    // search, so an equal address held elsewhere does not work.
    cfg_allow_t *head = &root()->allows;
    cfg_allow_t *e;
    if (!addr) {
        e = head->next;
    } else {
        auto *cur = reinterpret_cast<cfg_allow_t *>(
            reinterpret_cast<char *>(const_cast<cfg_saddr_t *>(addr)) - offsetof(cfg_allow_t, addr));
        e = cur->next;
    }
    return (e && e != head) ? &e->addr : nullptr;
}

int cfg_startup_discovery() { return g_discovery; }
// Kept outside the root, so cfg_root_init does not reset it; whoever sets it has to clear it
// again.
void cfg_set_startup_discovery(int on) { g_discovery = on; }
