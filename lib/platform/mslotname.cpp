// The names of the local channel and the paths they stand for: the
// mailslot names of the manager and of a command, their socket files below
// the run directory, and the process id a command's name carries.
#include "platform/mslotname.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/instenv.h"
#include "platform/procinfo.h"
#include "platform/sklivfl.h"

namespace {

const char *const MGRNAME = "\\\\.\\mailslot\\lcmep";
const char MGRSTEM[] = "lcmep";   // the last component of every manager's mailslot name
constexpr size_t MGRSTEM_LEN = sizeof MGRSTEM - 1;
const char *const CLNAME = "\\\\.\\mailslot\\lcmcl";

char cm_clprefix[CM_ADDR_NAME] = {};

void set_name(cm_addr_t *a, const char *name) {
    memset(a, 0, sizeof *a);
    a->kind = 1;
    snprintf(a->name, sizeof a->name, "%s", name);
}

}  // namespace

// Bits that no other process can foresee: the kernel's random source (a
// weaker mix of the clock and the process only where it has none).
uint64_t mslot::random_bits() {
    uint64_t r = 0;
    ssize_t n;
    do n = getrandom(&r, sizeof r, 0);
    while (n < 0 && errno == EINTR);
    if (n != (ssize_t)sizeof r) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        r = ((uint64_t)ts.tv_nsec << 32 ^ (uint64_t)ts.tv_sec) * 0x9e3779b97f4a7c15ull ^ (uint64_t)getpid();
    }
    return r;
}

namespace {

// The bits of the commands' names: random, or as a test sets them.
bool g_bits_fixed = false;
uint64_t g_bits_next = 0, g_bits_step = 0;

uint64_t name_bits() {
    if (!g_bits_fixed) return mslot::random_bits();
    const uint64_t b = g_bits_next;
    g_bits_next += g_bits_step;
    return b;
}

}  // namespace

namespace mslot {

// A command's mailslot name: the instance's client prefix, the time in
// seconds and 64 random bits, then the process id (the number after the last
// '_', which the manager reads back). No other user can foresee it, so none
// can have taken it before the command binds it.
void client_name(int domain, int inst, cm_addr_t *own) {
    char name[CM_ADDR_NAME];
    const unsigned now = (unsigned)(clk_wall_ms() / 1000);
    const unsigned long long bits = name_bits();
    if (is_inst_set())
        snprintf(name, sizeof name, "%s%d%d_%x.%016llx_%d", CLNAME, domain, inst, now, bits, osd_getpid());
    else
        snprintf(name, sizeof name, "%s_%x.%016llx_%d", CLNAME, now, bits, osd_getpid());
    set_name(own, name);
}

void set_client_prefix(int domain, int inst) {
    if (is_inst_set())
        snprintf(cm_clprefix, sizeof cm_clprefix, "%s%d%d_", CLNAME, domain, inst);
    else
        snprintf(cm_clprefix, sizeof cm_clprefix, "%s_", CLNAME);
}

}  // namespace mslot

const char *cm_client_prefix() { return cm_clprefix; }

int cm_addr_pid_of(const char *name) {
    size_t n = strnlen(name, CM_ADDR_NAME);
    size_t p = n;   // the last '_'
    for (size_t i = 0; i < n; i++)
        if (name[i] == '_') p = i;
    if (p == n) return 0;
    char digits[CM_ADDR_NAME];
    memcpy(digits, name + p + 1, n - p - 1);
    digits[n - p - 1] = '\0';
    return atoi(digits);
}

const char *cm_rundir() {
    // Every message finds its peer's path below it: kept until the root changes.
    static thread_local char dir[CM_PATH_MAX];
    static thread_local unsigned root = 0;
    if (root != 0 && root == osd_root_gen()) return dir;
    const char *r = osd_rootpath("\\KLIVM\\run");
    if (!r || strlen(r) >= sizeof dir) return "";
    snprintf(dir, sizeof dir, "%s", r);
    root = osd_root_gen();
    return dir;
}

const char *cm_clidir() {
    static thread_local char dir[CM_PATH_MAX];
    static thread_local unsigned root = 0;
    if (root != 0 && root == osd_root_gen()) return dir;
    const char *run = cm_rundir();
    if (!run[0] || snprintf(dir, sizeof dir, "%s/%s", run, CM_CLI_SUBDIR) >= (int)sizeof dir) return "";
    root = osd_root_gen();
    return dir;
}

