// Program entry, the top-level word scan and the main sequence of a run.
#include "clid.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "conv.h"
#include "platform/outend.h"
#include "stages.h"
#include "strutil.h"
#include "trace.h"

int clid_init(clid_ctx_t *ctx) {
    CLI_TRACE(TL_PERF, " -PER-LOG-001- arrcmd starting (on clid_init).");
    ctx->dic_kind = ctx->active_edition = clix_build_edition() == 1 ? 1 : 2;
    ctx->input_mode = 0;
    ctx->top_count = 0;
    ctx->help_mode = 0;
    ctx->file_kind = FILE_KIND_SCRIPT;
    if (clix_Logfile_Open(ctx) != 0) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
        return 131;
    }
    if (CliInMgr_Init(&ctx->in) != 0 || CliConv_Init(&ctx->conv) != 0 || CliTransMgr_Init(ctx) != 0 ||
        CliOutputMgr_Init(ctx) != 0)
        return -1;
    ctx->trans_state = 0;
    ctx->check_log[0] = '\0';
    return 0;
}

namespace {

enum { KW_CHECKMODE, KW_PRECHECK, KW_CONTEXTCHECK, KW_LOAD, KW_ZT, KW_H, KW_LOGIN, KW_LOGINS, KW_LOGOUT, KW_COUNT };
const char *const KEYWORDS[KW_COUNT] = {"-checkmode", "precheck", "contextcheck", "-load", "-zt",
                                        "-h",         "-login",   "-logins",      "-logout"};
constexpr unsigned bit(int kw) { return 1u << kw; }

// The steps of the argument reading trace under the reading's own name.
#define GETARGS_TRACE(level, ...) clix_trace((level), "clid_getargs", __FILE__, __LINE__, __VA_ARGS__)
#define invarg() GETARGS_TRACE(TL_ERR, "arrcmd: [EW_INVARG] Invalid argument")
#define invopt() GETARGS_TRACE(TL_ERR, "arrcmd: [EW_INVOPT] Invalid option")

}  // namespace

