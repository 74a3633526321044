// The table of result codes against the documents: the code table of
// docs/manager.md is the table, and every code the documents name elsewhere
// has the number, exit code and name line the table gives it.
#include "platform/excodes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path &p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The code of an identifier ("COMERR" -> -1); 1 for a word the table lacks.
int code_of(const std::string &word) {
    for (const ex_code_t &c : ex_codes)
        if (c.id == "EX_" + word) return c.code;
    return 1;
}

// Every Markdown document a user reads.
std::vector<fs::path> documents() {
    const fs::path top = KLIVM_SOURCE_DIR;
    std::vector<fs::path> docs = {top / "README.md", top / "examples/site/README.md"};
    for (const auto &e : fs::directory_iterator(top / "docs"))
        if (e.path().extension() == ".md") docs.push_back(e.path());
    return docs;
}

}  // namespace

TEST(ExCodes, TableRowsAndNames) {
    for (int row = 0; row < EX_CODE_ROWS; row++) {
        const ex_code_t &c = ex_codes[row];
        EXPECT_EQ(c.code, -row);
        EXPECT_EQ(std::string(c.name).rfind(std::string("[") + c.id + "] ", 0), 0u) << row;
        EXPECT_EQ(c.logroot, std::string(c.advice).find("%s") != std::string::npos) << row;
    }
    EXPECT_STREQ(ex_code(EX_EMUTYP).id, "EX_EMUTYP");
    EXPECT_STREQ(ex_code(-EX_CODE_ROWS).id, "EX_UNWERR");
    EXPECT_STREQ(ex_code(0).id, "EX_UNWERR");
    EXPECT_STREQ(ex_code(5).id, "EX_UNWERR");
}

// docs/manager.md lists every code: result, exit code, name line, in order.
TEST(ExCodes, ManagerDocumentListsTheTable) {
    const std::string doc = read_file(fs::path(KLIVM_SOURCE_DIR) / "docs/manager.md");
    const size_t at = doc.find("## Exit codes of the client programs");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(doc.substr(at));
    const std::regex row_re(R"(^\| (-\d+) \| (\d+) \| (.*) \|$)");
    std::string line;
    int next = 1;
    bool unknown = false;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row_re)) {
            const int result = std::stoi(m[1]);
            ASSERT_EQ(result, -next) << line;
            EXPECT_EQ(std::stoi(m[2]), result & 0xFF) << line;
            EXPECT_EQ(m[3].str(), rtrim(ex_codes[next].name)) << line;
            next++;
        } else if (line.rfind("| 0, -", 0) == 0) {
            EXPECT_EQ(line, "| 0, -" + std::to_string(EX_CODE_ROWS) + " and below | | " + ex_codes[0].name + " |");
            unknown = true;
        }
    }
    EXPECT_EQ(next, EX_CODE_ROWS) << "rows missing from the table of docs/manager.md";
    EXPECT_TRUE(unknown) << "no row of the unknown error in docs/manager.md";
}

// The operations guide's table: every code, its exit code, name line and
// cause, in order; the guide's own advice may follow the cause after a
// "<br>".
TEST(ExCodes, OperationsGuideListsEveryExitCode) {
    const std::string doc = read_file(fs::path(KLIVM_SOURCE_DIR) / "docs/operations-guide.md");
    const size_t at = doc.find("## Exit codes");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(doc.substr(at));
    const std::regex row_re(R"(^\| (\d+) \| (-\d+) \| (.*) \| (.*) \|$)");
    std::string line;
    int next = 1;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row_re)) continue;
        ASSERT_LT(next, EX_CODE_ROWS) << line;
        const ex_code_t &c = ex_codes[next];
        EXPECT_EQ(std::stoi(m[2]), c.code) << line;
        EXPECT_EQ(std::stoi(m[1]), c.code & 0xFF) << line;
        EXPECT_EQ(m[3].str(), rtrim(c.name)) << line;
        std::string advice = c.advice;
        const size_t cause = advice.find("[Cause ]:");
        ASSERT_NE(cause, std::string::npos) << c.id;
        std::string text = advice.substr(cause + 9, advice.find('\n', cause) - cause - 9);
        while (!text.empty() && text[0] == ' ') text.erase(0, 1);
        const std::string meaning = m[4].str();
        EXPECT_EQ(meaning.substr(0, meaning.find("<br>")), rtrim(text)) << line;
        next++;
    }
    EXPECT_EQ(next, EX_CODE_ROWS) << "rows missing from the exit-code table of docs/operations-guide.md";
}

// Wherever a document names a code, it names one of the table, with the
// table's number, exit code and name line.
TEST(ExCodes, DocumentsNameCodesAsTheTable) {
    struct Form {
        std::regex re;
        int word, result, exit, text;   // sub-match numbers, 0 for none
    };
    const std::vector<Form> forms = {
        {std::regex(R"(EX_([A-Z]+))"), 1, 0, 0, 0},                          // a name
        {std::regex(R"(-(\d+) \(\[?EX_([A-Z]+)\]?\))"), 2, 1, 0, 0},         // -43 (EX_ENPERM)
        {std::regex(R"(\[?EX_([A-Z]+)\]? \(-(\d+)\))"), 1, 2, 0, 0},         // EX_CMDIOE (-19)
        {std::regex(R"(\[EX_([A-Z]+)\], (\d+))"), 1, 0, 2, 0},              // [EX_ATTHOR], 251
        {std::regex(R"re(\[EX_([A-Z]+)\] ([^"\n|\[\]]+)")re"), 1, 0, 0, 2},   // "[EX_UNWCMD] Unknown command"
        {std::regex(R"(-(\d+) \(exit (\d+)\))"), 0, 1, 2, 0},               // -26 (exit 230)
        {std::regex(R"(-(\d+) exits with (\d+))"), 0, 1, 2, 0},             // -2 exits with 254
        {std::regex(R"(-(\d+)\s+(\d{3})(?=[,)]))"), 0, 1, 2, 0},            // (-2 254, -3 253)
    };
    int seen = 0;
    for (const fs::path &p : documents()) {
        const std::string text = read_file(p);
        for (const Form &f : forms)
            for (auto it = std::sregex_iterator(text.begin(), text.end(), f.re); it != std::sregex_iterator(); ++it) {
                const std::smatch &m = *it;
                const std::string where = p.filename().string() + ": " + m.str();
                seen++;
                int code = f.word ? code_of(m[f.word]) : 0;
                if (f.word) {
                    if (m[f.word] == "UNWERR") continue;
                    EXPECT_LT(code, 0) << where << ": no such code";
                    if (code >= 0) continue;
                }
                if (f.result) {
                    const int result = -std::stoi(m[f.result]);
                    if (f.word) {
                        EXPECT_EQ(result, code) << where;
                    }
                    code = result;
                }
                if (f.exit) {
                    EXPECT_EQ(std::stoi(m[f.exit]), code & 0xFF) << where;
                }
                if (f.text) {
                    EXPECT_EQ(rtrim(m[0].str().substr(0, m[0].length() - 1)), rtrim(ex_code(code).name)) << where;
                }
            }
    }
    EXPECT_GT(seen, EX_CODE_ROWS);   // the documents were read
}
