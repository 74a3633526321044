// The configuration requests of LDEV provisioning, the device lists, the
// LDEV lists and the paged list reads through the real daemon and arraysim:
// reqtest runs one request function on the record that arrcfg's parser makes
// of an option line ("cfg"), the blocks are compared in arraysim's log, and
// arraysim's LDEVs really come and go.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

// Sends configuration requests through a running daemon to simulated arrays and checks both ends.
// A CfgInst loads the array scenario and starts the daemon; its cfg method runs reqtest with one
// request function and returns the printed result, while ops returns the blocks of one opcode that
// the simulator logged. Tests clear the log before a request whose blocks they count, then read
// header and payload bytes with hbyte, pbyte and phex. Many changes are confirmed by a second
// request that reads the array's state back.
bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// Cuts the value of a key out of a log or output line; the leading blank keeps a key from matching
// the tail of a longer one. The value ends at the next blank or newline, and an absent key gives
// an empty string. With the value last in the text the end is npos, and substr then takes what is
// left.
std::string field(const std::string &line, const std::string &key) {
    size_t p = line.find(" " + key + "=");
    if (p == std::string::npos) return "";
    p += key.size() + 2;
    return line.substr(p, line.find_first_of(" \n", p) - p);
}
// Payload byte n of a logged block, and n bytes of it as hex.
int pbyte(const std::string &line, size_t n) { return std::stoi(field(line, "payload").substr(2 * n, 2), nullptr, 16); }
// Two hex digits stand for one byte, so n and len are doubled: bytes 16 and 17 are the digits 32
// to 35. A position behind the end of the payload makes substr throw, which fails the test.
std::string phex(const std::string &line, size_t n, size_t len) { return field(line, "payload").substr(2 * n, 2 * len); }
int hbyte(const std::string &line, size_t n) { return std::stoi(field(line, "hdr").substr(2 * n, 2), nullptr, 16); }
// The device block a faulted write carried (the io line's data: header, then payload).
int obyte(const std::string &line, size_t n) { return std::stoi(field(line, "out").substr(2 * (8 + n), 2), nullptr, 16); }

// The files under a directory that hold a text.
std::string files_with(const std::string &dir, const std::string &what) {
    std::string found;
    // is_regular_file follows symbolic links, so links are left out by a check of their own. The
    // matches are returned as paths, one to a line, so a failed comparison with the empty string
    // names the files.
    for (auto &e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink() && has(slurp(e.path().string()), what)) found += e.path().string() + "\n";
    return found;
}

// The order of the KLIVM_CMD blocks gives the unit numbers that kUnits and the -u words use: 64015
// is unit 0, 64016 unit 1 and 420123 unit 2. The first unit names two device files of the same
// array.
std::string conf(int port) {
    return "KLIVM_MON\n127.0.0.1 " + std::to_string(port) + " 1000 3000\n"
           "KLIVM_CMD\n/dev/sim/64015-01ff /dev/sim/64015-01fe\n"
           "KLIVM_CMD\n/dev/sim/64016-02ff\n"
           "KLIVM_CMD\n/dev/sim/420123-007f\n";
}

// The units in the order of conf; tests add login=1, a user and a password to it for requests to
// unit 1.
const std::vector<std::string> kUnits = {"units=0:64015,1:64016:login,2:420123"};

// An instance with its own configuration on a free UDP port. The scenario is loaded before the
// daemon starts, and following the simulator's clock is also set up before that. The checks in the
// constructor are EXPECTs because a fatal ASSERT returns from its function and cannot be used in a
// constructor.
struct CfgInst : Inst {
    explicit CfgInst(bool driven = false) : Inst(conf(free_udp_port())) {
        EXPECT_EQ(sim().ctl("load " + src("tests/fixtures/cfgreq2/arrays.scn")).status, 0);
        if (driven) follow_sim_clock();
        Result s = start();
        EXPECT_EQ(s.status, 0) << s.out << s.err << startup_log();
    }
    // reqtest cfg <function> <words>, with the reqtest words before it.
    Result cfg(const std::vector<std::string> &words, const std::vector<std::string> &pre = {}, const Env &env = {}) {
        std::vector<std::string> a = pre;
        a.push_back("cfg");
        a.insert(a.end(), words.begin(), words.end());
        return prog("tests/progs/reqtest", a, "", env);
    }
    // Blocks of an opcode that reached an array since the last clear.
    std::vector<std::string> ops(uint32_t serial, int op) {
        // The search text for the opcode ends in a blank; without it 24 would also match 245.
        std::vector<std::string> out;
        for (auto &l : sim().log("blk serial=" + std::to_string(serial) + " lba="))
            if (has(l, " op=" + std::to_string(op) + " ")) out.push_back(l);
        return out;
    }
    // A failed ASSERT leaves this helper and not the test that called it, which goes on.
    void clear() { ASSERT_EQ(sim().ctl("log clear").status, 0); }
};

// Collects the LDEV numbers of the entries printed with kind=4 in the order of the output, so a
// comparison with a list checks order and duplicates too. Entries of another kind are passed over.
std::vector<int> ldevs_of(const std::string &out) {
    std::vector<int> v;
    std::regex re("ent \\d+ kind=4 ldev=(\\d+)");
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) v.push_back(std::stoi((*it)[1]));
    return v;
}

}  // namespace

