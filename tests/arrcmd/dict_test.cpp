// Record syntax of every dictionary section, the reader's section rules and
// the patch updaters, on tables held in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "clid.h"
#include "dict.h"
#include "inmgr.h"

namespace {

// Parses a copy, because the parser takes a writable buffer and the cases are const here. The
// result is 0 for a stored record, 1 for a line that holds no record (a comment, or separators
// only) and -1 for a refused one.
int cmdalias(const std::string &rec, cmdalias_row_t &row) {
    std::string t = rec;
    return CliConv_CmdAliasTbl_CreateZQ(&row, t.data());
}

// Keeps the order of the row's list, so a comparison checks order as well as content. An empty
// list gives an empty string.
std::string join_aliases(const paramalias_row_t &r) {
    std::string s;
    for (auto &a : r.aliases) s += (s.empty() ? "" : "|") + a;
    return s;
}

// Builds a tail to append to a record, each alias with its leading comma: aliases(2) is
// ",-a0,-a1".
std::string aliases(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += ",-a" + std::to_string(i);
    return s;
}

}  // namespace

// A record has either two fields or at least eight; three, six and seven are refused. A ninth
// field turns the switch on only as sw=on, and fields after it are ignored. A name may have 63
// characters but not 64.
TEST(CmdAliasRecord, FieldCounts) {
    const std::string full = "act=add,obj=ldev,<cfg>,<arrcfg>,bact=add,bobj=ldev,form=both,range=force_norange";
    struct {
        std::string rec;
        int rc;
        uint8_t sw;
    } cases[] = {
        {"act=add,obj=ldev", 0, 0},
        {"act=add,obj=ldev,<cfg>", -1, 0},
        {"act=add,obj=ldev,<cfg>,<arrcfg>,bact=add,bobj=ldev", -1, 0},
        {"act=add,obj=ldev,<cfg>,<arrcfg>,bact=add,bobj=ldev,form=both", -1, 0},
        {full, 0, 0},
        {full + ",sw=on", 0, 1},
        {full + ",sw=off", 0, 0},
        {full + ",====", 0, 0},
        {full + ",sw=on,ignored,more", 0, 1},
        {"act=add", -1, 0},
        {"# comment", 1, 0},
        {",,,", 1, 0},
        {"act,obj=ldev", -1, 0},                 // no value
        {"act=,obj=ldev", -1, 0},                // empty value
        {"act=" + std::string(63, 'a') + ",obj=x", 0, 0},
        {"act=" + std::string(64, 'a') + ",obj=x", -1, 0},
        {"act=add,obj=\"ld ev\"", 0, 0},
    };
    for (auto &c : cases) {
        // A new row for each case, so a switch set by one record cannot show up in the next.
        cmdalias_row_t row;
        EXPECT_EQ(cmdalias(c.rec, row), c.rc) << c.rec;
        // The row's content is compared only for accepted records; after 1 or -1 nothing is
        // expected of it.
        if (c.rc == 0) {
            EXPECT_EQ(row.switch_on, c.sw) << c.rec;
        }
    }
    cmdalias_row_t row;
    ASSERT_EQ(cmdalias(full, row), 0);
    EXPECT_STREQ(row.act_name, "add");
    EXPECT_STREQ(row.obj_name, "ldev");
    // The angle brackets around the third and fourth fields are not part of the stored text.
    EXPECT_STREQ(row.class_tag, "cfg");
    EXPECT_STREQ(row.backend_key, "arrcfg");
    EXPECT_STREQ(row.backend_act, "add");
    EXPECT_STREQ(row.out_form, "both");
    EXPECT_STREQ(row.range_opt, "force_norange");
    // Two equals signs: only the text between them is the value; quotes go.
    ASSERT_EQ(cmdalias("a=show=x,o=\"ld ev\"=y", row), 0);
    EXPECT_STREQ(row.act_name, "show");
    EXPECT_STREQ(row.obj_name, "ld ev");
    // A range field of "=" signs only is empty.
    ASSERT_EQ(cmdalias("act=a,obj=b,<c>,<d>,x=\"e f\",y=g,form=both,==", row), 0);
    EXPECT_STREQ(row.range_opt, "");
    // Position decides which member a field fills, not the word before the equals sign: x="e f" is
    // the fifth field and so lands here.
    EXPECT_STREQ(row.backend_act, "e f");
}

