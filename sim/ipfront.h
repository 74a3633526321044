// The array simulator's IP command-device front door: one UDP port on
// loopback at which every array of the model answers as an IP command device
// behind a serving manager instance. A request is an R_SC_COMMAND datagram
// (peer type 6: the 56-byte peer header, the CDB at 56 with the unit ID in
// byte 1, data at 72); the answer is the same datagram rewritten as
// R_SC_COMMAND_ACK (type 14) with the SCSI status at 44 and the data or sense
// at 72. The unit ID names the array by its place in the scenario (0 first).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "server.h"

namespace sim {

enum class IpFaultKind { NoAnswer, Stale, StaleFirst, Family, Type, Swap, Flood };

struct IpFault {
    int id = 0;
    IpFaultKind kind = IpFaultKind::NoAnswer;
    int count = -1;   // remaining times, -1 unlimited
};

const char *ip_fault_name(IpFaultKind k);

// One datagram to send: bytes and when (0: at once).
struct IpOut {
    std::vector<uint8_t> bytes;
    int64_t due = 0;
};

class IpFront : public Door {
  public:
    ~IpFront() override;
    // Binds 127.0.0.1:port (0: a free port). false with err set.
    bool open(int port, std::string &err);
    int port() const { return port_; }

    int fd() const override { return fd_; }
    int wait_ms(int64_t now) const override;
    void run(Sim &s, int64_t now) override;
    bool control(Sim &s, const std::vector<std::string> &w, std::string &reply) override;
    std::string ready_text() const override;

    // The answers to one received datagram (none for a dropped one), in the
    // order to send; 'from' is the sender's text for the log.
    std::vector<IpOut> handle(Sim &s, const uint8_t *msg, size_t len, const std::string &from, int64_t now);

    std::vector<IpFault> faults;

  private:
    int fd_ = -1;
    int port_ = 0;
    int next_id_ = 1;
    struct Pending {
        IpOut out;
        std::vector<uint8_t> to;   // sockaddr bytes
    };
    std::vector<Pending> pending_;
    IpFault *take_fault();
};

}  // namespace sim
