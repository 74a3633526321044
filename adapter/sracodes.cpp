// The error table that the host shows its users (queryErrorDefinitions), one
// row for each response code of sracodes.h, and the mapping of the
// operations' result words to its codes.
#include "sracodes.h"

#include "sra.h"

namespace {

// The texts that several rows share.
const char *const AUTH_FAILED = "Authentication failed with User/Password for the specified connection address.";
// Goes with AUTH_FAILED in both login rows, 1003 and 1202, so a user sees the same words for
// either and only the code tells them apart.
const char *const AUTH_HINT = "Check if User/Password for the connection address is appropriate.";
// Shared by the suite exit statuses 1220, 1221, 1225, 1237, 1239 and 1242 and by the catch-all
// 1308. RC=XXX is literal text, and nothing here puts a number in its place. The status is read
// from the code (1239 means 239), while under 1308 the code no longer tells it.
const char *const PROGRAM_FAILED = "The Array Keeper command(vpshow etc ...) has failed with RC=XXX.";
const char *const PROGRAM_HINT =
    "Remove a cause of an error after confirming with an error code of Array Keeper and command error log messages output in this log file as below.";
// Shared by 1250, 1251 and 1255, three exit statuses that are shown to the user as one condition.
const char *const NO_INSTANCE =
    "A connection address in XML was input from the recovery host to the adapter, but it could not be found KLIVM instance#.";
const char *const NO_INSTANCE_HINT =
    "Check if KLIVM instance# is running , or a connection address(IPaddress) specified in configuration of Array Manager is appropriate.";
// Used from two sides: 1253 is a program's exit status, 1305 the adapter's own refusal of an
// operation that names no targets. A change of wording has to suit both.
const char *const NO_KEY =
    "A parameter in XML was input from the recovery host to the adapter, but it could not be found TargetDevice Key(LDEV# of RQ_SVOL), or Target Group Key(dev_group in KLIVM).";
const char *const NO_KEY_HINT =
    "Confirm if the recovery host passed TargetDevice Key parameter in XML from the recovery host's own log message.";
// Text of 1260, 1261 and 1264. The last two belong to bits that no operation sets, but their rows
// keep such a bit from falling through to 1308 in sra_errcode.
const char *const PAIR_STATE =
    "The pair status of a source/target volume specified with operation is inappropriate status.";
const char *const PAIR_STATE_HINT = "Confirm if volume status is appropriate status using the vpshow command.";
// For the rows where the source volume is in the wrong state, 1256 and 1258. Row 1257 concerns the
// target volume, so it carries its own hint, which asks for 'SVOL' and 'PAIR' instead.
const char *const SOURCE_STATE_HINT =
    "Confirm if volume status is appropriate status (RQ is 'PVOL' and 'PAIR/COPY')  using the vpshow command.";
const char *const VERSION_HINT = "Confirm if the Array Keeper is corrected version supported AKSRA.";
// Shared by 1268, memory lost while an operation ran, and 1300, memory lost while the request was
// read.
const char *const MEMORY_HINT =
    "Increase the capacity of virtual memory of the whole system,or terminate unnecessary programs or daemon processes running simultaneously.";
const char *const START_HINT =
    "Confirm if Array Keeper is installed, or the path of 'vpshow etc ...' is correct, or make action by referring to 'system error message'.";
// Covers both 1302 and 1303, so unusable connection parameters read the same to the user as a
// missing command name.
const char *const NO_PARAMETER =
    "A parameter in XML was input from the recovery host to the adapter, but it could not be found in any parameters.";
const char *const PARAMETER_HINT =
    "Confirm if the recovery host passed appropriate parameters in XML from the recovery host's own log message.";

}  // namespace

