// Array requests of a manager instance's command handling that the other
// executor files do not answer: the pair-status read of the local-copy form,
// sequence, journal, pool and hardware data reads, and the second split form.
#pragma once
#include "exec.h"

namespace sim {

// The entry of an opcode answered here (26, 33, 34..37, 128, 129, 204), or null.
const OpDef *find_mgr_op(int opcode);

}  // namespace sim
