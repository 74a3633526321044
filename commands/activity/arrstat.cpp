// arrstat and arrquery: one program, the command chosen by the name it runs
// under. arrquery is the windowed command: it has no interactive mode, so a
// start without arguments is refused.
#include <cstdio>
#include <cstring>

#include "commands/activity/pfmopt.h"
#include "driver/cmdmain.h"
#include "driver/exitcode.h"

namespace {

const char *base_name(const char *path) {
    const char *b = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/') b = p + 1;
    return b;
}

}  // namespace

int main(int argc, char **argv) {
    const char *name = argc > 0 && argv[0] ? base_name(argv[0]) : "";
    if (argc < 2 && (strcmp(name, "arrquery") == 0 || strcmp(name, "ARRQUERY") == 0)) {
        fprintf(stderr, "%s: requires '-x xxx' as argument\n", name);
        return -2 & 0xFF;
    }
    const ctl_ops_t ops = {klivpppfm_start, klivpppfm_option, klivpppfm_execute, report_exit_code};
    return cmd_main(argc, argv, &ops);
}
