// DTLS mode of the IP command-device front door.
#include "dtlsfront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "blocks.h"
#include "platform/byteorder.h"
#include "simfile.h"

namespace sim {

// One client's session, owned through a unique_ptr in clients_. The write BIO holds a raw pointer
// back to this object, so it has to keep its address for as long as ssl lives. Once SSL_set_bio
// has run, rbio is only borrowed from ssl.
struct DtlsClient {
    SSL *ssl = nullptr;
    BIO *rbio = nullptr;   // datagrams received, fed in one at a time
    sockaddr_storage addr{};
    socklen_t len = 0;
    std::string text;      // "a.b.c.d:port" for the log
    int fd = -1;
    bool established = false;
    ~DtlsClient() {
        if (ssl) SSL_free(ssl);   // frees both BIOs
    }
};

namespace {

// Monotonic, so a step of the wall clock moves no deadline. run() compares due times with this
// clock and wait_ms() compares them with its caller's now, so both have to be on the same clock.
int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The write side of a client: every record the library writes leaves as one
// datagram to the client's address.
int dgram_write(BIO *b, const char *data, int n) {
    // BIO_set_data has to have stored the client before the first write. A failed send returns -1
    // without a retry flag, so the library takes it as an error and not as a request to try again.
    auto *c = static_cast<DtlsClient *>(BIO_get_data(b));
    if (!c || n < 0) return -1;
    ssize_t w = sendto(c->fd, data, size_t(n), 0, reinterpret_cast<const sockaddr *>(&c->addr), c->len);
    return w < 0 ? -1 : int(w);
}
// The handshake flushes its write BIO and takes 0 for a failure, so flush has to report success
// although nothing is buffered here. Other queries, such as those for the MTU, get 0.
long dgram_ctrl(BIO *, int cmd, long, void *) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }
int dgram_create(BIO *b) {
    // The library refuses to write through a BIO that is not marked initialised.
    BIO_set_init(b, 1);
    return 1;
}

// Built once, at the first call, and shared by the write BIOs of all clients; what differs per
// client is the data pointer.
BIO_METHOD *dgram_method() {
    static BIO_METHOD *m = [] {
        BIO_METHOD *x = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "arraysim datagram");
        BIO_meth_set_write(x, dgram_write);
        BIO_meth_set_ctrl(x, dgram_ctrl);
        BIO_meth_set_create(x, dgram_create);
        return x;
    }();
    return m;
}

// Only IPv4 is spelled out; another address family gives "?".
std::string addr_text(const sockaddr_storage &a) {
    char txt[64] = "?";
    if (a.ss_family == AF_INET) {
        auto *f4 = reinterpret_cast<const sockaddr_in *>(&a);
        inet_ntop(AF_INET, &f4->sin_addr, txt, sizeof txt);
        snprintf(txt + strlen(txt), sizeof txt - strlen(txt), ":%d", ntohs(f4->sin_port));
    }
    return txt;
}

// Empties the thread's error queue, oldest entry first, joined by ";". Draining matters beyond the
// text: SSL_get_error looks at that queue, and an old entry would make a later call look failed.
std::string ssl_errors() {
    std::string out;
    unsigned long e;
    char buf[256];
    while ((e = ERR_get_error()) != 0) {
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty()) out += ";";
        out += buf;
    }
    return out;
}

// The certificate (the first of the PEM text) and the chain after it, as
// the library's own reading of a chain file takes them.
bool use_chain(SSL_CTX *ctx, const std::string &pem) {
    BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!b) return false;
    X509 *leaf = PEM_read_bio_X509_AUX(b, nullptr, nullptr, nullptr);
    // The context takes its own reference to the leaf, so ours is freed whether or not this
    // worked.
    bool ok = leaf && SSL_CTX_use_certificate(ctx, leaf) == 1 && SSL_CTX_clear_chain_certs(ctx) == 1;
    X509_free(leaf);
    while (ok) {
        X509 *ca = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        if (!ca) break;
        // add0 hands the certificate over to the context on success; only a refused one is still
        // ours to free.
        ok = SSL_CTX_add0_chain_cert(ctx, ca) == 1;
        if (!ok) X509_free(ca);
    }
    // The end of the text is no error; a block that could not be read is.
    const unsigned long last = ERR_peek_last_error();
    // Reading past the last certificate leaves "no start line" as the newest error, which is the
    // normal end and is cleared. On the failure path the queue is left alone so that setup() can
    // put it in its message.
    if (ok && ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE)
        ERR_clear_error();
    else
        ok = false;
    BIO_free(b);
    return ok;
}

bool use_key(SSL_CTX *ctx, const std::string &pem) {
    BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!b) return false;
    EVP_PKEY *k = PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr);
    const bool ok = k && SSL_CTX_use_PrivateKey(ctx, k) == 1;
    EVP_PKEY_free(k);
    BIO_free(b);
    return ok;
}

