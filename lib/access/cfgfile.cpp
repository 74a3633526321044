// The section dispatcher of the configuration file and the sections that
// concern the instance as a whole.
#include "access/cfgfile.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "access/cfgsect.h"
#include "access/klivmcfg.h"
#include "access/unit.h"
#include "platform/cmddevname.h"
#include "platform/dbgpkg.h"
#include "platform/errrec.h"
#include "platform/instenv.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "platform/svcname.h"

using namespace cfgsect;

namespace {

constexpr int kLineMax = 4095;           // characters of one line, its newline not counted
constexpr int kLineBuf = kLineMax + 4;   // the line, a carriage return, the newline, NUL

// One-line limits of a read (the first data line of the section counts).
int g_mon_lines = 0;
int g_encmode_lines = 0;
int g_cipher_lines = 0;
int g_srvauth_lines = 0;
// These two flags are separate from the status word: a bad line in either section leaves the
// status as it was, so the reader has to ask for them through cfg_enc_cipher_invalid and
// cfg_enc_srvauth_invalid.
int g_cipher_invalid = 0;
int g_srvauth_invalid = 0;
// Per read.
int g_vcmd_lines = 0;
// Slots of the table used so far in the second pass, while g_vcmd_lines is the count from the
// first pass that sizes it.
int g_vcmd_filled = 0;
// Set once a KLIVM_MON line has been accepted in full; while it is false klivmcfgetent fills in
// the default endpoint.
bool g_mon_seen = false;

// The one-line limits and the refusals of the encryption sections.
void reset_line_limits() {
    g_mon_lines = g_encmode_lines = g_cipher_lines = g_srvauth_lines = 0;
    g_cipher_invalid = g_srvauth_invalid = 0;
}

cfg_fntophdr_fn g_fntophdr = fntophdr_cached;

void trace(unsigned level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void trace(unsigned level, const char *fmt, ...) {
    // Leaving early saves the formatting when nobody is tracing. Longer text is cut to the buffer.
    if (!dg_tracing()) return;
    char buf[LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    dg_trace(level, 510, 511, "%s\n", buf);
}

// The section a header line makes current, or 0 for a data line: exactly a
// section word followed by the newline.
int header_code(const char *rest) {
    // Most lines are data: one look at the first character settles them.
    static const auto first = [] {
        std::array<bool, 256> f{};
        for (const Section &s : kSections) f[static_cast<unsigned char>(s.word[0])] = true;
        return f;
    }();
    // The cast matters because a plain char may be negative, which would index outside the table.
    if (!first[static_cast<unsigned char>(rest[0])]) return 0;
    for (const Section &s : kSections) {
        size_t n = strlen(s.word);
        // The match is exact, so a section word followed by a blank or a remark, or one on a last
        // line without a newline, is taken as data of the section before it. Reading rest[n + 1]
        // is sound because it is reached only after a newline was found at rest[n].
        if (strncmp(rest, s.word, n) == 0 && rest[n] == '\n' && rest[n + 1] == 0) return s.code;
    }
    return 0;
}

enum LineRead { LINE_OK, LINE_END, LINE_LONG, LINE_NUL };

// Reads one line of at most kLineMax characters, keeping its newline; a
// carriage return before the newline is dropped as text-mode reading does.
// A longer line is read to its end and reported LINE_LONG, a line holding a
// NUL byte LINE_NUL: neither is taken, nor cut into further lines.
LineRead read_line(FILE *fp, char *buf) {
    int n = 0, c;
    bool nul = false, over = false;
    while ((c = getc_unlocked(fp)) != EOF && c != '\n') {
        if (c == 0) nul = true;
        // One character beyond the limit is kept so that a carriage return there can still be
        // dropped. With 4095 characters and a carriage return, n reaches 4096, falls back to 4095
        // and the line is accepted; with 4096 ordinary characters it stays above the limit. The
        // fullest buffer is 4096 characters, the newline and the NUL, 4098 of its 4099 bytes.
        if (n <= kLineMax)
            buf[n++] = static_cast<char>(c);
        else
            over = true;
    }
    // A last line without a newline is still delivered; the end is reported by the next call,
    // which finds no characters. A read error ends the same way, which is why klivmcfgetent checks
    // feof afterwards.
    if (c == EOF && n == 0) return LINE_END;
    if (c == '\n' && n > 0 && buf[n - 1] == '\r') n--;
    if (n > kLineMax) over = true;
    if (c == '\n') buf[n++] = '\n';
    buf[n] = 0;
    return over ? LINE_LONG : nul ? LINE_NUL : LINE_OK;
}

// ---- KLIVM_MON --------------------------------------------------------------------

void parse_mon(const char *line, int *status) {
    // The line holds an address, a service name and optionally a poll and a timeout value. All of
    // them are checked in local variables first, so a refused line leaves the configuration root
    // untouched.
    cfg_root_t *root = get_cfgroot();
    char addr[kAddrMax + 1], serv[kServMax + 1];
    const char *p = line;
    // Refused lines count too, so a good line after a bad first one is still refused. The first
    // word of the extra line decides only which message is given.
    if (++g_mon_lines > 1) {
        next_word(p, addr, kAddrMax);
        if (cfg_is_reserved(addr))
            refuse(status, CFG_ST_BADLINE, line,
                   "ERROR: A reserved string is used as hostname, or extra character(s) exist(s) behind a "
                   "reserved string.: line %d",
                   line_no());
        else
            refuse(status, CFG_ST_BADLINE, line, "ERROR: Multi KLIVM_MON definitions exist.: line %d", line_no());
        return;
    }
    next_word(p, addr, kAddrMax);
    if (!next_word(p, serv, kServMax)) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: No servicename exists in KLIVM_MON: line %d", line_no());
        return;
    }
    // Each value left out keeps its default: "NONE 31001" gives 1000 and 3000, "NONE 31001 500"
    // gives 500 and 3000.
    long poll = 1000, tmout = 3000;
    if (!at_end(p)) {
        const char *q = skip_white(p), *end;
        poll = cfg_number(q, &end);
        if (end == q || !ends_cleanly(end)) {
            refuse(status, CFG_ST_BADLINE, line, "ERROR: A bad poll-value exists in KLIVM_MON: line %d", line_no());
            return;
        }
        p = end;
        if (!at_end(p)) {
            q = skip_white(p);
            tmout = cfg_number(q, &end);
            if (end == q || !ends_cleanly(end)) {
                refuse(status, CFG_ST_BADLINE, line, "ERROR: A bad timeout-value exists in KLIVM_MON: line %d",
                       line_no());
                return;
            }
        }
    }
    cfg_saddr_t sa;
    if (resolve_addr(addr, serv, true, &sa) != ADDR_OK) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: A wrong ipaddr or servicename line exists in KLIVM_MON: line %d",
               line_no());
        return;
    }
    // Just these two words may stand for the zero address. Any other name that resolves to zero is
    // refused below.
    bool none = strcmp(addr, "NONE") == 0 || strcmp(addr, "NONE6") == 0;
    if (sa.port == 0) {
        refuse_raw(status, CFG_ST_BADLINE, line, "ERROR:klivmcfgcre[Can't set to sin_port from %s]: line %d", serv,
                   line_no());
        return;
    }
    if (!none && addr_is_zero(&sa)) {
        refuse_raw(status, CFG_ST_BADLINE, line, "ERROR:klivmcfgcre[Can't set to %s from %s]: line %d",
                   sa.family == CFG_AF_INET6 ? "sin6_addr" : "sin_addr", addr, line_no());
        return;
    }
    root->mon_addr = sa;
    snprintf(root->mon_ipaddr, sizeof root->mon_ipaddr, "%s", addr);
    snprintf(root->mon_service, sizeof root->mon_service, "%s", serv);
    // cfg_number stops at the limits of int, so the narrowing loses nothing.
    root->poll = static_cast<int32_t>(poll);
    root->tmout = static_cast<int32_t>(tmout);
    g_mon_seen = true;
}

