// What the handlers of external storage (egrp_path.cpp) share with the
// views of what an external port sees (the target ports of external
// systems, wwn.cpp; the LUNs behind one of them, lun.cpp): the probe of the
// safety check, the port as the external views print it, and the most
// pages a discovery reads.
#pragma once
#include <string>

#include "requests/cfgreq.h"

constexpr int EXT_PAGES_MAX = 65535;

// The probe of the safety check and the WWN discovery: GETLDEV of port 0,
// LUN 0 without a host group, for its function byte: 0, -46 when the array
// does not offer it, or the failed read.
int ext_safety_probe(const char *prog, ppcfgreq_t *r);
// The safety check asked (-psafety_check): the probe, then the block's flag.
int ext_safety_of(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb);
// A port of the external views: its name cut to 14 characters, "-" for none.
std::string ext_port_text(int port);
