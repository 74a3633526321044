// Configuration reads of the array simulator: the commands a manager sends at
// start-up to learn what the arrays define (LDEV mapping and alternate
// pairs, copy groups, LDEV groups, virtual DKCs with their VLUNs), the VDKC
// sequence number in the identification block, and the scenario lines that
// describe all of it (docs/arraysim.md, "Configuration reads"); registered by
// register_cfg_reads (registry.h).
#pragma once
#include <string>
#include <vector>

#include "exec.h"

namespace sim {

// Fills the identification block's VDKC sequence number (bytes 208..219) for
// the command device at path p.
void cfg_ident(const Array &a, const Path &p, std::vector<uint8_t> &b);

// Records per page of the paged reads (the LDEV groups and resource groups:
// feature_ldevgroups.cpp, feature_rsgroups.cpp).
constexpr int kCopyGroupsPerPage = 4;
constexpr int kVlunsPerPage = 40;

}  // namespace sim
