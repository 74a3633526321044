// Shared pieces of the section parsers of the configuration file: the
// section words, the line count, fields, numbers, refusals and addresses.
#include "access/cfgsect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/cfgfile.h"
#include "access/klivmcfg.h"
#include "platform/dbgpkg.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "platform/svcname.h"

using namespace cfgsect;

namespace {

// Never null, because cfg_set_fctbl_source puts the default back for a null argument; fctbl()
// relies on that and calls it untested.
cfg_fctbl_fn g_fctbl = dg_get_fctbl;
int g_line = 0;

// ---- Resolution -------------------------------------------------------------------------

bool service_port(const char *serv, uint16_t *port_net) {
    // A number takes precedence over a service name. 0 means the text has no leading number or a
    // zero one, and only then is the services database asked.
    int v = dec_int(serv);
    if (v != 0) {
        // A number outside 1..65535 names no port (refused like port 0).
        *port_net = v >= 1 && v <= 65535 ? htons(static_cast<uint16_t>(v)) : 0;
        return true;
    }
    return svc_port_of(serv, port_net);
}

// Host name to address through the system's resolver (IPv4 first, then IPv6).
bool resolve_host_addr(const char *name, cfg_saddr_t *out) {
    const kliv_hostent_t *he = resolve_host(name);
    // Only the first address of the list is used, so a host with no address at all counts as
    // unresolved.
    if (he == nullptr || he->h_addr_list == nullptr || he->h_addr_list[0] == nullptr) return false;
    // Any family other than KLIV_AF_INET is taken as IPv6 and 16 bytes are copied. The port is
    // left to the caller.
    if (he->h_addrtype == KLIV_AF_INET) {
        out->family = CFG_AF_INET;
        memcpy(out->addr4, he->h_addr_list[0], 4);
    } else {
        out->family = CFG_AF_INET6;
        memcpy(out->addr6, he->h_addr_list[0], 16);
    }
    return true;
}

}  // namespace

namespace cfgsect {

// Also the list of reserved group names, through cfg_is_reserved(). The header declares the array
// with 15 entries, so a new section has to change both places.
const Section kSections[] = {
    {"KLIVM_MON", SEC_MON},          {"KLIVM_DEV", SEC_DEV},
    {"KLIVM_INST", SEC_INST},        {"KLIVM_CMD", SEC_CMD},
    {"KLIVM_LDEV", SEC_LDEV},        {"KLIVM_INSTP", SEC_INSTP},
    {"KLIVM_CTQM", SEC_CTQM},        {"KLIVM_ALLOW_INST", SEC_ALLOW},
    {"KLIVM_LDEVG", SEC_LDEVG},      {"KLIVM_INSTID", SEC_INSTID},
    {"KLIVM_VCMD", SEC_VCMD},        {"KLIVM_ENC_MODE", SEC_ENC_MODE},
    {"KLIVM_ENC_CIPHER", SEC_ENC_CIPHER}, {"KLIVM_ENC_SERVER_AUTH", SEC_ENC_SRVAUTH},
    {"KLIVM_POLLING_CMD", SEC_POLLING},
};

}  // namespace cfgsect

// ---- Shared pieces -------------------------------------------------------------------------

