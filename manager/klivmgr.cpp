// klivmgr: the manager launcher and daemon of an instance.
#include "manager/klivmloop.h"

int main(int argc, char **argv) { return klivmgr_main(argc, argv); }
