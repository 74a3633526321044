// The adapter's group and device operations driven through the child
// runner's seam: canned displays, the exit codes of the actions, and the
// words that reach the programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sra.h"
#include "sraops.h"
#include "expected.h"
#include "platform/childrun.h"

namespace {

// A volume line of `vpshow -CLI -l -fwe` (20 columns, 21 with R/W): group,
// name, L/R, WWN, LU, serial, LDEV, P/S, status, fence, partner serial and
// LDEV, M, CTG, JID, AP, EM, E-Seq#, E-LDEV#, LUN-WWN, R/W.
std::string fwe(const std::string &grp, int ldev, const std::string &attr, const std::string &st,
                const std::string &fence, const std::string &ctg = "-", const std::string &jid = "-",
                const std::string &rw = "L/L") {
    char wwn[40];
    snprintf(wwn, sizeof wwn, "60060e8012345600504012340000%04x", ldev);
    return grp + " dev" + std::to_string(ldev) + " L " + wwn + " 0 64016 " + std::to_string(ldev) + " " + attr +
           " " + st + " " + fence + " 64015 " + std::to_string(ldev - 100) + " - " + ctg + " " + jid + " - - - - " +
           wwn + " " + rw + "\n";
}

const char *const HEAD = "Group PairVol L/R WWN LU Seq# LDEV# P/S Status Fence Seq# P-LDEV# M CTG JID AP EM "
                         "E-Seq# E-LDEV# LUN-WWN R/W\n";

struct Seam : ::testing::Test {
    sra_ctx_t cx;
    child_fake_t fake;
    sra_list_t<sra_dev_t> list{};
    void SetUp() override {
        setenv("KLIVM_ROOT", "/r", 1);
        unsetenv("KLIVMROOT");
        unsetenv("AKSRA_USE_NOREAD");
        suite_cmd_path();
        cx.loglevel = 0;
        cx.split = 0;
    }
    void TearDown() override {
        unsetenv("AKSRA_USE_NOREAD");
        free_devs(list);
    }
    // The devices of a list (the adapter keeps its own until it exits).
    static void free_devs(sra_list_t<sra_dev_t> &l) { sra_list_free(l); }
    sra_dev_t *dev(const char *key) {
        sra_dev_t *d = sra_append(list);
        snprintf(d->key, sizeof d->key, "%s", key);
        return d;
    }
    // The argument words of every start of prog, joined by blanks.
    std::vector<std::string> runs(const std::string &prog) const {
        std::vector<std::string> v;
        for (const child_call_t &c : fake.calls) {
            std::string base = c.argv[0].substr(c.argv[0].rfind('/') + 1);
            if (base != prog) continue;
            std::string t;
            for (size_t i = 1; i < c.argv.size(); i++) t += (i > 1 ? " " : "") + c.argv[i];
            v.push_back(t);
        }
        return v;
    }
};

// What failover makes of the takeover's exit code.
TEST_F(Seam, FailoverJudgesTheTakeoverExitCode) {
    struct Case {
        int rc;
        const char *fence;
        int32_t want;
    } cases[] = {
        {0, "NEVER", 0},        {1, "NEVER", 0},      {2, "DATA", 0},     {5, "ASYNC", 0},
        {225, "STATUS", 0},     {225, "NEVER", 0},    {225, "DATA", 225}, {3, "NEVER", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rc) + " " + c.fence);
        child_fake_t f;
        free_devs(list);
        dev("200");
        f.answer("vpshow", {0, 0, std::string(HEAD) + fwe("G", 200, "S-VOL", "PAIR", c.fence), ""});
        f.answer("klivtakeover", {0, c.rc, "", ""});
        failover_exe(cx, 64016, list, 60, 0);
        EXPECT_EQ(sra_devs(list)[0]->result, c.want);
    }
}

