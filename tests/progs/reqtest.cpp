// Calls the request functions of the configuration and pair request
// libraries against a running manager, one request (or login) per run, and
// prints what they left behind. Log lines go to standard error as "LOG: ...".
//   reqtest [units=<unit>:<serial>[:login],...] [user=U password=P] [login=<flags>] VERB [k=v ...]
// units= stands in for the manager's unit data of the login; login=<flags>
// runs cmddev_auth first (and prints "auth=<rc>"), so the request carries
// the login words.
// Verbs:
//   auth                       only the login
//   logout                     cmddev_auth_logout; "logout=<rc>"
//   getldev unit= port= hg= lun= [vserial=]   req_getldev_lun; get_lun_ldevs with lunldevs
//   ldevmap unit= ldev= [fmt3=<flags>]         req_ldev_map / req_ldev_map_fmt3
//   ldevmapldev unit= ldev= [override=]        req_ldev_map_ldev
//   nguid unit= ldev= flags=                   ldev_map_fmt3_local
//   allln unit= ldev= [first]                  req_ldev_map_all_ln (_ldev with first)
//   lock|unlock|lockstat unit= rsg= [all] [time=] [noexe]
//   reqid unit= [noexe] [times=]
//   ctqm dev= unit= ldev= order=8|6|5 [marker=] | get | lk [nosend]
//   filldisk dev=<disk>... [hgform]            fill_dev_by_disk of each disk, in order
//   fillinq dev=<word>                         fill_dev_by_inqline
//   searchlun unit= port= ldev= [target=] maxt= maxl= [hg=]   search_ldev_lun
// The mapping verbs print "rc=<rc> serial= ldev= port= unit= target= lun= hg=" (target and
// LUN of the mapping found, -1 none; hg the host group, -1 none).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "manager/klivmc.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/arrlogin.h"
#include "requests/ctqmreq.h"
#include "requests/hostmap.h"
#include "manager/rdevt.h"
#include "manager/dgctl.h"
#include "platform/dbgpkg.h"
#include "requests/ldevmapreq.h"
#include "requests/usrauthreq.h"

