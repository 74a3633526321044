// What the tests of the configuration requests share: the scripted manager
// (fakeframe.h), a request record and command block, the manager's flag word
// with and without the resource-group check, a logged-in unit 0, and bytes
// as hex.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fakeframe.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"
#include "requests/cfgreq.h"
#include "../progs/hexstr.h"

namespace cfgfixture {

inline int flags_on() { return (int)0x80000000u; }
inline int flags_off() { return 0; }

using testhex::hex;

struct Test : ::testing::Test {
    fakeframe::Scope scope;
    ppcfgreq_t req;
    cfg_cmdblk_t cb;
    void SetUp() override {
        memset(&req, 0, sizeof req);
        req.vserial = -1;
        memset(&cb, 0, sizeof cb);
        cb.req = &req;
        cfg_set_mgr_flags_source(flags_off);
        unsetenv("KLIVC_CONCURRENCY_SAFE");
        unsetenv("KLIVM_LOCKPASSMOD");
    }
    void TearDown() override {
        cfg_set_mgr_flags_source(nullptr);
        unsetenv("KLIVC_CONCURRENCY_SAFE");
        unsetenv("KLIVM_LOCKPASSMOD");
    }
    size_t sent() const { return fakeframe::fake().sent.size(); }
    const pprc_cmd_t &ctx(size_t i = 0) const { return fakeframe::fake().sent.at(i).ctx(); }
    const uint8_t *cmd(size_t i = 0) const { return fakeframe::fake().sent.at(i).blk(); }
    // A logged-in unit 0 (login words 0x1234/0x5678) holding the groups
    // given, with the capability bytes.
    usr_auth_t *login(std::initializer_list<int> groups, std::initializer_list<uint8_t> caps = {}) {
        usr_auth_t *t = usr_auth_table(2);
        memset(t, 0, sizeof(usr_auth_t) * 2);
        t[0].serial = 64015;
        t[0].incarnation = 0x11234;
        t[0].handle = 0x5678;
        for (int g : groups) bo::set_bit_msb(t[0].rsrc_bitmap, g);
        size_t k = 0;
        for (uint8_t c : caps) t[0].login_data[k++] = c;
        req.usr_authp = t;
        return t;
    }
};

}  // namespace cfgfixture
