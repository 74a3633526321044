// The simulator with a scenario, and runs of the command-device driver
// (tests/progs/cmdblk_drv) against it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

class SimFixture : public ::testing::Test {
  protected:
    TempRoot root;
    std::unique_ptr<Sim> sim;

    void SetUp() override {
        sim = std::make_unique<Sim>(root, src("tests/fixtures/two-arrays.scn"));
        ASSERT_TRUE(sim->ready()) << sim->err();
    }
    void TearDown() override {
        if (sim) sim->stop();
    }
    std::string scenario(const std::string &name, const std::string &text) {
        root.write(name, text);
        return root.file(name);
    }
    Result ctl(const std::string &line) { return sim->ctl(line); }
    // Runs the driver: words are split at blanks.
    Result drv(const std::string &args, Env env = {}) {
        std::vector<std::string> argv{bin("tests/progs/cmdblk_drv")};
        for (auto &w : words(args)) argv.push_back(w);
        for (auto &[k, v] : sim->env()) env[k] = v;
        return run(argv, env);
    }
    // The same on the simulator's clock, stopped: moved on whenever the
    // driver and the simulator wait, so that slow answers, retries and
    // time-outs pass in simulated time.
    Result drv_driven(const std::string &args, Env env = {}) {
        std::vector<std::string> argv{bin("tests/progs/cmdblk_drv")};
        for (auto &w : words(args)) argv.push_back(w);
        for (auto &[k, v] : sim->env()) env[k] = v;
        sim->manual();
        const pid_t s = sim->pid();
        return run_driven(*sim, argv, env, 100, [s] { return std::vector<pid_t>{s}; });
    }
    // The simulator's log lines that contain the text.
    std::vector<std::string> simlog(const std::string &has) { return sim->log(has); }
};

// Command devices of the two-arrays scenario.
inline const char *const CM = "/dev/sim/64015-01ff";
inline const char *const CM_ALT = "/dev/sim/64015-01ff.1";
inline const char *const WB_CM = "/dev/sim/420123-007f";

}  // namespace e2e
