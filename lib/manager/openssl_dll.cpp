// Secure-channel library loading: dlopen of the two libraries and the lookup
// of the function table.
#include "manager/openssl_dll.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/klivdg.h"
#include "platform/sklivfl.h"

namespace {

// Opens libcrypto and libssl at run time, checks the version and writes the address of each
// function found into the one table that ossl_fp hands out. A call of openssl_dll first closes
// what an earlier failure left, then load picks the directory, with load_default as the fallback,
// and fills the table through the slots in TABLE. The handles, the table and the completion flag
// are shared state. The flag goes up only after a full load, so the table is usable only while
// openssl_dll_loaded gives 1. A failure comes back as a negative code, and a later call starts
// over.
ossl_fp_t g_fp;

}  // namespace

const ossl_fp_t &ossl_fp() { return g_fp; }

namespace {

const char LIBSSL[] = "libssl.so.3";
const char LIBCRYPTO[] = "libcrypto.so.3";
constexpr size_t SHOW_MAX = 1023;   // longest path text written to a line

void *g_ssleay32 = nullptr;   // libssl
void *g_libeay32 = nullptr;   // libcrypto
std::atomic<bool> g_complete{false};

// The arguments are evaluated only while tracing is on, so they must have no side effects. The
// do/while makes the macro one statement, which the unbraced if/else in open_lib depends on.
#define TRC(lvl, ...)                                                  \
    do {                                                               \
        if (dg_tracing()) dg_trace(lvl, TRC_CAT_COMMON, TRC_END, __VA_ARGS__); \
    } while (0)

const char PROBABLY[] =
    "[openssl_dll][openssl_dll] ERROR : Probably the version of the openssl library is less than 1.1.0 or not found.\n";

// A path of 1023 characters is still printed; from 1024 on only its length is logged.
void log_open_failed(const std::string &path) {
    if (path.size() <= SHOW_MAX)
        log_printf("[openssl_dll][openssl_dll] ERROR : LoadLibraryEx / dlopen (%d) (%s) failed.\n", (int)path.size(),
                   path.c_str());
    else
        log_printf("[openssl_dll][openssl_dll] ERROR : LoadLibraryEx / dlopen failed. (%d)\n", (int)path.size());
}

// One library by its path (a bare name: the loader's own search).
void *open_lib(const std::string &path) {
    if (path.size() <= SHOW_MAX) TRC(4, "[openssl_dll][openssl_dll] (%s) Open ...\n", path.c_str());
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps
    // the library's symbols out of the global scope, so they are reached through the handle with
    // dlsym.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (path.size() <= SHOW_MAX) {
        if (h)
            TRC(4, "[openssl_dll][openssl_dll] (%s) Open OK.\n", path.c_str());
        else
            TRC(4, "[openssl_dll][openssl_dll] (%s) Open Error.\n", path.c_str());
    }
    return h;
}

// libssl depends on libcrypto, so it is closed first. The handles are reset so that a second call
// does nothing, but g_fp keeps its old addresses, which must not be called afterwards.
void close_libs() {
    if (g_ssleay32) dlclose(g_ssleay32);
    if (g_libeay32) dlclose(g_libeay32);
    g_ssleay32 = g_libeay32 = nullptr;
}

// Both libraries from dir; false (and nothing left loaded) when either fails.
bool load_from(const std::string &dir) {
    std::string crypto = dir + "/" + LIBCRYPTO;
    // libcrypto is opened first so that libssl, which needs it, binds to the copy from this
    // directory and not to one the loader would find elsewhere.
    g_libeay32 = open_lib(crypto);
    if (!g_libeay32) {
        log_open_failed(crypto);
        return false;
    }
    std::string ssl = dir + "/" + LIBSSL;
    g_ssleay32 = open_lib(ssl);
    if (!g_ssleay32) {
        log_open_failed(ssl);
        // Dropping libcrypto here lets load_default start with both handles null, so the two
        // libraries do not come from different places.
        dlclose(g_libeay32);
        g_libeay32 = nullptr;
        return false;
    }
    return true;
}

