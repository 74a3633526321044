// The instance environment: caching of KLIVMINST and KLIVMDOM.
#include <gtest/gtest.h>

#include <cstdlib>

#include "access/instenv.h"

TEST(InstEnv, InstanceFromEnvironmentThenSet) {
    setenv("KLIVMINST", "7", 1);
    EXPECT_EQ(is_inst_set(), 1);
    EXPECT_EQ(get_inst_no(), 7);
    setenv("KLIVMINST", "9", 1);
    EXPECT_EQ(get_inst_no(), 7);  // cached
    set_inst_no(-1);
    EXPECT_EQ(is_inst_set(), 0);
    EXPECT_EQ(get_inst_no(), -1);
    set_inst_no(70000);
    EXPECT_EQ(is_inst_set(), 1);
    EXPECT_EQ(get_cfg_inst_no(), (int16_t)70000);
    set_cfg_inst_no(12);
    EXPECT_EQ(get_cfg_inst_no(), 12);
}

TEST(InstEnv, UnsetInstance) {
    unsetenv("KLIVMINST");
    EXPECT_EQ(is_inst_set(), 0);
    EXPECT_EQ(get_inst_no(), -1);
    EXPECT_EQ(get_cfg_inst_no(), -1);
}

TEST(InstEnv, DomainCachedOnceNotNegative) {
    unsetenv("KLIVMDOM");
    EXPECT_EQ(get_inst_domain(), 0);
    setenv("KLIVMDOM", "-3", 1);
    EXPECT_EQ(get_inst_domain(), 0);
    setenv("KLIVMDOM", "12", 1);
    EXPECT_EQ(get_inst_domain(), 12);
    setenv("KLIVMDOM", "4", 1);
    EXPECT_EQ(get_inst_domain(), 12);
}
