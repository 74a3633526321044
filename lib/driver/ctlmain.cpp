// The command driver.
#include "driver/ctlmain.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/devargs.h"
#include "manager/klivmc.h"
#include "platform/cmdlog.h"
#include "platform/cmdutil.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/pathtrust.h"
#include "platform/version.h"

// The driver's state, read and set through the accessors of ctlmain.h.
namespace {
// Drives a command program from its first command line to its exit. ctlmain cuts the program name,
// then loops: run_pass checks the words, splits them into option groups and hands these to the
// program's callbacks, and the state left behind says what comes next. CTL_ONCE returns the
// result, CTL_INTERACTIVE reads another line, and CTL_ATTACHED first attaches to the manager and
// then waits for a line or its shut-down. The variables here are shared with the callbacks through
// accessors that return references, so a callback can change the course of the loop.
int g_ctl_state = CTL_ONCE;
// 0 or 1. The environment gives the first value in ctlmain, and an -I option that names a mode
// changes it for the lines that follow too.
unsigned char g_ctl_copymode = 0;
char g_ctl_varprefix = '$';
// 255 means that the current line has named no cascade option; check_option_word sets 0 or 1.
unsigned char g_ctl_cascade = 255;
// This flag and the next are set by ctl_attach and cleared by the program's main once it has
// closed what they stand for. While either is 1, set_instance refuses a change.
int g_ctl_attached = 0;
int g_ctl_dbgup = 0;
int g_ctl_verbose = 1;
}  // namespace
int &ctl_state() { return g_ctl_state; }
unsigned char &ctl_copymode() { return g_ctl_copymode; }
char &ctl_varprefix() { return g_ctl_varprefix; }
unsigned char &ctl_cascade() { return g_ctl_cascade; }
int &ctl_attached() { return g_ctl_attached; }
int &ctl_dbgup() { return g_ctl_dbgup; }
int &ctl_verbose() { return g_ctl_verbose; }
// The result to return if input ends before the next line. It is cleared before each pass, so a
// nonzero value must come from the pass just run.
int &ctl_eof_result() {
    static int eof_result = 0;
    return eof_result;
}

