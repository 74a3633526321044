// Output and error text conversion: back-end headings, values, program and
// option names become the front end's. Renamed headings and values keep the
// width of the words they replace (the dictionary pads them), so a line keeps
// its columns.
#include <cstring>
#include <string>
#include <vector>

#include "clid.h"
#include "conv.h"
#include "relay.h"
#include "trace.h"

namespace {

// Words past this count keep the back end's text: the output converters edit the line in place and
// do not reach them, and the error converter copies the tail over.
constexpr size_t MAX_WORDS = 128;

// An offset and a length, not a copy, so it holds only as long as the text in front of it keeps
// its length.
struct token_t {
    size_t start, len;
};

// The words of a text split at any of seps, with their places.
std::vector<token_t> tokens_of(const std::string &s, const char *seps, size_t max = MAX_WORDS) {
    std::vector<token_t> out;
    size_t i = 0;
    // A run of separators counts as one and gives no empty word: "a  b" split at blanks gives
    // {0,1} and {3,1}.
    while (i < s.size() && out.size() < max) {
        i = s.find_first_not_of(seps, i);
        if (i == std::string::npos) break;
        size_t e = s.find_first_of(seps, i);
        if (e == std::string::npos) e = s.size();
        out.push_back({i, e - i});
        i = e;
    }
    return out;
}

// Takes the line end off a line; puts it back on the converted text.
struct line_end_t {
    bool lf = false, cr = false;
    std::string strip(std::string s) {
        if (!s.empty() && s.back() == '\n') {
            // A '\r' is taken off only in front of a '\n'; at the end of a line without '\n' it
            // stays in the text. The flags are not cleared here, so one object serves one line.
            lf = true;
            s.pop_back();
            if (!s.empty() && s.back() == '\r') {
                cr = true;
                s.pop_back();
            }
        }
        return s;
    }
    std::string put(std::string s) const {
        if (cr) s += '\r';
        if (lf) s += '\n';
        return s;
    }
};

bool skip_line(const std::string &l) {
    return l.empty() || l[0] == '\n' || l[0] == '\r' || l.find_first_not_of(" \r\n") == std::string::npos;
}

template <size_t N>
bool same(const char (&a)[N], const char *b) {
    return strcmp(a, b) == 0;
}

}  // namespace

// Looks a back-end word up for the current command and leaves the row found in
// cur_resultindexsalias (table 16, headings) or cur_resultvaluesalias (any other table, values),
// where the callers read shown_text. Returns 0 on a match; on -1 both rows are as before, so
// shown_text belongs to the word only after a 0. Layout 32 is the vertical form and 16 the
// horizontal one; index and layout count for values only. A scan ends at the first row with an
// empty col_label.
int CliConv_ResolveValue_TagChk(clid_ctx_t *ctx, const char *word, int table, int index, int layout) {
    if (!ctx || !word) return -1;
    cliconv_tables_t &t = ctx->conv;
    const cmdalias_row_t &cmd = t.cur_cmdalias;
    if (!cmd.act_name[0] || !cmd.obj_name[0]) return -1;
    const char *form = cmd.out_form;
    uint32_t flags = ctx->out.flags;
    if (table == 16) {
        resultalias_row_t &tag = t.cur_resultindexsalias;
        for (int r = 0; r < RESULTI_ROWS && t.resulti[r].col_label[0]; ++r) {
            const resultalias_row_t &row = t.resulti[r];
            if (row.disabled || !same(row.act_name, cmd.act_name) || !same(row.obj_name, cmd.obj_name)) continue;
            // Headings are matched in two steps. While no row is chosen, the word must equal a
            // col_label, and the row found becomes the anchor. From then on the word is compared
            // with backend_word among the rows that share the anchor's col_label. With the form
            // "both" the first step takes a row of any form, whose form_word then tells the caller
            // the layout.
            if (!tag.act_name[0]) {
                if ((same(row.form_word, form) || strcmp(form, "both") == 0) && same(row.col_label, word)) {
                    tag = row;
                    return 0;
                }
            } else {
                bool form_ok = same(row.form_word, form) ||
                               (strcmp(form, "both") == 0 &&
                                (((flags & OUT_VERTICAL) && same(row.form_word, "vertical")) ||
                                 ((flags & OUT_HORIZONTAL) && same(row.form_word, "horizontal"))));
                if (same(row.col_label, tag.col_label) && form_ok && row.backend_word[0] &&
                    same(row.backend_word, word)) {
                    // The new row has the same col_label as the old one, so the next heading is
                    // still searched in the same group.
                    t.cur_resultindexsalias = row;
                    return 0;
                }
            }
        }
        return -1;
    }
    for (int r = 0; r < RESULTV_ROWS && t.resultv[r].col_label[0]; ++r) {
        const resultalias_row_t &row = t.resultv[r];
        if (row.disabled || !same(row.act_name, cmd.act_name) || !same(row.obj_name, cmd.obj_name)) continue;
        if (!row.backend_word[0]) continue;
        // A value's heading is the first word of its own line in the vertical form, and the word
        // at the same index of the heading line in the horizontal one. Both are compared as the
        // back end printed them, before renaming.
        if (layout == 32) {
            if (same(row.backend_word, word) && same(row.col_label, ctx->out.first_word.c_str())) {
                t.cur_resultvaluesalias = row;
                return 0;
            }
        } else {
            const std::vector<std::string> &head = ctx->out.tokens;
            std::string w = word;
            // A '\r' without a '\n' behind it is still on the last word here and would keep it
            // from matching.
            if (!w.empty() && w.back() == '\r') w.pop_back();
            if (index >= 0 && static_cast<size_t>(index) < head.size() && same(row.col_label, head[index].c_str()) &&
                same(row.backend_word, w.c_str())) {
                t.cur_resultvaluesalias = row;
                return 0;
            }
        }
    }
    return -1;
}

