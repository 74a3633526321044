// The context record of one arrcmd run (the process-wide records every part
// of the front end uses are com.h's).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "com.h"
#include "dict.h"
#include "inmgr.h"

constexpr int CLI_MAXARGS = 1024;     // words of a list, the program name included
constexpr int CLI_MAXWORD = 255;      // characters of one word
constexpr int CLI_MAXLINE = 1023;     // characters of all words of a list together
constexpr int CLI_PATHSZ = 1024;

// Outcomes of the top-level scan.
constexpr int CLID_RUN = 0;
constexpr int CLID_HELP = 0x10000007;
constexpr int CLID_CONFLICT = 0x10000008;
constexpr int CLID_TOOLONG = 0x10000009;

// Which path the file driver opens.
enum { FILE_KIND_SCRIPT = 0, FILE_KIND_DIC = 1, FILE_KIND_HELP = 2 };

// Run-mode bits of script mode.
constexpr uint8_t RUNMODE_CHECK_ONLY = 1;
constexpr uint8_t RUNMODE_CHECK_EXEC = 2;
constexpr uint8_t RUNMODE_LOAD = 0x80;

// The back-end child (platform/childrun.h: its three pipes, and what was
// drained from its output pipes but not yet handed over), its exit code once
// it has ended, and the text handed to the relay.
struct child_t;
struct cli_trnproc_t {
    child_t *child = nullptr;
    int exit_code = -1;          // once ended
    std::string cur;             // the text handed to the relay
    int child_active = 0;
    bool input_ended = false;    // the front end's own input ended: the child's was closed
    // The login of arrcmd's command line ("-login <user> <password>"), kept
    // out of the child's words; given_user: its user answered the last
    // prompt, so the next one asks for its password.
    std::string kept_user, kept_password;
    bool given_user = false;
};

// Login-relay and form bits of the output state.
constexpr uint32_t OUT_RAW = 1u << 0;
constexpr uint32_t OUT_VERTICAL = 1u << 1;
constexpr uint32_t OUT_HORIZONTAL = 1u << 2;
constexpr uint32_t OUT_PASS = 1u << 3;
constexpr uint32_t OUT_CONV = 1u << 4;
constexpr uint32_t OUT_STDERR = 1u << 5;
constexpr uint32_t OUT_BLANK = 1u << 29;      // a blank line arrived while watching for prompts
constexpr uint32_t OUT_NOECHO = 1u << 30;     // the next prompt is answered with the echo off
constexpr uint32_t OUT_WATCH = 1u << 31;      // watching for prompts
constexpr int OUT_MAXERR = 64;

struct cli_outmgr_t {
    uint32_t flags = OUT_WATCH;
    int last_read = 0;
    std::string line;            // current line
    bool has_pending = false;
    std::string pending;         // the converted line
    std::vector<std::string> held;   // error lines held until the back end has ended
    size_t dropped = 0;          // error lines beyond the held ones
    std::vector<std::string> tokens; // heading words kept for the data lines of a table
    int heading_state = 0;       // 0 no heading yet, 1 heading kept, 2 heading renamed
    std::string first_word;      // the label of the current vertical line
};

struct clid_ctx_t {
    uint8_t dic_kind = 1;       // 1 maker's dictionaries, 2 OEM
    uint8_t input_mode = 0;     // 1: the command comes from the command line
    uint8_t run_mode = 0;       // 0 command mode; script mode bits above
    uint8_t active_edition = 1;
    int file_kind = FILE_KIND_SCRIPT;
    uint8_t help_mode = 0;
    struct stat file_stat {};
    int file_pos = 0;           // next byte of the file buffer; 0 = nothing read yet
    int file_count = 0;         // bytes held in the file buffer
    char *file_buf = nullptr;   // the whole open file
    char file_path[CLI_PATHSZ] = {};
    char version_text[256] = {};
    int top_count = 0;
    char *top_words[CLI_MAXARGS] = {};
    cli_inmgr_t in;
    cliconv_tables_t conv;
    cli_argarea_t trn;          // back-end program path and words
    cli_trnproc_t proc;
    cli_outmgr_t out;
    int trans_state = 0;
    std::string env_strings[3];  // what was last put for KLIVC_NO_EXE, KLIVC_CTX_CHK, KLIVC_LOG
    char check_log[256] = {};
    char own_name[256] = {};     // the name the front end was started under
};

int clid_init(clid_ctx_t *ctx);
int clid_getargs(int argc, char **argv, clid_ctx_t *ctx);
void clid_destractor(clid_ctx_t *ctx);
int clix_wrapmain(int argc, char **argv);
