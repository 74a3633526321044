/*
 * Pins trace_ctl_t to 72 bytes, so a changed record size fails here.
 */
#include <gtest/gtest.h>

#include "platform/errrec.h"
#include "platform/klivdg.h"

TEST(Smoke, TraceControlIsAWireRecord) { EXPECT_EQ(sizeof(trace_ctl_t), 72u); }
