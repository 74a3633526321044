// The example requests of examples/adapter on the example site
// (examples/site), as a site-recovery orchestrator would send them and as
// the example's README shows them: the pairs of group G made by vpcreate,
// the local copies of group L (instances 1 and 2) too, then the README's
// block, each request through the real aksra20 in the order of a recovery
// plan's test and its failover, answered in its OutputFile. Every response
// is read by a real XML parser and answers success.
#include <dirent.h>

#include <algorithm>
#include <set>

#include "adsite.h"

using namespace adsite;

namespace {

// A recovery plan's order: what the orchestrator asks first, its test, then
// the failover and the way back (the sources at the recovery site, which the
// restore resynchronises).
const char *const PLAN[] = {"queryInfo",          "queryCapabilities",      "queryConnectionParameters",
                            "queryErrorDefinitions", "discoverArrays",      "discoverDevices",
                            "syncOnce",           "querySyncStatus",        "checkFailover",
                            "checkTestFailoverStart", "testFailoverStart",  "testFailoverStop",
                            "prepareFailover",    "failover",               "reverseReplication",
                            "restoreReplication"};

// The element a successful answer to the command carries.
std::string results_element(const std::string &name) {
    if (name == "queryInfo") return "AdapterInfo";
    if (name == "queryCapabilities") return "AdapterCapabilities";
    if (name == "queryConnectionParameters") return "AdapterConnectionParameters";
    if (name == "queryErrorDefinitions") return "ErrorDefinitions";
    if (name == "discoverArrays") return "Arrays";
    if (name == "discoverDevices") return "ReplicatedDevices";
    std::string r = name;
    r[0] = static_cast<char>(toupper(r[0]));
    return r + "Results";
}

std::set<std::string> example_requests() {
    std::set<std::string> names;
    DIR *d = opendir(src("examples/adapter").c_str());
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0) names.insert(n.substr(0, n.size() - 4));
    }
    closedir(d);
    return names;
}

// The shell block of a document (its first), as the reader sees it.
std::string first_sh_block(const std::string &doc) {
    const std::string open = "```sh\n";
    const size_t at = doc.find(open);
    if (at == std::string::npos) return "";
    const size_t from = at + open.size();
    const size_t end = doc.find("```", from);
    return end == std::string::npos ? "" : doc.substr(from, end - from);
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The requests run as examples/adapter/README.md shows them (and
// docs/adapter.md, whose steps hold the README's block): the folder of their
// answers made, each request on aksra20's standard input, its answer read
// from its OutputFile. The folder is the block's, /var/tmp/aksra, moved into
// a temporary directory of the test, in the block and in the requests alike.
TEST(AdapterExample, EveryOperationAnswersSuccessOnTheExampleSite) {
    // Every example request is one step of the plan, and every step has one.
    const std::set<std::string> files = example_requests();
    EXPECT_EQ(files, std::set<std::string>(std::begin(PLAN), std::end(PLAN)));
    const std::string block = first_sh_block(slurp(src("examples/adapter/README.md")));
    ASSERT_FALSE(block.empty()) << "no sh block in examples/adapter/README.md";
    EXPECT_TRUE(has(slurp(src("docs/adapter.md")), block)) << "docs/adapter.md shows other steps than\n" << block;
    const std::string folder = "/var/tmp/aksra";
    ASSERT_TRUE(has(block, folder + "/$op.xml")) << block;

    Site s(Site::Example{}, {0, 1, 2});
    auto on = [&](int inst, const std::vector<std::string> &argv) {
        Result r = s.run(argv, s.in.env({{"KLIVMINST", std::to_string(inst)}}));
        EXPECT_EQ(r.status, 0) << argv[0] << r.out << r.err;
    };
    on(0, {bin("bin/vpcreate"), "-g", "G", "-vl", "-f", "never"});
    on(0, {bin("bin/vpawait"), "-g", "G", "-s", "pair", "-t", "60"});
    on(1, {bin("bin/vpcreate"), "-IM", "-g", "L", "-vl"});
    on(1, {bin("bin/vpawait"), "-IM", "-g", "L", "-s", "pair", "-t", "60"});

    // The checkout's requests and the block, with the folder moved.
    TempRoot work;
    const std::string moved = work.file("var-tmp-aksra");
    for (const std::string &name : files) {
        const std::string request = slurp(src("examples/adapter/" + name + ".xml"));
        EXPECT_TRUE(has(request, "<OutputFile>" + folder + "/" + name + ".xml</OutputFile>")) << name;
        work.write("examples/adapter/" + name + ".xml", replace_all(request, folder, moved));
    }
    const std::string script = replace_all(block, folder, moved);
    ASSERT_FALSE(has(script, "/var/tmp")) << script;
    ASSERT_FALSE(has(slurp(work.file("examples/adapter/failover.xml")), "/var/tmp"));
    Env env = s.in.env({{"PATH", bin("bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")}});
    env.erase("KLIVMINST");
    Result x = s.run({"/bin/sh", "-c", "cd '" + work.path() + "' || exit 1\n" + script}, env);
    EXPECT_EQ(x.status, 0) << x.out << x.err;

    // The answers the block showed, one after the other.
    std::vector<std::string> answers;
    const std::string head = "<?xml version=";
    for (size_t at = x.out.find(head); at != std::string::npos;) {
        const size_t next = x.out.find(head, at + 1);
        answers.push_back(x.out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    ASSERT_EQ(answers.size(), std::size(PLAN)) << x.out << x.err;
    for (size_t i = 0; i < answers.size(); ++i) {
        const std::string name = PLAN[i];
        const std::string &answer = answers[i];
        EXPECT_EQ(slurp(moved + "/" + name + ".xml"), answer) << name;
        const std::string request = slurp(work.file("examples/adapter/" + name + ".xml"));
        Parsed p = parse_xml(answer);
        ASSERT_TRUE(p.ok) << name << ": " << p.error << "\n" << answer;
        EXPECT_EQ(p.root, "Response") << name;
        EXPECT_EQ(p.ns, AKSRA_RESPONSE_NS) << name;
        ASSERT_GE(p.elements.size(), 2u) << name << answer;
        EXPECT_EQ(p.elements[1], results_element(name)) << name << "\n" << answer << x.err;
        auto n = [&](const char *e) { return std::count(p.elements.begin(), p.elements.end(), e); };
        EXPECT_EQ(n("Error"), 0) << name << "\n" << answer << x.err;
        // An operation on groups answers each with its success: a Success
        // element, a recovery point, or the group's synchronisation.
        if (has(request, "<TargetGroup ") || has(request, "<ConsistencyGroup ")) {
            EXPECT_NE(n("Success") + n("RecoveryPoint") + n("DeviceSync"), 0) << name << "\n" << answer;
        }
    }
}
