// arrcmd's entry in the command log of the suite's commands, for a file the
// front end could not open or a back end it could not start: the user sees
// the front end's one message ("[EW_SYSERR] System error."), the command log
// and the ring log name what was missing.
#pragma once

struct clid_ctx_t;

// Appends to $KLIVM_ROOT/KLIVM/log<N>/klivc_<host>_log.txt (<N> the instance
// of KLIVMINST; KLIVM/log without one; the folder KLIVC_LOG names instead,
// nothing for STDERROUT) a "COMMAND ERROR" header, the command line with its
// secrets left out, the text as an arrcmd line and the exit code, in the form
// the suite's commands write. Nothing happens when the log cannot be opened.
void clix_cmdlog_failure(const clid_ctx_t *ctx, const char *text, int exit_code);

// A file the front end could not open (verb "open") or a back end it could
// not start ("start"): "cannot <verb> <path>: <error text>" as a permanent
// record of the ring log (level 10) and as an entry of the command log with
// the exit code 131.
void clix_note_missing(const clid_ctx_t *ctx, const char *verb, const char *path, int err);