namespace {

// The keywords of the top-level words: which were given, and where.
struct Seen {
    unsigned set = 0;
    int pos[KW_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    bool has(int k) const { return (set & bit(k)) != 0; }
};

// The name the front end was started under, without folder and extension.
void take_own_name(const char *argv0, clid_ctx_t *ctx) {
    const char *base = strrchr(argv0, '/');
    std::string own = base ? base + 1 : argv0;
    if (own.rfind('.') != std::string::npos && own.rfind('.') > 0) own.resize(own.rfind('.'));
    snprintf(ctx->own_name, sizeof ctx->own_name, "%s", own.c_str());
}

// The file word after -zt or -load into its place in ctx: 0, or -1 when
// there is none, it does not fit or names no file.
int take_file(int argc, char **argv, int i, int k, clid_ctx_t *ctx) {
    if (i + 1 >= argc) {
        invopt();
        return -1;
    }
    char *next = argv[i + 1];
    cli_strtrim(next, strlen(next) + 1);
    char *dst = k == KW_ZT ? ctx->in.path : ctx->file_path;
    if (cli_strncpy(dst, next, CLI_PATHSZ) != 0) return -1;
    char info[32] = {};
    if (clix_fileinfo(dst, info) != 0) {
        cli_set_exit(131);
        GETARGS_TRACE(TL_ERR, "arrcmd: [EW_ENFILE] No such file");
        return -1;
    }
    return 0;
}

// Every word trimmed and copied into ctx->top_words, and (without -h) its
// keyword noted: 0, or the refusal of an empty or too long word, a keyword
// given twice, or the file of -zt or -load.
int take_words(int argc, char **argv, clid_ctx_t *ctx, bool help, Seen &seen) {
    for (int i = 0; i < argc; ++i) {
        cli_strtrim(argv[i], strlen(argv[i]) + 1);
        size_t len = strlen(argv[i]);
        if (len == 0 && !help) {
            GETARGS_TRACE(TL_ERR, "arrcmd: Arguments of an option is incorrect '%s'", "");
            GETARGS_TRACE(TL_ERR, "arrcmd: [EW_INVOPA] Invalid option argument");
            return -1;
        }
        if (len > static_cast<size_t>(CLI_MAXWORD)) {
            cli_set_exit(131);
            GETARGS_TRACE(TL_ERR, "arrcmd: [EW_LNGARG] Argument too long");
            return CLID_TOOLONG;
        }
        char *copy = static_cast<char *>(calloc(len + 2, 1));
        if (!copy) {
            cli_set_err(errno);
            cli_set_exit(245);
            GETARGS_TRACE(TL_ERR, "arrcmd: [EW_ENOMEM] Not enough core.");
            return -1;
        }
        memcpy(copy, argv[i], len);
        free(ctx->top_words[i]);
        ctx->top_words[i] = copy;
        if (help) continue;
        for (int k = 0; k < KW_COUNT; ++k) {
            if (strcmp(copy, KEYWORDS[k]) != 0) continue;
            if (seen.set & bit(k)) {
                invarg();
                return CLID_CONFLICT;
            }
            seen.set |= bit(k);
            seen.pos[k] = i;
            if ((k == KW_ZT || k == KW_LOAD) && take_file(argc, argv, i, k, ctx) != 0) return -1;
            break;
        }
    }
    return 0;
}

// The rules of the script words (-zt, -load, -checkmode precheck|
// contextcheck) and the run mode they give. Each failing rule reports; the
// last one decides the result, but for the order of -checkmode and its
// words, which ends the reading at once.
int script_rules(int argc, char **argv, clid_ctx_t *ctx, const Seen &seen) {
    int result = 0;
    if (seen.has(KW_ZT)) {
        if (argv[seen.pos[KW_ZT] + 1][0] == '-') {
            invarg();
            result = CLID_CONFLICT;
        }
        ctx->input_mode = 1;
        ctx->run_mode = RUNMODE_CHECK_EXEC;
    }
    if (seen.has(KW_LOAD)) {
        if (argv[seen.pos[KW_LOAD] + 1][0] == '-') {
            invopt();
            result = -1;
        }
        if (!seen.has(KW_ZT)) {
            invarg();
            result = CLID_CONFLICT;
        }
    }
    bool cm = seen.has(KW_CHECKMODE), pre = seen.has(KW_PRECHECK), cc = seen.has(KW_CONTEXTCHECK);
    if (cm && !pre && !cc) {
        invarg();
        result = CLID_CONFLICT;
    }
    if ((pre || cc) && !cm) {
        invarg();
        result = CLID_CONFLICT;
    }
    if (cm && ((pre && seen.pos[KW_PRECHECK] < seen.pos[KW_CHECKMODE]) ||
               (cc && seen.pos[KW_CONTEXTCHECK] < seen.pos[KW_CHECKMODE]))) {
        invarg();
        return CLID_CONFLICT;
    }
    int limit = 3 + (seen.has(KW_LOAD) ? 2 : 0) + (cm ? 1 : 0) + (pre ? 1 : 0) + (cc ? 1 : 0);
    if (argc > limit) {
        invarg();
        result = CLID_CONFLICT;
    }
    if (pre) ctx->run_mode = (ctx->run_mode & RUNMODE_LOAD) | RUNMODE_CHECK_ONLY;
    if (seen.has(KW_LOAD)) ctx->run_mode |= RUNMODE_LOAD;
    if (!cm && getenv("KLIVC_NO_EXE")) ctx->run_mode = (ctx->run_mode & RUNMODE_LOAD) | RUNMODE_CHECK_ONLY;
    return result;
}

// A script run: the words traced (secrets masked) and the top-level copies
// given up, which script mode does not use; -1 when the line is too long.
int script_trace(int argc, clid_ctx_t *ctx) {
    size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        total += strlen(ctx->top_words[i]);
        if (total >= static_cast<size_t>(CLI_MAXLINE)) {
            GETARGS_TRACE(TL_ERR, "arrcmd: [EW_LNGARG] Argument too long");
            return -1;
        }
    }
    char text[1024];
    cli_masked_words(text, sizeof text, argc - 1, ctx->top_words + 1);
    CLI_TRACE_NF(TL_PRM, "input prm data(arrcmd) :%s", text);
    for (int i = 0; i < argc; ++i) {
        free(ctx->top_words[i]);
        ctx->top_words[i] = nullptr;
    }
    return 0;
}

}  // namespace

