// The four answers that need no array (queryInfo, queryCapabilities,
// queryConnectionParameters, queryErrorDefinitions), the error table the
// host shows its users, and the mapping of result words to its codes.
#include <cstdlib>

#include "sra.h"

const sra_errdef_t sra_error_table[] = {
    {1002, "KLIVM instance could not start with the specified connection address.",
     "Check if KLIVM instance# specified the connection address is appropriate, or the klivm*.conf file is existing."},
    {1003, "Authentication failed with User/Password for the specified connection address.",
     "Check if User/Password for the connection address is appropriate."},
    {1202, "Authentication failed with User/Password for the specified connection address.",
     "Check if User/Password for the connection address is appropriate."},
    {1220, "The Array Keeper command(vpshow etc ...) has failed with RC=XXX.",
     "Remove a cause of an error after confirming with an error code of Array Keeper and command error log messages output in this log file as below."},
    {1221, "The Array Keeper command(vpshow etc ...) has failed with RC=XXX.",
     "Remove a cause of an error after confirming with an error code of Array Keeper and command error log messages output in this log file as below."},
    {1225, "The Array Keeper command(vpshow etc ...) has failed with RC=XXX.",
     "Remove a cause of an error after confirming with an error code of Array Keeper and command error log messages output in this log file as below."},
    {1237, "The Array Keeper command(vpshow etc ...) has failed with RC=XXX.",
     "Remove a cause of an error after confirming with an error code of Array Keeper and command error log messages output in this log file as below."},
    {1239, "The Array Keeper command(vpshow etc ...) has failed with RC=XXX.",
     "Remove a cause of an error after confirming with an error code of Array Keeper and command error log messages output in this log file as below."},
    {1242, "The Array Keeper command(vpshow etc ...) has failed with RC=XXX.",
     "Remove a cause of an error after confirming with an error code of Array Keeper and command error log messages output in this log file as below."},
    {1250, "A connection address in XML was input from the recovery host to the adapter, but it could not be found KLIVM instance#.",
     "Check if KLIVM instance# is running , or a connection address(IPaddress) specified in configuration of Array Manager is appropriate."},
    {1251, "A connection address in XML was input from the recovery host to the adapter, but it could not be found KLIVM instance#.",
     "Check if KLIVM instance# is running , or a connection address(IPaddress) specified in configuration of Array Manager is appropriate."},
    {1253, "A parameter in XML was input from the recovery host to the adapter, but it could not be found TargetDevice Key(LDEV# of RQ_SVOL), or Target Group Key(dev_group in KLIVM).",
     "Confirm if the recovery host passed TargetDevice Key parameter in XML from the recovery host's own log message."},
    {1255, "A connection address in XML was input from the recovery host to the adapter, but it could not be found KLIVM instance#.",
     "Check if KLIVM instance# is running , or a connection address(IPaddress) specified in configuration of Array Manager is appropriate."},
    {1256, "The pair status of a source/target volume specified with an operation is inappropriate status ('SMPL').",
     "Confirm if volume status is appropriate status (RQ is 'PVOL' and 'PAIR/COPY')  using the vpshow command."},
    {1257, "The pair status of a target volume specified with failover/testfailover is inappropriate status ('PVOL').",
     "Confirm if volume status is appropriate status (RQ is 'SVOL' and 'PAIR')  using the vpshow command."},
    {1258, "The pair status of a source volume specified with an operation is inappropriate status ('SVOL').",
     "Confirm if volume status is appropriate status (RQ is 'PVOL' and 'PAIR/COPY')  using the vpshow command."},
    {1260, "The pair status of a source/target volume specified with operation is inappropriate status.",
     "Confirm if volume status is appropriate status using the vpshow command."},
    {1261, "The pair status of a source/target volume specified with operation is inappropriate status.",
     "Confirm if volume status is appropriate status using the vpshow command."},
    {1264, "The pair status of a source/target volume specified with operation is inappropriate status.",
     "Confirm if volume status is appropriate status using the vpshow command."},
    {1265, "Couldn't find the LUN WWN in the output of 'vpshow -fwe' command for an operation.",
     "Confirm if the Array Keeper is corrected version supported AKSRA."},
    {1266, "Couldn't find the correct format in the output of  'vpshow' command via operation.",
     "Confirm if the Array Keeper is corrected version supported AKSRA."},
    {1268, "Couldn't retain the memory for executing a AKSRA.",
     "Increase the capacity of virtual memory of the whole system,or terminate unnecessary programs or daemon processes running simultaneously."},
    {1269, "An execution of 'vpsow etc...' has failed via popen() call.",
     "Confirm if Array Keeper is installed, or the path of 'vpshow etc ...' is correct, or make action by referring to 'system error message'."},
    {1270, "An execution of 'klivtakeover etc ...' has failed via system() call.",
     "Confirm if Array Keeper is installed, or the path of 'vpshow etc ...' is correct, or make action by referring to 'system error message'."},
    {1272, "A parameter in XML was input from the recovery host to the adapter, but it could not be found correct arrayID.",
     "Confirm if the recovery host passed an arrayID parameter in XML from the recovery host's own log message."},
    {1300, "Couldn't retain the memory for executing an AKSRA.",
     "Increase the capacity of virtual memory of the whole system,or terminate unnecessary programs or daemon processes running simultaneously."},
    {1301, "A parameter in XML was input from the recovery host to the adapter, but it exceeds the length the adapter allows for it.",
     "Confirm if the recovery host passed appropriate parameters in XML from the recovery host's own log message."},
    {1302, "A parameter in XML was input from the recovery host to the adapter, but it could not be found in any parameters.",
     "Confirm if the recovery host passed appropriate parameters in XML from the recovery host's own log message."},
    {1303, "A parameter in XML was input from the recovery host to the adapter, but it could not be found in any parameters.",
     "Confirm if the recovery host passed appropriate parameters in XML from the recovery host's own log message."},
    {1304, "A parameter in XML(discoverDevices) was input from the recovery host to the adapter, but it could not be found  arrayID.",
     "Confirm if the recovery host passed Array ID parameter in XML(discoverDevices) from the recovery host's own log message."},
    {1305, "A parameter in XML was input from the recovery host to the adapter, but it could not be found TargetDevice Key(LDEV# of RQ_SVOL), or Target Group Key(dev_group in KLIVM).",
     "Confirm if the recovery host passed TargetDevice Key parameter in XML from the recovery host's own log message."},
    {1306, "A command naming was input from the recovery host to the adapter, but it could not be supported.",
     "Confirm if the recovery host passed appropriate command naming in XML from the recovery host's own log message."},
    {1307, "A parameter in XML was input from the recovery host to the adapter, but it could not be created 'XML OUTPUT file name'.",
     "Confirm if the recovery host passed appropriate OutputFile in XML from the recovery host's own log message, or make action by referring to 'system error message'."},
    {1308, "The Array Keeper command(vpshow etc ...) has failed with RC=XXX.",
     "Remove a cause of an error after confirming with an error code of Array Keeper and command error log messages output in this log file as below."},
};
const int sra_error_count = sizeof sra_error_table / sizeof sra_error_table[0];

