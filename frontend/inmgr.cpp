/*
 * Turns the command line into a list of owned words and reads text files line by line.
 * CliInMgr_ArgsCheck() has to run before CliInMgr_Get(), since it records the login word's
 * position that both list builders test. The first builder moves a leading login behind the
 * command and needs the alias table loaded; when it reports 1, the second copies the words in
 * their given order. Files go through open, read and close, with buffer and position kept in the
 * context, so one context serves one file at a time.
 */
#include "inmgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clid.h"
#include "com.h"
#include "trace.h"

static bool is_login_word(const char *w) {
    return w && (strcmp(w, "-login") == 0 || strcmp(w, "-logins") == 0 || strcmp(w, "-logout") == 0);
}

int CliInMgr_Init(cli_inmgr_t *in) {
    if (!in) return -1;
    *in = cli_inmgr_t{};
    return 0;
}

int CliInMgr_Attach(clid_ctx_t *ctx) { return ctx->run_mode != 0 ? 2 : 0; }

int CliInMgr_ArgsCheck(clid_ctx_t *ctx) {
    CLI_TRACE(TL_IN, "IN.\n");
    if (ctx->top_count < 1) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPT] Invalid option\n");
        return -1;
    }
    // Of the check words "-h", "-login", "-logout", "-logins", "-s", "-u" and
    // "-unit" only the login words set anything here: the last one wins.
    ctx->in.login_index = -1;
    for (int i = 1; i < ctx->top_count; ++i)
        if (is_login_word(ctx->top_words[i])) ctx->in.login_index = i;
    return 0;
}

// Result 1 from the first builder means that it does not apply, not that it failed. A real
// failure, -1, is returned without trying the second.
int CliInMgr_Get(clid_ctx_t *ctx) {
    CLI_TRACE(TL_IN, "IN.\n");
    if (ctx->top_count < 2) {
        CLI_TRACE(TL_ERR, "arrcmd: [EW_INVOPT] Invalid option\n");
        return -1;
    }
    int rc = CliDrvArg_CReapGetArgv(ctx->top_count, ctx->top_words, ctx);
    if (rc == 1) rc = CliDrvArg_CGetArgv(ctx->top_count, ctx->top_words, &ctx->in);
    return rc == 0 ? 0 : -1;
}

int CliInMgr_Detach(clid_ctx_t *) { return 0; }

// Reserves zeroed room for text and its terminator but does not copy it; the caller does that. An
// old word in the slot is freed first, so text must not point into it.
int CliDrvArg_ArgAreaAlloc(const char *text, char **slot) {
    if (!text || !slot) return -1;
    if (*slot) {
        CLI_TRACE(TL_DETAIL, "Warning : argument area already allocate. src = %s\n", text);
        free(*slot);
        *slot = nullptr;
    }
    *slot = static_cast<char *>(calloc(strlen(text) + 1, 1));
    if (!*slot) {
        cli_set_err(errno);
        cli_set_exit(245);
        CLI_TRACE(TL_ERR, "arrcmd: [EW_ENOMEM] Not enough core.\n");
        return -1;
    }
    return 0;
}

void CliDrvArg_AllArgAreaFree(cli_argarea_t *area) {
    // Walks through all slots, not just the first count, because a slot is filled before count is
    // raised. The null pointers keep a later allocation from freeing a word twice.
    for (char *&w : area->words) {
        free(w);
        w = nullptr;
    }
    area->count = 0;
}

namespace {

// Appends a copy of the word to the list.
int add_word(cli_argarea_t *a, const char *w) {
    if (a->count >= 1024) return -1;
    if (CliDrvArg_ArgAreaAlloc(w, &a->words[a->count]) != 0) return -1;
    strcpy(a->words[a->count++], w);
    return 0;
}

}  // namespace

void cli_masked_words(char *out, int outsz, int count, char *const *words) {
    std::string text;
    bool after_logins = false;
    for (int i = 0; i < count; ++i) {
        const char *w = words[i] ? words[i] : "";
        // Stops 64 bytes short of the buffer. With outsz 1024, 950 characters so far and a word of
        // 10 make 1024, so that word and the rest are left out.
        if (static_cast<int>(text.size() + strlen(w) + 64) >= outsz) break;
        // A secret: the word after "-login" and its user name, and every
        // word after "-logins".
        bool secret = after_logins || (i >= 2 && words[i - 2] && strcmp(words[i - 2], "-login") == 0);
        // Set after secret is worked out, so "-logins" itself still appears and hiding starts with
        // the next word. For "-login user1 pw1" the text shows the first two words and drops
        // "pw1".
        if (w && strcmp(w, "-logins") == 0) after_logins = true;
        if (secret) continue;
        text += ' ';
        text += w;
    }
    snprintf(out, outsz, "%s", text.c_str());
}

