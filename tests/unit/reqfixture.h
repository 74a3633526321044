// The fixture of the request tests against a scripted manager (fakeframe.h):
// a request record, a command block on it, the frames sent, and bytes as
// hex.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../progs/hexstr.h"
#include "fakeframe.h"
#include "requests/cfgreq.h"

struct CfgReqTest : ::testing::Test {
    fakeframe::Scope scope;
    ppcfgreq_t req{};
    cfg_cmdblk_t cb{};
    void SetUp() override {
        req.vserial = -1;
        cb.req = &req;
    }
    // The lists the requests leave (the authority table is the process's:
    // usr_auth_table keeps it).
    void TearDown() override {
        free(cb.list);
        free(cb.pool_list);
        free(cb.lun_list);
        free(cb.port_list);
    }
    static const uint8_t *blk(size_t i) { return fakeframe::fake().sent.at(i).blk(); }
    static const pprc_cmd_t &ctx(size_t i) { return fakeframe::fake().sent.at(i).ctx(); }
    static std::string hex(const uint8_t *p, size_t n) { return testhex::hex(p, n); }
};
