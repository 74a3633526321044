// aksra20's group and device operations end to end: checks, failover, test
// failover, synchronisation, reverse, restore and prepare, each through the
// real adapter, the suite's programs, two manager instances and arraysim
// (fixture AD). The commands an operation ran are read from the adapter's
// log at verbose level, which names every command line it starts.
#include "adsite.h"
#include "expected.h"

using namespace adsite;

namespace {

// The command lines of prog that the log says were started ("via '<line>'",
// "using '<line>'"), in order, without the program's path.
std::vector<std::string> runs_of(const Site &s, const std::string &log, const std::string &prog) {
    std::vector<std::string> v;
    // The lead is the opening quote, the program's path in the site's etc folder and a space. The
    // space ends the program's name, so a program whose name merely begins with prog does not
    // match.
    const std::string lead = "'" + s.etc(prog) + " ";
    for (size_t at = log.find(lead); at != std::string::npos; at = log.find(lead, at + 1)) {
        // The log quotes the same command line again when it reports the result, as in
        // "[failover_exe] : '...' has completed with RC=225". Counting just the quotes that follow
        // "via " or "using " gives one entry for one start. The tests on at keep the subtraction
        // from wrapping below zero.
        const bool started = (at >= 4 && log.compare(at - 4, 4, "via ") == 0) ||
                             (at >= 6 && log.compare(at - 6, 6, "using ") == 0);
        if (!started) continue;
        // The arguments run from behind the lead to the closing quote, redirections included,
        // which is why the expected lines below end in 1>/dev/null or 2>/dev/null. Without a
        // closing quote e is npos and the rest of the log is taken.
        size_t b = at + lead.size(), e = log.find('\'', b);
        v.push_back(log.substr(b, e - b));
    }
    return v;
}
// Those of them that hold what.
std::vector<std::string> runs_with(const Site &s, const std::string &log, const std::string &prog,
                                   const std::string &what) {
    std::vector<std::string> v;
    // A plain substring test that keeps the order of the starts. syncOnce uses it with -fwc to
    // pick the displays that read the copy progress out of the other vpshow runs.
    for (auto &r : runs_of(s, log, prog))
        if (has(r, what)) v.push_back(r);
    return v;
}
using Lines = std::vector<std::string>;

// The keys are attribute text put into the element as it stands, so one string can hold several
// attributes, and a caller escapes its own special characters. With item TargetGroup, key="G"
// isolationRequired="true" becomes one TargetGroup element with both attributes.
std::string groups(const std::string &list_tag, const std::string &item, const std::vector<std::string> &keys) {
    std::vector<std::string> items;
    for (auto &k : keys) items.push_back("<" + item + " " + k + "/>");
    return list(list_tag, items);
}
std::string target_groups(const std::vector<std::string> &attrs) { return groups("TargetGroups", "TargetGroup", attrs); }
std::string target_devices(const std::vector<std::string> &attrs) {
    return groups("TargetDevices", "TargetDevice", attrs);
}

// The last byte is the LDEV number in hex: C8 is 200 and C9 is 201. The snapshot volumes further
// down follow the same rule, with D0 for 208 and D1 for 209, and so does the cd that ends the
// names logged for 205.
const char *const WWN_C8 = "60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:C8";
const char *const WWN_C9 = "60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:C9";

// A site of its own for each test that changes pair states.
struct OpsFresh : ::testing::Test {
    // GoogleTest builds a new fixture object for each test, so this member starts a new simulator
    // and both manager instances every time. That costs a start per test, and in return a test may
    // leave the pairs in whatever state it likes.
    Site s;
};

// A site shared by the tests that leave the pairs as they found them.
class Ops : public ::testing::Test {
  protected:
    // Built when the suite's first test is about to run, and held by pointer so that nothing
    // starts during static initialisation or when a filter leaves the suite out. A test here that
    // changes a pair has to set it back itself, or the tests after it see the change.
    static void SetUpTestSuite() { site_ = new Site(); }
    static void TearDownTestSuite() {
        // Deleted here and not left to the end of the process, so that the site is taken down
        // while the test program is still running normally.
        delete site_;
        site_ = nullptr;
    }
    Site &s() { return *site_; }
    static Site *site_;
};
Site *Ops::site_ = nullptr;

// runs_of finds nothing without this argument, so a check that a program was not started proves
// something only when the request was sent with it. Error lines, in contrast, show at the default
// level too.
const std::vector<std::string> VERBOSE{"loglvl=verbose"};

}  // namespace

// ---- failover ----------------------------------------------------------------------------

