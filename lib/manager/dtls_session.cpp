// DTLS context and sessions: the context with its cipher list and trusted
// authorities, a session's DTLS object on the caller's socket, the handshake,
// the peer certificate's log and validity check, the session list, shutdown
// and deletion.
#include "manager/dtls_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "access/unit.h"
#include "platform/clock.h"
#include "platform/evtlog.h"
#include "platform/klivdg.h"
#include "platform/sklivfl.h"
#include "platform/udpep.h"

// Keeps one DTLS client context and a linked list of sessions, each tying a peer address to a DTLS
// object on a UDP socket owned by the caller. session_create builds the context on first need,
// fills a record, runs the handshake and checks the certificate; session_append then lists the
// record so session_search can find it by address. Peers may share one socket, so
// dtls_sock_connect points it at the right peer before traffic and remembers the last one.
// session_delete says goodbye to the peer, unlinks and frees. The list, the context and the
// remembered connection have no lock here: the entry points in dtls_client.cpp hold theirs around
// these calls.
const char DTLS_DEFAULT_CIPHERS[] =
    "DHE+AESGCM:RSA+AESGCM:DHE+CAMELLIA:DHE+AES:RSA+CAMELLIA:RSA+AES:!DSS:!PSK:!SRP:@STRENGTH";
// Used only when server authentication is on and KLIVM_ENC_CA_ROOT is unset; osd_rootpath turns it
// into the path that is opened.
const char DTLS_DEFAULT_CA_FILE[] = "\\KLIVM\\usr\\auth\\klivm.pem";
namespace {
// Never offered, whatever a list allows: suites without server
// authentication and suites without encryption.
const char DTLS_NEVER[] = ":!aNULL:!eNULL";
}  // namespace

namespace {

constexpr size_t SHOW_MAX = 1023;   // longest path text written to a line

// Shared by all sessions. Null means ssl_init has to build it; a failed setup puts it back to
// null.
ossl_ssl_ctx *g_sslctx = nullptr;
// Oldest session first. The head's prev and the last record's next are null.
dtls_session_t *g_head = nullptr;
// Null selects the wall clock in dtls_now.
std::atomic<dtls_clock_fn> g_clock{nullptr};

// The arguments are evaluated only while tracing is on, so they must have no side effects the code
// relies on.
#define TRC(lvl, ...)                                                          \
    do {                                                                       \
        if (dg_tracing()) dg_trace(lvl, TRC_CAT_COMMON, TRC_END, __VA_ARGS__); \
    } while (0)

// The setting is inverted: 0 means the server is checked. Any other value skips both loading the
// authorities and testing the certificate.
bool srvauth_on() { return get_enc_srvauth() == 0; }

// The socket address of an image of addrlen bytes; its length, 0 when unusable.
unsigned to_sockaddr(const void *peer, uint32_t addrlen, sockaddr_storage *ss) {
    // Starts zeroed because the image may be shorter than the structure: with addrlen 16 only the
    // first 16 bytes are copied and the rest stays 0. A longer image is cut to the structure's
    // size.
    cfg_saddr_t a{};
    memcpy(&a, peer, addrlen < sizeof a ? addrlen : sizeof a);
    return rep_to_sockaddr(&a, ss);
}

void set_recv_timeout(ossl_bio *bio) {
    // The second field counts microseconds and must stay below 1000000, so DTLS_WAIT_MS has to be
    // less than 1000.
    timeval tv{0, DTLS_WAIT_MS * 1000};
    ossl_fp().f_BIO_ctrl(bio, OSSL_BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &tv);
}

// A certificate time printed through a memory BIO, at most DTLS_CERT_TEXT_MAX
// characters.
void time_text(const ossl_asn1_time *t, char *out) {
    // The caller's buffer needs DTLS_CERT_TEXT_MAX + 1 bytes. It holds an empty text on every
    // failure path, so it can be printed without a check.
    out[0] = 0;
    ossl_bio *mem = ossl_fp().f_BIO_new(ossl_fp().f_BIO_s_mem());
    if (!mem) return;
    if (t && ossl_fp().f_ASN1_TIME_print(mem, t) > 0) {
        char *data = nullptr;
        // The call returns the length and points data at the BIO's own memory. That text has no
        // terminator and goes away with the BIO, hence the copy before the free.
        long n = ossl_fp().f_BIO_ctrl(mem, OSSL_BIO_CTRL_INFO, 0, &data);
        if (n > DTLS_CERT_TEXT_MAX) n = DTLS_CERT_TEXT_MAX;
        if (data && n > 0) {
            memcpy(out, data, (size_t)n);
            out[n] = 0;
        }
    }
    ossl_fp().f_BIO_free(mem);
}

// For records that were never appended: it neither unlinks nor tells the peer. A listed session
// must go through session_delete, or its neighbours would keep pointers to freed memory.
void release(dtls_session_t *s) {
    if (s->ssl) {
        ossl_fp().f_SSL_free(s->ssl);   // frees its BIO
        TRC(4, "[session_create][session] Session Free !!!\n");
    }
    free(s);
}

}  // namespace

