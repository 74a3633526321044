// QoS requests of LDEVs and QoS groups.
#include "requests/qosreq.h"

#include <cstring>

#include "access/opcodes.h"
#include "platform/byteorder.h"
#include "requests/cfgframe.h"

namespace {

// Command block of the changes: action, selector, request ID, LDEV, group.
constexpr int Q_ACTION = 2, Q_SELECTOR = 4, Q_REQID = 12, Q_LDEV = 16, Q_GROUP = 20;
// The value fields and their presence bytes.
constexpr int Q_LIMITS = 56, Q_ALERTS = 60, Q_UPPER_IO = 72, Q_UPPER_MB = 76, Q_UPPER_ALERT = 80, Q_LOWER_IO = 84,
              Q_LOWER_MB = 88, Q_LOWER_ALERT = 92, Q_PRIORITY = 94, Q_RESPONSE_ALERT = 96;
// The bits are combined in the one byte at 56: an upper I/O limit together with a priority gives
// 0x88.
constexpr uint8_t QL_UPPER_IO = 0x80, QL_UPPER_MB = 0x40, QL_LOWER_IO = 0x20, QL_LOWER_MB = 0x10, QL_PRIORITY = 0x08;
// The alert bits have their own byte at 60, with values that overlap those of the limits, so the
// two sets must not be mixed.
constexpr uint8_t QA_UPPER = 0x80, QA_LOWER = 0x40, QA_RESPONSE = 0x20;
enum : uint8_t { QA_CREATE = 1, QA_DELETE = 2, QA_CHANGE = 3 };
// The selector names the object and what is changed. Limits and alert times have separate
// selectors, so changing both takes two requests.
enum : uint8_t { QS_LDEV = 1, QS_LDEV_ALERT = 2, QS_GROUP = 3, QS_GRP_PARAM = 4, QS_GRP_ALERT = 5, QS_MEMBER = 7 };
// Command block of the queries: kind, start LDEV, group, item, UTC mark.
constexpr int QQ_KIND = 4, QQ_LDEV = 16, QQ_GROUP = 18, QQ_ITEM = 52, QQ_UTC = 55;
// Bytes of a reply that the queries keep.
constexpr int QR_A = 108, QR_B = 88, QR_C1 = 434, QR_C = 504;

// Layout A.
constexpr int A_STATE = 53, A_UPPER_IO = 56, A_UPPER_MB = 60, A_UPPER_ALERT = 64, A_LOWER_IO = 68, A_LOWER_MB = 72,
              A_LOWER_ALERT = 76, A_PRIORITY = 78, A_RESPONSE = 80, A_RESPONSE_ALERT = 82, A_LAST_UPPER = 84,
              A_LAST_LOWER = 92, A_LAST_RESPONSE = 100;
// Layout B.
constexpr int B_STATE = 53, B_RCV_IO = 56, B_RCV_KB = 60, B_IO = 64, B_KB = 68, B_RESPONSE = 72, B_TIME = 80;
// Pages C.
constexpr int C_HAS = 56, C_MORE = 57, C_LAST = 58, C_COUNT = 60, C_ENTRIES = 62;
// Six entries of 62 bytes after the 62-byte page head end at 434, which is exactly the QR_C1 bytes
// kept.
constexpr int C1_ENTRY = 62, C2_ENTRY = 4, C3_ENTRY = 36;
constexpr int E1_STATE = 0, E1_GROUP = 2, E1_UPPER_IO = 4, E1_UPPER_MB = 8, E1_UPPER_ALERT = 12, E1_PRIORITY = 26,
              E1_RESPONSE = 28, E1_RESPONSE_ALERT = 30, E1_LAST_UPPER = 32, E1_LAST_RESPONSE = 48;
// The response time takes 8 bytes (20 to 27) and a single 4-byte time follows, where layout B has
// two.
constexpr int E3_STATE = 0, E3_ID = 2, E3_RCV_IO = 4, E3_RCV_KB = 8, E3_IO = 12, E3_KB = 16, E3_RESPONSE = 20,
              E3_TIME = 28;

// Only the first LDEV of the list is used; an empty list gives 0.
int rec_ldev(const ppcfgreq_t *r) { return r->ldev_count > 0 ? r->ldev_list[0] : 0; }

// Common start of the changes. The returned pointer leads into the block of m, so it is valid only
// as long as m. cb->request_id must be set before the call, as it is copied here.
uint8_t *change_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, uint8_t action, uint8_t selector) {
    cfg_frame(m, cb->req, OP_SET_CLI_PARAM, REQ_SUB_QOS);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[Q_ACTION] = action;
    b[Q_SELECTOR] = selector;
    bo::put_be32(b + Q_REQID, (uint32_t)cb->request_id);
    return b;
}

