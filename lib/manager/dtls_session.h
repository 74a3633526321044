// DTLS context and sessions (module "session"): one DTLS client context per
// process and one DTLS session per peer IP command device, kept in a list
// searched by peer address. Every library function is called through the
// table of openssl_dll.h. The DTLS client (dtls_client.h) is the only user.
//
// Used from one thread at a time (the client's lock in dtls_client.cpp).
#pragma once
#include "manager/hooks.h"
#include <cstdint>

#include "access/klivmcfg.h"
#include "manager/openssl_dll.h"

constexpr unsigned DTLS_ADDR_MAX = 32;      // bytes of a peer address image
constexpr int DTLS_CONNECT_TRIES = 50;
constexpr int DTLS_WAIT_MS = 100;            // one wait for the socket or a record
constexpr int DTLS_SHUTDOWN_TRIES = 30;
constexpr int DTLS_CERT_TEXT_MAX = 255;      // characters of a validity text
extern const char DTLS_DEFAULT_CIPHERS[];
extern const char DTLS_DEFAULT_CA_FILE[];    // rooted path of the default CA file

struct dtls_session_t {
    dtls_session_t *next;
    dtls_session_t *prev;
    uint8_t peer[DTLS_ADDR_MAX];   // address image as the endpoint holds it
    uint32_t addrlen;              // meaningful bytes of peer: 16 IPv4, 28 IPv6
    ossl_ssl *ssl;                 // owned
    ossl_bio *bio;                 // owned by ssl
    int64_t lastuse;               // seconds; creation and every good write or read
    int32_t errcnt;                // I/O errors reported since the last good read
    int sock;                      // the socket the session's BIO rides on
};

// The meaningful length of an address image: 16 for IPv4, 28 for IPv6.
uint32_t dtls_addrlen(const cfg_saddr_t *a);

// Seconds for the last-use stamps (dtls_set_clock: manager/hooks.h).
int64_t dtls_now();

// The client context (once) and a session's set-up: 0, -1, or the step
// that failed (logged; callers only tell 0 from the rest).
enum : int {
    SSL_INIT_CIPHERS = -2,     // not a result code: the cipher list was refused
    SSL_INIT_CA_PATH = -3,     // not a result code: KLIVM_ENC_CA_ROOT is too long
    SSL_INIT_CA_FILE = -4,     // not a result code: the CA file could not be loaded
    SESSION_NO_SSL = -2,       // not a result code: no SSL object
    SESSION_NO_NONBLOCK = -3,  // not a result code: the socket stays blocking
    SESSION_NO_BIO = -4,       // not a result code: no datagram BIO
};
int ssl_init();
int session_setdata(int sock, const void *peer, uint32_t addrlen, dtls_session_t *s);
dtls_session_t *session_create(int sock, const void *peer, uint32_t addrlen);
int dtls_connect(int sock, dtls_session_t *s);
void certinfo_log(dtls_session_t *s);
int session_append(dtls_session_t *s);
dtls_session_t *session_search(const void *peer, uint32_t addrlen);
int session_addr_cmp(const dtls_session_t *s, const void *peer, uint32_t addrlen);
int dtls_shutdown(dtls_session_t *s);
int session_delete(dtls_session_t *s, int release);
int session_delete_all();
int ssl_close();

// Inspection for the client and tests: the list head and whether a context exists.
dtls_session_t *session_head();
int ssl_ctx_exists();

// Connects sock to an address image of addrlen bytes; 0 or -1. A socket that
// this function last connected to the same address is left as it is (no
// other code connects the channel's socket). Callers hold the channel's lock.
int dtls_sock_connect(int sock, const void *peer, uint32_t addrlen);
// Forgets which address a socket was connected to: its descriptor was closed
// (and may come back for another socket).
void dtls_sock_forget();
// Waits up to ms for sock to become readable (events POLLIN) or writable.
void dtls_wait(int sock, bool readable, int ms);