// The sizes of sockaddr_in and sockaddr_in6; every family but IPv4 counts as 28. The length is
// part of a session's key, so callers must derive it the same way each time.
uint32_t dtls_addrlen(const cfg_saddr_t *a) { return a->family == CFG_AF_INET ? 16u : 28u; }

void dtls_set_clock(dtls_clock_fn fn) { g_clock.store(fn); }

// Whole seconds, and a replacement clock must count in seconds too, because prepare_session
// compares the difference with an idle limit in seconds. The pointer is loaded once, so the
// function tested is the one called.
int64_t dtls_now() {
    dtls_clock_fn fn = g_clock.load();
    return fn ? fn() : clk_wall_ms() / 1000;
}

dtls_session_t *session_head() { return g_head; }
int ssl_ctx_exists() { return g_sslctx != nullptr; }

namespace {
// The socket dtls_sock_connect connected last and the address it gave it.
struct Connected {
    // -1 means nothing is remembered.
    int sock = -1;
    unsigned len = 0;
    sockaddr_storage ss{};
} g_connected;
}  // namespace

int dtls_sock_connect(int sock, const void *peer, uint32_t addrlen) {
    sockaddr_storage ss{};
    unsigned sl = to_sockaddr(peer, addrlen, &ss);
    if (sl == 0) return -1;
    // Same socket and same address: the system call is saved. The address was zeroed before it was
    // filled, so bytes nobody set do not upset the comparison.
    if (g_connected.sock == sock && g_connected.len == sl && memcmp(&g_connected.ss, &ss, sl) == 0) return 0;
    // Forgotten before the attempt, so a failed connect cannot leave an entry that a later call
    // would take for a valid connection.
    g_connected.sock = -1;
    if (connect(sock, reinterpret_cast<sockaddr *>(&ss), sl) != 0) return -1;
    g_connected.sock = sock;
    g_connected.len = sl;
    g_connected.ss = ss;
    return 0;
}

// Needed when a descriptor closes: a new socket with the same number would otherwise match the
// entry and never be connected.
void dtls_sock_forget() { g_connected.sock = -1; }

// The result of the poll is dropped on purpose: after data, timeout or error alike, the caller
// tries its DTLS call again and learns the state from that.
void dtls_wait(int sock, bool readable, int ms) {
    pollfd p{sock, (short)(readable ? POLLIN : POLLOUT), 0};
    (void)clk_poll(&p, 1, ms);
}

