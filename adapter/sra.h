// The replication adapter aksra20: one XML request of a site-recovery host
// per run, answered by running the suite's programs and reading their
// tables (docs/adapter.md). This header holds what every file of the
// adapter shares: the request record with its lists, the discovery records,
// the operation result word and its merge rule, the run's context, the log,
// the line splitter, the command runner, the program paths and the response
// writer. Its response codes are sracodes.h, the tables it reads
// sratables.h.
//
// The adapter links the platform layer alone (the child runner, the time
// text and the environment setter of platform/hostutil.h, the result codes'
// names of platform/excodes.h); nothing of the manager or of the command
// libraries.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/hostutil.h"
#include "sracodes.h"

// ---- Lists -----------------------------------------------------------------

// A doubly linked list of elements of type T, each of which begins with its
// links (T *next, *prev). A list owns its elements, and they are made and
// freed one way: sra_append makes an element (malloc, in its empty state) at
// the end of a list, sra_list_free frees a list's elements (free) with the
// lists they hold. An element lives in one list and nowhere else.
template <class T>
struct sra_list_t {
    T *first = nullptr;
    T *last = nullptr;
    bool empty() const { return first == nullptr; }

    struct iterator {
        T *e;
        T *operator*() const { return e; }
        iterator &operator++() {
            e = e->next;
            return *this;
        }
        bool operator!=(const iterator &o) const { return e != o.e; }
    };
    iterator begin() const { return {first}; }
    iterator end() const { return {nullptr}; }
};

// A new element at the end of list, in its empty state: its texts empty, its
// numbers 0, its lists empty. Null when memory is exhausted (errno set).
template <class T>
T *sra_append(sra_list_t<T> &list);
// Frees the elements of list with the lists they hold; the list is empty.
template <class T>
void sra_list_free(sra_list_t<T> &list);

// ---- The request record and its elements --------------------------------------

constexpr int SRA_TEXT = 1040;   // every text field of the request: at most 1039 characters
constexpr int SRA_KEYLEN = 64;   // a device key: at most 63 characters
// The entries of one request (its connections, groups and devices together)
// that the reader makes: as many as an array has LDEV numbers. A request
// with more is answered SRA_RC_REQ_NOMEM before anything runs; at the bound
// its records take about 140 MB (groups), 150 MB (devices) or 275 MB
// (connections).
constexpr int SRA_MAX_ENTRIES = 65536;

// Command codes (the request's Name).
enum : int32_t {
    SRA_CMD_UNKNOWN = 0,
    SRA_QUERY_INFO = 1,
    SRA_QUERY_CAPABILITIES = 2,
    SRA_QUERY_CONN_PARAMS = 3,
    SRA_QUERY_ERROR_DEFS = 4,
    SRA_DISCOVER_ARRAYS = 11,
    SRA_DISCOVER_DEVICES = 12,
    SRA_CHECK_TEST_FAILOVER_START = 13,
    SRA_CHECK_FAILOVER = 14,
    SRA_FAILOVER = 15,
    SRA_TEST_FAILOVER_START = 16,
    SRA_TEST_FAILOVER_STOP = 17,
    SRA_SYNC_ONCE = 18,
    SRA_QUERY_SYNC_STATUS = 19,
    SRA_REVERSE_REPLICATION = 20,
    SRA_RESTORE_REPLICATION = 21,
    SRA_PREPARE_FAILOVER = 22,
};
// The lists a request carried (group_kind, device_kind; 0 none).
enum : int32_t {
    SRA_TARGET_GROUPS = 5,
    SRA_TARGET_DEVICES = 6,
    SRA_CONSISTENCY_GROUPS = 7,
    SRA_SOURCE_DEVICES = 8,   // SourceDevices or Devices
};
// The code of a command name (compared exactly); 0 when unknown.
int32_t sra_command_code(const char *name);

struct sra_dev_t;

struct sra_conn_t {
    sra_conn_t *next, *prev;
    char id[SRA_TEXT];
    char address[SRA_TEXT];
    char username[SRA_TEXT];
    char password[SRA_TEXT];
};

struct sra_group_t {
    sra_group_t *next, *prev;
    char key[SRA_TEXT];
    char sync_id[SRA_TEXT];
    int32_t isolation;      // 1: isolationRequired or syncSource given as "true"
    sra_list_t<sra_dev_t> devices;  // filled by the operations
    int32_t progress;       // the group's synchronisation progress
    int32_t result;         // the group's operation result word
};

