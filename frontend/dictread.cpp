// The dictionary reader: the base dictionary, then the patch dictionary.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "clid.h"
#include "com.h"
#include "cmdlogw.h"
#include "dict.h"
#include "inmgr.h"
#include "strutil.h"
#include "trace.h"

namespace {

constexpr const char *VERSION_MARK = "ARRCMD Dictionary Version";
// Lies above the seven section bits, which run from 1 to 64 and add up to 127, so finish() can
// mask it off: a dictionary without a version line can still pass.
constexpr unsigned CHECK_VERSION = 0x80;
constexpr unsigned CHECK_ALL = 127;

// A section's place in SECTIONS is the number that create_row() and update_row() switch on, so a
// change of order has to be made in all three. rows is the limit read_line() checks before a row
// is written.
struct section_t {
    const char *keyword;
    unsigned bit;
    int rows;
};
const section_t SECTIONS[] = {
    {"CMDALIAS", 1, CMDALIAS_ROWS},          {"PARAMALIAS", 2, PARAMALIAS_ROWS},
    {"VALUEALIAS", 4, VALUEALIAS_ROWS},      {"CONVRULE", 8, CONVRULE_ROWS},
    {"RESULTINDEXSALIAS", 16, RESULTI_ROWS}, {"RESULTVALUESALIAS", 32, RESULTV_ROWS},
    {"REQUIREPARAMNAME", 64, REQUIRE_ROWS},
};
constexpr int NSECTIONS = 7;

int create_row(cliconv_tables_t *t, int sec, int row, char *rec) {
    switch (sec) {
    case 0: return CliConv_CmdAliasTbl_CreateZQ(&t->cmdalias[row], rec);
    case 1: return CliConv_ParamAliasTbl_Create(&t->paramalias[row], rec, &t->extra_len);
    case 2: return CliConv_ValueAliasTbl_Create(&t->valuealias[row], rec, &t->extra_len);
    case 3: return CliConv_RuleAliasTbl_Create(&t->convrule[row], rec);
    case 4: return CliConv_ResultiAliasTbl_Create(&t->resulti[row], rec);
    case 5: return CliConv_ResultvAliasTbl_Create(&t->resultv[row], rec);
    default: return CliConv_ProhibitTbl_Create(&t->require[row], rec);
    }
}

// No row number is passed: a patch record goes to its updater with the tables as a whole, so the
// reader's counter plays no part in a patch.
int update_row(cliconv_tables_t *t, int sec, const char *rec) {
    switch (sec) {
    case 0: return CliConv_CmdAliasTbl_UpdateZQ(t, rec);
    case 1: return CliConv_ParamAliasTbl_Update(t, rec);
    case 2: return CliConv_ValueAliasTbl_Update(t, rec);
    case 3: return CliConv_RuleAliasTbl_Update(t, rec);
    case 4: return CliConv_ResultiAliasTbl_Update(t, rec);
    case 5: return CliConv_ResultvAliasTbl_Update(t, rec);
    default: return CliConv_ProhibitTbl_Update(t, rec);
    }
}

// The reading state of one dictionary.
struct reader_t {
    cliconv_tables_t *t;
    int patch;
    const char *path;   // for the version date; none for a text held in memory
    int section = -1;
    // Flipped with XOR, not set with OR: a section keyword met on two lines takes its bit out
    // again (0 ^ 1 ^ 1 = 0), and a base dictionary then fails in finish().
    unsigned check = 0;
    int counter = 0;
    int last = 0;       // the last creator or updater result
    bool failed = false;
};

// One line of the file. Returns false when reading must stop; abort is set
// when the whole load ends at once.
bool read_line(reader_t &r, char *line, bool &abort) {
    if (line[0] == '\0') return true;
    // Tested before the "#" rule because the version line may itself be a comment: "# ARRCMD
    // Dictionary Version 1" is stored first and skipped afterwards.
    if (strstr(line, VERSION_MARK)) {
        if (cli_strncpy(r.t->dic_version, line) != 0) {
            abort = true;
            return false;
        }
        // clix_entryDicinfo() leaves the buffer as it was when stat fails, so an older date has to
        // be wiped first.
        r.t->dic_date[0] = '\0';
        if (r.path) clix_entryDicinfo(r.path, r.t->dic_date);
        r.check ^= CHECK_VERSION;
        CLI_TRACE(TL_DICREC, "Dictionary ver. = %s, date = %s.\n", r.t->dic_version, r.t->dic_date);
    }
    if (line[0] == '#') return true;
    bool keyword[NSECTIONS];
    bool any = false;
    // A keyword counts wherever it stands in the line, so a record that contains one starts a
    // section and is not stored. RESULTVALUESALIAS does not contain VALUEALIAS, because of its
    // extra S, so that line switches one section only.
    for (int s = 0; s < NSECTIONS; ++s) any |= keyword[s] = strstr(line, SECTIONS[s].keyword) != nullptr;
    if (r.section >= 0 && !any) {
        if (!r.patch) {
            // counter is the index of the next free row, so it must stay below rows; one record
            // too many fails the load instead of writing past the table.
            if (r.counter >= SECTIONS[r.section].rows) {
                CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
                r.failed = true;
                return false;
            }
            r.last = create_row(r.t, r.section, r.counter, line);
            // Only result 0 uses up the row. After another result that is not -1, the next record
            // is written to the same index.
            if (r.last == 0) ++r.counter;
        } else {
            r.last = update_row(r.t, r.section, line);
        }
        if (r.last == -1) {
            r.failed = true;
            return false;
        }
    }
    for (int s = 0; s < NSECTIONS; ++s)
        if (keyword[s]) {
            r.check ^= SECTIONS[s].bit;
            r.section = s;
            r.counter = 0;
        }
    return true;
}

// The verdict once the lines are read.
int finish(reader_t &r) {
    int rc;
    if (r.failed) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
        rc = -1;
    } else {
        // A patch may hold just some of the sections, a base dictionary needs all seven. With the
        // version line a full one gives 0xff, masked to 127; without REQUIREPARAMNAME it gives 63
        // and is refused.
        rc = (r.patch || (r.check & ~CHECK_VERSION) == CHECK_ALL) ? 0 : -1;
    }
    if ((r.check & ~CHECK_VERSION) != CHECK_ALL)
        CLI_TRACE(TL_DICREC, "check_bit = %x.\n", r.check);
    else if (!r.failed)
        CLI_TRACE(TL_DETAIL, r.patch ? "Patch-Dic All tag accomplished.\n" : "Vendar-Dic All tag accomplished.\n");
    return rc;
}