// Converts a line of the vertical form, a heading followed by its values, from o.line into
// o.pending. A blank line leaves has_pending false, which makes the printing step write o.line as
// it is.
int CliConv_ResolveValue(clid_ctx_t *ctx) {
    if (!ctx) return -1;
    cli_outmgr_t &o = ctx->out;
    o.has_pending = false;
    if (skip_line(o.line)) return 0;
    line_end_t le;
    std::string text = le.strip(o.line);
    std::vector<token_t> words = tokens_of(text, " ");
    if (words.empty()) return 0;
    // Taken before any replacement, since the value rows are found by the back end's heading and
    // not by the renamed one.
    o.first_word = text.substr(words[0].start, words[0].len);
    for (size_t k = 0; k < words.size(); ++k) {
        std::string w = text.substr(words[k].start, words[k].len);
        int rc = k == 0 ? CliConv_ResolveValue_TagChk(ctx, w.c_str(), 16, 0, 32)
                        : CliConv_ResolveValue_TagChk(ctx, w.c_str(), 32, static_cast<int>(k), 32);
        if (rc != 0) continue;
        const char *shown = k == 0 ? ctx->conv.cur_resultindexsalias.shown_text : ctx->conv.cur_resultvaluesalias.shown_text;
        if (k == 0) o.flags |= OUT_CONV;
        // Later words are found at their place in the text as it now stands.
        std::string repl = shown;
        // The whole shown_text goes in, without a cut to the word's width, so the words behind it
        // can move. A 4-character word replaced by 6 characters gives a shift of 2, and a word
        // that started at 10 is then found at 12.
        long shift = static_cast<long>(repl.size()) - static_cast<long>(words[k].len);
        text.replace(words[k].start, words[k].len, repl);
        for (size_t j = k + 1; j < words.size(); ++j) words[j].start += shift;
    }
    o.pending = le.put(text);
    o.has_pending = true;
    return 0;
}

