// The secure channel end to end: a driver reads a configuration with
// KLIVM_ENC_MODE CIPHER (loading the crypto library), identifies an IP
// command device through the simulator's DTLS door and runs command blocks.
// Certificates are made at run time in the temporary root.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "../unit/udp_testutil.h"
#include "harness.h"

using namespace e2e;

namespace {

const char UNSET[] = "<unset>";

// The first suite of the list that this machine's crypto library offers for
// DTLS at security level 0 and that pick takes, or "" when it offers none:
// which ones a build has differs between builds of the library.
std::string dtls_suite(const char *list, bool (*pick)(const SSL_CIPHER *)) {
    std::string name;
    SSL_CTX *ctx = SSL_CTX_new(DTLS_method());
    if (!ctx) return name;
    SSL *ssl = nullptr;
    if (SSL_CTX_set_cipher_list(ctx, (std::string(list) + ":@SECLEVEL=0").c_str()) == 1 && (ssl = SSL_new(ctx))) {
        STACK_OF(SSL_CIPHER) *offered = SSL_get1_supported_ciphers(ssl);
        for (int i = 0; offered && i < sk_SSL_CIPHER_num(offered) && name.empty(); i++) {
            const SSL_CIPHER *c = sk_SSL_CIPHER_value(offered, i);
            if (pick(c)) name = SSL_CIPHER_get_name(c);
        }
        sk_SSL_CIPHER_free(offered);
        SSL_free(ssl);
    }
    SSL_CTX_free(ctx);
    return name;
}

// An anonymous suite (no server authentication).
std::string anonymous_dtls_suite() {
    return dtls_suite("aNULL", [](const SSL_CIPHER *c) { return SSL_CIPHER_get_auth_nid(c) == NID_auth_null; });
}

// A suite without encryption whose server shows its certificate, of the
// simulator's kind (simpki makes RSA keys).
std::string null_encryption_dtls_suite() {
    return dtls_suite("eNULL", [](const SSL_CIPHER *c) {
        return SSL_CIPHER_get_cipher_nid(c) == NID_undef && SSL_CIPHER_get_auth_nid(c) == NID_auth_rsa;
    });
}

class Dtls : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<Sim> sim;
    int port = 0;

