// The configuration the manager-side fuzz targets run against: the manager's
// local endpoint and one group "grp" of two devices (dev1, dev2) on unit 0,
// each with an LDEV list of the given length, and no reachable array.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "access/klivmcfg.h"
#include "fuzzutil.h"
#include "manager/klivmc.h"

namespace fuzz {

inline cfg_dev_t *fixture_device(const char *name, int ldevs) {
    auto *d = static_cast<cfg_dev_t *>(calloc(1, sizeof(cfg_dev_t)));   // the configuration frees its records
    snprintf(d->name, sizeof d->name, "%s", name);
    d->serial = -1;
    d->unitid = 0;
    wire_bytes(d->arraydata)[1] = (uint8_t)ldevs;   // the list's count, then its first LDEV
    wire_bytes(d->arraydata)[3] = 1;
    return d;
}

// Replies that a handler sends to the manager's own socket (a request may
// name the manager as its sender) are read and dropped, so that none of them
// waits for room.
inline void drain_own_socket() {
    std::thread([] {
        alignas(8) unsigned char buf[CM_MSG_MAX];
        for (;;) {
            const int fd = cm_lep().fd.load();
            if (fd < 0 || (recv(fd, buf, sizeof buf, 0) < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
    }).detach();
}

inline void one_group(int ldevs) {
    quiet();
    temp_root();
    if (cm_lepcre() != 0) _exit(2);
    drain_own_socket();
    cfg_root_init();
    int st = 0;
    cfg_add_dev("grp", fixture_device("dev1", ldevs), &st);
    cfg_add_dev("grp", fixture_device("dev2", ldevs), &st);
}

}  // namespace fuzz