// Moves a leading login behind the command: "-login user1 pw1 get ldev -x" becomes "get ldev -x
// -login user1 pw1" if "get" and "ldev" form an enabled alias row. Returns 0 when reordered, 1
// when not applicable and -1 on failure.
int CliDrvArg_CReapGetArgv(int argc, char **argv, clid_ctx_t *ctx) {
    CLI_TRACE(TL_IN, "IN.\n");
    cli_inmgr_t *in = &ctx->in;
    CliDrvArg_AllArgAreaFree(in);
    int li = in->login_index;
    if (li != 1 || li >= argc - 1) return 1;
    const cliconv_tables_t &t = ctx->conv;
    for (int j = li + 1; j + 1 < argc; ++j) {
        // The first empty act_name ends the search, so rows must be filled without gaps.
        for (int r = 0; r < CMDALIAS_ROWS && t.cmdalias[r].act_name[0]; ++r) {
            const cmdalias_row_t &row = t.cmdalias[r];
            if (row.disabled || strcmp(argv[j], row.act_name) != 0 || strcmp(argv[j + 1], row.obj_name) != 0)
                continue;
            size_t total = 0;
            constexpr int TOO_LONG = -2;   // not a result code: the words passed the line's length
            auto copy = [&](int k) {
                total += strlen(argv[k]);
                // The sum covers both loops below and counts letters only, not the blanks between
                // words.
                if (total >= static_cast<size_t>(CLI_MAXLINE)) return TOO_LONG;
                return add_word(in, argv[k]);
            };
            for (int k = j; k < argc; ++k)
                if (int rc = copy(k); rc != 0) {
                    if (rc == TOO_LONG) CLI_TRACE(TL_ERR, "arrcmd: [EW_LNGARG] Argument too long\n");
                    return -1;
                }
            // The login part, from li up to the action, goes last. As li is 1, both loops together
            // copy argc - 1 words.
            for (int k = li; k < j; ++k)
                if (int rc = copy(k); rc != 0) {
                    if (rc == TOO_LONG) CLI_TRACE(TL_ERR, "arrcmd: [EW_LNGARG] Argument too long\n");
                    return -1;
                }
            in->count = argc - 1;
            char text[1024];
            cli_masked_words(text, sizeof text, argc - 1, argv + 1);
            CLI_TRACE_NF(TL_PRM, "input prm data(arrcmd org) :%s", text);
            cli_masked_words(text, sizeof text, in->count, in->words);
            CLI_TRACE_NF(TL_PRM, "input prm data(arrcmd reap) :%s", text);
            CLI_TRACE(TL_OUT, "OUT : Reaping  \n");
            return 0;
        }
    }
    CLI_TRACE(TL_OUT, "OUT : Not Reaping \n");
    return 1;
}

// Copies the words from index 1 on in their given order, leaving out the program name. Entries of
// argv must not be null, since their length is taken directly.
int CliDrvArg_CGetArgv(int argc, char **argv, cli_inmgr_t *in) {
    CLI_TRACE(TL_IN, "IN.\n");
    CliDrvArg_AllArgAreaFree(in);
    if (in->login_index == 1 && argc >= 2) {
        // No action or object: the converter finds two empty words.
        if (add_word(in, "") != 0 || add_word(in, "") != 0) return -1;
    }
    size_t total = 0;
    for (int k = 1; k < argc; ++k) {
        total += strlen(argv[k]);
        if (total >= static_cast<size_t>(CLI_MAXLINE)) {
            CLI_TRACE(TL_ERR, "arrcmd: [EW_LNGARG] Argument too long\n");
            return -1;
        }
        if (add_word(in, argv[k]) != 0) return -1;
    }
    char text[1024];
    cli_masked_words(text, sizeof text, in->count, in->words);
    CLI_TRACE_NF(TL_PRM, "input prm data(arrcmd) :%s", text);
    return 0;
}