// A command I/O error stops the call: the later devices get no command.
TEST_F(Seam, FailoverStopsAfterACommandIoError) {
    dev("200");
    dev("201");
    fake.answer("vpshow", {0, 0, fwe("G", 200, "S-VOL", "PAIR", "NEVER"), ""});
    fake.answer("vpshow", {0, 0, fwe("G", 201, "S-VOL", "PAIR", "DATA"), ""});
    fake.answer("klivtakeover", {0, 237, "", ""});
    failover_exe(cx, 64016, list, 60, 0);
    auto d = sra_devs(list);
    EXPECT_EQ(sra_errcode(d[0]->result), 1237);
    EXPECT_EQ(sra_errcode(d[1]->result), 1266);
    EXPECT_EQ(runs("klivtakeover"), (std::vector<std::string>{"-IH -d 64016 200 0 -SS"}));
}

// A failing guard is no device's error: the takeovers run and judge the
// devices, and no later device is guarded.
TEST_F(Seam, FailingGuardEndsTheGuarding) {
    setenv("AKSRA_USE_NOREAD", "1", 1);
    dev("200");
    dev("201");
    fake.answer("vpshow", {0, 0, fwe("G", 200, "S-VOL", "PAIR", "NEVER"), ""});
    fake.answer("vpshow", {0, 0, fwe("G", 201, "S-VOL", "PAIR", "NEVER"), ""});
    fake.answer("arrguardset", {0, 234, "", ""});
    fake.answer("klivtakeover", {0, 5, "", ""});
    fake.answer("klivtakeover", {0, 3, "", ""});
    failover_exe(cx, 64016, list, 60, 0);
    auto d = sra_devs(list);
    EXPECT_EQ(d[0]->result, 0);
    EXPECT_EQ(d[1]->result, 3);   // the takeover's own outcome
    EXPECT_EQ(runs("arrguardset"), (std::vector<std::string>{"-IH -vg -d 64016 200 0"}));
    EXPECT_EQ(runs("klivtakeover").size(), 2u);
}

// One takeover per consistency group; the devices it covered report its outcome.
TEST_F(Seam, ConsistencyGroupActionCoversTheGroup) {
    for (int rc : {0, 242}) {
        SCOPED_TRACE(rc);
        child_fake_t f;
        free_devs(list);
        dev("204");
        dev("205");
        f.answer("vpshow", {0, 0, fwe("GA", 204, "S-VOL", "PAIR", "ASYNC", "3", "2"), ""});
        f.answer("vpshow", {0, 0, fwe("GA", 205, "S-VOL", "PAIR", "ASYNC", "3", "2"), ""});
        f.answer("klivtakeover", {0, rc, "", ""});
        failover_exe(cx, 64016, list, 90, 0);
        auto d = sra_devs(list);
        EXPECT_EQ(d[0]->result, rc);
        EXPECT_EQ(d[1]->result, rc);
        ASSERT_EQ(f.calls.back().argv.size(), 9u);
        std::string last;
        for (size_t i = 1; i < f.calls.back().argv.size(); i++) last += " " + f.calls.back().argv[i];
        EXPECT_EQ(last, " -IH -dg 64016 204 0 -SS -t 90");
    }
}

// Keys become arguments only when sound: no child for "-h".
TEST_F(Seam, UnsoundKeysRunNothing) {
    dev("-h");
    dev("65536");
    fake.answer("vpshow", {0, 0, fwe("G", 200, "S-VOL", "PAIR", "NEVER"), ""});
    checktestfailover(cx, 64016, list, -1);
    for (sra_dev_t *d : sra_devs(list)) EXPECT_EQ(sra_errcode(d->result), 1253);
    EXPECT_TRUE(fake.calls.empty());
    for (const char *k : {"0", "65535", "200"}) EXPECT_TRUE(sra_valid_dev_key(k)) << k;
    for (const char *k : {"", "-1", "+5", "65536", "1e3", "000001"}) EXPECT_FALSE(sra_valid_dev_key(k)) << k;
    EXPECT_TRUE(sra_valid_group_key("G"));
    EXPECT_FALSE(sra_valid_group_key("-g"));
    EXPECT_FALSE(sra_valid_group_key(""));
    EXPECT_FALSE(sra_valid_group_key(std::string(32, 'a').c_str()));
}