// Does nothing when the context exists, so session_create can call it each time. The steps after
// the context's creation run only while rc is 0, and the first failure decides the code returned.
int ssl_init() {
    if (g_sslctx) return 0;
    TRC(5, "[session][ssl_init] START\n");
    int rc = 0;
    g_sslctx = ossl_fp().f_SSL_CTX_new(ossl_fp().f_DTLS_client_method());
    if (!g_sslctx) {
        log_printf("[session][ssl_init] ERROR : SSL conntext create(DTLS) failed.\n");
        TRC(5, "[session][ssl_init] END rc = (%d)\n", -1);
        return -1;
    }
    const char *cipher = get_enc_cipher();
    if (!cipher || !*cipher) cipher = DTLS_DEFAULT_CIPHERS;
    // Whatever the list allows, no suite without server authentication (a
    // peer that shows no certificate could be anyone) and none without
    // encryption (its datagrams would travel in the clear).
    std::string list = std::string(cipher) + DTLS_NEVER;
    // In an OpenSSL list "!" removes suites for good, so the appended part wins over anything
    // before it. The call fails when no usable suite is left.
    if (ossl_fp().f_SSL_CTX_set_cipher_list(g_sslctx, list.c_str()) != 1) {
        log_printf("[session][ssl_init] ERROR : Invalid cipher suite. (%s)\n", cipher);
        rc = SSL_INIT_CIPHERS;
    }
    // A datagram must be read whole, since what a short read leaves behind is lost; read-ahead
    // makes the library fetch more than the record header.
    if (rc == 0) ossl_fp().f_SSL_CTX_ctrl(g_sslctx, OSSL_CTRL_SET_READ_AHEAD, 1, nullptr);
    if (rc == 0 && srvauth_on()) {
        const char *env = getenv("KLIVM_ENC_CA_ROOT");
        if (env && strlen(env) > (size_t)OSSL_PATH_MAX) {
            log_printf("[session][ssl_init] ERROR : CA file path too long.\n");
            rc = SSL_INIT_CA_PATH;
        } else {
            // The variable wins whenever it is set; the default serves only when it is unset. A
            // path over SHOW_MAX is still loaded, just not traced.
            const char *path = env ? env : osd_rootpath(DTLS_DEFAULT_CA_FILE);
            if (path && strlen(path) <= SHOW_MAX) TRC(4, "[session][ssl_init] ENC_CA_ROOT (%s)\n", path);
            if (!path || ossl_fp().f_SSL_CTX_load_verify_locations(g_sslctx, path, nullptr) != 1) {
                log_printf("[session][ssl_init] ERROR : SSL_CTX_load_verify_locations() failed.\n");
                log_printf("[session][ssl_init] ERROR : Invalid CA file.\n");
                rc = SSL_INIT_CA_FILE;
            }
        }
    }
    // A context that could not be set up is not kept: the next session
    // attempt starts over.
    if (rc != 0) ssl_close();
    TRC(5, "[session][ssl_init] END rc = (%d)\n", rc);
    return rc;
}

// Fills a raw record; the context must exist. On failure the record may already own a DTLS object,
// which the caller has to release.
int session_setdata(int sock, const void *peer, uint32_t addrlen, dtls_session_t *s) {
    if (!s || !peer || addrlen > DTLS_ADDR_MAX) {
        log_printf("[session][session_setdata] ERROR : Internal error occurred.\n");
        return -1;
    }
    // Wipes the pointers as well, so a record that still owns a DTLS object must not be passed in.
    memset(s, 0, sizeof *s);
    memcpy(s->peer, peer, addrlen);
    s->addrlen = addrlen;
    s->sock = sock;
    s->lastuse = dtls_now();
    s->ssl = ossl_fp().f_SSL_new(g_sslctx);
    if (!s->ssl) {
        log_printf("[session][session_setdata] ERROR : SSL_new() failed.\n");
        return SESSION_NO_SSL;
    }
    int fl = fcntl(sock, F_GETFL);
    // With a non-blocking socket the DTLS calls return "want read" or "want write" instead of
    // hanging, and the retry loops do the waiting through dtls_wait.
    if (fl < 0 || fcntl(sock, F_SETFL, fl | O_NONBLOCK) < 0) {
        log_printf("[session][session_setdata] ERROR : ioctlsocket() failed.\n");
        return SESSION_NO_NONBLOCK;
    }
    // The socket stays the caller's: freeing the session must not close it, as other sessions may
    // use it.
    s->bio = ossl_fp().f_BIO_new_dgram(sock, OSSL_BIO_NOCLOSE);
    if (!s->bio) {
        log_printf("[session][session_setdata] ERROR : BIO_new_dgram() failed.\n");
        return SESSION_NO_BIO;
    }
    set_recv_timeout(s->bio);
    sockaddr_storage ss{};
    to_sockaddr(s->peer, addrlen, &ss);
    // Tells the BIO that the socket is connected to this peer, so it writes without naming an
    // address. That is why dtls_sock_connect has to run before traffic.
    ossl_fp().f_BIO_ctrl(s->bio, OSSL_BIO_CTRL_DGRAM_SET_CONNECTED, 0, &ss);
    // One BIO serves both directions and now belongs to the DTLS object, which frees it once.
    ossl_fp().f_SSL_set_bio(s->ssl, s->bio, s->bio);
    return 0;
}

