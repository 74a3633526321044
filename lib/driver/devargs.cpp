// Device-name arguments: the device-word walk of platform/devwalk.h, with
// "INQARR:" lines and drives passing through to the host device mapping.
#include "driver/devargs.h"

#include "platform/devwalk.h"

int finddrive(int *state, int *extent, const char *word, char *path, char *name) {
    return devwalk_next(state, extent, word, path, name, DW_PASS_LINES);
}
