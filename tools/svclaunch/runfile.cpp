// The run-file language of svclaunch.
#include "runfile.h"

#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/childrun.h"
#include "platform/hostutil.h"
#include "svclog.h"
#include "svcstate.h"


namespace {

// The environment is changed by one thread's "set" while the other may be
// starting a program: both hold this lock.
std::mutex g_env_mtx;
sv_runner_t g_runner = nullptr;
sv_sleeper_t g_sleeper = nullptr;

bool ieq(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

bool is_header(const std::string &w) { return w.size() > 1 && w.back() == ':'; }

bool cond_true(const std::string &w, int last)
{
    if (!w.empty() && w[0] == '!') return last != atoi(w.c_str() + 1);
    return last == atoi(w.c_str());
}

void set_interval_from(const std::vector<std::string> &words)
{
    int v = words.size() > 1 ? atoi(words[1].c_str()) : 0;
    sv_set_interval(v > 0 ? v : 10);
}

// The calls a run may still make; below 0 once it has met the bound (the
// line was written, and every section of the run stops).
struct call_budget_t {
    int left = SV_CALLS_RUN_MAX;
};

int sv_exes_nested(int th, FILE *fp, const char *section, int calls, call_budget_t &budget);

int run_section_nested(int th, FILE *fp, const char *section, int calls, call_budget_t &budget)
{
    long pos = ftell(fp);
    int r = pos < 0 ? -1 : sv_exes_nested(th, fp, section, calls, budget);
    if (pos < 0 || fseek(fp, pos, SEEK_SET) != 0) {
        sv_log(th, "[SV_EXES] failed with fseek, fsp = %08x",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(fp)));
        return -1;
    }
    return r;
}

// One run of a section: where the reading is (the line, inside the section
// or not, the if/elif/else nesting and what is skipped) and the results of
// its statements.
struct SectionRun {
    SectionRun(int t, FILE *f, const char *sect, int c, call_budget_t &b, bool start, bool interrogate)
        : th(t), fp(f), section(sect), calls(c), budget(b), start_run(start), interrogate_run(interrogate) {}
    int th;
    FILE *fp;
    const char *section;
    int calls;
    call_budget_t &budget;
    bool start_run, interrogate_run;
    int result = 0, last = 0, depth = -1, skip_depth = -1, lineno = 0;
    bool executing = false, skipping = false;
    bool taken[SV_DEPTH_MAX] = {};
    std::vector<std::string> words;
    bool too_many = false;

    int syntax_error() const {
        sv_log(th, "[SV_EXES] : failed with syntax error at Line[%d].", lineno);
        return -1;
    }

    // A line outside the section: its header starts it (a START: run also
    // takes the interval of the INTERROGATE: header it passes).
    void seek(const std::string &w0) {
        if (start_run && ieq(w0, "INTERROGATE:")) set_interval_from(words);
        if (!ieq(w0, section)) return;
        executing = true;
        depth = -1;
        skipping = false;
        if (!interrogate_run) sv_log(th, "[SV_EXES] : executed '%s' from Line[%d]", section, lineno);
    }

    // if, elif, else and fi: 1 when the line was one of them, 0 when not, -1
    // a syntax error.
    int branch(const std::string &w0) {
        if (ieq(w0, "if")) {
            if (words.size() < 2 || depth + 1 >= SV_DEPTH_MAX) return syntax_error();
            ++depth;
            taken[depth] = false;
            if (!skipping) {
                if (cond_true(words[1], last)) {
                    taken[depth] = true;
                } else {
                    skipping = true;
                    skip_depth = depth;
                }
            }
            return 1;
        }
        const bool elif = ieq(w0, "elif"), other = ieq(w0, "else");
        if (elif || other) {
            if ((elif && words.size() < 2) || depth < 0) return syntax_error();
            if (!skipping) {
                skipping = true;
                skip_depth = depth;
            } else if (skip_depth == depth && !taken[depth] && (other || cond_true(words[1], last))) {
                skipping = false;
                taken[depth] = true;
            }
            return 1;
        }
        if (ieq(w0, "fi")) {
            if (depth < 0) return syntax_error();
            if (skipping && skip_depth == depth) skipping = false;
            --depth;
            return 1;
        }
        return 0;
    }

    // set NAME=VALUE (an empty value removes the variable).
    int set_statement() {
        size_t eq = words.size() > 1 ? words[1].find('=') : std::string::npos;
        if (eq == std::string::npos || eq == 0) return syntax_error();
        std::string name = words[1].substr(0, eq), value = words[1].substr(eq + 1);
        int rc;
        {
            std::lock_guard<std::mutex> lk(g_env_mtx);
            errno = 0;
            rc = value.empty() ? unsetenv(name.c_str()) : set_env_var(name.c_str(), value.c_str());
        }
        if (rc != 0) {
            sv_print_syserr(th, value.empty() ? "SetEnvironmentVariable(REMOVE)" : "SetEnvironmentVariable(SET)",
                            errno ? errno : EINVAL);
            sv_log(th, "[SV_EXES] : failed at Line[%d]", lineno);
        }
        return 0;
    }

