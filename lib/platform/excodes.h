// The suite's result codes, in one table for every layer and program.
//
// A result of 0 or more is a success (or a count); a failure is a negative
// code of this table, and a program exits with its low eight bits (-2 exits
// with 254). The negated code is the code's row: its identifier, the name
// line that the exit-code reporter logs and shows, and the cause and action
// lines after it. Row 0 holds the unknown error, which also stands for any
// result past the last code (-68 and below).
//
// A code is named here and nowhere else: the build refuses an EX_ constant in
// any other file, and no product file spells a code as a number or an alias of
// its own (klivm_srccheck excodes, cmake/srccheck/excodes.cpp); the code table of
// docs/manager.md is checked against this one (tests/unit/excodes_test.cpp).
// Header only, so that a program that links no part of the library (arrcmd)
// reads the same names.
#pragma once

// Names the suite's failure results and ties them to the texts a user is shown. Functions return
// the constants; ex_codes holds one row for each code from -1 to -67, built at compile time and
// placed at the negated value; ex_code turns a result into its row with a bounds check and an
// index, and falls back to row 0. A new code therefore needs three changes together: its constant,
// its row in the matching place and a larger EX_CODE_ROWS. EX_NOTYET and EX_UNCONFIRMED lie
// outside the rows, so looking them up gives the unknown error.
constexpr int EX_COMERR = -1;
// Something is missing from the command line, while EX_INVARG is for what is there but wrong and
// EX_UNWOPT for an option that is not known. The three rows share one action line and differ only
// in name and cause.
constexpr int EX_REQARG = -2;
constexpr int EX_INVARG = -3;
constexpr int EX_UNWOPT = -4;
// No connection to the manager could be made, so the row also points at KLIVMINST; the row of
// EX_COMERR, for communication that failed, does not.
constexpr int EX_ATTHOR = -5;
constexpr int EX_ATTDBG = -6;
// Concerns a name given as the argument of an option, not the name of the option itself, although
// the name line can be read that way.
constexpr int EX_INVNAM = -7;
// Not for a mistyped option, whatever the word suggests: the row blames contradictory information
// reported by the RAID and asks for logs. Wrong user input belongs to EX_INVARG.
constexpr int EX_OPTINV = -8;
// The word is also an errno name, but the number is this table's own: ENOENT is 2 on Linux and 9
// here. A negated errno is therefore no result of this table; -2 would select the row of
// EX_REQARG.
constexpr int EX_ENOENT = -9;
// Only a device name is missing from the configuration file. EX_ENOENT covers a device or a group,
// and EX_ENOGRP a group alone.
constexpr int EX_ENODEV = -10;
constexpr int EX_ENOMEM = -11;
// Covers an argument above its maximum as well as a computed result that is too large. The row
// sends the user to the error message for the limit, since the code alone does not carry it.
constexpr int EX_ERANGE = -12;
// The row calls this an error that does not exist, yet it has to stay: without it each later row
// would move up one place and no longer match its code.
constexpr int EX_ENAMLG = -13;
constexpr int EX_ENORMT = -14;
// Shares its cause line with EX_INVCMD; the difference is in the action, where EX_INVCMD first has
// the user check the AL-PA of the port before collecting logs.
constexpr int EX_INVMOD = -15;
constexpr int EX_INVCMD = -16;
constexpr int EX_ENOGRP = -17;
constexpr int EX_UNWCOD = -18;
constexpr int EX_CMDIOE = -19;
// The volumes of one group differ in attribute or fence level. A differing pair status within the
// group is EX_INCSTG, and an unsuitable match between local and remote volumes is EX_EVOLCE.
constexpr int EX_ENQVOL = -20;
constexpr int EX_EVOLCE = -21;
// The wait ended because the pair went to PSUE, so a longer time-out does not help and the row
// advises a resync. EX_EWSTOT is the case where the time ran out and a larger -t is the advice.
constexpr int EX_EWSUSE = -22;
constexpr int EX_EWSTOT = -23;
// Also a time-out, but one where the remote side did not report the expected status in time; the
// row has the user check the remote manager instead of raising the time-out.
constexpr int EX_EWSLTO = -24;
constexpr int EX_ESTMON = -25;
constexpr int EX_UNWCMD = -26;
constexpr int EX_INCSTG = -27;
constexpr int EX_INVSTP = -28;
// The device is described in the configuration file, but no LDEV is mapped behind it. A name that
// the file does not hold is EX_ENODEV.
constexpr int EX_ENLDEV = -29;
constexpr int EX_INVRCD = -30;
// The three currency codes differ in the volume they blame: this one the S-VOL, EX_VOLCUE the
// local volume, and EX_VOLCRE the combination of local and remote.
constexpr int EX_VOLCUR = -31;
constexpr int EX_VOLCUE = -32;
constexpr int EX_VOLCRE = -33;
constexpr int EX_INVVOL = -34;
// Its advice runs on with four numbered checks after the action line, so code that prints an
// advice must not count on two lines.
constexpr int EX_CMDRJE = -35;
constexpr int EX_INVMUN = -36;
// The unit ID itself does not exist. When the unit ID names a RAID whose serial number differs,
// the code is EX_ENQSER.
constexpr int EX_ENOUNT = -37;
constexpr int EX_ENQSER = -38;
// No free consistency group is left in the RAID; EX_ENXCTG says the same for open volumes only.
// EX_EXTCTG and EX_ENQCTG are about groups in use: one that spans RAIDs, and one whose volumes
// carry different IDs.
constexpr int EX_ENOCTG = -39;
constexpr int EX_EXTCTG = -40;
constexpr int EX_ENXCTG = -41;
constexpr int EX_ENQCTG = -42;
// The permission codes differ in what is refused: the LDEV here, the RAID in EX_ERPERM, the SLPR
// in EX_ESPERM, the privilege of the command device in EX_EPPERM and the user's resource group in
// EX_EGPERM.
constexpr int EX_ENPERM = -43;
constexpr int EX_ENQSIZ = -44;
constexpr int EX_ERPERM = -45;
constexpr int EX_ENOSUP = -46;
constexpr int EX_ESVOLD = -47;
constexpr int EX_EPRORT = -48;
constexpr int EX_ESPERM = -49;
constexpr int EX_ENOPOL = -50;
constexpr int EX_ENOOBJ = -51;
constexpr int EX_ENQCLP = -52;
constexpr int EX_EPPERM = -53;
// The user name or password was not accepted, or may have expired. A user who is known but may not
// reach a resource group gets EX_EGPERM.
constexpr int EX_ENAUTH = -54;
constexpr int EX_EGPERM = -55;
// Another user holds the lock of the resource group, so this can pass once it is unlocked; it is
// not a missing permission, as the errno name EACCES would suggest.
constexpr int EX_EACCES = -56;
constexpr int EX_CTXCHK = -57;
// Another user changed the object during the read, and the row advises running the same command
// again. EX_EXMULT likewise asks for a later retry, there because an upper limit was reached.
constexpr int EX_CHGOBJ = -58;
constexpr int EX_CONCHK = -59;
// Both session codes end in a new login, but here the storage system has to be ready first, while
// for EX_ESSINV the session information itself is invalid.
constexpr int EX_ESNRDY = -60;
constexpr int EX_ESSINV = -61;
// Only request IDs have run out here; the row of EX_RSIDEX speaks of IDs in general.
constexpr int EX_IDEXHA = -62;
constexpr int EX_INVSUM = -63;
constexpr int EX_RSIDEX = -64;
constexpr int EX_EXMULT = -65;
constexpr int EX_OLDVER = -66;
// The last code with a row: 67 is EX_CODE_ROWS - 1, and a program ending with it exits with 256 -
// 67 = 189. The table's codes thus exit with 189 to 255, clear of the 1 and 2 of the two codes
// below.
constexpr int EX_EMUTYP = -67;