// The limits that are given, with their presence bits; a group takes only
// the upper limits and the priority.
void put_limits(uint8_t *b, const ppcfgreq_t &r, bool group) {
    // The presence bit follows the option, not the value, so a given limit of 0 is still sent as
    // given and differs from one left out.
    if (cfg_has(r, pg6_upper_target_io)) {
        b[Q_LIMITS] |= QL_UPPER_IO;
        bo::put_be32(b + Q_UPPER_IO, r.upper_target_io);
    }
    if (cfg_has(r, pg6_upper_target_mb)) {
        b[Q_LIMITS] |= QL_UPPER_MB;
        bo::put_be32(b + Q_UPPER_MB, r.upper_target_mb);
    }
    // For a group, a lower limit in the record is dropped without an error; the caller has to
    // reject it if the user should be told.
    if (!group && cfg_has(r, pg6_lower_target_io)) {
        b[Q_LIMITS] |= QL_LOWER_IO;
        bo::put_be32(b + Q_LOWER_IO, r.lower_target_io);
    }
    if (!group && cfg_has(r, pg6_lower_target_mb)) {
        b[Q_LIMITS] |= QL_LOWER_MB;
        bo::put_be32(b + Q_LOWER_MB, r.lower_target_mb);
    }
    // The priority applies to LDEVs and groups alike and is cut to a single byte.
    if (cfg_has(r, pg6_response_priority)) {
        b[Q_LIMITS] |= QL_PRIORITY;
        b[Q_PRIORITY] = (uint8_t)r.response_priority;
    }
}

// The alert times that are given; a group has no lower alert time.
void put_alerts(uint8_t *b, const ppcfgreq_t &r, bool group) {
    // Alert times travel as 16 bits, so only the low half of a larger value would be sent. A group
    // with an upper and a response alert time sends 0xA0 as its presence byte.
    if (cfg_has(r, pg6_upper_allow_time)) {
        b[Q_ALERTS] |= QA_UPPER;
        bo::put_be16(b + Q_UPPER_ALERT, (uint16_t)r.upper_allow_time);
    }
    if (!group && cfg_has(r, pg6_lower_allow_time)) {
        b[Q_ALERTS] |= QA_LOWER;
        bo::put_be16(b + Q_LOWER_ALERT, (uint16_t)r.lower_allow_time);
    }
    if (cfg_has(r, pg6_response_allow_time)) {
        b[Q_ALERTS] |= QA_RESPONSE;
        bo::put_be16(b + Q_RESPONSE_ALERT, (uint16_t)r.response_allow_time);
    }
}

// Common start of the queries. Kind 1 is used for the reads of a single LDEV and kind 2 for the
// others; the item tells the queries apart and settles which reply layout comes back.
uint8_t *query_frame(lcmd_block_t *m, const cfg_cmdblk_t *cb, uint8_t kind, uint8_t item) {
    cfg_frame(m, cb->req, OP_GET_CLI_PARAM, REQ_SUB_QOS);
    uint8_t *b = wire_bytes(m->ctx.blk.b);
    b[QQ_KIND] = kind;
    b[QQ_ITEM] = item;
    return b;
}

// Keeps the first 'keep' bytes of the reply, which must cover the furthest field that its reader
// touches. On a negative code the stored reply is not replaced; any other code becomes 0.
int query(lcmd_block_t *m, cfg_cmdblk_t *cb, const char *cmd, const char *name, int keep) {
    const int rc = cfg_send(m, cb->req, cmd, name);
    if (rc < 0) return rc;
    cfg_take_reply(cb, m, keep);
    return 0;
}

// Reads two adjacent big-endian 4-byte values, 8 bytes in all; out needs room for two.
void two_times(const uint8_t *p, uint32_t *out) {
    out[0] = bo::get_be32(p);
    out[1] = bo::get_be32(p + 4);
}

}  // namespace

