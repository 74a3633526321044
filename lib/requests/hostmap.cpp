// Host device mapping and the LDEV-to-LUN search (see hostmap.h).
#include "requests/hostmap.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "access/getldev.h"
#include "access/klivpprc.h"
#include "access/portname.h"
#include "access/usrauth.h"
#include "driver/ctlmain.h"
#include "manager/dgctl.h"
#include "manager/rdevt.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/dbgpkg.h"
#include "platform/hdinq.h"
#include "platform/inquiry.h"
#include "platform/klivdg.h"
#include "requests/pairqry.h"
#include "requests/pairrec.h"

namespace {

// Turns a host disk or inquiry line into an array serial, LDEV and port, then finds the target and
// LUN where that port presents the LDEV. The fill functions write a devrec_t from an inquiry
// record and a unit lookup; fill_dev_by_disk also sets the scan bounds and runs the search. Both
// search entry points end in scan, which looks in a per-unit cache first and then sends one
// GETLDEV request per address, adding the volumes it accepts. The cache and several work buffers
// are static, so calls must not overlap.
const char INQ_TAG[] = "INQARR:";
constexpr int LDEV_MAX = 65279;
constexpr int PORT_SLOTS = 256;

int fctbl_now() {
    int t = dg_get_fctbl();
    return t < 0 ? 1 : t;
}

// The target ID that a loop address converts to in the table, FC_NO_TARGET when none.
int fc_target(int table, int alpa) {
    if (table < 0 || table >= FC_TABLES) return FC_NO_TARGET;
    return fc_alpa_table.t[table][alpa & 0xFF].t;
}

// Marks the host group valid whenever the inquiry reported one, but puts it in the name only for
// callers that set DEVREC_HGFORM: port CL1-A with group 5 becomes "CL1-A-5", otherwise it stays
// "CL1-A".
void set_port(devrec_t *rec, const inqinfo_t *r, char *name, size_t room) {
    snprintf(name, room, "%s", r->port);
    if (r->hg_valid) {
        rec->flags |= DEVREC_HGRP;
        rec->hgrp = r->host_group;
        if (rec->flags & DEVREC_HGFORM) snprintf(name, room, "%s-%d", r->port, r->host_group);
    }
}

// A decimal check value with an optional sign; false for anything else.
bool check_value(const char *s, int *v) {
    // At most four digits are accepted after the sign, so atoi cannot overflow; the caller narrows
    // the range further.
    const char *p = s;
    bool neg = *p == '-';
    if (neg) p++;
    if (!*p || strlen(p) > 4 || strspn(p, "0123456789") != strlen(p)) return false;
    *v = neg ? -atoi(p) : atoi(p);
    return true;
}

// ---- the LUN cache ----

// The volumes met on a unit's ports, and per port the address the next scan
// starts at: the target and LUN after the last one read, so that no address
// of a port is read twice (every volume met is in the list already).
struct lun_unit_t {
    int unit_no;
    int next_target[PORT_SLOTS];
    int next_lun[PORT_SLOTS];
    std::deque<lunent_t> ents;   // elements stay where they are as the list grows
};

// Records are held by pointer, so a lun_unit_t stays at its address when the vector grows.
std::vector<std::unique_ptr<lun_unit_t>> &lun_cache() {
    static std::vector<std::unique_ptr<lun_unit_t>> c;
    return c;
}

lun_unit_t *unit_rec(int unit) {
    for (auto &u : lun_cache())
        if (u->unit_no == unit) return u.get();
    // The parentheses zero the record, so the first scan of each port starts at target 0, LUN 0.
    auto *u = new (std::nothrow) lun_unit_t();
    if (!u) return nullptr;
    u->unit_no = unit;
    lun_cache().emplace_back(u);
    return u;
}

int scan(const char *prog, devrec_t *rec, bool hg) {
    lun_unit_t *u;
    try {
        u = unit_rec(rec->unit_no);
    } catch (const std::bad_alloc &) {
        return EX_ENOMEM;
    }
    if (!u) return EX_ENOMEM;
    const int p = rec->port_no;
    const bool want_hg = rec->flags & DEVREC_HGRP;
    // A cached volume answers without any request. The host group is compared only when
    // DEVREC_HGRP is set; otherwise the first entry with this LDEV on the port wins.
    for (lunent_t &e : u->ents)
        if (e.ldev == rec->ldev && e.port == p && (!want_hg || e.hg_word == rec->hgrp)) {
            rec->lun_ent = &e;
            return 0;
        }
    // Plain port numbers index next_target and next_lun, so one outside 0..255 must stop here; it
    // is reported as "no mapping", not as an error. Host-group scans never touch those arrays.
    if (!hg && (p < 0 || p >= PORT_SLOTS)) {
        rec->lun_ent = nullptr;
        return 0;
    }
    const int table = fctbl_now();
    const bool check_rsg = evt_rsrc_checked() && rec->auth;
    static pairvol_t pv;
    int t = 0, first_lun = 0;
    // With a known target the scan starts there, and takes up the stored LUN only if the last scan
    // of the port stopped on that same target. Without one it continues from the stored position.
    // A host-group scan keeps no position and begins at LUN 0.
    if (rec->flags & DEVREC_TARGET) {
        t = rec->target;
        if (!hg && t == u->next_target[p]) first_lun = u->next_lun[p];
    } else if (!hg) {
        t = u->next_target[p];
        first_lun = u->next_lun[p];
    }
    auto resume = [&](int at, int lun) {
        if (hg) return;
        u->next_target[p] = at;
        u->next_lun[p] = lun;
    };
    // Both limits are read again on every pass because devrec_scan_bounds may change them inside
    // the loop. Only the first target starts at a stored LUN.
    for (; t <= rec->max_target; t++, first_lun = 0) {
        for (int l = first_lun; l <= rec->max_lun; l++) {
            memset(&pv, 0, sizeof pv);
            pv.tag = rec->vseqno;
            int rc = req_getldev_scan(&pv, p, t, l, 0, 0, rec->unit_no, prog);
            if (rc < 0) {
                // The failed address itself is stored, so the next search asks for it again
                // instead of skipping it.
                resume(t, l);
                return rc;
            }
            uint8_t blk[512] = {};
            pv.l_ldev_blk.store(blk);
            getldev_reply_t g;
            getldev_decode(blk, &g);
            // A key of 0 marks the replies that may reset the bounds. Normally that is LUN 0 of
            // each target; when the loop address has no target in the table, l + 8 * t limits it
            // to target 0, LUN 0 (target 2, LUN 0 gives 16).
            int key = (table != FC_NO_CONVERSION && g.alpa != 0 && g.alpa != 255 && fc_target(table, g.alpa) == FC_NO_TARGET)
                          ? l + 8 * t
                          : l;
            if ((key & 0xFFFF) == 0 && g.nlu != 0) devrec_scan_bounds(rec, g.alpa, g.nlu, table);
            // Both the port's resource group and the LDEV's must be permitted; otherwise the
            // volume is neither cached nor returned.
            if (check_rsg && (!rsg_permitted(rec->auth, rec->unit_no, hg ? g.hgport_rsgid : g.port_rsgid) ||
                              !rsg_permitted(rec->auth, rec->unit_no, g.ldev_rsgid)))
                continue;
            if (g.ldev_count < 1 || g.ldev_count > LDEV_MAX) continue;
            try {
                u->ents.push_back(lunent_t{p, t, l, g.first_ldev, g.hostgroup});
            } catch (const std::bad_alloc &) {
                resume(t, l);
                return EX_ENOMEM;
            }
            lunent_t &e = u->ents.back();
            if (e.ldev == rec->ldev && (!want_hg || e.hg_word == rec->hgrp)) {
                rec->lun_ent = &e;
                // l + 1 may lie past max_lun; the next scan then runs no LUN of this target and
                // moves on to the next one.
                resume(t, l + 1);
                return 0;
            }
        }
    }
    rec->lun_ent = nullptr;
    // t is now past the last target, so a later search without a known target sends no request
    // unless max_target has grown.
    resume(t, 0);
    return 0;
}

}  // namespace

