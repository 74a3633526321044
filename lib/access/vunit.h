// Virtual units: the virtual storage machines (virtual DKCs) that arrays
// present through the command devices of real units. After the command
// devices are identified, vseqnum_map builds the virtual-unit map from the
// VDKC sequence numbers the command devices report, getvlundata asks every
// capable array for its virtual DKCs and their VLUNs and appends one unit
// record per virtual DKC, and vcmd_resolve points every map entry at the
// record of its serial number. Start-up only, main thread.
#pragma once
#include <cstdint>

struct pprc_cmd_t;

constexpr int VLUN_PER_PAGE = 40;
constexpr int VLUN_COLLECT_MAX = 65536;   // entries of one virtual DKC
constexpr int RSRCGRP_PER_PAGE = 7;
constexpr int RSRCGRP_ENTRY_LEN = 64;

int vseqnum_map();
int getvlundata();
int vcmd_resolve();
// One page of GETRSRCGRP / GETVDKCINFO into the context (cleared first).
// 0, or -1 after the message.
int getvdkcdata(pprc_cmd_t *c, int idx, int page);
int getvluninfo(pprc_cmd_t *c, int idx, int32_t vserial, int page);
// Appends serial to list (count entries) unless a unit record below the
// current command-device records carries it or the list holds it.
void vserial_collect(int32_t *list, int32_t serial, int *count);
