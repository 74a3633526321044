// The display commands with the guard views as their module (arrguardscan,
// arrguardshow): one program, the command chosen by the name it runs under.
// Built as arrguardscan and, with KLIVM_WINDOWED, as the windowed build
// arrguardshow.
#include "display/dspentry.h"
#include "display/dspopt.h"

#ifdef KLIVM_WINDOWED
constexpr bool WINDOWED = true;
#else
constexpr bool WINDOWED = false;
#endif

int main(int argc, char **argv) { return klivppdsp_main(argc, argv, guard_display, WINDOWED); }
