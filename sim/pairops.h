// What the pair orders (feature_pairops.cpp) and the guard data
// (feature_guard.cpp) use of the other features.
#pragma once
#include <cstdint>

#include "auth.h"
#include "model.h"

namespace sim {

// The S-VOL half of P-VOL half p, as a pair line makes it (feature_pair.cpp).
Pair mirror_half(const Pair &p);

// The S-VOL becomes the P-VOL: both halves of the pair of half h take the
// other role (the partner's half is made when its array has none); false
// when the partner's array is not modelled.
bool swap_halves(Model &m, Pair &h);

// The record of what the views read of the pair of P-VOL 'pldev' (MU#,
// copy kind) on its P-VOL's array; made when there is none (model.cpp).
PairInfo &pair_info_for(Array &parr, int pldev, int mu, bool local);
// That record of the pair of half p, null when there is none.
PairInfo *pair_info_of(Array &parr, const Pair &p);

struct CtqmQueue;
struct Ctx;
struct DevBlock;
struct OpReply;
struct Refusal;

// The pair status of the volume of the request's LDEV, MU# and copy kind,
// as SHOWPAIR by LDEV number answers it (feature_pair.cpp).
bool showpair_of_ldev(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why);

// Order 6 releases a consistency group's queue: the suspend or delete of
// the group held during the commission takes effect (feature_pairops.cpp).
void ctg_release(Ctx &c, CtqmQueue &q, int ctg);

}  // namespace sim
