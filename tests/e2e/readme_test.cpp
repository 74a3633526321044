// The README's commands run as written. Every shell block of README.md and
// docs/*.md is marked: "<!-- run: NAME -->" (this test runs it, and compares
// what it prints with the "<!-- output: NAME -->" block after it),
// "<!-- excerpt: why -->" (not runnable as it stands), or, for the README's
// first block only, "<!-- setup: ... -->" (the two set-up commands; CI runs
// the second one).
//
// The README's blocks run in one shell, from a scratch checkout whose build/
// is the build tree under test and whose examples/ is a copy with free ports
// (tests/e2e/site.h), against arraysim; mktemp makes its directories inside
// the scratch directory, so that whatever a failed run leaves is found and
// stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "site.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

struct Block {
    std::string file;
    int line = 0;          // of the opening fence
    std::string info;      // the fence's info string
    std::string marker;    // the comment on the line before the fence, "" when none
    std::string text;
};

std::vector<Block> blocks_of(const std::string &file) {
    std::vector<Block> out;
    std::istringstream in(slurp(src(file)));
    std::string line, prev;
    int n = 0;
    Block *open = nullptr;
    while (std::getline(in, line)) {
        n++;
        if (line.rfind("```", 0) == 0) {
            if (open) {
                open = nullptr;
            } else {
                out.push_back({file, n, line.substr(3), prev.rfind("<!--", 0) == 0 ? prev : "", ""});
                open = &out.back();
            }
        } else if (open) {
            open->text += line + "\n";
        }
        prev = line;
    }
    EXPECT_EQ(open, nullptr) << file << ": a block is not closed";
    return out;
}

// "<!-- run: NAME -->" -> ("run", "NAME"); "<!-- excerpt: why -->" -> ("excerpt", "why").
std::pair<std::string, std::string> marker_of(const Block &b) {
    const std::string &m = b.marker;
    if (m.size() < 9 || m.compare(m.size() - 3, 3, "-->") != 0) return {"", ""};
    std::string body = m.substr(5, m.size() - 8);
    while (!body.empty() && body.back() == ' ') body.pop_back();
    size_t colon = body.find(':');
    if (colon == std::string::npos) return {body, ""};
    std::string value = body.substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    return {body.substr(0, colon), value};
}

std::vector<std::string> documents() {
    std::vector<std::string> files{"README.md", "examples/site/README.md"};
    for (const auto &e : fs::directory_iterator(src("docs")))
        if (e.path().extension() == ".md") files.push_back("docs/" + e.path().filename().string());
    return files;
}

// Blanks and tabs as one blank, none at a line's end.
std::string squeeze(const std::string &text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && c != '\n' && !out.empty() && out.back() != '\n') out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

TEST(Readme, EveryShellBlockRunsOrIsMarkedAnExcerpt) {
    const std::vector<std::string> runs{"install", "byhand", "akawk", "inqarr", "stop"};
    for (const auto &file : documents()) {
        for (const auto &b : blocks_of(file)) {
            const std::string where = file + ":" + std::to_string(b.line);
            EXPECT_FALSE(b.info.empty()) << where << ": a block without its kind (sh, text, conf, ...)";
            if (b.info != "sh" && b.info != "bash" && b.info != "shell" && b.info != "console") continue;
            auto [kind, value] = marker_of(b);
            if (kind == "run") {
                EXPECT_EQ(file, "README.md") << where << ": only the README's blocks are run";
                EXPECT_NE(std::find(runs.begin(), runs.end(), value), runs.end()) << where << ": run " << value;
            } else if (kind == "setup") {
                EXPECT_EQ(where, "README.md:4") << "the set-up block is the README's first";
            } else {
                EXPECT_EQ(kind, "excerpt") << where << ": mark it <!-- run: NAME --> or <!-- excerpt: why -->";
                EXPECT_FALSE(value.empty()) << where << ": say why it is an excerpt";
            }
        }
    }
}

// Exactly two set-up commands at the README's top, both there; CI runs the
// test command.
TEST(Readme, TwoSetUpCommandsAtTheTop) {
    auto all = blocks_of("README.md");
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(marker_of(all[0]).first, "setup");
    std::vector<std::string> commands;
    std::istringstream in(all[0].text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != ' ') commands.push_back(words(line).at(0));
    EXPECT_EQ(commands, (std::vector<std::string>{"scripts/demo", "scripts/test"}));
    for (const auto &c : commands) EXPECT_EQ(access(src(c).c_str(), X_OK), 0) << c;
    EXPECT_NE(slurp(src(".ci/run")).find("scripts/test"), std::string::npos);
}

TEST(Readme, TheCommandsRunAsWrittenAndPrintWhatItShows) {
    std::map<std::string, std::string> blocks, want;
    for (const auto &b : blocks_of("README.md")) {
        auto [kind, name] = marker_of(b);
        if (kind == "run") blocks[name] = b.text;
        if (kind == "output") want[name] = b.text;
    }
    const std::vector<std::string> order{"install", "byhand", "akawk", "inqarr", "stop"};
    for (const auto &n : order) ASSERT_TRUE(blocks.count(n)) << "no run: " << n;

    TempRoot top;
    fs::create_directory_symlink(KLIVM_BINARY_DIR, top.file("build"));
    sitetest::copy_examples(src("examples"), top.file("examples"));
    const std::string tmp = top.file("tmp");
    fs::create_directories(tmp);
    std::string script = "cd '" + top.path() + "'\nset -e\n";
    for (const auto &n : order) script += "echo '@@@ " + n + "'\n" + blocks[n];

    const std::string cmake_dir = fs::path(KLIVM_CMAKE_COMMAND).parent_path();
    const char *path = getenv("PATH");
    Result r = run({"/bin/sh", "-c", script},
                   {{"TMPDIR", tmp}, {"PATH", cmake_dir + ":" + (path ? path : "/usr/bin:/bin")}}, "", 300000);
    for (pid_t p : pids_with_env("", "TMPDIR=" + tmp)) kill(p, SIGKILL);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    std::map<std::string, std::string> got;
    std::string cur;
    for (const auto &l : lines_of(r.out)) {
        if (l.rfind("@@@ ", 0) == 0) {
            cur = l.substr(4);
        } else {
            got[cur] += l + "\n";
        }
    }
    for (const auto &n : order) {
        if (!want.count(n)) continue;
        EXPECT_EQ(squeeze(got[n]), squeeze(want[n])) << "output of the block " << n;
    }
}

}  // namespace
