// The adapter's end-to-end site (aksra_test.cpp, aksra_ops_test.cpp):
// arraysim on fixture AD (tests/fixtures/adapter), instances 0 (the sources,
// 64015 and 64016 via 0x2fe) and 1 (the targets, 64016), the real aksra20
// with a request on its standard input, and the response checked with
// libexpat (well formed, one Response element in the build's namespace).
#pragma once
#include <expat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cfgsite.h"
#include "mgrinst.h"

namespace adsite {

using namespace mgrtest;

using cfgsite::has;

// ---- The response as XML ----------------------------------------------------------

struct Parsed {
    bool ok = false;
    std::string error;
    int roots = 0;
    std::string root, ns;
    std::vector<std::pair<std::string, std::string>> attrs;   // element@name, value
    std::vector<std::string> elements;                        // every element's name, in order
};

inline Parsed parse_xml(const std::string &text) {
    Parsed p;
    struct Ctx {
        Parsed *p = nullptr;
        int depth = 0;
    } ctx;
    ctx.p = &p;
    XML_Parser x = XML_ParserCreate(nullptr);
    XML_SetUserData(x, &ctx);
    XML_SetElementHandler(
        x,
        [](void *u, const XML_Char *name, const XML_Char **atts) {
            auto *c = static_cast<Ctx *>(u);
            c->p->elements.push_back(name);
            if (c->depth++ == 0) {
                c->p->roots++;
                c->p->root = name;
            }
            for (int i = 0; atts[i]; i += 2) {
                if (c->depth == 1 && std::string(atts[i]) == "xmlns") c->p->ns = atts[i + 1];
                c->p->attrs.push_back({std::string(name) + "@" + atts[i], atts[i + 1]});
            }
        },
        [](void *u, const XML_Char *) { static_cast<Ctx *>(u)->depth--; });
    p.ok = XML_Parse(x, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    if (!p.ok) p.error = XML_ErrorString(XML_GetErrorCode(x));
    XML_ParserFree(x);
    return p;
}

// The response's body: its lines between the Response tags, checked to be
// a well-formed response first.
inline std::string body(const std::string &xml) {
    Parsed p = parse_xml(xml);
    EXPECT_TRUE(p.ok) << p.error << "\n" << xml;
    EXPECT_EQ(p.roots, 1);
    EXPECT_EQ(p.root, "Response");
    EXPECT_EQ(p.ns, AKSRA_RESPONSE_NS);
    const std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Response xmlns=\"") +
                             AKSRA_RESPONSE_NS + "\">\n";
    EXPECT_EQ(xml.rfind(head, 0), 0u) << xml;
    const std::string tail = "</Response>\n";
    if (xml.size() < head.size() + tail.size() || xml.compare(xml.size() - tail.size(), tail.size(), tail) != 0) {
        ADD_FAILURE() << "no Response end tag: " << xml;
        return xml;
    }
    return xml.substr(head.size(), xml.size() - head.size() - tail.size());
}

inline std::string error_body(int code) { return "  <Error code=\"" + std::to_string(code) + "\"/>\n"; }

// ---- Requests -----------------------------------------------------------------------

struct Conn {
    std::string id = "KLIVM_LOCAL", address = "KLIVMINST=0", user = "", password = "";
};

struct Request {
    std::string name = "", output = "";   // output "" : no OutputFile element
    std::string array_id = "", peer_id = "";
    std::vector<Conn> conns = {};
    std::string extra = "";               // more lines inside Command
};

inline std::string request_text(const Request &r) {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Command xmlns=\"" AKSRA_RESPONSE_NS "\">\n";
    if (!r.name.empty()) t += "  <Name>" + r.name + "</Name>\n";
    if (!r.output.empty()) t += "  <OutputFile>" + r.output + "</OutputFile>\n";
    if (!r.array_id.empty()) t += "  <ArrayId>" + r.array_id + "</ArrayId>\n";
    if (!r.peer_id.empty()) t += "  <PeerArrayId>" + r.peer_id + "</PeerArrayId>\n";
    if (!r.conns.empty()) {
        t += "  <Connections>\n";
        for (auto &c : r.conns) {
            t += "    <Connection id=\"" + c.id + "\">\n      <Addresses>\n        <Address id=\"KLIVMINST\">" +
                 c.address + "</Address>\n      </Addresses>\n";
            if (!c.user.empty()) t += "      <Username>" + c.user + "</Username>\n";
            if (!c.password.empty()) t += "      <Password>" + c.password + "</Password>\n";
            t += "    </Connection>\n";
        }
        t += "  </Connections>\n";
    }
    t += r.extra;
    t += "</Command>\n";
    return t;
}

// An operation on the targets (instance 1: 64016, peer 64015) or on the
// sources (instance 0: 64015, peer 64016), with its group and device lines.
inline Request on_instance(int inst, const std::string &name, const std::string &aid, const std::string &pid,
                           const std::string &extra) {
    Conn c;
    c.address = "KLIVMINST=" + std::to_string(inst);
    return Request{name, "", aid, pid, {c}, extra};
}
inline Request on_targets(const std::string &name, const std::string &extra) {
    return on_instance(1, name, "64016", "64015", extra);
}
inline Request on_sources(const std::string &name, const std::string &extra) {
    return on_instance(0, name, "64015", "64016", extra);
}
// A list element with its items, e.g. list("TargetGroups", {"<TargetGroup key=\"G\"/>"}).
inline std::string list(const std::string &tag, const std::vector<std::string> &items) {
    std::string t = "  <" + tag + ">\n";
    for (auto &i : items) t += "    " + i + "\n";
    return t + "  </" + tag + ">\n";
}

// The process and every process below it (by the parent in /proc/<pid>/stat):
// the programs the adapter runs and theirs.
inline std::vector<pid_t> descendants(pid_t top) {
    std::multimap<pid_t, pid_t> below;
    std::error_code ec;
    for (const auto &d : std::filesystem::directory_iterator("/proc", ec)) {
        const pid_t p = atoi(d.path().filename().c_str());
        if (p <= 0) continue;
        const std::string st = slurp(d.path() / "stat");
        const size_t rp = st.rfind(')');
        if (rp == std::string::npos || rp + 4 >= st.size()) continue;
        below.emplace(static_cast<pid_t>(atoi(st.c_str() + rp + 4)), p);   // ") S <ppid>"
    }
    std::vector<pid_t> all{top};
    for (size_t i = 0; i < all.size(); ++i) {
        auto [b, e] = below.equal_range(all[i]);
        for (auto it = b; it != e; ++it) all.push_back(it->second);
    }
    return all;
}

// The instance configurations of fixture AD.
inline std::string conf0(int own, int peer, const std::string &tmo) {
    const std::string p = "127.0.0.1 " + std::to_string(peer) + "\n";
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) +
           " 1000 " + tmo + "\nKLIVM_CMD\n/dev/sim/64015-01ff\nKLIVM_CMD\n/dev/sim/64016-02fe\nKLIVM_DEV\n"
           "G  dev1 CL1-A 0 1\nG  dev2 CL1-A 0 2\nGA a1 CL1-A 0 3\nGA a2 CL1-A 0 4\n"
           "L  l1 CL1-B1 0 5 0\nL  l2 CL1-B1 0 6 0\nKLIVM_INST\nG " + p + "GA " + p + "L " + p;
}
inline std::string conf1(int own, int peer, const std::string &tmo) {
    const std::string p = "127.0.0.1 " + std::to_string(peer) + "\n";
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(own) +
           " 1000 " + tmo + "\nKLIVM_CMD\n/dev/sim/64016-02ff\nKLIVM_DEV\n"
           "G  dev1 CL1-B 0 1\nG  dev2 CL1-B 0 2\nGA a1 CL1-B 0 3\nGA a2 CL1-B 0 4\n"
           "L  l1 CL1-B 0 1 0\nL  l2 CL1-B 0 2 0\nKLIVM_INST\nG " + p + "GA " + p + "L " + p;
}

