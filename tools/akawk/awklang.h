// akawk's line reader and condition language: a line split into columns,
// references to columns and variables, comparisons, assignments and actions.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace akawk {

constexpr int AWK_MAXWORDS = 100;        // the tag word and 99 columns
constexpr int AWK_LINESZ = 25600;        // split line, raw line and keep text
constexpr size_t AWK_CMDMAX = 25599;     // longest expanded command text

// Settings taken from the options before any input is read.
struct awk_opts_t {
    bool blank_lines = false;     // -BL
    bool all_true = false;        // -AT
    bool force_test = false;      // -FT
    bool end_call = false;        // -EC
    int sep = -1;                 // -SP<CH>; -1 none
    int64_t ec_start = 0;         // -EC<VAL>
    int max_words = AWK_MAXWORDS; // -CL<VAL> + 1
    int timeout = 0;              // timeout=; 0 none
    int interval = 3;             // interval=
};

// One mode's line context.
struct awk_ctx_t {
    int max_words = AWK_MAXWORDS;
    int sep = -1;
    std::vector<std::string> words;     // word 0 is the tag
    std::vector<size_t> starts;         // where each column begins in raw
    std::string raw;                    // the line as read, without its line end
    std::string keep;                   // @0*
    int64_t vars[AWK_MAXWORDS] = {};    // @n?
    int32_t ret = 0;                    // @R
    int32_t lineno = 0;                 // lines read before the current one
    bool seen = false;                  // a "sort" comparison was evaluated
    std::vector<std::vector<std::string>> seen_lines;
    bool end_call = false;              // -EC's last call: every column below the maximum is valid
    int count() const { return static_cast<int>(words.size()); }
};

enum class awk_kind { literal, line, columns, ret, column, rest, var, accum };
enum class num_rule { dec, automatic, hex };

struct awk_val_t {
    awk_kind kind = awk_kind::literal;
    std::string text;
    bool has_text = false;
    int col = 0;
    int64_t num = 0;
    size_t end = 0;   // position after the reference
};

// Reads one line into ctx (tag as word 0); false at the end of the input.
bool read_columns(FILE *in, const char *tag, awk_ctx_t &ctx);
// The same from a source of characters (-1 at the end).
bool read_columns(int (*get)(void *), void *src, const char *tag, awk_ctx_t &ctx);

int64_t parse_num64(const std::string &text, num_rule rule);

// Evaluates the operand that starts at pos of word; 0 or -1 (message printed).
int awk_getval(const std::string &word, size_t pos, awk_ctx_t &ctx, awk_val_t &v);

int awk_setval(const std::string &word, awk_ctx_t &ctx, awk_kind kind, int col, const awk_val_t &src,
               int64_t value);

// 1 true, 0 false, -1 error, AWK_EXIT_REACHED.
constexpr int AWK_EXIT_REACHED = -2;   // not a result code: exe=exit reached
int awk_cond(int exec, const std::vector<std::string> &words, awk_ctx_t &ctx);

// The text with its references replaced; false after an invalid reference.
bool expand_vars(const std::string &text, awk_ctx_t &ctx, std::string &out);
bool expand_sys(const std::string &text, awk_ctx_t &ctx, std::string &out);

// Runs an action, or a command line through /bin/sh; returns its status.
int run_action(int exec, const std::string &text, awk_ctx_t &ctx);

// Local time of secs (0: now) without its line end.
std::string tod_text(int64_t secs);

}  // namespace akawk
