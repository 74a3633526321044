// The four answers that need no array (queryInfo, queryCapabilities,
// queryConnectionParameters, queryErrorDefinitions).
#include <cstdlib>

#include "sra.h"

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