// A plain record is a key, a back-end name and aliases, at most 31 fields after the key: -k with
// 30 aliases passes, with 31 it fails. A record with placeholders needs exactly one template on
// each side, each with at most ten words, and a placeholder has a single digit, so %12 is refused.
TEST(ParamAliasRecord, AliasesAndTemplates) {
    struct {
        std::string rec;
        int rc;
    } cases[] = {
        {"key", 0},
        {"key,-k", 0},
        {"key,-k" + aliases(30), 0},
        {"key,-k" + aliases(31), -1},
        {"key,-port %1 %2,-p %1 %2", 0},
        {"key,-port %1 %2,-p %1 %2,-q", -1},   // a template allows one front-end template only
        {"key,-port %1 %2", -1},                // back-end template without front-end template
        {"key,-port %1,-plain", -1},
        {"key,-k,-p %1", -1},                   // front-end template without back-end template
        {"key,-a %1 2 3 4 5 6 7 8 9,-b %1", 0},  // ten words
        {"key,-a %1 2 3 4 5 6 7 8 9 x,-b %1", -1},
        {"key,-a %12,-b %1", -1},
        {"key,port %1,-b %1", -1},              // first word must be an option
        {"key,-" + std::string(28, 'a') + " %1,-b %1", -1},  // 32 characters
        {std::string(32, 'k'), -1},
    };
    for (auto &c : cases) {
        paramalias_row_t row;
        // The parser needs a writable buffer, so the record is copied and the original stays
        // intact for the failure message.
        std::string t = c.rec;
        int32_t extra = 0;
        EXPECT_EQ(CliConv_ParamAliasTbl_Create(&row, t.data(), &extra), c.rc) << c.rec;
    }
    paramalias_row_t row;
    int32_t extra = 0;
    std::string t = "port,-port %1 %2,-p %1 %2";
    ASSERT_EQ(CliConv_ParamAliasTbl_Create(&row, t.data(), &extra), 0);
    EXPECT_STREQ(row.backend_name, "-port");
    // Both counts include the option word itself: "-port %1 %2" counts as 3.
    EXPECT_EQ(row.out_word_count, 3);
    EXPECT_EQ(row.in_word_count, 3);
    EXPECT_EQ(join_aliases(row), "-p");
    t = "cap,-c,-capacity,-sz";
    // The same row is filled again on purpose of the checks below: the template counts of 3 from
    // the port record must be back at 0 after a plain one.
    ASSERT_EQ(CliConv_ParamAliasTbl_Create(&row, t.data(), &extra), 0);
    EXPECT_EQ(join_aliases(row), "-capacity|-sz");
    EXPECT_EQ(row.out_word_count, 0);
    // The sum covers both aliases. It is not reset after the port record, so 8 also shows that the
    // shorter "-p" left nothing in it.
    EXPECT_EQ(extra, 7 + 1);   // "-capacity" is 7 longer than "-c", "-sz" 1
}

