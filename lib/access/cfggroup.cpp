// The group and peer sections of the configuration file: KLIVM_DEV,
// KLIVM_LDEV, KLIVM_LDEVG, KLIVM_INST, KLIVM_INSTP, KLIVM_ALLOW_INST and
// KLIVM_CTQM.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "access/cfgfile.h"
#include "access/cfgsect.h"
#include "access/klivmcfg.h"
#include "access/portname.h"
#include "platform/klivdg.h"

namespace cfgsect {

namespace {

// The KLIVM_DEV, KLIVM_LDEV and KLIVM_LDEVG parsers refuse with this wording; the peer and
// KLIVM_CTQM parsers use the one below. refuse() formats either text with a single argument, the
// line number.
const char kReservedGroup[] =
    "ERROR: A reserved string is used as groupname, or extra character(s) exist(s) behind a reserved string.: "
    "line %d";
const char kReservedGroupPeer[] =
    "ERROR: Reserved string is used as groupname, or extra character(s) exist(s) behind reserved string.: line %d";
const char kNoMemory[] = "ERROR: Not enough memory to read config data: line %d";

// Names of the main ring's devices, so that the duplicate test of a large
// file stays linear; filled from the ring when a read starts. The names are
// the devices' own (a device keeps its place until it is freed, and the
// table is refilled before it is used again), held in one open-addressed
// array: a look-up is a hash and, mostly, one probe.
class name_set {
public:
    // The slot count must stay a power of two, because the probes wrap with slots_.size() - 1 as a
    // bit mask. It starts at 64 and grow() only doubles it.
    void clear() {
        slots_.assign(64, slot_t{});
        count_ = 0;
    }
    bool contains(const char *name) const {
        // Before the first clear() or insert() there are no slots, and size() - 1 would wrap
        // around into a mask over an empty array.
        if (slots_.empty()) return false;
        const std::string_view key(name);
        const size_t h = std::hash<std::string_view>{}(key);
        for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            const slot_t &s = slots_[i];
            // A free slot proves the name absent: names are never removed one by one, so no gap
            // can open in the middle of a probe run.
            if (s.name == nullptr) return false;
            if (s.hash == h && key == s.name) return true;
        }
    }
    void insert(const char *name) {
        if (slots_.empty()) clear();
        // Growing first keeps at least half of the slots free, which is what ends the probe loops.
        // With 64 slots the 32nd name still fits (64 > 64 is false); an insert with 32 names held
        // sees 66 > 64 and doubles the table to 128.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const size_t h = std::hash<std::string_view>{}(std::string_view(name));
        // A name that is already present adds nothing, so count_ stays equal to the number of
        // occupied slots.
        if (place(h, name)) count_++;
    }

private:
    // A null name marks a free slot. The full hash is kept so that most mismatches need no string
    // comparison and grow() need not hash the names again.
    struct slot_t {
        size_t hash = 0;
        const char *name = nullptr;
    };
    // Linear probing from the hash's home slot. The caller must leave at least one free slot, or a
    // new name would loop for ever. On a duplicate the earlier pointer stays in place and the
    // result is false.
    bool place(size_t h, const char *name) {
        for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            slot_t &s = slots_[i];
            if (s.name == nullptr) {
                s = slot_t{h, name};
                return true;
            }
            if (s.hash == h && strcmp(s.name, name) == 0) return false;
        }
    }
    void grow() {
        std::vector<slot_t> old(slots_.size() * 2);
        // After the swap, slots_ is the empty table of double size and old holds the former slots.
        // Each name has to be placed anew, because the wider mask can give it another home slot;
        // count_ does not change.
        old.swap(slots_);
        for (const slot_t &s : old)
            if (s.name) place(s.hash, s.name);
    }
    std::vector<slot_t> slots_;
    size_t count_ = 0;
};
// Shared by parse_dev and parse_ldev, so a device name is unique across both sections and all
// groups, not just within its own group.
name_set g_devnames;

bool dev_known(const char *name) { return g_devnames.contains(name); }