// Sends the limits and the priority of one LDEV. Alert times in the record are not sent here but
// by req_set_cli_param_set_qos_set_alert.
int req_set_cli_param_set_qos_set(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    uint8_t *b = change_frame(&m, cb, QA_CHANGE, QS_LDEV);
    bo::put_be16(b + Q_LDEV, (uint16_t)rec_ldev(cb->req));
    put_limits(b, *cb->req, false);
    return cfg_send(&m, cb->req, cmd, "SET_CLI_PARAM/SET_QOS/SET");
}

int req_set_cli_param_set_qos_set_alert(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    // This request goes out under the same name as the limits change; only the selector tells the
    // two apart.
    uint8_t *b = change_frame(&m, cb, QA_CHANGE, QS_LDEV_ALERT);
    bo::put_be16(b + Q_LDEV, (uint16_t)rec_ldev(cb->req));
    put_alerts(b, *cb->req, false);
    return cfg_send(&m, cb->req, cmd, "SET_CLI_PARAM/SET_QOS/SET");
}

int req_set_cli_param_set_qos_set_reg(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    // The LDEV option decides the meaning: with it the LDEV is added to the group, without it the
    // group itself is created.
    const bool member = cfg_has(r, pg1_ldev);
    lcmd_block_t m;
    uint8_t *b = change_frame(&m, cb, QA_CREATE, member ? QS_MEMBER : QS_GROUP);
    if (member) bo::put_be16(b + Q_LDEV, (uint16_t)rec_ldev(&r));
    bo::put_be16(b + Q_GROUP, (uint16_t)r.qos_grp_id);
    return cfg_send(&m, &r, cmd, "SET_CLI_PARAM/SET_QOS/SET");
}

int req_set_cli_param_set_qos_del(cfg_cmdblk_t *cb, const char *cmd) {
    const ppcfgreq_t &r = *cb->req;
    // The same test as for the registration, with more at stake: without the LDEV option the
    // request deletes the group instead of taking one LDEV out of it.
    const bool member = cfg_has(r, pg1_ldev);
    lcmd_block_t m;
    uint8_t *b = change_frame(&m, cb, QA_DELETE, member ? QS_MEMBER : QS_GROUP);
    if (member) bo::put_be16(b + Q_LDEV, (uint16_t)rec_ldev(&r));
    bo::put_be16(b + Q_GROUP, (uint16_t)r.qos_grp_id);
    return cfg_send(&m, &r, cmd,
                    member ? "SET_CLI_PARAM/SET_QOS/DEL/QOS_LDEV_IN_GRP" : "SET_CLI_PARAM/SET_QOS/DEL/QOS_GRP");
}

int req_set_cli_param_set_qos_set_qos_grp_param(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    uint8_t *b = change_frame(&m, cb, QA_CHANGE, QS_GRP_PARAM);
    bo::put_be16(b + Q_GROUP, (uint16_t)cb->req->qos_grp_id);
    // Passing true leaves out the lower limits, which a group does not take.
    put_limits(b, *cb->req, true);
    return cfg_send(&m, cb->req, cmd, "SET_CLI_PARAM/SET_QOS/SET_QOS_GRP_PARAM");
}

int req_set_cli_param_set_qos_set_grp_alert(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    uint8_t *b = change_frame(&m, cb, QA_CHANGE, QS_GRP_ALERT);
    bo::put_be16(b + Q_GROUP, (uint16_t)cb->req->qos_grp_id);
    // For a group only the upper and response alert times can be sent.
    put_alerts(b, *cb->req, true);
    return cfg_send(&m, cb->req, cmd, "SET_CLI_PARAM/SET_QOS/SET");
}

// Keeps 108 bytes because the last field of layout A, the two response times at 100, ends there.
// qos_param reads the result.
int req_get_cli_param_get_qos_param(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 1, 1);
    bo::put_be16(b + QQ_LDEV, (uint16_t)rec_ldev(cb->req));
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/PARAM", QR_A);
}

// Keeps 88 bytes, up to the end of the two times at 80 in layout B. qos_monitor reads the result.
int req_get_cli_param_get_qos_monitor(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 1, 2);
    bo::put_be16(b + QQ_LDEV, (uint16_t)rec_ldev(cb->req));
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/MONITOR", QR_B);
}