int CliDrvFile_Open(clid_ctx_t *ctx, int flags, int perm) {
    const char *path = ctx->file_kind != FILE_KIND_SCRIPT ? ctx->file_path : ctx->in.path;
    // The user's file, read: a regular file only, never a FIFO to wait on.
    (void)perm;
    int fd = cli_open_regular(path, flags, true);
    if (fd < 0) {
        cli_set_err(errno);
        cli_set_exit(131);
        return -1;
    }
    if (fstat(fd, &ctx->file_stat) != 0 || !S_ISREG(ctx->file_stat.st_mode)) {
        // fstat() can succeed on something that is no regular file, and errno may then be 0;
        // EINVAL makes sure an error is recorded.
        cli_set_err(errno ? errno : EINVAL);
        cli_set_exit(131);
        close(fd);
        return -1;
    }
    free(ctx->file_buf);
    // An empty file still gets one byte, so that a null pointer can only mean lack of memory.
    ctx->file_buf = static_cast<char *>(malloc(ctx->file_stat.st_size > 0 ? ctx->file_stat.st_size : 1));
    if (!ctx->file_buf) {
        cli_set_err(-1);
        cli_set_exit(245);
        CLI_TRACE(TL_ERR, "arrcmd: [EW_ENOMEM] Not enough core.\n");
        close(fd);
        return -1;
    }
    // Position and count both at 0 tell CliDrvFile_Read() that the file has not been read yet.
    ctx->file_pos = 0;
    ctx->file_count = 0;
    CLI_TRACE(TL_INFO, "file open successful.\n");
    return fd;
}

int Clix_File_Open(clid_ctx_t *ctx) { return CliDrvFile_Open(ctx, O_RDONLY, 0); }

// Returns the length of the line, 0 at the end of the data and -1 for a line too long. dst must
// come in zeroed, as no terminator is written: "ab\r\n" gives "ab" and 2.
int cli_next_line(const char *buf, size_t count, size_t *pos, char *dst) {
    size_t i = 0;
    while (*pos < count) {
        char c = buf[(*pos)++];
        if (c == '\n') {
            // A blank line gives 1 with dst empty, because 0 would end the caller's loop. "\r\n"
            // ends the same way once the "\r" is removed.
            if (i == 0) return 1;
            if (dst[i - 1] == '\r') dst[--i] = '\0';
            return i == 0 ? 1 : static_cast<int>(i);
        }
        // Holds a line to CLI_FILE_LINESZ - 2 characters, a "\r" included, so zeros remain behind
        // the text.
        if (i >= static_cast<size_t>(CLI_FILE_LINESZ - 2)) return -1;
        dst[i++] = c;
    }
    // The data ran out before a line end: the unfinished line is not delivered.
    memset(dst, 0, i);
    return 0;
}

int CliDrvFile_Read(int fd, char *dst, clid_ctx_t *ctx) {
    // The first call fetches the content with a single read(), and later calls only cut lines from
    // the buffer. An empty file is an error here, not an end of data.
    if (ctx->file_pos == 0 && ctx->file_count == 0) {
        ssize_t n = ctx->file_stat.st_size > 0 ? read(fd, ctx->file_buf, ctx->file_stat.st_size) : 0;
        if (n <= 0) {
            cli_set_err(-1);
            CLI_TRACE(TL_ERR, "arrcmd: [EW_SYSERR] System error.\n");
            return -1;
        }
        ctx->file_count = static_cast<int>(n);
    }
    size_t pos = static_cast<size_t>(ctx->file_pos);
    int n = cli_next_line(ctx->file_buf, static_cast<size_t>(ctx->file_count), &pos, dst);
    ctx->file_pos = static_cast<int>(pos);
    CLI_TRACE(TL_OUT, "OUT : length = %d, read size = %d\n", n, ctx->file_count);
    return n;
}

int CliDrvFile_Close(int fd, clid_ctx_t *ctx) {
    // A descriptor of 0 or below counts as no open file and leaves the context alone.
    if (fd <= 0) return 0;
    free(ctx->file_buf);
    ctx->file_buf = nullptr;
    ctx->file_pos = 0;
    ctx->file_count = 0;
    int rc = close(fd);
    if (rc == 0) CLI_TRACE(TL_INFO, "file close successful.\n");
    return rc;
}
