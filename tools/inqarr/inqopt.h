// The run settings of the disk inquiry tool and the reading of its words:
// the option words of the command line and the words of each device batch.
#pragma once
#include <string>

struct inq_opts_t {
    int find_mode = 0;          // FIND_*
    int disp_flags = 0;         // DF_*
    int inq_page = 0;           // INQ_SEL_*
    int hostgrp_flag = 0;
    int cli = 0;                // a -CLI form was given
    int cli_form = 0;           // CLI_*
    int sort_flag = 0;
    int cm_flag = 0;
    int layout_mode = 0;        // LAYOUT_*
    bool has_pattern = false;
    std::string word_pattern;   // -svinf=, -svinfex=, -grep= (the last one given)
    int inqdump = 0;
    bool help = false;          // -h was seen
};

// A redirection word: -z0, -z1 or -z2, the stream-open mode letters, '=' and
// a file name.
struct inq_redirect_t {
    int fd = -1;
    std::string mode, path;
};

// Reads one command-line word into the settings: true when it is an option
// (a redirection fills *redir, fd -1 otherwise), false for a device word.
bool inq_option(const char *word, inq_opts_t &o, inq_redirect_t *redir);

// What a word of a batch is, at its position (from 1).
enum : int {
    WORD_QUIT = 0,      // "quit" first on a line: the run ends
    WORD_COMMENT = 1,   // '#' first on a line: the rest of the line is a comment
    WORD_SKIP = 2,      // not matching the word pattern
    WORD_OBJECT = 3,    // a device-object word: its prefix is dropped
    WORD_DISK = 4,      // a disk word
};
int inq_word_kind(const char *word, int pos, const inq_opts_t &o, char obj_prefix);
