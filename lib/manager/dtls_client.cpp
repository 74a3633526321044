// DTLS client: which peers are IP command devices, the session for a peer,
// one datagram written or read through it, error counts and the tear-down
// when the carrying socket closes.
#include "manager/dtls_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "access/klivmcfgrd.h"
#include "access/unit.h"
#include "manager/ipcmd.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "platform/udpep.h"

namespace {

constexpr int64_t SESSION_MAX_IDLE = 3600;   // seconds without use before a new handshake
constexpr int READ_TRIES = 50;

// The channel is meant for one thread; the endpoint may still call from its
// receiver and from the main loop, so every entry point takes this lock.
std::recursive_mutex g_mx;

#define TRC(lvl, ...)                                                          \
    do {                                                                       \
        if (dg_tracing()) dg_trace(lvl, TRC_CAT_COMMON, TRC_END, __VA_ARGS__); \
    } while (0)

bool starts_with(const char *s, const char *p) { return strncmp(s, p, strlen(p)) == 0; }

int cmddev_count() { return get_cfgroot()->cmddev_count; }

// The port of the socket (host order), -1 when it has none.
int sock_port(int sock) {
    sockaddr_storage ss{};
    socklen_t sl = sizeof ss;
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&ss), &sl) != 0) return -1;
    cfg_saddr_t a{};
    if (rep_from_sockaddr(&ss, sl, &a) != 0) return -1;
    return rep_port(&a);
}

// The library, loaded again when the channel was closed before.
bool library_ready() {
    if (openssl_dll_loaded()) return true;
    return openssl_dll() == 0;
}

// The port of a service word in the services database (network order), -1
// when it names none. Each word is looked up once: the comparison runs on
// every datagram, once per IP command device listed before the matching one.
int service_port(const char *text) {
    static std::unordered_map<std::string, int> known;
    std::lock_guard<std::recursive_mutex> lk(g_mx);
    auto it = known.find(text);
    if (it != known.end()) return it->second;
    servent se{}, *res = nullptr;
    char buf[1024];
    int port = -1;
    if (getservbyname_r(text, nullptr, &se, buf, sizeof buf, &res) == 0 && res) port = (uint16_t)res->s_port;
    if (known.size() >= 4096) known.clear();   // the configuration lists far fewer
    known.emplace(text, port);
    return port;
}

int is_ipcmd_locked(const cfg_saddr_t *addr) {
    if (!addr) {
        log_printf("[dtls_client][is_ipcmd_inklivmcmd] ERROR : Internal error occurred.\n");
        return -1;
    }
    cfg_root_t *root = get_cfgroot();
    if (root->cmddev_count == 0 || addr->family == 0) return 0;
    int n = 0;
    for (cmddev_ent_t *e = root->cmddevs.next; e && e != &root->cmddevs && n < root->cmddev_count; e = e->next, n++) {
        int r = ipcmdcmp(e, addr);
        if (r == 0) return 1;
        if (r < 0) return -1;
    }
    return 0;
}

// The endpoint's secure layer.
int op_is_ipcmd(const cfg_saddr_t *addr) { return is_ipcmd_inklivmcmd(addr); }
int op_send(int fd, const void *msg, int len, const cfg_saddr_t *to) {
    int r = dtls_send(fd, msg, len, to, dtls_addrlen(to));
    return r >= 1 ? r : (r == 0 ? -1 : r);
}
int op_recv(int fd, void *buf, int size, const cfg_saddr_t *from) {
    return dtls_recv(fd, buf, size, from, dtls_addrlen(from));
}
void op_close(int fd) { dtls_close(fd); }
const rep_secure_ops_t OPS = {op_is_ipcmd, op_send, op_recv, op_close};

void op_report_error(const cfg_saddr_t *addr, int addrlen) { report_error(addr, (uint32_t)addrlen); }

}  // namespace

int is_ipcmd_inklivmcmd(const cfg_saddr_t *addr) {
    std::lock_guard<std::recursive_mutex> lk(g_mx);
    return is_ipcmd_locked(addr);
}

int ipcmdcmp(const cmddev_ent_t *ent, const cfg_saddr_t *addr) {
    if (!ent || !addr) {
        log_printf("[dtls_client][ipcmdcmp] ERROR : Internal error occurred.\n");
        return -1;
    }
    const char *name = ent->devfile;
    if (!starts_with(name, "\\\\.\\IPCMD-") && !starts_with(name, "IPCMD-")) return 1;
    char copy[CFG_DEVFILE_LEN + 1];
    size_t len = strnlen(name, CFG_DEVFILE_LEN);
    memcpy(copy, name, len);
    copy[len] = '\0';
    char *d1 = strchr(copy, '-');
    char *d2 = d1 ? strchr(d1 + 1, '-') : nullptr;
    if (!d1 || !d2) return -1;
    *d2 = 0;
    const char *addr_text = d1 + 1;
    char *port_text = d2 + 1;
    // A unit suffix ("-<unit>") names a unit behind the same address and
    // port: its traffic is encrypted like the rest of that device's.
    if (char *d3 = strchr(port_text, '-')) *d3 = 0;
    int r = ipaddrcmp(addr_text, addr);
    return r != 0 ? r : portcmp(port_text, addr);
}

