// The instance environment of every program.
#include "platform/instenv.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Caches the instance number and the domain from the environment. The instance getters settle the
// cache on first use, and set_inst_no overwrites it, so a number set before the first read means
// KLIVMINST is not looked at. The configured number is kept apart, and while it is -1 its getter
// falls back to the instance number.
int g_inst_no = -1;
int g_inst_set = -1;   // -1 unsettled, then 0 or 1
bool g_inst_bad = false;
int g_cfg_inst_no = -1;
int g_domain = -1;     // -1 until KLIVMDOM gave a value of 0 or more

void settle() {
    if (g_inst_set >= 0) return;
    const char *v = getenv("KLIVMINST");
    if (v) {
        g_inst_no = inst_parse(v);
        g_inst_bad = g_inst_no < 0;
        g_inst_set = 1;
    } else {
        g_inst_no = -1;
        g_inst_set = 0;
    }
}

}  // namespace

int inst_parse(const char *text) {
    if (!text || !*text) return -1;
    int n = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        n = n * 10 + (*p - '0');
        // Testing after each digit keeps n from overflowing on long texts: n is at most 2047
        // before the next digit, so it never exceeds 20479.
        if (n > INST_MAX) return -1;
    }
    return n;
}

int inst_env_bad() {
    settle();
    return g_inst_bad ? 1 : 0;
}

int get_inst_no() {
    settle();
    return g_inst_no;
}

int is_inst_set() {
    settle();
    return g_inst_set;
}

void set_inst_no(int n) {
    g_inst_no = n;
    g_inst_bad = false;
    g_inst_set = (n == -1) ? 0 : 1;
}

int get_inst_domain() {
    if (g_domain >= 0) return g_domain;
    const char *v = getenv("KLIVMDOM");
    if (!v) return 0;
    int d = atoi(v);
    if (d < 0) return 0;
    g_domain = d;
    return d;
}

int get_cfg_inst_no() {
    if (g_cfg_inst_no != -1) return g_cfg_inst_no;
    return (int16_t)get_inst_no();
}

void set_cfg_inst_no(int n) { g_cfg_inst_no = n; }
