// Configuration reads of the array simulator: the commands a manager sends at
// start-up to learn what the arrays define (LDEV mapping and alternate
// pairs, copy groups, LDEV groups, virtual DKCs with their VLUNs), the VDKC
// sequence number in the identification block, and the scenario lines that
// describe all of it (docs/arraysim.md, "Configuration reads").
#pragma once
#include <string>
#include <vector>

#include "exec.h"

namespace sim {

// The entry of an opcode answered here (212, 213, 219, 242), or null.
const OpDef *find_cfg_op(int opcode);

// Fills the identification block's VDKC sequence number (bytes 208..219) for
// the command device at path p.
void cfg_ident(const Array &a, const Path &p, std::vector<uint8_t> &b);

// One scenario line of the configuration reads. true when taken; false with
// 'why' set for a bad line, false with 'why' empty for a word not known here.
bool parse_cfg_setting(Array &a, const std::vector<std::string> &w, std::string &why);
// The lines that give the array's configuration reads back.
std::string write_cfg_settings(const Array &a);

// Records per page of the paged reads.
constexpr int kCopyGroupsPerPage = 4;
constexpr int kLdevsPerPage = 12;
constexpr int kRsrcGroupsPerPage = 7;
constexpr int kVlunsPerPage = 40;

}  // namespace sim