struct sra_dev_t {
    sra_dev_t *next, *prev;
    char key[SRA_KEYLEN];   // the LDEV number as decimal text (the lunkey)
    char sync_id[SRA_TEXT];
    int32_t isolation;
    // Filled by the operations.
    char group[SRA_TEXT];   // configuration group of the device
    int32_t ldev;           // -1 for "-"
    int32_t ctg;            // -1 for "-"
    int32_t lu;
    int32_t progress;       // percent
    char wwn[40];           // 32 hexadecimal characters when valid
    char vol_attr[16];      // "P-VOL", "S-VOL", "SMPL"
    char status[16];        // "PAIR", "COPY", "PSUS", "SSWS" ...
    char fence[16];         // "NEVER", "STATUS", "DATA", "ASYNC" ...
    char copy_mode[8];
    int32_t stretched;      // 0 none, 1 stretched, 2 stretched with a blocked side
    int32_t result;         // the device's operation result word
};

// Discovery records. Their texts are words of the programs' tables, kept
// whole (a word has at most SRA_MAXLINE characters).
constexpr int SRA_WORD = 2048;

struct sra_peer_t {
    sra_peer_t *next, *prev;
    int32_t serial;
    int32_t stretched;      // 1 once any pair with this peer is of the stretched kind
};

struct sra_array_t {
    sra_array_t *next, *prev;
    int32_t serial;
    char micro[SRA_WORD];        // the Micro_ver of the unit listing
    char raid_type[SRA_WORD];    // empty until a volume of a group names the array
    char mgr_version[SRA_WORD];  // the KLIVM_ver of the unit listing
    sra_list_t<sra_peer_t> peers;
};

struct sra_vol_t {
    sra_vol_t *next, *prev;
    char group[SRA_WORD];
    char name[SRA_WORD];
    char status[SRA_WORD];
    int32_t serial;
    int32_t ldev;
    int32_t ctg;            // -1 for "-"
    int32_t lu;             // -1 for "-"
    char wwn[SRA_WORD];     // 32 hexadecimal characters expected
    int32_t peer_serial;    // -1 for "-"
    int32_t peer_ldev;      // -1 for "-"
    sra_list_t<sra_vol_t> snapshots;  // the local-copy S-VOLs found for it
    int32_t stretched;      // 0 ordinary, 1 stretched and writable, 2 stretched and blocked
};

struct sra_cfg_group_t {
    sra_cfg_group_t *next, *prev;
    char name[SRA_WORD];
    char raid_type[SRA_WORD];
    sra_list_t<sra_vol_t> pvols, svols;
    int32_t stretched;        // that of the last volume filed into the group
};

// The request record: one per run, zero-filled before use.
struct sra_req_t {
    int32_t cmd;
    char name[SRA_TEXT];
    char output_file[SRA_TEXT];
    char status_file[SRA_TEXT];
    char log_directory[SRA_TEXT];
    char log_level[SRA_TEXT];
    char array_id[SRA_TEXT];
    char peer_array_id[SRA_TEXT];
    char conn_id[SRA_TEXT], conn_address[SRA_TEXT], conn_username[SRA_TEXT], conn_password[SRA_TEXT];
    sra_list_t<sra_conn_t> conns;
    int32_t group_kind;       // SRA_TARGET_GROUPS, SRA_CONSISTENCY_GROUPS, 0 none
    sra_list_t<sra_group_t> groups;
    int32_t device_kind;      // SRA_TARGET_DEVICES, SRA_SOURCE_DEVICES, 0 none
    sra_list_t<sra_dev_t> devices;
    char cur_key[SRA_TEXT];
    char cur_sync_id[SRA_TEXT];
    int32_t cur_flag;
    char split_replication[SRA_TEXT];
    sra_list_t<sra_cfg_group_t> cfg_groups;
    sra_list_t<sra_array_t> arrays;
    sra_list_t<sra_vol_t> solo_pvols, solo_svols;
    uint8_t ldev_seen[8192];  // one bit per LDEV number 0..65535
    uint32_t timeout;         // seconds for asynchronous waits; 60 when nothing sets it
    uint32_t test_mu;         // MU# of the local-copy pairs of test failover
};

// A new zero-filled record (its lists empty), on the heap: it lives for the run.
sra_req_t *sra_req_new();
// Frees a record of sra_req_new with every list it holds.
void sra_req_free(sra_req_t *req);

