// The pair model of the array simulator: the SHOWPAIR reply of a volume from
// its pairs, the pair fields of GETLDEV replies, the "pair" scenario lines
// and the control commands that change pairs while the hosts run.
#pragma once
#include <string>
#include <vector>

#include "exec.h"

namespace sim {

// The model whose arrays the S-VOL lookups search (set before executing).
void pair_bind(Model *m);

// Fills the pair fields of a SHOWPAIR reply for LDEV 'ldev' of 'a', for the
// MU# and copy kind (flag bit 0 = local copy) of the request. A volume in
// no such pair stays simplex.
void pair_showpair(const Array &a, int ldev, const DevBlock &req, uint8_t *reply);
// GETLDEV reply fields of a volume: partition (385), resource group (438..439).
void pair_getldev(const Array &a, int ldev, uint8_t *reply);

// Scenario lines of an array: "pair <pldev> <sserial> <sldev> [options]" and
// "rsgroup <ldev> <n>". true when taken; false with 'why' set for a bad
// line, false with 'why' empty for a word not known here.
bool parse_pair_setting(Array &a, const std::vector<std::string> &w, std::string &why);
std::string write_pair_settings(const Array &a);

// Control commands "pair ..." and "pairs"; false when the word is not one.
bool pair_control(Model &m, const std::vector<std::string> &w, std::string &reply);

}  // namespace sim
