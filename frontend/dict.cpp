/*
 * Turns comma-separated dictionary records into table rows and puts the words of positional
 * options into back-end order. The record readers share one path: open_record skips a comment or
 * clears the row and cuts the text into fields, which are then checked and copied from left to
 * right. A table set has to pass through CliConv_Init before it is filled again.
 * CliConv_ChangePositionValue works from the templates that the option reader stored, and its
 * calls share pos_mark, which tells each one where to start searching.
 */
#include "dict.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "clid.h"
#include "dictutil.h"
#include "inmgr.h"
#include "strutil.h"
#include "trace.h"

// Returns -1 for a null pointer, otherwise 0. extra_len must go back to 0 because the readers only
// add to it, and pos_mark to 1 so that the first positional search leaves out word 0.
int CliConv_Init(cliconv_tables_t *t) {
    if (!t) return -1;
    // Only rows in use are reset: the table set is large, and a fresh one is clear already.
    t->dic_type = 0;
    t->extra_len = 0;
    t->pos_mark = 1;
    memset(t->dic_version, 0, sizeof t->dic_version);
    memset(t->dic_date, 0, sizeof t->dic_date);
    memset(t->word_kind, 0, sizeof t->word_kind);
    auto reset = [](auto &table, auto first_name) {
        for (auto &row : table)
            if (row.disabled || first_name(row)[0]) row = std::remove_reference_t<decltype(row)>{};
    };
    reset(t->cmdalias, [](const cmdalias_row_t &r) { return r.act_name; });
    reset(t->paramalias, [](const paramalias_row_t &r) { return r.opt_key; });
    reset(t->valuealias, [](const valuealias_row_t &r) { return r.value_type; });
    reset(t->convrule, [](const convrule_row_t &r) { return r.opt_key; });
    reset(t->resulti, [](const resultalias_row_t &r) { return r.act_name; });
    reset(t->resultv, [](const resultalias_row_t &r) { return r.act_name; });
    reset(t->require, [](const requireparamname_row_t &r) { return r.act_name; });
    t->cur_cmdalias = {};
    t->cur_paramalias = {};
    t->cur_valuealias = {};
    t->cur_convrule = {};
    t->cur_resultindexsalias = {};
    t->cur_resultvaluesalias = {};
    t->cur_requireparamname = {};
    return 0;
}

namespace dicutil {

// The fields point into rec, which must outlive them. strtok_r takes a run of separators as one,
// so an empty field disappears and the later ones move up: "a,,b" gives two fields.
std::vector<char *> split_fields(char *rec, const char *sep) {
    std::vector<char *> f;
    char *save = nullptr;
    for (char *tok = strtok_r(rec, sep, &save); tok; tok = strtok_r(nullptr, sep, &save)) f.push_back(tok);
    return f;
}

int refuse() {
    CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
    return -1;
}

// Finds the value without looking at the key. It ends at a second equals sign, so "k=v=w" gives
// "v"; a field with no sign, or with an empty value, is refused. With eq_only_empty a lone "="
// counts as a present but empty value, which is how a column is left blank, since split_fields
// would drop an empty field.
bool kv_value(char *field, char *&val, bool eq_only_empty) {
    if (eq_only_empty && field[strspn(field, "=")] == '\0') {
        val = field + strlen(field);
        return true;
    }
    char *e = strchr(field, '=');
    if (!e) return false;
    val = e + 1;
    char *e2 = strchr(val, '=');
    if (e2) *e2 = '\0';
    return *val != '\0';
}

bool is_ignored(const char *rec) { return rec[0] == '#'; }

// The common start of a record reader: false for a record that is skipped
// (a comment); otherwise the row is cleared (its disabled mark kept) and f
// holds the record's comma-separated fields.
template <class Row>
bool open_record(Row *row, char *rec, std::vector<char *> &f) {
    if (is_ignored(rec)) return false;
    f = split_fields(rec, ",");
    // Saved across the clearing, so a row that was removed stays removed when another record is
    // read into it.
    const uint8_t dis = row->disabled;
    *row = Row{};
    row->disabled = dis;
    return true;
}

}  // namespace dicutil