// The header's extern declaration gives this const array external linkage; without it the array
// would be private to this unit. sra_errcode searches the rows by code, so their order does not
// affect the mapping, but a code without a row can't be returned by it: it becomes SRA_RC_FAILED.
// A new code of a result word therefore needs a row here as well as its enumerator.
const sra_errdef_t sra_error_table[] = {
    {SRA_RC_START, "KLIVM instance could not start with the specified connection address.",
     "Check if KLIVM instance# specified the connection address is appropriate, or the klivm*.conf file is existing."},
    {SRA_RC_AUTH, AUTH_FAILED, AUTH_HINT},
    {SRA_RC_ENAUTH, AUTH_FAILED, AUTH_HINT},
    {SRA_RC_INVMUN, PROGRAM_FAILED, PROGRAM_HINT},
    {SRA_RC_CMDRJE, PROGRAM_FAILED, PROGRAM_HINT},
    {SRA_RC_VOLCUR, PROGRAM_FAILED, PROGRAM_HINT},
    {SRA_RC_CMDIOE, PROGRAM_FAILED, PROGRAM_HINT},
    {SRA_RC_ENOGRP, PROGRAM_FAILED, PROGRAM_HINT},
    {SRA_RC_ENORMT, PROGRAM_FAILED, PROGRAM_HINT},
    {SRA_RC_ATTDBG, NO_INSTANCE, NO_INSTANCE_HINT},
    {SRA_RC_ATTHOR, NO_INSTANCE, NO_INSTANCE_HINT},
    {SRA_RC_INVARG, NO_KEY, NO_KEY_HINT},
    {SRA_RC_COMERR, NO_INSTANCE, NO_INSTANCE_HINT},
    {SRA_RC_SMPL,
     "The pair status of a source/target volume specified with an operation is inappropriate status ('SMPL').",
     SOURCE_STATE_HINT},
    {SRA_RC_PVOL,
     "The pair status of a target volume specified with failover/testfailover is inappropriate status ('PVOL').",
     "Confirm if volume status is appropriate status (RQ is 'SVOL' and 'PAIR')  using the vpshow command."},
    {SRA_RC_SVOL, "The pair status of a source volume specified with an operation is inappropriate status ('SVOL').",
     SOURCE_STATE_HINT},
    {SRA_RC_STATE, PAIR_STATE, PAIR_STATE_HINT},
    {SRA_RC_STATE_13, PAIR_STATE, PAIR_STATE_HINT},
    {SRA_RC_STATE_16, PAIR_STATE, PAIR_STATE_HINT},
    {SRA_RC_NO_WWN, "Couldn't find the LUN WWN in the output of 'vpshow -fwe' command for an operation.", VERSION_HINT},
    {SRA_RC_FORMAT, "Couldn't find the correct format in the output of  'vpshow' command via operation.", VERSION_HINT},
    {SRA_RC_NOMEM, "Couldn't retain the memory for executing a AKSRA.", MEMORY_HINT},
    {SRA_RC_POPEN, "An execution of 'vpsow etc...' has failed via popen() call.", START_HINT},
    {SRA_RC_SYSTEM, "An execution of 'klivtakeover etc ...' has failed via system() call.", START_HINT},
    {SRA_RC_BAD_ID,
     "A parameter in XML was input from the recovery host to the adapter, but it could not be found correct arrayID.",
     "Confirm if the recovery host passed an arrayID parameter in XML from the recovery host's own log message."},
    {SRA_RC_REQ_NOMEM, "Couldn't retain the memory for executing an AKSRA.", MEMORY_HINT},
    {SRA_RC_REQ_LENGTH,
     "A parameter in XML was input from the recovery host to the adapter, but it exceeds the defined length for the adapter specification.",
     PARAMETER_HINT},
    {SRA_RC_REQ_MISSING, NO_PARAMETER, PARAMETER_HINT},
    {SRA_RC_CONNECTION, NO_PARAMETER, PARAMETER_HINT},
    {SRA_RC_NO_IDS,
     "A parameter in XML(discoverDevices) was input from the recovery host to the adapter, but it could not be found  arrayID.",
     "Confirm if the recovery host passed Array ID parameter in XML(discoverDevices) from the recovery host's own log message."},
    {SRA_RC_NO_TARGETS, NO_KEY, NO_KEY_HINT},
    {SRA_RC_UNSUPPORTED,
     "A command naming was input from the recovery host to the adapter, but it could not be supported.",
     "Confirm if the recovery host passed appropriate command naming in XML from the recovery host's own log message."},
    {SRA_RC_OUTPUT_FILE,
     "A parameter in XML was input from the recovery host to the adapter, but it could not be created 'XML OUTPUT file name'.",
     "Confirm if the recovery host passed appropriate OutputFile in XML from the recovery host's own log message, or make action by referring to 'system error message'."},
    {SRA_RC_FAILED, PROGRAM_FAILED, PROGRAM_HINT},
};
// Computed here because only this unit sees the array's size; the header declares it without
// bounds. It follows the rows by itself when one is added or removed.
const int sra_error_count = sizeof sra_error_table / sizeof sra_error_table[0];

