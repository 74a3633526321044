// The adapter's main: options, environment, the request, the command's
// preconditions and its dispatch. The process always exits 0; success or
// the error code travels in the response (exit_main).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sra.h"

namespace {

const char *env_or_empty(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

// An ID is valid when its text is not empty and its decimal value is not 0.
bool valid_id(const char *id) { return id[0] && sra_atoi(id) != 0; }

void dump_request(const sra_req_t *q) {
    const char *con_id = "", *con_addr = "";
    if (q->conns.last) {
        auto *c = reinterpret_cast<const sra_conn_t *>(q->conns.last);
        con_id = c->id;
        con_addr = c->address;
    }
    sra_logf(SRA_VERB, "[AKSRAVER]     : %s( build : %s %s )", SRA_VERSION, SRA_BUILD, __DATE__);
    sra_logf(SRA_VERB, "[XML_name]     : %s", q->name);
    sra_logf(SRA_VERB, "[XML_con_id]   : %s", con_id);
    sra_logf(SRA_VERB, "[XML_con_addr] : %s", con_addr);
    sra_logf(SRA_VERB, "[XML_outfile]  : %s", q->output_file);
    sra_logf(SRA_VERB, "[XML_statfile] : %s", q->status_file);
    sra_logf(SRA_VERB, "[XML_logdir]   : %s", q->log_directory);
    sra_logf(SRA_VERB, "[XML_loglvl]   : %s", q->log_level);
    sra_logf(SRA_VERB, "[XML_arrayId]  : %s", q->array_id);
    sra_logf(SRA_VERB, "[XML_peerId]   : %s", q->peer_array_id);
    sra_logf(SRA_VERB, "[AKSRATOV]     : %d sec", static_cast<int>(q->timeout));
    sra_logf(SRA_VERB, "[AKSRATMU]     : %d", static_cast<int>(q->test_mu));
    sra_logf(SRA_VERB, "[TF_split]     : %s", q->split_replication);
    if (getenv("SplitReplication")) sra_logf(SRA_VERB, "[AKSRASPLIT]    : %s", q->split_replication);
    SRA_FOR(sra_conn_t, c, q->conns) {
        sra_logf(SRA_VERB, "[XML_Con_ID]    : %s", c->id);
        sra_logf(SRA_VERB, "[XML_Con_ADR]   : %s", c->address);
    }
    SRA_FOR(sra_group_t, g, q->groups) {
        sra_logf(SRA_VERB, "[XML_GroupKey]  : %s", g->key);
        sra_logf(SRA_VERB, "[XML_RecvPID]   : %s", g->sync_id);
        sra_logf(SRA_VERB, "[XML_ISO/SS]    : %s", g->isolation ? "TRUE" : "FALSE");
    }
    SRA_FOR(sra_dev_t, d, q->devices) {
        sra_logf(SRA_VERB, "[XML_DeviceKey] : %s", d->key);
        sra_logf(SRA_VERB, "[XML_RecvPID]   : %s", d->sync_id);
        sra_logf(SRA_VERB, "[XML_ISO/SS]    : %s", d->isolation ? "TRUE" : "FALSE");
    }
}

uint32_t env_number(const char *name, uint32_t dflt) {
    const char *v = getenv(name);
    return v ? static_cast<uint32_t>(strtoul(v, nullptr, 10)) : dflt;
}

}  // namespace

void sra_usage(const char *prog) {
    printf(" Ver&Rev: %s( build : %s %s )\n", SRA_VERSION, SRA_BUILD, __DATE__);
    printf(" Usage  : %s\n", prog);
    printf(" [-h]                Help/Usage\n");
    printf(" [-XMLSTDOUT]        Change XML_output to STDOUT.\n");
    printf(" [-XMLSTDERR]        Change XML_output to STDERR.\n");
    printf(" [-auto]             Start KLIVM automatically.\n");
    printf(" [sralog=path_name]  Change STDERR_output to path_name.\n");
    printf(" [sralog=%s] Change STDERR_output to HOSTLOGDIR.\n", "use_hostlog");
    printf(" [loglvl=value]      Change logging level to ( %s/%s/%s/%s/%s/%s ) on STDERR.\n", "quiet", "error",
           "warning", "info", "verbose", "trivia");
    printf(" [timeout=value]     Specify timeout_value( in sec ) for JX/Async.\n");
    printf(" [testMU=value]      Specify MU# using for testFailover.\n");
    fflush(stdout);
}

int command_main(int argc, char **argv) {
    // 1. Start-up.
    sra_qv = getenv("AKSRA_QV") ? 1 : 0;
    const int32_t l_aid = sra_atoi(env_or_empty("AKSRA_L_AID"));
    const int32_t r_aid = sra_atoi(env_or_empty("AKSRA_R_AID"));
    const bool l_aid_set = getenv("AKSRA_L_AID") != nullptr;
    const bool r_aid_set = getenv("AKSRA_R_AID") != nullptr;
    sra_req_t *req = sra_req_new();
    if (!req) {
        sra_logsys("command_main", "malloc", ENOMEM);
        exit_main(1300, -1, -1);
    }
    sra_log = stderr;
    sra_out = stdout;
    sra_loglevel = SRA_ERR;
    suite_cmd_path();
    req->timeout = env_number("AKSRATOV", 0);
    req->test_mu = env_number("AKSRATMU", 0);
    // What the children find in their environment. KLIVM_EVERYCLI is not
    // set: an instance this run starts serves its children and stops with it.
    set_env_var("KLIVMFCTBL", "3");
    set_env_var("KLIVMPERM", "MGRNOINST");
    set_env_var("KLIVMDSPSIDE", "1");
    set_env_var("KLIVC_AUTH_UID", sra_qv ? "QVSRA" : "KVSRA");

    bool no_request = false, auto_flag = false, to_stdout = false, to_stderr = false, prompt = false;
    bool level_given = false;
    const char *log_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-h") == 0) {
            sra_usage(argv[0]);
            no_request = true;
        } else if (strcmp(a, "-auto") == 0) {
            auto_flag = true;
        } else if (strcmp(a, "-XMLSTDOUT") == 0) {
            to_stdout = true;
            sra_out = stdout;
        } else if (strcmp(a, "-XMLSTDERR") == 0) {
            to_stderr = true;
            sra_out = stderr;
        } else if (strcmp(a, "-XMLPROMPT") == 0) {
            prompt = true;
        } else if (strncmp(a, "sralog=", 7) == 0) {
            if (strcmp(a + 7, "use_hostlog") == 0)
                sra_use_hostlog = 1;
            else
                log_path = a + 7;
        } else if (strncmp(a, "loglvl=", 7) == 0) {
            set_log_level(a + 7);
            level_given = true;
        } else if (strncmp(a, "timeout=", 8) == 0) {
            if (a[8]) req->timeout = static_cast<uint32_t>(strtoul(a + 8, nullptr, 10));
        } else if (strncmp(a, "testMU=", 7) == 0) {
            if (a[7]) req->test_mu = static_cast<uint32_t>(strtoul(a + 7, nullptr, 10));
        } else {
            sra_usage(argv[0]);
            no_request = true;
        }
    }

    // 2. The log file (a path of 320 bytes or more opens nothing).
    if (log_path && strlen(log_path) < 320) sra_open_log(log_path, true);
    if (prompt && !no_request) {
        fputs("[AKSRA]# ", stdout);
        fflush(stdout);
    }

    // 3, 4. The request.
    int32_t code = 0;
    if (!no_request) {
        sra_src_t in = sra_src_file(stdin);
        code = sra_read_request(in, argv[0], req, prompt);
    }

    // 5. After the reading.
    if (no_request || code != 0) exit_main(no_request ? 0 : code, -1, -1);
    if (!level_given) set_log_level(req->log_level);
    if (sra_loglevel < SRA_DEBUG) set_env_var("KLIVC_LOG", "STDERROUT");
    if (req->timeout == 0) req->timeout = 60;
    snprintf(req->split_replication, sizeof req->split_replication, "%s", env_or_empty("SplitReplication"));
    dump_request(req);
    SRA_FOR(sra_dev_t, d, req->devices) d->result = OPR_FORMAT;
    sra_split = strcmp(req->split_replication, "true") == 0;

    // 6. The IDs of an array that is its own peer are mapped back.
    if (l_aid != 0 && l_aid == sra_atoi(req->array_id)) {
        memcpy(req->array_id, req->peer_array_id, SRA_TEXT);
    } else if (r_aid != 0 && r_aid == sra_atoi(req->peer_array_id)) {
        memcpy(req->peer_array_id, req->array_id, SRA_TEXT);
    }

    // 7. The command and its response file.
    if (!req->name[0] || !req->output_file[0]) {
        sra_logf(SRA_ERR, "[command_main] : Parameter in XML was NOT enough.");
        exit_main(1302, -1, -1);
    }
    req->cmd = sra_command_code(req->name);
    if (!to_stdout && !to_stderr) {
        FILE *f = sra_open_response(req->output_file);
        if (!f) {
            sra_logsys(req->output_file, "fopen", errno);
            exit_main(1307, -1, -1);
        }
        sra_out = f;
    }
    int32_t inst = -1, first_mark = -1, second_inst = -1;
    code = conn_chk_XML(req, auto_flag, &inst, &first_mark, &second_inst);
    if (code != 0) exit_main(code, first_mark, second_inst);

    // 8. Dispatch.
    const bool have_list = !req->groups.empty() || !req->devices.empty();
    int32_t r = 0;
    switch (req->cmd) {
        case SRA_QUERY_INFO: sra_query_info(req); break;
        case SRA_QUERY_CAPABILITIES: sra_query_capabilities(req); break;
        case SRA_QUERY_CONN_PARAMS: sra_query_conn_params(req); break;
        case SRA_QUERY_ERROR_DEFS: sra_query_error_defs(req); break;
        case SRA_DISCOVER_ARRAYS:
            r = disarray_exe(req);
            if (r != 0) {
                sra_logf(SRA_ERR, "[command_main] : '%s' failed with error(0x%08x).", req->name, r);
                code = sra_errcode(r);
                break;
            }
            if (l_aid_set)
                remap_loopback_ids(req, l_aid, 1);
            else if (r_aid_set)
                remap_loopback_ids(req, r_aid, 0);
            put_arrays_xml(req);
            break;
        case SRA_DISCOVER_DEVICES:
            if (!valid_id(req->array_id) || !valid_id(req->peer_array_id)) {
                sra_logf(SRA_ERR, "[command_%s] : NO ArrayId or NO PeerArrayId in XML.", req->name);
                code = 1304;
                break;
            }
            r = disdev_exe(req);
            if (r != 0) {
                sra_logf(SRA_ERR, "[command_main] : '%s' failed with error(0x%08x) on arrayId(%s).", req->name, r,
                         req->array_id);
                code = sra_errcode(r);
                break;
            }
            disdev_snap_exe(req);
            disdev_snap_ctg_exe(req);
            put_replicated_devices_xml(req);
            break;
        case SRA_CHECK_TEST_FAILOVER_START:
        case SRA_CHECK_FAILOVER:
        case SRA_FAILOVER:
        case SRA_TEST_FAILOVER_START:
        case SRA_TEST_FAILOVER_STOP:
        case SRA_PREPARE_FAILOVER:
        case SRA_SYNC_ONCE:
        case SRA_QUERY_SYNC_STATUS:
        case SRA_REVERSE_REPLICATION:
        case SRA_RESTORE_REPLICATION: {
            const bool needs_peer = req->cmd >= SRA_SYNC_ONCE && req->cmd <= SRA_RESTORE_REPLICATION;
            if (needs_peer && (!valid_id(req->array_id) || !valid_id(req->peer_array_id) || !have_list)) {
                sra_logf(SRA_ERR, "[command_%s] : NO ArrayId or NO PeerArrayId or NO DeviceKey and GroupKey in XML.",
                         req->name);
                code = 1305;
                break;
            }
            if (!needs_peer && (!valid_id(req->array_id) || !have_list)) {
                sra_logf(SRA_ERR, "[command_%s] : NO ArrayId or NO DeviceKey and GroupKey in XML.", req->name);
                code = 1305;
                break;
            }
            r = fov_group_exe(req);
            if (r != 0) {
                sra_logf(SRA_ERR, "[command_main] : '%s' failed with error(0x%08x) on arrayId(%s).", req->name, r,
                         req->array_id);
                code = sra_errcode(r);
                break;
            }
            if (req->cmd <= SRA_TEST_FAILOVER_STOP)
                code = put_target_results_xml(req);
            else if (req->cmd <= SRA_QUERY_SYNC_STATUS)
                code = put_sync_results_xml(req);
            else if (req->cmd <= SRA_RESTORE_REPLICATION)
                code = put_device_results_xml(req, "Device");
            else
                code = put_device_results_xml(req, "SourceDevice");
            break;
        }
        default:
            sra_logf(SRA_WARN, "[command_main] : Unsupported command '%s' in XML.", req->name);
            code = 1306;
    }
    exit_main(code, first_mark, second_inst);
}
