// The dispatcher's table and docs/arrcfg.md ("Dispatch") list the same rows
// (actions, object, variants, gate, handlers, in order); no two rows name
// one command code; and every handler cfghandlers.h declares is in a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/base/cfgwords.h"
#include "config/dispatch/cfgdisp.h"
#include "config/handlers/cfghandlers.h"

namespace {

namespace fs = std::filesystem;

std::string bits(uint32_t mask, const std::function<std::string(int)> &word) {
    std::string s;
    for (int i = 0; i < 32; i++)
        if (mask >> i & 1) s += (s.empty() ? "" : ", ") + word(i);
    return s;
}

const char *gate_word(cfg_gate_t g) {
    switch (g) {
    case cfg_gate_t::ipv6: return "IPv6";
    case cfg_gate_t::nvme: return "NVMe";
    case cfg_gate_t::pgrp: return "parity groups";
    default: return "-";
    }
}

// A row as the document writes it, the text after the handlers left out:
// "| reg, del | jnl | 0 | | `cfg_reg_del_set_jnl` |".
std::string render(const cfg_row_t &row) {
    std::string s = "| " + bits(row.actions, [](int a) { return std::string(cfg_word_of(cfg_action_words, a)); }) +
                    " | " + cfg_word_of(cfg_object_words, row.object) + " | " +
                    bits(row.variants, [](int v) { return std::to_string(v); }) + " | " + gate_word(row.gate) + " |";
    std::string names;
    for (int i = 0; i < row.count(); i++) names += std::string(i ? ", " : " ") + "`" + row.handlers[i].name + "`";
    return s + (names.empty() ? " none" : names) + (row.variant0 ? " as variant 0" : "") + " |";
}

// The rows of the document's table: its lines from the header on, each cut
// after the handlers (the words "none" or the names in backticks, and "as
// variant 0"); the words after them say how a row picks and are not
// compared.
std::vector<std::string> documented() {
    std::ifstream f(fs::path(KLIVM_SOURCE_DIR) / "docs/arrcfg.md");
    std::string line;
    bool in = false;
    std::vector<std::string> rows;
    static const std::regex row(R"(^(\| [^|]* \| [^|]* \| [^|]* \| [^|]* \|)(( none)|(( `cfg_[a-z0-9_]+`,?)+))( as variant 0)?)");
    while (std::getline(f, line)) {
        if (line == "| actions | object | variants | gate | handlers |") in = true;
        else if (in && line.rfind("|", 0) != 0) break;
        std::smatch m;
        if (in && std::regex_search(line, m, row)) rows.push_back(m.str(0) + " |");
    }
    return rows;
}

TEST(DispatchDoc, TheDocumentListsTheRowsOfTheTable) {
    std::vector<std::string> code;
    for (const cfg_row_t &row : cfg_dispatch_rows()) code.push_back(render(row));
    std::ostringstream want;
    for (const std::string &s : code) want << s << "\n";
    const std::vector<std::string> doc = documented();
    ASSERT_FALSE(doc.empty()) << "no table \"| actions | object | variants | gate | handlers |\" in docs/arrcfg.md; "
                              << "the rows of the code:\n" << want.str();
    for (size_t i = 0; i < std::max(code.size(), doc.size()); i++)
        EXPECT_EQ(i < doc.size() ? doc[i] : "(no row)", i < code.size() ? code[i] : "(no row)")
            << "row " << i + 1 << " of the table in docs/arrcfg.md (\"Dispatch\"); the rows of the code:\n"
            << want.str();
}

TEST(DispatchDoc, NoTwoRowsNameOneCommandCodeAndEveryHandlerIsInARow) {
    std::set<int> codes;
    std::set<std::string> named;
    for (const cfg_row_t &row : cfg_dispatch_rows()) {
        for (int a = 0; a < 32; a++)
            for (int v = 0; v < 16; v++)
                if ((row.actions >> a & 1) && (row.variants >> v & 1)) {
                    EXPECT_TRUE(codes.insert(a * 4096 + row.object * 16 + v).second)
                        << "two rows name " << cfg_word_of(cfg_action_words, a) << " "
                        << cfg_word_of(cfg_object_words, row.object) << " ." << v;
                }
        EXPECT_EQ(row.variants >> 16, 0u);
        for (int i = 0; i < row.count(); i++) named.insert(row.handlers[i].name);
    }
    std::set<std::string> declared;
#define CFG_NAME_OF(name) declared.insert(#name);
    CFG_HANDLER_LIST(CFG_NAME_OF)
#undef CFG_NAME_OF
    EXPECT_EQ(named, declared);
}

}  // namespace
