// The IP command-device front door in DTLS mode: the same UDP port and the
// same R_SC_COMMAND datagrams as ipfront.h, each carried inside a DTLS 1.2
// session. Every client address gets its own server session; a new
// ClientHello from an address replaces its old session. A datagram that is
// not a DTLS record is logged as "plain" and dropped.
//
// Control commands beside those of the plain door:
//   dtlsfault silent   handshake datagrams are dropped without an answer
//   dtlsfault clear    handshakes are answered again
#pragma once
#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ipfront.h"

namespace sim {

struct DtlsClient;

class DtlsFront : public IpFront {
  public:
    DtlsFront();
    ~DtlsFront() override;
    // Loads the server certificate (PEM, may carry its chain) and key; the
    // cipher list is the library's default when empty. false with err set.
    bool setup(const std::string &cert, const std::string &key, const std::string &ciphers, std::string &err);

    int wait_ms(int64_t now) const override;
    void run(Sim &s, int64_t now) override;
    bool control(Sim &s, const std::vector<std::string> &w, std::string &reply) override;
    std::string ready_text() const override;

  private:
    void datagram(Sim &s, const uint8_t *buf, size_t n, const sockaddr_storage &from, socklen_t fl, int64_t now);
    void serve_records(Sim &s, DtlsClient &c, int64_t now);
    void drop(const std::string &key);

    void *ctx_ = nullptr;   // the server context
    bool silent_ = false;
    std::map<std::string, std::unique_ptr<DtlsClient>> clients_;   // by address bytes
    struct Later {
        std::string key;
        std::vector<uint8_t> bytes;
        int64_t due;
    };
    std::vector<Later> later_;
};

}  // namespace sim
