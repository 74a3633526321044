// The command driver: the common main loop of every client command, its
// option groups and interactive mode, and the line readers and tokenisers
// that other modules use.
#pragma once
#include <cstdarg>
#include <cstdio>

#include "platform/wordlist.h"

// The command callback table: start, option group, execute, finish.
struct ctl_ops_t {
    void (*start)(const char *prog, int *state);
    int (*option)(int argc, char **argv, int *state);   // argv[0] prog, argv[1] option without '-'
    int (*execute)(const char *prog, int *state);
    void (*finish)(const char *prog, int result, int *state);
};

// Run states.
enum : int { CTL_ONCE = 1, CTL_INTERACTIVE = 2, CTL_ATTACHED = 3 };

int &ctl_state();
unsigned char &ctl_copymode();   // bit 0: 1 local copy, 0 remote copy
char &ctl_varprefix();           // '$', or '%' with CHG_DVOBJ_CH
unsigned char &ctl_cascade();    // 0 remote, 1 local, 255 none
int &ctl_attached();
int &ctl_dbgup();
int &ctl_verbose();
// The result an interactive run ends with when its input ends before the
// next line is read: a pass's execute callback that asked for that line sets
// it (the line confirms what the pass put off); 0, as every pass starts with,
// keeps the last pass's result. When it is not 0 the finish callback is
// called once more with it.
int &ctl_eof_result();

// Turns the message switch off for its lifetime and puts it back as it was
// on every return path; was_on() says whether messages were on.
class ctl_quiet_t {
  public:
    ctl_quiet_t() : saved_(ctl_verbose()) { ctl_verbose() = 0; }
    ~ctl_quiet_t() { ctl_verbose() = saved_; }
    ctl_quiet_t(const ctl_quiet_t &) = delete;
    ctl_quiet_t &operator=(const ctl_quiet_t &) = delete;
    bool was_on() const { return saved_ == 1; }

  private:
    int saved_;
};

int ctlmain(int argc, char **argv, const ctl_ops_t *ops);
// The driver of the windowed builds: ctlmain without interactive mode. A
// line without arguments is refused ("requires '-x xxx'", -2) and -q, -z,
// -zx, -z0/-z1/-z2 groups are accepted and ignored (the line runs once, the
// standard files stay).
int ctlmain_gui(int argc, char **argv, const ctl_ops_t *ops);
// Whether the windowed driver runs the process.
bool ctl_windowed();
// A message on standard output or error, written only while ctl_verbose() is 1.
void ctl_say(FILE *fp, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Attaches the command to its manager instance and starts the debug package
// with the manager's settings, each once a process (ctl_attached(),
// ctl_dbgup()): 0, -5 when the manager cannot be reached, -6 when the debug
// package does not start (reported under the module's name).
int ctl_attach(const char *module);
// The first lines of every command's usage: model, version, the program and
// its copy mode, and the driver's own options up to -q.
void ctl_usage_head(const char *prog, int copy_kind);
// The usage lines of the cascade options -FKLIV and -FLREP.
void ctl_usage_cascade();
void ctl_vsay(FILE *fp, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
const char *get_mode_name(int mode);
// Interactive line: 1 a line is in the list, -1 end of input, 0 the manager
// went away while waiting (mode 1).
int read_iline(int mode, const char *prog, wordlist_t *wl);
wordlist_t *read_words(FILE *fp, const char *tag, wordlist_t *wl);
wordlist_t *split_words(const char *tag, wordlist_t *wl, int sep);
wordlist_t *split_words_sep(const char *tag, wordlist_t *wl, int sep);
int set_instance(int n);
int check_option_word(char *word);
int has_illegal_chars(const char *text);
// An option group's argument that the user wrote as an option word: "--word"
// reaches the group as "-word", which only a negative number may be. The
// first such word of words[2..count-1] (without its one '-'), or NULL. A
// lone "-" (typed "--") counts as such a word unless dash_value: an option
// that takes "-" as one of its values.
const char *ctl_stray_option(int count, char *const *words, bool dash_value = false);
// Next device word; *index -1 starts a new iteration; NULL at the end.
const char *get_argv(int *index, int argc, char **argv);
