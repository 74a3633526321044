// klivmgr: the manager launcher and daemon of an instance.
#include <cstdio>
#include <cstring>

#include "manager/klivmloop.h"
#include "platform/version.h"

int main(int argc, char **argv) {
    // Help before anything: the launcher's start points the standard files
    // at the null device.
    if (argc == 2 && strcmp(argv[1], "-h") == 0) {
        printf("Model  : %s\n", get_model_name());
        printf("Ver&Rev: %s\n", get_version_text());
        printf("Usage  : klivmgr [-wait | <tries> | -check]   (klivmstart runs it)\n");
        printf(" -h       Help/Usage\n");
        printf(" (none)   Start the manager of KLIVMINST and wait until it answers\n");
        printf(" -wait    Start it, then wait until it ends\n");
        printf(" <tries>  Start it and try that many times to reach it\n");
        printf(" -check   Exit 1 when the instance runs, 0 when it does not\n");
        return 0;
    }
    return klivmgr_main(argc, argv);
}
