// Array requests of a manager instance's command handling that the other
// executor files do not answer: the pair-status read of the local-copy form,
// sequence, journal, pool and hardware data reads, and the second split form.
#pragma once
#include <string>
#include <vector>

#include "exec.h"

namespace sim {

// The entry of an opcode answered here (26, 33, 34..37, 128, 129, 204), or null.
const OpDef *find_mgr_op(int opcode);

// Scenario lines of this file: "instances <attached> <same>" (the instance
// counts of the identification block). true when taken; false with 'why'
// set for a bad line, false with 'why' empty for a word not known here.
bool parse_mgr_setting(Array &a, const std::vector<std::string> &w, std::string &why);
std::string write_mgr_settings(const Array &a);

}  // namespace sim
