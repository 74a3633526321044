// The dispatcher's table and docs/arrcfg.md ("Dispatch") list the same rows
// (actions, object, variants, gate, handlers, in order); a row's codes are
// every variant of every action of one object; no two rows name one command
// code; and every handler cfghandlers.h declares is in a row.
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

// The actions (bit 1 << action) and the variants (bit 1 << variant) of a
// row's codes, and its object.
struct row_parts {
    uint32_t actions = 0, variants = 0;
    int object = 0;
};
row_parts parts_of(const cfg_row_t &row) {
    row_parts p;
    for (int i = 0; i < row.code_count(); i++) {
        p.actions |= 1u << cfg_code_action(row.codes[i]);
        p.variants |= 1u << cfg_code_variant(row.codes[i]);
        p.object = cfg_code_object(row.codes[i]);
    }
    return p;
}

// A row as the document writes it, the text after the handlers left out:
// "| reg, del | jnl | 0 | | `cfg_reg_del_set_jnl` |".
std::string render(const cfg_row_t &row) {
    const row_parts p = parts_of(row);
    const char *object = cfg_word_of(cfg_object_words, p.object);
    std::string s = "| " + bits(p.actions, [](int a) { return std::string(cfg_word_of(cfg_action_words, a)); }) +
                    " | " + (object ? object : "?") + " | " +
                    bits(p.variants, [](int v) { return std::to_string(v); }) + " | " + gate_word(row.gate) + " |";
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

TEST(DispatchDoc, EachRowIsWholeNoTwoShareACodeAndEveryHandlerIsInARow) {
    std::set<int> codes;
    std::set<std::string> named;
    for (const cfg_row_t &row : cfg_dispatch_rows()) {
        const row_parts p = parts_of(row);
        std::set<int> of_row;
        for (int i = 0; i < row.code_count(); i++) {
            const int c = row.codes[i];
            EXPECT_EQ(cfg_code_object(c), p.object) << render(row) << ": code " << c << " of another object";
            EXPECT_TRUE(of_row.insert(c).second) << render(row) << ": code " << c << " twice";
            EXPECT_TRUE(codes.insert(c).second) << "two rows name " << cfg_word_of(cfg_action_words, cfg_code_action(c))
                                                << " " << cfg_word_of(cfg_object_words, p.object) << " ."
                                                << cfg_code_variant(c);
        }
        // The document shows a row as its actions times its variants.
        for (int a = 0; a < 32; a++)
            for (int v = 0; v < 16; v++)
                if ((p.actions >> a & 1) && (p.variants >> v & 1)) {
                    EXPECT_TRUE(of_row.count(cfg_code(a, p.object, v)))
                        << render(row) << ": no code for " << cfg_word_of(cfg_action_words, a) << " ." << v;
                }
        EXPECT_GT(row.code_count(), 0);
        for (int i = 0; i < row.count(); i++) named.insert(row.handlers[i].name);
    }
    std::set<std::string> declared;
#define CFG_NAME_OF(name) declared.insert(#name);
    CFG_HANDLER_LIST(CFG_NAME_OF)
#undef CFG_NAME_OF
    EXPECT_EQ(named, declared);
}

}  // namespace
