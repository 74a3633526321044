// arrcmd: the configuration front end.
#include "clid.h"

int main(int argc, char **argv) { return clix_wrapmain(argc, argv) & 0xff; }
