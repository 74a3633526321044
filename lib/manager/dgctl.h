// Debug control request (local message type 10, L_DEBUG): the trace settings
// of the debug package in both directions, and a few maintenance operations
// of the manager (show or switch a unit's command device or a group's remote
// host, simulated I/O error, detach, shutdown). Every reply also carries some
// facts about the manager.
#pragma once
#include "manager/hooks.h"
#include <cstddef>
#include <cstdint>

#include "manager/klivmc.h"
#include "platform/bfile.h"
#include "platform/klivdg.h"

// Sub-codes
enum : int {
    DGCTL_GET_CLI = 1,      // get the client trace control
    DGCTL_GET_MGR = 2,      // get the manager trace control
    DGCTL_SET_CLI = 3,      // set the client trace control
    DGCTL_SET_MGR = 4,      // set the manager trace control
    DGCTL_SHUTDOWN = 5,
    DGCTL_SHOW_CMDDEV = 6,
    DGCTL_CHG_CMDDEV = 7,
    DGCTL_SHOW_HOST = 8,
    DGCTL_CHG_HOST = 9,
    DGCTL_SET_EIO = 10,
    DGCTL_DETACH = 11,
};

constexpr int DGCTL_CMDDEV_LEN = 64;
constexpr int DGCTL_GROUP_LEN = 32;
constexpr int DGCTL_ADDR_LEN = 64;
constexpr int DGCTL_SERV_LEN = 32;

// The message; request and reply use the same block. Integers in host order.
struct dgctl_msg_t {
    cm_msghdr_t hdr;                  // 0
    int32_t subcode;                  // 128
    int32_t pid;                      // 132 reply: the manager's process id
    int32_t typever;                  // 136 reply: smallest type byte << 8 | smallest version byte
    char cmddev[DGCTL_CMDDEV_LEN];    // 140 reply to 6, 7
    char group[DGCTL_GROUP_LEN];      // 204 request 8, 9
    char raddr[DGCTL_ADDR_LEN];       // 236 reply to 8, 9
    char rserv[DGCTL_SERV_LEN];       // 300 reply to 8, 9
    char logdir[DG_PATH_MAX];         // 332 reply
    trace_ctl_t trace;                // 588 request 3, 4; reply 1, 2
    cyclic_ctl_t cyclic;              // 660 request 3; reply 1, 2
    int32_t fctbl;                    // 668 reply
    int32_t nunits;                   // 672 reply
    int32_t unit_id;                  // 676 request 6, 7
    uint32_t mgr_flags;               // 680 reply
    int32_t n_attached;               // 684 reply to 6, 7
    int32_t n_using;                  // 688
    int32_t n_sameinst;               // 692
};
static_assert(sizeof(dgctl_msg_t) == 696, "dgctl_msg_t is a wire record");
static_assert(offsetof(dgctl_msg_t, subcode) == 128 && offsetof(dgctl_msg_t, pid) == 132 &&
                  offsetof(dgctl_msg_t, typever) == 136 && offsetof(dgctl_msg_t, cmddev) == 140 &&
                  offsetof(dgctl_msg_t, group) == 204 && offsetof(dgctl_msg_t, raddr) == 236 &&
                  offsetof(dgctl_msg_t, rserv) == 300 && offsetof(dgctl_msg_t, logdir) == 332 &&
                  offsetof(dgctl_msg_t, trace) == 588 && offsetof(dgctl_msg_t, cyclic) == 660 &&
                  offsetof(dgctl_msg_t, fctbl) == 668 && offsetof(dgctl_msg_t, nunits) == 672 &&
                  offsetof(dgctl_msg_t, unit_id) == 676 && offsetof(dgctl_msg_t, mgr_flags) == 680 &&
                  offsetof(dgctl_msg_t, n_attached) == 684 && offsetof(dgctl_msg_t, n_using) == 688 &&
                  offsetof(dgctl_msg_t, n_sameinst) == 692,
              "dgctl_msg_t is a wire record");
constexpr int DGCTL_MSG_SIZE = (int)sizeof(dgctl_msg_t);

// Request bits of dgctl_opt_t
enum : uint32_t {
    DGO_CLI_LEVEL = 0x1,
    DGO_CLI_BUF = 0x2,
    DGO_CLI_MASK = 0x4,
    DGO_CLI_SIZE = 0x8,
    DGO_MGR_LEVEL = 0x100,
    DGO_MGR_BUF = 0x200,
    DGO_MGR_MASK = 0x400,
    DGO_SET_EIO = 0x200000,
    DGO_DETACH = 0x400000,
    DGO_SHOW_CMDDEV = 0x1000000,
    DGO_CHG_CMDDEV = 0x2000000,
    DGO_SHOW_HOST = 0x4000000,
    DGO_CHG_HOST = 0x8000000,
    DGO_CLI_TRACE = 0x10000000,
    DGO_MGR_TRACE = 0x20000000,
    DGO_SHUTDOWN = 0x40000000,
};

// Options of the manager control program's debug functions.
struct dgctl_opt_t {
    uint32_t req;
    char logdir[100];           // returned, cut to 99 characters
    int cli_on, cli_buf, cli_level;
    uint8_t cli_mask[64];
    int cli_size;               // KB
    int mgr_on, mgr_buf, mgr_level;
    uint8_t mgr_mask[64];
    int mgr_size;               // KB, returned only
    int unit_id;
    char cmddev[100];
    char cmddev_new[100];
    int n_attached, n_using, n_sameinst;
    char group[32];
    char raddr[64];
    char rserv[30];
    char raddr_new[64];
    char rserv_new[30];
};

// Client: one request. Arguments by sub-code:
//   1, 2: text = log directory (DG_PATH_MAX bytes), arg = trace_ctl_t *, extra = cyclic_ctl_t *
//   3:    arg = trace_ctl_t * sent, extra = cyclic_ctl_t * sent;  4: arg = trace_ctl_t * sent
//   6, 7: text = device name (DGCTL_CMDDEV_LEN bytes), extra = dgctl_opt_t * (unit ID in, counts out)
//   8, 9: text = address (DGCTL_ADDR_LEN bytes), arg = service text (DGCTL_SERV_LEN bytes),
//         extra = group name
//   5, 10, 11: nothing.
// 0 on success; -1 after "cmc_debugf error" when the exchange fails or the
// manager refuses (the caller's buffers are then left as they were).
int cmc_debugf(int subcode, char *text, void *arg, void *extra);

// Values the client keeps from the first successful reply (-1 until then).
int cmc_unit_count();
int cmc_mgr_flags();
// The user id of the manager that sent the last reply, -1 when unknown.
int cmc_manager_uid();

// Manager: the handler of local message type 10.
cm_msghdr_t *cm_debugf(cm_msghdr_t *msg, int sel);

// The manager control program's debug functions; 0, or -1 when any request
// failed (the others are still performed).
int klivctl_debug(dgctl_opt_t *opt);

