// The children aksra20 runs for one request, to be run bare by a benchmark's
// floor: the command lines its log names at loglvl=verbose (each display
// "via '<line>'", the instance check "'<line>' returned"), and the array
// user's login, which the connection step runs right after a local instance
// check without logging it; each in the environment the adapter gives its
// children, its output read through a pipe unless its line sends it to
// /dev/null.
#pragma once
#include <string>
#include <vector>

#include "harness.h"
#include "platform/childrun.h"

namespace bench {

// The environment of the adapter's children: its own, and what the
// adapter sets for them (the request's instance among it).
inline e2e::Env adapter_child_env(const e2e::Env &env, int inst) {
    e2e::Env child = env;
    for (auto &[k, v] : e2e::Env{{"KLIVMFCTBL", "3"}, {"KLIVMPERM", "MGRNOINST"}, {"KLIVMDSPSIDE", "1"},
                                 {"KLIVC_AUTH_UID", "KVSRA"}, {"KLIVC_LOG", "STDERROUT"},
                                 {"KLIVMINST", std::to_string(inst)}})
        child[k] = v;
    return child;
}

inline child_spec_t adapter_child(const std::string &line, const e2e::Env &env) {
    child_spec_t s;
    s.in = child_null();
    s.out = child_pipe();
    for (const std::string &w : e2e::words(line)) {
        if (w == "2>/dev/null") s.err = child_null();
        else if (w == "1>/dev/null") s.out = child_null();
        else s.argv.push_back(w);
    }
    if (!s.argv.empty()) s.program = s.argv[0];
    for (auto &[k, val] : env) s.env.push_back(k + "=" + val);
    return s;
}

// The children of the run whose verbose log this is; etc: the folder of
// the programs (ends with '/'); local: the connection is a local one (the
// login runs).
inline std::vector<child_spec_t> adapter_children(const std::string &log, const std::string &etc,
                                                  const e2e::Env &env, bool local = true) {
    std::vector<child_spec_t> v;
    const std::string lead = "'" + etc;
    for (size_t at = log.find(lead); at != std::string::npos; at = log.find(lead, at + 1)) {
        const size_t end = log.find('\'', at + 1);
        const bool via = at >= 4 && log.compare(at - 4, 4, "via ") == 0;
        const bool check = log.compare(end, 11, "' returned ") == 0;
        if (!via && !check) continue;
        v.push_back(adapter_child(log.substr(at + 1, end - at - 1), env));
        if (check && local) v.push_back(adapter_child(etc + "arrcfg -IH -login 2>/dev/null 1>/dev/null", env));
    }
    return v;
}

}  // namespace bench