TEST(OtherRecords, ValueRuleResultRequire) {
    valuealias_row_t va;
    int32_t extra = 0;
    std::string t = "emul,EMU-A,emua,o";
    ASSERT_EQ(CliConv_ValueAliasTbl_Create(&va, t.data(), &extra), 0);
    // The words after the back-end word are the aliases, here emua and o.
    EXPECT_EQ(va.aliases.size(), 2u);
    t = "emul";
    // A key without a back-end word is refused.
    EXPECT_EQ(CliConv_ValueAliasTbl_Create(&va, t.data(), &extra), -1);

    // The ending of the type sets the count and the marks and is cut from the stored type. "-$"
    // gives marks 3 and "?" gives 4 with count '0'; in "$?" only the 4 remains. A star sets count
    // '*' when the type equals the key, but other* under ldev keeps '1'. Without a type the count
    // is 0, not the character '0'.
    struct {
        std::string rec;
        char count;
        uint8_t marks;
        const char *type;
    } rules[] = {
        {"ldev,ldev-$", '1', 3, "ldev"}, {"ldev,ldev?", '0', 4, "ldev"}, {"ldev,other*", '1', 0, "other"},
        {"ldev,ldev*", '*', 0, "ldev"},  {"ldev,ldev+", '+', 0, "ldev"}, {"ldev,ldev", '1', 0, "ldev"},
        {"ldev,none", '0', 0, "none"},   {"ldev", 0, 0, ""},             {"ldev,ldev$?", '0', 4, "ldev"},
    };
    for (auto &r : rules) {
        convrule_row_t row;
        std::string s = r.rec;
        ASSERT_EQ(CliConv_RuleAliasTbl_Create(&row, s.data()), 0) << r.rec;
        EXPECT_EQ(row.count_code, r.count) << r.rec;
        EXPECT_EQ(row.marks, r.marks) << r.rec;
        EXPECT_STREQ(row.value_type, r.type) << r.rec;
    }

    resultalias_row_t ra;
    t = "show,ldev,STS,OK,NORMAL";
    ASSERT_EQ(CliConv_ResultvAliasTbl_Create(&ra, t.data()), 0);
    // The shown text is padded with spaces to the width of the back-end word: OK gets four to
    // match the six characters of NORMAL.
    EXPECT_STREQ(ra.shown_text, "OK    ");
    EXPECT_STREQ(ra.backend_word, "NORMAL");
    t = "show,ldev,STS,NORMAL,OK";
    // Here the shown text NORMAL is longer than the back-end word OK, so padding cannot make them
    // equally wide and the record is refused.
    EXPECT_EQ(CliConv_ResultvAliasTbl_Create(&ra, t.data()), -1);
    t = "show,ldev,STS,OK";
    ASSERT_EQ(CliConv_ResultvAliasTbl_Create(&ra, t.data()), 0);
    // A missing back-end word is accepted and stored as empty text; one field fewer is refused
    // below.
    EXPECT_STREQ(ra.backend_word, "");
    t = "show,ldev,STS";
    EXPECT_EQ(CliConv_ResultvAliasTbl_Create(&ra, t.data()), -1);
    t = "show,ldev,vertical,LDEV,ID,LDEV_ID";
    ASSERT_EQ(CliConv_ResultiAliasTbl_Create(&ra, t.data()), 0);
    EXPECT_STREQ(ra.form_word, "vertical");
    // Same padding as for values: ID is widened to the seven characters of LDEV_ID.
    EXPECT_STREQ(ra.shown_text, "ID     ");
    t = "show,ldev,vertical,LDEV";
    EXPECT_EQ(CliConv_ResultiAliasTbl_Create(&ra, t.data()), -1);

    requireparamname_row_t rq;
    t = "add,ldev,-ldev,!-force";
    ASSERT_EQ(CliConv_ProhibitTbl_Create(&rq, t.data()), 0);
    // Both kinds of option share one list in record order. A leading "!" sets the prohibited flag
    // and is not kept in the name.
    EXPECT_EQ(rq.entry_count, 2);
    EXPECT_EQ(rq.entries[0].name, "-ldev");
    EXPECT_EQ(rq.entries[0].prohibited, 0);
    EXPECT_EQ(rq.entries[1].name, "-force");
    EXPECT_EQ(rq.entries[1].prohibited, 1);
    t = "add";
    EXPECT_EQ(CliConv_ProhibitTbl_Create(&rq, t.data()), -1);
    std::string many = "add,ldev";
    // Adds 33 options, -o0 to -o32, which is more than a row accepts.
    for (int i = 0; i < 33; ++i) many += ",-o" + std::to_string(i);
    EXPECT_EQ(CliConv_ProhibitTbl_Create(&rq, many.data()), -1);
}

