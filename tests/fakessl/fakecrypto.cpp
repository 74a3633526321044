// A stand-in for the crypto library in tests of the loader: it reports the
// version named by FAKE_OPENSSL_VERSION (default 0x1010102F) and has none of
// the other functions.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) unsigned long OpenSSL_version_num() {
    const char *v = getenv("FAKE_OPENSSL_VERSION");
    return v ? strtoul(v, nullptr, 0) : 0x1010102FUL;
}