// Returns a session that is connected and checked but not yet listed; the caller owns it until
// session_append. Null on any failure, with nothing left allocated for the session.
dtls_session_t *session_create(int sock, const void *peer, uint32_t addrlen) {
    TRC(5, "[session][session_create] START\n");
    if (!peer) {
        log_printf("[session][session create] ERROR : Internal error occurred.\n");
        return nullptr;
    }
    if (ssl_init() != 0) {
        log_printf("[session][session create] ERROR : ssl_init() failed.\n");
        return nullptr;
    }
    auto *s = static_cast<dtls_session_t *>(calloc(1, sizeof(dtls_session_t)));
    if (!s) {
        log_printf("[session][session create] ERROR : malloc() failed.\n");
        return nullptr;
    }
    if (session_setdata(sock, peer, addrlen, s) != 0) {
        log_printf("[session][session create] ERROR : session_setdata() failed.\n");
        release(s);   // with its DTLS object when that was made
        return nullptr;
    }
    // Entropy: poll the system, then feed two random bytes at a time until the
    // generator is content.
    ossl_fp().f_RAND_poll();
    while (ossl_fp().f_RAND_status() == 0) {
        uint8_t b[2] = {};
        // A short or interrupted read feeds nothing and the loop tries again.
        if (getrandom(b, sizeof b, 0) != (ssize_t)sizeof b) continue;
        ossl_fp().f_RAND_seed(b, sizeof b);
    }
    if (dtls_connect(sock, s) != 0) {
        release(s);
        return nullptr;
    }
    // Runs before the checks below, so the details of a certificate that is then refused are still
    // in the trace.
    certinfo_log(s);
    if (srvauth_on()) {
        // The verify result is 0 also when the server sent no certificate.
        ossl_x509 *cert = ossl_fp().f_SSL_get_peer_certificate(s->ssl);
        if (!cert) {
            log_printf("[session][session_create] ERROR : The server sent no certificate.\n");
            release(s);
            return nullptr;
        }
        // The lookup handed out a reference that must be given back; only the certificate's
        // presence mattered.
        ossl_fp().f_X509_free(cert);
        // ssl_init sets no verify mode, and an OpenSSL client then finishes the handshake even
        // with a bad chain. The refusal therefore has to happen here.
        long vr = ossl_fp().f_SSL_get_verify_result(s->ssl);
        if (vr != 0) {
            log_printf("[session][session_create] ERROR : Certificate verification failed. rc = (%ld)\n", vr);
            release(s);
            return nullptr;
        }
        TRC(4, "[session][session_create] Certificate verification OK. rc = (%ld)\n", vr);
    }
    TRC(5, "[session][session_create] END\n");
    return s;
}

// Repeats the handshake step until it succeeds, fails for good or DTLS_CONNECT_TRIES is used up.
// The session remains the caller's in each case.
int dtls_connect(int sock, dtls_session_t *s) {
    if (sock < 0 || !s) {
        log_printf("[dtls_client][dtls_connect] ERROR : Internal error occurred.\n");
        return -1;
    }
    for (int i = 0; i < DTLS_CONNECT_TRIES; i++) {
        // Counting from 0, this drops the current thread's library error state before the 25th and
        // the 50th attempt.
        if (i == 24 || i == 49) ossl_fp().f_ERR_remove_thread_state(nullptr);
        // Costs a system call only in the first round as a rule; later rounds find the address
        // remembered.
        if (dtls_sock_connect(sock, s->peer, s->addrlen) != 0) {
            log_printf("[dtls_client][dtls_connect] ERROR : Connect failed.\n");
            return -1;
        }
        int r = ossl_fp().f_SSL_connect(s->ssl);
        if (r == 1) {
            TRC(4, "[dtls_client][dtls_connect] SSL_connect OK.\n");
            return 0;
        }
        // Saved at once, because the library calls below may change errno before it is logged.
        int e0 = errno;
        ossl_bio *rb = ossl_fp().f_SSL_get_rbio(s->ssl);
        if (rb) set_recv_timeout(rb);
        int e = ossl_fp().f_SSL_get_error(s->ssl, r);
        if (e == OSSL_ERROR_WANT_READ) {
            TRC(4, "[dtls_client][dtls_connect] SSL_connect returned SSL_ERROR_WANT_READ. Retry.\n");
            dtls_wait(sock, true, DTLS_WAIT_MS);
        } else if (e == OSSL_ERROR_WANT_WRITE) {
            TRC(4, "[dtls_client][dtls_connect] SSL_connect returned SSL_ERROR_WANT_WRITE. Retry.\n");
            dtls_wait(sock, false, DTLS_WAIT_MS);
        } else {
            log_printf("[dtls_client][dtls_connect] ERROR : SSL_connect failed. ret1(%d) ret2(%d) errno(%d)\n", r, e, e0);
            return -1;
        }
    }
    log_printf("[dtls_client][dtls_connect] ERROR : SSL_connect max retry over.\n");
    return -1;
}