TEST(LdevProvisioning, CreateFromAPoolThenLdevMapShowsIt) {
    CfgInst in;
    in.clear();
    Result r = in.cfg({"ldevprov_reg", "-a", "reg", "-o", "ldev", "-ppid", "4", "-pldev", "992", "-psize", "10G"});
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 6);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[0], 4), 0);
    // 992 is 0x03e0, sent high byte first.
    EXPECT_EQ(phex(b[0], 16, 2), "03e0");
    // 10G is 10737418240 bytes, or 20971520 blocks of 512: 0x1400000, the same count that the
    // saved state shows below as blocks=.
    EXPECT_EQ(phex(b[0], 56, 8), "0000000001400000");
    EXPECT_TRUE(pbyte(b[0], 64) & 0x40);
    EXPECT_TRUE(pbyte(b[0], 65) & 0x04);
    EXPECT_EQ(phex(b[0], 110, 9), "ffffffffffffffffff");
    EXPECT_EQ(phex(b[0], 176, 2), "0004");

    r = in.cfg({"ldev_map", "-a", "qry", "-o", "ldev", "-pldev", "992"});
    EXPECT_TRUE(has(r.out, "rc=0 type=EMU-V ")) << r.out;
    EXPECT_TRUE(has(r.out, " attr=4000 pool=4 state=80 ")) << r.out;
    // The new LDEV is state: it survives a save and a load.
    const std::string file = in.root().file("state.scn");
    ASSERT_EQ(in.sim().ctl("save " + file).status, 0);
    EXPECT_TRUE(has(slurp(file), "ldev 992 blocks=20971520")) << slurp(file);
    EXPECT_TRUE(has(slurp(file), "ldevattr 992 src=pool:4 ")) << slurp(file);
    // Every emulation text of the arrays, the parity groups' too, is one of ours.
    const std::string state = slurp(file);
    EXPECT_TRUE(has(state, "pgrp 1-3 ") && has(state, " emu=EMU-V ")) << state;
    // Visits every emu= in the saved text by restarting the search one character after the last
    // hit.
    for (size_t at = state.find("emu="); at != std::string::npos; at = state.find("emu=", at + 1))
        EXPECT_EQ(state.compare(at + 4, 4, "EMU-"), 0) << state.substr(at, 40);
    // The array is replaced by what the saved text says, so the next answer has to come from the
    // file.
    ASSERT_EQ(in.sim().ctl("load " + file).status, 0);
    r = in.cfg({"ldev_map", "-a", "qry", "-o", "ldev", "-pldev", "992"});
    EXPECT_TRUE(has(r.out, " attr=4000 pool=4 state=80 ")) << r.out;

    // Check-only mode: nothing reaches the array, the result is 0.
    in.clear();
    r = in.cfg({"ldevprov_reg", "-a", "reg", "-o", "ldev", "-ppid", "4", "-pldev", "993", "-psize", "10G", "-c",
                "noexe"});
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    EXPECT_TRUE(in.ops(64015, 245).empty());
    r = in.cfg({"ldev_map", "-a", "qry", "-o", "ldev", "-pldev", "993"});
    EXPECT_TRUE(has(r.out, "type=NOT DEFINED ")) << r.out;
}

// A scripted refusal fails the first two deletes, and its log lines carry the written data for
// obyte to read. The lock password variable is tried as yes and as 1; after the fault is cleared,
// the same opcode runs against the array's own rules.
TEST(LdevProvisioning, RefusalLogsTheLockPasswordVariable) {
    CfgInst in;
    ASSERT_EQ(in.sim().ctl("fault check op=245 serial=64015 ssb=1234,5678").status, 0);
    in.clear();
    const std::vector<std::string> del = {"ldevprov_del", "-a", "del", "-o", "ldev", "-pldev", "8"};
    Result r = in.cfg(del, {}, {{"KLIVM_LOCKPASSMOD", "yes"}});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
    // The variable's line is searched from this position on, so it has to follow the error line
    // and not merely appear somewhere.
    const size_t at = r.err.find("[arrcfg] L_CMD(SET_CLI_PARAM/LDEVPROV/DEL) ERROR :rc = -35\n");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("- KLIVM_LOCKPASSMOD:yes\n", at), std::string::npos) << r.err;
    auto io = in.sim().log("fault=check");
    ASSERT_EQ(io.size(), 1u);
    EXPECT_EQ(obyte(io[0], 2), 2);
    // Payload byte 3 depends on the value of the variable: yes leaves it 0, while 1 sets it to 1
    // in the second request.
    EXPECT_EQ(obyte(io[0], 3), 0);
    r = in.cfg(del, {}, {{"KLIVM_LOCKPASSMOD", "1"}});
    io = in.sim().log("fault=check");
    ASSERT_EQ(io.size(), 2u);
    EXPECT_EQ(obyte(io[1], 3), 1);
    EXPECT_TRUE(has(r.err, "KLIVM_LOCKPASSMOD:1\n")) << r.err;
    ASSERT_EQ(in.sim().ctl("fault clear").status, 0);

    // The array's own refusals: an LDEV with an LU path, an LDEV that is not there.
    r = in.cfg({"ldevprov_del", "-a", "del", "-o", "ldev", "-pldev", "7"});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
    r = in.cfg({"ldevprov_del", "-a", "del", "-o", "ldev", "-pldev", "9"});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
    // LDEV 8 is still there to be deleted, since the two refused attempts above changed nothing.
    r = in.cfg({"ldevprov_del", "-a", "del", "-o", "ldev", "-pldev", "8"});
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out;
    r = in.cfg({"ldev_map", "-a", "qry", "-o", "ldev", "-pldev", "8"});
    EXPECT_TRUE(has(r.out, "type=NOT DEFINED ")) << r.out;
}

