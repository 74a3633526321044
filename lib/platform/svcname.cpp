// Service-name lookups in the services database.
#include "platform/svcname.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Answers name and port questions from the services database, by one search per call or from a
// table filled in a single pass. Each search asks for udp and then with a null protocol, which
// matches any, and the first hit wins. The table loads on first use, keeps one row per port and
// prefers the udp name in the same way. Ports stay in network byte order, and the searches and the
// load put errno back.
bool svc_port_of(const char *name, uint16_t *port_net) {
    if (!name || !*name) return false;
    int saved = errno;
    servent se{}, *res = nullptr;
    char buf[1024];
    bool ok = false;
    for (const char *proto : {"udp", (const char *)nullptr}) {
        if (getservbyname_r(name, proto, &se, buf, sizeof buf, &res) == 0 && res) {
            *port_net = (uint16_t)res->s_port;
            ok = true;
            break;
        }
    }
    errno = saved;
    return ok;
}

bool svc_name_of(uint16_t port_net, char *buf, size_t size) {
    int saved = errno;
    servent se{}, *res = nullptr;
    char sbuf[1024];
    bool ok = false;
    for (const char *proto : {"udp", (const char *)nullptr}) {
        if (getservbyport_r(port_net, proto, &se, sbuf, sizeof sbuf, &res) == 0 && res && res->s_name) {
            snprintf(buf, size, "%s", res->s_name);
            ok = true;
            break;
        }
    }
    errno = saved;
    return ok;
}

// ---- the table ----

const svc_name_table::entry_t *svc_name_table::find(uint16_t port_net) const {
    // Rows are ordered by the raw network-order number, as load sorts them: on a little-endian
    // host port 256 (held as 1) comes before port 1 (held as 256).
    auto it = std::lower_bound(rows_.begin(), rows_.end(), port_net,
                               [](const entry_t &e, uint16_t p) { return e.port_net < p; });
    return it != rows_.end() && it->port_net == port_net ? &*it : nullptr;
}

void svc_name_table::load() {
    // Set even when the pass finds nothing, so an empty database is not read again until clear.
    loaded_ = true;
    rows_.clear();
    int saved = errno;
    servent se{}, *res = nullptr;
    std::vector<char> buf(1024);
    // Every entry in the database's order, one row each; then the rows of a
    // port merged into its first, as a search stops at the first match.
    std::vector<entry_t> all;
    setservent(0);
    for (;;) {
        const int rc = getservent_r(&se, buf.data(), buf.size(), &res);
        // The buffer doubles from 1024 bytes up to 1 MiB; at that size ERANGE ends the pass and
        // the rows read so far are kept.
        if (rc == ERANGE && buf.size() < (1u << 20)) {   // an entry with many aliases: read it again
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !res) break;
        if (!res->s_name) continue;
        entry_t e{(uint16_t)res->s_port, {}};
        snprintf(e.names.any, sizeof e.names.any, "%s", res->s_name);
        if (res->s_proto && strcmp(res->s_proto, "udp") == 0) memcpy(e.names.udp, e.names.any, sizeof e.names.udp);
        all.push_back(e);
    }
    endservent();
    // Stable, so that entries of one port keep the database's order and the merge finds the first
    // of each kind.
    std::stable_sort(all.begin(), all.end(), [](const entry_t &a, const entry_t &b) { return a.port_net < b.port_net; });
    for (const entry_t &e : all) {
        if (rows_.empty() || rows_.back().port_net != e.port_net) {
            rows_.push_back(e);
            continue;
        }
        // A port listed as tcp "alpha" and then udp "beta" ends with any "alpha" and udp "beta",
        // and name_of answers "beta".
        if (!rows_.back().names.udp[0] && e.names.udp[0]) memcpy(rows_.back().names.udp, e.names.udp, sizeof e.names.udp);
    }
    errno = saved;
}

bool svc_name_table::name_of(uint16_t port_net, char *buf, size_t size) {
    if (!loaded_) load();
    const entry_t *e = find(port_net);
    if (!e) return false;
    snprintf(buf, size, "%s", e->names.udp[0] ? e->names.udp : e->names.any);
    return true;
}

void svc_name_table::clear() {
    loaded_ = false;
    rows_.clear();
}
