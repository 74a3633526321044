// The pair operation commands vpcreate, vpsplit, vpresync, takeover and
// arrguardset: one program, the command chosen by the name it runs under.
#include "commands/ppcmdopt.h"

int main(int argc, char **argv) { return klivppcmd_main(argc, argv); }
