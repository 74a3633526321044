// Help output: the help file next to the dictionaries, with the suite's
// version and the model line put in, cut down to the categories named after "-h".
#include <cstdio>
#include <cstring>
#include <string>

#include "clid.h"
#include "cmdlogw.h"
#include "platform/model.h"
#include "relay.h"
#include "stages.h"
#include "strutil.h"
#include "transport.h"
#include "trace.h"

namespace {

// heading is compared with a whole help line, so its spacing, such as the two blanks in "<Jnl
// management>", must match the help file exactly.
struct category_t {
    const char *name, *second, *heading;
};
const category_t CATEGORIES[] = {
    {"clpr", nullptr, "<CLPR management>"},
    {"cmd", nullptr, "<CMD management>"},
    {"copy", "group", "<Copy Group management>"},
    {"device", "group", "<Device Group management>"},
    {"external", nullptr, "<External management>"},
    {"jnl", nullptr, "<Jnl  management>"},
    {"ldev", nullptr, "<LDEV management>"},
    {"lun", nullptr, "<Lun  management>"},
    {"pool", nullptr, "<Pool management>"},
    {"port", nullptr, "<Port management>"},
    {"rcu", nullptr, "<RCU  management>"},
    {"resource", "group", "<Resource Group management>"},
    {"snapshot", nullptr, "<SnapShot management>"},
    {"qio", nullptr, "<QIO management>"},
    {"itar", nullptr, "<iSCSI target>"},
    {"system_opt", nullptr, "<System Option management>"},
    {"quorum", nullptr, "<Quorum management>"},
    {"drivebox", nullptr, "<DriveBox management>"},
    {"system", nullptr, "<System management>"},
    {"server", nullptr, "<Server management>"},
};
// A row's index is its bit in the unsigned mask of clix_help_usage(). The 20 rows use bits 0 to
// 19, and a table of more than 32 rows would need a wider mask.
constexpr int NCAT = sizeof CATEGORIES / sizeof CATEGORIES[0];

}  // namespace

void clix_model_line(char *buf, size_t size) {
    snprintf(buf, size, "Model  : %s%s", clix_build_edition() == 2 ? "QV4 " : "", KLIVM_MODEL_NAME);
}

// Gets the version by running arrquery through the transport and letting Clix_DispData_Proc()
// handle its output. It returns 0 only if version_text is filled afterwards. It overwrites the
// path and first word in ctx->trn.
int clix_getakver(clid_ctx_t *ctx) {
    if (ctx->top_count <= 0) return -1;
    cli_argarea_t &a = ctx->trn;
    std::string path = clix_root_path("KLIVM/etc/arrquery");
    if (cli_strncpy(a.path, path.c_str(), sizeof a.path) != 0) return -1;
    if (CliDrvArg_ArgAreaAlloc("arrquery.exe", &a.words[0]) != 0) return -1;
    strcpy(a.words[0], "arrquery.exe");
    // Words already set behind the program name are kept; "-h" is added only when there are none.
    if (a.count <= 1) {
        if (CliDrvArg_ArgAreaAlloc("-h", &a.words[1]) != 0) return -1;
        strcpy(a.words[1], "-h");
        a.count = 2;
    }
    if (CliTransMgr_Exec(ctx) != 0) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.");
        return -1;
    }
    int rc = Clix_DispData_Proc(ctx, 0, 1);
    return rc == 0 && ctx->version_text[0] ? 0 : -1;
}

