// aksra20: the replication adapter (docs/adapter.md).
#include "sra.h"

int main(int argc, char **argv) { return command_main(argc, argv); }
