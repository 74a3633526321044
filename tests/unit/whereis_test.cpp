// The "Where is it" table of docs/architecture.md names every file of the
// configuration engine and of the command modules (lib/config, lib/commands,
// at any depth), so that a newcomer finds each one there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The names the section writes in backticks, and the last part of each
// path among them ("lib/config/handlers/pool.cpp" names pool.cpp too).
std::set<std::string> named_in_where_is_it() {
    std::ifstream f(fs::path(KLIVM_SOURCE_DIR) / "docs/architecture.md");
    std::string line, section;
    bool in = false;
    while (std::getline(f, line)) {
        if (line.rfind("## ", 0) == 0) in = line == "## Where is it";
        else if (in) section += line + "\n";
    }
    std::set<std::string> names;
    static const std::regex tick("`([^`]+)`");
    for (std::sregex_iterator it(section.begin(), section.end(), tick), end; it != end; ++it) {
        const std::string word = (*it)[1];
        names.insert(word);
        names.insert(fs::path(word).filename().string());
    }
    return names;
}

TEST(WhereIsIt, NamesEveryFileOfTheConfigurationEngineAndTheCommandModules) {
    const std::set<std::string> names = named_in_where_is_it();
    ASSERT_FALSE(names.empty()) << "no \"## Where is it\" section in docs/architecture.md";
    size_t files = 0;
    for (const char *layer : {"lib/config", "lib/commands"}) {
        for (const auto &e : fs::recursive_directory_iterator(fs::path(KLIVM_SOURCE_DIR) / layer)) {
            if (!e.is_regular_file()) continue;
            const std::string ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            files++;
            const std::string rel = fs::relative(e.path(), KLIVM_SOURCE_DIR).generic_string();
            EXPECT_TRUE(names.count(e.path().filename().string()))
                << rel << " is not named in the \"Where is it\" table of docs/architecture.md";
        }
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
