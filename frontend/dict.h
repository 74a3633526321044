// The converter's dictionary tables, the record syntax of each section, the
// dictionary reader and the patch updaters.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct clid_ctx_t;
struct cli_argarea_t;

struct cmdalias_row_t {
    uint8_t disabled = 0;
    char act_name[64] = {};
    char obj_name[32] = {};
    char class_tag[32] = {};
    char backend_key[32] = {};   // back-end program in the back-end table
    char backend_act[32] = {};
    char backend_obj[32] = {};
    char out_form[32] = {};      // "both", "vertical" or "horizontal"
    char range_opt[32] = {};     // e.g. "force_norange"
    uint8_t switch_on = 0;
};

constexpr int TPL_WORDS = 10;
constexpr int MAX_ALIASES = 30;

struct tpl_in_word_t {
    char word[32] = {};
    bool has_value = false;
    std::string value;   // captured during a positional rewrite
};

struct paramalias_row_t {
    uint8_t disabled = 0;
    char opt_key[32] = {};
    char backend_name[32] = {};
    std::vector<std::string> aliases;   // at most 30, each at most 31 characters
    int in_word_count = 0;
    tpl_in_word_t in_words[TPL_WORDS];
    int out_word_count = 0;             // 0 = not positional
    char out_words[TPL_WORDS][32] = {};
};

struct valuealias_row_t {
    uint8_t disabled = 0;
    char value_type[32] = {};
    char backend_words[32] = {};
    std::vector<std::string> aliases;
};

// Marks of a value rule.
constexpr uint8_t RULE_RANGE = 1;    // "-": value ranges allowed
constexpr uint8_t RULE_HEXCOL = 2;   // "$": colon hexadecimal form allowed
constexpr uint8_t RULE_SUFFIX = 4;   // "?": an option that takes a number suffix

struct convrule_row_t {
    uint8_t disabled = 0;
    uint8_t marks = 0;
    char opt_key[32] = {};
    char value_type[32] = {};
    char count_code = 0;   // '0', '1', '*' or '+'
};

// One layout for the header renames and the value renames.
struct resultalias_row_t {
    uint8_t disabled = 0;
    char act_name[64] = {};
    char obj_name[32] = {};
    char form_word[32] = {};    // header renames only
    char col_label[32] = {};
    char shown_text[32] = {};   // padded with blanks to the back-end word's length
    char backend_word[32] = {};
};
using resultindexsalias_row_t = resultalias_row_t;
using resultvaluesalias_row_t = resultalias_row_t;

constexpr int REQ_ENTRIES = 32;
struct requireparamname_entry_t {
    int32_t prohibited = 0;   // 1 must not be given, 0 must be given
    std::string name;         // at most 31 characters; empty = unused
};
struct requireparamname_row_t {
    uint8_t disabled = 0;
    uint8_t entry_count = 0;
    char act_name[64] = {};
    char obj_name[32] = {};
    requireparamname_entry_t entries[REQ_ENTRIES];
};

constexpr int CMDALIAS_ROWS = 512;
constexpr int PARAMALIAS_ROWS = 256;
constexpr int VALUEALIAS_ROWS = 256;
constexpr int CONVRULE_ROWS = 256;
constexpr int RESULTI_ROWS = 512;
constexpr int RESULTV_ROWS = 256;
constexpr int REQUIRE_ROWS = 512;

// A table of at most N rows whose unused rows read as empty: rows come into
// being when they are first written (the dictionaries fill a part of each
// table, and a start clears only what it fills). The rows' room is reserved
// once, so a reference to a row stays valid while later rows are added.
template <typename Row, int N>
class row_table {
public:
    row_table() { rows_.reserve(N); }
    row_table(const row_table &o) : row_table() { rows_ = o.rows_; }
    row_table &operator=(const row_table &o) {
        rows_ = o.rows_;
        return *this;
    }
    static constexpr int capacity = N;
    Row &operator[](size_t i) {
        if (i >= rows_.size()) rows_.resize(i + 1);
        return rows_[i];
    }
    const Row &operator[](size_t i) const {
        static const Row empty{};
        return i < rows_.size() ? rows_[i] : empty;
    }
    // The rows that were ever written; the others are empty.
    Row *begin() { return rows_.data(); }
    Row *end() { return rows_.data() + rows_.size(); }
    const Row *begin() const { return rows_.data(); }
    const Row *end() const { return rows_.data() + rows_.size(); }

private:
    std::vector<Row> rows_;
};