TEST(LdevProvisioning, ShredRunsOnTheSimulatedClockAndForcedNormalNeedsTheOneTimePassword) {
    CfgInst in;
    // With a manual clock the shred moves on through advance() alone, so its progress can be read
    // at an exact point.
    ASSERT_EQ(in.sim().ctl("clock manual").status, 0);
    Result r = in.cfg({"ldevprov_reg", "-a", "reg", "-o", "ldev", "-prgrp", "1-3", "-pldev", "5", "-psize", "1G",
                       "-pname", "vol5"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    in.clear();
    r = in.cfg({"ldevprov_set", "-a", "write", "-o", "ldev", "-pldev", "5", "-pope", "shrd", "0x55aa55aa"});
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[0], 122), 2);
    EXPECT_EQ(phex(b[0], 124, 4), "55aa55aa");
    in.sim().advance(2000);   // a quarter of the shred time
    r = in.cfg({"ldev_map", "-a", "qry", "-o", "ldev", "-pldev", "5"});
    // Blocked while the shred runs, with the operation's bit beside it.
    EXPECT_TRUE(has(r.out, "state=44 progress=25 ")) << r.out;
    EXPECT_TRUE(has(r.out, "name=vol5 ")) << r.out;
    // 2000 and 6000 make up the full 8000 of the shred, of which the first step was 25 percent.
    // The LDEV then returns to state 80 without another request.
    in.sim().advance(6000);
    r = in.cfg({"ldev_map", "-a", "qry", "-o", "ldev", "-pldev", "5"});
    EXPECT_TRUE(has(r.out, "state=80 progress=0 ")) << r.out;

    // Blocked, then normal again by force with the one-time password.
    r = in.cfg({"ldevprov_set", "-a", "set", "-o", "ldev", "-pldev", "5", "-psts", "blk"});
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    in.clear();
    r = in.cfg({"ldevprov_set", "-a", "set", "-o", "ldev", "-pldev", "5", "-psts", "nml", "-pforc", "y", "-ppassword",
                "0123abcd"});
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 4);
    EXPECT_EQ(pbyte(b[0], 171), 3);
    // The eight password characters travel encoded, with the high bit set in every one of these
    // bytes, so none of them is plain ASCII.
    for (size_t i = 220; i < 228; i++) EXPECT_GE(pbyte(b[0], i), 0x80) << i;
    // 0 and 128 are the two values whose low seven bits are all zero, so this check and the next
    // together demand that one of those bits is set.
    EXPECT_NE(pbyte(b[0], 228), 0);
    EXPECT_NE(pbyte(b[0], 228), 128);
    EXPECT_FALSE(has(b[0], "30313233616263")) << b[0];   // never in plain
    r = in.cfg({"ldev_map", "-a", "qry", "-o", "ldev", "-pldev", "5"});
    EXPECT_TRUE(has(r.out, "state=80 ")) << r.out;
    // This password differs from the accepted one in its last character, and the request ends with
    // -35.
    r = in.cfg({"ldevprov_set", "-a", "set", "-o", "ldev", "-pldev", "5", "-psts", "nml", "-pforc", "y", "-ppassword",
                "0123abce"});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
    // Neither the manager's files nor its log hold the password.
    EXPECT_EQ(files_with(in.root().path(), "0123abc"), "");
}

TEST(LdevProvisioning, AutomaticLdevTakesTheUsersResourceGroupAndTheArrayEnforcesIt) {
    CfgInst in;
    in.clear();
    // A user whose new LDEV falls into resource group 1023, as the block and the LDEV map below
    // confirm.
    const std::vector<std::string> one = {kUnits[0], "login=1", "user=only1023", "password=pw1023"};
    Result r = in.cfg({"ldevprov_reg", "-u", "1", "-a", "reg", "-o", "ldev", "-psupportautoldev", "1", "-pldev", "auto",
                       "-prgrp", "2-1", "-psize", "1G"},
                      one);
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    auto b = in.ops(64016, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 4), 19);
    // No number is chosen yet, so the LDEV field holds ffff; the array picks 0x3f00, which the map
    // request then asks for.
    EXPECT_EQ(phex(b[0], 16, 2), "ffff");
    // The last two bytes, 03ff, are the user's group 1023. For the user three9 the same four bytes
    // are zero.
    EXPECT_EQ(phex(b[0], 24, 4), "010003ff");
    r = in.cfg({"ldev_map", "-u", "1", "-a", "qry", "-o", "ldev", "-pldev", "0x3f00"}, one);
    EXPECT_TRUE(has(r.out, "type=EMU-V ")) << r.out;
    EXPECT_TRUE(has(r.out, " rsgid=1023\n")) << r.out;

    const std::vector<std::string> three9 = {kUnits[0], "login=1", "user=three9", "password=pw39"};
    in.clear();
    r = in.cfg({"ldevprov_reg", "-u", "1", "-a", "reg", "-o", "ldev", "-psupportautoldev", "1", "-pldev", "auto",
                "-prgrp", "2-2", "-psize", "1G"},
               three9);
    EXPECT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    b = in.ops(64016, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 24, 4), "00000000");
    // The source group outside the user's groups: refused before sending.
    in.clear();
    r = in.cfg({"ldevprov_reg", "-u", "1", "-a", "reg", "-o", "ldev", "-pldev", "0x3f05", "-prgrp", "2-1", "-psize",
                "1G"},
               three9);
    // -55 comes from the check before sending and leaves no block. The -35 of the next request is
    // the array's own answer, and its one block is the first since the log was cleared.
    EXPECT_TRUE(has(r.out, "rc=-55\n")) << r.out;
    EXPECT_TRUE(in.ops(64016, 245).empty());
    // The source is the user's, the number is group 1023's: the array refuses.
    r = in.cfg({"ldevprov_reg", "-u", "1", "-a", "reg", "-o", "ldev", "-pldev", "0x3f05", "-prgrp", "2-2", "-psize",
                "1G"},
               three9);
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
    EXPECT_EQ(in.ops(64016, 245).size(), 1u);
    // A pool whose LDEV lies in group 5: read, checked, refused.
    in.clear();
    r = in.cfg({"source_check", "-u", "1", "-a", "reg", "-o", "ldev", "-ppid", "2", "-pldev", "0x3f06"}, three9);
    EXPECT_TRUE(has(r.out, "rc=-55\n")) << r.out;
    EXPECT_EQ(in.ops(64016, 129).size(), 1u);
    EXPECT_EQ(in.ops(64016, 212).size(), 1u);
}