// The largest target ID and LUN by the Fibre address conversion table.
int tid_max(int t) {
    // A table number outside 1 to 4, 0 included, gets the same limit as table 3. A negative number
    // does not come this far from parse_dev, since fctbl() turns it into 1, whose limit is 125.
    switch (t) {
    case 1: return 125;
    case 2: return 30;
    case 3: return 15;
    case 4: return 511;
    default: return 15;
    }
}

// Limits are inclusive: parse_dev refuses only what lies above them, so table 4 takes target 511
// with LUN 7, and the other tables take LUN 4095.
int lun_max(int t) { return t == 4 ? 7 : 4095; }

// Optional MU# field; absent gives MU# 0 of kind 0. false after a refusal.
bool parse_mu(const char *&p, const char *sec, const char *line, int *status, int *mun, int *kind) {
    *mun = 0;
    *kind = 0;
    // Kind 0 keeps a missing field apart from a written one: no field gives MU# 0 of kind 0, "0"
    // gives 0 of kind 1, and "h0" gives 0 of kind 2.
    if (at_end(p)) return true;
    const char *q = skip_white(p), *end;
    bool jx = *q == 'h';   // h<n>: a journal MU#
    const char *r = jx ? q + 1 : q;
    const char *what = jx ? "JX-MUN" : "MUNO";
    long v = cfg_number(r, &end);
    // cfg_number does not skip white space, so a lone "h" and "h 1" both end here, as does a field
    // that starts with no number.
    if (end == r) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: No Numeric %s exists in %s: line %d", what, sec, line_no());
        return false;
    }
    // Catches characters glued to the number, such as "1x", which would otherwise pass as 1.
    if (!ends_cleanly(end)) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: No Number in MUN exists in %s: line %d", sec, line_no());
        return false;
    }
    if (v < 0 || v > 63) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: A value which is not within the limits of %s exists in %s: line %d",
               what, sec, line_no());
        return false;
    }
    *mun = static_cast<int>(v);
    *kind = jx ? 2 : 1;
    // The caller's position moves only on success; after a refusal it still stands before the
    // field.
    p = end;
    return true;
}

// Serial#[:JNL#] word of KLIVM_LDEV and KLIVM_LDEVG. false after a refusal.
bool parse_serial(const char *word, const char *sec, const char *line, int *status, int *serial, int *jflag,
                  int *jnl) {
    const char *end;
    long v = cfg_number(word, &end);
    // Nothing numeric at the start of the word. The three outputs are not written on this path, so
    // callers must leave on false.
    if (end == word) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: Wrong Serial#(%s) exists in %s: line %d", word, sec, line_no());
        return false;
    }
    *serial = static_cast<int>(v);
    *jflag = 0;
    *jnl = 0;
    // "1234:5" gives serial 1234, jflag 1 and JNL# 5. The flag is needed because a written JNL# 0
    // would otherwise look like a word with no JNL# part.
    if (*end == ':') {
        const char *r = end + 1, *e2;
        long j = cfg_number(r, &e2);
        if (e2 == r) {
            refuse(status, CFG_ST_BADLINE, line, "ERROR: No Numeric JNL# exists in %s: line %d", sec, line_no());
            return false;
        }
        // Both ends are allowed, so 0 and 255 pass and 256 is refused.
        if (j < 0 || j > 255) {
            refuse(status, CFG_ST_BADLINE, line,
                   "ERROR: A value which is not within the limits of JNL# exists in %s: line %d", sec, line_no());
            return false;
        }
        if (!ends_cleanly(e2)) {
            refuse(status, CFG_ST_BADLINE, line, "ERROR: No Number in JNL# exists in %s: line %d", sec, line_no());
            return false;
        }
        *jflag = 1;
        *jnl = static_cast<int>(j);
    }
    return true;
}

