// Unit tests of the adapter's pieces that need no program: the error codes
// of result words, the line splitter, the request reader, the texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sra.h"

namespace {

// The tests' run context.
sra_ctx_t cx;

// A source of characters over a string.
struct str_src {
    std::string text;
    size_t pos = 0;
    static int get(void *ctx) {
        auto *s = static_cast<str_src *>(ctx);
        // The cast to unsigned char keeps bytes from 0x80 up positive. As a plain signed char,
        // 0xff would come out as -1 and look like the end of the text.
        return s->pos < s->text.size() ? static_cast<unsigned char>(s->text[s->pos++]) : -1;
    }
};

// Collects the words of every line until read_line_words reports no more. The "T" passed in comes
// back as word 0 of each line, so the expected lists start with it and the text's own words start
// at index 1.
std::vector<std::vector<std::string>> split_lines(const std::string &text) {
    str_src s{text};
    sra_src_t src{str_src::get, &s};
    sra_words_t wl;
    std::vector<std::vector<std::string>> out;
    while (read_line_words(src, "T", &wl)) {
        std::vector<std::string> w;
        // The words are copied into strings because wl is filled again by the next call.
        for (int i = 0; i < wl.count; ++i) w.push_back(wl.word[i]);
        out.push_back(w);
    }
    return out;
}

// The requests a test read, freed at its end: the reader allocates the
// record and its elements with malloc.
struct ReadRequests {
    std::vector<sra_req_t *> reqs;
    ~ReadRequests() {
        for (sra_req_t *q : reqs) sra_req_free(q);
    }
};

sra_req_t *read_req(const std::string &text, int32_t *code = nullptr, bool prompt = false) {
    // Being static, the holder frees the requests only when the program ends. A pointer from an
    // earlier call therefore stays valid after a later one, which lets a test reuse its variable q
    // without freeing anything.
    static ReadRequests read;
    str_src s{text};
    sra_src_t src{str_src::get, &s};
    sra_req_t *q = sra_req_new();
    read.reqs.push_back(q);
    int32_t c = sra_read_request(cx, src, "aksra20", q, prompt);
    if (code) *code = c;
    return q;
}

}  // namespace

TEST(SraErrcode, ResultWordsBecomeTableCodes) {
    const struct {
        int32_t word, code;
    } cases[] = {
        {202, 1202}, {251, 1251}, {2, 1002}, {3, 1003}, {1, 1308}, {0x400000, 1270}, {0x40100, 1256},
        {0x200, 1257}, {0x400, 1258}, {0x1000, 1260}, {0x2000, 1261}, {0x10000, 1264}, {0x20000, 1265},
        {0x40000, 1266}, {0x100000, 1268}, {0x200000, 1269}, {0x1000000, 1272}, {0x800, 1308},
        {0x40000 | 237, 1237}, {225, 1225}, {0x80000, 1308}, {0x2000000, 1308},
    };
    // A known exit status becomes 1000 plus itself, and a known flag bit gets its own code. Status
    // goes before flag: 0x40000 alone gives 1266, but with 237 in the low part it gives 1237. Of
    // two flags one decides, so 0x40100 gives 1256 and not 1266. Whatever the table has no row
    // for, such as 1, 0x800 or 0x80000, falls to 1308, its last code.
    for (auto &c : cases) EXPECT_EQ(sra_errcode(c.word), c.code) << std::hex << c.word;
}

TEST(SraErrcode, MergeKeepsTheFirstExitStatus) {
    int32_t acc = 0;
    sra_merge(&acc, OPR_STATE);
    // The word has a flag but no exit status yet, so 237 is added beside the flag.
    sra_merge(&acc, 237);
    EXPECT_EQ(acc, OPR_STATE | 237);
    // Now a status is present, and the later word changes nothing: neither its 5 nor its flag gets
    // in.
    sra_merge(&acc, OPR_FORMAT | 5);
    EXPECT_EQ(acc, OPR_STATE | 237);
}

