// The configuration file: sections, refusals with their line numbers and
// echoed lines, defaults, and what the parsers build.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "access/cfgfile.h"
#include "access/klivmcfg.h"
#include "access/portname.h"
#include "access/unit.h"
#include "platform/dbgpkg.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"

namespace {

// Feeds configuration text to klivmcfgetent and checks the status word, the log and the tree below
// get_cfgroot(). The configuration root, the hooks, the instance number and the unit table belong
// to the whole process, so the fixture resets them around each test. Tests that read several files
// inside one body have to repeat that reset themselves. Both log hooks append to g_log, which is
// then searched for exact message text. Most tests go through read(); a few hand klivmcfgetent a
// special stream to reach read failures or a file that changes between passes.
std::string g_log;
// One string serves both hooks, so messages stay in the order they were emitted. The check that an
// echo directly follows its refusal depends on that.
int capture(const char *text) {
    g_log += text;
    return 1;
}

// A file that cannot be opened gives an empty string, not an error, so callers that must tell the
// two apart check for emptiness first.
std::string fixture(const std::string &name) {
    std::ifstream in(std::string(KLIVM_SOURCE_DIR) + "/tests/fixtures/conf/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sources for the table number that picks the TID and LUN limits. With 2 the highest TID is 30 and
// the highest LUN 4095; with 4, TID 511 is accepted and the highest LUN is 7; -1 behaves as table
// 1, with TIDs up to 125.
int fctbl2() { return 2; }
int fctbl4() { return 4; }
int fctbl_unset() { return -1; }
// Null tells the parser to keep the device name as written, which is why devfile and cfgname come
// out equal in the tests that use it.
const char *no_conversion(const char *) { return nullptr; }

class CfgFile : public ::testing::Test {
  protected:
    // The log is emptied before the hooks go in, so a test sees only its own messages. Instance -1
    // means none is set, which makes 31000 the default port, and table 2 fixes the limits quoted
    // in the refusal messages.
    void SetUp() override {
        g_log.clear();
        dg_set_hooks(capture, capture);
        cfg_root_init();
        cfgfile_reset_counters();
        set_inst_no(-1);
        cfg_set_fctbl_source(fctbl2);
        cfg_set_fntophdr(no_conversion);  // the host's own disks stay out
    }
    // Removes the hooks and sources so that nothing set here reaches a later test. Loops call
    // TearDown() and then SetUp() between cases, which leaves the final TearDown() run by the
    // framework with a freshly set up state to undo.
    void TearDown() override {
        dg_set_hooks(nullptr, nullptr);
        cfg_set_fctbl_source(nullptr);
        cfg_set_fntophdr(nullptr);
        unit_table_free();
        cfg_root_init();
    }
    // Runs the dispatcher over a text; returns the status word.
    int read(const std::string &text) {
        // The dispatcher goes over its input twice, so the text needs a stream that can seek.
        // Writing by size and not as a C string keeps embedded NUL bytes. The rewind is also
        // required by stdio between writing and reading on one stream.
        FILE *fp = tmpfile();
        fwrite(text.data(), 1, text.size(), fp);
        rewind(fp);
        // Starts at a value that no caller expects, so a status word left unwritten fails the
        // test.
        int st = -1;
        klivmcfgetent(fp, &st);
        fclose(fp);
        return st;
    }
    bool logged(const std::string &s) const { return g_log.find(s) != std::string::npos; }
};

const char kBase[] =
    "KLIVM_MON\n127.0.0.1 31001\nKLIVM_CMD\n/dev/sg1\nKLIVM_INST\ngrp1 127.0.0.1 31002\n";

// Every fixture holds one refused line; the message names its line, the line
// is echoed after it, and the status word is 2.
struct Refusal {
    // Name below tests/fixtures/conf.
    const char *file;
    // The whole message text after any log prefix and up to, but not including, its newline.
    const char *message;
    // The expected end of the echoed line, not necessarily all of it; an empty string accepts any
    // echo.
    const char *echo;
};
const Refusal kRefusals[] = {
    {"mon_multi.conf", "ERROR: Multi KLIVM_MON definitions exist.: line 11", "127.0.0.1 31001"},
    {"mon_reserved.conf",
     "ERROR: A reserved string is used as hostname, or extra character(s) exist(s) behind a reserved string.: line 11",
     "KLIVM_CMD 31001"},
    {"mon_no_service.conf", "ERROR: No servicename exists in KLIVM_MON: line 3", "127.0.0.1"},
    {"mon_bad_poll.conf", "ERROR: A bad poll-value exists in KLIVM_MON: line 3", "127.0.0.1 31001 10x"},
    {"mon_bad_timeout.conf", "ERROR: A bad timeout-value exists in KLIVM_MON: line 3", "127.0.0.1 31001 100 3z"},
    {"mon_bad_addr.conf", "ERROR: A wrong ipaddr or servicename line exists in KLIVM_MON: line 3",
     "127.0.0.1 no_such_service_h5a"},
    {"mon_port0.conf", "ERROR:klivmcfgcre[Can't set to sin_port from 65536]: line 3", "127.0.0.1 65536"},
    {"mon_port_range.conf", "ERROR:klivmcfgcre[Can't set to sin_port from 70000]: line 3", "127.0.0.1 70000"},
    {"mon_zero_addr.conf", "ERROR:klivmcfgcre[Can't set to sin_addr from 0.0.0.0]: line 3", "0.0.0.0 31001"},
    {"mon_zero_addr6.conf", "ERROR:klivmcfgcre[Can't set to sin6_addr from ::]: line 3", ":: 31001"},
    {"instid_bad.conf", "ERROR: A bad interval-value exists in KLIVM_INSTID: line 11", "12x"},
    {"instid_range.conf", "ERROR: Instance number(inst) must be 0 <= inst <= 2047  in KLIVM_INSTID: line 11", "2048"},
    {"vcmd_bad.conf", "ERROR: A bad Serial# value exists in KLIVM_VCMD: line 11", "abc"},
    {"cmd_reserved.conf",
     "ERROR: A reserved string is used as CMDDEV name, or extra character(s) exist(s) behind a reserved string.: line 11",
     "/dev/sg2 KLIVM_DEV"},
    {"dev_reserved_group.conf",
     "ERROR: A reserved string is used as groupname, or extra character(s) exist(s) behind a reserved string.: line 11",
     "KLIVM_MON dev9 CL1-A 0 1"},
    {"dev_no_device.conf", "ERROR: No devicename line exists in KLIVM_DEV: line 11", "grp1"},
    {"dev_no_port.conf", "ERROR: No port number line exists in KLIVM_DEV: line 11", "grp1 dev9"},
    {"dev_bad_port.conf", "ERROR: Wrong port number(CL1-I) exists in KLIVM_DEV: line 11", "grp1 dev9 CL1-I 0 1"},
    {"dev_negative_hostgroup.conf", "ERROR: Wrong port number(CL1-A--2) exists in KLIVM_DEV: line 11",
     "grp1 dev9 CL1-A--2 0 1"},
    {"dev_hostgroup.conf", "ERROR: Hostgroup is invalid.: line 11", "grp1 dev9 CL1-A-255 0 1"},
    {"dev_no_tid.conf", "ERROR: No target ID line exists in KLIVM_DEV: line 11", "grp1 dev9 CL1-A"},
    {"dev_bad_tid.conf", "ERROR: No Number in TID exists in KLIVM_DEV: line 11", "grp1 dev9 CL1-A 1x 0"},
    {"dev_tid_range.conf", "ERROR: A value which is not within the limits of TID exists in KLIVM_DEV:31,MAX30: line 11",
     "grp1 dev9 CL1-A 31 0"},
    {"dev_no_lun.conf", "ERROR: No LUN line exists in KLIVM_DEV: line 11", "grp1 dev9 CL1-A 0"},
    {"dev_bad_lun.conf", "ERROR: No Number in LUN exists in KLIVM_DEV: line 11", "grp1 dev9 CL1-A 0 z"},
    {"dev_lun_range.conf",
     "ERROR: A value which is not within the limits of LUN exists in KLIVM_DEV:4096,MAX4095: line 11",
     "grp1 dev9 CL1-A 0 4096"},
    {"dev_mu_range.conf", "ERROR: A value which is not within the limits of MUNO exists in KLIVM_DEV: line 11",
     "grp1 dev9 CL1-A 0 1 64"},
    {"dev_mu_h_empty.conf", "ERROR: No Numeric JX-MUN exists in KLIVM_DEV: line 11", "grp1 dev9 CL1-A 0 1 h"},
    {"dev_mu_h_range.conf", "ERROR: A value which is not within the limits of JX-MUN exists in KLIVM_DEV: line 11",
     "grp1 dev9 CL1-A 0 1 h64"},
    {"dev_mu_not_number.conf", "ERROR: No Numeric MUNO exists in KLIVM_DEV: line 11", "grp1 dev9 CL1-A 0 1 x"},
    {"dev_mu_unclean.conf", "ERROR: No Number in MUN exists in KLIVM_DEV: line 11", "grp1 dev9 CL1-A 0 1 1x"},
    {"dev_duplicate.conf", "ERROR: A bad devicename or groupname exists in KLIVM_DEV : dev1 : grp2: line 11",
     "grp2 dev1 CL1-A 0 2"},
    {"ldev_reserved_group.conf",
     "ERROR: A reserved string is used as groupname, or extra character(s) exist(s) behind a reserved string.: line 11",
     "KLIVM_DEV dev9 64034 10"},
    {"ldev_no_device.conf", "ERROR: No devicename line exists in KLIVM_LDEV: line 11", "grp1"},
    {"ldev_no_serial.conf", "ERROR: No Serial# line exists in KLIVM_LDEV: line 11", "grp1 dev9"},
    {"ldev_bad_serial.conf", "ERROR: Wrong Serial#(x64034) exists in KLIVM_LDEV: line 11", "grp1 dev9 x64034 10"},
    {"ldev_jnl_not_number.conf", "ERROR: No Numeric JNL# exists in KLIVM_LDEV: line 11", "grp1 dev9 64034:x 10"},
    {"ldev_jnl_range.conf", "ERROR: A value which is not within the limits of JNL# exists in KLIVM_LDEV: line 11",
     "grp1 dev9 64034:256 10"},
    {"ldev_jnl_unclean.conf", "ERROR: No Number in JNL# exists in KLIVM_LDEV: line 11", "grp1 dev9 64034:3x 10"},
    {"ldev_no_ldev.conf", "ERROR: No CUID:LDEV# or LDEV# exists in the line of KLIVM_LDEV: line 11", "grp1 dev9 64034"},
    {"ldev_bad_culdev.conf", "ERROR: A bad CUID:LDEV#(02:4g) exists in KLIVM_LDEV: line 11",
     "grp1 dev9 64034 02:4g"},
    {"ldev_cu_range.conf",
     "ERROR: A value of CUID(FF:00) is not within a limit of CU:LDEV format in KLIVM_LDEV: line 11",
     "grp1 dev9 64034 FF:00"},
    {"ldev_ldev_part_range.conf",
     "ERROR: A value of LDEV#(02:100) is not within a limit of CU:LDEV format in KLIVM_LDEV: line 11",
     "grp1 dev9 64034 02:100"},
    {"ldev_bad_ldev.conf", "ERROR: Bad LDEV#(12x)  exists in KLIVM_LDEV: line 11", "grp1 dev9 64034 12x"},
    {"ldev_ldev_range.conf",
     "ERROR: A value which is not within the limits of LDEV# exists in KLIVM_LDEV:65280,MAX65279: line 11",
     "grp1 dev9 64034 65280"},
    {"ldev_mu_range.conf", "ERROR: A value which is not within the limits of MUNO exists in KLIVM_LDEV: line 11",
     "grp1 dev9 64034 10 64"},
    {"ldev_duplicate.conf", "ERROR: A bad devicename or groupname exists in KLIVM_LDEV : dev1 : grp2: line 11",
     "grp2 dev1 64034 10"},
    {"ldevg_reserved_group.conf",
     "ERROR: A reserved string is used as groupname, or extra character(s) exist(s) behind a reserved string.: line 11",
     "KLIVM_INST lg1 64034"},
    {"ldevg_no_local.conf", "ERROR: No localgroupname line exists in KLIVM_LDEVG: line 11", "grp1"},
    {"ldevg_no_serial.conf", "ERROR: No Serial# line exists in KLIVM_LDEVG: line 11", "grp1 lg1"},
    {"ldevg_bad_serial.conf", "ERROR: Wrong Serial#(abc) exists in KLIVM_LDEVG: line 11", "grp1 lg1 abc"},
    {"ldevg_jnl_range.conf", "ERROR: A value which is not within the limits of JNL# exists in KLIVM_LDEVG: line 11",
     "grp1 lg1 64034:300"},
    {"ldevg_mu_h_range.conf",
     "ERROR: A value which is not within the limits of JX-MUN exists in KLIVM_LDEVG: line 11", "grp1 lg1 64034 h99"},
    {"inst_reserved_group.conf",
     "ERROR: Reserved string is used as groupname, or extra character(s) exist(s) behind reserved string.: line 11",
     "KLIVM_CTQM 127.0.0.1 31002"},
    {"inst_no_addr.conf", "ERROR: No ipaddr line exists in KLIVM_INST:line 11", "grp1"},
    {"inst_no_service.conf", "ERROR: No servicename line exists in KLIVM_INST: line 11", "grp1 127.0.0.1"},
    {"inst_dotted_bad_service.conf", "ERROR: A wrong ipaddr or servicename line exists in KLIVM_INST: line 11",
     "grp1 127.0.0.1 no_such_service_h5a"},
    {"inst_bad_addr.conf", "ERROR:A wrong ipaddr or servicename line exists in KLIVM_INST: line 11",
     "grp1 no_such_host.invalid 31002"},
    {"inst_port0.conf", "ERROR:klivmcfgcre[Can't set to sin_port from 65536]: line 11", "grp1 127.0.0.1 65536"},
    {"inst_port_negative.conf", "ERROR:klivmcfgcre[Can't set to sin_port from -1]: line 11", "grp1 127.0.0.1 -1"},
    {"instp_port_range.conf", "ERROR:klivmcfgcre[Can't set to sin_port from 70000]: line 11",
     "grp1 127.0.0.1 70000 1"},
    {"inst_zero_addr.conf", "ERROR:klivmcfgcre[Can't set to sin_addr from 0.0.0.0]: line 11", "grp1 0.0.0.0 31002"},
    {"instp_path0.conf", "ERROR: 0 or No Numeric PATH ID exists in KLIVM_INST: line 11", "grp1 127.0.0.1 31003 0"},
    {"instp_path_range.conf", "ERROR: A value which is not within the limits of PATH ID exists in KLIVM_INST: line 11",
     "grp1 127.0.0.1 31003 256"},
    {"allow_no_service.conf", "ERROR: No servicename line exists in KLIVM_ALLOW_INST: line 11", "127.0.0.1"},
    {"allow_dotted_bad_service.conf",
     "ERROR: A wrong ipaddr or servicename line exists in KLIVM_ALLOW_INST: line 11", "127.0.0.1 no_such_service_h5a"},
    {"allow_bad_addr.conf", "ERROR:A wrong ipaddr or servicename line exists in KLIVM_ALLOW_INST: line 11",
     "no_such_host.invalid 31002"},
    {"allow_port0.conf", "ERROR:klivmcfgcre[Can't set to sin_port from 65536]: line 11 in KLIVM_ALLOW_INST",
     "127.0.0.1 65536"},
    {"allow_port_range.conf", "ERROR:klivmcfgcre[Can't set to sin_port from 70000]: line 11 in KLIVM_ALLOW_INST",
     "127.0.0.1 70000"},
    // A long comment is not cut into further lines (its tail a command
    // device); the echo shows the line's head.
    {"line_too_long.conf", "ERROR: A line longer than 4095 characters exists: line 11", "xxxxxxxx"},
    // A NUL byte does not end the line silently (here dropping a header).
    {"line_nul.conf", "ERROR: A line holding a NUL character exists: line 11", ""},
    {"allow_zero_addr.conf", "ERROR:klivmcfgcre[Can't set to sin_addr from 0.0.0.0]: line 11 in KLIVM_ALLOW_INST",
     "0.0.0.0 31002"},
    {"ctqm_reserved_group.conf",
     "ERROR: Reserved string is used as groupname, or extra character(s) exist(s) behind reserved string.: line 11",
     "KLIVM_LDEV 10"},
    {"ctqm_bad_interval.conf", "ERROR: A bad interval-value exists in KLIVM_CTQM: line 11", "grp1 10s"},
    {"ctqm_bad_mode.conf", "ERROR: Invalid mode value exists in KLIVM_CTQM: line 11", "grp1 10 freeze"},
};

TEST_F(CfgFile, EachFixtureRefusesItsLineWithNumberAndEcho) {
    for (const Refusal &r : kRefusals) {
        SCOPED_TRACE(r.file);
        // Groups and devices of the previous fixture would otherwise still be registered, and a
        // repeated name such as dev1 could cause a refusal that the current file does not contain.
        TearDown();
        SetUp();
        std::string text = fixture(r.file);
        // Reports a missing fixture as such, before its empty text leads to a misleading mismatch
        // of status or message.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(read(text), CFG_ST_BADLINE);
        std::string msg = std::string(r.message) + "\n";
        size_t at = g_log.find(msg);
        ASSERT_NE(at, std::string::npos) << g_log;
        // The echo is the next log line (prefixed), the line as read.
        size_t next = at + msg.size();
        std::string rest = g_log.substr(next);
        size_t nl = rest.find('\n');
        ASSERT_NE(nl, std::string::npos);
        std::string echoed = rest.substr(0, nl);
        // Compares only the end, because the logger puts a prefix before the echo. The length test
        // must come first: with an echo shorter than expected, the unsigned subtraction would wrap
        // and compare() would throw for a position past the end.
        EXPECT_TRUE(echoed.size() >= strlen(r.echo) && echoed.compare(echoed.size() - strlen(r.echo), std::string::npos,
                                                                       r.echo) == 0)
            << echoed;
    }
}

// Counterpart to the refusals. The unitid of the list head cmddevs is the number of units, here 1,
// and not the ID of a device.
TEST_F(CfgFile, GoodFixtureReadsClean) {
    EXPECT_EQ(read(fixture("good.conf")), 0) << g_log;
    EXPECT_STREQ(get_mon_ipaddr(), "127.0.0.1");
    EXPECT_NE(cfg_find_dev("dev1"), nullptr);
    EXPECT_EQ(get_cfgroot()->cmddevs.unitid, 1);
    EXPECT_NE(unit_table(), nullptr);
}

// The files users copy: the examples of docs/configuration.md and the site
// of examples/site read without a refused line.
TEST_F(CfgFile, DocumentedExamplesReadClean) {
    auto text = [](const std::string &rel) {
        std::ifstream in(std::string(KLIVM_SOURCE_DIR) + "/" + rel);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    // The second member is the file's text, filled in by the loop below; the first only labels
    // failures.
    std::vector<std::pair<std::string, std::string>> files = {{"examples/site/klivm0.conf", ""},
                                                              {"examples/site/klivm1.conf", ""}};
    for (auto &f : files) f.second = text(f.first);
    const std::string doc = text("docs/configuration.md");
    // Collects each fenced conf block of the document. The search pattern is 9 characters long, so
    // at + 9 is the first character of the block. The closing match starts at the newline that
    // ends the last line, and the + 1 in the length keeps that newline in the text.
    for (size_t at = doc.find("\n```conf\n"); at != std::string::npos; at = doc.find("\n```conf\n", at + 1)) {
        size_t from = at + 9, to = doc.find("\n```\n", from);
        ASSERT_NE(to, std::string::npos);
        // The two site files are already in the vector, so the first block sees a size of 2 and is
        // labelled example 1.
        files.push_back({"docs/configuration.md example " + std::to_string(files.size() - 1),
                         doc.substr(from, to + 1 - from)});
    }
    // Two site files plus three blocks from the document. The count guards against blocks that
    // silently stop matching the pattern, and it has to be changed when an example is added or
    // removed.
    ASSERT_EQ(files.size(), 5u);
    for (const auto &[what, conf] : files) {
        ASSERT_FALSE(conf.empty()) << what;
        // Resets only what a read leaves behind; the hooks and sources from SetUp() stay in place
        // for all files. The unit table is freed at the end of each round.
        g_log.clear();
        cfg_root_init();
        cfgfile_reset_counters();
        EXPECT_EQ(read(conf), 0) << what << "\n" << g_log;
        // A status of 0 does not prove the file free of complaints: a KLIVM_ENC_CIPHER line with
        // two words, for instance, also leaves it at 0. The log is therefore searched as well.
        EXPECT_EQ(g_log.find("ERROR"), std::string::npos) << what << "\n" << g_log;
        EXPECT_NE(get_cfgroot()->cmddev_count, 0) << what;
        unit_table_free();
    }
}

// The data lines are 8, 9 and 10. The first is refused for its port and the third for its target,
// yet d2 between them is registered: a bad line sets the status without ending the pass or undoing
// good lines.
TEST_F(CfgFile, EveryBadLineOfOneRunIsReportedAndPassGoesOn) {
    EXPECT_EQ(read(std::string(kBase) + "KLIVM_DEV\ngrp1 d1 CL1-I 0 0\ngrp1 d2 CL1-A 0 0\ngrp1 d3 CL1-A 99 0\n"),
              CFG_ST_BADLINE);
    EXPECT_TRUE(logged("Wrong port number(CL1-I) exists in KLIVM_DEV: line 8\n"));
    EXPECT_TRUE(logged("limits of TID exists in KLIVM_DEV:99,MAX30: line 10\n"));
    EXPECT_NE(cfg_find_dev("d2"), nullptr);
    EXPECT_EQ(cfg_find_dev("d1"), nullptr);
}

TEST_F(CfgFile, InstanceSectionsAndOptions) {
    // NONE6 in place of an address selects the IPv6 family. The monitor line stops after the poll
    // value, so the timeout falls back to 3000. No KLIVM_INST section is present, and the read
    // still succeeds.
    std::string text =
        "KLIVM_MON\nNONE6 31005 500\n"
        "KLIVM_CMD\n/dev/sg1 /dev/sg2\n/dev/sg3\n"
        "KLIVM_VCMD\n412345 trailing\n"
        "KLIVM_ENC_MODE\nCIPHER PLAIN PLAIN\n"
        "KLIVM_ENC_CIPHER\nAES256-SHA\n"
        "KLIVM_ENC_SERVER_AUTH\nDISABLE\n"
        "KLIVM_POLLING_CMD\n0x10\n";
    EXPECT_EQ(read(text), 0) << g_log;
    cfg_root_t *r = get_cfgroot();
    EXPECT_EQ(r->mon_addr.family, CFG_AF_INET6);
    EXPECT_EQ(ntohs(r->mon_addr.port), 31005);
    EXPECT_EQ(r->poll, 500);
    EXPECT_EQ(r->tmout, 3000);
    // Command devices in file order; the unit ID is the line's position.
    const char *want[] = {"/dev/sg1", "/dev/sg2", "/dev/sg3"};
    // Both devices on the first line share unit 0 and the single device on the second line gets
    // unit 1.
    int uid[] = {0, 0, 1}, i = 0;
    // The list is circular with the head inside the root, so the walk ends on reaching the head
    // again. The bound on i is asserted first, because a surplus entry would index past want and
    // uid.
    for (cmddev_ent_t *e = r->cmddevs.next; e != &r->cmddevs; e = e->next, i++) {
        ASSERT_LT(i, 3);
        EXPECT_STREQ(e->devfile, want[i]);
        EXPECT_STREQ(e->cfgname, want[i]);
        EXPECT_EQ(e->unitid, uid[i]);
        EXPECT_EQ(e->port, 255);
        EXPECT_EQ(e->current, 0);
    }
    EXPECT_EQ(i, 3);
    EXPECT_EQ(r->cmddev_count, 3);
    // On the head this field counts units: IDs 0 and 1 make 2. It differs from cmddev_count, which
    // counts the three devices.
    EXPECT_EQ(r->cmddevs.unitid, 2);
    EXPECT_EQ(get_unit_total(), 2);
    ASSERT_EQ(r->vcmd_count, 1);
    // Only the first word of the line is used; "trailing" is accepted and ignored. The position of
    // the line gives the unit, so this first line sets unit 0.
    EXPECT_EQ(r->vcmd[0].serial, 412345);
    EXPECT_TRUE(logged("Set Serial# of Unit#(0) [412345].\n"));
    // CIPHER is stored as 1 and PLAIN as 0, in the order of the words on the line.
    EXPECT_EQ(r->enc_mode[0], 1);
    EXPECT_EQ(r->enc_mode[1], 0);
    EXPECT_STREQ(r->enc_cipher, "AES256-SHA");
    // The value runs against the usual sense of a switch: DISABLE is stored as 1.
    EXPECT_EQ(r->enc_srvauth, 1);
    EXPECT_EQ(cfg_enc_cipher_invalid(), 0);
    EXPECT_EQ(r->polling_cmd, 16);
    EXPECT_TRUE(logged("[klivmcfgetent] KLIVM_POLLING_CMD is set to the following value. [16]\n"));
}

// Without an instance the default port is 31000; with one it is 31000 + instance + 1, so 3 gives
// 31004. A KLIVM_INSTID line wins over the number set beforehand: 7 gives 31008 although 3 was
// set.
TEST_F(CfgFile, DefaultsWhenMonMissing) {
    struct {
        int env_inst;        // -1 none
        const char *instid;  // KLIVM_INSTID line or null
        int port;
    } cases[] = {{-1, nullptr, 31000}, {3, nullptr, 31004}, {3, "7", 31008}};
    for (auto &c : cases) {
        TearDown();
        SetUp();
        // Must come after SetUp(), which puts the instance number back to -1.
        set_inst_no(c.env_inst);
        std::string text = "KLIVM_CMD\n/dev/sg1\n";
        if (c.instid) text += std::string("KLIVM_INSTID\n") + c.instid + "\n";
        EXPECT_EQ(read(text), 0) << g_log;
        cfg_root_t *r = get_cfgroot();
        EXPECT_TRUE(logged("Cannot find KLIVM_MON config data, so that KLIVM set default values.\n"));
        EXPECT_EQ(r->mon_addr.family, CFG_AF_INET);
        EXPECT_EQ(ntohs(r->mon_addr.port), c.port);
        EXPECT_STREQ(r->mon_ipaddr, "NONE");
        EXPECT_EQ(std::string(r->mon_service), std::to_string(c.port));
        EXPECT_EQ(r->poll, 1000);
        EXPECT_EQ(r->tmout, 3000);
    }
}

TEST_F(CfgFile, DuplicateMonFailsEvenWhenEqualAndStopsAfterFirstPass) {
    EXPECT_EQ(read("KLIVM_MON\n127.0.0.1 31001\n127.0.0.1 31001\nKLIVM_CMD\n/dev/sg1\n"), CFG_ST_BADLINE);
    EXPECT_TRUE(logged("ERROR: Multi KLIVM_MON definitions exist.: line 3\n"));
    // No second pass: no command device, no unit table.
    EXPECT_EQ(get_cfgroot()->cmddev_count, 0);
}

TEST_F(CfgFile, LinesHeadersAndFields) {
    // Longer than the 31 characters a group name field takes, to show where the remainder goes.
    std::string long_group(40, 'g');
    std::string text =
        "grp0 127.0.0.1 31002\n"          // before any header: a KLIVM_INST line
        "KLIVM_DEV \n"                      // blank after the word: a data line of KLIVM_INST
        "KLIVM_CMD\r\n/dev/sg1\r\n"
        "KLIVM_CTQM\n"
        "c10 010\nc16 0x10\ncm7 -07 run\ncdef\n"
        "KLIVM_DEV\n" +
        long_group + " CL1-A 0 0\n";
    read(text);
    cfg_group_t *g0 = cfg_find_group("grp0", 0);
    ASSERT_NE(g0, nullptr);
    EXPECT_NE(klivnxhstaddr("grp0", nullptr), nullptr);
    EXPECT_TRUE(logged("ERROR: Reserved string is used as groupname, or extra character(s) exist(s) behind reserved "
                       "string.: line 2\n"));
    // Found without a trailing carriage return, so the CRLF line ending is stripped from header
    // and data lines alike.
    EXPECT_NE(cmddev_find("/dev/sg1"), nullptr);
    // A leading zero does not mean octal: 010 is 10, while 0x10 is 16. A negative interval such as
    // -07 is accepted as -7.
    EXPECT_EQ(cfg_grp_ctqmint("c10"), 10);
    EXPECT_EQ(cfg_grp_ctqmint("c16"), 16);
    EXPECT_EQ(cfg_grp_ctqmint("cm7"), -7);
    EXPECT_EQ(cfg_grp_ctqmmode("cm7"), 1);
    // A line with only a group name gives interval -1 and mode 2, which differs from the 1 stored
    // for "run".
    EXPECT_EQ(cfg_grp_ctqmint("cdef"), -1);
    EXPECT_EQ(cfg_grp_ctqmmode("cdef"), 2);
    // 31 characters of the group name, the other 9 are the device name.
    cfg_dev_t *d = cfg_find_dev("ggggggggg");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(cfg_devent_grpname(d), std::string(31, 'g').c_str());
    EXPECT_EQ(d->port, 0);
}

// Covers the accepted forms of the three device sections in one file. Each row of the table below
// belongs to the line with the same device name.
TEST_F(CfgFile, DeviceSections) {
    std::string text = std::string(kBase) +
                       "KLIVM_DEV\n"
                       "grp1 a CL1-A 0 0\n"
                       "grp1 b CL1-A1 3 7 h1\n"
                       "grp1 c CL1-A12-3 0 0 0\n"
                       "grp1 d CL2-B 0x1e 010 5 trailing words\n"
                       "KLIVM_LDEV\n"
                       "grp1 e 64034:3 02:40\n"
                       "grp1 f 64034 010 h2\n"
                       "grp1 g 64035 0x10\n"
                       "grp1 h 64035 65279 63\n"
                       "KLIVM_LDEVG\n"
                       "grp2 lgA 64034:7 h3\n"
                       "grp2 lgB 64034\n";
    EXPECT_EQ(read(text), 0) << g_log;
    // A kind of 0 means no MU number was given, 1 a plain number and 2 one with the prefix h; so
    // "a" and "c" both have mun 0 but differ in kind. The unit is -1 for KLIVM_LDEV entries and
    // the serial is -1 for KLIVM_DEV entries. The jflag column tells whether a journal number
    // followed the serial. A hostgroup is carried in the port: CL1-A gives 0, and CL1-A12-3 gives
    // 40000 with unit 12. The halves of 02:40 are hexadecimal, so the LDEV is 2 * 256 + 64 = 576.
    struct {
        const char *dev;
        int port, targ, lun, mun, kind, unit, serial, ldev, jflag, jnl;
    } want[] = {
        {"a", 0, 0, 0, 0, 0, 0, -1, 0, 0, 0},
        {"b", 0, 3, 7, 1, 2, 1, -1, 0, 0, 0},
        {"c", 40000, 0, 0, 0, 1, 12, -1, 0, 0, 0},
        {"d", 17, 30, 10, 5, 1, 0, -1, 0, 0, 0},
        {"e", 0, 0, 0, 0, 0, -1, 64034, 576, 1, 3},
        {"f", 0, 0, 0, 2, 2, -1, 64034, 10, 0, 0},
        {"g", 0, 0, 0, 0, 0, -1, 64035, 16, 0, 0},
        {"h", 0, 0, 0, 63, 1, -1, 64035, 65279, 0, 0},
    };
    for (auto &w : want) {
        SCOPED_TRACE(w.dev);
        cfg_dev_t *d = cfg_find_dev(w.dev);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->port, w.port);
        EXPECT_EQ(d->targ, w.targ);
        EXPECT_EQ(d->lun, w.lun);
        EXPECT_EQ(d->mun, w.mun);
        EXPECT_EQ(d->mukind, w.kind);
        EXPECT_EQ(d->unitid, w.unit);
        EXPECT_EQ(d->serial, w.serial);
        EXPECT_EQ(d->ldev, w.ldev);
        EXPECT_EQ(d->jnlflag, w.jflag);
        EXPECT_EQ(d->jnlg, w.jnl);
        EXPECT_STREQ(cfg_devent_grpname(d), "grp1");
    }
    cfg_group_t *g2 = cfg_find_group("grp2", 0);
    ASSERT_NE(g2, nullptr);
    // With several KLIVM_LDEVG lines for one group, the group's own name field holds the first
    // local name, while the list keeps all of them in file order.
    EXPECT_STREQ(g2->ldevg_name, "lgA");
    cfg_ldevg_t *l = g2->ldevgs.next;
    EXPECT_EQ(l->serial, 64034);
    EXPECT_EQ(l->jnlflag, 1);
    EXPECT_EQ(l->jnlg, 7);
    EXPECT_EQ(l->mun, 3);
    EXPECT_EQ(l->mukind, 2);
    EXPECT_STREQ(l->next->name, "lgB");
    // The last entry points back to the head inside the group, so a walk compares against that
    // address and not against null.
    EXPECT_EQ(l->next->next, &g2->ldevgs);
}

TEST_F(CfgFile, FibreTableBoundsTargetAndLun) {
    // Replaces table 2 from SetUp(). Target 511 would be refused under table 2, and LUN 8 would be
    // accepted there, so both lines depend on the source being asked.
    cfg_set_fctbl_source(fctbl4);
    EXPECT_EQ(read(std::string(kBase) + "KLIVM_DEV\ngrp1 a CL1-A 511 7\ngrp1 b CL1-A 0 8\n"), CFG_ST_BADLINE);
    EXPECT_NE(cfg_find_dev("a"), nullptr);
    EXPECT_TRUE(logged("limits of LUN exists in KLIVM_DEV:8,MAX7: line 9\n"));
    // Never set: table 1, targets up to 125.
    TearDown();
    SetUp();
    cfg_set_fctbl_source(fctbl_unset);
    EXPECT_EQ(read(std::string(kBase) + "KLIVM_DEV\ngrp1 a CL1-A 125 0\ngrp1 b CL1-A 126 0\n"), CFG_ST_BADLINE);
    EXPECT_TRUE(logged("limits of TID exists in KLIVM_DEV:126,MAX125: line 9\n"));
}

// By default the bound is the debug package's table (the manager's KLIVMFCTBL).
TEST_F(CfgFile, FibreTableDefaultsToTheDebugPackagesSetting) {
    // A null source makes the parser fall back to the debug package's value, which the next line
    // sets.
    cfg_set_fctbl_source(nullptr);
    dg_set_fctbl(2);
    EXPECT_EQ(read(std::string(kBase) + "KLIVM_DEV\ngrp1 a CL1-A 30 0\ngrp1 b CL1-A 31 0\n"), CFG_ST_BADLINE);
    EXPECT_TRUE(logged("limits of TID exists in KLIVM_DEV:31,MAX30: line 9\n")) << g_log;
    // The fixture does not reset this setting, so the test has to undo it itself to keep it out of
    // later tests.
    dg_set_fctbl(-1);
}

// The one-line limits hold within one file: a second read of the same file in
// one process reads clean again.
TEST_F(CfgFile, SecondReadOfOneProcessStartsAfresh) {
    std::string text = std::string(kBase) + "KLIVM_ENC_MODE\nPLAIN\nKLIVM_ENC_SERVER_AUTH\nENABLE\n";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // cfgfile_reset_counters() is deliberately not called between the rounds, unlike in the
        // example test above. If the counts of one-line sections carried over, the second round
        // would refuse its KLIVM_ENC_MODE line as a repetition.
        cfg_root_init();
        unit_table_free();
        g_log.clear();
        EXPECT_EQ(read(text), 0) << g_log;
        EXPECT_EQ(cfg_enc_srvauth_invalid(), 0);
        EXPECT_STREQ(get_mon_ipaddr(), "127.0.0.1");
    }
}

TEST_F(CfgFile, PeersPathIdsAndAllowedPeers) {
    std::string text =
        "KLIVM_MON\n127.0.0.1 31001\nKLIVM_CMD\n/dev/sg1\n"
        "KLIVM_INSTP\n"
        "grp1 127.0.0.1 31002 12\n"
        "grp2 ::1 31003 # comment\n"
        "grp3 127.0.0.1 31004 256\n"
        "KLIVM_INST\n"
        "grp3 localhost 31005\n"
        "KLIVM_ALLOW_INST\n"
        "127.0.0.2 31006\n";
    EXPECT_EQ(read(text), CFG_ST_BADLINE);
    EXPECT_EQ(cfg_find_group("grp1", 0)->pathid, 12);
    EXPECT_EQ(cfg_find_group("grp2", 0)->pathid, 0);
    // The refused path ID leaves no trace; grp3 exists through its later KLIVM_INST line.
    EXPECT_EQ(cfg_find_group("grp3", 0)->pathid, 0);
    cfg_saddr_t *h = klivnxhstaddr("grp2", nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->family, CFG_AF_INET6);
    // The address bytes are in network order, so the final 1 of ::1 is in the last byte.
    EXPECT_EQ(h->addr6[15], 1);
    EXPECT_EQ(cfg_host_state(h), 2);
    EXPECT_TRUE(logged("grpname:[grp2] ipaddr:[::1] port:[31003] are registered.\n"));
    cfg_saddr_t *h3 = klivnxhstaddr("grp3", nullptr);
    ASSERT_NE(h3, nullptr);
    EXPECT_EQ(h3->family, CFG_AF_INET);
    EXPECT_EQ(h3->addr4[0], 127);
    // Steps back from the address to the host record that contains it. This works only because
    // klivnxhstaddr() returns a pointer to the addr member inside a cfg_rhost_t; a pointer to a
    // copy would make it read foreign memory.
    cfg_rhost_t *hr = reinterpret_cast<cfg_rhost_t *>(reinterpret_cast<char *>(h3) - offsetof(cfg_rhost_t, addr));
    // The record keeps the host and service as written in the file, next to the resolved address.
    EXPECT_STREQ(hr->addr_text, "localhost");
    EXPECT_STREQ(hr->serv_text, "31005");
    // The list of allowed peers is circular too, so an empty list shows as next pointing at the
    // head, which the assertion rules out before the entry is read.
    cfg_allow_t *a = get_cfgroot()->allows.next;
    ASSERT_NE(a, &get_cfgroot()->allows);
    EXPECT_EQ(a->addr.addr4[3], 2);
    EXPECT_EQ(ntohs(a->addr.port), 31006);
    EXPECT_TRUE(logged("ipaddr:[127.0.0.2],port:[31006] is allowed.\n"));
}

TEST_F(CfgFile, EncryptionSections) {
    // Errors are reported in two ways. KLIVM_ENC_MODE takes one word or three on a single line,
    // and anything else makes the read fail. A bad KLIVM_ENC_CIPHER or KLIVM_ENC_SERVER_AUTH
    // section leaves the status at 0 and raises only its own flag, so a caller has to query
    // cfg_enc_cipher_invalid() and cfg_enc_srvauth_invalid() separately.
    struct {
        const char *body;
        int status, cipher_bad, auth_bad;
    } cases[] = {
        {"KLIVM_ENC_MODE\nCIPHER\n", 0, 0, 0},
        {"KLIVM_ENC_MODE\nCIPHER PLAIN\n", CFG_ST_BADLINE, 0, 0},
        {"KLIVM_ENC_MODE\nCIPHER PLAIN PLAIN PLAIN\n", CFG_ST_BADLINE, 0, 0},
        {"KLIVM_ENC_MODE\nCIPHER PLAIN PLAIN\n", 0, 0, 0},
        {"KLIVM_ENC_MODE\nSECRET\n", CFG_ST_BADLINE, 0, 0},
        {"KLIVM_ENC_MODE\nPLAIN KLIVM_MON PLAIN\n", CFG_ST_BADLINE, 0, 0},
        {"KLIVM_ENC_MODE\nPLAIN\nPLAIN\n", CFG_ST_BADLINE, 0, 0},
        {"KLIVM_ENC_CIPHER\nA B\n", 0, 1, 0},
        {"KLIVM_ENC_CIPHER\nA\nB\n", 0, 1, 0},
        {"KLIVM_ENC_SERVER_AUTH\nENABLE\n", 0, 0, 0},
        {"KLIVM_ENC_SERVER_AUTH\nMAYBE\n", 0, 0, 1},
        {"KLIVM_ENC_SERVER_AUTH\nENABLE\nDISABLE\n", 0, 0, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.body);
        TearDown();
        SetUp();
        EXPECT_EQ(read(std::string(kBase) + c.body), c.status) << g_log;
        EXPECT_EQ(cfg_enc_cipher_invalid(), c.cipher_bad);
        EXPECT_EQ(cfg_enc_srvauth_invalid(), c.auth_bad);
    }
    EXPECT_EQ(checkencmode("PLAIN"), 0);
    EXPECT_EQ(checkencmode("CIPHER"), 1);
    g_log.clear();
    // A reserved section name gets no special treatment here; it yields -1 like an unknown mode.
    // The message below is matched exactly as it is spelled in the log.
    EXPECT_EQ(checkencmode("KLIVM_CMD"), -1);
    EXPECT_TRUE(logged("checkencmode(): ERROR: Invalid encycliption mode\n"));
}

TEST_F(CfgFile, PollingValueOutOfRangeBecomes1000) {
    // A value out of range is not a refusal: the status stays 0, a message is logged and 1000 is
    // used. The extra word after the 0 is ignored.
    EXPECT_EQ(read(std::string(kBase) + "KLIVM_POLLING_CMD\n0 x\n"), 0);
    EXPECT_EQ(get_cfgroot()->polling_cmd, 1000);
    EXPECT_TRUE(logged("KLIVM_POLLING_CMD is set to the following invalid value. The value is ignored. [0]\n"));
    TearDown();
    SetUp();
    EXPECT_EQ(read(std::string(kBase) + "KLIVM_POLLING_CMD\n360001\n"), 0);
    EXPECT_EQ(get_cfgroot()->polling_cmd, 1000);
}

TEST_F(CfgFile, LineLengthLimit) {
    // 4095 characters are one line (with or without a carriage return); one
    // more is refused whole, and the lines after it keep their numbers.
    std::string fits = "grpA devA CL1-A 0 1";
    // Pads a valid device line with blanks to exactly 4095 characters, so that its length alone
    // decides whether it is accepted.
    fits += std::string(4095 - fits.size(), ' ');
    for (const char *nl : {"\n", "\r\n"}) {
        SCOPED_TRACE(strlen(nl));
        TearDown();
        SetUp();
        EXPECT_EQ(read(std::string(kBase) + "KLIVM_DEV\n" + fits + nl), 0) << g_log;
        EXPECT_NE(cfg_find_dev("devA"), nullptr);
    }
    TearDown();
    SetUp();
    std::string text = std::string(kBase) + "KLIVM_DEV\n" + fits + " grpB\nKLIVM_INSTID\n12x\n";
    EXPECT_EQ(read(text), CFG_ST_BADLINE);
    EXPECT_TRUE(logged("ERROR: A line longer than 4095 characters exists: line 8\n")) << g_log;
    EXPECT_TRUE(logged("ERROR: A bad interval-value exists in KLIVM_INSTID: line 10\n")) << g_log;
    // Shows that the tail was neither parsed as a line of its own nor included in the echo.
    EXPECT_FALSE(logged("grpB"));
}

// A stream that fails to read (a directory opened as the file) fails the
// read with a system error report instead of crashing in the report.
TEST_F(CfgFile, ReadErrorIsReported) {
    // On Linux a directory can be opened for reading, but every read from it fails, which gives a
    // stream error without special hardware.
    FILE *fp = fopen("/", "r");
    ASSERT_NE(fp, nullptr);
    // Starts at the success value, so the check below proves that the failure itself set the
    // status.
    int st = 0;
    klivmcfgetent(fp, &st);
    fclose(fp);
    EXPECT_NE(st, 0);
    EXPECT_TRUE(logged("SysCall: feof\n")) << g_log;
    EXPECT_TRUE(logged("ErrInfo: klivmcfgetent\n")) << g_log;
}

TEST_F(CfgFile, CommandDeviceNamesAreConverted) {
    // A lambda without captures converts to the plain function pointer that the setter takes. The
    // prefix is 8 characters once the escapes are resolved. Null for other names leaves them
    // unconverted, as with /dev/sg1 below.
    cfg_set_fntophdr([](const char *name) -> const char * {
        return strncmp(name, "\\\\.\\CMD-", 8) == 0 ? "/dev/sg9-with-a-very-long-name-that-goes-past-sixty-three-characters-x"
                                                  : nullptr;
    });
    EXPECT_EQ(read("KLIVM_CMD\n\\\\.\\CMD-64015 /dev/sg1\n"), 0);
    cmddev_ent_t *e = get_cfgroot()->cmddevs.next;
    // The name from the file survives conversion here; only devfile takes the converted path, cut
    // to 63 characters.
    EXPECT_STREQ(e->cfgname, "\\\\.\\CMD-64015");
    EXPECT_EQ(strlen(e->devfile), 63u);
    EXPECT_EQ(strncmp(e->devfile, "/dev/sg9-with", 13), 0);
    EXPECT_TRUE(logged("converted CMDDEV filename \\\\.\\CMD-64015 to /dev/sg9-with"));
    EXPECT_STREQ(e->next->devfile, "/dev/sg1");
}

// A file that grows between the passes: the first pass counts one
// KLIVM_VCMD line, the second sees three. The table is not overrun.
struct TwoFace {
    // The text served before and after the first seek. The seek callback sets second_face and
    // nothing clears it, so one object serves one run.
    std::string first, second;
    size_t pos = 0;
    bool second_face = false;
};
ssize_t tf_read(void *c, char *buf, size_t n) {
    auto *t = static_cast<TwoFace *>(c);
    const std::string &s = t->second_face ? t->second : t->first;
    // The inner minimum keeps the subtraction from wrapping when pos lies past the end of the
    // current text. At the end the result is 0, which stdio takes as end of file.
    size_t k = std::min(n, s.size() - std::min(s.size(), t->pos));
    memcpy(buf, s.data() + t->pos, k);
    t->pos += k;
    return static_cast<ssize_t>(k);
}
int tf_seek(void *c, off64_t *off, int whence) {
    auto *t = static_cast<TwoFace *>(c);
    // Only absolute seeks are supported, since the position is taken straight from the offset. A
    // successful seek is also what switches to the second text, so the switch relies on the reader
    // going back to the start between its passes.
    if (whence != SEEK_SET) return -1;
    t->pos = static_cast<size_t>(*off);
    t->second_face = true;
    return 0;
}

TEST_F(CfgFile, VcmdTableIsBoundedByTheFirstPassCount) {
    TwoFace tf;
    tf.first = "KLIVM_CMD\n/dev/sg1\nKLIVM_VCMD\n100\n";
    tf.second = "KLIVM_CMD\n/dev/sg1\nKLIVM_VCMD\n100\n200\n300\n";
    // The members are read, write, seek and close. Without a close function the stream leaves tf
    // alone, so tf must live until fclose().
    cookie_io_functions_t io = {tf_read, nullptr, tf_seek, nullptr};
    FILE *fp = fopencookie(&tf, "r", io);
    ASSERT_NE(fp, nullptr);
    int st = -1;
    klivmcfgetent(fp, &st);
    fclose(fp);
    EXPECT_EQ(st, CFG_ST_BADLINE);
    ASSERT_EQ(get_cfgroot()->vcmd_count, 1);
    EXPECT_EQ(get_cfgroot()->vcmd[0].serial, 100);
    EXPECT_TRUE(logged("ERROR: Too many KLIVM_VCMD lines exist.: line 5\n"));
    EXPECT_TRUE(logged("ERROR: Too many KLIVM_VCMD lines exist.: line 6\n"));
}

// A number wider than 32 bits saturates as the 32-bit conversion does; it
// never wraps into an unrelated small value (a mistyped serial must not name
// another array).
TEST_F(CfgFile, WideNumbersSaturateInsteadOfWrapping) {
    // Each value is 2^32 plus a small number, so wrapping would give a plausible result:
    // 4295031330 would become serial 64034, 4294967306 an interval of 10, and 4294967297 a value
    // of 1. None of these fields has an upper limit that refuses the saturated value, hence the
    // status of 0.
    std::string text =
        "KLIVM_MON\n127.0.0.1 31001 4294967297 -4294967297\n"
        "KLIVM_CMD\n/dev/sg1\n"
        "KLIVM_LDEV\ngrp1 d1 4295031330 10\n"
        "KLIVM_LDEVG\ngrp1 lg 4295031330\n"
        "KLIVM_DEV\ngrp1 d2 CL1-A4294967297 0 0\n"
        "KLIVM_CTQM\ngrp1 4294967306\n"
        "KLIVM_VCMD\n4295031330\n";
    ASSERT_EQ(read(text), 0) << g_log;
    cfg_root_t *r = get_cfgroot();
    EXPECT_EQ(r->poll, INT32_MAX);
    EXPECT_EQ(r->tmout, INT32_MIN);
    EXPECT_EQ(cfg_find_dev("d1")->serial, INT32_MAX);
    EXPECT_EQ(cfg_find_group("grp1", 0)->ldevgs.next->serial, INT32_MAX);
    EXPECT_EQ(cfg_find_dev("d2")->unitid, INT32_MAX);
    EXPECT_EQ(cfg_grp_ctqmint("grp1"), INT32_MAX);
    EXPECT_EQ(r->vcmd[0].serial, INT32_MAX);
    // A plain LDEV# beyond 32 bits is reported with the saturated value.
    TearDown();
    SetUp();
    // 4294967296 would wrap to 0, a valid LDEV#. Saturated, it exceeds 65279 and the limit check
    // refuses it.
    EXPECT_EQ(read(std::string(kBase) + "KLIVM_LDEV\ngrp1 d1 64034 4294967296\n"), CFG_ST_BADLINE);
    EXPECT_TRUE(logged("limits of LDEV# exists in KLIVM_LDEV:2147483647,MAX65279: line 8\n")) << g_log;
}

TEST(CfgNumber, Rule) {
    // The used column is the number of characters consumed, which lets a caller tell bad input
    // from a real zero: "x" and "0" both give 0, but only "0" moves the end pointer. For "12x" the
    // end stops at the x, so trailing characters can be detected. Leading blanks are not skipped,
    // and a saturated number is still consumed whole.
    struct {
        const char *text;
        long value;
        size_t used;
    } cases[] = {{"010", 10, 3}, {"0x10", 16, 4}, {"-07", -7, 3}, {"+012", 12, 4}, {"0", 0, 1},
                 {"12x", 12, 2}, {"x", 0, 0},     {"", 0, 0},     {" 5", 0, 0},   {"0X1f", 31, 4},
                 {"4294967297", 2147483647, 10}, {"-4294967297", -2147483648L, 11},
                 {"0x100000000", 2147483647, 11}};
    for (auto &c : cases) {
        const char *end;
        EXPECT_EQ(cfg_number(c.text, &end), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
    }
    EXPECT_TRUE(cfg_is_reserved("KLIVM_ALLOW_INST"));
    EXPECT_TRUE(cfg_is_reserved("KLIVM_POLLING_CMD"));
    // The match is exact in case and length. This is why a header followed by a blank is treated
    // as a data line in LinesHeadersAndFields.
    EXPECT_FALSE(cfg_is_reserved("KLIVM_MON "));
    EXPECT_FALSE(cfg_is_reserved("klivm_mon"));
}

}  // namespace
