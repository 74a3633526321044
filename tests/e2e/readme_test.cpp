// The documents' commands run as written. Every shell block of README.md and
// docs/*.md is marked: "<!-- run: NAME -->" (this test runs it, and compares
// what it prints with the "<!-- output: NAME -->" block after it),
// "<!-- excerpt: why -->" (not runnable as it stands), or, for the README's
// first block only, "<!-- setup: ... -->" (the two set-up commands; CI runs
// the second one, and the demo test below the first).
//
// The README's blocks, and those of the two guides (operations and
// configuration), run in one shell per document, from a scratch checkout whose build/ is the build tree under
// test and whose examples/ is a copy with free ports (tests/e2e/site.h),
// against arraysim; mktemp makes its directories inside the scratch
// directory, so that whatever a failed run leaves is found and stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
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

// The text as printed but for the blanks and tabs at the ends of its lines,
// which a document's editor may drop: a tab, a run of blanks or a padded
// column inside a line counts.
std::string trailing_blanks_off(const std::string &text) {
    std::string out;
    for (const auto &l : lines_of(text)) {
        const size_t end = l.find_last_not_of(" \t");
        out += (end == std::string::npos ? "" : l.substr(0, end + 1)) + "\n";
    }
    return out;
}

// The documents whose blocks run, each with its blocks in the order they run:
// the README's as the text needs them, the guide's as they stand.
const std::vector<std::string> &readme_runs() {
    static const std::vector<std::string> runs{"install", "byhand", "akawk", "inqarr", "arrcmd", "stop"};
    return runs;
}
// The guides: the operations guide (pairs) and the configuration guide
// (arrcfg), whose blocks are guide-NAME and run in the order they stand.
constexpr const char GUIDE[] = "docs/operations-guide.md", CONFIG_GUIDE[] = "docs/configuration-guide.md";
bool is_guide(const std::string &file) { return file == GUIDE || file == CONFIG_GUIDE; }
bool is_shell(const Block &b) { return b.info == "sh" || b.info == "bash" || b.info == "shell" || b.info == "console"; }