TEST_F(OpsFresh, FailoverOfGroupsTakesOverTheirTargets) {
    // x receives the result of the adapter's process, whose standard error is its log. The
    // response itself comes back through ask, read from the output file, and body checks its frame
    // before the text is compared.
    Result x;
    std::string b = body(s.ask(on_targets("failover", target_groups({"key=\"G\""})), VERBOSE, {}, &x));
    // 200: one takeover, 225 under fence NEVER counts as done; 201 is of the
    // stretched kind and isolation was not asked for: no command.
    EXPECT_EQ(runs_of(s, x.err, "klivtakeover"), (Lines{"-IH -d 64016 200 0 -SS 1>/dev/null"})) << x.err;
    // A takeover that ends with 225 is not an error by itself: the adapter weighs the status
    // against the pair's fence level. The log line has to name that condition, since it is the
    // reason why the response below holds no Error element.
    EXPECT_TRUE(has(x.err, "[failover_exe] : '" + s.etc("klivtakeover") +
                               " -IH -d 64016 200 0 -SS 1>/dev/null' has completed with RC=225 under condition "
                               "Fence=NEVER."))
        << x.err;
    // prepareFailover on the sources is the step that swaps the stretched pair, as the last of the
    // pair tests below shows. The failover therefore counts on 201 having been turned already and
    // leaves it alone.
    EXPECT_TRUE(has(x.err, "[failover] : Complete : Replication target [ lunkey=201, dev_group=G ] has been skipped "
                           "as NO-OP because of expecting that they have already swapped by prepareFailover on "
                           "array [ 64016 ]."))
        << x.err;
    // The skipped 201 is answered just like 200, as read-write and with its own identity, so the
    // caller cannot tell from the response which volume needed a command. The whole body is
    // compared, recovery time included, so it holds only while that time is the same on every run.
    EXPECT_EQ(b, std::string("  <FailoverResults>\n"
                             "    <TargetGroups>\n"
                             "      <TargetGroup key=\"G\" id=\"G\" state=\"read-write\">\n"
                             "        <RecoveryPoint id=\"latest\">\n"
                             "          <Name>G</Name>\n"
                             "          <Time>2010-07-10T02:10:00.0</Time>\n"
                             "        </RecoveryPoint>\n"
                             "        <TargetDevices>\n"
                             "          <TargetDevice key=\"200\" id=\"200\" state=\"read-write\">\n"
                             "            <Identity>\n"
                             "              <Wwn>") +
                     WWN_C8 +
                     "</Wwn>\n"
                     "            </Identity>\n"
                     "          </TargetDevice>\n"
                     "          <TargetDevice key=\"201\" id=\"201\" state=\"read-write\">\n"
                     "            <Identity>\n"
                     "              <Wwn>" +
                     WWN_C9 +
                     "</Wwn>\n"
                     "            </Identity>\n"
                     "          </TargetDevice>\n"
                     "        </TargetDevices>\n"
                     "      </TargetGroup>\n"
                     "    </TargetGroups>\n"
                     "  </FailoverResults>\n");

    // With isolation required the stretched 201 is taken over too.
    ASSERT_EQ(s.ctl("pair set 64015 100 status=pair").status, 0);
    // The control line before this puts source 100, the other half of target 200, back to PAIR.
    // The first takeover changed that pair, and this request has to start from the state that the
    // first one found.
    b = body(s.ask(on_targets("failover", target_groups({"key=\"G\" isolationRequired=\"true\""})), VERBOSE, {}, &x));
    EXPECT_EQ(runs_of(s, x.err, "klivtakeover"),
              (Lines{"-IH -d 64016 200 0 -SS 1>/dev/null", "-IH -d 64016 201 0 -SS 1>/dev/null"}))
        << x.err;
    EXPECT_TRUE(has(b, "<TargetGroup key=\"G\" id=\"G\" state=\"read-write\">\n        <RecoveryPoint")) << b;

    // GA: one takeover for its consistency group; a2 goes along with it.
    b = body(s.ask(on_targets("failover", target_groups({"key=\"GA\""})), VERBOSE, {}, &x));
    // With -dg the volume 204 stands for its whole consistency group, so one command covers a1 and
    // a2. The 60 after -t is what the takeover gets when the adapter has no timeout argument; the
    // last request of this test gives one and sees 90 in its place.
    EXPECT_EQ(runs_of(s, x.err, "klivtakeover"), (Lines{"-IH -dg 64016 204 0 -SS -t 60 1>/dev/null"})) << x.err;
    // Status 5 is logged without a condition, unlike the 225 above, and it too counts as done: the
    // check for Error at the end of this step would fail otherwise.
    EXPECT_TRUE(has(x.err, "-SS -t 60 1>/dev/null' has completed with RC=5.")) << x.err;
    // The second volume of the group still gets its own log line, which states the pair as it was
    // displayed before the takeover. The number 205 is the cd at the end of the volume's name.
    EXPECT_TRUE(has(x.err, "[failover] : Replication Volume [ Replica_Lunwwn=60060e801234560050401234000000cd ] will "
                           "being suspended and exposed automatically as CT Group on 'Replica LDEV=205, VOLST=S-VOL, "
                           "STAT=PAIR, Fence=ASYNC, CTGID=3'."))
        << x.err;
    // No command line names 205, so its entry shows that the response is made from the members of
    // the group and not from the commands that ran.
    EXPECT_TRUE(has(b, "          <TargetDevice key=\"205\" id=\"205\" state=\"read-write\">\n")) << b;
    EXPECT_FALSE(has(b, "Error")) << b;

    // timeout=90 reaches the takeover; AKSRA_USE_NOREAD guards first.
    for (const char *p : {"104", "105"}) ASSERT_EQ(s.ctl(std::string("pair set 64015 ") + p + " status=pair").status, 0);
    // Both sources of GA were set back to PAIR first, since the takeover above changed the two
    // pairs together. The arguments are written out here because timeout joins them;
    // loglvl=verbose must stay among them, or the command lines checked next are not in the log.
    b = body(s.ask(on_targets("failover", target_groups({"key=\"GA\""})), {"loglvl=verbose", "timeout=90"},
                   {{"AKSRA_USE_NOREAD", "1"}}, &x));
    EXPECT_EQ(runs_of(s, x.err, "arrguardset"), (Lines{"-IH -vg -dg 64016 204 0 1>/dev/null"})) << x.err;
    EXPECT_EQ(runs_of(s, x.err, "klivtakeover"), (Lines{"-IH -dg 64016 204 0 -SS -t 90 1>/dev/null"})) << x.err;
    // The guard has to be in place before the takeover opens the volumes. A guard line that is
    // missing fails here as well, because find then gives npos, which is greater than any
    // position.
    EXPECT_LT(x.err.find("via '" + s.etc("arrguardset")), x.err.find("via '" + s.etc("klivtakeover"))) << x.err;
    EXPECT_FALSE(has(b, "Error")) << b;
}

// A read guard that fails is no volume's error: the takeovers run and report
// success, the failure is an error line naming the volume and its status, and
// no later volume of the request is guarded.
TEST_F(OpsFresh, FailedReadGuardIsLoggedAndNotGuardedAgain) {
    // The fault sits in the simulator, so arrguardset itself runs and fails for real.
    // isolationRequired in the request makes 201 a volume that is taken over too; without it 201
    // would be skipped, and the test could not show that the second guard is left out.
    ASSERT_EQ(s.ctl("fault check serial=64016 op=203").status, 0);   // no guard data is written on 64016
    Result x;
    std::string b = body(s.ask(on_targets("failover", target_groups({"key=\"G\" isolationRequired=\"true\""})), {},
                               {{"AKSRA_USE_NOREAD", "1"}}, &x));
    EXPECT_FALSE(has(b, "Error")) << b;
    EXPECT_TRUE(has(b, "<TargetGroup key=\"G\" id=\"G\" state=\"read-write\">")) << b;
    // The text stops behind "RC=" so that the test asks for a status to be reported without fixing
    // which one it is.
    const std::string guard = "[failover_exe] : read guard of [ lunkey=200, dev_group=G ] via '" + s.etc("arrguardset") +
                              " -IH -vg -d 64016 200 0 1>/dev/null' failed with RC=";
    EXPECT_TRUE(has(x.err, guard)) << x.err;   // at the default level, error
    EXPECT_FALSE(has(x.err, "lunkey=201, dev_group=G ] via")) << x.err;
    // The simulator's own log is the second witness: the fault was hit once. A guard that was
    // tried for 201 and not logged by the adapter would show here as a second entry.
    EXPECT_EQ(s.in.sim().log("fault=check").size(), 1u);
    // Both targets taken over: suspended and exposed.
    for (const char *ldev : {"200", "201"}) {
        // The state is read back from the managers with vpshow, apart from the adapter's answer.
        // Both targets must be suspended S-VOLs, which shows that the failed guard did not keep
        // either takeover from being carried out.
        Result v = s.in.display("vpshow", {"-IH", "-d", "64016", ldev, "0", "-l"}, 1);
        EXPECT_TRUE(has(v.out, std::string(ldev) + ".S-VOL SSUS ")) << v.out << v.err;
    }
}

