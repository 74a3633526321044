// arrcfg's handlers of NVM subsystems, their ports, host NQNs, namespaces
// and namespace paths through the real program, a manager instance and
// arraysim (tests/fixtures/cfgnvm/arrays.scn): unit 0 is 64015 without a
// login, unit 1 is 64016, where alice holds resource groups 0 and 5 and the
// NVMe capability. The blocks that reached the arrays are read from
// arraysim's log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using namespace mgrtest;
using namespace blklog;
using cfgsite::has;

namespace {

// Units 0 (64015, no login) and 1 (64016, alice's login stored).
struct Site : cfgsite::Site {
    Site() : cfgsite::Site("tests/fixtures/cfgnvm/arrays.scn", "alice", "s3cret") {}
    // On unit 1.
    Result alice(std::vector<std::string> args) {
        args.insert(args.begin(), {"-u", "1"});
        return arrcfg(args);
    }
};

const char *const kHeader = "NVMSS_ID  RGID  NVMSS_NAME                   SECURITY T10PI    HMD         HMO_BITs\n";

}  // namespace

TEST(ArrcfgNvm, SubsystemViews) {
    Site s;
    // Subsystem 7 lies in group 9, outside alice's: the walk does not show it.
    Result r = s.alice({"-a", "qry", "-o", "nvm_subsystem"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kHeader) +
                         "       3     0  nvm3                         ENABLE   DISABLE  KO-UX       0:10\n");
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem", "-pkey", "port"});
    EXPECT_EQ(r.out, "PORT   NVMSS_ID  NVMSS_NAME\nCL1-A         3  nvm3\n");
    // An ID without a subsystem: the header and a row of dashes.
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem", "-pkey", "detail", "-pnvm_subsystem_id", "5"});
    EXPECT_EQ(r.out, std::string(kHeader) +
                         "       5     0  -                            -        -        -           -\n");
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem", "-pkey", "opt", "-pnvm_subsystem_name", "nvm3"});
    EXPECT_EQ(r.out, "NVMSS_ID  NVMSS_NAME                   NVMSS_NQN\n"
                     "       3  nvm3                         nqn.2000-01.sim.arraysim:64016.nvm-subsystem.3\n");
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem", "-pkey", "namespace", "-fx"});
    EXPECT_EQ(r.out, "NVMSS_ID  NVMSS_NAME                   NSID  LDEVID\n"
                     "       3  nvm3                            1     100\n");
    // -pkey undefined: a defined ID prints nothing; the list of every ID the
    // user sees no subsystem at (7 among them).
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem", "-pkey", "undefined", "-pnvm_subsystem_id", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem", "-pkey", "undefined"});
    auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 2048u) << r.out.substr(0, 200);
    EXPECT_EQ(l[0], "NVMSS_ID");
    EXPECT_EQ(l[4], "       4");
    EXPECT_EQ(l[7], "       7");
    // The subsystems of a port: CL1-A holds 3 (7's group is not alice's).
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem_port", "-pport", "CL1-A"});
    EXPECT_EQ(r.out, "PORT   NVMSS_ID  NVMSS_NAME\nCL1-A         3  nvm3\n");
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem_port", "-pport", "CL1-B"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    // A unit without the NVMe capability (no login): 210, nothing sent.
    s.mark();
    r = s.arrcfg({"-a", "qry", "-o", "nvm_subsystem"});
    EXPECT_EQ(r.status, 210) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(s.ops(64015, 244).empty());
}

