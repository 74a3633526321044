// Drives arrcfg's dispatcher and lookups against a running manager until the
// program's execute phase runs them: the options go through arrcfg's own
// parser into the run's record, the command attaches, starts the debug
// package and logs in as arrcfg does (the -login words, else the stored
// logins), and
//   cfgtest [code=<n>] [maxlun=<n>] <arrcfg options>
// calls cfg_dispatch with the command code (else action x 4096 + object x
// 16); its output is the handler's, the exit status the result's low eight
// bits. The validation's default of -ptime (two hours) applies to the ssb
// object.
//   cfgtest lookup <name> [arg=<text>] <arrcfg options>
// prints "value=<n>" of one lookup (find_free_pool_id, scan_pool_ids,
// find_pool_id_by_name, find_free_hgrp_id, find_free_lun, find_lun_of_ldev,
// expand_concat_ldevs, find_hgrp_id_by_name, iscsi_name_to_wwn,
// get_egrp_of_ldev, find_rsgrp_id_by_name) and what it changed in the record
// ("ldevs=", "wwn=", "gno=").
//   cfgtest ssbmsg <unit> <ssb1 hex> <ssb2 hex>
// prints "text=<the array's text>" or "text=null".
//   cfgtest reqid <arrcfg options>
// asks for a request ID as every handler of an asynchronous change does
// (cfg_take_request_id) and prints "reqid=<result> id=<hex>".
// Log lines go to standard error as "LOG: ...".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/cmdline/cfgopt.h"
#include "config/dispatch/cfgdisp.h"
#include "config/base/cfghdl.h"
#include "config/base/cfglook.h"
#include "manager/dgctl.h"
#include "manager/klivmc.h"
#include "platform/dbgpkg.h"
#include "platform/klivdg.h"
#include "reqcfg.h"
#include "requests/arrlogin.h"
#include "requests/lasterr.h"

namespace {

int log_to_stderr(const char *text) {
    fprintf(stderr, "LOG: %s", text);
    return 0;
}

using Lookup = std::function<int(ppcfgreq_t &, const char *arg)>;
const std::map<std::string, Lookup> kLookups = {
    {"find_free_pool_id", [](ppcfgreq_t &r, const char *) { return find_free_pool_id("cfgtest", &r); }},
    {"scan_pool_ids", [](ppcfgreq_t &r, const char *a) { return scan_pool_ids("cfgtest", &r, a); }},
    {"find_pool_id_by_name", [](ppcfgreq_t &r, const char *a) { return find_pool_id_by_name("cfgtest", &r, a ? a : ""); }},
    {"find_free_hgrp_id", [](ppcfgreq_t &r, const char *) { return find_free_hgrp_id("cfgtest", &r); }},
    {"find_free_lun", [](ppcfgreq_t &r, const char *) { return find_free_lun("cfgtest", &r); }},
    {"find_lun_of_ldev", [](ppcfgreq_t &r, const char *) { return find_lun_of_ldev("cfgtest", &r); }},
    {"expand_concat_ldevs", [](ppcfgreq_t &r, const char *) { return expand_concat_ldevs("cfgtest", &r); }},
    {"find_hgrp_id_by_name",
     [](ppcfgreq_t &r, const char *a) { return find_hgrp_id_by_name("cfgtest", &r, a ? a : ""); }},
    {"iscsi_name_to_wwn", [](ppcfgreq_t &r, const char *) { return iscsi_name_to_wwn("cfgtest", &r); }},
    {"get_egrp_of_ldev", [](ppcfgreq_t &r, const char *) { return get_egrp_of_ldev("cfgtest", &r); }},
    {"find_rsgrp_id_by_name",
     [](ppcfgreq_t &r, const char *a) { return find_rsgrp_id_by_name("cfgtest", r.unit_id, a ? a : "", &r); }},
};

}  // namespace