// LDEV word: CU:LDEV in hexadecimal, or a plain number. false after a refusal.
bool parse_ldev_word(const char *word, const char *line, int *status, int *ldev) {
    char *e = nullptr;
    // The hexadecimal reading counts only if a colon stops it. "01:2A" has one; "298" has none, so
    // cu is dropped and the word is read again below as a plain number.
    long cu = strtol(word, &e, 16);
    if (e != word && *e == ':') {
        const char *r = e + 1;
        char *e2 = nullptr;
        long lv = strtol(r, &e2, 16);
        // The isxdigit test is needed because strtol would itself accept a sign or leading blanks
        // after the colon. "1:-5" is therefore refused as badly formed and not as out of range.
        if (e2 == r || *e2 != 0 || !isxdigit(static_cast<unsigned char>(*r))) {
            refuse(status, CFG_ST_BADLINE, line, "ERROR: A bad CUID:LDEV#(%s) exists in KLIVM_LDEV: line %d", word,
                   line_no());
            return false;
        }
        // With CU at most 254 and LDEV at most 255, the largest result is 254 * 256 + 255 = 65279,
        // the same limit the plain form has below. For "01:2A" the result is 1 * 256 + 42 = 298.
        if (cu < 0 || cu > 254) {
            refuse(status, CFG_ST_BADLINE, line,
                   "ERROR: A value of CUID(%s) is not within a limit of CU:LDEV format in KLIVM_LDEV: line %d", word,
                   line_no());
            return false;
        }
        if (lv < 0 || lv > 255) {
            refuse(status, CFG_ST_BADLINE, line,
                   "ERROR: A value of LDEV#(%s) is not within a limit of CU:LDEV format in KLIVM_LDEV: line %d", word,
                   line_no());
            return false;
        }
        *ldev = static_cast<int>(cu * 256 + lv);
        return true;
    }
    const char *end;
    long v = cfg_number(word, &end);
    // The whole word must be used up. "2A" without a colon is refused, as cfg_number stops at the
    // A, while "0x12A" is accepted and gives 298.
    if (end == word || *end != 0) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: Bad LDEV#(%s)  exists in KLIVM_LDEV: line %d", word, line_no());
        return false;
    }
    if (v < 0 || v > 65279) {
        refuse(status, CFG_ST_BADLINE, line,
               "ERROR: A value which is not within the limits of LDEV# exists in KLIVM_LDEV:%d,MAX%d: line %d",
               static_cast<int>(v), 65279, line_no());
        return false;
    }
    *ldev = static_cast<int>(v);
    return true;
}

// A number field that must be present and end cleanly (target ID, LUN).
enum { NUM_OK, NUM_MISSING, NUM_BAD };
// Gives the outcome as a code and logs nothing, so that the caller can word its own message for a
// missing and for a malformed field. p moves past the field only with NUM_OK; with NUM_BAD, *v may
// hold a partial number that must not be used.
int number_field(const char *&p, long *v) {
    if (at_end(p)) return NUM_MISSING;
    const char *q = skip_white(p), *end;
    *v = cfg_number(q, &end);
    if (end == q || !ends_cleanly(end)) return NUM_BAD;
    p = end;
    return NUM_OK;
}

// The entry starts zeroed, so each parser sets only the fields its section supplies. It belongs to
// the caller until cfg_add_dev returns 0; null means no memory.
cfg_dev_t *new_dev(const char *name) {
    auto *d = static_cast<cfg_dev_t *>(calloc(1, sizeof(cfg_dev_t)));
    if (d) snprintf(d->name, sizeof d->name, "%s", name);
    return d;
}

}  // namespace

void devnames_reset() {
    // Emptying comes first because the old slots point into devices that may have been freed since
    // the last read.
    g_devnames.clear();
    cfg_root_t *root = get_cfgroot();
    // Both rings are circular with the head embedded in the owner: root->groups and g->devs are
    // markers, not entries, and reaching the head again ends the walk.
    for (cfg_group_t *g = root->groups.next; g != &root->groups; g = g->next)
        for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next) g_devnames.insert(d->name);
}

