// Handlers of the array-family migration: whether a migration is possible
// (qry), whether the array accepts one (conn), and the relocation (reloc),
// whose end is awaited a second at a time within -ptime (60 seconds by
// default) on the monotonic clock. The state the array reports is the
// command's result, and so its exit code.
#include <memory>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "platform/procinfo.h"
#include "requests/migreq.h"
#include "requests/portreq.h"

namespace {

constexpr int WAIT_DEFAULT = 6000;   // 60 seconds, in 10 ms units
constexpr int STATE_RUNNING = 1;

const char *qry_word(const mig_state_t &m) {
    switch (m.state) {
    case 0: return "'OK'";
    case 1: return "'IN PROGRESS'";
    case 2: return m.text[0] ? m.text : "'NG'";
    default: return "-";
    }
}
const char *conn_word(const mig_state_t &m) { return m.state == 0 ? "'ACCEPTED'" : m.state == 1 ? "'BUSY'" : "-"; }
const char *reloc_word(const mig_state_t &m) {
    switch (m.state) {
    case 0: return "'FINISHED'";
    case 2: return m.text[0] ? m.text : "'FAILED'";
    default: return "-";
    }
}

}  // namespace

int cfg_qry_conn_wb2pz(const char *prog, ppcfgreq_t *r) {
    cfg_block cb(r);
    int rc = req_get_cli_param_mig_wb2pz(&cb, prog);
    if (rc < 0) return rc;
    mig_state_t m;
    mig_state(cb.reply, &m);
    const std::string word = cfg_shown(r->action == CFG_A_CONN ? conn_word(m) : qry_word(m));
    cfg_out("%s: %s\n", prog, word.c_str());
    return m.state;
}

int cfg_reloc_wb2pz(const char *prog, ppcfgreq_t *r) {
    tm_stamp_t watch;
    tm_stamp(&watch);
    const int start = tm_elapsed(&watch);
    // Every port of the list must lie in the user's resource groups; each is
    // read on a private copy of the record.
    auto copy = std::make_unique<ppcfgreq_t>(*r);
    for (int i = 0; i < r->alt_port_count && i < MIG_PORTS_MAX; i++) {
        copy->port = r->alt_ports[i];
        cfg_block pb(copy.get());
        int rc = req_get_lun_port(&pb, prog);
        if (rc < 0) return rc;
        if ((rc = cfg_object_rsgrp(r, pb.port_rsgid)) < 0) return rc;
    }
    cfg_block cb(r);
    int rc = req_set_cli_param_mig_wb2pz(&cb, prog);
    if (rc < 0) return rc;
    const int limit = r->time_out != 0 ? r->time_out : WAIT_DEFAULT;
    mig_state_t m{};
    m.state = STATE_RUNNING;
    bool measured = false;
    int now = start;
    while (m.state == STATE_RUNNING && (!measured || now - start < limit)) {
        if ((rc = req_get_cli_param_mig_wb2pz(&cb, prog)) < 0) return rc;
        mig_state(cb.reply, &m);
        if (m.state == STATE_RUNNING) sleep_seconds(1);
        now = tm_elapsed(&watch);
        measured = true;
    }
    if (m.state == STATE_RUNNING) return EX_EWSTOT;
    cfg_out("%s : %s\n", prog, cfg_shown(reloc_word(m)).c_str());
    return m.state;
}