// A DTLS record: content type 20..25 and a DTLS version word.
bool is_dtls_record(const uint8_t *b, size_t n) {
    // The record version is tested by its high byte alone, which DTLS 1.0 (0xFEFF) and 1.2
    // (0xFEFD) share: a first ClientHello may carry the older one.
    return n >= dtls_rec::HeaderLen && b[dtls_rec::ContentType] >= 20 && b[dtls_rec::ContentType] <= 25 &&
           b[dtls_rec::VersionMajor] == 0xFE;
}
// An epoch-0 handshake record carrying a ClientHello.
bool is_client_hello(const uint8_t *b, size_t n) {
    return n > dtls_rec::HandshakeType && b[dtls_rec::ContentType] == 22 && bo::get_be16(b + dtls_rec::Epoch) == 0 &&
           b[dtls_rec::HandshakeType] == 1;
}

}  // namespace

// Constructor and destructor are defined here because the header only declares DtlsClient, and the
// unique_ptr in clients_ needs the complete type to delete it.
DtlsFront::DtlsFront() = default;

DtlsFront::~DtlsFront() {
    clients_.clear();
    if (ctx_) SSL_CTX_free(static_cast<SSL_CTX *>(ctx_));
}

bool DtlsFront::setup(const std::string &cert, const std::string &key, const std::string &ciphers, std::string &err) {
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    if (!ctx) {
        err = "cannot create the DTLS context";
        return false;
    }
    // Stored before anything can fail, so the destructor frees the context after an early return
    // too.
    ctx_ = ctx;
    SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION);
    SSL_CTX_set_dh_auto(ctx, 1);
    std::string cert_pem, key_pem;
    if (!sfile::read(cert, cert_pem, err) || !sfile::read(key, key_pem, err)) return false;
    if (!use_chain(ctx, cert_pem) || !use_key(ctx, key_pem) || SSL_CTX_check_private_key(ctx) != 1) {
        err = "cannot load the DTLS certificate or key: " + ssl_errors();
        return false;
    }
    if (!ciphers.empty() && SSL_CTX_set_cipher_list(ctx, ciphers.c_str()) != 1) {
        err = "bad DTLS cipher list '" + ciphers + "'";
        return false;
    }
    return true;
}

std::string DtlsFront::ready_text() const { return IpFront::ready_text() + " dtls"; }

// Milliseconds until the nearest queued answer or handshake retransmission, -1 when neither is
// pending. With now 1000 and answers due at 1200 and 950 the distances are 200 and 0, so the
// result is 0.
int DtlsFront::wait_ms(int64_t now) const {
    int64_t w = -1;
    for (auto &l : later_) {
        int64_t d = l.due > now ? l.due - now : 0;
        if (w < 0 || d < w) w = d;
    }
    for (auto &kv : clients_) {
        timeval tv{};
        if (!kv.second->established && DTLSv1_get_timeout(kv.second->ssl, &tv)) {
            int64_t d = int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
            if (w < 0 || d < w) w = d;
        }
    }
    return int(w);
}

void DtlsFront::drop(const std::string &key) { clients_.erase(key); }

void DtlsFront::serve_records(Sim &s, DtlsClient &c, int64_t now) {
    // A copy, since drop() destroys c and the key is still needed for queued answers and for the
    // erase.
    std::string key(reinterpret_cast<const char *>(&c.addr), c.len);
    for (;;) {
        uint8_t buf[4096];
        int n = SSL_read(c.ssl, buf, sizeof buf);
        if (n > 0) {
            for (auto &o : handle(s, buf, size_t(n), c.text, now)) {
                // A delayed answer is queued unencrypted under the client's address; run()
                // encrypts it when it is sent.
                if (o.due > 0)
                    later_.push_back({key, o.bytes, o.due});
                else
                    SSL_write(c.ssl, o.bytes.data(), int(o.bytes.size()));
            }
            continue;
        }
        int e = SSL_get_error(c.ssl, n);
        // The datagram fed in is used up: the normal way out, with the session kept.
        if (e == SSL_ERROR_WANT_READ) return;
        if (e == SSL_ERROR_ZERO_RETURN) {
            // The client said close_notify: answer with ours and forget it.
            SSL_shutdown(c.ssl);
            s.log.add("dtls close from=" + c.text);
        } else {
            s.log.add("dtls error from=" + c.text + " " + ssl_errors());
        }
        // c is gone after this, so the log lines above had to read c.text first.
        drop(key);
        return;
    }
}