TEST(SraQmrk, OnlyTheWholeFormIsRead) {
    std::string m;
    long long n = -1;
    EXPECT_TRUE(sra_parse_qmrk("QMRK_0a00000010_16", &m, &n));
    EXPECT_EQ(m, "0a00000010");
    EXPECT_EQ(n, 16);
    EXPECT_TRUE(sra_parse_qmrk("QMRK_0A0000001F_2147483647", &m, &n));
    for (const char *bad : {"QMRK_0a0000", "QMRK_0a00000010_", "QMRK_0a00000010_2147483648", "QMRK_0a0000001g_1",
                            "QMRK_0a00000010-16", "QMRK_0a00000010_1x", "QMRK_0a00000010_12345678901", "XYZ_1"})
        EXPECT_FALSE(sra_parse_qmrk(bad, nullptr, nullptr)) << bad;
}

// The sync check of a group: the average with its remainder rule, and the
// Q-marker progress kept in 0..100.
TEST_F(Seam, SyncProgressOfAGroup) {
    auto cols = [](int ldev, const char *st, const char *fence, const char *pct) {
        return "G dev L - 0 64015 " + std::to_string(ldev) + " P-VOL " + st + " " + fence + " " + pct + " " +
               std::to_string(ldev + 100) + " -\n";
    };
    {
        child_fake_t f;
        free_devs(list);
        dev("100");
        dev("101");
        f.answer("vpshow", {0, 0, cols(100, "COPY", "NEVER", "1"), ""});
        f.answer("vpshow", {0, 0, cols(101, "COPY", "NEVER", "0"), ""});
        int prog = -1;
        char sid[SRA_TEXT] = "";
        EXPECT_EQ(qrysync_chk(cx, list, 64015, 0, &prog, sid, 1), 0);
        EXPECT_EQ(prog, 1);
        EXPECT_STREQ(sid, "COPY_1");
    }
    {
        // A displayed count above the stored one: no negative progress.
        child_fake_t f;
        free_devs(list);
        dev("104");
        f.answer("vpshow", {0, 0, cols(104, "PAIR", "ASYNC", "0"), ""});
        f.answer("vpsyncwait", {0, 0, "UnitID CTGID Q-Marker Status Q-Num QM-Cnt\n0 3 0a00000030 NOWAIT 0 40\n", ""});
        int prog = -1;
        char sid[SRA_TEXT] = "QMRK_0a00000010_16";
        EXPECT_EQ(qrysync_chk(cx, list, 64015, 0, &prog, sid, 0), 0);
        EXPECT_EQ(prog, 0);
        EXPECT_STREQ(sid, "QMRK_0a00000010_16");   // the stored ID is not cut
        EXPECT_STREQ(sra_devs(list)[0]->sync_id, "QMRK_0a00000010_16");
    }
}

// The request's own devices: one whose target is still copying keeps that
// refusal through the snapshot check and gets no command; the other is split.
TEST_F(Seam, TestFailoverOfDevicesSkipsARefusedTarget) {
    auto im = [](int ldev, int snap) {
        char w[40];
        snprintf(w, sizeof w, "60060e8012345600504012340000%04x", snap);
        return "L l L - 1 0 64016 " + std::to_string(ldev) + " P-VOL PAIR 64016 " + std::to_string(snap) +
               " - - S - - - " + w + " - -\n" + "L l R - 5 0 64016 " + std::to_string(snap) +
               " S-VOL PAIR - " + std::to_string(ldev) + " - - S - - - " + w + " - -\n";
    };
    dev("200");
    dev("201");
    fake.answer("vpshow", {0, 0, fwe("G", 200, "S-VOL", "COPY", "NEVER"), ""});
    fake.answer("vpshow", {0, 0, fwe("G", 201, "S-VOL", "PAIR", "NEVER"), ""});
    fake.answer("vpshow", {0, 0, im(200, 208), ""});
    fake.answer("vpshow", {0, 0, im(201, 209), ""});
    fake.answer("vpsplit", {0, 0, "", ""});
    testfailover_exe(cx, 64016, list, 0, "start", 0);
    auto d = sra_devs(list);
    EXPECT_EQ(sra_errcode(d[0]->result), 1260);
    EXPECT_EQ(d[1]->result, 0);
    EXPECT_EQ(d[1]->ldev, 209);
    EXPECT_EQ(runs("vpsplit"), (std::vector<std::string>{"-IM -l -d 64016 201 0"}));
}