namespace {

const char *const MSG_REQUIRES = "%s: requires '-%s' as argument\n";
const char *const MSG_REQUIRES_X = "%s: requires '-x xxx' as argument\n";
const char *const MSG_ILLEGAL =
    "%s: One or more illegal characters are used in the specified options or parameters.\n";
const char *const MSG_INTERACTIVE = "%s: ignored '%s' due to be Interactive Mode.\n";
const char *const MSG_BADINST = "%s: Illegal instance number '%.64s' in KLIVMINST\n";
const char *const MSG_SHUTDOWN = "Detected a shut-down of KLIVM, that the interactive mode termination.\n";
const char *const REFUSED_WORDS[] = {"nocopy", "nocsus", "split", "restore", "swapp", "swaps"};

#define say ctl_say

// A source of characters for the line reader.
struct char_src_t {
    int (*get)(void *ctx);
    void *ctx;
};

int get_stream(void *ctx) { return getc(static_cast<FILE *>(ctx)); }
int get_stdinrd(void *) { return cm_stdinrd(1); }

// Reads one line into the list (word 0 = tag). 1 a line, -1 end of input
// before any character, -2 a read error (its errno in *err).
int fill_line(const char_src_t &src, FILE *errfp, const char *tag, wordlist_t *wl, int *err = nullptr) {
    int nchars = 0;
    int c = wordlist_read_line(src.get, src.ctx, tag, wl, &nchars);
    if (c == EOF && errfp && ferror(errfp)) {
        // errno is saved first, because the calls after it may change it. Clearing the stream's
        // error lets a later read try again.
        int e = errno;
        clearerr(errfp);
        // EFBIG is not reported as a read error. It falls to the ordinary test below, where
        // characters already read make a line and none make the end of input.
        if (e != EFBIG) {
            if (err) *err = e;
            return EX_REQARG;
        }
    }
    if (c == EOF && nchars == 0) return -1;
    return 1;
}

// Splits the text already in wl in place. The words point into wl->text and last only until it is
// filled again. Runs of separators count as one, so "a,,b" split at ',' gives a and b after the
// tag, with no empty word.
wordlist_t *split_common(const char *tag, wordlist_t *wl, int sep, bool sep_only) {
    wl->count = 1;
    wl->word[0] = const_cast<char *>(tag);
    wl->text[0] = '\0';
    char *p = wl->text + 1;
    int n = 0;
    bool insep = true;
    while (*p && n < WL_MAXTEXT) {
        char c = *p;
        // With sep_only blanks stay part of a word, and a sep of 0 then splits nowhere, leaving
        // the whole text as one word.
        bool is_sep = sep_only ? (sep != 0 && c == (char)sep) : (c == ' ' || c == '\t' || (sep != 0 && c == (char)sep));
        if (is_sep) {
            // Once the word table is full, the text is cut at the next separator, so the last word
            // ends cleanly and the rest is dropped.
            if (wl->count == WL_MAXWORDS) break;
            *p = '\0';
            insep = true;
        } else if (insep) {
            if (wl->count == WL_MAXWORDS) break;
            wl->word[wl->count++] = p;
            insep = false;
        }
        p++;
        n++;
    }
    *p = '\0';
    return wl;
}

// An option without a number leaves the instance alone, so "-IH" changes only the mode. A number
// still has to pass set_instance, which may refuse it.
int inst_value(const char *text) {
    if (!*text) return 0;
    int n = parse_int(text, 10);
    if (n < 0 || n > INST_MAX) return EX_INVARG;   // never wrapped into the range
    return set_instance(n);
}

// -z0/-z1/-z2<mode>=<file>: the file onto standard input, output or error.
void redirect(const char *opt) {
    // opt arrives without its dash: "z1w=out.txt" gives mode "w", file out.txt and target 1.
    // Without '=' the option simply means the interactive mode.
    const char *eq = strchr(opt + 2, '=');
    if (!eq) {
        ctl_state() = CTL_INTERACTIVE;
        return;
    }
    std::string mode(opt + 2, eq);
    // A path of the command line: under the rule of a given path (no link
    // of another user, no folder another user controls; a FIFO or device
    // only one no other user could have made, a FIFO without a reader
    // refused at once).
    pt_why_t why;
    FILE *f = pt_fopen(eq + 1, mode.c_str(), PT_SPECIAL, &why);
    if (!f) {
        // Only a refused path gets a message here. When the open fails for any reason, the
        // standard stream stays as it was.
        if (pt_refused(why))
            fprintf(stderr, "%s: %s\n", opt, pt_text(eq + 1, why).c_str());
        return;
    }
    int target = opt[1] - '0';
    // Text still buffered belongs to the old destination and has to go out before the descriptor
    // is replaced.
    if (target == 1) out_flush();
    if (target == 2) fflush(stderr);
    // The end-of-file mark of the old input would otherwise stick to stdin and hide the new file's
    // contents. dup2 made a second descriptor, so f can then be closed.
    if (dup2(fileno(f), target) >= 0 && target == 0) clearerr(stdin);
    fclose(f);
}

// The windowed driver: no interactive mode, -q and -z groups ignored.
bool g_windowed = false;

// One pass over a word vector (word 0 = program name); the pass's result.
int run_pass(const char *prog, std::vector<char *> &vec, const ctl_ops_t *ops) {
    int n = (int)vec.size();
    int result = 0;
    bool started = false;
    // Reset for each pass, so a cascade option on one interactive line does not carry over to the
    // next.
    ctl_cascade() = 255;
    bool check_chars = getenv("KLIVC_CHECK_CHARACTER_CODE") != nullptr;
    // All words are checked before any callback for an option runs, so a bad word late in the line
    // stops the earlier options too. The -I and -F words take effect during this check.
    for (int i = 1; i < n; i++) {
        if (check_chars && has_illegal_chars(vec[i])) {
            say(stderr, MSG_ILLEGAL, prog);
            result = EX_INVARG;
            break;
        }
        int r = check_option_word(vec[i]);
        if (r < 0) {
            // This code comes from set_instance, when an instance is named after the interactive
            // mode, the manager or the debug package is already up.
            if (r == EX_ATTHOR) say(stderr, MSG_INTERACTIVE, prog, vec[i]);
            if (r == EX_REQARG) say(stderr, MSG_REQUIRES, prog, vec[i]);
            result = r;
            break;
        }
    }
    // An instance that KLIVMINST cannot name is refused, unless an -I option
    // named one: never the default instance in its place.
    if (result == 0 && inst_env_bad()) {
        say(stderr, MSG_BADINST, prog, getenv("KLIVMINST"));
        result = EX_INVARG;
    }
    // A bare program name starts the interactive mode. An empty line inside that mode, or a
    // windowed run without options, is told to give one instead.
    if (result == 0 && n == 1) {
        if (ctl_state() == CTL_ONCE && !g_windowed) {
            ctl_state() = CTL_INTERACTIVE;
        } else {
            say(stderr, MSG_REQUIRES_X, prog);
            result = EX_REQARG;
        }
    }
    // Each turn takes one option and the words up to the next one that starts with a single dash:
    // "-x a b -y" gives a group of x, a and b, then a group of y.
    for (int i = 1; result == 0 && i < n;) {
        char *w = vec[i];
        if (w[0] != '-' || w[1] == '-') {
            say(stderr, MSG_REQUIRES, prog, w);
            result = EX_REQARG;
            break;
        }
        int j = i + 1;
        for (; j < n; j++) {
            if (vec[j][0] == '-' && vec[j][1] != '-') break;
            // A double dash marks an argument that itself begins with a dash: "--5" is passed on
            // as "-5". Only the pointer moves; the text stays as it is.
            if (vec[j][0] == '-' && vec[j][1] == '-') vec[j]++;
        }
        // The slot before the option belongs to a group already handled, so it can hold the
        // program name. The callback gets an argv-like array: for "-x a b" a count of 4 with the
        // name, "x", "a" and "b".
        vec[i - 1] = const_cast<char *>(prog);
        vec[i] = w + 1;
        const char *opt = vec[i];
        // Windowed runs stay at CTL_ONCE, so the loop in ctlmain never asks for another line and
        // -z redirects nothing.
        if (g_windowed && (opt[0] == 'q' || opt[0] == 'z')) {
            ctl_state() = CTL_ONCE;
        } else if (opt[0] == 'q') {
            ctl_state() = CTL_ONCE;
        } else if (opt[0] == 'z') {
            if (opt[1] == 'x')
                ctl_state() = CTL_ATTACHED;
            else if (opt[1] == '0' || opt[1] == '1' || opt[1] == '2')
                redirect(opt);
            else
                ctl_state() = CTL_INTERACTIVE;
        } else {
            // start waits for the first group that is not -q or -z. A line holding only those
            // calls neither start nor execute.
            if (!started) {
                if (ops->start) ops->start(prog, &ctl_state());
                started = true;
            }
            // A nonzero result ends the pass at once, so later groups are not seen and execute is
            // skipped.
            int r = ops->option ? ops->option(j - i + 1, &vec[i - 1], &ctl_state()) : 0;
            if (r != 0) {
                result = r;
                break;
            }
        }
        // Runs once, after the last group, even when that group is -q or -z, provided an earlier
        // one has started the program.
        if (started && j == n && ops->execute) result = ops->execute(prog, &ctl_state());
        i = j;
    }
    // finish is called after failed checks as well, when start may not have run, so it must not
    // rely on what start sets up.
    if (ops->finish) ops->finish(prog, result, &ctl_state());
    return result;
}

// get_argv's iteration state.
struct argv_iter_t {
    wordlist_t wl;
    int pos = 0;
    bool fresh = true;
    const char *word = nullptr;
    // finddrive's place within the current word, kept between calls because one word can yield
    // several names.
    int fdstate = 0, fdextent = 0;
    char path[512];
    char name[512];
};
// There is a single iterator, so two walks with get_argv cannot be interleaved.
argv_iter_t g_it;

}  // namespace

