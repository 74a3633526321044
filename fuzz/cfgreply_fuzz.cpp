// The replies an array supplies to the configuration requests of ports,
// host groups, names, priority control, LUN maps, NVM, system, servers,
// snapshots and quorum disks:
// every read that takes a count, a page or an entry from a reply. The first
// byte picks the port, the LUN limit and the forms; the rest are the
// replies, one 512-byte block each, in the order the requests are answered
// (the last one again when the input runs out).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzutil.h"
#include "replies.h"
#include "manager/reqframe.h"
#include "requests/cfgframe.h"
#include "requests/hgrpreq.h"
#include "requests/lunreq.h"
#include "requests/nvmreq.h"
#include "requests/portreq.h"
#include "requests/ppcreq.h"
#include "requests/qrmreq.h"
#include "requests/snapreq.h"
#include "requests/srvreq.h"
#include "requests/sysreq.h"
#include "requests/wwnlist.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

namespace {

void drop(cfg_cmdblk_t &cb) {
    free(cb.list);
    free(cb.lun_list);
    free(cb.port_list);
    cb.list = cb.lun_list = cb.port_list = nullptr;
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
    req.port = pick;
    req.hgrp_id = (uint16_t)(pick * 3);
    req.max_lun = (pick & 1) ? 0 : 256;
    req.ppc_target = (uint8_t)(pick & 7);
    req.cmd_code = (pick & 2) ? CFG_CC_SET_PORT_ISCSI : CFG_CC_SET_PORT;
    if (pick & 4) cfg_set(req, pgi_tcpv_ivp);
    req.tcp_ivp = pick & 15;
    static cfg_cmdblk_t cb;
    cb = cfg_cmdblk_t{};
    cb.req = &req;
    using fn_t = int (*)(cfg_cmdblk_t *, const char *);
    static const fn_t reads[] = {
        req_get_lun_port, req_get_lun_port_detail, req_get_lun_port_all, req_set_lun_port,
        req_get_lun_grp_ln_one, req_get_lun_grp_ln_ex_one, req_get_lun_grp_ln, req_get_lun_grp_ln_ex,
        req_get_lun_grp_ln_allhgrp, req_get_lun_grp_ln_iscsiname, req_get_lun_wwn, req_get_lun_wwn_wwn_name,
        req_get_lun_wwn_iscsiname, req_get_lun_wwn_chapuser_initiator, req_get_lun_wwn_chapuser_target,
        req_get_ppc_login_ln, req_get_ppc_login_ln_iscsiname, req_get_ppc_conf_ln, req_get_ppc_priority,
        req_get_ldev_ppc_priority, req_get_lun_hst_list, req_get_lun_hst_hmo, req_get_lun_hst,
        req_get_cli_param_get_user_som, req_get_cli_param_ldev_dcr, req_get_usr_auth_get_nvmss_info_host_nqn,
    };
    for (fn_t f : reads) {
        fuzz::rewind_replies(600);   // a read asks at most 257 pages or entries of one list
        f(&cb, "fuzz");
        drop(cb);
    }
    // The snapshot list in the form the first byte picks, the selection,
    // every entry decoded up to the count the read left; the quorum reply.
    // The whole list reads 16 pages more than the reply names (64 at most
    // unless it names a limit), the others as many as it names: 20 pages
    // show every turn of each form.
    static const int forms[] = {1, 2, 3, 4, 5, 6, 18};
    req.sel_form = forms[(pick >> 4) % 7];
    req.mun = pick & 3;
    req.cmd_code = (pick & 8) ? CFG_CC_MAP_SNAP : CFG_CC_SET_SNAP;
    fuzz::rewind_replies(20);
    if (req_get_cli_param_getsnapshot(&cb, "fuzz") == 0 && cb.snap_list)
        for (int i = 0; i < cb.count; i++) {
            snap_entry_t e;
            snap_entry_decode(snap_list_at(cb.snap_list, i), &e);
            (void)snap_entry_class(e);
        }
    free(cb.snap_list);
    cb.snap_list = nullptr;
    fuzz::rewind_replies(20);
    req_get_cli_param_getsnapshot_one(&cb, "fuzz");
    free(cb.snap_list);
    cb.snap_list = nullptr;
    fuzz::rewind_replies(4);
    if (req_get_cli_param_get_quorum(&cb, "fuzz") == 0) {
        quorum_t q;
        quorum_decode(cb.reply, &q);
        (void)quorum_ids(q);
    }
    fuzz::rewind_replies(4);
    req_get_ppc_login_ln_host_nqn(&cb, "fuzz", pick);
    fuzz::replies().next = 0;
    req_get_usr_auth_get_server_inner(&cb, pick, "fuzz");
    // The accessors of the handlers over the last reply.
    const uint8_t *r = fuzz::replies().blocks[0].data();
    for (long n = -1; n < 2050; n += 7) {
        user_som_enabled(r, n);
        nvmss_list_has(r, n);
        server_bitmap_has(r, n);
    }
    return 0;
}
