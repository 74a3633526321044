// Stand-ins of the object handlers that are not built yet: -26 ("Unknown
// command"), or 0 in check-only mode for every action but qry, so that a
// check-only run of a change goes through its context checks. A handler
// that is built leaves this list; every handler the dispatcher names is
// built now, and no row names the stand-in.
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"

int cfg_handler_stub(const char *, ppcfgreq_t *r) {
    return (r->run_flags & CFG_RF_NOEXE) && r->action != CFG_A_QRY ? 0 : EX_UNWCMD;
}

