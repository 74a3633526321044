// Event log records: types, identifiers from the text, the wrong-kind event.
#include "platform/evtlog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/klivdg.h"

namespace {

// Checks the records evlog_report() writes, the number taken from a message's tag, and the note
// given when syslog has no listener. The fixture names a file in a fresh directory through
// KLIVM_EVTLOG_FILE, and events() reads that file back. Diagnostics take a separate path, through
// the default hooks into g_log, so a test can tell an event from a complaint about it.
std::string g_log;
int collect(const char *t) {
    g_log += t;
    return 1;
}

class EvtLog : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's, so this has to be a writable array and not
        // a string literal.
        char t[] = "/tmp/evtlog_testXXXXXX";
        dir_ = mkdtemp(t);
        file_ = dir_ + "/events";
        setenv("KLIVM_EVTLOG_FILE", file_.c_str(), 1);
        g_log.clear();
        dg_set_default_hooks(collect, collect);
    }
    // The file goes before the directory, as rmdir() removes only an empty one. A test that puts
    // anything else there must delete it itself.
    void TearDown() override {
        dg_set_default_hooks(nullptr, nullptr);
        unsetenv("KLIVM_EVTLOG_FILE");
        unlink(file_.c_str());
        rmdir(dir_.c_str());
    }
    // Gives an empty string when the file does not exist.
    std::string events() {
        std::ifstream f(file_);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string dir_, file_;
};

// Kind 0 is written as warning, 1 as information, and 2, 3 and 4 as error. Every record ends in
// one line end, whether or not the text brought its own.
TEST_F(EvtLog, KindsIdentifiersAndTexts) {
    evlog_report(2, "[KLIVM_002] Could not open KLIVM trace file %s\n", "/x/trc.txt");
    evlog_report(0, "[KLIVM_101] Could not communicate with these devices.(Device: %s) Lookup KLIVM log %s for details.\n",
                 "sdb", "/log");
    evlog_report(1, "no tag here\n");
    // The line end inside the argument comes out as \x0a, so a volume name cannot start a line
    // that reads as a second record.
    evlog_report(1, "[KLIVM_102] volume(%s)\n", "grp\nerror 004 forged");
    evlog_report(4, "[KLIVM_00x] bad digits\n");
    evlog_report(3, "[KLIVM_009] Could not connect to KLIV through raw-IO. Lookup KLIVM startup log %s for details",
                 "s.log");
    EXPECT_EQ(events(),
              "error 002 [KLIVM_002] Could not open KLIVM trace file /x/trc.txt\n"
              "warning 101 [KLIVM_101] Could not communicate with these devices.(Device: sdb) Lookup KLIVM log /log for "
              "details.\n"
              "information 000 no tag here\n"
              "information 102 [KLIVM_102] volume(grp\\x0aerror 004 forged)\n"
              "error 000 [KLIVM_00x] bad digits\n"
              "error 009 [KLIVM_009] Could not connect to KLIV through raw-IO. Lookup KLIVM startup log s.log for "
              "details\n");
    EXPECT_EQ(g_log, "");  // a valid kind logs nothing
}

TEST_F(EvtLog, WrongKindWritesTheFixedEvent) {
    // One value above and one below the accepted kinds; the caller's text and its number 007 are
    // dropped for event 004.
    for (int kind : {9, -1}) {
        g_log.clear();
        unlink(file_.c_str());
        evlog_report(kind, "[KLIVM_007] caller text %d\n", 1);
        EXPECT_EQ(events(), "error 004 [KLIVM_004] Fatal Internal KLIVM error: Wrong argument\n");
        // The message follows a 25-character prefix; substr() would throw if the log were shorter
        // than that.
        ASSERT_GT(g_log.size(), 25u);
        EXPECT_EQ(g_log.substr(25), "Fatal Internal KLIVM error: Wrong argument\n");
    }
}

// A record the file cannot take (here past the process's file size limit)
// is not lost in silence: the log says so once, and it goes to syslog.
TEST_F(EvtLog, ARecordTheFileCannotTakeIsSaid) {
    std::ofstream(file_) << "error 002 [KLIVM_002] an earlier record\n";
    rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    // The soft limit equals the present file size, so the next append fails at once. The hard
    // limit is kept, which lets the old soft limit be restored without privilege.
    const rlimit full{static_cast<rlim_t>(events().size()), was.rlim_max};
    // The signal's default action would end the test process; ignored, the write fails with "File
    // too large" instead.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    evlog_report(2, "[KLIVM_003] Could not open KLIVM log file %s\n", "/x/log.txt");
    // A second failing record, to show that the complaint is not repeated.
    evlog_report(2, "[KLIVM_003] Could not open KLIVM log file %s\n", "/y/log.txt");
    // The limit covers every file the process writes, so it is lifted before the checks.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &was), 0);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(events(), "error 002 [KLIVM_002] an earlier record\n");
    const std::string said = "ERROR:evlog[KLIVM_EVTLOG_FILE '" + file_ + "': write: File too large: its records go to syslog]\n";
    const size_t at = g_log.find(said);
    EXPECT_NE(at, std::string::npos) << g_log;
    EXPECT_EQ(g_log.find("ERROR:evlog", at + 1), std::string::npos) << g_log;
}

// Only the position counts: "[KLIVM_" fills offsets 0 to 6, and "abcdefg999" gives 999 without any
// tag. Fewer than three digits, a sign or a null text give 0.
TEST(EvtLogId, DigitsAtSevenToNine) {
    struct Case {
        const char *text;
        int id;
    } cases[] = {
        {"[KLIVM_103] x", 103}, {"[KLIVM_001]", 1}, {"[KLIVM_01", 0}, {"", 0}, {"[KLIVM_-12] x", 0}, {"abcdefg999", 999},
    };
    for (auto &c : cases) EXPECT_EQ(evlog_event_id(c.text), c.id) << c.text;
    EXPECT_EQ(evlog_event_id(nullptr), 0);
}

// With no file named, the records go to syslog(3), which drops them when
// nothing listens on its socket: that is told, with the way to a file.
TEST_F(EvtLog, SinkNoteWhenNothingListensOnTheSyslogSocket) {
    const std::string sock = dir_ + "/log";
    EXPECT_EQ(evlog_sink_note(sock.c_str()), nullptr);   // a file is named
    unsetenv("KLIVM_EVTLOG_FILE");
    const char *note = evlog_sink_note(sock.c_str());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(std::string(note), "Events cannot reach syslog: nothing listens on " + sock +
                                     ". Set KLIVM_EVTLOG_FILE to a file name to keep them in that file.");
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        int s = socket(AF_UNIX, type, 0);
        ASSERT_GE(s, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        strcpy(sa.sun_path, sock.c_str());
        ASSERT_EQ(bind(s, (sockaddr *)&sa, sizeof sa), 0);
        // A bound datagram socket can already receive, while a stream socket refuses connections
        // until it listens.
        if (type == SOCK_STREAM) {
            ASSERT_EQ(listen(s, 1), 0);
        }
        EXPECT_EQ(evlog_sink_note(sock.c_str()), nullptr) << type;
        close(s);
        // The socket file of a logger that has gone takes nothing.
        EXPECT_NE(evlog_sink_note(sock.c_str()), nullptr) << type;
        // close() leaves the socket file behind; the next bind() would fail on it, and so would
        // the rmdir() in TearDown.
        unlink(sock.c_str());
    }
}

}  // namespace