int main(int argc, char **argv) {
    dg_set_hooks(log_to_stderr, log_discard);
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 4 && words[0] == "ssbmsg") {
        if (cm_open() != 0) {
            fprintf(stderr, "ATTACHFAIL\n");
            return 1;
        }
        const char *t = req_get_usr_auth_getlasterr_ssbmsg("cfgtest", atoi(words[1].c_str()), (uint16_t)strtoul(words[2].c_str(), nullptr, 16),
                                                           (uint16_t)strtoul(words[3].c_str(), nullptr, 16));
        printf("text=%s\n", t ? t : "null");
        cm_close();
        return 0;
    }
    std::string lookup;
    const bool reqid = !words.empty() && words[0] == "reqid";
    if (reqid) words.erase(words.begin());
    if (!words.empty() && words[0] == "lookup") {
        if (words.size() < 2 || !kLookups.count(words[1])) {
            fprintf(stderr, "usage: cfgtest lookup <name> [arg=<text>] <arrcfg options>\n");
            return 2;
        }
        lookup = words[1];
        words.erase(words.begin(), words.begin() + 2);
    }
    std::map<std::string, std::string> o;
    size_t i = 0;
    for (; i < words.size() && words[i][0] != '-'; i++) {
        const size_t eq = words[i].find('=');
        o[words[i].substr(0, eq)] = eq == std::string::npos ? "" : words[i].substr(eq + 1);
    }
    const int prc = reqcfg::parse(std::vector<std::string>(words.begin() + (long)i, words.end()));
    if (prc != 0) {
        fprintf(stderr, "parse=%d\n", prc);
        return prc & 0xFF;
    }
    ppcfgreq_t &r = cfg_req();
    if (cm_open() != 0) {
        fprintf(stderr, "ATTACHFAIL\n");
        return 1;
    }
    int rc = dg_init_cmd();
    if (rc < 0) {
        fprintf(stderr, "dg_init_cmd=%d\n", rc);
        return rc & 0xFF;
    }
    // The login as arrcfg makes it (-login's words over a stored login).
    rc = cfg_login("cfgtest", r, r.unit_id);
    if (rc < 0) {
        fprintf(stderr, "auth=%d\n", rc);
        return rc & 0xFF;
    }
    if (getenv("KLIVC_NO_EXE")) r.run_flags |= CFG_RF_NOEXE;
    r.cmd_code = o.count("code") ? cfg_code_t(strtol(o["code"].c_str(), nullptr, 0)) : cfg_code(r.action, r.object);
    if (o.count("maxlun")) r.max_lun = (int32_t)strtol(o["maxlun"].c_str(), nullptr, 0);
    r.max_hgrp = 255;
    if (r.object == CFG_O_SSB && !cfg_has(r, pg1_time)) r.time_out = 720000;
    if (reqid) {
        cfg_cmdblk_t cb;
        cfg_block_init(&cb, &r);
        rc = cfg_take_request_id(&cb, "arrcfg");
        printf("reqid=%d id=%x\n", rc, (unsigned)cb.request_id);
    } else if (!lookup.empty()) {
        const char *arg = o.count("arg") ? o["arg"].c_str() : nullptr;
        rc = kLookups.at(lookup)(r, arg);
        printf("value=%d\n", rc);
        if (lookup == "expand_concat_ldevs") {
            printf("ldevs=");
            for (int k = 0; k < r.ldev_count; k++) printf("%s%#x", k ? "," : "", r.ldev_list[k]);
            printf("\n");
        }
        if (lookup == "iscsi_name_to_wwn") printf("wwn=%s\n", reqcfg::hex(r.wwn, 8).c_str());
        if (lookup == "get_egrp_of_ldev") printf("gno=%d-%d\n", r.gno, r.sgno);
        rc = 0;
    } else {
        rc = cfg_dispatch("arrcfg", &r);
        fflush(stdout);
        fprintf(stderr, "rc=%d\n", rc);
    }
    fflush(stdout);
    dg_exit();
    cm_close();
    return rc & 0xFF;
}
