// Feature "migration": the array-family migration. GET_CLI_PARAM 242
// sub-code 25 answers the state of a question (selector 0 whether the array
// accepts a migration, 1 whether it is possible, 2 and 3 whether the
// relocation, or its restore form, finished): the state byte and a text. A
// relocation's reads answer "running" (1) for the polls its line names after
// each start, then its state. SET_CLI_PARAM 245/25 starts the relocation; the
// starts are kept (with their ports and temporary addresses) and written to
// the state.
#include <cstring>
#include <ostream>

#include "access/opcodes.h"
#include "cfgblocks.h"
#include "cfgutil.h"
#include "platform/byteorder.h"

namespace sim {

using bo::get_be32;
using bo::put_be32;

namespace {

constexpr uint8_t STATE_RUNNING = 1;
constexpr uint8_t FAMILY_V4 = 0, FAMILY_V6 = 1;

bool get_mig(Ctx &c, const DevBlock &req, OpReply &rep, Refusal &why) {
    MigArray &m = c.array.sys.mig;
    const MigAnswer *a = nullptr;
    MigAnswer running{STATE_RUNNING, ""};
    switch (req.payload[mig::Selector]) {
    case mig::QryChk: a = &m.conn; break;
    case mig::GetEnable: a = &m.qry; break;
    case mig::ChkFinish:
    case mig::ChkRestoreFinish:
        if (m.polls_left > 0) {
            m.polls_left--;
            a = &running;
            c.changed = true;
        } else {
            a = &m.reloc;
        }
        break;
    default: return cfg_refuse(why, SSB_CFG_PARAM, req);
    }
    rep.payload[mig::State] = a->state;
    put_nul_padded(rep.payload + mig::Text, mig::TextLen, a->text);
    return true;
}

std::string address_text(uint8_t family, const uint8_t *addr) {
    return family == FAMILY_V4 ? ipv4_text(addr) : ipv6_text(addr);
}

bool set_mig(Ctx &c, const DevBlock &req, Refusal &why) {
    MigArray &m = c.array.sys.mig;
    const uint8_t *p = req.payload;
    const int n = p[mig::Ports];
    if (n > mig::PortsMax || p[mig::Selector] > 1) return cfg_refuse(why, SSB_CFG_PARAM, req);
    MigStart s;
    s.serial = get_be32(p + mig::Serial);
    s.restore = p[mig::Selector] == 1;
    for (int i = 0; i < n; i++) {
        const uint8_t *rec = p + mig::Records + mig::RecSize * size_t(i);
        const int port = rec[mig::RecPort];
        const uint8_t family = rec[mig::RecFamily];
        if (family != FAMILY_V4 && family != FAMILY_V6) return cfg_refuse(why, SSB_CFG_PARAM, req);
        if (!c.array.ports.count(port)) return cfg_refuse(why, SSB_CFG_NO_OBJECT, req);
        s.ports.push_back(std::to_string(port) + "@" + address_text(family, rec + mig::RecAddr));
    }
    m.starts.push_back(s);
    m.polls_left = m.reloc_polls;
    c.changed = true;
    return true;
}

// mig qry|conn <state> [text=] | mig reloc <polls> <state> [text=]
// mig-start <serial> [restore] [<port>@<address> ...] (a start received)
bool line_mig(Array &a, const Words &w, std::string &why) {
    MigArray &m = a.sys.mig;
    long long n, st;
    if (w[0] == "mig-start") {
        MigStart s;
        if (w.size() < 2 || !word_num(w[1], 0, 0xFFFFFFFFLL, n)) return why = "mig-start <serial> [restore] [<port>@<address> ...]", false;
        s.serial = uint32_t(n);
        for (size_t i = 2; i < w.size(); i++) {
            if (w[i] == "restore") s.restore = true;
            else if (w[i].find('@') != std::string::npos) s.ports.push_back(w[i]);
            else return why = "mig-start: bad word '" + w[i] + "'", false;
        }
        m.starts.push_back(s);
        return true;
    }
    const bool reloc = w.size() > 1 && w[1] == "reloc";
    const size_t at = reloc ? 3 : 2;
    if (w.size() < at + 1 || (!reloc && w[1] != "qry" && w[1] != "conn") ||
        (reloc && !word_num(w[2], 0, 0x7FFFFFFFLL, n)) || !word_num(w[at], 0, 255, st))
        return why = "mig qry|conn <state> [text=] or mig reloc <polls> <state> [text=]", false;
    MigAnswer ans{uint8_t(st), ""};
    std::vector<std::string> flags;
    for (auto &[k, v] : line_options(w, at + 1, flags))
        if (!read_text_opt(k, v, "text", ans.text, mig::TextLen)) return why = "mig: bad option " + k, false;
    if (!flags.empty()) return why = "unknown word '" + flags[0] + "'", false;
    if (reloc) {
        m.reloc = ans;
        m.reloc_polls = m.polls_left = n;
    } else {
        (w[1] == "qry" ? m.qry : m.conn) = ans;
    }
    return true;
}

void write_mig(const Array &a, std::ostream &o) {
    const MigArray &m = a.sys.mig;
    const MigAnswer d{};
    auto answer = [&](const char *what, const MigAnswer &x) {
        if (x.state != d.state || !x.text.empty()) o << "mig " << what << " " << int(x.state) << text_opt("text", x.text) << "\n";
    };
    answer("qry", m.qry);
    answer("conn", m.conn);
    if (m.reloc_polls || m.reloc.state || !m.reloc.text.empty())
        o << "mig reloc " << m.reloc_polls << " " << int(m.reloc.state) << text_opt("text", m.reloc.text) << "\n";
    for (const MigStart &s : m.starts) {
        o << "mig-start " << s.serial << (s.restore ? " restore" : "");
        for (auto &p : s.ports) o << " " << p;
        o << "\n";
    }
}

// mig <serial> qry|conn|reloc ...: the array's answers as the scenario line gives them.
void ctl_mig(CtlCtx &c) {
    Array *a = ctl_array(c, 3, "usage: mig <serial> qry|conn <state> [text=] | reloc <polls> <state> [text=]");
    if (!a) return;
    Words line{"mig"};
    line.insert(line.end(), c.w.begin() + 2, c.w.end());
    ctl_apply_line(c, *a, line, line_mig);
}

}  // namespace

void register_migration(Registry &r) {
    r.subcodes({{OP_GET_CLI_PARAM, mig::Sub, "MIG_WB2PZ", get_mig, nullptr},
                {OP_SET_CLI_PARAM, mig::Sub, "MIG_WB2PZ", nullptr, set_mig}});
    r.scenario_lines({{"mig", line_mig}, {"mig-start", line_mig}}, write_mig);
    r.controls({{"mig", ctl_mig}});
}

}  // namespace sim
