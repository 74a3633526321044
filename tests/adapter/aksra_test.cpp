// aksra20 end to end: the real adapter reads a request on its standard
// input and answers through the suite's programs (arrquery, vpshow,
// klivmstart, klivmshutdown, arrcfg, linked under $KLIVM_ROOT/KLIVM/etc)
// against two manager instances in front of arraysim (fixture AD,
// tests/fixtures/adapter). Every response is parsed with libexpat: well
// formed, one Response element in the build's namespace.
#include <expat.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "adsite.h"

using namespace adsite;

namespace {

// The names in a folder that begin with lead: a response file and what
// lies beside it.
std::set<std::string> names_from(const std::string &dir, const std::string &lead) {
    std::set<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(lead, 0) == 0) names.insert(e.path().filename());
    return names;
}

}  // namespace

// ---- Without an array ---------------------------------------------------------------------

TEST(AdapterAlone, EmptyInputHelpAndFixedResponses) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}};
    env.erase("KLIVMINST");
    Result r = run({bin("bin/aksra20")}, env, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Response xmlns=\"") +
                         AKSRA_RESPONSE_NS + "\">\n  <Error code=\"1302\"/>\n</Response>\n");
    EXPECT_TRUE(has(r.err, "[command_main] : Parameter in XML was NOT enough.")) << r.err;

    // -h: the usage, the input not read, no response.
    r = run({bin("bin/aksra20"), "-h"}, env, request_text({"queryInfo", root.file("x.xml")}));
    EXPECT_EQ(r.status, 0);
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 11u) << r.out;
    EXPECT_EQ(lines[0].rfind(" Ver&Rev: 02.05.00( build : Linux/x64 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), ')');
    EXPECT_EQ(lines[1], " Usage  : " + bin("bin/aksra20"));
    EXPECT_EQ(lines[10], " [testMU=value]      Specify MU# using for testFailover.");
    EXPECT_TRUE(root.read("x.xml").empty());
    // An unknown option is the usage too.
    r = run({bin("bin/aksra20"), "-bogus"}, env, "");
    EXPECT_EQ(lines_of(r.out).size(), 11u);

    // queryInfo runs no child: KLIVMROOT names an empty folder.
    mkdir(root.file("empty").c_str(), 0755);
    Env e = env;
    e["KLIVMROOT"] = root.file("empty");
    r = run({bin("bin/aksra20"), "-XMLSTDOUT"}, e, request_text({"queryInfo", "ignored"}));
    EXPECT_EQ(body(r.out),
              "  <AdapterInfo>\n"
              "    <Name>Array Keeper Storage Replication Adapter</Name>\n"
              "    <Version>02.05.00</Version>\n"
              "    <Vendor>Korvane, Ltd. ; Korvane Quorrel</Vendor>\n"
              "    <Uuid>8169d45f-1b75-40b8-a4e0-dd15024a3865</Uuid>\n"
              "  </AdapterInfo>\n");
    e["AKSRA_QV"] = "";
    r = run({bin("bin/aksra20"), "-XMLSTDOUT"}, e, request_text({"queryInfo", "ignored"}));
    EXPECT_EQ(body(r.out),
              "  <AdapterInfo>\n"
              "    <Name>ZQE QV4 Storage Replication Adapter</Name>\n"
              "    <Version>02.05.00</Version>\n"
              "    <Vendor>ZQE QV4 Disk Array</Vendor>\n"
              "    <Uuid>d40963a4-7e44-48d1-9eab-8d44b1e50859</Uuid>\n"
              "  </AdapterInfo>\n");

    // queryErrorDefinitions: the 34 rows in order.
    r = run({bin("bin/aksra20"), "-XMLSTDOUT"}, env, request_text({"queryErrorDefinitions", "x"}));
    Parsed p = parse_xml(r.out);
    ASSERT_TRUE(p.ok) << r.out;
    std::vector<std::string> codes;
    for (auto &[k, v] : p.attrs)
        if (k == "ErrorDefinition@code") codes.push_back(v);
    const std::vector<std::string> want{"1002", "1003", "1202", "1220", "1221", "1225", "1237", "1239", "1242",
                                        "1250", "1251", "1253", "1255", "1256", "1257", "1258", "1260", "1261",
                                        "1264", "1265", "1266", "1268", "1269", "1270", "1272", "1300", "1301",
                                        "1302", "1303", "1304", "1305", "1306", "1307", "1308"};
    EXPECT_EQ(codes, want);
    // The descriptions as the orchestrator shows them to its users.
    const struct {
        const char *code, *description;
    } texts[] = {
        {"1301", "A parameter in XML was input from the recovery host to the adapter, but it exceeds the defined "
                 "length for the adapter specification."},
        {"1302", "A parameter in XML was input from the recovery host to the adapter, but it could not be found in "
                 "any parameters."},
    };
    for (const auto &t : texts)
        EXPECT_TRUE(has(r.out, std::string("    <ErrorDefinition code=\"") + t.code + "\">\n      <Description>" +
                                   t.description + "</Description>\n"))
            << t.code << r.out;

    // queryCapabilities: MultiArrayDiscovery only with AKSRA_MULT_CAP set, even empty.
    r = run({bin("bin/aksra20"), "-XMLSTDOUT"}, env, request_text({"queryCapabilities", "x"}));
    EXPECT_FALSE(has(body(r.out), "MultiArrayDiscovery"));
    EXPECT_TRUE(has(r.out, "      <StretchedStorage />\n      <ConsistencyGroups />\n"));
    Env m = env;
    m["AKSRA_MULT_CAP"] = "";
    r = run({bin("bin/aksra20"), "-XMLSTDOUT"}, m, request_text({"queryCapabilities", "x"}));
    EXPECT_TRUE(has(body(r.out), "      <StretchedStorage />\n      <MultiArrayDiscovery />\n      <ConsistencyGroups />\n"));
    EXPECT_TRUE(has(r.out, "      <Command name=\"restoreReplication\">\n        <ExecutionLocation>source"
                           "</ExecutionLocation>\n      </Command>\n      <Command name=\"checkTestFailoverStart\" />\n"));
    r = run({bin("bin/aksra20"), "-XMLSTDERR"}, env, request_text({"queryConnectionParameters", "x"}));
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(has(body(r.err), "<Hint>Enter 'KLIVMINST=X@IP_Address' to Remote or 'KLIVMINST=X' to Local for "
                                 "KLIVM(BWT) Server</Hint>"))
        << r.err;
}

// The preconditions of the command, each without an array.
TEST(AdapterAlone, Preconditions) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::string out = root.file("r.xml");
    struct Case {
        std::string what;
        Request req;
        int code;
        bool in_file;   // the error response in the response file, else on standard output
    } cases[] = {
        {"unknown name", {"bogus", out}, 1306, true},
        {"discoverDevices without PeerArrayId", {"discoverDevices", out, "64015", ""}, 1304, true},
        {"discoverDevices with a zero ArrayId", {"discoverDevices", out, "0", "64016"}, 1304, true},
        {"failover without keys", {"failover", out, "64016", ""}, 1305, true},
        {"syncOnce without peer", {"syncOnce", out, "64016", "", {}, "<TargetGroups><TargetGroup key=\"G\"/></TargetGroups>\n"}, 1305, true},
        {"no Name", {"", out}, 1302, false},
        {"OutputFile in a missing folder", {"queryInfo", root.file("no/such/r.xml")}, 1307, false},
        {"a word of 1039 characters", {std::string(1039, 'q'), out}, 1301, false},
        {"bad address", {"discoverArrays", out, "", "", {Conn{"KLIVM_LOCAL", "inst0"}}}, 1303, true},
        {"KLIVM_REMOTE_LOCAL without password", {"discoverArrays", out, "", "", {Conn{"KLIVM_REMOTE_LOCAL", "KLIVMINST=3", "u"}}}, 1303, true},
    };
    for (auto &c : cases) {
        unlink(out.c_str());
        Result r = run({bin("bin/aksra20")}, env, request_text(c.req));
        EXPECT_EQ(r.status, c.code == 1307 ? 1 : 0) << c.what;
        if (c.in_file) {
            EXPECT_EQ(body(root.read("r.xml")), error_body(c.code)) << c.what;
            EXPECT_TRUE(r.out.empty()) << c.what << r.out;
        } else {
            EXPECT_EQ(body(r.out), error_body(c.code)) << c.what;
        }
    }
    // 1038 characters pass the reader (and name no command).
    unlink(out.c_str());
    run({bin("bin/aksra20")}, env, request_text({std::string(1038, 'q'), out}));
    EXPECT_EQ(body(root.read("r.xml")), error_body(1306));
    // The log names the unknown command.
    Result r = run({bin("bin/aksra20"), "loglvl=warning"}, env, request_text({"bogus", out}));
    EXPECT_TRUE(has(r.err, "[command_main] : Unsupported command 'bogus' in XML.")) << r.err;

    // An entity in the OutputFile names the file with its character.
    run({bin("bin/aksra20")}, env, request_text({"queryInfo", root.path() + "/a&amp;b.xml"}));
    EXPECT_TRUE(has(root.read("a&b.xml"), "<AdapterInfo>"));

    // KLIVM_LOCAL with a Username: 1303 and no child (the program folder is empty).
    Request local{"discoverArrays", out, "", "", {Conn{"KLIVM_LOCAL", "KLIVMINST=0", "bob"}}};
    unlink(out.c_str());
    r = run({bin("bin/aksra20")}, env, request_text(local));
    EXPECT_EQ(body(root.read("r.xml")), error_body(1303));
    EXPECT_TRUE(has(r.err, "[conn_chk_XML] : Username/Password in XML was too many in KLIVM_LOCAL.")) << r.err;
    EXPECT_FALSE(has(r.err, "system()")) << r.err;

    // The programs cannot be run: array commands end with 1270.
    mkdir(root.file("empty").c_str(), 0755);
    Env e = env;
    e["KLIVMROOT"] = root.file("empty");
    unlink(out.c_str());
    r = run({bin("bin/aksra20")}, e, request_text({"discoverArrays", out, "", "", {Conn{}}}));
    EXPECT_EQ(body(root.read("r.xml")), error_body(1270));
    EXPECT_TRUE(has(r.err, "[AKSRA20][")) << r.err;
    EXPECT_TRUE(has(r.err, "]: [" + root.file("empty") + "/KLIVM/etc/arrquery -IH -l 2>/dev/null 1>/dev/null]: system() : "))
        << r.err;
}

