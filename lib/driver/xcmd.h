// The -x sub-commands of every client command: host utilities that scripts
// run around pair operations (environment, sleep, command-device and drive
// scans, port scans, volume sync, mount and unmount). The option callback of
// a command hands its -x option group to exec_xcmd and returns its result.
#pragma once

// words[0] the program name, words[1] the option word without its '-' ("x"
// or "xh"), words[2] the sub-command, then its arguments. Fewer than three
// words: the usage, and 0 for -xh, else -2. An unknown sub-command: -26 after
// "-x <word> is unknown command.". Otherwise the sub-command's result.
int exec_xcmd(int count, char **words);
void xcmd_usage(const char *prog);

// ---- the argument readers (exposed for tests and fuzzing) ----

// A range word: its first number and, when text follows it, the first
// number in that text; lo <= hi. false when the word has no number.
bool xcmd_range(const char *word, int *lo, int *hi);
// Seconds of sleep: 0..21474836 (whose 10 ms ticks fit 32 bits), else -1.
int xcmd_seconds(const char *word);

// The volume sub-commands (xvol.cpp); argv[0] is the sub-command word.
int xcmd_sync(const char *prog, int argc, char **argv);     // sync and syncd
int xcmd_mount(const char *prog, int argc, char **argv);    // with arguments
int xcmd_umount(const char *prog, int argc, char **argv);   // umount and umountd