// Brings up the manager link and then the debug package. Each step remembers its success, so a
// repeated call does nothing for what is up, and a call after a failed second step does not open
// the manager again.
int ctl_attach(const char *module) {
    if (!ctl_attached()) {
        if (cm_open() != 0) {
            log_printf("ERROR:klivm_lep_create\n");
            return EX_ATTHOR;
        }
        ctl_attached() = 1;
    }
    if (!ctl_dbgup()) {
        dg_set_hooks(cmdlog_write, cmdlog_write);
        if (dg_init_cmd() != 0) {
            // Anything the failed start recorded is reported and cleared first, so that the
            // general message does not take its place.
            err_report();
            err_clear();
            err_set_gen(module, __LINE__, "Could not initialize debug package.");
            err_report();
            err_clear();
            return EX_ATTDBG;
        }
        dg_set_hooks(cmdlog_write, nullptr);
        ctl_dbgup() = 1;
    }
    return 0;
}

void ctl_usage_cascade() {
    printf(" -F%s [mun#]   Specify the force operation for cascading %s/JX_VOL\n", "KLIV", "KLIV");
    printf(" -F%s [mun#]   Specify the force operation for cascading %s_VOL\n", "LREP", "LREP");
}

void ctl_usage_head(const char *prog, int copy_kind) {
    printf("Model  : %s\n", get_model_name());
    printf("Ver&Rev: %s\n", get_version_text());
    printf("Usage  : %s [options] for %s\n", prog, get_mode_name(copy_kind));
    printf(" -h     Help/Usage\n");
    printf(" %s[#]  Set to KLIVMINST#\n", "-I");
    printf(" %s[#] or %s[#] Set to KLIV mode [and KLIVMINST#]\n", "-IH", "-IRQ");
    printf(" %s[#] or %s[#] Set to LREP mode [and KLIVMINST#]\n", "-IM", "-ILQ");
    printf(" -z     Set to the interactive mode\n");
    printf(" -zx    Set to the interactive mode and KLIVM monitoring\n");
    printf(" -q     Quit(Return to main())\n");
}