TEST(ArrcfgNvm, NamespacesHostNqnsAndPaths) {
    Site s;
    Result r = s.alice({"-a", "qry", "-o", "namespace", "-pnvm_subsystem_id", "3", "-pkey", "opt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NVMSS_ID  NVMSS_NAME                   NSID  LDEVID  CAPACITY(BLK)  NS_NAME\n"
                     "       3  nvm3                            1     256        2097152  ns1\n");
    r = s.alice({"-a", "qry", "-o", "host_nqn", "-pnvm_subsystem_id", "3", "-pkey", "opt"});
    EXPECT_EQ(r.out, "NVMSS_ID  NVMSS_NAME                  NICK_NAME                   HOST_NQN\n"
                     "       3  nvm3                        h1                          nqn.2024-01.host:h1\n"
                     "       3  nvm3                        -                           nqn.2024-01.host:h2\n");
    // By the host NQN: every subsystem alice sees is walked.
    r = s.alice({"-a", "qry", "-o", "host_nqn", "-phost_nqn", "nqn.2024-01.host:h2"});
    EXPECT_EQ(r.out, "NVMSS_ID  NVMSS_NAME                  HOST_NQN\n"
                     "       3  nvm3                        nqn.2024-01.host:h2\n");
    const char *const path = "       3  nvm3                            1    256  nqn.2024-01.host:h1\n";
    const std::string path_header = "NVMSS_ID  NVMSS_NAME                   NSID  LDEV#  HOST_NQN\n";
    r = s.alice({"-a", "qry", "-o", "namespace_path", "-phost_nqn", "nqn.2024-01.host:h1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, path_header + path);
    // By the subsystem: the paths of each of its host NQNs (h2 has none).
    r = s.alice({"-a", "qry", "-o", "namespace_path", "-pnvm_subsystem_id", "3"});
    EXPECT_EQ(r.out, path_header + path);
    // A subsystem outside the user's groups, and one not defined: nothing.
    for (const char *id : {"7", "9"}) {
        for (const char *o : {"namespace", "host_nqn", "namespace_path"}) {
            r = s.alice({"-a", "qry", "-o", o, "-pnvm_subsystem_id", id});
            EXPECT_EQ(r.status, 0) << o << " " << id << r.err;
            EXPECT_EQ(r.out, "") << o << " " << id;
        }
    }
    r = s.alice({"-a", "qry", "-o", "namespace", "-pnvm_subsystem_id", "3", "-pkey", "nvm_reservation"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(ArrcfgNvm, SubsystemChanges) {
    Site s;
    Result r = s.alice({"-a", "reg", "-o", "nvm_subsystem", "-pnvm_subsystem_id", "4", "-pnvm_subsystem_name", "sub4",
                        "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "REQID : 2a000001\n");
    auto b = s.ops(64016, 245, 51);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 2), 1);
    EXPECT_EQ(phex(b[0], 20, 4), "00000004");
    EXPECT_EQ(pbyte(b[0], 119), 1);
    EXPECT_EQ(phex(b[0], 120, 5), hex_of("sub4") + "00");
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem", "-pnvm_subsystem_id", "4"});
    EXPECT_TRUE(has(r.out, "       4     0  sub4 ")) << r.out;

    // Subsystem 8 of 64015 lies in group 5 and unit 0 holds no login: -55,
    // no request ID asked, nothing sent.
    s.mark();
    r = s.arrcfg({"-a", "del", "-o", "nvm_subsystem", "-pnvm_subsystem_id", "8", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_FALSE(has(r.out, "REQID"));
    EXPECT_TRUE(s.ops(64015, 244, 16).empty());
    EXPECT_TRUE(s.ops(64015, 245).empty());

    // A port bound and unbound; a port outside the user's groups: -55.
    s.mark();
    r = s.alice({"-a", "reg", "-o", "nvm_subsystem_port", "-pnvm_subsystem_id", "3", "-pport", "CL1-B", "-prequest_id",
                 "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 52);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 56), 1);
    r = s.alice({"-a", "qry", "-o", "nvm_subsystem_port", "-pport", "CL1-B"});
    EXPECT_EQ(r.out, "PORT   NVMSS_ID  NVMSS_NAME\nCL1-B         3  nvm3\n");
    r = s.alice({"-a", "del", "-o", "nvm_subsystem_port", "-pnvm_subsystem_id", "3", "-pport", "CL1-B", "-prequest_id",
                 "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    s.mark();
    r = s.alice({"-a", "reg", "-o", "nvm_subsystem_port", "-pnvm_subsystem_id", "3", "-pport", "CL1-C", "-prequest_id",
                 "auto"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64016, 245).empty());

    // The host NQNs logged in to a port: no request ID, the port at cmd+16.
    r = s.alice({"-a", "set", "-o", "port", "-pport", "CL1-A", "-pdelete_login_host_nqn", "y"});
    EXPECT_EQ(r.status, 0) << r.err;
    b = s.ops(64016, 245, 56);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(pbyte(b[0], 16), 0);
    EXPECT_FALSE(has(s.sim().ctl("state").out, "login 0 nqn="));
}

TEST(ArrcfgNvm, ChangesInsideSubsystem) {
    Site s;
    // A namespace of an LDEV the user holds; one of an LDEV of group 9: -55.
    Result r = s.alice({"-a", "reg", "-o", "namespace", "-pnvm_subsystem_id", "3", "-pns_id", "2", "-pldev", "257",
                        "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto b = s.ops(64016, 245, 55);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 56, 2), "0101");
    EXPECT_EQ(pbyte(b[0], 60), 1);
    EXPECT_EQ(phex(b[0], 62, 2), "0002");
    s.mark();
    r = s.alice({"-a", "reg", "-o", "namespace", "-pnvm_subsystem_id", "3", "-pns_id", "3", "-pldev", "258",
                 "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64016, 245).empty());

    // A host NQN and a path to the new namespace: the namespace's LDEV is
    // read on the array that answered for it.
    r = s.alice({"-a", "reg", "-o", "host_nqn", "-pnvm_subsystem_id", "3", "-phost_nqn", "nqn.2024-01.host:h3",
                 "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    s.mark();
    r = s.alice({"-a", "reg", "-o", "namespace_path", "-pnvm_subsystem_id", "3", "-pns_id", "2", "-phost_nqn",
                 "nqn.2024-01.host:h3", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.ops(64016, 212).size(), 1u);
    b = s.ops(64016, 245, 54);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 56, 2), "0002");
    EXPECT_EQ(phex(b[0], 72, 20), hex_of("nqn.2024-01.host:h3") + "00");
    r = s.alice({"-a", "qry", "-o", "namespace_path", "-phost_nqn", "nqn.2024-01.host:h3"});
    EXPECT_TRUE(has(r.out, "       3  nvm3                            2    257  nqn.2024-01.host:h3\n")) << r.out;

    // Subsystem 8 of 64015 lies in group 5, and unit 0 holds no login: the
    // change of a nick name is sent all the same, and the array, which
    // grants the NVMe capability to no one without a login, refuses it; a
    // registration is -55 before anything is sent.
    s.mark();
    r = s.arrcfg({"-a", "set", "-o", "host_nqn", "-pnvm_subsystem_id", "8", "-phost_nqn", "nqn.2024-01.host:h8",
                  "-pset_host_name", "n8", "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 221) << r.err;
    EXPECT_TRUE(has(r.err, "SSB=0xB9E8,0x00F5 on Serial#(64015)")) << r.err;
    b = s.ops(64015, 245, 53);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(phex(b[0], 296, 3), hex_of("n8") + "00");
    s.mark();
    r = s.arrcfg({"-a", "reg", "-o", "host_nqn", "-pnvm_subsystem_id", "8", "-phost_nqn", "nqn.2024-01.host:h9",
                  "-prequest_id", "auto"});
    EXPECT_EQ(r.status, 201) << r.err;
    EXPECT_TRUE(s.ops(64015, 245).empty());
    EXPECT_TRUE(s.ops(64015, 244, 16).empty());
}
