// Manager request reads of the array simulator.
#include "exec_mgr.h"

#include <cstring>
#include <ostream>

#include "blocks.h"
#include "pairops.h"
#include "access/opcodes.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be16;
using bo::put_be16;

namespace {

// SHOWPAIRP (33): the pair status of a P-VOL by LDEV number under the
// request's MU# and copy kind (the manager's search for a local copy's
// P-VOL asks each MU# in turn); simplex when it is in no such pair.
bool op_showpairp(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    if (c.array.ldevs.find(req.ldev) == c.array.ldevs.end()) {
        why = {5, 0x25, 0, SSB_NO_LDEV, 0};
        return false;
    }
    return showpair_of_ldev(c, req, rep, why);
}

// "instances <attached> <same>".
bool line_instances(Array &a, const Words &w, std::string &why) {
    long long at = 0, same = 0;
    if (w.size() != 3 || !num(w[1], at) || !num(w[2], same) || at < 0 || same < 0 || at > 1000 || same > 1000) {
        why = "instances takes two counts 0..1000";
        return false;
    }
    a.attached_inst = int(at);
    a.same_inst = int(same);
    return true;
}

void write_lines(const Array &a, std::ostream &o) {
    if (a.attached_inst || a.same_inst) o << "instances " << a.attached_inst << " " << a.same_inst << "\n";
}

// The counts as the host takes them apart: attached = InstancesAttached -
// InstancesUsed - 1, same = InstancesSame - 1.
void ident_counts(const Array &a, const Path &, std::vector<uint8_t> &b) {
    if (b.size() < ident::InstancesSame + 2) return;
    uint32_t used1 = get_be16(&b[ident::InstancesUsed]);
    put_be16(&b[ident::InstancesAttached], used1 + uint32_t(a.attached_inst) + 1);
    put_be16(&b[ident::InstancesSame], uint32_t(a.same_inst) + 1);
}

}  // namespace

void register_mgr_reads(Registry &r) {
    r.ops({
        {OP_SHOWPAIRP, "SHOWPAIRP", HdrForm::Address, op_showpairp, nullptr},
    });
    r.scenario_lines({{"instances", line_instances}}, write_lines);
    r.ident(ident_counts);
}

}  // namespace sim