// ---- KLIVM_INSTID -----------------------------------------------------------------

void parse_instid(const char *line, int *status) {
    const char *end;
    long v = cfg_number(line, &end);
    if (end == line || !ends_cleanly(end)) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: A bad interval-value exists in KLIVM_INSTID: line %d", line_no());
        return;
    }
    // The upper limit also keeps the default port in range: 31001 + 2047 is 33048, which fits 16
    // bits.
    if (v < 0 || v > 2047) {
        refuse(status, CFG_ST_BADLINE, line,
               "ERROR: Instance number(inst) must be 0 <= inst <= 2047  in KLIVM_INSTID: line %d", line_no());
        return;
    }
    // There is no one-line limit here, so the last valid line wins. The number is taken in the
    // first pass because the default port is derived from it before the second begins.
    set_cfg_inst_no(static_cast<int>(v));
    trace(5, "[klivmcfginstid] use instance number %d for instance %d.", static_cast<int>(v), get_inst_no());
}

// ---- KLIVM_VCMD --------------------------------------------------------------------

void parse_vcmd(const char *line, int *status) {
    cfg_root_t *root = get_cfgroot();
    char *end;
    // Serial numbers are decimal and do not follow the cfg_number rule: "0x10" reads as 0, because
    // the conversion stops at the x.
    long v = clamp_int(strtol(line, &end, 10));
    if (end == line) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: A bad Serial# value exists in KLIVM_VCMD: line %d", line_no());
        return;
    }
    // The table was sized by the first pass; a line beyond it is refused.
    if (root->vcmd == nullptr || g_vcmd_filled >= root->vcmd_count) {
        refuse(status, CFG_ST_BADLINE, line, "ERROR: Too many KLIVM_VCMD lines exist.: line %d", line_no());
        return;
    }
    // The position of the line is the unit number: the third accepted line fills slot 2.
    root->vcmd[g_vcmd_filled].serial = static_cast<int32_t>(v);
    log_printf("Set Serial# of Unit#(%d) [%d].\n", g_vcmd_filled, static_cast<int>(v));
    g_vcmd_filled++;
}

