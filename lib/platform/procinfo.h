// Who and when: the process's identity (host name, process id, user) and its
// clocks (the stopwatch in 10 ms ticks, sleeping, the time of day). The log
// prefix, the error record and the file layer all use these, so they depend
// on nothing else of the platform.
#pragma once
#include <cstdint>

// A stopwatch: seconds and microseconds (millisecond resolution) of the
// monotonic clock, so that a step of the time of day never fires or stalls a
// time-out. A tick is 10 ms.
struct tm_stamp_t {
    int sec;
    int usec;
};
constexpr int TM_TICK_MS = 10;

int tm_stamp(tm_stamp_t *t);            // 0
int tm_elapsed(const tm_stamp_t *t);    // ticks since the stamp
int tm_elapsed_between(const tm_stamp_t *from, const tm_stamp_t *to);  // ticks from one stamp to another
int tm_sleep(int ticks);                // sleeps ticks x 10 ms (0 sleeps one tick); 0

// Time of day (real-time clock), milliseconds resolution; 0.
int osd_gettimeofday(int *sec, int *usec);

int osd_getpid();                       // absolute value of the process id
const char *osd_getusername();          // user name of the effective user id (static buffer, 100 chars)

struct daytime_t {
    int usec, hour, min, sec;
};
const char *get_hostname();  // host name before the first '.', "Unknown" when empty
const char *get_euserid();   // "%s (%d)": user name and effective user id
int get_pid();
int64_t get_time();
const char *time_text(int64_t t);  // ctime form with trailing newline
const char *now_text();
const daytime_t *get_daytime();    // local time of day, real-time clock
