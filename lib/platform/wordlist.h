// The word list of the line readers (the driver's, the child pipes'): word
// 0 is the caller's tag; the text starts at text[1] (text[0] is always NUL);
// every word ends with a NUL.
#pragma once
#include <cstdio>

constexpr int WL_MAXWORDS = 100;
constexpr int WL_TEXTSIZE = 25600;
constexpr int WL_MAXTEXT = 25598;    // characters taken from one line

struct wordlist_t {
    int count;
    char *word[WL_MAXWORDS];
    char text[WL_TEXTSIZE];
};

// Reads one line into wl (word 0 the tag) from a source of characters (-1
// at the end): a blank or tab ends a word, a line feed or the end ends the
// line; a separator after the 99th word, or WL_MAXTEXT characters, stop it
// early (the rest is the next line). The last character read (-1 when the
// end was reached); *nchars the characters taken.
int wordlist_read_line(int (*get)(void *), void *ctx, const char *tag, wordlist_t *wl, int *nchars);

// One line of a stream as words (word 0 the tag): wl, or NULL at the end of
// the stream (or on a read error) before any character of a line.
wordlist_t *wordlist_read_stream(FILE *fp, const char *tag, wordlist_t *wl);
// One whole line into wl as wordlist_read_line reads it, never split: a line
// of more than WL_MAXTEXT characters, or with more words than the list holds
// (blanks at its end aside), is read to its end and refused. 1 a line, 0 a
// refused line, -1 the end of input before any character of a line.
int wordlist_read_whole(int (*get)(void *), void *ctx, const char *tag, wordlist_t *wl);
