// reqtest "cfg" rows of LDEV provisioning, the device lists, the LDEV lists
// and the paged list reads (reqcfg.h).
//   ldevprov_reg, ldevprov_del, ldevprov_set, source_check       rc=
//   ldev_map (the first LDEV of -pldev)       rc= type= attr= pool= state= progress= mp= name= rsgid=
//   set_lun_hst_capacity ldev=<n> (-a ext|shk, -psize)           rc=
//   getldevgrp, getrsrcgrp [kind=], ldev_list_ex kind=, ldev_list kind=
//       rc=<grp_error> entries=<n> and "ent <i> kind= ldev= port= lun= name=" lines
//   ldev_bitmap kind= [wwnform=] [part=]                         rc= set= first= last=
//   getcpygrp, ext_getrsrcgrp, rsrcgrplock, ldevgrp, ldevgrp_retry, raidgrpprv, raidgrp_allopt,
//   raidgrp_mapping, pathgrp, path, rcupath, rcupath_path        rc= count= ... and "item <i> <hex>" lines
//   ext_wwn [page=], ext_lun [key=]                              one page: rc= count= key=
// [ctx=<n>] sets ctx_attr; [safety] [extwwn=<16 hex>] the discovery fields.
#pragma once
#include "reqcfg.h"
#include "requests/capreq.h"
#include "requests/cfglist.h"
#include "requests/devlist.h"
#include "requests/ldevmapreq.h"
#include "requests/ldevprov.h"

