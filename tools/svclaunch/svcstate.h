// The service status of svclaunch, shared by the service thread and the
// control thread under one lock, and its report to the service manager.
#pragma once
#include <chrono>
#include <cstdint>

enum sv_state_t : int32_t {
    SV_STOPPED = 1,
    SV_START_PENDING = 2,
    SV_RUNNING = 4,
    SV_PAUSED = 7,
};

// Exit codes a service can end with.
constexpr int32_t SV_EXIT_OK = 0;
constexpr int32_t SV_EXIT_NORUNFILE = 2;
constexpr int32_t SV_EXIT_REFUSED = 5;          // the run file or its directory is not safe to run
constexpr int32_t SV_EXIT_BADCONTROL = 1052;
constexpr int32_t SV_EXIT_STARTFAIL = 1062;
constexpr int32_t SV_EXIT_CONTROLFAIL = 1066;
constexpr int32_t SV_EXIT_INTERROGATEFAIL = 1067;

struct sv_status_t {
    int32_t type = 0x30;
    int32_t state = SV_STOPPED;
    int32_t controls = 3;
    int32_t win32_exit = 0;
    int32_t specific_exit = 0;
    int32_t checkpoint = 0;
    int32_t wait_hint = 0;
};

sv_status_t sv_get_status();
// Sets the state and both exit codes.
void sv_set_status(int32_t state, int32_t exit_code);
// Sets the state and exit codes unless the service has already stopped;
// returns the state it leaves.
int32_t sv_set_status_unless_stopped(int32_t state, int32_t exit_code);
int32_t sv_get_interval();
void sv_set_interval(int32_t seconds);

// Reports the status: with NOTIFY_SOCKET set, READY=1, STOPPING=1 and STATUS=
// reach the service manager. 0, or an errno value.
int sv_report_status();

// The service thread's wait between interrogations: returns at once when the
// service has stopped.
void sv_wait_interval(std::chrono::seconds d);

const char *sv_state_name(int32_t state);