// Prints only when verbose is exactly 1, and flushes so that the text is out before a prompt or a
// wait.
void ctl_vsay(FILE *fp, const char *fmt, va_list ap) {
    if (ctl_verbose() != 1) return;
    vfprintf(fp, fmt, ap);
    out_flush(fp);
}

void ctl_say(FILE *fp, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ctl_vsay(fp, fmt, ap);
    va_end(ap);
}

// Returns a static buffer that the next call overwrites. An odd mode gives LOCREP, an even one
// KLIV; with instance 2 set, mode 0 gives "KLIV[2]".
const char *get_mode_name(int mode) {
    static char buf[32];
    const char *w = (mode & 1) ? "LOCREP" : "KLIV";
    if (is_inst_set())
        snprintf(buf, sizeof buf, "%s[%d]", w, get_inst_no());
    else
        snprintf(buf, sizeof buf, "%s", w);
    return buf;
}

// Only bytes 32 to 126 pass, so a tab or any byte of a non-ASCII character counts as illegal.
// Empty text passes.
int has_illegal_chars(const char *text) {
    for (const unsigned char *p = (const unsigned char *)text; *p; p++)
        if (*p < 32 || *p > 126) return 1;
    return 0;
}

// Finds the first argument that looks like an option, skipping the name and the option itself.
// "-5" passes as a number, and a lone "-" passes only when dash_value is set.
const char *ctl_stray_option(int count, char *const *words, bool dash_value) {
    for (int i = 2; i < count; i++) {
        const char *w = words[i];
        if (w[0] != '-' || (w[1] >= '0' && w[1] <= '9')) continue;
        if (dash_value && w[1] == '\0') continue;
        return w;
    }
    return nullptr;
}

int set_instance(int n) {
    if (ctl_state() != CTL_ONCE || ctl_attached() == 1 || ctl_dbgup() == 1) return EX_ATTHOR;
    set_inst_no(n);
    return 0;
}

