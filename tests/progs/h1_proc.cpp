// Drives the process services in a process of its own:
//   h1_proc spawn OUTFILE      start "sh -c 'pwd > OUTFILE'" through osd_exec_child, wait
//   h1_proc spawnfail          osd_exec_child of KLIVM_EXECPATH that does not exist
//   h1_proc nullstdio OUTFILE  descriptor 0 closed, 3 holds OUTFILE; report after osd_nullstdio
//   h1_proc core [LOGDIR]      core-file handler as fault handler, then a fault
//   h1_proc hang               osd_debug_hang
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cmdutil.h"
#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/sklivmp.h"

namespace {

std::string link_of(int fd) {
    char p[64], buf[PATH_MAX];
    snprintf(p, sizeof p, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(p, buf, sizeof buf - 1);
    return n < 0 ? std::string("closed") : std::string(buf, (size_t)n);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "spawn" && argc == 3) {
        std::string cmd = std::string("pwd > ") + argv[2];
        char sh[] = "sh", c[] = "-c";
        char *av[] = {sh, c, cmd.data(), nullptr};
        pid_t pid = osd_exec_child(av);
        if (pid < 0) return 1;
        printf("cwait=%d\n", osd_cwait(pid));
        return 0;
    }
    if (mode == "spawnfail") {
        char x[] = "x";
        char *av[] = {x, nullptr};
        pid_t pid = osd_exec_child(av);
        printf("pid=%d flags=%u\n", (int)pid, err_block()->flags);
        return 0;
    }
    if (mode == "nullstdio" && argc == 3) {
        for (int fd = 3; fd < 1024; fd++) close(fd);  // whatever the runner left open
        int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out != 3) return 3;
        close(0);
        osd_nullstdio();
        std::string r;
        for (int fd = 0; fd <= 5; fd++) r += std::to_string(fd) + "=" + link_of(fd) + "\n";
        dprintf(3, "%s", r.c_str());
        close(3);
        return 0;
    }
    if (mode == "core") {
        // The debug package's log directory, through the hook it installs.
        static std::string logdir;
        if (argc == 3) {
            logdir = argv[2];
            set_mgr_logdir_source([] { return logdir.c_str(); });
        }
        osd_set_signals(nullptr, osd_core_handler);
        printf("pid=%d\n", get_pid());
        fflush(stdout);
        raise(SIGSEGV);
        return 0;
    }
    if (mode == "hang") osd_debug_hang(0);
    return 2;
}
