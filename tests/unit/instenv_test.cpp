// The instance environment: caching of KLIVMINST and KLIVMDOM.
//
// The values are cached for the life of a process, so every case runs in a
// child process of its own, starting from the environment it sets itself;
// the cases then hold in any order and also when the binary runs them all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/instenv.h"

namespace {

int g_bad = 0;

void expect(const char *what, int got, int want) {
    if (got != want) {
        fprintf(stderr, "%s = %d, expected %d\n", what, got, want);
        g_bad = 1;
    }
}

// Runs the body in a child process; the child ends with 1 when a check failed
// (its messages are shown with the failure).
void in_child(const std::function<void()> &body) {
    EXPECT_EXIT(
        {
            g_bad = 0;
            body();
            fflush(stderr);
            _exit(g_bad);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST(InstEnv, InstanceCachedOnFirstUseThenSet) {
    in_child([] {
        setenv("KLIVMINST", "7", 1);
        expect("is_inst_set", is_inst_set(), 1);
        expect("get_inst_no", get_inst_no(), 7);
        setenv("KLIVMINST", "9", 1);
        expect("get_inst_no after a change of KLIVMINST", get_inst_no(), 7);
        set_inst_no(-1);
        expect("is_inst_set after set_inst_no(-1)", is_inst_set(), 0);
        expect("get_inst_no after set_inst_no(-1)", get_inst_no(), -1);
        set_inst_no(70000);
        expect("is_inst_set after set_inst_no(70000)", is_inst_set(), 1);
        expect("get_cfg_inst_no without KLIVM_INSTID", get_cfg_inst_no(), (int16_t)70000);
        set_cfg_inst_no(12);
        expect("get_cfg_inst_no with KLIVM_INSTID 12", get_cfg_inst_no(), 12);
        set_cfg_inst_no(-1);
        set_inst_no(3);
        expect("get_cfg_inst_no after KLIVM_INSTID removed", get_cfg_inst_no(), 3);
    });
}

TEST(InstEnv, UnsetInstanceStaysUnsetOnceAsked) {
    in_child([] {
        unsetenv("KLIVMINST");
        expect("is_inst_set", is_inst_set(), 0);
        expect("get_inst_no", get_inst_no(), -1);
        expect("get_cfg_inst_no", get_cfg_inst_no(), -1);
        setenv("KLIVMINST", "5", 1);
        expect("is_inst_set after KLIVMINST appeared", is_inst_set(), 0);
        expect("get_inst_no after KLIVMINST appeared", get_inst_no(), -1);
    });
}

// KLIVMINST is read when first asked, by any of the functions: decimal
// digits within the instance range, anything else refused (set, but naming
// no instance), never wrapped or cut to a number.
TEST(InstEnv, InstanceValueReadWhenFirstAsked) {
    struct Case {
        const char *value;
        int inst;
        int (*first)();
    } cases[] = {
        {"0012", 12, get_inst_no},   // leading zeros stay decimal
        {"2047", 2047, get_inst_no},
        {"4x", -1, is_inst_set},
        {"0x10", -1, get_cfg_inst_no},
        {"-1", -1, get_inst_no},
        {"", -1, get_inst_no},
        {"2048", -1, inst_env_bad},
        {"4294967296", -1, get_inst_no},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        in_child([&c] {
            unsetenv("KLIVMINST");
            setenv("KLIVMINST", c.value, 1);
            c.first();
            expect("get_inst_no", get_inst_no(), c.inst);
            expect("is_inst_set", is_inst_set(), 1);
            expect("inst_env_bad", inst_env_bad(), c.inst < 0);
        });
    }
}

TEST(InstEnv, DomainCachedOnceNotNegative) {
    in_child([] {
        unsetenv("KLIVMDOM");
        expect("domain unset", get_inst_domain(), 0);
        setenv("KLIVMDOM", "-3", 1);
        expect("domain -3", get_inst_domain(), 0);
        setenv("KLIVMDOM", "12", 1);
        expect("domain 12", get_inst_domain(), 12);
        setenv("KLIVMDOM", "4", 1);
        expect("domain after a change", get_inst_domain(), 12);
        unsetenv("KLIVMDOM");
        expect("domain after KLIVMDOM went", get_inst_domain(), 12);
    });
}
