// The run-file language of svclaunch: named sections of commands, environment
// settings, waits, log messages, calls and if/elif/else/fi blocks on the exit
// status of the last command.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

constexpr int SV_LINE_MAX = 510;   // characters of one line
constexpr int SV_WORDS_MAX = 99;   // words of one line
constexpr int SV_DEPTH_MAX = 32;   // nested if-blocks
constexpr int SV_CALL_MAX = 8;     // nested calls
constexpr int SV_CALLS_RUN_MAX = 1000;   // calls in all while one section runs for one control

// One line's words; false at the end of the file. A word that begins with a
// double quote runs to the next one. too_many is set when the line had more
// than SV_WORDS_MAX words (the rest is not in words).
bool sv_read_qwords(FILE *fp, std::vector<std::string> &words, bool &too_many);

// Runs one section of the stream for thread th; the run's result, -1 after a
// syntax error, SV_EXIT_STOP after "exit stop".
constexpr int SV_EXIT_STOP = -2;   // not a result code: the run file said "exit stop"
int sv_exes(int th, FILE *fp, const char *section);
// The same, keeping the stream's reading position.
int sv_run_section(int th, FILE *fp, const char *section);

// Test seams: the fuzz target runs no programs and does not sleep.
using sv_runner_t = int (*)(const std::vector<std::string> &argv);
using sv_sleeper_t = void (*)(int seconds);
void sv_set_runner(sv_runner_t runner);     // nullptr: pipe_execv
void sv_set_sleeper(sv_sleeper_t sleeper);  // nullptr: the real sleep

// Starts argv[0] (searched along PATH) with the arguments, its standard output
// read and dropped; returns its exit status, -1 when it cannot be run (why in
// *start_errno, 0 when it ran).
int pipe_execv(const std::vector<std::string> &argv, int *start_errno = nullptr);