int32_t sra_errcode(int32_t result) {
    int32_t candidate;
    uint32_t r = static_cast<uint32_t>(result);
    if (r & 0xffu) {
        candidate = 1000 + static_cast<int32_t>(r & 0xffu);
    } else {
        candidate = 1256;
        for (int k = 0; k < 24; ++k)
            if (r & (1u << (8 + k))) {
                candidate = 1256 + k;
                break;
            }
    }
    for (int i = 0; i < sra_error_count; ++i)
        if (sra_error_table[i].code == candidate) return candidate;
    return 1308;
}

namespace {

// The texts of the two editions.
struct edition_t {
    const char *adapter_name, *vendor, *software, *software_version, *model, *uuid;
};
const edition_t maker = {
    "Array Keeper Storage Replication Adapter", "Korvane, Ltd. ; Korvane Quorrel", "Array Keeper",
    "01-46-03/02 or later", "DNX G Series and DNX F Series", "8169d45f-1b75-40b8-a4e0-dd15024a3865",
};
const edition_t oem = {
    "ZQE QV4 Storage Replication Adapter", "ZQE QV4 Disk Array", "QV4 Array Keeper",
    "01.46.02 or later", "N0277 / QV4", "d40963a4-7e44-48d1-9eab-8d44b1e50859",
};
const edition_t &edition() { return sra_qv ? oem : maker; }

// Depth d: 2*d blanks.
constexpr int D1 = 2, D2 = 4, D3 = 6, D4 = 8, D5 = 10;

}  // namespace

int32_t sra_query_info(sra_req_t *) {
    const edition_t &e = edition();
    xml_begin();
    xml_line(D1, "<AdapterInfo>");
    xml_elem(D2, "Name", e.adapter_name);
    xml_elem(D2, "Version", SRA_VERSION);
    xml_elem(D2, "Vendor", e.vendor);
    xml_elem(D2, "Uuid", e.uuid);
    xml_line(D1, "</AdapterInfo>");
    xml_end();
    return 0;
}

