// Exit-code tables and the finish callback that reports from them.
#include "driver/exitcode.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "driver/ctlmain.h"
#include "platform/cmdlog.h"
#include "platform/cmdutil.h"
#include "platform/klivdg.h"
#include "platform/sklivfl.h"
#include "platform/sklivmc.h"

namespace {

struct ex_row_t {
    const char *name;
    const char *advice;
    bool logroot;   // the advice holds the manager's log root
};

const ex_row_t UNKNOWN = {
    "[EX_UNWERR] Unknown Error code",
    "[Cause ]:This error is a wrongness error code.\n"
    "[Action]:Please collect the KLIVM error logs(KLIVM_LOG) and trace data,and send them to the service personnel.\n",
    false};

#define COLLECT "Please collect KLIVM error logs(KLIVM_LOG=%s) and trace data,and send them to service personnel.\n"
#define USE_H "[Action]:Please designate the correct option using the -h option.\n"

const ex_row_t ROWS[68] = {
    UNKNOWN,
    {"[EX_COMERR] Can't be communicated with KLIV manager",
     "[Cause ]:This command failed for communication with KLIV manager.\n"
     "[Action]:Please check if KLIV manager is running by using Unix commands [ps -ef | grep klivm].\n", false},
    {"[EX_REQARG] Required Arg list", "[Cause ]:An option or arguments of an option are not sufficient.\n" USE_H, false},
    {"[EX_INVARG] Invalid argument", "[Cause ]:An option or arguments of an option are incorrect.\n" USE_H, false},
    {"[EX_UNWOPT] Unknown option", "[Cause ]:Designated an unknown option.\n" USE_H, false},
    {"[EX_ATTHOR] Can't be attached to KLIV manager",
     "[Cause ]:Couldn't connect with the KLIV manager.\n"
     "[Action]:Please check if KLIV manager is running or if KLIVMINST is set correctly.\n", false},
    {"[EX_ATTDBG] Can't be attached to a Debug layer",
     "[Cause ]:Failed in communication with KLIV manager, or it can't make a log directory file.\n"
     "[Action]:Please check if KLIV manager is running by using Unix commands [ps -ef | grep klivm].\n", false},
    {"[EX_INVNAM] Invalid name of option",
     "[Cause ]:The name which it specified in an argument of an option isn't appropriate.\n"
     "[Action]:Please designate a correct option using the -h option.\n", false},
    {"[EX_OPTINV] A specified option is invalid",
     "[Cause ]:Detected contradiction in information which RAID reported.\n[Action]:" COLLECT, true},
    {"[EX_ENOENT] No such device or group",
     "[Cause ]:The designated device or group name doesn't exist in the configuration file.\n"
     "[Action]:Please designate the device or group name in the configuration file.\n", false},
    {"[EX_ENODEV] No such device",
     "[Cause ]:The designated device name doesn't exist in the configuration file.\n"
     "[Action]:Please designate the device name in the configuration file.\n", false},
    {"[EX_ENOMEM] Not enough core",
     "[Cause ]:Insufficient memory exists.\n[Action]:Please increase the memory of the host or the swap space.\n",
     false},
    {"[EX_ERANGE] Result too large",
     "[Cause ]:Tried to use arguments for an option beyond the maximum allowed,or a result beyond the maximum was "
     "created.\n[Action]:Please refer to the error message,and designate an appropriate value.\n", false},
    {"[EX_ENAMLG] File name too long", "[Cause ]:An error which doesn't exist.\n[Action]:" COLLECT, true},
    {"[EX_ENORMT] No remote host alive for remote commands or Remote Array Keeper might be blocked (sleeping) on an "
     "existing I/O.",
     "[Cause ]:A remote server isn't answering, or the remote KLIV manager is blocked on an I/O.\n"
     "[Action]:Please confirm that the remote server is operating and the remote KLIV manager is running.\n", false},
    {"[EX_INVMOD] Invalid RAID command mode", "[Cause ]:Detected a contradiction for a command.\n[Action]:" COLLECT,
     true},
    {"[EX_INVCMD] Invalid RAID command",
     "[Cause ]:Detected a contradiction for a command.\n"
     "[Action]:Please confirm if AL-PA on the specified port is set, if so, please collect KLIVM error "
     "logs(KLIVM_LOG=%s) and trace data,and send them to the service personnel.\n", true},
    {"[EX_ENOGRP] No such group",
     "[Cause ]:The designated group name doesn't exist in the configuration file.\n"
     "[Action]:Please designate the group name in the configuration file.\n", false},
    {"[EX_UNWCOD] Unknown function code",
     "[Cause ]:Detected contradiction for a command.\n"
     "[Action]:Please collect the KLIVM error logs(KLIVM_LOG=%s) and trace data,and send them to the service "
     "personnel.\n", true},
    {"[EX_CMDIOE] Control command I/O error",
     "[Cause ]:A Read/Write to the command device failed with an I/O error on In-band/Out-of-band.\n"
     "[Action]:Please refer to the syslog file for In-band, and/or check if the remote "
     "KLIVM(\\\\.\\IPCMD-IPaddr-Port) on Out-of-band is performing.If this trouble doesn't resolve, then collect "
     "KLIVM error logs(KLIVM_LOG=%s) and trace data,and send them to service personnel.\n", true},
    {"[EX_ENQVOL] Unmatched volume status within the group",
     "[Cause ]:The volume attribute or the fence level within a group is not identical.\n"
     "[Action]:Please confirm the pair status using the vpshow command.\n", false},
    {"[EX_EVOLCE] Pair Volume combination error",
     "[Cause ]:The combination of the volumes of the pair is unsuitable between the remote and the local.\n"
     "[Action]:Please confirm the pair status using the vpshow command, and change the combination of volumes.\n",
     false},
    {"[EX_EWSUSE] Pair suspended at WAIT state",
     "[Cause ]: Detected a suspended status (PSUE) for the paired volume, before it made it to the designated "
     "status.\n[Action]:Please Issue the vpresync command manually to the identified failed paired volume to try to "
     "recover it.If this trouble doesn't resolve,and then collect the KLIVM error logs(KLIVM_LOG=%s) and trace "
     "data,and send them to the service personnel.\n", true},
    {"[EX_EWSTOT] Timeout waiting for specified status",
     "[Cause ]:Detected a time out, before it made it to the designated status.\n"
     "[Action]: Please increase the value of the timeout using the -t option.\n", false},
    {"[EX_EWSLTO] Timeout waiting for specified status on the local host",
     "[Cause ]:Timeout error because the remote didn't notify about expected status in time.\n"
     "[Action]:Please confirm if KLIV manager on the remote host is running.\n", false},
    {"[EX_ESTMON] KLIVM Monitor stopped",
     "[Cause ]:The monitoring of the KLIV manager has been stopped.\n"
     "[Action]:Please designate the monitoring interval in the configuration file.\n", false},
    {"[EX_UNWCMD] Unknown command",
     "[Cause ]:An unknown command was attempted.\n[Action]:Please confirm the command name.\n", false},
    {"[EX_INCSTG] Inconsistent status in group",
     "[Cause ]:The pair status of a volume within a group isn't identical to the others in the group.\n"
     "[Action]:Please confirm the volume status using the vpshow command.\n", false},
    {"[EX_INVSTP] Invalid pair status",
     "[Cause ]:The pair status of the target volume isn't appropriate.\n"
     "[Action]:Please confirm the pair status using the vpshow command.\n", false},
    {"[EX_ENLDEV] No such LDEV within the RAID",
     "[Cause ]:A device described in the configuration file has no LDEV mapped in the RAID.\n"
     "[Action]:Please confirm the port, target ID and LUN of the device in the configuration file.\n", false},
    {"[EX_INVRCD] Invalid return code",
     "[Cause ]:Wrong return code.\n"
     "[Action]:Please collect the KLIVM error logs(KLIVM_LOG=%s) and trace data,and send them to the service "
     "personnel.\n", true},
    {"[EX_VOLCUR] S-Vol currency error",
     "[Cause ]:Currency check error regarding the S-VOL. Can't guarantee identical data on S-VOL.\n"
     "[Action]:Check the volume list to see if an operation was directed to the wrong svol.\n", false},
    {"[EX_VOLCUE] Local Volume currency error",
     "[Cause ]:The volume designated by the command isn't current.\n"
     "[Action]:Please confirm the pair status of the local volume.\n", false},
    {"[EX_VOLCRE] Local and Remote Volumecurrency error",
     "[Cause ]:The combination of the local and the remote volume isn't suitable for the operation.\n"
     "[Action]:Please confirm the pair status of the local and the remote volume.\n", false},
    {"[EX_INVVOL] Invalid Volume status",
     "[Cause ]:The volume status is not appropriate for the command.\n"
     "[Action]:Please confirm the volume status using the vpshow command.\n", false},
    {"[EX_CMDRJE] An order to the control/command device was rejected",
     "[Cause ]: An order to the command(control) device failed,or was rejected.\n"
     "[Action]:Please confirm the following items.If this trouble doesn't resolve,then collect KLIVM error "
     "logs(KLIVM_LOG=%s) and Remote KLIVM logs,and send them to service personnel.\n"
     "(1) Check if the 'KLIV or LOCREP function' is installed in the RAID.\n"
     "(2) Check if the RCP and LCP are installed in the RAID.\n"
     "(3) Check if the path between the RAID CUs is established by using the SVP.\n"
     "(4) Check if the pair target volume is an appropriate status.\n", true},
    {"[EX_INVMUN] Invalid mu# with KLIV/JX or LOCREP",
     "[Cause ]:The MU# of the volume to be operated is not appropriate.\n"
     "[Action]:Please confirm the mu#(MU#1/2/3 cannot be used for KLIV, and MU#1/2 must be P-Vol for LOCREP, "
     "MU#1/2/3 must be P-VOL for JX) for the specified group using vpshow command.\n", false},
    {"[EX_ENOUNT] No such RAID unit",
     "[Cause ]:The designated RAID unit ID doesn't exist.\n"
     "[Action]:Please confirm the RAID unit ID in the configuration file or the command device of the unit.\n",
     false},
    {"[EX_ENQSER] Unmatched Serial# vs RAID unitID",
     "[Cause ]:The serial number of the RAID differs from the one the unit ID names.\n"
     "[Action]:Please confirm the serial numbers of the RAIDs in the configuration file using the arrquery command.\n",
     false},
    {"[EX_ENOCTG] Not enough CTgroups in RAID",
     "[Cause ]:The RAID has no free consistency group left.\n"
     "[Action]:Please delete unused consistency groups, or use a group that already has one.\n", false},
    {"[EX_EXTCTG] Extended CT group across RAIDs ",
     "[Cause ]:The consistency group extends across RAIDs.\n"
     "[Action]:Please confirm the serial numbers of the volumes of the group using the vpshow command.\n", false},
    {"[EX_ENXCTG] No CTgroups left for OPEN Vol use",
     "[Cause ]:No consistency group is left for open volumes.\n"
     "[Action]:Please delete unused consistency groups.\n", false},
    {"[EX_ENQCTG] Unmatched CTGID within the group",
     "[Cause ]:The consistency group IDs of the volumes within the group are not identical.\n"
     "[Action]:Please confirm the CTG IDs using the vpshow command.\n", false},
    {"[EX_ENPERM] Permission denied with the LDEV",
     "[Cause ]:The LDEV designated in the configuration file isn't permitted to the host.\n"
     "[Action]:Please confirm the permitted LDEVs of the host.\n", false},
    {"[EX_ENQSIZ] Unmatched volume size for pairing",
     "[Cause ]:The size of the volumes of the pair is not identical.\n"
     "[Action]:Please confirm the volume sizes using the arrscan command.\n", false},
    {"[EX_ERPERM] Permission denied with the RAID",
     "[Cause ]:The RAID designated in the configuration file isn't permitted to the host.\n"
     "[Action]:Please confirm the serial number of the RAID using the arrquery command.\n", false},
    {"[EX_ENOSUP] Micro code not supported",
     "[Cause ]:A RAID doesn't support a function for Array Keeper.\n"
     "[Action]:Please confirm the micro code version by using the 'arrquery -l' command.\n", false},
    {"[EX_ESVOLD] SVOL denied due to be disabling",
     "[Cause ]:The S-VOL is set to refuse becoming an S-VOL.\n"
     "[Action]:Please confirm the guarding attributes of the volume.\n", false},
    {"[EX_EPRORT] Mode changes denied due to retention time",
     "[Cause ]:The guarding mode can't be changed before its retention time has passed.\n"
     "[Action]:Please confirm the retention time using the arrguardshow command.\n", false},
    {"[EX_ESPERM] Permission denied with the SLPR",
     "[Cause ]:The designated volume or port belongs to an SLPR the command device may not use.\n"
     "[Action]:Please confirm the SLPR of the command device and of the volume.\n", false},
    {"[EX_ENOPOL] Not enough Pool in RAID",
     "[Cause ]:The RAID has no pool left for the operation.\n"
     "[Action]:Please add pool volumes, or delete unused ones.\n", false},
    {"[EX_ENOOBJ] No such Object in the RAID",
     "[Cause ]:The object which was designated with the option doesn't exist in RAID.\n"
     "[Action]:Please confirm if the object exists in RAID, or appropriate object is specified by using 'arrcfg -a "
     "qry -o ...' command.\n", false},
    {"[EX_ENQCLP] Unmatched CLPR with JNL and Volume",
     "[Cause ]:The CLPR of the journal and of the volume are not identical.\n"
     "[Action]:Please use a journal and a volume of the same CLPR.\n", false},
    {"[EX_EPPERM] Permission denied with the privilege",
     "[Cause ]:A specified command device does not have a privilege to execute this command.\n"
     "[Action]:Please make the authority and responsibility.\n", false},
    {"[EX_ENAUTH] Authentication failed with User",
     "[Cause ]:Authentication for using the RAID has failed with User name or Password.\n"
     "[Action]:Please confirm if User name or Password are correct, or confirm expiration date.\n", false},
    {"[EX_EGPERM] Permission denied with the Resource Group",
     "[Cause ]:A User does not have a permission to access this Resource Group.\n"
     "[Action]:Please specify the permitted resource(group,Ldev,port,etc) for this user.\n", false},
    {"[EX_EACCES] Access denied with Lock/Unlock",
     "[Cause ]:The specified Resource Group is locked by the other user.\n"
     "[Action]:Please confirm the Lock status of the specified Resource Group using 'arrcfg -a qry -o rsgrp'.\n",
     false},
    {"[EX_CTXCHK] Context Check error",
     "[Cause ]:The specified operation(arrcfg -a reg/del/set) for Object(LDEV/Port/Host group) is inconsistency.\n"
     "[Action]:Please confirm if the order of the arrcfg commands is right for specifying the Objects in that "
     "command sequence.\n", false},
    {"[EX_CHGOBJ] Objects was changed while referring",
     "[Cause ]:The object was changed by another user while it was referred to.\n"
     "[Action]:Please run the command again.\n", false},
    {"[EX_CONCHK] Connection check error",
     "[Cause ]:The connection check of the object failed.\n"
     "[Action]:Please confirm the paths and the connected objects.\n", false},
    {"[EX_ESNRDY] This command cannot be executed in this session. Check if storage system is ready and login again.",
     "[Cause ]:The storage system isn't ready for this session.\n"
     "[Action]:Please check if the storage system is ready and login again.\n", false},
    {"[EX_ESSINV] The session information is invalid. Login again.",
     "[Cause ]:The session information is invalid.\n[Action]:Please login again.\n", false},
    {"[EX_IDEXHA] There is no available request ID.",
     "[Cause ]: There is no available request ID.\n[Action ]: Release request IDs which are not used.\n", false},
    {"[EX_INVSUM] The check sum of the specified paramter is invalid. Check if the specified parameter is correct.",
     "[Cause ]:The check sum of the specified parameter is invalid.\n"
     "[Action]:Please check if the specified parameter is correct.\n", false},
    {"[EX_RSIDEX] There is no available ID.",
     "[Cause ]:There is no available ID.\n[Action]:Please release IDs which are not used.\n", false},
    {"[EX_EXMULT] The number of operations executed in the storage system has reached the upper limit. Try again "
     "later.",
     "[Cause ]:The number of operations executed in the storage system has reached the upper limit.\n"
     "[Action]:Please try again later.\n", false},
    {"[EX_OLDVER] The version of the remote instance's program is old.",
     "[Cause ]:The version of the remote instance's program is old.\n"
     "[Action]:Please update the program of the remote instance.\n", false},
    {"[EX_EMUTYP] Emulation type error.",
     "[Cause ]:The emulation type of the volume isn't suitable for the operation.\n"
     "[Action]:Please confirm the emulation type of the volume.\n", false},
};

constexpr int ATTACH_ROW = 5;   // [EX_ATTHOR]

const ex_row_t &row_of(int row) { return row > 0 && row < 68 ? ROWS[row] : UNKNOWN; }

}  // namespace