    // call SECTION: -1 for a syntax error or a run past its bound of calls.
    int call_statement(const std::string &w0) {
        if (words.size() < 2 || !is_header(words[1])) return syntax_error();
        // Calls that call again fan out: a run makes so many in all, then
        // stops where it met the bound, as after a syntax error.
        if (budget.left-- <= 0) {
            sv_log(th, "[SV_EXES] : more than %d calls in one run at Line[%d]", SV_CALLS_RUN_MAX, lineno);
            return -1;
        }
        int r;
        if (calls + 1 >= SV_CALL_MAX) {
            sv_log(th, "[SV_EXES] : calls nested deeper than %d at Line[%d]", SV_CALL_MAX, lineno);
            r = -1;
        } else {
            r = run_section_nested(th, fp, words[1].c_str(), calls + 1, budget);
        }
        if (budget.left < 0) return -1;
        last = result = r;
        if (r != 0) sv_log(th, "[SV_EXES] : '%s' returned with %d at Line[%d]", w0.c_str(), r, lineno);
        return 0;
    }

    // One statement: 0 to go on, 1 when the run ends with its result (exit
    // in an interrogation), -1 when it ends with -1.
    int statement(const std::string &w0) {
        if (ieq(w0, "exit")) {
            if (words.size() > 1) {
                if (ieq(words[1], "stop")) {
                    if (result == 0) result = SV_EXIT_STOP;
                } else {
                    result = atoi(words[1].c_str());
                }
            }
            if (interrogate_run) return 1;
            sv_log(th, "[SV_EXES] : exited at Line[%d]", lineno);
            executing = false;
        } else if (ieq(w0, "set")) {
            return set_statement();
        } else if (ieq(w0, "sleep")) {
            int n = words.size() > 1 ? atoi(words[1].c_str()) : 3;
            if (n > 0) {
                if (g_sleeper) g_sleeper(n);
                else std::this_thread::sleep_for(std::chrono::seconds(n));
            }
        } else if (ieq(w0, "echo")) {
            if (words.size() > 1) sv_log(th, "%s at Line[%d].", words[1].c_str(), lineno);
        } else if (ieq(w0, "call")) {
            return call_statement(w0);
        } else {
            int err = 0;
            int r = g_runner ? g_runner(words) : pipe_execv(words, &err);
            last = result = r;
            if (err) sv_print_syserr(th, w0.c_str(), err);   // the program could not be started
            if (r != 0) sv_log(th, "[SV_EXES] : '%s' returned with %d at Line[%d]", w0.c_str(), r, lineno);
        }
        return 0;
    }
};

int sv_exes_nested(int th, FILE *fp, const char *section, int calls, call_budget_t &budget)
{
    if (fseek(fp, 0, SEEK_SET) != 0) {
        sv_log(th, "[SV_EXES] failed with fseek, fsp = %08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(fp)));
        return -1;
    }
    clearerr(fp);
    const std::string sect = section;
    SectionRun run(th, fp, section, calls, budget, ieq(sect, "START:"),
                   ieq(sect, "INTERROGATE:") || ieq(sect, "HINTERROGATE:"));
    while (sv_read_qwords(fp, run.words, run.too_many)) {
        ++run.lineno;
        const std::vector<std::string> &words = run.words;
        if (words.empty() || words[0][0] == '#' || ieq(words[0], "rem")) continue;
        const std::string &w0 = words[0];
        // A section ends at the next section header.
        if (run.executing && is_header(w0)) run.executing = false;
        if (!run.executing) {
            run.seek(w0);
            continue;
        }
        if (w0[0] == ';' || ieq(w0, "then")) continue;
        if (int b = run.branch(w0)) {
            if (b < 0) return -1;
            continue;
        }
        if (run.skipping) continue;
        if (run.too_many) return run.syntax_error();
        if (int st = run.statement(w0)) return st < 0 ? -1 : run.result;
    }
    return run.result;
}

}  // namespace

bool sv_read_qwords(FILE *fp, std::vector<std::string> &words, bool &too_many)
{
    words.clear();
    too_many = false;
    std::string line;
    int c = EOF;
    while (static_cast<int>(line.size()) < SV_LINE_MAX && (c = fgetc(fp)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) return false;
    size_t i = 0, n = line.size();
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
    while (i < n) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n) break;
        std::string w;
        if (line[i] == '"') {
            size_t e = line.find('"', i + 1);
            if (e == std::string::npos) e = n;
            w = line.substr(i + 1, e - i - 1);
            i = e < n ? e + 1 : n;  // the closing quote ends the word
        } else {
            size_t s = i;
            while (i < n && !blank(line[i])) ++i;
            w = line.substr(s, i - s);
        }
        if (static_cast<int>(words.size()) >= SV_WORDS_MAX) {
            too_many = true;
            break;
        }
        words.push_back(std::move(w));
    }
    return true;
}

void sv_set_runner(sv_runner_t runner) { g_runner = runner; }
void sv_set_sleeper(sv_sleeper_t sleeper) { g_sleeper = sleeper; }

int sv_exes(int th, FILE *fp, const char *section)
{
    call_budget_t budget;
    return sv_exes_nested(th, fp, section, 0, budget);
}

int sv_run_section(int th, FILE *fp, const char *section)
{
    call_budget_t budget;
    return run_section_nested(th, fp, section, 0, budget);
}

int pipe_execv(const std::vector<std::string> &args, int *start_errno)
{
    if (start_errno) *start_errno = 0;
    if (args.empty()) return -1;
    // The words are the program and its arguments, never a shell's text.
    child_spec_t spec;
    spec.argv = args;
    spec.search_path = true;
    spec.out = child_pipe();
    child_result_t why;
    child_t *c;
    {
        // The child's environment: the service's environment as it is now.
        std::lock_guard<std::mutex> lk(g_env_mtx);
        c = child_start(spec, &why);
    }
    if (!c) {
        if (start_errno) *start_errno = why.start_errno;
        return -1;
    }
    // Its output is read and dropped until the pipe ends or the program
    // itself has ended: a daemon it left behind may hold the pipe open for as
    // long as it runs.
    return child_end(c);
}
