// The rows of arrcfg's rule tables and how a row is applied: every row is
// found by its code, names an action and object that exist, and its message
// has as many words as conversions; a row's needs refuse with its message,
// and a row that passes settles what it says.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "../progs/reqcfg.h"
#include "config/cmdline/cfgvalid.h"
#include "config/rules/rulebase.h"
#include "manager/rdevt.h"

namespace {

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
    fflush(stderr);
    int saved = dup(2);
    FILE *tmp = tmpfile();
    dup2(fileno(tmp), 2);
    f();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    rewind(tmp);
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    fclose(tmp);
    return out;
}

}  // namespace

TEST(CfgRuleTables, RowsAreFoundAndTheirMessagesFit) {
    for (const cfg_rule_table_t *t :
         {&cfg_rules_port, &cfg_rules_ldev, &cfg_rules_pool, &cfg_rules_ext, &cfg_rules_sys}) {
        ASSERT_GT(t->count, 0u);
        for (size_t i = 0; i < t->count; i++) {
            const cfg_rule_row_t &row = t->rows[i];
            if (i > 0) {
                EXPECT_LT(t->rows[i - 1].code, row.code);
            }
            EXPECT_EQ(cfg_rule_of(row.code), &row) << row.code;
            const int action = row.code / 4096, object = (row.code % 4096) / 16;
            EXPECT_TRUE(action >= CFG_A_REG && action <= CFG_A_UNMAP) << row.code;
            EXPECT_TRUE(object >= CFG_O_PORT && object <= CFG_O_NAMESPACE) << row.code;
            EXPECT_EQ(row.code % 16, 0) << row.code;
            for (const cfg_check_t &k : row.checks) {
                int words = 0;
                while (words < CFG_RULE_WORDS && k.words[words]) words++;
                EXPECT_EQ(conversions(k.fmt), words + 1) << row.code << ": " << k.fmt;
            }
            if (!row.msg) continue;
            int words = 0;
            while (words < CFG_RULE_WORDS && row.words[words]) words++;
            EXPECT_EQ(conversions(row.msg), words + 1) << row.code << ": " << row.msg;
            EXPECT_TRUE(row.need[0].mask || row.need_any[0].mask) << row.code;
        }
    }
    EXPECT_EQ(cfg_rule_of(4096 + 127 * 16), nullptr);   // an object without rules
}

TEST(CfgRuleTables, WordsFillTheMessage) {
    static const char *const words[CFG_RULE_WORDS] = {"port", "36", "e"};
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
    static const cfg_rule_row_t row = {.code = CFG_CC_DEL_HGRP,
                                       .need = {pg1_port},
                                       .need_any = {pg1_wwn, pgi_iqn},
                                       .msg = "%s: requires '-p%s <port>'.",
                                       .words = {"port"},
                                       .refine = cfg_code(CFG_A_DEL, CFG_O_HGRP, 1),
                                       .cap1 = 83,
                                       .level = 18,
                                       .micro = 3,
                                       .max_name = 15,
                                       .hgrp_ctx = 12};
    struct {
        std::vector<cfg_pbit_t> given;
        int rc;
    } cases[] = {
        {{}, -2}, {{pg1_port}, -2}, {{pg1_wwn, pgi_iqn}, -2}, {{pg1_port, pgi_iqn}, 0}, {{pg1_port, pg1_wwn}, 0},
    };
    for (auto &k : cases) {
        ppcfgreq_t r{};
        r.cmd_code = CFG_CC_DEL_HGRP;
        for (auto b : k.given) cfg_set(r, b);
        cfg_rule_t c{};
        c.min_model = 20;
        std::string err = stderr_of([&] { cfg_apply_rule(row, "arrcfg", r, c); });
        EXPECT_EQ(c.rc, k.rc);
        if (k.rc) {
            EXPECT_EQ(err, "arrcfg: requires '-pport <port>'.\n");
            EXPECT_EQ(r.cmd_code, CFG_CC_DEL_HGRP);
            EXPECT_EQ(r.hgrp_ctx_action, 0);
            continue;
        }
        EXPECT_EQ(err, "");
        EXPECT_EQ(r.cmd_code, cfg_code(CFG_A_DEL, CFG_O_HGRP, 1));
        EXPECT_EQ(c.cap1, 83);
        EXPECT_EQ(c.min_model, 20);   // levels are only raised
        EXPECT_EQ(c.min_micro, 3);
        EXPECT_EQ(c.max_name, 15);
        EXPECT_EQ(r.hgrp_ctx_action, 12);
    }
}

