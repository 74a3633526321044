// arrcfg's execute step on the request record that a line of option words
// left (the input's form is cfgopt_fuzz's, cfgfuzz.h): the pending result,
// the option combinations and the attach. The manager's place holds a socket
// that no client trusts (its directory is open to everyone), so that the
// attach is refused at once instead of being tried for seconds: thousands of
// inputs a second.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cfgfuzz.h"
#include "fuzzutil.h"
#include "platform/sklivfl.h"

namespace {

std::string g_root, g_sock;

void remove_root() {
    if (!g_sock.empty()) unlink(g_sock.c_str());
    if (!g_root.empty()) osd_rmtree(g_root.c_str());
}

// A root of the run's own, with a socket in the manager's place.
void untrusted_manager() {
    const char *tmp = getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/cfgexec.XXXXXX";
    if (!mkdtemp(t.data())) return;
    g_root = t;
    atexit(remove_root);
    setenv("KLIVM_ROOT", g_root.c_str(), 1);
    unsetenv("KLIVMINST");
    osd_root_reset();
    const std::string dir = g_root + "/KLIVM/run/mgr";
    if (osd_mkdirp(dir.c_str(), 0777) != 0 || chmod(dir.c_str(), 0777) != 0) return;
    g_sock = dir + "/lcmep";
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    snprintf(sa.sun_path, sizeof sa.sun_path, "%s", g_sock.c_str());
    if (fd < 0 || bind(fd, (sockaddr *)&sa, sizeof sa) != 0) g_sock.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    fuzz::quiet_console();
    untrusted_manager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string prog;
    if (!cfgfuzz::parse_line(data, size, &prog)) return 0;
    klivppcfg_execute(prog.c_str(), nullptr);
    return 0;
}
