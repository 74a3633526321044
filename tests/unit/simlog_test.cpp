// The simulator's request log: a line whose bytes are spelled out in hex only
// when it is read says exactly what the line built in full says, in memory
// and in the log file, numbered in the order the entries came.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model.h"
#include "simlog.h"

namespace {

struct HexCase {
    const char *what;
    std::string text;
    size_t at;
    std::vector<uint8_t> bytes;
    size_t split;
    const char *mid;
};

// The line as the simulator built it before: text up to 'at', the hex of the
// bytes (mid between the first 'split' and the rest), the rest of the text.
std::string built_in_full(const HexCase &c) {
    const size_t at = c.at < c.text.size() ? c.at : c.text.size();
    std::string l = c.text.substr(0, at);
    const size_t split = c.mid ? std::min(c.split, c.bytes.size()) : c.bytes.size();
    sim::append_hex(l, c.bytes.data(), split);
    if (c.mid) l += c.mid;
    sim::append_hex(l, c.bytes.data() + split, c.bytes.size() - split);
    return l + c.text.substr(at);
}

std::vector<HexCase> cases() {
    std::vector<uint8_t> block(512);
    for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i * 37 + 11);
    return {
        {"io line with data out", "io dev=/dev/sim/64015-01ff cdb=2a0000008000000001000 out= status=0", 50, block, 0,
         nullptr},
        {"bytes at the end of the text", "blk serial=64015 lba=36864 op=32 hdr=", 37, block, 8, " payload="},
        {"a 12-byte header", "blk serial=420123 lba=36865 op=160 hdr=", 39, block, 12, " payload="},
        {"mid before every byte", "x=", 2, {0x00, 0xff}, 0, " y="},
        {"mid after every byte", "x=", 2, {0xab, 0xcd}, 2, " y="},
        {"no bytes", "out= err=6", 4, {}, 0, nullptr},
        {"an offset past the text", "abc", 99, {0x01, 0x10}, 0, nullptr},
    };
}

std::string read_file(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream t;
    t << f.rdbuf();
    return t.str();
}

}  // namespace

TEST(SimLog, LinesSpelledOutWhenReadAreTheLinesBuiltInFull) {
    char dir[] = "/tmp/simlog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/log.txt";
    sim::Log log;
    std::string err;
    ASSERT_TRUE(log.to_file(file, err)) << err;
    std::string expect_file;
    std::vector<std::string> expect;
    int n = 0;
    for (const HexCase &c : cases()) {
        const std::string plain = "open dev=/dev/sim/64015-01ff err=0";
        log.add(plain);
        expect.push_back(std::to_string(++n) + " " + plain);
        log.add_hex(c.text, c.at, c.bytes.data(), c.bytes.size(), c.split, c.mid);
        expect.push_back(std::to_string(++n) + " " + built_in_full(c));
    }
    for (const std::string &l : expect) expect_file += l + "\n";
    const std::vector<std::string> got = log.lines();
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], expect[i]) << cases()[i / 2].what;
    log.no_file();
    EXPECT_EQ(read_file(file), expect_file);
    unlink(file.c_str());
    rmdir(dir);
}

TEST(SimLog, KeepsTheLastEntriesAndNumbersOn) {
    sim::Log log;
    const uint8_t b[3] = {1, 2, 3};
    const size_t total = sim::Log::kKeep + 25;
    for (size_t i = 1; i <= total; i++) {
        if (i % 2)
            log.add_hex("blk n=" + std::to_string(i) + " hdr=", std::string::npos, b, 3, 1, " payload=");
        else
            log.add("open n=" + std::to_string(i));
    }
    std::vector<std::string> l = log.lines();
    ASSERT_EQ(l.size(), sim::Log::kKeep);
    EXPECT_EQ(l.front(), "26 open n=26");   // an entry that took an older one's buffers
    EXPECT_EQ(l[1], "27 blk n=27 hdr=01 payload=0203");
    EXPECT_EQ(l.back(), std::to_string(total) + " blk n=" + std::to_string(total) + " hdr=01 payload=0203");
    log.clear();
    EXPECT_TRUE(log.lines().empty());
    log.add("after");
    l = log.lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], std::to_string(total + 1) + " after");
}
