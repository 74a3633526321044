// Block I/O of command devices: retries, slow replies, port flags, address release.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace e2e;

namespace {

bool exists(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// The simulator with a scenario, and runs of the command-device driver.
class SimFixture : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<Proc> sim;
    std::string dev, ctlp;

    void start(const std::string &scenario) {
        dev = root.file("dev.sock");
        ctlp = root.file("ctl.sock");
        sim = std::make_unique<Proc>(std::vector<std::string>{bin("sim/arraysim"), "-d", dev, "-c", ctlp, "-s", scenario},
                                     Env{{"KLIVM_ROOT", root.path()}});
        ASSERT_TRUE(wait_for([&] { return exists(ctlp) && exists(dev); })) << sim->err();
    }
    void SetUp() override { start(src("tests/fixtures/two-arrays.scn")); }
    void TearDown() override {
        if (sim) sim->stop();
    }
    std::string scenario(const std::string &name, const std::string &text) {
        root.write(name, text);
        return root.file(name);
    }
    Result ctl(const std::string &line) {
        std::vector<std::string> argv{bin("sim/arraysimctl"), "-c", ctlp};
        std::istringstream in(line);
        std::string w;
        while (in >> w) argv.push_back(w);
        return run(argv);
    }
    // Runs the driver: words are split at blanks.
    Result drv(const std::string &words, Env env = {}) {
        std::vector<std::string> argv{bin("tests/progs/cmdblk_drv")};
        std::istringstream in(words);
        std::string w;
        while (in >> w) argv.push_back(w);
        env["KLIVM_SIM"] = dev;
        env["KLIVM_ROOT"] = root.path();
        return run(argv, env);
    }
    // The simulator's log lines that contain the text.
    std::vector<std::string> simlog(const std::string &has) {
        std::vector<std::string> out;
        std::istringstream in(ctl("log").out);
        std::string line;
        while (std::getline(in, line))
            if (line.find(has) != std::string::npos) out.push_back(line);
        return out;
    }
};

// The value of key=... in the result line that starts with the prefix.
std::string field(const std::string &out, const std::string &prefix, const std::string &key) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        size_t p = line.find(" " + key + "=");
        if (p == std::string::npos) return "";
        p += key.size() + 2;
        size_t e = line.find(' ', p);
        return line.substr(p, e == std::string::npos ? std::string::npos : e - p);
    }
    return "";
}

[[maybe_unused]] size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

const char *CM = "/dev/sim/64015-01ff";
[[maybe_unused]] const char *CM_ALT = "/dev/sim/64015-01ff.1";
const char *WB_CM = "/dev/sim/420123-007f";

}  // namespace

class Blockio : public SimFixture {};

const std::string SHOWPAIR = " cmd 0 32 ldev=0x100 flags=0x20";

TEST_F(Blockio, BusyIsRetriedThenSucceeds) {
    ASSERT_EQ(ctl("fault busy op=32 count=2").status, 0);
    Result r = drv(std::string("-t 300 unit ") + CM + " -- open 0" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "0") << r.err;
    EXPECT_EQ(count_of(r.err, "SCSI : Go to retry for BUSY status."), 2u) << r.err;
}

// A device that stays busy is given up when the command time-out has passed.
TEST_F(Blockio, EndlessBusyIsBounded) {
    ASSERT_EQ(ctl("fault busy op=32").status, 0);
    Result r = drv(std::string("-t 100 unit ") + CM + " -- open 0" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "-19") << r.err;
    EXPECT_NE(r.err.find("SCSI : Gave up retrying for BUSY status after 1 sec."), std::string::npos) << r.err;
}

TEST_F(Blockio, SlowReplyIsWarned) {
    ASSERT_EQ(ctl("fault delay ms=3300 op=32 count=1").status, 0);
    Result r = drv(std::string("unit ") + CM + " -- open 0" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "0") << r.err;
    EXPECT_NE(r.err.find("Warning : Spends 3 sec. on write()."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("on read()."), std::string::npos);
}

TEST_F(Blockio, PortFlagReadOncePerPort) {
    Result r = drv(std::string("unit ") + CM + " -- open 0 portflag 0 0 portflag 0 0 portflag 0 10000");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, "portflag rc=0 flag=239"), 3u) << r.out;  // AL-PA 0xEF
    EXPECT_EQ(simlog("op=160 hdr=").size(), 1u);
}

TEST_F(Blockio, ReleaseOfFloatingAddresses) {
    Result r = drv(std::string("unit ") + CM + " unit " + WB_CM + " -- open 0 open 1 relall");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("relall 2"), std::string::npos);
    auto rel = simlog(" release ");
    ASSERT_EQ(rel.size(), 2u);
    EXPECT_NE(rel[0].find("serial=64015 lba=36864"), std::string::npos);
    EXPECT_NE(rel[1].find("serial=420123 lba=36864"), std::string::npos);
    // The release block is written at the identification block with the address at 6..7.
    EXPECT_EQ(simlog("cdb=2a000000f00000000100 out=0000000000009000").size(), 2u);
}

TEST_F(Blockio, SimulatedEioSendsNothing) {
    Result r = drv(std::string("unit ") + CM + " -- open 0 eio" + SHOWPAIR);
    EXPECT_EQ(field(r.out, "cmd", "rc"), "-19") << r.err;
    EXPECT_NE(r.err.find("klivgetportflag():This device is not for sending a command.:/dev/sim/64015-01ff"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(simlog(" io dev=").size(), 1u);  // the identification read only
}