using namespace dicutil;

namespace {

// A key=value field: the whole field bounded by fieldsz, its value copied into dst.
template <size_t N>
bool kv_field(char (&dst)[N], const char *field, size_t fieldsz, bool del_quote_field, bool del_quote_val,
              bool eq_only_empty = false) {
    char buf[128];
    if (fieldsz > sizeof buf || cli_strncpy(buf, field, fieldsz) != 0) return false;
    if (del_quote_field) clix_delchar(buf, '"');
    char *val;
    if (!kv_value(buf, val, eq_only_empty)) return false;
    if (del_quote_val) clix_delchar(val, '"');
    return cli_strncpy(dst, val) == 0;
}

}  // namespace

// Accepts either exactly two fields, action and object, which the patch updater takes as a
// removal, or at least eight, of which a ninth sets switch_on and later ones are ignored. Each
// test of n guards the index after it, so a record of three to six fields is refused at the first
// missing one. The row may be partly filled by then and is of use only when the result is 0.
int CliConv_CmdAliasTbl_CreateZQ(cmdalias_row_t *row, char *rec) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    int rc = -1;
    std::vector<char *> f;
    if (!open_record(row, rec, f)) {
        rc = 1;
    } else {
        size_t n = f.size();
        if (n == 0) {
            rc = 1;
        } else if (n == 7) {
            rc = -1;  // a record of seven fields has no form
        } else {
            bool ok = kv_field(row->act_name, f[0], 75, false, false);
            ok = ok && n >= 2 && kv_field(row->obj_name, f[1], 43, true, false);
            if (ok && n >= 3) {
                char buf[256];
                for (int i = 2; ok && i < 4; ++i) {
                    ok = static_cast<size_t>(i) < n && cli_strncpy(buf, f[i]) == 0;
                    if (!ok) break;
                    clix_delchar(buf, '<');
                    clix_delchar(buf, '>');
                    ok = cli_strncpy(i == 2 ? row->class_tag : row->backend_key, buf, 32) == 0;
                }
                ok = ok && n >= 5 && kv_field(row->backend_act, f[4], 45, false, true);
                ok = ok && n >= 6 && kv_field(row->backend_obj, f[5], 45, false, true);
                ok = ok && n >= 7 && kv_field(row->out_form, f[6], 54, false, false);
                ok = ok && n >= 8 && kv_field(row->range_opt, f[7], 43, false, false, true);
                if (ok && n >= 9) {
                    char sw[32];
                    ok = kv_field(sw, f[8], 45, false, false, true);
                    row->switch_on = ok && strcmp(sw, "on") == 0 ? 1 : 0;
                }
            }
            rc = ok ? 0 : refuse();
        }
    }
    CLI_TRACE(TL_OUT, "OUT return(%d)\n", rc);
    return rc;
}

// Returns the number of template words, or -1. Side 1 fills the back-end words and backend_name,
// the other side the front-end words. The first word must start with a dash, and a later word with
// a percent sign must be that sign and one character: "-x %1 %2" gives 3, "-x %10" is refused. The
// limit of 31 characters for the whole template is what makes each strcpy below fit its 32 bytes.
int CliConv_ParamAliasTbl_ValueTbl_Create(paramalias_row_t *row, const char *tpl, int side) {
    if (!row || !tpl || strlen(tpl) >= 32) return -1;
    char buf[32];
    strcpy(buf, tpl);
    std::vector<char *> w = split_fields(buf, " ");
    if (w.empty() || w.size() > TPL_WORDS || w[0][0] != '-') return -1;
    for (size_t i = 1; i < w.size(); ++i)
        if (strchr(w[i], '%') && !(w[i][0] == '%' && strlen(w[i]) == 2)) return -1;
    for (size_t i = 0; i < w.size(); ++i) {
        if (side == 1) strcpy(row->out_words[i], w[i]);
        else strcpy(row->in_words[i].word, w[i]);
    }
    if (side == 1) strcpy(row->backend_name, w[0]);
    return static_cast<int>(w.size());
}

