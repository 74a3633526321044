// String routines of the front end: bounded copies, tokens, the command
// character set, environment copies and blank trimming.
#pragma once
#include <cstddef>

char *clix_strcpy(char *dst, const char *src);
// Copies src when it is shorter than size; refuses (and leaves dst alone) otherwise.
int cli_strncpy(char *dst, const char *src, size_t size);
template <size_t N>
int cli_strncpy(char (&dst)[N], const char *src) {
    return cli_strncpy(static_cast<char *>(dst), src, N);
}
char *clix_strtok(char *text, const char *sep);
void clix_delchar(char *text, char c);
int clix_chk_inchar(const char *word);
char *clix_getenv_dup(const char *name);
int clix_fmt_number(char *buf, int base, unsigned value);
void cli_strtrim(char *text, size_t size);
// Opens a file as a regular file only, without blocking (a FIFO is refused,
// never waited on); follow: a final symbolic link is followed (an input the
// user named), else refused (ELOOP). Anything that is not a regular file is
// never opened: the descriptor (blocking, close on exec), or -1 with errno
// (EINVAL for a file that is not a regular one).
int cli_open_regular(const char *path, int flags, bool follow);