int ipaddrcmp(const char *text, const cfg_saddr_t *addr) {
    if (!text || !addr) {
        log_printf("[dtls_client][ipaddrcmp] ERROR : Internal error occurred.\n");
        return -1;
    }
    // A dotted IPv4 address (the only form inet_pton takes: four numbers
    // without leading zeros) is the bytes it spells and resolves to itself.
    in_addr lit{};
    const bool dotted_text = inet_pton(AF_INET, text, &lit) == 1;
    if (addr->family == CFG_AF_INET) {
        if (dotted_text) return memcmp(&lit, addr->addr4, 4) == 0 ? 0 : 1;
    } else {
        uint8_t a6[16];
        if (inet_pton_compat(KLIV_AF_INET6, text, a6) == 1 && memcmp(a6, addr->addr6, 16) == 0) return 0;
        if (dotted_text) return 1;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    if (addr->family == CFG_AF_INET) inet_ntop(AF_INET, addr->addr4, dotted, sizeof dotted);
    const kliv_hostent_t *h = resolve_host(text);
    if (!h || !h->h_addr_list || !h->h_addr_list[0]) return 1;
    if (h->h_addrtype == KLIV_AF_INET) {
        if (addr->family != CFG_AF_INET) return 1;
        char ans[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, h->h_addr_list[0], ans, sizeof ans);
        return strcmp(ans, dotted) == 0 ? 0 : 1;
    }
    int n = h->h_length < 0 ? 0 : (h->h_length > 16 ? 16 : h->h_length);
    return addr->family != CFG_AF_INET && memcmp(h->h_addr_list[0], addr->addr6, (size_t)n) == 0 ? 0 : 1;
}

int portcmp(const char *text, const cfg_saddr_t *addr) {
    if (!text || !addr) {
        log_printf("[dtls_client][portcmp] ERROR : Internal error occurred.\n");
        return -1;
    }
    // The port in decimal as it is written (no sign, no leading zero).
    const bool digits = text[0] >= '0' && text[0] <= '9' && (text[0] != '0' || text[1] == '\0');
    if (digits) {
        long v = 0;
        const char *p = text;
        while (*p >= '0' && *p <= '9' && v <= 65535) v = v * 10 + (*p++ - '0');
        if (*p == '\0' && v == ntohs(addr->port)) return 0;
    }
    int port = service_port(text);
    return port >= 0 && (uint16_t)port == addr->port ? 0 : 1;
}

dtls_session_t *prepare_session(int sock, const cfg_saddr_t *addr, uint32_t addrlen) {
    std::lock_guard<std::recursive_mutex> lk(g_mx);
    if (sock < 0 || !addr) {
        log_printf("[dtls_client][prepare_session] ERROR : Internal error occurred.\n");
        return nullptr;
    }
    if (!library_ready()) {
        log_printf("[dtls_client][prepare_session] ERROR : New session create failed.\n");
        return nullptr;
    }
    dtls_session_t *s = session_search(addr, addrlen);
    if (s && dtls_now() - s->lastuse > SESSION_MAX_IDLE) {
        TRC(4, "[dtls_client][prepare_session] Session time over. Session refresh(session timeout self check).\n");
        session_delete(s, 1);
        TRC(4, "[dtls_client][prepare_session] Session deleted.\n");
        s = nullptr;
    } else if (s && s->errcnt > 1) {
        TRC(4, "[dtls_client][prepare_session] Session error count over (%d). Session refresh.\n", s->errcnt);
        session_delete(s, 1);
        TRC(4, "[dtls_client][prepare_session] Session deleted.\n");
        s = nullptr;
    } else if (s && s->sock != sock) {
        // The socket the session rode on is gone; its replacement needs a new handshake.
        session_delete(s, 1);
        s = nullptr;
    }
    if (!s) {
        s = session_create(sock, addr, addrlen);
        if (!s) {
            log_printf("[dtls_client][prepare_session] ERROR : New session create failed.\n");
            return nullptr;
        }
        session_append(s);
        TRC(4, "[dtls_client][prepare_session] New session created.\n");
        return s;
    }
    if (cmddev_count() > 1 && dtls_sock_connect(sock, s->peer, s->addrlen) != 0) {
        log_printf("[dtls_client][dtls_send] ERROR : Connect failed.\n");
        session_delete(s, 1);
        return nullptr;
    }
    return s;
}

int dtls_send(int sock, const void *data, int len, const cfg_saddr_t *addr, uint32_t addrlen) {
    std::lock_guard<std::recursive_mutex> lk(g_mx);
    TRC(5, "[dtls_client][dtls_send] START\n");
    if (sock < 0 || !data || !addr) {
        log_printf("[dtls_client][dtls_send] ERROR : Internal error occurred.\n");
        return -1;
    }
    dtls_session_t *s = prepare_session(sock, addr, addrlen);
    if (!s) return -1;
    // A datagram socket nearly always has room: the write is tried at once
    // and waits for room only when it found none.
    int r = ossl_fp().f_SSL_write(s->ssl, data, len);
    if (r < 1 && ossl_fp().f_SSL_get_error(s->ssl, r) == OSSL_ERROR_WANT_WRITE) {
        dtls_wait(sock, false, DTLS_WAIT_MS);
        r = ossl_fp().f_SSL_write(s->ssl, data, len);
    }
    if (r < 1) {
        log_printf("[dtls_client][dtls_send] ERROR : SSL_write failed. ret1(%d) ret2(%d)\n", r,
                   ossl_fp().f_SSL_get_error(s->ssl, r));
    } else {
        s->lastuse = dtls_now();
    }
    TRC(5, "[dtls_client][dtls_send] END rc = (%d)\n", r);
    return r;
}

int dtls_recv(int sock, void *buf, int size, const cfg_saddr_t *addr, uint32_t addrlen) {
    std::lock_guard<std::recursive_mutex> lk(g_mx);
    TRC(5, "[dtls_client][dtls_recv] START\n");
    if (sock < 0 || !buf || !addr) {
        log_printf("[dtls_client][dtls_recv] ERROR : Internal error occurred.\n");
        return -1;
    }
    dtls_session_t *s = prepare_session(sock, addr, addrlen);
    if (!s) return -1;
    // The caller reads once the socket is readable: the record is taken at
    // once, and only a read that finds none waits (and then READ_TRIES more).
    int retry = -1;
    for (;;) {
        int r = ossl_fp().f_SSL_read(s->ssl, buf, size);
        if (r > 0) {
            s->lastuse = dtls_now();
            s->errcnt = 0;
            TRC(5, "[dtls_client][dtls_recv] END rc = (%d)\n", r);
            return r;
        }
        int e = ossl_fp().f_SSL_get_error(s->ssl, r);
        if (e == OSSL_ERROR_WANT_READ) {
            if (++retry > READ_TRIES) {
                session_delete(s, 1);
                log_printf("[dtls_client][dtls_recv] ERROR : SSL_read retry max over.\n");
                return r;
            }
            dtls_wait(sock, true, DTLS_WAIT_MS);
            continue;
        }
        session_delete(s, 1);
        log_printf("[dtls_client][dtls_recv] ERROR : SSL_read failed. ret1(%d) ret2(%d)\n", r, e);
        return r;
    }
}

int report_error(const cfg_saddr_t *addr, uint32_t addrlen) {
    std::lock_guard<std::recursive_mutex> lk(g_mx);
    if (get_enc_mode() != 1 || !addr || is_ipcmd_locked(addr) == 0) return 0;
    dtls_session_t *s = session_search(addr, addrlen);
    if (s) {
        s->errcnt++;
        TRC(4, "[session][report_error] target->errcnt = (%d)\n", s->errcnt);
    }
    return 0;
}

int dtls_close(int sock) {
    std::lock_guard<std::recursive_mutex> lk(g_mx);
    dtls_sock_forget();   // the descriptor may come back for another socket
    if (get_enc_mode() != 1) {
        TRC(4, "[dtls_client][dtls_close] SKIP : Not enc mode.\n");
        return 0;
    }
    cm_rep_t *oob = ipsc_client_rep();
    if (!oob) {
        // No session can ride on a socket without the client endpoint.
        session_delete_all();
        ssl_close();
        openssl_dll_free();
        return 0;
    }
    // The client endpoint's socket: the one bound to its own port (its
    // record has already let go of the descriptor when it closes).
    if (oob->fd.load() == sock || (sock >= 0 && sock_port(sock) == rep_port(&oob->own))) {
        if (openssl_dll_loaded()) {
            session_delete_all();
            ssl_close();
        }
        openssl_dll_free();
        return 0;
    }
    TRC(4, "[dtls_client][dtls_close] SKIP : Not out-of-band socket.\n");
    return 0;
}

void dtls_install() {
    scmc_set_secure(&OPS);
    ipsc_set_report_error(op_report_error);
    klivmcfgrd_set_ssl_loader(openssl_dll);
}