// A test failover whose targets have no local copy: the snapshot display
// shows both sides simplex, so the targets themselves are split (direct
// mode), with the guard first; the group's response names their own LDEVs.
TEST_F(Seam, TestFailoverWithoutLocalCopyIsDirect) {
    setenv("AKSRA_USE_NOREAD", "1", 1);
    cx.split = 1;
    auto im = [](int ldev) {
        return "GA a L - 4 0 64016 " + std::to_string(ldev) + " SMPL - - - - - - - - - Unknown - -\n" +
               "GA a R - 4 0 64015 " + std::to_string(ldev - 100) + " SMPL - - - - - - - - - Unknown - -\n";
    };
    // The request of the response, holding the group.
    sra_req_t *req = sra_req_new();
    sra_group_t &g = *sra_append(req->groups);
    snprintf(g.key, sizeof g.key, "GA");
    fake.answer("vpshow", {0, 0, fwe("GA", 204, "S-VOL", "PAIR", "ASYNC", "3", "2") +
                                     fwe("GA", 205, "S-VOL", "PAIR", "ASYNC", "3", "2"), ""});   // the group
    fake.answer("vpshow", {0, 0, fwe("GA", 204, "S-VOL", "PAIR", "ASYNC", "3", "2"), ""});       // the MU
    fake.answer("vpshow", {0, 0, fwe("GA", 204, "S-VOL", "PAIR", "ASYNC", "3", "2"), ""});       // the targets
    fake.answer("vpshow", {0, 0, fwe("GA", 205, "S-VOL", "PAIR", "ASYNC", "3", "2"), ""});
    fake.answer("vpshow", {0, 0, im(204), ""});
    fake.answer("vpshow", {0, 0, im(205), ""});
    fake.answer("vpshow", {0, 0, fwe("GA", 204, "S-VOL", "PAIR", "ASYNC", "3", "2"), ""});
    fake.answer("vpshow", {0, 0, fwe("GA", 205, "S-VOL", "PAIR", "ASYNC", "3", "2"), ""});
    fake.answer("arrguardset", {0, 0, "", ""});
    fake.answer("vpsplit", {0, 0, "", ""});
    ASSERT_EQ(add_grp2rlun(cx, 64016, "GA", g.devices, 0), 0);
    EXPECT_EQ(testfailover_exe(cx, 64016, g.devices, 0, "start", 1), 0);
    EXPECT_EQ(runs("arrguardset"), (std::vector<std::string>{"-IH -vg -dg 64016 204 0"}));
    EXPECT_EQ(runs("vpsplit"), (std::vector<std::string>{"-IH -rw -dg 64016 204 0"}));

    // Its response.
    req->cmd = SRA_TEST_FAILOVER_START;
    snprintf(req->name, sizeof req->name, "testFailoverStart");
    char *buf = nullptr;
    size_t len = 0;
    cx.out = open_memstream(&buf, &len);
    put_target_results_xml(cx, req);
    fclose(cx.out);
    cx.out = stdout;
    std::string xml(buf, len);
    free(buf);
    const std::string body = xml.substr(xml.find("  <TestFailoverStartResults>"));
    EXPECT_EQ(body.substr(0, body.find("</Response>")),
              kTestFailoverStartGA);
    sra_req_free(req);
}

}  // namespace
