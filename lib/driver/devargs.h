// Expansion of one device-name argument word into device names, called by
// get_argv once per name until it reports the end: the device-word walk of
// platform/devwalk.h (state, extent, results and names as described there),
// where "INQARR:" lines and drives also pass through unchanged, for the host
// device mapping to read the disk from them.
#pragma once

int finddrive(int *state, int *extent, const char *word, char *path, char *name);