// ---- checkFailover ---------------------------------------------------------------------

TEST_F(Ops, CheckFailoverRefusesCopyingTargetsBadIdsAndKeys) {
    Result x;
    std::string b = body(s().ask(on_targets("checkFailover", target_devices({"key=\"200\"", "key=\"201\""})), VERBOSE,
                                 {}, &x));
    // A check answers with a bare Success for each device. State, identity and recovery point
    // belong to the failover's answer and must not appear here.
    EXPECT_EQ(b, "  <CheckFailoverResults>\n    <TargetDevices>\n"
                 "      <TargetDevice key=\"200\">\n        <Success />\n      </TargetDevice>\n"
                 "      <TargetDevice key=\"201\">\n        <Success />\n      </TargetDevice>\n"
                 "    </TargetDevices>\n  </CheckFailoverResults>\n")
        << x.err;
    // No action: a check starts displays alone.
    EXPECT_TRUE(runs_of(s(), x.err, "klivtakeover").empty());

    // An S-VOL still copying: 1260.
    ASSERT_EQ(s().ctl("pair set 64015 100 status=copy").status, 0);
    b = body(s().ask(on_targets("checkFailover", target_devices({"key=\"200\""})), VERBOSE, {}, &x));
    // The pair is set back right after the request and before the answer is looked at, because the
    // site is shared and the later tests count on finding PAIR. The copying source 100 is the
    // other half of target 200.
    ASSERT_EQ(s().ctl("pair set 64015 100 status=pair").status, 0);
    EXPECT_EQ(b, "  <CheckFailoverResults>\n    <TargetDevices>\n      <TargetDevice key=\"200\">\n"
                 "        <Error code=\"1260\"/>\n      </TargetDevice>\n    </TargetDevices>\n"
                 "  </CheckFailoverResults>\n")
        << x.err;
    // This line shows what the adapter read out of the display. A wrong column would turn up here
    // as a wrong group, role, status or fence level, where the response alone would show nothing
    // but an error code.
    EXPECT_TRUE(has(x.err, "[failover_chk] : '" + s().etc("vpshow") +
                               " -IH -d 64016 200 0 -CLI -l -fwe 2>/dev/null' -> GRP = G, P/S = S-VOL, Status = COPY, "
                               "Fence = NEVER."))
        << x.err;

    // A negative ArrayId: the whole response is 1272, nothing runs.
    Request r = on_targets("checkFailover", target_devices({"key=\"200\""}));
    // The array's number follows -d on the vpshow command line, in the place of 64016, so a value
    // with a leading dash must be stopped before a command is built. The error then stands alone
    // in the body, with no results element around it.
    r.array_id = "-5";
    b = body(s().ask(r, VERBOSE, {}, &x));
    EXPECT_EQ(b, error_body(1272));
    EXPECT_TRUE(has(x.err, "[fov_group_exe] : invalid arrayId (-5).")) << x.err;
    // Looking for the bare path is stricter than runs_of: the program must not be mentioned in any
    // log line, started or not.
    EXPECT_FALSE(has(x.err, s().etc("vpshow"))) << x.err;

    // Keys that would be options or no LDEV: 1253, no program started with them.
    b = body(s().ask(on_targets("checkFailover", target_devices({"key=\"-h\"", "key=\"65536\"", "key=\"200\""})),
                     VERBOSE, {}, &x));
    // 65536 is one more than 16 bits can hold, so it is no LDEV number, although it is made of
    // digits. A refused key costs its own entry only: 200 in the same request is still displayed
    // and succeeds, and the answers keep the order of the request.
    EXPECT_EQ(b, "  <CheckFailoverResults>\n    <TargetDevices>\n"
                 "      <TargetDevice key=\"-h\">\n        <Error code=\"1253\"/>\n      </TargetDevice>\n"
                 "      <TargetDevice key=\"65536\">\n        <Error code=\"1253\"/>\n      </TargetDevice>\n"
                 "      <TargetDevice key=\"200\">\n        <Success />\n      </TargetDevice>\n"
                 "    </TargetDevices>\n  </CheckFailoverResults>\n")
        << x.err;
    EXPECT_EQ(runs_of(s(), x.err, "vpshow"), (Lines{"-IH -d 64016 200 0 -CLI -l -fwe 2>/dev/null"})) << x.err;
    // A group key that would be an option: the group's 1253.
    b = body(s().ask(on_targets("checkFailover", target_groups({"key=\"-h\""})), VERBOSE, {}, &x));
    EXPECT_EQ(b, "  <CheckFailoverResults>\n    <TargetGroups>\n      <TargetGroup key=\"-h\">\n"
                 "        <Error code=\"1253\"/>\n      </TargetGroup>\n    </TargetGroups>\n"
                 "  </CheckFailoverResults>\n");
    EXPECT_FALSE(has(x.err, s().etc("vpshow"))) << x.err;
    // A group of no such name: vpshow's 239.
    b = body(s().ask(on_targets("checkFailover", target_groups({"key=\"NOPE\""}))));
    // The code is the program's exit status plus 1000: 239 becomes 1239. The name itself is well
    // formed, so unlike -h it gets as far as a display, and it is the display that fails.
    EXPECT_TRUE(has(b, "<TargetGroup key=\"NOPE\">\n        <Error code=\"1239\"/>")) << b;
}

