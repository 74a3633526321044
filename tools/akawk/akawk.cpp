// akawk: filters command output by column conditions, runs commands per
// matching line, and tests or waits until a command's output meets a condition.
#include "awklang.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/childrun.h"
#include "platform/clock.h"
#include "platform/outend.h"

using namespace akawk;

namespace {

// Exit code for a word that check_words rejects, and for a condition that cannot be evaluated on
// an input line.
constexpr int AWK_RC_ERROR = 125;
// Negative, so it cannot be mistaken for a command's exit status; run reports it to the caller as
// 1.
constexpr int AWK_RC_UNMATCHED = -3;   // not a result code: the condition did not hold (yet)

// The bracketed entry is padded to 28 characters so that the descriptions line up. An entry of 25
// characters or more fills that width and gets a single blank instead.
void usage_line(const std::string &entry, const std::string &desc)
{
    std::string e = " [" + entry + "]";
    if (e.size() < 28) e.resize(28, ' ');
    else e += ' ';
    printf("%s%s\n", e.c_str(), desc.c_str());
}

void awk_usage(const char *prog)
{
    const char a = '@';
    // Scratch text shared by several lines below: each snprintf result must be printed before the
    // next one overwrites it.
    char b[256];
    printf(" Usage  : %s\n", prog);
    usage_line("-h", "Help/Usage");
    usage_line("exe=\"path_name\"", "Command line.");
    usage_line("exe=\"print ... \"", "printing ... with LF(NL).");
    usage_line("exe=\"printn ... \"", "printing ... without LF(NL).");
    snprintf(b, sizeof b, "printing ... without LF(NL) on the '%c0*'.", a);
    usage_line("exe=\"prints ... \"", b);
    snprintf(b, sizeof b, "exit with %c%c.", a, 'R');
    usage_line("exe=exit", b);
    usage_line("sys=\"path_name\"", "Transparent Command line .");
    usage_line("timeout=value", "Timeout for waiting the condition.");
    usage_line("interval=value", "Interval for waiting the condition.");
    usage_line("-BL", "Parsing Blank Line.");
    usage_line("-AT", "Testing/Waiting the condition for ALL TRUE.");
    usage_line("-FT", "Parsing as Testing/Waiting forcibly.");
    usage_line("-SP<CH>", "Specifying separating character.");
    usage_line("-EC[VAL]", "Call once with ending of Lines as Line#0 [after initialize VAL].");
    usage_line("-CL<VAL>", "Specifying Max Column per Line.");
    // Puts the reference sign in front, so at("1-eq:") + at("2") prints as @1-eq:@2.
    auto at = [&](const char *rest) { return std::string(1, a) + rest; };
    usage_line(at("C#"), "Column# for specifying a field strings.");
    usage_line(at("C#?"), "Variable corresponding a colum#.");
    usage_line(at("C#?t"), "Print C#? as TOD.");
    usage_line(at("C#?x"), "Print C#? with Hexadecimal.");
    usage_line(at("C#!l"), "Print C#  with lowercase.");
    usage_line(at("C#!u"), "Print C#  with uppercase.");
    snprintf(b, sizeof b, "Print %c....", a);
    usage_line(at("@..."), b);
    usage_line(at("C#+"), "Variable corresponding a colum# and accumulating with value.");
    usage_line(at("C#*"), "Last from Column# for specifying a field strings.");
    usage_line(at("0*"), "Variable strings for keeping/making a field strings.");
    usage_line(at("0"), "One Line of STDIN for printing.");
    usage_line(at("L"), "Variable for Line# of STDIN.");
    usage_line(at("C"), "Variable for Number of Columns per Line.");
    usage_line(at("R"), "Return Variable of the command.");
    usage_line("-eq:", "'==' comparison operator as strings/integer.");
    usage_line("-ne:", "'!=' comparison operator as strings/integer.");
    usage_line("-gt:", "'> ' comparison operator as integer.");
    usage_line("-ge:", "'>=' comparison operator as integer.");
    usage_line("-lt:", "'< ' comparison operator as integer.");
    usage_line("-le:", "'<=' comparison operator as integer.");
    usage_line("=ad:", "'+ ' Add operator as integer.");
    usage_line("=sb:", "'- ' Sub operator as integer.");
    usage_line("=ml:", "'x ' Mul operator as integer.");
    usage_line("=dv:", "'/ ' Div operator as integer.");
    usage_line("=st:", "'= ' Set operator as integer.");
    usage_line("-o", "Logical OR operator.");
    usage_line("-a", "Logical AND operator.");
    usage_line("-n", "Logical NOT operator.");
    printf(" Note   : exe= and sys= command lines run through the shell (/bin/sh -c), with the\n"
           "          column values of the input line expanded into them as they are: input\n"
           "          that holds shell characters (; | & $ ` quotes) changes what runs.\n");
    printf(" For Examples :\n");
    usage_line(at("1-eq:PAIR"), "Compare a string with field of the specified Column#.");
    usage_line(at("1-eq:PA*"), "Compare a string matching with field of the specified Column#.");
    usage_line(at("1-eq:") + at("2"), "Compare both field of the specified Column#.");
    usage_line(at("L-ge:10"), "GE Compare Line# on the current Line.");
    usage_line(at("C-ge:10"), "GE Compare Number of the Columns on the current Line.");
    usage_line(at("R-ge:1"), "GE Compare Return value of the command.");
    usage_line(at("3-ge:100"), "GE Compare value of the specified Column#.");
    usage_line(at("3-ge:") + at("4"), "GE Compare both value of the specified Column#.");
    usage_line(at("3?=ad:") + at("3"), "Adds a value of Column# to the Variable corresponding a colum#.");
    usage_line(at("5?=st:") + at("3+"),
               "Sets the result added both value of Column# to the Variable corresponding a colum#.");
    printf(" For filtering the outputs of Command :\n");
    printf("  Command | akawk %c1%sPAIR %s %c2%s0\n", a, "-eq:", "-a", a, "-ne:");
    printf(" For executing and making the parameter from field#6 of STDIN :\n");
    printf("  Command | akawk exe=\"Command line %c6\"\n", a);
    printf(" For executing and making the parameter from field#1 of STDIN after filtering :\n");
    printf("  Command | akawk %c3%sTAR exe=\"Command line %c1\"\n", a, "-eq:", a);
    printf(" For printing Variables and the field#6 of STDIN :\n");
    printf("  Command | akawk exe=\"print %c%c %c%c %c%c %c6\"\n", a, 'L', a, 'C', a, 'R', a);
    printf(" For testing the outputs of the command line :\n");
    printf("  akawk exe=\"Command line\" %c2%sPAIR %s %c2%sPSUS\n", a, "-eq:", "-o", a, "-eq:");
    printf(" For waiting until the specified conditions at least one Line:\n");
    printf("  akawk exe=\"Command line\" %c2%sCOPY timeout=300\n", a, "-eq:");
    printf(" For waiting until the specified conditions at All Lines :\n");
    printf("  akawk exe=\"Command line\" -%s %c2%sPAIR timeout=300\n", "AT", a, "-eq:");
    out_flush();
}

// The format attribute lets the compiler check the arguments against the format, as it does for
// printf.
__attribute__((format(printf, 1, 2))) void werr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("[AKAWK]: [awk_main] : ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

// A positive decimal value of an option; 0 when it is no positive number.
int opt_value(const char *p)
{
    char *end = nullptr;
    // strtol sets errno only on failure, so an old ERANGE has to be cleared first.
    errno = 0;
    long v = strtol(p, &end, 10);
    // The whole text must be a number: "12s", "" and "-5" all give 0, which the callers reject.
    if (end == p || *end != '\0' || v <= 0) return 0;
    // A value too large is clamped, not refused: timeout=99999999999 becomes INT_MAX.
    if (errno == ERANGE || v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

// What the words so far allow next: start at the beginning and after an action or assignment, term
// after a comparison or -n, logic after -o or -a, which still need a comparison. For "@1-eq:A -o
// @2-eq:B" the states run term, logic, term; without the -o the second comparison is an error.
enum class chk { start, term, logic };

// Checks every word; prints each error; false when any was found.
bool check_words(const std::vector<std::string> &w, awk_opts_t &o, int &n_exe, int &n_sys, std::string &exe_cmd)
{
    // Checking goes on after an error, so one run shows the user every bad word. The options and
    // counters may be partly filled in when the result is false.
    bool ok = true;
    chk st = chk::start;
    for (const std::string &s : w) {
        const char *c = s.c_str();
        if (s == "-h" || s == "-BL" || s == "-AT" || s == "-FT" || s.compare(0, 3, "-EC") == 0 ||
            s.compare(0, 3, "-SP") == 0) {
            // These options leave st alone, so they may stand between the parts of a condition.
            // Only the first character after -SP is used, as an unsigned value so that a byte
            // above 127 does not turn negative; a bare -SP stores -1, which leaves just blank, tab
            // and carriage return as separators.
            if (s == "-BL") o.blank_lines = true;
            else if (s == "-AT") o.all_true = true;
            else if (s == "-FT") o.force_test = true;
            else if (s.compare(0, 3, "-SP") == 0) o.sep = s.size() > 3 ? static_cast<unsigned char>(s[3]) : -1;
            else if (s.compare(0, 3, "-EC") == 0) {
                o.end_call = true;
                if (s.size() > 3) {
                    // Hexadecimal is accepted too: -EC0x10 starts from 16. Text that is no number
                    // parses as 0, and 0, written or parsed, selects INT64_MAX as the starting
                    // value.
                    int64_t v = parse_num64(s.substr(3), num_rule::automatic);
                    o.ec_start = v == 0 ? INT64_MAX : v;
                }
            }
        } else if (s.compare(0, 3, "-CL") == 0) {
            int v = opt_value(c + 3);
            if (v < 1 || v >= AWK_MAXWORDS) {
                fprintf(stderr, "[AKAWK]: [awk_main] : Max_column value must be ' 0 < value < %d '.\n", AWK_MAXWORDS);
                ok = false;
            } else {
                // One more than asked for, because word 0 of each line holds the tag and not a
                // column: -CL3 stores 4. When the limit is reached, read_columns hands the rest of
                // the line out as the next line.
                o.max_words = v + 1;
            }
        } else if (s.compare(0, 8, "timeout=") == 0) {
            int v = opt_value(c + 8);
            if (v <= 0) {
                werr("Invalid Timeout value on '%s'.", c);
                ok = false;
            } else {
                o.timeout = v;
            }
        } else if (s.compare(0, 9, "interval=") == 0) {
            int v = opt_value(c + 9);
            if (v <= 0) {
                werr("Invalid Interval value on '%s'.", c);
                ok = false;
            } else {
                o.interval = v;
            }
        } else if (s.compare(0, 4, "exe=") == 0 || s.compare(0, 4, "sys=") == 0) {
            if (st == chk::logic) {
                werr("NO Comparison operator before '%s'.", c);
                ok = false;
            } else if (s.size() == 4) {
                werr("NO Command_path_name on '%s'.", c);
                ok = false;
            }
            // exe_cmd keeps the last exe= text only. That is enough, since run uses it just when
            // there is a single action; awk_exe takes its commands from the words themselves.
            if (s[0] == 'e') {
                ++n_exe;
                exe_cmd = s.substr(4);
            } else {
                ++n_sys;
            }
            // A comparison may follow an action directly, without -o or -a.
            st = chk::start;
        } else if (c[0] == '@' && strchr(c, '=')) {
            if (st == chk::logic) {
                werr("NO Comparison operator before '%s'.", c);
                ok = false;
            }
            st = chk::start;
        } else if (c[0] == '@') {
            // Two comparisons in a row, or one straight after -n, need -o or -a between them.
            if (st == chk::term) {
                werr("NO Logical Operator before '%s'.", c);
                ok = false;
            }
            st = chk::term;
        } else if (s == "-o" || s == "-a") {
            if (st != chk::term) {
                werr("NO Comparison operator before '%s'.", c);
                ok = false;
            }
            st = chk::logic;
        } else if (s == "-n") {
            // -n turns over the result reached so far, so it is written behind its comparison, as
            // in "@1-eq:A -n", and counts as a finished term.
            if (st == chk::logic) {
                werr("NO Comparison operator before '%s'.", c);
                ok = false;
            }
            st = chk::term;
        } else {
            werr("'%s' is Unknown option.", c);
            ok = false;
        }
    }
    return ok;
}

// The caller owns the result. Each pass over an input takes a new context, so variables, kept
// lines and the line number do not carry over from one test of a command to the next.
awk_ctx_t *new_ctx(const awk_opts_t &o)
{
    auto *ctx = new awk_ctx_t;
    ctx->max_words = o.max_words;
    ctx->sep = o.sep;
    return ctx;
}

bool has_columns(const awk_ctx_t &ctx, const awk_opts_t &o)
{
    return ctx.count() > 1 || o.blank_lines;
}

// Filter mode, used when there is no exe= or sys= word. All the words go to awk_cond, which passes
// over the options because they do not start with '@'. The result is 0 even when no line matched.
int awk_print(const std::vector<std::string> &w, const awk_opts_t &o)
{
    std::unique_ptr<awk_ctx_t> ctx(new_ctx(o));
    while (read_columns(stdin, "awk_print", *ctx)) {
        if (has_columns(*ctx, o)) {
            int r = awk_cond(0, w, *ctx);
            if (r < 0) return AWK_RC_ERROR;
            if (r == 1) {
                fwrite(ctx->raw.data(), 1, ctx->raw.size(), stdout);
                fputc('\n', stdout);
                // Flushed for each line, so a reader further down a pipe sees a match at once.
                out_flush();
                // awk_cond sets seen when it meets a "sort" comparison. Only lines that passed the
                // whole condition are kept, so a line refused by another test does not hide a
                // later one. With "@1-eq:sort" the lines a, a, b print as a, b.
                if (ctx->seen) ctx->seen_lines.push_back(ctx->words);
            }
        } else {
            // A line without columns is passed on as an empty line, with no condition tried on it.
            fputc('\n', stdout);
            out_flush();
        }
        // Blank lines count too, so that @L follows the position in the input.
        ++ctx->lineno;
    }
    return 0;
}

// Runs the actions for each input line. They happen inside awk_cond, so a true or false result
// needs no handling here; the return value is the status left in ctx->ret, normally that of the
// last action.
int awk_exe(const std::vector<std::string> &w, const awk_opts_t &o)
{
    std::unique_ptr<awk_ctx_t> ctx(new_ctx(o));
    if (o.end_call)
        for (auto &v : ctx->vars) v = o.ec_start;
    bool error = false;
    while (read_columns(stdin, "awk_exe", *ctx)) {
        if (has_columns(*ctx, o)) {
            int r = awk_cond(1, w, *ctx);
            if (r == -1) {
                error = true;
                break;
            }
            // exe=exit stops the reading but is no error: the -EC call below still takes place.
            if (r == AWK_EXIT_REACHED) break;
        }
        ++ctx->lineno;
    }
    if (o.end_call && !error) {
        ctx->lineno = -1;
        ctx->end_call = true;
        if (awk_cond(1, w, *ctx) == -1) error = true;
    }
    return error ? AWK_RC_ERROR : ctx->ret;
}

// One test of the command's output: 0 matched, -3 unmatched, 125 evaluation
// error, 126 not started, else the command's own exit status.
int awk_wexe(const std::string &cmd, const std::vector<std::string> &w, const awk_opts_t &o)
{
    // The command line is the user's shell text: the shell runs it as written.
    child_spec_t spec;
    spec.argv = {"/bin/sh", "-c", cmd};
    spec.out = child_pipe();
    child_result_t why;
    child_t *p = child_start(spec, &why);
    if (!p) {
        fprintf(stderr, "[AKAWK]: [%s]: popen : %s\n", cmd.c_str(), strerror(why.start_errno));
        return 126;
    }
    std::unique_ptr<awk_ctx_t> ctx(new_ctx(o));
    // The scan stops at the first line whose result differs from start. Normally start is 0 and
    // one true line gives a match; with -AT start is 1 and one false line spoils it. Output
    // without any line to test therefore counts as matched with -AT and as unmatched without it.
    int start = o.all_true ? 1 : 0;
    int state = start;
    bool error = false;
    // The lambda captures nothing, so it converts to the plain function pointer read_columns
    // takes; the child travels through the void pointer.
    auto get = [](void *c) { return child_getc(static_cast<child_t *>(c)); };
    while (read_columns(get, p, "awk_test", *ctx)) {
        if (has_columns(*ctx, o)) {
            // With exec 0 the exe= word among the words is passed over; otherwise the command
            // would be started again for each line of its own output.
            int r = awk_cond(0, w, *ctx);
            if (r < 0) {
                error = true;
                break;
            }
            if (r != start) {
                state = r;
                break;
            }
        }
        ++ctx->lineno;
    }
    // The rest of the output is read and dropped, so the command ends on its
    // own and its exit status means what it says.
    int rc = child_end(p);
    if (rc < 0) {
        fprintf(stderr, "[AKAWK]: [%s]: pclose : %s\n", cmd.c_str(), strerror(ECHILD));
        return 126;
    }
    // A failing command outranks both a match and an evaluation error. Since its status differs
    // from AWK_RC_UNMATCHED, it also ends the waiting in run.
    if (rc != 0) {
        fprintf(stderr, "[AKAWK]: [awk_wexe] : '%s' failed with RC=%d.\n", cmd.c_str(), rc);
        return rc;
    }
    if (error) return AWK_RC_ERROR;
    return state == 1 ? 0 : AWK_RC_UNMATCHED;
}

// Chooses the mode from the actions found: none filters standard input, one plain exe= has its
// output tested, and the rest run per input line.
int run(int argc, char **argv)
{
    if (argc < 2) {
        awk_usage(argv[0]);
        return 0;
    }
    std::vector<std::string> w(argv + 1, argv + argc);
    awk_opts_t o;
    int n_exe = 0, n_sys = 0;
    std::string exe_cmd;
    // Comes before the search for -h, so -h next to an invalid word gives the errors and 125
    // instead of the help.
    if (!check_words(w, o, n_exe, n_sys, exe_cmd)) return AWK_RC_ERROR;
    for (const auto &s : w)
        if (s == "-h") {
            awk_usage(argv[0]);
            return 0;
        }
    if (n_exe == 0 && n_sys == 0) return awk_print(w, o);
    // A reference in the command means it needs input lines: exe="ls @1" runs per line, while
    // exe="ls" is started once and its output tested. -FT forces the test, and the '@' then
    // reaches the shell unexpanded.
    if (n_exe + n_sys > 1 || n_sys > 0 || (exe_cmd.find('@') != std::string::npos && !o.force_test))
        return awk_exe(w, o) & 0xFF;

    const char *what = o.timeout > 0 ? "Waiting" : "Testing";
    int r = awk_wexe(exe_cmd, w, o);
    if (o.timeout > 0 && r == AWK_RC_UNMATCHED) {
        // Counts down by the interval alone, not by the time the command takes. With timeout=10
        // and interval=3 it goes 10, 7, 4, 1, so up to four tests follow the first one above.
        long remain = o.timeout;
        while (remain > 0 && r == AWK_RC_UNMATCHED) {
            r = awk_wexe(exe_cmd, w, o);
            // Widened before multiplying, because an interval near INT_MAX would overflow an int
            // when turned into milliseconds.
            clk_sleep_ms(int64_t(o.interval) * 1000);
            remain -= o.interval;
        }
    }
    if (r == 0) {
        printf("%s is terminated at matching condition.\n", what);
        return 0;
    }
    // Here 1 means that the condition did not hold, but a command that itself ends with 1 gives
    // the same exit code; the printed message tells them apart.
    if (r == AWK_RC_UNMATCHED) {
        printf("%s is terminated at unmatched condition(rc = %d).\n", what, 1);
        return 1;
    }
    printf("%s is fail because of an error(rc = %d) .\n", what, r);
    // r is 125, 126 or the command's own status; the mask keeps the low eight bits, which are what
    // an exit code can carry.
    return r & 0xFF;
}

}  // namespace

int main(int argc, char **argv)
{
    const int rc = run(argc, argv);
    // Its codes but 0 tell of a failure or an unmatched condition.
    return out_end("akawk", rc, rc != 0);
}
