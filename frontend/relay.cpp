/*
 * Carries the back end's output to the front end's own streams. A loop reads into the shared
 * ctx->out, answers login prompts, and passes other text to a step that picks the layout and
 * converts, then to one that prints. Normal output is written at once, while error lines are held
 * until the back end has ended, when the exit code decides which of them are shown. The chosen
 * layout, the heading state and the held errors stay in ctx->out between reads, so it must be
 * reset before a run and not during one.
 */
#include "relay.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "clid.h"
#include "platform/excodes.h"
#include "stages.h"
#include "transport.h"
#include "trace.h"

namespace {

// Must match the hint that cliConv_ResolveStderr writes, apart from the line end: the held lines
// are sorted by it, and another wording would pass for an ordinary error.
constexpr const char *HELP_HINT = "Refer to the help message using 'arrcmd -h'.";

// The results whose exit code reduces the held messages to two lines:
// arrcmd's own text, then the code's name line ("arrcmd: [EX_...] ...").
struct reduced_t {
    // Compared by its low byte, as an exit code keeps no more: 0x1A3 would match exit code 163.
    int result;
    const char *line1;
};
const reduced_t REDUCED[] = {
    {EX_ENAMLG, "arrcmd: Undefined error.\n"},
    {EX_ERANGE,
     "arrcmd: Tried to use arguments for an option beyond the maximum allowed, or a result beyond the maximum was "
     "created.\n"},
    {EX_INVNAM, "arrcmd: The name specified in an argument of an option is not appropriate.\n"},
    {EX_UNWOPT, "arrcmd: Designated an unknown option.\n"},
    {EX_INVARG, "arrcmd: An option or arguments of an option are incorrect.\n"},
    {EX_REQARG, "arrcmd: An option or arguments of an option are not sufficient.\n"},
};

// Writes the text out; the first write that fails (a full disk, a closed
// output) is recorded and ends the run with the system error.
bool put(FILE *f, const std::string &s) {
    bool ok = fwrite(s.data(), 1, s.size(), f) == s.size();
    // The flush runs even after a short write, and makes a failed output show at this text instead
    // of at a later one.
    ok = fflush(f) == 0 && ok;
    if (!ok && !cli_err_set()) {
        cli_set_err(errno);
        CLI_TRACE(TL_SYS, "arrcmd: [EW_SYSERR] System error.");
        if (!cli_exit_set()) cli_set_exit(131);
    }
    return ok;
}

bool has(const std::string &s, const char *what) { return s.find(what) != std::string::npos; }

// Prints a prompt of the child and answers it from the console; the
// login of arrcmd's own command line answers it unseen.
void answer_prompt(clid_ctx_t *ctx) {
    cli_outmgr_t &o = ctx->out;
    // The second argument is true for the user prompt and false for the password prompt, as
    // OUT_NOECHO is set once the first has been dealt with.
    if (cli_prompt_kept(ctx, !(o.flags & OUT_NOECHO))) {
        o.flags |= OUT_NOECHO;   // a user was given: the password prompt follows
        return;
    }
    if (o.flags & OUT_NOECHO) {
        // The echo goes off before the prompt shows, so nothing typed after it is echoed.
        int changed = cli_echo_ctl(1);
        put(stdout, ctx->proc.cur);
        cli_prompt_stdin(ctx);
        if (changed) cli_echo_ctl(0);
        // The Enter typed with the echo off does not end the line on the screen.
        put(stdout, "\n");
    } else {
        put(stdout, ctx->proc.cur);
        cli_prompt_stdin(ctx);
        o.flags |= OUT_NOECHO;
    }
}

// Sets a form: bit 0 stays, every other bit goes.
void set_form(cli_outmgr_t &o, uint32_t form) { o.flags = (o.flags & OUT_RAW) | form; }

}  // namespace

int CliOutputMgr_Init(clid_ctx_t *ctx) {
    ctx->out = cli_outmgr_t{};
    return 0;
}

int CliDrvScr_fprint(clid_ctx_t *ctx) {
    if (!ctx) return -1;
    cli_outmgr_t &o = ctx->out;
    o.flags |= OUT_RAW;
    FILE *f = (o.flags & OUT_STDERR) ? stderr : stdout;
    bool ok = true;
    // The converted text stands in for the raw line and is not printed in addition to it. Having
    // nothing to print counts as success.
    if (o.has_pending) {
        ok = put(f, o.pending);
        o.pending.clear();
        o.has_pending = false;
    } else if (!o.line.empty()) {
        ok = put(f, o.line);
        o.line.clear();
    }
    return ok ? 0 : -1;
}