namespace {

// Every section keyword once, with no records. CMDALIAS has to stay first, because SectionRules
// cuts it off by its length.
const char *const SECTIONS = "CMDALIAS\nPARAMALIAS\nVALUEALIAS\nCONVRULE\nRESULTINDEXSALIAS\nRESULTVALUESALIAS\n"
                             "REQUIREPARAMNAME\n";

// Builds a full dictionary around the caller's CMDALIAS records. These must end with a line feed,
// or the next keyword would join the last record. PatchRecords addresses the other rows by index,
// so their order matters: cap is PARAMALIAS row 0 and port is row 1.
std::string base_with(const std::string &cmdalias_records) {
    return "# ARRCMD Dictionary Version 9\nCMDALIAS\n" + cmdalias_records +
           "PARAMALIAS\ncap,-capacity,-size\nport,-port %1 %2,-p %1 %2\nVALUEALIAS\nemul,EMU-A,emua\n"
           "CONVRULE\ncap,cap\nRESULTINDEXSALIAS\nshow,ldev,vertical,LDEV,ID,LDEV_ID\n"
           "RESULTVALUESALIAS\nshow,ldev,STS,OK,NORMAL\nREQUIREPARAMNAME\nadd,ldev,-ldev\n";
}

// Owns one set of tables, so that two loads in the same block do not affect each other.
struct Tables {
    std::unique_ptr<cliconv_tables_t> t{new cliconv_tables_t};
};

}  // namespace

TEST(DictionaryReader, SectionRules) {
    {
        Tables x;
        EXPECT_EQ(CliConv_ReadText(x.t.get(), SECTIONS, 0), 0);   // keywords only: empty tables
        // An empty action name in row 0 shows that no record was stored.
        EXPECT_EQ(x.t->cmdalias[0].act_name[0], '\0');
    }
    {
        // The second CMDALIAS block clears the bit and overwrites row 0.
        Tables x;
        // substr(9) drops "CMDALIAS" and its line feed, so the first block is the one with records
        // a and c.
        std::string text = "CMDALIAS\nact=a,obj=x\nact=c,obj=z\n" + std::string(SECTIONS).substr(9) +
                           "CMDALIAS\nact=b,obj=y\n";
        // Rows are written while the text is read, so a load that returns -1 has still changed the
        // tables: b replaced a, and c is left from the first block.
        EXPECT_EQ(CliConv_ReadText(x.t.get(), text, 0), -1);
        EXPECT_STREQ(x.t->cmdalias[0].act_name, "b");
        EXPECT_STREQ(x.t->cmdalias[1].act_name, "c");
    }
    {
        // A version written as a comment is stored whole.
        Tables x;
        EXPECT_EQ(CliConv_ReadText(x.t.get(), "# ARRCMD Dictionary Version 1.2\n" + std::string(SECTIONS), 0), 0);
        EXPECT_STREQ(x.t->dic_version, "# ARRCMD Dictionary Version 1.2");
        // The prefix has 26 characters, so this version line is 136 characters long and is
        // refused.
        EXPECT_EQ(CliConv_ReadText(x.t.get(), "ARRCMD Dictionary Version " + std::string(110, 'x') + "\n" + SECTIONS, 0),
                  -1);
    }
    {
        // 512 CMDALIAS rows load; 513 fail.
        std::string rows;
        // Names run from a0 to a511, so the last row's name also proves that the rows kept their
        // order.
        for (int i = 0; i < 512; ++i) rows += "act=a" + std::to_string(i) + ",obj=o\n";
        Tables x, y;
        EXPECT_EQ(CliConv_ReadText(x.t.get(), base_with(rows), 0), 0);
        EXPECT_STREQ(x.t->cmdalias[511].act_name, "a511");
        EXPECT_EQ(CliConv_ReadText(y.t.get(), base_with(rows + "act=more,obj=o\n"), 0), -1);
    }
    {
        // A last record without a line end is not read; a refused record fails the load.
        Tables x, y;
        // The pair differs only in the line feed. "add" alone is an invalid REQUIREPARAMNAME
        // record, so the first load succeeds just because the record is not read.
        EXPECT_EQ(CliConv_ReadText(x.t.get(), std::string(SECTIONS) + "add", 0), 0);
        EXPECT_EQ(CliConv_ReadText(y.t.get(), std::string(SECTIONS) + "add\n", 0), -1);
        // CR LF line ends and blank lines.
        Tables z;
        std::string crlf = base_with("act=a,obj=b\r\n\r\n\n");
        EXPECT_EQ(CliConv_ReadText(z.t.get(), crlf, 0), 0);
        // The name ends before the carriage return, and the empty row after it shows that blank
        // lines take no row.
        EXPECT_STREQ(z.t->cmdalias[0].obj_name, "b");
        EXPECT_EQ(z.t->cmdalias[1].act_name[0], '\0');
    }
}

