// Which peers the secure channel takes for IP command devices: the input is
// a command-device name as the configuration holds it; it is compared with
// an IPv4 and an IPv6 peer, alone and as a configured device.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "access/klivmcfg.h"
#include "fuzzutil.h"
#include "manager/dtls_client.h"

namespace {

cfg_saddr_t peer(const char *text, int port) {
    cfg_saddr_t a{};
    a.port = htons((uint16_t)port);
    if (inet_pton(AF_INET, text, a.addr4) == 1) {
        a.family = CFG_AF_INET;
    } else {
        a.family = CFG_AF_INET6;
        inet_pton(AF_INET6, text, a.addr6);
    }
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::isolate_network();   // host names in a name are looked up nowhere
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const cfg_saddr_t peers[] = {peer("127.0.0.1", 31001), peer("::1", 31001), cfg_saddr_t{}};
    cfg_root_init();
    auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
    size_t n = size < sizeof e->devfile - 1 ? size : sizeof e->devfile - 1;
    memcpy(e->devfile, data, n);
    memcpy(e->cfgname, data, n);
    for (const cfg_saddr_t &p : peers) {
        int r = ipcmdcmp(e, &p);
        if (r < -1 || r > 1) __builtin_trap();
    }
    cmddev_append(e);   // the configuration frees it
    for (const cfg_saddr_t &p : peers) {
        int r = is_ipcmd_inklivmcmd(&p);
        if (r < -1 || r > 1) __builtin_trap();
    }
    return 0;
}
