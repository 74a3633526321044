// The time code of a login that the front end relays (-loginp): Base64 of
// at least 56 bytes whose odd bytes 1..27, each XOR the byte 28 places on,
// spell a UTC time "YYYY MM DD hh mm ss" (without the blanks). The code is no
// secret; it only bounds how long a relayed login can be replayed.
#pragma once
#include <ctime>

constexpr int LOGINCODE_AGE = 60;   // seconds a code lasts

// 0 when code holds a valid time at most LOGINCODE_AGE seconds before now and
// not after it; else -54 after a log line ("Code is not set.", "Code is
// invalid", "Code is invalid (E)") that holds no part of the code.
int logincode_check(const char *code, time_t now);
