// Secure-channel library loading (module "openssl_dll"): the DTLS channel's
// crypto library is not linked. Its two libraries, libcrypto.so.3 and then
// libssl.so.3, are loaded at run time and every function the channel calls is
// looked up by name into one table, so that a host without the library runs
// as long as encryption is off.
//
// Where the libraries come from: the directory named by KLIVM_ENC_OPENSSL
// when it is set; else $KLIVM_ROOT/KLIVM/etc when they are there; else the
// dynamic loader's own search.
//
// The few types and constants of the library that the channel needs are
// declared here; nothing includes the library's headers. All types are
// opaque: the channel only passes their pointers back into the library.
#pragma once
#include <cstdint>

struct ossl_ssl;         // a DTLS connection
struct ossl_ssl_ctx;     // a DTLS context
struct ossl_method;      // a protocol method
struct ossl_bio;         // an I/O abstraction (datagram or memory)
struct ossl_bio_method;
struct ossl_x509;        // a certificate
struct ossl_x509_name;
struct ossl_asn1_time;
struct ossl_cipher;

// Constants of the library's interface.
enum : int {
    OSSL_ERROR_WANT_READ = 2,
    OSSL_ERROR_WANT_WRITE = 3,
    OSSL_BIO_NOCLOSE = 0,
    OSSL_BIO_CTRL_INFO = 3,                      // memory BIO: its data and length
    OSSL_BIO_CTRL_DGRAM_SET_CONNECTED = 32,      // parg: the peer's socket address
    OSSL_BIO_CTRL_DGRAM_SET_RECV_TIMEOUT = 33,   // parg: struct timeval
    OSSL_CTRL_SET_READ_AHEAD = 41,
};

// The lowest accepted library version (1.1.1c); every 3.x passes.
constexpr unsigned long OSSL_MIN_VERSION = 0x1010103FUL;

struct ossl_fp_t {
    unsigned long (*f_OpenSSL_version_num)();
    int (*f_SSL_write)(ossl_ssl *, const void *, int);
    int (*f_SSL_get_error)(const ossl_ssl *, int);
    int (*f_SSL_read)(ossl_ssl *, void *, int);
    ossl_ssl_ctx *(*f_SSL_CTX_new)(const ossl_method *);
    int (*f_SSL_CTX_set_cipher_list)(ossl_ssl_ctx *, const char *);
    void (*f_SSL_CTX_set_verify_depth)(ossl_ssl_ctx *, int);
    int (*f_SSL_CTX_load_verify_locations)(ossl_ssl_ctx *, const char *, const char *);
    ossl_ssl *(*f_SSL_new)(ossl_ssl_ctx *);
    void (*f_SSL_set_bio)(ossl_ssl *, ossl_bio *, ossl_bio *);
    // Looked up as SSL_get1_peer_certificate: the caller releases the result.
    ossl_x509 *(*f_SSL_get_peer_certificate)(const ossl_ssl *);
    int (*f_SSL_connect)(ossl_ssl *);
    ossl_bio *(*f_SSL_get_rbio)(const ossl_ssl *);
    long (*f_SSL_get_verify_result)(const ossl_ssl *);
    int (*f_SSL_shutdown)(ossl_ssl *);
    void (*f_SSL_CTX_free)(ossl_ssl_ctx *);
    const char *(*f_SSL_get_version)(const ossl_ssl *);
    const ossl_method *(*f_DTLSv1_client_method)();
    void (*f_SSL_free)(ossl_ssl *);
    ossl_bio *(*f_BIO_new_dgram)(int, int);
    long (*f_BIO_ctrl)(ossl_bio *, int, long, void *);
    ossl_bio *(*f_BIO_new)(const ossl_bio_method *);
    int (*f_BIO_free)(ossl_bio *);
    int (*f_ASN1_TIME_print)(ossl_bio *, const ossl_asn1_time *);
    int (*f_RAND_poll)();
    int (*f_RAND_status)();
    void (*f_RAND_seed)(const void *, int);
    char *(*f_X509_NAME_oneline)(const ossl_x509_name *, char *, int);
    ossl_x509_name *(*f_X509_get_subject_name)(const ossl_x509 *);
    ossl_x509_name *(*f_X509_get_issuer_name)(const ossl_x509 *);
    const ossl_bio_method *(*f_BIO_s_mem)();
    int (*f_X509_cmp_current_time)(const ossl_asn1_time *);
    void (*f_CONF_modules_unload)(int);
    void (*f_ERR_remove_state)(unsigned long);
    void (*f_ERR_remove_thread_state)(void *);
    void (*f_CONF_modules_finish)();
    void (*f_X509_free)(ossl_x509 *);
    ossl_asn1_time *(*f_X509_getm_notBefore)(const ossl_x509 *);
    ossl_asn1_time *(*f_X509_getm_notAfter)(const ossl_x509 *);
    const char *(*f_SSL_CIPHER_get_version)(const ossl_cipher *);
    const ossl_cipher *(*f_SSL_get_current_cipher)(const ossl_ssl *);
    const char *(*f_SSL_CIPHER_get_name)(const ossl_cipher *);
    long (*f_SSL_CTX_ctrl)(ossl_ssl_ctx *, int, long, void *);
    const ossl_method *(*f_DTLSv1_2_client_method)();
    const ossl_method *(*f_DTLS_client_method)();
};

// The function table, filled by openssl_dll (read only elsewhere). Nothing
// may call through it after openssl_dll_free.
const ossl_fp_t &ossl_fp();

// 0 when both libraries are loaded, the version is accepted and every
// required function was found; else the negative code of the first failure
// (the loader's own, logged: OSSL_NO_LIBSSL, OSSL_NO_LIBCRYPTO, OSSL_OLD,
// OSSL_NO_VERSION, -101.. a missing function).
constexpr int OSSL_NO_LIBSSL = -21;      // not a result code: libssl could not be loaded
constexpr int OSSL_NO_LIBCRYPTO = -22;   // not a result code: libcrypto could not be loaded
constexpr int OSSL_OLD = -31;            // not a result code: the libraries' version is too old
constexpr int OSSL_NO_VERSION = -232;    // no version function
int openssl_dll();
// Unloads libssl, then libcrypto; 0.
int openssl_dll_free();
// 1 while both libraries are loaded and the table is complete.
int openssl_dll_loaded();

// Directory texts longer than this are refused.
constexpr int OSSL_PATH_MAX = 4096;