// A group or device asked for again (the same key, sync ID and isolation)
// is looked at once: the response answers every entry as it answered the
// first, and the programs run as for a request that names each once.
TEST_F(Ops, AnEntryAskedForAgainIsLookedAtOnce) {
    Result once, again;
    // This response, in which every entry is named once, is the source of the expected text. The
    // test compares the adapter with itself and so does not depend on the details of an entry.
    const std::string single =
        body(s().ask(on_targets("checkFailover", target_groups({"key=\"G\""}) +
                                                     target_devices({"key=\"200\"", "key=\"201\""})),
                     VERBOSE, {}, &once));
    // The repeats come both side by side (G three times) and apart (200, 201, 200), so comparing
    // an entry with just the one before it would not be enough to pass.
    const std::string repeated = body(s().ask(
        on_targets("checkFailover", target_groups({"key=\"G\"", "key=\"G\"", "key=\"G\""}) +
                                        target_devices({"key=\"200\"", "key=\"201\"", "key=\"200\""})),
        VERBOSE, {}, &again));
    // One element's lines of the single response, by its start.
    auto block = [&](const std::string &start, const std::string &end) {
        const size_t b = single.find(start);
        const size_t e = single.find(end, b);
        // When start is not found, b is npos, the search for end finds nothing either, and the
        // block is empty. The assertion on Success below catches that before empty blocks are put
        // together into an expected text.
        return b == std::string::npos || e == std::string::npos ? std::string() : single.substr(b, e + end.size() - b);
    };
    const std::string g = block("      <TargetGroup key=\"G\"", "      </TargetGroup>\n");
    const std::string d200 = block("      <TargetDevice key=\"200\"", "      </TargetDevice>\n");
    const std::string d201 = block("      <TargetDevice key=\"201\"", "      </TargetDevice>\n");
    ASSERT_TRUE(has(g, "<Success />") && has(d200, "<Success />") && has(d201, "<Success />")) << single << once.err;
    // The entries are answered in the order and number of the request, with the second 200 behind
    // 201 and not merged into the first.
    EXPECT_EQ(repeated, "  <CheckFailoverResults>\n    <TargetGroups>\n" + g + g + g +
                            "    </TargetGroups>\n    <TargetDevices>\n" + d200 + d201 + d200 +
                            "    </TargetDevices>\n  </CheckFailoverResults>\n")
        << again.err;
    // The two lists must agree in content and order, so a repeated entry adds no display and does
    // not move the others.
    EXPECT_EQ(runs_of(s(), again.err, "vpshow"), runs_of(s(), once.err, "vpshow")) << again.err;
}

// A display that finds no answer: 1237 for the device, 1266 for the next one
// without a display of its own. The managers' command time-out passes on the
// simulator's clock (a driven site).
TEST(OpsFault, CheckFailoverAfterACommandIoError) {
    // The time-out is given in tens of milliseconds, so "50" is 500 ms, which is also one step of
    // the driven clock (kStepMs). With the default of "3000" a command would have 30 seconds to
    // run out instead.
    Site s(false, true, "50", true);
    // The fault is set after the constructor has started both managers, so it meets the adapter's
    // display and not their start.
    ASSERT_EQ(s.ctl("fault noanswer serial=64016 op=32").status, 0);
    Result x;
    std::string b = body(s.ask(on_targets("checkFailover", target_devices({"key=\"200\"", "key=\"201\""})),
                               VERBOSE, {}, &x));
    EXPECT_EQ(b, "  <CheckFailoverResults>\n    <TargetDevices>\n"
                 "      <TargetDevice key=\"200\">\n        <Error code=\"1237\"/>\n      </TargetDevice>\n"
                 "      <TargetDevice key=\"201\">\n        <Error code=\"1266\"/>\n      </TargetDevice>\n"
                 "    </TargetDevices>\n  </CheckFailoverResults>\n")
        << x.err;
    EXPECT_EQ(runs_of(s, x.err, "vpshow"), (Lines{"-IH -d 64016 200 0 -CLI -l -fwe 2>/dev/null"})) << x.err;
}

// ---- syncOnce and querySyncStatus ---------------------------------------------------------

TEST_F(Ops, SyncOnceOfACopyingGroupAndOfAnAsynchronousOne) {
    Result x;
    // Control lines take hex as well, and 0x64 is source 100. Its pair copies at 40 percent while
    // 101 stays in PAIR. The state is set back straight after the request, since the site is
    // shared.
    ASSERT_EQ(s().ctl("pair set 64015 0x64 status=copy rate=40").status, 0);
    std::string b = body(s().ask(on_sources("syncOnce", target_groups({"key=\"G\""})), VERBOSE, {}, &x));
    ASSERT_EQ(s().ctl("pair set 64015 0x64 status=pair").status, 0);
    // The group gets one figure for its two pairs: 70 is the mean of 40 for the copying pair and
    // 100 for the finished one. The same figure is part of the sync ID.
    EXPECT_EQ(b, "  <SyncOnceResults>\n    <TargetGroups>\n      <TargetGroup key=\"G\">\n"
                 "        <DeviceSync id=\"COPY_70\" status=\"inProgress\">\n"
                 "          <Progress>70</Progress>\n"
                 "          <RemainingTimeEstimate>100</RemainingTimeEstimate>\n"
                 "        </DeviceSync>\n      </TargetGroup>\n    </TargetGroups>\n  </SyncOnceResults>\n")
        << x.err;
    // Each source of the group has a display of its own for the progress, and the filter on -fwc
    // leaves out whatever other displays the operation runs.
    EXPECT_EQ(runs_with(s(), x.err, "vpshow", "-fwc"),
              (Lines{"-IH -d 64015 100 0 -CLI -l -fwc 2>/dev/null", "-IH -d 64015 101 0 -CLI -l -fwc 2>/dev/null"}))
        << x.err;
    // G is not an asynchronous group, its fence level being NEVER, so its progress comes from the
    // displays and no marker is asked for.
    EXPECT_FALSE(has(x.err, "vpsyncwait")) << x.err;

    // The asynchronous consistency group: marked through vpsyncwait.
    b = body(s().ask(on_sources("syncOnce", groups("ConsistencyGroups", "ConsistencyGroup", {"id=\"GA\""})), VERBOSE,
                     {}, &x));
    EXPECT_EQ(runs_of(s(), x.err, "vpsyncwait"), (Lines{"-IH -g GA -nowait -fq 2>/dev/null"})) << x.err;
    // The sync ID carries what a later querySyncStatus needs: the marker 0a00000020 and the 16
    // entries that were outstanding when it was taken. As 16 of 16 are still to go, the progress
    // starts at 0.
    EXPECT_EQ(b, "  <SyncOnceResults>\n    <ConsistencyGroups>\n      <ConsistencyGroup id=\"GA\">\n"
                 "        <DeviceSync id=\"QMRK_0a00000020_16\" status=\"inProgress\">\n"
                 "          <Progress>0</Progress>\n"
                 "          <RemainingTimeEstimate>100</RemainingTimeEstimate>\n"
                 "        </DeviceSync>\n      </ConsistencyGroup>\n    </ConsistencyGroups>\n  </SyncOnceResults>\n")
        << x.err;

    // Source devices on their own: each its own sync ID, no Q-marker.
    b = body(s().ask(on_sources("syncOnce", groups("SourceDevices", "SourceDevice", {"id=\"100\"", "id=\"104\""})),
                     VERBOSE, {}, &x));
    // Even a pair that is in PAIR is answered as inProgress, with 99 and not 100. The word
    // complete is left to querySyncStatus, which the next test gets for an ID with this prefix.
    EXPECT_TRUE(has(b, "      <SourceDevice id=\"100\">\n        <DeviceSync id=\"PAIR_100\" status=\"inProgress\">\n"
                       "          <Progress>99</Progress>\n"))
        << b;
    // 104 belongs to the asynchronous group GA, yet asked for as a device it gets the PAIR_ form
    // of ID. Just the prefix is compared here, so the rest of the ID is left open.
    EXPECT_TRUE(has(b, "      <SourceDevice id=\"104\">\n        <DeviceSync id=\"PAIR_")) << b;
    EXPECT_FALSE(has(x.err, "vpsyncwait")) << x.err;
}