TEST(SraErrorTable, ThirtyFourRowsInOrder) {
    // An assertion that stops the test, since the lines below index up to row 33.
    ASSERT_EQ(sra_error_count, 34);
    EXPECT_EQ(sra_error_table[0].code, 1002);
    EXPECT_EQ(sra_error_table[33].code, 1308);
    // Strictly less, so a duplicate code fails as well as a misplaced one.
    for (int i = 1; i < sra_error_count; ++i) EXPECT_LT(sra_error_table[i - 1].code, sra_error_table[i].code);
    EXPECT_STREQ(sra_error_table[1].description, sra_error_table[2].description);   // 1003 and 1202
}

TEST(SraWords, SeparatorsLimitsAndTheLastLine) {
    auto l = split_lines("<Name>query Info</Name>\r\n\t\"a\"  b\nno line feed");
    // Two lines from three pieces of text: "no line feed" is dropped because its line never ends.
    // Angle brackets, quotes, blanks, tabs and the carriage return separate words, while the slash
    // stays on "/Name".
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], (std::vector<std::string>{"T", "Name", "query", "Info", "/Name"}));
    EXPECT_EQ(l[1], (std::vector<std::string>{"T", "a", "b"}));

    // 2046 characters a line: the rest is the next line.
    l = split_lines(std::string(2050, 'x') + "\n");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0][1].size(), 2046u);
    EXPECT_EQ(l[1][1], "xxxx");

    // Cut right after the first character of the 99th word.
    std::string many;
    for (int i = 1; i <= 101; ++i) many += "w" + std::to_string(i) + " ";
    l = split_lines(many + "\n");
    ASSERT_EQ(l.size(), 2u);
    // A line holds 100 words, of which "T" takes the first. That leaves w1 to w98 whole and one
    // slot for the "w" of w99; its "99" opens the next line, so no character is lost.
    ASSERT_EQ(l[0].size(), 100u);
    EXPECT_EQ(l[0][98], "w98");
    EXPECT_EQ(l[0][99], "w");
    EXPECT_EQ(l[1], (std::vector<std::string>{"T", "99", "w100", "w101"}));
}

TEST(SraReader, CommandFieldsConnectionsAndLists) {
    const char *text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Command xmlns=\"x\">\n"
        "  <Name>discoverDevices</Name>\n"
        "  <OutputFile>/tmp/a  b.xml</OutputFile>\n"
        "  <ArrayId>64015</ArrayId>\n"
        "  <PeerArrayId>64016</PeerArrayId>\n"
        "  <Connections>\n"
        "    <Connection id=\"KLIVM_REMOTE_LOCAL\">\n"
        "      <Addresses>\n"
        "        <Address id=\"KLIVMINST\">KLIVMINST=1</Address>\n"
        "      </Addresses>\n"
        "      <Username>alice</Username>\n"
        "      <Password>s3cret</Password>\n"
        "    </Connection>\n"
        "  </Connections>\n"
        "  <AccessGroups><TargetGroups><TargetGroup key=\"X\"/></TargetGroups></AccessGroups>\n"
        "  <TargetGroups>\n"
        "    <TargetGroup key=\"G\" id=\"sid\" isolationRequired=\"false\">\n"
        "      <TargetDevices><TargetDevice key=\"9\"/></TargetDevices>\n"
        "    </TargetGroup>\n"
        "    <TargetGroup key=\"H\" isolationRequired=\"true\"/>\n"
        "  </TargetGroups>\n"
        "  <SourceDevices>\n"
        "    <SourceDevice id=\"100\"/>\n"
        "    <Device id=\"101\" syncId=\"PAIR_100\"></Device>\n"
        "  </SourceDevices>\n"
        "</Command>\n";
    // Starts at a value other than 0, so that the 0 expected below must have been set by the
    // reader.
    int32_t code = -1;
    sra_req_t *q = read_req(text, &code);
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(q->name, "discoverDevices");
    // The value is put together again from words with one blank between them, so the two blanks of
    // the request become one.
    EXPECT_STREQ(q->output_file, "/tmp/a b.xml");
    EXPECT_STREQ(q->array_id, "64015");
    EXPECT_STREQ(q->peer_array_id, "64016");
    auto *c = q->conns.first;
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->id, "KLIVM_REMOTE_LOCAL");
    EXPECT_STREQ(c->address, "KLIVMINST=1");
    EXPECT_STREQ(c->username, "alice");
    EXPECT_STREQ(c->password, "s3cret");
    EXPECT_EQ(q->group_kind, 5);
    auto *g = q->groups.first;
    ASSERT_TRUE(g);
    // The first group is G and not X: the list inside AccessGroups adds nothing.
    EXPECT_STREQ(g->key, "G");
    // A group's id attribute lands in sync_id, its key attribute in key. For the source devices
    // below, id fills key and syncId fills sync_id.
    EXPECT_STREQ(g->sync_id, "sid");
    EXPECT_EQ(g->isolation, 0);
    g = g->next;
    ASSERT_TRUE(g);
    EXPECT_STREQ(g->key, "H");
    EXPECT_EQ(g->isolation, 1);
    EXPECT_FALSE(g->next);
    // The nested device and those of the skipped section are not read.
    EXPECT_EQ(q->device_kind, 8);
    auto *d = q->devices.first;
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->key, "100");
    d = d->next;
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->key, "101");
    EXPECT_STREQ(d->sync_id, "PAIR_100");
    EXPECT_FALSE(d->next);
}