int req_get_cli_param_get_qos_allgrpparam(cfg_cmdblk_t *cb, const char *cmd, int start_grp, int local_time) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 2, 3);
    // The queries hold the group at 18, right after the 2-byte LDEV; the changes hold it at 20, so
    // the two sets of offsets cannot be exchanged.
    bo::put_be16(b + QQ_GROUP, (uint16_t)start_grp);
    // The mark is the inverse of the argument: a local_time of 0 sets it to 1, and any other value
    // clears it.
    b[QQ_UTC] = local_time == 0 ? 1 : 0;
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/ALLGRPPARAM", QR_C1);
}

// Item 4 reads one group in the same layout A as an LDEV, so qos_param serves both.
int req_get_cli_param_get_qos_grpparam(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 2, 4);
    bo::put_be16(b + QQ_GROUP, (uint16_t)cb->req->qos_grp_id);
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/GRPPARAM", QR_A);
}

// Reads one page, starting from start_grp. A caller that wants all groups has to repeat the call,
// guided by the 'more' and last_id values that qos_page returns.
int req_get_cli_param_get_qos_monitor_allgrp(cfg_cmdblk_t *cb, const char *cmd, int start_grp, int local_time) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 2, 5);
    bo::put_be16(b + QQ_GROUP, (uint16_t)start_grp);
    b[QQ_UTC] = local_time == 0 ? 1 : 0;
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/MONITOR", QR_C);
}

// Returns the monitor values of the record's group in layout B, which qos_monitor reads just as it
// does for an LDEV.
int req_get_cli_param_get_qos_monitor_grp(cfg_cmdblk_t *cb, const char *cmd) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 2, 6);
    bo::put_be16(b + QQ_GROUP, (uint16_t)cb->req->qos_grp_id);
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/MONITOR", QR_B);
}

// Needs both the group of the record and the LDEV to start from; the LDEV list of the record is
// not used.
int req_get_cli_param_get_qos_param_in_grp(cfg_cmdblk_t *cb, const char *cmd, int start_ldev) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 2, 7);
    bo::put_be16(b + QQ_GROUP, (uint16_t)cb->req->qos_grp_id);
    bo::put_be16(b + QQ_LDEV, (uint16_t)start_ldev);
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/PARAM", QR_C);
}

// Like the parameter page of a group, but with item 8 and the UTC mark, since the monitor entries
// carry a time.
int req_get_cli_param_get_qos_ldev_monitoring_in_grp(cfg_cmdblk_t *cb, const char *cmd, int start_ldev,
                                                     int local_time) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 2, 8);
    bo::put_be16(b + QQ_GROUP, (uint16_t)cb->req->qos_grp_id);
    bo::put_be16(b + QQ_LDEV, (uint16_t)start_ldev);
    b[QQ_UTC] = local_time == 0 ? 1 : 0;
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/LDEV_MONITORING_IN_GRP", QR_C);
}

// Sends kind 2 as the group queries do, but sets no group: only the start LDEV limits the page.
int req_get_cli_param_get_qos_ldev_all_monitoring(cfg_cmdblk_t *cb, const char *cmd, int start_ldev, int local_time) {
    lcmd_block_t m;
    uint8_t *b = query_frame(&m, cb, 2, 9);
    bo::put_be16(b + QQ_LDEV, (uint16_t)start_ldev);
    b[QQ_UTC] = local_time == 0 ? 1 : 0;
    return query(&m, cb, cmd, "GET_CLI_PARAM/GET_QOS/LDEV_ALL_MONITORING", QR_C);
}

// ---- Replies ----

qos_param_t qos_param(wire_cref b) {
    // Decodes without checking that a reply arrived, so it is meaningful only after a successful
    // query in layout A.
    const uint8_t *p = wire_bytes(b);
    qos_param_t q{};
    q.state = p[A_STATE];
    q.upper_io = bo::get_be32(p + A_UPPER_IO);
    q.upper_mb = bo::get_be32(p + A_UPPER_MB);
    q.upper_alert = bo::get_be16(p + A_UPPER_ALERT);
    q.lower_io = bo::get_be32(p + A_LOWER_IO);
    q.lower_mb = bo::get_be32(p + A_LOWER_MB);
    q.lower_alert = bo::get_be16(p + A_LOWER_ALERT);
    q.priority = p[A_PRIORITY];
    q.response_target = bo::get_be16(p + A_RESPONSE);
    q.response_alert = bo::get_be16(p + A_RESPONSE_ALERT);
    two_times(p + A_LAST_UPPER, q.last_upper);
    two_times(p + A_LAST_LOWER, q.last_lower);
    two_times(p + A_LAST_RESPONSE, q.last_response);
    return q;
}