bool file_exists(const std::string &p) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as present.
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The default: $KLIVM_ROOT/KLIVM/etc when the libraries are there, else the
// loader's search. 0, OSSL_NO_LIBCRYPTO or OSSL_NO_LIBSSL.
int load_default() {
    const char *etc = osd_rootpath("\\KLIVM\\etc");
    std::string dir = etc ? etc : "";
    // Both files must be there. With only one of them, both names go to the loader's search, so a
    // local library is not paired with a system one.
    bool local = !dir.empty() && file_exists(dir + "/" + LIBCRYPTO) && file_exists(dir + "/" + LIBSSL);
    std::string crypto = local ? dir + "/" + LIBCRYPTO : std::string(LIBCRYPTO);
    std::string ssl = local ? dir + "/" + LIBSSL : std::string(LIBSSL);
    g_libeay32 = open_lib(crypto);
    if (!g_libeay32) {
        log_open_failed(crypto);
        return OSSL_NO_LIBCRYPTO;
    }
    g_ssleay32 = open_lib(ssl);
    if (!g_ssleay32) {
        log_open_failed(ssl);
        // libcrypto stays open on this path; the close_libs call at the start of the next
        // openssl_dll, or openssl_dll_free, releases it.
        return OSSL_NO_LIBSSL;
    }
    return 0;
}

// One required function: where to look it up, where its address goes, and the code load returns
// when it is missing.
struct fn_ent {
    const char *name;     // exported name
    const char *upper;    // name in the error line
    bool ssl;             // from libssl (else libcrypto)
    int code;
    void **slot;
};

