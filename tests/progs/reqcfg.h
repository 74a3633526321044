// reqtest's "cfg" verb: one configuration request function run on the
// request record that arrcfg's real option parser makes of the words given.
//   reqtest [units=... login=... user=... password=...] cfg <function> [k=v ...] <arrcfg options>
// The k=v words up to the first word with a leading '-' are the verb's own:
//   code=<n>   the command code (else action x 4096 + object x 16)
//   unit=<n>   the unit argument of the device-list readers (else the record's unit)
//   show=<n>   entries or items printed (20)
//   and those a function names (kind=, page=, key=, ctx=, wwnform=, part=, ...).
// What the validation would make of the record for the command code is
// applied as it would be (the pool-LDEV mark of an LDEV created from a pool);
// KLIVC_NO_EXE sets check-only mode. Each function prints "rc=<rc>" and what
// it left. The functions are rows of tables (reqcfg_rows), one per request
// family; reqcfg_run looks a name up in all of them.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/cfgopt.h"
#include "config/cfgstate.h"
#include "hexstr.h"
#include "requests/cfgreq.h"

namespace reqcfg {

using Opts = std::map<std::string, std::string>;

struct Call {
    ppcfgreq_t &r;
    cfg_cmdblk_t &cb;
    const Opts &o;
    long num(const char *k, long dflt) const {
        auto it = o.find(k);
        return it == o.end() || it->second.empty() ? dflt : strtol(it->second.c_str(), nullptr, 0);
    }
    bool has(const char *k) const { return o.count(k) != 0; }
    int show() const { return (int)num("show", 20); }
};

struct Row {
    const char *name;
    std::function<int(Call &)> run;   // prints what the function left; returns its result
};

// The rows of every family (each family's header adds its table here).
inline std::vector<const std::vector<Row> *> &tables() {
    static std::vector<const std::vector<Row> *> t;
    return t;
}
struct Register {
    explicit Register(const std::vector<Row> &rows) { tables().push_back(&rows); }
};

using testhex::hex;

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

// Runs arrcfg's start and option callbacks over the words, as the driver
// hands out option groups.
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

// args: the words after "cfg". Returns the process's exit status.
inline int run(const std::vector<std::string> &args, usr_auth_t *auth) {
    if (args.empty()) {
        printf("usage: cfg <function> [k=v ...] <arrcfg options>\n");
        return 2;
    }
    const std::string fn = args[0];
    Opts o;
    size_t i = 1;
    for (; i < args.size() && args[i][0] != '-'; i++) {
        const size_t eq = args[i].find('=');
        o[args[i].substr(0, eq)] = eq == std::string::npos ? "" : args[i].substr(eq + 1);
    }
    const int prc = parse(std::vector<std::string>(args.begin() + (long)i, args.end()));
    if (prc != 0) {
        printf("parse=%d\n", prc);
        return 0;
    }
    ppcfgreq_t &r = cfg_req;
    r.usr_authp = auth;
    if (getenv("KLIVC_NO_EXE")) r.run_flags |= CFG_RF_NOEXE;
    r.cmd_code = o.count("code") ? (int32_t)strtol(o["code"].c_str(), nullptr, 0) : r.action * 4096 + r.object * 16;
    validate_as(r);
    static cfg_cmdblk_t cb;
    memset(&cb, 0, sizeof cb);
    cb.req = &r;
    Call c{r, cb, o};
    for (auto *t : tables())
        for (auto &row : *t)
            if (fn == row.name) {
                row.run(c);
                return 0;
            }
    printf("unknown function %s\n", fn.c_str());
    return 2;
}

}  // namespace reqcfg
