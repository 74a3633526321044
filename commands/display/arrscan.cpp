// The display and scan commands vpshow, arrscan, arrguardshow and
// arrguardscan with the pair display module: one program, the command chosen
// by the name it runs under. Built as arrscan and, with KLIVM_WINDOWED, as
// the windowed build vpshow.
#include "display/dspentry.h"
#include "display/dspopt.h"
#include "display/vpshow.h"

#ifdef KLIVM_WINDOWED
constexpr bool WINDOWED = true;
#else
constexpr bool WINDOWED = false;
#endif

int main(int argc, char **argv) {
    dsp_set_group_view(vpshow_group);
    return klivppdsp_main(argc, argv, display_entry, WINDOWED);
}
