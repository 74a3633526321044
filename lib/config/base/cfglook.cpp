// The lookups and device-list walkers of arrcfg.
#include "config/base/cfglook.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/base/cfghdl.h"
#include "platform/excodes.h"
#include "requests/cfgframe.h"
#include "requests/hgrpreq.h"
#include "requests/iscsitarg.h"
#include "requests/jnlreq.h"
#include "requests/ldevmapreq.h"
#include "requests/lunreq.h"
#include "requests/portreq.h"

namespace {

constexpr int HGRP_ENTRY = HGRP_NAME_SHORT;   // a short host-group list entry: its name, empty when free
// A record without a usable maximum falls back on these. HGRP_LIMIT also caps a larger maximum, so
// 254 is the highest host group number a search returns.
constexpr int LUN_LIMIT_UNKNOWN = 4096, HGRP_LIMIT = 255;

// A zeroed command block on the record that frees its lists at the end.
struct Block {
    // The lookups return early at many points and rely on the destructor to free the lists, so a
    // pointer into a list must not outlive its Block.
    std::unique_ptr<cfg_cmdblk_t> cb = std::make_unique<cfg_cmdblk_t>();
    explicit Block(ppcfgreq_t *r) { cfg_block_init(cb.get(), r); }
    ~Block() {
        free(cb->list);
        free(cb->lun_list);
        free(cb->lunpath_list);
    }
    cfg_cmdblk_t *operator->() { return cb.get(); }
    cfg_cmdblk_t *get() { return cb.get(); }
};

}  // namespace

int scan_pool_ids(const char *prog, ppcfgreq_t *r, const char *name) {
    Block cb(r);
    // The bound starts at 1 so that ID 0 is read first, and its reply then gives the real count:
    // 64 makes the loop run over 0..63, while 200 is cut to CFG_POOL_IDS_MAX, 128.
    int n = 1;
    for (int i = 0; i < n; i++) {
        int rc = req_getpoolinfo_cfg(cb.get(), i, prog);
        if (rc < 0) return rc;
        if (i == 0) {
            n = poolinfo_id_count(cb->reply);
            if (n > CFG_POOL_IDS_MAX) n = CFG_POOL_IDS_MAX;
        }
        const bool exists = poolinfo_exists(cb->reply);
        // Without a name the first gap wins and names are never compared. With one, the pool must
        // also exist, so whatever name the reply for a free ID carries cannot match.
        if (!name) {
            if (!exists) return i;
            continue;
        }
        char pool[POOL_NAME_LEN + 1];
        poolinfo_name(cb->reply, pool);
        if (exists && strcmp(pool, name) == 0) return i;
    }
    return name ? EX_ENOOBJ : EX_RSIDEX;
}

int find_free_pool_id(const char *prog, ppcfgreq_t *r) { return scan_pool_ids(prog, r, nullptr); }

int find_pool_id_by_name(const char *prog, ppcfgreq_t *r, const char *name) {
    // A null name passed on would select the free-ID search, and the ID of an unused pool would
    // come back as if it were a match.
    if (!name || !name[0]) return EX_ENOOBJ;
    return scan_pool_ids(prog, r, name);
}

int find_free_hgrp_id(const char *prog, ppcfgreq_t *r) {
    Block cb(r);
    int rc = req_get_lun_port(cb.get(), prog);
    if (rc < 0) return rc;
    if ((rc = req_get_lun_grp_ln(cb.get(), prog)) < 0) return rc;
    const auto *names = static_cast<const uint8_t *>(cb->list);
    const int count = cb->count;
    const bool check = cfg_rsgrp_login_check(r);
    // With no usable free entry in the list the result is the number just past it: 16 entries all
    // in use give 16, provided that is below the limit.
    int found = count;
    for (int i = 0; i < count; i++) {
        if (names[(size_t)i * HGRP_ENTRY] != 0) continue;   // in use
        if (!check) {
            found = i;
            break;
        }
        // The probe runs on its own block because names still points into cb's list. A failed read
        // ends the whole search rather than skipping the entry.
        Block hg(r);
        hg->port = r->port;
        hg->hgrp = i;
        if ((rc = req_get_lun_hst(hg.get(), prog)) < 0) return rc;
        // A free number in a group the user may not use is passed over, and the search goes on
        // with the next free one.
        if (cfg_object_rsgrp(r, lun_hst_rsgid(hg->reply)) == 0) {
            found = i;
            break;
        }
    }
    const int limit = r->max_hgrp > 0 && r->max_hgrp < HGRP_LIMIT ? r->max_hgrp : HGRP_LIMIT;
    return found >= limit ? EX_RSIDEX : found;
}