// The conditions' codes follow their bits.
static_assert(SRA_RC_PVOL == SRA_RC_SMPL + 1 && SRA_RC_SVOL == SRA_RC_SMPL + 2 && SRA_RC_STATE == SRA_RC_SMPL + 4 &&
                  SRA_RC_STATE_13 == SRA_RC_SMPL + 5 && SRA_RC_STATE_16 == SRA_RC_SMPL + 8 &&
                  SRA_RC_NO_WWN == SRA_RC_SMPL + 9 && SRA_RC_FORMAT == SRA_RC_SMPL + 10 &&
                  SRA_RC_NOMEM == SRA_RC_SMPL + 12 && SRA_RC_POPEN == SRA_RC_SMPL + 13 &&
                  SRA_RC_SYSTEM == SRA_RC_SMPL + 14 && SRA_RC_BAD_ID == SRA_RC_SMPL + 16,
              "bit 8 + k of a result word is code 1256 + k");
// The other half of the rule: the assertion above fixes the distances between the codes, this one
// the bits they are computed from. OPR_NOMEM is bit 20 = 8 + 12, so its code is 1256 + 12 = 1268.
// Moving a bit without its code would make sra_errcode report another condition, and this stops
// the build first.
static_assert(OPR_SMPL == 1 << 8 && OPR_PVOL == 1 << 9 && OPR_SVOL == 1 << 10 && OPR_STATE == 1 << 12 &&
                  OPR_NO_WWN == 1 << 17 && OPR_FORMAT == 1 << 18 && OPR_NOMEM == 1 << 20 && OPR_POPEN == 1 << 21 &&
                  OPR_SYSTEM == 1 << 22 && OPR_BAD_ID == 1 << 24,
              "the condition bits of sra.h");

// Works in two steps: compute a candidate code from the word, then return it only if the table has
// a row for it. A word of 0 would come out as SRA_RC_SMPL, so a caller has to test for success
// before asking.
int32_t sra_errcode(int32_t result) {
    int32_t candidate;
    // Unsigned, so that testing the top bit, 31, in the loop below is well defined.
    uint32_t r = static_cast<uint32_t>(result);
    // An exit status wins over any condition bit. 0x10EF holds status 239 and bit 12, and gives
    // 1239, not 1260.
    if (r & 0xffu) {
        // The status is 1 to 255, so these codes run from 1001 to 1255 and can't run into the
        // conditions, which start at 1256.
        candidate = SRA_RC_EXIT_BASE + static_cast<int32_t>(r & 0xffu);
    } else {
        candidate = SRA_RC_SMPL;
        // Bits 8 to 31, from the lowest up; the first one set decides. 0x1200 has bits 9 and 12: k
        // = 1 gives 1257 and bit 12 is not looked at.
        for (int k = 0; k < 24; ++k)
            if (r & (1u << (8 + k))) {
                candidate = SRA_RC_SMPL + k;
                break;
            }
    }
    // Filters out codes without a row. Status 4 gives 1004 and bit 11 gives 1259; neither is in
    // the table, so both end as 1308. The search does not go back to a higher condition bit when
    // the lowest one has no row.
    for (int i = 0; i < sra_error_count; ++i)
        if (sra_error_table[i].code == candidate) return candidate;
    return SRA_RC_FAILED;
}
