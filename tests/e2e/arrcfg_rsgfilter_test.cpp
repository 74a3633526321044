// What arrcfg's lists show of objects outside the user's resource groups on
// a unit without a login, while the instance checks resource groups
// (tests/fixtures/cfgrsg/arrays.scn): one list of each family that has
// resource groups, through the real arrcfg, a manager instance and arraysim.
// Where the family checks by the frame's test alone, an object of resource
// group 7 is left out of the list as its own query refuses it; where the
// family checks only for a unit with a login, both show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using cfgsite::has;
using e2e::Env;
using e2e::Result;

namespace {

// Instance 0 on both units checks resource groups; instance 1, on 64015
// alone, does not.
struct Site : cfgsite::Site {
    Site() : cfgsite::Site("tests/fixtures/cfgrsg/arrays.scn", "alice", "s3cret", {.alone = true}) {}
    Result unchecked(std::vector<std::string> args) {
        args.insert(args.begin(), e2e::bin("bin/arrcfg"));
        Env e = env();
        e["KLIVMINST"] = "1";
        return e2e::run(args, e, "", 60000);
    }
};

}  // namespace

TEST(ArrcfgRsgFilter, ListsOfAUnitWithoutLogin) {
    Site s;
    const struct {
        std::vector<std::string> args;
        std::string shown, left_out;   // left_out "": the family shows both
    } lists[] = {
        // The frame's test: group 7 is not the user's without a login.
        {{"-a", "qry", "-o", "port"}, "CL1-A ", "CL1-B "},
        {{"-a", "qry", "-o", "hgrp", "-pport", "CL1-A"}, "hgzero", "hgseven"},
        {{"-a", "qry", "-o", "rsgrp"}, "", "rgseven"},
        {{"-a", "qry", "-o", "rgrp"}, "R 1-1 ", "R 1-3 "},
        {{"-a", "qry", "-o", "rgrp", "-pkey", "opt"}, "R 1-1 ", "R 1-3 "},
        {{"-a", "qry", "-o", "egrp"}, "E 2-1 ", "E 2-3 "},
        {{"-a", "qry", "-o", "drive"}, "0-0 ", "0-1 "},
        {{"-a", "qry", "-o", "qrm"}, "QRDID : 1\n", "QRDID : 2\n"},
        // Checked only for a unit whose login holds a session.
        {{"-a", "qry", "-o", "wwn", "-pport", "CL1-A-2"}, "wwnseven", ""},
        {{"-a", "qry", "-o", "lun", "-pport", "CL1-A-1"}, "  263  ", ""},
        {{"-a", "qry", "-o", "snap"}, "snapseven", ""},
        {{"-a", "qry", "-o", "ldevgrp"}, "grpseven", ""},
        {{"-a", "qry", "-o", "pool", "-pkey", "opt"}, "poolseven", ""},
        {{"-a", "qry", "-o", "jnl", "-pkey", "opt"}, "\n002 ", ""},
    };
    for (auto &l : lists) {
        SCOPED_TRACE(l.args[3] + (l.args.size() > 4 ? " " + l.args[5] : ""));
        Result r = s.arrcfg(l.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, l.shown)) << r.out;
        if (!l.left_out.empty()) {
            EXPECT_FALSE(has(r.out, l.left_out)) << r.out;
        }
        // Where nothing checks resource groups, the list shows both.
        r = s.unchecked(l.args);
        EXPECT_TRUE(has(r.out, l.shown) && has(r.out, l.left_out)) << r.out << r.err;
    }
    // What a list leaves out is what the object's own query refuses.
    Result r = s.arrcfg({"-a", "qry", "-o", "rgrp", "-prgrp", "1-3"});
    EXPECT_EQ(r.status, 201) << r.err;
    r = s.arrcfg({"-a", "qry", "-o", "drive", "-prgrp", "1-3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.arrcfg({"-a", "qry", "-o", "snap", "-pname", "snapseven"});
    EXPECT_TRUE(has(r.out, "snapseven ")) << r.out << r.err;
}