namespace {

struct UnitDef {
    int serial;
    bool login;
};
std::map<int, UnitDef> g_units;

int unit_query(int, int unit, auth_unitinfo_t *out) {
    auto it = g_units.find(unit);
    if (it == g_units.end()) return -37;
    out->serial = it->second.serial;
    out->uattr = it->second.login ? AUTH_UATTR_LOGIN : 0;
    return 0;
}

int log_to_stderr(const char *text) {
    fprintf(stderr, "LOG: %s", text);
    return 0;
}

long num(const std::map<std::string, std::string> &o, const char *k, long dflt) {
    auto it = o.find(k);
    return it == o.end() || it->second.empty() ? dflt : strtol(it->second.c_str(), nullptr, 0);
}

std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    dg_set_hooks(log_to_stderr, log_discard);
    std::map<std::string, std::string> o;
    std::string verb;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        if (eq == std::string::npos && verb.empty()) verb = a;
        else if (eq == std::string::npos) o[a] = "";
        else o[a.substr(0, eq)] = a.substr(eq + 1);
    }
    if (o.count("units")) {
        std::string s = o["units"];
        for (size_t pos = 0; pos < s.size();) {
            size_t c = s.find(',', pos);
            std::string e = s.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
            int u = 0, serial = 0;
            char flag[16] = "";
            if (sscanf(e.c_str(), "%d:%d:%15s", &u, &serial, flag) >= 2) g_units[u] = {serial, !strcmp(flag, "login")};
            if (c == std::string::npos) break;
            pos = c + 1;
        }
        auth_set_unitquery(unit_query);
    }
    if (cm_open() != 0) {
        printf("ATTACHFAIL\n");
        return 1;
    }
    static ppcfgreq_t req;
    req.vserial = (int32_t)num(o, "vserial", -1);
    req.unit_id = (int32_t)num(o, "unit", 0);
    if (o.count("noexe")) req.run_flags |= CFG_RF_NOEXE;
    const char *user = o.count("user") ? o["user"].c_str() : nullptr;
    const char *password = o.count("password") ? o["password"].c_str() : nullptr;
    if (o.count("login") || verb == "auth") {
        int rc = cmddev_auth("reqtest", &req.usr_authp, (int)num(o, "login", 0), g_units.empty() ? 1 : (int)g_units.rbegin()->first + 1,
                             user, password, -1, (int)num(o, "tmo", 0));
        printf("auth=%d\n", rc);
        if (req.usr_authp)
            for (auto &[u, d] : g_units) {
                const usr_auth_t &a = req.usr_authp[u];
                printf("unit=%d serial=%d handle=%u inc=%d status=%d rsrc0=%02x priv=%s\n", u, a.serial, a.handle,
                       a.incarnation, a.status, a.rsrc_bitmap[0], hex(a.login_data, 4).c_str());
            }
    }
    static cfg_cmdblk_t cb;
    cb.req = &req;
    int rc = 0;
    if (verb == "auth") {
    } else if (verb == "logout") {
        usr_auth_t *t = nullptr;
        printf("logout=%d\n", cmddev_auth_logout("reqtest", &t, g_units.empty() ? 1 : (int)g_units.rbegin()->first + 1, -1));
    } else if (verb == "getldev" || verb == "lunldevs") {
        cb.port = (int)num(o, "port", 0);
        cb.hgrp = (int)num(o, "hg", 0);
        cb.lun = (int)num(o, "lun", 0);
        rc = verb == "getldev" ? req_getldev_lun(&cb, "reqtest") : get_lun_ldevs(&cb, "reqtest");
        int stored = 0;
        for (int i = 0; i < 64; i++) stored += bo::get_be16(cb.ldevs + 2 * i) != 0;
        printf("rc=%d count=%d stored=%d first=%d last=%d serial=%d vserial=%d\n", rc, cb.count, stored,
               bo::get_be16(cb.ldevs), bo::get_be16(cb.ldevs + 126), cb.ans_serial, req.vserial);
    } else if (verb == "ldevmap") {
        req.ldev_count = 1;
        req.ldev_list[0] = (uint16_t)num(o, "ldev", 0);
        rc = o.count("fmt3") ? req_ldev_map_fmt3(&cb, "reqtest", (uint16_t)num(o, "fmt3", 0)) : req_ldev_map(&cb, "reqtest");
        printf("rc=%d rsg=%u status=%u nguid=%s serial=%d\n", rc, bo::get_be16(cb.reply + 456), cb.reply[469],
               hex(cb.reply + 72, 16).c_str(), cb.ans_serial);
    } else if (verb == "ldevmapldev") {
        cb.vserial_override = (int32_t)num(o, "override", 0);
        cb.ans_serial = (int32_t)num(o, "ans", 0);
        rc = req_ldev_map_ldev(&cb, (int)num(o, "ldev", 0), req.unit_id, "reqtest");
        printf("rc=%d rsg=%d count=%d override=%d\n", rc, cb.ldev_rsgid, cb.count, cb.vserial_override);
    } else if (verb == "nguid") {
        static pairvol_t v;
        bo::put_be16(v.l_ldev_blk + 2, (uint32_t)num(o, "ldev", 0));
        v.l_unit = req.unit_id;
        memset(v.l_nguid, 0xAA, sizeof v.l_nguid);
        uint16_t out = 0xFFFF;
        rc = ldev_map_fmt3_local(&v, "reqtest", (uint16_t)num(o, "flags", 0), &out);
        printf("rc=%d out=%#x nguid=%s\n", rc, out, hex(v.l_nguid, 16).c_str());
    } else if (verb == "allln") {
        req.ldev_count = 1;
        req.ldev_list[0] = (uint16_t)num(o, "ldev", 0);
        rc = o.count("first") ? req_ldev_map_all_ln_ldev(&cb, "reqtest") : req_ldev_map_all_ln(&cb, "reqtest");
        printf("rc=%d count=%d\n", rc, cb.count);
        for (int i = 0; rc == 0 && cb.lunpath_list && i < cb.count && (o.count("first") == 0 || i < 15); i++) {
            const uint8_t *e = cb.lunpath_list + 32 * i;
            printf("path port=%d hg=%d lun=%d\n", e[0], e[2], bo::get_be16(e + 20));
        }
        free(cb.lunpath_list);
    } else if (verb == "lock" || verb == "unlock" || verb == "lockstat") {
        cb.ldev_rsgid = (int32_t)num(o, "rsg", 0);
        req.automatic_unlock = (int32_t)num(o, "time", 0);
        if (o.count("all")) req.cmd_code = verb == "lock" ? CFG_CC_LOCK_ALL : CFG_CC_UNLOCK_ALL;
        rc = verb == "lock" ? req_get_usr_auth_rsrcgrplock_lock(&cb, "reqtest")
             : verb == "unlock" ? req_get_usr_auth_rsrcgrplock_unlock(&cb, "reqtest")
                                : req_get_cli_param_rsrcgrplock_getstat(&cb, "reqtest");
        printf("rc=%d state=%u holder=%u mode=%u serial=%d\n", rc, cb.reply[20], bo::get_be16(cb.reply + 16), cb.reply[2],
               cb.ans_serial);
    } else if (verb == "reqid") {
        for (long i = 0, n = num(o, "times", 1); i < n; i++) {
            cb.request_id = 0;
            rc = req_get_cli_param_getrequestid(&cb, "reqtest");
            printf("rc=%d REQID : %x\n", rc, (unsigned)cb.request_id);
        }
    } else if (verb == "ctqm") {
        static pairopt_t opt;
        static pairvol_t v;
        static grpctx_t g;
        if (o.count("nosend")) opt.flags |= POPT_NOSEND;
        g.opt = &opt;
        g.cmd_name = "reqtest";
        g.devs = &v;
        g.dev_count = 1;
        snprintf(v.dev_name, sizeof v.dev_name, "%s", o["dev"].c_str());
        v.l_serial = -1;
        v.l_unit = req.unit_id;
        v.l_port = (int32_t)num(o, "port", 0);
        v.l_lun = (int32_t)num(o, "lun", 0);
        v.l_fctbl = -1;
        v.l_raid_type = 0xFF;
        bo::put_be16(v.l_ldev_blk + 2, (uint32_t)num(o, "ldev", 0));
        const std::string what = o.count("order") ? "order" : o.count("lk") ? "lk" : "get";
        const long ord = num(o, "order", 0);
        if (what == "order")
            rc = ord == 8 ? req_setctqmorder_ord8(&g, 0)
                 : ord == 6 ? req_setctqmorder_ord6(&g, 0)
                            : req_setctqmorder_ord5(&g, 0, (uint32_t)num(o, "marker", 0));
        else
            rc = what == "lk" ? req_getctqmdata_lk(&g, 0) : req_getctqmdata(&g, 0);
        printf("rc=%d latest=%08x rcv=%08x\n", rc, bo::get_be32(v.l_ctqm_data + 3), bo::get_be32(v.l_ctqm_data + 394));
    } else if (verb == "filldisk" || verb == "fillinq" || verb == "searchlun") {
        static devrec_t rec;
        static evt_unitinfo_t ui;
        std::vector<std::string> devs;
        for (int i = 1; i < argc; i++)
            if (!strncmp(argv[i], "dev=", 4)) devs.push_back(argv[i] + 4);
        if (verb == "searchlun") devs = {""};
        if (cmc_unit_count() < 0 && dg_init_cmd() != 0) printf("dg_init_cmd failed\n");   // units, Fibre table
        for (const std::string &d : devs) {
            rec = devrec_t{};
            if (o.count("hgform")) rec.flags |= DEVREC_HGFORM;
            if (verb == "filldisk") {
                rc = fill_dev_by_disk("reqtest", cmc_unit_count(), d.c_str(), &rec, &ui);
            } else if (verb == "fillinq") {
                rc = fill_dev_by_inqline("reqtest", cmc_unit_count(), d.c_str(), &rec, &ui);
            } else {
                rec.unit_no = (int)num(o, "unit", 0);
                rec.port_no = (int)num(o, "port", 0);
                rec.ldev = (int)num(o, "ldev", 0);
                rec.max_target = (int)num(o, "maxt", 15);
                rec.max_lun = (int)num(o, "maxl", 7);
                if (o.count("target")) {
                    rec.target = (int)num(o, "target", 0);
                    rec.flags |= DEVREC_TARGET;
                }
                if (o.count("hg")) {
                    rec.hgrp = (uint16_t)num(o, "hg", 0);
                    rec.flags |= DEVREC_HGRP;
                }
                rc = search_ldev_lun("reqtest", &rec);
            }
            printf("rc=%d serial=%d ldev=%d port=%s unit=%d target=%d lun=%d hg=%d\n", rc, rec.scan_seqno, rec.ldev,
                   rec.port_text, rec.unit_no, rec.lun_ent ? rec.lun_ent->target : -1,
                   rec.lun_ent ? rec.lun_ent->lun : -1, (rec.flags & DEVREC_HGRP) ? rec.hgrp : -1);
        }
    } else if (!verb.empty()) {
        printf("unknown verb %s\n", verb.c_str());
        rc = 2;
    }
    fflush(stdout);
    cm_close();
    return 0;
}
