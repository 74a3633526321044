// The input manager (the word list handed to the converter), the heap word
// areas it shares with the back-end transport, and the line-by-line file driver.
#pragma once
#include <cstddef>
#include <cstdint>

struct clid_ctx_t;

// An argument area: a path and a list of heap words. The input area uses the
// path for the script file and the login index; the transport area uses the
// path for the back-end program.
struct cli_argarea_t {
    char path[1024] = {};
    int fd = -1;            // reserved for a command file
    int login_index = -1;   // position of the last "-login", "-logout" or "-logins"
    int count = 0;
    char *words[1024] = {};
};
using cli_inmgr_t = cli_argarea_t;

int CliInMgr_Init(cli_inmgr_t *in);
int CliInMgr_Attach(clid_ctx_t *ctx);
int CliInMgr_ArgsCheck(clid_ctx_t *ctx);
int CliInMgr_Get(clid_ctx_t *ctx);
int CliInMgr_Detach(clid_ctx_t *ctx);

int CliDrvArg_ArgAreaAlloc(const char *text, char **slot);
void CliDrvArg_AllArgAreaFree(cli_argarea_t *area);
int CliDrvArg_CReapGetArgv(int argc, char **argv, clid_ctx_t *ctx);
int CliDrvArg_CGetArgv(int argc, char **argv, cli_inmgr_t *in);

// The words of a list as one trace text, each preceded by a blank, with every
// login secret left out.
void cli_masked_words(char *out, int outsz, int count, char *const *words);

constexpr int CLI_FILE_LINESZ = 1024;  // a line of at most 1022 characters and its line end
int Clix_File_Open(clid_ctx_t *ctx);
int CliDrvFile_Open(clid_ctx_t *ctx, int flags, int perm);
int CliDrvFile_Read(int fd, char *dst, clid_ctx_t *ctx);
int CliDrvFile_Close(int fd, clid_ctx_t *ctx);

// Takes the next line of a buffer from *pos into dst (1024 bytes, zero-filled
// by the caller): its length, 1 for an empty line, 0 at the end of the data
// (a last line without a line end is not delivered), -1 for a line of 1023
// characters or more.
int cli_next_line(const char *buf, size_t count, size_t *pos, char *dst);
