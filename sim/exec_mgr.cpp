// Manager request reads of the array simulator.
#include "exec_mgr.h"

#include <cstring>

namespace sim {

using simdev::put16;
using simdev::put32;

namespace {

const Ldev *ldev_of(const Array &a, int number) {
    auto it = a.ldevs.find(number);
    return it == a.ldevs.end() ? nullptr : &it->second;
}

// SHOWPAIRP (33): the pair status of a volume by LDEV number; a simplex
// volume whose byte 2 echoes the LDEV's low byte.
bool op_showpairp(Array &a, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Ldev *l = ldev_of(a, req.ldev);
    if (!l) {
        why = {5, 0x25, 0, SSB_NO_LDEV, 0};
        return false;
    }
    rep.payload[2] = uint8_t(l->number);
    put16(rep.payload + 92, uint32_t(l->number));
    rep.ldev_echo = l->number;
    return true;
}

// GETSEQDATA (34..37): the consistency group's sequence number, counting up
// with every read of the array.
bool op_getseqdata(Array &a, const DevBlock &req, OpReply &rep, Refusal &) {
    static uint32_t seq = 0;
    put32(rep.payload + 0, ++seq);
    put32(rep.payload + 4, a.serial);
    rep.payload[8] = uint8_t(req.opcode - 34);
    return true;
}

// GETJNLGINFO (128), GETPOOLINFO (129): no journals or pools defined; the
// count at 0..1 is 0.
bool op_nothing_defined(Array &, const DevBlock &, OpReply &, Refusal &) { return true; }

// GETHARDDATA (204): the array's hardware data; the serial number the host
// put at payload 69..72 comes back with the array's own at 0..3.
bool op_getharddata(Array &a, const DevBlock &req, OpReply &rep, Refusal &) {
    memcpy(rep.payload, req.payload, sizeof rep.payload);
    put32(rep.payload + 0, a.serial);
    return true;
}

const OpDef kMgrOps[] = {
    {26, "SUSPPAIR2", false, nullptr},
    {33, "SHOWPAIRP", true, op_showpairp},
    {34, "GETSEQDATA", true, op_getseqdata},
    {35, "GETSEQDATA", true, op_getseqdata},
    {36, "GETSEQDATA", true, op_getseqdata},
    {37, "GETSEQDATA", true, op_getseqdata},
    {128, "GETJNLGINFO", true, op_nothing_defined},
    {129, "GETPOOLINFO", true, op_nothing_defined},
    {204, "GETHARDDATA", true, op_getharddata},
};

}  // namespace

bool parse_mgr_setting(Array &a, const std::vector<std::string> &w, std::string &why) {
    why.clear();
    if (w.empty() || w[0] != "instances") return false;
    long long at = 0, same = 0;
    if (w.size() != 3 || !num(w[1], at) || !num(w[2], same) || at < 0 || same < 0 || at > 1000 || same > 1000) {
        why = "instances takes two counts 0..1000";
        return false;
    }
    a.attached_inst = int(at);
    a.same_inst = int(same);
    return true;
}

std::string write_mgr_settings(const Array &a) {
    if (a.attached_inst == 0 && a.same_inst == 0) return "";
    return "instances " + std::to_string(a.attached_inst) + " " + std::to_string(a.same_inst) + "\n";
}

const OpDef *find_mgr_op(int opcode) {
    for (auto &o : kMgrOps)
        if (o.opcode == opcode) return &o;
    return nullptr;
}

}  // namespace sim