TEST_F(Ops, QuerySyncStatusFollowsTheQMarker) {
    // The sync ID goes into the attribute as it is, which lets the cases below send broken ones.
    // The request is made on the sources, where syncOnce hands these IDs out.
    auto ask = [&](const std::string &sync_id, Result *x) {
        return body(s().ask(on_sources("querySyncStatus", groups("ConsistencyGroups", "ConsistencyGroup",
                                                                  {"id=\"GA\" syncId=\"" + sync_id + "\""})),
                            VERBOSE, {}, x));
    };
    const std::string head = "  <QuerySyncStatusResults>\n    <ConsistencyGroups>\n      <ConsistencyGroup id=\"GA\">\n";
    const std::string tail = "      </ConsistencyGroup>\n    </ConsistencyGroups>\n  </QuerySyncStatusResults>\n";
    Result x;
    // The earlier marker has been reached: complete.
    std::string b = ask("QMRK_0a00000010_16", &x);
    // The marker is cut out of the ID and given to vpsyncwait with -m; the count behind the last
    // underscore stays with the adapter and does not reach the command line.
    EXPECT_EQ(runs_of(s(), x.err, "vpsyncwait"), (Lines{"-IH -g GA -nowait -fq -m 0a00000010 2>/dev/null"})) << x.err;
    // A finished synchronisation has neither Progress nor RemainingTimeEstimate inside its
    // element, in contrast to the one in progress below.
    EXPECT_EQ(b, head + "        <DeviceSync id=\"QMRK_0a00000010_16\" status=\"complete\">\n"
                        "        </DeviceSync>\n" + tail)
        << x.err;
    // The current marker: 16 entries still to go.
    b = ask("QMRK_0a00000020_16", &x);
    EXPECT_EQ(b, head + "        <DeviceSync id=\"QMRK_0a00000020_16\" status=\"inProgress\">\n"
                        "          <Progress>0</Progress>\n"
                        "          <RemainingTimeEstimate>100</RemainingTimeEstimate>\n"
                        "        </DeviceSync>\n" + tail)
        << x.err;
    // No known prefix, or a Q-marker cut short: 1272 and no vpsyncwait.
    for (const char *bad : {"XYZ_1", "QMRK_0a0000", "QMRK_0a00000020_99999999999", "QMRK_0a0000002g_1"}) {
        // In order: a prefix that is not known, a marker of six digits where ten are due and no
        // count behind it, a count of eleven digits that is too large for 32 bits, and a marker of
        // the right length whose last digit is no hex digit.
        b = ask(bad, &x);
        // The error stands inside the group's own element, so a bad sync ID spoils that entry and
        // not the whole response, unlike a bad ArrayId.
        EXPECT_EQ(b, head + "        <Error code=\"1272\"/>\n" + tail) << bad << x.err;
        EXPECT_FALSE(has(x.err, "vpsyncwait")) << bad << x.err;
        EXPECT_TRUE(has(x.err, std::string("[qrysync_chk] : Invalid SyncID(") + bad + ") in XML.")) << x.err;
    }
    // A device sync ID is echoed whole, escaped.
    b = body(s().ask(on_sources("querySyncStatus", groups("SourceDevices", "SourceDevice",
                                                          {"id=\"100\" syncId=\"PAIR_100&amp;x\""}))));
    // The request holds &amp;, which the adapter reads as a bare ampersand. It has to escape it
    // again when it writes the ID back, or the response would not be well formed and body would
    // report it.
    EXPECT_TRUE(has(b, "<DeviceSync id=\"PAIR_100&amp;x\" status=\"complete\">")) << b;
}

// ---- testFailoverStart and testFailoverStop -----------------------------------------------

