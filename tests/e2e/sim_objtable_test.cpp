// The simulator's table of configuration objects (sim/objtable.h), through
// the real arraysim: the control "<object> add|set|del|list" of a kind that
// declares nothing but its row, the state file it is saved to and restored
// from, and a list read a page at a time.
#include <gtest/gtest.h>

#include <memory>

#include "mgrinst.h"

using namespace mgrtest;

namespace {

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

// The answer of a control through arraysimctl: the lines it printed, then
// "ok" (exit 0) or "err <text>" (exit 1, the text on standard error).
std::string ask(Sim &s, const std::string &line) {
    Result r = s.ctl(line);
    if (r.status == 0) return r.out + "ok\n";
    const std::string prefix = "arraysimctl: ";
    return r.out + "err " + (r.err.rfind(prefix, 0) == 0 ? r.err.substr(prefix.size()) : r.err) + (r.status == 1 ? "" : "!");
}

TEST(SimObjTable, ControlsAndStateFile) {
    TempRoot root;
    const std::string state = root.file("state.scn");
    auto sim = std::make_unique<Sim>(root, src("tests/fixtures/two-arrays.scn"), std::vector<std::string>{"-S", state});
    ASSERT_TRUE(sim->ready());

    // add: a new key only; set: a key that is there; both check every word.
    EXPECT_EQ(ask(*sim, "nvm add 64015 9 name=nine rsgid=3"), "ok\n");
    EXPECT_TRUE(has(ask(*sim, "nvm add 64015 9"), "err nvm 9 is there already")) << ask(*sim, "nvm add 64015 9");
    EXPECT_EQ(ask(*sim, "nvm set 64015 9 hmd=12 ports=0,16"), "ok\n");
    EXPECT_EQ(ask(*sim, "nvm set 64015 8 hmd=12"), "err no nvm 8\n");
    EXPECT_EQ(ask(*sim, "nvm add 64015 2048"), "err nvm: bad id '2048'\n");
    EXPECT_EQ(ask(*sim, "nvm add 64015 5 colour=red"), "err nvm: bad option colour\n");
    EXPECT_EQ(ask(*sim, "nvm add 64015 5 sec=3"), "err nvm: bad sec '3'\n");
    EXPECT_EQ(ask(*sim, "nvm add 99 5"), "err no array 99\n");
    EXPECT_EQ(ask(*sim, "nvm move 64015 5"), "err usage: nvm add|set|del|list <serial> ...\n");

    // A kind with a parent: its objects need one and go with it.
    EXPECT_EQ(ask(*sim, "nvm-ns add 64015 8 1 0x100"), "err nvm-ns of no nvm 8\n");
    EXPECT_EQ(ask(*sim, "nvm-ns add 64015 9 1 0x100 name=first"), "ok\n");
    EXPECT_EQ(ask(*sim, "nvm add 64015 10"), "ok\n");
    EXPECT_EQ(ask(*sim, "nvm-ns add 64015 10 1 0x101"), "ok\n");
    EXPECT_EQ(ask(*sim, "nvm del 64015 10"), "ok\n");
    EXPECT_EQ(ask(*sim, "nvm del 64015 10"), "err no nvm 10\n");
    EXPECT_EQ(ask(*sim, "nvm-ns list 64015"), "nvm-ns 9 1 256 name=first\nok\n");

    // Keys that are texts, listed in the order added; a text with blanks
    // through its hex form; positional words.
    EXPECT_EQ(ask(*sim, "nvm-nqn add 64015 9 nqn.z nick=last"), "ok\n");
    EXPECT_EQ(ask(*sim, "nvm-nqn add 64015 9 - nqnhex=6e716e2e61"), "ok\n");
    EXPECT_EQ(ask(*sim, "nvm-nqn add 64015 9 -"), "err nvm-nqn: a nqn\n");
    EXPECT_EQ(ask(*sim, "server add 64015 4 77 - namehex=6120622063"), "ok\n");
    EXPECT_EQ(ask(*sim, "server add 64015 5"),
              "err usage: server <index> <id> <name> [iftype=] [sts=] [proto=] [os=] [osopt=] [long=]\n");
    // The run-time form of a scenario line takes the same words.
    EXPECT_EQ(ask(*sim, "cfg 64015 nvm-path 9 1 nqn.z"), "ok\n");

    const std::string want = "nvm 9 name=nine rsgid=3 hmd=12 hmo=- sec=2 t10=2 ports=0,16\n"
                             "nvm-ns 9 1 256 name=first\n"
                             "nvm-nqn 9 - nqn=nqn.z nick=last\n"
                             "nvm-nqn 9 - nqn=nqn.a\n"
                             "nvm-path 9 1 - nqn=nqn.z\n"
                             "server 4 77 - namehex=6120622063 iftype=1\n";
    auto listed = [&] {
        std::string s;
        for (const char *k : {"nvm", "nvm-ns", "nvm-nqn", "nvm-path", "server"}) {
            std::string out = ask(*sim, std::string(k) + " list 64015");
            EXPECT_TRUE(out.size() >= 3 && out.compare(out.size() - 3, 3, "ok\n") == 0) << out;
            s += out.substr(0, out.size() - 3);
        }
        return s;
    };
    EXPECT_EQ(listed(), want);
    EXPECT_EQ(ask(*sim, "nvm-ns list 64015 9 2"), "ok\n");   // a key prefix narrows the list
    EXPECT_TRUE(has(ask(*sim, "state"), want)) << ask(*sim, "state");

    // Saved at the stop, restored at the next start from the state file.
    EXPECT_EQ(sim->stop(), 0);
    sim.reset();
    EXPECT_TRUE(has(slurp(state), "nvm-path 9 1 - nqn=nqn.z\n")) << slurp(state);
    sim = std::make_unique<Sim>(root, src("tests/fixtures/two-arrays.scn"), std::vector<std::string>{"-S", state});
    ASSERT_TRUE(sim->ready());
    EXPECT_EQ(listed(), want);

    // A delete of a text key.
    EXPECT_EQ(ask(*sim, "nvm-nqn del 64015 9 nqn.a"), "ok\n");
    EXPECT_EQ(ask(*sim, "nvm-nqn list 64015 9"), "nvm-nqn 9 - nqn=nqn.z nick=last\nok\n");
}

// A list the host reads a page at a time: the namespaces of a subsystem,
// nine a portion, behind a continuation key.
TEST(SimObjTable, PagedListThroughTheManager) {
    Inst in;
    ASSERT_EQ(in.sim().ctl("load " + src("tests/fixtures/cfgreq/arrays.scn")).status, 0);
    Result s = in.start({"0"});
    ASSERT_EQ(s.status, 0) << s.out << s.err << in.startup_log();
    for (int ns = 2; ns <= 10; ns++)
        ASSERT_EQ(in.sim().ctl("nvm-ns add 64015 7 " + std::to_string(ns) + " 0x103").status, 0);
    auto portion = [&](const std::string &key) {
        return in.prog("tests/progs/reqtest", {"cfg", "nvmns", "seed=12:" + key, "show=12:4,57:2,72:4,456:4", "-a", "qry", "-o",
                                               "namespace", "-pnvm_subsystem_id", "7"});
    };
    Result r = portion("ffffffff");
    // Nine entries, more to come, the next key 9; the first entry NSID 1 on
    // LDEV 0x102, the ninth NSID 9 on 0x103.
    EXPECT_TRUE(has(r.out, "reply[12]=00000009\nreply[57]=0901\nreply[72]=00010102\nreply[456]=00090103\n")) << r.out;
    r = portion("00000009");
    EXPECT_TRUE(has(r.out, "reply[12]=0000000a\nreply[57]=0100\nreply[72]=000a0103\nreply[456]=00000000\n")) << r.out;
}

}  // namespace
