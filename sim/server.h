// The array simulator's daemon loop: the device socket (host devices) and the
// control socket (line protocol for tests and the demo).
#pragma once
#include <string>

#include "exec.h"

namespace sim {

struct ServerOptions {
    std::string dev_path;    // device socket
    std::string ctl_path;    // control socket
    std::string state_path;  // "" no automatic saving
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