TEST(LdevLists, DefinedLdevsSelectorsAndTheCapabilityOfNvmeLists) {
    CfgInst in;
    in.clear();
    Result r = in.cfg({"ldev_list_ex", "kind=13", "-a", "qry", "-o", "ldev"});
    EXPECT_TRUE(has(r.out, "rc=0 entries=6\n")) << r.out << r.err;
    EXPECT_EQ(ldevs_of(r.out), (std::vector<int>{0, 7, 8, 0x1fd, 0x1fe, 0x1ff}));
    auto b = in.ops(64015, 222);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 3), 13);
    r = in.cfg({"ldev_list_ex", "kind=13", "-a", "qry", "-o", "ldev", "-pstart_ldev", "600"});
    // A start above the highest defined LDEV, 511, is no error: the result is 0 with an empty
    // list.
    EXPECT_TRUE(has(r.out, "rc=0 entries=0\n")) << r.out;
    r = in.cfg({"ldev_list_ex", "kind=0", "-a", "qry", "-o", "ldev"});   // without LU paths
    // LDEVs 7, 0x1fe and 0x1ff drop out compared with the list above, as they have LU paths.
    EXPECT_EQ(ldevs_of(r.out), (std::vector<int>{0, 8, 0x1fd})) << r.out;

    in.clear();
    r = in.cfg({"ldev_list_ex", "kind=6", "-a", "qry", "-o", "ldev", "-prgrp", "33-16"});
    EXPECT_TRUE(has(r.out, "rc=0 entries=0\n")) << r.out;
    b = in.ops(64015, 222);
    ASSERT_EQ(b.size(), 1u);
    // Parity group 33-16 travels as one byte for each number: 33 is 0x21 and 16 is 0x10.
    EXPECT_EQ(phex(b[0], 4, 2), "2110");

    in.clear();
    r = in.cfg({"ldev_list_ex", "kind=18", "-a", "qry", "-o", "ldev"});
    // The missing capability is found before anything is sent, so no block reaches the array.
    // entries=- stands for no list at all, unlike the empty list of entries=0.
    EXPECT_TRUE(has(r.out, "rc=-46 entries=-\n")) << r.out;
    EXPECT_TRUE(in.ops(64015, 222).empty());

    // The bitmaps: two pages reported, the rest of the 18 zero.
    ASSERT_EQ(in.sim().ctl("cfg 64015 claim ldevlist-pages=2").status, 0);
    ASSERT_EQ(in.sim().ctl("cfg 64015 ldevkind 13 5000 8000").status, 0);
    in.clear();
    r = in.cfg({"ldev_bitmap", "kind=13", "-a", "qry", "-o", "ldev"});
    // The seven bits are the six defined LDEVs and 5000, which was added above; 8000 was added too
    // but lies beyond the two pages read.
    EXPECT_TRUE(has(r.out, "rc=0 set=7 first=0 last=5000\n")) << r.out;
    EXPECT_EQ(in.ops(64015, 222).size(), 2u);
    // A 19th page is more than any list holds.
    ASSERT_EQ(in.sim().ctl("cfg 64015 claim ldevlist-pages=19").status, 0);
    r = in.cfg({"ldev_list_ex", "kind=13", "-a", "qry", "-o", "ldev"});
    // Too many pages refuse the whole list; it is not cut off at 18.
    EXPECT_TRUE(has(r.out, "rc=-8 entries=-\n")) << r.out;
    EXPECT_TRUE(has(r.err, "[arrcfg] L_CMD(LDEV_LIST_EX): the array reported 19 pages, beyond the 18 the list holds."))
        << r.err;
}

