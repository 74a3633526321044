// simpki: writes a small certificate set for tests of the DTLS door.
//
//   simpki <dir>
//
// Files (PEM): ca.pem (a certificate authority), server.key (the server's
// key), server.pem (valid now, signed by the CA), expired.pem (ended
// yesterday), future.pem (begins tomorrow), other.pem (valid, signed by
// another authority, other-ca.pem). Every server certificate names
// 127.0.0.1 and uses server.key.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "outcheck.h"
#include "simfile.h"

namespace {

constexpr long DAY = 86400;

struct Issued {
    X509 *cert = nullptr;
    EVP_PKEY *key = nullptr;
};

bool add_ext(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for key named cn, valid from now+from to now+to seconds,
// signed by issuer (itself when null).
X509 *make_cert(EVP_PKEY *key, const char *cn, long from, long to, const Issued *issuer, long serial) {
    X509 *c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    X509_gmtime_adj(X509_getm_notBefore(c), from);
    X509_gmtime_adj(X509_getm_notAfter(c), to);
    X509_set_pubkey(c, key);
    X509_NAME *n = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(n, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("arraysim test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer->cert) : n);
    bool ok;
    if (!issuer) {
        ok = add_ext(c, c, NID_basic_constraints, "critical,CA:TRUE") &&
             add_ext(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = add_ext(c, issuer->cert, NID_basic_constraints, "CA:FALSE") &&
             add_ext(c, issuer->cert, NID_subject_alt_name, "IP:127.0.0.1");
    }
    if (!ok || X509_sign(c, issuer ? issuer->key : key, EVP_sha256()) == 0) {
        X509_free(c);
        return nullptr;
    }
    return c;
}

// The PEM text a writer put into a memory BIO, written as the file at path
// by the simulator's rule for the files it is given (sim/simfile.h): what
// another user planted in the folder is neither followed nor written into.
template <class Put> bool write_pem(const std::string &path, Put put, std::string &err) {
    BIO *b = BIO_new(BIO_s_mem());
    if (!b) return false;
    char *data = nullptr;
    bool ok = put(b) == 1;
    const long n = BIO_get_mem_data(b, &data);
    ok = ok && n > 0 && sim::sfile::write(path, std::string(data, size_t(n)), err);
    BIO_free(b);
    return ok;
}

bool write_cert(const std::string &path, X509 *c, std::string &err) {
    return write_pem(path, [&](BIO *b) { return PEM_write_bio_X509(b, c); }, err);
}

bool write_key(const std::string &path, EVP_PKEY *k, std::string &err) {
    return write_pem(path, [&](BIO *b) { return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr); }, err);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "-h") == 0) {
        printf("usage: simpki <dir>\n"
               "  writes a test CA (ca.pem, other-ca.pem), a server key (server.key) and its\n"
               "  certificates (server.pem, expired.pem, future.pem, other.pem) into <dir>\n");
        return sim::out_end("simpki", 0, false);
    }
    if (argc != 2 || argv[1][0] == '-') {
        if (argc == 2) fprintf(stderr, "simpki: unknown option '%s'\n", argv[1]);
        fprintf(stderr, "usage: simpki <dir>\n");
        return 2;
    }
    std::string dir = argv[1];
    Issued ca, other;
    ca.key = EVP_RSA_gen(2048);
    other.key = EVP_RSA_gen(2048);
    EVP_PKEY *skey = EVP_RSA_gen(2048);
    if (!ca.key || !other.key || !skey) {
        fprintf(stderr, "simpki: key generation failed\n");
        return 1;
    }
    ca.cert = make_cert(ca.key, "arraysim test CA", -DAY, 3650 * DAY, nullptr, 1);
    other.cert = make_cert(other.key, "arraysim other CA", -DAY, 3650 * DAY, nullptr, 1);
    struct {
        const char *file;
        long from, to;
        const Issued *by;
    } leaves[] = {
        {"server.pem", -DAY, 365 * DAY, &ca},
        {"expired.pem", -30 * DAY, -DAY, &ca},
        {"future.pem", DAY, 30 * DAY, &ca},
        {"other.pem", -DAY, 365 * DAY, &other},
    };
    std::string err;
    bool ok = ca.cert && other.cert && write_cert(dir + "/ca.pem", ca.cert, err) &&
              write_cert(dir + "/other-ca.pem", other.cert, err) && write_key(dir + "/server.key", skey, err);
    long serial = 2;
    for (auto &l : leaves) {
        X509 *c = ok ? make_cert(skey, "127.0.0.1", l.from, l.to, l.by, serial++) : nullptr;
        ok = c && write_cert(dir + "/" + l.file, c, err);
        X509_free(c);
    }
    X509_free(ca.cert);
    X509_free(other.cert);
    EVP_PKEY_free(ca.key);
    EVP_PKEY_free(other.key);
    EVP_PKEY_free(skey);
    if (!ok) {
        fprintf(stderr, "simpki: cannot write the certificates to %s%s%s\n", dir.c_str(), err.empty() ? "" : ": ",
                err.c_str());
        return 1;
    }
    return 0;
}
