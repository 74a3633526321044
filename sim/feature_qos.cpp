// Quality of service of the simulated arrays: the limits and alert times of
// LDEVs and QoS groups (SET_CLI_PARAM 245/50), their settings and monitor
// values (GET_CLI_PARAM 242/50, one item or a page of them), and the
// scenario lines "qos" and "qos-mon". Groups are made, filled, emptied and
// changed only under a request ID the array granted; an LDEV's limits take
// one when the request carries it.
#include <algorithm>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgshared.h"
#include "cfgutil.h"
#include "linewords.h"
#include "platform/byteorder.h"
#include "relations.h"

namespace sim {

using bo::get_be16;
using bo::get_be32;
using bo::put_be16;
using bo::put_be32;

namespace {

// SET_CLI_PARAM 50: action, selector, request ID, LDEV, group, the value
// fields and their presence bytes.
namespace qs {
// Subcode of both directions: register_qos uses it for SET_CLI_PARAM and for GET_CLI_PARAM.
constexpr int Sub = 50;
constexpr size_t Selector = 4, ReqId = 12, Ldev = 16, Group = 20;
// Limits and Alerts are the presence bytes: a bit in them tells whether a value field is to be
// taken, so a field's 0 can be told from a field not sent.
constexpr size_t Limits = 56, Alerts = 60, UpperIo = 72, UpperMb = 76, UpperAlert = 80, LowerIo = 84, LowerMb = 88,
                 LowerAlert = 92, Priority = 94, ResponseAlert = 96;
// Set goes with the LDEV selectors and with SelGrpParam and SelGrpAlert, while register and delete
// go with SelGroup and SelMember. Other pairs are refused in qos_write.
enum { SelLdev = 1, SelLdevAlert = 2, SelGroup = 3, SelGrpParam = 4, SelGrpAlert = 5, SelMember = 7 };
}  // namespace qs

// GET_CLI_PARAM 50: kind, start LDEV, group, item, UTC mark; the replies.
namespace qr {
// Offsets in the read request. The group lies at 18 here but at 20 in the write request, so the
// two sets must not be mixed.
constexpr size_t Kind = 4, Ldev = 16, Group = 18, Item = 52, Utc = 55;
// Layout A (settings) and B (monitor values).
constexpr size_t State = 53, AUpperIo = 56, AUpperMb = 60, AUpperAlert = 64, ALowerIo = 68, ALowerMb = 72,
                 ALowerAlert = 76, APriority = 78, AResponse = 80, AResponseAlert = 82, ALastUpper = 84,
                 ALastLower = 92, ALastResponse = 100;
// Layout B uses the same bytes as layout A from 56 on, with the state at 53 in both. A reply holds
// one or the other, depending on the item asked.
constexpr size_t BRcv = 56, BRcvKb = 60, BIo = 64, BKb = 68, BResp = 72, BTime = 80, BTimeUtc = 84;
// Pages: entries present, more follow, last ID, count, the entries.
constexpr size_t Has = 56, More = 57, Last = 58, Count = 60, Entries = 62;
constexpr size_t C1Entry = 62, C2Entry = 4, C3Entry = 36;
// Most entries of a page for each entry form. Full pages end at 62 + 6 * 62 = 434, 62 + 110 * 4 =
// 502 and 62 + 12 * 36 = 494, so a larger entry or count moves the end of the reply.
constexpr int C1Per = 6, C2Per = 110, C3Per = 12;
constexpr size_t E1Group = 2, E1UpperIo = 4, E1UpperMb = 8, E1UpperAlert = 12, E1Priority = 26, E1Response = 28,
                 E1ResponseAlert = 30, E1LastUpper = 32, E1LastResponse = 48;
// E3Resp takes 8 bytes, from 20 to 27, which is why the time starts at 28.
constexpr size_t E1State = 0, E2Ldev = 0, E2Rsgid = 2, E3State = 0, E3Id = 2, E3Rcv = 4, E3RcvKb = 8, E3Io = 12, E3Kb = 16, E3Resp = 20, E3Time = 28;
constexpr uint8_t StateNone = 0;
}  // namespace qr

// The -p option names of the values.
const char *const kLimitNames[] = {"upper_target_io", "upper_target_mb", "lower_target_io", "lower_target_mb",
                                   "response_priority"};
// These names are also the keys of the settings map and the option words of the "qos" line, so
// renaming one breaks saved lines. parse_qos passes the length of each list by hand, and that must
// change with the list.
const char *const kAlertNames[] = {"upper_allow_time", "lower_allow_time", "response_allow_time"};
const char *const kOtherNames[] = {"response_target"};

// A value that is not set reads as 0. The lookup adds nothing, so reading does not turn an LDEV
// without values into one with some.
uint32_t value(const QosSettings &s, const char *k) {
    auto it = s.v.find(k);
    return it == s.v.end() ? 0 : it->second;
}

// A value set; 0 is none (the views show "-"), and takes the value away.
void put(QosSettings &s, const char *k, uint32_t v) {
    if (v) s.v[k] = v;
    else s.v.erase(k);
}
// Takes the fields whose presence bit is set and leaves the others as they are. With bits 0x90 an
// LDEV gets a new upper_target_io (0x80) and lower_target_mb (0x10) and keeps the rest. Groups
// have no lower limits: their bits 0x20 and 0x10 are passed over without a refusal.
void take_limits(QosSettings &s, const uint8_t *p, bool group) {
    const uint8_t bits = p[qs::Limits];
    if (bits & 0x80) put(s, "upper_target_io", get_be32(p + qs::UpperIo));
    if (bits & 0x40) put(s, "upper_target_mb", get_be32(p + qs::UpperMb));
    if (!group && (bits & 0x20)) put(s, "lower_target_io", get_be32(p + qs::LowerIo));
    if (!group && (bits & 0x10)) put(s, "lower_target_mb", get_be32(p + qs::LowerMb));
    if (bits & 0x08) put(s, "response_priority", p[qs::Priority]);
}
// Same scheme as take_limits with its own presence byte: here 0x40 is the lower alert, which
// groups pass over, and 0x20 the response alert. The times are 16 bits wide.
void take_alerts(QosSettings &s, const uint8_t *p, bool group) {
    const uint8_t bits = p[qs::Alerts];
    if (bits & 0x80) put(s, "upper_allow_time", get_be16(p + qs::UpperAlert));
    if (!group && (bits & 0x40)) put(s, "lower_allow_time", get_be16(p + qs::LowerAlert));
    if (bits & 0x20) put(s, "response_allow_time", get_be16(p + qs::ResponseAlert));
}

// Applies one change. The checks of the LDEV and its resource group come first, then the request
// ID, then the pair of action and selector, and each branch refuses before it changes anything.
bool qos_write(Ctx &c, const DevBlock &req, Refusal &why) {
    Array &a = c.array;
    QosArray &q = a.qos;
    const uint8_t *p = req.payload;
    const int sel = p[qs::Selector], act = p[cliact::Byte];
    const int ldev = int(get_be16(p + qs::Ldev)), grp = int(get_be16(p + qs::Group));
    const uint32_t reqid = get_be32(p + qs::ReqId);
    const bool on_ldev = sel == qs::SelLdev || sel == qs::SelLdevAlert;
    // Only these selectors name an LDEV. For the group ones the LDEV field is not looked at.
    if (on_ldev || sel == qs::SelMember) {
        if (!a.ldevs.count(ldev)) return cfg_refuse(why, SSB_LDEV_UNDEFINED, req);
        if (!auth_change_allowed(a, req, ldev_rsgid(a, ldev))) return cfg_refuse(why, SSB_RSGRP, req);
    }
    // Groups change only under a granted request ID; an LDEV's limits use
    // the one they carry.
    if (!on_ldev || reqid != 0)
        if (!auth_take_reqid(a, reqid)) return cfg_refuse(why, SSB_CFG_REQID, req);
    if (act == cliact::Set && on_ldev) {
        // This makes the record if there is none, so a request that sets nothing would leave an
        // empty one behind without the removal below. s must not be used after that removal.
        QosSettings &s = q.ldevs[ldev];
        if (sel == qs::SelLdev) take_limits(s, p, false);
        else take_alerts(s, p, false);
        // An LDEV whose every value went has no QoS settings left.
        if (s.v.empty()) q.ldevs.erase(ldev);
    } else if (act == cliact::Set && (sel == qs::SelGrpParam || sel == qs::SelGrpAlert)) {
        // Setting does not make a group; it has to be registered first.
        auto g = q.groups.find(grp);
        if (g == q.groups.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (sel == qs::SelGrpParam) take_limits(g->second.set, p, true);
        else take_alerts(g->second.set, p, true);
    } else if (act == cliact::Reg && sel == qs::SelGroup) {
        if (q.groups.count(grp)) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        // The bare [] is the whole step: it adds a group with default settings and no LDEVs.
        q.groups[grp];
    } else if (act == cliact::Reg && sel == qs::SelMember) {
        auto g = q.groups.find(grp);
        if (g == q.groups.end()) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        // An LDEV belongs to at most one group; a negative result means none. Registering it again
        // in its own group passes, and the set stays unchanged.
        const int other = q.group_of(ldev);
        if (other >= 0 && other != grp) return cfg_refuse(why, SSB_CFG_EXISTS, req);
        g->second.ldevs.insert(ldev);
    } else if (act == cliact::Del && sel == qs::SelGroup) {
        // Existence is tested before use, so an unknown group gets its own refusal.
        if (!q.groups.count(grp)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        // A group goes once its LDEVs went.
        if (const uint16_t ssb = rel_in_use(&c.model, a, ref_of(Rk::QosGroup, grp))) return cfg_refuse(why, ssb, req);
        q.groups.erase(grp);
    } else if (act == cliact::Del && sel == qs::SelMember) {
        auto g = q.groups.find(grp);
        // erase returns how many members it removed, so 0 means the LDEV was not in this group,
        // which is refused like an unknown group.
        if (g == q.groups.end() || !g->second.ldevs.erase(ldev)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
    } else {
        return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    c.changed = true;
    return true;
}

// Layout A of an LDEV's or a group's settings (state 0 without any).
void put_settings(uint8_t *r, const QosSettings *s, bool utc) {
    // Without settings only the state is written, and the other fields of the reply stay
    // untouched.
    if (!s) {
        r[qr::State] = qr::StateNone;
        return;
    }
    r[qr::State] = uint8_t(s->state);
    put_be32(r + qr::AUpperIo, value(*s, "upper_target_io"));
    put_be32(r + qr::AUpperMb, value(*s, "upper_target_mb"));
    put_be16(r + qr::AUpperAlert, value(*s, "upper_allow_time"));
    put_be32(r + qr::ALowerIo, value(*s, "lower_target_io"));
    put_be32(r + qr::ALowerMb, value(*s, "lower_target_mb"));
    put_be16(r + qr::ALowerAlert, value(*s, "lower_allow_time"));
    r[qr::APriority] = uint8_t(value(*s, "response_priority"));
    put_be16(r + qr::AResponse, value(*s, "response_target"));
    put_be16(r + qr::AResponseAlert, value(*s, "response_allow_time"));
    (void)utc;   // both forms of the times travel
    // Each notice is a pair of 4-byte times, local and then UTC. The last upper notice thus takes
    // bytes 84 and 88, the lower 92 and 96, the response 100 and 104.
    for (int k = 0; k < 2; k++) {
        put_be32(r + qr::ALastUpper + 4 * k, s->upper_notice[k]);
        put_be32(r + qr::ALastLower + 4 * k, s->lower_notice[k]);
        put_be32(r + qr::ALastResponse + 4 * k, s->response_notice[k]);
    }
}

// A missing record and one that no "qos-mon" line filled are answered alike, with the state alone.
void put_monitor(uint8_t *r, const QosMonitor *m) {
    if (!m || !m->given) {
        r[qr::State] = qr::StateNone;
        return;
    }
    r[qr::State] = uint8_t(m->state);
    put_be32(r + qr::BRcv, m->rcv);
    put_be32(r + qr::BRcvKb, m->rcv_kb);
    put_be32(r + qr::BIo, m->io);
    put_be32(r + qr::BKb, m->kb);
    // The only 8-byte value of the layout, which is why the next field starts at 80 and not at 76.
    bo::put_be64(r + qr::BResp, m->resp);
    put_be32(r + qr::BTime, m->time[0]);
    put_be32(r + qr::BTimeUtc, m->time[1]);
}

// Unlike layout B, an entry has room for one time, so the request's UTC mark picks it. A record
// that was never given is still written, with its default values.
void put_mon_entry(uint8_t *e, int id, const QosMonitor &m, bool utc) {
    e[qr::E3State] = uint8_t(m.state);
    put_be16(e + qr::E3Id, uint32_t(id));
    put_be32(e + qr::E3Rcv, m.rcv);
    put_be32(e + qr::E3RcvKb, m.rcv_kb);
    put_be32(e + qr::E3Io, m.io);
    put_be32(e + qr::E3Kb, m.kb);
    bo::put_be64(e + qr::E3Resp, m.resp);
    put_be32(e + qr::E3Time, m.time[utc ? 1 : 0]);
}

// These two let page walk a set of LDEV numbers and a map keyed by ID with the same loop.
inline int id_of(int id) { return id; }
template <class T> int id_of(const std::pair<const int, T> &e) { return e.first; }

// A page over the IDs from 'start': the entries that 'put' fills (false:
// the ID has none), at most 'per'.
// The count byte states 'claimed' instead when that is not negative (claim
// qos-count=<n>). 'ids' is a set of IDs or a map by ID.
template <class Ids, class Put>
void page(uint8_t *r, const Ids &ids, int start, int per, size_t entry, Put put, int claimed) {
    int n = 0, last = 0;
    bool more = false;
    // Starts at the first ID not below start, which need not exist: with IDs 2, 5 and 9 and a
    // start of 3 the page begins at 5. An ID equal to start is included, so the next page has to
    // be asked from the last ID plus one.
    for (auto it = ids.lower_bound(start); it != ids.end(); ++it) {
        const int id = id_of(*it);
        // Tested before the entry is put, so "more" is set only if a further ID is really there.
        // With 14 IDs and 12 a page the first page has it set; with exactly 12 IDs it stays clear.
        if (n == per) {
            more = true;
            break;
        }
        // n moves on only when an entry was filled, so an ID that has none leaves no gap: the next
        // one takes its slot.
        if (put(r + qr::Entries + entry * size_t(n), id)) {
            last = id;
            n++;
        }
    }
    // Tells an empty page from one whose last ID is 0, since last is 0 in both.
    r[qr::Has] = n > 0 ? 1 : 0;
    r[qr::More] = more ? 1 : 0;
    put_be16(r + qr::Last, uint32_t(last));
    // The claim changes this byte only. The entries, the last ID and the "more" mark still show
    // what the page really holds.
    r[qr::Count] = uint8_t(claimed >= 0 ? claimed : n);
}

bool qos_read(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    const Array &a = c.array;
    const QosArray &q = a.qos;
    const uint8_t *p = req.payload;
    uint8_t *r = rep.payload;
    const int ldev = int(get_be16(p + qr::Ldev)), grp = int(get_be16(p + qr::Group));
    const bool utc = p[qr::Utc] == 1;
    // Null means no settings, which put_settings turns into the state for none. Only the existence
    // of the LDEV itself is checked with a refusal.
    auto settings_of = [&](int n) -> const QosSettings * {
        auto it = q.ldevs.find(n);
        return it == q.ldevs.end() ? nullptr : &it->second;
    };
    auto group_of = [&](int g) -> const QosGroup * {
        auto it = q.groups.find(g);
        return it == q.groups.end() ? nullptr : &it->second;
    };
    const auto &groups = q.groups;
    // The LDEVs of item 9 are those with a monitor record, not all the LDEVs of the array.
    const auto &all_ldevs = q.ldev_mon;
    const int item = p[qr::Item];
    // The entries a page holds: its room, or fewer (qos-perpage).
    const auto per = [&](int room) { return q.per_page > 0 && q.per_page < room ? q.per_page : room; };
    const int claimed = a.grp.claim("qos-count");
    // Kind 1 asks for a single LDEV, its settings (item 1) or its monitor values (item 2). With
    // another item it fails the next test, because the remaining items need kind 2.
    if (p[qr::Kind] == 1 && (item == 1 || item == 2)) {
        if (!a.ldevs.count(ldev)) return cfg_refuse(why, SSB_LDEV_UNDEFINED, req);
        if (item == 1) put_settings(r, settings_of(ldev), utc);
        else {
            auto m = q.ldev_mon.find(ldev);
            put_monitor(r, m == q.ldev_mon.end() ? nullptr : &m->second);
        }
        return true;
    }
    if (p[qr::Kind] != 2) return cfg_refuse(why, SSB_CFG_PARAM, req);
    switch (item) {
    case 3:
        // group_of cannot return null in this callback, since the IDs come from q.groups itself.
        page(r, groups, grp, per(qr::C1Per), qr::C1Entry, [&](uint8_t *e, int id) {
            const QosSettings &s = group_of(id)->set;
            e[qr::E1State] = uint8_t(s.state);
            put_be16(e + qr::E1Group, uint32_t(id));
            put_be32(e + qr::E1UpperIo, value(s, "upper_target_io"));
            put_be32(e + qr::E1UpperMb, value(s, "upper_target_mb"));
            put_be16(e + qr::E1UpperAlert, value(s, "upper_allow_time"));
            e[qr::E1Priority] = uint8_t(value(s, "response_priority"));
            put_be16(e + qr::E1Response, value(s, "response_target"));
            put_be16(e + qr::E1ResponseAlert, value(s, "response_allow_time"));
            // The entry has room for the upper and response notices only, as it has none for lower
            // limits either.
            for (int k = 0; k < 2; k++) {
                put_be32(e + qr::E1LastUpper + 4 * k, s.upper_notice[k]);
                put_be32(e + qr::E1LastResponse + 4 * k, s.response_notice[k]);
            }
            return true;
        }, claimed);
        return true;
    case 4:
    case 6: {
        // These items concern one group, so it must exist, whereas the page items 3 and 5 take the
        // group number as a start and accept any.
        const QosGroup *g = group_of(grp);
        if (!g) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (item == 4) put_settings(r, &g->set, utc);
        else put_monitor(r, &g->mon);
        return true;
    }
    case 5:
        page(r, groups, grp, per(qr::C3Per), qr::C3Entry, [&](uint8_t *e, int id) {
            put_mon_entry(e, id, group_of(id)->mon, utc);
            return true;
        }, claimed);
        return true;
    case 7:
    case 8: {
        // Both items list the LDEVs of one group: the group field names it and the LDEV field is
        // where the page starts.
        const QosGroup *g = group_of(grp);
        if (!g) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        if (item == 7)
            page(r, g->ldevs, ldev, per(qr::C2Per), qr::C2Entry, [&](uint8_t *e, int n) {
                put_be16(e + qr::E2Ldev, uint32_t(n));
                put_be16(e + qr::E2Rsgid, uint32_t(ldev_rsgid(a, n)));
                return true;
            }, claimed);
        else
            page(r, g->ldevs, ldev, per(qr::C3Per), qr::C3Entry, [&](uint8_t *e, int n) {
                auto m = q.ldev_mon.find(n);
                // A member without monitor values still gets an entry, made of defaults, so items
                // 7 and 8 list the same LDEVs.
                put_mon_entry(e, n, m == q.ldev_mon.end() ? QosMonitor{} : m->second, utc);
                return true;
            }, claimed);
        return true;
    }
    case 9:
        page(r, all_ldevs, ldev, per(qr::C3Per), qr::C3Entry, [&](uint8_t *e, int n) {
            // at() because q is const, and the key is sure to be there as it was read from the
            // same map.
            put_mon_entry(e, n, q.ldev_mon.at(n), utc);
            return true;
        }, claimed);
        return true;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
}

// ---- scenario lines ----

bool pair_of(const std::string &v, uint32_t *out) {
    // Reads "<n>,<n>" into two values. Both are checked before either is stored, so a bad text
    // leaves out unchanged.
    const size_t comma = v.find(',');
    long long x, y;
    if (comma == std::string::npos || !lw::num_in(v.substr(0, comma), 0, 0xFFFFFFFFLL, x) ||
        !lw::num_in(v.substr(comma + 1), 0, 0xFFFFFFFFLL, y))
        return false;
    out[0] = uint32_t(x);
    out[1] = uint32_t(y);
    return true;
}

// "qos <ldev>|grp:<id> [grp=<id>] [state=<n>] [<option>=<n>]...
// [upper_notice=|lower_notice=|response_notice=<local>,<utc>]" and
// "qos-mon <ldev>|grp:<id> [state=] rcv= rcv_kb= io= kb= resp= time=<local>,<utc>".
bool parse_qos(Array &a, const Words &w, std::string &why) {
    const bool mon = w[0] == "qos-mon";
    const std::string usage = mon ? "qos-mon <ldev>|grp:<id> [state=] rcv= rcv_kb= io= kb= resp= time=<local>,<utc>"
                                  : "qos <ldev>|grp:<id> [grp=<id>] [state=<n>] [<option>=<n>]... [<kind>_notice=<local>,<utc>]";
    long long id;
    if (w.size() < 2) return lw::fail(why, usage);
    // rfind from position 0 is a test for the prefix: "grp:12" is group 12, and substr(4) then
    // leaves "12".
    const bool is_grp = w[1].rfind("grp:", 0) == 0;
    if (!lw::num_in(is_grp ? w[1].substr(4) : w[1], 0, 0xFFFF, id)) return lw::fail(why, usage);
    QosArray &q = a.qos;
    if (mon) {
        // The options are applied to a copy that is stored after the last word, so a bad word
        // leaves the old values in place. Options not named in the line keep what earlier lines
        // set.
        QosMonitor m = is_grp ? q.groups[int(id)].mon : q.ldev_mon[int(id)];
        // Marks the record as filled, without which neither put_monitor nor write_monitor would
        // show it.
        m.given = true;
        for (size_t i = 2; i < w.size(); i++) {
            const size_t eq = w[i].find('=');
            const std::string k = w[i].substr(0, eq == std::string::npos ? w[i].size() : eq);
            // A word without "=" has an empty value.
            const std::string v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            long long x;
            if (k == "time" && pair_of(v, m.time)) continue;
            // resp may use the whole positive range of a long long; the other values are held in
            // 32 bits.
            if (!lw::num_in(v, 0, k == "resp" ? INT64_MAX : 0xFFFFFFFFLL, x)) return lw::fail(why, usage);
            if (k == "state") m.state = int(x);
            else if (k == "rcv") m.rcv = uint32_t(x);
            else if (k == "rcv_kb") m.rcv_kb = uint32_t(x);
            else if (k == "io") m.io = uint32_t(x);
            else if (k == "kb") m.kb = uint32_t(x);
            else if (k == "resp") m.resp = uint64_t(x);
            else return lw::fail(why, usage);
        }
        (is_grp ? q.groups[int(id)].mon : q.ldev_mon[int(id)]) = m;
        return true;
    }
    // Starts from what is stored, so several lines for one LDEV add up. write_qos relies on this,
    // as it writes the settings and the membership on separate lines.
    QosSettings s = is_grp ? q.groups[int(id)].set : q.ldevs[int(id)];
    for (size_t i = 2; i < w.size(); i++) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return lw::fail(why, usage);
        const std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
        long long x;
        if (k == "upper_notice" && pair_of(v, s.upper_notice)) continue;
        if (k == "lower_notice" && pair_of(v, s.lower_notice)) continue;
        if (k == "response_notice" && pair_of(v, s.response_notice)) continue;
        if (!lw::num_in(v, 0, 0xFFFFFFFFLL, x)) return lw::fail(why, usage);
        // The comparison is of text, because k is a std::string; the addresses of the names play
        // no part.
        auto named = [&](const char *const *names, size_t n) { return std::find(names, names + n, k) != names + n; };
        if (k == "state") s.state = int(x);
        else if (k == "grp" && !is_grp) {
            // Takes effect at once and makes the group if it is not there yet, so a membership
            // line may come before the line of its group.
            q.groups[int(x)].ldevs.insert(int(id));
        } else if (named(kLimitNames, 5) || named(kAlertNames, 3) || named(kOtherNames, 1)) {
            s.v[k] = uint32_t(x);
        } else {
            return lw::fail(why, "bad qos option '" + w[i] + "'");
        }
    }
    (is_grp ? q.groups[int(id)].set : q.ldevs[int(id)]) = s;
    return true;
}

void write_settings(std::ostream &o, const std::string &who, const QosSettings &s) {
    o << "qos " << who << " state=" << s.state;
    for (auto &[k, v] : s.v) o << " " << k << "=" << v;
    const uint32_t *n[] = {s.upper_notice, s.lower_notice, s.response_notice};
    const char *names[] = {"upper_notice", "lower_notice", "response_notice"};
    // A notice that never happened has two zeros and is left out; one non-zero time is enough to
    // write the pair.
    for (int i = 0; i < 3; i++)
        if (n[i][0] || n[i][1]) o << " " << names[i] << "=" << n[i][0] << "," << n[i][1];
    o << "\n";
}
void write_monitor(std::ostream &o, const std::string &who, const QosMonitor &m) {
    // Writing a line for such a record would mark it as given when read back, and the state would
    // not survive a round trip.
    if (!m.given) return;
    o << "qos-mon " << who << " state=" << m.state << " rcv=" << m.rcv << " rcv_kb=" << m.rcv_kb << " io=" << m.io
      << " kb=" << m.kb << " resp=" << m.resp << " time=" << m.time[0] << "," << m.time[1] << "\n";
}

void write_qos(const Array &a, std::ostream &o) {
    // Each group gets a line even without values or members, since an empty group exists and must
    // come back.
    for (auto &[id, g] : a.qos.groups) {
        write_settings(o, "grp:" + std::to_string(id), g.set);
        write_monitor(o, "grp:" + std::to_string(id), g.mon);
    }
    for (auto &[n, s] : a.qos.ldevs) write_settings(o, std::to_string(n), s);
    // Memberships are written from the side of the group, one line per LDEV. Read back, such a
    // line leaves the LDEV's settings from the lines above unchanged.
    for (auto &[id, g] : a.qos.groups)
        for (int n : g.ldevs) o << "qos " << n << " grp=" << id << "\n";
    for (auto &[n, m] : a.qos.ldev_mon) write_monitor(o, std::to_string(n), m);
}

}  // namespace

// An LDEV counts if it has a value of its own or is in a group. The record alone is not enough: a
// "qos <ldev> grp=<id>" line makes one without values.
bool qos_has_ldev(const Array &a, int ldev) {
    auto it = a.qos.ldevs.find(ldev);
    return (it != a.qos.ldevs.end() && !it->second.v.empty()) || a.qos.group_of(ldev) >= 0;
}

// "qos-perpage <n>": fewer entries a page than its room (0: the room).
bool parse_perpage(Array &a, const Words &w, std::string &why) {
    long long n;
    if (w.size() != 2 || !lw::num_in(w[1], 0, 255, n)) return lw::fail(why, "qos-perpage <entries a page, 0..255>");
    // qos_read takes this number only if it is above 0 and below the room of the entry form. With
    // 10 set, the pages of 12 shrink to 10 and those of 6 stay at 6.
    a.qos.per_page = int(n);
    return true;
}
void write_perpage(const Array &a, std::ostream &o) {
    // Written only when set, as 0 is the same as no line.
    if (a.qos.per_page) o << "qos-perpage " << a.qos.per_page << "\n";
}

// "qos-groups on|off": whether the array offers QoS groups and their
// monitors (LDEV_MAP byte 469 bit 0x10 of every LDEV; on).
bool parse_offered(Array &a, const Words &w, std::string &why) {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return lw::fail(why, "qos-groups on|off");
    a.qos.offered = w[1] == "on";
    return true;
}
void write_offered(const Array &a, std::ostream &o) {
    // On is the default, so only the other case needs a line.
    if (!a.qos.offered) o << "qos-groups off\n";
}

// Ties the handlers to the subcode, the set one changing the state and the get one filling a
// reply. Each group of scenario words is registered with the writer that saves it, so a new word
// needs both a parser and output in that writer.
void register_qos(Registry &r) {
    r.subcodes({{OP_SET_CLI_PARAM, qs::Sub, "SET_QOS", nullptr, qos_write},
                {OP_GET_CLI_PARAM, qs::Sub, "GET_QOS", qos_read, nullptr}});
    r.state_lines({{"qos", parse_qos}, {"qos-mon", parse_qos}}, write_qos);
    r.state_lines({{"qos-perpage", parse_perpage}}, write_perpage);
    r.state_lines({{"qos-groups", parse_offered}}, write_offered);
}

}  // namespace sim
