// The manager's start-up read of its configuration: klivm_cfg_create finds
// the file, klivmcfgrdf reads it (section dispatcher of cfgfile.h), checks
// the encryption settings, identifies every command device of every
// KLIVM_CMD line twice, has the virtual units, the device groups and the
// device data read from the arrays, and finishes the groups (span flags,
// unit chains). Main thread, during start-up only.
#pragma once

constexpr int CFG_PATH_MAX = 255;   // characters of the configuration path

int klivm_cfg_create();
int klivmcfgrdf(const char *path);
// Span flags (ring 0 main, 1 second) and unit chains of the groups of a ring.
void cfg_set_spanflag(int ring);
int setuidchain(int ring);

// ---- Seam to the secure-channel library ------------------------------------------
// Loads the library when KLIVM_ENC_MODE is CIPHER: 0 loaded, else a failure.
// Until the loader is installed, CIPHER fails the read (logged), so that a
// manager never runs in the clear when encryption was asked for.
typedef int (*cfg_ssl_loader_fn)();
void klivmcfgrd_set_ssl_loader(cfg_ssl_loader_fn fn);
