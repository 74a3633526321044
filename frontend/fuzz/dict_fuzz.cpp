// Fuzz target: the dictionary reader with every section's record syntax and
// the patch updaters. The first byte chooses what the rest of the input is:
// a base dictionary, or a patch applied to the test dictionary's tables.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dict.h"

namespace {

const char *const BASE =
    "# ARRCMD Dictionary Version 1\n"
    "CMDALIAS\nact=show,obj=ldev,<c>,<ProvOutCommandForAK1>,a=get,o=ldev,f=both,=\nact=add,obj=ldev\n"
    "PARAMALIAS\nldev,-ldev_id,-ldev\nport,-port %1 %2,-p %1 %2\n"
    "VALUEALIAS\nemul,EMU-A,emua\nCONVRULE\nldev,ldev-$\nport,port*\n"
    "RESULTINDEXSALIAS\nshow,ldev,vertical,LDEV,ID,LDEV_ID\nRESULTVALUESALIAS\nshow,ldev,STS,OK,NORMAL\n"
    "REQUIREPARAMNAME\nadd,ldev,-ldev,!-force\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::unique_ptr<cliconv_tables_t> t(new cliconv_tables_t);
    if (data[0] & 1) {
        if (CliConv_ReadText(t.get(), BASE, 0) != 0) __builtin_trap();
        CliConv_ReadText(t.get(), text, 1);
    } else {
        CliConv_ReadText(t.get(), text, 0);
    }
    return 0;
}