int32_t sra_query_capabilities(sra_req_t *) {
    const edition_t &e = edition();
    xml_begin();
    xml_line(D1, "<AdapterCapabilities>");
    xml_line(D2, "<ReplicationSoftwares>");
    xml_line(D3, "<ReplicationSoftware>");
    xml_elem(D4, "Name", e.software);
    xml_elem(D4, "Version", e.software_version);
    xml_line(D3, "</ReplicationSoftware>");
    xml_line(D2, "</ReplicationSoftwares>");
    xml_line(D2, "<ArrayModels>");
    xml_line(D3, "<ArrayModel>");
    xml_elem(D4, "Name", e.model);
    xml_elem(D4, "Vendor", e.vendor);
    xml_line(D3, "</ArrayModel>");
    xml_line(D2, "</ArrayModels>");
    xml_line(D2, "<Features>");
    xml_line(D3, "<StretchedStorage />");
    if (getenv("AKSRA_MULT_CAP")) xml_line(D3, "<MultiArrayDiscovery />");
    xml_line(D3, "<ConsistencyGroups />");
    xml_line(D3, "<DeviceIdentification>wwn</DeviceIdentification>");
    xml_line(D3, "<Protocols>");
    xml_line(D4, "<Protocol>FC</Protocol>");
    xml_line(D4, "<Protocol>iSCSI</Protocol>");
    xml_line(D3, "</Protocols>");
    xml_line(D2, "</Features>");
    xml_line(D2, "<Commands>");
    for (const char *c : {"queryInfo", "queryErrorDefinitions", "queryCapabilities", "queryConnectionParameters",
                          "discoverArrays", "discoverDevices"})
        xml_linef(D3, "<Command name=\"%s\" />", c);
    for (const char *c : {"syncOnce", "querySyncStatus", "reverseReplication", "restoreReplication"}) {
        xml_linef(D3, "<Command name=\"%s\">", c);
        xml_line(D4, "<ExecutionLocation>source</ExecutionLocation>");
        xml_line(D3, "</Command>");
    }
    for (const char *c : {"checkTestFailoverStart", "testFailoverStart", "testFailoverStop", "checkFailover",
                          "failover", "prepareFailover"})
        xml_linef(D3, "<Command name=\"%s\" />", c);
    xml_line(D2, "</Commands>");
    xml_line(D1, "</AdapterCapabilities>");
    xml_end();
    return 0;
}

int32_t sra_query_conn_params(sra_req_t *) {
    xml_begin();
    xml_line(D1, "<AdapterConnectionParameters>");
    xml_linef(D2, "<Connection id=\"%s\">", "KLIVM_REMOTE_LOCAL");
    xml_line(D3, "<Title>Connection to KLIVM Server</Title>");
    xml_line(D3, "<Hint>KLIVM Server connection parameters</Hint>");
    xml_line(D3, "<Addresses>");
    xml_linef(D4, "<Address id=\"%s\">", "KLIVMINST");
    xml_linef(D5, "<Title>%s and IP Address of KLIVM(BWT) Server</Title>", "KLIVMINST");
    xml_linef(D5, "<Hint>Enter '%sX@IP_Address' to Remote or '%sX' to Local for KLIVM(BWT) Server</Hint>",
              "KLIVMINST=", "KLIVMINST=");
    xml_line(D4, "</Address>");
    xml_line(D3, "</Addresses>");
    xml_line(D3, "<Username>");
    xml_line(D4, "<Title>Username</Title>");
    xml_line(D4, "<Hint>Enter 'username' to Remote 'dummy' or 'array username' to Local for KLIVM(BWT) Server</Hint>");
    xml_line(D3, "</Username>");
    xml_line(D3, "<Password>");
    xml_line(D4, "<Title>Password</Title>");
    xml_line(D4, "<Hint>Enter 'password' to Remote 'dummy' or 'array password' to Local for KLIVM(BWT) Server</Hint>");
    xml_line(D3, "</Password>");
    xml_line(D2, "</Connection>");
    xml_line(D1, "</AdapterConnectionParameters>");
    xml_end();
    return 0;
}

int32_t sra_query_error_defs(sra_req_t *) {
    xml_begin();
    xml_line(D1, "<ErrorDefinitions>");
    for (int i = 0; i < sra_error_count; ++i) {
        // The table's texts need no escaping: they hold none of & < >.
        xml_linef(D2, "<ErrorDefinition code=\"%d\">", sra_error_table[i].code);
        xml_linef(D3, "<Description>%s</Description>", sra_error_table[i].description);
        xml_linef(D3, "<FixHint>%s</FixHint>", sra_error_table[i].fix_hint);
        xml_line(D2, "</ErrorDefinition>");
    }
    xml_line(D1, "</ErrorDefinitions>");
    xml_end();
    return 0;
}
