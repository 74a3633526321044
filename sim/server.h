// The array simulator's daemon loop: the device socket (host devices) and the
// control socket (line protocol for tests and the demo).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exec.h"

namespace sim {

// A further front door that the loop serves beside the two sockets
// (the IP command devices of ipfront.h).
struct Door {
    virtual ~Door() = default;
    virtual int fd() const = 0;                   // polled for input
    virtual int wait_ms(int64_t now) const = 0;   // longest wait before run() is due; -1 none
    virtual void run(Sim &s, int64_t now) = 0;    // input ready or a time reached
    // Takes a control command of its own: true with the answer lines in reply.
    virtual bool control(Sim &s, const std::vector<std::string> &w, std::string &reply) = 0;
    virtual std::string ready_text() const = 0;   // appended to the ready line
};

struct ServerOptions {
    std::string dev_path;    // device socket
    std::string ctl_path;    // control socket
    std::string state_path;  // "" no automatic saving
    Door *door = nullptr;    // a further front door, or none
};

// Default socket paths under $KLIVM_ROOT/KLIVM/run.
std::string default_dev_path();
std::string default_ctl_path();

// Handles one control line; 'reply' gets the answer lines (each ending in
// '\n', the last one "ok" or "err <text>"). Sets 'quit' for "shutdown".
void control(Sim &s, const std::string &line, const std::string &state_path, std::string &reply, bool &quit);

bool save_state(const Sim &s, const std::string &path, std::string &err);
bool load_file(Sim &s, const std::string &path, std::string &err);

// Runs until SIGTERM, SIGINT or "shutdown"; returns the exit code.
int serve(Sim &s, const ServerOptions &o);

}  // namespace sim
