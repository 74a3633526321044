// The pair monitor's start as the main loop calls it: nothing to watch yet.
#include "manager/klivmloop.h"

int klivm_monitor_create() { return 0; }
