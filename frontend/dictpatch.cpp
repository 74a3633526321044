// Patch dictionary records: each updater finds the row its record names and
// replaces it, adds a row, or marks the row removed.
#include <cstring>
#include <string>
#include <vector>

#include "dict.h"
#include "dictutil.h"
#include "strutil.h"
#include "trace.h"

using namespace dicutil;

namespace {

// The number of fields of a record.
size_t field_count(const char *rec) {
    // split_fields cuts up its text, so the count is made on a copy and the record stays whole for
    // a second reading.
    std::string copy(rec);
    return split_fields(copy.data(), ",").size();
}

// The row a record names: the first whose key matches, else the first free
// row; -1 when the table is full.
template <typename Row, int N, typename Key>
int find_row(row_table<Row, N> &table, const char *first_name_of(const Row &), Key matches) {
    // The search ends at the first free row, so the rows in use must have no gap between them. A
    // removal therefore keeps the row with its key and only disables it; an emptied row would hide
    // those behind it. A disabled row still matches. Indexing creates rows as the search goes, up
    // to the table's limit.
    for (size_t i = 0; i < (size_t)N; ++i) {
        if (first_name_of(table[i])[0] == '\0' || matches(table[i])) return static_cast<int>(i);
    }
    CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
    return -1;
}

bool is_free(const char *first_name) { return first_name[0] == '\0'; }

}  // namespace

// The record is read into a scratch row first, so a refused one leaves the table as it was. Two
// fields, action and object, mean a removal. An ignored record gives 0, a full table -1.
int CliConv_CmdAliasTbl_UpdateZQ(cliconv_tables_t *t, const char *rec) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    std::string text(rec);
    cmdalias_row_t s;
    int rc = CliConv_CmdAliasTbl_CreateZQ(&s, text.data());
    if (rc == 1) rc = 0;
    else if (rc == 0) {
        bool removal = field_count(rec) == 2;
        int i = find_row(t->cmdalias, +[](const cmdalias_row_t &r) -> const char * { return r.act_name; },
                         [&](const cmdalias_row_t &r) {
                             return strcmp(r.act_name, s.act_name) == 0 && strcmp(r.obj_name, s.obj_name) == 0;
                         });
        if (i < 0) {
            rc = -1;
        } else {
            cmdalias_row_t &r = t->cmdalias[i];
            // Asked before the row is overwritten, since afterwards it has a name in any case.
            // Removing a command that has no row still takes up a new, disabled one; this is
            // traced as an error, but the result stays 0.
            bool added = is_free(r.act_name);
            uint8_t dis = r.disabled;
            r = s;
            // A row that was removed earlier stays disabled when a later record replaces its
            // contents.
            r.disabled = dis;
            if (removal) {
                r.disabled = 1;
                if (added) CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
            }
        }
    }
    CLI_TRACE(TL_IN, "OUT return(%d)\n", rc);
    return rc;
}

int CliConv_ParamAliasTbl_Update(cliconv_tables_t *t, const char *rec) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    std::string text(rec);
    paramalias_row_t s;
    // The first reading is a trial, and its scratch counter keeps a refused record out of the
    // table set's extra_len. The second reading needs a fresh copy, as the first was cut up; it
    // fills the row itself and adds to the real sum.
    int32_t scratch_extra = 0;
    int rc = CliConv_ParamAliasTbl_Create(&s, text.data(), &scratch_extra);
    if (rc == 1) rc = 0;
    else if (rc == 0) {
        bool removal = field_count(rec) == 1;
        int i = find_row(t->paramalias, +[](const paramalias_row_t &r) -> const char * { return r.opt_key; },
                         [&](const paramalias_row_t &r) { return strcmp(r.opt_key, s.opt_key) == 0; });
        if (i < 0) {
            rc = -1;
        } else {
            paramalias_row_t &r = t->paramalias[i];
            bool added = is_free(r.opt_key);
            std::string again(rec);
            CliConv_ParamAliasTbl_Create(&r, again.data(), &t->extra_len);
            if (removal) {
                r.disabled = 1;
                r.aliases.clear();
                if (added) CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
            }
        }
    }
    CLI_TRACE(TL_IN, "OUT return(%d)\n", rc);
    return rc;
}

int CliConv_ValueAliasTbl_Update(cliconv_tables_t *t, const char *rec) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    std::string text(rec);
    valuealias_row_t s;
    int32_t scratch_extra = 0;
    int rc = CliConv_ValueAliasTbl_Create(&s, text.data(), &scratch_extra);
    if (rc == 1) rc = 0;
    else if (rc == 0) {
        // A value type can have several rows, so type and back-end words together form the key. A
        // known type with other back-end words adds a row.
        int i = find_row(t->valuealias, +[](const valuealias_row_t &r) -> const char * { return r.value_type; },
                         [&](const valuealias_row_t &r) {
                             return strcmp(r.value_type, s.value_type) == 0 &&
                                    strcmp(r.backend_words, s.backend_words) == 0;
                         });
        if (i < 0) {
            rc = -1;
        } else {
            valuealias_row_t &r = t->valuealias[i];
            bool matched = !is_free(r.value_type);
            std::string again(rec);
            CliConv_ValueAliasTbl_Create(&r, again.data(), &t->extra_len);
            // A record without aliases disables the row it matched. Without a match it stays as an
            // enabled row that has no aliases.
            if (s.aliases.empty() && matched) r.disabled = 1;
        }
    }
    CLI_TRACE(TL_IN, "OUT return(%d)\n", rc);
    return rc;
}