// Texts of the request in the log: a value of one line of a megabyte is
// logged once, cut, with the count of the words dropped; a control character
// is written as \xHH.
TEST(AdapterAlone, RequestTextsInTheLog) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::string out = root.file("r.xml");
    Result r = run({bin("bin/aksra20")}, env, request_text({std::string(1 << 20, 'q'), out}));
    EXPECT_EQ(body(r.out), error_body(1301));
    EXPECT_EQ(count_of(r.err, "[command_main] : XML length over -> ["), 1u) << r.err.substr(0, 4000);
    EXPECT_TRUE(has(r.err, "[command_main] : XML length over -> [" + std::string(64, 'q') + "...].\n")) << r.err.substr(0, 4000);
    EXPECT_TRUE(has(r.err, " words dropped in all.\n")) << r.err.substr(0, 4000);
    EXPECT_LT(r.err.size(), 1024u);
    r = run({bin("bin/aksra20"), "loglvl=warning"}, env, request_text({"bo\x1b[2Jgus\x7f", out}));
    EXPECT_TRUE(has(r.err, "[command_main] : Unsupported command 'bo\\x1b[2Jgus\\x7f' in XML.\n")) << r.err;
    EXPECT_FALSE(has(r.err, "\x1b")) << r.err;
}

// The response takes the response file's place whole, with the mode of the
// file it replaces. No earlier answer is left to be read as a run's own: a
// run removes it before anything runs, so that a run killed while its
// program runs leaves no file under the name (and nothing beside it), and
// a run that ends at a refusal of the request (1301, 1302), answered on
// standard output, removes it too, as does a run answered on a standard
// stream (-XMLSTDOUT, -XMLSTDERR).
TEST(AdapterAlone, NoEarlierAnswerIsLeft) {
    TempRoot root;
    // The array programs: one that says it runs, then waits for the test.
    ASSERT_EQ(run({"/bin/mkdir", "-p", root.file("progs/KLIVM/etc")}).status, 0);
    ASSERT_EQ(mkfifo(root.file("hold").c_str(), 0600), 0);
    root.write("progs/KLIVM/etc/arrquery",
               "#!/bin/sh\necho started > " + root.file("started") + "\nread x < " + root.file("hold") + "\n");
    ASSERT_EQ(chmod(root.file("progs/KLIVM/etc/arrquery").c_str(), 0755), 0);
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("progs")}};
    const std::string out = root.file("r.xml");
    auto earlier = [&] {
        root.write("r.xml", "the last response\n");
        return chmod(out.c_str(), 0640) == 0;
    };
    auto beside = [&] { return names_from(root.path(), "r.xml").size(); };

    // A run that ends: its response in the earlier file's place and mode.
    ASSERT_TRUE(earlier());
    Result r = run({bin("bin/aksra20")}, env, request_text({"queryInfo", out}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(body(root.read("r.xml")), "<AdapterInfo>"));
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A run killed while its program runs.
    ASSERT_TRUE(earlier());
    root.write("req.xml", request_text({"discoverArrays", out, "", "", {Conn{}}}));
    {
        Proc p({bin("bin/aksra20")}, env, root.file("req.xml"));
        ASSERT_TRUE(wait_for([&] { return access(root.file("started").c_str(), F_OK) == 0; }, 30000)) << p.err();
        EXPECT_EQ(access(out.c_str(), F_OK), -1) << "the earlier answer is there while the run runs";
        p.stop(SIGKILL);
        const int fd = open(root.file("hold").c_str(), O_WRONLY | O_NONBLOCK);   // the program ends
        if (fd >= 0) close(fd);
    }
    EXPECT_EQ(beside(), 0u) << root.read("r.xml");

    // Refusals of the request, answered on standard output.
    struct Case {
        std::string what;
        Request req;
        int code;
    } cases[] = {
        {"a value of 1040 bytes", {"queryInfo", out, std::string(1040, '1')}, 1301},
        {"no Name", {"", out}, 1302},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(earlier());
        r = run({bin("bin/aksra20")}, env, request_text(c.req));
        EXPECT_EQ(body(r.out), error_body(c.code)) << c.what;
        EXPECT_EQ(beside(), 0u) << c.what << ": " << root.read("r.xml");
    }
    // With -XMLSTDOUT or -XMLSTDERR the answer is on a standard stream,
    // and the earlier one under the name is removed as in any run.
    for (const char *opt : {"-XMLSTDOUT", "-XMLSTDERR"}) {
        ASSERT_TRUE(earlier());
        r = run({bin("bin/aksra20"), opt}, env, request_text({"queryInfo", out}));
        EXPECT_EQ(r.status, 0) << opt;
        EXPECT_TRUE(has(opt[7] == 'O' ? r.out : r.err, "<AdapterInfo>")) << opt;
        EXPECT_EQ(beside(), 0u) << opt << ": " << root.read("r.xml");
    }
}

