// The adapter's main: options, environment, the request, the command's
// preconditions and its dispatch. Success or the error code travels in the
// response; the process exits 0, or 1 when the response could not be put
// in its file (exit_main).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/outend.h"
#include "sra.h"

namespace {

const char *env_or_empty(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

// An ID is valid when its text is not empty and its decimal value is not 0.
bool valid_id(const char *id) { return id[0] && sra_atoi(id) != 0; }

void dump_request(const sra_ctx_t &cx, const sra_req_t *q) {
    const char *con_id = "", *con_addr = "";
    if (q->conns.last) {
        auto *c = reinterpret_cast<const sra_conn_t *>(q->conns.last);
        con_id = c->id;
        con_addr = c->address;
    }
    sra_logf(cx, SRA_VERB, "[AKSRAVER]     : %s( build : %s %s )", SRA_VERSION, SRA_BUILD, __DATE__);
    sra_logf(cx, SRA_VERB, "[XML_name]     : %s", q->name);
    sra_logf(cx, SRA_VERB, "[XML_con_id]   : %s", con_id);
    sra_logf(cx, SRA_VERB, "[XML_con_addr] : %s", con_addr);
    sra_logf(cx, SRA_VERB, "[XML_outfile]  : %s", q->output_file);
    sra_logf(cx, SRA_VERB, "[XML_statfile] : %s", q->status_file);
    sra_logf(cx, SRA_VERB, "[XML_logdir]   : %s", q->log_directory);
    sra_logf(cx, SRA_VERB, "[XML_loglvl]   : %s", q->log_level);
    sra_logf(cx, SRA_VERB, "[XML_arrayId]  : %s", q->array_id);
    sra_logf(cx, SRA_VERB, "[XML_peerId]   : %s", q->peer_array_id);
    sra_logf(cx, SRA_VERB, "[AKSRATOV]     : %d sec", static_cast<int>(q->timeout));
    sra_logf(cx, SRA_VERB, "[AKSRATMU]     : %d", static_cast<int>(q->test_mu));
    sra_logf(cx, SRA_VERB, "[TF_split]     : %s", q->split_replication);
    if (getenv("SplitReplication")) sra_logf(cx, SRA_VERB, "[AKSRASPLIT]    : %s", q->split_replication);
    for (sra_conn_t *c : q->conns) {
        sra_logf(cx, SRA_VERB, "[XML_Con_ID]    : %s", c->id);
        sra_logf(cx, SRA_VERB, "[XML_Con_ADR]   : %s", c->address);
    }
    for (sra_group_t *g : q->groups) {
        sra_logf(cx, SRA_VERB, "[XML_GroupKey]  : %s", g->key);
        sra_logf(cx, SRA_VERB, "[XML_RecvPID]   : %s", g->sync_id);
        sra_logf(cx, SRA_VERB, "[XML_ISO/SS]    : %s", g->isolation ? "TRUE" : "FALSE");
    }
    for (sra_dev_t *d : q->devices) {
        sra_logf(cx, SRA_VERB, "[XML_DeviceKey] : %s", d->key);
        sra_logf(cx, SRA_VERB, "[XML_RecvPID]   : %s", d->sync_id);
        sra_logf(cx, SRA_VERB, "[XML_ISO/SS]    : %s", d->isolation ? "TRUE" : "FALSE");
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
    out_flush();
}

namespace {

// What the steps of one run hand on to each other.
struct run_t {
    const char *prog = nullptr;     // argv[0]: the tag of the request's lines, the usage's name
    sra_req_t *req = nullptr;
    int32_t l_aid = 0, r_aid = 0;   // AKSRA_L_AID, AKSRA_R_AID
    bool l_aid_set = false, r_aid_set = false;
    // The options.
    bool no_request = false, auto_flag = false, to_stdout = false, to_stderr = false, prompt = false;
    bool level_given = false;
    const char *log_path = nullptr;
    // What the connection check started, for exit_main.
    int32_t inst = -1, first_mark = -1, second_inst = -1;
};

// 1. Start-up: the environment, the request record, the program paths, the
// children's variables; then the options.
void start_up(sra_ctx_t &cx, run_t &run) {
    cx.qv = getenv("AKSRA_QV") ? 1 : 0;
    run.l_aid = sra_atoi(env_or_empty("AKSRA_L_AID"));
    run.r_aid = sra_atoi(env_or_empty("AKSRA_R_AID"));
    run.l_aid_set = getenv("AKSRA_L_AID") != nullptr;
    run.r_aid_set = getenv("AKSRA_R_AID") != nullptr;
    run.req = sra_req_new();
    if (!run.req) {
        sra_logsys(cx, "command_main", "malloc", ENOMEM);
        exit_main(cx, SRA_RC_REQ_NOMEM, -1, -1);
    }
    suite_cmd_path();
    run.req->timeout = env_number("AKSRATOV", 0);
    run.req->test_mu = env_number("AKSRATMU", 0);
    // What the children find in their environment. KLIVM_EVERYCLI is not
    // set: an instance this run starts serves its children and stops with it.
    set_env_var("KLIVMFCTBL", "3");
    set_env_var("KLIVMPERM", "MGRNOINST");
    set_env_var("KLIVMDSPSIDE", "1");
    set_env_var("KLIVC_AUTH_UID", cx.qv ? "QVSRA" : "KVSRA");
}

void parse_options(sra_ctx_t &cx, run_t &run, int argc, char **argv) {
    sra_req_t *req = run.req;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-h") == 0) {
            sra_usage(argv[0]);
            run.no_request = true;
        } else if (strcmp(a, "-auto") == 0) {
            run.auto_flag = true;
        } else if (strcmp(a, "-XMLSTDOUT") == 0) {
            run.to_stdout = true;
            cx.out = stdout;
        } else if (strcmp(a, "-XMLSTDERR") == 0) {
            run.to_stderr = true;
            cx.out = stderr;
        } else if (strcmp(a, "-XMLPROMPT") == 0) {
            run.prompt = true;
        } else if (strncmp(a, "sralog=", 7) == 0) {
            if (strcmp(a + 7, "use_hostlog") == 0)
                cx.use_hostlog = 1;
            else
                run.log_path = a + 7;
        } else if (strncmp(a, "loglvl=", 7) == 0) {
            set_log_level(cx, a + 7);
            run.level_given = true;
        } else if (strncmp(a, "timeout=", 8) == 0) {
            if (a[8]) req->timeout = static_cast<uint32_t>(strtoul(a + 8, nullptr, 10));
        } else if (strncmp(a, "testMU=", 7) == 0) {
            if (a[7]) req->test_mu = static_cast<uint32_t>(strtoul(a + 7, nullptr, 10));
        } else {
            // Named on the log stream (standard error until a log file is
            // open), then the usage; no request is read.
            sra_logf(cx, SRA_ERR, "[command_main] : '%s' is unknown option.", a);
            sra_usage(argv[0]);
            run.no_request = true;
        }
    }
}

// 2. The log file (a path of 320 bytes or more opens nothing; one the rule
// of a given path refuses leaves the log on standard error, with a line
// that says why), and the prompt.
void open_log_file(sra_ctx_t &cx, const run_t &run) {
    if (run.log_path && strlen(run.log_path) < 320) sra_open_log(cx, run.log_path, true);
    if (run.prompt && !run.no_request) {
        fputs("[AKSRA]# ", stdout);
        out_flush();
    }
}

// 3, 4. The reading of the request into its record; a run without a
// request, or whose reading failed, ends here.
void read_request(sra_ctx_t &cx, run_t &run) {
    int32_t code = 0;
    if (!run.no_request) {
        sra_src_t in = sra_src_file(stdin);
        code = sra_read_request(cx, in, run.prog, run.req, run.prompt);
    }
    if (run.no_request) exit_main(cx, 0, -1, -1);
    if (code == 0 && cx.hostlog_refused) code = SRA_RC_OUTPUT_FILE;
    if (code != 0) {
        // The answer goes to standard output; an earlier one under the
        // request's OutputFile is not left to be read as this one.
        if (run.req->output_file[0]) sra_drop_response(cx, run.req->output_file);
        exit_main(cx, code, -1, -1);
    }
}

// 5. After the reading: the log level, the children's log, the time-out,
// the split replication, the request in the log.
void after_reading(sra_ctx_t &cx, const run_t &run) {
    sra_req_t *req = run.req;
    if (!run.level_given) set_log_level(cx, req->log_level);
    if (cx.loglevel < SRA_DEBUG) set_env_var("KLIVC_LOG", "STDERROUT");
    if (req->timeout == 0) req->timeout = 60;
    snprintf(req->split_replication, sizeof req->split_replication, "%s", env_or_empty("SplitReplication"));
    dump_request(cx, req);
    for (sra_dev_t *d : req->devices) d->result = OPR_FORMAT;
    cx.split = strcmp(req->split_replication, "true") == 0;
}

// 6. The IDs of an array that is its own peer are mapped back.
void map_array_ids(const run_t &run) {
    sra_req_t *req = run.req;
    if (run.l_aid != 0 && run.l_aid == sra_atoi(req->array_id)) {
        memcpy(req->array_id, req->peer_array_id, SRA_TEXT);
    } else if (run.r_aid != 0 && run.r_aid == sra_atoi(req->peer_array_id)) {
        memcpy(req->peer_array_id, req->array_id, SRA_TEXT);
    }
}

// 7. The command, its response file and the connection check.
void choose_command(sra_ctx_t &cx, run_t &run) {
    sra_req_t *req = run.req;
    if (!req->name[0] || !req->output_file[0]) {
        sra_logf(cx, SRA_ERR, "[command_main] : Parameter in XML was NOT enough.");
        if (req->output_file[0]) sra_drop_response(cx, req->output_file);
        exit_main(cx, SRA_RC_REQ_MISSING, -1, -1);
    }
    req->cmd = sra_command_code(req->name);
    if (!run.to_stdout && !run.to_stderr) {
        FILE *f = sra_open_response(cx, req->output_file);
        if (!f) exit_main(cx, SRA_RC_OUTPUT_FILE, -1, -1);
        cx.out = f;
    } else {
        // The answer goes to a standard stream: an earlier one under
        // OutputFile is not left to be read as this one, as in any run.
        sra_drop_response(cx, req->output_file);
    }
    const int32_t code = conn_chk_XML(cx, req, run.auto_flag, &run.inst, &run.first_mark, &run.second_inst);
    if (code != 0) exit_main(cx, code, run.first_mark, run.second_inst);
}

// 8. The commands of step 8, each after its preconditions: the run's code.
int32_t discover_arrays(const sra_ctx_t &cx, const run_t &run) {
    sra_req_t *req = run.req;
    const int32_t r = disarray_exe(cx, req);
    if (r != 0) {
        sra_logf(cx, SRA_ERR, "[command_main] : '%s' failed with error(0x%08x).", req->name, r);
        return sra_errcode(r);
    }
    if (run.l_aid_set)
        remap_loopback_ids(req, run.l_aid, 1);
    else if (run.r_aid_set)
        remap_loopback_ids(req, run.r_aid, 0);
    put_arrays_xml(cx, req);
    return 0;
}

// The code of a command whose routine failed with result word r on the
// request's array.
int32_t failed_on_array(const sra_ctx_t &cx, const sra_req_t *req, int32_t r) {
    sra_logf(cx, SRA_ERR, "[command_main] : '%s' failed with error(0x%08x) on arrayId(%s).", req->name, r,
             req->array_id);
    return sra_errcode(r);
}

int32_t discover_devices(const sra_ctx_t &cx, sra_req_t *req) {
    if (!valid_id(req->array_id) || !valid_id(req->peer_array_id)) {
        sra_logf(cx, SRA_ERR, "[command_%s] : NO ArrayId or NO PeerArrayId in XML.", req->name);
        return SRA_RC_NO_IDS;
    }
    const int32_t r = disdev_exe(cx, req);
    if (r != 0) return failed_on_array(cx, req, r);
    disdev_snap_exe(cx, req);
    disdev_snap_ctg_exe(cx, req);
    put_replicated_devices_xml(cx, req);
    return 0;
}

// The group and device operations, 13 to 22, and the writer of their
// results.
int32_t run_operation(const sra_ctx_t &cx, sra_req_t *req) {
    const bool have_list = !req->groups.empty() || !req->devices.empty();
    const bool needs_peer = req->cmd >= SRA_SYNC_ONCE && req->cmd <= SRA_RESTORE_REPLICATION;
    if (needs_peer && (!valid_id(req->array_id) || !valid_id(req->peer_array_id) || !have_list)) {
        sra_logf(cx, SRA_ERR, "[command_%s] : NO ArrayId or NO PeerArrayId or NO DeviceKey and GroupKey in XML.",
                 req->name);
        return SRA_RC_NO_TARGETS;
    }
    if (!needs_peer && (!valid_id(req->array_id) || !have_list)) {
        sra_logf(cx, SRA_ERR, "[command_%s] : NO ArrayId or NO DeviceKey and GroupKey in XML.", req->name);
        return SRA_RC_NO_TARGETS;
    }
    const int32_t r = fov_group_exe(cx, req);
    if (r != 0) return failed_on_array(cx, req, r);
    if (req->cmd <= SRA_TEST_FAILOVER_STOP) return put_target_results_xml(cx, req);
    if (req->cmd <= SRA_QUERY_SYNC_STATUS) return put_sync_results_xml(cx, req);
    if (req->cmd <= SRA_RESTORE_REPLICATION) return put_device_results_xml(cx, req, "Device");
    return put_device_results_xml(cx, req, "SourceDevice");
}

// 8. Dispatch: the command's routine; the run's code.
int32_t dispatch(const sra_ctx_t &cx, const run_t &run) {
    sra_req_t *req = run.req;
    switch (req->cmd) {
        case SRA_QUERY_INFO: return sra_query_info(cx, req);
        case SRA_QUERY_CAPABILITIES: return sra_query_capabilities(cx, req);
        case SRA_QUERY_CONN_PARAMS: return sra_query_conn_params(cx, req);
        case SRA_QUERY_ERROR_DEFS: return sra_query_error_defs(cx, req);
        case SRA_DISCOVER_ARRAYS: return discover_arrays(cx, run);
        case SRA_DISCOVER_DEVICES: return discover_devices(cx, req);
        case SRA_CHECK_TEST_FAILOVER_START:
        case SRA_CHECK_FAILOVER:
        case SRA_FAILOVER:
        case SRA_TEST_FAILOVER_START:
        case SRA_TEST_FAILOVER_STOP:
        case SRA_PREPARE_FAILOVER:
        case SRA_SYNC_ONCE:
        case SRA_QUERY_SYNC_STATUS:
        case SRA_REVERSE_REPLICATION:
        case SRA_RESTORE_REPLICATION: return run_operation(cx, req);
        default:
            sra_logf(cx, SRA_WARN, "[command_main] : Unsupported command '%s' in XML.", req->name);
            return SRA_RC_UNSUPPORTED;
    }
}

}  // namespace

int command_main(int argc, char **argv) {
    sra_ctx_t cx;
    run_t run;
    run.prog = argv[0];
    start_up(cx, run);
    parse_options(cx, run, argc, argv);
    open_log_file(cx, run);
    read_request(cx, run);
    after_reading(cx, run);
    map_array_ids(run);
    choose_command(cx, run);
    // 9. The response: written by the command's routine, or the error
    // response of exit_main.
    exit_main(cx, dispatch(cx, run), run.first_mark, run.second_inst);
}