// Not yet: a -ptest/-pntest status test did not hold, or the array still
// runs the operation (an iSCSI discovery or login test). The caller may ask
// again; arrcfg's context step does so within -ptime and then turns it into
// EX_EWSTOT. It has no row of its own (a program that ends with it exits
// with 1, its low eight bits).
constexpr int EX_NOTYET = -255;

// Unconfirmed: arrcfg's input ended while the modify-mode warning waited for
// the command to be entered again, so nothing was changed. No row of its
// own either: arrcfg says so itself and exits with 2, its low eight bits.
constexpr int EX_UNCONFIRMED = -254;

// Larger than the number of rows filled here, so it is no bound for ex_codes; indexes into that
// array are checked against EX_CODE_ROWS.
constexpr int EX_TABLE_SIZE = 128;   // rows of the reporter's tables
// Counts row 0 as well, so the last index is 67. A code -68 needs 69 here and a row at the end;
// with the constant alone, ex_code would answer the unknown error for it.
constexpr int EX_CODE_ROWS = 68;     // rows that this table fills: the unknown error and -1 .. -67

// The pointers refer to string literals, which live as long as the program, so a row can be copied
// or kept by reference and nothing is to be freed.
struct ex_code_t {
    int code;             // the result, 0 for the unknown error
    const char *id;       // "EX_COMERR"
    const char *name;     // the name line: "[EX_COMERR] Can't be communicated with KLIV manager"
    const char *advice;   // "[Cause ]:...\n[Action]:...\n" (more lines may follow)
    // Worked out from the advice by the row macro, so the flag cannot drift from the text. Row 0
    // is written by hand with false: it mentions KLIVM_LOG but has no place for a value.
    bool logroot;         // the advice holds one "%s" for the manager's log root
};

