// The replies an array supplies to arrcfg's handlers and lookups: the APN
// table, the last error and a request's state, the user system options, the
// resource-group details, the SSB message, and the lookups of pools, LUNs,
// host groups, LUN paths and LDEV concatenations. The first byte picks the
// port, the host group, the LUN limit and -fx; the rest are the replies, one
// 512-byte block each, in the order the requests are answered (the last one
// again when the input runs out). Output goes nowhere (messages off).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/dispatch/cfglook.h"
#include "config/handlers/cfghandlers.h"
#include "driver/ctlmain.h"
#include "fuzzutil.h"
#include "replies.h"
#include "manager/reqframe.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/lasterr.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    ctl_verbose() = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[0];
    fuzz::load_replies(data + 1, size - 1, 0);
    frame_set_sndrcv(fuzz::answer_reply);
    static ppcfgreq_t req;
    req = ppcfgreq_t{};
    req.vserial = -1;
    req.port = pick;
    req.hgrp_id = (uint16_t)(pick >> 4);
    req.max_lun = (pick & 1) ? 0 : 64;
    req.max_hgrp = 255;
    req.run_flags = (pick & 2) ? CFG_RF_HEX : 0;
    req.action = CFG_A_QRY;
    req.time_out = 0;   // the status reads read once
    req.ldev_count = 1;
    req.ldev_list[0] = 0x100;
    if (pick & 4) cfg_set(req, pg5_request_id);
    using handler_t = int (*)(const char *, ppcfgreq_t *);
    static const handler_t handlers[] = {cfg_qry_apn, cfg_qry_ssb, cfg_qry_ssb_by_request_id, cfg_qry_user_system_opt};
    for (handler_t h : handlers) {
        fuzz::rewind_replies(200);   // the APN table reads at most 137 pages
        h("fuzz", &req);
    }
    using lookup_t = int (*)(const char *, ppcfgreq_t *);
    static const lookup_t lookups[] = {find_free_pool_id, find_free_hgrp_id, find_free_lun, find_lun_of_ldev,
                                       expand_concat_ldevs, get_egrp_of_ldev};
    for (lookup_t f : lookups) {
        fuzz::rewind_replies(300);   // 128 pool IDs at most; a host group read per free number
        f("fuzz", &req);
        req.ldev_count = 1;
    }
    fuzz::rewind_replies(300);
    scan_pool_ids("fuzz", &req, "pool");
    fuzz::rewind_replies(fuzz::replies().budget);
    find_hgrp_id_by_name("fuzz", &req, "name");
    static cfg_cmdblk_t cb;
    cb = cfg_cmdblk_t{};
    cb.req = &req;
    fuzz::rewind_replies(300);
    req_get_cli_param_getrsrcgrp_detail(&cb, "fuzz");
    free(cb.rsgrp_list);
    fuzz::rewind_replies(fuzz::replies().budget);
    req_get_usr_auth_getlasterr_ssbmsg("arrcfg", 0, 1, 2);
    frame_set_sndrcv(nullptr);
    return 0;
}
