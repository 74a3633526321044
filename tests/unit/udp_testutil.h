// Helpers for tests that speak UDP on loopback: free ports, a hand-made peer
// socket, address images, and a sink for the diagnostic hooks.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "access/klivmcfg.h"
#include "freeport.h"

namespace udptest {

// What the diagnostic hooks were given (capture() appends to it).
inline std::string g_log;
inline int capture(const char *text) {
    g_log += text;
    return 1;
}

// The 32-byte address image of a numeric IPv4 or IPv6 address and a port.
inline cfg_saddr_t image(const char *text, int port) {
    cfg_saddr_t a{};
    a.port = htons((uint16_t)port);
    if (inet_pton(AF_INET, text, a.addr4) == 1) {
        a.family = CFG_AF_INET;
    } else {
        a.family = CFG_AF_INET6;
        EXPECT_EQ(inet_pton(AF_INET6, text, a.addr6), 1);
    }
    return a;
}

// A free UDP port on the loopback address of the family.
inline int free_port(int fam) { return testport::free_port(fam); }

// A UDP socket on 127.0.0.1 that plays the other side, written byte by byte.
// timeout_s: receive time-out (0: none); flags: more socket type flags (SOCK_NONBLOCK).
struct LoopPeer {
    int fd = -1;
    int port = 0;
    explicit LoopPeer(int timeout_s, int flags = 0) {
        fd = socket(AF_INET, SOCK_DGRAM | flags, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&in), sizeof in);
        socklen_t sl = sizeof in;
        getsockname(fd, reinterpret_cast<sockaddr *>(&in), &sl);
        port = ntohs(in.sin_port);
        if (timeout_s > 0) {
            timeval tv{timeout_s, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        }
    }
    ~LoopPeer() { close(fd); }
    LoopPeer(const LoopPeer &) = delete;
    LoopPeer &operator=(const LoopPeer &) = delete;
    void send_to(int to_port, const void *buf, size_t n) const {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in.sin_port = htons((uint16_t)to_port);
        sendto(fd, buf, n, 0, reinterpret_cast<sockaddr *>(&in), sizeof in);
    }
    void send(int to_port, const std::string &d) const { send_to(to_port, d.data(), d.size()); }
    int recv(void *buf, size_t n) const { return (int)::recv(fd, buf, n, 0); }
    // One datagram (up to 4096 bytes); "" on time-out.
    std::string recv() const {
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, n) : std::string();
    }
};

}  // namespace udptest
