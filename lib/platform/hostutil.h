// Small routines shared by the host utilities and the replication adapter:
// the time text of their log lines, the environment setter and the hex dump.
#pragma once
#include <cstddef>
#include <cstdio>

// The current local time as the 24-character ctime text without its line feed.
// The buffer belongs to the calling thread and is overwritten by its next call.
const char *get_time_text();

// Sets the environment variable name to value for this process and the
// children it starts. Returns 0, or 1 when the variable cannot be set.
int set_env_var(const char *name, const char *value);

// A titled hex dump: the title line, a column header before every 256-byte
// offset, then one 78-character line per 16 bytes. To standard output unless
// a stream is given. 0, or -1 when the dump could not be written whole.
int hex_dump(const char *title, const void *data, size_t len);
int hex_dump(FILE *out, const char *title, const void *data, size_t len);