namespace reqcfg {

// The unit argument of the device-list readers.
inline int unit(const Call &c) { return (int)c.num("unit", c.r.unit_id); }

// A device list's result and entries; the list is freed.
inline int print_devlist(const Call &c, cfg_devlist_ent_t *l) {
    if (!l) {
        printf("rc=%d entries=-\n", c.r.grp_error);
        return c.r.grp_error;
    }
    size_t n = 0;
    while (l[n].kind != DEVLIST_END) n++;
    printf("rc=%d entries=%zu\n", c.r.grp_error, n);
    for (size_t i = 0; i < n && (int)i < c.show(); i++) {
        const cfg_devlist_ent_t &e = l[i];
        printf("ent %zu kind=%d ldev=%d port=%d lun=%d rsgid=%d name=%.32s\n", i, e.kind, devlist_ldev(&e),
               devlist_port_value(&e), devlist_lun(&e), devlist_rsgid(&e), e.name);
    }
    if (n > (size_t)c.show()) printf("ent %zu kind=%d ldev=%d (last)\n", n - 1, l[n - 1].kind, devlist_ldev(&l[n - 1]));
    free(l);
    return c.r.grp_error;
}

// A list read of the command block: its result, count and first items.
inline int print_items(Call &c, int rc, int item, size_t skip = 0) {
    printf("rc=%d count=%d serial=%d unit=%d safe=%d grp_rsgrp=%d list=%s\n", rc, c.cb.count, c.cb.ans_serial,
           c.cb.ans_unit, c.cb.safe_paging, c.cb.grp_rsgrp, c.cb.list ? "yes" : "no");
    const uint8_t *l = static_cast<const uint8_t *>(c.cb.list);
    for (int i = 0; l && i < c.cb.count && i < c.show(); i++) printf("item %d %s\n", i, hex(l + skip + (size_t)item * (size_t)i, (size_t)item).c_str());
    free(c.cb.list);
    c.cb.list = nullptr;
    return rc;
}

inline const std::vector<Row> &list_rows() {
    static const std::vector<Row> rows = {
        {"ldevprov_reg", [](Call &c) { return printf("rc=%d\n", req_set_cli_param_ldevprov_reg(&c.cb, "arrcfg")), 0; }},
        {"ldevprov_del", [](Call &c) { return printf("rc=%d\n", req_set_cli_param_ldevprov_del(&c.cb, "arrcfg")), 0; }},
        {"ldevprov_set", [](Call &c) { return printf("rc=%d\n", req_set_cli_param_ldevprov_set(&c.cb, "arrcfg")), 0; }},
        {"source_check", [](Call &c) { return printf("rc=%d\n", check_ldev_source_rsgrp(&c.cb, "arrcfg")), 0; }},
        {"ldev_map",
         [](Call &c) {
             const int rc = req_ldev_map(&c.cb, "arrcfg");
             const uint8_t *b = c.cb.reply;
             printf("rc=%d type=%.18s attr=%04x pool=%d state=%02x progress=%d mp=%d name=%.32s rsgid=%d\n", rc,
                    (const char *)b + 6, (b[28] << 8) | b[29], (b[30] << 8) | b[31], b[418], b[420], b[423] - 1,
                    (const char *)b + 424, (b[456] << 8) | b[457]);
             return rc;
         }},
        {"set_lun_hst_capacity",
         [](Call &c) {
             const int ldev = (int)c.num("ldev", 0);
             c.cb.ldevs[0] = (uint8_t)(ldev >> 8);
             c.cb.ldevs[1] = (uint8_t)ldev;
             return printf("rc=%d\n", req_set_lun_hst_capacity(&c.cb, "arrcfg")), 0;
         }},
        {"getldevgrp", [](Call &c) { return print_devlist(c, req_get_cli_param_getldevgrp("arrcfg", unit(c), c.r.name, &c.r)); }},
        {"getrsrcgrp",
         [](Call &c) {
             return print_devlist(c, req_get_cli_param_getrsrcgrp("arrcfg", unit(c), (uint8_t)c.num("kind", 0), nullptr, &c.r));
         }},
        {"ldev_list_ex", [](Call &c) { return print_devlist(c, req_ldev_list_ex("arrcfg", unit(c), (int)c.num("kind", 13), &c.r)); }},
        {"ldev_list", [](Call &c) { return print_devlist(c, req_ldev_list("arrcfg", unit(c), (int)c.num("kind", 15), &c.r)); }},
        {"ldev_bitmap",
         [](Call &c) {
             c.cb.wwn_form = (uint8_t)c.num("wwnform", 0);
             c.cb.bitmap_part = (uint8_t)c.num("part", 0);
             const int rc = req_ldev_list_ex_bitmap(&c.cb, (int)c.num("kind", 13), "arrcfg");
             int set = 0, first = -1, last = -1;
             const uint8_t *b = static_cast<const uint8_t *>(c.cb.list);
             for (int n = 0; b && n < LDEVLIST_BITMAP_BYTES * 8; n++)
                 if (b[n / 8] & (0x80 >> (n % 8))) {
                     set++;
                     if (first < 0) first = n;
                     last = n;
                 }
             printf("rc=%d set=%d first=%d last=%d\n", rc, set, first, last);
             free(c.cb.list);
             c.cb.list = nullptr;
             return rc;
         }},
        {"getcpygrp", [](Call &c) { return print_items(c, req_get_cli_param_ext_getcpygrp(&c.cb, "arrcfg"), CPYGRP_ITEM); }},
        {"ext_getrsrcgrp",
         [](Call &c) {
             c.cb.ctx_attr = (int32_t)c.num("ctx", 0);
             return print_items(c, req_get_cli_param_ext_getrsrcgrp(&c.cb, "arrcfg"), RSRCGRP_ITEM);
         }},
        {"rsrcgrplock",
         [](Call &c) {
             c.r.hgrp_id = (uint16_t)c.num("group", c.r.hgrp_id);
             return print_items(c, req_get_usr_auth_ext_rsrcgrplock(&c.cb, "arrcfg"), RSRCGRPLOCK_LEN);
         }},
        {"ldevgrp", [](Call &c) { return print_items(c, klivgetldevgrp(&c.cb, "arrcfg"), LDEVGRP_ITEM); }},
        {"ldevgrp_retry", [](Call &c) { return print_items(c, klivgetldevgrp_retry(&c.cb, "arrcfg"), LDEVGRP_ITEM); }},
        {"raidgrpprv",
         [](Call &c) {
             const int rc = req_get_cli_param_ext_raidgrpprv(&c.cb, "arrcfg");
             return print_items(c, rc, cfg_has(c.r, pg2_rgrp) ? RAIDGRP_AREA_ITEM : RAIDGRP_ITEM);
         }},
        {"raidgrp_allopt",
         [](Call &c) { return print_items(c, req_get_cli_param_ext_raidgrpprv_allopt(&c.cb, "arrcfg"), RAIDGRP_OPT_ITEM); }},
        {"raidgrp_mapping",
         [](Call &c) {
             const int rc = req_get_cli_param_ext_raidgrpprv_mapping(&c.cb, "arrcfg");
             printf("rsgid=%d\n", (c.cb.reply[24] << 8) | c.cb.reply[25]);
             return print_items(c, rc, 0);
         }},
        {"pathgrp", [](Call &c) { return print_items(c, req_get_cli_param_ext_eldevprov_pathgrp(&c.cb, "arrcfg"), EXTPATHGRP_ITEM); }},
        {"path", [](Call &c) { return print_items(c, req_get_cli_param_ext_eldevprov_path(&c.cb, "arrcfg"), EXTPATH_ITEM); }},
        {"ext_wwn",
         [](Call &c) {
             static uint8_t buf[EXTWWN_BUF];
             memset(buf, 0, sizeof buf);
             extdisc_set_page(buf, (uint16_t)c.num("page", 0));
             c.cb.list = buf;
             c.cb.ext_safety_check = c.has("safety") ? 1 : 0;
             if (c.has("extwwn")) {
                 c.cb.ext_wwn_count = 1;
                 unsigned long long w = strtoull(c.o.at("extwwn").c_str(), nullptr, 16);
                 for (int i = 0; i < 8; i++) c.cb.ext_wwn[i] = (uint8_t)(w >> (56 - 8 * i));
             }
             const int rc = req_get_cli_param_ext_eldevprov_wwn(&c.cb, "arrcfg");
             printf("rc=%d count=%d\n", rc, c.cb.count);
             for (int i = 0; i < c.cb.count; i++) printf("item %d %s\n", i, hex(buf + 40 + (size_t)EXTWWN_ITEM * (size_t)i, 8).c_str());
             c.cb.list = nullptr;
             return rc;
         }},
        {"ext_lun",
         [](Call &c) {
             static uint8_t buf[EXTLUN_BUF];
             memset(buf, 0, sizeof buf);
             extdisc_set_key(buf, (uint16_t)c.num("key", 0));
             c.cb.list = buf;
             c.cb.ext_safety_check = c.has("safety") ? 1 : 0;
             const int rc = req_get_cli_param_ext_eldevprov_lun(&c.cb, "arrcfg");
             printf("rc=%d count=%d key=%d\n", rc, c.cb.count, extdisc_key(buf));
             c.cb.list = nullptr;
             return rc;
         }},
        {"rcupath", [](Call &c) { return print_items(c, req_get_cli_param_ext_rcupath(&c.cb, "arrcfg"), RCU_ITEM); }},
        {"rcupath_path",
         [](Call &c) {
             const int rc = req_get_cli_param_ext_rcupath_path(&c.cb, "arrcfg");
             if (const rcupath_list_t *h = static_cast<const rcupath_list_t *>(c.cb.list))
                 printf("model=%d ssids=%s status=%d\n", h->model, hex(h->ssids, 8).c_str(), h->status);
             return print_items(c, rc, RCUPATH_ITEM, sizeof(rcupath_list_t));
         }},
    };
    return rows;
}

inline const Register list_rows_registered{list_rows()};

}  // namespace reqcfg