    void SetUp() override {
        mkdir(root.file("pki").c_str(), 0700);
        Result r = run({bin("sim/simpki"), root.file("pki")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    void TearDown() override {
        if (sim) sim->stop();
    }
    std::string pki(const std::string &f) const { return root.file("pki/" + f); }
    // The simulator with the DTLS door serving cert (a file of pki/).
    void start(const std::string &cert, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"-u", "0", "--dtls", pki(cert), pki("server.key")};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<Sim>(root, src("tests/fixtures/two-arrays.scn"), args);
        port = sim->udp_port();
        ASSERT_GT(port, 0) << sim->err();
    }
    // A configuration with the door's array as its command device; more
    // sections appended.
    // tmout: the command time-out (ms); answers wait long on a loaded machine,
    // a door that never answers is met with a short one.
    void conf(const std::string &more = "", int tmout = 3000) {
        root.write("etc/klivm.conf", "KLIVM_MON\nNONE 31001 1000 " + std::to_string(tmout) +
                                         "\n\nKLIVM_CMD\nIPCMD-127.0.0.1-" +
                                         std::to_string(port) + "\n\nKLIVM_ENC_MODE\nCIPHER\n" + more);
    }
    Result drv(std::vector<std::string> args, Env env = {}) {
        args.insert(args.begin(), bin("tests/progs/h18_dtlsdrv"));
        env["KLIVM_ROOT"] = root.path();
        env["KLIVM_EVTLOG_FILE"] = root.file("evt.log");
        if (!env.count("KLIVM_ENC_CA_ROOT")) env["KLIVM_ENC_CA_ROOT"] = pki("ca.pem");
        if (env["KLIVM_ENC_CA_ROOT"] == UNSET) {
            env.erase("KLIVM_ENC_CA_ROOT");
            args.insert(args.begin(), {"/usr/bin/env", "-u", "KLIVM_ENC_CA_ROOT"});
        }
        env["KLIVM_IPSCPORT"] = std::to_string(udptest::free_port(AF_INET));
        Result r = driven ? run_driven(*sim, args, env, 100, [&] { return std::vector<pid_t>{sim->pid()}; }, 120000)
                          : run(args, env, "", 120000);
        // Under the sanitizers a leak or fault on any path shows here.
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
    size_t handshakes() const { return sim->log("dtls handshake from=").size(); }
    // The drivers from now on run on the simulator's clock, stopped but for
    // the steps of a time-out that nothing answers.
    bool driven = false;
    void drive() {
        sim->manual();
        driven = true;
    }
};

// The main path: the library loads, the device is identified and a command
// block runs through DTLS with the server verified against the CA file in its
// default place; nothing reaches the door in the clear, and closing the
// client endpoint sends close_notify and leaves no session or context.
TEST_F(Dtls, RunsCommandBlocksThroughDtls) {
    start("server.pem");
    conf();
    root.write("KLIVM/usr/auth/klivm.pem", slurp(pki("ca.pem")));
    Result r = drv({"cmd", "0", "32", "otherclose", std::to_string(udptest::free_port(AF_INET)), "sessions", "close",
                    "sessions"},
                   {{"KLIVM_ENC_CA_ROOT", UNSET}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Closing another endpoint leaves the channel as it was.
    EXPECT_NE(r.out.find("cfg rc=0\ncmd rc=0 op=32\notherclose rc=0\nsessions n=1 ctx=1\nclosed\nsessions n=0 ctx=0\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("[dtls_client][dtls_close] SKIP : Not out-of-band socket."), std::string::npos);
    EXPECT_NE(r.err.find("[openssl_dll][openssl_dll] OpenSSL DLL Loading OK."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[session][ssl_init] ENC_CA_ROOT (" + root.file("KLIVM/usr/auth/klivm.pem") + ")"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[session][session_create] Certificate verification OK. rc = (0)"), std::string::npos);
    EXPECT_NE(r.err.find("[session][certinfo_log] ---- X509_Issuer :/O=arraysim test/CN=arraysim test CA"),
              std::string::npos);
    EXPECT_EQ(r.err.find("Error : Over effective"), std::string::npos);
    EXPECT_EQ(handshakes(), 1u);
    // the identification's exchange and the command's
    EXPECT_EQ(sim->log("unit=0 op=0x28 lba=0x9000 body=528 status=0x0 wtrd").size(), 2u);
    EXPECT_TRUE(sim->log("plain dropped").empty());
    EXPECT_EQ(sim->log("dtls close from=").size(), 1u);
}

// Certificates the client meets, with server authentication on or off.
TEST_F(Dtls, ServerCertificates) {
    struct Case {
        const char *cert;
        const char *auth;     // KLIVM_ENC_SERVER_AUTH, "" none
        bool no_ca;           // no CA file at all
        bool ok;
        const char *line;     // in the driver's log
        const char *event;    // in the event log, or null
    } cases[] = {
        {"other.pem", "", false, false, "[session][session_create] ERROR : Certificate verification failed. rc = (", nullptr},
        {"other.pem", "DISABLE", true, true, "[session][certinfo_log] ---- X509_Issuer :/O=arraysim test/CN=arraysim other CA", nullptr},
        {"expired.pem", "DISABLE", false, true, "[session][certinfo_log] Error : Over effective end time limit.",
         "warning 000 [session][certinfo_log] Over effective end time limit."},
        {"expired.pem", "", false, false, "[session][session_create] ERROR : Certificate verification failed. rc = (10)",
         "Over effective end time limit."},
        {"future.pem", "DISABLE", false, true, "[session][certinfo_log] Error : Until effective beginning time limit.",
         "warning 000 [session][certinfo_log] Until effective beginning time limit."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.auth);
        if (sim) sim->stop();
        unlink(root.file("evt.log").c_str());
        start(c.cert);
        conf(*c.auth ? std::string("\nKLIVM_ENC_SERVER_AUTH\n") + c.auth + "\n" : "");
        Env env;
        if (c.no_ca) env["KLIVM_ENC_CA_ROOT"] = root.file("pki/none.pem");
        Result r = drv({"cmd", "0", "32", "sessions"}, env);
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("cmd rc=0 op=32\nsessions n=1 ctx=1") != std::string::npos, c.ok) << r.out;
        EXPECT_EQ(r.err.find("Certificate verification OK") != std::string::npos, c.ok && !*c.auth);
        if (c.event) {
            EXPECT_NE(root.read("evt.log").find(c.event), std::string::npos) << root.read("evt.log");
        }
        if (!c.ok) {
            EXPECT_TRUE(sim->log("unit=0 op=").empty());
        }
    }
}

// The door's certificate file holds the server's certificate and the chain
// after it: a chain of certificates is taken; a block after the first that
// is no certificate makes the start fail with the reason, as a file whose
// chain cannot be read whole.
TEST_F(Dtls, ACertificateChainIsTakenWholeOrRefused) {
    const std::string broken = "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n";
    const struct {
        const char *what;
        std::string text;
        bool ready;
    } cases[] = {
        {"the server's certificate and its CA's", slurp(pki("server.pem")) + slurp(pki("ca.pem")), true},
        {"a block that is no certificate after it", slurp(pki("server.pem")) + broken, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        root.write("pki/chain.pem", c.text);
        Proc p({bin("sim/arraysim"), "-s", src("tests/fixtures/two-arrays.scn"), "-d", root.file("dev.sock"), "-c",
                root.file("ctl.sock"), "-u", "0", "--dtls", pki("chain.pem"), pki("server.key")},
               {{"KLIVM_ROOT", root.path()}});
        ASSERT_TRUE(wait_for([&] { return p.out().find(" dtls\n") != std::string::npos || !p.alive(); }));
        if (c.ready) {
            EXPECT_EQ(p.stop(), 0) << p.err();
            continue;
        }
        EXPECT_EQ(p.stop(), 1) << p.out();
        EXPECT_EQ(p.err().rfind("arraysim: cannot load the DTLS certificate or key: ", 0), 0u) << p.err();
    }
}

// A door that shows no certificate (an anonymous suite) is not taken for
// the array while server authentication is on, whatever cipher list the
// configuration names: no such suite is offered, and no command reaches it.
TEST_F(Dtls, AnonymousServerIsRefused) {
    const std::string anon = anonymous_dtls_suite();
    if (anon.empty()) GTEST_SKIP() << "this machine's crypto library offers no anonymous DTLS suite";
    start("server.pem", {"--dtls-ciphers", anon + ":@SECLEVEL=0"});
    conf("\nKLIVM_ENC_CIPHER\nALL:@SECLEVEL=0\n");
    Result r = drv({"cmd", "0", "32", "sessions"});
    EXPECT_EQ(r.out.find("cmd rc=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Certificate verification OK"), std::string::npos) << r.err;
    EXPECT_TRUE(sim->log("cipher=" + anon).empty());
    EXPECT_TRUE(sim->log("unit=0 op=").empty());
}

// A door that encrypts nothing (a suite of null encryption, with the
// server's certificate) is not used either, whatever the list allows: the
// datagrams would travel in the clear.
TEST_F(Dtls, NullEncryptionIsRefused) {
    const std::string null = null_encryption_dtls_suite();
    if (null.empty()) GTEST_SKIP() << "this machine's crypto library offers no DTLS suite without encryption";
    start("server.pem", {"--dtls-ciphers", null + ":@SECLEVEL=0"});
    for (const std::string &list : {std::string("ALL:eNULL:@SECLEVEL=0"), null + ":@SECLEVEL=0"}) {
        SCOPED_TRACE(list);
        conf("\nKLIVM_ENC_CIPHER\n" + list + "\n");
        Result r = drv({"cmd", "0", "32", "sessions"});
        EXPECT_EQ(r.out.find("cmd rc=0"), std::string::npos) << r.out;
        EXPECT_TRUE(sim->log("cipher=" + null).empty());
        EXPECT_TRUE(sim->log("unit=0 op=").empty());
    }
    // A list of such suites alone leaves none.
    Result r = drv({"sessions"});
    EXPECT_NE(r.err.find("[session][ssl_init] ERROR : Invalid cipher suite. (" + null + ":@SECLEVEL=0)"), std::string::npos)
        << r.err;
}

// Settings that leave no usable context: every attempt fails the same way
// and nothing stays behind.
TEST_F(Dtls, ContextSettingErrors) {
    start("server.pem");
    conf("\nKLIVM_ENC_CIPHER\nXYZ\n");
    Result r = drv({"cmd", "0", "32", "sessions"});
    EXPECT_GE(count_of(r.err, "[session][ssl_init] ERROR : Invalid cipher suite. (XYZ)"), 2u) << r.err;
    EXPECT_NE(r.out.find("sessions n=0 ctx=0"), std::string::npos) << r.out;
    EXPECT_EQ(handshakes(), 0u);

    conf();
    r = drv({"cmd", "0", "32", "sessions"}, {{"KLIVM_ENC_CA_ROOT", root.file("pki/missing.pem")}});
    EXPECT_NE(r.err.find("[session][ssl_init] ERROR : SSL_CTX_load_verify_locations() failed.\n"), std::string::npos);
    EXPECT_NE(r.err.find("[session][ssl_init] ERROR : Invalid CA file.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("sessions n=0 ctx=0"), std::string::npos) << r.out;

    r = drv({"sessions"}, {{"KLIVM_ENC_CA_ROOT", std::string(4097, 'c')}});
    EXPECT_NE(r.err.find("[session][ssl_init] ERROR : CA file path too long."), std::string::npos);
}

// A door that never answers a handshake: 50 tries, then the attempt ends.
TEST_F(Dtls, SilentPeerEndsAfterFiftyAttempts) {
    NEED_DRIVEN_CLOCK();
    start("server.pem");
    drive();
    conf("", 300);
    ASSERT_EQ(sim->ctl("dtlsfault silent").status, 0);
    Result r = drv({"sessions"});
    EXPECT_NE(r.err.find("[dtls_client][dtls_connect] ERROR : SSL_connect max retry over."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[dtls_client][prepare_session] ERROR : New session create failed."), std::string::npos);
    EXPECT_NE(r.err.find("[sklivmc][scmcrio] ERROR : SEND to (addr = 127.0.0.1, port = " + std::to_string(port) +
                         ", ret = -1) failed. (cipher mode)"),
              std::string::npos);
    // Every attempt of a handshake waits once for an answer.
    size_t waits = count_of(r.err, "SSL_connect returned SSL_ERROR_WANT_READ. Retry.");
    size_t fails = count_of(r.err, "SSL_connect max retry over.");
    ASSERT_GE(fails, 1u);
    EXPECT_EQ(waits, 50u * fails);
    EXPECT_NE(r.out.find("sessions n=0 ctx=1"), std::string::npos) << r.out;
    EXPECT_FALSE(sim->log("dtls silent from=").empty());
}

// Sessions are replaced after an hour without use and after two reported
// I/O errors without a good read between them.
TEST_F(Dtls, SessionAgeAndErrorCount) {
    NEED_DRIVEN_CLOCK();
    start("server.pem");
    drive();
    conf();
    Result r = drv({"cmd", "0", "32", "clock", "3599", "cmd", "0", "32", "sessions"});
    ASSERT_NE(r.out.find("sessions n=1"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(handshakes(), 1u);
    EXPECT_EQ(r.err.find("Session time over"), std::string::npos);

    r = drv({"cmd", "0", "32", "clock", "3601", "cmd", "0", "32", "sessions"});
    EXPECT_NE(r.out.find("cmd rc=0 op=32\ncmd rc=0 op=32\nsessions n=1"), std::string::npos) << r.out;
    EXPECT_EQ(handshakes(), 3u);
    EXPECT_NE(r.err.find("[dtls_client][prepare_session] Session time over. Session refresh(session timeout self check)."),
              std::string::npos);

    r = drv({"cmd", "0", "32", "err", "0", "cmd", "0", "32", "err", "0", "cmd", "0", "32"});
    EXPECT_EQ(handshakes(), 4u) << "a good read between two errors keeps the session";
    EXPECT_EQ(count_of(r.err, "[session][report_error] target->errcnt = (1)"), 2u) << r.err;

    r = drv({"cmd", "0", "32", "err", "0", "err", "0", "cmd", "0", "32"});
    EXPECT_NE(r.out.find("cmd rc=0 op=32\nerr reported\nerr reported\ncmd rc=0 op=32"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[session][report_error] target->errcnt = (2)"), std::string::npos);
    EXPECT_EQ(handshakes(), 6u);

    // The client itself reports an exchange that got no answer.
    ASSERT_EQ(sim->ctl("ipfault noanswer count=1").status, 0);
    r = drv({"cmd", "0", "32"});
    EXPECT_NE(r.err.find("[session][report_error] target->errcnt = (1)"), std::string::npos) << r.err;
}

// Two devices behind two doors share the client socket: every use of a
// session points the socket at its own device first (a device used twice in
// a row finds it pointed there already). The second names a unit behind its
// door, and is encrypted all the same.
TEST_F(Dtls, TwoDevicesShareTheSocket) {
    start("server.pem");
    TempRoot root2;
    Sim sim2(root2, src("tests/fixtures/two-arrays.scn"),
             {"-u", "0", "--dtls", pki("server.pem"), pki("server.key")});
    int port2 = sim2.udp_port();
    ASSERT_GT(port2, 0) << sim2.err();
    root.write("etc/klivm.conf", "KLIVM_MON\nNONE 31001 1000 3000\n\nKLIVM_CMD\nIPCMD-127.0.0.1-" +
                                     std::to_string(port) + "\n\nKLIVM_CMD\nIPCMD-127.0.0.1-" + std::to_string(port2) +
                                     "-1\n\nKLIVM_ENC_MODE\nCIPHER\n");
    Result r = drv({"cmd", "0", "32", "cmd", "0", "32", "cmd", "1", "32", "cmd", "1", "32", "cmd", "0", "32", "cmd",
                    "1", "32", "sessions"});
    // (the second array answers this command block with a check condition)
    EXPECT_NE(r.out.find("cmd rc=0 op=32\ncmd rc=0 op=32\ncmd rc=-35 op=32\ncmd rc=-35 op=32\ncmd rc=0 op=32\n"
                         "cmd rc=-35 op=32\nsessions n=2 ctx=1"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(sim->log("dtls handshake from=").size(), 1u);
    EXPECT_EQ(sim->log("unit=0 op=0x28 lba=0x9000 body=528 status=0x0 wtrd").size(), 4u);
    EXPECT_EQ(sim2.log("dtls handshake from=").size(), 1u);
    EXPECT_EQ(sim2.log("unit=1 op=0x28 lba=0x9000 body=528 status=0x2 wtrd").size(), 3u)
        << ::testing::PrintToString(sim2.log("unit=1"));
    EXPECT_TRUE(sim2.log("plain dropped").empty());
    sim2.stop();
}

// Datagrams between manager instances stay plain with encryption on, also
// when an IP command device shares their address.
TEST(DtlsPeers, TwoInstancesStayPlain) {
    int pa = udptest::free_port(AF_INET), pb = udptest::free_port(AF_INET);
    std::string dev = "IPCMD-127.0.0.1-" + std::to_string(udptest::free_port(AF_INET));
    TempRoot ra, rb;
    Proc b({bin("tests/progs/h10_peer"), "--mon", "127.0.0.1", std::to_string(pb), "--host", "127.0.0.1",
            std::to_string(pa), "--cipher", dev},
           {{"KLIVM_ROOT", rb.path()}});
    ASSERT_TRUE(wait_for([&] { return b.out().find("READY") != std::string::npos; })) << b.err();
    Result a = run({bin("tests/progs/h10_peer"), "--mon", "127.0.0.1", std::to_string(pa), "--host", "127.0.0.1",
                    std::to_string(pb), "--send", "3", "4", "--cipher", dev},
                   {{"KLIVM_ROOT", ra.path()}});
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    EXPECT_EQ(count_of(a.out, "ACK type=11 "), 4u) << a.out;
    EXPECT_EQ(a.err.find("cipher mode"), std::string::npos) << a.err;
    EXPECT_TRUE(wait_for([&] { return count_of(b.out(), "REQ type=3 ") == 4; })) << b.out();
    EXPECT_EQ(b.stop(), 0);
}

// Where the libraries come from.
TEST_F(Dtls, LibraryLoading) {
    start("server.pem");
    conf();
    mkdir(root.file("empty").c_str(), 0700);
    Result r = drv({"sessions"}, {{"KLIVM_ENC_OPENSSL", root.file("empty")}});
    std::string tried = root.file("empty") + "/libcrypto.so.3";
    EXPECT_NE(r.err.find("[openssl_dll][openssl_dll] ERROR : LoadLibraryEx / dlopen (" + std::to_string(tried.size()) +
                         ") (" + tried + ") failed."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[openssl_dll][openssl_dll] ERROR : Probably the version of the openssl library is less than "
                         "1.1.0 or not found."),
              std::string::npos);
    EXPECT_NE(r.err.find("[openssl_dll][openssl_dll] OpenSSL DLL Loading OK."), std::string::npos);
    EXPECT_NE(r.out.find("cfg rc=0"), std::string::npos) << r.out;

    r = drv({"sessions"}, {{"KLIVM_ENC_OPENSSL", std::string(4097, 'd')}});
    EXPECT_NE(r.err.find("[openssl_dll][openssl_dll] ERROR : Path Length failed. (4097)"), std::string::npos);
    EXPECT_NE(r.err.find("OpenSSL DLL Loading OK."), std::string::npos);

    // Libraries too old, or without a function of the table, stop the start.
    struct Case {
        const char *version;
        const char *line;
        int rc;
    } cases[] = {
        {"0x1010102F", "[openssl_dll][openssl_dll] ERROR : OpenSSL Version failed.", -31},
        {"0x1010103F", "[openssl_dll][openssl_dll] ERROR : GetProcAddress(SSL_WRITE) failed.", -101},
        {"0x30000000", "[openssl_dll][openssl_dll] ERROR : GetProcAddress(SSL_WRITE) failed.", -101},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        r = drv({"sessions"}, {{"KLIVM_ENC_OPENSSL", bin("tests/fakessl")}, {"FAKE_OPENSSL_VERSION", c.version}});
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("[openssl_dll][openssl_dll] OpenSSL DLL Loading NG rc = (" + std::to_string(c.rc) + ")"),
                  std::string::npos);
        EXPECT_NE(r.err.find("[openssl_dll][openssl_dll] ERROR : Failed to initiate DTLS environment."),
                  std::string::npos);
        EXPECT_NE(r.out.find("cfg rc=-1"), std::string::npos) << r.out;
    }
}

}  // namespace