int check_option_word(char *word) {
    if (!word || !word[0]) return 0;
    const char *rest = word + 1;
    // Every line passes each of its words through here: a word is compared
    // in full only with the words that begin with its first character.
    if (rest[0] == 'F') {
        if (!strcmp(rest, "FKLIV") || !strcmp(rest, "FWX")) {
            ctl_cascade() = 0;
            return 0;
        }
        if (!strcmp(rest, "FLREP") || !strcmp(rest, "FNX")) {
            ctl_cascade() = 1;
            return 0;
        }
    }
    if (rest[0] == 'C' && !strcmp(rest, "CLI")) return 0;
    // These words are options that need their dash: "split" is refused, and run_pass then asks for
    // "-split".
    if (word[0] != '-') {
        for (const char *bad : REFUSED_WORDS)
            if ((word[0] == bad[0] && !strcmp(word, bad)) || (rest[0] == bad[0] && !strcmp(rest, bad)))
                return EX_REQARG;
        return 0;
    }
    if (word[1] != 'I') return 0;
    int r;
    // The letter sets the mode and the rest is the number: "-IM3" gives mode 1 and instance 3. The
    // -IRQ and -ILQ forms do the same with one more letter.
    if (word[2] == 'H' || word[2] == 'M') {
        ctl_copymode() = (word[2] == 'M') ? 1 : 0;
        r = inst_value(word + 3);
    } else if (!strncmp(word, "-IRQ", 4) || !strncmp(word, "-ILQ", 4)) {
        ctl_copymode() = (word[2] == 'L') ? 1 : 0;
        r = inst_value(word + 4);
    } else {
        // A plain -I leaves the mode alone; without a number it sets instance -1.
        r = word[2] ? inst_value(word + 2) : set_instance(-1);
    }
    // The log header names the mode and instance, so it is rebuilt after either may have changed,
    // and also when the instance was refused.
    cmdlog_set_header(get_mode_name(ctl_copymode()), 0, nullptr);
    return r;
}

wordlist_t *read_words(FILE *fp, const char *tag, wordlist_t *wl) { return wordlist_read_stream(fp, tag, wl); }

wordlist_t *split_words(const char *tag, wordlist_t *wl, int sep) { return split_common(tag, wl, sep, false); }

wordlist_t *split_words_sep(const char *tag, wordlist_t *wl, int sep) { return split_common(tag, wl, sep, true); }

// Returns 1 for a line, -1 for the end of input and 0 when the wait on the manager ends, which
// ctlmain reports as a shut-down. Only mode 1 can return 0.
int read_iline(int mode, const char *prog, wordlist_t *wl) {
    for (bool retry = false;; retry = true) {
        if (retry) {
            fputc('\n', stdout);
        }
        prompt_printf("%s[%s]: ", prog, get_mode_name(ctl_copymode()));
        int r;
        if (mode == 1) {
            if (cm_fdwait(0) != 0) return 0;
            if (cm_stdin_eof()) return -1;
            char_src_t src{get_stdinrd, nullptr};
            // Without a stream to check, fill_line cannot report a read error, so this path ends
            // in a line or the end of input and never retries.
            r = fill_line(src, nullptr, prog, wl);
        } else {
            char_src_t src{get_stream, stdin};
            int err = 0;
            r = fill_line(src, stdin, prog, wl, &err);
            // A read that a signal interrupted is asked again at a new prompt;
            // an input that keeps failing (closed, a directory, an I/O error)
            // ends like the end of input instead of prompting forever.
            if (r == EX_REQARG && err != EINTR) r = -1;
        }
        if (r == EX_REQARG) continue;
        return r;
    }
}

// Returns the next device name, or null when there are no more. The name sits in the iterator and
// is overwritten by the next call. An *index of -1 starts a new walk; an argc of 0 takes the words
// from standard input instead of argv.
const char *get_argv(int *index, int argc, char **argv) {
    argv_iter_t &it = g_it;
    if (*index == -1) {
        *index = 0;
        it.fresh = true;
        it.pos = 0;
    }
    for (;;) {
        if (it.fresh) {
            const char *w;
            if (argc == 0) {
                // Here *index only tells whether a line has been read yet; pos walks the words,
                // and a new line is read once they are used up.
                if (*index == 0 || it.pos >= it.wl.count) {
                    if (!read_words(stdin, "get_argv()", &it.wl)) return nullptr;
                    *index = 1;
                    it.pos = 1;
                    if (it.wl.count > 1) {
                        const char *first = it.wl.word[1];
                        if (!strcmp(first, "quit") || !strcmp(first, "-q")) return nullptr;
                        // A first word that starts with '#' is passed over, but the rest of its
                        // line is still used.
                        if (first[0] == '#') it.pos = 2;
                    }
                    continue;
                }
                w = it.wl.word[it.pos++];
            } else {
                if (*index >= argc) return nullptr;
                w = argv[(*index)++];
            }
            // '$' marks a variable word even when the prefix was changed to '%'. The mark is cut
            // off, and finddrive starts in state 0 instead of 1.
            bool var = (w[0] == '$' || w[0] == ctl_varprefix());
            it.word = var ? w + 1 : w;
            it.fdstate = var ? 0 : 1;
            it.fdextent = 0;
            it.fresh = false;
        }
        // The word is asked again on each call until finddrive returns -1, and only then is the
        // next word taken.
        int r = finddrive(&it.fdstate, &it.fdextent, it.word, it.path, it.name);
        if (r == -1) {
            it.fresh = true;
            continue;
        }
        return it.name;
    }
}