// Whether an advice text names the manager's log root ("%s").
constexpr bool ex_text_has_logroot(const char *s) {
    // Reading s[1] stays inside the text: s[0] is not the terminator there, so s[1] is at worst
    // the NUL.
    for (; *s; s++)
        if (s[0] == '%' && s[1] == 's') return true;
    // Reached for an empty text too, and for one whose last character is a lone percent sign.
    return false;
}

// A row: the code's constant, its identifier and name line spelled from the
// same word, the advice.
#define KLIVM_EX_ROW(word, text, advice) \
    {EX_##word, "EX_" #word, "[EX_" #word "] " text, advice, ex_text_has_logroot(advice)}
// Holds the "%s" itself, so a row that uses it gets logroot set without further work. It has no
// "[Action]:" label; the row has to write that in front.
#define KLIVM_EX_COLLECT_ \
    "Please collect KLIVM error logs(KLIVM_LOG=%s) and trace data,and send them to service personnel.\n"
// Unlike KLIVM_EX_COLLECT_, this brings its own "[Action]:" label, so a row puts it straight after
// the cause line.
#define KLIVM_EX_USE_H_ "[Action]:Please designate the correct option using the -h option.\n"

// Being inline, the array is one object shared by all files that include the header. Words such as
// ENOENT or ERANGE may be errno macros by now; they survive because the row macro uses its word
// only with # and ##, which keep it from being expanded. Handing the word through a second macro
// first would turn ENOENT into its number and break the row.
inline constexpr ex_code_t ex_codes[EX_CODE_ROWS] = {
    {0, "EX_UNWERR", "[EX_UNWERR] Unknown Error code",
     "[Cause ]:This error is a wrongness error code.\n"
     "[Action]:Please collect the KLIVM error logs(KLIVM_LOG) and trace data,and send them to the service personnel.\n",
     false},
    KLIVM_EX_ROW(COMERR, "Can't be communicated with KLIV manager",
     "[Cause ]:This command failed for communication with KLIV manager.\n"
     "[Action]:Please check if KLIV manager is running by using Unix commands [ps -ef | grep klivm].\n"),
    KLIVM_EX_ROW(REQARG, "Required Arg list",
     "[Cause ]:An option or arguments of an option are not sufficient.\n" KLIVM_EX_USE_H_),
    KLIVM_EX_ROW(INVARG, "Invalid argument",
     "[Cause ]:An option or arguments of an option are incorrect.\n" KLIVM_EX_USE_H_),
    KLIVM_EX_ROW(UNWOPT, "Unknown option", "[Cause ]:Designated an unknown option.\n" KLIVM_EX_USE_H_),
    KLIVM_EX_ROW(ATTHOR, "Can't be attached to KLIV manager",
     "[Cause ]:Couldn't connect with the KLIV manager.\n"
     "[Action]:Please check if KLIV manager is running or if KLIVMINST is set correctly.\n"),
    KLIVM_EX_ROW(ATTDBG, "Can't be attached to a Debug layer",
     "[Cause ]:Failed in communication with KLIV manager, or it can't make a log directory file.\n"
     "[Action]:Please check if KLIV manager is running by using Unix commands [ps -ef | grep klivm].\n"),
    KLIVM_EX_ROW(INVNAM, "Invalid name of option",
     "[Cause ]:The name which it specified in an argument of an option isn't appropriate.\n"
     "[Action]:Please designate a correct option using the -h option.\n"),
    KLIVM_EX_ROW(OPTINV, "A specified option is invalid",
     "[Cause ]:Detected contradiction in information which RAID reported.\n[Action]:" KLIVM_EX_COLLECT_),
    KLIVM_EX_ROW(ENOENT, "No such device or group",
     "[Cause ]:The designated device or group name doesn't exist in the configuration file.\n"
     "[Action]:Please designate the device or group name in the configuration file.\n"),
    KLIVM_EX_ROW(ENODEV, "No such device",
     "[Cause ]:The designated device name doesn't exist in the configuration file.\n"
     "[Action]:Please designate the device name in the configuration file.\n"),
    KLIVM_EX_ROW(ENOMEM, "Not enough core",
     "[Cause ]:Insufficient memory exists.\n[Action]:Please increase the memory of the host or the swap space.\n"),
    KLIVM_EX_ROW(ERANGE, "Result too large",
     "[Cause ]:Tried to use arguments for an option beyond the maximum allowed,or a result beyond the maximum was "
     "created.\n[Action]:Please refer to the error message,and designate an appropriate value.\n"),
    KLIVM_EX_ROW(ENAMLG, "File name too long", "[Cause ]:An error which doesn't exist.\n[Action]:" KLIVM_EX_COLLECT_),
    KLIVM_EX_ROW(ENORMT,
     "No remote host alive for remote commands or Remote Array Keeper might be blocked (sleeping) on an "
     "existing I/O.",
     "[Cause ]:A remote server isn't answering, or the remote KLIV manager is blocked on an I/O.\n"
     "[Action]:Please confirm that the remote server is operating and the remote KLIV manager is running.\n"),
    KLIVM_EX_ROW(INVMOD, "Invalid RAID command mode",
     "[Cause ]:Detected a contradiction for a command.\n[Action]:" KLIVM_EX_COLLECT_),
    KLIVM_EX_ROW(INVCMD, "Invalid RAID command",
     "[Cause ]:Detected a contradiction for a command.\n"
     "[Action]:Please confirm if AL-PA on the specified port is set, if so, please collect KLIVM error "
     "logs(KLIVM_LOG=%s) and trace data,and send them to the service personnel.\n"),
    KLIVM_EX_ROW(ENOGRP, "No such group",
     "[Cause ]:The designated group name doesn't exist in the configuration file.\n"
     "[Action]:Please designate the group name in the configuration file.\n"),
    KLIVM_EX_ROW(UNWCOD, "Unknown function code",
     "[Cause ]:Detected contradiction for a command.\n"
     "[Action]:Please collect the KLIVM error logs(KLIVM_LOG=%s) and trace data,and send them to the service "
     "personnel.\n"),
    KLIVM_EX_ROW(CMDIOE, "Control command I/O error",
     "[Cause ]:A Read/Write to the command device failed with an I/O error on In-band/Out-of-band.\n"
     "[Action]:Please refer to the syslog file for In-band, and/or check if the remote "
     "KLIVM(\\\\.\\IPCMD-IPaddr-Port) on Out-of-band is performing.If this trouble doesn't resolve, then collect "
     "KLIVM error logs(KLIVM_LOG=%s) and trace data,and send them to service personnel.\n"),
    KLIVM_EX_ROW(ENQVOL, "Unmatched volume status within the group",
     "[Cause ]:The volume attribute or the fence level within a group is not identical.\n"
     "[Action]:Please confirm the pair status using the vpshow command.\n"),
    KLIVM_EX_ROW(EVOLCE, "Pair Volume combination error",
     "[Cause ]:The combination of the volumes of the pair is unsuitable between the remote and the local.\n"
     "[Action]:Please confirm the pair status using the vpshow command, and change the combination of volumes.\n"),
    KLIVM_EX_ROW(EWSUSE, "Pair suspended at WAIT state",
     "[Cause ]: Detected a suspended status (PSUE) for the paired volume, before it made it to the designated "
     "status.\n[Action]:Please Issue the vpresync command manually to the identified failed paired volume to try to "
     "recover it.If this trouble doesn't resolve,and then collect the KLIVM error logs(KLIVM_LOG=%s) and trace "
     "data,and send them to the service personnel.\n"),
    KLIVM_EX_ROW(EWSTOT, "Timeout waiting for specified status",
     "[Cause ]:Detected a time out, before it made it to the designated status.\n"
     "[Action]: Please increase the value of the timeout using the -t option.\n"),
    KLIVM_EX_ROW(EWSLTO, "Timeout waiting for specified status on the local host",
     "[Cause ]:Timeout error because the remote didn't notify about expected status in time.\n"
     "[Action]:Please confirm if KLIV manager on the remote host is running.\n"),
    KLIVM_EX_ROW(ESTMON, "KLIVM Monitor stopped",
     "[Cause ]:The monitoring of the KLIV manager has been stopped.\n"
     "[Action]:Please designate the monitoring interval in the configuration file.\n"),
    KLIVM_EX_ROW(UNWCMD, "Unknown command",
     "[Cause ]:An unknown command was attempted.\n[Action]:Please confirm the command name.\n"),
    KLIVM_EX_ROW(INCSTG, "Inconsistent status in group",
     "[Cause ]:The pair status of a volume within a group isn't identical to the others in the group.\n"
     "[Action]:Please confirm the volume status using the vpshow command.\n"),
    KLIVM_EX_ROW(INVSTP, "Invalid pair status",
     "[Cause ]:The pair status of the target volume isn't appropriate.\n"
     "[Action]:Please confirm the pair status using the vpshow command.\n"),
    KLIVM_EX_ROW(ENLDEV, "No such LDEV within the RAID",
     "[Cause ]:A device described in the configuration file has no LDEV mapped in the RAID.\n"
     "[Action]:Please confirm the port, target ID and LUN of the device in the configuration file.\n"),
    KLIVM_EX_ROW(INVRCD, "Invalid return code",
     "[Cause ]:Wrong return code.\n"
     "[Action]:Please collect the KLIVM error logs(KLIVM_LOG=%s) and trace data,and send them to the service "
     "personnel.\n"),
    KLIVM_EX_ROW(VOLCUR, "S-Vol currency error",
     "[Cause ]:Currency check error regarding the S-VOL. Can't guarantee identical data on S-VOL.\n"
     "[Action]:Check the volume list to see if an operation was directed to the wrong svol.\n"),
    KLIVM_EX_ROW(VOLCUE, "Local Volume currency error",
     "[Cause ]:The volume designated by the command isn't current.\n"
     "[Action]:Please confirm the pair status of the local volume.\n"),
    KLIVM_EX_ROW(VOLCRE, "Local and Remote Volumecurrency error",
     "[Cause ]:The combination of the local and the remote volume isn't suitable for the operation.\n"
     "[Action]:Please confirm the pair status of the local and the remote volume.\n"),
    KLIVM_EX_ROW(INVVOL, "Invalid Volume status",
     "[Cause ]:The volume status is not appropriate for the command.\n"
     "[Action]:Please confirm the volume status using the vpshow command.\n"),
    KLIVM_EX_ROW(CMDRJE, "An order to the control/command device was rejected",
     "[Cause ]: An order to the command(control) device failed,or was rejected.\n"
     "[Action]:Please confirm the following items.If this trouble doesn't resolve,then collect KLIVM error "
     "logs(KLIVM_LOG=%s) and Remote KLIVM logs,and send them to service personnel.\n"
     "(1) Check if the 'KLIV or LOCREP function' is installed in the RAID.\n"
     "(2) Check if the RCP and LCP are installed in the RAID.\n"
     "(3) Check if the path between the RAID CUs is established by using the SVP.\n"
     "(4) Check if the pair target volume is an appropriate status.\n"),
    KLIVM_EX_ROW(INVMUN, "Invalid mu# with KLIV/JX or LOCREP",
     "[Cause ]:The MU# of the volume to be operated is not appropriate.\n"
     "[Action]:Please confirm the mu#(MU#1/2/3 cannot be used for KLIV, and MU#1/2 must be P-Vol for LOCREP, "
     "MU#1/2/3 must be P-VOL for JX) for the specified group using vpshow command.\n"),
    KLIVM_EX_ROW(ENOUNT, "No such RAID unit",
     "[Cause ]:The designated RAID unit ID doesn't exist.\n"
     "[Action]:Please confirm the RAID unit ID in the configuration file or the command device of the unit.\n"),
    KLIVM_EX_ROW(ENQSER, "Unmatched Serial# vs RAID unitID",
     "[Cause ]:The serial number of the RAID differs from the one the unit ID names.\n"
     "[Action]:Please confirm the serial numbers of the RAIDs in the configuration file using the arrquery command.\n"),
    KLIVM_EX_ROW(ENOCTG, "Not enough CTgroups in RAID",
     "[Cause ]:The RAID has no free consistency group left.\n"
     "[Action]:Please delete unused consistency groups, or use a group that already has one.\n"),
    KLIVM_EX_ROW(EXTCTG, "Extended CT group across RAIDs ",
     "[Cause ]:The consistency group extends across RAIDs.\n"
     "[Action]:Please confirm the serial numbers of the volumes of the group using the vpshow command.\n"),
    KLIVM_EX_ROW(ENXCTG, "No CTgroups left for OPEN Vol use",
     "[Cause ]:No consistency group is left for open volumes.\n"
     "[Action]:Please delete unused consistency groups.\n"),
    KLIVM_EX_ROW(ENQCTG, "Unmatched CTGID within the group",
     "[Cause ]:The consistency group IDs of the volumes within the group are not identical.\n"
     "[Action]:Please confirm the CTG IDs using the vpshow command.\n"),
    KLIVM_EX_ROW(ENPERM, "Permission denied with the LDEV",
     "[Cause ]:The LDEV designated in the configuration file isn't permitted to the host.\n"
     "[Action]:Please confirm the permitted LDEVs of the host.\n"),
    KLIVM_EX_ROW(ENQSIZ, "Unmatched volume size for pairing",
     "[Cause ]:The size of the volumes of the pair is not identical.\n"
     "[Action]:Please confirm the volume sizes using the arrscan command.\n"),
    KLIVM_EX_ROW(ERPERM, "Permission denied with the RAID",
     "[Cause ]:The RAID designated in the configuration file isn't permitted to the host.\n"
     "[Action]:Please confirm the serial number of the RAID using the arrquery command.\n"),
    KLIVM_EX_ROW(ENOSUP, "Micro code not supported",
     "[Cause ]:A RAID doesn't support a function for Array Keeper.\n"
     "[Action]:Please confirm the micro code version by using the 'arrquery -l' command.\n"),
    KLIVM_EX_ROW(ESVOLD, "SVOL denied due to be disabling",
     "[Cause ]:The S-VOL is set to refuse becoming an S-VOL.\n"
     "[Action]:Please confirm the guarding attributes of the volume.\n"),
    KLIVM_EX_ROW(EPRORT, "Mode changes denied due to retention time",
     "[Cause ]:The guarding mode can't be changed before its retention time has passed.\n"
     "[Action]:Please confirm the retention time using the arrguardshow command.\n"),
    KLIVM_EX_ROW(ESPERM, "Permission denied with the SLPR",
     "[Cause ]:The designated volume or port belongs to an SLPR the command device may not use.\n"
     "[Action]:Please confirm the SLPR of the command device and of the volume.\n"),
    KLIVM_EX_ROW(ENOPOL, "Not enough Pool in RAID",
     "[Cause ]:The RAID has no pool left for the operation.\n"
     "[Action]:Please add pool volumes, or delete unused ones.\n"),
    KLIVM_EX_ROW(ENOOBJ, "No such Object in the RAID",
     "[Cause ]:The object which was designated with the option doesn't exist in RAID.\n"
     "[Action]:Please confirm if the object exists in RAID, or appropriate object is specified by using 'arrcfg -a "
     "qry -o ...' command.\n"),
    KLIVM_EX_ROW(ENQCLP, "Unmatched CLPR with JNL and Volume",
     "[Cause ]:The CLPR of the journal and of the volume are not identical.\n"
     "[Action]:Please use a journal and a volume of the same CLPR.\n"),
    KLIVM_EX_ROW(EPPERM, "Permission denied with the privilege",
     "[Cause ]:A specified command device does not have a privilege to execute this command.\n"
     "[Action]:Please make the authority and responsibility.\n"),
    KLIVM_EX_ROW(ENAUTH, "Authentication failed with User",
     "[Cause ]:Authentication for using the RAID has failed with User name or Password.\n"
     "[Action]:Please confirm if User name or Password are correct, or confirm expiration date.\n"),
    KLIVM_EX_ROW(EGPERM, "Permission denied with the Resource Group",
     "[Cause ]:A User does not have a permission to access this Resource Group.\n"
     "[Action]:Please specify the permitted resource(group,Ldev,port,etc) for this user.\n"),
    KLIVM_EX_ROW(EACCES, "Access denied with Lock/Unlock",
     "[Cause ]:The specified Resource Group is locked by the other user.\n"
     "[Action]:Please confirm the Lock status of the specified Resource Group using 'arrcfg -a qry -o rsgrp'.\n"),
    KLIVM_EX_ROW(CTXCHK, "Context Check error",
     "[Cause ]:The specified operation(arrcfg -a reg/del/set) for Object(LDEV/Port/Host group) is inconsistency.\n"
     "[Action]:Please confirm if the order of the arrcfg commands is right for specifying the Objects in that "
     "command sequence.\n"),
    KLIVM_EX_ROW(CHGOBJ, "Objects was changed while referring",
     "[Cause ]:The object was changed by another user while it was referred to.\n"
     "[Action]:Please run the command again.\n"),
    KLIVM_EX_ROW(CONCHK, "Connection check error",
     "[Cause ]:The connection check of the object failed.\n"
     "[Action]:Please confirm the paths and the connected objects.\n"),
    KLIVM_EX_ROW(ESNRDY,
     "This command cannot be executed in this session. Check if storage system is ready and login again.",
     "[Cause ]:The storage system isn't ready for this session.\n"
     "[Action]:Please check if the storage system is ready and login again.\n"),
    KLIVM_EX_ROW(ESSINV, "The session information is invalid. Login again.",
     "[Cause ]:The session information is invalid.\n[Action]:Please login again.\n"),
    KLIVM_EX_ROW(IDEXHA, "There is no available request ID.",
     "[Cause ]: There is no available request ID.\n[Action ]: Release request IDs which are not used.\n"),
    KLIVM_EX_ROW(INVSUM,
     "The check sum of the specified paramter is invalid. Check if the specified parameter is correct.",
     "[Cause ]:The check sum of the specified parameter is invalid.\n"
     "[Action]:Please check if the specified parameter is correct.\n"),
    KLIVM_EX_ROW(RSIDEX, "There is no available ID.",
     "[Cause ]:There is no available ID.\n[Action]:Please release IDs which are not used.\n"),
    KLIVM_EX_ROW(EXMULT,
     "The number of operations executed in the storage system has reached the upper limit. Try again later.",
     "[Cause ]:The number of operations executed in the storage system has reached the upper limit.\n"
     "[Action]:Please try again later.\n"),
    KLIVM_EX_ROW(OLDVER, "The version of the remote instance's program is old.",
     "[Cause ]:The version of the remote instance's program is old.\n"
     "[Action]:Please update the program of the remote instance.\n"),
    KLIVM_EX_ROW(EMUTYP, "Emulation type error.",
     "[Cause ]:The emulation type of the volume isn't suitable for the operation.\n"
     "[Action]:Please confirm the emulation type of the volume.\n"),
};

#undef KLIVM_EX_ROW
#undef KLIVM_EX_COLLECT_
#undef KLIVM_EX_USE_H_

// Each row sits at the negated value of its code.
constexpr bool ex_codes_in_order() {
    // Row 0 is checked too and must hold 0. If rows 9 and 10 were swapped, row 9 would hold -10
    // instead of -9 and the check would stop there.
    for (int row = 0; row < EX_CODE_ROWS; row++)
        if (ex_codes[row].code != -row) return false;
    // This also rules out a missing last row: the array would then end in a zero-filled entry,
    // whose code 0 is not -67.
    return true;
}
// Evaluated by the compiler wherever the header is included, so a misplaced row stops the build
// instead of showing the wrong text. ex_code indexes without comparing codes because of it.
static_assert(ex_codes_in_order(), "a row of ex_codes is not at the negated value of its code");

// The row of a result: its code's, or the unknown error's (0 and any result
// that no row has).
constexpr const ex_code_t &ex_code(int result) {
    // Both bounds are tested before the result is negated, so the index stays within 1 to 67 and
    // the smallest int is never negated, which would overflow. For example -9 gives row 9 and -67
    // gives row 67, while -68, -255, 0 and 5 give row 0. The reference points into the table and
    // stays valid.
    return result < 0 && result > -EX_CODE_ROWS ? ex_codes[-result] : ex_codes[0];
}
