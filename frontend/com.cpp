#include "com.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pathtrust.h"

namespace {
int g_cli_exit_set = 0;
int g_cli_exit_code = 0;
int g_cli_err_set = 0;
uint32_t g_cli_err_code = 0;
}  // namespace
int &cli_exit_set() { return g_cli_exit_set; }
int &cli_exit_code() { return g_cli_exit_code; }
int &cli_err_set() { return g_cli_err_set; }
uint32_t &cli_err_code() { return g_cli_err_code; }

std::string clix_root_path(const char *rel) {
    const char *r = getenv("KLIVM_ROOT");
    std::string root = (r && *r) ? r : "/";
    if (root.back() != '/') root += '/';
    return root + rel;
}

int clix_build_edition() { return 1; }

char *clix_getenv_dup(const char *name) {
    const char *v = getenv(name);
    return v ? strdup(v) : nullptr;
}

int cli_open_regular(const char *path, int flags, bool follow) {
    // The rule of a given path (platform/pathtrust.h): a regular file only,
    // the very file found, no link of another user on the way; without
    // follow no link at the name at all.
    pt_why_t why;
    const unsigned rule = follow ? 0u : unsigned(PT_NOLINK);
    const int fd = pt_open(path, flags & (O_ACCMODE | O_APPEND), 0, rule, &why);
    if (fd < 0) errno = why.err;   // EFTYPE_NOTREG is EINVAL, as this helper always answered
    return fd;
}
