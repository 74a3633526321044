// The request library through the real daemon and arraysim: the test program
// reqtest calls the request functions and the array user login against a
// manager instance whose array 64016 (unit 1) requires a login.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

const std::string kUnits = "units=0:64015,1:64016:login";

struct ReqInst : Inst {
    ReqInst() {
        EXPECT_EQ(sim().ctl("load " + src("tests/fixtures/req/arrays.scn")).status, 0);
        EXPECT_EQ(start().status, 0);
    }
    Result rq(std::vector<std::string> args, const std::string &in = "", const Env &more = {}) {
        return prog("tests/progs/reqtest", args, in, more);
    }
    // The sim log lines of an opcode sent after mark n.
    std::vector<std::string> sent(const std::string &what, size_t from = 0) {
        auto l = sim().log(what);
        return std::vector<std::string>(l.begin() + (long)std::min(from, l.size()), l.end());
    }
    std::string user_dir() const { return root().file("KLIVM/usr/var"); }
};

// The payload hex of a logged block.
std::string payload_of(const std::string &line) {
    size_t p = line.find("payload=");
    return p == std::string::npos ? "" : line.substr(p + 8);
}
std::string hdr_of(const std::string &line) {
    size_t p = line.find("hdr=");
    return p == std::string::npos ? "" : line.substr(p + 4, line.find(' ', p) - p - 4);
}
// Byte n of a hex payload.
int byte_at(const std::string &hex, size_t n) { return std::stoi(hex.substr(2 * n, 2), nullptr, 16); }

}  // namespace

TEST(RequestLibrary, LoginPromptsSavesAndVerifies) {
    ReqInst in;
    Result r = in.rq({kUnits, "auth"}, "alice\ns3cret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "User for Serial#[64016] : ")) << r.out;
    EXPECT_TRUE(has(r.out, "Password : ")) << r.out;
    EXPECT_TRUE(has(r.out, "auth=0\n")) << r.out << r.err;
    std::cout << r.out << r.err;
}