// Applies patches with the last argument 1. A record that matches a row changes it in place, a
// record with no match takes the next free row, and a removal sets the disabled flag without
// moving other rows. Indexes from the base dictionary therefore stay valid.
TEST(PatchRecords, ReplaceAddRemove) {
    Tables x;
    ASSERT_EQ(CliConv_ReadText(x.t.get(),
                               base_with("act=show,obj=ldev,<c>,<arrcfg>,a=get,o=ldev,f=both,=\nact=add,obj=ldev\n"),
                               0),
              0);
    cliconv_tables_t &t = *x.t;
    // A removal is a record cut short: action and object alone, an option key alone, or a value
    // without aliases. The expectations below follow the row order: show 0, add 1, then the new
    // rows list 2 and nosuch 3.
    std::string patch =
        "CMDALIAS\n"
        "act=show,obj=ldev,<c>,<arrcfg>,a=query,o=ldev2,f=both,=\n"  // replaces
        "act=list,obj=ldev,<c>,<arrcfg>,a=get,o=ldev,f=both,=\n"       // adds
        "act=add,obj=ldev\n"                                           // removes
        "act=nosuch,obj=x\n"                                           // removes nothing: added removed
        "PARAMALIAS\nport,-portname,-pn\ncap\n"
        "VALUEALIAS\nemul,EMU-A\nemul,EMU-D\n"
        "CONVRULE\ncap\nnew,new$\n"
        "RESULTVALUESALIAS\nshow,ldev,STS,OK\n"
        "RESULTINDEXSALIAS\nshow,ldev,vertical,LDEV,ID,LDEV_NO\n"
        "REQUIREPARAMNAME\nadd,ldev,-size\n";
    ASSERT_EQ(CliConv_ReadText(&t, patch, 1), 0);
    EXPECT_STREQ(t.cmdalias[0].backend_act, "query");
    EXPECT_EQ(t.cmdalias[0].disabled, 0);
    EXPECT_EQ(t.cmdalias[1].disabled, 1);
    EXPECT_STREQ(t.cmdalias[2].act_name, "list");
    EXPECT_STREQ(t.cmdalias[3].act_name, "nosuch");
    EXPECT_EQ(t.cmdalias[3].disabled, 1);
    // A positional option turned plain keeps no template.
    EXPECT_STREQ(t.paramalias[1].backend_name, "-portname");
    EXPECT_EQ(t.paramalias[1].out_word_count, 0);
    EXPECT_EQ(t.paramalias[1].in_word_count, 0);
    EXPECT_EQ(join_aliases(t.paramalias[1]), "-pn");
    // Removing cap also empties its alias list.
    EXPECT_EQ(t.paramalias[0].disabled, 1);
    EXPECT_TRUE(t.paramalias[0].aliases.empty());
    EXPECT_EQ(t.valuealias[0].disabled, 1);
    EXPECT_STREQ(t.valuealias[1].backend_words, "EMU-D");
    // "emul,EMU-D" has the short form of a removal but matches no row, and it is added enabled.
    // This differs from CMDALIAS, where nosuch is added disabled.
    EXPECT_EQ(t.valuealias[1].disabled, 0);
    EXPECT_EQ(t.convrule[0].disabled, 1);
    EXPECT_EQ(t.convrule[0].count_code, '0');
    EXPECT_EQ(t.convrule[1].count_code, '1');
    // A "$" without the "-" before it sets no mark.
    EXPECT_EQ(t.convrule[1].marks, 0);
    // The removal's shown text is part of the padded row text.
    EXPECT_EQ(t.resultv[0].disabled, 1);
    // The new back-end word is as long as the old one, so the padded shown text still matches the
    // row.
    EXPECT_STREQ(t.resulti[0].backend_word, "LDEV_NO");
    // The new list replaces the old one: -ldev is gone and -size is entry 0.
    EXPECT_EQ(t.require[0].entries[0].name, "-size");
    EXPECT_EQ(t.require[0].disabled, 0);
    // A removed row stays removed when a later record names it again.
    ASSERT_EQ(CliConv_ReadText(&t, "CMDALIAS\nact=add,obj=ldev,<c>,<d>,a=x,o=y,f=both,=\n", 1), 0);
    EXPECT_EQ(t.cmdalias[1].disabled, 1);
    // The row's data still takes the new values, although the disabled flag stays set.
    EXPECT_STREQ(t.cmdalias[1].backend_act, "x");
    ASSERT_EQ(CliConv_ReadText(&t, "REQUIREPARAMNAME\nadd,ldev\nnew,obj\n", 1), 0);
    EXPECT_EQ(t.require[0].disabled, 1);
    // An option-less record removes a row only if it exists; "new,obj" matches none and is added
    // enabled.
    EXPECT_EQ(t.require[1].disabled, 0);
}