// A plain record has the option key, the back-end name and up to 30 aliases. A percent sign in the
// second field makes the option positional; the record then needs exactly three fields, with a
// percent sign in the third as well. The key alone is accepted, and the patch updater takes it as
// a removal.
int CliConv_ParamAliasTbl_Create(paramalias_row_t *row, char *rec, int32_t *extra_len) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    int rc;
    std::vector<char *> f;
    if (!open_record(row, rec, f)) {
        rc = 1;
    } else {
        bool ok = true, tpl = false;
        if (f.empty()) {
            rc = 1;
            goto out;
        }
        ok = cli_strncpy(row->opt_key, f[0]) == 0;
        if (ok && f.size() >= 2) {
            if (strchr(f[1], '%')) {
                tpl = true;
                int k = CliConv_ParamAliasTbl_ValueTbl_Create(row, f[1], 1);
                ok = k > 0;
                if (ok) row->out_word_count = k;
            } else {
                ok = cli_strncpy(row->backend_name, f[1]) == 0;
            }
        }
        if (ok && tpl && f.size() != 3) ok = false;
        if (ok && f.size() > 2 + MAX_ALIASES) ok = false;
        for (size_t i = 2; ok && i < f.size(); ++i) {
            char entry[32];
            if (strchr(f[i], '%')) {
                int k = tpl ? CliConv_ParamAliasTbl_ValueTbl_Create(row, f[i], 0) : -1;
                ok = k > 0;
                if (!ok) break;
                row->in_word_count = k;
                strcpy(entry, row->in_words[0].word);
            } else {
                ok = !tpl && cli_strncpy(entry, f[i]) == 0;
                if (!ok) break;
            }
            row->aliases.emplace_back(entry);
        }
        if (ok && extra_len) {
            size_t bl = strlen(row->backend_name);
            // Sums by how much each alias exceeds the back-end name: for "-ab", the aliases
            // "-abcdef" and "-a" add 4 and 0. The sum runs on over the records, so a trial reading
            // needs a counter of its own.
            for (const std::string &a : row->aliases)
                if (a.size() > bl) *extra_len += static_cast<int32_t>(a.size() - bl);
        }
        rc = ok ? 0 : refuse();
    }
out:
    CLI_TRACE(TL_OUT, "OUT return(%d)\n", rc);
    return rc;
}

int CliConv_ValueAliasTbl_Create(valuealias_row_t *row, char *rec, int32_t *extra_len) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    int rc;
    std::vector<char *> f;
    if (!open_record(row, rec, f)) {
        rc = 1;
    } else {
        if (f.empty()) {
            rc = 1;
        } else {
            bool ok = cli_strncpy(row->value_type, f[0]) == 0;
            ok = ok && f.size() >= 2 && cli_strncpy(row->backend_words, f[1]) == 0;
            ok = ok && f.size() <= 2 + MAX_ALIASES;
            for (size_t i = 2; ok && i < f.size(); ++i) {
                char entry[32];
                ok = cli_strncpy(entry, f[i]) == 0;
                if (ok) row->aliases.emplace_back(entry);
            }
            if (ok && extra_len) {
                size_t bl = strlen(row->backend_words);
                for (const std::string &a : row->aliases)
                    if (a.size() > bl) *extra_len += static_cast<int32_t>(a.size() - bl);
            }
            rc = ok ? 0 : refuse();
        }
    }
    CLI_TRACE(TL_OUT, "OUT return(%d)\n", rc);
    return rc;
}

