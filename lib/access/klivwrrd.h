// Command-device block protocol: one exchange of 512-byte blocks with a
// command device of an array (write the device block at the command block
// address, read the reply back), the choice of the real unit that carries a
// command for a virtual unit, the reply checks and the switch to alternates.
// Module "klivpprc" in error records. Main-loop thread only.
#pragma once
#include "access/hooks.h"
#include <cstdint>

#include "access/blockio.h"

struct pprc_cmd_t;

int klivwrrd_unit(pprc_cmd_t *c, int size);
int klivwrt_unit(pprc_cmd_t *c, int size);
int klivwrrdp(pprc_cmd_t *c, int size);
int klivwrrd_getsv(pprc_cmd_t *c, int size);
int klivwrt_getsv(pprc_cmd_t *c, int size);
// The pair monitor's group lookup as installed (klivwrrd_set_grptoppst,
// access/hooks.h): its result, the verdict in c->regbyte.
int klivwrrd_grptoppst(pprc_cmd_t *c);
int klivwrrd(pprc_cmd_t *c, int32_t vserial);
int klivwrt(pprc_cmd_t *c, int32_t vserial);