int forced_edition() {
    char *v = clix_getenv_dup("ARRCMD_DIC");
    // Only the first character decides, so "2" and "2x" both give 2. The result 0 means no edition
    // is forced, and CliConv_Attach() then takes dic_kind.
    int e = (v && (v[0] == '1' || v[0] == '2')) ? v[0] - '0' : 0;
    free(v);
    return e;
}

}  // namespace

int clix_file_exists(const char *path) {
    struct stat st;
    // Not a truth value: 0 means the path exists, -1 that it does not or is null.
    return path && stat(path, &st) == 0 ? 0 : -1;
}

void clix_entryDicinfo(const char *path, char *buf) {
    struct stat st;
    if (!path || !buf || stat(path, &st) != 0) return;
    char text[64];
    if (!ctime_r(&st.st_mtime, text)) return;
    // ctime_r() puts a newline at index 24, which stays in the result; buf therefore needs room
    // for 26 bytes.
    text[25] = '\0';
    strcpy(buf, text);
}

int clix_fileinfo(const char *path, char *buf) {
    clix_entryDicinfo(path, buf);
    // Success is judged by the content of buf alone, so buf must come in empty: text left in it
    // would pass for a date.
    return buf && buf[0] ? 0 : -1;
}

// On a refused edition or target, path is left untouched. It must have room for CLI_PATHSZ bytes.
void clix_select_dicfile(int edition, int target, int patch, char *path, const char *progname) {
    if (!path || !progname) return;
    if (edition != 1 && edition != 2) {
        CLI_TRACE(TL_DETAIL, "target dictionary type not found.(%x)\n", edition);
        return;
    }
    if (target != 1) {
        CLI_TRACE(TL_DETAIL, edition == 1 ? "Korvane target dictionary not found.(%x)\n"
                                          : "ZQ target dictionary not found.(%x)\n",
                  target);
        return;
    }
    static const char *const NAMES[2][2] = {
        {"Arrcmd_Dic_Raid_AK.txt", "Arrcmd_Dic_Raid_AK_Patch.txt"},
        {"Arrcmd_Dic_Raid_AKQV.txt", "Arrcmd_Dic_Raid_AKQV_Patch.txt"},
    };
    std::string p = clix_root_path((std::string("KLIVM/etc/") + NAMES[edition - 1][patch ? 1 : 0]).c_str());
    cli_strncpy(path, p.c_str(), CLI_PATHSZ);
    CLI_TRACE(TL_IN, "OUT. open dictionaryfilename = %s\n", path);
}