// The member and the lookup name are separate because they can differ, as for
// SSL_get_peer_certificate. The cast treats a function pointer field as a void pointer, which
// relies on both having the same size, as dlsym itself does.
#define ENT(member, lookup, upper, lib, code) \
    {lookup, upper, lib, code, reinterpret_cast<void **>(&g_fp.f_##member)}

// Order matters, since the first missing entry decides the result: without SSL_read, load returns
// -103 with the two slots before it already filled. Codes must stay negative, because openssl_dll
// takes only rc < 0 as failure.
const fn_ent TABLE[] = {
    ENT(SSL_write, "SSL_write", "SSL_WRITE", true, -101),
    ENT(SSL_get_error, "SSL_get_error", "SSL_GET_ERROR", true, -102),
    ENT(SSL_read, "SSL_read", "SSL_READ", true, -103),
    ENT(SSL_CTX_new, "SSL_CTX_new", "SSL_CTX_NEW", true, -106),
    ENT(SSL_CTX_set_cipher_list, "SSL_CTX_set_cipher_list", "SSL_CTX_SET_CIPHER_LIST", true, -107),
    ENT(SSL_CTX_set_verify_depth, "SSL_CTX_set_verify_depth", "SSL_CTX_SET_VERIFY_DEPTH", true, -108),
    ENT(SSL_CTX_load_verify_locations, "SSL_CTX_load_verify_locations", "SSL_CTX_LOAD_VERIFY_LOCATIONS", true, -109),
    ENT(SSL_new, "SSL_new", "SSL_NEW", true, -110),
    ENT(SSL_set_bio, "SSL_set_bio", "SSL_SET_BIO", true, -111),
    ENT(SSL_get_peer_certificate, "SSL_get1_peer_certificate", "SSL_GET_PEER_CERTIFICATE", true, -112),
    ENT(SSL_connect, "SSL_connect", "SSL_CONNECT", true, -113),
    ENT(SSL_get_rbio, "SSL_get_rbio", "SSL_GET_RBIO", true, -114),
    ENT(SSL_get_verify_result, "SSL_get_verify_result", "SSL_GET_VERIFY_RESULT", true, -115),
    ENT(SSL_shutdown, "SSL_shutdown", "SSL_SHUTDOWN", true, -116),
    ENT(SSL_CTX_free, "SSL_CTX_free", "SSL_CTX_FREE", true, -119),
    ENT(SSL_get_version, "SSL_get_version", "SSL_GET_VERSION", true, -120),
    ENT(DTLSv1_client_method, "DTLSv1_client_method", "DTLSV1_CLIENT_METHOD", true, -121),
    ENT(SSL_free, "SSL_free", "SSL_FREE", true, -122),
    ENT(BIO_new_dgram, "BIO_new_dgram", "BIO_NEW_DGRAM", false, -201),
    ENT(BIO_ctrl, "BIO_ctrl", "BIO_CTRL", false, -202),
    ENT(BIO_new, "BIO_new", "BIO_NEW", false, -203),
    ENT(BIO_free, "BIO_free", "BIO_FREE", false, -204),
    ENT(ASN1_TIME_print, "ASN1_TIME_print", "ASN1_TIME_PRINT", false, -205),
    ENT(RAND_poll, "RAND_poll", "RAND_POLL", false, -206),
    ENT(RAND_status, "RAND_status", "RAND_STATUS", false, -207),
    ENT(RAND_seed, "RAND_seed", "RAND_SEED", false, -208),
    ENT(X509_NAME_oneline, "X509_NAME_oneline", "X509_NAME_ONELINE", false, -212),
    ENT(X509_get_subject_name, "X509_get_subject_name", "X509_GET_SUBJECT_NAME", false, -213),
    ENT(X509_get_issuer_name, "X509_get_issuer_name", "X509_GET_ISSUER_NAME", false, -214),
    ENT(BIO_s_mem, "BIO_s_mem", "BIO_S_MEM", false, -215),
    ENT(X509_cmp_current_time, "X509_cmp_current_time", "X509_CMP_CURRENT_TIME", false, -217),
    ENT(CONF_modules_unload, "CONF_modules_unload", "CONF_MODULES_UNLOAD", false, -218),
    ENT(ERR_remove_state, "ERR_remove_state", "ERR_REMOVE_STATE", false, -222),
    ENT(ERR_remove_thread_state, "ERR_remove_thread_state", "ERR_REMOVE_THREAD_STATE", false, -223),
    ENT(CONF_modules_finish, "CONF_modules_finish", "CONF_MODULES_FINISH", false, -229),
    ENT(X509_free, "X509_free", "X509_FREE", false, -231),
    ENT(X509_getm_notBefore, "X509_getm_notBefore", "X509_GETM_NOTBEFORE", false, -233),
    ENT(X509_getm_notAfter, "X509_getm_notAfter", "X509_GETM_NOTAFTER", false, -234),
    ENT(SSL_CIPHER_get_version, "SSL_CIPHER_get_version", "SSL_CIPHER_GET_VERSION", true, -301),
    ENT(SSL_get_current_cipher, "SSL_get_current_cipher", "SSL_GET_CURRENT_CIPHER", true, -302),
    ENT(SSL_CIPHER_get_name, "SSL_CIPHER_get_name", "SSL_CIPHER_GET_NAME", true, -303),
    ENT(SSL_CTX_ctrl, "SSL_CTX_ctrl", "SSL_CTX_CTRL", true, -304),
};

int load() {
    const char *dir = getenv("KLIVM_ENC_OPENSSL");
    bool loaded = false;
    if (dir) {
        size_t len = strlen(dir);
        TRC(4, "[openssl_dll][openssl_dll] KLIVM_ENC_OPENSSL length (%d)\n", (int)len);
        if (len <= SHOW_MAX) TRC(4, "[openssl_dll][openssl_dll] KLIVM_ENC_OPENSSL (%s)\n", dir);
        // A length of 4096 is still tried. A longer text is only logged, and the default location
        // is used instead.
        if (len > (size_t)OSSL_PATH_MAX) {
            log_printf("[openssl_dll][openssl_dll] ERROR : Path Length failed. (%d)\n", (int)len);
        } else if (load_from(dir)) {
            loaded = true;
        } else {
            log_printf("%s", PROBABLY);
        }
    }
    // A set but unusable KLIVM_ENC_OPENSSL is not fatal; the result then depends on load_default
    // alone.
    if (!loaded) {
        int rc = load_default();
        if (rc != 0) return rc;
    }

    // OpenSSL_version_num exists since 1.1.0, so its absence points to an older library.
    void *ver = dlsym(g_libeay32, "OpenSSL_version_num");
    if (!ver) {
        log_printf("[openssl_dll][openssl_dll] ERROR : GetProcAddress(OPENSSL_VERSION_NUM) failed.\n");
        log_printf("%s", PROBABLY);
        return OSSL_NO_VERSION;
    }
    g_fp.f_OpenSSL_version_num = reinterpret_cast<unsigned long (*)()>(ver);
    unsigned long v = g_fp.f_OpenSSL_version_num();
    TRC(4, "[openssl_dll][openssl_dll] Load DLL Version (%lX)\n", v);
    // The comparison works on the packed number: 1.1.1b gives 0x1010102F and is refused, 1.1.1c
    // gives 0x1010103F and passes.
    if (v < OSSL_MIN_VERSION) {
        log_printf("[openssl_dll][openssl_dll] ERROR : OpenSSL Version failed.\n");
        return OSSL_OLD;
    }
    for (const fn_ent &e : TABLE) {
        void *p = dlsym(e.ssl ? g_ssleay32 : g_libeay32, e.name);
        if (!p) {
            log_printf("[openssl_dll][openssl_dll] ERROR : GetProcAddress(%s) failed.\n", e.upper);
            return e.code;
        }
        *e.slot = p;
    }
    // Optional, unlike the TABLE entries: the slot is null when the symbol is absent, and load
    // still succeeds.
    g_fp.f_DTLSv1_2_client_method =
        reinterpret_cast<const ossl_method *(*)()>(dlsym(g_ssleay32, "DTLSv1_2_client_method"));
    g_fp.f_DTLS_client_method = reinterpret_cast<const ossl_method *(*)()>(dlsym(g_ssleay32, "DTLS_client_method"));
    if (!g_fp.f_DTLS_client_method) {
        // The fallback was a required entry, so after a successful load this slot is not null.
        g_fp.f_DTLS_client_method = g_fp.f_DTLSv1_client_method;
        TRC(4, "[openssl_dll][openssl_dll] Probably OpenSSL1.0.1 was linked.\n");
    }
    TRC(4, "[openssl_dll][openssl_dll] OpenSSL DLL Loading OK.\n");
    return 0;
}

}  // namespace

int openssl_dll() {
    TRC(5, "[openssl_dll][openssl_dll] START\n");
    if (g_complete) {
        // Loaded already: the table may be in use by live sessions.
        TRC(4, "[openssl_dll][openssl_dll] OpenSSL DLL Loading OK.\n");
        TRC(5, "[openssl_dll][openssl_dll] END rc = (%d)\n", 0);
        return 0;
    }
    // What a failed attempt left loaded goes first.
    close_libs();
    int rc = load();
    if (rc < 0) {
        log_printf("[openssl_dll][openssl_dll] ERROR : Failed to initiate DTLS environment.\n");
        TRC(4, "[openssl_dll][openssl_dll] OpenSSL DLL Loading NG rc = (%d)\n", rc);
    } else {
        // Set last, so that a reader who sees true finds every required slot filled.
        g_complete = true;
    }
    TRC(5, "[openssl_dll][openssl_dll] END rc = (%d)\n", rc);
    return rc;
}

int openssl_dll_free() {
    // Cleared before unloading, so openssl_dll_loaded already answers 0 when the code is unmapped.
    // A later openssl_dll loads everything again.
    g_complete = false;
    close_libs();
    return 0;
}

int openssl_dll_loaded() { return g_complete ? 1 : 0; }
