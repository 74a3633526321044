// klivmshutdown: stops manager instances by running the control program
// beside it with "-S" for each, and waiting for it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/childrun.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/sklivmp.h"
#include "platform/version.h"

namespace {

const char CTL[] = "klivctl";
const char SELF[] = "klivmshutdown";

// Runs the control program with -S and waits: its exit code, or -1 with
// errno when it could not be started.
int run_ctl(const std::string &path) {
    out_mark_change();   // a manager stopped, whatever the output
    child_spec_t spec;
    spec.argv = {path, "-S"};
    child_result_t r = child_run(spec);
    if (!r.started()) {
        errno = r.start_errno;
        return -1;
    }
    return r.status;
}

void usage() {
    printf("Model  : %s\n", get_model_name());
    printf("Ver&Rev: %s\n", get_version_text());
    printf("Usage  : %s [instance# ...]\n", SELF);
    printf(" -h         Help/Usage\n");
    printf(" instance#  Stop the manager instance (0...%d); without one, the instance of KLIVMINST\n", INST_MAX);
}

int run(int argc, char **argv) {
    dg_set_hooks(log_discard, log_discard);
    dg_set_default_hooks(log_discard, log_discard);
    if (argc == 2 && strcmp(argv[1], "-h") == 0) {
        usage();
        return 0;
    }
    std::string self = argc > 0 && argv[0] ? argv[0] : "";
    std::string path;
    size_t slash = self.find_last_of("/\\");
    if (slash != std::string::npos) {
        path = self.substr(0, slash + 1) + CTL;
    } else if (size_t at = self.find(SELF); at != std::string::npos) {
        path = self.substr(0, at) + CTL;
    } else {
        printf("Cannot get klivmshutdown.exe path.\n");
        return 1;
    }
    // Only the program beside this one runs: never one found on the search path.
    if (path.find('/') == std::string::npos) {
        char exe[512];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            std::string d = exe;
            path = d.substr(0, d.find_last_of('/') + 1) + CTL;
        }
    }
    // Only instance numbers are stopped: any other word is refused before an
    // instance is stopped, never taken for the default instance.
    for (int i = 1; i < argc; i++) {
        if (inst_parse(argv[i]) < 0) {
            printf("Illegal instance number '%.64s'.\n", argv[i]);
            return 1;
        }
    }
    if (argc < 2) {
        const char *env = getenv("KLIVMINST");
        if (env && inst_parse(env) < 0) {
            printf("Illegal instance number '%.64s'.\n", env);
            return 1;
        }
        int rc = run_ctl(path);
        if (rc == -1 && (errno == ENOENT || errno == EINVAL)) {
            printf("Not execute %s\n", path.c_str());
            return 1;
        }
        if (rc != 0) {
            const char *inst = getenv("KLIVMINST");
            if (inst)
                printf("failed in shutting KLIVM inst %.100s down\n", inst);
            else
                printf("failed in shutting KLIVM down\n");
            return 1;
        }
        return 0;
    }
    for (int i = 1; i < argc; i++) {
        setenv("KLIVMINST", argv[i], 1);
        printf("inst %s:\n", argv[i]);
        out_flush();
        int rc = run_ctl(path);
        if (rc == -1 && (errno == ENOENT || errno == EINVAL)) {
            printf("Not execute %s\n", path.c_str());
            return 1;
        }
        if (rc != 0) {
            printf("failed in shutting KLIVM inst %s down\n", argv[i]);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const int rc = run(argc, argv);
    return out_end("klivmshutdown", rc, rc != 0);
}