// ---- KLIVM_CMD ---------------------------------------------------------------------

void parse_cmd(const char *line, int *status) {
    cfg_root_t *root = get_cfgroot();
    // One line describes one unit, and every name on it becomes an entry with the same unit
    // number. The number is taken before the names are checked, so a refused line uses one up as
    // well. After the second pass the counter gives the size of the unit table.
    int uid = root->cmddevs.unitid++;
    const char *p = line;
    char name[kCmdNameMax + 1];
    while (next_word(p, name, kCmdNameMax)) {
        if (cfg_is_reserved(name)) {
            refuse(status, CFG_ST_BADLINE, line,
                   "ERROR: A reserved string is used as CMDDEV name, or extra character(s) exist(s) behind a "
                   "reserved string.: line %d",
                   line_no());
            return;
        }
        const char *file = name;
        // The prefix is 17 characters once the escapes are resolved, 4 for the leading signs and
        // 13 for the word. A name already in this form needs no conversion, and a name the
        // conversion does not know is used as written.
        if (strncmp(name, "\\\\.\\PhysicalDrive", 17) != 0 && g_fntophdr) {
            const char *conv = g_fntophdr(name);
            if (conv) {
                log_printf("converted CMDDEV filename %s to %s\n", name, conv);
                file = conv;
            }
        }
        auto *e = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
        // Entries appended from earlier names of the line stay in the list.
        if (e == nullptr) {
            refuse(status, CFG_ST_NOMEM, line, "ERROR: Not enough memory to read config data: line %d", line_no());
            return;
        }
        e->unitid = uid;
        e->current = 0;
        e->port = 255;
        snprintf(e->devfile, sizeof e->devfile, "%.*s", kDevFileMax, file);
        // The name as configured is kept beside the device file, which may be the converted one.
        snprintf(e->cfgname, sizeof e->cfgname, "%s", name);
        cmddev_append(e);
    }
}