// Converts the horizontal form: the first line that is not blank is the heading, later ones are
// data. heading_state is 0 before the heading, 1 after one in which nothing was renamed and 2
// after a renamed one; 3 passes lines through unconverted. Data lines are converted in state 1 as
// well as in 2.
int CliConv_ResolveIndex(clid_ctx_t *ctx) {
    if (!ctx) return -1;
    cli_outmgr_t &o = ctx->out;
    o.has_pending = false;
    if (skip_line(o.line) || o.heading_state == 3) return 0;
    line_end_t le;
    std::string text = le.strip(o.line);
    std::vector<token_t> words = tokens_of(text, " ");
    if (words.empty()) return 0;
    if (o.heading_state == 0) {
        std::string first = text.substr(words[0].start, words[0].len);
        // Chooses the anchor row, unless the test for the form "both" has already done so. If this
        // fails, no heading is renamed. The loop below looks the first word up once more, now by
        // backend_word.
        bool matched = CliConv_ResolveValue_TagChk(ctx, first.c_str(), 16, 0, 16) == 0;
        o.tokens.clear();
        for (const token_t &t : words) o.tokens.push_back(text.substr(t.start, t.len));
        o.heading_state = 1;
        if (matched) {
            o.flags |= OUT_CONV;
            for (size_t k = 0; k < words.size(); ++k) {
                if (CliConv_ResolveValue_TagChk(ctx, o.tokens[k].c_str(), 16, static_cast<int>(k), 16) != 0) continue;
                // The offsets in words are not adjusted here, so a replacement has to fill the
                // word's width exactly. substr cuts a longer text, as "Status  " to "Status" for a
                // 6-character word; a shorter one must come padded from the table.
                text.replace(words[k].start, words[k].len,
                             std::string(ctx->conv.cur_resultindexsalias.shown_text).substr(0, words[k].len));
                o.heading_state = 2;
            }
        }
        if (o.heading_state == 1) return 0;   // printed unchanged
        o.pending = le.put(text);
        o.has_pending = true;
        return 0;
    }
    // Word k of a data line belongs to heading k by count, not by screen position. Words beyond
    // the last heading are left alone.
    for (size_t k = 0; k < words.size() && k < o.tokens.size(); ++k) {
        std::string w = text.substr(words[k].start, words[k].len);
        if (CliConv_ResolveValue_TagChk(ctx, w.c_str(), 32, static_cast<int>(k), 16) == 0) {
            text.replace(words[k].start, words[k].len,
                         std::string(ctx->conv.cur_resultvaluesalias.shown_text).substr(0, words[k].len));
            continue;
        }
        if (w.find('|') == std::string::npos) continue;
        // A value of pieces: each piece is renamed on its own, in place.
        std::vector<token_t> pieces = tokens_of(w, "|");
        for (const token_t &p : pieces) {
            std::string piece = w.substr(p.start, p.len);
            if (CliConv_ResolveValue_TagChk(ctx, piece.c_str(), 32, static_cast<int>(k), 16) == 0)
                text.replace(words[k].start + p.start, p.len,
                             std::string(ctx->conv.cur_resultvaluesalias.shown_text).substr(0, p.len));
        }
    }
    o.pending = le.put(text);
    o.has_pending = true;
    return 0;
}

namespace {

// The front-end name for a back-end option or value name: the one the user
// typed, the only one there is, or "{...}" when there are several.
bool prmdat(clid_ctx_t *ctx, const std::string &piece, bool options, std::string &out) {
    // Text is added to out on success only; after a false the caller writes the piece itself. With
    // the aliases "-a" and "-b", and "-b" on the command line, an option becomes "-b"; with
    // neither typed it becomes "{...}". Typed words are not consulted for value names.
    cliconv_tables_t &t = ctx->conv;
    const std::vector<std::string> *aliases = nullptr;
    if (options) {
        for (int r = 0; r < PARAMALIAS_ROWS && t.paramalias[r].opt_key[0]; ++r)
            if (!t.paramalias[r].disabled && piece == t.paramalias[r].backend_name) {
                aliases = &t.paramalias[r].aliases;
                break;
            }
    } else {
        for (int r = 0; r < VALUEALIAS_ROWS && t.valuealias[r].value_type[0]; ++r)
            if (!t.valuealias[r].disabled && piece == t.valuealias[r].backend_words) {
                aliases = &t.valuealias[r].aliases;
                break;
            }
    }
    if (!aliases || aliases->empty()) return false;
    if (options)
        for (int i = 0; i < ctx->in.count; ++i)
            if (t.word_kind[i] == WK_OPTION && ctx->in.words[i])
                for (const std::string &a : *aliases)
                    if (a == ctx->in.words[i]) {
                        out += a;
                        return true;
                    }
    out += aliases->size() == 1 ? (*aliases)[0] : "{...}";
    return true;
}

// The back-end program's name: the base name of its path, cut at the last '.'.
std::string backend_name(const clid_ctx_t *ctx) {
    // "/opt/x/prog.bin" gives "prog". A dot in first place does not count, so ".prog" stays whole.
    std::string p = ctx->trn.path;
    size_t slash = p.rfind('/');
    if (slash != std::string::npos) p.erase(0, slash + 1);
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && dot > 0) p.resize(dot);
    return p;
}

}  // namespace

