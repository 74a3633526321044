// The replies an array supplies to the LDEV reads: the LDEV map and its
// format 3, the LUN path pages, the LDEV group bitmaps, the cache-residency
// portions, the QoS pages, the SSID pages and the MP counters. Every count
// read from a reply is held to what the reply (or the list) has room for.
// The first byte picks the forms; the rest are the replies, one 512-byte
// block each, in the order the requests are answered (the last one again
// when the input runs out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzzutil.h"
#include "replies.h"
#include "requests/cfgframe.h"
#include "requests/devlist.h"
#include "requests/ldevmapreq.h"
#include "requests/qosreq.h"
#include "requests/sysreq.h"
#include "requests/unitreq.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

namespace {

volatile uint64_t g_sink;

void drop(cfg_cmdblk_t &cb) {
    free(cb.list);
    free(cb.lunpath_list);
    cb.list = nullptr;
    cb.lunpath_list = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    fuzz::load_replies(data + 1, size - 1, 0);
    frame_set_sndrcv(fuzz::answer_reply);

    static ppcfgreq_t req;
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.ldev_count = 1;
    req.ldev_list[0] = (uint16_t)(pick * 257);
    static cfg_cmdblk_t cb;
    cb = cfg_cmdblk_t{};
    cb.req = &req;
    uint64_t sum = 0;

    fuzz::rewind_replies(4);
    if (req_ldev_map(&cb, "fuzz") >= 0) {
        static ldev_map_info_t i;
        ldev_map_info(cb.reply, &i);
        sum += i.members + i.ext_paths + i.tiers + (ldev_map_undefined(i) ? 1 : 0);
        for (int k = 0; k < i.members; k++) sum += i.member[k];
        for (int k = 0; k < i.tiers; k++) sum += i.tier_mb[k];
        for (int k = 0; k < i.ext_paths; k++) sum += i.ext_path[k].lun;
    }
    fuzz::rewind_replies(4);
    if (req_ldev_map_fmt3(&cb, "fuzz", (uint16_t)(pick << 8)) >= 0) sum += ldev_map_fmt3_info(cb.reply).has_naa;

    fuzz::rewind_replies(300);
    if (req_ldev_map_all_ln(&cb, "fuzz") >= 0 && cb.lunpath_list)
        for (int k = 0; k < cb.count; k++) sum += (uint64_t)lunpath_entry(cb.lunpath_list, k).lun;
    drop(cb);

    fuzz::rewind_replies(40);
    cb.bitmap_part = (uint8_t)(pick & 3);
    if (req_ldev_list_ex_bitmap(&cb, LDEVLIST_RSGRP, "fuzz") >= 0 && cb.list)
        sum += static_cast<const uint8_t *>(cb.list)[LDEVLIST_BITMAP_BYTES - 1];
    drop(cb);

    // The cache-residency portions, as the dcr view walks them.
    fuzz::rewind_replies(16);
    ldev_dcr_first(cb.reply);
    static ldev_dcr_page_t page;
    for (int n = 0; n < 16; n++) {
        if (req_get_cli_param_ldev_dcr(&cb, "fuzz") < 0) break;
        ldev_dcr_page(cb.reply, &page);
        for (int k = 0; k < page.count; k++) sum += page.e[k].end_hh;
        if (page.last) break;
    }

    fuzz::rewind_replies(4);
    if (req_get_cli_param_get_qos_param(&cb, "fuzz") >= 0) sum += qos_param(cb.reply).upper_io;
    if (req_get_cli_param_get_qos_monitor(&cb, "fuzz") >= 0) sum += qos_monitor(cb.reply).io;
    static const qos_page_kind kinds[] = {qos_page_kind::C1, qos_page_kind::C2, qos_page_kind::C3};
    for (qos_page_kind kind : kinds) {
        fuzz::rewind_replies(4);
        int rc = kind == qos_page_kind::C1   ? req_get_cli_param_get_qos_allgrpparam(&cb, "fuzz", pick, pick & 1)
                 : kind == qos_page_kind::C2 ? req_get_cli_param_get_qos_param_in_grp(&cb, "fuzz", pick)
                                             : req_get_cli_param_get_qos_monitor_allgrp(&cb, "fuzz", pick, pick & 1);
        if (rc < 0) continue;
        const qos_page_t p = qos_page(cb.reply, kind);
        for (int k = 0; k < p.count; k++) {
            if (kind == qos_page_kind::C1) sum += qos_c1_entry(cb.reply, k).upper_io;
            else if (kind == qos_page_kind::C2) sum += qos_c2_entry(cb.reply, k).ldev;
            else sum += qos_c3_entry(cb.reply, k).response_us;
        }
    }

    fuzz::rewind_replies(400);
    if (req_get_cli_param_getssid(&cb, "fuzz") >= 0 && cb.list) {
        sum += getssid_form(cb.reply);
        for (int cu = 0; cu < SSID_PER_PAGE; cu++) sum += getssid_entry(static_cast<const uint8_t *>(cb.list), cu).ssid[3];
    }
    drop(cb);

    fuzz::rewind_replies(4);
    sum += (uint64_t)req_mp_busy(&cb, pick & 31, pick >> 5, "fuzz");
    g_sink = sum;
    return 0;
}
