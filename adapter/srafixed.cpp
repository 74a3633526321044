// The four answers that need no array (queryInfo, queryCapabilities,
// queryConnectionParameters, queryErrorDefinitions).
#include <cstdlib>

#include "sra.h"

namespace {

// The texts of the two editions.
struct edition_t {
    // Both tables below fill these fields by position, and every field is a const char pointer, so
    // two values swapped in an initializer still compile and simply come out under the wrong
    // element. vendor is used twice: for the adapter in queryInfo and for the array model in
    // queryCapabilities.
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
// Both answers that name a product pick their texts through here, so one value of cx.qv cannot
// give a mixed pair. The reference is to a constant with static lifetime and stays valid after the
// call.
const edition_t &edition(const sra_ctx_t &cx) { return cx.qv ? oem : maker; }

}  // namespace

// The answer is written to cx.out as the calls are made, so their order is the order of the
// elements. close() takes no name: the nesting depends on each open() having its own close().
int32_t sra_query_info(const sra_ctx_t &cx, sra_req_t *) {
    const edition_t &e = edition(cx);
    sra_xml_t x(cx.out);
    x.begin();
    x.open("AdapterInfo");
    x.text("Name", e.adapter_name);
    x.text("Version", SRA_VERSION);
    x.text("Vendor", e.vendor);
    x.text("Uuid", e.uuid);
    x.close();
    x.end();
    return 0;
}

int32_t sra_query_capabilities(const sra_ctx_t &cx, sra_req_t *) {
    const edition_t &e = edition(cx);
    sra_xml_t x(cx.out);
    x.begin();
    x.open("AdapterCapabilities");
    x.open("ReplicationSoftwares");
    x.open("ReplicationSoftware");
    x.text("Name", e.software);
    x.text("Version", e.software_version);
    x.close();
    x.close();
    x.open("ArrayModels");
    x.open("ArrayModel");
    x.text("Name", e.model);
    x.text("Vendor", e.vendor);
    x.close();
    x.close();
    x.open("Features");
    x.empty("StretchedStorage");
    // Only the presence of the variable counts; set to an empty value, it still adds the feature.
    if (getenv("AKSRA_MULT_CAP")) x.empty("MultiArrayDiscovery");
    x.empty("ConsistencyGroups");
    x.text("DeviceIdentification", "wwn");
    x.open("Protocols");
    x.text("Protocol", "FC");
    x.text("Protocol", "iSCSI");
    x.close();
    x.close();
    x.open("Commands");
    for (const char *c : {"queryInfo", "queryErrorDefinitions", "queryCapabilities", "queryConnectionParameters",
                          "discoverArrays", "discoverDevices"})
        x.empty("Command", {{"name", c}});
    // These four carry a child element, so they need open() and close() where the other commands
    // are a single empty().
    for (const char *c : {"syncOnce", "querySyncStatus", "reverseReplication", "restoreReplication"}) {
        x.open("Command", {{"name", c}});
        x.text("ExecutionLocation", "source");
        x.close();
    }
    for (const char *c : {"checkTestFailoverStart", "testFailoverStart", "testFailoverStop", "checkFailover",
                          "failover", "prepareFailover"})
        x.empty("Command", {{"name", c}});
    // Ends Commands; the close after it ends AdapterCapabilities.
    x.close();
    x.close();
    x.end();
    return 0;
}

// edition() is not consulted, so both editions ask for the same connection parameters.
int32_t sra_query_conn_params(const sra_ctx_t &cx, sra_req_t *) {
    sra_xml_t x(cx.out);
    x.begin();
    x.open("AdapterConnectionParameters");
    x.open("Connection", {{"id", "KLIVM_REMOTE_LOCAL"}});
    x.text("Title", "Connection to KLIVM Server");
    x.text("Hint", "KLIVM Server connection parameters");
    x.open("Addresses");
    x.open("Address", {{"id", "KLIVMINST"}});
    x.text("Title", "KLIVMINST and IP Address of KLIVM(BWT) Server");
    x.text("Hint", "Enter 'KLIVMINST=X@IP_Address' to Remote or 'KLIVMINST=X' to Local for KLIVM(BWT) Server");
    x.close();
    x.close();
    x.open("Username");
    x.text("Title", "Username");
    x.text("Hint", "Enter 'username' to Remote 'dummy' or 'array username' to Local for KLIVM(BWT) Server");
    x.close();
    x.open("Password");
    x.text("Title", "Password");
    x.text("Hint", "Enter 'password' to Remote 'dummy' or 'array password' to Local for KLIVM(BWT) Server");
    x.close();
    // Username and Password are siblings of Addresses inside Connection, which ends here.
    x.close();
    x.close();
    x.end();
    return 0;
}

int32_t sra_query_error_defs(const sra_ctx_t &cx, sra_req_t *) {
    sra_xml_t x(cx.out);
    x.begin();
    x.open("ErrorDefinitions");
    // The definitions follow sra_error_table in its own order, so sra_error_count must match the
    // table's length; a count of 0 gives an ErrorDefinitions element with no children.
    for (int i = 0; i < sra_error_count; ++i) {
        x.open("ErrorDefinition", {{"code", sra_error_table[i].code}});
        x.text("Description", sra_error_table[i].description);
        x.text("FixHint", sra_error_table[i].fix_hint);
        x.close();
    }
    x.close();
    x.end();
    return 0;
}