// The site: arraysim on fixture AD (or ADL: 64016 asks for a login), the
// configurations of instances 0 and 1, both started unless told otherwise.
class Site {
  public:
    // tmo: the managers' command time-out (tens of milliseconds). driven:
    // the managers and every program of the site follow the simulator's
    // clock, which stands still once they run; the adapter and the programs
    // run through run() then move it on whenever all of them wait, so that
    // no time-out of theirs (an attach, a retried command, a start's or a
    // stop's wait) is waited through. A driven site skips its test in a
    // build without the driven clock.
    explicit Site(bool login = false, bool start = true, const std::string &tmo = "3000", bool driven = false)
        : driven_(driven), in("-", false, "tests/fixtures/adapter/ad.scn") {
        if (driven_) in.follow_sim_clock();
        if (login) {
            // ADL: 64016 asks for a login of its user alice.
            std::string scn = slurp(src("tests/fixtures/adapter/ad.scn"));
            const size_t at = scn.find("attr 0x00", scn.find("array 64016"));
            scn.replace(at, 9, "attr 0x50\nuser alice s3cret rsrc=0");
            scn_root.write("adl.scn", scn);
            Result l = in.sim().ctl("load " + scn_root.file("adl.scn"));
            EXPECT_EQ(l.status, 0) << l.out << l.err;
        }
        int p0 = free_udp_port(), p1 = free_udp_port();
        while (p1 == p0) p1 = free_udp_port();
        in.root().write("etc/klivm0.conf", conf0(p0, p1, tmo));
        in.root().write("etc/klivm1.conf", conf1(p1, p0, tmo));
        if (start) {
            Result r = in.start({"0", "1"});
            EXPECT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
        }
        if (driven_) in.stop_clock();
    }
    // The example site (examples/site): arraysim on its arrays, the
    // instances' configurations of its files with free peer ports, the
    // instances started, on the driven clock where the build has it.
    struct Example {};
    Site(Example, const std::vector<int> &instances)
        : driven_(clocks_drivable()), in("-", false, "examples/site/arrays.scn") {
        if (driven_) in.follow_sim_clock();
        std::vector<std::pair<std::string, std::string>> ports;   // the example's peer ports, free ones
        for (const char *p : {"31001", "31002", "31003"}) ports.push_back({p, std::to_string(free_udp_port())});
        std::vector<std::string> names;
        for (int n : instances) {
            const std::string name = "klivm" + std::to_string(n) + ".conf";
            std::string conf = slurp(src("examples/site/" + name));
            for (auto &[from, to] : ports)
                for (size_t at = conf.find(from); at != std::string::npos; at = conf.find(from, at + 1))
                    conf.replace(at, from.size(), to);
            in.root().write("etc/" + name, conf);
            names.push_back(std::to_string(n));
        }
        Result r = in.start(names);
        EXPECT_EQ(r.status, 0) << r.out << r.err << in.startup_log();
        if (driven_) in.stop_clock();
    }
    const std::string &root() const { return in.root().path(); }
    std::string etc(const std::string &name) const { return root() + "/KLIVM/etc/" + name; }
    Result ctl(const std::string &line) { return in.sim().ctl(line); }
    // aksra20 with a request on its standard input.
    Result adapter(const std::string &input, const std::vector<std::string> &args = {}, const Env &more = {}) {
        std::vector<std::string> argv{bin("bin/aksra20")};
        argv.insert(argv.end(), args.begin(), args.end());
        Env e = in.env(more);
        e.erase("KLIVMINST");
        return run(argv, e, input);
    }
    // A program with its input; on a driven site the clock moves on by a
    // step whenever every process of the site (the program, the programs
    // below it, the managers, arraysim) sits in a system call. (A build
    // without the test clock runs the site on the system's clocks.)
    Result run(const std::vector<std::string> &argv, const Env &env, const std::string &input = "") {
        if (!driven_) return mgrtest::run(argv, env, input, 120000);
        const std::string in_file = scn_root.file("stdin.txt");
        scn_root.write("stdin.txt", input);
        Proc p(argv, env, in_file);
        drive_until(
            in.sim(), [&] { return !p.alive(); }, kStepMs, [&] { return in.waiting_set(descendants(p.pid())); },
            120000);
        Result r;
        r.status = p.stop();
        r.out = p.out();
        r.err = p.err();
        return r;
    }
    // The request, answered into $R/<out>: the response file's text.
    std::string ask(const Request &req, const std::vector<std::string> &args = {}, const Env &more = {},
                    Result *res = nullptr) {
        Request r = req;
        const std::string file = root() + "/resp.xml";
        unlink(file.c_str());
        if (r.output.empty()) r.output = file;
        Result x = adapter(request_text(r), args, more);
        EXPECT_EQ(x.status, 0);
        if (res) *res = x;
        return in.root().read("resp.xml");
    }
    static constexpr int64_t kStepMs = 500;
    bool driven_;
    TempRoot scn_root;   // the ADL scenario and driven input, outside the root a test searches
    Inst in;
};

}  // namespace adsite