// ---- Encryption sections and command polling -------------------------------------------

void parse_encmode(const char *line, int *status) {
    cfg_root_t *root = get_cfgroot();
    if (++g_encmode_lines > 1) {
        log_printf("klivmcfgencmodef(): ERROR: Invalid encycliption mode\n");
        *status = CFG_ST_BADLINE;
        return;
    }
    // Room for four words although three is the most allowed, so that a fourth is noticed instead
    // of being silently left unread.
    static char words[4][kLongWordMax + 1];
    const char *p = line;
    int n = 0;
    while (n < 4 && next_word(p, words[n], kLongWordMax)) n++;
    if (n != 1 && n != 3) {
        log_printf("klivmcfgencmodef(): ERROR: Invalid encycliption mode\n");
        *status = CFG_ST_BADLINE;
        return;
    }
    // Modes not given stay 0, which is PLAIN: the single word "CIPHER" gives 1, 0, 0.
    int modes[3] = {0, 0, 0};
    bool bad = false;
    // The loop goes on after a bad word so that each one is logged. Nothing is stored unless all
    // the words are valid.
    for (int i = 0; i < n; i++) {
        modes[i] = checkencmode(words[i]);
        if (modes[i] < 0) bad = true;
    }
    if (bad) {
        *status = CFG_ST_BADLINE;
        return;
    }
    for (int i = 0; i < 3; i++) root->enc_mode[i] = static_cast<uint8_t>(modes[i]);
}

// The word of a section that takes one line of one word; false (and the
// section marked invalid) for a second line or a second word.
bool only_word(const char *line, int &lines, int &invalid, char *word) {
    // A second line marks the section invalid, but what the first line stored stays in place.
    if (++lines > 1) {
        invalid = 1;
        return false;
    }
    // Only the presence of a second word matters, not its text, so a short buffer will do.
    char extra[8];
    const char *p = line;
    next_word(p, word, kLongWordMax);
    if (next_word(p, extra, sizeof extra - 1)) {
        invalid = 1;
        return false;
    }
    return true;
}

void parse_cipher(const char *line) {
    static char word[kLongWordMax + 1];
    if (!only_word(line, g_cipher_lines, g_cipher_invalid, word)) return;
    cfg_root_t *root = get_cfgroot();
    // The word is stored without being compared with known cipher names.
    snprintf(root->enc_cipher, sizeof root->enc_cipher, "%s", word);
}

void parse_srvauth(const char *line) {
    static char word[kLongWordMax + 1];
    if (!only_word(line, g_srvauth_lines, g_srvauth_invalid, word)) return;
    cfg_root_t *root = get_cfgroot();
    // The stored value is inverted: 0 means enabled and 1 disabled. The comparison is
    // case-sensitive, and any other word sets the invalid flag and leaves the old value.
    if (strcmp(word, "ENABLE") == 0)
        root->enc_srvauth = 0;
    else if (strcmp(word, "DISABLE") == 0)
        root->enc_srvauth = 1;
    else
        g_srvauth_invalid = 1;
}

void parse_polling(const char *line) {
    cfg_root_t *root = get_cfgroot();
    const char *end;
    long v = cfg_number(line, &end);
    // A value out of range is not an error for the read: 360000 is taken, while 360001 is logged
    // and replaced by 1000. With several lines the last one decides, so a bad line also undoes a
    // good one before it.
    if (v >= 1 && v <= 360000) {
        root->polling_cmd = static_cast<int32_t>(v);
        log_printf("[klivmcfgetent] KLIVM_POLLING_CMD is set to the following value. [%d]\n", root->polling_cmd);
        return;
    }
    char tok[kLongWordMax + 1];
    const char *p = line;
    if (!next_word(p, tok, kLongWordMax)) tok[0] = 0;
    log_printf("[klivmcfgetent] KLIVM_POLLING_CMD is set to the following invalid value. The value is ignored. [%s]\n",
               tok);
    root->polling_cmd = 1000;
}

}  // namespace

