// Command-device open and identification: klivread opens a command device,
// reads the array's identification block and fills the unit and the entry;
// klivtestread and klivreaddata only re-read the block and keep a copy.
// Main-loop thread only.
#pragma once
#include "access/hooks.h"
#include <cstdint>

#include "platform/wireblock.h"

struct cmddev_ent_t;

constexpr int IDENT_BLOCK = 512;
extern const char IDENT_SIG_01[];   // enterprise family
extern const char IDENT_SIG_WB[];   // WB midrange family

int klivread(cmddev_ent_t *e);
int klivtestread(cmddev_ent_t *e);
wire_cref klivreaddata(int id);

// World-wide name of a unit from its serial number s, generation g and array
// type (bytes 0..3 are always 50 06 0E 80).