// Takes the fields strictly left to right: group, device, port, target ID, LUN and an optional
// MU#. The device is allocated only after every field and the duplicate test have passed, so those
// refusals have nothing to free and leave the groups as they were.
void parse_dev(const char *line, int *status) {
    char grp[kGroupMax + 1], dev[kNameMax + 1], port[kNameMax + 1];
    const char *p = line;
    // The result needs no test: on a blank line grp becomes empty and the missing device name
    // below refuses the line.
    next_word(p, grp, kGroupMax);
    // refuse() returns nothing, so returning its call logs the message, sets the status and leaves
    // the parser in one statement.
    if (cfg_is_reserved(grp)) return refuse(status, CFG_ST_BADLINE, line, kReservedGroup, line_no());
    if (!next_word(p, dev, kNameMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No devicename line exists in KLIVM_DEV: line %d",
                      line_no());
    if (!next_word(p, port, kNameMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No port number line exists in KLIVM_DEV: line %d",
                      line_no());
    int pn = portname_to_no(port);
    if (pn < 0)
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: Wrong port number(%s) exists in KLIVM_DEV: line %d",
                      port, line_no());
    // Digits from the sixth character of the port word on give the unit: "CL1-A12" gives 12, and
    // "CL1-A" gives 0. The length is tested first because port[5] lies beyond the terminator of a
    // shorter word.
    int unit = (strlen(port) > 5 && isdigit(static_cast<unsigned char>(port[5]))) ? dec_int(port + 5) : 0;
    // The host group is the part of the port number above 10000, so 2559999 still means group 255
    // and 2560000 is the first value refused.
    if (pn / 10000 >= 256)
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: Hostgroup is invalid.: line %d", line_no());

    // Read once per line, so that target ID and LUN are both checked, and reported, against the
    // same table.
    int t = fctbl();
    long tid = 0, lun = 0;
    // NUM_OK has no case: it drops out of the switch with tid set and p standing behind the field,
    // ready for the LUN.
    switch (number_field(p, &tid)) {
    case NUM_MISSING:
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No target ID line exists in KLIVM_DEV: line %d",
                      line_no());
    case NUM_BAD:
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No Number in TID exists in KLIVM_DEV: line %d",
                      line_no());
    }
    if (tid < 0 || tid > tid_max(t))
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR: A value which is not within the limits of TID exists in KLIVM_DEV:%d,MAX%d: line %d",
                      static_cast<int>(tid), tid_max(t), line_no());
    switch (number_field(p, &lun)) {
    case NUM_MISSING:
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No LUN line exists in KLIVM_DEV: line %d", line_no());
    case NUM_BAD:
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No Number in LUN exists in KLIVM_DEV: line %d",
                      line_no());
    }
    if (lun < 0 || lun > lun_max(t))
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR: A value which is not within the limits of LUN exists in KLIVM_DEV:%d,MAX%d: line %d",
                      static_cast<int>(lun), lun_max(t), line_no());
    int mun, kind;
    // parse_mu has already logged the refusal and set the status, so a bare return is enough; a
    // second refuse() would report the line twice.
    if (!parse_mu(p, "KLIVM_DEV", line, status, &mun, &kind)) return;
    // The table holds the devices present when devnames_reset() ran and those added since, so this
    // also catches a name repeated within the file.
    if (dev_known(dev))
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR: A bad devicename or groupname exists in KLIVM_DEV : %s : %s: line %d", dev, grp,
                      line_no());
    cfg_dev_t *d = new_dev(dev);
    if (d == nullptr) return refuse(status, CFG_ST_NOMEM, line, kNoMemory, line_no());
    d->port = pn;
    d->targ = static_cast<int32_t>(tid);
    d->lun = static_cast<int32_t>(lun);
    d->mun = mun;
    d->mukind = kind;
    // An entry of this section has a port and no serial number. parse_ldev does the reverse: it
    // stores the serial and sets unitid to -1.
    d->serial = -1;
    d->unitid = unit;
    d->cfg_line = line_no();
    // On a nonzero result the device was not taken over and is freed here; on 0 it belongs to the
    // group and must not be freed.
    if (cfg_add_dev(grp, d, status) != 0) {
        free(d);
        return refuse(status, CFG_ST_NOMEM, line, kNoMemory, line_no());
    }
    // Must follow the successful add, and must pass d->name rather than dev: the table keeps the
    // pointer, and the local buffer is gone when this function returns.
    g_devnames.insert(d->name);
}

