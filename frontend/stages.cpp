// Stand-ins for the stages that come with the conversion and the back-end
// transport: each ends the run as a failing stage does (131).
#include "stages.h"

#include "clid.h"
#include "trace.h"

int clix_script_run(clid_ctx_t *) {
    CLI_TRACE(TL_INFO, "script mode is not available.\n");
    return 131;
}