TEST(Readme, EveryShellBlockRunsOrIsMarkedAnExcerpt) {
    const std::vector<std::string> &runs = readme_runs();
    for (const auto &file : documents()) {
        for (const auto &b : blocks_of(file)) {
            const std::string where = file + ":" + std::to_string(b.line);
            EXPECT_FALSE(b.info.empty()) << where << ": a block without its kind (sh, text, conf, ...)";
            if (!is_shell(b)) continue;
            auto [kind, value] = marker_of(b);
            if (kind == "run") {
                if (is_guide(file)) {
                    EXPECT_EQ(value.rfind("guide-", 0), 0u) << where << ": the guide's blocks are guide-NAME";
                    continue;
                }
                EXPECT_EQ(file, "README.md") << where << ": only the README's and the guide's blocks are run";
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

// A guide holds no excerpt: every shell block runs, and what it prints is
// shown after it.
TEST(Readme, EveryBlockOfTheGuidesRunsAndShowsItsOutput) {
    for (const char *file : {GUIDE, CONFIG_GUIDE}) {
        std::string open_run;   // a run block whose output block has not come yet
        for (const auto &b : blocks_of(file)) {
            const std::string where = std::string(file) + ":" + std::to_string(b.line);
            auto [kind, name] = marker_of(b);
            if (kind == "output") {
                EXPECT_EQ(name, open_run) << where << ": an output block after the run of " << open_run;
                open_run.clear();
                continue;
            }
            if (!is_shell(b)) continue;
            EXPECT_EQ(open_run, "") << where << ": the run of " << open_run << " shows no output";
            open_run.clear();
            EXPECT_EQ(kind, "run") << where << ": a guide's shell block runs";
            if (kind == "run") open_run = name;
        }
        EXPECT_EQ(open_run, "") << file << ": the run of " << open_run << " shows no output";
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

// A scratch checkout: build/ the tree under test, examples/ a copy with free
// ports, scripts/ the checkout's; TMPDIR inside it.
struct Scratch {
    TempRoot top;
    std::string tmp;
    Scratch() {
        fs::create_directory_symlink(KLIVM_BINARY_DIR, top.file("build"));
        fs::create_directory_symlink(src("scripts"), top.file("scripts"));
        sitetest::copy_examples(src("examples"), top.file("examples"));
        tmp = top.file("tmp");
        fs::create_directories(tmp);
    }
    // Starts a script of the checkout's scripts/ folder (its own process).
    std::unique_ptr<Proc> start(const std::string &script, const Env &more = {}) const {
        return std::make_unique<Proc>(std::vector<std::string>{"/bin/sh", top.file("scripts/" + script)}, env(more));
    }
    // Runs a script there; whatever it left running is stopped.
    Result run_script(const std::string &script, const Env &more = {}) {
        Result r = run(argv(script), env(more), "", 300000);
        for (pid_t p : pids_with_env("", "TMPDIR=" + tmp)) kill(p, SIGKILL);
        return r;
    }
    // The same for a script that starts a simulator of its own: once that is
    // up, its clock is stopped and moved on whenever every process of the
    // script waits, so that the script's waits (copies, polls, time-outs)
    // pass in simulated time. Without the driven clock it runs as above.
    Result run_script_driven(const std::string &script, const Env &more = {}) {
        if (!clocks_drivable()) return run_script(script, more);
        const std::string page = top.file("clock.page");
        Env e = env(more);
        e["KLIVM_TEST_CLOCK"] = page;
        Proc p(argv(script), e);
        auto who = [&] { return pids_with_env("", "TMPDIR=" + tmp); };
        std::string ctl;
        wait_for(
            [&] {
                for (const auto &d : fs::directory_iterator(tmp))
                    if (fs::exists(d.path() / "KLIVM/run/arraysim.ctl")) ctl = d.path() / "KLIVM/run/arraysim.ctl";
                return !ctl.empty() || !p.alive();
            },
            60000);
        // The script ends its simulator itself: from then on nothing moves
        // the clock, and nothing of the script is left to need it.
        struct Driven : Clock {
            SimCtl sim;
            bool gone = false;
            Driven(const std::string &c, const std::string &p) : sim(c, p), pg(p) {}
            void advance(int64_t ms) override {
                if (gone) return;
                try {
                    sim.advance(ms);
                } catch (const std::exception &) {
                    gone = true;
                }
            }
          protected:
            std::string page() const override { return pg; }
          public:
            std::string pg;
        } clock(ctl, page);
        if (!ctl.empty()) {
            try {
                clock.sim.manual();
            } catch (const std::exception &) {
                clock.gone = true;
            }
        }
        drive_until(clock, [&] { return !p.alive(); }, 100, who, 300000);
        Result r;
        r.status = p.stop();
        r.out = p.out();
        r.err = p.err();
        for (pid_t q : who()) kill(q, SIGKILL);
        return r;
    }
  private:
    std::vector<std::string> argv(const std::string &script) const {
        return {"/bin/sh", "-c", "cd '" + top.path() + "'\n" + script};
    }
    Env env(const Env &more) const {
        const std::string cmake_dir = fs::path(KLIVM_CMAKE_COMMAND).parent_path();
        const char *path = getenv("PATH");
        Env e{{"TMPDIR", tmp}, {"PATH", cmake_dir + ":" + (path ? path : "/usr/bin:/bin")}};
        for (const auto &[k, v] : more) e[k] = v;
        return e;
    }
};

// Runs a document's blocks in the given order in one shell; what each block
// printed, by name.
std::map<std::string, std::string> run_blocks(Scratch &s, const std::string &file, std::vector<std::string> order,
                                              const std::string &prologue, Result *res, bool driven = false) {
    std::map<std::string, std::string> blocks;
    std::vector<std::string> seen;
    for (const auto &b : blocks_of(file)) {
        auto [kind, name] = marker_of(b);
        if (kind != "run") continue;
        blocks[name] = b.text;
        seen.push_back(name);
    }
    if (order.empty()) order = seen;
    std::string script = prologue;
    for (const auto &n : order) {
        EXPECT_TRUE(blocks.count(n)) << file << ": no run: " << n;
        script += "echo '@@@ " + n + "'\n" + blocks[n];
    }
    *res = driven ? s.run_script_driven(script) : s.run_script(script);
    std::map<std::string, std::string> got;
    std::string cur;
    for (const auto &l : lines_of(res->out)) {
        if (l.rfind("@@@ ", 0) == 0) {
            cur = l.substr(4);
        } else {
            got[cur] += l + "\n";
        }
    }
    return got;
}

void expect_outputs(const std::string &file, const std::map<std::string, std::string> &got) {
    for (const auto &b : blocks_of(file)) {
        auto [kind, name] = marker_of(b);
        if (kind != "output") continue;
        auto it = got.find(name);
        const std::string printed = it == got.end() ? "" : it->second;
        // What a block printed, kept for its output block: an output block is
        // taken from a run, never typed.
        if (const char *dir = getenv("KLIVM_DOC_OUTPUTS"))
            std::ofstream(fs::path(dir) / (fs::path(file).stem().string() + "." + name)) << printed;
        EXPECT_EQ(trailing_blanks_off(printed), trailing_blanks_off(b.text)) << file << ": output of the block " << name;
    }
}

TEST(Readme, TheCommandsRunAsWrittenAndPrintWhatItShows) {
    Scratch s;
    Result r;
    auto got = run_blocks(s, "README.md", readme_runs(), "set -e\n", &r, true);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    expect_outputs("README.md", got);
}

// A guide's walk-through, as a reader types it: no stop at a failing
// command (the guide shows exit codes), standard error with standard output.
// The installation root and the host's name vary from run to run: they are
// compared as the guide writes them, $KLIVM_ROOT and <host>.
void run_guide(const char *guide) {
    Scratch s;
    Result r;
    auto got = run_blocks(s, guide, {}, "exec 2>&1\n", &r, true);
    EXPECT_EQ(r.status, 0) << r.out;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string h = host;
    h = h.substr(0, h.find('.'));
    const std::regex root(std::regex_replace(s.tmp, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          R"(/tmp\.[A-Za-z0-9]+)");
    for (auto &[name, text] : got) {
        text = std::regex_replace(text, root, "$$KLIVM_ROOT");
        if (!h.empty()) text = std::regex_replace(text, std::regex("_" + h + "_"), "_<host>_");
    }
    ASSERT_TRUE(got.count("guide-stop")) << r.out;
    expect_outputs(guide, got);
}

// The pairs' life, the runbook and the waits, as the operations guide shows
// them. Its dead peer costs two passes of the site's 30 s peer time-out,
// which only the driven clock lets pass at once.
TEST(OperationsGuide, TheWalkThroughRunsAsWrittenAndPrintsWhatItShows) {
    NEED_DRIVEN_CLOCK();
    run_guide(GUIDE);
}

// Every object family listed, created, changed and deleted on the example
// site, as the configuration guide shows it. Its lost answer waits through
// the manager's time-outs (two sendings of 36 s on the site's KLIVM_MON
// time-out of 30 s), which only the driven clock lets pass at once.
TEST(ConfigurationGuide, EveryFamilyRunsAsWrittenAndPrintsWhatItShows) {
    NEED_DRIVEN_CLOCK();
    run_guide(CONFIG_GUIDE);
}

// The configuration guide gone through twice in one shell, as a reader who
// tries it again: every block after the start's (the object families, the
// checks, the request IDs, the refusals, the help's examples and the end's
// listing) prints the second time what it printed the first, but for the
// request IDs, which the arrays hand out anew; and each round leaves the
// arrays holding what they held before it (their state, but for the blocks
// held at the command block addresses, the commands recorded, the users'
// last refused changes, the outcomes of request IDs and where the IDs go
// on: the arrays' account of the exchanges). As the guide's own test, on the driven clock only.
TEST(ConfigurationGuide, TwiceInARowEveryBlockPrintsTheSame) {
    NEED_DRIVEN_CLOCK();
    std::vector<std::pair<std::string, std::string>> blocks;   // name, text, in order
    for (const auto &b : blocks_of(CONFIG_GUIDE)) {
        auto [kind, name] = marker_of(b);
        if (kind == "run") blocks.emplace_back(name, b.text);
    }
    auto at = [&](const std::string &name) {
        for (size_t i = 0; i < blocks.size(); i++)
            if (blocks[i].first == name) return i;
        ADD_FAILURE() << "no block " << name;
        return blocks.size();
    };
    const size_t first = at("guide-ports"), stop = at("guide-stop");
    ASSERT_LT(first, stop);
    const std::string state =
        "arraysimctl state | grep -v -e '^held ' -e '^recorded ' -e '^lasterr ' -e '^lasterr-req ' -e '^reqid-next '\n";
    std::string script = "exec 2>&1\n";
    for (size_t i = 0; i < first; i++) script += "echo '@@@ " + blocks[i].first + "'\n" + blocks[i].second;
    script += "echo '@@@ state.0'\n" + state;
    for (int round = 1; round <= 2; round++) {
        for (size_t i = first; i < stop; i++)
            script += "echo '@@@ " + blocks[i].first + "." + std::to_string(round) + "'\n" + blocks[i].second;
        script += "echo '@@@ state." + std::to_string(round) + "'\n" + state;
    }
    script += "echo '@@@ guide-stop'\n" + blocks[stop].second;
    Scratch s;
    Result r = s.run_script_driven(script);
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> got;
    std::string cur;
    const std::regex reqid("\\b2a[0-9a-f]{6}\\b");
    for (const auto &l : lines_of(r.out)) {
        if (l.rfind("@@@ ", 0) == 0) cur = l.substr(4);
        else got[cur] += std::regex_replace(l, reqid, "<request ID>") + "\n";
    }
    ASSERT_TRUE(got.count("guide-stop")) << r.out;
    for (size_t i = first; i < stop; i++) {
        const std::string &name = blocks[i].first;
        EXPECT_EQ(got[name + ".2"], got[name + ".1"]) << "the block " << name << " the second time";
        EXPECT_FALSE(got[name + ".1"].empty()) << "the block " << name << " printed nothing";
    }
    EXPECT_FALSE(got["state.0"].empty());
    EXPECT_EQ(got["state.1"], got["state.0"]) << "what the first round left";
    EXPECT_EQ(got["state.2"], got["state.0"]) << "what the second round left";
}

// The README's first command, scripts/demo, on the tree under test: the
// pairs are created, split, resynchronised, taken over by the secondary
// site and given back by the suite's own commands, each step under its
// heading.
TEST(Readme, TheDemoActs) {
    Scratch s;
    Result r = s.run_script_driven("scripts/demo", {{"KLIVM_DEMO_BUILD", KLIVM_BINARY_DIR}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> headings;
    for (const auto &l : lines_of(r.out))
        if (l.rfind("=== ", 0) == 0) headings.push_back(words(l.substr(4)).at(0));
    EXPECT_EQ(headings, (std::vector<std::string>{"Starting", "Starting", "vpshow", "vpcreate", "vpawait", "vpsplit",
                                                  "vpresync", "klivtakeover", "klivtakeover", "arrcfg", "klivmshutdown"}))
        << r.out;
    // What the steps show, in order: no pairs, the pairs made and in PAIR,
    // split, resynchronised, 64016's volumes as the P-VOLs after the
    // takeover, 64015's again after the way back.
    size_t at = 0;
    for (const char *want : {"64015   100.SMPL", "64015   100.P-VOL PAIR NEVER", "64015   100.P-VOL PSUS NEVER",
                             "64015   100.P-VOL PAIR NEVER", "Swap-Takeover done.", "64016   200.P-VOL PAIR NEVER",
                             "Swap-Takeover done.", "64015   100.P-VOL PAIR NEVER", "HANDLE   SSB1",
                             "KLIVM Shutdown inst 0 !!!"}) {
        size_t next = r.out.find(want, at);
        ASSERT_NE(next, std::string::npos) << want << " after " << at << "\n" << r.out;
        at = next + 1;
    }
    EXPECT_EQ(count_of(r.out, "(exit 0)") + count_of(r.out, "(exit 1)"), count_of(r.out, "(exit ")) << r.out;
}

// The demo told to stop once its managers run (TERM), or its terminal gone
// (HUP): it ends there (once the command it runs has ended), with 128 + the
// signal, nothing it started left running and its root gone.
TEST(Readme, TheDemoStopsOnASignal) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        Scratch s;
        std::unique_ptr<Proc> demo = s.start("demo", {{"KLIVM_DEMO_BUILD", KLIVM_BINARY_DIR}});
        ASSERT_TRUE(wait_for([&] { return demo->out().find("=== vpcreate") != std::string::npos || !demo->alive(); }, 60000)) << demo->out();
        ASSERT_TRUE(demo->alive()) << demo->out() << demo->err();
        kill(demo->pid(), sig);
        EXPECT_TRUE(wait_for([&] { return !demo->alive(); }, 60000)) << sig;
        EXPECT_EQ(demo->stop(), 128 + sig) << demo->out() << demo->err();
        EXPECT_TRUE(wait_for([&] { return pids_with_env("", "TMPDIR=" + s.tmp).empty(); }, 60000)) << sig;
        EXPECT_TRUE(fs::is_empty(s.tmp)) << sig;
    }
}

}  // namespace