int CliConv_RuleAliasTbl_Update(cliconv_tables_t *t, const char *rec) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    std::string text(rec);
    convrule_row_t s;
    int rc = CliConv_RuleAliasTbl_Create(&s, text.data());
    if (rc == 1) rc = 0;
    else if (rc == 0) {
        bool removal = field_count(rec) == 1;
        int i = find_row(t->convrule, +[](const convrule_row_t &r) -> const char * { return r.opt_key; },
                         [&](const convrule_row_t &r) { return strcmp(r.opt_key, s.opt_key) == 0; });
        if (i < 0) {
            rc = -1;
        } else {
            convrule_row_t &r = t->convrule[i];
            bool added = is_free(r.opt_key);
            memcpy(r.opt_key, s.opt_key, sizeof r.opt_key);
            memcpy(r.value_type, s.value_type, sizeof r.value_type);
            r.count_code = s.count_code;
            if (removal) {
                r.disabled = 1;
                // A record with the key alone is read with a zero byte as its count code, so the
                // character '0' is set here.
                r.count_code = '0';
                if (added) CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
            }
        }
    }
    CLI_TRACE(TL_IN, "OUT return(%d)\n", rc);
    return rc;
}

namespace {

template <int N>
int result_update(row_table<resultalias_row_t, N> &table, const char *rec, bool with_form) {
    CLI_TRACE(TL_IN, "IN.\n");
    std::string text(rec);
    resultalias_row_t s;
    int rc = with_form ? CliConv_ResultiAliasTbl_Create(&s, text.data())
                       : CliConv_ResultvAliasTbl_Create(&s, text.data());
    if (rc == 1) rc = 0;
    else if (rc == 0) {
        // split_fields yields no empty field, so an empty backend_word means that the record had
        // none.
        bool removal = s.backend_word[0] == '\0';
        // The shown text is searched for inside the stored one because stored texts are padded: a
        // removal for "ID" comes without blanks and must still find "ID" followed by four. The
        // form word is compared only for header renames. The first row that fits is taken.
        int i = find_row(table, +[](const resultalias_row_t &r) -> const char * { return r.act_name; },
                         [&](const resultalias_row_t &r) {
                             return strcmp(r.act_name, s.act_name) == 0 && strcmp(r.obj_name, s.obj_name) == 0 &&
                                    (!with_form || strcmp(r.form_word, s.form_word) == 0) &&
                                    strcmp(r.col_label, s.col_label) == 0 && strstr(r.shown_text, s.shown_text);
                         });
        if (i < 0) {
            rc = -1;
        } else {
            resultalias_row_t &r = table[i];
            bool added = is_free(r.act_name);
            uint8_t dis = r.disabled;
            r = s;
            r.disabled = dis;
            if (removal) {
                r.disabled = 1;
                if (added) CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
            }
        }
    }
    CLI_TRACE(TL_IN, "OUT.\n");
    return rc;
}

}  // namespace

int CliConv_ResultiAliasTbl_Update(cliconv_tables_t *t, const char *rec) { return result_update(t->resulti, rec, true); }
int CliConv_ResultvAliasTbl_Update(cliconv_tables_t *t, const char *rec) {
    return result_update(t->resultv, rec, false);
}

int CliConv_ProhibitTbl_Update(cliconv_tables_t *t, const char *rec) {
    CLI_TRACE(TL_IN, "IN. dic record = %s\n", rec);
    std::string text(rec);
    requireparamname_row_t s;
    int rc = CliConv_ProhibitTbl_Create(&s, text.data());
    if (rc == 1) rc = 0;
    else if (rc == 0) {
        int i = find_row(t->require, +[](const requireparamname_row_t &r) -> const char * { return r.act_name; },
                         [&](const requireparamname_row_t &r) {
                             return strcmp(r.act_name, s.act_name) == 0 && strcmp(r.obj_name, s.obj_name) == 0;
                         });
        if (i < 0) {
            rc = -1;
        } else {
            requireparamname_row_t &r = t->require[i];
            // Taken before the row is filled. A matching row is replaced, with a warning that
            // names the record's first entry, or disabled if the record has no entries. Without a
            // match the record becomes a new row, even with no entries.
            bool matched = !is_free(r.act_name);
            std::string again(rec);
            CliConv_ProhibitTbl_Create(&r, again.data());
            if (matched && s.entry_count > 0)
                CLI_TRACE(TL_WARN, "Warning : Request alias is enable!!  alias '%s' is not necessary.\n",
                          s.entries[0].name.c_str());
            if (matched && s.entry_count == 0) r.disabled = 1;
        }
    }
    CLI_TRACE(TL_IN, "OUT return(%d)\n", rc);
    return rc;
}