// Loads the base dictionary, then calls itself once with patch set to change the same tables. The
// nested call does not recurse, and a version line in the patch replaces the stored version and
// date.
int CliConv_Attach(clid_ctx_t *ctx, int patch) {
    if (!ctx) return -1;
    if (patch) CLI_TRACE(TL_INFO, "======  recursive call process in. =======================\n");
    cliconv_tables_t *t = &ctx->conv;
    t->dic_type = static_cast<uint8_t>(forced_edition());
    ctx->active_edition = t->dic_type ? t->dic_type : ctx->dic_kind;
    CLI_TRACE(TL_INFO, "dic_type = %x, wrapper_insttype = %x, active_type = %x\n", t->dic_type, ctx->dic_kind,
              ctx->active_edition);
    // Emptied because the selection below may write nothing; a path from an earlier file would
    // otherwise be opened.
    ctx->file_path[0] = '\0';
    clix_select_dicfile(ctx->active_edition, 1, patch, ctx->file_path, "arrcmd");
    ctx->file_kind = FILE_KIND_DIC;
    if (patch && clix_file_exists(ctx->file_path) != 0) return 0;

    // A patch file that cannot be opened counts as none: it leaves no exit code behind.
    int saved_set = cli_exit_set(), saved_code = cli_exit_code();
    int fd = Clix_File_Open(ctx);
    if (fd < 0) {
        if (patch) {
            cli_exit_set() = saved_set;
            cli_exit_code() = saved_code;
            return 0;
        }
        // The user sees the front end's message alone; the logs name the file.
        clix_note_missing(ctx, "open", ctx->file_path, static_cast<int>(cli_err_code()));
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
        return -1;
    }
    CLI_TRACE(TL_INFO, "***** Dictionary Reading Start !! ***** \n");
    reader_t r{t, patch, ctx->file_path};
    bool abort = false;
    for (;;) {
        // Zeroed for each line: cli_next_line() stores characters without a terminator and relies
        // on these zeros.
        char line[CLI_FILE_LINESZ] = {};
        int n = CliDrvFile_Read(fd, line, ctx);
        if (n == 0) break;
        if (n < 0) {
            CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
            break;
        }
        if (!read_line(r, line, abort)) break;
    }
    CLI_TRACE(TL_INFO, "**** Dic reading end **** (%d)\n", r.last);
    int rc = -1;
    // The file is closed even after an abort, and a failed close leaves the result at -1.
    if (CliDrvFile_Close(fd, ctx) == 0 && !abort) rc = finish(r);
    if (abort) rc = -1;
    // Runs only after the close, since both dictionaries use the same path, buffer and read
    // position in ctx. A patch that fails to load fails the base load too.
    if (!patch && rc == 0) {
        if (CliConv_Attach(ctx, 1) != 0) rc = -1;
    }
    CLI_TRACE(TL_IN, "OUT return(%d)\n", rc);
    return rc;
}

// Applies the same line rules to a text in memory, but does not go on to a patch. The last line
// needs a newline, or it is not read.
int CliConv_ReadText(cliconv_tables_t *t, const std::string &text, int patch) {
    reader_t r{t, patch, nullptr};
    bool abort = false;
    size_t pos = 0;
    for (;;) {
        char line[CLI_FILE_LINESZ] = {};
        int n = cli_next_line(text.data(), text.size(), &pos, line);
        if (n == 0) break;
        if (n < 0) break;
        if (!read_line(r, line, abort)) break;
    }
    if (abort) return -1;
    return finish(r);
}

int CliConv_Detouch(clid_ctx_t *ctx) {
    if (!ctx) return -1;
    cliconv_tables_t &t = ctx->conv;
    for (paramalias_row_t &r : t.paramalias) r.aliases.clear();
    for (valuealias_row_t &r : t.valuealias) r.aliases.clear();
    ctx->out.tokens.clear();
    for (requireparamname_row_t &r : t.require)
        for (requireparamname_entry_t &e : r.entries) {
            // Names are taken to fill the entries from the front, so the first empty one ends the
            // row.
            if (e.name.empty()) break;
            e.name.clear();
        }
    return 0;
}