// Follows the same pattern as parse_dev, but identifies the device by serial and LDEV number
// instead of port, target and LUN. Allocation again comes after the last check.
void parse_ldev(const char *line, int *status) {
    char grp[kGroupMax + 1], dev[kNameMax + 1], ser[kNameMax + 1], ldw[kNameMax + 1];
    const char *p = line;
    next_word(p, grp, kGroupMax);
    if (cfg_is_reserved(grp)) return refuse(status, CFG_ST_BADLINE, line, kReservedGroup, line_no());
    if (!next_word(p, dev, kNameMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No devicename line exists in KLIVM_LDEV: line %d",
                      line_no());
    if (!next_word(p, ser, kNameMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No Serial# line exists in KLIVM_LDEV: line %d",
                      line_no());
    int serial, jflag, jnl;
    // ser is a single word, so a JNL# must be joined to the serial by the colon with no blank
    // between them.
    if (!parse_serial(ser, "KLIVM_LDEV", line, status, &serial, &jflag, &jnl)) return;
    if (!next_word(p, ldw, kNameMax))
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR: No CUID:LDEV# or LDEV# exists in the line of KLIVM_LDEV: line %d", line_no());
    int ldev;
    if (!parse_ldev_word(ldw, line, status, &ldev)) return;
    int mun, kind;
    if (!parse_mu(p, "KLIVM_LDEV", line, status, &mun, &kind)) return;
    // Same table as in parse_dev: a name already given in a KLIVM_DEV line is refused here too,
    // even for another group.
    if (dev_known(dev))
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR: A bad devicename or groupname exists in KLIVM_LDEV : %s : %s: line %d", dev, grp,
                      line_no());
    cfg_dev_t *d = new_dev(dev);
    if (d == nullptr) return refuse(status, CFG_ST_NOMEM, line, kNoMemory, line_no());
    d->serial = serial;
    d->ldev = ldev;
    d->jnlflag = jflag;
    d->jnlg = jnl;
    d->mun = mun;
    d->mukind = kind;
    d->unitid = -1;
    if (cfg_add_dev(grp, d, status) != 0) {
        free(d);
        return refuse(status, CFG_ST_NOMEM, line, kNoMemory, line_no());
    }
    // As in parse_dev, the name is entered only once the group owns the device, and by the
    // device's own copy.
    g_devnames.insert(d->name);
}

// Adds a reference to a local group instead of a device, so the device name table is neither asked
// nor filled; whether the entry is accepted is left to cfg_add_ldevg.
void parse_ldevg(const char *line, int *status) {
    char grp[kGroupMax + 1], lgrp[kNameMax + 1], ser[kNameMax + 1];
    const char *p = line;
    next_word(p, grp, kGroupMax);
    if (cfg_is_reserved(grp)) return refuse(status, CFG_ST_BADLINE, line, kReservedGroup, line_no());
    if (!next_word(p, lgrp, kNameMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No localgroupname line exists in KLIVM_LDEVG: line %d",
                      line_no());
    if (!next_word(p, ser, kNameMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No Serial# line exists in KLIVM_LDEVG: line %d",
                      line_no());
    int serial, jflag, jnl;
    if (!parse_serial(ser, "KLIVM_LDEVG", line, status, &serial, &jflag, &jnl)) return;
    int mun, kind;
    if (!parse_mu(p, "KLIVM_LDEVG", line, status, &mun, &kind)) return;
    auto *e = static_cast<cfg_ldevg_t *>(calloc(1, sizeof(cfg_ldevg_t)));
    if (e != nullptr) {
        snprintf(e->name, sizeof e->name, "%s", lgrp);
        e->serial = serial;
        e->mun = mun;
        e->mukind = kind;
        e->jnlflag = jflag;
        e->jnlg = jnl;
    }
    // Lack of memory and a refusal by cfg_add_ldevg share one branch. That works because free()
    // accepts null, and because the test for null comes first and keeps cfg_add_ldevg from being
    // called without an entry.
    if (e == nullptr || cfg_add_ldevg(grp, e, status) != 0) {
        free(e);
        refuse(status, CFG_ST_NOMEM, line,
               "SKIP THIS LINE: A bad localgrpname or groupname exists in KLIVM_LDEVG : %s : %s: line %d", lgrp, grp,
               line_no());
    }
}

// Serves both peer sections: with_path is what lets a line carry a path ID behind the service
// name. The group name, address and service are required either way.
void parse_inst(const char *line, int *status, bool with_path) {
    char grp[kGroupMax + 1], addr[kAddrMax + 1], serv[kServMax + 1];
    const char *p = line;
    next_word(p, grp, kGroupMax);
    if (cfg_is_reserved(grp)) return refuse(status, CFG_ST_BADLINE, line, kReservedGroupPeer, line_no());
    if (!next_word(p, addr, kAddrMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No ipaddr line exists in KLIVM_INST:line %d", line_no());
    if (!next_word(p, serv, kServMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No servicename line exists in KLIVM_INST: line %d",
                      line_no());
    cfg_saddr_t sa;
    // The false argument turns off the special words NONE and NONE6, so a peer needs a real
    // address. ADDR_OK has no case and goes on below.
    switch (resolve_addr(addr, serv, false, &sa)) {
    case ADDR_BAD_DOTTED:
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR: A wrong ipaddr or servicename line exists in KLIVM_INST: line %d", line_no());
    case ADDR_BAD:
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR:A wrong ipaddr or servicename line exists in KLIVM_INST: line %d", line_no());
    }
    int pathid = 0;
    // A '#' behind the service name counts as the start of a remark, so the path ID is then taken
    // as absent and stays 0.
    if (with_path && !at_end(p) && *skip_white(p) != '#') {
        const char *q = skip_white(p), *end;
        long v = cfg_number(q, &end);
        // 0 is what an absent path ID is stored as, so a written 0 is refused; the accepted range
        // is 1 to 255.
        if (end == q || v == 0)
            return refuse(status, CFG_ST_BADLINE, line, "ERROR: 0 or No Numeric PATH ID exists in KLIVM_INST: line %d",
                          line_no());
        if (v < 0 || v > 255)
            return refuse(status, CFG_ST_BADLINE, line,
                          "ERROR: A value which is not within the limits of PATH ID exists in KLIVM_INST: line %d",
                          line_no());
        pathid = static_cast<int>(v);
        if (dg_tracing())
            dg_trace(5, 510, 511, "[KLIVM_INSTP] line[%d] grp = %s PATHID = %d are registerd.\n", line_no(), grp,
                     pathid);
    }
    // Also reached without a path ID, in which case the group is given 0.
    if (cfg_set_pathid(grp, pathid, status) != 0)
        return refuse(status, CFG_ST_NOMEM, line, "not enough memory: line %d", line_no());
    // resolve_addr can succeed with port 0: a service of "70000" is a number but names no port,
    // and it is stopped here.
    if (sa.port == 0)
        return refuse_raw(status, CFG_ST_BADLINE, line, "ERROR:klivmcfgcre[Can't set to sin_port from %s]: line %d",
                          serv, line_no());
    if (addr_is_zero(&sa))
        return refuse_raw(status, CFG_ST_BADLINE, line, "ERROR:klivmcfgcre[Can't set to sin_addr from %s]: line %d",
                          addr, line_no());
    // addr_text and port_text each return a static buffer of their own, which is why both can be
    // used in one call.
    log_printf("grpname:[%s] ipaddr:[%s] port:[%s] are registered.\n", grp, addr_text(&sa), port_text(sa.port));
    auto *h = static_cast<cfg_rhost_t *>(calloc(1, sizeof(cfg_rhost_t)));
    if (h == nullptr) return refuse(status, CFG_ST_NOMEM, line, "not enough memory: line %d", line_no());
    h->addr = sa;
    // The texts are kept as written in the file beside the resolved address, so a host or service
    // name is not lost.
    snprintf(h->addr_text, sizeof h->addr_text, "%s", addr);
    snprintf(h->serv_text, sizeof h->serv_text, "%s", serv);
    // The entry passes to the group only when this returns 0; otherwise it is still owned here and
    // freed.
    if (cfg_add_rhost(grp, h, status) != 0) {
        free(h);
        refuse(status, CFG_ST_NOMEM, line, "not enough memory: line %d", line_no());
    }
}

// These lines belong to no group, so the first word is the address and no reserved-word test is
// made. The address and service go through the same checks as in parse_inst, with the section
// named in the messages.
void parse_allow(const char *line, int *status) {
    char addr[kAddrMax + 1], serv[kServMax + 1];
    const char *p = line;
    next_word(p, addr, kAddrMax);
    if (!next_word(p, serv, kServMax))
        return refuse(status, CFG_ST_BADLINE, line, "ERROR: No servicename line exists in KLIVM_ALLOW_INST: line %d",
                      line_no());
    cfg_saddr_t sa;
    switch (resolve_addr(addr, serv, false, &sa)) {
    case ADDR_BAD_DOTTED:
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR: A wrong ipaddr or servicename line exists in KLIVM_ALLOW_INST: line %d", line_no());
    case ADDR_BAD:
        return refuse(status, CFG_ST_BADLINE, line,
                      "ERROR:A wrong ipaddr or servicename line exists in KLIVM_ALLOW_INST: line %d", line_no());
    }
    // Stops a numeric service outside 1 to 65535, which resolve_addr hands back as port 0 with
    // ADDR_OK.
    if (sa.port == 0)
        return refuse_raw(status, CFG_ST_BADLINE, line,
                          "ERROR:klivmcfgcre[Can't set to sin_port from %s]: line %d in KLIVM_ALLOW_INST", serv,
                          line_no());
    if (addr_is_zero(&sa))
        return refuse_raw(status, CFG_ST_BADLINE, line,
                          "ERROR:klivmcfgcre[Can't set to sin_addr from %s]: line %d in KLIVM_ALLOW_INST", addr,
                          line_no());
    log_printf("ipaddr:[%s],port:[%s] is allowed.\n", addr_text(&sa), port_text(sa.port));
    auto *a = static_cast<cfg_allow_t *>(calloc(1, sizeof(cfg_allow_t)));
    if (a == nullptr)
        return refuse(status, CFG_ST_NOMEM, line,
                      "ERROR: Not enough memory to read config data: line %d in KLIVM_ALLOW_INST", line_no());
    a->addr = sa;
    snprintf(a->addr_text, sizeof a->addr_text, "%s", addr);
    snprintf(a->serv_text, sizeof a->serv_text, "%s", serv);
    // No result comes back to test, so unlike the peer path there is no branch that frees the
    // entry.
    cfg_add_allow(a);
}

void parse_ctqm(const char *line, int *status) {
    char grp[kGroupMax + 1], mode[kLongWordMax + 1];
    const char *p = line;
    next_word(p, grp, kGroupMax);
    if (cfg_is_reserved(grp)) return refuse(status, CFG_ST_BADLINE, line, kReservedGroupPeer, line_no());
    // Defaults for a line that names only the group: interval -1 and mode 2. "300" after the group
    // gives 300 and mode 2; "300 run" gives 300 and mode 1.
    long interval = -1;
    int m = 2;
    if (!at_end(p)) {
        const char *q = skip_white(p), *end;
        interval = cfg_number(q, &end);
        if (end == q || !ends_cleanly(end))
            return refuse(status, CFG_ST_BADLINE, line, "ERROR: A bad interval-value exists in KLIVM_CTQM: line %d",
                          line_no());
        // The mode is looked for only behind a valid interval, so it cannot be given alone: "run"
        // in the second place is refused as a bad interval.
        p = end;
        if (next_word(p, mode, kLongWordMax)) {
            // The comparison is exact and case-sensitive; "RUN" is refused.
            if (strcmp(mode, "run") == 0)
                m = 1;
            else if (strcmp(mode, "freeze/run") == 0)
                m = 2;
            else
                return refuse(status, CFG_ST_BADLINE, line, "ERROR: Invalid mode value exists in KLIVM_CTQM: line %d",
                              line_no());
        }
    }
    // The group is fetched last, so a line refused above changes no setting. A later line for the
    // same group overwrites both values.
    cfg_group_t *g = cfg_get_group(grp, status);
    if (g == nullptr) return refuse(status, CFG_ST_NOMEM, line, kNoMemory, line_no());
    g->ctqm_int = static_cast<int32_t>(interval);
    g->ctqm_mode = m;
    if (dg_tracing())
        dg_trace(5, 510, 511, "[KLIVM_CTQM] grp = %s interval = %d mode = %s are registered.\n", g->name,
                 g->ctqm_int, g->ctqm_mode == 2 ? "DEFAULT(freeze/run)" : "RUN");
}

}  // namespace cfgsect