int find_free_lun(const char *prog, ppcfgreq_t *r) {
    Block cb(r);
    int rc = req_get_lun_port(cb.get(), prog);
    if (rc < 0) return rc;
    cb->lun = -2;   // every LUN (not a result code)
    if ((rc = req_get_lun_hst_list(cb.get(), prog)) < 0) return rc;
    const auto *list = static_cast<const uint8_t *>(cb->lun_list);
    // If the list has no gap, the next LUN is its length, which is 0 for an empty list.
    int lun = cb->count;
    for (int i = 0; i < cb->count; i++) {
        lun_ent_t e;
        lun_entry(list + (size_t)i * LUN_ENTRY, &e);
        // This relies on entries in ascending LUN order, where entry i holds LUN i until the first
        // gap. For LUNs 0, 1, 3 the entry at index 2 holds 3, so 2 is free.
        if (e.lun != i) {
            lun = i;
            break;
        }
    }
    const int limit = r->max_lun > 0 ? r->max_lun : LUN_LIMIT_UNKNOWN;
    return lun >= limit ? EX_RSIDEX : lun;
}

int find_lun_of_ldev(const char *prog, ppcfgreq_t *r) {
    Block cb(r);
    int rc;
    // The extra map read is made only when the group check applies, and it comes before the path
    // list so that a refused LDEV reports the refusal and not its mapping.
    if (cfg_rsgrp_login_check(r)) {
        if ((rc = req_ldev_map(cb.get(), prog)) < 0) return rc;
        ldev_map_info_t info;
        ldev_map_info(cb->reply, &info);
        if ((rc = cfg_object_rsgrp(r, info.rsgid)) < 0) return rc;
    }
    if ((rc = req_ldev_map_all_ln(cb.get(), prog)) < 0) return rc;
    for (int i = 0; i < cb->count; i++) {
        const lunpath_t p = lunpath_entry(cb->lunpath_list, i);
        // Port and host group must both match, since the same LDEV can have paths on several ports
        // or in several groups.
        if (p.port == r->port && p.hgrp == r->hgrp_id) return p.lun;
    }
    return EX_ENOOBJ;
}

int expand_concat_ldevs(const char *prog, ppcfgreq_t *r) {
    if (r->ldev_count <= 0) return EX_ENLDEV;
    // Several LDEVs given explicitly are taken as they stand, without asking the array.
    if (r->ldev_count > 1) return 0;
    Block cb(r);
    int rc = req_ldev_map(cb.get(), prog);
    if (rc < 0) return rc;
    ldev_map_info_t info;
    ldev_map_info(cb->reply, &info);
    // The snapshot test compares against the whole mask, so having just some of its bits is not
    // enough, whereas one bit of the other two attributes suffices. Such LDEVs keep their single
    // entry.
    if ((info.attr & (LDEV_ATTR_EXTERNAL | LDEV_ATTR_POOL_VVOL)) ||
        (info.attr & LDEV_ATTR_SNAP_VVOL) == LDEV_ATTR_SNAP_VVOL)
        return 0;
    if (info.concat <= 1) return 0;
    // The member count comes from the reply, so it is held to CFG_LDEVS before it bounds the
    // writes into ldev_list.
    const int n = info.members < CFG_LDEVS ? info.members : CFG_LDEVS;
    r->ldev_count = n;
    for (int i = 0; i < n; i++) r->ldev_list[i] = info.member[i];
    return 0;
}

int find_hgrp_id_by_name(const char *prog, ppcfgreq_t *r, const char *name) {
    Block cb(r);
    int rc = req_get_lun_port(cb.get(), prog);
    if (rc < 0) return rc;
    if ((rc = req_get_lun_grp_ln_ex(cb.get(), prog)) < 0) return rc;
    const auto *names = static_cast<const char *>(cb->list);
    const size_t width = (size_t)cb->hgname_len, len = strlen(name);
    for (int i = 0; i < cb->count; i++) {
        const char *f = names + (size_t)i * width;
        // A name may fill its field with no terminator, so the length is bounded by the width.
        // Comparing lengths first keeps a mere prefix from matching.
        if (strnlen(f, width) == len && memcmp(f, name, len) == 0) return i;
    }
    return EX_ENOOBJ;
}