TEST_F(OpsFresh, TestFailoverSplitsAndResyncsTheLocalCopies) {
    Result x;
    std::string b = body(s.ask(on_targets("testFailoverStart", target_groups({"key=\"G\""})), VERBOSE, {}, &x));
    // 200's copy is of the snapshot type (S), 201's is not: quick mode.
    EXPECT_EQ(runs_of(s, x.err, "vpsplit"),
              (Lines{"-IM -l -d 64016 200 0 1>/dev/null", "-IM -l -fq quick -d 64016 201 0 1>/dev/null"}))
        << x.err;
    // The identities are those of the local copies and not of the replication targets: D0 and D1
    // are volumes 208 and 209, while 200 and 201 appear just as the keys. The outer Snapshot is
    // named L after the copies' group, and the recovery point is named G after the group that was
    // asked for.
    EXPECT_EQ(b, "  <TestFailoverStartResults>\n"
                 "    <TargetGroups>\n"
                 "      <TargetGroup key=\"G\">\n"
                 "        <Snapshot id=\"L\">\n"
                 "          <RecoveryPoint id=\"latest\">\n"
                 "            <Name>G</Name>\n"
                 "            <Time>2010-07-10T02:10:00.0</Time>\n"
                 "          </RecoveryPoint>\n"
                 "          <TargetDevices>\n"
                 "            <TargetDevice key=\"200\">\n"
                 "              <Snapshot id=\"208\">\n"
                 "                <Identity>\n"
                 "                  <Wwn>60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:D0</Wwn>\n"
                 "                </Identity>\n"
                 "              </Snapshot>\n"
                 "            </TargetDevice>\n"
                 "            <TargetDevice key=\"201\">\n"
                 "              <Snapshot id=\"209\">\n"
                 "                <Identity>\n"
                 "                  <Wwn>60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:D1</Wwn>\n"
                 "                </Identity>\n"
                 "              </Snapshot>\n"
                 "            </TargetDevice>\n"
                 "          </TargetDevices>\n"
                 "        </Snapshot>\n"
                 "      </TargetGroup>\n"
                 "    </TargetGroups>\n"
                 "  </TestFailoverStartResults>\n")
        << x.err;
    // A second start finds the copies split: the snapshot pair must be in PAIR.
    b = body(s.ask(on_targets("testFailoverStart", target_groups({"key=\"G\""}))));
    EXPECT_TRUE(has(b, "<TargetGroup key=\"G\">\n        <Error code=\"1260\"/>")) << b;

    b = body(s.ask(on_targets("testFailoverStop", target_groups({"key=\"G\""})), VERBOSE, {}, &x));
    // The stop goes over the same two copies in the same order and makes the same choice of quick
    // mode as the start did. With -IM the commands act on the local copies; no resync of the
    // remote pairs is in the list.
    EXPECT_EQ(runs_of(s, x.err, "vpresync"),
              (Lines{"-IM -l -d 64016 200 0 1>/dev/null", "-IM -l -fq quick -d 64016 201 0 1>/dev/null"}))
        << x.err;
    EXPECT_EQ(b, "  <TestFailoverStopResults>\n    <TargetGroups>\n      <TargetGroup key=\"G\">\n"
                 "        <Success />\n      </TargetGroup>\n    </TargetGroups>\n  </TestFailoverStopResults>\n")
        << x.err;

    // checkTestFailoverStart: the copies are back in PAIR.
    b = body(s.ask(on_targets("checkTestFailoverStart", target_groups({"key=\"G\""})), VERBOSE, {}, &x));
    EXPECT_TRUE(has(b, "<TargetGroup key=\"G\">\n        <Success />")) << b << x.err;
    // The check follows the targets down to their local copies: its last display is the -IM one of
    // 201. A check that looked at the remote pairs alone would answer Success even with the copies
    // still split.
    EXPECT_EQ(runs_of(s, x.err, "vpshow").back(), "-IM -d 64016 201 0 -CLI -fwe 2>/dev/null") << x.err;

    // A device of its own: its Snapshot with the recovery point inside.
    b = body(s.ask(on_targets("testFailoverStart", target_devices({"key=\"200\""}))));
    // Without a group there is no outer Snapshot and no list of devices. The recovery point moves
    // inside the device's own Snapshot, behind the identity, and takes the device's key, 200, as
    // its name.
    EXPECT_EQ(b, "  <TestFailoverStartResults>\n    <TargetDevices>\n      <TargetDevice key=\"200\">\n"
                 "        <Snapshot id=\"208\">\n          <Identity>\n"
                 "            <Wwn>60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:D0</Wwn>\n"
                 "          </Identity>\n          <RecoveryPoint id=\"latest\">\n            <Name>200</Name>\n"
                 "            <Time>2010-07-10T02:10:00.0</Time>\n          </RecoveryPoint>\n"
                 "        </Snapshot>\n      </TargetDevice>\n    </TargetDevices>\n  </TestFailoverStartResults>\n");
}

// GA has no local copy: under split replication its targets are split
// read/write themselves.
TEST_F(OpsFresh, TestFailoverWithoutALocalCopyIsDirect) {
    Result x;
    // Without SplitReplication: no local copy is an error.
    std::string b = body(s.ask(on_targets("testFailoverStart", target_groups({"key=\"GA\""})), VERBOSE, {}, &x));
    // The missing local copy is answered with the same 1239 as a group name that does not exist,
    // and the empty list of splits checked next shows that the targets were left as they were.
    EXPECT_EQ(b, "  <TestFailoverStartResults>\n    <TargetGroups>\n      <TargetGroup key=\"GA\">\n"
                 "        <Error code=\"1239\"/>\n      </TargetGroup>\n    </TargetGroups>\n"
                 "  </TestFailoverStartResults>\n")
        << x.err;
    EXPECT_TRUE(runs_of(s, x.err, "vpsplit").empty()) << x.err;
    // The check has to foretell what the start would say, so it refuses with the same code while
    // SplitReplication is not set.
    b = body(s.ask(on_targets("checkTestFailoverStart", target_groups({"key=\"GA\""}))));
    EXPECT_TRUE(has(b, "<Error code=\"1239\"/>")) << b;

    // Two separate switches: SplitReplication lets the targets themselves be split when they have
    // no local copy, and AKSRA_USE_NOREAD adds the guard commands. Both are passed again to the
    // start and the stop, since each request is a new adapter process.
    const Env split{{"SplitReplication", "true"}, {"AKSRA_USE_NOREAD", "1"}};
    b = body(s.ask(on_targets("checkTestFailoverStart", target_groups({"key=\"GA\""})), VERBOSE, split, &x));
    EXPECT_TRUE(has(b, "<TargetGroup key=\"GA\">\n        <Success />")) << b << x.err;
    EXPECT_TRUE(has(x.err, "[checktestfailover] : Replication target Volume is being re-assigned because of that LREP "
                           "has not being installed."))
        << x.err;

    b = body(s.ask(on_targets("testFailoverStart", target_groups({"key=\"GA\""})), VERBOSE, split, &x));
    // As in the failover, one -dg command on 204 serves the whole consistency group. The commands
    // use -IH and not -IM because the remote pair takes the place of the local copy here.
    EXPECT_EQ(runs_of(s, x.err, "arrguardset"), (Lines{"-IH -vg -dg 64016 204 0 1>/dev/null"})) << x.err;
    EXPECT_EQ(runs_of(s, x.err, "vpsplit"), (Lines{"-IH -rw -dg 64016 204 0 1>/dev/null"})) << x.err;
    // The guard must come first, as the split makes the targets read/write at once.
    EXPECT_LT(x.err.find("via '" + s.etc("arrguardset")), x.err.find("via '" + s.etc("vpsplit"))) << x.err;
    // 205 gets no split of its own, and its log line says that it goes along with the group. The
    // copy mode is shown as a dash because the volume is an S-VOL of the remote pair and not a
    // local copy.
    EXPECT_TRUE(has(x.err, "[testfailover] : SnapShot Volume [ SnapShot_Lunwwn=60060e801234560050401234000000cd ] "
                           "will being split and exposed automatically as CT Group on 'SnapShot LDEV=205, "
                           "VOLST=S-VOL, STAT=PAIR, COPYMD=-'."))
        << x.err;
    EXPECT_EQ(b, kTestFailoverStartGA)
        << x.err;

    b = body(s.ask(on_targets("testFailoverStop", target_groups({"key=\"GA\""})), VERBOSE, split, &x));
    // The stop runs arrguardset too, this time with rdb behind -vg, so the two guard commands of a
    // test failover are told apart by that word.
    EXPECT_EQ(runs_of(s, x.err, "arrguardset"), (Lines{"-IH -vg rdb -dg 64016 204 0 1>/dev/null"})) << x.err;
    // The resync is of the remote pair, without -IM or quick mode, which puts GA's targets back
    // under their sources and ends the direct split.
    EXPECT_EQ(runs_of(s, x.err, "vpresync"), (Lines{"-IH -dg 64016 204 0 1>/dev/null"})) << x.err;
    EXPECT_TRUE(has(b, "<TargetGroup key=\"GA\">\n        <Success />")) << b << x.err;
}

