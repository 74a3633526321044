// Fuzz target: svclaunch's run-file language. The input is a run file; every
// section the service knows runs on it with a runner that starts nothing
// (its status comes from the words) and a sleep that does not wait.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runfile.h"
#include "svclog.h"

namespace {

int fake_runner(const std::vector<std::string> &argv)
{
    return static_cast<int>(argv.size() % 4) - 1;
}

void no_sleep(int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        sv_set_runner(fake_runner);
        sv_set_sleeper(no_sleep);
        sv_log_open("/dev/null", false);
        return true;
    }();
    (void)once;
    FILE *fp = fmemopen(size ? const_cast<uint8_t *>(data) : nullptr, size, "r");
    if (!fp) return 0;
    for (const char *s : {"START:", "INTERROGATE:", "HINTERROGATE:", "STOP:", "PAUSE:", "CONTINUE:"})
        sv_run_section(1, fp, s);
    fclose(fp);
    return 0;
}