namespace cfgsect {

int line_no() { return g_line; }
void next_line() { g_line++; }
void reset_line() { g_line = 0; }

// Numbers are 32 bits wide in every field they reach: a wider value stops at
// the limit as a 32-bit conversion does instead of wrapping into a small one.
long clamp_int(long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v; }

// Text without a leading number gives 0, so callers cannot tell it from a written 0. With a 64-bit
// long, "4294967297" gives INT_MAX and not 1.
int dec_int(const char *s) { return static_cast<int>(clamp_int(strtol(s, nullptr, 10))); }

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

const char *skip_white(const char *p) {
    while (*p && is_white(*p)) p++;
    return p;
}

// With max 31, a run of 40 characters yields 31 now and the other 9 on the next call. When no
// field is left, buf is still set to an empty string.
bool next_word(const char *&p, char *buf, size_t max) {
    p = skip_white(p);
    size_t n = 0;
    while (*p && !is_white(*p) && n < max) buf[n++] = *p++;
    buf[n] = 0;
    return n > 0;
}

// Looks ahead without moving the caller's position.
bool at_end(const char *p) { return *skip_white(p) == 0; }
bool ends_cleanly(const char *p) { return *p == 0 || is_white(*p); }

namespace {
void echo(const char *line) {
    size_t n = strlen(line);
    // The line may or may not still carry its newline; exactly one is wanted in the log. Passing
    // it through "%s" keeps percent signs in the file from acting as format codes.
    log_printf("%s%s", line, (n > 0 && line[n - 1] == '\n') ? "" : "\n");
}
}  // namespace

// A message longer than the buffer is cut, not overrun. The status is overwritten each time, so
// after several refusals it holds the last code.
void refuse(int *status, int code, const char *line, const char *fmt, ...) {
    char buf[LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_printf("%s\n", buf);
    echo(line);
    *status = code;
}

void refuse_raw(int *status, int code, const char *line, const char *fmt, ...) {
    char buf[LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Only the message goes out raw; the echoed line still goes through log_printf.
    log_printf_raw("%s\n", buf);
    echo(line);
    *status = code;
}

int resolve_addr(const char *addr, const char *serv, bool allow_none, cfg_saddr_t *out) {
    memset(out, 0, sizeof *out);
    ipv6_load_quiet();
    uint16_t port = 0;
    // The service is looked up first but judged later, so that a bad service beside a dotted
    // address gives ADDR_BAD_DOTTED and beside any other address ADDR_BAD.
    bool serv_ok = service_port(serv, &port);
    struct in_addr a4;
    if (inet_pton(AF_INET, addr, &a4) == 1) {
        if (!serv_ok) return ADDR_BAD_DOTTED;
        out->family = CFG_AF_INET;
        out->port = port;
        memcpy(out->addr4, &a4, 4);
        return ADDR_OK;
    }
    if (!serv_ok) return ADDR_BAD;
    // The address bytes are still zero from the memset at the top, so NONE yields the IPv4 zero
    // address with a real port, and NONE6 the IPv6 one.
    if (allow_none && strcmp(addr, "NONE") == 0) {
        out->family = CFG_AF_INET;
        out->port = port;
        return ADDR_OK;
    }
    if (allow_none && strcmp(addr, "NONE6") == 0) {
        memset(out, 0, sizeof *out);
        out->family = CFG_AF_INET6;
        out->port = port;
        return ADDR_OK;
    }
    cfg_saddr_t r;
    memset(&r, 0, sizeof r);
    // Host names are tried before IPv6 text. The result goes into a local copy, so a failed
    // look-up leaves nothing behind in *out.
    if (resolve_host_addr(addr, &r)) {
        *out = r;
        out->port = port;
        return ADDR_OK;
    }
    uint8_t a6[16];
    if (inet_pton_compat(KLIV_AF_INET6, addr, a6) == 1) {
        out->family = CFG_AF_INET6;
        out->port = port;
        memcpy(out->addr6, a6, 16);
        return ADDR_OK;
    }
    return ADDR_BAD;
}

// Compares only the bytes that the family uses; the port plays no part.
bool addr_is_zero(const cfg_saddr_t *a) {
    static const uint8_t zero[16] = {};
    if (a->family == CFG_AF_INET6) return memcmp(a->addr6, zero, 16) == 0;
    return memcmp(a->addr4, zero, 4) == 0;
}

const char *addr_text(const cfg_saddr_t *a) {
    static char buf[INET6_ADDRSTRLEN + 1];
    // If the conversion fails, the result is an empty string and not the text of an earlier call.
    // The next call overwrites the buffer.
    buf[0] = 0;
    if (a->family == CFG_AF_INET6)
        inet_ntop_compat(KLIV_AF_INET6, a->addr6, buf, sizeof buf);
    else
        inet_ntop(AF_INET, a->addr4, buf, sizeof buf);
    return buf;
}

namespace {
// The services database read once per configuration read, however many
// peers the file names.
svc_name_table g_service_names;
}  // namespace

void reset_service_names() { g_service_names.clear(); }

const char *port_text(uint16_t port_net) {
    static char buf[64];
    // Without a service name the port is printed in host order, so network-order 80 reads "80".
    if (!g_service_names.name_of(port_net, buf, sizeof buf)) snprintf(buf, sizeof buf, "%d", ntohs(port_net));
    return buf;
}

int fctbl() {
    int n = g_fctbl();
    // A negative answer from the source is replaced by table 1, so callers need no error path.
    return n < 0 ? 1 : n;
}

}  // namespace cfgsect

long cfg_number(const char *s, const char **end) {
    // strtol would skip white space and read the following field as this one; stopping here with
    // *end == s reports a missing number instead.
    if (*s == 0 || is_white(*s)) {
        *end = s;
        return 0;
    }
    // Base 0 accepts 0x numbers but would read a leading zero as octal, so a zero followed by a
    // digit forces base 10: "010" gives 10, "-08" gives -8, and "0x10" gives 16.
    int base = 0;
    if ((s[0] == '0' && s[1] >= '0' && s[1] <= '9') ||
        ((s[0] == '+' || s[0] == '-') && s[1] == '0' && s[2] >= '0' && s[2] <= '9'))
        base = 10;
    char *e = nullptr;
    long v = strtol(s, &e, base);
    *end = e;
    // 0 is also a valid value, so callers must compare *end with s to detect a missing number.
    return e == s ? 0 : clamp_int(v);
}

int cfg_is_reserved(const char *word) {
    for (const Section &s : kSections)
        if (strcmp(word, s.word) == 0) return 1;
    return 0;
}

// A null argument restores the default source.
void cfg_set_fctbl_source(cfg_fctbl_fn fn) { g_fctbl = fn ? fn : dg_get_fctbl; }
