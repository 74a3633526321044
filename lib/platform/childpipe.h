// Child processes through pipes: a child started from an argument vector
// (never a shell) with its standard output on a pipe that the caller reads
// character by character or line by line as words, then waits for; and the
// environment vector of a child (module "sklivwin" in error records).
#pragma once
#include <sys/types.h>

#include "platform/wordlist.h"

struct pipe_reader_t;

// Starts argv[0] (looked up on PATH) with argv; standard input and error are
// the caller's. The reader, or NULL: *child is then -1; a program that does
// not exist is not reported, any other failure is.
pipe_reader_t *pipe_spawn(pid_t *child, char *const argv[]);
// The same, with standard error on /dev/null when flags has CP_ERR_NULL.
enum : int { CP_ERR_NULL = 0x1 };
pipe_reader_t *pipe_spawn_ex(pid_t *child, char *const argv[], int flags);
// Runs argv (looked up on PATH) with the caller's standard input and output
// (flushed first), standard error on /dev/null with CP_ERR_NULL, and waits
// for it: its exit status (128 + the signal that ended it), or -1 with errno
// when it could not be started or waited for.
int run_child(char *const argv[], int flags);
// The next character (0..255; CR LF comes out as LF), or -1 at the end of the
// output or on a read failure.
int pipe_getc(pipe_reader_t *r);
// The next line as words into wl (word 0 the tag, at most 99 words and 25598
// characters; the rest of a longer line is the next line); NULL when the end
// of the output was reached while reading (a last line without a line feed
// is not returned).
wordlist_t *pipe_read_words(pipe_reader_t *r, const char *tag, wordlist_t *wl);
// Waits for the child and frees the reader: its exit status (128 + the
// signal that ended it), or -1 when waiting failed.
int pipe_close(pid_t child, pipe_reader_t *r);
// Runs argv with its output read and thrown away: the exit status, -1 when
// it did not start.
int run_quiet(char *const argv[]);

// The process environment followed by the extra "name=value" entries (a
// NULL-terminated vector, or NULL) and a NULL, into dest when given: the
// number of pointers that takes.
int env_merge(char *const extra[], char **dest);
