// The word list of the line readers (the driver's, the child pipes'): word
// 0 is the caller's tag; the text starts at text[1] (text[0] is always NUL);
// every word ends with a NUL.
#pragma once

constexpr int WL_MAXWORDS = 100;
constexpr int WL_TEXTSIZE = 25600;
constexpr int WL_MAXTEXT = 25598;    // characters taken from one line

struct wordlist_t {
    int count;
    char *word[WL_MAXWORDS];
    char text[WL_TEXTSIZE];
};