int CliConv_RuleAliasTbl_Create(convrule_row_t *row, char *rec) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    int rc = 0;
    std::vector<char *> f;
    if (!open_record(row, rec, f)) {
        rc = 1;
    } else {
        if (f.empty()) {
            rc = 1;
        } else if (cli_strncpy(row->opt_key, f[0]) != 0) {
            rc = refuse();
        } else if (f.size() >= 2) {
            if (cli_strncpy(row->value_type, f[1]) != 0) {
                rc = refuse();
            } else if (strcmp(row->value_type, "none") == 0) {
                row->count_code = '0';
            } else {
                for (int i = 0; i < 4; ++i) {
                    size_t len = strlen(row->value_type);
                    if (len == 0) break;
                    char c = row->value_type[len - 1];
                    if (c == '$') row->count_code = '1', row->marks |= RULE_HEXCOL;
                    else if (c == '*') row->count_code = '*';
                    else if (c == '+') row->count_code = '+';
                    else if (c == '-') row->count_code = '1', row->marks |= RULE_RANGE;
                    else if (c == '?') row->count_code = '0', row->marks = RULE_SUFFIX;
                    else {
                        row->count_code = '1';
                        break;
                    }
                    row->value_type[len - 1] = '\0';
                    if (strcmp(row->value_type, row->opt_key) == 0) break;
                }
                // A question mark overrides the other marks wherever it stands. In "x-?" it is
                // read first, and the dash then adds RULE_RANGE and changes the count, so both are
                // set again here.
                if (row->marks & RULE_SUFFIX) {
                    row->count_code = '0';
                    row->marks = RULE_SUFFIX;
                }
            }
        }
    }
    CLI_TRACE(TL_OUT, "OUT return(%d)\n", rc);
    return rc;
}

namespace {

// The shown text and its optional back-end word: the shown text is padded
// with blanks to the back-end word's length.
bool result_tail(resultalias_row_t *row, const char *shown, const char *backend) {
    if (cli_strncpy(row->shown_text, shown) != 0) return false;
    if (!backend) return true;
    if (cli_strncpy(row->backend_word, backend) != 0) return false;
    size_t sl = strlen(row->shown_text), bl = strlen(row->backend_word);
    // This must come before the subtraction, which is unsigned and would wrap. For the shown text
    // "ID" and a back-end word of six characters, four blanks are added.
    if (bl < sl) return false;
    memset(row->shown_text + sl, ' ', bl - sl);
    row->shown_text[bl] = '\0';
    return true;
}

int result_create(resultalias_row_t *row, char *rec, bool with_form) {
    CLI_TRACE(TL_IN, "IN.\n");
    int rc;
    std::vector<char *> f;
    if (!open_record(row, rec, f)) {
        rc = 1;
    } else {
        // The required fields are action, object, the form word if there is one, column label and
        // shown text. Checking their number first keeps f[i] in range, where i ends as 4 with a
        // form word and 3 without.
        size_t need = with_form ? 5 : 4;
        if (f.empty()) {
            rc = 1;
        } else {
            bool ok = f.size() >= need && cli_strncpy(row->act_name, f[0]) == 0 &&
                      cli_strncpy(row->obj_name, f[1]) == 0;
            size_t i = 2;
            if (ok && with_form) ok = cli_strncpy(row->form_word, f[i++]) == 0;
            ok = ok && cli_strncpy(row->col_label, f[i++]) == 0;
            ok = ok && result_tail(row, f[i], f.size() > i + 1 ? f[i + 1] : nullptr);
            rc = ok ? 0 : refuse();
        }
    }
    CLI_TRACE(TL_OUT, "OUT.\n");
    return rc;
}

}  // namespace

int CliConv_ResultiAliasTbl_Create(resultindexsalias_row_t *row, char *rec) { return result_create(row, rec, true); }
int CliConv_ResultvAliasTbl_Create(resultvaluesalias_row_t *row, char *rec) { return result_create(row, rec, false); }

