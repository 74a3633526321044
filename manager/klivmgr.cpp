// klivmgr: the manager launcher and daemon of an instance.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "manager/klivmloop.h"
#include "platform/excodes.h"
#include "platform/outend.h"
#include "platform/version.h"

namespace {

void usage() {
    printf("Model  : %s\n", get_model_name());
    printf("Ver&Rev: %s\n", get_version_text());
    printf("Usage  : klivmgr [-wait | <tries> | -check]   (klivmstart runs it)\n");
    printf(" -h       Help/Usage\n");
    printf(" (none)   Start the manager of KLIVMINST and wait until it answers\n");
    printf(" -wait    Start it, then wait until it ends\n");
    printf(" <tries>  Start it and try that many times to reach it\n");
    printf(" -check   Exit 1 when the instance runs, 0 when it does not\n");
}

// The words the launcher (and the daemon it starts) takes as its argument:
// -wait, -check and a decimal number of tries (0 or less is the check run).
bool known_word(const char *w) {
    if (!strcmp(w, "-wait") || !strcmp(w, "-check")) return true;
    const char *d = w + (*w == '-' || *w == '+');
    return *d && strspn(d, "0123456789") == strlen(d);
}

}  // namespace

int main(int argc, char **argv) {
    // Help and a wrong word before anything: the launcher's start points the
    // standard files at the null device. Only the first argument counts;
    // what follows it is passed on to the daemon and read by nobody.
    if (argc >= 2 && strcmp(argv[1], "-h") == 0) {
        usage();
        return out_end("klivmgr", 0, false);
    }
    if (argc >= 2 && !known_word(argv[1])) {
        fprintf(stderr, "klivmgr: %s is unknown option\n", argv[1]);
        usage();
        return out_end("klivmgr", EX_UNWOPT & 0xFF, true);
    }
    // The launcher and the daemon point their standard files at the null
    // device first: nothing of theirs reaches the caller's output.
    return klivmgr_main(argc, argv);
}
