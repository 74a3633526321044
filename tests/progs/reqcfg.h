// reqtest's "cfg" verb: one configuration request function run on the
// request record that arrcfg's own command-line driver and option parser make
// of the options given, with the command block's selection inputs from test
// words. The functions are rows of tables, one per group of request families
// (reqcfg_ports.h: ports, host groups, names, priority control, LUN maps,
// NVM, system and servers; reqcfg_lists.h: LDEV provisioning, the device and
// LDEV lists, the paged list reads).
//   reqtest [units=... login=... user=... password=...] cfg <function> [word=value ...] <arrcfg options>
// The words before the first word with a leading '-':
//   code=<n>           the record's command code (else action x 4096 + object
//                      x 16); what the validation would make of the record
//                      for it is applied as it would be (the pool-LDEV mark
//                      of an LDEV created from a pool)
//   secret=<text>      the CHAP secret (the validator asks for it)
//   ppckind=<n>        the priority-control selection kind (validator)
//   maxlun=<n>         the unit's LUN limit (validator)
//   hgname=<text>      the host group's name in the command block
//   port= hg= lun=     the command block's port, host group and LUN
//   slpr= chkslpr=     the command block's SL numbers
//   porttype=<n>       the command block's port type
//   ldevs=<first>:<n>  n LDEV numbers from <first> into the LDEV list, n as its count
//   reqid=auto|<n>     a request ID obtained first (printed "REQID : <hex>"), or given
//   arg=<n>            the function's argument (an index, a flag, a port)
//   srvname=<text>     the server name argument of getserver
//   seed=<at>:<hex>    bytes written into the reply area before the call
//   override=<n> ans=<n>  the virtual-serial override and the answering serial
//   times=<n>          the call repeated (continuation reads)
//   show=<at>:<n>,...  reply-area bytes printed after the call ("reply[<at>]=<hex>")
//   bitmap=<at>:<n>    the same of the bitmap area
//   list               the list entries printed ("entry <i>=<hex>")
//   trace              the command's debug package started first (its trace
//                      file at the level of KLIVC_TRCLVL)
//   pre=<function>,... functions of the table called first on the same block
//                      (a handler reads the port or the host group's name
//                      first); each prints "pre <function>=<rc>" 
//   unit=<n>           the unit argument of the device-list readers (else the record's unit)
//   and those a function names (kind=, page=, key=, ctx=, wwnform=, ...)
// KLIVC_NO_EXE sets check-only mode. It prints "parse=<rc>" when the line
// does not parse, else "rc=<rc>" with the command block's results (a row
// that prints its own results: what its function left).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/cmdline/cfgopt.h"
#include "config/base/cfgstate.h"
#include "driver/ctlmain.h"
#include "hexstr.h"
#include "platform/dbgpkg.h"
#include "requests/cfgreq.h"
#include "requests/usrauthreq.h"