int ex_row(int result) { return result < 0 && result > -EX_TABLE_SIZE ? -result : 0; }
const char *ex_name(int row) { return row_of(row).name; }
const char *ex_advice(int row) { return row_of(row).advice; }
bool ex_advice_has_logroot(int row) { return row_of(row).logroot; }

void report_exit_code(const char *prog, int result, int *) { report_exit_code_gen(prog, result, -1); }

void report_exit_code_gen(const char *prog, int result, int32_t generation) {
    const int code = result & 0xFF;
    if (result >= 0) {
        if (get_klivc_logsz() <= 0) return;
        cmdlog_set_header(nullptr, 0, nullptr);
        if (cmdlog_exit_wanted(prog, code)) log_printf("[%s][exit(%d)]\n", prog, code);
        return;
    }
    const int row = ex_row(result);
    if (generation >= 0 && row != 0)
        log_printf("[%s_#%d][exit(%d)]\n%s\n", prog, generation, code, ex_name(row));
    else
        log_printf("[%s][exit(%d)]\n%s\n", prog, code, ex_name(row));
    std::string advice = ex_advice(row);
    // Not attached because the manager's socket (or the run directory) is
    // closed to this user: that is what the user is told, not that the
    // manager may not run.
    const char *denied = row == ATTACH_ROW ? scmcldenied() : nullptr;
    if (denied) {
        advice = std::string("[Cause ]:") + osd_path_out(denied) +
                 ": permission denied.\n[Action]:Please run the command as a user who may use the KLIV "
                 "manager's sockets.\n";
        if (ctl_verbose() == 1) fprintf(stderr, "%s: %s: permission denied\n", prog, osd_path_out(denied));
    }
    if (ex_advice_has_logroot(row)) {
        // The one "%s" of the text is the manager's log root.
        const char *root = get_mgr_logroot();
        size_t at = advice.find("%s");
        char shown[LOG_LINE_MAX];
        log_format(shown, sizeof shown, "%s", osd_path_out(root ? root : ""));
        if (at != std::string::npos) advice.replace(at, 2, shown);
    }
    log_write(advice.c_str());   // the lines of the table itself: their newlines stay
    if (ctl_verbose() == 1) {
        if (generation >= 0 && row != 0)
            fprintf(stderr, "%s_#%d : %s\n", prog, generation, ex_name(row));
        else
            fprintf(stderr, "%s: %s\n", prog, ex_name(row));
        const char *dir = get_klivc_logdir();
        if (std::string_view(dir ? dir : "") != "STDERROUT")
            fprintf(stderr, "Refer to the command log(%s) for details.\n", osd_path_out(get_klivc_logfile()));
        fflush(stderr);
    }
}