// ---- reverseReplication, restoreReplication, prepareFailover -------------------------------

TEST_F(OpsFresh, ReverseAfterFailoverAndRestore) {
    Result x;
    // The failover is here for its effect: it leaves 200 suspended and exposed, the state from
    // which a reversal starts. Its text is not compared again, but body still checks that the
    // response is well formed.
    body(s.ask(on_targets("failover", target_groups({"key=\"G\""}))));
    std::string b = body(s.ask(on_targets("reverseReplication", groups("Devices", "Device", {"id=\"200\""})), VERBOSE,
                               {}, &x));
    // The request names 200 alone, so nothing is sent for the other target of the group. The swap
    // is ordered on the target's array, 64016, from the side that is to become the P-VOL.
    EXPECT_EQ(runs_of(s, x.err, "vpresync"), (Lines{"-IH -swaps -d 64016 200 0 1>/dev/null"})) << x.err;
    EXPECT_EQ(b, "  <ReverseReplicationResults>\n    <Devices>\n      <Device id=\"200\">\n        <Success />\n"
                 "      </Device>\n    </Devices>\n  </ReverseReplicationResults>\n")
        << x.err;

    // The restore wants P-VOLs: on the S-VOL 201 it refuses, with no command.
    b = body(s.ask(on_targets("restoreReplication", groups("Devices", "Device", {"id=\"201\""})), VERBOSE, {}, &x));
    // The failover at the start skipped 201 because it did not ask for isolation, so 201 is still
    // an S-VOL here. That makes it the right volume to show the refusal.
    EXPECT_EQ(b, "  <RestoreReplicationResults>\n    <Devices>\n      <Device id=\"201\">\n"
                 "        <Error code=\"1260\"/>\n      </Device>\n    </Devices>\n  </RestoreReplicationResults>\n")
        << x.err;
    EXPECT_TRUE(runs_of(s, x.err, "vpsplit").empty() && runs_of(s, x.err, "vpresync").empty()) << x.err;
}

// Without the peer site's instance: the check reads the local side and the
// local array turns the pairs around; the peer instance, started again, shows
// its volumes as the S-VOLs.
TEST_F(OpsFresh, ReverseWithoutThePeerInstance) {
    body(s.ask(on_targets("failover", target_groups({"key=\"G\""}))));
    // Instance 0 holds the sources, so from here on instance 1 has no peer to ask. The failover
    // had to come first, while both were up.
    ASSERT_EQ(s.run({bin("bin/klivmshutdown"), "0"}, s.in.env()).status, 0);
    Result x;
    std::string b = body(s.ask(on_targets("reverseReplication", groups("Devices", "Device", {"id=\"200\""})), VERBOSE,
                               {}, &x));
    EXPECT_EQ(b, "  <ReverseReplicationResults>\n    <Devices>\n      <Device id=\"200\">\n        <Success />\n"
                 "      </Device>\n    </Devices>\n  </ReverseReplicationResults>\n")
        << x.err;
    // Instance 1 is asked directly, since a Success from the adapter alone would not prove that
    // the roles were changed. 200 was the S-VOL before and must now be the P-VOL.
    Result v = s.run({bin("bin/vpshow"), "-g", "G", "-l"}, s.in.env({{"KLIVMINST", "1"}}));
    EXPECT_TRUE(has(v.out, "64016   200.P-VOL ")) << v.out;
    // Instance 0 played no part in the swap, so what it displays after this start is what it finds
    // on its array, not something it kept from before.
    Result st = s.in.start({"0"});
    ASSERT_EQ(st.status, 0) << st.out << st.err;
    v = s.run({bin("bin/vpshow"), "-g", "G", "-l"}, s.in.env({{"KLIVMINST", "0"}}));
    EXPECT_TRUE(has(v.out, "64015   100.S-VOL ")) << v.out;
}

TEST_F(OpsFresh, RestoreOnTheSources) {
    Result x;
    std::string b = body(s.ask(on_sources("restoreReplication", groups("Devices", "Device", {"id=\"100\"", "id=\"101\""})),
                               VERBOSE, {}, &x));
    // 100's -RB fails (its target is not SSWS): unjudged, but 101 gets the
    // resync alone.
    EXPECT_EQ(runs_of(s, x.err, "vpsplit"),
              (Lines{"-IH -RB -d 64015 100 0 1>/dev/null", "-IH -d 64015 100 0 1>/dev/null"}))
        << x.err;
    // Both sources are resynchronised, in the order of the request. The failed -RB on 100 is
    // followed by a plain split and then by the same resync that 101 gets, so one failing step
    // does not end the work on that device.
    EXPECT_EQ(runs_of(s, x.err, "vpresync"),
              (Lines{"-IH -d 64015 100 0 1>/dev/null", "-IH -d 64015 101 0 1>/dev/null"}))
        << x.err;
    // The failed -RB leaves no trace in the answer: 100 reports the same Success as 101.
    EXPECT_EQ(b, "  <RestoreReplicationResults>\n    <Devices>\n"
                 "      <Device id=\"100\">\n        <Success />\n      </Device>\n"
                 "      <Device id=\"101\">\n        <Success />\n      </Device>\n"
                 "    </Devices>\n  </RestoreReplicationResults>\n")
        << x.err;
}

TEST_F(OpsFresh, PrepareFailoverSwapsTheStretchedPair) {
    Result x;
    std::string b = body(s.ask(on_sources("prepareFailover", groups("SourceDevices", "SourceDevice",
                                                                    {"id=\"100\"", "id=\"101\""})),
                               VERBOSE, {}, &x));
    // Just 101, the source of the stretched pair, is swapped. This is the step that the failover
    // test's log refers to when it skips 201 as already swapped.
    EXPECT_EQ(runs_of(s, x.err, "vpresync"), (Lines{"-IH -swapp -d 64015 101 0 1>/dev/null"})) << x.err;
    EXPECT_TRUE(has(x.err, "[ppFov] : Complete : Replication source [ lunkey=100, dev_group=G ] has been skipped as "
                           "non-SSD on array [ 64015 ]."))
        << x.err;
    // The skipped device is answered with Success as well, since having nothing to do for 100 is
    // not an error of the request.
    EXPECT_EQ(b, "  <PrepareFailoverResults>\n    <SourceDevices>\n"
                 "      <SourceDevice id=\"100\">\n        <Success />\n      </SourceDevice>\n"
                 "      <SourceDevice id=\"101\">\n        <Success />\n      </SourceDevice>\n"
                 "    </SourceDevices>\n  </PrepareFailoverResults>\n")
        << x.err;
}