// The list of the defined LDEVs follows every change of the LDEVs: a
// create, a delete, and a load of a saved state.
TEST(LdevLists, DefinedLdevsFollowCreateDeleteAndLoad) {
    CfgInst in;
    const std::vector<std::string> defined = {"ldev_list_ex", "kind=13", "-a", "qry", "-o", "ldev"};
    Result r = in.cfg({"ldevprov_reg", "-a", "reg", "-o", "ldev", "-ppid", "4", "-pldev", "992", "-psize", "10G"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    r = in.cfg({"ldevprov_del", "-a", "del", "-o", "ldev", "-pldev", "8"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    // The six LDEVs of the scenario without 8 and with 992.
    const std::vector<int> now = {0, 7, 0x1fd, 0x1fe, 0x1ff, 992};
    r = in.cfg(defined);
    EXPECT_EQ(ldevs_of(r.out), now) << r.out << r.err;
    const std::string file = in.root().file("state.scn");
    ASSERT_EQ(in.sim().ctl("save " + file).status, 0);
    // Loading the scenario again in between brings the first list back, so the last result has to
    // come from the saved file.
    ASSERT_EQ(in.sim().ctl("load " + src("tests/fixtures/cfgreq2/arrays.scn")).status, 0);
    r = in.cfg(defined);
    EXPECT_EQ(ldevs_of(r.out), (std::vector<int>{0, 7, 8, 0x1fd, 0x1fe, 0x1ff})) << r.out;
    ASSERT_EQ(in.sim().ctl("load " + file).status, 0);
    r = in.cfg(defined);
    EXPECT_EQ(ldevs_of(r.out), now) << r.out;
}

TEST(LdevLists, QuorumLdevsByNumber) {
    CfgInst in;
    ASSERT_EQ(in.sim().ctl("cfg 64015 ldevattr 7 qrd").status, 0);
    ASSERT_EQ(in.sim().ctl("cfg 64015 ldevattr 8 qrd").status, 0);
    in.clear();
    Result r = in.cfg({"ldev_list_ex", "kind=15", "-a", "qry", "-o", "ldev"});
    EXPECT_TRUE(has(r.out, "rc=0 entries=2\n")) << r.out << r.err;
    EXPECT_EQ(ldevs_of(r.out), (std::vector<int>{7, 8}));
    ASSERT_EQ(in.ops(64015, 214).size(), 1u);
    ASSERT_EQ(in.sim().ctl("cfg 64015 claim ldevlist-total=480").status, 0);
    r = in.cfg({"ldev_list", "kind=15", "-a", "qry", "-o", "ldev"});
    // A claimed total of 480 is refused as a whole: no entries are returned.
    EXPECT_TRUE(has(r.out, "rc=-8 entries=-\n")) << r.out;
}

TEST(GroupLists, LdevGroupMembersAndResourceGroupsPageTwelveAtATime) {
    CfgInst in;
    in.clear();
    // G13 has 13 members and a page holds 12, so the list takes two requests, pages 0 and 1.
    Result r = in.cfg({"getldevgrp", "-a", "qry", "-o", "ldevgrp", "-pname", "G13"});
    EXPECT_TRUE(has(r.out, "rc=0 entries=13\n")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "ent 3 kind=254 ldev=3 ")) << r.out;           // the skip member
    EXPECT_TRUE(has(r.out, "ent 12 kind=1 ldev=12 ")) << r.out;
    // 2560001 is 256 x 10000 + 1, where 256 is the host group byte 0xFF plus one.
    EXPECT_TRUE(has(r.out, "ent 7 kind=1 ldev=7 port=2560001 lun=1 ")) << r.out;   // LDEV 7's path (host group byte 0xFF: none)
    auto b = in.ops(64015, 242);
    ASSERT_EQ(b.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(hbyte(b[i], 0), 2);
        EXPECT_EQ(hbyte(b[i], 4), (int)i);   // the page
        EXPECT_EQ(pbyte(b[i], 2), 0);
        // The group name G13 in ASCII, followed by a zero byte.
        EXPECT_EQ(phex(b[i], 16, 4), "47313300");
    }

    // 13 resource groups: two requests, alike but for the page.
    in.clear();
    r = in.cfg({"getrsrcgrp", "-a", "qry", "-o", "rsgrp"});
    EXPECT_TRUE(has(r.out, "rc=0 entries=13\n")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "ent 12 kind=0 ldev=0 port=10000 lun=12 rsgid=12 name=rg12\n")) << r.out;
    b = in.ops(64015, 242);
    ASSERT_EQ(b.size(), 2u);
    // The page number is in byte 4 of the header, so the payloads must be identical. Of the
    // headers, the first three bytes are compared, as six hex digits.
    EXPECT_EQ(field(b[0], "payload"), field(b[1], "payload"));
    EXPECT_EQ(hbyte(b[1], 4), 1);
    EXPECT_EQ(field(b[0], "hdr").substr(0, 6), field(b[1], "hdr").substr(0, 6));

    // A resource-group total beyond the pages: -8 before anything is kept.
    ASSERT_EQ(in.sim().ctl("cfg 64015 claim rsgrp-total=36").status, 0);
    r = in.cfg({"getrsrcgrp", "-a", "qry", "-o", "rsgrp"});
    EXPECT_TRUE(has(r.out, "rc=-8 entries=-\n")) << r.out;

    // The counted read failing on page 2 of 5: its line, the list kept.
    ASSERT_EQ(in.sim().ctl("cfg 64015 claim rsgrp-total=55").status, 0);
    // skip=2 lets pages 0 and 1 through and count=1 fails the one read after them. 55 groups need
    // 5 pages at 12 a page, since 4 x 12 is 48. The request reports -35 with the full count, and
    // the list is still there.
    ASSERT_EQ(in.sim().ctl("fault check op=242 cdb=0x28 serial=64015 skip=2 count=1").status, 0);
    r = in.cfg({"ext_getrsrcgrp", "-a", "qry", "-o", "rsgrp"});
    EXPECT_TRUE(has(r.out, "rc=-35 count=55 ")) << r.out;
    EXPECT_TRUE(has(r.out, " list=yes")) << r.out;
    EXPECT_TRUE(has(r.err, "[arrcfg] L_CMD(GET_CLI_PARAM, ext. code:GETRSRCGRP) ERROR :rc = -35")) << r.err;
}

TEST(GroupLists, ConcurrencySafePagingAndItsRefusals) {
    CfgInst in;
    in.clear();
    // All groups: 13 + 2 items, asked concurrency-safe.
    Result r = in.cfg({"ldevgrp", "-a", "qry", "-o", "ldevgrp"}, {}, {{"KLIVC_CONCURRENCY_SAFE", "1"}});
    EXPECT_TRUE(has(r.out, "rc=0 count=15 ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, " safe=1 ")) << r.out;
    auto b = in.ops(64015, 242);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 12), 1);
    EXPECT_EQ(phex(b[0], 14, 2), "0000");
    EXPECT_EQ(pbyte(b[1], 12), 1);
    EXPECT_EQ(phex(b[1], 14, 2), "000c");   // the key of item 11, plus 1
    // No group name was given, so the name field is zero, which asks for the items of both groups.
    EXPECT_EQ(phex(b[0], 16, 4), "00000000");

    // Not asked: the array pages normally; asked with the option of an
    // array that does not offer it: -46.
    ASSERT_EQ(in.sim().ctl("ldevgrp-paging 64015 normal").status, 0);
    in.clear();
    r = in.cfg({"ldevgrp", "-a", "qry", "-o", "ldevgrp", "-pname", "G2"});
    EXPECT_TRUE(has(r.out, "rc=0 count=2 ")) << r.out;
    // Byte 12 was 1 in the safe requests above; with neither the variable nor the option it is 0.
    EXPECT_EQ(pbyte(in.ops(64015, 242)[0], 12), 0);
    r = in.cfg({"ldevgrp", "-a", "qry", "-o", "ldevgrp", "-pconcurrency_safe", "1"});
    EXPECT_TRUE(has(r.out, "rc=-46 ")) << r.out << r.err;

    // Summed counts beyond what a list holds.
    ASSERT_EQ(in.sim().ctl("ldevgrp-paging 64015 safe").status, 0);
    ASSERT_EQ(in.sim().ctl("cfg 64015 claim ldevgrp-count=65281").status, 0);
    r = in.cfg({"ldevgrp", "-a", "qry", "-o", "ldevgrp"});
    EXPECT_TRUE(has(r.out, "rc=-8 ")) << r.out;
    EXPECT_TRUE(has(r.err, "[arrcfg] klivgetldevgrp: The number of elements returned by DKC exceeded the upper limit."))
        << r.err;
}

TEST(GroupLists, ChangedPagingIsReadAgainFromTheFirstPageAndGivenUpAfterTenAttempts) {
    NEED_DRIVEN_CLOCK();
    // The instance follows the simulator's clock, which is stopped before the requests, so the
    // waits of 100 ms between attempts run on simulated time.
    CfgInst in(true);
    in.stop_clock();
    // The paging answer flips once, on page 1: the read starts again.
    ASSERT_EQ(in.sim().ctl("ldevgrp-paging 64015 safe flip=1 flips=1").status, 0);
    in.clear();
    Result r = in.prog_driven("tests/progs/reqtest", {"cfg", "ldevgrp_retry", "-a", "qry", "-o", "ldevgrp"});
    EXPECT_TRUE(has(r.out, "rc=0 count=15 ")) << r.out << r.err;
    auto b = in.ops(64015, 242);
    // Two reads of two pages each: the first is thrown away although its page 1 had arrived.
    ASSERT_EQ(b.size(), 4u);
    std::vector<int> pages;
    for (auto &l : b) pages.push_back(hbyte(l, 4));
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 0, 1}));
    // Flipping on every read: ten attempts 100 ms apart, then -58.
    ASSERT_EQ(in.sim().ctl("ldevgrp-paging 64015 safe flip=1 flips=-1").status, 0);
    in.clear();
    r = in.prog_driven("tests/progs/reqtest", {"cfg", "ldevgrp_retry", "-a", "qry", "-o", "ldevgrp"});
    EXPECT_TRUE(has(r.out, "rc=-58 ")) << r.out << r.err;
    // Ten attempts of two pages each make 20 blocks; flips=-1 sets no end to the changes.
    EXPECT_EQ(in.ops(64015, 242).size(), 20u);
    EXPECT_TRUE(has(r.err, "klivgetldevgrp: the LDEV groups changed during each of 10 reads.")) << r.err;
}

