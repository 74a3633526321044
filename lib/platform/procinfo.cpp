// The process's identity and clocks.
#include "platform/procinfo.h"

#include "platform/clock.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Turns the platform's millisecond clocks into seconds with microseconds, tick counts and texts,
// and keeps the identity strings of the process. split_ms feeds both the stopwatch (monotonic
// clock) and the time of day (wall clock), so a value of one must not be compared with the other.
// Host name, user texts and the id from get_pid are worked out at the first call and kept. The
// time texts and the time of day live in per-thread buffers, which a later call on the same thread
// overwrites.
void split_ms(int64_t ms, int *sec, int *usec) {
    *sec = (int)(ms / 1000);
    *usec = (int)(ms % 1000) * 1000;
}

}  // namespace

// ---- stopwatch ----

int tm_stamp(tm_stamp_t *t) {
    // 12345 ms becomes 12 s and 345000 us.
    split_ms(clk_mono_ms(), &t->sec, &t->usec);
    return 0;
}

int tm_elapsed_between(const tm_stamp_t *from, const tm_stamp_t *to) {
    int sec = to->sec - from->sec;
    int usec = to->usec - from->usec;
    // A borrow keeps usec within a second: from 5 s 900000 us to 7 s 100000 us gives 1 s 200000
    // us, so 120 ticks; part of a tick is dropped.
    if (usec < 0) {
        sec--;
        usec += 1000000;
    }
    return sec * 100 + usec / 10000;
}

int tm_elapsed(const tm_stamp_t *t) {
    tm_stamp_t now;
    tm_stamp(&now);
    return tm_elapsed_between(t, &now);
}

int tm_sleep(int ticks) {
    if (ticks <= 0) ticks = 1;
    clk_sleep_ms((int64_t)ticks * TM_TICK_MS);
    return 0;
}

int osd_gettimeofday(int *sec, int *usec) {
    int s, u;
    split_ms(clk_wall_ms(), &s, &u);
    if (sec) *sec = s;
    if (usec) *usec = u;
    return 0;
}

// ---- identity and environment ----
int osd_getpid() {
    int pid = (int)getpid();
    return pid < 0 ? -pid : pid;
}

const char *osd_getusername() {
    static char name[100];
    if (!name[0]) {
        uid_t uid = geteuid();
        struct passwd pw, *res = nullptr;
        char buf[1024];
        // An unknown user, or an entry too large for buf, gives the numeric id as the name
        // instead.
        if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name && res->pw_name[0])
            snprintf(name, sizeof name, "%s", res->pw_name);
        else
            snprintf(name, sizeof name, "%u", (unsigned)uid);
    }
    return name;
}

const char *get_hostname() {
    // Taken once per process; the first caller's thread fills it.
    static const std::string name = [] {
        char buf[256] = {};
        // One byte less than the buffer is offered, so the zeroed last byte ends the name even
        // when it was cut.
        if (gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
        char *dot = strchr(buf, '.');
        if (dot) *dot = '\0';
        char out[200];
        snprintf(out, sizeof out, "%.199s", buf[0] ? buf : "Unknown");
        return std::string(out);
    }();
    return name.c_str();
}

const char *get_euserid() {
    static const std::string text = [] {
        char t[140];
        snprintf(t, sizeof t, "%s (%d)", osd_getusername(), (int)geteuid());
        return std::string(t);
    }();
    return text.c_str();
}

int get_pid() {
    static const int pid = osd_getpid();
    return pid;
}

int64_t get_time() { return clk_wall_ms() / 1000; }

const char *time_text(int64_t t) {
    static thread_local char buf[64];
    time_t tt = (time_t)t;
    struct tm tmv;
    if (!localtime_r(&tt, &tmv) || strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tmv) == 0)
        snprintf(buf, sizeof buf, "??? ??? ?? ??:??:?? ????\n");
    return buf;
}

const char *now_text() { return time_text(get_time()); }

const daytime_t *get_daytime() {
    // Every log and trace line asks for the time of day; the local time is
    // worked out once a second (the zone is read once a process anyway).
    static thread_local daytime_t d;
    static thread_local int last_sec = 0;
    static thread_local bool known = false;
    int sec = 0, usec = 0;
    osd_gettimeofday(&sec, &usec);
    // known makes the first call fill the fields even when the clock reads second 0, which equals
    // the starting last_sec.
    if (!known || sec != last_sec) {
        time_t tt = (time_t)(unsigned)sec;
        struct tm tmv {};
        localtime_r(&tt, &tmv);
        d.hour = tmv.tm_hour;
        d.min = tmv.tm_min;
        d.sec = tmv.tm_sec;
        last_sec = sec;
        known = true;
    }
    d.usec = usec;
    return &d;
}

