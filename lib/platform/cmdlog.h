// Command log and manager start-up log.
//
// Every client command appends a record of itself to the per-host command
// log: a header line (who ran it, in which copy mode, when, and whether it
// ended normally), a "CMDLINE : " line with its arguments (secret values shown
// as "*****"), then whatever it logged. The log is rotated once, to the "old"
// file, when it grows beyond the configured size. The manager daemon has a
// plain start-up log in its log root, used until its debug package has opened
// klivm_log.txt.
//
// Both logs are written by output hooks (log_hook_t of klivdg.h).
#pragma once

constexpr int CMDLOG_PATH_MAX = 256;  // cached paths, NUL included

// The command-log hook: appends the text (1), or closes and rotates the log
// for NULL (0); -1 when the log cannot be opened (the text then goes to
// standard error). With KLIVC_LOG=STDERROUT every text goes to standard error.
int cmdlog_write(const char *text);

// The start-up log hook of the manager: appends (1), closes for NULL (0),
// -1 when the log cannot be opened.
int klivm_logwrite(const char *text);

// Sets the pending header. With a mode word: "COMMAND ERROR  : EUserId for
// <mode> : <user>  <time>". With NULL: the first words become
// "COMMAND NORMAL :". With count > 0 the "CMDLINE : " line is rebuilt from the
// words (secrets masked) and the header is written again on every route.
void cmdlog_set_header(const char *mode, int count, const char *const *words);

// 1 when a normal end of prog with code is to be logged; 0 when the settings
// file lists "<prog>=<code>".
int cmdlog_exit_wanted(const char *prog, int code);

// Looks a word up in a settings file. mode 0: the text behind "<key>=" of the
// first matching word; mode 1: the matching word itself. NULL when not found
// or unreadable. The result lives in a static buffer.
const char *cmdlog_conf_get(int mode, const char *file, const char *key);

// Cached paths ("" when a path would not fit: such a log is not written).
const char *get_klivc_logdir();
const char *get_klivc_logfile();
const char *get_klivc_oldlogfile();
const char *get_klivc_conffile();
int get_klivc_logsz();  // bytes; 0 when not configured, negative when invalid
const char *get_klivm_logdir();
const char *get_klivm_logfile();

// The pending header's two lines (for inspection; the output layer reads them).
const char *cmdlog_header_line();
const char *cmdlog_cmdline_line();
