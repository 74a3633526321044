// A stand-in manager for the event monitor's client: it answers the debug
// control as a manager does (with the resource-group check on when asked)
// and every event read with a scripted queue of status changes.
//   evtmgr [rgcheck] COUNT UNIT:RSRC[,UNIT:RSRC...]
// answers each event read with COUNT events (old status 2, new status 3 of
// group G, device d<i>), taking unit and resource group in turn from the
// list. It prints "READY <address>" once it serves; SIGTERM ends it.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "platform/dbgpkg.h"
#include "mgrloop.h"
#include "platform/klivdg.h"

namespace {

int g_count = 0;
std::vector<std::pair<int, int>> g_list;   // unit, resource group

int to_stderr(const char *text) {
    if (text) fputs(text, stderr);
    return 1;
}

cm_msghdr_t *h_events(cm_msghdr_t *m, int sel) {
    if (m->length != RDEVT_SIZE - CM_HDR_SIZE) {
        m->rc = -1;
        return m;
    }
    const rdevt_block_t req = *reinterpret_cast<rdevt_block_t *>(m);
    for (int i = 0; i < g_count; i++) {
        rdevt_block_t b = req;
        snprintf(b.grp_name, sizeof b.grp_name, "G");
        snprintf(b.dev_name, sizeof b.dev_name, "d%d", i);
        rdevt_set_evkind(&b, 1);
        wire_bytes(b.stat_reply)[4] = 2;
        wire_bytes(b.stat_reply)[5] = 3;
        b.lun = i;
        b.ldev = (uint16_t)(0x100 + i);
        b.unit = g_list[(size_t)i % g_list.size()].first;
        b.rsrc = (uint16_t)g_list[(size_t)i % g_list.size()].second;
        b.opcode = i + 1 == g_count ? EVT_REPLY_LAST : EVT_REPLY_MORE;
        cm_rspsnd(&b, sel, 0, RDEVT_SIZE, &req.hdr);
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    int a = 1;
    if (a < argc && strcmp(argv[a], "rgcheck") == 0) {
        dg_set_mgr_flags(EVT_UATTR_RGCHECK);
        a++;
    }
    if (argc - a != 2) return 2;
    g_count = atoi(argv[a]);
    for (char *p = argv[a + 1]; *p;) {
        char *end;
        int u = (int)strtol(p, &end, 0);
        if (*end != ':') return 2;
        int r = (int)strtol(end + 1, &end, 0);
        g_list.emplace_back(u, r);
        p = *end == ',' ? end + 1 : end;
    }
    if (g_count < 1 || g_list.empty()) return 2;
    dg_set_default_hooks(to_stderr, to_stderr);
    dg_set_hooks(to_stderr, to_stderr);
    if (cm_lepcre() != 0) return 1;
    cm_entf(L_DEBUG, cm_debugf);
    cm_entf(L_RDEVT, h_events);
    mgrloop::serve();
    return 0;
}