namespace {

// A file's text, owner and mode: what a test holds unchanged.
std::string file_state(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "(none)";
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode) + " " +
           slurp(path);
}

}  // namespace

// The adapter runs as root with its OutputFile in a folder every user may
// write (01777), where another user planted something at the name: a link
// to a file of root's, a link to nothing, a link to a folder of root's on
// the way, a FIFO, a folder of his (made first, as the docs' folder could
// be), or a file of his own. No file outside the folder changes; what
// cannot be written answers 1307 at once on standard output with exit
// status 1; another user's file is replaced by one he neither owns nor may
// write. A link the adapter's user (root) made in a folder of its own is
// followed.
TEST(AdapterAlone, AnotherUsersPlantInASharedFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    TempRoot root;
    std::string shared, mine;
    ASSERT_TRUE(plant_ground(root, &shared, &mine));
    root.write("mine/keep.xml", "root's own\n");
    ASSERT_EQ(chmod(root.file("mine/keep.xml").c_str(), 0644), 0);
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const mode_t mask = umask(022);
    umask(mask);

    struct Case {
        std::string what;
        std::function<bool(const std::string &at)> plant;   // run as the other user
        std::string name;                                   // OutputFile, under the shared folder
        bool refused;                                       // 1307, else answered in the file
    } cases[] = {
        {"a link to a file of root's",
         [&](const std::string &at) { return symlink(root.file("mine/keep.xml").c_str(), at.c_str()) == 0; },
         "r.xml", true},
        {"a link to nothing",
         [&](const std::string &at) { return symlink(root.file("mine/made.xml").c_str(), at.c_str()) == 0; },
         "r.xml", true},
        {"a link to root's folder on the way",
         [&](const std::string &at) { return symlink(mine.c_str(), at.c_str()) == 0; }, "d/keep.xml", true},
        {"a FIFO", [&](const std::string &at) { return mkfifo(at.c_str(), 0666) == 0; }, "r.xml", true},
        {"a folder of his", [&](const std::string &at) { return mkdir(at.c_str(), 0755) == 0; }, "d/r.xml", true},
        {"a folder of his open to all",
         [&](const std::string &at) { return mkdir(at.c_str(), 0777) == 0 && chmod(at.c_str(), 0777) == 0; },
         "d/r.xml", true},
        {"a file of his own, open to all",
         [&](const std::string &at) {
             const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && fchmod(fd, 0666) == 0 && close(fd) == 0;
         },
         "r.xml", false},
    };
    for (auto &c : cases) {
        std::filesystem::remove_all(shared + "/r.xml");
        std::filesystem::remove_all(shared + "/d");
        const std::string planted = shared + "/" + c.name.substr(0, c.name.find('/'));
        ASSERT_TRUE(as_other_user([&] { return c.plant(planted); })) << c.what;
        const std::string before = file_state(root.file("mine/keep.xml"));
        Result r = run({bin("bin/aksra20")}, env, request_text({"queryInfo", shared + "/" + c.name}), 20000);
        EXPECT_EQ(file_state(root.file("mine/keep.xml")), before) << c.what;
        EXPECT_EQ(access(root.file("mine/made.xml").c_str(), F_OK), -1) << c.what;
        if (c.refused) {
            EXPECT_EQ(r.status, 1) << c.what << r.err;
            EXPECT_EQ(body(r.out), error_body(1307)) << c.what;
            EXPECT_TRUE(has(r.err, "]: [" + shared + "/" + c.name + "]: fopen : ")) << c.what << r.err;
            struct stat st;
            EXPECT_EQ(lstat(planted.c_str(), &st), 0) << c.what << ": what he planted stays";
        } else {
            EXPECT_EQ(r.status, 0) << c.what << r.err;
            EXPECT_TRUE(r.out.empty()) << c.what << r.out;
            EXPECT_TRUE(has(body(root.read("shared/r.xml")), "<AdapterInfo>")) << c.what;
            struct stat st;
            ASSERT_EQ(lstat(planted.c_str(), &st), 0) << c.what;
            EXPECT_EQ(st.st_uid, 0u) << c.what;
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << c.what;
        }
    }

    // A link of root's in a folder of root's is followed: its file is
    // replaced where it lies, with its mode.
    ASSERT_EQ(symlink(root.file("mine/keep.xml").c_str(), root.file("mine/link.xml").c_str()), 0);
    Result r = run({bin("bin/aksra20")}, env, request_text({"queryInfo", root.file("mine/link.xml")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(body(root.read("mine/keep.xml")), "<AdapterInfo>"));
    struct stat st;
    ASSERT_EQ(lstat(root.file("mine/link.xml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(root.file("mine/keep.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The logs a run is given, in a folder every user may write where another
// user planted something first: sralog=<path> (a link to a file of root's,
// a link to nothing, a FIFO) leaves the log on standard error with a line
// that says why, and the run goes on without waiting on the FIFO; the
// aksra.log of sralog=use_hostlog in a LogDirectory of his, or planted at
// in a shared one, answers 1307 on standard output with exit status 1 once
// the request is read. What a plant leads to stays as it was.
TEST(AdapterAlone, LogsAnotherUserPlanted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    TempRoot root;
    std::string shared, mine;
    ASSERT_TRUE(plant_ground(root, &shared, &mine));
    root.write("mine/keep.txt", "root's own\n");
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::string out = mine + "/r.xml";
    auto link_to = [](const std::string &target) {
        return [target](const std::string &at) { return symlink(target.c_str(), at.c_str()) == 0; };
    };
    auto fifo = [](const std::string &at) { return mkfifo(at.c_str(), 0666) == 0; };
    auto folder = [](const std::string &at) { return mkdir(at.c_str(), 0755) == 0; };
    struct Case {
        std::string what;
        std::string planted;   // under the shared folder, planted as the other user
        std::function<bool(const std::string &at)> plant;
        bool hostlog;          // sralog=use_hostlog with LogDirectory (else sralog=<planted>)
        std::string why;
    } cases[] = {
        {"sralog, a link to a file of root's", "log", link_to(mine + "/keep.txt"), false, "is a symbolic link of uid 65534"},
        {"sralog, a link to nothing", "log", link_to(mine + "/made.txt"), false, "is a symbolic link of uid 65534"},
        {"sralog, a FIFO", "log", fifo, false, "is a FIFO"},
        {"LogDirectory of his", "his", folder, true, "lies in a folder of uid 65534"},
        {"LogDirectory, a link at aksra.log", "aksra.log", link_to(mine + "/keep.txt"), true,
         "is a symbolic link of uid 65534"},
        {"LogDirectory, a FIFO at aksra.log", "aksra.log", fifo, true, "is a FIFO"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(shared + "/" + c.planted);
        const std::string at = shared + "/" + c.planted;
        ASSERT_TRUE(as_other_user([&] { return c.plant(at); }));
        root.write("mine/r.xml", "the last response\n");
        const std::string dir = c.planted == "his" ? at : shared;
        Request q{"queryInfo", out};
        if (c.hostlog) q.extra = "  <LogDirectory>" + dir + "</LogDirectory>\n";
        const std::string opt = c.hostlog ? "sralog=use_hostlog" : "sralog=" + at;
        Result r = run({bin("bin/aksra20"), opt}, env, request_text(q), 20000);
        const std::string log = c.hostlog ? dir + "/aksra.log" : at;
        EXPECT_TRUE(has(r.err, "]: [" + log + "]: fopen : " + c.why)) << r.err;
        if (c.hostlog) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(body(r.out), error_body(1307));
            EXPECT_EQ(access(out.c_str(), F_OK), -1) << "the earlier answer is gone";
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(has(body(root.read("mine/r.xml")), "<AdapterInfo>"));
        }
        EXPECT_EQ(root.read("mine/keep.txt"), "root's own\n");
        EXPECT_EQ(access((mine + "/made.txt").c_str(), F_OK), -1);
        EXPECT_EQ(access((shared + "/his/aksra.log").c_str(), F_OK), -1);
    }
}

// The response file's name swapped while the run writes it: the run stops
// (the test build's pause, KLIVM_TEST_PAUSE) between writing its file beside
// the name and the rename; meanwhile the folder is opened to others and
// another user puts a link to a file of root's where the run's file was.
// The rename moves the link into the name, the name is then not the file
// the adapter wrote: 1307 on standard output, exit status 1, and no link
// left under the name nor a changed file of root's.
TEST(AdapterAlone, ResponseSwappedInFlight) {
    NEED_DRIVEN_CLOCK();   // the pause is a seam of the test build
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    TempRoot root;
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    const std::string dir = root.file("answers");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    root.write("keep.txt", "root's own\n");
    const std::string pause = root.file("pause");
    ASSERT_EQ(mkfifo(pause.c_str(), 0600), 0);
    root.write("req.xml", request_text({"queryInfo", dir + "/r.xml"}));
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}, {"KLIVM_TEST_PAUSE", pause}};
    Proc p({bin("bin/aksra20")}, env, root.file("req.xml"));
    // The run waits at the pause once the test can open its FIFO for writing.
    int held = -1;
    ASSERT_TRUE(wait_for([&] { return (held = open(pause.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 30000))
        << p.err();
    const std::set<std::string> tmp = names_from(dir, "r.xml.aksra20.");
    ASSERT_EQ(tmp.size(), 1u);
    const std::string theirs = dir + "/" + *tmp.begin();
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_TRUE(as_other_user([&] {
        return unlink(theirs.c_str()) == 0 && symlink(root.file("keep.txt").c_str(), theirs.c_str()) == 0;
    }));
    close(held);
    ASSERT_TRUE(wait_for([&] { return !p.alive(); }, 30000));
    EXPECT_EQ(p.stop(), 1) << p.err();
    EXPECT_EQ(body(p.out()), error_body(1307));
    EXPECT_TRUE(has(p.err(), "]: [" + dir + "/r.xml]: rename : is not the file written")) << p.err();
    struct stat st;
    EXPECT_EQ(lstat((dir + "/r.xml").c_str(), &st), -1) << "something is under the name";
    EXPECT_EQ(root.read("keep.txt"), "root's own\n");
}

// What the adapter wrote before the rule came and still writes: a file it
// may write in a folder it may not (run as uid 65534: root's folder, his
// file), written where it lies, and emptied, not left with the earlier
// answer, when the response cannot be written there; standard output as a
// pipe (/dev/stdout), /dev/null, and a FIFO of root's in a folder of root's
// with a reader. A FIFO with no reader answers 1307 at once.
TEST(AdapterAlone, FilesOnlyTheAdapterCouldHaveMadeAreWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    TempRoot root;
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::vector<std::string> as_him{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const std::string ro = root.file("ro"), out = ro + "/r.xml";
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    auto earlier = [&] {
        root.write("ro/r.xml", "the last response\n");
        return chown(out.c_str(), 65534, 65534) == 0 && chmod(out.c_str(), 0644) == 0;
    };
    std::vector<std::string> argv = as_him;
    argv.push_back(bin("bin/aksra20"));
    ASSERT_TRUE(earlier());
    Result r = run(argv, env, request_text({"queryInfo", out}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(body(root.read("ro/r.xml")), "<AdapterInfo>")) << r.err;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    // A response past the file size limit: the file is emptied.
    ASSERT_TRUE(earlier());
    argv = as_him;
    argv.insert(argv.end(), {"/bin/sh", "-c", "ulimit -c 0; ulimit -f 2; exec \"$0\"", bin("bin/aksra20")});
    r = run(argv, env, request_text({"queryErrorDefinitions", out}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(body(r.out), error_body(1307));
    EXPECT_EQ(root.read("ro/r.xml"), "") << "no earlier answer, no part of this one";

    // Standard output as a pipe, /dev/null.
    r = run({"/bin/sh", "-c", "\"$0\" | cat", bin("bin/aksra20")}, env, request_text({"queryInfo", "/dev/stdout"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(body(r.out), "<AdapterInfo>")) << r.out << r.err;
    r = run({bin("bin/aksra20")}, env, request_text({"queryInfo", "/dev/null"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // A FIFO of root's in a folder of root's: with a reader, without one.
    const std::string fifo = root.file("answer.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    r = run({bin("bin/aksra20")}, env, request_text({"queryInfo", fifo}));
    EXPECT_EQ(r.status, 0) << r.err;
    char buf[4096];
    const ssize_t n = read(reader, buf, sizeof buf);
    EXPECT_TRUE(n > 0 && has(body(std::string(buf, n)), "<AdapterInfo>"));
    close(reader);
    r = run({bin("bin/aksra20")}, env, request_text({"queryInfo", fifo}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(body(r.out), error_body(1307));
    EXPECT_TRUE(has(r.err, "]: [" + fifo + "]: fopen : is a FIFO with no reader")) << r.err;
}

// A run that answers on a standard stream, or refuses its request, leaves no
// earlier answer under its OutputFile to be read as its own: where the
// adapter may write the file but not its folder (run as uid 65534: root's
// folder, his file), the file is emptied, as a run that writes it there
// empties it first.
TEST(AdapterAlone, AnEarlierAnswerWhereTheFolderIsNotTheAdaptersIsEmptied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    TempRoot root;
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::string out = root.file("ro/r.xml");
    ASSERT_EQ(mkdir(root.file("ro").c_str(), 0755), 0);
    const struct {
        const char *what;
        std::string option;
        Request request;
        int status;
    } cases[] = {
        {"the answer on standard output", "-XMLSTDOUT", {"queryInfo", out}, 0},
        {"a request without a name", "", {"", out}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        root.write("ro/r.xml", "the last response\n");
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      bin("bin/aksra20")};
        if (!c.option.empty()) argv.push_back(c.option);
        Result r = run(argv, env, request_text(c.request));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(root.read("ro/r.xml"), "") << r.err;
        EXPECT_FALSE(has(r.err, "unlink")) << r.err;
    }
}

// A response that cannot be written (the file size limit, a device that is
// full) answers 1307 on standard output with exit status 1, and leaves
// nothing under the name nor beside it: not the earlier answer, not a part
// of its own.
TEST(AdapterAlone, UnwrittenResponseIs1307) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::string out = root.file("r.xml");
    const std::string req = request_text({"queryErrorDefinitions", out});
    auto beside = [&] { return names_from(root.path(), "r.xml"); };
    root.write("r.xml", "the last response\n");
    // A file size limit below the response's size.
    Result r = run({"/bin/sh", "-c", "ulimit -c 0; ulimit -f 2; exec \"$0\"", bin("bin/aksra20")}, env, req);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(body(r.out), error_body(1307));
    EXPECT_TRUE(has(r.err, "]: [" + out + "]: write : " + strerror(EFBIG))) << r.err;
    EXPECT_EQ(beside(), std::set<std::string>{}) << root.read("r.xml");

    r = run({bin("bin/aksra20")}, env, request_text({"queryErrorDefinitions", "/dev/full"}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(body(r.out), error_body(1307));
}

// The next run for the same name removes the files that runs killed while
// writing their response left beside it, and nothing else: not a user's
// files of like names, not a link or another user's file of a run's name,
// not the file of a run that still writes it (one held locked).
TEST(AdapterAlone, KilledRunsLeaveNoDebris) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::string out = root.file("r.xml");
    const std::string req = request_text({"queryErrorDefinitions", out});
    auto beside = [&] { return names_from(root.path(), "r.xml"); };
    const std::string writing = "r.xml.aksra20." + std::to_string(getpid()) + ".Wr1t3s";
    std::set<std::string> kept{"r.xml.Ab12Cd", "r.xml.aksra20.bak", "r.xml.aksra20.12.Ab12Cd.old", writing};
    for (auto &n : kept) root.write(n, "a user's\n");
    const int held = open(root.file(writing).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // What killed runs left: their files, held by no one.
    const std::set<std::string> dead{"r.xml.aksra20.123.aB3dE9", "r.xml.aksra20.4567.ZZZZZZ"};
    for (auto &n : dead) root.write(n, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Response");
    // A link and (as root) another user's file, of the killed runs' names.
    const std::string link = "r.xml.aksra20.123.L1nk00";
    ASSERT_EQ(symlink(root.file(*dead.begin()).c_str(), root.file(link).c_str()), 0);
    kept.insert(link);
    if (geteuid() == 0) {
        const std::string other = "r.xml.aksra20.123.0ther0";
        root.write(other, "another user's\n");
        ASSERT_EQ(chown(root.file(other).c_str(), 4242, 4242), 0);
        kept.insert(other);
    }

    Result r = run({bin("bin/aksra20")}, env, req);
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> want = kept;
    want.insert("r.xml");
    EXPECT_EQ(beside(), want);
    Parsed p = parse_xml(root.read("r.xml"));
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(std::count(p.elements.begin(), p.elements.end(), "ErrorDefinition"), 34);
    close(held);
}

namespace {

// The adapter's peak resident size (kB) on a request, and its response.
long adapter_peak_kb(const std::string &request_file, const Env &env, Result *res) {
    const std::string outf = request_file + ".out", errf = request_file + ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, request_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string prog = bin("bin/aksra20");
    char *argv[] = {const_cast<char *>(prog.c_str()), nullptr};
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) envs.push_back(*e);
    for (auto &[k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char *> ev;
    for (auto &e : envs) ev.push_back(e.data());
    ev.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, ev.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int st = 0;
    struct rusage ru {};
    if (wait4(pid, &st, 0, &ru) != pid) return -1;
    res->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    res->out = slurp(outf);
    res->err = slurp(errf);
    return ru.ru_maxrss;
}

}  // namespace

// One request holds at most 65,536 entries (connections, groups and devices):
// a request at the bound is answered, one past it answers 1300 before
// anything runs, and one far past it takes no more memory than one at the
// bound.
TEST(AdapterAlone, EntriesOfARequestHaveABound) {
    TempRoot root;
    // No program can be run: a command that ran would answer 1270.
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::string out = root.file("r.xml");
    auto groups_request = [&](const std::string &name, int n) {
        std::string line = "  <ConsistencyGroups>";
        line.reserve(n * 37 + 64);
        for (int i = 0; i < n; ++i) line += "<ConsistencyGroup id=\"G\"/>";
        line += "</ConsistencyGroups>\n";
        Request r{name, out, "64016", "64015", {Conn{"KLIVM_LOCAL", "KLIVMINST=1"}}, line};
        root.write("req.xml", request_text(r));
        return root.file("req.xml");
    };
    // With its connection, 65,536 entries.
    Result r;
    const long at_bound = adapter_peak_kb(groups_request("queryInfo", 65535), env, &r);
    ASSERT_GT(at_bound, 0);
    EXPECT_TRUE(has(body(root.read("r.xml")), "<AdapterInfo>")) << r.out << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;

    unlink(out.c_str());
    adapter_peak_kb(groups_request("reverseReplication", 65536), env, &r);
    EXPECT_EQ(body(r.out), error_body(1300)) << r.err;
    EXPECT_TRUE(has(r.err, "[command_main] : XML entries over -> more than 65536 connections, groups and devices "
                           "in the request; the request is not run.\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "[command_main] : XML entries over -> 1 entries past the first 65536 dropped in all.\n"))
        << r.err;

    const long far_past = adapter_peak_kb(groups_request("reverseReplication", 1000000), env, &r);
    EXPECT_EQ(body(r.out), error_body(1300)) << r.err.substr(0, 2000);
    EXPECT_EQ(lines_of(r.err).size(), 2u) << r.err.substr(0, 2000);
    EXPECT_FALSE(has(r.err, "system()")) << r.err.substr(0, 2000);
    EXPECT_LE(far_past, at_bound + 16 * 1024) << "kB at the bound " << at_bound;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The reader's forms through the program: one element a line, a value over
// two lines, AccessGroups anywhere, nested devices, isolationRequired.
TEST(AdapterAlone, ReaderForms) {
    TempRoot root;
    Env env{{"KLIVM_ROOT", root.path()}, {"KLIVMROOT", root.file("none")}};
    const std::string in =
        "<?xml version=\"1.0\"?>\n<Command>\n<AccessGroups>\n<Name>bogus</Name>\n</AccessGroups>\n"
        "<Name>queryInfo</Name>\n"
        // A value over two lines ends at "/" and the first word of the later line.
        "<OutputFile>" + root.path() + "/two\nlines.xml</lines.xml></OutputFile>\n"
        "<TargetGroups><TargetGroup key=\"G\" isolationRequired=\"false\">\n"
        "<TargetDevices><TargetDevice key=\"1\"/></TargetDevices></TargetGroup>\n"
        "<AccessGroups><TargetGroup key=\"X\"/></AccessGroups>\n"
        "<TargetGroup key=\"H\" isolationRequired=\"true\"/></TargetGroups>\n"
        "</Command>\n";
    Result r = run({bin("bin/aksra20"), "loglvl=verbose"}, env, in);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.err, "[XML_name]     : queryInfo\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[XML_outfile]  : " + root.path() + "/two lines.xml\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[XML_GroupKey]  : G\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[XML_ISO/SS]    : FALSE\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[XML_GroupKey]  : H\n")) << r.err;
    EXPECT_TRUE(has(r.err, "[XML_ISO/SS]    : TRUE\n")) << r.err;
    EXPECT_FALSE(has(r.err, "[XML_GroupKey]  : X")) << r.err;
    EXPECT_FALSE(has(r.err, "[XML_DeviceKey]")) << r.err;
    EXPECT_TRUE(has(body(root.read("two lines.xml")), "<AdapterInfo>"));
}

// ---- Against the arrays ----------------------------------------------------------------------

class Adapter : public ::testing::Test {
  protected:
    // On the driven clock where the build has it; these cases wait through
    // no time-out, so they run on the system's clocks as well.
    static void SetUpTestSuite() { site_ = new Site(false, true, "3000", clocks_drivable()); }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    Site &s() { return *site_; }
    static Site *site_;
};
Site *Adapter::site_ = nullptr;

TEST_F(Adapter, DiscoverArrays) {
    Result x;
    std::string b = body(s().ask(on_instance(0, "discoverArrays", "", "", ""), {}, {}, &x));
    // The manager's version as arrquery -l shows it (column 4).
    Result q = s().run({bin("bin/arrquery"), "-l"}, s().in.env({{"KLIVMINST", "0"}}));
    const std::string ver = words(lines_of(q.out).at(1)).at(3);
    EXPECT_TRUE(has(b, "  <Arrays>\n    <Array id=\"64015\">\n      <Name>KVN_RAID-64015</Name>\n      <Model>\n"
                       "        <Name>KVN_RAID</Name>\n        <Vendor>01-02-03/04</Vendor>\n      </Model>\n"
                       "      <ReplicationSoftware>\n        <Name>Array Keeper</Name>\n        <Version>" +
                           ver + "</Version>\n"))
        << b << x.err;
    EXPECT_TRUE(has(b, "      <PeerArrays>\n        <PeerArray id=\"64016\" stretchedStorage=\"true\"/>\n"
                       "      </PeerArrays>\n    </Array>\n  </Arrays>\n"))
        << b;
    // 64016 is named by no P-VOL line of instance 0.
    EXPECT_FALSE(has(b, "<Array id=\"64016\">")) << b;

    b = body(s().ask(on_instance(1, "discoverArrays", "", "", "")));
    EXPECT_TRUE(has(b, "    <Array id=\"64016\">\n      <Name>KVN_RAID-64016</Name>\n")) << b;
    EXPECT_TRUE(has(b, "        <PeerArray id=\"64015\" stretchedStorage=\"true\"/>\n")) << b;
    EXPECT_FALSE(has(b, "<Array id=\"64015\">")) << b;
}

TEST_F(Adapter, DiscoverDevicesSources) {
    Result x;
    std::string b = body(s().ask(on_instance(0, "discoverDevices", "64015", "64016", ""), {"loglvl=verbose"}, {}, &x));
    EXPECT_TRUE(has(b, "  <ReplicatedDevices>\n    <ConsistencyGroups>\n"
                       "      <ConsistencyGroup id=\"GA\" state=\"read-write\">\n        <Name>GA</Name>\n"
                       "        <TargetGroup key=\"GA\" />\n        <SourceDevices>\n"
                       "          <SourceDevice id=\"104\" state=\"read-write\">\n            <Name>a1</Name>\n"
                       "            <TargetDevice key=\"204\" />\n            <Identity>\n"
                       "              <Wwn>60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:68</Wwn>\n"
                       "            </Identity>\n          </SourceDevice>\n"
                       "          <SourceDevice id=\"105\" state=\"read-write\">\n"))
        << b << x.err;
    EXPECT_TRUE(has(b, "          <SourceDevice id=\"100\" state=\"read-write\">\n            <Name>dev1</Name>\n"))
        << b;
    EXPECT_TRUE(has(b, "          <SourceDevice id=\"101\" state=\"read-only\" stretchedStorage=\"true\">\n"
                       "            <Name>dev2</Name>\n            <TargetDevice key=\"201\" />\n"
                       "          </SourceDevice>\n"))
        << b;
    EXPECT_TRUE(has(x.err, "[disdev_exe] : KLIVM_DEV Group [ G ] is being discovered via '" + s().etc("vpshow") +
                               " -IH -g G -CLI -l -fwe 2>/dev/null'."))
        << x.err;
}

TEST_F(Adapter, DiscoverDevicesTargetsAndSnapshots) {
    std::string b = body(s().ask(on_instance(1, "discoverDevices", "64016", "64015", "")));
    EXPECT_TRUE(has(b, "    <TargetGroups>\n      <TargetGroup key=\"GA\">\n        <Name>GA</Name>\n"
                       "        <TargetDevices>\n          <TargetDevice key=\"204\">\n"))
        << b;
    EXPECT_TRUE(has(b, "          <TargetDevice key=\"200\">\n            <Name>dev1</Name>\n            <Identity>\n"
                       "              <Wwn>60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:C8</Wwn>\n"))
        << b;
    EXPECT_TRUE(has(b, "          <TargetDevice key=\"201\" stretchedStorage=\"true\">\n")) << b;

    // The local copy of 200 split: its snapshot.
    ASSERT_EQ(s().ctl("pair set 64016 200 kind=lc status=psus").status, 0);
    b = body(s().ask(on_instance(1, "discoverDevices", "64016", "64015", "")));
    EXPECT_TRUE(has(b, "            <Snapshot id=\"208\">\n              <Identity>\n"
                       "                <Wwn>60:06:0E:80:12:34:56:00:50:40:12:34:00:00:00:D0</Wwn>\n"
                       "              </Identity>\n              <RecoveryPoint id=\"latest\">\n"
                       "                <Name>200</Name>\n"))
        << b;
    ASSERT_EQ(s().ctl("pair set 64016 200 kind=lc status=pair").status, 0);

    // Split replication: an SSUS target stands for its own snapshot.
    ASSERT_EQ(s().ctl("pair set 64015 100 sstatus=ssus").status, 0);
    b = body(s().ask(on_instance(1, "discoverDevices", "64016", "64015", ""), {}, {{"SplitReplication", "true"}}));
    EXPECT_TRUE(has(b, "          <TargetDevice key=\"200\">\n            <Name>dev1</Name>\n"
                       "            <Snapshot id=\"200\">\n"))
        << b;
    EXPECT_TRUE(has(b, "              <RecoveryPoint id=\"latest\">\n                <Name>200</Name>\n"
                       "                <Time>2010-07-10T02:10:00.0</Time>\n"))
        << b;
    // SSWS: writable.
    ASSERT_EQ(s().ctl("pair set 64015 100 sstatus=14").status, 0);
    b = body(s().ask(on_instance(1, "discoverDevices", "64016", "64015", "")));
    EXPECT_TRUE(has(b, "          <TargetDevice key=\"200\" id=\"200\" state=\"read-write\">\n")) << b;
    ASSERT_EQ(s().ctl("pair set 64015 100 status=pair sstatus=same").status, 0);
}

TEST_F(Adapter, InstancesAndAddresses) {
    // An instance that does not run: 1251.
    Result x;
    std::string b = body(s().ask(on_instance(5, "discoverArrays", "", "", "")));
    EXPECT_EQ(b, error_body(1251));
    // A remote address without a user: no login.
    Request r = on_instance(1, "discoverArrays", "", "", "");
    r.conns = {Conn{"KLIVM_REMOTE_LOCAL", "KLIVMINST=1@192.0.2.7"}};
    b = body(s().ask(r, {"loglvl=debug"}, {}, &x));
    EXPECT_TRUE(has(b, "<Array id=\"64016\">")) << b << x.err;
    EXPECT_FALSE(has(x.err, "arrcfg")) << x.err;
}

// A display that finds no answer (a short command time-out of the managers).
TEST(AdapterFault, DisplayWithoutAnswer) {
    Site site(false, true, "30", true);
    // A display that finds no answer: 1237. The ArrayId of the loopback ID
    // (AKSRA_L_AID) runs for the PeerArrayId.
    Result f = site.ctl("fault noanswer serial=64015 op=32");
    ASSERT_EQ(f.status, 0);
    Result x;
    std::string b =
        body(site.ask(on_instance(0, "discoverDevices", "12345", "64015", ""), {}, {{"AKSRA_L_AID", "12345"}}, &x));
    site.ctl("fault clear");
    EXPECT_EQ(b, error_body(1237));
    EXPECT_TRUE(has(x.err, "[command_main] : 'discoverDevices' failed with error(0x000000ed) on arrayId(64015).")) << x.err;

}

// The peer's instance is gone: discoverArrays answers 1242 after the first
// group's display has waited its time-out, without a display of the other
// groups; discoverDevices reads the local side alone and answers at once.
TEST(AdapterFault, LostPeer) {
    Site site(false, true, "30", true);
    ASSERT_EQ(site.run({bin("bin/klivmshutdown"), "1"}, site.in.env()).status, 0);
    Result x;
    std::string b = body(site.ask(on_instance(0, "discoverArrays", "", "", ""), {"loglvl=verbose"}, {}, &x));
    EXPECT_EQ(b, error_body(1242)) << x.err;
    size_t displays = 0;
    for (size_t at = x.err.find("are being discovered from Group ["); at != std::string::npos;
         at = x.err.find("are being discovered from Group [", at + 1))
        displays++;
    EXPECT_EQ(displays, 1u) << x.err;
    EXPECT_TRUE(has(x.err, "[disarray_exe] : the groups after [ G ] are not read: the answer is decided.")) << x.err;
    b = body(site.ask(on_sources("discoverDevices", "")));
    EXPECT_TRUE(has(b, "<SourceDevice id=\"100\" state=\"read-write\">")) << b;
}

// -auto: both instances started for the run and stopped after it.
TEST(AdapterAuto, StartsAndStops) {
    Site site(false, true, "3000", true);
    for (const char *n : {"0", "1"}) ASSERT_EQ(site.run({bin("bin/klivmshutdown"), n}, site.in.env()).status, 0);
    Result x;
    std::string b = body(site.ask(on_instance(0, "discoverArrays", "", "", ""), {"-auto", "loglvl=info"}, {}, &x));
    EXPECT_TRUE(has(b, "<Array id=\"64015\">")) << b << x.err;
    EXPECT_TRUE(has(x.err, "[klivmconn_exe] : '" + site.etc("arrquery") +
                               " -IH -l 2>/dev/null 1>/dev/null' returned with RC=251 on KLIVMINST=0."))
        << x.err;
    Env e = site.in.env();
    for (const char *n : {"0", "1"}) {
        e["KLIVMINST"] = n;
        EXPECT_EQ(site.run({site.etc("arrquery"), "-IH" + std::string(n), "-l"}, e).status, 251) << n;
    }
    // Under SplitReplication instance 1 is left alone (the local side's
    // display needs no peer).
    b = body(site.ask(on_instance(0, "discoverDevices", "64015", "64016", ""), {"-auto", "loglvl=debug"},
                      {{"SplitReplication", "true"}}, &x));
    EXPECT_FALSE(has(x.err, "-IH1")) << x.err;
    EXPECT_TRUE(has(b, "<SourceDevice id=\"100\"")) << b << x.err;
    EXPECT_TRUE(site.in.daemons().empty());
    // An instance without a configuration cannot start: 1002.
    b = body(site.ask(on_instance(7, "discoverArrays", "", "", ""), {"-auto"}, {}, &x));
    EXPECT_EQ(b, error_body(1002)) << x.err;
    EXPECT_TRUE(has(x.err, "[klivmconn_exe] : '" + site.etc("klivmstart") + " 2>/dev/null 1>/dev/null' failed with RC=3."))
        << x.err;
}

// The array user's login (ADL: 64016 asks for one).
TEST(AdapterLogin, WrongPasswordAndKeptLogin) {
    Site site(true);
    Request r = on_instance(1, "discoverArrays", "", "", "");
    r.conns = {Conn{"KLIVM_REMOTE_LOCAL", "KLIVMINST=1", "alice", "wrongpw"}};
    Result x;
    std::string b = body(site.ask(r, {}, {}, &x));
    EXPECT_EQ(b, error_body(1202)) << x.err;
    EXPECT_TRUE(has(x.err, "[conn_chk_XML] : '" + site.etc("arrcfg") +
                               " -IH -logins 2>/dev/null 1>/dev/null' failed with RC=202."))
        << x.err;
    EXPECT_FALSE(has(x.err, "wrongpw"));
    // With the log in a file at debug level the password still reaches no file.
    const std::string log = site.root() + "/a.log";
    b = body(site.ask(r, {"loglvl=debug", "sralog=" + log}, {}, &x));
    EXPECT_EQ(b, error_body(1202));
    EXPECT_TRUE(has(site.in.root().read("a.log"), " -IH -logins 1>/dev/null' failed with RC=202."))
        << site.in.root().read("a.log");
    EXPECT_EQ(files_holding(site.root(), "wrongpw"), "");
    // A user or password with a blank, which arrcfg's prompt would cut: 1303
    // before anything runs.
    Request blank = r;
    blank.conns[0].password = "s3cret tail";
    b = body(site.ask(blank, {}, {}, &x));
    EXPECT_EQ(b, error_body(1303)) << x.err;
    EXPECT_TRUE(has(x.err, "[conn_chk_XML] : Username/Password in XML holds a blank in KLIVM_REMOTE_LOCAL."))
        << x.err;
    EXPECT_FALSE(has(x.err, "-logins")) << x.err;

    r.conns[0].password = "s3cret";
    b = body(site.ask(r, {"loglvl=verbose", "sralog=" + log}, {}, &x));
    EXPECT_TRUE(has(b, "<Array id=\"64016\">")) << b << site.in.root().read("a.log");
    EXPECT_EQ(files_holding(site.root(), "s3cret"), "");
    bool kept = false;
    for (auto &l : lines_of(files_under(site.root() + "/KLIVM/usr"), true)) kept = kept || has(l, "_KVSRA");
    EXPECT_TRUE(kept) << files_under(site.root());
}