// With all 512 rows taken, changing a5 still works because it needs no new row. The second patch
// has the form of a removal, yet it fails too: a removal without a match is stored as a row of its
// own.
TEST(PatchRecords, FullTableRefusesANewRow) {
    std::string rows;
    for (int i = 0; i < 512; ++i) rows += "act=a" + std::to_string(i) + ",obj=o\n";
    Tables x;
    ASSERT_EQ(CliConv_ReadText(x.t.get(), base_with(rows), 0), 0);
    EXPECT_EQ(CliConv_ReadText(x.t.get(), "CMDALIAS\nact=a5,obj=o,<c>,<d>,a=x,o=y,f=both,=\n", 1), 0);
    EXPECT_EQ(CliConv_ReadText(x.t.get(), "CMDALIAS\nact=new,obj=o\n", 1), -1);
    // A patch without keyword lines has its records ignored.
    EXPECT_EQ(CliConv_ReadText(x.t.get(), "act=new,obj=o\n", 1), 0);
}

TEST(PositionalRewrite, PlacesCapturedValues) {
    std::unique_ptr<clid_ctx_t> ctx(new clid_ctx_t);
    // Replaces the whole word list and puts the mark back to 1, so each rewrite starts from the
    // same state. Filling relies on the free call having set the count to 0.
    auto set = [&](std::initializer_list<const char *> w) {
        CliDrvArg_AllArgAreaFree(&ctx->trn);
        for (const char *s : w) {
            CliDrvArg_ArgAreaAlloc(s, &ctx->trn.words[ctx->trn.count]);
            strcpy(ctx->trn.words[ctx->trn.count++], s);
        }
        ctx->conv.pos_mark = 1;
    };
    // Joins from word 0, unlike Conv::words(), as the list here has no reserved first word.
    auto words = [&] {
        std::string s;
        for (int i = 0; i < ctx->trn.count; ++i) s += (i ? " " : "") + std::string(ctx->trn.words[i]);
        return s;
    };
    paramalias_row_t row;
    // The front-end template captures CL1-A as %1 and 3 as %2; the back-end template then puts
    // them in reverse order around the literal word.
    std::string t = "port,-port %2 lit %1,-p %1 %2";
    ASSERT_EQ(CliConv_ParamAliasTbl_Create(&row, t.data(), nullptr), 0);
    set({"get", "port", "-port", "CL1-A", "3"});
    ASSERT_EQ(CliConv_ChangePositionValue(ctx.get(), &row), 0);
    EXPECT_EQ(words(), "get port -port 3 lit CL1-A");
    // The mark ends just past the rewritten words: the list has grown from five words to six.
    EXPECT_EQ(ctx->conv.pos_mark, 6);
    // Fewer values than positions: only the positions with values.
    set({"get", "port", "-port", "CL1-A"});
    ASSERT_EQ(CliConv_ChangePositionValue(ctx.get(), &row), 0);
    // With one value, %1 is CL1-A and %2 has none, so its place is left out while the literal word
    // stays.
    EXPECT_EQ(words(), "get port -port lit CL1-A");
    // set() frees only the list before it, so the last one is released here.
    CliDrvArg_AllArgAreaFree(&ctx->trn);
}