// ---- Public ------------------------------------------------------------------------------------

int checkencmode(const char *word) {
    // A section word here usually means that a header was not recognised as one; it ends in the
    // same error as an unknown mode.
    if (!cfg_is_reserved(word)) {
        if (strcmp(word, "PLAIN") == 0) return 0;
        if (strcmp(word, "CIPHER") == 0) return 1;
    }
    log_printf("checkencmode(): ERROR: Invalid encycliption mode\n");
    return -1;
}

int cfg_enc_cipher_invalid() { return g_cipher_invalid; }
int cfg_enc_srvauth_invalid() { return g_srvauth_invalid; }

void cfgfile_reset_counters() {
    reset_line_limits();
    // klivmcfgetent does not do this itself, so without this call a file that has no KLIVM_INSTID
    // keeps the number of an earlier read.
    set_cfg_inst_no(-1);
}

void cfg_set_fntophdr(cfg_fntophdr_fn fn) { g_fntophdr = fn ? fn : fntophdr_cached; }

namespace {

// Reads on to the next data line, counting lines in g_line and following the
// section headers in *sec; its text after leading blanks, nullptr at the end
// of the file (or on a read error). An overlong line or one holding a NUL
// byte is refused.
const char *next_entry(FILE *fp, char *buf, int *sec, int *status) {
    for (;;) {
        LineRead r = read_line(fp, buf);
        if (r == LINE_END) return nullptr;
        // Counted before the line is judged, so that messages carry its own number, and blank
        // lines and remarks count as well.
        cfgsect::next_line();
        if (r == LINE_LONG) {
            refuse(status, CFG_ST_BADLINE, buf, "ERROR: A line longer than %d characters exists: line %d", kLineMax,
                   line_no());
            // Reading goes on after a refusal so that a single run reports further bad lines too.
            continue;
        }
        if (r == LINE_NUL) {
            refuse(status, CFG_ST_BADLINE, buf, "ERROR: A line holding a NUL character exists: line %d", line_no());
            continue;
        }
        // Leading blanks go first, so headers and remarks may be indented. A # later in the line
        // does not start a remark here.
        const char *rest = skip_white(buf);
        if (*rest == 0 || *rest == '#') continue;
        if (int code = header_code(rest)) {
            *sec = code;
            continue;
        }
        // The text lies in the caller's buffer and is overwritten by the next call.
        return rest;
    }
}

}  // namespace