void DtlsFront::datagram(Sim &s, const uint8_t *buf, size_t n, const sockaddr_storage &from, socklen_t fl,
                         int64_t now) {
    std::string text = addr_text(from);
    if (!is_dtls_record(buf, n)) {
        s.log.add("ip from=" + text + " plain dropped len=" + std::to_string(n));
        return;
    }
    std::string key(reinterpret_cast<const char *>(&from), fl);
    auto it = clients_.find(key);
    bool hello = is_client_hello(buf, n);
    // Sessions already established go on being served while silent; only a ClientHello, or a
    // record from a client without a finished handshake, is dropped.
    if (silent_ && (hello || it == clients_.end() || !it->second->established)) {
        s.log.add("dtls silent from=" + text);
        return;
    }
    // A ClientHello repeated during an unfinished handshake does not come here; it goes to the
    // session already under way.
    if (it != clients_.end() && it->second->established && hello) {
        // A client that starts over: its old session is gone on its side.
        clients_.erase(it);
        it = clients_.end();
    }
    if (it == clients_.end()) {
        if (!hello) return;   // a stray record of a forgotten session
        auto c = std::make_unique<DtlsClient>();
        c->addr = from;
        c->len = fl;
        c->text = text;
        c->fd = fd();
        c->ssl = SSL_new(static_cast<SSL_CTX *>(ctx_));
        c->rbio = BIO_new(BIO_s_mem());
        BIO *w = BIO_new(dgram_method());
        if (!c->ssl || !c->rbio || !w) {
            // Until SSL_set_bio takes them over the BIOs have to be freed by hand; the SSL goes
            // with c.
            if (c->rbio) BIO_free(c->rbio);
            if (w) BIO_free(w);
            c->rbio = nullptr;
            return;
        }
        // An empty memory BIO would otherwise read as end of file; -1 makes it "want read", on
        // which the handshake and serve_records() rely.
        BIO_set_mem_eof_return(c->rbio, -1);
        BIO_set_data(w, c.get());
        SSL_set_bio(c->ssl, c->rbio, w);
        // The write BIO cannot answer an MTU query, so the size is fixed.
        SSL_set_options(c->ssl, SSL_OP_NO_QUERY_MTU);
        SSL_set_mtu(c->ssl, 1400);
        SSL_set_accept_state(c->ssl);
        it = clients_.emplace(key, std::move(c)).first;
    }
    DtlsClient &c = *it->second;
    // A memory BIO keeps no datagram boundaries, so each datagram is processed before run() feeds
    // the next.
    BIO_write(c.rbio, buf, int(n));
    if (!c.established) {
        int r = SSL_do_handshake(c.ssl);
        if (r == 1) {
            c.established = true;
            s.log.add("dtls handshake from=" + text + " version=" +
                            SSL_get_version(c.ssl) + " cipher=" + SSL_get_cipher_name(c.ssl));
        } else {
            int e = SSL_get_error(c.ssl, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                s.log.add("dtls handshake failed from=" + text + " " + ssl_errors());
                drop(key);
            }
            return;
        }
    }
    serve_records(s, c, now);
}

// Takes in all waiting datagrams, then runs handshake timers, then sends delayed answers. Reading
// stops only when recvfrom fails, so the socket has to be non-blocking.
void DtlsFront::run(Sim &s, int64_t now) {
    if (fd() < 0) return;
    for (;;) {
        uint8_t buf[4096];
        sockaddr_storage from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        if (n < 0) break;
        datagram(s, buf, size_t(n), from, fl, now);
    }
    // Retransmissions of handshakes in flight.
    for (auto &kv : clients_)
        if (!kv.second->established) DTLSv1_handle_timeout(kv.second->ssl);
    // Read afresh, so answers that fell due while datagrams were handled leave in this pass.
    int64_t t = now_ms();
    for (auto it = later_.begin(); it != later_.end();) {
        if (it->due > t) {
            ++it;
            continue;
        }
        // The session may have been dropped or replaced since the answer was queued. Without an
        // established one at that address the answer is discarded, not kept for later.
        auto c = clients_.find(it->key);
        if (c != clients_.end() && c->second->established)
            SSL_write(c->second->ssl, it->bytes.data(), int(it->bytes.size()));
        it = later_.erase(it);
    }
}

bool DtlsFront::control(Sim &s, const std::vector<std::string> &w, std::string &reply) {
    if (!w.empty() && w[0] == "dtlsfault") {
        if (w.size() == 2 && (w[1] == "silent" || w[1] == "clear")) {
            silent_ = w[1] == "silent";
            reply += "ok\n";
        } else {
            reply += "err usage: dtlsfault silent|clear\n";
        }
        // True even after the usage error: the word was recognised, so the plain door must not see
        // it.
        return true;
    }
    return IpFront::control(s, w, reply);
}

}  // namespace sim
