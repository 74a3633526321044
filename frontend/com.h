// What every module of the front end shares, below its trace: the
// process-wide exit-code override and system-error record, the installation
// root of its built-in paths, the build's dictionary edition, and the two
// services of the system that the trace itself needs (a copy of an
// environment variable, a file opened as a regular file only). Nothing here
// traces, so that the trace and every module above it may use all of it.
#pragma once
#include <cstdint>
#include <string>

// Exit-code override: an error path sets both; the run then ends with the low
// eight bits of the code.
int &cli_exit_set();
int &cli_exit_code();
// System error record: the errno of the failing call (or -1 where there is none).
int &cli_err_set();
uint32_t &cli_err_code();

inline void cli_set_exit(int code) {
    cli_exit_set() = 1;
    cli_exit_code() = code;
}
inline void cli_set_err(int num) {
    cli_err_set() = 1;
    cli_err_code() = static_cast<uint32_t>(num);
}

// Path below the installation root ($KLIVM_ROOT, default "/"): rel is e.g. "KLIVM/etc/x".
std::string clix_root_path(const char *rel);

// The build's dictionary edition: 1 the maker's, 2 the OEM's.
int clix_build_edition();

// A heap copy of the variable's value (the caller frees it), or none.
char *clix_getenv_dup(const char *name);
// Opens a file as a regular file only, without blocking (a FIFO is refused,
// never waited on); follow: a final symbolic link is followed (an input the
// user named), else refused (ELOOP). Anything that is not a regular file is
// never opened: the descriptor (blocking, close on exec), or -1 with errno
// (EINVAL for a file that is not a regular one).
int cli_open_regular(const char *path, int flags, bool follow);
