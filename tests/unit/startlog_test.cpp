// The line of a start-up log that tells why a start failed.
#include "platform/startlog.h"

#include <gtest/gtest.h>

#include "platform/klivdg.h"

namespace {

// Log excerpts as the launcher and the daemon write them.
const char RECORD[] =
    "*********** SYSTEM ERROR ***********\n"
    "P.P.   : Array Keeper for Linux/x64\n"
    "Model  : Array-Keeper/Linux/x64\n"
    "Ver&Rev: 01-00-03/00\n"
    "Release: Production(GA)\n"
    "\n"
    "   Host: vm\n"
    "EUserId: root (0)\n"
    "Process: 32230\n"
    "\n"
    "[System Call Error]\n"
    "SysCall: access\n"
    "Errorno: 2 (No such file or directory)\n"
    "ErrInfo: /r/etc/klivm0.conf\n"
    "ErrTime: Thu Dec 17 19:56:58 2026\n"
    "SrcFile: klivmcfg\n"
    "SrcLine: 259\n"
    "\n";

// Each want is one whole line of the log without its time and process prefix and without a
// trailing CR. The choice goes by more than order. The record's own ERROR and Errorno lines are
// passed over for the plain line after it, a dump row whose text column reads ERROR is skipped,
// and the cannot-read line of klivgetportflag() gives way to the configuration line reported after
// it. The launcher's line is the answer when it stands alone, even with no newline at its end.
TEST(StartLog, FirstFailureLine) {
    struct Case {
        const char *what;
        // An empty want means that no line of the text counts as a failure, which is also the
        // answer for an empty log.
        std::string text, want;
    } cases[] = {
        {"missing file: the record is passed over",
         "19:56:58-f3688-00032230- klivmd_00 started on Thu Dec 17 19:56:58 2026\n" + std::string(RECORD) +
             "There is not a configuration file: /r/etc/klivm0.conf.\n"
             "KLIVM inst 0 reads its configuration from /r/etc/klivm0.conf: write the file there\n"
             "19:56:58-f3688-00032230- ERROR:klivm_cfg_create\n"
             "19:57:01-c3500-00032229- klivmgr:Failed to connect to KLIVM.\n",
         "There is not a configuration file: /r/etc/klivm0.conf."},
        {"a refused line, prefix taken off",
         "20:05:09-b0838-00024991- [klivmcfgrdf] open(conf_file) OK.\n"
         "20:05:09-b0c20-00024991- ERROR: No servicename exists in KLIVM_MON: line 2\n"
         "20:05:09-b0c20-00024991- 127.0.0.1\n",
         "ERROR: No servicename exists in KLIVM_MON: line 2"},
        {"an unready command device",
         "19:57:21-0ee48-00001104- [klivread] cmddevopen() start:'/dev/sim/64015-01ff'\n" + std::string(RECORD) +
             "19:57:21-0ee48-00001104- klivread():cannot open command device:/dev/sim/64015-01ff\r\n"
             "19:57:21-0ee48-00001104- [WARNING] This device(/dev/sim/64015-01ff) is not ready\n",
         "klivread():cannot open command device:/dev/sim/64015-01ff"},
        {"a dump whose text column reads ERROR",
         "[0x41e60b40]0170:   00540055 00560057     ERROR...\n"
         " ---ADDR--- -OFF-   0-1-2-3-\n"
         "19:57:21-0ee48-00001104- ERROR:klivm_rep_create\n",
         "ERROR:klivm_rep_create"},
        {"only the launcher's line", "20:05:15-86c40-00025038- klivmgr:Failed to connect to KLIVM.",
         "klivmgr:Failed to connect to KLIVM."},
        {"a configuration line's failure before the exchange's lines under it",
         "20:05:09-b0838-00024991- klivgetportflag():cannot read from command blk\n"
         "20:05:09-b0838-00024991- ERROR: The port(CL2-C) in KLIVM_DEV: line 7 is not a port of the RAID(Serial#64015)\n"
         "20:05:09-b0838-00024991- ERROR:klivm_cfg_create\n",
         "ERROR: The port(CL2-C) in KLIVM_DEV: line 7 is not a port of the RAID(Serial#64015)"},
        {"the syslog note is no cause",
         "20:05:09-b0838-00024991- Events cannot reach syslog: nothing listens on /dev/log. Set KLIVM_EVTLOG_FILE to "
         "a file name to keep them in that file.\n"
         "There is not a configuration file: /r/etc/klivm5.conf.\n",
         "There is not a configuration file: /r/etc/klivm5.conf."},
        {"nothing failed", "19:56:58-f3688-00032230- klivmd_00 started\nall is well\n", ""},
        {"no log", "", ""},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and what names the
    // one that failed.
    for (const auto &c : cases) EXPECT_EQ(startlog_first_error(c.text), c.want) << c.what;
}

// The record of the call that failed, when the log reports it right after
// the line of the cause; a record elsewhere is no part of it.
TEST(StartLog, RecordOfTheCause) {
    // This is the body of a record without the starred banner and the host lines; the first case
    // puts those in front by cutting RECORD just before "[System". The error stands in a WSAerr
    // line here, where RECORD has Errorno. The answer joins three fields: SysCall gives "bind",
    // WSAerr gives only its text "Address already in use" without 98 or the hex form, and ErrInfo
    // follows unchanged.
    const std::string bind_record =
        "[System Call Error]\n"
        "SysCall: bind\n"
        "WSAerr : 98(0x00000062) (Address already in use)\n"
        "ErrInfo: Check 'IP addr=127.0.0.1, port=31000'\n"
        "ErrTime: Thu Dec 17 19:56:58 2026\n"
        "SrcFile: sklivmc\n"
        "SrcLine: 376\n"
        "\n";
    struct Case {
        const char *what;
        // An empty want means that no record belongs to the cause: the record comes before the
        // line, another line stands between them, or the log has no line of a cause at all.
        std::string text, want;
    } cases[] = {
        {"the peer port in use, the record after the line",
         "19:56:58-f3688-00032230- KLIVM set to IPv4 ( INET  value = 2)\nERROR:cmr_repcre[scmcrepcr fail]\n" +
             std::string(RECORD).substr(0, std::string(RECORD).find("[System")) + bind_record +
             "19:56:58-f3688-00032230- ERROR:klivm_rep_create\n",
         "bind: Address already in use: Check 'IP addr=127.0.0.1, port=31000'"},
        {"a record before the line belongs to no cause",
         std::string(RECORD) + "There is not a configuration file: /r/etc/klivm0.conf.\nmore\n", ""},
        {"a line between the cause and the record",
         "ERROR:cmr_repcre[scmcrepcr fail]\nsomething else\n" + bind_record, ""},
        {"no cause", bind_record, ""},
    };
    // The same kind of log goes in as for startlog_first_error, but what comes back is a summary
    // built from the record, not a line of the text.
    for (const auto &c : cases) EXPECT_EQ(startlog_cause_record(c.text), c.want) << c.what;
}

// The note is found in the middle of a log and handed back without the prefix in front and the CR
// behind, as the failure lines are.
TEST(StartLog, SyslogNote) {
    EXPECT_EQ(startlog_sink_note("a\n20:05:09-b0838-00024991- Events cannot reach syslog: nothing listens on /x.\r\nb\n"),
              "Events cannot reach syslog: nothing listens on /x.");
    // A log that holds a failure but no note about syslog gives an empty string, so the two
    // look-ups do not answer for each other.
    EXPECT_EQ(startlog_sink_note("There is not a configuration file: /r/etc/klivm5.conf.\n"), "");
}

// The expected name is built from get_hostname() at run time, so the test holds on whatever host
// it runs.
TEST(StartLog, NameCarriesTheHost) {
    EXPECT_EQ(startlog_name(), std::string("klivm_") + get_hostname() + "_log.txt");
}

}  // namespace