int CliConv_ProhibitTbl_Create(requireparamname_row_t *row, char *rec) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    int rc;
    std::vector<char *> f;
    if (!open_record(row, rec, f)) {
        rc = 1;
    } else {
        if (f.empty()) {
            rc = 1;
        } else {
            // The test for two fields comes first because f.size() - 2 is unsigned and would wrap
            // for one field. Action and object alone make a valid row without entries.
            bool ok = f.size() >= 2 && cli_strncpy(row->act_name, f[0]) == 0 &&
                      cli_strncpy(row->obj_name, f[1]) == 0 && f.size() - 2 <= REQ_ENTRIES;
            for (size_t i = 2; ok && i < f.size(); ++i) {
                requireparamname_entry_t &e = row->entries[i - 2];
                const char *name = f[i];
                // The exclamation mark is not stored: "!-a" gives prohibited 1 and the name "-a".
                if (*name == '!') {
                    e.prohibited = 1;
                    ++name;
                }
                char buf[32];
                ok = cli_strncpy(buf, name) == 0;
                if (ok) e.name = buf;
            }
            if (ok) row->entry_count = static_cast<uint8_t>(f.size() - 2);
            rc = ok ? 0 : refuse();
        }
    }
    CLI_TRACE(TL_OUT, "OUT return(%d)\n", rc);
    return rc;
}

// Puts an option's words into back-end order. With the front-end template "-q %1 %2" and the
// back-end template "-r %2 %1", the words "-r a b" are captured as "-r", "a" and "b" and put back
// as "-r b a". Without a template or a match no word changes. In each case pos_mark moves to the
// end, so the next call does not find these words again.
int CliConv_ChangePositionValue(clid_ctx_t *ctx, paramalias_row_t *row) {
    cli_argarea_t &a = ctx->trn;
    cliconv_tables_t &t = ctx->conv;
    if (row->out_word_count == 0) {
        t.pos_mark = a.count;
        return 0;
    }
    int k = -1;
    for (int i = t.pos_mark < 0 ? 0 : t.pos_mark; i < a.count; ++i)
        if (a.words[i] && strcmp(a.words[i], row->out_words[0]) == 0) {
            k = i;
            break;
        }
    if (k < 0) {
        t.pos_mark = a.count;
        return 0;
    }
    // The values must be copied before the words are freed below. They are taken by position:
    // in_words[j] gets the j-th word counted from the match, and keeps has_value false if the list
    // ends earlier.
    for (int j = 0; j < row->out_word_count && j < TPL_WORDS && k + j < a.count; ++j) {
        row->in_words[j].has_value = true;
        row->in_words[j].value = a.words[k + j] ? a.words[k + j] : "";
    }
    // Frees all words from the match to the end, also those beyond the template, so the option to
    // be rewritten has to be the last one in the list.
    for (int i = k; i < a.count; ++i) {
        free(a.words[i]);
        a.words[i] = nullptr;
    }
    a.count = k;
    int rc = 0;
    for (int j = 0; j < row->out_word_count && rc == 0; ++j) {
        const char *w = row->out_words[j];
        const char *put = w;
        if (w[0] == '%') {
            // A placeholder that the front-end template lacks falls back to entry 0, the captured
            // option word. One whose value is missing becomes empty and is skipped.
            const tpl_in_word_t *src = &row->in_words[0];
            for (int e = 0; e < row->in_word_count; ++e)
                if (strcmp(row->in_words[e].word, w) == 0) {
                    src = &row->in_words[e];
                    break;
                }
            put = src->has_value ? src->value.c_str() : "";
        }
        if (!*put) continue;
        if (a.count >= 1024 || CliDrvArg_ArgAreaAlloc(put, &a.words[a.count]) != 0) {
            rc = -1;
            break;
        }
        strcpy(a.words[a.count++], put);
    }
    // The captures serve one rewrite only. Left set, they would put an old value into a later
    // rewrite that has fewer words.
    for (tpl_in_word_t &iw : row->in_words) {
        iw.has_value = false;
        iw.value.clear();
    }
    t.pos_mark = a.count;
    return rc;
}