int Clix_Scr_fprint(clid_ctx_t *ctx, int child_active, int stream) {
    cli_outmgr_t &o = ctx->out;
    if (stream != 2) return CliDrvScr_fprint(ctx);
    // Lines beyond OUT_MAXERR are counted but not kept.
    if (child_active == 1 || o.last_read > 0) {
        if (o.has_pending) {
            if (o.held.size() < static_cast<size_t>(OUT_MAXERR)) o.held.push_back(o.pending);
            else ++o.dropped;
            o.pending.clear();
            o.has_pending = false;
        }
        return 0;
    }
    if (o.held.empty()) return 0;
    o.flags |= OUT_RAW;
    int code = cli_exit_set() ? cli_exit_code() : 0;
    bool reduced = false;
    for (const reduced_t &r : REDUCED)
        if ((r.result & 0xFF) == code) {
            put(stderr, r.line1);
            put(stderr, std::string("arrcmd: ") + ex_code(r.result).name + "\n");
            reduced = true;
            break;
        }
    // For these three results the back end's own wording goes to the trace, since the reduced
    // output leaves it out.
    if (code == (EX_ERANGE & 0xFF) || code == (EX_INVARG & 0xFF) || code == (EX_REQARG & 0xFF))
        for (const std::string &l : o.held)
            if (!has(l, "[EX_") && !has(l, HELP_HINT)) {
                std::string t = l.substr(0, l.find_first_of("\r\n"));
                if (t.size() > 256) t.resize(256);
                CLI_TRACE_NF(TL_PRM, "reduce message :\"%s\"", t.c_str());
            }
    for (const std::string &l : o.held) {
        bool hint = has(l, HELP_HINT);
        // With an error and the hint held, a reduced result prints its two lines and the hint; any
        // other prints the error without the hint.
        if (reduced ? hint : !hint) put(stderr, l);
    }
    if (o.dropped > 0) {
        fprintf(stderr, "arrcmd: %zu more error lines of the back end were not shown.\n", o.dropped);
        fflush(stderr);
    }
    o.held.clear();
    o.dropped = 0;
    return 0;
}

int CliOutputMgr_Out(clid_ctx_t *ctx, int stream) {
    cli_outmgr_t &o = ctx->out;
    const char *form = ctx->conv.cur_cmdalias.out_form;
    if (stream == 2) {
        if (cliConv_ResolveStderr(ctx) != 0) return -1;
        set_form(o, OUT_STDERR);
        return Clix_Scr_fprint(ctx, ctx->proc.child_active, 2);
    }
    if (stream != 1) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.");
        return -1;
    }
    o.flags &= ~OUT_STDERR;
    bool decided = o.flags & (OUT_VERTICAL | OUT_HORIZONTAL | OUT_PASS);
    if (!decided && strcmp(form, "both") == 0) {
        const std::string &l = o.line;
        if (l.empty() || l[0] == '\n' || l[0] == '\r') return 0;
        size_t a = l.find_first_not_of(" \r\n");
        if (a == std::string::npos) return 0;
        // Set before the heading is looked at, so a one-word line or an unknown heading leaves the
        // output unconverted from here on.
        set_form(o, OUT_PASS);
        size_t a_end = l.find_first_of(" \r\n", a);
        size_t b = a_end == std::string::npos ? std::string::npos : l.find_first_not_of(" \r\n", a_end);
        if (b != std::string::npos) {
            size_t b_end = l.find_first_of(" \r\n", b);
            // "Array  Name  Size" gives "Array  Name": the blanks are kept, so a col_label must
            // have the same spacing to match.
            std::string head = l.substr(0, b_end == std::string::npos ? l.size() : b_end);
            if (CliConv_ResolveValue_TagChk(ctx, head.c_str(), 16, 0, 16) == 0)
                set_form(o, strcmp(ctx->conv.cur_resultindexsalias.form_word, "vertical") == 0 ? OUT_VERTICAL
                                                                                                : OUT_HORIZONTAL);
        }
        decided = true;
    }
    if (o.flags & OUT_PASS) {
        // Without pending text the printing step falls back to the raw line.
        o.has_pending = false;
        o.pending.clear();
        return Clix_Scr_fprint(ctx, 0, 1);
    }
    if (strcmp(form, "vertical") == 0 || (o.flags & OUT_VERTICAL)) {
        if (CliConv_ResolveValue(ctx) != 0) return -1;
        return Clix_Scr_fprint(ctx, 0, 1);
    }
    if (strcmp(form, "horizontal") == 0 || (o.flags & OUT_HORIZONTAL)) {
        if (CliConv_ResolveIndex(ctx) != 0) return -1;
        return Clix_Scr_fprint(ctx, 0, 1);
    }
    return -1;
}

int Clix_DispData_Proc(clid_ctx_t *ctx, int, int stream) {
    cli_outmgr_t &o = ctx->out;
    int ends = 0, result = 0;
    for (;;) {
        int n = CliTrnMgr_ObjGet(ctx, stream);
        if (n < 0) return 131;
        bool last = false, answered = false;
        if (n == 0) {
            // The end must be seen twice, so there is one more read after the child is first found
            // gone, for output it wrote just before.
            if (Clix_Waitpid(ctx) == 0 && ++ends >= 2) {
                CLI_TRACE(TL_PERF, " -PER-LOG-005-  GetExitCodeProcess  (active -> non active ).");
                // With these bits cleared the last pass still reaches CliOutputMgr_Out below,
                // which releases the held error lines.
                o.flags &= ~(OUT_NOECHO | OUT_WATCH);
                last = true;
            }
        } else if (o.flags & OUT_BLANK) {
            // This read is thrown away, and the ones after it are taken as prompts.
            o.flags &= ~(OUT_BLANK | OUT_NOECHO);
            o.flags |= OUT_WATCH;
            continue;
        } else if (o.flags & OUT_WATCH) {
            answer_prompt(ctx);
            answered = true;
        } else if (stream == 1 && ctx->conv.cur_cmdalias.act_name[0] == '\0') {
            if (ctx->help_mode) {
                size_t at = o.line.find("Ver&Rev: ");
                if (at != std::string::npos) snprintf(ctx->version_text, sizeof ctx->version_text, "%s", o.line.c_str());
            } else {
                // Printing empties o.line, so the call further down does not write it a second
                // time.
                Clix_Scr_fprint(ctx, 0, 1);
            }
        }
        if (!answered && !(o.flags & (OUT_NOECHO | OUT_WATCH))) {
            if (CliOutputMgr_Out(ctx, stream) == 0) result = 0;
        }
        if (last) break;
    }
    return result;
}
