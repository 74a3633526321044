// The consistency queues of the simulated arrays (model_ctqm.h):
// GETCTQMDATA (38) reports the queue of the volume's consistency group,
// SETCTQMORDER (39) executes the orders on it, and what a single volume
// reports of itself (a destaged Q-marker, a queue locked against the
// asking host). A volume whose group has no queue on its array reports a
// quiet queue of its own: normal, committable, nothing received.
//
// Orders (byte 1 of the order area, qualifier byte 4, 32-bit value 5..8):
//   1 freeze; 2 run with the value as the latest Q-marker; 4 run again
//   after a freeze, with the value; 5 commit the value; 6 suspend (from 1,
//   2: 4; from 5, 9, 13: 4, 8, 12; a suspend or delete of the group held
//   during the commission takes effect); 8 start a commission (1: 2). The
//   secondary side receives what orders 2 and 4 send unless it was told to
//   stop receiving; the destaged Q-marker follows the committed one.
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "blocks.h"
#include "pairops.h"
#include "platform/byteorder.h"
#include "registry.h"

namespace sim {

using bo::get_be32;
using bo::put_be32;

namespace {

// The queue of the volume's consistency group on this array (by the
// header's LDEV, MU# and copy kind), or null.
CtqmQueue *queue_of(Array &a, const DevBlock &req, int *ctg) {
    Pair *h = pair_half(a, req.ldev, req.mu, req.flags & 1);
    if (!h || h->ctg < 0) return nullptr;
    auto it = a.ctqm.queues.find(h->ctg);
    if (it == a.ctqm.queues.end()) return nullptr;
    *ctg = h->ctg;
    return &it->second;
}

bool op_getctqmdata(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &) {
    Array &a = c.array;
    uint8_t *r = rep.payload;
    const bool lock_asked = req.payload[ctqm::ReqLock] == 1;
    int ctg = 0;
    if (const CtqmQueue *q = queue_of(a, req, &ctg)) {
        r[ctqm::Ctg] = uint8_t(ctg);
        r[ctqm::Status] = q->status;
        r[ctqm::Inc] = q->inc;
        put_be32(r + ctqm::Latest, q->latest);
        put_be32(r + ctqm::Committed, q->committed);
        r[ctqm::Commission] = q->commission;
        r[ctqm::SStatus] = uint8_t(q->sstatus >= 0 ? q->sstatus : q->status);
        // During a commission whose suspend or delete arrived, the secondary
        // side has nothing more to receive once the designated marker is
        // the latest: it reports none.
        const bool converged = q->status == 2 && q->held && q->received < 0 && q->committed >= q->latest;
        put_be32(r + ctqm::Received, converged ? 0xFFFFFFFFu : q->received >= 0 ? uint32_t(q->received) : q->latest);
        put_be32(r + ctqm::Destaged, q->destaged >= 0 ? uint32_t(q->destaged) : q->committed);
        r[ctqm::SCommission] = q->scommission;
        r[ctqm::StatA] = q->stat_a;
        if (lock_asked && q->lock_other) r[ctqm::Lock] = 1;
    } else {
        r[ctqm::Status] = 1;
        put_be32(r + ctqm::Latest, 0x100 + uint32_t(req.ldev));
        put_be32(r + ctqm::Committed, 0x100 + uint32_t(req.ldev));
        r[ctqm::Commission] = 1;
        r[ctqm::SStatus] = 1;
        put_be32(r + ctqm::Received, 0xFFFFFFFFu);
        r[ctqm::SCommission] = 1;
    }
    auto d = a.ctqm.destaged.find(req.ldev);
    if (d != a.ctqm.destaged.end()) put_be32(r + ctqm::Destaged, d->second);
    if (lock_asked && a.ctqm.locked.count(req.ldev)) r[ctqm::Lock] = 1;
    return true;
}

void suspend(uint8_t &s) {
    if (s == 1 || s == 2) s = 4;
    else if (s == 5 || s == 9 || s == 13) s = uint8_t(s - 1);
}

// SETCTQMORDER (39, recorded by the base): the order on the queue of the
// volume's group; a volume without one only records it.
bool ctqm_order(Ctx &c, const DevBlock &req, Refusal &) {
    int ctg = 0;
    CtqmQueue *q = queue_of(c.array, req, &ctg);
    if (!q) return true;
    const uint8_t *o = req.payload;
    const uint32_t value = get_be32(o + ctqm::OrderValue);
    switch (o[ctqm::OrderCode]) {
    case 1: q->frozen = true; break;
    case 4: q->frozen = false; [[fallthrough]];
    case 2:
        q->latest = value;
        if (!q->recv_stop) q->received = -1;
        break;
    case 5: q->committed = value; break;
    case 6: {
        ctg_release(c, *q, ctg);
        suspend(q->status);
        if (q->sstatus >= 0) {
            uint8_t s = uint8_t(q->sstatus);
            suspend(s);
            q->sstatus = s;
        }
        break;
    }
    case 8:
        if (q->status == 1) q->status = 2;
        break;
    default: return true;   // recorded only
    }
    q->orders++;
    c.changed = true;
    return true;
}

// "ctqm <ldev> <value>": the destaged Q-marker the volume reports.
// "ctqm ctg <ctg> [status=] [sstatus=] [inc=] [latest=] [committed=]
// [received=<n>|auto|stop] [destaged=<n>|auto] [commission=] [scommission=]
// [a=] [lock=other|none]": the queue of a consistency group.
bool queue_option(CtqmQueue &q, const std::string &k, const std::string &v, std::string &why) {
    long long x = 0;
    auto n = [&](long long lo, long long hi) {
        if (num(v, x) && x >= lo && x <= hi) return true;
        why = "bad value of " + k;
        return false;
    };
    if (k == "received") {
        if (v == "auto") return (q.received = -1), (q.recv_stop = false), true;
        if (v == "stop") {
            if (q.received < 0) q.received = q.latest;
            return (q.recv_stop = true), true;
        }
        return n(0, 0xFFFFFFFFLL) && ((q.received = x), true);
    }
    if (k == "destaged") {
        if (v == "auto") return (q.destaged = -1), true;
        return n(0, 0xFFFFFFFFLL) && ((q.destaged = x), true);
    }
    if (k == "lock") {
        if (v != "other" && v != "none") return (why = "lock is other or none"), false;
        q.lock_other = v == "other";
        return true;
    }
    if (k == "sstatus") return n(-1, 255) && ((q.sstatus = int(x)), true);
    struct {
        const char *key;
        long long hi;
        void (*set)(CtqmQueue &, long long);
    } static const fields[] = {
        {"status", 255, [](CtqmQueue &q, long long x) { q.status = uint8_t(x); }},
        {"inc", 255, [](CtqmQueue &q, long long x) { q.inc = uint8_t(x); }},
        {"latest", 0xFFFFFFFFLL, [](CtqmQueue &q, long long x) { q.latest = uint32_t(x); }},
        {"committed", 0xFFFFFFFFLL, [](CtqmQueue &q, long long x) { q.committed = uint32_t(x); }},
        {"commission", 255, [](CtqmQueue &q, long long x) { q.commission = uint8_t(x); }},
        {"scommission", 255, [](CtqmQueue &q, long long x) { q.scommission = uint8_t(x); }},
        {"a", 255, [](CtqmQueue &q, long long x) { q.stat_a = uint8_t(x); }},
    };
    for (auto &f : fields)
        if (k == f.key) return n(0, f.hi) && (f.set(q, x), true);
    why = "bad option " + k;
    return false;
}

bool line_ctqm(Array &a, const Words &w, std::string &why) {
    long long l, v;
    if (w.size() >= 3 && w[1] == "ctg") {
        if (!num(w[2], l) || l < 0 || l > 255) return (why = "ctqm ctg <0..255> [options]"), false;
        CtqmQueue q = a.ctqm.queues.count(int(l)) ? a.ctqm.queues[int(l)] : CtqmQueue{};
        for (size_t k = 3; k < w.size(); ++k) {
            std::string key, val;
            if (!split_kv(w[k], key, val)) return (why = "option without value: " + w[k]), false;
            if (!queue_option(q, key, val, why)) return false;
        }
        a.ctqm.queues[int(l)] = q;
        return true;
    }
    if (w.size() != 3 || !num(w[1], l) || !num(w[2], v) || l < 0 || l > 0xFFFF || v < 0 || v > 0xFFFFFFFFLL) {
        why = "ctqm <ldev> <32-bit value> | ctqm ctg <ctg> [options]";
        return false;
    }
    a.ctqm.destaged[int(l)] = uint32_t(v);
    return true;
}

bool line_locked(Array &a, const Words &w, std::string &why) {
    long long v;
    if (w.size() != 2 || !num(w[1], v) || v < 0 || v > 0xFEFF) return (why = "ctqm-locked <ldev>"), false;
    a.ctqm.locked.insert(int(v));
    return true;
}

void write_ctqm(const Array &a, std::ostream &o) {
    for (auto &[l, v] : a.ctqm.destaged) o << "ctqm " << l << " " << v << "\n";
    for (int l : a.ctqm.locked) o << "ctqm-locked " << l << "\n";
    for (auto &[g, q] : a.ctqm.queues) {
        o << "ctqm ctg " << g << " status=" << int(q.status) << " sstatus=" << q.sstatus << " inc=" << int(q.inc)
          << " latest=" << q.latest << " committed=" << q.committed << " received=";
        if (q.recv_stop) o << (q.received >= 0 ? std::to_string(q.received) : "0") << " received=stop";
        else if (q.received < 0) o << "auto";
        else o << q.received;
        o << " destaged=" << (q.destaged < 0 ? std::string("auto") : std::to_string(q.destaged))
          << " commission=" << int(q.commission) << " scommission=" << int(q.scommission) << " a=" << int(q.stat_a)
          << " lock=" << (q.lock_other ? "other" : "none") << "\n";
    }
}

}  // namespace

void register_ctqm(Registry &r) {
    r.ops({{OP_GETCTQMDATA, "GETCTQMDATA", HdrForm::Address, op_getctqmdata, nullptr}});
    r.extend(OP_SETCTQMORDER, nullptr, ctqm_order);
    r.scenario_lines({{"ctqm", line_ctqm}, {"ctqm-locked", line_locked}}, write_ctqm);
}

}  // namespace sim
