// IPv6 address services and library loading (module sklivdl).
#include "platform/ipv6.h"
#include "platform/byteorder.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errrec.h"
#include "platform/klivdg.h"

// Resolves host names and converts address text, choosing between the system's routines and
// built-in IPv6 code. A probe looks up three symbols in the configured library and keeps only
// whether each was found, in g_slots; the wrappers test those flags and then call the directly
// linked routine. The flags start false, so a probe must run first (ipv6_load, ipv6_load_quiet or
// ipv6_available), or getaddrinfo_compat returns -1 and IPv6 text goes through the built-in code.
// resolve_host tries the IPv4 resolver, then getaddrinfo_compat.
const char IPV6_DEFAULT_LIB[] = "libc.so.6";

namespace {

const char MODULE[] = "sklivdl";

struct slots_t {
    bool gai = false;
    bool pton = false;
    bool ntop = false;
};
slots_t g_slots;
bool g_loaded_once = false;

const char *lib_name() {
    const char *v = std::getenv("IPV6_DLLPATH");
    return (v && *v) ? v : IPV6_DEFAULT_LIB;
}

// IPV6_GET_ADDR: a signed 32-bit decimal number, default 1 (passive).
int addr_flags() {
    const char *v = std::getenv("IPV6_GET_ADDR");
    if (!v || !*v) return 1;
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(v, &end, 10);
    // The whole text must be one number in range, else the default holds: "12x" stops at the x,
    // and 3000000000 fits a 64-bit long but not 32 bits, so both give 1.
    if (errno != 0 || end == v || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return 1;
    return static_cast<int>(n);
}

// With report false only the progress lines are left out; a failed lookup still goes through the
// error record in dl_loadsym.
void probe(bool report) {
    const char *lib = lib_name();
    if (report) {
        log_printf("******** starts Loading library for IPv6 *******\n");
        log_printf_raw("[ AF_INET6 = %d, AI_PASSIVE = %d ]\n", KLIV_AF_INET6, addr_flags());
    }
    g_slots.gai = dl_loadsym(lib, "getaddrinfo") != nullptr;
    if (report) log_printf_raw("getaddrinfo() : %s on %s\n", g_slots.gai ? "Linked" : "Unlinked", lib);
    g_slots.pton = dl_loadsym(lib, "inet_pton") != nullptr;
    if (report) log_printf_raw("inet_pton()   : %s on %s\n", g_slots.pton ? "Linked" : "Unlinked", lib);
    g_slots.ntop = dl_loadsym(lib, "inet_ntop") != nullptr;
    if (report) log_printf_raw("inet_ntop()   : %s on %s\n", g_slots.ntop ? "Linked" : "Unlinked", lib);
    if (report) log_printf("******** finished Loading library **************\n");
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One group of hex digits [b, e): the low 16 bits count. -1 when a character
// is not a hex digit.
long hexgroup(const char *b, const char *e) {
    unsigned long v = 0;
    for (const char *p = b; p < e; p++) {
        int h = hexval(*p);
        if (h < 0) return -1;
        // Masking at every digit keeps the last four, so "12345" gives 0x2345 and no length of
        // text can overflow v.
        v = ((v << 4) | static_cast<unsigned>(h)) & 0xFFFFu;
    }
    return static_cast<long>(v);
}

}  // namespace

// Unknown families pass through unchanged, so a value that is already the socket layer's survives
// a second conversion.
int kliv_af_to_sys(int family) {
    if (family == KLIV_AF_INET) return AF_INET;
    if (family == KLIV_AF_INET6) return AF_INET6;
    return family;
}

int sys_af_to_kliv(int family) {
    if (family == AF_INET) return KLIV_AF_INET;
    if (family == AF_INET6) return KLIV_AF_INET6;
    return family;
}

void *dl_loadsym(const char *lib, const char *sym) {
    void *h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        err_set_sys(MODULE, 349, "#LoadLibrary", "Lib = '%s'", lib);
        err_report_clear();
        return nullptr;
    }
    void *f = dlsym(h, sym);
    if (!f) {
        err_set_sys(MODULE, 357, "#GetProcAddress", "Symbl = '%s'", sym);
        err_report_clear();
        // Gives back the reference this call's dlopen took, since no function pointer into the
        // library leaves here.
        dlclose(h);
        return nullptr;
    }
    return f;  // the library stays loaded
}

// Probes on every call and leaves the once-flag alone, so the first ipv6_load_quiet after it
// probes again.
void ipv6_load() { probe(true); }

void ipv6_load_quiet() {
    if (g_loaded_once) return;
    // Set before the probe, so a library that failed to load is not tried again until ipv6_reset.
    g_loaded_once = true;
    probe(false);
}

int ipv6_available() {
    ipv6_load_quiet();
    // getaddrinfo does not count here: the result can be 1 while getaddrinfo_compat still returns
    // -1.
    return (g_slots.pton && g_slots.ntop) ? 1 : 0;
}

void ipv6_reset() {
    g_slots = slots_t{};
    g_loaded_once = false;
}

void ipv6_set_linked(bool gai, bool pton, bool ntop) {
    g_slots.gai = gai;
    g_slots.pton = pton;
    g_slots.ntop = ntop;
    // Marks the probe as done; otherwise the next ipv6_available would overwrite these slots with
    // real results.
    g_loaded_once = true;
}

int getaddrinfo_compat(const char *node, const char *service, const struct addrinfo *hints,
                       struct addrinfo **res) {
    if (!g_slots.gai) return -1;
    if (!hints) return ::getaddrinfo(node, service, nullptr, res);
    // Works on a copy because the family must change from 23 to AF_INET6 while the caller's hints
    // stay as they are.
    struct addrinfo h = *hints;
    h.ai_family = kliv_af_to_sys(h.ai_family);
    return ::getaddrinfo(node, service, &h, res);
}

// Each colon closes one group, so a text with k colons lacks 7 - k groups, which the first empty
// group supplies. For "fe80::1" (two colons), fe80 fills one group, the empty group adds one zero
// plus five more, making n 7, and the text after the last colon becomes the eighth. Nothing is
// written to out unless the text is accepted.
int ipv6_pton_builtin(const char *text, uint8_t out[16]) {
    if (!text) return 0;
    size_t len = std::strlen(text);
    int colons = 0;
    for (size_t i = 0; i < len; i++)
        if (text[i] == ':') colons++;
    uint16_t g[8] = {};
    int n = 0;       // groups filled
    int added = 0;   // zero groups added to expand "::", over the whole text
    const char *p = text;
    const char *c;
    while ((c = std::strchr(p, ':')) != nullptr) {
        if (c == p) {
            // empty group: a zero group, then the expansion of "::"
            if (n >= 8) return 0;
            g[n++] = 0;
            while (n < 8 && added < 7 - colons) {
                g[n++] = 0;
                added++;
            }
        } else {
            long v = hexgroup(p, c);
            if (v < 0 || n >= 8) return 0;
            g[n++] = static_cast<uint16_t>(v);
        }
        p = c + 1;
    }
    bool ends2 = len >= 2 && text[len - 1] == ':' && text[len - 2] == ':';
    // The loop only takes groups that a colon ends, so the last one is still open here. "1::"
    // leaves n at 7 with no text after it, and its closing "::" stands for the eighth zero group.
    if (n == 7 && *p != '\0') {
        long v = hexgroup(p, text + len);
        if (v < 0) return 0;
        g[n++] = static_cast<uint16_t>(v);
    } else if (n == 7 && ends2) {
        g[n++] = 0;
    } else if (!(n == 8 && *p == '\0' && ends2)) {
        return 0;
    }
    for (int i = 0; i < 8; i++) {
        out[2 * i] = static_cast<uint8_t>(g[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(g[i] & 0xFF);
    }
    return 1;
}

int inet_pton_compat(int family, const char *text, void *out) {
    if (g_slots.pton) return ::inet_pton(kliv_af_to_sys(family), text, out);
    // There is no built-in IPv4 parser, so IPv4 text counts as invalid without the library; any
    // other family is parsed as IPv6.
    if (family == KLIV_AF_INET) return 0;
    uint8_t a[16];
    if (!ipv6_pton_builtin(text, a)) return 0;
    std::memcpy(out, a, 16);
    return 1;
}

void ipv6_ntop_builtin(const uint8_t addr[16], char *buf, size_t size) {
    // Eight groups of four digits, seven colons and the NUL need 40 bytes; a smaller buffer is
    // left untouched, even for a short address.
    if (!buf || size < 40) return;
    char t[64];
    size_t pos = 0;
    bool first_run_done = false;
    int i = 0;
    while (i < 8) {
        unsigned v = bo::get_be16(addr + 2 * i);
        if (v != 0) {
            pos += std::snprintf(t + pos, sizeof t - pos, "%x:", v);
            i++;
            continue;
        }
        // The first run of zero groups is the one shortened, whatever its length; later runs are
        // written out as "0:" each. Every group brings its own colon, so a run after fe80 adds
        // just one more: "fe80:" becomes "fe80::", then "1:" follows.
        int j = i;
        while (j < 8 && addr[2 * j] == 0 && addr[2 * j + 1] == 0) j++;
        int run = j - i;
        if (!first_run_done) {
            if (i == 0)
                pos += std::snprintf(t + pos, sizeof t - pos, "%s", run >= 2 ? "::" : "0:");
            else
                pos += std::snprintf(t + pos, sizeof t - pos, ":");
            first_run_done = true;
        } else {
            for (int k = 0; k < run; k++) pos += std::snprintf(t + pos, sizeof t - pos, "0:");
        }
        i = j;
    }
    // Drops the colon of the last group, turning "fe80::1:" into "fe80::1", but keeps a closing
    // "::", which stands for zero groups.
    if (!(pos >= 2 && t[pos - 1] == ':' && t[pos - 2] == ':') && pos > 0 && t[pos - 1] == ':')
        t[--pos] = '\0';
    std::snprintf(buf, size, "%s", t);
}

void inet_ntop_compat(int family, const void *addr, char *buf, size_t size) {
    if (!addr || !buf) return;
    if (g_slots.ntop) {
        // A text that does not fit leaves the buffer untouched, as the
        // routine itself does; a cut address would name another host.
        char tmp[INET6_ADDRSTRLEN];
        if (::inet_ntop(kliv_af_to_sys(family), addr, tmp, sizeof tmp) && std::strlen(tmp) < size)
            std::memcpy(buf, tmp, std::strlen(tmp) + 1);
        return;
    }
    // Without the library an IPv4 address writes nothing, so the caller's buffer keeps its earlier
    // content.
    if (family == KLIV_AF_INET) return;
    ipv6_ntop_builtin(static_cast<const uint8_t *>(addr), buf, size);
}

// The entry and its address are static: the next call overwrites them, so callers copy what they
// keep and must not resolve from two threads at once. NULL means that neither resolver gave an
// address.
const kliv_hostent_t *resolve_host(const char *name) {
    static uint8_t addr[16];
    static char *addr_list[2];
    static char *aliases[1];
    static char empty_name[1];
    static kliv_hostent_t ent;
    if (!name) return nullptr;
    std::memset(addr, 0, sizeof addr);
    ent = kliv_hostent_t{};
    ent.h_name = empty_name;
    aliases[0] = nullptr;
    ent.h_aliases = aliases;
    addr_list[0] = reinterpret_cast<char *>(addr);
    addr_list[1] = nullptr;
    ent.h_addr_list = addr_list;

    // The IPv4 resolver first.
    struct hostent he, *hp = nullptr;
    char buf[4096];
    int herr = 0;
    if (gethostbyname_r(name, &he, buf, sizeof buf, &hp, &herr) == 0 && hp && hp->h_addr_list &&
        hp->h_addr_list[0]) {
        int fam = sys_af_to_kliv(hp->h_addrtype);
        ent.h_addrtype = static_cast<int16_t>(fam == KLIV_AF_INET6 ? KLIV_AF_INET6 : KLIV_AF_INET);
        int l = hp->h_length;
        if (l < 0) l = 0;
        // addr holds 16 bytes, so the length is clamped before the copy.
        if (l > 16) l = 16;
        ent.h_length = static_cast<int16_t>(l);
        std::memcpy(addr, hp->h_addr_list[0], static_cast<size_t>(l));
        return &ent;
    }

    struct addrinfo hints{};
    hints.ai_flags = addr_flags();
    // A record code on purpose: getaddrinfo_compat translates it to AF_INET6.
    hints.ai_family = KLIV_AF_INET6;
    struct addrinfo *res = nullptr;
    int rc = getaddrinfo_compat(name, nullptr, &hints, &res);
    if (rc != 0 || !res || !res->ai_addr) {
        log_printf("getaddrinfo(EAIerr = %d) : Unable to resolve '%s'\n", rc, name);
        // Only a successful call hands over a list to free; rc is also -1 when getaddrinfo was not
        // linked.
        if (rc == 0 && res) freeaddrinfo(res);
        return nullptr;
    }
    if (res->ai_family == AF_INET6) {
        ent.h_addrtype = KLIV_AF_INET6;
        ent.h_length = 16;
        std::memcpy(addr, &reinterpret_cast<const sockaddr_in6 *>(res->ai_addr)->sin6_addr, 16);
    } else {
        ent.h_addrtype = KLIV_AF_INET;
        ent.h_length = 4;
        std::memcpy(addr, &reinterpret_cast<const sockaddr_in *>(res->ai_addr)->sin_addr, 4);
    }
    // Logs the socket layer's family, not the record's: on Linux an IPv6 result shows 0000000a,
    // while h_addrtype holds 23.
    log_printf("ai_family = %08x\n", static_cast<unsigned>(res->ai_family));
    log_printf("ai_addr->sin_family = %08x\n", static_cast<unsigned>(res->ai_addr->sa_family));
    log_printf("getaddrinfo() : resolved '%s'\n", name);
    freeaddrinfo(res);
    return &ent;
}
