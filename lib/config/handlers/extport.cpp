// What the external-storage handlers and the external port's views share.
#include "config/handlers/extport.h"

#include "access/portname.h"
#include "config/base/cfghdl.h"
#include "platform/excodes.h"
#include "requests/extvolreq.h"
#include "requests/ldevmapreq.h"

namespace {

constexpr int PORT_TEXT_MAX = 14;

}  // namespace

int ext_safety_probe(const char *prog, ppcfgreq_t *r) {
    // The probe fills a block of its own, so the caller's prepared block is not disturbed.
    cfg_block cb(r);
    cb.port = 0;
    cb.lun = 0;
    cb.hgrp = -1;
    const int rc = req_getldev_lun(&cb, prog);
    if (rc < 0) return rc;
    return (cb.ldev_attr & GETLDEV_FN_EXT_SAFETY) ? 0 : EX_ENOSUP;
}

int ext_safety_of(const char *prog, ppcfgreq_t *r, cfg_cmdblk_t &cb) {
    if (!cfg_has(*r, pg6_safety_check)) return 0;
    const int rc = ext_safety_probe(prog, r);
    if (rc != 0) return rc;
    // Set only after the probe returned 0; without the option, or on failure, cb stays unchanged.
    cb.ext_safety_check = r->safety_check;
    return 0;
}

std::string ext_port_text(int port) {
    // Multiples of 10000 are dropped first: 20003 is looked up as 3.
    const char *n = portno_to_name(port % 10000, 0);
    if (!n || !*n) return "-";
    return std::string(n).substr(0, PORT_TEXT_MAX);
}
