// The pair operation commands vpcreate, vpsplit and vpresync end to end:
// two manager instances on loopback in front of arraysim (instance 0 on
// 64015, instance 1 on 64016), the commands' output, exit codes and the
// blocks arraysim logged.
#include <gtest/gtest.h>
#include <unistd.h>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

// The front end alone: no manager is running, so a line that reached the
// manager would end with -5.
TEST(Vpops, HelpUnderEveryNameAndNoManager) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}};
    for (const char *name : {"vpcreate", "vpsplit", "vpresync", "takeover", "arrguardset"}) {
        Result r = run({bin(std::string("bin/") + name), "-h"}, env);
        EXPECT_EQ(r.status, 0) << name << r.err;
        const std::vector<std::string> l = lines_of(r.out);
        ASSERT_GE(l.size(), 3u) << name;
        EXPECT_EQ(l[0].rfind("Model  : ", 0), 0u) << l[0];
        EXPECT_EQ(l[2], std::string("Usage  : ") + name + " [options] for KLIV[0]") << name;
        EXPECT_NE(r.out.find(" -nomsg        Not display message of " + std::string(name)), std::string::npos) << name;
    }
    Result r = run({bin("bin/vpsplit"), "-h"}, env);
    EXPECT_NE(r.out.find(" -mscas <Split-Marker> [mun#] Specify to split a cascading volume with Marker"), std::string::npos);
    r = run({bin("bin/vpsplit"), "-h"}, Env{{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}, {"KLIVC_LREP", "1"}});
    EXPECT_NE(r.out.find("for LOCREP"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" -E          Specify the split_mode(Error Suspend)"), std::string::npos) << r.out;
}

TEST(Vpops, OptionRulesBeforeTheManager) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMINST", "0"}};
    struct row {
        std::vector<std::string> argv;
        int status;
        std::vector<std::string> err;
    } rows[] = {
        {{"vpcreate", "-g", "G", "-f", "never"},
         254,
         {"vpcreate: requires '-vl'or'-vr' as argument", "vpcreate: [EX_REQARG] Required Arg list"}},
        {{"vpcreate", "-g", "G", "-vl"}, 254, {"vpcreate: requires '-f <fence>' as argument"}},
        {{"vpcreate", "-g", "G", "-vl", "-f", "async", "-jp", "1"},
         254,
         {"vpcreate: requires '-jp <jid>' and '-js <jid>' as argument"}},
        {{"vpcreate", "-g", "G", "-vl", "-f", "async", "-cto", "300"}, 253, {"vpcreate: requires '0 <= o-time <= 255'"}},
        {{"vpsplit", "-d"}, 254, {"vpsplit: requires '-d <pair Vol>' as argument"}},
        {{"vpsplit", "-c", "1", "-t"},
         252,
         {"vpsplit: -c option must be used for 'vpcreate'or'vpresync'.", "vpsplit: requires '-t <timeout>' as argument"}},
        {{"vpresync", "-l"}, 254, {"vpresync: requires '-g <group>' as argument"}},
        {{"vpsplit", "-nomsg"}, 0, {}},
    };
    for (const auto &rw : rows) {
        std::vector<std::string> argv = rw.argv;
        argv[0] = bin("bin/" + argv[0]);
        Result r = run(argv, env);
        EXPECT_EQ(r.status, rw.status) << rw.argv[1] << r.err;
        const std::vector<std::string> l = lines_of(r.err);
        for (size_t i = 0; i < rw.err.size(); i++) {
            ASSERT_LT(i, l.size()) << r.err;
            EXPECT_EQ(l[i], rw.err[i]);
        }
        if (rw.err.empty()) EXPECT_EQ(r.err, "");
    }
}

}  // namespace