// Rewrites an error line into o.pending; the result is built in a string of its own, so the
// offsets into text stay valid throughout. The error stream holds back o.pending and not o.line,
// so a line to be shown unchanged is copied there too, and a blank line is not shown.
int cliConv_ResolveStderr(clid_ctx_t *ctx) {
    cli_outmgr_t &o = ctx->out;
    o.has_pending = false;
    o.pending.clear();
    if (skip_line(o.line)) return 0;
    if (o.line.find("Refer to the command log") != std::string::npos) {
        o.pending = "Refer to the help message using 'arrcmd -h'.\n";
        o.has_pending = true;
        return 0;
    }
    line_end_t le;
    std::string text = le.strip(o.line);
    // Such a line is split at the quotes, so that the text between two of them stays one word,
    // blanks included.
    bool quote_mode = text.find("requires") != std::string::npos && text.find('\'') != std::string::npos;
    const char *sep = quote_mode ? "'" : " ";
    // Split without the limit, so that the place of the 129th word is known and the tail can be
    // copied from there.
    std::vector<token_t> all = tokens_of(text, sep, SIZE_MAX);
    if (all.empty()) return 0;
    std::vector<token_t> words(all.begin(), all.begin() + std::min(all.size(), MAX_WORDS));
    auto word = [&](size_t k) { return text.substr(words[k].start, words[k].len); };
    if (word(0) == "CMDLINE") {
        o.pending = o.line;
        o.has_pending = true;
        return 0;
    }
    std::string be = backend_name(ctx), own = ctx->own_name[0] ? ctx->own_name : "arrcmd";
    std::string out;
    for (size_t k = 0; k < words.size(); ++k) {
        std::string w = word(k);
        bool last = k + 1 == words.size();
        // An empty name has to be ruled out first, because find reports an empty string in any
        // word.
        if (!be.empty() && w.find(be) != std::string::npos) {
            size_t cut = w.find_first_of(" :");
            std::string piece = w.substr(0, cut);
            if (!(piece >= be)) piece = w;
            out += own;
            // A shorter own name is padded to the width of the piece it replaces: with "progname"
            // as the back end and "arrcmd" as own name, "progname:" becomes "arrcmd", two blanks
            // and ":".
            if (own.size() < piece.size()) out += std::string(piece.size() - own.size(), ' ') + w.substr(piece.size());
            else if (own.size() == piece.size()) out += w.substr(piece.size());
            else out += w.size() > be.size() ? w.substr(be.size()) : "";
            if (!last) out += sep;
            continue;
        }
        if (w[0] == '-') {
            // The option group: the option and, between blanks, its values.
            size_t end = k + 1;
            if (!quote_mode)
                while (end < words.size() && word(end)[0] != '-') ++end;
            std::string group;
            for (size_t g = k; g < end; ++g) group += (g > k ? " " : "") + word(g);
            std::vector<token_t> pieces = tokens_of(group, " ");
            bool prev_option = false;
            std::string written;
            for (size_t i = 0; i < pieces.size(); ++i) {
                std::string piece = group.substr(pieces[i].start, pieces[i].len);
                if (i > 0) written += ' ';
                bool done = false;
                // The piece right behind a renamed option is looked up among the value names only.
                // Other pieces are tried as an option first and then as a value.
                if (!prev_option && prmdat(ctx, piece, true, written)) {
                    done = true;
                    prev_option = true;
                } else {
                    prev_option = false;
                    done = prmdat(ctx, piece, false, written);
                }
                if (!done) written += piece;
            }
            out += written;
            // The group's words are used up; the loop's own step then moves on to the word at end.
            k = end - 1;
            if (k + 1 < words.size()) out += sep;
            continue;
        }
        out += w;
        if (!last) out += sep;
    }
    if (all.size() > MAX_WORDS) out += " " + text.substr(all[MAX_WORDS].start);
    o.pending = le.put(out);
    o.has_pending = true;
    return 0;
}
