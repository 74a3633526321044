// cmake --install into a temporary prefix: every program the build lists
// (installed-programs.txt) lands in bin/ with its links, the documents in
// share/doc/klivm, and the installed programs run the site of the installed
// examples against the installed arraysim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/etcprogs.h"
#include "site.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

TEST(Install, EveryProgramAndTheDocumentsLandAndRunFromThere) {
    const Installed inst;
    ASSERT_FALSE(HasFailure());
    const TempRoot &prefix = inst.prefix;
    const std::vector<std::string> &names = inst.names;
    Result r;
    for (const char *must : {"klivmgr", "klivmstart", "klivctl", "klivmshutdown", "arrscan", "vpshow", "arrguardshow",
                             "arrguardscan", "arrcfg", "arrcmd", "akawk", "svclaunch", "inqarr", "aclchange", "arraysim",
                             "arraysimctl", "arrstat", "arrquery"})
        EXPECT_NE(std::find(names.begin(), names.end(), must), names.end()) << must << " is not listed";
    for (const auto &n : names) EXPECT_EQ(access(prefix.file("bin/" + n).c_str(), X_OK), 0) << n;
    // The windowed builds, arrguardscan and arrguardset are programs of their own.
    for (const char *own : {"vpshow", "arrguardshow", "arrguardscan", "vpcreate", "arrguardset", "arrquery"})
        EXPECT_FALSE(fs::is_symlink(prefix.file(std::string("bin/") + own))) << own;
    const std::string doc = prefix.file("share/doc/klivm/");
    for (const char *f : {"README.md", "docs/configuration.md", "docs/manager.md", "examples/site/README.md",
                          "examples/KLIVM0_run.txt", "examples/arrcmd/Arrcmd_Dic_Raid_AK.txt"})
        EXPECT_EQ(access((doc + f).c_str(), R_OK), 0) << f;
    EXPECT_EQ(access(prefix.file("share/klivm/Arrcmd_Help_Raid_AK.txt").c_str(), R_OK), 0);

    // The site of the installed examples, run by the installed programs.
    TempRoot root;
    sitetest::copy_examples(doc + "examples", root.file("examples"));
    fs::create_directories(root.file("etc"));
    for (const char *conf : {"klivm0.conf", "klivm1.conf"})
        fs::copy_file(root.file(std::string("examples/site/") + conf), root.file(std::string("etc/") + conf));
    // Without KLIVMPERM each launcher runs its registration of the host's
    // disks with the arrscan beside it.
    const Env env{{"KLIVM_ROOT", root.path()},
                  {"KLIVM_SIM", root.file("KLIVM/run/arraysim.dev")},
                  {"KLIVM_EVTLOG_FILE", root.file("events.txt")}};
    auto prog = [&](const std::string &name) { return prefix.file("bin/" + name); };
    {
        Proc sim({prog("arraysim"), "-s", root.file("examples/site/arrays.scn")}, env);
        ASSERT_TRUE(wait_for([&] { return run({prog("arraysimctl"), "ping"}, env).status == 0; }, 10000)) << sim.err();
        r = run({prog("klivmstart"), "0", "1"}, env, "", 120000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        Env e0 = env;
        e0["KLIVMINST"] = "0";
        // The site has no pairs until vpcreate makes them.
        r = run({prog("vpshow"), "-g", "G"}, e0, "", 120000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(count_of(r.out, ".SMPL "), 6u) << r.out;
        r = run({prog("vpcreate"), "-g", "G", "-vl", "-f", "never", "-nocopy"}, e0, "", 120000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        r = run({prog("vpshow"), "-g", "G"}, e0, "", 120000);
        EXPECT_EQ(count_of(r.out, " PAIR NEVER "), 6u) << r.out;

        // klivmstart linked what arrcmd and the replication adapter start
        // into $KLIVM_ROOT/KLIVM/etc: the ten programs, each running there,
        // and arrcmd's help file.
        const std::string etc = root.file("KLIVM/etc/");
        for (const char *name : etc_programs) {
            std::error_code link_ec;
            EXPECT_EQ(fs::read_symlink(etc + name, link_ec), prog(name)) << name << link_ec.message();
            r = run({etc + name, "-h"}, e0, "", 60000);
            EXPECT_EQ(r.status, 0) << name << r.out << r.err;
            EXPECT_TRUE(has(r.out, "Usage  : " + std::string(name))) << name << r.out;
        }
        r = run({prog("arrcmd"), "-h"}, e0, "", 60000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("Ver&Rev: ", 0), 0u) << r.out;
        EXPECT_TRUE(has(r.out, "\nModel  : Array-Keeper/Linux/x64\n")) << r.out;
        EXPECT_TRUE(has(r.out, "<System Option management>\n arrcmd show system_opt")) << r.out;
        // A site installs its dictionary; the example's rows run through
        // the installed arrcfg.
        fs::copy_file(doc + "examples/arrcmd/Arrcmd_Dic_Raid_AK.txt", etc + "Arrcmd_Dic_Raid_AK.txt");
        r = run({prog("arrcmd"), "show", "system_opt"}, e0, "", 60000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "OPT_ID : 10 \n") << r.err;
        std::string startlog;
        for (const auto &f : fs::directory_iterator(root.file("KLIVM/log0/curlog")))
            if (f.path().filename().string().rfind("klivm_", 0) == 0) startlog += slurp(f.path().string());
        EXPECT_NE(startlog.find("CreateProcess(" + prog("arrscan") + " -pi $PhysicalDrive -find inst"), std::string::npos)
            << startlog;
        EXPECT_NE(startlog.find(",exit = 0."), std::string::npos) << startlog;
        r = run({prog("arrscan"), "-find", "verify", "-fd"}, e0, "hd1\n", 120000);
        EXPECT_NE(r.out.find("Harddisk1               G        dev1        Harddisk1        -    64015   100"),
                  std::string::npos)
            << r.out << r.err;
        r = run({prog("klivmshutdown"), "1", "0"}, env, "", 120000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (pid_t p : pids_with_env("klivmd_", "KLIVM_ROOT=" + root.path() + std::string(1, '\0'))) {
            ADD_FAILURE() << "a daemon is left: " << p;
            kill(p, SIGKILL);
        }
    }
}

}  // namespace