// ---- Names of any bytes ------------------------------------------------------------------

namespace {

// The configuration with its group and device names replaced (the first two
// words of a line).
std::string renamed(const std::string &conf, const std::map<std::string, std::string> &names) {
    std::string o;
    for (const std::string &l : lines_of(conf)) {
        const std::vector<std::string> w = words(l);
        std::string line = l;
        if (!w.empty() && names.count(w[0])) {
            // This counts on the line starting with its first word, with no blanks in front, as
            // the lines of conf0 and conf1 do. The spacing behind the word is kept.
            line = names.at(w[0]) + l.substr(w[0].size());
            if (w.size() > 1 && names.count(w[1])) {
                // The search starts behind the new group name, because bytes in that name could
                // otherwise be taken for the device name.
                const size_t at = line.find(w[1], names.at(w[0]).size());
                line.replace(at, w[1].size(), names.at(w[1]));
            }
        }
        o += line + "\n";
    }
    return o;
}

}  // namespace

// Group and device names in Latin-1 bytes and in UTF-8, from the site's
// configuration and from the request: every response that echoes them is
// well formed, the UTF-8 names as they are, the Latin-1 ones as their
// characters in UTF-8.
TEST(OpsNames, ResponsesAreWellFormedWhateverTheNamesHold) {
    // The first name is Latin-1, where the byte e9 on its own is not valid UTF-8. The second is
    // valid UTF-8 with characters of two and three bytes. The third mixes both forms of the same
    // letter, fc and c3 bc, in one name.
    const std::string g_l1 = "Gr\xe9", ga_u8 = "\xc3\x9cml\xe2\x82\xac", l_mixed = "L\xfc\xc3\xbc";
    // The site is made without starting the managers, because the configurations it writes have to
    // be renamed before the managers read them.
    Site s(false, false);
    // The literal for dev2 is in two parts because a hex escape takes in every hex digit that
    // follows it: written as one, the 2 would become part of the last byte.
    const std::map<std::string, std::string> names{{"G", g_l1},         {"GA", ga_u8},         {"L", l_mixed},
                                                   {"dev1", "d\xe9v1"}, {"dev2", "\xe2\x82\xac" "2"},
                                                   {"a1", "a\xfc"},     {"a2", "a\xc3\xbc"}};
    // Both files get the same map, since a group and its devices must carry the same names on both
    // sides to be found as pairs.
    for (const char *f : {"etc/klivm0.conf", "etc/klivm1.conf"})
        s.in.root().write(f, renamed(s.in.root().read(f), names));
    Result st = s.in.start({"0", "1"});
    ASSERT_EQ(st.status, 0) << st.out << st.err << s.in.startup_log();

    // The Latin-1 byte e9 comes out as the two bytes c3 a9, the same character in UTF-8.
    const std::string g_shown = "Gr\xc3\xa9";
    using Shown = std::vector<std::pair<std::string, std::string>>;   // element@attribute, value
    const struct {
        std::string what;
        Request req;
        // These are compared after the XML parser has decoded them, so they hold the characters
        // and not their escapes. The key X e9 85 is expected back with a dot at its end: 85 is a
        // control character in Latin-1, and the adapter shows it as a dot.
        Shown attrs;
        std::vector<std::string> texts;   // lines of the response
        // Empty for the cases that do not set it. The last case needs SplitReplication, because GA
        // has no local copy to split.
        Env env = {};
    } cases[] = {
        {"discoverDevices at the sources", on_sources("discoverDevices", ""), {{"ConsistencyGroup@id", ga_u8}},
         {"<Name>" + ga_u8 + "</Name>", "<Name>d\xc3\xa9v1</Name>", "<Name>\xe2\x82\xac" "2</Name>",
          "<Name>a\xc3\xbc</Name>"}},
        {"discoverDevices at the targets", on_targets("discoverDevices", ""), {{"TargetGroup@key", ga_u8}},
         {"<Name>a\xc3\xbc</Name>", "<Name>d\xc3\xa9v1</Name>"}},
        {"checkFailover",
         on_targets("checkFailover", target_groups({"key=\"" + g_l1 + "\"", "key=\"" + ga_u8 + "\"",
                                                    "key=\"X\xe9\x85\""}) +
                                         target_devices({"key=\"2\xe9\""})),
         {{"TargetGroup@key", g_shown}, {"TargetGroup@key", ga_u8}, {"TargetGroup@key", "X\xc3\xa9."},
          {"TargetDevice@key", "2\xc3\xa9"}},
         {}},
        {"syncOnce",
         on_sources("syncOnce", groups("ConsistencyGroups", "ConsistencyGroup",
                                       {"id=\"" + ga_u8 + "\"", "id=\"" + g_l1 + "\""})),
         {{"ConsistencyGroup@id", ga_u8}, {"ConsistencyGroup@id", g_shown}},
         {}},
        {"prepareFailover", on_sources("prepareFailover", groups("SourceDevices", "SourceDevice", {"id=\"\xff\""})),
         {{"SourceDevice@id", "\xc3\xbf"}},
         {}},
        // The targets split themselves: the snapshot is named by their group.
        {"testFailoverStart", on_targets("testFailoverStart", target_groups({"key=\"" + ga_u8 + "\""})),
         {{"TargetGroup@key", ga_u8}, {"Snapshot@id", ga_u8}},
         {},
         {{"SplitReplication", "true"}}},
    };
    // The cases share one site and run in this order. The one that splits GA's targets comes last,
    // so those before it find the pairs whole.
    for (auto &c : cases) {
        Result x;
        // The raw text is taken without body, because the attributes are wanted from the same
        // parse. Some requests carry Latin-1 bytes under a UTF-8 declaration, and some keys name
        // nothing in the configuration; their entries must be echoed well formed all the same.
        const std::string text = s.ask(c.req, {}, c.env, &x);
        Parsed p = parse_xml(text);
        // Fatal, because the attributes collected from a text that stopped parsing halfway would
        // make the checks below report the wrong thing.
        ASSERT_TRUE(p.ok) << c.what << ": " << p.error << "\n" << text << x.err;
        EXPECT_EQ(p.root, "Response") << c.what;
        for (auto &a : c.attrs)
            EXPECT_NE(std::find(p.attrs.begin(), p.attrs.end(), a), p.attrs.end())
                << c.what << ": " << a.first << "=" << a.second << "\n" << text;
        // The texts are looked for in the raw response, which fixes the bytes that are written,
        // while the attributes above are checked as the parser reads them.
        for (auto &t : c.texts) EXPECT_TRUE(has(text, t)) << c.what << ": " << t << "\n" << text;
    }
}
