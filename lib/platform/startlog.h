// The manager's start-up log as its starter reads it: the file's name in a
// log directory, and the line of it that tells why a start failed.
#pragma once
#include <string>

// klivm_<host>_log.txt: the log in an instance's log directory that its
// launcher and daemon write while the instance starts.
std::string startlog_name();

// The first line of a start-up log's text that reports a failure, without
// its time prefix and line end; "" when no line does. A line reports a
// failure when it holds one of the words the suite's messages of failure
// use ("ERROR", "There is not", "cannot", "can't", "failed", "not ready",
// ...). The lines of an error record (its banner, version block and
// "Name   : value" fields) and of hex dumps are passed over: the line that
// follows a record says what failed in the suite's own words.
std::string startlog_first_error(const std::string &text);