TEST(GroupLists, ParityGroupsShowTheLdevsCarvedFromThem) {
    CfgInst in;
    in.clear();
    Result r = in.cfg({"raidgrpprv", "code=12496", "-a", "qry", "-o", "rgrp", "-prgrp", "1-3"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ")) << r.out << r.err;   // one free area
    auto b = in.ops(64015, 242);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 17);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(pbyte(b[0], 5), 1);
    // Group 1-3 is sent as two 16-bit numbers, 0001 and 0003.
    EXPECT_EQ(phex(b[0], 16, 4), "00010003");
    EXPECT_EQ(pbyte(b[0], 20), 1);
    r = in.cfg({"ldevprov_reg", "-a", "reg", "-o", "ldev", "-prgrp", "1-3", "-pldev", "0x300", "-psize", "1G"});
    ASSERT_TRUE(has(r.out, "rc=0\n")) << r.out << r.err;
    r = in.cfg({"raidgrpprv", "code=12496", "-a", "qry", "-o", "rgrp", "-prgrp", "1-3"});
    // The new LDEV splits the group into its own area and the free rest, hence 2. 1G is 2097152
    // blocks, which is 0x200000 in the item below.
    EXPECT_TRUE(has(r.out, "rc=0 count=2 ")) << r.out;
    // The LDEV area: kind 1, start 0, 2097152 blocks, LDEV 0x300.
    EXPECT_TRUE(has(r.out, "item 0 010002000000" "000000000000" "0000" "000000200000" "00000300\n")) << r.out;
    r = in.cfg({"raidgrpprv", "code=12496", "-a", "qry", "-o", "rgrp"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ")) << r.out;
    r = in.cfg({"raidgrp_mapping", "code=12512", "-a", "qry", "-o", "egrp", "-pegrp", "5-1"});
    EXPECT_TRUE(has(r.out, "rsgid=0\nrc=0 count=0 ")) << r.out;
    r = in.cfg({"ldev_list_ex", "kind=6", "-a", "qry", "-o", "ldev", "-prgrp", "1-3"});
    EXPECT_EQ(ldevs_of(r.out), (std::vector<int>{0x300})) << r.out;
    // The group's space is the array's to keep: no more than it holds.
    r = in.cfg({"ldevprov_reg", "-a", "reg", "-o", "ldev", "-prgrp", "1-3", "-pldev", "0x301", "-psize", "200G"});
    EXPECT_TRUE(has(r.out, "rc=-35\n")) << r.out;
}

TEST(GroupLists, ExternalStorageAndRemoteCopyUnits) {
    CfgInst in;
    Result r = in.cfg({"pathgrp", "-a", "qry", "-o", "path"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ")) << r.out << r.err;
    r = in.cfg({"path", "-a", "qry", "-o", "path", "-ppthg", "1"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ")) << r.out << r.err;
    r = in.cfg({"ext_wwn", "safety", "-a", "qry", "-o", "path", "-pport", "CL2-A"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1\nitem 0 50060e8000000001\n")) << r.out << r.err;
    r = in.cfg({"ext_lun", "-a", "qry", "-o", "path", "-pport", "CL2-A", "-pwwn", "50060e8000000001"});
    // The reply holds 3 LUNs and key 3. Giving that key to the next request continues the list,
    // which ends with key 65535 after 2 more.
    EXPECT_TRUE(has(r.out, "rc=0 count=3 key=3\n")) << r.out << r.err;
    r = in.cfg({"ext_lun", "key=3", "-a", "qry", "-o", "path", "-pport", "CL2-A", "-pwwn", "50060e8000000001"});
    EXPECT_TRUE(has(r.out, "rc=0 count=2 key=65535\n")) << r.out;
    ASSERT_EQ(in.sim().ctl("cfg 64015 claim disc-busy=1 disc-count=7").status, 0);
    r = in.cfg({"ext_wwn", "-a", "qry", "-o", "path", "-pport", "CL2-A", "-ploc", "0"});
    EXPECT_TRUE(has(r.out, "rc=-65 count=3\n")) << r.out;

    in.clear();
    r = in.cfg({"rcupath", "-a", "qry", "-o", "rcu"});
    EXPECT_TRUE(has(r.out, "rc=0 count=2 ")) << r.out << r.err;
    r = in.cfg({"rcupath_path", "-a", "qry", "-o", "rcu", "-pcuf", "64568", "T0", "1"});
    EXPECT_TRUE(has(r.out, "model=8 ssids=0004000500000000 status=1\nrc=0 count=2 ")) << r.out << r.err;
    // b[0] is the block of rcupath and b[1] that of rcupath_path, as the log was cleared before
    // both.
    auto b = in.ops(64015, 242);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(phex(b[1], 2, 4), "01000101");
    // The serial 64568 as 12 EBCDIC digits, filled up with zeros in front: f0 is 0 and f6 is 6.
    EXPECT_EQ(phex(b[1], 20, 12), "f0f0f0f0f0f0f0f6f4f5f6f8");
    EXPECT_EQ(pbyte(b[1], 32), 1);
    r = in.cfg({"rcupath_path", "-a", "qry", "-o", "rcu", "-prcu", "64569", "16", "32"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ")) << r.out << r.err;
    r = in.cfg({"rcupath_path", "-a", "qry", "-o", "rcu", "-prcu", "64570", "16", "32"});
    // A remote unit that the array does not list gives an empty answer with rc=0 and no list, not
    // an error.
    EXPECT_TRUE(has(r.out, "rc=0 count=0 ")) << r.out;
    EXPECT_TRUE(has(r.out, " list=no")) << r.out;
}

TEST(GroupLists, LockStateOfOneResourceGroup) {
    CfgInst in;
    Result r = in.cfg({"rsrcgrplock", "group=5", "-a", "qry", "-o", "rsgrp"});
    EXPECT_TRUE(has(r.out, "rc=0 count=1 ")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "item 0 ")) << r.out;
    auto b = in.ops(64015, 244);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 2);
    EXPECT_EQ(pbyte(b[0], 2), 0);
    // The group number 5 as a 16-bit value.
    EXPECT_EQ(phex(b[0], 16, 2), "0005");
}

// QoS of an LDEV and of a group through the requests, and the array's
// answers to them: the blocks as sent, the groups made under granted
// request IDs, the reads of settings and monitor values.
TEST(QosRequests, LimitsAlertsGroupsAndTheirReads) {
    CfgInst in;
    in.clear();
    Result r = in.cfg({"qos_set", "reqid=auto", "-a", "set", "-o", "ldev", "-pldev", "7", "-presponse_priority", "3"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out << r.err;
    auto b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 50);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(pbyte(b[0], 4), 1);
    EXPECT_EQ(phex(b[0], 16, 2), "0007");
    EXPECT_EQ(pbyte(b[0], 56), 0x08);
    EXPECT_EQ(pbyte(b[0], 94), 3);
    // Nothing but the priority was given, so the 20 bytes from 72 have to stay zero.
    EXPECT_EQ(phex(b[0], 72, 20), std::string(40, '0'));
    EXPECT_NE(phex(b[0], 12, 4), "00000000");
    // Reads back the priority that was sent at payload byte 94; in this reply it stands at byte
    // 78.
    r = in.cfg({"qos_param", "show=53:1,78:1", "-a", "qry", "-o", "ldev", "-pldev", "7"});
    EXPECT_TRUE(has(r.out, "reply[53]=01")) << r.out;
    EXPECT_TRUE(has(r.out, "reply[78]=03")) << r.out;
    // LDEV_MAP tells the LDEV has QoS data (0x20), beside the unit's QoS
    // groups (0x10) and the LDEV's being defined (0x01).
    ASSERT_EQ(in.sim().ctl("cfg 64015 ldevmap 7 0=00").status, 0);
    r = in.cfg({"ldev_map_bytes", "show=469:1", "-a", "qry", "-o", "ldev", "-pldev", "7"});
    EXPECT_TRUE(has(r.out, "reply[469]=31")) << r.out;

    // A group: made, given alert times (the lower one is never sent), read.
    in.clear();
    r = in.cfg({"qos_reg", "reqid=auto", "-a", "reg", "-o", "qos_grp", "-pqos_grp_id", "3"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out << r.err;
    r = in.cfg({"qos_grp_alert", "reqid=auto", "-a", "set", "-o", "qos_grp", "-pqos_grp_id", "3", "-pupper_allow_time",
                "10", "-plower_allow_time", "20", "-presponse_allow_time", "30"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out << r.err;
    b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(pbyte(b[0], 4), 3);
    EXPECT_EQ(phex(b[0], 16, 2), "0000");
    EXPECT_EQ(phex(b[0], 20, 2), "0003");
    EXPECT_EQ(pbyte(b[1], 4), 5);
    // 0xA0 has two bits set, matching the two times that are sent: 10 (000a) at 80 and 30 (001e)
    // at 96. The lower time 20 was given, but its place at 92 stays zero.
    EXPECT_EQ(pbyte(b[1], 60), 0xA0);
    EXPECT_EQ(phex(b[1], 80, 2), "000a");
    EXPECT_EQ(phex(b[1], 92, 2), "0000");
    EXPECT_EQ(phex(b[1], 96, 2), "001e");
    // Without a granted request ID the array refuses a group change.
    r = in.cfg({"qos_reg", "-a", "reg", "-o", "qos_grp", "-pqos_grp_id", "4"});
    EXPECT_FALSE(has(r.out, "rc=0")) << r.out;

    ASSERT_EQ(in.sim().ctl("cfg 64015 qos grp:300 upper_target_io=7 upper_notice=100,200").status, 0);
    in.clear();
    r = in.cfg({"qos_allgrpparam", "start=300", "local=0", "show=56:5,62:8,94:8", "-a", "qry", "-o", "qos_grp"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out << r.err;
    b = in.ops(64015, 242);
    ASSERT_EQ(b.size(), 1u);
    // 300 is 0x012c, the group the read starts from and the one entry of the reply below.
    EXPECT_EQ(phex(b[0], 18, 2), "012c");
    EXPECT_EQ(pbyte(b[0], 55), 1);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[0], 52), 3);
    EXPECT_TRUE(has(r.out, "reply[56]=0100012c01")) << r.out;   // one entry, no more pages, last 300
    EXPECT_TRUE(has(r.out, "reply[62]=0100012c00000007")) << r.out;
    // The two notice values, 100 and 200, as 32-bit numbers: 0x64 and 0xc8.
    EXPECT_TRUE(has(r.out, "reply[94]=00000064000000c8")) << r.out;
    // Monitor values of an LDEV (layout B).
    ASSERT_EQ(in.sim().ctl("cfg 64015 qos-mon 7 rcv=1 rcv_kb=2 io=3 kb=4 resp=5 time=6,7").status, 0);
    r = in.cfg({"qos_monitor", "show=53:1,56:32", "-a", "qry", "-o", "ldev", "-pldev", "7"});
    // The values are 32-bit numbers in the order of the qos-mon words, except that resp takes 64
    // bits, which puts a zero word before the 5.
    EXPECT_TRUE(has(r.out, "reply[56]=000000010000000200000003000000040000000000000005000000060000000")) << r.out;
    // Check-only mode: the change is not sent, the read is.
    in.clear();
    r = in.cfg({"qos_set", "-a", "set", "-o", "ldev", "-pldev", "7", "-pupper_target_io", "5000", "-c", "noexe"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out;
    EXPECT_TRUE(in.ops(64015, 245).empty());
}

// MP busy counters, the access attribute, and the SSID pages.
TEST(UnitRequests, MpBusyAccessAttributeAndSsids) {
    CfgInst in;
    ASSERT_EQ(in.sim().ctl("cfg 64016 mpbusy 11 1 2 3 4 5 6 7 8 9+10").status, 0);
    in.clear();
    const std::vector<std::string> op = {kUnits[0], "login=1", "user=only1023", "password=pw1023"};
    // mp=8 with index=3 selects MP 11, the one the counters were set for; header byte 0 below
    // carries the 11.
    Result r = in.cfg({"mp_busy", "mp=8", "index=3", "show=20:36", "-u", "1", "-a", "qry", "-o", "stat"}, op);
    EXPECT_TRUE(has(r.out, "reply[20]=000000010000000200000003000000040000000500000006000000070000000800000009")) << r.out;
    // Bytes 20 to 55 hold nine 32-bit counters, so 52 is the ninth. It rises by 10 with a read, so
    // the second read finds 9 + 10 = 19, which is 0x13.
    r = in.cfg({"mp_busy", "mp=8", "index=3", "show=52:4", "-u", "1", "-a", "qry", "-o", "stat"}, op);
    EXPECT_TRUE(has(r.out, "reply[52]=00000013")) << r.out;   // +10 a read
    auto b = in.ops(64016, 231);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(hbyte(b[0], 0), 11);
    EXPECT_EQ(hbyte(b[0], 1), 0);
    EXPECT_EQ(hbyte(b[0], 2), 0);
    EXPECT_NE(phex(b[0], 472, 4), "00000000");
    // An MP the array does not have.
    r = in.cfg({"mp_busy", "mp=1", "-u", "1", "-a", "qry", "-o", "stat"}, op);
    EXPECT_FALSE(has(r.out, "rc=0")) << r.out;

    // The access attribute of an LDEV, and of the members of an LDEV group.
    in.clear();
    r = in.cfg({"vrm_attr", "-a", "set", "-o", "ldev", "-pldev", "7", "-paccess_attribute", "read_only"});
    EXPECT_TRUE(has(r.out, "rc=0")) << r.out << r.err;
    b = in.ops(64015, 245);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(hbyte(b[0], 0), 35);
    EXPECT_EQ(pbyte(b[0], 2), 3);
    EXPECT_EQ(pbyte(b[0], 4), 2);
    EXPECT_EQ(pbyte(b[0], 16), 2);
    EXPECT_EQ(phex(b[0], 52, 2), "0007");
    r = in.cfg({"ldev_map_bytes", "show=486:1", "-a", "qry", "-o", "ldev", "-pldev", "7"});
    EXPECT_TRUE(has(r.out, "reply[486]=03")) << r.out;
    r = in.cfg({"vrm_attr", "-a", "set", "-o", "ldev", "-pldev", "0x7ff0", "-paccess_attribute", "protect"});
    EXPECT_TRUE(has(r.out, "rc=-")) << r.out;   // B9E1: no such LDEV

    // SSIDs: 58 control units over two pages, one SSID each.
    ASSERT_EQ(in.sim().ctl("cfg 64015 maxldev 14848").status, 0);
    in.clear();
    r = in.cfg({"getssid", "show=60", "-a", "qry", "-o", "ssid"});
    // 14848 LDEVs at 256 to a control unit give the 58.
    EXPECT_TRUE(has(r.out, "rc=0 count=58 form=2 slots=96\n")) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "cu 57=")) << r.out;
    EXPECT_EQ(in.ops(64015, 242).size(), 2u);
    ASSERT_EQ(in.sim().ctl("cfg 64015 ldevs-per-ssid 64").status, 0);
    r = in.cfg({"getssid", "show=2", "-a", "qry", "-o", "ssid"});
    // With 64 LDEVs to an SSID a control unit of 256 needs four SSIDs, and the reply changes from
    // form 2 to form 1.
    EXPECT_TRUE(has(r.out, " form=1 ")) << r.out;
}
