// What a volume shows of itself in SHOWPAIR replies (feature_volume.cpp),
// for the pairs' SHOWPAIR answer.
#pragma once
#include <cstdint>

#include "model.h"

namespace sim {

// The virtual identity of LDEV 'ldev' of 'a' (its "altpair"), 14 bytes at
// 'at'; left zero (absent) when it has none or 'a' is null.
void put_virtual_id(uint8_t *at, const Array *a, int ldev);
// The volume's own fields of a SHOWPAIR reply, pair or no pair.
void fill_volume(Array &a, int ldev, uint8_t *r);

}  // namespace sim
