// The adapter's response codes: every code that an <Error code="..."/> of
// its responses carries, named here and nowhere else. The error table
// (sracodes.cpp, sra_error_table) gives each its description and fix hint,
// in this order; sra_errcode turns the operations' result words into them.
//
// A program that fails hands the adapter its exit status, the low eight bits
// of its result code (platform/excodes.h): those codes are 1000 + the status,
// and the statuses the adapter judges are spelled sra_exit_of(EX_...).
#pragma once
#include <cstdint>

#include "platform/excodes.h"

// The exit status of a program that ended with result code ex.
constexpr int32_t sra_exit_of(int ex) { return ex & 0xff; }

enum sra_code_t : int32_t {
    SRA_RC_OK = 0,   // no error response

    // 1000 + the exit status of the suite program that failed first.
    SRA_RC_EXIT_BASE = 1000,
    SRA_RC_START = SRA_RC_EXIT_BASE + 2,   // the instance could not be started
    SRA_RC_AUTH = SRA_RC_EXIT_BASE + 3,    // the login with user and password failed
    SRA_RC_ENAUTH = SRA_RC_EXIT_BASE + sra_exit_of(EX_ENAUTH),   // 1202 the array user's login refused
    SRA_RC_INVMUN = SRA_RC_EXIT_BASE + sra_exit_of(EX_INVMUN),   // 1220
    SRA_RC_CMDRJE = SRA_RC_EXIT_BASE + sra_exit_of(EX_CMDRJE),   // 1221
    SRA_RC_VOLCUR = SRA_RC_EXIT_BASE + sra_exit_of(EX_VOLCUR),   // 1225
    SRA_RC_CMDIOE = SRA_RC_EXIT_BASE + sra_exit_of(EX_CMDIOE),   // 1237
    SRA_RC_ENOGRP = SRA_RC_EXIT_BASE + sra_exit_of(EX_ENOGRP),   // 1239
    SRA_RC_ENORMT = SRA_RC_EXIT_BASE + sra_exit_of(EX_ENORMT),   // 1242
    SRA_RC_ATTDBG = SRA_RC_EXIT_BASE + sra_exit_of(EX_ATTDBG),   // 1250
    SRA_RC_ATTHOR = SRA_RC_EXIT_BASE + sra_exit_of(EX_ATTHOR),   // 1251 no such instance
    SRA_RC_INVARG = SRA_RC_EXIT_BASE + sra_exit_of(EX_INVARG),   // 1253 an unsound group or device key
    SRA_RC_COMERR = SRA_RC_EXIT_BASE + sra_exit_of(EX_COMERR),   // 1255

    // The conditions of a result word (sra.h, OPR_): bit 8 + k gives 1256 + k.
    SRA_RC_SMPL = 1256,        // OPR_SMPL
    SRA_RC_PVOL = 1257,        // OPR_PVOL
    SRA_RC_SVOL = 1258,        // OPR_SVOL
    SRA_RC_STATE = 1260,       // OPR_STATE
    SRA_RC_STATE_13 = 1261,    // bit 13, a pair state (no operation sets it)
    SRA_RC_STATE_16 = 1264,    // bit 16, a pair state (no operation sets it)
    SRA_RC_NO_WWN = 1265,      // OPR_NO_WWN
    SRA_RC_FORMAT = 1266,      // OPR_FORMAT
    SRA_RC_NOMEM = 1268,       // OPR_NOMEM
    SRA_RC_POPEN = 1269,       // OPR_POPEN
    SRA_RC_SYSTEM = 1270,      // OPR_SYSTEM
    SRA_RC_BAD_ID = 1272,      // OPR_BAD_ID

    // The run's own refusals.
    SRA_RC_REQ_NOMEM = 1300,    // no memory for an element of the request
    SRA_RC_REQ_LENGTH = 1301,   // a value of the request too long
    SRA_RC_REQ_MISSING = 1302,  // no command name or no output file
    SRA_RC_CONNECTION = 1303,   // connection parameters missing, malformed or too many
    SRA_RC_NO_IDS = 1304,       // discoverDevices without valid array IDs
    SRA_RC_NO_TARGETS = 1305,   // an operation without IDs, or without groups and devices
    SRA_RC_UNSUPPORTED = 1306,  // an unknown command name
    SRA_RC_OUTPUT_FILE = 1307,  // the response file cannot be created
    SRA_RC_FAILED = 1308,       // a program's exit status without a code of its own
};

// The error table: one row for each code above, in this order.
struct sra_errdef_t {
    sra_code_t code;
    const char *description;
    const char *fix_hint;
};
extern const sra_errdef_t sra_error_table[];
extern const int sra_error_count;

// The error-table code of an operation's result word (never 0 when called):
// 1000 + its exit status, else the code of its lowest condition bit; a code
// the table lacks is SRA_RC_FAILED.
int32_t sra_errcode(int32_t result);