// ---- The operation result word ----------------------------------------------------

// Bits 0-7: the exit status of the first suite program that failed; above
// them the conditions. sra_errcode (sracodes.h) turns a word into an
// error-table code.
enum : int32_t {
    OPR_EXIT = 0xff,
    OPR_SMPL = 0x100,        // the volume is SMPL                          SRA_RC_SMPL
    OPR_PVOL = 0x200,        // a target or snapshot volume is a P-VOL      SRA_RC_PVOL
    OPR_SVOL = 0x400,        // a source volume is not a P-VOL              SRA_RC_SVOL
    OPR_STATE = 0x1000,      // pair state not allowed for the operation    SRA_RC_STATE
    OPR_NO_WWN = 0x20000,    // no 32-character LUN WWN                     SRA_RC_NO_WWN
    OPR_FORMAT = 0x40000,    // no usable display line, skipped, unknown    SRA_RC_FORMAT
    OPR_NOMEM = 0x100000,    // memory exhausted                            SRA_RC_NOMEM
    OPR_POPEN = 0x200000,    // a program could not be started piped        SRA_RC_POPEN
    OPR_SYSTEM = 0x400000,   // a program could not be started              SRA_RC_SYSTEM
    OPR_BAD_ID = 0x1000000,  // array ID not positive, or unknown sync ID   SRA_RC_BAD_ID
};

// The merge rule: acc takes acc | word only while acc's low eight bits are
// 0, so that the first exit status stands.
inline void sra_merge(int32_t *acc, int32_t word) {
    if ((*acc & OPR_EXIT) == 0) *acc |= word;
}

// ---- The run's context ---------------------------------------------------------------

// Log classes (the level a message needs).
enum : int32_t { SRA_ERR = 1, SRA_WARN = 2, SRA_INFO = 3, SRA_VERB = 4, SRA_DEBUG = 10 };

// How the response reaches its file (sra_ctx_t::out_how).
enum class sra_out_t { RENAME, IN_PLACE, HELD };

// What a run keeps beside its request: its log and log level, its response
// stream and the settings of its environment and options. command_main
// makes one and hands it to every routine that logs, writes a response, or
// depends on a setting; nothing of it lives anywhere else.
struct sra_ctx_t {
    int32_t loglevel = SRA_ERR;  // 0 quiet, 1 error (start), 2 warning, 3 info, 4 verbose, 10 debug
    FILE *log = stderr;          // the log stream: standard error unless a log file was opened
    FILE *out = stdout;          // the response stream: standard output until the response file opens
    bool split = false;          // SplitReplication is exactly "true"
    bool qv = false;             // AKSRA_QV is set: the OEM edition's texts
    bool use_hostlog = false;    // sralog=use_hostlog was given
    bool hostlog_tried = false;  // the log file of LogDirectory was tried once
    bool hostlog_refused = false;  // ... and the rule of a given path refused it (1307)
    // The response to a file: gathered in memory (out_buf, out_len of the
    // memory stream cx.out), written beside its name once complete and put
    // in its place. out_dir is the file's folder, held open from the start,
    // out_name its name there, out_shown the path as the request gave it.
    // out_keep: the new file takes the owner and mode (out_uid, out_gid,
    // out_mode) of the file that was there at the start.
    // out_how: RENAME, the usual way; IN_PLACE, a file the adapter may
    // write in a folder it may not, emptied at the start and written through
    // out_fd; HELD, a FIFO or device that no other user could have put there,
    // written through out_fd.
    int out_dir = -1;
    int out_fd = -1;
    sra_out_t out_how = sra_out_t::RENAME;
    std::string out_name, out_shown;
    bool out_keep = false;
    uid_t out_uid = 0;
    gid_t out_gid = 0;
    mode_t out_mode = 0;
    char *out_buf = nullptr;
    size_t out_len = 0;
};

// Sets the log level from a word: 1 first; empty leaves 1; quiet 0, error 1,
// warning 2, info 3, verbose and trivia 4, debug 10; otherwise a decimal
// number (no number: 0).
void set_log_level(sra_ctx_t &cx, const char *word);

