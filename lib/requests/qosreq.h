// QoS requests (SET_CLI_PARAM and GET_CLI_PARAM, sub-code 50): the limits
// and alert times of an LDEV or of a QoS group, the groups themselves, and
// the settings and monitor values of one LDEV, one group or a page of them;
// and the readers of the replies (layouts A, B and the pages C1..C3).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_QOS = 50;

// Changes (245/50). Each sends in check-only mode nothing and returns 0.
int req_set_cli_param_set_qos_set(cfg_cmdblk_t *cb, const char *cmd);             // LDEV limits, selector 1
int req_set_cli_param_set_qos_set_alert(cfg_cmdblk_t *cb, const char *cmd);       // LDEV alert times, selector 2
int req_set_cli_param_set_qos_set_reg(cfg_cmdblk_t *cb, const char *cmd);         // create a group (3), add the LDEV (7)
int req_set_cli_param_set_qos_del(cfg_cmdblk_t *cb, const char *cmd);             // delete a group (3), remove the LDEV (7)
int req_set_cli_param_set_qos_set_qos_grp_param(cfg_cmdblk_t *cb, const char *cmd);   // group limits, selector 4
int req_set_cli_param_set_qos_set_grp_alert(cfg_cmdblk_t *cb, const char *cmd);   // group alert times, selector 5

// Queries (242/50): the reply bytes into cb->reply (108 layout A, 88 layout
// B, 434 page C1, 504 pages C2 and C3). local_time 0 asks for UTC time stamps.
int req_get_cli_param_get_qos_param(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_qos_monitor(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_qos_allgrpparam(cfg_cmdblk_t *cb, const char *cmd, int start_grp, int local_time);
int req_get_cli_param_get_qos_grpparam(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_qos_monitor_allgrp(cfg_cmdblk_t *cb, const char *cmd, int start_grp, int local_time);
int req_get_cli_param_get_qos_monitor_grp(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_qos_param_in_grp(cfg_cmdblk_t *cb, const char *cmd, int start_ldev);
int req_get_cli_param_get_qos_ldev_monitoring_in_grp(cfg_cmdblk_t *cb, const char *cmd, int start_ldev, int local_time);
int req_get_cli_param_get_qos_ldev_all_monitoring(cfg_cmdblk_t *cb, const char *cmd, int start_ldev, int local_time);

// State byte of the replies: 0 no data, 2 not applicable, other valid.
constexpr uint8_t QOS_STATE_NONE = 0, QOS_STATE_NA = 2;

// Layout A: the settings of one LDEV or group. Times: [0] the default
// form, [1] UTC.
struct qos_param_t {
    uint8_t state;
    uint32_t upper_io, upper_mb;
    uint16_t upper_alert;
    uint32_t lower_io, lower_mb;
    uint16_t lower_alert;
    uint8_t priority;
    uint16_t response_target, response_alert;
    uint32_t last_upper[2], last_lower[2], last_response[2];
};
qos_param_t qos_param(wire_cref reply);

// Layout B: the monitor values of one LDEV or group.
struct qos_monitor_t {
    uint8_t state;
    uint32_t rcv_io, rcv_kb, io, kb;
    uint64_t response_us;
    uint32_t time[2];
};
qos_monitor_t qos_monitor(wire_cref reply);

// The header of a page C1..C3: entries present, more pages, the page's last
// ID, and its number of entries held to what the page has room for.
struct qos_page_t {
    bool has_entries, more;
    uint16_t last_id;
    int count;
    int reported;   // the number of entries as the page states it
};
constexpr int QOS_C1_MAX = 6, QOS_C2_MAX = 110, QOS_C3_MAX = 12;
enum class qos_page_kind { C1, C2, C3 };
qos_page_t qos_page(wire_cref reply, qos_page_kind kind);

// Entry i of a page C1 (group settings; the lower fields are not reported).
struct qos_grp_entry_t {
    uint8_t state;
    uint16_t grp;
    uint32_t upper_io, upper_mb;
    uint16_t upper_alert;
    uint8_t priority;
    uint16_t response_target, response_alert;
    uint32_t last_upper[2], last_response[2];
};
qos_grp_entry_t qos_c1_entry(wire_cref reply, int i);
// Entry i of a page C2: an LDEV of the group and its resource group.
struct qos_member_t {
    uint16_t ldev, rsgid;
};
qos_member_t qos_c2_entry(wire_cref reply, int i);
// Entry i of a page C3: the monitor values of a group or an LDEV.
struct qos_mon_entry_t {
    uint8_t state;
    uint16_t id;
    uint32_t rcv_io, rcv_kb, io, kb;
    uint64_t response_us;
    uint32_t time;
};
qos_mon_entry_t qos_c3_entry(wire_cref reply, int i);
