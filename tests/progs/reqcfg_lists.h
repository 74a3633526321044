// reqtest "cfg" rows of LDEV provisioning, the device lists, the LDEV lists
// and the paged list reads (reqcfg.h); each prints what its function left:
//   ldevprov_reg, ldevprov_del, ldevprov_set, source_check       rc=
//   ldev_map (the first LDEV of -pldev)       rc= type= attr= pool= state= progress= mp= name= rsgid=
//   ldev_map_bytes                            the same read; show= its reply bytes
//   set_lun_hst_capacity ldev=<n> (-a ext|shk, -psize)           rc=
//   getldevgrp, getrsrcgrp [kind=], ldev_list_ex kind=, ldev_list kind=
//       rc=<grp_error> entries=<n> and "ent <i> kind= ldev= port= lun= name=" lines
//   ldev_bitmap kind= [wwnform=] [part=]                         rc= set= first= last=
//   getcpygrp, ext_getrsrcgrp, rsrcgrplock, ldevgrp, ldevgrp_retry, raidgrpprv, raidgrp_allopt,
//   raidgrp_mapping, pathgrp, path, rcupath, rcupath_path        rc= count= ... and "item <i> <hex>" lines
//   ext_wwn [page=], ext_lun [key=]                              one page: rc= count= key=
//   qos_set, qos_set_alert, qos_reg, qos_del, qos_grp_param, qos_grp_alert   (changes)
//   qos_param, qos_monitor, qos_grpparam, qos_monitor_grp,
//   qos_allgrpparam, qos_monitor_allgrp [start=] [local=], qos_param_in_grp [start=],
//   qos_ldev_mon_in_grp, qos_ldev_all_mon [start=] [local=]     (reads; show= the reply)
//   mp_busy mp= [index=], vrm_attr, clpr_reg, clpr_set, clpr_del
//   getssid                                                      rc= count= form= slots= and "cu <i>=<ssids>" lines
// [ctx=<n>] sets ctx_attr; [safety] [extwwn=<16 hex>] the discovery fields;
// [unit=<n>] the unit argument of the device-list readers (else the
// record's unit); [show=<n>] entries or items printed (20).
#pragma once
#include "reqcfg.h"
#include "platform/byteorder.h"
#include "requests/capreq.h"
#include "requests/cfglist.h"
#include "requests/devlist.h"
#include "requests/ldevmapreq.h"
#include "requests/ldevprov.h"
#include "requests/qosreq.h"
#include "requests/unitreq.h"

