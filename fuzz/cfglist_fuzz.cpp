// The replies an array supplies to the configuration list reads: the device
// lists (LDEV-group members, resource groups), the LDEV lists (bitmaps and
// numbers), the paged list reads (copy and resource groups, the lock state,
// LDEV groups in both pagings, parity and external groups, external paths and
// discovery, remote copy units). The first byte picks the read, the second
// the record's options (a login, -pstart_ldev, -pname, -prgrp, the asked
// paging); the rest are the replies, one 512-byte block each, in the order
// they are asked for (the last one again when the input runs out). Whatever
// the replies claim, every entry up to the end entry and every item up to
// the count the read leaves must lie inside what it allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzutil.h"
#include "replies.h"
#include "manager/reqframe.h"
#include "requests/cfgframe.h"
#include "requests/cfglist.h"
#include "requests/devlist.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

namespace {

constexpr size_t kMaxCalls = 64;   // a reply may ask for thousands of pages: the rest fail

int answer(void *blk, int type, int) { return type == L_CMD && fuzz::next_reply(blk, type) ? 0 : -1; }

int mgr_flags() { return (int)0x80000000u; }

volatile uint8_t g_sink;
void touch(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; i++) g_sink = b[i];
}

void walk(cfg_devlist_ent_t *l) {
    if (!l) return;
    for (const cfg_devlist_ent_t *e = l;; e++) {
        touch(e, sizeof *e);
        if (e->kind == DEVLIST_END) break;
    }
    free(l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint8_t pick = data[0], opts = data[1];
    fuzz::load_replies(data + 2, size - 2, kMaxCalls);
    frame_set_sndrcv(answer);
    cfg_set_mgr_flags_source(mgr_flags);

    static ppcfgreq_t r;
    memset(&r, 0, sizeof r);
    r.vserial = -1;
    if (opts & 1) {
        usr_auth_t *t = usr_auth_table(1);
        memset(t, 0, sizeof *t);
        t->serial = 1;
        t->rsrc_bitmap[0] = 0x80;
        t->login_data[2] = 0x02;
        r.usr_authp = t;
    }
    if (opts & 2) {
        cfg_set(r, pg5_start_ldev);
        r.start_ldev = opts << 4;
    }
    if (opts & 4) {
        cfg_set(r, pg1_name);
        memcpy(r.name, "GROUP", 5);
    }
    if (opts & 8) cfg_set(r, pg2_rgrp);
    if (opts & 16) cfg_set(r, pg7_concurrency_safe);
    r.cmd_code = (opts & 32) ? CFG_CC_QRY_RGRP : CFG_CC_QRY_EGRP;
    r.path_group = 1;
    static cfg_cmdblk_t cb;
    memset(&cb, 0, sizeof cb);
    cb.req = &r;
    int item = 0;
    int rc = 0;
    switch (pick % 19) {
    case 0: walk(req_get_cli_param_getldevgrp("f", 0, "G", &r)); break;
    case 1: walk(req_get_cli_param_getrsrcgrp("f", 0, 0, nullptr, &r)); break;
    case 2: walk(req_ldev_list_ex("f", 0, (opts >> 5) * 2, &r)); break;
    case 3: walk(req_ldev_list("f", 0, 15, &r)); break;
    case 4:
        if (req_ldev_list_ex_bitmap(&cb, 17, "f") >= 0) touch(cb.list, LDEVLIST_BITMAP_BYTES);
        break;
    case 5: rc = req_get_cli_param_ext_getcpygrp(&cb, "f"), item = CPYGRP_ITEM; break;
    case 6: rc = req_get_cli_param_ext_getrsrcgrp(&cb, "f"), item = RSRCGRP_ITEM; break;
    case 7: rc = req_get_usr_auth_ext_rsrcgrplock(&cb, "f"), item = RSRCGRPLOCK_LEN; break;
    case 8: rc = klivgetldevgrp(&cb, "f"), item = LDEVGRP_ITEM; break;
    case 9: rc = req_get_cli_param_ext_raidgrpprv(&cb, "f"), item = (opts & 8) ? RAIDGRP_AREA_ITEM : RAIDGRP_ITEM; break;
    case 10: rc = req_get_cli_param_ext_raidgrpprv_allopt(&cb, "f"), item = RAIDGRP_OPT_ITEM; break;
    case 11: rc = req_get_cli_param_ext_raidgrpprv_mapping(&cb, "f"); break;
    case 12: rc = req_get_cli_param_ext_eldevprov_pathgrp(&cb, "f"), item = EXTPATHGRP_ITEM; break;
    case 13: rc = req_get_cli_param_ext_eldevprov_path(&cb, "f"), item = EXTPATH_ITEM; break;
    case 14:
    case 15: {
        static uint8_t buf[EXTLUN_BUF];
        memset(buf, 0, sizeof buf);
        cb.list = buf;
        rc = pick % 19 == 14 ? req_get_cli_param_ext_eldevprov_wwn(&cb, "f") : req_get_cli_param_ext_eldevprov_lun(&cb, "f");
        if (rc >= 0) touch(buf + 40, (size_t)cb.count * (pick % 19 == 14 ? EXTWWN_ITEM : EXTLUN_ITEM));
        cb.list = nullptr;
        break;
    }
    case 16: rc = req_get_cli_param_ext_rcupath(&cb, "f"), item = RCU_ITEM; break;
    case 17:
        rc = req_get_cli_param_ext_rcupath_path(&cb, "f");
        if (rc == 0 && cb.list) {
            const rcupath_list_t *h = static_cast<const rcupath_list_t *>(cb.list);
            touch(h->paths, (size_t)cb.count * RCUPATH_ITEM);
        }
        break;
    default: walk(req_ldev_list_ex("f", 0, 18, &r)); break;
    }
    if (rc >= 0 && cb.list && item) touch(cb.list, (size_t)cb.count * (size_t)item);
    free(cb.list);
    frame_set_sndrcv(nullptr);
    cfg_set_mgr_flags_source(nullptr);
    return 0;
}