// Word kinds of the front-end words: what cliconv_tables_t::word_kind holds
// for each input word.
enum word_kind_t : uint8_t { WK_NONE = 0, WK_ACTION = 3, WK_OBJECT = 4, WK_OPTION = 16, WK_VALUE = 32 };

struct cliconv_tables_t {
    uint8_t dic_type = 0;   // edition forced by ARRCMD_DIC, 0 when none
    int32_t extra_len = 0;  // growth reserve of the alias conversions
    int32_t pos_mark = 1;   // where the next positional rewrite searches from
    char dic_version[128] = {};
    char dic_date[32] = {};
    word_kind_t word_kind[1024] = {};
    row_table<cmdalias_row_t, CMDALIAS_ROWS> cmdalias;
    row_table<paramalias_row_t, PARAMALIAS_ROWS> paramalias;
    row_table<valuealias_row_t, VALUEALIAS_ROWS> valuealias;
    row_table<convrule_row_t, CONVRULE_ROWS> convrule;
    row_table<resultindexsalias_row_t, RESULTI_ROWS> resulti;
    row_table<resultvaluesalias_row_t, RESULTV_ROWS> resultv;
    row_table<requireparamname_row_t, REQUIRE_ROWS> require;
    cmdalias_row_t cur_cmdalias;
    paramalias_row_t cur_paramalias;
    valuealias_row_t cur_valuealias;
    convrule_row_t cur_convrule;
    resultindexsalias_row_t cur_resultindexsalias;
    resultvaluesalias_row_t cur_resultvaluesalias;
    requireparamname_row_t cur_requireparamname;
};

int CliConv_Init(cliconv_tables_t *t);

// Row creators: 0 row stored, 1 record ignored, -1 record refused. The record
// text is cut up in place.
int CliConv_CmdAliasTbl_CreateZQ(cmdalias_row_t *row, char *rec);
int CliConv_ParamAliasTbl_Create(paramalias_row_t *row, char *rec, int32_t *extra_len);
int CliConv_ValueAliasTbl_Create(valuealias_row_t *row, char *rec, int32_t *extra_len);
int CliConv_RuleAliasTbl_Create(convrule_row_t *row, char *rec);
int CliConv_ResultiAliasTbl_Create(resultindexsalias_row_t *row, char *rec);
int CliConv_ResultvAliasTbl_Create(resultvaluesalias_row_t *row, char *rec);
int CliConv_ProhibitTbl_Create(requireparamname_row_t *row, char *rec);
int CliConv_ParamAliasTbl_ValueTbl_Create(paramalias_row_t *row, const char *tpl, int side);
int CliConv_ChangePositionValue(clid_ctx_t *ctx, paramalias_row_t *row);

// Patch updaters: 0 applied or ignored, -1 refused.
int CliConv_CmdAliasTbl_UpdateZQ(cliconv_tables_t *t, const char *rec);
int CliConv_ParamAliasTbl_Update(cliconv_tables_t *t, const char *rec);
int CliConv_ValueAliasTbl_Update(cliconv_tables_t *t, const char *rec);
int CliConv_RuleAliasTbl_Update(cliconv_tables_t *t, const char *rec);
int CliConv_ResultiAliasTbl_Update(cliconv_tables_t *t, const char *rec);
int CliConv_ResultvAliasTbl_Update(cliconv_tables_t *t, const char *rec);
int CliConv_ProhibitTbl_Update(cliconv_tables_t *t, const char *rec);

// The reader.
int CliConv_Attach(clid_ctx_t *ctx, int patch);
int CliConv_Detouch(clid_ctx_t *ctx);
void clix_select_dicfile(int edition, int target, int patch, char *path, const char *progname);
void clix_entryDicinfo(const char *path, char *buf);
int clix_fileinfo(const char *path, char *buf);
int clix_file_exists(const char *path);

// Reads one dictionary text held in memory into the tables (base pass, or a
// patch pass when patch is 1). Returns what the reader would: 0 or -1.
int CliConv_ReadText(cliconv_tables_t *t, const std::string &text, int patch);
