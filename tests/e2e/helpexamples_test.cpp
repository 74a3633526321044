// Every example of arrcfg's help texts ("arrcfg -h <topic>", each topic)
// runs on the example site as written: on instance 4 of examples/site (unit 0
// array 64018, which holds what the examples name; unit 1 array 64017), with
// -nowarning added as a script gives it and after the login that the
// configuration guide shows. The site is restored to its initial state
// (arraysim's save and load) before each example, so that every example sees
// the site as a user who copies it from the help would. An example ends with
// exit 0; those that no one site can run as written are named in kCannotRun,
// each with its reason, and must still fail (the table names no example that
// runs), but for those that wait (-ptime), which are not run. A query of
// 64018 shows what its help lists it for (kShowsNothing names those the site
// cannot show, with the reason).
//
// The examples run in shards, each on a site of its own, so that the shards
// run side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "mgrinst.h"

using namespace e2e;

namespace {

constexpr int kShards = 6;


struct Example {
    std::string topic, text;   // text: the words after the program name, blanks squeezed
};

std::string squeeze(const std::string &s) {
    std::string out;
    for (const auto &w : words(s)) out += (out.empty() ? "" : " ") + w;
    return out;
}

// The topics that "arrcfg -h" lists (" -h <topic>  Help/Usage for ..."), and
// the example lines of each: " arrcfg <words>" (a line that starts with
// another command, a pipe into arrcfg, is a shell line, not one of them).
std::vector<Example> help_examples() {
    std::vector<std::string> topics;
    Result h = run({bin("bin/arrcfg"), "-h"});
    EXPECT_EQ(h.status, 0) << h.err;
    for (const auto &l : lines_of(h.out)) {
        const std::vector<std::string> w = words(l);
        if (w.size() > 3 && w[0] == "-h" && w[2] == "Help/Usage" && w[3] == "for") topics.push_back(w[1]);
    }
    EXPECT_EQ(topics.size(), 18u) << h.out;
    std::vector<Example> v;
    for (const auto &t : topics) {
        Result r = run({bin("bin/arrcfg"), "-h", t});
        EXPECT_EQ(r.status, 0) << t << r.err;
        for (const auto &l : lines_of(r.out))
            if (l.rfind(" arrcfg ", 0) == 0) v.push_back({t, squeeze(l.substr(8))});
    }
    return v;
}

// A template: a placeholder in angle brackets ("<y/n>") or an ellipsis for
// the rest of a name or list ("iqn.z1...", "/dev/sdc ...").
bool is_template(const std::string &e) {
    return e.find('<') != std::string::npos || e.find("...") != std::string::npos;
}

// The examples that cannot run as written on any one site, by a pattern of
// their text, and why. Where two examples need one object in two states (one
// creates what the other deletes or changes), the site holds it as most of
// them need it, and the others are here.
struct CannotRun {
    const char *pattern;   // matched against the whole example text
    const char *why;
};
const CannotRun kCannotRun[] = {
    // What the help texts give that arrcfg does not take.
    {"-a reg -o ldev -ppid 4 -pldev 992 -psize 10G -mp 2", "'-mp' is no option of arrcfg (the MP option is -pmp)"},
    {"-a conn -o etar -pport CL4-E -ipaddr .*", "'-ipaddr' is no option of arrcfg (the address option is -pipaddr)"},
    {"-a set -o egrp -pegrp 01-01 -pcachmd ws", "'ws' is no cache mode (-pcachmd takes y, n, dm, sm)"},
    {"-a set -o port -pport CL3-E .*-psize 256KB .*", "'256KB' is no size (the unit is the last letter: 256K)"},
    {"-a qry -o hgrp -pport CL4-E -pkey opt", "'opt' is no view of the host groups of a port (hgrp, server, detail)"},
    {"-a qry -o ldev -pkey frnt -gldevlist ldev -pname vxpldev",
     "'vxpldev' is no list of -gldevlist (the thin volumes' list is aouldev)"},
    {"-a reg -o lun -pport CL1-A-0 -plun 1 -paport CL2-B CL3-D CL4-E CL5-F CL6-G",
     "names no LDEV, which a LUN path needs (-pldev)"},
    {"-a qry -o lun -pifc y", "names no port, which the LUN list needs (-pport)"},
    {"-a reg -o ppc -pport CL4-E HSTGRP1 -pname SQL_GRP",
     "names a host group by its name without '-pkey rgrp', which that form needs"},
    {"-a qry -o stat -pmp 1 -ptime 3( .*)?", "samples every 3 seconds until the operator stops it (no -pcnt)"},
    // One object, two states.
    {"-a reg -o ldev .*-pldev(fc)? 992 .*", "creates LDEV 992, which the site holds for the examples that extend, "
                                            "change, format, test and delete it"},
    {"-a reg -o hgrp -pport CL4-E-3 .*", "creates host group 3 of CL4-E, which the site holds for its delete"},
    {"-a reg -o wwn -pport CL4-E-0 -p(iqn iscsi_name|chap user_name -pifc y)",
     "registers the iSCSI name or CHAP user that the site holds for the examples that change and delete it"},
    {"-a reg (async )?-o lun -pport CL1-A-0 (-plun 1 )?-pldev 200( -paport .*)?",
     "maps LDEV 200 at CL1-A-0, where the site holds it at LUN 1 for the examples that change and unmap it"},
    {"-a del -o rgrp -prgrp 1-1", "deletes parity group 1-1, which the other examples create from free drives"},
    {"-a reg -o egrp -ppthg 1 -pegrp 01-01 .*-pwwn 500005e0,00005301 .*",
     "creates external group 01-01, which the site holds for the examples that change, connect and delete it"},
    {"-a reg -o path -ppthg 1 -pport CL1-E -pwwn 500005e0,00005301",
     "adds the path that the site holds in path group 1 for the examples that connect and delete it"},
    {"-a (conn|del|disc) -o path -ppthg 1 -pport CL1-E -pwwn 00000000,00000000.*",
     "names an iSCSI path by the WWN 0 without the IP address and IQN (-pipaddr, -piqn) that stand for it, "
     "on CL1-E, a Fibre port in the other external storage examples"},
    {"-a reg -o (rcu|path) -p(rcu 64034 0x1C 0x23|cuf 64034 T4 1) .*",
     "creates the remote paths to 64034 that the site holds for the examples that change and delete them "
     "(64034 is no array of the site: arraysim refuses a new path to it)"},
    {"-a reg -o copygrp -pname ora grp1 grp2", "creates copy group ora, which the site holds for its delete"},
    {"-a reg -o ldevgrp -pname grp1 data1 -pldev 400",
     "registers LDEV 400 as data1 of grp1, which the site holds for the examples that list and delete it"},
    {"-a del -o pool -ppid 6", "deletes pool 6 (my_ss_pool), whose thin volume 994 the list of its LDEVs shows "
                               "(poolldev -ppid my_ss_pool): an array deletes no pool that a volume keeps its data in"},
    {"-a reg -o rsgrp -pname sql_srv( -pcuf 64034 T277 0| -prgid 5)?",
     "creates resource group sql_srv, which the site holds for the examples that add to it, change and delete it"},
    {"-a reg -o rtar -pport CL4-E -prport CL1-A -pcuf 63528 W6 0 .*",
     "registers the remote iSCSI target that the site holds for its delete"},
    {"-a qry -o snap -pname my_snap1 -ptest PSUS -ptime 3600",
     "waits for the split state, where the other snapshot examples need my_snap1 in PAIR"},
    {"-a map -o snap -pldev 900 300 .*",
     "maps the snapshot of 900 to 300, where the site holds it mapped for the examples that unmap and relocate it"},
    {"-a reg -o pool -ppid 1 -pname (New|Thin)_ss_pool( -pifc y)?",
     "renames pool 1, which the other pool examples create"},
};

bool cannot_run(const std::string &e) {
    for (const auto &c : kCannotRun)
        if (std::regex_match(e, std::regex(c.pattern))) return true;
    return false;
}

// A query of unit 0 (64018) shows what its help lists it for: at least one
// object, a row under its table's header or a "KEY : value" line; but for
// the status tests (-ptest, -pntest), which answer by their exit code, and
// the queries named here, with the reason the site cannot show it.
const CannotRun kShowsNothing[] = {
    {"-a qry -o drive -prgrp 1-1", "the drives of parity group 1-1, which the examples that create and delete it make "
                                   "of the free drives the site holds"},
    {"-a qry -o etar -pport CL4-E -pifc y -ptcpv 7 ivp",
     "the initiator settings of a virtual port: an array keeps them for the physical port only"},
};

bool meant_to_show(const std::string &e) {
    if (e.rfind("-a qry ", 0) != 0 || e.find(" -u 1 ") != std::string::npos) return false;
    if (e.find(" -ptest ") != std::string::npos || e.find(" -pntest ") != std::string::npos) return false;
    for (const auto &c : kShowsNothing)
        if (std::regex_match(e, std::regex(c.pattern))) return false;
    return true;
}

bool shows_something(const std::string &out) {
    std::vector<std::string> l;
    for (const auto &x : lines_of(out))
        if (!x.empty()) l.push_back(x);
    return l.size() >= 2 || (l.size() == 1 && l[0].find(" : ") != std::string::npos);
}

// Instance 4 of examples/site, logged in, its arrays' state saved.
struct Site : mgrtest::Inst {
    std::string state;
    Site() : Inst("KLIVM_MON\n", false, "examples/site/arrays.scn") {
        // On the simulator's clock, moved on whenever everything waits: the
        // examples' polls, retries and status tests pass in simulated time.
        drive_all();
        const std::string conf = std::regex_replace(slurp(src("examples/site/klivm4.conf")),
                                                    std::regex("\\b3100[0-9]\\b"), std::to_string(port()));
        root().write("etc/klivm4.conf", conf);
        Result r = start({"4"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        r = arrcfg({"-login", "admin", "adm1n-pw"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        state = root().file("initial.state");
        EXPECT_EQ(sim().ctl_line("save " + state), "ok\n");
    }
    Result arrcfg(const std::vector<std::string> &args, const std::string &in = "") {
        std::vector<std::string> argv{bin("bin/arrcfg")};
        argv.insert(argv.end(), args.begin(), args.end());
        // The drive operations of the examples name no one-time password:
        // they send the flag that none comes (docs/configuration.md).
        const Env e = env({{"KLIVMINST", "4"}, {"KLIVC_DRIVEOPERATION", "1"}});
        // An example that asks for a secret reads it from its input and waits for nothing.
        if (!in.empty()) return run(argv, e, in, 60000);
        const std::vector<pid_t> w = waiting_set();
        return run_driven(sim(), argv, e, 100, [w] { return w; }, 60000);
    }
};

TEST(HelpExamples, TheTableNamesExamplesThatExist) {
    const std::vector<Example> all = help_examples();
    ASSERT_GT(all.size(), 400u);
    const auto named = [&](const CannotRun &c) {
        size_t n = 0;
        for (const auto &e : all) n += std::regex_match(e.text, std::regex(c.pattern));
        EXPECT_GT(n, 0u) << "no help example matches '" << c.pattern << "'";
    };
    for (const auto &c : kCannotRun) named(c);
    for (const auto &c : kShowsNothing) named(c);
    size_t templates = 0, cannot = 0;
    for (const auto &e : all) {
        if (is_template(e.text)) templates++;
        else if (cannot_run(e.text)) cannot++;
    }
    std::cout << all.size() << " examples: " << all.size() - templates - cannot << " run, " << templates
              << " templates, " << cannot << " cannot run on one site\n";
}

class HelpShard : public testing::TestWithParam<int> {};

TEST_P(HelpShard, EveryExampleRunsAsWritten) {
    const std::vector<Example> all = help_examples();
    Site site;
    int ran = 0;
    for (size_t i = size_t(GetParam()); i < all.size(); i += kShards) {
        const Example &e = all[i];
        if (is_template(e.text)) continue;
        const bool cannot = cannot_run(e.text);
        if (cannot && e.text.find(" -ptime ") != std::string::npos) continue;
        ASSERT_EQ(site.sim().ctl_line("load " + site.state), "ok\n");
        const std::vector<std::string> w = words(e.text);
        std::vector<std::string> args{"-nowarning"};
        args.insert(args.end(), w.begin(), w.end());
        // A secret named "?" is asked for at the terminal: the user types it.
        const bool asks = std::find(w.begin(), w.end(), "?") != w.end();
        Result r = site.arrcfg(args, asks ? "Secret-1234\n" : "");
        if (cannot) {
            EXPECT_NE(r.status, 0) << "arrcfg -h " << e.topic << ": arrcfg " << e.text
                                   << "\nruns now: take it out of kCannotRun\n" << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 0) << "arrcfg -h " << e.topic << ": arrcfg " << e.text << "\n" << r.out << r.err;
        if (meant_to_show(e.text)) {
            EXPECT_TRUE(shows_something(r.out)) << "arrcfg -h " << e.topic << ": arrcfg " << e.text
                                                << "\nshows nothing on the site:\n" << r.out;
        }
        ran++;
    }
    EXPECT_GT(ran, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, HelpShard, testing::Range(0, kShards));

}  // namespace
