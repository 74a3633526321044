// The configuration file reader, from the file's text through the real
// reader: every section parser, the refusals and the tables it builds.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "access/cfgfile.h"
#include "platform/instenv.h"
#include "access/klivmcfg.h"
#include "access/unit.h"
#include "fuzzutil.h"

namespace {
int fctbl2() { return 2; }
const char *no_conversion(const char *) { return nullptr; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::isolate_network();   // host names in the text are looked up only here
    fuzz::quiet();
    cfg_set_fctbl_source(fctbl2);
    cfg_set_fntophdr(no_conversion);   // the host's own disks stay out
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    cfg_root_init();
    cfgfile_reset_counters();
    set_inst_no(-1);
    FILE *fp = tmpfile();
    if (!fp) return 0;
    if (size) fwrite(data, 1, size, fp);
    rewind(fp);
    int st = -1;
    klivmcfgetent(fp, &st);
    fclose(fp);
    unit_table_free();
    cfg_root_init();
    return 0;
}