// A log line of class cls: "[AKSRA20][<time>]: " and the formatted message
// (which starts with its routine's tag), then a line feed.
void sra_logf(const sra_ctx_t &cx, int32_t cls, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A failed system call, class error: "[AKSRA20][<time>]: [<object>]: <call> : <error text>".
void sra_logsys(const sra_ctx_t &cx, const char *object, const char *call, int err);

// Opens path for appending as the log, under the rule of a given path
// (platform/pathtrust.h); with dup_stderr it also becomes descriptor 2 (the
// children's standard error). 1 opened; 0 it could not be opened (the log
// stays where it is); -1 the rule refused it (a link of another user, a
// FIFO or device, a folder another user controls). Either failure is
// logged where the log stays.
int sra_open_log(sra_ctx_t &cx, const char *path, bool dup_stderr);

// The response file. The response is gathered in memory and, once
// complete, written to a file beside the one it names,
// "<name>.aksra20.<pid>.XXXXXX", which then takes that file's place (the
// name confirmed to be that very file after the rename), so that an
// orchestrator never reads a part of one. Opening it, before anything runs,
// removes the answer of an earlier run under the name (a run killed later
// leaves no answer to be taken for its own) and what earlier runs left
// beside it (a run holds its file locked while it writes it; what no run
// holds is left over). The path goes through the rule of a given path
// (platform/pathtrust.h): no link of another user on the way, a folder of
// the adapter's user or root that no other user may write unless it is
// sticky. A file the adapter may write in a folder it may not write is
// emptied at the start and written where it lies; a FIFO or device that no
// other user could have put there is written as it is. The stream (for
// cx.out), or null (logged) when the name is refused or cannot be written.
FILE *sra_open_response(sra_ctx_t &cx, const char *path);
// Removes the answer of an earlier run under path (a regular file, under
// the same rule), or empties it where the adapter may write the file but
// not its folder; a refusal is logged.
void sra_drop_response(const sra_ctx_t &cx, const char *path);
// Closes cx.out and puts the complete response in its place; false (logged)
// when it could not: nothing is then under the name (an emptied file, where
// it is written in place).
bool sra_close_response(sra_ctx_t &cx);

// ---- The line splitter ----------------------------------------------------------------

constexpr int SRA_MAXWORDS = 100;
constexpr int SRA_LINE = 2048;
constexpr int SRA_MAXLINE = 2046;   // characters of one line

struct sra_words_t {
    int count;                      // the words, the tag included
    char *word[SRA_MAXWORDS];
    char buf[SRA_LINE + 8];
    const char *tag;
};

// A source of characters: the next one (0..255) or -1 at the end.
struct sra_src_t {
    int (*get)(void *ctx);
    void *ctx;
    static constexpr int NONE_PENDING = 0x100;   // no character read ahead (a character is 0..255)
    int pending = NONE_PENDING;   // a character read ahead (the first of the next line)
};
sra_src_t sra_src_file(FILE *fp);

// Reads one line into wl (word 0 the tag): words split at blanks, tabs,
// carriage returns, double quotes, '<' and '>'; a line of at most 2046
// characters, cut right after the first character of its 99th word (the
// rest is the next line). Null at the end of input; the words of a last line
// without a line feed are not returned.
sra_words_t *read_line_words(sra_src_t &src, const char *tag, sra_words_t *wl);

// Decimal conversion of a word as the adapter reads table columns: leading
// digits (optional sign), 0 when there are none.
int32_t sra_atoi(const char *s);

// ---- Running the suite's programs ---------------------------------------------------------

// The ten programs of $KLIVM_ROOT/KLIVM/etc.
enum sra_prog_t {
    PRG_ARRQUERY, PRG_VPSHOW, PRG_KLIVTAKEOVER, PRG_VPSPLIT, PRG_VPRESYNC,
    PRG_KLIVMSTART, PRG_KLIVMSHUTDOWN, PRG_ARRCFG, PRG_VPSYNCWAIT, PRG_ARRGUARDSET, PRG_COUNT
};
// Builds the program paths (once, at start): $KLIVMROOT/KLIVM/etc/<name>
// when KLIVMROOT is set, else $KLIVM_ROOT/KLIVM/etc/<name>.
void suite_cmd_path();
const std::string &sra_prog_path(sra_prog_t p);

// One command line: the program and its words. Where the system's own
// form redirects a stream to the null device ("2>NUL", "1>NUL"), the flags
// say so; an empty word is no argument. A secret is never a word: it goes in
// `input`, the child's standard input (else /dev/null), which no other
// user can read and no log shows.
struct sra_cmd_t {
    sra_prog_t prog;
    std::vector<std::string> args;
    bool err_null = false;    // "2>NUL"
    bool out_null = false;    // "1>NUL"
    std::string input;
    // The command line as logged: path and words joined by blanks, then
    // "2>/dev/null" and "1>/dev/null" where the streams are discarded.
    std::string text() const;
};
// The standard-error discard of the piped and plain runs: on below the
// debug level.
bool sra_err_null(const sra_ctx_t &cx);

// Command lines without their empty words. A display: piped, standard error
// to /dev/null below debug level.
sra_cmd_t sra_display_cmd(const sra_ctx_t &cx, sra_prog_t prog, const std::vector<std::string> &args);
// An action: standard output to /dev/null, standard error the adapter's.
sra_cmd_t sra_action_cmd(sra_prog_t prog, const std::vector<std::string> &args);

// Runs the command (input: cmd.input, else /dev/null) and returns its exit
// status (128 + the signal that ended it); OPR_SYSTEM when it could not be
// started (the line logged with "system()" and the error text). The copies
// of cmd.input the runner made are wiped.
int32_t run_system(const sra_ctx_t &cx, const sra_cmd_t &cmd);

// A command whose standard output is read line by line.
struct sra_pipe_t;
// Starts it (input /dev/null): null when it could not be started (the line
// is logged with "popen" and the error text; the caller merges OPR_POPEN).
sra_pipe_t *sra_popen(const sra_ctx_t &cx, const sra_cmd_t &cmd);
// Its next line as words (word 0 the tag); null at the end.
sra_words_t *sra_pread(sra_pipe_t *p, const char *tag, sra_words_t *wl);
// Waits for it and frees it: its exit status.
int32_t sra_pclose(sra_pipe_t *p);

// ---- Small shared texts --------------------------------------------------------------------

// "60:06:..." from 32 characters: 16 pairs, each followed by ':', letters
// upper case, the last colon dropped (a static buffer).
const char *wwn_text(const char *text);
// The time of every "latest" recovery point.
const char *rp_default_time();

// ---- The response writer (sraxml.cpp) ---------------------------------------------------------

// Escapes a value for the response, so that the document is well formed
// whatever the value holds: '&', '<', '>' (and '"' in an attribute) as
// entities; valid UTF-8 as it stands; a character XML does not allow (a
// control character, U+FFFE, U+FFFF) as '.'; a byte that begins no UTF-8
// character as the Latin-1 character of that number in UTF-8 (0xE9 becomes
// "é"), '.' for those of Latin-1's control range 0x80..0x9F.
std::string xml_esc(const char *s, bool attr = false);
inline std::string xml_esc(const std::string &s, bool attr = false) { return xml_esc(s.c_str(), attr); }

// An attribute of an element: its name and its value (a text or a number).
struct sra_attr_t {
    const char *name;
    std::string value;
    sra_attr_t(const char *n, const char *v) : name(n), value(v) {}
    sra_attr_t(const char *n, const std::string &v) : name(n), value(v) {}
    sra_attr_t(const char *n, int32_t v) : name(n), value(std::to_string(v)) {}
};
using sra_attrs_t = std::vector<sra_attr_t>;

// One response on a stream, an element a line: each line indented by two
// blanks a level, the Response element's children one level in. The writer
// escapes every name, text and attribute value it is given (xml_esc).
class sra_xml_t {
  public:
    explicit sra_xml_t(FILE *out) : out_(out) {}
    // The declaration and the Response start tag; the Response end tag and
    // the flush of the stream.
    void begin();
    void end();
    // <name a="v" ...>: what follows stands one level deeper, up to close(),
    // which writes the end tag of the innermost element still open (nothing
    // when none is).
    void open(const char *name, const sra_attrs_t &attrs = {});
    void close();
    // <name>value</name>.
    void text(const char *name, const std::string &value);
    // <name a="v" ... /> and, tight, <name a="v" .../>: the two forms of an
    // empty element these responses use.
    void empty(const char *name, const sra_attrs_t &attrs = {});
    void empty_tight(const char *name, const sra_attrs_t &attrs = {});
    // The level of what follows, for a part that stands at a fixed level
    // wherever it is written; the former level.
    int set_level(int level);

  private:
    void start_tag(const char *name, const sra_attrs_t &attrs, const char *end);
    FILE *out_;
    int level_ = 0;
    std::vector<std::string> open_;
};

// The <Identity> element of a device: its WWN as wwn_text shows it.
void xml_identity(sra_xml_t &x, const char *wwn);
// A <RecoveryPoint> element: the id, the name and the default time.
void xml_recovery_point(sra_xml_t &x, const char *id, const char *name);
// The namespace of the Response element (the build's AKSRA_RESPONSE_NS).
const char *sra_response_ns();

// ---- The adapter's routines ---------------------------------------------------------------------

// The main (sramain.cpp).
int command_main(int argc, char **argv);
void sra_usage(const char *prog);

// The request reader (srareader.cpp): reads the request from src into req.
// Returns 0, or the run's error code (SRA_RC_REQ_NOMEM, SRA_RC_REQ_LENGTH).
// prompt: a line whose first word is "quit_XML" outside the Command element
// ends the reading.
int32_t sra_read_request(sra_ctx_t &cx, sra_src_t &src, const char *tag, sra_req_t *req, bool prompt);
// Decodes the entity references of a value in place (the five named ones,
// &#N; and &#xH; of printable ASCII); others stay as they stand.
void sra_decode_entities(char *s);

// The instance connection (sraconn.cpp).
int32_t conn_chk_XML(sra_ctx_t &cx, sra_req_t *req, int auto_flag, int32_t *inst, int32_t *first_mark,
                     int32_t *second_inst);
int32_t klivmconn_exe(const sra_ctx_t &cx, const char *address, int auto_flag, int32_t *inst, int32_t *first_mark,
                      int32_t *second_inst);
void klivmstdn_exe(const sra_ctx_t &cx, int32_t first_mark, int32_t second_inst);
// The end of every run: the error response of a non-zero code, the response
// file put in its place, what the run started stopped; exit status 0, or 1
// when the response could not reach its file (1307 on standard output).
[[noreturn]] void exit_main(sra_ctx_t &cx, int32_t code, int32_t first_mark, int32_t second_inst);

// The fixed responses (srafixed.cpp).
int32_t sra_query_info(const sra_ctx_t &cx, sra_req_t *req);
int32_t sra_query_capabilities(const sra_ctx_t &cx, sra_req_t *req);
int32_t sra_query_conn_params(const sra_ctx_t &cx, sra_req_t *req);
int32_t sra_query_error_defs(const sra_ctx_t &cx, sra_req_t *req);

// Array and device discovery (sradisc.cpp).
int32_t arrquery_l_exe(const sra_ctx_t &cx, sra_list_t<sra_array_t> *arrays);
int32_t arrquery_g_exe(const sra_ctx_t &cx, sra_list_t<sra_cfg_group_t> *groups);
int32_t entq_peers(const sra_ctx_t &cx, sra_list_t<sra_array_t> *arrays, int32_t serial, const char *raid_type,
                   int32_t peer, int32_t stretched);
int32_t disarray_exe(const sra_ctx_t &cx, sra_req_t *req);
void remap_loopback_ids(sra_req_t *req, int32_t id, int local);
int32_t put_arrays_xml(const sra_ctx_t &cx, sra_req_t *req);
int32_t disdev_exe(const sra_ctx_t &cx, sra_req_t *req);
int32_t ent_snap_exe(const sra_ctx_t &cx, sra_list_t<sra_vol_t> *vols, uint32_t mu);
int32_t disdev_snap_exe(const sra_ctx_t &cx, sra_req_t *req);
int32_t disdev_snap_ctg_exe(const sra_ctx_t &cx, sra_req_t *req);
int32_t put_source_devices_xml(sra_xml_t &x, sra_list_t<sra_vol_t> *vols, int in_group);
int32_t put_target_devices_xml(const sra_ctx_t &cx, sra_xml_t &x, sra_list_t<sra_vol_t> *vols, int in_group);
int32_t put_replicated_devices_xml(const sra_ctx_t &cx, sra_req_t *req);

// The group and device operations (sraops.h; srasync.cpp, srachk.cpp,
// srafov.cpp, srarvs.cpp, sraresult.cpp):
// the dispatcher and the writers of their result responses.
int32_t fov_group_exe(const sra_ctx_t &cx, sra_req_t *req);
int32_t put_target_results_xml(const sra_ctx_t &cx, sra_req_t *req);
int32_t put_sync_results_xml(const sra_ctx_t &cx, sra_req_t *req);
int32_t put_device_results_xml(const sra_ctx_t &cx, sra_req_t *req, const char *element);

// The version and build texts of the usage and the verbose dump.
extern const char *const SRA_VERSION;   // "02.05.00"
extern const char *const SRA_BUILD;     // "Linux/x64"
