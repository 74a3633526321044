// String routines of the front end: bounded copies, tokens, the command
// character set, number texts and blank trimming (each traced; the copy of
// an environment variable, which the trace itself needs, is com.h's).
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
int clix_fmt_number(char *buf, int base, unsigned value);
void cli_strtrim(char *text, size_t size);
