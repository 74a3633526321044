// Event log: conditions that stop or cripple a manager instance, reported to
// the system log under the ident "KLIVM" (syslog(3), facility daemon). Every
// text starts with "[KLIVM_" and three digits, the event's identifier, which
// stays in the text.
//
// Tests and operators can redirect the records: when the environment variable
// KLIVM_EVTLOG_FILE names a file, each event is appended to that file as one
// line "<type> <id> <text>" (type "warning", "information" or "error", id in
// three digits) instead of going to the system log. The variable is read at
// every report.
#pragma once

enum : int {
    EVL_WARNING = 0,
    EVL_INFO = 1,
    EVL_ERROR = 2,  // 2, 3 and 4 are errors
};

void evlog_register();
void evlog_register2();
void evlog_report(int kind, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The event identifier of a text: the digits at positions 7..9, 0 without them.
int evlog_event_id(const char *text);

// Where the records cannot go: with no KLIVM_EVTLOG_FILE and nothing
// listening on the syslog socket (socket_path, the system's /dev/log by
// default) the records of syslog(3) are lost. The text that tells so and
// how to keep them in a file, or NULL when they have a place to go.
const char *evlog_sink_note(const char *socket_path = nullptr);