void klivmcfgetent(FILE *fp, int *status) {
    cfg_root_t *root = get_cfgroot();
    // Static, so two reads cannot run at the same time.
    static char buf[kLineBuf];
    *status = CFG_ST_OK;
    cfgsect::reset_line();
    cfgsect::reset_service_names();
    g_vcmd_lines = g_vcmd_filled = 0;
    // "Only the first line" holds within one file: a later read of the same
    // process (a re-read, another instance's file) starts afresh.
    reset_line_limits();
    g_mon_seen = false;
    // Data before the first header is treated as belonging to SEC_INST.
    int sec = SEC_INST;

    // First pass: this instance's endpoint and number; count KLIVM_VCMD lines.
    while (const char *rest = next_entry(fp, buf, &sec, status)) {
        if (sec == SEC_MON) {
            parse_mon(rest, status);
        } else if (sec == SEC_INSTID) {
            parse_instid(rest, status);
        } else if (sec == SEC_VCMD) {
            g_vcmd_lines++;
        }
    }
    // The loop ends both at the end of the file and on a read error, and feof tells them apart.
    // CFG_ST_IO serves when errno holds nothing, so that a failed read never looks like success.
    if (!feof(fp)) {
        int err = errno ? errno : CFG_ST_IO;
        err_set_sys("klivmcfg", __LINE__, "feof", "%s", "klivmcfgetent");
        err_report();
        *status = err;
    }
    // A line refused in the first pass stops the read here, so mistakes in the other sections show
    // up only after these are corrected.
    if (*status != CFG_ST_OK) return;

    if (!g_mon_seen) {
        log_printf("Cannot find KLIVM_MON config data, so that KLIVM set default values.\n");
        // Needs the number from KLIVM_INSTID, wherever that section stands in the file: number 12
        // gives port 31013.
        int port = 31001 + get_cfg_inst_no();
        root->poll = 1000;
        root->tmout = 3000;
        memset(&root->mon_addr, 0, sizeof root->mon_addr);
        root->mon_addr.family = CFG_AF_INET;
        root->mon_addr.port = htons(static_cast<uint16_t>(port));
        snprintf(root->mon_ipaddr, sizeof root->mon_ipaddr, "NONE");
        snprintf(root->mon_service, sizeof root->mon_service, "%d", port);
    }
    trace(5, "[klivmcfgetent] KLIVM_MON set the following values.[%s][%s][%d][%d]", root->mon_ipaddr,
          root->mon_service, root->poll, root->tmout);

    // The table of an earlier read is freed, and pointer and count are cleared together, so a
    // failed allocation below leaves an empty table and not a stale pointer.
    free(root->vcmd);
    root->vcmd = nullptr;
    root->vcmd_count = 0;
    if (g_vcmd_lines != 0) {
        root->vcmd = static_cast<vcmd_ent_t *>(calloc(static_cast<size_t>(g_vcmd_lines), sizeof(vcmd_ent_t)));
        if (root->vcmd == nullptr) {
            log_printf("ERROR: cannot alloc memory :%d\n", errno);
            *status = CFG_ST_NOMEM;
            return;
        }
        // Set only after the allocation succeeded, so the count never describes a missing table.
        root->vcmd_count = g_vcmd_lines;
    }

    root->alt_ldev = 0;
    // The rewind also clears the end-of-file mark, without which the second pass would have
    // nothing to read and the later feof test would mean nothing.
    if (fseek(fp, 0, SEEK_SET) != 0) {
        log_printf("ERROR: cannot seek top of this file %d\n", errno);
        *status = CFG_ST_IO;
        return;
    }
    trace(5, "[klivmcfgetent] fseek(top) OK.");
    // Line numbers and the starting section begin again exactly as in the first pass, so both
    // passes see each line in the same section.
    cfgsect::reset_line();
    sec = SEC_INST;
    devnames_reset();

    // Second pass: everything else.
    while (const char *rest = next_entry(fp, buf, &sec, status)) {
        switch (sec) {
        // Already handled in the first pass. Parsing KLIVM_MON again would raise its line count to
        // 2 and refuse a correct file.
        case SEC_MON:
        case SEC_INSTID:
            break;
        case SEC_DEV: parse_dev(rest, status); break;
        case SEC_INST: parse_inst(rest, status, false); break;
        case SEC_INSTP: parse_inst(rest, status, true); break;
        case SEC_CMD: parse_cmd(rest, status); break;
        case SEC_LDEV: parse_ldev(rest, status); break;
        case SEC_LDEVG: parse_ldevg(rest, status); break;
        case SEC_CTQM: parse_ctqm(rest, status); break;
        case SEC_ALLOW: parse_allow(rest, status); break;
        case SEC_VCMD: parse_vcmd(rest, status); break;
        case SEC_ENC_MODE: parse_encmode(rest, status); break;
        case SEC_ENC_CIPHER: parse_cipher(rest); break;
        case SEC_ENC_SRVAUTH: parse_srvauth(rest); break;
        case SEC_POLLING: parse_polling(rest); break;
        default: break;
        }
    }
    if (!feof(fp)) {
        *status = errno ? errno : CFG_ST_IO;
        return;
    }

    // This has to follow the second pass, since the number of units is final only then. It runs
    // even if that pass refused lines, so an existing table does not mean a good read; the status
    // word decides.
    if (unit_table_create(root->cmddevs.unitid) != 0) {
        log_printf("ERROR: cannot alloc memory :%d\n", errno);
        *status = CFG_ST_NOMEM;
        return;
    }
    trace(5, "[klivmcfgetent] read(conf_file) OK.");
}