void devrec_scan_bounds(devrec_t *rec, int alpa, int n, int table) {
    if (alpa == 0) {
        rec->max_target = 15;
        rec->max_lun = 7;
        return;
    }
    switch (table) {
    case 1: rec->max_target = 125; break;
    case 2: rec->max_target = 30; break;
    case 3: rec->max_target = 0; break;
    // Rounds up to whole targets of 8 LUNs, as an inclusive limit: 20 LUs give 2 (targets 0 to 2),
    // 16 give 1.
    case 4: rec->max_target = n % 8 ? n / 8 : n / 8 - 1; break;
    default: rec->max_target = 15; break;
    }
    rec->max_lun = table == 4 ? 7 : n - 1;
}

bool rsg_permitted(const usr_auth_t *auth, int unit, int g) {
    const usr_auth_t &a = auth[unit];
    // Serial 0 means the unit has no login record, so the bitmap is not consulted.
    if (a.serial == 0) return g < 1 || g > 1023;
    if (g < 0 || g > 1023) return false;   // outside the record's 1024-bit bitmap
    return bo::bit_msb(a.rsrc_bitmap, g);
}

inqinfo_t *inqline_read(const char *word) {
    static inqinfo_t rec;
    if (!word || strncmp(word, INQ_TAG, sizeof INQ_TAG - 1) != 0 || strlen(word) >= WL_MAXTEXT) return nullptr;
    static wordlist_t wl;
    snprintf(wl.text + 1, sizeof wl.text - 1, "%s", word);
    split_words_sep("inqline", &wl, '@');
    if (wl.count < 8) return nullptr;
    char **f = wl.word;   // f[1] .. f[7]
    int serial = parse_int(f[3], 10), ldev = parse_int(f[4], 10), check;
    if (serial < 0 || ldev < 0 || !check_value(f[5], &check) || check < -128 || check > 255) return nullptr;
    if (strlen(f[7]) > sizeof rec.name - 1 || strlen(f[2]) > sizeof rec.port - 1 || strlen(f[6]) > sizeof rec.product - 1)
        return nullptr;
    // Rebuilds the line without its check field and one of the separators around it, since the
    // check covers only the remaining bytes.
    std::string text = std::string(f[1]) + "@" + f[2] + "@" + f[3] + "@" + f[4] + "@" + f[6] + "@" + f[7];
    // Only the low eight bits count, so -1 and 255 are the same check. Starting from the check,
    // the exclusive or of all bytes must end at 0.
    uint8_t x = (uint8_t)check;
    for (unsigned char c : text) x ^= c;
    if (x != 0) return nullptr;
    // The static record is written only after every test has passed, so a refused line leaves the
    // previous result intact. The next accepted line overwrites it.
    snprintf(rec.name, sizeof rec.name, "%s", f[7]);
    snprintf(rec.port, sizeof rec.port, "%s", f[2]);
    memset(rec.product, 0, sizeof rec.product);
    snprintf(rec.product, sizeof rec.product, "%s", f[6]);
    rec.serial = serial;
    rec.ldev = ldev;
    return &rec;
}