TEST(SraReader, ValuesOverLinesLimitsAndEntities) {
    // A value goes on until "/" and the first word of a later line.
    sra_req_t *q = read_req("<Command>\n<OutputFile>/tmp/a\nb</b></OutputFile>\n<Name>x</Name>\n</Command>\n");
    // The second line's words are "b", "/b" and "/OutputFile". Its first word is "b", so "/b" ends
    // the value before the real closing tag is reached.
    EXPECT_STREQ(q->output_file, "/tmp/a b");
    EXPECT_STREQ(q->name, "x");

    // The longest name that fits and the first that does not. One character too many gives 1301
    // and leaves the name empty instead of cut short.
    for (size_t n : {1038u, 1039u}) {
        int32_t code = -1;
        q = read_req("<Command>\n<Name>" + std::string(n, 'n') + "</Name>\n</Command>\n", &code);
        EXPECT_EQ(code, n == 1038 ? 0 : 1301) << n;
        EXPECT_EQ(strlen(q->name), n == 1038 ? 1038u : 0u) << n;
    }
    int32_t code = -1;
    q = read_req("<Command>\n<TargetDevices>\n<TargetDevice key=\"" + std::string(64, '1') +
                     "\"/>\n</TargetDevices>\n</Command>\n",
                 &code);
    EXPECT_EQ(code, 1301);
    // A key of 64 characters is refused in the same way, and the device is not left in the list
    // half filled.
    EXPECT_TRUE(q->devices.empty());

    q = read_req("<Command>\n<OutputFile>/r/a&amp;b&#x3c;&#65;&#1;&zz;.xml</OutputFile>\n</Command>\n");
    // Named and numeric references are decoded, decimal or hexadecimal. One for a control
    // character (&#1;) or with an unknown name (&zz;) stays as it was written.
    EXPECT_STREQ(q->output_file, "/r/a&b<A&#1;&zz;.xml");

    // Prompt mode: quit_XML outside the Command element ends the reading.
    q = read_req("quit_XML\n<Command>\n<Name>x</Name>\n</Command>\n", nullptr, true);
    EXPECT_STREQ(q->name, "");
}

