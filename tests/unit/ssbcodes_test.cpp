// The simulator's refusal codes are one table (sim/ssbcodes.h): one code a
// cause, each with its text; docs/arraysim.md lists the same codes with the
// same texts, and no refusal of the simulator names a code beside the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ssbcodes.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kSrc = KLIVM_SOURCE_DIR;

}  // namespace

TEST(SsbCodes, OneTextEachAndEveryNamedCodeInTheTable) {
    std::set<uint16_t> codes;
    for (const sim::SsbCode &c : sim::kSsbCodes) {
        EXPECT_TRUE(codes.insert(c.code).second) << std::hex << c.code;
        const std::string t = c.text;
        EXPECT_TRUE(!t.empty() && t.size() <= 128 && t.back() == '.') << t;
    }
    // Every word the header names (SSB_<name> = 0x....) is a row.
    const std::string h = slurp(kSrc + "/sim/ssbcodes.h");
    const std::regex named("(SSB_[A-Z0-9_]+) = 0x([0-9A-F]{4}),");
    size_t n = 0;
    for (std::sregex_iterator m(h.begin(), h.end(), named), end; m != end; ++m, ++n)
        EXPECT_NE(sim::ssb_code(uint16_t(std::stoul((*m)[2].str(), nullptr, 16))), nullptr) << (*m)[1].str();
    EXPECT_EQ(n, sim::kSsbCodeCount);
    // No refusal of the simulator spells a code of its own.
    const std::regex literal("0x[Bb]9[0-9A-Fa-f]{2}\\b");
    for (const auto &e : std::filesystem::directory_iterator(kSrc + "/sim")) {
        const std::string name = e.path().filename().string();
        if (name == "ssbcodes.h" || !e.is_regular_file()) continue;
        const std::string text = slurp(e.path().string());
        EXPECT_FALSE(std::regex_search(text, literal)) << name;
    }
}

TEST(SsbCodes, TheGuideOfTheSimulatorListsTheTable) {
    const std::string doc = slurp(kSrc + "/docs/arraysim.md");
    const size_t at = doc.find("\n## The status words of the refusals\n");
    ASSERT_NE(at, std::string::npos);
    const std::string section = doc.substr(at, doc.find("\n## ", at + 1) - at);
    std::map<uint16_t, std::string> listed;
    const std::regex row("\n\\| ([0-9A-F]{4}) \\| ([^|]+) \\| [^|\n]+ \\|");
    for (std::sregex_iterator m(section.begin(), section.end(), row), end; m != end; ++m)
        listed[uint16_t(std::stoul((*m)[1].str(), nullptr, 16))] = (*m)[2].str();
    EXPECT_EQ(listed.size(), sim::kSsbCodeCount);
    for (const sim::SsbCode &c : sim::kSsbCodes) EXPECT_EQ(listed[c.code], c.text) << std::hex << c.code;
}