bool ctl_windowed() { return g_windowed; }

int ctlmain_gui(int argc, char **argv, const ctl_ops_t *ops) {
    // Must be set before ctlmain runs, because run_pass reads it on the first pass.
    g_windowed = true;
    return ctlmain(argc, argv, ops);
}

int ctlmain(int argc, char **argv, const ctl_ops_t *ops) {
    ctl_copymode() = getenv("KLIVC_LREP") ? 1 : 0;
    cmdlog_set_header(get_mode_name(ctl_copymode()), argc, argv);
    ctl_state() = CTL_ONCE;
    static char empty[1] = "";
    if (argc < 1 || !argv || !argv[0]) {
        // A missing program name is replaced by a writable empty string, since the code below
        // edits argv[0] in place.
        static char *noargs[] = {empty, nullptr};
        argc = 1;
        argv = noargs;
    }
    char *a0 = argv[0];
    char *base = a0;
    // Both kinds of slash are cut, then the text from the last dot on: "/opt/tool.exe" becomes
    // "tool". The result is moved to the front of argv[0], with memmove because the two ranges
    // overlap, and the caller sees the shortened name.
    for (char *p = a0; *p; p++)
        if (*p == '\\' || *p == '/') base = p + 1;
    char *dot = strrchr(base, '.');
    if (dot) *dot = '\0';
    memmove(a0, base, strlen(base) + 1);
    ctl_varprefix() = getenv("CHG_DVOBJ_CH") ? '%' : '$';
    const char *prog = a0;

    static wordlist_t wl;
    // run_pass changes the pointers it is given, so it works on this vector and leaves the order
    // of argv alone.
    std::vector<char *> vec(argv, argv + argc);
    for (;;) {
        ctl_eof_result() = 0;
        int result = run_pass(prog, vec, ops);
        // The run's outcome is known (its finish has set the log entry's
        // header): what its reply waits dropped is told under it.
        cm_report_dropped();
        // The input ended before the line the last pass asked for.
        auto input_ended = [&] {
            // When a result was left for this case, finish is called a second time so that the
            // program can report it; otherwise the last pass's result stands.
            ctl_state() = CTL_ONCE;
            if (ctl_eof_result() != 0) {
                result = ctl_eof_result();
                if (ops->finish) ops->finish(prog, result, &ctl_state());
            }
        };
        if (ctl_state() == CTL_INTERACTIVE) {
            if (read_iline(0, prog, &wl) < 0) input_ended();
        } else if (ctl_state() == CTL_ATTACHED) {
            // Called for each line in this mode, but it does nothing once both parts are up. A
            // failure ends the loop with its code.
            result = ctl_attach("ctlmain");
            if (result != 0) {
                if (ops->finish) ops->finish(prog, result, &ctl_state());
                ctl_state() = CTL_ONCE;
            } else {
                int r = read_iline(1, prog, &wl);
                if (r == -1) {
                    input_ended();
                } else if (r == 0) {
                    say(stdout, "%s", MSG_SHUTDOWN);
                    ctl_state() = CTL_ONCE;
                }
            }
        }
        if (ctl_state() == CTL_ONCE) return result;
        cmdlog_set_header(get_mode_name(ctl_copymode()), wl.count, wl.word);
        // The words point into the static list and stay valid until the next line is read. Word 0
        // is the program name again, so an interactive line has the shape of the first command
        // line.
        vec.assign(wl.word, wl.word + wl.count);
    }
}