// Reports only: a certificate outside its dates is logged here, while session_create decides
// whether the session lives. The date check runs with tracing off too.
void certinfo_log(dtls_session_t *s) {
    if (!s || !s->ssl) return;
    if (dg_tracing()) {
        const ossl_cipher *c = ossl_fp().f_SSL_get_current_cipher(s->ssl);
        const char *cv = c ? ossl_fp().f_SSL_CIPHER_get_version(c) : nullptr;
        const char *sv = ossl_fp().f_SSL_get_version(s->ssl);
        const char *cn = c ? ossl_fp().f_SSL_CIPHER_get_name(c) : nullptr;
        TRC(4, "[session][certinfo_log] ---- SSL protocol used : %s\n", cv ? cv : "");
        TRC(4, "[session][certinfo_log] ---- SSL-Session protocol : %s\n", sv ? sv : "");
        TRC(4, "[session][certinfo_log] ---- Cipher : %s\n", cn ? cn : "");
    }
    ossl_x509 *cert = ossl_fp().f_SSL_get_peer_certificate(s->ssl);
    if (!cert) return;
    const ossl_asn1_time *nb = ossl_fp().f_X509_getm_notBefore(cert);
    const ossl_asn1_time *na = ossl_fp().f_X509_getm_notAfter(cert);
    if (dg_tracing()) {
        char subj[512] = {}, iss[512] = {};
        ossl_fp().f_X509_NAME_oneline(ossl_fp().f_X509_get_subject_name(cert), subj, sizeof subj);
        ossl_fp().f_X509_NAME_oneline(ossl_fp().f_X509_get_issuer_name(cert), iss, sizeof iss);
        TRC(4, "[session][certinfo_log] ---- X509_Subject:%s\n", subj);
        TRC(4, "[session][certinfo_log] ---- X509_Issuer :%s\n", iss);
        char t[DTLS_CERT_TEXT_MAX + 1];
        time_text(nb, t);
        TRC(4, "[session][certinfo_log] ---- Effective beginning time limit : %s\n", t);
        time_text(na, t);
        TRC(4, "[session][certinfo_log] ---- Effective end time limit       : %s\n", t);
    }
    // The comparison is positive for a time still ahead, negative for one gone by and 0 on error,
    // so an unreadable date logs nothing here.
    if (nb && ossl_fp().f_X509_cmp_current_time(nb) > 0) {
        log_printf("[session][certinfo_log] Error : Until effective beginning time limit.\n");
        evlog_report(EVL_WARNING, "[session][certinfo_log] Until effective beginning time limit.");
    }
    if (na && ossl_fp().f_X509_cmp_current_time(na) < 0) {
        log_printf("[session][certinfo_log] Error : Over effective end time limit.\n");
        evlog_report(EVL_WARNING, "[session][certinfo_log] Over effective end time limit.");
    }
    // Comes last because nb and na point into the certificate.
    ossl_fp().f_X509_free(cert);
}

// The list takes over the record. Duplicates are not looked for; prepare_session searches first
// and appends only when no session for the address remains.
int session_append(dtls_session_t *s) {
    s->next = nullptr;
    s->prev = nullptr;
    if (!g_head) {
        g_head = s;
        return 0;
    }
    dtls_session_t *t = g_head;
    while (t->next) t = t->next;
    t->next = s;
    s->prev = t;
    return 0;
}

