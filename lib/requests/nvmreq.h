// NVM subsystem requests: the subsystem's information and its host NQNs,
// namespaces and namespace paths (GET_USR_AUTH 244 sub-code 18), the lists
// of subsystem IDs (sub-code 20), and the changes of subsystems, their
// ports, namespaces, host NQNs and namespace paths (SET_CLI_PARAM 245
// sub-codes 51 to 55) and of the login host NQNs of a port (56).
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

constexpr int REQ_SUB_NVMSS_INFO = 18, REQ_SUB_NVMSS_LIST = 20, REQ_SUB_NVMSS_SET = 51, REQ_SUB_NVMSS_PORT = 52,
              REQ_SUB_NVMSS_HOST_NQN = 53, REQ_SUB_NVMSS_NSPATH = 54, REQ_SUB_NVMSS_NAMESPACE = 55,
              REQ_SUB_DEL_LOGIN_NQN = 56;
constexpr int NVMSS_IDS = 2048, NVMSS_NAME_LEN = 32, NVM_NQN_LEN = 223;
// The entries a portion of the continuation reads holds at most.
constexpr int NVM_HOST_NQNS_PER_PAGE = 1, NVM_NAMESPACES_PER_PAGE = 9, NVM_PATHS_PER_PAGE = 110;

int req_set_cli_param_set_nvmss_info_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_info_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_info_set(cfg_cmdblk_t *cb, const char *cmd);
int req_get_cli_param_get_nvmss_info_base(cfg_cmdblk_t *cb, int all_groups, const char *cmd);
int get_nvmss_info_base(cfg_cmdblk_t *cb, const char *cmd);
int get_nvmss_info_base_all(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_get_nvmss_info_host_nqn(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_get_nvmss_info_namespace(cfg_cmdblk_t *cb, int all_groups, const char *cmd);
int get_nvmss_info_namespace(cfg_cmdblk_t *cb, const char *cmd);
int get_nvmss_info_namespace_all(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_get_nvmss_info_namespacepath(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_get_nvmss_list_def(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_get_nvmss_list_def_byport(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_get_nvmss_list_undef(cfg_cmdblk_t *cb, const char *cmd);
int req_get_usr_auth_get_nvmss_list_all(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_port_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_port_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_namespace_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_namespace_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_namespace_set(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_host_nqn_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_hostnqn_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_hostnqn_set(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_namespacepath_reg(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_set_nvmss_namespacepath_del(cfg_cmdblk_t *cb, const char *cmd);
int req_set_cli_param_del_login_host_nqn(cfg_cmdblk_t *cb, const char *cmd);

// Replies: whether subsystem ID n is in a list reply; a continuation
// portion's entry count (held to per_page, the entries the portion's kind
// above has room for) and its more-portions flag.
bool nvmss_list_has(wire_cref reply, long id);
int nvm_page_entries(wire_cref reply, int per_page);
bool nvm_page_more(wire_cref reply);
// The portions of one continuation series a reader asks at most: an array
// that keeps saying more is not followed past them.
constexpr int NVM_PORTIONS_MAX = 65536;

// A subsystem record (the base read), and the head of every portion of the
// other information reads (ID, name, defined flag). Texts are cut at their
// fields.
constexpr int NVM_SUBSYSTEM_NQN_LEN = 224, NVM_HMO_BITS = 256, NVM_PORTS = 256;
struct nvmss_rec_t {
    int32_t id;
    char name[NVMSS_NAME_LEN + 1];
    bool defined;
    uint8_t security, t10pi;   // 1 enabled, 2 disabled
    uint16_t rsgid;
    uint8_t hmo[NVM_HMO_BITS / 8];
    uint8_t host_mode;
    uint8_t ports[NVM_PORTS / 8];
    char nqn[NVM_SUBSYSTEM_NQN_LEN + 1];
};
void nvmss_record(wire_cref reply, nvmss_rec_t *out);
bool nvmss_hmo(const nvmss_rec_t &s, int n);
bool nvmss_port(const nvmss_rec_t &s, int port);
// The host NQN of a host-NQN portion (present: the portion holds one).
struct nvm_host_nqn_t {
    bool present;
    char nqn[NVM_SUBSYSTEM_NQN_LEN + 1];
    char nick[NVMSS_NAME_LEN + 1];
};
void nvm_host_nqn(wire_cref reply, nvm_host_nqn_t *out);
// Entry i of a namespace portion, of a namespace-path portion.
struct nvm_namespace_t {
    uint16_t nsid, ldev;
    uint64_t blocks;
    char name[NVMSS_NAME_LEN + 1];
};
void nvm_namespace_entry(wire_cref reply, int i, nvm_namespace_t *out);
struct nvm_path_t {
    uint16_t nsid, ldev;
};
void nvm_path_entry(wire_cref reply, int i, nvm_path_t *out);
// Writes FF FF FF FF where the first read of a continuation series takes its
// key from.
void nvm_page_first(cfg_cmdblk_t *cb);
