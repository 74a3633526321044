// The manager's start-up read of its configuration: klivm_cfg_create finds
// the file, klivmcfgrdf reads it (section dispatcher of cfgfile.h), checks
// the encryption settings, identifies every command device of every
// KLIVM_CMD line twice, has the virtual units, the device groups and the
// device data read from the arrays, and finishes the groups (span flags,
// unit chains). Main thread, during start-up only.
#pragma once
#include "access/hooks.h"

constexpr int CFG_PATH_MAX = 255;   // characters of the configuration path

int klivm_cfg_create();
int klivmcfgrdf(const char *path);
// Span flags (ring 0 main, 1 second) and unit chains of the groups of a ring.
void cfg_set_spanflag(int ring);
int setuidchain(int ring);