int map_dev_ldev(char *name, int32_t *seqno, int32_t *ldev, devrec_t *rec) {
    if (rec) rec->flags &= ~DEVREC_HGRP;
    inqinfo_t *r = get_hdinq(name);
    if (!r) {
        log_printf("Could not find a mapping LDEV for this device(%s) by the inquiry command.\n", name);
        ctl_say(stderr, "Could not find a mapping LDEV for this device(%s) by the inquiry command.\n", name);
        return EX_ENLDEV;
    }
    *seqno = r->serial;
    *ldev = r->ldev;
    // The name buffer is the caller's device field (at least 32 characters): a
    // port name with its host group fits.
    if (rec) {
        set_port(rec, r, name, 32);
    } else {
        snprintf(name, 32, "%s", r->port);
    }
    return 0;
}

int fill_dev_by_disk(const char *prog, int units, const char *name, devrec_t *rec, evt_unitinfo_t *ui) {
    rec->flags |= DEVREC_FROMDISK;
    rec->flags &= ~(DEVREC_TARGET | DEVREC_CLEARED | DEVREC_HGRP);
    inqinfo_t *r = get_hdinq(name);
    if (!r) return EX_ENLDEV;
    rec->inq = r;
    rec->scan_seqno = r->serial;
    rec->ldev = r->ldev;
    set_port(rec, r, rec->port_text, sizeof rec->port_text);
    // The number comes from the text set_port just wrote, so a host-group suffix decides whether
    // the later search takes the host-group path.
    rec->port_no = portname_to_no(rec->port_text);
    int u = cm_evt_getuid(r->serial, -1, nullptr);
    if (u < 0) return u;
    if (u >= units) return EX_ENOUNT;
    rec->unit_no = u;
    // The result is either a negative error or the port's loop address; 0 and 255 are not
    // converted to a target.
    int alpa = cm_evt_statdv(ctl_copymode(), u, rec->port_no, ui);
    if (alpa < 0) return alpa;
    const int table = fctbl_now();
    if (table != FC_NO_CONVERSION && alpa != 255 && alpa != 0) {
        int t = fc_target(table, alpa);
        if (t != FC_NO_TARGET) {
            rec->target = t;
            rec->flags |= DEVREC_TARGET;
        }
    }
    if ((rec->flags & DEVREC_TARGET) && rec->target < 0) return EX_UNWCOD;
    int nlun = rec->port_no >= 10000 ? ui->limit3 : ui->maxlun;
    rec->alpa = alpa;
    if (alpa == 0) {
        rec->max_target = 15;
        rec->max_lun = 7;
    } else {
        devrec_scan_bounds(rec, alpa, nlun, table);
    }
    // For these unit types the group stops being a search condition, unless the caller asked for
    // the host-group form.
    if (!(rec->flags & DEVREC_HGFORM) && (ui->raidtype == 1 || ui->raidtype == 3)) rec->flags &= ~DEVREC_HGRP;
    return search_ldev_lun(prog, rec);
}

