// The rows of arrcfg's rule tables and how a row is applied: every row is
// found by its code, names an action and object that exist, and its message
// has as many words as conversions; a row's needs refuse with its message,
// and a row that passes settles what it says.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/cfgrule.h"

namespace {

// Counts the conversions a message will consume. "%%" prints a percent sign and takes no word, so
// both its characters are skipped: "%s: <%%> -p%s" counts 2.
int conversions(const char *fmt) {
    int n = 0;
    for (const char *p = fmt; *p; p++) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            p++;
            continue;
        }
        n++;
    }
    return n;
}

// What a refusal printed on standard error.
template <class F>
std::string stderr_of(F f) {
    // Text already buffered must reach the real standard error first, or it would turn up in the
    // capture.
    fflush(stderr);
    int saved = dup(2);
    FILE *tmp = tmpfile();
    dup2(fileno(tmp), 2);
    f();
    // Flushed while descriptor 2 still points at the temporary file; later, the text would go to
    // the real standard error and the capture would be short.
    fflush(stderr);
    dup2(saved, 2);
    // Descriptor 2 is restored by now, so the copy is closed to avoid using up one descriptor per
    // call.
    close(saved);
    std::string out;
    // The temporary file shares its offset with the redirected descriptor and so stands at the end
    // of what was written.
    rewind(tmp);
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    fclose(tmp);
    return out;
}

}  // namespace

TEST(CfgRuleTables, RowsAreFoundAndTheirMessagesFit) {
    for (const cfg_rule_table_t *t : {&cfg_rules_port, &cfg_rules_ldev}) {
        // Without this an empty table would pass, since the loop below would check nothing.
        ASSERT_GT(t->count, 0u);
        for (size_t i = 0; i < t->count; i++) {
            const cfg_rule_row_t &row = t->rows[i];
            // Strictly rising codes rule out duplicates within a table as well as a row out of
            // order.
            if (i > 0) EXPECT_LT(t->rows[i - 1].code, row.code);
            // Comparing addresses, not contents, also catches a code that the lookup resolves to a
            // row elsewhere.
            EXPECT_EQ(cfg_rule_of(row.code), &row) << row.code;
            // A code is action * 4096 + object * 16. 8288 splits into action 2 and object 6, with
            // 0 in the low four bits, which are left for refined codes such as 8289.
            const int action = row.code / 4096, object = (row.code % 4096) / 16;
            EXPECT_TRUE(action >= CFG_A_REG && action <= CFG_A_UNMAP) << row.code;
            EXPECT_TRUE(object >= CFG_O_PORT && object <= CFG_O_NAMESPACE) << row.code;
            EXPECT_EQ(row.code % 16, 0) << row.code;
            if (!row.msg) continue;
            int words = 0;
            while (words < CFG_RULE_WORDS && row.words[words]) words++;
            // The extra one is the program name, which takes the first conversion and is not among
            // the row's words.
            EXPECT_EQ(conversions(row.msg), words + 1) << row.code << ": " << row.msg;
            // A message is of use only to a row that can refuse, so one of its two lists of needs
            // must have a first entry.
            EXPECT_TRUE(row.need[0].mask || row.need_any[0].mask) << row.code;
        }
    }
    EXPECT_EQ(cfg_rule_of(4096 + 3 * 16), nullptr);   // reg jnl: no rule of these tables
}

TEST(CfgRuleTables, WordsFillTheMessage) {
    static const char *const words[CFG_RULE_WORDS] = {"port", "36", "e"};
    // Words are put in as text whatever the conversion letter, so %d prints "36" and %c prints
    // "e". A conversion past the last word prints nothing, and a format with no conversion does
    // not get the program name.
    struct {
        const char *fmt;
        const char *const *words;
        std::string want;
    } cases[] = {
        {"%s: requires '-p%s' and %d or %c.", words, "arrcfg: requires '-pport' and 36 or e.\n"},
        {"%s: <%%> -p%s", words, "arrcfg: <%> -pport\n"},
        {"%s: more -p%s -p%s -p%s -p%s.", words, "arrcfg: more -pport -p36 -pe -p.\n"},
        {"no name", words, "no name\n"},
    };
    for (auto &k : cases) {
        cfg_rule_t c{};
        std::string err = stderr_of([&] { cfg_refuse_words(c, -2, "arrcfg", k.fmt, k.words); });
        EXPECT_EQ(err, k.want) << k.fmt;
        EXPECT_EQ(c.rc, -2);
    }
}

TEST(CfgRuleTables, ApplyingARow) {
    // Passing takes the port and at least one of WWN and IQN. The code is then refined from 8288
    // to 8289 and the remaining settings are copied out.
    static const cfg_rule_row_t row = {.code = 8288,
                                       .need = {pg1_port},
                                       .need_any = {pg1_wwn, pgi_iqn},
                                       .msg = "%s: requires '-p%s <port>'.",
                                       .words = {"port"},
                                       .refine = 8289,
                                       .cap1 = 83,
                                       .level = 18,
                                       .micro = 3,
                                       .max_name = 15,
                                       .hgrp_ctx = 12};
    // The refusals cover nothing given, the port without either name, and both names without the
    // port.
    struct {
        std::vector<cfg_pbit_t> given;
        int rc;
    } cases[] = {
        {{}, -2}, {{pg1_port}, -2}, {{pg1_wwn, pgi_iqn}, -2}, {{pg1_port, pgi_iqn}, 0}, {{pg1_port, pg1_wwn}, 0},
    };
    for (auto &k : cases) {
        ppcfgreq_t r{};
        r.cmd_code = 8288;
        for (auto b : k.given) cfg_set(r, b);
        cfg_rule_t c{};
        // Set above the row's level of 18 to show that applying a row does not lower it; min_micro
        // starts at 0 and does rise to 3.
        c.min_model = 20;
        std::string err = stderr_of([&] { cfg_apply_rule(row, "arrcfg", r, c); });
        EXPECT_EQ(c.rc, k.rc);
        if (k.rc) {
            // One message serves whichever need was missed, and the request keeps its code and
            // context action.
            EXPECT_EQ(err, "arrcfg: requires '-pport <port>'.\n");
            EXPECT_EQ(r.cmd_code, 8288);
            EXPECT_EQ(r.hgrp_ctx_action, 0);
            continue;
        }
        EXPECT_EQ(err, "");
        EXPECT_EQ(r.cmd_code, 8289);
        EXPECT_EQ(c.cap1, 83);
        EXPECT_EQ(c.min_model, 20);   // levels are only raised
        EXPECT_EQ(c.min_micro, 3);
        EXPECT_EQ(c.max_name, 15);
        EXPECT_EQ(r.hgrp_ctx_action, 12);
    }
}