namespace reqcfg {

// The unit argument of the device-list readers.
inline int unit(const Call &c) { return (int)c.num("unit", c.r.unit_id); }

// A device list's result and entries; the list is freed.
inline int print_devlist(const Call &c, cfg_devlist_ent_t *l) {
    // A missing list and an empty one print differently: a null pointer gives "entries=-", a list
    // holding just its terminator gives "entries=0". The error code comes from the request record,
    // not from the list.
    if (!l) {
        printf("rc=%d entries=-\n", c.r.grp_error);
        return c.r.grp_error;
    }
    // The list carries no count of its own, so its length is found by walking to the DEVLIST_END
    // entry. A list without that terminator would be read past its end.
    size_t n = 0;
    while (l[n].kind != DEVLIST_END) n++;
    printf("rc=%d entries=%zu\n", c.r.grp_error, n);
    // At most show= entries are printed, 20 if the word is absent, while the "entries" figure
    // above keeps the full number.
    for (size_t i = 0; i < n && (int)i < c.show(); i++) {
        const cfg_devlist_ent_t &e = l[i];
        // The name is printed with a 32-byte limit, so one that fills its field needs no
        // terminating zero.
        printf("ent %zu kind=%d ldev=%d port=%d lun=%d rsgid=%d name=%.32s\n", i, e.kind, devlist_ldev(&e),
               devlist_port_value(&e), devlist_lun(&e), devlist_rsgid(&e), e.name);
    }
    // When the listing was cut short, the final entry is still shown so the end of a long list can
    // be checked: 50 entries with show=20 print 0 to 19 and then 49. The subtraction cannot wrap,
    // because n is above zero whenever a show value of zero or more is exceeded.
    if (n > (size_t)c.show()) printf("ent %zu kind=%d ldev=%d (last)\n", n - 1, l[n - 1].kind, devlist_ldev(&l[n - 1]));
    // Ownership of the list ends here, so callers must not touch the pointer afterwards. The
    // return value below is still valid because it is read from the record.
    free(l);
    return c.r.grp_error;
}

// A list read of the command block: its result, count and first items.
inline int print_items(C cb, W w, int rc, int item, size_t skip = 0) {
    // The request has already run by the time this body starts, since its result is passed in as
    // rc. The block therefore holds the answer, and the Call only gives access to it and to the
    // show= word.
    Call c(cb, w);
    // The count is printed as the block holds it, even with no list behind it; the "list" field
    // tells the two cases apart.
    printf("rc=%d count=%d serial=%d unit=%d safe=%d grp_rsgrp=%d list=%s\n", rc, c.cb.count, c.cb.ans_serial,
           c.cb.ans_unit, c.cb.safe_paging, c.cb.grp_rsgrp, c.cb.list ? "yes" : "no");
    const uint8_t *l = static_cast<const uint8_t *>(c.cb.list);
    // Item i starts at skip + item * i, where skip steps over a header in front of the items. With
    // a 16-byte header and 8-byte items, item 2 would start at byte 32. The loop ends at the
    // block's count or at show=, whichever is smaller, and does not run without a list.
    for (int i = 0; l && i < c.cb.count && i < c.show(); i++) printf("item %d %s\n", i, hex(l + skip + (size_t)item * (size_t)i, (size_t)item).c_str());
    // The rows marked List::Own must release the list themselves, because execute() returns before
    // its own free calls for them. Clearing the pointer matters too: pre= and times= make further
    // calls on the same block, and a stale pointer could be printed or freed a second time.
    free(c.cb.list);
    c.cb.list = nullptr;
    return rc;
}

// find() scans these rows until the one with a null name, so that row must stay last. A row's
// return value becomes the result of the verb, and a negative one stops a pre= sequence. The rows
// that end in "printf(...), 0" return 0 whatever the request gave, so their failures show in the
// printed rc alone and do not stop such a sequence.
inline const fn_t kLists[] = {
    {"ldevprov_reg", [](C cb, W, N cmd) { return printf("rc=%d\n", req_set_cli_param_ldevprov_reg(cb, cmd)), 0; }, List::Own, 0},
    {"ldevprov_del", [](C cb, W, N cmd) { return printf("rc=%d\n", req_set_cli_param_ldevprov_del(cb, cmd)), 0; }, List::Own, 0},
    {"ldevprov_set", [](C cb, W, N cmd) { return printf("rc=%d\n", req_set_cli_param_ldevprov_set(cb, cmd)), 0; }, List::Own, 0},
    {"source_check", [](C cb, W, N cmd) { return printf("rc=%d\n", check_ldev_source_rsgrp(cb, cmd)), 0; }, List::Own, 0},
    {"ldev_map",
     [](C cb, W w, N) {
         Call c(cb, w);
         const int rc = req_ldev_map(&c.cb, "arrcfg");
         const uint8_t *b = wire_bytes(c.cb.reply);
         // Two-byte reply fields are joined high byte first: 01 and 02 at bytes 30 and 31 print as
         // pool=258. Byte 423 holds the number plus one, so 0 prints as mp=-1. The text widths
         // keep the prints inside their fields: 18 bytes from 6, and 32 bytes from 424, which end
         // right before the two bytes of rsgid at 456.
         printf("rc=%d type=%.18s attr=%04x pool=%d state=%02x progress=%d mp=%d name=%.32s rsgid=%d\n", rc,
                (const char *)b + 6, (b[28] << 8) | b[29], (b[30] << 8) | b[31], b[418], b[420], b[423] - 1,
                (const char *)b + 424, (b[456] << 8) | b[457]);
         return rc;
     },
     List::Own, 0},
    {"ldev_map_bytes", [](C cb, W, N cmd) { return req_ldev_map(cb, cmd); }, List::None, 0},
    {"set_lun_hst_capacity",
     [](C cb, W w, N cmd) {
         Call c(cb, w);
         const int ldev = (int)c.num("ldev", 0);
         // Slot 0 of the LDEV list is overwritten but the block's count is left alone; it stays 0
         // unless ldevs= set it. The number is cut to 16 bits, so 65536 would become 0.
         c.cb.ldevs.set(0, (uint16_t)ldev);
         return printf("rc=%d\n", req_set_lun_hst_capacity(cb, cmd)), 0;
     },
     List::Own, 0},
    {"getldevgrp",
     [](C cb, W w, N) {
         Call c(cb, w);
         // The reader gets the same record that print_devlist() takes grp_error from, and it runs
         // before that function's body, so the code printed belongs to this read.
         return print_devlist(c, req_get_cli_param_getldevgrp("arrcfg", unit(c), c.r.name, &c.r));
     },
     List::Own, 0},
    {"getrsrcgrp",
     [](C cb, W w, N) {
         Call c(cb, w);
         return print_devlist(c, req_get_cli_param_getrsrcgrp("arrcfg", unit(c), (uint8_t)c.num("kind", 0), nullptr, &c.r));
     },
     List::Own, 0},
    {"ldev_list_ex",
     [](C cb, W w, N) {
         Call c(cb, w);
         return print_devlist(c, req_ldev_list_ex("arrcfg", unit(c), (int)c.num("kind", 13), &c.r));
     },
     List::Own, 0},
    {"ldev_list",
     [](C cb, W w, N) {
         Call c(cb, w);
         return print_devlist(c, req_ldev_list("arrcfg", unit(c), (int)c.num("kind", 15), &c.r));
     },
     List::Own, 0},
    {"ldev_bitmap",
     [](C cb, W w, N) {
         Call c(cb, w);
         // Both selectors are inputs of the read and have to be in the block before the call
         // below.
         c.cb.wwn_form = (uint8_t)c.num("wwnform", 0);
         c.cb.bitmap_part = (uint8_t)c.num("part", 0);
         const int rc = req_ldev_list_ex_bitmap(&c.cb, (int)c.num("kind", 13), "arrcfg");
         // With no bit set, or no bitmap at all, first and last both stay -1.
         int set = 0, first = -1, last = -1;
         const uint8_t *b = static_cast<const uint8_t *>(c.cb.list);
         // The scan covers the whole bitmap bit by bit, so n is the bit's position across all its
         // bytes. Bits 3 and 10 alone would print set=2 first=3 last=10.
         for (int n = 0; b && n < LDEVLIST_BITMAP_BYTES * 8; n++)
             if (bo::bit_msb(b, n)) {
                 set++;
                 if (first < 0) first = n;
                 last = n;
             }
         printf("rc=%d set=%d first=%d last=%d\n", rc, set, first, last);
         free(c.cb.list);
         c.cb.list = nullptr;
         return rc;
     },
     List::Own, 0},
    {"getcpygrp", [](C cb, W w, N cmd) { return print_items(cb, w, req_get_cli_param_ext_getcpygrp(cb, cmd), CPYGRP_ITEM); }, List::Own, 0},
    {"ext_getrsrcgrp",
     [](C cb, W w, N) {
         Call c(cb, w);
         // This has to be stored before the request in the next statement runs, since the block is
         // its input.
         c.cb.ctx_attr = (int32_t)c.num("ctx", 0);
         return print_items(cb, w, req_get_cli_param_ext_getrsrcgrp(&c.cb, "arrcfg"), RSRCGRP_ITEM);
     },
     List::Own, 0},
    {"rsrcgrplock",
     [](C cb, W w, N) {
         Call c(cb, w);
         // The group= word replaces the host group ID in the request record itself, so later calls
         // in the same run see the new value too. Without the word the parsed option stands.
         c.r.hgrp_id = (uint16_t)c.num("group", c.r.hgrp_id);
         return print_items(cb, w, req_get_usr_auth_ext_rsrcgrplock(&c.cb, "arrcfg"), RSRCGRPLOCK_LEN);
     },
     List::Own, 0},
    {"ldevgrp", [](C cb, W w, N cmd) { return print_items(cb, w, klivgetldevgrp(cb, cmd), LDEVGRP_ITEM); }, List::Own, 0},
    {"ldevgrp_retry", [](C cb, W w, N cmd) { return print_items(cb, w, klivgetldevgrp_retry(cb, cmd), LDEVGRP_ITEM); }, List::Own, 0},
    {"raidgrpprv",
     [](C cb, W w, N) {
         Call c(cb, w);
         const int rc = req_get_cli_param_ext_raidgrpprv(&c.cb, "arrcfg");
         // The item length depends on whether the record has pg2_rgrp set. Choosing the wrong one
         // would cut the list at the wrong boundaries from the second item on.
         return print_items(cb, w, rc, cfg_has(c.r, pg2_rgrp) ? RAIDGRP_AREA_ITEM : RAIDGRP_ITEM);
     },
     List::Own, 0},
    {"raidgrp_allopt",
     [](C cb, W w, N cmd) { return print_items(cb, w, req_get_cli_param_ext_raidgrpprv_allopt(cb, cmd), RAIDGRP_OPT_ITEM); },
     List::Own, 0},
    {"raidgrp_mapping",
     [](C cb, W w, N) {
         Call c(cb, w);
         const int rc = req_get_cli_param_ext_raidgrpprv_mapping(&c.cb, "arrcfg");
         // The ID comes from the reply area, high byte first, and is printed ahead of the common
         // result line. The item length of 0 passed below means the item lines carry no list
         // bytes.
         printf("rsgid=%d\n", (wire_bytes(c.cb.reply)[24] << 8) | wire_bytes(c.cb.reply)[25]);
         return print_items(cb, w, rc, 0);
     },
     List::Own, 0},
    {"pathgrp", [](C cb, W w, N cmd) { return print_items(cb, w, req_get_cli_param_ext_eldevprov_pathgrp(cb, cmd), EXTPATHGRP_ITEM); }, List::Own, 0},
    {"path", [](C cb, W w, N cmd) { return print_items(cb, w, req_get_cli_param_ext_eldevprov_path(cb, cmd), EXTPATH_ITEM); }, List::Own, 0},
    {"ext_wwn",
     [](C cb, W w, N) {
         Call c(cb, w);
         static uint8_t buf[EXTWWN_BUF];
         // The buffer is static, so it keeps the previous answer when times= repeats the call. It
         // is cleared first and the page set afterwards; the other order would wipe the page
         // number. Each repeat thus asks for the same page.
         memset(buf, 0, sizeof buf);
         extdisc_set_page(buf, (uint16_t)c.num("page", 0));
         c.cb.list = buf;
         c.cb.ext_safety_check = c.has("safety") ? 1 : 0;
         if (c.has("extwwn")) {
             c.cb.ext_wwn_count = 1;
             // This w hides the words parameter of the same name, which is why the text is fetched
             // through c.o.
             unsigned long long w = strtoull(c.o.at("extwwn").c_str(), nullptr, 16);
             // The number is stored most significant byte first: the shift runs from 56 down to 0,
             // so 0102030405060708 puts 01 in ext_wwn[0] and 08 in ext_wwn[7].
             for (int i = 0; i < 8; i++) c.cb.ext_wwn[i] = (uint8_t)(w >> (56 - 8 * i));
         }
         const int rc = req_get_cli_param_ext_eldevprov_wwn(&c.cb, "arrcfg");
         printf("rc=%d count=%d\n", rc, c.cb.count);
         // Items begin 40 bytes into the buffer and are EXTWWN_ITEM apart, of which the first 8
         // bytes are printed. Unlike print_items(), this loop does not apply show=.
         for (int i = 0; i < c.cb.count; i++) printf("item %d %s\n", i, hex(buf + 40 + (size_t)EXTWWN_ITEM * (size_t)i, 8).c_str());
         // The list points at the static buffer, which must never reach free(). Detaching it here
         // protects a following row whose list execute() releases, and is also why print_items()
         // is not used.
         c.cb.list = nullptr;
         return rc;
     },
     List::Own, 0},
    {"ext_lun",
     [](C cb, W w, N) {
         Call c(cb, w);
         static uint8_t buf[EXTLUN_BUF];
         memset(buf, 0, sizeof buf);
         // The key goes in after the clearing, for the same reason as the page number in the row
         // above.
         extdisc_set_key(buf, (uint16_t)c.num("key", 0));
         c.cb.list = buf;
         c.cb.ext_safety_check = c.has("safety") ? 1 : 0;
         const int rc = req_get_cli_param_ext_eldevprov_lun(&c.cb, "arrcfg");
         // The key is read back from the buffer after the call, so the output shows the value left
         // there and not simply the key= word.
         printf("rc=%d count=%d key=%d\n", rc, c.cb.count, extdisc_key(buf));
         c.cb.list = nullptr;
         return rc;
     },
     List::Own, 0},
    {"rcupath", [](C cb, W w, N cmd) { return print_items(cb, w, req_get_cli_param_ext_rcupath(cb, cmd), RCU_ITEM); }, List::Own, 0},
    {"rcupath_path",
     [](C cb, W w, N) {
         Call c(cb, w);
         const int rc = req_get_cli_param_ext_rcupath_path(&c.cb, "arrcfg");
         // The list starts with a header, printed here while the list still exists, because
         // print_items() frees it. The same header size is passed to it as skip, so that the items
         // are counted from behind the header.
         if (const rcupath_list_t *h = static_cast<const rcupath_list_t *>(c.cb.list))
             printf("model=%d ssids=%s status=%d\n", h->model, hex(h->ssids, 8).c_str(), h->status);
         return print_items(cb, w, rc, RCUPATH_ITEM, sizeof(rcupath_list_t));
     },
     List::Own, 0},
    // QoS.
    {"qos_set", [](C cb, W, N cmd) { return req_set_cli_param_set_qos_set(cb, cmd); }, List::None, 0},
    {"qos_set_alert", [](C cb, W, N cmd) { return req_set_cli_param_set_qos_set_alert(cb, cmd); }, List::None, 0},
    {"qos_reg", [](C cb, W, N cmd) { return req_set_cli_param_set_qos_set_reg(cb, cmd); }, List::None, 0},
    {"qos_del", [](C cb, W, N cmd) { return req_set_cli_param_set_qos_del(cb, cmd); }, List::None, 0},
    {"qos_grp_param", [](C cb, W, N cmd) { return req_set_cli_param_set_qos_set_qos_grp_param(cb, cmd); }, List::None, 0},
    {"qos_grp_alert", [](C cb, W, N cmd) { return req_set_cli_param_set_qos_set_grp_alert(cb, cmd); }, List::None, 0},
    {"qos_param", [](C cb, W, N cmd) { return req_get_cli_param_get_qos_param(cb, cmd); }, List::None, 0},
    {"qos_monitor", [](C cb, W, N cmd) { return req_get_cli_param_get_qos_monitor(cb, cmd); }, List::None, 0},
    {"qos_grpparam", [](C cb, W, N cmd) { return req_get_cli_param_get_qos_grpparam(cb, cmd); }, List::None, 0},
    {"qos_monitor_grp", [](C cb, W, N cmd) { return req_get_cli_param_get_qos_monitor_grp(cb, cmd); }, List::None, 0},
    {"qos_allgrpparam",
     [](C cb, W w, N cmd) {
         // The start position comes from the word alone, so times= repeats the same position;
         // reading on takes another run with a new start=. An empty value counts as absent and
         // gives the default.
         return req_get_cli_param_get_qos_allgrpparam(cb, cmd, (int)num(w, "start", 0), (int)num(w, "local", 1));
     },
     List::None, 0},
    {"qos_monitor_allgrp",
     [](C cb, W w, N cmd) {
         return req_get_cli_param_get_qos_monitor_allgrp(cb, cmd, (int)num(w, "start", 0), (int)num(w, "local", 1));
     },
     List::None, 0},
    {"qos_param_in_grp",
     [](C cb, W w, N cmd) { return req_get_cli_param_get_qos_param_in_grp(cb, cmd, (int)num(w, "start", 0)); }, List::None, 0},
    {"qos_ldev_mon_in_grp",
     [](C cb, W w, N cmd) {
         return req_get_cli_param_get_qos_ldev_monitoring_in_grp(cb, cmd, (int)num(w, "start", 0), (int)num(w, "local", 1));
     },
     List::None, 0},
    {"qos_ldev_all_mon",
     [](C cb, W w, N cmd) {
         return req_get_cli_param_get_qos_ldev_all_monitoring(cb, cmd, (int)num(w, "start", 0), (int)num(w, "local", 1));
     },
     List::None, 0},
    // MP busy, access attribute, cache partitions, SSIDs.
    {"mp_busy", [](C cb, W w, N cmd) { return req_mp_busy(cb, (int)num(w, "mp", 0), (int)num(w, "index", 0), cmd); }, List::None, 0},
    {"vrm_attr", [](C cb, W, N cmd) { return req_set_cli_param_set_vrm_attr(cb, cmd); }, List::None, 0},
    {"clpr_reg", [](C cb, W, N cmd) { return req_set_cli_param_set_clpr_info_reg(cb, cmd); }, List::None, 0},
    {"clpr_set", [](C cb, W, N cmd) { return req_set_cli_param_set_clpr_info_set(cb, cmd); }, List::None, 0},
    {"clpr_del", [](C cb, W, N cmd) { return req_set_cli_param_set_clpr_info_del(cb, cmd); }, List::None, 0},
    {"getssid",
     [](C cb, W w, N cmd) {
         Call c(cb, w);
         const int rc = req_get_cli_param_getssid(&c.cb, cmd);
         const uint8_t *l = static_cast<const uint8_t *>(c.cb.list);
         // The first two reply bytes give the number of pages, high byte first, and zero is taken
         // as one page: 00 03 makes 3 * SSID_PER_PAGE slots, 00 00 makes SSID_PER_PAGE. Without a
         // list the figure is 0.
         const int slots = l ? (bo::get_be16(wire_bytes(c.cb.reply)) > 0 ? bo::get_be16(wire_bytes(c.cb.reply)) : 1) * SSID_PER_PAGE : 0;
         // The form is looked up only when a list came back; -1 marks that there was none.
         printf("rc=%d count=%d form=%d slots=%d\n", rc, c.cb.count, l ? getssid_form(c.cb.reply) : -1, slots);
         for (int i = 0; l && i < c.cb.count && i < c.show(); i++) {
             // The entry is fetched by index through getssid_entry(), so this row needs no
             // knowledge of how the four SSIDs are laid out in the list.
             const ssid_entry_t e = getssid_entry(l, i);
             printf("cu %d=%04x %04x %04x %04x\n", i, e.ssid[0], e.ssid[1], e.ssid[2], e.ssid[3]);
         }
         free(c.cb.list);
         c.cb.list = nullptr;
         return rc;
     },
     List::Own, 0},
    {nullptr, nullptr, List::None, 0},
};

}  // namespace reqcfg
