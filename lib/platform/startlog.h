// The manager's start-up log as its starter reads it: the file's name in a
// log directory, and the line of it that tells why a start failed.
#pragma once
#include <string>
#include <vector>

// klivm_<host>_log.txt: the log in an instance's log directory that its
// launcher and daemon write while the instance starts.
std::string startlog_name();

// The first line of a start-up log's text that reports a failure, without
// its time prefix and line end; "" when no line does. A line reports a
// failure when it holds one of the words the suite's messages of failure
// use ("ERROR", "There is not", "cannot", "can't", "failed", "not ready",
// ...). The lines of an error record (its banner, version block and
// "Name   : value" fields) and of hex dumps are passed over: the line that
// follows a record says what failed in the suite's own words. A failure
// line that names a line of a configuration section ("KLIVM_DEV: line 9")
// comes first wherever it stands: the lines of the exchanges that failed
// under it come before it. The note that events cannot reach syslog is no
// cause of a failed start: it is passed over (startlog_sink_note finds it).
std::string startlog_first_error(const std::string &text);

// The error record that the log reports right after the line that
// startlog_first_error finds (a failing call's record, reported by the
// caller that names what failed), as one line: "<call>: <the error's text>:
// <what the record says>" ("bind: Address already in use: Check 'IP
// addr=127.0.0.1, port=31000'"); "" when no record of a failed call follows
// that line.
std::string startlog_cause_record(const std::string &text);

// How the manager's note that its events cannot reach syslog begins.
#define STARTLOG_SINK_NOTE "Events cannot reach syslog: "

// That note of a start-up log's text, without its time prefix and line end;
// "" when the log has none.
std::string startlog_sink_note(const std::string &text);

// How the launcher's notes begin that it moved another user's directory out
// of the manager's place, or took over a run directory of another user (a
// start that goes on: no failure).
#define STARTLOG_MOVED_NOTE "Moved aside: "
#define STARTLOG_TAKEN_NOTE "Taken over: "

// Those notes of a start-up log's text (one for each directory moved or
// taken over, in the log's order), as startlog_sink_note gives its own.
std::vector<std::string> startlog_claim_notes(const std::string &text);