int session_addr_cmp(const dtls_session_t *s, const void *peer, uint32_t addrlen) {
    if (!s || !peer) {
        log_printf("[session][session_addr_cmp] ERROR : Internal error occurred.\n");
        return -1;
    }
    // Lengths are settled before any byte is compared: a 16-byte peer against a 28-byte one gives
    // 1 at once, and the bound keeps memcmp inside the record's array.
    if (s->addrlen != addrlen || addrlen > DTLS_ADDR_MAX) return 1;
    return memcmp(s->peer, peer, addrlen) == 0 ? 0 : 1;
}

dtls_session_t *session_search(const void *peer, uint32_t addrlen) {
    for (dtls_session_t *s = g_head; s; s = s->next) {
        int r = session_addr_cmp(s, peer, addrlen);
        if (r == 0) return s;
        // A negative result means a null peer, which would fail against each further record as
        // well.
        if (r < 0) return nullptr;
    }
    TRC(4, "[session][session_search] Session not found.\n");
    return nullptr;
}

// Best effort: 0 is returned even when the peer never answers. -1 means a null session or a failed
// connect.
int dtls_shutdown(dtls_session_t *s) {
    if (!s) {
        log_printf("[dtls_client][dtls_connect] ERROR : Internal error occurred.\n");
        return -1;
    }
    if (!s->ssl) return 0;
    // The descriptor may already be closed when its sessions are torn down; then the connect and
    // the waits are skipped.
    bool sock_ok = s->sock >= 0 && fcntl(s->sock, F_GETFL) >= 0;
    // With a single device the socket has no other peer to be pointed at; with several it may be
    // aimed at another one, which would get this session's closing message.
    if (sock_ok && get_cfgroot()->cmddev_count > 1 && dtls_sock_connect(s->sock, s->peer, s->addrlen) != 0) {
        log_printf("[dtls_client][dtls_shutdown] ERROR : Connect failed.\n");
        return -1;
    }
    for (int i = 0; i < DTLS_SHUTDOWN_TRIES; i++) {
        // 1 means both sides have closed; 0 means our notice is out and the peer's is awaited, so
        // the loop waits and asks again.
        int r = ossl_fp().f_SSL_shutdown(s->ssl);
        if (r == 1) break;
        if (r < 0) {
            // A broken session has nothing more to say.
            int e = ossl_fp().f_SSL_get_error(s->ssl, r);
            if (e != OSSL_ERROR_WANT_READ && e != OSSL_ERROR_WANT_WRITE) break;
        }
        if (sock_ok) dtls_wait(s->sock, true, DTLS_WAIT_MS);
    }
    return 0;
}

// The record must be in the list, and the caller's pointer is dead afterwards. With an empty list
// nothing is freed and -1 is returned.
int session_delete(dtls_session_t *s, int release_ssl) {
    if (!g_head || !s) return -1;
    TRC(4, "[session][session_delete] Session delete.\n");
    if (s->ssl) {
        // Must precede the free, as it still needs the DTLS object, the socket and the peer
        // address.
        dtls_shutdown(s);
        // Whatever the shutdown gave, the DTLS object goes with the record:
        // nothing leaks when a session is dropped.
        if (release_ssl) ossl_fp().f_SSL_free(s->ssl);
        s->ssl = nullptr;
        s->bio = nullptr;
    }
    if (s->prev) s->prev->next = s->next;
    if (s->next) s->next->prev = s->prev;
    // Deleting A from A, B, C makes B the head, and B's prev has just become A's null prev.
    if (g_head == s) g_head = s->next;
    free(s);
    return 0;
}

int session_delete_all() {
    while (g_head) session_delete(g_head, 1);
    return 0;
}

// Leaves the session list alone; dtls_close empties it first. Harmless without a context, and the
// null pointer lets the next ssl_init build a new one.
int ssl_close() {
    if (g_sslctx) {
        ossl_fp().f_SSL_CTX_free(g_sslctx);
        g_sslctx = nullptr;
        ossl_fp().f_ERR_remove_state(0);
        ossl_fp().f_CONF_modules_finish();
        ossl_fp().f_CONF_modules_unload(1);
    }
    return 0;
}