qos_monitor_t qos_monitor(wire_cref b) {
    const uint8_t *p = wire_bytes(b);
    qos_monitor_t q{};
    q.state = p[B_STATE];
    q.rcv_io = bo::get_be32(p + B_RCV_IO);
    q.rcv_kb = bo::get_be32(p + B_RCV_KB);
    q.io = bo::get_be32(p + B_IO);
    q.kb = bo::get_be32(p + B_KB);
    // The response time is 64 bits wide, at 72 to 79, unlike the 32-bit rates before it.
    q.response_us = bo::get_be64(p + B_RESPONSE);
    two_times(p + B_TIME, q.time);
    return q;
}

qos_page_t qos_page(wire_cref b, qos_page_kind kind) {
    const uint8_t *p = wire_bytes(b);
    qos_page_t h{};
    h.has_entries = p[C_HAS] != 0;
    h.more = p[C_MORE] != 0;
    h.last_id = bo::get_be16(p + C_LAST);
    // The limit depends on the entry size of the page kind, so the kind must match the query that
    // filled the reply.
    const int most = kind == qos_page_kind::C1 ? QOS_C1_MAX : kind == qos_page_kind::C2 ? QOS_C2_MAX : QOS_C3_MAX;
    // Without the entries flag the count is 0, whatever the count byte says; otherwise it is held
    // to the maximum of the kind. Loop over this value when calling the entry functions, as they
    // do not check their index.
    h.count = h.has_entries ? (p[C_COUNT] < most ? p[C_COUNT] : most) : 0;
    // Keeps the raw count byte, so a caller can see that more entries were reported than can be
    // read.
    h.reported = p[C_COUNT];
    return h;
}

qos_grp_entry_t qos_c1_entry(wire_cref b, int i) {
    const uint8_t *p = wire_bytes(b);
    // Entry 5 starts at 62 + 5 * 62 = 372 and ends at 433, the last byte that the group parameter
    // query keeps.
    const uint8_t *e = p + C_ENTRIES + C1_ENTRY * i;
    qos_grp_entry_t q{};
    q.state = e[E1_STATE];
    q.grp = bo::get_be16(e + E1_GROUP);
    q.upper_io = bo::get_be32(e + E1_UPPER_IO);
    q.upper_mb = bo::get_be32(e + E1_UPPER_MB);
    q.upper_alert = bo::get_be16(e + E1_UPPER_ALERT);
    // The step from 12 to 26 skips bytes that are not decoded; this entry yields no lower limits,
    // in line with what can be set for a group.
    q.priority = e[E1_PRIORITY];
    q.response_target = bo::get_be16(e + E1_RESPONSE);
    q.response_alert = bo::get_be16(e + E1_RESPONSE_ALERT);
    two_times(e + E1_LAST_UPPER, q.last_upper);
    two_times(e + E1_LAST_RESPONSE, q.last_response);
    return q;
}

qos_member_t qos_c2_entry(wire_cref b, int i) {
    const uint8_t *p = wire_bytes(b);
    const uint8_t *e = p + C_ENTRIES + C2_ENTRY * i;
    // Each entry is just two 16-bit values: entry 3 starts at 74 and supplies the values at 74 and
    // 76.
    return qos_member_t{bo::get_be16(e), bo::get_be16(e + 2)};
}

qos_mon_entry_t qos_c3_entry(wire_cref b, int i) {
    const uint8_t *p = wire_bytes(b);
    // Entry 1 starts at 98 and ends at 133. i must be below the count that qos_page gives for kind
    // C3.
    const uint8_t *e = p + C_ENTRIES + C3_ENTRY * i;
    qos_mon_entry_t q{};
    q.state = e[E3_STATE];
    q.id = bo::get_be16(e + E3_ID);
    q.rcv_io = bo::get_be32(e + E3_RCV_IO);
    q.rcv_kb = bo::get_be32(e + E3_RCV_KB);
    q.io = bo::get_be32(e + E3_IO);
    q.kb = bo::get_be32(e + E3_KB);
    q.response_us = bo::get_be64(e + E3_RESPONSE);
    q.time = bo::get_be32(e + E3_TIME);
    return q;
}