TEST(SraTexts, WwnEscapingAndLevels) {
    EXPECT_STREQ(wwn_text("60060e80123456005040123400000068"), "60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:68");
    EXPECT_EQ(xml_esc("a&b<c>\"d\"\x01"), "a&amp;b&lt;c&gt;\"d\".");
    // Quotes are escaped only when the second argument asks for it; the call above leaves them
    // alone.
    EXPECT_EQ(xml_esc("\"q\"", true), "&quot;q&quot;");
    const struct {
        const char *word;
        int level;
    } levels[] = {{"", 1}, {"quiet", 0}, {"error", 1}, {"warning", 2}, {"info", 3}, {"verbose", 4},
                  {"trivia", 4}, {"debug", 10}, {"7", 7}, {"bogus", 0}};
    // An empty word means level 1 but an unknown one means 0, and a number is taken as it is.
    for (auto &l : levels) {
        set_log_level(cx, l.word);
        EXPECT_EQ(cx.loglevel, l.level) << l.word;
    }
    // cx is shared by the tests of this file, so the level goes back to 1 for those that run
    // later.
    set_log_level(cx, "");
}

// Whatever bytes a name holds, the escaped text is UTF-8 that XML allows:
// valid UTF-8 as it stands, any other byte as its Latin-1 character (or '.'
// for a control character).
TEST(SraTexts, EscapedTextIsAlwaysWellFormedUtf8) {
    const struct {
        const char *what, *in, *out;
    } cases[] = {
        {"ASCII and entities", "a&b<c>", "a&amp;b&lt;c&gt;"},
        {"UTF-8 of 2, 3 and 4 bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"UTF-8 C1 control and U+FFFD", "\xc2\x85\xef\xbf\xbd", "\xc2\x85\xef\xbf\xbd"},
        {"Latin-1 letters", "Gr\xe9\xfc", "Gr\xc3\xa9\xc3\xbc"},
        {"Latin-1 control range", "a\x85\x9f" "b", "a..b"},
        {"a lone continuation byte", "\xa9x", "\xc2\xa9x"},
        {"a cut sequence", "\xe2\x82", "\xc3\xa2."},
        {"a cut sequence before ASCII", "\xc3" "A", "\xc3\x83" "A"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", "\xc3\x80\xc2\xaf\xc3\xa0.\xc2\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0."},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4..."},
        {"bytes no UTF-8 has", "\xf5\xfe\xff", "\xc3\xb5\xc3\xbe\xc3\xbf"},
        {"U+FFFE and U+FFFF", "a\xef\xbf\xbe\xef\xbf\xbf" "b", "a..b"},
        {"control characters", "\x01\t\x7f", "..."},
    };
    // The cut sequence e2 82 shows the fallback byte by byte: e2 becomes the character U+00E2,
    // written c3 a2, and 82 lies in the Latin-1 control range and becomes a dot. U+FFFE and U+FFFF
    // are well-formed sequences that XML forbids, so each gives a single dot for its three bytes.
    for (auto &c : cases) EXPECT_EQ(xml_esc(c.in), c.out) << c.what;
    EXPECT_EQ(xml_esc("\"\xe9\"", true), "&quot;\xc3\xa9&quot;");
}

// close() with no element open writes nothing and leaves the level.
TEST(SraTexts, CloseWithNothingOpen) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    ASSERT_NE(f, nullptr);
    {
        // The inner block ends the writer's life before fclose takes the stream away from it.
        sra_xml_t x(f);
        x.close();
        x.open("A");
        x.close();
        x.close();
        // B has to start without indentation: the surplus close() calls before and after A must
        // not have moved the level.
        x.text("B", "b");
    }
    // buf and len are only settled once the memory stream is flushed or closed, so the comparison
    // comes after this. The buffer then belongs to the caller, hence the free() at the end.
    fclose(f);
    EXPECT_EQ(std::string(buf, len), "<A>\n</A>\n<B>b</B>\n");
    free(buf);
}
