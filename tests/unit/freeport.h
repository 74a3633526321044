// Loopback ports for tests and benchmarks that must name a port before the
// program that binds it starts.
//
// A port found by binding to port 0 and closing again comes from the
// kernel's ephemeral range, where any socket of any parallel test may take
// it before our program binds it. The ports handed out here lie below the
// ephemeral range, where the kernel never picks one on its own, and a
// counter shared by every test process on the host (a small file under
// flock) hands each port out once per turn of the range.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testport {

// True when a UDP socket of the family binds the loopback port right now.
inline bool bindable(int fam, int port) {
    int s = socket(fam, SOCK_DGRAM, 0);
    if (s < 0) return false;
    int r;
    if (fam == AF_INET6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons((uint16_t)port);
        r = bind(s, (sockaddr *)&a, sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        r = bind(s, (sockaddr *)&a, sizeof a);
    }
    close(s);
    return r == 0;
}

// The range handed out: [lo, hi], kept clear of the kernel's ephemeral ports.
inline void range(int &lo, int &hi) {
    int elo = 32768, ehi = 60999;
    if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%d %d", &elo, &ehi) != 2) elo = 32768, ehi = 60999;
        fclose(f);
    }
    // Below 30000: the suite's own service numbers (31000 and on) stay out.
    if (elo - 1 - 10000 >= 2000) {
        lo = 10000, hi = elo - 1 < 29999 ? elo - 1 : 29999;
    } else {
        lo = ehi + 1, hi = 65535;
    }
}

// The next port of the shared counter; -1 when the counter file cannot be used.
inline int next_shared(int lo, int hi) {
    std::string path = "/tmp/klivm-test-ports." + std::to_string(getuid());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    long cur = n > 0 ? strtol(buf, nullptr, 10) : 0;
    if (cur < lo || cur > hi) cur = lo + (long)(getpid() % (hi - lo + 1));
    long next = cur + 1 > hi ? lo : cur + 1;
    std::string s = std::to_string(next) + "\n";
    bool ok = ftruncate(fd, 0) == 0 && pwrite(fd, s.data(), s.size(), 0) == (ssize_t)s.size();
    flock(fd, LOCK_UN);
    close(fd);
    return ok ? (int)cur : -1;
}

// A loopback UDP port of the family that nothing holds and that no other
// test is handed for a while.
inline int free_port(int fam = AF_INET) {
    int lo, hi;
    range(lo, hi);
    for (int tries = 0; tries < 4096; tries++) {
        int p = next_shared(lo, hi);
        if (p < 0) p = lo + (int)(((unsigned)getpid() * 2654435761u + (unsigned)tries * 7919u) % (unsigned)(hi - lo + 1));
        if (bindable(fam, p)) return p;
    }
    return 0;
}

}  // namespace testport
