// A stand-in for the TLS library in tests of the loader: no functions at all.
extern "C" __attribute__((visibility("default"))) int fake_ssl_marker() { return 0; }