// Command lines through the parser and the row of their code, on a unit at
// model level 27 (levels 26 and 17 where a case says): the code each
// becomes, the result, the first capability, the levels and the context
// actions. None of these needs the array.
TEST(CfgRuleTables, FormsOfCommandLines) {
    struct Case {
        std::vector<std::string> args;
        int rc, code, cap1, model, micro;
        int ldev_ctx, port_ctx, hgrp_ctx;
        int level = 27;
    };
    const Case cases[] = {
        // set port: -pattr wins over -pifc; the virtual-port forms; port_mode needs a request ID.
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-pattr", "TAR", "-pifc", "y"}, 0, 16401, 78, 18, 0, 0, 11, 0},
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-pifc", "y"}, 0, 16404, 80, 18, 0, 0, 11, 0},
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-ptcpv", "3", "aivp"}, 0, 16406, 80, 18, 0, 0, 11, 0},
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-ptcpv", "3", "divp", "-ptcpv", "1500"}, -3, 16408, 80, 8, 0, 0, 11, 0},
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-pipaddr", "192.0.2.1", "NS"}, 0, 16403, 80, 18, 0, 0, 11, 0},
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-ptcpv", "1500"}, 0, 16402, 80, 18, 0, 0, 11, 0},
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-ptcpv", "1500", "-ptcpv", "3205", "nsp"}, -3, 16400, 80, 8, 0, 0, 11, 0},
        {{"-a", "set", "-o", "port", "-pport", "CL1-A", "-pssw", "y"}, 0, 16400, 80, 8, 0, 0, 11, 0},
        {{"-a", "qry", "-o", "port"}, 0, 12304, 0, 8, 0, 0, 13, 0},
        {{"-a", "qry", "-o", "port", "-pport", "CL1-A", "-pkey", "opt"}, 0, 12306, 0, 20, 0, 0, 0, 0},
        // set hgrp becomes the host-mode codes of the lun object.
        {{"-a", "set", "-o", "hgrp", "-pport", "CL1-A-0", "-phmd", "12"}, 0, 16416, 84, 8, 0, 0, 0, 11},
        {{"-a", "set", "-o", "hgrp", "-pport", "CL1-A-0", "-phmd", "12", "-pbits", "2"}, 0, 16417, 84, 18, 0, 0, 0, 11},
        {{"-a", "del", "-o", "hgrp", "-pport", "CL1-A-3"}, 0, 8288, 83, 8, 0, 0, 0, 12},
        {{"-a", "qry", "-o", "hgrp", "-pport", "CL1-A"}, 0, 12384, 0, 8, 0, 0, 0, 13},
        // wwn: the code by the name kind; qry by the model level.
        {{"-a", "reg", "-o", "wwn", "-pport", "CL1-A-0", "-piqn", "iqn.x"}, 0, 4225, 89, 8, 0, 0, 0, 11},
        {{"-a", "del", "-o", "wwn", "-pport", "CL1-A-0", "-pchap", "u"}, 0, 8322, 90, 8, 0, 0, 0, 11},
        {{"-a", "set", "-o", "wwn", "-pport", "CL1-A-0", "-piqn", "iqn.x", "-pname", "n"}, 0, 16515, 91, 18, 0, 0, 0, 11},
        {{"-a", "qry", "-o", "wwn", "-pport", "CL1-A"}, 0, 12417, 0, 8, 0, 0, 0, 0},
        {{"-a", "qry", "-o", "wwn", "-pport", "CL1-A"}, 0, 12416, 0, 8, 0, 0, 0, 0, 17},
        // ppc
        {{"-a", "qry", "-o", "ppc", "-pkey", "ldev", "-pldev", "5"}, 0, 12645, 0, 8, 0, 0, 0, 0},
        {{"-a", "qry", "-o", "ppc", "-pport", "CL1-A", "-pwwn", "1122334455667788"}, 0, 12641, 0, 8, 0, 0, 0, 0},
        {{"-a", "mon", "-o", "ppc", "-pldev", "5", "-pkey", "ldev", "-piqn", "iqn.x"}, 0, 53602, 0, 8, 0, 0, 0, 0},
        // etar and rtar at level 27.
        {{"-a", "conn", "-o", "etar", "-pport", "CL1-A"}, 0, 45441, 0, 27, 0, 0, 0, 0},
        {{"-a", "conn", "-o", "etar", "-pport", "CL1-A", "-pipaddr", "192.0.2.1"}, 0, 45440, 0, 27, 0, 0, 0, 0},
        {{"-a", "set", "-o", "etar", "-pport", "CL1-A", "-pipaddr", "192.0.2.1"}, -2, 16768, 0, 8, 0, 0, 0, 0},
        {{"-a", "del", "-o", "rtar", "-pport", "CL1-A", "-prport", "CL1-B", "-pcuf", "64016", "T2", "0"}, 0, 8592, 113, 27, 0, 0, 11, 0},
        // ldev
        {{"-a", "reg", "-o", "ldev", "-pldev", "10", "-ppid", "3", "-psize", "10G"}, 0, 4208, 69, 18, 0, 10, 0, 0},
        {{"-a", "reg", "-o", "ldev", "-pldev", "10", "-ppid", "snap", "-psize", "10G"}, 0, 4208, 72, 18, 0, 10, 0, 0},
        {{"-a", "reg", "-o", "ldev", "-pldev", "10", "-prgrp", "1-1", "-pcyl", "100"}, 0, 4208, 48, 20, 0, 10, 0, 0},
        {{"-a", "reg", "-o", "ldev", "-psupportautoldev", "0", "-pldev", "10", "-pslu", "0", "-prequest_id", "auto", "-ppid", "3", "-psize", "1G"},
         0, 4210, 69, 18, 0, 10, 0, 0},
        {{"-a", "reg", "-o", "ldev", "-psupportautoldev", "0", "-pldev", "10", "-pslu", "0", "-prequest_id", "auto", "-ppid", "snap",
          "-psize", "1G"},
         -2, 4208, 0, 8, 0, 0, 0, 0},
        {{"-a", "del", "-o", "ldev", "-pldev", "5", "-prequest_id", "auto"}, 0, 8307, 0, 18, 0, 12, 0, 0},
        {{"-a", "del", "-o", "ldev", "-pldev", "5", "-pope", "initialize_capacity_saving"}, 0, 8305, 0, 18, 0, 12, 0, 0},
        {{"-a", "set", "-o", "ldev", "-pldev", "5", "-pcmddev", "y"}, 0, 16496, 57, 20, 0, 11, 0, 0},
        {{"-a", "set", "-o", "ldev", "-pldev", "5", "-pdrd", "comp", "-pddmd", "cap"}, 0, 16496, 0, 20, 0, 11, 0, 0},
        {{"-a", "set", "-o", "ldev", "-pldev", "5", "-psts", "nml", "-pforc", "y"}, 0, 16496, 51, 18, 0, 11, 0, 0},
        {{"-a", "ext", "-o", "ldev", "-pldev", "5", "-psize", "1G"}, 0, 20592, 69, 8, 11, 11, 0, 0},
        {{"-a", "write", "-o", "ldev", "-pldev", "5", "-pope", "qfmt"}, 0, 41072, 133, 18, 0, 11, 0, 0},
        // groups and snapshots
        {{"-a", "reg", "-o", "copygrp", "-pname", "cg", "lg"}, 0, 4256, 93, 18, 0, 0, 0, 0},
        {{"-a", "reg", "-o", "copygrp", "-pname", "cg"}, -2, 4256, 93, 8, 0, 0, 0, 0},
        {{"-a", "unlock", "-o", "rsgrp"}, 0, 37057, 0, 18, 0, 0, 0, 0},
        {{"-a", "qry", "-o", "rsgrp", "-pkey", "opt"}, 0, 12481, 0, 20, 0, 0, 0, 0},
        {{"-a", "map", "-o", "rsgrp", "-pport", "CL1-A", "-pvport", "CL1-B"}, 0, 61632, 36, 20, 0, 11, 11, 0},
        {{"-a", "del", "-o", "snap", "-pldev", "5", "-pkey", "opt"}, 0, 8529, 99, 8, 14, 0, 0, 0},
        {{"-a", "set", "-o", "snap", "-pcpop", "rename", "-pname", "old", "new"}, 0, 16720, 98, 8, 14, 0, 0, 0},
        {{"-a", "set", "-o", "snap", "-pldev", "5", "-pcpop", "delete_garbage"}, 0, 16720, 102, 8, 14, 0, 0, 0},
    };
    for (const Case &k : cases) {
        std::string line;
        for (auto &a : k.args) line += a + " ";
        ASSERT_EQ(reqcfg::parse(k.args), 0) << line;
        ppcfgreq_t &r = cfg_req();
        r.cmd_code = cfg_code(r.action, r.object);
        r.sel_form = cfg_sel_form(r);
        evt_unitinfo_t ui{};
        ui.raidver = k.level << 8 | 14;
        cfg_rule_t c{};
        c.unit = &ui;
        c.min_model = 8;
        const cfg_rule_row_t *row = cfg_rule_of(r.cmd_code);
        ASSERT_NE(row, nullptr) << line;
        stderr_of([&] { cfg_apply_rule(*row, "arrcfg", r, c); });
        EXPECT_EQ(c.rc, k.rc) << line;
        EXPECT_EQ(r.cmd_code, k.code) << line;
        if (k.rc) continue;
        EXPECT_EQ(c.cap1, k.cap1) << line;
        EXPECT_EQ(c.min_model, k.model) << line;
        EXPECT_EQ(c.min_micro, k.micro) << line;
        EXPECT_EQ(r.ldev_ctx_action, k.ldev_ctx) << line;
        EXPECT_EQ(r.port_ctx_action, k.port_ctx) << line;
        EXPECT_EQ(r.hgrp_ctx_action, k.hgrp_ctx) << line;
    }
}
