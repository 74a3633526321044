// Words of the disk inquiry tool (see inqopt.h).
#include "inqopt.h"

#include <cstring>

#include "inqcodec.h"
#include "inqout.h"

namespace {

// Reads the tool's words in two stages. Command-line words go through the option reader, which
// changes the settings or reports that the word is not an option. Words of a device batch are then
// classified against those finished settings, since the pattern stored by an option decides which
// words are skipped. Settings accumulate over the calls, and where two words set the same field
// the later one wins.
bool starts(const char *s, const char *p) { return strncmp(s, p, strlen(p)) == 0; }
// The text after a prefix, or nullptr.
const char *after(const char *s, const char *p) { return starts(s, p) ? s + strlen(p) : nullptr; }

// The -f letters: display bits, the page selector and the host group.
void display_letters(const char *p, inq_opts_t &o) {
    // Letters act from left to right and unknown ones are ignored. For r and e the last one
    // decides: "er" ends with DF_REAL set and page E2, "re" with DF_REAL cleared and page E2X.
    for (; *p; p++) {
        switch (*p) {
        case 'x': o.disp_flags |= DF_HEX; break;
        case 'v': o.disp_flags |= DF_VOLGUID; break;
        case 'p': o.disp_flags |= DF_HARD; break;
        case 'l': o.disp_flags |= DF_GUARD; break;
        case 'w': o.disp_flags |= DF_WIDE_MU; break;
        case 'c': o.disp_flags |= DF_CYL; break;
        case 'h': o.disp_flags |= DF_REMOTE_BMP; break;
        case 'n': o.disp_flags |= DF_NICK; break;
        case 'r':
            o.disp_flags |= DF_REAL;
            o.inq_page = INQ_SEL_E2;
            break;
        case 'e':
            o.disp_flags &= ~DF_REAL;
            o.inq_page = INQ_SEL_E2X;
            break;
        case 'g': o.hostgrp_flag = 1; break;
        default: break;
        }
    }
}

void set_cli(inq_opts_t &o, int form) {
    o.cli = 1;
    o.cli_form = form;
}

void set_pattern(inq_opts_t &o, const char *p) {
    o.has_pattern = true;
    o.word_pattern = p;
}

}  // namespace

bool inq_option(const char *word, inq_opts_t &o, inq_redirect_t *redir) {
    // Cleared on each call, so fd stays -1 unless this very word is a redirection.
    if (redir) *redir = inq_redirect_t{};
    if (strcmp(word, "h") == 0) {
        o.help = true;
        return true;
    }
    if (word[0] != '-') return false;
    const char *w = word + 1;
    // The exact words must be tested before the 'f' prefix, or "find" would be read as the display
    // letters i, n and d.
    if (!strcmp(w, "h")) o.help = true;
    else if (!strcmp(w, "find")) o.find_mode = FIND_PAIR;
    else if (!strcmp(w, "findc")) o.find_mode = FIND_CHECK;
    else if (!strcmp(w, "export")) o.find_mode = FIND_EXPORT;
    else if (!strcmp(w, "inqdump")) o.inqdump = 1;
    else if (!strcmp(w, "pin")) o.disp_flags |= DF_PIN;
    else if (w[0] == 'f') display_letters(w + 1, o);
    else if (!strcmp(w, "CLI")) set_cli(o, CLI_PLAIN);
    else if (!strcmp(w, "CLIB")) set_cli(o, CLI_BITMAP);
    else if (!strcmp(w, "CLIWP")) set_cli(o, CLI_PWWN);
    else if (!strcmp(w, "CLIWN")) set_cli(o, CLI_NWWN);
    else if (!strcmp(w, "CLIW")) set_cli(o, CLI_WWN);
    else if (!strcmp(w, "sort")) o.sort_flag = 1;
    else if (!strcmp(w, "CM")) o.cm_flag = 1;
    else if (!strcmp(w, "gplba")) o.layout_mode = LAYOUT_GET;
    else if (!strcmp(w, "gplbaex")) o.layout_mode = LAYOUT_GET_EX;
    else if (!strcmp(w, "gvinf")) o.layout_mode = LAYOUT_SAVE;
    else if (!strcmp(w, "gvinfex")) o.layout_mode = LAYOUT_SAVE_EX;
    else if (!strcmp(w, "svinf")) o.layout_mode = LAYOUT_RESTORE;
    else if (!strcmp(w, "svinfex")) o.layout_mode = LAYOUT_RESTORE_EX;
    else if (const char *p1 = after(w, "svinf=")) {
        o.layout_mode = LAYOUT_RESTORE;
        set_pattern(o, p1);
    } else if (const char *p2 = after(w, "svinfex=")) {
        o.layout_mode = LAYOUT_RESTORE_EX;
        set_pattern(o, p2);
    } else if (const char *p3 = after(w, "grep=")) {
        set_pattern(o, p3);
    } else if (w[0] == 'z' && w[1] >= '0' && w[1] <= '2' && strchr(w, '=')) {
        // For "-z1a=log" the fd is 1, the mode is the text between digit and '=', here "a", and
        // the path is "log". With no redir the word still counts as an option, but nothing is
        // stored.
        const char *eq = strchr(w, '=');
        if (redir) {
            redir->fd = w[1] - '0';
            redir->mode.assign(w + 2, (size_t)(eq - (w + 2)));
            redir->path = eq + 1;
        }
    } else {
        return false;
    }
    return true;
}

int inq_word_kind(const char *word, int pos, const inq_opts_t &o, char obj_prefix) {
    // Quit and comment come before the pattern test, so a pattern cannot hide them.
    if (pos == 1 && strcmp(word, "quit") == 0) return WORD_QUIT;
    if (pos == 1 && word[0] == '#') return WORD_COMMENT;
    // The pattern is compared with the whole word, including a '$' or object prefix that is
    // dropped later.
    if (o.has_pattern && !starts(word, o.word_pattern.c_str())) return WORD_SKIP;
    if (word[0] == '$' || word[0] == obj_prefix) return WORD_OBJECT;
    return WORD_DISK;
}
