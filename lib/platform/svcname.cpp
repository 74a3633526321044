// Service-name lookups in the services database.
#include "platform/svcname.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>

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