int fill_dev_by_inqline(const char *, int units, const char *word, devrec_t *rec, evt_unitinfo_t *ui) {
    // A word without the tag is treated as a disk name. Neither path sets port_no or the scan
    // bounds, so the record is not ready for search_ldev_lun.
    inqinfo_t *r = strncmp(word, INQ_TAG, sizeof INQ_TAG - 1) ? get_hdinq(word) : inqline_read(word);
    if (!r) return EX_ENLDEV;
    rec->inq = r;
    rec->scan_seqno = r->serial;
    rec->ldev = r->ldev;
    snprintf(rec->port_text, sizeof rec->port_text, "%s", r->port);
    int u = cm_evt_getuid(r->serial, r->ldev, ui);
    if (u < 0) return u;
    if (u >= units) return EX_ENOUNT;
    rec->unit_no = u;
    return 0;
}

int search_ldev_lun(const char *prog, devrec_t *rec) {
    if (rec->port_no >= 10000) return search_ldev_lun_hg(prog, rec);
    return scan(prog, rec, false);
}

int search_ldev_lun_hg(const char *prog, devrec_t *rec) { return scan(prog, rec, true); }

int fctbl_current() {
    const int t = dg_get_fctbl();
    return t < 0 ? 1 : t;
}

const fc_conv_t *fc_entry_current(int alpa) {
    const int t = fctbl_current();
    return t < FC_TABLES ? &fc_alpa_table.t[t][alpa & 0xFF] : nullptr;
}

bool rsg_check_on() { return evt_rsrc_checked() != 0; }