// Needs active_edition, which CliConv_Attach() sets, to pick the file, and prints version_text as
// it stands, so the version has to be fetched beforehand.
int clix_help_usage(clid_ctx_t *ctx, const char *progname) {
    CLI_TRACE(TL_IN, "IN.\n");
    if (!ctx || !progname) return -1;
    const char *name = ctx->active_edition == 1 ? "Arrcmd_Help_Raid_AK.txt"
                       : ctx->active_edition == 2 ? "Arrcmd_Help_Raid_AKQV.txt"
                                                  : nullptr;
    if (!name) {
        CLI_TRACE(TL_IN, "OUT. Help filename = %s\n", "");
        return -1;
    }
    // Must be set before the open, which chooses between file_path and the script path by this
    // kind.
    ctx->file_kind = FILE_KIND_HELP;
    std::string path = clix_root_path((std::string("KLIVM/etc/") + name).c_str());
    if (cli_strncpy(ctx->file_path, path.c_str(), sizeof ctx->file_path) != 0) return -1;
    int fd = Clix_File_Open(ctx);
    if (fd < 0) {
        // The user sees the front end's message alone; the logs name the file.
        clix_note_missing(ctx, "open", ctx->file_path, static_cast<int>(cli_err_code()));
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
        return -1;
    }
    // Selection: "-h" followed by a category name, anywhere among the words.
    bool selection = false;
    unsigned selected = 0;
    if (ctx->top_count >= 3) {
        // Starts at 1 to pass over the program name. Several "-h" pairs add up, since each one
        // sets a further bit in the mask.
        for (int i = 1; i + 1 < ctx->top_count; ++i) {
            const char *w = ctx->top_words[i];
            const char *W = ctx->top_words[i + 1];
            if (!w || !W || strcmp(w, "-h") != 0) continue;
            int row = -1, named = 0;
            for (int c = 0; c < NCAT; ++c)
                if (strcmp(CATEGORIES[c].name, W) == 0) {
                    if (row < 0) row = c;
                    ++named;
                }
            // An unknown category does not turn selection on, so if no other pair matches, the
            // whole help is printed.
            if (row < 0) continue;
            // A name that stands in one row is enough by itself: "-h copy" finds row 2 and sets
            // bit value 4, with or without "group" behind it.
            if (!CATEGORIES[row].second || named < 2) {
                selected |= 1u << row;
                selection = true;
            }
            if (CATEGORIES[row].second && i + 2 < ctx->top_count && ctx->top_words[i + 2] &&
                !(selected & (1u << row))) {
                selection = true;
                for (int c = row; c < NCAT; ++c)
                    if (strcmp(CATEGORIES[c].name, W) == 0 && CATEGORIES[c].second &&
                        strcmp(CATEGORIES[c].second, ctx->top_words[i + 2]) == 0) {
                        selected |= 1u << c;
                        break;
                    }
            }
        }
    }
    char model[128];
    clix_model_line(model, sizeof model);
    // Starts false, so with a selection the text before the first heading is dropped, apart from
    // the version and model lines, which are handled before this test.
    bool in_selected = false;
    int rc = 0;
    for (;;) {
        char line[CLI_FILE_LINESZ] = {};
        int n = CliDrvFile_Read(fd, line, ctx);
        if (n == 0) break;
        if (n < 0) {
            rc = -1;
            break;
        }
        if (strstr(line, "Ver&Rev: ")) {
            // No newline is added here, unlike the model line below: any line end has to come with
            // version_text.
            printf("%s", ctx->version_text);
            continue;
        }
        if (strstr(line, "Model  : ")) {
            printf("%s\n", model);
            continue;
        }
        // Each heading closes the open category first, and only an exact match with a selected one
        // opens it again. The second pattern is there for "<iSCSI target>", which lacks the word
        // "management".
        if (selection && (strstr(line, "management>") || strstr(line, "target>"))) {
            in_selected = false;
            for (int c = 0; c < NCAT; ++c)
                if ((selected & (1u << c)) && strcmp(line, CATEGORIES[c].heading) == 0) in_selected = true;
        }
        // A blank line arrives as an empty string and is printed as a bare newline, which keeps
        // the layout of the file.
        if (!selection || in_selected) printf("%-s\n", line);
    }
    fflush(stdout);
    // Reached after a read error too, so the buffer and descriptor are given back on that path as
    // well.
    if (CliDrvFile_Close(fd, ctx) != 0) rc = -1;
    CLI_TRACE(TL_IN, "OUT. Help filename = %s\n", ctx->file_path);
    return rc;
}
