// Fuzz target: the group and device operations on what the suite's programs
// print. The runner's test seam answers every display (vpshow, vpsyncwait)
// with the input and every action with exit status 0; the first byte chooses
// the operation and the display's exit status, the first line of the rest is
// the sync ID of the devices (querySyncStatus), the rest is the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/childrun.h"
#include "sraops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static bool once = [] {
        setenv("KLIVM_ROOT", "/fuzz", 1);
        setenv("AKSRA_USE_NOREAD", "1", 1);
        suite_cmd_path();
        return true;
    }();
    (void)once;
    const uint8_t sel = data[0];
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t nl = rest.find('\n');
    std::string sync_id = nl == std::string::npos ? rest : rest.substr(0, nl);
    std::string out = nl == std::string::npos ? "" : rest.substr(nl + 1);
    static const int statuses[] = {0, sra_exit_of(EX_CMDIOE), sra_exit_of(EX_ENOGRP), sra_exit_of(EX_ENORMT)};
    const int rc = statuses[(sel >> 4) & 3];
    sra_ctx_t cx;
    cx.loglevel = 0;
    cx.split = (sel >> 6) & 1;

    child_fake_t fake;
    for (const char *p : {"vpshow", "vpsyncwait"}) fake.answer(p, {0, rc, out, ""});
    for (const char *p : {"klivtakeover", "vpsplit", "vpresync", "arrguardset"}) fake.answer(p, {0, 0, "", ""});

    // The request of the responses, holding the group the operation works on.
    sra_req_t *req = sra_req_new();
    if (!req) return 0;
    sra_group_t *g = sra_append(req->groups);
    if (!g) {
        sra_req_free(req);
        return 0;
    }
    snprintf(g->key, sizeof g->key, "G");
    snprintf(g->sync_id, sizeof g->sync_id, "%s", sync_id.c_str());
    add_grp2rlun(cx, 64016, g->key, g->devices, sel >> 7);
    for (const char *k : {"200", "201"}) {
        sra_dev_t *d = sra_append(g->devices);
        if (!d) break;
        snprintf(d->key, sizeof d->key, "%s", k);
        snprintf(d->group, sizeof d->group, "G");
        snprintf(d->sync_id, sizeof d->sync_id, "%s", sync_id.c_str());
    }
    switch (sel & 0x0f) {
        case 0: checktestfailover(cx, 64016, g->devices, -1); break;
        case 1: checktestfailover(cx, 64016, g->devices, 0); break;
        case 2: failover_exe(cx, 64016, g->devices, 60, sel & 0x80); break;
        case 3: testfailover_exe(cx, 64016, g->devices, 0, "start", sel & 0x80); break;
        case 4: testfailover_exe(cx, 64016, g->devices, 0, "stop", sel & 0x80); break;
        case 5: qrysync_chk(cx, g->devices, 64015, get_klivmu(cx, g->devices, 64015), &g->progress, g->sync_id, 1); break;
        case 6: qrysync_chk(cx, g->devices, 64015, 0, &g->progress, g->sync_id, 0); break;
        case 7: qrysync_chk(cx, g->devices, 64015, 0, nullptr, nullptr, 0); break;
        case 8: rvsresRP(cx, 64015, g->devices, 1, sel & 0x80); break;
        case 9: rvsresRP(cx, 64015, g->devices, 0, sel & 0x80); break;
        default: ppFov(cx, 64015, g->devices, sel & 0x80); break;
    }
    // The responses of what the operation left.
    FILE *null = fopen("/dev/null", "w");
    if (!null) {
        sra_req_free(req);
        return 0;
    }
    cx.out = null;
    static const struct {
        int32_t cmd;
        const char *name;
    } cmds[] = {{SRA_FAILOVER, "failover"},
                {SRA_TEST_FAILOVER_START, "testFailoverStart"},
                {SRA_SYNC_ONCE, "syncOnce"},
                {SRA_QUERY_SYNC_STATUS, "querySyncStatus"},
                {SRA_REVERSE_REPLICATION, "reverseReplication"}};
    const auto &c = cmds[sel % 5];
    req->cmd = c.cmd;
    snprintf(req->name, sizeof req->name, "%s", c.name);
    req->group_kind = SRA_TARGET_GROUPS;
    if (c.cmd == SRA_SYNC_ONCE || c.cmd == SRA_QUERY_SYNC_STATUS) put_sync_results_xml(cx, req);
    else if (c.cmd == SRA_REVERSE_REPLICATION) put_device_results_xml(cx, req, "Device");
    else put_target_results_xml(cx, req);
    fclose(null);
    sra_req_free(req);
    return 0;
}