int iscsi_name_to_wwn(const char *prog, ppcfgreq_t *r) {
    if (!cfg_ipv6()) return EX_ENOSUP;
    // The type is checked only if a port was given. A port that cannot be read yields -1 and so
    // ends here too.
    if (cfg_has(*r, pg1_port) && get_port_type(r, r->port) != PORT_TYPE_ISCSI) return EX_ENOOBJ;
    Block cb(r);
    int rc = req_get_cli_param_iscsi_targ_get_wwn_from_iscsiname(cb.get(), prog);
    if (rc < 0) return rc;
    // A WWN of all zero bytes counts as no answer. One nonzero byte is enough to accept it, and
    // the record's wwn is left untouched otherwise.
    for (uint8_t b : cb->pseudo_wwn)
        if (b) {
            memcpy(r->wwn, cb->pseudo_wwn, sizeof r->wwn);
            return 0;
        }
    return EX_ENOOBJ;
}

int get_egrp_of_ldev(const char *prog, ppcfgreq_t *r) {
    Block cb(r);
    int rc = req_ldev_map(cb.get(), prog);
    if (rc < 0) return rc;
    ldev_map_info_t info;
    ldev_map_info(cb->reply, &info);
    if ((rc = cfg_object_rsgrp(r, info.rsgid)) < 0) return rc;
    if (!(info.attr & LDEV_ATTR_EXTERNAL)) return EX_ENOOBJ;
    // The record changes only after the group check and the external test have passed.
    r->gno = info.egrp;
    r->sgno = info.egrp_sub;
    return 0;
}

// ---- Walkers ----

cfg_devlist_ent_t *get_group_device_list(const char *prog, int unit, int grp_kind, int list_kind, const char *name,
                                         ppcfgreq_t *r) {
    if (grp_kind == CFG_GRP_LDEVGRP) return req_get_cli_param_getldevgrp(prog, unit, name, r);
    if (grp_kind == CFG_GRP_LDEVLIST) return req_ldev_list_ex(prog, unit, list_kind, r);
    return nullptr;
}

void free_group_device_list(cfg_devlist_ent_t *list) { free(list); }

const cfg_devlist_ent_t *next_group_device(const cfg_devlist_ent_t *list, int, const cfg_devlist_ent_t *prev) {
    // The walk resumes from prev alone, so prev must be an entry of this same list that has not
    // been freed.
    if (!list) return nullptr;
    return devlist_walk(prev ? prev + 1 : list);
}

namespace {
// Accepts null, so the getters below can take the end-of-walk result directly and answer -1.
bool member_kind(const cfg_devlist_ent_t *e) { return e && (e->kind == DEVLIST_MEMBER || e->kind == DEVLIST_LDEV); }
}  // namespace

int group_device_ldev(const cfg_devlist_ent_t *, int, const cfg_devlist_ent_t *e) {
    return member_kind(e) ? devlist_ldev(e) : -1;
}

int group_device_lun(const cfg_devlist_ent_t *, int, const cfg_devlist_ent_t *e) {
    return member_kind(e) ? devlist_lun(e) : -1;
}

int group_device_port(const cfg_devlist_ent_t *, int, const cfg_devlist_ent_t *e) {
    return member_kind(e) ? devlist_port_value(e) : -1;
}

int group_device_id(const cfg_devlist_ent_t *, int, const cfg_devlist_ent_t *e) {
    if (!e) return -1;
    const uint8_t k = e->kind;
    return k == 0 || k == DEVLIST_LDEV || k == 5 || k == 6 ? devlist_rsgid(e) : -1;
}

int find_rsgrp_id_by_name(const char *prog, int unit, const char *name, ppcfgreq_t *r) {
    cfg_devlist_ent_t *list = req_get_cli_param_getrsrcgrp(prog, unit, 0, nullptr, r);
    if (!list) return -1;
    int id = -1;
    for (const cfg_devlist_ent_t *e = next_group_device(list, 0, nullptr); e; e = next_group_device(list, 0, e))
        if (strcmp(e->name, name) == 0) {
            // The ID is taken out as a plain number before the list is freed, because e points
            // into that list.
            id = group_device_id(list, unit, e);
            break;
        }
    free_group_device_list(list);
    return id;
}