int clid_getargs(int argc, char **argv, clid_ctx_t *ctx) {
    CLI_TRACE(TL_IN, "IN.\n");
    if (argc > CLI_MAXARGS) {
        cli_set_exit(131);
        CLI_TRACE(TL_ERR, "arrcmd: [EW_MAXARG] Maximum argument");
        return -1;
    }
    take_own_name(argv[0], ctx);
    ctx->top_count = argc;
    ctx->input_mode = 1;
    ctx->run_mode = 0;
    bool help = false;
    for (int i = 0; i < argc; ++i) help |= strcmp(argv[i], "-h") == 0;
    Seen seen;
    if (int rc = take_words(argc, argv, ctx, help, seen)) return rc;
    if (help) return CLID_HELP;
    if (seen.has(KW_ZT) && (seen.has(KW_LOGIN) || seen.has(KW_LOGINS) || seen.has(KW_LOGOUT))) {
        invarg();
        return CLID_CONFLICT;
    }
    int result = 0;
    if (seen.has(KW_LOAD) || seen.has(KW_ZT)) result = script_rules(argc, argv, ctx, seen);
    if (ctx->run_mode != 0 && result == 0 && script_trace(argc, ctx) != 0) return -1;
    if (argc == 1) return CLID_HELP;
    return result;
}

void clid_destractor(clid_ctx_t *ctx) {
    for (char *&w : ctx->top_words) {
        free(w);
        w = nullptr;
    }
    CliDrvArg_AllArgAreaFree(&ctx->in);
    CliDrvArg_AllArgAreaFree(&ctx->trn);
    free(ctx->file_buf);
    ctx->file_buf = nullptr;
}

namespace {

// One command: conversion, back end, relay of both output streams.
int run_command(clid_ctx_t *ctx) {
    CliInMgr_ArgsCheck(ctx);
    if (CliInMgr_Get(ctx) != 0) return 131;
    // A word the classification refuses (a forbidden character) never reaches the back end.
    if (CliConv_PrmAssume(ctx) != 0 || CliConv_ResolveMnemo(ctx) != 0) return 131;
    if (CliTransMgr_Attach(ctx) != 0) return 131;
    Clix_DispData_Proc(ctx, 0, 1);
    return Clix_DispData_Proc(ctx, 0, 2);
}

int finish(int code) {
    // The end of the output: a write that failed unseen so far (the help's,
    // the last flush, an error a file system deferred to the close) is the
    // system error too. One the relay saw has set the exit code already.
    if (const int err = out_check_stdout(); err != 0 && !cli_exit_set()) {
        cli_set_err(err);
        CLI_TRACE(TL_SYS, "arrcmd: [EW_SYSERR] System error.");
        if (code == 0) cli_set_exit(131);
    }
    if (cli_exit_set() == 1) {
        code = cli_exit_code() & 0xff;
        CLI_TRACE_NF(TL_EXIT, "Arrcmd exit code(child) : %d", code);
    } else {
        CLI_TRACE_NF(TL_EXIT, "Arrcmd exit code : %d", code);
    }
    if (code != 0 || getenv("ARRCMD_LOG")) {
        CLI_TRACE(TL_PERF, " -PER-LOG-006- arrcmd end (on wrapmain).");
        CLI_TRACE(TL_FLUSH, "end");
    }
    return code & 0xff;
}

int wrapmain(int argc, char **argv) {
    std::unique_ptr<clid_ctx_t> ctx(new clid_ctx_t);
    int result = 131;
    if (clid_init(ctx.get()) != 0) {
        clid_destractor(ctx.get());
        return finish(131);
    }
    int g = clid_getargs(argc, argv, ctx.get());
    if (g == CLID_CONFLICT || g == -1 || g == CLID_TOOLONG) {
        clid_destractor(ctx.get());
        if (g != CLID_CONFLICT) return finish(131);
        cli_exit_set() = 0;
        return finish(253);
    }
    if (g == CLID_HELP) {
        result = 0;
        ctx->help_mode = 1;
    }
    int a = CliInMgr_Attach(ctx.get());
    if (a == 2) {
        result = clix_script_run(ctx.get());
    } else {
        if (a != 0) {
            result = 131;
        } else if (ctx->help_mode) {
            if (clix_getakver(ctx.get()) == 0) clix_help_usage(ctx.get(), argv[0]);
        } else if (CliConv_Attach(ctx.get(), 0) != 0) {
            result = 131;
        } else {
            CLI_TRACE(TL_PERF, " -PER-LOG-002- Dic read end  (on clix_wrapmain).");
            result = run_command(ctx.get());
        }
        CliTrnMgr_Detach(ctx.get());
        CliConv_Detouch(ctx.get());
        CliInMgr_Detach(ctx.get());
    }
    clid_destractor(ctx.get());
    return finish(result);
}

}  // namespace

int clix_wrapmain(int argc, char **argv) {
    try {
        return wrapmain(argc, argv);
    } catch (const std::bad_alloc &) {
        cli_set_err(ENOMEM);
        CLI_TRACE(TL_ERR, "arrcmd: [EW_ENOMEM] Not enough core.");
        cli_set_exit(245);
        return finish(245);
    }
}