int cm_addr_path(const cm_addr_t *addr, char *out) {
    // Runs for every message: no allocation.
    out[0] = '\0';
    const char *name = addr->name;
    size_t n = strnlen(name, sizeof addr->name);
    if (n == sizeof addr->name) return -1;
    const char *last = name;   // the part after the last separator
    for (size_t i = 0; i < n; i++)
        if (name[i] == '\\' || name[i] == '/') last = name + i + 1;
    size_t ln = (size_t)(name + n - last);
    if (ln == 0 || (ln == 1 && last[0] == '.') || (ln == 2 && last[0] == '.' && last[1] == '.')) return -1;
    const char *dir = cm_rundir();
    size_t dl = strlen(dir);
    // A manager's socket lives in the sub-directory only its user may write,
    // every other one in the commands' directory.
    const bool mgr = ln >= MGRSTEM_LEN && memcmp(last, MGRSTEM, MGRSTEM_LEN) == 0;
    const char *sub = mgr ? CM_MGR_SUBDIR : CM_CLI_SUBDIR;
    const size_t sl = strlen(sub) + 1;
    if (dl == 0 || dl + 1 + sl + ln >= (size_t)CM_PATH_MAX) return -1;
    memcpy(out, dir, dl);
    out[dl] = '/';
    memcpy(out + dl + 1, sub, sl - 1);
    out[dl + sl] = '/';
    memcpy(out + dl + 1 + sl, last, ln);
    out[dl + 1 + sl + ln] = '\0';
    return 0;
}

int cm_addr_pid(const cm_addr_t *addr) {
    // The manager asks it of every request for its trace line, and one
    // client sends request after request: the last name's number is kept.
    struct last_t {
        char name[CM_ADDR_NAME];
        int pid;
        bool known;
    };
    static thread_local last_t last{};
    if (last.known && strncmp(last.name, addr->name, CM_ADDR_NAME) == 0) return last.pid;
    memcpy(last.name, addr->name, CM_ADDR_NAME);
    last.pid = cm_addr_pid_of(addr->name);
    last.known = true;
    return last.pid;
}

int cm_addr_is_src(const char *path, const char *src) {
    if (strcmp(path, src) == 0) return 1;
    const size_t n = strlen(path);
    const char *last = strrchr(path, '/');
    if (n <= (size_t)CM_SUN_MAX || !last) return 0;
    last++;
    // "/proc/self/fd/<digits>/<last>"
    static const char FD_DIR[] = "/proc/self/fd/";
    if (strncmp(src, FD_DIR, sizeof FD_DIR - 1) != 0) return 0;
    const char *p = src + sizeof FD_DIR - 1;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') p++;
    return p > digits && *p == '/' && strcmp(p + 1, last) == 0 ? 1 : 0;
}

int cm_mgr_path_fits(int domain, int inst, std::string *path, size_t *len) {
    cm_addr_t a;
    cm_mgrname(domain, inst, &a);
    char p[CM_PATH_MAX];
    const bool known = cm_addr_path(&a, p) == 0;
    if (known && strlen(p) <= (size_t)CM_SUN_MAX) return 1;
    // A root too long for any path of the installation: the path it would be.
    const char *last = strrchr(a.name, '\\');
    const std::string whole = known ? std::string(p)
                                    : std::string(get_root_drive()) + "/KLIVM/run/" CM_MGR_SUBDIR "/" +
                                          (last ? last + 1 : a.name);
    if (path) *path = whole;
    if (len) *len = whole.size();
    return 0;
}

void cm_mgrname(int domain, int inst, cm_addr_t *addr) {
    char name[CM_ADDR_NAME];
    if (is_inst_set())
        snprintf(name, sizeof name, "%s%d%d", MGRNAME, domain, inst);
    else
        snprintf(name, sizeof name, "%s", MGRNAME);
    set_name(addr, name);
}

void scmcl_fix_name_bits(int fixed, uint64_t first, uint64_t step) {
    g_bits_fixed = fixed != 0;
    g_bits_next = first;
    g_bits_step = step;
}
