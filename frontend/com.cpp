#include "com.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // Taken as a path first, then the very file found reopened: nothing that
    // is not a regular file is opened, and nothing is swapped in between.
    int pfd;
    do pfd = open(path, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    while (pfd < 0 && errno == EINTR);
    if (pfd < 0) return -1;
    struct stat st;
    int err = 0;
    if (fstat(pfd, &st) != 0) err = errno;
    else if (S_ISLNK(st.st_mode)) err = ELOOP;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    if (err) {
        close(pfd);
        errno = err;
        return -1;
    }
    char proc[40];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", pfd);
    int fd;
    do fd = open(proc, (flags & (O_ACCMODE | O_APPEND)) | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    err = errno;
    close(pfd);
    errno = err;
    return fd;
}
