// The example requests of examples/adapter on the example site
// (examples/site), as a site-recovery orchestrator would send them: the
// pairs of group G made by vpcreate, the local copies of group L (instances
// 1 and 2) too, then each request through the real aksra20 in the order of a
// recovery plan's test and its failover. Every response is read by a real
// XML parser and answers success.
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

}  // namespace

TEST(AdapterExample, EveryOperationAnswersSuccessOnTheExampleSite) {
    // Every example request is one step of the plan, and every step has one.
    const std::set<std::string> files = example_requests();
    EXPECT_EQ(files, std::set<std::string>(std::begin(PLAN), std::end(PLAN)));

    Site s(Site::Example{}, {0, 1, 2});
    auto on = [&](int inst, const std::vector<std::string> &argv) {
        Result r = s.run(argv, s.in.env({{"KLIVMINST", std::to_string(inst)}}));
        EXPECT_EQ(r.status, 0) << argv[0] << r.out << r.err;
    };
    on(0, {bin("bin/vpcreate"), "-g", "G", "-vl", "-f", "never"});
    on(0, {bin("bin/vpawait"), "-g", "G", "-s", "pair", "-t", "60"});
    on(1, {bin("bin/vpcreate"), "-IM", "-g", "L", "-vl"});
    on(1, {bin("bin/vpawait"), "-IM", "-g", "L", "-s", "pair", "-t", "60"});

    for (const char *name : PLAN) {
        const std::string request = slurp(src(std::string("examples/adapter/") + name + ".xml"));
        ASSERT_FALSE(request.empty()) << name;
        Result x = s.adapter(request, {"-XMLSTDOUT", "loglvl=verbose"});
        EXPECT_EQ(x.status, 0) << name;
        Parsed p = parse_xml(x.out);
        ASSERT_TRUE(p.ok) << name << ": " << p.error << "\n" << x.out;
        EXPECT_EQ(p.root, "Response") << name;
        EXPECT_EQ(p.ns, AKSRA_RESPONSE_NS) << name;
        ASSERT_GE(p.elements.size(), 2u) << name << x.out;
        EXPECT_EQ(p.elements[1], results_element(name)) << name << "\n" << x.out << x.err;
        auto n = [&](const char *e) { return std::count(p.elements.begin(), p.elements.end(), e); };
        EXPECT_EQ(n("Error"), 0) << name << "\n" << x.out << x.err;
        // An operation on groups answers each with its success: a Success
        // element, a recovery point, or the group's synchronisation.
        if (has(request, "<TargetGroup ") || has(request, "<ConsistencyGroup ")) {
            EXPECT_NE(n("Success") + n("RecoveryPoint") + n("DeviceSync"), 0) << name << "\n" << x.out;
        }
    }
}