namespace reqcfg {

using Words = std::map<std::string, std::string>;

// Which list a function leaves, and the size of its entries (0: by the
// host-group name length, -1: by the list form of the login lists); Own: the
// row prints what its function left itself.
enum class List { None, Port, Lun, General, Own };
struct fn_t {
    const char *name;
    int (*call)(cfg_cmdblk_t *cb, const Words &w, const char *cmd);
    List list;
    int entry;
};
using C = cfg_cmdblk_t *;
using W = const Words &;
using N = const char *;

inline long num(const Words &w, const char *k, long dflt) {
    auto it = w.find(k);
    return it == w.end() || it->second.empty() ? dflt : strtol(it->second.c_str(), nullptr, 0);
}

// The record, the block and the words of a call, for the rows that print
// their own results.
struct Call {
    ppcfgreq_t &r;
    cfg_cmdblk_t &cb;
    const Words &o;
    Call(cfg_cmdblk_t *b, const Words &w) : r(*b->req), cb(*b), o(w) {}
    long num(const char *k, long dflt) const { return reqcfg::num(o, k, dflt); }
    bool has(const char *k) const { return o.count(k) != 0; }
    int show() const { return (int)num("show", 20); }
};

// The options of one arrcfg line through the engine's start and option
// callbacks, as arrcfg's driver hands them over (a word "--x" is the value
// "-x"); the parser's first error, or 0.
inline int parse(std::vector<std::string> words) {
    static std::vector<std::string> keep;
    static std::vector<char *> argv;
    keep.assign(1, "arrcfg");
    keep.insert(keep.end(), words.begin(), words.end());
    argv.clear();
    for (auto &w : keep) argv.push_back(w.data());
    klivppcfg_start("arrcfg", nullptr);
    for (size_t i = 1; i < argv.size();) {
        size_t j = i + 1;
        for (; j < argv.size(); j++) {
            if (argv[j][0] == '-' && argv[j][1] != '-') break;
            if (argv[j][0] == '-') argv[j]++;
        }
        char *opt = argv[i];
        argv[i - 1] = const_cast<char *>("arrcfg");
        argv[i] = opt + (opt[0] == '-' ? 1 : 0);
        if (int rc = klivppcfg_option((int)(j - i + 1), &argv[i - 1], nullptr)) return rc;
        i = j;
    }
    return cfg_parse_rc();
}

// What the per-command validation makes of the record for a command code,
// as far as the request functions read it.
inline void validate_as(ppcfgreq_t &r) {
    const int obj = (r.cmd_code / 16) & 0xFF, act = r.cmd_code / 4096;
    if (obj == CFG_O_LDEV && act == CFG_A_REG) {
        const int variant = r.cmd_code & 0xF;
        if (variant == 1 || variant == 2 || (cfg_has(r, pg1_pid) && r.pool_id <= 127)) {
            cfg_set(r, pg1_pool_ldev);
            cfg_clear(r, pg1_pid);
        } else if (cfg_has(r, pg1_pid)) {
            r.pool_id = 0;   // the snapshot pool (-ppid snap, or a number above 127)
        }
    }
}

using testhex::hex;

inline std::vector<uint8_t> unhex(const std::string &h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back((uint8_t)strtoul(h.substr(i, 2).c_str(), nullptr, 16));
    return v;
}

inline const fn_t *find(const fn_t *const *tables, const std::string &name) {
    for (const fn_t *const *t = tables; t && *t; t++)
        for (const fn_t *f = *t; f->name; f++)
            if (name == f->name) return f;
    return nullptr;
}

struct run_t {
    const fn_t *fn = nullptr;
    const fn_t *const *tables = nullptr;
    Words w;
    usr_auth_t *auth = nullptr;
    int rc = 0;
};
inline run_t &run() {
    static run_t r;
    return r;
}

inline size_t entry_size(const fn_t &f, const cfg_cmdblk_t &cb) {
    if (f.entry > 0) return (size_t)f.entry;
    if (f.entry == 0) return (size_t)cb.hgname_len;
    static const int by_form[] = {48, 144, 352};
    return cb.list_form < 3 ? (size_t)by_form[cb.list_form] : 0;
}

// The comma-separated items of a word's value (none after a trailing comma).
inline std::vector<std::string> items(const std::string &s) {
    std::vector<std::string> v;
    for (size_t pos = 0; pos < s.size();) {
        const size_t c = s.find(',', pos);
        v.push_back(s.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    return v;
}

inline void print_areas(const char *what, const uint8_t *area, const std::string &spec) {
    for (const std::string &one : items(spec)) {
        long at = 0, n = 0;
        if (sscanf(one.c_str(), "%li:%li", &at, &n) == 2 && at >= 0 && n > 0 && at + n <= 512)
            printf("%s[%ld]=%s\n", what, at, hex(area + at, (size_t)n).c_str());
    }
}

inline int execute(const char *, int *) {
    run_t &x = run();
    if (cfg_parse_rc() != 0) {
        printf("parse=%d\n", cfg_parse_rc());
        return x.rc = cfg_parse_rc();
    }
    ppcfgreq_t &r = cfg_req();
    const Words &w = x.w;
    if (w.count("trace") && dg_init_cmd() != 0) printf("dg_init_cmd failed\n");
    if (!r.usr_authp) r.usr_authp = x.auth;
    if (getenv("KLIVC_NO_EXE")) r.run_flags |= CFG_RF_NOEXE;
    r.cmd_code = w.count("code") ? cfg_code_t(num(w, "code", 0)) : cfg_code(r.action, r.object);
    validate_as(r);
    if (w.count("secret")) snprintf(r.chap_secret, sizeof r.chap_secret, "%s", w.at("secret").c_str());
    if (w.count("ppckind")) r.ppc_target = (uint8_t)num(w, "ppckind", 0);
    if (w.count("maxlun")) r.max_lun = (int32_t)num(w, "maxlun", 0);
    static cfg_cmdblk_t cb;
    memset(&cb, 0, sizeof cb);
    cb.req = &r;
    if (w.count("hgname")) snprintf(cb.name, sizeof cb.name, "%s", w.at("hgname").c_str());
    cb.port = (int32_t)num(w, "port", r.port);
    cb.hgrp = (int32_t)num(w, "hg", r.hgrp_id);
    cb.lun = (int32_t)num(w, "lun", r.lun);
    cb.slpr = (int32_t)num(w, "slpr", 0);
    cb.chk_slpr = (int32_t)num(w, "chkslpr", 0);
    cb.port_type = (int32_t)num(w, "porttype", 0);
    cb.vserial_override = (int32_t)num(w, "override", 0);
    cb.ans_serial = (int32_t)num(w, "ans", 0);
    if (w.count("ldevs")) {
        long first = 0, n = 0;
        sscanf(w.at("ldevs").c_str(), "%li:%li", &first, &n);
        for (long i = 0; i < n && i < 64; i++) cb.ldevs.set((size_t)i, (uint16_t)(first + i));
        cb.count = (int32_t)n;
    }
    if (w.count("seed")) {
        long at = 0;
        char h[1100] = "";
        if (sscanf(w.at("seed").c_str(), "%li:%1099s", &at, h) == 2) {
            std::vector<uint8_t> v = unhex(h);
            if (at >= 0 && at + (long)v.size() <= 512) memcpy(wire_bytes(cb.reply) + at, v.data(), v.size());
        }
    }
    if (w.count("reqid")) {
        if (w.at("reqid") == "auto") {
            int rc = req_get_cli_param_getrequestid(&cb, "arrcfg");
            printf("REQID : %x\n", (unsigned)cb.request_id);
            if (rc < 0) {
                printf("reqid=%d\n", rc);
                return x.rc = rc;
            }
        } else {
            cb.request_id = (int32_t)num(w, "reqid", 0);
        }
    }
    if (w.count("pre")) {
        for (const std::string &one : items(w.at("pre"))) {
            const fn_t *p = find(x.tables, one);
            int prc = p ? p->call(&cb, w, "arrcfg") : 2;
            printf("pre %s=%d\n", one.c_str(), prc);
            if (prc < 0 || !p) return x.rc = prc < 0 ? prc : 2;
        }
    }
    const fn_t &f = *x.fn;
    int rc = 0;
    for (long i = 0, n = num(w, "times", 1); i < n; i++) rc = f.call(&cb, w, "arrcfg");
    if (f.list == List::Own) return x.rc = rc;
    printf("rc=%d count=%d count2=%d name=%s hgname_len=%d host_mode=%d slpr=%d rsgid=%d type=%d attr=%d "
           "list_form=%d ppc_mode=%d serial=%d unit=%d lun=%d\n",
           rc, cb.count, cb.count2, cb.name, cb.hgname_len, cb.host_mode, cb.slpr, cb.port_rsgid, cb.port_type,
           cb.port_attr, cb.list_form, cb.ppc_mode, cb.ans_serial, cb.ans_unit, r.lun);
    if (w.count("show")) print_areas("reply", wire_bytes(cb.reply), w.at("show"));
    if (w.count("bitmap")) print_areas("bitmap", wire_bytes(cb.bitmap), w.at("bitmap"));
    if (w.count("hmo")) printf("hmo=%s\n", hex(cb.hmo, sizeof cb.hmo).c_str());
    void *list = f.list == List::Port ? cb.port_list : f.list == List::Lun ? cb.lun_list
                 : f.list == List::General ? cb.list : nullptr;
    if (w.count("list") && list) {
        const size_t n = entry_size(f, cb);
        const int entries = cb.count2 > cb.count ? cb.count2 : cb.count;
        for (int i = 0; i < entries && n; i++)
            printf("entry %d=%s\n", i, hex(static_cast<uint8_t *>(list) + (size_t)i * n, n).c_str());
    }
    free(cb.port_list);
    free(cb.lun_list);
    free(cb.list);
    return x.rc = rc;
}

inline void finish(const char *, int, int *) {}

// The verb: argv[first] is the function; returns the function's result.
inline int verb(int argc, char **argv, int first, const fn_t *const *tables, usr_auth_t *auth) {
    run_t &x = run();
    x.auth = auth;
    if (first >= argc) {
        printf("cfg needs a function\n");
        return 2;
    }
    const std::string name = argv[first];
    x.tables = tables;
    x.fn = find(tables, name);
    if (!x.fn) {
        printf("unknown function %s\n", name.c_str());
        return 2;
    }
    int i = first + 1;
    for (; i < argc && argv[i][0] != '-'; i++) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        x.w[a.substr(0, eq)] = eq == std::string::npos ? "" : a.substr(eq + 1);
    }
    static std::vector<char *> av;
    static char prog[] = "arrcfg";
    av.assign(1, prog);
    for (; i < argc; i++) av.push_back(argv[i]);
    static char quiet[] = "-nowarning";
    if (av.size() == 1) av.push_back(quiet);   // no options at all would start interactive mode
    av.push_back(nullptr);
    static const ctl_ops_t ops = {klivppcfg_start, klivppcfg_option, execute, finish};
    ctlmain((int)av.size() - 1, av.data(), &ops);
    return x.rc;
}

}  // namespace reqcfg
