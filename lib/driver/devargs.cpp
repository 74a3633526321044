// Device-name words pass through unchanged until host device names are
// resolved; the device-name module takes this definition over.
#include "driver/devargs.h"

#include <cstdio>

int finddrive(int *state, int *extent, const char *word, char *path, char *name) {
    (void)extent;
    if (*state == 0 || *state == 1) {
        *state = 2;
        snprintf(name, 512, "%s", word);
        snprintf(path, 512, "%s???", "\\\\.\\");
        return -2;
    }
    return -1;
}
