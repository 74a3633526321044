// Expansion of one device-name argument word into device names, called by
// get_argv once per name until it reports the end. state: 1 on the first
// call for a plain word, 0 for a variable word (prefix removed); the callee
// keeps its own progress in state and extent. Returns a disk number (0 or
// more), -2 when the word passes through unchanged (name = the word), or -1
// when the word yields nothing more. path and name hold 512 characters.
#pragma once

int finddrive(int *state, int *extent, const char *word, char *path, char *name);
